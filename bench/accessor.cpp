// The record accessor beside SQLite on the same 1,000,000 rows of a name, a
// place and a price, with an index on the name:
//
//   browse    the condition "Name von 'M' bis 'P' and Preis > 500": the
//             accessor takes the name range from the condition's analysis
//             (SetConditionRange), walks it in name order (First, Next),
//             evaluates the condition on each record and reads Name and Preis
//             of each that passes; beside a prepared
//             SELECT Name, Preis FROM t WHERE Name BETWEEN 'M' AND 'P'
//             AND Preis > 500 ORDER BY Name. The bounds fall between the
//             generated names, so both give the same rows; they are counted.
//   findkey   100,000 FindKey of random names (their keys made before) and a
//             read of Preis, beside a prepared SELECT Preis FROM t WHERE
//             Name = ? stepped once.
//
// The accessor reads an in-memory relation through the tests' session, its
// index in a 256 MB page cache; SQLite keeps its file in a 256 MB cache and
// never syncs. Each side runs once to warm up; the best of three passes
// counts. After the benchmarks the program prints the times and the ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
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
#include "engine/storage/index_file.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

using bench_support::Clock;
using bench_support::Seconds;
using bench_support::Exec;
using bench_support::Prepare;
using bench_support::TempFolder;

// The captions printed in main spell out this count and the number of lookups as text, so change
// them together.
constexpr int kRows = 1000000;
constexpr int kLookups = 100000;
constexpr int kPasses = 3;
// In kilobytes: 256 * 1024 = 262144 KB, which is 256 MB. Both sides take their limit from here.
constexpr int32_t kCacheKb = 256 * 1024;
constexpr char16_t kCondition[] = u"Name von 'M' bis 'P' and Preis > 500";
// Has to select the same rows as kCondition, because main compares the counts. "Mabcde" sorts
// after "M" and is in, "Pabcde" sorts after "P" and is out, so the names starting with M, N and O
// remain.
constexpr const char* kBrowseSql =
    "SELECT Name, Preis FROM t WHERE Name BETWEEN 'M' AND 'P' AND Preis > 500 ORDER BY Name";

struct Row {
    std::string name;
    std::string place;
    double price;
};

// Names are a capital and five to nine small letters: every name lies strictly
// between two one-letter bounds, whether compared by bytes or by collation.
struct Rows {
    Rows() {
        // The fixed seed gives both sides and every run the same data. The raw generator output is
        // reduced with %, since the standard distributions may differ between libraries.
        std::mt19937_64 rng(2301);
        // A million rows drawn from 50,000 names make about 20 rows per name, so the index holds
        // many duplicates.
        std::vector<std::string> names(50000);
        for (std::string& name : names) {
            name += static_cast<char>('A' + rng() % 26);
            const int length = 5 + static_cast<int>(rng() % 5);
            for (int k = 0; k < length; ++k) name += static_cast<char>('a' + rng() % 26);
        }
        std::vector<std::string> places(200);
        for (std::string& place : places) {
            place += static_cast<char>('A' + rng() % 26);
            for (int k = 0; k < 7; ++k) place += static_cast<char>('a' + rng() % 26);
        }
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            // Prices run from 0.00 to 999.99, so about half of the rows in the name range pass:
            // 50001 gives 500.01 and passes, 50000 gives 500.00 and does not.
            rows.push_back({names[rng() % names.size()], places[rng() % places.size()],
                            static_cast<double>(rng() % 100000) / 100.0});
        }
        // Drawn from the same pool as the rows, so the searches are expected to hit; both sides
        // abort on a miss.
        for (int i = 0; i < kLookups; ++i) lookups.push_back(names[rng() % names.size()]);
    }
    std::vector<Row> rows;
    std::vector<std::string> lookups;
};

const Rows& TheRows() {
    // Built on the first call and kept until the program ends, which the SQLite side relies on
    // when it binds the strings without copying them.
    static const Rows rows;
    return rows;
}

