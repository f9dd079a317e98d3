// A table's data file: header and fixed-size records on the page cache.

#include "engine/storage/data_file.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_error.h"
#include "engine/storage/storage_length.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

// Results are the message codes turned negative, so a caller tells a failure by its sign from 0 or
// from a record number.
constexpr int16_t kResultRecordNotFound = -kMsgRecordNotFound;
constexpr int16_t kResultReadFailed = -kMsgReadError;
constexpr int16_t kResultWriteFailed = -kMsgWriteError;
// Also what GetRecordId answers on success, the number of bytes it read.
constexpr int16_t kRecordIdSize = 4;
constexpr std::string_view kCreationErrorText = "Internal file creation error";
constexpr char kCompanionExtension[] = ".cin";
constexpr uint8_t kMaxEnumByte = 15;
constexpr int32_t kMaxShortTextData = 256;  // data part of a text with a length byte
// Kinds 4 to 6 need the marker field of level-4 headers.
constexpr int16_t kFirstCipherLevel = 4;

// Adds in unsigned arithmetic, because signed overflow is undefined in C++: the value after
// INT32_MAX is INT32_MIN.
int32_t NextValue(int32_t value) {
    return static_cast<int32_t>(static_cast<uint32_t>(value) + 1);
}

// Walks count bytes at offset page by page: move(page, position in the page,
// bytes, n) for each piece. False when a page number leaves the int32 range
// or the page cache fails.
template <typename Bytes, typename Move>
bool TransferPages(int32_t pageSize, uint64_t offset, Bytes* buffer, size_t count, Move move) {
    // The page size is a divisor below, so a storage without a usable one is refused here.
    if (pageSize <= 0) return false;
    const auto size = static_cast<uint64_t>(pageSize);
    try {
        while (count > 0) {
            const uint64_t page = offset / size;
            if (page > static_cast<uint64_t>(INT32_MAX)) return false;
            const auto position = static_cast<int32_t>(offset % size);
            // A piece ends at the page's end or with the count, whichever comes first. With pages
            // of 4096 bytes, 10 bytes at offset 4090 go as 6 bytes at position 4090 of page 0,
            // then 4 bytes at position 0 of page 1.
            const auto n = static_cast<int32_t>(std::min<uint64_t>(size - position, count));
            move(static_cast<int32_t>(page), position, buffer, n);
            buffer += n;
            offset += static_cast<uint64_t>(n);
            count -= static_cast<size_t>(n);
        }
    } catch (const EZadPageManager&) {
        // Pieces moved before the failure stay moved, so after false the target may hold part of
        // the bytes.
        return false;
    }
    return true;
}

}  // namespace

// ---- TZadDataFile ----------------------------------------------------------

TZadDataFile::TZadDataFile(TZadErrorCallback errorCallback, TZadServices* services)
    : error_callback_(std::move(errorCallback)), services_(services) {}

// Returns the code negated, so a method can report a failure and return it in one statement.
// Without a callback only the result tells of it.
int16_t TZadDataFile::ReportError(int16_t code, const AnsiString& text) {
    if (error_callback_) error_callback_(services_, code, text);
    return static_cast<int16_t>(-code);
}

// Gives the record the next id unless it brings one that is at least as high, and moves the
// counter past the id used. With the counter at 10, a record holding 3 gets 10 and the counter
// goes to 11; a record holding 25 keeps it and the counter goes to 26. A record without an id
// column is left alone, which counts as success.
int16_t TZadDataFile::AssignRecordId(TRecordSpan record) {
    int32_t value = 0;
    if (GetRecordId(record, value) < 0) return 0;
    const int32_t next = GetNextRecordId();
    if (value < next) {
        SetRecordId(record, next);
        SetNextRecordId(NextValue(next));
    } else {
        SetNextRecordId(NextValue(value));
    }
    return 0;
}

// Takes an id back only if it was the last one given out. With the counter at 11, releasing 10
// sets it to 10 again, while releasing 7 changes nothing, since ids above 7 may be in use.
void TZadDataFile::ReleaseRecordId(int32_t value) {
    if (header_.Layout.RecordIdColumn == 0) return;
    if (GetNextRecordId() == NextValue(value)) SetNextRecordId(value);
}

// Raises the counter past an id the record already holds and leaves the record itself unchanged.
// With the counter at 11, an id of 20 moves it to 21 and an id of 5 leaves it where it is.
void TZadDataFile::AdjustNextRecordId(TRecordView record) {
    int32_t value = 0;
    if (GetRecordId(record, value) < 0) return;
    if (value >= GetNextRecordId()) SetNextRecordId(NextValue(value));
}

