// A 16 MB file read and written in 4 KB steps, in order and at random,
// through TzfFileSystem::ReadAt and WriteAt: as a plain file of a folder
// (TzfOSFileSystem) and as a file inside a compound file. Beside them SQLite
// reads and writes a 16 MB blob of one row of its single-file database in the
// same steps (incremental blob I/O): 8 KB pages and a 2 MB cache on both
// sides (the compound file keeps 256 pages per file), no journal and no sync
// on either.
//
// Arg 0: plain file; 1: compound file; 2: SQLite blob. BM_OpenClose: the
// open and close of the file alone (0 and 1).

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/compound_file.h"
#include "engine/storage/os_file_system.h"

namespace {

constexpr int32_t kStep = 4096;
constexpr int64_t kFileSize = 16 << 20;
constexpr int32_t kSteps = static_cast<int32_t>(kFileSize / kStep);
constexpr int kRandomSteps = 1 << 16;

// A folder with the three files, removed at exit.
class BenchFolder {
public:
    BenchFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "belvora-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        dir_ = pattern;
    }
    ~BenchFolder() { std::filesystem::remove_all(dir_); }

    std::string File(const std::string& name) const { return (dir_ / name).string(); }

private:
    std::filesystem::path dir_;
};

const BenchFolder& Folder() {
    static BenchFolder folder;
    return folder;
}

const std::vector<int32_t>& RandomSteps() {
    static const std::vector<int32_t> steps = [] {
        std::mt19937 rng(42);
        std::vector<int32_t> s(kRandomSteps);
        for (int32_t& n : s) n = static_cast<int32_t>(rng() % kSteps);
        return s;
    }();
    return steps;
}

std::vector<uint8_t> StepBytes(int32_t step) {
    std::vector<uint8_t> bytes(kStep);
    for (int32_t i = 0; i < kStep; ++i) bytes[i] = static_cast<uint8_t>(step + i);
    return bytes;
}

// The 16 MB file written once, in order.
void Fill(zad::TzfFileSystem& fs, int32_t handle) {
    for (int32_t step = 0; step < kSteps; ++step) {
        const std::vector<uint8_t> bytes = StepBytes(step);
        if (fs.WriteAt(handle, bytes.data(), int64_t{step} * kStep, kStep) != kStep) std::abort();
    }
}

// One of the engine's two file systems with the bench file open.
struct EngineFile {
    explicit EngineFile(bool compound) {
        if (compound) {
            const std::string container = Folder().File("bench.zdb");
            const bool fresh = !std::filesystem::exists(container);
            if (fresh) zad::TzfCompoundFileIntf::CreateCompoundFile(container);
            auto fs = std::make_unique<zad::TzfCompoundFileIntf>();
            fs->SetFileName(container);
            fs->Open();
            file = std::move(fs);
            name = "\\bench.dat";
            if (fresh) Create();
        } else {
            auto fs = std::make_unique<zad::TzfOSFileSystem>();
            fs->SetRootDirectory(Folder().File(""));
            file = std::move(fs);
            name = "bench.dat";
            if (!std::filesystem::exists(Folder().File(name))) Create();
        }
        handle = file->OpenFile(name, zad::kOpenReadWrite | zad::kShareDenyNone);
        if (handle < 0) std::abort();
    }
    ~EngineFile() {
        file->CloseFile(handle);
        file->Close();
    }
    void Create() {
        const int32_t h = file->CreateFile(name);
        Fill(*file, h);
        file->CloseFile(h);
    }
    int32_t Read(uint8_t* bytes, int32_t step) {
        return file->ReadAt(handle, bytes, int64_t{step} * kStep, kStep);
    }
    int32_t Write(const uint8_t* bytes, int32_t step) {
        return file->WriteAt(handle, bytes, int64_t{step} * kStep, kStep);
    }

    std::unique_ptr<zad::TzfFileSystem> file;
    zad::AnsiString name;
    int32_t handle = -1;
};

