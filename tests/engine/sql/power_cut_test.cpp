// A loss of power while a writer commits, in the manner of SQLite's crash
// tests: the writer (fork and exec) runs over power_cut_file_system.h, which
// at its k-th changing call throws away any subset of what no sync had made
// durable (whole sectors of every file, in any order; of the changes of
// names a last few, or any one alone) and kills the process. A fresh
// session then finds exactly the last commit that returned, or the one in
// flight (its commit point reached the disk before the call returned):
// never an older one, never a commit in part, never a table refused, no
// commit record left behind, and it takes the next commit.
//
// The commits are the scenarios of power_cut_scenarios.h (documents over
// three tables, a record appended and a record changed without a
// transaction, a transaction over one table, a table made, an index made,
// a table renamed, renamed in other letters only, rebuilt with a column
// added and one dropped, deleted),
// each in a folder and in a single-file database. The sweep takes every
// cut point of two commits, each with a few seeds choosing what a cut
// throws away, and then once for each change of names the cut found
// pending, that change alone dropped; in the suite every n-th point
// (BELVORA_CRASH_STRIDE=1 takes every one, BELVORA_POWER_CUT_SEEDS sets the
// seeds per point, 1 unless set).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/engine/sql/power_cut_scenarios.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/power_cut_file_system.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kHelper = TABLE_CRASH_HELPER;
constexpr const char* kDatabase = "Firma.zdb";
constexpr int kAnswerTimeoutMs = 120000;
constexpr int kCommits = 2;
constexpr int kLast = documents::kFirstDocuments + kCommits;
// Cut points the suite takes of each sweep, about.
constexpr size_t kSuitePoints = 8;

// What a fresh session found after a cut, against the last commit that
// returned.
enum class Found { kLastReturned, kInFlight, kOlder, kMixed, kStuck };

struct Tally {
    int Cuts = 0;
    int Drops = 0;  // cuts that dropped one pending change of names alone
    int PastTheEnd = 0;
    std::map<Found, int> Seen;
};

using Param = std::tuple<std::string, bool>;

class PowerCutTest : public ::testing::TestWithParam<Param> {
protected:
    const powercut::Scenario& Scenario() const {
        return *powercut::FindScenario(std::get<0>(GetParam()));
    }
    bool Single() const { return std::get<1>(GetParam()); }

