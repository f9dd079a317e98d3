// The article card: sort choice kept, search and group filter (typed
// quotes stay text), new and delete, the sold quantity, the hidden long
// text, take-over of an editor position, rights, the supplier choice and
// the article groups.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>

#include "app/masterdata/article_card.h"
#include "app/masterdata/article_groups.h"
#include "app/masterdata/supplier_search.h"
#include "app/shell/main_form.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/rich_text_block.h"
#include "tests/app/masterdata/article_client.h"
#include "ui_TFAGR.h"
#include "ui_TFArtikelstamm.h"
#include "ui_TFLiefSuche.h"

namespace {

using masterdata::TFArtikelstamm;
using namespace rtl::literals;
using testsupport::ScriptedDialogs;

// Fixture for the card tests. Changes go through the card's controls or its TmpTbl, and results
// are checked in two places: Feld reads the open record, posted or not, while Werte asks the
// database by SQL and so sees what was stored. A value that shows in Feld but not in Werte has not
// been posted yet.
class ArtikelTest : public testsupport::ArtikelClientTest {
protected:
    void TearDown() override {
        // The card is closed before the base class takes down what it works on. Tests that closed
        // it themselves get a second done(0) here, so closing a closed card has to do no harm.
        h_.Formular<TFArtikelstamm>().done(0);
        ArtikelClientTest::TearDown();
    }
    // Opens the card and returns at once, so the test drives it while it is open. The form comes
    // from h_ and is reused: references taken from an earlier opening stay good after done(0) and
    // another Karte().
    TFArtikelstamm& Karte() {
        TFArtikelstamm& k = h_.Formular<TFArtikelstamm>();
        k.show();
        return k;
    }
    // Moves the card to an article as a click in the list would, record change included. The
    // filter goes off first, because an article it hides could not be located. The ASSERT leaves
    // just this helper, so after an unknown number the test is marked failed but runs on with the
    // old record.
    static void Gehe(TFArtikelstamm& k, const char* nummer) {
        k.TmpTbl.SetFiltered(false);
        ASSERT_TRUE(k.TmpTbl.Locate("Nummer", db::TVariant(std::string(nummer)), {}));
    }
    static std::string Feld(TFArtikelstamm& k, const char* feld) { return k.TmpTbl.FieldByName(feld)->AsString(); }
};

TEST_F(ArtikelTest, SortChoiceIsKeptAcrossOpenings) {
    // A valid name, an unknown one and an empty one all have to end at the description order.
    // Closing then writes the order really in use, so "xyz" and "" are replaced by "Bezeichnung"
    // in the settings.
    for (const char* gespeichert : {"Bezeichnung", "xyz", ""}) {
        SCOPED_TRACE(gespeichert);
        h_.UserEinst.SortierungArtikel = gespeichert;
        TFArtikelstamm& k = Karte();
        EXPECT_EQ(k.TmpTbl.IndexName(), "ABezeichnung");
        EXPECT_EQ(k.Controls().ComboBox1->currentText(), QStringLiteral("Bezeichnung"));
        k.done(0);
        EXPECT_EQ(h_.UserEinst.SortierungArtikel, "Bezeichnung");
    }
    h_.UserEinst.SortierungArtikel = "Nummer";
    TFArtikelstamm& k = Karte();
    EXPECT_EQ(k.TmpTbl.IndexName(), "ANummer");
    // Without the filter, typing moves the record instead of hiding rows. In number order "47"
    // lands on 4711, the first number beginning with it; 4'11 sorts before it but does not match.
    k.Controls().Suchbegriff->setText("47");
    EXPECT_EQ(Feld(k, "Nummer"), "4711");
    k.done(0);
    EXPECT_EQ(h_.UserEinst.SortierungArtikel, "Nummer");
}

TEST_F(ArtikelTest, FilterTakesGroupAndPatternAndKeepsQuotesText) {
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    testsupport::Click(*c.CBfiltern);
    EXPECT_EQ(k.TmpTbl.IndexName(), "ABezeichnung");
    c.CBAGR->setCurrentText("001|Schrauben");
    c.Suchbegriff->setText("rohr 15");
    // The group is the part before the bar. In the pattern each blank becomes a %, and both sides
    // are compared in capitals, so "rohr 15" finds "Rohr 15 mm". That article belongs to group
    // 002, hence the empty result under 001.
    EXPECT_EQ(k.TmpTbl.Filter(), "(AGR='001')AND(UPPER(Bezeichnung) like '%ROHR%15%')");
    EXPECT_TRUE(k.TmpTbl.IsEmpty());
    // "alle" drops the group term and leaves the pattern as it was, so the same search text now
    // finds 4'11.
    c.CBAGR->setCurrentText("alle");
    EXPECT_EQ(Nummern(k.TmpTbl), "4'11");
    c.Suchbegriff->setText("a b");
    EXPECT_EQ(k.TmpTbl.Filter(), "(UPPER(Bezeichnung) like '%A%B%')");
    c.Suchbegriff->setText("o'ring");
    // The typed quote is doubled inside the SQL literal. Left single it would end the literal
    // early and the filter would no longer parse.
    EXPECT_EQ(k.TmpTbl.Filter(), "(UPPER(Bezeichnung) like '%O''RING%')");
    EXPECT_EQ(Nummern(k.TmpTbl), "4713");
    c.Suchbegriff->clear();
    c.CBAGR->setCurrentText(QStringLiteral("002|Dübel"));
    // With no search text the pattern term is left out entirely, so no AND remains. The rows
    // follow the description order: "O'Ring 12" comes before "Rohr 15 mm".
    EXPECT_EQ(k.TmpTbl.Filter(), "(AGR='002')");
    EXPECT_EQ(Nummern(k.TmpTbl), "4713|4'11");
    // A number part that is not three characters long is no group.
    EXPECT_EQ(masterdata::Gruppenterm(k.TmpTbl, "01|x"), "");
    EXPECT_EQ(masterdata::Gruppenterm(k.TmpTbl, "alle"), "");
    // The length is checked on the typed part, before quoting: 0'1 has three characters and
    // passes, then becomes 0''1 in the term.
    EXPECT_EQ(masterdata::Gruppenterm(k.TmpTbl, "0'1|x"), "(AGR='0''1')");

    // Unchecking resets filter, text and group.
    testsupport::Click(*c.CBfiltern);
    EXPECT_FALSE(k.TmpTbl.Filtered());
    EXPECT_EQ(c.CBAGR->currentText(), QStringLiteral("alle"));
    EXPECT_TRUE(c.Suchbegriff->text().isEmpty());
}

TEST_F(ArtikelTest, NewArticleAndDelete) {
    TFArtikelstamm& k = Karte();
    // The group chosen in the filter box is handed on to the new article, which is why AGR is
    // expected as 001 below. No filter has to be ticked for that.
    k.Controls().CBAGR->setCurrentText("001|Schrauben");
    testsupport::Click(*k.Controls().NeuerArtikel);
    ASSERT_EQ(k.TmpTbl.State(), db::dsInsert);
    EXPECT_EQ(Feld(k, "Nummer"), "_neu");
    EXPECT_EQ(Feld(k, "Bezeichnung"), "_neuer Artikel");
    EXPECT_EQ(Feld(k, "AGR"), "001");
    // Unit and tax key come from the defaults StandardME and StandardSteuer, which the fixture
    // sets to "Stk" and 1.
    EXPECT_EQ(Feld(k, "ME"), "Stk");
    EXPECT_EQ(Feld(k, "UST"), "1");
    EXPECT_EQ(Feld(k, "VKist"), "netto");
    EXPECT_FALSE(k.TmpTbl.FieldByName("Bestandfuehren")->AsBoolean());
    // A new article switches the card to number order, and the sort box has to follow.
    EXPECT_EQ(k.Controls().ComboBox1->currentText(), QStringLiteral("Nummer"));
    k.TmpTbl.Post();
    EXPECT_EQ(Werte("SELECT Nummer, AGR FROM Artikel WHERE Nummer = '_neu'"), "_neu;001");

    Gehe(k, "4712");
    // The answer is scripted before the click, because the question is asked and answered while
    // the click is still being handled.
    messages_.Expect("Frage", std::string("Wirklich löschen?"_ansi), ui::mrCancel);
    testsupport::Click(*k.Controls().Loeschen);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Artikel WHERE Nummer = '4712'"), "1");
    // The record is located again so that the second click surely meets 4712, whatever the
    // cancelled delete did to the position.
    Gehe(k, "4712");
    messages_.Expect("Frage", std::string("Wirklich löschen?"_ansi), ui::mrOk);
    testsupport::Click(*k.Controls().Loeschen);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Artikel WHERE Nummer = '4712'"), "0");
}

// The list keeps its rows while a new article is typed (no empty rows) and
// shows the article once it is saved: by the next "Neu" or by a click into
// the list, which then stands on the row clicked.
TEST_F(ArtikelTest, TheListShowsANewArticleOnceItIsSaved) {
    // Starting in description order makes the switch visible: that order would list 4713, 4'11,
    // 4712, 4711, while the lists expected below are in number order.
    h_.UserEinst.SortierungArtikel = "Bezeichnung";
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    ui::TDBGrid& liste = *c.DBGrid1;
    // Reads the numbers from the grid's own model, column 1, and not from TmpTbl. The test is
    // about what the user sees, and that may differ from the dataset while a record is being
    // inserted.
    const auto nummern = [&] {
        QStringList t;
        for (int r = 0; r < liste.model()->rowCount(); ++r) t << liste.model()->index(r, 1).data().toString();
        return t.join(u'|').toStdString();
    };
    // Types with real key events, so the field's own handling runs as it does for a user.
    // Selecting everything first makes the text replace the proposal instead of being added to it.
    const auto tippen = [](QLineEdit* feld, const char* text) {
        feld->setFocus();
        feld->selectAll();
        QTest::keyClicks(feld, QString::fromUtf8(text));
    };
    testsupport::Click(*c.NeuerArtikel);
    ASSERT_EQ(k.TmpTbl.State(), db::dsInsert);
    // The insert is pending and has no row of its own yet, neither an empty one nor one with the
    // proposed number.
    EXPECT_EQ(nummern(), "4'11|4711|4712|4713");
    tippen(c.Nummer, "A100");
    tippen(c.Bezeichnung, "Winkel");
    // The second click first saves A100 and then starts another insert, so A100 is listed although
    // no Post was called.
    testsupport::Click(*c.NeuerArtikel);
    EXPECT_EQ(nummern(), "4'11|4711|4712|4713|A100");
    tippen(c.Nummer, "A050");
    tippen(c.Bezeichnung, "Blech");
    // The place is measured before the click, while A050 is still unsaved. Saving it adds a row
    // further down, so row 0 stays 4'11 and the click keeps its meaning.
    const QRect zeile = liste.visualRect(liste.model()->index(0, 1));
    // Mouse events of an item view go to its viewport; sent to the grid itself they would not hit
    // a row.
    QTest::mouseClick(liste.viewport(), Qt::LeftButton, {}, zeile.center());
    EXPECT_EQ(k.TmpTbl.State(), db::dsBrowse);
    EXPECT_EQ(nummern(), "4'11|4711|4712|4713|A050|A100");
    // Saving could leave the dataset on A050. The clicked row has to win, in the dataset and in
    // the grid alike.
    EXPECT_EQ(Feld(k, "Nummer"), "4'11");
    EXPECT_EQ(liste.currentRow(), 0);
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung FROM Artikel WHERE Nummer LIKE 'A%' ORDER BY Nummer"),
              "A050;Blech|A100;Winkel");
}

