// Reads, updates and deletes over damaged index and data files always end.
// A walk over an index whose keys disagree with their records (a changed
// byte in the index, or in a record's indexed field) once went round for
// ever, the result growing without bound: the walk now goes on from the
// tree's own keys, which must come strictly in order, and takes no more
// keys than the tree has room for; otherwise the read answers 2 naming the
// index's file and the table refuses writes until it is repaired.
//
// The sweep damages each file of a small table (every n-th byte changed,
// the file cut at every n-th length; the first and last bytes whole) and
// runs reads, an update and a delete on every variant: each ends, with a
// result no larger than the table, or with a failure. In the suite n keeps
// the run short; BELVORA_CRASH_STRIDE=1 takes every byte, by hand, and
// BELVORA_SWEEP_SHARD=k/n only the offsets that leave k divided by n (a run
// by hand split over processes). A variant that runs on ends the run
// after half a minute, naming itself.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/spare_files.h"
#include "tests/engine/sql/statement_fixture.h"
#include "tests/support/fuzz_run.h"

namespace statementtest {
namespace {

using FileSet = std::map<std::string, std::string>;

// Variants the sweep takes in the suite, about, and the bytes at each end of
// a file it takes whole.
constexpr size_t kSuiteVariants = 300;
constexpr size_t kEdgeBytes = 4;
// A variant running this long (each takes well under a second) has gone
// round: the run ends naming it.
constexpr auto kVariantLimit = std::chrono::seconds(30);

// Ends the process, naming what it was doing, when one variant runs past
// kVariantLimit; a loop inside the engine would otherwise hold the suite
// until its time-out without telling which damage led there.
class RunawayGuard {
public:
    RunawayGuard() : thread_([this] { Watch(); }) {}
    ~RunawayGuard() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    void Start(std::string what) {
        std::lock_guard lock(mutex_);
        what_ = std::move(what);
        until_ = std::chrono::steady_clock::now() + kVariantLimit;
        running_ = true;
    }
    void Stop() {
        std::lock_guard lock(mutex_);
        running_ = false;
    }

private:
    void Watch() {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            wake_.wait_for(lock, std::chrono::seconds(1));
            if (running_ && std::chrono::steady_clock::now() > until_) {
                std::cerr << "runs on and on, round and round: " << what_ << std::endl;
                std::abort();
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool running_ = false;
    std::string what_;
    std::chrono::steady_clock::time_point until_;
    std::thread thread_;
};

struct Outcome {
    int32_t Result = 0;
    int16_t Code = 0;  // the message code of the session's last error when it failed
    std::string Message;
    size_t Rows = 0;
};

// T (A INTEGER, S VARCHAR(30), M LONGVARCHAR), unique index UA on A, index
// IS1 on S, rows i = 1..n: (i, 'name' + i * 7919 mod 1000, a memo).
class DamagedReadsTest : public StatementTest {
protected:
    void Fill(int rows) {
        rows_ = rows;
        ASSERT_GE(Run(u"CREATE TABLE T (A INTEGER, S VARCHAR(30), M LONGVARCHAR)"), 0) << Message();
        ASSERT_GE(Run(u"CREATE UNIQUE INDEX UA ON T (A)"), 0) << Message();
        ASSERT_GE(Run(u"CREATE INDEX IS1 ON T (S)"), 0) << Message();
        ASSERT_EQ(session->StartTransaction(), 0);
        for (int i = 1; i <= rows; ++i) {
            const std::string n = std::to_string(i);
            const std::string text = "INSERT INTO T VALUES (" + n + ", 'name" +
                                     std::to_string(i * 7919 % 1000) + "', 'memo text number " +
                                     n + " " + n + " " + n + " " + n + "')";
            ASSERT_EQ(Run(std::u16string(text.begin(), text.end())), 1) << Message();
        }
        ASSERT_EQ(session->EndTransaction(true), 0);
        Drop();
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            const std::string name = entry.path().filename().string();
            if (!name.starts_with("T")) continue;
            std::ifstream in(entry.path(), std::ios::binary);
            pristine_[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        ASSERT_EQ(pristine_.count("T.dat"), 1u);
        ASSERT_EQ(pristine_.count("T!UA.ind"), 1u);
    }
    // The table's files as given, nothing else of it left.
    void WriteFiles(const FileSet& files) {
        for (const auto& [name, bytes] : pristine_) std::filesystem::remove(dir.File(name));
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            if (entry.path().filename().string().starts_with("T")) std::filesystem::remove(entry.path());
        }
        for (const auto& [name, bytes] : files) {
            std::ofstream(dir.File(name), std::ios::binary) << bytes;
        }
    }
    void Reopen() {
        session = std::make_unique<zad::TZadLocalSession>();
        session->Open(41);
        session->SetLocation(root);
        ASSERT_EQ(session->OpenDatabase(), 0) << Message();
    }
    void Drop() {
        statements.clear();
        session->Close();
        session.reset();
    }
    Outcome Attempt(std::u16string_view text) {
        zad::TZadStatement& statement = NewStatement();
        Outcome outcome;
        outcome.Result = Run(statement, text);
        if (outcome.Result < 0) {
            outcome.Code = static_cast<int16_t>(-LastError());
            outcome.Message = Message();
        } else if (statement.GetResultRelationNo() != 0) {
            outcome.Rows = Result(statement).size();
        }
        return outcome;
    }
    // The outcome is an answer the damage allows: rows no more than the
    // table holds, or a failure told with its message.
    void ExpectBounded(const Outcome& outcome, const std::string& what) {
        if (outcome.Result >= 0) {
            EXPECT_LE(outcome.Rows, static_cast<size_t>(rows_)) << what;
            EXPECT_LE(outcome.Result, rows_) << what;
        } else {
            EXPECT_GT(outcome.Code, 0) << what;
            EXPECT_FALSE(outcome.Message.empty()) << what;
        }
    }

    FileSet pristine_;
    int rows_ = 0;
};

// The damages that sent reads round (one byte of the unique index one
// higher, one byte of a record's indexed field changed): each statement
// ends. Where the walk meets keys out of order the read fails naming the
// index (2 with its file, or 91 with its name where the tree's own step
// finds them), and the table then refuses writes until it is repaired.
TEST_F(DamagedReadsTest, ReadsThatWentRoundEnd) {
    Fill(400);
    struct Case {
        const char* File;
        size_t At;
        bool Xor;  // else one higher
        const char16_t* Statement;
    };
    const Case cases[] = {
        {"T!UA.ind", 4112, false, u"SELECT * FROM T WHERE A > 350"},
        {"T!UA.ind", 10560, false, u"SELECT * FROM T WHERE A > 350"},
        {"T!UA.ind", 11248, false, u"SELECT * FROM T WHERE A > 350"},
        {"T!UA.ind", 4112, false, u"DELETE FROM T WHERE A > 390"},
        {"T!UA.ind", 11328, false, u"DELETE FROM T WHERE A > 390"},
        {"T.dat", 2736, true, u"UPDATE T SET S = 'zzz' WHERE A < 50"},
        {"T.dat", 3392, true, u"UPDATE T SET S = 'zzz' WHERE A < 50"},
    };
    RunawayGuard guard;
    int outOfOrder = 0;
    for (const Case& c : cases) {
        const std::string what = std::string(c.File) + " byte " + std::to_string(c.At) + ": " +
                                 rtl::WideToAnsi(zad::WideString(c.Statement));
        SCOPED_TRACE(what);
        FileSet files = pristine_;
        char& byte = files[c.File][c.At];
        byte = static_cast<char>(c.Xor ? byte ^ 0xA5 : byte + 1);
        WriteFiles(files);
        guard.Start(what);
        Reopen();
        const Outcome outcome = Attempt(c.Statement);
        guard.Stop();
        ExpectBounded(outcome, what);
        if (outcome.Result < 0) {
            EXPECT_TRUE((outcome.Code == 2 && outcome.Message.find("T!UA.ind") != std::string::npos) ||
                        (outcome.Code == 91 && outcome.Message.find("\"UA\"") != std::string::npos))
                << outcome.Message;
            ++outOfOrder;
            EXPECT_LT(Attempt(u"INSERT INTO T VALUES (1000, 'neu', 'x')").Result, 0);
        }
        Drop();
    }
    EXPECT_GT(outOfOrder, 0);
}

TEST_F(DamagedReadsTest, EveryDamageOfAnIndexOrDataFileEnds) {
    Fill(60);
    const std::u16string statements[] = {
        u"SELECT * FROM T WHERE A > 20",         u"SELECT * FROM T WHERE S > 'name5'",
        u"SELECT COUNT(*) FROM T",               u"UPDATE T SET S = 'zzz' WHERE A < 15",
        u"DELETE FROM T WHERE A > 50",
    };
    size_t variants = 0;
    for (const auto& [name, bytes] : pristine_) variants += 2 * bytes.size();
    bool bad = false;
    const auto given = testsupport::EnvironmentNumber("BELVORA_CRASH_STRIDE", 1 << 20, bad);
    ASSERT_FALSE(bad);
    const size_t stride =
        given.has_value() ? std::max<size_t>(1, *given) : std::max<size_t>(1, variants / kSuiteVariants);
    size_t shard = 0;
    size_t shards = 1;
    if (const char* text = std::getenv("BELVORA_SWEEP_SHARD"); text != nullptr) {
        ASSERT_TRUE(std::sscanf(text, "%zu/%zu", &shard, &shards) == 2 && shards > 0 && shard < shards)
            << "BELVORA_SWEEP_SHARD is k/n with k < n, not " << text;
    }
    RunawayGuard guard;
    std::map<std::string, int> seen;
    size_t taken = 0;
    for (const auto& [name, whole] : pristine_) {
        for (size_t at = 0; at < whole.size(); ++at) {
            if (!(stride == 1 || at < kEdgeBytes || at + kEdgeBytes >= whole.size() || at % stride == 0))
                continue;
            if (at % shards != shard) continue;
            std::string changed = whole;
            changed[at] = static_cast<char>(changed[at] ^ 0xA5);
            for (const auto& [kind, bytes] :
                 {std::pair{"cut at ", whole.substr(0, at)}, std::pair{"byte changed at ", changed}}) {
                const std::string what = name + " " + kind + std::to_string(at);
                FileSet files = pristine_;
                files[name] = bytes;
                WriteFiles(files);
                ++taken;
                Reopen();
                for (const std::u16string& text : statements) {
                    const std::string step = what + ": " + rtl::WideToAnsi(zad::WideString(text));
                    guard.Start(step);
                    const Outcome outcome = Attempt(text);
                    guard.Stop();
                    ExpectBounded(outcome, step);
                    ++seen[outcome.Result >= 0 ? "answered" : "failed " + std::to_string(outcome.Code)];
                }
                Drop();
                if (HasFailure()) return;
            }
        }
    }
    std::cout << "[ sweep    ] " << taken << " variants of " << variants << ", every " << stride
              << ":";
    for (const auto& [outcome, count] : seen) std::cout << " " << outcome << " " << count << ";";
    std::cout << "\n";
}

}  // namespace
}  // namespace statementtest
