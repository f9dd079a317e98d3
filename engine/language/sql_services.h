#pragma once
// What the language calls in the layer above it: the session's evaluation
// context, the record accessor and the local session. The SQL layer
// implements these interfaces (its TZadDbContext, TZadAccessor and
// TZadLocalSession derive from them); tests use the fakes in tests/support.
//
// Relation numbers are a session's slots 1..254. Results are 0 for success
// and a negated engine message code for failure unless a line says otherwise;
// navigation answers -19 where no record exists.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "engine/language/table_set.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class IZadAccessor;
class IZadLocalSession;
class TZadBookmarkList;
class TZadFulltextResult;
class TZadRelation;
class TZadServices;
class TZadStack;

// The evaluation context of a session or a query: one accessor per relation,
// a current relation, a primary table and a table order of up to 254 tables.
class IZadDbContext {
public:
    virtual ~IZadDbContext() = default;

    virtual int32_t GetItemCount() const = 0;
    // The relation number of item i (0..count-1).
    virtual uint16_t GetItemRelation(int32_t i) const = 0;
    // Null when the context holds no accessor for the relation.
    virtual IZadAccessor* GetAccessor(uint16_t relationNumber) = 0;
    virtual IZadAccessor* GetItemAccessor(int32_t i) = 0;
    // Null when there is no current relation.
    virtual IZadAccessor* GetCurrentAccessor() = 0;

    // 0 when there is no current relation.
    virtual uint16_t GetCurrentRelation() const = 0;
    virtual void SetCurrentRelation(uint16_t relationNumber) = 0;
    virtual uint16_t GetPrimaryTable() const = 0;
    virtual void SetPrimaryTable(uint16_t table) = 0;
    // The position (from 0) of the table in the table order; the number of
    // tables in the order when it is not there.
    virtual int32_t TablePosition(uint16_t table) const = 0;

    // Makes record the current record of the relation for evaluations in
    // this context (what its accessor's GetRecordBuffer then answers) and
    // answers the record it replaces; null restores the accessor's own
    // buffer. Calculations and conditions bracket an evaluation with two
    // calls, the second handing back what the first answered.
    virtual uint8_t* SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) = 0;

    // The relation numbers of the context's items.
    virtual void GetRelationSet(TZadTableSet& set) const;

    // The session the context belongs to; null when it has none.
    virtual IZadLocalSession* GetSession() { return nullptr; }
    // The position (from 0) of the relation among the items; the item count
    // when it is not there.
    int32_t IndexOfRelation(uint16_t relationNumber) const;

    // Saves the context's state on the session's stack: its primary table
    // (16 bits), its table order (254 16-bit numbers, 0 after the last),
    // the state of the accessor of each relation 1..254 that has one
    // (IZadAccessor::PushState) and the number of tables in the order (32
    // bits). RestoreContextState pops the same in reverse order. A record
    // scan brackets a query plan, which reorders the context and moves its
    // accessors, with the two.
    virtual void SaveContextState(TZadStack& stack) = 0;
    virtual void RestoreContextState(TZadStack& stack) = 0;
    // Makes the relations the table order (up to the first 0, at most 254),
    // as a query plan lists them; contexts without an order of their own
    // ignore it.
    virtual void SetTableOrder(std::span<const uint16_t> /*order*/) {}
};

// The execution plan of a query over the session's link model: it joins the
// relations the model's links reach from a set of tables and positions the
// accessors of the context it was built over on each joined row in turn.
// Made by IZadLocalSession::CreateQueryExecutionPlan; owned by its caller.
class IZadQueryExecutionPlan {
public:
    virtual ~IZadQueryExecutionPlan() = default;

