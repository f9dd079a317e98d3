#pragma once
// A fresh client in a program folder of the test's own, the main window
// started on it with "Admin" logged in (setting the test password at this
// first login); scripted messages throughout, and
// statements on the main window's connection.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "app/shell/main_form.h"
#include "app/shell/program_paths.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "tests/app/shell/login_steps.h"
#include "tests/app/shell/program_home.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

class AdminClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ProgrammUmgebung(dir_.path(), programm_, home_);
        ScriptedDialogs dialogs;
        dialogs.Expect("TFLogin", Anmelden("Admin"));
        haupt_ = std::make_unique<shell::TFormHaupt>();
        haupt_->show();
        ASSERT_TRUE(haupt_->Datenbank.Connected());
        messages_.Verify();
        client_ = shell::Native(haupt_->DBPfad);
        query_.SetDatabaseName("Datenbank");
    }

    void TearDown() override {
        query_.Close();
        haupt_.reset();
        ProgrammUmgebungAufheben();
    }

    void Run(const std::string& sql) {
        query_.Close();
        query_.SQL().Clear();
        query_.SQL().Add(sql);
        query_.ExecSQL();
    }
    // The first column of the first row of a SELECT, as text.
    std::string Wert(const std::string& sql) {
        query_.Close();
        query_.SQL().Clear();
        query_.SQL().Add(sql);
        query_.Open();
        std::string v = query_.IsEmpty() ? "" : query_.Fields().Fields(0)->AsString();
        query_.Close();
        return v;
    }

    TempDir dir_;
    std::filesystem::path programm_;
    std::filesystem::path home_;
    std::filesystem::path client_;
    ScriptedMessages messages_;
    std::unique_ptr<shell::TFormHaupt> haupt_;
    dac::TZadQuery query_{nullptr};
};

}  // namespace testsupport
