// Column expressions of the engine table: the passes that let expressions
// read each other, the kinds a mask selects, the NULL and type checks, the
// read locks of the tables the expressions read, and UpdateRecord running
// the computed columns.

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "engine/language/calculation.h"
#include "engine/language/column_defs.h"
#include "engine/language/table_sets.h"
#include "engine/storage/column_layout.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/mem_relation.h"

namespace tabletest {
namespace {

using zad::kColumnLongInt;
using zad::TZadVariant;

// An expression computed by a function of the record; counts its runs and
// names the tables it reads.
class ScriptedCalculation : public zad::TZadCalculation {
public:
    using TBody = std::function<void(const uint8_t* record, TZadVariant& value)>;
    ScriptedCalculation(TBody body, int& runs, zad::TZadTableSet reads = {})
        : TZadCalculation(nullptr, u"scripted"),
          body_(std::move(body)),
          runs_(runs),
          reads_(reads) {}

    bool IsSqlLanguage() const override { return false; }
    void PrepareForRelation(uint16_t relationNumber) override { RelationNumber = relationNumber; }
    void Reset() override { RelationNumber = 0; }
    void CalculateForRecord(uint16_t, uint8_t* record, TZadVariant& value) override {
        ++runs_;
        if (OnRun) OnRun();
        body_(record, value);
    }
    zad::TZadTableSet ReadTables() const override { return reads_; }

    std::function<void()> OnRun;

private:
    TBody body_;
    int& runs_;
    zad::TZadTableSet reads_;
};

class TableTriggersTest : public TableFixture {
protected:
    // Nr, then A and B computed on every write (flag 1 alone), then C a
    // default (kind 1) and D accepting NULL.
    TZadTable& Werte() {
        const uint32_t computed = zad::kColumnFlagExprKind1;
        EXPECT_EQ(Create("Werte.dat", 5,
                         {{"Nr", kColumnLongInt},
                          {"A", kColumnLongInt, 0, computed},
                          {"B", kColumnLongInt, 0, computed},
                          {"C", kColumnLongInt},
                          {"D", kColumnLongInt, 0, computed | zad::kColumnFlagNullable}}),
                  0);
        TZadTable* table = Open(1, "Werte.dat");
        EXPECT_NE(table, nullptr);
        return *table;
    }

    int32_t Field(TZadTable& table, const std::vector<uint8_t>& record, int32_t column) {
        int32_t value = 0;
        table.GetIntegerField(record.data(), column, value);
        return value;
    }

    ScriptedCalculation& Expression(TZadTable& table, int32_t column,
                                    ScriptedCalculation::TBody body, zad::TZadTableSet reads = {}) {
        auto calculation =
            std::make_unique<ScriptedCalculation>(std::move(body), runs[column], reads);
        ScriptedCalculation& made = *calculation;
        table.GetColumnDef(column)->SetCalculation(std::move(calculation));
        return made;
    }
    // column := f(other column of the record)
    ScriptedCalculation& Expression(TZadTable& table, int32_t column, int32_t from,
                                    std::function<int64_t(int32_t)> f) {
        return Expression(table, column, [&table, from, f](const uint8_t* record, TZadVariant& v) {
            int32_t value = 0;
            table.GetIntegerField(record, from, value);
            v.SetInteger(f(value));
        });
    }

