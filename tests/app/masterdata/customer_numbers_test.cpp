// Two workstations adding customers at once through the card: every new
// customer gets a number of its own and the counter moves with them.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>

#include "app/masterdata/customer_card.h"
#include "tests/app/masterdata/customer_client.h"
#include "tests/support/child_process.h"

namespace {

// Customers each process adds; more by hand with BELVORA_KUNDEN_ANZAHL.
int Anzahl() {
    // 40 when the variable is not set. The child processes inherit the environment, so they and
    // the waiting test work with the same count.
    const char* text = std::getenv("BELVORA_KUNDEN_ANZAHL");
    return text != nullptr ? std::atoi(text) : 40;
}

// One workstation: KUNDEN_ORDNER names the client folder.
TEST(KundenProzess, DISABLED_Anleger) {
    // A main form of its own in a process of its own, so nothing is shared with the other adder
    // but the client folder and its database.
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("KUNDEN_ORDNER"), false);
    h.IstAdmin = true;
    masterdata::TKundenstamm& k = h.Formular<masterdata::TKundenstamm>();
    k.show();
    for (int i = 0; i < Anzahl(); ++i) {
        k.NeuClick();
        ASSERT_EQ(k.Kunden1.State(), db::dsInsert);
        // The process id and the loop number together keep the short names of both processes
        // apart.
        k.Kunden1.FieldByName("Kurzbez")->SetAsString("Kunde " + std::to_string(getpid()) + " " + std::to_string(i));
        k.Kunden1.Post();
    }
    k.done(0);
    // The parent waits for this line. Output to a pipe is buffered, so it is flushed at once.
    std::printf("fertig\n");
    std::fflush(stdout);
}

class KundennummernTest : public testsupport::KundenClientTest {};

TEST_F(KundennummernTest, TwoWorkstationsAddingAtOnceGetDistinctNumbers) {
    // Set before the children start, because they receive the folder through their inherited
    // environment.
    setenv("KUNDEN_ORDNER", dir_.path().c_str(), 1);
    std::vector<std::unique_ptr<testsupport::ChildProcess>> anleger;
    // Both are started before either is waited for, so that their inserts can overlap.
    for (int i = 0; i < 2; ++i) {
        // Starts this same test program again with a filter for the adder, which a normal run
        // skips as disabled.
        anleger.push_back(std::make_unique<testsupport::ChildProcess>(
            QCoreApplication::applicationFilePath().toStdString(),
            std::vector<std::string>{"--gtest_also_run_disabled_tests", "--gtest_filter=KundenProzess.DISABLED_Anleger"}));
    }
    for (auto& a : anleger) {
        std::string line;
        // Skips the test framework's own output. An empty line also ends the loop, and the
        // comparison below then fails.
        do {
            line = a->ReadLine(300000);
        } while (!line.empty() && line != "fertig");
        EXPECT_EQ(line, "fertig");
        EXPECT_EQ(a->Wait(), 0);
    }
    const int n = Anzahl();
    const rtl::AnsiString nummern = Werte("SELECT Nummer FROM Kunden WHERE Nummer > 10041 ORDER BY Nummer");
    std::set<std::string> verschieden;
    size_t anfang = 0;
    while (anfang < nummern.size()) {
        // The last number has no "|" after it, so find returns npos and min cuts it to the length.
        // For "10042|10043" the ends are 5 and 11.
        const size_t ende = std::min(nummern.find('|', anfang), nummern.size());
        verschieden.insert(nummern.substr(anfang, ende - anfang));
        anfang = ende + 1;
    }
    // The set drops duplicates, so with 40 customers each, one number given twice would leave 79
    // instead of 80.
    EXPECT_EQ(verschieden.size(), static_cast<size_t>(2 * n));
    // The counter starts at 10041 and moves one step for each customer, to 10121 with 40 each.
    EXPECT_EQ(Werte("SELECT LetztKundNr FROM Globals"), std::to_string(10041 + 2 * n));
}

}  // namespace
