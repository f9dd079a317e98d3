// The position commands through the main form's methods and the position
// dialogs through their widgets, offscreen, on the client folder of a
// first start with two articles.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QWheelEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QAbstractItemView>
#include <QTableWidget>
#include <QTest>

#include <memory>

#include "app/shell/clipboard_form.h"
#include "app/shell/main_form.h"
#include "app/shell/material_position_form.h"
#include "app/shell/new_position_form.h"
#include "app/shell/subtotal_form.h"
#include "app/shell/tax_code_form.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFormHaupt;
using shell::TPositionGrid;
using testsupport::Child;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// Gives each test a logged-in main form on its own temporary client folder, with one customer,
// three articles and two article groups, and an open invoice for that customer. Tests call the
// form's command methods directly and read the result from the position grid of its document.
// Dialogs opened on the way are answered by fillers that a test queues beforehand.
class PositionEditorTest : public ::testing::Test {
protected:
    // The order matters: the program environment has to exist before the main form is created, and
    // the login answer has to be queued before that, since the form asks for it while starting.
    // The database rows go in through the form's own query and therefore come after the login.
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        {
            ScriptedDialogs dialogs;
            dialogs.Expect("TFLogin", testsupport::Anmelden("Admin"));
            haupt_ = std::make_unique<TFormHaupt>();
            haupt_->show();
        }
        TFormHaupt& h = *haupt_;
        // A fatal failure here makes googletest skip the test body, so no test runs on a form
        // whose login was aborted; TearDown still follows.
        ASSERT_FALSE(h.Abbruch);
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
        // The three sales prices and the purchase price all differ, so a price cell tells which
        // one was taken. 4712 is the article without discount, and 4713 has no group, tax code 2
        // and an apostrophe in its name.
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, VK2, VK3, EK, KeinRabatt, AGR, Langtext) "
            "VALUES ('4711', 'Schraube M8 verzinkt', 'Stk', 1, 12.5, 11, 10, 6, FALSE, '007', '{\\rtf1 Lang 4711}')");
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, KeinRabatt, AGR) "
            "VALUES ('4712', 'Mutter M8', 'Stk', 1, 4, TRUE, '008')");
        Sql("INSERT INTO Artikel (Nummer, Bezeichnung, ME, UST, VK, KeinRabatt) VALUES ('4713', 'O''Ring', 'Stk', 2, 1, FALSE)");
        Sql("INSERT INTO AGR (Nummer, KurzBez) VALUES ('007', 'Schrauben')");
        Sql("INSERT INTO AGR (Nummer, KurzBez) VALUES ('008', 'Muttern')");
        // Rates, names and defaults are set directly in the settings. The tests rely on them for
        // gross prices, for the labels of the tax code dialog and for the unit of manual rows.
        h.GlobEinst.Satz[1] = rtl::Currency::FromInt(19);
        h.GlobEinst.Satz[2] = rtl::Currency::FromInt(7);
        h.GlobEinst.Bezeichnung[1] = "Normal";
        h.GlobEinst.Bezeichnung[2] = "Ermäßigt"_ansi;
        h.GlobEinst.StandardME = "Stk";
        h.GlobEinst.StandardSteuer = 1;
        h.Dokument = shell::TDokument{};
        h.DokKopf.DokArt = 'R';
        h.DokKopf.Kundennummer = "10005";
        // The header takes its rates from the settings, so these have to be filled first.
        h.DokKopf.Steuer = h.GlobEinst.Satz;
        h.Bearbeitung = true;
    }

    // The editing state is ended first, then the form is destroyed, and the environment is taken
    // down last because the form works in it. The null check covers a SetUp that ended before the
    // form existed.
    void TearDown() override {
        if (haupt_) haupt_->Bearbeitung = false;
        haupt_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    // Runs a statement without a result set on the main form's shared query. Add appends a line,
    // so the query is closed and the previous text cleared first.
    void Sql(const std::string& text) {
        haupt_->TmpQuery.Close();
        haupt_->TmpQuery.SQL().Clear();
        haupt_->TmpQuery.SQL().Add(text);
        haupt_->TmpQuery.ExecSQL();
    }

    // Rows named by column 1.
    std::string Namen() const {
        const TPositionGrid& g = haupt_->Dokument.Positionen;
        std::string s;
        for (int r = 0; r < g.RowCount(); ++r) s += (r ? "," : "") + g.Cell(shell::kSpBezeichnung, r);
        return s;
    }

    // Replaces the rows of the open document with named material rows of tax code 1. Prices,
    // quantities and position numbers stay empty; a test that needs them sets them afterwards.
    void Zeilen(std::initializer_list<const char*> namen) {
        TPositionGrid& g = haupt_->Dokument.Positionen;
        g.SetRowCount(static_cast<int>(namen.size()));
        int r = 0;
        for (const char* n : namen) {
            // Several tests call this repeatedly on the same grid, so each row is reset to keep
            // cells of the previous rows out.
            g.Zeile(r) = TPositionGrid::Row{};
            g.Cell(shell::kSpBezeichnung, r) = n;
            g.Cell(shell::kSpPosArt, r) = "MA";
            g.Cell(shell::kSpSC, r++) = "1";
        }
    }

    // The new-position dialog answered: an article by search text, or the
    // manual entry (empty search), with the quantity.
    static ScriptedDialogs::Fill Artikelwahl(const std::string& suche, const std::string& anzahl = "1") {
        // Captured by value, because the filler runs when the dialog opens and the arguments of
        // this function are gone by then. The kind is chosen before the search text is typed, and
        // OK takes the article the search has found, so the text should lead to the wanted one.
        return [=](QDialog& f) {
            if (suche.empty()) {
                testsupport::Click(f, "RBmanuell");
            } else {
                testsupport::Click(f, "RBMaterial");
                testsupport::SetText(f, "EdSuche", suche);
            }
            testsupport::SetText(f, "EdAnz", anzahl);
            testsupport::Click(f, "BOK");
        };
    }

    testsupport::TempDir dir_;
    fs::path programm_, home_;
    ScriptedMessages messages_;
    // Members are destroyed in reverse order, so the form goes before the message script and the
    // temporary folder it uses.
    std::unique_ptr<TFormHaupt> haupt_;
};

