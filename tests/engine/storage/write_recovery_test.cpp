// Recovering a dead session's unfinished writes: its half-done flush is put
// back from its journal and its transaction's undo log deleted unread, in
// the sweep that finds it dead, unless a live session holds the write lock.

#include "engine/storage/write_recovery.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/storage/os_file_system.h"
#include "engine/storage/redo_log.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/storage/helper/journal_scenario.h"
#include "tests/support/temp_dir.h"

using namespace zad;

namespace {

class Recovering : public IDeadSessionHandler {
public:
    explicit Recovering(TzfFileSystem& fs) : fs_(fs) {}
    void DeadSessionsFound(TZadLockFile& lockFile, const TZadDeadSessions&) override {
        found.push_back(RecoverDeadWrites(fs_, &lockFile, PageJournalName(fs_, "t.dat", false),
                                          "t.dat", false, 8));
    }
    std::vector<TZadWriteRecovery> found;

private:
    TzfFileSystem& fs_;
};

class WriteRecoveryTest : public ::testing::Test {
protected:
    WriteRecoveryTest() {
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        manager_.IncreaseCacheLimit(1, 4096);
        storagetest::WriteScenarioFiles(fs_);
        before_ = Bytes("t.dat") + Bytes("t.idx") + Bytes("t.mmo");
    }
    ~WriteRecoveryTest() override { scenario_.clients.clear(); }

    std::string Bytes(const std::string& name) const {
        std::ifstream in(dir_.File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const {
        return std::filesystem::exists(dir_.path() / name);
    }
    // What a session killed in the middle of its flush, inside a
    // transaction, leaves: a whole journal, pages written, and a log.
    void LeaveDeadWrites() {
        scenario_ = storagetest::ChangeScenario(manager_, fs_);
        {
            TZadPageJournal journal(&fs_, PageJournalName(fs_, "t.dat", false));
            for (TZadClientStorage* client : scenario_.Storages()) journal.AddStorage(*client);
            journal.Seal(false);
            for (TZadClientStorage* client : scenario_.Storages()) client->WriteChanges();
        }
        scenario_.clients.clear();
        TZadRedoLog log(&fs_, 8, false, "t.dat");
        ASSERT_EQ(log.CreateLog(), 0);
        ASSERT_EQ(log.LogAppended(5), 0);
        ASSERT_NE(Bytes("t.dat") + Bytes("t.idx") + Bytes("t.mmo"), before_);
    }
    std::unique_ptr<TZadLockFile> Session(uint32_t id, IDeadSessionHandler* handler) {
        auto session = std::make_unique<TZadLockFile>(&fs_);
        session->SetSessionId(id);
        session->SetDeadSessionHandler(handler);
        session->SetWaitTries(2);
        session->Open("t.dat", false);
        return session;
    }
    // Marks an entry of the lock file as a session that died holding lock.
    void PatchDeadEntry(int32_t entry, uint8_t held, int16_t lockState, int16_t entries) {
        std::string bytes(kLockEntrySize, '\0');
        TzfMemory::WriteInteger(bytes.data(), 0, 40 + entry);
        bytes[49] = static_cast<char>(held);
        bytes[55] = static_cast<char>(0xFF);
        std::fstream file(dir_.File("t.net"), std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(kLockHeaderSize + entry * kLockEntrySize);
        file.write(bytes.data(), kLockEntrySize);
        std::string header(10, '\0');
        TzfMemory::WriteWord(header.data(), 0, static_cast<uint16_t>(lockState));
        TzfMemory::WriteWord(header.data(), 6, static_cast<uint16_t>(entries));
        TzfMemory::WriteWord(header.data(), 8, static_cast<uint16_t>(entries));
        file.seekp(16);
        file.write(header.data(), 10);
    }

    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;
    storagetest::Scenario scenario_;
    std::string before_;
};

}  // namespace

TEST_F(WriteRecoveryTest, TheSweepThatFindsTheDeadWriterPutsItsFlushBack) {
    auto a = Session(1, nullptr);
    LeaveDeadWrites();
    PatchDeadEntry(1, kTableLockWrite, -1, 2);
    Recovering handler(fs_);
    auto b = Session(2, &handler);
    ASSERT_EQ(handler.found.size(), 1u);
    EXPECT_EQ(handler.found[0].Journal, TZadJournalRestore::kRestored);
    EXPECT_TRUE(handler.found[0].LogDeleted);
    EXPECT_EQ(handler.found[0].Result, 0);
    EXPECT_EQ(Bytes("t.dat") + Bytes("t.idx") + Bytes("t.mmo"), before_);
    EXPECT_FALSE(Exists("t.jnl"));
    EXPECT_FALSE(Exists("t.tra"));
    // Everyone refreshes, the one that put the files back as well.
    EXPECT_TRUE(b->HasChanged());
    ASSERT_TRUE(a->LockTable(kTableLockRead, true));
    EXPECT_TRUE(a->HasChanged());
}

// A session that died beside a live writer says nothing about the
// writer's journal and log.
TEST_F(WriteRecoveryTest, ALiveWritersFilesAreLeftAlone) {
    auto a = Session(1, nullptr);
    ASSERT_TRUE(a->LockTable(kTableLockWrite, true));
    LeaveDeadWrites();
    const std::string written = Bytes("t.dat");
    PatchDeadEntry(1, kTableLockNone, -1, 2);
    Recovering handler(fs_);
    auto b = Session(2, &handler);
    ASSERT_EQ(handler.found.size(), 1u);
    EXPECT_EQ(handler.found[0].Journal, TZadJournalRestore::kNone);
    EXPECT_FALSE(handler.found[0].LogDeleted);
    EXPECT_TRUE(Exists("t.jnl"));
    EXPECT_TRUE(Exists("t.tra"));
    EXPECT_EQ(Bytes("t.dat"), written);
}

// A table opened exclusively has no lock file: it recovers alone.
TEST_F(WriteRecoveryTest, WithoutALockFileTheOpenerRecovers) {
    LeaveDeadWrites();
    const TZadWriteRecovery recovery =
        RecoverDeadWrites(fs_, nullptr, PageJournalName(fs_, "t.dat", false), "t.dat", false, 8);
    EXPECT_EQ(recovery.Journal, TZadJournalRestore::kRestored);
    EXPECT_TRUE(recovery.LogDeleted);
    EXPECT_EQ(Bytes("t.dat") + Bytes("t.idx") + Bytes("t.mmo"), before_);
    // Nothing left: a second recovery finds nothing.
    const TZadWriteRecovery again =
        RecoverDeadWrites(fs_, nullptr, PageJournalName(fs_, "t.dat", false), "t.dat", false, 8);
    EXPECT_EQ(again.Journal, TZadJournalRestore::kNone);
    EXPECT_FALSE(again.LogDeleted);
    // A dead writer's log goes whatever its bytes say: a head gone bad
    // would otherwise refuse every later transaction.
    for (const std::string& bytes : {std::string(300, '\xA5'), std::string(3, 'x')}) {
        std::ofstream(dir_.File("t.tra"), std::ios::binary) << bytes;
        EXPECT_TRUE(
            RecoverDeadWrites(fs_, nullptr, PageJournalName(fs_, "t.dat", false), "t.dat", false, 8)
                .LogDeleted);
        EXPECT_FALSE(Exists("t.tra"));
    }
    // Named from the data file as the file system spells it.
    const AnsiString variant = PageJournalName(fs_, "T.DAT", true);
    EXPECT_EQ(variant.substr(variant.size() - 6), "/t.rjl");
}
