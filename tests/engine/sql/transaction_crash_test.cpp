// A writer killed at any instant while it saves documents over two or three
// tables, each document in one transaction (fork and exec): killed before
// each changing file call of one transaction's commit in turn (a write also
// halfway through it), and at random calls and random moments of several.
// After each kill a reader that had the tables open all along, without
// opening them again, and then a fresh session find documents 1..n, each
// whole with its positions and the counter agreeing, every index sound;
// both find the same n, and nothing is left behind.
//
// In the suite the sweep kills from the commit's first journal on (the
// calls before it are the undo logs', which the table tests sweep), halfway
// through writes only over two tables, the secure-flush case only in random
// rounds, and a reader watches the random rounds only. With
// BELVORA_FUZZ_ITERATIONS set (a long run by hand) every case sweeps every
// call of the transaction, halfway too, with a reader watching.
//
// The same over the tables of a single-file database: there the calls are
// the container's own (its journal beside the file, its pages, its length;
// the suite takes about twelve of them, long runs every one, halfway too),
// and its background thread writes at moments of its own, so a run may also
// end before its k-th call.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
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
// Documents a random round saves before it is killed.
constexpr int kRandomDocuments = 3;

struct CrashCase {
    size_t Tables;
    uint16_t Flags;
    // In the suite: whether the sweep runs, and kills halfway through
    // writes.
    bool Sweep;
    bool SweepHalfway;
    bool Single = false;  // the tables of a single-file database
};

bool LongRun() {
    return std::getenv("BELVORA_FUZZ_ITERATIONS") != nullptr;
}

class TransactionCrashTest : public ::testing::TestWithParam<CrashCase> {
protected:
    using Snapshot = std::map<std::string, std::string>;

