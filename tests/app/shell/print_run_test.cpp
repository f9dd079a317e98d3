// The editor's preview and print run driven through the main form offscreen:
// "&Vorschau" shows the pages, "&Drucken" the print dialog (filled by the
// scripted dialog runner), jobs go to a recording printer with two trays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTest>
#include <QToolButton>

#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "app/print/print_service.h"
#include "app/print/printer_settings_form.h"
#include "app/shell/main_form.h"
#include "app/shell/position_grid_view.h"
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
using shell::TFormHaupt;
using testsupport::RecordedJob;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// The name is also the key of the fake trays and the first part of the line stored in
// Globals.Druckerschacht, so these must agree.
constexpr const char* kDrucker = "Testdrucker";

// Every test starts with an unsaved invoice of 40 rows in the editor. The usual path is a click on
// Vorschau() to draw the pages, then Drucken to fill the dialog and print; afterwards jobs_ and
// the database are compared with what the run should have left.
class PrintRunTest : public ::testing::Test {
protected:
    // Layouts are saved before the boxes are filled from the directory, and printer and trays are
    // in place before the first invoice is set up.
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten();
        ASSERT_FALSE(h_->Abbruch);
        // The next invoice is then 1042 and the next delivery note 501. Tray control is on, so
        // jobs carry a bin unless a test turns it off.
        Sql("UPDATE Globals SET LetztRechNr = 1041, LetztLiefSNr = 500, Kopien = 0, Schachtsteuerung = TRUE");
        // The layout "Standard": the renderer tests' layout with a footer
        // that shows the copy.
        print::TFormularModell modell = printtest::Test500().Modell;
        for (const print::TFormularObjekt& o : modell.Objekte) {
            if (o.Bereich == print::kFuss && o.Text == "@Uebertrag@") {
                // Copied before push_back, which may move the vector's elements and leave o and
                // the loop's iterators dangling. The break below leaves the loop at once for the
                // same reason.
                print::TFormularObjekt kopie = o;
                kopie.X = 200;
                kopie.Align = print::taLinks;
                kopie.Text = "@Kopie@ @KopieNr@";
                modell.Objekte.push_back(kopie);
                break;
            }
        }
        print::TLayoutMeldung meldung;
        ASSERT_TRUE(print::LayoutSpeichern(modell, h_->DBPfad + "/Standard.frmx", meldung));
        print::FormulareEinlesen(h_->DBPfad, *h_->findChild<QComboBox*>("CBFormular"),
                                 *h_->findChild<QComboBox*>("CBFormular1"));
        // The delivery note layout has the same content as "Standard"; what the tests need is a
        // second name to choose in the dialog.
        lieferschein_ = modell;
        ASSERT_TRUE(print::LayoutSpeichern(lieferschein_, h_->DBPfad + "/Lieferschein2.frmx", meldung));

        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>(kDrucker, &jobs_));
        // The numbers come back in two places: in the entries as "Fach 1 (257)" and as the bin of
        // the recorded jobs.
        trays_.trays[kDrucker] = {testsupport::FakeTray("Fach 1", 257), testsupport::FakeTray("Fach 2", 258)};
        Rechnung(40);
    }
    // Runs after a failed SetUp as well, so h_ may still be null. The edit flag is cleared first,
    // so that the form is not destroyed with an edit open. The global printer is detached from
    // jobs_ before that member goes.
    void TearDown() override {
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }
    void Sql(std::string_view text) { testsupport::Ausfuehren(*h_, text); }
    std::string Wert(std::string_view sql) { return testsupport::Zeilen(*h_, sql); }

    // An unsaved invoice of n article rows in the editor.
    void Rechnung(int n) {
        TFormHaupt& h = *h_;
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
        // Returns from the page view to the entry view, so that this can be called again in a test
        // that has already shown pages.
        h.AnsichtUmschalten(false);
        h.EditorZeigen();
        ASSERT_TRUE(Vorschau().isEnabled());
        // The layout is named in the document and in the box. The test of a box without layout has
        // to clear both.
        h.findChild<QComboBox*>("CBFormular")->setCurrentText("Standard");
    }
    // One button with two roles: in the entry view it draws the pages, in the page view it reads
    // "&Drucken" and opens the print dialog. A test clicks it once before calling Drucken.
    QToolButton& Vorschau() { return *h_->findChild<QToolButton*>("SBVorschau"); }
    report::PageView& Ansicht() { return *h_->findChild<report::PageView*>("PrintPreview"); }

    // The print dialog filled by fill, then "Drucken"; the save question
    // answered.
    void Drucken(const std::function<void(print::TFDruckereinstellungen&)>& fill, int speichern = ui::mrNo) {
        // Needs the page view to be showing. An empty fill accepts the dialog as it opens. Just
        // the dialogs are verified here; the messages are left to the test's own
        // messages_.Verify().
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDruckereinstellungen", [&](QDialog& f) {
            auto& d = static_cast<print::TFDruckereinstellungen&>(f);
            if (fill) fill(d);
            testsupport::Click(f, "BitBtn1");
        });
        // The save question follows the accepted dialog. An error message after it cannot be
        // scripted through this helper, which is why tests with a refusing printer write out the
        // steps.
        messages_.Expect("Frage ...", "Soll das Dokument gespeichert werden?", speichern);
        testsupport::Click(Vorschau());
        dialogs.Verify();
    }
    // (from-to;bin) of each job.
    std::vector<std::string> Jobs() const {
        std::vector<std::string> out;
        for (const RecordedJob& j : jobs_)
            out.push_back(std::to_string(j.job.from) + "-" + std::to_string(j.job.to) + ";" + std::to_string(j.job.bin));
        return out;
    }

    testsupport::TempDir dir_;
    std::filesystem::path programm_;
    std::filesystem::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> h_;
    std::vector<RecordedJob> jobs_;
    // Trays by printer name; a printer needs an entry here before its dialog can offer any.
    testsupport::FakeTraySource trays_;
    print::TFormularModell lieferschein_;
};