// Prices and purchase values show as money, two decimals; a price typed
// with them is kept.
TEST_F(ArtikelTest, PricesShowWithTwoDecimals) {
    TFArtikelstamm& k = Karte();
    Gehe(k, "4711");
    const std::pair<QLineEdit*, const char*> felder[] = {{k.Controls().VK, "12,50"},   {k.Controls().VK2, "11,00"},
                                                         {k.Controls().VK3, "10,00"},  {k.Controls().EK, "6,00"},
                                                         {k.Controls().EKSchnitt, "1,00"}, {k.Controls().LetztVK, "0,00"}};
    // The shown text is compared, not the stored number: 12.5 was inserted and 12,50 is expected,
    // 6 becomes 6,00. The object name tells which of the six fields failed.
    for (const auto& [feld, text] : felder) EXPECT_EQ(feld->text().toStdString(), text) << feld->objectName().toStdString();
    k.Controls().VK->setFocus();
    k.Controls().VK->selectAll();
    QTest::keyClicks(k.Controls().VK, QStringLiteral("24,90"));
    // The price field still has the focus here, so Post itself has to fetch the typed text;
    // nothing has left the field to hand it over.
    k.TmpTbl.Post();
    EXPECT_EQ(k.Controls().VK->text().toStdString(), "24,90");
    // Werte gives the number without trailing zeros, so the stored 24,90 reads 24,9. The two
    // decimals belong to the display alone.
    EXPECT_EQ(Werte("SELECT VK FROM Artikel WHERE Nummer = '4711'"), "24,9");
    // Thousands grouped as shown; a text that is no number is refused by the
    // price's name when the card would save or close, and nothing is stored.
    k.Controls().VK->selectAll();
    QTest::keyClicks(k.Controls().VK, QStringLiteral("1.845,00"));
    k.TmpTbl.Post();
    EXPECT_EQ(k.Controls().VK->text().toStdString(), "1.845,00");
    EXPECT_EQ(Werte("SELECT VK FROM Artikel WHERE Nummer = '4711'"), "1845");
    k.Controls().VK->selectAll();
    // After a dot that groups thousands three digits must follow. 1.845,00 passes as 1845, while
    // 1.84,50 has two and is no number.
    QTest::keyClicks(k.Controls().VK, QStringLiteral("1.84,50"));
    messages_.Expect("Fehler...", "VK1: '1.84,50' ist keine Zahl.");
    // Closing saves first. As the price is refused, done(0) leaves the card open instead of
    // dropping the input.
    k.done(0);
    messages_.Verify();
    EXPECT_TRUE(k.isVisible());
    // The refused text is selected, so the keys typed next replace it without another selectAll.
    EXPECT_EQ(k.Controls().VK->selectedText().toStdString(), "1.84,50");
    EXPECT_EQ(Werte("SELECT VK FROM Artikel WHERE Nummer = '4711'"), "1845");
    // A dot not followed by three digits is taken as the decimal sign, so 18.5 is stored as 18,5.
    // This time done(0) both saves and closes.
    QTest::keyClicks(k.Controls().VK, QStringLiteral("18.5"));
    k.done(0);
    EXPECT_EQ(Werte("SELECT VK FROM Artikel WHERE Nummer = '4711'"), "18,5");
}

