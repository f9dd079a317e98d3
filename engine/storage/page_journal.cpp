#include "engine/storage/page_journal.h"

#include <algorithm>
#include <exception>
#include <mutex>
#include <string>

#include "engine/storage/commit_record.h"
#include "engine/storage/crc32.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_error.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

constexpr int32_t kMaxNameLength = kPageJournalMaxNameLength;
constexpr int32_t kMaxFiles = kPageJournalMaxFiles;
constexpr int64_t kMaxTableEntry = 1 + kMaxNameLength + 8;
// Journals of one folder, all of which may name a commit record.
constexpr const char* kJournalPatterns[] = {"*.jnl", "*.rjl"};

[[noreturn]] void Raise(const std::string& text) {
    throw EZadPageManager("Page journal", text);
}

// The folder part of a name with its trailing delimiter, and the rest.
void SplitFolder(const AnsiString& name, AnsiString& folder, AnsiString& file) {
    const size_t cut = name.find_last_of("\\/");
    folder = cut == AnsiString::npos ? AnsiString() : name.substr(0, cut + 1);
    file = cut == AnsiString::npos ? name : name.substr(cut + 1);
}

bool SameText(const AnsiString& a, const AnsiString& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpCaseLatin1(x) == UpCaseLatin1(y);
           });
}

// Two spellings of a folder that are the same but for letter case and the
// delimiter ("\\" or "/"), which need no look at the disk.
bool SameFolderText(const AnsiString& a, const AnsiString& b) {
    const auto fold = [](char c) { return c == '\\' ? '/' : UpCaseLatin1(c); };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) {
               return fold(x) == fold(y);
           });
}

// A name the journal may name: a file of its own folder, nothing else.
bool IsPlainName(const AnsiString& name) {
    if (name.empty() || name.size() > kMaxNameLength || name == "." || name == "..") return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        return c == '\\' || c == '/' || c == ':' || static_cast<uint8_t>(c) < 0x20;
    });
}

bool ReadExact(TzfFileSystem& fs, int32_t handle, void* buffer, int64_t offset, int32_t count) {
    return fs.ReadAt(handle, buffer, offset, count) == count;
}

bool WriteExact(TzfFileSystem& fs, int32_t handle, const void* buffer, int64_t offset,
                int32_t count) {
    return fs.WriteAt(handle, buffer, offset, count) == count;
}

// Deletes the file the handle holds and closes the handle. A file system
// that cannot delete a file it holds open deletes it by name once it is
// closed; found gone by then, it counts as deleted only with goneCounts. A
// journal let go of before its deletion may have been taken by a restore in
// between, which put its old bytes back: a flush's commit point is its own
// deletion of its journal, never a journal found gone.
bool DeleteHeld(TzfFileSystem& fs, int32_t& handle, const AnsiString& name,
                bool goneCounts = true) {
    bool deleted = fs.DeleteHeldFile(handle, name);
    fs.CloseFile(handle);
    handle = kInvalidFileHandle;
    if (!deleted) deleted = fs.DeleteFile(name) || (goneCounts && !fs.WorkFileExists(name));
    return deleted;
}

// ---- Reading a journal -----------------------------------------------------

struct TJournalFile {
    AnsiString Name;
    int64_t OldLength = 0;
};

struct TJournal {
    uint16_t Flags = 0;
    AnsiString Record;  // the commit record named (version 2), or empty
    int64_t TableAt = 0;
    uint32_t Images = 0;
    std::vector<TJournalFile> Files;
};

// kDamaged: the journal fails a check. A journal is named only once it is
// whole (page_journal_format.h), so whatever fails was finished and damaged
// after, never cut short by its writer. kForeign: whole, but of a version
// this program does not know.
enum class TCheck : uint8_t { kWhole, kDamaged, kForeign, kUnreadable };

// One image's head as read; checked against the file table by the caller.
struct TImageHead {
    uint16_t File = 0;
    int64_t Offset = 0;
    int32_t Length = 0;
};

TImageHead DecodeImageHead(const uint8_t* head) {
    TImageHead image;
    image.File = TzfMemory::ReadWord(head, kPageJournalImageFileAt);
    image.Offset = TzfMemory::ReadInt64(head, kPageJournalImageOffsetAt);
    image.Length = TzfMemory::ReadInteger(head, kPageJournalImageLengthAt);
    return image;
}

