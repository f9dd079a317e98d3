#include "engine/storage/compound_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_log.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

constexpr int32_t kPage = kCompoundPageSize;

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

std::string Bytes(const std::string& text, size_t length) {
    std::string bytes;
    while (bytes.size() < length) bytes += text;
    bytes.resize(length);
    return bytes;
}

class CompoundFileTest : public ::testing::Test {
protected:
    CompoundFileTest() { TzfCompoundFileIntf::CreateCompoundFile(path_); }

    std::unique_ptr<TzfCompoundFileIntf> Open(const AnsiString& path, bool readOnly = false) {
        auto fs = std::make_unique<TzfCompoundFileIntf>();
        fs->SetFileName(path);
        fs->SetReadOnly(readOnly);
        fs->Open();
        return fs;
    }
    std::unique_ptr<TzfCompoundFileIntf> Open(bool readOnly = false) {
        return Open(path_, readOnly);
    }
    std::string Raw() const {
        std::ifstream in(dir_.File("daten.zdb"), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void PutRaw(int64_t offset, const std::string& bytes) const {
        std::fstream out(dir_.File("daten.zdb"), std::ios::binary | std::ios::in | std::ios::out);
        out.seekp(offset);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    void PutRawInteger(int64_t offset, int32_t value) const {
        std::string bytes(4, '\0');
        TzfMemory::WriteInteger(bytes.data(), 0, value);
        PutRaw(offset, bytes);
    }
    static int32_t IntegerAt(const std::string& raw, int64_t offset) {
        return TzfMemory::ReadInteger(raw.data(), static_cast<size_t>(offset));
    }

    static void Store(TzfFileSystem& fs, const AnsiString& name, const std::string& bytes) {
        const int32_t h = fs.CreateFile(name);
        ASSERT_GE(h, kCompoundFirstHandle) << name;
        ASSERT_EQ(fs.WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        fs.CloseFile(h);
    }
    static std::string Load(TzfFileSystem& fs, const AnsiString& name) {
        const int32_t h = fs.OpenFile(name, kOpenRead | kShareDenyNone);
        if (h < 0) return "(missing)";
        std::string bytes(static_cast<size_t>(fs.GetFileSize(h)), '\0');
        const int32_t read = fs.ReadAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
        fs.CloseFile(h);
        return read == static_cast<int32_t>(bytes.size()) ? bytes : "(short)";
    }

    testsupport::TempDir dir_;
    AnsiString path_ = rtl::Utf8ToCp1252(dir_.File("daten.zdb"));
};

}  // namespace

// A new container holding one file of three pages, worked out byte by byte:
// pages 0 (header, chain table) and 1 (root directory), then the file's pages
// 2, 3 and 4. The change counter, the reserved bytes and the entry's times are
// left out of the comparison.
TEST_F(CompoundFileTest, ANewContainerWithOneFileHasTheseBytes) {
    EXPECT_EQ(Raw().size(), 2u * kPage);
    {
        auto fs = Open();
        Store(*fs, "\\kunden.dat", Bytes("0123456789", 3 * kPage));
        fs->Close();
    }
    const std::string raw = Raw();
    ASSERT_EQ(raw.size(), 5u * kPage);
    EXPECT_EQ(static_cast<uint32_t>(IntegerAt(raw, 0)), 0x39E47581u);
    EXPECT_EQ(IntegerAt(raw, 4), 1);     // version
    EXPECT_EQ(IntegerAt(raw, 12), 5);    // page count
    EXPECT_EQ(IntegerAt(raw, 16), 109);  // root directory: one entry
    EXPECT_EQ(IntegerAt(raw, 20), -1);   // no free page
    EXPECT_GE(IntegerAt(raw, 24), 1);    // the counter moved
    const int32_t chain[] = {-1, -1, 3, 4, -1};
    for (int32_t p = 0; p < 5; ++p) EXPECT_EQ(IntegerAt(raw, 1024 + 4 * p), chain[p]) << p;
    EXPECT_EQ(raw.find_first_not_of('\0', 1024 + 20), static_cast<size_t>(kPage));

    const std::string entry = raw.substr(kPage, 109);
    EXPECT_EQ(entry.substr(0, 80), std::string("kunden.dat") + std::string(70, '\0'));
    EXPECT_EQ(entry[80], 0);                                       // flags: a file
    EXPECT_EQ(TzfMemory::ReadInt64(entry.data(), 81), 3 * kPage);  // size
    EXPECT_EQ(IntegerAt(entry, 105), 2);                           // first page
    EXPECT_EQ(raw.find_first_not_of('\0', kPage + 109), static_cast<size_t>(2 * kPage));
    EXPECT_EQ(raw.substr(2 * kPage), Bytes("0123456789", 3 * kPage));

    // The times: now, as days since 30.12.1899, in both fields.
    const double created = TzfMemory::ReadDouble(entry.data(), 89);
    const double modified = TzfMemory::ReadDouble(entry.data(), 97);
    EXPECT_NEAR(created, TzfCompoundFileImpl::Now(), 1.0 / 24);
    EXPECT_GE(modified, created);
}

// The file changes only in whole steps through its journal. A step that
// fails halfway through its page writes puts the old bytes back and its
// pages wait for the next step; one whose write-back fails too leaves its
// journal, which the next to open the file puts back; a journal damaged
// behind its whole header refuses the file and stays.
TEST_F(CompoundFileTest, AStepIsWrittenWholeOrPutBack) {
    {
        auto fs = Open();
        Store(*fs, "\\a.dat", Bytes("alt", 5 * kPage));
        fs->Close();
    }
    const std::string before = Raw();
    const std::string journal = dir_.File("daten.zdb.cjl");
    // A container whose writes into the file fail from the n-th on, the
    // write-back's too when always is set. While held is set, the container's
    // idle thread waits at its first changing call, before its step makes a
    // journal: what a failed step left waits for the next step, which that
    // thread would otherwise take any time (and a journal of its step, named
    // before its first page, would be there when the test looks).
    const auto held = std::make_shared<std::atomic<bool>>(false);
    const auto test = std::this_thread::get_id();
    const auto failing = [&](int n, bool always) {
        auto fault =
            std::make_unique<testsupport::FaultFileSystem>(std::make_unique<TzfOSFileSystem>());
        auto writes = std::make_shared<int>(0);
        fault->FailWhen([=](const testsupport::FsCallInfo& call) {
            while (call.Number != 0 && held->load() && std::this_thread::get_id() != test) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (call.Kind != testsupport::FsCall::kWrite || !call.Name.ends_with("daten.zdb")) {
                return false;
            }
            ++*writes;
            return *writes == n || (always && *writes > n);
        });
        auto fs = std::make_unique<TzfCompoundFileIntf>();
        fs->SetFileName(path_);
        fs->SetHostFileSystem(std::move(fault));
        fs->Open();
        return fs;
    };

    {
        held->store(true);
        auto fs = failing(3, false);
        EXPECT_NE(MessageOf([&] { Store(*fs, "\\a.dat", Bytes("neu", 7 * kPage)); }),
                  "(no exception)");
        EXPECT_EQ(Raw(), before);
        EXPECT_FALSE(std::filesystem::exists(journal));
        // The next step writes what waited.
        held->store(false);
        fs->Close();
        EXPECT_EQ(Load(*Open(), "\\a.dat"), Bytes("neu", 7 * kPage));
    }
    const std::string written = Raw();

    for (const bool damaged : {false, true}) {
        SCOPED_TRACE(damaged ? "damaged" : "whole");
        {
            auto fs = failing(2, true);
            EXPECT_NE(MessageOf([&] { Store(*fs, "\\a.dat", Bytes("x", 3 * kPage)); }),
                      "(no exception)");
            EXPECT_NE(MessageOf([&] { fs->Close(); }), "(no exception)");
        }
        ASSERT_TRUE(std::filesystem::exists(journal));
        EXPECT_NE(Raw(), written);
        if (!damaged) {
            auto fs = Open();
            EXPECT_EQ(Load(*fs, "\\a.dat"), Bytes("neu", 7 * kPage));
            fs->Close();
            EXPECT_EQ(Raw(), written);
            EXPECT_FALSE(std::filesystem::exists(journal));
            continue;
        }
        // A byte of the first image: the header before it is whole.
        {
            std::fstream file(journal, std::ios::binary | std::ios::in | std::ios::out);
            file.seekg(60);
            const char byte = static_cast<char>(file.get() ^ 0x01);
            file.seekp(60);
            file.put(byte);
        }
        const std::string kept = [&] {
            std::ifstream in(journal, std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        EXPECT_NE(MessageOf([&] { Open(); }).find("is damaged"), std::string::npos);
        std::ifstream in(journal, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kept);
    }
}

TEST_F(CompoundFileTest, FilesAndFoldersReadBackAfterReopening) {
    {
        auto fs = Open();
        ASSERT_TRUE(fs->CreateDir("\\Daten"));
        ASSERT_TRUE(fs->CreateDir("/Daten/Archiv\\"));  // "/" too, and a separator at the end
        Store(*fs, "\\Daten\\Kunden.dat", Bytes("kunde", 20000));
        Store(*fs, "Daten/Archiv/Alt.dat", "alt");
        Store(*fs, "leer.dat", "");
        Store(*fs, "\\Wurzel.dat", Bytes("w", kPage));
        fs->Close();
    }
    auto fs = Open();
    EXPECT_EQ(Load(*fs, "\\DATEN\\kunden.DAT"), Bytes("kunde", 20000));
    EXPECT_EQ(Load(*fs, "\\daten\\archiv\\alt.dat"), "alt");
    EXPECT_EQ(Load(*fs, "\\leer.dat"), "");
    EXPECT_EQ(Load(*fs, "wurzel.dat"), Bytes("w", kPage));

    // Reads and writes inside a file, across page boundaries.
    const int32_t h = fs->OpenFile("\\Daten\\Kunden.dat", kOpenReadWrite | kShareDenyNone);
    ASSERT_GE(h, kCompoundFirstHandle);
    EXPECT_EQ(fs->WriteAt(h, "XYZ", kPage - 1, 3), 3);
    char three[3];
    EXPECT_EQ(fs->ReadAt(h, three, kPage - 1, 3), 3);
    EXPECT_EQ(std::string(three, 3), "XYZ");
    EXPECT_EQ(fs->ReadAt(h, three, 19999, 3), 1);  // up to the end only
    EXPECT_EQ(fs->ReadAt(h, three, 20000, 3), 0);
    EXPECT_EQ(fs->ReadAt(h, three, -1, 3), 0);
    EXPECT_FALSE(fs->IsEndOfFile(h, 19999));
    EXPECT_TRUE(fs->IsEndOfFile(h, 20000));
    fs->CloseFile(h);

    // The folder's entries in order; "*" finds every name, folders included.
    TzfFindFileRec rec;
    std::vector<std::string> names;
    for (bool found = fs->FindFirst("\\Daten\\*.*", 0, rec); found; found = fs->FindNext(rec)) {
        names.push_back(rec.Name + (rec.Attr == kFindAttrDirectory ? "/" : "") + " " +
                        std::to_string(rec.Size));
    }
    fs->FindClose(rec);
    EXPECT_EQ(names, (std::vector<std::string>{"Archiv/ 109", "Kunden.dat 20000"}));
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSuccess);  // FindClose clears it

    ASSERT_TRUE(fs->FindFirst("\\KUNDEN.DAT", 0, rec) == false);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorFileNotFound);
    ASSERT_TRUE(fs->FindFirst("\\wurzel.dat", 0, rec));
    EXPECT_EQ(rec.Name, "Wurzel.dat");
    // A DOS date-time of today: the date in the high word.
    const auto date = static_cast<uint32_t>(rec.Time) >> 16;
    EXPECT_GE(date >> 9, 2024u - 1980u);
    EXPECT_FALSE(fs->FindNext(rec));
    fs->FindClose(rec);
    ASSERT_TRUE(fs->FindFirst("\\", kFindAttrDirectory, rec));  // the root itself
    EXPECT_EQ(rec.Attr, kFindAttrDirectory);
    EXPECT_EQ(rec.Time, 0);
    EXPECT_EQ(rec.Size, 3 * 109);
    fs->FindClose(rec);
    EXPECT_TRUE(FileSystemFileExists(*fs, "\\Daten\\Kunden.dat"));
    EXPECT_FALSE(FileSystemFileExists(*fs, "\\Daten"));
    EXPECT_FALSE(FileSystemFileExists(*fs, "\\Daten\\Fehlt.dat"));

    EXPECT_EQ(fs->ExpandFileName("kunden.dat"), "\\kunden.dat");
    EXPECT_EQ(fs->ExpandFileName("Daten\\kunden.dat"), "Daten\\kunden.dat");
    EXPECT_EQ(fs->GetTileSize(), kPage);
}

TEST_F(CompoundFileTest, DeletedFilesGiveTheirPagesToLaterFiles) {
    auto fs = Open();
    Store(*fs, "\\a.dat", Bytes("a", 3 * kPage));
    Store(*fs, "\\b.dat", Bytes("b", kPage));
    const auto pagesBefore = [&] {
        fs->Close();
        const int32_t count = IntegerAt(Raw(), 12);
        fs->Open();
        return count;
    };
    EXPECT_EQ(pagesBefore(), 6);
    EXPECT_TRUE(fs->DeleteFile("\\A.DAT"));
    EXPECT_EQ(Load(*fs, "\\a.dat"), "(missing)");
    Store(*fs, "\\c.dat", Bytes("c", 2 * kPage));  // from the free list
    EXPECT_EQ(pagesBefore(), 6);
    EXPECT_EQ(Load(*fs, "\\b.dat"), Bytes("b", kPage));
    EXPECT_EQ(Load(*fs, "\\c.dat"), Bytes("c", 2 * kPage));
    // The entry of a.dat was free and is used again.
    TzfFindFileRec rec;
    ASSERT_TRUE(fs->FindFirst("\\*", 0, rec));
    EXPECT_EQ(rec.Name, "c.dat");
    fs->FindClose(rec);
    // Free pages at the end of the file go back to the system.
    EXPECT_TRUE(fs->DeleteFile("\\b.dat"));
    EXPECT_TRUE(fs->DeleteFile("\\c.dat"));
    Store(*fs, "\\d.dat", "d");
    fs->Close();
    EXPECT_EQ(Raw().size(), static_cast<size_t>(IntegerAt(Raw(), 12)) * kPage);
}

TEST_F(CompoundFileTest, SetFileSizeCutsAndLengthensAChain) {
    auto fs = Open();
    Store(*fs, "\\x.dat", Bytes("x", 5 * kPage));
    Store(*fs, "\\y.dat", Bytes("y", kPage));
    const int32_t h = fs->OpenFile("\\x.dat", kOpenReadWrite | kShareDenyNone);
    fs->SetFileSize(h, kPage + 10);
    EXPECT_EQ(fs->GetFileSize(h), kPage + 10);
    fs->SetFileSize(h, 4 * kPage);  // three pages from the free list, read as zeros
    EXPECT_EQ(fs->GetFileSize(h), 4 * kPage);
    std::string bytes(4 * kPage, '?');
    EXPECT_EQ(fs->ReadAt(h, bytes.data(), 0, 4 * kPage), 4 * kPage);
    EXPECT_EQ(bytes.substr(0, kPage + 10), Bytes("x", kPage + 10));
    EXPECT_EQ(bytes.find_first_not_of('\0', 2 * kPage), std::string::npos);
    // Written anywhere inside the new size, as the page manager does.
    EXPECT_EQ(fs->WriteAt(h, "end", 4 * kPage - 3, 3), 3);
    fs->SetFileSize(h, 8 * kPage);  // from the end of the file
    EXPECT_EQ(fs->WriteAt(h, "last", 8 * kPage - 4, 4), 4);
    fs->SetFileSize(h, 0);
    EXPECT_EQ(fs->GetFileSize(h), 0);
    EXPECT_EQ(fs->WriteAt(h, "neu", 0, 3), 3);
    EXPECT_EQ(MessageOf([&] { fs->SetFileSize(h, -1); }), "Cannot set end of of file");
    EXPECT_EQ(MessageOf([&] { fs->SetFileSize(99, 1); }), "Cannot set end of of file");
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorInvalidHandle);
    fs->CloseFile(h);
    EXPECT_EQ(Load(*fs, "\\x.dat"), "neu");
    EXPECT_EQ(Load(*fs, "\\y.dat"), Bytes("y", kPage));
}

// Files grow only at their end; at the end of a whole page a new page joins
// the chain.
TEST_F(CompoundFileTest, WritesBeyondTheEndWriteNothing) {
    auto fs = Open();
    Store(*fs, "\\p.dat", Bytes("p", 2 * kPage));
    const int32_t h = fs->OpenFile("\\p.dat", kOpenReadWrite | kShareDenyNone);
    EXPECT_EQ(fs->WriteAt(h, "zu weit", 2 * kPage + 1, 7), 0);
    EXPECT_EQ(fs->WriteAt(h, "x", -1, 1), 0);
    EXPECT_EQ(fs->GetFileSize(h), 2 * kPage);
    EXPECT_EQ(fs->WriteAt(h, "neu", 2 * kPage, 3), 3);
    EXPECT_EQ(fs->GetFileSize(h), 2 * kPage + 3);
    fs->CloseFile(h);
    fs->Close();
    const std::string raw = Raw();
    EXPECT_EQ(IntegerAt(raw, 12), 5);
    EXPECT_EQ(IntegerAt(raw, 1024 + 4 * 3), 4);  // the third page follows the second
    EXPECT_EQ(raw.substr(4 * kPage, 3), "neu");
}

// Searches give the entry's modification time as a DOS date-time (the date
// in the high word); outside 1980..2107 it is held to the range.
TEST_F(CompoundFileTest, SearchesGiveDosDateTimes) {
    {
        auto fs = Open();
        Store(*fs, "\\t.dat", "t");
    }
    struct Case {
        double time;
        uint32_t date;
        uint32_t clock;
    };
    const double march15 = 45366.0;  // 15.3.2024
    const std::vector<Case> cases = {
        {march15 + (13 * 3600 + 45 * 60 + 31) / 86400.0, 44 << 9 | 3 << 5 | 15,
         13 << 11 | 45 << 5 | 15},
        {march15, 44 << 9 | 3 << 5 | 15, 0},
        {29221.0 - 1, 0 << 9 | 1 << 5 | 1, 0},                         // 31.12.1979
        {std::nan(""), 0 << 9 | 1 << 5 | 1, 0},                        // not a time
        {80000.0, 127u << 9 | 12 << 5 | 31, 23 << 11 | 59 << 5 | 29},  // beyond 2107
    };
    for (const Case& c : cases) {
        std::string bytes(8, '\0');
        TzfMemory::WriteDouble(bytes.data(), 0, c.time);
        PutRaw(kPage + 97, bytes);
        auto fs = Open();
        TzfFindFileRec rec;
        ASSERT_TRUE(fs->FindFirst("\\t.dat", 0, rec));
        EXPECT_EQ(static_cast<uint32_t>(rec.Time), c.date << 16 | c.clock) << c.time;
        fs->FindClose(rec);
    }
}

// A name is stored with at most 79 characters: a longer one could never be
// found again.
TEST_F(CompoundFileTest, NamesOfEightyCharactersAreRefused) {
    auto fs = Open();
    const AnsiString name79(79, 'n');
    const AnsiString name80(80, 'n');
    Store(*fs, "\\" + name79, "79");
    Store(*fs, "\\" + name79, "zweimal");  // the same file, emptied
    EXPECT_EQ(Load(*fs, "\\" + name79), "zweimal");
    TzfFindFileRec rec;
    ASSERT_TRUE(fs->FindFirst("\\*", 0, rec));
    EXPECT_FALSE(fs->FindNext(rec));  // one entry only
    fs->FindClose(rec);

    EXPECT_EQ(fs->CreateFile("\\" + name80), -1);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorFilenameTooLong);
    EXPECT_FALSE(fs->CreateDir("\\" + name80));
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorFilenameTooLong);
    EXPECT_FALSE(fs->RenameFile("\\" + name79, "\\" + name80));
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorFilenameTooLong);
    EXPECT_TRUE(fs->CreateDir("\\" + AnsiString(79, 'd')));
}

