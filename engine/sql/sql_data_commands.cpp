// DELETE, INSERT and UPDATE.

#include "engine/sql/sql_data_commands.h"

#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/storage/engine_messages.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

// Binds a target column, gives the value's first factor that column and
// binds the value.
void BindPair(IZadDbContext& context, uint8_t mode, TZadSqlCommand& command, TZadExpression& column,
              TZadExpression& value) {
    // The order matters: the column is bound before it is handed to the value, and the value binds
    // last, when its first factor already knows its target.
    column.Bind(context, mode, TZadSqlCommand::OuterReferenceCallback(), &command);
    // In a longer value such as ? + 1 just the leading factor is given the column. A value without
    // a term or factor skips this and goes straight to its own binding.
    if (value.Term != nullptr && value.Term->Factor != nullptr) {
        value.Term->Factor->SetTargetColumn(column);
    }
    value.Bind(context, mode, TZadSqlCommand::OuterReferenceCallback(), &command);
}

// The value is evaluated completely before the target is looked up or written, and outside the
// try: a conversion error raised by the evaluation itself passes through unchanged, while one
// raised by the assignment becomes a type mismatch.
void Assign(TZadExpression& column, TZadExpression& value) {
    TZadVariant result;
    value.EvaluateValue(result);
    TZadSimpleFactor* target = column.SingleSimpleFactor();
    // Writing needs a plain column reference; when the expression is not a single simple factor
    // there is nothing to assign to.
    if (target == nullptr) RaiseEngineError(kErrorAlreadyReported);
    try {
        target->AssignColumnValue(result);
    } catch (const rtl::EConvertError& error) {
        // A value the column cannot take (a text parameter into a number):
        // the statement's error, not an exception out of it.
        RaiseEngineError(kMsgTypeMismatch, AnsiString(error.what()));
    }
}

// The separator goes before every item but the first, so three items give "a, b, c" and an empty
// list gives an empty text.
WideString JoinSqlTexts(const std::vector<std::unique_ptr<TZadExpression>>& list) {
    WideString text;
    for (size_t i = 0; i < list.size(); ++i) {
        if (i > 0) text += u", ";
        text += list[i]->GetSqlText();
    }
    return text;
}

}  // namespace

// ---- DELETE ---------------------------------------------------------------------

TZadSqlDeleteCommand::~TZadSqlDeleteCommand() = default;

WideString TZadSqlDeleteCommand::GetSqlText() const {
    WideString text = u"DELETE FROM " + TableName;
    if (Condition != nullptr) text += u" WHERE " + Condition->GetSqlText();
    return text;
}

void TZadSqlDeleteCommand::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::DeleteCommand);
    if (Condition != nullptr) Condition->AcceptVisitor(visitor);
}

TZadSqlCommand* TZadSqlDeleteCommand::Bind(IZadDbContext& context, uint8_t mode) {
    // Context is set before the condition binds, because the condition is given this command for
    // its outer references and may call back into it.
    Context = &context;
    if (Condition != nullptr) Condition->Bind(context, mode, OuterReferenceCallback(), this);
    // The base call comes last: if the condition's binding throws, this call never gets as far as
    // setting Bound.
    return TZadSqlCommand::Bind(context, mode);
}

void TZadSqlDeleteCommand::AfterParse() {
    if (Condition != nullptr) Condition->AfterParse();
}

// ---- INSERT ---------------------------------------------------------------------

TZadSqlInsertCommand::~TZadSqlInsertCommand() = default;

WideString TZadSqlInsertCommand::GetTableList() const {
    WideString list = QuotedName(TableName);
    if (SourceQuery != nullptr) AppendToNameList(list, SourceQuery->GetTableList());
    return list;
}

WideString TZadSqlInsertCommand::GetSqlText() const {
    WideString text = u"INSERT INTO " + TableName;
    // Check may have filled Columns in the meantime, and then the text names them: INSERT INTO t
    // VALUES(1, 2) reads INSERT INTO t (a, b) VALUES(1, 2) afterwards.
    if (!Columns.empty()) text += u" (" + JoinSqlTexts(Columns) + u")";
    // A source query takes precedence; Values are not written when there is one.
    if (SourceQuery != nullptr) return text + u" " + SourceQuery->GetSqlText();
    return text + u" VALUES(" + JoinSqlTexts(Values) + u")";
}

void TZadSqlInsertCommand::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::InsertCommand);
    // Either the source query or the values are visited, not both, and the target columns are not
    // passed on in either case.
    if (SourceQuery != nullptr) {
        SourceQuery->AcceptVisitor(visitor);
        return;
    }
    for (const auto& value : Values) value->AcceptVisitor(visitor);
}

