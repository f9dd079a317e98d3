// The print preview of what is no document ("TFPreview") opened through the
// main form's registry as its callers do: the cash count, the project cost
// comparison, a dunning letter's layout, copies and ranges into the recording
// printer, zoom buttons, the double click and a missing layout.
#include <gtest/gtest.h>

#include <QScreen>

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QCheckBox>
#include <QTest>
#include <QToolButton>

#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "app/print/print_preview_form.h"
#include "app/print/print_service.h"
#include "app/shell/main_form.h"
#include "app/shell/clock.h"
#include "app/shell/masterdata_seam.h"
#include "app/shell/program_paths.h"
#include "platform/report/page_view.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/app/print/render_fixtures.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

using namespace rtl::literals;
using rtl::AnsiString;
using shell::TFormHaupt;
using testsupport::RecordedJob;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

// Callers choose the band, the vertical position and the text; left edge, size and font are fixed.
// Fields stacked in one band therefore need steps larger than the height of 45, such as 700, 760,
// 820 and 880 in the cash count.
print::TFormularObjekt Feld(std::string_view bereich, int32_t y, const char* text) {
    print::TFormularObjekt o;
    o.Bereich = AnsiString(bereich);
    o.Typ = print::otTextfeld;
    o.X = 200;
    o.Y = y;
    o.Width = 1500;
    o.Height = 45;
    o.Text = text;
    o.FontName = "DejaVu Sans";
    o.FontSize = 9;
    return o;
}

// A test sets the document state on the main form (grid rows, kind, number), saves the layouts it
// needs, and opens the preview through Zeigen. The checks run in Zeigen's callback, because the
// pages belong to the shown dialog. Whatever the recording printer accepts is appended to jobs_.
class PrintPreviewTest : public ::testing::Test {
protected:
    // The order matters: the environment must stand before the program starts, the SQL needs the
    // started form, and the layout file must exist before the layout boxes are filled from the
    // database directory.
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten();
        ASSERT_FALSE(h_->Abbruch);
        // The next invoice number is then 1042, which the invoice test expects in job titles, on
        // the pages and afterwards in this table.
        testsupport::Ausfuehren(*h_, "UPDATE Globals SET LetztRechNr = 1041, Kopien = 0");
        // "Standard": the renderer tests' layout with the copy in the footer.
        print::TFormularModell modell = printtest::Test500().Modell;
        // This footer makes the copy readable in the page text: the first print of the invoice
        // holds no "Kopie", the second holds "Kopie 1".
        modell.Objekte.push_back(Feld(print::kFuss, 100, "@Kopie@ @KopieNr@"));
        Speichern(modell, "Standard");
        // Read after saving, so that "Standard" is among the entries when setCurrentText selects
        // it below.
        print::FormulareEinlesen(h_->DBPfad, *h_->findChild<QComboBox*>("CBFormular"),
                                 *h_->findChild<QComboBox*>("CBFormular1"));
        h_->findChild<QComboBox*>("CBFormular")->setCurrentText("Standard");
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker", &jobs_));
    }
    // The printer and the editor services are global and outlive the fixture. The target holds a
    // pointer to jobs_, so it is replaced before jobs_ is destroyed, and the project sums callback
    // is cleared so that it cannot reach the next test. The form goes before the environment it
    // runs in.
    void TearDown() override {
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
        shell::EditorDienste().ProjektSummen = nullptr;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }
    void Speichern(print::TFormularModell modell, const std::string& name) {
        print::TLayoutMeldung meldung;
        // A failed ASSERT leaves just this helper; the calling test runs on with the layout
        // unsaved. The same holds for Zeigen.
        ASSERT_TRUE(print::LayoutSpeichern(modell, h_->DBPfad + "/" + name + ".frmx", meldung)) << meldung.Text;
    }
    // The grid of n article rows and the print kind.
    void Zeilen(int n, char art) {
        const auto zeilen = printtest::Artikelzeilen(n);
        // The row count is set first, so that Zeile(r) addresses an existing row for r from 0 to n
        // - 1.
        h_->Dokument.Positionen.SetRowCount(n);
        for (int r = 0; r < n; ++r) h_->Dokument.Positionen.Zeile(r) = zeilen[static_cast<size_t>(r)];
        // The kind letter decides which layout and which values the preview takes: here 'Z' is the
        // cash count, 'M' a dunning letter, 'N' the cost comparison and 'R' an invoice.
        h_->DokKopf.DokArt = art;
        h_->Editor.ReNr = "neu";
        h_->Editor.ReDat = "13.12.2026";
    }
    // Shows "TFPreview" as its callers do; fill runs while it shows.
    void Zeigen(const std::function<void(print::TFPreview&)>& fill) {
        ScriptedDialogs dialogs;
        // The expectation must stand before the form is shown, since showing is modal. The cast
        // relies on the registry name "TFPreview" belonging to that class. After fill has run, the
        // dialog ends with mrCancel.
        dialogs.Expect("TFPreview", [&](QDialog& f) { fill(static_cast<print::TFPreview&>(f)); }, ui::mrCancel);
        ASSERT_TRUE(shell::ShowRegisteredForm("TFPreview"));
        dialogs.Verify();
    }
    // The page index starts at 0 here, while the page numbers in a print job start at 1.
    static std::vector<std::string> Texte(const print::TFPreview& f, int seite) {
        return printtest::Texte(f.Seiten(), seite);
    }
    // Compares whole texts, not parts: "3" is found when a field prints exactly "3", not when it
    // occurs inside an amount.
    static bool Hat(const std::vector<std::string>& texte, const std::string& text) {
        return std::find(texte.begin(), texte.end(), text) != texte.end();
    }

    // Declared first and so destroyed last: the directory outlasts the other members that work
    // with files below it.
    testsupport::TempDir dir_;
    std::filesystem::path programm_;
    std::filesystem::path home_;
    ScriptedMessages messages_;
    std::unique_ptr<TFormHaupt> h_;
    // Declared last and so destroyed first, which is why TearDown has to detach the printer from
    // it beforehand.
    std::vector<RecordedJob> jobs_;
};