TEST_F(CompoundFileTest, OperationsGiveTheirErrorCodes) {
    auto fs = Open();
    ASSERT_TRUE(fs->CreateDir("\\Daten"));
    Store(*fs, "\\Daten\\a.dat", "a");
    Store(*fs, "\\Daten\\b.dat", "b");
    const int32_t held = fs->OpenFile("\\Daten\\a.dat", kOpenRead);

    struct Case {
        const char* what;
        std::function<bool()> call;
        int32_t code;
    };
    const std::vector<Case> cases = {
        {"open missing", [&] { return fs->OpenFile("\\Daten\\x.dat", 66) >= 0; }, 2},
        {"open folder", [&] { return fs->OpenFile("\\Daten", 66) >= 0; }, 2},
        {"open in missing folder", [&] { return fs->OpenFile("\\Fehlt\\a.dat", 66) >= 0; }, 3},
        {"create in missing folder", [&] { return fs->CreateFile("\\Fehlt\\a.dat") >= 0; }, 3},
        {"create open file", [&] { return fs->CreateFile("\\Daten\\A.DAT") >= 0; }, 32},
        {"create over folder", [&] { return fs->CreateFile("\\daten") >= 0; }, 2},
        {"folder exists", [&] { return fs->CreateDir("\\Daten"); }, 183},
        {"folder in missing folder", [&] { return fs->CreateDir("\\Fehlt\\Neu"); }, 3},
        {"remove folder not empty", [&] { return fs->RemoveDir("\\Daten"); }, 2},
        {"remove missing folder", [&] { return fs->RemoveDir("\\Fehlt"); }, 2},
        {"remove root", [&] { return fs->RemoveDir("\\"); }, 2},
        {"remove file as folder", [&] { return fs->RemoveDir("\\Daten\\b.dat"); }, 2},
        {"delete missing", [&] { return fs->DeleteFile("\\Daten\\x.dat"); }, 2},
        {"delete open", [&] { return fs->DeleteFile("\\Daten\\a.dat"); }, 32},
        {"delete folder", [&] { return fs->DeleteFile("\\Daten"); }, 2},
        {"rename across folders", [&] { return fs->RenameFile("\\Daten\\b.dat", "\\b.dat"); }, 1},
        {"rename missing", [&] { return fs->RenameFile("\\Daten\\x.dat", "\\Daten\\y.dat"); }, 2},
        {"rename open", [&] { return fs->RenameFile("\\Daten\\a.dat", "\\Daten\\c.dat"); }, 32},
        {"rename onto a name", [&] { return fs->RenameFile("\\Daten\\b.dat", "\\Daten\\A.dat"); },
         183},
        {"read bad handle", [&] { return fs->ReadAt(held + 5, nullptr, 0, 1) >= 0; }, 6},
        {"size bad handle", [&] { return fs->GetFileSize(31) >= 0; }, 6},
    };
    for (const Case& c : cases) {
        fs->SetError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(fs->GetLastErrorCode(), c.code) << c.what;
        EXPECT_EQ(fs->GetLastErrorCode(), 0) << c.what;  // reading the code clears it
    }
    EXPECT_EQ(fs->LockRegion(held + 5, true, 0, 1), -1);

    // Renaming to another spelling of the same name, and then the first file.
    EXPECT_TRUE(fs->RenameFile("\\Daten\\b.dat", "\\Daten\\B.DAT"));
    fs->CloseFile(held);
    EXPECT_TRUE(fs->RenameFile("\\Daten\\a.dat", "\\Daten\\c.dat"));
    EXPECT_EQ(Load(*fs, "\\Daten\\C.dat"), "a");
    EXPECT_TRUE(fs->DeleteFile("\\Daten\\c.dat"));
    EXPECT_TRUE(fs->DeleteFile("\\Daten\\b.dat"));
    EXPECT_TRUE(fs->RemoveDir("\\Daten\\"));
    EXPECT_EQ(fs->OpenFile("\\Daten\\b.dat", 66), -1);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorPathNotFound);
    EXPECT_EQ(MessageOf([&] { fs->OpenFile("C:\\x.dat", 66); }),
              "\"C:\\\" is an invalid directory name");
    EXPECT_EQ(MessageOf([&] { fs->OpenFile("\\\\x.dat", 66); }),
              "\"\\\\\" is an invalid directory name");
}

