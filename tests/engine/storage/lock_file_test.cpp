// The lock file inside one process. Every session is an object of its own
// with its own open file description, so two sessions exclude each other as
// two processes would; the tests between real processes are in
// lock_process_test.cpp.

#include "engine/storage/lock_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/engine_messages.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/zf_memory.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

class RecordingHandler : public IDeadSessionHandler {
public:
    void DeadSessionsFound(TZadLockFile&, const TZadDeadSessions& dead) override {
        calls.push_back(dead);
    }
    std::vector<TZadDeadSessions> calls;
};

class MoveList : public IRecordMoveListener {
public:
    void RecordMoved(int32_t deletedNo, int32_t formerNo) override {
        moves.emplace_back(deletedNo, formerNo);
    }
    std::vector<std::pair<int32_t, int32_t>> moves;
};

class LockFileTest : public ::testing::Test {
protected:
    LockFileTest() { fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string())); }

    std::unique_ptr<TZadLockFile> Session(uint32_t id, IDeadSessionHandler* handler = nullptr) {
        auto session = std::make_unique<TZadLockFile>(&fs_);
        session->SetSessionId(id);
        session->SetConnectionName("Conn" + std::to_string(id));
        session->SetDeadSessionHandler(handler);
        session->SetWaitTries(2);
        session->Open("kunden.dat", false);
        return session;
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }
    std::string Bytes(const std::string& name) const {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Patch(const std::string& name, int64_t offset, const std::string& bytes) const {
        std::fstream file(dir_.File(name), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(offset);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    static std::string Int32(int32_t value) {
        std::string bytes(4, '\0');
        TzfMemory::WriteInteger(bytes.data(), 0, value);
        return bytes;
    }
    static std::string Int16(int16_t value) {
        std::string bytes(2, '\0');
        TzfMemory::WriteWord(bytes.data(), 0, static_cast<uint16_t>(value));
        return bytes;
    }
    // An entry as a session that died would have left it: used, its life
    // sign written but locked by nobody.
    static std::string DeadEntry(uint32_t id, uint8_t held, uint8_t waiting, int32_t locked) {
        std::string entry(kLockEntrySize, '\0');
        TzfMemory::WriteInteger(entry.data(), 0, static_cast<int32_t>(id));
        TzfMemory::WriteShortString(entry.data(), 8, 40, "Tot" + std::to_string(id));
        entry[49] = static_cast<char>(held);
        entry[50] = static_cast<char>(waiting);
        TzfMemory::WriteInteger(entry.data(), 51, locked);
        entry[55] = static_cast<char>(0xFF);
        return entry;
    }
    // How many descriptors of this process have the file open.
    int OpenDescriptors(const std::string& name) const {
        const std::filesystem::path target = std::filesystem::canonical(dir_.path() / name);
        int count = 0;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(fd.path(), error) == target) ++count;
        }
        return count;
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
};

int16_t EngineCode(const std::function<void()>& action) {
    try {
        action();
    } catch (const EZadEngine& e) {
        return e.Code();
    }
    return 0;
}

}  // namespace

TEST_F(LockFileTest, OpenTakesAnEntryAndTheLastCloseDeletesBothFiles) {
    auto a = Session(7);
    const std::string bytes = Bytes("kunden.net");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(kLockHeaderSize + kLockEntrySize));
    EXPECT_EQ(static_cast<uint32_t>(TzfMemory::ReadInteger(bytes.data(), 0)), kLockFileMagic);
    EXPECT_EQ(TzfMemory::ReadWord(bytes.data(), 4), kLockFileVersion);
    EXPECT_EQ(TzfMemory::ReadWord(bytes.data(), 22), 1);  // entries
    EXPECT_EQ(TzfMemory::ReadWord(bytes.data(), 24), 1);  // live
    EXPECT_EQ(TzfMemory::ReadInteger(bytes.data(), 26), 7);
    EXPECT_EQ(TzfMemory::ReadShortString(bytes.data(), 26 + 8), "Conn7");
    EXPECT_EQ(static_cast<uint8_t>(bytes[26 + 55]), 0xFF);
    EXPECT_TRUE(Exists("kunden.mov"));

    auto b = Session(8);
    EXPECT_EQ(b->LiveSessionCount(), 2);
    EXPECT_EQ(b->EntryNo(), 1);
    a->Close();
    EXPECT_TRUE(Exists("kunden.net"));
    EXPECT_TRUE(Exists("kunden.mov"));
    b->Close();
    EXPECT_FALSE(Exists("kunden.net"));
    EXPECT_FALSE(Exists("kunden.mov"));
}

