// The table export: the CSV writer's bytes and safe writing, and the export
// form driven through its buttons over a small client database, with the
// save dialogs answered by a recording runner.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QPlainTextEdit>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "app/print/csv_writer.h"
#include "app/print/table_export_form.h"
#include "engine/access/zad_database.h"
#include "platform/db/field.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/date_time.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/ui/scripted_ui.h"
#include "ui_TFExport.h"

namespace {

using namespace print;
using namespace rtl::literals;
using testsupport::Click;

// Reads the raw bytes, so that "\r\n" and "\n" stay distinct in the comparisons. A missing file
// and an empty one both give an empty string.
std::string Lesen(const std::string& pfad) {
    std::ifstream f(pfad, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every value is put in quotes, even an empty one, and a quote inside is doubled: two quotes alone
// become six. Separators and line breaks stay as they are within the quotes, and a lone "\n" is
// not turned into "\r\n".
TEST(CsvWriter, ValuesAreQuotedDoubledAndKeepLineBreaks) {
    struct Fall {
        const char* wert;
        const char* erwartet;
    };
    for (const Fall& f : {Fall{"", "\"\""}, Fall{"a;b", "\"a;b\""}, Fall{"3/4\" Rohr", "\"3/4\"\" Rohr\""},
                          Fall{"\"\"", "\"\"\"\"\"\""}, Fall{"x\r\ny\nz", "\"x\r\ny\nz\""}}) {
        EXPECT_EQ(CsvWert(f.wert), f.erwartet) << f.wert;
    }
    // A line can be written at once with Zeile or value by value with Wert and a closing
    // ZeileEnde. Both must give the same form: semicolons between the values, none after the last,
    // and "\r\n" at the end. The byte \x80 passes through without conversion.
    TCsvDatei d;
    d.Zeile({"A", "B"});
    d.Wert("1");
    d.Wert("\x80");
    d.ZeileEnde();
    EXPECT_EQ(d.Bytes(), "\"A\";\"B\"\r\n\"1\";\"\x80\"\r\n");
}

TEST(CsvWriter, AFailingWriteLeavesTheOldFileWhole) {
    testsupport::TempDir dir;
    const std::string pfad = dir.File("alt.csv");
    TCsvDatei d;
    d.Zeile({"neu"});
    AnsiString fehler;
    // Writes the small file that the failing attempt below has to leave untouched.
    ASSERT_TRUE(d.Schreiben(pfad, fehler)) << fehler;
    EXPECT_EQ(Lesen(pfad), "\"neu\"\r\n");

    TCsvDatei gross;
    // Each line takes 23 bytes (19 characters, two quotes and the line end), so 2000 lines come to
    // 46000 bytes, far above the limit of 1000 set below.
    for (int i = 0; i < 2000; ++i) gross.Zeile({"eine Zeile mit Text"});
    rlimit alt{};
    getrlimit(RLIMIT_FSIZE, &alt);
    // Writing past the file size limit raises SIGXFSZ, which by default ends the process. When it
    // is ignored, the write returns an error that the writer can report. It has to be ignored
    // before the limit is lowered.
    const auto vorher = std::signal(SIGXFSZ, SIG_IGN);
    rlimit klein = alt;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    klein.rlim_cur = 1000;
    setrlimit(RLIMIT_FSIZE, &klein);
    const bool ok = gross.Schreiben(pfad, fehler);
    // The limit applies to the whole process, so it is restored right after the call and before
    // the first check, which could otherwise end the test with the limit still in place. The
    // signal handler comes back last, once the limit can no longer raise the signal.
    setrlimit(RLIMIT_FSIZE, &alt);
    std::signal(SIGXFSZ, vorher);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(fehler.empty());
    EXPECT_EQ(Lesen(pfad), "\"neu\"\r\n");
    // Exactly one entry may remain, the old file: the failed attempt must not leave a partial file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(CsvWriter, ColumnsByEngineType) {
    using enum dac::TZadDataType;
    using T = TExportSpalte;
    // Fixes for each engine type how its column is treated. Numbers, dates and times count as Text
    // just like strings. Keine keeps a column out of the file, heading included, as the address
    // test checks with the memo column Notiz.
    const std::pair<dac::TZadDataType, T> faelle[] = {
        {dtString, T::Text},    {dtInteger, T::Text}, {dtSmallInt, T::Text}, {dtFloat, T::Text},
        {dtByte, T::Text},      {dtDate, T::Text},    {dtTime, T::Text},     {dtDateTime, T::Text},
        {dtWideString, T::Text}, {dtBoolean, T::Leer}, {dtLargeInt, T::Leer}, {dtUnknown, T::Leer},
        {dtMemo, T::Keine},     {dtWideMemo, T::Keine}, {dtBlob, T::Keine},  {dtEnum, T::Keine},
        {dtAutoInc, T::Keine},  {dtLink, T::Keine},   {dtRelation, T::Keine}, {dtGuid, T::Keine},
    };
    for (const auto& [typ, art] : faelle) EXPECT_EQ(ExportSpalte(typ), art) << static_cast<int>(typ);
    // The filter is the part in front of " - ", so "10 - Schrauben" gives "10". The entry for no
    // filter gives the word "alle", and a text without the separator gives an empty filter. The
    // group filter test shows what each means for the articles.
    EXPECT_EQ(Gruppenfilter("10 - Schrauben"), "10");
    EXPECT_EQ(Gruppenfilter("alle - (kein Filter)"), "alle");
    EXPECT_EQ(Gruppenfilter("10"), "");
}

// Sets up a small database in a temporary folder and drives the export form through its buttons,
// with scripted answers to its dialogs and messages. A test first adds its rows with Run, then
// calls Oeffnen, queues the dialog answers and clicks. The folder is declared first and so is
// removed last, after the form, the query and the database that use it.
class TableExportTest : public ::testing::Test {
protected:
    TableExportTest() {
        // The name links the parts: the query, the tables and the form reach this database through
        // "ExportDB".
        db.SetDatabaseName("ExportDB");
        db.SetLocation(dir.path().string());
        db.SetPrivateDir(dir.path().string());
        db.Open();
        q.SetDatabaseName("ExportDB");
        // The columns cover text, numbers, a boolean, a memo, a timestamp, a time, a date and a
        // 64-bit integer, so that one export meets the different column types.
        Run("CREATE TABLE Adressen (Nummer INTEGER, Name1 CHAR(40), Strasse CHAR(40), Ort CHAR(40), "
            "Betrag DOUBLE PRECISION, Aktiv BOOLEAN, Notiz LONGVARCHAR, Angelegt TIMESTAMP, Uhrzeit TIME, "
            "Tag DATE, Gross BIGINT)");
        Run("CREATE TABLE AGR (Nummer CHAR(10), KurzBez CHAR(40))");
        Run("INSERT INTO AGR VALUES ('10', 'Schrauben')");
        // The doubled quote is SQL's escape, so the group's number is 1'0. It checks that the form
        // can filter by a value with an apostrophe without breaking its own query.
        Run("INSERT INTO AGR VALUES ('1''0', 'Sonder')");
        Run("CREATE TABLE Artikel (ID INTEGER, Nummer CHAR(20), AGR CHAR(10), Bez CHAR(40))");
        // Each string is the end of a value list, after the shared ID 1. A1 and A4 belong to group
        // 10, A3 to 1'0, and A2 to group 20, which has no row in AGR.
        for (const char* a : {"'A1', '10', 'Schraube'", "'A2', '20', 'Mutter'", "'A3', '1''0', 'Sonder'",
                              "'A4', '10', 'Schraube lang'"}) {
            Run(std::string("INSERT INTO Artikel VALUES (1, ") + a + ")");
        }
        Run("CREATE TABLE Dokumente (ID INTEGER, Nummer CHAR(20), DokArt CHAR(1), Datum DATE, "
            "Kundennummer CHAR(20))");
        Run("CREATE TABLE Positionen (ID INTEGER, Dokument CHAR(20), DokArt CHAR(1), PosArt CHAR(2), "
            "ArtNr CHAR(20), Bezeichnung CHAR(40), Menge DOUBLE PRECISION, ME CHAR(10), "
            "EPreis DOUBLE PRECISION, Rabatt DOUBLE PRECISION)");
    }
    // All statements share one query, so it is closed and its text cleared first; otherwise the
    // new statement would be added to the previous one.
    void Run(const std::string& sql) {
        q.Close();
        q.SQL().Clear();
        q.SQL().Add(sql);
        q.ExecSQL();
    }
    void Oeffnen() {
        // The form is built only when a test asks for it, so it sees the tables as the test has
        // filled them.
        form = std::make_unique<TFExport>(nullptr, "ExportDB", dir.path().string());
        // Set before the form is shown, so that its date fields start on a fixed day whatever the
        // clock says. The start test checks both fields for it.
        form->Heute = QDate(2026, 12, 13);
        form->show();
    }
    // The prefix keeps the exported files apart from the database's own files in the same folder.
    std::string Datei(const std::string& name) { return dir.File("aus-" + name); }
    // The save dialogs that follow are answered with these files (empty:
    // cancel).
    void Antworten(std::initializer_list<std::string> dateien) {
        // Answers are used up in the order given, so they have to follow the order in which the
        // form exports, not the order in which the boxes were checked.
        for (const std::string& d : dateien) dialoge.ExpectFile(QString::fromStdString(d));
    }
    // The file names the save dialogs proposed; each had the export's title
    // and filter.
    std::vector<std::string> Vorschlaege() const {
        // The checks on title and filter run only when a test calls this, so a test that needs
        // them has to ask for the proposals.
        std::vector<std::string> namen;
        for (const auto& f : dialoge.FileQuestions()) {
            EXPECT_EQ(f.caption, QStringLiteral("Tabelle speichern ..."));
            EXPECT_EQ(f.filter, QStringLiteral("CSV-Datei (*.csv)"));
            namen.push_back(f.proposal.toStdString());
        }
        return namen;
    }

    testsupport::TempDir dir;
    dac::TZadDatabase db{nullptr};
    dac::TZadQuery q{nullptr};
    std::unique_ptr<TFExport> form;
    testsupport::ScriptedDialogs dialoge;
    testsupport::ScriptedMessages meldungen;
};

TEST_F(TableExportTest, StartWritesTheCheckedTablesInTheFixedOrder) {
    Oeffnen();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Export der Tabellen"));
    EXPECT_EQ(form->Controls().DateVon1->date(), QDate(2026, 12, 13));
    EXPECT_EQ(form->Controls().DateBis1->date(), QDate(2026, 12, 13));
    QStringList gruppen;
    for (int i = 0; i < form->Controls().CBGr->count(); ++i) gruppen << form->Controls().CBGr->itemText(i);
    // The entry for no filter comes first and is preselected. The groups follow sorted by number,
    // with 1'0 ahead of 10 because the apostrophe sorts before the digit 0.
    EXPECT_EQ(gruppen, QStringList({"alle - (kein Filter)", "1'0 - Sonder", "10 - Schrauben"}));
    EXPECT_EQ(form->Controls().CBGr->currentText(), QStringLiteral("alle - (kein Filter)"));

    // With no table checked, the button must not open a dialog.
    Click(*form, "SpeedButton1");
    EXPECT_TRUE(Vorschlaege().empty());

    // The boxes are checked in another order than the expected one, articles, groups, positions,
    // which shows that the order of the clicks does not matter.
    Click(*form, "CBPos");
    Click(*form, "CBAGR");
    Click(*form, "CBArtikel");
    // The empty second answer cancels the groups only; the positions after them are still asked
    // for and written.
    Antworten({Datei("artikel.csv"), "", Datei("pos.csv")});
    Click(*form, "SpeedButton1");
    const std::string ordner = dir.path().string() + "/";
    EXPECT_EQ(Vorschlaege(),
              (std::vector<std::string>{ordner + "Artikel.csv", ordner + "AGR.csv", ordner + "Positionen.csv"}));
    // The table's ID column is missing from the heading and the rows, while its other columns keep
    // their order.
    EXPECT_EQ(Lesen(Datei("artikel.csv")), "\"Nummer\";\"AGR\";\"Bez\"\r\n\"A1\";\"10\";\"Schraube\"\r\n"
                                           "\"A2\";\"20\";\"Mutter\"\r\n\"A3\";\"1'0\";\"Sonder\"\r\n"
                                           "\"A4\";\"10\";\"Schraube lang\"\r\n");
    EXPECT_FALSE(std::filesystem::exists(Datei("AGR.csv")));
    // A table without rows still gives a file with its heading line.
    EXPECT_EQ(Lesen(Datei("pos.csv")), "\"Dokument\";\"DokArt\";\"PosArt\";\"ArtNr\";\"Bezeichnung\";\"Menge\";"
                                       "\"ME\";\"EPreis\";\"Rabatt\"\r\n");
    // The memo shows the last file written.
    EXPECT_TRUE(form->Controls().MField->toPlainText().startsWith("\"Dokument\";"));
    testsupport::SaveScreenshot(*form, "table-export.png");
}

TEST_F(TableExportTest, ArticleGroupFilter) {
    Oeffnen();
    Click(*form, "CBArtikel");
    struct Fall {
        const char* text;
        std::vector<std::string> nummern;
    };
    // The four cases are a plain group, no filter, a group with an apostrophe, and a text without
    // the separator. The last one gives an empty filter, which matches no article and does not
    // mean all of them.
    for (const Fall& f : {Fall{"10 - Schrauben", {"A1", "A4"}}, Fall{"alle - (kein Filter)", {"A1", "A2", "A3", "A4"}},
                          Fall{"1'0 - Sonder", {"A3"}}, Fall{"ohne Trenner", {}}}) {
        // The last text is not in the list, so it can only take effect because the box is
        // editable. In a fixed list Qt would keep the choice before it.
        form->Controls().CBGr->setCurrentText(QString::fromUtf8(f.text));
        // Each case writes to the same file, so the export has to replace the earlier content
        // completely.
        Antworten({Datei("a.csv")});
        Click(*form, "SpeedButton1");
        std::vector<std::string> nummern;
        std::istringstream zeilen(Lesen(Datei("a.csv")));
        std::string zeile;
        // Skips the heading line, so that only articles are counted.
        std::getline(zeilen, zeile);
        while (std::getline(zeilen, zeile)) nummern.push_back(zeile.substr(1, zeile.find('"', 1) - 1));
        EXPECT_EQ(nummern, f.nummern) << f.text;
    }
}

TEST_F(TableExportTest, AddressValuesSurviveAnotherProgramsReader) {
    // The rows are entered through the table's fields and not by SQL, so quotes and line breaks
    // reach the database without being escaped in a statement.
    dac::TZadTable t(nullptr);
    t.SetDatabaseName("ExportDB");
    t.SetTableName("Adressen");
    t.Open();
    t.Append();
    t.FieldByName("Nummer")->SetAsInteger(1);
    // Separator and quotes in one value: without quoting and doubling, a reader would split the
    // name into two columns. The next two fields add a "\r\n" and a lone "\n".
    t.FieldByName("Name1")->SetAsString("Meier; \"Bau\" GmbH");
    t.FieldByName("Strasse")->SetAsString("Hof 2\r\nHaus B");
    t.FieldByName("Ort")->SetAsString("a\nb");
    t.FieldByName("Betrag")->SetAsFloat(1234.5);
    t.FieldByName("Aktiv")->SetAsBoolean(true);
    t.FieldByName("Notiz")->SetAsString("nie exportiert");
    // A date without a time of day. The second row sets the same field with one, so both forms of
    // a timestamp are exported.
    t.FieldByName("Angelegt")->SetAsDateTime(rtl::EncodeDate(2026, 12, 13));
    t.FieldByName("Uhrzeit")->SetAsDateTime(rtl::EncodeTime(13, 5, 9, 0));
    t.FieldByName("Tag")->SetAsDateTime(rtl::EncodeDate(2026, 12, 13));
    // Too large for 32 bits, so the value needs the 64-bit setter.
    t.FieldByName("Gross")->SetAsLargeInt(1234567890123);
    t.Post();
    // The second row leaves several fields unset but sets the amount and the time to 0, so the
    // file holds both empty fields and true zeros.
    t.Append();
    t.FieldByName("Nummer")->SetAsInteger(2);
    // The _ansi literal turns the source text into ANSI bytes. A plain literal would store the
    // bytes of the source file's encoding.
    t.FieldByName("Name1")->SetAsString(AnsiString("äöüß€"_ansi));
    t.FieldByName("Betrag")->SetAsFloat(0);
    // A TDateTime counts days and keeps the time as a fraction of a day, so adding the two gives
    // that date at 13:05:09.
    t.FieldByName("Angelegt")->SetAsDateTime(rtl::EncodeDate(2026, 12, 13) + rtl::EncodeTime(13, 5, 9, 0));
    t.FieldByName("Uhrzeit")->SetAsDateTime(0);
    t.Post();
    t.Close();

    Oeffnen();
    Click(*form, "CBAdr");
    // Written to the test output directory and not to the temporary folder, so the file can still
    // be looked at after the run.
    const std::string ziel = std::string(BELVORA_TEST_OUTPUT_DIR) + "/csv/Adressen.csv";
    std::filesystem::create_directories(std::filesystem::path(ziel).parent_path());
    Antworten({ziel});
    Click(*form, "SpeedButton1");
    const std::string bytes = Lesen(ziel);
    // Neither the heading nor the content of the memo column may appear anywhere in the file.
    EXPECT_EQ(bytes.find("Notiz"), std::string::npos);
    EXPECT_EQ(bytes.find("nie exportiert"), std::string::npos);

    // Python reads the file independently of the program's own code, and its exit code decides the
    // result. What it prints is collected to explain a failure.
    testsupport::ChildProcess python("/usr/bin/python3", {BELVORA_CSV_ROUNDTRIP, ziel});
    std::string ausgabe;
    // The output is read before Wait, since a child that is stuck on a full pipe would never end.
    // An empty line ends the reading.
    for (std::string z = python.ReadLine(); !z.empty(); z = python.ReadLine()) ausgabe += z + "\n";
    EXPECT_EQ(python.Wait(), 0) << ausgabe;
}

TEST_F(TableExportTest, OnlyInvoicesRestrictsTheDocumentsAlone) {
    // One invoice and one offer, each with a position, so that it shows which of the two tables
    // the restriction reaches.
    Run("INSERT INTO Dokumente VALUES (1, 'R1', 'R', 01.02.2025, 'K1')");
    Run("INSERT INTO Dokumente VALUES (2, 'A1', 'A', 01.02.2025, 'K1')");
    Run("INSERT INTO Positionen VALUES (1, 'R1', 'R', 'MA', 'A1', 'x', 1, 'St', 2, 0)");
    Run("INSERT INTO Positionen VALUES (2, 'A1', 'A', 'MA', 'A1', 'y', 1, 'St', 2, 0)");
    Oeffnen();
    Click(*form, "CBDok");
    Click(*form, "CBPos");
    // This box limits the documents to kind 'R'. The positions are exported with those of the
    // offer all the same, as the second file shows.
    Click(*form, "CBRG");
    Antworten({Datei("d.csv"), Datei("p.csv")});
    Click(*form, "SpeedButton1");
    EXPECT_EQ(Lesen(Datei("d.csv")), "\"Nummer\";\"DokArt\";\"Datum\";\"Kundennummer\"\r\n"
                                     "\"R1\";\"R\";\"01.02.2025\";\"K1\"\r\n");
    EXPECT_EQ(Lesen(Datei("p.csv")), "\"Dokument\";\"DokArt\";\"PosArt\";\"ArtNr\";\"Bezeichnung\";\"Menge\";"
                                     "\"ME\";\"EPreis\";\"Rabatt\"\r\n"
                                     "\"R1\";\"R\";\"MA\";\"A1\";\"x\";\"1\";\"St\";\"2\";\"0\"\r\n"
                                     "\"A1\";\"A\";\"MA\";\"A1\";\"y\";\"1\";\"St\";\"2\";\"0\"\r\n");
}

TEST_F(TableExportTest, JoinedListOfInvoicedArticlePositions) {
    // The first two invoices lie on the first and the last day of the range, and both days count.
    // R3 falls one day after it, and G1 is a credit note within it.
    Run("INSERT INTO Dokumente VALUES (1, 'R1', 'R', 01.01.2025, 'K1')");
    Run("INSERT INTO Dokumente VALUES (2, 'R2', 'R', 31.12.2025, 'K2')");
    Run("INSERT INTO Dokumente VALUES (3, 'R3', 'R', 01.01.2026, 'K3')");
    Run("INSERT INTO Dokumente VALUES (4, 'G1', 'G', 01.06.2025, 'K4')");
    Run("INSERT INTO Positionen VALUES (1, 'R1', 'R', 'MA', 'A2', 'Mutter', 2.5, 'St', 1.25, 10)");
    Run("INSERT INTO Positionen VALUES (2, 'R2', 'R', 'MA', 'A1', 'Schraube', 3, 'St', 0.5, 0)");
    // From here on each position breaks one condition: X9 has no article, 'FT' is a text row, R3
    // lies outside the range, and G1 is not an invoice.
    Run("INSERT INTO Positionen VALUES (3, 'R1', 'R', 'MA', 'X9', 'ohne Artikel', 1, 'St', 1, 0)");
    Run("INSERT INTO Positionen VALUES (4, 'R1', 'R', 'FT', 'A1', 'Text', 1, 'St', 1, 0)");
    Run("INSERT INTO Positionen VALUES (5, 'R3', 'R', 'MA', 'A1', 'Folgejahr', 1, 'St', 1, 0)");
    Run("INSERT INTO Positionen VALUES (6, 'G1', 'G', 'MA', 'A1', 'Gutschrift', 1, 'St', 1, 0)");
    // A credit note's position under an invoice's number.
    Run("INSERT INTO Positionen VALUES (7, 'R1', 'G', 'MA', 'A1', 'fremd', 1, 'St', 1, 0)");
    Oeffnen();
    form->Controls().DateVon1->setDate(QDate(2025, 1, 1));
    form->Controls().DateBis1->setDate(QDate(2025, 12, 31));
    const std::string kopf = "\"Kundennummer\";\"Artikelnummer\";\"Artikelgruppe\";\"Bezeichnung\";\"Menge\";"
                             "\"Mengeneinheit\";\"Preis\";\"Rabatt\";\"Datum\"\r\n";
    Antworten({Datei("j.csv")});
    Click(*form, "SpeedButton2");
    EXPECT_EQ(Vorschlaege().back(), dir.path().string() + "/Dokumente und Positionen.csv");
    // Two of the seven positions remain. A1 stands ahead of A2, although it was inserted later and
    // its invoice is the later one. Numbers have a decimal comma and no padding: 0.5 becomes "0,5"
    // and 3 stays "3".
    EXPECT_EQ(Lesen(Datei("j.csv")), kopf + "\"K2\";\"A1\";\"10\";\"Schraube\";\"3\";\"St\";\"0,5\";\"0\";\"31.12.2025\"\r\n"
                                            "\"K1\";\"A2\";\"20\";\"Mutter\";\"2,5\";\"St\";\"1,25\";\"10\";\"01.01.2025\"\r\n");

    // A range that ends before it starts is neither swapped nor reported. It matches nothing, and
    // the file is written again with the heading line alone.
    form->Controls().DateVon1->setDate(QDate(2025, 12, 31));
    form->Controls().DateBis1->setDate(QDate(2025, 1, 1));
    Antworten({Datei("j.csv")});
    Click(*form, "SpeedButton2");
    EXPECT_EQ(Lesen(Datei("j.csv")), kopf);
}

TEST_F(TableExportTest, FailedWriteIsReportedAndCancelWritesNothing) {
    Oeffnen();
    Click(*form, "CBAGR");
    const std::string ziel = Datei("agr.csv");
    { std::ofstream(ziel) << "alt"; }
    // An empty answer stands for a cancelled dialog. That is not an error, so no message may
    // appear and the existing file keeps its content.
    Antworten({""});
    Click(*form, "SpeedButton1");
    EXPECT_EQ(Lesen(ziel), "alt");
    EXPECT_TRUE(meldungen.Shown().empty());

    // A folder that does not exist.
    Antworten({dir.File("fehlt/agr.csv")});
    // The message has to be expected before the click that raises it. Only its start is compared,
    // so the reason after the colon may be worded differently.
    meldungen.ExpectStart("Fehler ...", "Die Datei " + dir.File("fehlt/agr.csv") + " konnte nicht geschrieben werden: ");
    Click(*form, "SpeedButton1");
    // Fails if the expected message was never shown, which the click alone would not reveal.
    meldungen.Verify();
}

}  // namespace
