// Started by the engine table's tests in a process of its own (fork and
// exec): one session holding a table open, as another workstation would.
//
//   engine_table_helper <folder> <data file name> <session id>
//
// Reads one command a line and answers each with one line:
//
//   open     opens the table with every right   "open <result>"
//   close    closes it                          "closed"
//   read     opens a read bracket               "read <result>"
//   endread  ends it                            "endread <result>"
//
// The end of input closes the table and ends the program.

#include <iostream>
#include <memory>
#include <string>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/support/fake_sql_services.h"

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

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "open") {
            table.SetFlags(0x000F);
            std::cout << "open " << table.Activate(0) << std::endl;
        } else if (line == "close") {
            table.Close();
            std::cout << "closed" << std::endl;
        } else if (line == "read") {
            std::cout << "read " << table.BeginRead() << std::endl;
        } else if (line == "endread") {
            std::cout << "endread " << table.EndRead() << std::endl;
        } else {
            std::cout << "error 0" << std::endl;
        }
    }
    table.Close();
    return 0;
}
