// SQL as language 1 of calculations and conditions.

#include <gtest/gtest.h>

#include "engine/language/core_calculations.h"
#include "engine/language/table_sets.h"
#include "engine/sql/sql_calculation.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/fake_language.h"

namespace sqltest {
namespace {

using namespace zad;

class SqlLanguageTest : public ::testing::Test {
protected:
    SqlLanguageTest() : record(static_cast<size_t>(db.t.GetRecordSize())) {
        db.t.InitRecord(record.data());
    }

    void SetA(int64_t a) {
        TZadVariant value;
        value.SetInteger(a);
        db.t.StoreValue(record.data(), 1, value);
    }

    SqlSession db;
    std::vector<uint8_t> record;
};

TEST_F(SqlLanguageTest, TablesAboveLevelFourWriteTheirExpressionsInSql) {
    RegisterSqlLanguage();
    testsupport::FakeLanguageScope classic(kClassicLanguage);
    auto sql = TZadCalculation::CreateForLevel(&db.services, u"a * 2", 5);
    ASSERT_NE(sql, nullptr);
    EXPECT_TRUE(sql->IsSqlLanguage());
    EXPECT_NE(dynamic_cast<TZadSqlCalculation*>(sql.get()), nullptr);
    auto marked = TZadCalculation::CreateForLevel(&db.services, u"@a * 2", 5);
    ASSERT_NE(marked, nullptr);
    EXPECT_FALSE(marked->IsSqlLanguage());
    EXPECT_EQ(marked->Text, u"a * 2");
    EXPECT_FALSE(TZadCalculation::CreateForLevel(&db.services, u"a * 2", 4)->IsSqlLanguage());
    auto check = TZadCondition::CreateForLevel(&db.services, u"a > 1", 5);
    EXPECT_TRUE(check->IsSqlLanguage());
    EXPECT_FALSE(TZadCondition::CreateForLevel(&db.services, u"@a > 1", 5)->IsSqlLanguage());
}

TEST_F(SqlLanguageTest, ACalculationIsOneExpressionEvaluatedForARecord) {
    TZadSqlCalculation calculation(&db.services, u"a * 2 + 1");
    TZadVariant value;
    try {
        calculation.Calculate(db.Context(), value);
        FAIL() << "no error";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), kMsgConditionNotCompiled);
        EXPECT_EQ(e.Description(), u"a * 2 + 1");
    }
    calculation.PrepareForRelation(1);
    EXPECT_EQ(calculation.RelationNumber, 1);
    EXPECT_TRUE(TableSetContains(calculation.Relations, 1));
    EXPECT_TRUE(TableSetContains(calculation.Relations, 2));
    SetA(20);
    calculation.CalculateForRecord(1, record.data(), value);
    EXPECT_EQ(Show(value), "41");
    SetA(-1);
    calculation.CalculateForRecord(1, record.data(), value);
    EXPECT_EQ(Show(value), "-1");
    calculation.Reset();
    EXPECT_EQ(ErrorCode([&] { calculation.CalculateForRecord(1, record.data(), value); }),
              kMsgConditionNotCompiled);

    TZadSqlCalculation trailing(&db.services, u"a 1");
    EXPECT_EQ(ErrorCode([&] { trailing.PrepareForRelation(1); }), 56);
    TZadSqlCalculation unknown(&db.services, u"nix + 1");
    EXPECT_EQ(ErrorCode([&] { unknown.PrepareForRelation(1); }), 50);
    EXPECT_EQ(unknown.Expression, nullptr);
}

