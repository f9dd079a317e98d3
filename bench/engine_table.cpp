// The engine table beside SQLite on the same 1,000,000 rows of about 100
// bytes (Nr, Name, Ort, Betrag, Datum), every tenth with a memo:
//
//   open       opening the table (data file, lock file, system indexes) and
//              closing it, beside opening the database and reading its schema;
//   scan Nr    every row in Nr order (FirstKey/NextKey, ReadRecord), beside
//              SELECT .. ORDER BY nr through its UNIQUE index;
//   scan Name  the same through the user index on Name;
//   scan memo  the Nr scan reading the memo of every row that has one;
//   seek Nr    100,000 random KeyFromValues + FindKey + ReadRecord, beside a
//              prepared SELECT .. WHERE nr = ?;
//   seek Name  the same on Name.
//
// The engine table's primary key is Nr and its user index Name; it has no
// RecordId. SQLite keeps the rows in a rowid table with UNIQUE(nr) and an
// index on name: an INTEGER PRIMARY KEY would make nr the row order. Both
// sides use a 256 MB page cache and 4096-byte pages, never sync, and read
// inside one read bracket (the table's BeginRead, SQLite's BEGIN). Every
// figure is the best of three warm passes. SQLite compares names by bytes,
// the engine by its collation.
//
// After the benchmarks the program prints the times and the ratios.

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
#include "engine/sql/engine_table.h"
#include "engine/storage/data_file.h"
#include "engine/storage/index_file.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/zad_date.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/table_rows.h"

