// Plans of SELECTs: join order, index choice and key ranges from the
// conditions, and the rows they give.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/query_plan.h"
#include "engine/sql/sql_query.h"
#include "tests/engine/sql/plan_fixture.h"
#include "tests/engine/sql/sql_fixture.h"

namespace plantest {
namespace {

using Rows_ = std::vector<std::string>;

class SelectPlanTest : public PlanTest {
protected:
    // The rows as record numbers of the relations, sorted.
    Rows_ Sorted(const std::vector<uint16_t>& relations) {
        Rows_ rows = Rows(*plan, relations);
        std::sort(rows.begin(), rows.end());
        return rows;
    }
    int16_t IndexOf(uint16_t relation) { return plan->FindNode(relation)->IndexNo; }
};

TEST_F(SelectPlanTest, EqualitiesReadByIndexRangesPerOuterRow) {
    // a.x = 20 for rows 2 and 4; b.x matches a.z.
    AddRows(kA, {{1, 10, 7, ""}, {2, 20, 7, ""}, {3, 30, 8, ""}, {4, 20, 8, ""}});
    AddRows(kB, {{1, 7, 0, ""}, {2, 8, 0, ""}, {3, 7, 0, ""}, {4, 9, 0, ""}});
    const int16_t ax = Index(kA, "ax", u"x");
    const int16_t bx = Index(kB, "bx", u"x");
    ASSERT_EQ(Prepare(u"SELECT * FROM a, b WHERE a.x = 20 AND b.x = a.z"), 0);
    EXPECT_EQ(plan->RelationOrder(), (std::vector<uint16_t>{kA, kB}));
    EXPECT_EQ(IndexOf(kA), ax);
    EXPECT_EQ(IndexOf(kB), bx);
    EXPECT_EQ(Sorted({kA, kB}), (Rows_{"2-1", "2-3", "4-2"}));
    EXPECT_EQ(Visits(*plan, kA), 2);
    EXPECT_EQ(Visits(*plan, kB), 3);
}

TEST_F(SelectPlanTest, EachRelationAfterTheFirstIsJoinedToOneReadBefore) {
    // A chain a - b - c - d written as a, d, b, c, every score 8: read in
    // written order, d would be read whole for every row of a.
    AddRows(kA, {{1, 5, 0, ""}, {2, 5, 0, ""}, {3, 6, 0, ""}});
    AddRows(kB, {{1, 10, 0, ""}, {2, 20, 0, ""}, {3, 30, 0, ""}});
    AddRows(kC, {{10, 100, 0, ""}, {20, 200, 0, ""}, {40, 400, 0, ""}});
    AddRows(kD, {{100, 0, 7, ""}, {200, 0, 8, ""}, {300, 0, 7, ""}});
    ASSERT_EQ(Prepare(u"SELECT * FROM a, d, b, c WHERE a.x = 5 AND a.k = b.k AND b.x = c.k "
                      u"AND c.x = d.k AND d.z = 7"),
              0);
    EXPECT_EQ(plan->RelationOrder(), (std::vector<uint16_t>{kA, kB, kC, kD}));
    EXPECT_EQ(Sorted({kA, kB, kC, kD}), (Rows_{"1-1-1-1"}));
    const int64_t visits = Visits(*plan, kD);
    // Terms written deepest first are tested shallowest first: a row that
    // fails on a is skipped at a, not at d.
    ASSERT_EQ(Prepare(u"SELECT * FROM a, d, b, c WHERE d.z = 7 AND c.x = d.k AND b.x = c.k "
                      u"AND a.k = b.k AND a.x = 5"),
              0);
    EXPECT_EQ(Sorted({kA, kB, kC, kD}), (Rows_{"1-1-1-1"}));
    EXPECT_EQ(Visits(*plan, kD), visits);
    // Nothing joins b to another table: c, joined to a, comes before it
    // though b's score is as high.
    ASSERT_EQ(Prepare(u"SELECT * FROM b, c, a WHERE b.x = 10 AND a.x = 5 AND a.k = c.k"), 0);
    EXPECT_EQ(plan->RelationOrder(), (std::vector<uint16_t>{kA, kC, kB}));
}

TEST_F(SelectPlanTest, ATermFoundTrueIsTestedAgainOnceOneOfItsRowsMoves) {
    // b's last row has z NULL: its term with c is unknown there, never true.
    AddRows(kA, {{1, 5, 0, ""}, {2, 5, 0, ""}, {3, 6, 0, ""}});
    AddRows(kB, {{1, 10, 1, ""}, {1, 20, 2, ""}, {2, 10, 1, ""}, {2, 10, std::nullopt, ""}});
    AddRows(kC, {{10, 1, 0, ""}, {20, 1, 0, ""}, {10, 1, 0, ""}});
    const Rows_ expected{"1-1-1", "1-1-3", "2-3-1", "2-3-3"};
    // Plain terms only; with a negated one; with one that is no bare
    // column: the same rows in the same order, run after run.
    for (const char16_t* text :
         {u"SELECT * FROM c, b, a WHERE c.k = b.x AND b.k = a.k AND a.x = 5 AND b.z = c.x",
          u"SELECT * FROM c, b, a WHERE c.k = b.x AND b.k = a.k AND NOT a.x = 6 AND b.z = c.x",
          u"SELECT * FROM c, b, a WHERE c.k = b.x AND b.k = a.k AND a.x + 0 = 5 AND b.z = c.x"}) {
        ASSERT_EQ(Prepare(text), 0) << rtl::WideToAnsi(text);
        EXPECT_EQ(Rows(*plan, {kA, kB, kC}), expected) << rtl::WideToAnsi(text);
        EXPECT_EQ(Rows(*plan, {kA, kB, kC}), expected) << rtl::WideToAnsi(text);
    }
}

TEST_F(SelectPlanTest, WhichConditionsChooseAnIndex) {
    AddRows(kA, {{1, 10, 0, "Kiel"}, {2, 20, 0, "Bonn"}, {3, 30, 0, "Ulm"}});
    Index(kA, "as", u"s");
    Index(kA, "ax", u"x");
    struct Case {
        std::u16string_view where;
        bool indexed;
        Rows_ rows;
    };
    const Case cases[] = {
        {u"a.s < 'M'", false, {"1", "2"}},
        {u"a.s <= 'M'", true, {"1", "2"}},
        {u"a.x < 25", true, {"1", "2"}},
        {u"a.x BETWEEN 15 AND 30", true, {"2", "3"}},
        {u"NOT (a.x < 25)", false, {"3"}},
        {u"a.x = 10 OR a.x = 30", false, {"1", "3"}},
        {u"(a.x = 10 OR a.x = 30) AND a.s = 'Ulm'", true, {"3"}},
        {u"NOT (a.x = 10 AND a.s = 'Kiel')", false, {"2", "3"}},
        {u"a.x + 0 = 20", false, {"2"}},
        {u"20 = a.x", true, {"2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sqltest::Narrow(zad::WideString(c.where)));
        ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE " + std::u16string(c.where)), 0);
        EXPECT_EQ(IndexOf(kA) >= 0, c.indexed);
        EXPECT_EQ(Sorted({kA}), c.rows);
    }
}

TEST_F(SelectPlanTest, AnIndexWhoseLeadingFieldsTheEqualitiesBindServesInAnyOrderOfTheTerms) {
    // Large enough that a missing index would be made for the query.
    std::vector<Row> many;
    for (int32_t k = 1; k <= 5000; ++k) many.push_back({k, k % 50, k % 7, ""});
    AddRows(kA, many);
    Index(kA, "ax", u"x");
    Index(kA, "azx", u"z;x");
    const int16_t before = Table(kA).GetIndexCount();
    struct Case {
        std::u16string_view where;
        const char* plan;
    };
    const Case cases[] = {
        {u"a.z = 3 AND a.x = 17", "a: index azx (z, x), range on z, x"},
        {u"a.x = 17 AND a.z = 3", "a: index azx (z, x), range on z, x"},
        {u"(a.x = 17) AND a.k > 0 AND (a.s = '' OR a.z = 3) AND a.z = 3",
         "a: index azx (z, x), range on z, x"},
        {u"a.k > 0 AND (a.x = 17 AND (a.k < 9000 AND a.z = 3))",
         "a: index azx (z, x), range on z, x"},
        // A range on the field after the bound ones still narrows.
        {u"a.x >= 17 AND a.z = 3", "a: index azx (z, x), range on z, x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sqltest::Narrow(zad::WideString(c.where)));
        ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE " + std::u16string(c.where)), 0);
        EXPECT_EQ(plan->Describe(), c.plan);
        EXPECT_EQ(Table(kA).GetIndexCount(), before);
    }
    // The rows are those of the whole table filtered, whatever reads them.
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.x = 17 AND a.z = 3"), 0);
    Rows_ expected;
    for (int32_t k = 1; k <= 5000; ++k) {
        if (k % 50 == 17 && k % 7 == 3) expected.push_back(std::to_string(k));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Sorted({kA}), expected);
    EXPECT_EQ(Visits(*plan, kA), static_cast<int64_t>(expected.size()));
    // No index binds both. Read once, a relation takes the index that
    // binds one of them: making one would read the whole relation first.
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.k = 700 AND a.x = 0"), 0);
    EXPECT_EQ(plan->Describe(), "a: index ax (x), range on x");
    EXPECT_EQ(Table(kA).GetIndexCount(), before);
    EXPECT_EQ(Sorted({kA}), (Rows_{"700"}));
    // Read once for every row of another relation, it gets one made.
    AddRows(kC, {{700, 0, 0, ""}, {701, 1, 0, ""}});
    ASSERT_EQ(Prepare(u"SELECT * FROM c, a WHERE a.k = c.k AND a.x = c.x"), 0);
    EXPECT_EQ(Table(kA).GetIndexCount(), before + 1);
    EXPECT_EQ(plan->Describe(), "c: physical order\na: index tmp001 (k, x) temporary, range on k, x");
    EXPECT_EQ(Sorted({kC, kA}), (Rows_{"1-700", "2-701"}));
}

TEST_F(SelectPlanTest, ALikePrefixReadsItsIndexRangeAndKeepsEveryMatch) {
    AddRows(kA, {{1, 0, 0, "aa"},
                 {2, 0, 0, "ab"},
                 {3, 0, 0, "abc"},
                 {4, 0, 0, "ab\xE4"},
                 {5, 0, 0, "ab\xDF"},
                 {6, 0, 0, "ab\x7F\x7Fz"},
                 {7, 0, 0, "ac"},
                 {8, 0, 0, "b"}});
    Index(kA, "as", u"s");
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.s LIKE 'ab%'"), 0);
    EXPECT_GE(IndexOf(kA), 0);
    EXPECT_EQ(Sorted({kA}), (Rows_{"2", "3", "4", "5", "6"}));
    EXPECT_LE(Visits(*plan, kA), 6);
    // The escape character makes "%" a literal of the prefix.
    AddRows(kA, {{9, 0, 0, "a%b"}});
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.s LIKE 'a!%%' ESCAPE '!'"), 0);
    EXPECT_EQ(Sorted({kA}), (Rows_{"9"}));
    EXPECT_EQ(Visits(*plan, kA), 1);
    // Compared without case or partially, a text reads no range.
    AddRows(kA, {{10, 0, 0, "AB"}});
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.s = 'ab'", zad::kBindIgnoreCase), 0);
    EXPECT_LT(IndexOf(kA), 0);
    EXPECT_EQ(Sorted({kA}), (Rows_{"10", "2"}));
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.s = 'ab'", zad::kBindPartialCompare), 0);
    EXPECT_LT(IndexOf(kA), 0);
    const Rows_ partial = Sorted({kA});
    EXPECT_NE(std::find(partial.begin(), partial.end(), "2"), partial.end());
}

TEST_F(SelectPlanTest, AMissingIndexIsMadeTemporarilyOrTheDefaultAccessStays) {
    // A relation read whole costs less than an index made for it while it
    // is small and read seldom: 2 rows read once, or 1365 read once for
    // each of 3 rows of another relation (4095 reads), get none.
    AddRows(kA, {{1, 10, 0, ""}, {2, 20, 0, ""}});
    AddRows(kC, {{1, 0, 20, ""}, {2, 0, 30, ""}, {3, 0, 40, ""}});
    const int16_t before = Table(kA).GetIndexCount();
    ASSERT_EQ(Prepare(u"SELECT * FROM a WHERE a.x = 20"), 0);
    EXPECT_EQ(Table(kA).GetIndexCount(), before);
    EXPECT_EQ(Sorted({kA}), (Rows_{"2"}));
    EXPECT_EQ(Visits(*plan, kA), 2);
    std::vector<Row> many;
    for (int32_t k = 3; k <= 1365; ++k) many.push_back({k, k * 10, 0, ""});
    AddRows(kA, many);
    ASSERT_EQ(Prepare(u"SELECT * FROM c, a WHERE a.x = c.z"), 0);
    EXPECT_EQ(Table(kA).GetIndexCount(), before);
    // 1366 rows for each of 3 rows pay for one.
    AddRows(kA, {{1366, 0, 0, ""}});
    ASSERT_EQ(Prepare(u"SELECT * FROM c, a WHERE a.x = c.z"), 0);
    EXPECT_GT(Table(kA).GetIndexCount(), before);
    EXPECT_EQ(Sorted({kC, kA}), (Rows_{"1-2", "2-3", "3-4"}));
    EXPECT_EQ(Visits(*plan, kA), 3);

    AddRows(kB, {{1, 10, 0, ""}, {2, 20, 0, ""}});
    Table(kB).SetResultSet(true);  // never gets a temporary index
    ASSERT_EQ(Prepare(u"SELECT * FROM b WHERE b.x = 20"), 0);
    EXPECT_LT(IndexOf(kB), 0);
    EXPECT_EQ(Sorted({kB}), (Rows_{"2"}));
    EXPECT_EQ(services.ErrorState, zad::kErrorNone);
}

TEST_F(SelectPlanTest, AFailingOuterConditionSkipsTheInnerRows) {
    AddRows(kA, {{1, 10, 0, ""}, {2, 20, 0, ""}, {3, 30, 0, ""}});
    AddRows(kB, {{1, 0, 0, ""}, {2, 0, 0, ""}, {3, 0, 0, ""}, {4, 0, 0, ""}});
    // a.x + 0 chooses no index: a is read whole and fails twice.
    ASSERT_EQ(Prepare(u"SELECT * FROM a, b WHERE a.x + 0 = 20"), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB}), (Rows_{"2-1", "2-2", "2-3", "2-4"}));
    EXPECT_EQ(Visits(*plan, kB), 6);
    // A failure that read b too only advances b.
    ASSERT_EQ(Prepare(u"SELECT * FROM a, b WHERE a.x + b.k = 22"), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB}), (Rows_{"2-2"}));
    EXPECT_EQ(Visits(*plan, kB), 12);
    // An OR that fails on both terms may not skip past what either read.
    AddRows(kC, {{1, 0, 0, ""}, {2, 0, 0, ""}});
    ASSERT_EQ(Prepare(u"SELECT * FROM a, b, c WHERE a.x + 0 = 20 OR c.k + 0 = 2"), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB, kC}).size(), 8u + 4u + 4u);
}

