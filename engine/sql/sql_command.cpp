// The base of the statement commands and the update of outer references.

#include "engine/sql/sql_command.h"

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_query.h"

namespace zad {

namespace {

// Case kept, not partial.
constexpr uint8_t kCompareCaseKept = 1;
// The one CompareVariants result that SameOuterValue accepts as equal.
constexpr int16_t kCompareEqual = 2;

}  // namespace

// Tells whether an outer value kept from the last run still stands, so that the dependent query
// need not be recalculated.
bool SameOuterValue(TZadSolver& solver, const TZadVariant& held, const TZadVariant& current) {
    // An empty held value counts as changed, which forces the first fetch to be stored.
    if (held.IsEmpty()) return false;
    if (solver.CompareVariants(held, current, kCompareCaseKept) != kCompareEqual) return false;
    // For texts the solver's verdict is not enough: the kinds and the characters must match
    // exactly, otherwise the value counts as changed.
    if (held.Kind == kVariantString || current.Kind == kVariantString) {
        return held.Kind == current.Kind && held.Str == current.Str;
    }
    return true;
}

TZadSqlCommand::~TZadSqlCommand() = default;

WideString TZadSqlCommand::GetTableList() const {
    return QuotedName(TableName);
}

WideString TZadSqlCommand::GetCorrelationList() const {
    return QuotedName(u"");
}

WideString TZadSqlCommand::GetSqlText() const {
    return {};
}

bool TZadSqlCommand::RefersToTable(std::u16string_view name) const {
    return SameTableName(name, TableName);
}

void TZadSqlCommand::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::Command);
}

// The base resolves nothing; the callback below takes 1 as the sign of success.
int32_t TZadSqlCommand::ResolveOuterReference(TzfObject*, std::u16string_view, TZadSqlVariable*&) {
    return 0;
}

void TZadSqlCommand::Check(IZadDbContext&, uint8_t) {}

TZadSqlCommand* TZadSqlCommand::Bind(IZadDbContext&, uint8_t) {
    Bound = true;
    return this;
}

// Looks a column up by plain or table-qualified name in the command's tables, in list order, and
// the first match wins. The type is written only when true is returned.
bool TZadSqlCommand::GetColumnType(std::u16string_view columnName, uint16_t& type) {
    if (Session == nullptr) return false;
    std::u16string_view table;
    std::u16string_view column = columnName;
    const size_t dot = columnName.find(u'.');
    if (dot != std::u16string_view::npos) {
        // Splits at the first dot: {Orders}.City gives the table {Orders} and the column City, and
        // the braces are then removed.
        table = columnName.substr(0, dot);
        column = columnName.substr(dot + 1);
        // The size test also guards front() and back(), which are undefined on the empty table
        // name that .City would give.
        if (table.size() >= 2 && table.front() == u'{' && table.back() == u'}') {
            table = table.substr(1, table.size() - 2);
        }
    }
    const AnsiString bare = rtl::WideToAnsi(column);
    for (const WideString& name : ReadNameList(GetTableList())) {
        if (dot != std::u16string_view::npos && !SameTableName(name, table)) continue;
        const int16_t relationNo = FindSessionRelation(*Session, name);
        TZadRelation* relation =
            relationNo > 0 ? Session->GetRelation(static_cast<uint16_t>(relationNo)) : nullptr;
        if (relation == nullptr) continue;
        const int32_t found = relation->ColumnNumberByName(bare);
        if (found > 0) {
            type = static_cast<uint16_t>(relation->GetColumnType(found));
            return true;
        }
    }
    return false;
}

void TZadSqlCommand::AfterParse() {}

// Refreshes the values that inner queries take from the outer row. Needs Context to be set;
// without it, or without references, nothing happens.
void TZadSqlCommand::UpdateOuterReferences() {
    if (OuterReferences.empty() || Context == nullptr) return;
    TZadSolver& solver = SqlSolverOf(SqlSessionOf(*Context));
    for (const auto& reference : OuterReferences) {
        IZadAccessor* accessor = Context->GetAccessor(static_cast<uint16_t>(reference->RelationNo));
        if (accessor == nullptr) continue;
        TZadVariant current;
        const int16_t result = accessor->FetchFieldValue(3, reference->ColumnNo, current);
        // A fetch reports failure as a negative number, so -7 is raised as engine error 7.
        if (result < 0) RaiseEngineError(static_cast<int16_t>(-result));
        // An unchanged value is skipped, which spares its query the recalculation.
        if (SameOuterValue(solver, reference->Variable->Value, current)) continue;
        reference->Variable->Value = current;
        reference->Query->MarkForRecalc();
    }
}

void TZadSqlCommand::ForgetOuterValues() {
    // Empties the held values so that the next update finds them changed and marks their queries
    // again.
    for (const auto& reference : OuterReferences) reference->Variable->Value.Clear();
}

// One callback serves all commands: it holds no state and receives the command as an argument.
// Being static, the returned reference stays valid after the call.
const TZadBindCallback& TZadSqlCommand::OuterReferenceCallback() {
    static const TZadBindCallback callback = [](TZadSqlCommand* command, TZadSimpleFactor& factor,
                                                std::u16string_view name,
                                                TZadSqlVariable*& variable) {
        // A null command resolves nothing, and a return value other than 1 counts as unresolved.
        return command != nullptr && command->ResolveOuterReference(&factor, name, variable) == 1;
    };
    return callback;
}

}  // namespace zad
