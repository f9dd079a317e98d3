// Reading the lines of the article file: fields, character filters on the
// Windows-1252 bytes, long-text lines, prices, and the reasons a line is
// not taken.

#include "app/shell/article_import.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <utility>

#include "app/shell/import_file.h"
#include "app/shell/program_paths.h"
#include "app/shell/wait_form.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/ui/qt_text.h"
#include "tests/app/shell/admin_client.h"
#include "tests/app/shell/main_form_client.h"
#include "tests/support/child_process.h"

namespace {

using namespace rtl::literals;
using shell::ArtikelzeileLesen;

TEST(ArticleImportLine, TakesTheFieldsThroughTheFilters) {
    const shell::TArtikelzeile z =
        ArtikelzeileLesen(std::string("4711; Dübel Ø8 ca. 5 m ;Spreiz·dübel·Nylon;Extra ;12.50\r"_ansi));
    ASSERT_TRUE(z.Gueltig) << z.Grund;
    EXPECT_EQ(z.Nummer, "300.4711");
    EXPECT_EQ(z.Bezeichnung, std::string("Dübel 8 ca 5 m"_ansi));
    EXPECT_EQ(z.Langtext, std::string("Dübel 8 ca 5 m\r\nSpreiz\r\n·dübel\r\n·Nylon"_ansi));
    EXPECT_EQ(z.Zusatz1, "Extra");
    EXPECT_DOUBLE_EQ(z.VK, 12.5);

    // Without a long text the long text is the description; the key keeps
    // its blanks; a semicolon in the price's rest stays part of it.
    const shell::TArtikelzeile k = ArtikelzeileLesen(" 7 ;Mutter;;;1.234,50");
    ASSERT_TRUE(k.Gueltig) << k.Grund;
    EXPECT_EQ(k.Nummer, "300. 7 ");
    EXPECT_EQ(k.Langtext, "Mutter");
    EXPECT_DOUBLE_EQ(k.VK, 1234.5);
}

TEST(ArticleImportLine, NamesWhyALineIsNotTaken) {
    const std::pair<const char*, const char*> faelle[] = {
        {"4714;Scheibe", "Feld fehlt"},
        {";Scheibe;;;1", "Artikelnummer leer"},
        {"4715;...;;;1", "Bezeichnung leer"},
        {"4716;Scheibe;;;zwölf", "Preis ist keine Zahl"},
        {"4717;Scheibe;;;1.2.3", "Preis ist keine Zahl"},
        {"", ""},
    };
    for (const auto& [zeile, grund] : faelle) {
        const shell::TArtikelzeile z = ArtikelzeileLesen(zeile);
        EXPECT_FALSE(z.Gueltig) << zeile;
        EXPECT_EQ(z.Grund, grund) << zeile;
    }
}

TEST(ArticleImportLine, Prices) {
    const std::pair<const char*, double> faelle[] = {
        {"12.50", 12.5}, {"12,50", 12.5}, {"1.234,50", 1234.5}, {"12.345.678,9", 12345678.9},
        {"1.234", 1.234}, {" 7 ", 7}, {"", 0}, {"-3,5", -3.5},
    };
    for (const auto& [text, wert] : faelle) {
        double v = -1;
        EXPECT_TRUE(shell::PreisLesen(text, v)) << text;
        EXPECT_DOUBLE_EQ(v, wert) << text;
    }
    for (const char* falsch : {"zwölf", "1,2,3", "12a", "1.23.4,5"}) {
        double v = 0;
        EXPECT_FALSE(shell::PreisLesen(falsch, v)) << falsch;
    }
}

// The import from "Artikel.csv" in the working folder.
class ArticleImportTest : public testsupport::AdminClientTest {
protected:
    void SetUp() override {
        AdminClientTest::SetUp();
        alt_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        std::filesystem::current_path(alt_);
        AdminClientTest::TearDown();
    }
    std::filesystem::path alt_;
};

TEST_F(ArticleImportTest, ImportsTheGoodLinesAndListsTheOthers) {
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary)
        << std::string("4711;Schraube M8;;Extra;12.50\r\n"
                       "4711;Schraube doppelt;;;1\r\n"
                       "4714;Scheibe\r\n"
                       ";Ohne Nummer;;;1\r\n"
                       "4720;Dübel Ø8;Spreiz·dübel·Nylon;;1.234,50\r\n"
                       "4721;Mutter;;;zwölf\r\n"
                       "\r\n"
                       "4722;Unterlegscheibe;;;3\n"_ansi);
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", "3 Artikel importiert.\r\nZeile 2: Artikelnummer wie in Zeile 1\r\n"
                                "Zeile 3: Feld fehlt\r\nZeile 4: Artikelnummer leer\r\n"
                                "Zeile 6: Preis ist keine Zahl");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "3");
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='300.4711'"), "Schraube M8");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4711' AND VK=12.5 AND UST=1 AND "
                   "VKist='netto' AND AGR='300' AND Zusatz1='Extra'"),
              "1");
    EXPECT_EQ(Wert("SELECT ME FROM Artikel WHERE Nummer='300.4711'"), std::string("Stück"_ansi));
    EXPECT_EQ(Wert("SELECT Langtext FROM Artikel WHERE Nummer='300.4720'"),
              std::string("Dübel 8\r\nSpreiz\r\n·dübel\r\n·Nylon"_ansi));
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4720' AND VK=1234.5"), "1");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4722' AND VK=3"), "1");
}

