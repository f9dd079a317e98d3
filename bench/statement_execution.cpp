// Statements of a local session beside SQLite, same data, same cache size
// (40 MB), SQLite with synchronous=OFF (the engine does not sync here):
//
// Tables and indexes are made by CREATE TABLE and CREATE INDEX.
//
//   W1  100,000 parameterised INSERTs, prepared once, into t (k INTEGER,
//       name VARCHAR, v FLOAT) indexed on k and on name; SQLite in one
//       BEGIN ... COMMIT, the engine in one StartTransaction ...
//       EndTransaction
//   W2  100,000 point lookups by key, prepared once, a new parameter each,
//       the row read through a cursor
//   W3  a JOIN b ON a.k = b.k GROUP BY b.g with COUNT(*) and SUM(a.v), a of
//       kJoinRows rows, b of kJoinRows / 10
//   W4  SELECT k, name FROM t WHERE k BETWEEN :lo AND :hi AND name LIKE 'ab%'
//       ORDER BY k, read to the end
//
//   W5  a chain of 20 tables of 10 rows each, t1.b = t2.a AND t2.b = t3.a
//       ... AND t19.b = t20.a, the FROM list in a scrambled order; each run
//       prepares, executes, reads and frees the statement (SQLite:
//       prepare, step, finalize); kChainRuns runs without an index, then as
//       many with an index on every a (--benchmark_filter=BM_JoinChain runs
//       it alone)
//
// No NULLs in the columns the conditions read; the row counts must agree.
// Each workload runs once; the program prints both times and the ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/sqlite_support.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"
#include "engine/sql/statement.h"
#include "engine/storage/column_layout.h"

namespace {

using bench_support::Stopwatch;
using bench_support::TempFolder;
using bench_support::Times;
// Fills the same tables in an engine session and in a SQLite file, runs the same statements on
// both and prints one comparison per workload. RunAll and RunJoinChain each work in a scratch
// folder of their own with an Engine and a SQLite connection. Within a workload one side runs to
// its end before the other starts, each under its own Stopwatch, and Report then prints the times
// and compares the row counts. In RunAll the lookups and range scans read the table that the first
// workload filled, so that one must come first. A failed check aborts the whole program.
constexpr int kInserts = 100000;
constexpr int kLookups = 100000;
constexpr int kJoinRows = 1000000;
constexpr int kRangeScans = 100;

std::string NameOf(int i) {
    static const char* const kStarts[] = {"ab", "ba", "ca", "da", "ea"};
    // Every fifth name starts with "ab", which the range scan looks for: i = 5 gives "ab39595", i
    // = 1 gives "ba7919". The product must fit an int, so i may go up to 271,181.
    return std::string(kStarts[i % 5]) + std::to_string(i * 7919 % 1000003);
}

// The condition often is the very call that does the work, such as an Execute, so this must remain
// a function that evaluates its argument in every build. Aborting runs no destructors, so the
// scratch folder stays on disk.
void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
}

void Report(const char* name, Times zad, Times sqlite, long zadRows, long sqliteRows) {
    // Times and counts are printed before the check, so a mismatch still shows its numbers.
    bench_support::PrintComparison(name, zad, sqlite);
    std::printf("     rows %ld / %ld\n", zadRows, sqliteRows);
    Check(zadRows == sqliteRows, "row counts differ");
}

class Engine {
public:
    explicit Engine(const std::string& folder) {
        // The languages are started before the session opens, and the location is set before the
        // database opens in it.
        zad::StartEngineLanguages();
        Check(session_.Open(61) == 0, "session");
        session_.SetLocation(rtl::Utf8ToCp1252(folder));
        Check(session_.OpenDatabase() == 0, "database");
    }
    ~Engine() { session_.Close(); }

    zad::TZadLocalSession& Session() { return session_; }

