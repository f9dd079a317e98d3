/*
 * Tests how calculations and conditions are created, prepared, evaluated and copied, using fakes
 * for the language, context and solver. A registry picks the factory from the level and the text's
 * prefix. Preparing binds an expression to a relation, and evaluating swaps a given record into
 * the context; both must put the earlier state back, also when an exception is raised. Text marked
 * as stored runs with the solver's sandbox on, and that mark has to survive cloning.
 */
#include "engine/language/calculation.h"

#include <gtest/gtest.h>

#include "engine/language/column_defs.h"
#include "engine/language/services.h"
#include "tests/support/fake_language.h"
#include "tests/support/fake_solver.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace zad {
namespace {

using testsupport::FakeCalculation;
using testsupport::FakeCondition;
using testsupport::FakeLanguageScope;

struct LevelCase {
    std::u16string_view Text;
    int16_t Level;
    bool Sql;
    std::u16string_view Compiled;
};

// Level 5 means SQL unless the text starts with @, which selects the classic language; the lower
// levels tested are always classic. One leading @ is removed at either level, so @@x leaves @x.
// Empty text at level 5 has no prefix and therefore counts as SQL.
const LevelCase kLevelCases[] = {
    {u"@Preis*2", 5, false, u"Preis*2"},
    {u"Preis*2", 5, true, u"Preis*2"},
    {u"Preis*2", 4, false, u"Preis*2"},
    {u"@Preis*2", 4, false, u"Preis*2"},
    {u"Preis*2", 1, false, u"Preis*2"},
    {u"", 5, true, u""},
    {u"", 4, false, u""},
    {u"@", 5, false, u""},
    {u"@@x", 5, false, u"@x"},
};

TEST(ExpressionRegistryTest, CalculationsByLevelAndPrefix) {
    // Both languages are registered, so a wrong choice shows up as a wrong IsSqlLanguage value and
    // not as a missing factory.
    FakeLanguageScope classic(kClassicLanguage);
    FakeLanguageScope sql(kSqlLanguage);
    for (const LevelCase& c : kLevelCases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text) + " level " + std::to_string(c.Level));
        auto calculation = TZadCalculation::CreateForLevel(nullptr, c.Text, c.Level);
        ASSERT_NE(calculation, nullptr);
        EXPECT_EQ(calculation->IsSqlLanguage(), c.Sql);
        EXPECT_EQ(calculation->Text, c.Compiled);
        EXPECT_EQ(calculation->RelationNumber, 0);
    }
}

TEST(ExpressionRegistryTest, ConditionsByLevelAndPrefix) {
    FakeLanguageScope classic(kClassicLanguage);
    FakeLanguageScope sql(kSqlLanguage);
    for (const LevelCase& c : kLevelCases) {
        auto condition = TZadCondition::CreateForLevel(nullptr, c.Text, c.Level);
        ASSERT_NE(condition, nullptr);
        EXPECT_EQ(condition->IsSqlLanguage(), c.Sql);
        EXPECT_EQ(condition->Text, c.Compiled);
    }
}

TEST(ExpressionRegistryTest, LanguageWithoutFactoryGivesNothing) {
    FakeLanguageScope classic(kClassicLanguage);
    // Level 5 without a prefix asks for SQL. There is no fallback to the classic language that is
    // registered; the caller gets null and must check for it.
    EXPECT_EQ(TZadCalculation::CreateForLevel(nullptr, u"x", 5), nullptr);  // SQL missing
    EXPECT_EQ(TZadCondition::CreateByLanguage(kSqlLanguage, nullptr, u"x"), nullptr);
    EXPECT_EQ(TZadCalculation::CreateByLanguage(2, nullptr, u"x"), nullptr);
    EXPECT_EQ(TZadCalculation::CreateByLanguage(-1, nullptr, u"x"), nullptr);
    // Registering a language number outside 0..1 changes nothing.
    TZadCalculation::RegisterLanguage(
        2, [](TZadServices*, std::u16string_view) { return std::unique_ptr<TZadCalculation>(); });
    EXPECT_NE(TZadCalculation::CreateByLanguage(kClassicLanguage, nullptr, u"x"), nullptr);
}

TEST(ExpressionRegistryTest, ScopeEndClearsTheEntries) {
    { FakeLanguageScope classic(kClassicLanguage); }
    EXPECT_EQ(TZadCalculation::CreateByLanguage(kClassicLanguage, nullptr, u"x"), nullptr);
    EXPECT_EQ(TZadCondition::CreateByLanguage(kClassicLanguage, nullptr, u"x"), nullptr);
}

