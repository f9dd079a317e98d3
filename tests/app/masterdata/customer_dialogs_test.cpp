// The small customer dialogs: the notice, the two pick dialogs over a
// caller's query (also behind the header dialog's delivery-address button)
// and the extra lines of a customer for a pre-text.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "app/masterdata/customer_dialogs.h"
#include "app/masterdata/customer_extras.h"
#include "app/masterdata/master_forms.h"
#include "app/print/placeholders.h"
#include "app/shell/header_dialog.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/query_text.h"
#include "engine/access/zad_query.h"
#include "platform/ui/db_grid.h"
#include "tests/app/masterdata/customer_client.h"

namespace {

using namespace rtl::literals;
using testsupport::ScriptedDialogs;

// Fixture for the customer dialogs. It registers the master-data forms with the main form h_ and
// gives customer 10001 three delivery addresses and three contact persons, so a test can name a
// row by its position. The tests script a dialog first and then call the service that opens it.
class KundendialogeTest : public testsupport::KundenClientTest {
protected:
    // The base set-up comes first, because the registration works on h_ and the inserts go through
    // the client it prepares.
    void SetUp() override {
        KundenClientTest::SetUp();
        masterdata::StammformulareAnmelden(h_);
        for (int i = 1; i <= 3; ++i) {
            Sql("INSERT INTO Lieferadressen (Kunde, Lieferort, Name1, Strasse, PLZ, Ort, EMail, Telefon) VALUES "
                "(10001, " + std::to_string(700 + i) + ", 'Baustelle " + std::to_string(i) +
                "', 'Weg " + std::to_string(i) + "', '2384" + std::to_string(i) + "', 'Ort" + std::to_string(i) +
                "', 'b" + std::to_string(i) + "@x.de', '0" + std::to_string(i) + "')");
            Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('D', 10001, 'Person " + std::to_string(i) +
                "')");
        }
    }

    // The factory is replaced by an empty one before the base tear-down, so it no longer refers to
    // h_ when the client goes away.
    void TearDown() override {
        // The form factory holds this test's main form.
        print::KundenzusatzFormularRegistrieren({});
        KundenClientTest::TearDown();
    }

    // Double-clicks a row of DBGrid1 counted from 0. A failed ASSERT leaves just this helper, and
    // the calling script goes on.
    static void ZeileDoppelklicken(QDialog& form, int zeile) {
        auto* grid = form.findChild<ui::TDBGrid*>(QStringLiteral("DBGrid1"));
        ASSERT_NE(grid, nullptr);
        // Without this bound the model would return an invalid index, and the click would land on
        // an empty rectangle.
        ASSERT_GT(grid->model()->rowCount(), zeile);
        const QModelIndex zelle = grid->model()->index(zeile, 0);
        // visualRect gives viewport coordinates, so the events are sent to the viewport and not to
        // the grid itself.
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(zelle).center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(zelle).center());
    }
};

// Runs each pick service twice over the same open query, first with a double click and then
// cancelled. The caller gets the result as the return value and as the row its own query stands
// on.
TEST_F(KundendialogeTest, PickDialogsReportADoubleClickedRowOnly) {
    struct Fall {
        const char* form;
        const char* sql;
        const char* feld;
        const char* zeile2;
        std::function<bool(shell::TFormHaupt&, dac::TZadQuery&)> dienst;
    };
    // Both statements sort their rows, so index 1 is fixed: 702 among the addresses and 'Person 2'
    // among the contact persons.
    const Fall faelle[] = {
        {"TFLiefAdrWahl", "SELECT * FROM Lieferadressen WHERE Kunde=10001 ORDER BY Lieferort", "Lieferort", "702",
         shell::EditorDienste().LieferadresseAuswaehlen},
        {"TFASPWahl", "SELECT * FROM Ansprechpartner WHERE Nummer=10001 ORDER BY Name", "Name", "Person 2",
         shell::EditorDienste().AnsprechpartnerAuswaehlen},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.form);
        // Calling an empty std::function would throw, so a service that was not registered ends
        // the test here.
        ASSERT_TRUE(f.dienst);
        dac::TZadQuery q(nullptr);
        // The query takes the database of the main form, where the fixture has put its rows.
        q.SetDatabaseName(h_.Datenbank.DatabaseName());
        shell::SqlSetzen(q, f.sql);
        q.Open();
        ScriptedDialogs dialoge;
        // The script has to be queued before the service is called, because the dialog has already
        // closed when the service returns.
        dialoge.Expect(f.form, [&](QDialog& form) { ZeileDoppelklicken(form, 1); });
        EXPECT_TRUE(f.dienst(h_, q));
        EXPECT_TRUE(masterdata::AuswahlGetroffen);
        EXPECT_EQ(q.FieldByName(f.feld)->AsString(), f.zeile2);
        // Closed by the window's button: the flag of the last pick is
        // cleared on showing and stays false.
        dialoge.Expect(f.form, {}, ui::mrCancel);
        EXPECT_FALSE(f.dienst(h_, q));
        EXPECT_FALSE(masterdata::AuswahlGetroffen);
        dialoge.Verify();
    }
}

