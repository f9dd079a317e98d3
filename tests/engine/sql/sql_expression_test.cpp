// Expressions and search conditions: parsed, bound over two level-4 tables
// and evaluated.

#include <gtest/gtest.h>

#include "engine/language/fulltext_result.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_std_function.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

using namespace zad;

// Every test starts with an empty SqlSession, because gtest builds a new fixture for each one;
// rows and parameters carry over only within a test. The helpers follow one path: parse the text,
// hand the tree the session's parameter list, bind it against the session's context, then
// evaluate. A bound tree reads the current row when it is evaluated, so one tree can be tried on
// several rows by moving the session between calls.
class SqlExpressionTest : public ::testing::Test {
protected:
    // The parameter list has to be set before Bind, since binding a parameter without one raises
    // 50. The callback is left empty, so a name the context does not know raises an error instead
    // of being looked up outside.
    std::unique_ptr<TZadExpression> Bound(const std::u16string& text, uint8_t mode = 0) {
        auto expression = ParseExpression(text);
        SetVariables(*expression, db.variables);
        expression->Bind(db.Context(), mode, {}, nullptr);
        return expression;
    }

    // Parses and binds anew on each call, so an error code caught around Eval may come from
    // parsing, binding or evaluating. Tests that mean binding alone call Bound instead.
    std::string Eval(const std::u16string& text) {
        auto expression = Bound(text);
        TZadVariant value;
        expression->EvaluateValue(value);
        return Show(value);
    }

    std::unique_ptr<TZadSearchCondition> BoundCondition(const std::u16string& text,
                                                        uint8_t mode = 0) {
        auto condition = ParseCondition(text);
        SetVariables(*condition, db.variables);
        condition->Bind(db.Context(), mode, {}, nullptr);
        return condition;
    }

    // The result starts as unknown, and whatever is neither true nor false is reported as
    // "unknown", so all three truth values can be told apart, which IsTrue cannot do.
    std::string Truth(const std::u16string& text, uint8_t mode = 0) {
        auto condition = BoundCondition(text, mode);
        TZadSqlLevels levels = {kSqlNoLevel, kSqlNoLevel, kSqlNoLevel};
        uint8_t truth = kSqlUnknown;
        condition->Evaluate(levels, truth);
        return truth == kSqlTrue ? "true" : (truth == kSqlFalse ? "false" : "unknown");
    }

    SqlSession db;
};

// The values tell the grouping apart: 8 - 3 - 2 would be 7 from the right, and 7 MOD 4 * 2 is (7
// MOD 4) * 2 = 6, not 7 MOD 8 = 7. The slash gives a float even where the division comes out even,
// as in 8 / 4 / 2, while DIV and MOD stay integer.
TEST_F(SqlExpressionTest, ArithmeticEvaluatesLeftToRightWithTheTypesOfItsOperands) {
    struct Case {
        std::u16string text;
        std::string value;
        uint8_t type;
    };
    const Case cases[] = {
        {u"8 - 3 - 2", "3", kColumnHugeInt},      {u"8 / 4 / 2", "1", kColumnFloat},
        {u"7 DIV 2", "3", kColumnHugeInt},        {u"7 MOD 4 * 2", "6", kColumnHugeInt},
        {u"1 / 2", "0.5", kColumnFloat},          {u"2 + 3 * 4", "14", kColumnHugeInt},
        {u"-(2 - 5) + 1.5", "4.5", kColumnFloat}, {u"'ab' || 'cd'", "'abcd'", kColumnWideString},
        {u"NULL", "NULL", kSqlTypeNull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        auto expression = Bound(c.text);
        // The result type is already known here, before any evaluation, because binding works it
        // out from the operands.
        EXPECT_EQ(expression->ResultType, c.type);
        TZadVariant value;
        expression->EvaluateValue(value);
        EXPECT_EQ(Show(value), c.value);
    }
}

// A difference of two dates is a whole number, but a date plus a fraction becomes a timestamp,
// because the fraction of a day needs a time part. Adding a whole number keeps the date. Mixing a
// narrow with a wide string widens the result.
TEST_F(SqlExpressionTest, ColumnTypesCombineByTheTableOfSums) {
    EXPECT_EQ(Bound(u"d - d")->ResultType, kColumnLongInt);
    EXPECT_EQ(Bound(u"d + 1.5")->ResultType, kColumnTimeStamp);
    EXPECT_EQ(Bound(u"d + 1")->ResultType, kColumnDate);
    EXPECT_EQ(Bound(u"tm - tm")->ResultType, kColumnFloat);
    EXPECT_EQ(Bound(u"ts - d")->ResultType, kColumnFloat);
    EXPECT_EQ(Bound(u"s + s")->ResultType, kColumnString);
    EXPECT_EQ(Bound(u"s + w")->ResultType, kColumnWideString);
    try {
        Bound(u"'a' - 'b'");
        FAIL() << "no error";
    } catch (const EZadEngine& e) {
        // Code 42 is for an operator that the common type of its operands does not have; 44 below
        // is for two types that cannot be brought together at all.
        EXPECT_EQ(e.Code(), 42);
        EXPECT_EQ(Narrow(e.Description()), "- & WideString");
    }
    try {
        Bound(u"a + s");
        FAIL() << "no error";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), 44);
        EXPECT_EQ(Narrow(e.Description()), "LongInt->string");
    }
    EXPECT_EQ(ErrorCode([&] { Bound(u"d * 2 + s"); }), 44);
}

