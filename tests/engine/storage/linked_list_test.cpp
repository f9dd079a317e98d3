/*
 * Drives TDoubleLinkedList through its cursor: the tests move it, insert and delete at it, then
 * compare the walk from the head with the walk from the tail, so that a wrong link in either
 * direction shows. Index runs from 0 to Count, and position Count, past the end, has no current
 * item. Forward and Backward move the cursor themselves, so checks on Index or the current item
 * have to come before them. The later tests cover sorting and the reuse of node storage.
 */
#include "engine/storage/linked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace zad;

namespace {

// Past the end reads as '-', so no test item may be that character. Only the first byte of an item
// is looked at, which is enough for lists of item size 1.
char CurrentChar(const TDoubleLinkedList& list) {
    const void* item = list.CurrentItem();
    return item ? *static_cast<const char*>(item) : '-';
}

// The items from the head, walking with Next; leaves the list past the end.
std::string Forward(TDoubleLinkedList& list) {
    std::string s;
    for (list.First(); list.CurrentItem(); list.Next()) s += CurrentChar(list);
    return s;
}

// The items from the tail, walking with Prior.
std::string Backward(TDoubleLinkedList& list) {
    // Prior from the head lands past the end, where CurrentItem is null; that ends the loop and
    // leaves Index at Count.
    std::string s;
    for (list.Last(); list.CurrentItem(); list.Prior()) s += CurrentChar(list);
    return s;
}

// Insert puts an item before the cursor, and past the end that means at the tail. The cursor stays
// past the end, so the characters keep their order.
void Append(TDoubleLinkedList& list, const std::string& items) {
    list.MoveTo(list.Count());
    for (char c : items) list.Insert(&c);
}

}  // namespace

TEST(DoubleLinkedList, NextAndPriorWrapThroughPastTheEnd) {
    TDoubleLinkedList list(1);
    Append(list, "abc");
    EXPECT_EQ(list.Index(), 3);
    EXPECT_EQ(list.CurrentItem(), nullptr);

    list.Last();
    EXPECT_EQ(CurrentChar(list), 'c');
    EXPECT_EQ(list.Index(), 2);
    list.Next();
    EXPECT_EQ(list.Index(), 3);
    EXPECT_EQ(list.CurrentItem(), nullptr);
    list.Next();
    EXPECT_EQ(CurrentChar(list), 'a');
    EXPECT_EQ(list.Index(), 0);

    // Before the head is past the end too; from there Prior goes to the tail.
    list.Prior();
    EXPECT_EQ(list.Index(), 3);
    EXPECT_EQ(list.CurrentItem(), nullptr);
    list.Prior();
    EXPECT_EQ(CurrentChar(list), 'c');
    EXPECT_EQ(list.Index(), 2);

    // Backward starts with Last, so where the steps above left the cursor does not matter.
    EXPECT_EQ(Backward(list), "cba");
}

TEST(DoubleLinkedList, InsertGoesBeforeTheCurrentNode) {
    TDoubleLinkedList list(1);
    Append(list, "abc");
    // The cursor stays on its node, so an insert raises Index by one: 'b' at 1 becomes 'b' at 2
    // once 'x' stands before it.
    list.MoveTo(1);
    const char x = 'x';
    list.Insert(&x);
    EXPECT_EQ(CurrentChar(list), 'b');
    EXPECT_EQ(list.Index(), 2);
    // Before the head the new item becomes the head: 'a' goes from index 0 to 1.
    list.First();
    const char y = 'y';
    list.Insert(&y);
    EXPECT_EQ(CurrentChar(list), 'a');
    EXPECT_EQ(list.Index(), 1);
    EXPECT_EQ(list.Count(), 5);
    EXPECT_EQ(Forward(list), "yaxbc");
    EXPECT_EQ(Backward(list), "cbxay");
}