TEST_F(LockFileTest, TheVariantUsesItsOwnNames) {
    TZadLockFile session(&fs_);
    session.SetSessionId(1);
    session.Open("kunden.rel", true);
    EXPECT_TRUE(Exists("kunden.rnt"));
    EXPECT_TRUE(Exists("kunden.rmv"));
    session.Close();
    EXPECT_FALSE(Exists("kunden.rnt"));
}

TEST_F(LockFileTest, ReadWriteAndUpgradeLocks) {
    auto a = Session(1);
    auto b = Session(2);
    EXPECT_TRUE(a->LockTable(kTableLockRead, true));
    EXPECT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_EQ(b->LockState(), 2);
    // A second reader stops the upgrade.
    EXPECT_FALSE(a->LockTable(kTableLockWrite, true));
    b->UnlockTable(kTableLockRead, false);
    // The only reader upgrades at once.
    EXPECT_TRUE(a->LockTable(kTableLockWrite, true));
    EXPECT_EQ(a->LockState(), -1);
    EXPECT_FALSE(b->LockTable(kTableLockRead, true));
    // Asking again for the write lock held is refused, after the wait.
    EXPECT_FALSE(a->LockTable(kTableLockWrite, false));
    a->UnlockTable(kTableLockWrite, true);  // steps down to reader
    EXPECT_EQ(a->HeldLock(), kTableLockRead);
    EXPECT_EQ(a->LockState(), 1);
    EXPECT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_EQ(b->LockState(), 2);
    // A repeated read request does not count the reader twice.
    EXPECT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_EQ(b->LockState(), 2);
    // Releasing what is not held changes nothing.
    b->UnlockTable(kTableLockWrite, false);
    EXPECT_EQ(b->GetLockInfo().LockState, 2);
}

TEST_F(LockFileTest, ASessionLeavingWithALockFreesIt) {
    auto a = Session(1);
    auto b = Session(2);
    ASSERT_TRUE(a->LockTable(kTableLockRead, true));
    a->Close();
    EXPECT_TRUE(b->LockTable(kTableLockWrite, true));
}

TEST_F(LockFileTest, TheChangeCounterMovesWithEveryWriteUnlock) {
    auto a = Session(1);
    auto b = Session(2);
    ASSERT_TRUE(a->LockTable(kTableLockWrite, true));
    a->UnlockTable(kTableLockWrite, false);
    EXPECT_EQ(a->ChangeCounter(), 1u);
    EXPECT_FALSE(a->HasChanged());  // its own change
    ASSERT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_EQ(b->ChangeCounter(), 1u);
    EXPECT_TRUE(b->HasChanged());
    MoveList moves;
    ReadRecordMoves(*b, moves);
    EXPECT_FALSE(b->HasChanged());
}

// A writer that leaves or dies without releasing its write lock may have
// written its changes: the others must refresh as after any write.
TEST_F(LockFileTest, AWriterGoneWithoutUnlockingMovesTheChangeCounter) {
    auto a = Session(1);
    auto b = Session(2);
    ASSERT_TRUE(a->LockTable(kTableLockWrite, true));
    a->Close();
    ASSERT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_TRUE(b->HasChanged());
    MoveList moves;
    ReadRecordMoves(*b, moves);
    b->UnlockTable(kTableLockRead, false);

    // A writer that died in a's old entry: it still holds the write lock.
    Patch("kunden.net", 26, DeadEntry(41, kTableLockWrite, 0, 0));
    Patch("kunden.net", 16, Int16(-1));
    Patch("kunden.net", 24, Int16(2));
    EXPECT_TRUE(b->CleanDeadSessions());
    ASSERT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_TRUE(b->HasChanged());
}

TEST_F(LockFileTest, RecordLocks) {
    auto a = Session(1);
    auto b = Session(2);
    EXPECT_TRUE(a->TryLockRecord(5));
    EXPECT_EQ(a->LockedRecordNo(), 5);
    EXPECT_FALSE(b->TryLockRecord(5));
    EXPECT_TRUE(b->TryLockRecord(6));
    // Record 5 moved to number 3: whoever held 5 now holds 3.
    b->MoveRecordLocks(5, 3);
    const TZadLockInfo info = b->GetLockInfo();
    ASSERT_EQ(info.Entries.size(), 2u);
    EXPECT_EQ(info.Entries[0].LockedRecord, 3);
    EXPECT_EQ(info.Entries[1].LockedRecord, 6);
    EXPECT_FALSE(b->TryLockRecord(3));
    a->UnlockRecord();
    EXPECT_TRUE(b->TryLockRecord(3));
}