// The proposed "_neu" and "_neuer Artikel" are selected when their field
// gets the focus (by the button, a click or Tab), so typing replaces them;
// a typed text is not selected again.
TEST_F(ArtikelTest, TypingReplacesTheNewArticlesProposal) {
    TFArtikelstamm& k = Karte();
    k.activateWindow();
    // Focus and selection are checked below, and Qt gives a widget the focus only in the active
    // window, so the test waits until the card is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&k));
    auto& c = k.Controls();
    testsupport::Click(*c.NeuerArtikel);
    EXPECT_TRUE(c.Nummer->hasFocus());
    EXPECT_EQ(c.Nummer->selectedText(), QStringLiteral("_neu"));
    QTest::keyClicks(c.Nummer, QStringLiteral("A100"));
    EXPECT_EQ(c.Nummer->text(), QStringLiteral("A100"));
    QTest::mouseClick(c.Bezeichnung, Qt::LeftButton, {}, QPoint(5, c.Bezeichnung->height() / 2));
    // Runs the event loop for a moment, so that work queued by the click is done before the
    // selection is read.
    QTest::qWait(20);
    EXPECT_EQ(c.Bezeichnung->selectedText(), QStringLiteral("_neuer Artikel"));
    QTest::keyClicks(c.Bezeichnung, QStringLiteral("Schraube"));
    EXPECT_EQ(c.Bezeichnung->text(), QStringLiteral("Schraube"));
    QTest::mouseClick(c.Nummer, Qt::LeftButton, {}, QPoint(5, c.Nummer->height() / 2));
    QTest::qWait(20);
    // The field now holds A100 and no longer the proposal. Selecting it here would let the next
    // key wipe out what the user typed.
    EXPECT_EQ(c.Nummer->selectedText(), QString());
    k.TmpTbl.Post();
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung FROM Artikel WHERE Nummer = 'A100'"), "A100;Schraube");
}