namespace {

using bench_support::Clock;
using bench_support::Seconds;
using bench_support::Exec;
using bench_support::Prepare;
using bench_support::TempFolder;

// Also the count each full scan must return; any other number aborts the program.
constexpr int kRows = 1000000;
constexpr int kSeeks = 100000;
// Passes adds one to this, so each benchmark loop runs four times.
constexpr int kPasses = 3;
// In kilobytes: 256 * 1024 = 262144 KB, or 256 MB. Both sides get their cache size from this one
// value.
constexpr int32_t kCacheKb = 256 * 1024;
constexpr int kMemoEvery = 10;

// One order as both sides store it. An empty memo means that the row has none.
struct Row {
    int32_t nr;
    std::string name;
    std::string ort;
    double betrag;
    int32_t datum;
    std::string memo;
};

// The data shared by both sides. Both insert the rows in the order of this vector, and the engine
// table numbers its records from 1, so rows[i] is record i + 1. ZadSeek relies on that.
struct Rows {
    Rows() {
        // The fixed seed gives the same rows and seeks on each run of a build. All values come
        // from this one generator, so adding or moving a call changes everything drawn after it.
        std::mt19937_64 rng(2106);
        std::vector<std::string> towns(1000);
        for (std::string& town : towns) {
            // Gives 5 to 24 letters, which fits the 30 characters of the Ort column.
            const int length = 5 + static_cast<int>(rng() % 20);
            town = static_cast<char>('A' + rng() % 26);
            for (int k = 1; k < length; ++k) town += static_cast<char>('a' + rng() % 26);
        }
        std::vector<int32_t> numbers(kRows);
        for (int i = 0; i < kRows; ++i) numbers[static_cast<size_t>(i)] = i + 1;
        // Shuffling the numbers 1 to 1,000,000 makes the Nr order differ from the storage order. A
        // scan by Nr therefore has to jump about in the data instead of reading it from front to
        // back.
        std::shuffle(numbers.begin(), numbers.end(), rng);
        rows.reserve(kRows);
        for (int i = 0; i < kRows; ++i) {
            Row row;
            row.nr = numbers[static_cast<size_t>(i)];
            // Gives 6 to 25 letters. With the space and at most six digits added below, a name has
            // at most 32 characters and fits the 40 of its column.
            const int length = 6 + static_cast<int>(rng() % 20);
            row.name = static_cast<char>('A' + rng() % 26);
            for (int k = 1; k < length; ++k) row.name += static_cast<char>('a' + rng() % 26);
            // Both seeks need this: SqliteSeek expects exactly one row for a name, and ZadSeek
            // expects one particular record.
            row.name += " " + std::to_string(i);  // unique
            row.ort = towns[rng() % towns.size()];
            row.betrag = static_cast<double>(rng() % 10000000) / 100.0;
            // Days stop at 28, so each drawn date exists in every month. Years run from 2000 to
            // 2024.
            row.datum = zad::PackDate(2000 + static_cast<int32_t>(rng() % 25),
                                      1 + static_cast<int32_t>(rng() % 12),
                                      1 + static_cast<int32_t>(rng() % 28));
            if (i % kMemoEvery == 0) {
                row.memo = "Notiz zu Auftrag " + std::to_string(row.nr) +
                           ": Lieferung nach Absprache, Rechnung an die Zentrale.";
            }
            rows.push_back(std::move(row));
        }
        // Positions in rows, not values of Nr. The same position may come up twice, and both sides
        // look up the same list in the same order.
        for (int i = 0; i < kSeeks; ++i) seeks.push_back(static_cast<int>(rng() % kRows));
    }
    std::vector<Row> rows;
    std::vector<int> seeks;
};

// Built on the first call and kept until the program ends. Since the rows never change after that,
// SQLite can be handed pointers into their strings without copying.
const Rows& TheRows() {
    static const Rows rows;
    return rows;
}

// Best times in seconds. Zero stands for "not measured", which both Best and PrintRow depend on.
struct Timings {
    double open = 0;
    double scanNr = 0;
    double scanName = 0;
    double scanMemo = 0;
    double seekNr = 0;
    double seekName = 0;
};
Timings zadTimes;
Timings sqliteTimes;

// Keeps the smaller time, and takes the first one whatever it is. The times 0.8, 0.5 and 0.6 leave
// 0.5 in the slot.
void Best(double& slot, double seconds) {
    if (slot == 0 || seconds < slot) slot = seconds;
}

// ---- The engine table ------------------------------------------------------------------

constexpr int32_t kNr = 1;
constexpr int32_t kName = 2;
// Columns are numbered from 1 in the order Create adds them, so Notiz, the sixth, is 6. Fill uses
// the same numbers.
constexpr int32_t kMemo = 6;

// Holds the engine table with all it needs to run. The constructor sets up file systems, cache and
// session, creates and fills the file, builds the indexes and closes the table again; Zad() then
// reopens it for the benchmarks.
struct ZadSide {
    ZadSide() {
        const zad::AnsiString root = rtl::Utf8ToCp1252(folder.Path()) + "/";
        fs.SetRootDirectory(root);
        // The services take ownership of this second file system. The member fs is only lent to
        // them, as the row writer in Fill works on it too.
        auto directory = std::make_unique<zad::TzfOSFileSystem>();
        directory->SetRootDirectory(root);
        services.SetDirectoryFileSystem(std::move(directory));
        services.SetDatabaseFileSystem(&fs);
        services.SetExternalFileSystem(&fs);
        services.SessionId = 1;
        pages.IncreaseCacheLimit(1, kCacheKb);
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
        // The order matters: Create makes the empty file, and Fill writes the rows to it with a
        // row writer and not through the table. The index entries are therefore built afterwards
        // by RefillIndexes, and the index on Name is added once the rows are there.
        Create();
        Fill();
        table.SetPageManager(&pages);
        table.SetFileName("Auftrag.dat");
        session.Attach(1, &table);
        Open();
        if (table.RefillIndexes({}) != 0) std::abort();
        // The result is the slot of the new index, or negative on failure. The scans and seeks by
        // name use it to pick their index.
        nameIndex = table.CreateIndex("Namen", u"Name", {});
        if (nameIndex < 0) std::abort();
        table.Close();
    }
    ~ZadSide() { table.Close(); }