// Each hold reads the header and the entries it knew of at once; entries
// added, cleared or cut since, by others or by its own sweep, must count.
TEST_F(LockFileTest, RecordLocksSeeTheEntriesAsTheyAreNow) {
    auto a = Session(1);
    EXPECT_TRUE(a->TryLockRecord(1));  // a knew of one entry
    a->UnlockRecord();
    auto b = Session(2);
    auto c = Session(3);
    EXPECT_TRUE(c->TryLockRecord(7));
    EXPECT_FALSE(a->TryLockRecord(7));  // beyond what a read last time
    EXPECT_TRUE(a->TryLockRecord(8));
    EXPECT_FALSE(c->TryLockRecord(8));
    EXPECT_FALSE(b->TryLockRecord(8));
    c->Close();
    EXPECT_TRUE(b->TryLockRecord(7));

    // A dead session's lock: the sweep clears it in the same hold, and the
    // second look must read the entries as the sweep left them.
    Patch("kunden.net", 26 + 3 * 56, DeadEntry(44, 0, 0, 9));
    Patch("kunden.net", 22, Int16(4));
    EXPECT_TRUE(a->TryLockRecord(9));
    EXPECT_FALSE(b->TryLockRecord(9));

    // A header that counts more entries than the file holds.
    Patch("kunden.net", 22, Int16(6));
    EXPECT_TRUE(b->TryLockRecord(10));
    EXPECT_FALSE(a->TryLockRecord(10));
    const TZadLockInfo info = a->GetLockInfo();
    ASSERT_EQ(info.Entries.size(), 4u);
    EXPECT_EQ(info.Entries[0].LockedRecord, 9);
    EXPECT_EQ(info.Entries[1].LockedRecord, 10);
    EXPECT_FALSE(info.Entries[2].Used);
    EXPECT_FALSE(info.Entries[3].Used);
}

// Asking whether a record is free reads the file once without the mutex;
// a holder it cannot rule out, one among entries it did not know of, or a
// dead one, is decided under the mutex.
TEST_F(LockFileTest, IsRecordFreeSeesEveryHolderAndSweepsTheDead) {
    RecordingHandler handler;
    auto a = Session(1, &handler);
    EXPECT_TRUE(a->IsRecordFree(7));  // a knows of one entry
    auto b = Session(2);
    auto c = Session(3);
    EXPECT_TRUE(c->TryLockRecord(7));
    EXPECT_FALSE(a->IsRecordFree(7));  // beyond what a read last time
    EXPECT_FALSE(a->IsRecordFree(7));
    EXPECT_TRUE(a->IsRecordFree(8));
    EXPECT_TRUE(a->TryLockRecord(5));
    EXPECT_FALSE(b->IsRecordFree(5));
    EXPECT_FALSE(b->IsRecordFree(5));
    a->UnlockRecord();
    c->Close();
    EXPECT_TRUE(a->IsRecordFree(7));

    Patch("kunden.net", 26 + 3 * 56, DeadEntry(44, 0, 0, 9));
    Patch("kunden.net", 22, Int16(4));
    EXPECT_TRUE(a->IsRecordFree(9));
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0][0].SessionId, 44u);
    EXPECT_TRUE(b->IsRecordFree(9));
    EXPECT_FALSE(a->GetLockInfo().Entries[3].Used);
}

TEST_F(LockFileTest, MovesAreReadFromWhereTheSessionJoined) {
    auto a = Session(1);
    auto b = Session(2);
    a->AppendMove(10, 3);
    a->AppendMove(9, 4);
    auto c = Session(3);  // joins after the moves
    MoveList seenByB;
    ReadRecordMoves(*b, seenByB);
    EXPECT_EQ(seenByB.moves, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}, {4, 9}}));
    MoveList seenByC;
    ReadRecordMoves(*c, seenByC);
    EXPECT_TRUE(seenByC.moves.empty());
    a->AppendMove(0, 2);
    EXPECT_EQ(EngineCode([&] { ReadRecordMoves(*c, seenByC); }), kMsgUnknownError);
}

// A session's clients followed its own moves when it made them: reading
// them back would move their records a second time. Another session's
// moves around them are read, in order.
TEST_F(LockFileTest, ASessionReadsPastTheMovesItAppended) {
    auto a = Session(1);
    auto b = Session(2);
    a->AppendMove(10, 3);
    MoveList seenByA;
    ReadRecordMoves(*a, seenByA);
    EXPECT_TRUE(seenByA.moves.empty());
    b->AppendMove(9, 4);
    a->AppendMove(8, 5);
    b->AppendMove(7, 6);
    ReadRecordMoves(*a, seenByA);
    EXPECT_EQ(seenByA.moves, (std::vector<std::pair<int32_t, int32_t>>{{4, 9}, {6, 7}}));
    MoveList seenByB;
    ReadRecordMoves(*b, seenByB);
    EXPECT_EQ(seenByB.moves, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}, {5, 8}}));
}

