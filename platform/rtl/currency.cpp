/*
 * Calculates with money held as a signed 64-bit count of ten-thousandths, the raw amount. Results
 * that leave this range raise an exception instead of wrapping; products and quotients go through
 * 128 bits and are rounded once at the end. Text and doubles that need it are turned into decimal
 * digit strings, which DigitsToRaw checks against the range. The rounding rule differs by
 * operation: MulDiv, and with it * and / between amounts, rounds halves to even, while
 * FromQuotient, Format, TryParse and the default RoundCurrency round them away from zero.
 */
#include "platform/rtl/currency.h"
#include "platform/rtl/currency_rounding.h"

#include <cmath>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"
#include "platform/rtl/number_format.h"

namespace rtl {
namespace {

using namespace literals;

// Decimal places in a raw amount. Currency::kScale must be ten to this power, or splitting and
// parsing no longer agree with the arithmetic.
constexpr int kPlaces = 4;
constexpr std::string_view kMaxMagnitude = "9223372036854775807";

[[noreturn]] void RaiseOverflow() {
    throw EOverflow(std::string("Überlauf bei Währungsberechnung"_ansi));
}

// The raw amount of a digit string (no sign, no leading zeros), or false
// when it exceeds the range.
bool DigitsToRaw(const std::string& digits, bool negative, int64_t& raw) {
    // At equal length, text order is number order, so the range is checked before any arithmetic
    // could wrap. This is why leading zeros must be gone: they would make a small amount look too
    // long.
    if (digits.size() > kMaxMagnitude.size() ||
        (digits.size() == kMaxMagnitude.size() && digits > kMaxMagnitude)) {
        return false;
    }
    uint64_t magnitude = 0;
    for (const char ch : digits) magnitude = magnitude * 10 + static_cast<uint64_t>(ch - '0');
    raw = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// "1234" and "5" for 12345 with 1 place shown; the whole part in digits.
void SplitRaw(int64_t raw, std::string& whole, std::string& fraction) {
    // Negated as unsigned, because the magnitude of INT64_MIN does not fit int64_t.
    const uint64_t magnitude =
        raw < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
    whole = std::to_string(magnitude / Currency::kScale);
    fraction = std::to_string(magnitude % Currency::kScale);
    // Restores the zeros lost in the number: raw 10050 leaves 50, which must read "0050".
    fraction.insert(0, kPlaces - fraction.size(), '0');
}

std::string Group(const std::string& digits) {
    std::string out;
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        // A separator goes where the digits still to come are a multiple of three: in "1234567"
        // before index 1 and index 4.
        if (i > 0 && (n - i) % 3 == 0) out += GermanFormatSettings().ThousandSeparator;
        out += digits[i];
    }
    return out;
}

// Whole digits as written: plain, or grouped by "." into a first group of
// one to three digits and further groups of three.
bool ReadWhole(std::string_view text, std::string& digits) {
    const char sep = GermanFormatSettings().ThousandSeparator;
    digits.clear();
    const bool grouped = text.find(sep) != std::string_view::npos;
    size_t group = 0;
    size_t run = 0;
    for (const char ch : text) {
        if (ch >= '0' && ch <= '9') {
            digits += ch;
            ++run;
            continue;
        }
        // run counts the digits since the last separator. "1234.567" fails here with a run of 4,
        // and "1.23.456" at its second separator with a run of 2.
        if (ch != sep || run == 0 || run > 3 || (group > 0 && run != 3)) return false;
        ++group;
        run = 0;
    }
    // The last group has no separator behind it and is checked here, so "12.34" fails. Empty text
    // passes with no digits, which lets TryParse accept ",5".
    return !grouped || run == 3;
}

}  // namespace

Currency Currency::FromInt(int64_t units) {
    // Compared before multiplying, since signed overflow would be undefined.
    if (units > INT64_MAX / kScale || units < INT64_MIN / kScale) RaiseOverflow();
    return FromRaw(units * kScale);
}

Currency Currency::FromDouble(double x) {
    // Most amounts have at most four places. When a whole number n of
    // ten-thousandths is the double x, n / 10000 is x's shortest decimal
    // form: below the bound a double's spacing is under 1e-5, so no other
    // multiple of 1e-4 rounds to x, and a shorter form would be one. The
    // digits need not be written then.
    constexpr double kExactBound = 1e11;
    if (std::fabs(x) < kExactBound) {
        // The division back decides: 0.1 gives 1000 and returns to 0.1, so raw is 1000. A third
        // gives 3333, but 0.3333 is another double, so it goes on to the decimal digits.
        const double scaled = std::nearbyint(x * static_cast<double>(kScale));
        if (scaled / static_cast<double>(kScale) == x) return FromRaw(static_cast<int64_t>(scaled));
    }
    // NaN and infinity fail both tests and end in the exception.
    if (std::isfinite(x)) {
        bool negative = false;
        const std::string digits = ScaledDecimalDigits(x, kPlaces, negative);
        int64_t raw = 0;
        if (DigitsToRaw(digits, negative, raw)) return FromRaw(raw);
    }
    throw EConvertError(rtl::Format("'%s' ist kein gültiger Währungswert"_ansi, {FloatToStr(x)}));
}

Currency Currency::operator-() const {
    // INT64_MIN has no positive counterpart.
    if (raw_ == INT64_MIN) RaiseOverflow();
    return FromRaw(-raw_);
}

Currency Currency::operator+(Currency other) const {
    int64_t sum = 0;
    if (__builtin_add_overflow(raw_, other.raw_, &sum)) RaiseOverflow();
    return FromRaw(sum);
}

Currency Currency::operator-(Currency other) const {
    int64_t difference = 0;
    if (__builtin_sub_overflow(raw_, other.raw_, &difference)) RaiseOverflow();
    return FromRaw(difference);
}

// A plain integer factor carries no scale, so the raw product needs no division and no rounding.
Currency Currency::operator*(int64_t factor) const {
    int64_t product = 0;
    if (__builtin_mul_overflow(raw_, factor, &product)) RaiseOverflow();
    return FromRaw(product);
}

namespace {

// q rounded from the exact quotient n / d, halves to even; false when it
// leaves the range of money.
bool DivideHalfEven(__int128 n, __int128 d, int64_t& out) {
    // With d positive, the sign of n alone gives the direction of rounding. The sign of q would
    // not do: for -7 / 10 it is 0, yet the result must be -1.
    if (d < 0) {
        n = -n;
        d = -d;
    }
    __int128 q = n / d;
    const __int128 r = n % d;
    const __int128 twice = (r < 0 ? -r : r) * 2;
    // 25 / 10 leaves 5 on the even 2 and stays 2; 35 / 10 leaves 5 on the odd 3 and becomes 4.
    if (twice > d || (twice == d && (q % 2) != 0)) q += n < 0 ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN) return false;
    out = static_cast<int64_t>(q);
    return true;
}

}  // namespace

