#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <numeric>

#include "engine/language/table_sets.h"
#include "tests/engine/sql/accessor_fixture.h"

namespace accessortest {
namespace {

class NavigationBase : public AccessorTest {
protected:
    // Record numbers in the order of the index "Name, -Ort", optionally
    // only names from lower to upper.
    std::vector<int32_t> IndexModel(std::string lower = "", std::string upper = "") {
        std::vector<int32_t> order(Rows().size());
        std::iota(order.begin(), order.end(), 1);
        std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
            const Row& x = Rows()[static_cast<size_t>(a - 1)];
            const Row& y = Rows()[static_cast<size_t>(b - 1)];
            if (x.Name != y.Name) return x.Name < y.Name;
            return x.Ort > y.Ort;
        });
        std::erase_if(order, [&](int32_t r) {
            const std::string& name = Rows()[static_cast<size_t>(r - 1)].Name;
            return (!lower.empty() && name < lower) || (!upper.empty() && name > upper);
        });
        return order;
    }

    // Walks the order both ways and checks counting, positions and steps
    // against the expected records. positions: the record each position
    // 1..n stands for (physical order: the record numbers themselves).
    void ExpectOrder(TZadAccessor& a, const std::vector<int32_t>& expected, int32_t count,
                     const std::function<int32_t(int32_t)>& atPosition) {
        std::vector<int32_t> seen;
        for (int16_t r = a.First(); r == 0 && seen.size() <= 1000; r = a.Next()) {
            seen.push_back(a.GetRecNo());
        }
        EXPECT_EQ(seen, expected);
        ASSERT_FALSE(expected.empty());
        // After the last record the accessor stays on it.
        EXPECT_EQ(a.Next(), kNoRecord);
        EXPECT_EQ(a.GetRecNo(), expected.back());

        seen.clear();
        for (int16_t r = a.Last(); r == 0 && seen.size() <= 1000; r = a.Prior()) {
            seen.push_back(a.GetRecNo());
        }
        std::reverse(seen.begin(), seen.end());
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(a.Prior(), kNoRecord);
        EXPECT_EQ(a.GetRecNo(), expected.front());

        EXPECT_EQ(a.GetRecordCount(), count);
        // Positions from both ends, in both directions.
        for (int32_t p : {1, 2, 3, count / 2, count - 2, count - 1, count, 3, count - 1}) {
            if (p < 1 || p > count) continue;
            EXPECT_EQ(a.GotoPosition(p), atPosition(p)) << "position " << p;
        }
        // Steps from the first record.
        const auto n = static_cast<int32_t>(expected.size());
        ASSERT_EQ(a.First(), 0);
        EXPECT_EQ(a.MoveBy(n - 1), 0);
        EXPECT_EQ(a.GetRecNo(), expected.back());
        EXPECT_EQ(a.MoveBy(-(n / 2)), 0);
        EXPECT_EQ(a.GetRecNo(), expected[static_cast<size_t>(n - 1 - n / 2)]);
        EXPECT_EQ(a.MoveBy(n), kNoRecord);
        EXPECT_EQ(a.GetRecNo(), expected.back());
        EXPECT_EQ(a.MoveBy(0), 0);
    }
};

// Forty rows of the in-memory relation.
class NavigationTest : public NavigationBase {
protected:
    NavigationTest() {
        Open();
        AddRows(Generated(40));
    }
};

// Forty rows, in the in-memory relation and in an engine table.
class RowsTest : public NavigationBase, public ::testing::WithParamInterface<Backend> {
protected:
    RowsTest() { OpenWith(GetParam(), Generated(40)); }
};

INSTANTIATE_TEST_SUITE_P(Relations, RowsTest,
                         ::testing::Values(Backend::kMemory, Backend::kEngineTable), BackendName);

// A thousand rows, in the in-memory relation and in an engine table: the
// accessor reads both alike.
class OrderTest : public NavigationBase, public ::testing::WithParamInterface<Backend> {
protected:
    OrderTest() { OpenWith(GetParam(), Generated(1000)); }
};

INSTANTIATE_TEST_SUITE_P(Relations, OrderTest,
                         ::testing::Values(Backend::kMemory, Backend::kEngineTable), BackendName);

