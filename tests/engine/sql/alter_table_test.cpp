// Rebuilding a table through the session: the new definition takes the old
// one's place, and every failure leaves the table as it was.

#include <chrono>
#include <filesystem>

#include "engine/storage/index_file.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/refusing_file_system.h"

namespace sessiontest {
namespace {

using zad::kColumnBlob;
using zad::kColumnFloat;
using zad::kColumnLongInt;
using zad::kColumnString;

const std::string kHelper = ENGINE_TABLE_HELPER;
constexpr int kAnswerTimeoutMs = 120000;

class AlterTableTest : public SessionFixture {
protected:
    AlterTableTest() : SessionFixture(43) {}

    // Kunde: Name string(20), Wert Float, Bild Blob, Alt LongInt; the index
    // "NachName" on Name. Opened in slot 1.
    void SetUp() override {
        if (!refusing) {
            ASSERT_EQ(OpenDatabase(), 0);
        }
        ASSERT_EQ(Create("Kunde", {Spec("Name", kColumnString, 20), Spec("Wert", kColumnFloat, 2),
                                   Spec("Bild", kColumnBlob), Spec("Alt", kColumnLongInt)}),
                  0)
            << Message();
        ASSERT_EQ(Open("Kunde"), 1) << Message();
        ASSERT_GE(Table().CreateIndex("NachName", u"Name", {}), 0) << Message();
        before = Files();
    }
    zad::TZadTable& Table() { return *dynamic_cast<zad::TZadTable*>(session->GetRelation(1)); }

    // Name renamed to Nachname, Wert retyped to string, Bild retyped to
    // string, Alt dropped, Neu added.
    static TZadFieldSpecList NewColumns() {
        return {From(1, Spec("Nachname", kColumnString, 20)),
                From(2, Spec("Wert", kColumnString, 30)), From(3, Spec("Bild", kColumnString, 10)),
                From(0, Spec("Neu", kColumnLongInt))};
    }
    int16_t Alter(const zad::TZadCopyProgress& progress = {}) {
        return session->AlterTable(1, "", progress, nullptr, nullptr, nullptr, NewColumns(), 1000,
                                   5, {}, 1);
    }
    std::vector<std::string> ColumnNames() {
        std::vector<std::string> names;
        for (int32_t c = 1; c <= Table().GetColumnCount(); ++c) {
            names.push_back(Table().GetColumnName(c));
        }
        return names;
    }
    void ExpectAsBefore() {
        EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"Name", "Wert", "Bild", "Alt"}));
        EXPECT_TRUE(Table().IsOpen());
        EXPECT_EQ(Table().Flags, TZadLocalSession::kSystemFlags);
        // No work table, no mark, nothing set aside stays.
        EXPECT_EQ(Files(), before);
        EXPECT_NE(session->GetAccessor(1), nullptr);
    }

    bool refusing = false;
    std::vector<std::string> before;
};

TEST_F(AlterTableTest, NewDefinitionTakesTheTablesPlace) {
    ASSERT_EQ(Alter(), 0) << Message();
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"Nachname", "Wert", "Bild", "Neu"}));
    EXPECT_EQ(Table().GetColumnType(2), kColumnString);
    EXPECT_EQ(Table().Flags, TZadLocalSession::kSystemFlags);
    // The index follows its renamed column.
    const int16_t index = Table().IndexNumberOfFile("NachName");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(Table().EnsureIndexLoaded(index));
    EXPECT_EQ(Table().GetIndexFile(index)->KeyFieldNumber(1), 1);
    EXPECT_EQ(Table().GetIndexDefinitionText(index, true, 0, false), "Nachname");
    // No work table and nothing set aside is left.
    for (const std::string& name : Files()) {
        EXPECT_EQ(name.find('~'), std::string::npos) << name;
    }
    EXPECT_TRUE(Exists("Kunde!NachName.ind"));
    EXPECT_FALSE(Exists("Kunde.blb"));
    ASSERT_NE(session->GetAccessor(1), nullptr);
}

TEST_F(AlterTableTest, StoppedCopyFailsAndLeavesTheTable) {
    const auto stop = [](int32_t, int32_t) { return 1; };
    EXPECT_EQ(Alter(stop), -114);
    EXPECT_EQ(Message(), "Operation abgebrochen");
    ExpectAsBefore();
}

