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
