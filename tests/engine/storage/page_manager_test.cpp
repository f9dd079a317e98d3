#include "engine/storage/page_manager.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/storage/helper/page_pattern.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

constexpr int32_t kTile = TzfOSFileSystem::kTileSize;

// The folder's files; writes fail once a budget is spent. A run of pieces
// is one write or read, as the system makes it.
class BudgetFileSystem : public TzfOSFileSystem {
public:
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override {
        if (!Spend()) return -1;
        return TzfOSFileSystem::WriteAt(handle, buffer, offset, count);
    }
    int32_t WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override {
        if (!Spend()) return -1;
        return TzfOSFileSystem::WriteRunAt(handle, pieces, count, offset);
    }
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override {
        ++reads;
        return TzfOSFileSystem::ReadAt(handle, buffer, offset, count);
    }
    int32_t ReadRunAt(int32_t handle, const TzfReadPiece* pieces, int32_t count,
                      int64_t offset) override {
        ++reads;
        return TzfOSFileSystem::ReadRunAt(handle, pieces, count, offset);
    }

    int writesLeft = -1;  // -1: no limit
    int reads = 0;

private:
    bool Spend() {
        if (writesLeft == 0) {
            SetError(kWinErrorDiskFull);
            return false;
        }
        if (writesLeft > 0) --writesLeft;
        return true;
    }
};

void WritePattern(TZadStoragePageSite& site, uint32_t seed, int32_t page, int32_t pageSize) {
    const std::vector<uint8_t> bytes = storagetest::PagePattern(seed, page, pageSize);
    site.Write(bytes.data(), 0, 0, pageSize);
}

bool HasPattern(TZadStoragePageSite& site, uint32_t seed, int32_t page, int32_t pageSize) {
    std::vector<uint8_t> bytes(static_cast<size_t>(pageSize));
    site.Read(0, bytes.data(), 0, pageSize);
    return bytes == storagetest::PagePattern(seed, page, pageSize);
}

class PageManagerTest : public ::testing::Test {
protected:
    PageManagerTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    std::unique_ptr<TZadClientStorage> Client(const std::string& name, int32_t pageSize,
                                              int32_t sessionNo = 1) {
        auto client = std::make_unique<TZadClientStorage>(&manager_, &fs_, sessionNo);
        client->SetName(rtl::AnsiToWide(name));
        client->SetPageSize(pageSize);
        return client;
    }
    std::string Get(const std::string& name) {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Put(const std::string& name, const std::string& bytes) {
        std::ofstream(dir_.File(name), std::ios::binary) << bytes;
    }

    testsupport::TempDir dir_;
    BudgetFileSystem fs_;
    TZadPageManager manager_;  // after fs_: closes its storages first
};

// The page manager over a folder of files and over a compound file.
class PageManagerOverFileSystemTest : public ::testing::TestWithParam<std::string> {
protected:
    PageManagerOverFileSystemTest() {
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

    std::unique_ptr<TZadClientStorage> Client(const std::string& name, int32_t pageSize) {
        auto client = std::make_unique<TZadClientStorage>(&manager_, fs_.get(), 1);
        client->SetName(rtl::AnsiToWide(name));
        client->SetPageSize(pageSize);
        return client;
    }
    // The file's bytes: from the disk, or through the compound file.
    std::string Get(const std::string& name) {
        if (GetParam() == "folder") {
            std::ifstream in(dir_.File(name), std::ios::binary);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        const int32_t h = fs_->OpenFile(name, kOpenRead | kShareDenyNone);
        if (h < 0) return "(missing)";
        std::string bytes(static_cast<size_t>(fs_->GetFileSize(h)), '\0');
        const int32_t read = fs_->ReadAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size()));
        fs_->CloseFile(h);
        return read == static_cast<int32_t>(bytes.size()) ? bytes : "(short)";
    }
    void Put(const std::string& name, const std::string& bytes) {
        const int32_t h = fs_->CreateFile(name);
        ASSERT_GE(h, 0);
        ASSERT_EQ(fs_->WriteAt(h, bytes.data(), 0, static_cast<int32_t>(bytes.size())),
                  static_cast<int32_t>(bytes.size()));
        fs_->CloseFile(h);
    }

    testsupport::TempDir dir_;
    std::unique_ptr<TzfFileSystem> fs_;
    TZadPageManager manager_;  // after fs_: closes its storages first
};

INSTANTIATE_TEST_SUITE_P(FileSystems, PageManagerOverFileSystemTest,
                         ::testing::Values("folder", "compound"),
                         [](const auto& info) { return info.param; });

std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const rtl::Exception& e) {
        return e.Message();
    }
    return "(no exception)";
}

}  // namespace

