// Stock: the booking arithmetic, the stock dialog (one transaction with
// its movement), the inventory page (numbers, groups, filter, counting
// grid), the inventory close and the reset (one transaction each), the
// inventory reports and the stock lists.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QCoreApplication>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "app/masterdata/article_card.h"
#include "app/masterdata/inventory.h"
#include "app/masterdata/stock_dialog.h"
#include "app/masterdata/stock_forms.h"
#include "app/masterdata/stock_reports.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/db/db_error.h"
#include "platform/db/field.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/db_grid.h"
#include "tests/app/masterdata/article_client.h"
#include "ui_TFArtikelliste1Auswahl.h"
#include "ui_TFArtikelstamm.h"
#include "ui_TFInventurabschluss.h"
#include "ui_TFLagerbestandStart.h"
#include "ui_TFLagerfuehrung.h"

namespace {

using masterdata::TFArtikelstamm;
using masterdata::TFLagerfuehrung;
using rtl::Currency;
using namespace rtl::literals;
using testsupport::ScriptedDialogs;

// Checks stock keeping at three levels: calculations fed from tables of cases, forms worked
// through their controls, and reports read back as the texts on their pages. The form tests set up
// rows with SQL, fetch the article card through Karte, act on it and compare what the database
// then holds. Messages and dialogs have to be scripted before the click that brings them up.
// Amounts carry a decimal comma in fields, in query results and in the argument of C, but a point
// inside SQL text.
Currency C(const char* text) { return Currency::Parse(text); }

TEST(Lagerstand, BookingsKeepStockAndAverage) {
    using masterdata::TBuchungsart;
    // A case holds the kind of booking, then stock and average before it, then quantity and price
    // booked, and last the expected stock, EK and average.
    struct Fall {
        TBuchungsart art;
        const char *bestand, *schnitt, *menge, *preis;
        const char *neuBestand, *neuEK, *neuSchnitt;
    };
    // The average is (old stock x old average + quantity x price) / (old stock + quantity), to
    // four decimals: 3 x 1 + 4 x 2 = 11, divided by 7 gives 1,5714. An opening stock replaces the
    // stock but still averages over both quantities: (4 x 1 + 7 x 2,5) / 11 = 1,9545. An issue
    // lowers the stock and leaves EK and average alone. Where old stock and quantity add up to 0
    // there is nothing to divide by, and the average stays as it was.
    const Fall faelle[] = {
        {TBuchungsart::Zugang, "10", "1", "10", "2", "20", "2", "1,5"},
        {TBuchungsart::Zugang, "3", "1", "4", "2", "7", "2", "1,5714"},
        {TBuchungsart::Zugang, "1", "0,0001", "1", "0,0002", "2", "0,0002", "0,0002"},
        {TBuchungsart::Abgang, "20", "1", "5", "3", "15", "6", "1"},
        {TBuchungsart::Anfangsbestand, "4", "1", "7", "2,5", "7", "2,5", "1,9545"},
        {TBuchungsart::Zugang, "-5", "1", "10", "2", "5", "2", "3"},
        {TBuchungsart::Zugang, "-5", "1", "3", "2", "-2", "2", "-0,5"},
        {TBuchungsart::Zugang, "0", "1", "0", "2", "0", "2", "1"},
        {TBuchungsart::Anfangsbestand, "0", "1", "4", "2,5", "4", "2,5", "2,5"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.bestand) + " " + f.menge + " " + f.preis);
        // The EK before the booking is 6 in every case, a price none of them books, so the 6
        // expected after the issue shows that it was kept.
        const masterdata::TLagerstand neu =
            masterdata::Lagerstand(f.art, {C(f.bestand), C("6"), C(f.schnitt)}, C(f.menge), C(f.preis));
        EXPECT_EQ(neu.Bestand, C(f.neuBestand));
        EXPECT_EQ(neu.EK, C(f.neuEK));
        EXPECT_EQ(neu.EKSchnitt, C(f.neuSchnitt));
    }
}

class LagerTest : public testsupport::ArtikelClientTest {
protected:
    // The card is closed before the base class takes down the client whose tables the card works
    // on.
    void TearDown() override {
        h_.Formular<TFArtikelstamm>().done(0);
        ArtikelClientTest::TearDown();
    }
    TFArtikelstamm& Karte() {
        TFArtikelstamm& k = h_.Formular<TFArtikelstamm>();
        k.show();
        return k;
    }
    // ASSERT_TRUE leaves only this helper when the article is missing: the test is marked as
    // failed but runs on with the cursor elsewhere.
    static void Gehe(db::TDataSet& t, const char* nummer) {
        ASSERT_TRUE(t.Locate("Nummer", db::TVariant(std::string(nummer)), {}));
    }
    // Collects the texts of one page in the order they were put on it. Tests rely on that order
    // when they read the neighbours of a found text or count back from the end. The report must
    // have been prepared.
    static std::vector<QString> Texte(const report::ListReport& r, int seite = 0) {
        std::vector<QString> out;
        for (const report::PageOp& op : r.Pages().GetPage(seite).ops) {
            if (const auto* t = std::get_if<report::TextOp>(&op)) out.push_back(t->text);
        }
        return out;
    }
    static bool Enthaelt(const std::vector<QString>& texte, const QString& text) {
        return std::find(texte.begin(), texte.end(), text) != texte.end();
    }
    // Saves the first page as a picture and the report as a PDF next to the test program. The
    // report has to be prepared before, since the picture is taken from its pages.
    static void Speichern(report::ListReport& r, const char* name) {
        const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots/");
        QDir().mkpath(dir);
        r.PageImage(0, 100).save(dir + QString::fromLatin1(name) + QStringLiteral(".png"));
        EXPECT_TRUE(r.ExportPdf(dir + QString::fromLatin1(name) + QStringLiteral(".pdf")));
    }
    // Stock-kept articles 5001.. with counts; the inventory 1 lists them.
    void Zaehlartikel(const std::vector<const char*>& zaehlungen) {
        // Takes the articles already present out of stock keeping, so that the inventory lists
        // just the ones added here.
        Sql("UPDATE Artikel SET Bestandfuehren = false");
        int n = 5001;
        // The count is pasted into the SQL as it stands: a fraction needs a point, as in "2.5".
        // Numbers run on from 5001 in the order of the list, and each article starts with stock 9,
        // EK 4 and average 3, which tests later use to see what changed.
        for (const char* z : zaehlungen) {
            Sql("INSERT INTO Artikel (Nummer, Bezeichnung, AGR, Bestand, Bestandfuehren, EK, EKSchnitt, "
                "InventurMenge, LetztVK, Zusatz1, Zusatz2, Zusatz3, Zusatz4, Zusatz5, Zusatz6) VALUES ('" +
                std::to_string(n) + std::string("', 'Zählartikel "_ansi) + std::to_string(n) + "', '001', 9, true, 4, 3, " + z +
                ", 0, '', '', '', '', '', '')");
            ++n;
        }
        // The inventory covers all groups ("***"), sorts by article number and values at EK
        // without a surcharge; tests that need something else change the row afterwards.
        Sql("INSERT INTO Inventuren (Nummer, Bezeichnung, Sortierung, BewertPreis, BewertProzent, Artikelgruppen) "
            "VALUES (1, 'Jahresinventur', 'Artikelnummer', 'EK', 0, '***')");
    }
};