    // Builds the plan's nodes over the context for the tables the link
    // model reaches from the set's tables (as CollectModelRelations collects
    // them), then sets the context's table order to the plan's order.
    virtual void Build(IZadDbContext& context, const TZadTableSet& tables) = 0;
    // Fixes the plan's root at that record of the primary table.
    virtual void StartAt(uint16_t table, int32_t recNo) = 0;
    // Puts the plan before its first row.
    virtual void Rewind() = 0;
    // Positions every accessor of the context on the next joined row (the
    // missing side of an outer join on no record); false at the end.
    virtual bool Next() = 0;
    virtual int32_t GetRelationCount() const = 0;
    // The relation number of the plan's index-th relation (0..count-1).
    virtual uint16_t GetRelationNo(int32_t index) const = 0;
    // The engine code (positive) of the read that ended the last pass early,
    // kept until the next Rewind; 0 after a normal end of the rows.
    virtual int16_t GetFetchError() const { return 0; }
};

// The record accessor: a cursor over one relation of a session.
class IZadAccessor {
public:
    // Called after a record of the relation was deleted, with the deleted
    // record number and the number of the record that now carries it.
    using TRenumberHandler = std::function<void(int32_t deleted, int32_t moved)>;

    // Access orders.
    static constexpr uint8_t kPhysicalOrder = 0;
    static constexpr uint8_t kBookmarkOrder = 1;
    static constexpr uint8_t kIndexOrder = 2;
    // Edit states.
    static constexpr uint8_t kNotEditing = 0;
    static constexpr uint8_t kInserting = 1;
    static constexpr uint8_t kEditing = 2;

    virtual ~IZadAccessor() = default;

    // -1 when there is none, 0 for a pending new record.
    virtual int32_t GetRecNo() const = 0;
    virtual uint16_t GetRelationNumber() const = 0;
    virtual uint8_t GetAccessKind() const = 0;
    virtual int16_t GetIndexNumber() const = 0;
    virtual uint8_t GetEditState() const = 0;
    virtual TZadBookmarkList& GetBookmarks() = 0;
    virtual void SetRenumberHandler(TRenumberHandler handler) = 0;

    virtual TZadRelation* GetRelation() = 0;
    // The edit buffer while the current record is edited, else the read
    // buffer, loaded on demand.
    virtual uint8_t* GetRecordBuffer() = 0;
    // The current record number lies in 0..record count and fits the access
    // order (bookmarks or key range).
    virtual bool HasCurrentRecord() = 0;
    virtual TZadServices* GetServices() = 0;

    // Flag 1 or index 254: bookmark order; another non-zero flag with an
    // index other than 255: that index; otherwise physical order (255).
    virtual void SetAccess(int32_t flag, int16_t index) = 0;
    // Key buffers in the index-file layout (int32 record number, key); null
    // clears a bound.
    virtual void SetRange(int16_t index, const uint8_t* lower, const uint8_t* upper) = 0;
    virtual int16_t SetRangeFromTexts(int16_t index, std::u16string_view lower, char16_t separator,
                                      std::u16string_view upper) = 0;
    virtual void ClearRange() = 0;
    // Lets the solver analyse compiled condition code on every usable index
    // and sets the range of the best one.
    virtual void SetConditionRange(std::span<const uint8_t> conditionCode) = 0;

    virtual int16_t First() = 0;
    virtual int16_t Next() = 0;
    virtual int16_t Prior() = 0;
    virtual int16_t Last() = 0;
    // -1 clears the position; 0 only while a new record is pending.
    virtual int16_t GotoRecord(int32_t recNo) = 0;
    virtual void ResetPosition() = 0;
    virtual void BlankRecord(bool withDefaults) = 0;

    virtual int16_t NewRecord() = 0;
    virtual int16_t ModifyRecord() = 0;
    // An edit its caller posts at once (a statement's row): while this
    // session holds the relation's write lock already, the record is only
    // checked free of other sessions' locks, since nobody else can write it
    // before that lock goes; otherwise as ModifyRecord.
    virtual int16_t ModifyRecordToPost() { return ModifyRecord(); }
    virtual int16_t PostRecord() = 0;
    virtual int16_t Cancel() = 0;
    virtual int16_t AppendRecord() = 0;
    // Appends when recNo is 0.
    virtual int16_t WriteRecord(int32_t recNo) = 0;
    virtual int16_t DeleteRecord() = 0;