// ---- Header bytes ----------------------------------------------------------

// The header code's view of the file: reads and writes through the header's
// page site, the ".cin" companion through a storage of its own.
class TZadDataFile1::THeaderBytes final : public TTableHeaderFile {
public:
    explicit THeaderBytes(TZadDataFile1& file) : file_(file) {}

    void ReadHeaderBytes(uint64_t offset, void* buffer, size_t count) override {
        // The last tile reads as zeros past the file's end; header bytes
        // there are missing all the same.
        if (!size_) size_ = file_.FileSize();
        // The count is compared with what is left behind the offset, not offset + count with the
        // size: that sum could overflow. The subtraction is sound because the test before it has
        // ruled out an offset past the end.
        if (offset > *size_ || count > *size_ - offset ||
            !ReadPages(*file_.storage_, *file_.header_site_, offset, static_cast<uint8_t*>(buffer),
                       count)) {
            RaiseEngineError(kMsgReadError, file_.FileName());
        }
    }
    // Unlike a read, a write may go past the file's present end: WritePages makes the pages it
    // needs there. This is how CreateFile fills a file that is still empty.
    void WriteHeaderBytes(uint64_t offset, const void* buffer, size_t count) override {
        if (!WritePages(*file_.storage_, *file_.header_site_, offset,
                        static_cast<const uint8_t*>(buffer), count)) {
            RaiseEngineError(kMsgWriteError, AnsiString(kCreationErrorText));
        }
    }
    // Shares the length ReadHeaderBytes took, whichever of the two asks first. The length is not
    // taken again after a write, so the methods below make a new THeaderBytes for each operation.
    uint64_t HeaderFileSize() override {
        if (!size_) size_ = file_.FileSize();
        return *size_;
    }
    AnsiString HeaderFileName() override {
        return file_.GetFileSystem()->ResolveFileName(file_.FileName());
    }
    // Answers false when the companion cannot be opened or read, rather than raising an error as
    // ReadHeaderBytes does, so the header code decides what its absence means. It is opened
    // read-only and not exclusively.
    bool ReadCompanion(void* buffer, size_t count) override {
        auto companion = TZadClientStorage::CreateCopy(*file_.storage_);
        companion->SetName(rtl::AnsiToWide(CompanionName()));
        try {
            TZadStoragePageSite* site = companion->Open(true, false);
            return ReadPages(*companion, *site, 0, static_cast<uint8_t*>(buffer), count);
        } catch (const EZadPageManager&) {
            return false;
        }
    }
    void WriteCompanion(const void* buffer, size_t count) override {
        auto companion = TZadClientStorage::CreateCopy(*file_.storage_);
        companion->SetName(rtl::AnsiToWide(CompanionName()));
        bool written = false;
        try {
            companion->CreateStorage();
            // Set before any byte is written: if the write fails, CreateFile still knows there is
            // a file to delete. If CreateStorage itself fails the flag stays false, and a file not
            // made here is not deleted.
            companion_created_ = true;
            written = WritePages(*companion, *companion->Site(), 0,
                                 static_cast<const uint8_t*>(buffer), count);
            // Flushed at once, as this storage ends with the method. A flush that fails lands in
            // the handler below and is raised like a failed write.
            if (written) companion->Flush();
        } catch (const EZadPageManager&) {
            written = false;
        }
        if (!written) RaiseEngineError(kMsgWriteError, AnsiString(kCreationErrorText));
    }

    // The companion lies beside the data file under the same name: "orders.dat" has "orders.cin".
    AnsiString CompanionName() {
        AnsiString dir, name, ext;
        SplitFileName(HeaderFileName(), dir, name, ext);
        return dir + name + kCompanionExtension;
    }

    // True when WriteCompanion made the file, so a failed create removes it.
    bool CompanionCreated() const { return companion_created_; }

private:
    TZadDataFile1& file_;
    // The file's length, read once per header read.
    std::optional<uint64_t> size_;
    bool companion_created_ = false;
};

// ---- TZadDataFile1 ---------------------------------------------------------

TZadDataFile1::TZadDataFile1(std::unique_ptr<TZadClientStorage> storage,
                             TZadErrorCallback errorCallback, TZadServices* services)
    : TZadDataFile(std::move(errorCallback), services), storage_(std::move(storage)) {
    // A walk over the records reads the file tile after tile.
    storage_->SetReadAhead(kDataFileReadAhead);
}

