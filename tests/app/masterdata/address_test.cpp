// The address book (search, new numbers, contacts, letter) and the address
// import (splitting lines, mapping, numbers, emptying, reading files).

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QToolButton>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/masterdata/address_card.h"
#include "app/masterdata/address_import.h"
#include "platform/ui/db_navigator.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/supplier_client.h"
#include "tests/support/fake_word_letter.h"
#include "tests/support/german_locale.h"
#include "ui_TFAdressImport.h"
#include "ui_TFAdressstamm.h"

namespace {

using namespace rtl::literals;
using masterdata::TFAdressImport;
using masterdata::TFAdressstamm;
using testsupport::ScriptedDialogs;

// Drives the address card and the address import form of one main form, h_, against a client
// database and compares what the forms show with what SQL finds in the tables. For an import a
// test fetches the form with its kind of address, maps fields to column names by position, fills
// the memo directly or through a scripted file dialog, and clicks the start button. Expected
// messages and dialogs are registered before the click that raises them. TearDown ends both forms
// before the base class takes the client down, since they work on h_.
class AdressenTest : public testsupport::LieferantenClientTest {
protected:
    void TearDown() override {
        h_.Formular<TFAdressstamm>().done(0);
        h_.Formular<TFAdressImport>().done(0);
        LieferantenClientTest::TearDown();
    }
    TFAdressstamm& Karte() {
        TFAdressstamm& k = h_.Formular<TFAdressstamm>();
        k.show();
        return k;
    }
    // show() on a window that is already visible sends no second show event, so FormShow is called
    // by hand and a repeated Import() within one test goes through it too. The kind of address is
    // chosen last, so that it holds whatever FormShow sets.
    TFAdressImport& Import(const char* art = "Kunden") {
        TFAdressImport& f = h_.Formular<TFAdressImport>();
        f.show();
        f.FormShow();
        f.Controls().CBArt->setCurrentText(art);
        return f;
    }
    // The boxes are named CB1, CB2 and so on: the first name in the list goes to the first field
    // of a line. Boxes beyond the list keep their setting, and the list must not be longer than
    // the row of boxes.
    static void Zuordnen(TFAdressImport& f, std::initializer_list<const char*> spalten) {
        int i = 1;
        for (const char* s : spalten) {
            f.findChild<QComboBox*>(QStringLiteral("CB%1").arg(i++))->setCurrentText(QString::fromUtf8(s));
        }
    }
    static void Inhalt(TFAdressImport& f, const rtl::AnsiString& text) { f.Controls().Memo1->setPlainText(ui::ToQt(text)); }
};

TEST_F(AdressenTest, SplittingALine) {
    // Blanks and tabs around a field go, and so do the quotes around it. An empty field in the
    // middle stays, but a semicolon at the end opens no further one: "a;b;" gives two fields.
    // Quotes do not protect a semicolon, so "a;b" in quotes still becomes two fields. In the line
    // with "hi" only the quote at the field's end is dropped, the inner one stays. An empty line
    // has no fields at all.
    const std::pair<rtl::AnsiString, std::vector<rtl::AnsiString>> faelle[] = {
        {rtl::AnsiString("\"Müller\";\"Hauptstr. 1\";\"23843\";\"Bad Oldesloe\""_ansi),
         {rtl::AnsiString("Müller"_ansi), "Hauptstr. 1", "23843", "Bad Oldesloe"}},
        {"A;;C", {"A", "", "C"}},
        {"\"a;b\";c", {"a", "b", "c"}},
        {"  x  ;y\t", {"x", "y"}},
        {"a;b;", {"a", "b"}},
        {"He said \"hi\";x", {"He said \"hi", "x"}},
        {"", {}},
    };
    for (const auto& [zeile, felder] : faelle) {
        SCOPED_TRACE(zeile);
        EXPECT_EQ(masterdata::ZeileZerlegen(zeile), felder);
    }
}

TEST_F(AdressenTest, CardSearchesNewNumbersContactsAndLetter) {
    h_.UserEinst.SortierungAdr = "Ort";
    TFAdressstamm& k = Karte();
    // The card opens with "Bezeichnung" although the user settings hold "Ort"; the stored choice
    // does not decide the order at opening.
    EXPECT_EQ(k.Controls().ComboBox1->currentText(), QStringLiteral("Bezeichnung"));
    EXPECT_EQ(k.Adressen1.IndexName(), "AKurzBez");
    k.Controls().ComboBox1->setCurrentText("Ort");
    k.ComboBox1Change();
    k.Controls().Suchbegriff->setText("bad ol");
    // The search text is put in capitals and its blank becomes a wildcard, so "bad ol" also finds
    // "Bad Oldesloe" by the starts of its two words.
    EXPECT_EQ(k.Adressen1.Filter(), "UPPER(Ort) like '%BAD%OL%'");
    EXPECT_EQ(Nummern(k.Adressen1), "501");
    k.Controls().ComboBox1->setCurrentText("Nummer");
    k.ComboBox1Change();
    // Searching by number uses no filter: the table stays whole and the search only moves to the
    // record, here 502.
    EXPECT_FALSE(k.Adressen1.Filtered());
    k.Controls().Suchbegriff->setText("502");
    EXPECT_EQ(k.Adressen1.FieldByName("Nummer")->AsString(), "502");
    // A character that is no digit brings the message and empties the search field, so no
    // half-valid number stays behind.
    messages_.Expect("Achtung ...", "Nummer darf nur Ziffern enthalten!");
    k.Controls().Suchbegriff->setText("5x");
    EXPECT_TRUE(k.Controls().Suchbegriff->text().isEmpty());

    // A new address takes the next free number; the counter is written first.
    testsupport::Click(*k.Controls().Neu1);
    // The highest address so far is 502. Globals already holds 503 while the new record is still
    // unsaved, which is why the counter is checked before Post and the row after it.
    EXPECT_EQ(k.Adressen1.FieldByName("Nummer")->AsInteger(), 503);
    EXPECT_EQ(Werte("SELECT LetztAdrNr FROM Globals"), "503");
    k.Adressen1.Post();
    EXPECT_EQ(Werte("SELECT count(*) FROM Adressen WHERE Nummer = 503"), "1");

    // The new address 503 is still the current record; the contact and the letter below are to
    // belong to 500.
    ASSERT_TRUE(k.Adressen1.Locate("Nummer", db::TVariant(500), {}));
    k.Controls().PageControl1->setCurrentIndex(TFAdressstamm::tsAnsprechpartner);
    testsupport::Click(k.Controls().DBNASPs->Button(ui::nbInsert));
    testsupport::SetText(k, "APName", "Frau Adresse");
    k.ASPs.Post();
    EXPECT_EQ(Werte("SELECT Art, Nummer FROM Ansprechpartner WHERE Name = 'Frau Adresse'"), "A;500");
    EXPECT_EQ(Nummern(k.ASPs, "Name"), "Frau Adresse");

    testsupport::FakeWordLetter::Log log;
    // The lambda holds log by reference, and log ends with the test body, so no letter may be
    // started through this card later. The fake letter offers two fields, and just these two are
    // typed, in this order.
    k.WordBrief = [&](const rtl::AnsiString&) {
        return std::make_unique<testsupport::FakeWordLetter>(log, std::set<rtl::AnsiString>{"Kundennummer", "Name1"});
    };
    ScriptedDialogs dialoge;
    // No such file is created: the name only answers the dialog, and the letter factory above
    // ignores its argument.
    dialoge.ExpectFile("/tmp/vorlage.rtf");
    testsupport::Click(*k.Controls().BTWord);
    const std::vector<std::pair<rtl::AnsiString, rtl::AnsiString>> erwartet = {{"Kundennummer", "500"},
                                                                               {"Name1", "Name 500"}};
    EXPECT_EQ(log.typed, erwartet);
    k.Controls().PageControl1->setCurrentIndex(TFAdressstamm::tsAdresse);
    testsupport::SaveScreenshot(k, "TFAdressstamm.png");

    k.Controls().ComboBox1->setCurrentText("Ort");
    k.ComboBox1Change();
    k.done(0);
    // Closing stores "Bezeichnung" even though the box stood on "Ort" and the settings held "Ort"
    // before.
    EXPECT_EQ(h_.UserEinst.SortierungAdr, "Bezeichnung");
}

TEST_F(AdressenTest, ImportNeedsANumberSourceAndUsesUpNumbersOfFailedLines) {
    // With this index the table itself refuses a second 1001.
    Sql("CREATE UNIQUE INDEX KNrEindeutig ON Kunden (Nummer)");
    Sql("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (1001, 'Schon da')");
    const rtl::AnsiString zaehler = Werte("SELECT LetztKundNr, LetztLiefNr, LetztAdrNr FROM Globals");
    TFAdressImport& f = Import();
    Zuordnen(f, {"Kurzbezeichnung"});
    Inhalt(f, "Eins\nZwei\n\nDrei\n");
    messages_.Expect("Fehler ...", "Erste Knd.-/Lief.-Nummer fehlt!");
    // With neither a number column mapped nor a first number given, nothing is stored; the one row
    // counted is the customer inserted above.
    testsupport::Click(*f.Controls().SpeedButton1);
    EXPECT_EQ(Werte("SELECT count(*) FROM Kunden WHERE Nummer < 10000"), "1");

    // Counting from 1000: "Eins" gets 1000, "Zwei" gets 1001 and is refused, the blank line takes
    // no number, "Drei" gets 1002. The number of a refused line is not given to the next one.
    f.Controls().ENummer->setText("1000");
    messages_.Expect("Meldung", "2 Kunden importiert.\r\nZeile 2: Kundennummer 1001 existiert bereits");
    testsupport::Click(*f.Controls().SpeedButton1);
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez FROM Kunden WHERE Nummer < 10000 ORDER BY Nummer"),
              "1000;Eins|1001;Schon da|1002;Drei");
    // Numbers counted up from the entered first number leave the counters in Globals as they were.
    EXPECT_EQ(Werte("SELECT LetztKundNr, LetztLiefNr, LetztAdrNr FROM Globals"), zaehler);
}