TEST_F(LockFileTest, DeadEntriesAreClearedAndTheHandlerLearnsWhatTheyHeld) {
    auto a = Session(1);
    // Two sessions that died: a writer holding record 12, and one waiting
    // to read. The header still shows the write lock and the waiting one.
    Patch("kunden.net", 26 + 56, DeadEntry(41, kTableLockWrite, 0, 12));
    Patch("kunden.net", 26 + 2 * 56, DeadEntry(42, 0, kTableLockRead, 0));
    Patch("kunden.net", 16, Int16(-1) + Int16(1) + Int16(0) + Int16(3) + Int16(3));
    RecordingHandler handler;
    auto b = Session(2, &handler);
    ASSERT_EQ(handler.calls.size(), 1u);
    const TZadDeadSessions& dead = handler.calls[0];
    ASSERT_EQ(dead.size(), 2u);
    EXPECT_EQ(dead[0].SessionId, 41u);
    EXPECT_EQ(dead[0].HeldLock, kTableLockWrite);
    EXPECT_EQ(dead[0].LockedRecord, 12);
    EXPECT_EQ(dead[0].ConnectionName, "Tot41");
    EXPECT_EQ(dead[1].SessionId, 42u);
    EXPECT_EQ(dead[1].WaitingFor, kTableLockRead);
    // The header was corrected, and a cleared entry taken again.
    EXPECT_EQ(b->EntryNo(), 1);
    const TZadLockInfo info = b->GetLockInfo();
    EXPECT_EQ(info.LockState, 0);
    EXPECT_EQ(info.LiveSessions, 2);
    EXPECT_EQ(info.WaitingSessions, 0);
    EXPECT_FALSE(info.Entries[2].Used);
    EXPECT_TRUE(b->TryLockRecord(12));
    EXPECT_TRUE(b->LockTable(kTableLockWrite, true));
    // Found once: the next sweep finds nothing.
    EXPECT_FALSE(a->CleanDeadSessions());
}

// A session whose opening fails must not clear a dead writer's entry
// without its owner hearing of it: nobody else would ever undo that
// writer's log.
TEST_F(LockFileTest, AFailedOpenLeavesTheDeadForTheNext) {
    auto a = Session(1);
    Patch("kunden.net", 26 + 56, DeadEntry(41, kTableLockWrite, 0, 0));
    Patch("kunden.net", 16, Int16(-1));
    Patch("kunden.net", 22, Int16(2) + Int16(2));
    // The moves file cannot be opened: a folder stands at its name.
    std::filesystem::remove(dir_.path() / "kunden.mov");
    std::filesystem::create_directory(dir_.path() / "kunden.mov");
    RecordingHandler failed;
    EXPECT_NE(EngineCode([&] { Session(2, &failed); }), 0);
    std::filesystem::remove(dir_.path() / "kunden.mov");

    RecordingHandler next;
    auto c = Session(3, &next);
    const size_t told = failed.calls.size() + next.calls.size();
    ASSERT_EQ(told, 1u);
    const TZadDeadSessions& dead = failed.calls.empty() ? next.calls[0] : failed.calls[0];
    ASSERT_EQ(dead.size(), 1u);
    EXPECT_EQ(dead[0].SessionId, 41u);
}

// A session that died holding three tables: in each, the first refusal asks
// the life signs, finds the holder gone and sweeps at once (its recovery
// told to the handler); no wait runs out. A live holder's lock stands: a
// wait for it runs out and is refused, and the holder keeps its lock.
TEST_F(LockFileTest, ALockOfADeadSessionIsSweptAtTheFirstRefusal) {
    const std::vector<std::string> tables = {"kunden", "artikel", "lager"};
    std::vector<std::unique_ptr<TZadLockFile>> survivor;
    std::vector<RecordingHandler> handlers(tables.size());
    for (size_t i = 0; i < tables.size(); ++i) {
        auto session = std::make_unique<TZadLockFile>(&fs_);
        session->SetSessionId(1);
        session->SetDeadSessionHandler(&handlers[i]);
        session->SetWaitTries(40);
        session->Open(tables[i] + ".dat", false);
        // The dead writer in entry 1: lock state -1, two entries, two live.
        Patch(tables[i] + ".net", 26 + 56, DeadEntry(41, kTableLockWrite, 0, 0));
        Patch(tables[i] + ".net", 16, Int16(-1));
        Patch(tables[i] + ".net", 22, Int16(2) + Int16(2));
        survivor.push_back(std::move(session));
    }
    for (size_t i = 0; i < tables.size(); ++i) {
        SCOPED_TRACE(tables[i]);
        // Read or write: either meets the dead writer's lock.
        EXPECT_TRUE(survivor[i]->LockTable(i == 1 ? kTableLockRead : kTableLockWrite, false));
        EXPECT_EQ(survivor[i]->WaitsRunOut(), 0);
        ASSERT_EQ(handlers[i].calls.size(), 1u);
        ASSERT_EQ(handlers[i].calls[0].size(), 1u);
        EXPECT_EQ(handlers[i].calls[0][0].SessionId, 41u);
        EXPECT_EQ(handlers[i].calls[0][0].HeldLock, kTableLockWrite);
        EXPECT_TRUE(survivor[i]->HasChanged());
        EXPECT_EQ(survivor[i]->LiveSessionCount(), 1);
    }
    // Without waiting too.
    survivor[0]->UnlockTable(kTableLockWrite, false);
    Patch("kunden.net", 26 + 56, DeadEntry(42, kTableLockRead, 0, 0));
    Patch("kunden.net", 16, Int16(1));
    EXPECT_TRUE(survivor[0]->LockTable(kTableLockWrite, true));
    EXPECT_EQ(handlers[0].calls.size(), 2u);
    survivor[0]->UnlockTable(kTableLockWrite, false);

    auto live = Session(2);
    ASSERT_TRUE(live->LockTable(kTableLockWrite, true));
    EXPECT_FALSE(survivor[0]->LockTable(kTableLockRead, false));
    EXPECT_EQ(survivor[0]->WaitsRunOut(), 1);
    EXPECT_EQ(handlers[0].calls.size(), 2u);
    EXPECT_EQ(live->HeldLock(), kTableLockWrite);
    EXPECT_EQ(live->GetLockInfo().LockState, -1);
}

