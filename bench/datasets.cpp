// The table component beside SQLite on the same 1,000,000 rows of
// Gross (Nummer INTEGER, KurzBez VARCHAR(30), Ort VARCHAR(20)) with a
// unique index on Nummer; same cache size (40 MB); SQLite in WAL mode, filled
// at synchronous=OFF and then measured at FULL: the commits of D4 and D5
// survive a loss of power on both sides (BELVORA_SQLITE_SYNC=OFF measures
// SQLite's commits unsynced, which survive only a killed process).
//
//   D1  walk by index: First to Eof reading the three fields; SQLite a
//       prepared SELECT ... ORDER BY Nummer
//   D2  100,000 FindKey of keys spread over the table, reading KurzBez;
//       SQLite a prepared SELECT ... WHERE Nummer = ?
//   D3  100 SetRange of 1,000 rows each, walked reading the fields;
//       SQLite SELECT ... WHERE Nummer BETWEEN ? AND ? ORDER BY Nummer
//   D4  100,000 FindKey, Edit, Post of one field, each post its own
//       commit; SQLite UPDATE ... WHERE Nummer = ? in autocommit (also
//       printed as a "compare" line with both sides' CPU time)
//   D5  100,000 Append, three fields, Post; SQLite INSERT in autocommit
//
// Each workload runs once; the program prints both times and the ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/access/handle_interface.h"
#include "engine/access/zad_table.h"
#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"

namespace {

using bench_support::Check;
using bench_support::Clock;
using bench_support::Seconds;
using bench_support::TempFolder;
using db::TVariant;

constexpr int kRows = 1000000;
constexpr int kLookups = 100000;
constexpr int kRanges = 100;
constexpr int kRangeRows = 1000;
constexpr int kWrites = 100000;
constexpr int kCacheKb = 40960;
constexpr int16_t kOpenAll = static_cast<int16_t>(0xF8F0 | 0x000F);

int NummerOf(int i) {
    return static_cast<int>(static_cast<int64_t>(i) * 7919 % kRows) + 1;
}

std::string NameOf(int nummer) {
    return "Kunde " + std::to_string(nummer * 31 % 100003);
}

std::string CityOf(int nummer) {
    static const char* const kCities[] = {"Aachen", "Berlin", "Bonn", "Dresden", "Koeln", "Mainz", "Trier"};
    return kCities[nummer % 7];
}

void Report(const char* name, double components, double sqlite, long rows, long sqliteRows) {
    std::printf("%-3s components %8.3f s   SQLite %8.3f s   components/SQLite %5.2f   rows %ld / %ld\n", name,
                components, sqlite, sqlite > 0 ? components / sqlite : 0.0, rows, sqliteRows);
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

// The same rows into both: the engine's through the handle interface in
// one transaction, SQLite's in one.
void Fill(const std::string& root, sqlite3* db) {
    using namespace zad;
    const int16_t session = ZadCreateSession(root.c_str());
    Check(ZadOpenDatabase(session, root.c_str(), u"", u"", kCacheKb, 0) == 0, "database");
    Check(Sql(session, u"CREATE TABLE Gross LEVEL 5 (Nummer INTEGER, KurzBez VARCHAR(30), "
                       u"Ort VARCHAR(20))") == 0,
          "table");
    const int16_t relation = ZadOpenRelation(session, u"Gross", u"", kOpenAll, 0, 0);
    Check(relation > 0, "open");
    const int16_t writer = ZadCreateCursor(relation, "Fill");
    TZadRelation& table = *TZadCursorTable::Get(writer)->Accessor().GetRelation();
    std::vector<uint8_t> record(static_cast<size_t>(ZadGetRecordSize(writer)));
    Check(ZadStartTransaction(session) == 0, "transaction");
    bench_support::Exec(db, "BEGIN");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO Gross VALUES (?, ?, ?)");
    for (int i = 0; i < kRows; ++i) {
        const int nummer = NummerOf(i);
        const std::string name = NameOf(nummer);
        const std::string city = CityOf(nummer);
        Check(ZadInsert(writer) == 0, "insert");
        ZadGetRecord(writer, record.data(), static_cast<int32_t>(record.size()));
        TZadVariant value;
        value.SetInteger(nummer);
        table.SetValue(record.data(), 1, value);
        table.SetAsString(record.data(), 2, false, name);
        table.SetAsString(record.data(), 3, false, city);
        ZadPutRecord(writer, record.data(), static_cast<int32_t>(record.size()));
        Check(ZadPostInsert(writer) == 0, "post");
        sqlite3_bind_int(insert, 1, nummer);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, city.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(ZadEndTransaction(session, 1) == 0, "commit");
    bench_support::Exec(db, "COMMIT");
    ZadFreeCursor(writer);
    Check(Sql(session, u"CREATE UNIQUE INDEX Nummer ON Gross (Nummer)") >= 0, "index");
    bench_support::Exec(db, "CREATE UNIQUE INDEX Gross_Nummer ON Gross (Nummer)");
    ZadFreeSession(session);
}

// Reads every column of the current row of a statement; the text lengths
// are counted so nothing is optimised away.
long ReadRow(sqlite3_stmt* statement) {
    sqlite3_column_int(statement, 0);
    return static_cast<long>(std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1))) +
                             std::strlen(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2))));
}

