#pragma once
// A main form connected to a fresh client "Muster" (today 30.11.2026, an
// administrator, scripted messages) with the suppliers 70001 "Meier GmbH"
// (2 % cash discount in 10 days, net in 30) and 70002 "O'Brien KG", the
// rates 5 (code 0), 19, 7 and 10 (code 3), and the incoming counter at
// 5000.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <string>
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

inline void EingangAnlegen(shell::TFormHaupt& h) {
    Ausfuehren(h, "INSERT INTO Lieferanten (Nummer, Kurzbez, Name1, Skonto, SkontoTage, NettoTage) VALUES "
                  "(70001, 'Meier GmbH', 'Meier', 2, 10, 30)");
    Ausfuehren(h, "INSERT INTO Lieferanten (Nummer, Kurzbez, Name1) VALUES (70002, 'O''Brien KG', 'O''Brien')");
    Ausfuehren(h, "UPDATE Steuersaetze SET Satz0 = 5, Satz1 = 19, Satz2 = 7, Satz3 = 10");
    Ausfuehren(h, "UPDATE Globals SET LetztEingangNr = 5000");
    const char* const namen[] = {"Steuerfrei", "voller Satz", "ermäßigter Satz", "SC3", "SC4",
                                 "SC5",        "SC6",         "SC7",             "SC8", "SC9"};
    for (int k = 0; k < 10; ++k) h.GlobEinst.Bezeichnung[k] = rtl::Utf8ToCp1252(namen[k]);
}

class EingangClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        shell::SetToday(rtl::EncodeDate(2026, 11, 30));
        ClientVerbinden(h_, dir_.path());
        h_.AktBenutzer = "Admin";
        h_.IstAdmin = true;
        h_.Rechte = rtl::AnsiString(80, 'J');
        h_.Mandant = "Muster";
        h_.DBPfad = rtl::Utf8ToCp1252(dir_.path().string());
        h_.GlobEinst.Feldtrenner = ";";
        h_.GlobEinst.Texttrenner = "\"";
        h_.GlobEinst.Feldnamen = true;
        h_.GlobEinst.Uebergabe = false;
        EingangAnlegen(h_);
    }
    void TearDown() override {
        messages_.Verify();
        shell::SetToday(-1);
    }

    void Sql(std::string_view sql) { Ausfuehren(h_, sql); }
    rtl::AnsiString Werte(std::string_view sql) { return Zeilen(h_, sql); }
    rtl::AnsiString Zaehler() { return Werte("SELECT LetztEingangNr FROM Globals"); }

    TempDir dir_;
    ScriptedMessages messages_;
    shell::TFormHaupt h_;
};

}  // namespace testsupport
