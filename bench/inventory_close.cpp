// The inventory close: 20,000 stock-kept articles of a client's Artikel
// table (both its indexes) take their counted quantities into the stock,
// and a movement "IB" is appended for each, all in one transaction;
// beside SQLite doing the same UPDATE and INSERT per article, read in
// number order, in one transaction on the same columns and indexes.
//
// Both sides: files in a temporary folder, no sync (SQLite
// synchronous=OFF, rollback journal, 40 MB cache; the engine's session
// defaults). The rows are made before the clock starts. Afterwards every
// side must hold one movement per article and the counts as stock.
//
//   build/release/bench/bench_inventory_close [articles]

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "app/masterdata/inventory.h"
#include "app/shell/main_form.h"
#include "bench/article_fill.h"
#include "bench/query_count.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/application.h"
#include "tests/app/shell/main_form_client.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Gives both sides the same count for article i, from 0 to 96.75: i = 103 gives 6 + 0.75 = 6.75.
// Quarters are exact in a double, so the later test Bestand = InventurMenge can compare for
// equality.
double Menge(int i) { return (i % 97) + (i % 4) * 0.25; }

// Fills and opens the tables, times only the close itself and then counts. The two counts go back
// through the reference parameters, the time as the result.
Times Engine(const std::string& ordner, int anzahl, long long& bewegungen, long long& gesetzt) {
    shell::TFormHaupt h;
    testsupport::ClientVerbinden(h, ordner);
    dac::TZadTable artikel(nullptr);
    artikel.SetDatabaseName(h.Datenbank.DatabaseName());
    artikel.SetTableName("Artikel");
    // The articles are walked by number, as the ORDER BY does on the SQLite side.
    artikel.SetIndexName("ANummer");
    artikel.Open();
    bench::FillArticles(h.Datenbank, artikel, anzahl, [](dac::TZadTable& t, int i) {
        // Every article is stock-kept and starts at 5, so all of them pass the filter below and
        // each needs a movement.
        t.FieldByName("Bestandfuehren")->SetAsBoolean(true);
        t.FieldByName("Bestand")->SetAsFloat(5);
        t.FieldByName("InventurMenge")->SetAsFloat(Menge(i));
        t.FieldByName("LetztVK")->SetAsFloat(0);
        for (int z = 1; z <= 6; ++z) t.FieldByName("Zusatz" + std::to_string(z))->SetAsString("");
    });
    // Restricts the close to stock-kept articles, like the WHERE in the SQLite query.
    artikel.SetFilter("Bestandfuehren=True");
    artikel.SetFiltered(true);
    dac::TZadTable lbw(nullptr);
    lbw.SetDatabaseName(h.Datenbank.DatabaseName());
    lbw.SetTableName("Lagerbewegungen");
    lbw.Open();

    const Stopwatch watch;
    // A close that reports failure ends the run here, so its time never gets into the comparison.
    if (!masterdata::InventurAbschliessen(h.Datenbank, artikel, lbw, rtl::EncodeDate(2026, 12, 31))) {
        throw std::runtime_error("engine: close failed");
    }
    // Taken before the tables are closed and the results counted, so neither is part of the time.
    const Times zeit = watch.Elapsed();
    artikel.Close();
    lbw.Close();
    bewegungen = bench::CountOf(h.TmpQuery, "SELECT COUNT(*) FROM Lagerbewegungen WHERE Buchungsart = 'IB'");
    gesetzt = bench::CountOf(h.TmpQuery, "SELECT COUNT(*) FROM Artikel WHERE Bestand = InventurMenge");
    return zeit;
}

