/*
 * Checks a growable array of raw, fixed-size items through its public calls, with int32 values as
 * the items. The helpers build a filled array and read it back as a vector, so a test can compare
 * the whole content after each change. Lookups depend on two settings of the array, the Compare
 * function and the Sorted flag, and tests switch them on a live array to see how Find, IndexOf and
 * Add react. The rest covers growth, shifting of items, refused indexes and arguments that point
 * into the array's own buffer.
 */
#include "engine/storage/dyn_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtl/exceptions.h"

using namespace zad;

namespace {

// The array passes untyped pointers, so the values are copied out with memcpy, which needs no
// alignment. Comparing rather than subtracting keeps the sign right where a difference would
// overflow.
int CompareInt(const void* item, const void* key) {
    int32_t a;
    int32_t b;
    std::memcpy(&a, item, sizeof a);
    std::memcpy(&b, key, sizeof b);
    return a < b ? -1 : a > b ? 1 : 0;
}

std::vector<int32_t> Items(const TDynArray& array) {
    std::vector<int32_t> items(static_cast<size_t>(array.Count()));
    for (int32_t i = 0; i < array.Count(); ++i) array.ReadItem(i, &items[static_cast<size_t>(i)]);
    return items;
}

// An array of int32 items with room for four.
std::unique_ptr<TDynArray> IntArray(const std::vector<int32_t>& items, bool sorted) {
    // With four items the buffer is exactly full, so the next add or insert has to grow it.
    auto array = std::make_unique<TDynArray>(4, sizeof(int32_t));
    array->Compare = CompareInt;
    for (int32_t v : items) array->Add(&v);
    // Sorted is set after filling, so the items are not put in order here: a caller that passes
    // true must list them in ascending order.
    array->Sorted = sorted;
    return array;
}

}  // namespace

// On a miss the index is the last position probed, not the place to insert. For key 6 in {1, 3, 5,
// 7} the probes are 1, 2 and 3, giving 3; for key 2 in {1, 3, 5} they are 1 and 0, giving 0
// although 2 belongs at 1.
TEST(DynArray, SortedFindGivesTheEqualItemOrTheLastProbe) {
    struct Case {
        std::vector<int32_t> items;
        int32_t key;
        bool found;
        int32_t index;
    };
    const Case cases[] = {
        {{1, 3, 5}, 3, true, 1},     {{1, 3, 5}, 1, true, 0},  {{1, 3, 5}, 5, true, 2},
        {{1, 3, 5}, 4, false, 2},    {{1, 3, 5}, 0, false, 0}, {{1, 3, 5}, 6, false, 2},
        {{1, 3, 5}, 2, false, 0},    {{}, 7, false, 0},        {{1, 3, 5, 7}, 8, false, 3},
        {{1, 3, 5, 7}, 6, false, 3},
    };
    for (const Case& c : cases) {
        auto owner = IntArray(c.items, true);
        TDynArray& array = *owner;
        // A value no search can give, which shows that Find writes the index even for an empty
        // array.
        int32_t index = -99;
        EXPECT_EQ(array.Find(&c.key, index), c.found) << c.key;
        EXPECT_EQ(index, c.index) << c.key;
    }
}

TEST(DynArray, UnsortedFindGivesCountWhenAbsent) {
    auto owner = IntArray({4, 2, 9, 2}, false);
    TDynArray& array = *owner;
    int32_t index = -1;
    const int32_t two = 2;
    const int32_t seven = 7;
    EXPECT_TRUE(array.Find(&two, index));
    // The first of the two equal items wins, not the one at 3.
    EXPECT_EQ(index, 1);
    EXPECT_FALSE(array.Find(&seven, index));
    EXPECT_EQ(index, 4);
    EXPECT_EQ(array.IndexOf(&seven), -1);

    // Without a comparison nothing is found.
    array.Compare = nullptr;
    EXPECT_EQ(array.IndexOf(&two), -1);
    EXPECT_FALSE(array.Find(&two, index));
    // The sorted search must cope with a null Compare as well, not just the linear one.
    array.Sorted = true;
    EXPECT_FALSE(array.Find(&two, index));
}