    // Creates the file through a table object of its own, which lives only in this method. The
    // columns are added between PrepareCreate and CreateTable, as the latter writes the finished
    // definition.
    void Create() {
        zad::TZadTable creator(&services);
        creator.SetPageManager(&pages);
        creator.SetFileName("Auftrag.dat");
        session.Attach(2, &creator);
        if (creator.PrepareCreate(5) != 0) std::abort();
        zad::TZadDataFile1& data = *creator.DataFile();
        // The order of these calls fixes the column numbers 1 to 6 used in Fill and by kMemo. The
        // chain stops at the first column that cannot be added.
        if (data.AddColumn("Nr", zad::kColumnLongInt, u"", u"", 0, 0) != 0 ||
            data.AddColumn("Name", zad::kColumnString, u"", u"", 0, 40) != 0 ||
            data.AddColumn("Ort", zad::kColumnString, u"", u"", 0, 30) != 0 ||
            data.AddColumn("Betrag", zad::kColumnFloat, u"", u"", 0, 2) != 0 ||
            data.AddColumn("Datum", zad::kColumnDate, u"", u"", 0, 0) != 0 ||
            data.AddColumn("Notiz", zad::kColumnMemo, u"", u"", 0, 0) != 0) {
            std::abort();
        }
        zad::TZadNamedDefs keys;
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        if (creator.CreateTable(&keys, nullptr) != 0) std::abort();
        // The session was given the address of creator, so it must let go before the object is
        // destroyed at the end of this method.
        session.Detach(2);
    }
    // Keeps the order of TheRows, which gives rows[i] the record number i + 1. Rows without a memo
    // leave column 6 unset.
    void Fill() {
        testsupport::TableRowWriter writer(fs, "Auftrag.dat");
        for (const Row& row : TheRows().rows) {
            writer.SetLongInt(1, row.nr);
            writer.SetString(2, row.name);
            writer.SetString(3, row.ort);
            writer.SetFloat(4, row.betrag);
            writer.SetInteger(5, row.datum);
            if (!row.memo.empty()) writer.SetMemo(6, row.memo);
            writer.AddRow();
        }
    }
    void Open() {
        table.SetFlags(0x000F);
        if (table.Activate(0) != 0) std::abort();
    }

    // Members are destroyed in reverse order, so the table goes first, then the session, services,
    // page manager and file system it uses, and the folder last.
    TempFolder folder;
    zad::TzfOSFileSystem fs;
    zad::TZadPageManager pages;
    zad::TZadServices services{1};
    testsupport::FakeLocalSession session{1, &services};
    zad::TZadTable table{&services};
    int16_t nameIndex = -1;
};

std::unique_ptr<ZadSide> zadSide;

// Builds the table on the first call and reopens it if it was left closed, so callers always get
// it open. The benchmarks call this before their loop, which keeps the long build out of the
// times.
ZadSide& Zad() {
    if (!zadSide) zadSide = std::make_unique<ZadSide>();
    if (!zadSide->table.IsOpen()) zadSide->Open();
    return *zadSide;
}

// Every row in the order of index slot; the memos too when asked.
int32_t ZadScan(ZadSide& side, int16_t slot, bool memos) {
    zad::TZadTable& table = side.table;
    // Holds the current key of the scan, which starts with the record number as an integer at
    // offset 0.
    std::vector<uint8_t> key(512);
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    zad::AnsiString memo;
    int32_t rows = 0;
    // One read bracket spans the whole scan, as BEGIN and COMMIT do on the SQLite side. Errors
    // abort the program, so EndRead is only needed on the normal way out.
    if (table.BeginRead() != 0) std::abort();
    // NextKey goes on from the key left in the buffer, so nothing else may change it between
    // calls. Any result other than 0 ends the loop, an error too; the callers notice an early end
    // because the count is then not kRows.
    for (int16_t found = table.FirstKey(slot, key.data()); found == 0;
         found = table.NextKey(slot, key.data())) {
        const int32_t recNo = zad::TzfMemory::ReadInteger(key.data(), 0);
        if (table.ReadRecord(recNo, record.data()) != 0) std::abort();
        if (memos) {
            // Reference 0 means the row has no memo. That holds for nine rows in ten, so a full
            // scan reads 100,000 memos.
            const int32_t reference = table.GetBlobRef(record.data(), kMemo);
            if (reference != 0 && table.ReadMemo(kMemo, reference, memo, false, -1) < 0) {
                std::abort();
            }
        }
        ++rows;
    }
    table.EndRead();
    return rows;
}

// Looks up each row of the seek list through one index: it builds a key from the value, finds it,
// takes the record number from it and reads the record. Buffers and value vector are made once and
// used again for each seek.
void ZadSeek(ZadSide& side, int16_t slot, bool byName) {
    zad::TZadTable& table = side.table;
    zad::TZadIndexFile* file = table.GetIndexFile(slot);
    std::vector<uint8_t> key(512);
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    std::vector<zad::TZadVariant> value(1);
    if (table.BeginRead() != 0) std::abort();
    for (const int i : TheRows().seeks) {
        const Row& row = TheRows().rows[static_cast<size_t>(i)];
        if (byName) {
            // The engine takes wide strings, so each name is converted first. This conversion is
            // part of the measured time of the name seeks.
            value[0].SetString(rtl::AnsiToWide(row.name));
        } else {
            value[0].SetInteger(row.nr);
        }
        if (table.KeyFromValues(slot, value, key.data(), 0) != 0) std::abort();
        // The key built above holds only the value looked for; FindKey completes it in place, so
        // the record number can be read from the same buffer.
        if (file->FindKey(key.data()) != 0) std::abort();
        const int32_t recNo = zad::TzfMemory::ReadInteger(key.data(), 0);
        // Proves that the right row was found, not just some row: position 0 in the list must lead
        // to record 1. The record is then read, as the SQLite side also fetches its columns.
        if (recNo != i + 1 || table.ReadRecord(recNo, record.data()) != 0) std::abort();
    }
    table.EndRead();
}

// Zad() hands the table over open, so it is closed once before the loop. Each pass then times a
// full opening and closing.
void BM_ZadOpen(benchmark::State& state) {
    ZadSide& side = Zad();
    side.table.Close();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        side.Open();
        side.table.Close();
        Best(zadTimes.open, Seconds(start));
    }
    side.Open();
}

