#pragma once
// Numbers as text in the engine's own notation: "." as decimal point, no
// thousands separator unless asked for, whatever the system's locale.
//
// Fixed notation rounds the exact binary value of a double at the last place
// kept, a half away from zero; a value that rounds to zero has no minus sign.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

// x in fixed notation with that many decimals; with decimals below 0 the
// trimmed 15-decimal form (0.3 gives "0.3", 100 gives "100").
AnsiString FloatToTextDecimals(int32_t decimals, double x);

// x with 15 significant digits and no trailing zeros after the point; a whole x
// without a point. 0.1 gives "0.1", -2.5 gives "-2.5", 1e15 gives
// "1000000000000000".
AnsiString FloatToShortText(double x);

// x with 15 decimals, NUL-terminated, at most max characters. REQUIRES: dst
// holds max + 1 characters.
void FloatToPCharBuf(char* dst, int32_t max, double x);

// x with min(decimals, 11) decimals, decimalSep as the point, thousandsSep
// every three digits before it (none when thousandsSep is '\0'), padded on the
// left with padChar to width (at most 80): 1234567.891 with 2 decimals, "."
// and "," gives "1.234.567,89".
void FormatNumberText(int32_t width, int32_t decimals, char thousandsSep, AnsiString& s,
                      char decimalSep, char padChar, double x);

// 0 when the whole text is a decimal integer (an optional sign, then digits)
// that fits, -1 otherwise; v is set only on success.
int TryWideToInt64(std::u16string_view text, int64_t& v);
// 0 when the whole text is a number with "." as decimal point and an optional
// exponent ("-1.5", ".5", "2e10"), -1 otherwise; v is set only on success.
int TryWideToFloat(std::u16string_view text, double& v);

}  // namespace zad
