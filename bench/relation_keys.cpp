// Keys of a relation beside SQLite on the same 1,000,000 rows of a name (20
// characters), a nullable value ordered descending and a count:
//
//   build      an index over the rows that are there (FillIndex through
//              CreateIndex) beside CREATE INDEX on a filled table;
//   insert     BuildKey and Insert per row into an empty index, beside INSERT
//              of the rows into a table that has the index already;
//   seek       1,000,000 random KeyFromValues + FindKey beside a prepared
//              SELECT that the index answers;
//   walk       every key in index order, FirstKey and NextKey (and backward,
//              LastKey and PriorKey) beside a SELECT of the indexed columns
//              ordered as the index, which SQLite answers from the index
//              alone (the best of three passes each); the forward walk
//              once more with the tree told to forget its position before
//              every key, so each key descends from the root.
//
// Both sides keep everything in a 256 MB page cache and never sync: the index
// files are written when they are flushed; SQLite runs with synchronous=OFF,
// journal_mode=OFF and exclusive locking, in 4096-byte pages. SQLite compares
// names by bytes, the relation by the engine's collation.
//
// After the benchmarks the program prints the times and the ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/storage/btree.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/mem_relation.h"

namespace {

using bench_support::Exec;
using bench_support::KeepBest;
using bench_support::Prepare;
using bench_support::Stopwatch;
using bench_support::TempFolder;
using bench_support::Times;

// Also the count every full walk must reach; another number aborts the run.
constexpr int kRows = 1000000;
// In kilobytes: 262,144. The relation takes it as it is, SQLite as a negative cache_size, which it
// reads as kilobytes instead of pages.
constexpr int32_t kCacheKb = 256 * 1024;

// One row as both sides store it; an empty value becomes NULL.
struct Row {
    std::string name;
    std::optional<double> value;
    int32_t count;
};

// The data of both sides, drawn from one fixed seed. The order of the draws decides the data, so
// an added or moved draw changes every row after it.
struct Rows {
    Rows() {
        std::mt19937_64 rng(118);
        // 20,000 names for 1,000,000 rows: each serves about 50 rows, so the value and the count
        // often have to decide the order.
        std::vector<std::string> names(20000);
        for (std::string& name : names) {
            // 4 to 19 letters, which fits the 20 characters of the column.
            const int length = 4 + static_cast<int>(rng() % 16);
            for (int k = 0; k < length; ++k) name += static_cast<char>('A' + rng() % 26);
        }
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            std::optional<double> value;
            // About one row in ten has no value; the others lie between 0.00 and 999.99.
            if (rng() % 10 != 0) value = static_cast<double>(rng() % 100000) / 100.0;
            rows.push_back(
                {names[rng() % names.size()], value, static_cast<int32_t>(rng() % 1000)});
        }
        // A shuffled list of all row numbers: each row is sought exactly once, and every seek has
        // a match.
        seekOrder.resize(kRows);
        for (int i = 0; i < kRows; ++i) seekOrder[static_cast<size_t>(i)] = i;
        std::shuffle(seekOrder.begin(), seekOrder.end(), rng);
    }
    std::vector<Row> rows;
    std::vector<int> seekOrder;
};

// Built on the first call. main makes that call before the benchmarks, so the building falls into
// none of the timings.
const Rows& TheRows() {
    static const Rows rows;
    return rows;
}

constexpr int kWalkPasses = 3;

// The best or only time of each test. SQLite has no counterpart to walkDescending and leaves it
// empty.
struct Timings {
    Times build;
    Times insert;
    Times seek;
    Times walk;
    Times walkBackward;
    Times walkDescending;  // forward, a descent per key
};
Timings zadTimes;
Timings sqliteTimes;

// ---- The relation ------------------------------------------------------------------