TEST_F(SqlExpressionTest, ArithmeticFailuresRaiseTheSolversCodes) {
    EXPECT_EQ(ErrorCode([&] { Eval(u"1 DIV 0"); }), 178);
    EXPECT_EQ(ErrorCode([&] { Eval(u"1 / 0"); }), 178);
    EXPECT_EQ(ErrorCode([&] { Eval(u"'a' * 2"); }), 44);
}

// Mixed pairs are tried in both orders, since an unknown left side must not settle the result:
// NULL = 1 AND 1 = 0 is false and NULL = 1 OR 1 = 1 is true, both decided by the right side. NOT
// leaves unknown as it is.
TEST_F(SqlExpressionTest, AndOrNotFollowTheThreeTruthValues) {
    // 1 = 1 is true, 1 = 0 false, NULL = 1 unknown.
    const std::u16string t = u"1 = 1";
    const std::u16string f = u"1 = 0";
    const std::u16string n = u"NULL = 1";
    struct Case {
        std::u16string text;
        std::string truth;
    };
    const Case cases[] = {
        {t + u" AND " + t, "true"},
        {t + u" AND " + f, "false"},
        {t + u" AND " + n, "unknown"},
        {f + u" AND " + n, "false"},
        {n + u" AND " + f, "false"},
        {n + u" AND " + t, "unknown"},
        {t + u" OR " + n, "true"},
        {f + u" OR " + n, "unknown"},
        {n + u" OR " + f, "unknown"},
        {n + u" OR " + t, "true"},
        {f + u" OR " + f, "false"},
        {n + u" OR " + n, "unknown"},
        {u"NOT " + t, "false"},
        {u"NOT " + f, "true"},
        {u"NOT " + n, "unknown"},
        {u"NULL = NULL", "unknown"},
        {u"NOT (NULL = NULL)", "unknown"},
        {u"NOT (" + f + u" OR " + t + u")", "false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(Truth(c.text), c.truth);
    }
}

// AddRow takes the values of a, b, f and s in that order, so row 1 has a = 1, row 2 has a = 2 and
// s = 'ABC', and row 3 holds only NULLs. Rows are numbered from 1.
TEST_F(SqlExpressionTest, PredicatesOverNullsAndLists) {
    db.AddRow("1", "NULL", "NULL", "NULL");
    db.AddRow("2", "NULL", "NULL", "ABC");
    db.AddRow("NULL", "NULL", "NULL", "NULL");
    db.GotoRow(1);
    EXPECT_EQ(Truth(u"a IN (1, NULL)"), "true");
    EXPECT_EQ(Truth(u"a NOT IN (2, 3)"), "true");
    db.GotoRow(2);
    // With a = 2 the list holds no match, but its NULL could be one, so the answer is unknown
    // wherever the NULL stands. NOT IN stays unknown for the same reason, while a real match, as
    // in (NULL, 2), wins over the NULL.
    EXPECT_EQ(Truth(u"a IN (1, NULL)"), "unknown");
    EXPECT_EQ(Truth(u"a IN (NULL, 1)"), "unknown");
    EXPECT_EQ(Truth(u"a NOT IN (NULL, 1)"), "unknown");
    EXPECT_EQ(Truth(u"a IN (NULL, 2)"), "true");
    EXPECT_EQ(Truth(u"s LIKE 'a%'"), "false");
    EXPECT_EQ(Truth(u"s LIKE 'a%'", kBindIgnoreCase), "true");
    EXPECT_EQ(Truth(u"s LIKE '_B_'"), "true");
    EXPECT_EQ(Truth(u"s HAS 'BC'"), "true");
    EXPECT_EQ(Truth(u"s HAS 'bc'"), "false");
    // The bounds are not swapped: 10 AND 1 is an empty range, so rows 1 and 2 fail although both
    // values lie between 1 and 10. Row 3 is NULL and stays unknown.
    for (int row = 1; row <= 3; ++row) {
        db.GotoRow(row);
        EXPECT_EQ(Truth(u"a BETWEEN 10 AND 1"), row == 3 ? "unknown" : "false");
    }
    db.GotoRow(3);
    // A NULL text satisfies LIKE '%', unlike the other comparisons with NULL in this test, which
    // come out unknown.
    EXPECT_EQ(Truth(u"s LIKE '%'"), "true");
    EXPECT_EQ(Truth(u"a IS NULL AND NOT a IS NOT NULL"), "true");
    EXPECT_EQ(Truth(u"a BETWEEN 1 AND 2"), "unknown");
    db.GotoRow(2);
    // The first AND belongs to BETWEEN and the second joins the two predicates; a parser that
    // mixed them up could not read this text.
    EXPECT_EQ(Truth(u"a BETWEEN 1 AND 2 AND a NOT BETWEEN 3 AND 4"), "true");
}

// The long form "a = b OR (a IS NULL AND b IS NULL)" is folded into a single predicate, which
// shows as an empty Rest and its own Kind. It is true when both sides are NULL, where a plain
// equality would be unknown.
TEST_F(SqlExpressionTest, NullSafeEqualityIsFoundOnlyInItsExactForm) {
    db.AddRow("NULL", "NULL", "NULL", "NULL");
    db.AddRow("1", "NULL", "NULL", "NULL");
    db.GotoRow(1);
    auto condition = BoundCondition(u"a = b OR (a IS NULL AND b IS NULL)");
    ASSERT_EQ(condition->Rest, nullptr);
    EXPECT_EQ(condition->Term->Factor->Kind, kPredNullSafeEqual);
    EXPECT_TRUE(condition->IsTrue());
    // Only an equality may be folded. With <> the OR has a different meaning and must stay, but
    // NOT a <> b is an equality again and is folded. The two IS NULL tests may come in either
    // order.
    auto unequal = BoundCondition(u"a <> b OR (b IS NULL AND a IS NULL)");
    EXPECT_NE(unequal->Rest, nullptr);
    EXPECT_EQ(unequal->Term->Factor->Kind, kPredNotEqual);
    EXPECT_EQ(BoundCondition(u"NOT a <> b OR (b IS NULL AND a IS NULL)")->Term->Factor->Kind,
              kPredNullSafeEqual);
    db.GotoRow(2);
    EXPECT_FALSE(condition->IsTrue());

    // A negated IS NULL, or one on a column that is not part of the comparison, keeps the OR.
    // Folding either of them would change which rows qualify.
    auto kept = BoundCondition(u"a = b OR (a IS NULL AND NOT b IS NULL)");
    EXPECT_NE(kept->Rest, nullptr);
    EXPECT_EQ(kept->Term->Factor->Kind, kPredEqual);
    EXPECT_NE(BoundCondition(u"a = b OR (a IS NULL AND u.a IS NULL)")->Rest, nullptr);
}

// Brackets vanish where they do not change the meaning, so later steps see the flat condition.
// Under a NOT they are still printed, and the negation is kept as a flag on the factor.
TEST_F(SqlExpressionTest, AfterParseDropsBracketsButKeepsNegations) {
    auto negated = ParseCondition(u"NOT (a = 1)");
    EXPECT_TRUE(negated->Term->Factor->Negated);
    EXPECT_EQ(negated->GetSqlText(), u"NOT (a = 1)");
    auto brackets = ParseCondition(u"((a = 1 OR b = 2))");
    ASSERT_NE(brackets->Rest, nullptr);
    // The whole OR has moved up to the outermost condition: its second half is in Rest, and no
    // nested condition is left in the first factor.
    EXPECT_EQ(brackets->Term->Factor->Nested, nullptr);
    EXPECT_EQ(brackets->GetSqlText(), u"a = 1 OR b = 2");
    EXPECT_EQ(ParseCondition(u"x = 1 AND (((y = 2)))")->GetSqlText(), u"x = 1 AND y = 2");
}

// The other side of a comparison gives the type. The 5 compared with f is stored as a real number
// during binding, and :p takes both type and name from the column a. Parameter names are found
// regardless of case.
TEST_F(SqlExpressionTest, BindingConvertsConstantsAndTypesParametersOnce) {
    auto condition = BoundCondition(u"f > 5 AND a = :p");
    const TZadBooleanFactor& greater = *condition->Term->Factor;
    EXPECT_EQ(greater.Right->SingleFactor()->Value.Kind, kVariantReal);
    TZadSqlVariable* p = db.variables.FindByName(u"P");
    ASSERT_NE(p, nullptr);
    ASSERT_NE(p->Definition, nullptr);
    EXPECT_EQ(p->Definition->Type, kColumnLongInt);
    EXPECT_EQ(p->Definition->Name, "a");

    // Declared but never given a value.
    try {
        Eval(u"1 + :p");
        FAIL() << "no error";
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), 161);
        EXPECT_EQ(Narrow(e.Description()), ":p");
    }
    // The value is set on the session's variable, not in a tree, so the next expression bound with
    // the same list sees it: 1 + 41 = 42.
    p->Value.SetInteger(41);
    EXPECT_EQ(Eval(u"1 + :p"), "42");

    // An undeclared parameter is added without a type.
    BoundCondition(u":q IS NULL");
    // IS NULL compares with no column, so there is nothing to take a type from.
    ASSERT_NE(db.variables.FindByName(u"q"), nullptr);
    EXPECT_EQ(db.variables.FindByName(u"q")->GetType(), kSqlTypeUnset);
    // Without a parameter list a parameter is unknown.
    auto lone = ParseExpression(u":r");
    EXPECT_EQ(ErrorCode([&] { lone->Bind(db.Context(), 0, {}, nullptr); }), 50);
    EXPECT_EQ(ErrorCode([&] { Bound(u"nix + 1"); }), 50);
}

