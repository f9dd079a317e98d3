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
#include "tests/support/german_locale.h"

namespace {

using namespace rtl::literals;
using shell::ArtikelzeileLesen;

// The first line runs one text through the description, long-text and price rules at once. The
// second takes the other branch, with empty optional fields and a key that carries blanks.
TEST(ArticleImportLine, TakesTheFieldsThroughTheFilters) {
    // The _ansi literal supplies Windows-1252 bytes, as the filters work on bytes and not on
    // UTF-8. The closing \r stands for a CRLF file split at \n and must not spoil the price, the
    // last field.
    const shell::TArtikelzeile z =
        ArtikelzeileLesen(std::string("4711; Dübel Ø8 ca. 5 m ;Spreiz·dübel·Nylon;Extra ;12.50\r"_ansi));
    // An ASSERT, because the fields below mean nothing once the line has been refused; the
    // streamed Grund then tells why.
    ASSERT_TRUE(z.Gueltig) << z.Grund;
    EXPECT_EQ(z.Nummer, "300.4711");
    // The filter drops the Ø and the full stop and trims the outer blanks: " Dübel Ø8 ca. 5 m "
    // becomes "Dübel 8 ca 5 m".
    EXPECT_EQ(z.Bezeichnung, std::string("Dübel 8 ca 5 m"_ansi));
    // The long text opens with the filtered description, and a line break goes in before each
    // middle dot while the dot itself stays: "Spreiz·dübel·Nylon" becomes three lines.
    EXPECT_EQ(z.Langtext, std::string("Dübel 8 ca 5 m\r\nSpreiz\r\n·dübel\r\n·Nylon"_ansi));
    EXPECT_EQ(z.Zusatz1, "Extra");
    EXPECT_DOUBLE_EQ(z.VK, 12.5);

    // Without a long text the long text is the description; the key keeps
    // its blanks; a semicolon in the price's rest stays part of it.
    const shell::TArtikelzeile k = ArtikelzeileLesen(" 7 ;Mutter;;;1.234,50");
    ASSERT_TRUE(k.Gueltig) << k.Grund;
    // The prefix "300." is put before the key as it stands, so " 7 " gives "300. 7 ". Trimming it
    // would change the key under which the article is stored.
    EXPECT_EQ(k.Nummer, "300. 7 ");
    EXPECT_EQ(k.Langtext, "Mutter");
    EXPECT_DOUBLE_EQ(k.VK, 1234.5);
}

TEST(ArticleImportLine, NamesWhyALineIsNotTaken) {
    // "..." counts as an empty description because the filter removes full stops. In "0,10;5" the
    // price is everything after the fourth semicolon, so the extra one makes it unreadable instead
    // of being cut off. The empty line is refused with an empty reason, which lets the import pass
    // over it without listing it.
    const std::pair<const char*, const char*> faelle[] = {
        {"4714;Scheibe", "Feld fehlt"},
        {";Scheibe;;;1", "Artikelnummer leer"},
        {"4715;...;;;1", "Bezeichnung leer"},
        {"4716;Scheibe;;;zwölf", "Preis ist keine Zahl"},
        {"4717;Scheibe;;;1.2.3", "Preis ist keine Zahl"},
        {"4718;Scheibe;;;0,10;5", "Preis ist keine Zahl"},
        {"", ""},
    };
    for (const auto& [zeile, grund] : faelle) {
        const shell::TArtikelzeile z = ArtikelzeileLesen(zeile);
        EXPECT_FALSE(z.Gueltig) << zeile;
        EXPECT_EQ(z.Grund, grund) << zeile;
    }
}

// A price reads as the file writes its numbers: a text that shows its form
// reads alike in every file; "1.234" and "1,500" (one separator before three
// digits) follow the file's form, German where the file shows none, and are
// refused where it shows both.
TEST(ArticleImportLine, Prices) {
    using shell::TZahlform;
    // Two different separators settle the form, the last being the decimal one: "1.234,50" is
    // 1234.5. A repeated separator can only group, so "12,345,678" is 12345678 even in a German
    // file. A group cannot start with a lone zero, so "0.500" is 0.5 there too. An empty price
    // reads as 0, even in a mixed file, and outer blanks or a trailing \x80 (the euro sign in
    // Windows-1252) do no harm.
    const struct {
        const char* text;
        TZahlform form;
        double wert;
    } faelle[] = {
        {"12.50", TZahlform::Offen, 12.5},         {"12,50", TZahlform::Offen, 12.5},
        {"0,10", TZahlform::Englisch, 0.1},        {"2.75", TZahlform::Deutsch, 2.75},
        {"1.234,50", TZahlform::Offen, 1234.5},    {"1,234.50", TZahlform::Offen, 1234.5},
        {"12.345.678,9", TZahlform::Offen, 12345678.9}, {"12,345,678", TZahlform::Deutsch, 12345678},
        {"1.234", TZahlform::Offen, 1234},         {"1.234", TZahlform::Deutsch, 1234},
        {"1.234", TZahlform::Englisch, 1.234},     {"1,500", TZahlform::Offen, 1.5},
        {"1,500", TZahlform::Englisch, 1500},      {"0.500", TZahlform::Deutsch, 0.5},
        {" 7 ", TZahlform::Offen, 7},              {"", TZahlform::Gemischt, 0},
        {"-3,5", TZahlform::Offen, -3.5},          {"4,90 \x80", TZahlform::Offen, 4.9},
    };
    for (const auto& f : faelle) {
        // No row expects -1, so a call that reports Gelesen without setting the value fails here,
        // even in the row that expects 0.
        double v = -1;
        EXPECT_EQ(shell::PreisLesen(f.text, f.form, v), shell::TZahlLesen::Gelesen) << f.text;
        EXPECT_DOUBLE_EQ(v, f.wert) << f.text;
    }
    // Repeated separators need three digits after each of them: "1,2,3" and "1,234,5" break that,
    // and "1.2,3.4" goes back to a separator after the other one. A lone comma has no digits, and
    // a blank between digits is not taken as grouping.
    for (const char* falsch : {"zwölf", "1,2,3", "12a", "1.23.4,5", "1,234,5", "1.2,3.4", ",", "1 234"}) {
        double v = 0;
        EXPECT_EQ(shell::PreisLesen(falsch, TZahlform::Offen, v), shell::TZahlLesen::KeineZahl) << falsch;
    }
    double v = 0;
    // Mehrdeutig is a result of its own, apart from KeineZahl: the text is a number, but 1500 and
    // 1.5 are equally possible.
    EXPECT_EQ(shell::PreisLesen("1.500", TZahlform::Gemischt, v), shell::TZahlLesen::Mehrdeutig);
    EXPECT_EQ(shell::PreisLesen("1,500", TZahlform::Gemischt, v), shell::TZahlLesen::Mehrdeutig);
    // Two digits after the comma cannot be a thousands group, so "1,50" stays readable even in a
    // file of both forms.
    EXPECT_EQ(shell::PreisLesen("1,50", TZahlform::Gemischt, v), shell::TZahlLesen::Gelesen);
}

// The form of a file from its prices: only texts that tell count.
TEST(ArticleImportLine, TheFilesFormComesFromItsPrices) {
    using shell::TZahlform;
    // "1.500" and "12" fit both forms and leave the file open. "0,10" makes it German and "2.75"
    // English, while "1.234,50" next to "2.75" gives Gemischt. Prices that are no numbers and
    // lines without a price field do not count. The rows also vary the line ends: LF, CRLF and
    // none after the last line.
    const std::pair<const char*, TZahlform> faelle[] = {
        {"1;a;;;1.500\n2;b;;;12\n", TZahlform::Offen},
        {"1;a;;;1.500\r\n2;b;;;0,10\r\n", TZahlform::Deutsch},
        {"1;a;;;1,500\n2;b;;;2.75", TZahlform::Englisch},
        {"1;a;;;1.234,50\n2;b;;;2.75\n", TZahlform::Gemischt},
        {"1;a;;;zwölf\n2;b\n3;c;;;1.2.3\n", TZahlform::Offen},
    };
    for (const auto& [datei, form] : faelle) EXPECT_EQ(shell::ArtikelZahlform(datei), form) << datei;
}

// The import from "Artikel.csv" in the working folder.
class ArticleImportTest : public testsupport::AdminClientTest {
protected:
    // The base fixture goes first, then the process moves into the test's folder, so that a
    // relative "Artikel.csv" would be found there.
    void SetUp() override {
        AdminClientTest::SetUp();
        alt_ = std::filesystem::current_path();
        std::filesystem::current_path(dir_.path());
    }
    void TearDown() override {
        // The working folder belongs to the whole process, so it is put back for the tests that
        // follow, and before the base fixture tears down.
        std::filesystem::current_path(alt_);
        AdminClientTest::TearDown();
    }
    // The working folder from before the test, set in SetUp and needed again in TearDown.
    std::filesystem::path alt_;
};

TEST_F(ArticleImportTest, ImportsTheGoodLinesAndListsTheOthers) {
    // Binary mode keeps the line ends as written here. The stream is a temporary, so the file is
    // flushed and closed at the end of this statement, before the import opens it.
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
    // The answers and expected messages have to be in place before Kommando, because the import
    // asks and reports while that call is still running.
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", "3 Artikel importiert.\r\nZeile 2: Artikelnummer wie in Zeile 1\r\n"
                                "Zeile 3: Feld fehlt\r\nZeile 4: Artikelnummer leer\r\n"
                                "Zeile 6: Preis ist keine Zahl");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "3");
    // Of two lines with the same number the first one wins; "Schraube doppelt" must not overwrite
    // it.
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='300.4711'"), "Schraube M8");
    // UST, VKist and AGR have no field in the file, so the import fills them with fixed values.
    // Comparing inside the query also avoids depending on how a price is turned into text.
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4711' AND VK=12.5 AND UST=1 AND "
                   "VKist='netto' AND AGR='300' AND Zusatz1='Extra'"),
              "1");
    // The unit is not in the file either; the import sets it and must store it as Windows-1252
    // bytes.
    EXPECT_EQ(Wert("SELECT ME FROM Artikel WHERE Nummer='300.4711'"), std::string("Stück"_ansi));
    EXPECT_EQ(Wert("SELECT Langtext FROM Artikel WHERE Nummer='300.4720'"),
              std::string("Dübel 8\r\nSpreiz\r\n·dübel\r\n·Nylon"_ansi));
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4720' AND VK=1234.5"), "1");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4722' AND VK=3"), "1");
}

