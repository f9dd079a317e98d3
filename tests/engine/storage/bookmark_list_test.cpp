/*
 * Checks a list of record numbers whose removed entries stay behind as zero slots until the list
 * is packed or its tail is trimmed. The tests look at the list in two ways that must agree: slot
 * by slot up to Top, holes included, and through Count, Position and the index walks, which pass
 * over holes. Further tests cover bad arguments, growth, searching, sorting and filling the list
 * from another list or from a bit array.
 */
#include "engine/storage/bookmark_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/storage/bit_array.h"

using namespace zad;

namespace {

// Slots 0..Top-1, holes included.
std::vector<int32_t> Slots(const TZadBookmarkList& list) {
    // Reads through GetItem up to Top, so a hole shows as 0 and the expected vectors can state
    // exactly where it lies.
    std::vector<int32_t> slots;
    for (int32_t i = 0; i < list.Top(); ++i) slots.push_back(list.GetItem(i));
    return slots;
}

void AddAll(TZadBookmarkList& list, const std::vector<int32_t>& records) {
    for (int32_t r : records) list.Add(r);
}

}  // namespace

TEST(BookmarkList, RemovalsLeaveHolesAndTrimTheTail) {
    TZadBookmarkList list;
    AddAll(list, {5, 7, 9});
    // The last slot is removed, so Top falls from 3 to 2 instead of leaving a hole.
    list.Remove(9);
    EXPECT_EQ(list.Top(), 2);
    EXPECT_EQ(list.Count(), 2);

    list.Remove(5);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{0, 7}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.FirstIndex(), 1);
    // Position counts the entries before a record, not its slot: 7 lies in slot 1 but has position
    // 0, because slot 0 is a hole.
    EXPECT_EQ(list.Position(7), 0);
    EXPECT_EQ(list.Position(5), -1);

    list.Pack();
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{7}));
    EXPECT_EQ(list.Count(), 1);

    // Removing the last entry trims every hole before it too.
    list.Add(8);
    // Leaves 0, 8. Removing 8 then trims its own slot and the hole in front of it, so Top goes
    // from 2 straight to 0.
    list.Remove(7);
    list.Remove(8);
    EXPECT_EQ(list.Top(), 0);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.FirstIndex(), -1);
    EXPECT_EQ(list.LastIndex(), -1);
}

TEST(BookmarkList, WalksSkipHoles) {
    TZadBookmarkList list;
    AddAll(list, {11, 12, 13, 14, 15, 16});
    // Delete takes a slot, where Remove takes a record number. The slots behind do not move, so 2
    // and 3 still mean the records 13 and 14.
    list.Delete(0);
    list.Delete(2);
    list.Delete(3);
    ASSERT_EQ(Slots(list), (std::vector<int32_t>{0, 12, 0, 0, 15, 16}));

    EXPECT_EQ(list.FirstIndex(), 1);
    EXPECT_EQ(list.LastIndex(), 5);
    std::vector<int32_t> forward;
    for (int32_t i = list.FirstIndex(); i >= 0; i = list.NextIndex(i)) forward.push_back(i);
    EXPECT_EQ(forward, (std::vector<int32_t>{1, 4, 5}));
    std::vector<int32_t> backward;
    for (int32_t i = list.LastIndex(); i >= 0; i = list.PriorIndex(i)) backward.push_back(i);
    EXPECT_EQ(backward, (std::vector<int32_t>{5, 4, 1}));

    // Starting from a hole is allowed; outside 0..Top-1 is not.
    EXPECT_EQ(list.NextIndex(2), 4);
    EXPECT_EQ(list.PriorIndex(3), 1);
    for (int32_t slot : {-1, 6, 1000}) {
        EXPECT_EQ(list.NextIndex(slot), -1) << slot;
        EXPECT_EQ(list.PriorIndex(slot), -1) << slot;
    }
    EXPECT_EQ(list.Position(15), 1);
    EXPECT_EQ(list.Position(16), 2);
}

TEST(BookmarkList, ToggleAddsAndRemoves) {
    TZadBookmarkList list;
    AddAll(list, {4, 2});
    // A record that is not in the list goes to the end; toggled again it is the last slot and is
    // trimmed. Toggling 4 in slot 0 leaves a hole instead.
    list.Toggle(3);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{4, 2, 3}));
    list.Toggle(3);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{4, 2}));
    EXPECT_EQ(list.Count(), 2);
    list.Toggle(4);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{0, 2}));
    EXPECT_EQ(list.Count(), 1);
}

TEST(BookmarkList, OnlyPositiveRecordNumbersBecomeEntries) {
    // 0 is the hole marker; negative numbers are "no record". Entering either
    // would make Count disagree with the slots.
    TZadBookmarkList list;
    list.Add(6);
    list.Add(0);
    list.Add(-1);
    list.Insert(0, 0);
    list.Insert(0, -5);
    list.Toggle(0);
    list.Toggle(-1);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{6}));
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.IndexOf(0), -1);
    EXPECT_EQ(list.IndexOf(-1), -1);
}

TEST(BookmarkList, SlotArgumentsOutsideTheListChangeNothing) {
    TZadBookmarkList list;
    AddAll(list, {1, 2, 3});
    list.Delete(1);
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    for (int32_t slot : {-1, 3, 1024, kMax, kMin}) {
        list.Delete(slot);
        list.SetItem(slot, 99);
        EXPECT_EQ(list.GetItem(slot), 0) << slot;
    }
    // Slot 3 is left out here although Delete refuses it: it equals Top, and inserting at Top
    // appends.
    for (int32_t slot : {-1, 4, kMax, kMin}) list.Insert(slot, 77);
    list.Delete(1);  // already a hole
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 0, 3}));
    EXPECT_EQ(list.Count(), 2);

    list.SetItem(1, 8);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 8, 3}));
    EXPECT_EQ(list.Count(), 2);  // SetItem leaves Count to the caller
}