// An error of 0 means that binding raised nothing. The code depends on the target column: 44 for a
// boolean, 137 for a date, 140 for a time, 158 for a timestamp, 46 for a number and 50 for an
// enum. An enum also refuses the number 0, as its values here start at 1.
TEST_F(SqlExpressionTest, ConstantTextsConvertByTheirTargetColumn) {
    struct Case {
        std::u16string text;
        int error;
    };
    const Case cases[] = {
        {u"bo = 'Ja'", 0},          {u"bo = 'true'", 0},
        {u"bo = 'Nein'", 0},        {u"bo = 'False'", 0},
        {u"bo = 'Vielleicht'", 44}, {u"d = '31.01.2024'", 0},
        {u"d = '2024-13-45'", 137}, {u"tm = '12:30'", 0},
        {u"tm = 'mittags'", 140},   {u"ts = '31.01.2024_12:00'", 0},
        {u"ts = 'gestern'", 158},   {u"e = 'Gruen'", 0},
        {u"e = 'Gelb'", 50},        {u"e = 0", 50},
        {u"a = '12'", 0},           {u"a = '1x'", 46},
        {u"f = '1.5'", 0},          {u"f = '1,5'", 46},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(ErrorCode([&] { BoundCondition(c.text); }), c.error);
    }
    // The decimal comma that failed above is accepted once the mode allows locale forms.
    EXPECT_EQ(ErrorCode([&] { BoundCondition(u"f = '1,5'", kBindLocaleForms); }), 0);
    // Conversion happens in the tree itself: after binding, the constant no longer holds its text
    // but the stored form, 1 for 'Ja' and 2 for 'Gruen'.
    auto yes = BoundCondition(u"bo = 'Ja'");
    EXPECT_EQ(Show(yes->Term->Factor->Right->SingleFactor()->Value), "1");
    auto green = BoundCondition(u"e = 'Gruen'");
    EXPECT_EQ(Show(green->Term->Factor->Right->SingleFactor()->Value), "2");
    try {
        BoundCondition(u"bo = 'Vielleicht'");
    } catch (const EZadEngine& e) {
        EXPECT_EQ(Narrow(e.Description()), "\"Vielleicht\"->Boolean");
    }
}

