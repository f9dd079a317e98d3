// The table data file on the roads every table takes: appending 1,000,000
// records of 99 bytes, reading them back in order and at random, each beside
// SQLite doing the same with the same rows in a rowid table.
//
// Matched settings:
// - durability: neither engine syncs to disk; the data file writes its pages
//   at one Flush at the end, SQLite runs with synchronous=OFF and without a
//   rollback journal (journal_mode=OFF), all rows in one transaction;
// - cache: 256 MB each (page manager limit, cache_size=-262144), more than
//   either file needs; both start a reading run with an empty cache of their
//   own over a file in the operating system's cache;
// - page size: 4096 bytes each;
// - the same rows, built field by field from the same values, prepared
//   statements for SQLite, decoded into the same row form on reading.
//
// After Google Benchmark's table the program prints each pair's times and
// SQLite's time as a multiple of the data file's.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/pair_reporter.h"
#include "engine/storage/data_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/record_codec.h"

namespace {

constexpr int32_t kRows = 1'000'000;
constexpr int32_t kRandomReads = 1'000'000;
constexpr int32_t kCacheKb = 256 * 1024;
// Create gives this level to the file and every field read or write passes it again, so both must
// use the one constant.
constexpr int16_t kLevel = 5;
constexpr char kDataFileName[] = "bench.dat";
constexpr char kSqliteName[] = "bench.sqlite";

// ---- Rows --------------------------------------------------------------------

constexpr std::string_view kNames[] = {
    "Adler Maschinenbau GmbH", "Becker & Söhne KG",   "Christiansen Logistik",
    "Dietrich Elektrotechnik", "Eberhardt Holzbau",   "Fischer Feinkost OHG",
    "Grünwald Steuerberatung", "Hoffmann Druckerei",  "Ilse Kaiser Textil",
    "Jansen Kältetechnik",     "Krämer Baustoffe AG", "Lindner Gartenbau"};
// Texts must fit the columns made in Create: 20 bytes here, where "Frankfurt am Main" is the
// longest with 17. Umlauts take two bytes in UTF-8.
constexpr std::string_view kCities[] = {"Hamburg",   "München", "Köln",       "Frankfurt am Main",
                                        "Stuttgart", "Leipzig", "Düsseldorf", "Mönchengladbach",
                                        "Dresden",   "Bremen",  "Hannover"};
// The column holds 26 bytes; the longest notes now take 22.
constexpr std::string_view kNotes[] = {"Lieferung frei Haus",   "Skonto 2 % in 10 Tagen",
                                       "Rechnung per Post",     "Abholung im Lager",
                                       "Teillieferung möglich", "Vorkasse"};

// The views point at the string literals above, which live as long as the program, so a Row is
// cheap to build and can be bound in SQLite without a copy.
struct Row {
    int32_t id;
    std::string_view name;
    std::string_view city;
    double amount;
    int32_t quantity;
    int32_t day;
    std::string_view note;
};

// Depends on n alone, so both engines store equal rows. For n = 1: "Becker & Söhne KG", city 7 %
// 11 = 7 "Mönchengladbach", amount 2654435761 % 10,000,000 = 4435761, so 44357.61, quantity 1, day
// 730001 and note 13 % 6 = 1, "Skonto 2 % in 10 Tagen".
Row MakeRow(int32_t n) {
    // Unsigned, because the product for the amount passes 32 bits from n = 2 on and must wrap
    // around; in signed arithmetic that would be undefined.
    const auto u = static_cast<uint32_t>(n);
    return {n,
            kNames[u % std::size(kNames)],
            kCities[u * 7 % std::size(kCities)],
            static_cast<double>(u * 2654435761u % 10'000'000) / 100.0,
            static_cast<int32_t>(u % 1000),
            static_cast<int32_t>(730'000 + u % 3650),
            kNotes[u * 13 % std::size(kNotes)]};
}

// A row as both engines give it back.
struct ReadRow {
    int32_t id = 0;
    // Owned strings, since the decoded data must outlive the engine's buffer; a ReadRow used again
    // for the next record can also reuse their memory.
    std::string name;
    std::string city;
    double amount = 0;
    int32_t quantity = 0;
    int32_t day = 0;
    std::string note;
};

// ---- Files -------------------------------------------------------------------

class BenchDir {
public:
    BenchDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "belvora-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place and creates the directory, so it needs the writable
        // string, which afterwards holds the real path.
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
    }
    ~BenchDir() { std::filesystem::remove_all(dir_); }

    std::string Path() const { return dir_.string(); }
    std::string File(const char* name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

// The directory is made on the first call and removed with its contents at normal program exit,
// after the engines, which are all local to functions, have closed their files.
const BenchDir& Dir() {
    static BenchDir dir;
    return dir;
}

// ---- The data file -----------------------------------------------------------

// Columns: Nr LongInt (4), Name string 30 (31), Ort string 20 (21), Betrag
// Float (8), Menge LongInt (4), Datum Date (4), Notiz string 26 (27): 99 bytes.
struct Layout {
    size_t nr, name, city, amount, quantity, day, note;
};
// Each offset is the one before plus that field's width: 0 + 4 = 4, 4 + 31 = 35, 35 + 21 = 56, 56
// + 8 = 64, then 68 and 72; 72 + 27 gives the record size of 99. A string field takes one byte
// more than its declared length. Changing a column means changing these, the widths in Append and
// Read, and Create together.
constexpr Layout kAt = {0, 4, 35, 56, 64, 68, 72};
constexpr int32_t kRecordSize = 99;

// One data file with its own file system and page manager, so a new engine starts with an empty
// cache. After construction call either Create or Open, then Append or Read; the destructor writes
// out what is pending.
struct DataFileEngine {
    DataFileEngine() {
        fs.SetRootDirectory(Dir().Path());
        manager.IncreaseCacheLimit(1, kCacheKb);
        auto storage = std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1);
        // Must name the same file as kDataFileName, which Create uses to remove the old one.
        storage->SetName(u"bench.dat");
        file = std::make_unique<zad::TZadDataFile1>(std::move(storage), nullptr, nullptr);
    }
    // FillDataFile relies on this flush: it runs when the engine leaves scope, inside the timed
    // iteration, so writing the pages counts towards the append time.
    ~DataFileEngine() {
        if (file->IsOpen()) {
            file->Flush();
            file->Close();
        }
    }

    // Removes the file of an earlier iteration, then defines the columns in the order of kAt.
    void Create() {
        std::filesystem::remove(Dir().File(kDataFileName));
        file->SetTableLevel(kLevel);
        file->AddColumn("Nr", zad::kColumnLongInt, u"", u"", 0, 0);
        file->AddColumn("Name", zad::kColumnString, u"", u"", 0, 30);
        file->AddColumn("Ort", zad::kColumnString, u"", u"", 0, 20);
        file->AddColumn("Betrag", zad::kColumnFloat, u"", u"", 0, 2);
        file->AddColumn("Menge", zad::kColumnLongInt, u"", u"", 0, 0);
        file->AddColumn("Datum", zad::kColumnDate, u"", u"", 0, 0);
        file->AddColumn("Notiz", zad::kColumnString, u"", u"", 0, 26);
        // Compares the size the engine worked out with the hand-made layout before anything is
        // created, so a changed width stops the run instead of shifting fields.
        if (file->RecordSize() != kRecordSize || file->CreateFile(nullptr, nullptr) != 0) {
            std::abort();
        }
    }
    void Open() { file->Open(true, false, nullptr, nullptr); }

    // Encodes the row into the shared record buffer at the offsets of kAt and hands it over; a
    // result below 1 ends the program.
    void Append(const Row& row) {
        using namespace zad;
        WriteLongIntField(record, kAt.nr, 4, false, kLevel, row.id, false);
        WriteStringField(record, kAt.name, 31, false, kLevel, row.name, false);
        WriteStringField(record, kAt.city, 21, false, kLevel, row.city, false);
        WriteFloatField(record, kAt.amount, 8, false, kLevel, row.amount, false);
        WriteLongIntField(record, kAt.quantity, 4, false, kLevel, row.quantity, false);
        WriteLongIntField(record, kAt.day, 4, false, kLevel, row.day, false);
        WriteStringField(record, kAt.note, 27, false, kLevel, row.note, false);
        if (file->AppendRecord(record) < 1) std::abort();
    }
    // Takes record numbers counted from 1. FillDataFile appends row n as the n-th record, so n is
    // also the value of Nr. All seven fields are decoded, though the benchmarks use only two, to
    // match the work in SqliteEngine::Columns.
    void Read(int32_t n, ReadRow& row) {
        using namespace zad;
        if (file->ReadRecord(n, record) != 0) std::abort();
        ReadLongIntField(record, kAt.nr, 4, false, kLevel, row.id);
        ReadStringField(record, kAt.name, 31, false, kLevel, row.name);
        ReadStringField(record, kAt.city, 21, false, kLevel, row.city);
        ReadFloatField(record, kAt.amount, 8, false, kLevel, row.amount);
        ReadLongIntField(record, kAt.quantity, 4, false, kLevel, row.quantity);
        ReadLongIntField(record, kAt.day, 4, false, kLevel, row.day);
        ReadStringField(record, kAt.note, 27, false, kLevel, row.note);
    }

    // Declared before file so that they are destroyed after it: the storage inside file was given
    // pointers to both.
    zad::TzfOSFileSystem fs;
    zad::TZadPageManager manager;
    std::unique_ptr<zad::TZadDataFile1> file;
    std::vector<uint8_t> record = std::vector<uint8_t>(kRecordSize, 0);
};

// ---- SQLite ------------------------------------------------------------------

void Check(int rc, sqlite3* db) {
    // Serves every kind of call: open, exec and prepare report OK, while a step reports DONE or
    // ROW.
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

// One connection with one prepared statement. Opening a new one for each iteration gives it an
// empty page cache, as with DataFileEngine.
struct SqliteEngine {
    explicit SqliteEngine(bool fresh) {
        // The fill needs a new file, because CREATE TABLE fails when kunden already exists.
        if (fresh) std::filesystem::remove(Dir().File(kSqliteName));
        Check(sqlite3_open(Dir().File(kSqliteName).c_str(), &db), db);
        // Takes effect only while the database is still empty, so it comes before the table is
        // created; for an existing file the stored page size stays.
        Exec("PRAGMA page_size=4096");
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        // SQLite reads a negative cache_size as KiB and a positive one as pages.
        Exec("PRAGMA cache_size=-" + std::to_string(kCacheKb));
        // Keeps the file lock once taken, so the single lookups do not each lock and unlock the
        // file.
        Exec("PRAGMA locking_mode=EXCLUSIVE");
    }
    ~SqliteEngine() {
        // The statement goes first, as sqlite3_close refuses while one is open. Finalizing a null
        // pointer does nothing, so an engine that never prepared is fine too.
        sqlite3_finalize(statement);
        sqlite3_close(db);
    }

    void Exec(const std::string& sql) {
        Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), db);
    }
    // Call it once per engine: it overwrites the pointer, and the destructor finalizes only the
    // last statement.
    void Prepare(const char* sql) {
        Check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), db);
    }

    // SQLITE_STATIC makes SQLite keep the pointers without copying, which holds because the texts
    // are literals. The lengths are passed since a string_view promises no terminating zero.
    void Insert(const Row& row) {
        sqlite3_bind_int(statement, 1, row.id);
        sqlite3_bind_text(statement, 2, row.name.data(), static_cast<int>(row.name.size()),
                          SQLITE_STATIC);
        sqlite3_bind_text(statement, 3, row.city.data(), static_cast<int>(row.city.size()),
                          SQLITE_STATIC);
        sqlite3_bind_double(statement, 4, row.amount);
        sqlite3_bind_int(statement, 5, row.quantity);
        sqlite3_bind_int(statement, 6, row.day);
        sqlite3_bind_text(statement, 7, row.note.data(), static_cast<int>(row.note.size()),
                          SQLITE_STATIC);
        Check(sqlite3_step(statement), db);
        // Needed before the next row can be bound.
        sqlite3_reset(statement);
    }
    // Valid only while the statement stands on a row. SQLite's text pointers expire with the next
    // step or reset, so the strings are copied. Columns count from 0, unlike the parameters in
    // Insert.
    void Columns(ReadRow& row) {
        row.id = sqlite3_column_int(statement, 0);
        row.name.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
                        static_cast<size_t>(sqlite3_column_bytes(statement, 1)));
        row.city.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)),
                        static_cast<size_t>(sqlite3_column_bytes(statement, 2)));
        row.amount = sqlite3_column_double(statement, 3);
        row.quantity = sqlite3_column_int(statement, 4);
        row.day = sqlite3_column_int(statement, 5);
        row.note.assign(reinterpret_cast<const char*>(sqlite3_column_text(statement, 6)),
                        static_cast<size_t>(sqlite3_column_bytes(statement, 6)));
    }

    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
};