struct Timings {
    double browse = 0;
    double findKey = 0;
};
Timings zadTimes;
Timings sqliteTimes;
// Negative means that the browse has not run. main compares the counts only when both are set, so
// running a selection of the benchmarks does not fail.
int64_t zadBrowsed = -1;
int64_t sqliteBrowsed = -2;

// ---- The accessor ------------------------------------------------------------------

constexpr uint16_t kSlot = 1;
// Columns are numbered from 1 in the order of the AddColumn calls: Name 1, Ort 2, Preis 3.
constexpr int32_t kName = 1, kPreis = 3;

// Loads the rows, builds the index, compiles the condition and prepares the search keys in its
// constructor, so that Browse and FindKeys time the access alone. Any setup step that reports a
// failure aborts, as its timings would mean nothing.
struct ZadSide {
    ZadSide() {
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        relation.SetIndexCacheLimit(kCacheKb);
        relation.AddColumn("Name", zad::kColumnString, 0, 20);
        relation.AddColumn("Ort", zad::kColumnString, 0, 20);
        relation.AddColumn("Preis", zad::kColumnFloat);
        relation.Activate(0);
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
        for (const Row& row : TheRows().rows) {
            // One buffer serves all rows; clearing it keeps bytes of a longer name from staying
            // behind a shorter one.
            std::fill(record.begin(), record.end(), 0);
            relation.SetString(record.data(), 1, row.name);
            relation.SetString(record.data(), 2, row.place);
            relation.SetFloat(record.data(), 3, row.price);
            relation.AppendRecord(record.data(), nullptr);
        }
        // The accessor is constructed for a slot of the session, so the relation is attached first
        // without it and then again together with it.
        session.Attach(kSlot, &relation);
        accessor = std::make_unique<zad::TZadAccessor>(session, "Bench", kSlot);
        session.Attach(kSlot, &relation, accessor.get());
        context = std::make_unique<zad::TZadDbContext>(&session, *accessor);
        session.SetDbContext(context.get());
        index = relation.CreateIndexFromText("NameIdx", u"Name", {}, kRows, false);
        if (index < 0) std::abort();
        zad::TZadTableSet tables;
        if (services.Coder()->Compile(0, kSlot, kCondition, tables, condition) != 0) std::abort();
        keys.resize(kLookups);
        for (int i = 0; i < kLookups; ++i) {
            std::vector<zad::TZadVariant> values(1);
            values[0].SetString(rtl::AnsiToWide(TheRows().lookups[static_cast<size_t>(i)]));
            // The index itself tells how large a key buffer must be, so the index has to exist
            // before the keys are made.
            keys[static_cast<size_t>(i)].resize(
                static_cast<size_t>(relation.GetIndexFile(index)->KeyBufferSize()));
            if (relation.KeyFromValues(index, values, keys[static_cast<size_t>(i)].data(), 1) !=
                0) {
                std::abort();
            }
        }
    }
    ~ZadSide() {
        // Taken down in reverse order of construction: the session lets go of the context before
        // it is destroyed, and the context goes before the accessor it was built on.
        session.SetDbContext(nullptr);
        context.reset();
        accessor.reset();
    }

    int64_t Browse() {
        zad::TZadAccessor& a = *accessor;
        zad::TZadSolver& solver = *services.Solver();
        // Starts each pass without an index, so that SetConditionRange has to find the name index
        // by itself.
        a.SetAccess(0, zad::TZadAccessor::kNoIndexNumber);
        a.SetConditionRange(
            std::span(reinterpret_cast<const uint8_t*>(condition.data()), condition.size()));
        // Without the name index the loop would time a different kind of walk, and the comparison
        // with SQLite's index would be void.
        if (a.GetIndexNumber() != index) std::abort();
        int64_t count = 0;
        zad::TZadVariant name;
        zad::TZadVariant price;
        // Any nonzero result ends the walk. If it ended too early, the count would differ from
        // SQLite's and main would return 1.
        for (int16_t r = a.First(); r == 0; r = a.Next()) {
            uint16_t usage = 0;
            int16_t error = 0;
            if (!solver.EvaluateCondition(0, condition, usage, error, zad::kModeExecute)) continue;
            if (error > 0) std::abort();
            // Both fields are read though only the count is kept, to match the two columns that
            // the SELECT delivers.
            a.FetchFieldValue(zad::kModeExecute, kName, name);
            a.FetchFieldValue(zad::kModeExecute, kPreis, price);
            ++count;
        }
        return count;
    }

