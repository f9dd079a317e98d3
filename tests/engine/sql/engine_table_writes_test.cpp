// Record writes of the engine table: appends, updates and deletions kept in
// step with indexes, memos and the moves file; record locks; RecordIds; and
// transactions, whose pages reach no file before they commit.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "engine/language/services.h"
#include "engine/storage/data_file.h"
#include "engine/storage/lock_file.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fault_file_system.h"

namespace tabletest {
namespace {

using zad::kColumnLongInt;
using zad::kColumnMemo;
using zad::kColumnString;

class TableWritesTest : public TableFixture {
protected:
    TableWritesTest() {
        UseFaultFileSystem();
    }

    TZadTable& Kunden(int rows, uint16_t flags = kAllRights) {
        EXPECT_EQ(
            Create("Kunden.dat", 5,
                   {{"Nr", kColumnLongInt}, {"Name", kColumnString, 20}, {"Notiz", kColumnMemo}},
                   Keys().Primary("KundenNr", "Nr")),
            0);
        TZadTable* table = Open(1, "Kunden.dat", flags);
        EXPECT_NE(table, nullptr);
        EXPECT_GE(table->CreateIndex("NachName", u"Name", {}), 0);
        for (int i = 1; i <= rows; ++i) {
            EXPECT_EQ(
                AppendRow(*table, {i, "Name" + std::to_string(i), "Notiz " + std::to_string(i)}),
                i);
        }
        return *table;
    }

