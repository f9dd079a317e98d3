#pragma once
// Money: a signed 64-bit count of ten-thousandths (four decimal places), the
// one money type of the system.
//
// Stored Float columns keep their doubles; a double becomes money only
// through FromDouble, which rounds half away from zero to four places on the
// number as written (0,1 + 0,2 gives 0,3000, 1,00005 gives 1,0001). Sums and
// differences of money are exact; a result beyond the range raises
// EOverflow, never wraps.
//
// Texts are German: "," before the decimals, "." between thousands.

#include <compare>
#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/exceptions.h"

namespace rtl {

// An arithmetic result beyond the range of its type.
class EOverflow : public Exception {
public:
    using Exception::Exception;
};

// An argument outside what a routine accepts.
class EInvalidArgument : public Exception {
public:
    using Exception::Exception;
};

// A quotient by zero.
class EZeroDivide : public Exception {
public:
    using Exception::Exception;
};

class Currency {
public:
    static constexpr int64_t kScale = 10000;

    constexpr Currency() = default;

    // The amount of raw ten-thousandths.
    static constexpr Currency FromRaw(int64_t raw) {
        Currency c;
        c.raw_ = raw;
        return c;
    }
    // Raises EOverflow beyond the range.
    static Currency FromInt(int64_t units);
    // Half away from zero to four places. Raises EConvertError for a value
    // that is not a number or lies beyond the range.
    static Currency FromDouble(double x);

    constexpr int64_t Raw() const { return raw_; }
    double ToDouble() const { return static_cast<double>(raw_) / kScale; }

    Currency operator-() const;
    Currency operator+(Currency other) const;
    Currency operator-(Currency other) const;
    Currency& operator+=(Currency other) { return *this = *this + other; }
    Currency& operator-=(Currency other) { return *this = *this - other; }
    // Times a whole number, exact.
    Currency operator*(int64_t factor) const;
    // Product and quotient of two amounts, computed on 128 bits and rounded
    // to four places, halves to even (as the floating-point unit rounds
    // when it stores money). A result beyond the range raises EOverflow; a
    // quotient by zero EZeroDivide.
    Currency operator*(Currency other) const;
    Currency operator/(Currency other) const;
    // a x b / c rounded once, the same way: Prozent-like products
    // (a x 5 / 100) keep every digit until the end.
    static Currency MulDiv(Currency a, Currency b, Currency c);
    // The amount of n / d ten-thousandths, the exact quotient rounded once,
    // halves away from zero: averages and valuations built from several
    // products keep every digit until this one rounding. EZeroDivide for
    // d = 0, EOverflow beyond the range.
    static Currency FromQuotient(__int128 n, __int128 d);
    constexpr auto operator<=>(const Currency&) const = default;

    // The shortest text: "1234,5", "-0,0001", "12".
    AnsiString ToString() const;
    // decimals places (0..4; fewer than four round half away from zero), with
    // thousands separators when asked: 1234,5 with 2 and true gives
    // "1.234,50".
    AnsiString Format(int decimals, bool thousands = false) const;
    // The money form of the German settings: "1.234,50 €", "-1.234,50 €".
    AnsiString FormatMoney() const;
    // An amount as a box or list shows it: the settings' two decimals, more
    // where the amount has them (a price of 0,125), no separators: "24,90",
    // "0,125", "-3,00". It reads back through TryParse.
    AnsiString FormatAmount() const;

    // Blanks around the text, an optional sign, digits (optionally grouped by
    // "." in threes), optionally "," and decimals (beyond four rounded half
    // away from zero), optionally the currency symbol after a blank.
    static bool TryParse(std::string_view text, Currency& value);
    // Raises EConvertError "'%s' ist kein gültiger Gleitkommawert".
    static Currency Parse(std::string_view text);

private:
    int64_t raw_ = 0;
};

// x rounded to decimals places, halves away from zero on the scaled
// integer: RoundCurrency(x, 2) is the amount to the cent as documents print
// and sum it. Four or more places, or 0, leave x as it is; -1..-3 round to
// tens, hundreds, thousands; below -3 raises EInvalidArgument
// "RoundCurrency(,%d): invalid arg". A result beyond the range raises
// EOverflow.
Currency RoundCurrency(Currency x, int decimals);

}  // namespace rtl
