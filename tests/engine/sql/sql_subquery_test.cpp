// Subquery predicates: the rewrite into EXISTS, its truth over rows,
// correlated subqueries recomputed only when an outer value changed, and
// names that follow a renamed outer table.
//
// The outer query reads t (relation 1), its subqueries u (relation 2), each
// in a context of its own, as the execution layer prepares them.

#include <gtest/gtest.h>

#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_subquery_comparison.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

using namespace zad;

// A result relation that is a result set and notes its row limit.
class LimitedResult : public testsupport::MemRelation, public IZadRowLimit {
public:
    using MemRelation::MemRelation;
    bool IsResultSet() override { return true; }
    // Only notes the limit and does not enforce it, so the relation still takes any number of
    // rows.
    void SetRowLimit(int32_t rows) override { RowLimit = rows; }
    // Stays 0 until somebody sets a limit, which lets a test see that it was set.
    int32_t RowLimit = 0;
};

// Holds one outer query and the relation that stands for its subquery's result. A test parses a
// predicate with Outer, connects both queries with Prepare and then asks Holds for the current row
// of t.
class SqlSubqueryTest : public ::testing::Test {
protected:
    // The result relation gets a single column only so that it can have records at all; the tests
    // look at whether it has rows and not at what they contain.
    SqlSubqueryTest() {
        outerContext.AddItem(1, db.at.get());
        outerContext.Session = &db.session;
        innerContext.AddItem(2, db.au.get());
        innerContext.Session = &db.session;
        result.AddColumn("n", kColumnLongInt);
        result.Activate(0);
    }

    // Appends one row to u. The columns go by number from 1, a first and x second, and the record
    // is initialised before any value is stored in it.
    void AddU(int32_t a, const char* x) {
        std::vector<uint8_t> record(static_cast<size_t>(db.u.GetRecordSize()));
        db.u.InitRecord(record.data());
        TZadVariant value;
        value.SetInteger(a);
        db.u.StoreValue(record.data(), 1, value);
        value.SetString(Wide(x));
        db.u.StoreValue(record.data(), 2, value);
        db.u.AppendRecord(record.data(), nullptr);
    }

    // SELECT * FROM t WHERE predicate; the predicate's node.
    TZadSqlSubQueryComparison& Outer(const std::u16string& predicate) {
        TSqlParser parser;
        parser.SqlText = u"SELECT * FROM t WHERE " + predicate;
        std::unique_ptr<TZadSqlCommand> statement = parser.FirstStatement(&db.session);
        // Replaces the query of an earlier call and frees it together with its predicates, so a
        // reference returned before is no longer valid. The unchecked cast relies on the text
        // above being a SELECT.
        outer.reset(static_cast<TZadSqlQuery*>(statement.release()));
        // Takes the first factor of the first term, so the subquery predicate has to come first in
        // the text. Whatever follows behind AND or OR is parsed but not returned.
        auto* comparison = dynamic_cast<TZadSqlSubQueryComparison*>(
            outer->TableExpression->SingleSelect()->Where->Term->Factor.get());
        EXPECT_NE(comparison, nullptr);
        return *comparison;
    }

    // Prepares outer query and subquery as the execution layer does; the
    // subquery's recomputation fills the result relation with the u rows
    // its WHERE holds for.
    void Prepare(TZadSqlSubQueryComparison& comparison) {
        // The order matters. The outer query is bound first, because this rewrites the predicate
        // and puts the comparison with the outer value into the subquery; binding the subquery
        // afterwards then covers the added names too. The outer command is set before either, so
        // that the subquery can refer to it.
        TZadSqlQuery& subquery = *comparison.SubQuery;
        subquery.SetOuterCommand(outer.get());
        subquery.SetVariables(&db.variables);
        outer->Bind(outerContext, 0);
        subquery.Bind(innerContext, 0);
        comparison.ResultRelation = &result;
        // The hook holds a reference to the subquery, which lives inside the outer query, so it
        // must not run after Outer was called again. It counts its runs, which is how a test sees
        // whether a kept result was used.
        subquery.SetRecalcHook([this, &subquery] {
            ++recalculations;
            // Rows from the previous outer value have to go first, or a predicate that held once
            // would go on holding.
            result.EmptyTable();
            TZadSearchCondition* where = subquery.TableExpression->SingleSelect()->Where.get();
            std::vector<uint8_t> record(static_cast<size_t>(result.GetRecordSize()));
            // First and Next return 0 as long as they stand on a row. The condition reads that
            // current row, so it is tested inside the loop.
            for (int16_t r = db.au->First(); r == 0; r = db.au->Next()) {
                if (where == nullptr || where->IsTrue())
                    result.AppendRecord(record.data(), nullptr);
            }
        });
    }