Currency Currency::MulDiv(Currency a, Currency b, Currency c) {
    if (c.raw_ == 0) throw EZeroDivide("Division durch Null");
    // Each factor is below 2^63, so the product fits 127 bits.
    int64_t raw = 0;
    if (!DivideHalfEven(static_cast<__int128>(a.raw_) * b.raw_, c.raw_, raw)) RaiseOverflow();
    return FromRaw(raw);
}

// The quotient is taken as a raw amount, so n must already include the scale. Halves go away from
// zero: 5 / 2 gives 3 and -5 / 2 gives -3. The magnitude of d must stay below 2^126, as twice the
// remainder is formed in 128 bits.
Currency Currency::FromQuotient(__int128 n, __int128 d) {
    if (d == 0) throw EZeroDivide("Division durch Null");
    if (d < 0) {
        n = -n;
        d = -d;
    }
    __int128 q = n / d;
    const __int128 r = n % d;
    if ((r < 0 ? -r : r) * 2 >= d) q += n < 0 ? -1 : 1;
    if (q > INT64_MAX || q < INT64_MIN) RaiseOverflow();
    return FromRaw(static_cast<int64_t>(q));
}

// Two raw amounts multiplied carry the scale twice, so one is divided out: 1.5 * 2 is 15000 *
// 20000 / 10000 = 30000.
Currency Currency::operator*(Currency other) const { return MulDiv(*this, other, FromRaw(kScale)); }

// The scale is multiplied in before dividing, to keep the places: 1 / 3 is 10000 * 10000 / 30000,
// rounded to 3333.
Currency Currency::operator/(Currency other) const { return MulDiv(*this, FromRaw(kScale), other); }

AnsiString Currency::ToString() const {
    std::string whole;
    std::string fraction;
    SplitRaw(raw_, whole, fraction);
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    // Taken from the raw amount, since the whole part of -0.5 is 0 and shows no sign.
    AnsiString out = raw_ < 0 ? "-" : "";
    out += whole;
    if (!fraction.empty()) {
        out += GermanFormatSettings().DecimalSeparator;
        out += fraction;
    }
    return out;
}

AnsiString Currency::Format(int decimals, bool thousands) const {
    if (decimals < 0) decimals = 0;
    if (decimals > kPlaces) decimals = kPlaces;
    int64_t step = 1;
    for (int i = decimals; i < kPlaces; ++i) step *= 10;
    // Half away from zero at the last place shown; the quotient of the
    // magnitude cannot overflow.
    const uint64_t magnitude =
        raw_ < 0 ? static_cast<uint64_t>(0) - static_cast<uint64_t>(raw_) : static_cast<uint64_t>(raw_);
    // For two decimals step is 100: raw 12350 gives 123 with 50 left, which meets the half and
    // makes 124, shown as 1 and 24.
    const uint64_t units = magnitude / static_cast<uint64_t>(step) +
                           (magnitude % static_cast<uint64_t>(step) * 2 >= static_cast<uint64_t>(step));
    uint64_t divisor = 1;
    for (int i = 0; i < decimals; ++i) divisor *= 10;
    const std::string whole = std::to_string(units / divisor);
    std::string fraction = std::to_string(units % divisor);
    if (fraction.size() < static_cast<size_t>(decimals)) {
        fraction.insert(0, static_cast<size_t>(decimals) - fraction.size(), '0');
    }
    // An amount that rounds to zero loses its minus: raw -49 at two decimals has units 0.
    AnsiString out = raw_ < 0 && units != 0 ? "-" : "";
    out += thousands ? Group(whole) : whole;
    if (decimals > 0) {
        out += GermanFormatSettings().DecimalSeparator;
        out += fraction;
    }
    return out;
}

