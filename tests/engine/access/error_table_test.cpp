/*
 * Checks the table of engine error codes and texts from two sides: ZadGetErrorText, which copies a
 * text into a caller's buffer, and the ErrorTable functions, which read the table directly. The
 * expected texts are written in UTF-8 while the table holds Windows-1252, so TextOf converts
 * before it compares. No database or session is needed.
 */
#include "engine/access/error_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "engine/access/handle_interface.h"
#include "platform/rtl/cp1252.h"

namespace zad {
namespace {

std::string TextOf(int16_t code) {
    char text[300] = {};
    // The maximum does not count the closing zero, so 299 fills the 300 bytes at most.
    EXPECT_EQ(ZadGetErrorText(code, text, 299), 0);
    return rtl::Cp1252ToUtf8(text);
}

TEST(ErrorTable, TextsAreTheProgramsOwn) {
    const struct {
        int16_t Code;
        const char* Text;
    } cases[] = {
        {1, "Unbekannter Fehler"},
        {0, "Kein Fehler"},
        {-1, "Cannot open table"},
        {-3, "Modul kann nicht geöffnet werden"},
        {-26, "Datensatz verstößt gegen Eindeutigkeits-Beschränkung"},
        {-59, "Der SQL-Befehl hat einen Fehler in Zeile %d, Spalte %d"},
        {-102,
         "In der Datenbank-Engine ist ein Fehler aufgetreten. Bitte sichern Sie ihre Arbeit und "
         "starten Sie die Anwendung neu"},
        {-103, "Der übergebene Puffer ist zu klein für die Daten."},
        {-105, "Der Sitzungs-Handle ist ungültig"},
        {-107, "Diese Funktion wird vom Datenbank-Server nicht unterstüzt"},
        {-109, "Der Datenbank-Server nimmt keine weiteren Verbindungen an"},
        {-205, "Import fehlgeschlagen"},
    };
    for (const auto& c : cases) EXPECT_EQ(TextOf(c.Code), c.Text) << c.Code;
    // The bytes are Windows-1252: "ö" is one byte.
    EXPECT_EQ(ErrorTableText(-3)[std::strlen("Modul kann nicht ge")], '\xF6');
}

TEST(ErrorTable, EveryCodeHasItsOwnTextAndUnknownCodesReadAsCodeOne) {
    ASSERT_EQ(ErrorTableCount(), 68);
    std::set<std::string_view> texts;
    for (int32_t i = 0; i < ErrorTableCount(); ++i) {
        const int16_t code = ErrorTableCode(i);
        // Unlisted codes answer with the text of code 1, so another listed code with that text
        // could not be told from an unlisted one.
        EXPECT_TRUE(code == 1 || ErrorTableText(code) != ErrorTableText(1)) << code;
        texts.insert(ErrorTableText(code));
    }
    EXPECT_EQ(texts.size(), 68u);
    // -39 lies between listed codes such as -26 and -59, and -32768 is the smallest int16_t, so
    // gaps and extremes are both covered.
    for (int16_t code : {int16_t{-39}, int16_t{99}, int16_t{1000}, int16_t{-32768}}) {
        EXPECT_EQ(TextOf(code), "Unbekannter Fehler") << code;
    }
}

TEST(ErrorTable, OutputIsCutToTheMaximumAndNeverWrittenWithoutRoom) {
    char text[16];
    std::memset(text, 'x', sizeof text);
    EXPECT_EQ(ZadGetErrorText(1, text, 5), 0);
    EXPECT_STREQ(text, "Unbek");
    // Five characters and the zero take indexes 0 to 5; index 6 is the first byte that must stay
    // untouched.
    EXPECT_EQ(text[6], 'x');
    for (int16_t maximum : {int16_t{0}, int16_t{-1}}) {
        std::memset(text, 'x', sizeof text);
        EXPECT_EQ(ZadGetErrorText(1, text, maximum), 0);
        EXPECT_EQ(text[0], 'x') << maximum;
    }
    EXPECT_EQ(ZadGetErrorText(1, nullptr, 10), 0);
}

}  // namespace
}  // namespace zad
