// Editing the document on the preview page, driven through the main form
// offscreen: double clicks on the page view's blocks, keys in the in-place
// editor's fields, the position tree, the layout box and the panel around
// the page. Dialogs are answered by the scripted dialog runner.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "app/print/print_service.h"
#include "app/shell/main_form.h"
#include "app/shell/new_position_form.h"
#include "app/shell/page_editor.h"
#include "platform/report/page_view.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

using namespace rtl::literals;
using rtl::AnsiString;
using shell::TFormHaupt;
using shell::TPositionGrid;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// The position columns with tab orders 0 to 6; bezeichnungTab for the
// description.
print::TFormularModell Modell(int bezeichnungTab = 3) {
    print::TFormularModell modell = printtest::Test500().Modell;
    std::erase_if(modell.Objekte, [](const print::TFormularObjekt& o) {
        return o.Bereich == print::kMaterialposition && o.Typ == print::otTextfeld;
    });
    struct Spalte {
        const char* text;
        int x, breite, align, tab;
    };
    for (const Spalte& s : {Spalte{"@PosNr@", 220, 100, print::taLinks, 0}, Spalte{"@Menge@", 330, 120, print::taRechts, 1},
                            Spalte{"@ME@", 460, 80, print::taLinks, 2},
                            Spalte{"@Bezeichnung@", 550, 700, print::taLinks, bezeichnungTab},
                            Spalte{"@Einzelpreis@", 1260, 200, print::taRechts, 4},
                            Spalte{"@Rabatt@", 1470, 120, print::taRechts, 5},
                            Spalte{"@Preis@", 1600, 280, print::taRechts, 6}}) {
        print::TFormularObjekt o;
        o.Bereich = AnsiString(print::kMaterialposition);
        o.Typ = print::otTextfeld;
        o.X = s.x;
        o.Y = 2;
        o.Width = s.breite;
        o.Height = 45;
        o.Text = s.text;
        o.FontName = "DejaVu Sans";
        o.FontSize = 9;
        o.Align = s.align;
        o.TabStop = s.tab;
        modell.Objekte.push_back(o);
    }
    return modell;
}

class PageEditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten(true);
        ASSERT_FALSE(h_->Abbruch);
        Speichern("Standard", Modell());
        Speichern("Zweit", Modell());
        Speichern("Aufmass1", Modell());
        h_->Formulare = {"Aufmass1", "Standard", "Zweit"};
        print::FormulareEinlesen(h_->DBPfad, *h_->findChild<QComboBox*>("CBFormular"),
                                 *h_->findChild<QComboBox*>("CBFormular1"));
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker"));
    }
    void TearDown() override {
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }
    void Speichern(const std::string& name, print::TFormularModell modell) {
        print::TLayoutMeldung meldung;
        ASSERT_TRUE(print::LayoutSpeichern(modell, h_->DBPfad + "/" + name + ".frmx", meldung));
    }
    // An invoice draft of n article rows stored beside the others.
    void Ablegen(int n, const std::function<void(TFormHaupt&)>& vorher = {}) {
        TFormHaupt& h = *h_;
        ASSERT_TRUE(h.AnsichtUmschalten(false));
        const auto zeilen = printtest::Artikelzeilen(n);
        h.Dokument.Positionen.SetRowCount(n);
        for (int r = 0; r < n; ++r) h.Dokument.Positionen.Zeile(r) = zeilen[static_cast<size_t>(r)];
        h.DokKopf.DokArt = 'R';
        h.DokKopf.Kundennummer = "10005";
        h.DokKopf.Neu = true;
        h.Dokument.Formular = "Standard";
        h.Editor.ReNr = "neu";
        h.Editor.ReDat = "13.12.2026";
        h.Bearbeitung = true;
        if (vorher) vorher(h);
        ASSERT_TRUE(h.DokumentSpeichern());
        h.EditorLeeren();
        h.ZurListe();
    }
    // Opened from the list as the user does: the login's choice of entry
    // shows it on the page view, its pages drawn.
    void Oeffnen(int nummer) {
        TFormHaupt& h = *h_;
        ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(nummer), {})) << nummer;
        testsupport::Click(*h.findChild<QToolButton*>("SBOeffnen"));
        ASSERT_TRUE(h.Bearbeitung);
        ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible());
        ASSERT_FALSE(h.Controls().PErfassungAlt->isVisible());
        ASSERT_GT(h.Druckseiten.PageCount(), 0);
        // The load's wait window has gone: the main window is the active one
        // again (a window manager's work), its page view has the focus.
        h.activateWindow();
        QApplication::processEvents();
        EXPECT_TRUE(h.findChild<report::PageView*>("PrintPreview")->hasFocus());
    }
    void Rechnung(int n, const std::function<void(TFormHaupt&)>& vorher = {}) {
        Ablegen(n, vorher);
        Oeffnen(-1);
    }
    report::PageView& Ansicht() { return *h_->findChild<report::PageView*>("PrintPreview"); }
    shell::TSeiteneditor& Editor() { return shell::Seiteneditor(*h_); }
    QFrame& Panel() { return *h_->Controls().PPosition; }
    const std::vector<print::PosTabelleTyp>& Tabelle() { return h_->Renderer().PosTabelle(); }
    QLineEdit& Feld(const char* name) {
        auto* f = qobject_cast<QLineEdit*>(Editor().Feld(name));
        EXPECT_NE(f, nullptr) << name;
        return *f;
    }
    // A double click on the page at paper y (x in the middle of the page).
    void Doppelklick(int seite, int64_t y) {
        Ansicht().SetCurrentPage(seite);
        const QPointF papier(1000, static_cast<double>(y));
        // Bring the point into view first.
        const QPointF schirm = Ansicht().PaperToScreen(papier);
        if (schirm.y() < 0 || schirm.y() > Ansicht().viewport()->height()) {
            auto* leiste = Ansicht().verticalScrollBar();
            leiste->setValue(leiste->value() + static_cast<int>(schirm.y()) - Ansicht().viewport()->height() / 2);
        }
        QTest::mouseDClick(Ansicht().viewport(), Qt::LeftButton, {}, Ansicht().PaperToScreen(papier).toPoint());
    }
    // A double click inside the first block of the row (or of that Zeile).
    void AufZeile(int zeile) {
        const int i = print::BlockDerZeile(Tabelle(), zeile);
        ASSERT_GE(i, 0) << zeile;
        const print::PosTabelleTyp& e = Tabelle()[static_cast<size_t>(i)];
        Doppelklick(e.Seite, e.Oben + 10);
    }
    // Chooses the item with the arrow keys, as the user would.
    static void Waehlen(QComboBox& box, int index) {
        box.setFocus();
        for (int i = 0; i < 10 && box.currentIndex() != index; ++i) {
            QTest::keyClick(&box, box.currentIndex() < index ? Qt::Key_Down : Qt::Key_Up);
        }
        ASSERT_EQ(box.currentIndex(), index);
    }
    void Tippen(const char* feld, const char* text) {
        QLineEdit& f = Feld(feld);
        f.setFocus();
        f.selectAll();
        QTest::keyClicks(&f, QString::fromUtf8(text));
    }

    testsupport::TempDir dir_;
    std::filesystem::path programm_;
    std::filesystem::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> h_;
};

