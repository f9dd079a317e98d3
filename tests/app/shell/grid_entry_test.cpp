// Typing a position into the editor's grid as a new user does, with real
// key events on the focused widget, on a client made by the first start
// (its settings as they come): nothing typed is lost, Tab and Shift+Tab
// move between the cells, leaving a cell computes the row and the sums,
// number cells take only numbers, the columns have headings. And the
// editor's captions fit at 1024 x 768.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTest>

#include <memory>

#include "app/shell/main_form.h"
#include "app/shell/new_position_form.h"
#include "app/shell/position_grid_view.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/caption_check.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using shell::TFormHaupt;
using shell::TPositionenAnsicht;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

class GridEntryTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten();
        ASSERT_FALSE(h_->Abbruch);
        // At the size the program is made for, the window active, so keys
        // go to the focused widget as the user's do.
        h_->setWindowState(Qt::WindowNoState);
        h_->resize(testsupport::kBildschirmBreite, testsupport::kBildschirmHoehe);
        h_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(h_.get()));
        testsupport::Ausfuehren(*h_, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', "
                                     "'Kunde GmbH', 'Bonn')");
        ScriptedDialogs dialogs;
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ku");
            testsupport::Click(f, "BOK");
        });
        // The new invoice's first row: the new-position dialog, manual entry.
        dialogs.Expect("TFNeuePosition", Manuell());
        QAction* neu = h_->findChild<QAction*>(QStringLiteral("NeueRechnung1"));
        ASSERT_NE(neu, nullptr);
        neu->trigger();
        ASSERT_TRUE(h_->Bearbeitung);
    }
    void TearDown() override {
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    static ScriptedDialogs::Fill Manuell() {
        return [](QDialog& f) {
            testsupport::Click(f, "RBmanuell");
            testsupport::Click(f, "BOK");
        };
    }
    TPositionenAnsicht& Grid() { return h_->Positionen(); }
    // Where the user's keys go now: the focused widget.
    QWidget& Fokus() {
        QWidget* w = QApplication::focusWidget();
        return w != nullptr ? *w : static_cast<QWidget&>(Grid());
    }
    void Tippen(const char* text) {
        for (const QChar c : QString::fromUtf8(text)) QTest::keyClicks(&Fokus(), QString(c));
    }
    void Taste(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) { QTest::keyClick(&Fokus(), key, mods); }
    std::string Zelle(int col, int row) { return h_->Dokument.Positionen.Cell(col, row); }
    std::string Fuss(const char* name) {
        return h_->findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
    }
    int Spalte() { return Grid().currentIndex().column(); }

    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> h_;
};

// Description, Tab, "2", Tab, "Std", Tab, "65,00", Tab, "10": every cell
// keeps what was typed and no dialog takes the keys; Tab at the row's end
// computes it, appends a row and asks for its kind, as Return does.
TEST_F(GridEntryTest, TabThroughAManualPositionKeepsEveryCell) {
    ASSERT_EQ(Spalte(), shell::kSpBezeichnung);
    {
        ScriptedDialogs keinDialog;
        Tippen("Montage");
        Taste(Qt::Key_Tab);
        EXPECT_EQ(Spalte(), shell::kSpMenge);
        Tippen("2");
        Taste(Qt::Key_Tab);
        EXPECT_EQ(Spalte(), shell::kSpME);
        Tippen("Std");
        Taste(Qt::Key_Tab);
        EXPECT_EQ(Spalte(), shell::kSpEPreis);
        Tippen("65,00");
        Taste(Qt::Key_Tab);
        EXPECT_EQ(Spalte(), shell::kSpRabatt);
        Tippen("10");
    }
    EXPECT_EQ(Zelle(shell::kSpBezeichnung, 0), "Montage");
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "2,00");
    EXPECT_EQ(Zelle(shell::kSpME, 0), "Std");
    EXPECT_EQ(Zelle(shell::kSpEPreis, 0), "65,00");
    EXPECT_EQ(Zelle(shell::kSpRabatt, 0), "10");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", Manuell());
        Taste(Qt::Key_Tab);
    }
    EXPECT_EQ(Zelle(shell::kSpRabatt, 0), "10,00");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "117,00");
    EXPECT_EQ(Fuss("FussS1"), "117,00");
    ASSERT_EQ(h_->Dokument.Positionen.RowCount(), 2);
    EXPECT_EQ(Grid().currentIndex().row(), 1);
    EXPECT_EQ(Spalte(), shell::kSpBezeichnung);
    Tippen("Anfahrt");
    EXPECT_EQ(Zelle(shell::kSpBezeichnung, 1), "Anfahrt");
    testsupport::SaveScreenshot(*h_, "grid-entry.png");
    messages_.Verify();
}

