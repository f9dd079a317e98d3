// The remote session's cost over a local one, beside SQLite, with a real
// zad-server (started as the tests start it) on the same 100,000 rows of
// t (k INTEGER, name VARCHAR(20), v FLOAT); same cache size (40 MB),
// SQLite with synchronous=OFF (the engine does not sync here):
//
//   R1  100,000 round trips (ZadGetRecordCount) over the Unix socket and
//       over TCP loopback, against the same call on a local cursor
//   R2  a read of every row (ZadFirst, then ZadGetRecord and ZadMoveBy(1)):
//       remote over the Unix socket, local, and SQLite stepping SELECT *
//   R3  a 1 MB blob written into a new row and read back, 20 times: remote
//       over the Unix socket, local, and SQLite (bound blob, then SELECT)
//
// Each workload runs once; the program prints the times and the ratios.

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/handle_support.h"
#include "bench/sqlite_support.h"
#include "engine/access/handle_interface.h"
#include "platform/rtl/cp1252.h"
#include "tests/support/child_process.h"

namespace {

using bench_support::Check;
using bench_support::Clock;
using bench_support::HandleSql;
using bench_support::kOpenAll;
using bench_support::Seconds;
using bench_support::TempFolder;

// Drives one handle-based client interface against the same tables in two ways: opened directly in
// this process, and through a child server reached by Unix socket or TCP. RunAll builds the data
// through a local session, starts the server on the same data folder, then passes local and remote
// cursors to the same workload functions, so only the route to the data differs. Each workload
// returns elapsed seconds, and the SQLite counterparts are written inline. Setup, start,
// measurement and shutdown depend on each other and must stay in that order.
constexpr int kRows = 100000;
constexpr int kRoundTrips = 100000;
constexpr int kBlobSize = 1 << 20;
constexpr int kBlobRounds = 20;

int16_t Connect(const std::string& location) {
    const int16_t session = zad::ZadCreateSession(location.c_str());
    Check(session > 0, "session");
    Check(zad::ZadOpenDatabase(session, location.c_str(), u"", u"", 40960, 0) == 0, "database");
    return session;
}

// Reuses the relation if the session already has it open and opens it only otherwise; a new cursor
// is made either way.
int16_t CursorOn(int16_t session, const char16_t* table) {
    int16_t relation = zad::ZadFindRelation(session, table);
    if (relation <= 0) relation = zad::ZadOpenRelation(session, table, u"", kOpenAll, 0, 0);
    Check(relation > 0, "relation");
    const int16_t cursor = zad::ZadCreateCursor(relation, "Lesen");
    Check(cursor > 0, "cursor");
    return cursor;
}

// The count is checked on every pass, so the table must hold exactly kRows rows before this runs.
// The check's cost is inside the measured time for all routes alike.
double RoundTrips(int16_t cursor) {
    const auto start = Clock::now();
    for (int i = 0; i < kRoundTrips; ++i) Check(zad::ZadGetRecordCount(cursor) == kRows, "count");
    return Seconds(start);
}

// The row buffer is sized and allocated before the clock starts. A negative position from ZadFirst
// or ZadMoveBy ends the loop, so an empty table gives zero rows; the caller compares the count.
double ReadAll(int16_t cursor, long& rows) {
    std::vector<uint8_t> record(static_cast<size_t>(zad::ZadGetRecordSize(cursor)));
    rows = 0;
    const auto start = Clock::now();
    for (int32_t at = zad::ZadFirst(cursor); at >= 0; at = zad::ZadMoveBy(cursor, 1)) {
        zad::ZadGetRecord(cursor, record.data(), static_cast<int32_t>(record.size()));
        ++rows;
    }
    return Seconds(start);
}

double Blobs(int16_t cursor) {
    std::vector<uint8_t> blob(kBlobSize);
    // Fills the blob with a repeating byte pattern, cut to 8 bits: index 0 gives 7, index 1 gives
    // 38, and index 9 gives 286 - 256 = 30.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<uint8_t>(i * 31 + 7);
    std::vector<uint8_t> read(kBlobSize);
    const auto start = Clock::now();
    for (int round = 0; round < kBlobRounds; ++round) {
        Check(zad::ZadInsert(cursor) == 0, "blob insert");
        Check(zad::ZadWriteBlob(cursor, 2, blob.data(), kBlobSize) == 0, "blob write");
        Check(zad::ZadPostInsert(cursor) == 0, "blob post");
        // Moves to the last row before reading, because the table may already hold rows from
        // earlier rounds or from the other session's run.
        Check(zad::ZadLast(cursor) == 1, "blob last");
        uint16_t header = 0;
        const int32_t size = zad::ZadGetBlobSize(cursor, 2, -1, &header);
        Check(size > 0, "blob size");
        Check(zad::ZadReadBlob(cursor, read.data(), size) == 0, "blob read");
    }
    return Seconds(start);
}

void RunAll() {
    using namespace zad;
    TempFolder folder;
    const std::string data = folder.Path() + "/data";
    std::filesystem::create_directories(data + "/Firma");
    std::filesystem::create_directories(folder.Path() + "/run");
    // Must be set before the server starts and before the "Firma@." connection, so that both sides
    // work with the same runtime folder.
    setenv("XDG_RUNTIME_DIR", (folder.Path() + "/run").c_str(), 1);

    const int16_t local = Connect(rtl::Utf8ToCp1252(data + "/Firma"));
    Check(HandleSql(local, u"CREATE TABLE t LEVEL 5 (k INTEGER, name VARCHAR(20), v FLOAT)") == 0,
          "t");
    Check(HandleSql(local, u"CREATE TABLE b LEVEL 5 (k INTEGER, data LONGVARBINARY)") == 0, "b");
    sqlite3* db = nullptr;
    Check(sqlite3_open((folder.Path() + "/lite.db").c_str(), &db) == SQLITE_OK, "sqlite");
    bench_support::Exec(db, "PRAGMA synchronous=OFF");
    // A negative cache_size counts KiB rather than pages, so this is 40960 KiB, or 40 MB.
    bench_support::Exec(db, "PRAGMA cache_size=-40960");
    bench_support::Exec(db, "CREATE TABLE t (k INTEGER, name VARCHAR(20), v FLOAT)");
    bench_support::Exec(db, "CREATE TABLE b (k INTEGER, data BLOB)");

    // The same rows into both.
    const int16_t writer = CursorOn(local, u"t");
    bench_support::FillRows(local, writer, db, kRows);
    ZadFreeCursor(writer);

    // Port 0 lets the system pick a free port, so the real one is known only from the server's
    // output. The two lines are read in a fixed order, Unix first, then TCP.
    testsupport::ChildProcess server(ZAD_SERVER,
                                     {"--data", data, "--listen", "127.0.0.1", "--port", "0"});
    Check(server.ReadLine(30000).rfind("listening unix ", 0) == 0, "server unix");
    const std::string tcpLine = server.ReadLine(30000);
    Check(tcpLine.rfind("listening tcp 127.0.0.1:", 0) == 0, "server tcp");
    const std::string tcp = "Firma@" + tcpLine.substr(std::string("listening tcp ").size());
    const int16_t viaUnix = Connect("Firma@.");
    const int16_t viaTcp = Connect(tcp);

    // ---- R1 ----
    const int16_t localCursor = CursorOn(local, u"t");
    const int16_t unixCursor = CursorOn(viaUnix, u"t");
    const int16_t tcpCursor = CursorOn(viaTcp, u"t");
    const double r1Local = RoundTrips(localCursor);
    const double r1Unix = RoundTrips(unixCursor);
    const double r1Tcp = RoundTrips(tcpCursor);
    // Total seconds become microseconds per call: 0.5 s over 100,000 calls prints as 5.00 us.
    std::printf(
        "R1  %d round trips: local %7.3f s (%6.2f us)   unix %7.3f s (%6.2f us)   tcp %7.3f s "
        "(%6.2f us)   unix/local %7.1f   tcp/local %7.1f\n",
        kRoundTrips, r1Local, r1Local * 1e6 / kRoundTrips, r1Unix, r1Unix * 1e6 / kRoundTrips,
        r1Tcp, r1Tcp * 1e6 / kRoundTrips, r1Unix / r1Local, r1Tcp / r1Local);

    // ---- R2 ----
    long localRows = 0;
    long remoteRows = 0;
    long liteRows = 0;
    const double r2Remote = ReadAll(unixCursor, remoteRows);
    const double r2Local = ReadAll(localCursor, localRows);
    sqlite3_stmt* scan = bench_support::Prepare(db, "SELECT * FROM t");
    auto start = Clock::now();
    // Fetching each column makes SQLite deliver the values too, instead of only stepping over the
    // rows.
    while (sqlite3_step(scan) == SQLITE_ROW) {
        sqlite3_column_int(scan, 0);
        sqlite3_column_text(scan, 1);
        sqlite3_column_double(scan, 2);
        ++liteRows;
    }
    const double r2Lite = Seconds(start);
    sqlite3_finalize(scan);
    // The ratios mean something only if all three readers covered the same number of rows.
    Check(remoteRows == kRows && localRows == kRows && liteRows == kRows, "rows read");
    std::printf(
        "R2  %d rows read: remote %7.3f s   local %7.3f s   SQLite %7.3f s   remote/local %6.1f   "
        "remote/SQLite %6.1f\n",
        kRows, r2Remote, r2Local, r2Lite, r2Remote / r2Local, r2Remote / r2Lite);

    // ---- R3 ----
    const double r3Remote = Blobs(CursorOn(viaUnix, u"b"));
    const double r3Local = Blobs(CursorOn(local, u"b"));
    std::vector<uint8_t> blob(kBlobSize, 7);
    sqlite3_stmt* put = bench_support::Prepare(db, "INSERT INTO b VALUES (?, ?)");
    sqlite3_stmt* get = bench_support::Prepare(db, "SELECT data FROM b WHERE rowid = ?");
    start = Clock::now();
    for (int round = 0; round < kBlobRounds; ++round) {
        sqlite3_bind_int(put, 1, round);
        // SQLITE_STATIC makes SQLite use the buffer without copying it, so blob must stay alive
        // and unchanged while it is bound.
        sqlite3_bind_blob(put, 2, blob.data(), kBlobSize, SQLITE_STATIC);
        Check(sqlite3_step(put) == SQLITE_DONE, "sqlite blob");
        // A stepped statement must be reset before it can be bound again in the next round.
        sqlite3_reset(put);
        // Looks the row up by rowid, not by k: in round 0, k is 0 but the rowid is 1.
        sqlite3_bind_int64(get, 1, sqlite3_last_insert_rowid(db));
        Check(sqlite3_step(get) == SQLITE_ROW, "sqlite blob read");
        // The column pointer is valid only until the statement is stepped, reset or finalized, so
        // the copy comes before the reset.
        std::vector<uint8_t> copy(static_cast<const uint8_t*>(sqlite3_column_blob(get, 0)),
                                  static_cast<const uint8_t*>(sqlite3_column_blob(get, 0)) +
                                      sqlite3_column_bytes(get, 0));
        sqlite3_reset(get);
    }
    const double r3Lite = Seconds(start);
    sqlite3_finalize(put);
    sqlite3_finalize(get);
    std::printf(
        "R3  %d x 1 MB blob written and read: remote %7.3f s   local %7.3f s   SQLite %7.3f s   "
        "remote/local %6.1f   remote/SQLite %6.1f\n",
        kBlobRounds, r3Remote, r3Local, r3Lite, r3Remote / r3Local, r3Remote / r3Lite);

    // Clients disconnect before the server is told to stop. The server has to handle SIGTERM and
    // exit with 0, since death by the signal itself is not a normal exit.
    ZadFreeSession(viaTcp);
    ZadFreeSession(viaUnix);
    ZadFreeSession(local);
    sqlite3_close(db);
    server.Kill(SIGTERM);
    Check(server.Wait() == 0, "server exit");
}

void BM_RemoteSession(benchmark::State& state) {
    for (auto _ : state) RunAll();
}

}  // namespace

// One iteration is fixed because each pass rebuilds the folder, data and server. The time the
// framework reports covers all that setup; the printed R1 to R3 lines hold the actual
// measurements.
BENCHMARK(BM_RemoteSession)->Iterations(1)->Unit(benchmark::kSecond);