TEST_F(ArtikelTest, RecordChangeLoadsSoldQuantityAndStockButtonUnlessHidden) {
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    Gehe(k, "4711");
    // Invoices 2 + 3; the quote numbered like an invoice is no sale.
    EXPECT_EQ(c.EdGes->text(), QStringLiteral("5"));
    // The stock button follows Bestandfuehren, which is true for 4711 and false for 4712.
    EXPECT_TRUE(c.SBLager->isEnabled());
    EXPECT_TRUE(c.Editor->Editor().toPlainText().contains(QStringLiteral("Langtext 4711")));
    Gehe(k, "4712");
    // No position names 4712, and the sum is then shown as an empty field, not as 0.
    EXPECT_TRUE(c.EdGes->text().isEmpty());
    EXPECT_FALSE(c.SBLager->isEnabled());
    EXPECT_TRUE(c.Editor->Editor().toPlainText().isEmpty());
    // Dates never set show empty.
    EXPECT_TRUE(c.PreisVom->text().trimmed().isEmpty()) << c.PreisVom->text().toStdString();
    EXPECT_TRUE(c.LetztVerkauf->text().trimmed().isEmpty()) << c.LetztVerkauf->text().toStdString();

    Gehe(k, "4711");
    testsupport::Click(*c.SBAusblenden);
    EXPECT_EQ(c.LangtextStapel->currentWidget(), c.PAusblenden);
    // While the long text is hidden a record change skips this loading. The card stands on 4712,
    // yet quantity, button and text are still those of 4711, which the next three checks show.
    Gehe(k, "4712");
    EXPECT_EQ(c.EdGes->text(), QStringLiteral("5"));
    EXPECT_TRUE(c.SBLager->isEnabled());
    EXPECT_TRUE(c.Editor->Editor().toPlainText().contains(QStringLiteral("Langtext 4711")));
    // A click on the cover panel brings the text back and catches up on the loading for the
    // current record, 4712.
    testsupport::Click(*c.PAusblenden);
    EXPECT_TRUE(c.EdGes->text().isEmpty());
    EXPECT_FALSE(c.SBLager->isEnabled());

    // A changed long text is written on leaving the editor.
    Gehe(k, "4711");
    c.Editor->Editor().setPlainText(QStringLiteral("Neuer Text"));
    // The text was set by code and not typed, so the mark for a change is set by hand before
    // leaving the editor.
    c.Editor->SetModified(true);
    k.EditorExit();
    EXPECT_EQ(k.TmpTbl.State(), db::dsBrowse);
    const rtl::AnsiString gespeichert = Werte("SELECT Langtext FROM Artikel WHERE Nummer = '4711'");
    // Looks for the words within the stored value, so formatting saved around them does not
    // matter.
    EXPECT_NE(gespeichert.find("Neuer Text"), std::string::npos) << gespeichert;
}

