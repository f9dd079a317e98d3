// Joins by "=" of a text with a CAST, which give the inner relation no key:
// the inner rows are found through a hash table, and the rows and their
// order are those the full read of the inner relation gives.

#include <gtest/gtest.h>

#include <string>

#include "engine/sql/query_plan.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/engine/sql/plan_fixture.h"

namespace plantest {
namespace {

using Rows_ = std::vector<std::string>;

class HashJoinTest : public PlanTest {
protected:
    // The rows of the query as written, and of the query with its "="
    // inside an OR that keeps its truth (the full read of the inner side),
    // must be the same in the same order. The inner relation's visits with
    // the table.
    Rows_ Same(const std::u16string& select, const std::u16string& equality,
               const std::u16string& rest, uint8_t bindMode = 0) {
        const std::u16string tail = rest.empty() ? u"" : u" AND " + rest;
        EXPECT_EQ(Prepare(select + u"(" + equality + u" OR 1 = 0)" + tail, bindMode), 0);
        const Rows_ full = Rows(*plan, {kA, kB});
        const uint16_t inner = plan->RelationOrder().back();
        const int64_t fullVisits = Visits(*plan, inner);
        EXPECT_EQ(Prepare(select + equality + tail, bindMode), 0);
        const Rows_ hashed = Rows(*plan, {kA, kB});
        EXPECT_EQ(hashed, full) << rtl::WideToAnsi(equality);
        EXPECT_EQ(plan->RelationOrder().back(), inner);
        EXPECT_LT(Visits(*plan, inner), fullVisits);
        return hashed;
    }
};

TEST_F(HashJoinTest, TextsMatchACastAsTheirComparisonDoes) {
    // a.s against b.k and b.s as texts: case, blanks, accents, ß, NULL and
    // inner rows with equal values, which keep their order.
    AddRows(kA, {{1, 1, 0, "7"},
                 {2, 2, 0, "07"},
                 {3, 3, 0, "7 "},
                 {4, 4, 0, "-3"},
                 {5, 5, 0, "M\xFCller"},
                 {6, 6, 0, "muller"},
                 {7, 7, 0, "Strasse"},
                 {8, std::nullopt, 0, ""},
                 {9, 9, 0, "0"},
                 {10, 10, 0, "abc"}});
    AddRows(kB, {{7, 0, 0, "MULLER"},
                 {-3, 0, 0, "m\xFCller"},
                 {std::nullopt, 0, 0, "Stra\xDF" "e"},
                 {7, 0, 0, "M\xFCller"},
                 {0, 0, 0, "abc "},
                 {12, 0, 0, "ABC"},
                 {7, 0, 0, "muller"},
                 {0, 0, 0, "abc"}});
    const std::u16string select = u"SELECT * FROM a, b WHERE ";
    EXPECT_EQ(Same(select, u"a.s = CAST(b.k AS VARCHAR(20))", u""),
              (Rows_{"1-1", "1-4", "1-7", "4-2", "9-5", "9-8"}));
    EXPECT_EQ(Same(select, u"CAST(b.s AS VARCHAR(20)) = a.s", u""),
              (Rows_{"5-4", "6-7", "7-3", "10-8"}));
    // Without case, and with further terms before and after the "=".
    EXPECT_EQ(Same(select, u"a.s = CAST(b.s AS VARCHAR(20))", u"a.k < 10",
                   zad::kBindIgnoreCase),
              (Rows_{"5-2", "5-4", "6-1", "6-7", "7-3"}));
    Same(select, u"a.s = CAST(b.s AS VARCHAR(3))", u"b.k >= 0 AND a.x > 1");
    // A NULL on the left: its cast is NULL and matches nothing.
    Same(select, u"CAST(a.x AS VARCHAR(20)) = b.s", u"");
}

TEST_F(HashJoinTest, ALeftJoinKeepsItsRowsWithoutPartner) {
    AddRows(kA, {{1, 5, 0, "5"}, {2, 6, 0, "x"}, {3, 7, 0, "5"}, {4, 8, 0, ""}});
    AddRows(kB, {{5, 0, 0, ""}, {6, 0, 0, ""}, {5, 0, 0, ""}, {std::nullopt, 0, 0, ""}});
    const std::u16string select = u"SELECT * FROM a LEFT JOIN b ON ";
    EXPECT_EQ(Same(select, u"a.s = CAST(b.k AS VARCHAR(20))", u""),
              (Rows_{"1-1", "1-3", "2-0", "3-1", "3-3", "4-0"}));
    EXPECT_EQ(Same(u"SELECT * FROM a JOIN b ON ", u"CAST(a.x AS VARCHAR(5)) = CAST(b.k AS VARCHAR(20))",
                   u""),
              (Rows_{"1-1", "1-3", "2-2"}));
}

TEST_F(HashJoinTest, AnInnerRelationChangedBetweenRunsIsReadAgain) {
    AddRows(kA, {{1, 0, 0, "1"}, {2, 0, 0, "2"}, {3, 0, 0, "1"}});
    AddRows(kB, {{1, 0, 0, ""}, {2, 0, 0, ""}});
    ASSERT_EQ(Prepare(u"SELECT * FROM a, b WHERE a.s = CAST(b.k AS VARCHAR(20))"), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB}), (Rows_{"1-1", "2-2", "3-1"}));
    AddRows(kB, {{1, 0, 0, ""}});
    EXPECT_EQ(Rows(*plan, {kA, kB}), (Rows_{"1-1", "1-3", "2-2", "3-1", "3-3"}));
    // Changed in place, and a record deleted, between runs.
    std::vector<uint8_t> record(static_cast<size_t>(Table(kB).GetRecordSize()), 0);
    std::vector<uint8_t> old(record.size(), 0);
    ASSERT_EQ(Table(kB).ReadRecord(1, old.data()), 0);
    record = old;
    Table(kB).SetLongInt(record.data(), kK, 2, false);
    ASSERT_EQ(Table(kB).UpdateRecord(record.data(), old.data(), 1, nullptr), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB}), (Rows_{"1-3", "2-1", "2-2", "3-3"}));
    ASSERT_EQ(Table(kB).ReadRecord(3, old.data()), 0);
    ASSERT_EQ(Table(kB).DeleteRecord(old.data(), 3), 0);
    EXPECT_EQ(Rows(*plan, {kA, kB}), (Rows_{"2-1", "2-2"}));
}

