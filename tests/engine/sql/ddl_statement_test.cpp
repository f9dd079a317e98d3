// Data-definition statements inside SQL texts: with the other statements of
// their text, the statement's locks, transactions, full-text indexes and
// the structure upgrade of a client database.

#include <filesystem>
#include <fstream>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/spare_files.h"
#include "tests/engine/sql/ddl_fixture.h"
#include "tests/support/fault_file_system.h"

namespace sessiontest {
namespace {

// Runs data-definition SQL against a real database folder and judges each outcome by the
// statement's result, the session's last error, the stored rows and the files left behind. A test
// makes its tables with Sql, opens them with Table or Open, runs the statement in question and
// then compares Rows, ColumnNames or FileStates with what it expects. A result of -60 says that a
// statement failed while it ran, and LastError then holds the reason; a failing prepare gives its
// own code. Tables stay open in the shared session between the steps of a test, so the order of
// the calls matters. DdlFaultTest puts a file system that fails on demand below the same helpers.
class DdlStatementTest : public DdlFixture {
protected:
    // Every row of the open table, columns joined by "|".
    std::vector<std::string> Rows(const std::string& name) {
        std::vector<std::string> rows;
        zad::TZadTable* table = Table(name);
        // A row of its own for a table that does not open, so that a comparison with an empty list
        // fails instead of passing as "no rows".
        if (table == nullptr) return {"<not open>"};
        // The qualifier is needed: this Rows hides the fixture's by name, and an unqualified call
        // would call itself. Table has already opened the relation, so the fixture finds it by
        // name and the reader belongs to the same table as the column count.
        zad::IZadAccessor* reader = DdlFixture::Rows(name);
        // The fixture's Column reads with the same access, in physical order, so the expected rows
        // in the tests stand in the order in which they were stored.
        reader->SetAccess(0, 255);
        // First and Next give 0 while they stand on a record; any other result ends the walk. An
        // empty table ends it at First and gives an empty list.
        for (int16_t step = reader->First(); step == 0; step = reader->Next()) {
            std::string row;
            // Columns count from 1, hence the closed upper bound.
            for (int32_t c = 1; c <= table->GetColumnCount(); ++c) {
                zad::AnsiString text;
                reader->GetFieldAsString(c, text);
                // The separator goes before each column but the first, so an empty last column
                // still shows: a row of 1 and an empty field reads "1|". The text is turned into
                // UTF-8 so that umlauts compare equal to the literals of this source.
                row += (c > 1 ? "|" : "") + rtl::Cp1252ToUtf8(text);
            }
            rows.push_back(row);
        }
        return rows;
    }
    // Names and sizes of the files of the database folder.
    std::vector<std::string> FileStates() {
        std::vector<std::string> states;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
            // Spare files may come and go with a rebuild without any change to the tables, so a
            // snapshot that listed them would differ for no reason that matters here.
            if (zad::IsSpareFileName(entry.path().filename().string())) continue;
            // An entry reads "name:size", such as "t.dat:512". The size makes a grown or shortened
            // file show up, and the colon marks the end of the name, which lets a test search for
            // names that end in a certain character. Anything but a regular file counts as size 0.
            states.push_back(entry.path().filename().string() + ":" +
                             std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        }
        // A directory is listed in no fixed order; sorted, two snapshots can be compared with ==.
        std::sort(states.begin(), states.end());
        return states;
    }
};

TEST_F(DdlStatementTest, LevelFiveDefaultsAndChecksHoldForNewRows) {
    // Inside an SQL string a doubled quote stands for one quote, so the default 'it''s' has to
    // arrive in the row as it's.
    ASSERT_EQ(Sql(u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, Text VARCHAR(20) DEFAULT 'it''s', "
                  u"CONSTRAINT klein CHECK (Nr < 100))"),
              0)
        << Message();
    ASSERT_NE(Table("Notiz"), nullptr) << Message();
    // Text is left out of the column list, so its value can only come from the default.
    EXPECT_EQ(Sql(u"INSERT INTO Notiz (Nr) VALUES (1)"), 1) << Message();
    EXPECT_EQ(Rows("Notiz"), (std::vector<std::string>{"1|it's"}));
    // 500 is not below 100, so the check refuses the row: the execution gives -60, the last error
    // -167 names the check as the reason, and the row count below stays at 1.
    EXPECT_EQ(Sql(u"INSERT INTO Notiz (Nr) VALUES (500)"), -60);
    EXPECT_EQ(LastError(), -167) << Message();
    EXPECT_EQ(Rows("Notiz").size(), 1u);
}

// Alt, open in a lower slot, has a Nr too: Notiz's check and computed
// column read Notiz's own.
TEST_F(DdlStatementTest, ALevelFiveCheckReadsItsOwnTablesColumn) {
    ASSERT_EQ(Sql(u"CREATE TABLE Alt LEVEL 5 (Nr INTEGER)"), 0) << Message();
    // The 1 in Alt is what makes a mix-up visible: if Notiz's check read Alt's Nr, it would see 1
    // < 100 and let the 500 below pass.
    ASSERT_EQ(Sql(u"INSERT INTO Alt VALUES (1)"), 1) << Message();
    ASSERT_NE(Table("Alt"), nullptr);
    ASSERT_EQ(Sql(u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, CONSTRAINT klein CHECK (Nr < 100))"), 0)
        << Message();
    ASSERT_NE(Table("Notiz"), nullptr);
    // The case only means something while Alt has the lower slot, since a search through the slots
    // in order would then meet Alt's Nr first. The test stops here if that no longer holds.
    ASSERT_LT(session->FindRelation("Alt"), session->FindRelation("Notiz"));
    EXPECT_EQ(Sql(u"INSERT INTO Notiz VALUES (500)"), -60);
    EXPECT_EQ(LastError(), -167) << Message();
    EXPECT_EQ(Sql(u"INSERT INTO Notiz VALUES (50)"), 1) << Message();
    EXPECT_EQ(Rows("Notiz"), (std::vector<std::string>{"50"}));
}

TEST_F(DdlStatementTest, DefaultsKeepTheirLanguageThroughAlter) {
    ASSERT_EQ(Sql(u"CREATE TABLE Notiz (Nr INTEGER, Text VARCHAR(20) DEFAULT 'alt')"), 0);
    ASSERT_NE(Table("Notiz"), nullptr);
    // One statement raises the level and adds a column. The default 'alt' was stored before the
    // table had level 5, the new one is written with a doubled quote. The single row below proves
    // both: 1|alt|it's.
    ASSERT_EQ(Sql(u"ALTER TABLE Notiz LEVEL 5 ADD Neu VARCHAR(20) DEFAULT 'it''s'"), 0)
        << Message();
    EXPECT_EQ(Table("Notiz")->GetTableLevel(), 5);
    EXPECT_EQ(Sql(u"INSERT INTO Notiz (Nr) VALUES (1)"), 1) << Message();
    EXPECT_EQ(Rows("Notiz"), (std::vector<std::string>{"1|alt|it's"}));
}

TEST_F(DdlStatementTest, ANewTableIsSeenOnlyByTheNextText) {
    // Sql prepares the whole text before it executes any of it, so the SELECT names a table that
    // does not exist yet. The failed prepare keeps Execute from being called, and the CREATE
    // before it therefore leaves no file either.
    EXPECT_LT(Sql(u"CREATE TABLE Neu (a INTEGER); SELECT a FROM Neu"), 0);
    EXPECT_FALSE(Exists("Neu.dat"));
    ASSERT_EQ(Sql(u"CREATE TABLE Neu (a INTEGER)"), 0) << Message();
    // Now that Neu exists before the text is prepared, both statements find it. Nothing opened it
    // beforehand: the statement does that itself.
    EXPECT_GE(Sql(u"INSERT INTO Neu VALUES (7); SELECT a FROM Neu"), 0) << Message();
    EXPECT_EQ(Rows("Neu"), (std::vector<std::string>{"7"}));
}

TEST_F(DdlStatementTest, ALevelThatIsNoNumberIsASyntaxError) {
    // 5E begins like a number with an exponent but has no digits after the E. It has to be refused
    // as a whole, not read as level 5 with something left over, and the message has to quote it.
    EXPECT_EQ(Sql(u"CREATE TABLE t LEVEL 5E (a INTEGER)"), -59);
    EXPECT_NE(Message().find("5E"), std::string::npos) << Message();
    EXPECT_FALSE(Exists("t.dat"));
}

TEST_F(DdlStatementTest, NamesWithAPathCreateNothing) {
    // A sound table t, so that the cases which use it can fail only for the other name, the one
    // with a path.
    ASSERT_EQ(Sql(u"CREATE TABLE t LEVEL 5 (a INTEGER, s VARCHAR(20))"), 0) << Message();
    ASSERT_GT(Open("t"), 0);
    const std::vector<std::string> before = FileStates();
    struct Case {
        std::u16string_view text;
        int32_t result;  // -60 when the statement ran, else its prepare's
        int16_t error;
    };
    // The codes show the step that refuses. A name for something new is refused when the statement
    // runs: result -60, with -176 for an index, -49 for a table and -88 for a referenced table. A
    // statement on an existing table already fails to open it in the prepare, so result and last
    // error are both -88. The dictionary does not even parse.
    const Case cases[] = {
        {u"CREATE INDEX \"../x\" ON t (a)", -60, -176},
        {u"CREATE INDEX \"/tmp/x\" ON t (a)", -60, -176},
        {u"CREATE TABLE \"../x\" (a INTEGER)", -60, -49},
        {u"CREATE TABLE \"sub\\x\" (a INTEGER)", -60, -49},
        {u"CREATE TABLE k (a INTEGER, FOREIGN KEY (a) REFERENCES \"../t\")", -60, -88},
        // A dictionary is an identifier.
        {u"CREATE FULLTEXTINDEX f ON t (s) DICTIONARY \"../w\"", -59, -56},
        {u"ALTER TABLE \"../t\" ADD b INTEGER", -88, -88},
        {u"UPDATE INDEX \"/t\".*", -88, -88},
        {u"DROP TABLE \"/t\"", -88, -88},
    };
    for (const Case& c : cases) {
        // The trace names the text of the case, as the two checks below are the same for all of
        // them.
        SCOPED_TRACE(rtl::WideToAnsi(c.text));
        EXPECT_EQ(Sql(c.text), c.result);
        EXPECT_EQ(LastError(), c.error) << Message();
    }
    EXPECT_EQ(FileStates(), before);
    // FileStates lists only the database folder. The CREATE TABLE of "../x" would have put its
    // file one folder higher, so that place is looked at separately.
    EXPECT_FALSE(std::filesystem::exists(dir.path().parent_path() / "x.dat"));
}

TEST_F(DdlStatementTest, ACascadingForeignKeyDeletesTheChildren) {
    // The parent comes first, because the foreign key of Auftrag refers to its column Nr. UNIQUE
    // (Name) is there for the refused second Meier further down.
    ASSERT_EQ(Sql(u"CREATE TABLE Kunde LEVEL 5 (Nr INTEGER NOT NULL, Name VARCHAR(20), "
                  u"PRIMARY KEY (Nr), UNIQUE (Name))"),
              0)
        << Message();
    ASSERT_NE(Table("Kunde"), nullptr);
    ASSERT_EQ(Sql(u"CREATE TABLE Auftrag LEVEL 5 (Nr INTEGER, KNr INTEGER, "
                  u"FOREIGN KEY (KNr) REFERENCES Kunde (Nr) ON DELETE CASCADE)"),
              0)
        << Message();
    ASSERT_NE(Table("Auftrag"), nullptr);
    // The result of a text adds up the rows of its statements: two INSERTs of one row each give 2,
    // the three for Auftrag give 3.
    ASSERT_EQ(Sql(u"INSERT INTO Kunde VALUES (1, 'Meier'); INSERT INTO Kunde VALUES (2, 'Huber')"),
              2)
        << Message();
    ASSERT_EQ(Sql(u"INSERT INTO Auftrag VALUES (10, 1); INSERT INTO Auftrag VALUES (11, 1); "
                  u"INSERT INTO Auftrag VALUES (20, 2)"),
              3)
        << Message();
    // A second Meier breaks the unique key.
    EXPECT_EQ(Sql(u"INSERT INTO Kunde VALUES (3, 'Meier')"), -60);
    // The result counts the deleted customer only, not the orders that go with it. Orders 10 and
    // 11 belong to customer 1 and disappear; order 20 belongs to customer 2 and stays.
    EXPECT_EQ(Sql(u"DELETE FROM Kunde WHERE Nr = 1"), 1) << Message();
    EXPECT_EQ(Rows("Auftrag"), (std::vector<std::string>{"20|2"}));
}

TEST_F(DdlStatementTest, TheStatementLeavesItsDefinitionTargetsUnlocked) {
    ASSERT_EQ(Sql(u"CREATE TABLE t (a INTEGER); CREATE TABLE u (a INTEGER)"), 0) << Message();
    // The slot numbers are what the lock lists contain, so they are fetched once here and used in
    // the expected lists below.
    const int16_t t = Open("t");
    const int16_t u = Open("u");
    ASSERT_GT(t, 0);
    ASSERT_GT(u, 0);
    struct Case {
        std::u16string_view text;
        // The expected lists after the folding done in the loop: in write, a 0 stands for a table
        // that is also a definition target; other holds the definition targets themselves.
        std::vector<int16_t> write, other;
        int16_t error;  // of the execution; 0 when it succeeds
    };
    const Case cases[] = {
        // The INSERT's own accessor still uses t when the ALTER comes: the
        // rebuild refuses a table in use, nothing is lost.
        {u"INSERT INTO t VALUES (1); ALTER TABLE t ADD b INTEGER", {0}, {t}, -175},
        {u"INSERT INTO u VALUES (1); CREATE INDEX ia ON t (a)", {u}, {t}, 0},
        {u"UPDATE INDEX t.*; DELETE FROM u", {u}, {t}, 0},
        {u"ALTER TABLE t ADD b INTEGER", {}, {t}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.text));
        // The statement is built by hand instead of through Sql, because the lock lists have to be
        // read between Prepare and Execute.
        zad::TZadStatement statement(session.get());
        ASSERT_EQ(statement.SetSqlText(c.text), 0);
        ASSERT_EQ(statement.Prepare(), 0) << Message();
        zad::TZadLockList read{}, write{}, other{};
        statement.BuildLockLists(read, write, other);
        // What Execute takes: a definition target leaves the write list.
        std::vector<int16_t> writes;
        // A negative entry ends a lock list; what lies behind it does not count.
        for (int16_t w : write) {
            if (w < 0) break;
            // The entry becomes 0 instead of being left out, so the expected list still shows that
            // the table was there. In the first case the INSERT puts t on the write list and the
            // ALTER makes it a target: {t} turns into {0}. In the second, u is no target and stays
            // u.
            const bool ddl = std::find(other.begin(), other.end(), w) != other.end();
            writes.push_back(ddl ? int16_t{0} : w);
        }
        std::vector<int16_t> others;
        for (int16_t o : other) {
            if (o < 0) break;
            others.push_back(o);
        }
        EXPECT_EQ(writes, c.write);
        EXPECT_EQ(others, c.other);
        // The lists are checked for a text that fails as well, because locks are worked out before
        // anything runs and the refusal comes only in the execution.
        if (c.error == 0) {
            EXPECT_GE(statement.Execute(), 0) << Message();
        } else {
            EXPECT_EQ(statement.Execute(), -60);
            EXPECT_EQ(LastError(), c.error) << Message();
        }
    }
    // Column b comes from the last case alone. The ALTER of the first case was refused with -175;
    // had it gone through, the last one would have tried to add a second b.
    EXPECT_EQ(ColumnNames("t"), (std::vector<std::string>{"a", "b"}));
}

// A structure change reaches the files at once, where a rollback could not
// take it back: inside a transaction it is refused, for a table the
// transaction wrote (t) as for one it did not touch (u).
TEST_F(DdlStatementTest, InATransactionEveryStructureChangeIsRefused) {
    ASSERT_EQ(Sql(u"CREATE TABLE t (a INTEGER, b INTEGER); CREATE TABLE u (a INTEGER, b INTEGER)"),
              0);
    ASSERT_GT(Open("t"), 0);
    ASSERT_GT(Open("u"), 0);
    // The indexes ib are made before the transaction starts, so that DROP INDEX and UPDATE INDEX
    // below name an index that exists and can be refused only for the transaction. The row in u is
    // there to be found unchanged at the end.
    ASSERT_GE(Sql(u"CREATE INDEX ib ON t (b); CREATE INDEX ib ON u (b); INSERT INTO u VALUES (5, 6)"),
              0)
        << Message();
    ASSERT_EQ(session->StartTransaction(), 0) << Message();
    // Only t is written inside the transaction. This gives the two situations the loop goes
    // through: a table the transaction has changed and one it has not.
    ASSERT_EQ(Sql(u"INSERT INTO t VALUES (1, 2)"), 1) << Message();
    // Taken after the INSERT, so that any difference at the end comes from the refused statements
    // and not from the row.
    const std::vector<std::string> before = FileStates();
    for (const char16_t* table : {u"t", u"u"}) {
        // A string object is needed here: a literal and a plain character pointer cannot be joined
        // with +.
        const std::u16string name(table);
        for (const std::u16string& statement :
             {u"ALTER TABLE " + name + u" ADD c INTEGER", u"DROP TABLE " + name,
              u"CREATE INDEX ia ON " + name + u" (a)", u"DROP INDEX " + name + u".ib",
              u"UPDATE INDEX " + name + u".*", u"UPDATE INDEX " + name + u".ib"}) {
            SCOPED_TRACE(rtl::WideToAnsi(statement));
            // Two tables and six statements make twelve runs, each with the same answer: -60 from
            // the execution and -183 as the reason.
            EXPECT_EQ(Sql(statement), -60);
            EXPECT_EQ(LastError(), -183) << Message();
        }
    }
    // A new table touches nothing the transaction knows, yet it is refused in the same way, since
    // its files would also outlive a rollback.
    EXPECT_EQ(Sql(u"CREATE TABLE v (a INTEGER)"), -60);
    EXPECT_EQ(LastError(), -183) << Message();
    EXPECT_EQ(FileStates(), before);
    // The argument false rolls the transaction back. After it both tables must have their old
    // columns, and u its one row.
    ASSERT_EQ(session->EndTransaction(false), 0) << Message();
    EXPECT_EQ(ColumnNames("t"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(ColumnNames("u"), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Rows("u"), (std::vector<std::string>{"5|6"}));

    // Ended, the same changes run.
    EXPECT_GE(Sql(u"CREATE INDEX iu ON u (a)"), 0) << Message();
    ASSERT_NE(Table("u"), nullptr);
    // An index number of 0 or more means that the table has the index, so the CREATE INDEX did
    // more than return without an error.
    EXPECT_GE(Table("u")->IndexNumberOfFile("iu"), 0);
    EXPECT_EQ(Sql(u"CREATE TABLE v (a INTEGER)"), 0) << Message();
}

TEST_F(DdlStatementTest, FulltextIndexesAreMadeRebuiltAndDropped) {
    ASSERT_EQ(Sql(u"CREATE TABLE Woerter LEVEL 5 (Wort VARCHAR(30), Id AUTOINC); "
                  u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, Text VARCHAR(60))"),
              0)
        << Message();
    // The dictionary and the index on its word column are complete before the full-text index that
    // names the dictionary is created.
    ASSERT_GE(Sql(u"CREATE INDEX Wort ON Woerter (Wort)"), 0) << Message();
    ASSERT_GT(Open("Notiz"), 0);
    // The rows are stored before the full-text index exists, so its creation has existing texts to
    // take in.
    ASSERT_EQ(Sql(u"INSERT INTO Notiz VALUES (1, 'rote Rosen'); "
                  u"INSERT INTO Notiz VALUES (2, 'gelbe Tulpen')"),
              2)
        << Message();
    ASSERT_GE(Sql(u"CREATE FULLTEXTINDEX Volltext ON Notiz (Text) DICTIONARY Woerter"), 0)
        << Message();
    zad::TZadTable* notiz = Table("Notiz");
    // Full-text indexes count from 1: a result above 0 is a hit, 0 or less means that there is
    // none of that name.
    ASSERT_GT(notiz->FindFulltextIndex("Volltext"), 0);
    // All three forms must reach the index: the star for every full-text index of the table, the
    // index by name, and the plain UPDATE INDEX with the name of a full-text index.
    for (const std::u16string_view statement :
         {u"UPDATE FULLTEXTINDEX Notiz.*", u"UPDATE FULLTEXTINDEX Notiz.Volltext",
          u"UPDATE INDEX Notiz.Volltext"}) {
        SCOPED_TRACE(rtl::WideToAnsi(statement));
        EXPECT_GE(Sql(statement), 0) << Message();
    }
    ASSERT_EQ(Sql(u"DROP INDEX Notiz.Volltext"), 0) << Message();
    // The table is asked for again instead of using notiz, so the check does not depend on that
    // pointer outlasting the statements in between.
    EXPECT_LE(Table("Notiz")->FindFulltextIndex("Volltext"), 0);
    // The index must be gone from the folder too, not only from the table's definition, so no file
    // name may still contain it.
    for (const std::string& file : Files()) {
        EXPECT_EQ(file.find("Volltext"), std::string::npos) << file;
    }
    EXPECT_EQ(Sql(u"UPDATE FULLTEXTINDEX Notiz.Volltext"), -60);
    EXPECT_EQ(LastError(), -6);
}

// Emptying a table rebuilds its full-text indexes and empties their
// dictionary: inside a transaction, a rollback brings rows, words and hits
// back, after words the transaction had added as well.
TEST_F(DdlStatementTest, AnEmptyingRolledBackKeepsTheFulltextHits) {
    ASSERT_EQ(Sql(u"CREATE TABLE Woerter LEVEL 5 (Wort VARCHAR(30), Id AUTOINC); "
                  u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, Text VARCHAR(60))"),
              0)
        << Message();
    ASSERT_GE(Sql(u"CREATE INDEX Wort ON Woerter (Wort)"), 0) << Message();
    ASSERT_GT(Open("Notiz"), 0);
    ASSERT_EQ(Sql(u"INSERT INTO Notiz VALUES (1, 'rote Rosen'); "
                  u"INSERT INTO Notiz VALUES (2, 'gelbe Tulpen')"),
              2)
        << Message();
    ASSERT_GE(Sql(u"CREATE FULLTEXTINDEX Volltext ON Notiz (Text) DICTIONARY Woerter"), 0)
        << Message();
    // Counts the rows of Notiz that the full-text index finds for 'rote'. Every failure on the way
    // gives -1, which equals none of the expected counts, so a query that breaks is not mistaken
    // for one without hits.
    const auto hits = [&] {
        zad::TZadStatement statement(session.get());
        statement.SetResultModeFromArgument(2);
        if (statement.SetSqlText(u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN Notiz.*)") != 0 ||
            statement.Prepare() != 0 || statement.Execute() < 0) {
            return -1;
        }
        // The result relation is read while the statement still lives; only its count leaves the
        // lambda.
        zad::TZadRelation* result = session->GetRelation(statement.GetResultRelationNo());
        return result != nullptr ? static_cast<int>(result->GetRecordCount()) : -1;
    };
    // Only 'rote Rosen' contains the word, 'gelbe Tulpen' does not.
    ASSERT_EQ(hits(), 1) << Message();
    const std::vector<std::string> before = FileStates();
    // The first round empties the table straight away. The second first stores a third row, so the
    // rollback also has to undo words that came into the dictionary within the same transaction.
    for (const bool wordsFirst : {false, true}) {
        SCOPED_TRACE(wordsFirst ? "words added first" : "emptied first");
        ASSERT_EQ(session->StartTransaction(), 0) << Message();
        if (wordsFirst) ASSERT_EQ(Sql(u"INSERT INTO Notiz VALUES (3, 'rote Nelken')"), 1);
        // Without a WHERE clause every row goes: the two old ones, or three with the row just
        // added.
        EXPECT_EQ(Sql(u"DELETE FROM Notiz"), wordsFirst ? 3 : 2) << Message();
        EXPECT_EQ(hits(), 0);
        ASSERT_EQ(session->EndTransaction(false), 0) << Message();
        // The third row of the second round has to vanish with the rollback, so both rounds end
        // with the same two rows and with 1 hit, not 2.
        EXPECT_EQ(Rows("Notiz"), (std::vector<std::string>{"1|rote Rosen", "2|gelbe Tulpen"}));
        EXPECT_EQ(hits(), 1) << Message();
    }
    // After two rollbacks each file has its old size again, those of the dictionary and of the
    // index included.
    EXPECT_EQ(FileStates(), before);
}

TEST_F(DdlStatementTest, ADictionaryIsNeitherTheTableNorATableWithFulltextIndexes) {
    // Rebuilding empties the dictionary, and emptying a table rebuilds its
    // own full-text indexes: these would never end.
    ASSERT_EQ(Sql(u"CREATE TABLE Woerter LEVEL 5 (Wort VARCHAR(30), Id AUTOINC); "
                  u"CREATE TABLE Buch LEVEL 5 (Wort VARCHAR(30), Id AUTOINC)"),
              0)
        << Message();
    // Both tables get the same two columns and an index on the word, so each has the shape of a
    // dictionary. The refusals below then rest on how the tables depend on each other and not on a
    // missing index.
    ASSERT_GE(Sql(u"CREATE INDEX Wort ON Woerter (Wort); CREATE INDEX Wort ON Buch (Wort)"), 0)
        << Message();
    ASSERT_EQ(Sql(u"INSERT INTO Buch VALUES ('rote Rosen', 1)"), 1) << Message();
    // From here on Buch depends on Woerter. That is what closes the circle in the second case
    // below, where Woerter would in turn depend on Buch.
    ASSERT_GE(Sql(u"CREATE FULLTEXTINDEX Text ON Buch (Wort) DICTIONARY Woerter"), 0) << Message();
    for (const std::u16string_view statement :
         {u"CREATE FULLTEXTINDEX Selbst ON Woerter (Wort) DICTIONARY Woerter",
          u"CREATE FULLTEXTINDEX Kreis ON Woerter (Wort) DICTIONARY Buch"}) {
        SCOPED_TRACE(rtl::WideToAnsi(statement));
        EXPECT_EQ(Sql(statement), -60);
        // The last error is the message number with its sign turned round.
        EXPECT_EQ(LastError(), -zad::kMsgBadParameter);
    }
    EXPECT_LE(Table("Woerter")->FindFulltextIndex("Selbst"), 0);
    EXPECT_LE(Table("Woerter")->FindFulltextIndex("Kreis"), 0);
    for (const std::string& file : Files()) {
        EXPECT_TRUE(file.find("Selbst") == std::string::npos &&
                    file.find("Kreis") == std::string::npos)
            << file;
    }
    // The permitted arrangement comes to an end: emptying Buch empties its dictionary Woerter,
    // which has no full-text index of its own to go on with. One row was deleted.
    EXPECT_EQ(Sql(u"DELETE FROM Buch"), 1) << Message();
}

TEST_F(DdlStatementTest, AChecksFailureToParseOrToRunIsTheStatementsError) {
    ASSERT_EQ(Sql(u"CREATE TABLE t LEVEL 5 (a INTEGER, CONSTRAINT k CHECK (10 / a > 0)); "
                  u"CREATE TABLE v (a INTEGER, CONSTRAINT k CHECK (a < 1000))"),
              0)
        << Message();
    // 10 / 1 is 10 and above 0, so this row passes. With a = 0 the division itself fails, which is
    // something else than a check that comes out false.
    ASSERT_EQ(Sql(u"INSERT INTO t (a) VALUES (1)"), 1) << Message();
    struct Case {
        const char16_t* Text;
        const char* Table;
        bool Exists;  // afterwards
    };
    const Case cases[] = {
        // The check raises while it runs.
        {u"INSERT INTO t (a) VALUES (0)", "t", true},
        {u"UPDATE t SET a = 0", "t", true},
        // A quoted name the check's stored text does not quote again.
        {u"CREATE TABLE n LEVEL 5 (a INTEGER, CONSTRAINT k CHECK (\"n/\" < 1000))", "n", false},
        // The classic check read as SQL.
        {u"ALTER TABLE v LEVEL 5 ADD c INTEGER", "v", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        // Starts at 0, which is not the expected -60, so a statement that throws before the
        // assignment fails the comparison below as well.
        int32_t result = 0;
        EXPECT_NO_THROW(result = Sql(c.Text));
        EXPECT_EQ(result, -60);
        // A CREATE that fails must not leave a table file behind, while a failed INSERT, UPDATE or
        // ALTER must leave its table in place.
        EXPECT_EQ(Exists(std::string(c.Table) + ".dat"), c.Exists);
    }
    // Neither the refused 0 nor the UPDATE to 0 has reached the file; the one row still holds 1.
    EXPECT_EQ(Column("t", 1), (std::vector<std::string>{"1"}));
    EXPECT_EQ(ColumnNames("v"), (std::vector<std::string>{"a"}));
}

TEST_F(DdlStatementTest, ACheckReadingAnotherTablesColumnOutlivesThatTablesAlterAndClose) {
    // t's check names no column of t: it binds to p's column a, through p's
    // accessor, which an ALTER or a close of p frees. Whatever the check
    // then gives, it never reads a freed accessor.
    ASSERT_EQ(Sql(u"CREATE TABLE p (a INTEGER)"), 0) << Message();
    // p has to be open before t is made and written, because the name a in t's check is found only
    // in p.
    ASSERT_GT(Open("p"), 0);
    ASSERT_EQ(Sql(u"INSERT INTO p VALUES (5)"), 1) << Message();
    ASSERT_EQ(Sql(u"CREATE TABLE t LEVEL 5 (b INTEGER, CONSTRAINT k CHECK (a < 1000))"), 0)
        << Message();
    ASSERT_GT(Open("t"), 0);
    // The INSERTs alternate with the statements that free what the check was bound to: one with p
    // as it was, one after p's ALTER and one after p is dropped. The results are not compared,
    // since only the absence of an exception is required.
    for (const std::u16string_view statement :
         {u"INSERT INTO t VALUES (1)", u"ALTER TABLE p ADD c INTEGER", u"INSERT INTO t VALUES (2)",
          u"DROP TABLE p", u"INSERT INTO t VALUES (3)"}) {
        SCOPED_TRACE(rtl::WideToAnsi(statement));
        EXPECT_NO_THROW(Sql(statement));
    }
    // Proves that the DROP really took effect, and so that the last INSERT ran without p.
    EXPECT_FALSE(Exists("p.dat"));
}

// "Name1 T, Name2 T, ..." for the numbered columns from..to of one type.
std::u16string Numbered(std::u16string_view name, int from, int to, std::u16string_view type,
                        std::u16string_view separator = u", ") {
    std::u16string list;
    // Both ends are included, and from above to gives an empty list. The name "Zus" with 1, 2 and
    // the type "DATE" gives "Zus1 DATE, Zus2 DATE".
    for (int n = from; n <= to; ++n) {
        if (!list.empty()) list += separator;
        list += std::u16string(name) + rtl::AnsiToWide(zad::AnsiString(std::to_string(n))) +
                u" " + std::u16string(type);
    }
    return list;
}

// "ALTER TABLE t ADD a,ADD b,..." from a column list separated by ", ".
std::u16string AddColumns(std::u16string_view table, std::u16string_view columns) {
    std::u16string statement = u"ALTER TABLE " + std::u16string(table) + u" ADD ";
    for (size_t at = 0; at < columns.size();) {
        // The split looks for a comma with a space after it, so a column must not contain that
        // pair itself. For "a INTEGER, b DATE" the first stop is 9, the next start 11, and the
        // second piece runs to the end at 17; the statement then ends in "ADD a INTEGER,ADD b
        // DATE".
        const size_t comma = columns.find(u", ", at);
        const size_t stop = comma == std::u16string_view::npos ? columns.size() : comma;
        if (at > 0) statement += u",ADD ";
        statement += columns.substr(at, stop - at);
        // Steps over the comma and the space. At the last column it goes to the end itself, which
        // stops the loop.
        at = stop == columns.size() ? stop : stop + 2;
    }
    return statement;
}

TEST_F(DdlStatementTest, TheClientStructureUpgradeRunsInOrder) {
    // The base tables as an early client database has them; the upgrade
    // adds the rest.
    const std::u16string_view fixture[] = {
        u"CREATE TABLE Kunden LEVEL 5 (ID AUTOINC, Nummer INTEGER, Name CHAR(40), "
        u"Strasse CHAR(40), PLZ CHAR(5), Ort CHAR(40), PRIMARY KEY (ID))",
        u"CREATE TABLE Lieferanten LEVEL 5 (ID AUTOINC, Nummer INTEGER, Name CHAR(40))",
        u"CREATE TABLE Dokumente LEVEL 5 (ID AUTOINC, Nummer INTEGER, DokArt CHAR(1), "
        u"Datum DATE)",
        u"CREATE TABLE Positionen LEVEL 5 (ID AUTOINC, Dokument INTEGER, DokArt CHAR(1))",
        u"CREATE TABLE Globals LEVEL 5 (Datenbankversion INTEGER)",
        u"CREATE TABLE User LEVEL 5 (Name CHAR(20))",
        u"CREATE TABLE Artikel LEVEL 5 (ID AUTOINC, Nummer INTEGER)",
        u"CREATE TABLE Journal LEVEL 5 (Nr INTEGER)",
        u"CREATE TABLE Lieferadressen LEVEL 5 (Nr INTEGER)",
    };
    for (const std::u16string_view statement : fixture) {
        // An assertion that ends the test, because the upgrade below has nothing to work on if one
        // of these tables is missing.
        ASSERT_EQ(Sql(statement), 0) << rtl::WideToAnsi(statement) << ": " << Message();
    }
    // The rows are stored before the upgrade, so that the ALTERs of these three tables have to
    // carry data into the rebuilt table. Most of the added columns are NOT NULL, and no value is
    // given for them.
    ASSERT_EQ(Sql(u"INSERT INTO Globals VALUES (19); INSERT INTO User VALUES ('Chef'); "
                  u"INSERT INTO Kunden (Nummer, Name) VALUES (1, 'Meier')"),
              3)
        << Message();

    // Six columns, Zusatz1 to Zusatz6, shared by several of the tables below.
    const std::u16string zusatz = Numbered(u"Zusatz", 1, 6, u"CHAR(32) NOT NULL");
    std::u16string bank;
    // Each group starts with a comma, because this list is always put behind another one. Three
    // groups of three columns make 9.
    for (int n = 1; n <= 3; ++n) {
        const std::u16string k = rtl::AnsiToWide(zad::AnsiString(std::to_string(n)));
        bank += u", BLZ" + k + u" CHAR(32) NOT NULL, Konto" + k + u" CHAR(32) NOT NULL, Bank" +
                k + u" CHAR(50) NOT NULL";
    }
    // 6 extra fields, 9 bank fields and 4 single ones: the 19 that the column counts at the end
    // use.
    const std::u16string partner =
        zusatz + bank +
        u", EMail CHAR(50) NOT NULL, Briefanrede CHAR(50) NOT NULL, DatevNr CHAR(5) NOT NULL, "
        u"Internet CHAR(50) NOT NULL";
    std::u16string iban;
    // This list stands alone in its ALTER, so the comma is left out before the first pair. Three
    // pairs make 6 columns.
    for (int n = 1; n <= 3; ++n) {
        const std::u16string k = rtl::AnsiToWide(zad::AnsiString(std::to_string(n)));
        iban += std::u16string(n > 1 ? u", " : u"") + u"IBAN" + k + u" CHAR(34) NOT NULL, BIC" +
                k + u" CHAR(11) NOT NULL";
    }
    std::u16string taxes;
    // The numbers 3 to 9 with three columns each make 21. The list opens its statement, so its
    // first group has no comma in front.
    for (int n = 3; n <= 9; ++n) {
        const std::u16string k = rtl::AnsiToWide(zad::AnsiString(std::to_string(n)));
        taxes += std::u16string(n > 3 ? u", " : u"") + u"Netto" + k +
                 u" DOUBLE PRECISION NOT NULL, Ust" + k + u" DOUBLE PRECISION NOT NULL, Steuer" +
                 k + u" DOUBLE PRECISION NOT NULL";
    }
    std::u16string rates;
    // The comma is in front every time, since the list follows "ID AUTOINC" in the CREATE TABLE.
    for (int n = 0; n <= 9; ++n) {
        const std::u16string k = rtl::AnsiToWide(zad::AnsiString(std::to_string(n)));
        rates += u", Bezeichnung" + k + u" CHAR(40) NOT NULL, Satz" + k +
                 u" DOUBLE PRECISION NOT NULL";
    }
    std::u16string colours;
    // Ten names, each with a comma behind it, so that CustomColor can close the list without one:
    // 11 columns.
    for (const char16_t* name : {u"GAuswColor", u"GAuswColorF", u"TWColor", u"TWColorF",
                                 u"PosColor", u"PosColorF", u"PosColor1", u"PosColor1F",
                                 u"Panel14Color", u"Panel14ColorF"}) {
        colours += std::u16string(name) + u" INTEGER Not NULL, ";
    }
    colours += u"CustomColor LONGVARCHAR";

    // Every statement of the upgrade from version 20 to 132 in order, the
    // renumbering of old drafts (25) and the project migration (101) left
    // out; a table's list of added fields is one ALTER TABLE statement.
    const std::u16string upgrade[] = {
        // 20 to 30
        u"ALTER TABLE Kunden ADD VortextAngebot CHAR(40),ADD EndtextAngebot CHAR(40),"
        u"ADD VortextAuftrag CHAR(40),ADD EndtextAuftrag CHAR(40),"
        u"ADD VortextLieferschein CHAR(40),ADD EndtextLieferschein CHAR(40),"
        u"ADD VortextRechnung CHAR(40),ADD EndtextRechnung CHAR(40),"
        u"ADD VortextGutschrift CHAR(40),ADD EndtextGutschrift CHAR(40)",
        u"ALTER TABLE Kunden ADD Bruttorechnung BOOLEAN",
        u"ALTER TABLE Dokumente ADD Zuschlag CHAR(40)",
        u"ALTER TABLE Kunden ADD Steuerfrei BOOLEAN",
        u"ALTER TABLE Dokumente ADD Steuerfrei BOOLEAN",
        u"ALTER TABLE Globals ADD Feldtrenner CHAR(6),ADD Texttrenner CHAR(6),"
        u"ADD Feldnamen BOOLEAN,ADD Uebergabe BOOLEAN",
        u"ALTER TABLE User ADD Jahr INTEGER",
        u"ALTER TABLE Dokumente ADD Status CHAR(30)",
        u"CREATE INDEX NumDatDesc ON Dokumente (Datum DESC, Nummer DESC)",
        u"ALTER TABLE User ADD NoUpdate Boolean",
        u"ALTER TABLE User ADD SortierungGAusw CHAR(32),ADD SortierungProjekte CHAR(32)",
        // 100
        AddColumns(u"Globals", Numbered(u"ArtZus", 1, 6, u"CHAR(32) NOT NULL") + u", " +
                                   Numbered(u"KunZus", 1, 6, u"CHAR(32) NOT NULL") + u", " +
                                   Numbered(u"LiefZus", 1, 6, u"CHAR(32) NOT NULL")),
        AddColumns(u"Kunden", partner),
        AddColumns(u"Artikel", zusatz),
        AddColumns(u"Lieferanten", partner + u", Hinweis LONGVARCHAR"),
        u"CREATE TABLE Ansprechpartner LEVEL 5 (ID AUTOINC, Art CHAR(1) NOT NULL, "
        u"Nummer Integer NOT NULL, Name CHAR(40) NOT NULL, Telefon CHAR(40) NOT NULL, "
        u"Fax CHAR(40) NOT NULL, Funk CHAR(40), EMail CHAR(50) NOT NULL, " +
            zusatz + u", Bemerkung LONGVARCHAR, PRIMARY KEY (ID))",
        u"CREATE INDEX ASPInd on Ansprechpartner (Art,Nummer,Name)",
        // 101
        u"CREATE TABLE Projekte LEVEL 5 (ID AUTOINC, Nummer Integer NOT NULL, "
        u"Bezeichnung CHAR(40) NOT NULL, Datum DATE, KNr Integer NOT NULL, "
        u"KKBez CHAR(40) NOT NULL, Name1 CHAR(40) NOT NULL, Name2 CHAR(40) NOT NULL, "
        u"ASP CHAR(40) NOT NULL, Strasse CHAR(40) NOT NULL, PLZ CHAR(5) NOT NULL, "
        u"Ort CHAR(40) NOT NULL, Status CHAR(30) NOT NULL, " +
            zusatz + u", Bemerkung LONGVARCHAR, PRIMARY KEY (ID))",
        u"CREATE UNIQUE INDEX PrjNum on Projekte (Nummer)",
        u"CREATE INDEX PrjBez on Projekte (Bezeichnung)",
        u"CREATE INDEX PrjDate on Projekte (Bezeichnung DESC)",
        AddColumns(u"Globals", Numbered(u"PrjZus", 1, 6, u"CHAR(32) NOT NULL")),
        // 102
        u"CREATE TABLE Adressen LEVEL 5 (ID AUTOINC, Nummer Integer NOT NULL, "
        u"Kurzbez CHAR(40) NOT NULL, Name1 CHAR(40) NOT NULL, Name2 CHAR(40) NOT NULL, "
        u"ASP CHAR(40) NOT NULL, Strasse CHAR(40) NOT NULL, PLZ CHAR(5) NOT NULL, "
        u"Ort CHAR(40) NOT NULL, Telefon CHAR(40) NOT NULL, Funk CHAR(40) NOT NULL, "
        u"EMail CHAR(50) NOT NULL, Fax CHAR(40) NOT NULL" +
            bank + u", Briefanrede CHAR(50) NOT NULL, Internet CHAR(50) NOT NULL, " + zusatz +
            u", Hinweis LONGVARCHAR, PRIMARY KEY (ID))",
        u"CREATE INDEX ANummer on Adressen (Nummer)",
        u"CREATE INDEX AKurzBez on Adressen (Kurzbez)",
        // 103
        AddColumns(u"Globals", Numbered(u"AdrZus", 1, 6, u"CHAR(32) NOT NULL") +
                                   u", LetztAdrNr INTEGER NOT NULL, StandardLief INTEGER NOT NULL"),
        u"ALTER TABLE User ADD SortierungAdr CHAR(32),ADD LastPrj1 INTEGER NOT NULL,"
        u"ADD LastPrj2 INTEGER NOT NULL,ADD LastPrj3 INTEGER NOT NULL,"
        u"ADD LastPrj4 INTEGER NOT NULL,ADD LastPrj5 INTEGER NOT NULL",
        u"ALTER TABLE Positionen ADD Lieferant Integer NOT NULL",
        // 104
        u"CREATE TABLE Kostenarten LEVEL 5 (ID AUTOINC, Nummer Integer NOT NULL, "
        u"AWPos Integer NOT NULL, Bezeichnung CHAR(40) NOT NULL, Beschreibung LONGVARCHAR, "
        u"PRIMARY KEY (ID))",
        u"CREATE INDEX AWPos on Kostenarten (AWPos)",
        u"CREATE TABLE KostenPrj LEVEL 5 (ID AUTOINC, Projekt Integer NOT NULL, "
        u"Kostenart Integer NOT NULL, Bezeichnung CHAR(40) NOT NULL, "
        u"Bemerkung CHAR(50) NOT NULL, Betrag DOUBLE PRECISION NOT NULL, "
        u"Belegnummer CHAR(32) NOT NULL, Datum DATE, PRIMARY KEY (ID))",
        u"CREATE INDEX PrjKA on KostenPrj (Projekt,Kostenart)",
        // 105
        u"CREATE TABLE Steuersaetze LEVEL 5 (ID AUTOINC" + rates + u", PRIMARY KEY (ID))",
        u"INSERT INTO \"Steuersaetze.dat\" (Bezeichnung0,Bezeichnung1,Bezeichnung2,Satz0,"
        u"Satz1,Satz2) VALUES ('Steuerfrei','voller Satz','ermäßigter Satz',0,19,7)",
        AddColumns(u"Dokumente", taxes),
        // 106 to 112
        u"ALTER TABLE User ADD ErfAlt BOOLEAN NOT NULL",
        AddColumns(u"Kunden", iban),
        AddColumns(u"Lieferanten", iban),
        u"ALTER TABLE User ADD Splitter Integer NOT NULL",
        AddColumns(u"Dokumente", zusatz),
        AddColumns(u"Positionen", zusatz),
        u"ALTER TABLE Dokumente ADD Briefanrede CHAR(50) NOT NULL",
        u"ALTER TABLE User ADD FTop Integer NOT NULL,ADD FLeft Integer NOT NULL,"
        u"ADD FWidth Integer NOT NULL,ADD FHeight Integer NOT NULL,",
        u"ALTER TABLE User ADD KeineNotizen BOOLEAN NOT NULL,ADD Notizen LONGVARCHAR NOT NULL",
        // 113 to 115
        u"CREATE TABLE Termine LEVEL 5 (ID AUTOINC, Datum Date, Stunde Integer NOT NULL, "
        u"Text CHAR(255) NOT NULL, Benutzer CHAR(40) NOT NULL, Memo LONGVARCHAR, "
        u"PRIMARY KEY (ID))",
        u"CREATE INDEX Datum on Termine (Datum)",
        u"CREATE INDEX BenDate on Termine (Benutzer,Datum)",
        u"ALTER TABLE Globals ADD DruckMitZusatztext BOOLEAN NOT NULL",
        u"CREATE TABLE DBGrids LEVEL 5 (ID AUTOINC, User CHAR(40) NOT NULL, "
        u"GridName CHAR(40) NOT NULL, Nr Integer NOT NULL, FieldName CHAR(40) NOT NULL, "
        u"Bez CHAR(40) NOT NULL, Align CHAR(10) NOT NULL, HAlign CHAR(10) NOT NULL, "
        u"Breite INTEGER NOT NULL, Maske CHAR(20) NOT NULL, PRIMARY KEY (ID))",
        u"CREATE INDEX GridInd on DBGrids (User,GridName,Nr)",
        u"CREATE TABLE Wiedervorlage LEVEL 5 (ID AUTOINC, User CHAR(40) NOT NULL, Datum Date, "
        u"Nr Integer NOT NULL, DokArt CHAR(1) NOT NULL, KurzBez CHAR(40) NOT NULL, "
        u"PRIMARY KEY (ID))",
        u"CREATE INDEX WVInd on Wiedervorlage (User,Datum,Nr)",
        // 116 to 128
        u"ALTER TABLE Globals ADD GebVorlauf INTEGER NOT NULL,ADD WordSuchNeupos BOOLEAN NOT "
        u"NULL,ADD WordSuchHist BOOLEAN NOT NULL",
        u"ALTER TABLE Ansprechpartner ADD GebDatum Date,ADD GebPLZ CHAR(5) NOT NULL,"
        u"ADD GebOrt CHAR(40) NOT NULL",
        u"CREATE TABLE PosInd LEVEL 5 (Such VARCHAR(20), Glob BYTE, ID AUTOINC, PRIMARY KEY (ID) )",
        u"CREATE UNIQUE INDEX Such on PosInd (Such)",
        u"CREATE TABLE ArtInd LEVEL 5 (Such VARCHAR(20), Glob BYTE, ID AUTOINC, PRIMARY KEY (ID) )",
        u"CREATE UNIQUE INDEX Such on ArtInd (Such)",
        u"ALTER TABLE User ADD LetztPrj LONGVARCHAR, ADD Farbwechsel BOOLEAN NOT NULL",
        u"ALTER TABLE Globals ADD Absender CHAR(128) NOT NULL",
        u"ALTER TABLE Artikel ADD PreisVom DATE,ADD LetztVerkauf DATE,"
        u"ADD LetztVK DOUBLE PRECISION NOT NULL",
        u"CREATE INDEX KStrasse ON Kunden (Strasse)",
        u"CREATE INDEX KOrt ON Kunden (Ort)",
        u"CREATE INDEX KPLZ ON Kunden (PLZ)",
        u"ALTER TABLE Globals ADD Kleinunternehmer BOOLEAN NOT NULL",
        u"ALTER TABLE Dokumente ADD RechnungszeitraumVon DATE,ADD RechnungszeitraumBis DATE",
        u"ALTER TABLE Ansprechpartner ADD Strasse CHAR(40) NOT NULL,ADD PLZ CHAR(5) NOT NULL,"
        u"ADD Ort CHAR(40) NOT NULL",
        u"ALTER TABLE Lieferadressen ADD Telefon CHAR(40) NOT NULL,ADD EMail CHAR(50) NOT NULL",
        u"ALTER TABLE Lieferadressen ADD Lieferort INTEGER NOT NULL",
        u"ALTER TABLE Dokumente ADD Lieferort INTEGER NOT NULL",
        // 129 to 132
        AddColumns(u"Dokumente",
                   u"Bestellnummer CHAR(30) NOT NULL, Bauvorhaben CHAR(80) NOT NULL, "
                   u"Vertragsnummer CHAR(30) NOT NULL, LeistungName CHAR(80) NOT NULL, "
                   u"LeistungStrasse CHAR(40) NOT NULL, LeistungPLZ CHAR(5) NOT NULL, "
                   u"LeistungOrt CHAR(40) NOT NULL, LeistungEMail CHAR(80) NOT NULL, "
                   u"LeistungTelefon CHAR(40) NOT NULL, StNr CHAR(30) NOT NULL, "
                   u"UStID CHAR(30) NOT NULL, LeitwegID CHAR(16) NOT NULL"),
        u"ALTER TABLE Kunden ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL,"
        u"ADD LeitwegID CHAR(16) NOT NULL",
        u"ALTER TABLE Adressen ADD StNr CHAR(30) NOT NULL,ADD UStID CHAR(30) NOT NULL",
        u"ALTER TABLE Journal ADD KopfFeld1 CHAR(50) NOT NULL",
        u"ALTER TABLE Kunden MODIFY DatevNr Char(20)",
        u"ALTER TABLE Lieferanten MODIFY DatevNr Char(20)",
        u"ALTER TABLE Kunden ADD LKZ CHAR(5) NOT NULL",
        AddColumns(u"User", colours),
    };
    // The order is part of the test, as later statements use tables and columns that earlier ones
    // add. The check does not end the test, so one run reports every statement that fails.
    for (const std::u16string& statement : upgrade) {
        EXPECT_GE(Sql(statement), 0) << rtl::WideToAnsi(statement) << ": " << Message();
    }
    zad::TZadTable* kunden = Table("Kunden");
    ASSERT_NE(kunden, nullptr);
    // 6 first columns, 10 texts, 2 flags, 19 of version 100, 6 bank codes,
    // 3 tax numbers and the country code.
    EXPECT_EQ(kunden->GetColumnCount(), 6 + 10 + 2 + 19 + 6 + 3 + 1);
    EXPECT_GE(kunden->IndexNumberOfFile("KPLZ"), 0);
    EXPECT_TRUE(kunden->HasPrimaryIndex());
    // DatevNr was added as CHAR(5) and later modified to CHAR(20); it has to be a string column
    // still.
    EXPECT_EQ(kunden->GetColumnType(kunden->ColumnNumberByName("DatevNr")), zad::kColumnString);
    // 3 first columns, 19 of the shared partner list, the note and 6 bank codes make 29.
    EXPECT_EQ(Table("Lieferanten")->GetColumnCount(), 3 + 19 + 1 + 6);
    // 4 first columns, 3 single ones, 21 for taxes, 6 extra fields, the salutation, 2 dates, the
    // place of delivery and the last 12 make 50.
    EXPECT_EQ(Table("Dokumente")->GetColumnCount(), 4 + 3 + 21 + 6 + 1 + 2 + 1 + 12);
    // The sum is 32. The 4 in it are the window columns, whose ALTER ends with a comma behind the
    // last column and still has to add all of them.
    EXPECT_EQ(Table("User")->GetColumnCount(), 1 + 1 + 1 + 2 + 6 + 1 + 1 + 4 + 2 + 2 + 11);
    for (const auto& [table, index] : std::vector<std::pair<std::string, std::string>>{
             {"Ansprechpartner", "ASPInd"},
             {"Projekte", "PrjNum"},
             {"Projekte", "PrjDate"},
             {"Adressen", "AKurzBez"},
             {"Kostenarten", "AWPos"},
             {"KostenPrj", "PrjKA"},
             {"Termine", "Datum"},
             {"Termine", "BenDate"},
             {"DBGrids", "GridInd"},
             {"Wiedervorlage", "WVInd"},
             {"PosInd", "Such"}}) {
        zad::TZadTable* opened = Table(table);
        // Ends the test before the pointer is used; a table that is missing here has already been
        // reported by its CREATE.
        ASSERT_NE(opened, nullptr) << table;
        EXPECT_GE(opened->IndexNumberOfFile(index), 0) << table << "." << index;
    }
    EXPECT_EQ(Rows("Globals").size(), 1u);
    ASSERT_EQ(Rows("User").size(), 1u);
    // Only the start of the row is compared, so the values of the many added columns do not
    // matter. The separator right after the name shows that the CHAR(20) text comes without its
    // padding.
    EXPECT_EQ(Rows("User")[0].substr(0, 5), "Chef|");
    const std::vector<std::string> stored = Rows("Steuersaetze");
    ASSERT_EQ(stored.size(), 1u);
    // The INSERT names the three texts first and then the three rates, but the table stores each
    // text next to its rate, so the row alternates. The numbers come with four decimals: 19 reads
    // 19.0000. The leading "|" skips the ID.
    EXPECT_NE(stored[0].find("|Steuerfrei|0.0000|voller Satz|19.0000|ermäßigter Satz|7.0000|"), std::string::npos)
        << stored[0];
}

// t2's check names a, which the ALTER drops: the rebuilt table does not open
// once the old one is gone, or (with a row) its copy fails the check. Either
// way the statement fails and t2 is as it was: its files, its columns, its
// rows, and its check, which still refuses what it refused.
TEST_F(DdlStatementTest, AnAlterThatFailsLeavesTheTableAndItsCheckAsTheyWere) {
    ASSERT_EQ(Sql(u"CREATE TABLE t2 LEVEL 5 (a INTEGER, b INTEGER, CONSTRAINT c CHECK (a < 100))"),
              0)
        << Message();
    struct Row {
        const char16_t* Insert;
        const char* Read;
    };
    // The rows expected in t2, one more after each round. The first round therefore alters an
    // empty table and the second one a table with a row, which are the two ways to fail named
    // above.
    std::vector<std::string> rows;
    for (const Row row : {Row{u"INSERT INTO t2 (a, b) VALUES (1, 2)", "1|2"},
                          Row{u"INSERT INTO t2 (a, b) VALUES (3, 4)", "3|4"}}) {
        SCOPED_TRACE(row.Read);
        EXPECT_EQ(Sql(u"ALTER TABLE t2 DROP a"), -60);
        EXPECT_EQ(ColumnNames("t2"), (std::vector<std::string>{"a", "b"}));
        EXPECT_EQ(Rows("t2"), rows);
        // Shows that the table still takes a good row after the failed ALTER, and supplies the row
        // for the next round.
        ASSERT_EQ(Sql(row.Insert), 1) << Message();
        rows.push_back(row.Read);
        // 500 is not below 100: if the failed ALTER had lost the check or left it unbound, this
        // would succeed or fail with another error than -167.
        EXPECT_EQ(Sql(u"INSERT INTO t2 (a, b) VALUES (500, 1)"), -60);
        EXPECT_EQ(LastError(), -167) << Message();
        EXPECT_EQ(Rows("t2"), rows);
        // Nothing of t2 is left aside; a work table may stay for the next
        // rebuild.
        for (const std::string& file : FileStates()) {
            // An entry is "name:size", so "~:" finds a file whose name ends in a tilde.
            EXPECT_EQ(file.find("~:"), std::string::npos) << file;
        }
        // Closed, the table is opened again from its files by what follows, so the next step sees
        // what is stored and not only what the session still held.
        Close("t2");
    }
    // Without the constraint nothing names a any longer, so dropping both in one statement works.
    // Of the rows 1|2 and 3|4 the values of b remain.
    ASSERT_EQ(Sql(u"ALTER TABLE t2 DROP CONSTRAINT c, DROP a"), 0) << Message();
    EXPECT_EQ(Rows("t2"), (std::vector<std::string>{"2", "4"}));
}
// The same fixture with a fault-injecting file system between the engine and the real files. A
// test sets a rule with FailWhen, and the file calls that match it fail.
class DdlFaultTest : public DdlStatementTest {
protected:
    void SetUp() override {
        auto inner = std::make_unique<zad::TzfOSFileSystem>();
        inner->SetRootDirectory(root);
        auto wrapper = std::make_unique<testsupport::FaultFileSystem>(std::move(inner));
        // The pointer is taken before the move below, which leaves wrapper empty. The page manager
        // owns the object from then on.
        fault = wrapper.get();
        zad::GetPageManager().AddFileSystem(rtl::AnsiToWide(root), std::move(wrapper));
        // Comes last, because it opens the database: the wrapper has to be registered for the
        // folder by then, or the files would be opened past it.
        DdlStatementTest::SetUp();
    }
    // The session gives the file system back before it goes.
    void TearDown() override { session->Close(); }

    // Not owned; usable as long as the page manager keeps the file system.
    testsupport::FaultFileSystem* fault = nullptr;
};

// The rebuilt table cannot open under the table's name: when it takes the
// name, or when the table reopens on it. Notiz comes back as it was, its
// SQL check bound again: a row the check refuses is refused for the check,
// not for a check that no longer runs.
TEST_F(DdlFaultTest, AnAlterWhoseRebuiltTableDoesNotOpenLeavesTheTableWorking) {
    ASSERT_EQ(Sql(u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, CONSTRAINT klein CHECK (Nr < 100))"), 0)
        << Message();
    ASSERT_EQ(Sql(u"INSERT INTO Notiz VALUES (1)"), 1) << Message();
    ASSERT_NE(Table("Notiz"), nullptr);
    // Each round lets one open of Notiz.dat fail, the first or the second one after the rename.
    for (const int failingOpen : {1, 2}) {
        SCOPED_TRACE(failingOpen);
        // The opens of Notiz.dat after the work table took its name.
        auto renamed = std::make_shared<bool>(false);
        // Shared, because the rule is copied into the file system: the copy and the test have to
        // count in the same variable for the check after the statement.
        auto opens = std::make_shared<int>(0);
        fault->FailWhen([=](const testsupport::FsCallInfo& call) {
            const std::string_view name = call.Name;
            // Only a rename that involves the work table's name, with a tilde in place of the
            // first letter, starts the counting. Earlier opens of Notiz.dat pass and do not count.
            if (call.Kind == testsupport::FsCall::kRename && name.ends_with("~otiz.dat")) {
                *renamed = true;
            }
            // The order of the conditions matters: the counter goes up only for an open of
            // Notiz.dat after the rename, and the call fails only when the count is exactly
            // failingOpen. The open that restores the old table comes one later and succeeds.
            return *renamed && call.Kind == testsupport::FsCall::kOpen &&
                   name.ends_with("/Notiz.dat") && ++*opens == failingOpen;
        });
        EXPECT_EQ(Sql(u"ALTER TABLE Notiz ADD Neu INTEGER"), -60);
        // Exactly one more open than the failing one, so 2 in the first round and 3 in the second.
        // It also proves that the fault was really reached.
        EXPECT_EQ(*opens, failingOpen + 1) << "the failing open and the one that restores";
        // Removes the rule, so that the checks below work on files that open normally.
        fault->FailWhen({});
        EXPECT_EQ(ColumnNames("Notiz"), (std::vector<std::string>{"Nr"}));
        EXPECT_EQ(Sql(u"INSERT INTO Notiz VALUES (500)"), -60);
        EXPECT_EQ(LastError(), -167) << Message();
        EXPECT_EQ(Sql(u"INSERT INTO Notiz VALUES (2)"), 1) << Message();
        // Takes the row of this round out again, so that the second round starts with the same
        // single row.
        EXPECT_EQ(Sql(u"DELETE FROM Notiz WHERE Nr = 2"), 1) << Message();
        EXPECT_EQ(Rows("Notiz"), (std::vector<std::string>{"1"}));
    }
    // The same ALTER without a fault goes through, so the failures above came from the injected
    // one and left nothing in its way. The new column is empty, which reads "1|".
    ASSERT_EQ(Sql(u"ALTER TABLE Notiz ADD Neu INTEGER"), 0) << Message();
    EXPECT_EQ(Rows("Notiz"), (std::vector<std::string>{"1|"}));
}

}  // namespace
}  // namespace sessiontest
