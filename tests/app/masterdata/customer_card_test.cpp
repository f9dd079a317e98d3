// The customer card on a client of four customers: search and filter, new
// customers and their numbers, saving and deleting, surcharge and rights,
// the tabs' loaders and the hand-backs to the main form.

#include <gtest/gtest.h>

#include <QCheckBox>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include "app/masterdata/customer_card.h"
#include "app/masterdata/grid_painter.h"
#include "app/masterdata/positions_form.h"
#include "app/masterdata/word_letter.h"
#include "app/shell/date_range_form.h"
#include "app/shell/main_form.h"
#include "app/shell/masterdata_seam.h"
#include "platform/db/db_error.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/dialog_runner.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/message_service.h"
#include "tests/app/masterdata/customer_client.h"
#include "tests/support/fake_word_letter.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/caption_check.h"
#include "ui_TDatueb.h"
#include "ui_TFPosAnzeigen.h"
#include "ui_TKundenstamm.h"

namespace {

using namespace rtl::literals;
using masterdata::TKundenstamm;
using testsupport::ScriptedDialogs;

// The Ui structs hold their widgets as pointers, so this overload spares the tests the star. It
// dereferences at once: the pointer must not be null.
void Click(QAbstractButton* knopf) { testsupport::Click(*knopf); }
void Click(QAbstractButton& knopf) { testsupport::Click(knopf); }

// Fixture state is one cached pointer to the shown card. A test that closes the card, or whose
// click makes the card close itself, sets karte_ to null, so that the next K() shows it again and
// TearDown does not close it a second time.
class KundenstammTest : public testsupport::KundenClientTest {
protected:
    // The card is closed before the base class verifies the script, so a message raised while
    // closing still counts as unexpected there.
    void TearDown() override {
        if (karte_ != nullptr) karte_->done(0);
        KundenClientTest::TearDown();
    }
    // Shows the card on first use only. Whatever the show handler is to see, such as rights or
    // registered forms, must therefore be set before the first K(), C(), Spalte() or Suche() of a
    // test.
    TKundenstamm& K() {
        if (karte_ == nullptr) karte_ = &Karte();
        return *karte_;
    }
    Ui::TKundenstamm& C() { return K().Controls(); }
    // The change handler is called by hand after the text is set, so it runs even when the column
    // was already the chosen one.
    void Spalte(const char* spalte) {
        C().ComboBox1->setCurrentText(QString::fromUtf8(spalte));
        K().ComboBox1Change();
    }
    // The search hangs on the edit's text change, so its result stands as soon as this returns. Qt
    // reports no change when the same text is set again; a repeated search needs an emptied edit
    // first.
    void Suche(const std::string& utf8) { C().Suchbegriff->setText(QString::fromStdString(utf8)); }
    rtl::AnsiString Kunde() { return K().Kunden1.FieldByName("Nummer")->AsString(); }

