#include "engine/storage/creation_mark.h"

#include <algorithm>
#include <utility>

#include "engine/storage/crc32.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_error.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

constexpr uint32_t kMarkMagic = 0x4D52435A;  // "ZCRM"
constexpr uint8_t kMarkVersion = 1;
constexpr size_t kRecordHead = 2;
constexpr size_t kRecordTrailer = 4;
constexpr size_t kFirstHead = 6;  // magic, version, kind
constexpr size_t kMaxPayload = 0xFFFF;
// More than any creation names; a longer file is no mark.
constexpr int64_t kMaxMarkLength = 1 << 20;
constexpr size_t kMaxNameLength = 255;

bool IsPlainName(const AnsiString& name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    if (name.find("..") != AnsiString::npos) return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '\\' || c == '/' || c == ':' || static_cast<uint8_t>(c) < 0x20;
    });
}

// The name without its folder.
AnsiString PlainPart(const AnsiString& name) {
    const size_t cut = name.find_last_of("\\/:");
    return cut == AnsiString::npos ? name : name.substr(cut + 1);
}

// The name's folder with its delimiter; empty when it has none.
AnsiString FolderPart(const AnsiString& name) {
    const size_t cut = name.find_last_of("\\/:");
    return cut == AnsiString::npos ? AnsiString() : name.substr(0, cut + 1);
}

// Equal without regard to letter case, as names of the folder match.
bool SameLetters(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

bool AppendName(std::vector<uint8_t>& payload, const AnsiString& full, bool emptyAllowed);

bool AppendNames(std::vector<uint8_t>& payload, const std::vector<AnsiString>& names) {
    if (names.size() > 0xFFFF) return false;
    const size_t at = payload.size();
    payload.resize(at + 2);
    TzfMemory::WriteWord(payload.data(), at, static_cast<uint16_t>(names.size()));
    for (const AnsiString& full : names) {
        if (!AppendName(payload, full, false)) return false;
    }
    return payload.size() <= kMaxPayload;
}

// One name at at, moved past it; empty allowed where a step's target may
// be. False when it does not fit or is no plain name.
bool ReadName(const uint8_t* payload, size_t size, size_t& at, bool emptyAllowed,
              AnsiString& name) {
    if (at >= size) return false;
    const size_t length = payload[at++];
    if (size - at < length) return false;
    name.assign(reinterpret_cast<const char*>(payload + at), length);
    at += length;
    return (emptyAllowed && name.empty()) || IsPlainName(name);
}

// A list of names from at on, moved past it.
bool ReadNameList(const uint8_t* payload, size_t size, size_t& at,
                  std::vector<AnsiString>& names) {
    if (at > size || size - at < 2) return false;
    const uint16_t count = TzfMemory::ReadWord(payload, at);
    at += 2;
    for (uint16_t i = 0; i < count; ++i) {
        AnsiString name;
        if (!ReadName(payload, size, at, false, name)) return false;
        names.push_back(std::move(name));
    }
    return true;
}

// The names from at on; false when they do not fill the payload exactly.
bool ReadNames(const uint8_t* payload, size_t size, size_t at, std::vector<AnsiString>& names) {
    return ReadNameList(payload, size, at, names) && at == size;
}

bool AppendName(std::vector<uint8_t>& payload, const AnsiString& full, bool emptyAllowed) {
    const AnsiString name = PlainPart(full);
    if (!(emptyAllowed && full.empty()) && !IsPlainName(name)) return false;
    payload.push_back(static_cast<uint8_t>(name.size()));
    payload.insert(payload.end(), name.begin(), name.end());
    return true;
}

bool AppendPhases(std::vector<uint8_t>& payload, const std::vector<TZadFilePhase>& phases) {
    if (phases.size() > 0xFF) return false;
    payload.push_back(static_cast<uint8_t>(phases.size()));
    for (const TZadFilePhase& phase : phases) {
        if (phase.size() > 0xFFFF) return false;
        const size_t at = payload.size();
        payload.resize(at + 2);
        TzfMemory::WriteWord(payload.data(), at, static_cast<uint16_t>(phase.size()));
        for (const TZadFileStep& step : phase) {
            if (!AppendName(payload, step.From, false) || !AppendName(payload, step.To, true)) {
                return false;
            }
        }
    }
    return payload.size() <= kMaxPayload;
}

// The phases from at on; false when they do not fill the payload exactly.
bool ReadPhases(const uint8_t* payload, size_t size, size_t at,
                std::vector<TZadFilePhase>& phases) {
    if (at >= size) return false;
    const size_t count = payload[at++];
    for (size_t p = 0; p < count; ++p) {
        if (size - at < 2) return false;
        const uint16_t steps = TzfMemory::ReadWord(payload, at);
        at += 2;
        TZadFilePhase phase;
        for (uint16_t i = 0; i < steps; ++i) {
            TZadFileStep step;
            if (!ReadName(payload, size, at, false, step.From) ||
                !ReadName(payload, size, at, true, step.To)) {
                return false;
            }
            phase.push_back(std::move(step));
        }
        phases.push_back(std::move(phase));
    }
    return at == size;
}

// The later records of a change.
constexpr uint8_t kTagDone = 1;
constexpr uint8_t kTagStanding = 2;

std::vector<uint8_t> Record(const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> record(kRecordHead + payload.size() + kRecordTrailer);
    TzfMemory::WriteWord(record.data(), 0, static_cast<uint16_t>(payload.size()));
    std::copy(payload.begin(), payload.end(), record.begin() + kRecordHead);
    const size_t covered = kRecordHead + payload.size();
    TzfMemory::WriteInteger(record.data(), covered,
                            static_cast<int32_t>(Crc32(record.data(), covered)));
    return record;
}

}  // namespace

