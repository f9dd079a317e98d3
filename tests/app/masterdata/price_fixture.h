/*
 * Extends the article client with a small, fully known trade history and an editor holding an open
 * invoice, so that tests can compare prices, documents and positions with literal values. SetUp
 * runs for each test after the base class has connected the client and created the articles.
 * Raster is called by the test itself when it needs rows in the editor's grid. Both work on the
 * main form h_ inherited from the base.
 */
#pragma once
// The article client with supplier 70002 on 4711 and 4712, customer 10005
// "Schmidt" with invoices 1001 (01.03.2026: 4711, 2 x 12,50) and 1002
// (05.03.2026: 4711, 1 x 13,00) and a quote with 4711, customer 10006 with
// invoice 1003 (4712), purchase orders 5001 (10.02.2026) and 5002
// (20.02.2026) with 4711 from 70002; the editor holds an invoice of 10005.

#include <string>

#include "app/shell/main_form.h"
#include "app/shell/position_grid.h"
#include "tests/app/masterdata/article_client.h"

namespace testsupport {

class PreisClientTest : public ArtikelClientTest {
protected:
    void SetUp() override {
        // Has to come first: the statements below need the connected client and the article rows.
        ArtikelClientTest::SetUp();
        Sql("DELETE FROM Dokumente");
        // Documents and positions of the base are removed, so that the rows below are the only
        // ones.
        Sql("DELETE FROM Positionen");
        Sql("UPDATE Artikel SET Lieferant = 70002 WHERE Nummer = '4711' OR Nummer = '4712'");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Schmidt', 'Schmidt "
            "KG', 'Bonn')");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10006, 'Weber', 'Weber OHG', "
            "'Kiel')");
        const char* dokumente[] = {"(1001, 'R', '10005', 'Schmidt', '01.03.2026')",
                                   "(1002, 'R', '10005', 'Schmidt', '05.03.2026')",
                                   "(1003, 'R', '10006', 'Weber', '02.03.2026')",
                                   "(1004, 'A', '10005', 'Schmidt', '06.03.2026')",
                                   "(5001, 'C', '70002', 'O''Brien KG', '10.02.2026')",
                                   "(5002, 'C', '70002', 'O''Brien KG', '20.02.2026')"};
        for (const char* d : dokumente) {
            Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum) "
                            "VALUES ") +
                d);
        }
        // Document number and kind together link a position to its document above. The totals
        // agree with quantity times unit price, for example 100 x 5.9 = 590; keep that when
        // changing a row.
        const char* positionen[] = {
            "(1001, 'R', 1, '4711', 'Schraube M8 verzinkt', 2, 'Stk', 12.5, 0, 25, 1, 'MA', '', 0, "
            "'Lang 1001')",
            "(1002, 'R', 1, '4711', 'Schraube M8 verzinkt', 1, 'Stk', 13, 0, 13, 1, 'MA', 'B-7', "
            "0, '')",
            "(1003, 'R', 1, '4712', 'Schraube M10', 4, 'Stk', 1, 0, 4, 1, 'MA', '', 0, '')",
            "(1004, 'A', 1, '4711', 'Schraube M8 verzinkt', 5, 'Stk', 12.5, 0, 62.5, 1, 'MA', '', "
            "0, '')",
            "(5001, 'C', 1, '4711', 'Schraube M8 verzinkt', 100, 'Stk', 5.9, 0, 590, 1, 'MA', "
            "'L-1', 70002, '')",
            "(5002, 'C', 1, '4711', 'Schraube M8 verzinkt', 50, 'Stk', 6.1, 0, 305, 1, 'MA', "
            "'L-2', 70002, '')"};
        for (const char* p : positionen) {
            Sql(std::string("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", ArtNr, "
                            "Bezeichnung, Menge, ME, EPreis, "
                            "Rabatt, GPreis, SC, PosArt, BestNr, Lieferant, Langtext) VALUES ") +
                p);
        }
        // Starts from an empty document before the header is filled, so the grid has no rows until
        // Raster is called.
        h_.Dokument = shell::TDokument{};
        h_.DokKopf.DokArt = 'R';
        h_.DokKopf.Kundennummer = "10005";
        h_.DokKopf.Kurzbez = "Schmidt";
        h_.Bearbeitung = true;
    }

    // Fills the editor's grid: each row "nr|art|preis" (description "Pos nr",
    // quantity 1).
    void Raster(std::initializer_list<const char*> zeilen) {
        shell::TPositionGrid& g = h_.Dokument.Positionen;
        g.Clear();
        // The rows must exist before the cells are written by index.
        g.SetRowCount(static_cast<int>(zeilen.size()));
        int r = 0;
        for (const char* z : zeilen) {
            const std::string s(z);
            // In "2|AL|10,00" the bars are at 1 and 4, which gives the number 2, the kind AL and
            // the price 10,00. Both bars are required: with just one, b is npos, b + 1 wraps to 0
            // and the whole row lands in the price cell.
            const size_t a = s.find('|');
            const size_t b = s.find('|', a + 1);
            g.Cell(shell::kSpPosNr, r) = s.substr(0, a);
            g.Cell(shell::kSpBezeichnung, r) = "Pos " + s.substr(0, a);
            g.Cell(shell::kSpMenge, r) = "1";
            g.Cell(shell::kSpME, r) = "Stk";
            g.Cell(shell::kSpPosArt, r) = s.substr(a + 1, b - a - 1);
            // The price is stored as text and unchecked, so a test can place an unreadable one
            // such as "x".
            g.Cell(shell::kSpEPreis, r) = s.substr(b + 1);
            g.Cell(shell::kSpRabatt, r) = "0";
            g.Cell(shell::kSpSC, r) = "1";
            ++r;
        }
        g.SetCurrent(0, 1);
    }
};

}  // namespace testsupport
