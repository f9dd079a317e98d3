// Parsing and printing SQL statements: 100,000 statements of a mixed set
// (queries with joins, grouping, subqueries and set operations, INSERT,
// UPDATE, DELETE) parsed into statement trees and printed back as SQL,
// beside SQLite preparing the same statements in its own spelling
// (sqlite3_prepare_v2 and sqlite3_finalize) against the same two tables.
//
// After Google Benchmark's table the program prints both times and the
// parser's speed as a multiple of SQLite's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_parser.h"

namespace {

using namespace zad;

// Takes the same statements through two parsers: the engine's, which builds a tree and prints it
// back, and SQLite's, which prepares them against two empty tables. Both benchmarks cycle through
// one list of pairs until kStatements are done and store the number done in a global. The reporter
// notes the time of each as it finishes and prints both at the end; main returns 1 when the
// numbers differ.
constexpr int kStatements = 100'000;

// One statement in both spellings. They are alike except in the last pair, where SUBSTRING(s FROM
// 2 FOR 3) stands beside substr(s, 2, 3).
struct TStatementPair {
    const char16_t* Ours;
    const char* Sqlite;
};

// A statement added here may use only the tables and columns that BM_SqlitePrepare creates, as
// SQLite resolves names while preparing. With eight pairs, 100,000 statements run each pair 12,500
// times.
const TStatementPair kSet[] = {
    {u"SELECT a, b FROM t WHERE a > 10 AND s LIKE 'ab%' ORDER BY b DESC",
     "SELECT a, b FROM t WHERE a > 10 AND s LIKE 'ab%' ORDER BY b DESC"},
    {u"SELECT t.a, COUNT(*) FROM t JOIN u ON t.a = u.a WHERE u.x = 'x' GROUP BY t.a HAVING "
     u"COUNT(*) > 1",
     "SELECT t.a, COUNT(*) FROM t JOIN u ON t.a = u.a WHERE u.x = 'x' GROUP BY t.a HAVING "
     "COUNT(*) > 1"},
    {u"INSERT INTO t (a, b, s) VALUES (1, 2, 'abc')",
     "INSERT INTO t (a, b, s) VALUES (1, 2, 'abc')"},
    {u"UPDATE t SET b = b + 1, s = 'x' WHERE a = 5", "UPDATE t SET b = b + 1, s = 'x' WHERE a = 5"},
    {u"DELETE FROM t WHERE a BETWEEN 1 AND 10 OR s IS NULL",
     "DELETE FROM t WHERE a BETWEEN 1 AND 10 OR s IS NULL"},
    {u"SELECT a FROM t WHERE a IN (SELECT a FROM u WHERE x <> 'y') UNION SELECT a FROM u",
     "SELECT a FROM t WHERE a IN (SELECT a FROM u WHERE x <> 'y') UNION SELECT a FROM u"},
    {u"SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = t.a)",
     "SELECT * FROM t WHERE EXISTS (SELECT * FROM u WHERE u.a = t.a)"},
    {u"SELECT CASE WHEN a > 1 THEN 'x' ELSE 'y' END, SUBSTRING(s FROM 2 FOR 3) FROM t",
     "SELECT CASE WHEN a > 1 THEN 'x' ELSE 'y' END, substr(s, 2, 3) FROM t"},
};

// Unequal start values make a run without either benchmark, for instance under a filter, count as
// a mismatch.
int64_t g_oursDone = -1;
int64_t g_sqliteDone = -2;

void BM_ParseAndPrint(benchmark::State& state) {
    std::vector<std::u16string> texts;
    // The strings are made once, ahead of the timing loop.
    for (const TStatementPair& pair : kSet) texts.emplace_back(pair.Ours);
    for (auto _ : state) {
        int64_t done = 0;
        size_t printed = 0;
        for (int i = 0; i < kStatements; ++i) {
            // Parser and tree live for one pass, so building and freeing them is part of the time,
            // as sqlite3_finalize is on the other side.
            TSqlParser parser;
            parser.SqlText = texts[static_cast<size_t>(i) % texts.size()];
            std::unique_ptr<TZadSqlCommand> statement = parser.FirstStatement(nullptr);
            // Adding up the lengths uses the printed text, so the compiler cannot drop the
            // printing as dead work.
            printed += statement->GetSqlText().size();
            ++done;
        }
        benchmark::DoNotOptimize(printed);
        g_oursDone = done;
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
}
BENCHMARK(BM_ParseAndPrint)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

void BM_SqlitePrepare(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // The tables stay empty: the statements are prepared but never stepped.
    sqlite3_exec(db,
                 "CREATE TABLE t(a INTEGER, b INTEGER, s TEXT); CREATE TABLE u(a INTEGER, x TEXT)",
                 nullptr, nullptr, nullptr);
    for (auto _ : state) {
        int64_t done = 0;
        for (int i = 0; i < kStatements; ++i) {
            sqlite3_stmt* statement = nullptr;
            const char* sql = kSet[static_cast<size_t>(i) % std::size(kSet)].Sqlite;
            // A statement SQLite refuses ends the benchmark before g_sqliteDone is set, so the
            // program also exits with 1.
            if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
                state.SkipWithError(sqlite3_errmsg(db));
                sqlite3_close(db);
                return;
            }
            // An unfinalized statement would keep sqlite3_close from closing the connection.
            sqlite3_finalize(statement);
            ++done;
        }
        g_sqliteDone = done;
    }
    state.SetItemsProcessed(state.iterations() * kStatements);
    sqlite3_close(db);
}
// The suffix "/iterations:5/real_time" of the reported name comes from these settings, and
// Finalize looks the time up under it.
BENCHMARK(BM_SqlitePrepare)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// The console table, then both times side by side.
class PairReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            // Aggregates such as mean or median have another run type and are passed over.
            if (run.run_type == Run::RT_Iteration) {
                milliseconds_[run.benchmark_name()] = run.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        // A benchmark that did not run gives 0 here, and the time table below is then skipped.
        const double ours = milliseconds_["BM_ParseAndPrint/iterations:5/real_time"];
        const double theirs = milliseconds_["BM_SqlitePrepare/iterations:5/real_time"];
        std::printf("\n%d statements of a mixed set of %zu\n", kStatements, std::size(kSet));
        std::printf("statements done: %lld here, %lld by SQLite%s\n",
                    static_cast<long long>(g_oursDone), static_cast<long long>(g_sqliteDone),
                    g_oursDone == g_sqliteDone ? "" : "  MISMATCH");
        // SQLite's time over the parser's: 300 ms against 150 ms prints 2.00x, so above 1 the
        // engine's parser was faster.
        if (ours > 0 && theirs > 0) {
            std::printf("%18s %18s %10s\n%18.1f %18.1f %9.2fx\n", "parse+print ms",
                        "SQLite prepare ms", "SQLite/us", ours, theirs, theirs / ours);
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
    return g_oursDone == g_sqliteDone ? 0 : 1;
}