// INTEGER PRIMARY KEY makes nr the rowid itself, so the ordered scan and the lookup go straight
// through the table without a second index, the counterpart to reading by record number.
constexpr char kCreateTable[] =
    "CREATE TABLE kunden(nr INTEGER PRIMARY KEY, name TEXT, ort TEXT, betrag REAL, "
    "menge INTEGER, datum INTEGER, notiz TEXT)";
constexpr char kInsert[] = "INSERT INTO kunden VALUES(?, ?, ?, ?, ?, ?, ?)";
constexpr char kScan[] = "SELECT * FROM kunden ORDER BY nr";
constexpr char kLookup[] = "SELECT * FROM kunden WHERE nr = ?";

void FillDataFile() {
    DataFileEngine engine;
    engine.Create();
    for (int32_t n = 1; n <= kRows; ++n) engine.Append(MakeRow(n));
}

// The table must exist before the INSERT is prepared, since SQLite resolves its name then. The
// destructor closes the database within the timed iteration, like the data file's.
void FillSqlite() {
    SqliteEngine engine(true);
    engine.Exec(kCreateTable);
    engine.Exec("BEGIN");
    engine.Prepare(kInsert);
    for (int32_t n = 1; n <= kRows; ++n) engine.Insert(MakeRow(n));
    engine.Exec("COMMIT");
}

