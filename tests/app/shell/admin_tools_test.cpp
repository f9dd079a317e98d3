// The administrator tools: who may use them, the chooser's items and its
// start button, the standard dunning texts and payment terms, the removal
// of the word-search indexes, a failing tool; the list is back afterwards.

#include "app/shell/admin_tools.h"

#include <QDate>
#include <QDateEdit>

#include <gtest/gtest.h>

#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <utility>

#include "app/shell/lock_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/admin_client.h"
#include "ui_TFSperr.h"
#include "ui_TFormHaupt.h"

namespace {

namespace fs = std::filesystem;
using namespace rtl::literals;
using shell::TFAdmintools;

// A click on the item's circle (a short caption leaves the middle of the
// row empty).
void Waehlen(TFAdmintools& form, int item) {
    QRadioButton& knopf = form.Item(item);
    QTest::mouseClick(&knopf, Qt::LeftButton, {}, QPoint(8, knopf.height() / 2));
}

class AdminToolsTest : public testsupport::AdminClientTest {
protected:
    // Runs the menu item, chooses item in the chooser and starts it; the
    // tool's own form, when given, is filled by fill.
    void Starten(int item, const char* form = nullptr, testsupport::ScriptedDialogs::Fill fill = {}) {
        testsupport::ScriptedDialogs dialogs;
        dialogs.Expect("TFAdmintools", [item](QDialog& form) {
            Waehlen(static_cast<TFAdmintools&>(form), item);
            testsupport::Click(form, "BitBtn1");
        });
        if (form != nullptr) dialogs.Expect(form, std::move(fill), ui::mrCancel);
        haupt_->Kommando("Werkzeuge1");
        dialogs.Verify();
    }
    void ListeOffen() {
        EXPECT_TRUE(haupt_->Rechnungen.Active());
        EXPECT_TRUE(haupt_->Controls().PStartbild->isVisible());
    }
    int Anzahl(const std::string& sql) { return std::stoi(Wert(sql)); }
};

TEST_F(AdminToolsTest, OnlyTheUserAdminAndNotWhileEditing) {
    const std::string text("Änderungen nur durch den Benutzer Admin möglich!"_ansi);
    haupt_->AktBenutzer = "admin";
    messages_.Expect("Fehler ...", text);
    haupt_->Kommando("Werkzeuge1");
    haupt_->AktBenutzer = "Admin";
    haupt_->Bearbeitung = true;
    messages_.Expect("Fehler ...", text);
    haupt_->Kommando("Werkzeuge1");
    messages_.Verify();
}

TEST_F(AdminToolsTest, TheChooserPreselectsTheLayoutEditorAndStartsOnlyAvailableItems) {
    TFAdmintools& form = haupt_->Formular<TFAdmintools>();
    form.show();
    auto& starten = testsupport::Child<QPushButton>(form, "BitBtn1");
    EXPECT_EQ(form.ItemIndex(), TFAdmintools::kFormulareditor);
    EXPECT_FALSE(starten.isEnabled());
    for (int i : {2, 5, 6}) EXPECT_FALSE(form.Item(i).isEnabled()) << i;
    for (int i : {0, 3, 4, 9, 10}) EXPECT_TRUE(form.Item(i).isEnabled()) << i;
    Waehlen(form, 3);
    EXPECT_TRUE(starten.isEnabled());
    testsupport::SaveScreenshot(form, "TFAdmintools.png");
    form.close();

    // Cancelled: nothing runs.
    testsupport::ScriptedDialogs dialogs;
    dialogs.Expect("TFAdmintools", [](QDialog& f) { testsupport::Click(f, "BitBtn2"); });
    haupt_->Kommando("Werkzeuge1");
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Textbausteine"), 0);
}

TEST_F(AdminToolsTest, StandardTextsAndTermsAreAppendedEachTime) {
    Starten(3);
    Starten(3);
    ListeOffen();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Textbausteine"), 12);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Textbausteine WHERE KurzBez='Endtext Mahnung3'"), 2);
    EXPECT_EQ(Wert("SELECT Text FROM Textbausteine WHERE KurzBez='Vortext Mahnung1'"),
              std::string("Zahlungserinnerung\r\n\r\nSehr geehrte Damen und Herren,\r\nleider konnten wir für "
                          "folgende Rechnungen noch keinen Zahlungseingang verbuchen."_ansi));
    EXPECT_EQ(Wert("SELECT Text FROM Textbausteine WHERE KurzBez='Endtext Mahnung1'"),
              std::string("Bitte überweisen Sie den noch offenen Betrag von @SummeMahnung@.\r\nMit freundlichen "
                          "Grüßen\r\nFirma xyz"_ansi));

    Starten(4);
    ListeOffen();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Zahlungsbedingungen"), 3);
    EXPECT_EQ(Wert("SELECT Text FROM Zahlungsbedingungen WHERE KurzBez='sofort' AND NettoTage=0"),
              "Zahlbar sofort rein netto.");
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Zahlungsbedingungen WHERE KurzBez='Muster mit Skonto' AND Skonto=2 "
                     "AND SkontoTage=14 AND NettoTage=30"),
              1);
    messages_.Verify();
}