TEST_F(LagerTest, StockDialogBooksMovementAndArticleTogether) {
    TFArtikelstamm& k = Karte();
    // The dialog books on the article the card stands on, so the cursor is moved before the button
    // is clicked.
    Gehe(k.TmpTbl, "4711");
    ScriptedDialogs dialoge;
    dialoge.Expect("TFLagerfuehrung", [&](QDialog& form) {
        auto& d = static_cast<TFLagerfuehrung&>(form);
        auto& c = d.Controls();
        EXPECT_EQ(c.Panel1->text(), QStringLiteral("Artikel: 4711 - Schraube M8 verzinkt"));
        EXPECT_EQ(c.EdMenge->text(), QStringLiteral("0"));
        EXPECT_EQ(c.CBba->currentText(), QStringLiteral("Zugang"));
        c.EdMenge->setText("10");
        c.EdEK->setText("2,00");
        c.EdNummer->setText("WE-1");
        c.EdText->setText("Lieferung");
        testsupport::Click(*c.SBBuchen);
        // A booking empties the quantity and the document number, so a second click cannot repeat
        // it with the same entries. The stock shown is already the new one.
        EXPECT_EQ(c.EdMenge->text(), QStringLiteral("0"));
        EXPECT_TRUE(c.EdNummer->text().isEmpty());
        EXPECT_EQ(c.DBEdit1->text(), QStringLiteral("20"));
        EXPECT_EQ(c.DBGrid1->model()->rowCount(), 1);

        // The issue is entered with price 3 to show that this price goes into the movement but not
        // into the article.
        c.CBba->setCurrentText("Abgang");
        c.EdMenge->setText("5");
        c.EdEK->setText("3");
        testsupport::Click(*c.SBBuchen);
        EXPECT_EQ(c.CBba->currentText(), QStringLiteral("Abgang"));

        // Text that is no number is answered with a message and books nothing; the count of two
        // movements further down covers this as well.
        messages_.Expect("Achtung!", "Eingabefehler ...");
        c.EdMenge->setText("abc");
        testsupport::Click(*c.SBBuchen);

        // The article cannot be posted: neither movement nor stock change.
        d.ArtikelSetzen(k.TmpTbl);
        // Makes the post of the article fail at will, to see whether the movement belonging to it
        // is taken back too.
        k.TmpTbl.BeforePost = [](db::TDataSet*) { throw std::runtime_error("Satz gesperrt"); };
        messages_.Expect("Fehler ...", "Satz gesperrt");
        c.CBba->setCurrentText("Zugang");
        c.EdMenge->setText("7");
        c.EdEK->setText("2");
        // Called directly instead of clicked, because the return value tells whether the booking
        // went through.
        EXPECT_FALSE(d.SBBuchenClick());
        // Removed before the dialog ends; left in place it would make later posts of the card's
        // table fail as well.
        k.TmpTbl.BeforePost = nullptr;
        // The table must not stay in edit mode after the failure, or the changed but unsaved stock
        // would still be pending in the card.
        EXPECT_EQ(k.TmpTbl.State(), db::dsBrowse);
        EXPECT_EQ(c.DBGrid1->model()->rowCount(), 2);
        // Every heading of the movement list is shown whole.
        for (int i = 0; i < c.DBGrid1->model()->columnCount(); ++i) {
            // Compares the width of each column with what its heading needs; a narrower column
            // would cut the heading off.
            EXPECT_GE(c.DBGrid1->columnWidth(i), c.DBGrid1->horizontalHeader()->sectionSizeHint(i))
                << c.DBGrid1->model()->headerData(i, Qt::Horizontal).toString().toStdString();
        }
        testsupport::SaveScreenshot(form, "TFLagerfuehrung.png");
    });
    testsupport::Click(*k.Controls().SBLager);
    dialoge.Verify();
    // The receipt of 10 at 2 brought the stock to 20, the issue of 5 takes it to 15. EK stays at
    // the 2 of the receipt although the issue was entered with 3, and the average does not move
    // either.
    EXPECT_EQ(Werte("SELECT Bestand, EK, EKSchnitt FROM Artikel WHERE Nummer = '4711'"), "15;2;1,5");
    // Sorting the kinds downwards puts ZU before AB, which gives the two rows a fixed order.
    // Number and text of the issue are empty because the first booking cleared the fields.
    EXPECT_EQ(Werte("SELECT ArtikelNr, Buchungsart, Menge, EK, Belegnummer, Buchungstext FROM Lagerbewegungen "
                    "ORDER BY Buchungsart DESC"),
              "4711;ZU;10;2;WE-1;Lieferung|4711;AB;5;3;;");
}

