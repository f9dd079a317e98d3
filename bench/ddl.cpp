// Data-definition statements over a table of many rows, beside SQLite in
// the same program: CREATE INDEX, and ALTER TABLE ADD COLUMN. Each run
// prints both times (ours_ms, sqlite_ms) and their ratio (ours / SQLite).
//
// Both sides write files in a private scratch folder; SQLite with its
// defaults (rollback journal, synchronous FULL).

#include <benchmark/benchmark.h>

#include <string>

#include "bench/sqlite_support.h"
#include "engine/sql/local_session.h"
#include "engine/sql/statement.h"
#include "engine/storage/os_file_system.h"
#include "tests/support/table_rows.h"

namespace {

// A session on a folder database holding "Kunden" (Nr INTEGER, Name
// VARCHAR(30), Betrag FLOAT) with the rows, made by CREATE TABLE.
class OurDatabase {
public:
    OurDatabase(const std::string& folder, int rows) {
        zad::StartEngineLanguages();
        session_.Open(61);
        session_.SetLocation(folder);
        if (session_.OpenDatabase() != 0) std::abort();
        Run(u"CREATE TABLE Kunden LEVEL 5 (Nr INTEGER, Name VARCHAR(30), Betrag FLOAT)");
        zad::TzfOSFileSystem fs;
        fs.SetRootDirectory(folder);
        testsupport::TableRowWriter writer(fs, "Kunden.dat");
        for (int n = 1; n <= rows; ++n) {
            writer.SetLongInt(1, (n * 7919) % rows);
            writer.SetString(2, "Kunde " + std::to_string(n));
            writer.SetFloat(3, n / 4.0);
            writer.AddRow();
        }
    }
    ~OurDatabase() { session_.Close(); }

    void Run(std::u16string_view text) {
        zad::TZadStatement statement(&session_);
        if (statement.SetSqlText(text) < 0 || statement.Prepare() < 0 || statement.Execute() < 0) {
            std::abort();
        }
    }

private:
    zad::TZadLocalSession session_;
};

sqlite3* TheirDatabase(const std::string& folder, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + "/theirs.db").c_str(), &db) != SQLITE_OK) std::abort();
    bench_support::Exec(db, "CREATE TABLE Kunden (Nr INTEGER, Name VARCHAR(30), Betrag REAL)");
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO Kunden VALUES (?, ?, ?)");
    for (int n = 1; n <= rows; ++n) {
        const std::string name = "Kunde " + std::to_string(n);
        sqlite3_bind_int(insert, 1, (n * 7919) % rows);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, n / 4.0);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench_support::Exec(db, "COMMIT");
    return db;
}

void Compare(benchmark::State& state, const char* what, std::u16string_view ours,
             const char* theirs) {
    const int rows = static_cast<int>(state.range(0));
    bench_support::Times oursTime, theirsTime;
    for (auto _ : state) {
        bench_support::TempFolder folder;
        {
            OurDatabase database(folder.Path(), rows);
            const bench_support::Stopwatch watch;
            database.Run(ours);
            oursTime = watch.Elapsed();
        }
        sqlite3* db = TheirDatabase(folder.Path(), rows);
        const bench_support::Stopwatch watch;
        bench_support::Exec(db, theirs);
        theirsTime = watch.Elapsed();
        sqlite3_close(db);
        state.SetIterationTime(oursTime.wall + theirsTime.wall);
    }
    state.counters["ours_ms"] = oursTime.wall * 1000;
    state.counters["sqlite_ms"] = theirsTime.wall * 1000;
    state.counters["ratio"] = theirsTime.wall > 0 ? oursTime.wall / theirsTime.wall : 0;
    bench_support::PrintComparison(what, oursTime, theirsTime);
}

void CreateIndex(benchmark::State& state) {
    Compare(state, "CREATE INDEX over 1,000,000 rows", u"CREATE INDEX NachNr ON Kunden (Nr)",
            "CREATE INDEX NachNr ON Kunden (Nr)");
}
BENCHMARK(CreateIndex)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void AlterTableAddColumn(benchmark::State& state) {
    Compare(state, "ALTER TABLE ADD COLUMN, 1,000,000", u"ALTER TABLE Kunden ADD Ort VARCHAR(20)",
            "ALTER TABLE Kunden ADD COLUMN Ort VARCHAR(20)");
}
BENCHMARK(AlterTableAddColumn)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
