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

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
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

}  // namespace

int main(int argc, char** argv) {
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
    std::cout << "calls " << fs->ChangingCalls() - base << "\n";
    for (const std::string& line : fs->Recorded()) {
        std::cout << "call " << line.substr(line.find(' ') + 1) << "\n";
    }
    std::cout.flush();
    return 0;
}
