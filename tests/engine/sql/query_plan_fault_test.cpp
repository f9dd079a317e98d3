// The query plan over an engine table whose data file stops reading: the
// rows end, and the plan keeps the read's error instead of passing the
// short result off as complete.

#include <gtest/gtest.h>

#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/query_plan.h"
#include "engine/storage/engine_messages.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/table_rows.h"

namespace tabletest {
namespace {

constexpr uint16_t kKunden = 1;
constexpr int kRows = 3000;

// Kunden (Nr, Name) with a primary key on Nr, 3000 rows. A plan's step in
// physical order reads no record (the record is read when a column is), so
// the plan reads in the key's order, whose steps read the index file: the
// table is opened a second time so that none of its index pages is cached.
class PlanFaultTest : public TableFixture {
protected:
    PlanFaultTest() {
        UseFaultFileSystem();
        EXPECT_EQ(
            Create("Kunden.dat", 5, {{"Nr", zad::kColumnLongInt}, {"Name", zad::kColumnString, 40}},
                   Keys().Primary("KundenNr", "Nr")),
            0);
        {
            testsupport::TableRowWriter rows(fs, "Kunden.dat");
            for (int n = 1; n <= kRows; ++n) {
                rows.SetLongInt(1, n);
                rows.SetString(2, "Kunde " + std::to_string(n));
                rows.AddRow();
            }
        }
        TZadTable* filled = Open(kKunden, "Kunden.dat");
        EXPECT_NE(filled, nullptr);
        EXPECT_EQ(filled->RefillIndexes({}), 0);
        session.Detach(kKunden);
        CloseTables();
        table = Open(kKunden, "Kunden.dat");
        EXPECT_NE(table, nullptr);
        accessor = std::make_unique<zad::TZadAccessor>(session, "Plan", kKunden);
        accessor->SetAccess(zad::IZadAccessor::kIndexOrder, table->PrimaryIndex);
        context.AddAccessor(*accessor);
    }
    ~PlanFaultTest() override {
        accessor.reset();
        CloseTables();
    }

    // Reads of the index file fail once that many more went through.
    void FailReadsAfter(int reads) {
        auto left = std::make_shared<int>(reads);
        fault->FailWhen([left](const testsupport::FsCallInfo& call) {
            const std::string_view name = call.Name;
            return call.Kind == testsupport::FsCall::kRead && name.ends_with(".ind") &&
                   (*left)-- <= 0;
        });
    }
    int Rows(zad::TZadQueryExecutionPlan& plan) {
        int rows = 0;
        plan.Rewind();
        while (plan.Next() && rows <= kRows) ++rows;
        return rows;
    }

    TZadTable* table = nullptr;
    zad::TZadDbContext context{&session, uint8_t{0}};
    std::unique_ptr<zad::TZadAccessor> accessor;
};

TEST_F(PlanFaultTest, AReadThatFailsEndsTheRowsWithItsErrorKept) {
    zad::TZadQueryExecutionPlan plan(&session);
    plan.BuildSingle(context, kKunden);
    FailReadsAfter(2);
    services.ClearError();
    const int rows = Rows(plan);
    EXPECT_GT(rows, 0);
    EXPECT_LT(rows, kRows);
    // The step's read error is kept; the session's error is the first one
    // recorded, the index file's own.
    EXPECT_EQ(plan.GetFetchError(), zad::kMsgReadError);
    EXPECT_EQ(services.LastErrorCode, -zad::kMsgIndexReadError);
    // The file reads again: a new pass reads every row and forgets the error.
    fault->FailWhen({});
    EXPECT_EQ(Rows(plan), kRows);
    EXPECT_EQ(plan.GetFetchError(), 0);
}

}  // namespace
}  // namespace tabletest