    std::map<int32_t, int> runs;
};

TEST_F(TableTriggersTest, PassesSettleExpressionsThatReadLaterOnes) {
    TZadTable& table = Werte();
    // A reads B, whose expression comes after it: the second pass gives A
    // B's new value, the third changes nothing and ends the run.
    Expression(table, 2, 3, [](int32_t b) { return b + 1; });
    Expression(table, 3, 1, [](int32_t nr) { return nr * 2; });
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    table.SetIntegerField(record.data(), 1, 20, false);

    ASSERT_EQ(table.RunTriggers(record.data(), zad::kExprKindComputed), 0);
    EXPECT_EQ(Field(table, record, 2), 41);
    EXPECT_EQ(Field(table, record, 3), 40);
    EXPECT_EQ(runs[2], 3);
    EXPECT_EQ(runs[3], 3);
}

TEST_F(TableTriggersTest, RunsAndPassesPerCase) {
    struct Case {
        const char* Name;
        int32_t Before;  // column A's value in the record
        std::function<int64_t(int32_t)> Expression;
        uint8_t Mask;
        int ExpectedRuns;
        int32_t ExpectedA;
    };
    const Case cases[] = {
        // An unchanged value costs one run.
        {"settled", 7, [](int32_t) { return 7; }, zad::kExprKindComputed, 1, 7},
        {"one change", 0, [](int32_t) { return 7; }, zad::kExprKindComputed, 2, 7},
        // An expression that never settles stops after one pass per column.
        {"never settles", 0, [](int32_t a) { return a + 1; }, zad::kExprKindComputed, 5, 5},
        // The mask of a new record's defaults alone leaves computed columns.
        {"other kind", 3, [](int32_t) { return 7; }, zad::kExprKindDefault, 0, 3},
    };
    TZadTable& table = Werte();
    for (const Case& c : cases) {
        runs.clear();
        Expression(table, 2, 2, c.Expression);
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
        table.SetIntegerField(record.data(), 2, c.Before, false);
        EXPECT_EQ(table.RunTriggers(record.data(), c.Mask), 0) << c.Name;
        EXPECT_EQ(runs[2], c.ExpectedRuns) << c.Name;
        EXPECT_EQ(Field(table, record, 2), c.ExpectedA) << c.Name;
    }
}

TEST_F(TableTriggersTest, NullAndTypeMismatchEndTheRunWithTheirCodes) {
    TZadTable& table = Werte();
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    const auto null = [](const uint8_t*, TZadVariant& v) { v.SetNull(); };

    // A column that accepts NULL takes it.
    Expression(table, 5, null);
    EXPECT_EQ(table.RunTriggers(record.data(), zad::kExprKindComputed), 0);

    Expression(table, 3, null);
    EXPECT_EQ(table.RunTriggers(record.data(), zad::kExprKindComputed), -47);
    EXPECT_EQ(LastError(), -47);
    EXPECT_EQ(LastArgument(), "B");

    Expression(table, 3, [](const uint8_t*, TZadVariant& v) { v.Kind = zad::kVariantObject; });
    EXPECT_EQ(table.RunTriggers(record.data(), zad::kExprKindComputed), -44);
    EXPECT_EQ(LastError(), -44);
    EXPECT_TRUE(LastArgument().ends_with("->LongInt")) << LastArgument();
}

TEST_F(TableTriggersTest, TheTablesTheExpressionsReadAreReadLockedForTheRun) {
    TZadTable& table = Werte();
    testsupport::MemRelation other(&services);
    session.Attach(2, &other);
    zad::TZadTableSet reads;
    zad::TableSetInclude(reads, 2);
    int lockedDuringRun = -1;
    ScriptedCalculation& a = Expression(
        table, 2, [](const uint8_t*, TZadVariant& v) { v.SetInteger(1); }, reads);
    a.OnRun = [&] { lockedDuringRun = other.GetReadLockCount() + 10 * table.GetReadLockCount(); };
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));

    ASSERT_EQ(table.RunTriggers(record.data(), zad::kExprKindComputed), 0);
    EXPECT_EQ(lockedDuringRun, 11);
    EXPECT_EQ(other.GetReadLockCount(), 0);
    EXPECT_EQ(table.GetReadLockCount(), 0);

    // A refused lock ends the run before any expression, the table's own
    // read lock given back, the code recorded without argument.
    other.SetReadLockResult(-104);
    runs.clear();
    EXPECT_EQ(table.RunTriggers(record.data(), zad::kExprKindComputed), -104);
    EXPECT_EQ(runs[2], 0);
    EXPECT_EQ(LastError(), -104);
    EXPECT_EQ(LastArgument(), "");
    EXPECT_EQ(table.GetReadLockCount(), 0);
    session.Detach(2);
}

TEST_F(TableTriggersTest, UpdateRecordComputesItsColumnsAndAFailureWritesNothing) {
    TZadTable& table = Werte();
    Expression(table, 2, 1, [](int32_t nr) { return nr * 10; });
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    table.SetIntegerField(record.data(), 1, 1, false);
    table.SetIntegerField(record.data(), 3, 0, false);
    table.SetIntegerField(record.data(), 4, 0, false);
    ASSERT_EQ(table.AppendRecord(record.data(), nullptr), 1);

    std::vector<uint8_t> old = record;
    table.SetIntegerField(record.data(), 1, 4, false);
    ASSERT_EQ(table.UpdateRecord(record.data(), old.data(), 1, nullptr), 0);
    std::vector<uint8_t> stored(record.size());
    ASSERT_EQ(table.ReadRecord(1, stored.data()), 0);
    EXPECT_EQ(Field(table, stored, 2), 40);

    // A failing expression leaves the stored record as it was.
    Expression(table, 3, [](const uint8_t*, TZadVariant& v) { v.SetNull(); });
    std::vector<uint8_t> changed = stored;
    table.SetIntegerField(changed.data(), 1, 9, false);
    EXPECT_EQ(table.UpdateRecord(changed.data(), stored.data(), 1, nullptr), -47);
    std::vector<uint8_t> after(record.size());
    ASSERT_EQ(table.ReadRecord(1, after.data()), 0);
    EXPECT_EQ(after, stored);
}

}  // namespace
}  // namespace tabletest