TEST_P(OrderTest, EveryOrderWalksAsItsModel) {
    auto a = MakeAccessor();
    std::vector<int32_t> all(Rows().size());
    std::iota(all.begin(), all.end(), 1);
    const auto total = static_cast<int32_t>(all.size());
    const auto recNo = [](int32_t p) { return p; };

    SCOPED_TRACE("physical");
    a->SetAccess(0, TZadAccessor::kNoIndexNumber);
    ExpectOrder(*a, all, total, recNo);

    SCOPED_TRACE("physical, records 5 to 20");
    ASSERT_EQ(a->SetRangeFromTexts(0, u"5", u',', u"20"), 0);
    // A range does not narrow the count, and positions are record numbers.
    ExpectOrder(*a, std::vector<int32_t>(all.begin() + 4, all.begin() + 20), total, recNo);

    SCOPED_TRACE("index");
    a->SetAccess(2, nameIndex);
    const std::vector<int32_t> byName = IndexModel();
    const auto inOrder = [&](const std::vector<int32_t>& order) {
        return [&order](int32_t p) { return order[static_cast<size_t>(p - 1)]; };
    };
    ExpectOrder(*a, byName, total, inOrder(byName));

    SCOPED_TRACE("index, Koch to Schulz");
    ASSERT_EQ(a->SetRangeFromTexts(nameIndex, u"Koch,", u',', u"Schulz,"), 0);
    const std::vector<int32_t> range = IndexModel("Koch", "Schulz");
    ExpectOrder(*a, range, static_cast<int32_t>(range.size()), inOrder(range));

    SCOPED_TRACE("marks");
    a->GetBookmarks().Add(3);
    a->GetBookmarks().Add(5);
    a->GetBookmarks().Add(9);
    a->SetAccess(1, TZadAccessor::kNoIndexNumber);
    // Bounds play no part in the marks order.
    ASSERT_EQ(a->SetRangeFromTexts(0, u"6", u',', u"7"), 0);
    const std::vector<int32_t> marks{3, 5, 9};
    ExpectOrder(*a, marks, 3, inOrder(marks));
}

TEST_P(OrderTest, NextFromNoRecordStartsAndAnEmptyRangeHasNone) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    const std::vector<int32_t> byName = IndexModel();
    EXPECT_EQ(a->Next(), 0);
    EXPECT_EQ(a->GetRecNo(), byName.front());
    a->ResetPosition();
    EXPECT_EQ(a->Prior(), 0);
    EXPECT_EQ(a->GetRecNo(), byName.back());

    ASSERT_EQ(a->SetRangeFromTexts(nameIndex, u"Lehmann", u',', u"Lorenz"), 0);
    EXPECT_EQ(a->First(), kNoRecord);
    EXPECT_EQ(a->Last(), kNoRecord);
    EXPECT_EQ(a->GetRecordCount(), 0);
}

TEST_P(OrderTest, FindKeyExactAndInexact) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    ASSERT_EQ(a->First(), 0);
    ASSERT_EQ(a->Next(), 0);
    const int32_t before = a->GetRecNo();
    const int32_t position = a->GetPosition();

    std::vector<uint8_t> key(static_cast<size_t>(a->GetKeySize()), 0);
    const auto keyOf = [&](std::u16string_view text) {
        std::fill(key.begin(), key.end(), 0);
        EXPECT_EQ(Relation().KeyFromText(nameIndex, text, key.data(), u',', 1), 0);
        return key.data();
    };
    const std::vector<int32_t> byName = IndexModel();
    const auto firstNamed = [&](const std::string& name) {
        return *std::find_if(byName.begin(), byName.end(), [&](int32_t r) {
            return Rows()[static_cast<size_t>(r - 1)].Name >= name;
        });
    };

    // Exact: the first "Koch" with place "Ulm" (places descend).
    bool exact = true;
    const int32_t found = a->FindKey(nameIndex, keyOf(u"Koch,Ulm"), exact);
    ASSERT_GT(found, 0);
    EXPECT_TRUE(exact);
    EXPECT_EQ(Rows()[static_cast<size_t>(found - 1)].Name, "Koch");
    EXPECT_EQ(Rows()[static_cast<size_t>(found - 1)].Ort, "Ulm");
    EXPECT_EQ(a->GetRecNo(), found);

    // Inexact: the next name after "Kr" is "Meier"; exact comes back cleared.
    exact = false;
    EXPECT_EQ(a->FindKey(nameIndex, keyOf(u"Kr"), exact), firstNamed("Kr"));
    EXPECT_FALSE(exact);

    // A miss leaves the accessor where it was.
    ASSERT_EQ(a->GotoPosition(2), before);
    exact = true;
    EXPECT_EQ(a->FindKey(nameIndex, keyOf(u"Kr"), exact), 0);
    EXPECT_EQ(a->GetRecNo(), before);
    EXPECT_EQ(a->GetPosition(), position);

    // Found keys outside the range are passed over.
    ASSERT_EQ(a->SetRangeFromTexts(nameIndex, u"Richter,", u',', u"Wagner,"), 0);
    exact = false;
    EXPECT_EQ(a->FindKey(nameIndex, keyOf(u"Becker"), exact), firstNamed("Richter"));
}

