// Started by the engine table's tests in a process of its own (fork and
// exec): one session holding a table open, as another workstation would.
//
//   engine_table_helper <folder> <data file name> <session id>
//
// Reads one command a line and answers each with one line:
//
//   open     opens the table with every right   "open <result>"
//   open exclusive   the same, exclusively (as a structure change holds
//            it)                                "open <result>"
//   close    closes it                          "closed"
//   increment <column> <times>
//            adds 1 to the LongInt column of record 1, that many times,
//            each under the record's lock and its own write bracket
//            (retried while another session holds either)
//                                               "incremented <failures>"
//   read     opens a read bracket               "read <result>"
//   endread  ends it                            "endread <result>"
//
// Through the session's record accessor on the table (made by "open"):
//
//   timeout <ms>     the lock time-out of ModifyRecord   "timeout"
//   goto <n>         GotoRecord                          "goto <result>"
//   edit             ModifyRecord                        "edit <result> <attempts>"
//   set <column> <text>  SetFieldAsString                "set <result>"
//   post             PostRecord                          "post <result>"
//   postafter <ms>   waits, then PostRecord              "post <result>"
//   cancel           Cancel                              "cancel <result>"
//   delete           DeleteRecord                        "delete <result>"
//   where            a read bracket (the change check), then where the
//                    accessor stands and the notices of moves it heard
//                                       "at <record> <column 1> heard <a>:<b>,..."
//   fields <n>       GotoRecord, then every column as text, joined by "|"
//                    (a line break inside a text written as "\n")
//                                       "fields <column 1>|<column 2>|..."
//   begin, commit, rollback   a transaction of the session
//                                       "begin", "commit <result>", "rollback <result>"
//
// On the table's own rows, of table_check.h's layout (Nr, Name, Notiz):
//
//   append <nr> <name>                  "appended <result>"
//   update <n> <nr> <name>              "updated <result>"
//   remove <n>                          "removed <result>"
//   empty    EmptyTable                 "emptied <result>"
//
// A thread gives the table's unused lock level back every 5 ms, as the
// session's unlock thread does. The end of input closes the table and ends
// the program.

#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fake_sql_services.h"