// Missing arguments are filled in during binding and then show in the printed text, so Str(a)
// prints with six arguments.
TEST_F(SqlExpressionTest, CoreFunctionsTakeTheirDefaultsAndCheckTheirTables) {
    db.AddRow("3", "NULL", "2.5", "abc");
    db.GotoRow(1);
    auto str = Bound(u"Str(a)");
    EXPECT_EQ(str->GetSqlText(), u"Str(a, 0, 0, '', '', '')");
    // Width 6 with 2 decimals turns 2.5 into "2,50" with two blanks in front; the decimal sign is
    // a comma.
    EXPECT_EQ(Eval(u"Str(f, 6, 2)"), "'  2,50'");
    EXPECT_EQ(Eval(u"Length(s) + Pos('c', s)"), "6");
    EXPECT_EQ(Eval(u"LeftStr(s, 2) || Rechts(s, 1)"), "'abc'");
    EXPECT_EQ(Eval(u"Length(w)"), "NULL");
    // A constant number is measured by its digits, whereas the column b is refused when the call
    // is bound.
    EXPECT_EQ(Eval(u"Length(12345)"), "5");
    EXPECT_EQ(ErrorCode([&] { Bound(u"Length(b)"); }), 44);
    EXPECT_EQ(Eval(u"Year(MakeDate(2024, 2, 29))"), "2024");
    EXPECT_EQ(ErrorCode([&] { Eval(u"MakeDate(2023, 2, 29)"); }), 137);
    // The argument is a table name rather than a column, so a name that is not a table of the
    // context fails at binding.
    EXPECT_EQ(ErrorCode([&] { Bound(u"CurrentRecordId(v)"); }), 50);
    // The current id is one below the next one to be given out: 8 gives 7.
    db.t.SetNextRecordId(8);
    auto id = Bound(u"CurrentRecordId(t)");
    EXPECT_EQ(id->GetSqlText(), u"CurrentRecordId(t)");
    TZadVariant value;
    id->EvaluateValue(value);
    EXPECT_EQ(Show(value), "7");
    // Bound a second time, the table stays found.
    id->Bind(db.Context(), 0, {}, nullptr);
    EXPECT_EQ(id->GetSqlText(), u"CurrentRecordId(t)");
    // Texts that would not fit in memory are refused, not attempted.
    EXPECT_EQ(Eval(u"Length(NTimes('ab', 1000))"), "2000");
    EXPECT_EQ(ErrorCode([&] { Eval(u"NTimes('ab', 1000000000000)"); }), 43);
    EXPECT_EQ(ErrorCode([&] { Eval(u"FillStr('a', 'b', 1000000000000)"); }), 43);
    // A built-in SQL does not call.
    EXPECT_EQ(ErrorCode([&] { Eval(u"Soundex('x')"); }), 50);
}

// AddRow has no argument for e, so the row is read into a buffer of the table's record size,
// column 10 is set to 2 there and the record is written back. Str then prints the name of value 2.
// A cast to integer drops the names, and arithmetic on the enum itself is refused.
TEST_F(SqlExpressionTest, StrFormatsAnEnumColumnByItsNames) {
    db.AddRow("1", "NULL", "NULL", "NULL");
    std::vector<uint8_t> record(static_cast<size_t>(db.t.GetRecordSize()));
    db.t.ReadRecord(1, record.data());
    TZadVariant green;
    green.SetInteger(2);
    db.t.StoreValue(record.data(), 10, green);
    db.t.UpdateRecord(record.data(), nullptr, 1, nullptr);
    db.GotoRow(1);
    EXPECT_EQ(Eval(u"Str(e)"), "'Gruen'");
    EXPECT_EQ(Eval(u"Str(CAST(e AS INTEGER))"), "'2'");
    EXPECT_EQ(ErrorCode([&] { Bound(u"e + 0"); }), 44);
}

