// Transactions through the session over engine tables: nothing reaches the
// files before the commit, a rollback puts every table written back, a
// commit whose flush fails writes nothing half, and a written table keeps
// its definition until the transaction ends.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/refusing_file_system.h"

namespace sessiontest {
namespace {

using tabletest::AppendRow;
using tabletest::CheckTable;
using tabletest::DeleteRow;
using tabletest::ReadRows;
using tabletest::Row;
using tabletest::UpdateRow;
using zad::TZadTable;

class SessionTransactionTest : public SessionFixture {
protected:
    SessionTransactionTest() : SessionFixture(45) {}

    void SetUp() override {
        if (!wrapped) {
            ASSERT_EQ(OpenDatabase(), 0);
        }
        kunde = Make("Kunde", 3);
        auftrag = Make("Auftrag", 3);
        before = Snapshot();
    }

    // Nr LongInt (primary key), Name String(20), Notiz Memo; an index on
    // Name; rows 1..rows. Its slot.
    uint16_t Make(const std::string& name, int rows) {
        zad::TZadNamedDefs keys;
        keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        EXPECT_EQ(Create(name,
                         {Spec("Nr", zad::kColumnLongInt), Spec("Name", zad::kColumnString, 20),
                          Spec("Notiz", zad::kColumnMemo)},
                         5, 1, &keys),
                  0)
            << Message();
        const int16_t slot = Open(name);
        EXPECT_GT(slot, 0) << Message();
        TZadTable& table = Table(static_cast<uint16_t>(slot));
        EXPECT_GE(table.CreateIndex("NachName", u"Name", {}), 0) << Message();
        EXPECT_EQ(table.BeginWrite(), 0);
        for (int i = 1; i <= rows; ++i) {
            EXPECT_EQ(AppendRow(table, {i, name + std::to_string(i), "Notiz " + std::to_string(i)}),
                      i);
        }
        EXPECT_EQ(table.EndWrite(), 0);
        return static_cast<uint16_t>(slot);
    }
    TZadTable& Table(uint16_t slot) {
        return *dynamic_cast<TZadTable*>(session->GetRelation(slot));
    }

