// The table component over 1,000,000 rows: navigation by index, key
// searches, ranges, Locate and Lookup, and index changes while open.

#include <random>
#include <set>

#include "engine/access/zad_table.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/access/component_fixture.h"
#include "tests/engine/access/large_table.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

// The physical position of the row holding a number (rows are stored in
// the order i, Nummer = i * 7919 mod 1,000,000 + 1).
int32_t PositionOf(int nummer) {
    // 7919 * 17679 = 1 mod 1,000,000.
    return static_cast<int32_t>(static_cast<int64_t>(nummer - 1) * 17679 % kLargeRows) + 1;
}

// GoogleTest builds a new fixture for each test, so a change of index, range or position ends with
// the test that made it. The rows are shared on disk; the tests read them and post nothing.
class LargeTableTest : public ::testing::Test {
protected:
    // The table finds its database by the name Gross, so the database is named and connected
    // before the table opens. The index is set before Open, so the table starts in Nummer order.
    void SetUp() override {
        database.SetDatabaseName("Gross");
        database.SetLocation(LargeTableFolder());
        database.SetConnected(true);
        table.SetName("GrossTabelle");
        table.SetDatabaseName("Gross");
        table.SetTableName("Gross");
        table.SetIndexName("Nummer");
        table.Open();
    }
    int Nummer() { return table.FieldByName("Nummer")->AsInteger(); }
    // Converts the field's code page 1252 text to UTF-8, the form in which LargeName and the
    // literals compared with it are written.
    std::string KurzBez() { return rtl::Cp1252ToUtf8(table.FieldByName("KurzBez")->AsString()); }

    // Declared before the table so that it is destroyed after it; the table works through this
    // connection.
    TZadDatabase database{nullptr};
    TZadTable table{nullptr};
};

TEST_F(LargeTableTest, WalksTheIndexBothWays) {
    EXPECT_EQ(table.RecordCount(), kLargeRows);
    int count = 0;
    // One flag gathers the result of the whole walk, so a wrong order gives one failure instead of
    // up to a million.
    bool ordered = true;
    for (table.First(); !table.Eof(); table.Next()) {
        ++count;
        ordered = ordered && Nummer() == count;
    }
    EXPECT_EQ(count, kLargeRows);
    EXPECT_TRUE(ordered);
    count = 0;
    for (table.Last(); !table.Bof(); table.Prior()) {
        // Backwards the count starts at 0 again, so the expected keys run 1,000,000, 999,999 and
        // so on down to 1.
        ordered = ordered && Nummer() == kLargeRows - count;
        ++count;
    }
    EXPECT_EQ(count, kLargeRows);
    EXPECT_TRUE(ordered);
    // Outside physical order a record's number is its position.
    table.First();
    EXPECT_EQ(table.RecNo(), PositionOf(1));
    table.MoveBy(41);
    // 41 steps from key 1 lead to key 42, stored at 41 * 17679 mod 1,000,000 + 1 = 724,840.
    EXPECT_EQ(table.RecNo(), PositionOf(42));
}

TEST_F(LargeTableTest, FindsKeysExactAndNearest) {
    // The fixed seed repeats the draw from run to run, so a failing key can be found again.
    std::mt19937 random(4711);
    std::uniform_int_distribution<int> keys(1, kLargeRows);
    for (int i = 0; i < 1000; ++i) {
        const int key = keys(random);
        ASSERT_TRUE(table.FindKey({TVariant(key)})) << key;
        ASSERT_EQ(Nummer(), key);
        ASSERT_EQ(KurzBez(), LargeName(key));
    }
    // A key that is not there: false, the record stays.
    ASSERT_TRUE(table.FindKey({TVariant(333)}));
    EXPECT_FALSE(table.FindKey({TVariant(kLargeRows + 1)}));
    EXPECT_EQ(Nummer(), 333);
    // A text that is no number of the index's field.
    EXPECT_EQ(MessageOf([&] { table.FindNearest({TVariant("abc")}); }),
              "'abc' ist kein gültiger Integerwert"_ansi);
    EXPECT_EQ(table.State(), dsBrowse);

    table.SetIndexName("KurzBez");
    table.FindNearest({TVariant("Mül"_ansi)});
    EXPECT_EQ(KurzBez(), "Müller 0000011");
    // Zz sorts behind the last name, so the search ends on the last record with Eof set.
    table.FindNearest({TVariant("Zz")});
    EXPECT_EQ(KurzBez(), "Zimmer 0999999");
    EXPECT_TRUE(table.Eof());
}

TEST_F(LargeTableTest, RangesShowTheirKeysOnly) {
    struct Case {
        int low;
        int high;
    };
    for (const Case range : {Case{500000, 500999}, Case{10, 20}, Case{999990, kLargeRows}}) {
        SCOPED_TRACE(range.low);
        table.SetRange({TVariant(range.low)}, {TVariant(range.high)});
        EXPECT_EQ(table.RecordCount(), range.high - range.low + 1);
        int expected = range.low;
        for (table.First(); !table.Eof(); table.Next()) ASSERT_EQ(Nummer(), expected++);
        // Catches a walk that stops early: after 10 to 20, expected must stand at 21.
        EXPECT_EQ(expected, range.high + 1);
    }
    table.CancelRange();
    EXPECT_EQ(table.RecordCount(), kLargeRows);
    EXPECT_EQ(Nummer(), 1);
    table.Last();
    EXPECT_EQ(Nummer(), kLargeRows);
    // A range the index's type cannot hold raises before any search.
    EXPECT_EQ(MessageOf([&] { table.SetRange({TVariant("1 or True")}, {TVariant(5)}); }),
              "'1 or True' ist kein gültiger Integerwert"_ansi);
}

TEST_F(LargeTableTest, LocatesLooksUpAndChangesIndexes) {
    ASSERT_TRUE(table.Locate("Ort", TVariant("köl"_ansi), loPartialKey | loCaseInsensitive));
    EXPECT_EQ(table.FieldByName("Ort")->AsString(), "Köln"_ansi);
    EXPECT_FALSE(table.Locate("Ort", TVariant("köl"_ansi), loPartialKey));
    EXPECT_EQ(table.Lookup("Nummer", TVariant(777777), "KurzBez").AsString(),
              rtl::Utf8ToCp1252(LargeName(777777)));

    // The record stays current across index changes.
    ASSERT_TRUE(table.FindKey({TVariant(123456)}));
    table.SetIndexName("KurzBez");
    EXPECT_EQ(Nummer(), 123456);
    table.Next();
    // In text order the entry after number 123456 is number 123476, so the step shows that the new
    // index is in use; by Nummer it would be 123457.
    EXPECT_EQ(KurzBez(), LargeName(123476));
    EXPECT_EQ(MessageOf([&] { table.SetIndexName("Fehlt"); }), "Index Fehlt existiert nicht");
    // A refused index name leaves both the active index and the current record as they were.
    EXPECT_EQ(table.IndexName(), "KurzBez");
    EXPECT_EQ(KurzBez(), LargeName(123476));
    table.SetIndexName("");
    EXPECT_EQ(KurzBez(), LargeName(123476));
    EXPECT_EQ(MessageOf([&] { table.GotoKey(); }), "GotoKey benötigt einen aktiven Index"_ansi);
}

}  // namespace
}  // namespace componenttest