// Rows are added one after the other to the same document, and later checks address them by index:
// 0 to 3 are articles, 4 the manual row, 5 the free text and 6 the subtotal. The footer sum at the
// end covers them together, so changing an earlier step changes it.
TEST_F(PositionEditorTest, NewRowsThroughTheDialog) {
    TFormHaupt& h = *haupt_;
    TPositionGrid& g = h.Dokument.Positionen;
    // An article from the master with its quantity, "." between its
    // thousands; a quantity that is no number keeps the dialog open.
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [this](QDialog& f) {
            testsupport::SetText(f, "EdAnz", "1,2,3");
            // The message has to be expected before the click, since the click itself brings it
            // up.
            messages_.Expect("Fehler...", "Anzahl: '1,2,3' ist keine Zahl.");
            testsupport::Click(f, "BOK");
            messages_.Verify();
            EXPECT_TRUE(f.isVisible());
            // Artikelwahl returns a filler, which is applied here to the dialog that is still
            // open, now with a valid quantity.
            Artikelwahl("schraube m8", "1.000")(f);
        });
        h.PositionEinfuegen();
    }
    h.PositionenAnzeigen(true);
    EXPECT_EQ(g.Cell(shell::kSpBezeichnung, 0), "Schraube M8 verzinkt");
    EXPECT_EQ(g.Cell(shell::kSpMenge, 0), "1000,00");
    EXPECT_EQ(g.Cell(shell::kSpEPreis, 0), "12,50");
    // 1000 x 12,50 = 12500,00.
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 0), "12500,00");
    EXPECT_EQ(g.Cell(shell::kSpSC, 0), "1");
    EXPECT_EQ(g.Cell(shell::kSpArtNr, 0), "4711");
    EXPECT_EQ(g.Cell(shell::kSpLangtext, 0), "{\\rtf1 Lang 4711}");
    EXPECT_EQ(g.AktSpalte(), shell::kSpMenge);

    // "&Anfügen" with a cancelled dialog: the appended row is gone again.
    {
        ScriptedDialogs dialogs;
        // The empty filler touches no widget; the dialog simply ends with Cancel.
        dialogs.Expect("TFNeuePosition", {}, ui::mrCancel);
        h.ToolButton6Click();
    }
    EXPECT_EQ(g.RowCount(), 1);

    // An article without discount: 999; the price level 2; the customer's
    // last price.
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", Artikelwahl("mutter"));
        h.ToolButton6Click();
        dialogs.Expect("TFNeuePosition", [](QDialog& f) {
            // The price level is chosen before OK, as OK closes the dialog and the row then takes
            // the price of the chosen level.
            testsupport::Click(f, "RBVK2");
            Artikelwahl("schraube")(f);
        });
        h.ToolButton6Click();
    }
    // The 999 marks an article that takes no discount and is not calculated as a percentage: the
    // row total stays at the full 4,00.
    EXPECT_EQ(g.Cell(shell::kSpRabatt, 1), "999,00");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 1), "4,00");
    EXPECT_EQ(g.Cell(shell::kSpEPreis, 2), "11,00");
    // This price and discount differ from the article's own 12,50 and 0, so 9,50 with 5,00 in row
    // 3 can come only from the customer's last price.
    Sql("INSERT INTO ArtikelKundenPreise (Kunde, Artikel, EP, Rabatt) VALUES (10005, '4711', 9.5, 5)");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [](QDialog& f) {
            testsupport::Click(f, "RBVK1");
            testsupport::Click(f, "CBalterPreis");
            Artikelwahl("schraube")(f);
        });
        h.ToolButton6Click();
    }
    EXPECT_EQ(g.Cell(shell::kSpEPreis, 3), "9,50");
    EXPECT_EQ(g.Cell(shell::kSpRabatt, 3), "5,00");

    // Manual entry, free text, subtotal, page break.
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [](QDialog& f) {
            testsupport::Click(f, "CBalterPreis");
            Artikelwahl("", "3")(f);
        });
        h.ToolButton6Click();
        dialogs.Expect("TFNeuePosition", [](QDialog& f) {
            testsupport::Click(f, "RBText");
            testsupport::Click(f, "BOK");
        });
        // Choosing free text opens a second dialog, the text editor, within the same command. Both
        // answers are therefore queued before the button is clicked, in the order in which the
        // dialogs appear.
        dialogs.Expect("TFRiched", [](QDialog& f) {
            EXPECT_EQ(f.windowTitle(), "Freien Text bearbeiten");
            testsupport::Click(f, "BitBtn1");
        });
        h.ToolButton6Click();
        dialogs.Expect("TFNeuePosition", [](QDialog& f) {
            testsupport::Click(f, "RBZwischensumme");
            testsupport::Click(f, "BOK");
        });
        h.ToolButton6Click();
    }
    EXPECT_EQ(g.Cell(shell::kSpPosArt, 4), "MA");
    EXPECT_EQ(g.Cell(shell::kSpMenge, 4), "3,00");
    EXPECT_EQ(g.Cell(shell::kSpME, 4), "Stk");
    EXPECT_EQ(g.Cell(shell::kSpPosArt, 5), "FT");
    EXPECT_FALSE(g.Cell(shell::kSpLangtext, 5).empty());
    EXPECT_EQ(g.Cell(shell::kSpPosArt, 6), "ZS");
    // Position numbers start at 1 while the rows count from 0.
    EXPECT_EQ(g.Cell(shell::kSpPosNr, 4), "5");
    // 12.500,00 + 4,00 + 11,00 + 9,50 x 0,95 = 12.524,0250 -> 12.524,03; the
    // manual row has no price.
    EXPECT_EQ(h.Editor.Fuss.FussS1, "12.524,03") << h.Editor.Fuss.FussS0;
    messages_.Verify();
}