    void SetUp() override {
        root_ = rtl::Utf8ToCp1252(dir_.path().string());
        if (GetParam().Single) {
            zad::TzfCompoundFileIntf::CreateCompoundFile(rtl::Utf8ToCp1252(dir_.File(kDatabase)));
            root_ += "/" + std::string(kDatabase);
        }
        zad::TZadLocalSession session;
        session.Open(41);
        session.SetLocation(root_);
        ASSERT_EQ(session.OpenDatabase(), 0);
        ASSERT_EQ(documents::MakeTables(session, GetParam().Tables), 0);
        session.Close();
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            setup_[entry.path().filename().string()] =
                std::string(std::istreambuf_iterator<char>(in), {});
        }
    }

    void PutBack() {
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            std::filesystem::remove(entry.path());
        }
        for (const auto& [name, bytes] : setup_) {
            std::ofstream(dir_.File(name), std::ios::binary) << bytes;
        }
    }

    std::vector<std::string> HelperArgs(const std::string& scenario, int64_t k, bool halfway,
                                        int count) const {
        std::vector<std::string> args = {dir_.path().string(),
                                         scenario,
                                         std::to_string(k),
                                         halfway ? "1" : "0",
                                         std::to_string(GetParam().Flags),
                                         std::to_string(GetParam().Tables)};
        if (count > 0) args.push_back(std::to_string(count));
        if (GetParam().Single) args.push_back("single");
        return args;
    }

    // Runs the writer: killed before its k-th changing call (k >= 1), or
    // after killAfter when given. Its output lines.
    std::vector<std::string> Write(int64_t k, bool halfway, int count,
                                   std::chrono::microseconds killAfter = {}) {
        testsupport::ChildProcess child(kHelper, HelperArgs("documents", k, halfway, count));
        if (killAfter.count() > 0) {
            std::this_thread::sleep_for(killAfter);
            child.Kill(SIGKILL);
        }
        std::vector<std::string> lines;
        for (std::string line = child.ReadLine(kAnswerTimeoutMs); !line.empty();
             line = child.ReadLine(kAnswerTimeoutMs)) {
            lines.push_back(line);
        }
        exit_code_ = child.Wait();
        return lines;
    }

    std::unique_ptr<testsupport::ChildProcess> StartReader() {
        auto reader =
            std::make_unique<testsupport::ChildProcess>(kHelper, HelperArgs("reader", 0, false, 0));
        EXPECT_EQ(reader->ReadLine(kAnswerTimeoutMs), "ready");
        return reader;
    }

    // The documents the reader finds; -1 (and a failure) when it finds the
    // tables unsound.
    int ReaderFinds(testsupport::ChildProcess& reader) {
        reader.WriteLine("check");
        const std::string answer = reader.ReadLine(kAnswerTimeoutMs);
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;
        return answer.rfind("ok ", 0) == 0 ? std::stoi(answer.substr(3)) : -1;
    }

    // The documents a fresh session finds, which leaves no journal, commit
    // record or undo log behind; -1 (and a failure) when they are unsound.
    int FreshSessionFinds() {
        int n = -1;
        {
            zad::TZadLocalSession session;
            session.Open(42);
            session.SetLocation(root_);
            EXPECT_EQ(session.OpenDatabase(), 0);
            const documents::Tables tables = documents::OpenTables(
                session, GetParam().Tables, zad::TZadLocalSession::kSystemFlags);
            EXPECT_FALSE(tables.List.empty());
            if (!tables.List.empty()) {
                const std::string problem = documents::CheckDocuments(tables, n);
                EXPECT_EQ(problem, "");
                if (!problem.empty()) n = -1;
            }
            if (GetParam().Single) {
                zad::TzfFileSystem& database = *session.GetServices()->DatabaseFileSystem();
                zad::TzfFindFileRec rec;
                for (bool found = database.FindFirst("\\*", 0, rec); found;
                     found = database.FindNext(rec)) {
                    EXPECT_TRUE(LeftBehind(rec.Name).empty()) << rec.Name << " in " << kDatabase;
                }
                database.FindClose(rec);
            }
            session.Close();
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            EXPECT_EQ(LeftBehind(entry.path().filename().string()), "");
        }
        return n;
    }

    // The name when it is a journal, commit record or undo log.
    static std::string LeftBehind(const std::string& name) {
        const std::string ext = std::filesystem::path(name).extension().string();
        return ext == ".jnl" || ext == ".cmt" || ext == ".tra" || ext == ".cjl" ? name : "";
    }

    // One round: the tables as set up, a reader attached, the writer run
    // and killed, then both checks. The documents found.
    int Round(int64_t k, bool halfway, int count, std::chrono::microseconds killAfter = {},
              bool withReader = true) {
        PutBack();
        std::unique_ptr<testsupport::ChildProcess> reader;
        if (withReader) reader = StartReader();
        const std::vector<std::string> lines = Write(k, halfway, count, killAfter);
        if (killAfter.count() == 0 && !GetParam().Single) {
            EXPECT_EQ(exit_code_, -1) << "not killed: " << (lines.empty() ? "" : lines[0]);
        }
        ++rounds_;
        if (!withReader) return FreshSessionFinds();
        const int seen = ReaderFinds(*reader);
        reader.reset();
        EXPECT_EQ(FreshSessionFinds(), seen);
        return seen;
    }

    testsupport::TempDir dir_;
    zad::AnsiString root_;
    Snapshot setup_;
    int exit_code_ = 0;
    int rounds_ = 0;
};

INSTANTIATE_TEST_SUITE_P(
    Documents, TransactionCrashTest,
    ::testing::Values(CrashCase{2, zad::TZadLocalSession::kSystemFlags, true, true},
                      CrashCase{3, zad::TZadLocalSession::kSystemFlags, true, false},
                      CrashCase{2, zad::TZadLocalSession::kSystemFlags | 0x200, false, false},
                      CrashCase{2, zad::TZadLocalSession::kSystemFlags, true, false, true},
                      CrashCase{3, zad::TZadLocalSession::kSystemFlags | 0x200, false, false,
                                true}),
    [](const auto& info) {
        return std::to_string(info.param.Tables) + "Tables" +
               (info.param.Flags & 0x200 ? "Synced" : "") + (info.param.Single ? "InOneFile" : "");
    });

}  // namespace