TEST_F(PrintRunTest, PreviewShowsThePagesWithTabsAndThumbnails) {
    TFormHaupt& h = *h_;
    testsupport::Click(Vorschau());
    EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_EQ(Vorschau().text(), QStringLiteral("&Drucken"));
    const int seiten = h.Druckseiten.PageCount();
    // The steps below use the second tab, so a single page would make them meaningless.
    ASSERT_GE(seiten, 2);
    EXPECT_EQ(Ansicht().PageCount(), seiten);
    auto& tabs = *h.findChild<report::PageNavigator*>("PageNavigator");
    ASSERT_EQ(tabs.count(), seiten);
    // Tab indexes start at 0, while tab labels and CurrentPage() start at 1: index 1 is page "2".
    EXPECT_EQ(tabs.tabText(1), QStringLiteral("2"));
    auto& daumen = *h.findChild<report::ThumbnailPreview*>("ThumbnailPreview1");
    EXPECT_EQ(daumen.count(), seiten);
    tabs.setCurrentIndex(1);
    EXPECT_EQ(Ansicht().CurrentPage(), 2);
    // The link works both ways: a tab moved the view above, and here a thumbnail moves the tab.
    daumen.setCurrentRow(0);
    EXPECT_EQ(tabs.currentIndex(), 0);
    EXPECT_TRUE(jobs_.empty());
    EXPECT_FALSE(h.findChild<QToolButton*>("SBXRechnung")->isEnabled());
    testsupport::SaveScreenshot(h, "preview-invoice.png");
}

