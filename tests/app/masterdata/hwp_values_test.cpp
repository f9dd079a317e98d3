/*
 * Pins down how the hwp converters read the server's values as integers, amounts, floating-point
 * numbers, dates and texts. Each takes the field name first and the value second, returns the
 * converted value, or throws a ValueError that names the field. Numbers in text form follow German
 * notation, with a decimal comma.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/masterdata/hwp_values.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/german_locale.h"

using namespace rtl::literals;

namespace {

// expected is only compared when ok is true; otherwise the conversion has to throw.
struct IntegerCase {
    db::TVariant value;
    bool ok;
    int32_t expected;
};

// A leading blank is accepted, a trailing one is not. 2147483647 is the largest value that fits,
// so 2147483648 already fails instead of wrapping round.
TEST(HwpValues, IntegersAreStrictDecimals) {
    const std::vector<IntegerCase> cases = {
        {"10001", true, 10001},     {" 30", true, 30},          {"-5", true, -5},
        {int32_t{42}, true, 42},    {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"", false, 0},             {"12a", false, 0},          {"$1F", false, 0},
        {"99999999999", false, 0},  {"2147483648", false, 0},   {"30 ", false, 0},
        {"1,5", false, 0},          {2.5, false, 0},            {db::TVariant::Null(), false, 0},
        {db::TVariant::Array({"1"}), false, 0},
    };
    for (const IntegerCase& c : cases) {
        // Arrays get a fixed label, so AsString() is not called on them.
        SCOPED_TRACE(c.value.IsArray() ? "array" : c.value.AsString());
        if (c.ok) {
            EXPECT_EQ(hwp::Ganzzahl("Nummer", c.value), c.expected);
        } else {
            EXPECT_THROW(hwp::Ganzzahl("Nummer", c.value), hwp::ValueError);
        }
    }
}

TEST(HwpValues, MoneyAndFloatUseTheDecimalComma) {
    // Raw() counts ten-thousandths: "10,00" is 100000. A fifth decimal is rounded, so "1,00005"
    // gives 10001 and "0,30004" gives 3000.
    EXPECT_EQ(hwp::Geld("PP1", "10,00").Raw(), 100000);
    EXPECT_EQ(hwp::Geld("PP1", "12,5").Raw(), 125000);
    EXPECT_EQ(hwp::Geld("PP1", "-0,0001").Raw(), -1);
    EXPECT_EQ(hwp::Geld("PP1", "1,00005").Raw(), 10001);
    EXPECT_EQ(hwp::Geld("PP1", "0,30004").Raw(), 3000);
    EXPECT_EQ(hwp::Geld("PP1", rtl::Currency::FromRaw(55000)).Raw(), 55000);
    EXPECT_EQ(hwp::Geld("PP1", ",5").Raw(), 5000);
    // A point is refused both as thousands separator and as decimal sign.
    for (const char* bad : {"abc", "", "1.000,00", "1.5", "12,50 EUR", "9999999999999999999"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(hwp::Geld("PP1", bad), hwp::ValueError);
    }
    EXPECT_DOUBLE_EQ(hwp::Gleitzahl("Skontoprozent", "2,5"), 2.5);
    EXPECT_DOUBLE_EQ(hwp::Gleitzahl("Skontoprozent", 3.0), 3.0);
    EXPECT_THROW(hwp::Gleitzahl("Skontoprozent", "2.5"), hwp::ValueError);
    {
        // The same on a German desktop, whose strtod stops at a point.
        testsupport::GermanLocale deutsch;
        EXPECT_DOUBLE_EQ(hwp::Gleitzahl("Skontoprozent", "2,5"), 2.5);
        EXPECT_DOUBLE_EQ(hwp::Gleitzahl("Skontoprozent", "-0,125"), -0.125);
    }
    try {
        hwp::Geld("Verkaufspreis", "abc");
        // Reached only if nothing was thrown.
        FAIL();
    } catch (const hwp::ValueError& e) {
        EXPECT_EQ(std::string(e.what()), "Feld Verkaufspreis: \"abc\" ist kein Betrag");
    }
}

TEST(HwpValues, DatesAreRealCalendarDays) {
    // A date is a number of days and the time of day a fraction added to it, hence the sums below.
    EXPECT_DOUBLE_EQ(hwp::DatumZeit("Datum", "20.7.2012"), rtl::EncodeDate(2012, 7, 20));
    EXPECT_DOUBLE_EQ(hwp::DatumZeit("Datum", "20.07.2012 7:38"),
                     rtl::EncodeDate(2012, 7, 20) + rtl::EncodeTime(7, 38, 0, 0));
    EXPECT_DOUBLE_EQ(hwp::DatumZeit("Datum", "29.02.2024 23:59:59"),
                     rtl::EncodeDate(2024, 2, 29) + rtl::EncodeTime(23, 59, 59, 0));
    // Two-digit years and an hour without minutes are refused, as are days the month does not
    // have.
    for (const char* bad : {"29.02.2023", "31.04.2024", "1.1.24", "1.1.2024 7", "1.1.2024 25:00", "", "x",
                            "1.1.2024 7:00:00:00", "1.13.2024"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(hwp::DatumZeit("Datum", bad), hwp::ValueError);
    }
}

TEST(HwpValues, OverlongTextsAreRefused) {
    // The limit itself is still allowed.
    EXPECT_EQ(hwp::Text("Name", rtl::AnsiString(hwp::kMaxText, 'x')).size(), hwp::kMaxText);
    EXPECT_THROW(hwp::Text("Name", rtl::AnsiString(2000000, 'x')), hwp::ValueError);
    EXPECT_EQ(hwp::Text("Name", db::TVariant::Null()), "");
    EXPECT_EQ(hwp::Text("Name", 2.5), "2,5");
}

}  // namespace
