// The handle interface's cost over the cursor it calls, beside SQLite, on
// the same 1,000,000 rows of t (k INTEGER, name VARCHAR(20), v FLOAT) with
// an index on k; same cache size (40 MB), SQLite with synchronous=OFF (the
// engine does not sync here):
//
//   H1  a scan of every row: ZadFirst, then ZadGetRecord and ZadMoveBy(1)
//       to the end; the same through the TZadCursor directly
//       (CursorFirst, GetRecordCopy, CursorMoveBy(1)); SQLite stepping
//       SELECT * and reading the three columns
// Row i has k = i. H2's keys are spread over the table.
//
//   H2  100,000 lookups of keys spread over the table: ZadFindKey with a
//       record holding the key, then ZadGetRecord; the same through the
//       cursor's accessor (BuildKey, FindKey, GetRecordCopy); SQLite a
//       prepared SELECT * WHERE k = ? reading the three columns
//
// Each workload runs once after an untimed run through the cursor, so all
// three find their pages cached; the program prints the times, the
// handles' cost over the cursor and the ratio to SQLite.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/access/handle_interface.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/storage/index_file.h"

namespace {

using bench_support::Check;
using bench_support::Clock;
using bench_support::Seconds;
using bench_support::TempFolder;

constexpr int kRows = 1000000;
constexpr int kLookups = 100000;
constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

std::string NameOf(int i) {
    return "n" + std::to_string(static_cast<int64_t>(i) * 7919 % 1000003);
}

int KeyOf(int i) {
    return static_cast<int>(static_cast<int64_t>(i) * 7919 % kRows);
}

void Report(const char* name, double handles, double cursor, double sqlite, long rows,
            long sqliteRows) {
    std::printf(
        "%-3s handles %7.3f s   cursor %7.3f s   SQLite %7.3f s   handles/cursor %5.2f   "
        "handles/SQLite %5.2f   rows %ld / %ld\n",
        name, handles, cursor, sqlite, cursor > 0 ? handles / cursor : 0.0,
        sqlite > 0 ? handles / sqlite : 0.0, rows, sqliteRows);
    Check(rows == sqliteRows, "row counts differ");
}

int32_t Sql(int16_t session, const char16_t* text) {
    const int16_t statement = zad::ZadCreateStatement(session);
    int32_t result = zad::ZadSetSql(statement, text);
    if (result == 0) result = zad::ZadPrepare(statement, 0);
    if (result == 0) result = zad::ZadExecute(statement);
    zad::ZadFreeStatement(statement);
    return result;
}

void RunAll() {
    using namespace zad;
    TempFolder folder;
    const std::string root = rtl::Utf8ToCp1252(folder.Path());
    const int16_t session = ZadCreateSession(root.c_str());
    Check(ZadOpenDatabase(session, root.c_str(), u"", u"", 40960, 0) == 0, "database");
    Check(Sql(session, u"CREATE TABLE t LEVEL 5 (k INTEGER, name VARCHAR(20), v FLOAT)") == 0,
          "table");
    const int16_t relation = ZadOpenRelation(session, u"t", u"", kOpenAll, 0, 0);
    Check(relation > 0, "open");
    Check(Sql(session, u"CREATE INDEX byK ON t (k)") >= 0, "index");

    sqlite3* db = nullptr;
    Check(sqlite3_open((folder.Path() + "/lite.db").c_str(), &db) == SQLITE_OK, "sqlite");
    bench_support::Exec(db, "PRAGMA synchronous=OFF");
    bench_support::Exec(db, "PRAGMA cache_size=-40960");
    bench_support::Exec(db, "CREATE TABLE t (k INTEGER, name VARCHAR(20), v FLOAT)");
    bench_support::Exec(db, "CREATE INDEX t_k ON t (k)");

    // The same rows into both, in key order, through the handles and a
    // prepared INSERT.
    const int16_t writer = ZadCreateCursor(relation, "Schreiber");
    TZadRelation& table = *TZadCursorTable::Get(writer)->Accessor().GetRelation();
    const auto size = static_cast<size_t>(ZadGetRecordSize(writer));
    std::vector<uint8_t> record(size);
    Check(ZadStartTransaction(session) == 0, "transaction");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO t VALUES (?, ?, ?)");
    bench_support::Exec(db, "BEGIN");
    for (int i = 0; i < kRows; ++i) {
        const std::string name = NameOf(i);
        Check(ZadInsert(writer) == 0, "insert");
        ZadGetRecord(writer, record.data(), static_cast<int32_t>(size));
        TZadVariant value;
        value.SetInteger(i);
        table.SetValue(record.data(), 1, value);
        table.SetAsString(record.data(), 2, false, name);
        value.SetFloat(i % 1000 + 0.5);
        table.SetValue(record.data(), 3, value);
        ZadPutRecord(writer, record.data(), static_cast<int32_t>(size));
        Check(ZadPostInsert(writer) == 0, "post");
        sqlite3_bind_int(insert, 1, i);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i % 1000 + 0.5);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    Check(ZadEndTransaction(session, 1) == 0, "commit");
    bench_support::Exec(db, "COMMIT");
    sqlite3_finalize(insert);
    ZadFreeCursor(writer);

    const int16_t handles = ZadCreateCursor(relation, "Handles");
    const int16_t direct = ZadCreateCursor(relation, "Direkt");
    TZadCursor& cursor = *TZadCursorTable::Get(direct);

    // ---- H1 ----
    // An untimed scan first: every timed run finds the pages cached.
    long handleRows = 0, cursorRows = 0, liteRows = 0;
    for (int16_t r = cursor.CursorFirst(); r == 1; r = cursor.CursorMoveBy(1) == 0 ? 1 : 0) {
        cursor.GetRecordCopy(record.data());
    }
    auto start = Clock::now();
    for (int32_t r = ZadFirst(handles); r == 1; r = ZadMoveBy(handles, 1) == 0 ? 1 : 0) {
        ZadGetRecord(handles, record.data(), static_cast<int32_t>(size));
        ++handleRows;
    }
    const double h1Handles = Seconds(start);
    start = Clock::now();
    for (int16_t r = cursor.CursorFirst(); r == 1; r = cursor.CursorMoveBy(1) == 0 ? 1 : 0) {
        cursor.GetRecordCopy(record.data());
        ++cursorRows;
    }
    const double h1Cursor = Seconds(start);
    start = Clock::now();
    sqlite3_stmt* scan = bench_support::Prepare(db, "SELECT * FROM t");
    while (sqlite3_step(scan) == SQLITE_ROW) {
        sqlite3_column_int(scan, 0);
        sqlite3_column_text(scan, 1);
        sqlite3_column_double(scan, 2);
        ++liteRows;
    }
    sqlite3_finalize(scan);
    const double h1Lite = Seconds(start);
    Check(cursorRows == handleRows, "cursor rows");
    Report("H1", h1Handles, h1Cursor, h1Lite, handleRows, liteRows);

    // ---- H2 ----
    const int16_t byK = table.IndexNumberOfFile("byK");
    Check(byK >= 0 && table.EnsureIndexLoaded(byK), "index byK");
    TZadIndexFile& index = *table.GetIndexFile(byK);
    std::vector<uint8_t> key(static_cast<size_t>(index.KeyBufferSize()));
    handleRows = cursorRows = liteRows = 0;
    const auto lookUp = [&](int i) {
        TZadVariant value;
        value.SetInteger(KeyOf(i * 10 + 3));
        table.SetValue(record.data(), 1, value);
        table.BuildKey(record.data(), index.KeyFields(), key.data(), 0);
        bool exact = true;
        if (cursor.Accessor().FindKey(byK, key.data(), exact) <= 0) return false;
        cursor.GetRecordCopy(record.data());
        return true;
    };
    for (int i = 0; i < kLookups; ++i) lookUp(i);
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        TZadVariant value;
        value.SetInteger(KeyOf(i * 10 + 3));
        table.SetValue(record.data(), 1, value);
        uint8_t exact = 1;
        if (ZadFindKey(handles, "byK", record.data(), static_cast<int32_t>(size), &exact) > 0) {
            ZadGetRecord(handles, record.data(), static_cast<int32_t>(size));
            ++handleRows;
        }
    }
    const double h2Handles = Seconds(start);
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) cursorRows += lookUp(i) ? 1 : 0;
    const double h2Cursor = Seconds(start);
    sqlite3_stmt* lookup = bench_support::Prepare(db, "SELECT * FROM t WHERE k = ?");
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        sqlite3_bind_int(lookup, 1, KeyOf(i * 10 + 3));
        while (sqlite3_step(lookup) == SQLITE_ROW) {
            sqlite3_column_int(lookup, 0);
            sqlite3_column_text(lookup, 1);
            sqlite3_column_double(lookup, 2);
            ++liteRows;
        }
        sqlite3_reset(lookup);
    }
    const double h2Lite = Seconds(start);
    sqlite3_finalize(lookup);
    Check(cursorRows == handleRows, "cursor lookups");
    Report("H2", h2Handles, h2Cursor, h2Lite, handleRows, liteRows);

    sqlite3_close(db);
    ZadFreeSession(session);
}

void BM_HandleInterface(benchmark::State& state) {
    for (auto _ : state) RunAll();
}

}  // namespace

BENCHMARK(BM_HandleInterface)->Iterations(1)->Unit(benchmark::kSecond);