// A calculation and a condition of the fake language, evaluated in a context
// that holds one accessor over a small relation.
class ContextExpressionTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so relation_ and context_ exist before accessor_
    // refers to them, and they also outlive it. Keep accessor_ last.
    ContextExpressionTest() : relation_(), accessor_(relation_, 3, nullptr, &context_) {
        relation_.AddColumn("Menge", kColumnLongInt);
        context_.AddItem(3, &accessor_);
        // Relation 7 differs from the relation 3 used by the tests, so a current relation that was
        // not restored is noticed.
        context_.SetCurrentRelation(7);
    }

    testsupport::MemRelation relation_;
    testsupport::FakeDbContext context_;
    testsupport::FakeAccessor accessor_;
};

TEST_F(ContextExpressionTest, PrepareMakesTheRelationCurrentAndRestoresIt) {
    FakeCalculation calculation(nullptr, u"Menge", false, &context_);
    calculation.PrepareForRelation(3);
    // The fake notes the current relation while it is being prepared. It must be 3 there, and 7
    // again once the call has returned.
    EXPECT_EQ(calculation.RelationSeenByPrepare, 3);
    EXPECT_EQ(calculation.RelationNumber, 3);
    EXPECT_EQ(context_.GetCurrentRelation(), 7);
}

TEST_F(ContextExpressionTest, FailedPrepareRestoresTheRelationAndKeepsTheNumber) {
    // The fake raises kFakeCompileError for this text, with the text itself as the description.
    FakeCalculation calculation(nullptr, u"!fail", false, &context_);
    try {
        calculation.PrepareForRelation(3);
        FAIL() << "no exception";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), testsupport::kFakeCompileError);
        EXPECT_EQ(e.Description(), u"!fail");
    }
    EXPECT_EQ(context_.GetCurrentRelation(), 7);
    // The number is taken over only when preparing succeeds, so after a failure the expression
    // still counts as bound to no relation.
    EXPECT_EQ(calculation.RelationNumber, 0);

    FakeCondition condition(nullptr, u"!fail", true, &context_);
    EXPECT_THROW(condition.PrepareForRelation(3), EZadEngine);
    EXPECT_EQ(context_.GetCurrentRelation(), 7);
}

TEST_F(ContextExpressionTest, CalculationSeesTheGivenRecordOnlyWhileItRuns) {
    FakeCalculation calculation(nullptr, u"Menge", false, &context_);
    calculation.PrepareForRelation(3);
    calculation.Result.SetInteger(42);
    // Only the address of this buffer matters: the fake records which buffer was current while it
    // ran, and the test compares pointers.
    uint8_t record[4] = {};
    TZadVariant value;
    calculation.CalculateForRecord(3, record, value);
    EXPECT_EQ(calculation.RecordSeenByCalculate, record);
    EXPECT_EQ(value.Kind, kVariantInteger);
    EXPECT_EQ(value.Value, 42);
    // Null means that no buffer is swapped in for relation 3. Without this step the accessor would
    // keep pointing at a local array of the caller.
    EXPECT_EQ(context_.SwappedBuffer(3), nullptr);
    EXPECT_NE(accessor_.GetRecordBuffer(), record);
}

TEST_F(ContextExpressionTest, ConditionEvaluatesRecordAndRestoresOnFailure) {
    FakeCondition condition(nullptr, u"Menge > 1", false, &context_);
    uint8_t record[4] = {};
    // Never prepared: code 7 with the text, and the record is put back.
    try {
        // The record is swapped in before the missing preparation is noticed, so the exception
        // path has to undo the swap as well.
        condition.EvaluateRecord(3, record);
        FAIL() << "no exception";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), kMsgConditionNotCompiled);
        EXPECT_EQ(e.Description(), u"Menge > 1");
    }
    EXPECT_EQ(context_.SwappedBuffer(3), nullptr);

    condition.PrepareForRelation(3);
    condition.Truth = false;
    EXPECT_FALSE(condition.EvaluateRecord(3, record));
    EXPECT_EQ(condition.RecordSeenByEvaluate, record);
    EXPECT_EQ(context_.SwappedBuffer(3), nullptr);
    condition.Truth = true;
    EXPECT_TRUE(condition.Evaluate());
}

TEST_F(ContextExpressionTest, WithoutAContextEvaluationFailsWithCode7) {
    FakeCalculation calculation(nullptr, u"Menge", false, nullptr);
    try {
        // Preparing needs a context in which to make the relation current. Without one it already
        // fails here, with the same code as an expression that was never prepared.
        calculation.PrepareForRelation(3);
        FAIL() << "no exception";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), kMsgConditionNotCompiled);
    }
}