// Both files, built once for the reading runs.
void EnsureFiles() {
    // Runs on the first call only. It builds both files afresh, so the reading benchmarks also
    // work when a filter leaves the append ones out.
    static const bool built = [] {
        FillDataFile();
        FillSqlite();
        return true;
    }();
    benchmark::DoNotOptimize(built);
}

const std::vector<int32_t>& RandomRows() {
    static const std::vector<int32_t> rows = [] {
        // The fixed seed gives both engines the same numbers in the same order.
        std::mt19937 rng(42);
        std::vector<int32_t> r(kRandomReads);
        // Adding 1 moves the remainder 0 to 999,999 onto the record numbers 1 to 1,000,000.
        // Numbers may repeat, and some records are never read.
        for (auto& n : r) n = static_cast<int32_t>(1 + rng() % kRows);
        return r;
    }();
    return rows;
}

}  // namespace

static void BM_DataFileAppend(benchmark::State& state) {
    // Each iteration builds the whole file from nothing, including its creation, final flush and
    // close.
    for (auto _ : state) FillDataFile();
    state.SetItemsProcessed(state.iterations() * kRows);
}
// Wall-clock time is used so that waiting for file access counts as well as CPU time.
BENCHMARK(BM_DataFileAppend)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_SqliteInsert(benchmark::State& state) {
    for (auto _ : state) FillSqlite();
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

static void BM_DataFileReadSequential(benchmark::State& state) {
    EnsureFiles();
    ReadRow row;
    int64_t sum = 0;
    for (auto _ : state) {
        // Constructed inside the loop, so each iteration pays for opening and closing and starts
        // with an empty cache.
        DataFileEngine engine;
        engine.Open();
        for (int32_t n = 1; n <= kRows; ++n) {
            engine.Read(n, row);
            // Uses a number and a string of each record; with DoNotOptimize below, this keeps the
            // compiler from dropping the reads.
            sum += row.quantity + static_cast<int64_t>(row.name.size());
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_DataFileReadSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_SqliteReadSequential(benchmark::State& state) {
    EnsureFiles();
    ReadRow row;
    int64_t sum = 0;
    for (auto _ : state) {
        SqliteEngine engine(false);
        // Preparing the statement is part of the measured time, as opening the data file is on the
        // other side.
        engine.Prepare(kScan);
        while (sqlite3_step(engine.statement) == SQLITE_ROW) {
            engine.Columns(row);
            sum += row.quantity + static_cast<int64_t>(row.name.size());
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_SqliteReadSequential)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_DataFileReadRandom(benchmark::State& state) {
    EnsureFiles();
    ReadRow row;
    int64_t sum = 0;
    for (auto _ : state) {
        DataFileEngine engine;
        engine.Open();
        for (const int32_t n : RandomRows()) {
            engine.Read(n, row);
            sum += row.quantity + static_cast<int64_t>(row.name.size());
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRandomReads);
}
BENCHMARK(BM_DataFileReadRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

static void BM_SqliteReadRandom(benchmark::State& state) {
    EnsureFiles();
    ReadRow row;
    int64_t sum = 0;
    for (auto _ : state) {
        SqliteEngine engine(false);
        engine.Prepare(kLookup);
        for (const int32_t n : RandomRows()) {
            sqlite3_bind_int(engine.statement, 1, n);
            // Every number from RandomRows was inserted by FillSqlite, so a missing row means a
            // broken file and ends the run.
            if (sqlite3_step(engine.statement) != SQLITE_ROW) std::abort();
            engine.Columns(row);
            sum += row.quantity + static_cast<int64_t>(row.name.size());
            // The statement still stands on its row here, and SQLite rejects a new binding until
            // it is reset.
            sqlite3_reset(engine.statement);
        }
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations() * kRandomReads);
}
BENCHMARK(BM_SqliteReadRandom)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

int main(int argc, char** argv) {
    // Each entry holds a label, the data file benchmark and its SQLite counterpart. The names are
    // plain strings, so renaming a benchmark function means changing it here as well.
    return bench_support::RunWithPairs(
        argc, argv,
        {{"datafile append 1,000,000 records", "BM_DataFileAppend", "BM_SqliteInsert"},
         {"datafile read them in order", "BM_DataFileReadSequential", "BM_SqliteReadSequential"},
         {"datafile read 1,000,000 at random", "BM_DataFileReadRandom", "BM_SqliteReadRandom"}});
}
