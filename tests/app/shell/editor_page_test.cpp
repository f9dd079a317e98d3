// The editor page driven through the real menu, buttons and grid offscreen:
// a new invoice typed into the grid, saved, opened from the list, given its
// final number and opened again; the grid's typing, keys, drawing, hint and
// view-only mode.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QElapsedTimer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>

#include <memory>

#include "app/shell/main_form.h"
#include "app/shell/position_grid_view.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_format.h"
#include "platform/ui/date_edit.h"
#include "platform/ui/field_limit.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using rtl::AnsiString;
using shell::TFormHaupt;
using shell::TPositionenAnsicht;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// Events run until the condition holds or the time is up.
bool Warten(const std::function<bool()>& bedingung, int ms = 1000) {
    QElapsedTimer uhr;
    uhr.start();
    while (!bedingung()) {
        if (uhr.elapsed() > ms) return false;
        QTest::qWait(10);
    }
    return true;
}

class EditorPageTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten();
        ASSERT_FALSE(h_->Abbruch);
        Sql("UPDATE Globals SET LetztRechNr = 1041, RArtikel = 1, RMenge = 2, RME = 3, REPreis = 4, RRabatt = 5, "
            "RSteuer = 0");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort) VALUES (10005, 'Kunde', 'Kunde GmbH', 'Bonn')");
    }
    void TearDown() override {
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }
    void Sql(std::string_view text) { testsupport::Ausfuehren(*h_, text); }

    // The menu item of that name, clicked.
    void Menue(const char* name) {
        QAction* a = h_->findChild<QAction*>(QString::fromLatin1(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    // A new invoice for customer 10005, chosen in the picker.
    void NeueRechnung() {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ku");
            testsupport::Click(f, "BOK");
        });
        // The new-position dialog for row 0, cancelled: a default row.
        dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
        Menue("NeueRechnung1");
    }
    // The header dialog ("Kopfdaten") filled with everything that belongs
    // to one document, marked by tag; closed.
    void KopfdatenEintragen(const std::string& tag, int tag1, int projekt) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFRechkopf", [&](QDialog& f) {
            testsupport::Child<QDateEdit>(f, "DTPLDatum").setDate(QDate(2026, 12, tag1));
            testsupport::Child<QDateEdit>(f, "RechnungszeitraumVon").setDate(QDate(2026, 11, tag1));
            testsupport::Child<QDateEdit>(f, "RechnungszeitraumBis").setDate(QDate(2026, 11, tag1 + 1));
            testsupport::SetText(f, "anr", std::to_string(700 + tag1));
            testsupport::SetText(f, "pnr", std::to_string(projekt));
            testsupport::SetText(f, "LiefAdr", "2");
            for (const char* feld : {"EdLiefBestnummer", "EdLiefBauvorhaben", "EdLiefVertNr", "EdLiefName",
                                     "EdLiefStrasse", "EdLiefOrt", "EdLiefEMail", "EdLiefTelefon", "Kopftext1",
                                     "ZuschlagTex"})
                testsupport::SetText(f, feld, tag + " " + feld);
            testsupport::SetText(f, "EdLiefPLZ", std::to_string(10000 + tag1));
            testsupport::Child<QCheckBox>(f, "CBDauerrechnung").setChecked(true);
        }, ui::mrNone);
        Menue("Kopfdaten1");
        dialogs.Verify();
    }
    TPositionenAnsicht& Grid() { return h_->Positionen(); }
    // Where typed keys go: the cell's open editor, else the grid.
    QWidget& Tastenziel() {
        QWidget* editor = Grid().indexWidget(Grid().currentIndex());
        return editor != nullptr ? *editor : static_cast<QWidget&>(Grid());
    }
    // Key by key, each to where the user's key would go now.
    void Tippen(const char* text) {
        for (const QChar c : QString::fromUtf8(text)) QTest::keyClicks(&Tastenziel(), QString(c));
    }
    void Taste(Qt::Key key) { QTest::keyClick(&Tastenziel(), key); }
    std::string Zelle(int col, int row) { return h_->Dokument.Positionen.Cell(col, row); }
    QString Text(const char* name) {
        QObject* o = h_->findChild<QObject*>(QString::fromLatin1(name));
        return o != nullptr ? o->property("text").toString() : QStringLiteral("<fehlt>");
    }

    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> h_;
};

