// The B-tree beside SQLite on the same work: 1,000,000 inserts of random
// 16-byte keys, then 1,000,000 lookups of those keys in random order, then
// ordered scans over all keys, forward and backward (the B-tree: First, then
// Next from each key it answered, or Last and Prior; SQLite: a SELECT ordered
// by the key, ascending or descending, which walks its index). The forward
// scan runs a third time with the tree told to forget its position before
// every step, so that each step descends from the root as it did before the
// tree remembered where its last answer lay.
//
// Both sides keep the whole tree in a 256 MB page cache and write their file
// without syncing it: the B-tree writes its pages when it is flushed and never
// calls fsync; SQLite runs with synchronous=OFF and journal_mode=OFF in
// exclusive locking mode. SQLite stores the keys as the primary key of a
// WITHOUT ROWID table (a B-tree of the keys alone, compared with memcmp, in
// 4096-byte pages like the B-tree's nodes), inserts them in one transaction
// through one prepared statement and looks them up through another inside one
// read transaction. Insertion times include the final flush or commit.
//
// After the benchmarks the program prints both times and their ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/storage/btree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace {

using bench_support::Exec;
using bench_support::KeepBest;
using bench_support::Prepare;
using bench_support::Stopwatch;
using bench_support::TempFolder;
using bench_support::Times;

constexpr int kKeys = 1000000;
constexpr int32_t kKeyLength = 16;
constexpr int32_t kCacheKb = 256 * 1024;
// Scans are short and read only: the best of several passes is the figure.
constexpr int kScanPasses = 5;

struct Keys {
    Keys() : bytes(static_cast<size_t>(kKeys) * kKeyLength), lookupOrder(kKeys) {
        std::mt19937_64 rng(16);
        for (size_t i = 0; i < bytes.size(); i += 8) {
            const uint64_t v = rng();
            std::memcpy(&bytes[i], &v, 8);
        }
        for (int i = 0; i < kKeys; ++i) lookupOrder[static_cast<size_t>(i)] = i;
        std::shuffle(lookupOrder.begin(), lookupOrder.end(), rng);
    }
    const uint8_t* Key(int i) const { return &bytes[static_cast<size_t>(i) * kKeyLength]; }

    std::vector<uint8_t> bytes;
    std::vector<int> lookupOrder;
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

struct Timings {
    Times insert;
    Times lookup;
    Times scan;  // the best of kScanPasses, as the others
    Times backward;
    Times descending;  // forward, a descent per step
};
Timings zadTimes;
Timings sqliteTimes;

bool KeyLess(const uint8_t* a, const uint8_t* b, void*, uint8_t&) {
    return std::memcmp(a, b, kKeyLength) < 0;
}

// ---- The B-tree ----------------------------------------------------------------

struct ZadSide {
    ZadSide() {
        fs.SetRootDirectory(folder.Path());
        manager.IncreaseCacheLimit(1, kCacheKb);
        tree = std::make_unique<zad::TZadBTree>(
            std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1));
        tree->SetLevel(5);
        tree->SetCompare(nullptr, KeyLess);
        tree->CreateTree(u"keys.ind", tree->NodeSizeFor(kKeyLength), kKeyLength);
        if (tree->Error() != 0) std::abort();
    }
    ~ZadSide() {
        tree->Close();
        tree.reset();
    }

    TempFolder folder;
    zad::TzfOSFileSystem fs;
    zad::TZadPageManager manager;
    std::unique_ptr<zad::TZadBTree> tree;
};

std::unique_ptr<ZadSide> zadSide;

