// The statement grammar: every statement form parsed and printed, the
// syntax errors with their codes and places, and the fields of the
// data-definition statements.

#include <gtest/gtest.h>

#include "engine/sql/sql_data_commands.h"
#include "engine/sql/sql_definition_commands.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/sql/sql_fixture.h"
#include "tests/engine/sql/sql_statement_cases.h"

namespace sqltest {
namespace {

using namespace zad;

// Every statement of the text.
std::vector<std::unique_ptr<TZadSqlCommand>> Statements(std::u16string_view text) {
    // One parser reads the whole text, because it keeps its place between statements:
    // FirstStatement starts at the beginning and each NextStatement goes on behind the one before.
    // The null session means that the statements are only parsed here and never bound to tables. A
    // syntax error leaves as an exception, so the caller gets no partial list.
    TSqlParser parser;
    parser.SqlText = WideString(text);
    std::vector<std::unique_ptr<TZadSqlCommand>> statements;
    // The first result is stored without a check, so the list holds at least one entry. After
    // that, a null from NextStatement marks the end of the text.
    statements.push_back(parser.FirstStatement(nullptr));
    while (auto next = parser.NextStatement(nullptr)) statements.push_back(std::move(next));
    return statements;
}

// Parses a text that should hold exactly one statement and hands it to the caller. The size check
// does not stop the test, but front() stays valid because Statements puts in at least one entry;
// further statements are dropped with the local vector.
std::unique_ptr<TZadSqlCommand> Statement(std::u16string_view text) {
    auto statements = Statements(text);
    EXPECT_EQ(statements.size(), 1u);
    return std::move(statements.front());
}

// Parses one statement and returns it as the expected class T. On another class the failure shows
// the text and the result is null, so a caller that goes on to use the pointer relies on the class
// being right.
template <class T>
std::unique_ptr<T> StatementOf(std::u16string_view text) {
    std::unique_ptr<TZadSqlCommand> statement = Statement(text);
    auto* typed = dynamic_cast<T*>(statement.get());
    EXPECT_NE(typed, nullptr) << Narrow(WideString(text));
    if (typed == nullptr) return nullptr;
    // Ownership moves only after the cast succeeded. On the early return above, the first pointer
    // still owns the statement and frees it; without the release here both pointers would delete
    // it.
    statement.release();
    return std::unique_ptr<T>(typed);
}

// Names the statement by its dynamic type, in the words the case table uses. The first matching
// cast wins, so a class derived from another one in this list would have to be tested before its
// base. A class without a branch gives "?", which shows up as a mismatch in the comparing test.
std::string CommandOf(const TZadSqlCommand& command) {
    if (dynamic_cast<const TZadSqlQuery*>(&command)) return "query";
    if (dynamic_cast<const TZadSqlDeleteCommand*>(&command)) return "delete";
    if (dynamic_cast<const TZadSqlInsertCommand*>(&command)) return "insert";
    if (dynamic_cast<const TZadSqlUpdateCommand*>(&command)) return "update";
    if (dynamic_cast<const TZadSqlCreateTableCommand*>(&command)) return "create table";
    if (dynamic_cast<const TZadSqlAlterTableCommand*>(&command)) return "alter table";
    if (dynamic_cast<const TZadSqlCreateIndexCommand*>(&command)) return "create index";
    if (dynamic_cast<const TZadSqlCreateFulltextIndexCommand*>(&command)) return "create fulltext";
    if (dynamic_cast<const TZadSqlUpdateIndexCommand*>(&command)) return "update index";
    if (dynamic_cast<const TZadSqlDropCommand*>(&command)) return "drop";
    return "?";
}

// Runs the shared case table: each text has to give the expected statement class and the expected
// printed text. The printed text may differ from the input, since it is compared with the case's
// Sql field and not with its Text.
TEST(SqlStatementTest, EveryFormParsesAndPrintsItsText) {
    for (const TStatementCase& c : kStatementCases) {
        SCOPED_TRACE(Narrow(WideString(c.Text)));
        std::unique_ptr<TZadSqlCommand> statement = Statement(c.Text);
        EXPECT_EQ(CommandOf(*statement), c.Command);
        const WideString first = statement->GetSqlText();
        EXPECT_EQ(Narrow(first), Narrow(WideString(c.Sql)));
        // A statement that prints nothing leaves nothing to parse a second time, so only the class
        // and the empty text are checked for it.
        if (first.empty()) continue;
        // Printed, parsed and printed again: the same text.
        EXPECT_EQ(Narrow(Statement(first)->GetSqlText()), Narrow(first));
    }
    // ALL, ANY and SOME have no SQL text until binding made them EXISTS.
    EXPECT_EQ(Statement(u"SELECT a FROM t WHERE a > ALL (SELECT a FROM u) OR a = ANY (TABLE u)")
                  ->GetSqlText(),
              u"SELECT a FROM t WHERE <NOT YET IMPLEMENTED> OR <NOT YET IMPLEMENTED>");
}

// Looks at the fields of the select list directly, because the printed text alone would not show
// how an element is stored.
TEST(SqlStatementTest, TheSelectListKeepsElementsAliasesAndReferences) {
    // Returns a plain pointer into the query that holder owns. The next call with the same holder
    // frees that query, so the expression of an earlier call must not be used afterwards.
    const auto selectOf = [](std::u16string_view text, std::unique_ptr<TZadSqlQuery>& holder) {
        holder = StatementOf<TZadSqlQuery>(text);
        return holder->TableExpression->SingleSelect();
    };
    // The single owner for all the selects below. Each block finishes its checks before the next
    // selectOf call replaces the query.
    std::unique_ptr<TZadSqlQuery> query;
    TZadSqlSelectExpression* all = selectOf(u"SELECT * FROM a, b", query);
    ASSERT_EQ(all->ElementCount(), 1);
    // A bare star is stored as one element with neither a table name nor an expression. The
    // qualified star t.* differs from it only by its TableName, and an ordinary element has an
    // Expression.
    EXPECT_TRUE(all->Element(0).TableName.empty());
    EXPECT_EQ(all->Element(0).Expression, nullptr);
    // References holds the tables of the FROM clause, so the star counts as one element while a
    // and b count as two references.
    EXPECT_EQ(all->References.Count(), 2);
    TZadSqlSelectExpression* table = selectOf(u"SELECT t.*, t.x, \"u\".* FROM t, u", query);
    ASSERT_EQ(table->ElementCount(), 3);
    EXPECT_EQ(table->Element(0).TableName, u"t");
    EXPECT_EQ(table->Element(1).Expression->GetSqlText(), u"t.x");
    // The quotes of "u" belong to the spelling and not to the name, which is stored without them.
    EXPECT_EQ(table->Element(2).TableName, u"u");
    TZadSqlSelectExpression* aliased = selectOf(u"SELECT x y, x AS \"z w\", 1 FROM t v", query);
    // Aliases runs parallel to the elements and has an empty entry where none was given. AS is
    // optional: x y and x AS "z w" both set an alias, and the constant 1 leaves the third entry
    // empty.
    EXPECT_EQ(aliased->Aliases, (std::vector<WideString>{u"y", u"z w", u""}));
    EXPECT_EQ(aliased->References.Item(0).CorrelationName, u"v");
    EXPECT_EQ(selectOf(u"SELECT TOP 7 a FROM t", query)->Top, 7);
}

// The semicolon separates statements and may also follow the last one: the two statements here
// give two entries, without an empty third one for the text's end.
TEST(SqlStatementTest, StatementsEndWithASemicolonOrTheText) {
    auto two = Statements(u"SELECT * FROM t; DELETE FROM u;");
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(CommandOf(*two[1]), "delete");
    // An ALTER leaves the ";" to the statement loop.
    auto alter = Statements(u"ALTER TABLE t ADD a INTEGER; SELECT * FROM t");
    // If ALTER took the semicolon for itself or read past it, the SELECT would be lost or reported
    // as a syntax error.
    ASSERT_EQ(alter.size(), 2u);
    EXPECT_EQ(CommandOf(*alter[1]), "query");
}

// One faulty text with the error it has to raise. Code 56 is the unexpected token, the only code
// in the table whose rows may name a found text.
struct TErrorCase {
    std::u16string_view Text;
    int Code;
    // Counted from 1. When the text ends too early, the place is one behind the last character:
    // TABLE has five characters and fails at column 6.
    int Column;
    std::string Argument;  // the expected kind's text for code 56
    // The token met instead of the expected one. It is empty when the text ended there and for the
    // codes other than 56.
    std::string Found;
};

// Checks code, column and argument of each error, and for an unexpected token also the text that
// was found. The column is the start of the offending token: in SELECT TOP 1.5 the number begins
// at 12.
TEST(SqlStatementTest, SyntaxErrorsReportCodeAndPlace) {
    // The three texts reach the nesting limit in different ways: open brackets, a chain of UNIONs
    // and a chain of JOINs. The last two look flat when read, but they count as nesting too.
    const std::u16string deepBrackets = std::u16string(300, u'(') + u"TABLE t";
    std::u16string longUnion = u"TABLE t";
    std::u16string manyJoins = u"SELECT * FROM t";
    for (int i = 0; i < 300; ++i) {
        longUnion += u" UNION TABLE t";
        manyJoins += u" JOIN t ON a = b";
    }
    // The column points at the first token that cannot be accepted. In VALUES (1, 2, 3) for the
    // two columns a and b, that is the surplus 3 at column 36 and not the bracket or the
    // statement's start. For an argument such as <identifier>, the text stands for a kind of
    // token, while CASCADE or TO is the very word expected.
    const TErrorCase cases[] = {
        {u"SELECT TOP 1.5 * FROM t", 25, 12, "1.5", ""},
        {u"SELECT TOP x * FROM t", 56, 12, "<number>", "x"},
        {u"SELECT * FROM (a JOIN b ON a.x = b.x", 56, 37, ")", ""},
        {u"SELECT * FROM t UNION", 56, 22, "SELECT", ""},
        {u"SELECT a b.5 FROM t", 50, 12, "5", ""},
        {u"SELECT a FROM 5", 58, 15, "", ""},
        {u"SELECT * FROM t SELECT * FROM u", 56, 17, "<end of statement>", "SELECT"},
        {u"SELECT * FROM t ORDER BY", 56, 25, "<name of table, index, column etc.>", ""},
        {u"TABLE", 56, 6, "<name of table, index, column etc.>", ""},
        {u"CREATE TABLE t ENCRYPTION Blowfish (a INTEGER)", 56, 36, "PASSWORD", "("},
        {u"CREATE TABLE t PASSWORD 'geheim' (a INTEGER)", 56, 34, "ENCRYPTION", "("},
        {u"CREATE TABLE t ENCRYPTION Rot13 PASSWORD 'x' ()", 50, 27, "Rot13", ""},
        {u"CREATE TABLE t LANGUAGE DE ()", 56, 25, "<string>", "DE"},
        {u"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON DELETE SET NULL)", 56, 67,
         "CASCADE", "SET"},
        {u"CREATE TABLE t (a INTEGER, FOREIGN KEY (a) REFERENCES u ON INSERT CASCADE)", 56, 60,
         "DELETE", "INSERT"},
        {u"CREATE TABLE t (CONSTRAINT 5 CHECK (a > 1))", 56, 28, "<identifier>", "5"},
        {u"CREATE TABLE t (5)", 56, 17, "PRIMARY", "5"},
        {u"CREATE TABLE t (a INTEGER b INTEGER)", 56, 27, ",", "b"},
        {u"CREATE TABLE t (a NUMBER)", 56, 19, "<data type>", "NUMBER"},
        {u"CREATE VIEW v", 56, 8, "TABLE", "VIEW"},
        {u"ALTER t ADD a INTEGER", 56, 7, "TABLE", "t"},
        {u"ALTER TABLE t ADD 5", 56, 19, "<identifier>", "5"},
        {u"ALTER TABLE t RENAME a b", 56, 24, "TO", "b"},
        {u"INSERT INTO t (a, b) VALUES (1, 2, 3)", 150, 36, "3", ""},
        {u"INSERT INTO t VALUES 5", 56, 22, "(", "5"},
        {u"INSERT INTO t 5", 56, 15, "(", "5"},
        {u"INSERT INTO t (a) 5", 56, 19, "VALUES", "5"},
        {u"INSERT INTO t (a + 1) VALUES (1)", 56, 21, "<name of table, index, column etc.>", ")"},
        {u"UPDATE t SET a + 1 = 2", 56, 20, "<name of table, index, column etc.>", "="},
        {u"UPDATE INDEX t i", 56, 16, ".", "i"},
        {u"DROP TABLE", 58, 11, "", ""},
        {u"DROP t", 56, 6, "TABLE", "t"},
        {u"DROP INDEX t.5", 56, 14, "<name of table, index, column etc.>", "5"},
        {u"CREATE FULLTEXTINDEX f ON t (s) DICTIONARY 'd'", 56, 44, "<identifier>", "d"},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(Narrow(WideString(c.Text.substr(0, 80))));
        // The parsed statements are thrown away, since only the exception counts. Reaching the
        // line after the call means that the faulty text was accepted.
        try {
            Statements(c.Text);
            ADD_FAILURE() << "no error";
        } catch (const EZadSqlUnexpectedToken& e) {
            EXPECT_EQ(e.Code, c.Code);
            EXPECT_EQ(e.Column, c.Column);
            EXPECT_EQ(e.Argument, c.Argument);
            // The found text is the token's content: the dictionary name written as 'd' is
            // reported as d, without its quotes.
            EXPECT_EQ(e.FoundText, c.Found);
        } catch (const ESqlParser& e) {
            EXPECT_EQ(e.Code, c.Code);
            EXPECT_EQ(e.Column, c.Column);
            EXPECT_EQ(e.Argument, c.Argument);
            // The general exception carries no found text. A row that expects one would therefore
            // be incomplete here, and this check makes it fail instead of passing on code and
            // column alone.
            EXPECT_TRUE(c.Found.empty());
        }
    }
    // Nesting stops at its limit, wherever it comes from.
    for (const std::u16string& deep : {deepBrackets, longUnion, manyJoins}) {
        // The code tells the limit from an ordinary syntax error: the brackets are never closed,
        // and a missing bracket is otherwise reported as 56, as in the FROM row of the table.
        try {
            Statements(deep);
            ADD_FAILURE() << "no error";
        } catch (const ESqlParser& e) {
            EXPECT_EQ(e.Code, 25);
        }
    }
    // Sizes and levels go through the platform's integer conversion.
    EXPECT_THROW(Statements(u"CREATE TABLE t (a CHAR(1.5))"), rtl::EConvertError);
    // A fraction is refused here by the conversion and not by the grammar, so the exception is the
    // platform's own and has neither code nor column.
    EXPECT_THROW(Statements(u"CREATE TABLE t LEVEL 5.5 ()"), rtl::EConvertError);
    // 70000 is a whole number but does not fit into 16 bits, so the conversion fails on the range
    // as well as on the form.
    EXPECT_THROW(Statements(u"ALTER TABLE t LEVEL 70000"), rtl::EConvertError);
}

// The first statement shows the defaults and the column-level clauses, the second one the options
// and the table-level constraints.
TEST(SqlStatementTest, CreateTableRecordsColumnsKeysAndOptions) {
    auto create = StatementOf<TZadSqlCreateTableCommand>(
        u"CREATE TABLE t (a INTEGER NOT NULL, b VARCHAR(20) DEFAULT 'x', CONSTRAINT pk PRIMARY "
        u"KEY (a))");
    EXPECT_EQ(create->TableName, u"t");
    // Without a LEVEL clause a new table gets level 4. An ALTER without the clause has 0 instead,
    // as the ALTER test below checks.
    EXPECT_EQ(create->Level, 4);
    EXPECT_EQ(create->Encryption, kEncryptionDefault);
    EXPECT_EQ(create->RecordCapacity, 1'000'000);
    ASSERT_EQ(create->ColumnCount(), 2);
    const TZadSqlColumnDefinition& a = *create->Columns[0];
    EXPECT_EQ(a.Name, u"a");
    EXPECT_EQ(a.SqlType, kSqlTypeInteger);
    EXPECT_FALSE(a.Nullable);
    const TZadSqlColumnDefinition& b = *create->Columns[1];
    EXPECT_EQ(b.SqlType, kSqlTypeVarChar);
    EXPECT_EQ(b.Size, 20);
    // A column is nullable unless NOT NULL was written; a DEFAULT does not change that.
    EXPECT_TRUE(b.Nullable);
    ASSERT_NE(b.DefaultValue, nullptr);
    EXPECT_EQ(b.DefaultValue->GetSqlText(), u"'x'");
    ASSERT_EQ(create->Keys.GetCount(), 1);
    // The cast is unchecked and relies on Keys holding only candidate keys, that is primary and
    // unique ones. Foreign keys are kept in their own list, ForeignKeys.
    const auto& key = static_cast<const TZadCandidateKeyDef&>(*create->Keys.GetItem(0));
    EXPECT_EQ(key.Name, "pk");
    EXPECT_EQ(key.Primary, 1);
    EXPECT_EQ(key.Columns, std::vector<AnsiString>{"a"});

    // Also covers loose spellings the grammar accepts: a repeated option, the encryption name as a
    // string, a CHECK without a name and a comma behind the last table element.
    auto options = StatementOf<TZadSqlCreateTableCommand>(
        u"CREATE TABLE \"k.dat\" LEVEL 3 LEVEL 5 ENCRYPTION 'aes' PASSWORD 'geheim' LANGUAGE 'DE' "
        u"(x TIME(1), y TIME(4), z AUTOINC UNIQUE, CHECK (x IS NULL), CONSTRAINT fk FOREIGN KEY "
        u"(x, y) REFERENCES p (a, b) ON DELETE CASCADE ON UPDATE NO ACTION, UNIQUE (y, z),)");
    EXPECT_EQ(options->TableName, u"k.dat");
    // LEVEL was given twice, 3 and then 5, and the later one counts.
    EXPECT_EQ(options->Level, 5);
    EXPECT_EQ(options->Encryption, kEncryptionAes);
    EXPECT_EQ(options->Password, u"geheim");
    EXPECT_EQ(options->Language, u"DE");
    // The stored parameter need not be the number written: TIME(1) is recorded as 3, while TIME(4)
    // keeps its 4.
    EXPECT_EQ(options->Columns[0]->Parameter, 3);
    EXPECT_EQ(options->Columns[1]->Parameter, 4);
    EXPECT_TRUE(options->Columns[2]->Nullable);
    ASSERT_EQ(options->CheckCount(), 1);
    EXPECT_TRUE(options->Checks[0]->Name.empty());
    EXPECT_EQ(options->Checks[0]->Condition->GetSqlText(), u"x IS NULL");
    ASSERT_EQ(options->ForeignKeys.GetCount(), 1);
    const auto& foreign = static_cast<const TZadForeignKeyDef&>(*options->ForeignKeys.GetItem(0));
    EXPECT_EQ(foreign.Name, "fk");
    EXPECT_EQ(foreign.Columns, (std::vector<AnsiString>{"x", "y"}));
    EXPECT_EQ(foreign.ParentTable, "p");
    EXPECT_EQ(foreign.ParentColumns, (std::vector<AnsiString>{"a", "b"}));
    EXPECT_EQ(foreign.DeleteAction, kForeignKeyCascade);
    EXPECT_EQ(foreign.UpdateAction, kForeignKeyNoAction);
    // The first entry is the table-level UNIQUE (y, z), although the UNIQUE of column z stands
    // earlier in the text.
    const auto& unique = static_cast<const TZadCandidateKeyDef&>(*options->Keys.GetItem(0));
    EXPECT_EQ(unique.Primary, 0);
    EXPECT_EQ(unique.Columns, (std::vector<AnsiString>{"y", "z"}));
    // Naming None differs from leaving the clause out, which gives kEncryptionDefault in the first
    // statement above. The empty column list also parses.
    EXPECT_EQ(
        StatementOf<TZadSqlCreateTableCommand>(u"CREATE TABLE t ENCRYPTION None ()")->Encryption,
        kEncryptionNone);
}

// Column changes share one numbered list in the order of the text, while constraints go to lists
// of their own. Of the eight operations here, five are column changes. The last one, ADD COLUMN,
// follows without a comma, which is accepted.
TEST(SqlStatementTest, AlterTableKeepsItsChangesInOrder) {
    auto alter = StatementOf<TZadSqlAlterTableCommand>(
        u"ALTER TABLE t LEVEL 5 ADD a INTEGER, DROP COLUMN b, MODIFY c CHAR(20) NOT NULL, RENAME "
        u"d TO e, DROP CONSTRAINT k, ADD CONSTRAINT u UNIQUE (a), ADD CHECK (a > 0) ADD COLUMN "
        u"f BOOLEAN");
    EXPECT_EQ(alter->Level, 5);
    // Without an ENCRYPTION clause an ALTER carries kEncryptionNone, unlike a CREATE TABLE, which
    // carries kEncryptionDefault.
    EXPECT_EQ(alter->Encryption, kEncryptionNone);
    ASSERT_EQ(alter->ChangeCount(), 5);
    // The pair of names tells the kind of change: an empty old name is an ADD, an empty new name a
    // DROP, equal names a MODIFY and two different names a RENAME. A DROP and a RENAME define no
    // column, so their type is kSqlTypeNone.
    const std::u16string olds[] = {u"", u"b", u"c", u"d", u""};
    const std::u16string news[] = {u"a", u"", u"c", u"e", u"f"};
    const uint8_t types[] = {kSqlTypeInteger, kSqlTypeNone, kSqlTypeChar, kSqlTypeNone,
                             kSqlTypeBoolean};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(alter->OldName(i), olds[i]) << i;
        EXPECT_EQ(alter->NewName(i), news[i]) << i;
        EXPECT_EQ(alter->SqlType(i), types[i]) << i;
    }
    // ColumnDefinitions is numbered like the changes, so the dropped column b keeps its place with
    // a null entry. Code that walks the list has to expect that.
    EXPECT_EQ(alter->ColumnDefinitions[1], nullptr);
    EXPECT_EQ(alter->DroppedConstraints, std::vector<WideString>{u"k"});
    EXPECT_EQ(alter->Keys.GetCount(), 1);
    EXPECT_EQ(alter->CheckCount(), 1);

