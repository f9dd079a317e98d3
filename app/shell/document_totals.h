#pragma once
// The arithmetic of the document editor: one position row recomputed, the
// position numbers, the default row, and the document sums (net and tax per
// tax code, subtotal discounts, surcharge, totals, subtotal rows).
//
// Money is rtl::Currency throughout: every sum is an exact addition of
// scaled integers, every two-decimal amount comes from RoundCurrency(x, 2).
// A row whose amount leaves the range of money says "Betrag zu groß!" and
// shows 0,00; no value ever wraps.

#include <array>

#include "app/shell/position_grid.h"
#include "platform/rtl/currency.h"

namespace shell {

using rtl::Currency;

// Position kinds (column 10).
inline constexpr const char* kPosArtMaterial = "MA";
inline constexpr const char* kPosArtEventual = "EV";
inline constexpr const char* kPosArtAlternativ = "AL";
inline constexpr const char* kPosArtZwischensumme = "ZS";
inline constexpr const char* kPosArtText = "FT";
inline constexpr const char* kPosArtNeueSeite = "NP";

// The settings a row's arithmetic reads.
struct TPositionsRechnung {
    int NKSMenge = 2, NKSEPreis = 2, NKSRabatt = 2;
    // Put into a tax-code cell that holds no code 0..9.
    int StandardSteuer = 1;
    // Position numbers typed by hand: numbering leaves column 0 alone.
    bool ManNum = false;
};

// The document's side of the sums (from DokKopf and the editor state).
struct TSummenVorgaben {
    std::array<Currency, 10> Steuer{};
    bool Bruttorechnung = false;
    bool Steuerfrei = false;
    // Percent, or the amount when ZuschlagAbsolut.
    Currency ZuschlagProzent;
    bool ZuschlagAbsolut = false;
    int ZuschlagSteuer = 0;
};

struct TDokumentsummen {
    std::array<Currency, 10> Netto{};
    std::array<Currency, 10> Ust{};
    Currency GesNettoOR, GesNetto, GesBrutto;
    // The surcharge: the net of its tax code before it, its amount (twice,
    // the second for printing), its percentage (for an absolute amount the
    // percentage it makes of the base, 0 for a base of 0) and its tax rate.
    Currency Zuschlagbasis, ZuschlagWert, ZuschlagSumme, ZuschlagProzentAnzeige, ZuschlagSatz;
};

// The footer texts the sums leave for the editor ("1.234,56").
struct TSummenFuss {
    AnsiString FussS0, FussS1, FussS2, FussGesamt;
};

// Whether the row's kind is one with quantity and price ("MA", "EV", "AL").
bool IstMengenzeile(const AnsiString& posArt);

// Checks and recomputes one row: tax code (a code outside 0..9 is replaced
// by the default after a message), quantity, price and discount cut to their
// decimals, line total quantity x price x (1 - discount / 100) (999 counts as
// no discount), texts of subtotal and free-text rows. Renumbers unless
// nummerieren is false (the sums renumber once at their end).
void PositionBerechnen(TPositionGrid& grid, int row, const TPositionsRechnung& rechnung,
                       bool nummerieren = true);

// What a quantity, unit price or discount typed into a cell (col kSpMenge,
// kSpEPreis, kSpRabatt) would become without a word: empty when the row's
// arithmetic takes it as typed (empty counts as 0), else the German message
// that refuses it: "Menge: '1,0x' ist keine Zahl.", "Menge: '1,004' hat
// mehr als 2 Nachkommastellen." (the cut to the column's places would drop
// a digit), "... muss eine ganze Zahl sein." for none. The cells are read
// as typed numbers (platform/rtl/number_input.h: "1.000" is 1000, "12.50"
// is 12,5). Other columns are always taken.
AnsiString Zahleingabefehler(int col, const AnsiString& text, const TPositionsRechnung& rechnung);

// Running numbers of "MA", "EV", "AL" rows in column 0 (unless typed by
// hand), the fixed texts of "ZS", "FT", "NP" rows.
void PositionenNummerieren(TPositionGrid& grid, bool manNum);

// A default row: column 5 "0", column 6 "0,00", column 10 "MA", the default
// unit and tax code (code 0 for a small business outside purchase orders
// and supplier documents).
void StandardzeileSetzen(TPositionGrid& grid, int row, const AnsiString& standardME,
                         int standardSteuer, bool kleinunternehmer, char dokArt);

// The sums of the grid. neuberechnen recomputes each counted row first; a
// non-empty lieferant counts only article rows of that supplier (column 14).
// Renumbers and writes the subtotal rows; fuss, when given, gets the footer
// texts.
TDokumentsummen PositionenAnzeigen(TPositionGrid& grid, const TSummenVorgaben& vorgaben,
                                   const TPositionsRechnung& rechnung, bool neuberechnen,
                                   const AnsiString& lieferant, TSummenFuss* fuss = nullptr);

// "Zwischenablage belegt" when the clipboard grid holds two or more rows or
// one with a description or long text, else "Zwischenablage leer".
AnsiString ZwischenablageText(const TPositionGrid& zwischenablage);

// base x percent / 100, exact on 128 bits, to four places (halves to even).
Currency Prozent(Currency base, Currency percent);

}  // namespace shell