TEST_F(CompoundFileTest, ClosedAndReadOnlyContainersRaise) {
    TzfCompoundFileIntf closed;
    closed.SetFileName("x.zdb");
    EXPECT_EQ(MessageOf([&] { closed.OpenFile("\\a.dat", 64); }),
              "Compound file \"x.zdb\" not open.");
    EXPECT_EQ(MessageOf([&] { closed.ReadAt(32, nullptr, 0, 0); }),
              "Compound file \"x.zdb\" not open.");
    closed.SetError(5);  // these work on a closed object
    EXPECT_EQ(closed.GetLastErrorCode(), 5);
    EXPECT_EQ(closed.GetTileSize(), kPage);
    EXPECT_EQ(closed.ExpandFileName("a"), "\\a");

    {
        auto fs = Open();
        Store(*fs, "\\a.dat", "a");
    }
    auto reader = Open(true);
    const std::string text = "Compound file \"" + path_ + "\" not open for writing.";
    EXPECT_EQ(MessageOf([&] { reader->CreateFile("\\b.dat"); }), text);
    EXPECT_EQ(MessageOf([&] { reader->CreateDir("\\b"); }), text);
    EXPECT_EQ(MessageOf([&] { reader->DeleteFile("\\a.dat"); }), text);
    EXPECT_EQ(MessageOf([&] { reader->RenameFile("\\a.dat", "\\b.dat"); }), text);
    const int32_t h = reader->OpenFile("\\a.dat", kOpenRead | kShareDenyNone);
    EXPECT_EQ(MessageOf([&] { reader->WriteAt(h, "b", 0, 1); }), text);
    EXPECT_EQ(MessageOf([&] { reader->SetFileSize(h, 0); }), text);
    EXPECT_EQ(MessageOf([&] { reader->LockRegion(h, true, 0, 1); }), text);
    EXPECT_EQ(reader->LockRegion(h, false, 0, 1), 1);
    EXPECT_EQ(reader->UnlockRegion(h, false, 0, 1), 0);
    EXPECT_EQ(MessageOf([&] { reader->UnlockRegion(h, false, 0, 1); }),
              "EndRead without BeginRead called.");
    EXPECT_EQ(Load(*reader, "\\a.dat"), "a");
    reader->CloseFile(h);
}