    // Every file's bytes but the lock files' (they hold sessions, not rows).
    using Contents = std::map<std::string, std::string>;
    Contents Snapshot() const {
        Contents files;
        for (const std::string& name : Files()) {
            if (name.ends_with(".net")) continue;
            if (std::filesystem::is_directory(dir.File(name))) continue;
            std::ifstream in(dir.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }
    static std::string Differing(const Contents& a, const Contents& b) {
        std::string names;
        for (const auto& [name, bytes] : a) {
            const auto it = b.find(name);
            if (it == b.end() || it->second != bytes) names += name + " ";
        }
        for (const auto& [name, bytes] : b) {
            if (!a.contains(name)) names += name + " ";
        }
        return names;
    }

    // Changes both tables: Kunde gets row 4 and a new row 2, Auftrag loses
    // row 1.
    void WriteBoth() {
        ASSERT_EQ(AppendRow(Table(kunde), {4, "Kunde4", "neu"}), 4) << Message();
        ASSERT_EQ(UpdateRow(Table(kunde), 2, {2, "Zwei", "geändert"}), 0) << Message();
        ASSERT_EQ(DeleteRow(Table(auftrag), 1), 0) << Message();
        EXPECT_TRUE(Table(kunde).HasUndoLog());
        EXPECT_TRUE(Table(auftrag).HasUndoLog());
    }

    // The rows another session reads from the files.
    std::vector<Row> RowsElsewhere(const std::string& name) {
        TZadLocalSession other;
        other.Open(46);
        other.SetLocation(root);
        EXPECT_EQ(other.OpenDatabase(), 0);
        const int16_t slot = other.OpenTable(name, WideString(), 0, TZadLocalSession::kSystemFlags);
        EXPECT_GT(slot, 0);
        std::vector<Row> rows;
        if (slot > 0) {
            auto& table = *dynamic_cast<TZadTable*>(other.GetRelation(static_cast<uint16_t>(slot)));
            EXPECT_EQ(table.BeginRead(), 0);
            rows = ReadRows(table);
            EXPECT_EQ(CheckTable(table), "");
            table.EndRead();
        }
        other.Close();
        return rows;
    }

    bool wrapped = false;
    uint16_t kunde = 0;
    uint16_t auftrag = 0;
    Contents before;
};

TEST_F(SessionTransactionTest, RollbackPutsEveryTableWrittenBack) {
    const std::vector<Row> kunden = ReadRows(Table(kunde));
    const std::vector<Row> auftraege = ReadRows(Table(auftrag));
    ASSERT_EQ(session->StartTransaction(), 0);
    WriteBoth();
    EXPECT_EQ(Table(kunde).GetRecordCount(), 4);
    // Nothing of it is in the files yet.
    EXPECT_EQ(Differing(Snapshot(), before), "");

    EXPECT_EQ(session->EndTransaction(false), 0) << Message();
    EXPECT_EQ(Differing(Snapshot(), before), "");
    for (uint16_t slot : {kunde, auftrag}) {
        EXPECT_FALSE(Table(slot).HasUndoLog());
        EXPECT_EQ(Table(slot).GetWriteLockCount(), 0);
        EXPECT_EQ(CheckTable(Table(slot)), "");
    }
    EXPECT_EQ(ReadRows(Table(kunde)), kunden);
    EXPECT_EQ(ReadRows(Table(auftrag)), auftraege);
    EXPECT_EQ(session->GetServices()->GetTransactionState(), zad::kTransactionNone);
}

TEST_F(SessionTransactionTest, CommitWritesEveryTableAndReleasesIt) {
    ASSERT_EQ(session->StartTransaction(), 0);
    WriteBoth();
    // An open read bracket refuses the commit and keeps the transaction.
    ASSERT_EQ(Table(kunde).BeginRead(), 0);
    EXPECT_EQ(session->EndTransaction(true), -170);
    EXPECT_TRUE(Table(kunde).HasUndoLog());
    Table(kunde).EndRead();

    EXPECT_EQ(session->EndTransaction(true), 0) << Message();
    for (uint16_t slot : {kunde, auftrag}) {
        EXPECT_FALSE(Table(slot).HasUndoLog());
        EXPECT_EQ(Table(slot).GetWriteLockCount(), 0);
    }
    EXPECT_FALSE(Exists("Kunde.tra"));
    EXPECT_FALSE(Exists("Auftrag.tra"));
    EXPECT_EQ(RowsElsewhere("Kunde"), (std::vector<Row>{{1, "Kunde1", "Notiz 1"},
                                                        {2, "Zwei", "geändert"},
                                                        {3, "Kunde3", "Notiz 3"},
                                                        {4, "Kunde4", "neu"}}));
    EXPECT_EQ(RowsElsewhere("Auftrag"),
              (std::vector<Row>{{3, "Auftrag3", "Notiz 3"}, {2, "Auftrag2", "Notiz 2"}}));
}

TEST_F(SessionTransactionTest, AWrittenTableKeepsItsDefinitionUntilTheEnd) {
    ASSERT_EQ(session->StartTransaction(), 0);
    WriteBoth();
    const zad::TZadFieldSpecList columns = {Spec("Nr", zad::kColumnLongInt)};
    EXPECT_EQ(
        session->AlterTable(kunde, "", {}, nullptr, nullptr, nullptr, columns, 1000, 5, {}, 1),
        -183);
    EXPECT_EQ(Message(), "Es läuft schon eine Transaktion");
    EXPECT_EQ(session->DropTable(kunde, 0, true, {}), -183);
    EXPECT_EQ(session->RenameTable("Auftrag", "Auftraege", {}), -183);
    EXPECT_EQ(session->DeleteTable("Auftrag", {}, {}, 0), -183);
    EXPECT_EQ(Table(kunde).GetRecordCount(), 4);
    EXPECT_EQ(session->EndTransaction(false), 0);
    EXPECT_EQ(Differing(Snapshot(), before), "");

    // Ended, the same table changes again.
    EXPECT_EQ(session->RenameTable("Auftrag", "Auftraege", {}), 0) << Message();
    EXPECT_TRUE(Exists("Auftraege.dat"));
}

TEST_F(SessionTransactionTest, RecordsCopiedInARolledBackTransactionLeaveTheTarget) {
    const uint16_t quelle = Make("Quelle", 1000);
    const Contents start = Snapshot();
    const std::vector<Row> rows = ReadRows(Table(auftrag));
    // Nr 1..3 meet Auftrag's keys and are skipped.
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(quelle, auftrag, false, mapping);
    ASSERT_EQ(mapping[0], 3);

    ASSERT_EQ(session->StartTransaction(), 0);
    EXPECT_EQ(session->CopyRecords(quelle, auftrag, {}, u"", mapping), 997) << Message();
    EXPECT_EQ(Table(auftrag).GetRecordCount(), 1000);
    EXPECT_EQ(Differing(Snapshot(), start), "");
    EXPECT_EQ(session->EndTransaction(false), 0);

    EXPECT_EQ(Differing(Snapshot(), start), "");
    EXPECT_EQ(ReadRows(Table(auftrag)), rows);
    EXPECT_EQ(CheckTable(Table(auftrag)), "");
    EXPECT_EQ(Table(quelle).GetReadLockCount(), 0);
}

// The session's tables go through a file system that can refuse writes.
class SessionTransactionFaultTest : public SessionTransactionTest {
protected:
    void SetUp() override {
        inner.SetRootDirectory(root);
        auto wrapper = std::make_unique<testsupport::RefusingFileSystem>(inner);
        refuser = wrapper.get();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(wrapper));
        ASSERT_EQ(OpenDatabase(), 0);
        wrapped = true;
        SessionTransactionTest::SetUp();
    }
    // The session gives the file system back before the one it wraps goes.
    void TearDown() override { session->Close(); }

    zad::TzfOSFileSystem inner;
    testsupport::RefusingFileSystem* refuser = nullptr;
};

// A transaction over one table commits through that table's own flush.
TEST_F(SessionTransactionFaultTest, ACommitWhoseFlushFailsAnswersTheFailureAndRollsBack) {
    ASSERT_EQ(session->StartTransaction(), 0);
    ASSERT_EQ(AppendRow(Table(kunde), {4, "Kunde4", "neu"}), 4) << Message();
    ASSERT_EQ(UpdateRow(Table(kunde), 2, {2, "Zwei", "geändert"}), 0) << Message();
    refuser->RefuseWrite("Kunde.dat");
    // The commit answers the failure and the transaction is rolled back:
    // its pages reach no file later either.
    EXPECT_EQ(session->EndTransaction(true), -3);
    EXPECT_GT(refuser->Refusals(), 0);
    refuser->Clear();
    EXPECT_FALSE(Table(kunde).HasUndoLog());
    EXPECT_EQ(Table(kunde).GetWriteLockCount(), 0);
    // Putting the journal back was refused too: a bracket does it. A flush
    // that tried meanwhile, while writes were still refused, is heard once
    // by the next write bracket.
    int16_t begun = Table(kunde).BeginWrite();
    if (begun == -3) begun = Table(kunde).BeginWrite();
    ASSERT_EQ(begun, 0) << Message();
    EXPECT_EQ(Table(kunde).EndWrite(), 0);
    ASSERT_EQ(session->CloseRelation(kunde, true, true), 0);
    ASSERT_EQ(session->CloseRelation(auftrag, true, true), 0);
    // Kunde's own files as before (the lock and moves files went with the
    // last session).
    const auto other = [](const auto& file) {
        return file.first.starts_with("Auftrag") || file.first.ends_with(".mov") ||
               file.first.ends_with(".net");
    };
    Contents now = Snapshot();
    Contents was = before;
    std::erase_if(now, other);
    std::erase_if(was, other);
    EXPECT_EQ(Differing(now, was), "");
    EXPECT_EQ(RowsElsewhere("Kunde"), (std::vector<Row>{{1, "Kunde1", "Notiz 1"},
                                                        {2, "Kunde2", "Notiz 2"},
                                                        {3, "Kunde3", "Notiz 3"}}));
    EXPECT_EQ(RowsElsewhere("Auftrag").size(), 3u);
}

}  // namespace
}  // namespace sessiontest
