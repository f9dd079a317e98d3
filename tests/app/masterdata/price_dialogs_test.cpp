// The article price change (opened by the article card) and the document's
// unit price change, driven through their widgets offscreen.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>

#include "app/masterdata/article_card.h"
#include "app/masterdata/document_prices.h"
#include "app/masterdata/positions_changed.h"
#include "app/masterdata/price_calculation.h"
#include "app/shell/clock.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/price_fixture.h"
#include "ui_TFKalkulation.h"
#include "ui_TFPreiseaendern.h"

namespace {

using masterdata::TFKalkulation;
using masterdata::TFPreiseaendern;
using namespace rtl::literals;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::SetText;

// These tests open both price dialogs as a user would and work their widgets while a scripted
// dialog callback runs, then compare the database or the editor's grid with literal results. For
// the article change, Kalkulation clicks the card's button and passes the open form to the test's
// lambda; what was written is checked after it returns. For the document change, Raster fills the
// grid, Aendern runs the dialog and Preise reads the unit prices back. Messages and dialogs have
// to be expected before the click that causes them.
class PreisDialogTest : public testsupport::PreisClientTest {
protected:
    // The price change opened by the card's button; arbeit runs on it.
    void Kalkulation(const std::function<void(TFKalkulation&)>& arbeit) {
        masterdata::TFArtikelstamm& karte = h_.Formular<masterdata::TFArtikelstamm>();
        karte.show();
        ScriptedDialogs dialoge;
        dialoge.Expect("TFKalkulation",
                       [&](QDialog& form) { arbeit(static_cast<TFKalkulation&>(form)); });
        // The dialog opens and closes within this click, which is why Verify can follow directly
        // and arbeit may refer to locals of the test.
        Click(karte, "SBKalk");
        dialoge.Verify();
        karte.done(0);
    }
    std::string Wert(const char* sql) { return Werte(sql); }
    // The selection by number.
    static void NachNummer(TFKalkulation& k) {
        k.Controls().ComboBox1->setCurrentText(QStringLiteral("Nummer"));
        // Setting the text of a combo box from code does not emit activated, so the signal is sent
        // by hand to make the form take up the choice.
        emit k.Controls().ComboBox1->activated(0);
    }
    static void Lieferant(TFKalkulation& k, const char* kurz) {
        // The form takes the supplier from the current record of this table, so moving the cursor
        // is the choice. A failed ASSERT leaves just this helper; the calling test runs on.
        dac::TZadTable& t = static_cast<dac::TZadTable&>(*k.DSLieferanten.DataSet());
        ASSERT_TRUE(t.Locate("Kurzbez", db::TVariant(std::string(kurz)), {}));
    }
};

TEST_F(PreisDialogTest, FilterOfSupplierGroupAndSearchText) {
    Kalkulation([&](TFKalkulation& k) {
        Ui::TFKalkulation& c = k.Controls();
        EXPECT_EQ(k.Filter(), "");
        EXPECT_TRUE(k.TmpTbl.Filtered());
        Lieferant(k, "O'Brien KG");
        Click(k, "CBLieferant");
        // The box adds the condition for the located record: O'Brien KG has the number 70002.
        EXPECT_EQ(k.Filter(), "(Lieferant=70002)");
        c.CBAGR->setCurrentText(QStringLiteral("001|Schrauben"));
        Click(k, "CBArtikelgruppe");
        c.ComboBox1->setCurrentText(QStringLiteral("Bezeichnung"));
        emit c.ComboBox1->activated(1);
        SetText(k, "EArtsuch", "SCHR");
        // The conditions are joined with "and". The group's key is the part before the bar, so
        // "001|Schrauben" gives '001'.
        EXPECT_EQ(k.Filter(),
                  "(Lieferant=70002)and(AGR='001')and(upper(Bezeichnung) like 'SCHR%')");
        // 4712 stands before 4711 because M10 sorts before M8 as text: the order is that of the
        // descriptions, not of the numbers.
        EXPECT_EQ(Nummern(k.TmpTbl), "4712|4711");
        SetText(k, "EArtsuch", "schr");
        EXPECT_EQ(k.Filter(),
                  "(Lieferant=70002)and(AGR='001')and(upper(Bezeichnung) like 'SCHR%')");
        EXPECT_EQ(Nummern(k.TmpTbl), "4712|4711");
        // A second click clears each box, which takes its condition out of the filter again.
        Click(k, "CBLieferant");
        Click(k, "CBArtikelgruppe");
        c.ComboBox1->setCurrentText(QStringLiteral("Nummer"));
        emit c.ComboBox1->activated(0);
        // Changing the search field empties the search text, so text typed for a description is
        // not applied to numbers.
        EXPECT_EQ(c.EArtsuch->text(), QString());
        SetText(k, "EArtsuch", "4'1");
        // The quote in the search text is doubled inside the literal; a single one would end it
        // after the 4.
        EXPECT_EQ(k.Filter(), "(upper(Nummer) like '4''1%')");
        EXPECT_EQ(Nummern(k.TmpTbl), "4'11");
        SetText(k, "EArtsuch", "o'r");
        EXPECT_EQ(k.Filter(), "(upper(Nummer) like 'O''R%')");
        // The upper-cased text is a valid filter that no article number begins with, so the result
        // is empty rather than an error.
        EXPECT_EQ(Nummern(k.TmpTbl), "");
    });
}

TEST_F(PreisDialogTest, TestShowsOldAndNewPricesAndWritesNothing) {
    Kalkulation([&](TFKalkulation& k) {
        Ui::TFKalkulation& c = k.Controls();
        NachNummer(k);
        SetText(k, "EArtsuch", "4711");
        Click(k, "RGVK1");
        SetText(k, "EdProzent", "10");
        Click(k, "SBTest");
        QTableWidget& sg = *c.SG1;
        ASSERT_TRUE(sg.isVisible());
        // One title row, one row for 4711 and one row that stays without items, hence the null
        // item below.
        ASSERT_EQ(sg.rowCount(), 3);
        QStringList titel;
        for (int s = 0; s < 4; ++s) titel << sg.item(0, s)->text();
        EXPECT_EQ(titel.join('|'), QStringLiteral("Nummer|Bezeichnung|Alt|Neu"));
        EXPECT_EQ(sg.item(1, 0)->text(), QStringLiteral("4711"));
        EXPECT_EQ(sg.item(1, 2)->text(), QStringLiteral("11,00"));
        // 11,00 raised by 10 % is 12,10; RGVK1 selects VK2 as the price to change.
        EXPECT_EQ(sg.item(1, 3)->text(), QStringLiteral("12,10"));
        EXPECT_EQ(sg.item(2, 0), nullptr);
        testsupport::SaveScreenshot(k, "TFKalkulation.png");
        // The click goes to the viewport because a Qt item view receives its mouse events there;
        // it hides the preview again.
        QTest::mouseClick(sg.viewport(), Qt::LeftButton, {},
                          sg.visualItemRect(sg.item(1, 0)).center());
        EXPECT_FALSE(sg.isVisible());
        // A selection without articles shows nothing.
        SetText(k, "EArtsuch", "x");
        Click(k, "SBTest");
        EXPECT_FALSE(sg.isVisible());
    });
    EXPECT_EQ(Wert("SELECT VK2 FROM Artikel WHERE Nummer = '4711'"), "11");
    // PreisVom is stamped by a real change, so no date in the table shows that the preview posted
    // nothing.
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE PreisVom IS NOT NULL"), "0");
}

TEST_F(PreisDialogTest, StartChangesTheChosenPriceOfEverySelectedArticle) {
    // The change writes today's date into PreisVom, so the day is fixed to make the expected rows
    // constant.
    shell::SetToday(rtl::EncodeDate(2026, 3, 9));
    messages_.Expect("Fertig ...", std::string("Preisänderung an 3 Artikeln durchgeführt"_ansi));
    // The second start runs on an empty selection and still reports its result, with a count of 0.
    messages_.Expect("Fertig ...", std::string("Preisänderung an 0 Artikeln durchgeführt"_ansi));
    Kalkulation([&](TFKalkulation& k) {
        NachNummer(k);
        SetText(k, "EArtsuch", "471");
        Click(k, "RGVK1");
        SetText(k, "EdProzent", "10");
        Click(k, "SBStart");
        SetText(k, "EArtsuch", "x");
        Click(k, "SBStart");
    });
    // The search text selects 4711 to 4713 and leaves 4'11 alone. In 4711 VK2 goes from 11 to 12,1
    // while VK and VK3 stay. 4712 and 4713 had no VK2: the empty price counts as 0, is written as
    // 0 and gets the date, so they belong to the 3 reported.
    EXPECT_EQ(Wert("SELECT Nummer, VK, VK2, VK3, PreisVom FROM Artikel ORDER BY Nummer"),
              "4'11;;;;|4711;12,5;12,1;10;09.03.2026|4712;;0;;09.03.2026|4713;;0;;09.03.2026");
}

TEST_F(PreisDialogTest, AFailedWriteOrAnOverflowChangesNothing) {
    Sql("UPDATE Artikel SET VK = 5 WHERE Nummer <> '4711'");
    messages_.Expect("Fehler ...",
                     std::string("Fehler bei der Preisänderung! Es wurde nichts geändert."_ansi));
    messages_.Expect("Fehler ...",
                     std::string("Fehler bei der Preisänderung! Es wurde nichts geändert."_ansi));
    Kalkulation([&](TFKalkulation& k) {
        NachNummer(k);
        SetText(k, "EArtsuch", "471");
        SetText(k, "EdProzent", "10");
        int posts = 0;
        k.TmpTbl.BeforePost = [&](db::TDataSet*) {
            // The first article has been posted when the second one throws, so the old prices can
            // come back only if the whole change is undone.
            if (++posts == 2) throw std::runtime_error("Satz gesperrt");
        };
        Click(k, "SBStart");
        // The hook refers to the local counter and would also stop the second start, which has to
        // fail by its own overflow.
        k.TmpTbl.BeforePost = nullptr;
        // 4713's price overflows after the first two were written.
        Sql("UPDATE Artikel SET VK = 900000000000000 WHERE Nummer = '4713'");
        SetText(k, "EdProzent", "100");
        // Doubling 900000000000000 gives 1800000000000000, beyond Currency's largest value of
        // about 922337203685477.
        Click(k, "SBStart");
    });
    // The empty PreisVom matters as much as the price: a row restored by half would still carry a
    // date.
    EXPECT_EQ(
        Wert("SELECT Nummer, VK, PreisVom FROM Artikel WHERE Nummer LIKE '471%' ORDER BY Nummer"),
        "4711;12,5;|4712;5;|4713;900000000000000;");
}

TEST_F(PreisDialogTest, PercentageIsKeptAndBoxesAreResetOnReopening) {
    Kalkulation([&](TFKalkulation& k) {
        SetText(k, "EdProzent", "7,5");
        Click(k, "CBRunden");
        Click(k, "CBCent");
        Click(k, "CBLieferant");
    });
    Kalkulation([&](TFKalkulation& k) {
        Ui::TFKalkulation& c = k.Controls();
        EXPECT_EQ(c.EdProzent->text(), QStringLiteral("7,5"));
        for (QCheckBox* b : {c.CBRunden, c.CBCent, c.CBLieferant, c.CBArtikelgruppe})
            EXPECT_FALSE(b->isChecked());
        // Still two entries on the second opening, so filling the list again does not double its
        // groups.
        EXPECT_EQ(c.CBAGR->count(), 2);
        EXPECT_EQ(c.CBAGR->itemText(0), QStringLiteral("001|Schrauben"));
        // The list is filled but no group is chosen, which together with the cleared boxes leaves
        // the filter empty.
        EXPECT_EQ(c.CBAGR->currentText(), QString());
        EXPECT_EQ(k.Filter(), "");
    });
}

// ---- The document's unit prices ------------------------------------------------

class DokumentPreisTest : public testsupport::PreisClientTest {
protected:
    void Aendern(const char* von, const char* bis, const char* prozent) {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFPreiseaendern", [&](QDialog& form) {
            Ui::TFPreiseaendern& c = static_cast<TFPreiseaendern&>(form).Controls();
            // Asked before the button is pressed: opening the dialog must not itself report a
            // change, and in a second call nothing may be left from the first.
            EXPECT_FALSE(masterdata::PositionenGeaendert(h_));
            c.CBvon->setCurrentText(QString::fromLatin1(von));
            c.CBbis->setCurrentText(QString::fromLatin1(bis));
            SetText(form, "EdProzent", prozent);
            Click(form, "BitBtn1");
            // The button closes the dialog itself; the callback does not.
            EXPECT_FALSE(form.isVisible());
        });
        ASSERT_TRUE(shell::ShowRegisteredForm("TFPreiseaendern"));
        dialoge.Verify();
    }
    std::string Preise() {
        std::string out;
        const shell::TPositionGrid& g = h_.Dokument.Positionen;
        for (int r = 0; r < g.RowCount(); ++r) out += (r ? "|" : "") + g.Cell(shell::kSpEPreis, r);
        return out;
    }
};

