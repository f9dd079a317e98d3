/*
 * Builds the database and the logged-in main form that the customer card tests start from, and
 * gives them short ways to run SQL, read rows and open the card. SetUp connects h_ to a client in
 * a temporary folder and fills it through Sql; tests then act on the card from Karte() and compare
 * either the database, through Werte, or a dataset, through Nummern. Both return plain joined
 * text, so a whole result fits one expectation. TearDown checks that the announced messages
 * appeared. Many expected values in the tests are worked out from the rows inserted here, so
 * changing a row changes results elsewhere.
 */
#pragma once
// A main form connected to a fresh client holding four customers (10001
// "Müller & Söhne" in Bad Oldesloe, 10002 "O'Neill", 10003 "Äpfel Kühn",
// 10004 with gross invoices), their documents and journal rows, payment
// terms "Sofort" as the client's default and the customer counter at
// 10041; an administrator is logged in, messages are scripted.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/masterdata/customer_card.h"
#include "app/shell/main_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

using namespace rtl::literals;

class KundenClientTest : public ::testing::Test {
protected:
    // Connecting comes first, since every statement after it runs through h_. The user and rights
    // are set before any card is shown.
    void SetUp() override {
        ClientVerbinden(h_, dir_.path());
        h_.AktBenutzer = "Admin";
        h_.IstAdmin = true;
        h_.Rechte = rtl::AnsiString(80, 'J');
        // The counter holds the last number given out, so the first new customer gets 10042.
        Sql("UPDATE Globals SET LetztKundNr = 10041, Zahlungsbedingungen = 'Sofort'");
        Sql("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage) VALUES ('Sofort', 2, 10, 30)");
        Sql("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage) VALUES ('Monat', 3, 14, 60)");
        Sql("INSERT INTO Zuschlaege (Bezeichnung, Fuer, Prozent, ZuschlagAbsolut, ZuschlagSteuer) "
            "VALUES ('Maut', 'Anfahrt', 12.5, true, 1)");
        // Statements with umlauts carry the _ansi suffix; the others are plain ASCII and do
        // without it.
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, PLZ, Ort, Telefon, Fax, Funk, "
            "Briefanrede, Bruttorechnung) VALUES (10001, 'Müller & Söhne', 'Müller & Söhne GmbH', 'Werkstatt', "
            "'Herr Müller', 'Meierstraße 3', '23843', 'Bad Oldesloe', '04531 1', '04531 2', '0171 3', "
            "'Sehr geehrter Herr Müller', false)"_ansi);
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort, Bruttorechnung) VALUES "
            "(10002, 'O''Neill', 'O''Neill Ltd', 'Hafenweg 1', '20457', 'Hamburg', false)");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort, Bruttorechnung) VALUES "
            "(10003, 'Äpfel Kühn', 'Kühn', 'Obstweg 2', '23552', 'Lübeck', false)"_ansi);
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Strasse, PLZ, Ort, Bruttorechnung) VALUES "
            "(10004, 'Brutto AG', 'Brutto AG', 'Marktplatz 4', '24103', 'Kiel', true)");
        // Documents of 10001: every kind; open items R 100,00, R 250,50,
        // G 30,00 (open amounts stored positive) and a paid R.
        const char* dokumente[] = {
            "(1001, 'R', '10001', '15.03.2026', 100, 100)", "(1002, 'R', '10001', '20.04.2026', 250.5, 250.5)",
            "(1003, 'G', '10001', '02.05.2026', 30, 30)",   "(1004, 'R', '10001', '03.06.2025', 80, 0)",
            "(5001, 'A', '10001', '01.02.2026', 70, 0)",    "(6001, 'B', '10001', '01.03.2026', 70, 0)",
            "(7001, 'L', '10001', '01.04.2026', 0, 0)",     "(8001, 'S', '10001', '01.04.2026', 5, 5)",
            "(1005, 'R', '10002', '05.05.2026', 40, 40)"};
        // Only 1005 belongs to another customer; it shows that lists and deletions keep to their
        // own customer.
        for (const char* d : dokumente) {
            Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum, GesBrutto, Offen) VALUES ") +
                d);
        }
        // Position 2 goes in before position 1, so that a list in the right order proves sorting.
        Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung, Menge, ArtNr, PosArt, Langtext) VALUES "
            "(1001, 'R', 2, 'Schrauben', 10, 'S1', 'MA', 'Edelstahl, lang')");
        Sql("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung, Menge, ArtNr, PosArt) VALUES "
            "(1001, 'R', 1, 'Dübel', 5, 'D1', 'MA')"_ansi);
        // Two payments on 1001 and one on 1002 let a filter by invoice number be told from the
        // full journal.
        Sql("INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
            "BetragSkonto) VALUES ('ZE', 'Teilzahlung', 1001, 'R', '01.04.2026', 100, 0)");
        Sql("INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
            "BetragSkonto) VALUES ('ZE', 'Rest', 1001, 'R', '02.04.2026', 50.25, 0)");
        Sql("INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, BetragBrutto, "
            "BetragSkonto) VALUES ('ZE', 'Anzahlung', 1002, 'R', '03.05.2026', 20, 0)");
    }

    // Announced messages that never came are reported here, even if a test did not verify them
    // itself.
    void TearDown() override { messages_.Verify(); }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    // Fields are joined by ";" and rows by "|", for example
    // "10002;777;Lager|10001;4711;Baustelle".
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }

    // The card, shown (its show handler ran).
    masterdata::TKundenstamm& Karte() {
        masterdata::TKundenstamm& k = h_.Formular<masterdata::TKundenstamm>();
        k.show();
        return k;
    }

    // The numbers of the rows a dataset shows, "|"-joined; the current row
    // is kept.
    static rtl::AnsiString Nummern(db::TDataSet& ds, const char* feld = "Nummer") {
        rtl::AnsiString out;
        // A closed dataset gives the same empty text as one without rows; a test that cares must
        // ask Active() too.
        if (!ds.Active()) return out;
        // An empty dataset has no record to mark, so the bookmark stays empty and the return to it
        // below is skipped.
        const db::TBookmark zeichen = ds.IsEmpty() ? db::TBookmark{} : ds.GetBookmark();
        for (ds.First(); !ds.Eof(); ds.Next()) out += (out.empty() ? "" : "|") + ds.FieldByName(feld)->AsString();
        if (!zeichen.empty()) ds.GotoBookmark(zeichen);
        return out;
    }

    // Members are destroyed in reverse order: the main form goes first, while the message script
    // and the client's folder still exist.
    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
};

}  // namespace testsupport
