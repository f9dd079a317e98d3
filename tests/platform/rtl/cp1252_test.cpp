/*
 * Converts between Windows-1252 bytes, UTF-8 and UTF-16, first by single code points in both
 * directions and then by whole strings there and back. Input that has no Windows-1252 byte, or is
 * malformed, must end as a question mark. The `_ansi` literal is held against the run-time
 * converter, so both have to agree on the bytes.
 */
#include "platform/rtl/cp1252.h"

#include <gtest/gtest.h>

#include "platform/rtl/ansi_literal.h"

using namespace rtl;
using namespace rtl::literals;

TEST(Cp1252, HighBytesMapAsWindowsDoes) {
    struct Case {
        uint8_t byte;
        char16_t ch;
    };
    // Windows-1252 assigns no character to 0x81, 0x8D, 0x8F, 0x90 and 0x9D; they map to the
    // control code of the same number, so they can convert back.
    const Case cases[] = {
        {0x80, u'€'},   {0x81, 0x0081}, {0x8A, u'Š'}, {0x8D, 0x008D}, {0x8F, 0x008F},
        {0x90, 0x0090}, {0x93, u'“'},   {0x96, u'–'}, {0x9D, 0x009D}, {0x9F, u'Ÿ'},
        {0xA0, 0x00A0}, {0xC4, u'Ä'},   {0xDF, u'ß'}, {0xFC, u'ü'},   {0x41, u'A'},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp1252ToUnicode(c.byte), c.ch) << int(c.byte);
        EXPECT_EQ(UnicodeToCp1252(c.ch), c.byte) << int(c.byte);
    }
    EXPECT_EQ(UnicodeToCp1252(U'€'), 0x80);
    EXPECT_EQ(UnicodeToCp1252(0x0100), -1);
    EXPECT_EQ(UnicodeToCp1252(0x1F600), -1);
}

TEST(Cp1252, FitsTellsWhetherANarrowingLosesACharacter) {
    for (const std::u16string_view fits : {u"", u"Kunden", u"Straße €‰", u"\x81\x9D"})
        EXPECT_TRUE(FitsCp1252(fits)) << WideToUtf8(fits);
    // U+0080 is lost although byte 0x80 exists: that byte means the euro sign, U+20AC.
    for (const std::u16string_view lost : {u"数据", u"AĀ", u"A\U0001F600", u"\xD800", u"\x80"})
        EXPECT_FALSE(FitsCp1252(lost)) << WideToUtf8(lost);
}

TEST(Cp1252, EveryByteRoundTripsThroughUtf8AndUtf16) {
    std::string all;
    // The first byte is NUL, so the converters must go by length and not stop at a terminator.
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
    EXPECT_EQ(WideToAnsi(AnsiToWide(all)), all);
    EXPECT_EQ(Utf8ToWide(Cp1252ToUtf8(all)), AnsiToWide(all));
}

TEST(Cp1252, EuroSurvives) {
    const std::string ansi = "\x80";
    EXPECT_EQ(Cp1252ToUtf8(ansi), "€");
    EXPECT_EQ(Utf8ToCp1252("€"), ansi);
    EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(ansi)), ansi);
}

TEST(Cp1252, UnmappableAndMalformedBecomeQuestionMark) {
    EXPECT_EQ(Utf8ToCp1252("a\xC4\x80z"), "a?z");          // U+0100
    EXPECT_EQ(Utf8ToCp1252("a\xF0\x9F\x98\x80z"), "a?z");  // emoji
    EXPECT_EQ(Utf8ToCp1252("a\xFFz"), "a?z");
    EXPECT_EQ(Utf8ToCp1252("a\xC3"), "a?");    // cut sequence
    EXPECT_EQ(Utf8ToCp1252("\xC0\xAF"), "?");  // overlong
    EXPECT_EQ(WideToAnsi(u"a\U0001F600z"), "a?z");
}

TEST(Cp1252, Utf16SurrogatePairsSurviveUtf8) {
    const std::u16string wide = u"x\U0001F600y";
    EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
    EXPECT_EQ(WideToUtf8(u"\xD800"), "\xEF\xBF\xBD");  // lone surrogate
}

TEST(AnsiLiteral, ConvertsAtCompileTime) {
    constexpr std::string_view s = "Straße €"_ansi;
    static_assert(s.size() == 8);
    // Split in two because a hex escape swallows each hex digit that follows: the "e" would join
    // \xDF.
    EXPECT_EQ(std::string(s), std::string("Stra\xDF"
                                          "e \x80"));
    EXPECT_EQ(std::string("Datensatz wird bereits editiert"_ansi),
              "Datensatz wird bereits editiert");
    EXPECT_EQ("Grüße"_ansi, Utf8ToCp1252("Grüße"));
}
