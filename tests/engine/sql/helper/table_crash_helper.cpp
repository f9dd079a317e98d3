// Started by the engine table's crash tests in a process of its own (fork
// and exec). It opens the test table "Kunden.dat" of table_check.h (with a
// blob column "Bild" after the memo) in the folder, or in the single-file
// database "Firma.zdb" there, over a file system that counts the calls
// changing files, runs one scenario and closes the table:
//
//   table_crash_helper <folder> <scenario> <k> <halfway> <flags> [options]
//
//   transaction   append (11), update of record 2 (both indexed columns and
//                 the memo), delete of record 3, committed
//   transactions  append (11) and update of record 2, committed; delete of
//                 record 3 and update of record 4, rolled back; append (12)
//                 and delete of record 5, committed
//   grow          one transaction: 60 appends with long names (the name
//                 index splits its pages) and a blob of several blocks
//                 written into record 2, committed
//   append        one append outside a transaction
//   delete        one delete of record 3 outside a transaction
//   open          nothing: the open alone (a dead writer's recovery)
//
// Options:
//   single            the table lives in "Firma.zdb"; its container reaches
//                     the file (and its journal) through the counting file
//                     system, as the lock files do, and runs its background
//                     thread
//   checkpoints <dir> after each commit, the table's files (read through
//                     the database's file system; no lock or moves file)
//                     are copied into <dir>/<n>, n from 1
//
// Counting starts once the table is open (for "open" before it): with
// k >= 1 the process kills itself with SIGKILL before its k-th changing call
// from there (halfway 1: a write is cut after half of its bytes). flags are
// the table's relation flags (15, or 0x20F for secure flush). Run to its end
// it prints "calls <n>" and one "call <kind> <file>" line per changing call.
//
// Over a local session on the folder's database, with the tables of
// document_rows.h (the first 2 or 3 of them):
//
//   table_crash_helper <folder> documents <k> <halfway> <flags> <tables> <count>
//                 saves count documents, each in one transaction; killed
//                 and counted as above, from the moment the tables are open
//   table_crash_helper <folder> reader 0 0 <flags> <tables>
//                 opens the tables, says "ready", and answers every line
//                 "check" with "ok <documents>" or "bad <documents> <what>"
//                 (documents.h's check, without opening anything again),
//                 "write" with "saved <n>" once it saved the next document
//                 n (the write brackets of every table taken first) or
//                 "failed <code> <error>", and "waits" with "waits <n>", the
//                 waits for a table lock that ran out their tries so far
//   table_crash_helper <folder> powercut <k> <seed> <flags> <scenario> <count>
//                     [names <d>]
//                 opens the three tables and makes count commits of the
//                 scenario (power_cut_scenarios.h: documents, record, update,
//                 table, createtable, createindex), numbered from
//                 kFirstDocuments + 1, over a file
//                 system that cuts the power before its k-th changing call
//                 from the moment the tables are open (power_cut_file_system.h;
//                 seed chooses what the cut throws away, names d keeps every
//                 pending change of names but the d-th; deleted files and the
//                 count of pending changes of names are kept in
//                 <folder>/../cut), saying "saved <n>" as each commit
//                 returned; run to its end it says "calls <n>"
//   table_crash_helper <folder> make 0 0 <flags> <tables>
//                 makes the tables with kFirstDocuments documents (for the
//                 system-call counts of bench/commit_syscalls.sh)
//   table_crash_helper <folder> hold 0 0 <flags> <tables>
//                 writes the next document into every table inside a
//                 transaction it leaves open, says "holding" and waits (to
//                 be killed)
//   table_crash_helper <folder> between 0 0 <flags> <tables>
//                 saves the next document, then holds every table's write
//                 level as a writer between two saves does (a write
//                 bracket of each, nothing written), says "holding" and
//                 waits (to be killed)
//   table_crash_helper <folder> readloop 0 0 <flags> <tables>
//                 says "ready", then reads the documents again and again
//                 (the reader's "check") until a line comes in, and answers
//                 it with "reads <n> bad <m> longest <us>": the reads,
//                 those that failed or found the tables unsound (the first
//                 one's answer at the end), and the longest read in
//                 microseconds
//   table_crash_helper <folder> timed 0 0 <flags> <tables> <count> <tries>
//                 saves count documents, each in one transaction, its
//                 waits for a table lock given up after tries tries, and
//                 says "saved <n> refused <m> longest <us>": the documents
//                 saved, the saves that failed (the first one's code
//                 after it), and the longest save in microseconds
//   table_crash_helper <folder> increments 0 0 <flags> 3 <count> <tries>
//                 says "ready" and, once a line comes in, adds 1 to the
//                 number in the name of the counter row of "Zaehler"
//                 ("Stand <n>") count times, each in a transaction of its
//                 own, its waits for a table lock given up after tries
//                 tries; then says "incremented <n> refused <m> run <r>":
//                 the increments made, those refused (the first one's code
//                 after it), and the most increments it made one right
//                 after another, with no other session's between
//
// Both take "single" last for the single-file database "Firma.zdb" in the
// folder, whose container reaches the file (and its journal) through the
// counting file system.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/engine/sql/power_cut_scenarios.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/power_cut_file_system.h"

