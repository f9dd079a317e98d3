// The core-language compiler beside SQLite's statement preparation: a
// calculated column's text and a condition of 200 characters, compiled
// against an in-memory session, and the same expressions prepared by SQLite
// in a SELECT over a table of the same columns. And a calculation of the
// core language run record by record, beside the bare evaluation of its
// code.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/language/column_defs.h"
#include "engine/language/core_calculations.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/storage/column_layout.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

// Two kinds of measurement share the Session below. The compile benchmarks leave its table empty,
// because only the column definitions matter to them, and translate one text over and over; their
// SQLite partners prepare and finalize a statement against an equally empty table. The two record
// benchmarks fill the table first, compile or prepare the calculation once, and then time only the
// walk over the records. Setup stays outside the timed loops throughout.
constexpr char16_t kCalculation[] = u"Preis * Menge + Preis * Menge * Steuer / 100";
constexpr char kCalculationSql[] =
    "SELECT Preis * Menge + Preis * Menge * Steuer / 100 FROM Positionen";

// 200 characters.
constexpr char16_t kCondition[] =
    u"Preis > 10 and Menge < 100 and Name wie 'A*' or Steuer = 19 and Preis <= 1000 and "
    u"Menge >= 2 or Name = 'Schraube' and Preis <> 0 and Steuer < 20 or Menge > 50000 and "
    u"Name <> 'Mutter' and Preis < 99999";
// The same condition in SQL: wie 'A*' becomes LIKE 'A%', and the comparisons keep their order, so
// that both sides have the same expression to translate.
constexpr char kConditionSql[] =
    "SELECT * FROM Positionen WHERE Preis > 10 AND Menge < 100 AND Name LIKE 'A%' OR Steuer = "
    "19 AND Preis <= 1000 AND Menge >= 2 OR Name = 'Schraube' AND Preis <> 0 AND Steuer < 20 "
    "OR Menge > 50000 AND Name <> 'Mutter' AND Preis < 99999";

constexpr int32_t kRows = 1'000'000;
// For row 1005, Fill stores Preis 5 * 0.25 = 1.25 and Menge 1005 % 17 = 2, so the result is 3.5.
constexpr char16_t kRowCalculation[] = u"Preis * Menge + 1";

// One session with the table Positionen in slot 1.
struct Session {
    Session() {
        // The order of these calls fixes the column numbers, counted from 1: Fill writes Preis as
        // column 2 and Menge as column 3. A column inserted further up would shift them.
        positionen.AddColumn("Name", zad::kColumnString, 0, 40);
        positionen.AddColumn("Preis", zad::kColumnFloat);
        positionen.AddColumn("Menge", zad::kColumnLongInt);
        positionen.AddColumn("Steuer", zad::kColumnLongInt);
        positionen.Activate(0);
        session.Attach(1, &positionen, &accessor);
        // Ownership of the coder and the solver passes to the session in OpenLanguage; the raw
        // pointers are taken before the move and are valid only as long as the session keeps the
        // objects.
        auto ownedCoder = std::make_unique<zad::TZadCoreCoder>(services);
        coder = ownedCoder.get();
        auto ownedSolver = std::make_unique<zad::TZadCoreSolver>(&services);
        solver = ownedSolver.get();
        session.OpenLanguage(std::move(ownedCoder), std::move(ownedSolver));
    }
    // Appends kRows records from one reused buffer. Only Preis (0 to 249.75 in steps of 0.25) and
    // Menge (0 to 16) are set; the bytes of Name and Steuer stay zero as the vector created them,
    // and the row calculation does not read them.
    void Fill() {
        std::vector<uint8_t> record(static_cast<size_t>(positionen.GetRecordSize()));
        for (int32_t r = 0; r < kRows; ++r) {
            positionen.SetFloat(record.data(), 2, (r % 1000) * 0.25);
            positionen.SetLongInt(record.data(), 3, r % 17);
            positionen.AppendRecord(record.data(), nullptr);
        }
    }

    // The order of the members matters: the later ones receive the address of services, and the
    // accessor also refers to positionen and to the session's context, so these must be
    // constructed before it and destroyed after it.
    zad::TZadServices services{1};
    testsupport::MemRelation positionen{&services, 5, "Positionen.dat"};
    testsupport::FakeLocalSession session{1, &services};
    testsupport::FakeAccessor accessor{positionen, 1, &services, &session.Context()};
    zad::TZadCoreCoder* coder = nullptr;
    zad::TZadCoreSolver* solver = nullptr;
};

