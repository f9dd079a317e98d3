/*
 * Checks how a literal's text is turned into a value: TextToDateTimeValue fills a variant whose
 * kind follows the form of the text, TextToNumber gives a plain number counted in days. The two
 * small helpers build expected values in the units the variant stores.
 */
#include "engine/language/literal_values.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/zad_date.h"

using namespace zad;

namespace {

int64_t DayNumber(int32_t y, int32_t m, int32_t d) {
    return DateToDayNumber(PackDate(y, m, d));
}

// A variant keeps a real in its 64-bit Value as the bit pattern of the double, so expected reals
// are given as bits and compared as integers.
int64_t RealBits(double x) {
    int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

}  // namespace

TEST(LiteralValues, TextToDateTimeValueByForm) {
    struct Case {
        std::u16string_view text;
        int result;
        uint16_t kind;
        int32_t aux;
        int64_t value;
    };
    // A time alone is in ticks: 12:30 is 45000 s, or 45000000 ms, times kTicksPerMs. The digits
    // after the seconds count milliseconds, so ".5" adds 5 ms, not 500. A date with a time is
    // split: the packed date in Aux, the milliseconds of the day in Value, 09:05 being 32700000.
    const Case cases[] = {
        {u"12:30", 0, kVariantTime, 0, 45000000 * kTicksPerMs},
        {u"12:30:15.5", 0, kVariantTime, 0, (45015000 + 5) * kTicksPerMs},
        {u"1.5.2020", 0, kVariantDate, 0, DayNumber(2020, 5, 1)},
        {u"5.3.24", 0, kVariantDate, 0, DayNumber(2024, 3, 5)},
        {u"1.5.2020_12:00", 0, kVariantDateTime, PackDate(2020, 5, 1), 43200000},
        {u"2024-03-05_09:05", 0, kVariantDateTime, PackDate(2024, 3, 5), 32700000},
        {u"1.5", 0, kVariantReal, 0, RealBits(1.5)},
        {u"15", 0, kVariantInteger, 0, 15},
        {u"9223372036854775807", 0, kVariantInteger, 0, INT64_MAX},
        {u"9223372036854775808", 0, kVariantReal, 0, RealBits(9223372036854775808.0)},
        {u"1.2.3.4", kLiteralIncomplete, kVariantEmpty, 0, 0},
        {u"31.4.2024", kLiteralBadDateTime, kVariantEmpty, 0, 0},
        {u"25:00", kLiteralBadDateTime, kVariantEmpty, 0, 0},
        {u"1.5.2020_25:00", kLiteralBadDateTime, kVariantEmpty, 0, 0},
        {u"_12:00", kLiteralBadDateTime, kVariantEmpty, 0, 0},
        {u"1.2.3:4", kLiteralBadDateTime, kVariantEmpty, 0, 0},    // two points: a date
        {u"1.2:3.4.5", kLiteralBadDateTime, kVariantEmpty, 0, 0},  // ":" before the points
        {u"12x", kLiteralNoNumber, kVariantEmpty, 0, 0},
        {u"", kLiteralNoNumber, kVariantEmpty, 0, 0},
    };
    for (const Case& c : cases) {
        TZadVariant v;
        // The old string must be gone afterwards, on failure as well as on success.
        v.SetString(u"previous");
        EXPECT_EQ(TextToDateTimeValue(c.text, v), c.result) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(v.Kind, c.kind) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(v.Aux, c.aux) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(v.Value, c.value) << rtl::WideToUtf8(c.text);
        EXPECT_TRUE(v.Str.empty()) << rtl::WideToUtf8(c.text);
    }
}

TEST(LiteralValues, TextToNumberGivesDaysForDatesAndTimes) {
    struct Case {
        std::u16string_view text;
        int result;
        double real;
        int64_t integer;
    };
    // Result 1 means the integer output holds the value, 0 the real one. A clock time is a
    // fraction of a day: 18:00 is 18/24 = 0.75.
    const Case cases[] = {
        {u"15", 1, 0.0, 15},
        {u"-7", 1, 0.0, -7},
        {u"1.5", 0, 1.5, 0},
        {u"1.5.2020", 1, 0.0, DayNumber(2020, 5, 1)},
        {u"1.5.2020_12:00", 0, DayNumber(2020, 5, 1) + 0.5, 0},
        {u"18:00", 0, 0.75, 0},
        {u"2024-03-05 06:00", 0, DayNumber(2024, 3, 5) + 0.25, 0},
        {u"1.2.3.4", kLiteralIncomplete, 0.0, 0},
        {u"30.2.2024", kLiteralBadDateTime, 0.0, 0},
        {u"12:61", kLiteralBadDateTime, 0.0, 0},
        {u"zwölf", kLiteralNoNumber, 0.0, 0},
    };
    for (const Case& c : cases) {
        // Starting at -1 shows that the output not used is set to 0, and both are on an error.
        double real = -1.0;
        int64_t integer = -1;
        EXPECT_EQ(TextToNumber(c.text, real, integer), c.result) << rtl::WideToUtf8(c.text);
        EXPECT_DOUBLE_EQ(real, c.real) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(integer, c.integer) << rtl::WideToUtf8(c.text);
    }
}
