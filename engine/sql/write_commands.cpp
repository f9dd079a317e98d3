/*
 * Carries out INSERT, UPDATE and DELETE in phases that hand state to each other through the SQL
 * command object and the session's relations. SplitSubqueries moves the source query or WHERE
 * condition into a sub-command, RenameSubqueryResults puts the result's name where the table name
 * stood, OpenTables opens what that name now means, and Execute runs the sub-commands before
 * touching rows. Relations are looked up by name at the time of use, so renaming has to come
 * before opening. Failures come back as negative numbers, and counts of rows as zero or more.
 */
#include "engine/sql/write_commands.h"

#include <exception>

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/sql/query_command.h"
#include "engine/sql/sql_data_commands.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_table_expression.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/engine_messages.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

constexpr uint16_t kWritePermissions = 0xF8FF;
// A message number for RecordError, hence positive. The negative constants below are results,
// which callers recognise by testing for less than 0.
constexpr int16_t kColumnCountMismatch = 57;
constexpr int16_t kPrepareFailed = -64;
constexpr int16_t kUnknownColumn = -10;
constexpr int16_t kEditFailed = -31;
constexpr int16_t kPostFailed = -25;
constexpr int16_t kCommandFailed = -60;
constexpr int16_t kEndOfRows = -19;
constexpr char kBaseAccessorName[] = "WriteCommand_Base";

// The name the only primary of a source query carries.
WideString SourceTableName(const TZadSqlQuery& query) {
    if (query.TableExpression == nullptr || query.TableExpression->Term == nullptr) return {};
    // The cast gives null for a missing primary and for one that is not a plain table, and both
    // end as an empty name.
    auto* simple =
        dynamic_cast<TZadSqlTableSimplePrimitive*>(query.TableExpression->Term->Primary.get());
    return simple != nullptr ? simple->TableName : WideString();
}

}  // namespace

// ---- TZadWriteCommand -----------------------------------------------------------------

uint16_t TZadWriteCommand::TargetRelation() const {
    // Looked up on each call and not cached, because RenameSubqueryResults may have changed the
    // target name in between. Zero and negative answers both become 0, so callers need a single
    // test.
    const int16_t found = Session->FindRelation(rtl::WideToAnsi(TargetTableName()));
    return found > 0 ? static_cast<uint16_t>(found) : uint16_t{0};
}

int16_t TZadWriteCommand::OpenTables() {
    const int16_t relation = Session->OpenTableWithPassword(
        rtl::WideToAnsi(TargetTableName()), WideString(), true, true, kWritePermissions);
    if (relation <= 0) return relation;
    Context = std::make_unique<TZadDbContext>(Session, uint8_t{0});
    Context->AddAccessor(std::make_unique<TZadAccessor>(*Session, kBaseAccessorName,
                                                        static_cast<uint16_t>(relation)));
    return 0;
}

// Engine errors from the sub-commands become a recorded negative result here, while other
// exceptions pass through. The derived commands call this first and stop on a negative value,
// since their own work reads what the sub-commands produced.
int32_t TZadWriteCommand::Execute() {
    if (SubCommands == nullptr) return 0;
    try {
        return SubCommands->Execute();
    } catch (const EZadEngine& error) {
        return RecordEngineError(error);
    }
}

// Takes over the condition, so the UPDATE or DELETE is left without one and later treats the whole
// renamed table as its rows. The derived SplitSubqueries then splits the new sub-command in turn,
// which handles queries nested inside the condition.
void TZadWriteCommand::SplitCondition(std::unique_ptr<TZadSearchCondition> condition) {
    // SELECT * FROM target target WHERE condition.
    auto select = std::make_unique<TZadSqlSelectExpression>(Session);
    select->AddElement(std::make_unique<TZadSqlSelectElement>(), u"");
    select->References.Add(
        std::make_unique<TZadSqlTableReference>(TargetTableName(), TargetTableName()));
    select->SetWhere(std::move(condition));
    auto query = std::make_unique<TZadSqlQuery>(Session);
    query->TableExpression = std::make_unique<TZadSqlTableExpression>(
        std::make_unique<TZadSqlTableTerm>(std::move(select)));
    TZadCommand* command = AddSubquery(std::move(query), SqlCommand.get());
    // UPDATE and DELETE need mode 4, whose result rows are the target's own records; the source of
    // an INSERT uses mode 3 instead.
    if (auto* split = dynamic_cast<TZadQuery*>(command)) split->ResultMode = 4;
}

// ---- INSERT ---------------------------------------------------------------------------

TZadSqlInsertCommand& TZadInsertCommand::Insert() const {
    // An unchecked cast: this command must have been built around an INSERT statement.
    return static_cast<TZadSqlInsertCommand&>(*SqlCommand);
}

