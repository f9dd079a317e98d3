// The archive batch print of the journal through the started main form:
// every listed document loaded, drawn through its layout and printed as
// one job to a recording printer, with the copy mark of "als Kopie
// drucken"; a document gone since the selection is told and not counted;
// the stop button ends after the current document; a failing rendering
// ends the run with everything restored. However a run ends, the main
// window is back in the list's state with nothing held; a document held by
// another workstation is told and skipped; a load that fails holds nothing.

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QCheckBox>

#include "app/accounting/accounting_forms.h"
#include "app/accounting/rabuch_start.h"
#include "app/print/layout_model.h"
#include "app/print/layout_writer.h"
#include "app/print/main_form_layouts.h"
#include "app/print/print_service.h"
#include "app/shell/clock.h"
#include "app/shell/document_hold.h"
#include "tests/app/accounting/rabuch_client.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/list_state.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "platform/ui/message_service.h"
#include "tests/support/ui/recording_printer.h"
#include "ui_TFRABuchStart.h"

namespace {

using testsupport::Click;
using testsupport::RecordedJob;

print::TFormularObjekt Feld(std::string_view bereich, int32_t y, const char* text) {
    print::TFormularObjekt o;
    o.Bereich = print::AnsiString(bereich);
    o.Typ = print::otTextfeld;
    o.X = 200;
    o.Y = y;
    o.Width = 1500;
    o.Height = 45;
    o.Text = text;
    o.FontName = "DejaVu Sans";
    o.FontSize = 9;
    o.Align = print::taLinks;
    return o;
}

class RABuchStapelTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        h_ = testsupport::AlsAdminStarten();
        ASSERT_FALSE(h_->Abbruch);
        shell::SetToday(rtl::EncodeDate(2026, 11, 30));
        accounting::BuchhaltungsformulareAnmelden(*h_);
        testsupport::RABuchAnlegen(*h_);
        testsupport::Ausfuehren(*h_, "UPDATE Dokumente SET Formular = 'Standard'");
        print::TFormularModell modell;
        modell.Name = "Standard";
        modell.Allgemein = print::DokumentVorgaben();
        modell.Allgemein.HoeheKopf1 = 500;
        modell.Objekte = {Feld(print::kKopf1, 100, "Rechnung @Dokumentnummer@"), Feld(print::kKopf1, 200, "@Kopie@")};
        print::TLayoutMeldung meldung;
        ASSERT_TRUE(print::LayoutSpeichern(modell, h_->DBPfad + "/Standard.frmx", meldung));
        print::FormulareEinlesen(h_->DBPfad, *h_->findChild<QComboBox*>("CBFormular"),
                                 *h_->findChild<QComboBox*>("CBFormular1"));
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>("Testdrucker", &jobs_));
        f_ = &h_->Formular<accounting::TFRABuchStart>();
        f_->show();
        f_->Controls().DateVon1->setDate(QDate(2026, 11, 1));
        f_->Controls().DateBis1->setDate(QDate(2026, 11, 30));
    }
    void TearDown() override {
        print::DruckDienst().VorschauAnzeigen = [h = h_.get()] { h->VorschauAnzeigen(); };
        print::Drucker().SetTarget(std::make_unique<testsupport::RecordingTarget>());
        f_->hide();
        messages_.Verify();
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    int Id(const char* nummer) {
        return std::stoi(testsupport::Zeilen(
            *h_, std::string("SELECT ID FROM Dokumente WHERE Nummer = ") + nummer));
    }

    // The jobs' titles.
    std::vector<std::string> Jobs() const {
        std::vector<std::string> out;
        for (const RecordedJob& j : jobs_) {
            out.push_back(j.job.title.toStdString());
        }
        return out;
    }

    testsupport::TempDir dir_;
    std::filesystem::path programm_, home_;
    std::unique_ptr<shell::TFormHaupt> h_;
    testsupport::ScriptedMessages messages_;
    std::vector<RecordedJob> jobs_;
    accounting::TFRABuchStart* f_ = nullptr;
};