    // Not owned here; the form comes from h_.Formular. Null means that no card is open as far as
    // the fixture knows.
    TKundenstamm* karte_ = nullptr;
};

TEST_F(KundenstammTest, FilterPatternsPerColumn) {
    // One search: the column as the combo box names it, the typed text, the exact filter expected
    // on the dataset and the "|"-joined numbers it leaves. Empty kunden means that no customer
    // matches.
    struct Fall {
        const char* spalte;
        std::string text;
        rtl::AnsiString filter;
        rtl::AnsiString kunden;
    };
    // Spaces turn into wildcards and the whole is wrapped in them: "bad ol" becomes '%BAD%OL%' and
    // finds "Bad Oldesloe". A quote is doubled, so "o'neill" stays inside the SQL literal. A typed
    // "%" at the end adds no second one. Only ASCII letters are raised: "müller" becomes 'MüLLER',
    // with its umlaut left small.
    const Fall faelle[] = {
        {"Ort", "bad ol", "UPPER(Ort) like '%BAD%OL%'", "10001"},
        {"Strasse", "meier str", "UPPER(Strasse) like '%MEIER%STR%'", "10001"},
        {"Strasse", "abc%", "UPPER(Strasse) like '%ABC%'", ""},
        {"Bezeichnung", "äpfel", rtl::AnsiString("UPPER(KurzBez) like '%äPFEL%'"_ansi), "10003"},
        {"Bezeichnung", "o'neill", "UPPER(KurzBez) like '%O''NEILL%'", "10002"},
        {"Ansprechpartner", "müller", rtl::AnsiString("UPPER(ASP) like '%MüLLER%'"_ansi), "10001"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.text);
        // The column goes first because choosing it sets the filter box itself; the box is then
        // switched on explicitly, with its handler called by hand.
        Spalte(f.spalte);
        C().CBfiltern->setChecked(true);
        K().CBfilternClick();
        Suche(f.text);
        EXPECT_EQ(K().Kunden1.Filter(), f.filter);
        EXPECT_TRUE(K().Kunden1.Filtered());
        EXPECT_EQ(Nummern(K().Kunden1), f.kunden);
        // Emptying the edit lets the next case start from a real text change, also where two cases
        // in a row use the same column.
        Suche("");
    }
}

TEST_F(KundenstammTest, PositioningOnNumbersAndColumnChoice) {
    // In the number column the search moves to the record instead of filtering.
    Spalte("Nummer");
    Suche("10003");
    EXPECT_EQ(Kunde(), "10003");
    // A message has to be announced before the action that raises it. After the refusal the edit
    // is empty, so the "10" of "10x" does not stay behind either.
    messages_.Expect("Achtung ...", "Nummer darf nur Ziffern enthalten!");
    Suche("10x");
    messages_.Verify();
    EXPECT_EQ(C().Suchbegriff->text(), QString());

    // The filter box follows the column: a text column switches it on, the number column switches
    // it off again and drops both the search text and the filter.
    Spalte("Ort");
    EXPECT_TRUE(C().CBfiltern->isChecked());
    Suche("kiel");
    EXPECT_EQ(Nummern(K().Kunden1), "10004");
    Spalte("Nummer");
    EXPECT_FALSE(C().CBfiltern->isChecked());
    EXPECT_EQ(C().Suchbegriff->text(), QString());
    EXPECT_FALSE(K().Kunden1.Filtered());

    // Closing with "Ort" chosen leaves "Bezeichnung" as the user's stored order, so the last
    // column is not simply carried over. The pointer is cleared because the card is closed here
    // already.
    Spalte("Ort");
    K().done(0);
    karte_ = nullptr;
    EXPECT_EQ(h_.UserEinst.SortierungKunden, "Bezeichnung");
}


TEST_F(KundenstammTest, NewCustomerDrawsTheCounterBeforeThePostAndKeepsTheGapOnCancel) {
    K();
    Click(C().Neu1);
    // The counter stands at 10041 in the client. The click raises it to 10042 in the database
    // while the row is still an unsaved insert, so two cards open at once would not draw the same
    // number.
    EXPECT_EQ(K().Kunden1.State(), db::dsInsert);
    EXPECT_EQ(Kunde(), "10042");
    EXPECT_EQ(Werte("SELECT LetztKundNr FROM Globals"), "10042");
    EXPECT_EQ(K().Kunden1.FieldByName("VKNr")->AsInteger(), 1);
    EXPECT_EQ(K().Kunden1.FieldByName("Steuerberechnung")->AsInteger(), 1);
    // The terms come from Globals, which names "Sofort"; the 10 and 30 days below are copied from
    // that row of Zahlungsbedingungen.
    EXPECT_EQ(K().Kunden1.FieldByName("Zahlungsbedingungen")->AsString(), "Sofort");
    EXPECT_EQ(K().Kunden1.FieldByName("SkontoTage")->AsInteger(), 10);
    EXPECT_EQ(K().Kunden1.FieldByName("NettoTage")->AsInteger(), 30);
    // Cancelling drops the row but does not turn the counter back: the next customer gets 10043
    // and 10042 stays unused. The last query of the test shows this, finding 10043 alone above
    // 10041.
    K().Kunden1.Cancel();
    Click(C().Neu1);
    EXPECT_EQ(Kunde(), "10043");
    // An empty short name stops the post; the row stays in edit.
    messages_.Expect("Fehler...", "Die Kurzbezeichnung wurde nicht eingegeben!");
    // The check reports its message first and then aborts the post with EAbort. The insert stays
    // open with its number, so filling in the name is enough for the second post.
    EXPECT_THROW(K().Kunden1.Post(), db::EAbort);
    messages_.Verify();
    EXPECT_EQ(K().Kunden1.State(), db::dsInsert);
    testsupport::SetText(K(), "Kurzbez", "Neu GmbH");
    K().Kunden1.Post();
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez FROM Kunden WHERE Nummer > 10041"), "10043;Neu GmbH");
}

// Each edit takes what its column holds and says so at the limit: a
// Leitweg-ID of 46 characters is kept whole, "Deutschland" does not fit
// the country code's five; nothing is cut off unseen.
TEST_F(KundenstammTest, EditsStopAtTheirColumnsWidthAndSaySo) {
    // bleibt is expected twice, in the edit and in the column after the post. The first value
    // typed has 47 characters, one more than the column takes, so its last "9" is refused. An
    // empty hinweis means that the text fitted and no hint is shown.
    const struct {
        QLineEdit* feld;
        const char* spalte;
        std::string getippt, bleibt;
        const char* hinweis;
    } faelle[] = {
        {C().LeitwegID, "LeitwegID", "991-123456789012345678901234567890123456789-239",
         "991-123456789012345678901234567890123456789-23", "Hier passen höchstens 46 Zeichen hinein."},
        {C().LKZ, "LKZ", "Deutschland", "Deuts", "Hier passen höchstens 5 Zeichen hinein."},
        {C().PLZ, "PLZ", "12345", "12345", ""},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.spalte);
        Spalte("Nummer");
        Suche("10002");
        f.feld->setFocus();
        // Selecting everything makes the first key replace the old value; otherwise the postal
        // code would be typed onto the existing 20457. Key events take the same way as a user's
        // typing, one character at a time.
        f.feld->selectAll();
        QTest::keyClicks(f.feld, QString::fromStdString(f.getippt));
        EXPECT_EQ(f.feld->text().toStdString(), f.bleibt);
        EXPECT_EQ(ui::FeldgrenzeHinweis(*f.feld).toStdString(), f.hinweis);
        // Posting and reading back by SQL shows that the column holds exactly what the edit
        // showed.
        K().Kunden1.Post();
        EXPECT_EQ(Werte("SELECT " + std::string(f.spalte) + " FROM Kunden WHERE Nummer = 10002"), f.bleibt);
    }
}

