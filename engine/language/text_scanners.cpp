/*
 * Cuts a text into words, numbers, tokens and paths, each from a position that the caller owns and
 * hands from call to call. That position is the whole scanning state, since nothing is kept
 * between calls. Narrow and wide texts share the templates for blanks and words. ReadDecimal and
 * ScanNumberW do not skip blanks, so the caller must already stand on the number. RenameIdentifier
 * drives ScanTokenW over the text and copies the source between positions, not the tokens, which
 * is how blanks and quotes survive.
 */
#include "engine/language/text_scanners.h"

#include <cstddef>
#include <type_traits>

#include "engine/storage/string_utils.h"

namespace zad {

namespace {

bool IsNameUnit(char ch) {
    return IsNameChar(ch);
}
bool IsNameUnit(char16_t ch) {
    return IsNameCharW(ch);
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// The character at the 1-based pos, widened; REQUIRES 1 <= pos <= size.
template <typename Char>
char16_t CharAt(std::basic_string_view<Char> text, int32_t pos) {
    // The detour through the unsigned type keeps an 8-bit character above 127 intact where char is
    // signed: 0xE4 becomes 0x00E4, not 0xFFE4.
    return static_cast<char16_t>(
        static_cast<std::make_unsigned_t<Char>>(text[static_cast<size_t>(pos - 1)]));
}

template <typename Char>
bool InText(std::basic_string_view<Char> text, int32_t pos) {
    return pos >= 1 && static_cast<size_t>(pos) <= text.size();
}

template <typename Char>
void SkipBlanksIn(std::basic_string_view<Char> text, int32_t& pos) {
    // A position below 1 counts as the start of the text, so scanners that begin here accept 0.
    if (pos < 1) pos = 1;
    while (InText(text, pos) && IsBlank(CharAt(text, pos))) ++pos;
}

template <typename Char>
std::basic_string<Char> Span(std::basic_string_view<Char> text, int32_t from, int32_t to) {
    // Characters from..to - 1 (1-based).
    if (to <= from) return {};
    return std::basic_string<Char>(
        text.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from)));
}

// Takes the run at pos of characters accepted by take, then gives back the
// trailing characters that are not name characters.
template <typename Char, typename Take>
std::basic_string<Char> TakeNameRun(std::basic_string_view<Char> text, int32_t& pos, Take take) {
    // With "." accepted, "ab.." is first taken up to position 5, then pos goes back to 3 and the
    // word is "ab". A run without any name character gives an empty word and leaves pos at its
    // start, so a caller that loops must step on by itself.
    const int32_t start = pos;
    while (InText(text, pos) && take(text[static_cast<size_t>(pos - 1)])) ++pos;
    while (pos > start && !IsNameUnit(text[static_cast<size_t>(pos - 2)])) --pos;
    return Span(text, start, pos);
}

template <typename Char>
void ScanWord(std::basic_string_view<Char> text, Char extra, int32_t& pos,
              std::basic_string<Char>& word) {
    SkipBlanksIn(text, pos);
    word.clear();
    if (!InText(text, pos)) return;
    const Char first = text[static_cast<size_t>(pos - 1)];
    if (first == Char('\'') || first == Char('"')) {
        // An empty word can also come from two quotes in a row. Without a closing quote the word
        // runs to the end and pos ends one past the text, which is how a caller can tell the cases
        // apart.
        const int32_t start = ++pos;
        while (InText(text, pos) && text[static_cast<size_t>(pos - 1)] != first) ++pos;
        word = Span(text, start, pos);
        return;
    }
    word = TakeNameRun(text, pos,
                       [extra](Char c) { return IsNameUnit(c) || c == Char('.') || c == extra; });
}

}  // namespace

bool IsValidIdentifier(std::string_view text) {
    if (text.empty() || text.size() > static_cast<size_t>(kMaxIdentifierLength)) return false;
    // The wide letter test serves for bytes because Windows-1252 and UTF-16 give these letters the
    // same numbers; the unsigned cast is needed for those above 127.
    if (!IsLetterW(static_cast<unsigned char>(text[0]))) return false;
    for (char ch : text.substr(1)) {
        const char16_t c = static_cast<unsigned char>(ch);
        if (!IsLetterW(c) && !IsDigitChar(c) && c != u'-' && c != u'_') return false;
    }
    return true;
}