TEST_F(PageEditorTest, NewDocumentsAndCopiesComeOnThePage) {
    TFormHaupt& h = *h_;
    testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
    // A quote's own layout, found by the kind's name.
    print::TFormularModell angebot = Modell();
    for (print::TFormularObjekt& o : angebot.Objekte) {
        if (o.Text == "Rechnung @Dokumentnummer@") o.Text = "Angebot @Dokumentnummer@";
    }
    Speichern("Angebot", angebot);
    h.Formulare.push_back("Angebot");
    print::FormulareEinlesen(h.DBPfad, *h.findChild<QComboBox*>("CBFormular"), *h.findChild<QComboBox*>("CBFormular1"));
    const auto seite1 = [&h] { return testsupport::PageTexts(h.Druckseiten, 0).join(u' '); };

    // A new invoice: its pages are there when the first position is asked
    // for, the page editor opens on that row afterwards.
    ScriptedDialogs dialogs;
    dialogs.Expect("TFAuswahl", [](QDialog& f) {
        testsupport::SetText(f, "ESuche", "ku");
        testsupport::Click(f, "BOK");
    });
    bool seitenDa = false;
    dialogs.Expect("TFNeuePosition", [&](QDialog& d) {
        seitenDa = h.Controls().PErfassungNeu->isVisible() && h.Druckseiten.PageCount() > 0;
        testsupport::Click(d, "RBmanuell");
        testsupport::Click(d, "BOK");
    });
    h.findChild<QAction*>("NeueRechnung1")->trigger();
    dialogs.Verify();
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_TRUE(seitenDa);
    EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_FALSE(h.Controls().PErfassungAlt->isVisible());
    EXPECT_EQ(h.Controls().SBVorschau->text(), QStringLiteral("&Drucken"));
    EXPECT_TRUE(seite1().contains(QStringLiteral("Kunde GmbH"))) << seite1().toStdString();
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_EQ(h.Dokument.Positionen.AktZeile(), 0);

    // Copied into a quote: the quote's layout drawn on the page.
    Tippen("PEBezeichnung", "Dachrinne");
    dialogs.Expect("TFVorEndUeb", {}, ui::mrOk);
    h.findChild<QAction*>("KopierenAngebot1")->trigger();
    dialogs.Verify();
    EXPECT_EQ(h.DokKopf.DokArt, 'A');
    EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_EQ(h.findChild<QComboBox*>("CBFormular1")->currentText(), QStringLiteral("Angebot"));
    EXPECT_TRUE(seite1().contains(QStringLiteral("Angebot"))) << seite1().toStdString();
    EXPECT_FALSE(seite1().contains(QStringLiteral("Rechnung"))) << seite1().toStdString();
    EXPECT_TRUE(seite1().contains(QStringLiteral("Dachrinne"))) << seite1().toStdString();
    messages_.Verify();
}

TEST_F(PageEditorTest, ThePrintOptionsBesideThePageFollowTheirTwinsAndDrawAgain) {
    Rechnung(6, [](TFormHaupt& h) {
        h.Dokument.Positionen.Cell(shell::kSpMenge, 2) = "0,00";
        h.Dokument.Positionen.Cell(shell::kSpLangtext, 3) = "Rinne@@ mit Haken";
    });
    TFormHaupt& h = *h_;
    const auto seite1 = [&h] { return testsupport::PageTexts(h.Druckseiten, 0).join(u' '); };
    auto& nullMenge = *h.findChild<QCheckBox*>("CBNullMenge");
    auto& nullMenge1 = *h.findChild<QCheckBox*>("CBNullMenge1");
    auto& langText = *h.findChild<QCheckBox*>("CBLangText");
    auto& langText1 = *h.findChild<QCheckBox*>("CBLangText1");
    EXPECT_EQ(nullMenge1.text(), QStringLiteral("0 - Mengen unterdrücken"));
    EXPECT_EQ(langText1.text(), QStringLiteral("mit Zusatztext drucken (@@)"));
    EXPECT_TRUE(seite1().contains(QStringLiteral("Artikel 3")));
    EXPECT_EQ(langText.isChecked(), langText1.isChecked());
    EXPECT_EQ(seite1().contains(QStringLiteral("Haken")), langText1.isChecked()) << seite1().toStdString();

    int zeichnungen = Editor().Zeichnungen;
    testsupport::Click(nullMenge1);
    EXPECT_TRUE(nullMenge.isChecked());
    EXPECT_EQ(Editor().Zeichnungen, zeichnungen + 1);
    EXPECT_FALSE(seite1().contains(QStringLiteral("Artikel 3"))) << seite1().toStdString();

    zeichnungen = Editor().Zeichnungen;
    testsupport::Click(langText1);
    EXPECT_EQ(langText.isChecked(), langText1.isChecked());
    EXPECT_EQ(Editor().Zeichnungen, zeichnungen + 1);
    EXPECT_EQ(seite1().contains(QStringLiteral("Haken")), langText1.isChecked()) << seite1().toStdString();
    testsupport::Click(langText1);
    EXPECT_EQ(langText.isChecked(), langText1.isChecked());
    EXPECT_EQ(seite1().contains(QStringLiteral("Haken")), langText1.isChecked()) << seite1().toStdString();
}