// Goes through the header dialog's own hook, which takes a customer number and fills a struct, so
// here the caller supplies no query.
TEST_F(KundendialogeTest, HeaderDialogTakesThePickedDeliveryAddress) {
    shell::TFRechkopf& kopf = h_.Formular<shell::TFRechkopf>();
    ASSERT_TRUE(kopf.LieferadresseWaehlen);
    ScriptedDialogs dialoge;
    dialoge.Expect("TFLiefAdrWahl", [&](QDialog& form) {
        auto* grid = form.findChild<ui::TDBGrid*>(QStringLiteral("DBGrid1"));
        // Only the customer's rows are offered.
        EXPECT_EQ(grid->model()->rowCount(), 3);
        // Index 2 is the third address, so each field below has to carry the 3: 703, 'Baustelle
        // 3', 23843.
        ZeileDoppelklicken(form, 2);
    });
    shell::TLieferadresswahl a;
    EXPECT_TRUE(kopf.LieferadresseWaehlen(10001, a));
    EXPECT_EQ(a.Lieferort, 703);
    EXPECT_EQ(a.Name1, "Baustelle 3");
    EXPECT_EQ(a.Strasse, "Weg 3");
    EXPECT_EQ(a.PLZ, "23843");
    EXPECT_EQ(a.EMail, "b3@x.de");
    dialoge.Expect("TFLiefAdrWahl", {}, ui::mrCancel);
    // A fresh struct, so the 703 of the first pick cannot stand in for the result. After a cancel
    // Lieferort has to be 0.
    shell::TLieferadresswahl b;
    EXPECT_FALSE(kopf.LieferadresseWaehlen(10001, b));
    EXPECT_EQ(b.Lieferort, 0);
    dialoge.Verify();
}

TEST_F(KundendialogeTest, NoticeIsModalReadOnlyOnTopWithBothScrollBars) {
    rtl::AnsiString text;
    // 200 lines force the vertical bar, and the length of each line forces the horizontal one,
    // provided the memo does not wrap.
    for (int i = 1; i <= 200; ++i) text += "Zeile " + std::to_string(i) + " mit einem recht langen Hinweistext, der breiter ist als das Fenster\r\n";
    ScriptedDialogs dialoge;
    dialoge.Expect("TFKundenhinweis", [&](QDialog& form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Achtung!"));
        EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        auto& memo = testsupport::Child<QPlainTextEdit>(form, "Memo1");
        EXPECT_TRUE(memo.isReadOnly());
        // A lower bound, because the line break after the last line may add an empty block and
        // make it 201.
        EXPECT_GE(memo.document()->blockCount(), 200);
        // isVisible is true only while the window itself is shown, so the bars are checked inside
        // the script.
        EXPECT_TRUE(memo.verticalScrollBar()->isVisible());
        EXPECT_TRUE(memo.horizontalScrollBar()->isVisible());
    });
    shell::EditorDienste().HinweisZeigen(h_, text);
    dialoge.Verify();
}