    void FindKeys() {
        zad::TZadAccessor& a = *accessor;
        a.SetAccess(2, index);
        zad::TZadVariant price;
        for (const std::vector<uint8_t>& key : keys) {
            bool exact = true;
            if (a.FindKey(index, key.data(), exact) <= 0) std::abort();
            // Reads the price of the record found, as the SQLite side does after its step.
            a.FetchFieldValue(zad::kModeExecute, kPreis, price);
        }
    }

    // Declared before relation and session because both receive its address when they are
    // constructed; it is also destroyed after them.
    zad::TZadServices services{1};
    testsupport::MemRelation relation{&services, 5, "Waren.dat"};
    testsupport::FakeLocalSession session{1, &services};
    std::unique_ptr<zad::TZadAccessor> accessor;
    std::unique_ptr<zad::TZadDbContext> context;
    int16_t index = -1;
    std::string condition;
    std::vector<std::vector<uint8_t>> keys;
};

std::unique_ptr<ZadSide> zadSide;

ZadSide& Zad() {
    // Built on first use and shared by both accessor benchmarks, so a run that selects only SQLite
    // does not load this side.
    if (!zadSide) zadSide = std::make_unique<ZadSide>();
    return *zadSide;
}

// Runs the pass four times and returns the shortest of the last three: times of 0.90, 0.80 and
// 0.85 s give 0.80. The minimum is the value least disturbed by other load on the machine.
template <class F>
double Best(F&& pass) {
    pass();  // warms up
    double best = 1e30;
    for (int i = 0; i < kPasses; ++i) {
        const Clock::time_point start = Clock::now();
        pass();
        best = std::min(best, Seconds(start));
    }
    return best;
}

void BM_ZadBrowse(benchmark::State& state) {
    // Fetched before the timed loop, so loading the rows does not count towards the benchmark's
    // own time.
    ZadSide& side = Zad();
    for (auto _ : state) {
        // The library's own figure covers all four passes; the closing table uses the best single
        // pass stored here.
        zadTimes.browse = Best([&] { zadBrowsed = side.Browse(); });
    }
}

void BM_ZadFindKey(benchmark::State& state) {
    ZadSide& side = Zad();
    for (auto _ : state) zadTimes.findKey = Best([&] { side.FindKeys(); });
}

// ---- SQLite ------------------------------------------------------------------------

