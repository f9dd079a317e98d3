// Two workstations opening inventories at once: every inventory gets a
// number of its own.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/masterdata/inventory.h"
#include "app/shell/clock.h"
#include "tests/app/masterdata/article_client.h"
#include "tests/support/child_process.h"

namespace {

// Inventories each process opens; more by hand with BELVORA_INVENTUR_ANZAHL.
int Anzahl() {
    // Child processes inherit the environment, so parent and children arrive at the same count.
    // Text that is not a number gives 0.
    const char* text = std::getenv("BELVORA_INVENTUR_ANZAHL");
    return text != nullptr ? std::atoi(text) : 50;
}

// One workstation: INVENTUR_ORDNER names the client folder.
TEST(InventurProzess, DISABLED_Eroeffner) {
    // The DISABLED_ prefix keeps this out of normal runs; the test below starts it in processes of
    // its own.
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("INVENTUR_ORDNER"), false);
    dac::TZadTable inventuren(nullptr);
    inventuren.SetDatabaseName("Datenbank");
    inventuren.SetTableName("Inventuren");
    inventuren.SetIndexName("nachNummer");
    inventuren.Open();
    // A failed assertion leaves the test at once, so "fertig" is never printed and the parent
    // notices.
    for (int i = 0; i < Anzahl(); ++i) ASSERT_TRUE(masterdata::NeueInventur(h.Datenbank, inventuren, shell::Today()));
    inventuren.Close();
    std::printf("fertig\n");
    std::fflush(stdout);
}

class InventurnummernTest : public testsupport::KundenClientTest {};

TEST_F(InventurnummernTest, TwoWorkstationsGetDistinctNumbers) {
    // Has to be set before the children start, as they receive a copy of the environment.
    setenv("INVENTUR_ORDNER", dir_.path().c_str(), 1);
    std::vector<std::unique_ptr<testsupport::ChildProcess>> eroeffner;
    // Both processes are started before either is waited for, so that they open inventories at the
    // same time.
    for (int i = 0; i < 2; ++i) {
        eroeffner.push_back(std::make_unique<testsupport::ChildProcess>(
            QCoreApplication::applicationFilePath().toStdString(),
            std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=InventurProzess.DISABLED_Eroeffner"}));
    }
    for (auto& e : eroeffner) {
        std::string line;
        // Skips the test framework's own output. An empty line ends the loop too, and the
        // comparison then fails.
        do {
            line = e->ReadLine(300000);
        } while (!line.empty() && line != "fertig");
        EXPECT_EQ(line, "fertig");
        EXPECT_EQ(e->Wait(), 0);
    }
    const rtl::AnsiString nummern = Werte("SELECT Nummer FROM Inventuren ORDER BY Nummer");
    std::set<std::string> verschieden;
    size_t anfang = 0, zeilen = 0;
    while (anfang < nummern.size()) {
        // The last row has no '|' after it; find() then returns npos and min() cuts it to the end
        // of the text.
        const size_t ende = std::min(nummern.find('|', anfang), nummern.size());
        verschieden.insert(nummern.substr(anfang, ende - anfang));
        ++zeilen;
        anfang = ende + 1;
    }
    EXPECT_EQ(zeilen, static_cast<size_t>(2 * Anzahl()));
    EXPECT_EQ(verschieden.size(), static_cast<size_t>(2 * Anzahl()));
    // With 50 per process the highest number must be 100, so no number may be skipped either.
    EXPECT_EQ(Werte("SELECT MAX(Nummer) FROM Inventuren"), std::to_string(2 * Anzahl()));
}

}  // namespace
