// A stock booking and a purchase-order split killed (SIGKILL) in the middle
// of their transaction, or at a random moment while they run again and
// again, leave the client whole: stock and movements agree, orders come
// with all their positions.
//
// The writer is this test program started again (fork, then exec) with a
// disabled helper test; the folder and what to do come in the environment.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "app/shell/main_form.h"
#include "app/shell/purchase_orders.h"
#include "app/shell/stock_booking.h"
#include "platform/db/field.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"

namespace {

constexpr const char* kOrdner = "BELVORA_BUCHUNG_ORDNER";
// "lager" or "bestellung"; with a number the writer stops at that write
// and waits to be killed, without one it books again and again.
constexpr const char* kAuftrag = "BELVORA_BUCHUNG_AUFTRAG";
constexpr const char* kHalt = "BELVORA_BUCHUNG_HALT";

void Verbinden(shell::TFormHaupt& h, const std::string& ordner) {
    testsupport::ClientVerbinden(h, ordner, false);
}

void Sql(shell::TFormHaupt& h, std::string_view sql) { testsupport::Ausfuehren(h, sql); }

// The one value of a one-row, one-column query.
rtl::AnsiString Wert(shell::TFormHaupt& h, const char* sql) { return testsupport::Zeilen(h, sql); }

shell::TPositionGrid::Row Zeile(const char* pos, const char* menge, const char* artikel,
                                const char* lieferant) {
    shell::TPositionGrid::Row z;
    z[0] = pos;
    z[2] = menge;
    z[6] = "10,00";
    z[7] = "1";
    z[9] = artikel;
    z[10] = "MA";
    z[14] = lieferant;
    return z;
}

shell::TPositionGrid Grid(std::initializer_list<shell::TPositionGrid::Row> zeilen) {
    shell::TPositionGrid g;
    g.SetRowCount(static_cast<int>(zeilen.size()));
    int r = 0;
    for (const auto& z : zeilen) g.Zeile(r++) = z;
    return g;
}

shell::TBestellung Bestellung() {
    shell::TBestellung b;
    b.Zeilen = Grid({Zeile("1", "1", "4711", "3"), Zeile("2", "1", "0815", "7"),
                     Zeile("3", "2", "4712", "3")});
    return b;
}

TEST(BuchungAbbruch, DISABLED_Schreiber) {
    const char* ordner = std::getenv(kOrdner);
    const char* auftrag = std::getenv(kAuftrag);
    ASSERT_TRUE(ordner != nullptr && auftrag != nullptr);
    const char* haltText = std::getenv(kHalt);
    const int halt = haltText != nullptr ? std::atoi(haltText) : 0;
    shell::TFormHaupt h;
    Verbinden(h, ordner);
    int schreibt = 0;
    auto haken = [&](const char*) {
        if (++schreibt != halt) return;
        std::printf("mitten\n");
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(60));
    };
    shell::LagerbuchungSchreibt = haken;
    shell::BestellungSchreibt = haken;
    std::printf("laeuft\n");
    std::fflush(stdout);
    testsupport::ScriptedMessages messages;
    const bool lager = std::string(auftrag) == "lager";
    for (int runde = 1; runde <= (halt > 0 ? 1 : 100000); ++runde) {
        if (lager) {
            shell::TLagerbuchung d;
            d.DokArt = 'R';
            // Numbers of their own per writer: a later writer books nothing twice.
            d.ReNr = d.SpeicherNummer = std::to_string(getpid()) + "/" + std::to_string(runde);
            d.Zeilen = Grid({Zeile("1", "2,5", "4711", ""), Zeile("2", "1", "4712", "")});
            messages.ExpectStart("Frage ...", "Soll das Material:", ui::mrYes);
            shell::Lagerbuchung(h, d);
        } else {
            shell::SBBestErzeugClick(h, Bestellung());
        }
        std::printf("gebucht\n");
        std::fflush(stdout);
    }
}

class BookingKillTest : public ::testing::Test {
protected:
    void SetUp() override {
        testsupport::ClientVerbinden(h_, dir_.path());
        Sql(h_, "UPDATE Globals SET Bestandsfuehrung='Rechnung'");
        Sql(h_, "INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('4711', 100000, TRUE)");
        Sql(h_, "INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('4712', 100000, TRUE)");
        Sql(h_, "INSERT INTO Lieferanten (Nummer, Kurzbez) VALUES (3, 'Holz')");
        Sql(h_, "INSERT INTO Lieferanten (Nummer, Kurzbez) VALUES (7, 'Farbe')");
        h_.Datenbank.Close();
    }

