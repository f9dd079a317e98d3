// Two sessions of one table, each with its own page cache as if in its own
// process: what one commits the other sees at its next bracket, moves reach
// the other's clients only once written, and a bracket that fails while
// absorbing a change keeps nothing.

#include <gtest/gtest.h>

#include <fstream>

#include "engine/language/services.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"

namespace tabletest {
namespace {

class TableSessionsTest : public TableFixture {
protected:
    ~TableSessionsTest() override { CloseTables(); }

    // Table A in slot 1, and in slot 2 table B with a page cache of its own.
    void OpenBoth(int rows) {
        ASSERT_EQ(CreateCustomers(), 0);
        a = Open(1, "Kunden.dat");
        ASSERT_NE(a, nullptr);
        for (int i = 1; i <= rows; ++i) {
            ASSERT_EQ(AppendRow(*a, {i, "Name" + std::to_string(i), "Notiz"}), i);
        }
        otherPages.IncreaseCacheLimit(kSession, 16 * 1024);
        b = &NewTable(2, "Kunden.dat");
        b->SetPageManager(&otherPages);
        b->SetFlags(kAllRights);
        ASSERT_EQ(b->Activate(0), 0);
    }

    zad::TZadPageManager otherPages;
    TZadTable* a = nullptr;
    TZadTable* b = nullptr;
};

TEST_F(TableSessionsTest, ACommitIsSeenAtTheNextBracketAndLocksExcludeTheOther) {
    OpenBoth(3);
    EXPECT_EQ(ReadRow(*b, 2).Name, "Name2");
    ASSERT_EQ(UpdateRow(*a, 2, {2, "Zwei", "neu"}), 0);
    ASSERT_EQ(AppendRow(*a, {4, "Vier", ""}), 4);
    EXPECT_EQ(ReadRow(*b, 2), (Row{2, "Zwei", "neu"}));
    EXPECT_EQ(b->GetRecordCount(), 4);
    EXPECT_EQ(CheckTable(*b), "");

    EXPECT_EQ(a->LockRecord(2, nullptr), 0);
    EXPECT_EQ(b->LockRecord(2, nullptr), -105);
    EXPECT_EQ(DeleteRow(*b, 2), -105);
    a->UnlockRecord(2);
    EXPECT_EQ(b->LockTable(), -104);
}

// A deletion asks the lock file whether another session holds the record,
// the record's former number too while the move into it is not written,
// and leaves no record lock of its own behind.
TEST_F(TableSessionsTest, ADeletionLeavesNoRecordLockAndRespectsTheOthers) {
    OpenBoth(10);
    const auto ownLocks = [&](zad::TZadTable& table) {
        std::vector<int32_t> locked;
        for (const auto& entry : table.LockFile()->GetLockInfo().Entries) {
            if (entry.Used) locked.push_back(entry.LockedRecord);
        }
        return locked;
    };
    ASSERT_EQ(DeleteRow(*b, 3), 0);
    EXPECT_EQ(ownLocks(*b), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(b->GetRecordCount(), 9);

    // In a transaction: deleting 2 moves record 9 into it, unwritten as yet.
    ASSERT_EQ(session.StartTransaction(), 0);
    ASSERT_EQ(DeleteRow(*b, 2), 0);
    ASSERT_EQ(b->WaitingMoveCount(), 1u);
    EXPECT_EQ(a->LockRecord(9, nullptr), 0);
    EXPECT_EQ(DeleteRow(*b, 2), -105);
    a->UnlockRecord(9);
    EXPECT_EQ(DeleteRow(*b, 2), 0);
    ASSERT_EQ(session.EndTransaction(true), 0);
    EXPECT_EQ(ownLocks(*b), (std::vector<int32_t>{0, 0}));
    EXPECT_EQ(b->GetRecordCount(), 7);
    EXPECT_EQ(CheckTable(*b), "");
    EXPECT_EQ(ReadRow(*a, 2).Nr, 8);

    // A record this session holds itself may go; another one may not.
    EXPECT_EQ(b->LockRecord(4, nullptr), 0);
    EXPECT_EQ(DeleteRow(*b, 5), -105);
    EXPECT_EQ(DeleteRow(*b, 4), 0);
    b->UnlockRecord(4);
    EXPECT_EQ(ownLocks(*b), (std::vector<int32_t>{0, 0}));
}

TEST_F(TableSessionsTest, AMoveReachesTheOtherClientsOnlyOnceWritten) {
    OpenBoth(10);
    Listener onB;
    b->AddClient(&onB);
    // A rolled-back deletion leaves no move; a later commit brings none.
    ASSERT_EQ(session.StartTransaction(), 0);
    ASSERT_EQ(DeleteRow(*a, 3), 0);
    ASSERT_EQ(session.EndTransaction(false), 0);
    ASSERT_EQ(AppendRow(*a, {11, "Elf", ""}), 11);
    EXPECT_EQ(b->CheckTableChanged(), 1);
    EXPECT_TRUE(onB.deleted.empty());
    EXPECT_EQ(ReadRow(*b, 10).Nr, 10);

    // A committed one is heard as (3, 11).
    ASSERT_EQ(DeleteRow(*a, 3), 0);
    EXPECT_EQ(b->CheckTableChanged(), 1);
    ASSERT_EQ(onB.deleted.size(), 1u);
    EXPECT_EQ(onB.deleted[0], std::make_pair(3, 11));
    b->RemoveClient(&onB);
}

TEST_F(TableSessionsTest, ABeginThatRaisesKeepsNoBracket) {
    OpenBoth(2);
    ASSERT_EQ(AppendRow(*a, {3, "Drei", ""}), 3);
    // A damaged moves-file entry: absorbing the change raises 52.
    std::ofstream(dir.File("Kunden.mov"), std::ios::binary | std::ios::app) << std::string(8, '\0');
    EXPECT_THROW(b->BeginWrite(), zad::EZadEngine);
    EXPECT_EQ(b->GetWriteLockCount(), 0);
    EXPECT_EQ(b->GetLockLevel(), 0);
    EXPECT_EQ(b->LockFile()->HeldLock(), zad::kTableLockNone);
}

}  // namespace
}  // namespace tabletest

namespace tabletest {
namespace {

// The lock file keeps the index list's length, shorter after a drop: no
// handle takes the table for changed at every bracket then, and none reads
// its own moves back (its clients followed them when they were made).
TEST_F(TableSessionsTest, AfterAnIndexDropEachHandleHearsOfAMoveOnce) {
    ASSERT_EQ(CreateCustomers(), 0);
    a = Open(1, "Kunden.dat");
    ASSERT_NE(a, nullptr);
    for (int i = 1; i <= 10; ++i) {
        ASSERT_EQ(AppendRow(*a, {i, "Name" + std::to_string(i), ""}), i);
    }
    const int16_t slot = a->CreateIndex("NachName", u"Name", {});
    ASSERT_GE(slot, 0) << rtl::WideToAnsi(services.GetErrorMessage());
    ASSERT_EQ(a->DropIndex(slot), 0);
    Listener onA;
    a->AddClient(&onA);
    ASSERT_EQ(DeleteRow(*a, 3), 0);
    ASSERT_EQ(onA.deleted, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}}));
    const int changedByTheDeletion = onA.changed;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(a->BeginRead(), 0);
        a->EndRead();
    }
    EXPECT_EQ(onA.deleted.size(), 1u);
    EXPECT_EQ(onA.changed, changedByTheDeletion);
    EXPECT_EQ(ReadRow(*a, 3).Nr, 10);
    a->RemoveClient(&onA);

    // A handle that joins later reads the shorter list: after its first
    // bracket it finds no change.
    otherPages.IncreaseCacheLimit(kSession, 16 * 1024);
    b = &NewTable(2, "Kunden.dat");
    b->SetPageManager(&otherPages);
    b->SetFlags(kAllRights);
    ASSERT_EQ(b->Activate(0), 0);
    Listener onB;
    b->AddClient(&onB);
    ASSERT_EQ(b->BeginRead(), 0);
    b->EndRead();
    const int changedAtJoining = onB.changed;
    ASSERT_EQ(b->BeginRead(), 0);
    b->EndRead();
    EXPECT_EQ(onB.changed, changedAtJoining);
    EXPECT_TRUE(onB.deleted.empty());
    EXPECT_EQ(ReadRow(*b, 3).Nr, 10);
    b->RemoveClient(&onB);
}

}  // namespace
}  // namespace tabletest
