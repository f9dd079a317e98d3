// The engine table's brackets, table lock and flush, with a second session of
// the same process sharing the table through its lock file.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/refusing_file_system.h"

namespace tabletest {
namespace {

using zad::kColumnLongInt;
using zad::kColumnMemo;

// Another session of the process on the same folder.
struct OtherSession {
    explicit OtherSession(zad::TzfFileSystem& fs, const AnsiString& root) {
        auto directory = std::make_unique<zad::TzfOSFileSystem>();
        directory->SetRootDirectory(root);
        services.SetDirectoryFileSystem(std::move(directory));
        services.SetDatabaseFileSystem(&fs);
        services.SetExternalFileSystem(&fs);
        services.SessionId = kSessionId + 1;
        session.OpenLanguage(std::make_unique<zad::TZadCoreCoder>(services),
                             std::make_unique<zad::TZadCoreSolver>(&services));
    }
    ~OtherSession() {
        if (table != nullptr) table->Close();
        table.reset();
    }
    TZadTable& Open(const std::string& fileName, zad::TZadPageManager& pages) {
        table = std::make_unique<TZadTable>(&services);
        table->SetPageManager(&pages);
        table->SetFileName(fileName);
        session.Attach(1, table.get());
        table->SetFlags(kAllRights);
        EXPECT_EQ(table->Activate(0), 0);
        return *table;
    }

    zad::TZadServices services{2};
    testsupport::FakeLocalSession session{2, &services};
    std::unique_ptr<TZadTable> table;
};

class TableLockTest : public TableFixture {
protected:
    TableLockTest() {
        EXPECT_EQ(Create("Konten.dat", 5, {{"Nr", kColumnLongInt}, {"Notiz", kColumnMemo}}), 0);
    }
    AnsiString Root() { return fs.GetRootPath(); }
};

TEST_F(TableLockTest, BracketsRaiseTheLevelAndTheLastOneLowersIt) {
    TZadTable* table = Open(1, "Konten.dat");
    ASSERT_NE(table, nullptr);
    zad::TZadLockFile& lock = *table->LockFile();
    EXPECT_EQ(table->GetLockLevel(), 0);

    ASSERT_EQ(table->BeginRead(), 0);
    ASSERT_EQ(table->BeginRead(), 0);
    EXPECT_EQ(table->GetLockLevel(), 1);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockRead);
    EXPECT_EQ(table->EndRead(), 0);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockRead);

    // A write bracket inside a read bracket upgrades, and falls back to it.
    ASSERT_EQ(table->BeginWrite(), 0);
    EXPECT_EQ(table->GetLockLevel(), 2);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockWrite);
    const uint64_t counter = lock.ChangeCounter();
    EXPECT_EQ(table->EndWrite(), 0);
    EXPECT_EQ(table->GetLockLevel(), 1);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockRead);
    EXPECT_GT(lock.ChangeCounter(), counter);

    EXPECT_EQ(table->EndRead(), 0);
    EXPECT_EQ(table->GetLockLevel(), 0);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockNone);
    EXPECT_EQ(table->GetReadLockCount(), 0);
    EXPECT_EQ(table->GetSectionDepth(), 0);
    // Ending what is not open changes nothing.
    EXPECT_EQ(table->EndRead(), 0);
    EXPECT_EQ(table->GetReadLockCount(), 0);
}

