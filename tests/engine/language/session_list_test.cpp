/*
 * Checks the list that hands out session numbers, the table number sets and the widening of short
 * key field lists. The session tests put fake sessions into a list and follow their numbers and
 * closings, first in one thread, then from four at once, then through the process-wide list. The
 * remaining tests need no session and work on plain values.
 */
#include "engine/language/session_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

#include "engine/storage/key_field_list.h"
#include "engine/language/table_sets.h"

using namespace zad;

namespace {

// The count of closings lives outside the object, because the list destroys a session after
// closing it and the test reads the count later. Open does not change what IsOpen answers; that is
// fixed on construction.
class FakeSession : public TZadSession {
public:
    explicit FakeSession(int* closed = nullptr, bool open = false) : closed_(closed), open_(open) {}
    bool IsOpen() override { return open_; }
    int16_t Open(int16_t number) override { return number; }
    void Close() override {
        if (closed_ != nullptr) ++*closed_;
    }

private:
    int* closed_;
    bool open_;
};

std::vector<int32_t> Members(const TZadTableSet& set) {
    std::vector<int32_t> members;
    // Covers all 256 numbers a set can hold, 0 and 255 included, so a member outside the usual
    // range shows up too.
    for (int32_t n = 0; n < 256; ++n) {
        if (TableSetContains(set, n)) members.push_back(n);
    }
    return members;
}

}  // namespace

TEST(SessionList, NumbersSessionsBySlot) {
    // Declared outside the block so that it outlives the list, whose destructor still adds to it.
    int closed = 0;
    {
        TSessionList list;
        EXPECT_EQ(list.Add(std::make_unique<FakeSession>(&closed)), 1);
        EXPECT_EQ(list.Add(std::make_unique<FakeSession>(&closed, true)), 2);
        EXPECT_EQ(list.Add(std::make_unique<FakeSession>(&closed)), 3);
        EXPECT_TRUE(list.IsSessionOpen(2));
        EXPECT_FALSE(list.IsSessionOpen(1));
        // Closes the session and empties its slot. Sessions 1 and 3 keep their numbers.
        list.Remove(2);
        EXPECT_EQ(closed, 1);
        EXPECT_FALSE(list.Exists(2));
        EXPECT_EQ(list.GetSession(2), nullptr);
        EXPECT_FALSE(list.IsSessionOpen(2));
        // The empty slot is taken first.
        EXPECT_EQ(list.Add(std::make_unique<FakeSession>(&closed)), 2);

        for (int32_t n = 4; n <= kMaxSessions; ++n) {
            ASSERT_EQ(list.Add(std::make_unique<FakeSession>(&closed)), n);
        }
        // Held in a variable, not passed as a temporary, so that the test can see who owns it
        // after Add has refused it.
        std::unique_ptr<TZadSession> extra = std::make_unique<FakeSession>(&closed);
        EXPECT_EQ(list.Add(std::move(extra)), -1);
        // A refused session stays with the caller.
        EXPECT_NE(extra, nullptr);
        for (const int32_t n : {0, -1, 101, 1000}) {
            EXPECT_FALSE(list.Exists(n));
            list.Remove(n);
        }
        EXPECT_EQ(closed, 1);
    }
    // The list closes every session it still holds.
    EXPECT_EQ(closed, 1 + kMaxSessions);
}

TEST(SessionList, ThreadsGetDistinctNumbers) {
    TSessionList list;
    std::vector<std::vector<int32_t>> numbers(4);
    {
        // A jthread joins when it is destroyed, so the end of this block guarantees that all four
        // are done before the numbers are read. Each thread writes to its own vector; the list is
        // the one object they share.
        std::vector<std::jthread> threads;
        for (auto& mine : numbers) {
            threads.emplace_back([&list, &mine] {
                for (int i = 0; i < 30; ++i) {
                    mine.push_back(list.Add(std::make_unique<FakeSession>()));
                }
            });
        }
    }
    std::multiset<int32_t> all;
    for (const auto& mine : numbers) all.insert(mine.begin(), mine.end());
    // Four threads with 30 calls each make 120 requests for 100 slots, which leaves 20 refusals.
    EXPECT_EQ(all.count(-1), 20u);
    for (int32_t n = 1; n <= kMaxSessions; ++n) EXPECT_EQ(all.count(n), 1u) << n;
}