    // Starts the writer; returns once it runs (or has stopped at its halt).
    std::unique_ptr<testsupport::ChildProcess> Schreiber(const char* auftrag, int halt) {
        setenv(kOrdner, dir_.path().c_str(), 1);
        setenv(kAuftrag, auftrag, 1);
        if (halt > 0) setenv(kHalt, std::to_string(halt).c_str(), 1);
        else unsetenv(kHalt);
        auto child = std::make_unique<testsupport::ChildProcess>(
            QCoreApplication::applicationFilePath().toStdString(),
            std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                     "--gtest_filter=BuchungAbbruch.DISABLED_Schreiber"});
        const std::string erwartet = halt > 0 ? "mitten" : "laeuft";
        std::string line;
        do {
            line = child->ReadLine();
        } while (!line.empty() && line != erwartet);
        EXPECT_EQ(line, erwartet);
        return child;
    }

    testsupport::TempDir dir_;
    shell::TFormHaupt h_;
};

// Bestand of the article plus what its movements took, in hundredths.
long long Summe(shell::TFormHaupt& h, const char* nr) {
    dac::TZadQuery& q = h.qreadonly;
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(std::string("SELECT Bestand FROM Artikel WHERE Nummer='") + nr + "'");
    q.Open();
    const double bestand = q.Fields().Fields(0)->AsFloat();
    q.Close();
    q.SQL().Clear();
    q.SQL().Add(std::string("SELECT Menge FROM Lagerbewegungen WHERE ArtikelNr='") + nr + "'");
    q.Open();
    double genommen = 0;
    for (; !q.Eof(); q.Next()) genommen += q.Fields().Fields(0)->AsFloat();
    q.Close();
    return std::llround((bestand + genommen) * 100);
}

TEST_F(BookingKillTest, KilledInsideTheTransactionLeavesTheOldState) {
    for (const char* auftrag : {"lager", "bestellung"}) {
        SCOPED_TRACE(auftrag);
        // The third write: stock: the first article's stock and movement are
        // written, the second's not yet; orders: the first order's header
        // and first position are written, its second position not yet.
        auto child = Schreiber(auftrag, 3);
        child->Kill(SIGKILL);
        child->Wait();
        Verbinden(h_, dir_.path().string());
        EXPECT_EQ(Wert(h_, "SELECT COUNT(*) FROM Lagerbewegungen"), "0");
        EXPECT_EQ(Wert(h_, "SELECT Bestand FROM Artikel WHERE Nummer='4711'"), "100000");
        EXPECT_EQ(Wert(h_, "SELECT COUNT(*) FROM Dokumente"), "0");
        EXPECT_EQ(Wert(h_, "SELECT COUNT(*) FROM Positionen"), "0");
        h_.Datenbank.Close();
    }
}

TEST_F(BookingKillTest, KilledAtRandomMomentsLeavesWholeBookings) {
    std::mt19937 zufall(20260302);
    std::uniform_int_distribution<int> ms(20, 400);
    for (int runde = 0; runde < 4; ++runde) {
        for (const char* auftrag : {"lager", "bestellung"}) {
            SCOPED_TRACE(std::string(auftrag) + " " + std::to_string(runde));
            auto child = Schreiber(auftrag, 0);
            // After its first whole booking, at a random moment of the next ones.
            const std::string erste = child->ReadLine(60000);
            if (erste == "gebucht") std::this_thread::sleep_for(std::chrono::milliseconds(ms(zufall)));
            child->Kill(SIGKILL);
            child->Wait();
            ASSERT_EQ(erste, "gebucht");
            Verbinden(h_, dir_.path().string());
            EXPECT_EQ(Summe(h_, "4711"), 10000000);
            EXPECT_EQ(Summe(h_, "4712"), 10000000);
            // Every order of supplier 3 has its two positions, of 7 its one,
            // and they come in pairs.
            const int orders = std::stoi(Wert(h_, "SELECT COUNT(*) FROM Dokumente WHERE DokArt='C'"));
            EXPECT_EQ(orders % 2, 0);
            EXPECT_EQ(Wert(h_, "SELECT COUNT(*) FROM Positionen"), std::to_string(orders / 2 * 3));
            h_.Datenbank.Close();
        }
    }
    // The kills met writers that had booked already.
    Verbinden(h_, dir_.path().string());
    const rtl::AnsiString bewegungen = Wert(h_, "SELECT COUNT(*) FROM Lagerbewegungen");
    const rtl::AnsiString bestellungen = Wert(h_, "SELECT COUNT(*) FROM Dokumente");
    std::printf("bookings: %s movements, %s orders\n", bewegungen.c_str(), bestellungen.c_str());
    EXPECT_NE(bewegungen, "0");
    EXPECT_NE(bestellungen, "0");
}

}  // namespace