TEST_P(RowsTest, GotoRecordZeroOnlyWhileANewRecordIsPending) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(7), 0);
    EXPECT_EQ(a->GotoRecord(0), kNoRecord);
    EXPECT_EQ(a->GetRecNo(), 7);
    EXPECT_EQ(a->GotoRecord(41), kNoRecord);
    EXPECT_EQ(a->GotoRecord(-2), kNoRecord);

    ASSERT_EQ(a->NewRecord(), 0);
    ASSERT_EQ(a->GotoRecord(12), 0);
    EXPECT_EQ(a->GotoRecord(0), 0);
    EXPECT_EQ(a->GetRecNo(), 0);
    // Next past the end while the new record is pending returns to it.
    ASSERT_EQ(a->GotoRecord(40), 0);
    EXPECT_EQ(a->Next(), kNoRecord);
    EXPECT_EQ(a->GetRecNo(), 0);
    EXPECT_EQ(a->Cancel(), 0);
    EXPECT_EQ(a->GotoRecord(-1), 0);
    EXPECT_FALSE(a->HasCurrentRecord());
}

TEST_P(OrderTest, HasCurrentRecordFollowsTheOrder) {
    auto a = MakeAccessor();
    a->GetBookmarks().Add(4);
    ASSERT_EQ(a->GotoRecord(6), 0);
    EXPECT_TRUE(a->HasCurrentRecord());
    a->SetAccess(1, 0);
    // An unmarked record in marks order moves to the first mark.
    EXPECT_EQ(a->GetRecNo(), 4);
    ASSERT_EQ(a->GotoRecord(6), 0);
    EXPECT_FALSE(a->HasCurrentRecord());

    a->SetAccess(2, nameIndex);
    ASSERT_EQ(a->SetRangeFromTexts(nameIndex, u"Becker,", u',', u"Becker,"), 0);
    const std::vector<int32_t> beckers = IndexModel("Becker", "Becker");
    ASSERT_EQ(a->GotoRecord(beckers.front()), 0);
    EXPECT_TRUE(a->HasCurrentRecord());
    const std::vector<int32_t> all = IndexModel();
    const int32_t other = *std::find_if(all.begin(), all.end(), [&](int32_t r) {
        return r != beckers.front() && Rows()[static_cast<size_t>(r - 1)].Name != "Becker";
    });
    ASSERT_EQ(a->GotoRecord(other), 0);
    EXPECT_FALSE(a->HasCurrentRecord());
}

}  // namespace
}  // namespace accessortest

namespace accessortest {
namespace {

// A filter's text chooses the index whose key range serves it best.
TEST_P(OrderTest, FiltersReadTheIndexThatServesThem) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->ChooseIndexForFilter(u"Name = 'Meier'"), 0);
    EXPECT_EQ(a->GetAccessKind(), zad::IZadAccessor::kIndexOrder);
    EXPECT_EQ(a->GetIndexNumber(), nameIndex);
    const std::vector<int32_t> meiers = IndexModel("Meier", "Meier");
    std::vector<int32_t> seen;
    for (int16_t r = a->First(); r == 0; r = a->Next()) seen.push_back(a->GetRecNo());
    EXPECT_EQ(seen, meiers);
    EXPECT_EQ(a->GetRecordCount(), static_cast<int32_t>(meiers.size()));

    // No index serves a condition on Preis: the order stays physical.
    auto b = MakeAccessor("Physical");
    ASSERT_EQ(b->ChooseIndexForFilter(u"Preis > 20"), 0);
    EXPECT_EQ(b->GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);
    ASSERT_EQ(b->First(), 0);
    EXPECT_EQ(b->GetRecNo(), 1);
    EXPECT_EQ(b->GetRecordCount(), static_cast<int32_t>(Rows().size()));
    // Nor one with OR at the top.
    ASSERT_EQ(b->ChooseIndexForFilter(u"Name = 'Koch' or Preis > 20"), 0);
    EXPECT_EQ(b->GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);
    // A text that does not compile changes nothing.
    EXPECT_LT(b->ChooseIndexForFilter(u"Unbekannt > (1"), 0);
    EXPECT_EQ(b->GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);