    // The outer values are brought up to date before the evaluation; otherwise a correlated
    // subquery would still answer for the previous row. An unknown truth value counts as not
    // holding, as in a WHERE clause.
    bool Holds(TZadSqlSubQueryComparison& comparison) {
        outer->UpdateOuterReferences();
        TZadSqlLevels levels = {kSqlNoLevel, kSqlNoLevel, kSqlNoLevel};
        uint8_t truth = kSqlUnknown;
        comparison.Evaluate(levels, truth);
        return truth == kSqlTrue;
    }

    // Declared first because the contexts, the result relation and the query all use it: members
    // are destroyed in reverse order, so it outlives them.
    SqlSession db;
    testsupport::FakeDbContext outerContext;
    testsupport::FakeDbContext innerContext;
    LimitedResult result{&db.services, 4, "r.dat"};
    std::unique_ptr<TZadSqlQuery> outer;
    int recalculations = 0;
};

// Compares the printed text after binding, which shows where the comparison went and how its
// operator changed.
TEST_F(SqlSubqueryTest, BindingRewritesEveryFormIntoExists) {
    struct Case {
        std::u16string predicate;
        std::u16string sql;
    };
    // The subquery's value moves to the left side, so the operator is mirrored: b > a becomes a <
    // b. For ALL it is negated as well and Exists gets a NOT, so b <> ALL becomes NOT Exists with
    // a = b. The comparison joins the WHERE, or the HAVING if the subquery has GROUP BY or HAVING,
    // and a condition already there is put in brackets behind it.
    const Case cases[] = {
        {u"b > ANY (SELECT a FROM u WHERE a > 0)",
         u"Exists(SELECT a FROM u WHERE a < b AND (a > 0)) "},
        // e >= x, the negation of the mirrored e < x: x > ALL holds when no e
        // reaches x.
        {u"b > ALL (SELECT a FROM u WHERE a > 0)",
         u"NOT Exists(SELECT a FROM u WHERE a >= b AND (a > 0)) "},
        {u"b IN (SELECT a FROM u)", u"Exists(SELECT a FROM u WHERE a = b) "},
        {u"b NOT IN (SELECT a + 1 FROM u)", u"NOT Exists(SELECT a + 1 FROM u WHERE a + 1 = b) "},
        {u"NOT b <= SOME (SELECT a FROM u)", u"NOT Exists(SELECT a FROM u WHERE a >= b) "},
        {u"b <> ALL (SELECT a FROM u)", u"NOT Exists(SELECT a FROM u WHERE a = b) "},
        {u"b = ANY (SELECT MAX(a) FROM u GROUP BY x)",
         u"Exists(SELECT MAX(a) FROM u GROUP BY x HAVING MAX(a) = b) "},
        {u"b < ANY (SELECT DISTINCT a FROM u HAVING a > 0)",
         u"Exists(SELECT DISTINCT a FROM u HAVING a > b AND (a > 0)) "},
        {u"EXISTS (SELECT * FROM u)", u"Exists(SELECT * FROM u) "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.predicate));
        TZadSqlSubQueryComparison& comparison = Outer(c.predicate);
        outer->Bind(outerContext, 0);
        EXPECT_EQ(Narrow(comparison.GetSqlText()), Narrow(c.sql));
        EXPECT_EQ(comparison.Kind, kPredExists);
        // The left operand now stands inside the subquery, so the rewritten predicate has none of
        // its own.
        EXPECT_EQ(comparison.Left, nullptr);
        // Once: binding again changes nothing.
        outer->Bind(outerContext, 0);
        EXPECT_EQ(Narrow(comparison.GetSqlText()), Narrow(c.sql));
    }
    // A subquery that is not one SELECT with an expression first.
    for (const std::u16string predicate : {u"b IN (SELECT a FROM u UNION SELECT a FROM u)",
                                           u"b > ALL (TABLE u)", u"b IN (SELECT * FROM u)"}) {
        SCOPED_TRACE(Narrow(predicate));
        // These texts parse without an error; only the rewrite during binding refuses them, since
        // there is no single expression to compare with.
        Outer(predicate);
        try {
            outer->Bind(outerContext, 0);
            ADD_FAILURE() << "no error";
        } catch (const ESqlCommand& e) {
            EXPECT_EQ(e.Code(), 187);
        }
    }
}