TEST_P(PageManagerOverFileSystemTest, ClientPagesShareTilesAndReachTheFileByFlush) {
    manager_.IncreaseCacheLimit(1, 1024);
    auto client = Client("k.dat", 4096);
    client->CreateStorage();
    // Made exclusively; shared, it lets Get read the file beside it.
    client->ReopenShared();
    TZadStoragePageSite* site = client->Site();
    EXPECT_EQ(client->PageCount(), 0);

    site->Allocate(0);
    site->PutInteger(0, 0x11223344);
    auto second = client->NewSite();
    second->Allocate(1);
    second->PutSmallInt(10, -2);
    EXPECT_EQ(second->Page(), site->Page());  // one manager page of 8192 bytes
    EXPECT_EQ(site->Offset(), 0);
    EXPECT_EQ(second->Offset(), 4096);
    EXPECT_EQ(client->PageCount(), 2);
    EXPECT_EQ(client->StorageSize(), kTile);

    EXPECT_EQ(MessageOf([&] { second->Load(2); }), "Loading page: Invalid page no");
    EXPECT_EQ(MessageOf([&] { second->Load(-1); }), "Loading page: Invalid page no");
    second->Allocate(2);  // beyond the end: created, and the storage grows
    EXPECT_EQ(client->Storage()->SizeInTiles(), 2);
    second->Write("abc", 0, 100, 3);

    EXPECT_EQ(Get("k.dat").size(), 0u);  // nothing is written before Flush
    client->Flush();
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 0);
    const std::string file = Get("k.dat");
    ASSERT_EQ(file.size(), 2u * kTile);
    EXPECT_EQ(file.substr(0, 4), "\x44\x33\x22\x11");
    EXPECT_EQ(file.substr(4096 + 10, 2), "\xFE\xFF");
    EXPECT_EQ(file.substr(8192 + 100, 3), "abc");
    EXPECT_EQ(site->GetInteger(0), 0x11223344);
    EXPECT_EQ(second->GetWord(100), 0x6261);
    second.reset();
    client->Close();
}

TEST_F(PageManagerTest, StoragesAreSharedByName) {
    Put("Kunden.dat", std::string(3 * kTile, 'k'));
    auto a = Client("Kunden.dat", 4096);
    auto b = Client("KUNDEN.DAT", 0);
    a->Open(false, false);
    b->Open(true, true);  // other flags: shared all the same
    EXPECT_EQ(a->StorageId(), b->StorageId());
    EXPECT_EQ(a->Storage()->RefCount(), 2);
    EXPECT_FALSE(b->IsReadOnly());
    EXPECT_EQ(b->PageSize(), 4096);  // the storage's page size wins
    EXPECT_EQ(b->PageCount(), 6);
    b->Site()->Load(5);
    EXPECT_EQ(b->Site()->GetWord(0), 0x6B6B);
    b->Close();
    EXPECT_EQ(a->Storage()->RefCount(), 1);
    a->Close();

    EXPECT_EQ(MessageOf([&] { Client("Fehlt.dat", 0)->Open(false, false); }),
              "Storage \"Fehlt.dat\" not found");
    EXPECT_EQ(MessageOf([&] { Client("fehlt/x.dat", 0)->CreateStorage(); }),
              "Cannot create storage fehlt/x.dat: Error 3");

    const int32_t held = fs_.OpenFile("Kunden.dat", kOpenRead | kShareExclusive);
    EXPECT_EQ(MessageOf([&] { Client("kunden.dat", 0)->Open(true, false); }),
              "Cannot open storage \"kunden.dat\": The process cannot access the file because "
              "it is being used by another process.");
    fs_.CloseFile(held);
}

TEST_P(PageManagerOverFileSystemTest, ClientPagesLargerThanATile) {
    manager_.IncreaseCacheLimit(1, 64);
    constexpr int32_t kPage = 16384;
    constexpr int32_t kPages = 9;
    {
        auto client = Client("btree.ind", kPage);
        client->CreateStorage();
        auto site = client->NewSite();
        for (int32_t page = 0; page < kPages; ++page) {
            site->Allocate(page);
            EXPECT_EQ(site->Offset(), 0);
            EXPECT_EQ(site->Page()->Size(), kPage);
            EXPECT_EQ(site->Page()->Tile(), 2 * page);
            WritePattern(*site, 7, page, kPage);
            if (page % 3 == 2) client->Flush();
        }
        client->Flush();
        site.reset();
        client->Close();
    }
    EXPECT_EQ(Get("btree.ind").size(), size_t{kPages} * kPage);
    auto client = Client("btree.ind", kPage);
    TZadStoragePageSite* site = client->Open(true, false);
    EXPECT_EQ(client->Storage()->TilesPerPage(), 2);
    ASSERT_EQ(client->PageCount(), kPages);
    for (int32_t page = kPages - 1; page >= 0; --page) {
        site->Load(page);
        EXPECT_TRUE(HasPattern(*site, 7, page, kPage)) << page;
    }
    client->Close();
}

TEST_P(PageManagerOverFileSystemTest, AnInvalidatedPinnedPageIsReadAgain) {
    Put("t.dat", std::string(kTile, 'a'));
    auto client = Client("t.dat", 4096);
    TZadStoragePageSite* site = client->Open(false, false);
    auto other = client->NewSite();
    site->Load(0);
    other->Load(1);
    site->Write("XY", 0, 0, 2);  // changed and pinned
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 1);

    client->DiscardChanges();
    EXPECT_EQ(site->Page()->State(), kPageStateInvalid);
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 0);
    char two[2];
    site->Read(0, two, 0, 2);  // re-read from the file: the change is gone
    EXPECT_EQ(std::string(two, 2), "aa");
    EXPECT_GE(site->Page()->State(), 0);
    EXPECT_EQ(other->GetWord(0), 0x6161);  // the other pin moved to the fresh page too

    // Refresh after another process changed the file.
    const int32_t h = fs_->OpenFile("t.dat", kOpenReadWrite | kShareDenyNone);
    fs_->WriteAt(h, "zz", 4096, 2);
    fs_->CloseFile(h);
    EXPECT_EQ(other->GetWord(0), 0x6161);  // still cached
    client->Refresh();
    EXPECT_EQ(other->GetWord(0), 0x7A7A);
    other.reset();
    client->Close();
}

