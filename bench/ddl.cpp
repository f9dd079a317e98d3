// Data-definition statements over a table of many rows, beside SQLite in
// the same program: CREATE INDEX, and ALTER TABLE ADD COLUMN. Each run
// prints both times (ours_ms, sqlite_ms) and their ratio (ours / SQLite).
// And the changes of a small table's structure, each made kChanges times
// in a row: a rename, an ALTER TABLE that adds a column, a DROP TABLE,
// where the files' syncs weigh most.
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
    // The table comes from SQL, but the rows go in through a TableRowWriter on Kunden.dat, without
    // INSERT statements. writer and fs end with the constructor, writer first, so neither is left
    // when a caller runs the statement to be timed.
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
    // The callers end this object's scope before the SQLite side begins, so the session is closed
    // by then.
    ~OurDatabase() { session_.Close(); }

    zad::TZadLocalSession& Session() { return session_; }

    // Makes a new statement for each text, so a timed Run includes setting the text, preparing and
    // executing. A negative result from one step skips the later ones and ends the program.
    void Run(std::u16string_view text) {
        zad::TZadStatement statement(&session_);
        if (statement.SetSqlText(text) < 0 || statement.Prepare() < 0 || statement.Execute() < 0) {
            std::abort();
        }
    }

private:
    zad::TZadLocalSession session_;
};

// Returns an open connection that the caller must close with sqlite3_close. The insert statement
// is finalized here already, since that call refuses to close a connection with statements left.
sqlite3* TheirDatabase(const std::string& folder, int rows) {
    sqlite3* db = nullptr;
    if (sqlite3_open((folder + "/theirs.db").c_str(), &db) != SQLITE_OK) std::abort();
    bench_support::Exec(db, "CREATE TABLE Kunden (Nr INTEGER, Name VARCHAR(30), Betrag REAL)");
    // One transaction for all the rows; otherwise each INSERT would commit and sync by itself.
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO Kunden VALUES (?, ?, ?)");
    for (int n = 1; n <= rows; ++n) {
        const std::string name = "Kunde " + std::to_string(n);
        sqlite3_bind_int(insert, 1, (n * 7919) % rows);
        // SQLITE_TRANSIENT makes SQLite copy the text, because name ends with each pass while the
        // binding stays on the statement.
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, n / 4.0);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    bench_support::Exec(db, "COMMIT");
    return db;
}

// Times one statement on each side. Both databases are filled anew in every iteration, outside the
// stopwatches, and the counters after the loop show the last iteration's times.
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
        // Reports only the two timed statements to the library; filling the tables would otherwise
        // count too. This needs UseManualTime at the registration.
        state.SetIterationTime(oursTime.wall + theirsTime.wall);
    }
    state.counters["ours_ms"] = oursTime.wall * 1000;
    state.counters["sqlite_ms"] = theirsTime.wall * 1000;
    // Above 1 the engine took longer. A SQLite time of zero gives 0 here instead of a division by
    // it.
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

// SQLite's ADD COLUMN edits the stored schema and leaves the existing rows as they are, so its
// time hardly depends on the row count.
void AlterTableAddColumn(benchmark::State& state) {
    Compare(state, "ALTER TABLE ADD COLUMN, 1,000,000", u"ALTER TABLE Kunden ADD Ort VARCHAR(20)",
            "ALTER TABLE Kunden ADD COLUMN Ort VARCHAR(20)");
}
BENCHMARK(AlterTableAddColumn)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Structure changes of a small table ---------------------------------------

constexpr int kSmallRows = 1000;
// An even number lets RenameSmallTable leave the table under its first name. The 20 in the printed
// labels is written out by hand and has to follow this value.
constexpr int kChanges = 20;

// Widens each char by itself, which is right for ASCII only; the callers pass decimal digits.
std::u16string Wide(const std::string& text) {
    return {text.begin(), text.end()};
}

// Each side's kChanges changes timed (whatever they need before, such as the
// tables a deletion deletes, made untimed); change(i) makes the i-th.
template <class Ours, class Theirs>
void CompareChanges(benchmark::State& state, const char* what, Ours ours, Theirs theirs) {
    bench_support::Times oursTime, theirsTime;
    for (auto _ : state) {
        bench_support::TempFolder folder;
        {
            OurDatabase database(folder.Path(), kSmallRows);
            // Both sides get the index, so a rename or an added column meets an indexed table.
            database.Run(u"CREATE INDEX NachNr ON Kunden (Nr)");
            oursTime = ours(database);
        }
        sqlite3* db = TheirDatabase(folder.Path(), kSmallRows);
        bench_support::Exec(db, "CREATE INDEX NachNr ON Kunden (Nr)");
        theirsTime = theirs(db);
        sqlite3_close(db);
        state.SetIterationTime(oursTime.wall + theirsTime.wall);
    }
    // Per change, while the reported manual time and PrintComparison get the sum of all 20: a
    // total of 40 ms shows as 2 ms here. The ratio needs no division, since the count cancels out.
    state.counters["ours_ms"] = oursTime.wall * 1000 / kChanges;
    state.counters["sqlite_ms"] = theirsTime.wall * 1000 / kChanges;
    state.counters["ratio"] = theirsTime.wall > 0 ? oursTime.wall / theirsTime.wall : 0;
    bench_support::PrintComparison(what, oursTime, theirsTime);
}

