// The condition evaluator against SQLite: two filters compiled from source
// text, evaluated record by record as a prepared condition evaluates them
// (mode 3, the skip marks of a first run in place), beside SQLite's prepared
// count(*) with the same WHERE over the same rows in an in-memory database.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/pair_reporter.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/storage/column_layout.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

// Both sides get their rows from the same three functions of the row number, so they hold
// identical data and must count the same matches. The session and the SQLite database are each
// built on first use and then shared by the benchmarks of their side, which keeps the million
// inserts out of the timed loops and from being repeated. Each benchmark compiles or prepares its
// condition once, counts the matching rows in every iteration and reports the count as "matches".
// main replaces the library's own and names which two benchmarks belong together.
constexpr int32_t kRows = 1'000'000;
constexpr uint16_t kArtikel = 1;
constexpr std::array<const char*, 7> kNames = {"Robert", "Anna",  "Roberta", "Otto",
                                               "rob",    "Bernd", "Rosa"};

// The row r of both sides: Name, Preis, Menge.
const char* NameOf(int32_t r) {
    // The names repeat every 7 rows, prices every 400 and quantities every 13. These periods have
    // no common factor, so the columns vary independently of each other.
    return kNames[static_cast<size_t>(r) % kNames.size()];
}
double PreisOf(int32_t r) {
    // Prices run from 0.00 to 3.99: row 201 has 2.01 and satisfies Preis > 2, row 200 has 2.00 and
    // does not.
    return (r % 400) * 0.01;
}
int32_t MengeOf(int32_t r) {
    return r % 13;
}

// A session with its compiler and interpreter and one table, Artikel (Name
// string 20, Preis Float, Menge LongInt), of kRows rows.
struct Session {
    // The accessor is built on relation, so relation must stay declared before it; members are
    // initialized in the order of their declaration, not of this list.
    Session() : session(1, &services), relation(&services), accessor(relation, kArtikel) {
        auto solver = std::make_unique<zad::TZadCoreSolver>(&services);
        core = solver.get();
        auto coder = std::make_unique<zad::TZadCoreCoder>(services);
        compiler = coder.get();
        session.OpenLanguage(std::move(coder), std::move(solver));
        relation.AddColumn("Name", zad::kColumnString, 0, 20);
        relation.AddColumn("Preis", zad::kColumnFloat);
        relation.AddColumn("Menge", zad::kColumnLongInt);
        relation.Activate(0);
        session.Attach(kArtikel, &relation, &accessor);
        session.Context().SetPrimaryTable(kArtikel);
        session.Context().SetCurrentRelation(kArtikel);
        // Sized only after Activate, when all the columns are in place. The one buffer serves
        // every row, as each pass overwrites all three columns.
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
        for (int32_t r = 0; r < kRows; ++r) {
            relation.SetString(record.data(), 1, NameOf(r));
            relation.SetFloat(record.data(), 2, PreisOf(r));
            relation.SetLongInt(record.data(), 3, MengeOf(r));
            relation.AppendRecord(record.data(), nullptr);
        }
    }
    // Returns the compiled code by value, so every caller has its own copy to run. The result of
    // Compile is not passed on; CountInLanguage takes an empty string as failure.
    std::string Compile(std::u16string_view text) {
        zad::TZadTableSet tables;
        std::string code;
        compiler->Compile(0, kArtikel, zad::WideString(text), tables, code);
        return code;
    }

    zad::TZadServices services{1};
    testsupport::FakeLocalSession session;
    testsupport::MemRelation relation;
    testsupport::FakeAccessor accessor;
    zad::TZadCoreSolver* core = nullptr;
    zad::TZadCoreCoder* compiler = nullptr;
};

// Built at the first call and kept until the program ends. The library may call a benchmark
// function several times to settle the iteration count, and the rows are not filled anew for that.
Session& TheSession() {
    static Session session;
    return session;
}