// Walks the images from byte 40 to the file table, handing each to visit
// after its checks. kDamaged for any image that fails them: the header that
// counts them is whole.
template <class Visit>
TCheck WalkImages(TzfFileSystem& fs, int32_t handle, const TJournal& journal, Visit visit) {
    std::vector<uint8_t> bytes;
    int64_t at = kPageJournalHeaderSize;
    uint32_t count = 0;
    while (at < journal.TableAt) {
        if (journal.TableAt - at < kPageJournalImageHead + kPageJournalImageTrailer) {
            return TCheck::kDamaged;
        }
        uint8_t head[kPageJournalImageHead];
        if (!ReadExact(fs, handle, head, at, kPageJournalImageHead)) return TCheck::kUnreadable;
        const TImageHead image = DecodeImageHead(head);
        if (image.File >= journal.Files.size() || image.Offset < 0 || image.Length < 1 ||
            image.Length > kBeforeImagePiece ||
            journal.TableAt - at - kPageJournalImageHead - kPageJournalImageTrailer <
                image.Length ||
            image.Offset > journal.Files[image.File].OldLength - image.Length) {
            return TCheck::kDamaged;
        }
        const int32_t whole = kPageJournalImageHead + image.Length + kPageJournalImageTrailer;
        bytes.resize(static_cast<size_t>(whole));
        if (!ReadExact(fs, handle, bytes.data(), at, whole)) return TCheck::kUnreadable;
        const uint32_t stored = static_cast<uint32_t>(
            TzfMemory::ReadInteger(bytes.data(), static_cast<size_t>(whole) - 4));
        if (Crc32(bytes.data(), static_cast<size_t>(whole) - 4) != stored) return TCheck::kDamaged;
        if (!visit(image, bytes.data() + kPageJournalImageHead)) return TCheck::kUnreadable;
        at += whole;
        ++count;
    }
    return count == journal.Images ? TCheck::kWhole : TCheck::kDamaged;
}

// Reads and checks the header, the file table and every image. The record
// name is kept as soon as the file table checks out, whatever the images
// say: behind a commit record the record decides.
TCheck CheckJournal(TzfFileSystem& fs, int32_t handle, TJournal& journal) {
    const int64_t size = fs.GetFileSize(handle);
    if (size < 0) return TCheck::kUnreadable;
    if (size < kPageJournalHeaderSize) return TCheck::kDamaged;
    uint8_t header[kPageJournalHeaderSize];
    if (!ReadExact(fs, handle, header, 0, kPageJournalHeaderSize)) return TCheck::kUnreadable;
    if (static_cast<uint32_t>(TzfMemory::ReadInteger(header, kPageJournalMagicAt)) !=
            kPageJournalMagic ||
        static_cast<uint32_t>(TzfMemory::ReadInteger(header, kPageJournalHeaderCrcAt)) !=
            Crc32(header, kPageJournalHeaderCrcAt)) {
        return TCheck::kDamaged;
    }
    const uint16_t version = TzfMemory::ReadWord(header, kPageJournalVersionAt);
    if (version != kPageJournalVersion && version != kPageJournalRecordVersion) {
        return TCheck::kForeign;
    }
    const int64_t recordEntry = version == kPageJournalRecordVersion ? 1 + kMaxNameLength : 0;
    const int64_t length = TzfMemory::ReadInt64(header, kPageJournalLengthAt);
    journal.Flags = TzfMemory::ReadWord(header, kPageJournalFlagsAt);
    const int32_t fileCount = TzfMemory::ReadWord(header, kPageJournalFileCountAt);
    journal.Images = static_cast<uint32_t>(TzfMemory::ReadInteger(header, kPageJournalImageCountAt));
    journal.TableAt = TzfMemory::ReadInt64(header, kPageJournalTableAt);
    if (length != size || fileCount < 1 || journal.TableAt < kPageJournalHeaderSize ||
        journal.TableAt > length ||
        length - journal.TableAt > fileCount * kMaxTableEntry + recordEntry) {
        return TCheck::kDamaged;
    }
    std::vector<uint8_t> table(static_cast<size_t>(length - journal.TableAt));
    if (!table.empty() &&
        !ReadExact(fs, handle, table.data(), journal.TableAt, static_cast<int32_t>(table.size()))) {
        return TCheck::kUnreadable;
    }
    if (Crc32(table.data(), table.size()) !=
        static_cast<uint32_t>(TzfMemory::ReadInteger(header, kPageJournalTableCrcAt))) {
        return TCheck::kDamaged;
    }
    size_t at = 0;
    for (int32_t i = 0; i < fileCount; ++i) {
        if (at + 1 > table.size()) return TCheck::kDamaged;
        const size_t n = table[at];
        if (at + 1 + n + 8 > table.size()) return TCheck::kDamaged;
        TJournalFile file;
        file.Name.assign(reinterpret_cast<const char*>(table.data() + at + 1), n);
        file.OldLength = TzfMemory::ReadInt64(table.data(), at + 1 + n);
        if (!IsPlainName(file.Name) || file.OldLength < 0) return TCheck::kDamaged;
        journal.Files.push_back(std::move(file));
        at += 1 + n + 8;
    }
    if (recordEntry != 0) {
        const size_t n = at < table.size() ? table[at] : 0;
        if (at + 1 + n > table.size()) return TCheck::kDamaged;
        AnsiString record(reinterpret_cast<const char*>(table.data() + at + 1), n);
        if (!IsPlainName(record)) return TCheck::kDamaged;
        journal.Record = std::move(record);
        at += 1 + n;
    }
    if (at != table.size()) {
        journal.Record.clear();
        return TCheck::kDamaged;
    }
    return WalkImages(fs, handle, journal, [](const TImageHead&, const uint8_t*) { return true; });
}