struct ZadSide {
    // Sets up the columns and the description of the key; with withRows it also appends all rows.
    // No index is made here, so that CreateIndex can be timed by itself or prepared, as the
    // benchmark needs.
    explicit ZadSide(bool withRows) : services(1), relation(&services, 5, "Bench.dat") {
        relation.SetIndexCacheLimit(kCacheKb);
        relation.AddColumn("Name", zad::kColumnString, 0, 20);
        relation.AddColumn("Wert", zad::kColumnFloat, zad::kColumnFlagNullable);
        relation.AddColumn("Menge", zad::kColumnLongInt);
        relation.Activate(0);
        // The record size is asked for after the columns are added and the relation is active.
        record.resize(static_cast<size_t>(relation.GetRecordSize()));
        list.fill(0);
        // Column numbers, counted from 1, in the order of the key; the second carries the flag for
        // descending. This must match kCreateIndex on the SQLite side.
        const uint16_t refs[3] = {1, 2 | zad::kKeyFieldDescending, 3};
        for (int i = 0; i < 3; ++i) {
            // One entry per key field: the column reference as a word at offset 0, the column size
            // as a word at 2, the column type as a byte at 4. For i = 1 the entry starts at
            // kKeyFieldEntrySize and describes column 2.
            const size_t at = static_cast<size_t>(i) * zad::kKeyFieldEntrySize;
            zad::TzfMemory::WriteWord(list.data(), at, refs[i]);
            zad::TzfMemory::WriteWord(list.data(), at + 2,
                                      static_cast<uint16_t>(relation.GetColumnSize(i + 1)));
            list[at + 4] = static_cast<uint8_t>(relation.GetColumnType(i + 1));
        }
        if (!withRows) return;
        for (const Row& row : TheRows().rows) {
            Fill(row);
            relation.AppendRecord(record.data(), nullptr);
        }
    }
    void Fill(const Row& row) {
        // The buffer serves all rows; clearing it keeps bytes of a longer name from the row before
        // out of this one.
        std::fill(record.begin(), record.end(), 0);
        relation.SetStringField(record.data(), 1, row.name, false);
        // A missing value is written as 0.0 with the null flag set.
        relation.SetFloatField(record.data(), 2, row.value.value_or(0.0), !row.value.has_value());
        relation.SetIntegerField(record.data(), 3, row.count, false);
    }

    // Declared before the relation, which is given its address: members are built in this order
    // and destroyed in reverse.
    zad::TZadServices services;
    testsupport::MemRelation relation;
    std::vector<uint8_t> record;
    zad::TZadKeyFieldList list;
    // Negative until CreateIndex has succeeded; the seek and the walks refuse to run on it.
    int16_t index = -1;
};

// Handed from one benchmark to the next: the build makes it, the seek and the walks use it, the
// insert replaces it.
std::unique_ptr<ZadSide> zadSide;

