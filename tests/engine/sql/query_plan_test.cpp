/*
 * Defines helpers of the PlanTest fixture and checks plans put together by hand instead of from a
 * SELECT. Relations and joins are added in postfix order, operands before the join that takes
 * them, and Finish closes the tree; key ranges, filters and start records are set after that. Rows
 * then rewinds the plan and pulls combinations with Next, reading positions from the shared
 * context. Joins get their conditions as raw pointers, so the owner has to keep them while the
 * plan runs.
 */
#include "engine/sql/query_plan.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/adl_model.h"
#include "engine/sql/sql_expression.h"
#include "engine/sql/sql_parser.h"
#include "tests/engine/sql/plan_fixture.h"
#include "tests/engine/sql/sql_fixture.h"

namespace plantest {

using zad::TZadQueryExecutionPlan;

std::unique_ptr<zad::TZadSearchCondition> PlanTest::Condition(const std::u16string& text) {
    auto condition = sqltest::ParseCondition(text);
    condition->Bind(context, 0, {}, nullptr);
    return condition;
}

// Takes a SELECT through parsing, checking, binding and plan building, and returns the code of
// BuildForSelect, 0 on success. Text that is no query gives -1 and leaves the previous query and
// plan in place.
int16_t PlanTest::Prepare(std::u16string_view text, uint8_t bindMode) {
    // The accessors are shared by successive plans, so access and position left by an earlier one
    // are reset first.
    for (auto& accessor : accessors) {
        accessor->SetAccess(0, 255);
        accessor->ResetPosition();
    }
    zad::TSqlParser parser;
    parser.SqlText = zad::WideString(text);
    std::unique_ptr<zad::TZadSqlCommand> statement = parser.FirstStatement(&session);
    auto* typed = dynamic_cast<zad::TZadSqlQuery*>(statement.get());
    EXPECT_NE(typed, nullptr);
    if (typed == nullptr) return -1;
    statement.release();
    query.reset(typed);
    query->AfterParse();
    query->Check(context, 2);
    query->Bind(context, bindMode);
    plan = std::make_unique<zad::TZadQueryExecutionPlan>(&session);
    return plan->BuildForSelect(*query, context);
}

// Record numbers stand in the order of the relations argument, not of the plan; 0 marks a relation
// without a current record, as on the unmatched side of an outer join.
std::vector<std::string> PlanTest::Rows(TZadQueryExecutionPlan& plan,
                                        const std::vector<uint16_t>& relations) {
    std::vector<std::string> rows;
    plan.Rewind();
    while (plan.Next()) {
        std::string row;
        for (uint16_t r : relations) {
            if (!row.empty()) row += "-";
            zad::IZadAccessor* accessor = context.GetAccessor(r);
            row += std::to_string(accessor->HasCurrentRecord() ? accessor->GetRecNo() : 0);
        }
        rows.push_back(row);
        // Ends a plan that never runs out; the 10001st row is the last one kept.
        if (rows.size() > 10000) break;
    }
    return rows;
}

namespace {

using Rows_ = std::vector<std::string>;

// A constant as a range bound.
std::unique_ptr<zad::TZadExpression> Constant(int32_t value) {
    auto factor = zad::TZadSimpleFactor::MakeConstant(sqltest::Wide(std::to_string(value)), 0);
    factor->Value.SetInteger(value);
    return zad::TZadExpression::OfFactor(std::move(factor));
}

class PlanJoinTest : public PlanTest {
protected:
    PlanJoinTest() {
        // a.k: 1 2 3; b.k: 2 3 3 4.
        AddRows(kA, {{1, 10, 5, "a1"}, {2, 20, 5, "a2"}, {3, 30, 6, "a3"}});
        // The repeated 3 gives one a row two partners, while 1 in a and 4 in b have none, so each
        // kind of join yields a different result.
        AddRows(kB, {{2, 0, 0, "b1"}, {3, 0, 0, "b2"}, {3, 0, 0, "b3"}, {4, 0, 0, "b4"}});
    }

