/*
 * Converts between text positions, number texts, wide buffers and GUIDs through free functions
 * that keep no state between calls, apart from one random generator per thread. Positions are
 * counted from 0 inside and handed out counted from 1. Numbers go through from_chars and to_chars,
 * which ignore the locale, with a syntax check before parsing and a trimming step after
 * formatting. The buffer routines leave the room in dst to the caller.
 */
#include "engine/storage/foundation_helpers.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <random>

#include "engine/storage/zf_memory.h"
#include "platform/rtl/delphi_string.h"

namespace zad {
namespace {

constexpr size_t kMaxShortString = 255;
// FloatToTextTrimmed keeps this many characters (one more for the sign).
constexpr size_t kTrimmedWidth = 17;
constexpr int kTrimmedDecimals = 15;

template <typename Char>
int LineColumnIndex(std::basic_string_view<Char> text, int line, int column) {
    const size_t length = text.size();
    size_t i = 0;  // 0-based index of the current character
    for (int ends = 0; ends < line - 1; ++ends) {
        for (;;) {
            if (i >= length) return -1;
            const Char ch = text[i++];
            if (ch == '\r') {
                // CR LF is one line end: without this step the LF would count as the end of an
                // extra empty line.
                if (i < length && text[i] == '\n') ++i;
                break;
            }
            if (ch == '\n') break;
        }
    }
    for (int step = 0; step < column - 1; ++step) {
        // Tested before each step, so in a line of 3 characters column 4 is reached, while column
        // 5 meets the line end and gives -1.
        if (i >= length || text[i] == '\r' || text[i] == '\n') return -1;
        ++i;
    }
    return static_cast<int>(i + 1);
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

// Accepts [+-]digits[.digits][(e|E)[+-]digits] with at least one mantissa digit.
bool IsFloatText(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
    }
    // "5." and ".5" pass, a lone "." or sign does not.
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && IsDigit(s[i])) ++i, ++expDigits;
        if (expDigits == 0) return false;
    }
    return i == s.size();
}

std::mt19937& Generator() {
    // Seeded once per thread at its first use, so threads share no generator state and need no
    // lock.
    thread_local std::mt19937 generator{std::random_device{}()};
    return generator;
}

}  // namespace

void CheckPrecondition(bool condition, const AnsiString& message) {
    if (!condition) throw EdwPreconditionFailed(message);
}

int LineColumnToIndex(std::u16string_view text, int line, int column) {
    return LineColumnIndex(text, line, column);
}

int LineColumnToIndex(std::string_view text, int line, int column) {
    return LineColumnIndex(text, line, column);
}

int WidePosEx(std::u16string_view sub, std::u16string_view text, int offset) {
    // Must come before the cast to size_t, which would turn a negative offset into a huge one.
    if (offset < 1) return 0;
    return static_cast<int>(rtl::PosEx(sub, text, static_cast<size_t>(offset)));
}

int LastCharPosShort(char ch, std::string_view s) {
    const size_t at = s.rfind(ch);
    return at == std::string_view::npos ? 0 : static_cast<int>(at + 1);
}

double ValToFloat(std::string_view text) {
    std::string_view s = text;
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    // Keeps out words such as "inf" and "nan", which from_chars would accept, and guarantees that
    // s is not empty for front().
    if (IsFloatText(s)) {
        // from_chars takes a leading minus but no plus.
        const bool plus = s.front() == '+';
        if (plus) s.remove_prefix(1);
        double value = 0;
        const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
        // A well-formed number beyond the range of double, such as "1e999", fails here and ends in
        // the same exception as a malformed one.
        if (ec == std::errc() && end == s.data() + s.size()) return value;
    }
    throw rtl::EConvertError(AnsiString(text) + " is not a valid floating point number");
}

