#pragma once
// A second identity of an open relation in the session: its own slot, name,
// column definitions, record buffer and clients, while every record, index,
// memo, lock and change operation goes to the one inner relation. A session
// opens one when a table must take part in something twice.
//
// Record buffers have the inner relation's layout, so they pass between the
// two unchanged. The virtual relation is a client of the inner relation: what
// the inner relation tells its clients it tells its own clients in turn, and
// it asks them whether an index may go or a record is being edited.
//
// REQUIRES: the inner relation outlives the virtual relation.

#include <string_view>

#include "engine/language/relation.h"

namespace zad {

class TZadVirtualRelation : public TZadRelation {
public:
    // Registers the listener as a client of the inner relation.
    TZadVirtualRelation(TZadServices* services, TZadRelation& inner, std::string_view name);
    // Unregisters it.
    ~TZadVirtualRelation() override;

    TZadRelation& Inner() const { return inner_; }
    // The relation a relation stands for: through virtual relations (at
    // most 16 deep) to the first that is none; the relation itself when it
    // is none.
    static TZadRelation& Underlying(TZadRelation& relation);
    // The client the inner relation knows this relation as.
    IRelationListener& Listener() { return listener_; }

    // ---- Own behaviour ---------------------------------------------------
    bool IsOpen() override { return open_; }
    AnsiString GetFileName() override { return name_; }
    AnsiString GetTableName() override { return name_; }
    // Copies the inner relation's column definitions (when it has none yet),
    // flags and RecordId column, and sizes the record buffer; 0.
    int16_t Open(int32_t mode) override;
    // The base's; a success clears the open flag.
    int16_t Close() override;