// The test matters for a table that was never opened or whose Open failed: there is nothing to
// release then.
TZadDataFile1::~TZadDataFile1() {
    if (IsOpen()) Close();
}

AnsiString TZadDataFile1::FileName() const {
    return rtl::WideToAnsi(storage_->Name());
}

uint64_t TZadDataFile1::FileSize() const {
    return static_cast<uint64_t>(StorageFileLength(*storage_));
}

// The site is passed in because header bytes go through header_site_ and records through site_.
// Each piece loads its page into the site first and then copies from it.
bool TZadDataFile1::ReadPages(TZadClientStorage& client, TZadStoragePageSite& site, uint64_t offset,
                              uint8_t* buffer, size_t count) {
    return TransferPages(client.PageSize(), offset, buffer, count,
                         [&site](int32_t page, int32_t position, uint8_t* bytes, int32_t n) {
                             site.Load(page);
                             site.Read(position, bytes, 0, n);
                         });
}

bool TZadDataFile1::WritePages(TZadClientStorage& client, TZadStoragePageSite& site,
                               uint64_t offset, const uint8_t* buffer, size_t count) {
    return TransferPages(
        client.PageSize(), offset, buffer, count,
        [&client, &site](int32_t page, int32_t position, const uint8_t* bytes, int32_t n) {
            // Existing pages are loaded, pages past the end are made.
            if (page < client.PageCount()) {
                // A piece may cover only part of the page, so the page is loaded first to keep the
                // bytes around it.
                site.Load(page);
            } else {
                site.Allocate(page);
            }
            site.Write(bytes, 0, position, n);
        });
}

// The offset just behind the last record, from which StoreRecordCount works out the file's length.
// The count is widened to 64 bits before the multiplication, as the product may not fit in 32.
// With data from 1000 on, 3 records of 50 bytes end at 1150.
uint64_t TZadDataFile1::GetDataEnd() const {
    return header_.DataStart + static_cast<uint64_t>(record_count_) * RecordSize();
}

// Columns are numbered from 1, and 0 means the table has no id column. The value is set to
// kDataFileNoRecordId before any check, so it is defined on failure too. Callers test for a
// negative result, as success answers 4 and not 0.
int16_t TZadDataFile1::GetRecordId(TRecordView record, int32_t& value) const {
    const uint16_t column = header_.Layout.RecordIdColumn;
    value = kDataFileNoRecordId;
    if (column == 0 || column > column_offsets_.size()) return -1;
    const size_t offset = column_offsets_[column - 1];
    // A buffer too short to hold the id is refused before any byte of it is read.
    if (record.size() < offset + kRecordIdSize) return -1;
    value = TzfMemory::ReadInteger(record.data(), offset);
    return kRecordIdSize;
}

// Changes only the caller's buffer; the id reaches the file when the record is written.
int16_t TZadDataFile1::SetRecordId(TRecordSpan record, int32_t value) const {
    const uint16_t column = header_.Layout.RecordIdColumn;
    if (column == 0 || column > column_offsets_.size()) return -1;
    const size_t offset = column_offsets_[column - 1];
    if (record.size() < offset + kRecordIdSize) return -1;
    TzfMemory::WriteInteger(record.data(), offset, value);
    return 0;
}

// Sums up the slot sizes: slots of 5, 4 and 9 bytes start at 0, 5 and 9. It has to run again after
// any change of the columns, because the id methods and FirstRecordIsPlausible find their bytes
// through these offsets.
void TZadDataFile1::BuildColumnOffsets() {
    column_offsets_.clear();
    column_offsets_.reserve(header_.Layout.Columns.size());
    uint32_t offset = 0;
    for (const auto& c : header_.Layout.Columns) {
        // Pushed before the slot is added, so the offset is where the column starts and not where
        // it ends.
        column_offsets_.push_back(offset);
        // A negative slot size counts as 0, since converted to unsigned it would throw off the
        // offsets of the columns behind it.
        offset += static_cast<uint32_t>(std::max<int32_t>(0, c.SlotSize()));
    }
}

// Empties what describes the table in memory and leaves the file as it is. The offsets go together
// with the columns they belong to, and the running count together with the header's counts.
void TZadDataFile1::ClearDefinition() {
    header_.Layout.Clear();
    header_.Constraints.clear();
    header_.IndexNames.clear();
    header_.RecordIdKeyFields = {};
    header_.DataStart = 0;
    header_.RecordCount = 0;
    header_.StoredRecordCount = 0;
    column_offsets_.clear();
    record_count_ = 0;
}

