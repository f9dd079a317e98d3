#pragma once
// The result set of a query: a relation that holds no data of its own. Each
// row is the list of record numbers, one per relation of the query's
// execution plan, that the plan delivered for it; reading a row puts the
// plan's accessors on those records and assembles the row's record buffer
// from their columns and from calculated columns. Cursors, the handle
// interface and the language read it as they read a table.
//
// Rows live in a TDoubleLinkedList whose items are the record numbers
// themselves: int32 per plan relation, in plan order (0 or less: that
// relation has no record in the row, the missing side of an outer join).
// Row n (1-based) is the list's item n - 1; its record number is its first
// entry.
//
// Record buffer: the columns one after the other from offset 0, each taking
// its stored size (with its null byte); the record size is the last column's
// offset plus its size.
//
// The SQL layer configures a result set in this order: Create, SetColumns,
// SetContext, SetPlan, SetOrderBy and SetRowLimit when needed; the session
// enters it (relation number, Activate); then Fill, again for every refill.
//
// Changes to a row go to the context's current relation (a one-table query
// is updatable through its result set). What concerns the stored table as a
// whole is forwarded to that relation or refused with EZadEngine 117 and an
// empty text. A result set has no index files: GetIndexFile answers none,
// and LoadIndexFile (through which every index is made) is refused, so an
// index on a result set cannot be created.
//
// A result set belongs to one session and is used on its thread.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/calculation.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/language/table_set.h"
#include "engine/storage/bulk_memory.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/linked_list.h"

namespace zad {

// Where a result column's value comes from.
enum TZadColumnOriginKind : uint8_t {
    kOriginSourceColumn = 0,  // a column of a relation of the query (SourceRelation, SourceColumn)
    kOriginCalculated = 1,    // the calculation's value in the plan's context
};

struct TZadColumnOrigin {
    TZadColumnOriginKind Kind = kOriginSourceColumn;
    // Owned, for kOriginCalculated.
    std::unique_ptr<TZadContextCalculation> Calculation;
};

class TZadResultSet : public TZadRelation {
public:
    // The message of a refused operation: "Das Merkmal wird in Tabellen mit
    // diesem Level nicht unterstützt".
    static constexpr int16_t kRefused = 117;
    // GetCapacity of a result set.
    static constexpr int32_t kCapacity = 100000;

    // session: not owned (its services become the relation's). name: the
    // name the result set is known by.
    TZadResultSet(IZadLocalSession* session, std::string_view name);
    // Close, then the plan, the context and the rows go.
    ~TZadResultSet() override;

    // ---- Configuration ------------------------------------------------------

    // Replaces the column definitions and their origins (one per column, in
    // order; missing ones count as source columns), then PrepareColumns.
    void SetColumns(std::vector<std::unique_ptr<TZadColumnDef>> columns,
                    std::vector<TZadColumnOrigin> origins);
    void SetContext(std::unique_ptr<IZadDbContext> context);
    // Takes the plan, installs the renumbering handler on every accessor of
    // the context and makes the lock set the context's relations.
    void SetPlan(std::unique_ptr<IZadQueryExecutionPlan> plan);
    // The ORDER BY text compiled for this relation and mapped onto the
    // result's columns: 0; a negative compile result as it is; -50 with
    // error 50 (the column's name) recorded for a column that is not in the
    // result, and the order is then cleared. No text: unsorted, 0.
    int16_t SetOrderBy(const WideString* text);
    // 0: no limit.
    void SetRowLimit(int32_t limit) { rowLimit_ = limit; }
    // Runs the plan: 0, or the negated code of an EZadEngine met on the way
    // (recorded in the session; the rows delivered so far stay).
    int16_t Fill();
    IZadDbContext* GetContext() { return context_.get(); }
    const TZadKeyFieldList& GetOrderList() const { return order_; }
    // The row's record numbers (plan order); empty outside 1..count.
    std::vector<int32_t> GetRow(int32_t row);

    // ---- The relation's operations ------------------------------------------