// Checks the journal at name, opened for reading beside whoever holds it.
// kWhole too when there is none (nothing of it can be damaged).
TCheck CheckJournalAt(TzfFileSystem& fs, const AnsiString& name, TJournal& journal) {
    const int32_t handle = fs.OpenFile(name, kOpenRead | kShareDenyNone);
    if (handle < 0) {
        const int32_t error = fs.GetLastErrorCode();
        const bool gone = (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound) &&
                          !fs.WorkFileExists(name);
        return gone ? TCheck::kWhole : TCheck::kUnreadable;
    }
    TCheck check = TCheck::kUnreadable;
    try {
        check = CheckJournal(fs, handle, journal);
    } catch (const std::exception&) {
    }
    fs.CloseFile(handle);
    return check;
}

// The first journal of the commit record recordName (plain, in folder) other
// than own that fails its checks, empty when there is none: of the journals
// the record names when it is whole, else of every journal of the folder
// that names it or cannot tell what it names. A journal already put back
// (gone) or held by a restore running beside this one counts as sound.
AnsiString OtherJournalDamaged(TzfFileSystem& fs, const AnsiString& folder,
                               const AnsiString& recordName, const AnsiString& own) {
    const TZadCommitRecordContents record = ReadCommitRecord(fs, folder + recordName);
    std::vector<AnsiString> names;
    const bool listed = record.State == TZadCommitRecordState::kWhole;
    if (listed) {
        names = record.Journals;
    } else {
        for (const char* pattern : kJournalPatterns) {
            TzfFindFileRec rec;
            for (bool found = fs.FindFirst(folder + pattern, 0, rec); found;
                 found = fs.FindNext(rec)) {
                if ((rec.Attr & kFindAttrDirectory) == 0) names.push_back(rec.Name);
            }
            fs.FindClose(rec);
        }
    }
    const auto damaged = std::find_if(names.begin(), names.end(), [&](const AnsiString& name) {
        if (SameText(name, own)) return false;
        TJournal journal;
        if (CheckJournalAt(fs, folder + name, journal) != TCheck::kDamaged) return false;
        // Of the commit for certain, or perhaps: a damaged journal whose
        // record name cannot be read may be one of it.
        return listed || journal.Record.empty() || SameText(journal.Record, recordName);
    });
    return damaged != names.end() ? *damaged : AnsiString();
}

// The writable handles of the open storages, by their names in the folder.
std::vector<TZadHeldFile> HeldFilesOf(const std::vector<TZadClientStorage*>& storages) {
    std::vector<TZadHeldFile> held;
    for (TZadClientStorage* storage : storages) {
        if (storage == nullptr || !storage->IsOpen() || storage->IsReadOnly()) continue;
        AnsiString folder;
        AnsiString file;
        SplitFolder(rtl::WideToAnsi(storage->Name()), folder, file);
        held.push_back({file, storage->Storage()->Handle()});
    }
    return held;
}

// Writes every image of a checked journal back and cuts each file to its
// old length; with the journal's sync flag every file is synced. A held
// file is written through its handle, which stays open; the others are
// opened. False when a file cannot be opened or written.
bool ApplyJournal(TzfFileSystem& fs, int32_t handle, const AnsiString& folder,
                  const TJournal& journal, const std::vector<TZadHeldFile>& held) {
    std::vector<int32_t> handles(journal.Files.size(), kInvalidFileHandle);
    std::vector<bool> opened(journal.Files.size(), false);
    const auto closeAll = [&] {
        for (size_t i = 0; i < handles.size(); ++i) {
            if (handles[i] >= 0 && opened[i]) fs.CloseFile(handles[i]);
            handles[i] = kInvalidFileHandle;
        }
    };
    const auto open = [&](size_t file) {
        if (handles[file] < 0) {
            const AnsiString& name = journal.Files[file].Name;
            const auto found = std::find_if(held.begin(), held.end(),
                                            [&](const TZadHeldFile& h) { return h.Name == name; });
            if (found != held.end() && found->Handle >= 0) {
                handles[file] = found->Handle;
            } else {
                handles[file] = fs.OpenFile(folder + name, kOpenReadWrite | kShareDenyNone);
                opened[file] = handles[file] >= 0;
            }
        }
        return handles[file];
    };
    try {
        const TCheck written =
            WalkImages(fs, handle, journal, [&](const TImageHead& image, const uint8_t* bytes) {
                const int32_t h = open(image.File);
                return h >= 0 && WriteExact(fs, h, bytes, image.Offset, image.Length);
            });
        if (written != TCheck::kWhole) {
            closeAll();
            return false;
        }
        for (size_t i = 0; i < journal.Files.size(); ++i) {
            const TJournalFile& file = journal.Files[i];
            const int32_t h = open(i);
            if (h < 0) {
                // Gone (made by the flush that did not end, and since
                // removed): nothing of it to put back.
                if (file.OldLength == 0 &&
                    !FileSystemFileExists(fs, folder + journal.Files[i].Name)) {
                    continue;
                }
                closeAll();
                return false;
            }
            // Cut back, never lengthened: a file shorter than it was lost
            // nothing the images did not bring back.
            if (fs.GetFileSize(h) > file.OldLength) fs.SetFileSize(h, file.OldLength);
            if ((journal.Flags & kPageJournalSynced) != 0 && !fs.SyncFile(h, false)) {
                closeAll();
                return false;
            }
        }
    } catch (const std::exception&) {
        closeAll();
        return false;
    }
    closeAll();
    return true;
}

}  // namespace