TEST_F(AdressenTest, ImportSetsExactlyTheMappedFields) {
    TFAdressImport& f = Import("Lieferanten");
    Zuordnen(f, {"Kurzbezeichnung", "Strasse", "PLZ", "Ort"});
    f.Controls().ENummer->setText("80000");
    Inhalt(f, rtl::AnsiString("\"Müller\";\"Hauptstr. 1\";\"23843\";\"Bad Oldesloe\""_ansi));
    f.Controls().Memo1->moveCursor(QTextCursor::Start);
    testsupport::Click(*f.Controls().SBTest);
    EXPECT_EQ(f.Controls().E1->text(), QStringLiteral("Müller"));
    EXPECT_EQ(f.Controls().E4->text(), QStringLiteral("Bad Oldesloe"));
    testsupport::SaveScreenshot(f, "TFAdressImport.png");
    messages_.Expect("Meldung", "1 Lieferanten importiert.");
    testsupport::Click(*f.Controls().SpeedButton1);
    // Name1, Telefon and EMail were not mapped and read back empty, hence the three empty values
    // at the end of the expected row.
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez, Strasse, PLZ, Ort, Name1, Telefon, EMail FROM Lieferanten "
                    "WHERE Nummer = 80000"),
              rtl::AnsiString("80000;Müller;Hauptstr. 1;23843;Bad Oldesloe;;;"_ansi));
    // The label shows the line as it stands in the memo, quotes included, not the split fields.
    EXPECT_EQ(f.Controls().LAnzeige->text().toStdString(), "\"Müller\";\"Hauptstr. 1\";\"23843\";\"Bad Oldesloe\"");

    // A line of sixteen fields fills the fourteen test edits.
    rtl::AnsiString lang;
    for (int i = 1; i <= 16; ++i) lang += "f" + std::to_string(i) + ";";
    Inhalt(f, lang);
    testsupport::Click(*f.Controls().SBTest);
    EXPECT_EQ(f.Controls().E1->text(), QStringLiteral("f1"));
    EXPECT_EQ(f.Controls().E14->text(), QStringLiteral("f14"));
}

