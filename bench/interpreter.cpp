// The interpreter against compiled code: a counting loop in the language
// against the same loop in C++, and one expression over a million records
// against SQLite stepping the same expression over the same rows in memory.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench/pair_reporter.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "tests/support/code_builder.h"
#include "tests/support/fake_coder.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

using testsupport::CodeBuilder;

// The loop's sum is 49,999,995,000,000, far beyond 32 bits, so both sides need a 64-bit range for
// it.
constexpr int64_t kRounds = 10'000'000;
constexpr int32_t kRows = 1'000'000;
// The number under which the table is attached to the session and by which expressions name it in
// Column.
constexpr uint16_t kPositionen = 1;

// A session with its language open and one table, Positionen (Preis Float,
// Menge LongInt), of kRows rows.
struct Session {
    // Members are built in the order of their declaration, not of this list: services must stay
    // ahead of session and relation, which take its address, and relation ahead of accessor.
    Session() : session(1, &services), relation(&services), accessor(relation, kPositionen) {
        auto core = std::make_unique<zad::TZadCoreSolver>(&services);
        // The raw pointer has to be taken before the move, which leaves core empty. The session
        // owns the solver from then on, so the pointer is good only while the session keeps it.
        solver = core.get();
        session.OpenLanguage(std::make_unique<testsupport::FakeCoder>(), std::move(core));
        solver->RunAllowed = 1;
        // The order of these calls fixes the column numbers: Preis is 1 and Menge is 2 in Fill and
        // in the expression.
        relation.AddColumn("Preis", zad::kColumnFloat);
        relation.AddColumn("Menge", zad::kColumnLongInt);
        relation.Activate(0);
        session.Attach(kPositionen, &relation, &accessor);
    }
    // Preis runs from 0 to 249.75 in quarters, Menge from 0 to 16. Row 1234 gets 58.5 and 10, so
    // the expression yields 586. Both columns are set each time, so nothing of the previous row
    // stays in the shared buffer.
    void Fill() {
        std::vector<uint8_t> record(static_cast<size_t>(relation.GetRecordSize()));
        for (int32_t r = 0; r < kRows; ++r) {
            relation.SetFloat(record.data(), 1, (r % 1000) * 0.25);
            relation.SetLongInt(record.data(), 2, r % 17);
            relation.AppendRecord(record.data(), nullptr);
        }
    }

    zad::TZadServices services{1};
    testsupport::FakeLocalSession session;
    testsupport::MemRelation relation;
    testsupport::FakeAccessor accessor;
    zad::TZadCoreSolver* solver = nullptr;
};

}  // namespace

// NLoop(i, 9999999, s := s + i): ten million rounds of one assignment.
static void BM_NLoopSumInLanguage(benchmark::State& state) {
    Session s;
    // The numbers returned here tie the generated code to the variables; SetValue uses the same
    // one for the sum.
    const auto i = static_cast<uint16_t>(s.services.Variables.AddSingle("i", false, 1));
    const auto sum = static_cast<uint16_t>(s.services.Variables.AddSingle("s", false, 1));
    CodeBuilder body;
    body.Var(sum).Assign().Var(sum).Op(zad::kOpPlus).Var(i);
    CodeBuilder code;
    // The bound is the last value of i, not the number of rounds, hence the minus one.
    code.NLoop(i, CodeBuilder().Int(kRounds - 1), {body});
    for (auto _ : state) {
        // Without this reset each iteration would go on from the sum of the one before.
        zad::TZadVariant zero;
        zero.SetInteger(0);
        s.services.Variables.SetValue(sum, zero);
        zad::TZadVariant result;
        if (s.solver->EvaluateCode(0, code, result) != 0) state.SkipWithError("evaluation failed");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_NLoopSumInLanguage)->Unit(benchmark::kMillisecond);

static void BM_NLoopSumInCxx(benchmark::State& state) {
    for (auto _ : state) {
        int64_t sum = 0;
        for (int64_t i = 0; i < kRounds; ++i) {
            sum += i;
            // Forces the sum to exist in every round. Otherwise the compiler could replace the
            // whole loop with a closed formula and there would be nothing to compare.
            benchmark::DoNotOptimize(sum);
        }
    }
    state.SetItemsProcessed(state.iterations() * kRounds);
}
BENCHMARK(BM_NLoopSumInCxx)->Unit(benchmark::kMillisecond);

// Preis * Menge + 1 for every record, through EvaluateCode on the accessor's
// current record.
static void BM_ExpressionOverRowsInLanguage(benchmark::State& state) {
    Session s;
    // Filling happens outside the timed loop, so only the walk over the records and the evaluation
    // are measured.
    s.Fill();
    CodeBuilder code;
    code.Column(kPositionen, 1).Op(zad::kOpMultiply).Column(kPositionen, 2).Op(zad::kOpPlus).Int(1);
    for (auto _ : state) {
        double total = 0;
        zad::TZadVariant result;
        // First and Next return 0 as long as they stand on a record. They move the current record,
        // from which the evaluation reads its columns.
        for (int16_t r = s.accessor.First(); r == 0; r = s.accessor.Next()) {
            s.solver->EvaluateCode(0, code, result);
            total += result.AsFloat();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExpressionOverRowsInLanguage)->Unit(benchmark::kMillisecond);

static void BM_ExpressionOverRowsInSqlite(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE Positionen (Preis REAL, Menge INTEGER)", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Positionen VALUES (?, ?)", -1, &insert, nullptr);
    // The same formulas as in Session::Fill, so both sides compute the same values row by row.
    for (int32_t r = 0; r < kRows; ++r) {
        sqlite3_bind_double(insert, 1, (r % 1000) * 0.25);
        sqlite3_bind_int(insert, 2, r % 17);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_stmt* select = nullptr;
    // Prepared once, so the timed loop measures the stepping and not the parsing of the SQL.
    sqlite3_prepare_v2(db, "SELECT Preis*Menge+1 FROM Positionen", -1, &select, nullptr);
    for (auto _ : state) {
        double total = 0;
        while (sqlite3_step(select) == SQLITE_ROW) total += sqlite3_column_double(select, 0);
        // Puts the query back before its first row for the next iteration.
        sqlite3_reset(select);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ExpressionOverRowsInSqlite)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    // The names must equal those of the registered benchmark functions, since the pair is found by
    // them. The two counting loops are not paired here and appear only as results of their own.
    return bench_support::RunWithPairs(
        argc, argv,
        {{"Preis * Menge + 1, 1,000,000 rows", "BM_ExpressionOverRowsInLanguage",
          "BM_ExpressionOverRowsInSqlite"}});
}
