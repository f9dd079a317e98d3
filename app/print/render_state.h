#pragma once
// What the document renderer keeps while it draws one document, read by the
// object drawers and the text fields' placeholders.

#include <cstdint>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace print {

struct TRenderZustand {
    // Top of the next block, in tenths of a millimetre. 64-bit: heights from
    // a file reach 2^31 and their sums more.
    int64_t AktY = 0;
    // The lowest position a block may reach: the printable bottom minus the
    // footer's height; the footer is drawn here.
    int64_t Seitenende = 0;
    // The area being drawn.
    rtl::AnsiString AktBereich;
    // The grid row being drawn (after the position loop: the row count).
    int32_t AktZeile = 0;
    // The tax code of the tax line being drawn, 0 to 9.
    int32_t AktSteuercode = 0;
    // The number of the page being drawn, from 1 (finished pages + 1).
    int32_t Seite = 1;
    // The running carry-over: totals of the article rows and discounts of the
    // subtotals drawn so far.
    rtl::Currency UebertragSumme;
    // Discount text, percentage text and amount text of the subtotal being
    // drawn; empty otherwise.
    rtl::AnsiString RabattText;
    rtl::AnsiString RabattProzent;
    rtl::AnsiString RabattZS;
    // The next new page repeats the column headings.
    bool SpaltenkopfWiederholen = false;
};

}  // namespace print
