#pragma once
// The row work of the editor's position commands, on the position grid
// alone: default rows appended and inserted, rows deleted and swapped, the
// clipboard's rows, the tax code of all rows, an article put into a row by
// the price rules, the quantity text, the dimension chain's sum and the
// article search statement. The main form's handlers (main_form.h) run
// them on the editor's grid and show the dialogs around them.

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "app/shell/position_grid.h"
#include "platform/rtl/currency.h"

namespace shell {

// What a default row takes from the settings and the document.
struct TStandardzeile {
    AnsiString ME;
    int Steuer = 1;
    bool Kleinunternehmer = false;
    char DokArt = 'R';
    // Position numbers typed by hand (column 0 is kept).
    bool ManNum = false;
};

// Whether the row has neither a description nor a long text.
bool ZeileLeer(const TPositionGrid& grid, int row);
// Makes the row a default row; with manual numbering its column 0 stays.
void ZuStandardzeile(TPositionGrid& grid, int row, const TStandardzeile& vorgabe);
// A default row appended; its index.
int StandardzeileAnfuegen(TPositionGrid& grid, const TStandardzeile& vorgabe);
// A default row inserted before row; the rows from there move down.
void StandardzeileEinfuegen(TPositionGrid& grid, int row, const TStandardzeile& vorgabe);
// Deletes the row: the rows below move up; the last of several rows goes
// and the row above becomes current; the only row becomes a default row
// (numbered "1" under automatic numbering). Returns the current row after.
int ZeileLoeschen(TPositionGrid& grid, int row, const TStandardzeile& vorgabe);
// The rows a and b swap their cells.
void ZeilenTauschen(TPositionGrid& grid, int a, int b);

// The clipboard (the same 21 columns). Copy: a row is added unless the
// clipboard holds only one row with an empty column 0, then the last row
// becomes the copy.
void ZwischenablageKopieren(TPositionGrid& zwischenablage, const TPositionGrid::Row& zeile);
// Appending puts every clipboard row at the end in clipboard order;
// inserting puts each in turn before row, so they stand there in reverse
// order (as the command always did).
void ZwischenablageEinfuegen(TPositionGrid& grid, const TPositionGrid& zwischenablage, bool anfuegen,
                             int row);

// Column 7 of every row.
void SteuercodeSetzen(TPositionGrid& grid, const AnsiString& code);

// The columns of an article row the insertion reads.
struct TArtikeldaten {
    AnsiString Nummer, Bezeichnung, ME, Langtext, BestNr;
    int Ust = 0;
    std::array<rtl::Currency, 3> VK{};
    rtl::Currency EK;
    bool KeinRabatt = false;
};

// The customer's price of the article from his last invoice.
struct TKundenpreis {
    rtl::Currency EP, Rabatt;
};

struct TEinfuegeVorgaben {
    // 1..3 (anything else: 1).
    int Preisstufe = 1;
    char DokArt = 'R';
    bool Brutto = false;
    // A small business's sales document: tax code 0.
    bool Steuercode0 = false;
    bool Alternativ = false, Eventual = false;
    std::array<rtl::Currency, 10> Satz{};
    int NKSEPreis = 2, NKSRabatt = 2;
};

// Puts the article into the row by the price rules: level price (gross
// documents: times 1 + rate / 100), discount 999 for articles without
// discount, the customer's last price and discount when given, the
// purchase price on purchase orders; description, unit, tax code, long
// text, article and order number, kind "MA", "AL" or "EV".
void ArtikelEinsetzen(TPositionGrid& grid, int row, const TArtikeldaten& artikel, const TEinfuegeVorgaben& vorgaben,
                      const std::optional<TKundenpreis>& kundenpreis);

// The typed quantity (read as typed, platform/rtl/number_input.h; 0 when
// it is no number) with 0..4 decimals by the setting (anything else 2).
AnsiString MengeFormatieren(const AnsiString& eingabe, int nksMenge);

// The quantity of a dimension chain: the sum of its lines that begin with
// "=" (comma as the decimal separator), the others are comments.
struct TMassketteErgebnis {
    bool leer = true;  // no line at all: the quantity is typed
    bool ok = true;
    rtl::Currency Menge;
    // On failure: "Fehler in der Maßkette, Zeile <n>: <error>".
    AnsiString Meldung;
};
TMassketteErgebnis MassketteBerechnen(const AnsiString& kette);

// The article list's statement: search text by "Nummer", "Bezeichnung"
// (LIKE patterns) or "Wortsuche" (full text), the article group ("alle" or
// an entry beginning with the group's number). The typed text goes in as
// parameters only.
struct TArtikelsuche {
    AnsiString Sql;
    std::vector<std::pair<AnsiString, AnsiString>> Parameter;
};
TArtikelsuche ArtikelsucheSql(const AnsiString& suchtext, const AnsiString& suchfeld, const AnsiString& gruppe);

}  // namespace shell