// On a German desktop (strtod reading a decimal comma) a price list's
// prices read as the file writes them; a number an earlier line had,
// however far back, is listed with that line and left out.
TEST_F(ArticleImportTest, UnderAGermanLocalePricesReadByTheFileAndEveryRepeatedNumberIsLeftOut) {
    testsupport::GermanLocale deutsch;
    // Without the German locale in force the test would pass without showing anything about the
    // decimal comma, so it stops here.
    ASSERT_TRUE(deutsch.Gesetzt());
    // Seven lines, two of them repeats, leave five articles. "1.500" alone could be either number;
    // "0,10" and the other comma prices make the file German, so it becomes 1500.
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary)
        << "X1;Schraube 4x40;;;0,10\r\n"
           "Y1;Mutter;;;1,50\r\n"
           "Y1;Mutter doppelt;;;1,60\r\n"
           "Y2;Scheibe;;;2,75\r\n"
           "Y3;Winkel;;;1.234,50\r\n"
           "Y2;Scheibe weiter unten;;;9,99\r\n"
           "Y4;Kleber;;;1.500\r\n";
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", "5 Artikel importiert.\r\nZeile 3: Artikelnummer wie in Zeile 2\r\n"
                                "Zeile 6: Artikelnummer wie in Zeile 4");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.Y2'"), "1");
    // Under this locale the stored prices come back as text with a decimal comma, hence "0,1" for
    // 0.10.
    const std::pair<const char*, const char*> preise[] = {
        {"300.X1", "0,1"}, {"300.Y1", "1,5"}, {"300.Y2", "2,75"}, {"300.Y3", "1234,5"}, {"300.Y4", "1500"}};
    for (const auto& [nummer, vk] : preise) {
        EXPECT_EQ(Wert(std::string("SELECT VK FROM Artikel WHERE Nummer='") + nummer + "'"), vk) << nummer;
    }
    // The later "Scheibe weiter unten" with its price of 9,99 must not have replaced the first
    // row.
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel WHERE Nummer='300.Y2'"), "Scheibe");

    // A file of points: its "1.500" is one and a half; a file of both
    // forms says why it cannot tell.
    Run("DELETE FROM Artikel");
    // Opening the stream again truncates the old file. "2.75" makes this one English, so the
    // "1.500" that was 1500 above is now 1.5, although the locale is still German.
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary) << "P1;Punkt;;;2.75\r\nP2;Punkt;;;1.500\r\n";
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", "2 Artikel importiert.");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    EXPECT_EQ(Wert("SELECT VK FROM Artikel WHERE Nummer='300.P2'"), "1,5");
    // "2.75" speaks for one form and "0,10" for the other. Both are clear by themselves and are
    // imported; only "1.500" depends on the file's form and is refused.
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary) << "M1;Beides;;;2.75\r\nM2;Beides;;;0,10\r\n"
                                                                     "M3;Beides;;;1.500\r\n";
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    messages_.Expect("Meldung", "2 Artikel importiert.\r\nZeile 3: Preis 1.500 ist mehrdeutig: die Datei schreibt "
                                "Zahlen mit Dezimalkomma und mit Dezimalpunkt");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
}