TEST_F(PrintPreviewTest, CashCountPrintsCountsAndTotals) {
    print::TFormularModell bargeld = printtest::Test500().Modell;
    bargeld.Objekte.push_back(Feld(print::kKopf1, 700, "@Euro50@"));
    bargeld.Objekte.push_back(Feld(print::kKopf1, 760, "@Euro50ges@"));
    // The count of 20 euro notes is "0". Both placeholders then print nothing, and "Zwanziger "
    // with its trailing space remains, as checked below.
    bargeld.Objekte.push_back(Feld(print::kKopf1, 820, "Zwanziger @Euro20@@Euro20ges@"));
    bargeld.Objekte.push_back(Feld(print::kKopf1, 880, "Summe @Gesamt@"));
    Speichern(bargeld, "Bargeld");
    // The cash count form as its owner names it, with 3 notes of 50 euro.
    auto* zaehlung = new QDialog(h_.get());
    // The preview finds the counts by object name, so the dialog's name and those of its edit
    // fields are part of the contract. The main form is the parent and deletes the dialog.
    zaehlung->setObjectName("TFKassenprotokoll");
    for (int i = 1; i <= 15; ++i) {
        // Edit4 holds the 50 euro notes: 3 notes print as "3" for @Euro50@ and as 3 * 50 = "150,00
        // €" for @Euro50ges@.
        auto* e = new QLineEdit(i == 4 ? "3" : "0", zaehlung);
        e->setObjectName(QStringLiteral("Edit%1").arg(i));
    }
    // Set by hand to match the 3 * 50 euro above, because the plain QDialog standing in for the
    // cash count adds up nothing.
    h_->Bargeldsummen.Gesamt = rtl::Currency::FromInt(150);
    Zeilen(1, 'Z');
    h_->Dokument.Positionen.SetRowCount(1);
    Zeigen([&](print::TFPreview& f) {
        EXPECT_EQ(f.windowTitle(), QStringLiteral("Druckvorschau [Testdrucker]"));
        EXPECT_TRUE(f.windowState() & Qt::WindowMaximized);
        ASSERT_EQ(f.Seiten().PageCount(), 1);
        const auto texte = Texte(f, 0);
        EXPECT_TRUE(Hat(texte, "3"));
        EXPECT_TRUE(Hat(texte, "150,00 €"));
        EXPECT_TRUE(Hat(texte, "Zwanziger "));
        EXPECT_TRUE(Hat(texte, "Summe 150,00 €"));
        // The number of prints: the count itself, no copy besides it.
        EXPECT_EQ(f.EdKopien->text(), QStringLiteral("1"));
        EXPECT_EQ(f.Ebis->text(), QStringLiteral("1"));
        EXPECT_TRUE(f.CBalle->isChecked());
        EXPECT_TRUE(f.PrintButton->isEnabled());
        testsupport::Click(*f.SBZoomGanz);
        testsupport::SaveScreenshot(f, "TFPreview-ganz.png");
    });
    // Opening the preview and zooming in it must not send a job to the printer.
    EXPECT_TRUE(jobs_.empty());
}