TEST_F(PositionEditorTest, PurchaseOrdersSmallBusinessAndGrossDocuments) {
    TFormHaupt& h = *haupt_;
    // The reference stays valid through the loop: assigning a new grid replaces the content of the
    // same object.
    TPositionGrid& g = h.Dokument.Positionen;
    struct Fall {
        const char* name;
        char art;
        bool brutto, kleinunternehmer;
        std::string preis, code;
    };
    // A purchase order takes the purchase price 6 and keeps the article's tax code even for a
    // small business. On an invoice the small business setting forces code 0 but leaves the price
    // at 12,50.
    const Fall faelle[] = {
        {"purchase order", 'C', false, false, "6,00", "1"},
        {"gross invoice", 'R', true, false, "14,88", "1"},  // 12,50 x 1,19 = 14,875
        {"small business invoice", 'R', false, true, "12,50", "0"},
        {"small business purchase order", 'C', false, true, "6,00", "1"},
    };
    for (const Fall& f : faelle) {
        h.Dokument.Positionen = TPositionGrid{};
        h.DokKopf.DokArt = f.art;
        h.DokKopf.Bruttorechnung = f.brutto;
        h.GlobEinst.Kleinunternehmer = f.kleinunternehmer;
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [&](QDialog& form) {
            // Sales price levels and the customer's last price do not apply to a purchase order,
            // so the dialog disables both choices.
            EXPECT_EQ(Child<QRadioButton>(form, "RBVK2").isEnabled(), f.art != 'C') << f.name;
            EXPECT_EQ(Child<QCheckBox>(form, "CBalterPreis").isEnabled(), f.art != 'C') << f.name;
            Artikelwahl("schraube")(form);
        });
        h.PositionEinfuegen();
        EXPECT_EQ(g.Cell(shell::kSpEPreis, 0), f.preis) << f.name;
        EXPECT_EQ(g.Cell(shell::kSpSC, 0), f.code) << f.name;
    }
}

