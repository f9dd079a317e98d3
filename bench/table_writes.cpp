// Record writes of the engine table beside SQLite, in transactions of 1,000:
//
//   insert   100,000 rows (Nr, Name, Ort, Notiz memo)
//   update   100,000 rows: the indexed column Ort and the memo
//   delete   10,000 rows
//
// The engine table is a shared level-5 table (lock file, journaled commit)
// with its primary key on Nr and two user indexes, Name and Ort. SQLite has
// the same schema: UNIQUE(nr), indexes on name and ort, prepared statements,
// WAL; both sides cache up to 256 MB. Two runs: the engine's plain flush
// beside synchronous=NORMAL, and its secure flush (0x200: journal and files
// synced at every commit) beside synchronous=FULL. Each phase runs once; the
// program prints times and ratios.
//
// Then transactions of 1,000 rows over two tables (500 into "Kopf", 500
// into "Posten"; Nr key, Name index, Notiz memo each), through the local
// session, whose commit of several tables goes through one commit record;
// beside the same transactions ended table by table (each table's undo log,
// then each table's own journaled flush: the commit as it was before the
// commit record, not atomic across the tables), and beside SQLite's
// two-table transaction in WAL and in rollback-journal (DELETE) mode, at the
// matched sync settings as above. The time is per transaction.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/data_file.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/support/fake_sql_services.h"

namespace {

using bench_support::Clock;
using bench_support::Seconds;
using bench_support::Stopwatch;
using bench_support::TempFolder;

// All three row counts are multiples of kPerTransaction. The begin and end helpers commit only
// when a group is full, so each phase ends with its last group committed and the next starts with
// none open. A count of 100,500 would leave 500 rows in an open transaction.
constexpr int kInserts = 100000;
constexpr int kUpdates = 100000;
constexpr int kDeletes = 10000;
constexpr int kPerTransaction = 1000;

// Scatters the names so that the index on them is not filled in ascending order: 1 gives 7919, 127
// gives 5710. The factor and the modulus share no divisor, so no name repeats while i stays below
// 1000003. The product must fit an int, which holds up to i = 271181; kInserts is well below that.
std::string NameOf(int i) {
    return "Kunde " + std::to_string(i * 7919 % 1000003);
}
// There are at most 997 different places, so about 100 of the 100,000 rows share each one and the
// index on this column has many duplicates. Row 1 gets 31 in round 0 and 48 in round 1. A
// different round moves a row to another place unless the rounds differ by a multiple of 997.
std::string OrtOf(int i, int round) {
    return "Ort " + std::to_string((i * 31 + round * 17) % 997);
}
// The round is part of the text, so an update always writes a memo that differs from the one of
// the insert.
std::string NoteOf(int i, int round) {
    return "Notiz " + std::to_string(round) + " zu Kunde " + std::to_string(i) +
           ": Lieferung nach Absprache.";
}

// The times of the three phases of one run. The bench_support type of the same name is not pulled
// in by a using line above, so a plain Times in this file means this one.
struct Times {
    bench_support::Times insert;
    bench_support::Times update;
    bench_support::Times remove;
};

// ---- The engine table -------------------------------------------------------------------

Times RunZad(uint16_t flags) {
    TempFolder folder;
    const zad::AnsiString root = rtl::Utf8ToCp1252(folder.Path()) + "/";
    // Declared before the table that works through it, so it is destroyed after that table.
    zad::TzfOSFileSystem fs;
    fs.SetRootDirectory(root);
    zad::TZadServices services(1);
    auto directory = std::make_unique<zad::TzfOSFileSystem>();
    directory->SetRootDirectory(root);
    services.SetDirectoryFileSystem(std::move(directory));
    services.SetDatabaseFileSystem(&fs);
    services.SetExternalFileSystem(&fs);
    services.SessionId = 1;
    zad::TZadPageManager pages;
    // 256 * 1024 is the figure 262144 that the SQLite side sets as its cache size in KiB; change
    // both together.
    pages.IncreaseCacheLimit(1, 256 * 1024);
    testsupport::FakeLocalSession session(1, &services);
    session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                         std::make_unique<zad::TZadCoreSolver>(&services));
    {
        zad::TZadTable creator(&services);
        creator.SetPageManager(&pages);
        creator.SetFileName("Kunden.dat");
        session.Attach(2, &creator);
        // Creation has to be prepared before the data file is asked for and given its columns. The
        // 5 is the table level.
        if (creator.PrepareCreate(5) != 0) std::abort();
        zad::TZadDataFile1& data = *creator.DataFile();
        if (data.AddColumn("Nr", zad::kColumnLongInt, u"", u"", 0, 0) != 0 ||
            data.AddColumn("Name", zad::kColumnString, u"", u"", 0, 40) != 0 ||
            data.AddColumn("Ort", zad::kColumnString, u"", u"", 0, 30) != 0 ||
            data.AddColumn("Notiz", zad::kColumnMemo, u"", u"", 0, 0) != 0) {
            std::abort();
        }
        zad::TZadNamedDefs keys;
        // The key names its column, so Nr must already have been added above.
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        if (creator.CreateTable(&keys, nullptr) != 0) std::abort();
        // The creating object leaves its slot and is destroyed at the end of this block, before
        // the table is opened again under the other slot for the measurement.
        session.Detach(2);
    }
    zad::TZadTable table(&services);
    table.SetPageManager(&pages);
    table.SetFileName("Kunden.dat");
    session.Attach(1, &table);
    // The flags choose plain or secure flushing and are set before the table is activated.
    table.SetFlags(flags);
    if (table.Activate(0) != 0) std::abort();
    // Both indexes are made while the table is empty, so the insert phase pays for keeping them up
    // to date row by row.
    if (table.CreateIndex("Namen", u"Name", {}) < 0 || table.CreateIndex("Orte", u"Ort", {}) < 0) {
        std::abort();
    }

