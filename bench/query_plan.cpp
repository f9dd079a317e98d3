// The query plan beside SQLite: an equi-join of a table a of 1,000,000 rows
// with a table b of 100,000 rows on a LongInt k, counting the rows.
//
//   ours    "SELECT * FROM a JOIN b ON a.k = b.k" parsed, bound and planned
//           (the plan reads a in physical order and looks b up through an
//           index on k, which it chooses itself); Rewind, then Next to the
//           end.
//   SQLite  a prepared SELECT count(*) FROM a JOIN b ON a.k = b.k over the
//           same rows, with an index on b(k), stepped once.
//
// a.k runs over 0..199,999 so that half the a rows find one b row each; b.k
// is 0..99,999, each once. Both sides keep their data in memory (the
// in-memory relation of the tests, its index in a 256 MB page cache; SQLite
// with a 256 MB cache, no journal, no sync). Each side runs once to warm up;
// the best of three passes counts. After the benchmarks the program prints
// the times and the ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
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
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/query_plan.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

using bench_support::Exec;
using bench_support::Prepare;
using bench_support::Stopwatch;
using bench_support::TempFolder;
using bench_support::Times;

constexpr int kRowsA = 1000000;
constexpr int kRowsB = 100000;
constexpr int kPasses = 3;
constexpr int32_t kCacheKb = 256 * 1024;
constexpr char16_t kQuery[] = u"SELECT * FROM a JOIN b ON a.k = b.k";

struct Keys {
    Keys() {
        std::mt19937 rng(1213);
        a.resize(kRowsA);
        for (int32_t& k : a) k = static_cast<int32_t>(rng() % (2 * kRowsB));
        b.resize(kRowsB);
        for (int i = 0; i < kRowsB; ++i) b[static_cast<size_t>(i)] = i;
        std::shuffle(b.begin(), b.end(), rng);
    }
    std::vector<int32_t> a;
    std::vector<int32_t> b;
};

const Keys& TheKeys() {
    static const Keys keys;
    return keys;
}

Times zadTime;
Times sqliteTime;
int64_t zadRows = -1;
int64_t sqliteRows = -2;

template <class F>
Times Best(F&& pass) {
    pass();  // warms up
    Times best;
    for (int i = 0; i < kPasses; ++i) {
        const Stopwatch watch;
        pass();
        bench_support::KeepBest(best, watch.Elapsed());
    }
    return best;
}

// ---- The plan ----------------------------------------------------------------------

struct ZadSide {
    ZadSide() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        Fill(a, 1, TheKeys().a);
        Fill(b, 2, TheKeys().b);
        session.SetDbContext(&context);
        zad::TSqlParser parser;
        parser.SqlText = zad::WideString(kQuery);
        std::unique_ptr<zad::TZadSqlCommand> statement = parser.FirstStatement(&session);
        query.reset(dynamic_cast<zad::TZadSqlQuery*>(statement.release()));
        if (query == nullptr) std::abort();
        query->AfterParse();
        query->Check(context, 2);
        query->Bind(context, 0);
        if (plan.BuildForSelect(*query, context) != 0) std::abort();
        // b is read by an index on k, a whole.
        if (plan.FindNode(2)->IndexNo < 0 || plan.FindNode(1)->IndexNo >= 0) std::abort();
    }
    ~ZadSide() {
        session.SetDbContext(nullptr);
        accessors.clear();
    }

    void Fill(testsupport::MemRelation& relation, uint16_t slot, const std::vector<int32_t>& keys) {
        relation.SetIndexCacheLimit(kCacheKb);
        relation.AddColumn("k", zad::kColumnLongInt);
        relation.Activate(0);
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
        for (int32_t key : keys) {
            std::fill(record.begin(), record.end(), 0);
            relation.SetLongInt(record.data(), 1, key);
            relation.AppendRecord(record.data(), nullptr);
        }
        session.Attach(slot, &relation);
        accessors.push_back(std::make_unique<zad::TZadAccessor>(session, "Bench", slot));
        session.Attach(slot, &relation, accessors.back().get());
        context.AddAccessor(*accessors.back());
    }

    int64_t Join() {
        int64_t count = 0;
        plan.Rewind();
        while (plan.Next()) ++count;
        return count;
    }

    zad::TZadServices services{1};
    testsupport::MemRelation a{&services, 5, "a.dat"};
    testsupport::MemRelation b{&services, 5, "b.dat"};
    testsupport::FakeLocalSession session{1, &services};
    std::vector<std::unique_ptr<zad::TZadAccessor>> accessors;
    zad::TZadDbContext context{&session, uint8_t{0}};
    std::unique_ptr<zad::TZadSqlQuery> query;
    zad::TZadQueryExecutionPlan plan{&session};
};

void BM_ZadJoin(benchmark::State& state) {
    ZadSide side;
    for (auto _ : state) zadTime = Best([&] { zadRows = side.Join(); });
}

// ---- SQLite ------------------------------------------------------------------------

struct SqliteSide {
    SqliteSide() {
        if (sqlite3_open((folder.Path() + "/plan.db").c_str(), &db) != SQLITE_OK) std::abort();
        Exec(db, "PRAGMA page_size=4096");
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        Exec(db, "PRAGMA journal_mode=OFF");
        Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        Exec(db, "CREATE TABLE a(k INTEGER)");
        Exec(db, "CREATE TABLE b(k INTEGER)");
        Fill("INSERT INTO a VALUES(?)", TheKeys().a);
        Fill("INSERT INTO b VALUES(?)", TheKeys().b);
        Exec(db, "CREATE INDEX bk ON b(k)");
        join = Prepare(db, "SELECT count(*) FROM a JOIN b ON a.k = b.k");
    }
    ~SqliteSide() {
        sqlite3_finalize(join);
        sqlite3_close(db);
    }

    void Fill(const char* sql, const std::vector<int32_t>& keys) {
        sqlite3_stmt* insert = Prepare(db, sql);
        Exec(db, "BEGIN");
        for (int32_t key : keys) {
            sqlite3_bind_int(insert, 1, key);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(insert);
    }

    int64_t Join() {
        if (sqlite3_step(join) != SQLITE_ROW) std::abort();
        const int64_t count = sqlite3_column_int64(join, 0);
        sqlite3_reset(join);
        return count;
    }

    TempFolder folder;
    sqlite3* db = nullptr;
    sqlite3_stmt* join = nullptr;
};

void BM_SqliteJoin(benchmark::State& state) {
    SqliteSide side;
    for (auto _ : state) sqliteTime = Best([&] { sqliteRows = side.Join(); });
}

BENCHMARK(BM_ZadJoin)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteJoin)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheKeys();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (zadTime.wall > 0 && sqliteTime.wall > 0) {
        bench_support::PrintComparison("equi-join 1,000,000 x 100,000", zadTime, sqliteTime);
        std::printf("rows: plan %lld, SQLite %lld\n", static_cast<long long>(zadRows),
                    static_cast<long long>(sqliteRows));
        if (zadRows != sqliteRows) return 1;
    }
    return 0;
}