TEST_F(PositionEditorTest, RowCommandsAndTheClipboard) {
    TFormHaupt& h = *haupt_;
    TPositionGrid& g = h.Dokument.Positionen;
    Zeilen({"a", "b", "c", "d", "e"});
    g.SetCurrent(2, 1);
    // The button toggles between appending and inserting. Appending is the initial state, so one
    // click switches to inserting at the current row, here row 2.
    h.SBEinfAnfClick();
    EXPECT_FALSE(h.PositionAnfuegen());
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", Artikelwahl(""));
        h.ToolButton6Click();
    }
    EXPECT_EQ(Namen(), "a,b,,c,d,e");
    EXPECT_EQ(g.Cell(shell::kSpPosArt, 2), "MA");
    // The inserted row is still the current one, so deleting takes it out again and restores the
    // old order.
    h.ZeileloeschenClick();
    EXPECT_EQ(Namen(), "a,b,c,d,e");

    // Copy A and B, paste on row 2: B, A, old row 2; appended: A, B at the end.
    g.SetCurrent(0, 1);
    h.ZwischenablageAdd1Click();
    g.SetCurrent(1, 1);
    h.ZwischenablageAdd1Click();
    EXPECT_EQ(h.ZwischenablageLabel, "Zwischenablage belegt");
    g.SetCurrent(2, 1);
    h.ZwischenablagePaste1Click();
    EXPECT_EQ(Namen(), "a,b,b,a,c,d,e");
    // A second click goes back to appending, so the next paste ignores the current row and keeps
    // the order A, B.
    h.SBEinfAnfClick();
    h.ZwischenablagePaste1Click();
    EXPECT_EQ(Namen(), "a,b,b,a,c,d,e,a,b");
    h.ZwischenablageClear1Click();
    EXPECT_EQ(h.ZwischenablageLabel, "Zwischenablage leer");
    // An emptied clipboard still has one row, like any grid without content.
    EXPECT_EQ(h.Formular<shell::TFZwischenablage>().Zeilen().RowCount(), 1);

    // Cut, up and down.
    Zeilen({"a", "b", "c"});
    g.SetCurrent(1, 1);
    // Cutting copies the row to the clipboard and deletes it. The clipboard was cleared before, so
    // "b" lands in its row 0. In the grid, "c" moves up to row 1 and is current, which the next
    // move starts from.
    h.ZwischenablageCut1Click();
    EXPECT_EQ(Namen(), "a,c");
    EXPECT_EQ(h.Formular<shell::TFZwischenablage>().Zeilen().Cell(shell::kSpBezeichnung, 0), "b");
    h.Positionhoch1Click();
    EXPECT_EQ(Namen(), "c,a");
    EXPECT_EQ(g.AktZeile(), 0);
    // On the first row the command changes nothing. Otherwise the current row follows the moved
    // one, as the AktZeile checks show.
    h.Positionhoch1Click();
    EXPECT_EQ(Namen(), "c,a");
    h.PositionRunter1Click();
    EXPECT_EQ(Namen(), "a,c");
    EXPECT_EQ(g.AktZeile(), 1);

    // The only row deleted: one default row numbered 1.
    Zeilen({"x"});
    g.SetCurrent(0, 1);
    h.ZeileloeschenClick();
    EXPECT_EQ(g.RowCount(), 1);
    EXPECT_EQ(g.Cell(shell::kSpPosNr, 0), "1");
    EXPECT_EQ(g.Cell(shell::kSpBezeichnung, 0), "");

    // Tax code of all rows.
    Zeilen({"a", "b"});
    // One priced row is enough to see the footer follow the tax change: 100 at the reduced rate of
    // 7% gives 107,00.
    g.Cell(shell::kSpMenge, 0) = "1";
    g.Cell(shell::kSpEPreis, 0) = "100";
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFSteuerwechseln", [](QDialog& f) {
            // The labels are built from the settings: name, code number and rate with one decimal.
            EXPECT_EQ(Child<QRadioButton>(f, "RBSC1").text(), "Normal (SC1) = 19,0%");
            EXPECT_EQ(Child<QRadioButton>(f, "RBSC2").text(), QString::fromUtf8("Ermäßigt (SC2) = 7,0%"));
            EXPECT_TRUE(Child<QRadioButton>(f, "RBSC0").isChecked());
            testsupport::SaveScreenshot(f, "TFSteuerwechseln.png");
            testsupport::Click(f, "RBSC2");
            testsupport::Click(f, "BOK");
        });
        h.MWStaendernClick();
    }
    EXPECT_EQ(g.Cell(shell::kSpSC, 0), "2");
    EXPECT_EQ(g.Cell(shell::kSpSC, 1), "2");
    EXPECT_EQ(h.Editor.Fuss.FussGesamt, "107,00");

    // Prices of the popup.
    Zeilen({"Schraube"});
    // The popup looks the three prices up by this article number; the row itself has no price yet.
    g.Cell(shell::kSpArtNr, 0) = "4711";
    // Calls the handler that prepares the menu without opening it, so no menu blocks the test.
    h.PosPopupPopup();
    QStringList titel;
    for (QAction* a : h.PosPopup->actions()) titel << a->text();
    // Separators have an empty text and appear as "||" in the joined string. The prices 12,50,
    // 11,00 and 10,00 are menu entries of their own.
    EXPECT_EQ(titel.join("|"), QString::fromUtf8(
        "akt. Zeile in die Zwischenablage kopieren|akt. Zeile ausschneiden|akt. Zeile eins hoch|akt. Zeile eins runter||"
        "Zwischenablage an akt. Position einfügen|Zwischenablage löschen||Zwischenablage anzeigen|Zwischenablage verbergen||"
        "Artikel-/ Leistungshistorie des Kunden anzeigen||MWSt für alle Positionen ändern||"
        "VK-Preis 1,2,3 aktueller Artikel [€]|12,50|11,00|10,00||Wareneingang"));
    h.VK21Click();
    EXPECT_EQ(g.Cell(shell::kSpEPreis, 0), "11,00");
    // Without an article number there is no price to look up, and the entry has to show 0,00
    // instead of the price from the call before.
    g.Cell(shell::kSpArtNr, 0) = "";
    h.PosPopupPopup();
    EXPECT_EQ(h.PosPopup->findChild<QAction*>("VK11")->text(), "0,00");
}