// A negative receipt and a receipt at price 0 over a real EK ask first;
// refused, nothing changes. Taken anyway, the average may turn negative,
// but a negative stock is never worth something in the stock list.
TEST_F(LagerTest, ABookingThatMakesNoSenseAsksFirst) {
    // Round starting values for the sums below: 100 pieces, EK and average both 12,50. The
    // question about price 0 names this EK.
    Sql("UPDATE Artikel SET Bestand = 100, EK = 12.5, EKSchnitt = 12.5 WHERE Nummer = '4711'");
    const rtl::AnsiString vorher = Werte("SELECT Bestand, EK, EKSchnitt FROM Artikel WHERE Nummer = '4711'");
    TFArtikelstamm& k = Karte();
    Gehe(k.TmpTbl, "4711");
    TFLagerfuehrung& d = h_.Formular<TFLagerfuehrung>();
    d.ArtikelSetzen(k.TmpTbl);
    d.show();
    auto& c = d.Controls();
    const std::string negativ =
        "Die Menge -500 ist negativ. Mengen werden positiv eingegeben, die Buchungsart gibt die Richtung "
        "an.\r\nTrotzdem buchen?";
    const std::string preisNull =
        std::string("Der EK ist 0. Damit wird der EK des Artikels von 12,50 € überschrieben.\r\nTrotzdem buchen?"_ansi);
    c.CBba->setCurrentText("Zugang");
    c.EdMenge->setText("-500");
    c.EdEK->setText("0");
    // Quantity and price are both doubtful here, yet one question is scripted: after a No to the
    // quantity the price is not asked about any more.
    messages_.Expect("Frage ...", negativ, ui::mrNo);
    EXPECT_FALSE(d.SBBuchenClick());
    // With a positive quantity the price question is the only one left, and it comes for an
    // opening stock just as for a receipt.
    c.EdMenge->setText("5");
    messages_.Expect("Frage ...", preisNull, ui::mrNo);
    EXPECT_FALSE(d.SBBuchenClick());
    c.CBba->setCurrentText("Anfangsbestand");
    messages_.Expect("Frage ...", preisNull, ui::mrNo);
    EXPECT_FALSE(d.SBBuchenClick());
    messages_.Verify();
    // Three refusals must leave the article exactly as read at the start and no movement behind.
    EXPECT_EQ(Werte("SELECT Bestand, EK, EKSchnitt FROM Artikel WHERE Nummer = '4711'"), vorher);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Lagerbewegungen"), "0");
    // An issue at price 0 keeps the EK: nothing to ask.
    c.CBba->setCurrentText("Abgang");
    // The issue takes the stock from 100 to 95, the figure the next booking starts from.
    c.EdMenge->setText("5");
    EXPECT_TRUE(d.SBBuchenClick());

    // Asked and confirmed: the formula as it stands.
    c.CBba->setCurrentText("Zugang");
    c.EdMenge->setText("-500");
    // Both questions now have to be answered with Yes, quantity first and price second, before
    // anything is booked.
    messages_.Expect("Frage ...", negativ, ui::mrYes);
    messages_.Expect("Frage ...", preisNull, ui::mrYes);
    EXPECT_TRUE(d.SBBuchenClick());
    messages_.Verify();
    // 95 - 500 = -405 pieces. The average is (95 x 12,5 - 500 x 0) / -405 = 1187,5 / -405 =
    // -2,9321, and EK takes the price 0.
    EXPECT_EQ(Werte("SELECT Bestand, EK, EKSchnitt FROM Artikel WHERE Nummer = '4711'"), "-405;0;-2,9321");
    d.done(0);

    // Leaves 4711 as the only stock-kept article, so the total of the list depends on it alone.
    Sql("UPDATE Artikel SET Bestandfuehren = false WHERE Nummer <> '4711'");
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Datenbank");
    masterdata::TFLagerbestand liste(q, masterdata::LagerbestandSql("nach Nummer", "alle", false),
                                     rtl::EncodeDate(2026, 12, 31));
    liste.Prepare();
    EXPECT_TRUE(Enthaelt(Texte(liste), QStringLiteral("-405,0000")));
    // Multiplying the two negative figures, -405 x -2,9321, would add about 1187,50 to the total.
    // The article is printed with its negative stock but must count as nothing in the sum.
    EXPECT_EQ(liste.Gesamt, Currency());
}

TEST_F(LagerTest, MovementListOfAQuotedNumberIsEditableWithoutTouchingStock) {
    // The article number contains an apostrophe, doubled here for SQL. The list has to find its
    // movement, so the number must reach the query in one piece.
    Sql("INSERT INTO Lagerbewegungen (ArtikelNr, Datum, Menge, Buchungsart, Buchungstext, Belegnummer, EK) VALUES "
        "('4''11', '01.03.2026', 4, 'ZU', 'alt', 'B1', 1)");
    // A movement of another article, which must not turn up in the list; that is why exactly one
    // row is expected.
    Sql("INSERT INTO Lagerbewegungen (ArtikelNr, Datum, Menge, Buchungsart, Buchungstext, Belegnummer, EK) VALUES "
        "('4711', '01.03.2026', 9, 'ZU', 'fremd', 'B2', 1)");
    TFArtikelstamm& k = Karte();
    Gehe(k.TmpTbl, "4'11");
    TFLagerfuehrung& d = h_.Formular<TFLagerfuehrung>();
    d.ArtikelSetzen(k.TmpTbl);
    d.show();
    ASSERT_EQ(d.Controls().DBGrid1->model()->rowCount(), 1);
    EXPECT_EQ(d.Lbw.FieldByName("Buchungstext")->AsString(), "alt");
    // The change is left unposted on purpose: closing the dialog has to save it.
    d.Lbw.Edit();
    d.Lbw.FieldByName("Buchungstext")->SetAsString("korrigiert");
    d.done(0);
    EXPECT_EQ(Werte("SELECT Buchungstext FROM Lagerbewegungen WHERE ArtikelNr = '4''11'"), "korrigiert");
    // The stock is still empty as before. Correcting a movement changes the record of the booking
    // and does not work the stock out again.
    EXPECT_EQ(Werte("SELECT Bestand FROM Artikel WHERE Nummer = '4''11'"), "");
}

TEST_F(LagerTest, GoodsReceiptOpensTheDialogForTheOrdersArticle) {
    // Sets up a document of kind C with one position, whose article number decides which article
    // the dialog opens for.
    h_.DokKopf.DokArt = 'C';
    shell::TPositionGrid& grid = h_.Dokument.Positionen;
    grid.SetRowCount(1);
    grid.Cell(shell::kSpArtNr, 0) = "4711";
    ScriptedDialogs dialoge;
    dialoge.Expect("TFLagerfuehrung", [](QDialog& form) {
        EXPECT_EQ(static_cast<TFLagerfuehrung&>(form).Controls().Panel1->text(),
                  QStringLiteral("Artikel: 4711 - Schraube M8 verzinkt"));
    });
    h_.Wareneingang1Click();
    dialoge.Verify();
    // The article table is opened just for the lookup and has to be closed again once the dialog
    // is done.
    EXPECT_FALSE(h_.Artikel.Active());
    // No dialog and no message is scripted for a number that does not exist; the call has to
    // return without opening anything.
    grid.Cell(shell::kSpArtNr, 0) = "nicht da";
    h_.Wareneingang1Click();
}