    using Snapshot = std::map<std::string, std::string>;
    Snapshot Files() const {
        Snapshot files;
        for (const std::string& name : TableFixture::Files()) {
            // The lock file holds sessions, not table contents.
            if (name.ends_with(".net")) continue;
            std::ifstream in(dir.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    // The names of the files that differ, for a readable failure.
    static std::string Differing(const Snapshot& a, const Snapshot& b) {
        std::string names;
        for (const auto& [name, bytes] : a) {
            const auto it = b.find(name);
            if (it == b.end() || it->second != bytes) names += name + " ";
        }
        for (const auto& [name, bytes] : b) {
            if (a.find(name) == a.end()) names += name + " ";
        }
        return names;
    }

    void BeginTransaction() { EXPECT_EQ(session.StartTransaction(), 0); }
    // In the session's order: state none, the log ended, the last bracket
    // ended.
    void EndTransaction(bool commit) { EXPECT_EQ(session.EndTransaction(commit), 0); }

};

TEST_F(TableWritesTest, DeletingMovesTheLastRecordIntoTheGap) {
    TZadTable& table = Kunden(10);
    Listener listener;
    table.AddClient(&listener);

    ASSERT_EQ(DeleteRow(table, 3), 0);
    EXPECT_EQ(table.GetRecordCount(), 9);
    EXPECT_EQ(ReadRow(table, 3), (Row{10, "Name10", "Notiz 10"}));
    ASSERT_EQ(listener.deleted.size(), 1u);
    EXPECT_EQ(listener.deleted[0], std::make_pair(3, 10));
    EXPECT_EQ(CheckTable(table), "");

    ASSERT_EQ(DeleteRow(table, 9), 0);
    EXPECT_EQ(listener.deleted.back(), std::make_pair(9, 0));
    EXPECT_EQ(table.GetRecordCount(), 8);
    EXPECT_EQ(CheckTable(table), "");

    // Other sessions learn of both deletions from the moves file.
    std::ifstream moves(dir.File("Kunden.mov"), std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(moves), {});
    ASSERT_EQ(bytes.size(), 16u);
    int32_t entry[4];
    std::memcpy(entry, bytes.data(), sizeof entry);
    EXPECT_EQ(entry[0], 3);
    EXPECT_EQ(entry[1], 10);
    EXPECT_EQ(entry[2], 9);
    EXPECT_EQ(entry[3], 9);
    table.RemoveClient(&listener);
}

// A caller's buffer may hold an edit never written (a record deleted while
// it is being edited): the keys that go are the stored record's, so no key
// of a gone record stays behind, and the table is not taken for damaged.
TEST_F(TableWritesTest, DeletionsAndUpdatesTakeTheOldKeysFromTheStoredRecord) {
    TZadTable& table = Kunden(5);
    std::vector<uint8_t> stored(static_cast<size_t>(table.GetRecordSize()));
    ASSERT_EQ(table.ReadRecord(3, stored.data()), 0);
    std::vector<uint8_t> edited = RecordOf(table, {33, "Anders", ""}, stored);
    ASSERT_EQ(table.DeleteRecord(edited.data(), 3), 0);
    EXPECT_EQ(table.GetRecordCount(), 4);
    EXPECT_EQ(CheckTable(table), "");

    ASSERT_EQ(table.ReadRecord(2, stored.data()), 0);
    std::vector<uint8_t> staleOld = RecordOf(table, {22, "Veraltet", ""}, stored);
    std::vector<uint8_t> changed = RecordOf(table, {2, "Neu", ""}, stored);
    ASSERT_EQ(table.UpdateRecord(changed.data(), staleOld.data(), 2, nullptr), 0);
    EXPECT_EQ(ReadRow(table, 2), (Row{2, "Neu", "Notiz 2"}));
    EXPECT_EQ(CheckTable(table), "");
    EXPECT_TRUE(table.FoundDamage().empty());
}

TEST_F(TableWritesTest, UniqueKeysUpdatesAndRecordIds) {
    TZadTable& table = Kunden(3);
    const Snapshot before = Files();
    EXPECT_EQ(AppendRow(table, {2, "Doppelt", "x"}), -30);
    EXPECT_EQ(LastError(), -30);
    EXPECT_EQ(table.GetRecordCount(), 3);
    EXPECT_EQ(Differing(Files(), before), "");

    // Its own key is no duplicate; a changed key and memo move with it.
    ASSERT_EQ(UpdateRow(table, 2, {2, "Zwei", "neu"}), 0);
    ASSERT_EQ(UpdateRow(table, 1, {7, "Sieben", ""}), 0);
    EXPECT_EQ(ReadRow(table, 2), (Row{2, "Zwei", "neu"}));
    EXPECT_EQ(ReadRow(table, 1), (Row{7, "Sieben", ""}));
    EXPECT_EQ(UpdateRow(table, 3, {7, "x", ""}), -30);
    EXPECT_EQ(CheckTable(table), "");

    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    EXPECT_EQ(table.AssignRecordId(record.data()), -64);
    TZadTable* readOnly = Open(2, "Kunden.dat", zad::kRelationRightAppend);
    ASSERT_NE(readOnly, nullptr);
    std::vector<uint8_t> old = RecordOf(*readOnly, {1, "a", ""});
    EXPECT_EQ(readOnly->UpdateRecord(old.data(), old.data(), 1, nullptr), -160);
}

TEST_F(TableWritesTest, RecordLocksOfOneSession) {
    TZadTable& table = Kunden(6);
    EXPECT_EQ(table.LockRecord(5, nullptr), 0);
    EXPECT_EQ(table.LockRecord(5, nullptr), 0);
    EXPECT_EQ(table.LockRecord(6, nullptr), -105);
    table.UnlockRecord(5);
    table.UnlockRecord(5);
    Listener editor;
    editor.editing = 4;
    table.AddClient(&editor);
    EXPECT_EQ(table.LockRecord(4, nullptr), -105);
    EXPECT_EQ(table.LockRecord(4, &editor), 0);
    table.UnlockRecord(4);
    EXPECT_EQ(DeleteRow(table, 4), -105);
    table.RemoveClient(&editor);
}

TEST_F(TableWritesTest, ATransactionWritesNothingUntilItCommits) {
    TZadTable& table = Kunden(10);
    const Snapshot before = Files();
    const std::vector<Row> rows = ReadRows(table);
    BeginTransaction();
    ASSERT_EQ(AppendRow(table, {11, "Elf", "Notiz 11"}), 11);
    EXPECT_TRUE(table.HasUndoLog());
    // It marks the transaction in this session only: no file.
    EXPECT_FALSE(Exists("Kunden.tra"));
    ASSERT_EQ(UpdateRow(table, 2, {2, "Zwei", "geändert"}), 0);
    ASSERT_EQ(DeleteRow(table, 3), 0);
    // Brackets, flushes and the table lock write none of it.
    const int64_t calls = fault->ChangingCalls();
    EXPECT_EQ(table.GetWriteLockCount(), 1);
    EXPECT_EQ(table.GetLockLevel(), 2);
    EXPECT_EQ(table.Flush(false), 0);
    EXPECT_EQ(table.LockTable(), 0);
    EXPECT_EQ(table.UnlockTable(), 0);
    EXPECT_EQ(fault->ChangingCalls(), calls);
    // Whole-file changes wait for the transaction's end.
    EXPECT_EQ(table.CreateIndex("NachNotiz", u"Name,Nr", {}), -183);
    EXPECT_EQ(table.RefillIndexes({}), -183);
    EXPECT_EQ(ReadRow(table, 3), (Row{11, "Elf", "Notiz 11"}));

    EndTransaction(true);
    EXPECT_FALSE(table.HasUndoLog());
    EXPECT_FALSE(Exists("Kunden.tra"));
    EXPECT_FALSE(Exists("Kunden.jnl"));
    EXPECT_NE(Differing(Files(), before), "");
    EXPECT_EQ(table.GetLockLevel(), 0);
    EXPECT_EQ(CheckTable(table), "");
    (void)rows;
}

TEST_F(TableWritesTest, AMissingSystemIndexIsMadeAgainOnlyAfterTheTransaction) {
    // A primary key without a name has the system index "sys_Primary".
    ASSERT_EQ(Create("Teile.dat", 5,
                     {{"Nr", kColumnLongInt}, {"Name", kColumnString, 20}, {"Notiz", kColumnMemo}},
                     Keys().Primary("", "Nr")),
              0);
    TZadTable& table = *Open(1, "Teile.dat");
    for (int i = 1; i <= 4; ++i) ASSERT_EQ(AppendRow(table, {i, "Teil", ""}), i);
    const int16_t primary = table.PrimaryIndex;
    ASSERT_TRUE(table.GetIndexFile(primary)->IsSystemIndex());
    const std::string file = "Teile!sys_Primary.ind";
    ASSERT_TRUE(Exists(file)) << file;
    table.GetIndexFile(primary)->Close();
    std::filesystem::remove(dir.File(file));

    BeginTransaction();
    // Its keys cannot be checked while the index cannot be made.
    EXPECT_EQ(AppendRow(table, {5, "Fünf", ""}), -95);
    EXPECT_TRUE(table.HasUndoLog());
    services.ClearError();
    EXPECT_EQ(table.LoadIndex(primary), -183);
    EXPECT_EQ(LastError(), -183);
    EXPECT_FALSE(table.GetIndexFile(primary)->Failed());
    EXPECT_FALSE(Exists(file));
    EndTransaction(true);

    EXPECT_EQ(AppendRow(table, {5, "Fünf", ""}), 5);
    EXPECT_TRUE(Exists(file));
    EXPECT_EQ(table.GetIndexFile(primary)->ReadKeyCount(), 5);
    EXPECT_EQ(CheckTable(table), "");
}

TEST_F(TableWritesTest, ARollbackLeavesTheFilesByteForByte) {
    TZadTable& table = Kunden(10);
    const Snapshot before = Files();
    const std::vector<Row> rows = ReadRows(table);
    Listener listener;
    table.AddClient(&listener);

    BeginTransaction();
    ASSERT_EQ(AppendRow(table, {11, "Elf", "Notiz 11"}), 11);
    ASSERT_EQ(UpdateRow(table, 2, {2, "Zwei", "geändert"}), 0);
    ASSERT_EQ(DeleteRow(table, 3), 0);
    EndTransaction(false);

    EXPECT_EQ(Differing(Files(), before), "");
    EXPECT_EQ(ReadRows(table), rows);
    EXPECT_EQ(ReadRow(table, 10), (Row{10, "Name10", "Notiz 10"}));
    EXPECT_EQ(CheckTable(table), "");
    // The client that followed record 11 to 3 is sent back.
    ASSERT_EQ(listener.deleted.size(), 2u);
    EXPECT_EQ(listener.deleted[1], std::make_pair(11, 3));
    EXPECT_EQ(table.WaitingMoveCount(), 0u);
    table.RemoveClient(&listener);
}

// Emptying the table is one of the transaction's changes: nothing of it
// reaches a file, a rollback leaves every file as it was (also after
// records written before the emptying and after it), a commit writes it.
TEST_F(TableWritesTest, EmptyingInATransactionWaitsForTheCommit) {
    TZadTable& table = Kunden(10);
    const Snapshot before = Files();
    const std::vector<Row> rows = ReadRows(table);
    for (const bool writeFirst : {false, true}) {
        SCOPED_TRACE(writeFirst ? "written first" : "emptied first");
        BeginTransaction();
        if (writeFirst) {
            ASSERT_EQ(UpdateRow(table, 2, {2, "Zwei", "geändert"}), 0);
            ASSERT_EQ(DeleteRow(table, 3), 0);
        }
        EXPECT_EQ(table.EmptyTable(), writeFirst ? 9 : 10);
        EXPECT_EQ(table.GetRecordCount(), 0);
        ASSERT_EQ(AppendRow(table, {1, "Neu", "neu"}), 1);
        EXPECT_EQ(table.Flush(false), 0);
        EXPECT_EQ(Differing(Files(), before), "");
        EndTransaction(false);
        EXPECT_EQ(Differing(Files(), before), "");
        EXPECT_EQ(ReadRows(table), rows);
        EXPECT_EQ(CheckTable(table), "");
    }

    BeginTransaction();
    EXPECT_EQ(table.EmptyTable(), 10);
    ASSERT_EQ(AppendRow(table, {4, "Vier", "neu"}), 1);
    EndTransaction(true);
    EXPECT_EQ(ReadRows(table), (std::vector<Row>{{4, "Vier", "neu"}}));
    EXPECT_EQ(CheckTable(table), "");
    EXPECT_FALSE(Exists("Kunden.tra"));
}

TEST_F(TableWritesTest, AFailingFirstFlushFailsTheWriteWithoutALog) {
    TZadTable& table = Kunden(2);
    ASSERT_EQ(table.BeginWrite(), 0);
    table.DataFile()->SetNextRecordId(42);  // a change the pre-log flush must write
    fault->FailWhen([](const testsupport::FsCallInfo& call) {
        return call.Kind == testsupport::FsCall::kCreate;
    });
    BeginTransaction();
    EXPECT_EQ(AppendRow(table, {3, "Drei", ""}), -3);
    EXPECT_FALSE(table.HasUndoLog());
    EXPECT_EQ(table.GetRecordCount(), 2);
    fault->FailWhen({});
    EndTransaction(false);
}

TEST_F(TableWritesTest, AFlushFailingHalfwayLeavesTheFilesAndTheNextWritesThem) {
    TZadTable& table = Kunden(4);
    const Snapshot before = Files();
    ASSERT_EQ(table.BeginWrite(), 0);
    ASSERT_EQ(AppendRow(table, {5, "Fünf", "Notiz 5"}), 5);
    ASSERT_EQ(DeleteRow(table, 1), 0);
    // The second page write fails: the first is written back from the
    // journal.
    int writes = 0;
    fault->FailWhen([&writes](const testsupport::FsCallInfo& call) {
        return call.Kind == testsupport::FsCall::kWrite &&
               call.Name.find(".jnl") == std::string::npos && ++writes == 2;
    });
    EXPECT_EQ(table.Flush(false), -3);
    fault->FailWhen({});
    EXPECT_EQ(Differing(Files(), before), "");
    EXPECT_EQ(table.Flush(false), 0);
    EXPECT_EQ(table.EndWrite(), 0);
    EXPECT_NE(Differing(Files(), before), "");
    EXPECT_FALSE(Exists("Kunden.jnl"));

    TZadTable* other = Open(2, "Kunden.dat");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ReadRow(*other, 1), (Row{5, "Fünf", "Notiz 5"}));
    EXPECT_EQ(other->GetRecordCount(), 4);
    EXPECT_EQ(CheckTable(*other), "");
}

// A write outside any bracket flushes as it ends: when that flush fails,
// the write answers the failure (what it wrote did not reach the files),
// not its record number or 0, and the next write hears nothing more. Its
// pages stay changed, and the next flush writes them.
TEST_F(TableWritesTest, AWriteWhoseOwnFlushFailsAnswersTheFailure) {
    TZadTable& table = Kunden(3);
    struct Case {
        const char* Write;
        std::function<int32_t()> Run;
    };
    const Case cases[] = {
        {"append", [&] { return AppendRow(table, {4, "Vier", "neu"}); }},
        {"update", [&] { return UpdateRow(table, 2, {2, "Zwei", "geändert"}); }},
        {"delete", [&] { return DeleteRow(table, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Write);
        const Snapshot before = Files();
        // The first page write fails; the journal puts the files back.
        int writes = 0;
        fault->FailWhen([&writes](const testsupport::FsCallInfo& call) {
            return call.Kind == testsupport::FsCall::kWrite &&
                   call.Name.find(".jnl") == std::string::npos && ++writes == 1;
        });
        EXPECT_EQ(c.Run(), -3);
        fault->FailWhen({});
        EXPECT_EQ(Differing(Files(), before), "");
        ASSERT_EQ(table.BeginWrite(), 0);
        EXPECT_EQ(table.EndWrite(), 0);
        EXPECT_NE(Differing(Files(), before), "");
    }
    TZadTable* other = Open(2, "Kunden.dat");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(ReadRows(*other), (std::vector<Row>{{4, "Vier", "neu"},
                                                  {2, "Zwei", "geändert"},
                                                  {3, "Name3", "Notiz 3"}}));
    EXPECT_EQ(CheckTable(*other), "");
}

}  // namespace
}  // namespace tabletest