TEST_F(PositionEditorTest, RowsOfAFixedKindFromTheirButtons) {
    TFormHaupt& h = *haupt_;
    TPositionGrid& g = h.Dokument.Positionen;
    Zeilen({"a"});
    struct Fall {
        const char* knopf;
        const char* posNr;
        const char* bezeichnung;
        const char* art;
    };
    // Only the empty row takes part in the numbering and gets "2" after the existing row. The
    // other kinds show their kind in the number column, and their names are fixed texts.
    const Fall faelle[] = {
        {"Leer", "2", "", "MA"},
        {"ZS", "ZS", "Zwischensumme", "ZS"},
        {"Text", "FT", "Text", "FT"},
        {"SW", "NP", "neue Seite", "NP"},
    };
    for (const Fall& f : faelle) {
        ScriptedDialogs dialogs;
        // The Text button is the one that opens the text editor, so the other cases must not queue
        // an answer for it.
        if (std::string(f.knopf) == "Text") {
            dialogs.Expect("TFRiched", [](QDialog& form) { testsupport::Click(form, "BitBtn1"); });
        }
        h.SBLeerPosClick(f.knopf);
        const int row = g.RowCount() - 1;
        EXPECT_EQ(g.AktZeile(), row) << f.knopf;
        EXPECT_EQ(g.Cell(shell::kSpPosNr, row), f.posNr) << f.knopf;
        EXPECT_EQ(g.Cell(shell::kSpBezeichnung, row), f.bezeichnung) << f.knopf;
        EXPECT_EQ(g.Cell(shell::kSpPosArt, row), f.art) << f.knopf;
    }
    EXPECT_EQ(Namen(), "a,,Zwischensumme,Text,neue Seite");
}