TEST_F(LagerTest, NewInventoriesGroupChoiceAndFilter) {
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    c.PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    // Two clicks give the numbers 1 and 2, each with today's date as its start.
    testsupport::Click(*c.SBNeu);
    testsupport::Click(*c.SBNeu);
    EXPECT_EQ(Werte("SELECT Nummer, Beginn FROM Inventuren ORDER BY Nummer"),
              "1;" + rtl::FormatDateTime("dd.mm.yyyy", shell::Today()) + "|2;" +
                  rtl::FormatDateTime("dd.mm.yyyy", shell::Today()));
    ASSERT_EQ(c.CLAgr->count(), 3);
    EXPECT_EQ(c.CLAgr->item(0)->text(), QStringLiteral("*** [Alle]"));
    EXPECT_EQ(c.CLAgr->item(2)->text(), QStringLiteral("002 [Dübel]"));
    // Ticks are stored as the codes in list order, each followed by a semicolon. The same choice
    // becomes the AGR condition of the article filter, next to the condition that the article is
    // stock-kept.
    c.CLAgr->item(1)->setCheckState(Qt::Checked);
    c.CLAgr->item(2)->setCheckState(Qt::Checked);
    EXPECT_EQ(k.Inventuren.FieldByName("Artikelgruppen")->AsString(), "001;002;");
    EXPECT_EQ(k.InvArtikel.Filter(), "(Bestandfuehren=True)and(AGR in ('001','002'))");
    EXPECT_TRUE(k.InvArtikel.Filtered());
    EXPECT_EQ(Nummern(k.InvArtikel), "4'11|4711");
    // The entry for all groups and the single groups exclude each other: ticking it clears the
    // others, and the filter drops its AGR condition.
    c.CLAgr->item(0)->setCheckState(Qt::Checked);
    EXPECT_EQ(c.CLAgr->item(1)->checkState(), Qt::Unchecked);
    EXPECT_EQ(k.Inventuren.FieldByName("Artikelgruppen")->AsString(), "***");
    EXPECT_EQ(k.InvArtikel.Filter(), "Bestandfuehren=True");
    c.CLAgr->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(Werte("SELECT Artikelgruppen FROM Inventuren WHERE Nummer = 2"), "");
    c.CLAgr->item(2)->setCheckState(Qt::Checked);
    // Of the stock-kept articles only 4'11 belongs to group 002, so 4711 has to leave the list.
    EXPECT_EQ(Nummern(k.InvArtikel), "4'11");

    // Scrolling back shows the inventory's own groups again.
    k.Inventuren.First();
    EXPECT_EQ(c.CLAgr->item(2)->checkState(), Qt::Checked);
    k.Inventuren.Edit();
    // Written to the record past the tick list. Moving to the last inventory and back must then
    // set the ticks from the record.
    k.Inventuren.FieldByName("Artikelgruppen")->SetAsString("***");
    k.Inventuren.Post();
    k.Inventuren.Last();
    k.Inventuren.First();
    EXPECT_EQ(c.CLAgr->item(0)->checkState(), Qt::Checked);
    EXPECT_EQ(c.CLAgr->item(2)->checkState(), Qt::Unchecked);

    c.DBComboBox2->setCurrentText("Bezeichnung");
    // Called directly, as changing the text in code does not stand for a choice made by the user.
    // The order has to reach both the article table's index and the inventory's own row.
    k.DBComboBox2Change();
    EXPECT_EQ(k.InvArtikel.IndexName(), "ABezeichnung");
    EXPECT_EQ(Werte("SELECT Sortierung FROM Inventuren WHERE Nummer = 1"), "Bezeichnung");

    // First No, then Yes. Had the No deleted anything, the second click would have removed the
    // remaining inventory too, and the final query would not return 2.
    messages_.Expect("Frage ...", std::string("Diese Inventur wirklich löschen?"_ansi), ui::mrNo);
    testsupport::Click(*c.SBloeschen);
    messages_.Expect("Frage ...", std::string("Diese Inventur wirklich löschen?"_ansi), ui::mrYes);
    testsupport::Click(*c.SBloeschen);
    EXPECT_EQ(Werte("SELECT Nummer FROM Inventuren"), "2");
}

// What is typed into the empty inventory list before "Neue Inventur
// erstellen" belongs to the one new inventory: numbered, with its name,
// groups, order and date; closing the card without the button numbers it
// too. Never a row without a number beside a row without a name.
TEST_F(LagerTest, WhatIsTypedIntoTheEmptyListBecomesTheOneNewInventory) {
    const std::string heute = rtl::FormatDateTime("dd.mm.yyyy", shell::Today());
    // tun is what the user does after typing the name and before the button; erwartet is the whole
    // row as number, name, groups, order and start date.
    struct Fall {
        const char* name;
        std::function<void(Ui::TFArtikelstamm&)> tun;
        bool neu;  // "Neue Inventur erstellen" clicked at the end
        std::string erwartet;
    };
    // Group codes end in a semicolon and the query joins columns with one, hence the run in
    // "002;;;": the first belongs to the code, the second ends the groups, the third ends the
    // empty order.
    const Fall faelle[] = {
        {"all groups ticked", [](Ui::TFArtikelstamm& c) { c.CLAgr->item(0)->setCheckState(Qt::Checked); }, true,
         "1;Inventur 2026;***;;" + heute},
        {"one group ticked", [](Ui::TFArtikelstamm& c) { c.CLAgr->item(2)->setCheckState(Qt::Checked); }, true,
         "1;Inventur 2026;002;;;" + heute},
        {"order chosen",
         [](Ui::TFArtikelstamm& c) {
             // The signal is sent by hand because setting the text does not count as a user's
             // choice in Qt.
             c.DBComboBox2->setCurrentText("Bezeichnung");
             emit c.DBComboBox2->activated(1);
         },
         true, "1;Inventur 2026;;Bezeichnung;" + heute},
        {"date picked", [](Ui::TFArtikelstamm& c) { c.DTP1->setDate(QDate(2026, 1, 2)); }, true,
         "1;Inventur 2026;;;02.01.2026"},
        {"closed without the button", [](Ui::TFArtikelstamm&) {}, false, "1;Inventur 2026;;;" + heute},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        // Each case has to begin with an empty list, since typing into an existing inventory would
        // change that one instead of starting a new row.
        Sql("DELETE FROM Inventuren");
        TFArtikelstamm& k = Karte();
        auto& c = k.Controls();
        c.PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
        // Typed key by key like a user would, so the data-aware field itself starts the new row.
        QTest::keyClicks(c.DBEdit12, QStringLiteral("Inventur 2026"));
        f.tun(c);
        // Nothing may be stored yet: the row is still being entered and has no number.
        EXPECT_EQ(Werte("SELECT COUNT(*) FROM Inventuren"), "0");
        if (f.neu) {
            // The button must finish the row under way and not add another. Number 1 together with
            // the typed name shows that both ended up in the same row.
            testsupport::Click(*c.SBNeu);
            EXPECT_EQ(c.DBEdit11->text(), QStringLiteral("1"));
            EXPECT_EQ(c.DBEdit12->text(), QStringLiteral("Inventur 2026"));
        }
        // In the last case the button was not used, so closing the card has to give the number and
        // save the row.
        k.done(0);
        EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, Artikelgruppen, Sortierung, Beginn FROM Inventuren"), f.erwartet);
    }
    // The next one is a new row of its own.
    TFArtikelstamm& k = Karte();
    // The inventory of the last case is still there, as the table is emptied only at the start of
    // a round. A new one therefore gets number 2 and no name.
    k.Controls().PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    testsupport::Click(*k.Controls().SBNeu);
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung FROM Inventuren ORDER BY Nummer"), "1;Inventur 2026|2;");
}

