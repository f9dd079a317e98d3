// A posting between real processes: killed at any moment it leaves the
// item's row and its journal row both written or neither; two workstations
// posting on one item at once lose nothing.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/accounting/op_buchung.h"
#include "tests/app/accounting/op_client.h"
#include "tests/app/accounting/test_helfer.h"
#include "tests/support/child_process.h"
#include "tests/support/kill_rounds.h"

namespace {

// Postings each workstation makes in the suite; OP_ANZAHL=100 (or more)
// by hand.
constexpr int kAnzahl = 50;

using testsupport::Melden;
using testsupport::Umgebung;
using testsupport::Warten;

accounting::TOPBuchung Zahlung(int nummer, const char* betrag) {
    accounting::TOPBuchung b;
    b.Nummer = nummer;
    b.DokArt = 'R';
    b.Buchungsart = "ZE";
    b.JournalDokArt = "R";
    b.Buchungstext = "ZE zu Rechnung: " + std::to_string(nummer);
    b.Datum = rtl::EncodeDate(2026, 12, 10);
    b.Zahlbetrag = rtl::Currency::Parse(betrag);
    return b;
}

// One workstation. OP_ORDNER names the client folder, OP_MODUS what it
// does: "halt" (stops after writing the item's row, before the journal
// row), "danach" (stops after the commit), "schleife" (posts 1,00 on 3000
// until it is killed), "viele" (posts 1,00 on 3000 OP_ANZAHL times).
TEST(OPProzess, DISABLED_Bucher) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("OP_ORDNER"), false);
    const std::string modus = std::getenv("OP_MODUS");
    if (modus == "halt") {
        accounting::OPBuchungHaken = [](const char* stelle) {
            if (std::string(stelle) != "aktualisiert") return;
            Melden("aktualisiert");
            Warten();
        };
        accounting::OPBuchen(h.Datenbank, Zahlung(1041, "119"));
    } else if (modus == "danach") {
        accounting::OPBuchen(h.Datenbank, Zahlung(1041, "119"));
        Melden("gebucht");
        Warten();
    } else if (modus == "schleife") {
        Melden("los");
        for (;;) accounting::OPBuchen(h.Datenbank, Zahlung(3000, "1"));
    } else {
        for (int i = 0; i < Umgebung("OP_ANZAHL", kAnzahl); ++i) accounting::OPBuchen(h.Datenbank, Zahlung(3000, "1"));
        Melden("fertig");
    }
}

class OPProzessTest : public testsupport::OPClientTest {
protected:
    // The test's own connection is closed while a workstation runs and
    // opened again after it ended: opening the tables clears what a killed
    // one left at once.
    void Trennen() {
        h_.qreadonly.Close();
        h_.TmpQuery.Close();
        h_.Datenbank.Close();
    }
    void Verbinden() { h_.Datenbank.Open(); }
    std::unique_ptr<testsupport::ChildProcess> Starten(const char* modus) {
        Trennen();
        setenv("OP_ORDNER", dir_.path().c_str(), 1);
        setenv("OP_MODUS", modus, 1);
        return testsupport::StartHelper(QCoreApplication::applicationFilePath().toStdString(),
                                        "OPProzess.DISABLED_Bucher");
    }
    void Posten3000(const char* offen) {
        Sql(std::string("INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, GesBrutto, Offen, BezahltBrutto, "
                        "BezahltSkonto, IstDauerrechnung) VALUES (3000, 'R', '10001', ") +
            offen + ", " + offen + ", 0, 0, false)");
    }
};

TEST_F(OPProzessTest, KilledBeforeTheCommitWritesNeitherAfterItBoth) {
    struct Fall {
        const char *modus, *zeile, *posten, *journal;
    };
    const Fall faelle[] = {{"halt", "aktualisiert", "119;0;0;", ""},
                           {"danach", "gebucht", "0;119;0;10.12.2026",
                            "ZE;ZE zu Rechnung: 1041;1041;R;10.12.2026;119;0"}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.modus);
        auto p = Starten(f.modus);
        ASSERT_EQ(p->ReadLineUntil(f.zeile, 120000), f.zeile);
        p->Kill(SIGKILL);
        p->Wait();
        Verbinden();
        EXPECT_EQ(Item(1041, 'R'), f.posten);
        EXPECT_EQ(Journal(), f.journal);
    }
}

// BELVORA_CRASH_ROUNDS kills (4 in the suite) at moments drawn from
// BELVORA_FUZZ_SEED: every payment on the item has its journal row.
TEST_F(OPProzessTest, KilledAtRandomMomentsAlwaysBothOrNeither) {
    Posten3000("500");
    testsupport::SeededKillRounds(
        100, 900, [&] { return Starten("schleife"); }, "los",
        [&](int) {
            Verbinden();
            const rtl::AnsiString zeilen = Werte("SELECT COUNT(*) FROM Journal WHERE Rechnungsnummer = 3000");
            const int n = std::stoi(zeilen);
            SCOPED_TRACE(std::to_string(n) + " postings");
            EXPECT_EQ(Werte("SELECT Offen, BezahltBrutto FROM Dokumente WHERE Nummer = 3000"),
                      std::to_string(500 - n) + ";" + std::to_string(n));
        });
}

TEST_F(OPProzessTest, TwoWorkstationsPostingOnOneItemLoseNothing) {
    Posten3000("500");
    auto a = Starten("viele");
    auto b = Starten("viele");
    for (auto* p : {a.get(), b.get()}) {
        EXPECT_EQ(p->ReadLineUntil("fertig", 120000), "fertig");
        EXPECT_EQ(p->Wait(), 0);
    }
    Verbinden();
    const int n = Umgebung("OP_ANZAHL", kAnzahl);
    EXPECT_EQ(Werte("SELECT Offen, BezahltBrutto, BezahltSkonto FROM Dokumente WHERE Nummer = 3000"),
              std::to_string(500 - 2 * n) + ";" + std::to_string(2 * n) + ";0");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Journal WHERE Rechnungsnummer = 3000"), std::to_string(2 * n));
}

}  // namespace
