#pragma once
// The cash book's table Kasse: one row per cash movement (Jahr, Monat, Tag,
// BelegNr, BelegNrZusatz, Buchungstext, Betrag gross: receipts positive,
// payments negative; MwSt in percent) and the opening-balance row (Jahr 0,
// Monat 0, Tag 0, BelegNr 0, "Anfangsbestand"). No balance is stored: the
// balance before a month is the opening row plus every earlier month.
//
// Betrag and MwSt are float columns; they are read as rtl::Currency rounded
// to four places and every balance is added up in Currency.
//
// A month is saved whole: in one transaction its rows are read again under
// the table's write lock, compared with the rows the form loaded, deleted
// and written anew; another workstation's change since the load stops the
// save before anything is deleted.

#include <functional>
#include <vector>

#include "engine/access/zad_database.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"

namespace accounting {

using rtl::AnsiString;
using rtl::Currency;

struct TKassenZeile {
    int Tag = 0;
    int BelegNr = 0;
    AnsiString Zusatz;
    AnsiString Text;
    Currency Betrag;
    Currency MwSt;
    bool operator==(const TKassenZeile&) const = default;
};

// A grid line's texts, in the grid's column order.
struct TKassenTexte {
    AnsiString Tag, BelegNr, Zusatz, Betrag, MwSt, Text;
};

// Test hook of MonatSchreiben: "geloescht" after the month's rows were
// deleted, "eingefuegt" after the new rows, both before the commit.
extern std::function<void(const char* stelle)> KasseHaken;

// The month's rows in the order Tag, BelegNr, BelegNrZusatz.
std::vector<TKassenZeile> MonatLesen(dac::TZadDatabase& db, int jahr, int monat);

// The opening-balance row plus every row of earlier months.
Currency Anfangsbestand(dac::TZadDatabase& db, int jahr, int monat);

// The receipt number after the last row of the latest month; 0 when only
// the opening-balance row is there.
int NaechsteBelegNr(dac::TZadDatabase& db);

// Writes the opening-balance row when the table is empty (checked again
// under the table's write lock); true when it wrote it.
bool KasseAnlegen(dac::TZadDatabase& db);

// The opening balance as stored, and a new one.
Currency AnfangsbestandLesen(dac::TZadDatabase& db);
void AnfangsbestandSchreiben(dac::TZadDatabase& db, Currency betrag);

// A money text of a cell, read as typed (platform/rtl/number_input.h):
// "1.234,56", "12,5", "-12,50"; a point groups thousands only before
// exactly three digits, else it is the keypad's decimal comma ("12.50").
bool ZellbetragLesen(const AnsiString& text, Currency& betrag);

// A balance as its box shows it, money as everywhere: two decimals, the
// thousands grouped ("1.971,91", "-2.500,00"). ZellbetragLesen reads it
// back.
AnsiString BestandText(Currency betrag);

// The message that refuses a line's amount (zeile counted from 0): "Zeile
// 3: Brutto muss ein Betrag sein (wie 12,50 oder -12,50)"; empty when the
// text reads.
AnsiString BetragFehler(int zeile, const AnsiString& text);

// The first line that does not read: its index, the grid column of the
// cell at fault and the German text that names both ("Zeile 3:
// Belegnummer muss eine Zahl sein", lines counted from 1). Zeile -1: every
// line reads.
struct TKassenFehler {
    int Zeile = -1;
    int Spalte = 0;
    AnsiString Meldung;
};

// The lines with a day (the others are not saved) as rows of the month:
// day 1 to the month's last day, a whole receipt number, a readable amount
// and tax rate (empty: 0). Checked in the order of the lines and, in a
// line, of the columns.
TKassenFehler ZeilenLesen(const std::vector<TKassenTexte>& texte, int jahr, int monat,
                          std::vector<TKassenZeile>& zeilen);

// The month as stored now (jetzt) with what a form changed in it since it
// loaded alt (its lines now neu): the lines it added are added, the lines it
// deleted are left out where they are still stored as loaded (a changed
// line is the old one deleted and the new one added); every other stored
// line stays as it is. In the order of day, receipt number and suffix, the
// stored lines before the added ones among equals.
std::vector<TKassenZeile> MonatZusammenfuehren(const std::vector<TKassenZeile>& alt,
                                               const std::vector<TKassenZeile>& neu,
                                               const std::vector<TKassenZeile>& jetzt);

enum class TSpeichern { Gespeichert, Geaendert };

// Replaces the month's rows by neu when the stored ones are still alt
// (Geaendert otherwise, nothing written). Any failure rolls back and is
// passed on.
TSpeichern MonatSchreiben(dac::TZadDatabase& db, int jahr, int monat, const std::vector<TKassenZeile>& alt,
                          const std::vector<TKassenZeile>& neu);

}  // namespace accounting