// Binding attaches a result with room for the table's two records but no hits in it; the test then
// marks record 2 by hand. The condition only asks whether the current record is marked, so no
// search runs here.
TEST_F(SqlExpressionTest, ContainsHoldsForTheHitsOfItsTable) {
    db.AddRow("1", "NULL", "NULL", "NULL");
    db.AddRow("2", "NULL", "NULL", "NULL");
    auto condition = BoundCondition(u"CONTAINS('wort' IN t.*)");
    // Must be fetched after binding, since binding is what puts the result in place.
    TZadFulltextResult* hits = db.at->GetFullTextResult();
    ASSERT_NE(hits, nullptr);
    EXPECT_EQ(hits->GetCount(), 2);
    hits->Include(2);
    db.GotoRow(1);
    EXPECT_FALSE(condition->IsTrue());
    db.GotoRow(2);
    EXPECT_TRUE(condition->IsTrue());
    // Any table: the context's current one; binding attaches a new result.
    db.Context().SetCurrentRelation(1);
    auto any = BoundCondition(u"NOT CONTAINS('wort' IN *)");
    // The current record is still 2, which the earlier result had marked, yet NOT CONTAINS holds:
    // the second binding started with an empty result. The result is therefore fetched again
    // before marking; hits belongs to the first one.
    EXPECT_TRUE(any->IsTrue());
    db.at->GetFullTextResult()->Include(2);
    EXPECT_FALSE(any->IsTrue());
    EXPECT_THROW(BoundCondition(u"CONTAINS('wort' IN v.*)"), ESqlCommand);
    EXPECT_EQ(ErrorCode([&] { BoundCondition(u"CONTAINS('wort' IN v.*)"); }), 50);
}

