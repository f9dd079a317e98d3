#include "engine/storage/wildcard.h"

#include "engine/storage/string_utils.h"

namespace zad {
namespace {

enum class TokenKind { Literal, One, Many, Never };

struct Token {
    TokenKind kind;
    size_t next;  // pattern position after the token
};

template <typename Char>
struct Pattern {
    std::basic_string_view<Char> text;
    Char escape;  // 0: none
    Char many;
    Char one;

    // A dangling escape character at the end never matches.
    Token Read(size_t p) const {
        const Char ch = text[p];
        if (escape != 0 && ch == escape) {
            if (p + 1 < text.size()) return {TokenKind::Literal, p + 2};
            return {TokenKind::Never, p + 1};
        }
        if (ch == many) return {TokenKind::Many, p + 1};
        if (ch == one) return {TokenKind::One, p + 1};
        return {TokenKind::Literal, p + 1};
    }
    Char LiteralOf(const Token& token) const { return text[token.next - 1]; }
};

inline bool SameChar(char a, char b, bool caseSensitive) {
    return a == b || (!caseSensitive && UpCaseLatin1(a) == UpCaseLatin1(b));
}

inline bool SameChar(char16_t a, char16_t b, bool caseSensitive) {
    return a == b || (!caseSensitive && UpCaseLatin1W(a) == UpCaseLatin1W(b));
}

// Classic matching with one backtracking point, the last wildcard run seen:
// linear in the common case and without recursion, whatever the pattern.
template <typename Char>
bool MatchGreedy(std::basic_string_view<Char> text, const Pattern<Char>& pattern,
                 bool caseSensitive) {
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t t = 0;
    size_t p = 0;
    size_t resumeP = kNone;
    size_t resumeT = 0;
    while (t < text.size()) {
        if (p < pattern.text.size()) {
            const Token token = pattern.Read(p);
            if (token.kind == TokenKind::Many) {
                p = resumeP = token.next;
                resumeT = t;
                continue;
            }
            if (token.kind == TokenKind::One ||
                (token.kind == TokenKind::Literal &&
                 SameChar(pattern.LiteralOf(token), text[t], caseSensitive))) {
                ++t;
                p = token.next;
                continue;
            }
        }
        if (resumeP == kNone) return false;
        p = resumeP;
        t = ++resumeT;
    }
    while (p < pattern.text.size()) {
        const Token token = pattern.Read(p);
        if (token.kind != TokenKind::Many) return false;
        p = token.next;
    }
    return true;
}

// Plain characters and one wildcard for many at the end ("ab%"): the text
// matches when it starts with those characters.
template <typename Char>
bool IsPrefixPattern(const Pattern<Char>& pattern) {
    const std::basic_string_view<Char> s = pattern.text;
    if (s.empty() || s.back() != pattern.many || (pattern.escape != 0 && s.back() == pattern.escape)) {
        return false;
    }
    for (size_t i = 0; i + 1 < s.size(); ++i) {
        const Char ch = s[i];
        if (ch == pattern.many || ch == pattern.one ||
            (pattern.escape != 0 && ch == pattern.escape)) {
            return false;
        }
    }
    return true;
}

template <typename Char>
bool Matches(std::basic_string_view<Char> text, Pattern<Char> pattern, bool caseSensitive) {
    if (pattern.text.empty()) return true;

    // The usual LIKE 'ab%' of a condition, asked row after row: compared in
    // place, as the matching below would decide it.
    if (IsPrefixPattern(pattern)) {
        const size_t length = pattern.text.size() - 1;
        if (text.size() < length) return false;
        for (size_t i = 0; i < length; ++i) {
            if (!SameChar(text[i], pattern.text[i], caseSensitive)) return false;
        }
        return true;
    }

    // A run of two or more wildcards ending the pattern needs at least one
    // character: "X**" matches as "X?*", that is, as "X*" on the text without
    // its last character.
    size_t runStart = 0;
    size_t runLength = 0;
    for (size_t p = 0; p < pattern.text.size();) {
        const Token token = pattern.Read(p);
        if (token.kind == TokenKind::Many) {
            if (runLength == 0) runStart = p;
            ++runLength;
        } else {
            runLength = 0;
        }
        p = token.next;
    }
    if (runLength >= 2) {
        if (text.empty()) return false;
        pattern.text = pattern.text.substr(0, runStart + 1);
        text.remove_suffix(1);
    }
    return MatchGreedy(text, pattern, caseSensitive);
}

}  // namespace

bool MatchesWildcardW(std::u16string_view text, std::u16string_view pattern, bool caseSensitive,
                      char16_t escapeChar, char16_t manyChar, char16_t oneChar) {
    return Matches(text, Pattern<char16_t>{pattern, escapeChar, manyChar, oneChar}, caseSensitive);
}

bool MatchesWildcard(std::string_view text, std::string_view pattern) {
    return Matches(text, Pattern<char>{pattern, 0, '*', '?'}, false);
}

}  // namespace zad
