#pragma once
// What the benchmarks that run beside SQLite share: a private scratch folder
// removed afterwards, a file opened and SQL run or prepared that abort the
// program on a failure (a benchmark has no one to report to), the clocks
// they time by and the line each comparison prints.

#include <malloc.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace bench_support {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Wall and CPU time of one piece of work. The CPU time is the whole
// process's, so the engine's background threads count and a side that
// sleeps shows in wall time only. On a shared machine the CPU time is the
// steadier figure.
struct Times {
    double wall = 0;
    double cpu = 0;
};

inline double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

class Stopwatch {
public:
    Stopwatch() : wall_(Clock::now()), cpu_(CpuSeconds()) {}
    Times Elapsed() const { return {Seconds(wall_), CpuSeconds() - cpu_}; }

private:
    Clock::time_point wall_;
    double cpu_;
};

// Keeps the smaller of each time (passes of read-only work).
inline void KeepBest(Times& best, Times pass) {
    if (best.wall == 0 || pass.wall < best.wall) best.wall = pass.wall;
    if (best.cpu == 0 || pass.cpu < best.cpu) best.cpu = pass.cpu;
}

// The median of each time over the passes (wall and CPU apart).
inline Times Median(std::vector<Times> passes) {
    if (passes.empty()) return {};
    const size_t middle = passes.size() / 2;
    std::nth_element(passes.begin(), passes.begin() + middle, passes.end(),
                     [](const Times& a, const Times& b) { return a.wall < b.wall; });
    const double wall = passes[middle].wall;
    std::nth_element(passes.begin(), passes.begin() + middle, passes.end(),
                     [](const Times& a, const Times& b) { return a.cpu < b.cpu; });
    return {wall, passes[middle].cpu};
}

// One comparison, in the one line form bench/compare.py reads:
//   compare <what>  engine <wall> s cpu <cpu> s  SQLite <wall> s cpu <cpu> s
//           SQLite/engine <wall ratio> wall <cpu ratio> cpu
// A ratio above 1 means the engine was faster. Work that did not run
// (a time of zero) prints nothing.
inline void PrintComparison(const char* what, Times engine, Times sqlite) {
    if (engine.wall <= 0 || sqlite.wall <= 0) return;
    const auto ratio = [](double theirs, double ours) { return ours > 0 ? theirs / ours : 0.0; };
    std::printf(
        "compare %-32s engine %9.4f s cpu %9.4f s   SQLite %9.4f s cpu %9.4f s   "
        "SQLite/engine %6.2f wall %6.2f cpu\n",
        what, engine.wall, engine.cpu, sqlite.wall, sqlite.cpu, ratio(sqlite.wall, engine.wall),
        ratio(sqlite.cpu, engine.cpu));
    std::fflush(stdout);
}

class TempFolder {
public:
    TempFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "belvora-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    std::string Path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// Aborts with the step's name when it failed.
inline void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "failed: %s\n", what);
        std::abort();
    }
}

inline void Exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::fprintf(stderr, "%s: %s\n", sql, error);
        std::abort();
    }
}

inline sqlite3_stmt* Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) std::abort();
    return statement;
}

// The C library's heap as a long-running process has it: its thresholds for
// returning freed memory to the system start at 128 KB and rise only when a
// large block is freed, so without this a comparison's times depend on what
// ran before it in the process. A program of many small statements (SQLite's
// planner for a join of 20 tables) otherwise pays page faults on every run
// when it happens to run first.
inline void SteadyHeap() {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
}

// The settings a SQLite file is compared under: the engine session's own
// (no sync, rollback journal, 40 MB cache), or a workstation's durable file
// (WAL, synchronous FULL).
inline constexpr const char* kSessionSettings = "PRAGMA synchronous=OFF; PRAGMA cache_size=-40960;";
inline constexpr const char* kDurableSettings = "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;";

// SQLite's commits made as durable as the engine's, which sync every commit
// to the disk: synchronous=FULL after a bench's fill. BELVORA_SQLITE_SYNC
// names another level (OFF: SQLite's commits survive a killed process but
// not a loss of power, the setting these benches ran at before).
inline void SyncCommitsLikeTheEngine(sqlite3* db) {
    const char* level = std::getenv("BELVORA_SQLITE_SYNC");
    Exec(db, ("PRAGMA synchronous=" + std::string(level != nullptr && *level != 0 ? level : "FULL")).c_str());
}

// The file at path opened, then the statements of settings run on it.
inline sqlite3* OpenSqlite(const std::string& path, const char* settings) {
    sqlite3* db = nullptr;
    Check(sqlite3_open(path.c_str(), &db) == SQLITE_OK, "sqlite open");
    Exec(db, settings);
    return db;
}

// The first column of the statement's first row as a number; -1 without
// a row.
inline long long CountOf(sqlite3* db, const char* sql) {
    sqlite3_stmt* statement = Prepare(db, sql);
    const long long n = sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
    sqlite3_finalize(statement);
    return n;
}

}  // namespace bench_support