TEST(DoubleLinkedList, DeleteCurrentKeepsTheIndex) {
    TDoubleLinkedList list(1);
    Append(list, "abcd");
    // The node after the deleted one moves up into its place: "abcd" without 'b' has 'c' at index
    // 1.
    list.MoveTo(1);
    list.DeleteCurrent();
    EXPECT_EQ(CurrentChar(list), 'c');
    EXPECT_EQ(list.Index(), 1);

    list.Last();
    list.DeleteCurrent();  // the tail: past the end, Index = new count
    EXPECT_EQ(list.CurrentItem(), nullptr);
    EXPECT_EQ(list.Index(), 2);
    list.DeleteCurrent();  // past the end: nothing
    EXPECT_EQ(list.Count(), 2);

    // The list is "ac" here. Deleting the head must make 'c' both head and tail, which the two
    // walks check.
    list.First();
    list.DeleteCurrent();
    EXPECT_EQ(CurrentChar(list), 'c');
    EXPECT_EQ(Forward(list), "c");
    EXPECT_EQ(Backward(list), "c");
    list.First();
    list.DeleteCurrent();
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Index(), 0);
    EXPECT_EQ(Forward(list), "");
    // An emptied list must take a new item as head and tail again, with no link left to a deleted
    // node.
    Append(list, "z");
    EXPECT_EQ(Backward(list), "z");
}

TEST(DoubleLinkedList, MoveToReachesEveryIndexFromEveryPosition) {
    TDoubleLinkedList list(1);
    const std::string items = "abcdefghij";
    Append(list, items);
    const auto n = static_cast<int32_t>(items.size());
    // With ten items this tries 11 x 11 pairs, the past-the-end position 10 included, so each
    // start meets targets before it, after it and at itself.
    for (int32_t from = 0; from <= n; ++from) {
        for (int32_t to = 0; to <= n; ++to) {
            list.MoveTo(from);
            list.MoveTo(to);
            EXPECT_EQ(list.Index(), to) << from << "->" << to;
            EXPECT_EQ(CurrentChar(list), to < n ? items[static_cast<size_t>(to)] : '-')
                << from << "->" << to;
        }
    }
    // Indexes outside 0..Count are ignored rather than stepped towards forever.
    list.MoveTo(2);
    for (int32_t bad : {-1, n + 1, 1 << 30}) {
        list.MoveTo(bad);
        EXPECT_EQ(list.Index(), 2);
        EXPECT_EQ(CurrentChar(list), 'c');
    }

    // In an empty list index 0 is already past the end, so each move has to stay there.
    TDoubleLinkedList empty(4);
    empty.Last();
    EXPECT_EQ(empty.Index(), 0);
    empty.MoveTo(0);
    empty.Next();
    empty.Prior();
    EXPECT_EQ(empty.Index(), 0);
    EXPECT_EQ(empty.CurrentItem(), nullptr);
}

TEST(DoubleLinkedList, SortIsAStableMergeSort) {
    struct Row {
        int32_t key;
        int32_t seq;
    };
    // Returns true when the first row belongs after the second. Equal keys give false, which is
    // what lets the sort leave them in their order; with >= they could change places.
    auto after = [](void* context, const void* first, const void* second) {
        ++*static_cast<int*>(context);
        Row a;
        Row b;
        std::memcpy(&a, first, sizeof a);
        std::memcpy(&b, second, sizeof b);
        return a.key > b.key;
    };
    for (int32_t n : {0, 1, 2, 3, 7, 1000}) {
        // Seeding with n gives the same rows on each run of the test.
        std::mt19937 rng(static_cast<unsigned>(n));
        std::vector<Row> rows;
        TDoubleLinkedList list(sizeof(Row));
        for (int32_t i = 0; i < n; ++i) {
            // Ten possible keys make many equal ones among 1000 rows, and seq, the insertion
            // number, tells those apart.
            const Row row{static_cast<int32_t>(rng() % 10), i};
            rows.push_back(row);
            list.Insert(&row);
        }
        // Sorting starts with the cursor in mid-list; afterwards it must be at index 0, whatever
        // the size.
        list.MoveTo(n / 2);
        int calls = 0;
        list.Sort(after, &calls);
        EXPECT_EQ(list.Index(), 0);

        std::stable_sort(rows.begin(), rows.end(),
                         [](const Row& a, const Row& b) { return a.key < b.key; });
        std::vector<Row> forward;
        for (list.First(); list.CurrentItem(); list.Next()) {
            forward.push_back(*static_cast<const Row*>(list.CurrentItem()));
        }
        // The walk from the tail follows the prior links, which a sort that relinks only forwards
        // would leave wrong.
        std::vector<Row> backward;
        for (list.Last(); list.CurrentItem(); list.Prior()) {
            backward.push_back(*static_cast<const Row*>(list.CurrentItem()));
        }
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(forward.size(), rows.size());
        ASSERT_EQ(backward.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(forward[i].key, rows[i].key) << n;
            EXPECT_EQ(forward[i].seq, rows[i].seq) << n;
            EXPECT_EQ(backward[i].seq, rows[i].seq) << n;
        }
    }
}