// The order matters: reset, then one Accumulate for each row while that row is current, then
// evaluate. Evaluating straight after the reset shows the value of an empty group, which is 0 for
// COUNT and NULL for the rest.
TEST_F(SqlExpressionTest, AggregatesAccumulateTheRowsOfAGroup) {
    db.AddRow("1", "NULL", "NULL", "NULL");
    db.AddRow("2", "NULL", "NULL", "NULL");
    db.AddRow("NULL", "NULL", "NULL", "NULL");
    struct Case {
        std::u16string text;
        std::string noRows;
        std::string allRows;
    };
    // NULLs are left out of everything but COUNT(*): the average is (1 + 2) / 2 = 1.5, not 3 / 3.
    // SUM(a) + 1 adds after the group is complete, giving 4; adding per row would give 5.
    const Case cases[] = {
        {u"SUM(a)", "NULL", "3"},    {u"COUNT(*)", "0", "3"},      {u"COUNT(a)", "0", "2"},
        {u"AVG(a)", "NULL", "1.5"},  {u"MAX(a)", "NULL", "2"},     {u"MIN(a)", "NULL", "1"},
        {u"MAX(b)", "NULL", "NULL"}, {u"SUM(a) + 1", "NULL", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        auto expression = Bound(c.text);
        EXPECT_TRUE(expression->HasAggregate());
        expression->ResetAggregate();
        TZadVariant value;
        expression->EvaluateValue(value);
        EXPECT_EQ(Show(value), c.noRows);
        for (int row = 1; row <= 3; ++row) {
            db.GotoRow(row);
            expression->Accumulate();
        }
        expression->EvaluateValue(value);
        EXPECT_EQ(Show(value), c.allRows);
    }
    // An aggregate anywhere in the expression makes it an aggregate one.
    for (const char16_t* text :
         {u"1 + SUM(a)", u"(COUNT(*))", u"-MAX(b) * 2", u"CASE WHEN COUNT(*) > 1 THEN 1 END"}) {
        EXPECT_TRUE(Bound(text)->HasAggregate()) << Narrow(text);
    }
    // The CASE alone does not count; without an aggregate inside, the expression stays an ordinary
    // one.
    EXPECT_FALSE(Bound(u"a + CASE WHEN b > 1 THEN 1 END")->HasAggregate());
    // Functions without arguments take rows in as well.
    auto scalar = Bound(u"CURRENT_DATE - CURRENT_DATE + COUNT(*)");
    scalar->ResetAggregate();
    scalar->Accumulate();
    TZadVariant one;
    scalar->EvaluateValue(one);
    // The dates cancel out to 0 and the single accumulated row counts 1.
    EXPECT_EQ(Show(one), "1");
    // Aggregates this model does not compute have no value.
    EXPECT_EQ(ErrorCode([&] { Eval(u"FIRST(a)"); }), 161);
    EXPECT_EQ(ErrorCode([&] { Eval(u"MAXN(a, 3)"); }), 161);
}

TEST_F(SqlExpressionTest, SqlFunctions) {
    struct Case {
        std::u16string text;
        std::string value;
    };
    // A CASE without ELSE that finds no branch gives NULL. Casting to BOOLEAN turns 5 into 1, and
    // casting 2.5 to INTEGER cuts it to 2. INT cuts towards zero and FRAC keeps the sign, so -3.75
    // leaves -0.75. SUBSTRING counts from 1: 'abcdef' FROM 3 FOR 2 is 'cd'. The year and month
    // text is computed as 2024 * 100 + 3 = 202403.
    const Case cases[] = {
        {u"CASE WHEN 1 = 0 THEN 'a' END", "NULL"},
        {u"CASE WHEN 1 = 0 THEN 'a' ELSE 'b' END", "'b'"},
        {u"CASE 2 WHEN 1 THEN 'a' WHEN 2 THEN 'b' END", "'b'"},
        {u"CAST('abcdef' AS VARCHAR(3))", "'abc'"},
        {u"CAST(5 AS BOOLEAN)", "1"},
        {u"CAST(0 AS BOOLEAN)", "0"},
        {u"CAST(2.5 AS INTEGER)", "2"},
        {u"CAST(7 AS VARCHAR(5)) || 'x'", "'7x'"},
        {u"TRIM(BOTH 'x' FROM 'xxaxx')", "'a'"},
        {u"TRIM(LEADING 'x' FROM 'xxaxx')", "'axx'"},
        {u"TRIM(TRAILING FROM '  a  ')", "'  a'"},
        {u"TRIM('  a  ')", "'a'"},
        {u"SUBSTRING('abcdef' FROM 3 FOR 2)", "'cd'"},
        {u"SUBSTRING('abcdef' FROM 3)", "'cdef'"},
        {u"SUBSTRING('abc' FROM 5)", "''"},
        {u"UPPER('abä') || LOWER('XY')", "'ABÄxy'"},
        {u"CHAR_LENGTH('abc') + LEN('')", "3"},
        {u"EXTRACT(YEAR FROM DATE '2024-03-05') * 100 + EXTRACT(MONTH FROM DATE '2024-03-05')",
         "202403"},
        {u"EXTRACT(WEEKDAYNAME FROM DATE '2024-03-04')", "'Montag'"},
        {u"EXTRACT(HOUR FROM TIMESTAMP '2024-03-05 12:34')", "12"},
        {u"FLOOR(2.5) + CEILING(2.5)", "5"},
        {u"LOG(0)", "NULL"},
        {u"INT(-3.7)", "-3"},
        {u"FRAC(-3.75)", "-0.75"},
        {u"SQRT(16)", "4"},
        {u"MAKEDATEX(2024, 1, 31) - DATE '2024-01-01'", "30"},
        {u"UPPER(NULL)", "NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        EXPECT_EQ(Eval(c.text), c.value);
    }
    // A negative root is an error, unlike LOG(0) above, which yields NULL.
    EXPECT_EQ(ErrorCode([&] { Eval(u"SQRT(-1)"); }), 43);
    EXPECT_EQ(ErrorCode([&] { Bound(u"CAST(a AS LONGVARCHAR)"); }), 44);
    EXPECT_EQ(ErrorCode([&] { Bound(u"CAST(a AS AUTOINC)"); }), 44);
    // The branches of a CASE must share a type, and this is checked while binding, whichever
    // branch would be taken.
    EXPECT_EQ(ErrorCode([&] { Bound(u"CASE WHEN a = 1 THEN 1 ELSE 'x' END"); }), 44);
    EXPECT_EQ(ErrorCode([&] { Eval(u"FULLTEXTRANK(s, 'x')"); }), 52);
}

// The prefix ends at the first wildcard. An escaped wildcard counts as a plain character and loses
// its escape, so a\%b% gives a%b. An escape of 0 means there is none, and a pattern without
// wildcards is returned whole.
TEST_F(SqlExpressionTest, LikeBoundsTakeTheLiteralPrefix) {
    EXPECT_EQ(TSqlStdFunction::LikePrefix(u"ab%c", 0), u"ab");
    EXPECT_EQ(TSqlStdFunction::LikePrefix(u"a\\%b%", u'\\'), u"a%b");
    EXPECT_EQ(TSqlStdFunction::LikePrefix(u"a_b", 0), u"a");
    EXPECT_EQ(TSqlStdFunction::LikePrefix(u"abc", 0), u"abc");

    auto upper = std::make_unique<TSqlStdFunction>(kFnLikeUpper);
    upper->AddArgument(ParseExpression(u"'ab%'"));
    upper->AddArgument(ParseExpression(u"''"));
    auto factor = std::make_unique<TZadSimpleFactor>();
    // The function moves into the factor and the factor into the expression, so the arguments have
    // to be added first and the old pointers are empty afterwards.
    factor->SetFunction(std::move(upper));
    auto expression = TZadExpression::OfFactor(std::move(factor));
    expression->Bind(db.Context(), 0, {}, nullptr);
    TZadVariant value;
    expression->EvaluateValue(value);
    // The upper bound is the prefix with padding behind it: 2 characters of "ab" and 255 more, the
    // last of them character 127.
    ASSERT_EQ(value.Str.size(), 257u);
    EXPECT_EQ(value.Str.substr(0, 2), u"ab");
    EXPECT_EQ(value.Str.back(), char16_t{127});
}

// Equals ignores the case of names but compares the whole tree: a is not a + b, and two different
// functions on the same column differ.
TEST_F(SqlExpressionTest, NamesCompareByCollationAndFollowARenamedTable) {
    EXPECT_TRUE(ParseExpression(u"t.a")->Equals(*ParseExpression(u"T.A")));
    EXPECT_FALSE(ParseExpression(u"a")->Equals(*ParseExpression(u"a + b")));
    EXPECT_FALSE(ParseExpression(u"UPPER(a)")->Equals(*ParseExpression(u"LOWER(a)")));

    auto condition = ParseCondition(u"t.a IN (t.b, 2) AND Length(t.s) = ta.a + a");
    // Only the exact qualifier t is replaced, also inside IN lists and function arguments. The
    // table ta, which merely starts with t, and the unqualified a stay untouched.
    condition->ReplaceName(u"t", u"u");
    EXPECT_EQ(condition->GetSqlText(), u"u.a IN (u.b, 2) AND Length(u.s) = ta.a + a");
    // Each table is listed once, in order of first use. The second t adds nothing, and neither
    // does the unqualified a.
    EXPECT_EQ(ParseExpression(u"t.a + Length(u.x) + t.b + a")->GetTableList(), u"t,u");
}

TEST_F(SqlExpressionTest, OperatorsNegateAndMirrorByTheirTable) {
    // Indexed by operator kind, with 0 where there is no counterpart. Negation swaps 1 with 2, 3
    // with 5, 6 with 9 and 7 with 8. Mirroring, for exchanged operands, swaps 6 with 8 and 7 with
    // 9 and leaves 3, 4 and 5 as they are. A new kind needs an entry in both tables.
    const uint8_t negated[] = {0, 2, 1, 5, 0, 3, 9, 8, 7, 6, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t mirrored[] = {0, 0, 0, 3, 4, 5, 8, 9, 6, 7, 0, 0, 0, 0, 0, 0, 0};
    for (uint8_t kind = 0; kind <= 16; ++kind) {
        EXPECT_EQ(TZadBooleanFactor::NegateOperator(kind), negated[kind]) << int(kind);
        // The high bit is set on purpose: mirroring must ignore it, so 0x86 gives 8 just as 6
        // does.
        EXPECT_EQ(TZadBooleanFactor::MirrorOperator(kind | 0x80), mirrored[kind]) << int(kind);
    }
}

TEST_F(SqlExpressionTest, OuterReferencesTakeTheirValueFromTheCallersVariable) {
    TZadSqlVariable outer(u"o.x", TZadColumnDef::CreateByType(kColumnLongInt, "x", 0));
    outer.Value.SetInteger(40);
    std::vector<std::u16string> asked;
    // Returning true with variable set resolves the name; returning false leaves it unknown, and
    // binding then fails with 50. The lambda also records the names it is asked for, so the test
    // can check when it is consulted.
    const TZadBindCallback callback = [&](TZadSqlCommand*, TZadSimpleFactor&,
                                          std::u16string_view name, TZadSqlVariable*& variable) {
        asked.emplace_back(name);
        if (name != u"o.x") return false;
        variable = &outer;
        return true;
    };
    auto expression = ParseExpression(u"o.x + 2");
    expression->Bind(db.Context(), 0, callback, nullptr);
    auto& factor = *expression->Term->Factor;
    // The factor takes its type from the variable's definition but still prints the original name,
    // so the text of the query does not change.
    EXPECT_TRUE(factor.IsOuterReference());
    EXPECT_EQ(factor.ResultType, kColumnLongInt);
    TZadVariant value;
    expression->EvaluateValue(value);
    EXPECT_EQ(Show(value), "42");
    EXPECT_EQ(expression->GetSqlText(), u"o.x + 2");
    // Bound again, the reference is resolved through the callback again.
    expression->Bind(db.Context(), 0, callback, nullptr);
    EXPECT_EQ(asked, (std::vector<std::u16string>{u"o.x", u"o.x"}));
    auto unknown = ParseExpression(u"p.y");
    EXPECT_EQ(ErrorCode([&] { unknown->Bind(db.Context(), 0, callback, nullptr); }), 50);

    // A column of this query that moves into a subquery is resolved outside.
    auto moved = ParseExpression(u"Abs(a) + (b)");
    // Once marked, a is no longer looked up among the columns of the session's tables although it
    // exists there. The callback refuses it, and binding stops before b is asked for, which is why
    // a is the last name recorded.
    moved->MarkOuterReferences();
    EXPECT_EQ(ErrorCode([&] { moved->Bind(db.Context(), 0, callback, nullptr); }), 50);
    EXPECT_EQ(asked.back(), u"a");
}

// Binding a = 7 ties the constant to the column a, so the constant knows where its value is to be
// stored. Assigning it changes a in the current row, and a newly bound expression reads 7.
TEST_F(SqlExpressionTest, AssignColumnValueWritesTheTargetColumn) {
    db.AddRow("1", "NULL", "NULL", "NULL");
    db.GotoRow(1);
    auto condition = BoundCondition(u"a = 7");
    auto& constant = *condition->Term->Factor->Right->SingleSimpleFactor();
    constant.AssignColumnValue(constant.Value);
    EXPECT_EQ(Eval(u"a"), "7");
    // A column number the table does not have is reported with 9999 instead of being written.
    constant.ColumnNo = 99;
    EXPECT_EQ(ErrorCode([&] { constant.AssignColumnValue(constant.Value); }), 9999);
}

// The same bound tree prints in two languages. In the core text, columns become ${a}, the LIKE
// wildcards % and _ become * and ?, and a text with a quote inside is put in double quotes.
TEST_F(SqlExpressionTest, TextsPrintAsSqlAndAsCoreLanguage) {
    struct Case {
        std::u16string text;
        std::u16string sql;
        std::u16string core;
    };
    const Case cases[] = {
        {u"s = 'O''Brien'", u"s = 'O''Brien'", u"${s} = \"O'Brien\""},
        {u"-ABS(a) < 0", u"-Abs(a) < 0", u"-Abs(${a}) < 0"},
        {u"a IN (1, 2)", u"a IN (1, 2)", u"${a} in [1, 2]"},
        {u"a BETWEEN 1 AND 10", u"a BETWEEN 1 AND 10", u"${a} VON 1 BIS 10"},
        {u"ts > TIMESTAMP '2024-01-31 12:00'", u"ts >  TIMESTAMP'2024-01-31 12:00'",
         u"${ts} > 31.01.2024_12:00:00.000"},
        {u"s LIKE 'a\\%_' ESCAPE '\\'", u"s LIKE 'a\\%_' ESCAPE '\\'", u"${s} LIKE 'a\\*?'"},
        {u"a IS NULL", u"a IS NULL", u"IsUndef(${a})"},
        {u"NOT a IS NOT NULL", u"NOT a IS NOT NULL", u"NOT NOT IsUndef (${a})"},
        {u"CASE WHEN a = 1 THEN 'x' END = 'x'", u"CASE WHEN a = 1 THEN 'x' END = 'x'",
         u"Choice(Sel(${a} = 1), 'x', NULL) = 'x'"},
        {u"CAST(a AS VARCHAR(5)) = 'x'", u"CAST(a AS VARCHAR(5)) = 'x'", u"(${a} AS String) = 'x'"},
        {u"a = :p", u"a = :p", u"NOT ${a}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        auto condition = BoundCondition(c.text);
        EXPECT_EQ(Narrow(condition->GetSqlText()), Narrow(c.sql));
        EXPECT_EQ(Narrow(condition->GetCoreText()), Narrow(c.core));
    }
    // The parameter has no value here. Equality with it can still be written as NOT ${a}, as in
    // the table above, but a less-than has no such form.
    EXPECT_EQ(ErrorCode([&] { BoundCondition(u"a < :p")->GetCoreText(); }), 44);
}

// Printing a bound tree, parsing and binding the text and printing again
// gives the same text: constants keep their quotes, parameters their colon.
TEST_F(SqlExpressionTest, PrintedTextsReadBackAsTheSameTree) {
    const std::u16string texts[] = {
        u"s = 'O''Brien'",
        u"-Abs(a) < 0",
        u"a IN (1, 2) AND b NOT IN (3)",
        u"a BETWEEN 1 AND 10",
        u"ts > TIMESTAMP '2024-01-31 12:00' OR d = DATE '2024-01-31' OR tm < TIME '12:30'",
        u"s LIKE 'a''%' ESCAPE ''''",
        u"a IS NULL OR NOT b IS NOT NULL",
        u"CASE WHEN a = 1 THEN 'x' ELSE s END = 'x'",
        u"CAST(a AS VARCHAR(5)) = 'x' AND CAST(f AS DECIMAL) > 1",
        u"bo = 'Ja' OR bo = TRUE",
        u"g = '{0B4F2A36-0D6E-4F2B-8C55-0E6B7A1F3D21}'",
        u"c = 'x' AND e = 'Rot' AND e = 2",
        u"a + :p > 3",
        u"a = 5 AND f = 1 AND s = 5",
        u"SUBSTRING(s FROM 2 FOR 3) = TRIM(w) AND EXTRACT(WEEK FROM d) = 3",
        u"a * -2 - -b DIV 3 MOD 2 > 0",
        u"NULL = a",
        u"COUNT(*) > 0 AND SUM(a) > 1",
        u"a = 1 AND (b = 2 OR f = 3)",
    };
    // Declared with a type beforehand, so that both rounds bind :p as the same LongInt parameter.
    db.variables.Add(std::make_unique<TZadSqlVariable>(
        u"p", TZadColumnDef::CreateByType(kColumnLongInt, "p", 0)));
    for (const std::u16string& text : texts) {
        SCOPED_TRACE(Narrow(text));
        // The second print is compared with the first, not with the source text, because the first
        // may already differ in spelling: a timestamp constant, for one, is printed with other
        // spacing than it was written with.
        const WideString first = BoundCondition(text)->GetSqlText();
        const WideString second = BoundCondition(first)->GetSqlText();
        EXPECT_EQ(Narrow(second), Narrow(first));
    }
}

// The current rows have t.a = 1 and u.a = 5. The result is -1 when the row passes, otherwise the
// level of the relation that decided the failure, 0 for t and 1 for u. A condition without
// columns, such as 1 = 2, gives kSqlNoLevel. In the last case both tables take part in 1 + 5 = 6,
// and level 0 is reported.
TEST_F(SqlExpressionTest, LevelsTellWhichRelationDecidedAFailedRow) {
    db.AddRow("1", "NULL", "NULL", "NULL");
    std::vector<uint8_t> record(static_cast<size_t>(db.u.GetRecordSize()));
    // The record is initialised before the one value is stored, so its other columns do not hold
    // leftovers of the buffer.
    db.u.InitRecord(record.data());
    TZadVariant five;
    five.SetInteger(5);
    db.u.StoreValue(record.data(), 1, five);
    db.u.AppendRecord(record.data(), nullptr);
    db.GotoRow(1);
    // Both tables need a current record, since the conditions read columns from each.
    db.au->GotoRecord(1);
    EXPECT_EQ(BoundCondition(u"t.a = 1 AND u.a = 4")->LevelTest(), 1);
    EXPECT_EQ(BoundCondition(u"t.a = 2 AND u.a = 5")->LevelTest(), 0);
    EXPECT_EQ(BoundCondition(u"u.a = 5 AND t.a = 1")->LevelTest(), -1);
    EXPECT_EQ(BoundCondition(u"1 = 2")->LevelTest(), kSqlNoLevel);
    EXPECT_EQ(BoundCondition(u"NOT (t.a + u.a = 6)")->LevelTest(), 0);
}

}  // namespace
}  // namespace sqltest