struct SqliteSide {
    SqliteSide() {
        if (sqlite3_open((folder.Path() + "/accessor.db").c_str(), &db) != SQLITE_OK) std::abort();
        // The page size applies only while the database is still empty, so it is set before the
        // table is created.
        Exec(db, "PRAGMA page_size=4096");
        // SQLite reads a negative cache size as kilobytes and a positive one as a number of pages.
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        Exec(db, "PRAGMA journal_mode=OFF");
        Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        Exec(db, "CREATE TABLE t(Name TEXT, Ort TEXT, Preis REAL)");
        sqlite3_stmt* insert = Prepare(db, "INSERT INTO t VALUES(?, ?, ?)");
        // One transaction around all inserts; otherwise each of the million rows would be
        // committed on its own.
        Exec(db, "BEGIN");
        for (const Row& row : TheRows().rows) {
            sqlite3_bind_text(insert, 1, row.name.data(), static_cast<int>(row.name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, row.place.data(), static_cast<int>(row.place.size()),
                              SQLITE_STATIC);
            sqlite3_bind_double(insert, 3, row.price);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(insert);
        // Built after the load, which is cheaper than updating it with every insert, and before
        // the statements are prepared, so their plans can use it.
        Exec(db, "CREATE INDEX ix ON t(Name)");
        browse = Prepare(db, kBrowseSql);
        lookup = Prepare(db, "SELECT Preis FROM t WHERE Name = ?");
    }
    ~SqliteSide() {
        // The statements go first: sqlite3_close refuses to close a connection that still has
        // unfinalized ones.
        sqlite3_finalize(browse);
        sqlite3_finalize(lookup);
        sqlite3_close(db);
    }

    int64_t Browse() {
        int64_t count = 0;
        while (sqlite3_step(browse) == SQLITE_ROW) {
            const unsigned char* name = sqlite3_column_text(browse, 0);
            const double price = sqlite3_column_double(browse, 1);
            // Touches both columns of every row and also checks the filter, since a price of
            // exactly 500 must not appear.
            if (name == nullptr || price <= 500) std::abort();
            ++count;
        }
        // Rewinds the statement so that the next pass starts at the first row again.
        sqlite3_reset(browse);
        return count;
    }

    void Lookups() {
        for (const std::string& name : TheRows().lookups) {
            sqlite3_bind_text(lookup, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
            // A name has about 20 rows, but one step is enough: like FindKey, the lookup needs a
            // single match.
            if (sqlite3_step(lookup) != SQLITE_ROW) std::abort();
            // Keeps the compiler from dropping the unused result.
            benchmark::DoNotOptimize(sqlite3_column_double(lookup, 0));
            // A statement must be reset before the next name can be bound to it.
            sqlite3_reset(lookup);
        }
    }

    TempFolder folder;
    sqlite3* db = nullptr;
    sqlite3_stmt* browse = nullptr;
    sqlite3_stmt* lookup = nullptr;
};

std::unique_ptr<SqliteSide> sqliteSide;

SqliteSide& Sqlite() {
    if (!sqliteSide) sqliteSide = std::make_unique<SqliteSide>();
    return *sqliteSide;
}

void BM_SqliteBrowse(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        sqliteTimes.browse = Best([&] { sqliteBrowsed = side.Browse(); });
    }
}

void BM_SqliteFindKey(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) sqliteTimes.findKey = Best([&] { side.Lookups(); });
}

// One iteration is enough because Best repeats the pass itself; without the limit the library
// would choose its own count and repeat all four passes each time.
BENCHMARK(BM_ZadBrowse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZadFindKey)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteBrowse)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFindKey)->Iterations(1)->Unit(benchmark::kMillisecond);

void PrintRow(const char* what, double ours, double theirs) {
    // A time still at 0 means that side was not selected, so no ratio can be formed and the line
    // is left out.
    if (ours <= 0 || theirs <= 0) return;
    // The ratio is SQLite's time over the accessor's: 0.5 s against 1.0 s prints 2.00x, so above 1
    // the accessor is faster.
    std::printf("%-34s %10.3f s %10.3f s %8.2fx\n", what, ours, theirs, theirs / ours);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Generates the data before any benchmark starts, so that neither side carries the cost.
    TheRows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-34s %12s %12s %9s\n", "1,000,000 rows", "accessor", "SQLite",
                "SQLite/accessor");
    PrintRow("filtered browse by name range", zadTimes.browse, sqliteTimes.browse);
    PrintRow("100,000 FindKey / point lookups", zadTimes.findKey, sqliteTimes.findKey);
    if (zadBrowsed >= 0 && sqliteBrowsed >= 0) {
        std::printf("rows passing: accessor %lld, SQLite %lld\n",
                    static_cast<long long>(zadBrowsed), static_cast<long long>(sqliteBrowsed));
        // Different counts mean the two sides did not do the same work; the exit code tells a
        // calling script.
        if (zadBrowsed != sqliteBrowsed) return 1;
    }
    // Both sides are taken down here while everything they use still exists, not during the
    // destruction of globals after main.
    zadSide.reset();
    sqliteSide.reset();
    return 0;
}
