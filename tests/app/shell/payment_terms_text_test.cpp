// A customer's payment terms on the documents made for him: the text comes
// with the terms at the takeover (never picked in the header dialog), is
// printed with its placeholders filled and goes into the XRechnung; a
// document that names terms but carries no text of them takes the table's.
#include "app/shell/payment_terms_text.h"

#include <gtest/gtest.h>

#include <QAction>

#include <memory>

#include "app/print/main_form_layouts.h"
#include "app/print/xrechnung/xrechnung_writer.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/xrechnung_document_source.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/admin_start.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/recording_printer.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;
using testsupport::ScriptedDialogs;

class PaymentTermsTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ProgrammUmgebung(dir_.path(), programm_, home_);
        shell::SetToday(rtl::EncodeDate(2026, 3, 2));
        h_ = testsupport::AlsAdminStarten();
        ASSERT_FALSE(h_->Abbruch);
        Sql("INSERT INTO Zahlungsbedingungen (KurzBez, Skonto, SkontoTage, NettoTage, Text) VALUES "
            "('14 Tage netto', 0, 0, 14, "
            "'{\\rtf1\\ansi Zahlbar innerhalb von @TageNetto@ Tagen bis zum @DatumNetto@ ohne Abzug.\\par}')");
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1, Ort, Zahlungsbedingungen, NettoTage) VALUES "
            "(10005, 'Kunde', 'Kunde GmbH', 'Bonn', '14 Tage netto', 14)");
    }
    void TearDown() override {
        if (h_) h_->Bearbeitung = false;
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }
    void Sql(std::string_view text) { testsupport::Ausfuehren(*h_, text); }

    // A new invoice for the customer, its first position left empty.
    void NeueRechnung() {
        ScriptedDialogs dialogs;
        dialogs.Expect("TFAuswahl", [](QDialog& f) {
            testsupport::SetText(f, "ESuche", "ku");
            testsupport::Click(f, "BOK");
        });
        dialogs.Expect("TFNeuePosition", {}, ui::mrCancel);
        h_->findChild<QAction*>(QStringLiteral("NeueRechnung1"))->trigger();
        dialogs.Verify();
        ASSERT_TRUE(h_->Bearbeitung);
    }

    // The first page as the standard layout draws the editor's document.
    QString Seite() {
        EXPECT_TRUE(print::FormularLaden(h_->DBPfad, 'R', "Standard", "", h_->DruckFormular));
        h_->DokumentZeichnen();
        return h_->Druckseiten.PageCount() > 0 ? testsupport::PageTexts(h_->Druckseiten, 0).join(u'\n') : QString();
    }

    rtl::AnsiString XRechnungsNotiz() {
        shell::TXRechnungDokumentquelle quelle(*h_);
        xrechnung::TXRechnungDaten d;
        quelle.Dokumentwerte(d);
        return d.Zahlungsbedingung;
    }

    testsupport::TempDir dir_;
    fs::path programm_;
    fs::path home_;
    testsupport::ScriptedMessages messages_;
    std::unique_ptr<shell::TFormHaupt> h_;
};

constexpr const char* kGefuellt = "Zahlbar innerhalb von 14 Tagen bis zum 16.03.2026 ohne Abzug.";

TEST_F(PaymentTermsTextTest, TheCustomersTermsArePrintedAndSentWithoutBeingPickedAgain) {
    NeueRechnung();
    EXPECT_EQ(h_->DokKopf.Zahlungsbedingungen, "14 Tage netto");
    EXPECT_NE(h_->Dokument.ZB.find("@DatumNetto@"), std::string::npos) << "the document keeps the terms' text";
    EXPECT_TRUE(Seite().contains(QString::fromLatin1(kGefuellt))) << Seite().toStdString();
    EXPECT_EQ(XRechnungsNotiz(), kGefuellt);
}

TEST_F(PaymentTermsTextTest, ADocumentNamingTermsWithoutTheirTextTakesTheTablesText) {
    NeueRechnung();
    // As a draft saved before its terms' text was kept.
    h_->Dokument.ZB.clear();
    EXPECT_TRUE(Seite().contains(QString::fromLatin1(kGefuellt))) << Seite().toStdString();
    EXPECT_EQ(XRechnungsNotiz(), kGefuellt);

    // A text of its own stays the document's.
    h_->Dokument.ZB = "{\\rtf1\\ansi Sonderkondition\\par}";
    EXPECT_TRUE(Seite().contains(QStringLiteral("Sonderkondition")));
    EXPECT_EQ(XRechnungsNotiz(), "Sonderkondition");

    // No terms named, or terms the table does not hold: none printed.
    for (const char* name : {"", "gibt es nicht"}) {
        h_->Dokument.ZB.clear();
        h_->DokKopf.Zahlungsbedingungen = name;
        EXPECT_FALSE(Seite().contains(QStringLiteral("Zahlbar"))) << name;
        EXPECT_EQ(XRechnungsNotiz(), "") << name;
    }
    EXPECT_EQ(shell::Zahlungsbedingungstext(h_->Datenbank, "gibt es nicht"), "");
}

}  // namespace
