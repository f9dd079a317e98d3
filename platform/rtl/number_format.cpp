/*
 * Converts numbers to German text and back. On the way out, std::to_chars yields decimal digits
 * and an exponent, and rounding, padding and grouping then work on that digit string, not on the
 * double. On the way in, the text is stripped of blanks and brought into the form std::from_chars
 * reads, which must then consume all of it. The Try functions do the parsing and report failure by
 * their result; StrToInt, StrToInt64 and StrToFloat wrap them and throw.
 */
#include "platform/rtl/number_format.h"

#include <charconv>
#include <cmath>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

using namespace literals;

// Mantissa digits (no point) and the decimal exponent of the first digit of
// to_chars' scientific form "d.ddde+XX".
void SplitScientific(const char* begin, const char* end, std::string& digits, int& exponent) {
    digits.clear();
    const char* p = begin;
    for (; p < end && *p != 'e'; ++p) {
        if (*p >= '0' && *p <= '9') digits += *p;
    }
    exponent = 0;
    // from_chars reads a minus but no plus, so of "e+05" both "e" and "+" are skipped, of "e-05"
    // only the "e".
    if (p < end) std::from_chars(p + (p[1] == '+' ? 2 : 1), end, exponent);
}

// "1.234.567" from "1234567".
std::string GroupThousands(const std::string& digits) {
    const char sep = GermanFormatSettings().ThousandSeparator;
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes in wherever a multiple of three digits is left: for "1234567" before
        // the "2" (six left) and the "5" (three left).
        if (i > 0 && (n - i) % 3 == 0) out += sep;
        out += digits[i];
    }
    return out;
}

bool IsBlank(char ch) {
    // Without the cast, bytes from 0x80 up, such as umlauts, would be negative where char is
    // signed and count as blanks.
    return static_cast<unsigned char>(ch) <= ' ';
}

std::string_view StripBlanks(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string ScaledDecimalDigits(double x, int decimals, bool& negative) {
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific);
    std::string digits;
    int exponent = 0;
    SplitScientific(buf, res.ptr, digits, exponent);
    // Digits kept before the rounding point.
    const long keep = static_cast<long>(exponent) + 1 + decimals;
    std::string out;
    bool roundUp = false;
    if (keep <= 0) {
        // With keep == 0 the first digit is the one that decides: 0.5 to no decimals has exponent
        // -1 and rounds up to 1. With keep < 0 the value is below a tenth of the last place and
        // becomes 0.
        roundUp = keep == 0 && !digits.empty() && digits[0] >= '5';
    } else {
        for (long i = 0; i < keep; ++i) {
            out += i < static_cast<long>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
        }
        // 1.00005 to four decimals: digits "100005", keep 5, so "10000" stays and the "5" after it
        // rounds up to "10001". Places beyond the last digit were filled with zeros and need no
        // rounding.
        roundUp = keep < static_cast<long>(digits.size()) && digits[static_cast<size_t>(keep)] >= '5';
    }
    if (roundUp) {
        // Carries through trailing nines: 9.99 to one decimal keeps "99", which turns to "00" and
        // gets a new leading "1", giving "100". An empty string from keep == 0 becomes "1" the
        // same way.
        size_t i = out.size();
        while (i > 0 && out[i - 1] == '9') out[--i] = '0';
        if (i == 0) {
            out.insert(out.begin(), '1');
        } else {
            ++out[i - 1];
        }
    }
    const size_t first = out.find_first_not_of('0');
    out = first == std::string::npos ? "0" : out.substr(first);
    // Judged after rounding, so -0.001 to two decimals comes out as 0,00 without a minus.
    negative = std::signbit(x) && out != "0";
    return out;
}

AnsiString FloatToStr(double x) {
    if (std::isnan(x)) return "NAN";
    if (std::isinf(x)) return x < 0 ? "-INF" : "INF";
    if (x == 0) return "0";
    char buf[64];
    // 14 places after the point make 15 significant digits. The rounding is already in the
    // exponent tested below, so 999999999999999.9 becomes "1E15" and not a 16-digit number.
    const auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::scientific, 14);
    std::string digits;
    int exponent = 0;
    SplitScientific(buf, res.ptr, digits, exponent);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    const char comma = GermanFormatSettings().DecimalSeparator;
    AnsiString out = x < 0 ? "-" : "";
    if (exponent < -5 || exponent >= 15) {
        out += digits[0];
        if (digits.size() > 1) {
            out += comma;
            out += digits.substr(1);
        }
        out += 'E';
        out += std::to_string(exponent);
        return out;
    }
    if (exponent < 0) {
        out += '0';
        out += comma;
        // 0.00012 has exponent -4: three zeros after the comma, then "12".
        out.append(static_cast<size_t>(-exponent - 1), '0');
        out += digits;
        return out;
    }
    const auto whole = static_cast<size_t>(exponent) + 1;
    // The digits end before the comma: 1500 has digits "15" and four whole places, so two zeros
    // are added.
    if (digits.size() <= whole) {
        out += digits;
        out.append(whole - digits.size(), '0');
        return out;
    }
    out += digits.substr(0, whole);
    out += comma;
    out += digits.substr(whole);
    return out;
}