TEST_F(PageEditorTest, EditorOverARowTypesTakesOverAndRendersOnlyAfterAChange) {
    Rechnung(70);
    TFormHaupt& h = *h_;
    ASSERT_GE(h.Druckseiten.PageCount(), 3);
    AufZeile(4);
    ASSERT_TRUE(Panel().isVisible());
    EXPECT_EQ(h.Dokument.Positionen.AktZeile(), 4);
    EXPECT_EQ(Feld("PEPosNr").text(), QStringLiteral("5"));
    EXPECT_FALSE(Feld("PEPosNr").isEnabled());
    EXPECT_EQ(Feld("PEBezeichnung").text(), QStringLiteral("Artikel 5"));
    EXPECT_EQ(Feld("PEEinzelpreis").text(), QStringLiteral("5,00"));
    EXPECT_FALSE(Feld("PEPreis").isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), &Feld("PEMenge"));
    EXPECT_FALSE(Editor().Geaendert());
    // Over the row's block on the page, as wide as the page.
    const print::PosTabelleTyp& block = Tabelle()[static_cast<size_t>(print::BlockDerZeile(Tabelle(), 4))];
    EXPECT_NEAR(Panel().y(), Ansicht().PaperToScreen(QPointF(0, block.Oben)).y(), 1.0);
    EXPECT_NEAR(Panel().width(), Ansicht().PaperOnScreen().width(), 1.0);
    EXPECT_EQ(Editor().Feld("SBPosSchliessen"), nullptr);

    Tippen("PEMenge", "2");
    Tippen("PEEinzelpreis", "10,00");
    Tippen("PERabatt", "10");
    EXPECT_EQ(Feld("PEPreis").text(), QStringLiteral("18,00"));
    EXPECT_TRUE(Editor().Geaendert());
    testsupport::SaveScreenshot(h, "page-editor.png");

    Tippen("PEMenge", "3");
    const int seite = Ansicht().CurrentPage();
    const QPoint scroll = Ansicht().ScrollPosition();
    const int zeichnungen = Editor().Zeichnungen;
    const AnsiString vorher = h.Dokument.Summen.GesBrutto.ToString();
    testsupport::Click(*h.Controls().SBPosSchliessen);
    EXPECT_FALSE(Panel().isVisible());
    const TPositionGrid& g = h.Dokument.Positionen;
    EXPECT_EQ(g.Cell(shell::kSpMenge, 4), "3,00");
    EXPECT_EQ(g.Cell(shell::kSpEPreis, 4), "10,00");
    EXPECT_EQ(g.Cell(shell::kSpRabatt, 4), "10,00");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 4), "27,00");
    EXPECT_NE(h.Dokument.Summen.GesBrutto.ToString(), vorher);
    EXPECT_EQ(Editor().Zeichnungen, zeichnungen + 1);
    EXPECT_EQ(Ansicht().CurrentPage(), seite);
    EXPECT_EQ(Ansicht().ScrollPosition(), scroll);

    // Opened and closed again without a change: nothing rendered.
    AufZeile(4);
    ASSERT_TRUE(Panel().isVisible());
    testsupport::Click(*h.Controls().SBPosSchliessen);
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_EQ(Editor().Zeichnungen, zeichnungen + 1);
    messages_.Verify();
}