TEST_F(EditorPageTest, AnInvoiceTypedIntoTheGridGoesFromDraftToItsFinalNumber) {
    TFormHaupt& h = *h_;
    NeueRechnung();
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_TRUE(h.Controls().PErfassungAlt->isVisible());
    EXPECT_FALSE(h.Controls().PStartbild->isVisible());
    EXPECT_EQ(Text("ReNr"), "neu");
    EXPECT_EQ(Text("ReDat"), "13.12.2026");
    EXPECT_EQ(Text("KNr"), "10005");
    EXPECT_EQ(Text("KKBez"), "Kunde");
    EXPECT_EQ(Text("DokArt"), "Rechnung");
    EXPECT_TRUE(h.findChild<QCheckBox*>("CBAutoNum")->isChecked());
    EXPECT_EQ(Grid().currentIndex().column(), 1);
    // Numbers by hand: rows appended at the end open no dialog.
    testsupport::Click(*h.findChild<QCheckBox*>("CBAutoNum"));
    EXPECT_EQ(h.DokKopf.ManNum, 1);
    EXPECT_FALSE(h.findChild<QCheckBox*>("CBAutoNum1")->isChecked());
    Grid().setFocus();

    // Description, Enter, quantity, Enter, unit kept, Enter, price typed
    // with the keypad's point, Enter: on through the discount to the next
    // row.
    Tippen("Rohr");
    Taste(Qt::Key_Return);
    EXPECT_EQ(Grid().currentIndex().column(), 2);
    Tippen("2");
    Taste(Qt::Key_Tab);
    Taste(Qt::Key_Return);
    EXPECT_EQ(Grid().currentIndex().column(), 4);
    Tippen("12.5");
    EXPECT_EQ(Zelle(shell::kSpEPreis, 0), "12.5") << "as typed until the cell is left";
    Taste(Qt::Key_Return);
    EXPECT_EQ(Zelle(shell::kSpEPreis, 0), "12,50");
    Taste(Qt::Key_Return);
    EXPECT_EQ(h.Dokument.Positionen.RowCount(), 2);  // appended after the last column
    EXPECT_EQ(Grid().currentIndex().row(), 1);
    EXPECT_EQ(Grid().currentIndex().column(), 0);
    Tippen("2");
    Taste(Qt::Key_Return);
    Tippen("Muffe");
    Taste(Qt::Key_Return);
    Tippen("4");
    Taste(Qt::Key_Return);
    Taste(Qt::Key_Return);
    Tippen("1,25");
    Taste(Qt::Key_Down);  // recomputes, appends an empty row
    ASSERT_EQ(h.Dokument.Positionen.RowCount(), 3);
    Taste(Qt::Key_Up);  // the empty last row goes again
    EXPECT_EQ(h.Dokument.Positionen.RowCount(), 2);
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "25,00");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 1), "5,00");
    EXPECT_EQ(Text("FussS1"), "30,00");
    EXPECT_EQ(Text("FussGesamt"), "35,70");
    testsupport::SaveScreenshot(h, "editor-page.png");
    const shell::TPositionGrid getippt = h.Dokument.Positionen;

    testsupport::Click(*h.findChild<QToolButton*>("SBSpeichern"));
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_TRUE(h.Controls().PStartbild->isVisible());
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Nummer FROM Dokumente"), "-1");

    // Opened from the list: the same rows and sums.
    ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(-1), {}));
    Menue("OefnenRechnung");
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_EQ(Text("ReNr"), "neu");
    EXPECT_EQ(Text("FussGesamt"), "35,70");
    for (int r = 0; r < 2; ++r) EXPECT_EQ(h.Dokument.Positionen.Zeile(r), getippt.Zeile(r)) << r;

    // Saved for printing: the final number.
    h.Editor.EndgueltigeNummer = true;
    ASSERT_TRUE(h.DokumentSpeichern());
    EXPECT_EQ(h.Editor.ReNr, "1042");
    messages_.Expect("Achtung...",
                     std::string("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                     ui::mrYes);
    testsupport::Click(*h.findChild<QToolButton*>("ReAbbruch"));
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Nummer FROM Dokumente"), "1042");

    h.Rechnungen.Close();
    h.Rechnungen.Open();
    ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(1042), {}));
    testsupport::Click(*h.findChild<QToolButton*>("SBOeffnen"));
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_EQ(Text("ReNr"), "1042");
    EXPECT_EQ(Text("FussS1"), "30,00");
    for (int r = 0; r < 2; ++r) EXPECT_EQ(h.Dokument.Positionen.Zeile(r), getippt.Zeile(r)) << r;
    messages_.Verify();
}

// While the customer of a new document is chosen no panel is shown: the
// banner stays at the top of the window; the new document's grid then
// takes the first keys without a click.
TEST_F(EditorPageTest, ANewDocumentKeepsTheBannerOnTopAndItsGridTakesTheFirstKeys) {
    TFormHaupt& h = *h_;
    h.resize(1024, 768);
    h.show();
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    int bannerOben = -1;
    ScriptedDialogs dialogs;
    dialogs.Expect("TFAuswahl", [&](QDialog& f) {
        QApplication::processEvents();
        h.centralWidget()->layout()->activate();
        bannerOben = h.Controls().Image1->geometry().top();
        testsupport::SaveScreenshot(h, "main-window-choosing-customer.png");
        testsupport::SetText(f, "ESuche", "ku");
        testsupport::Click(f, "BOK");
    });
    dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
    Menue("NeueRechnung1");
    dialogs.Verify();
    EXPECT_EQ(bannerOben, 0);
    ASSERT_TRUE(h.Bearbeitung);
    h.activateWindow();
    QApplication::processEvents();
    QWidget* ziel = QApplication::focusWidget();
    ASSERT_NE(ziel, nullptr);
    QTest::keyClicks(ziel, QStringLiteral("Brett"));
    EXPECT_EQ(Zelle(shell::kSpBezeichnung, 0), "Brett");
}