// A holder that dies while another session waits for it is found within a
// few tries of the wait, not at its end.
TEST_F(LockFileTest, AHolderThatDiesDuringAWaitIsFoundWithinAFewTries) {
    RecordingHandler handler;
    auto survivor = Session(1, &handler);
    survivor->SetWaitTries(TZadLockFile::kDefaultWaitTries);
    // The writer in entry 1, alive while its own description of the file
    // holds its life sign.
    Patch("kunden.net", 26 + 56, DeadEntry(42, kTableLockWrite, 0, 0));
    Patch("kunden.net", 16, Int16(-1));
    Patch("kunden.net", 22, Int16(2) + Int16(2));
    TzfOSFileSystem other;
    other.SetRootDirectory(fs_.GetRootPath());
    const int32_t writer = other.OpenFile("kunden.net", kOpenReadWrite | kShareDenyNone);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(other.LockRegion(writer, true, 26 + 56 + 55, 26 + 56 + 56), 1);

    std::atomic<bool> granted = false;
    std::thread waiting([&] { granted = survivor->LockTable(kTableLockWrite, false); });
    auto watcher = Session(3);
    while (watcher->GetLockInfo().WaitingWriters == 0) std::this_thread::yield();
    EXPECT_TRUE(handler.calls.empty());
    // Its process ends: the description closes, and the life sign with it.
    other.CloseFile(writer);
    waiting.join();
    EXPECT_TRUE(granted);
    EXPECT_EQ(survivor->WaitsRunOut(), 0);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0][0].SessionId, 42u);
}

TEST_F(LockFileTest, ALockFileCutInsideAnEntryLosesThatEntry) {
    auto a = Session(1);
    Patch("kunden.net", 26 + 56, DeadEntry(41, 0, 0, 0));
    Patch("kunden.net", 26 + 2 * 56, DeadEntry(42, 0, 0, 0).substr(0, 20));
    Patch("kunden.net", 22, Int16(3));
    RecordingHandler handler;
    auto b = Session(2, &handler);
    ASSERT_EQ(handler.calls.size(), 1u);
    EXPECT_EQ(handler.calls[0].size(), 1u);  // 41; 42 was cut off
    EXPECT_EQ(b->EntryNo(), 1);
    EXPECT_EQ(Bytes("kunden.net").size(), static_cast<size_t>(26 + 2 * 56));
    EXPECT_EQ(b->GetLockInfo().EntryCount, 2);
}

// A session that created the lock file and died before it wrote the header,
// or one that opened the file between its creation and its header, finds a
// file shorter than the header. Nobody can have an entry in it: it is made
// whole, not refused.
TEST_F(LockFileTest, ALockFileCutInsideItsHeaderIsMadeWhole) {
    std::string header(kLockHeaderSize, '\0');
    TzfMemory::WriteInteger(header.data(), 0, static_cast<int32_t>(kLockFileMagic));
    TzfMemory::WriteWord(header.data(), 4, kLockFileVersion);
    for (const size_t length : {size_t{0}, size_t{5}}) {
        SCOPED_TRACE(length);
        std::ofstream(dir_.File("kunden.net"), std::ios::binary | std::ios::trunc)
            << header.substr(0, length);
        auto a = Session(1);
        EXPECT_EQ(a->LiveSessionCount(), 1);
        EXPECT_EQ(a->EntryNo(), 0);
        a->Close();
        EXPECT_FALSE(Exists("kunden.net"));
    }
}

