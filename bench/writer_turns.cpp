// Writers taking turns, between processes of their own (the program starts
// copies of itself), on the tables of tests/engine/sql/document_rows.h in a
// fresh folder under the temporary directory (TMPDIR; on a disk, not tmpfs,
// for the syncs to count), or with "single" in the single-file database
// "Firma.zdb" there. Commits are synced as in the program unless
// BELVORA_NO_DISK_SYNC is set.
//
//   bench_writer_turns [writers] [increments] [saves] [single]   (8, 2000, 100)
//
// Increments: that many processes add 1 to one counter row that many times
// each, every increment a transaction of its own, all starting at once.
// Prints each process's time and its longest increment, the refused ones,
// the slowest process's time over the fastest's, and whether the counter
// ends at the sum.
//
// A writer beside readers: one process saves that many documents over three
// tables, each in one transaction, first alone, then beside two processes
// that read the three tables again and again. Prints the longest save of
// both runs and how much longer the one beside the readers took.
//
// Not a Google Benchmark: its own main prints the figures.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"

namespace {

constexpr size_t kTables = 3;
constexpr int kAnswerTimeoutMs = 3 * 60 * 60 * 1000;

using Clock = std::chrono::steady_clock;

// The database's location in a run's folder: the folder, or the single file.
bool g_single = false;

std::string Location(const std::string& folder) {
    return g_single ? folder + "/Firma.zdb" : folder;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// ---- The processes --------------------------------------------------------------

struct Opened {
    zad::TZadLocalSession Session;
    documents::Tables Tables;
};

std::unique_ptr<Opened> OpenFolder(const std::string& folder, int16_t number) {
    auto opened = std::make_unique<Opened>();
    opened->Session.Open(number);
    opened->Session.SetLocation(rtl::Utf8ToCp1252(Location(folder)));
    if (opened->Session.OpenDatabase() != 0) return nullptr;
    opened->Tables =
        documents::OpenTables(opened->Session, kTables, zad::TZadLocalSession::kSystemFlags);
    if (opened->Tables.List.empty()) return nullptr;
    return opened;
}

// "ready", then on a line: count increments; "done <refused> <s> <longest s>".
int Incrementer(const std::string& folder, int count) {
    auto opened = OpenFolder(folder, 1);
    if (opened == nullptr) return 1;
    std::cout << "ready" << std::endl;
    std::string go;
    std::getline(std::cin, go);
    int refused = 0;
    Clock::duration longest{};
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const Clock::time_point one = Clock::now();
        int value = 0;
        if (documents::IncrementCounter(opened->Session, opened->Tables, value) < 0) ++refused;
        longest = std::max(longest, Clock::now() - one);
    }
    std::cout << "done " << refused << " " << Seconds(Clock::now() - start) << " "
              << Seconds(longest) << std::endl;
    opened->Session.Close();
    return 0;
}

// "ready", then reads the documents until a line comes in; "reads <n> bad <m>".
int Reader(const std::string& folder) {
    auto opened = OpenFolder(folder, 1);
    if (opened == nullptr) return 1;
    std::atomic<bool> stop{false};
    std::cout << "ready" << std::endl;
    std::thread listener([&] {
        std::string line;
        std::getline(std::cin, line);
        stop = true;
    });
    int reads = 0;
    int bad = 0;
    while (!stop) {
        int n = 0;
        if (!documents::CheckDocuments(opened->Tables, n).empty()) ++bad;
        ++reads;
    }
    listener.join();
    std::cout << "reads " << reads << " bad " << bad << std::endl;
    opened->Session.Close();
    return 0;
}

// Saves count documents; "saved <failed> <longest s> <s>".
int Writer(const std::string& folder, int count) {
    auto opened = OpenFolder(folder, 1);
    if (opened == nullptr) return 1;
    int failed = 0;
    Clock::duration longest{};
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < count; ++i) {
        const int n = opened->Tables.At(0).GetRecordCount() + 1;
        const Clock::time_point one = Clock::now();
        if (documents::SaveDocument(opened->Session, opened->Tables, n) < 0) ++failed;
        longest = std::max(longest, Clock::now() - one);
    }
    std::cout << "saved " << failed << " " << Seconds(longest) << " "
              << Seconds(Clock::now() - start) << std::endl;
    opened->Session.Close();
    return 0;
}

// ---- The runs -----------------------------------------------------------------------

