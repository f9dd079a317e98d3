// Creating, renaming and deleting tables through the session; column
// mappings, record copies and the integrity hooks.

#include <sys/stat.h>

#include <filesystem>

#include "engine/language/calculation.h"
#include "engine/sql/accessor.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/sql/local_session_fixture.h"
#include "tests/support/mem_relation.h"
#include "tests/support/table_rows.h"

namespace sessiontest {
namespace {

using testsupport::MemRelation;
using zad::kColumnLongInt;
using zad::kColumnRecordId;
using zad::kColumnRelation;
using zad::kColumnString;

// Exercises a session's table definitions against files in a temporary folder: a test states
// column specs, calls the session, then checks the result code, the session's relation list and
// the files left. The constructor opens the database, so the derived fixtures find an open session
// in their own constructors. CopyRecordsTest adds two in-memory relations to that session;
// IntegrityTest creates a parent and a child table, fills their closed files and opens them again
// in SetUp. Failures come back as negative numbers, with text or argument kept in the session's
// services.
class TableDefinitionTest : public SessionFixture {
protected:
    TableDefinitionTest() : SessionFixture(42) { EXPECT_EQ(OpenDatabase(), 0); }

    // "Name", "RecordId" and a Relation column "Gruppen" onto "Gruppe".
    static TZadFieldSpecList WithRelation(const char* column = "Gruppen") {
        // The RecordId column has to be there: the same relation column without one is refused
        // with -64 in the next test. The relation column is number 3, which matters where columns
        // are excepted by number.
        return {Spec("Name", kColumnString, 20), Spec("Nr", kColumnRecordId, 1, u"Name"),
                Spec(column, kColumnRelation, 0, u"Gruppe")};
    }
};

TEST_F(TableDefinitionTest, CreateTableRefusesBadDefinitions) {
    ASSERT_EQ(Create("Offen", PlainColumns()), 0);
    ASSERT_GT(Open("Offen"), 0);
    ASSERT_EQ(Create("Gruppe", PlainColumns()), 0);
    // Takes the file name that a relation column "Belegt" needs, so that the last case meets an
    // existing file and gets -72.
    std::ofstream(dir.File("Belegt.rel")) << "x";
    // The loop adds Rel0 to Rel10. Ten relation columns are accepted, so the first one too many is
    // Rel10, the name the refusal must report.
    TZadFieldSpecList eleven = {Spec("Name", kColumnString, 20), Spec("Nr", kColumnRecordId, 1)};
    for (int i = 0; i < 11; ++i) {
        eleven.push_back(Spec(("Rel" + std::to_string(i)).c_str(), kColumnRelation, 0, u"Gruppe"));
    }
    // The parent table "Fehlt" is not created or opened anywhere in the test. The cases hold only
    // a pointer to this list, so it must outlive them.
    zad::TZadNamedDefs foreign;
    foreign.Add(std::make_unique<zad::TZadForeignKeyDef>("Fk", 0, 0, "Nr", "Fehlt", "Wert"));

    // Foreign is borrowed, not owned. A null Argument means that the case makes no statement about
    // the reported error argument.
    struct Case {
        const char* Label;
        std::string Name;
        TZadFieldSpecList Specs;
        int16_t Level;
        const zad::TZadNamedDefs* Foreign;
        int16_t Expected;
        const char* Argument;
    };
    const std::vector<Case> cases = {
        {"no columns", "Leer", {}, 5, nullptr, -117, nullptr},
        {"no identifier", "1Falsch", PlainColumns(), 3, nullptr, -173, "1Falsch"},
        {"relation column as path", "Pfad", WithRelation("..\\x"), 5, nullptr, -173, "..\\x"},
        {"open table", "Offen", PlainColumns(), 5, nullptr, -35, "Offen"},
        {"eleventh relation column", "Viele", eleven, 5, nullptr, -73, "Rel10"},
        {"relation without RecordId",
         "OhneNr",
         {Spec("Name", kColumnString, 20), Spec("Gruppen", kColumnRelation, 0, u"Gruppe")},
         5,
         nullptr,
         -64,
         nullptr},
        {"parent not open", "Kind", PlainColumns(), 5, &foreign, -88, "Fehlt"},
        {"relation table exists", "Rel", WithRelation("Belegt"), 5, nullptr, -72, nullptr},
    };
    for (const Case& c : cases) {
        // Without this an argument left by the case before could satisfy the check below, or hide
        // that this case reported none.
        session->GetServices()->ClearError();
        EXPECT_EQ(Create(c.Name, c.Specs, c.Level, 1, nullptr, c.Foreign), c.Expected) << c.Label;
        if (c.Argument != nullptr) {
            EXPECT_EQ(rtl::WideToAnsi(session->GetServices()->ErrorArgument), c.Argument)
                << c.Label;
        }
        // A refused table leaves no data file.
        if (c.Expected != -35) {
            // The -35 case is left out because "Offen.dat" belongs to the table made at the start
            // of the test and rightly stays.
            EXPECT_FALSE(Exists(c.Name + ".dat")) << c.Label;
        }
    }
}

TEST_F(TableDefinitionTest, RelationColumnsGetTheirTablesAndHoldThemOpen) {
    ASSERT_EQ(Create("Gruppe", PlainColumns()), 0);
    ASSERT_EQ(Create("Kunde", WithRelation()), 0) << Message();
    EXPECT_TRUE(Exists("Gruppen.rel"));
    const int16_t gruppe = Open("Gruppe");
    const int16_t kunde = Open("Kunde");
    ASSERT_GT(kunde, 0) << Message();
    // Nothing opened "Gruppen.rel" by name; it is in the session because opening "Kunde" brought
    // it along. The lookup uses the name with its extension, unlike that of a plain table.
    const int16_t rel = session->FindRelation("Gruppen.rel");
    ASSERT_GT(rel, 0);
    zad::TZadRelation* relation = session->GetRelation(static_cast<uint16_t>(rel));
    ASSERT_EQ(relation->GetColumnCount(), 2);
    // The two columns are named after the tables they join: "O-" and the table that has the
    // relation column, "R-" and the table it points to.
    EXPECT_EQ(relation->GetColumnName(1), "O-Kunde");
    EXPECT_EQ(relation->GetColumnName(2), "R-Gruppe");
    // "Kunde" is still open and uses the relation table, so its slot is not free to be closed or
    // deleted: -175.
    EXPECT_EQ(session->CheckNotInUse(static_cast<uint16_t>(rel)), -175);
    EXPECT_GT(gruppe, 0);
}

TEST_F(TableDefinitionTest, DeleteTableRemovesEveryFileButExceptedRelationTables) {
    ASSERT_EQ(Create("Gruppe", PlainColumns()), 0);
    TZadFieldSpecList specs = WithRelation();
    // Becomes column 4, after Name (1), Nr (2) and Gruppen (3); the exception list below relies on
    // this number. Both relation columns point to the same table, so only the exception can
    // explain why one file stays.
    specs.push_back(Spec("Orte", kColumnRelation, 0, u"Gruppe"));
    specs.push_back(Spec("Notiz", zad::kColumnMemo));
    ASSERT_EQ(Create("Kunde", specs), 0) << Message();
    ASSERT_TRUE(Exists("Orte.rel"));
    const std::vector<std::string> before = Files();

    // Column 4 ("Orte") is excepted: the list's first entry counts them.
    EXPECT_EQ(session->DeleteTable("Kunde", {}, {1, 4}, 2), 0) << Message();
    EXPECT_FALSE(Exists("Kunde.dat"));
    EXPECT_FALSE(Exists("Kunde.mmo"));
    EXPECT_FALSE(Exists("Gruppen.rel"));
    EXPECT_TRUE(Exists("Orte.rel"));
    // The prefix test also covers files that the checks above do not name. rfind with position 0
    // matches only at the start of the name, so "Orte.rel" and the files of "Gruppe" pass.
    for (const std::string& name : Files()) {
        EXPECT_EQ(name.rfind("Kunde", 0), std::string::npos) << name;
    }
    EXPECT_LT(Files().size(), before.size());
}

TEST_F(TableDefinitionTest, DropTableNeedsAnExclusiveOpen) {
    ASSERT_EQ(Create("Kunde", PlainColumns()), 0);
    const int16_t slot = Open("Kunde");
    ASSERT_GT(slot, 0);
    // The fixture's plain open is not exclusive, so the drop answers -103 and must leave the file
    // as it was.
    EXPECT_EQ(session->DropTable(static_cast<uint16_t>(slot), 0, true, {}), -103);
    EXPECT_TRUE(Exists("Kunde.dat"));
    // DeleteTable takes the name instead of the slot and succeeds although the table is still open
    // here. Afterwards the session must not list it any more, or a slot would point to a deleted
    // file.
    EXPECT_EQ(session->DeleteTable("Kunde", {}, {}, 0), 0);
    EXPECT_FALSE(Exists("Kunde.dat"));
    EXPECT_EQ(session->FindRelation("Kunde"), 0);
}

TEST_F(TableDefinitionTest, RenameTableMovesEveryFileAndReopensAnOpenTable) {
    zad::TZadNamedDefs keys;
    // The key gives the table an index file and the memo column below gives it a ".mmo" file, so
    // the rename has more to move than the data file.
    keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Wert"));
    TZadFieldSpecList specs = PlainColumns();
    specs.push_back(Spec("Notiz", zad::kColumnMemo));
    ASSERT_EQ(Create("Alt", specs, 5, 1, &keys), 0) << Message();
    ASSERT_EQ(Create("Anders", PlainColumns()), 0);
    ASSERT_GT(Open("Alt"), 0);
    ASSERT_GT(Open("Anders"), 0);
    // The target name belongs to an open table. The refusal must come before any file is moved,
    // since the next rename starts from an intact "Alt".
    EXPECT_EQ(session->RenameTable("Alt", "Anders", {}), -35);

    ASSERT_EQ(session->RenameTable("Alt", "Neu", {}), 0) << Message();
    EXPECT_FALSE(Exists("Alt.dat"));
    EXPECT_FALSE(Exists("Alt.mmo"));
    EXPECT_TRUE(Exists("Neu.dat"));
    EXPECT_TRUE(Exists("Neu.mmo"));
    // An index file carries the table's name before the "!", so a rename has to change this part
    // too.
    EXPECT_TRUE(Exists("Neu!sys_Primary.ind"));
    for (const std::string& name : Files()) {
        EXPECT_EQ(name.rfind("Alt", 0), std::string::npos) << name;
    }
    // No Open stands between the rename and this check: the session itself has put the table back
    // under its new name.
    EXPECT_GT(session->FindRelation("Neu"), 0);
    EXPECT_EQ(session->FindRelation("Alt"), 0);
}

TEST_F(TableDefinitionTest, TemporaryTablesLiveInAPrivateFolderOfTheSession) {
    // The folder need not exist yet when it is set, only when the first temporary table is made;
    // the next test leaves it out.
    session->GetServices()->SetPrivateDirectory(root + "/privat");
    std::filesystem::create_directory(dir.path() / "privat");
    const int16_t slot = session->CreateTempTable("Liste", PlainColumns());
    ASSERT_GT(slot, 0) << Message();
    auto* table = dynamic_cast<zad::TZadTable*>(session->GetRelation(static_cast<uint16_t>(slot)));
    ASSERT_NE(table, nullptr);
    // The table answers its file name in code page 1252, while paths here are UTF-8, so it is
    // converted before the file system is asked.
    const std::filesystem::path file = rtl::Cp1252ToUtf8(table->FileName());
    const std::filesystem::path folder = file.parent_path();
    EXPECT_EQ(folder.parent_path(), dir.path() / "privat");
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permissions. 0700 means that the owner alone
    // can enter, list or change the folder.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_TRUE(session->IsTemporary(static_cast<uint16_t>(slot)));
    const std::string name = file.filename().string();
    EXPECT_EQ(name.rfind("Liste_", 0), 0u) << name;
    // The name is "Liste_" (6), eight characters that vary and ".dat" (4), 18 in all. Only the
    // length is compared because the middle part is not known beforehand.
    EXPECT_EQ(name.size(), std::string("Liste_abcdefgh.dat").size());

    // Closing a temporary table deletes it; closing the database its folder.
    ASSERT_EQ(session->CloseRelation(static_cast<uint16_t>(slot), true, true), 0);
    EXPECT_FALSE(std::filesystem::exists(file));
    session->CloseDatabase();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(TableDefinitionTest, TemporaryTableGivesUpWhenItsFolderCannotBeMade) {
    // Nothing creates this path, and its parent "fehlt" is missing as well. The caller gets -3
    // where a slot number would be, so a result must be checked before it is cast to a slot.
    session->GetServices()->SetPrivateDirectory(root + "/fehlt/auch");
    EXPECT_EQ(session->CreateTempTable("Liste", PlainColumns()), -3);
}

TEST_F(TableDefinitionTest, CatalogOfColumnsIsBuiltWithoutSystemTables) {
    ASSERT_EQ(Create("Kunde", PlainColumns()), 0);
    // No table of this name was created. The session builds one with the seven columns checked
    // below and opens it as a temporary table.
    const int16_t slot = Open("sys_UserColumns");
    ASSERT_GT(slot, 0) << Message();
    EXPECT_TRUE(session->IsTemporary(static_cast<uint16_t>(slot)));
    zad::TZadRelation* catalog = session->GetRelation(static_cast<uint16_t>(slot));
    ASSERT_EQ(catalog->GetColumnCount(), 7);
    EXPECT_EQ(catalog->GetColumnName(1), "Table");
    EXPECT_EQ(catalog->GetColumnName(7), "Default");
    // Opening a table afterwards drops the catalog, so that the next one
    // lists the new table too.
    ASSERT_GT(Open("Kunde"), 0);
    EXPECT_EQ(session->FindRelation("sys_UserColumns"), 0);
}

TEST_F(TableDefinitionTest, SystemTablesTakeTheFirstTwoSlots) {
    ASSERT_EQ(Create("Kunde", PlainColumns()), 0);
    ASSERT_EQ(Create("sys_UserTables",
                     {Spec("Name", kColumnString, 40), Spec("Datei", kColumnString, 250),
                      Spec("Passwort", zad::kColumnWideString, 40)}),
              0);
    ASSERT_EQ(Create("sys_UserColumns",
                     {Spec("Tabelle", kColumnString, 40), Spec("Spalte", kColumnString, 40),
                      Spec("Typ", kColumnString, 6)}),
              0);
    {
        // The rows are written past the session, into the data file itself. The block ends the
        // writer and its file system before the database is opened again and reads them.
        zad::TzfOSFileSystem fs;
        fs.SetRootDirectory(root + "/");
        testsupport::TableRowWriter rows(fs, "sys_UserTables.dat");
        rows.SetString(1, "Kunde");
        rows.SetString(2, root + "/Kunde.dat");
        rows.AddRow();
    }
    // The fixture opened the database before the system tables existed, so only a second opening
    // can find them and open the tables they register.
    session->CloseDatabase();
    ASSERT_EQ(OpenDatabase(), 0) << Message();
    EXPECT_TRUE(session->HasSystemTables);
    EXPECT_EQ(session->FindRelation("sys_UserTables"), 1);
    EXPECT_EQ(session->FindRelation("sys_UserColumns"), 2);
    // The registered table opens with the database.
    EXPECT_EQ(session->FindRelation("Kunde"), 3);
    std::vector<AnsiString> names;
    session->ListTableNames(names);
    // The two system tables hold slots 1 and 2 but are left out of the list, so one name remains.
    EXPECT_EQ(names, std::vector<AnsiString>{"Kunde"});
}

TEST(ColumnConversions, TypeClassesDecideWhatConverts) {
    using zad::TZadLocalSession;
    struct Case {
        int16_t From;
        int16_t To;
        bool Convertible;
    };
    // The pairs are directed and not every neighbour converts: a time stamp holds a time of day
    // and converts to Time, a date has none and does not. A Blob converts to itself but not to a
    // string.
    const Case cases[] = {
        {zad::kColumnFloat, kColumnString, true},
        {zad::kColumnBlob, kColumnString, false},
        {kColumnString, zad::kColumnLink, true},
        {kColumnString, zad::kColumnMemo, true},
        {zad::kColumnDate, zad::kColumnTimeStamp, true},
        {zad::kColumnTimeStamp, zad::kColumnTime, true},
        {zad::kColumnDate, zad::kColumnTime, false},
        {zad::kColumnSmallInt, zad::kColumnFloat, true},
        {kColumnString, kColumnLongInt, true},
        {kColumnRelation, kColumnString, false},
        {zad::kColumnBlob, zad::kColumnBlob, true},
        {kColumnLongInt, zad::kColumnBlob, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TZadLocalSession::IsConvertibleType(c.From, c.To), c.Convertible)
            << c.From << " -> " << c.To;
    }
}

// ---- Copies between relations -----------------------------------------------------

class CopyRecordsTest : public TableDefinitionTest {
protected:
    CopyRecordsTest() {
        auto a = std::make_unique<MemRelation>(session->GetServices(), 5, "Quelle.dat");
        a->AddColumn("Name", kColumnString, 0, 20);
        a->AddColumn("Wert", zad::kColumnFloat);
        a->AddColumn("Bild", zad::kColumnBlob);
        // The plain pointer is taken before the move hands the relation to the session. It stays
        // usable only as long as the session keeps the relation.
        source = a.get();
        sourceSlot = static_cast<uint16_t>(session->AddRelation(std::move(a)));
        auto b = std::make_unique<MemRelation>(session->GetServices(), 5, "Ziel.dat");
        // Wert and Name stand in the opposite order to the source and Wert has another type, so a
        // copy by position or without conversion would show.
        b->AddColumn("Wert", kColumnString, 0, 30);
        b->AddColumn("Name", kColumnString, 0, 20);
        b->AddColumn("Bild", kColumnString, 0, 10);
        target = b.get();
        targetSlot = static_cast<uint16_t>(session->AddRelation(std::move(b)));
        for (const char* name : {"Meier", "Koch", "Meier", "Wagner"}) {
            std::vector<uint8_t> record(static_cast<size_t>(source->GetRecordSize()), 0);
            source->SetString(record.data(), 1, name);
            source->SetFloat(record.data(), 2, 2.5);
            source->AppendRecord(record.data(), nullptr);
        }
    }
    MemRelation* source = nullptr;
    MemRelation* target = nullptr;
    uint16_t sourceSlot = 0;
    uint16_t targetSlot = 0;
};

TEST_F(CopyRecordsTest, MappingPairsConvertibleColumnsByName) {
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(sourceSlot, targetSlot, false, mapping);
    // Entry 0 counts the pairs. Pair i has its source column at i and its target column at 1000 +
    // i: Wert is source column 2 and target column 1, so entry 1 is 2 and entry 1001 is 1.
    ASSERT_EQ(mapping[0], 2);
    // Target order: Wert (Float to string), Name; Bild (Blob to string) is
    // no pair.
    EXPECT_EQ(mapping[1], 2);
    EXPECT_EQ(mapping[1001], 1);
    EXPECT_EQ(mapping[2], 1);
    EXPECT_EQ(mapping[1002], 2);
}

TEST_F(CopyRecordsTest, CopyConvertsThroughTheMappingAndReportsProgress) {
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(sourceSlot, targetSlot, false, mapping);
    std::vector<std::pair<int32_t, int32_t>> calls;
    // Answering 0 lets the copy go on; another answer ends it, as the test of the stopped copy
    // shows.
    const auto progress = [&calls](int32_t done, int32_t total) {
        calls.emplace_back(done, total);
        return 0;
    };
    EXPECT_EQ(session->CopyRecords(sourceSlot, targetSlot, progress, u"", mapping), 4) << Message();
    EXPECT_EQ(target->GetRecordCount(), 4);
    ASSERT_GE(calls.size(), 2u);
    // The first call comes before any record is copied and the last after all of them. How many
    // calls lie between is left open.
    EXPECT_EQ(calls.front(), std::make_pair(0, 4));
    EXPECT_EQ(calls.back(), std::make_pair(4, 4));
    std::vector<uint8_t> record(static_cast<size_t>(target->GetRecordSize()));
    ASSERT_EQ(target->ReadRecord(1, record.data()), 0);
    EXPECT_EQ(target->GetString(record.data(), 2), "Meier");
    EXPECT_EQ(target->GetString(record.data(), 1), "2.50");
    // The copy locks both relations itself, so both counts must be back at zero when it returns,
    // also after a failed or stopped copy.
    EXPECT_EQ(target->GetWriteLockCount(), 0);
    EXPECT_EQ(source->GetReadLockCount(), 0);
}

TEST_F(CopyRecordsTest, DuplicatesAreSkippedAndOtherAppendFailuresEndTheCopy) {
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(sourceSlot, targetSlot, false, mapping);
    // Every record breaks a unique key: none appended, no failure.
    target->SetAppendResult(-30);
    EXPECT_EQ(session->CopyRecords(sourceSlot, targetSlot, {}, u"", mapping), 0);
    // Unlike -30, this result is no duplicate: it ends the copy and is passed on to the caller in
    // place of a count.
    target->SetAppendResult(-3);
    EXPECT_EQ(session->CopyRecords(sourceSlot, targetSlot, {}, u"", mapping), -3);
    EXPECT_EQ(target->GetWriteLockCount(), 0);
    EXPECT_EQ(source->GetReadLockCount(), 0);
}

TEST_F(CopyRecordsTest, StoppedCopyAnswersZero) {
    std::vector<int16_t> mapping;
    session->BuildColumnMapping(sourceSlot, targetSlot, false, mapping);
    const auto stop = [](int32_t done, int32_t) { return done >= 2 ? 1 : 0; };
    EXPECT_EQ(session->CopyRecords(sourceSlot, targetSlot, stop, u"", mapping), 0);
    // The callback answers 1 once two records are done. Those two stay in the target although the
    // result is 0, so a result of 0 does not prove that nothing was copied.
    EXPECT_EQ(target->GetRecordCount(), 2);
    EXPECT_EQ(target->GetWriteLockCount(), 0);
}

// ---- Referential integrity ----------------------------------------------------------

class IntegrityTest : public TableDefinitionTest {
protected:
    IntegrityTest() {
        zad::TZadNamedDefs parentKeys;
        parentKeys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 1, "Nr"));
        EXPECT_EQ(Create("Kunde", {Spec("Nr", kColumnLongInt), Spec("Name", kColumnString, 20)}, 5,
                         1, &parentKeys),
                  0);
        // The parent must be open while the child is created; otherwise its foreign keys are
        // refused with -88, as in the first test.
        EXPECT_GT(Open("Kunde"), 0);
        // All three keys tie KdNr of the child to Nr of the parent and differ only in name and
        // rule numbers. So one parent row meets a restricting and a cascading rule at once, and
        // the tests can tell which pass acts on which.
        zad::TZadNamedDefs foreign;
        auto restrict =
            std::make_unique<zad::TZadForeignKeyDef>("KdPflicht", 0, 0, "Nr", "Kunde", "KdNr");
        foreign.Add(std::move(restrict));
        foreign.Add(
            std::make_unique<zad::TZadForeignKeyDef>("KdNull", 1, 2, "Nr", "Kunde", "KdNr"));
        foreign.Add(
            std::make_unique<zad::TZadForeignKeyDef>("KdFolge", 3, 0, "Nr", "Kunde", "KdNr"));
        EXPECT_EQ(Create("Auftrag", {Spec("Nr", kColumnLongInt), Spec("KdNr", kColumnLongInt)}, 5,
                         1, nullptr, &foreign),
                  0)
            << Message();
        // The rows go into closed files.
        session->CloseRelation(1, true, true);
        zad::TzfOSFileSystem fs;
        fs.SetRootDirectory(root + "/");
        {
            testsupport::TableRowWriter rows(fs, "Kunde.dat");
            for (int nr : {10, 20}) {
                rows.SetLongInt(1, nr);
                rows.AddRow();
            }
        }
        {
            testsupport::TableRowWriter rows(fs, "Auftrag.dat");
            for (int nr : {1, 2, 3}) {
                rows.SetLongInt(1, nr);
                // Orders 1 and 3 go to customer 10 and order 2 to customer 20, so a cascade from
                // customer 10 has two rows to delete and one to spare.
                rows.SetLongInt(2, nr == 2 ? 20 : 10);
                rows.AddRow();
            }
        }
    }
    void SetUp() override {
        const int16_t k = Open("Kunde");
        ASSERT_GT(k, 0) << Message();
        const int16_t a = Open("Auftrag");
        ASSERT_GT(a, 0) << Message();
        kunde = static_cast<uint16_t>(k);
        auftrag = static_cast<uint16_t>(a);
        // The rows were written straight into the data files, so the indexes are filled from them
        // before a test looks up keys.
        ASSERT_EQ(Relation(kunde).RefillIndexes({}), 0);
        ASSERT_EQ(Relation(auftrag).RefillIndexes({}), 0);
    }
    // The slot must hold a TZadTable, as kunde and auftrag do once SetUp has run.
    zad::TZadTable& Relation(uint16_t slot) {
        return *dynamic_cast<zad::TZadTable*>(session->GetRelation(slot));
    }
    // Returns a copy of the stored row, read under a read lock that is given back before the
    // return. Tests may change the copy without touching the table. Record numbers start at 1.
    std::vector<uint8_t> Record(uint16_t slot, int32_t recNo) {
        std::vector<uint8_t> record(static_cast<size_t>(Relation(slot).GetRecordSize()));
        EXPECT_EQ(Relation(slot).BeginRead(), 0);
        EXPECT_EQ(Relation(slot).ReadRecord(recNo, record.data()), 0);
        Relation(slot).EndRead();
        return record;
    }
    uint16_t kunde = 0;
    uint16_t auftrag = 0;
};

TEST_F(IntegrityTest, ChildNeedsItsParentRow) {
    zad::TZadTable& child = Relation(auftrag);
    // Definitions count from 0, in the order they were added, so this is "KdPflicht"; columns and
    // records count from 1.
    const zad::TZadForeignKeyDef& key = *child.GetForeignKeyDef(0);
    std::vector<uint8_t> record = Record(auftrag, 1);
    EXPECT_EQ(session->CheckParentRow(child, key, record.data()), 0) << Message();
    // No customer 99 exists. Only the buffer changes, which shows that the check goes by the
    // record handed in, not by the stored row.
    child.SetIntegerField(record.data(), 2, 99, false);
    EXPECT_EQ(session->CheckParentRow(child, key, record.data()), -179);
    EXPECT_EQ(Message(),
              "Für die Integritätsregel \"KdPflicht\" wurde keine Zeile in der Vater-Tabelle "
              "gefunden");
}

TEST_F(IntegrityTest, RestrictRefusesAParentWithChildrenAndOtherRulesNeverAct) {
    const std::vector<uint8_t> ten = Record(kunde, 1);
    std::vector<uint8_t> changed = ten;
    Relation(kunde).SetIntegerField(changed.data(), 1, 11, false);

    // With true the check makes the restricting pass, which only refuses; with false it makes the
    // cascading pass, which deletes. The restricting pass has to come first, because the cascading
    // one below goes through for this same customer.
    EXPECT_EQ(session->CheckDeleteIntegrity(Relation(kunde), true, ten.data()), -180);
    EXPECT_EQ(Message(), "Die Operation verletzt die Integritätsregel \"KdPflicht\"");
    // The new record comes first and the old one last. The key changes from 10 to 11 while two
    // orders still refer to 10, so the update is refused.
    EXPECT_EQ(session->CheckUpdateIntegrity(Relation(kunde), changed.data(), true, ten.data()),
              -180);
    // An unchanged key passes; the cascade pass finds no cascading key.
    EXPECT_EQ(session->CheckUpdateIntegrity(Relation(kunde), ten.data(), true, ten.data()), 0);

    // The cascade pass deletes the children of the cascading key: the two
    // orders of customer 10 go, the order of customer 20 stays.
    EXPECT_EQ(session->CheckDeleteIntegrity(Relation(kunde), false, ten.data()), 0) << Message();
    EXPECT_EQ(Relation(auftrag).GetRecordCount(), 1);
    int32_t customer = 0;
    // The remaining order was record 2 and is now read as record 1, so a record number kept from
    // before the cascade no longer fits.
    EXPECT_TRUE(Relation(auftrag).GetIntegerField(Record(auftrag, 1).data(), 2, customer));
    EXPECT_EQ(customer, 20);

    // A parent without children passes restrict.
    std::vector<uint8_t> lonely = ten;
    // Customer 30 is not stored at all; the check needs only the key value in the buffer and finds
    // no order that refers to it.
    Relation(kunde).SetIntegerField(lonely.data(), 1, 30, false);
    EXPECT_EQ(session->CheckDeleteIntegrity(Relation(kunde), true, lonely.data()), 0);
}

}  // namespace
}  // namespace sessiontest
