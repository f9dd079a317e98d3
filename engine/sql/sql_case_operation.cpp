/*
 * Implements CASE as an operand that owns two parallel lists, conditions and results, with an ELSE
 * value as one extra result at the end. Bind binds both lists and settles one result type for the
 * branches; Evaluate then tests the conditions in order and computes just the chosen result. The
 * same lists are also written out as SQL text and as nested Choice calls of the classic language.
 */
#include "engine/sql/sql_case_operation.h"

#include "engine/language/solver.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/storage/engine_messages.h"

namespace zad {

TZadSqlCaseOperation::TZadSqlCaseOperation() = default;

TZadSqlCaseOperation::TZadSqlCaseOperation(const TZadSqlCaseOperation& other) : TZadFactor(other) {
    // Copies the nodes deeply, since each CASE owns its conditions and results. Order matters,
    // because a condition and its result are paired by index.
    for (const auto& condition : other.Conditions) Conditions.push_back(condition->Clone());
    for (const auto& result : other.Results) Results.push_back(result->Clone());
}

TZadSqlCaseOperation::~TZadSqlCaseOperation() = default;

void TZadSqlCaseOperation::GetTableList(TZadTableNames& names) const {
    for (const auto& result : Results) result->GetTableList(names);
}

void TZadSqlCaseOperation::Evaluate(TZadVariant& value, int16_t& status) {
    for (size_t i = 0; i < Conditions.size(); ++i) {
        // A negative level means that the condition holds; zero or above means that it does not.
        const int16_t level = Conditions[i]->LevelTest();
        if (level < 0) {
            Results.at(i)->Evaluate(value, status);
            // The sign in front of CASE belongs to the whole operand, so it is applied to
            // whichever branch was chosen.
            if (Sign == kSignMinus) value.Negate();
            return;
        }
        // Keeps the lowest level among the conditions passed over: a status of 3 followed by
        // levels 2 and 4 ends as 2.
        if (level < status) status = level;
    }
    if (HasElse()) {
        Results.back()->Evaluate(value, status);
        if (Sign == kSignMinus) value.Negate();
    } else {
        value.SetNull();
    }
}

WideString TZadSqlCaseOperation::GetSqlText() const {
    WideString text = SignText() + u"CASE";
    for (size_t i = 0; i < Conditions.size(); ++i) {
        text += u" WHEN " + Conditions[i]->GetSqlText() + u" THEN " + Results.at(i)->GetSqlText();
    }
    if (HasElse()) text += u" ELSE " + Results.back()->GetSqlText();
    return text + u" END";
}

// Each further WHEN is nested in the last argument of the Choice before it. Two conditions a and b
// with results x and y and ELSE z give Choice(Sel(a), x, Choice(Sel(b), y, z)); without ELSE, NULL
// takes the place of z.
WideString TZadSqlCaseOperation::GetCoreText() const {
    WideString text = SignText();
    for (size_t i = 0; i < Conditions.size(); ++i) {
        text += u"Choice(Sel(" + Conditions[i]->GetCoreText() + u"), " +
                Results.at(i)->GetCoreText() + u", ";
    }
    text += HasElse() ? Results.back()->GetCoreText() : WideString(u"NULL");
    // One closing parenthesis for each Choice opened in the loop.
    text.append(Conditions.size(), u')');
    return text;
}

std::unique_ptr<TZadFactor> TZadSqlCaseOperation::Clone() const {
    return std::make_unique<TZadSqlCaseOperation>(*this);
}

void TZadSqlCaseOperation::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::CaseOperation);
    for (const auto& condition : Conditions) condition->AcceptVisitor(visitor);
    for (const auto& result : Results) result->AcceptVisitor(visitor);
}

void TZadSqlCaseOperation::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    for (const auto& condition : Conditions) condition->ReplaceName(oldName, newName);
    for (const auto& result : Results) result->ReplaceName(oldName, newName);
}

void TZadSqlCaseOperation::Bind(IZadDbContext& context, uint8_t mode,
                                const TZadBindCallback& callback, TZadSqlCommand* command) {
    // The children are bound first because the type search below reads the results' ResultType.
    for (const auto& condition : Conditions) condition->Bind(context, mode, callback, command);
    for (const auto& result : Results) result->Bind(context, mode, callback, command);
    TZadSolver& solver = SqlSolverOf(SqlSessionOf(context));
    // A NULL branch fits any type and fixes none; an integer and a real
    // branch make the CASE real, so that no branch's value is cut.
    ResultType = kSqlTypeUnset;
    bool nullBranch = false;
    for (const auto& result : Results) {
        const uint8_t type = result->ResultType;
        if (type == kSqlTypeUnset) continue;
        if (type == kSqlTypeNull) {
            nullBranch = true;
            continue;
        }
        if (ResultType == kSqlTypeUnset) {
            ResultType = type;
            continue;
        }
        // Compares with the type settled so far, not with the previous branch, and follows the
        // solver's strict mode.
        if (!solver.CanConvert(SqlValueKind(ResultType), SqlValueKind(type),
                               solver.StrictMode != 0)) {
            RaiseSqlCommand(kMsgTypeMismatch, SqlTypeName(type) + u"->" + SqlTypeName(ResultType));
        }
        // Handles an integer branch before a real one, as in 1 then 2.5. In the reverse order the
        // type is real already and stays so.
        if (SqlValueKind(ResultType) == kVariantInteger && SqlValueKind(type) == kVariantReal) {
            ResultType = kColumnFloat;
        }
    }
    // Reached with the type still unset only if no branch had a known type; one NULL among them
    // makes the CASE NULL.
    if (ResultType == kSqlTypeUnset && nullBranch) ResultType = kSqlTypeNull;
}

}  // namespace zad