TEST_F(CompoundFileTest, OtherVersionsAndOtherFilesAreRefused) {
    EXPECT_TRUE(TzfCompoundFileIntf::IsCompoundFile(path_));
    EXPECT_TRUE(TzfCompoundFileIntf::IsCompoundFile(path_ + ".fehlt"));  // cannot be opened
    std::ofstream(dir_.File("text.txt")) << "kein Container, nur Text";
    const AnsiString text = rtl::Utf8ToCp1252(dir_.File("text.txt"));
    EXPECT_FALSE(TzfCompoundFileIntf::IsCompoundFile(text));
    EXPECT_EQ(MessageOf([&] { Open(text); }),
              "File \"" + text + "\" is not a valid ZezarAD compound file.");
    EXPECT_EQ(MessageOf([&] { Open(path_ + ".fehlt"); }), "Cannot open file " + path_ + ".fehlt.");
    EXPECT_EQ(MessageOf([&] { TzfCompoundFileIntf::CreateCompoundFile(path_); }),
              "Cannot create file " + path_ + ".");

    PutRawInteger(4, 2);
    EXPECT_EQ(MessageOf([&] { Open(); }),
              "Compound file version 2 of file \"" + path_ + "\" is not supported.");
    PutRawInteger(4, 1);
    PutRawInteger(0, 0x39E47582);
    EXPECT_FALSE(TzfCompoundFileIntf::IsCompoundFile(path_));
    EXPECT_EQ(MessageOf([&] { Open(); }),
              "File \"" + path_ + "\" is not a valid ZezarAD compound file.");
}