TEST_F(AdressenTest, DeletingExistingAddressesOnlyWithLinesToImport) {
    TFAdressImport& f = Import("Lieferanten");
    Zuordnen(f, {"Nummer", "Kurzbezeichnung"});
    f.Controls().CBLoesch->setChecked(true);
    // Only blank lines: nothing can be imported, so the ticked deletion does not run and the three
    // suppliers stay.
    Inhalt(f, "\n  \n");
    messages_.Expect("Meldung", "0 Lieferanten importiert.");
    testsupport::Click(*f.Controls().SpeedButton1);
    EXPECT_EQ(Werte("SELECT count(*) FROM Lieferanten"), "3");
    Inhalt(f, "70011;Neu A\n70012;Neu B");
    messages_.Expect("Meldung", "2 Lieferanten importiert.");
    testsupport::Click(*f.Controls().SpeedButton1);
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez FROM Lieferanten ORDER BY Nummer"), "70011;Neu A|70012;Neu B");
    // Customers untouched.
    EXPECT_EQ(Werte("SELECT count(*) FROM Kunden"), "4");
}

// On a German desktop a number's thousands read grouped either way; a
// number with decimals is no number.
TEST_F(AdressenTest, ImportedNumbersMayGroupTheirThousandsEitherWay) {
    testsupport::GermanLocale deutsch;
    // Without the German locale the lines below would be read by other rules, so the test stops
    // here.
    ASSERT_TRUE(deutsch.Gesetzt());
    TFAdressImport& f = Import("Lieferanten");
    Zuordnen(f, {"Nummer", "Kurzbezeichnung"});
    // Three digits after the separator make it a grouping: "71.001" is 71001 and "71,002" is
    // 71002. One digit, as in "71,5", or four, as in "1.2345", make the line a refused one.
    Inhalt(f, "71.001;Punkt\n71,002;Komma\n71003;Ohne\n71,5;Bruch\n1.2345;Falsch");
    messages_.Expect("Meldung", "3 Lieferanten importiert.\r\nZeile 4: Nummer \"71,5\" ist keine Nummer\r\n"
                                "Zeile 5: Nummer \"1.2345\" ist keine Nummer");
    testsupport::Click(*f.Controls().SpeedButton1);
    messages_.Verify();
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez FROM Lieferanten WHERE Nummer > 71000 ORDER BY Nummer"),
              "71001;Punkt|71002;Komma|71003;Ohne");
}

