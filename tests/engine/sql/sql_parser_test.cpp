// The scanner, the token table and the expression grammar.

#include <gtest/gtest.h>

#include "engine/sql/sql_case_operation.h"
#include "engine/sql/sql_fulltext_predicate.h"
#include "engine/sql/sql_parser.h"
#include "engine/sql/sql_std_function.h"
#include "platform/rtl/exceptions.h"
#include "tests/engine/sql/sql_fixture.h"

namespace sqltest {
namespace {

using namespace zad;

// The kinds and texts of the tokens of a text, up to its end.
std::vector<std::pair<uint8_t, std::string>> Tokens(const std::u16string& text,
                                                    bool positional = false) {
    TSqlParser parser;
    parser.SqlText = text;
    parser.PositionalParameters = positional;
    // Start already scans the first token, so the loop looks at TokenKind before it calls Scan.
    // The end token itself is not listed.
    parser.Start(nullptr);
    std::vector<std::pair<uint8_t, std::string>> tokens;
    while (parser.TokenKind != tkEndOfText) {
        tokens.emplace_back(parser.TokenKind, Narrow(parser.TokenText));
        parser.Scan();
    }
    return tokens;
}

uint8_t KindOf(const std::u16string& text) {
    const auto tokens = Tokens(text);
    // A text that breaks into several tokens, or into none, gives tkNone, so a keyword cut in two
    // cannot pass for its first part.
    return tokens.size() == 1 ? tokens[0].first : uint8_t{tkNone};
}

TEST(SqlScannerTest, EveryEntryOfTheTokenTableScansAsItsKind) {
    // The token table is laid out in ranges, and the loops of this test rely on their bounds:
    // keywords from 0, then type names up to kSqlFirstSpecialText, and symbols from
    // kSqlFirstSymbol to the end.
    for (int i = 0; i < kSqlKeywordCount; ++i) {
        const std::u16string word = Wide(std::string(SqlTokenTable[i].Text));
        SCOPED_TRACE(Narrow(word));
        EXPECT_EQ(KindOf(word), SqlTokenTable[i].Value);
        std::u16string lower = word;
        for (char16_t& ch : lower) {
            // Adding 32 turns A (65) into a (97); underscores and digits stay as they are. The
            // lower-case word must give the same kind.
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
        }
        EXPECT_EQ(KindOf(lower), SqlTokenTable[i].Value);
    }
    // Data type and function names are no keywords.
    for (int i = kSqlFirstTypeName; i < kSqlFirstSpecialText; ++i) {
        SCOPED_TRACE(std::string(SqlTokenTable[i].Text));
        EXPECT_EQ(KindOf(Wide(std::string(SqlTokenTable[i].Text))), tkIdentifier);
    }
    for (int i = kSqlFirstSymbol; i < kSqlTokenTableSize; ++i) {
        const std::string symbol(SqlTokenTable[i].Text);
        SCOPED_TRACE(symbol);
        // Two symbols cannot be scanned alone: a single bar is error 45, and a colon needs a name
        // directly behind it.
        if (symbol == "|") {
            EXPECT_EQ(ErrorCode([] { Tokens(u"|"); }), 45);
        } else if (symbol == ":") {
            EXPECT_EQ(KindOf(u":name"), tkParameter);
        } else {
            EXPECT_EQ(KindOf(Wide(symbol)), SqlTokenTable[i].Value);
        }
    }
    EXPECT_EQ(KindOf(u"<>"), tkNotEqual);
    EXPECT_EQ(KindOf(u"<=>"), tkNotEqual);
    // Concatenation shares its kind with the plus sign, so only the token text tells the two
    // apart.
    EXPECT_EQ(Tokens(u"||"), (std::vector<std::pair<uint8_t, std::string>>{{tkPlus, "||"}}));
    // NUMERIC is a second spelling of NULL for the scanner, just as Descending is one of DESC.
    EXPECT_EQ(KindOf(u"NUMERIC"), tkNull);
    EXPECT_EQ(KindOf(u"Descending"), tkDesc);

    // Several spellings can share one kind, and the display text picks one of them: NULL rather
    // than NUMERIC, != rather than <> or <=>.
    EXPECT_EQ(TokenDisplayText(tkAsc), "ASC");
    EXPECT_EQ(TokenDisplayText(tkDesc), "DESC");
    EXPECT_EQ(TokenDisplayText(tkNull), "NULL");
    EXPECT_EQ(TokenDisplayText(tkEndOfText), "<end of statement>");
    EXPECT_EQ(TokenDisplayText(tkParameter), ":");
    EXPECT_EQ(TokenDisplayText(tkNotEqual), "!=");
    EXPECT_EQ(TypeName(kSqlTypeDecimal), "DECIMAL");
    EXPECT_EQ(TypeByName(u"varwchar"), kSqlTypeVarWChar);
    EXPECT_EQ(TypeToColumnType(kSqlTypeBigInt), kColumnHugeInt);
    // 255 is the answer for a number that is no SQL type.
    EXPECT_EQ(TypeToColumnType(0), 255);
    EXPECT_EQ(SqlFunctionByName(u"char_length"), kFnCharLength);
    // The count is looked up by table index, not by function code, hence the conversion through
    // SqlFunctionIndex.
    EXPECT_EQ(SqlFunctionArgumentCount(SqlFunctionIndex(kFnMakeDateTime)), 7);
}

TEST(SqlScannerTest, TokensAndTheirTexts) {
    using Tok = std::vector<std::pair<uint8_t, std::string>>;
    const auto kinds = [](const Tok& tokens) {
        std::vector<uint8_t> list;
        for (const auto& token : tokens) list.push_back(token.first);
        return list;
    };
    // Only the kinds are compared, so this says nothing about whether a keyword's text keeps the
    // case it was written in.
    EXPECT_EQ(kinds(Tokens(u"select * from t")), kinds(Tokens(u"SELECT * FROM t")));
    EXPECT_EQ(Tokens(u"Tab"), (Tok{{tkIdentifier, "Tab"}}));
    // A hyphen inside a word belongs to the identifier. Subtraction of columns needs blanks, as
    // the next check shows.
    EXPECT_EQ(Tokens(u"a-b"), (Tok{{tkIdentifier, "a-b"}}));
    EXPECT_EQ(Tokens(u"a - b"), (Tok{{tkIdentifier, "a"}, {tkMinus, "-"}, {tkIdentifier, "b"}}));
    EXPECT_EQ(Tokens(u"'it''s'"), (Tok{{tkString, "it's"}}));
    EXPECT_EQ(Tokens(u"\"a\"\"b\""), (Tok{{tkName, "a\"b"}}));
    // Inside brackets a doubled opening bracket stands for one, so [x[[y] is the name x[y.
    EXPECT_EQ(Tokens(u"[a b] [x[[y]"), (Tok{{tkName, "a b"}, {tkName, "x[y"}}));
    // The dollar sign starts a name and is not part of it; standing alone it gives an empty name,
    // not an error.
    EXPECT_EQ(Tokens(u"$Name $"), (Tok{{tkName, "Name"}, {tkName, ""}}));
    // A string without its closing quote runs to the end of the text and is accepted.
    EXPECT_EQ(Tokens(u"'open"), (Tok{{tkString, "open"}}));
    EXPECT_EQ(Tokens(u"a -- x\nb // y\r\nc /* z\n */ d /*/ e */ f /* g"),
              (Tok{{tkIdentifier, "a"},
                   {tkIdentifier, "b"},
                   {tkIdentifier, "c"},
                   {tkIdentifier, "d"},
                   {tkIdentifier, "f"}}));
    // The scanner gathers times, dates, digit groups and exponents into one number token without
    // judging it. Even 3E passes here; whether a literal is valid is decided when it is parsed.
    EXPECT_EQ(Tokens(u"12:30 1.5 01.02.2003 1_000 2e+10 3E"), (Tok{{tkNumber, "12:30"},
                                                                   {tkNumber, "1.5"},
                                                                   {tkNumber, "01.02.2003"},
                                                                   {tkNumber, "1_000"},
                                                                   {tkNumber, "2e+10"},
                                                                   {tkNumber, "3E"}}));
    // Positional parameters get their names by counting from 1 in the order of the text.
    EXPECT_EQ(Tokens(u"? = ?", true),
              (Tok{{tkParameter, "Param1"}, {tkEqual, "="}, {tkParameter, "Param2"}}));
    EXPECT_EQ(Tokens(u":p1"), (Tok{{tkParameter, "p1"}}));
    EXPECT_EQ(Tokens(u"Größe"), (Tok{{tkIdentifier, "Größe"}}));

    // With the switch on, the comma joins the digits into one token. Only the first token is
    // looked at, which would be 1 if the comma had split the number.
    TSqlParser locale;
    locale.SqlText = u"1,5";
    locale.LocaleDecimalSeparator = true;
    locale.Start(nullptr);
    EXPECT_EQ(locale.TokenText, u"1,5");
}

// Serves both as a row of expectations and as the result of ErrorOf. Code 0 with row and column 0
// means that no error was raised.
struct ErrorCase {
    std::u16string text;
    int code;
    int row;
    int column;
    std::string argument;  // the expected kind's text for code 56
    std::string found;
};

// Parses a search condition to its end; the parser's error as a case.
ErrorCase ErrorOf(const std::u16string& text, bool positional = false) {
    TSqlParser parser;
    parser.SqlText = text;
    parser.PositionalParameters = positional;
    try {
        parser.ParseLoneSearchCondition(nullptr);
        parser.ExpectEnd();
    } catch (const EZadSqlUnexpectedToken& e) {
        // This exception also knows the text that was found, so it is caught ahead of ESqlParser,
        // whose handler leaves that field empty.
        return {text, e.Code, e.Row, e.Column, e.Argument, e.FoundText};
    } catch (const ESqlParser& e) {
        return {text, e.Code, e.Row, e.Column, e.Argument, ""};
    }
    return {text, 0, 0, 0, "", ""};
}

TEST(SqlGrammarTest, SyntaxErrorsReportCodeAndPlace) {
    // Rows and columns count from 1. An error at the end of the text lies one column behind it:
    // "(a + b) >" has 9 characters and reports 10. A CR LF pair is one line break, so # after two
    // of them is in row 3. A tab counts as one column, which puts the # of the second line of "a =
    // 1\n AND\tb = #" in column 10.
    const ErrorCase cases[] = {
        // A bracket that opens neither a condition nor an operand: the error
        // that came further.
        {u"(a + b) >", 56, 1, 10, "<identifier>", ""},
        {u"(a = 1 AND b = )", 56, 1, 16, "<identifier>", ")"},
        {u"1.2.3.4 = 1", 41, 1, 1, "1.2.3.4", ""},
        {u"d = 31.02.2024_25:00", 158, 1, 5, "31.02.2024_25:00", ""},
        {u"a = 1x", 56, 1, 6, "<end of statement>", "x"},
        {u"EXTRACT(Quarter FROM d) = 1", 50, 1, 9, "Quarter", ""},
        {u"s LIKE 'a' ESCAPE ''", 25, 1, 19, "", ""},
        {u"s LIKE 'a' ESCAPE 'ab'", 25, 1, 19, "ab", ""},
        {u"s LIKE 'a' ESCAPE x", 56, 1, 19, "<string>", "x"},
        {u"TRIM('x' FROM a) = 1", 56, 1, 10, ")", "FROM"},
        {u"SUBSTRING(a FROM 2 TO 3) = 1", 56, 1, 20, "FOR", "TO"},
        {u"CURRENT_DATE() = 1", 56, 1, 13, "=", "("},
        {u"a | b = 1", 45, 1, 3, "|", ""},
        {u"a = ?", 45, 1, 5, "?", ""},
        {u"a = : p", 45, 1, 5, " ", ""},
        {u"a = ?", 0, 0, 0, "", ""},
        {u"\r\n\r\n# = 1", 45, 3, 1, "#", ""},
        {u"a = 1\n AND\tb = #", 45, 2, 10, "#", ""},
        {u"a =", 56, 1, 4, "<identifier>", ""},
        {u"EXISTS (SELECT 1)", 56, 1, 17, "FROM", ")"},
        {u"NOT EXISTS SELECT 1", 56, 1, 12, "(", "SELECT"},
        {u"a IN (SELECT b FROM u", 56, 1, 22, ")", ""},
        {u"a > ALL SELECT b FROM u", 56, 1, 9, "(", "SELECT"},
        {u"a > ANY (SELECT b FROM u WHERE)", 56, 1, 31, "<identifier>", ")"},
        // Any token names an ORDER BY item, the bracket too.
        {u"a = SOME (TABLE u ORDER BY)", 56, 1, 28, ")", ""},
        {u"CAST(a AS NUMBER) = 1", 56, 1, 11, "<data type>", "NUMBER"},
        {u"CAST(a AS 5) = 1", 56, 1, 11, "<identifier>", "5"},
        {u"CAST(a AS VARCHAR(x)) = 1", 56, 1, 19, "<number>", "x"},
        {u"DATE 5 = d", 56, 1, 6, "<string>", "5"},
        {u"CONTAINS(a IN *)", 56, 1, 10, "<string>", "a"},
        {u"CONTAINS('x' IN t)", 56, 1, 18, ".", ")"},
        {u"CONTAINS('x' IN 5)", 56, 1, 17, "<identifier>", "5"},
        {u"CASE a THEN 1 END = 1", 56, 1, 8, "WHEN", "THEN"},
        {u"t. = 1", 56, 1, 4, "<name of table, index, column etc.>", "="},
        {u"a IS 1", 56, 1, 6, "NULL", "1"},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(Narrow(c.text));
        // Comes to c.code == 0. "a = ?" stands in the table twice: the row with code 0 is parsed
        // with positional parameters and succeeds, the one with code 45 without them.
        const bool positional = c.code == 0 || c.text == u"a = : p" ? c.code == 0 : false;
        const ErrorCase found = ErrorOf(c.text, positional);
        EXPECT_EQ(found.code, c.code);
        EXPECT_EQ(found.row, c.row);
        EXPECT_EQ(found.column, c.column);
        // An empty argument in the table means that it is not compared. The found text is compared
        // in every row.
        if (!c.argument.empty()) {
            // The parser reports its texts in code page 1252, while the table is written in UTF-8.
            EXPECT_EQ(found.argument, rtl::Utf8ToCp1252(c.argument));
        }
        EXPECT_EQ(found.found, c.found);
    }
    // A fractional size fails in the number conversion of the platform. ErrorOf does not catch
    // that exception, so it arrives here unchanged.
    EXPECT_THROW(ErrorOf(u"CAST(a AS VARCHAR(1.5)) = 1"), rtl::EConvertError);
}

TEST(SqlGrammarTest, MessagesAndLines) {
    TSqlParser parser;
    parser.SqlText = u"a = 1 AND\r\n  b = #\r\nc";
    try {
        parser.ParseLoneSearchCondition(nullptr);
        FAIL() << "no error";
    } catch (const ESqlParser& e) {
        // The line is reported without its line break and without its neighbours. In "  b = #" the
        // # is the seventh character, which gives position 7.
        EXPECT_EQ(e.LineText, "  b = #");
        EXPECT_EQ(e.LinePosition, 7);
        EXPECT_EQ(e.Message(),
                  rtl::Utf8ToCp1252("SQL syntax error at row 2, column 7: Die Zeichenfolge \"#\" "
                                    "ist hier nicht erlaubt"));
    }
    // The same parser is used again after an error, so a new text and a new parse have to clear
    // whatever the failed one left behind.
    parser.SqlText = u"a = 1 b";
    try {
        parser.ParseLoneSearchCondition(nullptr);
        // The condition ends before b without complaint; it is ExpectEnd that raises the error, at
        // column 7.
        parser.ExpectEnd();
        FAIL() << "no error";
    } catch (const EZadSqlUnexpectedToken& e) {
        EXPECT_EQ(e.Message(),
                  "\"<end of statement>\" expected at row 1, column 7.\r\n\"b\" found");
    }
}

TEST(SqlGrammarTest, TreesOfTheGrammar) {
    auto condition = ParseCondition(u"a = 1 OR b = 2 AND c = 3");
    // Rest links the parts of an OR and Next those of an AND. Since AND binds tighter, a = 1
    // stands alone in the first term, and b = 2 and c = 3 share the term of Rest. The assertions
    // guard the pointers used after them.
    ASSERT_NE(condition->Rest, nullptr);
    EXPECT_EQ(condition->Term->Next, nullptr);
    ASSERT_NE(condition->Rest->Term->Next, nullptr);
    EXPECT_EQ(condition->Rest->Rest, nullptr);

    EXPECT_TRUE(ParseCondition(u"NOT a = 1")->Term->Factor->Negated);
    EXPECT_TRUE(ParseCondition(u"a NOT IN (1, 2)")->Term->Factor->Negated);
    // A leading NOT and the NOT of the predicate cancel each other out in a single flag.
    EXPECT_FALSE(ParseCondition(u"NOT a NOT IN (1)")->Term->Factor->Negated);
    EXPECT_TRUE(ParseCondition(u"a NOT LIKE 'x'")->Term->Factor->Negated);
    EXPECT_EQ(ParseCondition(u"x IN (1, 2, 3)")->Term->Factor->Values->Count(), 3);
    EXPECT_EQ(ParseCondition(u"x LIKE 'a%' ESCAPE '\\'")->Term->Factor->Escape, u'\\');
    EXPECT_NO_THROW(ParseCondition(u"3 < (a + b) AND +(a + b) > 3"));
    // A bracket at a predicate's start holds a condition, or else the left
    // operand of a comparison.
    EXPECT_NE(ParseCondition(u"(a = 1 OR b = 2) AND c = 3")->Term->Factor->Nested, nullptr);
    // In these texts the bracket belongs to an operand, so Nested stays empty and the text of Left
    // begins with the bracket. In the last one the operand goes on behind it, as (a) * 2.
    for (const char16_t* text : {u"(a + b) > 3", u"((a)) = 2", u"NOT (a) * 2 IN (1, 2)"}) {
        const auto condition = ParseCondition(text);
        const auto* factor = condition->Term->Factor.get();
        EXPECT_EQ(factor->Nested, nullptr) << Narrow(text);
        EXPECT_EQ(factor->Left->GetSqlText().front(), u'(') << Narrow(text);
    }
    EXPECT_TRUE(ParseCondition(u"NOT (a) * 2 IN (1, 2)")->Term->Factor->Negated);

    const auto functionOf = [](const std::u16string& text) {
        auto expression = ParseExpression(text);
        // The expression dies at the end of the lambda and takes its function along, so a clone is
        // returned.
        return expression->SingleSimpleFactor()->Function->Clone();
    };
    EXPECT_EQ(static_cast<TSqlStdFunction&>(*functionOf(u"EXTRACT(WEEK FROM d)")).FunctionCode,
              kFnExtractWeek);
    // TRIM(a) is completed to the full form: trimming on both sides, with a blank as the
    // character. That character becomes argument 0, ahead of the text to be trimmed.
    auto trim = functionOf(u"TRIM(a)");
    EXPECT_EQ(static_cast<TSqlStdFunction&>(*trim).FunctionCode, kFnTrimBoth);
    EXPECT_EQ(trim->Argument(0).GetSqlText(), u"' '");
    EXPECT_EQ(static_cast<TSqlStdFunction&>(*functionOf(u"TRIM(LEADING 'x' FROM a)")).FunctionCode,
              kFnTrimLeading);
    EXPECT_EQ(functionOf(u"SUBSTRING(a FROM 2)")->ArgumentCount(), 2);
    EXPECT_EQ(functionOf(u"SUBSTRING(a FROM 2 FOR 3)")->ArgumentCount(), 3);
    // The star of COUNT is replaced by the constant 1, which is never null, so every record
    // counts; COUNT(a) keeps its column.
    EXPECT_EQ(functionOf(u"COUNT(*)")->Argument(0).GetSqlText(), u"1");
    EXPECT_EQ(functionOf(u"COUNT(a)")->Argument(0).GetSqlText(), u"a");
    EXPECT_EQ(functionOf(u"Str(a, 5)")->ArgumentCount(), 2);
    EXPECT_EQ(functionOf(u"CURRENT_DATE")->ArgumentCount(), 0);
    EXPECT_EQ(functionOf(u"Today")->ArgumentCount(), 0);

    auto simple = ParseExpression(u"CASE x WHEN 1 THEN 'a' WHEN 2 THEN 'b' END");
    auto& operation = static_cast<TZadSqlCaseOperation&>(*simple->SingleFactor());
    ASSERT_EQ(operation.Conditions.size(), 2u);
    // CASE with an operand is turned into comparisons: each WHEN value becomes a condition of its
    // own, here x = 2 for the second.
    EXPECT_EQ(operation.Conditions[1]->GetSqlText(), u"x = 2");
    EXPECT_EQ(operation.Results.size(), 2u);
    auto withElse = ParseExpression(u"CASE x WHEN 1 THEN 'a' ELSE 'c' END");
    // The ELSE value is appended to Results without a condition, so one WHEN with ELSE gives two
    // results. The form without ELSE above has as many results as conditions.
    EXPECT_EQ(static_cast<TZadSqlCaseOperation&>(*withElse->SingleFactor()).Results.size(), 2u);

    // The type of a literal is known after parsing, without Bind. The form decides it: 1.5 is a
    // float, 31.01.2024 a date, and an underscore joins date and time into a timestamp. A whole
    // number is taken as the widest integer type, however small it is.
    const std::pair<std::u16string, uint8_t> literals[] = {
        {u"31.01.2024", kColumnDate},
        {u"12:30", kColumnTime},
        {u"1.5", kColumnFloat},
        {u"15", kColumnHugeInt},
        {u"1.5.2020_12:00", kColumnTimeStamp},
        {u"DATE '2024-01-31'", kColumnDate},
        {u"'x'", kColumnWideString},
        {u"TRUE", kColumnBoolean},
        {u"NUMERIC", kSqlTypeNull},
    };
    for (const auto& [text, type] : literals) {
        SCOPED_TRACE(Narrow(text));
        EXPECT_EQ(ParseExpression(text)->SingleFactor()->ResultType, type);
    }
    EXPECT_EQ(ParseExpression(u"DATE '2024-01-31'")->SingleFactor()->GetConstantText(),
              u"2024-01-31");

    // Quotes and brackets around names are not kept in the text that is built from the tree, and a
    // table given by its path appears as its bare file name, so C:\daten\t.dat becomes t.
    EXPECT_EQ(ParseExpression(u"t.x")->GetSqlText(), u"t.x");
    EXPECT_EQ(ParseExpression(u"\"t\".x")->GetSqlText(), u"t.x");
    EXPECT_EQ(ParseExpression(u"[t].x")->GetSqlText(), u"t.x");
    EXPECT_EQ(ParseExpression(u"\"C:\\daten\\t.dat\".\"x y\"")->GetSqlText(), u"t.x y");
    // A column reference has at most two parts, table and column.
    EXPECT_EQ(ErrorCode([] { ParseExpression(u"a.b.c"); }), 56);

    auto contains = ParseCondition(u"CONTAINS('wort' IN t.*) AND NOT CONTAINS(:p IN *)");
    // The second predicate hangs on Next of the first term. Its star has no table in front, which
    // is kept as an empty TableName.
    auto& any = static_cast<TZadSqlFulltextPredicate&>(*contains->Term->Next->Factor);
    EXPECT_TRUE(any.Negated);
    EXPECT_TRUE(any.TableName.empty());
    EXPECT_EQ(contains->GetSqlText(), u"CONTAINS('wort' IN t.*) AND NOT CONTAINS(:p IN *)");
    EXPECT_EQ(ParseExpression(u"PICK(a FROM b > 1)")->GetSqlText(), u"PICK(a FROM b > 1)");
}

TEST(SqlGrammarTest, DataTypesOfCast) {
    const auto target = [](const std::u16string& type) {
        auto expression = ParseExpression(u"CAST(a AS " + type + u")");
        auto& cast = static_cast<TSqlCastFunction&>(*expression->SingleSimpleFactor()->Function);
        // Returns a copy of the definition, because the cast that owns it goes away with the
        // expression.
        return TZadSqlColumnDefinition(*cast.Target);
    };
    EXPECT_EQ(target(u"VARCHAR(12)").Size, 12);
    // A type is nullable unless NOT NULL is given.
    EXPECT_TRUE(target(u"INTEGER").Nullable);
    EXPECT_FALSE(target(u"INTEGER NOT NULL").Nullable);
    // FLOAT without a number gets the parameter 4, while a number in brackets is taken as written,
    // as 6 in the next line.
    EXPECT_EQ(target(u"FLOAT").Parameter, 4);
    EXPECT_EQ(target(u"DOUBLE PRECISION(6)").Parameter, 6);
    EXPECT_EQ(target(u"TIME(4)").Parameter, 4);
    // TIME keeps 4 but does not keep 7; the parameter becomes 3 without an error.
    EXPECT_EQ(target(u"TIME(7)").Parameter, 3);
    EXPECT_EQ(target(u"AUTOINC('x', 5) UNIQUE").ParameterText, u"x");
    EXPECT_EQ(target(u"AUTOINC('x', 5) UNIQUE").Parameter, 5);
    // AUTOINC turns the rule for null round: alone it is not nullable, with UNIQUE it is.
    EXPECT_TRUE(target(u"AUTOINC UNIQUE").Nullable);
    EXPECT_FALSE(target(u"AUTOINC").Nullable);
    // The names of an ENUM may be quoted or not and separated by a comma or only a blank. They are
    // stored unquoted as one text joined by commas.
    EXPECT_EQ(target(u"ENUM(Rot, \"Grün\" Blau)").ParameterText, u"Rot,Grün,Blau");
    EXPECT_EQ(target(u"LINK(Artikel)").ParameterText, u"Artikel");
    EXPECT_EQ(target(u"BIGINT").SqlType, kSqlTypeBigInt);
}

}  // namespace
}  // namespace sqltest