    // a <kind> b ON a.k = b.k.
    Rows_ Join(uint8_t kind) {
        TZadQueryExecutionPlan plan(&session);
        plan.SetContext(&context);
        plan.AddRelation(kA);
        plan.AddRelation(kB);
        conditions.push_back(Condition(u"a.k = b.k"));
        plan.AddConditionJoin(kind, conditions.back().get());
        plan.Finish();
        return Rows(plan, {kA, kB});
    }
};

TEST_F(PlanJoinTest, OuterJoinsKeepTheirUnmatchedRowsWithNulls) {
    EXPECT_EQ(Join(zad::kPlanInner), (Rows_{"2-1", "3-2", "3-3"}));
    // The left row without partner once, its right side on no record.
    EXPECT_EQ(Join(zad::kPlanLeft), (Rows_{"1-0", "2-1", "3-2", "3-3"}));
    // Matched pairs in left order, then the unmatched right rows.
    EXPECT_EQ(Join(zad::kPlanRight), (Rows_{"2-1", "3-2", "3-3", "0-4"}));
    EXPECT_EQ(Join(zad::kPlanFull), (Rows_{"1-0", "2-1", "3-2", "3-3", "0-4"}));
}

TEST_F(PlanJoinTest, ARewoundPlanGivesTheSameRowsAgain) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    auto on = Condition(u"a.k = b.k");
    plan.AddConditionJoin(zad::kPlanFull, on.get());
    plan.Finish();
    const Rows_ first = Rows(plan, {kA, kB});
    EXPECT_EQ(Rows(plan, {kA, kB}), first);
    // Three pairs, 1-0 and 0-4 make 5: the count covers the last pass, not both.
    EXPECT_EQ(plan.RowCount(), 5);
    EXPECT_EQ(plan.GetFetchError(), 0);
}

TEST_F(PlanJoinTest, KeyRangesReadOnlyTheMatchingIndexEntries) {
    const int16_t ax = Index(kA, "ax", u"x");
    const int16_t bk = Index(kB, "bk", u"k");
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    plan.AddConditionJoin(zad::kPlanCross, nullptr);
    plan.Finish();
    // a through x in [20, 30]; b through k = a.k of the current a row.
    zad::TZadRangeExpressions forA;
    forA.push_back(Constant(20));
    forA.push_back(Constant(30));
    plan.SetKeyRanges(kA, ax, std::move(forA));
    zad::TZadRangeExpressions forB;
    auto ak = Condition(u"a.k = 0");  // its left side reads a.k
    // The same expression as lower and upper bound makes an equality. It is evaluated for the
    // current a row, so a has to be read before b.
    forB.push_back(ak->Term->Factor->Left->Clone());
    forB.push_back(ak->Term->Factor->Left->Clone());
    plan.SetKeyRanges(kB, bk, std::move(forB));
    EXPECT_EQ(Rows(plan, {kA, kB}), (Rows_{"2-1", "3-2", "3-3"}));
    EXPECT_EQ(Visits(plan, kA), 2);
    // One entry for k = 2 and two for k = 3, where reading b whole for both a rows would take 8.
    EXPECT_EQ(Visits(plan, kB), 3);
    // A second range is not taken once an index is chosen.
    zad::TZadRangeExpressions again;
    again.push_back(Constant(10));
    again.push_back(Constant(10));
    // Taking x = 10 would leave only row 1 of a, whose k = 1 has no match in b, and the result
    // would be empty.
    plan.SetKeyRanges(kA, ax, std::move(again));
    EXPECT_EQ(Rows(plan, {kA, kB}).size(), 3u);
}

TEST_F(PlanJoinTest, ARangeOnADescendingFieldKeepsItsRows) {
    const int16_t ax = Index(kA, "axdesc", u"-x");
    TZadQueryExecutionPlan plan(&session);
    plan.BuildSingle(context, kA);
    zad::TZadRangeExpressions range;
    range.push_back(Constant(15));
    // A null bound leaves that side open, so the range is x >= 15. The index runs downwards, which
    // puts 30 (row 3) before 20 (row 2).
    range.push_back(nullptr);
    plan.SetKeyRanges(kA, ax, std::move(range));
    EXPECT_EQ(Rows(plan, {kA}), (Rows_{"3", "2"}));
}

TEST_F(PlanJoinTest, AFailingFilterOnTheOuterRelationSkipsItsInnerRows) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    plan.AddConditionJoin(zad::kPlanCross, nullptr);
    plan.Finish();
    auto where = Condition(u"a.x = 20");
    // A filter returns a negative number to accept a row, or else the level to advance. The level
    // of a, the outermost, drops the current a row with its remaining b rows.
    plan.Filter = [&] {
        const int16_t level = where->LevelTest();
        return level < 0 ? level : static_cast<int16_t>(plan.GetLevel(kA));
    };
    EXPECT_EQ(Rows(plan, {kA, kB}), (Rows_{"2-1", "2-2", "2-3", "2-4"}));
    // Rows 1 and 3 of a fail with the first b row: the other b rows are
    // skipped for them.
    EXPECT_EQ(Visits(plan, kB), 6);
}

TEST_F(PlanTest, AnAdvanceIsTakenOnceThenRowsAreReadNormally) {
    AddRows(kA, {{1, 10, 0, ""}, {2, 20, 0, ""}});
    AddRows(kB, {{9, 0, 0, ""}, {2, 0, 0, ""}});
    AddRows(kC, {{2, 0, 0, ""}});
    zad::TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    plan.AddConditionJoin(zad::kPlanCross, nullptr);
    plan.AddRelation(kC);
    auto on = Condition(u"c.k = b.k");
    plan.AddConditionJoin(zad::kPlanInner, on.get());
    plan.Finish();
    auto where = Condition(u"a.x = 20");
    plan.Filter = [&] {
        // The first b row (k = 9) has no partner in c, so the filter first sees a1 with b's second
        // row and asks to advance a. If that request still held at a2, its second b row would be
        // lost too.
        return where->LevelTest() < 0 ? int16_t{-1} : static_cast<int16_t>(plan.GetLevel(kA));
    };
    // a1 fails and is advanced; a2's first b row has no c partner, its
    // second one has.
    EXPECT_EQ(Rows(plan, {kA, kB, kC}), (Rows_{"2-2-1"}));
}