AnsiString CreationMarkName(const AnsiString& lockBaseName, bool variant, TZadCreationKind kind) {
    if (kind == TZadCreationKind::kIndex)
        return ChangeFileExt(lockBaseName, variant ? ".rci" : ".zci");
    return ChangeFileExt(lockBaseName, variant ? ".rcr" : ".zcr");
}

TZadCreationMark::TZadCreationMark(TzfFileSystem& fileSystem, AnsiString name)
    : fs_(fileSystem), spelt_(std::move(name)), name_(spelt_) {}

TZadCreationMark::~TZadCreationMark() {
    Release();
}

void TZadCreationMark::Release() {
    if (handle_ < 0) return;
    fs_.CloseFile(handle_);
    handle_ = kInvalidFileHandle;
}

namespace {

std::vector<uint8_t> FirstHead(TZadCreationKind kind) {
    std::vector<uint8_t> payload(kFirstHead);
    TzfMemory::WriteInteger(payload.data(), 0, static_cast<int32_t>(kMarkMagic));
    payload[4] = kMarkVersion;
    payload[5] = static_cast<uint8_t>(kind);
    return payload;
}

}  // namespace

bool TZadCreationMark::Make(TZadCreationKind kind, const std::vector<AnsiString>& names) {
    Release();
    name_ = spelt_;
    std::vector<uint8_t> payload = FirstHead(kind);
    if (!AppendNames(payload, names)) {
        fs_.SetError(kWinErrorInvalidParameter);
        error_ = kWinErrorInvalidParameter;
        return false;
    }
    if (!Publish(kind, payload)) return false;
    names_ = names;
    for (AnsiString& name : names_) name = PlainPart(name);
    phases_.clear();
    return true;
}

bool TZadCreationMark::MakeChange(const std::vector<AnsiString>& marks,
                                  const std::vector<TZadFilePhase>& phases) {
    Release();
    name_ = spelt_;
    std::vector<uint8_t> payload = FirstHead(TZadCreationKind::kChange);
    if (!AppendNames(payload, marks) || !AppendPhases(payload, phases)) {
        fs_.SetError(kWinErrorInvalidParameter);
        error_ = kWinErrorInvalidParameter;
        return false;
    }
    if (!Publish(TZadCreationKind::kChange, payload)) return false;
    names_ = marks;
    for (AnsiString& name : names_) name = PlainPart(name);
    phases_ = phases;
    for (TZadFilePhase& phase : phases_) {
        for (TZadFileStep& step : phase) {
            step.From = PlainPart(step.From);
            step.To = PlainPart(step.To);
        }
    }
    return true;
}

bool TZadCreationMark::Publish(TZadCreationKind kind, const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> record = Record(payload);
    // Held exclusively from its making on: nobody takes it for a dead
    // creator's, not even before it has its name.
    handle_ = fs_.CreateUnnamedFile(name_);
    if (handle_ < 0) {
        error_ = fs_.GetLastErrorCode();
        return false;
    }
    const auto count = static_cast<int32_t>(record.size());
    bool made = fs_.WriteAt(handle_, record.data(), 0, count) == count;
    // Never over a mark at the name: that creation runs, or a dead one's
    // files wait to be deleted.
    made = made && fs_.PublishFile(handle_, name_, count, true, true);
    if (!made) {
        const int32_t error = fs_.GetLastErrorCode();
        error_ = error;
        // Unnamed, the file goes with its handle. Named (only the folder's
        // sync failed) or at its work name (a file system without unnamed
        // files), it is deleted: it names no file that was made.
        const AnsiString work = WorkFileName(name_);
        if (fs_.IsSameFile(handle_, name_)) {
            fs_.DeleteHeldFile(handle_, name_);
        } else if (fs_.IsSameFile(handle_, work)) {
            fs_.DeleteHeldFile(handle_, work);
        }
        Release();
        fs_.SetError(error);
        return false;
    }
    length_ = count;
    kind_ = kind;
    done_ = 0;
    standing_ = -1;
    return true;
}