TEST_F(LockFileTest, ForeignOrOldLockFilesAreRefused) {
    struct Case {
        std::string name;
        int64_t offset;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"version 5", 4, Int16(5)},
        {"foreign magic", 0, Int32(0x12345678)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string header(kLockHeaderSize, '\0');
        TzfMemory::WriteInteger(header.data(), 0, static_cast<int32_t>(kLockFileMagic));
        TzfMemory::WriteWord(header.data(), 4, kLockFileVersion);
        header.replace(static_cast<size_t>(c.offset), c.bytes.size(), c.bytes);
        std::ofstream(dir_.File("kunden.net"), std::ios::binary | std::ios::trunc) << header;
        TZadLockFile session(&fs_);
        session.SetSessionId(1);
        try {
            session.Open("kunden.dat", false);
            ADD_FAILURE() << "opened";
        } catch (const EZadEngine& e) {
            EXPECT_EQ(e.Code(), kMsgLockFileInvalid);
            EXPECT_NE(rtl::WideToAnsi(e.Description()).find("kunden.net"), std::string::npos);
        }
        EXPECT_FALSE(session.IsOpen());
        EXPECT_EQ(Bytes("kunden.net"), header);  // left for the user to delete
    }
}

TEST_F(LockFileTest, AReaderBesideAWriterIsAnError) {
    auto a = Session(1);
    auto b = Session(2);
    ASSERT_TRUE(a->LockTable(kTableLockRead, true));
    // b lives (its sign is locked) and its entry claims the write lock.
    Patch("kunden.net", 26 + 56 + 49, std::string(1, static_cast<char>(kTableLockWrite)));
    EXPECT_EQ(EngineCode([&] { a->CleanDeadSessions(); }), kMsgNetworkError);
    EXPECT_EQ(a->MutexDepth(), 0);
    // Nothing was cleared.
    EXPECT_EQ(a->GetLockInfo().Entries.size(), 2u);
}

// A wait that ends in an error still ends: a waiting writer left behind in
// the file would keep every reader out for as long as its session lives.
TEST_F(LockFileTest, AWaitThatFailsLeavesNobodyWaiting) {
    auto a = Session(1);
    auto b = Session(2);
    auto c = Session(3);
    b->SetWaitTries(TZadLockFile::kDefaultWaitTries);
    ASSERT_TRUE(a->LockTable(kTableLockWrite, true));
    std::atomic<int16_t> code = 0;
    std::thread waiting([&] { code = EngineCode([&] { b->LockTable(kTableLockWrite, false); }); });
    while (c->GetLockInfo().WaitingWriters == 0) std::this_thread::yield();
    // c lives and its entry claims a read lock beside a's write lock: the
    // next sweep of b's wait raises 109.
    const int64_t held = 26 + 2 * 56 + 49;
    Patch("kunden.net", held, std::string(1, static_cast<char>(kTableLockRead)));
    waiting.join();
    EXPECT_EQ(code, kMsgNetworkError);
    EXPECT_EQ(b->MutexDepth(), 0);
    Patch("kunden.net", held, std::string(1, '\0'));
    a->UnlockTable(kTableLockWrite, false);
    EXPECT_EQ(c->GetLockInfo().WaitingWriters, 0);
    EXPECT_TRUE(c->LockTable(kTableLockRead, true));
}

// Writers that wait for a held table take it in the order they came, and a
// session that asks afresh while they wait joins the end of the line, also
// when the table is free at that moment.
TEST_F(LockFileTest, WaitingWritersTakeTheTableInTheOrderTheyCame) {
    constexpr int kWaiting = 4;
    auto holder = Session(1);
    auto watcher = Session(2);
    std::vector<std::unique_ptr<TZadLockFile>> writers;
    for (int i = 0; i < kWaiting; ++i) {
        writers.push_back(Session(10 + i));
        writers.back()->SetWaitTries(TZadLockFile::kDefaultWaitTries);
    }
    ASSERT_TRUE(holder->LockTable(kTableLockWrite, true));
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread> threads;
    for (int i = 0; i < kWaiting; ++i) {
        threads.emplace_back([&, i] {
            if (!writers[i]->LockTable(kTableLockWrite, false)) return;
            {
                std::lock_guard<std::mutex> guard(mutex);
                order.push_back(i);
            }
            writers[i]->UnlockTable(kTableLockWrite, false);
        });
        // In line before the next one comes.
        while (watcher->GetLockInfo().WaitingWriters < i + 1) std::this_thread::yield();
    }
    holder->UnlockTable(kTableLockWrite, false);
    // Free, or taken by the first in line: not the holder's again either way.
    EXPECT_FALSE(holder->LockTable(kTableLockWrite, true));
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3}));
    // Nobody is left in line, and no entry keeps a ticket.
    const TZadLockInfo info = watcher->GetLockInfo();
    EXPECT_EQ(info.WaitingWriters, 0);
    EXPECT_EQ(info.WaitingSessions, 0);
    const std::string bytes = Bytes("kunden.net");
    for (int i = 0; i < info.EntryCount; ++i) {
        EXPECT_EQ(TzfMemory::ReadInteger(bytes.data(), 26 + i * 56 + 4), 0) << i;
    }
    EXPECT_TRUE(holder->LockTable(kTableLockWrite, true));
}