TEST_F(PrintPreviewTest, AMissingLayoutShowsTheErrorAndNoPages) {
    // std::filesystem::remove returns false for a file that does not exist, so the test works
    // whether or not the start has put this layout there.
    std::filesystem::remove(shell::Native(h_->DBPfad + "/Bargeld.frmx"));
    Zeilen(3, 'Z');
    // Compares just the beginning of the message. It has to be expected before Zeigen, because the
    // layout is loaded while the form opens.
    messages_.ExpectStart("Fehler ...", "Formular - ");
    Zeigen([&](print::TFPreview& f) {
        EXPECT_EQ(f.Seiten().PageCount(), 0);
        EXPECT_FALSE(f.PrintButton->isEnabled());
        EXPECT_TRUE(f.Formular().Modell.Objekte.empty());
    });
    messages_.Verify();
}

// A dunning letter whose layout box names no layout (the dunning form
// has not been shown): the user picks one of the client's dunning layouts
// instead of a file "Formular fehlt!.frmx" being looked for. A printer
// that refuses the letter is told, and nothing asks to raise the levels.
TEST_F(PrintPreviewTest, ALetterWithoutLayoutAsksForOneAndARefusedPrintRaisesNothing) {
    Zeilen(2, 'M');
    testsupport::RecordingTarget* drucker = nullptr;
    {
        // The printer takes ownership of the target, but the object stays where it is, so the raw
        // pointer can still switch on the refusal afterwards.
        auto ziel = std::make_unique<testsupport::RecordingTarget>("Testdrucker", &jobs_);
        drucker = ziel.get();
        print::Drucker().SetTarget(std::move(ziel));
    }
    drucker->refuse = true;
    // As a window manager that ignores the maximised state leaves it.
    print::TFPreview& vorschau = h_->Formular<print::TFPreview>();
    vorschau.setWindowState(Qt::WindowNoState);
    vorschau.resize(100, 30);
    ScriptedDialogs dialogs;
    // The preview is scripted first because it opens first, yet its callback expects the page to
    // be drawn already. The layout picker scripted below has therefore been answered by the time
    // this runs.
    dialogs.Expect("TFPreview", [&](QDialog& d) {
        auto& f = static_cast<print::TFPreview&>(d);
        const QRect platz = f.screen()->availableGeometry();
        EXPECT_GE(f.width(), platz.width() / 2);
        EXPECT_GE(f.height(), platz.height() / 2);
        EXPECT_EQ(f.Formular().Modell.Name, "Mahnung");
        ASSERT_EQ(f.Seiten().PageCount(), 1);
        testsupport::SaveScreenshot(f, "TFPreview-Mahnung-shipped.png");
        // The title is the kind label, an underscore and the number. This test sets no label,
        // which leaves "_neu".
        messages_.Expect("Fehler ...", "Der Druckauftrag _neu wurde nicht gedruckt.\r\nDer Drucker Testdrucker hat "
                                       "den Druckauftrag nicht angenommen.");
        // Two prints are asked for but one message is expected: the first refusal ends the run,
        // and the copy number is back at 0.
        f.EdKopien->setText("2");
        testsupport::Click(*f.PrintButton);
        messages_.Verify();
        EXPECT_EQ(f.KopieNr(), 0);
    }, ui::mrCancel);
    // Asked while the preview shows, before the pages are drawn.
    dialogs.Expect("TFFormularwahl", [](QDialog& w) {
        QComboBox& wahl = testsupport::Child<QComboBox>(w, "CBFormular");
        // The picker offers the dunning layout alone; "Standard", saved in SetUp, is not among its
        // entries.
        EXPECT_EQ(wahl.count(), 1);
        EXPECT_EQ(wahl.currentText(), QStringLiteral("Mahnung"));
        testsupport::SaveScreenshot(w, "TFFormularwahl.png");
        testsupport::Click(w, "BOK");
    });
    ASSERT_TRUE(shell::ShowRegisteredForm("TFPreview"));
    dialogs.Verify();
    EXPECT_TRUE(jobs_.empty());
}