TEST_F(PositionEditorTest, ATaxFreeHeaderSetsEveryCodeToZero) {
    TFormHaupt& h = *haupt_;
    Zeilen({"a", "b"});
    h.DokKopf.Steuerfrei = true;
    ScriptedDialogs dialogs;
    // The header dialog is left unfilled because the tax-free flag is already set in the header.
    // Ending it with mrNone is enough for the codes of the rows to go from "1" to "0".
    dialogs.Expect("TFRechkopf", {}, ui::mrNone);
    h.KopfdatenBearbeiten();
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpSC, 0), "0");
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpSC, 1), "0");

    // The subtotal dialog only collects its two values.
    auto& zs = h.Formular<shell::TFZwischensumme>();
    dialogs.Expect("TFZwischensumme", [](QDialog& f) {
        testsupport::SetText(f, "Edit1", "Nachlass");
        testsupport::SetText(f, "Edit2", "3");
        testsupport::SaveScreenshot(f, "TFZwischensumme.png");
        testsupport::Click(f, "BOK");
    });
    EXPECT_EQ(ui::Dialogs().ShowModal(zs), ui::mrOk);
    // The main form keeps the dialog object, so the typed value can still be read after it has
    // closed.
    EXPECT_EQ(Child<QLineEdit>(zs, "Edit2").text(), "3");
}

TEST_F(PositionEditorTest, TheArticleSearch) {
    TFormHaupt& h = *haupt_;
    // This is the same dialog object that the script receives as a QDialog; the typed reference is
    // needed to reach its article query.
    auto& dialog = h.Formular<shell::TFNeuePosition>();
    struct Fall {
        const char* suche;
        const char* feld;
        int gruppe;  // index in CBAGR: 0 "alle"
        std::string treffer;
    };
    // "47 2" searches as 47%2%, which fits 4712 but not 4711. "mutter" within the group of the
    // screws finds nothing, so text and group have to match together. The lower-case "o'ring"
    // finds "O'Ring", apostrophe included.
    const Fall faelle[] = {
        {"schraube m8", "Bezeichnung", 0, "4711"},
        {"47 2", "Nummer", 0, "4712"},
        {"", "Bezeichnung", 2, "4711"},  // "007 - Schrauben" (groups by short name: Muttern, Schrauben)
        {"mutter", "Bezeichnung", 2, ""},
        {"o'ring", "Bezeichnung", 0, "4713"},
    };
    for (const Fall& f : faelle) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [&](QDialog& form) {
            testsupport::Click(form, "RBMaterial");
            Child<QComboBox>(form, "CBSuchfeld").setCurrentText(f.feld);
            Child<QComboBox>(form, "CBAGR").setCurrentIndex(f.gruppe);
            // Field and group are set before the text, so the list read below reflects the three
            // of them.
            testsupport::SetText(form, "EdSuche", f.suche);
            std::string nummern;
            // The loop moves the dialog's own query to its end, so the numbers are those of the
            // whole result and not just of the current article.
            for (dac::TZadQuery& q = dialog.Artikelliste(); !q.Eof(); q.Next()) {
                nummern += (nummern.empty() ? "" : ",") + q.FieldByName("Nummer")->AsString();
            }
            EXPECT_EQ(nummern, f.treffer) << f.suche;
            if (std::string(f.suche) == "schraube m8") {
                // The prices as money: two decimals.
                const QAbstractItemModel& liste = *Child<QAbstractItemView>(form, "DBGrid1").model();
                // Columns 3 and 4 hold the first and second sales price; the database value 12.5
                // has to appear with two decimals.
                EXPECT_EQ(liste.index(0, 3).data().toString(), QStringLiteral("12,50"));
                EXPECT_EQ(liste.index(0, 4).data().toString(), QStringLiteral("11,00"));
                testsupport::SaveScreenshot(form, "TFNeuePosition.png");
            }
        }, ui::mrCancel);
        ui::Dialogs().ShowModal(dialog);
    }
    EXPECT_EQ(Child<QComboBox>(dialog, "CBAGR").itemText(2), "007 - Schrauben");

    // Word search while it is off: the message, back to "Bezeichnung".
    messages_.Expect("Achtung", std::string("Bitte aktivieren Sie erst unter\r\n\"Einstellungen\"\r\ndie Wortsuche für "
                                            "Langtexte\r\nfür - neue Position -"_ansi));
    ScriptedDialogs dialogs;
    dialogs.Expect("TFNeuePosition", [&](QDialog& form) {
        // Choosing the word search raises the message and resets the field within this call, so
        // the next line can already check it.
        Child<QComboBox>(form, "CBSuchfeld").setCurrentText("Wortsuche");
        EXPECT_EQ(Child<QComboBox>(form, "CBSuchfeld").currentText(), "Bezeichnung");
        // The wheel moves the current article by three rows a notch.
        QWidget* viewport = Child<QAbstractItemView>(form, "DBGrid1").viewport();
        // Qt reports one wheel notch as 120, negative when turned towards the user. The event is
        // sent directly and handled before sendEvent returns, so the current article can be read
        // at once.
        const auto rad = [&](int delta) {
            QWheelEvent wheel(QPointF(20, 20), viewport->mapToGlobal(QPointF(20, 20)), QPoint(), QPoint(0, delta),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(viewport, &wheel);
            return dialog.Artikelliste().FieldByName("Nummer")->AsString();
        };
        // Three articles in the list mean that a step of three rows stops at the end: from 4712
        // down to the last one, 4711, and back up to the first.
        EXPECT_EQ(rad(-120), "4711");  // Mutter, O'Ring, Schraube
        EXPECT_EQ(rad(120), "4712");
        testsupport::Click(form, "CBAlternativ");
        // The two kinds exclude each other: ticking one clears the other, checked here in both
        // directions.
        testsupport::Click(form, "CBEventual");
        EXPECT_FALSE(Child<QCheckBox>(form, "CBAlternativ").isChecked());
        testsupport::Click(form, "CBAlternativ");
        EXPECT_FALSE(Child<QCheckBox>(form, "CBEventual").isChecked());
    }, ui::mrCancel);
    ui::Dialogs().ShowModal(dialog);
    messages_.Verify();
}