    void ClearColumnDefs() override;
    bool IsOpen() override { return open_; }
    bool IsReadOnly() override;
    bool GetIndexFileOption() override { return (Flags & kRelationExclusive) != 0; }
    AnsiString GetFileName() override { return name_; }
    AnsiString GetTableName() override { return name_; }
    int16_t GetTableLevel() override { return kResultSetLevel; }
    int32_t GetRecordSize() override;
    int32_t GetRecordCount() override { return rows_->Count(); }
    int32_t GetCheckCount() override;
    TZadCheckDef* GetCheckDef(int32_t i) override;
    int32_t GetForeignKeyCount() override { return 0; }
    TZadForeignKeyDef* GetForeignKeyDef(int32_t) override { return nullptr; }
    int16_t Open(int32_t mode) override;
    void PrepareColumns() override;
    int16_t InternalClose() override;
    TZadIndexFile* GetIndexFile(int16_t) override { return nullptr; }
    void LoadIndexFile(int16_t slot, std::string_view name) override;
    int16_t CloseIndex(int16_t slot) override;
    int32_t GetBlobSize(int32_t column, int32_t reference) override;
    int32_t GetMemoLength(int32_t column, int32_t reference) override;
    int16_t ReadMemo(int32_t column, int32_t reference, AnsiString& text, bool lineBreaks,
                     int32_t maxLength) override;
    int32_t GetBlobSignature(int32_t column, int32_t reference) override;
    int16_t ReadBlob(int32_t column, int32_t reference, AnsiString& bytes) override;
    int16_t ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) override;
    int16_t VerifyIndexes(TZadRelation*) override { return 0; }
    bool IsResultSet() override { return true; }
    int16_t RefreshDefinition() override { return 0; }
    int16_t StructureChanged() override { return 0; }
    int32_t EmptyTable() override;
    int16_t Flush(bool final) override;
    void CloseStorages() override;
    AnsiString GetDatabasePath(int32_t column) override;
    void GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) override;
    int32_t GetCapacity() override { return kCapacity; }
    AnsiString ReadColumnName(int32_t column) override;
    int32_t FindColumn(std::string_view name) override;
    void GetDisplayFieldList(TZadKeyFieldList& list) override;
    int32_t FirstRecNo() override;
    int32_t NextRecNo(int32_t recNo) override;
    int32_t PriorRecNo(int32_t recNo) override;
    int32_t LastRecNo() override;
    int16_t AssignRecordId(uint8_t* record) override;
    void AdjustNextRecordId(int32_t value) override;
    void ReleaseRecordId(int32_t value) override;
    int16_t ReadRecord(int32_t recNo, uint8_t* record) override;
    int16_t InitRecord(uint8_t* record) override;
    int32_t AppendRecord(uint8_t* record, TZadBlobDataList* blobs) override;
    int16_t UpdateRecord(uint8_t* newRecord, uint8_t* oldRecord, int32_t recNo,
                         TZadBlobDataList* blobs) override;
    int16_t DeleteRecord(uint8_t* record, int32_t recNo) override;
    int16_t RunTriggers(uint8_t* record, uint8_t kindMask) override;
    int32_t GetNextRecordId() override { return 0; }
    int32_t WriteMemo(uint8_t* record, int32_t column, std::string_view text) override;
    int32_t WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) override;
    int32_t WriteBlobFromWideString(uint8_t* record, int32_t column,
                                    std::u16string_view text) override;
    int16_t GetRecordDisplayText(int32_t recordId, WideString& text) override;
    int32_t FindFulltextIndex(std::string_view) override { return 0; }
    int16_t FullTextSearch(std::string_view indexName, std::u16string_view condition, int32_t mode,
                           TZadFulltextResult& result) override;
    int32_t GetSessionCount() override;
    int32_t GetReadLockCount() override;
    int32_t GetWriteLockCount() override;
    int16_t CheckForChanges() override;
    int16_t TryBeginRead() override;
    int16_t TryBeginWrite() override;
    int16_t LockTable() override;
    int16_t BeginRead() override;
    int16_t BeginWrite() override;
    int16_t EndRead() override;
    int16_t EndWrite() override;
    int16_t UnlockTable() override;
    int16_t LockRecord(int32_t recNo, IRelationListener* requester) override;
    int16_t CheckRecordFree(int32_t recNo, IRelationListener* requester) override;
    int16_t RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) override;
    int16_t UnlockRecord(int32_t recNo) override;
    int16_t TableChanged(uint64_t changeCounter, int32_t indexListCount, int32_t state) override;

private:
    static constexpr int16_t kResultSetLevel = 5;

    [[noreturn]] static void Refuse();
    // The relation changes go to; refused when the context has no current
    // relation.
    IZadAccessor& CurrentAccessor();
    TZadRelation& CurrentRelation();
    // The session's relation a column of kind 0 comes from, and its column
    // there; null for a calculated column or a source that is not open.
    TZadRelation* SourceOf(int32_t column, int32_t& sourceColumn);
    TZadRelation* RequireSource(int32_t column, int32_t& sourceColumn);
    const TZadColumnOrigin* OriginOf(int32_t column) const;
    int32_t PlanRelationCount() const;
    // The accessor of the plan's i-th relation in the context.
    IZadAccessor* PlanAccessor(int32_t i);
    // The item of row n (1..count); null outside.
    int32_t* RowItem(int32_t row);
    // An accessor and whether it stood on a record when last asked.
    struct TStanding {
        IZadAccessor* Accessor;
        bool OnRecord;
    };
    // Builds the row's buffer from the accessors' current records: 0, or the
    // negated code of the last calculation that failed. known: answers the
    // caller has just had from HasCurrentRecord with nothing moved since;
    // they stand for the accessors' own until a calculated column runs.
    int16_t AssembleRow(uint8_t* record, std::span<const TStanding> known = {});
    // The columns of the buffer and the blob data into the current
    // accessor's record.
    int16_t WriteIntoCurrent(IZadAccessor& accessor, const uint8_t* record,
                             const TZadBlobDataList* blobs);
    // The current relation's record number in the row.
    int32_t RowRecordNumber(int32_t row);
    void InstallRenumberHandlers(bool install);
    void RecordRenumbered(int32_t deleted, int32_t moved);
    void ResetAccessors();

    IZadLocalSession* session_;
    AnsiString name_;
    std::vector<TZadColumnOrigin> origins_;
    std::unique_ptr<IZadDbContext> context_;
    std::unique_ptr<IZadQueryExecutionPlan> plan_;
    int32_t rowLimit_ = 0;
    TZadKeyFieldList order_{};
    // Items of 4 bytes per plan relation (at least one).
    std::unique_ptr<TDoubleLinkedList> rows_;
    // A sorted fill's row arrays, by their place in the plan's order, their
    // keys one after the other, and the sort's lists. Kept from one fill to
    // the next, so that filling again reuses their memory; given back on
    // close.
    TZadBulkVector<int32_t> fill_rows_;
    TZadBulkVector<uint8_t> fill_keys_;
    TZadKeySortScratch fill_sort_;
    bool open_ = false;
    TZadTableSet lockSet_{};
};

}  // namespace zad
