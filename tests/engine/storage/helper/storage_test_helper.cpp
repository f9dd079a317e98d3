// Started by the storage tests in a process of its own (fork and exec), to
// hold locks and read files as another workstation would. Commands:
//
//   hold-byte0 <file> [mode]          opens a stream (mode 66 unless given) and
//                                     locks byte 0; prints "locked" or
//                                     "failed <status>"
//   open <file> <mode>                opens the file; prints "open" or
//                                     "refused <windows error>"
//   verify-pages <file> <pages> <page size> <seed> [<compound file>]
//                                     reads every client page through the page
//                                     manager under a 64 KB cache (from inside
//                                     the compound file when one is given) and
//                                     compares it with the test pattern; prints
//                                     "ok" or "mismatch <page>"
//
// Commands on a compound file <container> and a file <file> inside it:
//
//   compound-write <container> <file> <writes> <chunk> <seed>
//                                     creates the file and writes it in
//                                     <writes> pieces of <chunk> pattern bytes,
//                                     trying a refused write again; prints
//                                     "ok <refused writes>"
//   compound-lock <container> <file> read|write|readonly
//                                     takes a read or write lock on the file
//                                     (readonly: a read lock in a read-only
//                                     container) and reads up to 64 bytes of
//                                     it; prints "locked <bytes>" or
//                                     "refused <windows error>"
//   compound-open <container> <file> <mode>
//                                     opens the file in the mode (no lock
//                                     taken); prints "open" or "refused
//                                     <windows error>"
//   compound-put <container> <file> <offset> <text>
//                                     writes the text into the file (which
//                                     exists) and ends the write lock; prints
//                                     "written"
//   compound-read-loop <container> <file> <pause>
//                                     reads the file again and again, each
//                                     read a read lock of its own, <pause>
//                                     microseconds apart (0: none); prints
//                                     "reading" after the first, and at the
//                                     end of its input "read <refused reads>"
//   compound-failing-flush <container> <file>
//                                     writes beyond what the process may write
//                                     (RLIMIT_FSIZE), so the background flush
//                                     fails; prints "raised <message>" from the
//                                     close, or "closed"
//
// After its command a compound command reads lines until its input ends:
// "verify <file> <writes> <chunk> <seed>" reads a file written by
// compound-write and prints "intact" or "mismatch <piece>". The holding
// commands keep what they hold until their input ends.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/file_system_stream.h"
#include "engine/storage/os_error.h"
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