bool TZadCreationMark::RecordDone(size_t phases) {
    if (handle_ < 0) return false;
    if (!Append({kTagDone, static_cast<uint8_t>(phases)})) return false;
    done_ = phases;
    return true;
}

bool TZadCreationMark::RecordStanding(size_t phases) {
    if (handle_ < 0) return false;
    if (!Append({kTagStanding, static_cast<uint8_t>(phases)})) return false;
    standing_ = static_cast<int32_t>(phases);
    return true;
}

bool TZadCreationMark::ReadLater(const uint8_t* payload, size_t size) {
    if (kind_ != TZadCreationKind::kChange) return ReadNames(payload, size, 0, names_);
    if (size != 2 || payload[1] > phases_.size()) return false;
    if (payload[0] == kTagDone) {
        done_ = payload[1];
    } else if (payload[0] == kTagStanding) {
        standing_ = payload[1];
    } else {
        return false;
    }
    return true;
}

bool TZadCreationMark::Append(const std::vector<uint8_t>& payload) {
    const std::vector<uint8_t> record = Record(payload);
    const auto count = static_cast<int32_t>(record.size());
    if (fs_.WriteAt(handle_, record.data(), length_, count) != count) return false;
    length_ += count;
    return fs_.SyncFile(handle_, false);
}

bool TZadCreationMark::Add(const std::vector<AnsiString>& names) {
    if (handle_ < 0 || names.empty()) return handle_ >= 0;
    std::vector<uint8_t> payload;
    if (!AppendNames(payload, names)) {
        fs_.SetError(kWinErrorInvalidParameter);
        return false;
    }
    if (!Append(payload)) return false;
    for (const AnsiString& name : names) names_.push_back(PlainPart(name));
    return true;
}

bool TZadCreationMark::Remove() {
    if (handle_ < 0) return false;
    bool removed = fs_.DeleteHeldFile(handle_, name_);
    // Its deletion on the disk: the creation ends only then. A loss of power
    // before would bring the mark back beside a table already in use.
    if (removed) removed = fs_.SyncFolder(handle_, name_);
    Release();
    return removed;
}

bool TZadCreationMark::RemoveUnsynced() {
    if (handle_ < 0) return false;
    const bool removed = fs_.DeleteHeldFile(handle_, name_);
    Release();
    return removed;
}

TZadCreationMark::TFound TZadCreationMark::Take() {
    return Look(true);
}

TZadCreationMark::TFound TZadCreationMark::TakeAsSpelt() {
    return Look(false);
}

std::vector<AnsiString> TZadCreationMark::OtherSpellings() {
    const AnsiString folder = FolderPart(spelt_);
    const AnsiString plain = PlainPart(spelt_);
    std::vector<AnsiString> found;
    // A search of the name finds it in every letter case.
    TzfFindFileRec rec;
    for (bool more = fs_.FindFirst(spelt_, 0, rec); more; more = fs_.FindNext(rec)) {
        if (rec.Name != plain && SameLetters(rec.Name, plain)) found.push_back(folder + rec.Name);
    }
    fs_.FindClose(rec);
    return found;
}

TZadCreationMark::TFound TZadCreationMark::Look(bool anyCase) {
    // A holder lets its mark go only after it deleted it: a file whose name
    // went while this look waited for it is looked for again. Each time
    // another mark was made and let go at the name meanwhile; after a few
    // such the name is taken as busy.
    constexpr int kLooks = 8;
    for (int look = 0; look < kLooks; ++look) {
        Release();
        name_ = spelt_;
        if (!fs_.WorkFileExists(name_)) {
            if (!anyCase) return TFound::kNone;
            // Made by one who spelt the table otherwise.
            const AnsiString other = FolderPart(spelt_) + PlainPart(fs_.ResolveFileName(spelt_));
            if (other == spelt_ || !fs_.WorkFileExists(other)) return TFound::kNone;
            name_ = other;
        }
        // Exclusively: a creator holds its mark so until it ends, and only
        // one looker at a time clears a dead one's.
        int32_t handle = fs_.OpenFile(name_, kOpenReadWrite | kShareExclusive);
        // Without the right to write the folder it is looked at all the
        // same; its files cannot be deleted then.
        if (handle < 0 && fs_.GetLastErrorCode() == kWinErrorAccessDenied) {
            handle = fs_.OpenFile(name_, kOpenRead | kShareExclusive);
        }
        if (handle < 0) {
            const int32_t error = fs_.GetLastErrorCode();
            if (error == kWinErrorSharingViolation) {
                // Held, unless it went meanwhile: its holder deleted it (and
                // keeps the file for later use), or the open met another
                // spelling's.
                if (!fs_.WorkFileExists(name_)) continue;
                return TFound::kLive;
            }
            if (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound ||
                !fs_.WorkFileExists(name_)) {
                continue;
            }
            return TFound::kFailed;
        }
        // The file at the name, as the name is spelt, now that nobody else
        // can delete it.
        if (!fs_.IsSameFile(handle, name_) || !fs_.WorkFileExists(name_)) {
            fs_.CloseFile(handle);
            continue;
        }
        handle_ = handle;
        return Read();
    }
    name_ = spelt_;
    return TFound::kLive;
}

