// Statements run end to end over engine tables in a local session.

#include <gtest/gtest.h>

#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

using Lines = std::vector<std::string>;

class StatementExecutionTest : public StatementTest {};

TEST_F(StatementExecutionTest, InsertThenSelectRunAsTwoCommands) {
    MakeTables();
    zad::TZadStatement& statement = NewStatement();
    ASSERT_EQ(statement.SetSqlText(u"INSERT INTO t VALUES (1, 'a', 1.5); SELECT k, name FROM t"),
              0);
    ASSERT_EQ(statement.Commands.GetCount(), 2);
    statement.SetResultModeFromArgument(2);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    EXPECT_EQ(statement.Execute(), 1) << Message() << " " << LastError();
    EXPECT_EQ(Result(statement), (Lines{"1|a"}));
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

class SelectTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTables();
        for (const char16_t* row :
             {u"INSERT INTO t VALUES (1, 'a', 1.5)", u"INSERT INTO t VALUES (2, 'b', 2.5)",
              u"INSERT INTO t VALUES (3, 'a', 4)", u"INSERT INTO t (k) VALUES (4)",
              u"INSERT INTO u VALUES (1, 10)", u"INSERT INTO u VALUES (1, 11)",
              u"INSERT INTO u VALUES (3, 30)"}) {
            ASSERT_EQ(Run(row), 1) << Message();
        }
    }
};

TEST_F(SelectTest, QueriesGiveTheirRows) {
    struct Case {
        const char16_t* Text;
        std::vector<std::string> Rows;
    };
    const Case cases[] = {
        {u"SELECT k, name FROM t WHERE k > 1", {"2|b", "3|a", "4|-"}},
        {u"SELECT k + 1 FROM t WHERE name = 'a'", {"2", "4"}},
        {u"SELECT t.k, w FROM t, u WHERE t.k = u.k", {"1|10", "1|11", "3|30"}},
        {u"SELECT t.k, u.w FROM t LEFT JOIN u ON t.k = u.k",
         {"1|10", "1|11", "2|-", "3|30", "4|-"}},
        {u"SELECT COUNT(*) FROM t", {"4"}},
        {u"SELECT name, COUNT(*) FROM t GROUP BY name", {"-|1", "a|2", "b|1"}},
        {u"SELECT name, SUM(v) FROM t GROUP BY name HAVING SUM(v) > 2", {"a|5.5", "b|2.5"}},
        {u"SELECT DISTINCT name FROM t", {"-", "a", "b"}},
        {u"SELECT k FROM t WHERE k IN (SELECT k FROM u)", {"1", "3"}},
        {u"SELECT k FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k)", {"1", "3"}},
        {u"SELECT k FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE u.k = t.k)", {"2", "4"}},
        {u"SELECT * FROM u", {"1|10", "1|11", "3|30"}},
        {u"SELECT k FROM t UNION SELECT k FROM u", {"1", "2", "3", "4"}},
        {u"SELECT k FROM t UNION ALL SELECT k FROM u", {"1", "1", "1", "2", "3", "3", "4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(Query(c.Text)), Sorted(c.Rows))
            << rtl::Cp1252ToUtf8(rtl::WideToAnsi(zad::WideString(c.Text)));
    }
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

class WriteTest : public SelectTest {};

TEST_F(WriteTest, UpdateChangesTheRowsItsConditionSplitOff) {
    struct Case {
        const char16_t* Text;
        int32_t Changed;
        std::vector<std::string> Rows;  // SELECT k, w FROM u afterwards
    };
    const Case cases[] = {
        {u"UPDATE u SET w = w + 1", 3, {"1|11", "1|12", "3|31"}},
        {u"UPDATE u SET w = 0 WHERE k = 1", 2, {"1|0", "1|0", "3|30"}},
        {u"UPDATE u SET w = 0 WHERE k = 7", 0, {"1|10", "1|11", "3|30"}},
        // Assigned in turn: k takes w, then w takes the new k.
        {u"UPDATE u SET k = w, w = k WHERE w = 30", 1, {"1|10", "1|11", "30|30"}},
        {u"UPDATE u SET w = 5 WHERE k IN (SELECT k FROM t WHERE name = 'a')",
         3,
         {"1|5", "1|5", "3|5"}},
    };
    for (const Case& c : cases) {
        const std::string text = rtl::Cp1252ToUtf8(rtl::WideToAnsi(zad::WideString(c.Text)));
        ASSERT_EQ(Run(u"DELETE FROM u"), 3) << text;
        for (const char16_t* row :
             {u"INSERT INTO u VALUES (1, 10)", u"INSERT INTO u VALUES (1, 11)",
              u"INSERT INTO u VALUES (3, 30)"}) {
            ASSERT_EQ(Run(row), 1) << Message();
        }
        EXPECT_EQ(Run(c.Text), c.Changed) << text << ": " << Message();
        EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u")), Sorted(c.Rows)) << text;
    }
}

TEST_F(WriteTest, DeleteCountsWhatItDeletes) {
    EXPECT_EQ(Run(u"DELETE FROM t WHERE name = 'a'"), 2) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT k FROM t")), (Lines{"2", "4"}));
    EXPECT_EQ(Run(u"DELETE FROM t WHERE k > 100"), 0) << Message();
    // Without WHERE: the table is emptied and the former count answered.
    EXPECT_EQ(Run(u"DELETE FROM t"), 2) << Message();
    EXPECT_EQ(Query(u"SELECT k FROM t"), Lines{});
}

TEST_F(WriteTest, DeleteInIndexOrderRemovesEveryMatchingRow) {
    // Each deletion moves the last record into the gap; the rows come in
    // index order, so the moved record is one still to be deleted.
    ASSERT_GE(session->GetRelation(session->FindRelation("u"))
                  ->CreateIndexFromText("byW", u"-w", {}, 1000, false),
              0);
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Run(u"INSERT INTO u VALUES (5, " +
                      rtl::AnsiToWide(zad::AnsiString(std::to_string(100 + i))) + u")"),
                  1);
    }
    EXPECT_EQ(Run(u"DELETE FROM u WHERE k = 5 AND w > 0"), 20) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u")), Sorted({"1|10", "1|11", "3|30"}));
}

TEST_F(WriteTest, InsertChecksItsValueCount) {
    struct Case {
        const char16_t* Text;
        int32_t Result;
    };
    const Case cases[] = {
        {u"INSERT INTO u VALUES (7, 70)", 1},
        {u"INSERT INTO u (w) VALUES (70)", 1},
        {u"INSERT INTO u (k, w) VALUES (7)", -64},
        // More values than the table has columns.
        {u"INSERT INTO u VALUES (7, 70, 700)", -64},
    };
    for (const Case& c : cases) {
        session->GetServices()->ClearError();
        const int32_t before = session->CountOpenRelations();
        EXPECT_EQ(Run(c.Text), c.Result) << rtl::WideToAnsi(zad::WideString(c.Text));
        if (c.Result < 0) {
            EXPECT_EQ(LastError(), -57);
            statements.clear();
            EXPECT_EQ(session->CountOpenRelations(), before);
        }
    }
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u")),
              Sorted({"1|10", "1|11", "3|30", "7|70", "-|70"}));
}

