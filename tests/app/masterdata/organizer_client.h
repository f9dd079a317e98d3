#pragma once
// A main form connected to a fresh client for the organizer: the users
// "Admin", "Meier" and "O'Brien" ("Meier" logged in), the customer 10001,
// the documents R 1001 and A 501 and the drafts -1 (10.12.2026) and -2
// (12.12.2026); the organizer's forms registered; messages scripted.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app/masterdata/organizer.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "platform/rtl/date_format.h"
#include "platform/rtl/date_time.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace testsupport {

class OrganizerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ClientVerbinden(h_, dir_.path());
        h_.AktBenutzer = "Meier";
        h_.IstAdmin = true;
        h_.Rechte = rtl::AnsiString(80, 'J');
        Sql("DELETE FROM User");
        for (const char* name : {"Admin", "Meier", "O''Brien"}) {
            Sql(std::string("INSERT INTO User (Name, Passwort, Admin, Rechte) VALUES ('") + name + "', '', 'N', '')");
        }
        Sql("INSERT INTO Kunden (Nummer, Kurzbez, Name1) VALUES (10001, 'Meyer Bau', 'Meyer Bau GmbH')");
        const char* dokumente[] = {"(1001, 'R', '10001', 'Meyer Bau', '01.12.2026')",
                                   "(501, 'A', '10001', 'Meyer Bau', '02.12.2026')",
                                   "(-1, 'R', '10001', 'Meyer Bau', '10.12.2026')",
                                   "(-2, 'A', '10001', 'Meyer Bau', '12.12.2026')"};
        for (const char* d : dokumente) {
            Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum) VALUES ") + d);
        }
        masterdata::OrganizerAnmelden(h_);
    }

    void TearDown() override { messages_.Verify(); }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }

    // Today plus days, as the statements' date literal 'dd.mm.yyyy'.
    static std::string Tag(int tage) {
        return "'" + rtl::FormatDateTime("dd.mm.yyyy", shell::Today() + tage) + "'";
    }
    static rtl::AnsiString Datum(int tage) { return rtl::FormatDateTime("dd.mm.yyyy", shell::Today() + tage); }

    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
};

}  // namespace testsupport