AnsiString FloatToTextTrimmed(double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
    if (x == 0) x = 0;  // no "-0"
    // The largest double has 309 digits before the point; with sign, point and 15 decimals that
    // makes 326 characters.
    char buffer[400];
    const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, x,
                                         std::chars_format::fixed, kTrimmedDecimals);
    AnsiString text(buffer, ec == std::errc() ? end : buffer);
    const size_t width = kTrimmedWidth + (x < 0 ? 1 : 0);
    // For 1e20 the point stands at 21, above the width of 17, so the cut keeps all 21 digits and
    // drops the point; the trimming below is then skipped and the integer keeps its zeros.
    const size_t point = text.find('.');
    // The cut drops noise digits of the fraction, never digits before the point.
    text.resize(std::min(text.size(), std::max(width, point)));
    if (text.find('.') != AnsiString::npos) {
        while (text.back() == '0') text.pop_back();
        // Also catches a point left last by the cut, as after an integer part of 16 digits.
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

WideString RandomLettersW(int minLength, int maxLength) {
    // Both corrections are needed because uniform_int_distribution requires its lower bound not to
    // exceed the upper one.
    if (minLength < 0) minLength = 0;
    if (maxLength < minLength) maxLength = minLength;
    std::uniform_int_distribution<int> lengths(minLength, maxLength);
    std::uniform_int_distribution<int> letters(0, 25);
    WideString text(static_cast<size_t>(lengths(Generator())), u'a');
    for (char16_t& ch : text) ch = static_cast<char16_t>(u'a' + letters(Generator()));
    return text;
}

char16_t UpCaseAsciiW(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') ? static_cast<char16_t>(ch - (u'a' - u'A')) : ch;
}

size_t WideStrLen(const char16_t* s) {
    size_t n = 0;
    while (s[n] != 0) ++n;
    return n;
}

char16_t* WideStrCopy(char16_t* dst, const char16_t* src) {
    const size_t n = WideStrLen(src);
    // The length is known before anything is written and memmove allows overlap, so the two
    // buffers may overlap; n + 1 takes the terminator along.
    std::memmove(dst, src, (n + 1) * sizeof(char16_t));
    return dst;
}

char16_t* WideStrLCopy(char16_t* dst, const char16_t* src, size_t n) {
    size_t i = 0;
    // The limit is tested before src is read, so src needs no terminator within its first n
    // characters.
    for (; i < n && src[i] != 0; ++i) dst[i] = src[i];
    dst[i] = 0;
    return dst;
}

char16_t* WideStrPLCopy(char16_t* dst, std::u16string_view text, size_t n) {
    const size_t count = std::min(n, text.size());
    // An empty view may hold a null pointer, which memmove must not get even for zero bytes.
    if (count > 0) std::memmove(dst, text.data(), count * sizeof(char16_t));
    dst[count] = 0;
    return dst;
}

AnsiString WideBufToShortString(const char16_t* src, size_t n) {
    AnsiString text;
    const size_t limit = std::min(n, kMaxShortString);
    for (size_t i = 0; i < limit && src[i] != 0; ++i) text += static_cast<char>(src[i] & 0xFF);
    return text;
}

void ClearGuid(rtl::TGuid& guid) {
    guid = rtl::TGuid{};
}

int CompareGuids(const rtl::TGuid& a, const rtl::TGuid& b) {
    const auto order = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (int r = order(a.D1, b.D1)) return r;
    if (int r = order(a.D2, b.D2)) return r;
    if (int r = order(a.D3, b.D3)) return r;
    // D4[1] weighs more than D4[0]: the bytes 1, 2 give 513.
    const auto bytes89 = [](const rtl::TGuid& g) { return g.D4[0] | g.D4[1] << 8; };
    if (int r = order(bytes89(a), bytes89(b))) return r;
    for (int i = 7; i >= 2; --i) {  // GUID bytes 15 down to 10
        if (int r = order(a.D4[i], b.D4[i])) return r;
    }
    return 0;
}

void* AllocMemTo(void*& p, size_t n) {
    // Overwrites p without freeing what it pointed to, so p must not own a block at the call.
    p = TzfMemory::Alloc(n, false);
    return p;
}

void FreeMemAndNil(void*& p) {
    TzfMemory::FreeMem(p);
}

}  // namespace zad