// The form works on a copy of the row: ZeileLaden fills its widgets, the dialog changes them, and
// the grid sees the result once ZeileSchreiben is called. The dimension chain opens as a second
// dialog from within the first.
TEST_F(PositionEditorTest, TheMaterialPositionAndItsDimensionChain) {
    TFormHaupt& h = *haupt_;
    Zeilen({"Schraube"});
    TPositionGrid& g = h.Dokument.Positionen;
    g.Cell(shell::kSpArtNr, 0) = "4711";
    g.Cell(shell::kSpMenge, 0) = "1,00";
    g.Cell(shell::kSpPosNr, 0) = "1";
    auto& form = h.Formular<shell::TFMaterialposition>();
    form.ZeileLaden(g, 0, false);
    // Builds the filler for the chain dialog. Its caption takes the position number and the name
    // from the loaded row, which is why both cells are set above.
    const auto kette = [](const char* text) {
        return [text](QDialog& f) {
            EXPECT_TRUE(Child<QLabel>(f, "LBezeichnung").text().startsWith(QString::fromUtf8("Maßkette für Position: 1 - Schraube")));
            Child<QPlainTextEdit>(f, "MKette").setPlainText(QString::fromUtf8(text));
            testsupport::SaveScreenshot(f, "TFMasskette.png");
        };
    };
    ScriptedDialogs dialogs;
    // Further answers are queued from inside this running filler, each right before the click that
    // opens the inner dialog.
    dialogs.Expect("TFMaterialposition", [&](QDialog& f) {
        // The row holds just the article number, so these prices come from the article master.
        EXPECT_EQ(Child<QLineEdit>(f, "EdVk2").text(), "11,00");
        EXPECT_EQ(Child<QLineEdit>(f, "EdEK").text(), "6,00");
        EXPECT_TRUE(Child<QLineEdit>(f, "EdPos").isReadOnly());
        testsupport::Click(f, "SBVk2");
        EXPECT_EQ(Child<QLineEdit>(f, "EdEP").text(), "11,00");
        testsupport::Click(f, "CBAlternativ");
        // Ticked last, so it clears the alternative mark and the row is written as "EV" below.
        testsupport::Click(f, "CBEventual");
        EXPECT_FALSE(Child<QCheckBox>(f, "CBAlternativ").isChecked());

        dialogs.Expect("TFMasskette", kette("=2,5*2\nTeil 2\n=1"));
        testsupport::Click(f, "SBMasskette");
        // 2,5 x 2 + 1 = 6; the text line in between adds nothing. While a chain supplies the
        // quantity, the field cannot be edited.
        EXPECT_EQ(Child<QLineEdit>(f, "EdMenge").text(), "6");
        EXPECT_FALSE(Child<QLineEdit>(f, "EdMenge").isEnabled());

        messages_.Expect("Achtung ...", std::string("Fehler in der Maßkette, Zeile 3: Division durch Null"_ansi));
        dialogs.Expect("TFMasskette", kette("=2\n=3\n=1/0"));
        testsupport::Click(f, "SBMasskette");
        // The failing chain leaves the last good quantity 6 in place, and the field stays locked
        // because the chain still has content.
        EXPECT_EQ(Child<QLineEdit>(f, "EdMenge").text(), "6");
        EXPECT_FALSE(Child<QLineEdit>(f, "EdMenge").isEnabled());

        // An empty chain hands the quantity back to manual entry, so the field is enabled again.
        dialogs.Expect("TFMasskette", kette(""));
        testsupport::Click(f, "SBMasskette");
        EXPECT_TRUE(Child<QLineEdit>(f, "EdMenge").isEnabled());
        // Entered once more so that a chain with an error is the one present at OK; the final
        // check shows that it is stored as typed.
        dialogs.Expect("TFMasskette", kette("=2\n=3\n=1/0"));
        messages_.Expect("Achtung ...", std::string("Fehler in der Maßkette, Zeile 3: Division durch Null"_ansi));
        testsupport::Click(f, "SBMasskette");
        testsupport::SaveScreenshot(f, "TFMaterialposition.png");
        // A price that is no number keeps the dialog; one with "." between
        // its thousands is taken.
        testsupport::SetText(f, "EdEP", "1.2.3");
        messages_.Expect("Fehler...", "Einzelpreis: '1.2.3' ist keine Zahl.");
        testsupport::Click(f, "BOK");
        messages_.Verify();
        EXPECT_TRUE(f.isVisible());
        testsupport::SetText(f, "EdEP", "1.062,50");
        testsupport::Click(f, "BOK");
    });
    // Fatal on purpose: writing the row back makes sense only after the dialog was accepted.
    ASSERT_EQ(ui::Dialogs().ShowModal(form), ui::mrOk);
    form.ZeileSchreiben(g, 0);
    shell::PositionBerechnen(g, 0, h.Positionsrechnung());
    EXPECT_EQ(g.Cell(shell::kSpEPreis, 0), "1062,50");
    EXPECT_EQ(g.Cell(shell::kSpPosArt, 0), "EV");
    // The edit widget separates lines with "\n", while the cell stores them with "\r\n".
    EXPECT_EQ(g.Cell(shell::kSpMasskette, 0), "=2\r\n=3\r\n=1/0");
    messages_.Verify();
}

