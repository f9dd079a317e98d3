// An SQL search condition over 1,000,000 rows: a = 2 * b + 1 AND
// c LIKE 'ab%', evaluated row by row through an evaluation context over an
// in-memory level-4 table, beside SQLite counting the same rows of an
// in-memory table with SELECT count(*) and the same condition
// (case_sensitive_like=ON, as LIKE respects case here). Both counts must
// agree.
//
// After Google Benchmark's table the program prints both times and the
// condition's speed as a multiple of SQLite's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_search_condition.h"
#include "tests/engine/sql/sql_fixture.h"

namespace {

using namespace zad;

// Counts the rows matching one condition twice over the same generated data: by walking an engine
// accessor and testing a bound condition, and by a SQLite count query. Both benchmarks take their
// rows from one shared list and leave their counts in globals. The reporter collects the times
// while the benchmarks run and prints the comparison at the end, and main turns differing counts
// into exit code 1.
constexpr int32_t kRows = 1'000'000;
// Both parsers get this same text, so it has to stay within the syntax both accept and name
// columns that both tables have.
constexpr char kCondition[] = "a = 2 * b + 1 AND c LIKE 'ab%'";
// Four of the eight texts start with "ab", so about half the rows pass the LIKE part.
const char* const kTexts[] = {"abc", "abx", "xab", "ab", "ba", "abcdef", "b", "aab"};

struct TRow {
    int32_t a;
    int32_t b;
    const char* c;
};

const std::vector<TRow>& Rows() {
    static const std::vector<TRow> rows = [] {
        // A fixed seed gives the same rows on each run, so counts and times of different runs can
        // be compared.
        std::mt19937 random(42);
        std::vector<TRow> list;
        list.reserve(kRows);
        for (int32_t i = 0; i < kRows; ++i) {
            const int32_t b = static_cast<int32_t>(random() % 50);
            // A third of the rows are made to satisfy a = 2 * b + 1, for example b = 7 with a =
            // 15. The others draw a from 0 to 100 and match by chance about once in 101.
            const int32_t a = random() % 3 == 0 ? 2 * b + 1 : static_cast<int32_t>(random() % 101);
            list.push_back({a, b, kTexts[random() % std::size(kTexts)]});
        }
        return list;
    }();
    return rows;
}

// The start values differ, so a run where one or both benchmarks were filtered out ends as a
// mismatch rather than as agreement.
int64_t g_oursCount = -1;
int64_t g_sqliteCount = -2;

// The session, its table and the bound condition.
struct TZadSide {
    TZadSide() {
        session.OpenLanguage(std::make_unique<TZadCoreCoder>(services),
                             std::make_unique<TZadCoreSolver>(&services));
        // Columns are numbered from 1 in the order they are added; the StoreValue calls below rely
        // on a = 1, b = 2, c = 3.
        table.AddColumn("a", kColumnLongInt, kColumnFlagNullable);
        table.AddColumn("b", kColumnLongInt, kColumnFlagNullable);
        table.AddColumn("c", kColumnString, kColumnFlagNullable, 20);
        table.Activate(0);
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
        for (const TRow& row : Rows()) {
            // The one buffer serves all rows, so it is initialised again before each row is
            // stored.
            table.InitRecord(record.data());
            TZadVariant value;
            value.SetInteger(row.a);
            table.StoreValue(record.data(), 1, value);
            value.SetInteger(row.b);
            table.StoreValue(record.data(), 2, value);
            value.SetString(rtl::AnsiToWide(row.c));
            table.StoreValue(record.data(), 3, value);
            table.AppendRecord(record.data(), nullptr);
        }
        accessor =
            std::make_unique<testsupport::FakeAccessor>(table, 1, &services, &session.Context());
        session.Attach(1, &table, accessor.get());
        TSqlParser parser;
        parser.SqlText = rtl::AnsiToWide(kCondition);
        // The condition has to pass through parsing, AfterParse and Bind, in this order, before
        // Count tests it.
        condition = parser.ParseLoneSearchCondition(&session);
        parser.ExpectEnd();
        condition->AfterParse();
        condition->Bind(session.Context(), 0, {}, nullptr);
    }
    // A destructor's body runs before the members are destroyed, so the session lets go of the
    // table and the accessor while both still exist.
    ~TZadSide() { session.Detach(1); }

