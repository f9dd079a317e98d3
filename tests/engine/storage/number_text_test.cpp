/*
 * Fixes the exact text that doubles turn into, in a short form, with a given number of decimals,
 * and grouped and padded, and which UTF-16 texts are accepted as numbers. Infinities and NaN come
 * out as INF, -INF and NAN. The two Try functions return 0 and set the value, or return -1 and
 * leave it alone, which the tests see from a preset 99.
 */
#include "engine/storage/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zad;

namespace {

TEST(NumberText, FloatToShortText) {
    // Trailing zeros are cut and negative zero loses its sign. 1.0 / 3 stops after 14 decimals,
    // and 2.0 / 3 rounds its last one up to 7. Large whole parts are written out in full, with no
    // exponent.
    const std::pair<double, std::string_view> cases[] = {
        {0, "0"},
        {-0.0, "0"},
        {1, "1"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {0.3, "0.3"},
        {1234.1, "1234.1"},
        {123456.789, "123456.789"},
        {1.0 / 3, "0.33333333333333"},
        {2.0 / 3, "0.66666666666667"},
        {-1.0 / 3, "-0.33333333333333"},
        {1e15, "1000000000000000"},
        {1e20, "100000000000000000000"},
        // 15 digits before the point leave no decimals; the whole part keeps
        // its zeros.
        {123456789012340.5, "123456789012341"},
        {100000000000000.25, "100000000000000"},
        // Rounding up to the next power of ten keeps the point.
        {9.999999999999998, "10."},
    };
    for (const auto& [x, text] : cases) EXPECT_EQ(FloatToShortText(x), text) << x;
}

TEST(NumberText, FixedNotation) {
    // Rounding can carry into a new digit: 9.96 with one decimal becomes 10.0. A result that
    // rounds to zero drops its minus sign. A count of -1 gives as many decimals as the short form
    // needs.
    const std::tuple<int, double, std::string_view> cases[] = {
        {2, 3.14159, "3.14"}, {2, 0.125, "0.13"},  // an exact half goes away from zero
        {2, -0.125, "-0.13"}, {0, 2.5, "3"},       {0, 999.5, "1000"},
        {1, 9.96, "10.0"},    {2, 1.005, "1.00"},  // the binary value lies just below 1.005
        {3, 0, "0.000"},      {2, -0.001, "0.00"}, {0, -7, "-7"},
        {-1, 0.3, "0.3"},     {-1, 0.25, "0.25"},  {-1, 12.3, "12.3"},
        {-1, -2.5, "-2.5"},   {-1, 100, "100"},    {-1, 1e-20, "0"},
    };
    for (const auto& [decimals, x, text] : cases) {
        EXPECT_EQ(FloatToTextDecimals(decimals, x), text) << decimals << " " << x;
    }
    const AnsiString huge = FloatToTextDecimals(2, std::numeric_limits<double>::max());
    // The largest double has 309 digits before the point; the point and two decimals add 3.
    EXPECT_EQ(huge.size(), 309u + 3u);
    EXPECT_TRUE(huge.starts_with("17976931348623157"));
    EXPECT_EQ(FloatToTextDecimals(1100, 0.5).size(), 1102u);
    EXPECT_EQ(FloatToTextDecimals(2, std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FloatToShortText(-std::numeric_limits<double>::infinity()), "-INF");
    EXPECT_EQ(FloatToShortText(std::nan("")), "NAN");

    // The limit leaves out the ending zero, so 100 characters need 101 bytes, and a limit of 5
    // yields the five characters "3.141". A negative limit still writes an empty, terminated
    // string.
    char buffer[101];
    FloatToPCharBuf(buffer, 100, 3.14159);
    EXPECT_STREQ(buffer, "3.141590000000000");
    FloatToPCharBuf(buffer, 5, 3.14159);
    EXPECT_STREQ(buffer, "3.141");
    FloatToPCharBuf(buffer, -1, 3.14159);
    EXPECT_STREQ(buffer, "");
}

TEST(NumberText, FormatNumberText) {
    struct Case {
        int32_t width;
        int32_t decimals;
        char thousands;
        char point;
        char pad;
        double x;
        std::string_view text;
    };
    // Rounding comes before grouping: -999.999 becomes 1000.00 and so gains a separator. A zero
    // character as separator turns grouping off. Padding goes on the left, so "3,50" in width 10
    // gets six stars; a negative width pads nothing, and negative decimals count as 0.
    const Case cases[] = {
        {0, 2, '.', ',', ' ', 1234567.891, "1.234.567,89"},
        {0, 2, ',', '.', ' ', -1234.5, "-1,234.50"},
        {0, 0, ',', '.', ' ', 123, "123"},
        {0, 0, '.', ',', ' ', 1234, "1.234"},
        {0, 0, '.', ',', ' ', -123456, "-123.456"},
        {0, 2, '.', ',', ' ', -999.999, "-1.000,00"},
        {0, 2, '\0', ',', ' ', 1234567.5, "1234567,50"},
        {10, 2, '\0', ',', '*', 3.5, "******3,50"},
        {-4, 0, '\0', '.', '*', 3, "3"},
        {0, 20, '\0', '.', ' ', 0.5, "0.50000000000"},  // at most 11 decimals
        {0, -3, '.', ',', ' ', 1234.5, "1.235"},
    };
    for (const Case& c : cases) {
        AnsiString s;
        FormatNumberText(c.width, c.decimals, c.thousands, s, c.point, c.pad, c.x);
        EXPECT_EQ(s, c.text) << c.x;
    }
    AnsiString s;
    // The width is capped at 80: 79 blanks and the digit.
    FormatNumberText(200, 0, '\0', s, '.', ' ', 1);
    EXPECT_EQ(s, std::string(79, ' ') + "1");
}

TEST(NumberText, TryWideToInt64) {
    const std::pair<std::u16string_view, int64_t> valid[] = {
        {u"123", 123},
        {u"-42", -42},
        {u"+5", 5},
        {u"007", 7},
        {u"-9223372036854775808", std::numeric_limits<int64_t>::min()},
    };
    for (const auto& [text, value] : valid) {
        int64_t v = 0;
        EXPECT_EQ(TryWideToInt64(text, v), 0);
        EXPECT_EQ(v, value);
    }
    // The whole text has to be the number, so blanks and trailing letters fail.
    // 9223372036854775808 is one above the largest int64_t, and U+0663 is a digit outside ASCII.
    for (std::u16string_view text : {u"", u"-", u"+-5", u" 5", u"5 ", u"5x", u"12.0",
                                     u"9223372036854775808", u"\u0663", u"0x10"}) {
        int64_t v = 99;
        EXPECT_EQ(TryWideToInt64(text, v), -1);
        EXPECT_EQ(v, 99);
    }
}

TEST(NumberText, TryWideToFloat) {
    // Digits may be missing on one side of the point, but not on both, as the refused "." below
    // shows.
    const std::pair<std::u16string_view, double> valid[] = {
        {u"1.5", 1.5},  {u"-0.25", -0.25}, {u".5", 0.5},      {u"5.", 5},
        {u"1e3", 1000}, {u"+2.5", 2.5},    {u"2.5E-1", 0.25}, {u"42", 42},
    };
    for (const auto& [text, value] : valid) {
        double v = 0;
        EXPECT_EQ(TryWideToFloat(text, v), 0);
        EXPECT_EQ(v, value);
    }
    // A value too large for a double is refused rather than turned into infinity, and the words
    // inf and nan are not read as numbers.
    for (std::u16string_view text :
         {u"", u".", u"1,5", u"inf", u"nan", u"1e999", u"0x10", u"1e", u"e5", u"+-1", u" 1"}) {
        double v = 99;
        EXPECT_EQ(TryWideToFloat(text, v), -1);
        EXPECT_EQ(v, 99);
    }
}

}  // namespace