TEST(BookmarkList, InsertMovesLaterSlotsUpAndGrows) {
    TZadBookmarkList list;
    AddAll(list, {10, 30});
    list.Insert(1, 20);
    list.Insert(0, 5);
    // Slot 4 equals Top after the two inserts before, so this is an append.
    list.Insert(4, 40);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{5, 10, 20, 30, 40}));
    EXPECT_EQ(list.Count(), 5);

    TZadBookmarkList full;
    // Fills the list to exactly its capacity, so the single insert below must grow it and move all
    // 1024 entries up by one.
    for (int32_t r = 1; r <= TZadBookmarkList::kInitialCapacity; ++r) full.Add(r);
    EXPECT_EQ(full.Capacity(), 1024);
    full.Insert(0, 5000);
    EXPECT_EQ(full.Capacity(), 2048);
    EXPECT_EQ(full.Top(), 1025);
    EXPECT_EQ(full.GetItem(0), 5000);
    EXPECT_EQ(full.GetItem(1), 1);
    EXPECT_EQ(full.GetItem(1024), 1024);
}

TEST(BookmarkList, CapacityDoublesAndClearKeepsIt) {
    // A requested capacity below 1024 is raised to 1024. 5000 entries then need three doublings:
    // 2048, 4096, 8192.
    TZadBookmarkList list(10);
    EXPECT_EQ(list.Capacity(), 1024);
    for (int32_t r = 1; r <= 5000; ++r) list.Add(r);
    EXPECT_EQ(list.Capacity(), 8192);
    EXPECT_EQ(list.Count(), 5000);
    EXPECT_EQ(list.IndexOf(4321), 4320);
    list.Clear();
    EXPECT_EQ(list.Capacity(), 8192);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Top(), 0);
    EXPECT_EQ(list.IndexOf(5), -1);
}

TEST(BookmarkList, IndexOfFindsTheFirstSlotAnywhere) {
    // Places the wanted record at every slot of a list longer than a few scan
    // blocks, with a later duplicate.
    for (int32_t at = 0; at < 40; ++at) {
        TZadBookmarkList list;
        // Slot 44 holds 1000 in each round, so it is the later duplicate, and 144, which would
        // have stood there, is in no slot.
        for (int32_t i = 0; i < 45; ++i) list.Add(i == at || i == 44 ? 1000 : 100 + i);
        EXPECT_EQ(list.IndexOf(1000), at);
        EXPECT_EQ(list.IndexOf(100 + 44), -1);
    }
}

TEST(BookmarkList, SortPutsHolesFirstAndHandlesOrderedInput) {
    TZadBookmarkList list;
    AddAll(list, {9, 4, 7, 1, 8});
    // Leaves a hole in slot 2. It counts as 0 in the sort and so moves to slot 0, which makes
    // FirstIndex 1.
    list.Remove(7);
    list.Sort();
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{0, 1, 4, 8, 9}));
    EXPECT_EQ(list.FirstIndex(), 1);

    // Already ordered and reversed input of a size a record list really has.
    constexpr int32_t kMany = 200000;
    for (bool reversed : {false, true}) {
        TZadBookmarkList many;
        for (int32_t i = 1; i <= kMany; ++i) many.Add(reversed ? kMany + 1 - i : i);
        many.Sort();
        EXPECT_EQ(many.GetItem(0), 1);
        EXPECT_EQ(many.GetItem(kMany - 1), kMany);
        const auto slots = Slots(many);
        EXPECT_TRUE(std::is_sorted(slots.begin(), slots.end()));
    }
}

TEST(BookmarkList, AssignCopiesEntriesInOrder) {
    TZadBookmarkList source;
    AddAll(source, {3, 1, 2, 6});
    source.Remove(1);
    TZadBookmarkList target;
    AddAll(target, {50, 60});
    // The source holds 3, 0, 2, 6. The hole is not copied, and the target's former entries are
    // gone.
    target.Assign(source);
    EXPECT_EQ(Slots(target), (std::vector<int32_t>{3, 2, 6}));
    EXPECT_EQ(target.Count(), 3);

    // Assigning a list to itself keeps its entries.
    source.Assign(source);
    EXPECT_EQ(Slots(source), (std::vector<int32_t>{3, 2, 6}));
    EXPECT_EQ(source.Count(), 3);
}

TEST(BookmarkList, AssignBitsTakesRecordNumbersFromBits) {
    TZadBitArray bits(8, false);
    bits.IncludeBit(0);
    bits.IncludeBit(4);
    TZadBookmarkList list;
    list.Add(77);
    // Record numbers start at 1 and bits at 0, so bit n becomes record n + 1: bits 0 and 4 give 1
    // and 5. The earlier entry 77 is replaced.
    list.AssignBits(bits);
    EXPECT_EQ(Slots(list), (std::vector<int32_t>{1, 5}));
    EXPECT_EQ(list.Count(), 2);

    // Random bits over words and a byte tail, more than the first capacity.
    std::mt19937 rng(3);
    // 1029 bytes are a multiple of neither 4 nor 8, so a scan by words has bytes left over. About
    // a third of the 8232 bits get set, well over 1024 entries.
    TZadBitArray many(8 * 1029, false);
    std::vector<int32_t> expected;
    for (int32_t n = 0; n < many.BitCount(); ++n) {
        if (rng() % 3 == 0) {
            many.IncludeBit(n);
            expected.push_back(n + 1);
        }
    }
    list.AssignBits(many);
    EXPECT_EQ(Slots(list), expected);
    EXPECT_EQ(list.Count(), static_cast<int32_t>(expected.size()));
}
