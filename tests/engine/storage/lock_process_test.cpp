// The lock file and the redo log between real processes: each session of
// the test table runs in a helper program started with fork and exec, as a
// workstation sharing the folder would, and a writer is killed with SIGKILL
// in the middle of its transaction.

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/redo_log.h"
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
    // A writer that changed rows 1 and 2 and appended one (all logged, and
    // flushed to the files) and was then killed inside its transaction.
    void KillWriterInTransaction(const std::string& table) {
        auto writer = Start(7, table);
        ASSERT_EQ(writer->Ask("begin"), "begun");
        ASSERT_EQ(writer->Ask("update 1 10 zehn"), "updated");
        ASSERT_EQ(writer->Ask("append 4 vier"), "appended 4");
        ASSERT_EQ(writer->Ask("delete 2"), "deleted");  // row 4 moves to 2
        ASSERT_EQ(writer->Ask("update 2 40 vierzig"), "updated");
        ASSERT_EQ(writer->Ask("flush"), "flushed");
        writer->Kill();
        ASSERT_TRUE(Exists(table + ".tra"));
    }
    // The rows as the killed writer left them in the files.
    static std::vector<TestRow> WriterRows() {
        return {{10, "zehn"}, {40, "vierzig"}, {3, "drei"}};
    }
    // The bytes of a log's last change: its image record and the memo
    // records after it, found through the trailers.
    static std::string LastChange(const std::string& log) {
        size_t start = log.size();
        for (;;) {
            const auto length = static_cast<size_t>(TzfMemory::ReadInteger(log.data(), start - 4));
            start -= 4 + length;
            if (log[start] != kRedoMemo && log[start] != kRedoWideMemo) break;
        }
        return log.substr(start);
    }
    std::string Bytes(const std::string& name) const {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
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

// A writer dies inside its transaction, its changes logged and in the
// files. A surviving session finds it when it asks whether it is alone, a
// new session when it opens the table; either undoes the log at once.
TEST_F(LockProcessTest, AKilledWritersTransactionIsUndone) {
    for (const bool bySurvivor : {true, false}) {
        SCOPED_TRACE(bySurvivor ? "survivor" : "newcomer");
        const std::string name = bySurvivor ? "survivor" : "newcomer";
        TestTable::Create(fs_, name, kRows);
        std::unique_ptr<TestTable> finder;
        if (bySurvivor) finder = Table(1, name);
        KillWriterInTransaction(name);
        if (bySurvivor) {
            ASSERT_TRUE(finder->LockFile().IsOnlySession());
            finder->LockFile().ReleaseMutex();
        } else {
            finder = Table(1, name);
        }
        ASSERT_EQ(finder->Recoveries().size(), 1u);
        EXPECT_EQ(finder->Recoveries()[0].Result, 0);
        EXPECT_EQ(finder->Recoveries()[0].ChangesUndone, 4);
        EXPECT_EQ(finder->Recoveries()[0].TornBytes, 0);
        EXPECT_FALSE(Exists(name + ".tra"));
        EXPECT_EQ(RowsOf(*finder), kRows);
        // Another session sees the undone table too.
        auto other = Table(2, name);
        EXPECT_EQ(RowsOf(*other), kRows);
        other->Close();
        finder->Close();
        EXPECT_FALSE(Exists(name + ".net"));
        EXPECT_FALSE(Exists(name + ".mov"));
    }
}

// The writer was killed while it wrote the last change to the log: the
// changes before it are undone, and the torn tail is reported. A change is
// written in one piece, so a change whose memo value was cut off never
// reached the table: undoing its delete would put a second copy of the row
// back.
TEST_F(LockProcessTest, ATornLastChangeLeavesTheOthersToUndo) {
    struct Case {
        std::string name;
        std::string table;
        std::function<std::string(const std::string&)> tail;
    };
    const std::vector<Case> cases = {
        {"a changed record cut after 11 bytes", "geaendert",
         [](const std::string&) {
             std::string torn(11, '\0');
             torn[0] = 1;  // a changed record
             TzfMemory::WriteInteger(torn.data(), 1, 3);
             return torn;
         }},
        {"a deleted record whole, its memo cut", "geloescht",
         [](const std::string& log) {
             // The log's last change (record 2 with its memo) made a delete.
             std::string change = LastChange(log);
             change[0] = 2;
             return change.substr(0, change.size() - 5);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string& name = c.table;
        TestTable::Create(fs_, name, kRows);
        KillWriterInTransaction(name);
        const std::string log = Bytes(name + ".tra");
        const std::string torn = c.tail(log);
        Put(name + ".tra", log + torn);
        auto table = Table(1, name);
        ASSERT_EQ(table->Recoveries().size(), 1u);
        EXPECT_EQ(table->Recoveries()[0].Result, 0);
        EXPECT_EQ(table->Recoveries()[0].ChangesUndone, 4);
        EXPECT_EQ(table->Recoveries()[0].TornBytes, static_cast<int64_t>(torn.size()));
        EXPECT_EQ(RowsOf(*table), kRows);
        EXPECT_FALSE(Exists(name + ".tra"));
    }
}

// A writer killed before its changes reached the files: its log holds an
// append the table never saw. Nothing is to undo, and the table stays
// writable.
TEST_F(LockProcessTest, AnAppendThatNeverReachedTheFilesIsNoDefect) {
    TestTable::Create(fs_, "kunden", kRows);
    auto writer = Start(7);
    ASSERT_EQ(writer->Ask("begin"), "begun");
    ASSERT_EQ(writer->Ask("update 1 10 zehn"), "updated");
    ASSERT_EQ(writer->Ask("append 4 vier"), "appended 4");
    writer->Kill();
    auto table = Table(1);
    ASSERT_EQ(table->Recoveries().size(), 1u);
    EXPECT_EQ(table->Recoveries()[0].Result, 0);
    EXPECT_EQ(table->Defect(), 0);
    EXPECT_FALSE(Exists("kunden.tra"));
    EXPECT_EQ(RowsOf(*table), kRows);
    ASSERT_TRUE(table->BeginWrite(true));
    table->StartTransaction();
    table->Commit();
    table->EndWrite();
}

// A writer that leaves inside its transaction rolls it back: its log must
// not outlive its write lock, for nobody would ever undo it. Its changes
// are undone whether or not they had reached the files.
TEST_F(LockProcessTest, LeavingInsideATransactionRollsItBack) {
    const std::vector<std::vector<std::string>> cases = {
        {"update 1 10 zehn", "append 4 vier", "flush"},
        {"update 1 10 zehn", "delete 2"},
        {"delete 1", "append 4 vier", "delete 3", "flush", "update 2 20 zwanzig"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const std::string name = "kunden" + std::to_string(i);
        TestTable::Create(fs_, name, kRows);
        auto writer = Start(7, name);
        ASSERT_EQ(writer->Ask("begin"), "begun");
        for (const std::string& command : cases[i]) {
            const std::string answer = writer->Ask(command);
            ASSERT_FALSE(answer.empty() || answer.rfind("error", 0) == 0)
                << command << ": " << answer;
        }
        ASSERT_EQ(writer->Ask("close"), "closed");
        EXPECT_FALSE(Exists(name + ".tra"));
        auto table = Table(1, name);
        EXPECT_EQ(RowsOf(*table), kRows);
        ASSERT_TRUE(table->BeginWrite(true));
        table->StartTransaction();
        table->Commit();
        table->EndWrite();
    }
}

// A log garbled throughout is not applied: nothing is written back, the log
// stays for inspection and the table is defective.
TEST_F(LockProcessTest, ADamagedLogIsNotApplied) {
    TestTable::Create(fs_, "kunden", kRows);
    KillWriterInTransaction("kunden");
    std::string log = Bytes("kunden.tra");
    for (size_t i = 8; i < log.size(); ++i) log[i] = static_cast<char>(0xA5 ^ (i * 31));
    Put("kunden.tra", log);
    auto table = Table(1);
    ASSERT_EQ(table->Recoveries().size(), 1u);
    EXPECT_EQ(table->Recoveries()[0].Result, -kMsgReadError);
    EXPECT_EQ(table->Defect(), -kMsgReadError);
    EXPECT_EQ(Bytes("kunden.tra"), log);
    EXPECT_EQ(RowsOf(*table), WriterRows());
    EXPECT_FALSE(table->BeginWrite(true));
    // A session that came later found no dead writer; its transaction must
    // not take the kept log's place.
    auto later = Table(2);
    ASSERT_TRUE(later->BeginWrite(true));
    EXPECT_THROW(later->StartTransaction(), std::runtime_error);
    later->EndWrite();
    EXPECT_EQ(Bytes("kunden.tra"), log);
}

// A reader dies while a writer's transaction runs. The log belongs to the
// writer, who is alive: finding the dead reader undoes nothing, and the
// writer goes on to commit. (The writer's exclusive handle on its log would
// keep others out as well; RedoLogTest checks the rule on its own.)
TEST_F(LockProcessTest, AKilledReaderLeavesALiveWritersTransaction) {
    TestTable::Create(fs_, "kunden", kRows);
    auto observer = Table(1);
    auto writer = Start(2);
    auto reader = Start(3);
    ASSERT_EQ(writer->Ask("begin"), "begun");
    ASSERT_EQ(writer->Ask("update 1 10 zehn"), "updated");
    ASSERT_EQ(writer->Ask("flush"), "flushed");
    reader->Send("lock 1 wait");
    ASSERT_TRUE(WaitUntil([&] { return observer->LockFile().GetLockInfo().WaitingSessions == 1; }));
    reader->Kill();

    EXPECT_FALSE(observer->LockFile().IsOnlySession());  // finds the dead reader
    auto newcomer = Table(4);
    EXPECT_TRUE(observer->Recoveries().empty());
    EXPECT_TRUE(newcomer->Recoveries().empty());
    EXPECT_TRUE(Exists("kunden.tra"));
    EXPECT_EQ(observer->LockFile().GetLockInfo().LiveSessions, 3);

    EXPECT_EQ(writer->Ask("commit"), "committed");
    EXPECT_FALSE(Exists("kunden.tra"));
    const std::vector<TestRow> committed = {{10, "zehn"}, {2, "zwei"}, {3, "drei"}};
    EXPECT_EQ(RowsOf(*observer), committed);
    EXPECT_EQ(RowsOf(*newcomer), committed);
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
    EXPECT_TRUE(table->Recoveries().empty());  // a reader leaves nothing to undo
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