TEST(DynArray, SortedAddRejectsDuplicatesUnlessAllowed) {
    auto owner = IntArray({1, 3, 5}, true);
    TDynArray& array = *owner;
    const int32_t three = 3;
    try {
        array.Add(&three);
        FAIL() << "no list error";
    } catch (const rtl::EListError& e) {
        EXPECT_STREQ(e.what(), "Duplicates not allowed.");
    }
    // The refused add has left neither an extra item nor a changed count.
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 3, 5}));

    array.AllowDuplicates = true;
    // Even with Sorted set, Add appends at the end and returns that index, so the array is no
    // longer in order afterwards.
    EXPECT_EQ(array.Add(&three), 3);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 3, 5, 3}));

    // An unsorted array never checks.
    auto unsorted = IntArray({1, 1}, false);
    EXPECT_EQ(Items(*unsorted), (std::vector<int32_t>{1, 1}));
}

TEST(DynArray, GrowsByDoublingFromAnyCapacity) {
    // Doubling alone gets nowhere from 0 or -2, so these starts need a first step to a positive
    // capacity.
    for (int32_t capacity : {0, 1, 3, -2}) {
        TDynArray array(capacity, sizeof(int32_t));
        for (int32_t v = 0; v < 100; ++v) {
            const int32_t i = array.NewItem();
            EXPECT_EQ(i, v);
            array.WriteItem(i, &v);
        }
        EXPECT_EQ(array.Count(), 100);
        EXPECT_GE(array.Capacity(), 100);
        for (int32_t v = 0; v < 100; ++v) {
            EXPECT_EQ(*static_cast<const int32_t*>(array.ItemPtr(v)), v) << capacity;
        }
        array.Clear();
        EXPECT_EQ(array.Count(), 0);
        // Clear drops the items but keeps the buffer for reuse.
        EXPECT_GE(array.Capacity(), 100);
    }
}

TEST(DynArray, InsertAtAndDeleteMoveTheLaterItems) {
    auto owner = IntArray({10, 20, 30, 40}, false);
    TDynArray& array = *owner;
    const int32_t five = 5;
    const int32_t twentyFive = 25;
    const int32_t fifty = 50;
    array.InsertAt(0, &five);  // the buffer is full: grows
    array.InsertAt(3, &twentyFive);
    // An index equal to Count is valid for an insert and appends.
    array.InsertAt(array.Count(), &fifty);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{5, 10, 20, 25, 30, 40, 50}));
    array.Delete(0);
    // Each index refers to the array as the previous delete left it: after the first, 25 has moved
    // from 3 to 2.
    array.Delete(2);
    array.Delete(array.Count() - 1);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{10, 20, 30, 40}));
}

TEST(DynArray, IndexesOutsideTheItemsAreRefused) {
    auto owner = IntArray({1, 2, 3}, false);
    TDynArray& array = *owner;
    const int32_t nine = 9;
    // 1 << 30 times four bytes is 2^32, which wraps to 0 in 32 bits, so an offset worked out
    // before the range check would look like item 0.
    for (int32_t i : {-1, 3, 4, 1 << 30}) {
        EXPECT_EQ(array.ItemPtr(i), nullptr) << i;
        // Nonzero beforehand, so the check below proves that a refused read clears the output.
        int32_t out = 1234;
        EXPECT_FALSE(array.ReadItem(i, &out));
        EXPECT_EQ(out, 0);
        array.WriteItem(i, &nine);
        array.Delete(i);
    }
    array.InsertAt(-1, &nine);
    // One past the append position: with three items, 3 would still be accepted.
    array.InsertAt(4, &nine);
    EXPECT_EQ(Items(array), (std::vector<int32_t>{1, 2, 3}));
}

TEST(DynArray, AddingAnItemOfItsOwnBufferSurvivesGrowth) {
    // Capacity 4 with 4 items: the next add moves the buffer under the item.
    auto owner = IntArray({7, 8, 9, 10}, false);
    TDynArray& array = *owner;
    ASSERT_EQ(array.Capacity(), array.Count());
    array.Add(array.ItemPtr(1));
    EXPECT_EQ(Items(array), (std::vector<int32_t>{7, 8, 9, 10, 8}));
    while (array.Count() < array.Capacity()) array.NewItem();
    // The buffer is full again, and this insert both grows it and shifts the source item, the 8 at
    // index 4, so its value must be taken before either happens.
    array.InsertAt(0, array.ItemPtr(4));
    int32_t first;
    array.ReadItem(0, &first);
    EXPECT_EQ(first, 8);
}
