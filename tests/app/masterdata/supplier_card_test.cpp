// The supplier card: search, new supplier numbers, open items and their
// sum, the journal filter, deleting an incoming invoice, rights, contacts,
// the letter; the supplier picker, the supplier search and both lists.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <algorithm>

#include "app/masterdata/customer_lists.h"
#include "app/masterdata/customer_picker.h"
#include "app/masterdata/supplier_card.h"
#include "app/masterdata/supplier_search.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "tests/app/masterdata/supplier_client.h"
#include "tests/support/fake_word_letter.h"
#include "ui_TFLieferantenauswahl.h"
#include "ui_TFLiefSuche.h"
#include "ui_TFLieferantenstamm.h"

namespace {

using masterdata::TFLieferantenstamm;
using namespace rtl::literals;
using testsupport::ScriptedDialogs;

// Drives the supplier forms through their widgets and handlers and compares the result with the
// data sets, the saved user settings and the test database. Most tests call Karte() for the one
// card form that h_ hands out, move it with Gehe() and then read the tables on the form or query
// the database directly. Settings, rights and extra columns have to be in place before the card is
// shown. Expected messages and scripted dialogs must be queued before the action that opens them,
// because the answer is needed while that action is still running.
class LieferantenTest : public testsupport::LieferantenClientTest {
protected:
    // The card is closed while the client behind h_ still exists, so it goes before the base class
    // takes that client down. This also runs after the tests that never call Karte().
    void TearDown() override {
        h_.Formular<TFLieferantenstamm>().done(0);
        LieferantenClientTest::TearDown();
    }
    // Each call shows the form again, so a test that changes h_ first gets a card opened under the
    // new settings.
    TFLieferantenstamm& Karte() {
        TFLieferantenstamm& k = h_.Formular<TFLieferantenstamm>();
        k.show();
        return k;
    }
    // ASSERT_TRUE needs a function returning void. A failed search ends only Gehe(), not the test
    // that called it, which then goes on with whatever supplier is current.
    static void Gehe(TFLieferantenstamm& k, int nummer) {
        ASSERT_TRUE(k.Lieferanten1.Locate("Nummer", db::TVariant(nummer), {}));
    }
};

TEST_F(LieferantenTest, SearchFiltersShortNamesAndPositionsByNumber) {
    // The stored name "Bezeichnung" is what selects the index KurzBez on opening, so it is set
    // before Karte().
    h_.UserEinst.SortierungLieferanten = "Bezeichnung";
    TFLieferantenstamm& k = Karte();
    EXPECT_EQ(k.Lieferanten1.IndexName(), "KurzBez");
    testsupport::Click(*k.Controls().CBfiltern);
    // The text is put in upper case and the blank becomes a wildcard, so "Meier Bau GmbH" matches
    // as well as "Meier GmbH". Sorted by short name, "Meier Bau" comes first, hence 70003 before
    // 70001.
    k.Controls().Suchbegriff->setText("meier gmbh");
    EXPECT_EQ(k.Lieferanten1.Filter(), "UPPER(KurzBez) like '%MEIER%GMBH%'");
    EXPECT_EQ(Nummern(k.Lieferanten1), "70003|70001");
    // The apostrophe has to survive inside the quoted filter literal; otherwise the expression
    // would end early instead of finding "O'Brien KG".
    k.Controls().Suchbegriff->setText("o'b");
    EXPECT_EQ(Nummern(k.Lieferanten1), "70002");

    // The second click switches the filter off again. From here on, typing moves to a record
    // instead of narrowing the list.
    testsupport::Click(*k.Controls().CBfiltern);
    EXPECT_FALSE(k.Lieferanten1.Filtered());
    k.Controls().ComboBox1->setCurrentText("Nummer");
    // The handler is called directly, so the check does not depend on which combo box signal the
    // form listens to. It changes the index and empties the search text.
    k.ComboBox1Change();
    EXPECT_EQ(k.Lieferanten1.IndexName(), "Nummer");
    EXPECT_TRUE(k.Controls().Suchbegriff->text().isEmpty());
    k.Controls().Suchbegriff->setText("70002");
    EXPECT_EQ(k.Lieferanten1.FieldByName("Nummer")->AsString(), "70002");
    messages_.Expect("Achtung ...", "Nummer darf nur Ziffern enthalten!");
    // The letter in "7x" brings up the message from within setText, and the whole entry is
    // cleared, including the valid digit.
    k.Controls().Suchbegriff->setText("7x");
    EXPECT_TRUE(k.Controls().Suchbegriff->text().isEmpty());
    // Closing the card writes the sort order back to the user settings: it started as
    // "Bezeichnung" and is now "Nummer".
    k.done(0);
    EXPECT_EQ(h_.UserEinst.SortierungLieferanten, "Nummer");
}

TEST_F(LieferantenTest, NewSupplierDrawsAFreeNumberWithTheClientsCashDiscount) {
    // The three columns are added and filled before the card opens, so that a new supplier can
    // take its terms from them.
    Sql("ALTER TABLE Globals ADD Skonto FLOAT, ADD SkontoTage INTEGER, ADD NettoTage INTEGER");
    Sql("UPDATE Globals SET Skonto = 2, SkontoTage = 10, NettoTage = 30");
    TFLieferantenstamm& k = Karte();
    testsupport::Click(*k.Controls().Neu1);
    ASSERT_EQ(k.Lieferanten1.State(), db::dsInsert);
    // The client starts with LetztLiefNr 70010, and the next number, 70011, is free.
    EXPECT_EQ(k.Lieferanten1.FieldByName("Nummer")->AsInteger(), 70011);
    EXPECT_EQ(k.Lieferanten1.FieldByName("Skonto")->AsFloat(), 2);
    EXPECT_EQ(k.Lieferanten1.FieldByName("SkontoTage")->AsInteger(), 10);
    EXPECT_EQ(k.Lieferanten1.FieldByName("NettoTage")->AsInteger(), 30);
    // The counter is written before the row is posted.
    EXPECT_EQ(Werte("SELECT LetztLiefNr FROM Globals"), "70011");
    // No short name needed.
    k.Lieferanten1.Post();
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez FROM Lieferanten WHERE Nummer = 70011"), "70011;");

    // Numbers an import put in are skipped.
    Sql("INSERT INTO Lieferanten (Nummer, Kurzbez) VALUES (70012, 'Import 1')");
    Sql("INSERT INTO Lieferanten (Nummer, Kurzbez) VALUES (70013, 'Import 2')");
    // The counter stands at 70011, and 70012 and 70013 are taken by the rows just inserted, so the
    // draw goes on to 70014 and stores that.
    testsupport::Click(*k.Controls().Neu1);
    EXPECT_EQ(k.Lieferanten1.FieldByName("Nummer")->AsInteger(), 70014);
    EXPECT_EQ(Werte("SELECT LetztLiefNr FROM Globals"), "70014");
    // The unposted row is dropped so that the card is not closed in the middle of an insert.
    k.Lieferanten1.Cancel();
}

TEST_F(LieferantenTest, OpenItemsJournalFilterAndDeletingAnInvoice) {
    TFLieferantenstamm& k = Karte();
    Gehe(k, 70001);
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsOffenePosten);
    // The order is newest first. Invoice 9004 is left out because its open amount is 0.
    EXPECT_EQ(Nummern(k.OPTable), "9003|9002|9001");
    // 500.00 of 9001 plus 120.40 of 9002 make 620.40. The credit note 9003 appears in the list
    // with 50 open but does not enter this sum.
    EXPECT_EQ(k.Controls().LOps->text(), QStringLiteral("620,40 EUR"));
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsDokumente);
    // The document list takes no account of the open amount, so the settled 9004 is here too.
    EXPECT_EQ(Nummern(k.DOCTable), "9004|9003|9002|9001");

    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsJournal);
    EXPECT_EQ(Nummern(k.JrnTable), "9001|9002|9003");
    // The search looks at the supplier's own invoice number and accepts a match in part:
    // "RE-4711-A" and "4711" stay, "998" goes. The "4711-B" of 9005 belongs to supplier 70002 and
    // must not appear.
    k.Controls().JrnSuche->setText("4711");
    EXPECT_EQ(Nummern(k.JrnTable), "9001|9002");
    k.Controls().JrnSuche->setText("O'Brien");
    // A quote in the text must leave a query that still opens; an empty result is the right answer
    // here, a closed table is not.
    EXPECT_TRUE(k.JrnTable.Active());
    EXPECT_EQ(Nummern(k.JrnTable), "");
    // Another supplier: the filter text goes.
    Gehe(k, 70002);
    EXPECT_TRUE(k.Controls().JrnSuche->text().isEmpty());
    // The old text "O'Brien" would have hidden 9005, so seeing it proves that the filter itself is
    // gone and not just the text in the box.
    EXPECT_EQ(Nummern(k.JrnTable), "9005");

    Gehe(k, 70001);
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsDokumente);
    // Deleting acts on the current document, so the credit note is made current first.
    ASSERT_TRUE(k.DOCTable.Locate("Nummer", db::TVariant(9003), {}));
    messages_.Expect("Frage ...", std::string("Diese Eingangsrechnung löschen?"_ansi), ui::mrNo);
    // The answer No has to leave the list as it was; the same call is then repeated with Yes.
    k.BBloeschenClick();
    EXPECT_EQ(Nummern(k.DOCTable), "9004|9003|9002|9001");
    messages_.Expect("Frage ...", std::string("Diese Eingangsrechnung löschen?"_ansi), ui::mrYes);
    k.BBloeschenClick();
    EXPECT_EQ(Nummern(k.DOCTable), "9004|9002|9001");
    // The open items follow without a change of page or supplier, so deleting refreshes this table
    // as well.
    EXPECT_EQ(Nummern(k.OPTable), "9002|9001");
    EXPECT_EQ(Werte("SELECT count(*) FROM Dokumente WHERE Nummer = 9003"), "0");

    // Paying needs exactly one open item.
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsOffenePosten);
    k.Controls().DBGridOPs->clearSelection();
    messages_.Expect("Achtung!", std::string("Einen!!! OP auswählen."_ansi));
    k.OPbearbeiten1Click();
    // Two open items are left after the deletion, so selecting all gives two rows. None and two
    // are refused with the same message.
    k.Controls().DBGridOPs->selectAll();
    messages_.Expect("Achtung!", std::string("Einen!!! OP auswählen."_ansi));
    k.OPbearbeiten1Click();
}

