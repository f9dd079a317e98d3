#pragma once
// FormelBerechnen: the small arithmetic of dimension chains and of the
// configurable evaluations ("5*(6*3.5+7.2)").
//
// Read left to right with one character of look-ahead; blanks are skipped
// wherever a character is read (also between the digits of a number), the
// end of the text reads as a tab:
//   expression = term { ("+" | "-") term }
//   term       = factor { ("*" | "/") factor }
//   factor     = number | "(" expression <any one character>
//              | "+" factor | "-" factor
//   number     = digit { digit | "." }   (its longest valid start counts)
// Evaluation stops at the first character that fits nowhere; the rest is
// ignored ("1,5" gives 1, "3 x 4" gives 3). Values are doubles.
//
// It reads what users type and never fails hard: a division by zero, a
// number or result beyond the range of money, nesting deeper than 200 and
// a missing number are German errors, and the text is then 0 with the
// asked decimals so callers still get a number text.

#include "platform/rtl/cp1252.h"

namespace shell {

struct TFormelErgebnis {
    bool ok = false;
    // The value with exactly the asked decimals, "." as the separator, no
    // thousands separator ("7.5000").
    rtl::AnsiString text;
    // Empty when ok, else "Division durch Null", "Ergebnis zu groß",
    // "Formel zu tief geschachtelt" or "Zahl erwartet".
    rtl::AnsiString fehler;
};

TFormelErgebnis FormelBerechnen(const rtl::AnsiString& formel, int nachkommastellen);

}  // namespace shell