namespace {

constexpr int32_t kBlobColumn = 4;

struct Options {
    bool Single = false;
    std::string Checkpoints;
};

class Run {
public:
    Run(zad::TZadTable& table, zad::TZadServices& services, zad::TzfFileSystem& database,
        const Options& options)
        : table_(table), services_(services), database_(database), options_(options) {}

    bool Scenario(const std::string& scenario) {
        using tabletest::AppendRow;
        using tabletest::DeleteRow;
        using tabletest::UpdateRow;
        if (scenario == "open") return true;
        if (scenario == "append") return AppendRow(table_, {11, "Elf", "Notiz 11"}) == 11;
        if (scenario == "delete") return DeleteRow(table_, 3) == 0;
        if (scenario == "transaction") {
            return Transaction(true, [&] {
                return AppendRow(table_, {11, "Elf", "Notiz 11"}) == 11 &&
                       UpdateRow(table_, 2, {102, "Zweihundert", "Notiz geändert"}) == 0 &&
                       DeleteRow(table_, 3) == 0;
            });
        }
        if (scenario == "transactions") {
            return Transaction(true,
                               [&] {
                                   return AppendRow(table_, {11, "Elf", "Notiz 11"}) == 11 &&
                                          UpdateRow(table_, 2, {102, "Zwei", "Neu"}) == 0;
                               }) &&
                   Transaction(false,
                               [&] {
                                   return DeleteRow(table_, 3) == 0 &&
                                          UpdateRow(table_, 4, {104, "Vier", "Weg"}) == 0;
                               }) &&
                   Transaction(true, [&] {
                       return AppendRow(table_, {12, "Zwölf", "Notiz 12"}) == 12 &&
                              DeleteRow(table_, 5) == 0;
                   });
        }
        if (scenario == "grow") {
            return Transaction(true, [&] {
                for (int i = 0; i < 60; ++i) {
                    const std::string name = std::to_string(1000 + i) + " Kunde, langer Name";
                    if (AppendRow(table_, {100 + i, name, "Notiz"}) != 11 + i) return false;
                }
                return WriteBlob(2, 3 * services_.BlobBlockSize + 123);
            });
        }
        return false;
    }

private:
    // The session's order at the end: the state, the log, then the closing
    // bracket; a rollback drops what the transaction changed.
    template <class Body>
    bool Transaction(bool commit, Body body) {
        services_.TransactionState = zad::kTransactionRunning;
        if (table_.BeginWrite() != 0) return false;
        const bool ok = body();
        services_.TransactionState = zad::kTransactionNone;
        if (commit) {
            table_.CommitUndoLog();
        } else {
            table_.RollbackUndoLog();
        }
        while (table_.GetWriteLockCount() > 0) table_.EndWrite();
        if (ok && commit) Checkpoint();
        return ok;
    }

