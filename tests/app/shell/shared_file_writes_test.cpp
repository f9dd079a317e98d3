// What the program writes into folders other workstations can write to
// (the workstation settings beside the data root, the logs of a client
// folder) never follows a link someone planted there.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "app/shell/document_save.h"
#include "app/shell/prot_log.h"
#include "app/shell/workstation_settings.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

namespace fs = std::filesystem;

std::string Inhalt(const fs::path& datei) {
    std::ifstream in(datei, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(GeteilteOrdner, PlantedLinksAreNotFollowed) {
    testsupport::TempDir dir;
    const fs::path opfer = dir.path() / "opfer.txt";
    std::ofstream(opfer, std::ios::binary) << "fremd";
    const fs::path geteilt = dir.path() / "geteilt";
    fs::create_directories(geteilt);

    // The workstation settings: a link at the fixed temporary name the
    // settings were once written through.
    fs::create_symlink(opfer, geteilt / "PC1.txt.neu");
    const shell::TArbeitsplatz arbeitsplatz(false, (geteilt / "").string(), "PC1");
    ASSERT_TRUE(arbeitsplatz.Schreiben("Admin", "Mandant1", "/daten"));
    EXPECT_EQ(Inhalt(geteilt / "PC1.txt"), "Admin\nMandant1\n/daten\n");
    EXPECT_EQ(arbeitsplatz.MandantLesen(), "Mandant1");

    // The logs of a client folder: a failed save still tells the user.
    fs::create_symlink(opfer, geteilt / "error.log");
    {
        testsupport::ScriptedMessages meldungen;
        meldungen.Expect("Achtung ...", "Fehler bein Speichern!");
        shell::Speicherfehler(geteilt.string(), 'R', 1042, "Kunde", "Admin");
        meldungen.Verify();
    }
    fs::create_symlink(opfer, geteilt / "prot.log");
    shell::TProtokoll protokoll;
    EXPECT_FALSE(protokoll.Oeffnen(geteilt.string()));

    EXPECT_EQ(Inhalt(opfer), "fremd");
}

}  // namespace
