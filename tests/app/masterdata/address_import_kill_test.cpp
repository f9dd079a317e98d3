// The address import with "vorh. Adressen löschen" killed at any moment:
// the table holds either its old suppliers or all imported ones, never an
// emptied table or a part of the file.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/masterdata/address_import.h"
#include "app/shell/main_form.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr const char* kOrdner = "BELVORA_ADRESSIMPORT_ORDNER";
constexpr int kZeilen = 2000;

// The writer: this program started again (fork, then exec) replaces the
// suppliers of the client in the folder by kZeilen imported ones.
TEST(AddressImportKill, DISABLED_Schreiber) {
    const char* ordner = std::getenv(kOrdner);
    ASSERT_NE(ordner, nullptr);
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner, false);
    std::vector<rtl::AnsiString> zeilen;
    for (int i = 0; i < kZeilen; ++i) zeilen.push_back(std::to_string(80000 + i) + ";\"Lieferant " + std::to_string(i) + "\";Ort");
    dac::TZadTable tabelle(nullptr);
    tabelle.SetDatabaseName("Datenbank");
    tabelle.SetTableName("Lieferanten");
    std::printf("laeuft\n");
    std::fflush(stdout);
    masterdata::TAdressImportErgebnis ergebnis;
    ASSERT_TRUE(masterdata::AdressenImportieren(h.Datenbank, tabelle, zeilen, {"Nummer", "Kurzbezeichnung", "Ort"}, 0,
                                                true, {}, ergebnis));
    EXPECT_TRUE(ergebnis.Abgelehnt.empty()) << ergebnis.Abgelehnt.front();
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(AddressImportKill, KilledAtAnyMomentLeavesTheOldOrAllNewSuppliers) {
    testsupport::TempDir dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.path());
    auto alteAnlegen = [&] {
        testsupport::Ausfuehren(h, "DELETE FROM Lieferanten");
        for (int i = 1; i <= 3; ++i) {
            testsupport::Ausfuehren(h, "INSERT INTO Lieferanten (Nummer, Kurzbez) VALUES (7000" + std::to_string(i) +
                                           ", 'Alt')");
        }
        h.Datenbank.Close();
    };
    setenv(kOrdner, dir.path().c_str(), 1);
    // "alt": the three old suppliers; "neu": all imported ones; else what.
    auto stand = [&] {
        testsupport::ClientVerbinden(h, dir.path(), false);
        const rtl::AnsiString alt = testsupport::Zeilen(h, "SELECT COUNT(*) FROM Lieferanten WHERE Kurzbez = 'Alt'");
        const rtl::AnsiString alle = testsupport::Zeilen(h, "SELECT COUNT(*) FROM Lieferanten");
        if (alt == "3" && alle == "3") return std::string("alt");
        if (alt == "0" && alle == std::to_string(kZeilen)) return std::string("neu");
        return "alt " + alt + ", alle " + alle;
    };

    const testsupport::KillsWithinRun lauf = testsupport::KillWithinOneRun(
        3, 61, alteAnlegen,
        [] {
            return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                            "AddressImportKill.DISABLED_Schreiber");
        },
        "laeuft", "fertig", stand);
    h.Datenbank.Close();
    std::printf("import of %d lines: %lld ms; killed before its end: %d of 3\n", kZeilen,
                lauf.runMs, lauf.killedBeforeEnd);
}

}  // namespace
