// The dBase exchange beside SQLite, on one generated dBase III file of
// 1,000,000 records (NAME C(30), WERT N(10,2), MENGE N(6), DATUM D, OK L,
// NOTIZ M: a memo every 100th record):
//
//   import  the engine: DbfToDat into a new level-3 table of a local session
//           (cache 40 MB). SQLite: the same file read and parsed into the same
//           values (text, float, integer, date as its packed number, flag,
//           memo text), inserted by one prepared INSERT in one transaction,
//           synchronous=OFF, cache 40 MB.
//   export  the engine: DatToDbf of the imported table; records per second.
//
// Each runs once; the program prints times and the ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/sql/dbase_exchange.h"
#include "engine/sql/local_session.h"

namespace {

using bench_support::Clock;
using bench_support::Seconds;
using bench_support::TempFolder;

// Generates a dBase file and its memo file in a scratch folder, has SQLite and the engine each
// load it, then has the engine write its table out again. WriteDbase must run first, because both
// imports read the files it leaves. ImportSqlite times itself from opening its database to closing
// it, while BM_Dbase puts the clock around the two engine calls alone. The widths in kFields
// reappear as literal widths and offsets in the record writer and in ImportSqlite, so the three
// must change together.
constexpr int kRecords = 1000000;
constexpr int kMemoEvery = 100;
constexpr int kCacheKb = 40960;

struct FieldDef {
    const char* Name;
    char Type;
    int Length;
    int Decimals;
};
// The widths add up to 65, so a record takes 66 bytes with its leading deletion flag. kFieldCount
// must match the number of entries, as the header's size and its descriptor loop depend on it.
constexpr FieldDef kFields[] = {{"NAME", 'C', 30, 0}, {"WERT", 'N', 10, 2}, {"MENGE", 'N', 6, 0},
                                {"DATUM", 'D', 8, 0}, {"OK", 'L', 1, 0},    {"NOTIZ", 'M', 10, 0}};
constexpr int kFieldCount = 6;

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
}