int HoldByte0(const std::string& file, int mode) {
    zad::TzfOSFileSystem fs;
    zad::TzfFileSystemStream stream(&fs);
    if (stream.Open(file, static_cast<uint8_t>(mode)) != 0) {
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

int VerifyPages(const std::string& file, int32_t pages, int32_t pageSize, uint32_t seed,
                const std::string& container) {
    zad::TzfOSFileSystem folder;
    zad::TzfCompoundFileIntf compound;
    zad::TzfFileSystem* fs = &folder;
    if (!container.empty()) {
        compound.SetFileName(container);
        compound.Open();
        fs = &compound;
    }
    zad::TZadPageManager manager;
    manager.IncreaseCacheLimit(1, 64);
    zad::TZadClientStorage client(&manager, fs, 1);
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

// ---- Compound files -----------------------------------------------------

std::unique_ptr<zad::TzfCompoundFileIntf> OpenCompound(const std::string& container,
                                                       bool readOnly = false) {
    auto fs = std::make_unique<zad::TzfCompoundFileIntf>();
    fs->SetFileName(container);
    fs->SetReadOnly(readOnly);
    fs->Open();
    return fs;
}

// The file holds writes pieces of chunk pattern bytes: "intact" or the first
// piece that differs.
std::string VerifyWritten(zad::TzfFileSystem& fs, const std::string& file, int32_t writes,
                          int32_t chunk, uint32_t seed) {
    const int32_t h = fs.OpenFile(file, zad::kOpenRead | zad::kShareDenyNone);
    if (h < 0) return "missing " + std::to_string(fs.GetLastErrorCode());
    std::string result = "intact";
    if (fs.GetFileSize(h) != int64_t{writes} * chunk)
        result = "size " + std::to_string(fs.GetFileSize(h));
    std::vector<uint8_t> bytes(static_cast<size_t>(chunk));
    for (int32_t i = 0; i < writes && result == "intact"; ++i) {
        if (fs.ReadAt(h, bytes.data(), int64_t{i} * chunk, chunk) != chunk ||
            bytes != storagetest::PagePattern(seed, i, chunk)) {
            result = "mismatch " + std::to_string(i);
        }
    }
    fs.CloseFile(h);
    return result;
}

// Answers "verify" lines until the input ends.
void ServeUntilEndOfInput(zad::TzfFileSystem& fs) {
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, file;
        int32_t writes = 0, chunk = 0;
        uint32_t seed = 0;
        words >> command >> file >> writes >> chunk >> seed;
        if (command == "verify")
            Say(VerifyWritten(fs, rtl::Utf8ToCp1252(file), writes, chunk, seed));
    }
}

int CompoundWrite(const std::string& container, const std::string& file, int32_t writes,
                  int32_t chunk, uint32_t seed) {
    auto fs = OpenCompound(container);
    int32_t h;
    while ((h = fs->CreateFile(file)) < 0) {
        if (fs->GetLastErrorCode() != zad::kWinErrorSharingViolation) {
            Say("failed create");
            return 1;
        }
    }
    int refused = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    for (int32_t i = 0; i < writes; ++i) {
        const std::vector<uint8_t> bytes = storagetest::PagePattern(seed, i, chunk);
        while (fs->WriteAt(h, bytes.data(), int64_t{i} * chunk, chunk) != chunk) {
            if (fs->GetLastErrorCode() != zad::kWinErrorSharingViolation ||
                std::chrono::steady_clock::now() > deadline) {
                Say("failed write " + std::to_string(i));
                return 1;
            }
            ++refused;
        }
    }
    fs->CloseFile(h);
    Say("ok " + std::to_string(refused));
    ServeUntilEndOfInput(*fs);
    fs->Close();
    return 0;
}

int CompoundLock(const std::string& container, const std::string& file, const std::string& kind) {
    auto fs = OpenCompound(container, kind == "readonly");
    const int32_t h = fs->OpenFile(file, zad::kOpenRead | zad::kShareDenyNone);
    if (h < 0) {
        Say("refused " + std::to_string(fs->GetLastErrorCode()));
        return 1;
    }
    const bool exclusive = kind == "write";
    if (fs->LockRegion(h, exclusive, 0, 1) != 1) {
        Say("refused " + std::to_string(fs->GetLastErrorCode()));
        WaitForEndOfInput();
        return 0;
    }
    char bytes[64];
    const int32_t read = fs->ReadAt(h, bytes, 0, sizeof bytes);
    Say("locked " + std::string(bytes, static_cast<size_t>(read < 0 ? 0 : read)));
    WaitForEndOfInput();
    fs->UnlockRegion(h, exclusive, 0, 1);
    fs->CloseFile(h);
    fs->Close();
    return 0;
}

int CompoundReadLoop(const std::string& container, const std::string& file, int pause) {
    auto fs = OpenCompound(container);
    const int32_t h = fs->OpenFile(file, zad::kOpenRead | zad::kShareDenyNone);
    if (h < 0) {
        Say("refused " + std::to_string(fs->GetLastErrorCode()));
        return 1;
    }
    std::atomic<bool> stop{false};
    std::atomic<int> refused{0};
    std::thread reader([&] {
        char bytes[64];
        for (bool first = true; !stop; first = false) {
            if (fs->ReadAt(h, bytes, 0, sizeof bytes) < 0) ++refused;
            if (first) Say("reading");
            if (pause > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause));
        }
    });
    WaitForEndOfInput();
    stop = true;
    reader.join();
    Say("read " + std::to_string(refused.load()));
    fs->CloseFile(h);
    fs->Close();
    return 0;
}

int CompoundOpen(const std::string& container, const std::string& file, int mode) {
    auto fs = OpenCompound(container);
    const int32_t handle = fs->OpenFile(file, mode);
    Say(handle >= 0 ? "open" : "refused " + std::to_string(fs->GetLastErrorCode()));
    WaitForEndOfInput();
    if (handle >= 0) fs->CloseFile(handle);
    fs->Close();
    return 0;
}

int CompoundPut(const std::string& container, const std::string& file, int64_t offset,
                const std::string& text) {
    auto fs = OpenCompound(container);
    const int32_t h = fs->OpenFile(file, zad::kOpenReadWrite | zad::kShareDenyNone);
    const auto count = static_cast<int32_t>(text.size());
    if (h < 0 || fs->WriteAt(h, text.data(), offset, count) != count) {
        Say("failed " + std::to_string(fs->GetLastErrorCode()));
        return 1;
    }
    Say("written");
    ServeUntilEndOfInput(*fs);
    fs->CloseFile(h);
    fs->Close();
    return 0;
}

int CompoundFailingFlush(const std::string& container, const std::string& file) {
    auto fs = OpenCompound(container);
    // Writing beyond the file's present length now fails (EFBIG, not a signal).
    signal(SIGXFSZ, SIG_IGN);
    struct stat st {};
    stat(rtl::Cp1252ToUtf8(container).c_str(), &st);
    const rlimit limit{static_cast<rlim_t>(st.st_size), static_cast<rlim_t>(st.st_size)};
    setrlimit(RLIMIT_FSIZE, &limit);
    const int32_t h = fs->CreateFile(file);
    const std::string bytes(100, 'f');
    fs->WriteAt(h, bytes.data(), 0, 100);
    // The background thread flushes once the write lock has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    try {
        fs->Close();
    } catch (const rtl::Exception& e) {
        Say("raised " + e.Message());
        return 0;
    }
    Say("closed");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    // Paths arrive as UTF-8; the engine names files in Windows-1252.
    const std::string file = argc > 2 ? rtl::Utf8ToCp1252(argv[2]) : std::string();
    if (command == "hold-byte0" && (argc == 3 || argc == 4)) {
        return HoldByte0(file, argc == 4 ? std::atoi(argv[3]) : 66);
    }
    if (command == "open" && argc == 4) return OpenFile(file, std::atoi(argv[3]));
    if (command == "verify-pages" && (argc == 6 || argc == 7)) {
        return VerifyPages(file, std::atoi(argv[3]), std::atoi(argv[4]),
                           static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 10)),
                           argc == 7 ? rtl::Utf8ToCp1252(argv[6]) : std::string());
    }
    // The file inside a compound file, Windows-1252 as well.
    const std::string inner = argc > 3 ? rtl::Utf8ToCp1252(argv[3]) : std::string();
    if (command == "compound-write" && argc == 7) {
        return CompoundWrite(file, inner, std::atoi(argv[4]), std::atoi(argv[5]),
                             static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 10)));
    }
    if (command == "compound-lock" && argc == 5) return CompoundLock(file, inner, argv[4]);
    if (command == "compound-open" && argc == 5) {
        return CompoundOpen(file, inner, std::atoi(argv[4]));
    }
    if (command == "compound-put" && argc == 6) {
        return CompoundPut(file, inner, std::atoll(argv[4]), argv[5]);
    }
    if (command == "compound-read-loop" && argc == 5) {
        return CompoundReadLoop(file, inner, std::atoi(argv[4]));
    }
    if (command == "compound-failing-flush" && argc == 4) return CompoundFailingFlush(file, inner);
    std::cerr << "usage: storage_test_helper hold-byte0|open|verify-pages|compound-... ...\n";
    return 2;
}
