/*
 * Checks a sorter that gathers items as raw bytes, orders them through a comparison callback and
 * hands them out through a read cursor, together with the stack that holds its saved states. The
 * usual order of calls is Add or NewItem, then Sort, then Read until AtEnd. PushState sets the
 * current sort aside for a nested one, and PopState brings it back.
 */
#include "engine/storage/sorter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/rtl/exceptions.h"

using namespace zad;

namespace {

// Items are a key byte and a tag byte; only the key is compared.
struct Entry {
    uint8_t key;
    char tag;
};

int compare_calls = 0;

// The context must be the pointer handed to Sort, and null user data means ascending order. The
// flag is cleared on each call, so the test of CompareFlag brings its own comparison.
bool KeyLess(void* context, const uint8_t* x, const uint8_t* y, void* userData, uint8_t& flag) {
    ++compare_calls;
    EXPECT_EQ(context, &compare_calls);
    flag = 0;
    const bool descending = userData != nullptr && *static_cast<const bool*>(userData);
    return descending ? x[0] > y[0] : x[0] < y[0];
}

// Callers pass temporary vectors that are gone before the items are read, so these tests rely on
// the sorter keeping its own copy of the bytes.
void Fill(TZadSorter& sorter, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) sorter.Add(&e, sizeof e);
}

// Starts at the cursor, not at the first item, so items already read are left out. Asking AtEnd
// before each Read keeps the end flag from being raised here.
std::string ReadTags(TZadSorter& sorter) {
    std::string tags;
    while (!sorter.AtEnd()) {
        Entry e{};
        sorter.Read(&e);
        tags += e.tag;
    }
    return tags;
}

}  // namespace

TEST(Sorter, SortsAndReadsToTheEnd) {
    TZadStack stack;
    TZadSorter sorter(stack);
    for (int32_t v : {3, 1, 2}) sorter.Add(&v, sizeof v);
    sorter.Sort(
        [](void*, const uint8_t* x, const uint8_t* y, void*, uint8_t&) {
            int32_t a, b;
            std::memcpy(&a, x, 4);
            std::memcpy(&b, y, 4);
            return a < b;
        },
        nullptr);
    std::vector<int32_t> out;
    while (!sorter.AtEnd()) {
        int32_t v = 0;
        sorter.Read(&v);
        out.push_back(v);
    }
    EXPECT_EQ(out, (std::vector<int32_t>{1, 2, 3}));
    EXPECT_TRUE(sorter.AtEnd());
    // Reading the last item makes AtEnd true but does not raise the end flag. Only a Read beyond
    // it does, and that Read leaves the caller's variable as it was.
    EXPECT_FALSE(sorter.EndFlag());
    int32_t untouched = 77;
    sorter.Read(&untouched);
    EXPECT_TRUE(sorter.EndFlag());
    EXPECT_EQ(untouched, 77);
}

TEST(Sorter, EqualKeysComeOutInDealingOrder) {
    // Dealing sends 1st, 3rd, ... to A and 2nd, 4th, ... to B; a merge keeps A
    // before B for equal keys. So equal items are not kept in input order.
    struct Case {
        std::vector<Entry> entries;
        const char* expected;
    };
    // Five equal items a to e are dealt as a, c, e and b, d. The first half is dealt again as a, e
    // and c, which merges to "aec"; with "bd" after it the result is "aecbd".
    const Case cases[] = {
        {{{1, 'a'}, {1, 'b'}, {1, 'c'}}, "acb"},
        {{{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}}, "acbd"},
        {{{1, 'a'}, {1, 'b'}, {1, 'c'}, {1, 'd'}, {1, 'e'}}, "aecbd"},
        {{{2, 'x'}, {1, 'a'}, {2, 'y'}, {1, 'b'}, {1, 'c'}}, "cabxy"},
        {{{1, 'a'}}, "a"},
        {{}, ""},
    };
    for (const auto& c : cases) {
        TZadStack stack;
        TZadSorter sorter(stack);
        Fill(sorter, c.entries);
        sorter.Sort(KeyLess, &compare_calls);
        EXPECT_EQ(ReadTags(sorter), c.expected);
    }
}

TEST(Sorter, LargeRandomInputIsOrdered) {
    TZadStack stack;
    TZadSorter sorter(stack);
    // The fixed seed gives the same input on each run. With 5000 items on 200 keys there must be
    // duplicates, hence EXPECT_LE below.
    std::mt19937 rng(7);
    for (int i = 0; i < 5000; ++i) {
        const Entry e{static_cast<uint8_t>(rng() % 200), 'z'};
        sorter.Add(&e, sizeof e);
    }
    sorter.Sort(KeyLess, &compare_calls);
    int previous = -1;
    int count = 0;
    while (!sorter.AtEnd()) {
        Entry e{};
        sorter.Read(&e);
        EXPECT_LE(previous, e.key);
        previous = e.key;
        ++count;
    }
    // Order alone would not show a lost or doubled item; the count does.
    EXPECT_EQ(count, 5000);
}

TEST(Sorter, ItemsAddedAfterSortGoToTheEnd) {
    TZadStack stack;
    TZadSorter sorter(stack);
    Fill(sorter, {{2, 'b'}, {1, 'a'}});
    sorter.Sort(KeyLess, &compare_calls);
    // Key 0 would come first if it were sorted in, but Add only appends, so 'z' is read last.
    Fill(sorter, {{0, 'z'}});
    EXPECT_EQ(ReadTags(sorter), "abz");

    sorter.Clear();
    EXPECT_TRUE(sorter.AtEnd());
    // NewItem returns the item's own storage, and what is written through the pointer is what Read
    // delivers.
    uint8_t* fresh = sorter.NewItem(sizeof(Entry));  // the first item becomes the cursor
    fresh[0] = 5;
    fresh[1] = 'n';
    EXPECT_EQ(ReadTags(sorter), "n");
}