    const auto size = static_cast<size_t>(table.GetRecordSize());
    std::vector<uint8_t> record(size);
    std::vector<uint8_t> old(size);
    zad::TZadBlobDataList blobs(4);
    // Columns count from 1 and the list from 0, so the memo in column 4 has entry 3.
    blobs[3].Column = 4;
    // Rows written in the current transaction; 0 means that none is open. begin and end both work
    // on it, and every record write stands between one call of each.
    int inTransaction = 0;
    // Called before every row, but it opens a transaction only for the first of a group and does
    // nothing for the other 999.
    const auto begin = [&] {
        if (inTransaction != 0) return;
        services.TransactionState = zad::kTransactionRunning;
        if (table.BeginWrite() != 0) std::abort();
    };
    // The session's order at the end: the state, the log, the last bracket.
    const auto end = [&] {
        if (++inTransaction == kPerTransaction) {
            services.TransactionState = zad::kTransactionNone;
            table.CommitUndoLog();
            while (table.GetWriteLockCount() > 0) table.EndWrite();
            inTransaction = 0;
        }
    };
    Times times;
    Stopwatch watch;
    for (int i = 1; i <= kInserts; ++i) {
        // The buffer is reused for all rows, so it is cleared lest bytes of a longer earlier text
        // stay behind the new one.
        std::fill(record.begin(), record.end(), 0);
        table.SetIntegerField(record.data(), 1, i, false);
        table.SetStringField(record.data(), 2, NameOf(i), false);
        table.SetStringField(record.data(), 3, OrtOf(i, 0), false);
        blobs[3].Data = NoteOf(i, 0);
        begin();
        // AppendRecord returns the new record's number. The table starts empty and rows are only
        // added here, so it has to equal i, and record number and Nr agree for the updates below.
        if (table.AppendRecord(record.data(), &blobs) != i) std::abort();
        end();
    }
    times.insert = watch.Elapsed();

    // The seed is fixed and the same as on the SQLite side, so both update the same rows in the
    // same order and every start of the program repeats it. Some rows are drawn several times,
    // others not at all.
    std::mt19937 rng(2106);
    watch = Stopwatch();
    for (int i = 1; i <= kUpdates; ++i) {
        const int n = 1 + static_cast<int>(rng() % kInserts);
        begin();
        if (table.ReadRecord(n, old.data()) != 0) std::abort();
        // UpdateRecord is given the new and the old record. Starting from a copy keeps Nr and Name
        // as they were, so of the indexed columns only Ort changes.
        record = old;
        table.SetStringField(record.data(), 3, OrtOf(n, i), false);
        blobs[3].Data = NoteOf(n, i);
        if (table.UpdateRecord(record.data(), old.data(), n, &blobs) != 0) std::abort();
        end();
    }
    times.update = watch.Elapsed();

    watch = Stopwatch();
    for (int i = 1; i <= kDeletes; ++i) {
        // Drawn from the current record count, so the range shrinks along with the table: up to
        // 100000 at first, up to 99999 after a delete has lowered the count.
        const int n = 1 + static_cast<int>(rng() % static_cast<uint32_t>(table.GetRecordCount()));
        begin();
        if (table.ReadRecord(n, old.data()) != 0) std::abort();
        if (table.DeleteRecord(old.data(), n) != 0) std::abort();
        end();
    }
    times.remove = watch.Elapsed();
    table.Close();
    session.Detach(1);
    return times;
}