// Flushed through the page manager, the storage's tiles reach the file:
// after the file system is opened again they read back.
TEST_P(PageManagerOverFileSystemTest, ANewStorageOfTenTilesReadsBack) {
    manager_.IncreaseCacheLimit(1, 1024);
    {
        auto client = Client("zehn.dat", kTile);
        client->CreateStorage();
        auto site = client->NewSite();
        for (int32_t page = 0; page < 10; ++page) {
            site->Allocate(page);
            WritePattern(*site, 10, page, kTile);
        }
        client->Flush();
        site.reset();
        client->Close();
    }
    fs_->Close();
    fs_->Open();
    EXPECT_EQ(Get("zehn.dat").size(), 10u * kTile);
    auto client = Client("ZEHN.DAT", kTile);
    TZadStoragePageSite* site = client->Open(true, false);
    ASSERT_EQ(client->PageCount(), 10);
    for (int32_t page = 0; page < 10; ++page) {
        site->Load(page);
        EXPECT_TRUE(HasPattern(*site, 10, page, kTile)) << page;
    }
    client->Close();
}

// A compound file answers -1 for the size when its read lock is refused. Taken
// for an empty file, the storage's next flush would cut the file to nothing.
TEST(PageManagerCompoundTest, ASizeThatCannotBeReadIsNoEmptyStorage) {
    testsupport::TempDir dir;
    const AnsiString path = rtl::Utf8ToCp1252(dir.File("daten.zdb"));
    TzfCompoundFileIntf::CreateCompoundFile(path);
    TzfCompoundFileIntf writer;
    TzfCompoundFileIntf other;  // a second client of the same container
    writer.SetFileName(path);
    other.SetFileName(path);
    writer.Open();
    other.Open();
    writer.CloseFile(writer.CreateFile("\\t.dat"));
    const int32_t h = writer.OpenFile("\\t.dat", kOpenReadWrite | kShareDenyNone);
    const std::string bytes(3 * kTile, 't');
    ASSERT_EQ(writer.WriteAt(h, bytes.data(), 0, 3 * kTile), 3 * kTile);

    TZadPageManager manager;
    TZadClientStorage client(&manager, &other, 1);
    client.SetName(u"t.dat");
    client.SetPageSize(kTile);
    client.Open(false, false);
    ASSERT_EQ(client.PageCount(), 3);
    ASSERT_EQ(writer.LockRegion(h, true, 0, 1), 1);  // the other client's reads are refused
    EXPECT_EQ(MessageOf([&] { client.Refresh(); }),
              "Reading size: Cannot determine the storage's size");
    writer.UnlockRegion(h, true, 0, 1);
    EXPECT_EQ(client.PageCount(), 3);
    client.Flush();
    client.Close();
    EXPECT_EQ(writer.GetFileSize(h), 3 * kTile);
    writer.CloseFile(h);
}

// Buffers are recycled between storages; without clearing, the slack of one
// table's file would carry another table's bytes (passwords among them).
TEST_F(PageManagerTest, RecycledBuffersCarryNoOldBytes) {
    manager_.IncreaseCacheLimit(1, 1024);
    const std::string secret(kTile, 'S');
    {
        auto client = Client("geheim.dat", 0);
        client->CreateStorage();
        for (int32_t page = 0; page < 4; ++page) {
            client->Site()->Allocate(page);
            client->Site()->Write(secret.data(), 0, 0, kTile);
        }
        client->Flush();
        client->Close();  // its four buffers go to the pool
    }
    Put("kurz.dat", "short");
    auto shortFile = Client("kurz.dat", 0);
    TZadStoragePageSite* site = shortFile->Open(false, false);
    site->Load(0);
    std::string bytes(kTile, '?');
    site->Read(0, bytes.data(), 0, kTile);
    EXPECT_EQ(bytes, "short" + std::string(kTile - 5, '\0'));  // the tail of a short read

    auto fresh = Client("neu.dat", 0);
    fresh->CreateStorage();
    fresh->Site()->Allocate(0);
    fresh->Site()->Read(0, bytes.data(), 0, kTile);
    EXPECT_EQ(bytes, std::string(kTile, '\0'));  // a new page

    // A page enlarged to a grown page size.
    auto grown = shortFile->NewSite();
    shortFile->SetPageSize(kTile + 1000);
    site->Release();
    grown->Load(0);
    std::string tail(1000, '?');
    grown->Read(kTile, tail.data(), 0, 1000);
    EXPECT_EQ(tail, std::string(1000, '\0'));
    grown.reset();
    shortFile->Close();
    fresh->Close();
}

TEST_F(PageManagerTest, TrimmingDropsPooledBuffersToSeventyPercent) {
    manager_.IncreaseCacheLimit(1, 100 * 8);  // room for 100 pages
    Put("p.dat", std::string(100 * kTile, 'p'));
    auto client = Client("p.dat", 0);
    TZadStoragePageSite* site = client->Open(false, false);
    for (int32_t page = 0; page < 100; ++page) site->Load(page);
    EXPECT_EQ(manager_.CacheSize(), 100 * kTile);
    client->Close();  // every page to the pool
    EXPECT_EQ(manager_.CacheSize(), 100 * kTile);
    // Limit 40 pages: halved from 100 to 50 to 25, the first count below 28.
    manager_.DecreaseCacheLimit(1, 60 * 8);
    EXPECT_EQ(manager_.CacheLimit(), 40 * kTile);
    EXPECT_EQ(manager_.CacheSize(), 25 * kTile);
    manager_.DecreaseCacheLimit(1, 1000 * 8);
    EXPECT_EQ(manager_.CacheLimit(), 0);
    EXPECT_EQ(manager_.CacheSize(), 0);
}

