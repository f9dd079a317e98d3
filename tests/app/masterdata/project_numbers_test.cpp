// Two workstations at once: new projects through the card, and external
// files filed into the same project folder. Every project and every filed
// document gets a number of its own; no file is written over.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "app/masterdata/project_card.h"
#include "app/shell/masterdata_seam.h"
#include "tests/app/masterdata/project_client.h"
#include "tests/support/child_process.h"
#include "ui_TFDokumentname.h"
#include "ui_TFProjektstamm.h"

namespace {

// Rows each process adds; more by hand with BELVORA_PROJEKTE_ANZAHL.
int Anzahl() {
    // Parent and child processes read the same variable, so the totals expected below match the
    // rows the children add. Text that is no number gives 0 with atoi.
    const char* text = std::getenv("BELVORA_PROJEKTE_ANZAHL");
    return text != nullptr ? std::atoi(text) : 20;
}

// One workstation on the client folder PROJEKTE_ORDNER.
class Arbeitsplatz {
public:
    // PROJEKTE_ORDNER has to be set before this runs, since getenv returns null otherwise; Beide
    // sets it before it starts the children. Project 7 is the one the documents are filed under.
    Arbeitsplatz() {
        testsupport::ClientVerbinden(h, std::getenv("PROJEKTE_ORDNER"), false);
        h.IstAdmin = true;
        h.DBPfad = std::getenv("PROJEKTE_ORDNER");
        h.AktProjektnummer = 7;
    }
    shell::TFormHaupt h;
};

// Not a test for the normal run: the DISABLED_ prefix keeps it out, and Beide starts it by name in
// a child process with the folder set.
TEST(ProjektProzess, DISABLED_Projektanleger) {
    Arbeitsplatz a;
    // Replaces the customer choice with a fixed customer, so NeuClick does not wait for someone to
    // pick one.
    shell::EditorDienste().KundeAuswaehlen = [](shell::TFormHaupt& h) {
        return h.Kunden.Locate("Nummer", db::TVariant(static_cast<int32_t>(10002)), {});
    };
    auto& k = a.h.Formular<masterdata::TFProjektstamm>();
    k.show();
    for (int i = 0; i < Anzahl(); ++i) {
        k.NeuClick();
        ASSERT_EQ(k.Projekte1.State(), db::dsInsert);
        // Process ID and counter make the name unique across both workstations, so a row can be
        // traced to the process that added it.
        k.Projekte1.FieldByName("Bezeichnung")->SetAsString("Projekt " + std::to_string(getpid()) + " " +
                                                            std::to_string(i));
        k.Projekte1.Post();
    }
    k.done(0);
    // The parent reads until it meets this line. A failed ASSERT above returns early, and the line
    // is then never printed.
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(ProjektProzess, DISABLED_Dokumentanleger) {
    Arbeitsplatz a;
    testsupport::ScriptedMessages meldungen;
    testsupport::ScriptedDialogs dialoge;
    auto& k = a.h.Formular<masterdata::TFProjektstamm>();
    k.show();
    // Each process has its own source folder, yet the file is called plan.pdf in both. The names
    // therefore clash only in the project folder, which is the case to be tested.
    const std::filesystem::path datei =
        std::filesystem::path(std::getenv("PROJEKTE_ORDNER")) / ("eingang" + std::to_string(getpid())) / "plan.pdf";
    std::filesystem::create_directories(datei.parent_path());
    std::ofstream(datei) << getpid();
    for (int i = 0; i < Anzahl(); ++i) {
        // One click leads to the file choice, a question and the name dialog, so the answers are
        // laid down anew in every round before it.
        dialoge.ExpectFile(QString::fromStdString(datei.string()));
        meldungen.ExpectStart("Frage", "Die Datei muss");
        dialoge.Expect("TFDokumentname");
        k.BBExtDokNeuClick();
    }
    k.done(0);
    std::printf("fertig\n");
    std::fflush(stdout);
}

class ProjektnummernTest : public testsupport::ProjektClientTest {
protected:
    // Starts this same test program twice with one helper test. Both children are running before
    // the first is waited for, so their work can overlap; waiting inside the first loop would run
    // them one after the other.
    void Beide(const char* helfer) {
        setenv("PROJEKTE_ORDNER", dir_.path().c_str(), 1);
        std::vector<std::unique_ptr<testsupport::ChildProcess>> prozesse;
        for (int i = 0; i < 2; ++i) {
            prozesse.push_back(std::make_unique<testsupport::ChildProcess>(
                QCoreApplication::applicationFilePath().toStdString(),
                std::vector<std::string>{"--gtest_also_run_disabled_tests",
                                         std::string("--gtest_filter=ProjektProzess.DISABLED_") + helfer}));
        }
        for (auto& p : prozesse) {
            std::string line;
            do {
                // Output of the test framework comes before the awaited line and is skipped. An
                // empty result ends the loop as well and fails the check below.
                line = p->ReadLine(300000);
            } while (!line.empty() && line != "fertig");
            EXPECT_EQ(line, "fertig");
            // Google Test exits with a nonzero code when a check fails, so failures inside the
            // child show up here.
            EXPECT_EQ(p->Wait(), 0);
        }
    }
    // Counts the different entries of a list joined with '|': "9|7|9" gives 2 and an empty text 0.
    // The min turns "no further separator" into the end of the text, which lets the last entry
    // through.
    size_t Verschieden(const rtl::AnsiString& zeilen) {
        std::set<std::string> werte;
        for (size_t anfang = 0; anfang < zeilen.size();) {
            const size_t ende = std::min(zeilen.find('|', anfang), zeilen.size());
            werte.insert(zeilen.substr(anfang, ende - anfang));
            anfang = ende + 1;
        }
        return werte.size();
    }
};

TEST_F(ProjektnummernTest, TwoWorkstationsAddingProjectsGetDistinctNumbers) {
    Beide("Projektanleger");
    const int n = Anzahl();
    // With 20 rows per process this expects 40 different numbers above 9; a number given twice
    // would lower the count. The counter in Globals must then stand at 49, so no number was
    // skipped either.
    EXPECT_EQ(Verschieden(Werte("SELECT Nummer FROM Projekte WHERE Nummer > 9")), static_cast<size_t>(2 * n));
    EXPECT_EQ(Werte("SELECT LetztProjektNummer FROM Globals"), std::to_string(9 + 2 * n));
}

TEST_F(ProjektnummernTest, TwoWorkstationsFilingDocumentsGetDistinctNumbersAndFiles) {
    Beide("Dokumentanleger");
    const int n = Anzahl();
    // One document of this kind is there beforehand, hence the 1 added; the next query leaves it
    // out with Nummer > 1.
    EXPECT_EQ(Verschieden(Werte("SELECT Nummer FROM Dokumente WHERE DokArt='D'")), static_cast<size_t>(2 * n + 1));
    EXPECT_EQ(Verschieden(Werte("SELECT KopfFeld1 FROM Dokumente WHERE DokArt='D' AND Nummer > 1")),
              static_cast<size_t>(2 * n));
    size_t dateien = 0;
    // Adds 1 for each .pdf file. With 20 per process 41 must be there; had one copy replaced
    // another, the folder would hold fewer.
    for (const auto& e : std::filesystem::directory_iterator(Ordner())) dateien += e.path().extension() == ".pdf";
    EXPECT_EQ(dateien, static_cast<size_t>(2 * n + 1));
}

}  // namespace