TEST_F(RABuchStapelTest, EveryListedDocumentOneJobWithTheCopyMark) {
    QStringList fortschritt;
    print::TDruckDienst& dienst = print::DruckDienst();
    dienst.VorschauAnzeigen = [this, &fortschritt] {
        fortschritt << f_->Controls().LBatchdruck->text();
        EXPECT_TRUE(f_->StapeldruckAktiv);
        EXPECT_TRUE(h_->ErfassungNeuAktiv);
        h_->VorschauAnzeigen();
    };
    // The administrator enters in the grid; the run prints from the page.
    ASSERT_FALSE(h_->ErfassungNeuAktiv);
    messages_.Expect("Meldung ...", "Es wurden 3 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    ASSERT_EQ(jobs_.size(), 3u);
    EXPECT_EQ(jobs_[0].job.title, QStringLiteral("G17"));
    EXPECT_EQ(jobs_[1].job.title, QStringLiteral("R1042"));
    EXPECT_EQ(jobs_[2].job.title, QStringLiteral("R1043"));
    for (const RecordedJob& j : jobs_) {
        EXPECT_TRUE(j.pageTexts.join("\n").contains(QStringLiteral("Kopie"))) << j.pageTexts.join("|").toStdString();
    }
    EXPECT_EQ(fortschritt, (QStringList{"Drucke Rechnung 1 von 3.", "Drucke Rechnung 2 von 3.",
                                        "Drucke Rechnung 3 von 3."}));
    EXPECT_FALSE(f_->StapeldruckAktiv);
    EXPECT_FALSE(h_->ErfassungNeuAktiv);
    EXPECT_FALSE(h_->AlsKopie);
    EXPECT_TRUE(f_->RABuchSQL.Active());
    testsupport::ImListenzustand(*h_);
    // Without the copy mark the layout's "@Kopie@" prints empty.
    jobs_.clear();
    f_->Controls().CBalsKopie->setChecked(false);
    messages_.Expect("Meldung ...", "Es wurden 3 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    ASSERT_EQ(jobs_.size(), 3u);
    EXPECT_FALSE(jobs_[0].pageTexts.join("\n").contains(QStringLiteral("Kopie")));
}

// A printer that refuses the first invoice: told once, the batch stops
// there and counts nothing printed.
TEST_F(RABuchStapelTest, ARefusingPrinterStopsTheBatchAtItsFirstInvoice) {
    auto ziel = std::make_unique<testsupport::RecordingTarget>("Testdrucker", &jobs_);
    ziel->refuse = true;
    print::Drucker().SetTarget(std::move(ziel));
    messages_.Expect("Fehler ...", "Der Druckauftrag G17 wurde nicht gedruckt.\r\nDer Drucker Testdrucker hat den "
                                   "Druckauftrag nicht angenommen.");
    messages_.Expect("Meldung ...", "Es wurden 0 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_TRUE(jobs_.empty());
    EXPECT_FALSE(f_->StapeldruckAktiv);
}

TEST_F(RABuchStapelTest, MissingDocumentStopButtonAndFailingRender) {
    print::TDruckDienst& dienst = print::DruckDienst();
    // 1042 deleted after the selection was read: told, not printed, not
    // counted.
    dienst.VorschauAnzeigen = [this] {
        testsupport::Ausfuehren(*h_, "DELETE FROM Dokumente WHERE Nummer = 1042");
        h_->VorschauAnzeigen();
    };
    messages_.Expect("Fehler...", "Dokument nicht gefunden!");
    messages_.Expect("Meldung ...", "Es wurden 2 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_EQ(Jobs(), (std::vector<std::string>{"G17", "R1043"}));

    // "Abbruch" during the first job: that one is finished, no more.
    jobs_.clear();
    dienst.VorschauAnzeigen = [this] {
        Click(*f_->Controls().SBBatchAbbr);
        h_->VorschauAnzeigen();
    };
    messages_.Expect("Meldung ...", "Es wurden 1 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_EQ(jobs_.size(), 1u);

    // The second rendering fails: told, the flags restored, no final
    // message.
    jobs_.clear();
    int n = 0;
    dienst.VorschauAnzeigen = [this, &n] {
        EXPECT_TRUE(h_->ErfassungNeuAktiv);
        if (++n == 2) throw std::runtime_error("Layout defekt");
        h_->VorschauAnzeigen();
    };
    ASSERT_FALSE(h_->ErfassungNeuAktiv);
    messages_.ExpectStart(ui::ApplicationTitle(), "Layout defekt");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_EQ(jobs_.size(), 1u);
    EXPECT_FALSE(f_->StapeldruckAktiv);
    EXPECT_FALSE(h_->ErfassungNeuAktiv);
    // The invoice that failed (1043: 1042 is gone) is let go with the
    // editor.
    testsupport::ImListenzustand(*h_);
    shell::TDokumentHalter anderer(h_->Datenbank);
    EXPECT_EQ(anderer.Halten(Id("1043")), shell::THalten::Gehalten);
    anderer.Loslassen();

    // A user who enters on the page keeps that choice after a failing run.
    h_->ErfassungNeuAktiv = true;
    n = 0;
    messages_.ExpectStart(ui::ApplicationTitle(), "Layout defekt");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_TRUE(h_->ErfassungNeuAktiv);
}

// An invoice another workstation has open is told and skipped, the others
// printed; a document open in the editor is not replaced by the run; a load
// that cannot read its document (the positions' table gone) is told and
// holds nothing.
TEST_F(RABuchStapelTest, HeldOrUnreadableDocumentsAndAnOpenEditor) {
    shell::TDokumentHalter anderer(h_->Datenbank);
    ASSERT_EQ(anderer.Halten(Id("1042")), shell::THalten::Gehalten);
    messages_.Expect("Fehler...", shell::AnderswoBearbeitetMeldung());
    messages_.Expect("Meldung ...", "Es wurden 2 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_EQ(Jobs(), (std::vector<std::string>{"G17", "R1043"}));
    testsupport::ImListenzustand(*h_);
    EXPECT_EQ(anderer.Gehalten(), Id("1042"));
    anderer.Loslassen();

    const int id1043 = Id("1043");
    h_->AktDokumentID = id1043;
    h_->DokumentImEditorOeffnen();
    ASSERT_TRUE(h_->Bearbeitung);
    jobs_.clear();
    messages_.Expect("Achtung ...", accounting::EditorBelegtMeldung());
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_TRUE(jobs_.empty());
    EXPECT_TRUE(h_->Bearbeitung);
    EXPECT_EQ(h_->DokKopf.Nummer, 1043);
    EXPECT_EQ(h_->Dokumenthalter.Gehalten(), id1043);
    h_->EditorLeeren();
    h_->ZurListe();

    testsupport::Ausfuehren(*h_, "DROP TABLE Positionen");
    h_->AktDokumentID = id1043;
    messages_.ExpectStart(ui::ApplicationTitle(), "");
    EXPECT_FALSE(h_->DokumentLaden());
    messages_.Verify();
    EXPECT_EQ(h_->Dokumenthalter.Gehalten(), 0);
    EXPECT_EQ(anderer.Halten(id1043), shell::THalten::Gehalten);
    anderer.Loslassen();
    // The run: each load told, nothing printed or held.
    for (int i = 0; i < 3; ++i) messages_.ExpectStart(ui::ApplicationTitle(), "");
    messages_.Expect("Meldung ...", "Es wurden 0 Dateien gedruckt.");
    Click(*f_->Controls().SBPDFDruck);
    messages_.Verify();
    EXPECT_TRUE(jobs_.empty());
    testsupport::ImListenzustand(*h_);
}

}  // namespace
