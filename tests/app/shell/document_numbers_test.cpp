/*
 * Checks how document numbers are drawn: from a counter in Globals that skips numbers already
 * stored for the same kind, and under a lock that lets a caller's own action run as one unit. The
 * first test works in one session and follows the counter through successes, a refused counter
 * name and failures. The last one starts this test program twice as helper processes, which find
 * the client folder and the way of drawing in environment variables. Once both have ended, it
 * reads the tables to see that the numbers are distinct and without gaps.
 */
#include "app/shell/document_numbers.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/shell/document_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

using testsupport::Mandant;

TEST(Nummernvergabe, SkipsNumbersTheKindHoldsAndWritesTheCounter) {
    testsupport::TempDir dir;
    Mandant m(dir.path().string());
    m.Anlegen();
    m.Run("UPDATE Globals SET LetztRechNr = 1041, LetztAngNr = 16");
    m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (1042, 'R')");
    m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (1044, 'R')");
    m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (17, 'R')");

    // The counter stands at 1041, but invoice 1042 exists, so 1043 is given. The next call finds
    // 1044 taken as well and gives 1045.
    EXPECT_EQ(shell::NaechsteNummerVergeben(m.db, "LetztRechNr", "Dokumente", "Nummer", "R"), 1043);
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1043);
    EXPECT_EQ(shell::NaechsteNummerVergeben(m.db, "LetztRechNr", "Dokumente", "Nummer", "R"), 1045);
    // An invoice 17 does not hold back quote 17.
    EXPECT_EQ(shell::NaechsteNummerVergeben(m.db, "LetztAngNr", "Dokumente", "Nummer", "A"), 17);
    EXPECT_EQ(m.Wert("SELECT LetztAngNr FROM Globals"), 17);
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1045);

    // A counter name that is no plain field name throws, whereas the missing table further down is
    // reported as nullopt.
    EXPECT_THROW(shell::NaechsteNummerVergeben(m.db, "LetztRechNr; DROP", "Dokumente", "Nummer"),
                 std::invalid_argument);
    EXPECT_EQ(shell::Nummernzaehler('R'), "LetztRechNr");
    EXPECT_EQ(shell::Nummernzaehler('N'), "");

    // The routine's failure leaves the counter as it was.
    EXPECT_EQ(shell::NaechsteNummerVergeben(m.db, "LetztRechNr", "Fehlt", "Nummer"), std::nullopt);
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1045);

    // An action that fails under the lock rolls back and reaches the caller.
    EXPECT_THROW(shell::MitNummernsperre(m.db,
                                         [&] {
                                             // Inserted through m, whose database is the one
                                             // passed to MitNummernsperre, so the row belongs to
                                             // the work rolled back and the count below is 0.
                                             m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (5000, 'R')");
                                             throw std::runtime_error("abgebrochen");
                                         }),
                 std::runtime_error);
    EXPECT_EQ(m.Wert("SELECT COUNT(*) FROM Dokumente WHERE Nummer = 5000"), 0);
}

// Reads a number from the environment, or takes vorgabe when the variable is not set. Text that is
// no number gives 0 through atoi.
int Umgebung(const char* name, int vorgabe) {
    const char* text = std::getenv(name);
    return text != nullptr ? std::atoi(text) : vorgabe;
}

// How many numbers each of the two processes draws; more by hand with
// BELVORA_NUMMERN_ANZAHL.
int Anzahl() { return Umgebung("BELVORA_NUMMERN_ANZAHL", 60); }

