// A result set beside SQLite on the same 1,000,000 rows of a name (at most
// 20 characters) and a price, both in memory:
//
//   scan     Fill over a plan that walks the table, then every row read
//            back (ReadRecord assembles it), beside stepping a prepared
//            SELECT name, price FROM t to its end and reading both columns;
//   sorted   the same with ORDER BY name (the result set sorts keys of its
//            own columns through the session's sorter), beside
//            SELECT ... ORDER BY name without an index.
//
// SQLite keeps its database in memory; the relation is the tests' in-memory
// table. SQLite compares names by bytes, the result set by the engine's
// collation.
//
// After the benchmarks the program prints the times and the ratios.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/language/result_set.h"
#include "engine/language/services.h"
#include "engine/storage/column_layout.h"
#include "tests/support/fake_coder.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"

namespace {

constexpr int kRows = 1000000;
constexpr uint16_t kTable = 1;
constexpr uint16_t kResult = 2;

struct Row {
    std::string name;
    double price;
};

const std::vector<Row>& TheRows() {
    static const std::vector<Row> rows = [] {
        std::mt19937_64 rng(108);
        std::vector<std::string> names(20000);
        for (std::string& name : names) {
            const int length = 4 + static_cast<int>(rng() % 16);
            for (int k = 0; k < length; ++k) name += static_cast<char>('A' + rng() % 26);
        }
        std::vector<Row> list;
        list.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            list.push_back(
                {names[rng() % names.size()], static_cast<double>(rng() % 100000) / 100});
        }
        return list;
    }();
    return rows;
}

// A plan that walks the table's records in order.
class WalkPlan : public zad::IZadQueryExecutionPlan {
public:
    WalkPlan(zad::IZadDbContext& context, int32_t count) : context_(context), count_(count) {}
    void Build(zad::IZadDbContext&, const zad::TZadTableSet&) override {}
    void StartAt(uint16_t, int32_t) override {}
    void Rewind() override { next_ = 0; }
    bool Next() override {
        if (next_ >= count_) return false;
        context_.GetAccessor(kTable)->GotoRecord(++next_);
        return true;
    }
    int32_t GetRelationCount() const override { return 1; }
    uint16_t GetRelationNo(int32_t) const override { return kTable; }

private:
    zad::IZadDbContext& context_;
    int32_t count_;
    int32_t next_ = 0;
};

// A coder whose key definition is "Name" of the result set.
class NameOrderCoder : public testsupport::FakeCoder {
public:
    int16_t CompileKeyDefinition(const zad::WideString&, int16_t table,
                                 zad::TZadKeyDefinition& fields, zad::TZadTableSet&) override {
        fields.fill(0);
        fields[0] = static_cast<uint8_t>(table);
        fields[2] = 1;
        fields[4] = 21;
        fields[6] = static_cast<uint8_t>(zad::kColumnString);
        return 0;
    }
};

// The table, the session and a result set of Name and Price over it.
struct Engine {
    Engine() : session(1, &services), table(&services, 5, "Artikel.dat"), accessor(table, kTable) {
        services.SetCoder(std::make_unique<NameOrderCoder>());
        table.AddColumn("Name", zad::kColumnString, 0, 20);
        table.AddColumn("Price", zad::kColumnFloat);
        table.Activate(0);
        session.Attach(kTable, &table, &accessor);
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
        for (const Row& row : TheRows()) {
            std::fill(record.begin(), record.end(), 0);
            table.SetString(record.data(), 1, row.name);
            table.SetFloat(record.data(), 2, row.price);
            table.AppendRecord(record.data(), nullptr);
        }
        set = std::make_unique<zad::TZadResultSet>(&session, "Ergebnis");
        std::vector<std::unique_ptr<zad::TZadColumnDef>> columns;
        columns.push_back(
            std::make_unique<zad::TZadStringColumnDef>("Name", 20, 0, zad::kColumnString));
        columns.push_back(zad::TZadColumnDef::CreateByType(zad::kColumnFloat, "Price", 0));
        for (int16_t c = 1; c <= 2; ++c) {
            columns[static_cast<size_t>(c - 1)]->SourceRelation = kTable;
            columns[static_cast<size_t>(c - 1)]->SourceColumn = c;
        }
        set->SetColumns(std::move(columns), std::vector<zad::TZadColumnOrigin>(2));
        auto context = std::make_unique<testsupport::FakeDbContext>();
        context->AddItem(kTable, &accessor);
        context->SetCurrentRelation(kTable);
        auto plan = std::make_unique<WalkPlan>(*context, table.GetRecordCount());
        set->SetContext(std::move(context));
        set->SetPlan(std::move(plan));
        session.Attach(kResult, set.get());
        set->Activate(0);
    }
    ~Engine() { session.Detach(kResult); }