// The card as the program opens it on a 1024 x 768 screen shows every
// caption whole, on every page.
TEST_F(KundenstammTest, EveryCaptionFitsAt1024x768) {
    // The window is limited to the screen first, since the captions must be measured at the size
    // the user gets.
    ui::FensterBegrenzen(K(), QSize(testsupport::kBildschirmBreite, testsupport::kBildschirmHoehe));
    std::string funde;
    // All findings are gathered before the check, so one failure lists every clipped caption and
    // not just the first.
    for (const std::string& f : testsupport::AbgeschnitteneTexte(K())) funde += f + "\n";
    EXPECT_TRUE(funde.empty()) << funde;
    EXPECT_LE(K().width(), testsupport::kBildschirmBreite);
}

TEST_F(KundenstammTest, DeleteAsksAndRemovesOnlyTheCustomer) {
    Spalte("Nummer");
    Suche("10002");
    // The first answer is Cancel. The second click can only delete 10002 because the refusal left
    // it in place and still current.
    messages_.Expect("Frage", std::string("Wirklich löschen?"_ansi), ui::mrCancel);
    Click(C().Loeschen1);
    messages_.Expect("Frage", std::string("Wirklich löschen?"_ansi), ui::mrOk);
    Click(C().Loeschen1);
    EXPECT_EQ(Werte("SELECT Nummer FROM Kunden ORDER BY Nummer"), "10001|10003|10004");
    // Document 1005 belongs to the deleted customer and must outlive it.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Dokumente WHERE Kundennummer = '10002'"), "1");
}

TEST_F(KundenstammTest, SurchargeIsCopiedAndRemovedAndPosted) {
    Spalte("Nummer");
    Suche("10001");
    C().ZuschlagText->setCurrentText("Maut");
    // The close-up handler copies the row "Maut" of Zuschlaege into the customer and posts.
    // Reading by SQL rather than from the dataset proves the post: 12.5 percent, the absolute
    // flag, tax 1 and "Anfahrt" all arrive.
    K().DBLookupComboBox1CloseUp();
    EXPECT_EQ(Werte("SELECT ZuschlagText, ZuschlagProzent, ZuschlagAbsolut, ZuschlagSteuer, ZuschlagFuer FROM Kunden "
                    "WHERE Nummer = 10001"),
              "Maut;12,5;True;1;Anfahrt");
    // Removing resets all five columns and posts too: the texts become empty, the numbers 0 and
    // the flag False.
    Click(C().SBZuWeg);
    EXPECT_EQ(Werte("SELECT ZuschlagText, ZuschlagProzent, ZuschlagAbsolut, ZuschlagSteuer, ZuschlagFuer FROM Kunden "
                    "WHERE Nummer = 10001"),
              ";0;False;0;");
    // Payment terms copy their days into the edit, without a post.
    C().DBLZB->setCurrentText("Monat");
    K().DBLZBCloseUp();
    EXPECT_EQ(K().Kunden1.State(), db::dsEdit);
    // The 60 days are those of the terms "Monat"; they replace what the customer held before.
    EXPECT_EQ(K().Kunden1.FieldByName("NettoTage")->AsInteger(), 60);
}