// Both sites are given up before the storage closes, as they work on its pages. header_site_ is
// owned here and destroyed, while site_ only points to the storage's own site. Works on a
// half-opened table too, which the failure paths of Open and CreateFile rely on.
void TZadDataFile1::ReleaseStorage() {
    protection_.Encryption.reset();
    header_site_.reset();
    site_ = nullptr;
    if (storage_->IsOpen()) storage_->Close();
}

// Works in two stages: the storage is opened, with its errors turned into engine errors that name
// the file, then the header is read and the first record tried. If either stage raises an error
// the table is left closed. The level and the rest of the definition come from the file; what was
// set up before is dropped.
void TZadDataFile1::Open(bool readOnly, bool exclusive, TZadNamedDefs* candidateKeys,
                         TZadNamedDefs* foreignKeys) {
    if (IsOpen()) Close();
    const AnsiString name = FileName();
    try {
        site_ = storage_->Open(readOnly, exclusive);
    } catch (const EZadPMStorageAccessDenied& refused) {
        // Another handle's share mode: the table is open elsewhere
        // (exclusively, or this open wants it so), not write-protected.
        RaiseEngineError(
            refused.Error() == kWinErrorSharingViolation ? kMsgTableInUse : kMsgNoWriteAccess,
            name);
    } catch (const EZadPMStorageNotFound&) {
        RaiseEngineError(kMsgFileNotFound, name);
    } catch (const EZadPageManager&) {
        // The general handler stands last because handlers are tried in order, and one placed
        // earlier could take the more exact cases above.
        RaiseEngineError(kMsgCannotOpenFile, name);
    }
    read_only_ = readOnly;
    try {
        // The header gets a site of its own, so that reading a counter or the count does not move
        // the site the records are read through.
        header_site_ = storage_->NewSite();
        ClearDefinition();
        header_.Layout.TableLevel = kMinTableLevel;
        THeaderBytes bytes(*this);
        // Read ahead of everything else, since the place of header fields depends on the level, as
        // RecordCountOffset shows.
        header_.Layout.TableLevel = ReadTableLevel(bytes);
        ReadTableHeader(bytes, protection_, header_, candidateKeys, foreignKeys);
        // From here on record_count_ is the count the methods work with; appending and deleting
        // change it first and then store it.
        record_count_ = header_.RecordCount;
        // Must come before the check of the first record, which finds its columns through these
        // offsets.
        BuildColumnOffsets();
        // Below level 5 a wrong classic key passes the password field (which
        // holds only the part before ";"); its records then decrypt to
        // noise, which the first record shows. An empty table has no record
        // to show it: it opens, and what is written with the wrong key can
        // be read only with that key.
        if (TableLevel() < kMaxTableLevel && record_count_ > 0 && !FirstRecordIsPlausible()) {
            RaiseEngineError(kMsgInvalidCredentials);
        }
    } catch (...) {
        // Takes any exception, not only engine errors, so no half-read definition or open handle
        // is left behind. The rethrow passes the error on unchanged.
        ClearDefinition();
        ReleaseStorage();
        throw;
    }
}