TEST_F(ArtikelTest, TakeOverOfAnEditorPosition) {
    shell::TPositionGrid& grid = h_.Dokument.Positionen;
    grid.SetRowCount(1);
    // Fills the single row of the editor's grid. Apart from the number the values stay the same,
    // so the outcome depends on whether the article exists and on the answer given.
    auto zeile = [&](const char* nummer) {
        grid.Cell(shell::kSpArtNr, 0) = nummer;
        grid.Cell(shell::kSpBezeichnung, 0) = "Aus dem Editor";
        grid.Cell(shell::kSpME, 0) = "m";
        grid.Cell(shell::kSpEPreis, 0) = "14,75";
        grid.Cell(shell::kSpSC, 0) = "2";
        grid.Cell(shell::kSpLangtext, 0) = "Editortext";
    };
    const rtl::AnsiString frage(
        "Artikel ist bereits im Stamm!\r\nBezeichnung, Langtext und Preis\r\naus der Position in den Stamm übernehmen?"_ansi);
    // With this flag set, opening the card takes over the position. It stays set for all three
    // openings and is cleared at the end of the test.
    h_.ArtikelUebernahme = true;
    zeile("4711");
    messages_.Expect("Frage ...", frage, ui::mrNo);
    TFArtikelstamm& k = Karte();
    // Even after No the known article is opened for editing; just the fields keep their values, as
    // the description shows.
    EXPECT_EQ(k.TmpTbl.State(), db::dsEdit);
    EXPECT_EQ(Feld(k, "Bezeichnung"), "Schraube M8 verzinkt");
    k.done(0);
    EXPECT_EQ(Werte("SELECT Bezeichnung, VK FROM Artikel WHERE Nummer = '4711'"), "Schraube M8 verzinkt;12,5");

    messages_.Expect("Frage ...", frage, ui::mrYes);
    Karte();
    TFArtikelstamm& k2 = h_.Formular<TFArtikelstamm>();
    EXPECT_EQ(Feld(k2, "Bezeichnung"), "Aus dem Editor");
    // Closing the card posts the pending edit, so the test needs no Post of its own.
    k2.done(0);
    EXPECT_EQ(Werte("SELECT Bezeichnung, VK, Langtext FROM Artikel WHERE Nummer = '4711'"),
              "Aus dem Editor;14,75;Editortext");

    zeile("9999");
    TFArtikelstamm& k3 = Karte();
    // 9999 is unknown, so the card starts an insert and asks nothing; no message is scripted for
    // this opening.
    ASSERT_EQ(k3.TmpTbl.State(), db::dsInsert);
    EXPECT_EQ(Feld(k3, "Nummer"), "");
    EXPECT_EQ(Feld(k3, "VKist"), "netto");
    EXPECT_EQ(Feld(k3, "ME"), "m");
    // The tax key comes from the position, 2, and not from the default 1. VKist is not part of the
    // position and gets the default "netto".
    EXPECT_EQ(Feld(k3, "UST"), "2");
    // The number is not taken over and has to be entered before the record can be stored under it.
    k3.TmpTbl.FieldByName("Nummer")->SetAsString("9999");
    k3.done(0);
    h_.ArtikelUebernahme = false;
    EXPECT_EQ(Werte("SELECT Bezeichnung, VK, VKist FROM Artikel WHERE Nummer = '9999'"), "Aus dem Editor;14,75;netto");
}

