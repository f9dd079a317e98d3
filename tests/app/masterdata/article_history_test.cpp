// The customer's and the purchase orders' article histories: query, search
// (typed quotes stay text), sort kept in Globals, take-over into the
// editor's grid.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QRadioButton>

#include "app/masterdata/article_history.h"
#include "app/masterdata/positions_changed.h"
#include "platform/db/field.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/price_fixture.h"
#include "ui_TFArtikelhistorie.h"

namespace {

using masterdata::TFArtikelhistorie;
using masterdata::TFArtikelhistorieLief;
using namespace rtl::literals;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::SetText;

// Fixture for both histories. It starts with two positions in the editor's grid, priced 10,00 and
// 5,00, so a take-over can replace a row or add a third.
class HistorieTest : public testsupport::PreisClientTest {
protected:
    void SetUp() override {
        PreisClientTest::SetUp();
        Raster({"1|MA|10,00", "2|MA|5,00"});
    }
    // Runs the given work inside the open dialog. It has to be registered before the click, since
    // the click returns after the dialog has closed; Verify then fails the test if the dialog did
    // not come up.
    void Historie(const std::function<void(TFArtikelhistorie&)>& arbeit) {
        ScriptedDialogs dialoge;
        dialoge.Expect("TFArtikelhistorie",
                       [&](QDialog& form) { arbeit(static_cast<TFArtikelhistorie&>(form)); });
        h_.Historie1Click();
        dialoge.Verify();
    }
    // Lists the rows as number:article in query order. A closed query gives its own word, so that
    // a search without hits, "", can be told from one that did not run. The query is put back on
    // its first row for the steps that follow.
    static std::string Zeilen(db::TDataSet& q) {
        std::string out;
        if (!q.Active()) return "geschlossen";
        for (q.First(); !q.Eof(); q.Next()) {
            out += (out.empty() ? "" : "|") + q.FieldByName("Nummer")->AsString() + ":" +
                   q.FieldByName("ArtNr")->AsString();
        }
        q.First();
        return out;
    }
    // Joins chosen columns of a grid row, so that one comparison covers the whole take-over.
    std::string Zeile(int r) {
        std::string out;
        for (int s : {1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 14}) {
            out += (out.empty() ? "" : "|") + h_.Dokument.Positionen.Cell(s, r);
        }
        return out;
    }
};

TEST_F(HistorieTest, InvoicedArticlesOfTheCustomerOrOfAllCustomers) {
    Historie([&](TFArtikelhistorie& f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Bisher verkaufte Artikel des Kunden Schmidt"));
        EXPECT_TRUE(f.Controls().RGSort0->isChecked());
        EXPECT_EQ(Zeilen(f.Query1), "1002:4711|1001:4711");
        Click(f, "CBalle");
        // Ticking the box adds the other customers' invoices; 1003 was not in the list before.
        EXPECT_EQ(Zeilen(f.Query1), "1002:4711|1001:4711|1003:4712");
        testsupport::SaveScreenshot(f, "TFArtikelhistorie.png");
        // Parts of words are enough, in this order: "schr m8" fits "Schraube M8 verzinkt" but not
        // the article of 1003.
        SetText(f, "Edit1", "schr m8");
        EXPECT_EQ(Zeilen(f.Query1), "1002:4711|1001:4711");
        SetText(f, "Edit1", "o'ring");
        // The quote is searched as text: the query stays open and is merely empty.
        EXPECT_EQ(Zeilen(f.Query1), "");
        Click(f, "CBalle");
        SetText(f, "Edit1", "100");
        // Changing the field searches again with the text already typed, now in the document
        // number. "100" fits 1002 and 1001; 1003 is out because the box is unticked again.
        f.Controls().CBSort->setCurrentText(QStringLiteral("Nummer"));
        EXPECT_EQ(Zeilen(f.Query1), "1002:4711|1001:4711");
        SetText(f, "Edit1", "1001");
        EXPECT_EQ(Zeilen(f.Query1), "1001:4711");
    });
}

TEST_F(HistorieTest, WordSearchNeedsTheSettingAndSortIsKept) {
    messages_.Expect(
        "Achtung",
        std::string(
            "Bitte aktivieren Sie erst unter \"Einstellungen\"\r\ndie Wortsuche für Langtexte\r\nfür - Historie -"_ansi));
    Historie([&](TFArtikelhistorie& f) {
        f.Controls().CBSort->setCurrentText(QStringLiteral("Wortsuche"));
        // The refused choice falls back to the description, so the box does not show a search that
        // is not active.
        EXPECT_EQ(f.Controls().CBSort->currentText(), QStringLiteral("Bezeichnung"));
        Click(f, "RGSort2");
        EXPECT_EQ(Zeilen(f.Query1), "1002:4711|1001:4711");
    });
    // Read after the dialog has closed; the next opening has to start with this stored choice.
    EXPECT_EQ(Werte("SELECT HistSort FROM Globals"), "2");
    Historie([&](TFArtikelhistorie& f) { EXPECT_TRUE(f.Controls().RGSort2->isChecked()); });
}

TEST_F(HistorieTest, TakeOverIntoTheCurrentRowAndAsNewLastRow) {
    h_.Dokument.Positionen.SetCurrent(1, 1);
    Historie([&](TFArtikelhistorie& f) {
        ASSERT_TRUE(f.Query1.Locate("Nummer", db::TVariant(1002), {}));
        Click(f, "SBUeb");
        EXPECT_EQ(Zeile(1), "Schraube M8 verzinkt|1,00|Stk|13,00|0,00|13,00|1|4711|MA|B-7|0");
        // The replaced row now counts 1,00 x 13,00 and the other one still 10,00, which gives 23.
        EXPECT_EQ(h_.Dokument.Summen.GesNetto, rtl::Currency::FromInt(23));
        EXPECT_TRUE(masterdata::PositionenGeaendert(h_));
        // The take-over leaves the dialog open, so a second article can be taken in the same
        // visit.
        EXPECT_TRUE(f.isVisible());
        ASSERT_TRUE(f.Query1.Locate("Nummer", db::TVariant(1001), {}));
        Click(f, "SBAnf");
    });
    const shell::TPositionGrid& g = h_.Dokument.Positionen;
    // SBAnf adds a row instead of writing into the current one. The new row becomes the current
    // one and gets the next position number, 3.
    ASSERT_EQ(g.RowCount(), 3);
    EXPECT_EQ(g.AktZeile(), 2);
    EXPECT_EQ(g.Cell(shell::kSpPosNr, 2), "3");
    EXPECT_EQ(Zeile(2), "Schraube M8 verzinkt|2,00|Stk|12,50|0,00|25,00|1|4711|MA||0");
}

TEST_F(HistorieTest, PurchaseOrderHistoryOfTheCurrentArticle) {
    // This document kind makes the same menu click open the purchase history instead of the
    // customer's.
    h_.DokKopf.DokArt = 'C';
    shell::TPositionGrid& g = h_.Dokument.Positionen;
    g.Cell(shell::kSpBezeichnung, 0) = "Schraube M8 verzinkt";
    g.Cell(shell::kSpArtNr, 0) = "4711";
    ScriptedDialogs dialoge;
    dialoge.Expect("TFArtikelhistorieLief", [&](QDialog& form) {
        auto& f = static_cast<TFArtikelhistorieLief&>(form);
        EXPECT_EQ(f.windowTitle(),
                  QString::fromUtf8("Bestellungen für Artikel: Schraube M8 verzinkt"));
        std::string reihe;
        for (f.Query1.First(); !f.Query1.Eof(); f.Query1.Next())
            reihe += f.Query1.FieldByName("DokNr")->AsString() + " ";
        EXPECT_EQ(reihe, "5002 5001 ");
        // The loop left the query behind its last row. Back on the first one the take-over uses
        // order 5002: 50,00 x 6,10 = 305,00.
        f.Query1.First();
        testsupport::SaveScreenshot(f, "TFArtikelhistorieLief.png");
        Click(f, "SBUeb");
        EXPECT_TRUE(masterdata::PositionenGeaendert(h_));
    });
    h_.Historie1Click();
    dialoge.Verify();
    EXPECT_EQ(Zeile(0), "Schraube M8 verzinkt|50,00|Stk|6,10|0,00|305,00|1|4711|MA|L-2|70002");
    // The sums are not computed again.
    EXPECT_EQ(h_.Dokument.Summen.GesNetto, rtl::Currency());
}

TEST_F(HistorieTest, NothingOpensOutsideEditing) {
    h_.Bearbeitung = false;
    // No dialog is scripted, so the click has to return without opening one.
    h_.Historie1Click();
}

}  // namespace
