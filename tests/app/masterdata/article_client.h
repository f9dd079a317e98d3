/*
 * Prepares a client with registered article forms and a small set of articles, documents and one
 * supplier for tests to build on. The base SetUp runs first, then forms and defaults are set, then
 * the rows are inserted by plain SQL. Tests compare exact lists and sums from these rows, so an
 * added article or position changes their expected results.
 */
#pragma once
// The customer client plus article groups 001 "Schrauben" and 002 "Dübel",
// articles 4711 "Schraube M8 verzinkt" (VK 12,50 / 11,00 / 10,00, EK 6,00,
// group 001, stock kept), 4712 "Schraube M10" (group 001), 4713 "O'Ring
// 12" (group 002) and "4'11" "Rohr 15 mm" (group 002), invoices with 4711
// x 2 and x 3, a quote with 4711 x 5, supplier 70002; the forms of
// articles and stock are registered.

#include "app/masterdata/article_forms.h"
#include "app/masterdata/master_forms.h"
#include "tests/app/masterdata/customer_client.h"

namespace testsupport {

class ArtikelClientTest : public KundenClientTest {
protected:
    void SetUp() override {
        KundenClientTest::SetUp();
        masterdata::StammformulareAnmelden(h_);
        masterdata::ArtikelformulareAnmelden(h_);
        // These two defaults fill unit and tax key of a new article.
        h_.GlobEinst.StandardME = "Stk";
        h_.GlobEinst.StandardSteuer = 1;
        Sql("INSERT INTO AGR (Nummer, KurzBez) VALUES ('001', 'Schrauben')");
        // The umlaut needs the _ansi conversion; the pure ASCII statements do without it.
        Sql("INSERT INTO AGR (Nummer, KurzBez) VALUES ('002', 'Dübel')"_ansi);
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, EK, UST, VK, VK2, VK3, VKist, AGR, Bestand, "
            "Bestandfuehren, EKSchnitt, LetztVK, Langtext, Zusatz1, Zusatz2, Zusatz3, Zusatz4, Zusatz5, Zusatz6) "
            "VALUES ('4711', 'Schraube M8 verzinkt', 'Stk', 6, 1, 12.5, 11, 10, 'netto', '001', 10, true, 1, 0, "
            "'Langtext 4711', '', '', '', '', '', '')");
        for (const char* zeile : {"('4712', 'Schraube M10', '001', false)", "('4713', 'O''Ring 12', '002', false)",
                                  "('4''11', 'Rohr 15 mm', '002', true)"}) {
            // The columns common to these articles are slipped in before the closing bracket:
            // "(..., false)" becomes "(..., false, 0, '', ...)". Prices are not given, so just
            // 4711 has them.
            Sql(std::string("INSERT INTO Artikel (Nummer, Bezeichnung, AGR, Bestandfuehren, LetztVK, Zusatz1, Zusatz2, "
                            "Zusatz3, Zusatz4, Zusatz5, Zusatz6) VALUES ") +
                std::string(zeile).insert(std::string(zeile).size() - 1, ", 0, '', '', '', '', '', ''"));
        }
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum) VALUES (2001, 'R', '10001', '01.06.2026')");
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum) VALUES (2002, 'R', '10002', '02.06.2026')");
        // Number 2001 is used twice, as R and as A. A sum that joins by number alone would count
        // the quote's 5 as well and give 10 instead of 5.
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Datum) VALUES (2001, 'A', '10002', '03.06.2026')");
        const char* positionen[] = {"(2001, 'R', 1, 2)", "(2002, 'R', 1, 3)", "(2001, 'A', 1, 5)"};
        for (const char* p : positionen) {
            // Same insertion as above: "(2001, 'R', 1, 2)" becomes "(2001, 'R', 1, 2, '4711',
            // 'MA')".
            Sql(std::string("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Menge, ArtNr, PosArt) VALUES ") +
                std::string(p).insert(std::string(p).size() - 1, ", '4711', 'MA'"));
        }
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Ort) VALUES (70002, 'O''Brien KG', 'Hamburg')");
    }
};

}  // namespace testsupport
