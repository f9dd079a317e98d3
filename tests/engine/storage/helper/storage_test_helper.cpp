// Started by the storage tests in a process of its own (fork and exec), to
// hold locks and read files as another workstation would. Commands:
//
//   hold-byte0 <file>                 opens a stream (mode 66) and locks byte 0;
//                                     prints "locked" or "failed <status>"
//   open <file> <mode>                opens the file; prints "open" or
//                                     "refused <windows error>"
//   verify-pages <file> <pages> <page size> <seed>
//                                     reads every client page through the page
//                                     manager under a 64 KB cache and compares
//                                     it with the test pattern; prints "ok" or
//                                     "mismatch <page>"
//
// The holding commands keep what they hold until their input ends.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/file_system_stream.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/storage/helper/page_pattern.h"

namespace {

void Say(const std::string& line) {
    std::cout << line << std::endl;
}

void WaitForEndOfInput() {
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
}

int HoldByte0(const std::string& file) {
    zad::TzfOSFileSystem fs;
    zad::TzfFileSystemStream stream(&fs);
    if (stream.Open(file, zad::kOpenReadWrite | zad::kShareDenyNone) != 0) {
        Say("failed open");
        return 1;
    }
    const int16_t status = stream.Lock();
    Say(status == 1 ? "locked" : "failed " + std::to_string(status));
    WaitForEndOfInput();
    if (status == 1) stream.Unlock();
    stream.Close();
    return 0;
}

int OpenFile(const std::string& file, int mode) {
    zad::TzfOSFileSystem fs;
    const int32_t handle = fs.OpenFile(file, mode);
    Say(handle >= 0 ? "open" : "refused " + std::to_string(fs.GetLastErrorCode()));
    WaitForEndOfInput();
    if (handle >= 0) fs.CloseFile(handle);
    return 0;
}

int VerifyPages(const std::string& file, int32_t pages, int32_t pageSize, uint32_t seed) {
    zad::TzfOSFileSystem fs;
    zad::TZadPageManager manager;
    manager.IncreaseCacheLimit(1, 64);
    zad::TZadClientStorage client(&manager, &fs, 1);
    client.SetName(rtl::AnsiToWide(file));
    client.SetPageSize(pageSize);
    zad::TZadStoragePageSite* site = client.Open(true, false);
    if (client.PageCount() != pages) {
        Say("page count " + std::to_string(client.PageCount()));
        return 1;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(pageSize));
    for (int32_t page = 0; page < pages; ++page) {
        site->Load(page);
        site->Read(0, bytes.data(), 0, pageSize);
        if (bytes != storagetest::PagePattern(seed, page, pageSize)) {
            Say("mismatch " + std::to_string(page));
            return 1;
        }
    }
    client.Close();
    Say("ok");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Paths arrive as UTF-8; the engine names files in Windows-1252.
    const std::string file = argc > 2 ? rtl::Utf8ToCp1252(argv[2]) : std::string();
    if (command == "hold-byte0" && argc == 3) return HoldByte0(file);
    if (command == "open" && argc == 4) return OpenFile(file, std::atoi(argv[3]));
    if (command == "verify-pages" && argc == 6) {
        return VerifyPages(file, std::atoi(argv[3]), std::atoi(argv[4]),
                           static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)));
    }
    std::cerr << "usage: storage_test_helper hold-byte0|open|verify-pages ...\n";
    return 2;
}