    // Fill and read every row; the sum of the prices.
    double Run(bool sorted) {
        const zad::WideString order(u"Name");
        set->SetOrderBy(sorted ? &order : nullptr);
        set->Fill();
        std::vector<uint8_t> record(static_cast<size_t>(set->GetRecordSize()));
        double sum = 0;
        zad::TZadVariant value;
        for (int32_t row = 1; row <= set->GetRecordCount(); ++row) {
            set->ReadRecord(row, record.data());
            set->GetValue(record.data(), 2, value);
            sum += value.AsFloat();
        }
        return sum;
    }

    zad::TZadServices services{1};
    testsupport::FakeLocalSession session;
    testsupport::MemRelation table;
    testsupport::FakeAccessor accessor;
    std::unique_ptr<zad::TZadResultSet> set;
};

struct Sqlite {
    Sqlite() {
        sqlite3_open(":memory:", &db);
        sqlite3_exec(db, "CREATE TABLE t (name TEXT, price REAL)", nullptr, nullptr, nullptr);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
        for (const Row& row : TheRows()) {
            sqlite3_bind_text(insert, 1, row.name.c_str(), static_cast<int>(row.name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_double(insert, 2, row.price);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    }
    ~Sqlite() { sqlite3_close(db); }

    double Run(bool sorted) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(
            db, sorted ? "SELECT name, price FROM t ORDER BY name" : "SELECT name, price FROM t",
            -1, &select, nullptr);
        double sum = 0;
        size_t length = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            length += static_cast<size_t>(sqlite3_column_bytes(select, 0));
            sum += sqlite3_column_double(select, 1);
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(length);
        return sum;
    }

    sqlite3* db = nullptr;
};

Engine& TheEngine() {
    static Engine engine;
    return engine;
}
Sqlite& TheSqlite() {
    static Sqlite sqlite;
    return sqlite;
}

struct Timing {
    bench_support::Times engine[2];
    bench_support::Times sqlite[2];
} timing;

void BM_ResultSet(benchmark::State& state) {
    const bool sorted = state.range(0) != 0;
    Engine& engine = TheEngine();
    for (auto _ : state) {
        const bench_support::Stopwatch watch;
        benchmark::DoNotOptimize(engine.Run(sorted));
        timing.engine[sorted] = watch.Elapsed();
    }
}
BENCHMARK(BM_ResultSet)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Sqlite(benchmark::State& state) {
    const bool sorted = state.range(0) != 0;
    Sqlite& sqlite = TheSqlite();
    for (auto _ : state) {
        const bench_support::Stopwatch watch;
        benchmark::DoNotOptimize(sqlite.Run(sorted));
        timing.sqlite[sorted] = watch.Elapsed();
    }
}
BENCHMARK(BM_Sqlite)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

struct Report {
    ~Report() {
        const char* names[] = {"result set scan", "result set sorted"};
        for (int k = 0; k < 2; ++k) {
            bench_support::PrintComparison(names[k], timing.engine[k], timing.sqlite[k]);
        }
    }
} report;

}  // namespace