// The chain table starts in page 0 with room for 1792 pages; beyond, it
// continues in pages of its own chain taken from the end of the file.
TEST_F(CompoundFileTest, AFileOfTwoThousandPagesGrowsTheChainTable) {
    constexpr int32_t kPages = 2000;
    auto pageBytes = [](int32_t page) {
        return Bytes("Seite " + std::to_string(page) + ";", kPage);
    };
    {
        auto fs = Open();
        const int32_t h = fs->CreateFile("\\gross.dat");
        for (int32_t page = 0; page < kPages; ++page) {
            const std::string bytes = pageBytes(page);
            ASSERT_EQ(fs->WriteAt(h, bytes.data(), int64_t{page} * kPage, kPage), kPage);
        }
        fs->CloseFile(h);
        fs->Close();
    }
    const std::string raw = Raw();
    const int32_t pageCount = IntegerAt(raw, 12);
    ASSERT_EQ(pageCount, kPages + 3);  // header, root, the file, one chain-table page
    ASSERT_EQ(raw.size(), static_cast<size_t>(pageCount) * kPage);
    // The chain table's second page follows page 0 in page 0's own entry; its
    // entries hold the rest of the chain.
    // Page 1791 was the page count when the 1793rd entry no longer fitted.
    const int32_t tablePage = IntegerAt(raw, 1024);
    ASSERT_EQ(tablePage, 1791);
    EXPECT_EQ(IntegerAt(raw, 1024 + 4 * tablePage), -1);
    EXPECT_EQ(IntegerAt(raw, 1024 + 4 * 1790), 1792);  // the file skips the table's page
    const int64_t secondTablePage = int64_t{tablePage} * kPage;
    EXPECT_EQ(IntegerAt(raw, secondTablePage), 1793);  // entry 1792
    EXPECT_EQ(IntegerAt(raw, secondTablePage + 4 * (pageCount - 1 - 1792)), -1);

    auto fs = Open();
    const int32_t h = fs->OpenFile("\\gross.dat", kOpenRead);
    EXPECT_EQ(fs->GetFileSize(h), int64_t{kPages} * kPage);
    std::string bytes(kPage, '\0');
    for (int32_t page : {kPages - 1, 0, 1791, 1792, 1000, kPages - 2}) {
        ASSERT_EQ(fs->ReadAt(h, bytes.data(), int64_t{page} * kPage, kPage), kPage);
        EXPECT_EQ(bytes, pageBytes(page)) << page;
    }
    for (int32_t page = 0; page < kPages; ++page) {
        ASSERT_EQ(fs->ReadAt(h, bytes.data(), int64_t{page} * kPage, kPage), kPage);
        ASSERT_EQ(bytes, pageBytes(page)) << page;
    }
    fs->CloseFile(h);
}

// Two handles of one process on a file keep their share modes as two
// handles on a file of a folder do, whichever client each is opened
// through: an open the other's mode conflicts with is refused with 32, and
// a file either holds is neither deleted, renamed nor emptied.
TEST_F(CompoundFileTest, TwoHandlesKeepTheirShareModesAsInAFolder) {
    auto a = Open();
    auto b = Open();
    Store(*a, "\\h.dat", "h");
    std::ofstream(dir_.File("h.dat")) << "h";
    TzfOSFileSystem folder;
    folder.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()) + "/");
    constexpr int32_t kReadDenyWrite = kOpenRead | kShareDenyWrite;
    struct Case {
        int32_t Held;
        int32_t Asked;
        bool Opens;
    };
    const Case cases[] = {
        {66, 66, true},
        {64, 18, false},
        {16, 64, false},
        {66, kReadDenyWrite, false},
        {kReadDenyWrite, 64, true},
        {kReadDenyWrite, 66, false},
        {kOpenWrite | kShareDenyNone, 64, true},
        {kOpenWrite | kShareDenyRead, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.Held) + ", asked " + std::to_string(c.Asked));
        const int32_t held = a->OpenFile("\\h.dat", c.Held);
        const int32_t heldBeside = folder.OpenFile("h.dat", c.Held);
        ASSERT_GE(held, 0);
        ASSERT_GE(heldBeside, 0);
        const int32_t asked = b->OpenFile("\\H.DAT", c.Asked);
        const int32_t askedBeside = folder.OpenFile("h.dat", c.Asked);
        EXPECT_EQ(asked >= 0, c.Opens);
        EXPECT_EQ(askedBeside >= 0, c.Opens);
        if (asked >= 0) b->CloseFile(asked);
        if (askedBeside >= 0) folder.CloseFile(askedBeside);
        EXPECT_FALSE(b->DeleteFile("\\h.dat"));
        EXPECT_FALSE(b->RenameFile("\\h.dat", "\\g.dat"));
        EXPECT_EQ(b->CreateFile("\\h.dat"), -1);
        EXPECT_EQ(b->GetLastErrorCode(), kWinErrorSharingViolation);
        a->CloseFile(held);
        folder.CloseFile(heldBeside);
    }
    EXPECT_EQ(b->OpenFile("\\h.dat", 0x100), -1);
    EXPECT_EQ(b->GetLastErrorCode(), kWinErrorInvalidParameter);
    EXPECT_TRUE(b->RenameFile("\\h.dat", "\\g.dat"));
    EXPECT_TRUE(b->DeleteFile("\\g.dat"));
}

