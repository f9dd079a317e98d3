// Splitting a purchase order into one draft order per supplier, on a fresh
// client with two suppliers.

#include <gtest/gtest.h>

#include <QPlainTextEdit>

#include <stdexcept>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/purchase_orders.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFBestProt.h"

namespace {

using namespace rtl::literals;
using shell::TBestellung;
using shell::TPositionGrid;
using testsupport::ScriptedMessages;

// pos, quantity, unit price, line total, tax code, article, kind, supplier.
TPositionGrid::Row Zeile(const char* pos, const char* bez, const char* menge, const char* ep,
                         const char* gp, const char* sc, const char* art, const char* kind,
                         const char* lief) {
    // Columns 8 and 11 to 13 are not set here and stay as the row type leaves them; the unit "Stk"
    // and the "0" in column 5 are the same in each row.
    TPositionGrid::Row z;
    z[0] = pos;
    z[1] = bez;
    z[2] = menge;
    z[3] = "Stk";
    z[4] = ep;
    z[5] = "0";
    z[6] = gp;
    z[7] = sc;
    z[9] = art;
    z[10] = kind;
    z[14] = lief;
    return z;
}

// Each test starts with a connected main form and an order holding four rows for suppliers 3 and
// 7, calls SBBestErzeugClick on it and then reads Dokumente and Positionen back through SQL.
// Messages are scripted beforehand, since they come up during the click.
class PurchaseOrdersTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClientVerbinden(h_, dir_.path());
        shell::SetToday(rtl::EncodeDate(2026, 3, 2));
        // The postcode has six characters on purpose: the order is expected to carry "12345", cut
        // to five.
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, ASP, PLZ, Ort) VALUES "
            "(3, 'Holz', 'Holz Huber', 'Frau Huber', '123456', 'Ulm')");
        Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, ASP, PLZ, Ort) VALUES "
            "(7, 'Farbe', 'Farben O''Neil', '', '89073', 'Ulm')");
        // Supplier 3 gets two rows and supplier 7 one. The "FT" text row names no supplier; it is
        // expected neither in an order nor in the question about missing suppliers.
        Zeilen({Zeile("1", "Brett", "2", "50", "100,00", "1", "B1", "MA", "3"),
                Zeile("2", "Lack", "1", "10", "10,00", "3", "L1", "MA", "7"),
                Zeile("3", "Leim", "4", "5", "20,00", "2", "L2", "MA", "3"),
                Zeile("FT", "Text", "", "", "", "", "", "FT", "")});
        // The index is the tax code in column 7 of a row. Supplier 3 has 100 at 19 % = 19 and 20
        // at 7 % = 1.40, so 140.40 gross; supplier 7 has 10 at 10 % = 1, so 11.
        b_.Vorgaben.Steuer[1] = rtl::Currency::FromInt(19);
        b_.Vorgaben.Steuer[2] = rtl::Currency::FromInt(7);
        b_.Vorgaben.Steuer[3] = rtl::Currency::FromInt(10);
        b_.Auftragsnummer = 77;
        b_.Formular = "Bestellung";
        b_.RichVortext = "Vortext";
        b_.SummenNeu = [this] { ++summenNeu_; };
    }
    void Zeilen(std::initializer_list<TPositionGrid::Row> zeilen) {
        for (const auto& z : zeilen) {
            // The grid starts with one empty row; it takes the first.
            int r = b_.Zeilen.RowCount();
            // Later calls append: after SetUp the grid has four rows, so a further row goes in at
            // index 4.
            if (r == 1 && b_.Zeilen.Zeile(0)[shell::kSpPosArt].empty()) {
                r = 0;
            } else {
                b_.Zeilen.InsertRow(r);
            }
            b_.Zeilen.Zeile(r) = z;
        }
    }
    void TearDown() override {
        // The hook lives outside the fixture and may hold a reference to a local of the test that
        // set it, so it must be cleared before the next test writes an order.
        shell::BestellungSchreibt = nullptr;
        shell::SetToday(0);
    }

    void Sql(std::string_view sql) { testsupport::Ausfuehren(h_, sql); }
    void Entwuerfe(int bis) {
        // Entwuerfe(-4) makes the drafts -1 to -4. The document -20 added afterwards is lower
        // still but of kind 'R'; the next order is expected as -5, so it must not count as the
        // lowest draft.
        for (int n = -1; n >= bis; --n) {
            Sql("INSERT INTO Dokumente (Nummer, DokArt, Lieferort) VALUES (" + std::to_string(n) +
                ", 'C', 0)");
        }
        Sql("INSERT INTO Dokumente (Nummer, DokArt, Lieferort) VALUES (-20, 'R', 0)");
    }
    rtl::AnsiString Liste(const char* sql) { return testsupport::Zeilen(h_, sql); }
    // The limit -4 leaves out the drafts made by Entwuerfe(-4), and the descending order puts -5
    // before -6.
    rtl::AnsiString Bestellungen() {
        return Liste("SELECT Nummer, Kundennummer, Kurzbez, Asp, PLZ, Auftragsnummer, Formular, "
                     "GesNetto, GesBrutto, Offen, Netto1, Ust1, Netto2, Ust2, Netto3, Ust3, "
                     "RichVortext, Datum FROM Dokumente WHERE DokArt='C' AND Nummer < -4 "
                     "ORDER BY Nummer DESC");
    }

    testsupport::TempDir dir_;
    shell::TFormHaupt h_;
    TBestellung b_;
    int summenNeu_ = 0;
};