TEST_F(PrintRunTest, CopiesWithDifferentTraysPrintPageOneAndTheRestPerPass) {
    TFormHaupt& h = *h_;
    testsupport::Click(Vorschau());
    const int seiten = h.Druckseiten.PageCount();
    Drucken([&](print::TFDruckereinstellungen& d) {
        // The last page is preset to the page count, so an untouched range covers the whole
        // document.
        EXPECT_EQ(d.Ebis->text(), QString::number(seiten));
        EXPECT_EQ(d.LDrucker->text(), QString::fromLatin1(kDrucker));
        EXPECT_TRUE(d.ComboBox1->isEnabled());
        EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("Fach 1 (257)"));
        // The first box is the tray for page 1, the second the tray for the remaining pages.
        // Different trays split each pass into two jobs.
        d.ComboBox2->setCurrentIndex(1);
        // Counts the copies besides the original, so "2" makes three passes. In the separate
        // preview form the same number is the total.
        d.EdKopien->setText("2");
        d.SetRGFarbe(1);
        testsupport::SaveScreenshot(d, "printer-settings.png");
    });
    const std::string rest = "2-" + std::to_string(seiten) + ";258";
    // Three passes of two jobs each, with page 1 before the rest in every pass, so that the sheets
    // come out sorted by copy.
    EXPECT_EQ(Jobs(), (std::vector<std::string>{"1-1;257", rest, "1-1;257", rest, "1-1;257", rest}));
    for (const RecordedJob& j : jobs_) {
        // The title is the kind letter and the number; the document was not saved, so the number
        // is still "neu".
        EXPECT_EQ(j.job.title, QStringLiteral("Rneu"));
        EXPECT_TRUE(j.job.grey);
    }
    // The footer of page 1 in each pass: no copy, copy 1, copy 2.
    auto fuss = [&](int job) { return jobs_[static_cast<size_t>(job)].pageTexts.front(); };
    EXPECT_FALSE(fuss(0).contains(QStringLiteral("Kopie")));
    EXPECT_TRUE(fuss(2).contains(QStringLiteral("Kopie 1")));
    EXPECT_TRUE(fuss(4).contains(QStringLiteral("Kopie 2")));
    // Remembered for this printer; the editor is empty, the list shown.
    EXPECT_EQ(Wert("SELECT Druckerschacht FROM Globals"), "Testdrucker|Fach 1 (257)|Fach 2 (258)");
    // Declining to save does not keep the document open: after a completed run the edit is over.
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_FALSE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_EQ(h.Druckseiten.PageCount(), 0);
    messages_.Verify();
}

TEST_F(PrintRunTest, RangesOnePageEqualTraysAndNoTrayControl) {
    // In "range 2-5" the end is cut to the last page, and without page 1 no job goes to the first
    // tray. One page leaves no rest to print. Equal trays need no split. Without tray control the
    // bin is 0, yet page 1 stays separate because the chosen trays differ.
    struct Case {
        const char* name;
        int zeilen;
        bool steuerung;
        bool gleich;
        bool alle;
        const char* von;
        const char* bis;
        std::vector<std::string> jobs;  // "<seiten>" stands for the page count
    } const cases[] = {
        {"range 2-5", 40, true, false, false, "2", "5", {"2-2;258"}},
        {"one page", 3, true, false, true, "1", "1", {"1-1;257"}},
        {"equal trays", 40, true, true, true, "1", "", {"1-<seiten>;257"}},
        {"no tray control", 40, false, false, true, "1", "", {"1-1;0", "2-<seiten>;0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        jobs_.clear();
        // Set before the pages are shown, for each case, because the cases share one database.
        Sql(std::string("UPDATE Globals SET Schachtsteuerung = ") + (c.steuerung ? "TRUE" : "FALSE"));
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>(kDrucker, &jobs_));
        // A completed run empties the editor, so each case needs its own invoice.
        Rechnung(c.zeilen);
        testsupport::Click(Vorschau());
        const int seiten = h_->Druckseiten.PageCount();
        ASSERT_TRUE(c.zeilen > 3 ? seiten >= 2 : seiten == 1);
        Drucken([&](print::TFDruckereinstellungen& d) {
            // Set in both directions, because the choice of the previous case has been stored for
            // this printer.
            d.ComboBox2->setEditText(c.gleich ? "Fach 1 (257)" : "Fach 2 (258)");
            d.CBalle->setChecked(c.alle);
            d.Evon->setText(c.von);
            // An empty end leaves the preset last page as it is.
            if (*c.bis) d.Ebis->setText(c.bis);
        });
        std::vector<std::string> erwartet;
        // Taken by value because the placeholder is replaced in it: with two pages
        // "1-<seiten>;257" becomes "1-2;257". The 8 is the length of "<seiten>".
        for (std::string j : c.jobs) {
            const auto at = j.find("<seiten>");
            if (at != std::string::npos) j.replace(at, 8, std::to_string(seiten));
            erwartet.push_back(j);
        }
        EXPECT_EQ(Jobs(), erwartet);
    }
    messages_.Verify();
}

TEST_F(PrintRunTest, SavingNumbersBeforePrintingAndRefusalsPrintNothing) {
    TFormHaupt& h = *h_;
    // One click is enough for all three attempts: neither the negative count nor the cancelled
    // dialog leaves the page view, so the next click opens the dialog again.
    testsupport::Click(Vorschau());
    // Negative copies: nothing printed, the editor kept.
    Drucken([](print::TFDruckereinstellungen& d) { d.EdKopien->setText("-1"); });
    EXPECT_TRUE(jobs_.empty());
    EXPECT_TRUE(h.Bearbeitung);
    EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());

    // Cancelled dialog: nothing at all.
    {
        ScriptedDialogs dialogs;
        // No save question is scripted here, as cancelling must end before it is asked.
        dialogs.Expect("TFDruckereinstellungen", {}, ui::mrCancel);
        testsupport::Click(Vorschau());
    }
    EXPECT_TRUE(jobs_.empty());
    EXPECT_TRUE(h.Bearbeitung);

    // "Ja": 1042 stored before the first job; the pages show it.
    Drucken([](print::TFDruckereinstellungen& d) { d.EdKopien->setText("x"); }, ui::mrYes);
    ASSERT_FALSE(jobs_.empty());
    // With the document saved first, the title carries the number 1042 instead of "neu", and the
    // pages have been drawn again to show it.
    EXPECT_EQ(jobs_.front().job.title, QStringLiteral("R1042"));
    // A PDF file would be named for the invoice: kind, number, date.
    EXPECT_EQ(jobs_.front().job.fileName, QStringLiteral("Rechnung 1042 2026-12-13"));
    EXPECT_TRUE(jobs_.front().pageTexts.front().contains(QStringLiteral("1042")));
    EXPECT_EQ(Wert("SELECT Nummer FROM Dokumente"), "1042");
    EXPECT_FALSE(h.Bearbeitung);
    messages_.Verify();
}

