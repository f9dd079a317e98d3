// The data-definition statements over a folder database: the tables they
// make, change and drop, checked through the session and on disk.

#include <filesystem>

#include "engine/language/calculation.h"
#include "engine/language/field_values.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/sql_definition_commands.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/data_file.h"
#include "engine/storage/os_path.h"
#include "tests/engine/sql/ddl_fixture.h"

namespace sessiontest {
namespace {

constexpr int kRows = 10000;

class DdlExecutionTest : public DdlFixture {
protected:
    // Kunden at the level: Nr INTEGER, Name VARCHAR(30), Betrag FLOAT, Id
    // AUTOINC showing [Name]; kRows rows written beside the engine.
    void MakeKunden(int level) {
        ASSERT_EQ(Ddl(u"CREATE TABLE Kunden LEVEL " + rtl::AnsiToWide(std::to_string(level)) +
                      u" (Nr INTEGER, Name VARCHAR(30), Betrag FLOAT, Id AUTOINC('[Name]'))"),
                  0)
            << Message();
        testsupport::TableRowWriter rows(fs, "Kunden.dat");
        for (int n = 1; n <= kRows; ++n) {
            rows.SetLongInt(1, n);
            rows.SetString(2, "Kunde " + std::to_string(n));
            rows.SetFloat(3, n / 4.0);
            rows.AddRow();
        }
    }
    static std::vector<std::string> Expected(const std::function<std::string(int)>& of) {
        std::vector<std::string> values;
        for (int n = 1; n <= kRows; ++n) values.push_back(of(n));
        return values;
    }
    static std::string Text(int n) { return std::to_string(n); }
};

TEST_F(DdlExecutionTest, CreateTableMakesTheTableAndLeavesItClosed) {
    ASSERT_EQ(Ddl(u"CREATE TABLE Artikel LEVEL 5 (Nr INTEGER NOT NULL, Bez VARCHAR(40), "
                  u"Preis DOUBLE PRECISION(2), PRIMARY KEY (Nr), CONSTRAINT Bez_eindeutig "
                  u"UNIQUE (Bez), CONSTRAINT positiv CHECK (Preis >= 0))"),
              0)
        << Message();
    EXPECT_TRUE(Exists("Artikel.dat"));
    EXPECT_EQ(session->FindRelation("Artikel"), 0);
    zad::TZadTable* table = Table("Artikel");
    ASSERT_NE(table, nullptr) << Message();
    EXPECT_EQ(table->GetTableLevel(), 5);
    EXPECT_EQ(ColumnNames("Artikel"), (std::vector<std::string>{"Nr", "Bez", "Preis"}));
    EXPECT_TRUE(table->HasPrimaryIndex());
    EXPECT_EQ(table->GetCheckCount(), 1);
    // No ENCRYPTION, and no system tables to give a default: not encrypted.
    EXPECT_EQ(table->DataFile()->EncryptionKind(), zad::kEncryptionNone);

    // A second CREATE of the name fails, the session says why.
    EXPECT_EQ(Ddl(u"CREATE TABLE Artikel (x INTEGER)"), -14);
    EXPECT_NE(LastError(), 0);
    EXPECT_EQ(ColumnNames("Artikel").size(), 3u);
}

TEST_F(DdlExecutionTest, CreateTableLevelAndEncryption) {
    ASSERT_EQ(Ddl(u"CREATE TABLE Vier (a INTEGER); "
                  u"CREATE TABLE Geheim ENCRYPTION Blowfish PASSWORD 'Sesam' (a INTEGER)"),
              0)
        << Message();
    EXPECT_EQ(Table("Vier")->GetTableLevel(), 4);
    EXPECT_LT(Open("Geheim"), 0);
    EXPECT_GT(session->OpenTable("Geheim", u"Sesam", 0, TZadLocalSession::kSystemFlags), 0)
        << Message();
    EXPECT_EQ(Table("Geheim")->DataFile()->EncryptionKind(), zad::kEncryptionBlowfish);
}

TEST_F(DdlExecutionTest, CreateIndexBuildsItOverTheRows) {
    MakeKunden(5);
    ASSERT_EQ(Ddl(u"CREATE UNIQUE INDEX NachNr ON Kunden (Nr DESC)") >= 0, true) << Message();
    zad::TZadTable* table = Table("Kunden");
    const int16_t n = table->IndexNumberOfFile("NachNr");
    ASSERT_GE(n, 0);
    zad::IZadAccessor* rows = Rows("Kunden");
    rows->SetAccess(2, n);
    ASSERT_EQ(rows->First(), 0);
    zad::AnsiString first;
    rows->GetFieldAsString(1, first);
    EXPECT_EQ(first, "10000");

    // Columns named like built-ins are columns in a key.
    ASSERT_EQ(Ddl(u"CREATE TABLE Positionen LEVEL 5 (Dokument INTEGER, Pos INTEGER, Abs INTEGER)"),
              0)
        << Message();
    EXPECT_GE(Ddl(u"CREATE INDEX Nr_Pos ON Positionen (Dokument, Pos DESC, Abs)"), 0) << Message();
    EXPECT_GE(Table("Positionen")->IndexNumberOfFile("Nr_Pos"), 0);

    // The statement's open fails first; the index creation alone finds no
    // table either.
    EXPECT_EQ(Ddl(u"CREATE INDEX x ON Fehlt (a)"), -37);
    zad::TSqlParser parser;
    parser.SqlText = u"CREATE INDEX x ON Fehlt (a)";
    auto statement = parser.FirstStatement(session.get());
    EXPECT_EQ(zad::ExecuteCreate(*session, *statement), -50);
    EXPECT_EQ(LastError(), -50);
    EXPECT_NE(Message().find("Fehlt"), std::string::npos);
}

TEST_F(DdlExecutionTest, AlterWithoutLevelKeepsRowsAndLevel) {
    for (int level : {4, 5}) {
        SCOPED_TRACE(level);
        MakeKunden(level);
        // Drop, add, retype, rename in one statement.
        ASSERT_EQ(Ddl(u"ALTER TABLE Kunden DROP Betrag, ADD Ort VARCHAR(20), "
                      u"MODIFY Nr VARCHAR(10), RENAME Name TO Kundenname"),
                  0)
            << Message();
        zad::TZadTable* table = Table("Kunden");
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->GetTableLevel(), level);
        EXPECT_EQ(ColumnNames("Kunden"),
                  (std::vector<std::string>{"Nr", "Kundenname", "Id", "Ort"}));
        EXPECT_EQ(table->GetColumnType(1), zad::kColumnString);
        EXPECT_EQ(Column("Kunden", 1), Expected(Text));
        EXPECT_EQ(Column("Kunden", 2),
                  Expected([](int n) { return "Kunde " + std::to_string(n); }));
        EXPECT_EQ(Column("Kunden", 4), std::vector<std::string>(kRows, ""));
        ASSERT_EQ(Ddl(u"DROP TABLE Kunden"), 0) << Message();
    }
}

TEST_F(DdlExecutionTest, ARenamedColumnsDisplayExpressionFollowsOnDisk) {
    for (int level : {4, 5}) {
        SCOPED_TRACE(level);
        MakeKunden(level);
        zad::TZadColumnDescription before;
        Table("Kunden")->GetColumnDescription(4, before);
        ASSERT_EQ(before.Extra, "Name");
        Close("Kunden");
        ASSERT_EQ(Ddl(u"ALTER TABLE Kunden RENAME Name TO Kundenname"), 0) << Message();
        // Read back from the files: the table closed and opened again.
        Close("Kunden");
        zad::TZadTable* table = Table("Kunden");
        ASSERT_NE(table, nullptr) << Message();
        zad::TZadColumnDescription id;
        table->GetColumnDescription(4, id);
        EXPECT_EQ(id.Extra, "Kundenname");
        EXPECT_EQ(Column("Kunden", 2)[0], "Kunde 1");
        ASSERT_EQ(Ddl(u"DROP TABLE Kunden"), 0) << Message();
    }
}

// An ALTER keeps the display fields, also one whose name reads as a
// difference when it stands bare ("Netto-Preis"), and they follow a renamed
// column by whole names: name characters are letters, digits, "_", "-" and
// "@", so "Netto-Preis" is a name of its own, not "Netto" with something
// after it. Read back from the files.
TEST_F(DdlExecutionTest, DisplayFieldsOutliveAnAlterAndFollowARename) {
    struct Case {
        const char16_t* display;  // the AUTOINC text
        const char16_t* rename;   // old TO new
        const char* expected;     // the display fields afterwards
    };
    const Case cases[] = {
        {u"[Name]-[Nr]", u"Name TO Neu", "Neu, Nr"},
        {u"[Namen], [Name2], [Name]", u"Name TO Neu", "Namen, Name2, Neu"},
        {u"[Netto-Preis], [Netto]", u"Netto TO Brutto", "Netto-Preis, Brutto"},
        {u"[Netto-Preis], [Netto]", u"\"Netto-Preis\" TO Preis", "Preis, Netto"},
        {u"[Netto-Preis], [Netto]", u"Nr TO Nummer", "Netto-Preis, Netto"},
        {u"[Netto], [Netto-Preis]", u"Nr TO Nummer", "Netto, Netto-Preis"},
        {u"[Netto-Preis]", u"Nr TO Nummer", "Netto-Preis"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(std::u16string(c.display) + u", RENAME " + c.rename));
        ASSERT_EQ(Ddl(u"CREATE TABLE Umbenannt LEVEL 5 (Nr INTEGER, Name VARCHAR(10), "
                      u"Namen VARCHAR(10), Name2 VARCHAR(10), Netto VARCHAR(10), "
                      u"\"Netto-Preis\" VARCHAR(10), Id AUTOINC('" +
                      std::u16string(c.display) + u"'))"),
                  0)
            << Message();
        ASSERT_EQ(Ddl(u"ALTER TABLE Umbenannt RENAME " + std::u16string(c.rename)), 0) << Message();
        Close("Umbenannt");
        zad::TZadTable* table = Table("Umbenannt");
        ASSERT_NE(table, nullptr) << Message();
        zad::TZadColumnDescription id;
        table->GetColumnDescription(table->GetColumnCount(), id);
        EXPECT_EQ(id.Extra, c.expected);
        ASSERT_EQ(Ddl(u"DROP TABLE Umbenannt"), 0) << Message();
    }
}

TEST_F(DdlExecutionTest, AlterOfAnUnknownColumnChangesNothing) {
    MakeKunden(4);
    const auto before = std::filesystem::last_write_time(dir.File("Kunden.dat"));
    struct Case {
        std::u16string_view statement;
    };
    for (const std::u16string_view statement :
         {u"ALTER TABLE Kunden DROP COLUMN Fehlt", u"ALTER TABLE Kunden ADD a INTEGER, DROP Fehlt",
          u"ALTER TABLE Kunden RENAME Fehlt TO x", u"ALTER TABLE Kunden MODIFY Fehlt INTEGER"}) {
        SCOPED_TRACE(rtl::WideToAnsi(statement));
        EXPECT_EQ(Ddl(statement), -60);
        EXPECT_EQ(LastError(), -14);
        EXPECT_NE(Message().find("Fehlt"), std::string::npos);
        EXPECT_EQ(ColumnNames("Kunden"), (std::vector<std::string>{"Nr", "Name", "Betrag", "Id"}));
    }
    EXPECT_EQ(std::filesystem::last_write_time(dir.File("Kunden.dat")), before);
    EXPECT_EQ(Column("Kunden", 1).size(), static_cast<size_t>(kRows));
}

TEST_F(DdlExecutionTest, AlterOfAnEncryptedTableKeepsItsPassword) {
    ASSERT_EQ(Ddl(u"CREATE TABLE Geheim ENCRYPTION AES PASSWORD 'Sesam' (a INTEGER)"), 0);
    ASSERT_GT(session->OpenTable("Geheim", u"Sesam", 0, TZadLocalSession::kSystemFlags), 0);
    ASSERT_EQ(Ddl(u"ALTER TABLE Geheim ADD b INTEGER"), 0) << Message();
    Close("Geheim");
    EXPECT_LT(Open("Geheim"), 0);
    ASSERT_GT(session->OpenTable("Geheim", u"Sesam", 0, TZadLocalSession::kSystemFlags), 0)
        << Message();
    EXPECT_EQ(Table("Geheim")->DataFile()->EncryptionKind(), zad::kEncryptionAes);
    EXPECT_EQ(ColumnNames("Geheim"), (std::vector<std::string>{"a", "b"}));

    // Written ENCRYPTION None removes it.
    ASSERT_EQ(Ddl(u"ALTER TABLE Geheim ENCRYPTION None ADD c INTEGER"), 0) << Message();
    Close("Geheim");
    EXPECT_GT(Open("Geheim"), 0) << Message();
}

TEST_F(DdlExecutionTest, AlterKeysChecksAndForeignKeysWithTheDropList) {
    // A foreign key's parent is open in the session.
    ASSERT_EQ(Ddl(u"CREATE TABLE Eltern LEVEL 5 (Nr INTEGER, PRIMARY KEY (Nr))"), 0);
    ASSERT_NE(Table("Eltern"), nullptr);
    ASSERT_EQ(Ddl(u"CREATE TABLE Kinder LEVEL 5 (Nr INTEGER, Vater INTEGER, "
                  u"CONSTRAINT klein CHECK (Nr < 100), "
                  u"CONSTRAINT zumVater FOREIGN KEY (Vater) REFERENCES Eltern (Nr))"),
              0)
        << Message();
    ASSERT_EQ(Ddl(u"ALTER TABLE Kinder DROP CONSTRAINT klein, DROP CONSTRAINT zumVater, "
                  u"ADD CONSTRAINT gross CHECK (Nr > 1), ADD PRIMARY KEY (Nr)"),
              0)
        << Message();
    zad::TZadTable* table = Table("Kinder");
    ASSERT_EQ(table->GetCheckCount(), 1);
    EXPECT_EQ(table->GetCheckDef(0)->Name, "gross");
    EXPECT_EQ(table->GetForeignKeyCount(), 0);
    EXPECT_TRUE(table->HasPrimaryIndex());
    ASSERT_EQ(Ddl(u"ALTER TABLE Kinder ADD CONSTRAINT zumVater FOREIGN KEY (Vater) "
                  u"REFERENCES Eltern (Nr)"),
              0)
        << Message();
    table = Table("Kinder");
    EXPECT_EQ(table->GetForeignKeyCount(), 1);
    EXPECT_EQ(table->GetCheckCount(), 1);
    EXPECT_TRUE(table->HasPrimaryIndex());
}

TEST_F(DdlExecutionTest, UpdateAndDropIndexByNameAndAll) {
    MakeKunden(5);
    ASSERT_GE(Ddl(u"CREATE INDEX NachName ON Kunden (Name); CREATE INDEX NachNr ON Kunden (Nr)"), 0)
        << Message();
    for (const std::u16string_view statement :
         {u"UPDATE INDEX Kunden.*", u"UPDATE INDEX Kunden.NachName"}) {
        SCOPED_TRACE(rtl::WideToAnsi(statement));
        EXPECT_EQ(Ddl(statement), 0) << Message();
    }
    EXPECT_EQ(Ddl(u"UPDATE INDEX Kunden.Fehlt"), -16);
    EXPECT_EQ(LastError(), -6);
    EXPECT_EQ(Ddl(u"UPDATE FULLTEXTINDEX Kunden.NachName"), -16);

    ASSERT_EQ(Ddl(u"DROP INDEX Kunden.NachName"), 0) << Message();
    EXPECT_LT(Table("Kunden")->IndexNumberOfFile("NachName"), 0);
    EXPECT_GE(Table("Kunden")->IndexNumberOfFile("NachNr"), 0);
    EXPECT_EQ(Ddl(u"DROP INDEX Kunden.NachName"), -16);
    // The table does not open: the open's result.
    EXPECT_EQ(Ddl(u"UPDATE INDEX Fehlt.*"), -37);
}

// A new client's tables, made one after the other in one folder, with their
// memo, blob and index files, their creation marks, lock files and first
// rows, and opened again: each missing name (a mark, a lock file, a file
// about to be made) is looked up in the entries kept of the folder, not by
// reading the folder again. (Each name read the folder before: about 25
// readings per table.) Entries are trusted for a second: a slow run may read
// once or twice more.
TEST_F(DdlExecutionTest, TablesMadeOneAfterAnotherReadTheFolderOnlyOnce) {
    const char* names[] = {"Kunden", "Artikel", "Dokumente", "Positionen"};
    const uint64_t before = zad::FolderReadings();
    for (const char* name : names) {
        const std::u16string table = rtl::AnsiToWide(name);
        ASSERT_EQ(Ddl(u"CREATE TABLE " + table + u" LEVEL 5 (Nr INTEGER NOT NULL, Name VARCHAR(30), "
                      u"Notiz LONGVARCHAR, Bild LONGVARBINARY, ID AUTOINC, PRIMARY KEY (ID))"),
                  0)
            << Message();
        ASSERT_GE(Ddl(u"CREATE INDEX NachName ON " + table + u" (Name); CREATE UNIQUE INDEX NachNr ON " +
                      table + u" (Nr)"),
                  0)
            << Message();
        ASSERT_GE(Sql(u"INSERT INTO " + table + u" (Nr, Name, Notiz) VALUES (1, 'eins', 'Notiz')"), 0)
            << Message();
    }
    session->CloseRelations(false, false);
    for (const char* name : names) EXPECT_GT(Open(name), 0) << name << Message();
    EXPECT_LE(zad::FolderReadings() - before, 3u);
    for (const char* name : names) {
        for (const char* file : {".dat", ".mmo", ".blb", "!NachName.ind", "!NachNr.ind"}) {
            EXPECT_TRUE(Exists(std::string(name) + file)) << name << file;
        }
    }
}

TEST_F(DdlExecutionTest, DropTableRemovesEveryFileAndOnlyInsideTheDatabase) {
    MakeKunden(5);
    ASSERT_GE(Ddl(u"CREATE INDEX NachName ON Kunden (Name)"), 0) << Message();
    Close("Kunden");
    ASSERT_EQ(Ddl(u"DROP TABLE Kunden"), 0) << Message();
    for (const std::string& file : Files()) {
        EXPECT_EQ(file.find("Kunden"), std::string::npos) << file;
    }

    // A table beside the database's folder, and names that reach it.
    testsupport::TempDir outside;
    const std::string target = (outside.path() / "Fremd").string();
    ASSERT_EQ(session->CreateTable(target + ".dat", "", nullptr, 1, nullptr, nullptr, nullptr,
                                   PlainColumns(), 1000, 5, {}, 1),
              0)
        << Message();
    const auto relative = std::filesystem::relative(outside.path(), dir.path()).string();
    std::string backslashed = relative;
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    for (const std::string& name :
         {target, relative + "/Fremd", backslashed + "\\Fremd", std::string("../Fremd")}) {
        SCOPED_TRACE(name);
        EXPECT_LT(Ddl(u"DROP TABLE \"" + rtl::AnsiToWide(name) + u"\""), 0);
        EXPECT_TRUE(std::filesystem::exists(target + ".dat"));
    }
}

}  // namespace
}  // namespace sessiontest
