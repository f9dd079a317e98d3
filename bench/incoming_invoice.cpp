// Capturing a supplier invoice ("Rechnungseingang", "Buchen") on a client
// with 50,000 documents: the click until the dialog is closed (counter
// locked and read, free number found, the row appended with its taxes, the
// counter written, committed). Beside it SQLite on the same rows (file on
// disk, synchronous OFF, rollback journal, 40 MB cache as the engine's
// session without sync; an index on number and kind): the same
// transaction of counter read, number check, insert and counter update.
//
//   bench_incoming_invoice [documents]   (default 50000)

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <cstdio>
#include <string>

#include "app/accounting/rechnungseingang.h"
#include "app/shell/clock.h"
#include "app/shell/main_form.h"
#include "bench/sqlite_client.h"
#include "bench/sqlite_support.h"
#include "engine/access/zad_table.h"
#include "platform/db/field.h"
#include "platform/rtl/date_time.h"
#include "platform/ui/dialog_runner.h"
#include "tests/app/shell/main_form_client.h"
#include "ui_TFRechnungseingang.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;

// Pass 0 runs but is not kept, so 19 of the 20 passes count towards the best times.
constexpr int kPasses = 20;

// Every third document is an incoming one with kind S or T and a running number, the others are R
// from 100000 upwards. i = 0 gives 1/S, i = 1 gives 100001/R, i = 3 gives 2/T. SqliteFuellen
// repeats these formulas, so a change here must be made there too.
void Fuellen(shell::TFormHaupt& h, int dokumente) {
    h.Datenbank.StartTransaction();
    dac::TZadTable t(nullptr);
    t.SetDatabaseName(h.Datenbank.DatabaseName());
    t.SetTableName("Dokumente");
    t.Open();
    for (int i = 0; i < dokumente; ++i) {
        t.Append();
        const bool eingang = i % 3 == 0;
        t.FieldByName("Nummer")->SetAsInteger(eingang ? 1 + i / 3 : 100000 + i);
        t.FieldByName("DokArt")->SetAsString(eingang ? (i % 2 ? "T" : "S") : "R");
        t.FieldByName("Kundennummer")->SetAsString(std::to_string(70000 + i % 500));
        t.FieldByName("Kurzbez")->SetAsString("Lieferant " + std::to_string(i % 500));
        t.FieldByName("Datum")->SetAsDateTime(rtl::EncodeDate(2020, 1, 1) + i % 2000);
        t.FieldByName("GesNetto")->SetAsFloat(100 + i % 900);
        t.FieldByName("GesBrutto")->SetAsFloat((100 + i % 900) * 1.19);
        t.Post();
    }
    t.Close();
    h.Datenbank.Commit();
    h.TmpQuery.Close();
    h.TmpQuery.SQL().Clear();
    // The counter must not lie below the highest incoming number, or every capture would first
    // search through taken ones. With 50000 documents the last incoming i is 49998, which gives
    // number 16667, and 50000 / 3 + 1 is 16667 as well.
    h.TmpQuery.SQL().Add("UPDATE Globals SET LetztEingangNr = " + std::to_string(dokumente / 3 + 1));
    h.TmpQuery.ExecSQL();
    h.TmpQuery.SQL().Clear();
    // Number, name and payment terms are the ones SqliteBuchen writes as literals into its row.
    h.TmpQuery.SQL().Add("INSERT INTO Lieferanten (Nummer, Kurzbez, Skonto, SkontoTage, NettoTage) VALUES "
                         "(70001, 'Meier GmbH', 2, 10, 30)");
    h.TmpQuery.ExecSQL();
}