// Tickets are ordered as serial numbers, so the line keeps its order when
// they wrap past 2^32. A writer that waits without a ticket (an earlier
// version's) keeps nobody from a free table: it is not in line.
TEST_F(LockFileTest, TheLineOrdersWrappedTicketsAndSkipsWritersWithoutOne) {
    // Entry 0 is made a live writer waiting; its session only holds the
    // life sign.
    auto waiting = Session(1);
    auto b = Session(2);
    struct Case {
        uint32_t Ticket;
        bool BeforeB;  // b, the next in line, draws Ticket + 1 (1 after a wrap)
    };
    for (const Case c : {Case{0xFFFFFFFFu, true}, Case{0x7FFFFFFFu, true}, Case{0, false}}) {
        SCOPED_TRACE(c.Ticket);
        Patch("kunden.net", 26 + 4, Int32(static_cast<int32_t>(c.Ticket)));
        Patch("kunden.net", 26 + 50, std::string(1, static_cast<char>(kTableLockWrite)));
        Patch("kunden.net", 18, Int16(1) + Int16(1));  // waiting sessions, writers
        EXPECT_EQ(b->LockTable(kTableLockWrite, false), !c.BeforeB);
        EXPECT_EQ(b->GetLockInfo().WaitingWriters, 1);
        b->UnlockTable(kTableLockWrite, false);
    }
}

TEST_F(LockFileTest, IsOnlySessionKeepsTheMutex) {
    auto a = Session(1);
    EXPECT_TRUE(a->IsOnlySession());
    EXPECT_EQ(a->MutexDepth(), 1);
    a->ReleaseMutex();
    EXPECT_EQ(a->MutexDepth(), 0);
    auto b = Session(2);
    EXPECT_FALSE(a->IsOnlySession());
    EXPECT_EQ(a->MutexDepth(), 0);
}

TEST_F(LockFileTest, ASessionWithoutIdIsRefused) {
    TZadLockFile session(&fs_);
    EXPECT_EQ(EngineCode([&] { session.Open("kunden.dat", false); }), 107);
}

// A lock file deleted under a live session: the session must not go on
// with a file nobody else will ever open.
TEST_F(LockFileTest, ALockFileDeletedUnderALiveSessionIsAnError) {
    auto a = Session(1);
    std::filesystem::remove(dir_.path() / "kunden.net");
    EXPECT_EQ(EngineCode([&] { a->LockTable(kTableLockRead, true); }), kMsgLockingError);
    EXPECT_EQ(a->MutexDepth(), 0);
    // Closing deletes nothing: a file at the name now is someone else's.
    auto b = Session(2);
    EXPECT_EQ(EngineCode([&] { a->Close(); }), kMsgLockingError);
    EXPECT_TRUE(Exists("kunden.net"));
    EXPECT_EQ(b->GetLockInfo().LiveSessions, 1);
}

// A session with an entry asks whether its file is still named at most once
// a second: a deletion by hand is found by the first hold after that.
TEST_F(LockFileTest, ALiveSessionFindsItsFileDeletedWithinASecond) {
    auto a = Session(1);
    ASSERT_TRUE(a->LockTable(kTableLockRead, true));
    a->UnlockTable(kTableLockRead, false);
    std::filesystem::remove(dir_.path() / "kunden.net");
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_EQ(EngineCode([&] { a->LockTable(kTableLockRead, true); }), kMsgLockingError);
    EXPECT_EQ(EngineCode([&] { a->Close(); }), kMsgLockingError);
}