TEST_F(ArticleImportTest, AKeyAlreadyStoredUnderAUniqueIndexIsListedAndTheRowKept) {
    Run("CREATE UNIQUE INDEX ANummerEindeutig ON Artikel (Nummer)");
    Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('300.4711', 'alt', 7)");
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary) << "4711;neu;;;1\r\n4712;Mutter;;;2\r\n";
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.ExpectStart("Meldung", "1 Artikel importiert.\r\nZeile 1: nicht gespeichert: ");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    const std::string text = messages_.Shown().back().Text;
    EXPECT_GT(text.size(), std::string("1 Artikel importiert.\r\nZeile 1: nicht gespeichert: ").size());
    EXPECT_EQ(text.find("Zeile 2"), std::string::npos);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4711'"), "1");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4711' AND Bezeichnung='alt' AND VK=7"), "1");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4712' AND VK=2"), "1");
}

TEST_F(ArticleImportTest, NoFile) {
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("fehlt.csv")));
    messages_.Expect("Meldung", "Fehler beim Import der Artikel").Expect("Meldung", "0 Artikel importiert.");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
}

// The file is the one the user chooses ("Artikel.csv" of the program folder
// proposed), never the one the working folder happens to hold, and none
// above the import's limit.
TEST_F(ArticleImportTest, ReadsTheChosenFileOnlyAndNoneAboveTheLimit) {
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary) << "4711;Aus dem Arbeitsordner;;;1\r\n";
    const std::filesystem::path gewaehlt = dir_.path() / "lieferant" / "liste.csv";
    std::filesystem::create_directories(gewaehlt.parent_path());
    std::ofstream(gewaehlt, std::ios::binary) << "4712;Gewählt;;;2\r\n"_ansi;
    {
        testsupport::ScriptedDialogs dialoge;
        dialoge.ExpectFile(QString());
        haupt_->Kommando("Artikelimport1");
        ASSERT_EQ(dialoge.FileQuestions().size(), 1u);
        EXPECT_EQ(dialoge.FileQuestions()[0].proposal, ui::ToQt(shell::ProgrammOrdner() + "Artikel.csv"));
    }
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "0");
    {
        testsupport::ScriptedDialogs dialoge;
        dialoge.ExpectFile(QString::fromStdString(gewaehlt.string()));
        messages_.Expect("Meldung", "1 Artikel importiert.");
        haupt_->Kommando("Artikelimport1");
        messages_.Verify();
    }
    EXPECT_EQ(Wert("SELECT Nummer FROM Artikel"), "300.4712");

    std::filesystem::resize_file(gewaehlt, shell::Importgrenze(shell::TImport::Artikel) + 1);
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(gewaehlt.string()));
    messages_.Expect("Meldung", shell::ZuGrossMeldung(shell::TImport::Artikel, gewaehlt.string()))
        .Expect("Meldung", "0 Artikel importiert.");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_NE(messages_.Shown()[messages_.Shown().size() - 2].Text.find("20 MB"), std::string::npos);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "1");
}

// A file of short junk lines: the summary lists the first reasons and
// counts the rest (the memory held stays as small); the wait window shows
// the lines read.
TEST_F(ArticleImportTest, AFileOfJunkLinesListsTheFirstReasonsAndCountsTheRest) {
    const size_t junk = shell::kFortschrittZeilen + 500;
    {
        std::ofstream datei(dir_.path() / "Artikel.csv", std::ios::binary);
        datei << "4711;Schraube M8;;;12.50\r\n";
        for (size_t i = 0; i < junk; ++i) datei << "x" << i << "\r\n";
        datei << "4722;Unterlegscheibe;;;3\r\n";
    }
    std::string erwartet = "2 Artikel importiert.";
    for (size_t n = 2; n < 2 + shell::kGezeigteGruende; ++n) erwartet += "\r\nZeile " + std::to_string(n) + ": Feld fehlt";
    erwartet += "\r\n... und " + std::to_string(junk - shell::kGezeigteGruende) + " weitere Zeilen nicht importiert.";
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", erwartet);
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "2");
    shell::TFWarten& warten = haupt_->Formular<shell::TFWarten>();
    EXPECT_EQ(warten.PB1().maximum(), static_cast<int>(junk + 2));
    EXPECT_EQ(warten.LText().text(),
              QStringLiteral("Artikelimport: Zeile %1 von %2").arg(shell::kFortschrittZeilen).arg(junk + 2));
    EXPECT_FALSE(warten.isVisible());
    EXPECT_FALSE(testsupport::Child<QPushButton>(warten, "BAbbrechen").isVisibleTo(&warten));
}