void ReadDecimal(std::string_view text, int32_t& pos, uint16_t& value) {
    constexpr uint16_t kStopAdding = 6500;
    value = 0;
    if (pos < 1) pos = 1;
    while (InText(text, pos) && IsDigitChar(CharAt(text, pos))) {
        // The last value extended is 6499, which gives at most 64999 and fits 16 bits. The text
        // 70000 reads as 7000, with pos still moved past all five digits.
        if (value < kStopAdding)
            value = static_cast<uint16_t>(value * 10 + (CharAt(text, pos) - u'0'));
        ++pos;
    }
}

void SkipBlanks(std::string_view text, int32_t& pos) {
    SkipBlanksIn(text, pos);
}
void SkipBlanks(std::u16string_view text, int32_t& pos) {
    SkipBlanksIn(text, pos);
}

void ScanIdentifierW(std::u16string_view text, char16_t extra, int32_t& pos, WideString& word) {
    SkipBlanksIn(text, pos);
    word = TakeNameRun(text, pos, [extra](char16_t c) { return IsNameCharW(c) || c == extra; });
}

void ScanNumberW(std::u16string_view text, int32_t& pos, WideString& word) {
    if (pos < 1) pos = 1;
    const int32_t start = pos;
    while (InText(text, pos)) {
        const char16_t c = CharAt(text, pos);
        if (!IsDigitChar(c) && c != u'.' && c != u':' && c != u'_') break;
        ++pos;
    }
    // Only one "." is given back: "12." yields "12" and leaves the dot to be read as a sign, while
    // "1.5" stays whole.
    if (pos > start && CharAt(text, pos - 1) == u'.') --pos;
    word = Span(text, start, pos);
}

void ScanWordA(std::string_view text, char extra, int32_t& pos, AnsiString& word) {
    ScanWord(text, extra, pos, word);
}

void ScanWordW(std::u16string_view text, char16_t extra, int32_t& pos, WideString& word) {
    ScanWord(text, extra, pos, word);
}

int ScanTokenW(std::u16string_view text, int32_t& pos, WideString& token) {
    SkipBlanksIn(text, pos);
    token.clear();
    if (!InText(text, pos)) return kTokenOther;
    const char16_t c = CharAt(text, pos);
    // Tested before names, so "-b" is a sign and an identifier, whereas "a-b" is one identifier
    // because "-" continues a name.
    if (std::u16string_view(u"!$+,-.:;?").find(c) != std::u16string_view::npos) {
        token.assign(1, c);
        ++pos;
        return kTokenSign;
    }
    if (IsLetterW(c)) {
        const int32_t start = pos;
        while (InText(text, pos) && IsNameCharW(CharAt(text, pos))) ++pos;
        token = Span(text, start, pos);
        return kTokenIdentifier;
    }
    if (c == u'\'' || c == u'"') {
        const int32_t start = ++pos;
        while (InText(text, pos) && CharAt(text, pos) != c) ++pos;
        token = Span(text, start, pos);
        return kTokenQuoted;
    }
    if (IsDigitChar(c)) {
        ScanNumberW(text, pos, token);
        return kTokenNumber;
    }
    // Taking one character here, even one such as "_" that cannot start an identifier, guarantees
    // progress for callers that loop until the end.
    token.assign(1, c);
    ++pos;
    return kTokenOther;
}

void ScanPathWord(std::u16string_view text, int32_t& pos, WideString& word) {
    SkipBlanksIn(text, pos);
    const int32_t start = pos;
    while (InText(text, pos)) {
        const char16_t c = CharAt(text, pos);
        // Unlike the word scanners, nothing is given back afterwards, so a trailing "\" or "."
        // stays in the word.
        if (!IsNameCharW(c) && c != u':' && c != u'\\' && c != u'.') break;
        ++pos;
    }
    word = Span(text, start, pos);
}

WideString RenameIdentifier(std::u16string_view text, std::u16string_view oldName,
                            std::u16string_view newName) {
    WideString result;
    result.reserve(text.size());
    int32_t pos = 1;
    WideString token;
    while (InText(text, pos)) {
        const int32_t before = pos;
        const int kind = ScanTokenW(text, pos, token);
        // An identifier token is as long as its source, so its start can be counted back from pos.
        // With two blanks before "ab", before is 1, pos is 5 and the name starts at 3.
        if (kind == kTokenIdentifier && token == oldName) {
            // Keep the blanks in front of the name, then the new name.
            const int32_t nameStart = pos - static_cast<int32_t>(token.size());
            result += Span(text, before, nameStart);
            result += newName;
            continue;
        }
        // A quoted literal is copied whole, closing quote included.
        if (kind == kTokenQuoted && InText(text, pos)) ++pos;
        // Blanks at the end of the text arrive here too, as an empty token of class kTokenOther,
        // and are copied.
        result += Span(text, before, pos);
    }
    return result;
}

}  // namespace zad