// Looks in record 1 for values its column types cannot hold. A false result means the record was
// probably decrypted with the wrong key; a true one proves nothing, as noise may happen to pass.
bool TZadDataFile1::FirstRecordIsPlausible() {
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    // A first record that cannot be read counts as implausible too, so Open reports it in the same
    // way.
    if (ReadRecord(1, record) != 0) return false;
    const TTableDefinition& columns = header_.Layout.Columns;
    for (size_t i = 0; i < columns.size(); ++i) {
        const TColumnDefinition& c = columns[i];
        const uint8_t* value = record.data() + column_offsets_[i];
        const int32_t slot = c.SlotSize();
        // The header reader made every slot fit its type, so each value
        // read below lies inside its slot.
        const int32_t data = slot - ((c.Flags & kColumnFlagNullByte) ? 1 : 0);
        switch (c.TypeCode) {
            case kColumnString: {
                if (data < 2) break;
                // The length stands in front of the text, in one byte when the data part has at
                // most 256 bytes and in two otherwise. A slot of 21 bytes with a null byte has a
                // data part of 20: its one length byte may say up to 20, and 30 shows noise.
                const int32_t length =
                    data <= kMaxShortTextData ? value[0] : TzfMemory::ReadWord(value, 0);
                if (length > slot - 1) return false;
                break;
            }
            case kColumnWideString:
                // The length counts characters of two bytes, so a slot of 22 bytes cannot have
                // more than 11.
                if (TzfMemory::ReadWord(value, 0) > slot / 2) return false;
                break;
            case kColumnEnum:
                if (value[0] > kMaxEnumByte) return false;
                break;
            case kColumnTime:
                // A time takes two or four bytes depending on the slot. In both sizes a set top
                // bit makes it negative, which no time is.
                if (data < 4 ? static_cast<int16_t>(TzfMemory::ReadWord(value, 0)) < 0
                             : TzfMemory::ReadInteger(value, 0) < 0) {
                    return false;
                }
                break;
            case kColumnTimeStamp:
                // Only the second half of the value is tested, the four bytes from 4 on.
                if (TzfMemory::ReadInteger(value, 4) < 0) return false;
                break;
            case kColumnLink:
            case kColumnRecordId:
                if (TzfMemory::ReadInteger(value, 0) < 0) return false;
                break;
            default:
                // For the other types no bit pattern is ruled out here, so they say nothing about
                // the key.
                break;
        }
    }
    return true;
}

// Writes a new, empty table from the definition set up before, by AddColumn for instance, and
// leaves it open for writing. Engine errors come back as negative results, not as exceptions. A
// file already at the name is refused and left untouched.
int16_t TZadDataFile1::CreateFile(const TZadNamedDefs* candidateKeys,
                                  const TZadNamedDefs* foreignKeys) {
    if (IsOpen()) return kResultWriteFailed;
    if (TableLevel() < kFirstCipherLevel && EncryptionKind() > kEncryptionClassic) {
        return static_cast<int16_t>(-kMsgLevelNotSupported);
    }
    TzfFileSystem* fileSystem = GetFileSystem();
    const AnsiString name = FileName();
    // Tested before anything is made, because the clean-up below deletes the file at this name and
    // must not meet a table that was there before.
    if (FileSystemFileExists(*fileSystem, name)) return static_cast<int16_t>(-kMsgTableFileExists);
    try {
        storage_->SetPageSize(kDataFilePageSize);
        storage_->CreateStorage();
        site_ = storage_->Site();
        header_site_ = storage_->NewSite();
    } catch (const EZadPageManager&) {
        ReleaseStorage();
        return kResultWriteFailed;
    }
    read_only_ = false;
    THeaderBytes bytes(*this);
    try {
        // A new table starts without records, whatever count the definition carries.
        header_.RecordCount = 0;
        WriteTableHeader(bytes, protection_, header_, candidateKeys, foreignKeys);
        record_count_ = 0;
        BuildColumnOffsets();
        try {
            // Flushed while the clean-up can still run: a failure to write is raised as an engine
            // error, so it takes the same way out as a failed header.
            storage_->Flush();
        } catch (const EZadPageManager&) {
            RaiseEngineError(kMsgWriteError, AnsiString(kCreationErrorText));
        }
    } catch (const EZadEngine& e) {
        // The order matters: the changes are discarded before the storage closes, so that nothing
        // of them is still to be written, and the file is deleted only once its handle is gone.
        header_site_.reset();
        storage_->DiscardChanges();
        ReleaseStorage();
        fileSystem->DeleteFile(name);
        // Only a companion this attempt made is deleted.
        if (bytes.CompanionCreated()) fileSystem->DeleteFile(bytes.CompanionName());
        record_count_ = 0;
        return static_cast<int16_t>(-e.Code());
    }
    return 0;
}

// The definition goes with the storage. To use the table again it has to be opened, or its columns
// set up anew before CreateFile.
void TZadDataFile1::Close() {
    ReleaseStorage();
    ClearDefinition();
}

