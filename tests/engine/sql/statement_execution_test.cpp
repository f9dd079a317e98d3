// Statements run end to end over engine tables in a local session.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "engine/language/result_set.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/query_command.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/virtual_relation.h"
#include "engine/storage/engine_messages.h"
#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

using Lines = std::vector<std::string>;

// Runs SQL texts end to end in a local session and compares what comes back: affected row counts,
// negative error codes, open relation counts and rows as text. A text passes through SetSqlText,
// which parses it into commands, then Prepare, then Execute, and the rows are read from the result
// relation; the helpers Run and Query shorten that path. In row texts a bar separates the columns
// and a single hyphen stands for NULL. Fixtures build on one another: SelectTest fills the tables
// t and u, and the write, result, parameter and transaction tests start from those rows, while
// ContainsTest builds its own tables with a full-text index. Rows are sorted as text before
// comparison where the query promises no order, and compared as they come where the order is part
// of the test.
class StatementExecutionTest : public StatementTest {};

TEST_F(StatementExecutionTest, InsertThenSelectRunAsTwoCommands) {
    MakeTables();
    zad::TZadStatement& statement = NewStatement();
    // The semicolon splits the text into two commands that share one statement object. The SELECT
    // is prepared before the INSERT has run, yet must see the new row when its turn comes.
    ASSERT_EQ(statement.SetSqlText(u"INSERT INTO t VALUES (1, 'a', 1.5); SELECT k, name FROM t"),
              0);
    ASSERT_EQ(statement.Commands.GetCount(), 2);
    statement.SetResultModeFromArgument(2);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    // Execute answers the sum over its commands: the INSERT counts 1 and a SELECT counts 0, so 1
    // is the expected total here.
    EXPECT_EQ(statement.Execute(), 1) << Message() << " " << LastError();
    EXPECT_EQ(Result(statement), (Lines{"1|a"}));
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

// Fills t and u so that the join cases differ: k = 1 has two partners in u, k = 3 has one, and 2
// and 4 have none. Many expected results in the derived fixtures are worked out from exactly these
// seven rows, so a changed or added row here breaks tests far away from it.
class SelectTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTables();
        // The fourth row of t names only k, which leaves name and v NULL. It is the row that tests
        // grouping, joins and comparisons on NULL, and shows as 4 followed by hyphens.
        InsertRows({u"INSERT INTO t VALUES (1, 'a', 1.5)", u"INSERT INTO t VALUES (2, 'b', 2.5)",
                    u"INSERT INTO t VALUES (3, 'a', 4)", u"INSERT INTO t (k) VALUES (4)",
                    u"INSERT INTO u VALUES (1, 10)", u"INSERT INTO u VALUES (1, 11)",
                    u"INSERT INTO u VALUES (3, 30)"});
    }
};

// Each query runs over the unchanged rows of the fixture. Both sides are sorted, since none of the
// queries has an ORDER BY, so the order in the expected lists carries no meaning.
TEST_F(SelectTest, QueriesGiveTheirRows) {
    struct Case {
        const char16_t* Text;
        std::vector<std::string> Rows;
    };
    // Worked from the fixture's rows: the group 'a' sums 1.5 + 4 = 5.5 and 'b' 2.5, while the NULL
    // group has a NULL sum that HAVING does not accept. UNION folds the duplicates to four rows,
    // whereas UNION ALL keeps 4 + 3 = 7. LEFT JOIN gives 2 and 4 one row each with NULL for w.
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

// Many columns of two tables in runs, broken by a calculated column, where
// the inner side of a LEFT join has no record for some rows: a row carries
// each side's values or, for a side without a record, NULL in every one of
// its columns, read row after row from the same result.
TEST_F(StatementExecutionTest, AWideLeftJoinFillsEachSidesColumnsOrLeavesThemNull) {
    constexpr int kColumns = 40;
    // Builds the CREATE TABLE text for one side: k, then forty columns named after the side and a
    // number. Each third one is an INTEGER and the others are VARCHAR(12), so for 'a' it starts
    // with a1 and a2 as text and a3 as a number.
    auto wide = [](char16_t side) {
        std::u16string text = u"CREATE TABLE ";
        text += side;
        text += u" LEVEL 5 (k INTEGER";
        for (int i = 1; i <= kColumns; ++i) {
            text += u", ";
            text += side;
            text += rtl::AnsiToWide(zad::AnsiString(std::to_string(i)));
            text += i % 3 == 0 ? u" INTEGER" : u" VARCHAR(12)";
        }
        return text + u")";
    };
    ASSERT_EQ(Run(wide(u'a')), 0) << Message();
    ASSERT_EQ(Run(wide(u'b')), 0) << Message();
    // The content of column i in row k, used both to fill the tables and to build the expected
    // rows. For side 'a' and k = 3, column 2 holds a3_2 and column 3 holds 303. The texts carry
    // side, row and column, so a value read from the wrong place shows up; the numbers carry only
    // row and column.
    auto value = [](char side, int k, int i) {
        return i % 3 == 0 ? std::to_string(k * 100 + i)
                          : std::string(1, side) + std::to_string(k) + "_" + std::to_string(i);
    };
    // Writes one full row, with quotes around the text columns and none around the integer ones.
    // The i % 3 test must stay the same as in the CREATE TABLE text and in the value function.
    auto insert = [&](char side, int k) {
        std::string text = "INSERT INTO " + std::string(1, side) + " VALUES (" + std::to_string(k);
        for (int i = 1; i <= kColumns; ++i) {
            text += i % 3 == 0 ? ", " + value(side, k, i) : ", '" + value(side, k, i) + "'";
        }
        return Run(rtl::AnsiToWide(zad::AnsiString(text + ")")));
    };
    // b matches a's rows 1, 3 (twice) and 5; 2, 4 and 6 have no partner.
    for (int k = 1; k <= 6; ++k) ASSERT_EQ(insert('a', k), 1) << Message();
    // The rows go into b out of order, so its record order differs from that of a. The two rows
    // for 3 are identical in all columns and give two equal result rows.
    for (int k : {5, 3, 1, 3}) ASSERT_EQ(insert('b', k), 1) << Message();

    // a.k, a1..a15, b1..b15, a.k * 10, b16..b40, a16..a40, b.k
    std::u16string select = u"SELECT a.k";
    // Remembers side and number of each selected column in the order of the select list. The
    // expected rows are built by walking this list, so they follow the query without a second
    // description of it.
    std::vector<std::pair<char, int>> order;
    // Appends a run of columns to the query text and to the order list in one step, which keeps
    // the two from drifting apart.
    auto add = [&](char side, int from, int to) {
        for (int i = from; i <= to; ++i) {
            select += u", ";
            select += static_cast<char16_t>(side);
            select += u".";
            select += static_cast<char16_t>(side);
            select += rtl::AnsiToWide(zad::AnsiString(std::to_string(i)));
            order.emplace_back(side, i);
        }
    };
    add('a', 1, 15);
    add('b', 1, 15);
    select += u", a.k * 10";
    // The asterisk marks the calculated column, which belongs to neither side and is filled with k
    // * 10 when the expected rows are built.
    order.emplace_back('*', 0);
    add('b', 16, kColumns);
    add('a', 16, kColumns);
    select += u", b.k FROM a LEFT JOIN b ON b.k = a.k";

    std::vector<std::string> expected;
    for (int k = 1; k <= 6; ++k) {
        const bool matched = k == 1 || k == 3 || k == 5;
        std::string row = std::to_string(k);
        for (const auto& [side, i] : order) {
            row += "|";
            if (side == '*') {
                row += std::to_string(k * 10);
            } else if (side == 'a' || matched) {
                row += value(side, k, i);
            } else {
                row += "-";
            }
        }
        // b.k closes the row, so the last character is a hyphen exactly when the row has no
        // partner. The split by partner at the end of the test reads that character.
        row += matched ? "|" + std::to_string(k) : "|-";
        expected.push_back(row);
        // Row 3 has two partners in b and therefore appears twice, which makes seven rows in
        // total.
        if (k == 3) expected.push_back(row);
    }
    // Each row begins with a one-digit k, so sorting as text is also sorting by k. That lets the
    // same list serve below as the exact result of ORDER BY a.k.
    expected = Sorted(expected);

    EXPECT_EQ(Sorted(Query(select)), expected);
    // The inner side read through an index on the join's column, and the
    // rows put in order (each row assembled for its sort key too).
    ASSERT_GE(Run(u"CREATE INDEX bk ON b (k)"), 0) << Message();
    EXPECT_EQ(Sorted(Query(select)), expected);
    EXPECT_EQ(Query(select + u" ORDER BY a.k"), expected);
    // Sorted by a column of the inner side read before the calculated
    // column: the rows without a partner have NULL there and come first.
    std::vector<std::string> byInner;
    // Takes the rows without a partner first and then the matched ones, both in the order of k
    // that the list already has: 2, 4, 6, then 1, 3, 3, 5. Among the matched rows b1 reads b1_1,
    // b3_1, b5_1, which sorts the same way as k.
    for (const bool matched : {false, true}) {
        for (const std::string& row : expected) {
            if ((row.back() != '-') == matched) byInner.push_back(row);
        }
    }
    EXPECT_EQ(Query(select + u" ORDER BY b.b1, a.k"), byInner);
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

// Starts each test from the rows of SelectTest. The test framework builds a new fixture object for
// each test, so writes in one test are not seen by the next.
class WriteTest : public SelectTest {};

// The cases share one table, so u is emptied and refilled before each of them. Both the answered
// count and the rows afterwards are checked, because a count alone would not show a row that was
// changed without being asked for.
TEST_F(WriteTest, UpdateChangesTheRowsItsConditionSplitOff) {
    struct Case {
        const char16_t* Text;
        int32_t Changed;
        std::vector<std::string> Rows;  // SELECT k, w FROM u afterwards
    };
    // The condition k = 1 holds for two rows and k = 7 for none, where 0 is a success and not an
    // error. In the last case the subquery yields 1 and 3, the rows of t named 'a', which covers
    // all three rows of u.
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
        // The count of 3 holds for the first case through the fixture and for the later ones
        // because an UPDATE neither adds nor removes rows. A case that lost a row would stop the
        // test here.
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

// Follows the row count down: 4 rows less the two named 'a' leave 2, a condition that matches
// nothing answers 0, and the last DELETE answers the 2 that remained.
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
    // Adds twenty rows with k = 5 and w from 100 to 119 behind the three of the fixture, so that
    // the deletion has many records to move while it reads along.
    for (int i = 0; i < 20; ++i) {
        ASSERT_EQ(Run(u"INSERT INTO u VALUES (5, " +
                      rtl::AnsiToWide(zad::AnsiString(std::to_string(100 + i))) + u")"),
                  1);
    }
    // The part w > 0 excludes none of the twenty rows; it brings the indexed column into the
    // condition. A count below 20 would mean that a moved record was passed over.
    EXPECT_EQ(Run(u"DELETE FROM u WHERE k = 5 AND w > 0"), 20) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u")), Sorted({"1|10", "1|11", "3|30"}));
}

// A list of values must match the columns it is meant for: the named ones or, without a list,
// those of the table. Too few and too many are both refused with the same result, and a refused
// INSERT must leave neither a row nor an open relation.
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
        // Clears the session's last error so that the check below sees the error of this case and
        // not one left by an earlier case.
        session->GetServices()->ClearError();
        const int32_t before = session->CountOpenRelations();
        EXPECT_EQ(Run(c.Text), c.Result) << rtl::WideToAnsi(zad::WideString(c.Text));
        if (c.Result < 0) {
            // The code in the session differs from the statement's result: Run answers -64 while
            // the last error is -57. A caller has to know which of the two it is reading.
            EXPECT_EQ(LastError(), -57);
            // Drops the statements of this fixture before counting, so that a relation still open
            // afterwards is one that outlived its statement.
            statements.clear();
            EXPECT_EQ(session->CountOpenRelations(), before);
        }
    }
    // The two accepted cases add 7|70 and, with k left out of the list, a row with NULL for k. The
    // refused ones add nothing.
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u")),
              Sorted({"1|10", "1|11", "3|30", "7|70", "-|70"}));
}