// ---- Names -----------------------------------------------------------------

bool IsPlainJournalName(const AnsiString& name) {
    return IsPlainName(name);
}

AnsiString JournalFolderOf(const AnsiString& name) {
    AnsiString folder;
    AnsiString file;
    SplitFolder(name, folder, file);
    return folder;
}

bool NameInFolder(TzfFileSystem& fileSystem, const AnsiString& folder, const AnsiString& name,
                  AnsiString& plain) {
    AnsiString nameFolder;
    AnsiString file;
    SplitFolder(name, nameFolder, file);
    bool same = SameFolderText(nameFolder, folder);
    if (!same) {
        // Spelt otherwise (relative, or another letter case): as the file
        // system finds them.
        AnsiString resolved;
        AnsiString ignored;
        SplitFolder(fileSystem.ResolveFileName(name), nameFolder, ignored);
        SplitFolder(fileSystem.ResolveFileName(folder + "x"), resolved, ignored);
        same = SameText(nameFolder, resolved);
    }
    if (!same || !IsPlainName(file)) return false;
    plain = file;
    return true;
}

// ---- Writing a journal -----------------------------------------------------

TZadPageJournal::TZadPageJournal(TzfFileSystem* fileSystem, const AnsiString& name)
    : fs_(fileSystem), name_(name) {
    AnsiString file;
    SplitFolder(name, folder_, file);
}

TZadPageJournal::~TZadPageJournal() {
    CloseHandle();
}

namespace {

std::mutex g_keptRunMutex;

}  // namespace

TZadPageJournal::TRun& TZadPageJournal::KeptRun() {
    static TRun kept;
    return kept;
}

void TZadPageJournal::TakeKeptRun() {
    if (run_.capacity() > 0) return;
    std::lock_guard<std::mutex> hold(g_keptRunMutex);
    run_.swap(KeptRun());
}

void TZadPageJournal::KeepRun() {
    run_.clear();
    {
        std::lock_guard<std::mutex> hold(g_keptRunMutex);
        TRun& kept = KeptRun();
        if (run_.capacity() > kept.capacity()) run_.swap(kept);
    }
    TRun().swap(run_);
}

void TZadPageJournal::CloseHandle() {
    if (handle_ >= 0) fs_->CloseFile(handle_);
    handle_ = kInvalidFileHandle;
}

AnsiString TZadPageJournal::PlainName(const AnsiString& name) const {
    AnsiString file;
    if (!NameInFolder(*fs_, folder_, name, file)) {
        Raise("\"" + name + "\" is not in the folder of \"" + name_ + "\"");
    }
    return file;
}

void TZadPageJournal::NameCommitRecord(const AnsiString& name) {
    if (sealed_) Raise("sealed");
    record_ = PlainName(name);
}

bool TZadPageJournal::AddStorage(TZadClientStorage& storage) {
    if (sealed_) Raise("sealed");
    const AnsiString file = PlainName(rtl::WideToAnsi(storage.Name()));
    if (files_.size() >= kMaxFiles) Raise("too many files");
    const auto number = static_cast<uint16_t>(files_.size());
    files_.push_back(TFileEntry{file, 0, storage.Storage()->Handle()});
    const TZadFlushExtent extent = storage.CaptureBeforeImages(
        [&](int64_t offset, int32_t count, const std::function<void(uint8_t*)>& read) {
            AppendImage(number, offset, count, read);
        });
    if (!extent.Changes) {
        files_.pop_back();
        return false;
    }
    files_[number].OldLength = extent.OldLength;
    return true;
}

