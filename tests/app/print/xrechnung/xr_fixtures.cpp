/*
 * Puts the data of the e-invoice tests in place: client and customer as database rows, and a whole
 * document straight in the main form's editor. MandantAnlegen runs its inserts through the form,
 * so a database has to be connected first. BelegLaden replaces h.Dokument, fills header, texts,
 * rows and surcharge, and works out the totals last. The customer number 10001, written by both,
 * ties the document to its customer.
 */
#include "tests/app/print/xrechnung/xr_fixtures.h"

#include "app/shell/document_totals.h"
#include "app/shell/position_grid.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/main_form_client.h"

namespace xrtest {

using namespace rtl::literals;
using rtl::AnsiString;
using rtl::Currency;

namespace {

// One grid row as text, numbers with the decimal comma. The pointers refer to string literals, so
// a copied row stays valid.
struct Zeile {
    const char* bezeichnung;
    const char* menge;
    const char* me;
    const char* preis;
    const char* rabatt;
    const char* sc;
    const char* posArt;
    const char* langtext;
};

}  // namespace

// Call it once per database, since a second call inserts the same rows again. Konto1 takes the
// IBAN and BLZ1 the BIC.
void MandantAnlegen(shell::TFormHaupt& h) {
    testsupport::Ausfuehren(h,
                            "INSERT INTO Adressen (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, "
                            "PLZ, Ort, Bank1, Konto1, BLZ1, EMail, "
                            "StNr, UStID) VALUES (1, 'Mandant', 'Fliesen Huber GmbH', '', '', "
                            "'Bahnhofstraße 2', '89231', 'Neu-Ulm', "
                            "'Sparkasse Ulm', 'DE02120300000000202051', 'BYLADEM1001', "
                            "'info@fliesen-huber.example', '151/815/08156', "
                            "'DE123456789')"_ansi);
    // Art 'A' with number 1 ties the contact to the address above.
    testsupport::Ausfuehren(
        h,
        "INSERT INTO Ansprechpartner (Art, Nummer, Name, Telefon, EMail) VALUES "
        "('A', 1, 'Hans Huber', '0731 123456', 'huber@fliesen-huber.example')");
    // The customer of the fixture documents, whom their e-invoices go to.
    testsupport::Ausfuehren(h,
                            "INSERT INTO Kunden (Nummer, Kurzbez, Name1, EMail) VALUES "
                            "(10001, 'Ulm', 'Stadt Ulm', 'rechnung@stadt-ulm.example')");
}

void BelegLaden(shell::TFormHaupt& h, Beleg beleg) {
    shell::TDokument& d = h.Dokument;
    // A fresh document first, so that the surcharge of a fixture loaded before cannot stay in this
    // one.
    d = shell::TDokument{};
    shell::ThKnd& k = d.Kopf;
    k.DokArt = beleg == Beleg::Gutschrift ? 'G' : 'R';
    k.Kundennummer = "10001";
    k.Name1 = "Stadt Ulm";
    k.Name2 = "";
    k.Asp = "Bauamt";
    k.Strasse = "Marktplatz 1";
    k.PLZ = "89073";
    k.Ort = "Ulm";
    k.LeitwegID = "08421-1234-56";
    k.Bestellnummer = "B-77";
    k.Bauvorhaben = "Rathaus & Schule";
    k.UStID = "DE987654321";
    k.NettoTage = 30;
    k.Skonto = Currency::FromInt(2);
    k.SkontoTage = 10;
    k.Leistungsdatum = rtl::EncodeDate(2026, 12, 1);
    k.RechnungszeitraumVon = rtl::EncodeDate(2026, 11, 1);
    k.RechnungszeitraumBis = rtl::EncodeDate(2026, 11, 30);
    // The index is the tax code from a row's sc cell: "2" means 7 %, and code 0 stays at zero.
    k.Steuer = {};
    k.Steuer[1] = Currency::FromInt(19);
    k.Steuer[2] = Currency::FromInt(7);
    k.Steuer[3] = Currency::FromInt(19);
    // Number and date belong to the editor, so the reset above leaves them alone. With 30 days
    // net, 13.12.2026 falls due on 12.01.2027.
    h.Editor.ReNr = "1042";
    h.Editor.ReDat = "13.12.2026";
    d.Vortext =
        "{\\rtf1\\ansi Sehr geehrte Damen & Herren,\\par wir berechnen <netto> 5 \\'80 f\\'fcr Ihr "
        "Rathaus.\\par}";
    d.Endtext = "{\\rtf1\\ansi Mit freundlichen Gr\\'fc\\'dfen\\par}";
    d.ZB = "{\\rtf1\\ansi Zahlbar innerhalb von 30 Tagen ohne Abzug.\\par}";

    std::vector<Zeile> zeilen;
    if (beleg == Beleg::NurCode0) {
        zeilen = {{"Beratung", "3", "Std.", "80,00", "0", "0", "MA", ""},
                  {"Fahrtkosten", "1", "psch", "25,50", "0", "0", "MA", ""}};
    } else {
        // The place in this list is the row number in the grid. A test changes the text row by its
        // index 6, so a row put in before it would break that test.
        zeilen = {{"Fliesen verlegen", "12,5", "m\xb2", "40,00", "0", "1", "MA",
                   "{\\rtf1\\ansi Wand & Boden <Bad> \\'e4\\'f6\\'fc\\par}"},
                  {"Kleber", "3", "Sack", "19,99", "10", "1", "MA", ""},
                  {"Arbeitszeit", "2", "Std.", "55,00", "0", "3", "MA", ""},
                  {"Fachbuch", "1", "Stk", "24,90", "999", "2", "MA", ""},
                  {"Spende", "1", "Stk", "50,00", "0", "0", "MA", ""},
                  {"Nullmenge", "0", "Stk", "10,00", "0", "1", "MA", ""},
                  {"", "", "", "", "", "", "FT", "{\\rtf1\\ansi Hinweis\\par}"},
                  {"Altmaterial", "1", "Stk", "-5,10", "0", "1", "MA", ""}};
    }
    shell::TPositionGrid& g = d.Positionen;
    g.SetRowCount(static_cast<int>(zeilen.size()));
    for (int r = 0; r < static_cast<int>(zeilen.size()); ++r) {
        const Zeile& z = zeilen[static_cast<size_t>(r)];
        g.Cell(shell::kSpBezeichnung, r) = z.bezeichnung;
        g.Cell(shell::kSpMenge, r) = z.menge;
        g.Cell(shell::kSpME, r) = z.me;
        g.Cell(shell::kSpEPreis, r) = z.preis;
        g.Cell(shell::kSpRabatt, r) = z.rabatt;
        g.Cell(shell::kSpSC, r) = z.sc;
        g.Cell(shell::kSpPosArt, r) = z.posArt;
        g.Cell(shell::kSpLangtext, r) = z.langtext;
    }
    // NurCode0 matches neither branch and stays without a surcharge.
    if (beleg == Beleg::Prozentzuschlag || beleg == Beleg::Gutschrift) {
        d.Zuschlag.ZuschlagProzent = Currency::Parse("2,5");
        d.Zuschlag.ZuschlagSteuer = 1;
        d.Zuschlag.ZuschlagText = "Anfahrt";
    } else if (beleg == Beleg::Absolutrabatt) {
        // With ZuschlagAbsolut set, -20 is an amount and not a percentage; the minus sign makes it
        // a discount.
        d.Zuschlag.ZuschlagProzent = Currency::FromInt(-20);
        d.Zuschlag.ZuschlagAbsolut = true;
        d.Zuschlag.ZuschlagSteuer = 1;
        d.Zuschlag.ZuschlagText = "Treuerabatt";
    }
    // Last, because the totals must match the rows, rates and surcharge set above.
    d.Summen =
        shell::PositionenAnzeigen(g, h.Summenvorgaben(), h.Positionsrechnung(), true, "", nullptr);
}

}  // namespace xrtest