TEST_F(PositionEditorTest, ClipboardRowsAreDraggedToAnotherRow) {
    TFormHaupt& h = *haupt_;
    auto& fenster = h.Formular<shell::TFZwischenablage>();
    TPositionGrid zeilen;
    zeilen.SetRowCount(3);
    // Single-digit names let the order of the rows be read as one string, such as "012".
    for (int r = 0; r < 3; ++r) zeilen.Cell(shell::kSpBezeichnung, r) = std::to_string(r);
    fenster.SetZeilen(zeilen);
    // The window has to be visible so that the table is laid out and the cell rectangles used for
    // the mouse positions are real.
    fenster.show();
    QTableWidget& grid = Child<QTableWidget>(fenster, "Zwischenablage");
    const auto mitte = [&](int row) { return grid.visualItemRect(grid.item(row, 1)).center(); };
    // Press, move and release go to the viewport, because that is the widget whose coordinates
    // visualItemRect uses.
    const auto ziehen = [&](int von, QPoint nach) {
        QTest::mousePress(grid.viewport(), Qt::LeftButton, {}, mitte(von));
        QTest::mouseMove(grid.viewport(), nach);
        QTest::mouseRelease(grid.viewport(), Qt::LeftButton, {}, nach);
    };
    const auto namen = [&] {
        std::string s;
        const TPositionGrid z = fenster.Zeilen();
        for (int r = 0; r < z.RowCount(); ++r) s += z.Cell(shell::kSpBezeichnung, r);
        return s;
    };
    // Row "0" leaves its place and takes index 2, so the other two move up: "120".
    ziehen(0, mitte(2));
    EXPECT_EQ(namen(), "120");
    // Row 2 is now "0" and already the last one, so moving it to the end keeps the order.
    ziehen(2, QPoint(mitte(0).x(), grid.viewport()->height() - 2));
    EXPECT_EQ(namen(), "120") << "below the last row: to the end";
    // The target lies 500 pixels above the grid, and a release there leaves the rows as they are.
    ziehen(0, mitte(0) + QPoint(0, -500));
    EXPECT_EQ(namen(), "120") << "outside the grid: nothing";
    testsupport::SaveScreenshot(fenster, "TFZwischenablage.png");
    fenster.hide();
}

}  // namespace