TEST_F(KundenstammTest, RightsAndTheGrossInvoiceLock) {
    struct Fall {
        const char* name;
        bool admin;
        char kunden, buchen;
        bool aendern, buchung;
    };
    // The administrator may do everything although both rights say 'N'. For the others the two
    // rights work apart: 'R' for customers leaves the card read-only while 'J' still opens the
    // booking button, and the third row is the reverse.
    const Fall faelle[] = {{"Administrator", true, 'N', 'N', true, true},
                           {"Kundenrecht R", false, 'R', 'J', false, true},
                           {"Recht 21 N", false, 'J', 'N', true, false}};
    // The registration does not belong to h_ and would outlast this test, so the last line takes
    // it back with an empty handler.
    shell::RegisterForm("TFOPBearbeiten", [] {});
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        h_.IstAdmin = f.admin;
        // All 80 rights are granted and just the two under test are then overwritten, so no other
        // right can disturb the result. This has to happen before K(), which shows the card.
        h_.Rechte = rtl::AnsiString(80, 'J');
        h_.Rechte[masterdata::kRechtKunden] = f.kunden;
        h_.Rechte[masterdata::kRechtDebitorenBuchen] = f.buchen;
        K();
        for (QWidget* w : std::initializer_list<QWidget*>{C().Neu1, C().Loeschen1, C().BTWord}) {
            EXPECT_EQ(w->isEnabled(), f.aendern) << w->objectName().toStdString();
        }
        EXPECT_EQ(C().Kurzbez->isReadOnly(), !f.aendern);
        EXPECT_EQ(C().Buchung->isEnabled(), f.buchung);
        Spalte("Nummer");
        // Customer 10004 has gross invoices. That locks payment terms and surcharge in every row
        // of the table, even for the administrator; with 10001 the terms follow the customer right
        // again.
        Suche("10004");
        EXPECT_FALSE(C().DBLZB->isEnabled());
        EXPECT_FALSE(C().ZuschlagText->isEnabled());
        Suche("10001");
        EXPECT_EQ(C().DBLZB->isEnabled(), f.aendern);
        // Closing and forgetting the card makes the next round show it anew, with that round's
        // rights.
        K().done(0);
        karte_ = nullptr;
    }
    shell::RegisterForm("TFOPBearbeiten", {});
}

TEST_F(KundenstammTest, OpenItemsAndTheirSum) {
    Spalte("Nummer");
    Suche("10001");
    C().PageControl1->setCurrentIndex(masterdata::tsOffenePosten);
    // Listed are the open documents of 10001: 1004 is paid, 1005 belongs to another customer, and
    // 8001 of kind 'S' is left out although 5,00 is open on it.
    EXPECT_EQ(Nummern(K().OPTable), "1003|1002|1001");
    // The sum is 100,00 + 250,50, the two documents of kind 'R'. The 30,00 of 1003, kind 'G',
    // stands in the list but does not enter the sum.
    EXPECT_EQ(C().LOps->text(), QStringLiteral("350,50 EUR"));
    C().PageControl1->setCurrentIndex(masterdata::tsDokumente);
    // Before any title click the order is by number, highest first. Here too 8001 is missing.
    EXPECT_EQ(Nummern(K().DOCTable), "7001|6001|5001|1004|1003|1002|1001");
    // Titles: the first click on "Datum" sorts descending, the second ascending.
    const auto datum = 2;
    QHeaderView* kopf = C().DBGridDocs->horizontalHeader();
    // Emitting the header's signal stands for a click on the title without needing a mouse
    // position.
    emit kopf->sectionClicked(datum);
    EXPECT_EQ(K().DocSortierung, "Datum DESC");
    EXPECT_EQ(C().DBGridDocs->TitleColor(datum),
              report::ColorFromBgr(masterdata::kAbsteigend));
    // The order is by date and not by text: 02.05.2026 comes before 20.04.2026, and 1004 of June
    // 2025 is last although its text starts with "03.06".
    EXPECT_EQ(Nummern(K().DOCTable), "1003|1002|7001|1001|6001|5001|1004");
    emit kopf->sectionClicked(datum);
    EXPECT_EQ(K().DocSortierung, "Datum");
    EXPECT_EQ(C().DBGridDocs->TitleColor(datum),
              report::ColorFromBgr(masterdata::kAufsteigend));
    EXPECT_EQ(Nummern(K().DOCTable), "1004|5001|6001|1001|7001|1002|1003");
    // A title that is no sort column changes nothing.
    emit kopf->sectionClicked(1);
    EXPECT_EQ(K().DocSortierung, "Datum");
}

TEST_F(KundenstammTest, JournalFilterIsBoundAndNoNumberFindsNothing) {
    Spalte("Nummer");
    Suche("10001");
    C().PageControl1->setCurrentIndex(masterdata::tsJournal);
    // Each journal row shows its invoice number, so 1001 appears twice for its two payments.
    EXPECT_EQ(Nummern(K().JrnTable), "1001|1001|1002");
    C().JrnSuche->setText("1001");
    EXPECT_EQ(Nummern(K().JrnTable), "1001|1001");
    // Input that is no number closes the dataset and empties the grid. Taken into the SQL as text,
    // the same input would be a condition true for every row.
    C().JrnSuche->setText("1 or 1=1");
    EXPECT_FALSE(K().JrnTable.Active());
    EXPECT_EQ(C().DBGridJrn->rowCount(), 0);
}

