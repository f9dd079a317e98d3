// Booking a printed invoice of 500 stocked articles out of stock (the
// after-print routine: the articles looked up, each stock lowered and a
// movement written, all in one transaction), beside SQLite doing the same
// work on the same data: one lookup of the 500 numbers, then 500 updates
// and 500 inserts in one transaction, synchronous=FULL.
//
//   build/release/bench/bench_stock_booking [rows]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/shell/client_structure.h"
#include "app/shell/main_form.h"
#include "app/shell/stock_booking.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_query.h"
#include "platform/ui/application.h"
#include "platform/ui/message_service.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Answers every message with mrYes, whatever its text or buttons, so that a question raised during
// the booking does not hold up the timed run waiting for a user.
class JaAntworten : public ui::IMessageService {
public:
    int Show(const ui::TMessage&) override { return ui::mrYes; }
};

// Article number for row i: 0 gives A100000, 499 gives A100499. Both sides build their rows and
// their lookups from it, so they book the same numbers. It holds no quote character, which lets
// Engine paste it straight into an SQL literal.
std::string Artikel(int i) { return std::string("A").append(std::to_string(100000 + i)); }

// Fills the folder's database with the articles once, then books a new invoice over all of them in
// each run and keeps the best time. The stock is not put back between runs, so a later run starts
// from the lowered figures.
Times Engine(const std::string& folder, int rows, int runs) {
    shell::TFormHaupt h;
    h.Datenbank.SetLocation(folder);
    h.Datenbank.SetPrivateDir(folder);
    h.Datenbank.Open();
    shell::CreateClientTables(h.TmpQuery);
    // TmpQuery is used for every statement, so the old text has to be cleared first; otherwise Add
    // would append the new statement to the one before it.
    const auto sql = [&](const std::string& text) {
        h.TmpQuery.Close();
        h.TmpQuery.SQL().Clear();
        h.TmpQuery.SQL().Add(text);
        h.TmpQuery.ExecSQL();
    };
    sql("UPDATE Globals SET Bestandsfuehrung='Rechnung'");
    for (int i = 0; i < rows; ++i) {
        sql("INSERT INTO Artikel (Nummer, Bestand, Bestandfuehren) VALUES ('" + Artikel(i) +
            "', 1000, TRUE)");
    }
    // The service keeps a plain pointer to this local object, so it is taken out again before the
    // function returns. Otherwise the pointer would outlive the object.
    JaAntworten ja;
    ui::SetMessageService(&ja);
    Times best;
    for (int run = 1; run <= runs; ++run) {
        shell::TLagerbuchung d;
        d.DokArt = 'R';
        // Each run has its own document number, 1001 for the first, so the movements of different
        // runs can be told apart. Sqlite numbers its runs the same way.
        d.ReNr = d.SpeicherNummer = std::to_string(1000 + run);
        d.Zeilen.SetRowCount(rows);
        for (int i = 0; i < rows; ++i) {
            // The quantity is cell text with a decimal comma; the SQLite side binds the same
            // amount as the number 2.5.
            d.Zeilen.Cell(shell::kSpMenge, i) = "2,5";
            d.Zeilen.Cell(shell::kSpArtNr, i) = Artikel(i);
            d.Zeilen.Cell(shell::kSpPosArt, i) = "MA";
        }
        // The clock starts only after the grid is filled, so just the booking call is measured.
        Stopwatch w;
        shell::Lagerbuchung(h, d);
        const Times t = w.Elapsed();
        std::printf("engine run %d: %.3f s wall, %.3f s cpu\n", run, t.wall, t.cpu);
        bench_support::KeepBest(best, t);
    }
    ui::SetMessageService(nullptr);
    return best;
}