// The header strip's date is the header dialog's date box: a date that
// does not exist is refused where it is typed and the document keeps its
// date; one that does is the document's date, and the save stores it.
TEST_F(EditorPageTest, TheHeaderDateTakesOnlyADateThatExists) {
    TFormHaupt& h = *h_;
    NeueRechnung();
    ASSERT_TRUE(h.Bearbeitung);
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    Tippen("Rohr");
    auto* datum = h.findChild<QFrame*>("PPositionen")->findChild<QDateEdit*>("ReDat");
    ASSERT_NE(datum, nullptr);
    EXPECT_NE(qobject_cast<ui::TDatumEdit*>(datum), nullptr);
    EXPECT_EQ(datum->text(), QStringLiteral("13.12.2026"));
    for (const char* falsch : {"31.02.2026", "12.13.2026"}) {
        SCOPED_TRACE(falsch);
        datum->setFocus(Qt::TabFocusReason);
        QTest::keyClicks(datum, QString::fromLatin1(falsch));
        messages_.Expect("Fehler...", "'" + std::string(falsch) + AnsiString("' ist kein gültiges Datum."_ansi));
        QTest::keyClick(datum, Qt::Key_Return);
        messages_.Verify();
        EXPECT_EQ(datum->text(), QStringLiteral("13.12.2026"));
        EXPECT_EQ(h.Editor.ReDat, "13.12.2026");
    }
    datum->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(datum, QStringLiteral("05.10.2026"));
    Grid().setFocus();
    EXPECT_EQ(h.Editor.ReDat, "05.10.2026");
    testsupport::Click(*h.findChild<QToolButton*>("SBSpeichern"));
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Datum FROM Dokumente"), "05.10.2026");
    messages_.Verify();
}

// Tab after a date that does not exist leaves the keys in the date, not in
// "Kunde"; Alt+S with such a date typed is refused with the same message
// and saves nothing; a date typed but not yet taken goes with the save.
TEST_F(EditorPageTest, ARefusedHeaderDateKeepsTheKeysAndStopsTheSave) {
    TFormHaupt& h = *h_;
    NeueRechnung();
    ASSERT_TRUE(h.Bearbeitung);
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    Tippen("Rohr");
    auto* datum = h.findChild<QFrame*>("PPositionen")->findChild<QDateEdit*>("ReDat");
    ASSERT_NE(datum, nullptr);
    const std::string falsch("'31.02.2026' ist kein gültiges Datum."_ansi);
    datum->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(datum, QStringLiteral("31.02.2026"));
    messages_.Expect("Fehler...", falsch);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QApplication::processEvents();
    messages_.Verify();
    EXPECT_TRUE(datum->hasFocus());
    EXPECT_EQ(datum->findChild<QLineEdit*>()->selectedText(), QStringLiteral("13.12.2026"));
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("05.10.2026"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_FALSE(datum->hasFocus());
    EXPECT_EQ(h.Editor.ReDat, "05.10.2026");

    // Alt+S over a date that is none: the message, no save, the date's box
    // has the keys.
    datum->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(datum, QStringLiteral("31.02.2026"));
    messages_.Expect("Fehler...", falsch);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    QApplication::processEvents();
    messages_.Verify();
    EXPECT_TRUE(h.Bearbeitung);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Dokumente"), "0");
    EXPECT_TRUE(datum->hasFocus());
    EXPECT_EQ(h.Editor.ReDat, "05.10.2026");
    // "6.10.26" is taken when the box is left: Alt+S takes it too.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("6.10.26"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_EQ(testsupport::Zeilen(h, "SELECT Datum FROM Dokumente"), "06.10.2026");
    messages_.Verify();
}

// Alt and a banner button's underlined letter click the button; where no
// button can take the letter the menu bar's menu opens.
TEST_F(EditorPageTest, AltAndABannerButtonsLetterClickIt) {
    TFormHaupt& h = *h_;
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    // The list: "&Kopfdaten" is off, "&Kassenbuch" opens.
    auto* kasse = h.findChild<QMenu*>("Kassenbuch2");
    ASSERT_NE(kasse, nullptr);
    QTest::keyClick(&h, Qt::Key_K, Qt::AltModifier);
    EXPECT_TRUE(kasse->isVisible());
    kasse->hide();
    NeueRechnung();
    ASSERT_TRUE(h.Bearbeitung);
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    ASSERT_EQ(h.Controls().SBEinfuegen->text(), QString::fromUtf8("&Anfügen"));
    for (int mal = 0; mal < 2; ++mal) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFRechkopf", {}, QDialog::Rejected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_K, Qt::AltModifier);
        dialogs.Verify();
        dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::AltModifier);
        dialogs.Verify();
    }
    EXPECT_FALSE(kasse->isVisible());
    messages_.Verify();
}

