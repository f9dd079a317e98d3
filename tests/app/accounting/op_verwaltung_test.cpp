// "OP - Verwaltung" driven through its widgets: the two lists, posting on
// their rows, the write-off without journal, an item another workstation
// has open and the grids' colours.

#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTabWidget>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/op_verwaltung.h"
#include "app/shell/document_hold.h"
#include "platform/ui/db_grid.h"
#include "tests/app/accounting/op_client.h"
#include "ui_TFOPVerw.h"

namespace {

using namespace rtl::literals;
using testsupport::Child;
using testsupport::Click;
using testsupport::SetText;

// Works on the administration form through its grids and buttons. Rows are chosen by real mouse
// clicks, since the supplier page distinguishes a clicked row from one that is merely current.
class OPVerwTest : public testsupport::OPClientTest {
protected:
    accounting::TFOPVerw& Verw() {
        accounting::TFOPVerw& v = h_.Formular<accounting::TFOPVerw>();
        // A fixed size keeps the rows that are clicked and the pixels that are sampled within the
        // visible part of the grid.
        v.resize(1180, 720);
        v.show();
        return v;
    }
    // A column of the grid, "|"-joined.
    static std::string Spalte(ui::TDBGrid& g, int spalte) {
        std::string out;
        for (int r = 0; r < g.model()->rowCount(); ++r) {
            out += (r == 0 ? "" : "|") + g.model()->index(r, spalte).data().toString().toStdString();
        }
        return out;
    }
    static void Zeile(ui::TDBGrid& g, int r) {
        // visualRect() is in viewport coordinates, so the click goes to the viewport and not to
        // the grid. Column 1 holds the number.
        QTest::mouseClick(g.viewport(), Qt::LeftButton, {}, g.visualRect(g.model()->index(r, 1)).center());
    }
    static std::string S(const QString& q) { return q.toStdString(); }
};

TEST_F(OPVerwTest, ListsOpenItemsAndSetsThePagesUpOnTheRow) {
    // Two rows the customer list must leave out: one overpaid, with -1 open, and one with number
    // 0.
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, GesBrutto, Offen) VALUES (1044, 'R', '10001', 5, -1)");
    Sql("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, GesBrutto, Offen) VALUES (0, 'R', '10001', 5, 5)");
    accounting::TFOPVerw& v = Verw();
    EXPECT_EQ(v.windowTitle(), QStringLiteral("OP - Verwaltung"));
    EXPECT_EQ(v.Controls().PageControl1->currentIndex(), 0);
    ui::TDBGrid& g1 = *v.Controls().DBGrid1;
    EXPECT_EQ(Spalte(g1, 1), "1041|1042|1043|1050|2001");
    std::string titel;
    for (int c = 0; c < g1.model()->columnCount(); ++c) {
        titel += (c == 0 ? "" : "|") + g1.model()->headerData(c, Qt::Horizontal).toString().toStdString();
    }
    EXPECT_EQ(titel, "Art|Nummer|Datum|Brutto|Bezahlt|Bez.Skonto|Netto|Kurzbez.");
    EXPECT_EQ(g1.model()->index(0, 7).data().toString(), QStringLiteral("Müller & Söhne"));
    EXPECT_EQ(g1.editTriggers(), QAbstractItemView::NoEditTriggers);
    // The posting fields are filled from the first row as soon as the form is shown, before
    // anything is clicked.
    EXPECT_EQ(S(Text(v, "Buchungstext")), "ZE zu Rechnung: 1041");
    EXPECT_EQ(S(Text(v, "Buchungsdatum")), "10.12.2026");
    EXPECT_EQ(S(Text(v, "Zahlbetrag")), "119,00");
    testsupport::SaveScreenshot(v, "TFOPVerw-Debitoren.png");

    // Index 4 is the fifth row, credit note 2001.
    Zeile(g1, 4);
    EXPECT_EQ(S(Text(v, "Panel1")), "Offener Posten");
    EXPECT_EQ(S(Text(v, "Buchungstext")), "ZA zu Gutschrift: 2001");
    EXPECT_EQ(S(Text(v, "Zahlbetrag")), "50,00");
    EXPECT_FALSE(v.Controls().Skontobetrag->isEnabled());
    EXPECT_FALSE(v.Controls().Rest->isEnabled());

