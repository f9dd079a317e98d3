#pragma once
// Wildcard matching of texts: "*" and "?" for the language's patterns, "%" and
// "_" with an escape character for SQL LIKE.

#include <string_view>

namespace zad {

// No escape character.
constexpr char16_t kNoEscapeChar = 0;

// True when pattern matches the whole text. manyChar matches any run of
// characters, oneChar any one character, and escapeChar makes the pattern
// character after it literal. An empty pattern matches every text. Letters
// compare through UpCaseLatin1W unless caseSensitive.
//
// At the end of the text a single trailing manyChar still matches, a run of
// two or more does not: they need at least one character.
bool MatchesWildcardW(std::u16string_view text, std::u16string_view pattern, bool caseSensitive,
                      char16_t escapeChar, char16_t manyChar, char16_t oneChar);

// Windows-1252 form: case-insensitive, no escape character, "*" and "?".
bool MatchesWildcard(std::string_view text, std::string_view pattern);

}  // namespace zad