TEST_P(TransactionCrashTest, EveryKillLeavesADocumentWholeOrAbsent) {
    if (!GetParam().Sweep && !LongRun()) GTEST_SKIP() << "swept in long runs";
    const std::vector<std::string> counted = Write(0, false, 1);
    ASSERT_EQ(exit_code_, 0) << (counted.empty() ? "" : counted[0]);
    ASSERT_FALSE(counted.empty());
    ASSERT_EQ(counted[0].rfind("calls ", 0), 0u) << counted[0];
    const int64_t calls = std::stoll(counted[0].substr(6));
    ASSERT_EQ(static_cast<int64_t>(counted.size()), calls + 1);
    ASSERT_EQ(FreshSessionFinds(), documents::kFirstDocuments + 1);

    // In a single-file database every call is the container's.
    int64_t first = 1;
    while (!LongRun() && !GetParam().Single && first < calls &&
           counted[static_cast<size_t>(first)].find(".jnl") == std::string::npos) {
        ++first;
    }
    // The container's calls are many: the suite takes about twelve of them.
    const int64_t step =
        GetParam().Single && !LongRun() ? std::max<int64_t>(1, (calls - first + 1) / 12) : 1;
    int absent = 0;
    int whole = 0;
    for (int64_t k = first; k <= calls; k += step) {
        const std::string& call = counted[static_cast<size_t>(k)];
        for (const bool halfway : {false, true}) {
            if (halfway &&
                (call.rfind("call write ", 0) != 0 || !(GetParam().SweepHalfway || LongRun()))) {
                continue;
            }
            SCOPED_TRACE("killed at " + std::to_string(k) + (halfway ? " halfway: " : ": ") + call);
            const int n = Round(k, halfway, 1, {}, LongRun());
            EXPECT_TRUE(n == documents::kFirstDocuments || n == documents::kFirstDocuments + 1);
            absent += n == documents::kFirstDocuments ? 1 : 0;
            whole += n == documents::kFirstDocuments + 1 ? 1 : 0;
            if (HasFailure()) return;
        }
    }
    std::cout << "[ sweep    ] " << calls << " changing calls, " << rounds_ << " kills from call "
              << first << "\n";
    // The sweep reached both sides of the commit point.
    EXPECT_GT(absent, 0);
    EXPECT_GT(whole, 0);
}

TEST_P(TransactionCrashTest, RandomKillsOverSeveralDocuments) {
    const testsupport::FuzzRun run = testsupport::FuzzRunFromEnvironment(3, 3601);
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> counted = Write(0, false, kRandomDocuments);
    const auto duration = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - start);
    ASSERT_EQ(exit_code_, 0) << (counted.empty() ? "" : counted[0]);
    const int64_t calls = std::stoll(counted.at(0).substr(6));
    std::mt19937 random(run.Seed);
    for (int i = 0; i < run.Count; ++i) {
        // Half the rounds die at a changing call, half at any moment.
        const bool atCall = i % 2 == 0;
        const int64_t k = 1 + static_cast<int64_t>(random() % static_cast<uint64_t>(calls));
        const bool halfway = random() % 2 == 0;
        const auto after =
            std::chrono::microseconds(1 + random() % static_cast<uint64_t>(duration.count()));
        SCOPED_TRACE("round " + std::to_string(i) + ": " +
                     (atCall ? "call " + std::to_string(k) + (halfway ? " halfway" : "")
                             : std::to_string(after.count()) + " us"));
        const int n =
            atCall ? Round(k, halfway, kRandomDocuments) : Round(0, false, kRandomDocuments, after);
        EXPECT_GE(n, documents::kFirstDocuments);
        EXPECT_LE(n, documents::kFirstDocuments + kRandomDocuments);
        if (HasFailure()) return;
        // A long run by hand tells how far it got.
        if (LongRun()) {
            std::cout << "[ round    ] " << rounds_ << ": " << n << " documents" << std::endl;
        }
    }
    std::cout << "[ random   ] " << rounds_ << " kills over " << calls << " changing calls\n";
}

