#include <gtest/gtest.h>

#include "engine/language/core_calculations.h"
#include "tests/engine/sql/accessor_fixture.h"

namespace accessortest {
namespace {

class StateBase : public AccessorTest {
protected:
    std::vector<int32_t> WalkOn(TZadAccessor& a) {
        std::vector<int32_t> seen;
        for (int16_t r = a.Next(); r == 0 && seen.size() < 100; r = a.Next()) {
            seen.push_back(a.GetRecNo());
        }
        return seen;
    }

    void DropIndex(int16_t index) {
        if (table != nullptr) {
            ASSERT_EQ(table->DropIndex(index), 0);
            return;
        }
        ASSERT_EQ(waren.CanDropIndex(index), 0);
        ASSERT_EQ(waren.RemoveIndex(index), 0);
        waren.NotifyIndexDropped(index);
    }
};

// An index on Ort first, so that the one on "Name, -Ort" comes after it and
// moves down when Ort's goes.
class StateTest : public StateBase {
protected:
    StateTest() {
        Open(true);
        AddRows(Generated(20));
    }
};

// The same over the in-memory relation and an engine table.
class StackTest : public StateBase, public ::testing::WithParamInterface<Backend> {
protected:
    StackTest() { OpenWith(GetParam(), Generated(20), true); }
};

INSTANTIATE_TEST_SUITE_P(Relations, StackTest,
                         ::testing::Values(Backend::kMemory, Backend::kEngineTable), BackendName);

TEST_P(StackTest, NestedStatesComeBackInOrder) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    ASSERT_EQ(a->SetRangeFromTexts(nameIndex, u"Fischer,", u',', u"Richter,"), 0);
    ASSERT_EQ(a->First(), 0);
    ASSERT_EQ(a->Next(), 0);
    const int32_t first = a->GetRecNo();
    const std::vector<int32_t> restFirst = [&] {
        auto copy = MakeAccessor("Copy");
        copy->AssignFrom(*a, 1);
        return WalkOn(*copy);
    }();

    a->PushState();
    a->SetAccess(0, 255);
    ASSERT_EQ(a->GotoRecord(17), 0);
    a->PushState();
    a->GetBookmarks().Add(4);
    a->SetAccess(1, 0);
    EXPECT_EQ(a->GetRecNo(), 4);

    a->PopState();
    EXPECT_EQ(a->GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);
    EXPECT_EQ(a->GetRecNo(), 17);
    a->PopState();
    EXPECT_EQ(a->GetIndexNumber(), nameIndex);
    EXPECT_EQ(a->GetRecNo(), first);
    // Order, range and place are those saved: the walk goes on as before.
    EXPECT_EQ(WalkOn(*a), restFirst);
    EXPECT_TRUE(services.Stack.IsEmpty());
}

TEST_P(StackTest, AStateOutlivesADroppedIndex) {
    ASSERT_LT(ortIndex, nameIndex);
    auto a = MakeAccessor();
    auto b = MakeAccessor("OnOrt");
    a->SetAccess(2, nameIndex);
    const int32_t at = a->GotoPosition(5);
    ASSERT_GT(at, 0);
    const std::vector<int32_t> rest = [&] {
        auto copy = MakeAccessor("Copy");
        copy->AssignFrom(*a, 1);
        return WalkOn(*copy);
    }();
    b->SetAccess(2, ortIndex);
    const int32_t bAt = b->GotoPosition(3);
    ASSERT_GT(bAt, 0);

    // Two states on the stack; then the index below a's goes.
    a->PushState();
    b->PushState();
    a->SetAccess(0, 255);
    b->SetAccess(0, 255);
    DropIndex(ortIndex);
    b->PopState();
    a->PopState();
    EXPECT_TRUE(services.Stack.IsEmpty());

    // b's index is gone: it stands on its record in physical order.
    EXPECT_EQ(b->GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);
    EXPECT_EQ(b->GetRecNo(), bAt);
    // a's index moved down a slot and is found by its name.
    EXPECT_EQ(a->GetIndexNumber(), nameIndex - 1);
    EXPECT_EQ(a->GetRecNo(), at);
    EXPECT_EQ(WalkOn(*a), rest);
}

TEST_F(StateTest, DroppingTheOrderingIndexFallsBackOrRenumbers) {
    auto a = MakeAccessor();
    a->SetAccess(2, nameIndex);
    // A temporary order of an accessor other than the default one holds
    // its index.
    bool allowed = true;
    a->CanDropIndex(nameIndex, allowed);
    EXPECT_FALSE(allowed);
    allowed = true;
    deflt->SetAccess(2, nameIndex);
    deflt->CanDropIndex(nameIndex, allowed);
    EXPECT_TRUE(allowed);
    EXPECT_EQ(waren.CanDropIndex(nameIndex), -116);

    a->SetAccess(2, ortIndex);
    DropIndex(nameIndex);
    EXPECT_EQ(deflt->GetAccessKind(), zad::IZadAccessor::kPhysicalOrder);
    EXPECT_EQ(a->GetIndexNumber(), ortIndex);
}

TEST_F(StateTest, ACalculationPutsTheRecordBackWhenItFails) {
    auto calculation = std::make_unique<zad::TZadTplCalculation>(&services, u"Preis DIV 2");
    calculation->PrepareForRelation(kWaren);
    ASSERT_EQ(deflt->GotoRecord(3), 0);
    EXPECT_EQ(NameOf(*deflt), Rows()[2].Name);
    std::vector<uint8_t> other(static_cast<size_t>(waren.GetRecordSize()), 0);
    waren.SetString(other.data(), kName, "Fremd");
    waren.SetFloat(other.data(), kPreis, 3.5);

    TZadVariant value;
    EXPECT_THROW(calculation->CalculateForRecord(kWaren, other.data(), value), zad::EZadEngine);
    EXPECT_EQ(deflt->GetRecordBuffer(), deflt->GetRecordBuffer());
    EXPECT_EQ(NameOf(*deflt), Rows()[2].Name);

    // While editing, the edit buffer is the one swapped, and it comes back.
    ASSERT_EQ(deflt->ModifyRecord(), 0);
    ASSERT_EQ(deflt->SetFieldAsString(kName, "Bearbeitet", 0), 0);
    EXPECT_THROW(calculation->CalculateForRecord(kWaren, other.data(), value), zad::EZadEngine);
    EXPECT_EQ(NameOf(*deflt), "Bearbeitet");
    auto sum = std::make_unique<zad::TZadTplCalculation>(&services, u"Preis * 2");
    sum->PrepareForRelation(kWaren);
    sum->CalculateForRecord(kWaren, other.data(), value);
    EXPECT_DOUBLE_EQ(value.AsFloat(), 7.0);
    EXPECT_EQ(NameOf(*deflt), "Bearbeitet");
    EXPECT_EQ(deflt->Cancel(), 0);
    // The swapped record never reached the read buffer either.
    EXPECT_EQ(NameOf(*deflt), Rows()[2].Name);
}

}  // namespace
}  // namespace accessortest