// Overwrites size bytes that must already exist, lowest byte first: the header length 225 becomes
// E1 00.
void PutLE(std::string& bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Text longer than the field keeps its first length characters; shorter text is filled with
// blanks, on the left when right is set. An empty text gives a blank field, which is how a record
// without a memo is written.
std::string Padded(const std::string& text, int length, bool right) {
    std::string out(static_cast<size_t>(length), ' ');
    const size_t n = std::min(text.size(), out.size());
    out.replace(right ? out.size() - n : 0, n, text.substr(0, n));
    return out;
}

// Writes "daten.dbf" and "daten.dbt" in the folder.
void WriteDbase(const std::string& folder) {
    int recordLength = 1;
    for (const FieldDef& f : kFields) recordLength += f.Length;
    const int headerLength = 32 * kFieldCount + 33;
    std::string header(static_cast<size_t>(headerLength), '\0');
    header[0] = '\x83';
    PutLE(header, 4, kRecords, 4);
    PutLE(header, 8, static_cast<uint32_t>(headerLength), 2);
    PutLE(header, 10, static_cast<uint32_t>(recordLength), 2);
    for (int i = 0; i < kFieldCount; ++i) {
        const size_t d = 32 * static_cast<size_t>(i + 1);
        header.replace(d, std::strlen(kFields[i].Name), kFields[i].Name);
        header[d + 11] = kFields[i].Type;
        header[d + 16] = static_cast<char>(kFields[i].Length);
        header[d + 17] = static_cast<char>(kFields[i].Decimals);
    }
    header.back() = '\x0D';
    std::ofstream dbf(folder + "/daten.dbf", std::ios::binary);
    std::ofstream dbt(folder + "/daten.dbt", std::ios::binary);
    dbf << header;
    // Block 0 is the memo file's own header, so the first memo goes to block 1. It is written as
    // zeros to hold its place, since the next free block number is known only after the last memo.
    std::string block(512, '\0');
    uint32_t nextBlock = 1;
    dbt << block;
    std::string record;
    for (int i = 1; i <= kRecords; ++i) {
        std::string memoField;
        if (i % kMemoEvery == 0) {
            std::string memo = "Notiz zu Kunde " + std::to_string(i) + "\r\nLieferung nach Absprache.";
            memo += "\x1A\x1A";
            // Rounds up to whole blocks: the memo of record 100 has 47 bytes with its two end
            // marks, so (47 + 511) / 512 = 1.
            const size_t blocks = (memo.size() + 511) / 512;
            memo.resize(blocks * 512, '\x1A');
            dbt << memo;
            memoField = std::to_string(nextBlock);
            nextBlock += static_cast<uint32_t>(blocks);
        }
        char date[16];
        // Days stop at 28, so each month gives a valid date; record 1 becomes 19510202.
        std::snprintf(date, sizeof date, "%04d%02d%02d", 1950 + i % 70, 1 + i % 12, 1 + i % 28);
        char value[32];
        std::snprintf(value, sizeof value, "%.2f", (i % 100000) / 7.0);
        record = " ";
        // The product passes the range of a 32-bit int, hence int64_t. The modulus is a prime
        // above kRecords, so no two records share a name.
        record += Padded("Kunde " + std::to_string(int64_t{i} * 7919 % 1000003), 30, false);
        record += Padded(value, 10, true);
        record += Padded(std::to_string(i % 200000 - 100000), 6, true);
        record += date;
        record += i % 3 == 0 ? "F" : "T";
        record += Padded(memoField, 10, true);
        dbf << record;
    }
    dbf << '\x1A';
    std::string zero(4, '\0');
    PutLE(zero, 0, nextBlock, 4);
    dbt.seekp(0);
    dbt << zero;
}

// ---- SQLite: the same records parsed and inserted --------------------------------------

double ImportSqlite(const std::string& folder) {
    const auto start = Clock::now();
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder + "/daten.db").c_str(), &db) == SQLITE_OK, "sqlite open");
    bench_support::Exec(db, "PRAGMA synchronous=OFF");
    bench_support::Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
    bench_support::Exec(db,
                        "CREATE TABLE daten (name TEXT, wert REAL, menge INTEGER, datum INTEGER, "
                        "ok INTEGER, notiz TEXT)");
    sqlite3_stmt* insert = bench_support::Prepare(db, "INSERT INTO daten VALUES (?, ?, ?, ?, ?, ?)");

    std::ifstream dbf(folder + "/daten.dbf", std::ios::binary);
    std::ifstream dbt(folder + "/daten.dbt", std::ios::binary);
    std::string header(32, '\0');
    dbf.read(header.data(), 32);
    // The casts keep a byte such as E1 from being sign-extended where char is signed.
    const auto headerLength = static_cast<uint8_t>(header[8]) | static_cast<uint8_t>(header[9]) << 8;
    const auto recordLength =
        static_cast<uint8_t>(header[10]) | static_cast<uint8_t>(header[11]) << 8;
    dbf.seekg(headerLength);
    std::vector<char> records(static_cast<size_t>(recordLength) * kRecords);
    dbf.read(records.data(), static_cast<std::streamsize>(records.size()));
    bench_support::Exec(db, "BEGIN");
    std::string memo;
    for (int i = 0; i < kRecords; ++i) {
        // Steps over the deletion flag, so the offsets below count from the first field: 0, 30,
        // 40, 46, 54 and 55.
        const char* r = records.data() + static_cast<size_t>(i) * recordLength + 1;
        std::string_view name(r, 30);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        sqlite3_bind_text(insert, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        // Fields touch without a separator; the copy ends the number, where strtod on the record
        // itself could read on into the next field.
        sqlite3_bind_double(insert, 2, std::strtod(std::string(r + 30, 10).c_str(), nullptr));
        sqlite3_bind_int(insert, 3, std::atoi(std::string(r + 40, 6).c_str()));
        const std::string d(r + 46, 8);
        const int year = std::atoi(d.substr(0, 4).c_str());
        const int month = std::atoi(d.substr(4, 2).c_str());
        const int day = std::atoi(d.substr(6, 2).c_str());
        // Five bits for the day and four for the month keep the numbers in date order: 1951-02-02
        // gives 1951 * 512 + 2 * 32 + 2 = 998978.
        sqlite3_bind_int(insert, 4, year * 512 + month * 32 + day);
        sqlite3_bind_int(insert, 5, r[54] == 'N' || r[54] == 'F' ? 0 : 1);
        const long block = std::atol(std::string(r + 55, 10).c_str());
        // A blank field converts to 0, the number of the header block, and so means no memo.
        if (block > 0) {
            memo.clear();
            dbt.seekg(block * 512);
            for (int c = dbt.get(); c != EOF && c != 0 && c != 0x1A; c = dbt.get()) {
                if (c != '\n') memo += static_cast<char>(c);
            }
            sqlite3_bind_text(insert, 6, memo.data(), static_cast<int>(memo.size()), SQLITE_STATIC);
        } else {
            // sqlite3_reset keeps old bindings, so without this a row would still carry the
            // binding of an earlier memo.
            sqlite3_bind_null(insert, 6);
        }
        Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
        sqlite3_reset(insert);
    }
    bench_support::Exec(db, "COMMIT");
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return Seconds(start);
}

void BM_Dbase(benchmark::State& state) {
    for (auto _ : state) {
        TempFolder folder;
        WriteDbase(folder.Path());
        const double sqlite = ImportSqlite(folder.Path());

        zad::StartEngineLanguages();
        zad::TZadLocalSession session;
        Check(session.Open(62) == 0, "session");
        session.SetLocation(rtl::Utf8ToCp1252(folder.Path()));
        Check(session.OpenDatabase() == 0, "database");
        auto start = Clock::now();
        Check(zad::DbfToDat(session, "daten", "Daten", 3) == 0, "import");
        const double import = Seconds(start);
        start = Clock::now();
        Check(zad::DatToDbf(session, "Daten", "aus", 0) == 0, "export");
        const double exported = Seconds(start);
        session.Close();
        // The export holds every record the import read.
        std::ifstream out(folder.Path() + "/aus.dbf", std::ios::binary);
        std::string head(8, '\0');
        out.read(head.data(), 8);
        uint32_t count = 0;
        // The count lies in bytes 4 to 7, lowest first, so the loop starts at the highest: 40 42
        // 0F 00 gives 1,000,000.
        for (int i = 3; i >= 0; --i) count = count << 8 | static_cast<uint8_t>(head[4 + i]);
        Check(count == kRecords, "record count of the export");

        std::printf("import  engine %7.3f s   SQLite %7.3f s   ratio %5.2f   (%d records)\n",
                    import, sqlite, import / sqlite, kRecords);
        std::printf("export  engine %7.3f s   %.0f records/s\n", exported, kRecords / exported);
    }
}

}  // namespace

BENCHMARK(BM_Dbase)->Iterations(1)->Unit(benchmark::kSecond);
