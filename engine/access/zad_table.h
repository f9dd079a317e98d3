#pragma once
// The table component: a dataset over one stored table of its database,
// in the order of one of its indexes, with key searches, ranges,
// master/detail links, full-text word filters and the table's definitions.
//
// Opening: the table is opened with every right and, when the engine
// refuses that (-1) while neither the component nor the database is
// read-only, once more without rights (read-only); a cursor "VCLTable_For_"
// + TableName reads it. The component's ReadOnly keeps the dataset from
// changing records either way.
//
// Index names: at levels 4 and 5 an index is named without extension
// (".IND" is dropped); at levels 1 to 3 a name without extension gets
// ".ind".
//
// Key searches write the key values into the first of three key buffers
// (record buffers the set-key state edits) and seek them on the current
// index. A range (SetRange) and a detail under a master that is no table
// both restrict the cursor to marked records found by a search condition;
// the later one stands. CancelRange, a new IndexName or a master change end
// a range.
//
// Values reach conditions only through FormatValueLiteral (converted to the
// column's type, texts quoted).

#include <cstdint>
#include <vector>

#include "engine/access/zad_dataset.h"
#include "platform/db/data_source.h"
#include "platform/db/field_defs.h"

namespace dac {

// The master link of a table: follows its master source. Automatic when
// its fields came from the engine's link model (then every master field
// relinks).
class TZadMasterDataLink : public db::TMasterDataLink {
public:
    explicit TZadMasterDataLink(db::TDataSet* detail) : TMasterDataLink(detail) {}
    bool Automatic = false;
};

class TZadTable : public TZadDataSet {
public:
    explicit TZadTable(db::TComponent* owner);
    ~TZadTable() override;

    // ---- Published properties --------------------------------------------------
    // With or without extension, relative to the database. Only while
    // closed.
    const AnsiString& TableName() const { return tableName_; }
    void SetTableName(const AnsiString& name);
    // Empty: physical order. While open the current record stays current.
    const AnsiString& IndexName() const { return indexName_; }
    void SetIndexName(const AnsiString& name);
    // Only while closed.
    bool Exclusive() const { return exclusive_; }
    void SetExclusive(bool value);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // tfmDefault takes the database's.
    TZadFlushMode FlushMode = tfmDefault;
    // 1 to 5 ("Gültige Tabellen-Level sind 1 bis 5"); the engine's when open.
    void SetTableLevel(int32_t level);
    // From the table's information when open.
    int32_t Capacity = 10000000;
    AnsiString LangDriver;
    bool StoreDefs = false;
    db::TIndexDefs& IndexDefs() { return indexDefs_; }
    void SetIndexDefs(const db::TIndexDefs& defs) { indexDefs_.Assign(defs); }
    TZadFulltextIndexDefs& FulltextIndexDefs() { return fulltextIndexDefs_; }
    void SetFulltextIndexDefs(const TZadFulltextIndexDefs& defs) { fulltextIndexDefs_.Assign(defs); }
    db::TDataSource* MasterSource() const { return masterSource_; }
    // Raises "Zirkuläre Datenverbindungen sind nicht erlaubt" for a source
    // that follows this table.
    void SetMasterSource(db::TDataSource* source);
    // While open: empty for an automatic link, else the link's fields.
    AnsiString MasterFields() const;
    void SetMasterFields(const AnsiString& fields);
    const AnsiString& DetailFields() const { return detailFields_; }
    void SetDetailFields(const AnsiString& fields);
    // The keyword table of the word filter below level 4.
    TZadTable* FullTextTable() const { return fullTextTable_; }
    void SetFullTextTable(TZadTable* table);
    // The full-text index of the word filter at levels 4 and 5 (empty: the
    // table's first).
    AnsiString FulltextIndexName;

    // ---- Further settings ---------------------------------------------------------
    // Passed when the table is opened; kept in memory only.
    WideString Password;
    // 1 passes the engine's open switch.
    uint8_t OpenSwitch = 0;
    int16_t RelationHandle() const { return relation_; }
    // The data file header's flag byte, from the table's information.
    uint8_t FlagByte() const { return flagByte_; }
    TZadMasterDataLink& MasterLink() { return masterLink_; }