AnsiString FloatToStrFixed(double x, int decimals, bool thousands) {
    if (!std::isfinite(x)) return FloatToStr(x);
    // ScaledDecimalDigits requires 0 to 18 places, so other values are brought to the nearer
    // limit.
    if (decimals < 0) decimals = 0;
    if (decimals > 18) decimals = 18;
    bool negative = false;
    std::string digits = ScaledDecimalDigits(x, decimals, negative);
    // Makes sure that a digit stands before the comma: 0.05 to two decimals arrives as "5" and is
    // padded to "005", which splits into "0" and "05".
    if (digits.size() <= static_cast<size_t>(decimals)) {
        digits.insert(0, static_cast<size_t>(decimals) + 1 - digits.size(), '0');
    }
    const size_t whole = digits.size() - static_cast<size_t>(decimals);
    AnsiString out = negative ? "-" : "";
    const std::string integer = digits.substr(0, whole);
    out += thousands ? GroupThousands(integer) : integer;
    if (decimals > 0) {
        out += GermanFormatSettings().DecimalSeparator;
        out += digits.substr(whole);
    }
    return out;
}

AnsiString ThousandsGrouped(std::string_view text) {
    const auto ziffer = [](char c) { return c >= '0' && c <= '9'; };
    // The minus is kept out of the grouping; counted as a digit it would turn "-123" into "-.123".
    const size_t anfang = !text.empty() && text.front() == '-' ? 1 : 0;
    size_t ende = anfang;
    while (ende < text.size() && ziffer(text[ende])) ++ende;
    if (ende == anfang) return AnsiString(text);
    if (ende < text.size()) {
        if (text[ende] != GermanFormatSettings().DecimalSeparator) return AnsiString(text);
        for (size_t i = ende + 1; i < text.size(); ++i) {
            if (!ziffer(text[i])) return AnsiString(text);
        }
    }
    return AnsiString(text.substr(0, anfang)) + GroupThousands(std::string(text.substr(anfang, ende - anfang))) +
           AnsiString(text.substr(ende));
}

bool TryStrToInt64(std::string_view text, int64_t& value) {
    text = StripBlanks(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return false;
    int64_t v = 0;
    // from_chars takes a minus itself but no plus, hence the stripping above. It reports overflow
    // in ec and stops at the first foreign character, so "12a" fails on the end check below. value
    // is written only after both checks.
    const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc() || res.ptr != text.data() + text.size()) return false;
    value = v;
    return true;
}

bool TryStrToInt(std::string_view text, int32_t& value) {
    int64_t v = 0;
    // Parsed in 64 bits first, so 3000000000 is read correctly and then refused by the range check
    // instead of wrapping.
    if (!TryStrToInt64(text, v) || v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int32_t>(v);
    return true;
}

int64_t StrToInt64(std::string_view text) {
    int64_t v = 0;
    if (!TryStrToInt64(text, v)) {
        throw EConvertError(Format("'%s' ist kein gültiger Integerwert"_ansi, {text}));
    }
    return v;
}

int32_t StrToInt(std::string_view text) {
    int32_t v = 0;
    if (!TryStrToInt(text, v)) {
        throw EConvertError(Format("'%s' ist kein gültiger Integerwert"_ansi, {text}));
    }
    return v;
}

bool TryStrToFloat(std::string_view text, double& value) {
    text = StripBlanks(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return false;
    std::string plain;
    bool digit = false;
    // Rewrites the text for from_chars: "1,5E+3" becomes "1.5E+3". Other letters end the parse
    // here, so "inf" and "nan", which from_chars would accept, do not get through.
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            digit = true;
            plain += ch;
        } else if (ch == GermanFormatSettings().DecimalSeparator) {
            plain += '.';
        } else if (ch == 'e' || ch == 'E' || ch == '+' || ch == '-') {
            plain += ch;
        } else {
            return false;
        }
    }
    // digit is tested first: once it is set, plain holds at least one character and front() may be
    // read.
    if (!digit || plain.front() == 'e' || plain.front() == 'E') return false;
    double v = 0;
    const auto res = std::from_chars(plain.data(), plain.data() + plain.size(), v);
    // The end check catches a second comma: "1,2,3" becomes "1.2.3" and reading stops at the
    // second point. A number too large for a double, such as "1E400", fails through ec.
    if (res.ec != std::errc() || res.ptr != plain.data() + plain.size() || !std::isfinite(v)) {
        return false;
    }
    value = negative ? -v : v;
    return true;
}

double StrToFloat(std::string_view text) {
    double v = 0;
    if (!TryStrToFloat(text, v)) {
        throw EConvertError(Format("'%s' ist kein gültiger Gleitkommawert"_ansi, {text}));
    }
    return v;
}

}  // namespace rtl