void TZadPageJournal::AddFile(const AnsiString& name, int64_t oldLength) {
    if (sealed_) Raise("sealed");
    if (files_.size() >= kMaxFiles) Raise("too many files");
    files_.push_back(TFileEntry{PlainName(name), std::max<int64_t>(oldLength, 0)});
}

uint16_t TZadPageJournal::AddHeldFile(const AnsiString& name, int64_t oldLength, int32_t handle) {
    if (sealed_) Raise("sealed");
    if (files_.size() >= kMaxFiles) Raise("too many files");
    files_.push_back(TFileEntry{PlainName(name), std::max<int64_t>(oldLength, 0), handle});
    return static_cast<uint16_t>(files_.size() - 1);
}

void TZadPageJournal::AddImage(uint16_t file, int64_t offset, const uint8_t* bytes, int32_t count) {
    if (sealed_) Raise("sealed");
    if (file >= files_.size() || offset < 0 || count < 0 ||
        offset + count > files_[file].OldLength) {
        Raise("an image outside its file");
    }
    for (int32_t done = 0; done < count;) {
        const int32_t piece = std::min(count - done, kBeforeImagePiece);
        AppendImage(file, offset + done, bytes + done, piece);
        done += piece;
    }
}

void TZadPageJournal::AppendImage(uint16_t file, int64_t offset, const uint8_t* bytes,
                                  int32_t count) {
    AppendImage(file, offset, count, [&](uint8_t* into) {
        std::copy(bytes, bytes + count, into);
    });
}

void TZadPageJournal::AppendImage(uint16_t file, int64_t offset, int32_t count,
                                  const std::function<void(uint8_t* into)>& read) {
    // The image goes into the run in place: head, bytes, trailer, with no
    // zeroing and no copy between. The run's room doubles as it fills, up to
    // the size at which it spills plus one image: a commit of a few pages
    // takes no more memory than it needs.
    TakeKeptRun();
    if (run_.empty() && !created_) run_.resize(kPageJournalHeaderSize);
    const size_t start = run_.size();
    const size_t covered = kPageJournalImageHead + static_cast<size_t>(count);
    const size_t end = start + covered + kPageJournalImageTrailer;
    if (run_.capacity() < end) {
        const size_t most = static_cast<size_t>(kPageJournalHeaderSize + kPageJournalSpill) +
                            kPageJournalImageHead + kPageJournalImageTrailer +
                            static_cast<size_t>(kBeforeImagePiece);
        run_.reserve(std::max(end, std::min(most, 2 * run_.capacity())));
    }
    run_.resize(end);
    uint8_t* at = run_.data() + start;
    TzfMemory::WriteWord(at, kPageJournalImageFileAt, file);
    TzfMemory::WriteInt64(at, kPageJournalImageOffsetAt, offset);
    TzfMemory::WriteInteger(at, kPageJournalImageLengthAt, count);
    try {
        read(at + kPageJournalImageHead);
    } catch (...) {
        run_.resize(start);
        throw;
    }
    TzfMemory::WriteInteger(at, covered, static_cast<int32_t>(Crc32(at, covered)));
    ++image_count_;
    const size_t room = created_ ? 0 : kPageJournalHeaderSize;
    if (run_.size() - room >= static_cast<size_t>(kPageJournalSpill)) Spill();
}

void TZadPageJournal::CreateFile() {
    // Without a name until the seal names it, and held exclusively until it
    // is deleted: nobody opens it meanwhile, so no other session takes it
    // for a dead one's, and a flush that dies before the seal leaves nothing
    // at the name. A journal there already (a flush that did not end) makes
    // the seal fail; only a restore may take it away.
    handle_ = fs_->CreateUnnamedFile(name_);
    if (handle_ < 0) {
        Raise("cannot create \"" + name_ + "\" (" + std::to_string(fs_->GetLastErrorCode()) + ")");
    }
    created_ = true;
}

void TZadPageJournal::WriteOut(const uint8_t* bytes, size_t count, int64_t at) {
    if (count == 0) return;
    if (!WriteExact(*fs_, handle_, bytes, at, static_cast<int32_t>(count))) {
        Raise("cannot write \"" + name_ + "\" (" + std::to_string(fs_->GetLastErrorCode()) + ")");
    }
}

void TZadPageJournal::Spill() {
    if (created_) {
        WriteOut(run_.data(), run_.size(), kPageJournalHeaderSize + written_);
        written_ += static_cast<int64_t>(run_.size());
    } else {
        // The header's place holds zeros until the seal writes it. Written
        // with the first run, as a file system that writes no further than
        // a file's end needs it.
        CreateFile();
        std::fill(run_.begin(), run_.begin() + kPageJournalHeaderSize, uint8_t{0});
        WriteOut(run_.data(), run_.size(), 0);
        written_ += static_cast<int64_t>(run_.size()) - kPageJournalHeaderSize;
    }
    run_.clear();
}

