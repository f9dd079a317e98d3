// "Voreinstellungen" at two workstations on one client folder, each a
// process of its own (the other is this test program started again,
// running a disabled helper test that takes its commands line by line):
// a window refused while the other edits takes the user's keys once the
// other has saved, reads the record again before they go in, and its
// close never writes back a setting it did not change over the one the
// other saved.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLineEdit>
#include <QTest>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "app/shell/settings_dialog.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/application.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_THaupteinstellungen.h"

namespace {

using shell::TFormHaupt;
using testsupport::Child;

constexpr const char* kOrdner = "BELVORA_EINSTELLUNGEN_ORDNER";

void Melden(const std::string& zeile) {
    std::printf("%s\n", zeile.c_str());
    std::fflush(stdout);
}

shell::THaupteinstellungen& Oeffnen(TFormHaupt& h) {
    auto& d = h.Formular<shell::THaupteinstellungen>();
    d.show();
    return d;
}

// Keys typed into the edit as a user types them: "ersetzen" selects its
// text first, "anfuegen" goes to its end.
void Tippen(shell::THaupteinstellungen& d, const std::string& wie, const char* feld, const std::string& text) {
    auto& edit = Child<QLineEdit>(d, feld);
    edit.setFocus();
    QTest::keyClick(&edit, wie == "ersetzen" ? Qt::Key_A : Qt::Key_End,
                    wie == "ersetzen" ? Qt::ControlModifier : Qt::NoModifier);
    QTest::keyClicks(&edit, QString::fromStdString(text));
}

// Answers every message with OK and says it on the output.
class AllesOk : public ui::IMessageService {
public:
    AllesOk() { ui::SetMessageService(this); }
    ~AllesOk() override { ui::SetMessageService(nullptr); }
    int Show(const ui::TMessage& m) override {
        Melden("meldung " + m.Text);
        return ui::mrOk;
    }
};

// The other workstation on the client folder BELVORA_EINSTELLUNGEN_ORDNER:
// "oeffnen" ("offen"), "ersetzen|anfuegen <feld> <text>" ("getippt"),
// "schliessen" ("geschlossen").
TEST(EinstellungenArbeitsplatz, DISABLED_Befehle) {
    TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv(kOrdner), false);
    h.AktBenutzer = "Admin";
    AllesOk ok;
    Melden("bereit");
    for (std::string zeile; std::getline(std::cin, zeile) && !zeile.empty();) {
        std::istringstream in(zeile);
        std::string befehl, feld, text;
        in >> befehl >> feld >> text;
        if (befehl == "oeffnen") {
            Oeffnen(h);
            Melden("offen");
        } else if (befehl == "schliessen") {
            h.Formular<shell::THaupteinstellungen>().done(ui::mrOk);
            Melden("geschlossen");
        } else {
            Tippen(h.Formular<shell::THaupteinstellungen>(), befehl, feld.c_str(), text);
            Melden("getippt");
        }
    }
}

class EinstellungenZweiArbeitsplaetze : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClientVerbinden(h_, dir_.path());
        h_.AktBenutzer = "Admin";
        testsupport::Ausfuehren(h_, "UPDATE Globals SET Absender = 'A-dritte', GebVorlauf = 9, mg1 = 1, mg2 = 0, Mahnziel = 10");
        setenv(kOrdner, dir_.path().c_str(), 1);
        andere_ = testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                               "EinstellungenArbeitsplatz.DISABLED_Befehle", "bereit");
    }
    void TearDown() override {
        andere_->CloseInput();
        EXPECT_EQ(andere_->Wait(), 0);
        messages_.Verify();
    }
    void Dort(const std::string& befehl, const std::string& antwort) {
        ASSERT_TRUE(andere_->WriteLine(befehl));
        ASSERT_EQ(andere_->ReadLineUntil(antwort, 60000), antwort) << befehl;
    }
    std::string Gespeichert() {
        return testsupport::Zeilen(h_, "SELECT Absender, GebVorlauf, mg1, mg2, Mahnziel FROM Globals");
    }
    static std::string Text(shell::THaupteinstellungen& d, const char* feld) {
        return Child<QLineEdit>(d, feld).text().toStdString();
    }

    testsupport::TempDir dir_;
    testsupport::ScriptedMessages messages_;
    TFormHaupt h_;
    std::unique_ptr<testsupport::ChildProcess> andere_;
};

TEST_F(EinstellungenZweiArbeitsplaetze, TheOtherWorkstationsSavedSettingsSurviveAStaleWindow) {
    // Both open the window; the other changes the sender, the first dunning
    // fee and the dunning target.
    Dort("oeffnen", "offen");
    shell::THaupteinstellungen& d = Oeffnen(h_);
    Dort("ersetzen DBEAbsender A-vierte", "getippt");
    Dort("ersetzen mg1 5,50", "getippt");
    Dort("ersetzen Mahnziel 21", "getippt");

    // Here the record is refused while the other edits it: at the first
    // key and again at the next one, each time with the message.
    const std::string refused = "Datensatz lesen";
    messages_.ExpectStart(ui::ApplicationTitle(), refused);
    Tippen(d, "ersetzen", "DBEGebVorlauf", "5");
    messages_.Verify();
    EXPECT_EQ(Text(d, "DBEGebVorlauf"), "9");
    messages_.ExpectStart(ui::ApplicationTitle(), refused);
    Tippen(d, "ersetzen", "DBEGebVorlauf", "7");
    messages_.Verify();
    EXPECT_EQ(Text(d, "DBEGebVorlauf"), "9");

    // The other saves; here the keys go in, on the record read again.
    Dort("schliessen", "geschlossen");
    EXPECT_EQ(Gespeichert(), "A-vierte;9;5,5;0;21");
    Tippen(d, "ersetzen", "DBEGebVorlauf", "12");
    EXPECT_EQ(Text(d, "DBEGebVorlauf"), "12");
    EXPECT_EQ(Text(d, "DBEAbsender"), "A-vierte");
    Tippen(d, "anfuegen", "DBEAbsender", "-B");
    EXPECT_EQ(Text(d, "DBEAbsender"), "A-vierte-B");
    d.done(ui::mrOk);
    EXPECT_EQ(Gespeichert(), "A-vierte-B;12;5,5;0;21");

    // The other changes the second fee while this window is open unchanged:
    // its close writes nothing back.
    Dort("oeffnen", "offen");
    Oeffnen(h_);
    Dort("ersetzen mg2 2,50", "getippt");
    Dort("schliessen", "geschlossen");
    h_.Formular<shell::THaupteinstellungen>().done(ui::mrOk);
    EXPECT_EQ(Gespeichert(), "A-vierte-B;12;5,5;2,5;21");
}

}  // namespace