// A writer killed while it holds every table: between two saves (its write
// levels kept, nothing pending), with its transaction open, or inside its
// commit (in a folder right after the commit record got its name, and right
// after it was deleted; in a single file halfway through the container's
// calls). A survivor attached all along then writes to every table and
// reads them: no wait for a table lock runs out its tries (the life signs
// tell at the first conflict that the holder is gone), every table comes
// back at one state, and a fresh session finds the same.
TEST_P(TransactionCrashTest, ASurvivorGoesOnAtOnceWhenAWriterDiedHoldingEveryTable) {
    struct Kill {
        std::string What;
        std::string Scenario;  // of a holder killed once it says "holding"
        int64_t Call;          // else: the writer killed before this call
        int Documents;         // what the tables hold after the recovery
    };
    std::vector<Kill> kills = {
        {"between two saves", "between", 0, documents::kFirstDocuments + 1},
        {"with its transaction open", "hold", 0, documents::kFirstDocuments}};
    const std::vector<std::string> counted = Write(0, false, 1);
    ASSERT_EQ(exit_code_, 0) << (counted.empty() ? "" : counted[0]);
    if (GetParam().Single) {
        // The container's calls name no table file: halfway through them.
        const auto calls = static_cast<int64_t>(counted.size()) - 1;
        ASSERT_GT(calls, 1);
        kills.push_back({"before call " + std::to_string(calls / 2 + 1) + " of " +
                             std::to_string(calls),
                         "", calls / 2 + 1, -1});
    } else {
        int64_t named = 0;
        int64_t deleted = 0;
        for (size_t k = 1; k < counted.size(); ++k) {
            if (counted[k].find(".cmt") == std::string::npos) continue;
            if (counted[k].rfind("call publish ", 0) == 0) named = static_cast<int64_t>(k);
            if (counted[k].rfind("call delete ", 0) == 0) deleted = static_cast<int64_t>(k);
        }
        ASSERT_GT(named, 0);
        ASSERT_GT(deleted, named);
        for (const int64_t k : {named, deleted}) {
            kills.push_back({"after " + counted[static_cast<size_t>(k)], "", k + 1,
                             documents::kFirstDocuments + (k == deleted ? 1 : 0)});
        }
    }
    for (const Kill& kill : kills) {
        SCOPED_TRACE("killed " + kill.What);
        PutBack();
        std::unique_ptr<testsupport::ChildProcess> survivor = StartReader();
        std::chrono::steady_clock::time_point killed;
        if (!kill.Scenario.empty()) {
            testsupport::ChildProcess holder(kHelper, HelperArgs(kill.Scenario, 0, false, 0));
            ASSERT_EQ(holder.ReadLine(kAnswerTimeoutMs), "holding");
            holder.Kill(SIGKILL);
            EXPECT_EQ(holder.Wait(), -1);
            killed = std::chrono::steady_clock::now();
        } else {
            const std::vector<std::string> lines = Write(kill.Call, false, 1);
            killed = std::chrono::steady_clock::now();
            ASSERT_EQ(exit_code_, -1) << "not killed: " << (lines.empty() ? "" : lines[0]);
        }
        // In a single file the kill's moment among the container's calls
        // decides whether the document was committed.
        const int before = kill.Documents >= 0 ? kill.Documents : ReaderFinds(*survivor);
        EXPECT_TRUE(before == documents::kFirstDocuments ||
                    before == documents::kFirstDocuments + 1)
            << before;
        const int next = before + 1;
        survivor->WriteLine("write");
        EXPECT_EQ(survivor->ReadLine(kAnswerTimeoutMs), "saved " + std::to_string(next));
        EXPECT_EQ(ReaderFinds(*survivor), next);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - killed);
        survivor->WriteLine("waits");
        EXPECT_EQ(survivor->ReadLine(kAnswerTimeoutMs), "waits 0");
        std::cout << "[ survivor ] killed " << kill.What << ": wrote and read every table "
                  << took.count() << " ms after the kill\n";
        survivor.reset();
        EXPECT_EQ(FreshSessionFinds(), next);
        if (HasFailure()) return;
    }
}