TZadCreationMark::TFound TZadCreationMark::Read() {
    const int64_t size = fs_.GetFileSize(handle_);
    if (size < 0) {
        Release();
        return TFound::kFailed;
    }
    // What fails a check is left as it is, and let go.
    const auto damaged = [this] {
        Release();
        return TFound::kDamaged;
    };
    if (size > kMaxMarkLength) return damaged();
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0 && fs_.ReadAt(handle_, bytes.data(), 0, static_cast<int32_t>(size)) != size) {
        Release();
        return TFound::kFailed;
    }
    names_.clear();
    phases_.clear();
    done_ = 0;
    standing_ = -1;
    size_t at = 0;
    bool first = true;
    while (at < bytes.size()) {
        const size_t left = bytes.size() - at;
        const size_t payload = left >= kRecordHead ? TzfMemory::ReadWord(bytes.data(), at) : 0;
        const bool whole = left >= kRecordHead + kRecordTrailer &&
                           left - kRecordHead - kRecordTrailer >= payload &&
                           static_cast<uint32_t>(
                               TzfMemory::ReadInteger(bytes.data(), at + kRecordHead + payload)) ==
                               Crc32(bytes.data() + at, kRecordHead + payload);
        // The first record was on the disk before the mark had its name; a
        // later one that fails was cut short before its files were made.
        if (!whole) {
            if (first) return damaged();
            break;
        }
        const uint8_t* body = bytes.data() + at + kRecordHead;
        if (first) {
            if (payload < kFirstHead ||
                static_cast<uint32_t>(TzfMemory::ReadInteger(body, 0)) != kMarkMagic ||
                body[4] != kMarkVersion ||
                (body[5] != static_cast<uint8_t>(TZadCreationKind::kTable) &&
                 body[5] != static_cast<uint8_t>(TZadCreationKind::kIndex) &&
                 body[5] != static_cast<uint8_t>(TZadCreationKind::kChange))) {
                return damaged();
            }
            kind_ = static_cast<TZadCreationKind>(body[5]);
            size_t from = kFirstHead;
            if (kind_ == TZadCreationKind::kChange) {
                if (!ReadNameList(body, payload, from, names_) ||
                    !ReadPhases(body, payload, from, phases_)) {
                    return damaged();
                }
            } else if (!ReadNames(body, payload, from, names_)) {
                return damaged();
            }
        } else if (!ReadLater(body, payload)) {
            return damaged();
        }
        first = false;
        at += kRecordHead + payload + kRecordTrailer;
    }
    if (first) return damaged();
    length_ = static_cast<int64_t>(at);
    return TFound::kDead;
}

bool TZadCreationMark::DeleteFiles(TzfFileSystem& files, const AnsiString& folder,
                                   const std::function<bool(const AnsiString&)>& keep,
                                   AnsiString& failed) {
    bool all = true;
    AnsiString last;
    // The last made first: the data file, whose presence means "a table",
    // goes last.
    for (auto name = names_.rbegin(); name != names_.rend(); ++name) {
        if (keep && keep(*name)) continue;
        const AnsiString file = folder + *name;
        // A creator makes its files as its mark spells them. A file there
        // only in another letter case is another table's: a mark an earlier
        // version left beside a table spelt otherwise (two creators of one
        // name in two spellings at once) must not take that table with it.
        if (PlainPart(files.ResolveFileName(file)) != *name) continue;
        if (files.DeleteFile(file)) {
            last = file;
            continue;
        }
        // Never made, or gone already.
        const int32_t error = files.GetLastErrorCode();
        if (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound) continue;
        if (all) {
            all = false;
            failed = file;
        }
    }
    // Gone on the disk before the mark goes: else a loss of power could
    // bring files back without the mark that names them.
    // (A single-file database answers 32 when it wrote its step as it let
    // its lock go.)
    if (!last.empty() && !files.SyncFolder(handle_, last) &&
        files.GetLastErrorCode() != kWinErrorSharingViolation && all) {
        all = false;
        failed = last;
    }
    return all;
}

}  // namespace zad
