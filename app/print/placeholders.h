#pragma once
// Placeholders: a field name between two "@" ("@Dokumentnummer@") in a
// layout's text field or in a document's rich text, replaced at print time.
//
// Rules of both tables: a placeholder is the exact, case-sensitive text; only
// its first occurrence is replaced; the table is worked in order, so a value
// holding a later placeholder is replaced again. Amounts called fixed have
// two decimals (rounded half away from zero), "," and no thousands
// separator; dates "dd.MM.yyyy", an unset date (0) is empty. Rich texts are
// searched in their RTF source (a placeholder split by formatting codes is
// not found) and take their values escaped, so a value cannot break the RTF.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "app/print/render_state.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

class QDialog;

namespace print {

using rtl::AnsiString;
using rtl::Currency;
using rtl::TDateTime;

// One row of the position grid: 21 text columns (0 number, 1 description,
// 2 quantity, 3 unit, 4 unit price, 5 discount percent, 6 total, 7 tax code,
// 8 long text, 9 article number, 10 kind "MA", "FT", "ZS", "AL", "EV", "NP",
// 11 supplier's order number, 12 extra text, 13 measurement chain,
// 14 supplier, 15..20 extra texts 1 to 6).
inline constexpr int kPositionsSpalten = 21;
using TPositionsZeile = std::array<AnsiString, kPositionsSpalten>;

// The document's sums as the editor computes them, rounded to cents.
struct TDruckSummen {
    std::array<Currency, 10> Netto{};
    std::array<Currency, 10> Ust{};
    Currency GesNettoOR;
    Currency GesNetto;
    Currency GesBrutto;
    // The surcharge; none when its text is empty.
    AnsiString ZuschlagText;
    // As entered: a percentage, or an amount when ZuschlagAbsolut.
    Currency ZuschlagProzent;
    bool ZuschlagAbsolut = false;
    int32_t ZuschlagSteuer = 0;
    Currency ZuschlagSumme;
};

// The dunning run's sums.
struct TMahnsummen {
    Currency Offen;
    Currency Zinsen;
    Currency Mahngebuehren;
    Currency Summe;
};

// The cash count's three totals (notes, coins, all).
struct TBargeldsummen {
    Currency Scheine;
    Currency Muenzen;
    Currency Gesamt;
};

// What only the print preview of things that are no document prints: the
// cash count (the count of each denomination as typed, 500 euro down to
// 1 cent) and the project's sums for a cost comparison.
inline constexpr int kStueckelungen = 15;
struct TVorschauWerte {
    std::array<AnsiString, kStueckelungen> Anzahl;
    TBargeldsummen Bargeldsummen;
    Currency SummeKosten;
    Currency SummeRechnungen;
};

// The client's own name, address, contact, tax numbers and bank account:
// the address with the short name "Mandant" (where the electronic invoice
// takes its seller from too). Printed by "@MandantName1@" ...
// "@MandantBIC@" in every area, for letterheads and footers.
struct TMandantDaten {
    AnsiString Name1;
    AnsiString Name2;
    AnsiString Strasse;
    AnsiString PLZ;
    AnsiString Ort;
    AnsiString Telefon;
    AnsiString Fax;
    AnsiString EMail;
    AnsiString Internet;
    AnsiString SteuerNr;
    AnsiString UStID;
    AnsiString Bank;
    AnsiString IBAN;
    AnsiString BIC;
};

// Everything the placeholders print besides the render state: the document
// header, the editor's controls, the settings and the print run.
struct TPlatzhalterDaten {
    // The document kind, or the print kind "M", "N", "Z", "F".
    char DokArt = 'R';
    // Header of the document.
    AnsiString Kundennummer;
    AnsiString Name1;
    AnsiString Name2;
    AnsiString Asp;
    AnsiString Strasse;
    AnsiString PLZ;
    AnsiString Ort;
    int32_t Auftragsnummer = 0;
    TDateTime Leistungsdatum = 0;
    TDateTime RechnungszeitraumVon = 0;
    TDateTime RechnungszeitraumBis = 0;
    std::array<AnsiString, 6> AllgZusatz;
    AnsiString Briefanrede;
    AnsiString Bestellnummer;
    AnsiString Bauvorhaben;
    AnsiString Vertragsnummer;
    AnsiString LeistungName;
    AnsiString LeistungStrasse;
    AnsiString LeistungPLZ;
    AnsiString LeistungOrt;
    AnsiString LeistungEMail;
    AnsiString LeistungTelefon;
    // Cash discount in percent, its days, the net days.
    Currency Skonto;
    int32_t SkontoTage = 0;
    int32_t NettoTage = 0;
    // Tax rate in percent per tax code, as stored with the document.
    std::array<Currency, 10> Steuer{};
    bool IstDauerrechnung = false;
    bool Bruttorechnung = false;
    // A credit note made as the cancellation of an invoice.
    bool Storno = false;
    AnsiString StornoRechnungsnummer;
    TDateTime StornoRechnungsdatum = 0;
    // Dokumente.KopfFeld1.
    AnsiString KopfFeld1;
    // The editor's number and date texts ("neu", "dd.MM.yyyy").
    AnsiString ReNr;
    AnsiString ReDat;
    // The project of the document; 0 none.
    int32_t AktProjektnummer = 0;
    // Settings: name quotes "Kostenvoranschlag", orders
    // "Auftragsbestätigung"; days to pay a dunning letter; the firm's name.
    bool Kostenvoranschlag = false;
    bool Auftragsbestaetigung = false;
    int32_t Mahnziel = 0;
    AnsiString Absender;
    TMandantDaten Mandant;
    // The period of an evaluation; the date of the last dunning letter.
    TDateTime DruckDatumVon = 0;
    TDateTime DruckDatumBis = 0;
    TDateTime LetzteMahnungDatum = 0;
    // The print run: the copy number (0 the first print) and the option to
    // print as a copy.
    int32_t KopieNr = 0;
    bool AlsKopie = false;
    TDateTime Heute = 0;
    TDruckSummen Summen;
    TMahnsummen Mahnsummen;
    // The position grid.
    std::span<const TPositionsZeile> Positionen;
    // The project's Bezeichnung ("" when there is no such project); asked
    // only for a rich text that holds "@Projektbezeichnung@" while the
    // project number is above 0. Unset: "".
    std::function<AnsiString(int32_t nummer)> ProjektBezeichnung;
    // Set: the text fields follow the print preview's vocabulary (its
    // omissions, the cash count and the project sums).
    const TVorschauWerte* Vorschau = nullptr;
};

// A layout text field's text with the placeholders of its area replaced
// (the area, row, tax code and discount texts come from the render state).
// A text without "@" comes back unchanged. A text that holds client
// placeholders ("@MandantTelefon@") all of which are empty becomes empty as
// a whole, so a label beside them ("Telefon ") does not print alone. A line
// of a text of several lines whose placeholders all came out empty drops
// out, so an address field has no empty line. "@LeistungsdatumText@" states
// an invoice's date of supply: "Leistungsdatum: 15.12.2026", else
// "Leistungszeitraum: 01.11.2026 bis 30.11.2026", else "Leistungsdatum
// entspricht Rechnungsdatum" (a credit note: nothing; other kinds nothing).
AnsiString TextfeldErsetzen(std::string_view text, const TPlatzhalterDaten& daten, const TRenderZustand& zustand);

// The rich-text placeholders of an opening, payment-terms or closing text.
// rtf false: the text is plain and takes the values as they are.
AnsiString PlatzhalterErsetzen(std::string_view text, const TPlatzhalterDaten& daten, bool rtf = true);

// One line of the customer's extra-lines dialog.
struct TKundenzusatzZeile {
    AnsiString Text;
    bool Anzeigen = false;
};

// "@Kundenzusatz@", first occurrence, replaced by the shown lines in order
// 1 to 6, each followed by an RTF paragraph break " \par " (a plain text:
// CR LF); the lines' text escaped. Without the placeholder the text comes
// back as it was.
AnsiString KundenzusatzEinsetzen(std::string_view text, const std::array<TKundenzusatzZeile, 6>& zeilen,
                                 bool rtf = true);

inline constexpr std::string_view kKundenzusatz = "@Kundenzusatz@";

// The customer's extra-lines form: the customers' part registers how it is
// made (a QDialog named "TFKundenzusatz" with line edits "Z1" to "Z6" and
// check boxes "CheckBox1" to "CheckBox6").
void KundenzusatzFormularRegistrieren(std::function<std::unique_ptr<QDialog>()> formular);

// For an opening text being edited: with "@Kundenzusatz@" in it the form is
// shown through the dialog runner; on OK the checked lines go in as
// KundenzusatzEinsetzen says. Cancelled, without the placeholder or while
// no form is registered, the text comes back as it was.
AnsiString KundenzusatzEinfuegen(std::string_view text, bool rtf = true);

// The statement that reads a project for "@Projektbezeichnung@".
AnsiString ProjektAbfrage(int32_t nummer);

}  // namespace print
