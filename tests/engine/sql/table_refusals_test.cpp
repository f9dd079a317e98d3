// Refusals that name their cause. A table another workstation holds is in
// use there, whatever the statement; a table or index name that cannot
// become a file name as it is (a character Windows-1252 lacks, a "?" or a
// "*", wildcards to the folder lookup) is refused at once wherever a
// statement names it, and nothing in the folder changes.

#include <functional>
#include <string>
#include <vector>

#include "engine/storage/creation_mark.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/os_file_system.h"
#include "tests/engine/sql/ddl_fixture.h"
#include "tests/support/child_process.h"

namespace sessiontest {
namespace {

const std::string kHelper = ENGINE_TABLE_HELPER;
constexpr int kAnswerTimeoutMs = 120000;

class TableRefusalsTest : public DdlFixture {
protected:
    TableRefusalsTest() : DdlFixture(48) {}

    // T (K, S) with two rows; AB (X, S) with one, the table that "A?", "A*"
    // and "*" would find.
    void SetUp() override {
        DdlFixture::SetUp();
        ASSERT_EQ(Sql(u"CREATE TABLE T LEVEL 5 (K INTEGER, S VARCHAR(20))"), 0) << Message();
        ASSERT_EQ(Sql(u"INSERT INTO T VALUES (1, 'eins'); INSERT INTO T VALUES (2, 'zwei')"), 2)
            << Message();
        ASSERT_EQ(Sql(u"CREATE TABLE AB LEVEL 5 (X INTEGER, S LONGVARCHAR)"), 0) << Message();
        ASSERT_EQ(Sql(u"INSERT INTO AB VALUES (7, 'sieben')"), 1) << Message();
        session->CloseRelations(false, true);
    }

    // The engine's message of the last failure, in Windows-1252.
    AnsiString Refusal() const {
        return rtl::WideToAnsi(session->GetServices()->GetErrorMessage());
    }
    // The values of the first column of a table, in record order.
    std::vector<std::string> Keys(const std::string& table) {
        std::vector<std::string> keys = Column(table, 1);
        Close(table);
        return keys;
    }
};

TEST_F(TableRefusalsTest, EachRefusalNamesItsCause) {
    const std::vector<std::string> before = Files();

    // Another process holds T: open as a cursor keeps it (shared), or
    // exclusively as a structure change does. What needs T to itself, or
    // meets it held exclusively, is told that T is in use elsewhere.
    const std::string inUse = " wird von dieser oder einer anderen Anwendungen noch benutzt";
    struct TAction {
        const char* What;
        std::function<int32_t()> Run;
        bool NeedsTheTableAlone;
    };
    const std::vector<TAction> actions = {
        {"ALTER", [&] { return Sql(u"ALTER TABLE T ADD W INTEGER"); }, true},
        {"rename", [&] { return int32_t{session->RenameTable("T", "U", {})}; }, true},
        {"DROP", [&] { return Sql(u"DROP TABLE T"); }, true},
        {"INSERT", [&] { return Sql(u"INSERT INTO T (K) VALUES (3)"); }, false},
        {"SELECT", [&] { return Sql(u"SELECT * FROM T"); }, false},
    };
    std::vector<std::string> rows = {"1", "2"};
    for (const char* hold : {"open", "open exclusive"}) {
        SCOPED_TRACE(hold);
        const bool exclusive = std::string(hold) == "open exclusive";
        testsupport::ChildProcess other(kHelper, {dir.path().string(), "T.dat", "819"});
        ASSERT_TRUE(other.WriteLine(hold));
        ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "open 0");
        for (const TAction& action : actions) {
            SCOPED_TRACE(action.What);
            const int32_t result = action.Run();
            session->CloseRelations(false, true);
            if (exclusive || action.NeedsTheTableAlone) {
                EXPECT_LT(result, 0);
                EXPECT_EQ(LastError(), -zad::kMsgTableInUse);
                EXPECT_EQ(Refusal(), "Tabelle \"" + root + "/T.dat\"" + inUse);
            } else {
                EXPECT_GE(result, 0) << Message();
                if (std::string(action.What) == "INSERT") rows.push_back("3");
            }
        }
        ASSERT_TRUE(other.WriteLine("close"));
        ASSERT_EQ(other.ReadLine(kAnswerTimeoutMs), "closed");
    }
    EXPECT_EQ(Keys("T"), rows);

