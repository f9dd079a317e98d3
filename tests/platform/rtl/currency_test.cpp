/*
 * Exercises fixed-point money, whose raw value counts ten-thousandths, from double, text and
 * integer input through arithmetic and rounding to German text. Two tie rules stand side by side:
 * FromDouble, Parse, Format, FromQuotient and the default RoundCurrency take halves away from
 * zero, while products, quotients and the HalvesToEven mode take them to the even neighbour.
 * Arithmetic beyond the 64-bit raw range raises EOverflow, FromDouble raises EConvertError, and
 * TryParse returns false and leaves its output alone.
 */
#include "platform/rtl/currency.h"
#include "platform/rtl/currency_rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <limits>

#include "platform/rtl/ansi_literal.h"

namespace {

using rtl::Currency;
using namespace rtl::literals;

TEST(Currency, FromDoubleRoundsHalvesAwayFromZeroOnTheNumberAsWritten) {
    struct Case {
        double x;
        int64_t raw;
    };
    // Ties are judged on the decimal digits, not on the nearest binary value: 1.00005 has no exact
    // double, yet it counts as 10000.5 raw units and gives 10001.
    const Case cases[] = {
        {0.1 + 0.2, 3000},      {1.00005, 10001},       {-1.00005, -10001},
        {1.00004999, 10000},    {2.675, 26750},         {0.00005, 1},
        {-0.00005, -1},         {0.000049, 0},          {-0.000049, 0},
        {123456789.12345, 1234567891235}, {922337203685477.5, 9223372036854775000},
        {0, 0},                 {-0.0, 0},              {1e-300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(Currency::FromDouble(c.x).Raw(), c.raw);
    }
    // INT64_MAX raw units are 922337203685477,5807, so 1e15 and -9.3e14 are out of range and fail
    // like NaN and infinity.
    for (const double bad : {std::nan(""), std::numeric_limits<double>::infinity(), 1e15, -9.3e14}) {
        EXPECT_THROW(Currency::FromDouble(bad), rtl::EConvertError) << bad;
    }
}

TEST(Currency, FromDoubleOfManyAmountsAsWritten) {
    // Amounts of up to four places come back as written; a fifth place
    // rounds half away from zero, as the written number says.
    uint64_t state = 0x9E3779B97F4A7C15u;
    // A xorshift generator with a fixed seed, so each run tests the same amounts and a failure can
    // be repeated. The state must not be zero, or it would stay zero.
    const auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    for (const int64_t bound : {int64_t{100}, int64_t{10'000'000}, int64_t{1'000'000'000'000'000}}) {
        for (int i = 0; i < 20000; ++i) {
            const auto n = static_cast<int64_t>(next() % static_cast<uint64_t>(bound)) * (i % 2 == 0 ? 1 : -1);
            const uint64_t magnitude = static_cast<uint64_t>(n < 0 ? -n : n);
            const std::string sign = n < 0 ? "-" : "";
            // Adding 10000 and cutting off the leading 1 keeps the zeros of the fraction: n =
            // -70005 gives "7" and "10005", hence "-7.0005".
            const std::string written = sign + std::to_string(magnitude / 10000) + "." +
                                        std::to_string(10000 + magnitude % 10000).substr(1);
            SCOPED_TRACE(written);
            ASSERT_EQ(Currency::FromDouble(std::strtod(written.c_str(), nullptr)).Raw(), n);
            const int digit = static_cast<int>(next() % 10);
            // From this magnitude on the raw value has 15 digits by itself, and a fifth decimal
            // place would be the sixteenth.
            if (magnitude >= 100'000'000'000'000) continue;  // 15 digits are what a double keeps
            const double fifth = std::strtod((written + std::to_string(digit)).c_str(), nullptr);
            // For n = -12345 and digit 5 the text is "-1.23455", and away from zero means -12346.
            // For n = 0 the text has no minus, so a tie goes up to 1.
            const int64_t away = digit >= 5 ? (n < 0 ? n - 1 : n + 1) : n;
            ASSERT_EQ(Currency::FromDouble(fifth).Raw(), away) << digit;
        }
    }
    for (const double x : {99'999'999'999.9999, -99'999'999'999.9999, 100'000'000'000.0001, 1e11, 0.0001, -0.0001}) {
        SCOPED_TRACE(x);
        char text[64];
        std::snprintf(text, sizeof text, "%.4f", x);
        // snprintf writes a decimal point here, while Parse takes only the comma as decimal sign,
        // so the point is swapped first.
        EXPECT_EQ(Currency::FromDouble(x), Currency::Parse(std::string(text).replace(std::string(text).find('.'), 1, ",")));
    }
}

TEST(Currency, GermanTextsBothWays) {
    struct Case {
        std::string_view text;
        int64_t raw;
        std::string_view shortest;
        std::string_view twoPlaces;
        // As a box or list shows money: two places, more where it has them.
        std::string_view amount;
    };
    // Parse itself rounds to four places, so "999,99995" carries over to 1000. Format rounds again
    // for display: -0,005 becomes -0,01, while -0,004 becomes zero and drops its minus.
    const Case cases[] = {
        {"0", 0, "0", "0,00", "0,00"},
        {"1234,5", 12345000, "1234,5", "1.234,50", "1234,50"},
        {"-1.234.567,8901", -12345678901, "-1234567,8901", "-1.234.567,89", "-1234567,8901"},
        {"  12,345 €"_ansi, 123450, "12,345", "12,35", "12,345"},
        {"-0,005", -50, "-0,005", "-0,01", "-0,005"},
        {"-0,004", -40, "-0,004", "0,00", "-0,004"},
        {"+7", 70000, "7", "7,00", "7,00"},
        {",5", 5000, "0,5", "0,50", "0,50"},
        {"0,12345", 1235, "0,1235", "0,12", "0,1235"},
        {"999,99995", 10000000, "1000", "1.000,00", "1000,00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const Currency value = Currency::Parse(c.text);
        EXPECT_EQ(value.Raw(), c.raw);
        EXPECT_EQ(value.ToString(), c.shortest);
        EXPECT_EQ(value.Format(2, true), c.twoPlaces);
        EXPECT_EQ(value.FormatAmount(), c.amount);
        Currency back;
        // FormatAmount must lose nothing, so its text parses back to the same value. Format(2)
        // could not promise that: 12,345 would come back as 12,35.
        EXPECT_TRUE(Currency::TryParse(value.FormatAmount(), back));
        EXPECT_EQ(back, value);
    }
    // A point is accepted only as a thousands separator before groups of three digits, which rules
    // out "1.5", "12.34,5" and "1.23.456". The long number is refused because it does not fit once
    // scaled by 10000.
    for (const std::string_view bad :
         {"", "abc", "1.5", "12.34,5", "1,2,3", "1.23.456", "- 5", "9223372036854775808", ","}) {
        Currency kept = Currency::FromRaw(42);
        EXPECT_FALSE(Currency::TryParse(bad, kept)) << bad;
        EXPECT_EQ(kept.Raw(), 42);
    }
    EXPECT_EQ(Currency::Parse("1234,5").FormatMoney(), "1.234,50 €"_ansi);
    EXPECT_EQ(Currency::Parse("-3").FormatMoney(), "-3,00 €"_ansi);
    // Parse has already rounded to 1,2346, so Format(4) has nothing left to round.
    EXPECT_EQ(Currency::Parse("1,23456").Format(4), "1,2346");
    EXPECT_EQ(Currency::Parse("2,5").Format(0), "3");
}

TEST(Currency, ArithmeticIsExactAndRaisesBeyondTheRange) {
    const Currency a = Currency::Parse("0,1");
    const Currency b = Currency::Parse("0,2");
    EXPECT_EQ(a + b, Currency::Parse("0,3"));
    EXPECT_EQ((a - b).ToString(), "-0,1");
    EXPECT_EQ((a * 3).ToString(), "0,3");
    EXPECT_LT(b - a - a, Currency::FromRaw(1));
    const Currency max = Currency::FromRaw(INT64_MAX);
    EXPECT_THROW(max + Currency::FromRaw(1), rtl::EOverflow);
    // -max is INT64_MIN + 1, so subtracting one raw unit would still fit; two is the first step
    // beyond.
    EXPECT_THROW(-max - Currency::FromRaw(2), rtl::EOverflow);
    EXPECT_THROW(max * 2, rtl::EOverflow);
    EXPECT_THROW(Currency::FromInt(INT64_MAX / 1000), rtl::EOverflow);
    EXPECT_EQ(Currency::FromInt(-5).ToDouble(), -5.0);
}

TEST(Currency, RoundCurrencyHalvesAwayFromZero) {
    struct Case {
        int64_t raw;
        int decimals;
        int64_t rounded;
    };
    // With four places in the raw value, 2 decimals round to multiples of 100 and -3 to multiples
    // of 10,000,000: 12345678900 is 1234.56789 steps, so 1235 steps, 12350000000. Four or more
    // decimals leave the value as it is.
    const Case cases[] = {
        {1603672, 2, 1603700},  {1603650, 2, 1603700},  {1603649, 2, 1603600},
        {-1603650, 2, -1603700}, {-1603649, 2, -1603600}, {25000, 0, 30000},
        {-25000, 0, -30000},    {12345, 4, 12345},      {12345, 9, 12345},
        {0, 2, 0},              {23450, 2, 23500},      {-23450, 2, -23500},
        // 1.234.567,89 to thousands, and the other negative places
        {12345678900, -3, 12350000000}, {-12345678900, -3, -12350000000},
        {12345678900, -2, 12346000000}, {14999, -1, 0}, {50000, -1, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rtl::RoundCurrency(rtl::Currency::FromRaw(c.raw), c.decimals).Raw(), c.rounded);
    }
    // 922337203685477,5807 would round up to a whole number whose raw value no longer fits in 64
    // bits.
    EXPECT_THROW(rtl::RoundCurrency(rtl::Currency::FromRaw(INT64_MAX), 0), rtl::EOverflow);
    try {
        rtl::RoundCurrency(Currency::FromInt(5), -4);
        ADD_FAILURE() << "no error below -3 places";
    } catch (const rtl::EInvalidArgument& e) {
        EXPECT_STREQ(e.what(), "RoundCurrency(,-4): invalid arg");
    }
}

TEST(Currency, RoundCurrencyHalvesToEven) {
    struct Case {
        int64_t raw;
        int decimals;
        int64_t rounded;
    };
    // Only an exact tie looks at the even neighbour: 12050 is 120.5 steps of 100 and goes to 120,
    // 12150 is 121.5 and goes to 122, but 12051 is past the half and goes up to 121.
    const Case cases[] = {
        {12050, 2, 12000},   {12150, 2, 12200},   {12051, 2, 12100},   {12049, 2, 12000},
        {-12050, 2, -12000}, {-12150, 2, -12200}, {-12051, 2, -12100}, {25000, 0, 20000},
        {35000, 0, 40000},   {12345, 4, 12345},   {0, 2, 0},           {-5, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(rtl::RoundCurrency(rtl::Currency::FromRaw(c.raw), c.decimals, rtl::TRoundMode::HalvesToEven).Raw(),
                  c.rounded);
    }
    EXPECT_THROW(rtl::RoundCurrency(rtl::Currency::FromRaw(INT64_MAX), 0, rtl::TRoundMode::HalvesToEven),
                 rtl::EOverflow);
}

// Products and quotients keep all digits on 128 bits and round once to four
// places, halves to even; results beyond the range raise, never wrap.
TEST(Currency, ProductAndQuotientRoundHalvesToEvenAndRaiseBeyondTheRange) {
    struct Case {
        std::string_view a, b, product, quotient;
    };
    // On raw values the quotient is a * 10000 / b: for 2,5 / 4,1 that is 25000 * 10000 / 41000 =
    // 6097.56, so 0,6098.
    const Case cases[] = {
        {"3", "9,99", "29,97", "0,3003"},
        {"2,5", "4,1", "10,25", "0,6098"},
        {"0,0001", "0,5", "0", "0,0002"},       // 0,00005 to even: 0
        {"0,0003", "0,5", "0,0002", "0,0006"},  // 0,00015 to even: 0,0002
        {"-0,0003", "0,5", "-0,0002", "-0,0006"},
        {"10", "-3", "-30", "-3,3333"},
        {"900000000", "10000", "9000000000000", "90000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a);
        const Currency a = Currency::Parse(c.a);
        const Currency b = Currency::Parse(c.b);
        EXPECT_EQ(a * b, Currency::Parse(c.product));
        EXPECT_EQ(a / b, Currency::Parse(c.quotient));
    }
    // Multiplies before it divides and rounds once at the end: 269700 * 50000 / 1000000 = 13485
    // raw.
    EXPECT_EQ(Currency::MulDiv(Currency::Parse("26,97"), Currency::FromInt(5), Currency::FromInt(100)),
              Currency::Parse("1,3485"));
    // Close to the limit already: its raw value is 9e18, and INT64_MAX is about 9.22e18.
    const Currency big = Currency::FromInt(900000000000000);
    EXPECT_THROW(big * Currency::FromInt(11), rtl::EOverflow);
    EXPECT_THROW(big / Currency::Parse("0,0001"), rtl::EOverflow);
    EXPECT_THROW(Currency::FromInt(1) / Currency(), rtl::EZeroDivide);
}

}  // namespace

TEST(Currency, FromQuotientRoundsOnceHalvesAwayFromZero) {
    struct Case {
        long long n, d;
        std::string_view expected;
    };
    // The quotient n / d is itself the raw value, not an amount in whole units, so 3 / 2 gives two
    // ten-thousandths.
    const Case cases[] = {
        {3, 2, "0,0002"},     // 1,5 ten-thousandths
        {-3, 2, "-0,0002"},
        {5, -2, "-0,0003"},   // -2,5
        {7, 4, "0,0002"},     // 1,75
        {5, 4, "0,0001"},     // 1,25
        {110000, 7, "1,5714"},  // 15714,28...
        {0, 9, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(Currency::FromQuotient(c.n, c.d), Currency::Parse(c.expected));
    }
    EXPECT_THROW(Currency::FromQuotient(1, 0), rtl::EZeroDivide);
    // The numerator may exceed 64 bits; the error comes from the result, which is twice INT64_MAX.
    EXPECT_THROW(Currency::FromQuotient(static_cast<__int128>(INT64_MAX) * 4, 2), rtl::EOverflow);
}
