// The compound file between processes: helper programs started with fork and
// exec stand in for other workstations on the same file.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/compound_file.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/helper/page_pattern.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using testsupport::ChildProcess;

namespace {

const std::string kHelper = STORAGE_TEST_HELPER;

class CompoundProcessTest : public ::testing::Test {
protected:
    CompoundProcessTest() { TzfCompoundFileIntf::CreateCompoundFile(path_); }

    std::unique_ptr<TzfCompoundFileIntf> Open(bool readOnly = false) {
        auto fs = std::make_unique<TzfCompoundFileIntf>();
        fs->SetFileName(path_);
        fs->SetReadOnly(readOnly);
        fs->Open();
        return fs;
    }
    static void Store(TzfFileSystem& fs, const AnsiString& name, const std::string& bytes) {
        const int32_t h = fs.CreateFile(name);
        ASSERT_GE(h, 0);
        ASSERT_EQ(fs.WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        fs.CloseFile(h);
    }
    static std::string Load(TzfFileSystem& fs, const AnsiString& name) {
        const int32_t h = fs.OpenFile(name, kOpenRead | kShareDenyNone);
        if (h < 0) return "(refused " + std::to_string(fs.GetLastErrorCode()) + ")";
        std::string bytes(64, '\0');
        const int32_t read = fs.ReadAt(h, bytes.data(), 0, 64);
        fs.CloseFile(h);
        bytes.resize(static_cast<size_t>(std::max(read, 0)));
        return bytes;
    }
    std::unique_ptr<ChildProcess> Helper(const std::vector<std::string>& args) {
        std::vector<std::string> all = {args[0], Container()};
        all.insert(all.end(), args.begin() + 1, args.end());
        return std::make_unique<ChildProcess>(kHelper, all);
    }
    std::string Container() const { return dir_.File("daten.zdb"); }

    testsupport::TempDir dir_;
    AnsiString path_ = rtl::Utf8ToCp1252(dir_.File("daten.zdb"));
};

}  // namespace

// Both processes write their own file in many small pieces at once; the write
// lock passes between them, and neither loses a piece of the other's.
TEST_F(CompoundProcessTest, TwoProcessesWriteTheirFilesAtOnce) {
    constexpr int kWrites = 300;
    constexpr int kChunk = 1000;  // pieces straddle the page boundaries
    auto a =
        Helper({"compound-write", "\\a.dat", std::to_string(kWrites), std::to_string(kChunk), "1"});
    auto b =
        Helper({"compound-write", "\\b.dat", std::to_string(kWrites), std::to_string(kChunk), "2"});
    EXPECT_EQ(a->ReadLine(180000).substr(0, 3), "ok ");
    EXPECT_EQ(b->ReadLine(180000).substr(0, 3), "ok ");
    const std::string verifyA =
        "verify \\a.dat " + std::to_string(kWrites) + " " + std::to_string(kChunk) + " 1";
    const std::string verifyB =
        "verify \\b.dat " + std::to_string(kWrites) + " " + std::to_string(kChunk) + " 2";
    for (auto* child : {a.get(), b.get()}) {
        child->WriteLine(verifyA);
        EXPECT_EQ(child->ReadLine(60000), "intact");
        child->WriteLine(verifyB);
        EXPECT_EQ(child->ReadLine(60000), "intact");
        child->CloseInput();
        EXPECT_EQ(child->Wait(), 0);
    }

    auto fs = Open();
    for (const auto& [name, seed] : {std::pair{"\\a.dat", 1u}, std::pair{"\\b.dat", 2u}}) {
        const int32_t h = fs->OpenFile(name, kOpenRead);
        ASSERT_EQ(fs->GetFileSize(h), kWrites * kChunk) << name;
        std::vector<uint8_t> bytes(kChunk);
        for (int i = 0; i < kWrites; ++i) {
            ASSERT_EQ(fs->ReadAt(h, bytes.data(), int64_t{i} * kChunk, kChunk), kChunk);
            ASSERT_EQ(bytes, storagetest::PagePattern(seed, i, kChunk)) << name << " " << i;
        }
        fs->CloseFile(h);
    }
}

// Ten lock bytes: ten processes read at once, the eleventh gives up with 32
// after its tries.
TEST_F(CompoundProcessTest, TenReadersHoldTheLockBytesAndAnEleventhGivesUp) {
    auto fs = Open();  // opening reads the header under a lock byte too
    Store(*fs, "\\r.dat", "gelesen");
    std::vector<std::unique_ptr<ChildProcess>> readers;
    for (int i = 0; i < 10; ++i) readers.push_back(Helper({"compound-lock", "\\r.dat", "read"}));
    for (auto& reader : readers) ASSERT_EQ(reader->ReadLine(60000), "locked gelesen");

    EXPECT_EQ(fs->OpenFile("\\r.dat", kOpenRead | kShareDenyNone), -1);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
    readers.back()->CloseInput();
    EXPECT_EQ(readers.back()->Wait(), 0);
    EXPECT_EQ(Load(*fs, "\\r.dat"), "gelesen");
}

// After another process ended its write lock, the next read lock here finds
// the change counter moved, drops what it had cached and reads the new bytes.
TEST_F(CompoundProcessTest, AWriteElsewhereIsSeenByTheNextReadLock) {
    auto fs = Open();
    Store(*fs, "\\w.dat", "alt-alt-alt");
    const int32_t h = fs->OpenFile("\\w.dat", kOpenRead | kShareDenyNone);
    char bytes[11];
    ASSERT_EQ(fs->ReadAt(h, bytes, 0, 11), 11);  // cached now
    {
        auto writer = Helper({"compound-put", "\\w.dat", "4", "NEU"});
        ASSERT_EQ(writer->ReadLine(60000), "written");
        ASSERT_EQ(fs->ReadAt(h, bytes, 0, 11), 11);
        EXPECT_EQ(std::string(bytes, 11), "alt-NEU-alt");
        writer->CloseInput();
        EXPECT_EQ(writer->Wait(), 0);
    }
    fs->CloseFile(h);
}

// The operating system drops the locks of a process that dies.
TEST_F(CompoundProcessTest, AKilledWriterBlocksNoOne) {
    auto fs = Open();
    Store(*fs, "\\k.dat", "vorher");
    auto writer = Helper({"compound-lock", "\\k.dat", "write"});
    ASSERT_EQ(writer->ReadLine(60000), "locked vorher");
    EXPECT_EQ(fs->OpenFile("\\k.dat", kOpenRead | kShareDenyNone), -1);  // held
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
    writer->Kill(SIGKILL);
    writer->Wait();

    EXPECT_EQ(Load(*fs, "\\k.dat"), "vorher");
    Store(*fs, "\\k.dat", "nachher");
    EXPECT_EQ(Load(*fs, "\\k.dat"), "nachher");
}

// A read-only container takes its lock byte shared (its handle cannot take
// write locks): it reads beside a writing process and keeps its writes out
// while it reads.
TEST_F(CompoundProcessTest, AReadOnlyContainerReadsBesideAWriter) {
    auto fs = Open();
    Store(*fs, "\\ro.dat", "lesbar");
    auto reader = Helper({"compound-lock", "\\ro.dat", "readonly"});
    ASSERT_EQ(reader->ReadLine(60000), "locked lesbar");

    EXPECT_EQ(Load(*fs, "\\ro.dat"), "lesbar");  // reading here goes on
    const int32_t h = fs->OpenFile("\\ro.dat", kOpenReadWrite | kShareDenyNone);
    ASSERT_GE(h, 0);
    EXPECT_EQ(fs->WriteAt(h, "X", 0, 1), -1);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
    reader->CloseInput();
    EXPECT_EQ(reader->Wait(), 0);
    EXPECT_EQ(fs->WriteAt(h, "X", 0, 1), 1);
    fs->CloseFile(h);
    EXPECT_EQ(Load(*fs, "\\ro.dat"), "Xesbar");
}

// Refused, the upgrade from a read lock to a write lock gives up its shared
// byte only for its tries: the read lock it still counts keeps its byte, so no
// other process can write under it.
TEST_F(CompoundProcessTest, ARefusedUpgradeKeepsTheReadLock) {
    {
        auto fs = Open();
        Store(*fs, "\\u.dat", "u");
    }
    auto other = Helper({"compound-lock", "\\u.dat", "read"});
    ASSERT_EQ(other->ReadLine(60000), "locked u");

    auto fs = Open();
    const int32_t h = fs->OpenFile("\\u.dat", kOpenReadWrite | kShareDenyNone);
    ASSERT_EQ(fs->LockRegion(h, false, 0, 1), 1);
    EXPECT_EQ(fs->LockRegion(h, true, 0, 1), 0);
    EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
    EXPECT_EQ(fs->Container()->LockState(), kCompoundShared);
    TzfOSFileSystem os;
    const int32_t probe = os.OpenFile(path_, kOpenReadWrite | kShareDenyNone);
    const int32_t byte = fs->Container()->SharedLockByte();
    EXPECT_EQ(os.LockRegion(probe, true, byte, byte + 1), 0);  // still held here
    os.CloseFile(probe);
    fs->UnlockRegion(h, false, 0, 1);
    fs->CloseFile(h);
    other->CloseInput();
    EXPECT_EQ(other->Wait(), 0);
}

// Readers elsewhere that keep coming, pausing between their reads or not,
// never keep a writer out: each write here gets in (a waiting writer holds
// off new readers, and a reader that reads on lets its lock go at the end of
// a read once its process's background look found it busy).
TEST_F(CompoundProcessTest, ReadersThatKeepComingNeverKeepAWriterOut) {
    {
        auto fs = Open();
        Store(*fs, "\\r.dat", "gelesen");
        Store(*fs, "\\w.dat", "0");
    }
    for (const char* pause : {"2000", "0"}) {
        SCOPED_TRACE(std::string("pause ") + pause);
        std::vector<std::unique_ptr<ChildProcess>> readers;
        for (int i = 0; i < 3; ++i) {
            readers.push_back(Helper({"compound-read-loop", "\\r.dat", pause}));
        }
        for (auto& reader : readers) ASSERT_EQ(reader->ReadLine(60000), "reading");
        auto fs = Open();
        const int32_t h = fs->OpenFile("\\w.dat", kOpenReadWrite | kShareDenyNone);
        ASSERT_GE(h, 0);
        for (int i = 0; i < 20; ++i) {
            // Each write begins a write lock of its own: the background
            // thread lets the last one go between them.
            ASSERT_EQ(fs->WriteAt(h, "1", 0, 1), 1) << "write " << i << ": "
                                                    << fs->GetLastErrorCode();
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
        fs->CloseFile(h);
        for (auto& reader : readers) {
            reader->CloseInput();
            EXPECT_EQ(reader->ReadLine(60000), "read 0");
            EXPECT_EQ(reader->Wait(), 0);
        }
    }
}

// A flush that fails in the background thread is raised when the container
// closes.
TEST_F(CompoundProcessTest, AFailingBackgroundFlushIsRaisedAtClose) {
    auto child = Helper({"compound-failing-flush", "\\f.dat"});
    const std::string expected = "raised Fatal compound file error: Cannot commit page 2 ";
    EXPECT_EQ(child->ReadLine(60000).substr(0, expected.size()), expected);
    EXPECT_EQ(child->Wait(), 0);
}

// A file of the container that another process holds open keeps its share
// mode as a file of a folder does (the same holder on a plain file beside
// it answers alike): an open this mode conflicts with is refused with 32,
// and the held file is neither deleted (through a handle of its own
// either), renamed nor emptied. Once the
// holder is killed, its marks are gone with it.
TEST_F(CompoundProcessTest, AFileHeldElsewhereKeepsItsShareModeUntilItsHolderDies) {
    auto fs = Open();
    Store(*fs, "\\h.dat", "gehalten");
    std::ofstream(dir_.File("h.dat")) << "gehalten";
    TzfOSFileSystem folder;
    folder.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()) + "/");
    constexpr int32_t kReadDenyWrite = kOpenRead | kShareDenyWrite;
    struct Case {
        int32_t Held;
        int32_t Asked;
        bool Opens;
    };
    const Case cases[] = {
        {66, 64, true},
        {66, 66, true},
        {66, 16, false},
        {66, 18, false},
        {66, kReadDenyWrite, false},
        {64, kReadDenyWrite, true},
        {64, 18, false},
        {16, 64, false},
        {16, 66, false},
        {18, 64, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("held " + std::to_string(c.Held) + ", asked " + std::to_string(c.Asked));
        auto inside = Helper({"compound-open", "\\h.dat", std::to_string(c.Held)});
        ASSERT_EQ(inside->ReadLine(60000), "open");
        ChildProcess beside(kHelper, {"open", dir_.File("h.dat"), std::to_string(c.Held)});
        ASSERT_EQ(beside.ReadLine(60000), "open");
        for (TzfFileSystem* files :
             {static_cast<TzfFileSystem*>(fs.get()), static_cast<TzfFileSystem*>(&folder)}) {
            const AnsiString name = files == fs.get() ? "\\h.dat" : "h.dat";
            const int32_t h = files->OpenFile(name, c.Asked);
            EXPECT_EQ(h >= 0, c.Opens) << (files == fs.get() ? "container" : "folder");
            if (h >= 0) {
                // Nor through a handle of this process: a file inside has
                // no life without its name.
                if (files == fs.get()) {
                    EXPECT_FALSE(files->DeleteHeldFile(h, name));
                    EXPECT_EQ(files->GetLastErrorCode(), kWinErrorSharingViolation);
                }
                files->CloseFile(h);
            } else {
                EXPECT_EQ(files->GetLastErrorCode(), kWinErrorSharingViolation);
            }
            EXPECT_FALSE(files->DeleteFile(name));
            EXPECT_EQ(files->GetLastErrorCode(), kWinErrorSharingViolation);
            EXPECT_FALSE(files->RenameFile(name, files == fs.get() ? "\\g.dat" : "g.dat"));
            EXPECT_EQ(files->GetLastErrorCode(), kWinErrorSharingViolation);
        }
        EXPECT_EQ(fs->CreateFile("\\h.dat"), -1);
        EXPECT_EQ(fs->GetLastErrorCode(), kWinErrorSharingViolation);
        inside->CloseInput();
        EXPECT_EQ(inside->Wait(), 0);
    }

    auto holder = Helper({"compound-open", "\\h.dat", "18"});
    ASSERT_EQ(holder->ReadLine(60000), "open");
    EXPECT_EQ(Load(*fs, "\\h.dat"), "(refused 32)");
    holder->Kill(SIGKILL);
    holder->Wait();
    EXPECT_EQ(Load(*fs, "\\h.dat"), "gehalten");
    EXPECT_TRUE(fs->RenameFile("\\h.dat", "\\g.dat"));
    EXPECT_TRUE(fs->DeleteFile("\\g.dat"));
}