// What of a document's header belongs to that document alone: the date of
// supply, the period, order, project, contract and construction
// references, the service address and delivery place, the free header
// field, the recurring flag, the surcharge text typed, the credit-note
// reference; one line, a field a part.
std::string Dokumentfelder(const shell::TDokument& d, int projekt) {
    const shell::ThKnd& k = d.Kopf;
    const auto datum = [](rtl::TDateTime t) { return t == 0 ? std::string() : rtl::FormatDateTime("dd.mm.yyyy", t); };
    std::string s = "Leistungsdatum=" + datum(k.Leistungsdatum) + " Zeitraum=" + datum(k.RechnungszeitraumVon) +
                    "-" + datum(k.RechnungszeitraumBis) + " Auftrag=" + std::to_string(k.Auftragsnummer) +
                    " Projekt=" + std::to_string(projekt) + " LieferOrt=" + std::to_string(k.LieferOrt) +
                    " Dauer=" + std::to_string(k.IstDauerrechnung);
    for (const rtl::AnsiString* f : {&k.Bestellnummer, &k.Bauvorhaben, &k.Vertragsnummer, &k.LeistungName,
                                     &k.LeistungStrasse, &k.LeistungPLZ, &k.LeistungOrt, &k.LeistungEMail,
                                     &k.LeistungTelefon, &k.KopfFeld1.str(), &d.Zuschlag.ZuschlagText.str()})
        s += " [" + *f + "]";
    s += " GS=" + std::to_string(d.GSBezug) + "/" + std::to_string(d.GSzuRechNr) + "/" + datum(d.GSzuRechDat);
    return s;
}
// The same of a document that has none of it.
const std::string kLeer = Dokumentfelder(shell::TDokument{}, 0);

