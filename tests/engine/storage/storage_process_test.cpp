// The storage layer between processes: a helper program started with fork
// and exec stands in for another workstation on the same files.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/file_system_stream.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/storage/helper/page_pattern.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

using namespace zad;
using testsupport::ChildProcess;

namespace {

const std::string kHelper = STORAGE_TEST_HELPER;
constexpr uint8_t kShared = kOpenReadWrite | kShareDenyNone;

class StorageProcessTest : public ::testing::Test {
protected:
    StorageProcessTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

// The same over a folder of files and over a compound file.
class StorageOverFileSystemProcessTest : public ::testing::TestWithParam<std::string> {
protected:
    StorageOverFileSystemProcessTest() {
        if (GetParam() == "compound") {
            const AnsiString path = rtl::Utf8ToCp1252(dir_.File("daten.zdb"));
            TzfCompoundFileIntf::CreateCompoundFile(path);
            auto compound = std::make_unique<TzfCompoundFileIntf>();
            compound->SetFileName(path);
            compound->Open();
            fs_ = std::move(compound);
        } else {
            auto folder = std::make_unique<TzfOSFileSystem>();
            folder->SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
            fs_ = std::move(folder);
        }
    }

    static constexpr int32_t kTileSize = 8192;
    testsupport::TempDir dir_;
    std::unique_ptr<TzfFileSystem> fs_;
};

INSTANTIATE_TEST_SUITE_P(FileSystems, StorageOverFileSystemProcessTest,
                         ::testing::Values("folder", "compound"),
                         [](const auto& info) { return info.param; });

}  // namespace

// 10,000 client pages written under a 64 KB cache, flushed in batches so the
// trims really evict, then read back by another process.
TEST_P(StorageOverFileSystemProcessTest, PagesWrittenUnderCachePressureReadBackElsewhere) {
    constexpr int32_t kPages = 10000;
    constexpr int32_t kPageSize = 4096;
    constexpr int32_t kBatch = 16;
    constexpr uint32_t kSeed = 2024;
    TZadPageManager manager;
    manager.IncreaseCacheLimit(1, 64);
    {
        TZadClientStorage client(&manager, fs_.get(), 1);
        client.SetName(u"Kunden.dat");
        client.SetPageSize(kPageSize);
        client.CreateStorage();
        auto site = client.NewSite();
        int64_t largest = 0;
        for (int32_t page = 0; page < kPages; ++page) {
            site->Allocate(page);
            const std::vector<uint8_t> bytes = storagetest::PagePattern(kSeed, page, kPageSize);
            site->Write(bytes.data(), 0, 0, kPageSize);
            if (page % kBatch == kBatch - 1) client.Flush();
            largest = std::max(largest, manager.CacheSize());
        }
        client.Flush();
        // The cache never held much more than its limit and one batch.
        EXPECT_LE(largest, 64 * 1024 + (kBatch / 2 + 1) * kTileSize);
        EXPECT_LT(client.Storage()->CachedPageCount(), 16);

        // Read back here too, through the evicted cache.
        for (int32_t page = 0; page < kPages; page += 97) {
            site->Load(page);
            std::vector<uint8_t> bytes(kPageSize);
            site->Read(0, bytes.data(), 0, kPageSize);
            ASSERT_EQ(bytes, storagetest::PagePattern(kSeed, page, kPageSize)) << page;
        }
        site.reset();
        client.Close();
    }
    // The other process spells the name differently.
    std::vector<std::string> args = {"verify-pages", "", std::to_string(kPages),
                                     std::to_string(kPageSize), std::to_string(kSeed)};
    if (GetParam() == "compound") {
        args[1] = "\\KUNDEN.DAT";
        args.push_back(dir_.File("Daten.zdb"));
    } else {
        args[1] = (dir_.path() / "KUNDEN.DAT").string();
    }
    ChildProcess child(kHelper, args);
    EXPECT_EQ(child.ReadLine(120000), "ok");
    EXPECT_EQ(child.Wait(), 0);
}

TEST_F(StorageProcessTest, ByteZeroHeldByAnotherProcess) {
    std::ofstream(dir_.File("t.net")) << "lock file";
    TzfFileSystemStream stream(&fs_);
    ASSERT_EQ(stream.Open("t.net", kShared), 0);
    {
        ChildProcess holder(kHelper, {"hold-byte0", dir_.File("T.NET")});
        ASSERT_EQ(holder.ReadLine(), "locked");
        stream.SetLockAttempts(2);
        EXPECT_EQ(stream.Lock(), -kStreamLocked);
        EXPECT_EQ(stream.ErrorCode(), kStreamLocked);
        stream.Unlock();
        EXPECT_TRUE(stream.IsRegionLocked(0, 1));
        holder.CloseInput();
        EXPECT_EQ(holder.Wait(), 0);
    }
    EXPECT_EQ(stream.Lock(), 1);
    {
        // And the other way round: the helper cannot take it from us.
        ChildProcess holder(kHelper, {"hold-byte0", dir_.File("t.net")});
        // The helper tries 1001 times; it is enough that it has not succeeded
        // while this process holds the byte.
        EXPECT_EQ(holder.ReadLine(300), "");
        stream.Unlock();
        EXPECT_EQ(holder.ReadLine(), "locked");
    }
    stream.Close();
}

TEST_F(StorageProcessTest, SharingModesHoldBetweenProcesses) {
    std::ofstream(dir_.File("x.dat")) << "x";
    {
        ChildProcess holder(
            kHelper, {"open", dir_.File("x.dat"), std::to_string(kOpenRead | kShareExclusive)});
        ASSERT_EQ(holder.ReadLine(), "open");
        EXPECT_EQ(fs_.OpenFile("X.DAT", kOpenRead | kShareDenyNone), -1);
        EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSharingViolation);
        TZadPageManager manager;
        TZadClientStorage client(&manager, &fs_, 1);
        client.SetName(u"x.dat");
        EXPECT_THROW(client.Open(false, false), EZadPMStorageAccessDenied);
    }
    const int32_t mine = fs_.OpenFile("x.dat", kOpenReadWrite | kShareDenyWrite);
    ASSERT_GE(mine, 0);
    {
        ChildProcess reader(
            kHelper, {"open", dir_.File("x.dat"), std::to_string(kOpenRead | kShareDenyNone)});
        EXPECT_EQ(reader.ReadLine(), "open");
        ChildProcess writer(kHelper, {"open", dir_.File("x.dat"), std::to_string(kShared)});
        EXPECT_EQ(writer.ReadLine(), "refused " + std::to_string(kWinErrorSharingViolation));
    }
    fs_.CloseFile(mine);
}

// Read-only streams of two processes both lock byte 0 (shared locks); a
// stream that may write wants it alone and gives up.
TEST_F(StorageProcessTest, ReadOnlyStreamsShareByteZero) {
    std::ofstream(dir_.File("t.net")) << "lock";
    ChildProcess first(kHelper, {"hold-byte0", dir_.File("t.net"), "64"});
    ChildProcess second(kHelper, {"hold-byte0", dir_.File("T.NET"), "64"});
    ASSERT_EQ(first.ReadLine(), "locked");
    ASSERT_EQ(second.ReadLine(), "locked");

    TzfFileSystemStream reader(&fs_);
    ASSERT_EQ(reader.Open("t.net", kOpenRead | kShareDenyNone), 0);
    EXPECT_EQ(reader.Lock(), 1);
    reader.Unlock();
    reader.Close();
    TzfFileSystemStream writer(&fs_);
    ASSERT_EQ(writer.Open("t.net", kOpenReadWrite | kShareDenyNone), 0);
    writer.SetLockAttempts(2);
    EXPECT_EQ(writer.Lock(), -kStreamLocked);
    writer.Unlock();
    writer.Close();
}