long ReadFields(dac::TZadTable& table) {
    table.FieldByName("Nummer")->AsInteger();
    return static_cast<long>(table.FieldByName("KurzBez")->AsString().size() +
                             table.FieldByName("Ort")->AsString().size());
}

void RunAll() {
    TempFolder folder;
    const std::string root = rtl::Utf8ToCp1252(folder.Path());
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder.Path() + "/lite.db").c_str(), &db) == SQLITE_OK, "sqlite");
    // BELVORA_SQLITE_JOURNAL=DELETE: SQLite's rollback journal, the engine's
    // kind of commit (a commit whose journal's deletion had not reached the
    // disk is rolled back after a loss of power, on both sides).
    const char* journal = std::getenv("BELVORA_SQLITE_JOURNAL");
    bench_support::Exec(
        db, ("PRAGMA journal_mode=" + std::string(journal != nullptr && *journal != 0 ? journal : "WAL")).c_str());
    bench_support::Exec(db, "PRAGMA synchronous=OFF");
    bench_support::Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
    bench_support::Exec(db, "CREATE TABLE Gross (Nummer INTEGER, KurzBez VARCHAR(30), Ort VARCHAR(20))");
    Fill(root, db);
    bench_support::SyncCommitsLikeTheEngine(db);

    dac::TZadDatabase database(nullptr);
    database.SetDatabaseName("Bench");
    database.SetLocation(root);
    database.SetConnected(true);
    dac::TZadTable table(nullptr);
    table.SetName("Gross");
    table.SetDatabaseName("Bench");
    table.SetTableName("Gross");
    table.SetIndexName("Nummer");
    table.Open();
    long sink = 0;

    // ---- D1 ----
    long rows = 0;
    long liteRows = 0;
    auto start = Clock::now();
    for (table.First(); !table.Eof(); table.Next()) {
        sink += ReadFields(table);
        ++rows;
    }
    const double d1 = Seconds(start);
    start = Clock::now();
    sqlite3_stmt* walk = bench_support::Prepare(db, "SELECT Nummer, KurzBez, Ort FROM Gross ORDER BY Nummer");
    while (sqlite3_step(walk) == SQLITE_ROW) {
        sink += ReadRow(walk);
        ++liteRows;
    }
    sqlite3_finalize(walk);
    Report("D1", d1, Seconds(start), rows, liteRows);

    // ---- D2 ----
    rows = liteRows = 0;
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        if (table.FindKey({TVariant(NummerOf(i * 10 + 3))})) {
            sink += static_cast<long>(table.FieldByName("KurzBez")->AsString().size());
            ++rows;
        }
    }
    const double d2 = Seconds(start);
    sqlite3_stmt* lookup = bench_support::Prepare(db, "SELECT Nummer, KurzBez, Ort FROM Gross WHERE Nummer = ?");
    start = Clock::now();
    for (int i = 0; i < kLookups; ++i) {
        sqlite3_bind_int(lookup, 1, NummerOf(i * 10 + 3));
        while (sqlite3_step(lookup) == SQLITE_ROW) {
            sink += ReadRow(lookup);
            ++liteRows;
        }
        sqlite3_reset(lookup);
    }
    sqlite3_finalize(lookup);
    Report("D2", d2, Seconds(start), rows, liteRows);

    // ---- D3 ----
    rows = liteRows = 0;
    start = Clock::now();
    for (int r = 0; r < kRanges; ++r) {
        const int low = (r * 9973) % (kRows - kRangeRows) + 1;
        table.SetRange({TVariant(low)}, {TVariant(low + kRangeRows - 1)});
        for (table.First(); !table.Eof(); table.Next()) {
            sink += ReadFields(table);
            ++rows;
        }
    }
    table.CancelRange();
    const double d3 = Seconds(start);
    sqlite3_stmt* range = bench_support::Prepare(
        db, "SELECT Nummer, KurzBez, Ort FROM Gross WHERE Nummer BETWEEN ? AND ? ORDER BY Nummer");
    start = Clock::now();
    for (int r = 0; r < kRanges; ++r) {
        const int low = (r * 9973) % (kRows - kRangeRows) + 1;
        sqlite3_bind_int(range, 1, low);
        sqlite3_bind_int(range, 2, low + kRangeRows - 1);
        while (sqlite3_step(range) == SQLITE_ROW) {
            sink += ReadRow(range);
            ++liteRows;
        }
        sqlite3_reset(range);
    }
    sqlite3_finalize(range);
    Report("D3", d3, Seconds(start), rows, liteRows);

    // ---- D4 ----
    // Also as a comparison of CPU time (compare.py reads it): each post is a
    // commit of its own, and on a loaded machine the CPU time is the
    // steadier measure of what a commit costs.
    rows = liteRows = 0;
    start = Clock::now();
    const bench_support::Stopwatch engineD4;
    for (int i = 0; i < kWrites; ++i) {
        if (!table.FindKey({TVariant(NummerOf(i * 7 + 1))})) continue;
        table.Edit();
        table.FieldByName("Ort")->SetAsString(CityOf(i + 1));
        table.Post();
        ++rows;
    }
    const double d4 = Seconds(start);
    const bench_support::Times engineD4Times = engineD4.Elapsed();
    sqlite3_stmt* update = bench_support::Prepare(db, "UPDATE Gross SET Ort = ? WHERE Nummer = ?");
    start = Clock::now();
    const bench_support::Stopwatch sqliteD4;
    for (int i = 0; i < kWrites; ++i) {
        const std::string city = CityOf(i + 1);
        sqlite3_bind_text(update, 1, city.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(update, 2, NummerOf(i * 7 + 1));
        Check(sqlite3_step(update) == SQLITE_DONE, "sqlite update");
        liteRows += sqlite3_changes(db);
        sqlite3_reset(update);
    }
    const bench_support::Times sqliteD4Times = sqliteD4.Elapsed();
    sqlite3_finalize(update);
    Report("D4", d4, Seconds(start), rows, liteRows);
    bench_support::PrintComparison("D4 single-record commits", engineD4Times, sqliteD4Times);

    // ---- D5 ----
    rows = liteRows = 0;
    start = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
        const int nummer = kRows + 1 + i;
        table.Append();
        table.FieldByName("Nummer")->SetAsInteger(nummer);
        table.FieldByName("KurzBez")->SetAsString(NameOf(nummer));
        table.FieldByName("Ort")->SetAsString(CityOf(nummer));
        table.Post();
        ++rows;
    }
    const double d5 = Seconds(start);
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO Gross VALUES (?, ?, ?)");
    start = Clock::now();
    for (int i = 0; i < kWrites; ++i) {
        const int nummer = kRows + 1 + i;
        const std::string name = NameOf(nummer);
        const std::string city = CityOf(nummer);
        sqlite3_bind_int(insert, 1, nummer);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, city.c_str(), -1, SQLITE_TRANSIENT);
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
        ++liteRows;
    }
    sqlite3_finalize(insert);
    Report("D5", d5, Seconds(start), rows, liteRows);
    Check(table.RecordCount() == kRows + kWrites, "rows after appending");
    std::printf("(%ld)\n", sink % 10);

    table.Close();
    database.SetConnected(false);
    sqlite3_close(db);
}

void BM_DataSets(benchmark::State& state) {
    for (auto _ : state) RunAll();
}

}  // namespace

BENCHMARK(BM_DataSets)->Iterations(1)->Unit(benchmark::kSecond);
