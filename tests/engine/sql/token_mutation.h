#pragma once
// Mutations of SQL text along its tokens, for the fuzz tests: a keyword,
// name, number or string swapped for another of its kind, a piece put
// between two tokens, tokens cut, repeated or exchanged. Most such texts
// still parse and so reach preparation and execution, where a character
// edit mostly ends in a syntax error.

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace fuzzsupport {

template <class Char>
struct TTokenPools {
    using Text = std::basic_string<Char>;
    std::vector<Text> Keywords;  // words in capitals
    std::vector<Text> Names;     // other words and double-quoted names
    std::vector<Text> Numbers;
    std::vector<Text> Strings;  // single-quoted literals
    std::vector<Text> Pieces;   // anything, put between tokens
};

// Words, double- and single-quoted texts (a doubled quote inside), runs of
// blanks, and single other characters.
template <class Char>
std::vector<std::basic_string<Char>> SplitTokens(const std::basic_string<Char>& text) {
    const auto isWord = [](Char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    const auto isBlank = [](Char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::vector<std::basic_string<Char>> tokens;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = at + 1;
        const Char c = text[at];
        if (isWord(c)) {
            while (end < text.size() && isWord(text[end])) ++end;
        } else if (isBlank(c)) {
            while (end < text.size() && isBlank(text[end])) ++end;
        } else if (c == '"' || c == '\'') {
            while (end < text.size()) {
                if (text[end] == c) {
                    if (end + 1 < text.size() && text[end + 1] == c) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
        }
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    return tokens;
}

enum class TTokenKind { Keyword, Name, Number, String, Other };

template <class Char>
TTokenKind KindOf(const std::basic_string<Char>& token) {
    const Char c = token[0];
    bool capitals = c >= 'A' && c <= 'Z';
    bool digits = true;
    for (Char ch : token) {
        capitals = capitals && !(ch >= 'a' && ch <= 'z');
        digits = digits && ch >= '0' && ch <= '9';
    }
    if (digits) return TTokenKind::Number;
    if (capitals) return TTokenKind::Keyword;
    if (c == '\'') return TTokenKind::String;
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '"') {
        return TTokenKind::Name;
    }
    return TTokenKind::Other;
}

template <class Char>
std::basic_string<Char> MutateTokens(std::mt19937& random, const std::basic_string<Char>& text,
                                     const TTokenPools<Char>& pools) {
    using Text = std::basic_string<Char>;
    const auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const auto from = [&](const std::vector<Text>& pool) { return pool[pick(pool.size())]; };
    std::vector<Text> tokens = SplitTokens(text);
    const Text blank(1, Char(' '));
    // Mostly one edit, mostly a swap of its kind: the text stays whole.
    for (size_t edits = pick(4) == 0 ? 2 + pick(2) : 1; edits > 0; --edits) {
        if (tokens.empty()) tokens.push_back(from(pools.Pieces));
        size_t at = pick(tokens.size());
        switch (std::max<size_t>(pick(10), 5) - 5) {
            case 0: {  // another of the same kind, a keyword less often
                for (int tries = 0; tries < 3 && KindOf(tokens[at]) != TTokenKind::Name &&
                                    KindOf(tokens[at]) != TTokenKind::Number &&
                                    KindOf(tokens[at]) != TTokenKind::String;
                     ++tries) {
                    at = pick(tokens.size());
                }
                Text& token = tokens[at];
                switch (KindOf(token)) {
                    case TTokenKind::Number:
                        token = from(pools.Numbers);
                        break;
                    case TTokenKind::Keyword:
                        token = from(pools.Keywords);
                        break;
                    case TTokenKind::String:
                        token = from(pools.Strings);
                        break;
                    case TTokenKind::Name:
                        token = from(pools.Names);
                        break;
                    default:
                        token = from(pools.Pieces);
                        break;
                }
                break;
            }
            case 1:  // a piece before the token
                tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                              {blank, from(pools.Pieces), blank});
                break;
            case 2:  // cut up to three tokens
                tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                             tokens.begin() +
                                 static_cast<std::ptrdiff_t>(std::min(tokens.size(), at + 1 + pick(3))));
                break;
            case 3: {  // repeat up to six tokens
                const size_t end = std::min(tokens.size(), at + 1 + pick(6));
                const std::vector<Text> copy(tokens.begin() + static_cast<std::ptrdiff_t>(at),
                                             tokens.begin() + static_cast<std::ptrdiff_t>(end));
                tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(end), copy.begin(),
                              copy.end());
                break;
            }
            default:  // exchange two tokens
                std::swap(tokens[at], tokens[pick(tokens.size())]);
                break;
        }
    }
    Text result;
    for (const Text& token : tokens) result += token;
    return result;
}

}  // namespace fuzzsupport