TEST_F(PrintRunTest, DeliveryNoteWithTheInvoiceTakesTheNextNumberAndIsNotStored) {
    testsupport::Click(Vorschau());
    Drucken([](print::TFDruckereinstellungen& d) {
        // The layout saved in SetUp must be offered in the delivery note box.
        EXPECT_GE(d.CBLief->findText("Lieferschein2"), 0);
        d.ChLS->setChecked(true);
        d.CBLief->setEditText("Lieferschein2");
    });
    // The counter moves from 500 to the number just printed.
    EXPECT_EQ(Wert("SELECT LetztLiefSNr FROM Globals"), "501");
    // One job for the invoice (equal trays), one for the delivery note.
    ASSERT_EQ(jobs_.size(), 2u);
    EXPECT_EQ(jobs_.back().job.title, QStringLiteral("Lieferschein_501"));
    EXPECT_EQ(jobs_.back().job.fileName, QStringLiteral("Lieferschein 501 2026-12-13"));
    EXPECT_EQ(Wert("SELECT LetztLiefSNr FROM Globals"), "501");
    // The question was answered with no, so the invoice is not stored either; the delivery note
    // leaves its trace in the counter alone.
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Dokumente"), "0");
    messages_.Verify();
}

// A delivery note the printer refuses keeps no number: the next one takes
// it, so the delivery notes' numbers have no gap.
TEST_F(PrintRunTest, ARefusedDeliveryNoteLeavesItsNumberToTheNext) {
    // Refuses by job title and hands everything else to the recording base, so the invoice of the
    // same run still gets through.
    struct OhneLieferschein : testsupport::RecordingTarget {
        using RecordingTarget::RecordingTarget;
        bool Print(const report::PageSet& seiten, const report::PrintJob& job) override {
            if (job.title.startsWith(QStringLiteral("Lieferschein_"))) return false;
            return RecordingTarget::Print(seiten, job);
        }
    };
    print::Drucker().SetTarget(std::make_unique<OhneLieferschein>(kDrucker, &jobs_));
    const auto mitLieferschein = [](print::TFDruckereinstellungen& d) {
        d.ChLS->setChecked(true);
        d.CBLief->setEditText("Lieferschein2");
    };
    testsupport::Click(Vorschau());
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDruckereinstellungen", [&](QDialog& f) {
            mitLieferschein(static_cast<print::TFDruckereinstellungen&>(f));
            testsupport::Click(f, "BitBtn1");
        });
        // The error comes after the save question, so both are scripted here in that order.
        messages_.Expect("Frage ...", "Soll das Dokument gespeichert werden?", ui::mrNo)
            .Expect("Fehler ...", "Der Druckauftrag Lieferschein_501 wurde nicht gedruckt.\r\n"
                                  "Der Drucker Testdrucker hat den Druckauftrag nicht angenommen.");
        testsupport::Click(Vorschau());
        dialogs.Verify();
    }
    messages_.Verify();
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(jobs_[0].job.title, QStringLiteral("Rneu"));
    // The message has named 501, but the counter still stands at 500: the number counts as used
    // when the printer has accepted the job.
    EXPECT_EQ(Wert("SELECT LetztLiefSNr FROM Globals"), "500");

    // An accepting printer takes over while jobs_ keeps the first invoice, so the second run's
    // invoice and delivery note bring the count to three.
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>(kDrucker, &jobs_));
    Rechnung(3);
    testsupport::Click(Vorschau());
    Drucken(mitLieferschein);
    messages_.Verify();
    ASSERT_EQ(jobs_.size(), 3u);
    EXPECT_EQ(jobs_.back().job.title, QStringLiteral("Lieferschein_501"));
    EXPECT_EQ(Wert("SELECT LetztLiefSNr FROM Globals"), "501");
}

