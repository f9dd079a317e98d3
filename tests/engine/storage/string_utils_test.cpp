/*
 * Pins down the string helpers with fixed inputs and results, in byte form for code page 1252 and
 * in UTF-16 form. The two forms share most rules but differ where a character's byte and Unicode
 * values differ. Many helpers edit their argument in place, so several tests reuse one variable
 * and each step starts from the result before it. Positions are 1-based, with 0 for not found.
 */
#include "engine/storage/string_utils.h"

#include <gtest/gtest.h>

#include <climits>

#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

namespace {

char Ansi(int code) {
    return static_cast<char>(code);
}
// Goes through unsigned char because a plain char may be signed, and 0xE4 would then come out as
// -28.
int Code(char ch) {
    return static_cast<unsigned char>(ch);
}

TEST(StringUtils, Latin1Case) {
    // The pairs are byte codes. 255 (ÿ) maps to 159, the place of Ÿ in code page 1252, which
    // breaks the usual distance of 32 between the cases.
    const std::pair<int, int> upper[] = {
        {'a', 'A'}, {'z', 'Z'}, {'A', 'A'}, {'{', '{'},
        {224, 192}, {228, 196}, {246, 214}, {247, 247},  // ÷
        {248, 216}, {254, 222}, {255, 159}, {223, 223},  // ß stays
        {154, 154},                                      // š is outside the rule
    };
    for (const auto& [from, to] : upper) {
        EXPECT_EQ(Code(UpCaseLatin1(Ansi(from))), to) << from;
        // The same table serves the wide form except for ÿ, whose capital is U+0178 in Unicode.
        EXPECT_EQ(UpCaseLatin1W(static_cast<char16_t>(from)), from == 255 ? 0x0178 : to) << from;
    }
    EXPECT_EQ(UpCaseLatin1W(u'\u0101'), u'\u0101');
    // Byte 159 is Ÿ, but U+009F is a control character, so the wide form must leave it alone.
    EXPECT_EQ(UpCaseLatin1W(u'\u009F'), u'\u009F');

    const std::pair<char16_t, char16_t> lower[] = {
        {u'A', u'a'},           {u'Z', u'z'},           {u'\u00C0', u'\u00E0'},
        {u'\u00D6', u'\u00F6'}, {u'\u00D7', u'\u00D7'},  // ×
        {u'\u00DE', u'\u00FE'}, {u'\u00DF', u'\u00DF'}, {u'\u0178', u'\u00FF'},
        {u'\u009F', u'\u009F'}, {u'\u0100', u'\u0100'},
    };
    for (const auto& [from, to] : lower) EXPECT_EQ(LowCaseLatin1W(from), to) << int(from);

    AnsiString s{"Größe ÿ"_ansi};
    UpperCaseLatin1(s);
    EXPECT_EQ(s, "GRÖßE Ÿ"_ansi);
    WideString w = u"Gr\u00F6\u00DFe \u00FF";
    UpperCaseLatin1W(w);
    EXPECT_EQ(w, u"GR\u00D6\u00DFE \u0178");
    LowerCaseLatin1W(w);
    EXPECT_EQ(w, u"gr\u00F6\u00DFe \u00FF");
}

TEST(StringUtils, CharacterClasses) {
    for (char16_t ch : std::u16string_view(u"aZ\u00C4\u00E4\u00F6\u00DC\u00DF")) {
        EXPECT_TRUE(IsLetterW(ch)) << int(ch);
    }
    // Beyond ASCII only the German umlauts and ß pass here; é and À are letters in Unicode but are
    // refused.
    for (char16_t ch : {u'1', u'-', u'\u00E9', u'\u00C0', u'\u0100'}) EXPECT_FALSE(IsLetterW(ch));

    for (char ch : std::string_view("aZ09-_@\xE4\xDC\xDF")) EXPECT_TRUE(IsNameChar(ch)) << Code(ch);
    for (char ch : std::string_view(" .$\xE9\xC0")) EXPECT_FALSE(IsNameChar(ch)) << Code(ch);
    EXPECT_TRUE(IsNameCharW(u'\u00FC'));
    EXPECT_FALSE(IsNameCharW(u'\u0160'));

    EXPECT_TRUE(IsDigitChar('7'));
    // U+0660 is a digit in Unicode, yet it is not accepted.
    EXPECT_FALSE(IsDigitChar(u'\u0660'));
    EXPECT_TRUE(IsPrintableChar(' '));
    EXPECT_TRUE(IsPrintableChar(Ansi(0xE4)));
    EXPECT_FALSE(IsPrintableChar('\x1F'));
    EXPECT_FALSE(IsPrintableChar(u'\t'));

    EXPECT_TRUE(CharInList('t', "abcdefghijklmnopqrst"));
    EXPECT_FALSE(CharInList('u', "abcdefghijklmnopqrstu"));  // the 21st does not count
}

TEST(StringUtils, Umlauts) {
    EXPECT_EQ(UmlautToAscii(Ansi(0xC4)), "AE");
    EXPECT_EQ(UmlautToAscii(Ansi(0xFC)), "UE");
    EXPECT_EQ(UmlautToAscii(Ansi(0xDF)), "SS");
    // A hyphen maps to nothing, which is why "Auto-Haus" loses it below.
    EXPECT_EQ(UmlautToAscii('-'), "");
    EXPECT_EQ(UmlautToAscii(Ansi(0xE9)), "\xE9");

    AnsiString s{"Größenänderung"_ansi};
    ExpandUmlauts(s);
    // The full expansion would have 17 characters; the result ends after ten, with the AE made
    // from ä.
    EXPECT_EQ(s, "GrOESSenAE");
    s = "Auto-Haus";
    ExpandUmlauts(s);
    EXPECT_EQ(s, "AutoHaus");
}

TEST(StringUtils, HtmlEntities) {
    EXPECT_EQ(HtmlCharEntity(Ansi(0xFC)), "&uuml;");
    EXPECT_EQ(HtmlCharEntity(Ansi(163)), "&#163;");
    EXPECT_EQ(HtmlCharEntity('<'), "&lt;");
    EXPECT_EQ(HtmlCharEntity('"'), "&quot;");
    EXPECT_EQ(HtmlCharEntity('a'), "a");
    EXPECT_EQ(HtmlCharEntity(Ansi(0xDF)), "&szlig;");
    EXPECT_EQ(HtmlCharEntity(Ansi(0xC3)), "&#195;");  // Ã has no name here
    EXPECT_EQ(HtmlCharEntity(Ansi(0x80)), "&#128;");
    EXPECT_EQ(HtmlCharEntityW(u'\u20AC'), u"\u20AC");
    EXPECT_EQ(HtmlCharEntityW(u'\u00E9'), u"&eacute;");
    int named = 0;
    for (int code = 0; code < 256; ++code) {
        const AnsiString entity = HtmlCharEntity(Ansi(code));
        // Counts the codes that get a named entity: plain characters have size 1, numeric entities
        // have '#' in second place.
        if (entity.size() > 1 && entity[1] != '#') ++named;
        if (code >= 128 && entity[1] == '#') {
            EXPECT_EQ(entity, "&#" + std::to_string(code) + ";");
        }
    }
    EXPECT_EQ(named, 51);

    WideString s = u"<b>M\u00FCller & Co</b>";
    // The last argument lists characters to leave as they are, so the tags survive while & and ü
    // are encoded.
    HtmlEncodeW(s, u"<>/");
    EXPECT_EQ(s, u"<b>M&uuml;ller &amp; Co</b>");
}

TEST(StringUtils, QuotedLiteral) {
    // The first quote character met decides the delimiter: the other kind. When the current
    // delimiter turns up in the text, the piece is closed and a new one joined with + in the other
    // quotes. So '" becomes "'" + '"', written without the spaces.
    const std::pair<std::u16string_view, std::u16string_view> cases[] = {
        {u"", u"''"},
        {u"abc", u"'abc'"},
        {u"it's", u"\"it's\""},
        {u"say \"hi\"", u"'say \"hi\"'"},
        {u"he said \"it's\"", u"'he said \"it'+\"'s\"+'\"'"},
        {u"'\"", u"\"'\"+'\"'"},
        {u"\"\"''\"\"", u"'\"\"'+\"''\"+'\"\"'"},
    };
    for (const auto& [text, literal] : cases) EXPECT_EQ(QuotedLiteralW(text), literal);
}

TEST(StringUtils, Searching) {
    EXPECT_EQ(CharPosFrom('a', "banana", 3), 4);
    EXPECT_EQ(CharPosFrom('a', "banana", 7), 0);
    // A start below 1 searches from the beginning, whereas PosFrom with start 0 finds nothing.
    EXPECT_EQ(CharPosFrom('a', "banana", -5), 2);
    EXPECT_EQ(CharPosFrom('x', "banana", 1), 0);
    EXPECT_EQ(WideCharPosFrom(u'n', u"banana", 4), 5);
    // Without a match the result is the length plus one, here 4, so a caller can take the text
    // before it without a special case.
    EXPECT_EQ(CharPosOrEnd('x', "abc", 1), 4);
    EXPECT_EQ(CharPosOrEnd('c', "abc", 1), 3);
    EXPECT_EQ(DotPosFrom("a.b.c", 3), 4);
    EXPECT_EQ(PosFrom("na", "banana", 4), 5);
    EXPECT_EQ(PosFrom("na", "banana", 0), 0);
    // An empty search text counts as not found.
    EXPECT_EQ(PosFrom("", "banana", 1), 0);
    EXPECT_EQ(WidePosFrom(u"an", u"banana", 3), 4);
    EXPECT_EQ(CountChar('a', "banana"), 3);
}

TEST(StringUtils, Editing) {
    AnsiString a = "a.b.c";
    ReplaceChar(a, '.', '/');
    EXPECT_EQ(a, "a/b/c");
    WideString w = u"aaaa";
    ReplaceTextW(w, u"aa", u"b");
    EXPECT_EQ(w, u"bb");
    w = u"aba";
    // Inserted text is not searched again; otherwise replacing "a" by "aa" would never end.
    ReplaceTextW(w, u"a", u"aa");
    EXPECT_EQ(w, u"aabaa");
    ReplaceTextW(w, u"", u"x");
    EXPECT_EQ(w, u"aabaa");

    a = "xxabcxx";
    StripLeadingCharShort(a, 'x');
    EXPECT_EQ(a, "abcxx");
    StripTrailingCharShort(a, 'x');
    EXPECT_EQ(a, "abc");
    w = u"    ";
    StripTrailingCharW(w, u' ');
    EXPECT_EQ(w, u"");

    // Only the first caret splits: "Meier" moves behind "Hans^X", whose own caret stays. Text
    // without a caret is unchanged.
    a = "Meier^Hans^X";
    SwapCaretPartsShort(a);
    EXPECT_EQ(a, "Hans^X^Meier");
    EXPECT_EQ(SwapCaretParts("abc"), "abc");
    EXPECT_EQ(SwapCaretParts("^x"), "x^");
    EXPECT_EQ(SwapCaretPartsW(u"M\u00FCller^Anna"), u"Anna^M\u00FCller");

    a = "abc";
    PadRight(a, 5, '.');
    EXPECT_EQ(a, "abc..");
    // The width is exact, so longer text is cut, and a negative width leaves nothing.
    PadRight(a, 2, '.');
    EXPECT_EQ(a, "ab");
    a = "7";
    PadLeft(a, 3, '0');
    EXPECT_EQ(a, "007");
    PadLeft(a, -1, '0');
    EXPECT_EQ(a, "");
}

TEST(StringUtils, HeapShortStrings) {
    // The length sits in the first byte, so the text is cut to 255 characters.
    PShortString p = NewShortStr(std::string(300, 'x'));
    EXPECT_EQ(p[0], 255);
    EXPECT_EQ(ShortStrText(p), std::string(255, 'x'));
    // Both ends of the range are 1-based and inclusive: 7 to 11 is "datei". An end past the text
    // is clipped, and a start past it gives an empty string.
    p = NewShortStrRange("Kundendatei", 7, 11);
    EXPECT_EQ(ShortStrText(p), "datei");
    EXPECT_EQ(ShortStrText(NewShortStrRange("Kunde", 4, 99)), "de");
    EXPECT_EQ(ShortStrText(NewShortStrRange("Kunde", 9, 12)), "");
    FreeShortStr(p);
    // Freeing also clears the caller's pointer, and a null pointer reads as empty text.
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(ShortStrText(p), "");
}

TEST(StringUtils, RandomLettersAndDigitWords) {
    const AnsiString letters = RandomLetters(40);
    EXPECT_EQ(letters.size(), 40u);
    // The letters are random, so only their number and alphabet can be checked.
    EXPECT_EQ(letters.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), AnsiString::npos);
    EXPECT_EQ(RandomLetters(0), "");

    EXPECT_EQ(DigitsToWords(0), "zero");
    EXPECT_EQ(DigitsToWords(305), "three*zero*five");
    // The sign is dropped.
    EXPECT_EQ(DigitsToWords(-42), "four*two");
    // The magnitude, 9223372036854775808, is one more than int64_t can hold, so simply negating
    // the value would overflow.
    EXPECT_EQ(DigitsToWords(INT64_MIN),
              "nine*two*two*three*three*seven*two*zero*three*six*eight*five*four*seven*seven*"
              "five*eight*zero*eight");
}

}  // namespace