TEST_F(TableLockTest, IndexWalksAndRecordReadsBracketOnceAndLeaveNothingHeld) {
    TZadTable* table = Open(1, "Konten.dat");
    ASSERT_NE(table, nullptr);
    zad::TZadLockFile& lock = *table->LockFile();
    for (int32_t nr : {3, 1, 2}) {
        std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()), 0);
        table->SetIntegerField(record.data(), 1, nr, false);
        ASSERT_GT(table->AppendRecord(record.data(), nullptr), 0);
    }
    const int16_t index = table->CreateIndex("NachNr", u"Nr", {});
    ASSERT_GE(index, 0);
    std::vector<uint8_t> key(static_cast<size_t>(table->KeyBufferSizeOf(index)));
    std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
    const auto walk = [&] {
        std::vector<int32_t> order;
        for (int16_t r = table->FirstKey(index, key.data()); r == 0;
             r = table->NextKey(index, key.data())) {
            order.push_back(zad::TzfMemory::ReadInteger(key.data(), 0));
        }
        return order;
    };
    // On their own: each takes the level and lets it go again.
    EXPECT_EQ(walk(), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(table->ReadRecord(2, record.data()), 0);
    EXPECT_EQ(table->GetLockLevel(), 0);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockNone);
    EXPECT_EQ(table->GetReadLockCount(), 0);
    EXPECT_FALSE(table->IndexWalkHoldsRead());

    // Inside a read bracket: the same keys, the bracket's count as it was.
    ASSERT_EQ(table->BeginRead(), 0);
    EXPECT_EQ(walk(), (std::vector<int32_t>{2, 3, 1}));
    EXPECT_EQ(table->ReadRecordInBracket(3, record.data()), 0);
    int32_t nr = 0;
    EXPECT_TRUE(table->GetIntegerField(record.data(), 1, nr));
    EXPECT_EQ(nr, 2);
    EXPECT_EQ(table->GetReadLockCount(), 1);
    EXPECT_FALSE(table->IndexWalkHoldsRead());
    EXPECT_EQ(table->EndRead(), 0);
    EXPECT_EQ(table->GetLockLevel(), 0);
    EXPECT_EQ(lock.HeldLock(), zad::kTableLockNone);
    EXPECT_EQ(table->GetReadLockCount(), 0);
}

TEST_F(TableLockTest, AnotherSessionsLevelRefusesTheTryForms) {
    TZadTable* table = Open(1, "Konten.dat");
    ASSERT_NE(table, nullptr);
    OtherSession other(fs, Root());
    TZadTable& second = other.Open("Konten.dat", pages);

    ASSERT_EQ(table->BeginRead(), 0);
    EXPECT_EQ(second.TryBeginWrite(), -104);
    EXPECT_EQ(other.services.LastErrorCode, -104);
    EXPECT_EQ(second.GetWriteLockCount(), 0);
    // Readers share.
    EXPECT_EQ(second.TryBeginRead(), 0);
    EXPECT_EQ(second.EndRead(), 0);
    EXPECT_EQ(table->EndRead(), 0);

    ASSERT_EQ(second.TryBeginWrite(), 0);
    EXPECT_EQ(table->TryBeginRead(), -104);
    EXPECT_EQ(table->GetReadLockCount(), 0);
    EXPECT_EQ(second.EndWrite(), 0);
    EXPECT_EQ(table->TryBeginRead(), 0);
    EXPECT_EQ(table->EndRead(), 0);
}

TEST_F(TableLockTest, TableLockNeedsTheOnlySession) {
    TZadTable* table = Open(1, "Konten.dat");
    ASSERT_NE(table, nullptr);
    {
        OtherSession other(fs, Root());
        other.Open("Konten.dat", pages);
        // Another session only has it open, holding no level.
        EXPECT_EQ(table->LockTable(), -104);
        EXPECT_EQ(LastError(), -104);
        EXPECT_EQ(table->GetTableLockCount(), 0);
    }
    ASSERT_EQ(table->LockTable(), 0);
    ASSERT_EQ(table->LockTable(), 0);
    EXPECT_EQ(table->GetTableLockCount(), 2);
    EXPECT_GT(table->LockFile()->MutexDepth(), 0);
    EXPECT_EQ(table->UnlockTable(), 0);
    EXPECT_GT(table->LockFile()->MutexDepth(), 0);
    EXPECT_EQ(table->UnlockTable(), 0);
    EXPECT_EQ(table->LockFile()->MutexDepth(), 0);
    EXPECT_EQ(table->GetTableLockCount(), 0);

    // Once it is alone again another session can join.
    OtherSession later(fs, Root());
    later.Open("Konten.dat", pages);
    EXPECT_TRUE(later.table->IsOpen());
}

TEST_F(TableLockTest, ExclusiveTablesCountWithoutLockFile) {
    TZadTable* table = Open(1, "Konten.dat", kAllRights | zad::kRelationExclusive);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->LockFile(), nullptr);
    EXPECT_FALSE(Exists("Konten.net"));
    ASSERT_EQ(table->BeginWrite(), 0);
    EXPECT_EQ(table->GetWriteLockCount(), 1);
    EXPECT_EQ(table->LockTable(), 0);
    EXPECT_EQ(table->UnlockTable(), 0);
    EXPECT_EQ(table->EndWrite(), 0);
    EXPECT_EQ(table->GetWriteLockCount(), 0);
}