    int64_t Count() {
        int64_t count = 0;
        for (int16_t r = accessor->First(); r == 0; r = accessor->Next()) {
            // IsTrue takes no row: it judges the one the accessor stands on, which ties it to the
            // First and Next calls of this loop.
            if (condition->IsTrue()) ++count;
        }
        return count;
    }

    // The table and the session keep a pointer to services, so it is declared first and thereby
    // destroyed last.
    TZadServices services{1};
    testsupport::MemRelation table{&services, 4, "t.dat"};
    testsupport::FakeLocalSession session{1, &services};
    std::unique_ptr<testsupport::FakeAccessor> accessor;
    std::unique_ptr<TZadSearchCondition> condition;
};

void BM_SqlCondition(benchmark::State& state) {
    TZadSide side;
    for (auto _ : state) {
        g_oursCount = side.Count();
        benchmark::DoNotOptimize(g_oursCount);
    }
    state.counters["rows"] = static_cast<double>(g_oursCount);
    state.SetItemsProcessed(state.iterations() * kRows);
}
// The iteration count and real time become part of the benchmark's reported name, which Finalize
// uses as its key. Change them here and the key must follow, or the comparison finds no time.
BENCHMARK(BM_SqlCondition)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SqliteCount(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "PRAGMA case_sensitive_like=ON", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "CREATE TABLE t(a INTEGER, b INTEGER, c TEXT)", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?)", -1, &insert, nullptr);
    for (const TRow& row : Rows()) {
        sqlite3_bind_int(insert, 1, row.a);
        sqlite3_bind_int(insert, 2, row.b);
        // SQLITE_STATIC makes SQLite use the pointer without copying; that holds because the texts
        // are string literals.
        sqlite3_bind_text(insert, 3, row.c, -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* count = nullptr;
    const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + kCondition;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &count, nullptr) != SQLITE_OK) {
        // The message belongs to the connection, so it is passed on before the close.
        state.SkipWithError(sqlite3_errmsg(db));
        sqlite3_close(db);
        return;
    }
    for (auto _ : state) {
        // count(*) without grouping yields exactly one row, so one step is enough. The value is
        // read before the reset, which readies the statement for the next iteration.
        sqlite3_step(count);
        g_sqliteCount = sqlite3_column_int64(count, 0);
        sqlite3_reset(count);
    }
    state.counters["rows"] = static_cast<double>(g_sqliteCount);
    state.SetItemsProcessed(state.iterations() * kRows);
    sqlite3_finalize(count);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteCount)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The console table, then both times side by side.
class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type == Run::RT_Iteration) {
                // The time per iteration in the benchmark's own unit, here milliseconds.
                milliseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A missing key yields 0, which the test below uses to leave out the comparison.
        const double ours = milliseconds_["BM_SqlCondition/iterations:5/real_time"];
        const double theirs = milliseconds_["BM_SqliteCount/iterations:5/real_time"];
        std::printf("\n%s over %d rows\n", kCondition, kRows);
        std::printf("rows found: %lld here, %lld by SQLite%s\n",
                    static_cast<long long>(g_oursCount), static_cast<long long>(g_sqliteCount),
                    g_oursCount == g_sqliteCount ? "" : "  MISMATCH");
        if (ours > 0 && theirs > 0) {
            std::printf("%14s %14s %10s\n%14.1f %14.1f %9.2fx\n", "condition ms", "SQLite ms",
                        "SQLite/us", ours, theirs, theirs / ours);
        }
    }

private:
    std::map<std::string, double> milliseconds_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    PairReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return g_oursCount == g_sqliteCount ? 0 : 1;
}