// Checks the rewrite by its meaning: the expected truth is worked out in plain C++ from the
// quantifier and compared with the evaluated predicate for every b from 0 to 4.
TEST_F(SqlSubqueryTest, TheRewrittenPredicatesHoldAsTheirQuantifiersSay) {
    for (int b = 0; b <= 4; ++b)
        db.AddRow(std::to_string(b).c_str(), std::to_string(b).c_str(), "NULL", "NULL");
    struct Case {
        std::u16string predicate;
        bool any;  // some a satisfies b op a; otherwise every a does
        bool (*op)(int, int);
    };
    const Case cases[] = {
        {u"b > ANY (SELECT a FROM u)", true, [](int x, int e) { return x > e; }},
        {u"b > ALL (SELECT a FROM u)", false, [](int x, int e) { return x > e; }},
        {u"b >= ALL (SELECT a FROM u)", false, [](int x, int e) { return x >= e; }},
        {u"b < ALL (SELECT a FROM u)", false, [](int x, int e) { return x < e; }},
        {u"b <= SOME (SELECT a FROM u)", true, [](int x, int e) { return x <= e; }},
        {u"b = ANY (SELECT a FROM u)", true, [](int x, int e) { return x == e; }},
        {u"b <> ALL (SELECT a FROM u)", false, [](int x, int e) { return x != e; }},
        {u"b IN (SELECT a FROM u)", true, [](int x, int e) { return x == e; }},
    };
    // The empty set is the edge case: ANY, SOME and IN hold for no b, while ALL holds for each
    // one.
    for (const std::vector<int>& set : {std::vector<int>{1, 3}, std::vector<int>{}}) {
        db.u.EmptyTable();
        for (const int a : set) AddU(a, "x");
        for (const Case& c : cases) {
            SCOPED_TRACE(Narrow(c.predicate) + " over " + std::to_string(set.size()) + " rows");
            TZadSqlSubQueryComparison& comparison = Outer(c.predicate);
            // Each predicate makes a new query, which has to be bound once. After that only the
            // row of t changes.
            Prepare(comparison);
            for (int b = 0; b <= 4; ++b) {
                // Rows are numbered from 1 and b starts at 0, so the value b stands in row b + 1.
                db.GotoRow(b + 1);
                // Starts from the answer for an empty set, and a single element can turn it. For b
                // > ALL over 1 and 3, b = 3 fails at the 3 and b = 4 holds; for b > ANY, b = 2
                // already holds through the 1.
                bool expected = !c.any;
                for (const int a : set) {
                    if (c.any && c.op(b, a)) expected = true;
                    if (!c.any && !c.op(b, a)) expected = false;
                }
                EXPECT_EQ(Holds(comparison), expected) << "b = " << b;
            }
        }
    }
}

// The outer value a correlated subquery uses is kept only when it is the
// very same: the collation alone takes "ABC" for "abc" and "Strasse" for
// "Straße", which LIKE tells apart.
TEST_F(SqlSubqueryTest, ACorrelatedSubqueryRunsAgainOnlyWhenItsOuterValueChanged) {
    AddU(1, "ABC");
    AddU(2, "Strasse");
    struct Row {
        const char* s;
        bool recalculated;
        bool holds;
    };
    // Each row is compared with the one before it. The second "abc" reuses the kept result, while
    // "ABC" has to run again and then matches the first row of u. Without the new run it would
    // wrongly keep the answer for "abc".
    const Row rows[] = {
        {"abc", true, false},
        {"abc", false, false},
        {"ABC", true, true},
        {"Straße", true, false},
        {"Strasse", true, true},
        {"Strasse", false, true},
        {"a b", true, false},
        {"a^b", true, false},
        // A NULL is never the same value (LIKE with a NULL pattern matches
        // every text here).
        {"NULL", true, true},
        {"NULL", true, true},
    };
    for (const Row& row : rows) db.AddRow("1", "1", "NULL", row.s);
    // Holds evaluates just the EXISTS factor, so a > 0 has no part in the expected values.
    TZadSqlSubQueryComparison& comparison =
        Outer(u"EXISTS (SELECT * FROM u WHERE x LIKE t.s) AND a > 0");
    Prepare(comparison);
    // Only the inner query depends on a value from outside. The outer one supplies it through a
    // single reference, t.s, whose variable is checked after every row.
    EXPECT_TRUE(comparison.SubQuery->IsCorrelated());
    EXPECT_FALSE(outer->IsCorrelated());
    ASSERT_EQ(outer->OuterReferences.size(), 1u);
    TZadSqlVariable& variable = *outer->OuterReferences[0]->Variable;
    EXPECT_EQ(variable.GetType(), kColumnString);
    for (size_t n = 0; n < std::size(rows); ++n) {
        SCOPED_TRACE(rows[n].s);
        db.GotoRow(static_cast<int32_t>(n + 1));
        // The counter runs on over all rows, so the difference shows whether this one row started
        // the subquery.
        const int before = recalculations;
        EXPECT_EQ(Holds(comparison), rows[n].holds);
        EXPECT_EQ(recalculations - before, rows[n].recalculated ? 1 : 0);
        // Evaluating clears the request to run again, whether or not the subquery ran for this
        // row.
        EXPECT_FALSE(comparison.SubQuery->NeedsRecalc);
        EXPECT_EQ(Show(variable.Value),
                  std::string(rows[n].s) == "NULL" ? "NULL" : "'" + std::string(rows[n].s) + "'");
    }
    // The first row after binding always runs the subquery.
    EXPECT_EQ(recalculations, 8);
}