// Pages made after a trim take the buffers of dropped pages: they carry
// nothing of them, no two pages share one, and the buffers' memory follows
// the limit (within twice the limit while pages churn through it, all of it
// given back with the limit).
TEST_F(PageManagerTest, PagesChurningThroughTheLimitReuseTheirBuffers) {
    constexpr int32_t kLimitTiles = 64;
    manager_.IncreaseCacheLimit(1, kLimitTiles * kTile / 1024);
    auto written = Client("a.dat", 0);
    written->CreateStorage();
    int64_t peak = 0;
    for (int32_t page = 0; page < 300; ++page) {
        written->Site()->Allocate(page);
        WritePattern(*written->Site(), 1, page, kTile);
        if (page % 10 == 9) written->Flush();  // clean, so later pages evict them
        ASSERT_GE(manager_.BufferBytes(), manager_.CacheSize());
        peak = std::max(peak, manager_.BufferBytes());
    }
    EXPECT_LE(peak, 2 * kLimitTiles * kTile);

    // New pages of another file beside pages read again, all pinned at once
    // (more than the limit holds).
    auto fresh = Client("b.dat", 0);
    fresh->CreateStorage();
    std::vector<std::unique_ptr<TZadStoragePageSite>> made, read;
    for (int32_t page = 0; page < 50; ++page) {
        SCOPED_TRACE(page);
        made.push_back(fresh->NewSite());
        made.back()->Allocate(page);
        std::string bytes(kTile, '?');
        made.back()->Read(0, bytes.data(), 0, kTile);
        ASSERT_EQ(bytes, std::string(kTile, '\0'));
        WritePattern(*made.back(), 2, page, kTile);
        read.push_back(written->NewSite());
        read.back()->Load(page * 6);
        ASSERT_TRUE(HasPattern(*read.back(), 1, page * 6, kTile));
    }
    for (int32_t page = 0; page < 50; ++page) {
        EXPECT_TRUE(HasPattern(*made[static_cast<size_t>(page)], 2, page, kTile)) << page;
        EXPECT_TRUE(HasPattern(*read[static_cast<size_t>(page)], 1, page * 6, kTile)) << page;
    }
    made.clear();
    read.clear();
    fresh->Flush();
    const std::string file = Get("b.dat");
    ASSERT_EQ(file.size(), 50u * kTile);
    const std::vector<uint8_t> last = storagetest::PagePattern(2, 49, kTile);
    EXPECT_EQ(file.substr(49u * kTile), std::string(last.begin(), last.end()));
    fresh->Close();
    written->Close();

    manager_.DecreaseCacheLimit(1, kLimitTiles * kTile / 1024);
    EXPECT_EQ(manager_.CacheSize(), 0);
    EXPECT_EQ(manager_.BufferBytes(), 0);
}

TEST_F(PageManagerTest, TrimmingNeverEvictsChangedOrPinnedPages) {
    manager_.IncreaseCacheLimit(1, 16);  // two tiles
    auto client = Client("c.dat", 0);
    client->CreateStorage();
    auto pinned = client->NewSite();
    pinned->Allocate(0);
    pinned->PutInteger(0, 1);
    for (int32_t page = 1; page < 20; ++page) {
        client->Site()->Allocate(page);
        client->Site()->PutInteger(0, page + 1);
    }
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 20);
    EXPECT_EQ(manager_.CacheSize(), 20 * kTile);  // over the limit, all kept
    client->Flush();
    const std::string file = Get("c.dat");
    ASSERT_EQ(file.size(), 20u * kTile);
    for (int32_t page = 0; page < 20; ++page) {
        int32_t value;
        std::memcpy(&value, file.data() + page * kTile, 4);
        EXPECT_EQ(value, page + 1);
    }
    // Clean now: the next allocation evicts all but the pinned pages.
    client->Site()->Allocate(20);
    EXPECT_EQ(client->Storage()->CachedPageCount(), 2);  // the pinned page 0 and the new 20
    EXPECT_LT(manager_.CacheSize(), 8 * kTile);
    pinned->Load(0);
    EXPECT_EQ(pinned->GetInteger(0), 1);
    pinned.reset();
    client->Close();
}

