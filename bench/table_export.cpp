// (1) The CSV export of a 100,000-row Positionen table (numbers, texts with
// ";" and double quotes, dates) through the table component, beside SQLite
// on the same rows written in the same format (sqlite3_step over the rows,
// values quoted with quotes doubled, Windows-1252 bytes). Both write through
// the same safe file writer (temporary file, flushed, renamed), warm cache,
// best of three passes.
// (2) The page editor's take-over plus the re-rendering of a 30-page
// invoice: three cells written, the row and the sums computed again, the
// document drawn anew (aim: at most 150 ms).
//
//   bench_table_export [rows]   (default 100000)

#include <QGuiApplication>

#include <cstdio>
#include <string>

#include "app/print/csv_writer.h"
#include "app/print/document_renderer.h"
#include "app/print/table_export_form.h"
#include "app/shell/document_save.h"
#include "app/shell/document_totals.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_database.h"
#include "engine/access/zad_query.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "tests/app/print/render_fixtures.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Holds a semicolon and double quotes in every row, so the CSV writer has to quote the field and
// double its quotes each time. Row 21 gives Schraube M1; 3/4" Rohr "verzinkt" Nr. 21.
std::string Text(int i) { return "Schraube M" + std::to_string(i % 20) + "; 3/4\" Rohr \"verzinkt\" Nr. " + std::to_string(i); }
// From 0.25 to 96.25. Quarters are exact in binary, so the value prints as a short decimal without
// rounding noise.
double Menge(int i) { return (i % 97) + 0.25; }
// Steps of an eighth from 0 to 124.875, also exact in binary; row 1 costs 0.125.
double Preis(int i) { return (i % 1000) / 8.0; }
// The day stays within 1 to 28, so it is valid in every month. Row 13 gives 14 February 2025.
rtl::TDateTime Datum(int i) { return rtl::EncodeDate(2025, 1 + i % 12, 1 + i % 28); }