TEST_F(KundenstammTest, HandBacksCloseTheCard) {
    Spalte("Nummer");
    Suche("10001");
    C().PageControl1->setCurrentIndex(masterdata::tsDokumente);
    K().DOCTable.Locate("Nummer", db::TVariant(1001), {});
    // The ID is read while the record is still the current one; the main form must receive this
    // ID, not the document number 1001.
    const int id = K().DOCTable.FieldByName("ID")->AsInteger();
    K().DBGridDocsDblClick();
    EXPECT_FALSE(K().isVisible());
    EXPECT_TRUE(h_.DokumentOeffnen);
    EXPECT_EQ(h_.AktDokumentID, id);
    EXPECT_EQ(h_.DokKopf.DokArt, 'R');
    // The double click closed the card itself, so only the pointer is dropped.
    karte_ = nullptr;

    Spalte("Nummer");
    // Showing the card again has withdrawn the earlier request to open a document; otherwise the
    // new-invoice request below would meet a leftover flag.
    EXPECT_FALSE(h_.DokumentOeffnen);
    Suche("10001");
    // A new invoice hands back no document but the kind 'R' and the customer, and marks the
    // customer as already chosen for the editor.
    Click(C().BBRechnungNeu);
    EXPECT_FALSE(K().isVisible());
    EXPECT_TRUE(h_.NeuesDokumentAnfrage);
    EXPECT_EQ(h_.DokKopf.DokArt, 'R');
    EXPECT_EQ(rtl::AnsiString(h_.DokKopf.Kundennummer), "10001");
    EXPECT_TRUE(h_.Editor.KundeVorgewaehlt);
    karte_ = nullptr;
}

TEST_F(KundenstammTest, PositionsOfADocumentInOrderWithTheLongText) {
    Spalte("Nummer");
    Suche("10001");
    C().PageControl1->setCurrentIndex(masterdata::tsDokumente);
    K().DOCTable.Locate("Nummer", db::TVariant(1001), {});
    ScriptedDialogs dialoge;
    // The checks run inside the dialog, because the click below returns only when the dialog is
    // closed, and by then qDruck is closed too. The cast relies on the form name given to Expect.
    dialoge.Expect("TFPosAnzeigen", [this](QDialog& form) {
        auto& p = static_cast<masterdata::TFPosAnzeigen&>(form);
        EXPECT_EQ(p.Controls().Panel2->text(), QStringLiteral("Rechnung: 1001"));
        // The client inserts position 2 before position 1, so this order can only come from
        // sorting by "Pos".
        EXPECT_EQ(Nummern(K().qDruck, "Bezeichnung"), "Dübel|Schrauben"_ansi);
        // Moving to the last row makes "Schrauben" current, the one position with a long text; the
        // text box must follow the record.
        K().qDruck.Last();
        EXPECT_EQ(p.Controls().RichEdit1->toPlainText(), QStringLiteral("Edelstahl, lang"));
        testsupport::SaveScreenshot(form, "TFPosAnzeigen.png");
    });
    Click(C().BBAnzeigen);
    dialoge.Verify();
    EXPECT_FALSE(K().qDruck.Active());
}

TEST_F(KundenstammTest, DeliveryAddressGetsTheCustomerAndAFreeNumber) {
    // Number 777 is taken by another customer's address, so a free number means free across all
    // customers.
    Sql("INSERT INTO Lieferadressen (Kunde, Lieferort, Name1) VALUES (10002, 777, 'Lager')");
    Spalte("Nummer");
    Suche("10001");
    C().PageControl1->setCurrentIndex(masterdata::tsLieferadressen);
    int zuege = 0;
    // The draw is scripted: first the taken 777, then 4711. The counter at the end must be 2, one
    // refused draw and one accepted.
    K().LieferortZiehen = [&zuege] { return ++zuege == 1 ? 777 : 4711; };
    Click(C().DBNavigator2->Button(ui::nbInsert));
    EXPECT_EQ(K().LAdrTable.State(), db::dsInsert);
    testsupport::SetText(K(), "LAName1", "Baustelle");
    K().LAdrTable.Post();
    EXPECT_EQ(Werte("SELECT Kunde, Lieferort, Name1 FROM Lieferadressen ORDER BY Lieferort"),
              "10002;777;Lager|10001;4711;Baustelle");
    EXPECT_EQ(zuege, 2);
}

TEST_F(KundenstammTest, StatementWithPartialPaymentsSeesTheBookings) {
    Spalte("Nummer");
    Suche("10001");
    // The statement is about one invoice, so its number is put into the journal search before the
    // handler is called.
    C().JrnSuche->setText("1001");
    std::vector<masterdata::TBuchungen> gesehen;
    // The bookings are copied while the statement form opens, since the card empties its list
    // afterwards, as the last check shows.
    shell::RegisterForm("TFKontoauszugBuch", [&] { gesehen = K().Buchungen; });
    K().KontoauszugDClick();
    // The form is taken back before the ASSERT, which would leave the test at once on failure.
    shell::RegisterForm("TFKontoauszugBuch", {});
    ASSERT_EQ(gesehen.size(), 2u);
    // Raw currency values count ten-thousandths: 1000000 is 100,00 and 502500 is 50,25, the two
    // payments on invoice 1001 in the order of their dates.
    EXPECT_EQ(gesehen[0].Brutto, rtl::Currency::FromRaw(1000000));
    EXPECT_EQ(gesehen[1].Brutto, rtl::Currency::FromRaw(502500));
    EXPECT_EQ(gesehen[1].Nummer, 1001);
    EXPECT_EQ(gesehen[1].Art, "ZE");
    EXPECT_EQ(gesehen[1].Text, "Rest");
    EXPECT_TRUE(K().Buchungen.empty());
}

