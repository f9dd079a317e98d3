#pragma once
// Fakes of what the language calls in the SQL layer: an evaluation context,
// a record accessor over any TZadRelation, and a local session with relation
// slots. They keep the contracts of the interfaces in the plain cases; where
// a case needs the SQL layer's machinery (index orders and key ranges,
// condition analysis, column mappings) they answer kNotYetSupported or do
// nothing, and say so here.

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/fulltext_result.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/sql/table_session.h"
#include "engine/storage/bookmark_list.h"

namespace zad {
class TZadCoder;
class TZadSolver;
}  // namespace zad

namespace testsupport {

using zad::AnsiString;
using zad::WideString;

class FakeDbContext : public zad::IZadDbContext {
public:
    void AddItem(uint16_t relationNumber, zad::IZadAccessor* accessor);

    int32_t GetItemCount() const override { return static_cast<int32_t>(items_.size()); }
    uint16_t GetItemRelation(int32_t i) const override;
    zad::IZadAccessor* GetAccessor(uint16_t relationNumber) override;
    zad::IZadAccessor* GetItemAccessor(int32_t i) override;
    zad::IZadAccessor* GetCurrentAccessor() override { return GetAccessor(current_); }
    uint16_t GetCurrentRelation() const override { return current_; }
    void SetCurrentRelation(uint16_t relationNumber) override { current_ = relationNumber; }
    uint16_t GetPrimaryTable() const override { return primary_; }
    void SetPrimaryTable(uint16_t table) override { primary_ = table; }
    int32_t TablePosition(uint16_t table) const override;
    uint8_t* SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) override;
    void SaveContextState(zad::TZadStack& stack) override;
    void RestoreContextState(zad::TZadStack& stack) override;
    zad::IZadLocalSession* GetSession() override { return Session; }
    void SetTableOrder(std::span<const uint16_t> order) override {
        TableOrder.assign(order.begin(), order.end());
    }

    std::vector<uint16_t> TableOrder;
    // A FakeLocalSession sets itself here for its own context.
    zad::IZadLocalSession* Session = nullptr;

    // The buffer swapped in for the relation, or null.
    uint8_t* SwappedBuffer(uint16_t relationNumber) const;

private:
    struct Item {
        uint16_t Relation;
        zad::IZadAccessor* Accessor;
    };
    std::vector<Item> items_;
    std::map<uint16_t, uint8_t*> swapped_;
    uint16_t current_ = 0;
    uint16_t primary_ = 0;
};

// A cursor in physical, bookmark or index order. An index order walks the
// relation's index file of that slot within the range SetRange or
// SetRangeFromTexts gave (other orders keep a range without walking it);
// SetRange and ClearRange record what they were given, and SetConditionRange lets the solver
// analyse the condition on each loaded index as the table layer does (the accessor in that index's
// order, IndexAnalysis set, mode 0), records each index's score and sets the range of the best one.
// Column reads through FetchFieldValue are counted.
class FakeAccessor : public zad::IZadAccessor, public zad::IRelationListener {
public:
    // Registers itself as a client of the relation; context: where
    // GetRecordBuffer looks for a swapped-in record (may be null).
    FakeAccessor(zad::TZadRelation& relation, uint16_t relationNumber,
                 zad::TZadServices* services = nullptr, FakeDbContext* context = nullptr);
    ~FakeAccessor() override;

