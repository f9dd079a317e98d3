// Started by the creation kill tests (table_creation_kill_test.cpp) in a
// process of its own (fork and exec). It opens a local session on the
// folder, or on the single-file database "Firma.zdb" there, over a file
// system that counts the calls changing files (the database's, its lock
// files' and marks', and the container's own), and makes one thing:
//
//   table_creation_helper <folder> table <k> <halfway> [single] [cut]
//       the table "Kunden" (creation_rows.h) through the session
//   table_creation_helper <folder> index <k> <halfway> [single]
//       the index "NachName" on Name of the table "Kunden" there
//   table_creation_helper <folder> fulltext <k> <halfway> [single]
//       the full-text index "Notizen" on Notiz of "Kunden", its words in
//       the table "Worte" there
//
// or changes the table "Kunden" there (the change kill tests,
// table_change_kill_test.cpp), counted the same way:
//
//   table_creation_helper <folder> rename|alter|drop <k> <halfway> [single] [pause]
//       renames it to "Kartei"; rebuilds it with the column Ort added and
//       Bild dropped; deletes it
//   table_creation_helper <folder> recase <k> <halfway> [single]
//       renames it to "KUNDEN", the same name in other letters
//
// or serves as one more process on the database (the tests of names claimed
// by several processes at once, name_claim_process_test.cpp):
//
//   table_creation_helper <folder> session 0 0 [single]
//       says "ready", then answers each line:
//       sql <text>        runs the statements of the text (data definitions
//                         as the statement path runs them, one after
//                         another; any other text as one statement), then
//                         closes the tables: "sql <result> <error code>"
//       open <name>       opens the table, counts its rows, closes it:
//                         "open <rows>", or "open <negative result> <error code>"
//       openloop <name>   opens and closes the table again and again until
//                         the next line comes in: "opened <n> absent <m>
//                         failed <k> <first failure's code>" (absent: -37)
//
// Counting starts just before the creation: with k >= 1 the process kills
// itself with SIGKILL before its k-th changing call from there (halfway 1:
// a write is cut after half of its bytes), the session's close included;
// with "pause" it prints "paused" there instead and waits to be killed.
// With "cut" it runs over power_cut_file_system.h instead, which at the k-th
// call throws away what no sync made durable (the fourth argument the seed)
// and kills the process; the folder "cut" beside the given one keeps what
// it deletes. Run to its end it prints "calls <n> returned <r>" (r: the
// calls made when the creation returned) and, without "cut", one
// "call <kind> <file>" line per changing call; a creation that fails prints
// "failed <code> <error>". A creation that returned says "returned" at once.
//
// As a workstation beside a change, uncounted (the change kill tests):
//
//   table_creation_helper <folder> sql <steps> <retry> [single]
//       runs the steps, split at ";": an SQL statement (with retry 1
//       "trying" printed first, and tried again every 20 ms until it
//       succeeds, its first refusal printed as "refused <error>"), BEGIN
//       and COMMIT (a transaction of the session), or WAIT (prints
//       "waiting" and reads a line). Each step that ran prints "returned";
//       one that failed "failed <code> <error>", and the program ends. A
//       database whose file another process holds locked is opened again
//       and again meanwhile.

#include <poll.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "engine/language/services.h"
#include "engine/sql/ddl_execution.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/local_session.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/statement.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/creation_rows.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/power_cut_file_system.h"