// Even passes rename Kunden to Kartei and odd ones rename it back, so each pass finds the name it
// expects. The engine side calls RenameTable directly, whereas SQLite runs a statement text.
void RenameSmallTable(benchmark::State& state) {
    CompareChanges(
        state, "RENAME a table of 1,000, 20 times",
        [](OurDatabase& database) {
            const bench_support::Stopwatch watch;
            for (int i = 0; i < kChanges; ++i) {
                const bool there = i % 2 == 0;
                if (database.Session().RenameTable(there ? "Kunden" : "Kartei",
                                                   there ? "Kartei" : "Kunden", {}) != 0) {
                    std::abort();
                }
            }
            return watch.Elapsed();
        },
        [](sqlite3* db) {
            const bench_support::Stopwatch watch;
            for (int i = 0; i < kChanges; ++i) {
                bench_support::Exec(db, i % 2 == 0 ? "ALTER TABLE Kunden RENAME TO Kartei"
                                                   : "ALTER TABLE Kartei RENAME TO Kunden");
            }
            return watch.Elapsed();
        });
}
BENCHMARK(RenameSmallTable)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The pass number makes the column names C0 to C19, since a table cannot hold the same name twice.
// Columns pile up, so later passes work on a wider table than the first.
void AlterSmallTable(benchmark::State& state) {
    CompareChanges(
        state, "ALTER TABLE ADD of 1,000, 20 times",
        [](OurDatabase& database) {
            const bench_support::Stopwatch watch;
            for (int i = 0; i < kChanges; ++i) {
                database.Run(u"ALTER TABLE Kunden ADD C" + Wide(std::to_string(i)) +
                             u" VARCHAR(10)");
            }
            return watch.Elapsed();
        },
        [](sqlite3* db) {
            const bench_support::Stopwatch watch;
            for (int i = 0; i < kChanges; ++i) {
                const std::string sql =
                    "ALTER TABLE Kunden ADD COLUMN C" + std::to_string(i) + " VARCHAR(10)";
                bench_support::Exec(db, sql.c_str());
            }
            return watch.Elapsed();
        });
}
BENCHMARK(AlterSmallTable)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Tables T0 to T19, each with an index, are made before the stopwatch starts, so only the drops
// count.
void DropSmallTables(benchmark::State& state) {
    CompareChanges(
        state, "DROP TABLE, 20 tables",
        [](OurDatabase& database) {
            for (int i = 0; i < kChanges; ++i) {
                database.Run(u"CREATE TABLE T" + Wide(std::to_string(i)) +
                             u" LEVEL 5 (Nr INTEGER, Name VARCHAR(30), Notiz LONGVARCHAR)");
                database.Run(u"CREATE INDEX NachNr ON T" + Wide(std::to_string(i)) + u" (Nr)");
            }
            const bench_support::Stopwatch watch;
            for (int i = 0; i < kChanges; ++i) {
                database.Run(u"DROP TABLE T" + Wide(std::to_string(i)));
            }
            return watch.Elapsed();
        },
        [](sqlite3* db) {
            for (int i = 0; i < kChanges; ++i) {
                const std::string name = "T" + std::to_string(i);
                bench_support::Exec(
                    db, ("CREATE TABLE " + name + " (Nr INTEGER, Name VARCHAR(30), Notiz TEXT)")
                            .c_str());
                // SQLite index names are shared by the whole database, so the table's name is
                // appended: NachNrT0, NachNrT1. The engine's statement above uses NachNr for each
                // table.
                bench_support::Exec(db, ("CREATE INDEX NachNr" + name + " ON " + name + " (Nr)")
                                            .c_str());
            }
            const bench_support::Stopwatch watch;
            for (int i = 0; i < kChanges; ++i) {
                bench_support::Exec(db, ("DROP TABLE T" + std::to_string(i)).c_str());
            }
            return watch.Elapsed();
        });
}
BENCHMARK(DropSmallTables)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