// A session opens the lock file while the last session, holding the mutex,
// is about to delete it. It must find out once it has the mutex, and meet
// later sessions in the new file rather than in the deleted one.
TEST_F(LockFileTest, ASessionThatOpenedTheDeletedFileOpensTheNewOne) {
    auto last = Session(1);
    ASSERT_TRUE(last->IsOnlySession());  // holds the mutex
    std::atomic<bool> joined{false};
    std::unique_ptr<TZadLockFile> late;
    std::thread opener([&] {
        late = std::make_unique<TZadLockFile>(&fs_);
        late->SetSessionId(2);
        late->Open("kunden.dat", false);
        joined = true;
    });
    // Wait until the late session has the old file open and spins for the
    // mutex.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (OpenDescriptors("kunden.net") < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    ASSERT_EQ(OpenDescriptors("kunden.net"), 2);
    EXPECT_FALSE(joined);
    last->Close();  // the last one: deletes under the mutex, then lets go
    opener.join();
    ASSERT_TRUE(joined);
    EXPECT_TRUE(Exists("kunden.net"));
    auto third = Session(3);
    EXPECT_EQ(third->LiveSessionCount(), 2);  // meets the late session
    EXPECT_TRUE(late->LockTable(kTableLockWrite, true));
    EXPECT_FALSE(third->LockTable(kTableLockRead, true));
    late->Close();
    third->Close();
    EXPECT_FALSE(Exists("kunden.net"));
    EXPECT_FALSE(Exists("kunden.mov"));
}

TEST_F(LockFileTest, DeleteHeldFileDeletesWhatTheHandleHolds) {
    fs_.CloseFile(fs_.CreateFile("held.bin"));
    const int32_t handle = fs_.OpenFile("held.bin", kOpenReadWrite | kShareDenyNone);
    ASSERT_GE(handle, 0);
    const int32_t other = fs_.OpenFile("held.bin", kOpenRead | kShareDenyNone);
    ASSERT_GE(other, 0);
    EXPECT_FALSE(fs_.DeleteFile("held.bin"));  // as on Windows
    EXPECT_EQ(fs_.GetLastErrorCode(), kWinErrorSharingViolation);
    EXPECT_TRUE(fs_.DeleteHeldFile(handle, "held.bin"));
    EXPECT_FALSE(Exists("held.bin"));
    // Another file at the name is not the handle's to delete.
    const int32_t newer = fs_.CreateFile("held.bin");
    EXPECT_FALSE(fs_.DeleteHeldFile(handle, "held.bin"));
    EXPECT_TRUE(Exists("held.bin"));
    fs_.CloseFile(newer);
    fs_.CloseFile(other);
    fs_.CloseFile(handle);
}

// A writer appends its moves in the same mutex hold that makes its flush
// final, so an append waits while another session holds the mutex.
TEST_F(LockFileTest, MovesAreAppendedUnderTheMutex) {
    auto a = Session(1);
    auto b = Session(2);
    a->AcquireMutex();
    std::atomic<bool> appended{false};
    std::thread writer([&] {
        b->AppendMove(10, 3);
        appended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(appended);
    EXPECT_EQ(Bytes("kunden.mov").size(), 0u);
    a->ReleaseMutex();
    writer.join();
    EXPECT_EQ(Bytes("kunden.mov").size(), static_cast<size_t>(kMoveRecordSize));
    MoveList moves;
    ReadRecordMoves(*a, moves);
    EXPECT_EQ(moves.moves, (std::vector<std::pair<int32_t, int32_t>>{{3, 10}}));
}

// A session joins the moves file where the sweep left it: the recovery of a
// dead writer may cut off the moves of its unfinished flush, and a position
// taken before that cut would skip the moves appended next.
TEST_F(LockFileTest, AJoiningSessionReadsOnFromWhereTheSweepLeftTheMoves) {
    auto a = Session(1);
    a->AppendMove(10, 3);
    a->AppendMove(9, 4);
    a->AppendMove(8, 5);
    Patch("kunden.net", 26 + 56, DeadEntry(41, kTableLockWrite, 0, 0));
    Patch("kunden.net", 16, Int16(-1));
    Patch("kunden.net", 22, Int16(2) + Int16(2));
    class CutMoves : public IDeadSessionHandler {
    public:
        explicit CutMoves(const std::string& path) : path_(path) {}
        void DeadSessionsFound(TZadLockFile&, const TZadDeadSessions&) override {
            std::filesystem::resize_file(path_, kMoveRecordSize);
        }

    private:
        std::string path_;
    } cut(dir_.File("kunden.mov"));
    auto c = Session(3, &cut);
    ASSERT_EQ(Bytes("kunden.mov").size(), static_cast<size_t>(kMoveRecordSize));
    a->AppendMove(7, 6);
    MoveList moves;
    ReadRecordMoves(*c, moves);
    EXPECT_EQ(moves.moves, (std::vector<std::pair<int32_t, int32_t>>{{6, 7}}));
}

// After a dead writer's changes were put back, the session that put them
// back refreshes too: it wrote the files past its own cache.
TEST_F(LockFileTest, AdvancingTheCounterLeavesTheAdvancerToRefresh) {
    auto a = Session(1);
    auto b = Session(2);
    a->AdvanceChangeCounter();
    EXPECT_TRUE(a->HasChanged());
    ASSERT_TRUE(b->LockTable(kTableLockRead, true));
    EXPECT_TRUE(b->HasChanged());
}
