// The page cache on the road every table access takes: random reads and
// writes of 4096-byte client pages of a 16 MB file, through the page manager
// with the whole file cached and with a 64 KB cache, beside raw pread and
// pwrite of the same bytes of the same file. The page manager's road runs
// over a plain file (Arg 0) and over a file inside a compound file (Arg 1).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/client_storage.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"

namespace {

constexpr int32_t kPageSize = 4096;
constexpr int32_t kPages = 4096;  // 16 MB
constexpr int32_t kLargeCacheKb = 64 * 1024;
constexpr int32_t kSmallCacheKb = 64;
constexpr int kRandomPages = 1 << 16;

// A folder holding one file of kPages pages, removed at exit.
class BenchFile {
public:
    BenchFile() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "belvora-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
        const int fd = open(Path().c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        std::vector<uint8_t> page(kPageSize);
        for (int32_t p = 0; p < kPages; ++p) {
            for (int32_t i = 0; i < kPageSize; ++i) page[i] = static_cast<uint8_t>(p + i);
            if (pwrite(fd, page.data(), kPageSize, int64_t{p} * kPageSize) != kPageSize) {
                std::abort();
            }
        }
        close(fd);
        // The same bytes inside a compound file.
        zad::TzfCompoundFileIntf::CreateCompoundFile(Container());
        zad::TzfCompoundFileIntf compound;
        compound.SetFileName(Container());
        compound.Open();
        const int32_t h = compound.CreateFile("\\bench.dat");
        for (int32_t p = 0; p < kPages; ++p) {
            for (int32_t i = 0; i < kPageSize; ++i) page[i] = static_cast<uint8_t>(p + i);
            if (compound.WriteAt(h, page.data(), int64_t{p} * kPageSize, kPageSize) != kPageSize) {
                std::abort();
            }
        }
        compound.CloseFile(h);
        compound.Close();
    }
    ~BenchFile() { std::filesystem::remove_all(dir_); }

    std::string Dir() const { return dir_.string(); }
    std::string Path() const { return (dir_ / "bench.dat").string(); }
    std::string Container() const { return (dir_ / "bench.zdb").string(); }

private:
    std::filesystem::path dir_;
};

const BenchFile& File() {
    static BenchFile file;
    return file;
}

const std::vector<int32_t>& RandomPages() {
    static const std::vector<int32_t> pages = [] {
        std::mt19937 rng(42);
        std::vector<int32_t> p(kRandomPages);
        for (int32_t& n : p) n = static_cast<int32_t>(rng() % kPages);
        return p;
    }();
    return pages;
}

// A page manager with one open client on the bench file: the plain file, or
// the one inside the compound file.
struct Cache {
    Cache(int32_t cacheKb, benchmark::State& state) {
        if (state.range(0) == 0) {
            state.SetLabel("plain file");
            auto folder = std::make_unique<zad::TzfOSFileSystem>();
            folder->SetRootDirectory(File().Dir());
            fs = std::move(folder);
        } else {
            state.SetLabel("compound file");
            auto compound = std::make_unique<zad::TzfCompoundFileIntf>();
            compound->SetFileName(File().Container());
            compound->Open();
            fs = std::move(compound);
        }
        manager.IncreaseCacheLimit(1, cacheKb);
        client = std::make_unique<zad::TZadClientStorage>(&manager, fs.get(), 1);
        client->SetName(u"bench.dat");
        client->SetPageSize(kPageSize);
        site = client->Open(false, false);
    }
    ~Cache() {
        client->Flush();
        client->Close();
    }
    void LoadAll() {
        for (int32_t p = 0; p < kPages; ++p) site->Load(p);
    }

    std::unique_ptr<zad::TzfFileSystem> fs;
    zad::TZadPageManager manager;
    std::unique_ptr<zad::TZadClientStorage> client;
    zad::TZadStoragePageSite* site = nullptr;
};

struct RawFile {
    RawFile() : fd(open(File().Path().c_str(), O_RDWR | O_CLOEXEC)) {}
    ~RawFile() { close(fd); }
    int fd;
};

}  // namespace

