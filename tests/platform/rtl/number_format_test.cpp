/*
 * Turns numbers into German text and back, with a comma for decimals and points for thousands.
 * Doubles are written in general and fixed form and read again, finished number texts are grouped
 * without being parsed to a value, and the parsers get input they must refuse. Message formatting
 * and letter case on Windows-1252 text come last.
 */
#include "platform/rtl/number_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string_view>
#include <utility>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace {

using namespace rtl::literals;

TEST(NumberFormat, FloatsAsGermanText) {
    struct Case {
        double x;
        std::string_view general;
        std::string_view twoPlaces;
    };
    // General text keeps 15 significant digits, which hides the error in 0.1 + 0.2, and changes to
    // an exponent at 1E15. Fixed text rounds the number as written: the double for 2.675 lies
    // slightly below it, yet gives 2,68.
    const Case cases[] = {
        {0, "0", "0,00"},
        {0.1 + 0.2, "0,3", "0,30"},
        {-1234567.891, "-1234567,891", "-1.234.567,89"},
        {1e15, "1E15", "1.000.000.000.000.000,00"},
        {123456789012345.0, "123456789012345", "123.456.789.012.345,00"},
        {0.00001, "0,00001", "0,00"},
        {1.5e-7, "1,5E-7", "0,00"},
        {2.675, "2,675", "2,68"},
        {-0.004, "-0,004", "0,00"},
        {1.0 / 3, "0,333333333333333", "0,33"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(rtl::FloatToStr(c.x), c.general);
        EXPECT_EQ(rtl::FloatToStrFixed(c.x, 2, true), c.twoPlaces);
        double back = 0;
        ASSERT_TRUE(rtl::TryStrToFloat(rtl::FloatToStr(c.x), back));
        // Fifteen digits do not restore each double exactly, hence the relative tolerance; for 0
        // it is zero, so 0 must come back exactly.
        EXPECT_NEAR(back, c.x, std::fabs(c.x) * 1e-14);
    }
    EXPECT_EQ(rtl::FloatToStr(std::nan("")), "NAN");
    EXPECT_EQ(rtl::FloatToStr(-INFINITY), "-INF");
}

// The money texts the program shows: thousands grouped in whatever number
// text has been formatted; anything else as it is.
TEST(NumberFormat, ThousandsGroupedInANumberText) {
    const std::pair<std::string_view, std::string_view> faelle[] = {
        {"118881,00", "118.881,00"}, {"-1234,5", "-1.234,5"}, {"999,99", "999,99"},   {"1000", "1.000"},
        {"1234567,1234", "1.234.567,1234"}, {"0,125", "0,125"}, {"", ""},             {"-x-", "-x-"},
        {"1.234,50", "1.234,50"},  {"12a", "12a"},         {"-", "-"},               {"12,", "12,"},
        {",5", ",5"},              {"1234,5 €", "1234,5 €"},
    };
    for (const auto& [text, gruppiert] : faelle) EXPECT_EQ(rtl::ThousandsGrouped(text), gruppiert) << text;
}

TEST(NumberFormat, TextsToNumbers) {
    int32_t i = 0;
    int64_t l = 0;
    double d = 0;
    EXPECT_TRUE(rtl::TryStrToInt(" -42 ", i));
    EXPECT_EQ(i, -42);
    EXPECT_TRUE(rtl::TryStrToInt64("+9223372036854775807", l));
    EXPECT_EQ(l, INT64_MAX);
    EXPECT_TRUE(rtl::TryStrToFloat(" -1,5E3", d));
    EXPECT_EQ(d, -1500);
    // 2147483648 is INT32_MAX + 1, the first value that no longer fits.
    for (const std::string_view bad : {"", "abc", "1,5", "2147483648", "1 2", "--1"}) {
        EXPECT_FALSE(rtl::TryStrToInt(bad, i)) << bad;
    }
    for (const std::string_view bad : {"", "1.5", "abc", "1e999", "e5", "inf", "nan", ",", "1,2,3"}) {
        EXPECT_FALSE(rtl::TryStrToFloat(bad, d)) << bad;
    }
    try {
        rtl::StrToInt("abc");
        FAIL();
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'abc' ist kein gültiger Integerwert"_ansi);
    }
    try {
        rtl::StrToFloat("x");
        FAIL();
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'x' ist kein gültiger Gleitkommawert"_ansi);
    }
}

TEST(NumberFormat, MessagesAndLetterCase) {
    EXPECT_EQ(rtl::Format("Feld '%s' hat %d Zeichen, 100%%", {"Name", 40}),
              "Feld 'Name' hat 40 Zeichen, 100%");
    // A placeholder without an argument stays in the text and raises nothing.
    EXPECT_EQ(rtl::Format("%s und %s", {"eins"}), "eins und %s");
    // ß has no capital in Windows-1252 and stays. ÿ (0xFF) maps to Ÿ (0x9F), outside the usual
    // distance of 0x20 between the cases.
    EXPECT_EQ(rtl::AnsiUpperCase("straße äöü šžÿ"_ansi), "STRAßE ÄÖÜ ŠŽŸ"_ansi);
    // ÷ and × lie 0x20 apart like a letter pair but are no letters, so they must not be swapped.
    EXPECT_EQ(rtl::AnsiLowerCase("ÄÖÜ ÷×"_ansi), "äöü ÷×"_ansi);
    EXPECT_TRUE(rtl::AnsiSameText("Übersicht"_ansi, "übersicht"_ansi));
    // Letter case is ignored, so c before d decides; by plain bytes "abc" would sort after "ABD".
    EXPECT_LT(rtl::AnsiCompareText("abc", "ABD"), 0);
    EXPECT_EQ(rtl::Trim("\t x y \r\n"), "x y");
}

}  // namespace