void TZadPageJournal::Seal(bool sync) {
    if (sealed_) Raise("sealed");
    if (files_.empty()) {
        sealed_ = true;
        return;
    }
    if (run_.empty() && !created_) run_.resize(kPageJournalHeaderSize);
    const size_t room = created_ ? 0 : kPageJournalHeaderSize;
    std::vector<uint8_t> table;
    for (const TFileEntry& file : files_) {
        const size_t at = table.size();
        table.resize(at + 1 + file.Name.size() + 8);
        table[at] = static_cast<uint8_t>(file.Name.size());
        std::copy(file.Name.begin(), file.Name.end(),
                  table.begin() + static_cast<ptrdiff_t>(at) + 1);
        TzfMemory::WriteInt64(table.data(), at + 1 + file.Name.size(), file.OldLength);
    }
    if (!record_.empty()) {
        table.push_back(static_cast<uint8_t>(record_.size()));
        table.insert(table.end(), record_.begin(), record_.end());
    }
    const int64_t tableAt =
        kPageJournalHeaderSize + written_ + static_cast<int64_t>(run_.size() - room);
    uint8_t header[kPageJournalHeaderSize] = {};
    TzfMemory::WriteInteger(header, kPageJournalMagicAt, static_cast<int32_t>(kPageJournalMagic));
    TzfMemory::WriteWord(header, kPageJournalVersionAt,
                         record_.empty() ? kPageJournalVersion : kPageJournalRecordVersion);
    TzfMemory::WriteWord(header, kPageJournalFlagsAt, sync ? kPageJournalSynced : 0);
    TzfMemory::WriteWord(header, kPageJournalFileCountAt, static_cast<uint16_t>(files_.size()));
    TzfMemory::WriteInteger(header, kPageJournalImageCountAt, static_cast<int32_t>(image_count_));
    TzfMemory::WriteInt64(header, kPageJournalTableAt, tableAt);
    TzfMemory::WriteInt64(header, kPageJournalLengthAt, tableAt + static_cast<int64_t>(table.size()));
    TzfMemory::WriteInteger(header, kPageJournalTableCrcAt,
                            static_cast<int32_t>(Crc32(table.data(), table.size())));
    TzfMemory::WriteInteger(header, kPageJournalHeaderCrcAt,
                            static_cast<int32_t>(Crc32(header, kPageJournalHeaderCrcAt)));
    run_.insert(run_.end(), table.begin(), table.end());
    if (!created_) {
        // Everything in one write, header first.
        CreateFile();
        std::copy(header, header + kPageJournalHeaderSize, run_.begin());
        WriteOut(run_.data(), run_.size(), 0);
    } else {
        WriteOut(run_.data(), run_.size(), kPageJournalHeaderSize + written_);
        WriteOut(header, kPageJournalHeaderSize, 0);
    }
    KeepRun();
    // The journal is whole: now it gets its name, the mark that it was
    // finished. No page is written before this returns (FlushThroughJournal
    // and the transaction's commit write pages only after Seal), so a
    // journal that never got its name guarded no page write. With sync the
    // bytes reach the disk before the name; behind a commit record the
    // record's sync takes the folder (and so the name) along.
    if (!fs_->PublishFile(handle_, name_, tableAt + static_cast<int64_t>(table.size()), sync,
                          sync && record_.empty())) {
        const int32_t error = fs_->GetLastErrorCode();
        Raise(error == kWinErrorAlreadyExists
                  ? "\"" + name_ + "\" exists"
                  : "cannot name \"" + name_ + "\" (" + std::to_string(error) + ")");
    }
    published_ = true;
    sealed_ = true;
    commit_synced_ = sync && record_.empty();
}

void TZadPageJournal::SyncFolder() {
    if (!created_) return;
    if (!fs_->SyncFolder(handle_, name_)) {
        Raise("cannot sync the folder of \"" + name_ + "\" (" +
              std::to_string(fs_->GetLastErrorCode()) + ")");
    }
}

void TZadPageJournal::Commit() {
    if (!created_) {
        committed_ = true;
        return;
    }
    // Behind a commit record the record's deletion was the commit point: a
    // restore that took the journal meanwhile deleted it unread.
    if (!DeleteHeld(*fs_, handle_, name_, !record_.empty())) {
        Raise("cannot delete \"" + name_ + "\" (" + std::to_string(fs_->GetLastErrorCode()) + ")");
    }
    created_ = false;
    committed_ = true;
}

void TZadPageJournal::SyncCommit() {
    if (!committed_ || !commit_synced_) return;
    commit_synced_ = false;
    // The handle is gone with the journal: the folder is found by the name.
    if (!fs_->SyncFolder(kInvalidFileHandle, name_)) {
        Raise("cannot sync the folder of \"" + name_ + "\" after its deletion (" +
              std::to_string(fs_->GetLastErrorCode()) + ")");
    }
}