TEST_F(PrintRunTest, TraysOfAnotherPrinterAreKeptAndCancelKeepsTheStoredLine) {
    TFormHaupt& h = *h_;
    // The stored name begins with the current printer's name. A comparison by prefix would wrongly
    // offer "X (1)" and "Y (2)" here; the name has to match up to the bar.
    Sql("UPDATE Globals SET Druckerschacht = 'Testdrucker Laser|X (1)|Y (2)'");
    testsupport::Click(Vorschau());
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDruckereinstellungen", [](QDialog& f) {
            auto& d = static_cast<print::TFDruckereinstellungen&>(f);
            // Not the other printer's choice.
            EXPECT_EQ(d.ComboBox1->currentText(), QStringLiteral("Fach 1 (257)"));
            // Without a stored line for this printer, both boxes fall back to its first tray.
            EXPECT_EQ(d.ComboBox2->currentText(), QStringLiteral("Fach 1 (257)"));
        }, ui::mrCancel);
        testsupport::Click(Vorschau());
    }
    // Leaving the preview stores the choice shown, and keeps the other line.
    messages_.Expect("Achtung...", "Die Bearbeitung ohne speichern beenden?\r\n\r\n\xC4nderungen gehen verloren!",
                     ui::mrYes);
    // Cancelling the dialog has left the page view open; ending the edit is what stores the tray
    // choice.
    h.ReAbbruchClick();
    // The other printer's line stays in place and this printer's line is added after a line break.
    EXPECT_EQ(Wert("SELECT Druckerschacht FROM Globals"),
              "Testdrucker Laser|X (1)|Y (2)\r\nTestdrucker|Fach 1 (257)|Fach 1 (257)");

    // A preview left without the dialog writes nothing.
    Sql("UPDATE Globals SET Druckerschacht = 'Testdrucker|A (1)|B (2)'");
    Rechnung(3);
    testsupport::Click(Vorschau());
    messages_.Expect("Achtung...", "Die Bearbeitung ohne speichern beenden?\r\n\r\n\xC4nderungen gehen verloren!",
                     ui::mrYes);
    h.ReAbbruchClick();
    // The stored line survives even though the printer has no trays of these names, because no
    // dialog was opened that could have replaced the choice.
    EXPECT_EQ(Wert("SELECT Druckerschacht FROM Globals"), "Testdrucker|A (1)|B (2)");
    messages_.Verify();
}

TEST_F(PrintRunTest, TrayEntriesSetTheBinOrStop) {
    TFormHaupt& h = *h_;
    // The number is taken from the parentheses at the end of the entry, and the matching tray
    // supplies the keyword.
    EXPECT_TRUE(h.SchachtEinstellen("Fach 2 (258)"));
    EXPECT_EQ(print::Drucker().Bin(), 258);
    EXPECT_EQ(print::Drucker().Tray().keyword, QStringLiteral("tray-258"));
    // An entry without a number is accepted and leaves the bin alone: 258 is still the value from
    // the call before.
    EXPECT_TRUE(h.SchachtEinstellen("Fach 2"));
    EXPECT_EQ(print::Drucker().Bin(), 258);
    // Parentheses without a readable number set the bin to 1 and drop the keyword, so that no tray
    // of an earlier call lingers.
    EXPECT_TRUE(h.SchachtEinstellen("Fach 2 (abc)"));
    EXPECT_EQ(print::Drucker().Bin(), 1);
    EXPECT_TRUE(print::Drucker().Tray().keyword.isEmpty());
    // The literal is split because 'f' is a hexadecimal digit: written in one piece, the escape
    // \xFC would swallow it.
    messages_.Expect("Fehler", "Fehler bei Bereichspr\xFC" "fung", ui::mrOk);
    // The false result tells the caller to stop; the entries above returned true.
    EXPECT_FALSE(h.SchachtEinstellen("(40000)"));
    messages_.Verify();
}