TEST_F(AlterTableTest, RebuildRefusedForAnIndexOnADroppedColumnLeavesNothing) {
    // Name, which the index NachName holds, is dropped.
    const TZadFieldSpecList columns = {From(2, Spec("Wert", kColumnFloat, 2)),
                                       From(3, Spec("Bild", kColumnBlob)),
                                       From(4, Spec("Alt", kColumnLongInt))};
    EXPECT_EQ(session->AlterTable(1, "", {}, nullptr, nullptr, nullptr, columns, 1000, 5, {}, 1),
              -98);
    EXPECT_EQ(Message(), "Fehlerhafte Indexdefinition \"NachName\"");
    ExpectAsBefore();
}

TEST_F(AlterTableTest, TableWithoutRestructureRightIsRefused) {
    Table().SetFlags(0x0003);
    EXPECT_EQ(Alter(), -66);
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"Name", "Wert", "Bild", "Alt"}));
}

TEST_F(AlterTableTest, TableWrittenInATransactionKeepsItsDefinition) {
    ASSERT_EQ(session->StartTransaction(), 0);
    // A write bracket alone starts no undo log: the table may still change.
    ASSERT_EQ(Table().BeginWrite(), 0);
    EXPECT_FALSE(Table().HasUndoLog());
    Table().EndWrite();
    // A record written in the transaction does.
    std::vector<uint8_t> record(static_cast<size_t>(Table().GetRecordSize()), 0);
    Table().InitRecord(record.data());
    Table().SetStringField(record.data(), 1, "Meier", false);
    ASSERT_EQ(Table().AppendRecord(record.data(), nullptr), 1) << Message();
    ASSERT_TRUE(Table().HasUndoLog());
    EXPECT_EQ(Alter(), -183);
    EXPECT_EQ(session->DropTable(1, 0, true, {}), -183);
    EXPECT_EQ(session->DeleteTable("Kunde", {}, {}, 0), -183);
    EXPECT_EQ(session->RenameTable("Kunde", "Kunden", {}), -183);
    EXPECT_EQ(session->EndTransaction(false), 0);
    ExpectAsBefore();
    EXPECT_EQ(Table().GetWriteLockCount(), 0);
    EXPECT_EQ(Table().GetRecordCount(), 0);
}

class AlterTableFaultTest : public AlterTableTest {
protected:
    void SetUp() override {
        inner.SetRootDirectory(root);
        auto wrapper = std::make_unique<testsupport::RefusingFileSystem>(inner);
        refuser = wrapper.get();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(wrapper));
        ASSERT_EQ(OpenDatabase(), 0);
        refusing = true;
        AlterTableTest::SetUp();
    }
    // The session gives the file system back before the one it wraps goes.
    void TearDown() override { session->Close(); }
    zad::TzfOSFileSystem inner;
    testsupport::RefusingFileSystem* refuser = nullptr;
};

TEST_F(AlterTableFaultTest, FailureAfterTheOldFilesMovedAsideBringsThemBack) {
    // The work table cannot take the table's name: its data file will not
    // move.
    refuser->RefuseRename("~unde.dat");
    EXPECT_LT(Alter(), 0);
    EXPECT_GT(refuser->Refusals(), 0);
    refuser->Clear();
    // The table is as it was, and the rebuilt files went with the change.
    ExpectAsBefore();

    ASSERT_EQ(Alter(), 0) << Message();
    EXPECT_EQ(ColumnNames(), (std::vector<std::string>{"Nachname", "Wert", "Bild", "Neu"}));
}

// Another workstation's rebuild takes the table's place while this session
// opens it: the data file the open found is set aside, and a rebuilt one
// named, after the open found it and before it marked its handle. The open
// is refused, not made on the file set aside (a row written there would be
// gone with it); the next open takes the file at the name.
class TableSwitchedDuringOpenTest : public AlterTableTest {
protected:
    struct Switching : testsupport::ForwardingFileSystem {
        using ForwardingFileSystem::ForwardingFileSystem;
        int32_t OpenFile(const zad::AnsiString& name, int32_t mode) override {
            const int32_t handle = Inner().OpenFile(name, mode);
            if (handle >= 0 && Armed && name.ends_with("Kunde.dat")) {
                Armed = false;
                std::filesystem::rename(Folder / "Kunde.dat", Folder / "Kunde.dat~");
                std::filesystem::copy_file(Folder / "Kunde.dat~", Folder / "Kunde.dat");
            }
            return handle;
        }
        bool Armed = false;
        std::filesystem::path Folder;
    };