TEST_F(WriteTest, InsertFromAQueryCopiesItsRows) {
    EXPECT_EQ(Run(u"INSERT INTO u (w, k) SELECT k, k FROM t WHERE k > 2"), 2) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u WHERE k > 2")), Sorted({"3|30", "3|3", "4|4"}));
    EXPECT_EQ(Run(u"INSERT INTO u (nix) SELECT k FROM t"), -60);
    EXPECT_EQ(LastError(), -50);
}

TEST_F(WriteTest, AFailedPrepareLeavesNothingOpen) {
    const int32_t before = session->CountOpenRelations();
    for (const char16_t* text : {u"SELECT nix FROM t", u"SELECT k, COUNT(*) FROM t",
                                 u"SELECT k FROM t WHERE k IN (SELECT nix FROM u)",
                                 u"SELECT k FROM t UNION SELECT k, w FROM u"}) {
        zad::TZadStatement& statement = NewStatement();
        EXPECT_LT(Run(statement, text), 0) << rtl::WideToAnsi(zad::WideString(text));
        EXPECT_FALSE(statement.IsPrepared());
        EXPECT_EQ(session->CountOpenRelations(), before) << rtl::WideToAnsi(zad::WideString(text));
    }
}

TEST_F(WriteTest, ASyntaxErrorGivesItsPlace) {
    zad::TZadStatement& statement = NewStatement();
    EXPECT_EQ(statement.SetSqlText(u"SELECT k\nFROM t WHERE k = = 1"), -59);
    EXPECT_EQ(statement.ErrorRow, 2);
    EXPECT_EQ(statement.ErrorColumn, 18);
    EXPECT_EQ(statement.Commands.GetCount(), 0);
    EXPECT_EQ(statement.Execute(), -46);
}

}  // namespace
}  // namespace statementtest