TEST_F(PrintRunTest, BatchHooksPrintLoadedDocumentsOnlyAndSignalThePrinter) {
    print::TDruckDienst& dienst = print::DruckDienst();
    testsupport::Click(Vorschau());
    // Prints the shown pages without a dialog or a save question, as one job over all pages.
    EXPECT_TRUE(dienst.VorschauDrucken());
    ASSERT_EQ(jobs_.size(), 1u);
    EXPECT_EQ(jobs_[0].job.from, 1);
    EXPECT_EQ(jobs_[0].job.to, h_->Druckseiten.PageCount());
    // Drops the pages, so the next call has nothing to print unless another document has been
    // loaded.
    dienst.VorschauBeenden();
    // The next document is missing: nothing, never the old pages, and the
    // batch is told.
    messages_.Expect("Fehler ...", "Der Druckauftrag Rneu wurde nicht gedruckt.\r\nEs gibt keine Seite zu drucken.");
    EXPECT_FALSE(dienst.VorschauDrucken());
    EXPECT_EQ(jobs_.size(), 1u);
    messages_.Verify();

    // Connected before the printer is chosen, since a spy records just what is emitted after its
    // creation.
    QSignalSpy geaendert(&dienst, &print::TDruckDienst::DruckerGeaendert);
    ScriptedDialogs dialogs;
    dialogs.Expect("TFDruckerwahl", [&](QDialog& f) {
        auto& w = static_cast<print::TFDruckerwahl&>(f);
        w.CBDrucker->setCurrentText(report::kPdfTarget);
        w.EdPdfOrdner->setText(QString::fromStdString(dir_.File("pdf")));
    });
    dienst.DruckerWaehlen();
    ASSERT_EQ(geaendert.count(), 1);
    // The signal carries the name of the new printer, which must agree with the global printer's
    // own.
    EXPECT_EQ(geaendert.at(0).at(0).toString(), report::kPdfTarget);
    EXPECT_EQ(print::Drucker().Name(), report::kPdfTarget);
    print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>(kDrucker, &jobs_));
}

// A document without a layout name, so its layout box shows none: no file
// ".frmx" is looked for, the user picks one (cancelled: no pages and no
// message), and the document keeps the chosen one.
TEST_F(PrintRunTest, ABoxWithoutLayoutAsksForOne) {
    TFormHaupt& h = *h_;
    QComboBox& box = *h.findChild<QComboBox*>("CBFormular");
    // Rechnung() has put "Standard" in both places; both are emptied so that no name is left to
    // fall back on.
    h.Dokument.Formular = "";
    box.setCurrentIndex(-1);
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFFormularwahl", {}, ui::mrCancel);
        testsupport::Click(Vorschau());
        dialogs.Verify();
    }
    // After the cancelled choice the page view is open without pages. It is closed next, because
    // otherwise the button would mean print instead of preview.
    EXPECT_EQ(h.Druckseiten.PageCount(), 0);
    testsupport::Click(*h.findChild<QToolButton*>("SBVorschSchliessen"));
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFFormularwahl", [](QDialog& w) {
            QComboBox& wahl = testsupport::Child<QComboBox>(w, "CBFormular");
            wahl.setCurrentText(QStringLiteral("Standard"));
            testsupport::Click(w, "BOK");
        });
        testsupport::Click(Vorschau());
        dialogs.Verify();
    }
    EXPECT_GT(h.Druckseiten.PageCount(), 0);
    EXPECT_EQ(box.currentText(), QStringLiteral("Standard"));
    // The choice reaches the document as well as the box, so the picker need not ask for it again.
    EXPECT_EQ(h.Dokument.Formular, "Standard");
    messages_.Verify();
}