void BM_ZadBuildIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The old side is destroyed before the new one is built, so the two never exist together.
        // Both steps happen while the timing is paused.
        zadSide.reset();
        zadSide = std::make_unique<ZadSide>(true);
        state.ResumeTiming();
        const Stopwatch watch;
        // The rows are already in the relation, so this one call has to enter all of them.
        zadSide->index = zadSide->relation.CreateIndex("Namen", zadSide->list, {}, 0, false);
        if (zadSide->index < 0) std::abort();
        zadTimes.build = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ZadSeek(benchmark::State& state) {
    // Happens when a filter on the command line leaves out the build.
    if (!zadSide || zadSide->index < 0) {
        state.SkipWithError("the build benchmark makes the index");
        return;
    }
    ZadSide& side = *zadSide;
    zad::TZadIndexFile* file = side.relation.GetIndexFile(side.index);
    std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
    std::vector<uint8_t> found(key.size());
    std::vector<zad::TZadVariant> values(3);
    for (auto _ : state) {
        const Stopwatch watch;
        for (const int i : TheRows().seekOrder) {
            const Row& row = TheRows().rows[static_cast<size_t>(i)];
            values[0].SetString(rtl::AnsiToWide(row.name));
            if (row.value) {
                values[1].SetFloat(*row.value);
            } else {
                values[1].SetNull();
            }
            values[2].SetInteger(row.count);
            if (side.relation.KeyFromValues(side.index, values, key.data(), 0) != 0) std::abort();
            // FindKey works on a copy, so the key that was asked for is still there to compare
            // with its answer.
            std::memcpy(found.data(), key.data(), key.size());
            // Rows may share name, value and count, and a key also carries a record number. The
            // found key may therefore belong to another row; it counts as a hit when the listed
            // fields are equal.
            if (file->FindKey(found.data()) != 0 ||
                !side.relation.KeyFieldsEqual(key.data(), found.data(), side.list)) {
                std::abort();
            }
        }
        zadTimes.seek = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// forward: FirstKey and NextKey, else LastKey and PriorKey; forget: the
// tree forgets where its last answer lay, so each key descends from the root.
void ZadWalk(benchmark::State& state, bool forward, bool forget, Times& best) {
    if (!zadSide || zadSide->index < 0) {
        state.SkipWithError("the build benchmark makes the index");
        return;
    }
    ZadSide& side = *zadSide;
    zad::TZadIndexFile& file = *side.relation.GetIndexFile(side.index);
    std::vector<uint8_t> key(static_cast<size_t>(file.KeyBufferSize()));
    for (auto _ : state) {
        const Stopwatch watch;
        // Each row has a key of its own, even where the fields repeat, so a full walk must count
        // exactly kRows.
        int keys = 0;
        int16_t answer = forward ? side.relation.FirstKey(side.index, key.data())
                                 : side.relation.LastKey(side.index, key.data());
        // 0 means a key was delivered, 1 that the end is reached; any other answer ends the loop
        // and aborts below. The buffer goes from call to call and holds the key from which the
        // next one is found.
        while (answer == 0) {
            ++keys;
            if (forget) file.Tree().ForgetPosition();
            answer = forward ? side.relation.NextKey(side.index, key.data())
                             : side.relation.PriorKey(side.index, key.data());
        }
        if (answer != 1 || keys != kRows) std::abort();
        KeepBest(best, watch.Elapsed());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ZadWalk(benchmark::State& state) {
    ZadWalk(state, true, false, zadTimes.walk);
}

void BM_ZadWalkBackward(benchmark::State& state) {
    ZadWalk(state, false, false, zadTimes.walkBackward);
}

// Descending means going down the tree from the root, not the sort order: the keys still come
// forward.
void BM_ZadWalkDescending(benchmark::State& state) {
    ZadWalk(state, true, true, zadTimes.walkDescending);
}

void BM_ZadInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        zadSide.reset();
        // The relation stays without rows; only the index is filled, with keys built from the
        // shared record buffer.
        zadSide = std::make_unique<ZadSide>(false);
        ZadSide& side = *zadSide;
        side.index = side.relation.CreateIndex("Namen", side.list, {}, 0, false);
        if (side.index < 0) std::abort();
        zad::TZadIndexFile* file = side.relation.GetIndexFile(side.index);
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        state.ResumeTiming();
        const Stopwatch watch;
        int32_t recNo = 0;
        for (const Row& row : TheRows().rows) {
            side.Fill(row);
            // Record numbers start at 1 and rise with each row, which keeps keys with equal fields
            // apart.
            side.relation.BuildKey(side.record.data(), side.list, key.data(), ++recNo);
            if (file->Insert(key.data()) != 0) std::abort();
        }
        // Part of the timing, so pages still waiting in the cache are paid for as well.
        if (file->Flush() != 0) std::abort();
        zadTimes.insert = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// ---- SQLite ------------------------------------------------------------------------

void BindRow(sqlite3_stmt* statement, const Row& row) {
    // SQLite may use the name in place, without a copy, since the rows live until the program
    // ends. The insert and the seek both bind here, so both statements must take name, value and
    // count in this order.
    sqlite3_bind_text(statement, 1, row.name.data(), static_cast<int>(row.name.size()),
                      SQLITE_STATIC);
    if (row.value) {
        sqlite3_bind_double(statement, 2, *row.value);
    } else {
        // Needed explicitly: a reset keeps the old bindings, and the value of the row before would
        // remain.
        sqlite3_bind_null(statement, 2);
    }
    sqlite3_bind_int(statement, 3, row.count);
}

// Name upward, value downward, count upward, as in the key field list of the relation.
constexpr const char* kCreateIndex = "CREATE INDEX ix ON t(name, wert DESC, menge)";

// A database in a folder of its own, with an empty table; the caller decides whether the index
// exists before the rows arrive.
struct SqliteSide {
    explicit SqliteSide(bool withIndex) {
        if (sqlite3_open((folder.Path() + "/keys.db").c_str(), &db) != SQLITE_OK) std::abort();
        // The page size takes effect only while the database is still empty, so it comes before
        // the first table.
        Exec(db, "PRAGMA page_size=4096");
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        Exec(db, "PRAGMA journal_mode=OFF");
        Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        Exec(db, "CREATE TABLE t(name TEXT, wert REAL, menge INTEGER)");
        if (withIndex) Exec(db, kCreateIndex);
    }
    // Runs before the members are destroyed, so the database is closed before its folder goes.
    ~SqliteSide() { sqlite3_close(db); }
    // Untimed preparation for the index build, but the timed work itself in the insert benchmark.
    // One transaction holds all rows.
    void InsertRows() {
        sqlite3_stmt* insert = Prepare(db, "INSERT INTO t(name, wert, menge) VALUES(?, ?, ?)");
        Exec(db, "BEGIN");
        for (const Row& row : TheRows().rows) {
            BindRow(insert, row);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(insert);
    }

    TempFolder folder;
    sqlite3* db = nullptr;
};

std::unique_ptr<SqliteSide> sqliteSide;

void BM_SqliteBuildIndex(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqliteSide.reset();
        sqliteSide = std::make_unique<SqliteSide>(false);
        // Filling the table without an index stays outside the timing; only CREATE INDEX is
        // measured.
        sqliteSide->InsertRows();
        state.ResumeTiming();
        const Stopwatch watch;
        Exec(sqliteSide->db, kCreateIndex);
        sqliteTimes.build = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteSeek(benchmark::State& state) {
    if (!sqliteSide) {
        state.SkipWithError("the build benchmark makes the index");
        return;
    }
    sqlite3* db = sqliteSide->db;
    for (auto _ : state) {
        const Stopwatch watch;
        // INDEXED BY makes the prepare fail rather than fall back on another plan. IS also matches
        // a NULL value, which = never does. The rowid is stored in the index, so the table itself
        // is not read.
        sqlite3_stmt* select =
            Prepare(db, "SELECT rowid FROM t INDEXED BY ix WHERE name=? AND wert IS ? AND menge=?");
        // One transaction around all seeks spares SQLite from starting and ending one for each of
        // them.
        Exec(db, "BEGIN");
        for (const int i : TheRows().seekOrder) {
            BindRow(select, TheRows().rows[static_cast<size_t>(i)]);
            // The first match is enough, as on the relation side; the reset drops any further
            // ones.
            if (sqlite3_step(select) != SQLITE_ROW) std::abort();
            sqlite3_reset(select);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(select);
        sqliteTimes.seek = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Times one full pass over the statement, preparing and finalizing included. The rows are stepped
// and counted, their columns not fetched.
void SqliteWalk(benchmark::State& state, const char* sql, Times& best) {
    if (!sqliteSide) {
        state.SkipWithError("the build benchmark makes the index");
        return;
    }
    sqlite3* db = sqliteSide->db;
    for (auto _ : state) {
        const Stopwatch watch;
        sqlite3_stmt* select = Prepare(db, sql);
        Exec(db, "BEGIN");
        int rows = 0;
        int step = sqlite3_step(select);
        while (step == SQLITE_ROW) {
            ++rows;
            step = sqlite3_step(select);
        }
        // Accepts only a regular end after exactly kRows rows.
        if (step != SQLITE_DONE || rows != kRows) std::abort();
        Exec(db, "COMMIT");
        sqlite3_finalize(select);
        KeepBest(best, watch.Elapsed());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteWalk(benchmark::State& state) {
    // The order is that of the index, so SQLite can walk it without sorting.
    SqliteWalk(state,
               "SELECT name, wert, menge FROM t INDEXED BY ix ORDER BY name, wert DESC, menge",
               sqliteTimes.walk);
}

void BM_SqliteWalkBackward(benchmark::State& state) {
    // Every direction is turned round, that of wert included, which is the index read from its
    // end.
    SqliteWalk(state,
               "SELECT name, wert, menge FROM t INDEXED BY ix ORDER BY name DESC, wert, menge DESC",
               sqliteTimes.walkBackward);
}

void BM_SqliteInsert(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        sqliteSide.reset();
        // The index exists before the first row, so every insert also enters a key. Unlike the
        // relation side, SQLite stores the table row too.
        sqliteSide = std::make_unique<SqliteSide>(true);
        state.ResumeTiming();
        const Stopwatch watch;
        sqliteSide->InsertRows();
        sqliteTimes.insert = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// In this order: the seeks and walks need the index the builds made.
BENCHMARK(BM_ZadBuildIndex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadSeek)->Iterations(1)->Unit(benchmark::kMillisecond);
// The passes are the iterations; the walk keeps the best of them itself.
BENCHMARK(BM_ZadWalk)->Iterations(kWalkPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadWalkBackward)->Iterations(kWalkPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadWalkDescending)->Iterations(kWalkPasses)->Unit(benchmark::kMillisecond);
// Has to follow the seek and the walks, because it puts a relation without rows in place of the
// one they use.
BENCHMARK(BM_ZadInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBuildIndex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSeek)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteWalk)->Iterations(kWalkPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteWalkBackward)->Iterations(kWalkPasses)->Unit(benchmark::kMillisecond);
// Comes last for the same reason: it discards the database the seek and the walks read.
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Makes the rows now, so that no benchmark pays for them.
    TheRows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_support::PrintComparison("relation build index (FillIndex)", zadTimes.build, sqliteTimes.build);
    bench_support::PrintComparison("relation insert key per row", zadTimes.insert, sqliteTimes.insert);
    bench_support::PrintComparison("relation random seek", zadTimes.seek, sqliteTimes.seek);
    bench_support::PrintComparison("relation key walk (best)", zadTimes.walk, sqliteTimes.walk);
    bench_support::PrintComparison("relation key walk backward (best)", zadTimes.walkBackward, sqliteTimes.walkBackward);
    // Set against SQLite's ordinary forward walk, the same one as two lines up.
    bench_support::PrintComparison("relation key walk, descent per key", zadTimes.walkDescending, sqliteTimes.walk);
    // Both sides are taken down here, while main still runs, and not among the static objects at
    // program exit.
    zadSide.reset();
    sqliteSide.reset();
    return 0;
}