namespace {

// The statements of text: data definitions one after another, as a
// statement runs each; any other text as one statement. The last result,
// or the first negative one.
int32_t RunSql(zad::TZadLocalSession& session, const std::u16string& text) {
    zad::TSqlParser parser;
    parser.SqlText = zad::WideString(text);
    auto statement = parser.FirstStatement(&session);
    if (statement != nullptr && zad::IsDdlCommand(*statement)) {
        int16_t result = 0;
        for (; statement != nullptr; statement = parser.NextStatement(&session)) {
            result = zad::OpenDdlTable(session, *statement);
            if (result >= 0) result = zad::ExecuteDdl(session, *statement);
            if (result < 0) return result;
        }
        return result;
    }
    zad::TZadStatement run(&session);
    int32_t result = run.SetSqlText(text);
    if (result >= 0) result = run.Prepare();
    if (result >= 0) result = run.Execute();
    return result;
}

// The table's rows (opened and closed again), or the open's negative result.
int32_t OpenCount(zad::TZadLocalSession& session, const std::string& name) {
    const int16_t slot =
        session.OpenTable(name, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    if (slot <= 0) return slot;
    zad::TZadRelation* table = session.GetRelation(static_cast<uint16_t>(slot));
    const int32_t rows = table != nullptr ? table->GetRecordCount() : -1;
    session.CloseRelation(static_cast<uint16_t>(slot), true, true);
    return rows;
}

bool InputWaiting() {
    pollfd input{0, POLLIN, 0};
    return poll(&input, 1, 0) > 0;
}

int RunSession(const zad::AnsiString& location) {
    zad::StartEngineLanguages();
    zad::TZadLocalSession session;
    session.Open(1);
    session.SetLocation(location);
    if (session.OpenDatabase() != 0) {
        std::cout << "open failed " << session.GetServices()->LastErrorCode << std::endl;
        return 1;
    }
    const auto code = [&] { return session.GetServices()->LastErrorCode; };
    std::cout << "ready" << std::endl;
    for (std::string line; std::getline(std::cin, line);) {
        const size_t cut = line.find(' ');
        const std::string command = line.substr(0, cut);
        const std::string argument = cut == std::string::npos ? "" : line.substr(cut + 1);
        session.GetServices()->LastErrorCode = 0;
        if (command == "sql") {
            const int32_t result = RunSql(session, rtl::AnsiToWide(rtl::Utf8ToCp1252(argument)));
            const int16_t error = code();
            // As a client that is done with the statement: its tables close.
            session.CloseRelations(false, false);
            std::cout << "sql " << result << " " << error << std::endl;
        } else if (command == "open") {
            const int32_t rows = OpenCount(session, argument);
            std::cout << "open " << rows;
            if (rows < 0) std::cout << " " << code();
            std::cout << std::endl;
        } else if (command == "openloop") {
            int opened = 0;
            int absent = 0;
            int failed = 0;
            int16_t first = 0;
            while (!InputWaiting()) {
                const int32_t rows = OpenCount(session, argument);
                if (rows >= 0) {
                    ++opened;
                } else if (rows == -37) {
                    ++absent;
                } else if (failed++ == 0) {
                    first = code();
                }
            }
            std::cout << "opened " << opened << " absent " << absent << " failed " << failed << " "
                      << first << std::endl;
        } else {
            std::cout << "unknown " << command << std::endl;
        }
    }
    session.CloseDatabase();
    return 0;
}

// The sql steps (see above); 0, or 1 after a step failed.
int RunSteps(zad::TZadLocalSession& session, const std::string& steps, bool retry) {
    zad::StartEngineLanguages();
    size_t start = 0;
    while (start < steps.size()) {
        size_t end = steps.find(';', start);
        if (end == std::string::npos) end = steps.size();
        const std::string step = steps.substr(start, end - start);
        start = end + 1;
        if (step == "WAIT") {
            std::cout << "waiting" << std::endl;
            std::string line;
            std::getline(std::cin, line);
            continue;
        }
        if (retry) std::cout << "trying" << std::endl;
        for (bool refused = false;;) {
            int32_t result = 0;
            if (step == "BEGIN") {
                result = session.StartTransaction();
            } else if (step == "COMMIT") {
                result = session.EndTransaction(true);
            } else {
                zad::TZadStatement statement(&session);
                result = statement.SetSqlText(rtl::AnsiToWide(step));
                if (result >= 0) result = statement.Prepare();
                if (result >= 0) result = statement.Execute();
            }
            if (result >= 0) break;
            const int16_t error = session.GetServices()->LastErrorCode;
            if (!retry) {
                std::cout << "failed " << result << " " << error << std::endl;
                return 1;
            }
            if (!refused) std::cout << "refused " << error << std::endl;
            refused = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::cout << "returned" << std::endl;
    }
    return 0;
}

// Runs open until it does not raise: another process may hold the
// database file locked for a while (the first refusal is printed as
// "refused open").
template <class Open>
void OpenWhileLocked(Open open) {
    for (int attempt = 1;; ++attempt) {
        try {
            open();
            return;
        } catch (const std::exception&) {
            if (attempt == 1500) throw;
            if (attempt == 1) std::cout << "refused open" << std::endl;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[2]) == "session") {
        const bool single = argc >= 6 && std::string(argv[5]) == "single";
        const zad::AnsiString root = rtl::Utf8ToCp1252(argv[1]);
        return RunSession(single ? root + "/" + creation::kDatabase : root);
    }
    if (argc < 5) {
        std::cerr << "usage: table_creation_helper <folder> "
                     "table|index|fulltext|rename|recase|alter|drop <k> <halfway> [single]\n";
        return 2;
    }
    const std::string what = argv[2];
    bool single = false;
    bool powerCut = false;
    bool pause = false;
    for (int a = 5; a < argc; ++a) {
        single = single || std::string(argv[a]) == "single";
        powerCut = powerCut || std::string(argv[a]) == "cut";
        pause = pause || std::string(argv[a]) == "pause";
    }
    const zad::AnsiString root = rtl::Utf8ToCp1252(argv[1]);
    auto inner = std::make_unique<zad::TzfOSFileSystem>();
    inner->SetRootDirectory(root + "/");
    testsupport::FaultFileSystem* fault = nullptr;
    testsupport::PowerCutFileSystem* cut = nullptr;
    std::unique_ptr<testsupport::ForwardingFileSystem> counting;
    if (powerCut) {
        auto power = std::make_unique<testsupport::PowerCutFileSystem>(
            std::move(inner), std::string(argv[1]) + "/../cut");
        cut = power.get();
        counting = std::move(power);
    } else {
        auto kill = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
        fault = kill.get();
        counting = std::move(kill);
    }
    testsupport::ForwardingFileSystem& fs = *counting;
    const auto calls = [&] { return cut != nullptr ? cut->ChangingCalls() : fault->ChangingCalls(); };
    zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(counting));
    // Held here too, so that it outlives the session and counts its close.
    zad::GetPageManager().AcquireFileSystem(rtl::AnsiToWide(root));
    zad::AnsiString location = root;
    zad::TzfFileSystem* database = nullptr;
    if (single) {
        location = root + "/" + creation::kDatabase;
        std::unique_ptr<zad::TzfCompoundFileIntf> compound;
        OpenWhileLocked([&] {
            compound = std::make_unique<zad::TzfCompoundFileIntf>();
            compound->SetFileName(creation::kDatabase);
            compound->SetHostFileSystem(std::make_unique<testsupport::ForwardingFileSystem>(
                static_cast<zad::TzfFileSystem&>(fs)));
            compound->Open();
        });
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(location), std::move(compound));
        database = zad::GetPageManager().AcquireFileSystem(rtl::AnsiToWide(location));
    }
    zad::TZadLocalSession session;
    session.Open(1);
    session.SetLocation(location);
    if (session.OpenDatabase() != 0) {
        std::cout << "open failed " << session.GetServices()->LastErrorCode << std::endl;
        return 1;
    }
    // The lock files and the creation marks through the counting file
    // system too.
    session.GetServices()->SetDirectoryFileSystem(
        std::make_unique<testsupport::ForwardingFileSystem>(static_cast<zad::TzfFileSystem&>(fs)));

    if (what == "sql") {
        const int ran = RunSteps(session, argv[3], std::atoi(argv[4]) != 0);
        session.Close();
        if (database != nullptr) zad::GetPageManager().ReleaseFileSystem(database);
        zad::GetPageManager().ReleaseFileSystem(&fs);
        return ran;
    }

    zad::TZadTable* table = nullptr;
    int16_t slot = 0;
    if (what == "index" || what == "fulltext" || what == "alter") {
        slot = session.OpenTable(creation::kTable, zad::WideString(), 0,
                                 zad::TZadLocalSession::kSystemFlags);
        table =
            slot > 0
                ? dynamic_cast<zad::TZadTable*>(session.GetRelation(static_cast<uint16_t>(slot)))
                : nullptr;
        if (table == nullptr || (what == "fulltext" && creation::OpenWords(session) <= 0)) {
            std::cout << "open failed " << session.GetServices()->LastErrorCode << std::endl;
            return 1;
        }
    }

    const int64_t base = calls();
    const long long k = std::atoll(argv[3]);
    if (cut != nullptr) {
        if (k > 0) cut->CutAt(base + k, static_cast<uint32_t>(std::atoll(argv[4])));
    } else {
        fault->SetRecording(true);
        if (k > 0 && !pause) fault->KillAt(base + k, std::atoi(argv[4]) != 0);
        if (k > 0 && pause) {
            fault->FailWhen([at = base + k](const testsupport::FsCallInfo& info) {
                if (info.Number != at) return false;
                std::cout << "paused" << std::endl;
                for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
            });
        }
    }
    int16_t made = 0;
    if (what == "table") {
        made = creation::MakeTable(session);
    } else if (what == "index") {
        made = creation::MakeIndex(*table);
    } else if (what == "fulltext") {
        made = creation::MakeFulltextIndex(*table);
    } else if (what == "rename") {
        made = session.RenameTable(creation::kTable, creation::kRenamed, {});
    } else if (what == "recase") {
        made = session.RenameTable(creation::kTable, creation::kRecased, {});
    } else if (what == "alter") {
        made = creation::AlterColumns(session, static_cast<uint16_t>(slot), "Ort", "Bild");
    } else if (what == "drop") {
        made = session.DeleteTable(creation::kTable, {}, {}, 0);
    } else {
        std::cerr << "unknown: " << what << "\n";
        return 2;
    }
    if (made < 0) {
        std::cout << "failed " << made << " " << session.GetServices()->LastErrorCode << std::endl;
        return 1;
    }
    std::cout << "returned" << std::endl;
    const int64_t returned = calls() - base;
    session.Close();
    // The container's last step is written as it closes.
    if (database != nullptr) zad::GetPageManager().ReleaseFileSystem(database);
    std::cout << "calls " << calls() - base << " returned " << returned << "\n";
    if (fault != nullptr) {
        for (const std::string& line : fault->Recorded()) {
            std::cout << "call " << line.substr(line.find(' ') + 1) << "\n";
        }
    }
    std::cout.flush();
    zad::GetPageManager().ReleaseFileSystem(&fs);
    return 0;
}