AnsiString Currency::FormatMoney() const {
    const TFormatSettings& settings = GermanFormatSettings();
    AnsiString out = Format(settings.CurrencyDecimals, true);
    out += ' ';
    out += settings.CurrencyString;
    return out;
}

AnsiString Currency::FormatAmount() const {
    int decimals = kPlaces;
    // Drops only zeros, so nothing is rounded away: with two currency decimals, raw 12500 shows
    // two places and raw 12345 all four. Zero stops at the currency decimals too.
    for (int64_t rest = raw_; decimals > GermanFormatSettings().CurrencyDecimals && rest % 10 == 0; rest /= 10) {
        --decimals;
    }
    return Format(decimals);
}

bool Currency::TryParse(std::string_view text, Currency& value) {
    const TFormatSettings& settings = GermanFormatSettings();
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    // Text made up of the currency string alone is not stripped and fails later as a number.
    if (text.size() > settings.CurrencyString.size() && text.ends_with(settings.CurrencyString)) {
        text.remove_suffix(settings.CurrencyString.size());
        while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    }
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    const size_t comma = text.find(settings.DecimalSeparator);
    const std::string_view wholeText = text.substr(0, comma);
    const std::string_view fractionText =
        comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    std::string digits;
    if (!ReadWhole(wholeText, digits)) return false;
    if (digits.empty() && fractionText.empty()) return false;
    std::string fraction;
    for (const char ch : fractionText) {
        if (ch < '0' || ch > '9') return false;
        fraction += ch;
    }
    if (comma != std::string_view::npos && fraction.empty() && digits.empty()) return false;
    // Must be read before resize cuts the digit off. Only the first dropped digit counts:
    // "1,23456" keeps 2345, and the 6 rounds it up to 2346.
    bool roundUp = fraction.size() > kPlaces && fraction[kPlaces] >= '5';
    // Also fills up short fractions: "5" becomes "5000".
    fraction.resize(kPlaces, '0');
    digits += fraction;
    // Adds one in the digit string, carrying over nines: "9,99996" has the digits 99999, which
    // turn to zeros and get a 1 in front, 100000.
    if (roundUp) {
        size_t i = digits.size();
        while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
        if (i == 0) {
            digits.insert(digits.begin(), '1');
        } else {
            ++digits[i - 1];
        }
    }
    const size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? "0" : digits.substr(first);
    int64_t raw = 0;
    if (!DigitsToRaw(digits, negative, raw)) return false;
    // Reached only on success; a refused text leaves value as it was.
    value = FromRaw(raw);
    return true;
}

Currency Currency::Parse(std::string_view text) {
    Currency value;
    if (!TryParse(text, value)) {
        throw EConvertError(rtl::Format("'%s' ist kein gültiger Gleitkommawert"_ansi, {text}));
    }
    return value;
}

Currency RoundCurrency(Currency x, int decimals) { return RoundCurrency(x, decimals, TRoundMode::HalvesAway); }

Currency RoundCurrency(Currency x, int decimals, TRoundMode mode) {
    if (decimals >= kPlaces || x.Raw() == 0) return x;
    // At -3 the step is 10^7 raw, which rounds to whole thousands.
    if (decimals < -3) {
        throw EInvalidArgument(rtl::Format("RoundCurrency(,%d): invalid arg", {decimals}));
    }
    int64_t step = 1;
    for (int i = decimals; i < kPlaces; ++i) step *= 10;
    const int64_t raw = x.Raw();
    if (mode == TRoundMode::HalvesToEven) {
        // Floor division, then up when the rest passes the half or meets it
        // on an odd quotient.
        int64_t q = raw / step;
        int64_t r = raw % step;
        // C++ divides toward zero, so a negative rest is moved to the floor. Raw -12250 with step
        // 100 gives q -123 and r 50; the half on an odd quotient goes up to -122.
        if (r < 0) {
            r += step;
            --q;
        }
        if (r * 2 > step || (r * 2 == step && (q & 1) != 0)) ++q;
        int64_t out = 0;
        // Rounding up close to the limit can leave the range.
        if (__builtin_mul_overflow(q, step, &out)) RaiseOverflow();
        return Currency::FromRaw(out);
    }
    // ((v + f div 2) div f) * f for v > 0, ((v - f div 2) div f) * f below,
    // dividing toward zero.
    int64_t shifted = 0;
    // Half a step is added in the direction of the sign, then the division cuts off the rest:
    // 12350 becomes 12400 and -12350 becomes -12400, while 12349 falls to 12300.
    if (__builtin_add_overflow(raw, raw < 0 ? -(step / 2) : step / 2, &shifted)) RaiseOverflow();
    return Currency::FromRaw(shifted / step * step);
}

}  // namespace rtl