TEST(SessionList, ProcessList) {
    const int32_t n = SessionList().Add(std::make_unique<FakeSession>(nullptr, true));
    ASSERT_GT(n, 0);
    EXPECT_TRUE(SessionExists(n));
    EXPECT_TRUE(SessionIsOpen(n));
    EXPECT_NE(GetSession(n), nullptr);
    // This list lives as long as the process, so the session has to be taken out again for later
    // tests.
    SessionList().Remove(n);
    EXPECT_FALSE(SessionExists(n));
}

TEST(TableSets, Members) {
    TZadTableSet set;
    TableSetFill(set);
    const std::vector<int32_t> filled = Members(set);
    // A filled set holds 1 to 254, without 0 and 255. The complement is taken within the same
    // range.
    ASSERT_EQ(filled.size(), 254u);
    EXPECT_EQ(filled.front(), 1);
    EXPECT_EQ(filled.back(), 254);
    EXPECT_EQ(TableSetComplement(TZadTableSet{}), set);

    TZadTableSet some = TableSetOf(3);
    TableSetInclude(some, 255);
    // Numbers outside 0 to 255 are ignored, not wrapped: 300 does not turn into 44.
    TableSetInclude(some, 300);
    TableSetInclude(some, -1);
    EXPECT_EQ(Members(some), (std::vector<int32_t>{3, 255}));
    // Number n is bit n % 8 of byte n / 8: 3 is bit 3 of byte 0, or 0x08, and 255 is bit 7 of byte
    // 31, or 0x80.
    EXPECT_EQ(some.Bytes[0], 0x08);
    EXPECT_EQ(some.Bytes[31], 0x80);
    EXPECT_FALSE(TableSetContains(some, 300));
    TableSetExclude(some, 255);
    TableSetExclude(some, 300);
    EXPECT_EQ(Members(TableSetComplement(some)).size(), 253u);

    TZadTableSet other = TableSetOf(9);
    TZadTableSet both;
    TableSetUnion(some, other, both);
    EXPECT_EQ(Members(both), (std::vector<int32_t>{3, 9}));
    EXPECT_TRUE(TableSetIsSubset(some, both));
    EXPECT_FALSE(TableSetIsSubset(both, some));
    EXPECT_TRUE(TableSetIsSubset(TZadTableSet{}, some));
    TableSetUnion(some, other);
    EXPECT_EQ(some, both);
    EXPECT_FALSE(TableSetIsEmpty(some));
    TableSetClear(some);
    EXPECT_TRUE(TableSetIsEmpty(some));
}

TEST(TableSets, IndexOfTableNumber) {
    const std::vector<int16_t> list = {4, 7, -1, 9};
    EXPECT_EQ(IndexOfTableNumber(list, 7), 1);
    // The -1 ends the list, so the 9 behind it is not found.
    EXPECT_EQ(IndexOfTableNumber(list, 9), -1);
    std::vector<int16_t> full(300, 1);
    // The search stops after index 253, even when the list is longer.
    full[253] = 5;
    full[254] = 6;
    EXPECT_EQ(IndexOfTableNumber(full, 5), 253);
    EXPECT_EQ(IndexOfTableNumber(full, 6), -1);
    EXPECT_EQ(IndexOfTableNumber(std::vector<int16_t>{}, 1), -1);
}

TEST(KeyFieldLists, ShortListsWiden) {
    TZadShortKeyFieldList shortList{};
    shortList[0] = 3;
    // The top bit is set, so the value must be widened as 128 and not as a negative number.
    shortList[1] = 0x80;
    shortList[49] = 2;
    TZadKeyFieldList full{};
    // A leftover value far beyond the short list, which shows that widening also clears the rest
    // of the target.
    full[1000] = 1;
    WidenShortKeyFieldList(shortList, full);
    EXPECT_EQ(full[1], 0x80);
    EXPECT_EQ(full[49], 2);
    EXPECT_EQ(full[50], 0);
    EXPECT_EQ(full[1000], 0);
}