TEST_F(ContextExpressionTest, StoredTextRunsUnderTheSandboxOnlyWhileItRuns) {
    TZadServices services(1);
    services.SetSolver(std::make_unique<testsupport::FakeSolver>());
    // The services own the solver; this reference is used to look at its Sandbox setting between
    // the evaluations.
    TZadSolver& solver = *services.Solver();
    uint8_t record[4] = {};
    TZadVariant value;

    FakeCalculation typed(&services, u"Menge", false, &context_);
    typed.PrepareForRelation(3);
    typed.CalculateForRecord(3, record, value);
    EXPECT_EQ(typed.SandboxSeenByCalculate, 0);

    FakeCalculation stored(&services, u"Menge", false, &context_);
    stored.Stored = true;
    stored.PrepareForRelation(3);
    stored.CalculateForRecord(3, record, value);
    // The sandbox was on while the stored text ran, and the next check shows it is off again
    // afterwards. The typed calculation above, which is not marked as stored, saw 0.
    EXPECT_EQ(stored.SandboxSeenByCalculate, 1);
    EXPECT_EQ(solver.Sandbox, 0);

    // A stored condition that raises still puts the setting back; one that
    // runs inside a sandboxed evaluation inherits it.
    FakeCondition check(&services, u"Menge > 1", false, &context_);
    check.Stored = true;
    // This condition was never prepared, so it raises. The fake still saw the sandbox at 1, which
    // shows that the setting is made before the failure and undone while the exception passes
    // through.
    EXPECT_THROW(check.EvaluateRecord(3, record), EZadEngine);
    EXPECT_EQ(check.SandboxSeenByEvaluate, 1);
    EXPECT_EQ(solver.Sandbox, 0);
    FakeCondition filter(&services, u"Menge > 1", false, &context_);
    filter.PrepareForRelation(3);
    {
        // The filter itself is not stored, so the 1 it sees comes from this outer scope. An
        // expression that is not stored must leave the setting alone and not reset it to 0. When
        // the block ends the setting returns to 0, as the second evaluation shows.
        TZadSandboxScope outer(&solver, true);
        filter.Evaluate();
    }
    EXPECT_EQ(filter.SandboxSeenByEvaluate, 1);
    filter.Evaluate();
    EXPECT_EQ(filter.SandboxSeenByEvaluate, 0);

    EXPECT_EQ(solver.CheckSandbox("GetEnv"), 0);
    solver.Sandbox = 1;
    // A refused command is reported as the negated message code, with the command's name left in
    // LastErrorText; 0 means it may run.
    EXPECT_EQ(solver.CheckSandbox("GetEnv"), -kMsgCommandNotAllowed);
    EXPECT_EQ(solver.LastErrorText, u"GetEnv");
}

TEST(CheckDefTest, StoredOriginSurvivesCopies) {
    // The scope must exist before the condition is created, since CreateByLanguage returns null
    // for a language without a factory.
    FakeLanguageScope classic(kClassicLanguage);
    TZadCheckDef check("PreisPositiv",
                       TZadCondition::CreateByLanguage(kClassicLanguage, nullptr, u"Preis > 0"));
    check.Condition->Stored = true;
    auto copy = check.Clone();
    // If a copy lost this mark, the same stored text would run without the sandbox once its
    // definition had been cloned.
    EXPECT_TRUE(dynamic_cast<TZadCheckDef&>(*copy).Condition->Stored);

    auto column = TZadColumnDef::CreateByType(kColumnFloat, "Brutto", 0);
    column->SetCalculation(TZadCalculation::CreateByLanguage(kClassicLanguage, nullptr, u"1"));
    column->GetCalculation()->Stored = true;
    auto columnCopy = column->Clone();
    ASSERT_NE(columnCopy->GetCalculation(), nullptr);
    EXPECT_TRUE(columnCopy->GetCalculation()->Stored);
}

TEST(CheckDefTest, CloneCopiesNameAndCondition) {
    FakeLanguageScope classic(kClassicLanguage);
    TZadCheckDef check("PreisPositiv",
                       TZadCondition::CreateByLanguage(kClassicLanguage, nullptr, u"Preis > 0"));
    check.Condition->RelationNumber = 4;
    auto copy = check.Clone();
    auto* clone = dynamic_cast<TZadCheckDef*>(copy.get());
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->Name, "PreisPositiv");
    ASSERT_NE(clone->Condition, nullptr);
    EXPECT_NE(clone->Condition.get(), check.Condition.get());
    EXPECT_EQ(clone->Condition->Text, u"Preis > 0");
    // The text and language are copied but the relation number is not: 4 in the original becomes 0
    // in the clone. The clone has its own condition object and must be prepared before use.
    EXPECT_EQ(clone->Condition->RelationNumber, 0);
    EXPECT_FALSE(clone->Condition->IsSqlLanguage());
}

}  // namespace
}  // namespace zad
