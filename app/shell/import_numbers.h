#pragma once
// Numbers in the text files the imports read (articles, prices, addresses).
// Such a file comes from anywhere: a German price list writes "1.234,50"
// and "0,10", a spreadsheet saved elsewhere "1,234.50" and "2.75". A file's
// numbers are read by what the file writes, never by the desktop's locale:
//
// - both "." and "," in a number: the last one is the decimal separator,
//   the other stands between groups of three digits ("1.234,50",
//   "1,234.50");
// - one of them twice or more: between groups of three ("1.234.567");
// - one of them once: the decimal separator ("0,10", "2.75", "12,5"),
//   unless one to three digits (not starting with 0) stand before it and
//   exactly three after it. Such a number ("1.500", "1,500") could be
//   either; it follows the form the file's other numbers show. A file that
//   shows no form writes as German price lists do ("1.500" is 1500,
//   "1,500" is 1,5); in a file that shows both forms it is refused as
//   ambiguous.
//
// Blanks around a number, a sign before it and the euro sign after it are
// allowed.

#include <cstdint>
#include <string_view>

#include "platform/rtl/currency.h"

namespace shell {

// The form a file writes its numbers in, from what its numbers show.
enum class TZahlform { Offen, Deutsch, Englisch, Gemischt };

class TZahlformen {
public:
    // Notes the form one number text shows (none for a whole number, an
    // ambiguous one or a text that is no number).
    void Sehen(std::string_view text);
    TZahlform Form() const;

private:
    bool deutsch_ = false;
    bool englisch_ = false;
};

enum class TZahlLesen { Gelesen, KeineZahl, Mehrdeutig };

// text as money in the file's form: four decimal places, more rounded half
// away from zero. value is 0 unless Gelesen.
TZahlLesen ImportBetragLesen(std::string_view text, TZahlform form, rtl::Currency& value);

// A whole number of the int32 range: digits, optionally grouped in threes
// by "." or "," ("1.001", "1,001"); blanks around it and a sign allowed.
bool ImportGanzzahlLesen(std::string_view text, int32_t& value);

}  // namespace shell