TEST_F(PrintPreviewTest, CopiesRangesAndNegativeCopiesOfAnInvoice) {
    // Forty rows need a second page, so that a page range can be told from the whole document.
    Zeilen(40, 'R');
    // The kind label as the editor shows it.
    h_->findChild<QLabel*>("DokArt")->setText("Rechnung");
    Zeigen([&](print::TFPreview& f) {
        ASSERT_EQ(f.Seiten().PageCount(), 2);
        EXPECT_EQ(f.Ebis->text(), QStringLiteral("2"));
        // Two prints: the second is copy 1.
        f.EdKopien->setText("2");
        testsupport::Click(*f.PrintButton);
        // Each print is a job of its own over the full range. EdKopien is the total here, so "2"
        // means the original and one copy.
        ASSERT_EQ(jobs_.size(), 2u);
        for (const RecordedJob& j : jobs_) {
            EXPECT_EQ(j.job.title, QStringLiteral("Rechnung_1042"));
            EXPECT_EQ(j.job.from, 1);
            EXPECT_EQ(j.job.to, 2);
        }
        // The copy's file says so.
        EXPECT_EQ(jobs_[0].job.fileName, QStringLiteral("Rechnung 1042 2026-12-13"));
        // The suffix keeps the copy's file from having the same name as the original's.
        EXPECT_EQ(jobs_[1].job.fileName, QStringLiteral("Rechnung 1042 2026-12-13 Kopie"));
        EXPECT_FALSE(jobs_[0].pageTexts.front().contains("Kopie"));
        EXPECT_TRUE(jobs_[1].pageTexts.front().contains("Kopie 1"));
        EXPECT_TRUE(jobs_[0].pageTexts.front().contains("Rechnung 1042"));
        EXPECT_EQ(f.KopieNr(), 0);
        // Pages 2 to 2 only; then a copy count that is no number: one pass.
        jobs_.clear();
        // With "all" unchecked the two range fields count; until then they are ignored.
        f.CBalle->setChecked(false);
        f.Evon->setText("2");
        f.Ebis->setText("2");
        f.EdKopien->setText("x");
        testsupport::Click(*f.PrintButton);
        ASSERT_EQ(jobs_.size(), 1u);
        EXPECT_EQ(jobs_[0].job.from, 2);
        EXPECT_EQ(jobs_[0].job.to, 2);
        // No print or a negative count: nothing.
        for (const char* keine : {"0", "-1"}) {
            jobs_.clear();
            f.EdKopien->setText(keine);
            testsupport::Click(*f.PrintButton);
            EXPECT_TRUE(jobs_.empty()) << keine;
        }
    });
    // The counter has moved by exactly one from 1041, although the print button was clicked four
    // times.
    EXPECT_EQ(testsupport::Zeilen(*h_, "SELECT LetztRechNr FROM Globals"), "1042");
}

