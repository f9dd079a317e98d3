#pragma once
// A quantity or an amount as a user types it into a field: one reading for
// every field that takes one (positions, prices, payments, the cash book,
// the cards' amounts).
//
// - "," is the decimal comma. "." groups thousands where it groups: one to
//   three digits before the first "." (not starting with 0) and exactly
//   three digits after every "." up to the next ".", the "," or the end.
//   "1.000" is 1000, "1.234,50" is 1234,5, "1.234.567" is 1234567.
// - A text without "," whose one "." groups nothing ("1.5", "12.50",
//   "0.75", "1.2345") has it from the keypad's decimal key: the "." is the
//   decimal comma there, "12.50" is 12,5.
// - Blanks around the text, a sign before it and the euro sign after it
//   are allowed.
//
// Anything else is no number: "1,234.50", "1.23,5", "1.2.3", "1,2,3",
// "1.000.5", "12a", "1E3", a "." after the ",".

#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace rtl {

struct TypedNumber {
    bool Negative = false;
    // The digits before the decimal comma without leading zeros, after it
    // without trailing zeros; both empty for 0.
    std::string Whole;
    std::string Fraction;

    // The plain German form, no grouping: "-1234,5", "0". StrToFloat and
    // Currency::TryParse read it.
    AnsiString Plain() const;
};

// False when text (blanks around it ignored) is no number by the rules
// above, an empty text too.
bool ReadTypedNumber(std::string_view text, TypedNumber& number);

// The typed number as money: four places, further ones rounded half away
// from zero. False when it is no number or beyond the range of money.
bool ReadTypedAmount(std::string_view text, Currency& value);

// The check of a field that takes a number of at most decimals places
// (0..4): empty when the text is empty or reads as such a number, else the
// German message that refuses it, naming the field: "Menge: '1.2.3' ist
// keine Zahl.", "Menge: '1,004' hat mehr als 2 Nachkommastellen.", "Menge:
// '1,5' muss eine ganze Zahl sein." The places are those of the number
// read: "1.000" has none, "12.50" two.
AnsiString TypedNumberError(std::string_view field, std::string_view text, int decimals);
// The refusal of a text that is no number: "Menge: '1.2.3' ist keine
// Zahl." (blanks around the text left out).
AnsiString NoNumberError(std::string_view field, std::string_view text);

}  // namespace rtl
