/*
 * Tests wildcard matching in its wide form, where the caller chooses the escape and wildcard
 * characters, and in the ANSI form with "*" and "?". Tables of fixed cases pin down the rules for
 * runs, case folding and escapes. A slow recursive matcher then restates those rules, and random
 * texts and patterns check that the real one gives the same answers. The last test uses a pattern
 * that would keep a naive matcher busy far too long.
 */
#include "engine/storage/wildcard.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "engine/storage/string_utils.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"

using namespace zad;
using namespace rtl::literals;

namespace {

struct WildcardCase {
    std::u16string_view text;
    std::u16string_view pattern;
    bool expected;
};

// An empty pattern accepts whatever text it is given, while a pattern without wildcards has to
// cover the whole text. "m*ss*ss*ss*" fails because "mississippi" holds "ss" only twice, and
// "a*a*a*a" because it needs four letters and "aaa" has three.
TEST(Wildcard, StarAndQuestionMark) {
    const WildcardCase cases[] = {
        {u"M\u00FCller", u"m?ller", true},
        {u"abc", u"a*", true},
        {u"abc", u"*c", true},
        {u"abc", u"a*c", true},
        {u"abc", u"*", true},
        {u"ac", u"a*c", true},
        {u"ab", u"a?c", false},
        {u"abc", u"ab", false},
        {u"ab", u"abc", false},
        {u"anything", u"", true},
        {u"", u"", true},
        {u"", u"*", true},
        {u"", u"?", false},
        {u"mississippi", u"*sip*", true},
        {u"mississippi", u"m*ss*ss*i", true},
        {u"mississippi", u"m*ss*ss*ss*", false},
        {u"aaa", u"a*a*a*a", false},
        {u"abxbc", u"a*b*c", true},
        // A run of wildcards at the end needs a character; one alone does not.
        {u"abc", u"abc*", true},
        {u"abc", u"abc**", false},
        {u"abcd", u"abc**", true},
        {u"", u"**", false},
        {u"a", u"**", true},
        {u"a", u"*?*", true},
        {u"", u"*?*", false},
    };
    for (const WildcardCase& c : cases) {
        EXPECT_EQ(MatchesWildcardW(c.text, c.pattern, false, kNoEscapeChar, u'*', u'?'), c.expected)
            << rtl::WideToUtf8(c.text) << " / " << rtl::WideToUtf8(c.pattern);
    }
}

// The third argument makes matching case-sensitive. Folding maps one character to one, so ß never
// equals "SS", while ÿ and Ÿ match although their codes lie far apart.
TEST(Wildcard, CaseAndEscape) {
    EXPECT_FALSE(MatchesWildcardW(u"M\u00FCller", u"m?ller", true, kNoEscapeChar, u'*', u'?'));
    EXPECT_TRUE(MatchesWildcardW(u"\u00C4RGER", u"\u00E4rger", false, kNoEscapeChar, u'*', u'?'));
    EXPECT_TRUE(MatchesWildcardW(u"\u00FF", u"\u0178", false, kNoEscapeChar, u'*', u'?'));  // ÿ Ÿ
    EXPECT_FALSE(MatchesWildcardW(u"\u00DF", u"SS", false, kNoEscapeChar, u'*', u'?'));

    // SQL LIKE: "%" and "_" with "!" as escape character.
    const auto like = [](std::u16string_view text, std::u16string_view pattern) {
        return MatchesWildcardW(text, pattern, false, u'!', u'%', u'_');
    };
    EXPECT_TRUE(like(u"50%", u"50!%"));
    EXPECT_FALSE(like(u"50x", u"50!%"));
    EXPECT_TRUE(like(u"50x", u"50%"));
    EXPECT_TRUE(like(u"5_0", u"5!_0"));
    EXPECT_FALSE(like(u"5x0", u"5!_0"));
    EXPECT_TRUE(like(u"a!b", u"a!!b"));
    EXPECT_TRUE(like(u"Rabatt 50%", u"%50!%"));
    EXPECT_TRUE(like(u"X", u"!x"));     // escaped letters still ignore case
    EXPECT_FALSE(like(u"ab", u"ab!"));  // a dangling escape matches nothing
    EXPECT_FALSE(like(u"ab!", u"ab!"));
    EXPECT_TRUE(like(u"%%", u"!%%"));   // "!%" literal, then "%" a wildcard run of one
    EXPECT_FALSE(like(u"%", u"!%%%"));  // a trailing run of two needs a character
}

// These patterns are a literal start followed by a single run wildcard, so matching comes down to
// comparing the beginning of the text. Case folding must give the same answers here as in the
// general rules.
TEST(Wildcard, PlainStartThenOneWildcard) {
    struct Case {
        std::u16string_view text;
        std::u16string_view pattern;
        bool caseSensitive;
        bool expected;
    };
    const Case cases[] = {
        {u"ab123", u"ab%", true, true},
        {u"ab", u"ab%", true, true},
        {u"a", u"ab%", true, false},
        {u"", u"ab%", true, false},
        {u"", u"%", true, true},
        {u"xab", u"ab%", true, false},
        {u"AB1", u"ab%", true, false},
        {u"AB1", u"ab%", false, true},
        {u"\u00C4rger", u"\u00E4r%", true, false},
        {u"\u00C4rger", u"\u00E4r%", false, true},
        {u"\u00FCber", u"\u00DCBER%", false, true},
        {u"\u00DF", u"SS%", false, false},
        {u"\u00FF!", u"\u0178%", false, true},
        // Wildcards or an escape character before the end: matched in full.
        {u"ab%x", u"ab!%%", true, true},
        {u"abcx", u"ab!%%", true, false},
        {u"abx", u"a_x%", true, true},
        {u"ab", u"ab%%", true, false},
        {u"ab", u"ab!", true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MatchesWildcardW(c.text, c.pattern, c.caseSensitive, u'!', u'%', u'_'),
                  c.expected)
            << rtl::WideToUtf8(c.text) << " / " << rtl::WideToUtf8(c.pattern) << " "
            << c.caseSensitive;
    }
    EXPECT_TRUE(MatchesWildcard("M\xDCller", "m\xFC*"));  // Müller / mü*
    EXPECT_FALSE(MatchesWildcard("Mu", "m\xFC*"));
}

TEST(Wildcard, AnsiForm) {
    EXPECT_TRUE(MatchesWildcard("M\xDCLLER", "m\xFC?ler"));  // MÜLLER / mü?ler
    // The literal is split because a hex escape takes every hex digit that follows: "\xDFe" would
    // be read as one oversized character.
    EXPECT_TRUE(
        MatchesWildcard("Stra\xDF"
                        "e",
                        "*a\xDF*"));
    EXPECT_TRUE(MatchesWildcard("\xFF", "\x9F"));  // ÿ and Ÿ
    EXPECT_FALSE(MatchesWildcard("abc", "a?"));
    EXPECT_TRUE(MatchesWildcard("abc", ""));
}

// The matching rules step by step, with plain recursion: the reference the
// fast matcher must agree with.
bool ReferenceMatch(std::u16string_view text, std::u16string_view pattern, size_t t, size_t p,
                    char16_t escape) {
    const auto same = [](char16_t a, char16_t b) { return UpCaseLatin1W(a) == UpCaseLatin1W(b); };
    // With the text used up, only an exhausted pattern or one last "*" still matches. This is why
    // "abc**" fails on "abc": two stars are left over.
    if (t >= text.size()) {
        return p >= pattern.size() || (p + 1 == pattern.size() && pattern[p] == u'*');
    }
    if (p >= pattern.size()) return false;
    // The escape is tested before the wildcards, so that an escaped "*" is compared as a plain
    // character. The pair uses up two characters of the pattern but one of the text.
    if (escape != 0 && pattern[p] == escape) {
        if (p + 1 >= pattern.size()) return false;
        return same(pattern[p + 1], text[t]) && ReferenceMatch(text, pattern, t + 1, p + 2, escape);
    }
    if (pattern[p] == u'*') {
        if (p + 1 == pattern.size()) return true;
        // The star takes k - t characters. Trying k == text.size() would add nothing: the rest
        // could then match only as a single "*", which already matches at k == t.
        for (size_t k = t; k < text.size(); ++k) {
            if (ReferenceMatch(text, pattern, k, p + 1, escape)) return true;
        }
        return false;
    }
    if (pattern[p] != u'?' && !same(pattern[p], text[t])) return false;
    return ReferenceMatch(text, pattern, t + 1, p + 1, escape);
}

TEST(Wildcard, AgreesWithStepwiseRules) {
    // The fixed seed and the plain remainder, in place of a library distribution, give the same
    // cases on each run.
    std::mt19937 random(1234);
    // Wildcards and the escape character also turn up in the texts, where they are ordinary
    // characters. "a" and "A" exercise the folding.
    const std::u16string alphabet = u"aAb!*?";
    const auto randomText = [&](size_t maxLength) {
        std::u16string s(random() % (maxLength + 1), u' ');
        for (char16_t& ch : s) ch = alphabet[random() % alphabet.size()];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        const std::u16string text = randomText(6);
        const std::u16string pattern = randomText(6);
        // Odd rounds use "!" as escape character; in even rounds it is an ordinary letter.
        const char16_t escape = round % 2 ? u'!' : kNoEscapeChar;
        // The empty pattern is decided here because ReferenceMatch would refuse it for a text that
        // is not empty.
        const bool expected = pattern.empty() || ReferenceMatch(text, pattern, 0, 0, escape);
        ASSERT_EQ(MatchesWildcardW(text, pattern, false, escape, u'*', u'?'), expected)
            << rtl::WideToUtf8(text) << " / " << rtl::WideToUtf8(pattern) << " escape "
            << (escape ? "!" : "none");
    }
}

TEST(Wildcard, ManyWildcardsStayFast) {
    // Plain backtracking would take exponential time here.
    const std::u16string text(2000, u'a');
    std::u16string pattern;
    for (int k = 0; k < 200; ++k) pattern += u"*a";
    pattern += u"b";
    // The text holds no "b", so the match must fail after 200 stars have had their choice of 2000
    // letters. Only the result is checked; a matcher that tried every combination would not
    // finish.
    EXPECT_FALSE(MatchesWildcardW(text, pattern, false, kNoEscapeChar, u'*', u'?'));
}

}  // namespace
