#pragma once
// Payments against one open item: what every posting form shows and the one
// routine that writes a posting.
//
// An open item is a row of Dokumente (found by Nummer and DokArt together):
// "R" invoice and "G" credit note of a customer, "S" invoice and "T" credit
// note of a supplier. A posting subtracts the payment and the cash discount
// from Offen, adds them to BezahltBrutto and BezahltSkonto, dates the row
// (BezahltAm) and appends one Journal row. Both writes are one transaction
// of the client's database, and the item's amounts are read again inside it
// under the table's write lock: a posting made meanwhile on another
// workstation is never overwritten, and a posting the form judged against
// amounts the item no longer holds is refused with the ones it holds, so
// the user is asked again on those.

#include <functional>
#include <optional>
#include <stdexcept>

#include "engine/access/zad_database.h"
#include "platform/db/dataset.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace accounting {

using rtl::AnsiString;
using rtl::Currency;

// The item as the posting forms read it from their query's current row.
struct TOPPosten {
    int Nummer = 0;
    char DokArt = 'R';
    Currency GesBrutto, Offen, BezahltBrutto, BezahltSkonto;
    bool IstDauerrechnung = false;
    AnsiString KopfFeld1;
};

// The item on the dataset's current row.
TOPPosten PostenLesen(db::TDataSet& ds);

// Who posts: the customer dialog and the debtor page; the supplier dialog
// (the supplier's invoice number in brackets); the creditor page (without).
enum class TOPSeite { Kunde, Lieferant, Kreditor };

// What a form shows for an item before the user types.
struct TOPEinrichtung {
    AnsiString Buchungsart;     // "ZE", "EM", "ZA", "EE"
    AnsiString JournalDokArt;   // "R", "G", or the item's own kind
    AnsiString Kopf;            // the header panel's caption
    AnsiString Buchungstext;    // the default booking text
    bool SkontoMoeglich = true; // cash discount and "Rest ->" enabled
};
TOPEinrichtung Einrichten(const TOPPosten& p, TOPSeite seite);

// The three values a posting leaves on the item.
struct TOPBetraege {
    Currency Offen, Bezahlt, Skonto;
};

// A typed amount, read as typed (platform/rtl/number_input.h: "2.000,00",
// "12.50"); false when it is no number.
bool BetragLesen(const AnsiString& text, Currency& betrag);
// The item after paying zahl with discount skonto; nothing when either
// text is no number.
std::optional<TOPBetraege> BetraegeBerechnen(const TOPPosten& p, const AnsiString& zahl,
                                             const AnsiString& skonto);

// Texts of the forms: "1.234,56 €" and "1234,56".
AnsiString WaehrungsText(Currency betrag);
AnsiString FestText(Currency betrag);
// "Rest ->": the open amount less the payment (no number: 0), as money ("19,00").
AnsiString RestText(const TOPPosten& p, const AnsiString& zahl);
// A discount of prozent percent of the open amount: payment and discount
// texts. The payment is the open amount less the discount to the cent, so
// the two always add up to the open amount.
struct TOPProzent {
    AnsiString Zahlbetrag, Skontobetrag;
};
TOPProzent ProzentSkonto(const TOPPosten& p, const AnsiString& prozent);
// The question when a posting leaves the item not settled.
AnsiString RestFrage(Currency neuOffen);

// One posting as the forms hand it over.
struct TOPBuchung {
    int Nummer = 0;
    char DokArt = 'R';
    AnsiString Buchungsart, JournalDokArt, Buchungstext;
    rtl::TDateTime Datum = 0;
    Currency Zahlbetrag, Skonto;
    // False for a recurring invoice: only the journal row is written.
    bool DokumentAendern = true;
    // The item's amounts the posting was judged against (as the form read
    // them: Offen, BezahltBrutto, BezahltSkonto). When the row holds others
    // at the moment of the posting (another workstation posted meanwhile),
    // nothing is written and EOPVeraendert tells what it holds. Without
    // them the posting goes on the amounts stored.
    std::optional<TOPBetraege> Stand;
};

// A posting refused because the item's amounts changed since the form read
// them; Jetzt and GesBrutto are what the row holds now.
class EOPVeraendert : public std::runtime_error {
public:
    EOPVeraendert(const TOPBetraege& jetzt, Currency gesBrutto);
    TOPBetraege Jetzt;
    Currency GesBrutto;
};

// Writes the posting: the item's row and the journal row in one
// transaction of db, committed before it returns. Throws on any failure,
// after rolling both back. The answer is what the item holds afterwards.
// A workstation that finds the table locked tries again for ten seconds;
// an item another workstation has open for editing is refused at once
// (shell::EAnderswoGehalten); an item whose amounts are no longer b.Stand
// is refused with EOPVeraendert.
TOPBetraege OPBuchen(dac::TZadDatabase& db, const TOPBuchung& b);

// Writes off the ranges (texts as typed: both of a range filled or it is
// left out) as fully paid on datum, without journal rows: invoices that
// are not recurring, credit notes of any kind. Both ranges in one
// transaction. False, with nothing written, when a filled range edit does
// not read as a whole number. A document of a range another workstation
// has open for editing refuses the whole write-off at once
// (shell::EAnderswoGehalten).
bool OPAusbuchen(dac::TZadDatabase& db, const AnsiString& reVon, const AnsiString& reBis,
                 const AnsiString& guVon, const AnsiString& guBis, rtl::TDateTime datum);

// Test hook: called with "aktualisiert" after the item's row is written and
// "eingetragen" after the journal row, both before the commit.
extern std::function<void(const char* stelle)> OPBuchungHaken;

}  // namespace accounting