    void SetUp() override {
        inner.SetRootDirectory(root);
        auto wrapper = std::make_unique<Switching>(inner);
        switching = wrapper.get();
        switching->Folder = dir.path();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(wrapper));
        ASSERT_EQ(OpenDatabase(), 0);
        refusing = true;
        AlterTableTest::SetUp();
    }
    void TearDown() override { session->Close(); }
    zad::TzfOSFileSystem inner;
    Switching* switching = nullptr;
};

TEST_F(TableSwitchedDuringOpenTest, TheOpenIsRefusedAndTheNextTakesTheNewFile) {
    ASSERT_EQ(session->CloseRelation(1, true, true), 0);
    switching->Armed = true;
    EXPECT_EQ(Open("Kunde"), -37);
    EXPECT_FALSE(switching->Armed);
    ASSERT_EQ(Open("Kunde"), 1) << Message();
    std::vector<uint8_t> record(static_cast<size_t>(Table().GetRecordSize()), 0);
    Table().InitRecord(record.data());
    ASSERT_EQ(Table().AppendRecord(record.data(), nullptr), 1) << Message();
    ASSERT_EQ(session->CloseRelation(1, true, true), 0);
    // The row is in the file at the name.
    ASSERT_EQ(Open("Kunde"), 1) << Message();
    EXPECT_EQ(Table().GetRecordCount(), 1);
}

TEST_F(AlterTableTest, AnotherProcessHoldingTheTableKeepsDropAndAlterAway) {
    testsupport::ChildProcess other(kHelper, {dir.path().string(), "Kunde.dat", "816"});
    ASSERT_TRUE(other.WriteLine("open"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "open 0");

    EXPECT_LT(Alter(), 0);
    ExpectAsBefore();
    EXPECT_LT(session->DeleteTable("Kunde", {}, {}, 0), 0);
    EXPECT_EQ(Files(), before);

    ASSERT_TRUE(other.WriteLine("close"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "closed");
}

// A table whose file another handle holds, refusing writers (a rebuild
// elsewhere that is just letting go of it, say), is refused, not opened
// without the right to write: a session would keep it so and refuse every
// later write. Once the file is free it opens with every right.
TEST_F(AlterTableTest, ATableHeldElsewhereIsRefusedAndLaterOpensForWriting) {
    ASSERT_EQ(session->CloseRelation(1, true, true), 0);
    zad::TzfOSFileSystem other;
    other.SetRootDirectory(root);
    const int32_t held = other.OpenFile("Kunde.dat", zad::kOpenRead | zad::kShareDenyWrite);
    ASSERT_GE(held, 0);
    EXPECT_LT(Open("Kunde"), 0);
    EXPECT_EQ(session->FindRelation("Kunde"), 0);
    other.CloseFile(held);

    ASSERT_EQ(Open("Kunde"), 1) << Message();
    EXPECT_EQ(Table().Flags, TZadLocalSession::kSystemFlags);
    std::vector<uint8_t> record(static_cast<size_t>(Table().GetRecordSize()), 0);
    Table().InitRecord(record.data());
    EXPECT_EQ(Table().AppendRecord(record.data(), nullptr), 1) << Message();
}

// Another workstation reads the table, then idles with it open: this
// session's waiting write bracket is granted; while the other keeps its read
// bracket open, the try form is refused.
TEST_F(AlterTableTest, AnIdleReaderElsewhereGivesTheTableBack) {
    testsupport::ChildProcess other(kHelper, {dir.path().string(), "Kunde.dat", "817"});
    ASSERT_TRUE(other.WriteLine("open"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "open 0");
    ASSERT_TRUE(other.WriteLine("read"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "read 0");
    EXPECT_EQ(Table().TryBeginWrite(), -104);

    ASSERT_TRUE(other.WriteLine("endread"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "endread 0");
    session->GetServices()->LockTimeout = 60000;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Table().BeginWrite(), 0);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    Table().EndWrite();
    RecordProperty("write_granted_after_ms", static_cast<int>(waited.count()));
    ASSERT_TRUE(other.WriteLine("close"));
    ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "closed");
}

}  // namespace
}  // namespace sessiontest