TEST_F(ArtikelTest, ViewOnlyRightLocksFieldsButtonsAndInventory) {
    // Without the administrator flag the letters in Rechte decide: R for viewing, J for full use,
    // N for none.
    h_.IstAdmin = false;
    h_.Rechte[masterdata::kRechtArtikel] = 'R';
    TFArtikelstamm& k = Karte();
    auto& c = k.Controls();
    for (QLineEdit* e : {c.Nummer, c.Bezeichnung, c.ME, c.EK, c.VK, c.VK2, c.VK3, c.Bestand, c.Lieferant, c.BestNr,
                         c.EKSchnitt}) {
        EXPECT_TRUE(e->isReadOnly()) << e->objectName().toStdString();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{c.UST, c.AGR, c.Bestandfuehren, c.NeuerArtikel, c.Loeschen,
                                                      c.Drucken, c.SBAgr, c.SBLiefSuchen, c.SBKalk}) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    }
    EXPECT_TRUE(c.Editor->ReadOnly());
    // The inventory page goes with the article right too: no inventory right was taken away here,
    // and the page is hidden all the same.
    EXPECT_FALSE(c.PageControl1->isTabVisible(TFArtikelstamm::tsInventur));
    // The additional fields and LetztVK are not part of the lock and stay writable.
    for (QLineEdit* e : {c.Zusatz1, c.Zusatz6, c.LetztVK}) EXPECT_FALSE(e->isReadOnly());
    // The long text is not saved; a pending edit goes.
    Gehe(k, "4711");
    k.TmpTbl.Edit();
    c.Editor->SetModified(true);
    k.LangtextSpeichern();
    EXPECT_EQ(k.TmpTbl.State(), db::dsBrowse);
    k.done(0);

    h_.Rechte[masterdata::kRechtArtikel] = 'J';
    h_.Rechte[masterdata::kRechtInventur] = 'N';
    // The card applies the rights when it opens, so it was closed before they changed. The
    // controls in c still belong to the same form.
    Karte();
    EXPECT_FALSE(c.PageControl1->isTabVisible(TFArtikelstamm::tsInventur));
    EXPECT_TRUE(c.NeuerArtikel->isEnabled());
}