TEST_F(ArticleImportTest, AKeyAlreadyStoredUnderAUniqueIndexIsListedAndTheRowKept) {
    // With this index the database itself refuses a second row with the same number. The number in
    // question is not repeated within the file, so the import's own check for repeats does not
    // catch it.
    Run("CREATE UNIQUE INDEX ANummerEindeutig ON Artikel (Nummer)");
    // The number is stored with its prefix, as the import would write it for the file's "4711".
    Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('300.4711', 'alt', 7)");
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary) << "4711;neu;;;1\r\n4712;Mutter;;;2\r\n";
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    // Only the start is fixed, because the rest is the reason for the failed save; the size check
    // below makes sure that some reason follows.
    messages_.ExpectStart("Meldung", "1 Artikel importiert.\r\nZeile 1: nicht gespeichert: ");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    const std::string text = messages_.Shown().back().Text;
    EXPECT_GT(text.size(), std::string("1 Artikel importiert.\r\nZeile 1: nicht gespeichert: ").size());
    EXPECT_EQ(text.find("Zeile 2"), std::string::npos);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4711'"), "1");
    // The old description and price show that the row was left as it was, not updated from the
    // file.
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4711' AND Bezeichnung='alt' AND VK=7"), "1");
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel WHERE Nummer='300.4712' AND VK=2"), "1");
}