    void SetUp() override {
        ASSERT_NE(powercut::FindScenario(std::get<0>(GetParam())), nullptr);
        std::filesystem::create_directory(Folder());
        std::filesystem::create_directory(Cut());
        root_ = rtl::Utf8ToCp1252(Folder().string());
        if (Single()) {
            zad::TzfCompoundFileIntf::CreateCompoundFile(
                rtl::Utf8ToCp1252((Folder() / kDatabase).string()));
            root_ += "/" + std::string(kDatabase);
        }
        zad::TZadLocalSession session;
        session.Open(41);
        session.SetLocation(root_);
        ASSERT_EQ(session.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(session, documents::kTables.size()), 0);
        if (Scenario().Setup != nullptr) {
            ASSERT_EQ(Scenario().Setup(session), 0) << session.GetServices()->LastErrorCode;
        }
        session.Close();
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            setup_[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }

    std::filesystem::path Folder() const { return dir_.path() / "db"; }
    std::filesystem::path Cut() const { return dir_.path() / "cut"; }

    void PutBack() {
        for (const std::filesystem::path& folder : {Folder(), Cut()}) {
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
        }
        for (const auto& [name, bytes] : setup_) {
            std::ofstream(Folder() / name, std::ios::binary) << bytes;
        }
    }

    // Runs the writer, cut before its k-th changing call (none for 0),
    // names as PowerCutFileSystem::CutAt takes it. The last commit that
    // returned; calls: the changing calls of a run to its end.
    int Write(int64_t k, uint32_t seed, int32_t names, int64_t* calls = nullptr) {
        std::vector<std::string> args = {Folder().string(),
                                         "powercut",
                                         std::to_string(k),
                                         std::to_string(seed),
                                         std::to_string(zad::TZadLocalSession::kSystemFlags),
                                         Scenario().Name,
                                         std::to_string(kCommits)};
        if (names != testsupport::PowerCutFileSystem::kPrefix) {
            args.push_back("names");
            args.push_back(std::to_string(names));
        }
        if (Single()) args.push_back("single");
        testsupport::ChildProcess child(kHelper, args);
        int returned = documents::kFirstDocuments;
        for (std::string line = child.ReadLine(kAnswerTimeoutMs); !line.empty();
             line = child.ReadLine(kAnswerTimeoutMs)) {
            if (line.rfind("saved ", 0) == 0) returned = std::stoi(line.substr(6));
            if (line.rfind("calls ", 0) == 0 && calls != nullptr) *calls = std::stoll(line.substr(6));
            if (line.rfind("failed", 0) == 0 || line.rfind("open failed", 0) == 0) {
                ADD_FAILURE() << line;
            }
        }
        exit_code_ = child.Wait();
        return returned;
    }

    // The changes of names the last cut found pending.
    int PendingNames() const {
        std::ifstream in(Cut() / "pending");
        int pending = 0;
        in >> pending;
        return pending;
    }

    // What a fresh session finds, against returned; detail: what is wrong.
    Found FreshSessionFinds(int returned, std::string& detail) {
        detail.clear();
        zad::TZadLocalSession session;
        session.Open(42);
        session.SetLocation(root_);
        Found found = Found::kStuck;
        if (const int16_t opened = session.OpenDatabase(); opened < 0) {
            detail = "database refused: " + std::to_string(opened);
            session.Close();
            return found;
        }
        const documents::Tables tables = documents::OpenTables(session, documents::kTables.size(),
                                                               zad::TZadLocalSession::kSystemFlags);
        if (tables.List.empty()) {
            detail = "a table refused: " + std::to_string(session.GetServices()->LastErrorCode);
            session.Close();
            return found;
        }
        const int n = Scenario().Found(session, tables, detail);
        // Every journal was put back or found done: no commit record is
        // needed any more, and none is left.
        const std::vector<std::string> records =
            powercut::detail::NamesStarting(session, "Commit_");
        if (!records.empty()) {
            detail = "a commit record is left: " + records.front();
        } else if (n < 0 || n > kLast || n > returned + 1) {
            found = Found::kMixed;
            if (detail.empty()) detail = "holds commit " + std::to_string(n);
        } else if (n < returned) {
            found = Found::kOlder;
            detail = "holds commit " + std::to_string(n) + ", " + std::to_string(returned) +
                     " had returned";
        } else if (const int16_t next = Scenario().Commit(session, tables, n + 1); next < 0) {
            detail = "the next commit failed: " + std::to_string(next) + " " +
                     std::to_string(session.GetServices()->LastErrorCode);
        } else {
            found = n == returned ? Found::kLastReturned : Found::kInFlight;
        }
        session.Close();
        return found;
    }

    // One cut: written, found, counted; false when it failed.
    bool CutAndFind(int64_t k, uint32_t seed, int32_t names, Tally& tally) {
        SCOPED_TRACE("cut before call " + std::to_string(k) + ", seed " + std::to_string(seed) +
                     (names == testsupport::PowerCutFileSystem::kPrefix
                          ? std::string()
                          : ", pending change of names " + std::to_string(names) + " dropped"));
        PutBack();
        const int returned = Write(k, seed, names);
        std::string detail;
        // A single file's container takes some of its steps on its idle
        // thread, so a run may make fewer calls than the first one: a point
        // past its end is not reached, and the run ends whole.
        if (exit_code_ == 0) {
            ++tally.PastTheEnd;
            EXPECT_EQ(FreshSessionFinds(returned, detail), Found::kLastReturned) << detail;
            return !testing::Test::HasFailure();
        }
        EXPECT_EQ(exit_code_, -1) << "neither cut nor whole";
        const Found found = FreshSessionFinds(returned, detail);
        ++tally.Cuts;
        if (names != testsupport::PowerCutFileSystem::kPrefix) ++tally.Drops;
        ++tally.Seen[found];
        EXPECT_TRUE(found == Found::kLastReturned || found == Found::kInFlight) << detail;
        return !testing::Test::HasFailure();
    }

    testsupport::TempDir dir_;
    zad::AnsiString root_;
    std::map<std::string, std::string> setup_;
    int exit_code_ = 0;
};

size_t Stride(size_t points) {
    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
    if (given.has_value()) return std::max<size_t>(1, static_cast<size_t>(*given));
    return std::max<size_t>(1, points / kSuitePoints);
}

uint32_t Seeds() {
    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_POWER_CUT_SEEDS", 1000, bad);
    return given.has_value() ? std::max<uint32_t>(1, static_cast<uint32_t>(*given)) : 1;
}

std::vector<std::string> ScenarioNames() {
    std::vector<std::string> names;
    for (const powercut::Scenario& scenario : powercut::Scenarios()) names.push_back(scenario.Name);
    return names;
}

INSTANTIATE_TEST_SUITE_P(Commits, PowerCutTest,
                         ::testing::Combine(::testing::ValuesIn(ScenarioNames()),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::get<0>(info.param) +
                                    (std::get<1>(info.param) ? "InOneFile" : "InAFolder");
                         });

}  // namespace

TEST_P(PowerCutTest, EveryCutLeavesTheLastReturnedCommitOrTheOneInFlight) {
    int64_t calls = 0;
    PutBack();
    ASSERT_EQ(Write(0, 0, testsupport::PowerCutFileSystem::kPrefix, &calls), kLast);
    ASSERT_EQ(exit_code_, 0);
    ASSERT_GT(calls, 0);
    std::string detail;
    ASSERT_EQ(FreshSessionFinds(kLast, detail), Found::kLastReturned) << detail;

    const size_t stride = Stride(static_cast<size_t>(calls));
    const uint32_t seeds = Seeds();
    Tally tally;
    for (int64_t k = 1; k <= calls; k += static_cast<int64_t>(stride)) {
        const uint32_t first = static_cast<uint32_t>(k) * 7919u;
        int pending = 0;
        for (uint32_t seed = 1; seed <= seeds; ++seed) {
            if (!CutAndFind(k, first + seed, testsupport::PowerCutFileSystem::kPrefix, tally)) {
                return;
            }
            pending = std::max(pending, PendingNames());
        }
        for (int32_t drop = 0; drop < pending; ++drop) {
            if (!CutAndFind(k, first + 1, drop, tally)) return;
        }
    }
    std::printf(
        "%s %s: %d cuts over %lld calls (every %zu., %u seeds; %d of them one pending "
        "change of names dropped): %d at the last returned commit, %d at the one in "
        "flight, %d older, %d mixed, %d stuck; %d points past a run's end\n",
        Scenario().Name, Single() ? "in one file" : "in a folder", tally.Cuts,
        static_cast<long long>(calls), stride, seeds, tally.Drops, tally.Seen[Found::kLastReturned],
        tally.Seen[Found::kInFlight], tally.Seen[Found::kOlder], tally.Seen[Found::kMixed],
        tally.Seen[Found::kStuck], tally.PastTheEnd);
}
