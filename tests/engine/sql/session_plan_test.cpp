// The session's query plan, as the language's record scans use it: built
// over the session's context, it puts the table's accessor on each row.

#include "engine/language/table_sets.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace sessiontest {
namespace {

// Appends three rows to a new table, builds the session's plan over that table alone and walks it
// twice. The plan itself returns no rows: Next moves the session's accessor for the slot, and the
// test reads the record number there.
class SessionPlanTest : public SessionFixture {
protected:
    SessionPlanTest() : SessionFixture(47) {}
};

TEST_F(SessionPlanTest, ThePlanOfTheSessionVisitsEveryRowOfItsTable) {
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Kunde", PlainColumns()), 0) << Message();
    const int16_t opened = Open("Kunde");
    ASSERT_GT(opened, 0) << Message();
    const auto slot = static_cast<uint16_t>(opened);
    zad::TZadRelation& table = *session->GetRelation(slot);
    ASSERT_EQ(table.BeginWrite(), 0);
    // The table is new, so these rows become records 1, 2 and 3, the numbers expected from each
    // pass.
    for (const char* name : {"Meier", "Koch", "Wagner"}) {
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), 0);
        table.InitRecord(record.data());
        table.SetStringField(record.data(), 1, name, false);
        ASSERT_GT(table.AppendRecord(record.data(), nullptr), 0) << Message();
    }
    ASSERT_EQ(table.EndWrite(), 0);

    std::unique_ptr<zad::IZadQueryExecutionPlan> plan = session->CreateQueryExecutionPlan();
    ASSERT_NE(plan, nullptr);
    zad::TZadTableSet tables{};
    zad::TableSetInclude(tables, slot);
    plan->Build(*session->GetDbContext(), tables);
    ASSERT_EQ(plan->GetRelationCount(), 1);
    EXPECT_EQ(plan->GetRelationNo(0), slot);

    zad::IZadAccessor* accessor = session->GetAccessor(slot);
    ASSERT_NE(accessor, nullptr);
    // One read bracket spans both passes.
    ASSERT_EQ(table.BeginRead(), 0);
    // The second pass shows that Rewind restarts a plan that has already run to its end.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int32_t> visited;
        plan->Rewind();
        while (plan->Next()) visited.push_back(accessor->GetRecNo());
        EXPECT_EQ(visited, (std::vector<int32_t>{1, 2, 3})) << "pass " << pass;
    }
    table.EndRead();
    // Next answers only true or false, so a failed fetch has to be asked for separately.
    EXPECT_EQ(plan->GetFetchError(), 0);
}

}  // namespace
}  // namespace sessiontest