// Follows the six extra lines through the dialog: edited and stored with the customer, checked
// ones put into the text, then fetched back, and finally a cancel that leaves the text alone.
TEST_F(KundendialogeTest, ExtraLinesWriteFetchAndHandBackCheckedLines) {
    h_.DokKopf.Kundennummer = "10001";
    // The array counts from 0 and the controls from 1, so Zusatz[1] holds "Zeile 2" and appears in
    // Z2.
    for (int i = 0; i < 6; ++i) h_.DokKopf.Zusatz[static_cast<size_t>(i)] = "Zeile " + std::to_string(i + 1);
    ScriptedDialogs dialoge;
    dialoge.Expect("TFKundenzusatz", [&](QDialog& form) {
        EXPECT_EQ(testsupport::Child<QLineEdit>(form, "Z2").text(), QStringLiteral("Zeile 2"));
        EXPECT_FALSE(testsupport::Child<QCheckBox>(form, "CheckBox1").isChecked());
        // The apostrophe has to survive being written to the customer's row by SQL.
        testsupport::SetText(form, "Z3", "Tor 2 / O'Hara");
        // Expected before the click, since the message comes up while the click is being handled.
        messages_.Expect("Meldung!", std::string("Zusätze zum Kunden übertragen"_ansi));
        testsupport::Click(form, "SBInKundenStamm");
        testsupport::Click(testsupport::Child<QCheckBox>(form, "CheckBox5"));
        testsupport::Click(testsupport::Child<QCheckBox>(form, "CheckBox2"));
        testsupport::SaveScreenshot(form, "TFKundenzusatz.png");
        testsupport::Click(form, "BitBtn1");
    });
    const rtl::AnsiString text = print::KundenzusatzEinfuegen("Vorne @Kundenzusatz@ hinten", false);
    dialoge.Verify();
    // Each checked line brings its own line break, so the placeholder becomes "Zeile 2\r\n" plus
    // "Zeile 5\r\n", and the blank before "hinten" stays.
    EXPECT_EQ(text, "Vorne Zeile 2\r\nZeile 5\r\n hinten");
    EXPECT_EQ(h_.DokKopf.Zusatz[2], "Tor 2 / O'Hara");
    // Werte joins columns with ";". The button stores the lines whether they are checked or not,
    // as none of these three was.
    EXPECT_EQ(Werte("SELECT Zusatz1, Zusatz3, Zusatz6 FROM Kunden WHERE Nummer = 10001"),
              "Zeile 1;Tor 2 / O'Hara;Zeile 6");
    // Other customers untouched.
    EXPECT_EQ(Werte("SELECT Zusatz3 FROM Kunden WHERE Nummer = 10002"), "");

    // Fetched back from the customer; an unknown customer keeps the edits.
    Sql("UPDATE Kunden SET Zusatz1 = 'Aus dem Stamm' WHERE Nummer = 10001");
    dialoge.Expect("TFKundenzusatz", [&](QDialog& form) {
        testsupport::Click(form, "SBAusKundenStamm");
        EXPECT_EQ(testsupport::Child<QLineEdit>(form, "Z1").text(), QStringLiteral("Aus dem Stamm"));
        // Fetching writes to the document header at once, while the dialog is still open and
        // before it is cancelled.
        EXPECT_EQ(h_.DokKopf.Zusatz[0], "Aus dem Stamm");
        // The number changes under the open dialog, so the second click has to read it afresh and
        // finds no such customer.
        h_.DokKopf.Kundennummer = "99999";
        testsupport::SetText(form, "Z4", "bleibt");
        messages_.Expect("Fehler", "Nicht gefunden");
        testsupport::Click(form, "SBAusKundenStamm");
        EXPECT_EQ(testsupport::Child<QLineEdit>(form, "Z4").text(), QStringLiteral("bleibt"));
        EXPECT_EQ(testsupport::Child<QLineEdit>(form, "Z1").text(), QStringLiteral("Aus dem Stamm"));
    }, ui::mrCancel);
    // Cancelled: the text comes back as it was.
    EXPECT_EQ(print::KundenzusatzEinfuegen("A @Kundenzusatz@", false), "A @Kundenzusatz@");
    dialoge.Verify();
}

}  // namespace