    bool WriteBlob(int32_t n, int32_t size) {
        std::vector<uint8_t> old(static_cast<size_t>(table_.GetRecordSize()));
        if (table_.ReadRecord(n, old.data()) < 0) return false;
        std::vector<uint8_t> record = old;
        zad::TZadBlobDataList blobs(static_cast<size_t>(table_.GetColumnCount()));
        blobs[kBlobColumn - 1].Column = kBlobColumn;
        for (int32_t i = 0; i < size; ++i) {
            blobs[kBlobColumn - 1].Data += static_cast<char>('A' + i % 23);
        }
        return table_.UpdateRecord(record.data(), old.data(), n, &blobs) == 0;
    }

    // The table's files as they are now, into the next checkpoint folder.
    void Checkpoint() {
        if (options_.Checkpoints.empty()) return;
        const std::filesystem::path folder =
            std::filesystem::path(options_.Checkpoints) / std::to_string(++checkpoint_);
        std::filesystem::create_directories(folder);
        zad::TzfFindFileRec rec;
        std::vector<std::string> names;
        for (bool found = database_.FindFirst(options_.Single ? "\\*" : "*", 0, rec); found;
             found = database_.FindNext(rec)) {
            if (zad::IsSpareFileName(rec.Name)) continue;
            names.push_back(rec.Name);
        }
        database_.FindClose(rec);
        for (const std::string& name : names) {
            if (name.ends_with(".net") || name.ends_with(".mov") || name.ends_with(".zdb") ||
                name.ends_with(".cjl")) {
                continue;
            }
            const int32_t h = database_.OpenFile(name, zad::kOpenRead | zad::kShareDenyNone);
            if (h < 0) continue;
            std::string bytes(static_cast<size_t>(database_.GetFileSize(h)), '\0');
            database_.ReadAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
            database_.CloseFile(h);
            std::ofstream(folder / name, std::ios::binary) << bytes;
        }
    }

    zad::TZadTable& table_;
    zad::TZadServices& services_;
    zad::TzfFileSystem& database_;
    const Options& options_;
    int checkpoint_ = 0;
};

// The reader's "write": the write brackets of every table first (where a
// dead writer left them locked, these wait), then the next document.
std::string WriteNext(zad::TZadLocalSession& session, const documents::Tables& tables) {
    const auto failed = [&](int16_t code) {
        return "failed " + std::to_string(code) + " " +
               std::to_string(session.GetServices()->LastErrorCode);
    };
    size_t bracketed = 0;
    int16_t result = 0;
    for (; bracketed < tables.List.size(); ++bracketed) {
        result = tables.At(bracketed).BeginWrite();
        if (result < 0) break;
    }
    const int n = tables.At(0).GetRecordCount() + 1;
    while (bracketed > 0) tables.At(--bracketed).EndWrite();
    if (result < 0) return failed(result);
    result = documents::SaveDocument(session, tables, n);
    return result < 0 ? failed(result) : "saved " + std::to_string(n);
}

// Reads the documents until a line comes in on the input.
void ReadLoop(const documents::Tables& tables) {
    std::atomic<bool> stop{false};
    std::cout << "ready" << std::endl;
    std::thread listener([&] {
        std::string line;
        std::getline(std::cin, line);
        stop = true;
    });
    int reads = 0;
    int bad = 0;
    std::string first;
    std::chrono::microseconds longest{0};
    while (!stop) {
        int n = 0;
        const auto start = std::chrono::steady_clock::now();
        const std::string problem = documents::CheckDocuments(tables, n);
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
        ++reads;
        if (!problem.empty() && bad++ == 0) first = problem;
    }
    listener.join();
    std::cout << "reads " << reads << " bad " << bad << " longest " << longest.count()
              << (first.empty() ? "" : " " + first) << std::endl;
}

// Saves count documents, each timed from its start to its end.
int TimedSaves(zad::TZadLocalSession& session, const documents::Tables& tables, int count,
               int tries) {
    for (zad::TZadTable* table : tables.List) table->LockFile()->SetWaitTries(tries);
    int saved = 0;
    int refused = 0;
    std::string first;
    std::chrono::microseconds longest{0};
    for (int i = 0; i < count; ++i) {
        const int n = tables.At(0).GetRecordCount() + 1;
        const auto start = std::chrono::steady_clock::now();
        const int16_t result = documents::SaveDocument(session, tables, n);
        longest = std::max(longest, std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - start));
        if (result == 0) {
            ++saved;
        } else if (refused++ == 0) {
            first = std::to_string(result) + " " +
                    std::to_string(session.GetServices()->LastErrorCode);
        }
    }
    std::cout << "saved " << saved << " refused " << refused
              << (first.empty() ? "" : " (" + first + ")") << " longest " << longest.count()
              << std::endl;
    session.Close();
    return 0;
}