TEST_F(ArticleImportTest, NoFile) {
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(dir_.File("fehlt.csv")));
    // Two messages in this order: first the error, then the usual summary, which appears even
    // though nothing was read.
    messages_.Expect("Meldung", "Fehler beim Import der Artikel").Expect("Meldung", "0 Artikel importiert.");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
}

// The file is the one the user chooses ("Artikel.csv" of the program folder
// proposed), never the one the working folder happens to hold, and none
// above the import's limit.
TEST_F(ArticleImportTest, ReadsTheChosenFileOnlyAndNoneAboveTheLimit) {
    // A decoy: if the import read the working folder, article 4711 would turn up in the checks
    // below.
    std::ofstream(dir_.path() / "Artikel.csv", std::ios::binary) << "4711;Aus dem Arbeitsordner;;;1\r\n";
    const std::filesystem::path gewaehlt = dir_.path() / "lieferant" / "liste.csv";
    std::filesystem::create_directories(gewaehlt.parent_path());
    std::ofstream(gewaehlt, std::ios::binary) << "4712;Gewählt;;;2\r\n"_ansi;
    {
        testsupport::ScriptedDialogs dialoge;
        // An empty name stands for a cancelled dialog. No message is expected here, and the table
        // must stay empty.
        dialoge.ExpectFile(QString());
        haupt_->Kommando("Artikelimport1");
        // An ASSERT, because the next line reads element 0.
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

    // One byte above the limit is enough. The file still starts with its good line, so an import
    // that ignored the size would add a second 4712 and the last count would be 2.
    std::filesystem::resize_file(gewaehlt, shell::Importgrenze(shell::TImport::Artikel) + 1);
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(gewaehlt.string()));
    messages_.Expect("Meldung", shell::ZuGrossMeldung(shell::TImport::Artikel, gewaehlt.string()))
        .Expect("Meldung", "0 Artikel importiert.");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    // The summary is the last message, so the one before it is the notice about the size.
    EXPECT_NE(messages_.Shown()[messages_.Shown().size() - 2].Text.find("20 MB"), std::string::npos);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "1");
}