namespace {

// One increment: 0, or the failure that ended it.
int16_t Increment(zad::TZadTable& table, int32_t column) {
    for (;;) {
        const int16_t locked = table.LockRecord(1, nullptr);
        if (locked == -105) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        if (locked < 0) return locked;
        const int16_t write = table.BeginWrite();
        if (write < 0) {
            table.UnlockRecord(1);
            if (write == -104) continue;
            return write;
        }
        std::vector<uint8_t> old(static_cast<size_t>(table.GetRecordSize()));
        int16_t result = table.ReadRecord(1, old.data());
        if (result == 0) {
            std::vector<uint8_t> record = old;
            int32_t value = 0;
            table.GetIntegerField(record.data(), column, value);
            table.SetIntegerField(record.data(), column, value + 1, false);
            result = table.UpdateRecord(record.data(), old.data(), 1, nullptr);
        }
        table.EndWrite();
        table.UnlockRecord(1);
        return result;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    const zad::AnsiString root = rtl::Utf8ToCp1252(argv[1]) + "/";
    zad::TzfOSFileSystem fs;
    fs.SetRootDirectory(root);
    zad::TZadServices services(1);
    auto directory = std::make_unique<zad::TzfOSFileSystem>();
    directory->SetRootDirectory(root);
    services.SetDirectoryFileSystem(std::move(directory));
    services.SetDatabaseFileSystem(&fs);
    services.SetExternalFileSystem(&fs);
    services.SessionId = std::stoi(argv[3]);
    zad::GetPageManager().IncreaseCacheLimit(1, 16 * 1024);
    testsupport::FakeLocalSession session(1, &services);
    session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                         std::make_unique<zad::TZadCoreSolver>(&services));
    zad::TZadTable table(&services);
    table.SetFileName(argv[2]);
    session.Attach(1, &table);
    std::unique_ptr<zad::TZadAccessor> accessor;
    std::vector<std::pair<int32_t, int32_t>> heard;
    std::jthread unlocker([&table](std::stop_token stop) {
        while (!stop.stop_requested()) {
            const auto now = std::chrono::steady_clock::now().time_since_epoch();
            table.DelayedUnlock(static_cast<uint32_t>(
                std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const auto endTransaction = [&](bool commit) {
        services.TransactionState = zad::kTransactionNone;
        const int16_t result = commit ? table.CommitUndoLog() : table.RollbackUndoLog();
        while (table.GetWriteLockCount() > 0) table.EndWrite();
        return result;
    };

    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        if (line == "open" || line == "open exclusive") {
            table.SetFlags(line == "open" ? 0x000F : 0x010F);
            const int16_t result = table.Activate(0);
            if (result == 0) {
                accessor = std::make_unique<zad::TZadAccessor>(session, "Helper_Accessor", 1);
                accessor->SetRenumberHandler([&heard](int32_t deleted, int32_t moved) {
                    heard.emplace_back(deleted, moved);
                });
            }
            std::cout << "open " << result << std::endl;
        } else if (line == "close") {
            accessor.reset();
            table.Close();
            std::cout << "closed" << std::endl;
        } else if (accessor != nullptr && command == "timeout") {
            words >> services.LockTimeout;
            std::cout << "timeout" << std::endl;
        } else if (accessor != nullptr && command == "goto") {
            int32_t recNo = 0;
            words >> recNo;
            std::cout << "goto " << accessor->GotoRecord(recNo) << std::endl;
        } else if (accessor != nullptr && command == "edit") {
            const int16_t result = accessor->ModifyRecord();
            std::cout << "edit " << result << " " << accessor->LockAttempts() << std::endl;
        } else if (accessor != nullptr && command == "set") {
            int32_t column = 0;
            std::string text;
            words >> column >> text;
            std::cout << "set " << accessor->SetFieldAsString(column, text, 0) << std::endl;
        } else if (accessor != nullptr && (command == "post" || command == "postafter")) {
            int waitMs = 0;
            words >> waitMs;
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
            std::cout << "post " << accessor->PostRecord() << std::endl;
        } else if (accessor != nullptr && command == "cancel") {
            std::cout << "cancel " << accessor->Cancel() << std::endl;
        } else if (accessor != nullptr && command == "delete") {
            std::cout << "delete " << accessor->DeleteRecord() << std::endl;
        } else if (accessor != nullptr && command == "where") {
            table.BeginRead();
            table.EndRead();
            zad::AnsiString name;
            accessor->GetFieldAsString(1, name);
            std::cout << "at " << accessor->GetRecNo() << " " << name << " heard ";
            for (size_t i = 0; i < heard.size(); ++i) {
                std::cout << (i > 0 ? "," : "") << heard[i].first << ":" << heard[i].second;
            }
            std::cout << std::endl;
        } else if (accessor != nullptr && command == "fields") {
            int32_t recNo = 0;
            words >> recNo;
            accessor->GotoRecord(recNo);
            std::cout << "fields ";
            for (int32_t column = 1; column <= table.GetColumnCount(); ++column) {
                zad::AnsiString text;
                accessor->GetFieldAsString(column, text);
                std::cout << (column > 1 ? "|" : "");
                for (const char ch : text) {
                    if (ch == '\r') continue;
                    if (ch == '\n') {
                        std::cout << "\\n";
                    } else {
                        std::cout << ch;
                    }
                }
            }
            std::cout << std::endl;
        } else if (command == "begin") {
            services.TransactionState = zad::kTransactionRunning;
            std::cout << "begin" << std::endl;
        } else if (command == "commit" || command == "rollback") {
            std::cout << command << " " << endTransaction(command == "commit") << std::endl;
        } else if (command == "append" || command == "update") {
            int32_t n = 0;
            if (command == "update") words >> n;
            tabletest::Row row;
            words >> row.Nr >> row.Name;
            row.Note = "Notiz " + std::to_string(row.Nr);
            if (command == "append") {
                std::cout << "appended " << tabletest::AppendRow(table, row) << std::endl;
            } else {
                std::cout << "updated " << tabletest::UpdateRow(table, n, row) << std::endl;
            }
        } else if (command == "remove") {
            int32_t n = 0;
            words >> n;
            std::cout << "removed " << tabletest::DeleteRow(table, n) << std::endl;
        } else if (command == "empty") {
            std::cout << "emptied " << table.EmptyTable() << std::endl;
        } else if (line.rfind("increment ", 0) == 0) {
            std::istringstream words(line.substr(10));
            int32_t column = 0;
            int times = 0;
            words >> column >> times;
            int failures = 0;
            for (int i = 0; i < times; ++i) failures += Increment(table, column) != 0 ? 1 : 0;
            std::cout << "incremented " << failures << std::endl;
        } else if (line == "read") {
            std::cout << "read " << table.BeginRead() << std::endl;
        } else if (line == "endread") {
            std::cout << "endread " << table.EndRead() << std::endl;
        } else {
            std::cout << "error 0" << std::endl;
        }
    }
    unlocker.request_stop();
    unlocker.join();
    accessor.reset();
    table.Close();
    return 0;
}