class OuterJoinTest : public SelectPlanTest {
protected:
    OuterJoinTest() {
        // a.k 1 2 3 with z 5 5 6; b.k 2 3 4.
        AddRows(kA, {{1, 0, 5, ""}, {2, 0, 5, ""}, {3, 0, 6, ""}});
        AddRows(kB, {{2, 0, 0, ""}, {3, 0, 0, ""}, {4, 0, 0, ""}});
        Index(kA, "az", u"z");
        Index(kB, "bk", u"k");
    }
};

TEST_F(OuterJoinTest, OnConditionsNeverNarrowTheRowsAnOuterJoinKeeps) {
    struct Case {
        std::u16string_view query;
        Rows_ rows;  // a-b
    };
    const Case cases[] = {
        {u"SELECT * FROM a LEFT JOIN b ON a.k = b.k AND a.z = 5", {"1-0", "2-1", "3-0"}},
        {u"SELECT * FROM a FULL JOIN b ON a.k = b.k AND a.z = 5",
         {"0-2", "0-3", "1-0", "2-1", "3-0"}},
        // The RIGHT join is turned into a LEFT one: a scores higher.
        {u"SELECT * FROM b RIGHT JOIN a ON a.k = b.k AND a.z = 5", {"1-0", "2-1", "3-0"}},
        {u"SELECT * FROM a JOIN b ON a.k = b.k AND a.z = 5", {"2-1"}},
        {u"SELECT * FROM a LEFT JOIN b ON a.k = b.k WHERE a.z = 5", {"1-0", "2-1"}},
        {u"SELECT * FROM a RIGHT JOIN b ON a.k = b.k", {"0-3", "2-1", "3-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sqltest::Narrow(zad::WideString(c.query)));
        ASSERT_EQ(Prepare(c.query), 0);
        EXPECT_EQ(Sorted({kA, kB}), c.rows);
    }
}

TEST_F(OuterJoinTest, RightAndFullJoinsKeepOneRelationOnTheirRightSide) {
    AddRows(kC, {{2, 0, 0, ""}, {4, 0, 0, ""}});
    AddRows(kD, {{2, 0, 0, ""}});
    struct Case {
        std::u16string_view query;
        Rows_ rows;  // a-b-c
    };
    const Case cases[] = {
        // a scores higher; b JOIN c is exchanged to the right of a LEFT join.
        {u"SELECT * FROM a RIGHT JOIN (b JOIN c ON b.k = c.k) ON a.k = b.k AND a.z = 5",
         {"0-3-2", "2-1-1"}},
        {u"SELECT * FROM (a JOIN b ON a.k = b.k) FULL JOIN c ON b.k = c.k",
         {"0-0-2", "2-1-1", "3-2-0"}},
        {u"SELECT * FROM c FULL JOIN (a JOIN b ON a.k = b.k) ON b.k = c.k",
         {"0-0-2", "2-1-1", "3-2-0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(sqltest::Narrow(zad::WideString(c.query)));
        ASSERT_EQ(Prepare(c.query), 0);
        EXPECT_EQ(Sorted({kA, kB, kC}), c.rows);
    }
    EXPECT_EQ(Prepare(u"SELECT * FROM (a JOIN b ON a.k = b.k) FULL JOIN (c JOIN d ON c.k = d.k) "
                      u"ON b.k = c.k"),
              -187);
    EXPECT_EQ(services.LastErrorCode, -187);
}

}  // namespace
}  // namespace plantest