TEST_F(WriteTest, InsertFromAQueryCopiesItsRows) {
    // The list turns the columns round, so the values are placed by the names in it and not by the
    // table's own order. The rows 3 and 4 of t qualify, giving 3|3 and 4|4 beside the 3|30 already
    // there.
    EXPECT_EQ(Run(u"INSERT INTO u (w, k) SELECT k, k FROM t WHERE k > 2"), 2) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u WHERE k > 2")), Sorted({"3|30", "3|3", "4|4"}));
    EXPECT_EQ(Run(u"INSERT INTO u (nix) SELECT k FROM t"), -60);
    EXPECT_EQ(LastError(), -50);
    // A text that is no number: an error, no exception.
    EXPECT_EQ(Run(u"INSERT INTO u (w, k) SELECT k, name FROM t WHERE name = 'a'"), -60);
    EXPECT_EQ(LastError(), -zad::kMsgTypeMismatch);
}

// Each column keeps NULL as NULL and an empty text as an empty text.
TEST_F(WriteTest, InsertFromAQueryKeepsNullsApartFromEmptyTexts) {
    // Row 5 brings an empty name and row 4 of the fixture a NULL one, so the copy has both to keep
    // apart.
    ASSERT_EQ(Run(u"INSERT INTO t VALUES (5, '', 5)"), 1) << Message();
    ASSERT_EQ(Run(u"CREATE TABLE Kopie LEVEL 5 (k INTEGER, name VARCHAR(20), c CHAR(1), "
                  u"w WCHAR(10), v FLOAT)"),
              0)
        << Message();
    // Copies name into three columns of different text types, since each of them could keep or
    // lose NULL in its own way, and v into a FLOAT column.
    ASSERT_EQ(Run(u"INSERT INTO Kopie SELECT k, name, name, name, v FROM t WHERE k >= 4"), 2)
        << Message();
    for (const char16_t* column : {u"name", u"c", u"w", u"v"}) {
        const std::u16string name(column);
        SCOPED_TRACE(rtl::WideToAnsi(name));
        // Exactly row 4 must answer. If the empty text turned into NULL, 5 would appear as well;
        // if NULL turned into an empty text, 4 would be missing.
        EXPECT_EQ(Query(u"SELECT k FROM Kopie WHERE " + name + u" IS NULL"), Lines{"4"});
    }
    // The counterpart to the IS NULL checks: a comparison with the empty text finds row 5 and
    // passes over the NULL in row 4.
    EXPECT_EQ(Query(u"SELECT k FROM Kopie WHERE name = ''"), Lines{"5"});
}

TEST_F(WriteTest, InsertFromAQueryLeavesUnlistedColumnsToTheTable) {
    // Columns the list leaves out stay empty; an AUTOINC column numbers the
    // copied rows on from the rows already there.
    ASSERT_EQ(Run(u"CREATE TABLE Ziel LEVEL 5 (ID AUTOINC, Nummer INTEGER, Bez CHAR(40), "
                  u"PRIMARY KEY (ID))"),
              0)
        << Message();
    ASSERT_EQ(Run(u"INSERT INTO Ziel (Nummer, Bez) VALUES (100, 'vorher')"), 1) << Message();
    EXPECT_EQ(Run(u"INSERT INTO Ziel (Nummer, Bez) SELECT k, name FROM t WHERE k IN (2, 3)"), 2)
        << Message();
    EXPECT_EQ(Run(u"INSERT INTO Ziel (Nummer, Bez) VALUES (200, 'nachher')"), 1) << Message();
    // The numbers run on across both kinds of INSERT: 1 for the first row, 2 and 3 for the copied
    // ones, 4 for the last. The copied rows take no number of their own from the query.
    EXPECT_EQ(Sorted(Query(u"SELECT ID, Nummer, Bez FROM Ziel")),
              Sorted({"1|100|vorher", "2|2|b", "3|3|a", "4|200|nachher"}));
    // Naming the AUTOINC column does not overwrite its numbering.
    EXPECT_EQ(Run(u"INSERT INTO Ziel (ID, Nummer) SELECT k, k FROM t WHERE k = 1"), 1) << Message();
    EXPECT_EQ(Query(u"SELECT ID FROM Ziel WHERE Nummer = 1"), Lines{"5"});
    // A plain column left out stays empty.
    EXPECT_EQ(Run(u"INSERT INTO u (w) SELECT k FROM t WHERE k = 4"), 1) << Message();
    EXPECT_EQ(Query(u"SELECT k, w FROM u WHERE w = 4"), Lines{"-|4"});
}