    // Tables and indexes are made by SQL.
    void Sql(const std::u16string& text) {
        zad::TZadStatement statement(&session_);
        // The && chain stops at the first step that fails. Execute reports a failure as a negative
        // number, and 0 or more is accepted because definitions and single INSERTs both come
        // through here.
        Check(
            statement.SetSqlText(text) == 0 && statement.Prepare() == 0 && statement.Execute() >= 0,
            "definition");
    }
    void CreateTable(const char* name, const char16_t* columns) {
        const std::u16string table = rtl::AnsiToWide(name);
        Sql(u"CREATE TABLE " + table + u" LEVEL 5 " + columns);
        // OpenTable signals success with a positive value, unlike the session calls above that
        // return 0.
        Check(
            session_.OpenTable(name, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags) > 0,
            "open");
    }
    void Index(const char* table, const char* name, const char16_t* fields) {
        // Index("t", "byK", u"k") becomes CREATE INDEX byK ON t (k). The engine takes the same
        // index name on several tables, as byK on t and on b; SQLite wants it unique in the
        // database, hence t_k and b_k there.
        Sql(u"CREATE INDEX " + rtl::AnsiToWide(name) + u" ON " + rtl::AnsiToWide(table) + u" (" +
            fields + u")");
    }

private:
    zad::TZadLocalSession session_;
};

// Rows of a statement's result read through a cursor to the end.
long ReadAll(zad::TZadLocalSession& session, zad::TZadStatement& statement) {
    // The result relation and its order belong to the last Execute, so a result is read to the end
    // before the statement is executed again.
    const uint16_t relation = statement.GetResultRelationNo();
    zad::TZadCursor cursor(0, "Bench_Cursor", relation, session);
    zad::TZadAccessor& accessor = cursor.Accessor();
    const uint8_t order = statement.GetResultOrderIndex();
    // An order number below 128 is set as the index to read by; with others the accessor keeps the
    // access it starts with.
    if (order < 128) accessor.SetAccess(zad::IZadAccessor::kIndexOrder, order);
    long rows = 0;
    zad::TZadVariant value;
    // A negative status ends the loop; zero and positive ones count as rows.
    for (int16_t s = accessor.First(); s >= 0; s = accessor.Next()) {
        // Fetches the first field, numbered from 1, so that reading a value is part of the cost,
        // like sqlite3_column_int on column 0 in the SQLite loops.
        accessor.GetFieldValue(1, value);
        ++rows;
    }
    return rows;
}

// SQLite's database in the folder, with the engine's durability (no sync)
// and cache size (40 MB).
sqlite3* OpenSqlite(const TempFolder& folder) {
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder.Path() + "/lite.db").c_str(), &db) == SQLITE_OK, "sqlite");
    bench_support::Exec(db, "PRAGMA synchronous=OFF");
    // A negative cache_size is in KiB: 40960 KiB are 40 MB.
    bench_support::Exec(db, "PRAGMA cache_size=-40960");
    return db;
}