// Without an inventory the valuation and the other reports of the page do
// not stay silent: they say to choose or make one.
TEST_F(LagerTest, AReportWithoutAnInventorySaysToChooseOne) {
    Sql("DELETE FROM Inventuren");
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    c.PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    // Three report buttons share the same condition; SCOPED_TRACE names the one that failed.
    for (QPushButton* knopf : {c.SpeedButton4, c.SpeedButton2, c.SpeedButton6}) {
        SCOPED_TRACE(knopf->text().toStdString());
        messages_.Expect("Achtung ...", std::string("Es ist keine Inventur gewählt.\r\nBitte oben in der Liste eine "
                                                    "Inventur wählen oder mit \"Neue Inventur erstellen\" eine "
                                                    "anlegen."_ansi));
        testsupport::Click(*knopf);
        // Checked inside the loop, so a message missing for one button cannot be made up for by
        // the next.
        messages_.Verify();
    }
}

// A valuation without a price basis would print every price as 0,00: it
// asks for one, naming the box, and shows nothing; once chosen it runs.
TEST_F(LagerTest, AValuationWithoutAPriceBasisAsksForOne) {
    Zaehlartikel({"1"});
    // Empties the basis the helper had set to EK, before the card reads the inventory; the box
    // then shows no choice.
    Sql("UPDATE Inventuren SET BewertPreis = ''");
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    c.PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    EXPECT_EQ(c.DBComboBox3->currentIndex(), -1);
    messages_.Expect("Achtung ...", std::string("Für die Lagerbewertung ist keine Preisgrundlage gewählt.\r\nBitte im "
                                                "Feld \"Preisgrundlage\" eine wählen: EK, EK-Durchschnitt, VK1, VK2 "
                                                "oder VK3."_ansi));
    // No dialog is scripted at this point: the message has to come instead of the preview, not in
    // addition to it.
    testsupport::Click(*c.SpeedButton4);
    messages_.Verify();

    c.DBComboBox3->setCurrentText(QStringLiteral("VK1"));
    ScriptedDialogs dialoge;
    dialoge.Expect("Vorschau", [](QDialog& d) { EXPECT_EQ(d.windowTitle(), QStringLiteral("Lagerbewertung")); });
    testsupport::Click(*c.SpeedButton4);
    dialoge.Verify();
    // The choice was made in the box alone; it must have been saved to the inventory along with
    // running the report.
    EXPECT_EQ(Werte("SELECT BewertPreis FROM Inventuren"), "VK1");
}

TEST_F(LagerTest, CountingGridRefusesDeletionAndKeepsToTheCountColumn) {
    Zaehlartikel({"0", "0"});
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    c.PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    ASSERT_EQ(Nummern(k.InvArtikel), "5001|5002");
    k.InvArtikel.First();
    // Articles are real master data and the inventory merely shows them, so deleting a row of the
    // counting grid is turned down with EAbort and the article stays.
    EXPECT_THROW(k.InvArtikel.Delete(), db::EAbort);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Artikel WHERE Nummer = '5001'"), "1");
    // Column 5 is asked for and column 4 results: the grid leads the cursor back to the counts,
    // the column meant for input.
    c.DBGrid2->setCurrentIndex(c.DBGrid2->model()->index(0, 5));
    EXPECT_EQ(c.DBGrid2->currentIndex().column(), 4);
    // A count typed into the grid is posted.
    c.DBGrid2->edit(c.DBGrid2->currentIndex());
    // Opening the cell creates a line edit inside the grid. It is found as a child and its text is
    // handed to the model by hand, in place of the key press that would end the input.
    auto* editor = c.DBGrid2->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText("2,5");
    c.DBGrid2->itemDelegate()->setModelData(editor, c.DBGrid2->model(), c.DBGrid2->currentIndex());
    // Read from the database, so the count was posted at once and does not wait for the row to be
    // left.
    EXPECT_EQ(Werte("SELECT InventurMenge FROM Artikel WHERE Nummer = '5001'"), "2,5");
}