void BM_ZadInsert(benchmark::State& state) {
    const Keys& keys = TheKeys();
    for (auto _ : state) {
        state.PauseTiming();
        zadSide.reset();
        zadSide = std::make_unique<ZadSide>();
        state.ResumeTiming();
        const Stopwatch watch;
        for (int i = 0; i < kKeys; ++i) {
            if (zadSide->tree->Insert(keys.Key(i)) != zad::kBTreeDone) std::abort();
        }
        zadSide->tree->Flush();
        zadTimes.insert = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_ZadLookup(benchmark::State& state) {
    const Keys& keys = TheKeys();
    uint8_t key[kKeyLength];
    if (!zadSide) {
        state.SkipWithError("the insert benchmark builds the tree");
        return;
    }
    for (auto _ : state) {
        const Stopwatch watch;
        for (const int i : keys.lookupOrder) {
            std::memcpy(key, keys.Key(i), kKeyLength);
            if (zadSide->tree->FindNearest(key) != zad::kBTreeDone ||
                std::memcmp(key, keys.Key(i), kKeyLength) != 0) {
                std::abort();
            }
        }
        zadTimes.lookup = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

// forward: First and Next, else Last and Prior; forget: a descent per step.
void ZadScan(benchmark::State& state, bool forward, bool forget, Times& best) {
    uint8_t key[kKeyLength];
    if (!zadSide) {
        state.SkipWithError("the insert benchmark builds the tree");
        return;
    }
    zad::TZadBTree& tree = *zadSide->tree;
    for (auto _ : state) {
        const Stopwatch watch;
        int steps = 0;
        uint8_t answer = forward ? tree.First(key) : tree.Last(key);
        while (answer == zad::kBTreeDone) {
            ++steps;
            if (forget) tree.ForgetPosition();
            answer = forward ? tree.Next(key) : tree.Prior(key);
        }
        if (answer != zad::kBTreeNone || steps != kKeys) std::abort();
        KeepBest(best, watch.Elapsed());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_ZadScan(benchmark::State& state) {
    ZadScan(state, true, false, zadTimes.scan);
}

void BM_ZadScanBackward(benchmark::State& state) {
    ZadScan(state, false, false, zadTimes.backward);
}

void BM_ZadScanDescending(benchmark::State& state) {
    ZadScan(state, true, true, zadTimes.descending);
}

// ---- SQLite --------------------------------------------------------------------

struct SqliteSide {
    SqliteSide() {
        if (sqlite3_open((folder.Path() + "/keys.db").c_str(), &db) != SQLITE_OK) std::abort();
        Exec(db, "PRAGMA page_size=4096");
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        Exec(db, "PRAGMA journal_mode=OFF");
        Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        Exec(db, "CREATE TABLE t(k BLOB PRIMARY KEY) WITHOUT ROWID");
    }
    ~SqliteSide() { sqlite3_close(db); }

    TempFolder folder;
    sqlite3* db = nullptr;
};

std::unique_ptr<SqliteSide> sqliteSide;

void BM_SqliteInsert(benchmark::State& state) {
    const Keys& keys = TheKeys();
    for (auto _ : state) {
        state.PauseTiming();
        sqliteSide.reset();
        sqliteSide = std::make_unique<SqliteSide>();
        state.ResumeTiming();
        const Stopwatch watch;
        sqlite3_stmt* insert = Prepare(sqliteSide->db, "INSERT INTO t(k) VALUES(?)");
        Exec(sqliteSide->db, "BEGIN");
        for (int i = 0; i < kKeys; ++i) {
            sqlite3_bind_blob(insert, 1, keys.Key(i), kKeyLength, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        Exec(sqliteSide->db, "COMMIT");
        sqlite3_finalize(insert);
        sqliteTimes.insert = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SqliteLookup(benchmark::State& state) {
    const Keys& keys = TheKeys();
    if (!sqliteSide) {
        state.SkipWithError("the insert benchmark builds the table");
        return;
    }
    for (auto _ : state) {
        const Stopwatch watch;
        sqlite3_stmt* select = Prepare(sqliteSide->db, "SELECT k FROM t WHERE k=?");
        Exec(sqliteSide->db, "BEGIN");
        for (const int i : keys.lookupOrder) {
            sqlite3_bind_blob(select, 1, keys.Key(i), kKeyLength, SQLITE_STATIC);
            if (sqlite3_step(select) != SQLITE_ROW ||
                std::memcmp(sqlite3_column_blob(select, 0), keys.Key(i), kKeyLength) != 0) {
                std::abort();
            }
            sqlite3_reset(select);
        }
        Exec(sqliteSide->db, "COMMIT");
        sqlite3_finalize(select);
        sqliteTimes.lookup = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void SqliteScan(benchmark::State& state, const char* sql, Times& best) {
    if (!sqliteSide) {
        state.SkipWithError("the insert benchmark builds the table");
        return;
    }
    for (auto _ : state) {
        const Stopwatch watch;
        sqlite3_stmt* select = Prepare(sqliteSide->db, sql);
        Exec(sqliteSide->db, "BEGIN");
        int steps = 0;
        int step = sqlite3_step(select);
        while (step == SQLITE_ROW) {
            if (sqlite3_column_bytes(select, 0) != kKeyLength) std::abort();
            ++steps;
            step = sqlite3_step(select);
        }
        if (step != SQLITE_DONE || steps != kKeys) std::abort();
        Exec(sqliteSide->db, "COMMIT");
        sqlite3_finalize(select);
        KeepBest(best, watch.Elapsed());
    }
    state.SetItemsProcessed(state.iterations() * kKeys);
}

void BM_SqliteScan(benchmark::State& state) {
    SqliteScan(state, "SELECT k FROM t ORDER BY k", sqliteTimes.scan);
}

void BM_SqliteScanBackward(benchmark::State& state) {
    SqliteScan(state, "SELECT k FROM t ORDER BY k DESC", sqliteTimes.backward);
}

// One pass each for inserts and lookups: the lookups need the tree the
// inserts built.
BENCHMARK(BM_ZadInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadScan)->Iterations(kScanPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadScanBackward)->Iterations(kScanPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadScanDescending)->Iterations(kScanPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteLookup)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScan)->Iterations(kScanPasses)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteScanBackward)->Iterations(kScanPasses)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheKeys();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_support::PrintComparison("btree insert (with flush)", zadTimes.insert, sqliteTimes.insert);
    bench_support::PrintComparison("btree random lookup", zadTimes.lookup, sqliteTimes.lookup);
    bench_support::PrintComparison("btree ordered scan (best)", zadTimes.scan, sqliteTimes.scan);
    bench_support::PrintComparison("btree backward scan (best)", zadTimes.backward, sqliteTimes.backward);
    bench_support::PrintComparison("btree scan, descent per key", zadTimes.descending, sqliteTimes.scan);
    zadSide.reset();
    sqliteSide.reset();
    return 0;
}