// Every road to a new document starts it without anything of the document
// open before (saved, discarded or only viewed); what the customer's card
// gives comes from the customer, and the project card's document belongs to
// its project.
TEST_F(EditorPageTest, ANewDocumentStartsWithoutThePreviousDocumentsHeader) {
    TFormHaupt& h = *h_;
    h.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    Sql("UPDATE Kunden SET Name2='Werk 2', Briefanrede='Hallo Kunde', UStID='DE999' WHERE Nummer=10005");
    const std::string abbrechen("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi);
    // A document with everything of its own, saved (a draft), and one
    // viewed only, locked.
    NeueRechnung();
    ASSERT_TRUE(h.Bearbeitung);
    KopfdatenEintragen("Vorher", 15, 3);
    const std::string vorher = Dokumentfelder(h.Dokument, h.AktProjektnummer);
    ASSERT_NE(vorher, kLeer);
    EXPECT_NE(vorher.find("Leistungsdatum=15.12.2026"), std::string::npos) << vorher;
    h.Dokument.Positionen.Cell(shell::kSpBezeichnung, 0) = "Rohr";
    testsupport::Click(*h.findChild<QToolButton*>("SBSpeichern"));
    ASSERT_FALSE(h.Bearbeitung);
    Sql("UPDATE Dokumente SET PosAnker=1");

    struct Weg {
        const char* name;
        // After which document: "gespeichert" (just saved), "verworfen" (a
        // draft with its header discarded), "angesehen" (the locked one
        // opened and left).
        const char* danach;
        std::function<void()> neu;
        int projekt;
    };
    const auto mitWahl = [this](std::function<void()> befehl) {
        return [this, befehl] {
            ScriptedDialogs dialogs;
            dialogs.Expect("TFAuswahl", [](QDialog& f) {
                testsupport::SetText(f, "ESuche", "ku");
                testsupport::Click(f, "BOK");
            });
            dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
            befehl();
            dialogs.Verify();
        };
    };
    const auto ohneWahl = [this](std::function<void()> befehl) {
        return [this, befehl] {
            ScriptedDialogs dialogs;
            dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
            befehl();
            dialogs.Verify();
        };
    };
    const Weg wege[] = {
        {"Menü Neue Rechnung", "gespeichert", mitWahl([this] { Menue("NeueRechnung1"); }), 0},
        {"Strg+N", "verworfen",
         mitWahl([this] {
             h_->activateWindow();
             ASSERT_TRUE(QTest::qWaitForWindowActive(h_.get()));
             QTest::keyClick(h_.get(), Qt::Key_N, Qt::ControlModifier);
         }), 0},
        {"Knopf Neu", "angesehen", mitWahl([this] { testsupport::Click(*h_->findChild<QToolButton*>("SBNeu")); }),
         0},
        {"Neues Angebot", "verworfen", mitWahl([this] { Menue("NeuesAngebot1"); }), 0},
        // The customer card hands its customer over and runs the menu's command.
        {"Kundenkarte", "verworfen", ohneWahl([this] {
             h_->DokKopf.DokArt = 'R';
             h_->DokKopf.Kundennummer = "10005";
             h_->Editor.KundeVorgewaehlt = true;
             h_->Kommando("NeueRechnung1");
         }), 0},
        // The project card hands its project and customer over and runs
        // the inner routine.
        {"Projektkarte", "verworfen", ohneWahl([this] {
             h_->AktProjektnummer = 8;
             h_->DokKopf.Kundennummer = "10005";
             h_->Editor.KundeVorgewaehlt = true;
             ASSERT_TRUE(shell::ShowRegisteredForm("NeueGutschrift"));
         }), 8},
    };
    for (const Weg& weg : wege) {
        SCOPED_TRACE(weg.name);
        const std::string danach = weg.danach;
        if (danach == "verworfen") {
            NeueRechnung();
            ASSERT_TRUE(h.Bearbeitung);
            KopfdatenEintragen("Entwurf", 20, 4);
            h.Dokument.GSBezug = true;
            h.Dokument.GSzuRechNr = 1041;
            messages_.Expect("Achtung...", abbrechen, ui::mrYes);
            testsupport::Click(*h.findChild<QToolButton*>("ReAbbruch"));
            messages_.Verify();
        } else if (danach == "angesehen") {
            h.Rechnungen.Close();
            h.Rechnungen.Open();
            ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(-1), {}));
            Menue("OefnenRechnung");
            ASSERT_TRUE(h.Bearbeitung);
            ASSERT_TRUE(h.Editor.NurLesen);
            EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer), vorher);
            messages_.Expect("Achtung...", abbrechen, ui::mrYes);
            testsupport::Click(*h.findChild<QToolButton*>("ReAbbruch"));
            messages_.Verify();
        }
        ASSERT_FALSE(h.Bearbeitung);
        weg.neu();
        ASSERT_TRUE(h.Bearbeitung);
        EXPECT_EQ(h.Editor.ReNr, "neu");
        EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer),
                  Dokumentfelder(shell::TDokument{}, weg.projekt));
        // The customer's own header comes from the customer.
        EXPECT_EQ(h.DokKopf.Name2.str() + "|" + h.DokKopf.Briefanrede + "|" + h.DokKopf.UStID, "Werk 2|Hallo Kunde|DE999");
        // Editable, also after a document only viewed.
        EXPECT_FALSE(h.Editor.NurLesen);
        EXPECT_FALSE(h.findChild<QLineEdit*>("ReNr")->isReadOnly());
        // The header dialog shows none of it either.
        ScriptedDialogs dialogs;
        dialogs.Expect("TFRechkopf", [](QDialog& f) {
            EXPECT_EQ(testsupport::Child<QDateEdit>(f, "DTPLDatum").text(), QStringLiteral(" "));
            EXPECT_EQ(testsupport::Child<QDateEdit>(f, "RechnungszeitraumVon").text(), QStringLiteral(" "));
            EXPECT_EQ(testsupport::Child<QLineEdit>(f, "EdLiefBestnummer").text(), QString());
        }, ui::mrNone);
        Menue("Kopfdaten1");
        dialogs.Verify();
        messages_.Expect("Achtung...", abbrechen, ui::mrYes);
        testsupport::Click(*h.findChild<QToolButton*>("ReAbbruch"));
        messages_.Verify();
    }
}