TEST_F(LagerTest, CloseTakesCountsIntoStockAsOneTransaction) {
    Zaehlartikel({"5", "0", "2.5"});
    // An article nobody has counted: the field is empty, which differs from a count of 0.
    Sql("UPDATE Artikel SET InventurMenge = NULL WHERE Nummer = '5002'");
    TFArtikelstamm& k = Karte();
    k.Controls().PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    ScriptedDialogs dialoge;
    // Runs one close with the given answer. The closing message is scripted only when ende is set,
    // since a refusal brings none. Capturing by reference works because the dialog is dealt with
    // inside the click, while the parameters still exist.
    auto abschluss = [&](int antwort, const char* ende, const char* endeText) {
        dialoge.Expect("TFInventurabschluss", [&](QDialog& form) {
            messages_.Expect("Frage ...", "Abschluss starten?", antwort);
            if (ende != nullptr) messages_.Expect(ende, endeText);
            testsupport::Click(*static_cast<masterdata::TFInventurabschluss&>(form).Controls().SpeedButton1);
            testsupport::SaveScreenshot(form, "TFInventurabschluss.png");
        });
        testsupport::Click(*k.Controls().SBAbschluss);
    };
    abschluss(ui::mrNo, nullptr, nullptr);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Lagerbewegungen"), "0");
    abschluss(ui::mrYes, "Meldung ...", "Fertig!");
    // Stock takes the value of the count, and an empty count gives stock 0 while staying empty
    // itself. EK and average remain 4 and 3, and the counts are not reset by the close.
    const rtl::AnsiString stand = "5001;5;4;3;5|5002;0;4;3;|5003;2,5;4;3;2,5";
    EXPECT_EQ(Werte("SELECT Nummer, Bestand, EK, EKSchnitt, InventurMenge FROM Artikel WHERE Nummer > '5' "
                    "ORDER BY Nummer"),
              stand);
    // The close writes a movement for each article, also for the one without a count. The price in
    // it is 0, which must not be carried over to the article.
    EXPECT_EQ(Werte("SELECT ArtikelNr, Buchungsart, Belegnummer, Buchungstext, Menge, EK FROM Lagerbewegungen "
                    "ORDER BY ArtikelNr"),
              "5001;IB;Inventur;Zählbestand;5;0|5002;IB;Inventur;Zählbestand;0;0|5003;IB;Inventur;Zählbestand;2,5;0"_ansi);
    // Closing again with the same counts adds three more movements, six in all, but leaves the
    // articles as they are, because the count replaces the stock and is not added to it.
    abschluss(ui::mrYes, "Meldung ...", "Fertig!");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Lagerbewegungen WHERE Buchungsart = 'IB'"), "6");
    EXPECT_EQ(Werte("SELECT Nummer, Bestand, EK, EKSchnitt, InventurMenge FROM Artikel WHERE Nummer > '5' "
                    "ORDER BY Nummer"),
              stand);
    dialoge.Verify();
}

TEST_F(LagerTest, FailedCloseOrResetChangesNothing) {
    Zaehlartikel({"1", "2", "3", "4", "5"});
    TFArtikelstamm& k = Karte();
    k.Controls().PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    int posts = 0;
    // Lets two articles be written and fails at the third, so that there is something to take
    // back. Failing at the first post would prove nothing about the transaction.
    k.InvArtikel.BeforePost = [&](db::TDataSet*) {
        if (++posts == 3) throw std::runtime_error("Platte voll");
    };
    masterdata::TFInventurabschluss& abschluss = h_.Formular<masterdata::TFInventurabschluss>();
    messages_.Expect("Frage ...", "Abschluss starten?", ui::mrYes);
    messages_.Expect("Fehler ...", std::string("Fehler beim Inventurabschluss! Es wurde nichts geändert."_ansi));
    // Called directly for its return value; the message about the failure comes before it returns.
    EXPECT_FALSE(abschluss.SpeedButton1Click());
    // The first two articles must be back at 9 as well, although their posts had gone through.
    EXPECT_EQ(Werte("SELECT Bestand, Nummer FROM Artikel WHERE Nummer > '5' ORDER BY Nummer"),
              "9;5001|9;5002|9;5003|9;5004|9;5005");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Lagerbewegungen"), "0");
    EXPECT_EQ(k.InvArtikel.State(), db::dsBrowse);

    // The handler fails when the count is exactly 3. Without starting again from 0 that value
    // would already be passed and the reset would succeed.
    posts = 0;
    messages_.Expect("Frage ...", std::string("Zählmengen jetzt auf 0 setzen?"_ansi), ui::mrYes);
    messages_.Expect("Fehler ...", std::string("Fehler beim Zurücksetzen der Zählmengen! Es wurde nichts geändert."_ansi));
    testsupport::Click(*k.Controls().SpeedButton5);
    // The counts of 5001 and 5002 had been set to 0 before the failure and have to be restored.
    EXPECT_EQ(Werte("SELECT InventurMenge, Nummer FROM Artikel WHERE Nummer > '5' ORDER BY Nummer"),
              "1;5001|2;5002|3;5003|4;5004|5;5005");

    // With the handler gone the same reset runs through, which shows that the failure left the
    // table usable.
    k.InvArtikel.BeforePost = nullptr;
    messages_.Expect("Frage ...", std::string("Zählmengen jetzt auf 0 setzen?"_ansi), ui::mrYes);
    messages_.Expect("Meldung ...", "Fertig!");
    testsupport::Click(*k.Controls().SpeedButton5);
    EXPECT_EQ(Werte("SELECT SUM(InventurMenge) FROM Artikel WHERE Nummer > '5'"), "0");
    // After the run the cursor stands on the first article again and not behind the last one.
    EXPECT_EQ(k.InvArtikel.FieldByName("Nummer")->AsString(), "5001");
}

TEST(Inventurwerte, ValuationAndGroupTexts) {
    using masterdata::Bewertung;
    // Stock x price, changed by the percentage: 3 x 10 less 10 % is 27. Rounding comes last: 2,5 x
    // 1,3333 x 1,05 = 3,49991 gives 3,4999, whereas rounding the raised price to 1,4000 first
    // would give 3,5.
    EXPECT_EQ(Bewertung(C("3"), C("10"), C("-10")), C("27"));
    EXPECT_EQ(Bewertung(C("2,5"), C("1,3333"), C("5")), C("3,4999"));
    EXPECT_EQ(Bewertung(C("1"), C("0,3333"), C("0")), C("0,3333"));
    // The heading shows a word for "***" and drops the semicolon at the end of a list of codes; an
    // empty choice stays empty.
    EXPECT_EQ(masterdata::GruppenUeberschrift("***"), "Alle");
    EXPECT_EQ(masterdata::GruppenUeberschrift("001;002;"), "001;002");
    EXPECT_EQ(masterdata::GruppenUeberschrift(""), "");
    // Takes the code in front of the bracket from each ticked entry and closes it with a
    // semicolon, the form in which an inventory stores its groups.
    EXPECT_EQ(masterdata::GruppenAuswahl({{"*** [Alle]", false}, {"001 [a]", true}, {"002 [b]", false},
                                          {"003 [c]", true}}),
              "001;003;");
}