TEST_F(PageEditorTest, EnterWalksTheFieldsThenTheRowsAndAppendsAtTheEnd) {
    Rechnung(6);
    TFormHaupt& h = *h_;
    AufZeile(4);
    ASSERT_TRUE(Panel().isVisible());
    std::vector<QString> besucht;
    for (int i = 0; i < 10 && h.Dokument.Positionen.AktZeile() == 4; ++i) {
        besucht.push_back(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    }
    // The long text has tab order 0 in this layout: before the quantity.
    EXPECT_EQ(besucht, (std::vector<QString>{"PEMenge", "PEME", "PEBezeichnung", "PEEinzelpreis", "PERabatt"}));
    EXPECT_EQ(h.Dokument.Positionen.AktZeile(), 5);
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_EQ(Feld("PEBezeichnung").text(), QStringLiteral("Artikel 6"));

    // On the last row: a new row, the position dialog, the editor on it.
    ScriptedDialogs dialogs;
    dialogs.Expect("TFNeuePosition", [](QDialog& d) {
        testsupport::Click(d, "RBmanuell");
        testsupport::Click(d, "BOK");
    });
    Feld("PERabatt").setFocus();
    QTest::keyClick(&Feld("PERabatt"), Qt::Key_Return);
    dialogs.Verify();
    EXPECT_EQ(h.Dokument.Positionen.RowCount(), 7);
    EXPECT_EQ(h.Dokument.Positionen.AktZeile(), 6);
    EXPECT_TRUE(Panel().isVisible());
    messages_.Verify();
}

// Tab and Shift+Tab walk the row's cells in the grid's Enter order
// (description, quantity, unit, price, discount; then the layout's other
// fields) whatever the layout's tab order, and a changed cell left that way
// brings the row, the sums and the page along; past the ends the next and
// the previous position.
TEST_F(PageEditorTest, TabWalksTheRowInTheEnterOrderAndTheSumsFollow) {
    Rechnung(6);
    TFormHaupt& h = *h_;
    const TPositionGrid& g = h.Dokument.Positionen;
    AufZeile(4);
    ASSERT_TRUE(Panel().isVisible());
    ASSERT_EQ(QApplication::focusWidget(), &Feld("PEMenge"));
    const auto hier = [] { return QApplication::focusWidget()->objectName(); };
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(hier(), QStringLiteral("PEBezeichnung"));
    std::vector<QString> besucht;
    for (int i = 0; i < 10 && g.AktZeile() == 4; ++i) {
        besucht.push_back(hier());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    // This layout prints no long text; the number and the total take no
    // focus.
    EXPECT_EQ(besucht, (std::vector<QString>{"PEBezeichnung", "PEMenge", "PEME", "PEEinzelpreis", "PERabatt"}));
    EXPECT_EQ(g.AktZeile(), 5);
    EXPECT_TRUE(Panel().isVisible());

    // Back over the start of the row: the row before, at its last cell.
    EXPECT_EQ(hier(), QStringLiteral("PEMenge"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(hier(), QStringLiteral("PEBezeichnung"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(g.AktZeile(), 4);
    EXPECT_EQ(hier(), QStringLiteral("PERabatt"));

    // A quantity typed and left with Tab: the row and the sums at once.
    const AnsiString vorher = h.Dokument.Summen.GesBrutto.Format(2);
    const int zeichnungen = Editor().Zeichnungen;
    Feld("PEMenge").setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("3"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(hier(), QStringLiteral("PEME"));
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_EQ(g.AktZeile(), 4);
    EXPECT_EQ(g.Cell(shell::kSpMenge, 4), "3,00");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 4), "15,00");
    EXPECT_NE(h.Dokument.Summen.GesBrutto.Format(2), vorher);
    EXPECT_EQ(Editor().Zeichnungen, zeichnungen + 1);
    EXPECT_TRUE(testsupport::PageTexts(h.Druckseiten, 0).join(u' ').contains(QStringLiteral("15,00")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(Feld("PEMenge").text(), QStringLiteral("3,00"));
    // Left without a change: nothing drawn again.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(Editor().Zeichnungen, zeichnungen + 1);
    messages_.Verify();
}

// Anfügen, an article from the master by its number, Enter, then "4" and
// Tab as the user types: the quantity field was entered with its "1,00"
// selected, so the row holds 4, not "1,004" cut to 1.
TEST_F(PageEditorTest, AQuantityTypedAfterAnArticlePickReplacesTheShownOne) {
    Rechnung(2);
    TFormHaupt& h = *h_;
    testsupport::Ausfuehren(h, "INSERT INTO Artikel (Nummer, Bezeichnung, ME, VK, UST) VALUES "
                               "('4711', 'Eichenbrett', 'Stk', 24.9, 1)");
    ScriptedDialogs dialogs;
    dialogs.Expect("TFNeuePosition", [](QDialog& d) {
        testsupport::Click(d, "RBMaterial");
        testsupport::Child<QComboBox>(d, "CBSuchfeld").setCurrentText(QStringLiteral("Nummer"));
        auto& suche = testsupport::Child<QLineEdit>(d, "EdSuche");
        suche.setFocus();
        QTest::keyClicks(&suche, QStringLiteral("4711"));
        QTest::keyClick(&suche, Qt::Key_Return);
    });
    testsupport::Click(*h.Controls().SBEinfuegen);
    dialogs.Verify();
    // The dialog keeps the search field for the process: the others search by name.
    shell::Suchfeld = "Bezeichnung";
    const TPositionGrid& g = h.Dokument.Positionen;
    ASSERT_EQ(g.RowCount(), 3);
    ASSERT_EQ(g.AktZeile(), 2);
    ASSERT_EQ(g.Cell(shell::kSpArtNr, 2), "4711");
    ASSERT_TRUE(Panel().isVisible());
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    QWidget* fokus = h.focusWidget();
    ASSERT_EQ(fokus, &Feld("PEMenge"));
    EXPECT_EQ(Feld("PEMenge").text(), QStringLiteral("1,00"));
    EXPECT_EQ(Feld("PEMenge").selectedText(), QStringLiteral("1,00"));
    QTest::keyClicks(fokus, QStringLiteral("4"));
    QTest::keyClick(fokus, Qt::Key_Tab);
    EXPECT_EQ(g.Cell(shell::kSpMenge, 2), "4,00");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 2), "99,60");
    // Every field entered by the keys has its text selected.
    EXPECT_EQ(h.focusWidget(), &Feld("PEME"));
    EXPECT_EQ(Feld("PEME").selectedText(), QStringLiteral("Stk"));
    QTest::keyClick(h.focusWidget(), Qt::Key_Return);
    EXPECT_EQ(h.focusWidget(), &Feld("PEBezeichnung"));
    EXPECT_EQ(Feld("PEBezeichnung").selectedText(), QStringLiteral("Eichenbrett"));
    testsupport::SaveScreenshot(h, "page-editor-article-quantity.png");
    messages_.Verify();
}

// A number the row would cut or could not read is refused with a message
// when the field is left by Tab, Enter, Esc, the next row or a command;
// the field keeps the focus with its text selected and the row stays as
// it was. Every key is kept; the text is read when the field is left, as
// in the grid.
TEST_F(PageEditorTest, ANumberTheRowWouldChangeIsRefusedAndTheFieldKeepsTheFocus) {
    Rechnung(6);
    TFormHaupt& h = *h_;
    const TPositionGrid& g = h.Dokument.Positionen;
    AufZeile(2);
    ASSERT_TRUE(Panel().isVisible());
    const std::string menge = g.Cell(shell::kSpMenge, 2);
    const std::string preis = g.Cell(shell::kSpEPreis, 2);
    const auto hier = [] { return QApplication::focusWidget(); };
    const struct {
        const char* feld;
        const char* getippt;
        Qt::Key taste;
        const char* meldung;
    } faelle[] = {
        {"PEMenge", "1,004", Qt::Key_Tab, "Menge: '1,004' hat mehr als 2 Nachkommastellen."},
        {"PEMenge", "-", Qt::Key_Return, "Menge: '-' ist keine Zahl."},
        {"PEMenge", "1.2.3", Qt::Key_Tab, "Menge: '1.2.3' ist keine Zahl."},
        {"PEMenge", "2,125", Qt::Key_Escape, "Menge: '2,125' hat mehr als 2 Nachkommastellen."},
        {"PEEinzelpreis", "9,999", Qt::Key_Backtab,
         "Einzelpreis: '9,999' hat mehr als 2 Nachkommastellen."},
        {"PERabatt", "1,255", Qt::Key_F3, "Rabatt: '1,255' hat mehr als 2 Nachkommastellen."},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.getippt);
        const QString vorher = Feld(f.feld).text();
        Tippen(f.feld, f.getippt);
        messages_.Expect("Fehler...", f.meldung);
        QTest::keyClick(hier(), f.taste);
        messages_.Verify();
        EXPECT_TRUE(Panel().isVisible());
        EXPECT_EQ(hier(), &Feld(f.feld));
        EXPECT_EQ(Feld(f.feld).text(), QString::fromLatin1(f.getippt));
        EXPECT_EQ(Feld(f.feld).selectedText(), QString::fromLatin1(f.getippt));
        EXPECT_EQ(g.AktZeile(), 2);
        EXPECT_EQ(g.RowCount(), 6);
        EXPECT_EQ(g.Cell(shell::kSpMenge, 2), menge);
        EXPECT_EQ(g.Cell(shell::kSpEPreis, 2), preis);
        Feld(f.feld).setText(vorher);
    }
    // A command waits for the field too: nothing saved.
    Tippen("PEMenge", "0,001");
    messages_.Expect("Fehler...", "Menge: '0,001' hat mehr als 2 Nachkommastellen.");
    testsupport::Click(*h.Controls().SBSpeichern);
    messages_.Verify();
    EXPECT_TRUE(h.Bearbeitung);
    EXPECT_EQ(hier(), &Feld("PEMenge"));

    // Typed over its selection with the keypad's point: kept as typed, and
    // the row takes it as the decimal comma.
    QTest::keyClicks(hier(), QStringLiteral("2.5"));
    EXPECT_EQ(Feld("PEMenge").text(), QStringLiteral("2.5"));
    QTest::keyClick(hier(), Qt::Key_Tab);
    EXPECT_EQ(g.Cell(shell::kSpMenge, 2), "2,50");
    EXPECT_EQ(g.Cell(shell::kSpGPreis, 2), "7,50");
    messages_.Verify();
}

// "Speichern" with a field typed into and not left: the save takes it.
TEST_F(PageEditorTest, SavingTakesTheOpenFieldAsTyped) {
    Rechnung(3);
    TFormHaupt& h = *h_;
    AufZeile(1);
    ASSERT_TRUE(Panel().isVisible());
    Tippen("PEMenge", "7");
    testsupport::Click(*h.Controls().SBSpeichern);
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Menge FROM Positionen WHERE Bezeichnung='Artikel 2'"), "7");
    messages_.Verify();
}

TEST_F(PageEditorTest, NoDiscountMarkStaysThroughATakeOver) {
    Rechnung(6, [](TFormHaupt& h) { h.Dokument.Positionen.Cell(shell::kSpRabatt, 4) = "999"; });
    AufZeile(4);
    ASSERT_TRUE(Panel().isVisible());
    EXPECT_EQ(Feld("PERabatt").text(), QStringLiteral("---"));
    EXPECT_FALSE(Feld("PERabatt").isEnabled());
    Tippen("PEMenge", "4");
    testsupport::Click(*h_->Controls().SBPosSchliessen);
    EXPECT_EQ(h_->Dokument.Positionen.Cell(shell::kSpMenge, 4), "4,00");
    EXPECT_EQ(h_->Dokument.Positionen.Cell(shell::kSpRabatt, 4), "999,00");
}

TEST_F(PageEditorTest, EscAndF4TakeOverTheOpenEditor) {
    Rechnung(6);
    TFormHaupt& h = *h_;
    AufZeile(2);
    ASSERT_TRUE(Panel().isVisible());
    Tippen("PEMenge", "5");
    QTest::keyClick(&Feld("PEMenge"), Qt::Key_Escape);
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpMenge, 2), "5,00");
    // The page view has the keys: F3 there asks for the next row at once.
    EXPECT_EQ(QApplication::focusWidget(), &Ansicht());
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", {}, ui::mrCancel);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F3);
        dialogs.Verify();
    }
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));

    AufZeile(3);
    ASSERT_TRUE(Panel().isVisible());
    Tippen("PEME", "m");
    ScriptedDialogs dialogs;
    dialogs.Expect("TFMaterialposition", {}, ui::mrCancel);
    QTest::keyClick(&Feld("PEME"), Qt::Key_F4);
    dialogs.Verify();
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpME, 3), "m");
}