// A conversion and a copy take the header of their source, the document
// open in the editor, and nothing of the one before it: a new quote after
// an invoice with a date of supply converts into an order without one; a
// quote with its own header keeps it into the order, and an invoice copied
// into a credit note keeps its own and refers to it.
TEST_F(EditorPageTest, AConversionOrCopyTakesTheHeaderOfItsSource) {
    TFormHaupt& h = *h_;
    const std::string abbrechen("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi);
    const auto neu = [this](const char* befehl) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ku");
            testsupport::Click(f, "BOK");
        });
        dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
        Menue(befehl);
        dialogs.Verify();
        ASSERT_TRUE(h_->Bearbeitung);
        h_->Dokument.Positionen.Cell(shell::kSpBezeichnung, 0) = "Rohr";
    };
    // Saved under its final number, as printing does, and left open.
    const auto endgueltig = [this] {
        h_->Editor.EndgueltigeNummer = true;
        ASSERT_TRUE(h_->DokumentSpeichern());
        h_->EditorAnzeigen();
        h_->MenuesFreigeben();
    };
    // Conversions and copies ask whether the texts are taken over.
    const auto mitUebernahme = [this](const char* befehl) {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFVorEndUeb");
        Menue(befehl);
        dialogs.Verify();
    };
    const auto verwerfen = [&] {
        messages_.Expect("Achtung...", abbrechen, ui::mrYes);
        testsupport::Click(*h.findChild<QToolButton*>("ReAbbruch"));
        messages_.Verify();
    };

    // Invoice 1042 with its date of supply and period.
    neu("NeueRechnung1");
    KopfdatenEintragen("Rechnung", 15, 3);
    const std::string rechnung = Dokumentfelder(h.Dokument, h.AktProjektnummer);
    endgueltig();
    ASSERT_EQ(h.Editor.ReNr, "1042");
    verwerfen();

    // A new quote, nothing typed into its header, converted into an order:
    // none of the invoice's.
    neu("NeuesAngebot1");
    endgueltig();
    mitUebernahme("WandelnAuftrag1");
    EXPECT_EQ(h.DokKopf.DokArt, 'B');
    EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer), kLeer);
    // Copied into an invoice: still none.
    mitUebernahme("KopierenRechnung1");
    EXPECT_EQ(h.DokKopf.DokArt, 'R');
    EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer), kLeer);
    verwerfen();

    // A quote with a header of its own keeps it into the order.
    neu("NeuesAngebot1");
    KopfdatenEintragen("Angebot", 4, 5);
    const std::string angebot = Dokumentfelder(h.Dokument, h.AktProjektnummer);
    EXPECT_NE(angebot.find("Leistungsdatum=04.12.2026"), std::string::npos) << angebot;
    endgueltig();
    mitUebernahme("WandelnAuftrag1");
    EXPECT_EQ(h.DokKopf.DokArt, 'B');
    EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer), angebot);
    verwerfen();

    // Invoice 1042 opened and copied into a credit note: its own header,
    // and the reference to it.
    h.Rechnungen.Close();
    h.Rechnungen.Open();
    ASSERT_TRUE(h.Rechnungen.Locate("Nummer", db::TVariant(1042), {}));
    Menue("OefnenRechnung");
    ASSERT_TRUE(h.Bearbeitung);
    EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer), rechnung);
    mitUebernahme("KopierenGutschrift1");
    EXPECT_EQ(h.DokKopf.DokArt, 'G');
    std::string gutschrift = rechnung;
    gutschrift.replace(gutschrift.find(" GS=0/0/"), std::string::npos, " GS=1/1042/13.12.2026");
    EXPECT_EQ(Dokumentfelder(h.Dokument, h.AktProjektnummer), gutschrift);
    messages_.Verify();
}

// Typing and keys of the grid that the walk-through does not pass.
TEST_F(EditorPageTest, TheGridTypesMovesAndRefusesAsTheEntryRulesSay) {
    TFormHaupt& h = *h_;
    NeueRechnung();
    ASSERT_TRUE(h.Bearbeitung);

    // A row of 2 x 80,00; typed on at the description's end past its 40
    // characters, with a comma: the cell stops at 40 and says why; nothing
    // typed lands in the quantity, and the row keeps its total.
    Tippen("Montage vor Ort");
    Taste(Qt::Key_Return);
    Tippen("3.5");
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "3.5");
    Taste(Qt::Key_Backspace);
    Taste(Qt::Key_Backspace);
    Taste(Qt::Key_Backspace);
    Tippen("2");
    Taste(Qt::Key_Return);
    Taste(Qt::Key_Return);
    Tippen("80");
    Taste(Qt::Key_Return);
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "160,00");
    Grid().Gehe(0, shell::kSpBezeichnung);
    if (Grid().indexWidget(Grid().currentIndex()) == nullptr) Taste(Qt::Key_F2);
    Taste(Qt::Key_End);
    Tippen(" mit Abbau der alten Treppe, Entsorgung");
    ASSERT_EQ(Grid().currentIndex().column(), shell::kSpBezeichnung);
    auto* zelle = qobject_cast<QLineEdit*>(&Tastenziel());
    ASSERT_NE(zelle, nullptr);
    EXPECT_EQ(zelle->text().toStdString(), "Montage vor Ort mit Abbau der alten Trep");
    EXPECT_EQ(ui::FeldgrenzeHinweis(*zelle).toStdString(),
              "Hier passen höchstens 40 Zeichen hinein. Ein längerer Text gehört in den Langtext.");
    Taste(Qt::Key_Return);
    EXPECT_EQ(Zelle(shell::kSpBezeichnung, 0), "Montage vor Ort mit Abbau der alten Trep");
    EXPECT_EQ(Zelle(shell::kSpMenge, 0), "2,00");
    EXPECT_EQ(Zelle(shell::kSpGPreis, 0), "160,00");
    EXPECT_EQ(Text("FussGesamt"), "190,40");

    // 999 cannot be entered: a click there leaves the cell where it was,
    // Right from the price jumps over it; column 0 only by hand numbering.
    h.Dokument.Positionen.Cell(shell::kSpRabatt, 0) = "999";
    h.Dokument.Positionen.Changed();
    Grid().Gehe(0, shell::kSpEPreis);
    QTest::mouseClick(Grid().viewport(), Qt::LeftButton, {},
                      Grid().visualRect(Grid().Modell().index(0, shell::kSpRabatt)).center());
    EXPECT_EQ(Grid().currentIndex().column(), shell::kSpEPreis);
    Taste(Qt::Key_Escape);
    QTest::keyClick(&Grid(), Qt::Key_Right);
    EXPECT_EQ(Grid().currentIndex().column(), shell::kSpGPreis);
    EXPECT_FALSE(Grid().PositionenSelectCell(shell::kSpPosNr, 0));
    EXPECT_FALSE(Grid().PositionenSelectCell(shell::kSpSC, 0));

    // The long text shows over the description and hides after 2 s.
    h.Dokument.Positionen.Cell(shell::kSpLangtext, 0) = "{\\rtf1 Langer Text}";
    const QPoint ueber = Grid().visualRect(Grid().Modell().index(0, shell::kSpBezeichnung)).center();
    QMouseEvent bewegung(QEvent::MouseMove, ueber, Grid().viewport()->mapToGlobal(ueber), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(Grid().viewport(), &bewegung);
    ASSERT_TRUE(Warten([&] { return Grid().M2().isVisible(); }));
    EXPECT_EQ(Grid().M2().toPlainText(), "Langer Text");
    EXPECT_EQ(Grid().M2Timer().interval(), 2000);
    EXPECT_TRUE(Warten([&] { return !Grid().M2().isVisible(); }, 3000));

    // View only: keys move, nothing is added, a double click is refused.
    h.Editor.NurLesen = true;
    h.EditorAnzeigen();
    Grid().Gehe(0, shell::kSpBezeichnung);
    QTest::keyClick(&Grid(), Qt::Key_Down);
    EXPECT_EQ(h.Dokument.Positionen.RowCount(), 1);
    QTest::keyClicks(&Grid(), "abc");
    EXPECT_EQ(Zelle(shell::kSpBezeichnung, 0), "Montage vor Ort mit Abbau der alten Trep");
    EXPECT_TRUE(h.findChild<QLineEdit*>("ReNr")->isReadOnly());
    messages_.Expect("Fehler...", "Kein Recht zum Bearbeiten!");
    QTest::mouseDClick(Grid().viewport(), Qt::LeftButton, {}, ueber);
    messages_.Verify();
}

