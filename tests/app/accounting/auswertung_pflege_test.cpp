// Inserting a line, copying and deleting an evaluation: the rows they
// leave, and between real processes that a killed insertion leaves the
// twelve lines or the thirteen, whole.

#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/accounting/auswertung_pflege.h"
#include "tests/app/accounting/auswertung_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"

namespace {

using testsupport::kPosanker;
using testsupport::Melden;
using testsupport::Warten;

// Checks the insertion, copying and deletion of an evaluation by reading its lines back as one
// string and comparing that with a string built here. The crash tests run this same test program a
// second time as a child process, which learns its role from two environment variables and prints
// a word when it has reached the agreed point. The parent then kills it, opens the database again
// and compares the lines it finds. Parent and child take turns on the database: the parent closes
// it before the child starts and opens it once the child is gone.
class AuswertungPflegeTest : public testsupport::AuswertungClientTest {
protected:
    // The twelve lines, with "Neue Zeile" (K46##) before line k.
    rtl::AnsiString Erwartet(int k) {
        std::vector<std::string> texte, formeln;
        for (size_t i = 0; i < testsupport::kFormeln.size(); ++i) {
            if (static_cast<int>(i) + 1 == k) {
                texte.push_back("Neue Zeile");
                formeln.push_back(testsupport::kFormeln[i]);
            }
            texte.push_back("Zeile " + std::to_string(i + 1));
            formeln.push_back(testsupport::kFormeln[i]);
        }
        rtl::AnsiString out;
        for (size_t i = 0; i < texte.size(); ++i) {
            // The numbers come from the position, not the text: for k = 3 the string has "3;Neue
            // Zeile;" followed by "4;Zeile 3;".
            out += (i == 0 ? "" : "|") + std::to_string(i + 1) + ";" + texte[i] + ";" + formeln[i];
        }
        return out;
    }
};

TEST_F(AuswertungPflegeTest, InsertingALineRenumbersAndKeepsTheFormulas) {
    const rtl::AnsiString zwoelf = AWZeilen();
    EXPECT_EQ(zwoelf, Erwartet(0));
    ASSERT_TRUE(accounting::AuswertungZeileEinfuegen(h_.Datenbank, kPosanker, 3));
    EXPECT_EQ(AWZeilen(), Erwartet(3));
    // Counts over the whole table, so text left behind in Kommentar on old lines would show up as
    // well as on the new one.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM AWPos WHERE Kommentar <> ''"), "0");

    // Outside 1..n only renumbered; gaps close.
    Sql("DELETE FROM AWPos WHERE Text = 'Neue Zeile'");
    Sql("UPDATE AWPos SET Zeile = Zeile * 10");
    // A line with the stored number 40 exists at this point, yet 40 is outside the range, because
    // the position is measured against the twelve lines. The call still returns true and the
    // numbers run from 1 to 12 again.
    ASSERT_TRUE(accounting::AuswertungZeileEinfuegen(h_.Datenbank, kPosanker, 40));
    EXPECT_EQ(AWZeilen(), zwoelf);
    ASSERT_TRUE(accounting::AuswertungZeileEinfuegen(h_.Datenbank, kPosanker, 0));
    EXPECT_EQ(AWZeilen(), zwoelf);

    // An evaluation without lines stays without.
    EXPECT_FALSE(accounting::AuswertungZeileEinfuegen(h_.Datenbank, 99, 1));
    EXPECT_EQ(AWZeilen(99), "");
}

TEST_F(AuswertungPflegeTest, CopyNewAndDelete) {
    const int kopie = accounting::AuswertungKopieren(h_.Datenbank, rtl::Utf8ToCp1252("EÜR"), "Formular", kPosanker);
    EXPECT_NE(kopie, kPosanker);
    EXPECT_GE(kopie, 0);
    // The copy's name is the given one with "_1" added, and the layout name is taken over
    // unchanged.
    EXPECT_EQ(Werte("SELECT Bezeichnung, Formular FROM Auswertungen WHERE Posanker = " + std::to_string(kopie)),
              rtl::Utf8ToCp1252("EÜR_1;Formular"));
    EXPECT_EQ(AWZeilen(kopie), AWZeilen());

    const int neu = accounting::AuswertungAnlegen(h_.Datenbank);
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Auswertungen WHERE Posanker = " + std::to_string(neu)), "1");
    // Three are the original, its copy and the new one.
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Auswertungen"), "3");

    // Deleting needs the ID as well as the Posanker, and copying returned just the Posanker.
    const int id = std::stoi(Werte("SELECT ID FROM Auswertungen WHERE Posanker = " + std::to_string(kopie)));
    accounting::AuswertungLoeschen(h_.Datenbank, id, kopie);
    EXPECT_EQ(AWZeilen(kopie), "");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Auswertungen WHERE Posanker = " + std::to_string(kopie)), "0");
    // The original shares its texts and formulas with the copy, so this shows that the deletion
    // went by Posanker.
    EXPECT_EQ(AWZeilen(), Erwartet(0));
}

// One workstation on the client AUSW_ORDNER. AUSW_MODUS: "halt" (stops
// after the insertion's delete), "z1" (stops once its first line is
// written again), "danach" (stops after the commit), "schleife" (inserts
// line 3 and takes it out again, each in its own transaction, until
// killed).
TEST(AuswertungProzess, DISABLED_Arbeitsplatz) {
    // The DISABLED_ prefix keeps an ordinary run from entering this body, whose last mode never
    // returns. Both environment variables must be set before it starts; Starten does that.
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("AUSW_ORDNER"), false);
    const std::string modus = std::getenv("AUSW_MODUS");
    if (modus == "halt" || modus == "z1") {
        const std::string stelle = modus == "halt" ? "geloescht" : "Z1";
        // The hook outlives this block's local variables, so the awaited stage name is captured by
        // value.
        accounting::AuswertungHaken = [stelle](const char* s) {
            if (stelle != s) return;
            Melden(s);
            // Holds the process in the middle of the insertion, so that the kill arrives before
            // the commit.
            Warten();
        };
        accounting::AuswertungZeileEinfuegen(h.Datenbank, kPosanker, 3);
    } else if (modus == "danach") {
        accounting::AuswertungZeileEinfuegen(h.Datenbank, kPosanker, 3);
        Melden("gespeichert");
        Warten();
    } else {
        Melden("los");
        for (;;) {
            accounting::AuswertungZeileEinfuegen(h.Datenbank, kPosanker, 3);
            h.Datenbank.StartTransaction();
            testsupport::Ausfuehren(h, "DELETE FROM AWPos WHERE Text = 'Neue Zeile'");
            testsupport::Ausfuehren(h, "UPDATE AWPos SET Zeile = Zeile - 1 WHERE Zeile > 3");
            h.TmpQuery.Close();
            h.Datenbank.Commit();
        }
    }
}

