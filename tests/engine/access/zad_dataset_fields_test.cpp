/*
 * Writes values of many column types through dataset fields into a table and reads them back. Fill
 * derives a row from a number n and ExpectFilled derives the expected values from the same n, so
 * the two must change together. The first test closes its connection and reopens the table under
 * another one, so the checks see stored data and not a leftover record buffer. The second test
 * posts nothing and checks the rounding in the record being edited.
 */
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/engine/access/component_fixture.h"

namespace componenttest {
namespace {

using namespace rtl::literals;
using namespace db;

class FieldTypesTest : public ComponentTest {
protected:
    // GoogleTest builds a new fixture for each test. Nothing here sets column A: the engine
    // numbers the rows from 1, and the first test finds its rows by these numbers.
    FieldTypesTest() {
        Sql({u"CREATE TABLE Typen LEVEL 5 (S VARCHAR(12), W VARWCHAR(8), SI SMALLINT, I INTEGER, "
             u"L BIGINT, F FLOAT, BT BYTE, B BOOLEAN, D DATE, T2 TIME(2), T3 TIME(3), T4 TIME(4), "
             u"TS TIMESTAMP, E ENUM(offen, bezahlt, storniert), A AUTOINC, G GUID)"});
    }
};

// Adding n counts whole days, so n = 4 gives 4 March 2024, still at 23:59:58.125.
const rtl::TDateTime kWhen = rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 58, 125);

// The values of one full row, as the fields take and give them.
void Fill(TDataSet& ds, int n) {
    ds.FieldByName("S")->SetAsString(AnsiString("Straße "_ansi) + std::to_string(n));
    // n must be a single digit: u'0' + n is one character here, and in G it completes the last
    // group to twelve hex digits.
    ds.FieldByName("W")->SetAsWideString(u"Grüße ₤" + std::u16string(1, u'0' + n));
    ds.FieldByName("SI")->SetAsInteger(-32768 + n);
    ds.FieldByName("I")->SetAsInteger(2000000000 + n);
    ds.FieldByName("L")->SetAsLargeInt(-9000000000000LL - n);
    ds.FieldByName("F")->SetAsFloat(1234.5 + n);
    // Lies above 127, so a byte read back as signed would show up; n may go up to 55 before 255 is
    // passed.
    ds.FieldByName("BT")->SetAsInteger(200 + n);
    ds.FieldByName("B")->SetAsBoolean(n % 2 == 1);
    ds.FieldByName("D")->SetAsDateTime(kWhen + n);
    ds.FieldByName("T2")->SetAsDateTime(rtl::EncodeTime(10, 20, 30, 600));
    ds.FieldByName("T3")->SetAsDateTime(rtl::EncodeTime(10, 20, 30, 600));
    ds.FieldByName("T4")->SetAsDateTime(rtl::EncodeTime(23, 59, 59, 999));
    ds.FieldByName("TS")->SetAsDateTime(kWhen + n);
    ds.FieldByName("E")->SetAsString("storniert");
    ds.FieldByName("G")->SetAsString("{0123ABCD-4567-89EF-FEDC-0123456789A" + std::to_string(n) + "}");
}

void ExpectFilled(TDataSet& ds, int n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(ds.FieldByName("S")->AsString(), AnsiString("Straße "_ansi) + std::to_string(n));
    EXPECT_EQ(ds.FieldByName("W")->AsWideString(), u"Grüße ₤" + std::u16string(1, u'0' + n));
    EXPECT_EQ(ds.FieldByName("SI")->AsInteger(), -32768 + n);
    EXPECT_EQ(ds.FieldByName("I")->AsInteger(), 2000000000 + n);
    EXPECT_EQ(ds.FieldByName("L")->AsLargeInt(), -9000000000000LL - n);
    EXPECT_EQ(ds.FieldByName("F")->AsFloat(), 1234.5 + n);
    EXPECT_EQ(ds.FieldByName("BT")->AsInteger(), 200 + n);
    EXPECT_EQ(ds.FieldByName("B")->AsBoolean(), n % 2 == 1);
    // The date column drops the time of day and does not round: 23:59:58 stays on the same day.
    EXPECT_EQ(ds.FieldByName("D")->AsDateTime(), rtl::EncodeDate(2024, 2, 29) + n);
    // Each time column keeps its precision, rounded, within the day.
    EXPECT_EQ(ds.FieldByName("T2")->AsString(), "10:21:00");
    EXPECT_EQ(ds.FieldByName("T3")->AsString(), "10:20:31");
    // Compared as a value, since the text form shows no milliseconds.
    EXPECT_EQ(ds.FieldByName("T4")->AsDateTime(), rtl::EncodeTime(23, 59, 59, 999));
    EXPECT_EQ(ds.FieldByName("TS")->AsDateTime(), kWhen + n);
    EXPECT_EQ(ds.FieldByName("E")->AsString(), "storniert");
    EXPECT_EQ(ds.FieldByName("G")->AsString(),
              "{0123ABCD-4567-89EF-FEDC-0123456789A" + std::to_string(n) + "}");
    // With n = 4 the expected Boolean is false, so a separate check is needed to tell a stored
    // value from null.
    for (const char* name : {"S", "W", "SI", "I", "L", "F", "BT", "B", "D", "T2", "TS", "E", "G"}) {
        EXPECT_FALSE(ds.FieldByName(name)->IsNull()) << name;
    }
}

// Rows 1 to 3 are filled and row 4 is left null. Then row 1 is overwritten with the values for n =
// 4, row 2 is deleted and row 3 is partly cleared, which leaves rows 1, 3 and 4.
TEST_F(FieldTypesTest, EveryFixedSizeTypeReachesTheFileAndComesBack) {
    {
        auto database = Connect();
        // Declared after the database, so it is destroyed first when the block ends.
        auto ds = Open("Typen");
        for (int n = 1; n <= 3; ++n) {
            ds->Append();
            Fill(*ds, n);
            ds->Post();
        }
        // A row of nulls.
        ds->Append();
        ds->Post();
        ds->First();
        ds->Edit();
        Fill(*ds, 4);
        ds->Post();
        ds->Next();
        ds->Delete();
        // A value cleared in an edit is stored as null.
        ds->Locate("A", TVariant(3), 0);
        ds->Edit();
        for (const char* name : {"S", "SI", "F", "D", "T3", "TS", "E", "G"}) ds->FieldByName(name)->Clear();
        ds->Post();
    }
    auto database = Connect("Wieder");
    auto ds = Open("Typen", "Wieder");
    ASSERT_EQ(ds->RecordCount(), 3);
    ASSERT_TRUE(ds->Locate("A", TVariant(1), 0));
    ExpectFilled(*ds, 4);
    ASSERT_TRUE(ds->Locate("A", TVariant(3), 0));
    for (const char* name : {"S", "SI", "F", "D", "T3", "TS", "E", "G"}) {
        EXPECT_TRUE(ds->FieldByName(name)->IsNull()) << name;
    }
    // A column not cleared in row 3 keeps its value from Fill: 2000000000 + 3.
    EXPECT_EQ(ds->FieldByName("I")->AsInteger(), 2000000003);
    ASSERT_TRUE(ds->Locate("A", TVariant(4), 0));
    for (const char* name : {"S", "W", "SI", "I", "L", "F", "BT", "B", "D", "T2", "TS", "E", "G"}) {
        EXPECT_TRUE(ds->FieldByName(name)->IsNull()) << name;
    }
    EXPECT_FALSE(ds->Locate("A", TVariant(2), 0));
}

TEST_F(FieldTypesTest, TimesRoundToTheirColumnsPrecisionWithinTheDay) {
    auto database = Connect();
    auto ds = Open("Typen");
    ds->Append();
    // Rounding happens on assignment, before any Post. T2 keeps minutes, so 08:14:29.999 falls
    // below the half minute and goes down, while 23:59:59.999 goes up and wraps to 00:00:00.
    struct Case {
        const char* field;
        rtl::TDateTime value;
        const char* stored;
    };
    const Case cases[] = {
        {"T3", rtl::EncodeTime(10, 20, 30, 600), "10:20:31"},
        {"T3", rtl::EncodeTime(10, 20, 30, 499), "10:20:30"},
        {"T2", rtl::EncodeTime(23, 59, 59, 999), "00:00:00"},
        {"T2", rtl::EncodeTime(8, 14, 29, 999), "08:14:00"},
        {"T4", rtl::EncodeTime(0, 0, 0, 1), "00:00:00"},
    };
    for (const Case& c : cases) {
        ds->FieldByName(c.field)->SetAsDateTime(c.value);
        EXPECT_EQ(ds->FieldByName(c.field)->AsString(), c.stored) << c.field;
    }
    // Relies on the T4 case being the last one for that field: its text reads 00:00:00, yet the
    // millisecond is still held.
    EXPECT_EQ(ds->FieldByName("T4")->AsDateTime(), rtl::EncodeTime(0, 0, 0, 1));
    ds->Cancel();
}

}  // namespace
}  // namespace componenttest
