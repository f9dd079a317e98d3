// The statement model over the session's two tables: after-parse, lists,
// check and bind, the accessors the execution layer uses, and copies.
//
//   t (relation 1): a, b LongInt, f Float, s string(20), ...
//   u (relation 2): a LongInt, x string(20)

#include <gtest/gtest.h>

#include "engine/language/calculation.h"
#include "engine/sql/sql_calculation.h"
#include "engine/sql/sql_data_commands.h"
#include "engine/sql/sql_definition_commands.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/support/fake_language.h"

namespace sqltest {
namespace {

using namespace zad;

// Each test gets a fresh session. Parsed gives the tree just as the parser built it, Query also
// runs AfterParse, and a test has to choose between them because AfterParse changes the shape of
// the tree.
class SqlStatementModelTest : public ::testing::Test {
protected:
    // Casts the statement to the class the test expects and moves the ownership over to that type.
    // EXPECT is used because ASSERT can't be used in a function that returns a value. The parser
    // is gone when this returns, so the trees are used without it.
    template <class T = TZadSqlCommand>
    std::unique_ptr<T> Parsed(std::u16string_view text) {
        TSqlParser parser;
        parser.SqlText = WideString(text);
        std::unique_ptr<TZadSqlCommand> statement = parser.FirstStatement(&db.session);
        auto* typed = dynamic_cast<T*>(statement.get());
        EXPECT_NE(typed, nullptr);
        statement.release();
        return std::unique_ptr<T>(typed);
    }

    std::unique_ptr<TZadSqlQuery> Query(std::u16string_view text) {
        auto query = Parsed<TZadSqlQuery>(text);
        // From here on a plain SELECT * FROM t prints as TABLE t and superfluous brackets are
        // gone. Tests that need a bracketed primary call Parsed instead.
        query->AfterParse();
        return query;
    }