TEST_F(SqlLanguageTest, AConditionIsASearchConditionTestedForARecord) {
    TZadSqlCondition condition(&db.services, u"a > 10 OR (a IS NULL)");
    try {
        condition.EvaluateInContext(db.Context());
        FAIL() << "no error";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), kMsgConditionNotCompiled);
        EXPECT_EQ(e.Description(), u"a > 10 OR (a IS NULL)");
    }
    condition.PrepareForRelation(1);
    SetA(11);
    EXPECT_TRUE(condition.EvaluateRecord(1, record.data()));
    SetA(10);
    EXPECT_FALSE(condition.EvaluateRecord(1, record.data()));
    // The brackets went at preparation.
    EXPECT_EQ(condition.Condition->GetSqlText(), u"a > 10 OR a IS NULL");

    auto copy = condition.Clone();
    auto* sqlCopy = dynamic_cast<TZadSqlCondition*>(copy.get());
    ASSERT_NE(sqlCopy, nullptr);
    ASSERT_NE(sqlCopy->Condition, nullptr);
    EXPECT_NE(sqlCopy->Condition.get(), condition.Condition.get());
    EXPECT_EQ(sqlCopy->Text, condition.Text);

    // Text from a table header runs under the solver's sandbox, copies too.
    ProbedSolver& solver = db.Solver();
    condition.EvaluateRecord(1, record.data());
    EXPECT_EQ(solver.SandboxSeen, 0);
    condition.Stored = true;
    condition.EvaluateRecord(1, record.data());
    EXPECT_EQ(solver.SandboxSeen, 1);
    EXPECT_EQ(solver.Sandbox, 0);
    EXPECT_TRUE(condition.Clone()->Stored);

    TZadSqlCondition broken(&db.services, u"a = 1 AND nix = 2");
    EXPECT_EQ(ErrorCode([&] { broken.PrepareForRelation(1); }), 50);
    EXPECT_EQ(broken.Condition, nullptr);
    TZadSqlCondition syntax(&db.services, u"a = ");
    EXPECT_THROW(syntax.PrepareForRelation(1), ESqlParser);
    // Without a context of the solver (its services belong to no session),
    // a condition cannot be prepared.
    TZadServices lone{2};
    lone.SetSolver(std::make_unique<TZadCoreSolver>(&lone));
    TZadSqlCondition plain(&lone, u"a = 1");
    EXPECT_EQ(ErrorCode([&] { plain.PrepareForRelation(1); }), kMsgConditionNotCompiled);
}

// The core-language text of a condition is what a table below level 5
// stores for an SQL CHECK: compiled by the session's compiler it holds for
// the same records as the SQL condition. Not here: IS NULL (IsUndef is no
// built-in of the interpreter yet), CASE (Sel inside a condition gives 0 in
// the interpreter so far) and CAST (the classic language reads no "AS").
TEST_F(SqlLanguageTest, CoreTextsHoldForTheSameRecordsAsTheSqlConditions) {
    db.AddRow("3", "4", "2.5", "O'Brien");
    db.AddRow("12", "1", "-1", "abc");
    const std::u16string texts[] = {
        u"s = 'O''Brien'",
        u"-ABS(a) < -5",
        u"a IN (1, 3)",
        u"a BETWEEN 1 AND 10",
        u"NOT a BETWEEN 1 AND 10",
        u"s LIKE 'O%'",
        u"s LIKE 'a_c'",
        u"s LIKE 'a\\%' ESCAPE '\\'",
        u"a * 2 - b DIV 3 > 5 AND a MOD 5 < 3",
        u"f / 2 > 1 OR b * f < 0",
        u"UPPER(s) = 'O''BRIEN' OR LOWER(s) = 'abc'",
        u"SUBSTRING(s FROM 2 FOR 3) = '''Br'",
        u"TRIM(LEADING 'O' FROM s) = '''Brien'",
        u"CHAR_LENGTH(s) = 3",
        u"Length(s) + a > 10",
    };
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Narrow(text));
        TZadSqlCondition sql(&db.services, text);
        sql.PrepareForRelation(1);
        const WideString core = sql.Condition->GetCoreText();
        SCOPED_TRACE(Narrow(core));
        TZadTplCondition classic(&db.services, core);
        classic.PrepareForRelation(1);
        for (int32_t row = 1; row <= 2; ++row) {
            db.GotoRow(row);
            EXPECT_EQ(classic.Evaluate(), sql.Evaluate()) << "row " << row;
        }
    }
}

}  // namespace
}  // namespace sqltest
