#pragma once
// A main form connected to a fresh client as the administrator, and the
// fixture of the client "Muster": today 30.11.2026, scripted messages, ";"
// and "\"" as the transfer separators with field names and no transfer. The
// derived fixture fills the tables in Anlegen().

#include <gtest/gtest.h>

#include <filesystem>
#include <string_view>

#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

using namespace rtl::literals;

// Today set to heute, then the main form connected to a fresh client in the
// folder as the administrator "Admin" with every right.
inline void AdminVerbinden(shell::TFormHaupt& h, const std::filesystem::path& ordner, rtl::TDateTime heute) {
    shell::SetToday(heute);
    ClientVerbinden(h, ordner);
    h.AktBenutzer = "Admin";
    h.IstAdmin = true;
    h.Rechte = rtl::AnsiString(80, 'J');
}

class MusterClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        AdminVerbinden(h_, dir_.path(), rtl::EncodeDate(2026, 11, 30));
        h_.Mandant = "Muster";
        h_.DBPfad = rtl::Utf8ToCp1252(dir_.path().string());
        h_.GlobEinst.Feldtrenner = ";";
        h_.GlobEinst.Texttrenner = "\"";
        h_.GlobEinst.Feldnamen = true;
        h_.GlobEinst.Uebergabe = false;
        Anlegen(h_);
    }
    void TearDown() override {
        messages_.Verify();
        shell::SetToday(-1);
    }

    // The rows the tests start from.
    virtual void Anlegen(shell::TFormHaupt& h) = 0;

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }

    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
};

}  // namespace testsupport