// Moves the source query into a sub-command and puts a reference to the split result in its place.
// SetSourceTable must follow the move, because later phases still test SourceQuery to tell this
// form from VALUES.
int16_t TZadInsertCommand::SplitSubqueries() {
    TZadSqlInsertCommand& insert = Insert();
    if (insert.SourceQuery == nullptr) return 0;
    TZadCommand* command = AddSubquery(std::move(insert.SourceQuery), SqlCommand.get());
    if (auto* split = dynamic_cast<TZadQuery*>(command)) split->ResultMode = 3;
    insert.SetSourceTable(kSplitQueryName);
    return SubCommands->SplitSubqueries();
}

void TZadInsertCommand::RenameSubqueryResults() {
    TZadSqlInsertCommand& insert = Insert();
    if (insert.SourceQuery == nullptr || insert.SourceQuery->TableExpression == nullptr) return;
    // Numbering starts at 0, the same index UPDATE and DELETE pass for their single split result.
    int counter = 0;
    RenameInTableExpression(*insert.SourceQuery->TableExpression, counter);
}

// Finds how many values a row supplies and, when the statement names no columns, fills in the
// column list. Execute relies on that list for its column mapping.
int16_t TZadInsertCommand::OpenTables() {
    int16_t r = TZadWriteCommand::OpenTables();
    if (r < 0) return r;
    TZadSqlInsertCommand& insert = Insert();
    int32_t n = 0;
    if (insert.SourceQuery != nullptr) {
        const int16_t source =
            Session->FindRelation(rtl::WideToAnsi(SourceTableName(*insert.SourceQuery)));
        TZadRelation* relation =
            source > 0 ? Session->GetRelation(static_cast<uint16_t>(source)) : nullptr;
        n = relation != nullptr ? relation->GetColumnCount() : 0;
    } else {
        n = insert.ValueCount();
        // An explicit column list must match the values one to one. Two columns with one value
        // record message 57 and return -64.
        if (n == 0 || (insert.ColumnCount() > 0 && insert.ColumnCount() != n)) {
            RecordError(kColumnCountMismatch);
            return kPrepareFailed;
        }
    }
    if (insert.ColumnCount() == 0) {
        TZadRelation* target = Session->GetRelation(TargetRelation());
        // More values than the table has columns: no column is read past the
        // last one.
        if (target == nullptr || n > target->GetColumnCount()) {
            RecordError(kColumnCountMismatch);
            return kPrepareFailed;
        }
        // Columns are numbered from 1 and taken in table order. Three values for a table of five
        // columns name its first three, and the other two stay out of the list.
        for (int32_t c = 1; c <= n; ++c) {
            insert.Columns.push_back(TZadExpression::OfFactor(
                TZadSimpleFactor::MakeColumn(rtl::AnsiToWide(target->GetColumnDef(c)->Name))));
        }
    }
    return r;
}

// Inserts one record for VALUES, or copies the rows of the source relation in a batch. Both forms
// need the target to be open under its current name.
int32_t TZadInsertCommand::Execute() {
    int32_t r = TZadWriteCommand::Execute();
    if (r < 0) return r;
    TZadSqlInsertCommand& insert = Insert();
    const uint16_t target = TargetRelation();
    if (target == 0) return -1;
    if (insert.SourceQuery == nullptr) {
        IZadAccessor* accessor = Context->GetAccessor(target);
        if (accessor == nullptr) return -1;
        int16_t result = accessor->NewRecord();
        if (result < 0) return result;
        // From here a new record is pending, so each failure path cancels it before leaving.
        // Exceptions other than engine errors are cancelled too and then thrown on.
        try {
            insert.AssignValues();
        } catch (const EZadEngine& error) {
            accessor->Cancel();
            return RecordEngineError(error);
        } catch (...) {
            accessor->Cancel();
            throw;
        }
        result = accessor->PostRecord();
        if (result < 0) {
            accessor->Cancel();
            return result;
        }
        return 1;
    }
    const int16_t source =
        Session->FindRelation(rtl::WideToAnsi(SourceTableName(*insert.SourceQuery)));
    if (source <= 0) return -1;
    TZadCursor from(0, "InsertCommand_Source", static_cast<uint16_t>(source), *Session);
    TZadCursor to(0, "InsertCommand_Target", target, *Session);
    r = to.Open();
    if (r < 0) return r;
    TZadRelation* targetRelation = Session->GetRelation(target);
    // Maps target columns to source positions: the index is the target column less 1, the value
    // the source column counted from 1, and 0 means not named. For a table (a, b, c) and the list
    // (c, a) the map becomes 2, 0, 1.
    std::vector<int16_t> columns(static_cast<size_t>(targetRelation->GetColumnCount()), 0);
    for (int i = 0; i < insert.ColumnCount(); ++i) {
        const WideString name = insert.ColumnName(i);
        const int32_t column = targetRelation->FindColumn(rtl::WideToAnsi(name));
        // An unknown name ends the command before any row is copied.
        if (column <= 0 || column > static_cast<int32_t>(columns.size())) {
            RecordError(kMsgUnknownName, name);
            return kUnknownColumn;
        }
        columns[static_cast<size_t>(column - 1)] = static_cast<int16_t>(i + 1);
    }
    try {
        return from.BatchCopy(to.Accessor(), {}, 1, columns);
    } catch (const EZadEngine& error) {
        return RecordEngineError(error);
    } catch (const rtl::Exception& error) {
        // A value the target column cannot take (a text into a number).
        return RecordError(kMsgTypeMismatch, rtl::AnsiToWide(AnsiString(error.what())));
    }
}