    ui::TDBGrid& g2 = *v.Controls().DBGrid2;
    EXPECT_EQ(Spalte(g2, 1), "7|8");
    // Unlike the supplier dialog, this page leaves the supplier's own invoice number out of the
    // posting text.
    EXPECT_EQ(S(Text(v, "Buchungstext2")), "ZA zu Rechnung: 7");
    v.Controls().PageControl1->setCurrentIndex(1);
    testsupport::SaveScreenshot(v, "TFOPVerw-Kreditoren.png");
    v.Controls().PageControl1->setCurrentIndex(2);
    EXPECT_EQ(S(Text(v, "EdReVon")), "");
    testsupport::SaveScreenshot(v, "TFOPVerw-Ausbuchen.png");
    v.done(0);
    // Closing the form also closes its list query.
    EXPECT_FALSE(v.q1.Active());
}

TEST_F(OPVerwTest, PostingOnBothPagesRereadsTheList) {
    accounting::TFOPVerw& v = Verw();
    ui::TDBGrid& g1 = *v.Controls().DBGrid1;
    // The customer page posts on the current row, so no click is needed here. The supplier page
    // further down insists on one.
    Click(*v.Controls().SBBuchen);  // first row: R 1041 paid in full
    EXPECT_EQ(Spalte(g1, 1), "1042|1043|1050|2001");
    EXPECT_EQ(Item(1041, 'R'), "0;119;0;10.12.2026");

    // The paid invoice has left the list, so index 1 is now 1043 and no longer 1042.
    Zeile(g1, 1);
    EXPECT_EQ(S(Text(v, "Buchungstext")), "ZE zu Rechnung: 1043");
    SetText(v, "Zahlbetrag", "10");
    // 16,50 - 10,00 = 6,50 would remain.
    messages_.Expect("Achtung...", "Es verbleibt ein offener Betrag:\r\n6,50 \x80\r\n\r\nTrotzdem weiter?", ui::mrNo);
    Click(*v.Controls().SBBuchen);
    EXPECT_EQ(Spalte(g1, 1), "1042|1043|1050|2001");
    EXPECT_EQ(Item(1043, 'R'), "16,5;0;0;");
    // Answering No also reads the list again, which puts the cursor back on the first row. Whoever
    // wants to go on with 1043 has to choose it anew.
    EXPECT_EQ(S(Text(v, "Buchungstext")), "ZE zu Rechnung: 1042");  // the re-read list's first row

    v.Controls().PageControl1->setCurrentIndex(1);
    messages_.Expect("Achtung!", std::string("Einen!!! OP auswählen (anklicken)."_ansi));
    Click(*v.Controls().SBBuchen2);
    // The refused click has written nothing, although the fields already showed invoice 7.
    EXPECT_EQ(Item(7, 'S'), "238;0;0;");
    ui::TDBGrid& g2 = *v.Controls().DBGrid2;
    Zeile(g2, 0);
    EXPECT_EQ(S(Text(v, "Buchungstext2")), "ZA zu Rechnung: 7");
    SetText(v, "Zahlbetrag2", "200");
    TagKlicken(*v.Controls().Kalender2, 1);
    Click(*v.Controls().SBBuchen2);  // a remainder: no question
    EXPECT_EQ(Item(7, 'S'), "38;200;0;01.12.2026");
    EXPECT_EQ(Werte("SELECT Buchungsart, Buchungstext, DokArt, Datum, BetragBrutto FROM Journal WHERE "
                    "Rechnungsnummer = 7"),
              "ZA;ZA zu Rechnung: 7;S;01.12.2026;200");
    // The re-read list has no clicked row again.
    messages_.Expect("Achtung!", std::string("Einen!!! OP auswählen (anklicken)."_ansi));
    Click(*v.Controls().SBBuchen2);
    // One row each for 1041 and 7; the declined and the two refused postings left none.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Journal"), "2");
    v.done(0);
}

