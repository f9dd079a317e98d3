// One user's notes at two workstations on one data folder, each the whole
// program in a process of its own (the second is this test program started
// again, running a disabled helper test that takes its commands line by
// line): the notes window shows what is stored when it opens, its close
// keeps what the other saved meanwhile, and the program's end writes no
// notes it did not change.

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QPlainTextEdit>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "app/masterdata/appointments.h"
#include "app/program/form_registration.h"
#include "app/shell/backup.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "engine/access/zad_query.h"
#include "platform/ui/message_service.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/workstation_setup.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFNotizen.h"

namespace {

using shell::TFormHaupt;
using testsupport::ScriptedDialogs;
using testsupport::ScriptedMessages;

constexpr const char* kOrdner = "BELVORA_NOTIZEN_ORDNER";

// The program started and logged in as "Admin"; the notes window that
// follows the login closed unchanged.
std::unique_ptr<TFormHaupt> Starten() {
    ScriptedDialogs dialoge;
    dialoge.Expect("TFLogin", testsupport::Anmelden("Admin"));
    dialoge.Expect("TFNotizen");
    auto h = program::Hauptformular({});
    h->show();
    QApplication::processEvents();
    dialoge.Verify();
    return h;
}

QPlainTextEdit& Memo(QDialog& form) {
    return *static_cast<masterdata::TFNotizen&>(form).Controls().MToDo1;
}

// The memo's text on one line.
std::string Gezeigt(QDialog& form) {
    std::string text = ui::FromQt(Memo(form).toPlainText());
    for (char& c : text)
        if (c == '\n') c = '|';
    return text;
}

void Anfuegen(QDialog& form, const std::string& zeile) {
    QPlainTextEdit& memo = Memo(form);
    const QString text = memo.toPlainText();
    memo.setPlainText(text + (text.isEmpty() ? "" : "\n") + QString::fromStdString(zeile));
}

void Melden(const std::string& zeile) {
    std::printf("%s\n", zeile.c_str());
    std::fflush(stdout);
}

// Answers the end's backup question with No.
class OhneSicherung : public ui::IMessageService {
public:
    OhneSicherung() { ui::SetMessageService(this); }
    ~OhneSicherung() override { ui::SetMessageService(nullptr); }
    int Show(const ui::TMessage& m) override {
        Melden("meldung " + m.Text);
        return ui::mrNo;
    }
};

// The second workstation "pc2", logged in as "Admin" too, then reading
// commands: "oeffnen" opens the notes window ("zeigt <text>") and takes
// "schreiben <zeile>" (appended, "geschrieben") until "schliessen"
// ("geschlossen"); "ende" ends the program ("beendet").
TEST(NotizenArbeitsplatz, DISABLED_Befehle) {
    testsupport::Arbeitsplatz(std::getenv(kOrdner), "pc2");
    OhneSicherung meldungen;
    auto h = Starten();
    ASSERT_FALSE(h->Abbruch);
    Melden("angemeldet");
    for (std::string befehl; std::getline(std::cin, befehl);) {
        if (befehl != "oeffnen") break;
        ScriptedDialogs dialoge;
        dialoge.Expect("TFNotizen", [](QDialog& form) {
            Melden("zeigt " + Gezeigt(form));
            for (std::string zeile; std::getline(std::cin, zeile) && zeile != "schliessen";) {
                Anfuegen(form, zeile.substr(zeile.find(' ') + 1));
                Melden("geschrieben");
            }
        });
        h->Kommando("TermineNotizen");
        dialoge.Verify();
        Melden("geschlossen");
    }
    h->close();
    h.reset();
    Melden("beendet");
}

class NotizenZweiArbeitsplaetze : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::Arbeitsplatz(dir_.path(), "pc1");
        h_ = Starten();
        ASSERT_FALSE(h_->Abbruch);
        setenv(kOrdner, dir_.path().c_str(), 1);
        zweiter_ =
            testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                         "NotizenArbeitsplatz.DISABLED_Befehle", "angemeldet");
        testsupport::Arbeitsplatz(dir_.path(), "pc1");
    }

    void TearDown() override {
        if (zweiter_ != nullptr) {
            zweiter_->WriteLine("ende");
            zweiter_->ReadLineUntil("beendet", 60000);
            zweiter_->Wait();
        }
        if (h_ != nullptr) {
            meldungen_.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
            h_->close();
            h_.reset();
        }
        shell::SetProgrammOrdner("");
        shell::SetRechnername(nullptr);
        shell::SetToday(-1);
    }

    // The second workstation's answer: the next line of its own.
    std::string Zweiter(const std::string& befehl) {
        zweiter_->WriteLine(befehl);
        const std::string zeile = zweiter_->ReadLine(60000);
        if (zeile.empty()) ADD_FAILURE() << "no answer to " << befehl;
        return zeile;
    }

    // This workstation's notes window: what it shows; fill changes it.
    std::string Hier(const std::function<void(QDialog&)>& fill = {}) {
        std::string gezeigt;
        ScriptedDialogs dialoge;
        dialoge.Expect("TFNotizen", [&](QDialog& form) {
            gezeigt = Gezeigt(form);
            if (fill) fill(form);
        });
        h_->Kommando("TermineNotizen");
        dialoge.Verify();
        return gezeigt;
    }

    // The user's notes as stored.
    std::string Gespeichert() {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName(h_->TBUser.DatabaseName());
        q.SQL().Add("SELECT Notizen FROM User WHERE Name = 'Admin'");
        q.Open();
        std::string text = q.FieldByName("Notizen")->AsString();
        q.Close();
        return text;
    }

    testsupport::TempDir dir_;
    ScriptedMessages meldungen_;
    std::unique_ptr<TFormHaupt> h_;
    std::unique_ptr<testsupport::ChildProcess> zweiter_;
};