TEST_F(PageEditorTest, BlocksOpenTheirDialogs) {
    int preise = 0;
    shell::RegisterForm("TFPreiseaendern", [&preise] { ++preise; });
    Rechnung(8, [](TFormHaupt& h) {
        TPositionGrid& g = h.Dokument.Positionen;
        g.Zeile(2) = TPositionGrid::Row{};
        g.Cell(shell::kSpBezeichnung, 2) = "Zwischensumme";
        g.Cell(shell::kSpPosArt, 2) = "ZS";
        g.Zeile(3) = TPositionGrid::Row{};
        g.Cell(shell::kSpLangtext, 3) = "freier Text";
        g.Cell(shell::kSpPosArt, 3) = "FT";
        h.Dokument.Endtext = "Mit freundlichen Grüßen"_ansi;
    });
    TFormHaupt& h = *h_;
    const int n = h.Dokument.Positionen.RowCount();
    struct Fall {
        int zeile;
        const char* dialog;
    };
    // Without an opening text the head stands for it.
    for (const Fall& f : {Fall{-1, "TFRiched"}, Fall{2, "TFZwischensumme"}, Fall{3, "TFRiched"},
                          Fall{n + 1, "TFRiched"}}) {
        ScriptedDialogs dialogs;
        dialogs.Expect(f.dialog, {}, ui::mrCancel);
        AufZeile(f.zeile);
        dialogs.Verify();
        EXPECT_FALSE(Panel().isVisible()) << f.zeile;
    }
    AufZeile(n);
    EXPECT_EQ(preise, 1);

    // Below the last block of page 1: the block that continues on page 2;
    // a document with an opening text, opened after leaving this one.
    messages_.Expect("Achtung...",
                     std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                     ui::mrYes);
    testsupport::Click(*h.findChild<QToolButton*>("SpeedButton10"));
    ASSERT_FALSE(h.Bearbeitung);
    Ablegen(70, [](TFormHaupt& h) { h.Dokument.Vortext = "Sehr geehrte Damen und Herren"; });
    Oeffnen(-2);
    {
        // The head with an opening text: the header dialog.
        ScriptedDialogs dialogs;
        dialogs.Expect("TFRechkopf", {}, ui::mrCancel);
        AufZeile(-2);
        dialogs.Verify();
    }
    int letzter = -1;
    for (size_t i = 0; i < Tabelle().size(); ++i) {
        if (Tabelle()[i].Seite == 1) letzter = static_cast<int>(i);
    }
    ASSERT_GE(letzter, 0);
    Doppelklick(1, h.Renderer().Zustand().Seitenende - 5);
    EXPECT_TRUE(Panel().isVisible());
    EXPECT_EQ(h.Dokument.Positionen.AktZeile(), Tabelle()[static_cast<size_t>(letzter)].Zeile);
    messages_.Verify();
}