// The time includes setting up the buffers and the read bracket. The count check makes sure that a
// scan cut short is never taken for a fast one.
void BM_ZadScanNr(benchmark::State& state) {
    ZadSide& side = Zad();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (ZadScan(side, side.table.PrimaryIndex, false) != kRows) std::abort();
        Best(zadTimes.scanNr, Seconds(start));
    }
    // Lets the library report rows per second beside the time.
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ZadScanName(benchmark::State& state) {
    ZadSide& side = Zad();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (ZadScan(side, side.nameIndex, false) != kRows) std::abort();
        Best(zadTimes.scanName, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Does the same walk as BM_ZadScanNr, so the difference between the two times is the cost of the
// memos.
void BM_ZadScanMemo(benchmark::State& state) {
    ZadSide& side = Zad();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (ZadScan(side, side.table.PrimaryIndex, true) != kRows) std::abort();
        Best(zadTimes.scanMemo, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_ZadSeekNr(benchmark::State& state) {
    ZadSide& side = Zad();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ZadSeek(side, side.table.PrimaryIndex, false);
        Best(zadTimes.seekNr, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

void BM_ZadSeekName(benchmark::State& state) {
    ZadSide& side = Zad();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ZadSeek(side, side.nameIndex, true);
        Best(zadTimes.seekName, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

// ---- SQLite ------------------------------------------------------------------------------

constexpr const char* kColumns = "SELECT nr, name, ort, betrag, datum";

// The SQLite counterpart of ZadSide, filled from the same rows in the same order. The constructor
// leaves the database open, and it stays open between benchmarks.
struct SqliteSide {
    SqliteSide() {
        path = folder.Path() + "/auftrag.db";
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        // A negative cache_size is a size in KiB; a positive one would be a number of pages.
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        // Has to come before the first table is created, since the page size is fixed once the
        // file has content. It is stored in the file, so Open need not set it again.
        Exec(db, "PRAGMA page_size=4096");
        Exec(db, "PRAGMA journal_mode=OFF");
        Exec(db,
             "CREATE TABLE auftrag(nr INTEGER, name TEXT, ort TEXT, betrag REAL, datum INTEGER,"
             " notiz TEXT, UNIQUE(nr))");
        Exec(db, "CREATE INDEX namen ON auftrag(name)");
        sqlite3_stmt* insert = Prepare(db, "INSERT INTO auftrag VALUES(?, ?, ?, ?, ?, ?)");
        Exec(db, "BEGIN");
        for (const Row& row : TheRows().rows) {
            sqlite3_bind_int(insert, 1, row.nr);
            // SQLITE_STATIC spares the copy. It is allowed because the strings belong to TheRows,
            // which lives until the program ends.
            sqlite3_bind_text(insert, 2, row.name.data(), static_cast<int>(row.name.size()),
                              SQLITE_STATIC);
            sqlite3_bind_text(insert, 3, row.ort.data(), static_cast<int>(row.ort.size()),
                              SQLITE_STATIC);
            sqlite3_bind_double(insert, 4, row.betrag);
            sqlite3_bind_int(insert, 5, row.datum);
            if (row.memo.empty()) {
                sqlite3_bind_null(insert, 6);
            } else {
                sqlite3_bind_text(insert, 6, row.memo.data(), static_cast<int>(row.memo.size()),
                                  SQLITE_STATIC);
            }
            // Any failure stops the program, such as a number that breaks UNIQUE(nr), so the scans
            // can count on all rows being there.
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            sqlite3_reset(insert);
        }
        Exec(db, "COMMIT");
        sqlite3_finalize(insert);
        // Checks both orders before anything is timed, as a scan that sorts would not be
        // comparable with a walk through an index.
        PrintPlan("ORDER BY nr");
        PrintPlan("ORDER BY name");
    }
    ~SqliteSide() { sqlite3_close(db); }

    // Opens the database and reads its schema.
    void Open() {
        // Overwrites db, so the old handle must have been closed before. Cache size and
        // synchronous belong to the connection and are set again for each new one.
        if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) std::abort();
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        // sqlite3_open alone reads nothing from the file. Preparing a statement on auftrag makes
        // SQLite load the schema; the statement itself is never run.
        sqlite3_finalize(Prepare(db, "SELECT nr FROM auftrag WHERE nr = 1"));
    }
    // Prints the plan and aborts unless each of its lines contains "USING INDEX". If SQLite had to
    // sort, the plan would have a line such as "USE TEMP B-TREE FOR ORDER BY", which fails the
    // test.
    void PrintPlan(const std::string& order) {
        const std::string sql =
            "EXPLAIN QUERY PLAN " + std::string(kColumns) + " FROM auftrag " + order;
        sqlite3_stmt* plan = Prepare(db, sql.c_str());
        while (sqlite3_step(plan) == SQLITE_ROW) {
            // Column 3 of EXPLAIN QUERY PLAN holds the readable description of the step.
            const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(plan, 3));
            std::printf("SQLite plan for %s: %s\n", order.c_str(), detail);
            if (std::string(detail).find("USING INDEX") == std::string::npos) std::abort();
        }
        sqlite3_finalize(plan);
    }

    TempFolder folder;
    std::string path;
    sqlite3* db = nullptr;
};

std::unique_ptr<SqliteSide> sqliteSide;

// Builds the database on the first call, before the caller's timed loop. Unlike Zad() it need not
// reopen anything, because BM_SqliteOpen ends each pass with an open database.
SqliteSide& Sqlite() {
    if (!sqliteSide) sqliteSide = std::make_unique<SqliteSide>();
    return *sqliteSide;
}

// Steps through the rows, reading every column as the table reads a record.
int32_t SqliteRows(sqlite3_stmt* select, bool memos) {
    int32_t rows = 0;
    int64_t sink = 0;
    while (sqlite3_step(select) == SQLITE_ROW) {
        sink += sqlite3_column_int(select, 0);
        // Asking for the length makes SQLite fetch the text without copying it into a string here.
        sink += sqlite3_column_bytes(select, 1) + sqlite3_column_bytes(select, 2);
        sink += static_cast<int64_t>(sqlite3_column_double(select, 3));
        sink += sqlite3_column_int(select, 4);
        if (memos) sink += sqlite3_column_bytes(select, 5);
        ++rows;
    }
    // Keeps the compiler from dropping the column reads, whose sum is otherwise not used.
    benchmark::DoNotOptimize(sink);
    return rows;
}

// The statement is prepared inside the measured time, once for the whole scan. It is finalized
// before COMMIT so that no read is still open when the transaction ends.
int32_t SqliteScan(SqliteSide& side, const char* order, bool memos) {
    const std::string sql =
        std::string(kColumns) + (memos ? ", notiz" : "") + " FROM auftrag " + order;
    Exec(side.db, "BEGIN");
    sqlite3_stmt* select = Prepare(side.db, sql.c_str());
    const int32_t rows = SqliteRows(select, memos);
    sqlite3_finalize(select);
    Exec(side.db, "COMMIT");
    return rows;
}

// One prepared statement serves all seeks, so parsing counts only once for 100,000 lookups.
void SqliteSeek(SqliteSide& side, bool byName) {
    const std::string sql =
        std::string(kColumns) + " FROM auftrag WHERE " + (byName ? "name = ?" : "nr = ?");
    Exec(side.db, "BEGIN");
    sqlite3_stmt* select = Prepare(side.db, sql.c_str());
    for (const int i : TheRows().seeks) {
        const Row& row = TheRows().rows[static_cast<size_t>(i)];
        if (byName) {
            sqlite3_bind_text(select, 1, row.name.data(), static_cast<int>(row.name.size()),
                              SQLITE_STATIC);
        } else {
            sqlite3_bind_int(select, 1, row.nr);
        }
        // Stepping to the end shows that there is exactly one match, and not none or several.
        if (SqliteRows(select, false) != 1) std::abort();
        // Needed before the next turn, since SQLite refuses to bind values to a statement that has
        // been stepped and not reset.
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    Exec(side.db, "COMMIT");
}

// Closes first and opens afterwards, the reverse of BM_ZadOpen. Each pass still times one of each,
// and the database is left open for the benchmarks that follow.
void BM_SqliteOpen(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        sqlite3_close(side.db);
        side.Open();
        Best(sqliteTimes.open, Seconds(start));
    }
}

void BM_SqliteScanNr(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (SqliteScan(side, "ORDER BY nr", false) != kRows) std::abort();
        Best(sqliteTimes.scanNr, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteScanName(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (SqliteScan(side, "ORDER BY name", false) != kRows) std::abort();
        Best(sqliteTimes.scanName, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

// Adds the notiz column to the scan by nr. Rows without a memo hold NULL there and add 0 bytes.
void BM_SqliteScanMemo(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (SqliteScan(side, "ORDER BY nr", true) != kRows) std::abort();
        Best(sqliteTimes.scanMemo, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_SqliteSeekNr(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        SqliteSeek(side, false);
        Best(sqliteTimes.seekNr, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

void BM_SqliteSeekName(benchmark::State& state) {
    SqliteSide& side = Sqlite();
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        SqliteSeek(side, true);
        Best(sqliteTimes.seekName, Seconds(start));
    }
    state.SetItemsProcessed(state.iterations() * kSeeks);
}

// One warm-up pass, then the best of three.
void Passes(benchmark::internal::Benchmark* b) {
    // Sets the number of iterations, so the library does not choose one itself from the running
    // time.
    b->Iterations(kPasses + 1)->Unit(benchmark::kMillisecond);
}

// The benchmarks run in the order of registration, so the first of each side also builds its data,
// before its own timed loop.
BENCHMARK(BM_ZadOpen)->Apply(Passes);
BENCHMARK(BM_ZadScanNr)->Apply(Passes);
BENCHMARK(BM_ZadScanName)->Apply(Passes);
BENCHMARK(BM_ZadScanMemo)->Apply(Passes);
BENCHMARK(BM_ZadSeekNr)->Apply(Passes);
BENCHMARK(BM_ZadSeekName)->Apply(Passes);
BENCHMARK(BM_SqliteOpen)->Apply(Passes);
BENCHMARK(BM_SqliteScanNr)->Apply(Passes);
BENCHMARK(BM_SqliteScanName)->Apply(Passes);
BENCHMARK(BM_SqliteScanMemo)->Apply(Passes);
BENCHMARK(BM_SqliteSeekNr)->Apply(Passes);
BENCHMARK(BM_SqliteSeekName)->Apply(Passes);

// Leaves out a row if either side has no time, for instance when a filter on the command line has
// skipped one of them. The last figure is ours / theirs: 0.5 s against 0.25 s prints 2.00, and
// values above 1 mean that the engine table is slower.
void PrintRow(const char* what, double ours, double theirs) {
    if (ours <= 0 || theirs <= 0) return;
    std::printf("%-30s %10.4f s %10.4f s %8.2f\n", what, ours, theirs, ours / theirs);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has removed the options it knows from argv, so whatever is left is a mistake and
    // ends the program.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Makes the shared rows up front, so that no benchmark has to generate them.
    TheRows();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("\n%-30s %12s %12s %9s\n", "1,000,000 rows, best of 3", "table", "SQLite",
                "table/SQLite");
    PrintRow("open", zadTimes.open, sqliteTimes.open);
    PrintRow("ordered scan by Nr", zadTimes.scanNr, sqliteTimes.scanNr);
    PrintRow("ordered scan by Name", zadTimes.scanName, sqliteTimes.scanName);
    PrintRow("Nr scan with memos", zadTimes.scanMemo, sqliteTimes.scanMemo);
    PrintRow("100,000 seeks by Nr", zadTimes.seekNr, sqliteTimes.seekNr);
    PrintRow("100,000 seeks by Name", zadTimes.seekName, sqliteTimes.seekName);
    // Takes down both sides while main is still running, and so before the static objects of the
    // program are destroyed.
    zadSide.reset();
    sqliteSide.reset();
    return 0;
}