    // A range from the compiled condition, as a record scan sets it.
    zad::TZadTableSet tables;
    std::string code;
    ASSERT_EQ(services.Coder()->Compile(0, kWaren, u"Name von 'Fischer' bis 'Koch'", tables, code),
              0);
    b->SetConditionRange(std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size()));
    EXPECT_EQ(b->GetIndexNumber(), nameIndex);
    seen.clear();
    for (int16_t r = b->First(); r == 0; r = b->Next()) seen.push_back(b->GetRecNo());
    EXPECT_EQ(seen, IndexModel("Fischer", "Koch"));
}

}  // namespace
}  // namespace accessortest

namespace accessortest {
namespace {

TEST_F(NavigationTest, PositionsMarksAndTheKeysOfTheOrder) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    const std::vector<int32_t> byName = IndexModel();
    // A position the accessor does not know is the index's estimate, exact
    // for a tree this small.
    ASSERT_EQ(a->GotoRecord(byName[16]), 0);
    EXPECT_EQ(a->GetPosition(), 17);
    ASSERT_EQ(a->First(), 0);
    ASSERT_EQ(a->MoveBy(4), 0);
    EXPECT_EQ(a->GetPosition(), 5);

    // Key fields come from the key without a read of the record, except in
    // mode 3.
    waren.FailCall(testsupport::MemRelation::Call::kBeginRead, 1, -110);
    TZadVariant value;
    EXPECT_EQ(a->FetchFieldValue(2, kName, value), 0);
    EXPECT_EQ(rtl::WideToAnsi(value.Str), Rows()[static_cast<size_t>(byName[4] - 1)].Name);
    EXPECT_EQ(a->FetchFieldValue(3, kName, value), -110);

    // Marks sort by a field list, or by number; another list can take their
    // place.
    for (int32_t r : {9, 2, 30, 14}) a->GetBookmarks().Add(r);
    ASSERT_EQ(a->SortMarks(u"Ort, Name"), 0);
    std::vector<int32_t> sorted;
    a->SetAccess(1, 0);
    for (int16_t r = a->First(); r == 0; r = a->Next()) sorted.push_back(a->GetRecNo());
    std::vector<int32_t> expected{9, 2, 30, 14};
    std::sort(expected.begin(), expected.end(), [&](int32_t x, int32_t y) {
        const Row& p = Rows()[static_cast<size_t>(x - 1)];
        const Row& q = Rows()[static_cast<size_t>(y - 1)];
        return p.Ort != q.Ort ? p.Ort < q.Ort : p.Name != q.Name ? p.Name < q.Name : x < y;
    });
    EXPECT_EQ(sorted, expected);
    ASSERT_EQ(a->SortMarks(u""), 0);
    ASSERT_EQ(a->First(), 0);
    EXPECT_EQ(a->GetRecNo(), 2);
    auto other = std::make_unique<zad::TZadBookmarkList>();
    other->Add(7);
    auto former = a->ReplaceMarks(std::move(other));
    EXPECT_EQ(former->Count(), 4);
    EXPECT_EQ(a->GetRecordCount(), 1);
}

TEST_P(RowsTest, TheRelationsNoticesReachTheAccessor) {
    auto a = MakeAccessor();
    int32_t changed = 0;
    int32_t emptied = 0;
    a->OnRecordChanged = [&] { ++changed; };
    a->OnEmptied = [&] { ++emptied; };
    ASSERT_EQ(a->GotoRecord(3), 0);
    EXPECT_EQ(NameOf(*a), Rows()[2].Name);

    // Another accessor changes record 3: a reads the new name.
    auto b = MakeAccessor("Writer");
    ASSERT_EQ(b->GotoRecord(3), 0);
    ASSERT_EQ(b->ModifyRecord(), 0);
    ASSERT_EQ(b->SetFieldAsString(kName, "Zimmermann", 0), 0);
    ASSERT_EQ(b->PostRecord(), 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(NameOf(*a), "Zimmermann");

    a->GetBookmarks().Add(5);
    // Emptying answers the number of records that went.
    ASSERT_EQ(Relation().EmptyTable(), 40);
    EXPECT_EQ(emptied, 1);
    EXPECT_EQ(a->GetRecNo(), -1);
    EXPECT_EQ(a->GetBookmarks().Count(), 0);
    EXPECT_EQ(a->First(), kNoRecord);
}

TEST_F(NavigationTest, ALockThatComesFreeIsTakenOnARetry) {
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(2), 0);
    services.LockTimeout = 5000;
    waren.FailCall(testsupport::MemRelation::Call::kLockRecord, 1, -105);
    EXPECT_EQ(a->ModifyRecord(), 0);
    EXPECT_EQ(a->LockAttempts(), 2);
    EXPECT_EQ(a->Cancel(), 0);
}

}  // namespace
}  // namespace accessortest
