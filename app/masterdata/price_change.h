#pragma once
// The change of one price by a percentage, shared by the article price
// change (TFKalkulation) and the document's unit prices (TFPreiseaendern).
//
// All values are money of four decimals: the new price is old x (100 +/-
// percentage) / 100 rounded once to four places, halves to the even
// neighbour; "Runden" raises it to the next step (PreisRunden), "Minus
// 1ct" takes a cent off. The article change rounds the result to the cent
// itself (RoundCurrency(x, 2)); the document change keeps four places.

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace masterdata {

struct TPreisAenderung {
    rtl::Currency Prozent;
    // The sign button shows "+".
    bool Plus = true;
    bool Runden = false;
    bool Minus1ct = false;
};

// The percentage field read as typed (platform/rtl/number_input.h); a text
// that is no number gives 0.
rtl::Currency ProzentLesen(const rtl::AnsiString& text);

// Step-up rounding: 1,00 or less stays; else the value to a whole cent
// (halves to even), raised to the next multiple of 5 cents below 10,00, of
// 50 cents below 100,00, else of a euro (kept when it is one).
rtl::Currency PreisRunden(rtl::Currency wert);

// The steps of the change up to "Minus 1ct". Raises rtl::EOverflow for a
// result beyond the money range.
rtl::Currency PreisAendern(rtl::Currency alt, const TPreisAenderung& aenderung);

}  // namespace masterdata