void CountInLanguage(benchmark::State& state, std::u16string_view text) {
    Session& s = TheSession();
    std::string code = s.Compile(text);
    if (code.empty()) {
        state.SkipWithError("the condition does not compile");
        return;
    }
    uint16_t usage = 0;
    int16_t error = 0;
    // The first run inserts the skip marks, as a prepared condition's does.
    s.accessor.First();
    // This run works on the local code string, which the timed loop goes on using, so the marks
    // are already there when timing starts. Its result is not counted.
    s.core->EvaluateCondition(0, code, usage, error, zad::kModeExecute);
    int64_t count = 0;
    for (auto _ : state) {
        // Starts again in every iteration, so that "matches" is the count of one pass and not the
        // sum over all of them.
        count = 0;
        for (int16_t r = s.accessor.First(); r == 0; r = s.accessor.Next()) {
            if (s.core->EvaluateCondition(0, code, usage, error, zad::kModeExecute)) ++count;
        }
        benchmark::DoNotOptimize(count);
    }
    state.counters["matches"] = static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * kRows);
}

sqlite3* TheDatabase() {
    static sqlite3* db = [] {
        sqlite3* opened = nullptr;
        sqlite3_open(":memory:", &opened);
        sqlite3_exec(opened, "CREATE TABLE Artikel (Name TEXT, Preis REAL, Menge INTEGER)", nullptr,
                     nullptr, nullptr);
        // One transaction around all the inserts; otherwise SQLite would commit after each row.
        sqlite3_exec(opened, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(opened, "INSERT INTO Artikel VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int32_t r = 0; r < kRows; ++r) {
            // SQLITE_STATIC lets SQLite use the text without copying it, which holds here because
            // the names are string literals and live as long as the program.
            sqlite3_bind_text(insert, 1, NameOf(r), -1, SQLITE_STATIC);
            sqlite3_bind_double(insert, 2, PreisOf(r));
            sqlite3_bind_int(insert, 3, MengeOf(r));
            sqlite3_step(insert);
            // A statement has to be reset before new values can be bound to it and it can be
            // stepped again.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(opened, "COMMIT", nullptr, nullptr, nullptr);
        return opened;
    }();
    return db;
}

void CountInSqlite(benchmark::State& state, const char* where) {
    sqlite3* db = TheDatabase();
    const std::string sql = std::string("SELECT count(*) FROM Artikel WHERE ") + where;
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &select, nullptr);
    int64_t count = 0;
    for (auto _ : state) {
        // count(*) without grouping yields exactly one row, so this single step does the whole
        // scan. The value must be read before the reset below, which discards the row.
        sqlite3_step(select);
        count = sqlite3_column_int64(select, 0);
        sqlite3_reset(select);
        benchmark::DoNotOptimize(count);
    }
    sqlite3_finalize(select);
    state.counters["matches"] = static_cast<double>(count);
    state.SetItemsProcessed(state.iterations() * kRows);
}

}  // namespace

static void BM_OrConditionInLanguage(benchmark::State& state) {
    // Row 13 has Preis 0.13 but Menge 0 and matches through the second comparison; row 200 has
    // Preis 2.00 and Menge 5 and fails both.
    CountInLanguage(state, u"Preis > 2 or Menge = 0");
}
BENCHMARK(BM_OrConditionInLanguage)->Unit(benchmark::kMillisecond);

static void BM_OrConditionInSqlite(benchmark::State& state) {
    CountInSqlite(state, "Preis > 2 OR Menge = 0");
}
BENCHMARK(BM_OrConditionInSqlite)->Unit(benchmark::kMillisecond);

static void BM_LikeConditionInLanguage(benchmark::State& state) {
    CountInLanguage(state, u"Name wie 'rob*'");
}
BENCHMARK(BM_LikeConditionInLanguage)->Unit(benchmark::kMillisecond);

static void BM_LikeConditionInSqlite(benchmark::State& state) {
    // LIKE ignores the case of ASCII letters by default, so Robert, Roberta and rob match and Rosa
    // does not: 3 names of 7, or 428572 of the 1000000 rows.
    CountInSqlite(state, "Name LIKE 'rob%'");
}
BENCHMARK(BM_LikeConditionInSqlite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // Each entry is a label followed by the names of the two benchmarks, spelled as they are
    // registered above; renaming a function means changing its name here too.
    return bench_support::RunWithPairs(
        argc, argv,
        {{"condition Preis > 2 or Menge = 0", "BM_OrConditionInLanguage",
          "BM_OrConditionInSqlite"},
         {"condition Name wie 'rob*'", "BM_LikeConditionInLanguage",
          "BM_LikeConditionInSqlite"}});
}
