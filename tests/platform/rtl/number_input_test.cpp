/*
 * Runs tables of typed texts through three readers and compares what comes back. ReadTypedNumber
 * fills a TypedNumber, compared through Plain(); ReadTypedAmount yields a Currency;
 * TypedNumberError returns a message, empty when there is nothing to refuse. All follow one rule:
 * the comma is the decimal sign, points group thousands, and a single point that cannot be
 * grouping is a decimal sign, so "1.000" is 1000 but "0.750" is 0,75.
 */
#include "platform/rtl/number_input.h"

#include <gtest/gtest.h>

#include <string_view>

#include "platform/rtl/ansi_literal.h"

namespace {

using namespace rtl::literals;

// What a typed text means: its plain German form, or none.
TEST(TypedNumber, ReadsTheGermanFormAndTheKeypadsPoint) {
    struct Case {
        std::string_view typed;
        const char* plain;  // nullptr: no number
    };
    const Case cases[] = {
        // The decimal comma, "." between thousands.
        {"2,5", "2,5"},
        {"12,50", "12,5"},
        {"1.000", "1000"},
        {"1.234,50", "1234,5"},
        {"1.234.567", "1234567"},
        {"123.456,789", "123456,789"},
        {"1.000,", "1000"},
        {"-1.250,00", "-1250"},
        {"+7", "7"},
        {"  1.062,50  ", "1062,5"},
        {"1.234,56 \x80", "1234,56"},
        {"0,0", "0"},
        {"-0", "0"},
        {",5", "0,5"},
        {"007", "7"},
        // One "." that groups nothing: the keypad's decimal key.
        {"12.50", "12,5"},
        {"1.5", "1,5"},
        {"0.75", "0,75"},
        {"1.2345", "1,2345"},
        {"0.750", "0,75"},
        {".5", "0,5"},
        {"1.", "1"},
        {"-3.25", "-3,25"},
        // Neither.
        {"", nullptr},
        {"   ", nullptr},
        {"1,234.50", nullptr},
        {"1.23,5", nullptr},
        {"1.2.3", nullptr},
        {"1,2,3", nullptr},
        {"1.000.5", nullptr},
        {"1.000.", nullptr},
        {"1234.567.890", nullptr},
        {"0.750.000", nullptr},
        {"1.5,0", nullptr},
        {"1,000.000", nullptr},
        {"12a", nullptr},
        {"2a,5x", nullptr},
        {"1E3", nullptr},
        {"1 000", nullptr},
        {"--1", nullptr},
        {"-", nullptr},
        {".", nullptr},
        {",", nullptr},
        {"\x80", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        rtl::TypedNumber n;
        const bool gelesen = rtl::ReadTypedNumber(c.typed, n);
        EXPECT_EQ(gelesen, c.plain != nullptr);
        // c.plain is tested again because a text wrongly accepted in a nullptr row, already
        // reported above, would otherwise be compared with a null pointer.
        if (gelesen && c.plain != nullptr) EXPECT_EQ(n.Plain(), c.plain);
    }
}

TEST(TypedNumber, AsMoneyFourPlacesWithinTheRange) {
    rtl::Currency c;
    ASSERT_TRUE(rtl::ReadTypedAmount("1.062,50", c));
    // A raw unit is a ten-thousandth: 1062,50 * 10000 = 10625000.
    EXPECT_EQ(c, rtl::Currency::FromRaw(10625000));
    ASSERT_TRUE(rtl::ReadTypedAmount("0.00005", c));
    // 0,00005 is half a raw unit and rounds up to 1; rounding half to even would give 0.
    EXPECT_EQ(c, rtl::Currency::FromRaw(1));
    EXPECT_FALSE(rtl::ReadTypedAmount("1.2.3", c));
    EXPECT_FALSE(rtl::ReadTypedAmount("999.999.999.999.999.999", c));
}

// The message names the field and the text; the places limit is the
// number's, read first.
TEST(TypedNumber, TheCheckOfAFieldNamesItAndCountsThePlacesOfTheNumberRead) {
    struct Case {
        std::string_view typed;
        int decimals;
        std::string_view message;
    };
    // Places count after reading and without trailing zeros: "1,0000" passes, "1,004" has three,
    // "1.004" is 1004 and has none. A limit of 7 acts as 4. Empty text is no error here, though
    // ReadTypedNumber refuses it.
    const Case cases[] = {
        {"1.000", 2, ""},
        {"1.062,50", 2, ""},
        {"12.50", 2, ""},
        {"1,0000", 2, ""},
        {"", 2, ""},
        {"1,004", 2, "Menge: '1,004' hat mehr als 2 Nachkommastellen."},
        {"1.004", 2, ""},
        {"1.2345", 2, "Menge: '1.2345' hat mehr als 2 Nachkommastellen."},
        {"1,25", 1, "Menge: '1,25' hat mehr als 1 Nachkommastelle."},
        {"1.5", 0, "Menge: '1.5' muss eine ganze Zahl sein."},
        {"1,12345", 7, "Menge: '1,12345' hat mehr als 4 Nachkommastellen."},
        {" 1.2.3 ", 2, "Menge: '1.2.3' ist keine Zahl."},
        {"1,234.50", 2, "Menge: '1,234.50' ist keine Zahl."},
        {"999.999.999.999.999.999", 2, "Menge: '999.999.999.999.999.999' ist keine Zahl."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(rtl::TypedNumberError("Menge", c.typed, c.decimals), c.message);
    }
}

}  // namespace