TEST_F(AdressenTest, ReadsUtf8AndWindows1252FilesAndRefusesOthers) {
    const std::filesystem::path ordner = dir_.path();
    // The same text twice: with the UTF-8 byte order mark and ß as C3 9F, and in Windows-1252 with
    // ß as DF. The literals are split before the "e" because it is a hex digit and would be taken
    // into the escape.
    const std::pair<const char*, std::string> dateien[] = {
        {"utf8.txt", "\xEF\xBB\xBF" "Stra\xC3\x9F" "e;1\r\nZwei;2\r\n"},
        {"ansi.TXT", "Stra\xDF" "e;1\nZwei;2"}};
    for (const auto& [name, bytes] : dateien) {
        SCOPED_TRACE(name);
        std::ofstream(ordner / name, std::ios::binary) << bytes;
        TFAdressImport& f = Import();
        ScriptedDialogs dialoge;
        dialoge.ExpectFile(QString::fromStdString((ordner / name).string()));
        testsupport::Click(*f.Controls().Dateisuchen);
        // Both files give the same memo text; neither the mark nor the line break at the end of
        // the first file shows up in it.
        EXPECT_EQ(f.Controls().Memo1->toPlainText(), QStringLiteral("Straße;1\nZwei;2"));
        EXPECT_EQ(f.Controls().Edit1->text().toStdString(), (ordner / name).string());
    }
    // A folder, a missing file and a binary file: message, memo kept.
    std::ofstream(ordner / "bild.txt", std::ios::binary) << std::string("PNG\0\0\x01", 6);
    TFAdressImport& f = Import();
    Inhalt(f, "bleibt");
    // The empty name leaves the path of the folder itself.
    for (const char* name : {"", "fehlt.txt", "bild.txt"}) {
        SCOPED_TRACE(name);
        ScriptedDialogs dialoge;
        dialoge.ExpectFile(QString::fromStdString((ordner / name).string()));
        messages_.ExpectStart("Fehler ...", "Die Datei ");
        testsupport::Click(*f.Controls().Dateisuchen);
        EXPECT_EQ(f.Controls().Memo1->toPlainText(), QStringLiteral("bleibt"));
    }
}