// ---- SQLite ----------------------------------------------------------------------------

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) std::abort();
}

// The same three phases in SQLite, with the same rows, group size and seed as RunZad. The
// parameter picks synchronous=FULL or NORMAL.
Times RunSqlite(bool full) {
    TempFolder folder;
    sqlite3* db = nullptr;
    if (sqlite3_open((folder.Path() + "/kunden.db").c_str(), &db) != SQLITE_OK) std::abort();
    Exec(db, "PRAGMA journal_mode=WAL");
    Exec(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    // The engine's page cache here: 256 MB.
    Exec(db, "PRAGMA cache_size=-262144");
    // UNIQUE and not PRIMARY KEY: an INTEGER PRIMARY KEY would be the rowid itself and need no
    // index of its own. This way SQLite maintains three indexes, as the engine table does.
    Exec(db,
         "CREATE TABLE kunden (nr INTEGER UNIQUE, name TEXT, ort TEXT, notiz TEXT);"
         "CREATE INDEX namen ON kunden(name); CREATE INDEX orte ON kunden(ort)");
    sqlite3_stmt* insert = nullptr;
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* remove = nullptr;
    // Prepared once for the whole run, so parsing the SQL is not part of the time of each row.
    sqlite3_prepare_v2(db, "INSERT INTO kunden VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
    sqlite3_prepare_v2(db, "UPDATE kunden SET ort = ?, notiz = ? WHERE nr = ?", -1, &update,
                       nullptr);
    sqlite3_prepare_v2(db, "DELETE FROM kunden WHERE nr = ?", -1, &remove, nullptr);
    int inTransaction = 0;
    const auto begin = [&] {
        if (inTransaction == 0) Exec(db, "BEGIN");
    };
    const auto end = [&] {
        if (++inTransaction == kPerTransaction) {
            Exec(db, "COMMIT");
            inTransaction = 0;
        }
    };
    Times times;
    Stopwatch watch;
    for (int i = 1; i <= kInserts; ++i) {
        begin();
        const std::string name = NameOf(i);
        const std::string ort = OrtOf(i, 0);
        const std::string note = NoteOf(i, 0);
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, ort.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 4, note.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        // Reset makes the statement ready for new bindings. It also ends its execution, so it is
        // no longer active when end commits.
        sqlite3_reset(insert);
        end();
    }
    times.insert = watch.Elapsed();
    std::mt19937 rng(2106);
    watch = Stopwatch();
    for (int i = 1; i <= kUpdates; ++i) {
        const int n = 1 + static_cast<int>(rng() % kInserts);
        begin();
        const std::string ort = OrtOf(n, i);
        const std::string note = NoteOf(n, i);
        sqlite3_bind_text(update, 1, ort.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, note.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 3, n);
        if (sqlite3_step(update) != SQLITE_DONE) std::abort();
        sqlite3_reset(update);
        end();
    }
    times.update = watch.Elapsed();
    watch = Stopwatch();
    for (int i = 1; i <= kDeletes; ++i) {
        begin();
        // Drawn from all the numbers ever inserted. One drawn a second time matches no row, and
        // the step still returns SQLITE_DONE, so the loop goes on.
        sqlite3_bind_int(remove, 1, 1 + static_cast<int>(rng() % kInserts));
        if (sqlite3_step(remove) != SQLITE_DONE) std::abort();
        sqlite3_reset(remove);
        end();
    }
    times.remove = watch.Elapsed();
    sqlite3_finalize(insert);
    sqlite3_finalize(update);
    sqlite3_finalize(remove);
    sqlite3_close(db);
    return times;
}

// Prints one comparison for each phase, the engine first, with the sync setting in the title.
void Report(const char* title, const Times& zad, const Times& lite) {
    const auto line = [&](const char* what, bench_support::Times a, bench_support::Times b) {
        bench_support::PrintComparison((std::string(what) + ", " + title).c_str(), a, b);
    };
    line("insert", zad.insert, lite.insert);
    line("update", zad.update, lite.update);
    line("delete", zad.remove, lite.remove);
}

// Both sides once, flushing as the flags (engine) and synced (SQLite) say.
void RunBoth(benchmark::State& state, uint16_t flags, bool synced, const char* title) {
    for (auto _ : state) {
        const Times zad = RunZad(flags);
        const Times lite = RunSqlite(synced);
        Report(title, zad, lite);
        state.counters["insert_ratio"] = zad.insert.wall / lite.insert.wall;
        state.counters["update_ratio"] = zad.update.wall / lite.update.wall;
        state.counters["delete_ratio"] = zad.remove.wall / lite.remove.wall;
    }
}

void BM_WritesPlain(benchmark::State& state) {
    RunBoth(state, 0x000F, false, "plain / NORMAL");
}
// One iteration is fixed because the library would otherwise repeat the run until it had measured
// for long enough, and one run already writes 210,000 rows on each side.
BENCHMARK(BM_WritesPlain)->Iterations(1)->Unit(benchmark::kSecond);

// Differs from the plain run in the bit 0x200 alone, so the gap between the two runs shows what
// the syncing costs the engine.
void BM_WritesSynced(benchmark::State& state) {
    RunBoth(state, 0x020F, true, "secure / FULL");
}
BENCHMARK(BM_WritesSynced)->Iterations(1)->Unit(benchmark::kSecond);

// ---- One transaction over two tables ------------------------------------------------------

constexpr int kTwoTableTransactions = 40;
// Two tables with 500 rows each make the 1,000 rows of one transaction. Over 40 transactions each
// table receives 20,000 rows.
constexpr int kRowsPerTable = 500;
const char* const kTwoTables[] = {"Kopf", "Posten"};

// Seconds per transaction; asOne: the session's commit, else table by table.
double RunZadTwoTables(uint16_t flags, bool asOne) {
    TempFolder folder;
    // This is the page manager shared by the whole process, not a local one as in RunZad, so the
    // limit stays in force after the function returns.
    zad::GetPageManager().IncreaseCacheLimit(1, 256 * 1024);
    zad::TZadLocalSession session;
    session.Open(1);
    session.SetLocation(rtl::Utf8ToCp1252(folder.Path()));
    if (session.OpenDatabase() != 0) std::abort();
    // Plain pointers obtained from the session and not deleted here. They are used only up to
    // session.Close.
    std::vector<zad::TZadTable*> tables;
    for (const char* name : kTwoTables) {
        zad::TZadNamedDefs keys;
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        zad::TZadFieldSpecList specs(3);
        specs[0].Name = "Nr";
        specs[0].Type = zad::kColumnLongInt;
        specs[1].Name = "Name";
        specs[1].Type = zad::kColumnString;
        specs[1].Parameter = 40;
        specs[2].Name = "Notiz";
        specs[2].Type = zad::kColumnMemo;
        if (session.CreateTable(name, "", nullptr, 1, &keys, nullptr, nullptr, specs, 1000, 5, {},
                                1) != 0) {
            std::abort();
        }
        // A slot above 0 is an open table; anything else is treated as a failure. The check comes
        // first because the value is then cast to an unsigned type, where a negative one would
        // look like a large slot.
        const int16_t slot = session.OpenTable(name, zad::WideString(), 0, flags);
        if (slot <= 0) std::abort();
        auto* table =
            dynamic_cast<zad::TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)));
        if (table->CreateIndex("Namen", u"Name", {}) < 0) std::abort();
        tables.push_back(table);
    }
    // One buffer serves both tables, because they are created from the same column specifications.
    // Give one of them another column and each needs its own buffer.
    const auto size = static_cast<size_t>(tables[0]->GetRecordSize());
    std::vector<uint8_t> record(size);
    zad::TZadBlobDataList blobs(3);
    blobs[2].Column = 3;
    // Runs on through all the transactions, since Nr is the key and must not repeat. As both
    // tables start empty, it is also the record number that AppendRecord has to return.
    int nr = 0;
    const auto start = Clock::now();
    for (int t = 0; t < kTwoTableTransactions; ++t) {
        if (session.StartTransaction() != 0) std::abort();
        for (int i = 0; i < kRowsPerTable; ++i) {
            ++nr;
            // The tables take turns within the transaction, so both have changes waiting when it
            // ends.
            for (zad::TZadTable* table : tables) {
                std::fill(record.begin(), record.end(), 0);
                table->SetIntegerField(record.data(), 1, nr, false);
                table->SetStringField(record.data(), 2, NameOf(nr), false);
                blobs[2].Data = NoteOf(nr, t);
                if (table->AppendRecord(record.data(), &blobs) != nr) std::abort();
            }
        }
        if (asOne) {
            if (session.EndTransaction(true) != 0) std::abort();
        } else {
            // Ends the transaction by hand: first the state, then the undo log of every table, and
            // only then the write brackets. RunZad ends its transactions in the same order for its
            // single table.
            session.GetServices()->SetTransactionState(zad::kTransactionNone);
            for (zad::TZadTable* table : tables) table->CommitUndoLog();
            // Brackets can be nested, so EndWrite is repeated until the table's count is back at
            // 0.
            for (zad::TZadTable* table : tables) {
                while (table->GetWriteLockCount() > 0) table->EndWrite();
            }
        }
    }
    const double seconds = Seconds(start) / kTwoTableTransactions;
    session.Close();
    return seconds;
}

