// The engine table: its files, its index set, opening, closing and creating.

#include <gtest/gtest.h>

#include <tuple>

#include "engine/language/calculation.h"
#include "engine/language/core_calculations.h"
#include "engine/sql/sql_calculation.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/compound_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/redo_log.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/engine/sql/table_check.h"
#include "tests/support/fault_file_system.h"
#include "tests/support/mem_relation.h"
#include "tests/support/refusing_file_system.h"
#include "tests/support/table_rows.h"

namespace tabletest {
namespace {

using zad::kColumnBlob;
using zad::kColumnLink;
using zad::kColumnLongInt;
using zad::kColumnMemo;
using zad::kColumnRecordId;
using zad::kColumnString;

using Names = std::vector<std::string>;

// Takes tables through creating, opening, indexing, checking, renaming and emptying, and compares
// the returned code, the recorded error and the files in the folder. A test creates the files
// first, opens them under a slot number, acts, and often closes and opens again in another slot,
// so that the second look comes from what was stored. Failures are negative codes: lastOpen holds
// the one of the latest Open, while LastError and LastArgument give the recorded error and the
// name it concerns. The derived fixtures further down build the filled tables for renaming and
// emptying.
class EngineTableTest : public TableFixture {
protected:
    // The parent table of Auftrag's foreign key. Its primary key on Nr is what the key Kd refers
    // to, and its data file has to be there when Auftrag is opened without the tolerant option, or
    // that open ends with -184.
    void CreateKunde() {
        ASSERT_EQ(Create("Kunde.dat", 5,
                         {{"RecordId", kColumnRecordId, 1},
                          {"Nr", kColumnLongInt},
                          {"Name", kColumnString, 30}},
                         Keys().Primary("", "Nr")),
                  0);
    }
    // Auftrag: an unnamed primary key, two unnamed unique keys, a RecordId,
    // a Link to Kunde and a foreign key onto Kunde.
    void CreateAuftrag() {
        CreateKunde();
        ASSERT_EQ(Create("Auftrag.dat", 5,
                         {{"Nr", kColumnLongInt},
                          {"Code", kColumnString, 10},
                          {"Beleg", kColumnString, 12},
                          {"RecordId", kColumnRecordId, 1},
                          {"Kunde", kColumnLink, 0, 0, u"Kunde"},
                          {"KdNr", kColumnLongInt}},
                         Keys()
                             .Primary("", "Nr")
                             .Unique("", "Code")
                             .Unique("", "Beleg")
                             .ForeignKey("Kd", "KdNr", "Kunde", "Nr")),
                  0)
            << rtl::WideToAnsi(services.GetErrorMessage());
    }
};

// The order of the slots matters as much as their names, because indexes are addressed by slot
// number: primary key, unique keys in the order declared, record number, link, foreign key. That
// gives 0 to 5 here. Unnamed unique keys are numbered from 1.
TEST_F(EngineTableTest, IndexSetOfALevel5TableFollowsItsKeysColumnsAndForeignKeys) {
    CreateAuftrag();
    const Names slots = {"sys_Primary", "sys_Unique1", "sys_Unique2",
                         "sys_Inr",     "sys_In1",     "sys_FKKd"};
    for (const std::string& name : slots) EXPECT_TRUE(Exists("Auftrag!" + name + ".ind")) << name;

    TZadTable* auftrag = Open(1, "Auftrag.dat");
    ASSERT_NE(auftrag, nullptr) << lastOpen << " " << rtl::WideToAnsi(services.GetErrorMessage());
    EXPECT_EQ(SlotNames(*auftrag), slots);
    EXPECT_EQ(auftrag->PrimaryIndex, 0);
    EXPECT_EQ(auftrag->RecordNumberIndex, 3);
    // No stored id description: the primary index serves.
    EXPECT_EQ(auftrag->IdIndex, 0);
    // Opening resolves the key to numbers on both sides. ChildIndex 5 is sys_FKKd in this table,
    // ParentIndex 0 is the primary index of Kunde on Nr. The parent's relation number is handed
    // out during the open, so only its being positive is checked.
    const zad::TZadForeignKeyDef* kd = auftrag->GetForeignKeyDef(0);
    ASSERT_NE(kd, nullptr);
    EXPECT_EQ(kd->ChildIndex, 5);
    EXPECT_GT(kd->ParentRelation, 0);
    EXPECT_EQ(kd->ParentIndex, 0);
}

// The id index takes slot 4, directly behind sys_Inr, and pushes sys_In1 from 4 to 5 and sys_FKKd
// from 5 to 6. Slot numbers remembered from before the description was stored no longer fit.
TEST_F(EngineTableTest, StoredIdDescriptionAddsTheIdIndexAfterTheRecordNumberIndex) {
    CreateAuftrag();
    TZadTable* first = Open(1, "Auftrag.dat");
    ASSERT_NE(first, nullptr);
    // One entry is a column number as a word at 0, its size as a word at 2 and the type byte at 4.
    // Here it names column 2, Code. The list starts out zeroed, so the entry behind it has column
    // number 0.
    zad::TZadKeyFieldList description{};
    zad::TzfMemory::WriteWord(description.data(), 0, 2);
    zad::TzfMemory::WriteWord(description.data(), 2,
                              static_cast<uint16_t>(first->GetColumnSize(2)));
    description[4] = kColumnString;
    ASSERT_EQ(first->SetIdIndexFields(description), 0);
    EXPECT_EQ(first->Close(), 0);

    // Opened afresh, so the slot layout is derived from the stored description and not from what
    // the first handle had in memory.
    TZadTable* second = Open(2, "Auftrag.dat");
    ASSERT_NE(second, nullptr) << lastOpen;
    EXPECT_EQ(SlotNames(*second), (Names{"sys_Primary", "sys_Unique1", "sys_Unique2", "sys_Inr",
                                         "sys_Id", "sys_In1", "sys_FKKd"}));
    EXPECT_EQ(second->IdIndex, 4);
    EXPECT_EQ(second->RecordNumberIndex, 3);
    EXPECT_TRUE(Exists("Auftrag!sys_Id.ind"));
}

// One index does three jobs here. The primary key already leads from a RecordId to its record, so
// no sys_Inr file is made, and the primary, record-number and id index are all slot 0.
TEST_F(EngineTableTest, PrimaryKeyOnTheRecordIdServesAsRecordNumberAndIdIndex) {
    ASSERT_EQ(
        Create("Beleg.dat", 5, {{"RecordId", kColumnRecordId, 1}, {"Text", kColumnString, 20}},
               Keys().Primary("", "RecordId")),
        0);
    TZadTable* beleg = Open(1, "Beleg.dat");
    ASSERT_NE(beleg, nullptr);
    EXPECT_EQ(SlotNames(*beleg), Names{"sys_Primary"});
    EXPECT_EQ(beleg->RecordNumberIndex, 0);
    EXPECT_EQ(beleg->IdIndex, 0);
    EXPECT_FALSE(Exists("Beleg!sys_Inr.ind"));
}

// At level 3 the system indexes take the table's name with an extension of their own, where level
// 5 writes the table name, an exclamation mark and the index name.
TEST_F(EngineTableTest, Level3SystemIndexesAreNamedAfterTheTable) {
    ASSERT_EQ(Create("Artikel.dat", 3,
                     {{"RecordId", kColumnRecordId, 1},
                      {"Name", kColumnString, 20},
                      {"Lager", kColumnLink, 0, 0, u"Lager"}}),
              0);
    EXPECT_TRUE(Exists("Artikel.inr"));
    EXPECT_TRUE(Exists("Artikel.in1"));
    TZadTable* artikel = Open(1, "Artikel.dat");
    ASSERT_NE(artikel, nullptr);
    EXPECT_EQ(SlotNames(*artikel), (Names{"Artikel.inr", "Artikel.in1"}));
    // There is no primary key to fall back on, unlike in Auftrag, so the record-number index
    // serves as id index.
    EXPECT_EQ(artikel->IdIndex, artikel->RecordNumberIndex);
}

TEST_F(EngineTableTest, UserIndexesAreListedAndLoadedOnFirstUse) {
    CreateAuftrag();
    TZadTable* first = Open(1, "Auftrag.dat");
    ASSERT_NE(first, nullptr);
    const int16_t slot = first->CreateIndex("NachCode", u"Code", {});
    // The system indexes fill slots 0 to 5, so the first user index gets 6.
    ASSERT_EQ(slot, 6);
    EXPECT_TRUE(Exists("Auftrag!NachCode.ind"));
    // The data file lists user indexes only, by bare name without table prefix or extension. The
    // system indexes are worked out from keys and columns instead.
    EXPECT_EQ(first->DataFile()->IndexNames(), std::vector<AnsiString>{"NachCode"});
    EXPECT_EQ(first->AccessNumberOfName("NachCode"), 6);
    first->Close();

    TZadTable* second = Open(2, "Auftrag.dat");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(SlotNames(*second).back(), "NachCode");
    // The object for the slot exists from the open on, and only its file waits. The same pointer
    // is asked again after the first access, so loading must not replace the object.
    const zad::TZadIndexFile* index = second->GetIndexFile(6);
    EXPECT_FALSE(index->IsOpen());
    EXPECT_TRUE(second->GetIndexFile(0)->IsOpen());
    std::vector<uint8_t> key(512);
    EXPECT_EQ(second->FirstKey(6, key.data()), 1);  // loaded now, and empty
    EXPECT_TRUE(index->IsOpen());
}

// Refused with -176 are names beginning like the engine's own (sys_, tmp) and names with a path
// separator, which could place the file outside the table's folder.
TEST_F(EngineTableTest, IndexNamesAreCheckedAndCutByLevel) {
    CreateAuftrag();
    TZadTable* auftrag = Open(1, "Auftrag.dat");
    ASSERT_NE(auftrag, nullptr);
    for (const char* name : {"sys_X", "tmp001", "..\\Fremd", "a/b"}) {
        EXPECT_EQ(auftrag->CreateIndex(name, u"Code", {}), -176) << name;
        EXPECT_EQ(LastError(), -176) << name;
    }

    ASSERT_EQ(Create("Best.dat", 1, {{"Name", kColumnString, 20}}), 0);
    TZadTable* best = Open(2, "Best.dat");
    ASSERT_NE(best, nullptr);
    const int16_t slot = best->CreateIndex("Bestellungen", u"Name", {});
    ASSERT_GE(slot, 0) << rtl::WideToAnsi(services.GetErrorMessage());
    // Level 1 keeps eight characters of the name, so the twelve of Bestellungen become Bestellu,
    // and the file carries no table prefix.
    EXPECT_EQ(best->GetIndexFile(slot)->IndexName(), "Bestellu.ind");
    EXPECT_TRUE(Exists("Bestellu.ind"));
}

// Covers the guards on changing an index and what the stored list and the slots look like
// afterwards. A is in slot 6 and B in 7.
TEST_F(EngineTableTest, DroppingAndRenamingUserIndexes) {
    CreateAuftrag();
    TZadTable* auftrag = Open(1, "Auftrag.dat");
    ASSERT_NE(auftrag, nullptr);
    ASSERT_EQ(auftrag->CreateIndex("A", u"Code", {}), 6);
    ASSERT_EQ(auftrag->CreateIndex("B", u"Beleg", {}), 7);
    Listener client;
    auftrag->AddClient(&client);

    // A client still ordering by it keeps the index.
    client.usesIndexes = true;
    // The clients are asked before anything is removed. The recorded argument is the index name,
    // so a message can say which index is still in use.
    EXPECT_EQ(auftrag->DropIndex(6), -116);
    EXPECT_EQ(LastError(), -116);
    EXPECT_EQ(LastArgument(), "A");
    client.usesIndexes = false;
    // System indexes are the table's own.
    EXPECT_EQ(auftrag->DropIndex(0), -34);

    // Onto an existing file the move fails; nothing is recorded.
    services.ClearError();
    // B's file is in the way. A caller learns of this from the return value alone, since the error
    // state stays empty, unlike with the refused drop above.
    EXPECT_EQ(auftrag->RenameIndex(6, "B"), -3);
    EXPECT_EQ(services.ErrorState, zad::kErrorNone);
    EXPECT_TRUE(Exists("Auftrag!A.ind"));
    // Renaming applies the same name rules as creating; otherwise a reserved name could come in by
    // this way.
    EXPECT_EQ(auftrag->RenameIndex(6, "tmp002"), -176);

    EXPECT_EQ(auftrag->RenameIndex(6, "C"), 0);
    EXPECT_FALSE(Exists("Auftrag!A.ind"));
    EXPECT_TRUE(Exists("Auftrag!C.ind"));
    // The new name takes the old one's place in the list, ahead of B, so the index stays in slot
    // 6.
    EXPECT_EQ(auftrag->DataFile()->IndexNames(), (std::vector<AnsiString>{"C", "B"}));

    EXPECT_EQ(auftrag->DropIndex(6), 0);
    EXPECT_FALSE(Exists("Auftrag!C.ind"));
    // Clients are told the slot number that went. B moves down from 7 to 6, so a client holding
    // slot numbers has to adjust them.
    EXPECT_EQ(client.dropped, std::vector<int16_t>{6});
    EXPECT_EQ(auftrag->DataFile()->IndexNames(), std::vector<AnsiString>{"B"});
    EXPECT_EQ(SlotNames(*auftrag).back(), "B");
    auftrag->RemoveClient(&client);
}

// The extension decides the names of the files beside the table: a .dat table uses .net, .mov and
// .tra, a .rel table .rnt, .rmv and .rtr. Memo and blob files are there because the table has such
// columns.
TEST_F(EngineTableTest, FilesBesideADataFileAndTheirVariants) {
    ASSERT_EQ(Create("Kunden.dat", 5,
                     {{"Nr", kColumnLongInt}, {"Notiz", kColumnMemo}, {"Bild", kColumnBlob}}),
              0);
    ASSERT_TRUE(services.ConnectionName.empty());
    TZadTable* kunden = Open(1, "Kunden.dat");
    ASSERT_NE(kunden, nullptr);
    // A session without a connection name takes one for the lock file.
    EXPECT_EQ(services.ConnectionName.rfind("Conn", 0), 0u);
    for (const char* name : {"Kunden.mmo", "Kunden.blb", "Kunden.net", "Kunden.mov"}) {
        EXPECT_TRUE(Exists(name)) << name;
    }
    EXPECT_EQ(kunden->NewUndoLog()->FileName(), fs.ResolveFileName("Kunden.tra"));
    kunden->Close();
    // The lock file and the moves file live only as long as the table is in use. This handle was
    // the only one, so its close removes both.
    EXPECT_FALSE(Exists("Kunden.net"));
    EXPECT_FALSE(Exists("Kunden.mov"));

    ASSERT_EQ(Create("Teile.rel", 5, {{"Nr", kColumnLongInt}}), 0);
    TZadTable* teile = Open(2, "Teile.rel");
    ASSERT_NE(teile, nullptr);
    EXPECT_TRUE(teile->IsRelationTable());
    EXPECT_TRUE(Exists("Teile.rnt"));
    EXPECT_TRUE(Exists("Teile.rmv"));
    EXPECT_EQ(teile->NewUndoLog()->FileName(), fs.ResolveFileName("Teile.rtr"));

    // A second extension belongs to the table's name.
    ASSERT_EQ(Create("Kunden.alt.dat", 5, {{"Nr", kColumnLongInt}}), 0);
    // Only the last extension is replaced: Kunden.alt.dat leads to Kunden.alt.net. Cutting at the
    // first dot would make this table share its lock file with Kunden.dat.
    TZadTable* alt = Open(3, "Kunden.alt.dat");
    ASSERT_NE(alt, nullptr);
    EXPECT_TRUE(Exists("Kunden.alt.net"));
    EXPECT_FALSE(Exists("Kunden.net"));
    EXPECT_EQ(alt->NewUndoLog()->FileName(), fs.ResolveFileName("Kunden.alt.tra"));
}

// In a single-file database the files beside it are named by the database without its extension,
// an exclamation mark and the table. The lock file's name keeps the folder of the database, the
// undo log's does not. The table is never opened, as only the names are asked for.
TEST_F(EngineTableTest, SingleFileDatabaseNamesLockAndUndoLogAfterTheDatabase) {
    zad::TzfCompoundFileIntf database;
    database.SetFileName("/daten/Firma.zdb");
    services.SetDatabaseFileSystem(&database);
    services.SetSingleFile(true);
    TZadTable& table = NewTable(0, "Kunden.dat");
    EXPECT_EQ(table.LockFileBaseName(), "/daten/Firma!Kunden.dat");
    EXPECT_EQ(table.UndoLogBaseName(), "Firma!Kunden.dat");
    // The database object is local to this test, so the services are pointed back at the fixture's
    // file system before it goes. The lock file's base name is then the plain table name again,
    // which shows that it is worked out on each call.
    services.SetSingleFile(false);
    services.SetDatabaseFileSystem(&fs);
    EXPECT_EQ(table.LockFileBaseName(), "Kunden.dat");
}

// Each cause has a code of its own, and the recorded argument names the culprit: -37 for the data
// file, -31 for the memo file, -111 for the blob file, -107 for a missing session id, -115 for the
// lock file. Whatever fails, the lock file must not stay behind. The tolerant option gets past a
// missing memo file and an unknown language driver, but not past the last two.
TEST_F(EngineTableTest, OpenFailuresLeaveTheTableClosed) {
    EXPECT_EQ(Open(1, "Fehlt.dat"), nullptr);
    EXPECT_EQ(lastOpen, -37);
    EXPECT_EQ(LastArgument(), "Fehlt.dat");
    EXPECT_FALSE(Exists("Fehlt.net"));

    ASSERT_EQ(Create("Notizen.dat", 5, {{"Nr", kColumnLongInt}, {"Notiz", kColumnMemo}}), 0);
    std::filesystem::remove(dir.File("Notizen.mmo"));
    EXPECT_EQ(Open(2, "Notizen.dat"), nullptr);
    EXPECT_EQ(lastOpen, -31);
    // The message names the memo file, not the data file.
    EXPECT_TRUE(LastArgument().ends_with("Notizen.mmo")) << LastArgument();
    EXPECT_FALSE(Exists("Notizen.net"));
    TZadTable* tolerant = Open(2, "Notizen.dat", kAllRights, TZadTable::kOpenTolerant);
    ASSERT_NE(tolerant, nullptr) << lastOpen;
    // Skipping over the missing memo file must not leave the read bracket of the open standing.
    EXPECT_EQ(tolerant->GetReadLockCount(), 0);
    tolerant->Close();
    ASSERT_EQ(Create("Bilder.dat", 5, {{"Nr", kColumnLongInt}, {"Bild", kColumnBlob}}), 0);
    std::filesystem::remove(dir.File("Bilder.blb"));
    EXPECT_EQ(Open(3, "Bilder.dat"), nullptr);
    EXPECT_EQ(lastOpen, -111);
    EXPECT_TRUE(LastArgument().ends_with("Bilder.blb")) << LastArgument();

    {
        // Built step by step, because the driver name has to be in the header before CreateTable
        // writes it. Creating accepts the unknown name; it is the later open that stumbles over
        // it.
        TZadTable& table = NewTable(kScratchSlot, "Treiber.dat");
        ASSERT_EQ(table.PrepareCreate(5), 0);
        table.DataFile()->SetLangDriver("Unbekannt");
        ASSERT_EQ(table.DataFile()->AddColumn("Nr", kColumnLongInt, u"", u"", 0, 0), 0);
        ASSERT_EQ(table.CreateTable(nullptr, nullptr), 0);
        session.Detach(kScratchSlot);
    }
    EXPECT_EQ(Open(3, "Treiber.dat"), nullptr);
    EXPECT_LT(lastOpen, 0);
    EXPECT_EQ(LastArgument(), "Unbekannt");
    TZadTable* withoutDriver = Open(3, "Treiber.dat", kAllRights, TZadTable::kOpenTolerant);
    ASSERT_NE(withoutDriver, nullptr);
    withoutDriver->Close();

    // Session id 0 counts as none. A shared open needs an id for its entry in the lock file, so
    // being tolerant does not help.
    services.SessionId = 0;
    EXPECT_EQ(Open(4, "Notizen.dat", kAllRights, TZadTable::kOpenTolerant), nullptr);
    EXPECT_EQ(lastOpen, -107);
    // Exclusive tables use no lock file and need no session id.
    TZadTable* exclusive =
        Open(4, "Notizen.dat", kAllRights | zad::kRelationExclusive, TZadTable::kOpenTolerant);
    ASSERT_NE(exclusive, nullptr);
    exclusive->Close();
    services.SessionId = kSessionId;

    // The lock files' folder refuses new files.
    auto refusing = std::make_unique<testsupport::RefusingFileSystem>(fs);
    // Only new .net files are refused, so the data file itself opens and the failure comes from
    // the lock file. The argument is nevertheless the data file's name.
    refusing->RefuseCreate(".net");
    // The lock file is created through the directory file system, not the database one that other
    // tests replace. The services take over ownership of this object.
    services.SetDirectoryFileSystem(std::move(refusing));
    EXPECT_EQ(Open(5, "Notizen.dat", kAllRights, TZadTable::kOpenTolerant), nullptr);
    EXPECT_EQ(lastOpen, -115);
    EXPECT_EQ(LastArgument(), "Notizen.dat");
}

// The parent is needed to resolve the foreign key. The argument is its name as the key states it,
// without extension. The failed open frees slot 1, which the tolerant attempt uses again.
TEST_F(EngineTableTest, MissingParentTableFailsTheOpenUnlessTolerant) {
    CreateAuftrag();
    std::filesystem::remove(dir.File("Kunde.dat"));
    EXPECT_EQ(Open(1, "Auftrag.dat"), nullptr);
    EXPECT_EQ(lastOpen, -184);
    EXPECT_EQ(LastArgument(), "Kunde");
    EXPECT_FALSE(Exists("Auftrag.net"));
    EXPECT_NE(Open(1, "Auftrag.dat", kAllRights, TZadTable::kOpenTolerant), nullptr);
}

// Creating is all or nothing. The refusals hit three stages in turn, the memo file's creation, an
// index file's creation and the first write to the memo file, and after each the folder must be
// empty again. A data file left behind would make the retry fail with -72.
TEST_F(EngineTableTest, FailedCreateLeavesNoFileAndARetrySucceeds) {
    testsupport::RefusingFileSystem refusing(fs);
    services.SetDatabaseFileSystem(&refusing);
    refusing.RefuseCreate(".mmo");
    const std::vector<Column> columns = {
        {"Nr", kColumnLongInt}, {"RecordId", kColumnRecordId, 1}, {"Notiz", kColumnMemo}};
    EXPECT_EQ(Create("Notizen.dat", 5, columns, Keys().Primary("", "Nr")), -3);
    // Named by the file that failed.
    EXPECT_TRUE(LastArgument().ends_with("Notizen.mmo")) << LastArgument();
    EXPECT_TRUE(Files().empty()) << Files().front();

    // A failing index file takes the data and memo files with it.
    refusing.Clear();
    refusing.RefuseCreate("!sys_Inr.ind");
    // The exact code is left open here; that the call fails and cleans up is what counts.
    EXPECT_LT(Create("Notizen.dat", 5, columns, Keys().Primary("", "Nr")), 0);
    EXPECT_TRUE(Files().empty()) << Files().front();

    // So does a memo file whose first write fails when the new files are
    // flushed, as on a full disk.
    refusing.Clear();
    refusing.RefuseWrite(".mmo");
    EXPECT_EQ(Create("Notizen.dat", 5, columns, Keys().Primary("", "Nr")), -3);
    EXPECT_TRUE(Files().empty()) << Files().front();

    refusing.Clear();
    EXPECT_EQ(Create("Notizen.dat", 5, columns, Keys().Primary("", "Nr")), 0);
    // The RecordId column brings sys_Inr, the primary key its own index. No lock or moves file
    // appears, since creating alone does not leave the table open.
    EXPECT_EQ(Files(), (Names{"Notizen!sys_Inr.ind", "Notizen!sys_Primary.ind", "Notizen.dat",
                              "Notizen.mmo"}));
    // Creating over an existing table deletes nothing.
    EXPECT_EQ(Create("Notizen.dat", 5, columns), -72);
    // The cleanup after a failed create must spare files it did not make. The four that were there
    // before the refused call are still there.
    EXPECT_EQ(Files().size(), 4u);
    // The refusing file system is a local object, so the services must let go of it before the
    // test returns.
    services.SetDatabaseFileSystem(&fs);
}

TEST_F(EngineTableTest, ReadsAsATable) {
    CreateAuftrag();
    TZadTable* auftrag = Open(1, "Auftrag.dat");
    ASSERT_NE(auftrag, nullptr);
    // Filled with 0xAA beforehand, so that zeros can only come from the read. Record 0 is answered
    // with a blank record and success, not with an error.
    std::vector<uint8_t> record(static_cast<size_t>(auftrag->GetRecordSize()), 0xAA);
    EXPECT_EQ(auftrag->ReadRecord(0, record.data()), 0);
    EXPECT_TRUE(std::all_of(record.begin(), record.end(), [](uint8_t b) { return b == 0; }));

    services.ClearError();
    // The old content shows that a failed lookup empties the text. Id 999 matches nothing in the
    // empty table, and the miss is reported by the return value alone, without a recorded error.
    WideString text = u"alt";
    EXPECT_EQ(auftrag->GetRecordDisplayText(999, text), -98);
    EXPECT_TRUE(text.empty());
    EXPECT_EQ(services.ErrorState, zad::kErrorNone);

    // Two names stand for accesses without an index file and have fixed negative numbers. An
    // unknown name gives a negative number as well, so the sign alone does not tell a failure from
    // these two.
    EXPECT_EQ(auftrag->AccessNumberOfName("Markierung"), -2);
    EXPECT_EQ(auftrag->AccessNumberOfName("Nummer"), -1);
    EXPECT_LT(auftrag->AccessNumberOfName("Unbekannt"), 0);
    // A column is found by its name with a leading dollar sign or by its number as text. Numbers
    // count from 1, so KdNr, the last of six, is 6.
    EXPECT_EQ(auftrag->FindColumn("$KdNr"), 6);
    EXPECT_EQ(auftrag->FindColumn("2"), 2);
    EXPECT_EQ(auftrag->GetDatabasePath(1), fs.GetRootPath());

    // The caller owns the returned description. The key was declared without a name and reports
    // the generated one, the same as its index.
    const std::unique_ptr<zad::TZadCandidateKeyDef> primary = auftrag->GetPrimaryKeyDef();
    ASSERT_NE(primary, nullptr);
    EXPECT_EQ(primary->Name, "sys_Primary");
    EXPECT_EQ(primary->Columns, std::vector<AnsiString>{"Nr"});
}

// The check walks every index against the records: a sound table passes,
// and an index that lost, gained or changed a key (the records untouched)
// fails with 95 naming it, one report row per finding.
TEST_F(EngineTableTest, VerifyIndexesFindsAnIndexThatDisagreesWithTheRecords) {
    ASSERT_EQ(CreateCustomers(), 0);
    TZadTable* table = Open(1, "Kunden.dat");
    ASSERT_NE(table, nullptr);
    const int16_t slot = table->CreateIndex("NachName", u"Name", {});
    ASSERT_GE(slot, 0);
    for (int i = 1; i <= 40; ++i) {
        // Adding 100 keeps the names at one length, Name101 to Name140, and row i becomes record
        // i, which the keys below rely on.
        ASSERT_EQ(AppendRow(*table, {i, "Name" + std::to_string(100 + i), "Notiz"}), i);
    }
    EXPECT_EQ(table->VerifyIndexes(nullptr), 0);

    zad::TZadIndexFile* index = table->GetIndexFile(slot);
    ASSERT_NE(index, nullptr);
    ASSERT_EQ(index->IndexName(), "NachName");
    // Builds the key from the stored record with the index's own field list, just as it must stand
    // in the index. The record number n is part of it, so the key identifies exactly one entry and
    // Delete can find it.
    const auto keyOf = [&](int32_t n) {
        std::vector<uint8_t> record(static_cast<size_t>(table->GetRecordSize()));
        EXPECT_EQ(table->ReadRecord(n, record.data()), 0);
        std::vector<uint8_t> key(static_cast<size_t>(index->KeyBufferSize()));
        table->BuildKey(record.data(), index->KeyFields(), key.data(), n);
        return key;
    };
    // A character of the name, behind the key's record number.
    std::vector<uint8_t> changed = keyOf(7);
    // The entry still points to record 7 but under a name that record does not have. The number of
    // keys stays the same, so counting them would not reveal it.
    changed[6] = 'X';
    std::vector<uint8_t> foreign = keyOf(9);
    // There are 40 records, so 41 names one that does not exist. The text part stays that of
    // record 9.
    zad::TzfMemory::WriteInteger(foreign.data(), 0, 41);
    const struct {
        const char* Name;
        std::vector<std::vector<uint8_t>> Removed;
        std::vector<std::vector<uint8_t>> Added;
    } cases[] = {
        {"lost", {keyOf(12)}, {}},
        {"gained", {}, {foreign}},
        {"changed", {keyOf(7)}, {changed}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Works on the index file directly inside a write bracket of the table, which leaves the
        // records as they are and so creates the disagreement. The loops copy each key, because
        // Delete and Insert take a pointer to writable bytes while the lists are const.
        const auto change = [&](const auto& out, const auto& in) {
            ASSERT_EQ(table->BeginWrite(), 0);
            for (std::vector<uint8_t> key : out) ASSERT_EQ(index->Delete(key.data()), 0);
            for (std::vector<uint8_t> key : in) ASSERT_EQ(index->Insert(key.data()), 0);
            ASSERT_EQ(table->EndWrite(), 0);
        };
        change(c.Removed, c.Added);
        // Column 1 of the report receives the index name; column 2 has room for the finding, whose
        // wording is not checked.
        testsupport::MemRelation report{&services};
        report.AddColumn("Datei", zad::kColumnString, 0, 80);
        report.AddColumn("Befund", zad::kColumnString, 0, 80);
        EXPECT_EQ(table->VerifyIndexes(&report), -95);
        EXPECT_EQ(LastArgument(), "NachName");
        // One damaged key may give more than one finding, so only a minimum is asked for, but each
        // row has to name this index and no other.
        ASSERT_GE(report.GetRecordCount(), 1);
        std::vector<uint8_t> row(static_cast<size_t>(report.GetRecordSize()));
        for (int32_t n = 1; n <= report.GetRecordCount(); ++n) {
            ASSERT_EQ(report.ReadRecord(n, row.data()), 0);
            EXPECT_EQ(report.GetString(row.data(), 1), "NachName");
        }
        // With the lists swapped the damage is undone, and the check that follows proves it.
        // Without this the next case would start from an index that is already wrong.
        change(c.Added, c.Removed);
        EXPECT_EQ(table->VerifyIndexes(nullptr), 0);
    }
}

// Expressions are written as text into the header and come back as calculations when the table is
// opened. Both have to be marked as stored, and each has to be recognised in its own language.
TEST_F(EngineTableTest, ExpressionsFromTheHeaderAreStored) {
    // Both languages are set up first, since the header gets expressions of each kind.
    zad::StartCoreLanguage();
    zad::RegisterSqlLanguage();
    {
        TZadTable& table = NewTable(kScratchSlot, "Preise.dat");
        ASSERT_EQ(table.PrepareCreate(5), 0);
        zad::TZadDataFile1& data = *table.DataFile();
        ASSERT_EQ(data.AddColumn("Nr", kColumnLongInt, u"", u"", 0, 0), 0);
        ASSERT_EQ(data.AddColumn("Netto", zad::kColumnFloat, u"", u"", 0, 2), 0);
        // The flag goes with an expression in the classic notation, where columns are written with
        // a leading @. The SQL form names them bare, as in the second constraint below.
        ASSERT_EQ(data.AddColumn("Brutto", zad::kColumnFloat, u"@Netto * 1.19", u"",
                                 zad::kColumnFlagExprKind1, 2),
                  0);
        ASSERT_EQ(data.AddConstraint("Klassisch", u"@Nr > 0"), 0);
        ASSERT_EQ(data.AddConstraint("Sql", u"Nr < 1000"), 0);
        ASSERT_EQ(table.CreateTable(nullptr, nullptr), 0);
        session.Detach(kScratchSlot);
    }
    TZadTable& preise = NewTable(0, "Preise.dat");
    // Attached by hand instead of through Open, so that the accessor is in place before Activate
    // reads the expressions. The table gets relation number 1, the number the conditions must
    // carry afterwards.
    testsupport::FakeAccessor accessor(preise, 1, &services, &session.Context());
    session.Attach(1, &preise, &accessor);
    preise.SetFlags(kAllRights);
    ASSERT_EQ(preise.Activate(0), 0) << rtl::WideToAnsi(services.GetErrorMessage());

    const zad::TZadCalculation* brutto = preise.GetColumnDef(3)->GetCalculation();
    ASSERT_NE(brutto, nullptr);
    EXPECT_TRUE(brutto->Stored);
    EXPECT_FALSE(brutto->IsSqlLanguage());
    ASSERT_EQ(preise.GetCheckCount(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        // The position follows the order of AddConstraint: 0 is Klassisch, 1 is Sql.
        const zad::TZadCondition& check = *preise.GetCheckDef(i)->Condition;
        EXPECT_TRUE(check.Stored) << i;
        EXPECT_EQ(check.RelationNumber, 1) << i;
    }
    EXPECT_FALSE(preise.GetCheckDef(0)->Condition->IsSqlLanguage());
    EXPECT_TRUE(preise.GetCheckDef(1)->Condition->IsSqlLanguage());
    preise.Close();
    // The accessor is local to the test, so the session must drop it before it goes out of scope.
    session.Detach(1);
}

// A parent name comes from the file and may hold anything. One with a folder, a step upwards or a
// drive is refused with the same -184 as a missing parent, and the argument repeats it as stored.
TEST_F(EngineTableTest, AParentTableNameFromTheHeaderMustBeAPlainName) {
    CreateKunde();
    std::filesystem::create_directory(dir.File("unter"));
    // A real table lies where the first name points, so that refusal is due to the name and not to
    // a missing file.
    std::filesystem::copy_file(dir.File("Kunde.dat"), dir.File("unter/Kunde.dat"));
    for (const char* parent : {"unter\\Kunde", "..\\Kunde", "C:Kunde"}) {
        // Gives each case a file name of its own from the first character of the parent:
        // Kind10.dat for unter, Kind01.dat for the two dots, Kind00.dat for the drive.
        const std::string name = std::string("Kind") + std::to_string(parent[0] == 'u') +
                                 std::to_string(parent[0] == '.') + ".dat";
        ASSERT_EQ(Create(name, 5, {{"KdNr", kColumnLongInt}},
                         Keys().ForeignKey("Kd", "KdNr", parent, "Nr")),
                  0);
        EXPECT_EQ(Open(1, name), nullptr) << parent;
        EXPECT_EQ(lastOpen, -184) << parent;
        EXPECT_EQ(LastArgument(), parent);
    }
}

// Unsuitable entries in the index list are passed over and do not fail the open. Of the six
// written below only Namen is left, behind the two system indexes.
TEST_F(EngineTableTest, IndexListNamesFromTheHeaderMustBePlainNames) {
    CreateKunde();
    TZadTable* first = Open(1, "Kunde.dat");
    ASSERT_NE(first, nullptr);
    ASSERT_GE(first->CreateIndex("Namen", u"Name", {}), 0);
    // Another program wrote names that would lead out of the folder.
    first->DataFile()->IndexNames() = {"..\\Fremd", "Namen",        "unter/Liste",
                                       "C:Platte",  "..\\Wort.ift", "a/Suche.ift"};
    // IndexNames gives access to the list in memory; only this call puts the changed list into the
    // file.
    ASSERT_EQ(first->DataFile()->WriteIndexNames(), 0);
    first->Close();

    TZadTable* second = Open(2, "Kunde.dat");
    ASSERT_NE(second, nullptr) << lastOpen;
    EXPECT_EQ(SlotNames(*second), (Names{"sys_Primary", "sys_Inr", "Namen"}));
    // Two of the refused entries end in .ift, the extension for full-text indexes, so that list
    // must stay empty too.
    EXPECT_EQ(second->GetFulltextIndexCount(), 0);
}

TEST_F(EngineTableTest, RelationTableIndexesTakeTheOtherSideAsRecordReference) {
    // The flag keeps the link columns from getting system indexes, so the user indexes begin at
    // slot 0.
    const uint32_t unindexed = zad::kColumnFlagUnindexed;
    ASSERT_EQ(Create("Stich.rel", 3,
                     {{"Haupt", kColumnLink, 0, unindexed, u"Haupt"},
                      {"Wort", kColumnLink, 0, unindexed, u"Wort"}}),
              0);
    TZadTable* stich = Open(1, "Stich.rel");
    ASSERT_NE(stich, nullptr);
    ASSERT_EQ(stich->CreateIndex("I0", u"Haupt", {}), 0);
    ASSERT_EQ(stich->CreateIndex("I1", u"Haupt", {}), 1);
    ASSERT_EQ(stich->CreateIndex("I2", u"Wort", {}), 2);

    services.ClearError();
    // Slot 0 is refused, and so is 3, one past the last index. Only the return value says so; no
    // error is recorded.
    EXPECT_EQ(stich->PrepareRelIndex(0, false), -13);
    EXPECT_EQ(stich->PrepareRelIndex(3, false), -13);
    EXPECT_EQ(services.ErrorState, zad::kErrorNone);

    // Reads the nth field of an index description as column number, size and type byte, the same
    // layout that the stored id description uses.
    const auto entry = [&](int16_t slot, int n) {
        const zad::TZadKeyFieldList& fields = stich->GetIndexFile(slot)->KeyFields();
        const size_t at = static_cast<size_t>(n) * zad::kKeyFieldEntrySize;
        return std::tuple(zad::TzfMemory::ReadWord(fields.data(), at),
                          zad::TzfMemory::ReadWord(fields.data(), at + 2), fields[at + 4]);
    };
    ASSERT_EQ(stich->PrepareRelIndex(1, false), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    // I1 was made on Haupt alone, column 1. It now has the other link, column 2, as a second
    // field, stored with type 25 instead of the link type. The zero entry behind it ends the list.
    EXPECT_EQ(entry(1, 0), std::tuple(uint16_t{1}, uint16_t{4}, uint8_t{kColumnLink}));
    EXPECT_EQ(entry(1, 1), std::tuple(uint16_t{2}, uint16_t{4}, uint8_t{25}));
    EXPECT_EQ(entry(1, 2), std::tuple(uint16_t{0}, uint16_t{0}, uint8_t{0}));
    ASSERT_EQ(stich->PrepareRelIndex(2, false), 0);
    // The mirror image for I2, which is on Wort: column 2 leads and column 1 is the record
    // reference.
    EXPECT_EQ(entry(2, 0), std::tuple(uint16_t{2}, uint16_t{4}, uint8_t{kColumnLink}));
    EXPECT_EQ(entry(2, 1), std::tuple(uint16_t{1}, uint16_t{4}, uint8_t{25}));
    // With the option a mask follows the record reference.
    ASSERT_EQ(stich->PrepareRelIndex(2, 1), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    // 0xFFFF is no column of this table. The field is two bytes long and is appended as a third
    // entry, so the first two keep their places.
    EXPECT_EQ(entry(2, 2),
              std::tuple(uint16_t{0xFFFF}, uint16_t{2}, uint8_t{zad::kColumnSmallInt}));
    // The same description again: the index is only refilled.
    EXPECT_EQ(stich->PrepareRelIndex(1, false), 0);
    EXPECT_EQ(entry(1, 1), std::tuple(uint16_t{2}, uint16_t{4}, uint8_t{25}));
    // The new descriptions are the files' own from now on.
    stich->Close();
    TZadTable* again = Open(2, "Stich.rel");
    ASSERT_NE(again, nullptr);
    // User indexes are loaded on first use, so the description has to be fetched from the file
    // before its fields can be counted. I1 has two, I2 three with the mask.
    ASSERT_TRUE(again->EnsureIndexLoaded(1));
    EXPECT_EQ(zad::KeyFieldCount(again->GetIndexFile(1)->KeyFields(), zad::kMaxKeyFields - 1), 2);
    ASSERT_TRUE(again->EnsureIndexLoaded(2));
    EXPECT_EQ(zad::KeyFieldCount(again->GetIndexFile(2)->KeyFields(), zad::kMaxKeyFields - 1), 3);
    // The language reaches it as an engine table.
    zad::IZadEngineTable* engine = zad::AsEngineTable(again);
    ASSERT_NE(engine, nullptr);
    EXPECT_TRUE(engine->IsRelationTable());
    // The extension may be given with the name. An unknown name gives -6 here.
    EXPECT_EQ(engine->ParseAccessText("I0.ind"), 0);
    EXPECT_EQ(engine->ParseAccessText("Fehlt"), -6);
    EXPECT_EQ(engine->DataFolder(), fs.GetRootPath());
}

TEST_F(EngineTableTest, AForeignKeyOntoItsOwnTableResolvesToTheTableItself) {
    // Opening the parent would open the table again, and its parent again.
    ASSERT_EQ(
        Create("Mitarbeiter.dat", 5, {{"Nr", kColumnLongInt}, {"Chef", kColumnLongInt}},
               Keys().Primary("", "Nr").ForeignKey("Vorgesetzt", "Chef", "Mitarbeiter", "Nr")),
        0);
    TZadTable* table = Open(1, "Mitarbeiter.dat");
    ASSERT_NE(table, nullptr) << lastOpen;
    const zad::TZadForeignKeyDef* key = table->GetForeignKeyDef(0);
    // The table was opened in slot 1, and the key refers back to that very number. No second
    // handle is involved.
    EXPECT_EQ(key->ParentRelation, 1);
    EXPECT_EQ(key->ParentIndex, table->PrimaryIndex);
    // Without a RecordId or link column nothing comes between the primary key in slot 0 and the
    // foreign key's index.
    EXPECT_EQ(key->ChildIndex, 1);
}

// ---- Renaming ----------------------------------------------------------------------

class RenameTableTest : public TableFixture {
protected:
    // Level 3 "Artikel" with memo, blob, RecordId, a Link and a user index,
    // and three rows.
    TZadTable* OpenArtikel() {
        EXPECT_EQ(Create("Artikel.dat", 3,
                         {{"RecordId", kColumnRecordId, 1},
                          {"Name", kColumnString, 20},
                          {"Notiz", kColumnMemo},
                          {"Bild", kColumnBlob},
                          {"Lager", kColumnLink, 0, 0, u"Lager"}}),
                  0);
        {
            // The writer works on the file by itself and has to be gone before the table is
            // opened, hence the inner block.
            testsupport::TableRowWriter rows(fs, "Artikel.dat");
            for (const char* name : {"Schraube", "Mutter", "Bolzen"}) {
                rows.SetString(2, name);
                rows.SetMemo(3, std::string("Notiz zu ") + name);
                rows.SetBlob(4, std::string("Bild ") + name);
                rows.AddRow();
            }
        }
        TZadTable* artikel = Open(1, "Artikel.dat");
        EXPECT_NE(artikel, nullptr);
        // A function with a return value cannot use ASSERT, and EXPECT goes on after a failure.
        // This return avoids using the null pointer; the caller's own ASSERT then ends the test.
        if (artikel == nullptr) return nullptr;
        // The rows were written before the table was opened, so the system indexes are filled
        // here. The user index is created afterwards and takes its keys from the rows.
        EXPECT_EQ(artikel->RefillIndexes({}), 0);
        EXPECT_GE(artikel->CreateIndex("Namen", u"Name", {}), 0);
        return artikel;
    }

    // Reads the name from the record and the memo through the reference stored in it. A result
    // such as Mutter/Notiz zu Mutter therefore shows that the data file and the memo file still
    // belong together. The columns 2 and 3 fit Artikel only.
    std::string NameOf(TZadTable& table, int32_t recNo) {
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
        EXPECT_EQ(table.ReadRecord(recNo, record.data()), 0);
        AnsiString name;
        table.GetStringField(record.data(), 2, name);
        AnsiString memo;
        table.ReadMemo(3, table.GetBlobRef(record.data(), 3), memo, false, -1);
        return name + "/" + memo;
    }
};

// The table is renamed while open and must go on working through the same handle.
TEST_F(RenameTableTest, EveryFileOfALevel3TableMoves) {
    TZadTable* artikel = OpenArtikel();
    ASSERT_NE(artikel, nullptr);
    ASSERT_EQ(artikel->RenameTable("Waren"), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    EXPECT_TRUE(artikel->IsOpen());
    EXPECT_EQ(artikel->GetTableName(), "Waren");
    // Namen.ind keeps its name, since a level 3 user index does not carry that of the table. The
    // .mov and .net files are there because the table is open again under its new name.
    EXPECT_EQ(Files(), (Names{"Namen.ind", "Waren.blb", "Waren.dat", "Waren.in1", "Waren.inr",
                              "Waren.mmo", "Waren.mov", "Waren.net"}));
    EXPECT_EQ(SlotNames(*artikel), (Names{"Waren.inr", "Waren.in1", "Namen.ind"}));
    EXPECT_EQ(artikel->GetRecordCount(), 3);
    EXPECT_EQ(NameOf(*artikel, 2), "Mutter/Notiz zu Mutter");
    // The indexes came along: the record-number index finds every row.
    EXPECT_EQ(artikel->RecNoOfInr(3), 3);
}

// One existing file among the targets is enough to refuse the whole rename. Data, memo and index
// file are tried in turn, so the check has to cover all of them before the first file moves.
TEST_F(RenameTableTest, ATakenTargetMovesNothingAndKeepsTheTableOpen) {
    TZadTable* artikel = OpenArtikel();
    ASSERT_NE(artikel, nullptr);
    const Names before = Files();
    for (const char* taken : {"Waren.dat", "Waren.mmo", "Waren.inr"}) {
        Touch(taken);
        // An index file in the way is reported as 22, a data or memo file as 72.
        const int16_t code = std::string(taken) == "Waren.inr" ? 22 : 72;
        EXPECT_EQ(artikel->RenameTable("Waren"), -code) << taken;
        EXPECT_EQ(LastError(), -code);
        // The expected argument is the name relative to the database folder, so the root is cut
        // from the resolved path.
        EXPECT_EQ(LastArgument(), fs.ResolveFileName(taken).substr(fs.GetRootPath().size()))
            << taken;
        std::filesystem::remove(dir.File(taken));
        // The obstacle is already removed, so the listing has to match the one taken before the
        // loop exactly.
        EXPECT_EQ(Files(), before);
        EXPECT_TRUE(artikel->IsOpen());
        EXPECT_EQ(NameOf(*artikel, 1), "Schraube/Notiz zu Schraube");
    }
    // Another spelling of its own name is no other table.
    ASSERT_EQ(artikel->RenameTable("ARTIKEL"), 0);
    EXPECT_EQ(artikel->GetFileName(), "ARTIKEL.dat");
    EXPECT_TRUE(Exists("ARTIKEL.dat"));
}

class RenameTableFaultTest : public RenameTableTest {
protected:
    // Installed in the constructor, before the test body creates a table, so the file calls of the
    // table go through it from the start.
    RenameTableFaultTest() {
        UseFaultFileSystem();
    }
};

// A file that will not move, or a table that will not open under its new
// name: every file goes back and the table stays open under its old name.
TEST_F(RenameTableFaultTest, ATableThatCannotMoveOrOpenUnderItsNewNameStaysAsItWas) {
    TZadTable* artikel = OpenArtikel();
    ASSERT_NE(artikel, nullptr);
    const Names files = Files();
    const Names slots = SlotNames(*artikel);
    struct Case {
        testsupport::FsCall Kind;
        const char* Name;
    };
    // The first case fails while the files are being moved, with some possibly moved already. The
    // second lets the moves through and fails when the data file is opened under its new name, so
    // all of them have to go back.
    for (const Case c : {Case{testsupport::FsCall::kRename, "Artikel.in1"},
                         Case{testsupport::FsCall::kOpen, "Waren.dat"}}) {
        SCOPED_TRACE(c.Name);
        fault->FailWhen([c](const testsupport::FsCallInfo& call) {
            return call.Kind == c.Kind && std::string_view(call.Name).ends_with(c.Name);
        });
        EXPECT_LT(artikel->RenameTable("Waren"), 0);
        // An empty condition ends the faults, so the checks below read the files undisturbed.
        fault->FailWhen({});
        EXPECT_EQ(Files(), files);
        ASSERT_TRUE(artikel->IsOpen());
        EXPECT_EQ(artikel->GetTableName(), "Artikel");
        EXPECT_EQ(SlotNames(*artikel), slots);
        EXPECT_EQ(NameOf(*artikel, 1), "Schraube/Notiz zu Schraube");
        // Slot names alone would not show whether the index files were opened again properly; a
        // lookup through the record-number index does.
        EXPECT_EQ(artikel->RecNoOfInr(3), 3);
    }
    // The same rename succeeds once nothing fails, so the two attempts left no file under the new
    // name and no lock behind.
    ASSERT_EQ(artikel->RenameTable("Waren"), 0) << rtl::WideToAnsi(services.GetErrorMessage());
    EXPECT_EQ(NameOf(*artikel, 2), "Mutter/Notiz zu Mutter");
    EXPECT_EQ(artikel->RecNoOfInr(3), 3);
}

// At level 1 a .cin file belongs to the table if there is one. It is optional, so its absence must
// not fail the rename.
TEST_F(RenameTableTest, Level1TakesItsCompanionAlong) {
    ASSERT_EQ(Create("Alt.dat", 1, {{"Name", kColumnString, 20}}), 0);
    Touch("Alt.cin");
    TZadTable* alt = Open(1, "Alt.dat");
    ASSERT_NE(alt, nullptr);
    EXPECT_EQ(alt->RenameTable("Neu"), 0);
    EXPECT_TRUE(Exists("Neu.cin"));
    EXPECT_FALSE(Exists("Alt.cin"));
    // Without a companion there is nothing to move.
    std::filesystem::remove(dir.File("Neu.cin"));
    EXPECT_EQ(alt->RenameTable("Neuer"), 0);
    EXPECT_TRUE(Exists("Neuer.dat"));
}

// ---- Emptying -----------------------------------------------------------------------

class EmptyTableTest : public TableFixture, public ::testing::WithParamInterface<uint16_t> {
protected:
    // Level 5 "Posten": 1,000 rows with memo and blob contents, a primary
    // key, the record-number index and a user index.
    void Fill() {
        // Gives the slots 0 for the primary key, 1 for the record number and, with the user index
        // created at the end, 2 for NachText. Column 2, the RecordId, is not set by the writer
        // below.
        ASSERT_EQ(Create("Posten.dat", 5,
                         {{"Nr", kColumnLongInt},
                          {"RecordId", kColumnRecordId, 1},
                          {"Text", kColumnString, 20},
                          {"Notiz", kColumnMemo},
                          {"Bild", kColumnBlob}},
                         Keys().Primary("", "Nr")),
                  0);
        {
            testsupport::TableRowWriter rows(fs, "Posten.dat");
            for (int32_t n = 1; n <= 1000; ++n) {
                rows.SetLongInt(1, n);
                // The remainder gives only 37 different texts for 1000 rows. NachText thus holds
                // many equal names, and the key count of 1000 expected later shows that each row
                // still has its own entry.
                rows.SetString(3, "Posten " + std::to_string(n % 37));
                rows.SetMemo(4, "Notiz " + std::to_string(n));
                rows.SetBlob(5, "Bild " + std::to_string(n));
                rows.AddRow();
            }
        }
        TZadTable* posten = Open(1, "Posten.dat");
        ASSERT_NE(posten, nullptr);
        ASSERT_EQ(posten->RefillIndexes({}), 0);
        ASSERT_GE(posten->CreateIndex("NachText", u"Text", {}), 0);
        // Closed again, so that the test can open the table with the rights of its parameter.
        posten->Close();
    }
};

TEST_P(EmptyTableTest, RemovesRecordsContentsAndEveryKey) {
    Fill();
    TZadTable* posten = Open(2, "Posten.dat", GetParam());
    ASSERT_NE(posten, nullptr);
    Listener client;
    posten->AddClient(&client);
    // GetIndexCount is the number of the last slot, 2 here, so the loop includes it. The user
    // index has to be loaded before its keys can be counted.
    for (int16_t slot = 0; slot <= posten->GetIndexCount(); ++slot) {
        ASSERT_TRUE(posten->EnsureIndexLoaded(slot));
        EXPECT_EQ(posten->GetIndexFile(slot)->ReadKeyCount(), 1000) << slot;
    }
    EXPECT_GT(posten->MemoFile()->BlocksUsed(), 0);
    // The id index (here the primary one) names the record of a RecordId.
    WideString text;
    ASSERT_EQ(posten->GetRecordDisplayText(5, text), 0);
    EXPECT_EQ(text, u"5");

    // Success returns the number of records removed, so a positive value is no error here.
    EXPECT_EQ(posten->EmptyTable(), 1000);
    EXPECT_EQ(posten->GetRecordCount(), 0);
    // The numbering of records starts over too; the next RecordId would otherwise be 1001.
    EXPECT_EQ(posten->GetNextRecordId(), 1);
    EXPECT_EQ(posten->MemoFile()->BlocksUsed(), 0);
    EXPECT_EQ(posten->BlobFile()->BlocksUsed(), 0);
    for (int16_t slot = 0; slot <= posten->GetIndexCount(); ++slot) {
        EXPECT_EQ(posten->GetIndexFile(slot)->ReadKeyCount(), 0) << slot;
    }
    // Clients hear of the emptying once as a whole.
    EXPECT_EQ(client.emptied, 1);
    // No write bracket or lock of the emptying may remain, as it would keep other sessions out.
    EXPECT_EQ(posten->GetWriteLockCount(), 0);
    EXPECT_EQ(posten->GetLockLevel(), 0);
    posten->RemoveClient(&client);
    posten->Close();

    // What reached the files stays empty.
    TZadTable* again = Open(3, "Posten.dat");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->GetRecordCount(), 0);
    std::vector<uint8_t> key(512);
    // FirstKey answers 1 when an index has no key. Slot 2 is the user index, read from its file
    // for the first time by this handle, and slot 0 the primary one.
    EXPECT_EQ(again->FirstKey(2, key.data()), 1);
    EXPECT_EQ(again->FirstKey(0, key.data()), 1);
}

// With and without the structure right.
INSTANTIATE_TEST_SUITE_P(Rights, EmptyTableTest, ::testing::Values(uint16_t{0x0F}, uint16_t{0x07}));
}  // namespace
}  // namespace tabletest