// The end of the last write bracket whose flush fails answers the failure
// (what the bracket wrote did not reach the files), once.
TEST_F(TableLockTest, AFailedFlushFailsTheEndOfTheLastWriteBracketOnce) {
    testsupport::RefusingFileSystem refusing(fs);
    services.SetDatabaseFileSystem(&refusing);
    TZadTable* table = Open(1, "Konten.dat");
    ASSERT_NE(table, nullptr);

    refusing.RefuseWrite("Konten.dat");
    ASSERT_EQ(table->BeginWrite(), 0);
    table->DataFile()->SetNextRecordId(42);
    EXPECT_EQ(table->Flush(false), -3);
    services.ClearError();
    EXPECT_EQ(table->EndWrite(), -3);
    EXPECT_EQ(LastError(), -3);
    EXPECT_EQ(LastArgument(), "Konten");
    EXPECT_EQ(table->GetWriteLockCount(), 0);
    // The unwritten pages keep the write level until a flush succeeds.
    EXPECT_EQ(table->GetLockLevel(), 2);

    refusing.Clear();
    ASSERT_EQ(table->BeginWrite(), 0);
    EXPECT_EQ(table->Flush(false), 0);
    EXPECT_EQ(table->EndWrite(), 0);
    EXPECT_EQ(table->GetLockLevel(), 0);
    EXPECT_EQ(table->DataFile()->GetNextRecordId(), 42);
    table->Close();
    services.SetDatabaseFileSystem(&fs);
}

// A table served by an unlock thread, with the tick and the random draw of
// the immediate release set by the test.
class DelayedUnlockTest : public TableLockTest {
protected:
    // The tables close while the sources they call still exist.
    ~DelayedUnlockTest() override { CloseTables(); }

    TZadTable& Served() {
        TZadTable* table = Open(1, "Konten.dat");
        EXPECT_NE(table, nullptr);
        table->SetUnlockThread(true);
        table->SetTickSource([this] { return now; });
        table->SetRandomSource([this](uint32_t range) {
            ranges.push_back(range);
            return draw;
        });
        table->ArmDelayedUnlock();
        return *table;
    }

    uint32_t now = 1000;
    uint32_t draw = 1;
    std::vector<uint32_t> ranges;
};

TEST_F(DelayedUnlockTest, TheLevelStaysUntilTheTableIsIdleFor10Ms) {
    TZadTable& table = Served();
    OtherSession other(fs, Root());
    TZadTable& second = other.Open("Konten.dat", pages);

    ASSERT_EQ(table.BeginRead(), 0);
    ASSERT_EQ(table.BeginRead(), 0);
    EXPECT_EQ(table.EndRead(), 0);
    now += 3;
    EXPECT_EQ(table.EndRead(), 0);
    EXPECT_EQ(ranges, std::vector<uint32_t>{3000});
    // Held for the unlock thread: another session's write is refused, and
    // a new bracket needs no request.
    EXPECT_EQ(table.GetLockLevel(), 1);
    EXPECT_EQ(second.TryBeginWrite(), -104);
    ASSERT_EQ(table.BeginRead(), 0);
    EXPECT_EQ(table.EndRead(), 0);

    struct Pass {
        uint32_t After;  // ms since the last end
        int16_t Level;   // level after the unlock thread's pass
    };
    for (const Pass pass : {Pass{0, 1}, Pass{9, 1}, Pass{10, 0}}) {
        table.DelayedUnlock(now + pass.After);
        EXPECT_EQ(table.GetLockLevel(), pass.Level) << pass.After;
    }
    EXPECT_EQ(second.TryBeginWrite(), 0);
    EXPECT_EQ(second.EndWrite(), 0);
}