// Follows the same steps as Engine: fill, time the close, count. Here the close is written out as
// one read query that drives an UPDATE and an INSERT per article.
Times Sqlite(const std::string& ordner, int anzahl, long long& bewegungen, long long& gesetzt) {
    using bench_support::Exec;
    using bench_support::Prepare;
    sqlite3* db = bench_support::OpenSqliteClient(ordner + "/inventur.db", {"Artikel", "Lagerbewegungen"});
    // The lambda binds only the third parameter, the counted quantity; the first two are left to
    // SqliteFillArticles. The literals 1, 5 and 0 match the values Engine sets.
    bench::SqliteFillArticles(db, anzahl,
                              "INSERT INTO Artikel (Nummer, Bezeichnung, Bestandfuehren, Bestand, InventurMenge, "
                              "LetztVK) VALUES (?, ?, 1, 5, ?, 0)",
                              [](sqlite3_stmt* s, int i) { sqlite3_bind_double(s, 3, Menge(i)); });

    const Stopwatch watch;
    // This query stays open while its own table is updated. That works because the update changes
    // only Bestand, which neither the condition nor the sort order uses, so no article moves to
    // another place in the walk.
    sqlite3_stmt* lesen =
        Prepare(db, "SELECT rowid, Nummer, InventurMenge FROM Artikel WHERE Bestandfuehren ORDER BY Nummer");
    // The rowid leads straight to the row, without a search by article number.
    sqlite3_stmt* setzen = Prepare(db, "UPDATE Artikel SET Bestand = ? WHERE rowid = ?");
    sqlite3_stmt* buchen = Prepare(db,
                                   "INSERT INTO Lagerbewegungen (ArtikelNr, Datum, Buchungsart, Belegnummer, "
                                   "Buchungstext, Menge, EK) VALUES (?, '2026-12-31', 'IB', 'Inventur', "
                                   "'Zaehlbestand', ?, 0)");
    // Begun before the first step, so reading and writing share one transaction. Without it every
    // UPDATE and INSERT would commit separately.
    Exec(db, "BEGIN");
    while (sqlite3_step(lesen) == SQLITE_ROW) {
        const double menge = sqlite3_column_double(lesen, 2);
        sqlite3_bind_double(setzen, 1, menge);
        sqlite3_bind_int64(setzen, 2, sqlite3_column_int64(lesen, 0));
        // Both writing statements return no rows, so anything but SQLITE_DONE is a failure and
        // ends the run.
        if (sqlite3_step(setzen) != SQLITE_DONE) throw std::runtime_error("SQLite update");
        sqlite3_reset(setzen);
        // The text belongs to the reading statement and is valid only until its next step, while
        // the binding lasts longer; hence the copy.
        sqlite3_bind_text(buchen, 1, reinterpret_cast<const char*>(sqlite3_column_text(lesen, 1)), -1,
                          SQLITE_TRANSIENT);
        sqlite3_bind_double(buchen, 2, menge);
        if (sqlite3_step(buchen) != SQLITE_DONE) throw std::runtime_error("SQLite insert");
        sqlite3_reset(buchen);
    }
    Exec(db, "COMMIT");
    // Finalizing still counts as part of the time, and it has to come before the connection is
    // closed.
    for (sqlite3_stmt* s : {lesen, setzen, buchen}) sqlite3_finalize(s);
    const Times zeit = watch.Elapsed();

    bewegungen = bench_support::CountOf(db, "SELECT count(*) FROM Lagerbewegungen WHERE Buchungsart = 'IB'");
    gesetzt = bench_support::CountOf(db, "SELECT count(*) FROM Artikel WHERE Bestand = InventurMenge");
    sqlite3_close(db);
    return zeit;
}

}  // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    // The exit code: 1 after an exception or when a count is wrong, otherwise 0.
    int result = 0;
    try {
        long long eb = 0, eg = 0, sb = 0, sg = 0;
        Times engine, sqlite;
        {
            // Each side works in a folder of its own, and the block ends the engine's before
            // SQLite begins.
            const bench_support::TempFolder ordner;
            engine = Engine(ordner.Path(), anzahl, eb, eg);
        }
        {
            const bench_support::TempFolder ordner;
            sqlite = Sqlite(ordner.Path(), anzahl, sb, sg);
        }
        std::printf("%d articles\n", anzahl);
        std::printf("engine: %.3f s wall, %.3f s cpu\n", engine.wall, engine.cpu);
        std::printf("SQLite: %.3f s wall, %.3f s cpu\n", sqlite.wall, sqlite.cpu);
        bench_support::PrintComparison("inventory close", engine, sqlite);
        // A value above 1 means the engine was slower: 0.3 s against 0.2 s prints 1.50. The aim is
        // only printed and does not affect the exit code.
        std::printf("engine/SQLite %.2f wall %.2f cpu (aim: at most 2)\n", engine.wall / sqlite.wall,
                    engine.cpu / sqlite.cpu);
        std::printf("movements / stock set: engine %lld / %lld, SQLite %lld / %lld\n", eb, eg, sb, sg);
        // Fast but incomplete work must not pass: with 20000 articles all four counts have to be
        // exactly 20000, so missing and doubled movements both fail.
        if (eb != anzahl || sb != anzahl || eg != anzahl || sg != anzahl) result = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        result = 1;
    }
    return result;
}
