#pragma once
// The data file of a table: its header (table_header.h), which holds the
// whole definition, and its records directly behind it.
//
//   +-------------------+-----------+-----------+-----+-----------+
//   | header            | record 1  | record 2  | ... | record n  |
//   +-------------------+-----------+-----------+-----+-----------+
//   0                   DataStart   DataStart + RecordSize
//
// Record n begins at DataStart + (n - 1) x RecordSize (64-bit arithmetic).
// Records have no header of their own and no deleted mark: the engine table
// removes a record by overwriting it with the last one and dropping the last.
// Every byte goes through the page cache (client_storage.h); the file grows
// and shrinks in whole pages. Records of protected tables pass the table's
// encryption on their way to and from the pages.
//
// The record count lives in the header and is written there at every change.
// Levels 1 to 4 store no length beside it: a table whose file ends inside
// its records (cut short, or another process has counted records it is still
// writing) is used with the records the file holds whole, and the header is
// corrected only by WriteCorrectedRecordCount, which the owner calls under
// the table's write lock. A level-5 file counts its records only once they
// are in the file: one that ends before its counted records is damaged and
// fails to open (134).
//
// The data file holds no lock of its own: one engine table owns it and
// serialises its use; sessions and processes share a table through its lock
// file.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/table_header.h"

namespace zad {

// The session's services, handed through to the error callback.
class TZadServices;

// Receives a failure's message code (positive) and its argument text.
using TZadErrorCallback =
    std::function<void(TZadServices* services, int16_t code, const AnsiString& text)>;

// The page size of a new data file.
constexpr int32_t kDataFilePageSize = 4096;
// Tiles read with one call when the records are read in file order.
constexpr int32_t kDataFileReadAhead = 16;
// A key description: 256 entries of 5 bytes (column, size, key type).
constexpr size_t kKeyDescriptionSize = 1280;
constexpr size_t kRecordIdKeyFieldsSize = kRecordIdKeyFieldCount * kRecordIdKeyFieldSize;
// The value GetRecordId answers without a RecordId column.
constexpr int32_t kDataFileNoRecordId = INT32_MIN;
constexpr int32_t kMaxRecordCount = INT32_MAX;

class TZadDataFile {
public:
    virtual ~TZadDataFile() = default;
    TZadDataFile(const TZadDataFile&) = delete;
    TZadDataFile& operator=(const TZadDataFile&) = delete;

    // Results are 0 for success or a negated message code, unless told.

