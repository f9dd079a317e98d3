/*
 * Writes, deletes and reads back the small file that ties the page journals of one commit
 * together. The writing side collects journal names, builds the whole image in memory, writes it
 * to an unnamed file and then publishes it; the calls go AddJournal, Write, then Delete, or
 * Abandon after a failure. The reading side turns a file into one of three states, and the release
 * functions use that state to choose which journals to ask before they delete the record. Writing
 * errors raise, while reading and releasing report a state or drop the error.
 */
#include "engine/storage/commit_record.h"

#include <sys/random.h>

#include <algorithm>
#include <exception>
#include <string>

#include "engine/storage/crc32.h"
#include "engine/storage/os_error.h"
#include "engine/storage/page_journal.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

constexpr int32_t kMagicAt = kCommitRecordMagicAt;
constexpr int32_t kVersionAt = kCommitRecordVersionAt;
constexpr int32_t kFlagsAt = kCommitRecordFlagsAt;
constexpr int32_t kCountAt = kCommitRecordCountAt;
constexpr int32_t kLengthAt = kCommitRecordLengthAt;
constexpr int32_t kCrcSize = kCommitRecordCrcSize;
constexpr int32_t kMaxNameLength = kCommitRecordMaxNameLength;
constexpr uint16_t kMaxJournals = kCommitRecordMaxJournals;
// A record naming the most journals there can be, each with the longest
// name: nothing longer is read.
constexpr int64_t kMaxRecordLength =
    kCommitRecordHeadSize + int64_t{kMaxJournals} * (1 + kMaxNameLength) + kCrcSize;
constexpr const char* kRecordPrefix = kCommitRecordPrefix;
constexpr const char* kRecordExtension = kCommitRecordExtension;
// Journals are named ".jnl" (".rjl" for the variant tables): a damaged
// record is kept while any of them names it.
constexpr const char* kJournalPatterns[] = {"*.jnl", "*.rjl"};

[[noreturn]] void Raise(const std::string& text) {
    throw EZadPageManager("Commit record", text);
}

// Call it right after the failed call: a compound file system resets its code when it is read, so
// a second read would show success.
std::string ErrorText(TzfFileSystem& fs) {
    return " (" + std::to_string(fs.GetLastErrorCode()) + ")";
}

AnsiString RandomName() {
    static constexpr char kDigits[] = "0123456789abcdef";
    uint64_t value = 0;
    // getrandom may be interrupted by a signal and return -1, so the call repeats until all eight
    // bytes are filled.
    while (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) {
    }
    AnsiString name = kRecordPrefix;
    // Sixteen steps of four bits, highest first, keep leading zeros: 0x1F gives fourteen zeros and
    // then "1f", so the names have one length.
    for (int shift = 60; shift >= 0; shift -= 4) name += kDigits[(value >> shift) & 0xF];
    return name + kRecordExtension;
}

// The record's names; false when the bytes fail any check.
bool DecodeRecord(const std::vector<uint8_t>& bytes, std::vector<AnsiString>& journals) {
    // Below 16 + 4 bytes the fixed offsets read next would lie outside the buffer.
    if (bytes.size() < static_cast<size_t>(kCommitRecordHeadSize + kCrcSize)) return false;
    const uint8_t* b = bytes.data();
    // The stored length must equal the bytes read, which catches a file cut short or grown before
    // the CRC is computed.
    if (static_cast<uint32_t>(TzfMemory::ReadInteger(b, kMagicAt)) != kCommitRecordMagic ||
        TzfMemory::ReadWord(b, kVersionAt) != kCommitRecordVersion ||
        static_cast<uint32_t>(TzfMemory::ReadInteger(b, kLengthAt)) != bytes.size()) {
        return false;
    }
    // The CRC lies behind the bytes it covers: one journal "A.jnl" gives 16 + 1 + 5 = 22 covered
    // bytes, the CRC at 22 and 26 bytes in all.
    const size_t covered = bytes.size() - kCrcSize;
    if (Crc32(b, covered) != static_cast<uint32_t>(TzfMemory::ReadInteger(b, covered))) {
        return false;
    }
    const uint16_t count = TzfMemory::ReadWord(b, kCountAt);
    if (count < 1) return false;
    size_t at = kCommitRecordHeadSize;
    for (uint16_t i = 0; i < count; ++i) {
        // The bounds are checked even after a matching CRC, so neither the length byte nor the
        // name is read from the CRC or past the end.
        if (at + 1 > covered) return false;
        const size_t n = b[at];
        if (at + 1 + n > covered) return false;
        AnsiString name(reinterpret_cast<const char*>(b + at + 1), n);
        // The names are later appended to the record's folder, so a single one that is not plain
        // fails the whole record. Names already pushed stay in the list; ReadCommitRecord clears
        // them.
        if (!IsPlainJournalName(name)) return false;
        journals.push_back(std::move(name));
        at += 1 + n;
    }
    // Bytes left between the last name and the CRC mean that count and names disagree, and the
    // record fails.
    return at == covered;
}