TEST_F(SqlSubqueryTest, NamesInTheSubqueryFollowARenamedOuterTable) {
    TZadSqlSubQueryComparison& comparison = Outer(
        u"EXISTS (SELECT * FROM u JOIN t ON u.a = t.a WHERE u.a = t.a AND (t.b > 1 OR t.b < 0) "
        u"OR t.s = u.x)");
    // The new name has to reach every place in the subquery that refers to the outer t: the ON
    // condition, the WHERE and the bracketed part. The names of u stay as they are, and so does
    // the table name behind JOIN, which is not a column's qualifier.
    outer->TableExpression->SingleSelect()->Where->ReplaceName(u"t", u"t.x");
    EXPECT_EQ(Narrow(comparison.SubQuery->GetSqlText()),
              "SELECT * FROM u INNER JOIN t\n\rON (u.a = t.x.a) WHERE u.a = t.x.a AND (t.x.b > 1 "
              "OR t.x.b < 0) OR t.x.s = u.x");
}

// Works without a recalculation hook, so the truth depends only on the rows the relation already
// has.
TEST_F(SqlSubqueryTest, TheResultRelationDecides) {
    TZadSqlSubQueryComparison& comparison = Outer(u"b IN (SELECT a FROM u)");
    TZadSqlLevels levels = {kSqlNoLevel, kSqlNoLevel, kSqlNoLevel};
    uint8_t truth = kSqlUnknown;
    // Evaluating before a result relation is set is an error with code 7 and not simply false.
    EXPECT_EQ(ErrorCode([&] { comparison.Evaluate(levels, truth); }), 7);

    // Looks the relation up by name in the session. An unknown name raises code 50.
    comparison.SetResultName(db.session, u"u");
    EXPECT_EQ(comparison.ResultRelation, &db.u);
    EXPECT_EQ(ErrorCode([&] { comparison.SetResultName(db.session, u"nix"); }), 50);
    comparison.ResultRelation = &result;
    outer->Bind(outerContext, 0);
    // One row decides.
    EXPECT_EQ(result.RowLimit, 1);
    // An empty result makes the EXISTS false, and not unknown.
    comparison.Evaluate(levels, truth);
    EXPECT_EQ(truth, kSqlFalse);
    // The record is all zeros, since the mere presence of a row is enough.
    result.AppendRecord(std::vector<uint8_t>(static_cast<size_t>(result.GetRecordSize())).data(),
                        nullptr);
    comparison.Evaluate(levels, truth);
    EXPECT_EQ(truth, kSqlTrue);

    auto copy = comparison.Clone();
    auto& copied = static_cast<TZadSqlSubQueryComparison&>(*copy);
    // The copy has a subquery of its own with the same text, so changing or freeing one does not
    // touch the other.
    EXPECT_NE(copied.SubQuery, comparison.SubQuery);
    EXPECT_EQ(copied.GetSqlText(), comparison.GetSqlText());
    // Ownership goes to the caller, but the predicate keeps its plain pointer to the subquery. It
    // must therefore not be followed once the new owner has freed the query.
    std::unique_ptr<TZadSqlQuery> taken = comparison.TakeSubQuery();
    EXPECT_EQ(taken.get(), comparison.SubQuery);
    EXPECT_EQ(comparison.GetCoreText(), u"NOT YET IMPLEMENTED");
}

}  // namespace
}  // namespace sqltest