TEST_F(WriteTest, AFailedPrepareLeavesNothingOpen) {
    const int32_t before = session->CountOpenRelations();
    // Each text fails for another reason: an unknown column, a plain column beside an aggregate
    // without GROUP BY, an unknown column inside a subquery, and a UNION of one column with two.
    // By the time the fault shows, tables may already have been opened for the query.
    for (const char16_t* text : {u"SELECT nix FROM t", u"SELECT k, COUNT(*) FROM t",
                                 u"SELECT k FROM t WHERE k IN (SELECT nix FROM u)",
                                 u"SELECT k FROM t UNION SELECT k, w FROM u"}) {
        zad::TZadStatement& statement = NewStatement();
        EXPECT_LT(Run(statement, text), 0) << rtl::WideToAnsi(zad::WideString(text));
        EXPECT_FALSE(statement.IsPrepared());
        // Counted while the failed statement still exists, so the prepare itself has to close what
        // it opened and cannot leave that to the destructor.
        EXPECT_EQ(session->CountOpenRelations(), before) << rtl::WideToAnsi(zad::WideString(text));
    }
}

TEST_F(WriteTest, AQueryWithoutTableExpressionFailsWithANegativeCode) {
    // A caller reads a count from any result at or above 0.
    zad::TZadQuery query(session.get(), std::make_unique<zad::TZadSqlQuery>(session.get()));
    // The message number is returned negated, because a positive number would pass for a row
    // count. The session's last error holds the same negative value.
    EXPECT_EQ(query.Execute(), -zad::kMsgNotSupported);
    EXPECT_EQ(LastError(), -zad::kMsgNotSupported);
}