// Shift+Tab goes back along the same way; a cell left by the mouse or by
// Shift+Tab brings its row and the sums up to date at once.
TEST_F(GridEntryTest, ShiftTabGoesBackAndLeavingACellComputesTheRow) {
    Tippen("Fliesen");
    Taste(Qt::Key_Tab);
    Tippen("3");
    Taste(Qt::Key_Tab);
    Taste(Qt::Key_Tab);
    Tippen("10");
    Taste(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Spalte(), shell::kSpME);
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "30,00");
    EXPECT_EQ(Fuss("FussS1"), "30,00");
    Taste(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_EQ(Spalte(), shell::kSpMenge);
    Tippen("4");
    // Away by the mouse: the row and the sums follow.
    const QPoint bezeichnung = Grid().visualRect(Grid().Modell().index(0, shell::kSpBezeichnung)).center();
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, bezeichnung);
    EXPECT_EQ(Spalte(), shell::kSpBezeichnung);
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "4,00");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "40,00");
    EXPECT_EQ(Fuss("FussS1"), "40,00");
    EXPECT_EQ(Zelle(shell::kSpBezeichnung, 0), "Fliesen");
    // Back from a row's first cell: the row above, at its last.
    h_->Dokument.Positionen.InsertRow(1);
    h_->Dokument.Positionen.Cell(shell::kSpPosArt, 1) = "MA";
    h_->Dokument.Positionen.Cell(shell::kSpSC, 1) = "1";
    h_->Dokument.Positionen.Changed();
    Grid().Gehe(1, shell::kSpBezeichnung);
    Taste(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Grid().currentIndex().row(), 0);
    EXPECT_EQ(Spalte(), shell::kSpRabatt);
    // Without a cell editor Tab still moves in the grid, not to the next
    // control.
    Taste(Qt::Key_Escape);
    Grid().setFocus();
    QTest::keyClick(&Grid(), Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Spalte(), shell::kSpEPreis);
    EXPECT_TRUE(Grid().hasFocus() || Grid().isAncestorOf(QApplication::focusWidget()));
    messages_.Verify();
}

// Quantity, price and discount keep every key; the text is read when the
// cell is left: "." groups thousands where it groups, else it is the
// keypad's decimal comma; anything else is refused by the column's name.
TEST_F(GridEntryTest, NumberCellsKeepEveryKeyAndReadTheTextWhenLeft) {
    Tippen("Kabel");
    Taste(Qt::Key_Tab);
    Tippen("2a,5x");
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "2a,5x");
    messages_.Expect("Fehler...", "Menge: '2a,5x' ist keine Zahl.");
    Taste(Qt::Key_Tab);
    messages_.Verify();
    EXPECT_EQ(Spalte(), shell::kSpMenge);
    Tippen("1.000");
    Taste(Qt::Key_Tab);
    Taste(Qt::Key_Tab);
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "1000,00");
    Tippen("1.062,50");
    Taste(Qt::Key_Tab);
    EXPECT_EQ(Zelle(shell::kSpEPreis, 0), "1062,50");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "1062500,00");
    EXPECT_EQ(Fuss("FussS1"), "1.062.500,00");
    Tippen("abc");
    messages_.Expect("Fehler...", "Rabatt: 'abc' ist keine Zahl.");
    Taste(Qt::Key_Tab);
    messages_.Verify();
    EXPECT_EQ(Spalte(), shell::kSpRabatt);
    // Left by the mouse.
    Tippen("2.5");
    const QPoint me = Grid().visualRect(Grid().Modell().index(0, shell::kSpME)).center();
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, me);
    EXPECT_EQ(Spalte(), shell::kSpME);
    EXPECT_EQ(Zelle(shell::kSpRabatt, 0), "2,50");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "1035937,50");
    // A description takes no more than the position's column holds.
    Tippen(std::string(50, 'm').c_str());
    EXPECT_EQ(Zelle(shell::kSpME, 0), std::string(40, 'm'));
    messages_.Verify();
}

// An article from the master, then "4" and Tab: the quantity cell opens
// with its "1,00" selected and takes the 4.
TEST_F(GridEntryTest, AQuantityTypedAfterAnArticlePickReplacesTheShownOne) {
    testsupport::Ausfuehren(*h_, "INSERT INTO Artikel (Nummer, Bezeichnung, ME, VK, UST) VALUES "
                                 "('4711', 'Eichenbrett', 'Stk', 24.9, 1)");
    Tippen("Kabel");
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", [](QDialog& d) {
            testsupport::Click(d, "RBMaterial");
            testsupport::Child<QComboBox>(d, "CBSuchfeld").setCurrentText(QStringLiteral("Nummer"));
            auto& suche = testsupport::Child<QLineEdit>(d, "EdSuche");
            suche.setFocus();
            QTest::keyClicks(&suche, QStringLiteral("4711"));
            QTest::keyClick(&suche, Qt::Key_Return);
        });
        Taste(Qt::Key_F3);
    }
    // The dialog keeps the search field for the process: the others search by name.
    shell::Suchfeld = "Bezeichnung";
    const int zeile = Grid().currentIndex().row();
    ASSERT_EQ(Zelle(shell::kSpArtNr, zeile), "4711");
    h_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h_.get()));
    Grid().Gehe(zeile, shell::kSpMenge);
    ASSERT_EQ(Spalte(), shell::kSpMenge);
    auto* zelle = qobject_cast<QLineEdit*>(&Fokus());
    ASSERT_NE(zelle, nullptr);
    EXPECT_EQ(zelle->selectedText(), QStringLiteral("1,00"));
    Tippen("4");
    Taste(Qt::Key_Tab);
    EXPECT_EQ(Zelle(shell::kSpMenge, zeile), "4,00");
    EXPECT_EQ(Zelle(shell::kSpGPreis, zeile), "99,60");
    messages_.Verify();
}