TEST_F(HashJoinTest, AReadErrorComesWhereTheFullReadMeetsIt) {
    // The table is filled by the second left row's read of b: an error in
    // it gives the rows before it and the same code.
    AddRows(kA, {{1, 0, 0, "1"}, {2, 0, 0, "2"}, {3, 0, 0, "1"}, {4, 0, 0, "2"}});
    AddRows(kB, {{1, 0, 0, ""}, {2, 0, 0, ""}, {1, 0, 0, ""}, {2, 0, 0, ""}});
    for (const int32_t after : {2, 5, 7}) {
        SCOPED_TRACE(after);
        std::vector<std::pair<Rows_, int16_t>> results;
        for (const char16_t* where : {u"(a.s = CAST(b.k AS VARCHAR(20)) OR 1 = 0)",
                                      u"a.s = CAST(b.k AS VARCHAR(20))"}) {
            ASSERT_EQ(Prepare(std::u16string(u"SELECT * FROM a, b WHERE ") + where), 0);
            Table(kB).FailReadsAfter(after, 71);
            Rows_ rows;
            plan->Rewind();
            while (plan->Next()) {
                rows.push_back(std::to_string(Accessor(kA).GetRecNo()) + "-" +
                               std::to_string(Accessor(kB).GetRecNo()));
            }
            results.emplace_back(rows, plan->GetFetchError());
            Table(kB).FailReadsAfter(-1, 0);
            services.ErrorState = zad::kErrorNone;
        }
        EXPECT_EQ(results[1], results[0]);
        EXPECT_EQ(results[1].second, 71);
    }
}

}  // namespace
}  // namespace plantest
