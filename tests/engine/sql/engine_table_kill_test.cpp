// A writer's transaction beside sessions in other processes (fork and exec):
// a writer that dies inside it, rolls it back or leaves, and sessions that
// die or open without the lock file while it runs. Nothing of an unfinished
// transaction reaches the files, so nothing of it may reach other sessions
// either: no row, no record move, no undo of somebody else's work.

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

#include "engine/storage/lock_file.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/child_process.h"

namespace tabletest {
namespace {

const std::string kHelper = ENGINE_TABLE_HELPER;
// Failure guards only: every wait ends as soon as its answer comes.
constexpr int kAnswerTimeoutMs = 120000;
constexpr auto kConditionTimeout = std::chrono::seconds(60);

// One session of the table in a process of its own.
class Session {
public:
    Session(const std::filesystem::path& folder, uint32_t id)
        : child_(kHelper, {folder.string(), "Kunden.dat", std::to_string(id)}) {
        EXPECT_EQ(Ask("open"), "open 0");
    }
    std::string Ask(const std::string& command) {
        child_.WriteLine(command);
        return child_.ReadLine(kAnswerTimeoutMs);
    }
    void Send(const std::string& command) { child_.WriteLine(command); }
    // Dies on the spot: nothing is closed, written or deleted.
    void Kill() {
        child_.Kill(SIGKILL);
        child_.Wait();
    }

private:
    testsupport::ChildProcess child_;
};

class TableKillTest : public TableFixture {
protected:
    TableKillTest() {
        EXPECT_EQ(CreateCustomers(), 0);
        TZadTable* table = Open(1, "Kunden.dat");
        EXPECT_NE(table, nullptr);
        EXPECT_GE(table->CreateIndex("NachName", u"Name", {}), 0);
        for (int i = 1; i <= 10; ++i) {
            EXPECT_EQ(AppendRow(*table, Before(i)), i);
        }
        rows = ReadRows(*table);
        CloseTables();
        session.Detach(1);
    }
    static Row Before(int i) {
        return {i, "Name" + std::to_string(i), "Notiz " + std::to_string(i)};
    }
    std::unique_ptr<Session> Start(uint32_t id) {
        return std::make_unique<Session>(dir.path(), id);
    }
    static bool WaitUntil(const std::function<bool()>& condition) {
        const auto deadline = std::chrono::steady_clock::now() + kConditionTimeout;
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    std::vector<Row> rows;
};

// W changes row 1 and deletes row 3 in a transaction (row 10 moves to 3)
// while peer C has the table open with a client. However W's transaction
// ends without a commit, a third session's committed append reaches C
// without the move W never wrote: C's client hears no deletion, and rows
// 3 and 10 are as they were.
TEST_F(TableKillTest, AnUnfinishedTransactionsMovesNeverReachOthers) {
    enum class End { kKilled, kKilledLogGarbled, kRolledBack, kClosed };
    const struct {
        const char* Name;
        End How;
    } cases[] = {{"killed", End::kKilled},
                 {"killed, its log garbled", End::kKilledLogGarbled},
                 {"rolled back", End::kRolledBack},
                 {"closed inside it", End::kClosed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TZadTable* peer = Open(1, "Kunden.dat");
        ASSERT_NE(peer, nullptr);
        Listener client;
        peer->AddClient(&client);

        auto writer = Start(71);
        ASSERT_EQ(writer->Ask("begin"), "begin");
        ASSERT_EQ(writer->Ask("update 1 101 Eins"), "updated 0");
        ASSERT_EQ(writer->Ask("remove 3"), "removed 0");
        // A transaction makes no undo-log file (the garbled case below
        // lays down one an earlier version left).
        ASSERT_FALSE(Exists("Kunden.tra"));
        switch (c.How) {
            case End::kKilled:
            case End::kKilledLogGarbled:
                writer->Kill();
                if (c.How == End::kKilledLogGarbled) {
                    std::ofstream(dir.File("Kunden.tra"), std::ios::binary | std::ios::trunc)
                        << std::string(300, '\xA5');
                }
                // The peer finds the dead writer and is then alone, without
                // waiting for anybody.
                ASSERT_EQ(peer->LockTable(), 0);
                EXPECT_EQ(peer->UnlockTable(), 0);
                break;
            case End::kRolledBack:
                ASSERT_EQ(writer->Ask("rollback"), "rollback 0");
                break;
            case End::kClosed:
                ASSERT_EQ(writer->Ask("close"), "closed");
                break;
        }
        EXPECT_FALSE(Exists("Kunden.tra"));
        EXPECT_FALSE(Exists("Kunden.jnl"));

        auto third = Start(72);
        ASSERT_EQ(third->Ask("begin"), "begin");
        ASSERT_EQ(third->Ask("append 11 Elf"), "appended 11");
        ASSERT_EQ(third->Ask("commit"), "commit 0");

        EXPECT_EQ(peer->CheckTableChanged(), 1);
        EXPECT_TRUE(client.deleted.empty());
        EXPECT_EQ(peer->GetRecordCount(), 11);
        std::vector<Row> expected = rows;
        expected.push_back({11, "Elf", "Notiz 11"});
        EXPECT_EQ(ReadRows(*peer), expected);
        EXPECT_EQ(CheckTable(*peer), "");
        peer->RemoveClient(&client);
        third.reset();
        writer.reset();
        CloseTables();
        session.Detach(1);

        // The next case starts from the same rows.
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(DeleteRow(*table, 11), 0);
        CloseTables();
        session.Detach(1);
    }
}

// A writer killed inside its transaction with nobody else there: the next
// session to open the table finds it as the last commit left it, and its
// own transactions go on as before.
TEST_F(TableKillTest, TheNextOpenerFindsTheTableAsItWasBefore) {
    auto writer = Start(91);
    ASSERT_EQ(writer->Ask("begin"), "begin");
    ASSERT_EQ(writer->Ask("update 1 101 Eins"), "updated 0");
    ASSERT_EQ(writer->Ask("append 11 Elf"), "appended 11");
    ASSERT_EQ(writer->Ask("remove 2"), "removed 0");
    writer->Kill();
    ASSERT_FALSE(Exists("Kunden.tra"));

    TZadTable* table = Open(1, "Kunden.dat");
    ASSERT_NE(table, nullptr);
    EXPECT_FALSE(Exists("Kunden.tra"));
    EXPECT_EQ(ReadRows(*table), rows);
    EXPECT_EQ(CheckTable(*table), "");
    ASSERT_EQ(session.StartTransaction(), 0);
    ASSERT_EQ(AppendRow(*table, {12, "Zwölf", "Notiz 12"}), 11);
    EXPECT_TRUE(table->HasUndoLog());
    ASSERT_EQ(session.EndTransaction(true), 0);
    EXPECT_FALSE(table->HasUndoLog());
    EXPECT_EQ(table->GetWriteLockCount(), 0);
    EXPECT_EQ(table->GetRecordCount(), 11);
    EXPECT_EQ(CheckTable(*table), "");
}

// While A's transaction runs, a session that dies waiting for a read lock,
// a peer whose table lock sweeps the dead one away, and a session that
// opens without the lock file (0x400) all leave A's undo log and its
// unwritten changes alone: A commits them afterwards.
TEST_F(TableKillTest, AKilledReaderOrAReadOnlyOpenerLeavesATransactionAlone) {
    TZadTable* peer = Open(1, "Kunden.dat");
    ASSERT_NE(peer, nullptr);
    auto writer = Start(81);
    auto reader = Start(82);
    ASSERT_EQ(writer->Ask("begin"), "begin");
    ASSERT_EQ(writer->Ask("update 1 101 Eins"), "updated 0");
    ASSERT_EQ(writer->Ask("append 11 Elf"), "appended 11");

    reader->Send("read");
    ASSERT_TRUE(WaitUntil([&] { return peer->LockFile()->GetLockInfo().WaitingSessions == 1; }));
    reader->Kill();
    // The sweep finds the dead reader beside a live writer: nothing to put
    // back or throw away.
    EXPECT_EQ(peer->LockTable(), -104);
    EXPECT_EQ(peer->GetSessionCount(), 2);
    EXPECT_FALSE(Exists("Kunden.tra"));
    EXPECT_EQ(peer->TryBeginRead(), -104);

    TZadTable* readOnly = Open(2, "Kunden.dat", zad::kRelationSharedReadOnly);
    ASSERT_NE(readOnly, nullptr);
    EXPECT_EQ(readOnly->LockFile(), nullptr);
    EXPECT_FALSE(Exists("Kunden.tra"));
    // It reads the files as the last commit left them.
    EXPECT_EQ(ReadRows(*readOnly), rows);

    ASSERT_EQ(writer->Ask("commit"), "commit 0");
    EXPECT_FALSE(Exists("Kunden.tra"));
    std::vector<Row> committed = rows;
    committed[0] = {101, "Eins", "Notiz 101"};
    committed.push_back({11, "Elf", "Notiz 11"});
    ASSERT_EQ(peer->BeginRead(), 0);
    EXPECT_EQ(ReadRows(*peer), committed);
    EXPECT_EQ(CheckTable(*peer), "");
    EXPECT_EQ(peer->EndRead(), 0);
}

// The table emptied inside a transaction (what DELETE without WHERE does),
// after a change to a row or before any: the writer killed after its
// rollback, or inside the transaction, leaves every row to the next opener.
TEST_F(TableKillTest, AnEmptyingRolledBackOrKilledLeavesEveryRow) {
    const struct {
        const char* Name;
        bool WriteFirst;
        bool RollBack;
    } cases[] = {{"rolled back, then killed", false, true},
                 {"written, emptied, rolled back, then killed", true, true},
                 {"killed inside", false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto writer = Start(93);
        ASSERT_EQ(writer->Ask("begin"), "begin");
        if (c.WriteFirst) ASSERT_EQ(writer->Ask("update 1 101 Eins"), "updated 0");
        ASSERT_EQ(writer->Ask("empty"), "emptied 10");
        ASSERT_EQ(writer->Ask("append 11 Elf"), "appended 1");
        if (c.RollBack) ASSERT_EQ(writer->Ask("rollback"), "rollback 0");
        writer->Kill();

        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(Exists("Kunden.tra"));
        EXPECT_EQ(ReadRows(*table), rows);
        EXPECT_EQ(CheckTable(*table), "");
        writer.reset();
        CloseTables();
        session.Detach(1);
    }
}

// A transaction of 1,000 updates, each changing an indexed column and the
// memo: while it runs its undo log holds no more than its head and a
// session that reads without the lock file sees none of it; killed, it
// leaves every old value; committed, every new one.
TEST_F(TableKillTest, AThousandUpdatesReachOthersAllAtTheCommitOrNone) {
    constexpr int kRows = 1000;
    {
        auto filler = Start(61);
        ASSERT_EQ(filler->Ask("begin"), "begin");
        for (int i = 11; i <= kRows; ++i) {
            ASSERT_EQ(filler->Ask("append " + std::to_string(i) + " Name" + std::to_string(i)),
                      "appended " + std::to_string(i));
        }
        ASSERT_EQ(filler->Ask("commit"), "commit 0");
    }
    std::vector<Row> before = rows;
    for (int i = 11; i <= kRows; ++i) before.push_back({i, "Name" + std::to_string(i), "Notiz " + std::to_string(i)});
    std::vector<Row> after;
    for (int i = 1; i <= kRows; ++i) {
        after.push_back({i + 5000, "Neu" + std::to_string(kRows - i), "Notiz " + std::to_string(i + 5000)});
    }
    for (const bool commit : {false, true}) {
        SCOPED_TRACE(commit ? "committed" : "killed");
        auto writer = Start(62);
        ASSERT_EQ(writer->Ask("begin"), "begin");
        for (int i = 1; i <= kRows; ++i) {
            const Row& row = after[static_cast<size_t>(i - 1)];
            ASSERT_EQ(writer->Ask("update " + std::to_string(i) + " " + std::to_string(row.Nr) + " " +
                                  row.Name),
                      "updated 0");
        }
        // The transaction logs nothing, into no file.
        EXPECT_FALSE(Exists("Kunden.tra"));
        TZadTable* readOnly = Open(2, "Kunden.dat", zad::kRelationSharedReadOnly);
        ASSERT_NE(readOnly, nullptr);
        EXPECT_EQ(ReadRows(*readOnly), before);
        CloseTables();
        session.Detach(2);

        if (commit) {
            ASSERT_EQ(writer->Ask("commit"), "commit 0");
        } else {
            writer->Kill();
        }
        TZadTable* table = Open(1, "Kunden.dat");
        ASSERT_NE(table, nullptr);
        EXPECT_FALSE(Exists("Kunden.tra"));
        EXPECT_FALSE(Exists("Kunden.jnl"));
        ASSERT_EQ(table->BeginRead(), 0);
        EXPECT_EQ(ReadRows(*table), commit ? after : before);
        EXPECT_EQ(CheckTable(*table), "");
        EXPECT_EQ(table->EndRead(), 0);
        writer.reset();
        CloseTables();
        session.Detach(1);
    }
}

}  // namespace
}  // namespace tabletest