int Increments(zad::TZadLocalSession& session, const documents::Tables& tables, int count,
               int tries) {
    zad::TZadTable& counter = tables.At(2);
    counter.LockFile()->SetWaitTries(tries);
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    int made = 0;
    int refused = 0;
    std::string first;
    int run = 0;
    int longest = 0;
    int previous = -1;
    for (int i = 0; i < count; ++i) {
        int value = 0;
        const int16_t result = documents::IncrementCounter(session, tables, value);
        if (result < 0) {
            if (refused++ == 0) {
                first = std::to_string(result) + " " +
                        std::to_string(session.GetServices()->LastErrorCode);
            }
            continue;
        }
        ++made;
        run = value == previous + 1 ? run + 1 : 1;
        longest = std::max(longest, run);
        previous = value;
    }
    std::cout << "incremented " << made << " refused " << refused
              << (first.empty() ? "" : " (" + first + ")") << " run " << longest << std::endl;
    session.Close();
    return 0;
}

void PrintCalls(testsupport::FaultFileSystem& fs, int64_t base) {
    std::cout << "calls " << fs.ChangingCalls() - base << "\n";
    for (const std::string& line : fs.Recorded()) {
        std::cout << "call " << line.substr(line.find(' ') + 1) << "\n";
    }
    std::cout.flush();
}

// The power-cut writer: the scenario's commits, each said as it returned.
int RunPowerCut(zad::TZadLocalSession& session, testsupport::PowerCutFileSystem& cut,
                zad::TzfFileSystem* database, char** argv, int argc) {
    const powercut::Scenario* scenario = powercut::FindScenario(argv[6]);
    const bool names = argc == 10 && std::string(argv[8]) == "names";
    if (scenario == nullptr || (argc != 8 && !names)) {
        std::cerr << "powercut <k> <seed> <flags> <scenario> <count> [names <d>]" << std::endl;
        return 2;
    }
    const auto flags = static_cast<uint16_t>(std::atoi(argv[5]));
    documents::Tables tables;
    if (session.OpenDatabase() == 0) {
        // The lock files and a creation's marks beside them go through the
        // cut too.
        session.GetServices()->SetDirectoryFileSystem(
            std::make_unique<testsupport::ForwardingFileSystem>(
                static_cast<zad::TzfFileSystem&>(cut)));
        tables = documents::OpenTables(session, 3, flags);
    }
    if (tables.List.empty()) {
        std::cout << "open failed " << session.GetServices()->LastErrorCode << std::endl;
        return 1;
    }
    const int64_t start = cut.ChangingCalls();
    if (const long long k = std::atoll(argv[3]); k > 0) {
        cut.CutAt(start + k, static_cast<uint32_t>(std::atoll(argv[4])),
                  names ? std::atoi(argv[9]) : testsupport::PowerCutFileSystem::kPrefix);
    }
    for (int i = 1; i <= std::atoi(argv[7]); ++i) {
        const int n = documents::kFirstDocuments + i;
        if (const int16_t made = scenario->Commit(session, tables, n); made < 0) {
            std::cout << "failed " << made << " " << session.GetServices()->LastErrorCode
                      << std::endl;
            return 1;
        }
        std::cout << "saved " << n << std::endl;
    }
    session.Close();
    if (database != nullptr) zad::GetPageManager().ReleaseFileSystem(database);
    std::cout << "calls " << cut.ChangingCalls() - start << std::endl;
    zad::GetPageManager().ReleaseFileSystem(&cut);
    return 0;
}