double RunSqliteTwoTables(const char* journalMode, bool full) {
    TempFolder folder;
    sqlite3* db = nullptr;
    if (sqlite3_open((folder.Path() + "/belege.db").c_str(), &db) != SQLITE_OK) std::abort();
    Exec(db, (std::string("PRAGMA journal_mode=") + journalMode).c_str());
    Exec(db, full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
    Exec(db, "PRAGMA cache_size=-262144");
    std::vector<sqlite3_stmt*> inserts;
    for (const char* name : kTwoTables) {
        const std::string table = name;
        Exec(db, ("CREATE TABLE " + table + " (nr INTEGER UNIQUE, name TEXT, notiz TEXT);" +
                  "CREATE INDEX " + table + "_namen ON " + table + "(name)")
                     .c_str());
        // Prepared right after its table is created, because SQLite checks the table name when it
        // prepares a statement.
        inserts.push_back(
            bench_support::Prepare(db, ("INSERT INTO " + table + " VALUES (?, ?, ?)").c_str()));
    }
    int nr = 0;
    const auto start = Clock::now();
    for (int t = 0; t < kTwoTableTransactions; ++t) {
        Exec(db, "BEGIN");
        for (int i = 0; i < kRowsPerTable; ++i) {
            ++nr;
            const std::string name = NameOf(nr);
            const std::string note = NoteOf(nr, t);
            // Both tables get the same number, name and note, so the strings are built once for
            // the pair.
            for (sqlite3_stmt* insert : inserts) {
                sqlite3_bind_int(insert, 1, nr);
                sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                sqlite3_bind_text(insert, 3, note.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
                sqlite3_reset(insert);
            }
        }
        Exec(db, "COMMIT");
    }
    const double seconds = Seconds(start) / kTwoTableTransactions;
    for (sqlite3_stmt* insert : inserts) sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// Times both ways the engine can commit and both SQLite journal modes, each in a new temporary
// folder, and prints milliseconds per transaction. In record_cost_ratio the engine is compared
// with itself: 1.10 would mean that the commit across both tables costs ten percent more than
// ending them one by one. The other two ratios set that same commit against SQLite.
void RunTwoTables(benchmark::State& state, uint16_t flags, bool synced, const char* title) {
    for (auto _ : state) {
        const double byTable = RunZadTwoTables(flags, false);
        const double zad = RunZadTwoTables(flags, true);
        const double wal = RunSqliteTwoTables("WAL", synced);
        const double rollback = RunSqliteTwoTables("DELETE", synced);
        std::printf("%s\n", title);
        std::printf(
            "  2 tables, 1,000 rows: engine as one %7.2f ms, table by table %7.2f ms "
            "(as one / by table %5.2f)\n",
            zad * 1000, byTable * 1000, zad / byTable);
        std::printf(
            "  SQLite WAL %7.2f ms (ratio %5.2f)   SQLite rollback journal %7.2f ms "
            "(ratio %5.2f)\n",
            wal * 1000, zad / wal, rollback * 1000, zad / rollback);
        state.counters["record_cost_ratio"] = zad / byTable;
        state.counters["wal_ratio"] = zad / wal;
        state.counters["rollback_ratio"] = zad / rollback;
    }
}

void BM_TwoTablesPlain(benchmark::State& state) {
    RunTwoTables(state, 0x000F, false, "two tables: plain flush / synchronous=NORMAL");
}
// Fixed at one iteration, since each run already averages over 40 transactions.
BENCHMARK(BM_TwoTablesPlain)->Iterations(1)->Unit(benchmark::kSecond);

// Uses the same flags and SQLite setting as BM_WritesSynced, so the single-table and two-table
// results can be read side by side.
void BM_TwoTablesSynced(benchmark::State& state) {
    RunTwoTables(state, 0x020F, true, "two tables: secure flush (0x200) / synchronous=FULL");
}
BENCHMARK(BM_TwoTablesSynced)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