TEST_F(LieferantenTest, RightsLockTheCardAndPaymentsNeedTheirOwnRight) {
    // One case: the admin flag, the two rights letters, and whether editing and paying are
    // expected to be possible. The first case has 'N' for both rights and still expects everything
    // open, because the admin flag outranks them.
    struct Fall {
        bool admin;
        char lieferanten, buchen;
        bool aendern, zahlen;
    };
    // The payment dialog is there for this test.
    shell::RegisterForm("TFREBuchen", [] {});
    shell::RegisterForm("TFRechnungseingang", [] {});
    for (const Fall f : {Fall{true, 'N', 'N', true, true}, Fall{false, 'R', 'N', false, false},
                         Fall{false, 'J', 'J', true, true}}) {
        SCOPED_TRACE(std::string(1, f.lieferanten) + f.buchen);
        h_.IstAdmin = f.admin;
        // All rights start as 'J', so just the two letters set next can make a difference between
        // the cases.
        h_.Rechte = rtl::AnsiString(80, 'J');
        h_.Rechte[masterdata::kRechtLieferanten] = f.lieferanten;
        h_.Rechte[masterdata::kRechtKreditorenBuchen] = f.buchen;
        TFLieferantenstamm& k = Karte();
        for (QWidget* w : std::initializer_list<QWidget*>{k.Controls().Neu1, k.Controls().Loeschen1, k.Controls().BTWord,
                                                          k.Controls().BBRe, k.Controls().BBloeschen}) {
            EXPECT_EQ(w->isEnabled(), f.aendern) << w->objectName().toStdString();
        }
        EXPECT_EQ(k.Controls().Nummer->isReadOnly(), !f.aendern);
        EXPECT_EQ(k.Controls().Skonto->isReadOnly(), !f.aendern);
        EXPECT_FALSE(k.Controls().Bank1->isReadOnly());
        EXPECT_EQ(k.Controls().Buchung->isEnabled(), f.zahlen);
        // The card is closed at the end of each case, so the next Karte() opens it under the next
        // set of rights.
        k.done(0);
    }
    // The registrations are not tied to this fixture, so they are taken back here; otherwise later
    // tests would find these forms too.
    shell::RegisterForm("TFREBuchen", nullptr);
    shell::RegisterForm("TFRechnungseingang", nullptr);
}

