/*
 * Checks the scanners that split source text into names, numbers, words, tokens and paths, and
 * RenameIdentifier, which rewrites a text. The scanners take a position by reference and leave it
 * where the next scan goes on. Positions count from 1, so size + 1 means the end of the text. Most
 * cases check the position as well as the result, since a wrong position would spoil the next
 * scan.
 */
#include "engine/language/text_scanners.h"

#include <gtest/gtest.h>

#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

// After the leading letter, digits, '_' and '-' are accepted too. Forty characters is the longest
// valid name; the row with 41 fails.
TEST(TextScanners, ValidIdentifiers) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"Kunde", true},
        {"x", true},
        {"Größe_2-neu"_ansi, true},
        {"ßtraße"_ansi, true},
        {"Äpfel"_ansi, true},
        {std::string_view("abcdefghijabcdefghijabcdefghijabcdefghij"), true},  // 40
        {std::string_view("abcdefghijabcdefghijabcdefghijabcdefghijk"), false},
        {"", false},
        {"_intern", false},  // a letter must come first
        {"1abc", false},
        {"-abc", false},
        {"a b", false},
        {"a.b", false},
        {"a@b", false},
        {"Café"_ansi, false},  // only the German umlauts count as letters
        {"ÿ"_ansi, false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsValidIdentifier(c.text), c.valid) << c.text;
}

// A digit is added only while the value is below 6500. The largest result is therefore 6499 * 10 +
// 9 = 64999, which fits uint16_t. From "65535" the value reaches 6553 after four digits, and the
// fifth only moves the position to 6.
TEST(TextScanners, ReadDecimalStopsAddingAt6500) {
    struct Case {
        std::string_view text;
        int32_t pos;
        uint16_t value;
        int32_t posAfter;
    };
    const Case
        cases[] =
            {
                {"x123y", 2, 123, 5},     {"65535", 1, 6553, 6},
                {"abc", 1, 0, 1},         {"", 1, 0, 1},
                {"6499", 1, 6499, 5},     {"64999", 1, 64999, 6},
                {"65009", 1, 6500, 6},  // reached 6500 after four digits: the fifth is passed over
                {"99999999", 1, 9999, 9}, {"007", 1, 7, 4},
            };
    for (const Case& c : cases) {
        int32_t pos = c.pos;
        // Starts at 1 so that the rows without digits show that ReadDecimal sets the value to 0
        // itself.
        uint16_t value = 1;
        ReadDecimal(c.text, pos, value);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(pos, c.posAfter) << c.text;
    }
}

// Covers the narrow and the wide form. A line feed is no blank here, and blanks that run to the
// end leave the position one past the last character.
TEST(TextScanners, SkipBlanksPassesBlanksAndTabsOnly) {
    int32_t pos = 1;
    SkipBlanks(std::string_view(" \t x"), pos);
    EXPECT_EQ(pos, 4);
    pos = 2;
    SkipBlanks(std::u16string_view(u"a\t\t"), pos);
    EXPECT_EQ(pos, 4);
    pos = 1;
    SkipBlanks(std::u16string_view(u"\nx"), pos);
    EXPECT_EQ(pos, 1);
}

// Both scanners skip leading blanks and leave out trailing characters that cannot end a name. Only
// ScanWordW takes quoted text and a point inside a word without being told: with no extra
// character, "a.b." gives "a" as identifier and "a.b" as word.
TEST(TextScanners, WordScannersGiveBackTrailingNonNameCharacters) {
    struct Case {
        std::u16string_view text;
        // A further character allowed inside a name, or 0 for none. At the end of a name it is
        // given back, as with both '*' in the second row.
        char16_t extra;
        std::u16string_view identifier;  // ScanIdentifierW
        std::u16string_view word;        // ScanWordW
        // After quoted text this is the closing quote itself, not the character behind it: 12 for
        // 'Hallo Welt'. Without a closing quote the word runs to the end of the text.
        int32_t posAfterWord;
    };
    const Case cases[] = {
        {u"  Kunden.Name + 1", u'.', u"Kunden.Name", u"Kunden.Name", 14},
        {u"\tGr\u00F6\u00DFe**)", u'*', u"Gr\u00F6\u00DFe", u"Gr\u00F6\u00DFe", 7},
        {u"a.b.", 0, u"a", u"a.b", 4},
        {u"abc..", u'.', u"abc", u"abc", 4},
        {u"@x-1_", 0, u"@x-1_", u"@x-1_", 6},
        {u"'Hallo Welt' x", 0, u"", u"Hallo Welt", 12},
        {u" \"a'b\"", 0, u"", u"a'b", 6},
        {u"'offen", 0, u"", u"offen", 7},
        {u"+x", 0, u"", u"", 1},
        {u"   ", 0, u"", u"", 4},
        {u"", 0, u"", u"", 1},
    };
    for (const Case& c : cases) {
        int32_t pos = 1;
        // Shared by both scans and not cleared between them, so the rows expecting an empty word
        // also prove that the scanner empties it.
        WideString word;
        ScanIdentifierW(c.text, c.extra, pos, word);
        EXPECT_EQ(word, c.identifier) << rtl::WideToUtf8(c.text);
        pos = 1;
        ScanWordW(c.text, c.extra, pos, word);
        EXPECT_EQ(word, c.word) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(pos, c.posAfterWord) << rtl::WideToUtf8(c.text);

        // The ANSI form reads the same from the same characters.
        const AnsiString ansi = rtl::WideToAnsi(c.text);
        AnsiString ansiWord;
        pos = 1;
        // The cast loses nothing, as the extras used are '.', '*' and 0.
        ScanWordA(ansi, static_cast<char>(c.extra), pos, ansiWord);
        EXPECT_EQ(ansiWord, rtl::WideToAnsi(c.word)) << ansi;
        EXPECT_EQ(pos, c.posAfterWord) << ansi;
    }
    // The identifier scanner gives back what it did not return.
    int32_t pos = 1;
    WideString word;
    ScanIdentifierW(u"abc..", u'.', pos, word);
    EXPECT_EQ(pos, 4);
}