// A client that reads ahead: a walk tile after tile reads several tiles
// with one call and sees what single loads see: a page changed in the cache
// is never read over, the file's end reads as zeros, and without room in
// the cache nothing is read ahead.
TEST_F(PageManagerTest, AWalkTileAfterTileReadsAheadWhatSingleLoadsRead) {
    std::string bytes;
    for (int32_t tile = 0; tile < 40; ++tile) bytes += std::string(kTile, static_cast<char>('A' + tile % 26));
    bytes.resize(bytes.size() - kTile / 2);  // the last tile is half there
    Put("r.dat", bytes);
    const auto expected = [&](int32_t tile) {
        std::string want(kTile, '\0');
        const size_t from = static_cast<size_t>(tile) * kTile;
        bytes.copy(want.data(), std::min<size_t>(kTile, bytes.size() - from), from);
        return want;
    };
    const auto read = [](TZadStoragePageSite& site) {
        std::string got(kTile, '\0');
        site.Read(0, got.data(), 0, kTile);
        return got;
    };

    {  // No cache limit: every load empties the cache, nothing is read ahead.
        auto client = Client("r.dat", 0);
        client->SetReadAhead(8);
        TZadStoragePageSite* site = client->Open(false, false);
        fs_.reads = 0;
        for (int32_t tile = 0; tile < 10; ++tile) {
            site->Load(tile);
            EXPECT_EQ(manager_.CacheSize(), kTile);
        }
        EXPECT_EQ(fs_.reads, 10);
        client->Close();
    }

    manager_.IncreaseCacheLimit(1, 1024);
    auto other = Client("r.dat", 0, 2);
    other->Open(false, false)->Load(12);
    other->Site()->PutInteger(0, 777);  // changed, not written
    auto client = Client("r.dat", 0);
    client->SetReadAhead(8);
    TZadStoragePageSite* site = client->Open(false, false);
    fs_.reads = 0;
    for (int32_t tile = 0; tile < 40; ++tile) {
        SCOPED_TRACE(tile);
        site->Load(tile);
        if (tile == 12) {
            EXPECT_EQ(site->GetInteger(0), 777);
        } else {
            EXPECT_EQ(read(*site), expected(tile));
        }
    }
    EXPECT_LE(fs_.reads, 10);  // 39 without reading ahead
    EXPECT_LE(manager_.CacheSize(), 1024 * 1024);
    // Loaded again from the cache, the same bytes.
    fs_.reads = 0;
    for (int32_t tile : {39, 20, 1}) {
        site->Load(tile);
        EXPECT_EQ(read(*site), expected(tile));
    }
    EXPECT_EQ(fs_.reads, 0);
    EXPECT_EQ(Get("r.dat"), bytes);
    other->DiscardChanges();
    other->Close();
    client->Close();
}

TEST_F(PageManagerTest, WithoutALimitEveryLoadEmptiesTheCache) {
    Put("z.dat", std::string(10 * kTile, 'z'));
    auto client = Client("z.dat", 0);
    TZadStoragePageSite* site = client->Open(false, false);
    for (int32_t page = 0; page < 10; ++page) {
        site->Load(page);
        EXPECT_EQ(manager_.CacheSize(), kTile);  // only the page just loaded
    }
    fs_.reads = 0;
    site->Load(3);
    site->Load(4);
    EXPECT_EQ(fs_.reads, 2);
    client->Close();
}

TEST_F(PageManagerTest, ChangesOfAReleasedStorageAreDroppedVisibly) {
    Put("v.dat", std::string(2 * kTile, 'v'));
    std::vector<std::string> lines;
    const TEngineLogSink previous =
        SetEngineLogSink([&](std::string_view line) { lines.emplace_back(line); });
    const int64_t before = manager_.AbandonedPageCount();
    {
        auto client = Client("v.dat", 0);
        TZadStoragePageSite* site = client->Open(false, false);
        site->Load(0);
        site->PutInteger(0, 0);
        site->Load(1);
        site->PutInteger(0, 0);
        auto sibling = Client("V.DAT", 0);
        sibling->Open(false, false);
        client->Close();  // not the last client: nothing dropped yet
        EXPECT_TRUE(lines.empty());
        sibling->Close();
    }
    SetEngineLogSink(previous);
    EXPECT_EQ(manager_.AbandonedPageCount() - before, 2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("\"v.dat\""), std::string::npos);
    EXPECT_NE(lines[0].find("2 changed pages"), std::string::npos);
    EXPECT_EQ(Get("v.dat"), std::string(2 * kTile, 'v'));  // nothing written
}

TEST_F(PageManagerTest, AFailedFlushKeepsTheRemainingPagesChanged) {
    auto client = Client("f.dat", 0);
    client->CreateStorage();
    for (int32_t page = 0; page < 3; ++page) {
        client->Site()->Allocate(page);
        client->Site()->PutInteger(0, page);
    }
    fs_.writesLeft = 1;
    EXPECT_EQ(MessageOf([&] { client->Flush(); }), "Saving tile: Cannot write tile to storage");
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 2);
    fs_.writesLeft = -1;
    client->Flush();
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 0);
    EXPECT_EQ(Get("f.dat").size(), 3u * kTile);
    client->Close();

    // A storage opened read-only cannot write its changes.
    auto reader = Client("f.dat", 0);
    reader->Open(true, false)->Load(0);
    reader->Site()->PutInteger(0, 9);
    EXPECT_EQ(MessageOf([&] { reader->Flush(); }), "Saving tile: Cannot write tile to storage");
    reader->DiscardChanges();
    reader->Close();
}

TEST_F(PageManagerTest, PageCountCutsTheStorage) {
    Put("s.dat", std::string(4 * kTile, 's'));
    auto client = Client("s.dat", 4096);
    TZadStoragePageSite* site = client->Open(false, false);
    auto beyond = client->NewSite();
    beyond->Load(7);
    beyond->PutInteger(0, 1);
    site->Load(6);
    client->SetPageCount(3);  // 3 x 4096 bytes: 2 tiles
    EXPECT_EQ(client->Storage()->SizeInTiles(), 2);
    EXPECT_EQ(site->PageNo(), -1);  // the own site is released
    EXPECT_EQ(beyond->Page()->State(), kPageStateInvalid);
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 0);
    EXPECT_EQ(MessageOf([&] { site->Load(4); }), "Loading page: Invalid page no");
    beyond->Release();
    client->Flush();
    EXPECT_EQ(Get("s.dat").size(), 2u * kTile);
    client->SetPageCount(0);  // still one tile
    EXPECT_EQ(client->Storage()->SizeInTiles(), 1);
    EXPECT_EQ(client->Storage()->CachedPageCount(), 0);
    beyond.reset();
    client->Close();
}