    // ---- IZadAccessor ----------------------------------------------------
    int32_t GetRecNo() const override { return recNo_; }
    uint16_t GetRelationNumber() const override { return relationNumber_; }
    uint8_t GetAccessKind() const override {
        return analysedIndex_ >= 0 ? kIndexOrder : accessKind_;
    }
    int16_t GetIndexNumber() const override {
        if (analysedIndex_ >= 0) return analysedIndex_;
        return accessKind_ == kIndexOrder ? index_ : 255;
    }
    uint8_t GetEditState() const override { return editState_; }
    zad::TZadBookmarkList& GetBookmarks() override { return bookmarks_; }
    void SetRenumberHandler(TRenumberHandler handler) override { renumber_ = std::move(handler); }
    zad::TZadRelation* GetRelation() override { return &relation_; }
    uint8_t* GetRecordBuffer() override;
    bool HasCurrentRecord() override;
    zad::TZadServices* GetServices() override { return services_; }
    void SetAccess(int32_t flag, int16_t index) override;
    void SetRange(int16_t index, const uint8_t* lower, const uint8_t* upper) override;
    // Keys from the texts (KeyFromText; an empty text leaves its bound
    // open); kNotYetSupported outside an index order.
    int16_t SetRangeFromTexts(int16_t index, std::u16string_view lower, char16_t separator,
                              std::u16string_view upper) override;
    void ClearRange() override { range_ = Range(); }
    void SetConditionRange(std::span<const uint8_t> conditionCode) override;
    int16_t First() override;
    int16_t Next() override;
    int16_t Prior() override;
    int16_t Last() override;
    int16_t GotoRecord(int32_t recNo) override;
    void ResetPosition() override;
    void BlankRecord(bool withDefaults) override;
    int16_t NewRecord() override;
    int16_t ModifyRecord() override;
    int16_t PostRecord() override;
    int16_t Cancel() override;
    int16_t AppendRecord() override;
    int16_t WriteRecord(int32_t recNo) override;
    int16_t DeleteRecord() override;
    int16_t GetRecordId(int32_t& id) override;
    int32_t GetRecordCount() override;
    // Level 0 the range's lower key, 1 its upper one; null outside an index
    // order or for an open bound.
    uint8_t* GetIndexKeyBuffer(int32_t level) override;
    // In an index order the current entry's key, else the record number.
    uint8_t* GetCurrentKey() override;
    int32_t GetKeySize() override;
    // From the record (the fake keeps no index keys); memo and wide-memo
    // columns as their text. -14 for a column the relation lacks.
    int16_t FetchFieldValue(int32_t mode, int32_t column, zad::TZadVariant& value) override;
    int16_t GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                         void* destination) override;
    int32_t GetFieldAsWideString(int32_t column, WideString& text) override;
    int32_t GetFieldAsString(int32_t column, AnsiString& text) override;
    int16_t SetFieldAsString(int32_t column, std::string_view text, int32_t flag) override;
    int16_t SetFieldAsWideString(int32_t column, std::u16string_view text, int32_t flag) override;
    // Through the relation's SetValue; memo and wide-memo columns through
    // their writers. -14 for a column the relation lacks.
    int16_t SetFieldValue(int32_t column, const zad::TZadVariant& value) override;
    int16_t SetFieldData(int32_t column, const void* bytes, bool isNull) override;
    int16_t PutField(int32_t, int32_t, int32_t, const void*) override {
        return zad::kNotYetSupported;
    }
    int16_t GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) override;
    int16_t GetWideMemoString(int32_t column, WideString& text) override;
    int16_t GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) override;
    int16_t SetMemoString(int32_t column, std::string_view text) override;
    int16_t SetWideMemoString(int32_t column, std::u16string_view text) override;
    int16_t SetBlobString(int32_t column, std::string_view bytes) override;
    int32_t GetBlobSize(int32_t column) override;
    int32_t GetBlobKind(int32_t column) override;
    void CopyRecordTo(uint8_t* buffer) override;
    void SetRecordBuffer(const uint8_t* buffer) override;
    // Each mapped column's value of the source's current record, converted
    // through SetFieldValue; then the computed columns.
    int16_t CopyMappedFields(zad::IZadAccessor& source,
                             const std::vector<int16_t>& mapping) override;
    void PushState() override;
    void PopState() override;
    void SetFullTextResult(std::unique_ptr<zad::TZadFulltextResult> result) override;
    zad::TZadFulltextResult* GetFullTextResult() override { return fullTextResult_.get(); }

    // ---- What the tests read back ------------------------------------------

    // The range last set (key buffers of the index's key size); Set is false
    // after ClearRange and SetAccess.
    struct Range {
        bool Set = false;
        int16_t Index = 0;
        std::vector<uint8_t> Lower;  // empty: open
        std::vector<uint8_t> Upper;
    };
    const Range& CurrentRange() const { return range_; }
    // SetConditionRange's analysis: each index slot tried with its score,
    // and the slot chosen (-1 when none scored).
    std::map<int16_t, int16_t> ConditionScores;
    int16_t ConditionIndex = -1;
    int32_t ConditionRangeCalls = 0;
    // FetchFieldValue calls per column.
    std::map<int32_t, int32_t> ColumnReads;

    // ---- IRelationListener -----------------------------------------------
    AnsiString GetName() override { return "FakeAccessor"; }
    void RecordDeleted(int32_t recNo, int32_t second) override;
    void RecordModified(int32_t, int32_t) override { loaded_ = false; }
    void DataChanged() override { loaded_ = false; }
    void TableEmptied() override { ResetPosition(); }
    void CanDropIndex(int16_t, bool&) override {}
    void IndexDropped(int16_t) override {}
    bool IsEditingRecord(int32_t recNo) override {
        return editState_ == kEditing && recNo == recNo_;
    }

