// SQL as language 1 of calculations and conditions.

#include <gtest/gtest.h>

#include "engine/language/core_calculations.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/sql_calculation.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/fake_language.h"
#include "tests/support/table_rows.h"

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
    // A syntax error is the engine error of its code, as any compile error.
    TZadSqlCondition syntax(&db.services, u"a = ");
    EXPECT_EQ(ErrorCode([&] { syntax.PrepareForRelation(1); }), EZadSqlUnexpectedToken::kCode);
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

// A level-5 engine table keeps an SQL computed column and SQL checks in its
// header; opened, they are language 1 (an "@" text stays classic), stored,
// and compute and hold for the table's rows.
class SqlTableLanguageTest : public tabletest::TableFixture {};

TEST_F(SqlTableLanguageTest, ALevelFiveTableComputesAndChecksInSql) {
    StartCoreLanguage();
    RegisterSqlLanguage();
    {
        TZadTable& table = NewTable(kScratchSlot, "Preise.dat");
        ASSERT_EQ(table.PrepareCreate(5), 0);
        TZadDataFile1& data = *table.DataFile();
        ASSERT_EQ(data.AddColumn("Nr", kColumnLongInt, u"", u"", 0, 0), 0);
        ASSERT_EQ(data.AddColumn("Netto", kColumnFloat, u"", u"", 0, 2), 0);
        ASSERT_EQ(
            data.AddColumn("Brutto", kColumnFloat, u"Netto * 2 + Nr", u"", kColumnFlagExprKind1, 2),
            0);
        ASSERT_EQ(data.AddConstraint("Positiv", u"Netto > 0 AND Nr BETWEEN 1 AND 99"), 0);
        ASSERT_EQ(data.AddConstraint("Klassisch", u"@Nr > 0"), 0);
        ASSERT_EQ(table.CreateTable(nullptr, nullptr), 0);
        session.Detach(kScratchSlot);
    }
    {
        testsupport::TableRowWriter rows(fs, "Preise.dat");
        const std::pair<int32_t, double> values[] = {{1, 10}, {2, -5}, {100, 1.5}};
        for (const auto& [nr, netto] : values) {
            rows.SetLongInt(1, nr);
            rows.SetFloat(2, netto);
            rows.AddRow();
        }
    }
    // The expressions bind at the opening, through the slot's accessor in
    // the session's context.
    TZadTable* preise = &NewTable(1, "Preise.dat");
    auto accessor = std::make_unique<TZadAccessor>(session, kDefaultAccessorName, 1);
    session.Attach(1, preise, accessor.get());
    TZadDbContext context(&session, *accessor);
    session.SetDbContext(&context);
    preise->SetFlags(tabletest::kAllRights);
    ASSERT_EQ(preise->Activate(0), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    ASSERT_EQ(preise->RefillIndexes({}), 0);

    TZadCalculation* brutto = preise->GetColumnDef(3)->GetCalculation();
    ASSERT_NE(brutto, nullptr);
    EXPECT_TRUE(brutto->IsSqlLanguage());
    EXPECT_TRUE(brutto->Stored);
    ASSERT_EQ(preise->GetCheckCount(), 2);
    TZadCondition& positiv = *preise->GetCheckDef(0)->Condition;
    EXPECT_TRUE(positiv.IsSqlLanguage());
    EXPECT_TRUE(positiv.Stored);
    // The text a refused write reports.
    EXPECT_EQ(positiv.Text, u"Netto > 0 AND Nr BETWEEN 1 AND 99");
    TZadCondition& klassisch = *preise->GetCheckDef(1)->Condition;
    EXPECT_FALSE(klassisch.IsSqlLanguage());
    EXPECT_EQ(klassisch.Text, u"Nr > 0");

    brutto->PrepareForRelation(1);
    const struct {
        const char* brutto;
        bool positiv;
    } expected[] = {{"21", true}, {"-8", false}, {"103", false}};
    for (int32_t row = 1; row <= 3; ++row) {
        SCOPED_TRACE(row);
        std::vector<uint8_t> record(static_cast<size_t>(preise->GetRecordSize()));
        ASSERT_EQ(preise->ReadRecord(row, record.data()), 0);
        TZadVariant value;
        brutto->CalculateForRecord(1, record.data(), value);
        EXPECT_EQ(Show(value), expected[row - 1].brutto);
        EXPECT_EQ(positiv.EvaluateRecord(1, record.data()), expected[row - 1].positiv);
        EXPECT_TRUE(klassisch.EvaluateRecord(1, record.data()));
    }

    // Appends through the slot's accessor: one that breaks the SQL check is
    // refused with 167 and the check's text and leaves the table as it was;
    // a good row is stored with the value its SQL column computes on the
    // way, and reads back.
    const std::u16string refused =
        u"Der Datensatz verletzt eine Gültigkeitsbedingung: \"Netto > 0 AND Nr BETWEEN 1 AND 99\"";
    const struct {
        int32_t nr;
        double netto;
        int16_t result;
    } appends[] = {{5, -1, -167}, {100, 2, -167}, {7, 2.5, 0}};
    for (const auto& append : appends) {
        SCOPED_TRACE(append.nr);
        ASSERT_EQ(accessor->NewRecord(), 0);
        TZadVariant value;
        value.SetInteger(append.nr);
        ASSERT_EQ(accessor->SetFieldValue(1, value), 0);
        value.SetFloat(append.netto);
        ASSERT_EQ(accessor->SetFieldValue(2, value), 0);
        services.ClearError();
        EXPECT_EQ(accessor->PostRecord(), append.result);
        if (append.result < 0) {
            EXPECT_EQ(services.LastErrorCode, append.result);
            EXPECT_EQ(services.GetErrorMessage(), refused);
            EXPECT_EQ(preise->GetRecordCount(), 3);
            EXPECT_EQ(accessor->Cancel(), 0);
        }
    }
    ASSERT_EQ(preise->GetRecordCount(), 4);
    std::vector<uint8_t> stored(static_cast<size_t>(preise->GetRecordSize()));
    ASSERT_EQ(preise->ReadRecord(4, stored.data()), 0);
    double netto = 0, computed = 0;
    int32_t nr = 0;
    ASSERT_TRUE(preise->GetIntegerField(stored.data(), 1, nr));
    ASSERT_TRUE(preise->GetFloatField(stored.data(), 2, netto));
    ASSERT_TRUE(preise->GetFloatField(stored.data(), 3, computed));
    EXPECT_EQ(nr, 7);
    EXPECT_DOUBLE_EQ(netto, 2.5);
    EXPECT_DOUBLE_EQ(computed, 12.0);
    EXPECT_TRUE(positiv.EvaluateRecord(1, stored.data()));

    // The accessor goes before its table.
    session.SetDbContext(nullptr);
    context.Clear();
    session.Detach(1);
    accessor.reset();
    CloseTables();
}

// A bare name in a table's own SQL check or computed column reads that
// table's column, even where a table opened before it (in a lower slot) has
// a column of that name.
TEST_F(SqlTableLanguageTest, ATablesOwnColumnsGoBeforeAnEarlierTablesOfTheSameName) {
    StartCoreLanguage();
    RegisterSqlLanguage();
    ASSERT_EQ(Create("Alt.dat", 5, {{"Betrag", kColumnFloat, 2}}), 0);
    {
        testsupport::TableRowWriter rows(fs, "Alt.dat");
        rows.SetFloat(1, 5);
        rows.AddRow();
    }
    {
        TZadTable& table = NewTable(kScratchSlot, "Neu.dat");
        ASSERT_EQ(table.PrepareCreate(5), 0);
        TZadDataFile1& data = *table.DataFile();
        ASSERT_EQ(data.AddColumn("Betrag", kColumnFloat, u"", u"", 0, 2), 0);
        ASSERT_EQ(
            data.AddColumn("Doppelt", kColumnFloat, u"Betrag * 2", u"", kColumnFlagExprKind1, 2),
            0);
        ASSERT_EQ(data.AddConstraint("Obergrenze", u"Betrag < 100"), 0);
        ASSERT_EQ(table.CreateTable(nullptr, nullptr), 0);
        session.Detach(kScratchSlot);
    }
    TZadDbContext context(&session, uint8_t{0});
    session.SetDbContext(&context);
    std::vector<std::unique_ptr<TZadAccessor>> accessors;
    const auto open = [&](uint16_t slot, const std::string& file) {
        TZadTable* table = &NewTable(slot, file);
        accessors.push_back(std::make_unique<TZadAccessor>(session, kDefaultAccessorName, slot));
        session.Attach(slot, table, accessors.back().get());
        context.AddAccessor(*accessors.back());
        table->SetFlags(tabletest::kAllRights);
        EXPECT_EQ(table->Activate(0), 0) << rtl::WideToAnsi(services.GetErrorMessage());
        return table;
    };
    open(1, "Alt.dat");
    ASSERT_EQ(accessors[0]->First(), 0);
    TZadTable* neu = open(2, "Neu.dat");
    // Alt's row (5) stands in Alt's accessor and would pass the check.
    const struct {
        double betrag;
        int16_t result;
    } appends[] = {{200, -167}, {50, 0}};
    TZadAccessor& writer = *accessors[1];
    for (const auto& append : appends) {
        SCOPED_TRACE(append.betrag);
        ASSERT_EQ(writer.NewRecord(), 0);
        TZadVariant value;
        value.SetFloat(append.betrag);
        ASSERT_EQ(writer.SetFieldValue(1, value), 0);
        EXPECT_EQ(writer.PostRecord(), append.result);
        if (append.result < 0) {
            EXPECT_EQ(writer.Cancel(), 0);
        }
    }
    EXPECT_EQ(neu->GetRecordCount(), 1);
    // The row of 50, computed from its own Betrag.
    std::vector<uint8_t> stored(static_cast<size_t>(neu->GetRecordSize()));
    ASSERT_EQ(neu->ReadRecord(neu->GetRecordCount(), stored.data()), 0);
    double betrag = 0, doppelt = 0;
    ASSERT_TRUE(neu->GetFloatField(stored.data(), 1, betrag));
    ASSERT_TRUE(neu->GetFloatField(stored.data(), 2, doppelt));
    EXPECT_DOUBLE_EQ(betrag, 50.0);
    EXPECT_DOUBLE_EQ(doppelt, 100.0);

    session.SetDbContext(nullptr);
    context.Clear();
    session.Detach(2);
    session.Detach(1);
    accessors.clear();
    CloseTables();
}

}  // namespace
}  // namespace sqltest