class AuswertungProzessTest : public AuswertungPflegeTest {
protected:
    // Closes both queries and the database before the child opens the same client. The child
    // inherits the variables, and the last argument 1 of setenv replaces the mode left by an
    // earlier start.
    std::unique_ptr<testsupport::ChildProcess> Starten(const char* modus) {
        h_.qreadonly.Close();
        h_.TmpQuery.Close();
        h_.Datenbank.Close();
        setenv("AUSW_ORDNER", dir_.path().c_str(), 1);
        setenv("AUSW_MODUS", modus, 1);
        return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                        "AuswertungProzess.DISABLED_Arbeitsplatz");
    }
    void Beenden(testsupport::ChildProcess& p) {
        p.Kill(SIGKILL);
        // SIGKILL gives the child no chance to roll back or tidy up. Waiting for its end makes
        // sure that it no longer holds the database when the parent opens it.
        p.Wait();
        h_.Datenbank.Open();
    }
};

TEST_F(AuswertungProzessTest, KilledInsideTheInsertionKeepsTheOldLinesAfterItTheNew) {
    struct Fall {
        const char *modus, *zeile;
        int k;
    };
    // Each case names the mode, the word the child reports and the line number for Erwartet: 0
    // expects the old twelve, 3 the thirteen.
    for (const Fall& f : {Fall{"halt", "geloescht", 0}, Fall{"z1", "Z1", 0}, Fall{"danach", "gespeichert", 3}}) {
        SCOPED_TRACE(f.modus);
        auto p = Starten(f.modus);
        // The kill must wait for this word, otherwise it could hit the child before it reached the
        // stage under test.
        ASSERT_EQ(p->ReadLineUntil(f.zeile, 120000), f.zeile);
        Beenden(*p);
        EXPECT_EQ(AWZeilen(), Erwartet(f.k));
    }
}

// BELVORA_CRASH_ROUNDS kills (4 in the suite) at moments drawn from
// BELVORA_FUZZ_SEED: twelve lines intact, or thirteen whole.
TEST_F(AuswertungProzessTest, KilledAtRandomMomentsLeavesTwelveOrThirteenLines) {
    const rtl::AnsiString zwoelf = Erwartet(0);
    const rtl::AnsiString dreizehn = Erwartet(3);
    testsupport::SeededKillRounds(
        100, 900, [&] { return Starten("schleife"); }, "los",
        [&](int) {
            // Starten closed the database for this round, and Beenden, which would open it again,
            // is not used here.
            h_.Datenbank.Open();
            const rtl::AnsiString zeilen = AWZeilen();
            // Both results are valid because the child commits the insertion and its removal
            // separately. A gap or a missing line matches neither string, and the lines found are
            // then printed.
            EXPECT_TRUE(zeilen == zwoelf || zeilen == dreizehn) << zeilen;
        });
}

}  // namespace