// A printer that takes no job: the user is told once, no further copy is
// sent, nothing is booked and the document stays on the page view.
TEST_F(PrintRunTest, ARefusedJobIsToldAndEndsTheRun) {
    TFormHaupt& h = *h_;
    // Counts the attempts instead of recording them, because a refused job leaves nothing in jobs_
    // to compare.
    struct Verweigert : testsupport::RecordingTarget {
        using RecordingTarget::RecordingTarget;
        bool Print(const report::PageSet&, const report::PrintJob&) override {
            ++versuche;
            return false;
        }
        int versuche = 0;
    };
    auto ziel = std::make_unique<Verweigert>(kDrucker);
    // Taken before the move. The printer then owns the object, whose address does not change, so
    // the counter can be read as long as this target is set.
    Verweigert& drucker = *ziel;
    print::Drucker().SetTarget(std::move(ziel));
    Sql("UPDATE Globals SET Schachtsteuerung = FALSE, Bestandsfuehrung = 'Rechnung'");
    testsupport::Click(Vorschau());
    ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible());
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFDruckereinstellungen", [](QDialog& f) {
            // An accepting printer would get three passes for this number; the single attempt
            // counted below shows that the run ended at the first refusal.
            static_cast<print::TFDruckereinstellungen&>(f).EdKopien->setText("2");
            testsupport::Click(f, "BitBtn1");
        });
        messages_.Expect("Frage ...", "Soll das Dokument gespeichert werden?", ui::mrNo);
        messages_.Expect("Fehler ...",
                         "Der Druckauftrag Rneu wurde nicht gedruckt.\r\n"
                         "Der Drucker Testdrucker hat den Druckauftrag nicht angenommen.");
        testsupport::Click(Vorschau());
        dialogs.Verify();
    }
    messages_.Verify();
    EXPECT_EQ(drucker.versuche, 1);
    EXPECT_TRUE(h.Bearbeitung);
    EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());
    // The copy number is back at its start, so a later attempt begins with the original again.
    EXPECT_EQ(h.KopieNr, 0);
}

// The two-copy run into "PDF-Datei": one file per job, left in pdf/ beside
// the test program to look at.
TEST_F(PrintRunTest, CopiesIntoPdfFilesOneFilePerJob) {
    const QString ordner = QCoreApplication::applicationDirPath() + QStringLiteral("/pdf");
    // Files of an earlier run would shift the numbered names and spoil the file count at the end.
    QDir(ordner).removeRecursively();
    print::Drucker().SetTarget(std::make_unique<report::PdfFolderTarget>(ordner));
    // The PDF target gets the same two trays as the test printer, so that page 1 and the rest
    // become separate jobs here too.
    trays_.trays[report::kPdfTarget] = trays_.trays[kDrucker];
    testsupport::Click(Vorschau());
    const int seiten = h_->Druckseiten.PageCount();
    Drucken(
        [](print::TFDruckereinstellungen& d) {
            d.ComboBox2->setCurrentIndex(1);
            d.EdKopien->setText("2");
        },
        ui::mrYes);
    // The copies' files say so.
    const QString name = QStringLiteral("Rechnung 1042 2026-12-13");
    // Three passes of two jobs. The original's second file gets " (2)"; both copies share the name
    // with "Kopie", so their four files are numbered through to " (4)".
    const QStringList namen = {name + ".pdf",       name + " (2).pdf",       name + " Kopie.pdf",
                               name + " Kopie (2).pdf", name + " Kopie (3).pdf", name + " Kopie (4).pdf"};
    for (int i = 0; i < namen.size(); ++i) {
        QFile f(ordner + u'/' + namen[i]);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << namen[i].toStdString();
        const QByteArray inhalt = f.readAll();
        EXPECT_TRUE(inhalt.startsWith("%PDF"));
        // Counts page objects: the lookahead leaves out the page tree's "/Pages". Latin-1 maps
        // each byte to one character, so the binary parts of the file do no harm.
        const auto pages = QString::fromLatin1(inhalt).count(QRegularExpression(QStringLiteral("/Type\\s*/Page(?!s)")));
        // Even files hold page 1, odd ones the remaining pages.
        EXPECT_EQ(pages, i % 2 == 0 ? 1 : seiten - 1) << namen[i].toStdString();
    }
    // Nothing beyond the six expected files may have been written.
    EXPECT_EQ(QDir(ordner).entryList(QDir::Files).size(), namen.size());
    messages_.Verify();
}

TEST_F(PrintRunTest, QuickEntryButtonLeavesThePageView) {
    TFormHaupt& h = *h_;
    testsupport::Click(Vorschau());
    ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible());
    testsupport::Click(*h.findChild<QToolButton*>("SBVorschSchliessen"));
    EXPECT_FALSE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_TRUE(h.Controls().PErfassungAlt->isVisible());
    // The button has its first role back, so the next click would draw the pages again.
    EXPECT_EQ(Vorschau().text(), QStringLiteral("&Vorschau"));
    EXPECT_EQ(h.Druckseiten.PageCount(), 0);
    EXPECT_TRUE(h.Bearbeitung);
    // The entry view is ready for typing: first row, second column.
    EXPECT_EQ(h.Positionen().currentIndex().row(), 0);
    EXPECT_EQ(h.Positionen().currentIndex().column(), 1);
    EXPECT_TRUE(jobs_.empty());
}

