// A loss of power while a writer saves documents over three tables, each
// document one commit, in the manner of SQLite's crash tests: the writer
// (fork and exec) runs over power_cut_file_system.h, which at its k-th
// changing call throws away any subset of what no sync had made durable
// (whole sectors of every file, in any order; the last changes of names)
// and kills the process. A fresh session then finds documents 1..n, each
// whole with its positions and the counter agreeing, every index sound:
// n is the last document whose commit returned, the one before it (a commit
// point that had not reached the disk, as SQLite's default journal allows),
// or the one being saved (its commit point reached the disk before the
// call returned); never a document in part, never a table refused.
//
// The sweep takes every cut point of two commits (in a folder and in a
// single-file database), each with a few seeds; in the suite every n-th
// point (BELVORA_CRASH_STRIDE=1 takes every one, BELVORA_POWER_CUT_SEEDS
// sets the seeds per point, 1 unless set).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "engine/sql/local_session.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/sql/document_rows.h"
#include "tests/support/child_process.h"
#include "tests/support/fuzz_run.h"
#include "tests/support/temp_dir.h"

namespace {

const std::string kHelper = TABLE_CRASH_HELPER;
constexpr const char* kDatabase = "Firma.zdb";
constexpr int kAnswerTimeoutMs = 120000;
constexpr int kDocuments = 2;
constexpr size_t kTables = 3;
// Cut points the suite takes of each sweep, about (each a writer and a
// fresh session's check: the two sweeps take well under a minute).
constexpr size_t kSuitePoints = 12;

class PowerCutTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        std::filesystem::create_directory(Folder());
        std::filesystem::create_directory(dir_.path() / "cut");
        root_ = rtl::Utf8ToCp1252(Folder().string());
        if (GetParam()) {
            zad::TzfCompoundFileIntf::CreateCompoundFile(
                rtl::Utf8ToCp1252((Folder() / kDatabase).string()));
            root_ += "/" + std::string(kDatabase);
        }
        zad::TZadLocalSession session;
        session.Open(41);
        session.SetLocation(root_);
        ASSERT_EQ(session.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(session, kTables), 0);
        session.Close();
        for (const auto& entry : std::filesystem::directory_iterator(Folder())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            setup_[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }

    std::filesystem::path Folder() const { return dir_.path() / "db"; }

    void PutBack() {
        for (const char* folder : {"db", "cut"}) {
            std::filesystem::remove_all(dir_.path() / folder);
            std::filesystem::create_directory(dir_.path() / folder);
        }
        for (const auto& [name, bytes] : setup_) {
            std::ofstream(Folder() / name, std::ios::binary) << bytes;
        }
    }

    // Runs the writer, cut before its k-th changing call (none for 0). The
    // last document whose commit returned; calls: the changing calls of a
    // run to its end.
    int Write(int64_t k, uint32_t seed, int64_t* calls = nullptr) {
        std::vector<std::string> args = {Folder().string(),
                                         "powercut",
                                         std::to_string(k),
                                         std::to_string(seed),
                                         std::to_string(zad::TZadLocalSession::kSystemFlags),
                                         std::to_string(kTables),
                                         std::to_string(kDocuments)};
        if (GetParam()) args.push_back("single");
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

    // The documents a fresh session finds; -1 (and a failure) when the
    // tables are unsound or refused.
    int FreshSessionFinds() {
        int n = -1;
        zad::TZadLocalSession session;
        session.Open(42);
        session.SetLocation(root_);
        EXPECT_EQ(session.OpenDatabase(), 0);
        const documents::Tables tables =
            documents::OpenTables(session, kTables, zad::TZadLocalSession::kSystemFlags);
        EXPECT_FALSE(tables.List.empty()) << session.GetServices()->LastErrorCode;
        if (!tables.List.empty()) {
            const std::string problem = documents::CheckDocuments(tables, n);
            EXPECT_EQ(problem, "");
            if (!problem.empty()) n = -1;
        }
        session.Close();
        return n;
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

INSTANTIATE_TEST_SUITE_P(Documents, PowerCutTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "InOneFile" : "InAFolder"; });

}  // namespace

TEST_P(PowerCutTest, EveryCutLeavesTheLastCommitOrTheOneBeforeNeverAMix) {
    int64_t calls = 0;
    PutBack();
    ASSERT_EQ(Write(0, 0, &calls), documents::kFirstDocuments + kDocuments);
    ASSERT_EQ(exit_code_, 0);
    ASSERT_GT(calls, 0);
    ASSERT_EQ(FreshSessionFinds(), documents::kFirstDocuments + kDocuments);

    const size_t stride = Stride(static_cast<size_t>(calls));
    const uint32_t seeds = Seeds();
    // Found relative to the last returned: -1, 0, +1.
    std::map<int, int> outcomes;
    int rounds = 0;
    int notReached = 0;
    for (int64_t k = 1; k <= calls; k += static_cast<int64_t>(stride)) {
        for (uint32_t seed = 1; seed <= seeds; ++seed) {
            SCOPED_TRACE("cut before call " + std::to_string(k) + ", seed " + std::to_string(seed));
            PutBack();
            const int returned = Write(k, static_cast<uint32_t>(k) * 7919u + seed);
            // A single file's container takes some of its steps on its idle
            // thread, so a run may make fewer calls than the first one: a
            // point past its end is not reached, and the run ends whole.
            if (exit_code_ == 0) {
                ++notReached;
                EXPECT_EQ(FreshSessionFinds(), returned);
                continue;
            }
            EXPECT_EQ(exit_code_, -1) << "neither cut nor whole";
            const int found = FreshSessionFinds();
            ++rounds;
            EXPECT_GE(found, returned - 1);
            EXPECT_LE(found, std::min(returned + 1, documents::kFirstDocuments + kDocuments));
            ++outcomes[found - returned];
            if (HasFatalFailure() || testing::Test::HasFailure()) return;
        }
    }
    std::printf("%d cuts over %lld calls (every %zu., %u seeds): %d the one before, %d the last "
                "returned, %d the one being saved; %d points past a run's end\n",
                rounds, static_cast<long long>(calls), stride, seeds, outcomes[-1], outcomes[0],
                outcomes[1], notReached);
}
