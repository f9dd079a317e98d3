#pragma once
// Integers and floating-point numbers as German text: "," as the decimal
// separator, "." between thousands where asked for. Independent of the
// process's C locale (nothing here goes through printf or strtod).

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace rtl {

// 15 significant digits, no trailing zeros; scientific ("1,5E20",
// "1E-7") below 0,00001 and from 10^15 on; "NAN", "INF", "-INF".
AnsiString FloatToStr(double x);
// Fixed notation with decimals places (0..18), halves away from zero on the
// number's shortest decimal form; with thousands, "." every three digits.
AnsiString FloatToStrFixed(double x, int decimals, bool thousands = false);

// A German number text ("-1234,50") with "." between the thousands of its
// whole part ("-1.234,50"): money as the program shows it everywhere. A
// text that is no plain number of digits and an optional decimal part
// ("", "1.234,50", "-x-") comes back as it is.
AnsiString ThousandsGrouped(std::string_view text);

// Blanks around the text are ignored; an optional sign, then digits.
bool TryStrToInt(std::string_view text, int32_t& value);
bool TryStrToInt64(std::string_view text, int64_t& value);
// Raise EConvertError "'%s' ist kein gültiger Integerwert".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

// Blanks around the text are ignored; an optional sign, digits with an
// optional "," and decimals, an optional exponent ("E-3"). A "." is not
// taken: it would read a German thousands separator as a point.
bool TryStrToFloat(std::string_view text, double& value);
// Raises EConvertError "'%s' ist kein gültiger Gleitkommawert".
double StrToFloat(std::string_view text);

// The digits of |x| * 10^decimals rounded to a whole number, halves away
// from zero, where the halves are judged on x's shortest round-trip decimal
// form (1,00005 to four places is 1,0001, as written, though the nearest
// double lies just below it). No leading zeros; "0" for zero. negative is
// the sign of the rounded value. REQUIRES: x finite, 0 <= decimals <= 18.
std::string ScaledDecimalDigits(double x, int decimals, bool& negative);

}  // namespace rtl