// A file with a header line, a line of 5,000 "X" and a line of random
// bytes besides lines that clash: no number twice, no row without a name,
// one summary with a reason per refused line, and a dialog that keeps its
// width.
TEST_F(AdressenTest, AGarbageFileStoresOnlySoundLinesAndNamesTheOthers) {
    Sql("INSERT INTO Kunden (Nummer, Kurzbez) VALUES (1, 'Erster')");
    // The byte FF occurs in no valid UTF-8 text, so the file cannot pass as UTF-8.
    std::string zufall = "\xff";
    // A fixed seed gives the same bytes on each run, as the standard lays down the output of
    // mt19937.
    std::mt19937 bytes(8903);
    // Printable bytes of the whole code page and tabs: no line breaks.
    while (zufall.size() < 400) zufall += bytes() % 8 == 0 ? '\t' : static_cast<char>(0x20 + bytes() % 0xE0);
    const std::filesystem::path datei = dir_.path() / "adressen.txt";
    std::ofstream(datei, std::ios::binary) << "Nummer;Kurzbezeichnung;Ort\r\n1;Doppelt;Hamburg\r\n2;Gut;Berlin\r\n"
                                              "2;Nochmal;Bremen\r\n;Ohne Nummer;Kiel\r\n8;;Leer\r\n"
                                           << std::string(5000, 'X') << "\r\n" << zufall << "\r\n";
    TFAdressImport& f = Import();
    const int breite = f.width();
    {
        ScriptedDialogs dialoge;
        dialoge.ExpectFile(QString::fromStdString(datei.string()));
        testsupport::Click(*f.Controls().Dateisuchen);
    }
    Zuordnen(f, {"Nummer", "Kurzbezeichnung", "Ort"});
    f.Controls().ENummer->setText("100");
    messages_.ExpectStart("Meldung", "1 Kunden importiert.\r\n"
                                     "Zeile 1: Nummer \"Nummer\" ist keine Nummer\r\n"
                                     "Zeile 2: Kundennummer 1 existiert bereits\r\n"
                                     "Zeile 4: Kundennummer 2 existiert bereits\r\n"
                                     "Zeile 5: Nummer fehlt\r\n"
                                     "Zeile 6: Kurzbezeichnung und Name1 leer\r\n"
                                     "Zeile 7: Nummer \"" + std::string(30, 'X') + "...\" ist keine Nummer\r\n"
                                     "Zeile 8: Nummer \"");
    testsupport::Click(*f.Controls().SpeedButton1);
    messages_.Verify();
    // The line break at the end of the file makes no ninth line.
    EXPECT_EQ(messages_.Shown().back().Text.find("Zeile 9"), std::string::npos);
    EXPECT_EQ(Werte("SELECT Nummer, Kurzbez, Ort FROM Kunden WHERE Nummer < 10000 ORDER BY Nummer"),
              "1;Erster;|2;Gut;Berlin");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Kunden WHERE Kurzbez = '' AND Name1 = ''"), "0");
    // The label shows imported lines, and an uncut one would push the window wider.
    EXPECT_LE(f.width(), breite);
    EXPECT_LE(f.Controls().LAnzeige->text().size(), 83);
    testsupport::SaveScreenshot(f, "TFAdressImport_Ergebnis.png");
}

TEST_F(AdressenTest, FilesAboveTheImportsLimitAreRefusedSayingTheLimitAndWhy) {
    const std::filesystem::path gross = dir_.path() / "gross.txt";
    std::ofstream(gross, std::ios::binary) << "1;Eins\r\n";
    // One byte above the limit; the file is stretched, not written out.
    std::filesystem::resize_file(gross, shell::Importgrenze(shell::TImport::Adressen) + 1);
    TFAdressImport& f = Import();
    Inhalt(f, "bleibt");
    ScriptedDialogs dialoge;
    dialoge.ExpectFile(QString::fromStdString(gross.string()));
    messages_.Expect("Fehler ...", "Die Datei " + gross.string() +
                                       std::string(" ist größer als 10 MB und wird nicht eingelesen.\r\nDie Adressen "
                                                   "werden vor dem Import ganz im Fenster angezeigt und in einem "
                                                   "Schritt gespeichert; 10 MB reichen für etwa 50.000 Adressen."
                                                   "\r\nBitte die Datei aufteilen."_ansi));
    testsupport::Click(*f.Controls().Dateisuchen);
    messages_.Verify();
    EXPECT_EQ(f.Controls().Memo1->toPlainText(), QStringLiteral("bleibt"));

    // The price import's limit is its own.
    std::filesystem::resize_file(gross, shell::Importgrenze(shell::TImport::Preise) + 1);
    std::vector<rtl::AnsiString> zeilen;
    rtl::AnsiString grund;
    bool zuGross = false;
    // Called without the form: zuGross tells a file that is too large from one refused for another
    // reason.
    EXPECT_FALSE(masterdata::TextdateiLesen(gross, zeilen, grund, shell::TImport::Preise, &zuGross));
    EXPECT_TRUE(zuGross);
    EXPECT_NE(grund.find("größer als 50 MB"_ansi), std::string::npos) << grund;
}

}  // namespace