TEST_F(LagerTest, InventoryReportsPrintDifferencesAndValues) {
    Zaehlartikel({"7.5", "0", "0"});
    // EK, average and VK are all different, so a report that takes the wrong price basis ends up
    // with another total.
    Sql("UPDATE Artikel SET Bestand = 10, EK = 0.3333, EKSchnitt = 1.3333, VK = 10 WHERE Nummer = '5001'");
    Sql("UPDATE Artikel SET Bestand = 1, EK = 0.3333 WHERE Nummer IN ('5002', '5003')");
    Sql("UPDATE Inventuren SET Beginn = '02.01.2026', Artikelgruppen = '001;002;'");
    TFArtikelstamm& k = Karte();
    k.Controls().PageControl1->setCurrentIndex(TFArtikelstamm::tsInventur);
    // Number, opening date, groups, price basis and percentage, handed over directly; the reports
    // print these values and not those of the current inventory row.
    masterdata::TInventurKopf kopf{1, rtl::EncodeDate(2026, 1, 2), "001;002;", "EK", Currency()};
    const rtl::TDateTime heute = rtl::EncodeDate(2026, 12, 31);

    masterdata::TFZaehlliste zaehl(k.InvArtikel, kopf, heute);
    zaehl.Prepare();
    auto t = Texte(zaehl);
    EXPECT_EQ(t[0], QStringLiteral("Inventurzählliste Nr.: 1"));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("Inventureröffnung am 02.01.2026, Artikelgruppe(n): 001;002")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("_______________________")));
    Speichern(zaehl, "TFZaehlliste");

    masterdata::TFInventurdifferenz differenz(k.InvArtikel, kopf, heute);
    differenz.Prepare();
    t = Texte(differenz);
    // Finds the row of 5001 by its stock and reads the next two texts: count 7,5 and difference 10
    // - 7,5 = 2,5. A shortage is thus printed as a positive figure.
    const auto zeile = std::find(t.begin(), t.end(), QStringLiteral("10,0000"));
    ASSERT_NE(zeile, t.end());
    EXPECT_EQ(*(zeile + 1), QStringLiteral("7,5000"));
    EXPECT_EQ(*(zeile + 2), QStringLiteral("2,5000"));
    Speichern(differenz, "TFInventurdifferenz");

    // Three articles 1 x 0,3333 ... the first with 10: one of 1 each.
    Sql("UPDATE Artikel SET Bestand = 1 WHERE Nummer = '5001'");
    // The SQL update went past the open table, so it has to be read again or the report would
    // still work with stock 10.
    k.InvArtikel.Refresh();
    masterdata::TFLagerbewertung bewertung(k.InvArtikel, kopf, heute);
    bewertung.Prepare();
    t = Texte(bewertung);
    // Three articles with price and value each printed as 0,33 make six.
    EXPECT_EQ(std::count(t.begin(), t.end(), QStringLiteral("0,33")), 6);
    // The total is summed from unrounded values, 3 x 0,3333 = 0,9999, and rounded only for
    // printing. Adding the printed 0,33 three times would give 0,99.
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("Lagerwert gesamt: 1,00")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("Lagerbewertung vom 31.12.2026, Artikelgruppe(n): 001;002, "
                                           "Preisgrundlage: EK, Auf-/Abwertung um 0%")));
    EXPECT_EQ(bewertung.Gesamt, C("0,9999"));
    Speichern(bewertung, "TFLagerbewertung");

    struct Fall {
        const char *basis, *prozent, *bestand, *gesamt;
    };
    // VK1: 3 x 10 less 10 % is 27. EK-Durchschnitt: 2,5 x 1,3333 plus 5 % is 3,4999. A basis the
    // report does not know counts every price as 0 and so gives 0, though its name is still
    // printed in the heading.
    for (const Fall& f : {Fall{"VK1", "-10", "3", "27"}, Fall{"EK-Durchschnitt", "5", "2,5", "3,4999"},
                          Fall{"xyz", "0", "3", "0"}}) {
        SCOPED_TRACE(f.basis);
        // The case carries "2,5" because the other columns use a comma too; SQL needs the point.
        // The one-digit stocks are used as they are.
        Sql(std::string("UPDATE Artikel SET Bestand = ") + (f.bestand[1] == ',' ? "2.5" : f.bestand) +
            " WHERE Nummer = '5001'");
        // Sets the other two articles to 0, so the total comes from 5001 alone.
        Sql("UPDATE Artikel SET Bestand = 0 WHERE Nummer IN ('5002', '5003')");
        k.InvArtikel.Refresh();
        kopf.BewertPreis = f.basis;
        kopf.BewertProzent = C(f.prozent);
        kopf.Artikelgruppen = "***";
        masterdata::TFLagerbewertung b(k.InvArtikel, kopf, heute);
        b.Prepare();
        EXPECT_EQ(b.Gesamt, C(f.gesamt));
        EXPECT_TRUE(Enthaelt(Texte(b), QStringLiteral("Lagerbewertung vom 31.12.2026, Artikelgruppe(n): Alle, "
                                                      "Preisgrundlage: ") +
                                           QString::fromLatin1(f.basis) + QStringLiteral(", Auf-/Abwertung um ") +
                                           QString::fromLatin1(f.prozent) + QStringLiteral("%")));
    }
    EXPECT_TRUE(Enthaelt(Texte(bewertung), QStringLiteral("Lagerbewertung Nr.: 1")));
}