TEST(DoubleLinkedList, SortsThreeItems) {
    TDoubleLinkedList list(1);
    Append(list, "312");
    list.Sort(
        [](void*, const void* a, const void* b) {
            return *static_cast<const char*>(a) > *static_cast<const char*>(b);
        },
        nullptr);
    EXPECT_EQ(CurrentChar(list), '1');
    EXPECT_EQ(Forward(list), "123");
    EXPECT_EQ(Backward(list), "321");
}

TEST(DoubleLinkedList, NodesAreReusedAndItemsAligned) {
    // Row stores hold pointers; items must be aligned for them whatever the
    // item size.
    for (int32_t size : {1, 3, 4, 8, 12, 20}) {
        TDoubleLinkedList list(size);
        std::vector<uint8_t> item(static_cast<size_t>(size), 0x5A);
        for (int i = 0; i < 300; ++i) list.Insert(item.data());
        for (list.First(); list.CurrentItem(); list.Next()) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(list.CurrentItem()) % alignof(void*), 0u);
        }
        // Delete every other node, then fill again from the free nodes.
        list.First();
        // After a delete the cursor is on the following node, and Next skips it, so nodes 0, 2, 4
        // and so on go. The count must be even: were the tail itself deleted, Next would wrap from
        // past the end to the head and the loop would go on deleting.
        while (list.CurrentItem()) {
            list.DeleteCurrent();
            list.Next();
        }
        EXPECT_EQ(list.Count(), 150);
        for (int i = 0; i < 150; ++i) list.Insert(item.data());
        int32_t seen = 0;
        for (list.First(); list.CurrentItem(); list.Next()) {
            EXPECT_EQ(std::memcmp(list.CurrentItem(), item.data(), item.size()), 0);
            ++seen;
        }
        EXPECT_EQ(seen, 300);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        EXPECT_EQ(list.Index(), 0);
        list.Insert(item.data());
        EXPECT_EQ(list.Count(), 1);
    }
}

// A cleared list fills again from the storage it kept: a result set refilled
// on every run of its statement stays at the size of its largest run. The
// refilled items are whole and in order, also when a run outgrows the kept
// storage.
TEST(DoubleLinkedList, ClearKeepsTheNodeStorageForTheNextFill) {
    TDoubleLinkedList list(sizeof(int32_t));
    // Appends only when the cursor is past the end, as in a new or cleared list.
    auto fill = [&list](int32_t n, int32_t first) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t value = first + i;
            list.Insert(&value);
        }
    };
    auto items = [&list] {
        std::vector<int32_t> seen;
        for (list.First(); list.CurrentItem(); list.Next()) {
            int32_t value;
            std::memcpy(&value, list.CurrentItem(), sizeof value);
            seen.push_back(value);
        }
        return seen;
    };
    // Sorted, because reused nodes may be handed out in another order; only the set of addresses
    // has to match.
    auto addresses = [&list] {
        std::vector<const void*> at;
        for (list.First(); list.CurrentItem(); list.Next()) at.push_back(list.CurrentItem());
        std::sort(at.begin(), at.end());
        return at;
    };
    fill(20000, 0);
    const std::vector<const void*> first = addresses();
    for (int run = 1; run <= 3; ++run) {
        SCOPED_TRACE(run);
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
        // Each run has its own range of values, such as 200000 to 219999 in run 2, so an item left
        // from an earlier run would show.
        fill(20000, run * 100000);
        std::vector<int32_t> expected(20000);
        for (int32_t i = 0; i < 20000; ++i) expected[static_cast<size_t>(i)] = run * 100000 + i;
        EXPECT_EQ(items(), expected);
        EXPECT_EQ(addresses(), first);
    }
    list.Clear();
    fill(50000, 7);
    const std::vector<int32_t> grown = items();
    ASSERT_EQ(grown.size(), 50000u);
    EXPECT_EQ(grown.front(), 7);
    // The last value is 7 + 49999.
    EXPECT_EQ(grown.back(), 50006);
    EXPECT_TRUE(std::is_sorted(grown.begin(), grown.end()));
}
