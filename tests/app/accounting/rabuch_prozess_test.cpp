// Locking a journal's documents between real processes: killed at any
// moment the three documents are all locked or none; while another
// workstation holds the table the lock waits ten seconds, then gives up
// and locks nothing.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "app/accounting/rabuch_sperre.h"
#include "tests/app/accounting/rabuch_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"

namespace {

using testsupport::Melden;
using testsupport::Warten;

// "4,7,9" becomes 4, 7, 9; an empty text gives an empty list, and a part that does not start with
// a number makes stoi throw.
std::vector<int> Ids(const std::string& text) {
    std::vector<int> ids;
    std::stringstream s(text);
    for (std::string teil; std::getline(s, teil, ',');) ids.push_back(std::stoi(teil));
    return ids;
}

// One workstation locking RABUCH_IDS in RABUCH_ORDNER. RABUCH_MODUS "halt"
// stops before the commit; "langsam" takes 15 ms per row.
TEST(RABuchProzess, DISABLED_Sperrer) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("RABUCH_ORDNER"), false);
    const std::string modus = std::getenv("RABUCH_MODUS");
    // Row -1 is the call just before the commit: in "halt" the helper reports "vor" there and
    // stays in Warten with its changes uncommitted.
    accounting::RechnungenSperrenHaken = [modus](int zeile) {
        if (modus == "halt" && zeile == -1) {
            Melden("vor");
            Warten();
        }
        // Sleeps on the -1 call as well, which widens the span in which a kill can hit an
        // unfinished lock.
        if (modus == "langsam") std::this_thread::sleep_for(std::chrono::milliseconds(15));
    };
    // Comes after connecting and before locking, as the kill rounds use this line as their start
    // mark.
    Melden("los");
    accounting::RechnungenSperren(h.Datenbank, Ids(std::getenv("RABUCH_IDS")));
    Melden("fertig");
}

class RABuchProzessTest : public testsupport::RABuchClientTest {
protected:
    void SetUp() override {
        RABuchClientTest::SetUp();
        // "id;nummer|..." -> "id,id,id"
        std::stringstream zeilen(std::string(
            Werte("SELECT ID, Nummer FROM Dokumente WHERE Nummer IN (17, 1042, 1043) ORDER BY Nummer")));
        // Keeps the part before the semicolon: "4;17|7;1042|9;1043" becomes "4,7,9".
        for (std::string zeile; std::getline(zeilen, zeile, '|');)
            ids_ += (ids_.empty() ? "" : ",") + zeile.substr(0, zeile.find(';'));
    }
    // Closes the queries before their database, so that this process's own connection does not
    // stand in the helper's way. Gesperrt needs the database opened again afterwards.
    void Trennen() {
        h_.qreadonly.Close();
        h_.TmpQuery.Close();
        h_.Datenbank.Close();
    }
    std::unique_ptr<testsupport::ChildProcess> Starten(const char* modus) {
        Trennen();
        setenv("RABUCH_ORDNER", dir_.path().c_str(), 1);
        setenv("RABUCH_MODUS", modus, 1);
        setenv("RABUCH_IDS", ids_.c_str(), 1);
        return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                        "RABuchProzess.DISABLED_Sperrer");
    }
    // The order of the rows does not matter here: callers compare only with three equal values,
    // "0|0|0" or "1|1|1".
    rtl::AnsiString Gesperrt() { return Werte("SELECT PosAnker FROM Dokumente WHERE Nummer IN (17, 1042, 1043)"); }

    std::string ids_;
};

TEST_F(RABuchProzessTest, AnotherWorkstationHoldingTheTableMakesItGiveUpAfterTenSeconds) {
    auto p = Starten("halt");
    ASSERT_EQ(p->ReadLineUntil("vor", 120000), "vor");
    // Opened only after "vor", when the helper has its changes pending and the attempt below must
    // run into them.
    h_.Datenbank.Open();
    const auto anfang = std::chrono::steady_clock::now();
    EXPECT_ANY_THROW(accounting::RechnungenSperren(h_.Datenbank, Ids(ids_)));
    EXPECT_GE(std::chrono::steady_clock::now() - anfang, std::chrono::milliseconds(9500));
    Trennen();
    p->Kill(SIGKILL);
    p->Wait();
    h_.Datenbank.Open();
    // The killed helper never committed and the attempt here threw, so neither may leave a row
    // locked.
    EXPECT_EQ(Gesperrt(), "0|0|0");
}

// BELVORA_CRASH_ROUNDS kills (4 in the suite) at moments drawn from
// BELVORA_FUZZ_SEED.
TEST_F(RABuchProzessTest, KilledAtAnyMomentAllOrNone) {
    int alle = 0, keine = 0;
    testsupport::SeededKillRounds(
        0, 400, [&] { return Starten("langsam"); }, "los",
        [&](int) {
            h_.Datenbank.Open();
            const rtl::AnsiString stand = Gesperrt();
            EXPECT_TRUE(stand == "0|0|0" || stand == "1|1|1") << stand;
            (stand == "1|1|1" ? alle : keine) += 1;
            // Unlocks the rows for the next round, whose Starten closes this connection before a
            // new helper runs.
            Sql("UPDATE Dokumente SET PosAnker = 0");
        });
    // Printed and not asserted, because the split depends on where the kills fall.
    std::printf("all locked %d, none %d\n", alle, keine);
}

}  // namespace
