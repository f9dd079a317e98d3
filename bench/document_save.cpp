// The document editor's data path: saving and loading an invoice of 500
// positions (one transaction over header, positions and the price memory,
// under the numbering lock), and the sums over 10,000 rows with every row
// recomputed. Beside it SQLite saves and loads the same rows (one
// transaction, a DELETE and 500 INSERTs; synchronous=OFF, which like the
// engine without secure flush survives the death of the process, not a
// power loss).
//
//   build/release/bench/bench_document_save

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <string>

#include "app/shell/client_structure.h"
#include "app/shell/document_save.h"
#include "app/shell/document_store.h"
#include "engine/access/zad_query.h"
#include "tests/support/temp_dir.h"

namespace {

using rtl::Currency;

// Times the writing, reading and recomputing of invoices built in memory, with SQLite writing the
// same position rows beside it. Rechnung derives each row from its index, so runs are repeatable,
// and computes the document before returning it. Mandant provides an open engine database in a
// temporary folder, and Auftrag the order that goes with a save. BM_Laden500 has to save once
// before its loop, because it reads by the ID found in that order. Setup stands before each timing
// loop and is not counted.
shell::TDokument Rechnung(int zeilen) {
    shell::TDokument d;
    d.Kopf.DokArt = 'R';
    d.Kopf.Kundennummer = "10005";
    d.Kopf.Kurzbez = "Kunde";
    d.Kopf.Steuer[1] = Currency::FromInt(19);
    d.Kopf.Steuer[2] = Currency::FromInt(7);
    d.Positionen.SetRowCount(zeilen);
    for (int r = 0; r < zeilen; ++r) {
        auto& z = d.Positionen.Zeile(r);
        z[shell::kSpPosArt] = r % 25 == 24 ? "ZS" : "MA";
        z[shell::kSpBezeichnung] = "Position " + std::to_string(r);
        z[shell::kSpMenge] = std::to_string(1 + r % 7) + ",5";
        z[shell::kSpEPreis] = std::to_string(3 + r % 40) + ",99";
        z[shell::kSpRabatt] = r % 3 == 0 ? "10" : "0";
        z[shell::kSpSC] = r % 2 == 0 ? "1" : "2";
        z[shell::kSpArtNr] = r % 5 == 0 ? "A" + std::to_string(r % 50) : "";
        z[shell::kSpLangtext] = "{\\rtf1\\ansi Langtext der Position " + std::to_string(r) + "\\par}";
    }
    shell::DokumentBerechnen(d, {});
    return d;
}

// The query reaches the database through the shared name Bench, so db is named and opened before
// the first statement runs. Tables come before their indexes, and both before the rows.
struct Mandant {
    Mandant() {
        db.SetDatabaseName("Bench");
        db.SetLocation(dir.path().string());
        db.SetPrivateDir(dir.path().string());
        db.Open();
        dac::TZadQuery q(nullptr);
        q.SetDatabaseName("Bench");
        // Clears the old text before adding the new, so one query object can run the statements
        // one after another.
        auto run = [&](const rtl::AnsiString& sql) {
            q.Close();
            q.SQL().Clear();
            q.SQL().Add(sql);
            q.ExecSQL();
        };
        for (const char* t : {"Globals", "Dokumente", "Positionen", "Artikel", "ArtikelKundenPreise"}) {
            run(shell::CreateTableStatement(*shell::ClientTable(t)));
            for (const auto& i : shell::CreateIndexStatements(*shell::ClientTable(t))) run(i);
        }
        run(shell::FirstRowStatements()[0]);
        // Rechnung uses A0, A5 and so on up to A45, which all lie in the range A0 to A49 made
        // here.
        for (int a = 0; a < 50; ++a) run("INSERT INTO Artikel (Nummer) VALUES ('A" + std::to_string(a) + "')");
    }
    // Declared before db, so it is destroyed after it and the folder outlasts the database object.
    testsupport::TempDir dir;
    dac::TZadDatabase db{nullptr};
};

shell::TSchreibAuftrag Auftrag() {
    shell::TSchreibAuftrag a;
    a.Nummer = 1042;
    a.DokArt = 'R';
    a.Datum = rtl::EncodeDate(2026, 12, 13);
    a.Heute = a.Datum;
    return a;
}

void BM_Speichern500(benchmark::State& state) {
    Mandant m;
    const shell::TDokument d = Rechnung(500);
    for (auto _ : state) {
        // Each save gets a fresh order, so nothing an earlier save left in it carries over.
        shell::TSchreibAuftrag a = Auftrag();
        shell::DokumentSchreiben(m.db, d, a);
    }
}
BENCHMARK(BM_Speichern500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Laden500(benchmark::State& state) {
    Mandant m;
    shell::TSchreibAuftrag a = Auftrag();
    shell::DokumentSchreiben(m.db, Rechnung(500), a);
    for (auto _ : state) {
        shell::TDokument d;
        shell::DokumentLesen(m.db, a.ID, d);
        // Counts as part of loading, so the figure is reading plus recomputing.
        shell::DokumentBerechnen(d, {});
        benchmark::DoNotOptimize(d.Summen.GesBrutto);
    }
}
BENCHMARK(BM_Laden500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PositionenAnzeigen10000(benchmark::State& state) {
    shell::TDokument d = Rechnung(10000);
    shell::TSummenVorgaben v;
    v.Steuer = d.Kopf.Steuer;
    for (auto _ : state) {
        // DoNotOptimize keeps the compiler from dropping a sum that nothing else uses.
        benchmark::DoNotOptimize(shell::PositionenAnzeigen(d.Positionen, v, {}, true, "").GesBrutto);
    }
}
BENCHMARK(BM_PositionenAnzeigen10000)->Unit(benchmark::kMillisecond);

void Sql(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

void BM_SqliteSpeichern500(benchmark::State& state) {
    testsupport::TempDir dir;
    sqlite3* db = nullptr;
    sqlite3_open(dir.File("bench.db").c_str(), &db);
    Sql(db, "PRAGMA synchronous=OFF");
    // Holds positions only: this side writes no header and no price memory, so it does less work
    // than BM_Speichern500.
    Sql(db, "CREATE TABLE Positionen (ID INTEGER PRIMARY KEY, Dokument INT, DokArt TEXT, Pos INT, "
            "Bezeichnung TEXT, Menge REAL, EPreis REAL, Rabatt REAL, GPreis REAL, SC INT, Langtext TEXT, "
            "ArtNr TEXT, PosArt TEXT)");
    // Lets the DELETE find the document by the first two columns; each INSERT has to maintain it.
    Sql(db, "CREATE INDEX Nr_Pos ON Positionen (Dokument, DokArt, Pos)");
    const shell::TDokument d = Rechnung(500);
    sqlite3_stmt* ins = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO Positionen (Dokument, DokArt, Pos, Bezeichnung, Menge, EPreis, Rabatt, "
                       "GPreis, SC, Langtext, ArtNr, PosArt) VALUES (1042, 'R', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       -1, &ins, nullptr);
    // Cells hold numbers as text with a decimal comma, such as 1,5. The conversion runs inside the
    // timed loop and so counts for SQLite.
    auto zahl = [](const rtl::AnsiString& s) {
        Currency c;
        Currency::TryParse(s, c);
        return c.ToDouble();
    };
    for (auto _ : state) {
        Sql(db, "BEGIN");
        // Removes the rows of the pass before, so the table ends each pass with 500 rows instead
        // of growing.
        Sql(db, "DELETE FROM Positionen WHERE Dokument = 1042 AND DokArt = 'R'");
        for (int r = 0; r < 500; ++r) {
            const auto& z = d.Positionen.Zeile(r);
            sqlite3_bind_int(ins, 1, r);
            // SQLITE_STATIC makes no copy; d is const and outlives the loop, so its texts stay in
            // place until the step.
            sqlite3_bind_text(ins, 2, z[shell::kSpBezeichnung].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_double(ins, 3, zahl(z[shell::kSpMenge]));
            sqlite3_bind_double(ins, 4, zahl(z[shell::kSpEPreis]));
            sqlite3_bind_double(ins, 5, zahl(z[shell::kSpRabatt]));
            sqlite3_bind_double(ins, 6, zahl(z[shell::kSpGPreis]));
            sqlite3_bind_int(ins, 7, z[shell::kSpSC] == "2" ? 2 : 1);
            sqlite3_bind_text(ins, 8, z[shell::kSpLangtext].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 9, z[shell::kSpArtNr].c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(ins, 10, z[shell::kSpPosArt].c_str(), -1, SQLITE_STATIC);
            sqlite3_step(ins);
            // A stepped statement must be reset before the next row's values can be bound.
            sqlite3_reset(ins);
        }
        Sql(db, "COMMIT");
    }
    sqlite3_finalize(ins);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteSpeichern500)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