// However a process spells the file, its objects share one container: one
// cache, and one lock byte for all their read locks.
TEST_F(CompoundFileTest, TwoObjectsOnOneFileShareAContainerAndALockByte) {
    auto a = Open();
    auto b = Open(rtl::Utf8ToCp1252(dir_.File("DATEN.ZDB")));
    ASSERT_EQ(a->Container(), b->Container());
    EXPECT_NE(a->ClientNo(), b->ClientNo());

    Store(*a, "\\x.dat", "");
    const int32_t ha = a->OpenFile("\\x.dat", kOpenReadWrite | kShareDenyNone);
    ASSERT_EQ(a->WriteAt(ha, "geteilt", 0, 7), 7);
    const int32_t hb = b->OpenFile("\\X.DAT", kOpenRead | kShareDenyNone);
    char bytes[7];
    ASSERT_EQ(b->ReadAt(hb, bytes, 0, 7), 7);  // not flushed yet: the same cache
    EXPECT_EQ(std::string(bytes, 7), "geteilt");

    b->CloseFile(hb);
    a->CloseFile(ha);  // the last handle: flushed, and the write lock goes
    EXPECT_EQ(a->Container()->LockState(), kCompoundUnlocked);
    EXPECT_EQ(a->OpenFile("\\x.dat", kOpenRead | kShareDenyNone), ha);  // the slot is used again
    EXPECT_EQ(b->OpenFile("\\x.dat", kOpenRead | kShareDenyNone), hb);
    EXPECT_EQ(a->LockRegion(ha, false, 0, 1), 1);
    EXPECT_EQ(b->LockRegion(hb, false, 0, 1), 1);
    TzfOSFileSystem os;
    const int32_t probe = os.OpenFile(path_, kOpenReadWrite | kShareDenyNone);
    int held = 0;
    for (int32_t byte = 768; byte < 778; ++byte) {
        if (os.LockRegion(probe, true, byte, byte + 1) == 1) {
            os.UnlockRegion(probe, true, byte, byte + 1);
        } else {
            ++held;
        }
    }
    EXPECT_EQ(held, 1);
    // A write lock of one client waits for no other client's read lock of
    // this thread: it is refused at once.
    EXPECT_EQ(a->LockRegion(ha, true, 0, 1), 0);
    EXPECT_EQ(a->GetLastErrorCode(), kWinErrorSharingViolation);
    b->UnlockRegion(hb, false, 0, 1);
    a->UnlockRegion(ha, false, 0, 1);
    os.CloseFile(probe);

    a->CloseFile(ha);
    a->Close();  // the container stays open for b
    EXPECT_EQ(Load(*b, "\\x.dat"), "geteilt");
    EXPECT_EQ(MessageOf([&] { b->UnlockRegion(hb, true, 0, 1); }),
              "EndWrite without BeginWrite called.");
    b->CloseFile(hb);
    b->Close();
    auto c = Open();
    EXPECT_EQ(Load(*c, "\\x.dat"), "geteilt");
}

// NoLocking ("exclusive"): the file is opened for this process alone, and no
// lock byte is ever taken.
TEST_F(CompoundFileTest, NoLockingOpensTheFileAloneAndLocksNoByte) {
    TzfCompoundFileIntf fs;
    fs.SetFileName(path_);
    fs.SetNoLocking(true);
    fs.Open();
    TzfOSFileSystem os;
    EXPECT_EQ(os.OpenFile(path_, kOpenRead | kShareDenyNone), -1);
    EXPECT_EQ(os.GetLastErrorCode(), kWinErrorSharingViolation);
    const int32_t h = fs.CreateFile("\\x.dat");
    EXPECT_EQ(fs.LockRegion(h, true, 0, 1), 1);
    EXPECT_EQ(fs.WriteAt(h, "x", 0, 1), 1);
    EXPECT_EQ(fs.Container()->LockState(), kCompoundExclusive);
    // Past the sharing marks: nobody holds a byte of the lock area.
    const int raw = open(dir_.File("daten.zdb").c_str(), O_RDWR | O_CLOEXEC);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = 768;
    probe.l_len = 10;
    ASSERT_EQ(fcntl(raw, F_OFD_GETLK, &probe), 0);
    EXPECT_EQ(probe.l_type, F_UNLCK);
    close(raw);
    fs.UnlockRegion(h, true, 0, 1);
    fs.CloseFile(h);
    fs.Close();
    EXPECT_EQ(Load(*Open(), "\\x.dat"), "x");
}

TEST_F(CompoundFileTest, NamesResolveAsTheirEntriesSpellThem) {
    auto fs = Open();
    ASSERT_TRUE(fs->CreateDir("\\Daten"));
    Store(*fs, "\\Daten\\Kunden.dat", "k");
    Store(*fs, "\\Daten\\Lager.dat", "l");
    EXPECT_EQ(fs->ResolveFileName("\\DATEN\\kunden.DAT"), "\\Daten\\Kunden.dat");
    EXPECT_EQ(fs->ResolveFileName("daten/NEU.dat"), "Daten\\NEU.dat");
    EXPECT_EQ(fs->ResolveFileName("\\Fehlt\\kunden.dat"), "\\Fehlt\\kunden.dat");
    EXPECT_EQ(fs->ResolveFileName("\\daten\\kunden.dat\\x"), "\\Daten\\Kunden.dat\\x");

    const int32_t h = fs->OpenFile("\\Daten\\Kunden.dat", kOpenReadWrite);
    EXPECT_TRUE(fs->IsSameFile(h, "\\daten\\KUNDEN.DAT"));
    EXPECT_TRUE(fs->IsSameFile(h, "Daten/Kunden.dat"));
    EXPECT_FALSE(fs->IsSameFile(h, "\\Daten\\Lager.dat"));
    EXPECT_FALSE(fs->IsSameFile(h, "\\Fehlt\\Kunden.dat"));
    fs->CloseFile(h);
    EXPECT_FALSE(fs->IsSameFile(h, "\\Daten\\Kunden.dat"));
    EXPECT_EQ(Load(*fs, "\\Daten\\Kunden.dat"), "k");
}