// Puts the running count into the header and fits the file's length to it, which lengthens the
// file after an append and shortens it after a delete. It does not restore the count on failure:
// the callers that changed record_count_ set it back themselves.
int16_t TZadDataFile1::StoreRecordCount() {
    if (!IsOpen() || read_only_) return kResultWriteFailed;
    uint8_t bytes[4];
    TzfMemory::WriteInteger(bytes, 0, record_count_);
    if (!WritePages(*storage_, *header_site_, RecordCountOffset(TableLevel()), bytes,
                    sizeof bytes)) {
        return kResultWriteFailed;
    }
    header_.StoredRecordCount = static_cast<uint32_t>(record_count_);
    const uint64_t pageSize = static_cast<uint64_t>(storage_->PageSize());
    // Rounds up to whole pages. With pages of 4096 bytes, data ending at 8192 needs 2 pages and
    // data ending at 8193 needs 3.
    const uint64_t pages = (GetDataEnd() + pageSize - 1) / pageSize;
    if (pages > static_cast<uint64_t>(INT32_MAX)) return kResultWriteFailed;
    try {
        storage_->SetPageCount(static_cast<int32_t>(pages));
    } catch (const EZadPageManager&) {
        return kResultWriteFailed;
    }
    return 0;
}

int16_t TZadDataFile1::ReadRecordCount() {
    uint8_t bytes[4];
    if (!IsOpen() || !ReadPages(*storage_, *header_site_, RecordCountOffset(TableLevel()), bytes,
                                sizeof bytes)) {
        return kResultReadFailed;
    }
    // Taken as unsigned, so a count with its top bit set is a very large number, which the limit
    // below cuts down, and not a negative one.
    header_.StoredRecordCount = static_cast<uint32_t>(TzfMemory::ReadInteger(bytes, 0));
    const uint64_t stored = std::min<uint64_t>(header_.StoredRecordCount, kMaxRecordCount);
    const uint64_t inFile = RecordsInFile(FileSize(), header_.DataStart, RecordSize());
    // Records the file does not hold are never handed out as records of
    // zeros. Below level 5 that is a file cut short (the header stays as it
    // is, see WriteCorrectedRecordCount); level 5 calls it damage, as Open
    // does.
    record_count_ = static_cast<int32_t>(std::min(stored, inFile));
    header_.RecordCount = record_count_;
    if (TableLevel() == kMaxTableLevel && stored > inFile) {
        return ReportError(kMsgUnknownLevel, FileName());
    }
    return 0;
}

// Drops all records by storing a count of 0, which also cuts the file down to its header pages. If
// that fails the old count stands again.
int16_t TZadDataFile1::Clear() {
    const int32_t before = record_count_;
    record_count_ = 0;
    const int16_t stored = StoreRecordCount();
    if (stored != 0) record_count_ = before;
    return stored;
}

// A closed table has nothing to write, which counts as success.
int16_t TZadDataFile1::Flush() {
    if (!IsOpen()) return 0;
    try {
        storage_->Flush();
    } catch (const EZadPageManager&) {
        return ReportError(kMsgWriteError, FileName());
    }
    return 0;
}

// Leaves record_count_ as it is; Refresh reads the count from the file again.
void TZadDataFile1::DiscardChanges() {
    if (IsOpen()) storage_->DiscardChanges();
}

int16_t TZadDataFile1::Refresh() {
    if (!IsOpen()) return kResultReadFailed;
    storage_->Refresh();
    return ReadRecordCount();
}

// Repairs the header of a file cut short: with 100 in the header and 40 records in the file it
// writes 40. At level 5 the same mismatch is an error of ReadRecordCount and is returned before
// anything is written. A header that agrees with its file is not rewritten.
int16_t TZadDataFile1::WriteCorrectedRecordCount() {
    if (!IsOpen() || read_only_) return kResultWriteFailed;
    const int16_t result = ReadRecordCount();
    if (result != 0) return result;
    if (!StoredRecordCountExceedsFile()) return 0;
    return StoreRecordCount();
}

int16_t TZadDataFile1::AddColumn(std::string_view name, int typeCode, std::u16string_view text,
                                 std::u16string_view targetOrValues, uint32_t flags, int32_t size) {
    // Set on each call, so the layout's complaints reach this table's callback. The function holds
    // this and therefore must not outlive the table.
    header_.Layout.ReportError = [this](int16_t code, const AnsiString& argument) {
        ReportError(code, argument);
    };
    const int16_t result =
        header_.Layout.AddColumn(name, typeCode, text, targetOrValues, flags, size);
    // A refused column leaves the offsets as they were.
    if (result == 0) BuildColumnOffsets();
    return result;
}