std::string Self() {
    return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A child's arguments: the run's, and "single" when it is one.
std::vector<std::string> Args(std::vector<std::string> args) {
    if (g_single) args.push_back("single");
    return args;
}

// A folder with the three tables and their first documents.
bool MakeFolder(const std::string& folder) {
    if (g_single) zad::TzfCompoundFileIntf::CreateCompoundFile(rtl::Utf8ToCp1252(Location(folder)));
    zad::TZadLocalSession session;
    session.Open(1);
    session.SetLocation(rtl::Utf8ToCp1252(Location(folder)));
    const bool made = session.OpenDatabase() == 0 && documents::MakeTables(session, kTables) == 0;
    session.Close();
    return made;
}

bool Increments(int writers, int count) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    if (!MakeFolder(folder)) return false;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> children;
    for (int i = 0; i < writers; ++i) {
        children.push_back(std::make_unique<testsupport::ChildProcess>(
            Self(), Args({"incrementer", folder, std::to_string(count)})));
        if (children.back()->ReadLine(kAnswerTimeoutMs) != "ready") return false;
    }
    for (auto& child : children) child->WriteLine("go");
    int refused = 0;
    double fastest = 1e30;
    double slowest = 0;
    double longest = 0;
    std::printf("%d processes x %d increments%s%s\n", writers, count,
                g_single ? " in one file" : " in a folder",
                std::getenv("BELVORA_NO_DISK_SYNC") != nullptr ? " (no disk syncs)" : "");
    for (size_t i = 0; i < children.size(); ++i) {
        std::istringstream done(children[i]->ReadLine(kAnswerTimeoutMs));
        std::string word;
        int own = -1;
        double seconds = 0;
        double one = 0;
        done >> word >> own >> seconds >> one;
        if (word != "done") return false;
        children[i]->Wait();
        refused += own;
        fastest = std::min(fastest, seconds);
        slowest = std::max(slowest, seconds);
        longest = std::max(longest, one);
        std::printf("  process %zu: %.2f s, refused %d, longest increment %.3f s\n", i + 1,
                    seconds, own, one);
    }
    auto opened = OpenFolder(folder, 2);
    if (opened == nullptr) return false;
    const std::string counter = tabletest::ReadRow(opened->Tables.At(2), 1).Name;
    opened->Session.Close();
    const int expected = documents::kFirstDocuments + writers * count - refused;
    std::printf(
        "increments: refused %d, fastest %.2f s, slowest %.2f s, slowest/fastest %.2f, "
        "longest increment %.3f s, counter %s (%s)\n",
        refused, fastest, slowest, slowest / fastest, longest, counter.c_str(),
        counter == "Stand " + std::to_string(expected) ? "exact" : "NOT EXACT");
    return true;
}

// The writer's longest save and its time, beside readers reading meanwhile.
bool TimedWriter(int saves, int readers, double& longest, double& total) {
    testsupport::TempDir dir;
    const std::string folder = dir.path().string();
    if (!MakeFolder(folder)) return false;
    std::vector<std::unique_ptr<testsupport::ChildProcess>> reading;
    for (int i = 0; i < readers; ++i) {
        reading.push_back(std::make_unique<testsupport::ChildProcess>(
            Self(), Args({"reader", folder})));
        if (reading.back()->ReadLine(kAnswerTimeoutMs) != "ready") return false;
    }
    testsupport::ChildProcess writer(
        Self(), Args({"writer", folder, std::to_string(saves)}));
    std::istringstream saved(writer.ReadLine(kAnswerTimeoutMs));
    std::string word;
    int failed = -1;
    saved >> word >> failed >> longest >> total;
    writer.Wait();
    for (auto& reader : reading) {
        reader->WriteLine("stop");
        const std::string reads = reader->ReadLine(kAnswerTimeoutMs);
        reader->Wait();
        std::printf("  reader: %s\n", reads.c_str());
    }
    if (word != "saved") return false;
    if (failed != 0) std::printf("  the writer's saves failed: %d\n", failed);
    return true;
}

bool WriterBesideReaders(int saves) {
    double aloneLongest = 0;
    double aloneTotal = 0;
    double besideLongest = 0;
    double besideTotal = 0;
    if (!TimedWriter(saves, 0, aloneLongest, aloneTotal)) return false;
    if (!TimedWriter(saves, 2, besideLongest, besideTotal)) return false;
    std::printf(
        "a writer of %d saves: alone longest %.3f s (all %.2f s), beside two readers longest "
        "%.3f s (all %.2f s), %.3f s longer\n",
        saves, aloneLongest, aloneTotal, besideLongest, besideTotal, besideLongest - aloneLongest);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[argc - 1]) == "single") {
        g_single = true;
        --argc;
    }
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "incrementer" && argc == 4) return Incrementer(argv[2], std::atoi(argv[3]));
    if (mode == "reader" && argc == 3) return Reader(argv[2]);
    if (mode == "writer" && argc == 4) return Writer(argv[2], std::atoi(argv[3]));
    const int writers = argc > 1 ? std::atoi(argv[1]) : 8;
    const int increments = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int saves = argc > 3 ? std::atoi(argv[3]) : 100;
    if (writers < 1 || increments < 1 || saves < 1) {
        std::fprintf(stderr,
                     "usage: bench_writer_turns [writers] [increments] [saves] [single]\n");
        return 2;
    }
    if (!Increments(writers, increments)) {
        std::fprintf(stderr, "the increments failed\n");
        return 1;
    }
    if (!WriterBesideReaders(saves)) {
        std::fprintf(stderr, "the writer beside readers failed\n");
        return 1;
    }
    return 0;
}