// What each cell is drawn with.
TEST(PositionenZellbild, DiscountAlternativeChainAndRows) {
    shell::TPositionGrid g;
    g.SetRowCount(2);
    g.Cell(shell::kSpRabatt, 0) = "999";
    g.Cell(shell::kSpPosArt, 0) = "MA";
    g.Cell(shell::kSpGPreis, 1) = "0,00";
    g.Cell(shell::kSpPosArt, 1) = "AL";
    g.Cell(shell::kSpMenge, 1) = "2";
    g.Cell(shell::kSpMasskette, 1) = "=2";
    g.Cell(shell::kSpEPreis, 0) = "118881,00";
    g.Cell(shell::kSpGPreis, 0) = "-1234,5";
    struct Fall {
        int row, col;
        const char* text;
        QColor schrift, hintergrund;
        bool links;
    } const faelle[] = {
        {0, shell::kSpRabatt, "-x-", Qt::black, QColor(201, 239, 251), false},
        {0, shell::kSpPosArt, "", Qt::white, Qt::white, false},
        {1, shell::kSpGPreis, "0,00", Qt::blue, QColor(255, 237, 175), false},
        {1, shell::kSpMenge, "2", Qt::red, QColor(255, 237, 175), false},
        {1, shell::kSpBezeichnung, "", Qt::black, QColor(255, 237, 175), true},
        // Money with its thousands grouped, as everywhere.
        {0, shell::kSpEPreis, "118.881,00", Qt::black, QColor(201, 239, 251), false},
        {0, shell::kSpGPreis, "-1.234,5", Qt::black, QColor(201, 239, 251), false},
    };
    for (const Fall& f : faelle) {
        const shell::TZellbild b = shell::Zellbild(g, f.row, f.col);
        EXPECT_EQ(b.Text, f.text) << f.row << "/" << f.col;
        EXPECT_EQ(b.Schrift, f.schrift) << f.row << "/" << f.col;
        EXPECT_EQ(b.Hintergrund, f.hintergrund) << f.row << "/" << f.col;
        EXPECT_EQ(b.Links, f.links) << f.row << "/" << f.col;
    }
}


// The header dialog's "other customer" button chooses through the editor's
// customer choice: the document, the header strip and the Kunden table all
// end on the chosen customer.
TEST_F(EditorPageTest, HeaderDialogTakesAnotherCustomerFromTheCustomerChoice) {
    Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort, Zusatz1) VALUES "
        "(10006, 'Zweiter', 'Zweiter AG', 'Ulm', 'Lager 3')");
    NeueRechnung();
    ASSERT_TRUE(h_->Bearbeitung);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFRechkopf", [](QDialog& f) { testsupport::Click(f, "SpeedButton1"); }, QDialog::Rejected);
    dialogs.Expect("TFAuswahl", [](QDialog& f) {
        testsupport::SetText(f, "ESuche", "zw");
        testsupport::Click(f, "BOK");
    });
    ScriptedMessages messages;
    messages.Expect(ui::ApplicationTitle(),
                    rtl::AnsiString("Der Kunde wurde gewechselt. Bitte überprüfen Sie alle weiteren "
                                    "Einstellungen."_ansi));
    Menue("Kopfdaten1");
    messages.Verify();
    EXPECT_EQ(h_->DokKopf.Kundennummer.str(), "10006");
    EXPECT_EQ(h_->DokKopf.Name1.str(), "Zweiter AG");
    EXPECT_EQ(h_->DokKopf.Zusatz[0], "Lager 3");
    EXPECT_EQ(Text("KNr"), QStringLiteral("10006"));
    EXPECT_EQ(Text("KKBez"), QStringLiteral("Zweiter"));
    EXPECT_EQ(h_->Kunden.FieldByName("Nummer")->AsString(), "10006");
}

