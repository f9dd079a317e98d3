#pragma once
// The after-print routine of the document editor: a printed invoice or
// delivery note is booked out of stock, and a printed dunning letter raises
// the dunning level of its invoices.
//
// Stock: Globals.Bestandsfuehrung says which kind books ("Rechnung": "R"
// as movements "AR", "Lieferschein": "L" as "AL"). Every article row ("MA")
// whose article is kept in stock lowers its Bestand by the row's quantity
// and gets a movement row. Movements of an earlier booking of the same
// number are deleted with their quantities given back, when the user says
// so; otherwise nothing is booked again. All of it is one transaction: a
// failure leaves stock and movements as they were and says so.
//
// Dunning: the marked rows (" x") of the letter's customer raise their
// invoice's Mahnstufe by one and set LetzteMahnung to today, all invoices
// in one transaction.

#include <functional>
#include <vector>

#include "app/shell/position_grid.h"
#include "platform/rtl/cp1252.h"

namespace shell {

using rtl::AnsiString;

class TFormHaupt;

// A row of the dunning form's list: mark (" x" when chosen), customer
// number, invoice number.
struct TMahnZeile {
    AnsiString Markierung;
    AnsiString Kundennummer;
    AnsiString Rechnungsnummer;
};

struct TLagerbuchung {
    // The document's kind, or the print kind ("M" dunning letter).
    char DokArt = 'R';
    // The positions of the printed document.
    TPositionGrid Zeilen;
    // The number as shown (written into the movements) and the number of
    // the save before printing (what earlier movements are found by).
    AnsiString ReNr;
    AnsiString SpeicherNummer;
    // Dunning letter: its customer and the dunning form's rows.
    AnsiString MahnKundennummer;
    std::vector<TMahnZeile> MahnZeilen;
};

void Lagerbuchung(TFormHaupt& haupt, const TLagerbuchung& daten);

// Called before each write of the booking with the table's name; tests
// make it throw to see the whole transaction go back.
extern std::function<void(const char* tabelle)> LagerbuchungSchreibt;

// The quantity of a grid text ("2,5"); unreadable text gives 0.
double Menge(const AnsiString& text);

}  // namespace shell
