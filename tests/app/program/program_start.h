#pragma once
// The program started as its main starts it (program::Hauptformular: every
// form registered, no stand-in) in a program folder and home of the test's
// own, from an empty data folder, and logged in.

#include <QApplication>
#include <QDialog>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/program/form_registration.h"
#include "app/shell/backup.h"
#include "app/shell/main_form.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace programtest {

class ProgrammTest : public ::testing::Test {
protected:
    void SetUp() override { testsupport::ProgrammUmgebung(dir_.path(), programm_, home_); }
    void TearDown() override {
        if (h_) {
            h_->Bearbeitung = false;
            h_->Abbruch = true;
        }
        h_.reset();
        testsupport::ProgrammUmgebungAufheben();
    }

    // Starts the program and logs in with name and password (none: as
    // testsupport::Anmelden does); vorher runs
    // while the login shows (the client is open then). danach: the forms
    // the start shows after the login (each closed).
    shell::TFormHaupt& Starten(const std::string& name, const std::string& passwort = "",
                               const std::function<void()>& vorher = {},
                               const std::vector<const char*>& danach = {}) {
        testsupport::ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", [&](QDialog& form) {
            if (vorher) vorher();
            // No password given: the user's first login sets one, later
            // logins type it.
            if (passwort.empty()) return testsupport::Anmelden(name)(form);
            testsupport::SetText(form, "ENutzer", name);
            testsupport::SetText(form, "EPasswort", passwort);
            testsupport::Click(form, "BitBtn1");
        });
        for (const char* form : danach) dialogs.Expect(QString::fromLatin1(form), {}, ui::mrCancel);
        h_ = program::Hauptformular({});
        h_->show();
        dialogs.Verify();
        // The smallest screen the program is made for (the test platform's
        // screen would give a maximised window its own size).
        h_->setWindowState(Qt::WindowNoState);
        h_->setGeometry(0, 0, 1024, 768);
        QApplication::processEvents();
        return *h_;
    }

    // Closes the program as the user does; the backup question at the end
    // answered No.
    void Beenden(testsupport::ScriptedMessages& messages) {
        messages.Expect("Achtung...", shell::Sicherungsfrage(), ui::mrNo);
        h_->close();
        messages.Verify();
        h_.reset();
    }

    void Sql(std::string_view text) { testsupport::Ausfuehren(*h_, text); }
    std::string Wert(std::string_view sql) { return testsupport::Zeilen(*h_, sql); }

    testsupport::TempDir dir_;
    std::filesystem::path programm_;
    std::filesystem::path home_;
    std::unique_ptr<shell::TFormHaupt> h_;
};

}  // namespace programtest