TEST_F(OPVerwTest, WriteOffWithoutJournal) {
    // The values are number, kind, gross, open, paid and the recurring flag. In 112 the amounts do
    // not add up on purpose: 15 open and 20 paid against 40 gross.
    const char* zeilen[] = {"(100, 'R', 10, 10, 0, false)", "(105, 'R', 20, 20, 0, true)",
                            "(110, 'R', 30, 0, 30, false)",  "(112, 'R', 40, 15, 20, false)",
                            "(121, 'R', 50, 50, 0, false)",  "(105, 'G', 60, 60, 0, true)"};
    for (const char* z : zeilen) {
        Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, GesBrutto, Offen, BezahltBrutto, IstDauerrechnung) "
                        "VALUES ") +
            z);
    }
    const std::string vorher = Werte("SELECT Nummer, DokArt, Offen, BezahltBrutto FROM Dokumente ORDER BY DokArt, Nummer");
    accounting::TFOPVerw& v = Verw();
    v.Controls().PageControl1->setCurrentIndex(2);
    struct Fall {
        const char *reVon, *reBis, *guVon, *guBis;
        bool fehler;
    };
    // Empty ranges are valid and select nothing, so the form reports success without changing a
    // row. In the other cases one field is not a whole number.
    const Fall falsch[] = {{"", "", "", "", false},
                           {"100", "120 or 1=1", "", "", true},
                           {"100", "120", "x", "", true},
                           {"1.5", "", "", "", true}};
    for (const Fall& f : falsch) {
        SCOPED_TRACE(std::string(f.reVon) + "/" + f.reBis + "/" + f.guVon);
        SetText(v, "EdReVon", f.reVon);
        SetText(v, "EdReBis", f.reBis);
        SetText(v, "EdGuVon", f.guVon);
        SetText(v, "EdGuBis", f.guBis);
        if (f.fehler) {
            messages_.Expect("Achtung!!!", "Eingabe fehlerhaft");
        } else {
            messages_.Expect("Meldung ...", "Ausbuchen ohne Journal erledigt.");
        }
        Click(*v.Controls().SBausbuchen);
        // Checked inside the loop so that a missing message is reported for the case that caused
        // it.
        messages_.Verify();
        EXPECT_EQ(Werte("SELECT Nummer, DokArt, Offen, BezahltBrutto FROM Dokumente ORDER BY DokArt, Nummer"), vorher);
    }
    SetText(v, "EdReVon", "100");
    SetText(v, "EdReBis", "120");
    SetText(v, "EdGuVon", "105");
    SetText(v, "EdGuBis", "105");
    TagKlicken(*v.Controls().MC1, 3);
    messages_.Expect("Meldung ...", "Ausbuchen ohne Journal erledigt.");
    Click(*v.Controls().SBausbuchen);
    // A write-off sets paid to the gross amount, open and discount to 0 and the date to the chosen
    // day. So 112 ends with 40 paid, not 20 + 15 = 35, and 110, settled before, still gets the
    // date. Recurring invoice 105 is passed over, while credit note 105 is written off despite the
    // same flag. 121 lies outside the range.
    EXPECT_EQ(Werte("SELECT Nummer, DokArt, Offen, BezahltBrutto, BezahltSkonto, BezahltAm FROM Dokumente WHERE "
                    "Nummer BETWEEN 100 AND 121 ORDER BY DokArt, Nummer"),
              "105;G;0;60;0;03.12.2026|100;R;0;10;0;03.12.2026|105;R;20;0;;|110;R;0;30;0;03.12.2026|"
              "112;R;0;40;0;03.12.2026|121;R;50;0;;");
    EXPECT_EQ(Journal(), "");
    v.done(0);
}