private:
    struct SavedState {
        int32_t RecNo;
        uint8_t AccessKind;
        int32_t Position;
        int16_t Index;
        Range SavedRange;
        std::vector<uint8_t> Key;
    };

    bool Load();
    int16_t Position(int32_t recNo);
    int32_t NextInOrder(int32_t from, bool forward);
    // The index order's moves: 0 with key_ and recNo_ on the entry, or -19.
    int16_t IndexMove(bool first, bool forward);
    zad::TZadIndexFile* IndexFile();
    bool InRange(const std::vector<uint8_t>& key);
    int32_t ReferenceOf(int32_t column);
    zad::TZadBlobData& PendingFor(int32_t column);

    zad::TZadRelation& relation_;
    uint16_t relationNumber_;
    zad::TZadServices* services_;
    FakeDbContext* context_;
    std::vector<uint8_t> readBuffer_;
    std::vector<uint8_t> editBuffer_;
    std::array<uint8_t, 4> currentKey_{};
    zad::TZadBlobDataList pending_;
    zad::TZadBookmarkList bookmarks_;
    std::unique_ptr<zad::TZadFulltextResult> fullTextResult_;
    TRenumberHandler renumber_;
    std::vector<SavedState> saved_;
    int16_t index_ = 255;       // the slot of an index order
    std::vector<uint8_t> key_;  // the index order's current key
    int32_t recNo_ = -1;
    int32_t position_ = -1;  // slot in the bookmark list
    Range range_;
    // The index a condition analysis puts the accessor on; -1 otherwise.
    int16_t analysedIndex_ = -1;
    uint8_t accessKind_ = kPhysicalOrder;
    uint8_t editState_ = kNotEditing;
    bool loaded_ = false;
};

// A query plan over the session's context: it joins the set's tables to the
// record StartAt fixed. A table with a Link column to the start table takes
// the records whose link holds the start record's RecordId; any other table
// all its records; several tables are joined as every combination. Build
// puts the start table and the set's tables into the context's table order.
class FakeQueryPlan : public zad::IZadQueryExecutionPlan {
public:
    void Build(zad::IZadDbContext& context, const zad::TZadTableSet& tables) override;
    void StartAt(uint16_t table, int32_t recNo) override;
    void Rewind() override;
    bool Next() override;
    int32_t GetRelationCount() const override { return static_cast<int32_t>(tables_.size()); }
    uint16_t GetRelationNo(int32_t index) const override;

    int32_t RowsGiven = 0;

private:
    // The records of table i that join the start record.
    std::vector<int32_t> Rows(size_t i);

    zad::IZadDbContext* context_ = nullptr;
    std::vector<uint16_t> tables_;
    std::vector<std::vector<int32_t>> rows_;
    std::vector<size_t> at_;
    uint16_t startTable_ = 0;
    int32_t startRecNo_ = 0;
    bool started_ = false;
};

// Relation slots 1..254 of one session; relations and accessors are not
// owned. Transactions are a state, the services' TransactionState too;
// ending one is refused while an attached relation holds a read lock or more
// than one write lock, and otherwise goes in the session's order: the state
// none, every attached relation's undo log ended (OnEndUndoLog), then the
// write lock each written relation still holds given back. NewTable and
// ExportTableToDbf record their calls and answer what the test set; column
// mappings pair columns of the same name and convertible types
// (IsConvertibleColumnType). With services, the session becomes their
// LocalSession for as long as it lives. The link model is only its
// primary table. Attaching resolves the links of every attached relation as
// the session does: a Link column's LinkedRelation is its target table's
// slot; a Relation column's LinkedRelation is the slot of its relation table
// (the table named GetRelationTableFileName) and its TargetRelation the slot
// of its target table; 0 where that table is not attached. Detaching leaves
// the numbers (a detached relation may be gone already); the slot reads as
// not open.
//
// What a table asks of its session: OpenTable runs OnOpenTable (without one
// it answers -88, the table not found); the default password is
// DefaultPassword; CreateAccessor runs OnCreateAccessor, without one it makes
// a FakeAccessor.
class FakeLocalSession : public zad::IZadLocalSession, public zad::IZadTableSession {
public:
    explicit FakeLocalSession(int16_t sessionNumber, zad::TZadServices* services = nullptr);
    ~FakeLocalSession() override;

    // Prepares the session's language as a session does when it opens: puts
    // the coder and the solver into the services, creates the predefined
    // variables and adds "Error" holding an "Exception". Answers 0 or the
    // negative code of adding "Error". REQUIRES: services were given.
    int32_t OpenLanguage(std::unique_ptr<zad::TZadCoder> coder,
                         std::unique_ptr<zad::TZadSolver> solver);
    void SetKeepsFailedAssignments(bool keep) { keepsFailedAssignments_ = keep; }