// Compiles the text against slot 1 once per iteration. The source is converted to a WideString
// beforehand, and the table set and the code string are reused, so their construction is not part
// of the time.
void CompileText(benchmark::State& state, std::u16string_view text) {
    Session s;
    const zad::WideString source(text);
    zad::TZadTableSet tables;
    std::string code;
    for (auto _ : state) {
        const int16_t result = s.coder->Compile(0, 1, source, tables, code);
        if (result != 0) state.SkipWithError("compile failed");
        benchmark::DoNotOptimize(code.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void PrepareSql(benchmark::State& state, const char* sql) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    // Preparing resolves the column names against the schema, so the table must exist, though it
    // needs no rows.
    sqlite3_exec(db,
                 "CREATE TABLE Positionen (Name TEXT, Preis REAL, Menge INTEGER, Steuer INTEGER)",
                 nullptr, nullptr, nullptr);
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
            state.SkipWithError("prepare failed");
        }
        // Finalizing is part of the measured time, as every pass creates a new statement. After a
        // failed prepare the pointer is null, and sqlite3_finalize accepts that as a no-op.
        sqlite3_finalize(statement);
    }
    state.SetItemsProcessed(state.iterations());
    sqlite3_close(db);
}

}  // namespace

static void BM_CompileCalculatedColumn(benchmark::State& state) {
    CompileText(state, kCalculation);
}
BENCHMARK(BM_CompileCalculatedColumn);

static void BM_SqlitePrepareCalculatedColumn(benchmark::State& state) {
    PrepareSql(state, kCalculationSql);
}
BENCHMARK(BM_SqlitePrepareCalculatedColumn);

static void BM_CompileCondition200(benchmark::State& state) {
    CompileText(state, kCondition);
}
BENCHMARK(BM_CompileCondition200);

static void BM_SqlitePrepareCondition200(benchmark::State& state) {
    PrepareSql(state, kConditionSql);
}
BENCHMARK(BM_SqlitePrepareCondition200);

// The calculation of a calculated column, record by record: the context's
// record is swapped in, strict mode and the run flag set and put back.
static void BM_CalculateForRecord(benchmark::State& state) {
    Session s;
    s.Fill();
    zad::StartCoreLanguage();
    auto calculation =
        zad::TZadCalculation::CreateByLanguage(zad::kClassicLanguage, &s.services, kRowCalculation);
    // The slot under which Session attached the table; CalculateForRecord must be given the same
    // number.
    calculation->PrepareForRelation(1);
    for (auto _ : state) {
        double total = 0;
        zad::TZadVariant value;
        // First and Next return 0 as long as they stand on a record; any other result ends the
        // pass.
        for (int16_t r = s.accessor.First(); r == 0; r = s.accessor.Next()) {
            calculation->CalculateForRecord(1, s.accessor.GetRecordBuffer(), value);
            total += value.AsFloat();
        }
        benchmark::DoNotOptimize(total);
    }
    // One iteration covers all the rows, so the item rate is in records per second while the
    // reported time is that of a full pass.
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_CalculateForRecord)->Unit(benchmark::kMillisecond);

// The same code through the interpreter alone, on the accessor's record.
static void BM_EvaluateCodeForRecord(benchmark::State& state) {
    Session s;
    s.Fill();
    zad::TZadTableSet tables;
    std::string code;
    s.coder->Compile(0, 1, kRowCalculation, tables, code);
    // Set once before the loop, since here no TZadCalculation surrounds the evaluation and sets
    // the flag for each record.
    s.solver->RunAllowed = 1;
    for (auto _ : state) {
        double total = 0;
        zad::TZadVariant value;
        for (int16_t r = s.accessor.First(); r == 0; r = s.accessor.Next()) {
            // No record is passed in: the code reads the one to which First or Next has just moved
            // the attached accessor.
            s.solver->EvaluateCode(0, code, value);
            total += value.AsFloat();
        }
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_EvaluateCodeForRecord)->Unit(benchmark::kMillisecond);