// Builds the SQLite counterpart of Fuellen and returns the open connection, which the caller has
// to close.
sqlite3* SqliteFuellen(const std::string& pfad, int dokumente) {
    sqlite3* lite = bench_support::OpenSqlite(pfad, bench_support::kSessionSettings);
    const std::string spalten = "ID INTEGER PRIMARY KEY, Nummer INTEGER, DokArt TEXT, Kundennummer TEXT, Kurzbez TEXT, "
                                "KopfFeld1 TEXT, Datum REAL, Leistungsdatum REAL, Druckdatum REAL, Skonto REAL, "
                                "SkontoTage INTEGER, NettoTage INTEGER, GesNetto REAL, GesBrutto REAL, Offen REAL" +
                                bench_support::TaxColumns(" REAL");
    bench_support::Exec(lite, ("CREATE TABLE Dokumente (" + spalten + ");").c_str());
    // The index exists before the rows, so it grows with each insert. Nummer comes first in it,
    // which lets the free number check search by number instead of scanning the table.
    bench_support::Exec(lite, "CREATE INDEX NumArt ON Dokumente(Nummer, DokArt);"
                              "CREATE TABLE Globals (LetztEingangNr INTEGER);");
    bench_support::Exec(lite, ("INSERT INTO Globals VALUES (" + std::to_string(dokumente / 3 + 1) + ")").c_str());
    // One transaction around all inserts; without it each row would be committed on its own.
    bench_support::Exec(lite, "BEGIN");
    sqlite3_stmt* d = bench_support::Prepare(
        lite, "INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, Datum, GesNetto, GesBrutto) "
              "VALUES (?, ?, ?, ?, ?, ?, ?)");
    for (int i = 0; i < dokumente; ++i) {
        const bool eingang = i % 3 == 0;
        const std::string kd = std::to_string(70000 + i % 500), kurz = "Lieferant " + std::to_string(i % 500);
        sqlite3_bind_int(d, 1, eingang ? 1 + i / 3 : 100000 + i);
        // The kinds are string literals that outlive the statement, so SQLite may keep the
        // pointer. kd and kurz die at the end of each round and are therefore copied with
        // SQLITE_TRANSIENT.
        sqlite3_bind_text(d, 2, eingang ? (i % 2 ? "T" : "S") : "R", -1, SQLITE_STATIC);
        sqlite3_bind_text(d, 3, kd.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(d, 4, kurz.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(d, 5, rtl::EncodeDate(2020, 1, 1) + i % 2000);
        sqlite3_bind_double(d, 6, 100 + i % 900);
        sqlite3_bind_double(d, 7, (100 + i % 900) * 1.19);
        sqlite3_step(d);
        // A stepped statement must be reset before new values can be bound to it.
        sqlite3_reset(d);
    }
    sqlite3_finalize(d);
    bench_support::Exec(lite, "COMMIT");
    return lite;
}

// The same transaction: counter, free number, the row, the counter.
Times SqliteBuchen(sqlite3* lite) {
    // The clock also covers preparing the statements, which happens anew in each call.
    Stopwatch s;
    // IMMEDIATE takes the write lock before the counter is read, so no other connection can write
    // between the read and the update. A plain BEGIN would take it only at the first write.
    bench_support::Exec(lite, "BEGIN IMMEDIATE");
    sqlite3_stmt* z = bench_support::Prepare(lite, "SELECT LetztEingangNr FROM Globals");
    sqlite3_step(z);
    int nummer = sqlite3_column_int(z, 0) + 1;
    sqlite3_finalize(z);
    sqlite3_stmt* frei = bench_support::Prepare(
        lite, "SELECT 1 FROM Dokumente WHERE Nummer = ? AND (DokArt = 'S' OR DokArt = 'T')");
    // Only S and T block a number; an R document with the same one does not. After a fill of 50000
    // the first try is 16668 and is free at once. With 30 documents the numbers end at 10 but the
    // counter is 11, so the first try is 12.
    for (;; ++nummer) {
        sqlite3_bind_int(frei, 1, nummer);
        const bool belegt = sqlite3_step(frei) == SQLITE_ROW;
        sqlite3_reset(frei);
        if (!belegt) break;
    }
    sqlite3_finalize(frei);
    std::string sql = "INSERT INTO Dokumente (Nummer, DokArt, Kundennummer, Kurzbez, KopfFeld1, Datum, "
                      "Leistungsdatum, Druckdatum, Skonto, SkontoTage, NettoTage, GesNetto, GesBrutto, Offen" +
                      bench_support::TaxColumns("");
    // 100 at 19 percent and 50 at 7 percent give 19 + 3.5 = 22.5 tax, hence 150 net and 172.5
    // gross, all of it open.
    sql += ") VALUES (?, 'S', '70001', 'Meier GmbH', 'RE-1', 46000, 46000, 46000, 2, 10, 30, 150, 172.5, 172.5";
    // The 30 values must match the number and order of the columns TaxColumns appends, or the
    // statement cannot be prepared. Counted from 0, positions 1 and 2 hold the net amounts, 11 and
    // 12 the rates, 21 and 22 the taxes.
    for (int i = 0; i < 30; ++i) sql += i == 1 ? ", 100" : i == 2 ? ", 50" : i == 11 ? ", 19" : i == 12 ? ", 7" : i == 21 ? ", 19" : i == 22 ? ", 3.5" : ", 0";
    sql += ")";
    sqlite3_stmt* ins = bench_support::Prepare(lite, sql.c_str());
    sqlite3_bind_int(ins, 1, nummer);
    sqlite3_step(ins);
    sqlite3_finalize(ins);
    sqlite3_stmt* up = bench_support::Prepare(lite, "UPDATE Globals SET LetztEingangNr = ?");
    // Stores the number really used, not just the old counter plus one, so the next call starts
    // behind any numbers skipped here.
    sqlite3_bind_int(up, 1, nummer);
    sqlite3_step(up);
    sqlite3_finalize(up);
    bench_support::Exec(lite, "COMMIT");
    return s.Elapsed();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform when the application object is built, so this has to come first. A
    // value set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int dokumente = argc > 1 ? std::stoi(argv[1]) : 50000;
    // A fixed current day keeps runs on different days comparable.
    shell::SetToday(rtl::EncodeDate(2026, 11, 30));
    bench_support::TempFolder dir;
    Times buchen, lite;
    {
        shell::TFormHaupt h;
        testsupport::ClientVerbinden(h, dir.Path());
        h.Mandant = "Muster";
        Fuellen(h, dokumente);
        sqlite3* sq = SqliteFuellen(dir.Path() + "/lite.db", dokumente);
        dac::TZadTable lieferant(nullptr);
        lieferant.SetDatabaseName(h.Datenbank.DatabaseName());
        lieferant.SetTableName("Lieferanten");
        lieferant.Open();
        accounting::TFRechnungseingang& f = h.Formular<accounting::TFRechnungseingang>();
        // The dialog gets a pointer to this table, so the table has to stay open until the last
        // pass is over.
        f.Lieferant = &lieferant;
        for (int pass = 0; pass < kPasses; ++pass) {
            // Each booking closes the dialog, so every pass shows and fills it again, before the
            // clock starts. The amounts are the 100 and 50 of the SQLite row.
            f.show();
            f.Controls().ENr->setText(QStringLiteral("RE-1"));
            f.Controls().Evoll->setText(QStringLiteral("100,00"));
            f.Controls().Eerm->setText(QStringLiteral("50,00"));
            Stopwatch s;
            f.Controls().SBBuchen->click();
            const Times t = s.Elapsed();
            // Without this check a click that left the dialog open would still count as a time.
            bench_support::Check(!f.isVisible(), "dialog closed");
            // The first click carries one-off costs and is dropped. Later passes alternate engine
            // and SQLite, so both tables grow by one row per counted pass.
            if (pass > 0) {
                bench_support::KeepBest(buchen, t);
                bench_support::KeepBest(lite, SqliteBuchen(sq));
            }
        }
        lieferant.Close();
        // Closing succeeds only when no statement is left; the functions above finalize all of
        // theirs.
        sqlite3_close(sq);
        h.Datenbank.Close();
    }
    std::printf("%d documents; %d captures\n", dokumente, kPasses);
    bench_support::PrintComparison("Buchen until the dialog is closed (engine) / same transaction (SQLite)", buchen,
                                   lite);
    return 0;
}