TEST_F(PrintPreviewTest, CostComparisonAndDunningLayouts) {
    print::TFormularModell naka = printtest::Test500().Modell;
    // Invoices less costs give the profit: 1000,00 - 350,60 = 649,40.
    naka.Objekte.push_back(Feld(print::kFuss, 100, "K @Kosten@ R @Rechnungen@ G @Gewinn@"));
    naka.Objekte.push_back(Feld(print::kKopf1, 700, "@Dokumentart@"));
    Speichern(naka, "Naka");
    shell::EditorDienste().ProjektSummen = [](rtl::Currency& rechnungen, rtl::Currency& kosten) {
        rechnungen = rtl::Currency::FromInt(1000);
        // The raw value counts ten-thousandths: 3506000 / 10000 = 350,60, the sum of the two rows'
        // 300,10 and 50,50.
        kosten = rtl::Currency::FromRaw(3506000);
    };
    // The rows as the project card fills them: one per cost type.
    Zeilen(2, 'N');
    const char* arten[] = {"Material", "Fremdleistung"};
    const char* summen[] = {"300,10", "50,50"};
    for (int r = 0; r < 2; ++r) {
        auto& z = h_->Dokument.Positionen.Zeile(r);
        // The article rows from Zeilen are overwritten in these columns; the other cells keep what
        // they had.
        z[0] = std::to_string(r);
        z[1] = arten[r];
        z[3] = std::to_string(r + 1);
        z[4] = z[6] = summen[r];
    }
    h_->AktProjektnummer = 7;
    Zeigen([&](print::TFPreview& f) {
        ASSERT_EQ(f.Seiten().PageCount(), 1);
        const auto texte = Texte(f, 0);
        // Money with its thousands grouped, as everywhere.
        EXPECT_TRUE(Hat(texte, "K 350,60 R 1.000,00 G 649,40"));
        EXPECT_TRUE(Hat(texte, "Nachkalkulation"));
        EXPECT_TRUE(Hat(texte, "Fremdleistung"));
        testsupport::Click(*f.SBZoomGanz);
        testsupport::SaveScreenshot(f, "cost-comparison.png");
    });

    // A dunning letter takes the layout chosen in the dunning form.
    print::TFormularModell mahnung = printtest::Test500().Modell;
    mahnung.Objekte.push_back(Feld(print::kKopf1, 700, "Mahnung an @Name1@"));
    Speichern(mahnung, "Mahnung1");
    // Found by object name like the cash count form. With this dialog present its box supplies the
    // layout and no picker is shown, unlike in the test of the refused letter.
    auto* start = new QDialog(h_.get());
    start->setObjectName("TFMahnwesenStart");
    auto* box = new QComboBox(start);
    box->setObjectName("CBFormular");
    // The first item added to an empty box becomes the current one, so "Mahnung1" is selected
    // without a further call.
    box->addItem("Mahnung1");
    Zeilen(2, 'M');
    h_->DokKopf.Name1 = "Muster GmbH";
    Zeigen([&](print::TFPreview& f) {
        ASSERT_EQ(f.Seiten().PageCount(), 1);
        EXPECT_TRUE(Hat(Texte(f, 0), "Mahnung an Muster GmbH"));
    });
}