TEST_F(NotizenZweiArbeitsplaetze, TheOtherWorkstationsNotesSurviveAWindowCloseAndAnExit) {
    // Written here: there the window shows it, though the login there was
    // before; what is added there keeps it.
    EXPECT_EQ(Hier([](QDialog& f) { Anfuegen(f, "Notiz A1"); }), "");
    EXPECT_EQ(Gespeichert(), "Notiz A1\r\n");
    EXPECT_EQ(Zweiter("oeffnen"), "zeigt Notiz A1");
    EXPECT_EQ(Zweiter("schreiben Notiz B"), "geschrieben");
    EXPECT_EQ(Zweiter("schliessen"), "geschlossen");
    EXPECT_EQ(Gespeichert(), "Notiz A1\r\nNotiz B\r\n");

    // Both change them while the window there is open: there closed
    // last, its notes come first, then what was saved here meanwhile.
    EXPECT_EQ(Zweiter("oeffnen"), "zeigt Notiz A1|Notiz B");
    EXPECT_EQ(Hier([](QDialog& f) { Anfuegen(f, "Notiz D"); }), "Notiz A1|Notiz B");
    EXPECT_EQ(Zweiter("schreiben Notiz E"), "geschrieben");
    EXPECT_EQ(Zweiter("schliessen"), "geschlossen");
    const std::string beide =
        "Notiz A1\r\nNotiz B\r\nNotiz E\r\n"
        "----- Inzwischen an einem anderen Arbeitsplatz gespeichert -----\r\n"
        "Notiz A1\r\nNotiz B\r\nNotiz D\r\n";
    EXPECT_EQ(Gespeichert(), beide);

    // Tidied up here; the end there writes none of its notes back.
    EXPECT_EQ(Hier([](QDialog& f) { Memo(f).setPlainText(QStringLiteral("Notiz C")); }),
              "Notiz A1|Notiz B|Notiz E|"
              "----- Inzwischen an einem anderen Arbeitsplatz gespeichert -----|"
              "Notiz A1|Notiz B|Notiz D");
    EXPECT_TRUE(zweiter_->WriteLine("ende"));
    EXPECT_EQ(zweiter_->ReadLineUntil("beendet", 60000), "beendet");
    EXPECT_EQ(zweiter_->Wait(), 0);
    zweiter_.reset();
    EXPECT_EQ(Gespeichert(), "Notiz C\r\n");
}

}  // namespace