    // ---- Operations -----------------------------------------------------------------
    // Deletes every record; opens the table for the call when closed and
    // closes it again on every path.
    void EmptyTable();
    // Seeks the exact key values on the current index; true when found (it
    // is current then), false with the record kept.
    bool FindKey(const std::vector<db::TVariant>& values);
    // The first record at or after the key values; the last record when
    // none is.
    void FindNearest(const std::vector<db::TVariant>& values);
    // Set-key state on the search key, keeping its values.
    void EditKey();
    bool GotoKey();
    void GotoNearest();
    // Only the records whose index fields lie between the low and high
    // values (both included), in index order. A null value leaves its
    // side open.
    void SetRange(const std::vector<db::TVariant>& low, const std::vector<db::TVariant>& high);
    void CancelRange();
    bool RangeActive() const { return rangeActive_; }
    // The i-th field (from 0) of the current index.
    db::TField* GetIndexField(int index);
    // The fields of the first unique index whose fields the dataset has.
    AnsiString PSGetKeyFields();
    void DefChanged() { StoreDefs = true; }

    void UpdateIndexDefs() override;
    db::TDataSource* GetDataSource() const override { return masterSource_; }
    void Notification(db::TComponent* component, db::TOperation operation) override;

protected:
    void OpenCursorHandle() override;
    void ApplyFilter(const WideString& text, const WideString& wordFilter,
                     db::TFilterOptions options) override;
    AnsiString GetOrderingName() override;
    db::TRecordBuffer GetActiveRecordBuffer() override;
    void InternalOpen() override;
    void InternalClose() override;
    void InternalInsert() override;
    void InternalRefresh() override;
    int16_t StartInsert() override;

private:
    friend int16_t KeywordFilterProgressCallback(int32_t done, int32_t total);

    // Opens the table's relation (relation_).
    void OpenTable();
    AnsiString NormalizeIndexName(const AnsiString& name) const;
    void ApplyIndexName();
    // The current index's key columns as "${name}" texts; empty without
    // IndexName.
    AnsiString IndexKeyDescription();
    void SetKeyFields(const std::vector<db::TVariant>& values);
    void InitKeyBuffer(int index);
    // Reads what the open cursor's table holds.
    void ReadIndexDefs();
    void ReadFulltextIndexDefs();
    void ReadCheckConstraints();
    void ReadForeignKeyDefs();
    // Runs read with the cursor open (opened for information when closed).
    void ReadWithCursor(void (TZadTable::*read)());
    // The cursor's records become the marked ones of the condition, in the
    // current index's order.
    void MarkCursor(const WideString& condition, std::string_view failure, const AnsiString& name);
    // Back to the current index's order after marks.
    void EndMarks();
    // Master/detail.
    void SetupMasterLink();
    void LinkToMaster();
    AnsiString BuildLinkExpression();
    AnsiString FindAutoIncColumn(const AnsiString& tableName);
    void MasterChanged();
    void MasterDisabled();
    // The master's query condition for this detail; "" when it links
    // nothing.
    WideString MasterCondition();
    void CopyMasterFields();

    AnsiString tableName_;
    AnsiString indexName_;
    bool exclusive_ = false;
    bool readOnly_ = false;
    uint8_t flagByte_ = 0;
    int16_t relation_ = 0;
    db::TIndexDefs indexDefs_;
    TZadFulltextIndexDefs fulltextIndexDefs_;
    db::TDataSource* masterSource_ = nullptr;
    AnsiString masterFields_;
    AnsiString detailFields_;
    TZadTable* fullTextTable_ = nullptr;
    TZadMasterDataLink masterLink_;
    // The three key buffers: search key, range start, range end.
    std::vector<db::TRecordBuffer> keyBuffers_;
    int keyIndex_ = 0;
    bool rangeActive_ = false;
    WideString rangeCondition_;
    // A master that is no table restricts this detail through marks.
    bool masterMarks_ = false;
    // While an insert under a table master starts: the master's cursor.
    int16_t insertMaster_ = 0;
};

// The names of a field list separated by ";" (a ";" between double quotes
// does not separate), each trimmed; empty names dropped.
std::vector<AnsiString> SplitFieldNames(std::string_view text);

// Progress of a keyword filter, for the table that set it on this thread:
// its OnProgress with the percent done. Non-zero asks to stop.
int16_t KeywordFilterProgressCallback(int32_t done, int32_t total);

}  // namespace dac