TEST_F(WriteTest, ASyntaxErrorGivesItsPlace) {
    zad::TZadStatement& statement = NewStatement();
    // The place is that of the second equals sign. Rows and columns count from 1 and the line feed
    // starts a new row, so in "FROM t WHERE k = = 1" the first equals sign stands in column 16 and
    // the second in column 18.
    EXPECT_EQ(statement.SetSqlText(u"SELECT k\nFROM t WHERE k = = 1"), -59);
    EXPECT_EQ(statement.ErrorRow, 2);
    EXPECT_EQ(statement.ErrorColumn, 18);
    // A text that does not parse leaves no commands behind, not even partly read ones, and Execute
    // then refuses with a code of its own instead of answering 0.
    EXPECT_EQ(statement.Commands.GetCount(), 0);
    EXPECT_EQ(statement.Execute(), -46);
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

class QueryResultTest : public SelectTest {};

// Compares the rows without sorting them, so the order of the groups counts here. The table e
// stays empty: without GROUP BY an aggregate still gives one row, the count 0, while with GROUP BY
// there is no group and so no row.
TEST_F(QueryResultTest, GroupsAndAggregates) {
    struct Case {
        const char16_t* Text;
        std::vector<std::string> Rows;
    };
    ASSERT_EQ(Create("e", {Spec("k", kColumnLongInt, 0, {}, 0x20)}), 0);
    const Case cases[] = {
        {u"SELECT COUNT(*) FROM e", {"0"}},
        {u"SELECT k, COUNT(*) FROM e GROUP BY k", {}},
        {u"SELECT TOP 2 k, COUNT(*) FROM t GROUP BY k", {"1|1", "2|1"}},
        {u"SELECT MAX(v), MIN(name) FROM t", {"4|a"}},
        {u"SELECT name, name FROM t WHERE k = 1", {"a|a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Query(c.Text), c.Rows) << rtl::WideToAnsi(zad::WideString(c.Text));
    }
    // k is neither grouped nor inside an aggregate, so it has no single value for the row. The
    // session's error argument names the column at fault.
    EXPECT_EQ(Run(u"SELECT k, COUNT(*) FROM t"), -172);
    EXPECT_EQ(LastError(), -172);
    EXPECT_EQ(session->GetServices()->ErrorArgument, u"k");
}

TEST_F(QueryResultTest, ResultColumnsAreNamedOnceEach) {
    zad::TZadStatement& statement = NewStatement();
    // The second k collides with the first and becomes k_1. That takes the name the third column
    // asks for through its alias, so the third becomes k_1_1: a generated name counts as taken
    // just like a written one.
    ASSERT_EQ(Run(statement, u"SELECT t.k, u.k, t.k AS k_1 FROM t, u WHERE t.k = u.k"), 0)
        << Message();
    zad::TZadRelation* result = session->GetRelation(statement.GetResultRelationNo());
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetColumnName(1), "k");
    EXPECT_EQ(result->GetColumnName(2), "k_1");
    EXPECT_EQ(result->GetColumnName(3), "k_1_1");
    // A long name is cut to make room for its counter.
    zad::TZadStatement& longNames = NewStatement();
    // Both columns ask for the same forty characters. The second keeps 38 of them and adds _1,
    // which makes forty again, so the counter is not cut off and the names stay different.
    const std::u16string alias(40, u'x');
    ASSERT_EQ(Run(longNames, u"SELECT k AS " + alias + u", w AS " + alias + u" FROM u"), 0)
        << Message();
    result = session->GetRelation(longNames.GetResultRelationNo());
    EXPECT_EQ(result->GetColumnName(2), std::string(38, 'x') + "_1");
}

TEST_F(QueryResultTest, DistinctOverRowsDifferingInAMemoGivesOneRow) {
    ASSERT_EQ(Create("m", {Spec("k", kColumnLongInt, 0, {}, 0x20),
                           Spec("note", kColumnMemo, 0, {}, 0x20)}),
              0);
    ASSERT_EQ(Run(u"INSERT INTO m VALUES (1, 'eins')"), 1) << Message();
    ASSERT_EQ(Run(u"INSERT INTO m VALUES (1, 'zwei')"), 1) << Message();
    // The two rows agree in k and differ just in the memo, and one of them is dropped: the memo's
    // content does not take part in the comparison. Only the number of rows is checked, so which
    // note survives is left open.
    EXPECT_EQ(Query(u"SELECT DISTINCT k, note FROM m").size(), 1u);
}

// With a holding 1, 2, 2, 3 and b holding 2, each operation also removes duplicates: INTERSECT
// gives 2 once although a has it twice. TABLE x and SELECT * FROM x are expected to give the same
// rows.
TEST_F(QueryResultTest, SetOperationsOverTablesAndTheirRows) {
    ASSERT_EQ(Create("a", {Spec("x", kColumnLongInt, 0, {}, 0x20)}), 0);
    ASSERT_EQ(Create("b", {Spec("x", kColumnLongInt, 0, {}, 0x20)}), 0);
    for (const char16_t* row :
         {u"INSERT INTO a VALUES (1)", u"INSERT INTO a VALUES (2)", u"INSERT INTO a VALUES (2)",
          u"INSERT INTO a VALUES (3)", u"INSERT INTO b VALUES (2)"}) {
        ASSERT_EQ(Run(row), 1);
    }
    EXPECT_EQ(Sorted(Query(u"TABLE a EXCEPT TABLE b")), (Lines{"1", "3"}));
    EXPECT_EQ(Sorted(Query(u"SELECT * FROM a EXCEPT SELECT * FROM b")), (Lines{"1", "3"}));
    EXPECT_EQ(Sorted(Query(u"TABLE a INTERSECT TABLE b")), (Lines{"2"}));
    EXPECT_EQ(Sorted(Query(u"TABLE a UNION TABLE b")), (Lines{"1", "2", "3"}));
    // The same EXCEPT with a named column in place of the asterisk is refused, although the table
    // has just that one column.
    EXPECT_EQ(Run(u"SELECT x FROM a EXCEPT SELECT x FROM b"), -60);
    EXPECT_EQ(LastError(), -187);
}

TEST_F(QueryResultTest, ATableOrderedInTableModeGetsAnIndex) {
    zad::TZadStatement& statement = NewStatement();
    // The result is a relation over the table itself and not a set of copied rows, so the order
    // has to come from an index whose number the statement answers.
    ASSERT_EQ(Run(statement, u"SELECT * FROM t ORDER BY name DESC, k"), 0) << Message();
    zad::TZadRelation* result = session->GetRelation(statement.GetResultRelationNo());
    ASSERT_NE(dynamic_cast<zad::TZadVirtualRelation*>(result), nullptr);
    ASSERT_LT(statement.GetResultOrderIndex(), 128);
    // Read without sorting. Descending by name gives b, then the two rows named a with k deciding
    // between them, and the row with NULL last.
    EXPECT_EQ(Result(statement), (Lines{"2|b|2.5", "1|a|1.5", "3|a|4", "4|-|-"}));
    // Key-set mode reads the table's rows through a result set.
    zad::TZadStatement& keySet = NewStatement();
    ASSERT_EQ(Run(keySet, u"TABLE u", 0), 0) << Message();
    EXPECT_NE(dynamic_cast<zad::TZadResultSet*>(session->GetRelation(keySet.GetResultRelationNo())),
              nullptr);
    EXPECT_EQ(Sorted(Result(keySet)), Sorted({"1|10", "1|11", "3|30"}));
}

TEST_F(QueryResultTest, CorrelatedSubqueriesFollowTheirOuterRow) {
    struct Case {
        const char16_t* Text;
        std::vector<std::string> Rows;
    };
    // HAVING COUNT(*) > 1 leaves just k = 1, which u holds twice. In the NOT IN case 2 and 4 are
    // missing from u, and k < 4 then removes 4. The expected lists are written in text order, so
    // only the query's side is sorted.
    const Case cases[] = {
        {u"SELECT k FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k AND w > 10)", {"1", "3"}},
        {u"SELECT k FROM t WHERE k IN (SELECT DISTINCT k FROM u)", {"1", "3"}},
        {u"SELECT k FROM t WHERE k IN (SELECT k FROM u GROUP BY k)", {"1", "3"}},
        {u"SELECT k FROM t WHERE k IN (SELECT k FROM u GROUP BY k HAVING COUNT(*) > 1)", {"1"}},
        {u"SELECT k FROM t WHERE k NOT IN (SELECT DISTINCT k FROM u) AND k < 4", {"2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(Query(c.Text)), c.Rows) << rtl::WideToAnsi(zad::WideString(c.Text));
    }
}

TEST_F(QueryResultTest, RasterFillsTheGapsAfterTheLastGroup) {
    // The two groups come first with their counts, followed by the filling rows 3 to 5 with NULL
    // in place of a count. The rows are compared unsorted, so the filling has to come after the
    // groups.
    EXPECT_EQ(Query(u"SELECT k, COUNT(*) FROM u GROUP BY k RASTER FROM 1 TO 5 STEP 1"),
              (Lines{"1|2", "3|1", "3|-", "4|-", "5|-"}));
    // Both limits and a step other than zero are needed to walk the raster: a NULL start gives no
    // first value, and a step of 0 would never get from 1 to 5.
    EXPECT_EQ(Run(u"SELECT k, COUNT(*) FROM u GROUP BY k RASTER FROM NULL TO 5 STEP 1"), -60);
    EXPECT_EQ(Run(u"SELECT k, COUNT(*) FROM u GROUP BY k RASTER FROM 1 TO 5 STEP 0"), -60);
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

class ParameterTest : public SelectTest {};

// Parameters are declared before the text that uses them. One prepared INSERT then runs three
// times with a new key each time, and one prepared SELECT twice, so a value taken over at prepare
// time would show as repeated or wrong rows.
TEST_F(ParameterTest, ValuesArriveTypedAndEachExecutionTakesTheCurrentOnes) {
    zad::TZadStatement& insert = NewStatement();
    ASSERT_EQ(insert.DeclareParameter(u"key", zad::kColumnLongInt), 0);
    ASSERT_EQ(insert.DeclareParameter(u"wert", zad::kColumnLongInt), 0);
    // Parameter names ignore letter case, so KEY is a second declaration of key and is refused.
    EXPECT_EQ(insert.DeclareParameter(u"KEY", zad::kColumnLongInt), -71);
    ASSERT_EQ(insert.SetSqlText(u"INSERT INTO u VALUES (:key, :wert)"), 0);
    ASSERT_EQ(insert.Prepare(), 0) << Message();
    for (int i = 0; i < 3; ++i) {
        const std::u16string number = rtl::AnsiToWide(zad::AnsiString(std::to_string(20 + i)));
        ASSERT_EQ(insert.SetParameterValue(u"key", number, static_cast<int32_t>(number.size())), 0);
        // A length of -1 stands for NULL, which is why the three new rows show a hyphen for w.
        ASSERT_EQ(insert.SetParameterValue(u"wert", u"", -1), 0);
        EXPECT_EQ(insert.Execute(), 1) << Message();
    }
    zad::TZadStatement& select = NewStatement();
    ASSERT_EQ(select.DeclareParameter(u"low", zad::kColumnLongInt), 0);
    select.SetResultModeFromArgument(2);
    ASSERT_EQ(select.SetSqlText(u"SELECT k, w FROM u WHERE k >= :low"), 0);
    ASSERT_EQ(select.Prepare(), 0) << Message();
    ASSERT_EQ(select.SetParameterValue(u"low", u"21", 2), 0);
    ASSERT_EQ(select.Execute(), 0);
    EXPECT_EQ(Sorted(Result(select)), (Lines{"21|-", "22|-"}));
    // The limit is compared as a number: 3 lets 20, 21 and 22 through. Compared as texts, "20"
    // would come before "3" and these rows would be missing. The value is set after the first
    // execution, without another prepare.
    ASSERT_EQ(select.SetParameterValue(u"low", u"3", 1), 0);
    ASSERT_EQ(select.Execute(), 0);
    EXPECT_EQ(Sorted(Result(select)), (Lines{"20|-", "21|-", "22|-", "3|30"}));
}

TEST_F(ParameterTest, SettingAValue) {
    zad::TZadStatement& statement = NewStatement();
    ASSERT_EQ(statement.DeclareParameter(u"b", zad::kColumnBlob), 0);
    ASSERT_EQ(statement.DeclareParameter(u"n", zad::kColumnLongInt), 0);
    ASSERT_EQ(statement.DeclareParameter(u"free", 0), 0);
    ASSERT_EQ(statement.DeclareParameter(u"other", 0xFF), 0);
    // Looks the parameter up anew on each call and gives access to its current value. It must be
    // used with declared names, since the found parameter is used without a check.
    auto value = [&](std::u16string_view name) -> zad::TZadVariant& {
        return statement.Parameters.FindByName(name)->Value;
    };
    auto type = [&](std::u16string_view name) {
        return statement.Parameters.FindByName(name)->GetType();
    };

    // Three things are told apart for an unknown name: the result of the call, the session's error
    // code, and the error argument that says what kind of thing was not found.
    EXPECT_EQ(statement.SetParameterValue(u"nix", u"1", 1), -43);
    EXPECT_EQ(LastError(), -50);
    EXPECT_EQ(session->GetServices()->ErrorArgument, u"Name");

    // A Blob takes the text's bytes, as many as the length says; none is NULL.
    ASSERT_EQ(statement.SetParameterValue(u"b", u"\x4241\x4443", 3), 0);
    ASSERT_EQ(value(u"b").BinaryByteCount(), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value(u"b").BinaryBytes()), 3), "ABC");
    ASSERT_EQ(statement.SetParameterValue(u"b", u"\x4241", 0), 0);
    EXPECT_TRUE(value(u"b").IsNull());
    // Never more bytes than the text holds.
    ASSERT_EQ(statement.SetParameterValue(u"b", u"\x4241", 100), 0);
    EXPECT_EQ(value(u"b").BinaryByteCount(), 2u);

    // The length decides before the text does: with -1 the text 17 is ignored and the value
    // becomes NULL. The next call with length 2 then gives the number 17, so NULL does not stick
    // to the parameter.
    ASSERT_EQ(statement.SetParameterValue(u"n", u"17", -1), 0);
    EXPECT_TRUE(value(u"n").IsNull());
    ASSERT_EQ(statement.SetParameterValue(u"n", u"17", 2), 0);
    EXPECT_EQ(value(u"n").Value, 17);
    EXPECT_EQ(statement.SetParameterValue(u"n", u"siebzehn", 8), -100);

    // Without a type: a date or time literal keeps its kind, anything else
    // is wide text.
    ASSERT_EQ(statement.SetParameterValue(u"free", u"1.5.2020", 8), 0);
    EXPECT_EQ(type(u"free"), zad::kColumnDate);
    EXPECT_EQ(value(u"free").Kind, zad::kVariantDate);
    ASSERT_EQ(statement.SetParameterValue(u"other", u"Zürich", 6), 0);
    EXPECT_EQ(type(u"other"), zad::kColumnWideString);
    EXPECT_EQ(value(u"other").Kind, zad::kVariantString);
}

TEST_F(ParameterTest, AValueThatDoesNotConvertIsAnErrorNotAnException) {
    // :s has no type and gets "abc" before the prepare: text, which an
    // integer column refuses, written or compared.
    for (const char16_t* text :
         {u"INSERT INTO u VALUES (:s, 1)", u"UPDATE u SET w = :s WHERE k = 3",
          u"SELECT k FROM u WHERE k = :s"}) {
        SCOPED_TRACE(rtl::WideToAnsi(text));
        zad::TZadStatement& statement = NewStatement();
        ASSERT_EQ(statement.DeclareParameter(u"s", 0), 0);
        ASSERT_EQ(statement.SetParameterValue(u"s", u"abc", 3), 0);
        statement.SetResultModeFromArgument(0);
        ASSERT_EQ(statement.SetSqlText(text), 0);
        // The prepare succeeds although the value can never fit, since the conversion waits until
        // the value is used. The error therefore has to come out of Execute, as a result and not
        // as an exception.
        ASSERT_EQ(statement.Prepare(), 0) << Message();
        EXPECT_EQ(statement.Execute(), -60);
        EXPECT_EQ(LastError(), -zad::kMsgTypeMismatch);
    }
    // After the three failed commands u must be as the fixture filled it, so neither the INSERT
    // nor the UPDATE left half of its work.
    EXPECT_EQ(Sorted(Query(u"SELECT k, w FROM u")), Sorted({"1|10", "1|11", "3|30"}));
}

// A statement that ends badly must still give its file locks back. A second session on the same
// folder checks this from outside, by trying to write to the table the statement wrote to. The
// case runs twice: once where the failure is returned as a code and once where it leaves Execute
// as an exception.
TEST_F(ParameterTest, LocksEndAfterAFailedOrRaisingCommand) {
    zad::TZadLocalSession other;
    ASSERT_EQ(other.Open(42), 0);
    other.SetLocation(root);
    ASSERT_EQ(other.OpenDatabase(), 0);
    const int16_t slot =
        other.OpenTable("u", zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
    ASSERT_GT(slot, 0);
    // The INSERT writes, then the SELECT fails on a name it cannot read.
    zad::TZadStatement& statement = NewStatement();
    ASSERT_EQ(statement.SetSqlText(u"INSERT INTO u VALUES (9, 90); SELECT k FROM t WHERE EXISTS "
                                   u"(SELECT * FROM u WHERE w = 1 / 0)"),
              0);
    statement.SetResultModeFromArgument(2);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    // Lock lists name tables and end with -1. The INSERT writes a single table, so the write list
    // holds one entry and then the end mark, while the read list has at least one entry from the
    // SELECT.
    zad::TZadLockList read{}, write{}, others{};
    statement.BuildLockLists(read, write, others);
    EXPECT_GT(write[0], 0);
    EXPECT_EQ(write[1], -1);
    EXPECT_GT(read[0], 0);
    EXPECT_EQ(statement.Execute(), -60);
    zad::TZadRelation* table = other.GetRelation(static_cast<uint16_t>(slot));
    // The session gives an idle table's file lock back on its unlock
    // thread's next pass: a lock the statement kept would never go.
    auto writable = [&] {
        for (int attempt = 0; attempt < 400; ++attempt) {
            if (table->TryBeginWrite() >= 0) {
                table->EndWrite();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    EXPECT_TRUE(writable());

    // A correlated subquery that fails raises out of the execution.
    zad::TZadStatement& raising = NewStatement();
    raising.SetResultModeFromArgument(2);
    // The difference to the first text is u.k = t.k: the subquery now depends on the outer row and
    // is computed again for it, so its failure happens in the middle of reading the outer rows.
    ASSERT_EQ(raising.SetSqlText(u"INSERT INTO u VALUES (9, 90); SELECT k FROM t WHERE EXISTS "
                                 u"(SELECT * FROM u WHERE u.k = t.k AND w = 1 / 0)"),
              0);
    ASSERT_EQ(raising.Prepare(), 0) << Message();
    try {
        raising.Execute();
        // Reached just when Execute returns normally. Without this line a version that swallowed
        // the exception would pass unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const rtl::Exception& error) {
        EXPECT_STREQ(error.what(), "Fehler beim Neuberechnen der Anweisung");
    }
    EXPECT_TRUE(writable());
    other.Close();
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

// DELETE without WHERE empties the table, inside a transaction as one of
// its changes: before or after other writes to the table, a rollback brings
// every row back and a commit keeps the table empty.
TEST_F(WriteTest, EmptyingATableInATransactionIsUndoneByARollback) {
    const Lines rows = Sorted(Query(u"SELECT k, name FROM t"));
    ASSERT_EQ(rows.size(), 4u);
    struct Case {
        std::vector<const char16_t*> Statements;
        const char* Inside;  // the row count before the end
        bool Commit;
        Lines After;
    };
    // The order of the cases matters: the two that roll back leave the table full for the next
    // one, and the one that commits comes last. In the second case four rows plus one are renamed
    // and removed and one is added, so the count inside is 1 and the rollback must bring back the
    // old names too.
    const Case cases[] = {
        {{u"DELETE FROM t"}, "0", false, rows},
        {{u"INSERT INTO t VALUES (5, 'e', 5)", u"UPDATE t SET name = 'x'", u"DELETE FROM t",
          u"INSERT INTO t VALUES (6, 'f', 6)"},
         "1",
         false,
         rows},
        {{u"DELETE FROM t WHERE k = 2", u"DELETE FROM t", u"INSERT INTO t VALUES (7, 'g', 7)"},
         "1",
         true,
         {"7|g"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(zad::WideString(c.Statements.back())));
        ASSERT_EQ(session->StartTransaction(), 0) << Message();
        // The statements answer different row counts, so the check is just that none of them
        // fails.
        for (const char16_t* statement : c.Statements) ASSERT_GE(Run(statement), 0) << Message();
        // Read inside the transaction, where the session has to see its own emptied table together
        // with the rows written before or after.
        EXPECT_EQ(Query(u"SELECT COUNT(*) FROM t"), Lines{c.Inside});
        EXPECT_EQ(session->EndTransaction(c.Commit), 0) << Message();
        EXPECT_EQ(Sorted(Query(u"SELECT k, name FROM t")), c.After);
    }
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

TEST_F(SelectTest, AFullJoinKeepsItsUnmatchedRowsAfterAFailingWhere) {
    // The WHERE fails on the last left row and asks to advance the left
    // side; that ends it, and the right rows that never matched follow.
    EXPECT_EQ(
        Sorted(Query(
            u"SELECT u.k, t.k FROM u FULL JOIN t ON t.k = u.k AND u.w = 99 WHERE u.k IS NULL")),
        (Lines{"-|1", "-|2", "-|3", "-|4"}));
}

TEST_F(SelectTest, AFailingWhereSkipsNoRowAFullJoinStillNeeds) {
    ASSERT_EQ(Run(u"CREATE TABLE v (k INTEGER)"), 0) << Message();
    // The single value 11 makes the subquery hold for the pair (1, 11) and fail for (1, 10), which
    // are neighbours with the same left row.
    ASSERT_EQ(Run(u"INSERT INTO v VALUES (11)"), 1) << Message();
    const struct {
        const char16_t* Text;
        std::vector<std::string> Rows;
    } cases[] = {
        // A correlated subquery reads the right side: a failing row advances
        // by one step, and (1, 11) after (1, 10) is still tried.
        {u"SELECT t.k, u.w FROM t FULL JOIN u ON t.k = u.k "
         u"WHERE EXISTS (SELECT * FROM v WHERE v.k = u.w) OR t.name = 'b'",
         {"1|11", "2|-"}},
        // The WHERE fails (1, 10) on a left column: (1, 11) is skipped, yet
        // it matched, and is no unmatched right row.
        {u"SELECT t.k, u.w FROM t FULL JOIN u ON t.k = u.k "
         u"WHERE t.name = 'b' OR t.name IS NULL",
         {"2|-", "4|-"}},
        {u"SELECT t.k, u.w FROM u RIGHT JOIN t ON t.k = u.k WHERE u.w = 10 OR t.name = 'b'",
         {"1|10", "2|-"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        EXPECT_EQ(Sorted(Query(c.Text)), c.Rows);
    }
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

// Reads the table through a query and compares the column's size in the result with that in the
// table. No rows are inserted, as only the column sizes matter.
TEST_F(StatementTest, ALevelOneFloatGrowsByTwoBytesInAResult) {
    ASSERT_EQ(Create("alt", {Spec("f", kColumnFloat, 2)}, 1), 0) << Message();
    zad::TZadStatement& statement = NewStatement();
    ASSERT_EQ(Run(statement, u"SELECT f FROM alt WHERE f > 0"), 0) << Message();
    zad::TZadRelation* result = session->GetRelation(statement.GetResultRelationNo());
    zad::TZadRelation* table =
        session->GetRelation(static_cast<uint16_t>(session->FindRelation("alt")));
    ASSERT_NE(result, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(result->GetColumnSize(1), table->GetColumnSize(1) + 2);
}

}  // namespace
}  // namespace statementtest

namespace statementtest {
namespace {

// Notiz (Nr, Text) with the full-text index Volltext on Text, its words in
// Woerter: 1 "rote Rosen", 2 "gelbe Tulpen", 3 "rote Tulpen", 4 "Gras";
// Bestand (Nr) with 1..5.
class ContainsTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        // The word table comes first because the full-text index names it as its dictionary later
        // on. Three CREATE commands in one text add up to 0, since none of them counts rows.
        ASSERT_EQ(Run(u"CREATE TABLE Woerter LEVEL 5 (Wort VARCHAR(30), Id AUTOINC); "
                      u"CREATE TABLE Notiz LEVEL 5 (Nr INTEGER, Text VARCHAR(60)); "
                      u"CREATE TABLE Bestand LEVEL 5 (Nr INTEGER)"),
                  0)
            << Message();
        ASSERT_GE(Run(u"CREATE INDEX Wort ON Woerter (Wort)"), 0) << Message();
        ASSERT_GT(Open("Notiz"), 0);
        ASSERT_GT(Open("Bestand"), 0);
        // The four single-row INSERTs add up to 4, which proves that each of them ran.
        ASSERT_EQ(Run(u"INSERT INTO Notiz VALUES (1, 'rote Rosen'); "
                      u"INSERT INTO Notiz VALUES (2, 'gelbe Tulpen'); "
                      u"INSERT INTO Notiz VALUES (3, 'rote Tulpen'); "
                      u"INSERT INTO Notiz VALUES (4, 'Gras')"),
                  4)
            << Message();
        // Bestand gets one number more than Notiz has, so 5 is the row without a partner in joins
        // and subqueries. The digit is made by adding n to the character 0, which works for
        // one-digit numbers.
        for (int n = 1; n <= 5; ++n) {
            const std::u16string text =
                u"INSERT INTO Bestand VALUES (" + std::u16string(1, char16_t(u'0' + n)) + u")";
            ASSERT_EQ(Run(text), 1) << Message();
        }
        // Created after the rows are in place, so it has to take up the words already in the
        // table. The tests that write later depend on it being kept up to date from there on.
        ASSERT_GE(Run(u"CREATE FULLTEXTINDEX Volltext ON Notiz (Text) DICTIONARY Woerter"), 0)
            << Message();
    }
};

TEST_F(ContainsTest, QueriesFindTheRowsTheFullTextIndexHolds) {
    struct Case {
        const char16_t* Text;
        Lines Rows;
    };
    // AND binds more tightly than OR: 'Rosen' finds row 1, and Nr > 3 AND Nr < 9 adds row 4. A
    // word that stands nowhere gives an empty result and not an error. With two predicates over
    // the table, rote holds for 1 and 3 and Tulpen for 2 and 3, which leaves 3 for both and 1 for
    // the first alone.
    const Case cases[] = {
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN Notiz.*)", {"1", "3"}},
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN *)", {"1", "3"}},
        {u"SELECT Nr FROM Notiz WHERE NOT CONTAINS('rote' IN *)", {"2", "4"}},
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('Rosen' IN *) OR Nr = 4", {"1", "4"}},
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('Rosen' IN *) OR Nr > 3 AND Nr < 9", {"1", "4"}},
        {u"SELECT Nr FROM Notiz WHERE Nr > 1 AND CONTAINS('Tulpen' IN Notiz.*)", {"2", "3"}},
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('Nelken' IN *)", {}},
        // Each predicate keeps its own hits, also over one table.
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN *) AND CONTAINS('Tulpen' IN *)", {"3"}},
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN *) AND NOT CONTAINS('Tulpen' IN *)",
         {"1"}},
        {u"SELECT COUNT(*) FROM Notiz WHERE CONTAINS('Tulpen' IN *)", {"2"}},
        {u"SELECT DISTINCT Text FROM Notiz WHERE CONTAINS('rote' IN *)",
         {"rote Rosen", "rote Tulpen"}},
        {u"SELECT Notiz.Nr FROM Notiz, Bestand WHERE Notiz.Nr = Bestand.Nr AND "
         u"CONTAINS('Tulpen' IN Notiz.*)",
         {"2", "3"}},
        // Subqueries, correlated or not, and both sides of a set operation.
        {u"SELECT Nr FROM Bestand WHERE Nr IN (SELECT Nr FROM Notiz WHERE "
         u"CONTAINS('gelbe' IN Notiz.*))",
         {"2"}},
        {u"SELECT Nr FROM Bestand WHERE EXISTS (SELECT * FROM Notiz WHERE Notiz.Nr = Bestand.Nr "
         u"AND CONTAINS('rote' IN Notiz.*))",
         {"1", "3"}},
        {u"SELECT Nr FROM Bestand WHERE NOT EXISTS (SELECT * FROM Notiz WHERE "
         u"Notiz.Nr = Bestand.Nr AND CONTAINS('Tulpen' IN Notiz.*))",
         {"1", "4", "5"}},
        {u"SELECT Nr FROM Notiz WHERE CONTAINS('Rosen' IN *) UNION "
         u"SELECT Nr FROM Notiz WHERE CONTAINS('gelbe' IN *)",
         {"1", "2"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(Query(c.Text)), Sorted(c.Rows))
            << rtl::Cp1252ToUtf8(rtl::WideToAnsi(zad::WideString(c.Text)));
    }
}

TEST_F(ContainsTest, LetterCaseDecidesNoMatch) {
    // The dictionary's keyword index keeps case apart (the session's
    // comparison); rows 5 and 6 spell one word two ways, and the rebuild
    // counts both in one pass.
    ASSERT_EQ(Run(u"INSERT INTO Notiz VALUES (5, 'Eichenholz Tür'); "
                  u"INSERT INTO Notiz VALUES (6, 'eichenholz ÖL'); "
                  u"INSERT INTO Notiz VALUES (7, 'ÄPFEL und Straße'); "
                  u"INSERT INTO Notiz VALUES (8, 'äpfel übel STRASSE')"),
              4)
        << Message();
    // Rebuilds the index from the table, so the words of all eight rows are counted again in one
    // run. The searches below read this rebuilt state.
    ASSERT_GE(Run(u"UPDATE FULLTEXTINDEX Notiz.Volltext"), 0) << Message();
    struct Case {
        const char16_t* Condition;
        Lines Rows;
    };
    // The star stands for any ending and the question mark for one character, both without regard
    // to letter case. A minus excludes: äpfel finds 7 and 8, and Übel takes 8 away again because
    // that row contains übel.
    const Case cases[] = {
        {u"Eichenholz", {"5", "6"}},
        {u"eichenholz", {"5", "6"}},
        {u"EICHENHOLZ", {"5", "6"}},
        {u"eichen*", {"5", "6"}},
        {u"EICH?NHOLZ", {"5", "6"}},
        {u"tür", {"5"}},
        {u"TÜR", {"5"}},
        {u"öl", {"6"}},
        {u"Öl", {"6"}},
        {u"äpfel", {"7", "8"}},
        {u"Äpfel", {"7", "8"}},
        {u"ÜBEL", {"8"}},
        {u"äpfel -Übel", {"7"}},
        // ß stays itself: Straße and Strasse remain two words.
        {u"straße", {"7"}},
        {u"STRAßE", {"7"}},
        {u"strasse", {"8"}},
        {u"ROTE", {"1", "3"}},
    };
    for (const Case& c : cases) {
        const std::u16string text =
            u"SELECT Nr FROM Notiz WHERE CONTAINS('" + std::u16string(c.Condition) + u"' IN *)";
        EXPECT_EQ(Sorted(Query(text)), Sorted(c.Rows))
            << rtl::Cp1252ToUtf8(rtl::WideToAnsi(zad::WideString(c.Condition)));
    }
    // Row 6's words leave the index whatever spelling they were counted
    // under.
    EXPECT_EQ(Run(u"UPDATE Notiz SET Text = 'Buche' WHERE Nr = 6"), 1) << Message();
    // Rows 5 and 6 shared this word in two spellings. Removing it for row 6 must leave row 5
    // findable, and a word that stood in row 6 alone finds nothing any more.
    EXPECT_EQ(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('Eichenholz' IN *)"), Lines{"5"});
    EXPECT_EQ(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('öl' IN *)"), Lines{});
    EXPECT_EQ(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('BUCHE' IN *)"), Lines{"6"});
}

TEST_F(ContainsTest, AnOnConditionFindsTheRowsOfItsJoin) {
    struct Case {
        const char16_t* Text;
        Lines Rows;
    };
    // In the LEFT JOIN the search is part of the ON, so it decides on partners and not on rows: 1,
    // 4 and 5 stay with NULL. In the last case the ON compares no columns, so the one row with
    // Gras is paired with both numbers below 3.
    const Case cases[] = {
        {u"SELECT Bestand.Nr, Notiz.Nr FROM Bestand JOIN Notiz ON Notiz.Nr = Bestand.Nr AND "
         u"CONTAINS('rote' IN Notiz.*)",
         {"1|1", "3|3"}},
        {u"SELECT Bestand.Nr, Notiz.Nr FROM Bestand LEFT JOIN Notiz ON Notiz.Nr = Bestand.Nr "
         u"AND CONTAINS('Tulpen' IN Notiz.*)",
         {"1|-", "2|2", "3|3", "4|-", "5|-"}},
        {u"SELECT Bestand.Nr, Notiz.Nr FROM Bestand JOIN Notiz ON CONTAINS('Gras' IN Notiz.*) "
         u"AND Bestand.Nr < 3",
         {"1|4", "2|4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Sorted(Query(c.Text)), Sorted(c.Rows))
            << rtl::Cp1252ToUtf8(rtl::WideToAnsi(zad::WideString(c.Text)));
    }
}

// CONTAINS holds for one record; where no single record stands behind a
// value it is refused at prepare. FULLTEXTRANK is refused wherever it stands.
TEST_F(ContainsTest, PreparingRefusesWhatCannotBeComputed) {
    const int32_t before = session->CountOpenRelations();
    // Among the joins the asterisk alone is refused, where it could mean either table, while
    // Notiz.* in the same place is accepted in the test of ON conditions. Inside an aggregate, in
    // a select list, in HAVING, in SET and in VALUES the search is refused as well, although a
    // plain WHERE takes it.
    for (const char16_t* text : {
             u"SELECT Nr, CASE WHEN CONTAINS('rote' IN *) THEN 1 ELSE 0 END FROM Notiz",
             u"SELECT Text, COUNT(*) FROM Notiz GROUP BY Text HAVING CONTAINS('rote' IN *)",
             u"SELECT DISTINCT Text FROM Notiz HAVING CONTAINS('rote' IN *)",
             u"SELECT SUM(CASE WHEN CONTAINS('rote' IN *) THEN 1 ELSE 0 END) FROM Notiz",
             // The first ON is read before Notiz has a record.
             u"SELECT Bestand.Nr FROM Bestand JOIN Woerter ON CONTAINS('rote' IN Notiz.*) "
             u"JOIN Notiz ON Notiz.Nr = Bestand.Nr",
             u"SELECT Bestand.Nr FROM Bestand JOIN Notiz ON CONTAINS('rote' IN *)",
             u"UPDATE Notiz SET Nr = CASE WHEN CONTAINS('rote' IN *) THEN 1 ELSE 0 END",
             u"INSERT INTO Bestand VALUES (CASE WHEN CONTAINS('rote' IN Notiz.*) THEN 1 END)",
             u"SELECT Nr FROM Bestand WHERE Nr IN (SELECT CASE WHEN CONTAINS('rote' IN *) "
             u"THEN 1 END FROM Notiz)",
             u"SELECT FULLTEXTRANK(Nr, 'x') FROM Notiz",
             u"SELECT Nr FROM Notiz GROUP BY Nr, FULLTEXTRANK(Nr, 'x')",
             u"SELECT Nr FROM Notiz GROUP BY Nr HAVING FULLTEXTRANK(Nr, 'x') > 0",
             u"SELECT Nr FROM Notiz WHERE FULLTEXTRANK(Nr, 'x') > 0",
             u"SELECT Nr FROM Notiz GROUP BY Nr RASTER FROM FULLTEXTRANK(Nr, 'x') TO 3 STEP 1",
             u"SELECT Notiz.Nr FROM Notiz JOIN Bestand ON FULLTEXTRANK(Notiz.Nr, 'x') = Bestand.Nr",
             u"SELECT Nr FROM Bestand WHERE Nr IN (SELECT FULLTEXTRANK(Nr, 'x') FROM Notiz)",
             u"SELECT COUNT(*) FROM Notiz UNION SELECT FULLTEXTRANK(Nr, 'x') FROM Notiz",
             u"UPDATE Notiz SET Nr = FULLTEXTRANK(Nr, 'x')",
             u"INSERT INTO Bestand VALUES (FULLTEXTRANK(1, 'x'))",
             u"INSERT INTO Bestand SELECT FULLTEXTRANK(Nr, 'x') FROM Notiz",
         }) {
        const std::string shown = rtl::Cp1252ToUtf8(rtl::WideToAnsi(zad::WideString(text)));
        zad::TZadStatement& statement = NewStatement();
        statement.SetResultModeFromArgument(2);
        // The text must parse without an error, so the refusal belongs to the prepare and not to
        // the grammar.
        ASSERT_EQ(statement.SetSqlText(text), 0) << shown;
        EXPECT_EQ(statement.Prepare(), -52) << shown << ": " << Message();
        EXPECT_EQ(LastError(), -52) << shown;
        EXPECT_FALSE(statement.IsPrepared()) << shown;
        // The refused statement is still alive here, so the tables it had opened must have been
        // closed by the failed prepare itself.
        EXPECT_EQ(session->CountOpenRelations(), before) << shown;
    }
}

// The search word is a parameter without a value at prepare time. Hits found once and kept would
// give the rows of rote again for Gras, so each execution has to search anew.
TEST_F(ContainsTest, EachExecutionSearchesForTheCurrentText) {
    zad::TZadStatement& statement = NewStatement();
    ASSERT_EQ(statement.DeclareParameter(u"w", zad::kColumnString), 0);
    ASSERT_EQ(statement.SetSqlText(u"SELECT Nr FROM Notiz WHERE CONTAINS(:w IN Notiz.*)"), 0);
    statement.SetResultModeFromArgument(2);
    ASSERT_EQ(statement.Prepare(), 0) << Message();
    // The first element spells out its type because a list of bare braces gives the compiler
    // nothing to deduce; the others follow it.
    for (const auto& [word, rows] : {std::pair<std::u16string, Lines>{u"rote", {"1", "3"}},
                                     {u"Gras", {"4"}},
                                     {u"Tulpen", {"2", "3"}}}) {
        statement.SetParameterValue(u"w", word, static_cast<int32_t>(word.size()));
        ASSERT_GE(statement.Execute(), 0) << Message();
        EXPECT_EQ(Sorted(Result(statement)), rows) << rtl::WideToAnsi(word);
    }
}

TEST_F(ContainsTest, WriteStatementsTakeTheRowsTheSearchFinds) {
    // Changes the rows 2 and 3 to 12 and 13 while the search that selects them is in use. The
    // indexed text itself stays the same.
    EXPECT_EQ(Run(u"UPDATE Notiz SET Nr = Nr + 10 WHERE CONTAINS('Tulpen' IN *)"), 2) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT Nr FROM Notiz")), Sorted({"1", "12", "13", "4"}));
    // The search yields the numbers 1 and 13, as row 3 was renumbered before. Bestand then holds 1
    // twice and 13 once, which the two following queries confirm.
    EXPECT_EQ(Run(u"INSERT INTO Bestand SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN *)"), 2)
        << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT Nr FROM Bestand WHERE Nr > 5")), Sorted({"13"}));
    EXPECT_EQ(Query(u"SELECT COUNT(*) FROM Bestand WHERE Nr = 1"), Lines{"2"});
    // The deletion moves the last record into each gap; the words move along.
    EXPECT_EQ(Run(u"DELETE FROM Notiz WHERE CONTAINS('rote' IN Notiz.*)"), 2) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT Nr, Text FROM Notiz")), Sorted({"12|gelbe Tulpen", "4|Gras"}));
    // Searches after the deletion, when records may have changed their numbers: a hit pointing to
    // an old place would give the wrong row or none.
    EXPECT_EQ(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('Gras' IN *)"), Lines{"4"});
    EXPECT_EQ(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN *)"), Lines{});
}

TEST_F(ContainsTest, EveryResultKindAndATransactionsOwnWrites) {
    // Runs the same search once in each of the three result modes, which must not differ in their
    // rows.
    for (const int32_t mode : {0, 1, 2}) {
        EXPECT_EQ(Sorted(Query(u"SELECT * FROM Notiz WHERE CONTAINS('rote' IN *)", mode)),
                  Sorted({"1|rote Rosen", "3|rote Tulpen"}))
            << mode;
    }
    const auto rote = [&] {
        return Sorted(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('rote' IN *)"));
    };
    ASSERT_EQ(session->StartTransaction(), 0);
    EXPECT_EQ(Run(u"INSERT INTO Notiz VALUES (7, 'rote Nelken')"), 1) << Message();
    EXPECT_EQ(Run(u"UPDATE Notiz SET Text = 'blaue Rosen' WHERE Nr = 1"), 1) << Message();
    // Row 7 is new and row 1 no longer contains the word, both just inside the open transaction.
    // The index therefore has to answer from the session's own unwritten changes, and after the
    // rollback from the state before them.
    EXPECT_EQ(rote(), Sorted({"3", "7"}));
    ASSERT_EQ(session->EndTransaction(false), 0) << Message();
    EXPECT_EQ(rote(), Sorted({"1", "3"}));
}

TEST_F(ContainsTest, WithoutANameTheFirstFullTextIndexThereIsIsSearched) {
    ASSERT_GE(Run(u"CREATE FULLTEXTINDEX Zweit ON Notiz (Text) DICTIONARY Woerter"), 0)
        << Message();
    // Number 1 is free now; the search takes number 2.
    ASSERT_EQ(Run(u"DROP FULLTEXTINDEX Notiz.Volltext"), 0) << Message();
    EXPECT_EQ(Sorted(Query(u"SELECT Nr FROM Notiz WHERE CONTAINS('Tulpen' IN *)")),
              Sorted({"2", "3"}));
    ASSERT_EQ(Run(u"DROP FULLTEXTINDEX Notiz.Zweit"), 0) << Message();
    // With both indexes gone there is nothing to search. The query fails instead of giving no
    // rows, and the message carries a placeholder where an index name would stand.
    EXPECT_EQ(Run(u"SELECT Nr FROM Notiz WHERE CONTAINS('Tulpen' IN *)"), -60);
    EXPECT_EQ(LastError(), -6);
    EXPECT_NE(Message().find("<full-text index>"), std::string::npos) << Message();
}

// Statements in a transaction beside a second session of the same folder.
class TransactionWriteTest : public SelectTest {
protected:
    // The base fixture comes first, because the second session opens the same folder and needs the
    // tables to exist there.
    void SetUp() override {
        SelectTest::SetUp();
        other.Open(47);
        other.SetLocation(root);
        ASSERT_EQ(other.OpenDatabase(), 0);
    }
    // Takes things down in reverse: the second session lets go of the folder before the base
    // fixture ends its own part.
    void TearDown() override {
        other.Close();
        SelectTest::TearDown();
    }
    // Opens the table in the second session and gives access to it there, so the record locks and
    // counters a test reads are those the other session sees.
    zad::TZadTable& OtherTable(const std::string& name) {
        const int16_t slot = other.OpenTable(name, zad::WideString(), 0, zad::TZadLocalSession::kSystemFlags);
        EXPECT_GT(slot, 0);
        return *dynamic_cast<zad::TZadTable*>(other.GetRelation(static_cast<uint16_t>(slot)));
    }
    // Every file's bytes but the lock files'.
    std::map<std::string, std::string> Snapshot() const {
        std::map<std::string, std::string> files;
        for (const std::string& name : Files()) {
            if (name.ends_with(".net") || std::filesystem::is_directory(dir.File(name))) continue;
            std::ifstream in(dir.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    zad::TZadLocalSession other;
};

// Rows an UPDATE changes while its transaction holds the table: a record
// another session edits is refused as before, the others change, and the
// statement leaves no record lock of its own behind.
TEST_F(TransactionWriteTest, AnUpdateInATransactionHonoursOtherSessionsRecordLocks) {
    zad::TZadTable& t = OtherTable("t");
    // Record 2 is the row with k = 2, as the fixture inserts it second. The lock is taken before
    // the transaction begins, so it is already in place when the updates run.
    ASSERT_EQ(t.LockRecord(2, nullptr), 0);
    ASSERT_EQ(session->StartTransaction(), 0);
    // The first statement takes the write lock; the second runs under it.
    ASSERT_EQ(Run(u"UPDATE t SET v = 10 WHERE k = 1"), 1) << Message();
    EXPECT_LT(Run(u"UPDATE t SET v = 20 WHERE k = 2"), 0);
    EXPECT_EQ(LastError(), -105);
    ASSERT_EQ(Run(u"UPDATE t SET v = 30 WHERE k >= 3"), 2) << Message();
    // Every row the statements changed can be locked by the other session
    // at once: none is held by this one.
    t.UnlockRecord(2);
    // Checked before the commit, while the transaction still holds the table. Record 2 is left
    // out, since its UPDATE was refused and its lock belonged to the other session.
    for (int32_t n : {1, 3, 4}) {
        EXPECT_EQ(t.LockRecord(n, nullptr), 0) << n;
        t.UnlockRecord(n);
    }
    ASSERT_EQ(session->EndTransaction(true), 0) << Message();
    // The refused row keeps 2.5 while the others carry their new values: one failed statement
    // neither ends the transaction nor undoes its neighbours.
    EXPECT_EQ(Sorted(Query(u"SELECT k, v FROM t")), Sorted({"1|10", "2|2.5", "3|30", "4|30"}));
}

// The number an AUTOINC column draws in a transaction is written with the
// transaction: nothing reaches the files before the commit, a rollback
// leaves them as they were, and the numbering goes on after a commit.
TEST_F(TransactionWriteTest, ANumberDrawnInATransactionIsWrittenWithIt) {
    ASSERT_EQ(Run(u"CREATE TABLE Ziel LEVEL 5 (ID AUTOINC, Nummer INTEGER, PRIMARY KEY (ID))"), 0)
        << Message();
    ASSERT_EQ(Run(u"INSERT INTO Ziel (Nummer) VALUES (100)"), 1) << Message();
    // Taken after a finished INSERT, so the files already hold ID 1 and the counter that goes with
    // it. Later snapshots are compared with this state.
    const auto before = Snapshot();
    ASSERT_EQ(session->StartTransaction(), 0);
    ASSERT_EQ(Run(u"INSERT INTO Ziel (Nummer) VALUES (200)"), 1) << Message();
    EXPECT_EQ(Snapshot(), before);
    ASSERT_EQ(session->EndTransaction(false), 0) << Message();
    EXPECT_EQ(Snapshot(), before);

    ASSERT_EQ(session->StartTransaction(), 0);
    ASSERT_EQ(Run(u"INSERT INTO Ziel (Nummer) VALUES (300)"), 1) << Message();
    EXPECT_EQ(Snapshot(), before);
    ASSERT_EQ(session->EndTransaction(true), 0) << Message();
    ASSERT_EQ(Run(u"INSERT INTO Ziel (Nummer) VALUES (400)"), 1) << Message();
    // The row with 300 gets ID 2, the number the rolled-back INSERT had drawn, so a rollback
    // returns the number too. The INSERT after the commit goes on with 3.
    EXPECT_EQ(Sorted(Query(u"SELECT ID, Nummer FROM Ziel")), Sorted({"1|100", "2|300", "3|400"}));
    // Another session reads the committed numbering.
    zad::TZadTable& ziel = OtherTable("Ziel");
    // The second session opens the table only now and finds three records and 4 as the next
    // number, which shows that the counter reached the files and does not live in the first
    // session alone.
    EXPECT_EQ(ziel.GetRecordCount(), 3);
    EXPECT_EQ(ziel.GetNextRecordId(), 4);
}

}  // namespace
}  // namespace statementtest
