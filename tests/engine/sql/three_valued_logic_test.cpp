// NULL in search conditions: BETWEEN, IN over a list and over a subquery,
// ANY and ALL, AND and OR each give TRUE, FALSE or UNKNOWN as standard SQL
// does, as a CASE value, in WHERE and HAVING and under NOT, with and without
// an index on the tested column.
//
// t.k is the tested value: 1, 2, 3 and NULL; u.w holds 2 and NULL.

#include <gtest/gtest.h>

#include "tests/engine/sql/statement_fixture.h"

namespace statementtest {
namespace {

class ThreeValuedLogicTest : public StatementTest {
protected:
    void SetUp() override {
        StatementTest::SetUp();
        MakeTables();
        InsertRows({u"INSERT INTO t (k, name) VALUES (1, 'a')",
                    u"INSERT INTO t (k, name) VALUES (2, 'b')",
                    u"INSERT INTO t (k, name) VALUES (3, 'c')",
                    u"INSERT INTO t (name) VALUES ('d')", u"INSERT INTO u VALUES (1, 2)",
                    u"INSERT INTO u (k) VALUES (2)"});
    }

    // The truth of a condition for the rows a, b, c, d (k = 1, 2, 3, NULL):
    // T, F or U each, read as a CASE value.
    std::string Truths(const std::u16string& condition) {
        const std::vector<std::string> rows =
            Query(u"SELECT name, CASE WHEN " + condition + u" THEN 'T' WHEN NOT (" + condition +
                  u") THEN 'F' ELSE 'U' END FROM t");
        std::string truths;
        for (const std::string& row : Sorted(rows)) truths += row.substr(row.find('|') + 1);
        return truths;
    }

    // The names of the rows the condition passes in the query form (its
    // first column), sorted and joined.
    std::string Passing(const std::u16string& form, const std::u16string& condition) {
        std::string names;
        for (const std::string& row : Sorted(Query(form + condition))) {
            if (row.rfind("<failed", 0) == 0) return row;
            names += row.substr(0, row.find('|'));
        }
        return names;
    }