void RunAll() {
    bench_support::SteadyHeap();
    // Declared before the engine and so destroyed after it: the session closes its files before
    // the folder is deleted.
    TempFolder folder;
    Engine engine(folder.Path());
    zad::TZadLocalSession& session = engine.Session();
    sqlite3* db = OpenSqlite(folder);

    engine.CreateTable("t", u"(k INTEGER, name VARCHAR(20), v DOUBLE PRECISION(2))");
    // The indexes exist before the fill on both sides, so the INSERT times include keeping two
    // indexes up to date.
    engine.Index("t", "byK", u"k");
    engine.Index("t", "byName", u"name");
    bench_support::Exec(db, "CREATE TABLE t (k INTEGER, name VARCHAR(20), v FLOAT)");
    bench_support::Exec(db, "CREATE INDEX t_k ON t (k)");
    bench_support::Exec(db, "CREATE INDEX t_name ON t (name)");

    // ---- W1 ----
    Times zadTime;
    {
        zad::TZadStatement insert(&session);
        insert.DeclareParameter(u"k", zad::kColumnLongInt);
        insert.DeclareParameter(u"name", zad::kColumnString);
        insert.DeclareParameter(u"v", zad::kColumnFloat);
        Check(insert.SetSqlText(u"INSERT INTO t VALUES (:k, :name, :v)") == 0, "insert text");
        Check(insert.Prepare() == 0, "insert prepare");
        // Started after Prepare, so parsing is left out; the transaction's start and commit are
        // inside.
        const Stopwatch watch;
        Check(session.StartTransaction() == 0, "transaction");
        for (int i = 0; i < kInserts; ++i) {
            // Parameters go to the engine as text with its length in characters, so turning
            // numbers into text is part of the engine's time. Row 1234 gets "234.5" here and 234.5
            // in SQLite.
            const std::u16string k = rtl::AnsiToWide(zad::AnsiString(std::to_string(i)));
            const std::u16string name = rtl::AnsiToWide(zad::AnsiString(NameOf(i)));
            const std::u16string v =
                rtl::AnsiToWide(zad::AnsiString(std::to_string(i % 1000) + ".5"));
            insert.SetParameterValue(u"k", k, static_cast<int32_t>(k.size()));
            insert.SetParameterValue(u"name", name, static_cast<int32_t>(name.size()));
            insert.SetParameterValue(u"v", v, static_cast<int32_t>(v.size()));
            // Execute returns the number of rows affected, which is 1 for a single-row INSERT.
            Check(insert.Execute() == 1, "insert");
        }
        Check(session.EndTransaction(true) == 0, "commit");
        zadTime = watch.Elapsed();
    }
    Times liteTime;
    {
        sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO t VALUES (?, ?, ?)");
        const Stopwatch watch;
        bench_support::Exec(db, "BEGIN");
        for (int i = 0; i < kInserts; ++i) {
            const std::string name = NameOf(i);
            sqlite3_bind_int(insert, 1, i);
            // SQLITE_TRANSIENT makes SQLite copy the text; the binding outlasts name, which is
            // gone at the end of the pass.
            sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 3, i % 1000 + 0.5);
            Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
            sqlite3_reset(insert);
        }
        bench_support::Exec(db, "COMMIT");
        liteTime = watch.Elapsed();
        sqlite3_finalize(insert);
    }
    // Both counts are the constant because each insert was already checked on its own.
    Report("W1 parameterised INSERT", zadTime, liteTime, kInserts, kInserts);

    // ---- W2 ----
    long zadRows = 0, liteRows = 0;
    {
        zad::TZadStatement lookup(&session);
        lookup.SetResultModeFromArgument(2);
        lookup.DeclareParameter(u"k", zad::kColumnLongInt);
        Check(lookup.SetSqlText(u"SELECT k, name, v FROM t WHERE k = :k") == 0, "lookup text");
        Check(lookup.Prepare() == 0, "lookup prepare");
        const Stopwatch watch;
        for (int i = 0; i < kLookups; ++i) {
            const std::u16string k =
                rtl::AnsiToWide(zad::AnsiString(std::to_string(i * 7 % kInserts)));
            lookup.SetParameterValue(u"k", k, static_cast<int32_t>(k.size()));
            Check(lookup.Execute() >= 0, "lookup");
            zadRows += ReadAll(session, lookup);
        }
        zadTime = watch.Elapsed();
    }
    {
        sqlite3_stmt* lookup = bench_support::Prepare(db, "SELECT k, name, v FROM t WHERE k = ?");
        const Stopwatch watch;
        for (int i = 0; i < kLookups; ++i) {
            sqlite3_bind_int(lookup, 1, i * 7 % kInserts);
            while (sqlite3_step(lookup) == SQLITE_ROW) {
                sqlite3_column_int(lookup, 0);
                ++liteRows;
            }
            // A statement that has run needs a reset before a new key can be bound to it.
            sqlite3_reset(lookup);
        }
        liteTime = watch.Elapsed();
        sqlite3_finalize(lookup);
    }
    Report("W2 point lookups", zadTime, liteTime, zadRows, liteRows);

    // ---- W4 ----
    zadRows = liteRows = 0;
    {
        zad::TZadStatement scan(&session);
        scan.SetResultModeFromArgument(2);
        scan.DeclareParameter(u"lo", zad::kColumnLongInt);
        scan.DeclareParameter(u"hi", zad::kColumnLongInt);
        Check(scan.SetSqlText(u"SELECT k, name FROM t WHERE k BETWEEN :lo AND :hi AND name LIKE "
                              u"'ab%' ORDER BY k") == 0,
              "scan text");
        Check(scan.Prepare() == 0, "scan prepare");
        const Stopwatch watch;
        for (int i = 0; i < kRangeScans; ++i) {
            // The windows slide from 0..20,000 to 49,500..69,500 and stay within the filled keys.
            // Each holds 4,001 multiples of 5, the keys whose names start with "ab", so 100 scans
            // read 400,100 rows.
            const std::u16string lo = rtl::AnsiToWide(zad::AnsiString(std::to_string(i * 500)));
            const std::u16string hi =
                rtl::AnsiToWide(zad::AnsiString(std::to_string(i * 500 + 20000)));
            scan.SetParameterValue(u"lo", lo, static_cast<int32_t>(lo.size()));
            scan.SetParameterValue(u"hi", hi, static_cast<int32_t>(hi.size()));
            Check(scan.Execute() >= 0, "scan");
            zadRows += ReadAll(session, scan);
        }
        zadTime = watch.Elapsed();
    }
    {
        // SQLite's LIKE ignores ASCII case by default; the names are all lower case, so the row
        // count is the same either way.
        sqlite3_stmt* scan = bench_support::Prepare(
            db, "SELECT k, name FROM t WHERE k BETWEEN ? AND ? AND name LIKE 'ab%' ORDER BY k");
        const Stopwatch watch;
        for (int i = 0; i < kRangeScans; ++i) {
            sqlite3_bind_int(scan, 1, i * 500);
            sqlite3_bind_int(scan, 2, i * 500 + 20000);
            while (sqlite3_step(scan) == SQLITE_ROW) {
                sqlite3_column_int(scan, 0);
                ++liteRows;
            }
            sqlite3_reset(scan);
        }
        liteTime = watch.Elapsed();
        sqlite3_finalize(scan);
    }
    Report("W4 range scan with LIKE", zadTime, liteTime, zadRows, liteRows);

    // ---- W3 ----
    engine.CreateTable("a", u"(k INTEGER, v DOUBLE PRECISION(2))");
    engine.CreateTable("b", u"(k INTEGER, g INTEGER)");
    // Just b is indexed on the join column, on both sides; a has no index.
    engine.Index("b", "byK", u"k");
    bench_support::Exec(db, "CREATE TABLE a (k INTEGER, v FLOAT)");
    bench_support::Exec(db, "CREATE TABLE b (k INTEGER, g INTEGER)");
    bench_support::Exec(db, "CREATE INDEX b_k ON b (k)");
    {
        zad::TZadStatement fillA(&session), fillB(&session);
        fillA.DeclareParameter(u"k", zad::kColumnLongInt);
        fillA.DeclareParameter(u"v", zad::kColumnFloat);
        fillB.DeclareParameter(u"k", zad::kColumnLongInt);
        fillB.DeclareParameter(u"g", zad::kColumnLongInt);
        Check(fillA.SetSqlText(u"INSERT INTO a VALUES (:k, :v)") == 0 && fillA.Prepare() == 0,
              "fill a");
        Check(fillB.SetSqlText(u"INSERT INTO b VALUES (:k, :g)") == 0 && fillB.Prepare() == 0,
              "fill b");
        sqlite3_stmt* liteA = bench_support::Prepare(db, "INSERT INTO a VALUES (?, ?)");
        sqlite3_stmt* liteB = bench_support::Prepare(db, "INSERT INTO b VALUES (?, ?)");
        // One transaction per side spans the fill of both tables. None of it is timed.
        Check(session.StartTransaction() == 0, "transaction");
        bench_support::Exec(db, "BEGIN");
        for (int i = 0; i < kJoinRows; ++i) {
            // 13 shares no factor with 200,000, so the million rows of a hold each key from 0 to
            // 199,999 five times. The first 100,000 of them give b distinct keys, half of the
            // range.
            const int k = i * 13 % (kJoinRows / 5);
            const std::u16string kt = rtl::AnsiToWide(zad::AnsiString(std::to_string(k)));
            const std::u16string vt =
                rtl::AnsiToWide(zad::AnsiString(std::to_string(i % 100) + ".25"));
            fillA.SetParameterValue(u"k", kt, static_cast<int32_t>(kt.size()));
            fillA.SetParameterValue(u"v", vt, static_cast<int32_t>(vt.size()));
            Check(fillA.Execute() == 1, "insert a");
            sqlite3_bind_int(liteA, 1, k);
            sqlite3_bind_double(liteA, 2, i % 100 + 0.25);
            sqlite3_step(liteA);
            sqlite3_reset(liteA);
            if (i < kJoinRows / 10) {
                // Fifty groups: the join pairs each row of b with five of a, 500,000 pairs in all,
                // and the result has 50 rows. Report compares that number, not the sums.
                const std::u16string gt = rtl::AnsiToWide(zad::AnsiString(std::to_string(i % 50)));
                fillB.SetParameterValue(u"k", kt, static_cast<int32_t>(kt.size()));
                fillB.SetParameterValue(u"g", gt, static_cast<int32_t>(gt.size()));
                Check(fillB.Execute() == 1, "insert b");
                sqlite3_bind_int(liteB, 1, k);
                sqlite3_bind_int(liteB, 2, i % 50);
                sqlite3_step(liteB);
                sqlite3_reset(liteB);
            }
        }
        Check(session.EndTransaction(true) == 0, "commit");
        bench_support::Exec(db, "COMMIT");
        sqlite3_finalize(liteA);
        sqlite3_finalize(liteB);
    }
    const char16_t* join =
        u"SELECT b.g, COUNT(*), SUM(a.v) FROM a JOIN b ON a.k = b.k GROUP BY b.g";
    // The counters still hold the totals of the range scans and must start from zero.
    zadRows = liteRows = 0;
    {
        zad::TZadStatement statement(&session);
        statement.SetResultModeFromArgument(2);
        Check(statement.SetSqlText(join) == 0 && statement.Prepare() == 0, "join prepare");
        // The statement is already prepared on both sides, so the time covers executing and
        // reading.
        const Stopwatch watch;
        Check(statement.Execute() >= 0, "join");
        zadRows = ReadAll(session, statement);
        zadTime = watch.Elapsed();
    }
    {
        sqlite3_stmt* statement = bench_support::Prepare(
            db, "SELECT b.g, COUNT(*), SUM(a.v) FROM a JOIN b ON a.k = b.k GROUP BY b.g");
        const Stopwatch watch;
        while (sqlite3_step(statement) == SQLITE_ROW) ++liteRows;
        liteTime = watch.Elapsed();
        sqlite3_finalize(statement);
    }
    Report("W3 join with GROUP BY", zadTime, liteTime, zadRows, liteRows);
    // Closed by hand before the folder's destructor removes the file.
    sqlite3_close(db);
}