    virtual int16_t Reserved() = 0;
    virtual TzfFileSystem* GetFileSystem() = 0;
    virtual bool IsOpen() const = 0;
    // DataStart + RecordCount x RecordSize.
    virtual uint64_t GetDataEnd() const = 0;
    virtual int16_t GetStoredColumnCount() const = 0;
    virtual int32_t GetRecordCount() const = 0;
    // Copies the RecordId out of a record and answers 4; -1 (value
    // kDataFileNoRecordId) without a RecordId column.
    virtual int16_t GetRecordId(TRecordView record, int32_t& value) const = 0;
    // -1 without a RecordId column.
    virtual int16_t SetRecordId(TRecordSpan record, int32_t value) const = 0;
    // Opens the storage and reads the header; the key lists (may be null)
    // are filled from level 4 on. Raises EZadEngine: 103 when another
    // handle's share mode refuses the open (the table is in use elsewhere),
    // 115, 37 or 1 when the storage cannot be opened otherwise, 134, 124,
    // 38 or 2 for the header (see
    // table_header.h); 38 also when record 1 does not look like a record,
    // the sign of a wrong key below level 4. On failure the file is closed
    // and its definition empty.
    virtual void Open(bool readOnly, bool exclusive, TZadNamedDefs* candidateKeys,
                      TZadNamedDefs* foreignKeys) = 0;
    // Creates the file from the current definition: -117 for a protection
    // kind above 3 below level 4, -72 when the file exists, -3 when it
    // cannot be created, or the negated code of a failed header write (the
    // half-written file is deleted). The file stays open.
    virtual int16_t CreateFile(const TZadNamedDefs* candidateKeys,
                               const TZadNamedDefs* foreignKeys) = 0;
    // Frees the encryption and the page sites, closes the storage (unflushed
    // changes are dropped) and empties the definition.
    virtual void Close() = 0;
    // No records; the file shrinks to the header.
    virtual int16_t Clear() = 0;
    virtual int16_t PrepareClose() = 0;
    // Writes the changed pages; a failure is reported (3, file name).
    virtual int16_t Flush() = 0;
    virtual void DiscardChanges() = 0;
    // Drops the cached pages and reads the record count again; 0, -2, or
    // -134 (reported) when a level-5 file no longer holds its counted
    // records; the count is then the records it holds.
    virtual int16_t Refresh() = 0;
    // True while the record count is below 2,147,483,647.
    virtual bool CanAppend() const = 0;
    virtual bool IsValidColumnName(std::string_view name) const = 0;
    // Appends a column to the definition (column_layout.h gives the rules
    // and codes); refusals are reported.
    virtual int16_t AddColumn(std::string_view name, int typeCode, std::u16string_view text,
                              std::u16string_view targetOrValues, uint32_t flags, int32_t size) = 0;
    // Zero-fills a key description and puts the 10 RecordId key entries at
    // its start.
    virtual void GetRecordIdKeyFields(std::span<uint8_t, kKeyDescriptionSize> buffer) const = 0;
    virtual void SetRecordIdKeyFields(std::span<const uint8_t, kRecordIdKeyFieldsSize> entries) = 0;
    // Appends a constraint with an empty message; 0.
    virtual int16_t AddConstraint(std::string_view name, std::u16string_view expression) = 0;
    // Navigation answers a record number or -19.
    virtual int32_t FirstRecNo() const = 0;
    virtual int32_t NextRecNo(int32_t n) const = 0;
    virtual int32_t PriorRecNo(int32_t n) const = 0;
    virtual int32_t LastRecNo() const = 0;
    // Record buffers hold RecordSize bytes; a shorter one fails.
    // Reads and decrypts record n; -2 on failure. Reading is not limited to
    // the record count: a record another session appended can be read
    // before this one refreshes.
    virtual int16_t ReadRecord(int32_t n, TRecordSpan buffer) = 0;
    // Writes record n (encrypted; the caller's bytes stay as they are); -3
    // for n below 1, a read-only file or a failed write. Writing record
    // RecordCount + 1 grows the file.
    virtual int16_t WriteRecord(int32_t n, TRecordView buffer) = 0;
    // Writes record RecordCount + 1 and counts it: its number, or -3.
    virtual int32_t AppendRecord(TRecordView buffer) = 0;
    // Drops the last record; -19 when there is none, -3 on a write failure.
    virtual int16_t DeleteLastRecord() = 0;
    // Closes the operating-system file and opens it again, shared.
    virtual int16_t ReopenFile() = 0;
    // The header's RecordId counter, read from the file.
    virtual int32_t GetNextRecordId() = 0;
    virtual int16_t SetNextRecordId(int32_t value) = 0;
    // The counter a new file starts with (written by CreateFile); 0.
    virtual int16_t SetInitialRecordId(int32_t value) = 0;
    virtual int16_t ReadIndexNames() = 0;
    virtual int16_t WriteIndexNames() = 0;
    // Removes the n-th (1-based) index name from the list in memory.
    virtual void DeleteIndexName(int32_t n) = 0;

    // Calls the error callback and answers -code.
    int16_t ReportError(int16_t code, const AnsiString& text);

    // RecordId counter (nothing happens for a table without a RecordId
    // column): a record whose RecordId is below the counter gets the
    // counter's value, otherwise keeps its own; the counter moves past
    // the value the record ends with. Answers 0.
    int16_t AssignRecordId(TRecordSpan record);
    // Gives the value back when it is the one handed out last.
    void ReleaseRecordId(int32_t value);
    // Moves the counter past a record that brought its own RecordId.
    void AdjustNextRecordId(TRecordView record);

    // See table_protection.h.
    bool SetupEncryption() { return protection_.SetupEncryption(); }
    bool CheckPassword(const AnsiString& storedField) {
        return protection_.CheckPassword(storedField, TableLevel());
    }