TEST_F(DokumentPreisTest, ArticleRowsOfTheRangeChangeAndTheSumsFollow) {
    Raster({"1|MA|10,00", "2|AL|10,00", "3|MA|x", "4|MA|5,00"});
    ScriptedDialogs dialoge;
    dialoge.Expect("TFPreiseaendern", [&](QDialog& form) {
        Ui::TFPreiseaendern& c = static_cast<TFPreiseaendern&>(form).Controls();
        QStringList von;
        for (int i = 0; i < c.CBvon->count(); ++i) von << c.CBvon->itemText(i);
        // The range offers article rows only: position 2 of kind AL is missing, while position 3
        // is offered although its price is no number.
        EXPECT_EQ(von.join('|'), QStringLiteral("1|3|4"));
        EXPECT_EQ(c.CBvon->currentText(), QStringLiteral("1"));
        EXPECT_EQ(c.CBbis->currentText(), QStringLiteral("4"));
        EXPECT_EQ(c.EdProzent->text(), QStringLiteral("0"));
        SetText(form, "EdProzent", "10");
        testsupport::SaveScreenshot(form, "TFPreiseaendern.png");
        Click(form, "BitBtn1");
    });
    messages_.Expect("Fertig ...", std::string("Einzelpreise wurden geändert."_ansi));
    ASSERT_TRUE(shell::ShowRegisteredForm("TFPreiseaendern"));
    dialoge.Verify();
    // Position 2 lies inside the range 1 to 4 and keeps its price because of its kind; the x of
    // position 3 cannot be read and stays as it is.
    EXPECT_EQ(Preise(), "11,00|10,00|x|5,50");
    // The row total follows the new price: quantity 1 at 5,50 without discount.
    EXPECT_EQ(h_.Dokument.Positionen.Cell(shell::kSpGPreis, 3), "5,50");
    EXPECT_TRUE(masterdata::PositionenGeaendert(h_));
}

TEST_F(DokumentPreisTest, StartAfterEndChangesNothingAndFourDecimalsStay) {
    Raster({"1|MA|10,00", "2|MA|1,0003", "3|EV|10,00", "4|MA|5,00"});
    messages_.Expect("Fertig ...", std::string("Einzelpreise wurden geändert."_ansi));
    // From 4 to 1 is an empty range. The dialog still closes with its usual message, which is why
    // one is expected.
    Aendern("4", "1", "10");
    EXPECT_EQ(Preise(), "10,00|1,0003|10,00|5,00");
    h_.GlobEinst.NKSEPreis = 4;
    messages_.Expect("Fertig ...", std::string("Einzelpreise wurden geändert."_ansi));
    Aendern("2", "2", "50");
    // 1,0003 raised by 50 % is 1,50045, a tie at the fourth decimal that goes to the even 1,5004.
    // With NKSEPreis at 4 the grid shows all four decimals.
    EXPECT_EQ(Preise(), "10,00|1,5004|10,00|5,00");
}

}  // namespace
