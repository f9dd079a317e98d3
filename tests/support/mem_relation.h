#pragma once
// A relation over records held in memory, for tests of the language before
// (and besides) the engine table.
//
// Records are laid out by the record-field codec: each column's field lies at
// the running sum of the sizes before it. Memo, blob and wide-memo fields hold
// a 32-bit reference into an in-memory store (0 for no contents); a wide memo
// keeps its UTF-16 code units little-endian. Deleting record n moves the last
// record into its place, as the data file does. Locks are counted, never
// contended; a test may make them fail.
//
// Index slots hold real index files in a folder of the relation's own (a
// fresh temporary folder with its own page cache), named and set up as a
// table sets up its indexes. Appending, changing and deleting records keep
// the loaded indexes' keys.

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/language/calculation.h"
#include "engine/language/relation.h"
#include "engine/storage/index_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/record_codec.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

using zad::AnsiString;
using zad::WideString;

class MemRelation : public zad::TZadRelation {
public:
    // A closed relation of that level with no columns, rights 0x0F.
    explicit MemRelation(zad::TZadServices* services = nullptr, int16_t level = 5,
                         std::string fileName = "Mem.dat");
    ~MemRelation() override;

    // Appends a column and lays it out after the others (only while no
    // record exists).
    int32_t AddColumn(std::unique_ptr<zad::TZadColumnDef> def);
    // The factory's definition of the type; string and WideString of the
    // given length, Float with 2 decimals.
    int32_t AddColumn(std::string_view name, int type, uint32_t flags = 0, int32_t length = 0);
    void AddCheck(std::unique_ptr<zad::TZadCheckDef> check) { checks_.push_back(std::move(check)); }
    void SetFileName(std::string name) { fileName_ = std::move(name); }
    void SetOpenResult(int16_t result) { openResult_ = result; }
    void SetNextRecordId(int32_t id) { nextRecordId_ = id; }

    // Typed field access on a record buffer (the codec's forms).
    void SetString(uint8_t* record, int32_t column, std::string_view text, bool isNull = false);
    AnsiString GetString(const uint8_t* record, int32_t column) const;
    void SetWideString(uint8_t* record, int32_t column, std::u16string_view text);
    WideString GetWideString(const uint8_t* record, int32_t column) const;
    void SetFloat(uint8_t* record, int32_t column, double value, bool isNull = false);
    // False when the field holds no value.
    bool GetFloat(const uint8_t* record, int32_t column, double& value) const;
    void SetLongInt(uint8_t* record, int32_t column, int32_t value, bool isNull = false);
    bool GetLongInt(const uint8_t* record, int32_t column, int32_t& value) const;
    // Packed dates (zad_date.h).
    void SetDate(uint8_t* record, int32_t column, int32_t packed);
    int32_t GetDate(const uint8_t* record, int32_t column) const;
    // Stores a value of the kinds a calculation gives (integer, float,
    // string, date, NULL) in the column's form.
    void StoreValue(uint8_t* record, int32_t column, const zad::TZadVariant& value);

    // Memo, blob or wide-memo references stored in a record's field.
    int32_t GetReference(const uint8_t* record, int32_t column) const;

    const std::set<int32_t>& LockedRecords() const { return lockedRecords_; }
    const std::vector<AnsiString>& IndexNames() const { return indexNames_; }

    // What the next BeginRead, BeginWrite and LockTable answer instead of
    // taking their lock; 0 takes it.
    void SetReadLockResult(int16_t result) { readLockResult_ = result; }
    void SetWriteLockResult(int16_t result) { writeLockResult_ = result; }
    void SetTableLockResult(int16_t result) { tableLockResult_ = result; }
    int32_t GetTableLockCount() const { return tableLocks_; }
    // Failure injection: the n-th call (1-based, counted from now) of that
    // kind answers code instead of doing its work; the calls before and
    // after it work. Calls are counted whether they fail or not.
    enum class Call { kBeginRead, kBeginWrite, kLockRecord };
    void FailCall(Call call, int32_t n, int16_t code);
    int32_t CallCount(Call call) const { return calls_[static_cast<size_t>(call)].Count; }
    // What AppendRecord answers instead of appending; 0 appends.
    void SetAppendResult(int32_t result) { appendResult_ = result; }
    void SetCapacity(int32_t capacity) { capacity_ = capacity; }
    // Makes the relation answer as a result set.
    void SetResultSet(bool resultSet) { resultSet_ = resultSet; }
    void SetDisplayFieldList(const zad::TZadKeyFieldList& list) { displayFields_ = list; }
    // The page cache of the index files, in kilobytes (64 MB unless set
    // before the first index is made).
    void SetIndexCacheLimit(int32_t kilobytes) { indexCacheKb_ = kilobytes; }
    // The folder that holds the index files (made on first use).
    std::string IndexFolder();
    // GetFileSystem answers fs (nullptr: its own, which keeps holding the
    // index files): what the relation sees of the folder.
    void SetSeenFileSystem(zad::TzfFileSystem* fs) { seenFileSystem_ = fs; }