    // ---- Passed to the inner relation ------------------------------------
    bool IsReadOnly() override { return inner_.IsReadOnly(); }
    bool GetIndexFileOption() override { return inner_.GetIndexFileOption(); }
    int16_t GetTableLevel() override { return inner_.GetTableLevel(); }
    int32_t GetRecordSize() override { return inner_.GetRecordSize(); }
    int32_t GetRecordCount() override { return inner_.GetRecordCount(); }
    int32_t GetCheckCount() override { return inner_.GetCheckCount(); }
    TZadCheckDef* GetCheckDef(int32_t i) override { return inner_.GetCheckDef(i); }
    int32_t GetForeignKeyCount() override { return inner_.GetForeignKeyCount(); }
    TZadForeignKeyDef* GetForeignKeyDef(int32_t i) override { return inner_.GetForeignKeyDef(i); }
    int16_t GetFirstIndexNumber() override { return inner_.GetFirstIndexNumber(); }
    int16_t GetIndexCount() override { return inner_.GetIndexCount(); }
    TZadIndexFile* GetIndexFile(int16_t slot) override { return inner_.GetIndexFile(slot); }
    int16_t OpenIndex(std::string_view name) override { return inner_.OpenIndex(name); }
    void LoadIndexFile(int16_t slot, std::string_view name) override {
        inner_.LoadIndexFile(slot, name);
    }
    int16_t CloseIndex(int16_t slot) override { return inner_.CloseIndex(slot); }
    AnsiString GetIndexStorageName(std::string_view indexName) override {
        return inner_.GetIndexStorageName(indexName);
    }
    void IndexesChanged() override { inner_.IndexesChanged(); }
    TzfFileSystem* GetFileSystem(int32_t kind) override { return inner_.GetFileSystem(kind); }
    int32_t GetBlobSize(int32_t column, int32_t reference) override {
        return inner_.GetBlobSize(column, reference);
    }
    int32_t GetMemoLength(int32_t column, int32_t reference) override {
        return inner_.GetMemoLength(column, reference);
    }
    int16_t ReadMemo(int32_t column, int32_t reference, AnsiString& text, bool lineBreaks,
                     int32_t maxLength) override {
        return inner_.ReadMemo(column, reference, text, lineBreaks, maxLength);
    }
    int32_t GetBlobSignature(int32_t column, int32_t reference) override {
        return inner_.GetBlobSignature(column, reference);
    }
    int16_t ReadBlob(int32_t column, int32_t reference, AnsiString& bytes) override {
        return inner_.ReadBlob(column, reference, bytes);
    }
    int16_t ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) override {
        return inner_.ReadBlobAsWideString(column, reference, text);
    }
    int16_t VerifyIndexes(TZadRelation* report) override { return inner_.VerifyIndexes(report); }
    bool IsResultSet() override { return inner_.IsResultSet(); }
    int32_t EmptyTable() override { return inner_.EmptyTable(); }
    int16_t Flush(bool final) override { return inner_.Flush(final); }
    void CloseStorages() override { inner_.CloseStorages(); }
    AnsiString GetDatabasePath(int32_t column) override { return inner_.GetDatabasePath(column); }
    void GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) override {
        inner_.GetColumnOrigin(column, tableName, columnName);
    }
    int32_t GetCapacity() override { return inner_.GetCapacity(); }
    int32_t FindColumn(std::string_view name) override { return inner_.FindColumn(name); }
    void GetDisplayFieldList(TZadKeyFieldList& list) override { inner_.GetDisplayFieldList(list); }
    int16_t FirstKey(int16_t index, uint8_t* key) override { return inner_.FirstKey(index, key); }
    int16_t NextKey(int16_t index, uint8_t* key) override { return inner_.NextKey(index, key); }
    int16_t LastKey(int16_t index, uint8_t* key) override { return inner_.LastKey(index, key); }
    int16_t PriorKey(int16_t index, uint8_t* key) override { return inner_.PriorKey(index, key); }
    int32_t FirstRecNo() override { return inner_.FirstRecNo(); }
    int32_t NextRecNo(int32_t recNo) override { return inner_.NextRecNo(recNo); }
    int32_t PriorRecNo(int32_t recNo) override { return inner_.PriorRecNo(recNo); }
    int32_t LastRecNo() override { return inner_.LastRecNo(); }
    int16_t AssignRecordId(uint8_t* record) override { return inner_.AssignRecordId(record); }
    void AdjustNextRecordId(int32_t value) override { inner_.AdjustNextRecordId(value); }
    void ReleaseRecordId(int32_t value) override { inner_.ReleaseRecordId(value); }
    int16_t ReadRecord(int32_t recNo, uint8_t* record) override {
        return inner_.ReadRecord(recNo, record);
    }
    int16_t ReadRecordInBracket(int32_t recNo, uint8_t* record) override {
        return inner_.ReadRecordInBracket(recNo, record);
    }
    int16_t InitRecord(uint8_t* record) override { return inner_.InitRecord(record); }
    int32_t AppendRecord(uint8_t* record, TZadBlobDataList* blobs) override {
        return inner_.AppendRecord(record, blobs);
    }
    int16_t UpdateRecord(uint8_t* newRecord, uint8_t* oldRecord, int32_t recNo,
                         TZadBlobDataList* blobs) override {
        return inner_.UpdateRecord(newRecord, oldRecord, recNo, blobs);
    }
    int16_t DeleteRecord(uint8_t* record, int32_t recNo) override {
        return inner_.DeleteRecord(record, recNo);
    }
    int16_t RunTriggers(uint8_t* record, uint8_t kindMask) override {
        return inner_.RunTriggers(record, kindMask);
    }
    int32_t GetNextRecordId() override { return inner_.GetNextRecordId(); }
    int32_t WriteMemo(uint8_t* record, int32_t column, std::string_view text) override {
        return inner_.WriteMemo(record, column, text);
    }
    int32_t WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) override {
        return inner_.WriteBlob(record, column, bytes);
    }
    int32_t WriteBlobFromWideString(uint8_t* record, int32_t column,
                                    std::u16string_view text) override {
        return inner_.WriteBlobFromWideString(record, column, text);
    }
    int16_t GetRecordDisplayText(int32_t recordId, WideString& text) override {
        return inner_.GetRecordDisplayText(recordId, text);
    }
    int32_t FindFulltextIndex(std::string_view name) override {
        return inner_.FindFulltextIndex(name);
    }
    int16_t FullTextSearch(std::string_view indexName, std::u16string_view condition, int32_t mode,
                           TZadFulltextResult& result) override {
        return inner_.FullTextSearch(indexName, condition, mode, result);
    }
    int32_t GetSessionCount() override { return inner_.GetSessionCount(); }
    int32_t GetReadLockCount() override { return inner_.GetReadLockCount(); }
    int32_t GetWriteLockCount() override { return inner_.GetWriteLockCount(); }
    int16_t CheckForChanges() override { return inner_.CheckForChanges(); }
    int16_t TryBeginRead() override { return inner_.TryBeginRead(); }
    int16_t TryBeginWrite() override { return inner_.TryBeginWrite(); }
    int16_t LockTable() override { return inner_.LockTable(); }
    int16_t BeginRead() override { return inner_.BeginRead(); }
    int16_t BeginWrite() override { return inner_.BeginWrite(); }
    int16_t EndRead() override { return inner_.EndRead(); }
    int16_t EndWrite() override { return inner_.EndWrite(); }
    int16_t UnlockTable() override { return inner_.UnlockTable(); }
    // The requester goes on unchanged: the inner relation asks its other
    // clients, this relation among them, which asks its own.
    int16_t LockRecord(int32_t recNo, IRelationListener* requester) override {
        return inner_.LockRecord(recNo, requester);
    }
    int16_t CheckRecordFree(int32_t recNo, IRelationListener* requester) override {
        return inner_.CheckRecordFree(recNo, requester);
    }
    int16_t RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) override {
        return inner_.RenumberRecordLock(oldRecNo, newRecNo);
    }
    int16_t UnlockRecord(int32_t recNo) override { return inner_.UnlockRecord(recNo); }
    int16_t TableChanged(uint64_t changeCounter, int32_t indexListCount, int32_t state) override {
        return inner_.TableChanged(changeCounter, indexListCount, state);
    }

private:
    // The virtual relation as a client of the inner relation: every
    // notification reaches its own clients, in their order.
    class TListener final : public IRelationListener {
    public:
        explicit TListener(TZadVirtualRelation& owner) : owner_(owner) {}

        // "VirtualRelation_" and the table name.
        AnsiString GetName() override;
        void RecordDeleted(int32_t recNo, int32_t second) override;
        void RecordModified(int32_t recNo, int32_t second) override;
        void DataChanged() override;
        void TableEmptied() override;
        // Asks each client in turn with the same flag.
        void CanDropIndex(int16_t index, bool& allowed) override;
        void IndexDropped(int16_t index) override;
        // True as soon as one client says so.
        bool IsEditingRecord(int32_t recNo) override;

    private:
        TZadVirtualRelation& owner_;
    };

    AnsiString name_;
    TZadRelation& inner_;
    bool open_ = false;
    TListener listener_{*this};
};

}  // namespace zad