// "Abbrechen" in the wait window stops the import at its next look: the
// import is one transaction, so nothing of it stays, and the summary says
// where it stopped and that nothing was imported.
TEST_F(ArticleImportTest, AbbrechenStopsTheImportAndKeepsNoneOfIt) {
    Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('300.1', 'alt', 7)");
    const size_t zeilen = 2 * shell::kFortschrittZeilen + 500;
    {
        std::ofstream datei(dir_.path() / "Artikel.csv", std::ios::binary);
        datei << "kaputt\r\n";
        for (size_t i = 2; i <= zeilen; ++i) datei << 1000 + i << ";Schraube;;;1,5\r\n";
    }
    shell::TFWarten& warten = haupt_->Formular<shell::TFWarten>();
    // Clicked as soon as the window shows it, as a user would.
    QTimer klicker;
    bool gezeigt = false;
    QObject::connect(&klicker, &QTimer::timeout, [&] {
        QPushButton& knopf = testsupport::Child<QPushButton>(warten, "BAbbrechen");
        if (!warten.isVisible() || !knopf.isVisible()) return;
        gezeigt = warten.isModal() || warten.windowModality() == Qt::ApplicationModal;
        testsupport::SaveScreenshot(warten, "TFWarten_Artikelimport.png");
        klicker.stop();
        testsupport::Click(knopf);
    });
    klicker.start(0);
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", "Import bei Zeile " + std::to_string(shell::kFortschrittZeilen) + " von " +
                                    std::to_string(zeilen) +
                                    std::string(" abgebrochen: keine Artikel importiert, der Artikelstamm ist "
                                                "unverändert.\r\nZeile 1: Feld fehlt"_ansi));
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_TRUE(gezeigt);
    EXPECT_FALSE(warten.isVisible());
    EXPECT_EQ(warten.windowModality(), Qt::NonModal);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "1");
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel"), "alt");

    // The next import runs to its end.
    testsupport::ScriptedDialogs nochmal;
    nochmal.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", std::to_string(zeilen - 1) + " Artikel importiert.\r\nZeile 1: Feld fehlt");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), std::to_string(zeilen));
}

// ---- A process killed while it imports -----------------------------------------

constexpr const char* kImportOrdner = "BELVORA_IMPORT_ORDNER";
constexpr int kImportZeilen = 3000;

// The writer: this program started again (fork, then exec) imports the
// folder's "Artikel.csv" into the client there.
TEST(ArticleImportKill, DISABLED_Schreiber) {
    const char* ordner = std::getenv(kImportOrdner);
    ASSERT_NE(ordner, nullptr);
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner, false);
    std::filesystem::current_path(ordner);
    testsupport::ScriptedMessages messages;
    messages.ExpectStart("Meldung", std::to_string(kImportZeilen) + " Artikel importiert.");
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString((std::filesystem::path(ordner) / "Artikel.csv").string()));
    std::printf("laeuft\n");
    std::fflush(stdout);
    shell::Vennikartikel(h);
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(ArticleImportKill, KilledAtAnyMomentLeavesNoneOrAllArticles) {
    testsupport::TempDir dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.path());
    h.Datenbank.Close();
    {
        std::ofstream datei(dir.path() / "Artikel.csv", std::ios::binary);
        for (int i = 0; i < kImportZeilen; ++i) {
            datei << i << std::string(";Dübel ;Spreiz·dübel·Nylon;;1.234,50\r\n"_ansi);
        }
    }
    setenv(kImportOrdner, dir.path().c_str(), 1);
    auto schreiber = [] {
        return testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                            "ArticleImportKill.DISABLED_Schreiber", "laeuft");
    };
    auto anzahl = [&] {
        testsupport::ClientVerbinden(h, dir.path(), false);
        const int n = std::stoi(testsupport::Zeilen(h, "SELECT COUNT(*) FROM Artikel"));
        testsupport::Ausfuehren(h, "DELETE FROM Artikel");
        h.Datenbank.Close();
        return n;
    };

    // Once to the end: every article, and how long the import takes.
    auto child = schreiber();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(child->ReadLine(120000), "fertig");
    const auto dauer = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    child->Wait();
    EXPECT_EQ(anzahl(), kImportZeilen);

    // Killed at random moments within that time: all or nothing.
    std::mt19937 zufall(135);
    std::uniform_int_distribution<long> ms(0, dauer.count());
    int mittendrin = 0;
    for (int runde = 0; runde < 3; ++runde) {
        child = schreiber();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms(zufall)));
        child->Kill(SIGKILL);
        child->Wait();
        const int n = anzahl();
        EXPECT_TRUE(n == 0 || n == kImportZeilen) << n;
        if (n == 0) ++mittendrin;
    }
    std::printf("import of %d lines: %lld ms; killed before its end: %d of 3\n", kImportZeilen,
                static_cast<long long>(dauer.count()), mittendrin);
}

}  // namespace