// A number the row would cut is refused when the cell is left by a key,
// by the mouse or by a command: the message, then the cell's editor on it
// again with the text selected; the row is not computed.
TEST_F(GridEntryTest, ANumberTheRowWouldCutIsRefusedAndTheCellKeepsTheFocus) {
    // Active again after the new-position dialog, so no late activation
    // moves the focus.
    h_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(h_.get()));
    QTest::qWait(20);
    Tippen("Kabel");
    Taste(Qt::Key_Tab);
    ASSERT_EQ(Spalte(), shell::kSpMenge);
    const auto bleibt = [this](const char* getippt) {
        EXPECT_EQ(Grid().currentIndex().row(), 0);
        EXPECT_EQ(Spalte(), shell::kSpMenge);
        auto* zelle = qobject_cast<QLineEdit*>(&Fokus());
        ASSERT_NE(zelle, nullptr);
        EXPECT_EQ(zelle->text(), QString::fromLatin1(getippt));
        EXPECT_EQ(zelle->selectedText(), QString::fromLatin1(getippt));
        EXPECT_EQ(Zelle(shell::kSpMenge, 0), getippt);
    };
    for (const Qt::Key taste : {Qt::Key_Tab, Qt::Key_Return, Qt::Key_Down, Qt::Key_F4}) {
        SCOPED_TRACE(taste);
        Tippen("1,004");
        messages_.Expect("Fehler...", "Menge: '1,004' hat mehr als 2 Nachkommastellen.");
        Taste(taste);
        messages_.Verify();
        bleibt("1,004");
    }
    // Away by the mouse: back in the cell once the click is done.
    Tippen("2,125");
    messages_.Expect("Fehler...", "Menge: '2,125' hat mehr als 2 Nachkommastellen.");
    const QPoint bezeichnung = Grid().visualRect(Grid().Modell().index(0, shell::kSpBezeichnung)).center();
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {}, bezeichnung);
    QTest::qWait(50);
    messages_.Verify();
    bleibt("2,125");
    // A command: nothing saved.
    messages_.Expect("Fehler...", "Menge: '2,125' hat mehr als 2 Nachkommastellen.");
    h_->findChild<QAction*>(QStringLiteral("SpeichernRechnung"))->trigger();
    messages_.Verify();
    EXPECT_TRUE(h_->Bearbeitung);
    bleibt("2,125");
    // Mended: the row takes it.
    Tippen("2,5");
    Taste(Qt::Key_Tab);
    EXPECT_EQ(Spalte(), shell::kSpME);
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "2,50");
    messages_.Verify();
}

TEST_F(GridEntryTest, TheColumnsHaveHeadings) {
    const QHeaderView& kopf = *Grid().horizontalHeader();
    EXPECT_TRUE(kopf.isVisible());
    const char* erwartet[] = {"Pos.", "Bezeichnung", "Menge", "ME", "E-Preis", "Rab.%", "G-Preis", "SC"};
    for (int c = 0; c < shell::kSichtbareSpalten; ++c) {
        EXPECT_EQ(Grid().model()->headerData(c, Qt::Horizontal).toString().toStdString(), erwartet[c]);
        // The heading fits its column.
        const int rand = kopf.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &kopf);
        EXPECT_LE(kopf.fontMetrics().horizontalAdvance(QString::fromUtf8(erwartet[c])) + 2 * rand, kopf.sectionSize(c))
            << erwartet[c];
    }
}

// The editor page at 1024 x 768 shows every caption whole, the grid's
// entry and the page view's panels alike.
TEST_F(GridEntryTest, EveryCaptionOfTheEditorFitsAt1024x768) {
    ASSERT_EQ(h_->size(), QSize(1024, 768));
    std::string funde;
    for (const std::string& f : testsupport::AbgeschnitteneTexte(*h_)) funde += f + "\n";
    testsupport::SaveScreenshot(*h_, "editor-1024.png");
    // The page view's panels as they lie out (its pages are not drawn here).
    h_->Controls().PErfassungAlt->setVisible(false);
    h_->Controls().PErfassungNeu->setVisible(true);
    for (const std::string& f : testsupport::AbgeschnitteneTexte(*h_)) funde += f + "\n";
    testsupport::SaveScreenshot(*h_, "editor-page-view-1024.png");
    EXPECT_TRUE(funde.empty()) << funde;
}

}  // namespace