    // ---- TZadRelation ----------------------------------------------------
    bool IsOpen() override { return open_; }
    bool IsReadOnly() override { return (Flags & zad::kRelationRightsMask) == 0; }
    bool GetIndexFileOption() override { return (Flags & zad::kRelationExclusive) != 0; }
    AnsiString GetFileName() override;
    AnsiString GetTableName() override { return TableNameFromFile(GetFileName()); }
    int16_t GetTableLevel() override { return level_; }
    int32_t GetRecordSize() override { return recordSize_; }
    int32_t GetRecordCount() override { return static_cast<int32_t>(records_.size()); }
    int32_t GetCheckCount() override { return static_cast<int32_t>(checks_.size()); }
    zad::TZadCheckDef* GetCheckDef(int32_t i) override;
    int32_t GetForeignKeyCount() override { return 0; }
    zad::TZadForeignKeyDef* GetForeignKeyDef(int32_t) override { return nullptr; }
    int16_t Open(int32_t mode) override;
    int16_t InternalClose() override;
    zad::TZadIndexFile* GetIndexFile(int16_t slot) override;
    void LoadIndexFile(int16_t slot, std::string_view name) override;
    int16_t CloseIndex(int16_t slot) override;
    int32_t GetBlobSize(int32_t column, int32_t reference) override;
    int32_t GetMemoLength(int32_t column, int32_t reference) override;
    int16_t ReadMemo(int32_t column, int32_t reference, AnsiString& text, bool lineBreaks,
                     int32_t maxLength) override;
    int32_t GetBlobSignature(int32_t column, int32_t reference) override;
    int16_t ReadBlob(int32_t column, int32_t reference, AnsiString& bytes) override;
    int16_t ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) override;
    int16_t VerifyIndexes(zad::TZadRelation*) override { return 0; }
    bool IsResultSet() override { return resultSet_; }
    int32_t EmptyTable() override;
    int16_t Flush(bool) override { return 0; }
    void CloseStorages() override {}
    AnsiString GetDatabasePath(int32_t) override { return "\\"; }
    void GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) override;
    int32_t GetCapacity() override { return capacity_; }
    int32_t FindColumn(std::string_view name) override;
    void GetDisplayFieldList(zad::TZadKeyFieldList& list) override { list = displayFields_; }
    zad::TzfFileSystem* GetFileSystem(int32_t kind) override;
    int32_t FirstRecNo() override;
    int32_t NextRecNo(int32_t recNo) override;
    int32_t PriorRecNo(int32_t recNo) override;
    int32_t LastRecNo() override;
    int16_t AssignRecordId(uint8_t* record) override;
    void AdjustNextRecordId(int32_t value) override;
    void ReleaseRecordId(int32_t value) override;
    int16_t ReadRecord(int32_t recNo, uint8_t* record) override;
    int16_t InitRecord(uint8_t* record) override;
    int32_t AppendRecord(uint8_t* record, zad::TZadBlobDataList* blobs) override;
    int16_t UpdateRecord(uint8_t* newRecord, uint8_t* oldRecord, int32_t recNo,
                         zad::TZadBlobDataList* blobs) override;
    int16_t DeleteRecord(uint8_t* record, int32_t recNo) override;
    int16_t RunTriggers(uint8_t* record, uint8_t kindMask) override;
    int32_t GetNextRecordId() override { return nextRecordId_; }
    int32_t WriteMemo(uint8_t* record, int32_t column, std::string_view text) override;
    int32_t WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) override;
    int32_t WriteBlobFromWideString(uint8_t* record, int32_t column,
                                    std::u16string_view text) override;
    int16_t GetRecordDisplayText(int32_t recordId, WideString& text) override;
    int32_t FindFulltextIndex(std::string_view) override { return 0; }
    int16_t FullTextSearch(std::string_view, std::u16string_view, int32_t,
                           zad::TZadFulltextResult&) override {
        return zad::kNotYetSupported;
    }
    int32_t GetSessionCount() override { return 1; }
    int32_t GetReadLockCount() override { return readLocks_; }
    int32_t GetWriteLockCount() override { return writeLocks_; }
    int16_t CheckForChanges() override { return 0; }
    int16_t TryBeginRead() override { return BeginRead(); }
    int16_t TryBeginWrite() override { return BeginWrite(); }
    int16_t LockTable() override;
    int16_t BeginRead() override;
    int16_t BeginWrite() override;
    int16_t EndRead() override;
    int16_t EndWrite() override;
    int16_t UnlockTable() override;
    int16_t LockRecord(int32_t recNo, zad::IRelationListener* requester) override;
    int16_t RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) override;
    int16_t UnlockRecord(int32_t recNo) override;
    int16_t TableChanged(uint64_t, int32_t, int32_t) override { return 0; }