// A file its handle alone holds is deleted through the handle, and the hold
// ends with it in one step (no other open finds it at its name unheld); the
// handle's number stays taken until it is closed. Another handle on the
// file, or a name that finds another file, stops it.
TEST_F(CompoundFileTest, AHeldFileIsDeletedThroughItsOnlyHandle) {
    auto fs = Open();
    auto other = Open();
    Store(*fs, "\\j.jnl", "j");
    Store(*fs, "\\k.dat", "k");
    const int32_t h = fs->OpenFile("\\j.jnl", kOpenReadWrite | kShareExclusive);
    ASSERT_GE(h, 0);
    EXPECT_FALSE(fs->DeleteHeldFile(h, "\\k.dat"));
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
    const int32_t beside = fs->OpenFile("\\j.jnl", kOpenRead | kShareDenyNone);
    EXPECT_EQ(beside, -1);  // the exclusive mode
    fs->CloseFile(h);
    const int32_t shared = fs->OpenFile("\\j.jnl", kOpenReadWrite | kShareDenyNone);
    const int32_t second = other->OpenFile("\\J.JNL", kOpenRead | kShareDenyNone);
    ASSERT_GE(second, 0);
    EXPECT_FALSE(fs->DeleteHeldFile(shared, "\\j.jnl"));
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
    other->CloseFile(second);
    EXPECT_EQ(Load(*fs, "\\j.jnl"), "j");

    ASSERT_TRUE(fs->DeleteHeldFile(shared, "\\J.jnl"));
    EXPECT_FALSE(FileSystemFileExists(*fs, "\\j.jnl"));
    char byte;
    EXPECT_EQ(fs->ReadAt(shared, &byte, 0, 1), -1);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorInvalidHandle);
    const int32_t next = fs->OpenFile("\\k.dat", kOpenRead | kShareDenyNone);
    EXPECT_NE(next, shared);
    fs->CloseFile(shared);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSuccess);
    fs->CloseFile(next);
    EXPECT_EQ(fs->OpenFile("\\k.dat", kOpenRead | kShareDenyNone), shared);
    EXPECT_EQ(Load(*fs, "\\k.dat"), "k");
    fs->Close();
    EXPECT_FALSE(FileSystemFileExists(*Open(), "\\j.jnl"));
}

// Sessions on several threads share one object through the page manager;
// each thread keeps its own last error.
TEST_F(CompoundFileTest, ThreadsShareOneObject) {
    auto fs = Open();
    std::vector<std::thread> threads;
    std::vector<std::string> results(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const AnsiString name = "\\t" + std::to_string(t) + ".dat";
            const int32_t h = fs->CreateFile(name);
            const std::string piece = Bytes(std::to_string(t), 1000);
            for (int i = 0; i < 50; ++i) {
                if (fs->WriteAt(h, piece.data(), int64_t{i} * 1000, 1000) != 1000) {
                    results[t] = "write failed";
                    return;
                }
            }
            fs->CloseFile(h);
            if (fs->OpenFile("\\fehlt" + std::to_string(t), kOpenRead) != -1 ||
                fs->GetLastErrorCode() != kWinErrorFileNotFound) {
                results[t] = "no error 2";
                return;
            }
            results[t] = Load(*fs, name) == Bytes(std::to_string(t), 50000) ? "ok" : "mismatch";
        });
    }
    // Objects joining and leaving the container meanwhile.
    threads.emplace_back([&] {
        for (int i = 0; i < 20; ++i) Open(rtl::Utf8ToCp1252(dir_.File("DATEN.zdb")))->Close();
    });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(results, std::vector<std::string>(4, "ok"));
}

namespace {

// A container to damage: a file of three pages and a folder with a file in
// the root, and one free page.
struct Damage {
    const char* what;
    int64_t offset;     // where the bytes go
    std::string bytes;  // four bytes of a number, or more
    std::function<void(TzfCompoundFileIntf&)> action;
};

std::string Int32Bytes(int32_t value) {
    std::string bytes(4, '\0');
    TzfMemory::WriteInteger(bytes.data(), 0, value);
    return bytes;
}

}  // namespace

// Every count, link and size read from the file is checked before use: a
// damaged container raises rtl::EInOutError naming it, never crashes, hangs
// or writes beyond its file.
TEST_F(CompoundFileTest, DamagedContainersFailCleanly) {
    {
        auto fs = Open();
        Store(*fs, "\\a.dat", Bytes("a", 3 * kPage));  // pages 2, 3, 4
        ASSERT_TRUE(fs->CreateDir("\\D"));
        Store(*fs, "\\D\\b.dat", "b");  // the folder's page 5, the file's page 6
        Store(*fs, "\\frei.dat", Bytes("f", kPage + 1));
        ASSERT_TRUE(fs->DeleteFile("\\frei.dat"));  // pages 7, 8 on the free list
        Store(*fs, "\\c.dat", "c");                 // takes page 7
    }
    const std::string base = Raw();
    ASSERT_EQ(IntegerAt(base, 12), 9);
    ASSERT_EQ(IntegerAt(base, 20), 8);
    ASSERT_EQ(IntegerAt(base, 1024 + 4 * 2), 3);
    const int64_t entryA = kPage;  // the root's first entry
    auto read = [](const AnsiString& name) {
        return [name](TzfCompoundFileIntf& fs) { Load(fs, name); };
    };
    auto grow = [](TzfCompoundFileIntf& fs) { Store(fs, "\\neu.dat", Bytes("n", 2 * kPage)); };
    auto none = [](TzfCompoundFileIntf&) {};
    const std::vector<Damage> cases = {
        {"page count beyond the file", 12, Int32Bytes(10), none},
        {"page count below two", 12, Int32Bytes(1), none},
        {"root size negative", 16, Int32Bytes(-109), none},
        {"root size beyond the file", 16, Int32Bytes(10 * kPage), none},
        {"free head outside", 20, Int32Bytes(9), none},
        {"free head at the root", 20, Int32Bytes(1), none},
        {"free list link outside", 1024 + 4 * 8, Int32Bytes(77), grow},
        {"link outside the pages", 1024 + 4 * 2, Int32Bytes(9), read("\\a.dat")},
        {"link to the header", 1024 + 4 * 2, Int32Bytes(0), read("\\a.dat")},
        {"negative link", 1024 + 4 * 3, Int32Bytes(-7), read("\\a.dat")},
        {"a chain in a circle", 1024 + 4 * 4, Int32Bytes(2),
         [](TzfCompoundFileIntf& fs) { fs.DeleteFile("\\a.dat"); }},
        {"size beyond the chain", entryA + 81, Int32Bytes(4 * kPage), read("\\a.dat")},
        {"size beyond the file", entryA + 81, Int32Bytes(20 * kPage), read("\\a.dat")},
        {"first page outside", entryA + 105, Int32Bytes(99), read("\\a.dat")},
        {"first page of the root", entryA + 105, Int32Bytes(1), read("\\a.dat")},
        {"name without its end", entryA, std::string(80, 'x'), read("\\c.dat")},
        {"the chain table's own link", 1024, Int32Bytes(5000), grow},
    };
    std::vector<std::string> lost;
    const TEngineLogSink previous = SetEngineLogSink([&](std::string_view) {});
    for (const Damage& c : cases) {
        {
            std::ofstream out(dir_.File("daten.zdb"), std::ios::binary | std::ios::trunc);
            out << base;
        }
        PutRaw(c.offset, c.bytes);
        const std::string message = MessageOf([&] {
            auto fs = Open();
            c.action(*fs);
            fs->Close();
        });
        EXPECT_EQ(message, "Compound file \"" + path_ + "\" is damaged.") << c.what;
        EXPECT_EQ(Raw().size(), base.size()) << c.what;
    }
    SetEngineLogSink(previous);
}