// The same bytes as a blob of one row of an SQLite database.
struct SqliteBlob {
    SqliteBlob() {
        const std::string path = Folder().File("bench.sqlite");
        const bool fresh = !std::filesystem::exists(path);
        Check(sqlite3_open(path.c_str(), &db));
        Exec("PRAGMA page_size=8192");
        Exec("PRAGMA journal_mode=OFF");
        Exec("PRAGMA synchronous=OFF");
        Exec("PRAGMA cache_size=-2048");
        if (fresh) {
            Exec("CREATE TABLE files(id INTEGER PRIMARY KEY, bytes BLOB)");
            Exec("INSERT INTO files VALUES(1, zeroblob(" + std::to_string(kFileSize) + "))");
        }
        Check(sqlite3_blob_open(db, "main", "files", "bytes", 1, 1, &blob));
        if (fresh) {
            for (int32_t step = 0; step < kSteps; ++step) Write(StepBytes(step).data(), step);
        }
    }
    ~SqliteBlob() {
        sqlite3_blob_close(blob);
        sqlite3_close(db);
    }
    void Check(int rc) {
        if (rc != SQLITE_OK) {
            std::fprintf(stderr, "SQLite: %s\n", sqlite3_errmsg(db));
            std::abort();
        }
    }
    void Exec(const std::string& sql) {
        Check(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr));
    }
    int32_t Read(uint8_t* bytes, int32_t step) {
        return sqlite3_blob_read(blob, bytes, kStep, step * kStep) == SQLITE_OK ? kStep : -1;
    }
    int32_t Write(const uint8_t* bytes, int32_t step) {
        return sqlite3_blob_write(blob, bytes, kStep, step * kStep) == SQLITE_OK ? kStep : -1;
    }

    sqlite3* db = nullptr;
    sqlite3_blob* blob = nullptr;
};

template <class Body>
void Run(benchmark::State& state, Body body) {
    switch (state.range(0)) {
        case 0: {
            state.SetLabel("plain file");
            EngineFile file(false);
            body(state, file);
            break;
        }
        case 1: {
            state.SetLabel("compound file");
            EngineFile file(true);
            body(state, file);
            break;
        }
        default: {
            state.SetLabel("SQLite blob");
            SqliteBlob blob;
            body(state, blob);
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kStep);
}

}  // namespace

static void BM_SequentialRead(benchmark::State& state) {
    Run(state, [](benchmark::State& s, auto& file) {
        std::vector<uint8_t> bytes(kStep);
        int32_t step = 0;
        for (auto _ : s) {
            if (file.Read(bytes.data(), step) != kStep) std::abort();
            step = step + 1 == kSteps ? 0 : step + 1;
        }
    });
}
BENCHMARK(BM_SequentialRead)->Arg(0)->Arg(1)->Arg(2);

static void BM_RandomRead(benchmark::State& state) {
    Run(state, [](benchmark::State& s, auto& file) {
        std::vector<uint8_t> bytes(kStep);
        size_t i = 0;
        for (auto _ : s) {
            if (file.Read(bytes.data(), RandomSteps()[i++ % kRandomSteps]) != kStep) std::abort();
        }
    });
}
BENCHMARK(BM_RandomRead)->Arg(0)->Arg(1)->Arg(2);

static void BM_SequentialWrite(benchmark::State& state) {
    Run(state, [](benchmark::State& s, auto& file) {
        std::vector<uint8_t> bytes(kStep, 0x5A);
        int32_t step = 0;
        for (auto _ : s) {
            if (file.Write(bytes.data(), step) != kStep) std::abort();
            step = step + 1 == kSteps ? 0 : step + 1;
        }
    });
}
BENCHMARK(BM_SequentialWrite)->Arg(0)->Arg(1)->Arg(2);

static void BM_RandomWrite(benchmark::State& state) {
    Run(state, [](benchmark::State& s, auto& file) {
        std::vector<uint8_t> bytes(kStep, 0x5B);
        size_t i = 0;
        for (auto _ : s) {
            if (file.Write(bytes.data(), RandomSteps()[i++ % kRandomSteps]) != kStep) std::abort();
        }
    });
}
BENCHMARK(BM_RandomWrite)->Arg(0)->Arg(1)->Arg(2);

// The bench file opened and closed as the only handle on it, in the mode
// every open of a table opens each of its files with (reading and writing,
// denying nothing): its object, and in a compound file its share marks,
// made and let go of each time.
static void BM_OpenClose(benchmark::State& state) {
    EngineFile file(state.range(0) == 1);
    state.SetLabel(state.range(0) == 1 ? "compound file" : "plain file");
    file.file->CloseFile(file.handle);
    for (auto _ : state) {
        const int32_t h = file.file->OpenFile(file.name, zad::kOpenReadWrite | zad::kShareDenyNone);
        if (h < 0) std::abort();
        file.file->CloseFile(h);
    }
    file.handle = file.file->OpenFile(file.name, zad::kOpenReadWrite | zad::kShareDenyNone);
}
BENCHMARK(BM_OpenClose)->Arg(0)->Arg(1);