TEST_F(PageManagerTest, CopyPageToCopiesTheWholeClientPage) {
    manager_.IncreaseCacheLimit(1, 1024);
    auto client = Client("c.dat", 4096);
    client->CreateStorage();
    auto site = client->NewSite();
    site->Allocate(0);
    WritePattern(*site, 3, 0, 4096);
    site->CopyPageTo(5);
    EXPECT_EQ(site->PageNo(), 5);
    EXPECT_EQ(site->Offset(), 4096);
    EXPECT_TRUE(HasPattern(*site, 3, 0, 4096));
    site->MoveBytes(0, 1, 10);
    site->Load(0);
    EXPECT_TRUE(HasPattern(*site, 3, 0, 4096));
    site.reset();
    client->Close();
}

TEST_F(PageManagerTest, FileSystemsAreRegisteredByName) {
    class Counting : public TzfOSFileSystem {
    public:
        explicit Counting(int* closes) : closes_(closes) {}
        void Close() override { ++*closes_; }

    private:
        int* closes_;
    };
    int closes = 0;
    manager_.AddFileSystem(u"Firma", std::make_unique<Counting>(&closes));
    TzfFileSystem* fs = manager_.AcquireFileSystem(u"FIRMA");
    ASSERT_NE(fs, nullptr);
    EXPECT_EQ(manager_.AcquireFileSystem(u"firma"), fs);
    EXPECT_EQ(manager_.AcquireFileSystem(u"Andere"), nullptr);
    manager_.ReleaseFileSystem(fs);
    EXPECT_EQ(closes, 0);
    manager_.ReleaseFileSystem(fs);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(manager_.AcquireFileSystem(u"Firma"), nullptr);
    TzfOSFileSystem stranger;
    stranger.SetRootDirectory("/daten");
    EXPECT_EQ(MessageOf([&] { manager_.ReleaseFileSystem(&stranger); }),
              "Releasing file system: File system \"/daten\" not fond");
}

TEST_F(PageManagerTest, CacheCountsDoNotOverflowAbove2GiB) {
    manager_.IncreaseCacheLimit(1, 3 * 1024 * 1024);  // 3 GiB
    EXPECT_EQ(manager_.CacheLimit(), int64_t{3} << 30);
    manager_.IncreaseCacheLimit(1, 2 * 1024 * 1024);
    EXPECT_EQ(manager_.CacheLimit(), int64_t{5} << 30);
}