TEST_F(AdminToolsTest, RemovingTheWordSearchIndexesTwiceClearsTheFlags) {
    Run("UPDATE Globals SET WordSuchHist=TRUE, WordSuchNeupos=TRUE");
    haupt_->GlobEinst.WordsuchHist = haupt_->GlobEinst.WordsuchNeupos = true;
    for (int mal = 0; mal < 2; ++mal) {
        messages_.Expect("Meldung ...", std::string("Index für Wortsuche wurde entfernt!"_ansi));
        Starten(9);
        messages_.Verify();
        ListeOffen();
    }
    EXPECT_FALSE(haupt_->GlobEinst.WordsuchHist);
    EXPECT_FALSE(haupt_->GlobEinst.WordsuchNeupos);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Globals WHERE WordSuchHist=TRUE OR WordSuchNeupos=TRUE"), 0);
}

TEST_F(AdminToolsTest, AFailingToolShowsItsErrorAndTheListComesBack) {
    haupt_->TabellenSchliessen();
    const fs::path tabelle = client_ / "Zahlungsbedingungen.dat";
    ASSERT_TRUE(fs::exists(tabelle));
    fs::remove(tabelle);
    messages_.ExpectStart(ui::ApplicationTitle(), "Opening table \"Zahlungsbedingungen\"");
    Starten(4);
    messages_.Verify();
    EXPECT_EQ(messages_.Shown()[0].Type, ui::mtError);
    ListeOffen();
}

TEST_F(AdminToolsTest, LockingTouchesOnlyNumberedInvoicesAndCreditNotesInTheRange) {
    const char* dokumente[] = {"'R', 1, '10.03.2024'", "'G', 2, '31.12.2024'", "'A', 3, '10.03.2024'",
                               "'R', -1, '10.03.2024'", "'R', 4, '01.01.2025'", "'G', 5, '31.12.2023'"};
    for (const char* d : dokumente) {
        Run(std::string("INSERT INTO Dokumente (DokArt, Nummer, Datum, PosAnker) VALUES (") + d + ", 0)");
    }
    auto sperren = [this](const char* knopf, const char* aktion) {
        Starten(10, "TFSperr", [knopf, aktion](QDialog& form) {
            auto& c = static_cast<shell::TFSperr&>(form).Controls();
            EXPECT_EQ(c.DateVon->date(), QDate(2026, 12, 13));
            c.DateVon->setDate(QDate(2024, 1, 1));
            c.DateBis->setDate(QDate(2024, 12, 31));
            testsupport::Click(form, aktion);
            testsupport::Click(form, knopf);
        });
    };
    messages_.Expect("Meldung ...", "Fertig!");
    sperren("BitBtn1", "RBSperren");
    messages_.Verify();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1"), 2);
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1 AND Nummer IN (1, 2)"), 2);
    ListeOffen();

    sperren("BitBtn2", "RBEntsperren");
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1"), 2);
    messages_.Expect("Meldung ...", "Fertig!");
    sperren("BitBtn1", "RBEntsperren");
    messages_.Verify();
    EXPECT_EQ(Anzahl("SELECT COUNT(*) FROM Dokumente WHERE PosAnker=1"), 0);
}

}  // namespace