    virtual int16_t GetRecordId(int32_t& id) = 0;
    virtual int32_t GetRecordCount() = 0;
    // Null unless the access order is an index.
    virtual uint8_t* GetIndexKeyBuffer(int32_t level) = 0;
    virtual uint8_t* GetCurrentKey() = 0;
    virtual int32_t GetKeySize() = 0;

    // From the active index key where it holds the column (mode 3 skips
    // that), else from the record.
    virtual int16_t FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) = 0;
    // Exchange type 1 gives a 32-bit integer.
    virtual int16_t GetFieldData(int32_t column, int32_t exchangeType, int32_t& length,
                                 void* destination) = 0;
    // 1 when the value is not empty.
    virtual int32_t GetFieldAsWideString(int32_t column, WideString& text) = 0;
    virtual int32_t GetFieldAsString(int32_t column, AnsiString& text) = 0;
    virtual int16_t SetFieldAsString(int32_t column, std::string_view text, int32_t flag) = 0;
    virtual int16_t SetFieldAsWideString(int32_t column, std::u16string_view text,
                                         int32_t flag) = 0;
    virtual int16_t SetFieldValue(int32_t column, const TZadVariant& value) = 0;
    virtual int16_t SetFieldData(int32_t column, const void* bytes, bool isNull) = 0;
    virtual int16_t PutField(int32_t column, int32_t layout, int32_t flag,
                             const void* valueBuffer) = 0;

    // maxLength -1 for all.
    virtual int16_t GetMemoString(int32_t column, AnsiString& text, int32_t maxLength) = 0;
    virtual int16_t GetWideMemoString(int32_t column, WideString& text) = 0;
    virtual int16_t GetBlobString(int32_t column, AnsiString& bytes, int32_t maxLength) = 0;
    virtual int16_t SetMemoString(int32_t column, std::string_view text) = 0;
    virtual int16_t SetWideMemoString(int32_t column, std::u16string_view text) = 0;
    virtual int16_t SetBlobString(int32_t column, std::string_view bytes) = 0;
    // Bytes of a memo or blob, twice the characters of a wide memo; -144 for
    // other column types.
    virtual int32_t GetBlobSize(int32_t column) = 0;
    // The 16-bit little-endian word at the start of a blob; negative on failure.
    virtual int32_t GetBlobKind(int32_t column) = 0;

    // Record size bytes.
    virtual void CopyRecordTo(uint8_t* buffer) = 0;
    virtual void SetRecordBuffer(const uint8_t* buffer) = 0;
    // mapping: as IZadLocalSession::BuildColumnMapping builds it.
    virtual int16_t CopyMappedFields(IZadAccessor& source, const std::vector<int16_t>& mapping) = 0;

    // Save and restore range keys, key buffer, index, access order, position
    // and record number on the session's stack.
    virtual void PushState() = 0;
    virtual void PopState() = 0;

    // The result of the last full-text search on the relation; null when
    // there is none. Setting one frees the one held before.
    virtual void SetFullTextResult(std::unique_ptr<TZadFulltextResult> result) = 0;
    virtual TZadFulltextResult* GetFullTextResult() = 0;
};

// The local session, as the language sees it.
class IZadLocalSession {
public:
    // Relation handle of a session's slot: (session number - 1) * 256 + slot.
    virtual ~IZadLocalSession() = default;

    virtual int16_t GetSessionNumber() const = 0;
    virtual TZadServices* GetServices() = 0;
    virtual IZadDbContext* GetDbContext() = 0;
    // When set, failed assignments are not handed to the error object even
    // while the solver traps errors.
    virtual bool KeepsFailedAssignments() const = 0;

    // Null when the slot is empty.
    virtual TZadRelation* GetRelation(uint16_t relationNumber) = 0;
    virtual IZadAccessor* GetAccessor(uint16_t relationNumber) = 0;
    // 1..254, 0 or less when no open table has that name.
    virtual int16_t FindRelation(std::string_view tableName) = 0;
    virtual bool IsRelationOpen(uint16_t relationNumber) = 0;
    virtual int32_t GetRelationHandle(uint16_t relationNumber) = 0;
    virtual uint16_t RelNoFromHandle(int32_t handle) = 0;
    // 0 when none is open.
    virtual uint16_t GetHighestRelationNumber() = 0;