// Whether any journal of the folder (or only the listed ones) may still need
// the record.
bool AnyJournalNeeds(TzfFileSystem& fs, const AnsiString& folder, const AnsiString& record,
                     const std::vector<AnsiString>* listed) {
    std::vector<AnsiString> names;
    // A null list means that the record's own names cannot be relied on, so the folder is searched
    // for journals instead.
    if (listed != nullptr) {
        names = *listed;
    } else {
        for (const char* pattern : kJournalPatterns) {
            TzfFindFileRec rec;
            for (bool found = fs.FindFirst(folder + pattern, 0, rec); found;
                 found = fs.FindNext(rec)) {
                // Names are only gathered here; the journals are looked into once both searches
                // are closed.
                if ((rec.Attr & kFindAttrDirectory) == 0) names.push_back(rec.Name);
            }
            fs.FindClose(rec);
        }
    }
    // Stops at the first journal that needs the record. With no names at all the answer is false
    // and the record may go.
    return std::any_of(names.begin(), names.end(), [&](const AnsiString& journal) {
        return PageJournalNeedsRecord(fs, folder + journal, record);
    });
}

}  // namespace

// ---- Writing ---------------------------------------------------------------

TZadCommitRecord::TZadCommitRecord(TzfFileSystem* fileSystem, const AnsiString& folder)
    : fs_(fileSystem), folder_(folder), name_(folder + RandomName()) {}

TZadCommitRecord::~TZadCommitRecord() {
    // Delete and Abandon reset handle_ after closing, so the file is not closed twice.
    if (handle_ >= 0) fs_->CloseFile(handle_);
}

void TZadCommitRecord::AddJournal(const AnsiString& journalName) {
    // created_ is set as soon as Write has a file, so names are refused after a failed Write as
    // well.
    if (created_) Raise("written");
    AnsiString plain;
    if (!NameInFolder(*fs_, folder_, journalName, plain)) {
        Raise("\"" + journalName + "\" is not in the folder of \"" + name_ + "\"");
    }
    // The count is stored in 16 bits: a 65536th journal would wrap it to 0, which DecodeRecord
    // refuses.
    if (journals_.size() >= kMaxJournals) Raise("too many journals");
    journals_.push_back(plain);
}

void TZadCommitRecord::Write(bool sync) {
    if (created_) Raise("written");
    // The zero fill also supplies the reserved word at +10, which is not written below.
    std::vector<uint8_t> bytes(kCommitRecordHeadSize, 0);
    for (const AnsiString& journal : journals_) {
        bytes.push_back(static_cast<uint8_t>(journal.size()));
        bytes.insert(bytes.end(), journal.begin(), journal.end());
    }
    const size_t covered = bytes.size();
    bytes.resize(covered + kCrcSize);
    uint8_t* b = bytes.data();
    TzfMemory::WriteInteger(b, kMagicAt, static_cast<int32_t>(kCommitRecordMagic));
    TzfMemory::WriteWord(b, kVersionAt, kCommitRecordVersion);
    TzfMemory::WriteWord(b, kFlagsAt, sync ? kCommitRecordSynced : 0);
    TzfMemory::WriteWord(b, kCountAt, static_cast<uint16_t>(journals_.size()));
    TzfMemory::WriteInteger(b, kLengthAt, static_cast<int32_t>(bytes.size()));
    // Comes last because the CRC covers the header fields set above. Journals "A.jnl" and "B.jnl"
    // give covered = 16 + 6 + 6 = 28 and a stored length of 32.
    TzfMemory::WriteInteger(b, covered, static_cast<int32_t>(Crc32(b, covered)));

    // Written whole before it gets its name, never over a file that is
    // there: a record at its name was finished, so the journals it names
    // were (they are named before it), and no page of the commit is written
    // before it has its name. With sync the record reaches the disk before
    // its name, and the folder (with every journal's name) after it.
    handle_ = fs_->CreateUnnamedFile(name_);
    if (handle_ < 0) Raise("cannot create \"" + name_ + "\"" + ErrorText(*fs_));
    // Set before the write, so that Abandon cleans up when writing or naming fails. If no file
    // could be created it stays false, and Delete and Abandon do nothing.
    created_ = true;
    if (fs_->WriteAt(handle_, b, 0, static_cast<int32_t>(bytes.size())) !=
        static_cast<int32_t>(bytes.size())) {
        Raise("cannot write \"" + name_ + "\"" + ErrorText(*fs_));
    }
    if (!fs_->PublishFile(handle_, name_, static_cast<int64_t>(bytes.size()), sync, sync)) {
        Raise("cannot name \"" + name_ + "\"" + ErrorText(*fs_));
    }
    published_ = true;
}

void TZadCommitRecord::Delete() {
    // A record that was not written, or is already deleted, needs no work, so a repeated call is
    // harmless.
    if (!created_ || deleted_) return;
    bool gone = fs_->DeleteHeldFile(handle_, name_);
    fs_->CloseFile(handle_);
    handle_ = kInvalidFileHandle;
    // A file system that cannot delete a file it holds open deletes it now.
    if (!gone) gone = fs_->DeleteFile(name_) || CommitRecordGone(*fs_, name_);
    // Raising leaves deleted_ false, so IsDeleted does not report a commit point that was not
    // confirmed.
    if (!gone) Raise("cannot delete \"" + name_ + "\"" + ErrorText(*fs_));
    deleted_ = true;
}