TEST_F(KundenstammTest, InvoiceListOfTheCustomerForAYear) {
    Spalte("Nummer");
    Suche("10001");
    rtl::AnsiString gedruckt;
    // The numbers are collected while the print form opens; after the click the query is closed
    // again.
    shell::RegisterForm("TFREADruck", [&] { gedruckt = Nummern(K().qDruck1); });
    K().FormShow();
    Spalte("Nummer");
    Suche("10001");
    ScriptedDialogs dialoge;
    // The date form is answered from within the click on BitBtn1, so its script has to stand
    // before it.
    dialoge.Expect("TDatueb", [](QDialog& form) {
        auto& d = static_cast<shell::TDatueb&>(form);
        EXPECT_EQ(d.Controls().Edit1->text(),
                  QStringLiteral("Debitor: Müller & Söhne  [10001] von: ...... bis: ......"));
        // The year 2026 drops 1004 of June 2025. Of the rest, the list keeps the kinds 'R' and 'G'
        // and leaves out 5001, 6001, 7001 and 8001.
        d.Controls().DateVon1->setDate(QDate(2026, 1, 1));
        d.Controls().DateBis1->setDate(QDate(2026, 12, 31));
    });
    Click(C().BitBtn1);
    shell::RegisterForm("TFREADruck", {});
    EXPECT_EQ(gedruckt, "1001|1002|1003");
    // The heading keeps its dots for the dates even after they were chosen.
    EXPECT_EQ(K().ReaUeberschrift, "Debitor: Müller & Söhne  [10001] von: ...... bis: ......"_ansi);
    EXPECT_FALSE(K().qDruck1.Active());
}

// No expectations here: the test writes pictures of three pages at a fixed window size, so that
// runs can be compared.
TEST_F(KundenstammTest, Screenshots) {
    Spalte("Nummer");
    Suche("10001");
    K().resize(1180, 720);
    const std::pair<int, const char*> seiten[] = {{masterdata::tsAdresse, "TKundenstamm-Adresse.png"},
                                                  {masterdata::tsDokumente, "TKundenstamm-Dokumente.png"},
                                                  {masterdata::tsOffenePosten, "TKundenstamm-OffenePosten.png"}};
    for (auto [seite, datei] : seiten) {
        C().PageControl1->setCurrentIndex(seite);
        testsupport::SaveScreenshot(K(), datei);
    }
}

}  // namespace