// A level kept between brackets goes at the end of the next bracket once a
// writer waits for it; the bracket after asks the lock file again, which
// grants no read lock while the writer waits or writes, and puts a writer
// at the end of the line: a reader that keeps reading lets the writer in,
// and so does a writer that keeps writing.
TEST_F(DelayedUnlockTest, AKeptLevelGoesOnceAWriterWaitsForIt) {
    TZadTable& table = Served();
    OtherSession other(fs, Root());
    TZadTable& second = other.Open("Konten.dat", pages);
    for (const bool write : {false, true}) {
        SCOPED_TRACE(write ? "write level" : "read level");
        const auto begin = [&](bool wait) {
            if (write) return wait ? table.BeginWrite() : table.TryBeginWrite();
            return wait ? table.BeginRead() : table.TryBeginRead();
        };
        const auto end = [&] { return write ? table.EndWrite() : table.EndRead(); };
        ASSERT_EQ(begin(true), 0);
        EXPECT_EQ(end(), 0);
        EXPECT_EQ(table.GetLockLevel(), write ? 2 : 1);

        std::atomic<int16_t> began = 1;
        std::thread writer([&] { began = second.BeginWrite(); });
        while (table.LockFile()->GetLockInfo().WaitingWriters == 0) std::this_thread::yield();
        now += 2;
        // Kept: this bracket needs no request.
        ASSERT_EQ(begin(true), 0);
        EXPECT_EQ(end(), 0);
        EXPECT_EQ(table.GetLockLevel(), 0);
        writer.join();
        EXPECT_EQ(began, 0);
        EXPECT_EQ(begin(false), -104);
        EXPECT_EQ(second.EndWrite(), 0);
        ASSERT_EQ(begin(false), 0);
        EXPECT_EQ(end(), 0);
        now += 10;
        table.DelayedUnlock(now);
        EXPECT_EQ(table.GetLockLevel(), 0);
    }
}

TEST_F(DelayedUnlockTest, OpenBracketsAndADisarmedTableKeepTheirLevel) {
    TZadTable& table = Served();
    // The ticks wrap: 0xFFFFFFFA + 10 is 4.
    now = 0xFFFFFFFAu;
    ASSERT_EQ(table.BeginRead(), 0);
    table.DelayedUnlock(now + 100000);
    EXPECT_EQ(table.GetLockLevel(), 1);
    EXPECT_EQ(table.EndRead(), 0);
    table.DelayedUnlock(3);
    EXPECT_EQ(table.GetLockLevel(), 1);

    table.DisarmDelayedUnlock();
    table.DelayedUnlock(4);
    EXPECT_EQ(table.GetLockLevel(), 1);
    table.ArmDelayedUnlock();
    table.DelayedUnlock(now + 10);
    EXPECT_EQ(table.GetLockLevel(), 0);

    // The table lock disarms, and its end arms again.
    ASSERT_EQ(table.LockTable(), 0);
    EXPECT_FALSE(table.IsDelayedUnlockArmed());
    ASSERT_EQ(table.UnlockTable(), 0);
    EXPECT_TRUE(table.IsDelayedUnlockArmed());

    // A table whose section another thread holds is left for the next pass.
    ASSERT_EQ(table.BeginRead(), 0);
    EXPECT_EQ(table.EndRead(), 0);
    std::atomic<bool> entered = false;
    std::atomic<bool> release = false;
    std::thread holder([&] {
        table.EnterTable();
        entered = true;
        while (!release) std::this_thread::yield();
        table.LeaveTable();
    });
    while (!entered) std::this_thread::yield();
    table.DelayedUnlock(now + 50);
    release = true;
    holder.join();
    EXPECT_EQ(table.GetLockLevel(), 1);
    table.DelayedUnlock(now + 50);
    EXPECT_EQ(table.GetLockLevel(), 0);
}

TEST_F(DelayedUnlockTest, TheLastWriteBracketFlushesAndOnceIn3000LetsGoAtOnce) {
    TZadTable& table = Served();
    OtherSession other(fs, Root());
    TZadTable& second = other.Open("Konten.dat", pages);

    ASSERT_EQ(table.BeginWrite(), 0);
    table.DataFile()->SetNextRecordId(42);
    EXPECT_EQ(table.EndWrite(), 0);
    EXPECT_EQ(table.GetLockLevel(), 2);
    EXPECT_EQ(second.TryBeginRead(), -104);
    // Written already: what the next reader sees once the level goes.
    table.DelayedUnlock(now + 10);
    EXPECT_EQ(table.GetLockLevel(), 0);
    ASSERT_EQ(second.TryBeginRead(), 0);
    EXPECT_EQ(second.DataFile()->GetNextRecordId(), 42);
    EXPECT_EQ(second.EndRead(), 0);

    // The draw of 0 of 0..2999 releases when the bracket ends.
    draw = 0;
    ASSERT_EQ(table.BeginWrite(), 0);
    EXPECT_EQ(table.EndWrite(), 0);
    EXPECT_EQ(table.GetLockLevel(), 0);
    ASSERT_EQ(table.BeginRead(), 0);
    EXPECT_EQ(table.EndRead(), 0);
    EXPECT_EQ(table.GetLockLevel(), 0);
    EXPECT_EQ(ranges, (std::vector<uint32_t>{3000, 3000, 3000}));
}

