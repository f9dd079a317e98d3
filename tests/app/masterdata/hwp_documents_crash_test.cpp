// A documents takeover killed at any instant leaves every document whole:
// the child process takes two documents of 50 positions over an older
// import of the first and kills itself after the nth position written; the
// parent then reads the client folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTimeEdit>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/masterdata/hwp_documents.h"
#include "app/masterdata/hwp_import.h"
#include "app/shell/main_form.h"
#include "platform/ui/message_service.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"
#include "tests/support/fake_hwp_server.h"
#include "tests/support/temp_dir.h"
#include "ui_TFHWP.h"

namespace {

// Answers at once, so that a message in the child cannot wait for a user who is not there.
class Ok : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrOk; }
};

// Builds an invoice whose amounts and dates all convert, so that nothing but the kill can
// interrupt its takeover.
testsupport::FakeHwpServer::Dokument Beleg(const char* nummer) {
    testsupport::FakeHwpServer::Dokument d;
    d.Kopf = {{"Dokumenttyp", "Rechnung"}, {"Dokumentnummer", nummer}, {"Dokumentdatum", "16.03.2011"},
              {"Skontoprozent", "0"},      {"Skontotage", "0"},        {"Faelligkeit", "30"},
              {"Kundennummer", "10001"},   {"Netto", "100,00"},        {"Steuer", "19,00"},
              {"Steuersatz", "19"},        {"Brutto", "119,00"},       {"Offen", "119,00"}};
    // The takeover leaves out the first two positions and the last one, so 53 give the 50 stored
    // ones. Index 2 becomes "Pos" 1, which is why the parent looks for the text "neu 2".
    for (int i = 0; i < 53; ++i) {
        d.Positionen.push_back({{"Positionstyp", "LOHN"}, {"Text", "neu " + std::to_string(i)}, {"Menge", "1"},
                                {"Einzeln", "10,00"}, {"Rabatt", "0"}, {"Gesamt", "10,00"}});
    }
    return d;
}

// The child: HWP_ORDNER names the client, HWP_TOD the position count after
// which it kills itself (empty: it runs to the end and says "fertig").
TEST(HwpBelegProzess, DISABLED_Dokumente) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, std::getenv("HWP_ORDNER"), false);
    testsupport::FakeHwpServer server;
    server.Tables["PRJ"] = {{{"Nummer", "12"}, {"Kundennummer", "10001"}}};
    // One line is enough to bring project 12 into the work list. The documents themselves come
    // from the project, so 1202 is taken although no line names it.
    server.Tables["DOC"] = {{{"Projektnummer", "12"}, {"Dokumentdatum", "16.03.2011"}}};
    server.Projekte["12"] = {Beleg("1201"), Beleg("1202")};
    const char* t = std::getenv("HWP_TOD");
    // An empty HWP_TOD gives 0, and the last case relies on no position being reported with that
    // number.
    const int tod = t != nullptr ? std::atoi(t) : 0;
    // The count runs on across documents: 30 falls inside 1201, while 70 is the 20th position of
    // 1202. The hook must be set before SBStartClick.
    masterdata::HwpNachPosition() = [tod](int n) {
        if (n == tod) std::raise(SIGKILL);
    };
    testsupport::FakeHwpServer::Installed fake(server);
    Ok ok;
    ui::SetMessageService(&ok);
    masterdata::TFHWP& f = h.Formular<masterdata::TFHWP>();
    f.Controls().CBDokumente->setChecked(true);
    // Lies before the document date 16.03.2011, so neither document is skipped as too old.
    f.Controls().DatumAb->setDateTime(QDateTime(QDate(2011, 1, 1), QTime(0, 0)));
    f.SBStartClick();
    ui::SetMessageService(nullptr);
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(HwpBelegProzess, KilledWhileWritingADocumentLeavesEveryDocumentWhole) {
    // dokumente holds the positions per document, positionen the text of the first one and koepfe
    // the number of headers. Killed at 30, 1201 still has its 2 old positions; killed at 70, 1201
    // is complete with 50 and nothing of 1202 exists.
    struct Fall {
        const char* tod;
        const char* dokumente;
        const char* positionen;
        const char* koepfe;
    };
    // 1201 is taken again (50 positions over the old 2); 1202 is new.
    const std::vector<Fall> faelle = {
        {"30", "1201;2", "1201;alt", "1"},
        {"70", "1201;50", "1201;neu 2", "1"},
        {"", "1201;50|1202;50", "1201;neu 2|1202;neu 2", "2"},
    };
    for (const Fall& fall : faelle) {
        SCOPED_TRACE(fall.tod);
        testsupport::TempDir dir;
        {
            // The form goes out of scope before the child starts, so the two do not hold the
            // client folder at the same time.
            shell::TFormHaupt h;
            testsupport::ClientVerbinden(h, dir.path());
            testsupport::Ausfuehren(h, "INSERT INTO Projekte (Nummer, Bezeichnung) VALUES (12, 'Bad')");
            testsupport::Ausfuehren(h, "INSERT INTO Dokumente (Nummer, DokArt, Projekt) VALUES (1201, 'R', 12)");
            // The text "alt" marks the older import; the child's texts begin with "neu", so one
            // look at a position tells which import it came from.
            for (const char* pos : {"1", "2"}) {
                testsupport::Ausfuehren(h, std::string("INSERT INTO Positionen (Dokument, DokArt, \"Pos\", Bezeichnung) "
                                                       "VALUES (1201, 'R', ") +
                                               pos + ", 'alt')");
            }
        }
        // The child reads both variables through getenv, so they have to be in place before it is
        // started.
        setenv("HWP_ORDNER", dir.path().c_str(), 1);
        setenv("HWP_TOD", fall.tod, 1);
        // The child is this same program, limited by the filter to the one disabled test that a
        // normal run passes over.
        testsupport::ChildProcess kind(QCoreApplication::applicationFilePath().toStdString(),
                                       std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                                                "--gtest_filter=HwpBelegProzess.DISABLED_Dokumente"});
        std::string line;
        do {
            line = kind.ReadLine(120000);
        } while (!line.empty() && line != "fertig");
        // -1 stands for the killed child; 0 is expected when HWP_TOD was empty.
        EXPECT_EQ(kind.Wait(), *fall.tod == '\0' ? 0 : -1);
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.path(), false);
        // A header without positions does not appear in this result; the count of headers below
        // catches that case.
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT Dokument, COUNT(*) FROM Positionen GROUP BY Dokument ORDER BY Dokument"),
                  fall.dokumente);
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT Dokument, Bezeichnung FROM Positionen WHERE \"Pos\" = 1 ORDER BY "
                                         "Dokument"),
                  fall.positionen);
        // Taking 1201 again must replace its header, not add a second one.
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Dokumente WHERE Nummer = 1201"), "1");
        EXPECT_EQ(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Dokumente"), fall.koepfe);
    }
}

}  // namespace
