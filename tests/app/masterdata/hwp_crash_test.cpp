// A takeover killed at any instant leaves the client as it was before the
// section: the child process runs the customers' section over the stand-in
// server and kills itself inside a server call; the parent then reads the
// client folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/masterdata/hwp_import.h"
#include "app/shell/main_form.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_hwp_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFHWP.h"

namespace {

// Show returns at once, so no dialog can stall the child. The parent's last case expects this OK
// to be enough for the section to run through.
class Ok : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrOk; }
};

// The child: HWP_ORDNER names the client, HWP_TOD "member n" the call in
// which it kills itself (empty: it runs to the end and says "fertig").
TEST(HwpProzess, DISABLED_Uebernahme) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("HWP_ORDNER"), false);
    testsupport::FakeHwpServer server;
    // Customers 20000 to 20059 with one contact each, so that the 40th KND.naechstersatz and the
    // 30th ADRANSP.naechstersatz of the parent's cases fall inside the data.
    for (int i = 0; i < 60; ++i) {
        const std::string nr = std::to_string(20000 + i);
        server.Tables["KND"].push_back({{"Nummer", nr}, {"Oberbegriff", "Neu " + nr}, {"Skontoprozent", "2"},
                                        {"Skontotage", "10"}, {"Faelligkeit", "30"}});
        server.Tables["ADRANSP"].push_back({{"AdressCode", "D"}, {"Nummer", nr}, {"Ansprechpartner", "Herr " + nr}});
    }
    const char* t = std::getenv("HWP_TOD");
    // "KND.naechstersatz 40" splits at the blank into member "KND.naechstersatz" and n 40. An
    // empty value gives n 0, which gesehen cannot equal because it is incremented before the
    // comparison.
    const std::string tod = t != nullptr ? t : "";
    const std::string member = tod.substr(0, tod.find(' '));
    const int n = tod.empty() ? 0 : std::atoi(tod.substr(tod.find(' ') + 1).c_str());
    int gesehen = 0;
    server.OnCall = [&](const std::string& call) {
        // The && keeps calls of other members out of the count. SIGKILL cannot be caught, so no
        // destructor or rollback runs and the parent sees just what had reached the folder.
        if (call == member && ++gesehen == n) std::raise(SIGKILL);
    };
    testsupport::FakeHwpServer::Installed fake(server);
    Ok ok;
    ui::SetMessageService(&ok);
    masterdata::TFHWP& f = h.Formular<masterdata::TFHWP>();
    f.Controls().CBKnd->setChecked(true);
    // With emptying ticked as well, the kill has old rows to lose, not just new ones to leave half
    // written.
    f.Controls().CBKndLoeschen->setChecked(true);
    f.SBStartClick();
    // ok is a local object, so the service must not keep pointing at it after the test body.
    ui::SetMessageService(nullptr);
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(HwpProzess, KilledInTheMiddleOfASectionLeavesTheClientAsBefore) {
    struct Fall {
        const char* tod;
        const char* kunden;
        const char* kontakte;
    };
    // The uninterrupted run leaves 61 contacts: the 60 new ones of kind D plus the old K row. The
    // old D row is gone.
    const std::vector<Fall> faelle = {
        {"KND.naechstersatz 1", "2", "2"},
        {"KND.naechstersatz 40", "2", "2"},
        {"ADRANSP.naechstersatz 30", "2", "2"},
        {"", "60", "61"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.tod);
        testsupport::TempDir dir;
        {
            // The enclosing block closes this form before the child opens the same folder.
            shell::TFormHaupt h;
            testsupport::ClientVerbinden(h, dir.path());
            testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10001, 'Alt')");
            testsupport::Ausfuehren(h, "INSERT INTO Kunden (Nummer, Kurzbez) VALUES (10002, 'Alt')");
            testsupport::Ausfuehren(h, "INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('D', 10001, 'D')");
            testsupport::Ausfuehren(h, "INSERT INTO Ansprechpartner (Art, Nummer, Name) VALUES ('K', 20001, 'K')");
        }
        // Must be set before the child starts, since it inherits the environment then. The 1
        // replaces the value of the previous case.
        setenv("HWP_ORDNER", dir.path().c_str(), 1);
        setenv("HWP_TOD", fall.tod, 1);
        testsupport::ChildProcess kind(
            QCoreApplication::applicationFilePath().toStdString(),
            std::vector<std::string>{"--gtest_also_run_disabled_tests", "--gtest_filter=HwpProzess.DISABLED_Uebernahme"});
        std::string line;
        // Skips what the test framework prints itself. An empty line also ends the loop.
        do {
            line = kind.ReadLine(120000);
        } while (!line.empty() && line != "fertig");
        const int code = kind.Wait();
        // A child that finishes normally because the nth call never came fails here.
        EXPECT_EQ(code, *fall.tod == '\0' ? 0 : -1);
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.path(), false);
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Kunden"), fall.kunden);
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Ansprechpartner"), fall.kontakte);
        // The count of 2 alone would not show that these are the old customers.
        if (*fall.tod != '\0') {
            EXPECT_EQ(testsupport::Zeilen(h, "SELECT Nummer FROM Kunden ORDER BY Nummer"), "10001|10002");
        }
    }
}

}  // namespace