    SqlSession db;
};

TEST_F(SqlStatementModelTest, AfterParseUnwrapsBracketsAndReadsPlainSelectsAsTables) {
    struct Case {
        std::u16string_view text;
        std::u16string_view sql;
        bool singleTable;
    };
    // Only a select of all columns from one table, with no further clause, becomes a table. The
    // alias in "t x" doesn't prevent that, but WHERE, DISTINCT, a list such as t.* or a second
    // table does. TOP 5 also prevents it although it isn't printed, so that row looks like a plain
    // select and still expects false.
    const Case cases[] = {
        {u"SELECT * FROM t", u"TABLE t", true},
        {u"((SELECT * FROM t))", u"TABLE t", true},
        {u"SELECT * FROM t x", u"TABLE t", true},
        {u"SELECT * FROM t WHERE (a = 1)", u"SELECT * FROM t WHERE a = 1", false},
        {u"SELECT DISTINCT * FROM t", u"SELECT DISTINCT * FROM t", false},
        {u"SELECT TOP 5 * FROM t", u"SELECT * FROM t", false},
        {u"SELECT t.* FROM t", u"SELECT t.* FROM t", false},
        {u"SELECT * FROM t, u", u"SELECT * FROM t, u", false},
        {u"SELECT * FROM t JOIN u ON t.a = u.a", u"SELECT * FROM t INNER JOIN u\n\rON (t.a = u.a)",
         false},
        {u"(SELECT * FROM t) UNION (SELECT * FROM u)", u"TABLE t UNION TABLE u", false},
        {u"((TABLE t INTERSECT (TABLE u)))", u"(TABLE t INTERSECT TABLE u) ", false},
        {u"SELECT a FROM t WHERE EXISTS ((SELECT * FROM u))",
         u"SELECT a FROM t WHERE Exists(TABLE u) ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(WideString(c.text)));
        auto query = Query(c.text);
        EXPECT_EQ(Narrow(query->GetSqlText()), Narrow(WideString(c.sql)));
        EXPECT_EQ(query->TableExpression->IsSingleTable(), c.singleTable);
    }
    // The printed text TABLE t no longer shows the alias, but the tree must still know it.
    auto aliased = Query(u"SELECT * FROM t x");
    EXPECT_EQ(aliased->GetCorrelationList(), u"\"x\"");
    EXPECT_EQ(aliased->GetTableList(), u"\"t\"");
}

TEST_F(SqlStatementModelTest, ListsNameTablesCorrelationsAndOpenNames) {
    auto query = Query(u"SELECT * FROM t a, u JOIN t b ON u.a = b.a UNION TABLE u");
    // The lists follow the order of the text and keep duplicates, since an entry stands for a
    // reference and not for a distinct table.
    EXPECT_EQ(query->GetTableList(), u"\"t\",\"u\",\"t\",\"u\"");
    EXPECT_EQ(query->GetCorrelationList(), u"\"a\",\"u\",\"b\",\"u\"");
    auto& select = *query->TableExpression->Term->Primary;
    // Once set, the open name takes the place of the table name in the lists: "t" becomes "t_1",
    // while the second reference to t keeps its own name.
    static_cast<TZadSqlSelectExpression&>(select).References.Item(0).OpenName = u"t_1";
    EXPECT_EQ(query->GetTableList(), u"\"t_1\",\"u\",\"t\",\"u\"");
    EXPECT_EQ(query->TableExpression->GetOpenNameList(), u"\"t_1\",\"u\",\"t\",\"u\"");
    // A result name does the same for a whole primary, here the TABLE u to the right of UNION.
    query->TableExpression->Right->Term->Primary->SetResultName(u"r");
    EXPECT_EQ(query->TableExpression->GetOpenNameList(), u"\"t_1\",\"u\",\"t\",\"r\"");

    // The target table comes first, then the tables of the source query.
    EXPECT_EQ(Parsed(u"INSERT INTO t SELECT * FROM u")->GetTableList(), u"\"t\",\"u\"");
    auto remove = Parsed(u"DELETE FROM \"a\"\"b\"");
    // A quote inside a name stays doubled in the list, so the name a"b can be told from two
    // entries.
    EXPECT_EQ(remove->GetTableList(), u"\"a\"\"b\"");
    // A command without a correlation name gives one empty quoted entry, not an empty list.
    EXPECT_EQ(remove->GetCorrelationList(), u"\"\"");
}

TEST_F(SqlStatementModelTest, CheckGivesCorrelationNamesTheOpenNames) {
    auto query = Query(
        u"SELECT x.s, y.* FROM t x JOIN u y ON x.a = y.a WHERE x.b > 1 GROUP BY x.s HAVING "
        u"COUNT(x.a) > 0 ORDER BY x.s DESC, y.x");
    // Check comes before Bind; it resolves the names and rewrites them in the tree, as the text
    // below shows.
    query->Check(db.Context(), 2);
    query->Bind(db.Context(), 0);
    EXPECT_TRUE(query->Bound);
    // The query keeps the address of the context, so the context has to outlive its use.
    EXPECT_EQ(query->Context, &db.Context());
    // x and y are replaced wherever they qualify a column, but the FROM clause keeps them as
    // aliases.
    EXPECT_EQ(Narrow(query->GetSqlText()),
              "SELECT t.s, u.* FROM t x INNER JOIN u y\n\rON (t.a = u.a) WHERE t.b > 1 GROUP BY "
              "t.s HAVING COUNT(t.a) > 0 ORDER BY t.s DESC, u.x");
    // The sort order as an index expression: a minus sign marks the descending column, and names
    // stand in ${}.
    EXPECT_EQ(query->OrderBy.GetOrderIndexText(), u"-${t.s}, ${u.x}");
    // A name no context relation has.
    EXPECT_EQ(ErrorCode([&] { Query(u"SELECT q FROM t")->Check(db.Context(), 2); }), 50);
}

TEST_F(SqlStatementModelTest, InsertAndUpdateBindTheirColumnsAndAssignInOrder) {
    db.AddRow("1", "2", "NULL", "NULL");
    db.GotoRow(1);
    // Parses and binds the column anew on each call and reads it from the current row, so it sees
    // what AssignValues has just written.
    const auto read = [&](const char16_t* column) {
        auto expression = ParseExpression(column);
        expression->Bind(db.Context(), 0, {}, nullptr);
        TZadVariant value;
        expression->EvaluateValue(value);
        return Show(value);
    };

    auto insert = Parsed<TZadSqlInsertCommand>(u"INSERT INTO t VALUES ('5', 7, 2.5, 8)");
    insert->Check(db.Context(), 2);
    // The command names no columns, so its four values go to the first four columns of t: a, b, f
    // and s. This is an ASSERT because the lines below index up to 3.
    ASSERT_EQ(insert->ColumnCount(), 4);
    EXPECT_EQ(insert->ColumnName(0), u"a");
    EXPECT_EQ(insert->ColumnName(3), u"s");
    // The constants took the types of their columns.
    EXPECT_EQ(insert->Value(0).ResultType, kColumnLongInt);
    // The number 8 is turned into a string here and '5' into a number above, which is why s later
    // reads as '8' with quotes.
    EXPECT_EQ(insert->Value(3).ResultType, kColumnString);
    insert->Bind(db.Context(), 0);
    insert->AssignValues();
    EXPECT_EQ(read(u"a"), "5");
    EXPECT_EQ(read(u"b"), "7");
    EXPECT_EQ(read(u"s"), "'8'");

    // b := a, then a := b sees the new b.
    auto update = Parsed<TZadSqlUpdateCommand>(u"UPDATE t SET b = a + 1, a = b WHERE a > 0");
    update->Check(db.Context(), 2);
    update->Bind(db.Context(), 0);
    EXPECT_TRUE(update->Condition->IsTrue());
    // a is 5 from the insert, so b becomes 5 + 1 = 6 and a then takes 6. Had the old b been used,
    // a would be 7.
    update->AssignValues();
    EXPECT_EQ(read(u"a"), "6");
    EXPECT_EQ(read(u"b"), "6");

    auto listed = Parsed<TZadSqlInsertCommand>(u"INSERT INTO u (x) VALUES (1)");
    listed->Check(db.Context(), 2);
    // The type comes from the named column x. Matching by position would have found a, a LongInt.
    EXPECT_EQ(listed->Value(0).ResultType, kColumnString);
    auto unknown = Parsed<TZadSqlInsertCommand>(u"INSERT INTO nix VALUES (1)");
    // An unknown table is noticed by Check and not by the parser, with the same code as an unknown
    // column.
    EXPECT_EQ(ErrorCode([&] { unknown->Check(db.Context(), 2); }), 50);

    auto source = Parsed<TZadSqlInsertCommand>(u"INSERT INTO t (a) SELECT a FROM u");
    // Replaces the source query by a table that holds its result; the column list stays.
    source->SetSourceTable(u"SplitQuery");
    EXPECT_EQ(source->GetSqlText(), u"INSERT INTO t (a) TABLE SplitQuery");
}

TEST_F(SqlStatementModelTest, ChecksAreStoredInTheLanguageOfTheTableLevel) {
    RegisterSqlLanguage();
    // Stands in for the classic language while this test runs, so that a check can be converted to
    // it.
    testsupport::FakeLanguageScope classic(kClassicLanguage);
    auto create = Parsed<TZadSqlCreateTableCommand>(
        u"CREATE TABLE n LEVEL 5 (a INTEGER, CONSTRAINT positiv CHECK (a > 1 AND s LIKE 'x%'))");
    // The first argument counts checks from 0, the second is the table level. At level 5 the
    // condition stays in SQL as written.
    auto sql = create->GetCheckDef(0, create->Level);
    EXPECT_EQ(sql->Name, "positiv");
    EXPECT_TRUE(sql->Condition->IsSqlLanguage());
    EXPECT_EQ(sql->Condition->Text, u"a > 1 AND s LIKE 'x%'");
    // The same check at level 4 is translated: column names go into ${} and the LIKE pattern 'x%'
    // becomes 'x*'.
    auto classicDef = create->GetCheckDef(0, 4);
    EXPECT_FALSE(classicDef->Condition->IsSqlLanguage());
    EXPECT_EQ(classicDef->Condition->Text, u"${a} > 1 AND ${s} LIKE 'x*'");

    // An ALTER without LEVEL has level 0; the caller gives the table's.
    auto alter = Parsed<TZadSqlAlterTableCommand>(u"ALTER TABLE t ADD CHECK (a <> 0)");
    // Passing the command's own 0 gives SQL, just as 5 does, so it does not count as a level below
    // 5. A caller must pass the table's real level to get the classic form.
    EXPECT_TRUE(alter->GetCheckDef(0, alter->Level)->Condition->IsSqlLanguage());
    EXPECT_FALSE(alter->GetCheckDef(0, 4)->Condition->IsSqlLanguage());
}

TEST_F(SqlStatementModelTest, ColumnDefinitionsFillNewTableColumns) {
    struct Case {
        std::u16string_view column;
        uint16_t type;
        int32_t parameter;  // -1: left as it was
        // Expected in spec.Text, whose use depends on the type: the pattern of an AUTOINC, with
        // [Nr] turned into ${Nr}, the ENUM values joined by commas without blanks, or the table of
        // a LINK. "?" means left as it was.
        std::string second;
        // NOT NULL gives 0 and other columns 0x20, except that AUTOINC without UNIQUE also gives
        // 0.
        uint8_t flags;
        // The DEFAULT is kept as text and not worked out, so 2 * 3 stays "2 * 3".
        std::string expression;
    };
    const Case cases[] = {
        {u"a INTEGER NOT NULL", kColumnLongInt, -1, "?", 0, "?"},
        {u"b VARCHAR(20) DEFAULT 'x'", kColumnString, 20, "?", 0x20, "'x'"},
        {u"c WCHAR(3) DEFAULT 2 * 3", kColumnWideString, 3, "?", 0x20, "2 * 3"},
        {u"d DOUBLE PRECISION(6)", kColumnFloat, 6, "?", 0x20, "?"},
        {u"e TIME(4) NOT NULL", kColumnTime, 4, "?", 0, "?"},
        {u"f AUTOINC('[Nr]-x', 5) UNIQUE", kColumnRecordId, 5, "${Nr}-x", 0x20, "?"},
        {u"g AUTOINC", kColumnRecordId, 1, "$1", 0, "?"},
        {u"h ENUM(Rot, Blau)", kColumnEnum, -1, "Rot,Blau", 0x20, "?"},
        {u"i LINK(Artikel)", kColumnLink, -1, "Artikel", 0x20, "?"},
        {u"j BOOLEAN", kColumnBoolean, -1, "?", 0x20, "?"},
        {u"Ein_sehr_langer_Spaltenname_von_mehr_als_vierzig_Zeichen INTEGER", kColumnLongInt, -1,
         "?", 0x20, "?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Narrow(WideString(c.column)));
        auto create =
            Parsed<TZadSqlCreateTableCommand>(u"CREATE TABLE n (" + WideString(c.column) + u")");
        TZadFieldSpec spec;
        // Marks the fields beforehand so that one left alone can be told from one set to zero or
        // empty. Flags start with all bits set, which proves that they are assigned and not just
        // added to.
        spec.Parameter = -1;
        spec.Text = u"?";
        spec.Expression = u"?";
        spec.Flags = 0xFF;
        // Columns are counted from 1 here, but from 0 in the Columns list used below.
        create->FillColumnDescription(1, spec);
        EXPECT_EQ(spec.Type, c.type);
        EXPECT_EQ(spec.Parameter, c.parameter);
        EXPECT_EQ(rtl::WideToAnsi(spec.Text), c.second);
        EXPECT_EQ(spec.Flags, c.flags);
        EXPECT_EQ(rtl::WideToAnsi(spec.Expression), c.expression);
        // The name is cut to 40 characters; the long one in the last row ends after "als".
        EXPECT_EQ(spec.Name, rtl::WideToAnsi(create->Columns[0]->Name.substr(0, 40)));
    }
    auto alter = Parsed<TZadSqlAlterTableCommand>(u"ALTER TABLE t DROP a, MODIFY b CHAR(8)");
    TZadFieldSpec spec;
    // A DROP has no column definition to copy, so the name stays empty. It still takes up a
    // number, which makes the MODIFY behind it number 2.
    alter->FillColumnDescription(1, spec);
    EXPECT_TRUE(spec.Name.empty());
    alter->FillColumnDescription(2, spec);
    EXPECT_EQ(spec.Name, "b");
    EXPECT_EQ(spec.Parameter, 8);
}

TEST_F(SqlStatementModelTest, CopiesAreDeepAndASelectKeepsItsTop) {
    auto query = Query(
        u"SELECT TOP 3 DISTINCT a x FROM t y LEFT JOIN u ON y.a = u.a WHERE a > 1 GROUP BY a "
        u"RASTER FROM 1 TO 5 STEP 1 HAVING COUNT(*) > 0 ORDER BY a DESC");
    auto copy = query->Clone();
    // Equal texts are not enough, since TOP and RASTER aren't printed. They are checked on the
    // members below.
    EXPECT_EQ(copy->GetSqlText(), query->GetSqlText());
    auto& original = *query->TableExpression->SingleSelect();
    auto& select = *copy->TableExpression->SingleSelect();
    EXPECT_EQ(select.Top, 3);
    EXPECT_TRUE(select.Distinct);
    EXPECT_TRUE(select.HasRaster());
    // Different addresses show that the copy has its own nodes. With shared ones, a change made to
    // one query, such as the renaming in Check, would show in the other.
    EXPECT_NE(select.Where.get(), original.Where.get());
    EXPECT_NE(select.References.Items[0].get(), original.References.Items[0].get());
    EXPECT_NE(select.References.Item(0).JoinCondition.get(),
              original.References.Item(0).JoinCondition.get());

    // A bracketed primary keeps its expression in a copy.
    auto nested = Parsed<TZadSqlQuery>(u"(TABLE t) UNION TABLE u");
    // Taken from Parsed, because AfterParse would have removed the brackets.
    auto primaryCopy = nested->TableExpression->Term->Primary->Clone();
    EXPECT_EQ(primaryCopy->GetSqlText(), u"(TABLE t) ");
}

TEST_F(SqlStatementModelTest, ColumnTypesAndTableReferencesComeFromTheCommandsTables) {
    auto query = Query(u"SELECT * FROM t, u x");
    uint16_t type = 0;
    EXPECT_TRUE(query->GetColumnType(u"u.x", type));
    EXPECT_EQ(type, kColumnString);
    // Braces around the table name are accepted as well.
    EXPECT_TRUE(query->GetColumnType(u"{t}.f", type));
    EXPECT_EQ(type, kColumnFloat);
    EXPECT_TRUE(query->GetColumnType(u"a", type));
    EXPECT_EQ(type, kColumnLongInt);
    EXPECT_FALSE(query->GetColumnType(u"nix", type));
    // Column x exists, but only in u, so the qualifier must be respected.
    EXPECT_FALSE(query->GetColumnType(u"t.x", type));

    EXPECT_TRUE(query->RefersToTable(u"u"));
    // The alias counts as a name of the table too.
    EXPECT_TRUE(query->RefersToTable(u"x"));
    // Directory and extension are ignored, so a full path finds t.
    EXPECT_TRUE(query->RefersToTable(u"C:\\daten\\t.dat"));
    EXPECT_FALSE(query->RefersToTable(u"v"));
    // A union is not taken as referring to its tables by name, although both appear in it.
    EXPECT_FALSE(Query(u"TABLE t UNION TABLE u")->RefersToTable(u"t"));
    EXPECT_TRUE(Parsed(u"DELETE FROM \"t.dat\"")->RefersToTable(u"t"));
}

TEST_F(SqlStatementModelTest, TheSelectHandsItsPartsOver) {
    auto query = Query(u"SELECT a, b c, t.* FROM t WHERE a = 1 HAVING b > 2");
    auto& select = *query->TableExpression->SingleSelect();
    EXPECT_TRUE(query->TableExpression->IsSingleSelect());
    // HAVING alone makes the rows one group; a DISTINCT list tests it row
    // by row.
    EXPECT_TRUE(select.IsGrouped());
    EXPECT_FALSE(
        Query(u"SELECT a FROM t WHERE a = 1")->TableExpression->SingleSelect()->IsGrouped());
    EXPECT_FALSE(Query(u"SELECT DISTINCT a FROM t HAVING a > 1")
                     ->TableExpression->SingleSelect()
                     ->IsGrouped());
    // Counted from 0. The element and its alias leave together, which keeps the list of aliases as
    // long as the list of elements.
    auto [element, alias] = select.RemoveElement(1);
    EXPECT_EQ(element->GetSqlText(), u"b");
    EXPECT_EQ(alias, u"c");
    EXPECT_EQ(select.ElementCount(), 2);
    EXPECT_EQ(select.Aliases.size(), 2u);
    // Moves the condition out, so the select has no WHERE afterwards, as the text below confirms.
    auto where = select.TakeWhere();
    EXPECT_EQ(where->GetSqlText(), u"a = 1");
    // Replaces the earlier HAVING b > 2 and does not join the two conditions.
    select.SetHaving(std::move(where));
    EXPECT_EQ(query->GetSqlText(), u"SELECT a, t.* FROM t HAVING a = 1");
    // A sum inside a larger expression is enough to make the select grouped.
    EXPECT_TRUE(Query(u"SELECT SUM(a) + 1 FROM t")->TableExpression->SingleSelect()->IsGrouped());
    EXPECT_TRUE(Query(u"SELECT a FROM t GROUP BY a")->TableExpression->SingleSelect()->IsGrouped());

    auto join = Query(u"SELECT * FROM t LEFT JOIN u ON t.a = u.a");
    auto& reference = join->TableExpression->SingleSelect()->References.Item(0);
    // Exchanging the tables must also turn LEFT into RIGHT, or the join would keep the unmatched
    // rows of the wrong table.
    reference.SwapSides();
    EXPECT_EQ(reference.JoinKind, kJoinRightOuter);
    EXPECT_EQ(reference.GetTableList(), u"\"u\",\"t\"");

    auto bracketed = Parsed<TZadSqlQuery>(u"(TABLE t) UNION TABLE u");
    // The cast is unchecked and relies on the bracketed primary, which is there because AfterParse
    // has not run.
    auto& simple =
        static_cast<TZadSqlTableSimplePrimitive&>(*bracketed->TableExpression->Term->Primary);
    // Hands over the query inside the brackets and leaves a reference to the named table in its
    // place, so the outer query can read a result stored under that name.
    auto nested = simple.TakeNested(u"SplitQuery");
    EXPECT_EQ(nested->GetSqlText(), u"TABLE t");
    EXPECT_EQ(simple.GetSqlText(), u"TABLE SplitQuery");
}

}  // namespace
}  // namespace sqltest