TEST_F(ArtikelTest, SupplierChoicePostsTheNumber) {
    TFArtikelstamm& k = Karte();
    Gehe(k, "4712");
    ScriptedDialogs dialoge;
    // The script is registered before the click, because the click returns only after the dialog
    // has closed. The search text differs from "O'Brien KG" in case and has a quote, and it has to
    // find the supplier all the same.
    dialoge.Expect("TFLiefSuche", [](QDialog& form) {
        auto& c = static_cast<masterdata::TFLiefSuche&>(form).Controls();
        c.Muster->setText("o'brien");
        QTest::keyClick(c.Muster, Qt::Key_Return);
        testsupport::Click(*c.BitBtn1);
    });
    testsupport::Click(*k.Controls().SBLiefSuchen);
    dialoge.Verify();
    // The choice is posted at once; the card is not left in edit mode waiting for a save.
    EXPECT_EQ(k.TmpTbl.State(), db::dsBrowse);
    EXPECT_EQ(Werte("SELECT Lieferant FROM Artikel WHERE Nummer = '4712'"), "70002");
}

TEST_F(ArtikelTest, ArticleGroupsEditableOnlyWithFullRight) {
    TFArtikelstamm& k = Karte();
    ScriptedDialogs dialoge;
    dialoge.Expect("TFAGR", [](QDialog& form) {
        auto& c = static_cast<masterdata::TFAGR&>(form).Controls();
        EXPECT_EQ(c.DBGrid1->model()->rowCount(), 2);
        EXPECT_EQ(c.DBGrid1->model()->index(1, 1).data().toString(), QStringLiteral("Dübel"));
        // Two separate ways of changing groups are checked, typing in the grid and the navigator's
        // buttons. The view-only right has to close both.
        EXPECT_NE(c.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_TRUE(c.DBNavigator1->isEnabled());
        testsupport::SaveScreenshot(form, "TFAGR.png");
    });
    testsupport::Click(*k.Controls().SBAgr);
    k.done(0);
    h_.IstAdmin = false;
    h_.Rechte[masterdata::kRechtArtikelgruppen] = 'R';
    dialoge.Expect("TFAGR", [](QDialog& form) {
        auto& c = static_cast<masterdata::TFAGR&>(form).Controls();
        EXPECT_EQ(c.DBGrid1->editTriggers(), QAbstractItemView::NoEditTriggers);
        EXPECT_FALSE(c.DBNavigator1->isEnabled());
    });
    // Opened by its registered name this time, without the card, so the form has to apply the
    // right by itself.
    shell::ShowRegisteredForm("TFAGR");
    dialoge.Verify();
}

TEST_F(ArtikelTest, Screenshots) {
    TFArtikelstamm& k = Karte();
    Gehe(k, "4711");
    k.resize(1180, 760);
    const char* namen[] = {"TFArtikelstamm-Artikel.png", "TFArtikelstamm-Zusatzfelder.png",
                           "TFArtikelstamm-Inventur.png"};
    // The names stand in the order of the tabs, because the loop index picks both page and file.
    // No values are checked here; the pictures are for looking at.
    for (int seite = 0; seite < 3; ++seite) {
        k.Controls().PageControl1->setCurrentIndex(seite);
        testsupport::SaveScreenshot(k, namen[seite]);
    }
}

}  // namespace