// The invoice open for editing at another workstation (another session
// here): posting on it and a write-off over it are refused with the
// workstation's message and write nothing; once it is let go both go
// through.
TEST_F(OPVerwTest, AnItemOpenAtAnotherWorkstationIsRefusedUntilLetGo) {
    // Holds the document in a session of its own, so the form meets it as if another workstation
    // had it open.
    shell::TDokumentHalter anderer(h_.Datenbank);
    // The hold goes by the row's ID, not by the document number.
    ASSERT_EQ(anderer.Halten(std::stoi(Werte("SELECT ID FROM Dokumente WHERE Nummer = 1041"))),
              shell::THalten::Gehalten);
    const std::string vorher =
        Werte("SELECT Nummer, Offen, BezahltBrutto FROM Dokumente ORDER BY Nummer");
    accounting::TFOPVerw& v = Verw();
    messages_.Expect("Fehler...", shell::AnderswoBearbeitetBuchenMeldung());
    Click(*v.Controls().SBBuchen);  // first row: R 1041
    messages_.Verify();
    v.Controls().PageControl1->setCurrentIndex(2);
    SetText(v, "EdReVon", "1041");
    // Only 1041 is held, yet 1042 and 1043 stay untouched too: one held item refuses the whole
    // range.
    SetText(v, "EdReBis", "1043");
    messages_.Expect("Fehler...", shell::AnderswoBearbeitetAusbuchenMeldung());
    Click(*v.Controls().SBausbuchen);
    messages_.Verify();
    EXPECT_EQ(Werte("SELECT Nummer, Offen, BezahltBrutto FROM Dokumente ORDER BY Nummer"), vorher);
    EXPECT_EQ(Journal(), "");

    anderer.Loslassen();
    v.Controls().PageControl1->setCurrentIndex(0);
    // The refusal left 1041 as the current row, so the same click now posts it.
    Click(*v.Controls().SBBuchen);
    EXPECT_EQ(Item(1041, 'R'), "0;119;0;10.12.2026");
    EXPECT_EQ(Journal(), "ZE;ZE zu Rechnung: 1041;1041;R;10.12.2026;119;0");
    v.Controls().PageControl1->setCurrentIndex(2);
    messages_.Expect("Meldung ...", "Ausbuchen ohne Journal erledigt.");
    // The range 1041 to 1043 is still in the fields from the refused attempt.
    Click(*v.Controls().SBausbuchen);
    EXPECT_EQ(Werte("SELECT Nummer, Offen FROM Dokumente WHERE Nummer BETWEEN 1041 AND 1043 ORDER "
                    "BY Nummer"),
              "1041;0|1042;0|1043;0");
    v.done(0);
}

TEST_F(OPVerwTest, EvenRowsPaleBlueButInArtAndTheSelectedRowBlue) {
    accounting::TFOPVerw& v = Verw();
    ui::TDBGrid& g = *v.Controls().DBGrid1;
    Zeile(g, 2);
    // Lets the grid handle the click's pending events before its picture is taken.
    QApplication::processEvents();
    const QImage bild = g.viewport()->grab().toImage();
    const auto farbe = [&](int r, int c) {
        const QRect rect = g.visualRect(g.model()->index(r, c));
        // Two pixels in from the lower right corner, to hit the cell's background and not the grid
        // line or the text.
        return bild.pixelColor(rect.right() - 2, rect.bottom() - 2);
    };
    // Row index 1 is the second row for the user; the colouring counts from one.
    EXPECT_EQ(farbe(1, 1), QColor(231, 245, 255));  // row 2 "Nummer"
    EXPECT_NE(farbe(1, 0), QColor(231, 245, 255));  // but not "Art"
    EXPECT_EQ(farbe(0, 1), QColor(Qt::white));
    // The selection's blue wins over the row colouring.
    EXPECT_EQ(farbe(2, 1), QColor(0, 0, 255));  // the selected row
    v.done(0);
}

}  // namespace

namespace {

TEST_F(OPVerwTest, TheTreeNodeCommandOpensTheAdministration) {
    accounting::BuchhaltungsformulareAnmelden(h_);
    testsupport::ScriptedDialogs dialoge;
    dialoge.Expect(QStringLiteral("TFOPVerw"), [](QDialog& d) {
        // The cast relies on the script, which runs this handler for the dialog named TFOPVerw.
        auto& v = static_cast<accounting::TFOPVerw&>(d);
        // The base fixture's five customer items: four invoices and one credit note.
        EXPECT_EQ(v.q1.RecordCount(), 5);
    }, ui::mrCancel);
    h_.Kommando("OPVerwaltung");
    dialoge.Verify();
    // Formular() returns the form the command has just used, so its state after closing can be
    // read here.
    EXPECT_FALSE(h_.Formular<accounting::TFOPVerw>().q1.Active());
}

}  // namespace