// Writes the same rows into an engine table and a SQLite table, then in three passes exports each
// to its own CSV file. Each pass times reading, formatting and writing together, and the file
// sizes are printed so that the two outputs can be compared.
void Export(int zeilen) {
    bench_support::TempFolder dir;
    dac::TZadDatabase db(nullptr);
    db.SetDatabaseName("Bench");
    db.SetLocation(dir.Path());
    db.SetPrivateDir(dir.Path());
    db.Open();
    {
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Bench");
        q.SQL().Add("CREATE TABLE Positionen (ID INTEGER, Dokument INTEGER, PosArt CHAR(2), Bezeichnung CHAR(80), "
                    "Menge DOUBLE PRECISION, EPreis DOUBLE PRECISION, Datum DATE)");
        q.ExecSQL();
    }
    dac::TZadTable tabelle(nullptr);
    tabelle.SetDatabaseName("Bench");
    tabelle.SetTableName("Positionen");
    tabelle.Open();
    // All rows are committed together, so filling costs one commit whatever the row count.
    db.StartTransaction();
    for (int i = 0; i < zeilen; ++i) {
        tabelle.Append();
        tabelle.FieldByName("ID")->SetAsInteger(i + 1);
        // Twenty positions to a document: rows 0 to 19 belong to 1000, row 45 to 1002.
        tabelle.FieldByName("Dokument")->SetAsInteger(1000 + i / 20);
        tabelle.FieldByName("PosArt")->SetAsString("MA");
        tabelle.FieldByName("Bezeichnung")->SetAsString(Text(i));
        tabelle.FieldByName("Menge")->SetAsFloat(Menge(i));
        tabelle.FieldByName("EPreis")->SetAsFloat(Preis(i));
        tabelle.FieldByName("Datum")->SetAsDateTime(Datum(i));
        tabelle.Post();
    }
    db.Commit();
    // Closed here because each timed pass opens the table itself.
    tabelle.Close();

    sqlite3* lite = nullptr;
    bench_support::Check(sqlite3_open((dir.Path() + "/lite.db").c_str(), &lite) == SQLITE_OK, "sqlite open");
    bench_support::Exec(lite, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;");
    bench_support::Exec(lite, "CREATE TABLE Positionen (ID INTEGER, Dokument INTEGER, PosArt TEXT, Bezeichnung TEXT, "
                              "Menge REAL, EPreis REAL, Datum TEXT)");
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* ein = bench_support::Prepare(lite, "INSERT INTO Positionen VALUES (?,?,?,?,?,?,?)");
    for (int i = 0; i < zeilen; ++i) {
        sqlite3_bind_int(ein, 1, i + 1);
        sqlite3_bind_int(ein, 2, 1000 + i / 20);
        // A string literal lives as long as the program, so SQLite may keep the pointer. The texts
        // in columns 4 and 7 are temporaries that die at the end of their statement, and SQLite
        // has to copy those.
        sqlite3_bind_text(ein, 3, "MA", -1, SQLITE_STATIC);
        sqlite3_bind_text(ein, 4, Text(i).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(ein, 5, Menge(i));
        sqlite3_bind_double(ein, 6, Preis(i));
        // The date is stored as already formatted text, so the SQLite export loop has no date to
        // convert.
        sqlite3_bind_text(ein, 7, rtl::DateToStr(Datum(i)).c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ein);
        sqlite3_reset(ein);
    }
    sqlite3_finalize(ein);
    bench_support::Exec(lite, "COMMIT");

    Times engine, sqlite;
    size_t bytesEngine = 0, bytesSqlite = 0;
    rtl::AnsiString fehler;
    for (int pass = 0; pass < 3; ++pass) {
        {
            Stopwatch uhr;
            tabelle.Open();
            const print::TCsvDatei datei = print::TabelleAlsCsv(tabelle, false);
            // Closing before the write works because the result is a separate object with the CSV
            // content in it; the table is no longer asked for anything.
            tabelle.Close();
            bench_support::Check(datei.Schreiben(dir.Path() + "/engine.csv", fehler), "engine write");
            bench_support::KeepBest(engine, uhr.Elapsed());
            // Read after the time was taken, so asking for the size does not count.
            bytesEngine = datei.Bytes().size();
        }
        {
            Stopwatch uhr;
            print::TCsvDatei datei;
            // The heading line is written by hand in the order of the SELECT below. The two must
            // stay in step, since the values go out by position.
            datei.Zeile({"Dokument", "PosArt", "Bezeichnung", "Menge", "EPreis", "Datum"});
            sqlite3_stmt* lesen =
                bench_support::Prepare(lite, "SELECT Dokument, PosArt, Bezeichnung, Menge, EPreis, Datum FROM Positionen");
            while (sqlite3_step(lesen) == SQLITE_ROW) {
                for (int c = 0; c < 6; ++c) {
                    // sqlite3_column_text turns the REAL columns into text as well. It returns
                    // null for an SQL NULL, which a std::string cannot be built from; the fill
                    // above binds a value to every column, so that does not occur.
                    std::string wert(reinterpret_cast<const char*>(sqlite3_column_text(lesen, c)));
                    // Numbers with the decimal comma, as the engine's fields give them.
                    if (c == 3 || c == 4) {
                        // Columns 3 and 4 of the SELECT are Menge and EPreis. 1.25 becomes 1,25.
                        // The texts are left alone, since a point in them, as in Nr. 21, belongs
                        // there.
                        for (char& z : wert) {
                            if (z == '.') z = ',';
                        }
                    }
                    datei.Wert(wert);
                }
                datei.ZeileEnde();
            }
            sqlite3_finalize(lesen);
            bench_support::Check(datei.Schreiben(dir.Path() + "/sqlite.csv", fehler), "sqlite write");
            bench_support::KeepBest(sqlite, uhr.Elapsed());
            bytesSqlite = datei.Bytes().size();
        }
    }
    sqlite3_close(lite);
    db.Close();
    std::printf("%d rows: engine file %zu bytes, SQLite file %zu bytes\n", zeilen, bytesEngine, bytesSqlite);
    const std::string was = "CSV export " + std::to_string(zeilen) + " rows";
    bench_support::PrintComparison(was.c_str(), engine, sqlite);
    // Below 1 the engine is faster. A SQLite time of zero would divide by zero, so 0.00 is printed
    // then.
    std::printf("engine/SQLite wall %.2f (aim <= 2)\n", sqlite.wall > 0 ? engine.wall / sqlite.wall : 0.0);
}

// Measures what a change of one position costs in a long invoice. It first finds by trial a row
// count that fills 30 pages, then changes a row in the middle five times, each time computing and
// drawing the whole document anew, and keeps the best time.
void UebernahmeUndNeuzeichnen() {
    const print::TDokumentFormular formular = printtest::Test500();
    shell::TDokument dokument;
    // Declared outside the loop because the row count found there sizes the grid below.
    int zeilen = 60;
    int seiten = 0;
    // Rows until the invoice has 30 pages.
    for (;; zeilen += 20) {
        const auto z = printtest::Artikelzeilen(zeilen);
        // Each trial draws into a new page set, so the count belongs to this number of rows alone.
        report::PageSet pages;
        print::TDokumentRenderer renderer(pages);
        renderer.DokumentZeichnen(printtest::Rechnung(formular, z));
        seiten = pages.PageCount();
        // Checked before the step of 20 is added, so zeilen still holds the count that reached the
        // 30 pages.
        if (seiten >= 30) break;
    }
    const auto z = printtest::Artikelzeilen(zeilen);
    dokument.Positionen.SetRowCount(zeilen);
    for (int r = 0; r < zeilen; ++r) dokument.Positionen.Zeile(r) = z[static_cast<size_t>(r)];
    report::PageSet pages;
    // The same renderer and page set serve all five passes, so creating them is not part of the
    // measured time.
    print::TDokumentRenderer renderer(pages);
    const shell::TPositionsRechnung rechnung;
    Times best;
    for (int pass = 0; pass < 5; ++pass) {
        Stopwatch uhr;
        const int row = zeilen / 2;
        shell::TPositionGrid& g = dokument.Positionen;
        // The quantity runs from 2 to 6 over the passes, so every pass brings a changed value.
        // Price and discount stay the same.
        g.Cell(shell::kSpMenge, row) = std::to_string(2 + pass);
        g.Cell(shell::kSpEPreis, row) = "10,00";
        g.Cell(shell::kSpRabatt, row) = "10";
        // The changed row is computed before the document, so that the sums see its new amount.
        shell::PositionBerechnen(g, row, rechnung);
        shell::DokumentBerechnen(dokument, rechnung);
        // The invoice fixture takes a vector of rows, not the grid, so every row is copied. The
        // copy counts towards the time.
        std::vector<print::TPositionsZeile> rows(static_cast<size_t>(g.RowCount()));
        for (int r = 0; r < g.RowCount(); ++r) rows[static_cast<size_t>(r)] = g.Zeile(r);
        renderer.DokumentZeichnen(printtest::Rechnung(formular, rows));
        bench_support::KeepBest(best, uhr.Elapsed());
    }
    std::printf("take-over + re-render of a %d-page invoice (%d rows): %.1f ms wall, %.1f ms cpu (aim <= 150 ms)\n",
                pages.PageCount(), zeilen, best.wall * 1000, best.cpu * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QGuiApplication, which picks its platform when built. Offscreen lets the
    // program run without a display; a value already set wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Unlike atoi, stoi throws on text that is not a number, and nothing here catches it, so the
    // program ends.
    Export(argc > 1 ? std::stoi(argv[1]) : 100000);
    UebernahmeUndNeuzeichnen();
    return 0;
}
