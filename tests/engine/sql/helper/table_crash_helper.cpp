// Started by the engine table's crash tests in a process of its own (fork
// and exec). It opens the test table "Kunden.dat" of table_check.h in the
// folder over a file system that counts the calls changing files, runs one
// scenario and closes the table:
//
//   table_crash_helper <folder> <scenario> <k> <halfway> <flags>
//
//   transaction   append (11), update of record 2 (both indexed columns and
//                 the memo), delete of record 3, committed
//   append        one append outside a transaction
//   delete        one delete of record 3 outside a transaction
//
// Counting starts once the table is open: with k >= 1 the process kills
// itself with SIGKILL before its k-th changing call from there (halfway 1:
// a write is cut after half of its bytes). flags are the table's relation
// flags (15, or 0x20F for secure flush). Run to its end it prints
// "calls <n>" and one "call <kind> <file>" line per changing call.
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
//                 (documents.h's check, without opening anything again)

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/fault_file_system.h"

namespace {

int RunScenario(zad::TZadTable& table, zad::TZadServices& services, const std::string& scenario) {
    using tabletest::Row;
    if (scenario == "append") return tabletest::AppendRow(table, {11, "Elf", "Notiz 11"}) == 11;
    if (scenario == "delete") return tabletest::DeleteRow(table, 3) == 0;
    if (scenario != "transaction") return false;
    services.TransactionState = zad::kTransactionRunning;
    if (table.BeginWrite() != 0) return false;
    bool ok = tabletest::AppendRow(table, {11, "Elf", "Notiz 11"}) == 11;
    ok = ok && tabletest::UpdateRow(table, 2, {102, "Zweihundert", "Notiz geändert"}) == 0;
    ok = ok && tabletest::DeleteRow(table, 3) == 0;
    // The session's order: the state, the log, then the closing bracket.
    services.TransactionState = zad::kTransactionNone;
    table.CommitUndoLog();
    while (table.GetWriteLockCount() > 0) table.EndWrite();
    return ok;
}

void PrintCalls(testsupport::FaultFileSystem& fs, int64_t base) {
    std::cout << "calls " << fs.ChangingCalls() - base << "\n";
    for (const std::string& line : fs.Recorded()) {
        std::cout << "call " << line.substr(line.find(' ') + 1) << "\n";
    }
    std::cout.flush();
}

int RunSession(const std::string& folder, const std::string& scenario, char** argv, int argc) {
    const zad::AnsiString root = rtl::Utf8ToCp1252(folder);
    auto inner = std::make_unique<zad::TzfOSFileSystem>();
    inner->SetRootDirectory(root);
    auto owned = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
    testsupport::FaultFileSystem* fs = owned.get();
    zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(owned));
    // Held here too, so that it outlives the session and counts its close.
    zad::GetPageManager().AcquireFileSystem(rtl::AnsiToWide(root));
    zad::TZadLocalSession session;
    session.Open(1);
    session.SetLocation(root);
    const auto flags = static_cast<uint16_t>(std::atoi(argv[5]));
    const auto count = static_cast<size_t>(std::atoi(argv[6]));
    documents::Tables tables;
    if (session.OpenDatabase() == 0) tables = documents::OpenTables(session, count, flags);
    if (tables.List.empty()) {
        std::cout << "open failed " << session.GetServices()->LastErrorCode << std::endl;
        return 1;
    }
    if (scenario == "reader") {
        // A writer that died holding its write lock is found after a short
        // wait, not after the default one.
        for (zad::TZadTable* table : tables.List) table->LockFile()->SetWaitTries(20);
        std::cout << "ready" << std::endl;
        for (std::string line; std::getline(std::cin, line);) {
            int n = 0;
            const std::string problem = documents::CheckDocuments(tables, n);
            std::cout << (problem.empty() ? "ok " : "bad ") << n
                      << (problem.empty() ? "" : " " + problem) << std::endl;
        }
        session.Close();
        return 0;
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
    PrintCalls(*fs, base);
    zad::GetPageManager().ReleaseFileSystem(fs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 7 && (std::string(argv[2]) == "documents" || std::string(argv[2]) == "reader")) {
        return RunSession(argv[1], argv[2], argv, argc);
    }
    if (argc != 6) {
        std::cerr << "usage: table_crash_helper <folder> <scenario> <k> <halfway> <flags>\n";
        return 2;
    }
    const zad::AnsiString root = rtl::Utf8ToCp1252(argv[1]) + "/";
    auto os = std::make_unique<zad::TzfOSFileSystem>();
    os->SetRootDirectory(root);
    auto owned = std::make_unique<testsupport::FaultFileSystem>(std::move(os));
    testsupport::FaultFileSystem* fs = owned.get();
    zad::TZadServices services(1);
    services.SetDirectoryFileSystem(std::move(owned));
    services.SetDatabaseFileSystem(fs);
    services.SetExternalFileSystem(fs);
    services.SessionId = 9000 + static_cast<int32_t>(getpid() % 1000);
    zad::GetPageManager().IncreaseCacheLimit(1, 16 * 1024);
    testsupport::FakeLocalSession session(1, &services);
    session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                         std::make_unique<zad::TZadCoreSolver>(&services));
    zad::TZadTable table(&services);
    table.SetFileName("Kunden.dat");
    session.Attach(1, &table);
    table.SetFlags(static_cast<uint16_t>(std::atoi(argv[5])));
    if (table.Activate(0) < 0) {
        std::cout << "open failed " << services.LastErrorCode << std::endl;
        return 1;
    }

    const int64_t base = fs->ChangingCalls();
    fs->SetRecording(true);
    const long long k = std::atoll(argv[3]);
    if (k > 0) fs->KillAt(base + k, std::atoi(argv[4]) != 0);
    const bool ok = RunScenario(table, services, argv[2]);
    table.Close();
    if (!ok) {
        std::cout << "failed " << services.LastErrorCode << std::endl;
        return 1;
    }
    PrintCalls(*fs, base);
    return 0;
}