    // T, F or U for the rows a, b, c, d: the rows the form passes with the
    // condition, and with its negation.
    std::string Outcomes(const std::u16string& form, const std::u16string& condition) {
        const std::string passing = Passing(form, condition);
        const std::string failing = Passing(form, u"NOT (" + condition + u")");
        if (passing.rfind("<failed", 0) == 0) return passing;
        if (failing.rfind("<failed", 0) == 0) return failing;
        std::string truths;
        for (char row : std::string("abcd")) {
            truths += passing.find(row) != std::string::npos   ? 'T'
                      : failing.find(row) != std::string::npos ? 'F'
                                                               : 'U';
        }
        return truths;
    }
};

struct Case {
    const char16_t* Condition;
    const char* Truths;  // for k = 1, 2, 3, NULL
};

const Case kCases[] = {
    // BETWEEN: the AND of its two comparisons.
    {u"k BETWEEN 1 AND 2", "TTFU"},
    {u"k NOT BETWEEN 1 AND 2", "FFTU"},
    {u"k BETWEEN 2 AND NULL", "FUUU"},
    {u"k NOT BETWEEN 2 AND NULL", "TUUU"},
    {u"k BETWEEN NULL AND 2", "UUFU"},
    {u"k NOT BETWEEN NULL AND 2", "UUTU"},
    {u"k BETWEEN NULL AND NULL", "UUUU"},
    {u"2 BETWEEN k AND 3", "TTFU"},
    {u"2 BETWEEN 1 AND k", "FTTU"},
    {u"2 NOT BETWEEN 1 AND k", "TFFU"},
    // IN over constants and columns: the OR of its items.
    {u"k IN (1, 2)", "TTFU"},
    {u"k IN (NULL, 2)", "UTUU"},
    {u"k NOT IN (NULL, 2)", "UFUU"},
    {u"k IN (2, NULL)", "UTUU"},
    {u"k NOT IN (2, NULL)", "UFUU"},
    {u"k IN (1, NULL, 3)", "TUTU"},
    {u"k NOT IN (1, NULL, 3)", "FUFU"},
    {u"k IN (v, 2)", "UTUU"},
    {u"k NOT IN (v, 2)", "UFUU"},
    {u"k IN (k, 5)", "TTTU"},
    // IN, ANY and ALL over a subquery.
    {u"k IN (SELECT w FROM u)", "UTUU"},
    {u"k NOT IN (SELECT w FROM u)", "UFUU"},
    {u"k IN (SELECT w FROM u WHERE w IS NOT NULL)", "FTFU"},
    {u"k NOT IN (SELECT w FROM u WHERE w IS NOT NULL)", "TFTU"},
    {u"k IN (SELECT w FROM u WHERE w > 100)", "FFFF"},
    {u"k NOT IN (SELECT w FROM u WHERE w > 100)", "TTTT"},
    {u"k IN (SELECT DISTINCT w FROM u)", "UTUU"},
    {u"k IN (SELECT w FROM u WHERE u.k >= t.k)", "UUFF"},
    {u"k > ANY (SELECT w FROM u)", "UUTU"},
    {u"k > ALL (SELECT w FROM u)", "FFUU"},
    {u"k > ALL (SELECT w FROM u WHERE w > 100)", "TTTT"},
    {u"k < ALL (SELECT w FROM u WHERE w IS NOT NULL)", "TFFU"},
    {u"EXISTS (SELECT w FROM u WHERE w IS NULL)", "TTTT"},
    // AND and OR over unknowns.
    {u"k = 1 OR k > NULL", "TUUU"},
    {u"NOT (k > NULL OR k = 1)", "FUUU"},
    {u"NOT (k > NULL AND k = 1)", "UTTU"},
    {u"k > NULL AND k = 1", "UFFU"},
    {u"(k > NULL OR k = 3) AND k <> 2", "UFTU"},
};

TEST_F(ThreeValuedLogicTest, ConditionsOverNullFollowStandardSql) {
    for (bool indexed : {false, true}) {
        if (indexed) ASSERT_GE(Run(u"CREATE INDEX tk ON t (k)"), 0) << Message();
        for (const Case& c : kCases) {
            const std::u16string condition = c.Condition;
            SCOPED_TRACE(std::string(indexed ? "indexed: " : "") +
                         rtl::Cp1252ToUtf8(rtl::WideToAnsi(condition)));
            // WHERE keeps the true rows, WHERE NOT the false ones.
            EXPECT_EQ(Outcomes(u"SELECT name FROM t WHERE ", condition), c.Truths);
            if (condition.find(u"SELECT") == std::u16string::npos) {
                EXPECT_EQ(Truths(condition), c.Truths) << "as a CASE value";
            }
            statements.clear();  // each holds its result table open
        }
    }
}

// HAVING answers as WHERE does: over groups of one row each, over the rows
// of a DISTINCT list, and with the tested value an aggregate of the group
// (MAX(k) of a group of one row is its k), which a subquery cannot read as
// a column.
TEST_F(ThreeValuedLogicTest, HavingFollowsWhere) {
    const std::u16string grouped = u"SELECT name, k, v FROM t GROUP BY name, k, v HAVING ";
    const std::u16string distinct = u"SELECT DISTINCT name, k, v FROM t HAVING ";
    const std::u16string byName = u"SELECT name FROM t GROUP BY name HAVING ";
    for (const Case& c : kCases) {
        std::vector<std::u16string> queries = {grouped + c.Condition, distinct + c.Condition};
        const std::u16string condition = c.Condition;
        if (condition.rfind(u"k ", 0) == 0) {
            queries.push_back(byName + u"MAX(k)" + condition.substr(1));
        }
        for (const std::u16string& query : queries) {
            SCOPED_TRACE(rtl::Cp1252ToUtf8(rtl::WideToAnsi(query)));
            const size_t at = query.find(u"HAVING ") + 7;
            EXPECT_EQ(Outcomes(query.substr(0, at), query.substr(at)), c.Truths);
            statements.clear();
        }
    }
}

// Only WHERE and HAVING run their subqueries: one in a select item would
// have no rows to read and is refused, not answered as NULL.
TEST_F(ThreeValuedLogicTest, SubqueryPredicateOutsideWhereIsRefused) {
    for (const char16_t* text :
         {u"SELECT CASE WHEN k IN (SELECT w FROM u) THEN 1 ELSE 0 END FROM t",
          u"SELECT k FROM t WHERE CASE WHEN EXISTS (SELECT w FROM u) THEN 1 END = 1"}) {
        EXPECT_EQ(Run(text), -187) << Message();
        EXPECT_EQ(Message(), "Dieses Funktionsmerkmal wird nicht unterstützt");
    }
}

}  // namespace
}  // namespace statementtest
