/*
 * Drives the scanner through TScanCoder, a coder whose scan state the tests can read directly.
 * StartScan sets up the text and reads the first token, NextToken moves on, and a scan ends with
 * kTokenEnd or a non-zero result. The two ScanAll helpers wrap that loop, so the table tests
 * compare whole token lists. Positions count from 1, and Position is where the next token search
 * begins. The bracket tests call FindClosingBracket, which works on a text and position of its
 * own, in a narrow and a wide form that must agree. The last test feeds random texts to both parts
 * and checks progress and bounds instead of exact tokens.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "engine/language/byte_code.h"
#include "engine/language/coder.h"
#include "platform/rtl/cp1252.h"
#include "scan_coder.h"
#include "tests/support/fuzz_run.h"

using namespace zad;
using zad::test::TScanCoder;

namespace {

// One scanned token: its kind code and its text after decoding, so a quoted string comes without
// its outer quotes and with doubled quotes halved. The defaulted equality lets EXPECT_EQ compare
// whole vectors.
struct Token {
    uint8_t kind;
    std::u16string text;
    friend bool operator==(const Token&, const Token&) = default;
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
    // The braces widen the kind to int; as a uint8_t it would be printed as a character.
    return os << int{t.kind} << " '" << rtl::WideToUtf8(t.text) << "'";
}

// Every token of text up to the end; the last entry is the end token or the
// failing one (kind 0 with the error text).
std::vector<Token> ScanAll(std::u16string_view text, int16_t& result, std::u16string& error) {
    TScanCoder coder;
    std::vector<Token> tokens;
    // StartScan already delivers the first token, so the loop tests before it fetches. An empty
    // text therefore gives an empty list.
    result = coder.StartScan(0, 1, text);
    while (result == 0 && coder.TokenKind != kTokenEnd) {
        // The token is stored before its successor is fetched, so neither the end token nor a
        // failing one enters the list; a failure shows in result and error.
        tokens.push_back({coder.TokenKind, coder.TokenText});
        result = coder.NextToken();
    }
    error = coder.ErrorText;
    return tokens;
}

std::vector<Token> ScanAll(std::u16string_view text) {
    int16_t result = 0;
    std::u16string error;
    std::vector<Token> tokens = ScanAll(text, result, error);
    // A non-fatal check: after a failed scan the caller still gets the tokens read so far, and its
    // own comparison shows where the scan stopped.
    EXPECT_EQ(result, 0) << rtl::WideToUtf8(text);
    return tokens;
}

}  // namespace

TEST(CoderScanner, TokenSequences) {
    struct Case {
        std::u16string text;
        std::vector<Token> tokens;
    };
    // The expected lists leave out the end token. Strings show the decoding: 'It''s' becomes It's,
    // while a double quote inside single quotes is an ordinary character. In "1.5." the number
    // gives back its last point, so 1.5 and a separate point remain.
    const Case cases[] = {
        {u"a<>b", {{kTokenName, u"a"}, {kOpNotEqual, u"<>"}, {kTokenName, u"b"}}},
        {u"a><b", {{kTokenName, u"a"}, {kOpNotEqual, u"><"}, {kTokenName, u"b"}}},
        {u"x := 5", {{kTokenName, u"x"}, {kOpAssign, u":="}, {kTokenLiteral, u"5"}}},
        {u"'It''s'", {{kTokenString, u"It's"}}},
        {u"\"say \"\"hi\"\"\"", {{kTokenString, u"say \"hi\""}}},
        {u"'a\"b'", {{kTokenString, u"a\"b"}}},
        {u"^M^j", {{kTokenString, u"\r"}, {kTokenString, u"\n"}}},
        {u"{Stra\u00DFe Nr}", {{kTokenColumnName, u"Stra\u00DFe Nr"}}},
        {u"$Name+1", {{kTokenColumnName, u"Name"}, {kOpPlus, u"+"}, {kTokenLiteral, u"1"}}},
        {u"$kunden_nr", {{kTokenColumnName, u"kunden_nr"}}},
        // ".." ends the text, wherever it stands.
        {u"abc .. rest \u20AC 'open", {{kTokenName, u"abc"}}},
        // A number gives one point back; the second is a point of its own.
        {u"3..", {{kTokenLiteral, u"3."}, {kOpDot, u"."}}},
        {u"12:30 1.5.2020 1.5.2020_12:00 1.5.",
         {{kTokenLiteral, u"12:30"},
          {kTokenLiteral, u"1.5.2020"},
          {kTokenLiteral, u"1.5.2020_12:00"},
          {kTokenLiteral, u"1.5"},
          {kOpDot, u"."}}},
        {u"\t\r\n Kunde-Nr@2 x_1", {{kTokenName, u"Kunde-Nr@2"}, {kTokenName, u"x_1"}}},
        {u"a<=b>=c<d>e=f",
         {{kTokenName, u"a"},
          {kOpLessEqual, u"<="},
          {kTokenName, u"b"},
          {kOpGreaterEqual, u">="},
          {kTokenName, u"c"},
          {kOpLess, u"<"},
          {kTokenName, u"d"},
          {kOpGreater, u">"},
          {kTokenName, u"e"},
          {kOpEqual, u"="},
          {kTokenName, u"f"}}},
        {u"a:b", {{kTokenName, u"a"}, {kOpColon, u":"}, {kTokenName, u"b"}}},
        {u"", {}},
        {u"  \t ", {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ScanAll(c.text), c.tokens) << rtl::WideToUtf8(c.text);
    }
}

TEST(CoderScanner, CharactersTakeTheirKinds) {
    struct Case {
        char16_t ch;
        uint8_t kind;
    };
    // Up to the colon the expected kind is the character's own code, such as 43 for '+'. From '&'
    // on it is not: '&' yields 44, the same kind as the comma, and '@' yields 72.
    const Case cases[] = {
        {u'!', 33},  {u')', 41},  {u'*', 42},  {u'+', 43}, {u',', 44},  {u'-', 45},  {u'/', 47},
        {u';', 59},  {u'\\', 92}, {u']', 93},  {u'_', 95}, {u'}', 125}, {u'~', 126}, {u'(', 40},
        {u'[', 91},  {u'.', 46},  {u':', 58},  {u'&', 44}, {u'|', 134}, {u'#', 131}, {u'<', 128},
        {u'=', 130}, {u'>', 133}, {u'?', 135}, {u'@', 72},
    };
    for (const Case& c : cases) {
        const std::u16string text(1, c.ch);
        EXPECT_EQ(ScanAll(text), (std::vector<Token>{{c.kind, text}})) << char(c.ch);
    }
}

TEST(CoderScanner, WordOperatorsCompareByCollation) {
    struct Case {
        std::u16string word;
        uint8_t kind;
    };
    // German and English words share operator kinds, whatever their case. The last three rows mark
    // the limits: "inn" and "anders" merely begin like an operator, and "Ahnlich" without its
    // umlaut is a different word.
    const Case cases[] = {
        {u"wie", kOpLike},
        {u"LIKE", kOpLike},
        {u"Von", kOpFrom},
        {u"from", kOpFrom},
        {u"bis", kOpLessEqual},
        {u"UpTo", kOpLessEqual},
        {u"IN", kOpIn},
        {u"hat", kOpHas},
        {u"Enth\u00E4lt", kOpHas},
        {u"ENTH\u00C4LT", kOpHas},
        {u"has", kOpHas},
        {u"\u00C4hnlich", kOpSimilar},
        {u"similar", kOpSimilar},
        {u"And", kOpComma},
        {u"und", kOpComma},
        {u"or", kOpOr},
        {u"Oder", kOpOr},
        {u"NOT", kOpNot},
        {u"nicht", kOpNot},
        {u"inn", kTokenName},
        {u"Ahnlich", kTokenName},
        {u"anders", kTokenName},
    };
    for (const Case& c : cases) {
        // A name on both sides puts the word in the middle, so it must end at the blank and is
        // found at index 1.
        const std::u16string text = u"a " + c.word + u" b";
        const std::vector<Token> tokens = ScanAll(text);
        // Fatal, because the lines below index the list.
        ASSERT_EQ(tokens.size(), 3u) << rtl::WideToUtf8(text);
        EXPECT_EQ(tokens[1].kind, c.kind) << rtl::WideToUtf8(c.word);
        // The kind is matched without regard to case, but the token text stays as written.
        EXPECT_EQ(tokens[1].text, c.word);
    }
}

TEST(CoderScanner, ErrorsCarryTheirText) {
    struct Case {
        std::u16string text;
        int16_t result;
        std::u16string error;
        size_t tokensBefore;
    };
    // A forbidden character is reported alone, whereas an unclosed string is reported from its
    // opening quote to the end of the text. In "a = 'open" two tokens, a and =, come before the
    // error. The two single quotes in the last row cannot close a string opened by a double quote.
    const Case cases[] = {
        {u"a % b", kScanNotAllowed, u"%", 1},
        {u"1 \u20AC", kScanNotAllowed, u"\u20AC", 1},
        // No identifier begins with a lower-case umlaut or sharp s.
        {u"a \u00E4hnlich b", kScanNotAllowed, u"\u00E4", 1},
        {u"\u00DFtra\u00DFe", kScanNotAllowed, u"\u00DF", 0},
        {u"{Name", kScanNotAllowed, u"<end of file>", 0},
        {u"x + ^", kScanNotAllowed, u"^", 2},
        {u"a = 'open", kScanIncomplete, u"'open", 2},
        {u"\"x''", kScanIncomplete, u"\"x''", 0},
    };
    for (const Case& c : cases) {
        int16_t result = 0;
        std::u16string error;
        const std::vector<Token> tokens = ScanAll(c.text, result, error);
        EXPECT_EQ(result, c.result) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(error, c.error) << rtl::WideToUtf8(c.text);
        EXPECT_EQ(tokens.size(), c.tokensBefore) << rtl::WideToUtf8(c.text);
    }
}

TEST(CoderScanner, PositionsAndStartScan) {
    TScanCoder coder;
    // Leftovers of an earlier compile, planted so that the checks below prove StartScan clears
    // them.
    coder.Code = "old";
    coder.UsedTables.Bytes[1] = 0xFF;
    // Counted from 1, the text has d at 6, + at 8 and the string at 10 to 12. Starting at 6 cuts
    // the name cd, so its first token is d alone.
    ASSERT_EQ(coder.StartScan(7, 6, u"ab  cd + 'x'"), 0);
    EXPECT_EQ(coder.PrimaryTable, 7);
    EXPECT_TRUE(coder.Code.empty());
    EXPECT_EQ(coder.UsedTables, TZadTableSet{});
    EXPECT_EQ(coder.TokenText, u"d");  // scanning began at position 6
    EXPECT_EQ(coder.TokenStart, 6);
    EXPECT_EQ(coder.Position, 7);
    ASSERT_EQ(coder.NextToken(), 0);
    EXPECT_EQ(coder.TokenStart, 8);
    ASSERT_EQ(coder.NextToken(), 0);
    EXPECT_EQ(coder.TokenKind, kTokenString);
    // TokenStart is the opening quote, after the skipped blank at 9. Position 13 is one past the
    // closing quote and here also one past the text.
    EXPECT_EQ(coder.TokenStart, 10);
    EXPECT_EQ(coder.Position, 13);
    ASSERT_EQ(coder.NextToken(), 0);
    EXPECT_EQ(coder.TokenKind, kTokenEnd);
    EXPECT_EQ(coder.NextToken(), 0);  // the end stays the end
    EXPECT_EQ(coder.TokenKind, kTokenEnd);
}

TEST(CoderScanner, StringLiteralStopsAfterItsQuote) {
    TScanCoder coder;
    std::u16string value;
    // Position 3 is the opening quote. The pair at 5 and 6 stands for one quote, the string closes
    // at 8, and the position moves on to the plus sign at 9.
    int32_t pos = 3;
    EXPECT_EQ(coder.ScanStringLiteral(u"x='a''b'+1", pos, value), 0);
    EXPECT_EQ(value, u"a'b");
    EXPECT_EQ(pos, 9);
    // One past the ten characters, so there is nothing to read; the call fails and leaves the
    // position alone.
    pos = 11;
    EXPECT_EQ(coder.ScanStringLiteral(u"x='a''b'+1", pos, value), kScanIncomplete);
    EXPECT_EQ(pos, 11);
}

TEST(CoderBrackets, FindsThePartner) {
    struct Case {
        std::string text;
        int32_t pos;
        int16_t result;
        int32_t posAfter;  // unchanged on failure
        std::string error;
    };
    // On success the position is one past the partner: in the first row the outer bracket closes
    // at 9, which gives 10. On a mismatch the error text is the closer that was expected, or the
    // quote left open; the last two rows have no opener and leave it empty.
    const Case cases[] = {
        {"(a[b]{c})x", 1, 0, 10, ""},
        {"f(x, (y))", 2, 0, 10, ""},
        {"(')' \"]\")", 1, 0, 10, ""},  // closers inside quotes do not count
        {"(^))", 1, 0, 5, ""},          // "^" escapes the next character
        {"('It''s')x", 1, 0, 10, ""},
        {"x", 1, 0, 2, ""},  // no opener: the character alone
        {"(a]", 1, kBracketMismatch, 1, ")"},
        {"[a)", 1, kBracketMismatch, 1, "]"},
        {"(a", 1, kBracketMismatch, 1, ")"},
        {"((a)", 1, kBracketMismatch, 1, ")"},
        {"('a)", 1, kBracketMismatch, 1, "'"},
        {")", 1, kBracketMismatch, 1, ""},
        {"", 1, kBracketMismatch, 1, ""},
    };
    for (const Case& c : cases) {
        TScanCoder coder;
        int32_t pos = c.pos;
        // The view type picks the narrow or the wide search.
        EXPECT_EQ(coder.FindClosingBracket(std::string_view(c.text), pos), c.result) << c.text;
        EXPECT_EQ(pos, c.posAfter) << c.text;
        EXPECT_EQ(rtl::WideToAnsi(coder.ErrorText), c.error) << c.text;

        const std::u16string wide = rtl::AnsiToWide(c.text);
        int32_t widePos = c.pos;
        EXPECT_EQ(coder.FindClosingBracket(std::u16string_view(wide), widePos), c.result);
        EXPECT_EQ(widePos, c.posAfter) << c.text;
    }
}

TEST(CoderBrackets, NestingBeyondTheLimitIsRefused) {
    const auto nested = [](int depth) {
        return std::string(static_cast<size_t>(depth), '(') +
               std::string(static_cast<size_t>(depth), ')');
    };
    TScanCoder coder;
    // Depth n means n openers followed by n closers, 2n characters, so the partner of the first
    // opener is the last character.
    std::string text = nested(kMaxBracketDepth);
    int32_t pos = 1;
    EXPECT_EQ(coder.FindClosingBracket(std::string_view(text), pos), 0);
    EXPECT_EQ(pos, 2 * kMaxBracketDepth + 1);

    // The third text stays at the limit in openers but has a quoted part and no closer, and must
    // be refused as well.
    for (const std::string& deep :
         {nested(kMaxBracketDepth + 1), nested(5000), std::string(kMaxBracketDepth, '[') + "'x'"}) {
        pos = 1;
        EXPECT_EQ(coder.FindClosingBracket(std::string_view(deep), pos), kBracketMismatch);
        EXPECT_EQ(pos, 1);
        const std::u16string wide = rtl::AnsiToWide(deep);
        // The position is passed by reference, so it is set again for the second search.
        pos = 1;
        EXPECT_EQ(coder.FindClosingBracket(std::u16string_view(wide), pos), kBracketMismatch);
    }
}

// Seeded random texts, weighted towards the characters the scanner treats
// specially; BELVORA_FUZZ_ITERATIONS=n runs n texts instead, by hand. Every scan must end, move
// forward, stay inside the text and leave a consistent token or error.
TEST(CoderScanner, FuzzRandomTexts) {
    static const std::u16string kAlphabet =
        u"abzAZ\u00C4\u00E4\u00DF09 \t\r\n.:_$'\"{}()[]^<>=#&|?@!*+,-/;\\~%\u20AC";
    const auto [runs, seed] = testsupport::FuzzRunFromEnvironment(3000, 20240601);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(0, 40);
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::uniform_int_distribution<int> raw(0, 0xFFFF);
    // About one character in ten is an arbitrary 16-bit unit, which includes zero and unpaired
    // surrogates.
    std::bernoulli_distribution anyUnit(0.1);
    for (int run = 0; run < runs; ++run) {
        std::u16string text;
        const int n = length(rng);
        for (int i = 0; i < n; ++i) {
            text.push_back(anyUnit(rng) ? static_cast<char16_t>(raw(rng)) : kAlphabet[pick(rng)]);
        }
        TScanCoder coder;
        int16_t result = coder.StartScan(0, 1, text);
        // One past the last character, the furthest a position may go.
        const int32_t end = static_cast<int32_t>(text.size()) + 1;
        int steps = 0;
        while (result == 0 && coder.TokenKind != kTokenEnd) {
            ASSERT_LE(coder.Position, end);
            ASSERT_GE(coder.TokenStart, 1);
            ASSERT_LT(coder.TokenStart, coder.Position);
            // A token covers at least one character, so a text cannot give more tokens than it has
            // characters. The bound turns an endless scan into a failure.
            ASSERT_LE(++steps, end) << "no progress";
            const int32_t before = coder.Position;
            result = coder.NextToken();
            // The end token and an error are exempt, since neither has to move the position.
            if (result == 0 && coder.TokenKind != kTokenEnd) {
                ASSERT_GT(coder.Position, before);
            }
        }
        ASSERT_TRUE(result == 0 || result == kScanNotAllowed || result == kScanIncomplete);
        if (result != 0) {
            EXPECT_EQ(coder.TokenKind, kTokenEnd);
        }
        ASSERT_LE(coder.Position, end);

        const std::string ansi = rtl::WideToAnsi(text);
        // Steps of seven sample the starting points, which keeps the many runs short.
        for (int32_t start = 1; start <= static_cast<int32_t>(text.size()); start += 7) {
            int32_t pos = start;
            const int16_t r = coder.FindClosingBracket(std::u16string_view(text), pos);
            ASSERT_TRUE(r == 0 || r == kBracketMismatch);
            if (r == 0) {
                ASSERT_GT(pos, start);
                ASSERT_LE(pos, end);
            } else {
                ASSERT_EQ(pos, start);
            }
            pos = start;
            const int16_t a = coder.FindClosingBracket(std::string_view(ansi), pos);
            ASSERT_TRUE(a == 0 || a == kBracketMismatch);
            ASSERT_LE(pos, static_cast<int32_t>(ansi.size()) + 1);
        }
    }
}
