/*
 * Lets stored SQL text serve as a calculation or a condition of the engine. Prepare parses the
 * text, binds the tree to a context and keeps it; Calculate and EvaluateInContext then run that
 * tree and raise kMsgConditionNotCompiled if there is none. Parser errors are turned into engine
 * errors on the way out. RegisterSqlLanguage supplies the factories through which the engine
 * creates both classes.
 */
#include "engine/sql/sql_calculation.h"

#include "engine/language/sql_services.h"
#include "engine/sql/execution_visitors.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_search_condition.h"

namespace zad {

namespace {

constexpr uint8_t kCalculationBindMode = kBindPartialCompare;
constexpr uint8_t kConditionBindMode = 0;

// A stored text that does not parse fails to compile as an engine error, as
// every other compile error: the table that holds it refuses it.
[[noreturn]] void RaiseSyntaxError(const ESqlParser& error) {
    RaiseEngineError(error.Code, error.Argument);
}

}  // namespace

// ---- TZadSqlCalculation ------------------------------------------------------------

TZadSqlCalculation::TZadSqlCalculation(TZadServices* services, std::u16string_view text)
    : TZadContextCalculation(services, text) {}

// Defined here because the header only declares TZadExpression, and destroying the owning pointer
// needs the complete type.
TZadSqlCalculation::~TZadSqlCalculation() = default;

void TZadSqlCalculation::Reset() {
    Expression.reset();
}

void TZadSqlCalculation::Prepare(IZadDbContext& context) {
    // The old tree goes first, so a failed Prepare leaves the calculation unprepared rather than
    // running an outdated tree.
    Expression.reset();
    TSqlParser parser;
    parser.SqlText = Text;
    // Held locally until binding succeeds; if a later step throws, the member stays null and no
    // half-bound tree can be evaluated.
    std::unique_ptr<TZadExpression> expression;
    try {
        parser.Start(context.GetSession());
        expression = parser.ParseExpression();
        parser.ExpectEnd();
    } catch (const ESqlParser& error) {
        RaiseSyntaxError(error);
    }
    if (Parameters != nullptr) {
        // Connects the parameter nodes to the statement's list before Bind runs over the tree.
        TZadInitNodesVisitor parameters(Parameters);
        expression->AcceptVisitor(parameters);
    }
    expression->Bind(context, kCalculationBindMode, {}, nullptr);
    context.GetRelationSet(Relations);
    Expression = std::move(expression);
}

void TZadSqlCalculation::Calculate(IZadDbContext&, TZadVariant& value) {
    if (Expression == nullptr) RaiseEngineError(kMsgConditionNotCompiled, Text);
    Expression->EvaluateValue(value);
}

// ---- TZadSqlCondition --------------------------------------------------------------

TZadSqlCondition::TZadSqlCondition(TZadServices* services, std::u16string_view text)
    : TZadContextCondition(services, text) {}

// Clones the tree, so that resetting or preparing one copy leaves the other's tree alone.
TZadSqlCondition::TZadSqlCondition(const TZadSqlCondition& other)
    : TZadContextCondition(other),
      Condition(other.Condition ? other.Condition->Clone() : nullptr) {}

TZadSqlCondition::~TZadSqlCondition() = default;

std::unique_ptr<TZadCondition> TZadSqlCondition::Clone() const {
    return std::unique_ptr<TZadCondition>(new TZadSqlCondition(*this));
}

void TZadSqlCondition::Reset() {
    Condition.reset();
}

void TZadSqlCondition::Prepare(IZadDbContext& context) {
    Condition.reset();
    TSqlParser parser;
    parser.SqlText = Text;
    try {
        // Unlike the calculation, this parses straight into the member, which is why a bind error
        // has to clear it below.
        Condition = parser.ParseLoneSearchCondition(context.GetSession());
    } catch (const ESqlParser& error) {
        RaiseSyntaxError(error);
    }
    Condition->AfterParse();
    try {
        Condition->Bind(context, kConditionBindMode, {}, nullptr);
    } catch (const EZadEngine&) {
        Condition.reset();
        throw;
    }
}

bool TZadSqlCondition::EvaluateInContext(IZadDbContext&) {
    if (Condition == nullptr) RaiseEngineError(kMsgConditionNotCompiled, Text);
    return Condition->IsTrue();
}

void RegisterSqlLanguage() {
    // The lambdas capture nothing; whatever an instance needs comes in as the services and the
    // text.
    TZadCalculation::RegisterLanguage(
        kSqlLanguage, [](TZadServices* services, std::u16string_view text) {
            return std::unique_ptr<TZadCalculation>(new TZadSqlCalculation(services, text));
        });
    TZadCondition::RegisterLanguage(
        kSqlLanguage, [](TZadServices* services, std::u16string_view text) {
            return std::unique_ptr<TZadCondition>(new TZadSqlCondition(services, text));
        });
}

}  // namespace zad