void TZadPageJournal::Abandon() {
    if (!created_) return;
    try {
        if (published_ || fs_->IsSameFile(handle_, name_)) {
            // Named (a seal that failed after naming it): no page was
            // written, so it goes like a committed one.
            DeleteHeld(*fs_, handle_, name_);
        } else {
            // Unnamed, it goes with its handle; at its work name it is
            // deleted (a file system that cannot delete a held file deletes
            // it once it is closed).
            const AnsiString work = WorkFileName(name_);
            const bool deleted = fs_->DeleteHeldFile(handle_, work);
            CloseHandle();
            if (!deleted) fs_->DeleteFile(work);
        }
    } catch (const std::exception&) {
        // An unnamed journal is no journal: nothing takes it for one.
    }
    CloseHandle();
    created_ = false;
    published_ = false;
}

bool TZadPageJournal::WriteBack() {
    if (!created_) return true;
    try {
        TJournal journal;
        std::vector<TZadHeldFile> held;
        for (const TFileEntry& file : files_) {
            if (file.Held >= 0) held.push_back({file.Name, file.Held});
        }
        if (CheckJournal(*fs_, handle_, journal) != TCheck::kWhole ||
            !ApplyJournal(*fs_, handle_, folder_, journal, held)) {
            return false;
        }
        if (!DeleteHeld(*fs_, handle_, name_)) return false;
    } catch (const std::exception&) {
        return false;
    }
    created_ = false;
    return true;
}

// ---- Restoring -------------------------------------------------------------

AnsiString PageJournalName(TzfFileSystem& fileSystem, const AnsiString& tableFileName,
                           bool variant) {
    return ChangeFileExt(fileSystem.ResolveFileName(tableFileName), variant ? ".rjl" : ".jnl");
}

TZadJournalRestore RestorePageJournal(TzfFileSystem& fileSystem, const AnsiString& name,
                                      const std::vector<TZadClientStorage*>& open) {
    return RestorePageJournal(fileSystem, name, HeldFilesOf(open));
}

TZadJournalRestore RestorePageJournal(TzfFileSystem& fileSystem, const AnsiString& name,
                                      const std::vector<TZadHeldFile>& held) {
    // Exclusively: a flush that is still running holds its journal, and no
    // second restore may run beside this one.
    int32_t handle = fileSystem.OpenFile(name, kOpenReadWrite | kShareExclusive);
    if (handle < 0) {
        const int32_t error = fileSystem.GetLastErrorCode();
        if (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound ||
            !fileSystem.WorkFileExists(name)) {
            return TZadJournalRestore::kNone;
        }
        return error == kWinErrorSharingViolation ? TZadJournalRestore::kBusy
                                                  : TZadJournalRestore::kFailed;
    }
    // The open waits a moment for a handle that holds the file to let go: a
    // flush that reached its commit point meanwhile (its journal deleted, or
    // renamed to a spare, and then closed) leaves a file that lies at the
    // name no more, and putting it back would undo a commit that returned.
    if (!fileSystem.IsSameFile(handle, name)) {
        fileSystem.CloseFile(handle);
        return TZadJournalRestore::kNone;
    }
    AnsiString folder;
    AnsiString file;
    SplitFolder(name, folder, file);
    TZadJournalRestore result = TZadJournalRestore::kFailed;
    TJournal journal;
    bool committed = false;
    try {
        TCheck check = CheckJournal(fileSystem, handle, journal);
        // Behind a commit record the record decides, whatever the images
        // say: gone, the transaction committed (or never wrote a page, the
        // record being named only before the first one). There, the commit
        // point was not reached: the journal is put back, unless another
        // journal of the commit is damaged. That one's table may hold pages
        // of the commit that nothing can take back, so putting this one back
        // would tear the commit: every table of it is refused instead.
        if (!journal.Record.empty()) {
            committed = CommitRecordGone(fileSystem, folder + journal.Record);
            if (!committed && check == TCheck::kWhole &&
                !OtherJournalDamaged(fileSystem, folder, journal.Record, file).empty()) {
                check = TCheck::kDamaged;
            }
        }
        if (committed) {
            result = DeleteHeld(fileSystem, handle, name) ? TZadJournalRestore::kDiscarded
                                                          : TZadJournalRestore::kFailed;
        } else {
            switch (check) {
                case TCheck::kWhole:
                    if (ApplyJournal(fileSystem, handle, folder, journal, held) &&
                        DeleteHeld(fileSystem, handle, name)) {
                        result = TZadJournalRestore::kRestored;
                    }
                    break;
                case TCheck::kDamaged:
                    // Pages may have been written after it, and what would
                    // put them back is not to be trusted: nothing is
                    // written, the journal stays for inspection.
                    result = TZadJournalRestore::kDamaged;
                    break;
                case TCheck::kForeign:
                case TCheck::kUnreadable:
                    break;
            }
        }
    } catch (const std::exception&) {
        result = TZadJournalRestore::kFailed;
    }
    if (handle >= 0) fileSystem.CloseFile(handle);
    if (!journal.Record.empty() && result != TZadJournalRestore::kFailed) {
        // A record its writer never named (a file system without unnamed
        // files leaves it at its work name) goes with its last journal.
        if (committed) fileSystem.DeleteFile(WorkFileName(folder + journal.Record));
        ReleaseCommitRecord(fileSystem, folder + journal.Record);
    }
    return result;
}