TEST(Sorter, NestedSortKeepsTheOuterState) {
    TZadStack stack;
    TZadSorter sorter(stack);
    // The sorter is given only the address, so this variable must live as long as the sorts that
    // use it.
    bool descending = true;
    sorter.SetUserData(&descending);
    Fill(sorter, {{1, 'a'}, {3, 'c'}, {2, 'b'}});
    sorter.Sort(KeyLess, &compare_calls);
    Entry first{};
    sorter.Read(&first);
    EXPECT_EQ(first.tag, 'c');

    // The cursor stands behind 'c' here. The nested sort begins with no items and no user data,
    // and the end flag it raises is gone after PopState.
    sorter.PushState();
    EXPECT_TRUE(sorter.AtEnd());
    Fill(sorter, {{9, 'y'}, {8, 'x'}});
    sorter.Sort(KeyLess, &compare_calls);  // no user data now: ascending
    EXPECT_EQ(ReadTags(sorter), "xy");
    sorter.Read(&first);
    EXPECT_TRUE(sorter.EndFlag());
    sorter.PopState();

    EXPECT_FALSE(sorter.EndFlag());
    EXPECT_EQ(ReadTags(sorter), "ba");  // reading resumes where it stopped
    EXPECT_TRUE(stack.IsEmpty());
}

TEST(Sorter, AnItemLimitMakesTheSorterFullUntilCleared) {
    TZadStack stack;
    TZadSorter sorter(stack);
    EXPECT_EQ(sorter.ItemLimit(), 0u);
    sorter.SetItemLimit(2);
    const Entry e{1, 'a'};
    EXPECT_TRUE(sorter.Add(&e, sizeof e));
    EXPECT_FALSE(sorter.IsFull());
    EXPECT_TRUE(sorter.Add(&e, sizeof e));
    EXPECT_TRUE(sorter.IsFull());
    EXPECT_FALSE(sorter.Add(&e, sizeof e));
    EXPECT_EQ(sorter.NewItem(4), nullptr);
    EXPECT_EQ(sorter.ItemCount(), 2u);

    // A nested sort starts empty and gives the outer items back whole.
    sorter.PushState();
    EXPECT_EQ(sorter.ItemCount(), 0u);
    EXPECT_TRUE(sorter.Add(&e, sizeof e));
    sorter.PopState();
    EXPECT_EQ(sorter.ItemCount(), 2u);
    EXPECT_EQ(sorter.ItemLimit(), 2u);

    sorter.Clear();
    EXPECT_TRUE(sorter.Add(&e, sizeof e));
    // A limit of 0 means no limit, as in a new sorter.
    sorter.SetItemLimit(0);
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(sorter.Add(&e, sizeof e));
}

TEST(Sorter, TheCompareFlagCarriesWhatTheComparisonsLeft) {
    TZadStack stack;
    TZadSorter sorter(stack);
    // This comparison clears the flag on a tie and never sets it, so the caller must set it to 1
    // before sorting.
    const auto clearsOnTie = [](void*, const uint8_t* x, const uint8_t* y, void*, uint8_t& flag) {
        if (x[0] == y[0]) flag = 0;
        return x[0] < y[0];
    };
    Fill(sorter, {{3, 'a'}, {1, 'b'}, {2, 'c'}});
    sorter.CompareFlag = 1;
    sorter.Sort(clearsOnTie, nullptr);
    EXPECT_EQ(sorter.CompareFlag, 1);  // no two items tied
    // The second Sort covers all four items. The flag is still 1 from the first, until 'b' and 'd'
    // meet with the same key 1.
    Fill(sorter, {{1, 'd'}});
    sorter.Sort(clearsOnTie, nullptr);
    EXPECT_EQ(sorter.CompareFlag, 0);
}

TEST(Stack, PopsInReverseOrder) {
    TZadStack stack;
    const int32_t a = 11;
    const char b[] = "hello";
    stack.Push(&a, sizeof a);
    stack.Push(b, sizeof b);
    // An empty push is paired with an empty pop, and the blocks beneath come back intact.
    stack.Push(nullptr, 0);

    stack.Pop(nullptr, 0);
    char outB[sizeof b] = {};
    stack.Pop(outB, sizeof outB);
    EXPECT_STREQ(outB, "hello");
    int32_t outA = 0;
    stack.Pop(&outA, sizeof outA);
    EXPECT_EQ(outA, 11);
    EXPECT_TRUE(stack.IsEmpty());
    EXPECT_THROW(stack.Pop(&outA, sizeof outA), rtl::EListError);
}

TEST(Stack, MismatchedSizeCopiesNoMoreThanTheBlock) {
    TZadStack stack;
    const uint16_t small = 0x0102;
    stack.Push(&small, sizeof small);
    uint8_t big[8];
    std::memset(big, 0xEE, sizeof big);
    // Asking for 8 bytes of a 2-byte block fills only big[0] and big[1], and still removes the
    // whole block.
    stack.Pop(big, sizeof big);
    EXPECT_EQ(big[2], 0xEE);
    EXPECT_TRUE(stack.IsEmpty());
}