    virtual int16_t StartTransaction() = 0;
    // commit: true commits, false rolls back.
    virtual int16_t EndTransaction(bool commit) = 0;
    // A new stored table with the columns of the table in that slot; a level
    // of 0 or less takes that table's level.
    virtual int16_t NewTable(uint16_t relationNumber, std::string_view name, int16_t level,
                             int32_t firstRecordId) = 0;
    virtual char GetDecimalChar() = 0;
    virtual bool HaltRequested() const = 0;
    virtual void SetHaltRequested(bool halt) = 0;
    // For each target column, the source column of the same name when the
    // source type converts to the target type (the type classes of the
    // session's IsConvertibleColumn): a 16-bit count, then the source column
    // numbers, each pair's target column 1000 entries after its source
    // column.
    virtual void BuildColumnMapping(uint16_t source, uint16_t target, bool withRecordIds,
                                    std::vector<int16_t>& mapping) = 0;

    // The primary table of the session's link model (0 when none), and
    // setting it, which rebuilds the model. A compile reads it first and
    // puts it back when it ends.
    virtual uint16_t GetAdlPrimary() = 0;
    virtual void SetAdlPrimary(uint16_t table) = 0;
    // A new, empty query plan of the session.
    virtual std::unique_ptr<IZadQueryExecutionPlan> CreateQueryExecutionPlan() = 0;
    // The tables of the set and every table on their chains of links in the
    // session's link model towards its primary table.
    virtual void CollectModelRelations(const TZadTableSet& tables, TZadTableSet& collected) = 0;

    // The column a text names among the open relations of the set:
    // "table.column" (the table open and in the set), or a bare column name,
    // looked for in the set's relations in ascending order. True with the
    // slot and the column when found.
    virtual bool FindQualifiedColumn(std::u16string_view text, const TZadTableSet& set,
                                     uint16_t& slot, int32_t& column);
    // Reads side 1 or 2 of a link text (link_text.h) and compiles its field
    // list for the table it names: 0 with that table's slot and the key
    // fields; -54 (recorded with the text) for a text that is not a link
    // text, -58 (recorded with the name) for a table that is not open, else
    // the compiler's error.
    virtual int16_t CompileLinkSpec(int32_t side, std::u16string_view text,
                                    TZadKeyFieldList& fields, uint16_t& slot);

    // Writes the table (its file name without folder) as a dBase file; 0 or
    // an error number.
    virtual int16_t ExportTableToDbf(std::string_view tableName, std::string_view fileName,
                                     int32_t flags);

    // The tables open in the session: the ones a compilation may use.
    virtual TZadTableSet GetOpenTables();
    // Takes the read lock of every open relation in the set, in ascending
    // order; when one fails, releases the locks taken so far and answers that
    // failure.
    virtual int16_t ReadLockRelationSet(const TZadTableSet& set);
    // Ends the read lock of every open relation in the set; stops at the
    // first error and answers it.
    virtual int16_t ReadUnlockRelationSet(const TZadTableSet& set);

    // Makes a new table of that file name from a dBase file (".DBF" is put
    // on the dBase name, the engine's table extension on the table name):
    // 0, or a positive engine code that it has recorded in the session's
    // services (72 when the table file exists already, 3 when the new table
    // cannot be set up). The session's SQL layer does it; without one it is
    // 187, recorded.
    virtual int16_t ImportDbfTable(std::string_view dbaseFile, std::string_view tableFile,
                                   int32_t mode);
};

// True when the process's relation list holds a relation under the handle
// and the column lies within its columns (1..count).
bool IsColumnOfRelation(int32_t relationHandle, int32_t column);

// The number of entries between a source column and its target in a column
// mapping.
constexpr int16_t kColumnMappingTargetOffset = 1000;

}  // namespace zad
