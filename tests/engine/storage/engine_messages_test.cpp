/*
 * Checks the table of engine message texts and the function that puts an argument into them. Codes
 * run from 1 to kEngineMessageCount; a code without a text, inside or outside that range, gives an
 * empty string instead of an error. Texts are Windows-1252 bytes, so expected values with umlauts
 * go through the _ansi literal.
 */
#include "engine/storage/engine_messages.h"

#include <gtest/gtest.h>

#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

TEST(EngineMessages, TableHoldsEveryTextOnce) {
    // The 14 codes in range that have no text; with 188 codes that leaves the 174 counted below.
    const int kWithout[] = {15, 17, 21, 24, 27, 39, 40, 62, 63, 96, 100, 131, 148, 163};
    int texts = 0;
    int withArgument = 0;
    for (int code = 1; code <= kEngineMessageCount; ++code) {
        const std::string_view text = EngineMessage(code);
        const bool expectEmpty =
            std::find(std::begin(kWithout), std::end(kWithout), code) != std::end(kWithout);
        EXPECT_EQ(text.empty(), expectEmpty) << code;
        if (text.empty()) continue;
        ++texts;
        EXPECT_LE(text.size(), 255u) << code;
        // A text may hold one placeholder at most, and it must be %s, since formatting takes a
        // single string argument.
        const size_t first = text.find('%');
        if (first != std::string_view::npos) {
            EXPECT_EQ(text.substr(first, 2), "%s") << code;
            EXPECT_EQ(text.find('%', first + 1), std::string_view::npos) << code;
            ++withArgument;
        }
    }
    EXPECT_EQ(texts, 174);
    EXPECT_EQ(withArgument, 77);
    EXPECT_TRUE(EngineMessage(0).empty());
    EXPECT_TRUE(EngineMessage(189).empty());
    EXPECT_TRUE(EngineMessage(-105).empty());
    EXPECT_TRUE(EngineMessage(9999).empty());
}

TEST(EngineMessages, TextsAreVerbatimInWindows1252) {
    struct Case {
        int code;
        std::string_view text;
    };
    const Case cases[] = {
        {105, "Datensatz wird bereits editiert"_ansi},
        {99, "Speicher reicht nicht aus"_ansi},
        {1, "Kann Datei \"%s\" nicht öffnen"_ansi},
        {135, "%s"_ansi},
        {146, "Der Verbund \"%s\" enthält ein inkompabibles Feld-Paar"_ansi},
        {176,
         "\"%s\" is kein gültiger Index-Name. Index-Namen müssen gültige ZezarAD Bezeichner "
         "sein und dürfen nicht mit \"sys\" oder \"tmpIdx\" beginnen\""_ansi},
    };
    for (const auto& c : cases) EXPECT_EQ(EngineMessage(c.code), c.text) << c.code;
    EXPECT_EQ(EngineMessage(105)[0], 'D');
    // The literal is split because the f after \xF6 is a hex digit and would be read as part of
    // the escape.
    EXPECT_EQ(EngineMessage(1).substr(22, 6),
              "\xF6"
              "ffnen");  // ö as one Windows-1252 byte
}

TEST(EngineMessages, ArgumentIsSubstitutedNotInterpreted) {
    EXPECT_EQ(FormatEngineMessage(1, "Kunden.dat"), "Kann Datei \"Kunden.dat\" nicht öffnen"_ansi);
    // Percent signs in the argument must come out as they went in, so the argument must never
    // serve as a format string.
    EXPECT_EQ(FormatEngineMessage(7, "%d %s %n"), "Die Suchbedingung ist ungültig: %d %s %n"_ansi);
    // A text without a placeholder ignores the argument, and a code without a text stays empty
    // whatever is passed.
    EXPECT_EQ(FormatEngineMessage(105, "ignored"), "Datensatz wird bereits editiert");
    EXPECT_EQ(FormatEngineMessage(15, "x"), "");
    EXPECT_EQ(FormatEngineMessage(135, ""), "");
}