    // What the owner sets before CreateFile (and the password before Open).
    int16_t TableLevel() const { return header_.Layout.TableLevel; }
    void SetTableLevel(int16_t level) { header_.Layout.TableLevel = level; }
    uint8_t EncryptionKind() const { return protection_.EncryptionKind; }
    void SetEncryptionKind(uint8_t kind) { protection_.EncryptionKind = kind; }
    const WideString& Password() const { return protection_.Password; }
    void SetPassword(const WideString& password) { protection_.Password = password; }
    const AnsiString& PasswordPart() const { return protection_.PasswordPart; }
    int32_t Capacity() const { return header_.Capacity; }
    void SetCapacity(int32_t capacity) { header_.Capacity = capacity; }
    const AnsiString& LangDriver() const { return header_.LangDriver; }
    void SetLangDriver(const AnsiString& driver) { header_.LangDriver = driver; }

    int32_t RecordSize() const { return header_.Layout.RecordSize; }
    std::vector<AnsiString>& IndexNames() { return header_.IndexNames; }
    const std::vector<TConstraint>& Constraints() const { return header_.Constraints; }
    bool HasRecordId() const { return header_.Layout.HasRecordId; }
    bool HasMemo() const { return header_.Layout.HasMemo; }
    bool HasBlob() const { return header_.Layout.HasBlob; }
    // The table's encryption while open; the memo and blob files borrow it.
    TZadEncryption* Encryption() const { return protection_.Encryption.get(); }

protected:
    TZadDataFile(TZadErrorCallback errorCallback, TZadServices* services);

    TZadErrorCallback error_callback_;
    TZadServices* services_;
    TTableProtection protection_;
    TTableHeader header_;
};

// The data file on a client storage of the page manager.
//
// Invariants while open: column_offsets_[i] is the sum of the slot sizes of
// the columns before column i + 1; RecordCount is at most the stored count
// and, at levels 1 to 4, at most the whole records the file holds.
class TZadDataFile1 final : public TZadDataFile {
public:
    // REQUIRES: storage is named and not open.
    TZadDataFile1(std::unique_ptr<TZadClientStorage> storage, TZadErrorCallback errorCallback,
                  TZadServices* services);
    // Closes when open.
    ~TZadDataFile1() override;

    int16_t Reserved() override { return 0; }
    TzfFileSystem* GetFileSystem() override { return storage_->FileSystem(); }
    bool IsOpen() const override { return storage_ != nullptr && storage_->IsOpen(); }
    uint64_t GetDataEnd() const override;
    int16_t GetStoredColumnCount() const override { return header_.Layout.StoredColumnCount; }
    int32_t GetRecordCount() const override { return record_count_; }
    int16_t GetRecordId(TRecordView record, int32_t& value) const override;
    int16_t SetRecordId(TRecordSpan record, int32_t value) const override;
    void Open(bool readOnly, bool exclusive, TZadNamedDefs* candidateKeys,
              TZadNamedDefs* foreignKeys) override;
    int16_t CreateFile(const TZadNamedDefs* candidateKeys,
                       const TZadNamedDefs* foreignKeys) override;
    void Close() override;
    int16_t Clear() override;
    int16_t PrepareClose() override { return 0; }
    int16_t Flush() override;
    void DiscardChanges() override;
    int16_t Refresh() override;
    bool CanAppend() const override { return record_count_ < kMaxRecordCount; }
    bool IsValidColumnName(std::string_view name) const override {
        return header_.Layout.IsValidColumnName(name);
    }
    int16_t AddColumn(std::string_view name, int typeCode, std::u16string_view text,
                      std::u16string_view targetOrValues, uint32_t flags, int32_t size) override;
    void GetRecordIdKeyFields(std::span<uint8_t, kKeyDescriptionSize> buffer) const override;
    void SetRecordIdKeyFields(std::span<const uint8_t, kRecordIdKeyFieldsSize> entries) override;
    int16_t AddConstraint(std::string_view name, std::u16string_view expression) override;
    int32_t FirstRecNo() const override;
    int32_t NextRecNo(int32_t n) const override;
    int32_t PriorRecNo(int32_t n) const override;
    int32_t LastRecNo() const override;
    int16_t ReadRecord(int32_t n, TRecordSpan buffer) override;
    int16_t WriteRecord(int32_t n, TRecordView buffer) override;
    int32_t AppendRecord(TRecordView buffer) override;
    int16_t DeleteLastRecord() override;
    int16_t ReopenFile() override;
    int32_t GetNextRecordId() override;
    int16_t SetNextRecordId(int32_t value) override;
    int16_t SetInitialRecordId(int32_t value) override;
    int16_t ReadIndexNames() override;
    int16_t WriteIndexNames() override;
    void DeleteIndexName(int32_t n) override;