int RunSession(const std::string& folder, const std::string& scenario, char** argv, int argc) {
    const bool single = std::string(argv[argc - 1]) == "single";
    if (single) --argc;
    const zad::AnsiString root = rtl::Utf8ToCp1252(folder);
    auto inner = std::make_unique<zad::TzfOSFileSystem>();
    inner->SetRootDirectory(single ? root + "/" : root);
    std::unique_ptr<testsupport::ForwardingFileSystem> owned;
    testsupport::FaultFileSystem* fs = nullptr;
    testsupport::PowerCutFileSystem* cut = nullptr;
    if (scenario == "powercut") {
        auto power = std::make_unique<testsupport::PowerCutFileSystem>(std::move(inner),
                                                                        folder + "/../cut");
        cut = power.get();
        owned = std::move(power);
    } else {
        auto fault = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
        fs = fault.get();
        owned = std::move(fault);
    }
    testsupport::ForwardingFileSystem* host = owned.get();
    zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(owned));
    // Held here too, so that it outlives the session and counts its close.
    zad::GetPageManager().AcquireFileSystem(rtl::AnsiToWide(root));
    zad::AnsiString location = root;
    zad::TzfFileSystem* database = nullptr;
    if (single) {
        location = root + "/Firma.zdb";
        auto compound = std::make_unique<zad::TzfCompoundFileIntf>();
        compound->SetFileName("Firma.zdb");
        compound->SetHostFileSystem(std::make_unique<testsupport::ForwardingFileSystem>(
            static_cast<zad::TzfFileSystem&>(*host)));
        compound->Open();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(location), std::move(compound));
        database = zad::GetPageManager().AcquireFileSystem(rtl::AnsiToWide(location));
    }
    zad::TZadLocalSession session;
    session.Open(1);
    session.SetLocation(location);
    if (cut != nullptr) return RunPowerCut(session, *cut, database, argv, argc);
    const auto flags = static_cast<uint16_t>(std::atoi(argv[5]));
    const auto count = static_cast<size_t>(std::atoi(argv[6]));
    if (count < 2 || count > 3) {
        std::cerr << "tables: 2 or 3, not " << argv[6] << std::endl;
        return 2;
    }
    documents::Tables tables;
    if (scenario == "make") {
        const int16_t made = session.OpenDatabase() == 0 ? documents::MakeTables(session, count) : -1;
        std::cout << (made == 0 ? "made" : "failed " + std::to_string(made)) << std::endl;
        session.Close();
        return made == 0 ? 0 : 1;
    }
    if (session.OpenDatabase() == 0) tables = documents::OpenTables(session, count, flags);
    if (tables.List.empty()) {
        std::cout << "open failed " << session.GetServices()->LastErrorCode << std::endl;
        return 1;
    }
    if (scenario == "reader") {
        std::cout << "ready" << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
            if (line == "write") {
                std::cout << WriteNext(session, tables) << std::endl;
            } else if (line == "waits") {
                int32_t waits = 0;
                for (zad::TZadTable* table : tables.List) waits += table->LockFile()->WaitsRunOut();
                std::cout << "waits " << waits << std::endl;
            } else {
                int n = 0;
                const std::string problem = documents::CheckDocuments(tables, n);
                std::cout << (problem.empty() ? "ok " : "bad ") << n
                          << (problem.empty() ? "" : " " + problem) << std::endl;
            }
        }
        session.Close();
        return 0;
    }
    if (scenario == "hold" || scenario == "between") {
        const int n = tables.At(0).GetRecordCount() + 1;
        bool held = false;
        if (scenario == "hold") {
            held = session.StartTransaction() == 0 && documents::WriteDocument(tables, n);
        } else {
            held = documents::SaveDocument(session, tables, n) == 0;
            for (zad::TZadTable* table : tables.List) held = held && table->BeginWrite() == 0;
        }
        if (!held) {
            std::cout << "failed " << session.GetServices()->LastErrorCode << std::endl;
            return 1;
        }
        std::cout << "holding" << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
        }
        return 0;
    }
    if (scenario == "readloop") {
        ReadLoop(tables);
        session.Close();
        return 0;
    }
    if (scenario == "timed") {
        if (argc != 9) return 2;
        return TimedSaves(session, tables, std::atoi(argv[7]), std::atoi(argv[8]));
    }
    if (scenario == "increments") {
        if (argc != 9 || count != 3) return 2;
        return Increments(session, tables, std::atoi(argv[7]), std::atoi(argv[8]));
    }
    if (argc != 8) return 2;
    const int64_t base = fs->ChangingCalls();
    fs->SetRecording(true);
    const long long k = std::atoll(argv[3]);
    if (k > 0) fs->KillAt(base + k, std::atoi(argv[4]) != 0);
    for (int i = std::atoi(argv[7]); i > 0; --i) {
        const int n = tables.At(0).GetRecordCount() + 1;
        if (const int16_t saved = documents::SaveDocument(session, tables, n); saved < 0) {
            std::cout << "failed " << saved << " " << session.GetServices()->LastErrorCode
                      << std::endl;
            return 1;
        }
    }
    session.Close();
    // The container's last step is written as it closes.
    if (database != nullptr) zad::GetPageManager().ReleaseFileSystem(database);
    PrintCalls(*fs, base);
    zad::GetPageManager().ReleaseFileSystem(fs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string kind = argc >= 3 ? argv[2] : "";
    if (argc >= 7 && (kind == "documents" || kind == "reader" || kind == "hold" || kind == "powercut" ||
                      kind == "make" || kind == "between" || kind == "readloop" || kind == "timed" ||
                      kind == "increments")) {
        return RunSession(argv[1], argv[2], argv, argc);
    }
    if (argc < 6) {
        std::cerr << "usage: table_crash_helper <folder> <scenario> <k> <halfway> <flags> "
                     "[single] [checkpoints <dir>]\n";
        return 2;
    }
    Options options;
    for (int i = 6; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "single") {
            options.Single = true;
        } else if (option == "checkpoints" && i + 1 < argc) {
            options.Checkpoints = argv[++i];
        } else {
            std::cerr << "unknown option " << option << "\n";
            return 2;
        }
    }
    const std::string scenario = argv[2];
    const zad::AnsiString root = rtl::Utf8ToCp1252(argv[1]) + "/";
    auto os = std::make_unique<zad::TzfOSFileSystem>();
    os->SetRootDirectory(root);
    testsupport::FaultFileSystem fs(std::move(os));
    zad::TZadServices services(1);
    services.SetDirectoryFileSystem(
        std::make_unique<testsupport::ForwardingFileSystem>(static_cast<zad::TzfFileSystem&>(fs)));
    std::unique_ptr<zad::TzfCompoundFileIntf> compound;
    zad::TzfFileSystem* database = &fs;
    if (options.Single) {
        compound = std::make_unique<zad::TzfCompoundFileIntf>();
        compound->SetFileName("Firma.zdb");
        compound->SetHostFileSystem(std::make_unique<testsupport::ForwardingFileSystem>(
            static_cast<zad::TzfFileSystem&>(fs)));
        database = compound.get();
        services.SetSingleFile(true);
    }
    services.SetDatabaseFileSystem(database);
    services.SetExternalFileSystem(&fs);
    services.SessionId = 9000 + static_cast<int32_t>(getpid() % 1000);
    zad::GetPageManager().IncreaseCacheLimit(1, 16 * 1024);
    testsupport::FakeLocalSession session(1, &services);
    session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                         std::make_unique<zad::TZadCoreSolver>(&services));

    const long long k = std::atoll(argv[3]);
    const auto arm = [&] {
        fs.SetRecording(true);
        if (k > 0) fs.KillAt(fs.ChangingCalls() + k, std::atoi(argv[4]) != 0);
    };
    const int64_t base = scenario == "open" ? 0 : -1;
    if (base == 0) arm();
    if (compound != nullptr) compound->Open();
    zad::TZadTable table(&services);
    table.SetFileName("Kunden.dat");
    session.Attach(1, &table);
    table.SetFlags(static_cast<uint16_t>(std::atoi(argv[5])));
    if (table.Activate(0) < 0) {
        std::cout << "open failed " << services.LastErrorCode << std::endl;
        return 1;
    }
    const int64_t start = base == 0 ? 0 : fs.ChangingCalls();
    if (base != 0) arm();
    Run run(table, services, *database, options);
    const bool ok = run.Scenario(scenario);
    table.Close();
    session.Detach(1);
    if (compound != nullptr) compound->Close();
    if (!ok) {
        std::cout << "failed " << services.LastErrorCode << std::endl;
        return 1;
    }
    PrintCalls(fs, start);
    return 0;
}