// Sessions run on threads of their own; the manager's lists, chains and
// counts are shared by all of them, and trimming for one storage evicts pages
// of the others.
TEST_F(PageManagerTest, SessionsOnSeveralThreads) {
    manager_.IncreaseCacheLimit(1, 64);
    constexpr int kThreads = 4;
    constexpr int32_t kPages = 200;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int32_t session = t + 1;
            auto client = Client("thread" + std::to_string(t) + ".dat", 4096, session);
            client->CreateStorage();
            auto site = client->NewSite();
            for (int32_t page = 0; page < kPages; ++page) {
                site->Allocate(page);
                WritePattern(*site, session, page, 4096);
                if (page % 8 == 7) client->Flush();
            }
            client->Flush();
            for (int32_t page = kPages - 1; page >= 0; --page) {
                site->Load(page);
                if (!HasPattern(*site, session, page, 4096)) ++failures;
            }
            site.reset();
            client->Close();
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// Storages come and go on several threads at once while sessions on other
// threads read one shared storage: the storage list grows and its slots are
// reused under everybody's feet.
TEST_F(PageManagerTest, StoragesOpenAndCloseOnSeveralThreads) {
    manager_.IncreaseCacheLimit(1, 32);
    constexpr int32_t kSharedPages = 16;
    {
        auto writer = Client("shared.dat", 4096);
        writer->CreateStorage();
        for (int32_t page = 0; page < kSharedPages; ++page) {
            writer->Site()->Allocate(page);
            WritePattern(*writer->Site(), 99, page, 4096);
        }
        writer->Flush();
        writer->Close();
    }
    constexpr int kThreads = 4;
    constexpr int kRounds = 40;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            const int32_t session = t + 1;
            for (int round = 0; round < kRounds; ++round) {
                if (t % 2 == 0) {
                    auto client =
                        Client("t" + std::to_string(t) + "_" + std::to_string(round) + ".dat", 4096,
                               session);
                    client->CreateStorage();
                    client->Site()->Allocate(0);
                    WritePattern(*client->Site(), session, round, 4096);
                    client->Flush();
                    if (!HasPattern(*client->Site(), session, round, 4096)) ++failures;
                    client->Close();
                } else {
                    auto client = Client("SHARED.DAT", 4096, session);
                    TZadStoragePageSite* site = client->Open(true, false);
                    const int32_t page = round % kSharedPages;
                    site->Load(page);
                    if (!HasPattern(*site, 99, page, 4096)) ++failures;
                    client->Close();
                }
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
}

// A page allocated beyond the end and not yet written stays cached when the
// changes are discarded and the size drops back to the file's. Allocating the
// same page again must find that page, not make a second one: two buffers for
// one tile would each take writes, and the flush of one would undo the other.
TEST_F(PageManagerTest, AllocatingAgainAfterDiscardKeepsOnePagePerTile) {
    Put("d.dat", std::string(kTile, 'd'));
    auto client = Client("d.dat", 0);
    TZadStoragePageSite* site = client->Open(false, false);
    auto other = client->NewSite();
    site->Allocate(1);  // beyond the end: a new page, clean until written
    client->DiscardChanges();
    EXPECT_EQ(client->Storage()->SizeInTiles(), 1);
    other->Allocate(1);
    EXPECT_EQ(other->Page(), site->Page());
    site->PutInteger(0, 1);
    other->PutInteger(4, 2);
    client->Flush();
    const std::string file = Get("d.dat");
    ASSERT_EQ(file.size(), 2u * kTile);
    EXPECT_EQ(file.substr(kTile, 8), std::string("\x01\0\0\0\x02\0\0\0", 8));
    other.reset();
    client->Close();
}

// Storages are shared by name, but only by names that find the same file:
// the engine collation counts "ß" as "ss", while the folder holds two files.
TEST_F(PageManagerTest, NamesOfDifferentFilesNeverShareAStorage) {
    const AnsiString sharp =
        "Stra"
        "\xDF"
        "e.dat";
    Put(rtl::Cp1252ToUtf8(sharp), std::string(kTile, 'B'));
    Put("Strasse.dat", std::string(kTile, 'S'));
    auto a = Client(sharp, 0);
    auto b = Client("Strasse.dat", 0);
    a->Open(false, false);
    b->Open(false, false);
    EXPECT_NE(a->StorageId(), b->StorageId());
    b->Site()->Load(0);
    EXPECT_EQ(b->Site()->GetWord(0), 0x5353);  // "SS"
    b->Close();
    a->Close();
}

// Reopening shared must not leave the storage without a file when the new
// open is refused: it says so and keeps the file open as before.
TEST_F(PageManagerTest, AFailedSharedReopenIsReportedAndKeepsTheFile) {
    Put("r.dat", std::string(kTile, 'r'));
    auto client = Client("r.dat", 0);
    TZadStoragePageSite* site = client->Open(true, false);
    const int32_t denyWrite = fs_.OpenFile("r.dat", kOpenRead | kShareDenyWrite);
    ASSERT_GE(denyWrite, 0);
    EXPECT_EQ(MessageOf([&] { client->ReopenShared(); }),
              "Cannot open storage \"r.dat\": The process cannot access the file because it is "
              "being used by another process.");
    site->Load(0);
    EXPECT_EQ(site->GetWord(0), 0x7272);
    fs_.CloseFile(denyWrite);
    client->ReopenShared();
    site->Load(0);
    EXPECT_EQ(site->GetWord(0), 0x7272);
    client->Close();
}

// The client's own site copies through a second site: it cannot hold the
// source page and the target page at once.
TEST_F(PageManagerTest, TheClientsOwnSiteCopiesItsPageToo) {
    manager_.IncreaseCacheLimit(1, 1024);
    auto client = Client("o.dat", 16384);
    client->CreateStorage();
    TZadStoragePageSite* own = client->Site();
    own->Allocate(0);
    WritePattern(*own, 5, 0, 16384);
    own->CopyPageTo(3);
    EXPECT_EQ(own->PageNo(), 3);
    EXPECT_TRUE(HasPattern(*own, 5, 0, 16384));
    own->Load(0);
    EXPECT_TRUE(HasPattern(*own, 5, 0, 16384));
    client->Close();
}

// The size of a file is not to be trusted: a sparse file of a terabyte costs
// nothing on disk, and the storage must not size its lookup table after it.
TEST_F(PageManagerTest, AHugeSparseFileOpensWithASmallLookupTable) {
    Put("gross.dat", "g");
    std::filesystem::resize_file(dir_.File("gross.dat"), uintmax_t{1} << 40);
    auto client = Client("gross.dat", 0);
    TZadStoragePageSite* site = client->Open(true, false);
    EXPECT_EQ(client->Storage()->SizeInTiles(), (int64_t{1} << 40) / kTile);
    EXPECT_LE(client->Storage()->ChainCount(), 65536u);
    site->Load(client->PageCount() - 1);
    EXPECT_EQ(site->GetInteger(0), 0);
    site->Load(0);
    EXPECT_EQ(site->GetWord(0) & 0xFF, 'g');
    client->Close();
}

// While a client holds the guard, nothing any client of the storage does
// writes to the file; the changes wait, whole, for the guard to go.
TEST_F(PageManagerTest, AGuardedStorageWritesNothingWhoeverFlushes) {
    manager_.IncreaseCacheLimit(1, 1024);
    Put("g.dat", std::string(2 * kTile, 'g'));
    auto owner = Client("g.dat", 0);
    owner->SetFlushGuard(true);  // before the open: taken when it opens
    TZadStoragePageSite* site = owner->Open(false, false);
    auto other = Client("G.DAT", 0, 2);  // another session on the same storage
    other->Open(false, false);
    EXPECT_TRUE(other->IsFlushGuarded());
    EXPECT_FALSE(other->HoldsFlushGuard());

    site->Load(0);
    site->PutInteger(0, 7);
    site->Load(1);
    site->PutInteger(0, 8);
    owner->SetPageCount(1);  // a cut waits too
    const int32_t reads = fs_.reads;
    other->Flush();
    owner->Flush();
    owner->WriteChanges();
    owner->MarkClean();
    bool captured = false;
    const TZadFlushExtent extent =
        owner->CaptureBeforeImages([&](int64_t, const uint8_t*, int32_t) { captured = true; });
    EXPECT_FALSE(extent.Changes);
    EXPECT_FALSE(captured);
    EXPECT_EQ(fs_.reads, reads);
    EXPECT_EQ(Get("g.dat"), std::string(2 * kTile, 'g'));
    EXPECT_EQ(owner->Storage()->ChangedPageCount(), 1);

    // Closing and opening again keeps the client's hold.
    owner->Close();
    EXPECT_FALSE(other->IsFlushGuarded());
    owner->Open(false, false);
    EXPECT_TRUE(other->IsFlushGuarded());
    owner->SetFlushGuard(false);
    EXPECT_FALSE(other->IsFlushGuarded());
    other->Flush();
    EXPECT_EQ(Get("g.dat").size(), static_cast<size_t>(kTile));
    EXPECT_EQ(Get("g.dat").substr(0, 4), std::string("\x07\0\0\0", 4));
    other->Close();
    owner->Close();
}

// The three steps of an atomic write: the before-images are what the write
// overwrites or cuts off below the file's old length, the pages then reach
// the file but stay changed, and only MarkClean ends that.
TEST_F(PageManagerTest, BeforeImagesThenChangesThenClean) {
    manager_.IncreaseCacheLimit(1, 1024);
    std::string old;
    for (char c : std::string("abcde")) old += std::string(kTile, c);
    struct Image {
        int64_t offset;
        std::string bytes;
    };
    const auto capture = [](TZadClientStorage& client, std::vector<Image>& images) {
        return client.CaptureBeforeImages([&](int64_t offset, const uint8_t* bytes, int32_t n) {
            if (!images.empty() &&
                images.back().offset + static_cast<int64_t>(images.back().bytes.size()) == offset) {
                images.back().bytes.append(reinterpret_cast<const char*>(bytes), n);
            } else {
                images.push_back({offset, std::string(reinterpret_cast<const char*>(bytes), n)});
            }
        });
    };

    // Overwriting tiles 1, 2 and 4 and adding tile 6: neighbours come as
    // one run, the new tile (beyond the old length) has no image.
    Put("w.dat", old);
    auto client = Client("w.dat", 0);
    TZadStoragePageSite* site = client->Open(false, false);
    for (const int32_t page : {4, 1, 2, 6}) {
        site->Allocate(page);
        site->PutInteger(0, page);
    }
    std::vector<Image> images;
    TZadFlushExtent extent = capture(*client, images);
    EXPECT_TRUE(extent.Changes);
    EXPECT_EQ(extent.OldLength, 5 * kTile);
    EXPECT_EQ(extent.NewLength, 7 * kTile);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].offset, kTile);
    EXPECT_EQ(images[0].bytes, std::string(kTile, 'b') + std::string(kTile, 'c'));
    EXPECT_EQ(images[1].offset, 4 * kTile);
    EXPECT_EQ(images[1].bytes, std::string(kTile, 'e'));
    EXPECT_EQ(Get("w.dat"), old);  // capturing writes nothing

    client->WriteChanges();
    const std::string written = Get("w.dat");
    EXPECT_EQ(written.size(), 7u * kTile);
    EXPECT_EQ(written.substr(kTile, 4), std::string("\x01\0\0\0", 4));
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 4);
    client->MarkClean();
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 0);
    images.clear();
    EXPECT_FALSE(capture(*client, images).Changes);
    EXPECT_TRUE(images.empty());
    client->Close();

    // A cut below the old length keeps the tail it cuts off, and a changed
    // page inside the cut file.
    Put("c.dat", old);
    auto cut = Client("c.dat", 0);
    site = cut->Open(false, false);
    site->Load(0);
    site->PutInteger(0, 9);
    cut->SetPageCount(2);
    images.clear();
    extent = capture(*cut, images);
    EXPECT_EQ(extent.NewLength, 2 * kTile);
    ASSERT_EQ(images.size(), 2u);
    EXPECT_EQ(images[0].offset, 0);
    EXPECT_EQ(images[0].bytes, std::string(kTile, 'a'));
    EXPECT_EQ(images[1].offset, 2 * kTile);
    EXPECT_EQ(images[1].bytes, old.substr(2 * kTile));
    cut->WriteChanges();
    EXPECT_EQ(Get("c.dat").size(), 2u * kTile);
    cut->MarkClean();
    cut->Close();
}

// A write that fails leaves every page changed, so that the next attempt
// writes them all. Pages apart from each other go out in runs of their own:
// the third run fails after two were written.
TEST_F(PageManagerTest, WriteChangesThatFailKeepsEveryPageChanged) {
    auto client = Client("x.dat", 0);
    client->CreateStorage();
    for (int32_t page = 0; page < 3; ++page) {
        client->Site()->Allocate(2 * page);
        client->Site()->PutInteger(0, page + 1);
    }
    fs_.writesLeft = 2;
    EXPECT_EQ(MessageOf([&] { client->WriteChanges(); }),
              "Saving tile: Cannot write tile to storage");
    EXPECT_EQ(client->Storage()->ChangedPageCount(), 3);
    fs_.writesLeft = -1;
    client->WriteChanges();
    client->MarkClean();
    const std::string bytes = Get("x.dat");
    ASSERT_EQ(bytes.size(), 5u * kTile);
    EXPECT_EQ(bytes.substr(4 * kTile, 4), std::string("\x03\0\0\0", 4));
    client->Close();
}