// A file of short junk lines: the summary lists the first reasons and
// counts the rest (the memory held stays as small); the wait window shows
// the lines read.
TEST_F(ArticleImportTest, AFileOfJunkLinesListsTheFirstReasonsAndCountsTheRest) {
    // More lines than one progress step, so the wait window gets at least one update.
    const size_t junk = shell::kFortschrittZeilen + 500;
    {
        std::ofstream datei(dir_.path() / "Artikel.csv", std::ios::binary);
        datei << "4711;Schraube M8;;;12.50\r\n";
        // A line such as "x0" has no semicolon and fails for want of fields.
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
    // The bar's range covers every line of the file, the junk and the two good ones.
    EXPECT_EQ(warten.PB1().maximum(), static_cast<int>(junk + 2));
    // The text changes only at a progress step, so it still shows the last step reached and not
    // the final line.
    EXPECT_EQ(warten.LText().text(),
              QStringLiteral("Artikelimport: Zeile %1 von %2").arg(shell::kFortschrittZeilen).arg(junk + 2));
    EXPECT_FALSE(warten.isVisible());
    // A button in a hidden window is never isVisible, so isVisibleTo asks whether it would show if
    // the window did.
    EXPECT_FALSE(testsupport::Child<QPushButton>(warten, "BAbbrechen").isVisibleTo(&warten));
}

// "Abbrechen" in the wait window stops the import at its next look: the
// import is one transaction, so nothing of it stays, and the summary says
// where it stopped and that nothing was imported.
TEST_F(ArticleImportTest, AbbrechenStopsTheImportAndKeepsNoneOfIt) {
    // This row was there before the import, so undoing the import must not take it away.
    Run("INSERT INTO Artikel (Nummer, Bezeichnung, VK) VALUES ('300.1', 'alt', 7)");
    // More than two progress steps, so that much of the file is still unread when the click stops
    // the import at the first one.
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
    // The import runs inside Kommando, so this can fire only while the import lets events through.
    // It returns until window and button are both visible, notes whether the window is modal, and
    // stops the timer before the click so that there is just one.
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
    // Shows that the click really came from a visible, modal window.
    EXPECT_TRUE(gezeigt);
    EXPECT_FALSE(warten.isVisible());
    // The window is used again, so the modality set for the import must be gone afterwards.
    EXPECT_EQ(warten.windowModality(), Qt::NonModal);
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), "1");
    EXPECT_EQ(Wert("SELECT Bezeichnung FROM Artikel"), "alt");

    // The next import runs to its end.
    testsupport::ScriptedDialogs nochmal;
    nochmal.ExpectFile(QString::fromStdString(dir_.File("Artikel.csv")));
    // The timer is stopped, so nobody clicks this time, and the earlier cancel must not carry
    // over. Every line but the first is imported.
    messages_.Expect("Meldung", std::to_string(zeilen - 1) + " Artikel importiert.\r\nZeile 1: Feld fehlt");
    haupt_->Kommando("Artikelimport1");
    messages_.Verify();
    // The zeilen - 1 new articles and the old row together make zeilen.
    EXPECT_EQ(Wert("SELECT COUNT(*) FROM Artikel"), std::to_string(zeilen));
}