TEST_F(LieferantenTest, ContactsLetterAndExtraFieldCaptions) {
    // Only the second caption is set, so the first label shows the fallback "Zusatz1".
    Sql("UPDATE Globals SET LiefZus2 = 'Kundennr. dort'");
    TFLieferantenstamm& k = Karte();
    Gehe(k, 70001);
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsZusatz);
    EXPECT_EQ(k.Controls().LZusatz1->text(), QStringLiteral("Zusatz1"));
    EXPECT_EQ(k.Controls().LZusatz2->text(), QStringLiteral("Kundennr. dort"));

    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsAnsprechpartner);
    testsupport::Click(k.Controls().DBNASPs->Button(ui::nbInsert));
    k.ASPs.FieldByName("Name")->SetAsString("Herr Holz");
    k.ASPs.Post();
    // Only the name was entered. Art and the supplier number 70001 are filled in by the card when
    // the contact is added.
    EXPECT_EQ(Werte("SELECT Art, Nummer, Name FROM Ansprechpartner WHERE Name = 'Herr Holz'"), "K;70001;Herr Holz");

    testsupport::FakeWordLetter::Log log;
    // The factory is replaced so that the letter goes to a fake that records what is typed, and
    // Word is not needed.
    k.WordBrief = [&](const rtl::AnsiString&) {
        return std::make_unique<testsupport::FakeWordLetter>(
            log, std::set<rtl::AnsiString>{"Kundennummer", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Fax",
                                           "Briefanrede"});
    };
    ScriptedDialogs dialoge;
    dialoge.ExpectFile("/tmp/vorlage.rtf");
    testsupport::Click(*k.Controls().BTWord);
    const std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> erwartet = {
        {"Kundennummer", "70001"}, {"Name1", "Meier GmbH"},   {"Name2", "Holzhandel"},   {"ASP", "Frau Meier"},
        {"Strasse", "Lagerweg 1"}, {"PLZ", "23843"},          {"Ort", "Bad Oldesloe"},   {"Fax", "04531 9"}};
    // The comparison covers the order of the fields as well as their values.
    EXPECT_EQ(log.typed, erwartet);
    EXPECT_TRUE(log.finished);
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsAdresse);
    testsupport::SaveScreenshot(k, "TFLieferantenstamm.png");
    k.Controls().PageControl1->setCurrentIndex(TFLieferantenstamm::tsOffenePosten);
    testsupport::SaveScreenshot(k, "TFLieferantenstamm-OffenePosten.png");
}