    // ---- The definition ----------------------------------------------------

    int32_t ColumnCount() const { return static_cast<int32_t>(header_.Layout.Columns.size()); }
    // A copy of column n's entry (1-based); false for a number outside the table.
    bool GetColumnDefinition(int32_t n, TColumnDefinition& entry) const;
    const TTableDefinition& Columns() const { return header_.Layout.Columns; }
    // The byte offset of column n's slot in a record (1-based). REQUIRES: n names a column.
    uint32_t ColumnOffset(int32_t n) const { return column_offsets_[static_cast<size_t>(n - 1)]; }
    const std::vector<TColumnRange>& Ranges() const { return header_.Layout.Ranges; }
    uint16_t RecordIdColumn() const { return header_.Layout.RecordIdColumn; }
    uint64_t DataStart() const { return header_.DataStart; }
    // The RecordId key fields by name: joined by ","; set from a comma list
    // (names that match no column are skipped, at most 10 kept).
    AnsiString GetRecordIdKeyNames() const { return header_.GetRecordIdKeyNames(); }
    // Stores new RecordId key fields in the open file's header (the header
    // is written again in place, with the table's keys): 0, or -3 when it
    // cannot be written (read-only, or the new header does not fit before
    // the records). The fields in memory change only on success.
    int16_t StoreRecordIdKeyFields(std::span<const uint8_t, kRecordIdKeyFieldsSize> entries,
                                   const TZadNamedDefs* candidateKeys,
                                   const TZadNamedDefs* foreignKeys);
    void SetRecordIdKeyNames(std::string_view text) { header_.SetRecordIdKeyNames(text); }
    TZadClientStorage* ClientStorage() const { return storage_.get(); }

    // ---- Record count kept in memory ---------------------------------------

    // True when the header names more records than the file holds whole.
    bool StoredRecordCountExceedsFile() const {
        return header_.StoredRecordCount > static_cast<uint32_t>(record_count_);
    }
    // REQUIRES: the caller holds the table's write lock, so that no other
    // session is writing records the header already counts. Reads the stored
    // count again and, when the file holds fewer whole records, writes that
    // smaller count to the header. 0, -2 when the count cannot be read, -3
    // when it cannot be written (also for a read-only open).
    int16_t WriteCorrectedRecordCount();

private:
    class THeaderBytes;

    AnsiString FileName() const;
    // The length of the file as this process sees it: the file's own length,
    // or the storage's when pages were added that are not yet written.
    uint64_t FileSize() const;
    // Reads or writes count bytes of the client's file at offset, page by
    // page through site; false on any failure. Writing loads pages the file
    // has and makes those past its end.
    static bool ReadPages(TZadClientStorage& client, TZadStoragePageSite& site, uint64_t offset,
                          uint8_t* buffer, size_t count);
    static bool WritePages(TZadClientStorage& client, TZadStoragePageSite& site, uint64_t offset,
                           const uint8_t* buffer, size_t count);
    // The count's header field and the storage's size follow record_count_.
    int16_t StoreRecordCount();
    // The stored count, and the count the table uses (see the invariants).
    int16_t ReadRecordCount();
    void BuildColumnOffsets();
    bool FirstRecordIsPlausible();
    void ClearDefinition();
    void ReleaseStorage();

    std::unique_ptr<TZadClientStorage> storage_;
    TZadStoragePageSite* site_ = nullptr;  // the storage's own site: records
    std::unique_ptr<TZadStoragePageSite> header_site_;
    bool read_only_ = false;
    int32_t record_count_ = 0;
    std::vector<uint32_t> column_offsets_;
    // Encrypted copy of a record on its way to the pages.
    std::vector<uint8_t> scratch_;
};

}  // namespace zad