// Packs the fields one behind the other: column number at 0, slot size at 2, type code at 4 of
// each entry. The buffer is cleared first, so bytes no entry covers read as zeros.
void TZadDataFile1::GetRecordIdKeyFields(std::span<uint8_t, kKeyDescriptionSize> buffer) const {
    std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    size_t at = 0;
    for (const auto& field : header_.RecordIdKeyFields) {
        TzfMemory::WriteWord(buffer.data(), at, field.ColumnNo);
        TzfMemory::WriteWord(buffer.data(), at + 2, field.SlotSize);
        TzfMemory::WriteByte(buffer.data(), at + 4, field.TypeCode);
        at += kRecordIdKeyFieldSize;
    }
}

// The reverse of GetRecordIdKeyFields, with the same places in an entry. Changes memory only;
// StoreRecordIdKeyFields also rewrites the header.
void TZadDataFile1::SetRecordIdKeyFields(std::span<const uint8_t, kRecordIdKeyFieldsSize> entries) {
    size_t at = 0;
    for (auto& field : header_.RecordIdKeyFields) {
        field.ColumnNo = TzfMemory::ReadWord(entries.data(), at);
        field.SlotSize = TzfMemory::ReadWord(entries.data(), at + 2);
        field.TypeCode = TzfMemory::ReadByte(entries.data(), at + 4);
        at += kRecordIdKeyFieldSize;
    }
}

int16_t TZadDataFile1::StoreRecordIdKeyFields(
    std::span<const uint8_t, kRecordIdKeyFieldsSize> entries, const TZadNamedDefs* candidateKeys,
    const TZadNamedDefs* foreignKeys) {
    if (!IsOpen() || read_only_) return kResultWriteFailed;
    const TRecordIdKeyFields before = header_.RecordIdKeyFields;
    // The counter and the count as the file holds them now: the rewrite
    // must not set back what was written since they were read.
    if (header_.NextRecordIdOffset() != 0) header_.Layout.NextRecordId = GetNextRecordId();
    SetRecordIdKeyFields(entries);
    THeaderBytes bytes(*this);
    const int16_t result =
        RewriteTableHeader(bytes, protection_, header_, candidateKeys, foreignKeys);
    // After a failed rewrite memory goes back to the old fields.
    if (result < 0) header_.RecordIdKeyFields = before;
    return result;
}

// Kept in memory only; CreateFile passes it on with the header it writes.
int16_t TZadDataFile1::AddConstraint(std::string_view name, std::u16string_view expression) {
    header_.Constraints.push_back({AnsiString(name), WideString(expression), {}});
    return 0;
}

int32_t TZadDataFile1::FirstRecNo() const {
    return record_count_ > 0 ? 1 : kResultRecordNotFound;
}

// Accepts 0 as the place before the first record. With 3 records, 0 gives 1, 2 gives 3, and 3
// gives not found.
int32_t TZadDataFile1::NextRecNo(int32_t n) const {
    return n >= 0 && n < record_count_ ? n + 1 : kResultRecordNotFound;
}

int32_t TZadDataFile1::PriorRecNo(int32_t n) const {
    return n >= 2 ? n - 1 : kResultRecordNotFound;
}

int32_t TZadDataFile1::LastRecNo() const {
    return record_count_ > 0 ? record_count_ : kResultRecordNotFound;
}

int16_t TZadDataFile1::ReadRecord(int32_t n, TRecordSpan buffer) {
    const auto size = static_cast<size_t>(RecordSize());
    if (!IsOpen() || n < 1 || buffer.size() < size) return kResultReadFailed;
    // Records are numbered from 1. With data from 1000 on and records of 50 bytes, record 3 starts
    // at 1100.
    const uint64_t offset = header_.DataStart + static_cast<uint64_t>(n - 1) * size;
    if (!ReadPages(*storage_, *site_, offset, buffer.data(), size)) return kResultReadFailed;
    // Decrypted in place, and only over the record's own size: a longer buffer keeps the bytes
    // behind it.
    if (!protection_.StoresPlainRecords()) protection_.Encryption->Decrypt(buffer.data(), size);
    return 0;
}

// Accepts the number just behind the last record, which AppendRecord relies on, and leaves the
// count alone.
int16_t TZadDataFile1::WriteRecord(int32_t n, TRecordView buffer) {
    const auto size = static_cast<size_t>(RecordSize());
    if (!IsOpen() || read_only_ || n < 1 || buffer.size() < size) return kResultWriteFailed;
    const uint64_t offset = header_.DataStart + static_cast<uint64_t>(n - 1) * size;
    const uint8_t* bytes = buffer.data();
    if (!protection_.StoresPlainRecords()) {
        // Encrypted in a copy, because the caller's buffer is read-only and has to stay plain. The
        // copy is a member so its memory serves the next write too.
        scratch_.assign(buffer.begin(), buffer.begin() + static_cast<long>(size));
        protection_.Encryption->Encrypt(scratch_.data(), size);
        bytes = scratch_.data();
    }
    return WritePages(*storage_, *site_, offset, bytes, size) ? 0 : kResultWriteFailed;
}