TEST_F(LieferantenTest, PickerKeepsBlanksInTheFilterAndStoresTheColumn) {
    h_.Lieferanten.Open();
    ScriptedDialogs dialoge;
    // The lambda runs while the picker is open, that is, inside the call to LieferantAuswaehlen()
    // further down.
    dialoge.Expect("TFLieferantenauswahl", [&](QDialog& form) {
        auto& c = static_cast<masterdata::TFLieferantenauswahl&>(form).Controls();
        EXPECT_EQ(c.ComboBox1->count(), 2);
        testsupport::Click(*c.CBfiltern);
        c.Suchbegriff->setText("meier gmbh");
        // Unlike on the card, the blank stays a blank, so "Meier Bau GmbH" no longer matches and
        // 70001 is the only hit.
        EXPECT_EQ(h_.Lieferanten.Filter(), "UPPER(KurzBez) like '%MEIER GMBH%'");
        EXPECT_EQ(Nummern(h_.Lieferanten), "70001");
        testsupport::SaveScreenshot(form, "TFLieferantenauswahl.png");
        c.ComboBox1->setCurrentText("Nummer");
        static_cast<masterdata::TFLieferantenauswahl&>(form).ComboBox1Change();
        c.Suchbegriff->setText("70003");
        auto* grid = c.DBGrid1;
        // A mouse event needs a position in the viewport, so the cell in the current row is turned
        // into its rectangle and clicked in the middle.
        const QModelIndex zelle = grid->model()->index(grid->currentRow(), 1);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(zelle).center());
    });
    EXPECT_TRUE(shell::EditorDienste().LieferantAuswaehlen(h_));
    // The double click accepts the picker, and the client's own supplier table is left on the
    // chosen row for the caller to read.
    EXPECT_EQ(h_.Lieferanten.FieldByName("Nummer")->AsString(), "70003");
    EXPECT_EQ(h_.UserEinst.SortierungLieferanten, "Nummer");
    dialoge.Verify();
}