// ---- A process killed while it imports -----------------------------------------

constexpr const char* kImportOrdner = "BELVORA_IMPORT_ORDNER";
// Used by both processes: the parent writes this many lines, and the writer expects the same
// number in its summary.
constexpr int kImportZeilen = 3000;

// The writer: this program started again (fork, then exec) imports the
// folder's "Artikel.csv" into the client there.
TEST(ArticleImportKill, DISABLED_Schreiber) {
    const char* ordner = std::getenv(kImportOrdner);
    // The folder comes only through the environment, so without the variable there is nothing to
    // import.
    ASSERT_NE(ordner, nullptr);
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner, false);
    std::filesystem::current_path(ordner);
    testsupport::ScriptedMessages messages;
    messages.ExpectStart("Meldung", std::to_string(kImportZeilen) + " Artikel importiert.");
    testsupport::ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString((std::filesystem::path(ordner) / "Artikel.csv").string()));
    // Printed right before the import, so the parent's clock and its kills relate to the import
    // and not to the start-up. The flush is needed because stdout into a pipe is buffered.
    std::printf("laeuft\n");
    std::fflush(stdout);
    shell::Vennikartikel(h);
    // Reached only after the import has returned; the parent takes this line as the end of its
    // timing.
    std::printf("fertig\n");
    std::fflush(stdout);
}

TEST(ArticleImportKill, KilledAtAnyMomentLeavesNoneOrAllArticles) {
    testsupport::TempDir dir;
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, dir.path());
    // The parent lets go of the database before a writer process opens it; anzahl opens and closes
    // it again for each count.
    h.Datenbank.Close();
    {
        std::ofstream datei(dir.path() / "Artikel.csv", std::ios::binary);
        for (int i = 0; i < kImportZeilen; ++i) {
            // Each line gets its own number from 0 to 2999, so none is refused as a repeat and a
            // full import gives exactly kImportZeilen rows.
            datei << i << std::string(";Dübel ;Spreiz·dübel·Nylon;;1.234,50\r\n"_ansi);
        }
    }
    // Set before the first start, because the child inherits the environment as it is at that
    // moment.
    setenv(kImportOrdner, dir.path().c_str(), 1);
    auto schreiber = [] {
        return testsupport::StartHelperTest(QCoreApplication::applicationFilePath().toStdString(),
                                            "ArticleImportKill.DISABLED_Schreiber", "laeuft");
    };
    // Counts and then empties the table, so a full count in the next round can only come from that
    // round's writer. Call it only after the writer has ended.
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
    // The writer must be gone before anzahl opens the same database.
    child->Wait();
    EXPECT_EQ(anzahl(), kImportZeilen);

    // Killed at random moments within that time: all or nothing.
    std::mt19937 zufall(135);
    std::uniform_int_distribution<long> ms(0, dauer.count());
    int mittendrin = 0;
    for (int runde = 0; runde < 3; ++runde) {
        child = schreiber();
        std::this_thread::sleep_for(std::chrono::milliseconds(ms(zufall)));
        // SIGKILL cannot be caught, so no destructor or rollback runs in the writer. All or
        // nothing then has to hold from what the database left on disk.
        child->Kill(SIGKILL);
        child->Wait();
        const int n = anzahl();
        // Any count between the two would mean that part of the transaction survived the kill.
        EXPECT_TRUE(n == 0 || n == kImportZeilen) << n;
        // Counts the rounds in which the kill came before the import was complete. It is printed
        // and not checked, because a late kill may find all the articles already stored.
        if (n == 0) ++mittendrin;
    }
    std::printf("import of %d lines: %lld ms; killed before its end: %d of 3\n", kImportZeilen,
                static_cast<long long>(dauer.count()), mittendrin);
}

}  // namespace
