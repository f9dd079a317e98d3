#pragma once
// The sums of an invoice journal: per tax code the net amounts of the rows
// listed, the net and gross totals, and the tax lines that name each code
// with its rate ("Netto SC1[19%]=100,00; ").
//
// Amounts are money (rtl::Currency): a stored DOUBLE is read rounded to
// four places and every printed amount is rounded to the cent, so sums do
// not drift and large amounts keep all their digits.

#include <array>

#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace accounting {

using rtl::AnsiString;
using rtl::Currency;

inline constexpr int kSteuercodes = 10;

// A stored amount as money, rounded to four places.
Currency Geldwert(double wert);
// An amount as the journals print and write it: to the cent, two
// decimals, decimal comma, no thousands points, "-" when negative.
AnsiString BetragText(Currency betrag);
// A rate in percent as its shortest German text: "19", "7", "16,5".
AnsiString SatzText(double satz);

// The amounts of one journal row.
struct TJournalZeile {
    AnsiString DokArt;
    Currency GesNetto, GesBrutto;
    std::array<Currency, kSteuercodes> Netto{};
    std::array<Currency, kSteuercodes> Ust{};
    std::array<double, kSteuercodes> Steuer{};

    // A credit note ("G..."): shown and summed negated.
    bool Gutschrift() const { return !DokArt.empty() && DokArt[0] == 'G'; }
    // Every amount multiplied by -1.
    TJournalZeile Negiert() const;
};

// The current row of a selection with the columns DokArt, GesNetto,
// GesBrutto, Netto0..9, Ust0..9 (null reads as 0) and Steuer0..9.
TJournalZeile JournalZeileLesen(db::TDataSet& ds);
// The row as a journal shows it: negated for a credit note.
TJournalZeile Vorzeichen(const TJournalZeile& zeile);

class TJournalSummen {
public:
    // Zero sums, no rates.
    void Leeren();
    // Adds the (signed) row; its tax line: "Netto SC<k>[<rate>%]=<amount>; "
    // for every code whose amount is not 0 (code 0 always "[0%]").
    AnsiString Hinzufuegen(const TJournalZeile& zeile);

    // "Netto ges. =<sum>; " and, for every code whose sum is not 0,
    // "Netto SC<k>[<rate of the last row>%]=<sum>; ".
    AnsiString NettoText() const;
    // The same with each code's tax after its net sum (codes 1..9):
    // "Netto SC<k>[<rate>%]=<sum> (USt=<tax sum>); ".
    AnsiString NettoUstText() const;
    // "Brutto ges. =<sum>".
    AnsiString BruttoText() const;

    Currency GesNetto, GesBrutto;
    std::array<Currency, kSteuercodes> Netto{};
    std::array<Currency, kSteuercodes> Ust{};
    // The rates of the last row added.
    std::array<double, kSteuercodes> Steuer{};

private:
    AnsiString NettoZeile(bool mitUst) const;
};

}  // namespace accounting