static void BM_CachedReadPage(benchmark::State& state) {
    Cache cache(kLargeCacheKb, state);
    cache.LoadAll();
    std::vector<uint8_t> buf(kPageSize);
    size_t i = 0;
    for (auto _ : state) {
        cache.site->Load(RandomPages()[i++ % kRandomPages]);
        cache.site->Read(0, buf.data(), 0, kPageSize);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_CachedReadPage)->Arg(0)->Arg(1);

// The lookup alone: one integer of a random cached page.
static void BM_CachedReadInteger(benchmark::State& state) {
    Cache cache(kLargeCacheKb, state);
    cache.LoadAll();
    size_t i = 0;
    for (auto _ : state) {
        cache.site->Load(RandomPages()[i++ % kRandomPages]);
        benchmark::DoNotOptimize(cache.site->GetInteger(8));
    }
}
BENCHMARK(BM_CachedReadInteger)->Arg(0)->Arg(1);

static void BM_UncachedReadPage(benchmark::State& state) {
    Cache cache(kSmallCacheKb, state);
    std::vector<uint8_t> buf(kPageSize);
    size_t i = 0;
    for (auto _ : state) {
        cache.site->Load(RandomPages()[i++ % kRandomPages]);
        cache.site->Read(0, buf.data(), 0, kPageSize);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_UncachedReadPage)->Arg(0)->Arg(1);

static void BM_RawPread(benchmark::State& state) {
    RawFile raw;
    std::vector<uint8_t> buf(kPageSize);
    size_t i = 0;
    for (auto _ : state) {
        const int64_t page = RandomPages()[i++ % kRandomPages];
        benchmark::DoNotOptimize(pread(raw.fd, buf.data(), kPageSize, page * kPageSize));
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_RawPread);

// Writes into cached pages; the flush that writes them out every 1024 pages
// is not timed (BM_WriteThroughPage times the way to the file).
static void BM_CachedWritePage(benchmark::State& state) {
    Cache cache(kLargeCacheKb, state);
    cache.LoadAll();
    std::vector<uint8_t> buf(kPageSize, 0x5A);
    size_t i = 0;
    for (auto _ : state) {
        cache.site->Load(RandomPages()[i++ % kRandomPages]);
        cache.site->Write(buf.data(), 0, 0, kPageSize);
        if (i % 1024 == 0) {
            state.PauseTiming();
            cache.client->Flush();
            state.ResumeTiming();
        }
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_CachedWritePage)->Arg(0)->Arg(1);

// Every write flushed at once: the page goes to the file as raw pwrite does
// (one 8192-byte tile per 4096-byte client page).
static void BM_WriteThroughPage(benchmark::State& state) {
    Cache cache(kLargeCacheKb, state);
    cache.LoadAll();
    std::vector<uint8_t> buf(kPageSize, 0x5B);
    size_t i = 0;
    for (auto _ : state) {
        cache.site->Load(RandomPages()[i++ % kRandomPages]);
        cache.site->Write(buf.data(), 0, 0, kPageSize);
        cache.client->Flush();
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_WriteThroughPage)->Arg(0)->Arg(1);

// A 64 KB cache: every page is read, changed, and flushed in batches of 8 so
// the trims can evict.
static void BM_UncachedWritePage(benchmark::State& state) {
    Cache cache(kSmallCacheKb, state);
    std::vector<uint8_t> buf(kPageSize, 0x5C);
    size_t i = 0;
    for (auto _ : state) {
        cache.site->Load(RandomPages()[i++ % kRandomPages]);
        cache.site->Write(buf.data(), 0, 0, kPageSize);
        if (i % 8 == 0) cache.client->Flush();
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_UncachedWritePage)->Arg(0)->Arg(1);

static void BM_RawPwrite(benchmark::State& state) {
    RawFile raw;
    std::vector<uint8_t> buf(kPageSize, 0x5D);
    size_t i = 0;
    for (auto _ : state) {
        const int64_t page = RandomPages()[i++ % kRandomPages];
        benchmark::DoNotOptimize(pwrite(raw.fd, buf.data(), kPageSize, page * kPageSize));
    }
    state.SetBytesProcessed(state.iterations() * kPageSize);
}
BENCHMARK(BM_RawPwrite);