void TZadSqlInsertCommand::Check(IZadDbContext& context, uint8_t mode) {
    // Filling in happens once: a second Check finds Columns filled and goes straight on. An INSERT
    // with a source query and no values keeps its empty column list.
    if (Columns.empty() && !Values.empty()) {
        // A missing session counts as relation 0 and so ends in the same unknown-name error as a
        // table that is not open.
        const int16_t relationNo =
            Session != nullptr ? FindSessionRelation(*Session, TableName) : int16_t{0};
        TZadRelation* relation =
            relationNo > 0 ? Session->GetRelation(static_cast<uint16_t>(relationNo)) : nullptr;
        if (relation == nullptr) RaiseSqlCommand(kMsgUnknownName, TableName);
        // The smaller count keeps GetColumnDef within the table: 2 values for 5 columns give
        // columns 1 and 2, 4 values for 3 columns give columns 1 to 3.
        const int32_t count = std::min<int32_t>(ValueCount(), relation->GetColumnCount());
        for (int32_t c = 1; c <= count; ++c) {
            // These references are made from the name alone and are still unbound; BindPair below
            // binds them like columns the statement listed itself.
            Columns.push_back(TZadExpression::OfFactor(
                TZadSimpleFactor::MakeColumn(rtl::AnsiToWide(relation->GetColumnDef(c)->Name))));
        }
    }
    if (SourceQuery != nullptr) {
        SourceQuery->Check(context, mode);
        return;
    }
    const size_t pairs = std::min(Values.size(), Columns.size());
    for (size_t i = 0; i < pairs; ++i) BindPair(context, mode, *this, *Columns[i], *Values[i]);
}

TZadSqlCommand* TZadSqlInsertCommand::Bind(IZadDbContext& context, uint8_t mode) {
    // Columns and values are not bound here but in Check, so Check has to run before AssignValues.
    Context = &context;
    return TZadSqlCommand::Bind(context, mode);
}

void TZadSqlInsertCommand::AfterParse() {
    if (SourceQuery != nullptr) SourceQuery->AfterParse();
}

void TZadSqlInsertCommand::AssignValues() {
    // The same pairing by index as in Check, so what is assigned here is what was bound there.
    const size_t pairs = std::min(Values.size(), Columns.size());
    for (size_t i = 0; i < pairs; ++i) Assign(*Columns[i], *Values[i]);
}

WideString TZadSqlInsertCommand::ColumnName(int i) const {
    // An index out of range, a negative one included, throws std::out_of_range from at().
    const TZadSimpleFactor* column = Columns.at(static_cast<size_t>(i))->SingleSimpleFactor();
    return column != nullptr ? column->Text : WideString();
}

void TZadSqlInsertCommand::SetSourceTable(std::u16string_view name) {
    // Builds the smallest query tree, one table primitive within a term within a table expression,
    // and replaces any earlier source query. From then on the text, the visitor and Check use this
    // query instead of Values.
    auto query = std::make_unique<TZadSqlQuery>(Session);
    query->TableExpression = std::make_unique<TZadSqlTableExpression>(
        std::make_unique<TZadSqlTableTerm>(std::make_unique<TZadSqlTableSimplePrimitive>(name)));
    SourceQuery = std::move(query);
}

// ---- UPDATE ---------------------------------------------------------------------

TZadSqlUpdateCommand::~TZadSqlUpdateCommand() = default;

WideString TZadSqlUpdateCommand::GetSqlText() const {
    WideString text = u"UPDATE " + TableName + u" SET ";
    const size_t pairs = std::min(Targets.size(), Values.size());
    for (size_t i = 0; i < pairs; ++i) {
        if (i > 0) text += u", ";
        text += Targets[i]->GetSqlText() + u" = " + Values[i]->GetSqlText();
    }
    if (Condition != nullptr) text += u" WHERE " + Condition->GetSqlText();
    return text;
}

void TZadSqlUpdateCommand::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::UpdateCommand);
    for (const auto& value : Values) value->AcceptVisitor(visitor);
}

void TZadSqlUpdateCommand::Check(IZadDbContext& context, uint8_t mode) {
    // Just the SET pairs are bound here; the WHERE condition waits for Bind, so an UPDATE needs
    // both calls before it can run.
    const size_t pairs = std::min(Targets.size(), Values.size());
    for (size_t i = 0; i < pairs; ++i) BindPair(context, mode, *this, *Targets[i], *Values[i]);
}

TZadSqlCommand* TZadSqlUpdateCommand::Bind(IZadDbContext& context, uint8_t mode) {
    Context = &context;
    if (Condition != nullptr) Condition->Bind(context, mode, OuterReferenceCallback(), this);
    return TZadSqlCommand::Bind(context, mode);
}

void TZadSqlUpdateCommand::AfterParse() {
    if (Condition != nullptr) Condition->AfterParse();
}

void TZadSqlUpdateCommand::AssignValues() {
    // With a = 4, SET a = a + 1, b = a leaves both at 5. When one assignment raises, the earlier
    // ones have already been written to the current record.
    const size_t pairs = std::min(Targets.size(), Values.size());
    for (size_t i = 0; i < pairs; ++i) Assign(*Targets[i], *Values[i]);
}

}  // namespace zad
