#include "engine/storage/number_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "engine/storage/foundation_helpers.h"

namespace zad {
namespace {

// Every double's exact decimal expansion fits in 309 digits before the point
// and 1074 after it.
constexpr int kMaxIntegerDigits = 309;
constexpr int kExactDecimals = 1074;
constexpr int kMaxDecimals = 1100;
constexpr int kShortTextProbeDecimals = 11;
constexpr int kSignificantDigits = 15;
constexpr int kTrimmedDecimals = 15;
constexpr int32_t kMaxFormatDecimals = 11;
constexpr int32_t kMaxFormatWidth = 80;
constexpr size_t kThousandsGroup = 3;

// x in fixed notation with "." as point. Rounds the exact binary value, a half
// away from zero (0.125 with 2 decimals gives 0.13). A value that rounds to
// zero carries no minus sign.
AnsiString FixedText(double x, int decimals) {
    decimals = std::clamp(decimals, 0, kMaxDecimals);
    char exact[kMaxIntegerDigits + 1 + kExactDecimals + 8];
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x > 0 ? "INF" : "-INF";
    const auto result = std::to_chars(exact, exact + sizeof exact, std::fabs(x),
                                      std::chars_format::fixed, kExactDecimals);
    const std::string_view expansion(exact, static_cast<size_t>(result.ptr - exact));
    const size_t point = expansion.find('.');
    const std::string_view whole = expansion.substr(0, point);
    const std::string_view fraction = expansion.substr(point + 1);

    // The kept digits, then one more up when the first dropped digit is 5 or more.
    std::string digits(whole);
    const size_t kept = std::min<size_t>(static_cast<size_t>(decimals), fraction.size());
    digits += fraction.substr(0, kept);
    if (kept < fraction.size() && fraction[kept] >= '5') {
        size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') digits[--k] = '0';
        if (k == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[k - 1];
        }
    }
    digits.append(static_cast<size_t>(decimals) - kept, '0');

    const size_t wholeLength = digits.size() - static_cast<size_t>(decimals);
    AnsiString text;
    const bool zero = digits.find_first_not_of('0') == std::string::npos;
    if (x < 0 && !zero) text += '-';
    text.append(digits, 0, wholeLength);
    if (decimals > 0) {
        text += '.';
        text.append(digits, wholeLength, std::string::npos);
    }
    return text;
}

void TrimTrailingZeros(AnsiString& text) {
    while (!text.empty() && text.back() == '0') text.pop_back();
}

// The ASCII form of text; false when it holds anything else.
bool AsciiOf(std::u16string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (char16_t ch : text) {
        if (ch >= 128) return false;
        out += static_cast<char>(ch);
    }
    return true;
}

// Drops one leading "+", which from_chars does not take; false for a sign
// after it.
bool DropPlusSign(std::string& text) {
    if (!text.starts_with('+')) return true;
    text.erase(0, 1);
    return !text.starts_with('+') && !text.starts_with('-');
}

}  // namespace

AnsiString FloatToTextDecimals(int32_t decimals, double x) {
    if (decimals < 0) return FloatToTextTrimmed(x);
    return FixedText(x, decimals);
}

AnsiString FloatToShortText(double x) {
    if (!std::isfinite(x) || x == std::trunc(x)) return FixedText(x, 0);
    const AnsiString probe = FixedText(std::fabs(x), kShortTextProbeDecimals);
    const auto before = static_cast<int>(probe.find('.'));
    AnsiString text = FixedText(x, std::max(kSignificantDigits - before, 0));
    // Without a point the zeros are digits of the whole part.
    if (text.find('.') != AnsiString::npos) TrimTrailingZeros(text);
    return text;
}

void FloatToPCharBuf(char* dst, int32_t max, double x) {
    const AnsiString text = FixedText(x, kTrimmedDecimals);
    const size_t length = std::min(text.size(), static_cast<size_t>(std::max(max, 0)));
    std::memcpy(dst, text.data(), length);
    dst[length] = '\0';
}

void FormatNumberText(int32_t width, int32_t decimals, char thousandsSep, AnsiString& s,
                      char decimalSep, char padChar, double x) {
    const int32_t d = std::min(decimals, kMaxFormatDecimals);
    s = FixedText(x, d);
    const size_t point = s.find('.');
    size_t end = point == AnsiString::npos ? s.size() : point;
    if (d > 0 && point != AnsiString::npos) s[point] = decimalSep;
    if (thousandsSep != '\0') {
        // A separator goes only after a digit, never after the minus sign.
        while (end > kThousandsGroup) {
            end -= kThousandsGroup;
            if (s[end - 1] >= '0' && s[end - 1] <= '9') s.insert(end, 1, thousandsSep);
        }
    }
    const int32_t target = std::min(width, kMaxFormatWidth);
    if (target > 0 && s.size() < static_cast<size_t>(target)) {
        s.insert(0, static_cast<size_t>(target) - s.size(), padChar);
    }
}

int TryWideToInt64(std::u16string_view text, int64_t& v) {
    std::string ascii;
    if (!AsciiOf(text, ascii) || !DropPlusSign(ascii)) return -1;
    int64_t value = 0;
    const char* end = ascii.data() + ascii.size();
    const auto result = std::from_chars(ascii.data(), end, value);
    if (result.ec != std::errc() || result.ptr != end) return -1;
    v = value;
    return 0;
}

int TryWideToFloat(std::u16string_view text, double& v) {
    std::string ascii;
    if (!AsciiOf(text, ascii) || !DropPlusSign(ascii)) return -1;
    // Only the decimal form: no "inf", "nan" or hexadecimal.
    if (ascii.find_first_not_of("0123456789+-.eE") != std::string::npos) return -1;
    double value = 0;
    const char* end = ascii.data() + ascii.size();
    const auto result = std::from_chars(ascii.data(), end, value, std::chars_format::general);
    if (result.ec != std::errc() || result.ptr != end) return -1;
    v = value;
    return 0;
}

}  // namespace zad