private:
    zad::TRecordSpan Span(uint8_t* record) const {
        return {record, static_cast<size_t>(recordSize_)};
    }
    zad::TRecordView View(const uint8_t* record) const {
        return {record, static_cast<size_t>(recordSize_)};
    }
    int32_t Store(std::string bytes);
    void SetReference(uint8_t* record, int32_t column, int32_t reference);
    void StoreBlobData(uint8_t* record, const zad::TZadBlobDataList* blobs);
    bool ValidRecNo(int32_t recNo) const {
        return recNo >= 1 && static_cast<size_t>(recNo) <= records_.size();
    }
    // Inserts or deletes the record's key in every loaded index.
    void KeepIndexes(const uint8_t* record, int32_t recNo, bool insert);
    void MakeIndexStorage();

    int16_t level_;
    std::string fileName_;
    bool open_ = false;
    int16_t openResult_ = 0;
    int32_t recordSize_ = 0;
    std::vector<std::vector<uint8_t>> records_;
    std::map<int32_t, std::string> contents_;  // memo, blob and wide-memo contents
    int32_t nextReference_ = 1;
    int32_t nextRecordId_ = 1;
    std::vector<std::unique_ptr<zad::TZadCheckDef>> checks_;
    // The index files' folder, file system and page cache outlive the files.
    std::unique_ptr<TempDir> indexDir_;
    std::unique_ptr<zad::TzfOSFileSystem> indexFileSystem_;
    zad::TzfFileSystem* seenFileSystem_ = nullptr;
    std::unique_ptr<zad::TZadPageManager> pageManager_;
    struct IndexSlot {
        std::unique_ptr<zad::TZadIndexCallbacks> Callbacks;
        std::unique_ptr<zad::TZadIndexFile> File;
    };
    std::array<IndexSlot, zad::kIndexSlotTableSize> indexes_;
    std::vector<AnsiString> indexNames_;
    int32_t readLocks_ = 0;
    int32_t writeLocks_ = 0;
    int32_t tableLocks_ = 0;
    int16_t readLockResult_ = 0;
    int16_t writeLockResult_ = 0;
    int16_t tableLockResult_ = 0;
    struct CallFailure {
        int32_t Count = 0;
        int32_t FailAt = 0;  // 0: none
        int16_t Code = 0;
    };
    // The injected failure of the call, when this call is it; else 0.
    int16_t Counted(Call call);
    std::array<CallFailure, 3> calls_{};
    int32_t appendResult_ = 0;
    int32_t capacity_ = 10000000;
    int32_t indexCacheKb_ = 64 * 1024;
    bool resultSet_ = false;
    zad::TZadKeyFieldList displayFields_{};
    std::set<int32_t> lockedRecords_;
};

}  // namespace testsupport