// F3 adds a row through its dialog, F4 opens the current row's dialog, Esc
// redraws, F5 the article history; a view-only document takes none of the
// editing keys.
TEST_F(PrintRunTest, KeysOfThePageView) {
    TFormHaupt& h = *h_;
    // Static because the registered function may be called after this test has returned, when a
    // local variable would be gone. It is reset below in case the test runs more than once in a
    // process.
    static int historie = 0;
    historie = 0;
    // Replaces the article history with a counter, so F5 opens no dialog that would need
    // scripting.
    shell::RegisterForm("TFArtikelhistorie", [] { ++historie; });
    testsupport::Click(Vorschau());
    ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible());
    h.show();
    h.activateWindow();
    // Key events reach a widget reliably only in an active window, so the test waits for it before
    // setting the focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
    Ansicht().setFocus();
    // A scripted dialog takes the focus; the program's own modal loop would
    // hand it back to the page view.
    const auto taste = [&](Qt::Key key) {
        h.activateWindow();
        // A failure here leaves the lambda alone; the key is then not sent and the checks after
        // the call fail.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&h));
        Ansicht().setFocus();
        QCoreApplication::processEvents();
        QTest::keyClick(&Ansicht(), key);
        QCoreApplication::processEvents();
    };
    {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFNeuePosition", {}, ui::mrCancel);
        taste(Qt::Key_F3);
        dialogs.Verify();
        EXPECT_GT(h.Druckseiten.PageCount(), 0);

        // F4 works on the current row, so one is selected first; row 0 is an article and opens the
        // material dialog.
        h.Dokument.Positionen.SetCurrent(0, 1);
        dialogs.Expect("TFMaterialposition", {}, ui::mrCancel);
        taste(Qt::Key_F4);
        dialogs.Verify();

        taste(Qt::Key_Escape);
        EXPECT_TRUE(h.Controls().PErfassungNeu->isVisible());
        EXPECT_GT(h.Druckseiten.PageCount(), 0);

        taste(Qt::Key_F5);
        EXPECT_EQ(historie, 1);
    }
    {
        // Without any expectation, a dialog opened by F3 or F4 would be an unscripted one.
        ScriptedDialogs keine;
        h.Editor.NurLesen = true;
        const int vorher = h.Dokument.Positionen.RowCount();
        taste(Qt::Key_F3);
        taste(Qt::Key_F4);
        keine.Verify();
        // An added row would show here even if no dialog had appeared.
        EXPECT_EQ(h.Dokument.Positionen.RowCount(), vorher);
        h.Editor.NurLesen = false;
    }
    EXPECT_TRUE(jobs_.empty());
}

// The page view's "Abbrechen" leaves the document unsaved after the question.
TEST_F(PrintRunTest, CancelOnThePageViewEndsTheEditUnsaved) {
    TFormHaupt& h = *h_;
    testsupport::Click(Vorschau());
    ASSERT_TRUE(h.Controls().PErfassungNeu->isVisible());
    auto& abbruch = *h.findChild<QToolButton*>("SpeedButton10");
    // The literal is converted to the program's ANSI code page, the encoding in which the messages
    // are compared; the tray test writes the same first letter as \xC4.
    const std::string frage(rtl::AnsiString("Die Bearbeitung ohne speichern beenden?\r\n\r\nÄnderungen gehen verloren!"_ansi));
    // Answering no must keep the edit, so the same button can ask again for the second half of the
    // test.
    messages_.Expect("Achtung...", frage, ui::mrNo);
    testsupport::Click(abbruch);
    EXPECT_TRUE(h.Bearbeitung);
    messages_.Expect("Achtung...", frage, ui::mrYes);
    testsupport::Click(abbruch);
    messages_.Verify();
    EXPECT_FALSE(h.Bearbeitung);
    EXPECT_FALSE(h.Controls().PErfassungNeu->isVisible());
    EXPECT_EQ(Wert("SELECT count(*) FROM Dokumente"), "0");
    EXPECT_TRUE(jobs_.empty());
}

}  // namespace