TEST_F(PageEditorTest, LockedDocumentDirectDialogAndMeasurementLayout) {
    Rechnung(6);
    TFormHaupt& h = *h_;
    h.Editor.NurLesen = true;
    AufZeile(4);
    EXPECT_FALSE(Panel().isVisible());
    h.Editor.NurLesen = false;

    h.PositionsdialogDirekt = true;
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFMaterialposition", {}, ui::mrCancel);
        AufZeile(4);
        dialogs.Verify();
        EXPECT_FALSE(Panel().isVisible());
    }
    h.PositionsdialogDirekt = false;

    auto& box1 = *h.findChild<QComboBox*>("CBFormular1");
    const int aufmass = box1.findText("Aufmass1");
    ASSERT_GE(aufmass, 0);
    Waehlen(box1, aufmass);
    EXPECT_EQ(h.findChild<QComboBox*>("CBFormular")->currentText(), QStringLiteral("Aufmass1"));
    messages_.Expect("Achtung ...",
                     std::string("In Formular \"Aufmass\" ist keine direkte Bearbeitung möglich! (F4 benutzen)"_ansi));
    AufZeile(4);
    messages_.Verify();
    EXPECT_FALSE(Panel().isVisible());
}

TEST_F(PageEditorTest, TreeLayoutBoxAndResizeTakeOverAndRenderAgain) {
    Rechnung(70);
    TFormHaupt& h = *h_;
    auto& baum = *h.findChild<QTreeWidget*>("PosTW");
    QTreeWidgetItem* knoten = baum.topLevelItem(0)->child(5);
    ASSERT_NE(knoten, nullptr);
    baum.scrollToItem(knoten);
    QTest::mouseClick(baum.viewport(), Qt::LeftButton, {}, baum.visualItemRect(knoten).center());
    EXPECT_EQ(h.Dokument.Positionen.AktZeile(), 5);
    ASSERT_TRUE(Panel().isVisible());
    EXPECT_EQ(Feld("PEBezeichnung").text(), QStringLiteral("Artikel 6"));
    const print::PosTabelleTyp& block = Tabelle()[static_cast<size_t>(print::BlockDerZeile(Tabelle(), 5))];
    EXPECT_EQ(Ansicht().CurrentPage(), block.Seite);

    // Another layout: the typed value is taken over, the pages drawn again.
    Tippen("PEMenge", "7");
    const int zeichnungen = Editor().Zeichnungen;
    auto& box1 = *h.findChild<QComboBox*>("CBFormular1");
    const int zweit = box1.findText("Zweit");
    Waehlen(box1, zweit);
    EXPECT_EQ(h.Dokument.Positionen.Cell(shell::kSpMenge, 5), "7,00");
    EXPECT_FALSE(Panel().isVisible());
    EXPECT_GT(Editor().Zeichnungen, zeichnungen);

    // The panel around the page resized: zoom to width, the same page.
    Ansicht().SetZoom(50);
    Ansicht().SetCurrentPage(2);
    h.Controls().Panel14->resize(h.Controls().Panel14->width() - 40, h.Controls().Panel14->height());
    EXPECT_EQ(Ansicht().Mode(), report::ZoomMode::PageWidth);
    EXPECT_EQ(Ansicht().CurrentPage(), 2);
}

}  // namespace