// "Lieferantenbestellungen erzeugen" is on the page only for a purchase
// order and splits the open one by supplier; the open document keeps its rows.
TEST_F(EditorPageTest, PurchaseOrderButtonSplitsTheOpenOrderBySupplier) {
    Sql("INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, Ort) VALUES (3, 'Holz', 'Holz Huber', 'Ulm')");
    QToolButton* knopf = h_->findChild<QToolButton*>(QStringLiteral("SBBestErzeug"));
    ASSERT_NE(knopf, nullptr);
    QToolButton* wareneingang = h_->findChild<QToolButton*>(QStringLiteral("SBWE"));
    ASSERT_NE(wareneingang, nullptr);
    NeueRechnung();
    EXPECT_FALSE(knopf->isVisible());
    EXPECT_FALSE(wareneingang->isVisible());
    {
        ScriptedMessages messages;
        messages.Expect("Achtung...",
                        rtl::AnsiString("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi),
                        ui::mrYes);
        QTest::mouseClick(h_->findChild<QToolButton*>(QStringLiteral("ReAbbruch")), Qt::LeftButton);
        messages.Verify();
    }
    ASSERT_FALSE(h_->Bearbeitung);
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ho");
            testsupport::Click(f, "BOK");
        });
        dialogs.Expect("TFNeuePosition", {}, QDialog::Rejected);
        Menue("NeueBestellung1");
    }
    ASSERT_TRUE(h_->Bearbeitung);
    ASSERT_EQ(h_->DokKopf.DokArt, 'C');
    EXPECT_TRUE(knopf->isVisible());
    EXPECT_TRUE(wareneingang->isVisible());
    // The page view's twins follow the same rule.
    for (const char* name : {"SpeedButton14", "SpeedButton15"}) {
        QToolButton* twin = h_->findChild<QToolButton*>(QString::fromLatin1(name));
        ASSERT_NE(twin, nullptr) << name;
        EXPECT_FALSE(twin->isHidden()) << name;
    }
    shell::TPositionGrid& g = h_->Dokument.Positionen;
    g.Cell(shell::kSpBezeichnung, 0) = "Brett";
    g.Cell(shell::kSpMenge, 0) = "2";
    g.Cell(4, 0) = "50";
    g.Cell(shell::kSpPosArt, 0) = "MA";
    g.Cell(shell::kSpLieferant, 0) = "3";
    QTest::mouseClick(knopf, Qt::LeftButton);
    EXPECT_EQ(testsupport::Zeilen(*h_, "SELECT Nummer, Kundennummer, Kurzbez FROM Dokumente WHERE DokArt='C'"),
              "-2;3;Holz");  // no drafts yet: the first split order is -2
    EXPECT_EQ(testsupport::Zeilen(*h_, "SELECT Bezeichnung, Lieferant FROM Positionen"), "Brett;3");
    EXPECT_EQ(h_->Dokument.Positionen.Cell(shell::kSpBezeichnung, 0), "Brett");
}

// The after-print follow-up books the editor's invoice under its number.
TEST_F(EditorPageTest, LagerbuchungBooksTheEditorsInvoice) {
    Sql("UPDATE Globals SET Bestandsfuehrung='Rechnung'");
    Sql("INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('4711', 10, TRUE)");
    NeueRechnung();
    ASSERT_TRUE(h_->Bearbeitung);
    shell::TPositionGrid& g = h_->Dokument.Positionen;
    g.Cell(shell::kSpArtNr, 0) = "4711";
    g.Cell(shell::kSpMenge, 0) = "2,5";
    g.Cell(shell::kSpPosArt, 0) = "MA";
    h_->Editor.ReNr = "1042";
    h_->Editor.SpeicherNummer = 1042;
    ScriptedMessages messages;
    messages.Expect("Frage ...", "Soll das Material:\r\n('4711')\r\njetzt ausgebucht werden?", ui::mrYes);
    h_->Lagerbuchung();
    messages.Verify();
    EXPECT_EQ(testsupport::Zeilen(*h_, "SELECT Bestand FROM Artikel WHERE Nummer='4711'"), "7,5");
    EXPECT_EQ(testsupport::Zeilen(*h_, "SELECT Buchungsart, Belegnummer, Buchungstext, Menge FROM Lagerbewegungen"),
              "AR;1042;Lagerabgang aus Rechnung: 1042;2,5");
}

}  // namespace
