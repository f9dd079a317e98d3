// The import of sales prices from a text file: found, new, skipped and
// refused lines with their log, start column and separators, failures, and
// generated files of any bytes.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QPlainTextEdit>

#include <cstdlib>
#include <fstream>
#include <map>
#include <random>

#include "app/masterdata/address_import.h"
#include "app/masterdata/price_import.h"
#include "app/shell/import_numbers.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_text.h"
#include "platform/ui/qt_text.h"
#include "tests/app/masterdata/price_fixture.h"
#include "tests/support/german_locale.h"
#include "ui_TFArtikelpreise.h"

namespace {

using masterdata::TFArtikelpreise;
using namespace rtl::literals;
using testsupport::Click;
using testsupport::ScriptedDialogs;
using testsupport::SetText;

// The tests write a text file into the temporary folder, run the import dialog on it and compare
// its log and the article table with literal results. Datei and Import are the common path: the
// one writes the bytes, the other opens the form, applies the test's settings, starts the import
// and returns the log. The failure test scripts the dialog itself because it needs a hook on the
// form's table. The last test leaves the dialog out, calls the reader and the import directly with
// random bytes, and works out for itself which prices are allowed.
class PreisImportTest : public testsupport::PreisClientTest {
protected:
    std::string Datei(const std::string& bytes) {
        const std::string pfad = dir_.File("preise.txt");
        // Binary mode keeps \r\n, lone \r and NUL bytes as given. The temporary stream closes at
        // the end of the statement, so the file is complete when the path is returned; a further
        // call overwrites it.
        std::ofstream(pfad, std::ios::binary) << bytes;
        return pfad;
    }
    // Runs the dialog on the file; einstellen sets its controls. The log.
    std::string Import(const std::string& pfad,
                       const std::function<void(TFArtikelpreise&)>& einstellen = {}) {
        std::string log;
        ScriptedDialogs dialoge;
        dialoge.Expect("TFArtikelpreise", [&](QDialog& form) {
            auto& f = static_cast<TFArtikelpreise&>(form);
            // A test may import several times, and a log left from the run before would spoil the
            // comparison.
            EXPECT_EQ(f.Controls().Memo1->toPlainText(), QString());
            SetText(form, "Edit1", pfad);
            if (einstellen) einstellen(f);
            Click(form, "Start");
            // Read while the dialog is still open and turned back into the single-byte text that
            // the expectations use, with \xFC for the umlaut.
            log = ::ui::FromQt(f.Controls().Memo1->toPlainText());
            if (bild_) testsupport::SaveScreenshot(form, "TFArtikelpreise.png");
        });
        // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_TRUE(shell::ShowRegisteredForm("TFArtikelpreise"));
        dialoge.Verify();
        return log;
    }
    bool bild_ = false;
};

TEST_F(PreisImportTest, FoundNewSkippedAndRefusedLines) {
    // Without the overwrite box an existing description stays, but an empty one is filled: 4712
    // takes the file's text while 4711 keeps its own.
    Sql("UPDATE Artikel SET Bezeichnung = '' WHERE Nummer = '4712'");
    // One character more than the 40 an article number may have.
    const std::string lang(41, '7');
    // The literal is split after \xFC because the following b and e are hex digits and would be
    // read as part of the escape.
    const std::string datei =
        "4711;Schraube neu;13,50\r\n4712;D\xFC"
        "bel 8;2,00\r\n9999;Neu;1.234,50\r\n4713;;1,00\r\n"
        "ohne Trenner\r\n4711;Schraube;12,5,0\r\n" +
        lang + ";Lang;1,00\r\n4'11;x;1,00\r\n";
    messages_.Expect("Fertig", "3 Preise ersetzt und 1 Artikel neu angelegt.");
    bild_ = true;
    const std::string log = Import(Datei(datei), [](TFArtikelpreise& f) { Click(f, "CBAnlegen"); });
    EXPECT_EQ(log,
              "Zeile[1]:4711;Schraube neu;13,50, Nummer:4711, Preis:13,50\n"
              "Zeile[2]:4712;D\xFC"
              "bel 8;2,00, Nummer:4712, Preis:2,00\n"
              "Zeile[3]:9999;Neu;1.234,50, Nummer:9999, Preis:1.234,50\n"
              "Zeile[4]:4713;;1,00, Nummer:4713, Preis:1,00\n"
              "!!! Zeile 4 nicht \xFC"
              "bernommen: Bezeichnung fehlt\n"
              "Zeile[5]:ohne Trenner, Nummer:, Preis:ohne Trenner\n"
              "!!! Zeile 5 nicht \xFC"
              "bernommen: Artikelnummer fehlt\n"
              "!!! Fehler in Zeile 6\n"
              "Zeile[6]:4711;Schraube;12,5,0, Nummer:4711, Preis:12,5,0\n"
              "!!! Zeile 6 nicht \xFC"
              "bernommen: Preis ist kein Betrag\n"
              "!!! Fehler in Zeile 7\n"
              "Zeile[7]:" +
                  lang + ";Lang;1,00, Nummer:" + lang +
                  ", Preis:1,00\n"
                  "!!! Zeile 7 nicht \xFC"
                  "bernommen: Artikelnummer l\xE4nger als 40 Zeichen\n"
                  "Zeile[8]:4'11;x;1,00, Nummer:4'11, Preis:1,00");
    // 4713 still has no price because its line was refused. The new 9999 receives Stk, 1 and
    // netto, which the file does not contain.
    EXPECT_EQ(Werte("SELECT Nummer, Bezeichnung, VK, ME, UST, VKist FROM Artikel ORDER BY Nummer"),
              "4'11;Rohr 15 mm;1;;;|4711;Schraube M8 verzinkt;13,5;Stk;1;netto|4712;D\xFC"
              "bel 8;2;;;|"
              "4713;O'Ring 12;;;;|9999;Neu;1234,5;Stk;1;netto");
}

// On a German desktop a price list's decimal commas and thousands points
// read as written, so do a file's decimal points; a number that could be
// either follows the file, and is refused where the file writes both.
TEST_F(PreisImportTest, UnderAGermanLocalePricesReadAsTheFileWritesThem) {
    testsupport::GermanLocale deutsch;
    // If the locale could not be set, the rest would pass without testing what it is meant to
    // test.
    ASSERT_TRUE(deutsch.Gesetzt());
    messages_.Expect("Fertig", "3 Preise ersetzt und 1 Artikel neu angelegt.");
    // The decimal commas of the other lines settle the form of the file, so the point in 1.500
    // separates thousands and the price is 1500.
    Import(Datei("4711;Schraube;0,10\r\n4712;D\xFC" "bel;1,50\r\n4'11;Rohr;1.234,50\r\n9999;Neu;1.500\r\n"),
           [](TFArtikelpreise& f) { Click(f, "CBAnlegen"); });
    EXPECT_EQ(Werte("SELECT Nummer, VK FROM Artikel ORDER BY Nummer"), "4'11;1234,5|4711;0,1|4712;1,5|4713;|9999;1500");

    messages_.Expect("Fertig", "2 Preise ersetzt und 0 Artikel neu angelegt.");
    // Here 2.75 can only be a decimal point, so the same text 1.500 now means 1,5.
    Import(Datei("4711;Schraube;2.75\n9999;Neu;1.500\n"));
    EXPECT_EQ(Werte("SELECT Nummer, VK FROM Artikel WHERE Nummer IN ('4711', '9999') ORDER BY Nummer"),
              "4711;2,75|9999;1,5");

    messages_.Expect("Fertig", "2 Preise ersetzt und 0 Artikel neu angelegt.");
    // 2.75 and 1,50 contradict each other, so 1.500 could be 1,5 or 1500 and its line is refused.
    // The two clear prices are still imported.
    const std::string log = Import(Datei("4711;Schraube;2.75\n4712;D\xFC" "bel;1,50\n9999;Neu;1.500\n"));
    EXPECT_NE(log.find("!!! Zeile 3 nicht \xFC" "bernommen: Preis 1.500 ist mehrdeutig: die Datei schreibt Zahlen mit "
                       "Dezimalkomma und mit Dezimalpunkt"),
              std::string::npos)
        << log;
    // 9999 keeps the price from the import before.
    EXPECT_EQ(Werte("SELECT VK FROM Artikel WHERE Nummer = '9999'"), "1,5");
}

TEST_F(PreisImportTest, StartColumnSeparatorsAndOverwriting) {
    messages_.Expect("Fertig", "1 Preise ersetzt und 0 Artikel neu angelegt.");
    // Start column 3 drops two characters from each line. Nothing is left of the second line, and
    // like the blank one it is passed over without a log entry.
    std::string log = Import(Datei("xx4711;Neu;1,00\nxx\n\n"),
                             [](TFArtikelpreise& f) { SetText(f, "Edit2", "3"); });
    EXPECT_EQ(log, "Zeile[1]:4711;Neu;1,00, Nummer:4711, Preis:1,00");
    // The price is replaced, but the description Neu is ignored because overwriting is off.
    EXPECT_EQ(Werte("SELECT VK, Bezeichnung FROM Artikel WHERE Nummer = '4711'"),
              "1;Schraube M8 verzinkt");

    // The start column is not set again, yet 4711 is read in full, so the 3 of the run before has
    // not been kept.
    messages_.Expect("Fertig", "1 Preise ersetzt und 0 Artikel neu angelegt.");
    log = Import(Datei("4711\tSchraube Tab\t2,00\n9999\tx\t1,00"), [](TFArtikelpreise& f) {
        f.Controls().ComboBox1->setCurrentText(QStringLiteral("Tab"));
        Click(f, "CBUeberschreiben");
    });
    // Creating articles is off in this run, so the unknown 9999 is refused with a reason instead
    // of being added.
    EXPECT_EQ(log, "Zeile[1]:4711\tSchraube Tab\t2,00, Nummer:4711, Preis:2,00\n"
                   "Zeile[2]:9999\tx\t1,00, Nummer:9999, Preis:1,00\n"
                   "!!! Zeile 2 nicht \xFC"
                   "bernommen: Artikel nicht vorhanden");
    EXPECT_EQ(Werte("SELECT VK, Bezeichnung FROM Artikel WHERE Nummer = '4711'"), "2;Schraube Tab");
    EXPECT_EQ(Werte("SELECT COUNT(*) FROM Artikel WHERE Nummer = '9999'"), "0");

    messages_.Expect("Fertig", "1 Preise ersetzt und 0 Artikel neu angelegt.");
    // The separator can also be typed freely instead of being chosen from the list.
    log = Import(Datei("4711|Schraube|3,00"),
                 [](TFArtikelpreise& f) { SetText(f, "ComboBox1", "|"); });
    EXPECT_EQ(Werte("SELECT VK FROM Artikel WHERE Nummer = '4711'"), "3");
}

TEST_F(PreisImportTest, MissingFileAndRefusedWrite) {
    messages_.Expect("Meldung", "Fehler beim Import der Artikelpreise");
    // No file was written under this name; the failure is reported by message and the dialog still
    // ends normally.
    Import(dir_.File("fehlt.txt"));
    messages_.Expect("Meldung", "Fehler beim Import der Artikelpreise");
    const std::string pfad = Datei("4711;a;1,00\n4712;b;2,00\n4713;c;3,00\n4'11;d;4,00\n");
    ScriptedDialogs dialoge;
    dialoge.Expect("TFArtikelpreise", [&](QDialog& form) {
        auto& f = static_cast<TFArtikelpreise&>(form);
        int posts = 0;
        f.art.BeforePost = [&](db::TDataSet*) {
            // The third post fails, so two articles are already written when the import stops.
            if (++posts == 3) throw std::runtime_error("Satz gesperrt");
        };
        SetText(form, "Edit1", pfad);
        Click(form, "Start");
        // The hook refers to the local counter and must be gone before this callback returns.
        f.art.BeforePost = nullptr;
        EXPECT_FALSE(f.art.Active());
    });
    ASSERT_TRUE(shell::ShowRegisteredForm("TFArtikelpreise"));
    dialoge.Verify();
    // Unlike the article price change, the import is not undone as a whole: 4711 and 4712 keep
    // their new prices, 4713 failed and 4'11 was not reached.
    EXPECT_EQ(Werte("SELECT Nummer, VK FROM Artikel ORDER BY Nummer"), "4'11;|4711;1|4712;2|4713;");
}

// Generated files of any bytes: the import never fails or crashes, and an
// article changes only to the price of a valid line that names it.
TEST_F(PreisImportTest, GeneratedFilesOfAnyBytes) {
    const char* n = std::getenv("BELVORA_FUZZ_ITERATIONS");
    // 40 rounds unless the variable gives another number; text that is no number makes atoi return
    // 0 and no file is generated.
    const int runden = n != nullptr ? std::atoi(n) : 40;
    // The fixed seed repeats the same files on each run of a build, so a failing round can be
    // found again by its number.
    std::mt19937 zufall(165);
    // Pieces of valid lines are mixed with broken ones, since purely random bytes would hardly
    // ever name an article. The semicolon is listed twice to make lines with three fields more
    // likely.
    const std::vector<std::string> teile = {"4711",     "4712",
                                            "4'11",     ";",
                                            ";",        "\t",
                                            "|",        "1,00",
                                            "12.50",    "1.234,5",
                                            " ",        "\r",
                                            "\n",       "\r\n",
                                            "\xFC",     "\x80",
                                            "\xC3\xBC", "\xEF\xBB\xBF",
                                            "abc",      "99999999999999999999",
                                            "-3",       std::string(300, 'x')};
    dac::TZadTable art(nullptr);
    art.SetDatabaseName("Datenbank");
    art.SetTableName("Artikel");
    for (int r = 0; r < runden; ++r) {
        std::string bytes;
        const int stuecke = std::uniform_int_distribution<int>(0, 60)(zufall);
        for (int i = 0; i < stuecke; ++i) {
            if (zufall() % 7 == 0) {
                // Yields 1 to 255 and so no NUL, which is added on purpose further down.
                bytes += static_cast<char>(1 + zufall() % 255);
            } else {
                bytes += teile[zufall() % teile.size()];
            }
        }
        // Rounds 9, 19, 29 and so on end with 100000 digits, to try a very long field.
        if (r % 10 == 9) bytes += std::string(100000, '7');
        // Now and then a NUL: such a file is no text file and is refused.
        if (r % 25 == 24) bytes.insert(bytes.size() / 2, 1, '\0');
        SCOPED_TRACE(r);
        std::vector<rtl::AnsiString> zeilen;
        rtl::AnsiString grund;
        // A file the reader refuses gives no lines to import, so the round ends here.
        if (!masterdata::TextdateiLesen(Datei(bytes), zeilen, grund)) continue;
        // Taken anew each round, because the prices of earlier rounds stay in the table.
        const rtl::AnsiString vorher =
            Werte("SELECT Nummer, VK FROM Artikel WHERE Nummer IN ('4711', '4712', '4''11')");
        masterdata::TPreisImport e;
        e.Start = 1 + static_cast<int>(zufall() % 3);
        std::map<std::string, std::vector<rtl::Currency>> erlaubt;
        ASSERT_NO_THROW(masterdata::PreiseImportieren(
            art, zeilen, e, [&](const rtl::AnsiString& zeile) { (void)zeile; }));
        // What each article may now hold: its old price or a price of a line.
        for (const auto& zeile : zeilen) {
            // Cuts the line as the start column demands. The length is checked first because
            // substr throws when the position lies behind the end.
            const std::string z =
                zeile.size() >= static_cast<size_t>(e.Start - 1) ? zeile.substr(e.Start - 1) : "";
            // For "4711;abc;1,00" the number ends at a and the price begins behind b; a line
            // without a second separator allows no price.
            const size_t a = z.find(';');
            const size_t b = a == std::string::npos ? a : z.find(';', a + 1);
            // Read in either form: the file's form decides between them.
            for (const shell::TZahlform form : {shell::TZahlform::Deutsch, shell::TZahlform::Englisch}) {
                rtl::Currency preis;
                if (b != std::string::npos &&
                    shell::ImportBetragLesen(rtl::Trim(z.substr(b + 1)), form, preis) == shell::TZahlLesen::Gelesen) {
                    // Collected per article, since several lines may name the same one and any of
                    // their prices is accepted.
                    erlaubt[z.substr(0, a)].push_back(preis);
                }
            }
        }
        // FindKey searches by the active index, so the one on the article number is set before
        // opening.
        art.SetIndexName("ANummer");
        art.Open();
        for (const char* nummer : {"4711", "4712", "4'11"}) {
            ASSERT_TRUE(art.FindKey({db::TVariant(std::string(nummer))}));
            const db::TField& vk = *art.FieldByName("VK");
            const std::string alt = vorher;
            // An empty price is accepted, as an article without a valid line may never have had
            // one.
            bool ok = vk.IsNull() ? true : false;
            for (const rtl::Currency& c : erlaubt[nummer]) ok = ok || vk.AsCurrency() == c;
            // Otherwise the price must be the old one, looked up as number and price in the rows
            // read before, for example 4711;12,5.
            if (!ok) ok = alt.find(std::string(nummer) + ";" + vk.AsString()) != std::string::npos;
            EXPECT_TRUE(ok) << nummer << " " << vk.AsString();
        }
        // Closed so that the next import receives the table closed, as the first one did.
        art.Close();
    }
    std::printf("price import: %d generated files\n", runden);
}

}  // namespace