    // Puts the relation into the slot and the process-wide relation list.
    void Attach(uint16_t relationNumber, zad::TZadRelation* relation,
                zad::IZadAccessor* accessor = nullptr);
    void Detach(uint16_t relationNumber);
    // The rights and options a session grants a relation it opens.
    void SetRelationFlags(uint16_t relationNumber, uint16_t flags);
    FakeDbContext& Context() { return context_; }
    // The context GetDbContext answers instead of the session's own; null
    // goes back to it.
    void SetDbContext(zad::IZadDbContext* context) { contextOverride_ = context; }
    // Resolves the links of every attached relation again (after indexes
    // were made, say). A Link column's IndexSlot is the first usable index of
    // its relation whose first key field is the column and which is no
    // expression index; a Relation column's is its relation table's first
    // user index.
    void ResolveLinks();
    int16_t TransactionState() const { return transaction_; }

    int16_t GetSessionNumber() const override { return sessionNumber_; }
    zad::TZadServices* GetServices() override { return services_; }
    zad::IZadDbContext* GetDbContext() override {
        return contextOverride_ != nullptr ? contextOverride_ : &context_;
    }
    bool KeepsFailedAssignments() const override { return keepsFailedAssignments_; }
    zad::TZadRelation* GetRelation(uint16_t relationNumber) override;
    zad::IZadAccessor* GetAccessor(uint16_t relationNumber) override;
    int16_t FindRelation(std::string_view tableName) override;
    bool IsRelationOpen(uint16_t relationNumber) override;
    int32_t GetRelationHandle(uint16_t relationNumber) override;
    uint16_t RelNoFromHandle(int32_t handle) override;
    uint16_t GetHighestRelationNumber() override;
    int16_t StartTransaction() override;
    int16_t EndTransaction(bool commit) override;
    int16_t NewTable(uint16_t relationNumber, std::string_view name, int16_t level,
                     int32_t firstRecordId) override;
    char GetDecimalChar() override { return ','; }
    bool HaltRequested() const override { return halt_; }
    void SetHaltRequested(bool halt) override { halt_ = halt; }
    void BuildColumnMapping(uint16_t source, uint16_t target, bool withRecordIds,
                            std::vector<int16_t>& mapping) override;
    int16_t ExportTableToDbf(std::string_view tableName, std::string_view fileName,
                             int32_t flags) override;

    // A call of NewTable or ExportTableToDbf: the name (table or file), the
    // table and the two numbers.
    struct Call {
        AnsiString Name;
        AnsiString Table;
        int32_t First = 0;
        int32_t Second = 0;
    };
    std::vector<Call> NewTables;
    std::vector<Call> Exports;
    // What NewTable and ExportTableToDbf answer.
    int16_t NewTableResult = 0;
    int16_t ExportResult = 0;
    uint16_t GetAdlPrimary() override { return adlPrimary_; }
    void SetAdlPrimary(uint16_t table) override { adlPrimary_ = table; }
    // A FakeQueryPlan, counted in PlansCreated.
    std::unique_ptr<zad::IZadQueryExecutionPlan> CreateQueryExecutionPlan() override;
    // The set's tables and the tables their Link columns reach.
    void CollectModelRelations(const zad::TZadTableSet& tables,
                               zad::TZadTableSet& collected) override;

    int32_t PlansCreated = 0;

    // ---- IZadTableSession ------------------------------------------------
    int16_t OpenTable(std::string_view tableName, uint16_t flags, bool tolerant) override;
    WideString GetDefaultPassword() override { return DefaultPassword; }
    std::unique_ptr<zad::IZadAccessor> CreateAccessor(uint16_t relationNumber,
                                                      std::string_view name) override;
    std::function<int16_t(std::string_view tableName, uint16_t flags, bool tolerant)> OnOpenTable;
    std::function<std::unique_ptr<zad::IZadAccessor>(uint16_t relationNumber,
                                                     std::string_view name)>
        OnCreateAccessor;
    WideString DefaultPassword;
    // Ends a relation's undo log at the end of a transaction (commit or not);
    // the engine table's tests set it.
    std::function<void(zad::TZadRelation& relation, bool commit)> OnEndUndoLog;

    // The dBase import: each call is kept; the answer is DbfImportResult,
    // recorded in the services when it is not 0.
    struct DbfImport {
        std::string DbaseFile;
        std::string TableFile;
        int32_t Mode;
    };
    int16_t ImportDbfTable(std::string_view dbaseFile, std::string_view tableFile,
                           int32_t mode) override;
    std::vector<DbfImport> DbfImports;
    int16_t DbfImportResult = 0;

private:
    static constexpr int kSlots = 255;  // 1..254 used

    int16_t sessionNumber_;
    zad::TZadServices* services_;
    FakeDbContext context_;
    zad::IZadDbContext* contextOverride_ = nullptr;
    std::array<zad::TZadRelation*, kSlots> relations_{};
    std::array<zad::IZadAccessor*, kSlots> accessors_{};
    int16_t transaction_ = 0;
    bool halt_ = false;
    bool keepsFailedAssignments_ = false;
    uint16_t adlPrimary_ = 0;
};

}  // namespace testsupport