// Does the booking by hand in SQL on a database file in the same folder. Each run takes 2.5 from
// every article, so three runs lower a stock from 1000 to 992.5.
Times Sqlite(const std::string& folder, int rows, int runs) {
    sqlite3* db = nullptr;
    bench_support::Check(sqlite3_open((folder + "/lager.db").c_str(), &db) == SQLITE_OK, "open");
    bench_support::Exec(db, "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL");
    bench_support::Exec(db, "CREATE TABLE Artikel (Nummer TEXT PRIMARY KEY, Bestand REAL, "
                            "Bestandfuehren INTEGER)");
    bench_support::Exec(db, "CREATE TABLE Lagerbewegungen (ArtikelNr TEXT, Datum TEXT, Menge REAL, "
                            "Buchungsart TEXT, Buchungstext TEXT, Belegnummer TEXT, EK REAL)");
    // Filling in one transaction saves a synced commit for each inserted row. This part lies
    // outside the timing.
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* ins = bench_support::Prepare(db, "INSERT INTO Artikel VALUES (?, 1000, 1)");
    for (int i = 0; i < rows; ++i) {
        const std::string nr = Artikel(i);
        sqlite3_bind_text(ins, 1, nr.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(ins);
        sqlite3_reset(ins);
    }
    sqlite3_finalize(ins);
    bench_support::Exec(db, "COMMIT");
    Times best;
    for (int run = 1; run <= runs; ++run) {
        Stopwatch w;
        std::string liste;
        // One placeholder for each article, with a comma before all but the first: three rows give
        // ?,?,?. Building the text and preparing the statement count towards the time.
        for (int i = 0; i < rows; ++i) liste += (i ? ",?" : "?");
        sqlite3_stmt* q = bench_support::Prepare(
            db, ("SELECT Nummer, Bestandfuehren FROM Artikel WHERE Nummer IN (" + liste + ")").c_str());
        for (int i = 0; i < rows; ++i) {
            const std::string nr = Artikel(i);
            // Parameters count from 1, hence i + 1. SQLITE_TRANSIENT makes SQLite copy the text,
            // which is needed because nr is gone at the end of this pass of the loop, before the
            // query is stepped.
            sqlite3_bind_text(q, i + 1, nr.c_str(), -1, SQLITE_TRANSIENT);
        }
        // The rows are fetched and dropped. Stepping to the end is what makes SQLite carry out the
        // whole lookup.
        while (sqlite3_step(q) == SQLITE_ROW) {
        }
        sqlite3_finalize(q);
        bench_support::Exec(db, "BEGIN");
        // The condition on Bestandfuehren leaves articles without stock keeping untouched. All
        // rows here were inserted with 1, so each update hits exactly one row.
        sqlite3_stmt* upd = bench_support::Prepare(
            db, "UPDATE Artikel SET Bestand = Bestand - ? WHERE Nummer = ? AND Bestandfuehren");
        sqlite3_stmt* mov = bench_support::Prepare(
            db, "INSERT INTO Lagerbewegungen VALUES (?, date('now'), ?, 'AR', ?, ?, 0)");
        const std::string beleg = std::to_string(1000 + run);
        const std::string text = "Lagerabgang aus Rechnung: " + beleg;
        for (int i = 0; i < rows; ++i) {
            const std::string nr = Artikel(i);
            sqlite3_bind_double(upd, 1, 2.5);
            sqlite3_bind_text(upd, 2, nr.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(upd);
            // A statement has to be reset before its parameters can be bound again for the next
            // article.
            sqlite3_reset(upd);
            sqlite3_bind_text(mov, 1, nr.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(mov, 2, 2.5);
            sqlite3_bind_text(mov, 3, text.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(mov, 4, beleg.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_step(mov);
            sqlite3_reset(mov);
        }
        sqlite3_finalize(upd);
        sqlite3_finalize(mov);
        // Under synchronous=FULL the commit waits for the disk, so it has to fall inside the
        // measured time.
        bench_support::Exec(db, "COMMIT");
        const Times t = w.Elapsed();
        std::printf("SQLite run %d: %.3f s wall, %.3f s cpu\n", run, t.wall, t.cpu);
        bench_support::KeepBest(best, t);
    }
    sqlite3_close(db);
    return best;
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 500;
    // Qt reads the platform when the application object is built, so the variable must be set
    // before that. A value already set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    ui::TApplication app(argc, argv);
    bench_support::TempFolder folder;
    const Times engine = Engine(folder.Path(), rows, 3);
    const Times sqlite = Sqlite(folder.Path(), rows, 3);
    bench_support::PrintComparison("stock booking of an invoice", engine, sqlite);
    return 0;
}
