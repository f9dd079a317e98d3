// The month's save between real processes: killed at any moment it leaves
// the old month or the new one, whole; of two workstations that loaded the
// same month the second save is refused and nothing of the first is lost.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "tests/app/accounting/kasse_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"

namespace {

using accounting::TKassenZeile;

using testsupport::Melden;
using testsupport::Warten;

TKassenZeile Zeile(int tag, int beleg, const char* text, int betrag) {
    TKassenZeile z;
    z.Tag = tag;
    z.BelegNr = beleg;
    z.Text = text;
    z.Betrag = rtl::Currency::FromInt(betrag);
    return z;
}

// One workstation on the client KASSE_ORDNER. KASSE_MODUS: "halt" (stops
// after deleting February, before the inserts), "danach" (stops after the
// commit of February with a 7th line), "schleife" (saves February with 6
// and with 7 lines in turn until killed), "zwei" (loads February, waits
// for a line on its input, then adds KASSE_TEXT and saves).
TEST(KasseProzess, DISABLED_Kassierer) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("KASSE_ORDNER"), false);
    const std::string modus = std::getenv("KASSE_MODUS");
    // February without the line the rounds before may have left.
    std::vector<TKassenZeile> februar = accounting::MonatLesen(h.Datenbank, 2026, 2);
    std::erase_if(februar, [](const TKassenZeile& z) { return z.Text == "Nachtrag"; });
    std::vector<TKassenZeile> mehr = februar;
    mehr.push_back(Zeile(28, 12, "Nachtrag", 5));
    if (modus == "halt") {
        accounting::KasseHaken = [](const char* stelle) {
            if (std::string(stelle) != "geloescht") return;
            Melden("geloescht");
            Warten();
        };
        accounting::MonatSchreiben(h.Datenbank, 2026, 2, februar, mehr);
    } else if (modus == "danach") {
        accounting::MonatSchreiben(h.Datenbank, 2026, 2, februar, mehr);
        Melden("gespeichert");
        Warten();
    } else if (modus == "schleife") {
        Melden("los");
        for (bool lang = true;; lang = !lang) {
            accounting::MonatSchreiben(h.Datenbank, 2026, 2, accounting::MonatLesen(h.Datenbank, 2026, 2),
                                       lang ? mehr : februar);
        }
    } else {
        Melden("geladen");
        std::string zeile;
        std::getline(std::cin, zeile);
        std::vector<TKassenZeile> neu = februar;
        neu.push_back(Zeile(27, 12, std::getenv("KASSE_TEXT"), 1));
        const bool ok = accounting::MonatSchreiben(h.Datenbank, 2026, 2, februar, neu) ==
                        accounting::TSpeichern::Gespeichert;
        Melden(ok ? "Gespeichert" : "Geaendert");
    }
}

class KasseProzessTest : public testsupport::KasseClientTest {
protected:
    void SetUp() override {
        KasseClientTest::SetUp();
        FebruarSpeichern();
        februar_ = Monat(2026, 2);
    }
    // The test's connection is closed while a workstation runs and opened
    // again after it ended.
    void Trennen() {
        h_.qreadonly.Close();
        h_.TmpQuery.Close();
        h_.Datenbank.Close();
    }
    std::unique_ptr<testsupport::ChildProcess> Starten(const char* modus, const char* text = "") {
        Trennen();
        setenv("KASSE_ORDNER", dir_.path().c_str(), 1);
        setenv("KASSE_MODUS", modus, 1);
        setenv("KASSE_TEXT", text, 1);
        return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                        "KasseProzess.DISABLED_Kassierer");
    }
    static std::string Warte(testsupport::ChildProcess& p, const std::string& erwartet) {
        std::string line;
        do {
            line = p.ReadLine(120000);
        } while (!line.empty() && line != erwartet && line != "Gespeichert" && line != "Geaendert");
        return line;
    }
    void Beenden(testsupport::ChildProcess& p) {
        p.Kill(SIGKILL);
        p.Wait();
        h_.Datenbank.Open();
    }

    rtl::AnsiString februar_;
};

TEST_F(KasseProzessTest, KilledAfterTheDeleteKeepsTheOldMonthAfterTheCommitTheNewOne) {
    const rtl::AnsiString neu = februar_ + "|28;12;;5";
    struct Fall {
        const char *modus, *zeile;
        const rtl::AnsiString& monat;
    };
    for (const Fall& f : {Fall{"halt", "geloescht", februar_}, Fall{"danach", "gespeichert", neu}}) {
        SCOPED_TRACE(f.modus);
        auto p = Starten(f.modus);
        ASSERT_EQ(Warte(*p, f.zeile), f.zeile);
        Beenden(*p);
        EXPECT_EQ(Monat(2026, 2), f.monat);
    }
}

// BELVORA_CRASH_ROUNDS kills (4 in the suite) at moments drawn from
// BELVORA_FUZZ_SEED: February is always one of the two versions, whole.
TEST_F(KasseProzessTest, KilledAtRandomMomentsLeavesOneWholeVersion) {
    const rtl::AnsiString neu = februar_ + "|28;12;;5";
    testsupport::SeededKillRounds(
        100, 900, [&] { return Starten("schleife"); }, "los",
        [&](int) {
            h_.Datenbank.Open();
            const rtl::AnsiString monat = Monat(2026, 2);
            EXPECT_TRUE(monat == februar_ || monat == neu) << monat;
            EXPECT_EQ(Monat(2025, 12), "30;5;;500|31;6;;-120");
        });
}

TEST_F(KasseProzessTest, TheSecondOfTwoWorkstationsIsRefused) {
    auto a = Starten("zwei", "Erster");
    ASSERT_EQ(Warte(*a, "geladen"), "geladen");
    auto b = Starten("zwei", "Zweiter");
    ASSERT_EQ(Warte(*b, "geladen"), "geladen");
    a->WriteLine("los");
    EXPECT_EQ(Warte(*a, "Gespeichert"), "Gespeichert");
    b->WriteLine("los");
    EXPECT_EQ(Warte(*b, "Geaendert"), "Geaendert");
    EXPECT_EQ(a->Wait(), 0);
    EXPECT_EQ(b->Wait(), 0);
    h_.Datenbank.Open();
    EXPECT_EQ(Monat(2026, 2), "2;7;;850,4|3;8;;-45,99|3;8;a;-12,5|15;9;;-100|20;10;;-300|27;12;;1|28;11;;200");
    EXPECT_EQ(Werte("SELECT Buchungstext FROM Kasse WHERE $Jahr = 2026 AND $Monat = 2 AND $Tag = 27"), "Erster");
}

}  // namespace