TEST_F(LieferantenTest, SearchTakesTheChosenSupplierOrNothing) {
    ScriptedDialogs dialoge;
    dialoge.Expect("TFLiefSuche", [&](QDialog& form) {
        auto& c = static_cast<masterdata::TFLiefSuche&>(form).Controls();
        EXPECT_EQ(c.DBGrid1->model()->rowCount(), 3);
        c.Muster->setText("o'brien");
        QTest::keyClick(c.Muster, Qt::Key_Return);
        ASSERT_EQ(c.DBGrid1->model()->rowCount(), 1);
        // Return in the search field must run the search and leave the dialog open; the button
        // then takes the hit.
        EXPECT_TRUE(form.isVisible());
        testsupport::Click(*c.BitBtn1);
    });
    EXPECT_EQ(masterdata::LieferantSuchen(h_), 70002);
    dialoge.Expect("TFLiefSuche", [&](QDialog& form) {
        auto& c = static_cast<masterdata::TFLiefSuche&>(form).Controls();
        c.Muster->setText("meier");
        QTest::keyClick(c.Muster, Qt::Key_Return);
        EXPECT_EQ(c.DBGrid1->model()->rowCount(), 2);
        // Two suppliers are on offer here, yet Escape has to yield 0 and not the current row.
        QTest::keyClick(&form, Qt::Key_Escape);
    });
    EXPECT_EQ(masterdata::LieferantSuchen(h_), 0);
    dialoge.Verify();
}

TEST_F(LieferantenTest, BothListsPrintTheirTitlesAndHeads) {
    TFLieferantenstamm& k = Karte();
    // The cursor is put on the last row on purpose. Supplier 70001 with "Holzhandel" is not last
    // by number or by short name, so the long list shows it only if printing starts from the first
    // row.
    k.Lieferanten1.Last();
    masterdata::TFLieferantenliste1 kurz(k.Lieferanten1, shell::Today());
    masterdata::TFLieferantenliste2 lang(k.Lieferanten1, shell::Today());
    const std::pair<report::ListReport*, std::vector<const char*>> faelle[] = {
        {&kurz, {"Lieferantenliste - kurz", "Nr.", "Meier Bau GmbH"}},
        {&lang, {"Lieferantenliste - lang", "Kd.-Nr.", "Name2", "Holzhandel"}}};
    for (const auto& [liste, texte] : faelle) {
        liste->Prepare();
        std::vector<QString> gedruckt;
        for (const report::PageOp& op : liste->Pages().GetPage(0).ops) {
            // A page holds several kinds of drawing operations; only the texts are collected.
            if (const auto* t = std::get_if<report::TextOp>(&op)) gedruckt.push_back(t->text);
        }
        for (const char* text : texte) {
            // A text counts only if it was printed as one whole piece; a longer text that contains
            // it is not enough.
            EXPECT_NE(std::find(gedruckt.begin(), gedruckt.end(), QString::fromUtf8(text)), gedruckt.end()) << text;
        }
        const QString datei = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/") +
                              liste->Title + QStringLiteral(".png");
        liste->PageImage(0, 100).save(datei);
    }
}

}  // namespace