AnsiString DamagedJournalName(TzfFileSystem& fileSystem, const AnsiString& name) {
    TJournal journal;
    if (CheckJournalAt(fileSystem, name, journal) != TCheck::kWhole || journal.Record.empty()) {
        return name;
    }
    AnsiString folder;
    AnsiString file;
    SplitFolder(name, folder, file);
    const AnsiString other = OtherJournalDamaged(fileSystem, folder, journal.Record, file);
    return other.empty() ? name : folder + other;
}

bool PageJournalNeedsRecord(TzfFileSystem& fileSystem, const AnsiString& name,
                            const AnsiString& recordName) {
    const int32_t handle = fileSystem.OpenFile(name, kOpenRead | kShareDenyNone);
    if (handle < 0) {
        const int32_t error = fileSystem.GetLastErrorCode();
        return !((error == kWinErrorFileNotFound || error == kWinErrorPathNotFound) &&
                 !fileSystem.WorkFileExists(name));
    }
    bool needs = true;
    try {
        TJournal journal;
        const TCheck check = CheckJournal(fileSystem, handle, journal);
        // A damaged journal whose record name cannot be read may be one of
        // the record's: it keeps the record.
        if (check != TCheck::kUnreadable && !(check == TCheck::kDamaged && journal.Record.empty())) {
            needs = !journal.Record.empty() && SameText(journal.Record, recordName);
        }
    } catch (const std::exception&) {
    }
    fileSystem.CloseFile(handle);
    return needs;
}

// ---- The atomic flush ------------------------------------------------------

TZadJournaledFlush::TZadJournaledFlush(TzfFileSystem& fileSystem, const AnsiString& journalName,
                                       std::vector<TZadClientStorage*> storages,
                                       std::vector<TZadJournalFile> files, bool sync)
    : journal_(&fileSystem, journalName),
      storages_(std::move(storages)),
      files_(std::move(files)),
      sync_(sync) {}

void TZadJournaledFlush::Capture() {
    try {
        for (TZadClientStorage* storage : storages_) {
            if (storage->IsOpen() && journal_.AddStorage(*storage)) changed_.push_back(storage);
        }
        if (journal_.HasFiles()) {
            for (const TZadJournalFile& file : files_) journal_.AddFile(file.Name, file.OldLength);
        }
    } catch (...) {
        journal_.Abandon();
        throw;
    }
}

void TZadJournaledFlush::Seal() {
    try {
        journal_.Seal(sync_);
    } catch (...) {
        journal_.Abandon();
        throw;
    }
}

void TZadJournaledFlush::WritePages() {
    for (TZadClientStorage* storage : changed_) {
        storage->WriteChanges();
        if (sync_ && !storage->FileSystem()->SyncFile(storage->Storage()->Handle(), false)) {
            throw EZadPageManager("Saving tile", "Cannot sync storage");
        }
    }
}

void TZadJournaledFlush::Finish() {
    for (TZadClientStorage* storage : changed_) storage->MarkClean();
}

void FlushThroughJournal(TzfFileSystem& fileSystem, const AnsiString& journalName,
                         const std::vector<TZadClientStorage*>& storages,
                         const std::vector<TZadJournalFile>& files, bool sync,
                         const std::function<void(TZadPageJournal&)>& commit) {
    TZadJournaledFlush flush(fileSystem, journalName, storages, files, sync);
    FlushThroughJournal(flush, commit);
}

void FlushThroughJournal(TZadJournaledFlush& flush,
                         const std::function<void(TZadPageJournal&)>& commit) {
    flush.Capture();
    flush.Seal();
    TZadPageJournal& journal = flush.Journal();
    try {
        flush.WritePages();
        if (commit) {
            commit(journal);
        } else {
            journal.Commit();
        }
        // The commit point reaches the disk before the flush returns.
        journal.SyncCommit();
    } catch (...) {
        if (!journal.IsCommitted()) {
            journal.WriteBack();
            throw;
        }
        flush.Finish();
        throw;
    }
    flush.Finish();
}

}  // namespace zad
