#pragma once
// The customer client plus three suppliers (70001 "Meier GmbH", 70002
// "O'Brien KG", 70003 "Meier Bau GmbH"), incoming invoices and credit notes
// of 70001 with the supplier's numbers "RE-4711-A", "4711" and "998", their
// payments in the journal, addresses 500 to 502 and the counters
// LetztLiefNr 70010, LetztAdrNr 502. The forms of this part are registered.

#include "app/masterdata/master_forms.h"
#include "app/print/placeholders.h"
#include "tests/app/masterdata/customer_client.h"

namespace testsupport {

class LieferantenClientTest : public KundenClientTest {
protected:
    void SetUp() override {
        KundenClientTest::SetUp();
        masterdata::StammformulareAnmelden(h_);
        Sql("UPDATE Globals SET LetztLiefNr = 70010, LetztAdrNr = 502");
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, Name2, ASP, Strasse, PLZ, Ort, Fax) VALUES "
            "(70001, 'Meier GmbH', 'Meier GmbH', 'Holzhandel', 'Frau Meier', 'Lagerweg 1', '23843', "
            "'Bad Oldesloe', '04531 9')");
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Ort) VALUES (70002, 'O''Brien KG', 'Hamburg')");
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Ort) VALUES (70003, 'Meier Bau GmbH', 'Kiel')");
        // Incoming invoices S and a credit note T of 70001; open amounts
        // positive as the payments store them.
        const char* dokumente[] = {
            "(9001, 'S', '70001', 'RE-4711-A', '10.03.2026', 500, 500)",
            "(9002, 'S', '70001', '4711', '11.03.2026', 120.4, 120.4)",
            "(9003, 'T', '70001', '998', '12.03.2026', 50, 50)",
            "(9004, 'S', '70001', '12', '13.03.2026', 80, 0)",
            "(9005, 'S', '70002', '4711-B', '14.03.2026', 10, 10)"};
        for (const char* d : dokumente) {
            Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, KopfFeld1, Datum, GesBrutto, "
                            "Offen) VALUES ") + d);
        }
        const char* journal[] = {"('ZA', 'Zahlung 1', 9001, 'S', '01.04.2026', 100, 0)",
                                 "('ZA', 'Zahlung 2', 9002, 'S', '02.04.2026', 20, 0)",
                                 "('EE', 'Erstattung', 9003, 'T', '03.04.2026', 5, 0)",
                                 "('ZA', 'Andere', 9005, 'S', '04.04.2026', 1, 0)"};
        for (const char* j : journal) {
            Sql(std::string("INSERT INTO Journal (Buchungsart, Buchungstext, Rechnungsnummer, DokArt, Datum, "
                            "BetragBrutto, BetragSkonto) VALUES ") + j);
        }
        for (int n = 500; n <= 502; ++n) {
            Sql("INSERT INTO Adressen (Nummer, Kurzbez, Name1, Ort, Strasse) VALUES (" + std::to_string(n) +
                ", 'Adresse " + std::to_string(n) + "', 'Name " + std::to_string(n) + "', " +
                (n == 501 ? "'Bad Oldesloe'" : "'Kiel'") + ", 'Weg " + std::to_string(n) + "')");
        }
    }
    void TearDown() override {
        print::KundenzusatzFormularRegistrieren({});
        KundenClientTest::TearDown();
    }
};

}  // namespace testsupport