TEST_F(LagerTest, StockListsSumValuesPerGroup) {
    Sql("UPDATE Artikel SET Bestandfuehren = false");
    // Number, name, group, stock and average. Among them are a negative stock and one of 0,0005,
    // which lies below the limit the list uses for "in stock".
    const char* zeilen[] = {"('6001', 'A', '001', 2, 1.25)", "('6002', 'B', '001', 3, 0.5)",
                            "('6003', 'C', '002', 1, 10)",   "('6004', 'D', '002', -2, 1.5)",
                            "('6005', 'E', '002', 0.0005, 1)"};
    for (const char* z : zeilen) {
        // The remaining columns are the same for all rows and are inserted just before the closing
        // bracket, turning "(..., 1.25)" into "(..., 1.25, true, 0, ...)".
        Sql(std::string("INSERT INTO Artikel (Nummer, Bezeichnung, AGR, Bestand, EKSchnitt, Bestandfuehren, LetztVK, "
                        "Zusatz1, Zusatz2, Zusatz3, Zusatz4, Zusatz5, Zusatz6) VALUES ") +
            std::string(z).insert(std::string(z).size() - 1, ", true, 0, '', '', '', '', '', ''"));
    }
    // "Bestand > 0" becomes a limit of 0.001, so tiny remainders such as the 0,0005 of 6005 do not
    // count as stock.
    EXPECT_EQ(masterdata::LagerbestandSql("nach Nummer", "Bestand > 0", false),
              "select * from Artikel where (Bestandfuehren=True)and(Bestand >= 0.001)order by Nummer");
    // "alle" brings no condition on the stock, and grouping sorts by AGR first, because the group
    // sums need the articles of a group one after another.
    EXPECT_EQ(masterdata::LagerbestandSql("nach Bezeichnung", "alle", true),
              "select Nummer,Bezeichnung,EKSchnitt,Bestand,AGR from Artikel where (Bestandfuehren=True) order by "
              "AGR,Bezeichnung");
    const rtl::TDateTime heute = rtl::EncodeDate(2026, 12, 31);
    dac::TZadQuery q(nullptr);
    q.SetDatabaseName("Datenbank");

    masterdata::TFLagerbestand kleine(q, masterdata::LagerbestandSql("nach Nummer", "Bestand <= 0", false), heute);
    kleine.Prepare();
    auto t = Texte(kleine);
    // 6005 appears among the articles without stock, the counterpart to the limit of 0.001.
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("6005")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("-2,0000")));
    EXPECT_FALSE(Enthaelt(t, QStringLiteral("6001")));
    // 0,0005 x 1 is worth more than 0,0001; -2 x 1,50 is not summed.
    EXPECT_EQ(kleine.Gesamt, C("0,0005"));
    // Preparing the report reads the query through and closes it, which lets the next lists use
    // the same q with another statement.
    EXPECT_FALSE(q.Active());

    masterdata::TFLagerbestandgr gruppiert(q, masterdata::LagerbestandSql("nach Nummer", "Bestand > 0", true), heute);
    gruppiert.Prepare();
    t = Texte(gruppiert);
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("Artikelgruppe")));
    // Group 001 is worth 2 x 1,25 + 3 x 0,5 = 4,00 and group 002 is worth 1 x 10 = 10,00; 6004 and
    // 6005 are not in this list.
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("4,00")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("10,00")));
    // The grand total is the last text but one on the page, so it is told apart from the group
    // sums by its place.
    EXPECT_EQ(t[t.size() - 2], QStringLiteral("14,00"));
    EXPECT_EQ(gruppiert.Gesamt, C("14"));
    Speichern(gruppiert, "TFLagerbestandgr");

    masterdata::TFLagerbestand alle(q, masterdata::LagerbestandSql("nach Nummer", "alle", false), heute);
    alle.Prepare();
    t = Texte(alle);
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("vom: 31.12.2026")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("Seite: 1")));
    // 14 from the articles in stock plus 0,0005 for 6005. The -2 x 1,50 of 6004 would lower the
    // sum by 3 and is left out.
    EXPECT_EQ(alle.Gesamt, C("14,0005"));
    Speichern(alle, "TFLagerbestand");

    masterdata::TFLagerbestandStart& start = h_.Formular<masterdata::TFLagerbestandStart>();
    // The choices on the form have to lead to the same statement as the function called directly,
    // so the checks above hold for the form as well.
    EXPECT_EQ(start.Controls().CBPositiv->currentText(), QStringLiteral("Bestand > 0"));
    start.Controls().CBGruppen->setChecked(true);
    EXPECT_EQ(start.Statement(), masterdata::LagerbestandSql("nach Nummer", "Bestand > 0", true));
    ScriptedDialogs dialoge;
    // The form is opened by its registered name and turned down after the picture, so no list is
    // printed.
    dialoge.Expect("TFLagerbestandStart", [](QDialog& form) {
        testsupport::SaveScreenshot(form, "TFLagerbestandStart.png");
        form.reject();
    });
    shell::ShowRegisteredForm("TFLagerbestandStart");
    dialoge.Verify();
}

TEST_F(LagerTest, ArticleListSelection) {
    rtl::AnsiString gruppe;
    // The group is cut out of the entry and returned in gruppe, while the statement holds just the
    // parameter :AGR that it is bound to.
    EXPECT_EQ(masterdata::ArtikellisteSql("001 - Schrauben", "> 0", "Nummer", gruppe),
              "SELECT * FROM Artikel WHERE AGR = :AGR AND Bestand> 0 ORDER BY Nummer");
    EXPECT_EQ(gruppe, "001");
    EXPECT_EQ(masterdata::ArtikellisteSql("alle", "<> 0", "Bezeichnung", gruppe),
              "SELECT * FROM Artikel WHERE Bestand<> 0 ORDER BY Bezeichnung");
    // The text is not one of the known comparisons, so the whole stock condition is dropped and
    // the text does not get into the statement.
    EXPECT_EQ(masterdata::ArtikellisteSql("alle", "; DROP", "Nummer", gruppe), "SELECT * FROM Artikel ORDER BY Nummer");

    // 4712 and 4713 both get stock, so the condition on the stock cannot be what keeps 4713 off
    // the list; that has to be the group.
    Sql("UPDATE Artikel SET Bestand = 3 WHERE Nummer IN ('4712', '4713')");
    masterdata::TFArtikelliste1Auswahl& auswahl = h_.Formular<masterdata::TFArtikelliste1Auswahl>();
    auswahl.show();
    auto& c = auswahl.Controls();
    EXPECT_EQ(c.CBGr->itemText(1), QStringLiteral("001 - Schrauben"));
    c.CBGr->setCurrentIndex(1);
    c.CBBestand->setCurrentText("> 0");
    c.CBSort->setCurrentText("Nummer");
    testsupport::SaveScreenshot(auswahl, "TFArtikelliste1Auswahl.png");
    // Turns the three choices into the statement of q1 and has to come before the report is
    // prepared from that query.
    auswahl.StatementSetzen();
    masterdata::TArtikelliste liste(auswahl.q1, "001 - Schrauben", rtl::EncodeDate(2026, 12, 31));
    liste.Prepare();
    const auto t = Texte(liste);
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("001 - Schrauben")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("Artikel / Leistungen")));
    const auto a = std::find(t.begin(), t.end(), QStringLiteral("4711"));
    const auto b = std::find(t.begin(), t.end(), QStringLiteral("4712"));
    // The iterators are compared by position, which checks that the list is sorted by number. Both
    // must have been found first, or the comparison would say nothing.
    EXPECT_TRUE(a != t.end() && b != t.end() && a < b);
    EXPECT_FALSE(Enthaelt(t, QStringLiteral("4713")));
    EXPECT_TRUE(Enthaelt(t, QStringLiteral("12,50")));
    // As with the stock lists, the report leaves the query closed once its pages are made.
    EXPECT_FALSE(auswahl.q1.Active());
    Speichern(liste, "TArtikelliste");
    auswahl.close();
}

}  // namespace
