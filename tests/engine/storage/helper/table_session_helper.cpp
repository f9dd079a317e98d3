// Started by the lock-file tests in a process of its own (fork and exec): one
// session of a test table (tests/support/test_table.h), as another
// workstation would hold it.
//
//   table_session_helper <folder> <table> <session id>
//
// Reads one command a line and answers each with one line:
//
//   open                    opens the table                      "open"
//   lock <1|2> <wait|nowait> asks the lock file for a table lock  "granted" / "refused"
//   unlock <1|2>            releases it                          "unlocked"
//   increment <n>           n read-modify-writes of row 1        "done"
//   write                   takes the write lock                 "granted"
//   append <value> <memo>   a row (memo "-" for none)            "appended <n>"
//   update <n> <value> <memo>                                     "updated"
//   delete <n>                                                    "deleted"
//   flush                   writes the changed pages             "flushed"
//   endwrite                flushes, then the write lock goes    "ended"
//   close                   leaves the table                     "closed"
//
// A command that fails answers "error <code>" (the engine code, or 0 for
// another failure). The end of input closes the table and ends the program.

#include <iostream>
#include <sstream>
#include <string>

#include "engine/storage/os_file_system.h"
#include "tests/support/test_table.h"

namespace {

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

std::string Memo(const std::string& token) {
    return token == "-" ? std::string() : token;
}

std::string Run(testsupport::TestTable& table, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "open") {
        table.Open();
        return "open";
    }
    if (command == "lock") {
        int kind = 0;
        std::string wait;
        in >> kind >> wait;
        return table.LockFile().LockTable(static_cast<uint8_t>(kind), wait == "nowait") ? "granted"
                                                                                        : "refused";
    }
    if (command == "unlock") {
        int kind = 0;
        in >> kind;
        table.LockFile().UnlockTable(static_cast<uint8_t>(kind), false);
        return "unlocked";
    }
    if (command == "increment") {
        int count = 0;
        in >> count;
        for (int i = 0; i < count; ++i) table.Increment();
        return "done";
    }
    if (command == "write") return table.BeginWrite() ? "granted" : "refused";
    if (command == "append") {
        testsupport::TestRow row;
        std::string memo;
        in >> row.value >> memo;
        row.memo = Memo(memo);
        return "appended " + std::to_string(table.Append(row));
    }
    if (command == "update") {
        int32_t n = 0;
        testsupport::TestRow row;
        std::string memo;
        in >> n >> row.value >> memo;
        row.memo = Memo(memo);
        table.Update(n, row);
        return "updated";
    }
    if (command == "delete") {
        int32_t n = 0;
        in >> n;
        table.Delete(n);
        return "deleted";
    }
    if (command == "flush") {
        table.FlushFiles();
        return "flushed";
    }
    if (command == "endwrite") {
        table.EndWrite();
        return "ended";
    }
    if (command == "close") {
        table.Close();
        return "closed";
    }
    return "unknown " + command;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::cerr << "usage: table_session_helper <folder> <table> <session id>\n";
        return 2;
    }
    zad::TzfOSFileSystem fs;
    // Paths arrive as UTF-8; the engine names files in Windows-1252.
    fs.SetRootDirectory(rtl::Utf8ToCp1252(argv[1]));
    testsupport::TestTable table(fs, rtl::Utf8ToCp1252(argv[2]),
                                 static_cast<uint32_t>(std::stoul(argv[3])));
    std::string line;
    while (std::getline(std::cin, line)) {
        try {
            Say(Run(table, line));
        } catch (const zad::EZadEngine& e) {
            Say("error " + std::to_string(e.Code()));
        } catch (const std::exception& e) {
            Say("error 0 " + std::string(e.what()));
        }
    }
    return 0;
}