TEST_F(PlanJoinTest, AFixedRecordIsDeliveredOnce) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    auto on = Condition(u"a.k = b.k");
    plan.AddConditionJoin(zad::kPlanInner, on.get());
    plan.Finish();
    // Rows rewinds after this and the start stays. a stands on record 3 (k = 3) for its two b
    // partners, and no other a row follows.
    plan.StartAt(kA, 3);
    EXPECT_EQ(Rows(plan, {kA, kB}), (Rows_{"3-2", "3-3"}));
}

TEST_F(PlanJoinTest, AReadErrorEndsThePassAndIsKept) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    plan.AddConditionJoin(zad::kPlanCross, nullptr);
    plan.Finish();
    // A full pass gives 3 * 4 = 12 rows. Next shows the failure only by ending the pass, so
    // GetFetchError is what tells it from a normal end; LastErrorCode holds the negated code.
    Table(kB).FailReadsAfter(5, 71);
    const Rows_ rows = Rows(plan, {kA, kB});
    EXPECT_LT(rows.size(), 12u);
    EXPECT_EQ(plan.GetFetchError(), 71);
    EXPECT_EQ(services.LastErrorCode, -71);
    // The next pass starts clean.
    Table(kB).FailReadsAfter(-1, 0);
    EXPECT_EQ(Rows(plan, {kA, kB}).size(), 12u);
    EXPECT_EQ(plan.GetFetchError(), 0);
}

TEST_F(PlanJoinTest, LevelsAndRelationOrderFollowTheTree) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    // Added out of slot order, to show that order and levels come from the tree, outermost first.
    // Finish gives 2, the level of the innermost relation.
    plan.AddRelation(kB);
    plan.AddRelation(kC);
    plan.AddRelation(kA);
    plan.AddConditionJoin(zad::kPlanCross, nullptr);
    plan.AddConditionJoin(zad::kPlanCross, nullptr);
    EXPECT_EQ(plan.Finish(), 2);
    EXPECT_EQ(plan.RelationOrder(), (std::vector<uint16_t>{kB, kC, kA}));
    EXPECT_EQ(plan.GetLevel(kB), 0);
    EXPECT_EQ(plan.GetLevel(kC), 1);
    EXPECT_EQ(plan.GetLevel(kA), 2);
    EXPECT_EQ(plan.GetAccessor(kC), &Accessor(kC));
    EXPECT_EQ(plan.GetAccessor(9), nullptr);
}

// ---- Link joins ----------------------------------------------------------------

zad::TZadShortKeyFieldList Fields(int32_t column) {
    // Describes one key field by column number, size and type. Only one byte of the column is
    // stored, so it has to stay below 256.
    zad::TZadShortKeyFieldList list{};
    list[0] = static_cast<uint8_t>(column);
    list[1] = 0;
    list[2] = 5;  // a nullable LongInt: four bytes and the null byte
    list[3] = 0;
    list[4] = zad::kColumnLongInt;
    return list;
}

TEST_F(PlanJoinTest, ALinkJoinReadsTheRightSideThroughAnIndexItMakes) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    // b.k joins a.k.
    plan.AddLinkJoin(zad::kPlanInner, kB, Fields(kK), Fields(kK), kA);
    plan.Finish();
    // Counted after Finish, so the growth checked below comes from the pass in Rows.
    const int16_t before = Table(kB).GetIndexCount();
    EXPECT_EQ(Rows(plan, {kA, kB}), (Rows_{"2-1", "3-2", "3-3"}));
    EXPECT_GT(Table(kB).GetIndexCount(), before);
    EXPECT_EQ(Visits(plan, kB), 3);
}

TEST_F(PlanJoinTest, ALinkJoinOverRelationsOnNeitherSideIsRefused) {
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    try {
        // kC was never added, so the link fits neither side. The refusal leaves the plan usable:
        // the next join goes to the same one.
        plan.AddLinkJoin(zad::kPlanInner, kC, Fields(kK), Fields(kK), kA);
        FAIL() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_STREQ(e.what(), "Invalid link");
    }
    // Named the other way round it is taken.
    plan.AddLinkJoin(zad::kPlanInner, kA, Fields(kK), Fields(kK), kB);
    plan.Finish();
    EXPECT_EQ(Rows(plan, {kA, kB}).size(), 3u);
}

TEST_F(PlanJoinTest, ALinkJoinWithoutAnIndexToMakeFails) {
    Table(kB).SetResultSet(true);  // a result set never gets a temporary index
    TZadQueryExecutionPlan plan(&session);
    plan.SetContext(&context);
    plan.AddRelation(kA);
    plan.AddRelation(kB);
    plan.AddLinkJoin(zad::kPlanInner, kB, Fields(kK), Fields(kK), kA);
    plan.Finish();
    try {
        // Finish has already passed: the index is needed only when a pass starts, so the failure
        // comes out here.
        plan.Rewind();
        FAIL() << "no exception";
    } catch (const rtl::Exception& e) {
        EXPECT_STREQ(e.what(), "Could not create index.");
    }
}

}  // namespace
}  // namespace plantest
