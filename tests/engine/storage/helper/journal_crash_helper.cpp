// Started by the crash tests in a process of its own (fork and exec), over a
// folder whose file system counts the calls that change files and kills the
// process with SIGKILL before the k-th (k = 0: never), or halfway through it
// when it is a write and halfway is 1. Commands:
//
//   writes <folder> <k> <halfway>    creates "w.bin" and writes it in four
//                                    pieces of 1000 bytes: "a"s, "b"s, "c"s,
//                                    "d"s
//   flush <folder> <k> <halfway> <sync>
//                                    flushes the page-journal scenario
//                                    (journal_scenario.h) with sync 0 or 1
//
// Each prints "calls <n>" when it ran to its end, then one line per changing
// call: "call <kind> <file>".

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/helper/journal_scenario.h"
#include "tests/support/fault_file_system.h"

namespace {

std::unique_ptr<testsupport::FaultFileSystem> FolderOf(const std::string& folder, long long k,
                                                       bool halfway) {
    auto os = std::make_unique<zad::TzfOSFileSystem>();
    os->SetRootDirectory(rtl::Utf8ToCp1252(folder));
    auto fs = std::make_unique<testsupport::FaultFileSystem>(std::move(os));
    fs->SetRecording(true);
    if (k > 0) fs->KillAt(k, halfway);
    return fs;
}

void Report(testsupport::FaultFileSystem& fs) {
    std::cout << "calls " << fs.ChangingCalls() << "\n";
    for (const std::string& line : fs.Recorded()) {
        std::cout << "call " << line.substr(line.find(' ') + 1) << "\n";
    }
    std::cout.flush();
}

int Writes(testsupport::FaultFileSystem& fs) {
    const int32_t h = fs.CreateFile("w.bin");
    if (h < 0) return 1;
    for (int i = 0; i < 4; ++i) {
        const std::string piece(1000, static_cast<char>('a' + i));
        if (fs.WriteAt(h, piece.data(), i * 1000, 1000) != 1000) return 1;
    }
    fs.CloseFile(h);
    Report(fs);
    return 0;
}

int Flush(testsupport::FaultFileSystem& fs, bool sync) {
    zad::TZadPageManager manager;
    manager.IncreaseCacheLimit(1, 4096);
    storagetest::Scenario s = storagetest::ChangeScenario(manager, fs);
    storagetest::FlushScenario(fs, s, sync);
    s.clients.clear();
    Report(fs);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if ((command == "writes" && argc == 5) || (command == "flush" && argc == 6)) {
        auto fs = FolderOf(argv[2], std::atoll(argv[3]), std::atoi(argv[4]) != 0);
        try {
            return command == "writes" ? Writes(*fs) : Flush(*fs, std::atoi(argv[5]) != 0);
        } catch (const std::exception& e) {
            std::cout << "raised " << e.what() << std::endl;
            return 1;
        }
    }
    std::cerr << "usage: journal_crash_helper writes|flush <folder> <k> <halfway> [sync]\n";
    return 2;
}