void TZadCommitRecord::Abandon() {
    if (!created_ || deleted_) return;
    try {
        // PublishFile can fail after the name was given, as the compound file does when its sync
        // fails. published_ is then still false, so the file system is asked whether the name
        // finds this file.
        if (published_ || fs_->IsSameFile(handle_, name_)) {
            published_ = true;
            Delete();
            return;
        }
        // Never named: unnamed, it goes with its handle; at its work name it
        // is deleted.
        const AnsiString work = WorkFileName(name_);
        const bool gone = fs_->DeleteHeldFile(handle_, work);
        fs_->CloseFile(handle_);
        handle_ = kInvalidFileHandle;
        if (!gone) fs_->DeleteFile(work);
        deleted_ = true;
    } catch (const std::exception&) {
        // Left, it names journals that are gone: only a file too many.
    }
}

// ---- Reading ---------------------------------------------------------------

bool CommitRecordGone(TzfFileSystem& fileSystem, const AnsiString& name) {
    const int32_t handle = fileSystem.OpenFile(name, kOpenRead | kShareDenyNone);
    if (handle >= 0) {
        fileSystem.CloseFile(handle);
        return false;
    }
    // Taken before WorkFileExists runs, since that call may replace the code. A sharing violation,
    // for example, proves that something is there, so only the two not-found codes count.
    const int32_t error = fileSystem.GetLastErrorCode();
    return (error == kWinErrorFileNotFound || error == kWinErrorPathNotFound) &&
           !fileSystem.WorkFileExists(name);
}

TZadCommitRecordContents ReadCommitRecord(TzfFileSystem& fileSystem, const AnsiString& name) {
    TZadCommitRecordContents contents;
    const int32_t handle = fileSystem.OpenFile(name, kOpenRead | kShareDenyNone);
    if (handle < 0) {
        contents.State = CommitRecordGone(fileSystem, name) ? TZadCommitRecordState::kGone
                                                            : TZadCommitRecordState::kDamaged;
        return contents;
    }
    // Damaged is assumed until every check has passed, so a short read or an exception needs no
    // handling of its own.
    contents.State = TZadCommitRecordState::kDamaged;
    try {
        const int64_t size = fileSystem.GetFileSize(handle);
        // Bounds the allocation: 16 + 65535 * 256 + 4 = 16776980 bytes at most, which also fits
        // the 32-bit count ReadAt takes.
        if (size > 0 && size <= kMaxRecordLength) {
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            if (fileSystem.ReadAt(handle, bytes.data(), 0, static_cast<int32_t>(size)) ==
                    static_cast<int32_t>(size) &&
                DecodeRecord(bytes, contents.Journals)) {
                contents.State = TZadCommitRecordState::kWhole;
            }
        }
    } catch (const std::exception&) {
    }
    if (contents.State != TZadCommitRecordState::kWhole) contents.Journals.clear();
    fileSystem.CloseFile(handle);
    return contents;
}

void ReleaseCommitRecord(TzfFileSystem& fileSystem, const AnsiString& name) {
    try {
        const TZadCommitRecordContents record = ReadCommitRecord(fileSystem, name);
        if (record.State == TZadCommitRecordState::kGone) return;
        const AnsiString folder = JournalFolderOf(name);
        // The record's name without its folder, the form in which the journals are asked about it.
        const AnsiString plain = name.substr(folder.size());
        if (AnyJournalNeeds(
                fileSystem, folder, plain,
                record.State == TZadCommitRecordState::kWhole ? &record.Journals : nullptr)) {
            return;
        }
        fileSystem.DeleteFile(name);
    } catch (const std::exception&) {
        // Left, it decides nothing a journal still needs.
    }
}

void ReleaseCommitRecords(TzfFileSystem& fileSystem, const AnsiString& folder) {
    // The names are collected first and the search closed, so no record is deleted while the
    // folder is being walked.
    std::vector<AnsiString> records;
    try {
        TzfFindFileRec rec;
        const AnsiString pattern =
            folder + kRecordPrefix + "*" + AnsiString(kCommitRecordExtension);
        for (bool found = fileSystem.FindFirst(pattern, 0, rec); found;
             found = fileSystem.FindNext(rec)) {
            const AnsiString name = rec.Name;
            const AnsiString extension = kCommitRecordExtension;
            // The extension is compared again byte for byte, whatever the mask matched. The size
            // test keeps the start position from going below zero.
            if ((rec.Attr & kFindAttrDirectory) == 0 && name.size() > extension.size() &&
                name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
                records.push_back(name);
            }
        }
        fileSystem.FindClose(rec);
    } catch (const std::exception&) {
        // Not looked at now; the next look finds them.
        return;
    }
    for (const AnsiString& record : records) ReleaseCommitRecord(fileSystem, folder + record);
}

}  // namespace zad
