// The accessor over an engine table that a session in another process (fork
// and exec) edits too, as another workstation sharing the folder. Each
// process gives its table's unused lock level back every 5 ms.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "engine/storage/lock_file.h"
#include "tests/engine/sql/accessor_fixture.h"
#include "tests/support/child_process.h"

namespace accessortest {
namespace {

const std::string kHelper = ENGINE_TABLE_HELPER;
constexpr int kAnswerTimeoutMs = 120000;

class AccessorProcessTest : public AccessorTest {
protected:
    AccessorProcessTest() {
        OpenTable(Generated(10));
        unlocker_ = std::jthread([this](std::stop_token stop) {
            while (!stop.stop_requested()) {
                const auto now = std::chrono::steady_clock::now().time_since_epoch();
                table->DelayedUnlock(static_cast<uint32_t>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        other = std::make_unique<testsupport::ChildProcess>(
            kHelper, std::vector<std::string>{folder->path().string(), "Waren.dat", "815"});
        EXPECT_EQ(Ask("open"), "open 0");
    }
    ~AccessorProcessTest() override {
        other.reset();
        unlocker_.request_stop();
        unlocker_.join();
    }

    std::string Ask(const std::string& line) {
        if (!other->WriteLine(line)) return "(no answer)";
        return other->ReadLine(kAnswerTimeoutMs);
    }
    // Where the other process's accessor stands after its change check.
    std::string Where(int32_t recNo, const std::string& name, const std::string& heard) {
        return "at " + std::to_string(recNo) + " " + name + " heard " + heard;
    }
    void EndTransaction(bool commit) {
        services.TransactionState = zad::kTransactionNone;
        if (commit) {
            table->CommitUndoLog();
        } else {
            table->RollbackUndoLog();
        }
        while (table->GetWriteLockCount() > 0) table->EndWrite();
    }

    std::unique_ptr<testsupport::ChildProcess> other;

private:
    std::jthread unlocker_;
};

TEST_F(AccessorProcessTest, AnEditInOneProcessLocksTheRecordForTheOther) {
    ASSERT_EQ(Ask("goto 5"), "goto 0");
    ASSERT_EQ(Ask("edit"), "edit 0 1");
    ASSERT_EQ(Ask("set 1 VonB"), "set 0");

    // Without a time-out: one try, refused, the refusal recorded.
    auto a = MakeAccessor();
    ASSERT_EQ(a->GotoRecord(5), 0);
    services.LockTimeout = 0;
    services.ClearError();
    EXPECT_EQ(a->ModifyRecord(), -105);
    EXPECT_EQ(a->LockAttempts(), 1);
    EXPECT_EQ(services.LastErrorCode, -105);
    EXPECT_EQ(a->GetEditState(), 0);

    // With one, the lock comes when the other posts, and so does its value.
    services.LockTimeout = 5000;
    ASSERT_TRUE(other->WriteLine("postafter 300"));
    EXPECT_EQ(a->ModifyRecord(), 0);
    EXPECT_EQ(other->ReadLine(kAnswerTimeoutMs), "post 0");
    EXPECT_EQ(NameOf(*a), "VonB");

    // The other process is refused while this one edits, and sees its post.
    ASSERT_EQ(a->SetFieldAsString(kName, "VonA", 0), 0);
    ASSERT_EQ(Ask("timeout 0"), "timeout");
    EXPECT_EQ(Ask("edit"), "edit -105 1");
    ASSERT_EQ(a->PostRecord(), 0);
    EXPECT_EQ(Ask("where"), Where(5, "VonA", ""));
    EXPECT_EQ(Ask("edit"), "edit 0 1");
    EXPECT_EQ(Ask("cancel"), "cancel 0");
}

// A deletion moves the last record into the gap: the other process's
// accessor on it follows once the deletion is committed, never when it is
// rolled back.
TEST_F(AccessorProcessTest, TheOtherProcessFollowsOnlyCommittedMoves) {
    const std::string tenth = Rows()[9].Name;
    ASSERT_EQ(Ask("goto 10"), "goto 0");
    ASSERT_EQ(Ask("where"), Where(10, tenth, ""));

    auto a = MakeAccessor();
    services.TransactionState = zad::kTransactionRunning;
    ASSERT_EQ(a->GotoRecord(3), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EndTransaction(false);
    EXPECT_EQ(Relation().GetRecordCount(), 10);
    EXPECT_EQ(Ask("where"), Where(10, tenth, ""));

    services.TransactionState = zad::kTransactionRunning;
    ASSERT_EQ(a->GotoRecord(3), 0);
    ASSERT_EQ(a->DeleteRecord(), 0);
    EndTransaction(true);
    EXPECT_EQ(Ask("where"), Where(3, tenth, "3:10"));
    // No record lock is left behind.
    ASSERT_EQ(Ask("timeout 0"), "timeout");
    EXPECT_EQ(Ask("edit"), "edit 0 1");
    EXPECT_EQ(Ask("cancel"), "cancel 0");
}

// An accessor edits the record a deletion in a transaction moved. Committed,
// its post leaves no record lock; rolled back before the post, it is on the
// record's old number again and so is its record lock, which the other
// process meets there.
TEST_F(AccessorProcessTest, AnEditOfAMovedRecordKeepsItsLockAcrossARollback) {
    ASSERT_EQ(Ask("timeout 0"), "timeout");
    auto deleter = MakeAccessor("Deleter");
    auto editor = MakeAccessor("Editor");
    for (const bool commit : {true, false}) {
        SCOPED_TRACE(commit ? "commit" : "rollback");
        const int32_t last = Relation().GetRecordCount();
        ASSERT_EQ(editor->GotoRecord(last), 0);
        services.TransactionState = zad::kTransactionRunning;
        ASSERT_EQ(deleter->GotoRecord(3), 0);
        ASSERT_EQ(deleter->DeleteRecord(), 0);
        ASSERT_EQ(editor->GetRecNo(), 3);
        ASSERT_EQ(editor->ModifyRecord(), 0);
        ASSERT_EQ(editor->SetFieldAsString(kName, commit ? "Eins" : "Zwei", 0), 0);
        if (commit) {
            ASSERT_EQ(editor->PostRecord(), 0);
            EndTransaction(true);
            // The other process learns of the move at its change check.
            ASSERT_EQ(Ask("where").substr(0, 6), "at -1 ");
            ASSERT_EQ(Ask("goto 3"), "goto 0");
            EXPECT_EQ(Ask("where"), Where(3, "Eins", "3:10"));
            EXPECT_EQ(Ask("edit"), "edit 0 1");
            EXPECT_EQ(Ask("cancel"), "cancel 0");
            continue;
        }
        EndTransaction(false);
        ASSERT_EQ(editor->GetRecNo(), last);
        ASSERT_EQ(Ask("goto " + std::to_string(last)), "goto 0");
        EXPECT_EQ(Ask("edit"), "edit -105 1");
        ASSERT_EQ(Ask("goto 3"), "goto 0");
        EXPECT_EQ(Ask("edit"), "edit 0 1");
        EXPECT_EQ(Ask("cancel"), "cancel 0");
        ASSERT_EQ(editor->PostRecord(), 0);
        ASSERT_EQ(Ask("goto " + std::to_string(last)), "goto 0");
        EXPECT_EQ(Ask("where"), Where(last, "Zwei", "3:10"));
        EXPECT_EQ(Ask("edit"), "edit 0 1");
        EXPECT_EQ(Ask("cancel"), "cancel 0");
    }
}

}  // namespace
}  // namespace accessortest