namespace {

// Everything a session might do with a container, each step allowed to fail.
void ExerciseContainer(TzfCompoundFileIntf& fs, std::mt19937& rng) {
    std::vector<AnsiString> names;
    for (const AnsiString folder : {"\\", "\\Daten\\"}) {
        TzfFindFileRec rec;
        for (bool found = fs.FindFirst(folder + "*", 0, rec); found && names.size() < 50;
             found = fs.FindNext(rec)) {
            if (rec.Attr == 0) names.push_back(folder + rec.Name);
        }
        fs.FindClose(rec);
    }
    std::vector<uint8_t> bytes(3 * kPage);
    for (const AnsiString& name : names) {
        const int32_t h = fs.OpenFile(name, kOpenReadWrite | kShareDenyNone);
        if (h < 0) continue;
        const int64_t size = fs.GetFileSize(h);
        for (int64_t at = 0; at < size; at += static_cast<int64_t>(bytes.size())) {
            fs.ReadAt(h, bytes.data(), at, static_cast<int32_t>(bytes.size()));
        }
        fs.WriteAt(h, bytes.data(), rng() % (size + 1), static_cast<int32_t>(rng() % bytes.size()));
        fs.WriteAt(h, bytes.data(), fs.GetFileSize(h), kPage + 1);
        if (rng() % 2 == 0) fs.SetFileSize(h, size / 2);
        fs.CloseFile(h);
    }
    const int32_t h = fs.CreateFile("\\neu.dat");
    if (h >= 0) {
        fs.WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
        fs.CloseFile(h);
    }
    if (!names.empty()) fs.DeleteFile(names[rng() % names.size()]);
    fs.CreateDir("\\Neu");
    fs.RemoveDir("\\Daten\\Archiv");
}

}  // namespace

// Seeded byte changes in page 0, the chain table and the directories: the
// container opens and works, or fails with an exception; it never crashes or
// hangs. BELVORA_FUZZ_ITERATIONS=n runs n containers instead, by hand.
TEST_F(CompoundFileTest, DamagedBytesNeverCrash) {
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(150, 20241107);
    {
        auto fs = Open();
        ASSERT_TRUE(fs->CreateDir("\\Daten"));
        ASSERT_TRUE(fs->CreateDir("\\Daten\\Archiv"));
        Store(*fs, "\\Daten\\Kunden.dat", Bytes("kunde", 3 * kPage + 7));
        Store(*fs, "\\Daten\\frei.dat", Bytes("f", 2 * kPage));
        Store(*fs, "\\Lager.dat", Bytes("lager", kPage));
        Store(*fs, "\\leer.dat", "");
        ASSERT_TRUE(fs->DeleteFile("\\Daten\\frei.dat"));
    }
    const std::string base = Raw();
    const int32_t pages = IntegerAt(base, 12);
    const TEngineLogSink previous = SetEngineLogSink([](std::string_view) {});
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        std::string bytes = base;
        const int flips = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < flips; ++i) {
            size_t at;
            switch (rng() % 4) {
                case 0:  // the header's counts, sizes and links
                    at = 8 + rng() % 20;
                    break;
                case 1:  // the chain table
                    at = 1024 + rng() % (4 * static_cast<size_t>(pages));
                    break;
                case 2:  // the root directory
                    at = kPage + rng() % (5 * 109);
                    break;
                default:  // anywhere, mostly a folder's page
                    at = rng() % bytes.size();
                    break;
            }
            bytes[at] = static_cast<char>(rng());
        }
        {
            std::ofstream out(dir_.File("daten.zdb"), std::ios::binary | std::ios::trunc);
            out << bytes;
        }
        try {
            auto fs = Open();
            ExerciseContainer(*fs, rng);
            fs->Close();
        } catch (const rtl::Exception&) {
        }
    }
    SetEngineLogSink(previous);
}

// The same for the second page of the chain table of a large container,
// read-only: the bytes are put back after each round.
TEST_F(CompoundFileTest, DamagedChainTablePagesNeverCrash) {
    const auto [rounds, seed] = testsupport::FuzzRunFromEnvironment(40, 20241108);
    constexpr int32_t kPages = 1900;
    {
        auto fs = Open();
        const int32_t h = fs->CreateFile("\\gross.dat");
        fs->SetFileSize(h, int64_t{kPages} * kPage);
        fs->CloseFile(h);
    }
    const std::string base = Raw();
    const int64_t table = int64_t{IntegerAt(base, 1024)} * kPage;  // its second page
    ASSERT_GT(table, 0);
    std::mt19937 rng(seed);
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::pair<int64_t, std::string>> saved;
        const int flips = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < flips; ++i) {
            const int64_t at = rng() % 3 == 0 ? 1024 + 4 * (1780 + rng() % 20) + rng() % 4
                                              : table + rng() % (4 * (kPages + 8 - 1792));
            saved.emplace_back(at, base.substr(static_cast<size_t>(at), 1));
            PutRaw(at, std::string(1, static_cast<char>(rng())));
        }
        try {
            auto fs = Open(true);
            const int32_t h = fs->OpenFile("\\gross.dat", kOpenRead);
            std::vector<uint8_t> bytes(kPage);
            for (const int32_t page : {kPages - 1, 1795, 1000, 1850}) {
                fs->ReadAt(h, bytes.data(), int64_t{page} * kPage, kPage);
            }
            fs->CloseFile(h);
            fs->Close();
        } catch (const rtl::Exception&) {
        }
        for (const auto& [at, original] : saved) PutRaw(at, original);
    }
    auto fs = Open(true);
    EXPECT_EQ(fs->GetFileSize(fs->OpenFile("\\gross.dat", kOpenRead)), int64_t{kPages} * kPage);
}