    auto rename = StatementOf<TZadSqlAlterTableCommand>(u"ALTER TABLE t RENAME a TO b");
    ASSERT_EQ(rename->ChangeCount(), 1);
    EXPECT_EQ(rename->OldName(0), u"a");
    EXPECT_EQ(rename->NewName(0), u"b");
    EXPECT_EQ(rename->SqlType(0), kSqlTypeNone);
    // Zero stands for no LEVEL clause.
    EXPECT_EQ(rename->Level, 0);
}

TEST(SqlStatementTest, IndexAndDropStatementsNameTheirIndexes) {
    auto index = StatementOf<TZadSqlCreateIndexCommand>(u"CREATE INDEX i ON t (a, b DESC)");
    // The key text wraps each column as ${name}, and DESC becomes a minus sign in front: b DESC
    // gives -${b}.
    EXPECT_EQ(index->GetIndexKeyText(), u"${a},-${b}");
    EXPECT_FALSE(index->Unique);
    EXPECT_EQ(index->TableName, u"t");
    EXPECT_TRUE(StatementOf<TZadSqlCreateIndexCommand>(u"CREATE UNIQUE INDEX i ON t (a)")->Unique);

    auto fulltext = StatementOf<TZadSqlCreateFulltextIndexCommand>(
        u"CREATE FULLTEXTINDEX f ON t (s, w) DICTIONARY d CREATE UPDATE");
    EXPECT_EQ(fulltext->IndexName, u"f");
    EXPECT_EQ(fulltext->Columns, (std::vector<WideString>{u"s", u"w"}));
    EXPECT_EQ(fulltext->Dictionary, u"d");
    // CREATE and UPDATE behind the dictionary's name are two separate flags, and both may be given
    // together.
    EXPECT_TRUE(fulltext->CreateDictionary);
    EXPECT_TRUE(fulltext->UpdateDictionary);

    auto all = StatementOf<TZadSqlUpdateIndexCommand>(u"UPDATE INDEX t.*");
    // The star is kept as the index name itself, so code that runs the statement has to tell "*"
    // from the name of a single index.
    EXPECT_EQ(all->IndexName, u"*");
    EXPECT_FALSE(all->FullText);
    auto one = StatementOf<TZadSqlUpdateIndexCommand>(u"UPDATE FULLTEXTINDEX t.f");
    EXPECT_EQ(one->IndexName, u"f");
    EXPECT_TRUE(one->FullText);

    // One class serves every DROP form, and IsIndexDrop separates the index forms from DROP TABLE.
    EXPECT_FALSE(StatementOf<TZadSqlDropCommand>(u"DROP TABLE t")->IsIndexDrop());
    auto drop = StatementOf<TZadSqlDropCommand>(u"DROP FULLTEXTINDEX t.f");
    EXPECT_TRUE(drop->IsIndexDrop());
    EXPECT_EQ(drop->TableName, u"t");
}

// Parses a real set of upgrade statements. For each ALTER TABLE it counts the operations in the
// text independently of the parser and compares that with the recorded changes, so a change lost
// without an error is noticed.
TEST(SqlStatementTest, TheStructureUpgradeParses) {
    for (std::u16string_view text : kUpgradeStatements) {
        SCOPED_TRACE(Narrow(WideString(text)));
        std::unique_ptr<TZadSqlCommand> statement;
        ASSERT_NO_THROW(statement = Statement(text));
        if (auto* alter = dynamic_cast<TZadSqlAlterTableCommand*>(statement.get())) {
            // One change per ADD or MODIFY.
            int operations = 0;
            // The two searches differ in the character before ADD, a space or a comma, so no ADD
            // is counted twice. The count fits only while the texts add columns, because an added
            // key or check is not a change in this list.
            for (size_t at = text.find(u" ADD "); at != std::u16string_view::npos;
                 at = text.find(u" ADD ", at + 1)) {
                ++operations;
            }
            for (size_t at = text.find(u",ADD "); at != std::u16string_view::npos;
                 at = text.find(u",ADD ", at + 1)) {
                ++operations;
            }
            // MODIFY is counted once at most, however often it occurs, so this expects no more
            // than one in a statement.
            if (text.find(u" MODIFY ") != std::u16string_view::npos) ++operations;
            EXPECT_EQ(alter->ChangeCount(), operations);
        }
    }
    // The table name is quoted because of its dot, and the last string holds letters outside
    // ASCII. Six columns have to meet six values.
    auto insert = StatementOf<TZadSqlInsertCommand>(
        u"INSERT INTO \"Steuersaetze.dat\" (Bezeichnung0,Bezeichnung1,Bezeichnung2,Satz0,Satz1,"
        u"Satz2) VALUES ('Steuerfrei','voller Satz','ermäßigter Satz',0,19,7)");
    EXPECT_EQ(insert->TableName, u"Steuersaetze.dat");
    EXPECT_EQ(insert->ColumnCount(), 6);
    EXPECT_EQ(insert->ValueCount(), 6);
}

}  // namespace
}  // namespace sqltest