TEST_F(PrintPreviewTest, ZoomButtonsAndTheDoubleClick) {
    Zeilen(3, 'R');
    Zeigen([&](print::TFPreview& f) {
        report::PageView& v = *f.PrintPreview;
        EXPECT_EQ(v.Zoom(), 100);
        // Twelve equal whole-number steps cannot add up to the 100 points between 100 and 200, so
        // the result shows the upper limit. The eight clicks down to 50 show the lower one in the
        // same way.
        for (int i = 0; i < 12; ++i) testsupport::Click(*f.SBZoomPlus);
        EXPECT_EQ(v.Zoom(), 200);
        v.SetZoom(100);
        for (int i = 0; i < 8; ++i) testsupport::Click(*f.SBZoomMinus);
        EXPECT_EQ(v.Zoom(), 50);
        testsupport::Click(*f.SBZoomBreite);
        EXPECT_EQ(v.Mode(), report::ZoomMode::PageWidth);
        testsupport::Click(*f.SBZoomHoehe);
        EXPECT_EQ(v.Mode(), report::ZoomMode::PageHeight);
        testsupport::Click(*f.SBZoomGanz);
        EXPECT_EQ(v.Mode(), report::ZoomMode::WholePage);
        // A double click tells where the mouse was pressed, in paper units.
        const QPoint punkt = v.PaperToScreen(QPointF(1000, 500)).toPoint();
        messages_.ExpectStart("Test ...", "X:");
        QTest::mousePress(v.viewport(), Qt::LeftButton, {}, punkt);
        QTest::mouseRelease(v.viewport(), Qt::LeftButton, {}, punkt);
        QTest::mouseDClick(v.viewport(), Qt::LeftButton, {}, punkt);
        messages_.Verify();
        ASSERT_FALSE(messages_.Shown().empty());
        // For "X:1000, Y:500" the comma is at 6: substr(2, 4) gives "1000", and substr(10) skips
        // the four characters of ", Y:" and gives "500".
        const std::string text = messages_.Shown().back().Text;
        const auto komma = text.find(", Y:");
        ASSERT_NE(komma, std::string::npos);
        // The point was rounded to whole pixels for the click, so converting it back may miss the
        // paper position by a few units.
        EXPECT_NEAR(std::stoi(text.substr(2, komma - 2)), 1000, 5);
        EXPECT_NEAR(std::stoi(text.substr(komma + 4)), 500, 5);
    });
}

// What each print of the preview holds, as the name of its PDF file.
TEST_F(PrintPreviewTest, APrintIsNamedForWhatItHolds) {
    // A fixed day makes the names predictable: the letter and the cash count carry it, while the
    // evaluation carries its date range and invoice and credit note carry the editor's date.
    shell::SetToday(rtl::EncodeDate(2026, 4, 15));
    h_->DruckDatumVon = rtl::EncodeDate(2026, 1, 1);
    h_->DruckDatumBis = rtl::EncodeDate(2026, 3, 31);
    h_->AktProjektnummer = 17;
    h_->Editor.ReNr = "1042";
    h_->Editor.ReDat = "13.12.2026";
    // A dunning letter is named for Name1 and falls back to the customer number 10005 when that is
    // empty.
    const struct {
        char art;
        const char* name1;
        const char* datei;
    } faelle[] = {
        {'M', "Stadt Musterstadt", "Mahnung Stadt Musterstadt 2026-04-15"},
        {'M', "", "Mahnung 10005 2026-04-15"},
        {'Z', "", "Kassenzählung 2026-04-15"},
        {'N', "", "Nachkalkulation Projekt 17 2026-04-15"},
        {'F', "", "Auswertung 2026-01-01 bis 2026-03-31"},
        {'R', "", "Rechnung 1042 2026-12-13"},
        {'G', "", "Gutschrift 1042 2026-12-13"},
    };
    print::TFPreview& vorschau = h_->Formular<print::TFPreview>();
    // An empty function object would throw when called in the loop, hence the fatal check first.
    ASSERT_TRUE(vorschau.Quelle.Dateiname);
    for (const auto& f : faelle) {
        // The name is computed from the main form's state at the moment of the call, so one
        // preview that is never shown serves all cases.
        h_->DokKopf.DokArt = f.art;
        h_->DokKopf.Kundennummer = "10005";
        h_->DokKopf.Name1 = f.name1;
        EXPECT_EQ(vorschau.Quelle.Dateiname(), QString::fromUtf8(f.datei)) << f.art;
    }
}

}  // namespace