// One of the two drawing processes: NUMMERN_ORDNER names the client folder,
// NUMMERN_ART "zaehler" draws through the counter and appends an invoice
// with each number, "sperre" appends the highest number + 1 under the lock.
TEST(Nummernvergabe, DISABLED_Zieher) {
    // Both variables must be set by the starting process, since a std::string cannot be built from
    // the null pointer getenv returns otherwise.
    const std::string ordner = std::getenv("NUMMERN_ORDNER");
    const std::string art = std::getenv("NUMMERN_ART");
    Mandant m(ordner, "Zieher");
    std::printf("bereit\n");
    std::fflush(stdout);
    for (int i = 0; i < Anzahl(); ++i) {
        if (art == "zaehler") {
            const std::optional<int> nummer =
                shell::NaechsteNummerVergeben(m.db, "LetztRechNr", "Dokumente", "Nummer", "R");
            // A failed ASSERT leaves the test body, so "fertig" is never printed and the waiting
            // parent notices.
            ASSERT_TRUE(nummer.has_value());
            // The number is already used up in the counter when this insert runs, so the other
            // process gets the next one even if this row is not there yet.
            m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (" + std::to_string(*nummer) + ", 'R')");
        } else {
            ASSERT_TRUE(shell::MitNummernsperre(m.db, [&] {
                // Reading the maximum and inserting maximum + 1 must stay under one lock.
                // Otherwise both processes could read 7 and both append 8.
                const int hoechste = m.Wert("SELECT MAX(Nummer) FROM Dokumente WHERE DokArt = 'D'");
                m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (" + std::to_string(hoechste + 1) +
                      ", 'D')");
            }));
        }
    }
    std::printf("fertig\n");
    std::fflush(stdout);
}

// Two processes drawing at once never get the same number, and none is
// skipped: the counter and the table move together under the lock.
TEST(Nummernvergabe, TwoProcessesDrawingAtOnceGetDistinctConsecutiveNumbers) {
    testsupport::TempDir dir;
    {
        Mandant m(dir.path().string());
        m.Anlegen();
        m.Run("UPDATE Globals SET LetztRechNr = 1041");
        // Gives MAX a row to find, so the first appended number is 1.
        m.Run("INSERT INTO Dokumente (Nummer, DokArt) VALUES (0, 'D')");
    }
    setenv("NUMMERN_ORDNER", dir.path().c_str(), 1);
    for (const std::string art : {"zaehler", "sperre"}) {
        SCOPED_TRACE(art);
        setenv("NUMMERN_ART", art.c_str(), 1);
        std::vector<std::unique_ptr<testsupport::ChildProcess>> zieher;
        // Both helpers are started before either is waited for, so that their draws overlap. They
        // inherit the variables set above.
        for (int i = 0; i < 2; ++i) {
            zieher.push_back(std::make_unique<testsupport::ChildProcess>(
                QCoreApplication::applicationFilePath().toStdString(),
                std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                         "--gtest_filter=Nummernvergabe.DISABLED_Zieher"}));
        }
        for (auto& z : zieher) {
            std::string line;
            // Skips "bereit" and gtest's own output. An empty line ends the loop too and then
            // fails the check for "fertig".
            do {
                line = z->ReadLine(120000);
            } while (!line.empty() && line != "fertig");
            EXPECT_EQ(line, "fertig");
            EXPECT_EQ(z->Wait(), 0);
        }
    }
    Mandant m(dir.path().string());
    const int n = Anzahl();
    const std::vector<int> rechnungen = m.Nummern("SELECT Nummer FROM Dokumente WHERE DokArt = 'R' ORDER BY Nummer");
    ASSERT_EQ(rechnungen.size(), static_cast<size_t>(2 * n));
    // With the default of 60 draws each, the invoices run from 1042 to 1161 and the counter ends
    // at 1161.
    for (int i = 0; i < 2 * n; ++i) EXPECT_EQ(rechnungen[static_cast<size_t>(i)], 1042 + i);
    EXPECT_EQ(m.Wert("SELECT LetztRechNr FROM Globals"), 1041 + 2 * n);
    const std::vector<int> angehaengt = m.Nummern("SELECT Nummer FROM Dokumente WHERE DokArt = 'D' ORDER BY Nummer");
    ASSERT_EQ(angehaengt.size(), static_cast<size_t>(2 * n + 1));
    // One row more than was drawn, because the 0 inserted at the start counts: 0 to 120 with 60
    // draws each.
    for (int i = 0; i <= 2 * n; ++i) EXPECT_EQ(angehaengt[static_cast<size_t>(i)], i);
}

}  // namespace
