// The lock file between real processes: each session of the test table
// runs in a helper program started with fork and exec, as a workstation
// sharing the folder would, and sessions are killed with SIGKILL. A writer
// killed inside its transaction is the engine table's test
// (tests/engine/sql/engine_table_kill_test.cpp and the crash sweep).

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_table.h"

using namespace zad;
using testsupport::TestRow;
using testsupport::TestTable;

namespace {

const std::string kHelper = TABLE_SESSION_HELPER;
// Failure guards only: every wait below ends as soon as its answer comes.
constexpr int kAnswerTimeoutMs = 120000;
constexpr auto kConditionTimeout = std::chrono::seconds(60);

// One session in a process of its own.
class Helper {
public:
    Helper(const std::filesystem::path& folder, const std::string& table, uint32_t id)
        : child_(kHelper, {folder.string(), table, std::to_string(id)}) {}

    void Send(const std::string& command) { child_.WriteLine(command); }
    std::string Answer() { return child_.ReadLine(kAnswerTimeoutMs); }
    std::string Ask(const std::string& command) {
        Send(command);
        return Answer();
    }
    // Dies on the spot: no destructor runs, nothing is closed or flushed.
    void Kill() {
        child_.Kill(SIGKILL);
        child_.Wait();
    }

private:
    testsupport::ChildProcess child_;
};

const std::vector<TestRow> kRows = {{1, "eins"}, {2, "zwei"}, {3, "drei"}};

class LockProcessTest : public ::testing::Test {
protected:
    LockProcessTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    std::unique_ptr<Helper> Start(uint32_t id, const std::string& table = "kunden") {
        auto helper = std::make_unique<Helper>(dir_.path(), table, id);
        EXPECT_EQ(helper->Ask("open"), "open");
        return helper;
    }
    std::unique_ptr<TestTable> Table(uint32_t id, const std::string& table = "kunden") {
        auto t = std::make_unique<TestTable>(fs_, table, id);
        t->Open();
        return t;
    }
    std::vector<TestRow> RowsOf(TestTable& table) {
        EXPECT_TRUE(table.BeginRead());
        std::vector<TestRow> rows = table.Rows();
        table.EndRead();
        return rows;
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }
    // Polls a condition another process makes true; the timeout only guards
    // against a test that would otherwise hang.
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kConditionTimeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    void Put(const std::string& name, const std::string& bytes) const {
        std::ofstream(dir_.File(name), std::ios::binary | std::ios::trunc) << bytes;
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

}  // namespace

// Four processes increment one counter 1,000 times each under the write
// lock. Each flushes before it lets go and refreshes when the change counter
// says another one wrote, so no increment is lost.
TEST_F(LockProcessTest, NoUpdateIsLost) {
    constexpr int kProcesses = 4;
    constexpr int kIncrements = 1000;
    TestTable::Create(fs_, "kunden", {{0, "Zähler"}});
    std::vector<std::unique_ptr<Helper>> helpers;
    for (int i = 0; i < kProcesses; ++i) helpers.push_back(Start(static_cast<uint32_t>(i + 1)));
    for (auto& h : helpers) h->Send("increment " + std::to_string(kIncrements));
    for (auto& h : helpers) EXPECT_EQ(h->Answer(), "done");
    for (auto& h : helpers) EXPECT_EQ(h->Ask("close"), "closed");
    auto table = Table(99);
    EXPECT_EQ(RowsOf(*table)[0].value, kProcesses * kIncrements);
    table->Close();
    EXPECT_FALSE(Exists("kunden.net"));
    EXPECT_FALSE(Exists("kunden.mov"));
}

// Two readers; a writer waits; a fourth reader is refused while it waits;
// the writer gets the lock when the readers are gone. Then the only reader
// upgrades at once.
TEST_F(LockProcessTest, ReadersAWaitingWriterAndARefusedReader) {
    TestTable::Create(fs_, "kunden", kRows);
    auto a = Start(1);
    auto b = Start(2);
    auto c = Start(3);
    auto d = Start(4);
    TZadLockFile watcher(&fs_);
    watcher.SetSessionId(9);
    watcher.Open("kunden.dat", false);

    EXPECT_EQ(a->Ask("lock 1 nowait"), "granted");
    EXPECT_EQ(b->Ask("lock 1 nowait"), "granted");
    c->Send("lock 2 wait");
    ASSERT_TRUE(WaitUntil([&] { return watcher.GetLockInfo().WaitingWriters == 1; }));
    EXPECT_EQ(watcher.GetLockInfo().LockState, 2);
    EXPECT_EQ(d->Ask("lock 1 nowait"), "refused");
    EXPECT_EQ(a->Ask("unlock 1"), "unlocked");
    EXPECT_EQ(b->Ask("unlock 1"), "unlocked");
    EXPECT_EQ(c->Answer(), "granted");
    EXPECT_EQ(watcher.GetLockInfo().LockState, -1);
    EXPECT_EQ(watcher.GetLockInfo().WaitingWriters, 0);
    EXPECT_EQ(c->Ask("unlock 2"), "unlocked");

    EXPECT_EQ(a->Ask("lock 1 nowait"), "granted");
    EXPECT_EQ(a->Ask("lock 2 nowait"), "granted");  // the only reader upgrades
    EXPECT_EQ(b->Ask("lock 1 nowait"), "refused");
    EXPECT_EQ(a->Ask("unlock 2"), "unlocked");
    EXPECT_EQ(b->Ask("lock 1 nowait"), "granted");
    EXPECT_EQ(c->Ask("lock 1 nowait"), "granted");
    EXPECT_EQ(b->Ask("lock 2 nowait"), "refused");  // a second reader stops the upgrade
    watcher.Close();
}

// A process killed while it held a read lock leaves its entry behind; the
// next session clears it, and the lock it held is gone with it.
TEST_F(LockProcessTest, AKilledSessionsEntryIsClearedByTheNext) {
    TestTable::Create(fs_, "kunden", kRows);
    auto doomed = Start(5);
    ASSERT_EQ(doomed->Ask("lock 1 nowait"), "granted");
    doomed->Kill();
    ASSERT_TRUE(Exists("kunden.net"));
    auto table = Table(6);
    EXPECT_EQ(table->LockFile().LiveSessionCount(), 1);
    EXPECT_EQ(table->LockFile().GetLockInfo().LockState, 0);
    EXPECT_TRUE(table->BeginWrite(true));
    table->EndWrite();
    table->Close();
    EXPECT_FALSE(Exists("kunden.net"));
    EXPECT_FALSE(Exists("kunden.mov"));
}

// Sessions leaving at the same time: whichever is last deletes the files.
TEST_F(LockProcessTest, TheLastSessionToLeaveDeletesTheFiles) {
    TestTable::Create(fs_, "kunden", kRows);
    std::vector<std::unique_ptr<Helper>> helpers;
    for (uint32_t id = 1; id <= 4; ++id) helpers.push_back(Start(id));
    for (auto& h : helpers) h->Send("close");
    for (auto& h : helpers) EXPECT_EQ(h->Answer(), "closed");
    EXPECT_FALSE(Exists("kunden.net"));
    EXPECT_FALSE(Exists("kunden.mov"));
}

// A helper that died fails the test that talks to it; it does not end the
// test program on the spot.
TEST_F(LockProcessTest, AHelperThatDiedAnswersNothing) {
    testsupport::ChildProcess gone(kHelper, {});  // no arguments: it exits
    EXPECT_EQ(gone.Wait(), 2);
    EXPECT_FALSE(gone.WriteLine("open"));
    EXPECT_EQ(gone.ReadLine(kAnswerTimeoutMs), "");
}

TEST_F(LockProcessTest, LockFileErrors) {
    TestTable::Create(fs_, "kunden", kRows);
    {
        // A lock file of version 5.
        std::string header(kLockHeaderSize, '\0');
        TzfMemory::WriteInteger(header.data(), 0, static_cast<int32_t>(kLockFileMagic));
        TzfMemory::WriteWord(header.data(), 4, 5);
        Put("kunden.net", header);
        Helper refused(dir_.path(), "kunden", 1);
        EXPECT_EQ(refused.Ask("open"), "error " + std::to_string(kMsgLockFileInvalid));
        std::filesystem::remove(dir_.path() / "kunden.net");
    }
    // A reader beside a writer: b lives, and its entry claims the write lock.
    auto a = Start(1);
    auto b = Start(2);
    ASSERT_EQ(a->Ask("lock 1 nowait"), "granted");
    std::fstream file(dir_.File("kunden.net"), std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(kLockHeaderSize + kLockEntrySize + 49);
    file.put(static_cast<char>(kTableLockWrite));
    file.close();
    TZadLockFile third(&fs_);
    third.SetSessionId(3);
    try {
        third.Open("kunden.dat", false);
        ADD_FAILURE() << "opened";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), kMsgNetworkError);
    }
}
