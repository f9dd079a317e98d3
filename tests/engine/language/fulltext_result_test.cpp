/*
 * Checks a full-text hit set kept as one bit per record, and how it is applied to a bookmark list.
 * Record numbers start at 1, so record n sits in bit n - 1. The tests fill a result through
 * Include, combine it with other sets, then pass it to MarkBookmarks and read the list back
 * through Entries.
 */
#include "engine/language/fulltext_result.h"

#include <gtest/gtest.h>

#include "engine/storage/bookmark_list.h"

namespace zad {
namespace {

std::vector<int32_t> Entries(const TZadBookmarkList& list) {
    std::vector<int32_t> entries;
    for (int32_t slot = 0; slot < list.Top(); ++slot) {
        // Slots holding 0 or less are skipped, so the expected vectors name just the marked
        // records.
        if (list.GetItem(slot) > 0) entries.push_back(list.GetItem(slot));
    }
    return entries;
}

TEST(FulltextResultTest, HitsStayWithinTheRecordCount) {
    TZadFulltextResult result("haus", 10, u"haus");
    EXPECT_EQ(result.GetCount(), 10);
    EXPECT_EQ(result.Include(1), 0);
    EXPECT_EQ(result.Include(10), 0);
    // Include answers 0 for numbers outside 1 to 10 too, so the rejection shows in Contains and
    // the bit count.
    EXPECT_EQ(result.Include(0), 0);
    EXPECT_EQ(result.Include(11), 0);
    EXPECT_EQ(result.Include(-3), 0);
    EXPECT_TRUE(result.Contains(1));
    EXPECT_TRUE(result.Contains(10));
    EXPECT_FALSE(result.Contains(0));
    EXPECT_FALSE(result.Contains(11));
    EXPECT_EQ(result.Hits.CountBits(), 2);
    result.Exclude(10);
    EXPECT_FALSE(result.Contains(10));
    result.SetAll();
    EXPECT_EQ(result.Hits.CountBits(), 10);
    EXPECT_EQ(result.GetRank(3), 0);
    EXPECT_EQ(TZadFulltextResult("", -5, u"").GetCount(), 0);
}

TEST(FulltextResultTest, SetOperations) {
    TZadFulltextResult a("a", 8, u"");
    TZadFulltextResult b("b", 8, u"");
    for (int n : {1, 2, 3}) a.Include(n);
    for (int n : {3, 4}) b.Include(n);
    a.UnionWith(b);
    EXPECT_EQ(a.Hits.CountBits(), 4);
    a.IntersectWith(b);
    EXPECT_TRUE(a.Contains(3));
    EXPECT_TRUE(a.Contains(4));
    EXPECT_EQ(a.Hits.CountBits(), 2);
    TZadBitArray bits(8, false);
    bits.IncludeBit(0);  // record 1
    // Assigning replaces the earlier hits 3 and 4, which leaves a count of 1.
    a.AssignBits(bits);
    EXPECT_TRUE(a.Contains(1));
    EXPECT_EQ(a.Hits.CountBits(), 1);
}

TEST(FulltextResultTest, MarkBookmarksModes) {
    TZadFulltextResult result("x", 5, u"");
    result.Include(2);
    result.Include(4);
    struct Case {
        int32_t Mode;
        std::vector<int32_t> Before;
        std::vector<int32_t> After;
    };
    // With hits 2 and 4, mode 1 replaces the list by the hits, 2 toggles them (2 goes, 4 comes), 3
    // removes them, 6 keeps just them, and 4 changes nothing.
    const Case cases[] = {
        {1, {1, 5}, {2, 4}},       {2, {1, 2}, {1, 4}}, {3, {1, 2, 4, 5}, {1, 5}},
        {6, {1, 2, 4, 5}, {2, 4}}, {6, {4, 9}, {4, 9}},  // numbers beyond the count are left alone
        {4, {1, 3}, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Mode);
        TZadBookmarkList list;
        for (int32_t r : c.Before) list.Add(r);
        result.MarkBookmarks(list, c.Mode);
        EXPECT_EQ(Entries(list), c.After);
    }
}

TEST(FulltextResultTest, KeepOnlyHitsWithoutHitsEmptiesTheList) {
    TZadFulltextResult result("x", 100, u"");
    TZadBookmarkList list;
    // A pass that skipped the neighbour of each removed entry would leave a count above 0.
    for (int32_t r = 1; r <= 100; ++r) list.Add(r);
    result.MarkBookmarks(list, kMarkKeepOnlyHits);
    EXPECT_EQ(list.Count(), 0);
}

}  // namespace
}  // namespace zad