    // Another workstation changes T (a rename, a rebuild, a deletion) and
    // holds its mark past the wait: T is in use there, too.
    {
        zad::TzfOSFileSystem otherFiles;
        otherFiles.SetRootDirectory(root);
        zad::TZadCreationMark change(otherFiles, "T.zcr");
        ASSERT_TRUE(change.MakeChange({"T.zcr"}, {}));
        for (const TAction& action : actions) {
            SCOPED_TRACE(std::string("changed elsewhere: ") + action.What);
            EXPECT_LT(action.Run(), 0);
            session->CloseRelations(false, true);
            EXPECT_EQ(LastError(), -zad::kMsgTableInUse);
            EXPECT_EQ(Refusal(), "Tabelle \"" + root + "/T.dat\"" + inUse);
        }
        EXPECT_TRUE(change.Remove());
    }
    EXPECT_EQ(Keys("T"), rows);

    // Names the database cannot store, in every place a statement takes a
    // table or an index name: never another table's files, never a file
    // made.
    const AnsiString tableName = zad::UnstorableTableNameMessage();
    const AnsiString indexName = zad::UnstorableIndexNameMessage();
    struct TStatement {
        std::u16string Before, After;
        const AnsiString& Message;
    };
    const std::vector<TStatement> statements = {
        {u"SELECT * FROM \"", u"\"", tableName},
        {u"TABLE \"", u"\"", tableName},
        {u"INSERT INTO \"", u"\" VALUES (1)", tableName},
        {u"UPDATE \"", u"\" SET X = 1", tableName},
        {u"DELETE FROM \"", u"\"", tableName},
        {u"DROP TABLE \"", u"\"", tableName},
        {u"CREATE TABLE \"", u"\" (X INTEGER)", tableName},
        {u"CREATE TABLE N (X INTEGER, L LINK(\"", u"\"))", tableName},
        {u"CREATE TABLE N (Id AUTOINC, R RELATION(\"", u"\"))", tableName},
        {u"CREATE TABLE N (X INTEGER, FOREIGN KEY (X) REFERENCES \"", u"\")", tableName},
        {u"CREATE TABLE N (Id AUTOINC, \"", u"\" RELATION(AB))", tableName},
        {u"ALTER TABLE AB ADD L LINK(\"", u"\")", tableName},
        {u"CREATE INDEX I ON \"", u"\" (X)", tableName},
        {u"CREATE INDEX \"", u"\" ON AB (X)", indexName},
        {u"CREATE UNIQUE INDEX \"", u"\" ON AB (X)", indexName},
        {u"CREATE FULLTEXTINDEX \"", u"\" ON AB (S) DICTIONARY Woerter CREATE", indexName},
    };
    for (const std::u16string name : {u"A?", u"A*", u"*", u"?", u"ΩΩ", u"y日"}) {
        SCOPED_TRACE(rtl::WideToUtf8(name));
        for (const TStatement& statement : statements) {
            const std::u16string sql = statement.Before + name + statement.After;
            SCOPED_TRACE(rtl::WideToUtf8(sql));
            EXPECT_LT(Sql(sql), 0);
            EXPECT_EQ(Refusal(), statement.Message);
            session->CloseRelations(false, true);
        }
        EXPECT_FALSE(session->TableFileExists(rtl::WideToAnsi(name)));
    }
    EXPECT_TRUE(session->TableFileExists("AB"));
    EXPECT_EQ(Files(), before);
    EXPECT_EQ(Keys("AB"), std::vector<std::string>{"7"});
}

}  // namespace
}  // namespace sessiontest