// A session looping over short brackets keeps its level between them; once
// in 3000 ends it lets go and, as the lock file counts a waiting session,
// pauses: the waiting session gets the table within its lock time-out. A
// reader waiting for a looping writer gets in only through that pause (the
// writer would take the level straight back).
TEST_F(TableLockTest, AWaitingSessionGetsInWhileAnotherLoopsOverShortBrackets) {
    TZadTable* table = Open(1, "Konten.dat");
    ASSERT_NE(table, nullptr);
    table->SetUnlockThread(true);
    OtherSession other(fs, Root());
    TZadTable& second = other.Open("Konten.dat", pages);
    for (const bool loopWrites : {false, true}) {
        SCOPED_TRACE(loopWrites ? "writer loops, reader waits" : "reader loops, writer waits");
        std::atomic<bool> stop = false;
        std::atomic<int> brackets = 0;
        std::thread looping([&] {
            while (!stop) {
                if (loopWrites) {
                    if (table->BeginWrite() == 0) table->EndWrite();
                } else {
                    if (table->BeginRead() == 0) table->EndRead();
                }
                ++brackets;
            }
        });
        while (brackets < 10) std::this_thread::yield();
        const int16_t waited = loopWrites ? second.BeginRead() : second.BeginWrite();
        // Ended before the loop stops: the loop may be waiting for it.
        if (waited == 0) {
            EXPECT_EQ(loopWrites ? second.EndRead() : second.EndWrite(), 0);
        }
        stop = true;
        looping.join();
        EXPECT_EQ(waited, 0);
    }
}

TEST_F(DelayedUnlockTest, AFailedFlushIsHeardEvenWhenTheUnlockThreadWroteThePages) {
    testsupport::RefusingFileSystem refusing(fs);
    services.SetDatabaseFileSystem(&refusing);
    TZadTable& table = Served();
    refusing.RefuseWrite("Konten.dat");
    ASSERT_EQ(table.BeginWrite(), 0);
    table.DataFile()->SetNextRecordId(42);
    // The bracket's own flush: its end answers the failure.
    EXPECT_EQ(table.EndWrite(), -3);
    // Refused again, in the thread: the level stays for the unwritten pages,
    // and this failure is the next write bracket's to hear.
    table.DelayedUnlock(now + 10);
    EXPECT_EQ(table.GetLockLevel(), 2);
    refusing.Clear();
    table.DelayedUnlock(now + 20);
    EXPECT_EQ(table.GetLockLevel(), 0);

    services.ClearError();
    EXPECT_EQ(table.BeginWrite(), -3);
    EXPECT_EQ(LastError(), -3);
    ASSERT_EQ(table.BeginWrite(), 0);
    EXPECT_EQ(table.EndWrite(), 0);
    EXPECT_EQ(table.DataFile()->GetNextRecordId(), 42);
    table.Close();
    services.SetDatabaseFileSystem(&fs);
}

TEST_F(DelayedUnlockTest, ClosingInATransactionEndsItsBrackets) {
    TZadTable& table = Served();
    ASSERT_EQ(session.StartTransaction(), 0);
    ASSERT_EQ(table.BeginWrite(), 0);
    EXPECT_EQ(table.EndWrite(), 0);
    EXPECT_EQ(table.GetWriteLockCount(), 1);
    table.Close();
    EXPECT_EQ(table.GetWriteLockCount(), 0);
    EXPECT_EQ(table.GetLockLevel(), 0);
    EXPECT_EQ(session.EndTransaction(false), 0);
    OtherSession other(fs, Root());
    TZadTable& second = other.Open("Konten.dat", pages);
    EXPECT_EQ(second.LockTable(), 0);
    EXPECT_EQ(second.UnlockTable(), 0);
}

}  // namespace
}  // namespace tabletest