TEST_F(PurchaseOrdersTest, OneDraftPerSupplierBelowTheLowestWithAllSums) {
    Entwuerfe(-4);
    // Supplier 9 is not in Lieferanten: its row gives the error message and no order, while the
    // other two suppliers still get theirs.
    Zeilen({Zeile("4", "Nagel", "1", "1", "1,00", "1", "N1", "MA", "9")});
    ScriptedMessages messages;
    messages.Expect("Fehler ...", "Lieferant: 9 nicht vorhanden.");
    shell::SBBestErzeugClick(h_, b_);
    messages.Verify();
    EXPECT_EQ(Bestellungen(),
              "-5;3;Holz;Frau Huber;12345;77;Bestellung;120;140,4;140,4;100;19;20;1,4;0;0;"
              "Vortext;02.03.2026|"
              "-6;7;Farbe;;89073;77;Bestellung;10;11;11;0;0;0;0;10;1;Vortext;02.03.2026");
    // Numbering starts afresh in each order, "Pos" at 0 and OZ at 1: Leim, row 3 of the source,
    // becomes Pos 1 and OZ 2 of order -5.
    EXPECT_EQ(Liste("SELECT Dokument, \"Pos\", OZ, Bezeichnung, Menge, GPreis, SC, ArtNr, Lieferant "
                    "FROM Positionen ORDER BY Dokument DESC, \"Pos\""),
              "-5;0;1;Brett;2;100;1;B1;3|-5;1;2;Leim;4;20;2;L2;3|-6;0;1;Lack;1;10;3;L1;7");
    const QString log = h_.Formular<shell::TFBestProt>().Controls().Memo1->toPlainText();
    EXPECT_TRUE(log.startsWith(QStringLiteral("Speichere Bestellung:-5  für Lieferant:3\n"
                                              "Speichere Bestellung:-6  für Lieferant:7")))
        << log.toStdString();
    EXPECT_TRUE(log.endsWith(QStringLiteral("fertig ...")));
    // The sums are refreshed once for the click, not once for each order.
    EXPECT_EQ(summenNeu_, 1);
}

TEST_F(PurchaseOrdersTest, WithoutDraftsTheFirstOrderIsMinusTwo) {
    shell::SBBestErzeugClick(h_, b_);
    // With no documents at all the numbering starts at -2; -1 is left unused.
    EXPECT_EQ(Liste("SELECT Nummer, Kundennummer FROM Dokumente ORDER BY Nummer DESC"), "-2;3|-3;7");
}

TEST_F(PurchaseOrdersTest, RowsWithoutSupplierAskAndOtherKindsDoNothing) {
    // Both "0" and the non-numeric "x" count as no supplier, and the question lists the position
    // numbers of both rows.
    Zeilen({Zeile("4", "Nagel", "1", "1", "1,00", "1", "N1", "MA", "0"),
            Zeile("5", "Schraube", "1", "1", "1,00", "1", "S1", "MA", "x")});
    ScriptedMessages messages;
    messages.Expect("Frage ...", "In den Positionen: 4,5 kein Lieferant eingetragen.\n\rTrotzdem weiter?",
                    ui::mrNo);
    shell::SBBestErzeugClick(h_, b_);
    messages.Verify();
    // For kind 'R' the click must end without a question, as no further message is scripted.
    b_.DokArt = 'R';
    shell::SBBestErzeugClick(h_, b_);
    EXPECT_EQ(Liste("SELECT COUNT(*) FROM Dokumente"), "0");
    EXPECT_EQ(summenNeu_, 0);
}

TEST_F(PurchaseOrdersTest, AFailureAfterTheFirstOrderLeavesNone) {
    Entwuerfe(-4);
    int dokumente = 0;
    shell::BestellungSchreibt = [&](const char* tabelle) {
        // The table name is tested first, so the counter moves on writes to Dokumente alone. The
        // exception comes at the second order, when the first has already been written.
        if (std::string(tabelle) == "Dokumente" && ++dokumente == 2) throw std::runtime_error("voll");
    };
    ScriptedMessages messages;
    messages.Expect("Fehler ...", "Fehler beim Erzeugen der Bestellungen!");
    shell::SBBestErzeugClick(h_, b_);
    messages.Verify();
    // Order -5 and its positions must be gone too: all orders of one click stand or fall together.
    EXPECT_EQ(Bestellungen(), "");
    EXPECT_EQ(Liste("SELECT COUNT(*) FROM Positionen"), "0");
    shell::BestellungSchreibt = nullptr;
    // With the hook cleared the same click works and uses -5 and -6 again, so the failed run has
    // used up no numbers.
    shell::SBBestErzeugClick(h_, b_);
    EXPECT_EQ(Liste("SELECT Nummer FROM Dokumente WHERE DokArt='C' AND Nummer < -4 ORDER BY Nummer DESC"),
              "-5|-6");
}

}  // namespace