constexpr int kChainTables = 20;
constexpr int kChainRows = 10;
constexpr int kChainRuns = 200;

// "t" and the number.
std::string ChainTable(int i) {
    std::string name("t");
    name += std::to_string(i);
    return name;
}

// Table i (1-based) of the chain: a = j, b = (3 j + i) mod 10 for j = 0..9,
// so that each row of one table meets one row of the next.
void RunJoinChain() {
    bench_support::SteadyHeap();
    TempFolder folder;
    Engine engine(folder.Path());
    zad::TZadLocalSession& session = engine.Session();
    sqlite3* db = OpenSqlite(folder);
    for (int i = 1; i <= kChainTables; ++i) {
        const std::string name = ChainTable(i);
        engine.CreateTable(name.c_str(), u"(a INTEGER, b INTEGER)");
        bench_support::Exec(
            db, (std::string("CREATE TABLE ") + name + " (a INTEGER, b INTEGER)").c_str());
        for (int j = 0; j < kChainRows; ++j) {
            std::string insert("INSERT INTO ");
            // The factor 3 shares none with kChainRows = 10, so b takes each value 0 to 9 once per
            // table: for i = 1, j = 3 the row is (3, 0). A change of kChainRows has to keep that,
            // or rows would meet several partners or none.
            insert += name + " VALUES (" + std::to_string(j) + ", " +
                      std::to_string((3 * j + i) % kChainRows) + ")";
            // The same text runs on both sides. The fill is outside the timed part.
            engine.Sql(rtl::AnsiToWide(zad::AnsiString(insert)));
            bench_support::Exec(db, insert.c_str());
        }
    }
    // FROM in the order 7, 14, 1, 8, 15, 2, ... (7 i mod 20 + 1).
    std::string from;
    std::string where;
    for (int i = 0; i < kChainTables; ++i) {
        if (i > 0) from += ", ";
        // i = 0, 1, 2, 3 give t1, t8, t15, t2. As 7 and 20 share no factor, each table is named
        // exactly once.
        from += ChainTable(7 * i % kChainTables + 1);
    }
    // Nineteen conditions, from t1.b = t2.a to t19.b = t20.a, link the twenty tables.
    for (int i = 1; i < kChainTables; ++i) {
        if (i > 1) where += " AND ";
        where += ChainTable(i) + ".b = " + ChainTable(i + 1) + ".a";
    }
    const std::string sql =
        "SELECT t1.a, " + ChainTable(kChainTables) + ".b FROM " + from + " WHERE " + where;
    const std::u16string text = rtl::AnsiToWide(zad::AnsiString(sql));
    // The order matters: the indexes made for the second variant stay, so the run without them has
    // to come first.
    for (const char* variant : {"W5", "W5i"}) {
        // For "W5" this reads the terminating zero, which is still inside the literal.
        if (variant[2] == 'i') {
            for (int i = 1; i <= kChainTables; ++i) {
                const std::string name = ChainTable(i);
                engine.Index(name.c_str(), "byA", u"a");
                bench_support::Exec(
                    db, (std::string("CREATE INDEX ") + name + "_a ON " + name + " (a)").c_str());
            }
        }
        long zadRows = 0, liteRows = 0;
        // Unlike in the other workloads, the time includes setting the text and preparing, since
        // planning a join of twenty tables is part of what is compared.
        const Stopwatch zadWatch;
        for (int run = 0; run < kChainRuns; ++run) {
            zad::TZadStatement statement(&session);
            statement.SetResultModeFromArgument(2);
            Check(statement.SetSqlText(text) == 0 && statement.Prepare() == 0, "chain prepare");
            Check(statement.Execute() >= 0, "chain");
            // Each run returns ten rows, one per row of t1, so 200 runs add up to 2,000 on both
            // sides.
            zadRows += ReadAll(session, statement);
        }
        const Times zadTime = zadWatch.Elapsed();
        const Stopwatch liteWatch;
        for (int run = 0; run < kChainRuns; ++run) {
            sqlite3_stmt* statement = bench_support::Prepare(db, sql.c_str());
            while (sqlite3_step(statement) == SQLITE_ROW) {
                sqlite3_column_int(statement, 0);
                ++liteRows;
            }
            // Inside the loop, as the counterpart of the engine's statement being destroyed at the
            // end of its pass.
            sqlite3_finalize(statement);
        }
        // The elapsed time is taken as the argument is evaluated, before Report prints anything.
        Report(variant, zadTime, liteWatch.Elapsed(), zadRows, liteRows);
    }
    sqlite3_close(db);
}

void BM_Statements(benchmark::State& state) {
    for (auto _ : state) RunAll();
}

void BM_JoinChain(benchmark::State& state) {
    for (auto _ : state) RunJoinChain();
}

}  // namespace

// One iteration runs the complete set of workloads, fills included, so the benchmark's own figure
// is a total; the separate times are in the comparison lines. A second iteration would build
// everything anew and print those lines again.
BENCHMARK(BM_Statements)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_JoinChain)->Iterations(1)->Unit(benchmark::kSecond);