// ---- UPDATE ---------------------------------------------------------------------------

TZadSqlUpdateCommand& TZadUpdateCommand::Update() const {
    return static_cast<TZadSqlUpdateCommand&>(*SqlCommand);
}

// Without a condition there is nothing to split, and the update runs over the whole target.
int16_t TZadUpdateCommand::SplitSubqueries() {
    TZadSqlUpdateCommand& update = Update();
    if (update.Condition == nullptr) return 0;
    SplitCondition(std::move(update.Condition));
    return SubCommands->SplitSubqueries();
}

void TZadUpdateCommand::RenameSubqueryResults() {
    if (SubCommands == nullptr) return;
    TZadSqlUpdateCommand& update = Update();
    // The old name is copied before TableName changes, since targets and values may still be
    // qualified with it and have to be redirected to the result.
    const WideString name = GetSubqueryResultName(0);
    const WideString old = update.TableName;
    for (auto& target : update.Targets) target->ReplaceName(old, name);
    for (auto& value : update.Values) value->ReplaceName(old, name);
    update.TableName = name;
}

int32_t TZadUpdateCommand::Execute() {
    int32_t r = TZadWriteCommand::Execute();
    if (r < 0) return r;
    const uint16_t target = TargetRelation();
    if (target == 0) return -1;
    IZadAccessor* accessor = Context->GetAccessor(target);
    if (accessor == nullptr) return -1;
    // An empty table or a split query that matched nothing counts as 0 rows changed, not as an
    // error.
    if (accessor->GetRecordCount() <= 0) return 0;
    TZadSqlUpdateCommand& update = Update();
    accessor->ResetPosition();
    int32_t count = 0;
    // After the reset, this first Next moves to the first row; s then holds either a usable
    // position or the negative reason for stopping.
    int32_t s = accessor->Next();
    while (s >= 0) {
        if (accessor->ModifyRecordToPost() < 0) {
            s = kEditFailed;
            break;
        }
        try {
            update.AssignValues();
        } catch (const EZadEngine& error) {
            RecordEngineError(error);
            // A negative s makes the test below skip PostRecord, so a row with failed assignments
            // is cancelled and not stored.
            s = kPostFailed;
        }
        if (s < 0 || accessor->PostRecord() < 0) {
            accessor->Cancel();
            s = kPostFailed;
            break;
        }
        ++count;
        s = accessor->Next();
    }
    // Running out of rows is the normal end and gives the count. Any other negative s is returned
    // instead, even when earlier rows were already posted.
    return s == kEndOfRows ? count : s;
}

// ---- DELETE ---------------------------------------------------------------------------

TZadSqlDeleteCommand& TZadDeleteCommand::Delete() const {
    return static_cast<TZadSqlDeleteCommand&>(*SqlCommand);
}

// Moving the condition out is what lets Execute empty a whole relation: after renaming, that
// relation holds just the matching rows.
int16_t TZadDeleteCommand::SplitSubqueries() {
    TZadSqlDeleteCommand& del = Delete();
    if (del.Condition == nullptr) return 0;
    SplitCondition(std::move(del.Condition));
    return SubCommands->SplitSubqueries();
}

void TZadDeleteCommand::RenameSubqueryResults() {
    if (SubCommands != nullptr) Delete().TableName = GetSubqueryResultName(0);
}

int32_t TZadDeleteCommand::Execute() {
    const int32_t r = TZadWriteCommand::Execute();
    if (r < 0) return r;
    const uint16_t target = TargetRelation();
    IZadAccessor* accessor = target != 0 ? Session->GetAccessor(target) : nullptr;
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return -1;
    // Empties whatever the target name now stands for: the table itself without WHERE, or the
    // split result with it.
    const int32_t deleted = relation->EmptyTable();
    if (deleted >= 0) return deleted;
    // The negated result serves as the message number: -25 is recorded as message 25 with the
    // table name, and the caller gets -60.
    RecordError(static_cast<int16_t>(-deleted), rtl::AnsiToWide(relation->GetTableName()));
    return kCommandFailed;
}

}  // namespace zad