// Digits may be joined by '.', ':' and '_', so dates and times come out as one number. Only one
// final point is given back: "3.." yields "3." and stops at 3.
TEST(TextScanners, NumbersGiveBackAFinalPoint) {
    struct Case {
        std::u16string_view text;
        std::u16string_view number;
        int32_t posAfter;
    };
    const Case cases[] = {
        {u"12", u"12", 3},
        {u"1.5.2020_12:00+1", u"1.5.2020_12:00", 15},
        {u"12:30:15.5)", u"12:30:15.5", 11},
        {u"3.", u"3", 2},
        {u"3..", u"3.", 3},
        {u" 3", u"", 1},  // no blanks are skipped
        {u"x", u"", 1},
    };
    for (const Case& c : cases) {
        int32_t pos = 1;
        WideString number;
        ScanNumberW(c.text, pos, number);
        EXPECT_EQ(number, c.number) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(pos, c.posAfter) << rtl::WideToUtf8(c.text);
    }
}

// Calls ScanTokenW repeatedly on the same position, as a parser would, and compares kind and text
// of each token. The end of the text shows as kTokenOther with an empty token.
TEST(TextScanners, TokensOfAnExpression) {
    const std::u16string_view text = u" L\u00E4nge(Name) + 'a b' ; 12.5 ?#_x";
    struct Want {
        int kind;
        std::u16string_view token;
    };
    const Want want[] = {
        {kTokenIdentifier, u"L\u00E4nge"},
        {kTokenOther, u"("},
        {kTokenIdentifier, u"Name"},
        {kTokenOther, u")"},
        {kTokenSign, u"+"},
        {kTokenQuoted, u"a b"},
        {kTokenQuoted, u" ; 12.5 ?#_x"},  // the position stayed on the closing quote
        {kTokenOther, u""},
    };
    int32_t pos = 1;
    WideString token;
    for (const Want& w : want) {
        EXPECT_EQ(ScanTokenW(text, pos, token), w.kind) << rtl::WideToUtf8(w.token);
        EXPECT_EQ(token, w.token);
    }
    EXPECT_EQ(pos, static_cast<int32_t>(text.size()) + 1);

    // The quoted token above swallowed the rest of the first text, so numbers and single
    // characters get a text without quotes. A leading '_' is a token of its own, and the point
    // after x-1 is given back and comes out as a sign.
    const Want more[] = {
        {kTokenNumber, u"12.5"},    {kTokenSign, u"?"}, {kTokenOther, u"#"}, {kTokenOther, u"_"},
        {kTokenIdentifier, u"x-1"}, {kTokenSign, u"."}, {kTokenSign, u"$"},  {kTokenOther, u""},
    };
    const std::u16string_view text2 = u"12.5 ?#_x-1.$";
    pos = 1;
    for (const Want& w : more) {
        EXPECT_EQ(ScanTokenW(text2, pos, token), w.kind) << rtl::WideToUtf8(w.token);
        EXPECT_EQ(token, w.token);
    }
}

// The path begins at position 3 after two blanks and has 19 characters, so the scan stops on the
// comma at 22. A second scan there gives an empty word and does not move; the caller has to step
// over the comma itself.
TEST(TextScanners, PathWords) {
    int32_t pos = 1;
    WideString word;
    ScanPathWord(u"  C:\\Daten\\kunden.dat, x", pos, word);
    EXPECT_EQ(word, u"C:\\Daten\\kunden.dat");
    EXPECT_EQ(pos, 22);
    ScanPathWord(u"  C:\\Daten\\kunden.dat, x", pos, word);
    EXPECT_EQ(word, u"");
    EXPECT_EQ(pos, 22);
}

// Only whole identifiers outside quotes are replaced, so Preis2 stays. A point separates names,
// which is why Kunden.Preis becomes Kunden.X. Blanks and tabs are kept as they are, and an open
// quote shields everything up to the end of the text.
TEST(TextScanners, RenameIdentifierKeepsEverythingElse) {
    struct Case {
        std::u16string_view text, oldName, newName, want;
    };
    const Case cases[] = {
        {u"Preis * Menge", u"Preis", u"Netto", u"Netto * Menge"},
        {u"  Preis+Preis2 +\tPreis ", u"Preis", u"P", u"  P+Preis2 +\tP "},
        {u"preis + Preis", u"Preis", u"X", u"preis + X"},  // exact comparison
        {u"'Preis' + Preis + \"Preis's\"", u"Preis", u"X", u"'Preis' + X + \"Preis's\""},
        {u"Kunden.Preis", u"Preis", u"X", u"Kunden.X"},
        {u"Len(Name)", u"Name", u"Vorname", u"Len(Vorname)"},
        {u"'offen Preis", u"Preis", u"X", u"'offen Preis"},
        {u"", u"Preis", u"X", u""},
        {u"12.5:Preis", u"Preis", u"X", u"12.5:X"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RenameIdentifier(c.text, c.oldName, c.newName), c.want)
            << rtl::WideToUtf8(c.text);
    }
}