// Answers the new record's number, or a negative result. The record is written before the count,
// so the header does not count a record whose bytes were not written.
int32_t TZadDataFile1::AppendRecord(TRecordView buffer) {
    if (!CanAppend()) return kResultWriteFailed;
    const int16_t written = WriteRecord(record_count_ + 1, buffer);
    if (written != 0) return written;
    ++record_count_;
    const int16_t stored = StoreRecordCount();
    if (stored != 0) {
        // With the count set back, the bytes just written belong to no record, and the next append
        // writes over them.
        --record_count_;
        return stored;
    }
    return record_count_;
}

// Only the last record can go, as the file is simply cut behind the new count. The count is set
// back when it cannot be stored.
int16_t TZadDataFile1::DeleteLastRecord() {
    if (record_count_ < 1) return kResultRecordNotFound;
    --record_count_;
    const int16_t stored = StoreRecordCount();
    if (stored != 0) ++record_count_;
    return stored;
}

int16_t TZadDataFile1::ReopenFile() {
    if (!IsOpen()) return kResultReadFailed;
    try {
        storage_->ReopenShared();
    } catch (const EZadPMStorageAccessDenied&) {
        // The storage keeps its file under the old handle; the table goes on.
        return -kMsgNoWriteAccess;
    }
    return 0;
}

// Reads the counter from the header on each call, so a value changed there is seen. A closed
// table, or a header without a place for the counter, answers the value in memory; so does a
// failed read, with the value last known.
int32_t TZadDataFile1::GetNextRecordId() {
    const uint64_t offset = header_.NextRecordIdOffset();
    if (!IsOpen() || offset == 0) return header_.Layout.NextRecordId;
    uint8_t bytes[4];
    if (ReadPages(*storage_, *header_site_, offset, bytes, sizeof bytes)) {
        header_.Layout.NextRecordId = TzfMemory::ReadInteger(bytes, 0);
    }
    return header_.Layout.NextRecordId;
}

// Memory takes the value first, so it holds there even when the file does not get it. Without an
// open file or a place in the header that is all there is to do, and the result is 0.
int16_t TZadDataFile1::SetNextRecordId(int32_t value) {
    header_.Layout.NextRecordId = value;
    const uint64_t offset = header_.NextRecordIdOffset();
    if (!IsOpen() || offset == 0) return 0;
    if (read_only_) return kResultWriteFailed;
    uint8_t bytes[4];
    TzfMemory::WriteInteger(bytes, 0, value);
    return WritePages(*storage_, *header_site_, offset, bytes, sizeof bytes) ? 0
                                                                             : kResultWriteFailed;
}

// Unlike SetNextRecordId, sets the counter in memory only, even when the table is open.
int16_t TZadDataFile1::SetInitialRecordId(int32_t value) {
    header_.Layout.NextRecordId = value;
    return 0;
}

int16_t TZadDataFile1::ReadIndexNames() {
    if (!IsOpen()) return kResultReadFailed;
    THeaderBytes bytes(*this);
    // The qualifier is needed: without it the name would find this method and not the function of
    // the header code.
    return zad::ReadIndexNames(bytes, header_);
}

int16_t TZadDataFile1::WriteIndexNames() {
    if (!IsOpen() || read_only_) return kResultWriteFailed;
    THeaderBytes bytes(*this);
    return zad::WriteIndexNames(bytes, header_);
}

// Numbers run from 1, and one out of range is ignored. The names behind it move down by one. The
// file keeps the old list until WriteIndexNames runs.
void TZadDataFile1::DeleteIndexName(int32_t n) {
    if (n < 1 || n > static_cast<int32_t>(header_.IndexNames.size())) return;
    header_.IndexNames.erase(header_.IndexNames.begin() + (n - 1));
}

// Copies the definition out, so changing entry does not change the table. On false entry is left
// untouched.
bool TZadDataFile1::GetColumnDefinition(int32_t n, TColumnDefinition& entry) const {
    if (n < 1 || n > ColumnCount()) return false;
    entry = header_.Layout.Columns[static_cast<size_t>(n - 1)];
    return true;
}

}  // namespace zad
