// Saving an XRechnung killed at random moments: the file is always one
// whole earlier version, never a part of one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <thread>

#include "app/print/mail_message.h"
#include "app/print/xrechnung/xrechnung_writer.h"
#include "tests/app/print/xrechnung/xr_daten.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

namespace {

// The parent test runs its own executable again as a child, which finds the target path in this
// environment variable and saves version after version. Once a first save is reported, the parent
// waits a random moment and kills the child. The invoice number found in the file then tells which
// version to rebuild and compare byte for byte, so Version must give the same bytes in both
// processes.
constexpr const char* kZiel = "BELVORA_XR_ZIEL";

// Version n of the file: invoice number n with a 1 MB attachment.
QByteArray Version(int n) {
    xrechnung::TXRechnungDaten d = xrtest::Vollstaendig();
    d.RGNr = std::to_string(n);
    const xrechnung::TXRErgebnis e = xrechnung::XRechnungErzeugen(d);
    QByteArray aus;
    // The size makes a save last longer, so a kill is likelier to land inside it. The letter
    // changes with n ('b' for 1, 'a' for 26), so a mix of neighbouring versions shows.
    const std::string anlage(1024 * 1024, static_cast<char>('a' + n % 26));
    const rtl::AnsiString f = xrechnung::AnlagenEinfuegen(
        e.Xml, {{"Anlage.pdf", QByteArray::fromStdString(print::Base64(anlage))}}, aus);
    EXPECT_EQ(f, "");
    return aus;
}

// The helper: saves versions 1, 2, 3, ... over the target until killed.
TEST(XRechnungAbbruch, DISABLED_Schreiber) {
    const char* ziel = std::getenv(kZiel);
    ASSERT_NE(ziel, nullptr);
    for (int n = 1;; ++n) {
        ASSERT_EQ(xrechnung::XRechnungDateiSchreiben(QString::fromLocal8Bit(ziel), Version(n)), "");
        // The flush of endl matters: a buffered line would not reach the waiting parent.
        std::cout << "geschrieben " << n << std::endl;
    }
}

TEST(XRechnungAbbruch, KilledWhileSavingLeavesAWholeVersion) {
    testsupport::TempDir dir;
    const std::string ziel = dir.File("Rechnung.xml");
    setenv(kZiel, ziel.c_str(), 1);
    const auto lauf = testsupport::FuzzRunFromEnvironment(4, 11);
    std::mt19937 zufall(lauf.Seed);
    for (int runde = 0; runde < lauf.Count; ++runde) {
        testsupport::ChildProcess child(QCoreApplication::applicationFilePath().toStdString(),
                                        {"--gtest_also_run_disabled_tests",
                                         "--gtest_filter=XRechnungAbbruch.DISABLED_Schreiber"});
        std::string zeile;
        // The child's gtest prints lines of its own first; these are skipped.
        do {
            zeile = child.ReadLine(60000);
        } while (!zeile.empty() && zeile.rfind("geschrieben", 0) != 0);
        ASSERT_FALSE(zeile.empty());
        std::this_thread::sleep_for(std::chrono::milliseconds(zufall() % 400));
        child.Kill(SIGKILL);
        child.Wait();
        std::ifstream in(ziel, std::ios::binary);
        const std::string inhalt((std::istreambuf_iterator<char>(in)), {});
        // 8 is the length of the tag. Text without a number gives 0 from atoi, which the check on
        // n stops.
        const size_t a = inhalt.find("<cbc:ID>") + 8;
        const int n = std::atoi(inhalt.substr(a, inhalt.find('<', a) - a).c_str());
        ASSERT_GE(n, 1) << "round " << runde;
        EXPECT_TRUE(QByteArray::fromStdString(inhalt) == Version(n))
            << "round " << runde << ": version " << n;
    }
}

}  // namespace