namespace {

TEST_F(KundenstammTest, WordLetterTypesTheValuesAtTheBookmarksInOrder) {
    Spalte("Nummer");
    Suche("10001");
    testsupport::FakeWordLetter::Log log;
    bool startet = true;
    // The factory captures log and startet by reference, so both can be changed later in the test
    // without setting it again. The set names the bookmarks the template has; "Fax" is not among
    // them.
    K().WordBrief = [&](const rtl::AnsiString&) -> std::unique_ptr<masterdata::WordLetter> {
        return std::make_unique<testsupport::FakeWordLetter>(
            log,
            std::set<rtl::AnsiString>{"Kundennummer", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Briefanrede"},
            startet);
    };
    ScriptedDialogs dialoge;
    dialoge.ExpectFile("/tmp/brief.rtf");
    Click(C().BTWord);
    // The order is the card's own, not the alphabetical one of the set. Customer 10001 has a fax
    // number, yet no "Fax" is typed because its bookmark is missing.
    const std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> erwartet = {
        {"Kundennummer", "10001"},
        {"Name1", rtl::AnsiString("Müller & Söhne GmbH"_ansi)},
        {"Name2", "Werkstatt"},
        {"ASP", rtl::AnsiString("Herr Müller"_ansi)},
        {"Strasse", rtl::AnsiString("Meierstraße 3"_ansi)},
        {"PLZ", "23843"},
        {"Ort", "Bad Oldesloe"},
        {"Briefanrede", rtl::AnsiString("Sehr geehrter Herr Müller"_ansi)}};
    EXPECT_EQ(log.typed, erwartet);
    EXPECT_TRUE(log.finished);

    // When the word processor does not start, the card reports the failed transfer and types
    // nothing. The log is emptied first so that entries of the first letter cannot hide a mistake.
    startet = false;
    log = {};
    dialoge.ExpectFile("/tmp/brief.rtf");
    messages_.Expect(ui::ApplicationTitle(), std::string("Übergabefehler"_ansi));
    Click(C().BTWord);
    EXPECT_TRUE(log.typed.empty());
    // Cancelled template choice: nothing.
    dialoge.ExpectFile("");
    Click(C().BTWord);
    dialoge.Verify();
}

TEST_F(KundenstammTest, RtfLetterFillsTheBookmarksAndNeverOverwrites) {
    testsupport::TempDir ordner;
    const std::filesystem::path vorlage = ordner.path() / "Anschreiben.rtf";
    std::string rtf = "{\\rtf1\\ansi ";
    for (const char* m : {"Kundennummer", "Name1", "Name2", "ASP", "Strasse", "PLZ", "Ort", "Fax", "Briefanrede"}) {
        // Each bookmark encloses the old text "alt" and has its label outside, so the test can
        // tell replaced text from text that must stay.
        rtf += std::string(m) + ": {\\*\\bkmkstart " + m + "}alt{\\*\\bkmkend " + m + "}\\par ";
    }
    rtf += "}";
    {
        // The streams are temporaries and close at the end of their statements, so both files are
        // complete before the card reads them.
        std::ofstream(vorlage, std::ios::binary) << rtf;
        std::ofstream(ordner.path() / "kein.rtf", std::ios::binary) << "Kein RTF";
    }
    std::vector<std::filesystem::path> geoeffnet;
    std::vector<std::filesystem::path> geschrieben;
    Spalte("Nummer");
    Suche("10001");
    K().WordBrief = [&](const rtl::AnsiString& nummer) -> std::unique_ptr<masterdata::WordLetter> {
        // The letter class gets the target folder, the customer number and a callback that opens
        // the finished file; here the callback only notes the path and reports success.
        return std::make_unique<masterdata::RtfWordLetter>(ordner.path(), nummer,
                                                           [&](const std::filesystem::path& p) {
                                                               geoeffnet.push_back(p);
                                                               return true;
                                                           });
    };
    ScriptedDialogs dialoge;
    // The same template for the same customer twice: the first name is taken the second time, so
    // the letter gets " (2)" and the first one stays as it was.
    for (int i = 0; i < 2; ++i) {
        dialoge.ExpectFile(QString::fromStdString(vorlage.string()));
        Click(C().BTWord);
    }
    ASSERT_EQ(geoeffnet.size(), 2u);
    EXPECT_EQ(geoeffnet[0].filename(), "Anschreiben 10001.rtf");
    EXPECT_EQ(geoeffnet[1].filename(), "Anschreiben 10001 (2).rtf");
    std::ifstream in(geoeffnet[0], std::ios::binary);
    const std::string brief((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Umlauts are written as RTF hex escapes, ü as \'fc and ö as \'f6. The bookmark marks
    // themselves survive around the new text.
    EXPECT_NE(brief.find("Name1: {\\*\\bkmkstart Name1}M\\'fcller & S\\'f6hne GmbH{\\*\\bkmkend Name1}"),
              std::string::npos);
    EXPECT_NE(brief.find("Fax: {\\*\\bkmkstart Fax}04531 2{\\*\\bkmkend Fax}"), std::string::npos);
    EXPECT_EQ(brief.find("alt"), std::string::npos);
    // Backslash and braces are RTF syntax and need a backslash before them. A CR LF pair becomes
    // one \line, whose following space ends the control word and is not printed.
    EXPECT_EQ(masterdata::RtfWordLetter::Escape("a\\b{c}\r\nd"), "a\\\\b\\{c\\}\\line d");

    // A file with the right extension but no RTF inside ends in the general transfer message.
    dialoge.ExpectFile(QString::fromStdString((ordner.path() / "kein.rtf").string()));
    messages_.Expect(ui::ApplicationTitle(), std::string("Übergabefehler"_ansi));
    Click(C().BTWord);
    dialoge.Verify();
}

// The letter template is read only from a regular file of bounded size,
// never from a FIFO or a device (also behind a link): each is refused with
// its reason before a byte is read; no letter is written. A link at the
// letter's name is a name taken: the letter goes under the next one.
TEST_F(KundenstammTest, RtfLetterReadsOnlyARegularTemplateOfBoundedSize) {
    namespace fs = std::filesystem;
    testsupport::TempDir ordner;
    const fs::path briefe = ordner.path() / "Briefe";
    fs::create_directories(briefe);
    // A FIFO without a writer would block the reader, and /dev/zero never ends. Both names end in
    // .rtf, so the extension alone cannot tell them apart from a template.
    ASSERT_EQ(::mkfifo((ordner.path() / "fifo.rtf").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", ordner.path() / "null.rtf");
    {
        std::ofstream gross(ordner.path() / "gross.rtf", std::ios::binary);
        gross << "{\\rtf1 ";
    }
    // Larger than the limit without writing its bytes: the size decides.
    fs::resize_file(ordner.path() / "gross.rtf", masterdata::kBriefvorlageMax + 1);
    {
        std::ofstream(ordner.path() / "Anschreiben.rtf", std::ios::binary)
            << "{\\rtf1\\ansi {\\*\\bkmkstart Name1}x{\\*\\bkmkend Name1}}";
    }
    // The link dangles, as fremd.rtf does not exist. A check that follows links would take the
    // name for free, and writing through it would create fremd.rtf outside the letter folder.
    fs::create_symlink(ordner.path() / "fremd.rtf", briefe / "Anschreiben 10001.rtf");
    Spalte("Nummer");
    Suche("10001");
    std::vector<fs::path> geoeffnet;
    K().WordBrief = [&](const rtl::AnsiString& nummer) -> std::unique_ptr<masterdata::WordLetter> {
        return std::make_unique<masterdata::RtfWordLetter>(briefe, nummer, [&](const fs::path& p) {
            geoeffnet.push_back(p);
            return true;
        });
    };
    const std::string vorlage = "Die Briefvorlage \"" + ordner.path().string() + "/";
    const std::pair<const char*, std::string> faelle[] = {
        {"fifo.rtf", std::string("\" ist keine gewöhnliche Datei (sondern ein Gerät, eine Pipe oder ein Link darauf) "
                                 "und wird nicht gelesen."_ansi)},
        {"null.rtf", std::string("\" ist keine gewöhnliche Datei (sondern ein Gerät, eine Pipe oder ein Link darauf) "
                                 "und wird nicht gelesen."_ansi)},
        {"gross.rtf", std::string("\" ist größer als 32 MB und wird nicht gelesen."_ansi)},
    };
    ScriptedDialogs dialoge;
    for (const auto& [datei, grund] : faelle) {
        SCOPED_TRACE(datei);
        dialoge.ExpectFile(QString::fromStdString((ordner.path() / datei).string()));
        messages_.Expect("Fehler ...", vorlage + datei + grund);
        Click(C().BTWord);
        // Verifying inside the loop ties a missing message to its file through the trace.
        messages_.Verify();
    }
    EXPECT_TRUE(geoeffnet.empty());
    // The one entry is the link made above, so none of the refused templates left a letter behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(briefe), fs::directory_iterator()), 1);

    dialoge.ExpectFile(QString::fromStdString((ordner.path() / "Anschreiben.rtf").string()));
    Click(C().BTWord);
    dialoge.Verify();
    ASSERT_EQ(geoeffnet.size(), 1u);
    EXPECT_EQ(geoeffnet[0], briefe / "Anschreiben 10001 (2).rtf");
    EXPECT_FALSE(fs::exists(ordner.path() / "fremd.rtf"));
    EXPECT_TRUE(fs::is_symlink(briefe / "Anschreiben 10001.rtf"));
}

}  // namespace

namespace {

TEST_F(KundenstammTest, EveryTabLoadsForTheCustomer) {
    Sql("INSERT INTO Projekte (Nummer, Bezeichnung, KNr, Bemerkung) VALUES (7, 'Dach', 10001, 'Ziegel')");
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('D', 10001, 'Frau Kühn')"_ansi);
    // This contact has the same number but Art 'K'. It must not appear in the customer's list,
    // which takes Art 'D' alone.
    Sql("INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('K', 10001, 'Lieferant')");
    // Only the first extra label is named here; the second has no name and must show its default
    // "Zusatz2".
    Sql("UPDATE Globals SET KunZus1 = 'Branche'");
    Spalte("Nummer");
    Suche("10001");
    struct Fall {
        int seite;
        db::TDataSet* daten;
        const char* feld;
        rtl::AnsiString zeilen;
    };
    // The rows point at datasets inside the card. Each is read only after its page was chosen,
    // because the page change loads it.
    const Fall faelle[] = {{masterdata::tsProjekte, &K().ProjektTable, "Bezeichnung", "Dach"},
                           {masterdata::tsHistorie, &K().Query1, "Bezeichnung", rtl::AnsiString("Dübel|Schrauben"_ansi)},
                           {masterdata::tsAnsprechpartner, &K().ASPs, "Name", rtl::AnsiString("Frau Kühn"_ansi)}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.seite);
        C().PageControl1->setCurrentIndex(f.seite);
        EXPECT_EQ(Nummern(*f.daten, f.feld), f.zeilen);
    }
    C().PageControl1->setCurrentIndex(masterdata::tsProjekte);
    // The remark follows the current project, the only one of this customer.
    EXPECT_EQ(C().PrjBemerkung->toPlainText(), QStringLiteral("Ziegel"));
    // The history by date: the newest first.
    C().PageControl1->setCurrentIndex(masterdata::tsHistorie);
    C().RGSortDatum->click();
    EXPECT_EQ(Nummern(K().Query1, "Nummer"), "1001|1001");
    C().PageControl1->setCurrentIndex(masterdata::tsZusatz);
    EXPECT_EQ(C().LZusatz1->text(), QStringLiteral("Branche"));
    EXPECT_EQ(C().LZusatz2->text(), QStringLiteral("Zusatz2"));
    // A new contact belongs to the customer.
    C().PageControl1->setCurrentIndex(masterdata::tsAnsprechpartner);
    // Only the name is typed. Art 'D' and the customer number in the saved row must come from the
    // card.
    Click(C().DBNASPs->Button(ui::nbInsert));
    testsupport::SetText(K(), "APName", "Herr Neu");
    K().ASPs.Post();
    EXPECT_EQ(Werte("SELECT Art, Nummer FROM Ansprechpartner WHERE Name = 'Herr Neu'"), "D;10001");
}

}  // namespace
