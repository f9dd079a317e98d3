#pragma once
// The SQL scanner and the recursive-descent parser of statements,
// expressions and search conditions.
//
// One parser reads one text (UTF-16). The scanner takes one token at a time
// into TokenKind, TokenText and TokenStart; the grammar asks for tokens,
// checks them and builds nodes, which all go to the caller. Syntax errors
// are raised as ESqlParser (EZadSqlUnexpectedToken for a token of the wrong
// kind) at the current token, with its row, column and line.
//
// Character classes:
//   blank           space, tab, line feed, carriage return
//   number          0..9 "_" "." ":" (and the decimal comma when
//                   LocaleDecimalSeparator is set), an exponent after them
//   identifier      starts with A..Z, a..z, Ä Ö Ü ä ö ü; goes on with those,
//                   ß, 0..9, "_" and "-" (so a-b is one identifier)
//
// Nesting (brackets, CASE, function calls, sub-conditions, subqueries, set
// operations, joins) is bounded: past kMaxSqlNesting levels the parser
// raises 25 at the current token, so no text can exhaust the stack of a
// later walk. Chains of operands of any length are read in loops.
//
// Statements: FirstStatement, then NextStatement until it gives none; each
// statement ends with ";" or the end of the text. A production that fails
// frees what it built before the error travels on.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_tokens.h"

namespace zad {

class IZadLocalSession;
class TZadBooleanFactor;
class TZadBooleanTerm;
class TZadExpression;
class TZadFactor;
class TZadFunction;
class TZadSearchCondition;
class TZadSqlColumnDefinition;
class TZadSqlAlterTableCommand;
class TZadSqlCheckConstraint;
class TZadSqlCommand;
class TZadSqlInsertCommand;
class TZadSqlQuery;
class TZadSqlSelectExpression;
class TZadSqlSortSpecification;
class TZadSqlTableExpression;
class TZadSqlTablePrimitive;
class TZadSqlTableReference;
class TZadSqlTableTerm;
class TZadCandidateKeyDef;
class TZadForeignKeyDef;
class TZadTerm;

constexpr int kMaxSqlNesting = 200;

class TSqlParser {
public:
    TSqlParser() = default;
    TSqlParser(const TSqlParser&) = delete;
    TSqlParser& operator=(const TSqlParser&) = delete;

    // Session, position 1, the first token, then one statement.
    std::unique_ptr<TZadSqlCommand> FirstStatement(IZadLocalSession* session);
    // The next statement; none at the end of the text.
    std::unique_ptr<TZadSqlCommand> NextStatement(IZadLocalSession* session);
    // Session, position 1, the first token.
    void Start(IZadLocalSession* session);
    // Start, then a search condition; the rest of the text is not checked.
    std::unique_ptr<TZadSearchCondition> ParseLoneSearchCondition(IZadLocalSession* session);
    std::unique_ptr<TZadExpression> ParseExpression();
    std::unique_ptr<TZadSearchCondition> ParseSearchCondition();
    // A query expression with its ORDER BY items: a statement, a subquery,
    // the source of INSERT.
    std::unique_ptr<TZadSqlQuery> ParseQuery();
    // Expected "<end of statement>" unless the text is read.
    void ExpectEnd();

    // ---- Shared helpers of the grammar ----

    void Scan();
    // Raises the unexpected-token error unless the current token is of the
    // kind; does not advance.
    void Expect(uint8_t kind);
    // Expect, then Scan.
    void Match(uint8_t kind);
    // An identifier, a quoted name or a string.
    void ExpectName();
    void SaveMark();
    void RestoreMark();
    [[noreturn]] void RaiseExpected(uint8_t kind);
    [[noreturn]] void RaiseSyntaxError();
    [[noreturn]] void RaiseUnknownIdentifier(std::u16string_view name);
    [[noreturn]] void RaiseAt(int16_t code, std::u16string_view argument);
    // A built-in of the classic language that returns a value.
    static bool CoreFunctionByName(std::u16string_view name, uint8_t& group, uint8_t& number);
    // A class of the classic language that serves as an aggregate.
    static bool AggregateClassByName(std::u16string_view name, int16_t& classId);
    // The data type of a column definition or of CAST, with its NOT NULL
    // (or, for AUTOINC, UNIQUE) part.
    std::unique_ptr<TZadSqlColumnDefinition> ParseDataType();

    IZadLocalSession* Session = nullptr;
    bool PositionalParameters = false;
    bool LocaleDecimalSeparator = false;
    WideString SqlText;
    int32_t ParameterCount = 0;
    int32_t Position = 1;
    WideString TokenText;
    int32_t TokenStart = 1;
    uint8_t TokenKind = tkNone;
    int32_t MarkPosition = 1;
    uint8_t MarkKind = tkNone;
    WideString MarkText;
    int32_t MarkStart = 1;
    // A "?" read ahead is counted once.
    int32_t MarkParameterCount = 0;

private:
    // Counts levels of nesting for its lifetime; a level past
    // kMaxSqlNesting raises 25 at the current token.
    class TNesting {
    public:
        explicit TNesting(TSqlParser& parser) : parser_(parser) { Add(); }
        ~TNesting() { parser_.depth_ -= levels_; }
        TNesting(const TNesting&) = delete;
        TNesting& operator=(const TNesting&) = delete;
        void Add();

    private:
        TSqlParser& parser_;
        int levels_ = 0;
    };
    struct TTableOptions {
        int16_t Level;
        WideString Language;
        uint8_t Encryption;
        WideString Password;
        bool EncryptionWritten = false;
    };

    // The platform's integer conversion: rtl::EConvertError unless the whole
    // text is a decimal int32.
    static int32_t StrToInt(std::u16string_view text);

    char16_t CharAt(int32_t position) const;
    void ScanQuoted(char16_t quote);
    void ScanNumber();
    void ErrorPosition(int32_t& row, int32_t& column, AnsiString& line) const;

    std::unique_ptr<TZadBooleanTerm> ParseBooleanTerm();
    std::unique_ptr<TZadBooleanFactor> ParsePredicate();
    // A predicate from its left operand on: comparison, IS, BETWEEN, IN,
    // LIKE, HAS, with the negation read before it.
    std::unique_ptr<TZadBooleanFactor> ParseComparison(bool negated);
    std::unique_ptr<TZadBooleanFactor> ParseContains();
    std::unique_ptr<TZadTerm> ParseTerm();
    std::unique_ptr<TZadFactor> ParseFactor();
    std::unique_ptr<TZadFactor> ParseCase();
    std::unique_ptr<TZadFactor> ParseNumber();
    std::unique_ptr<TZadFactor> ParseColumn();
    std::unique_ptr<TZadFunction> ParseStdFunction(uint8_t code);
    std::unique_ptr<TZadFunction> ParseCoreFunction(uint8_t group, uint8_t number);
    std::unique_ptr<TZadFunction> ParseUserAggregate(int16_t classId);
    // r required arguments in brackets, further ones while fewer than m.
    void ParseArguments(TZadFunction& function, int required, int most);

    // ---- Statements (sql_statement_grammar.cpp) ----
    std::unique_ptr<TZadSqlCommand> ParseStatementAndEnd();
    std::unique_ptr<TZadSqlCommand> ParseStatement();
    std::unique_ptr<TZadSqlTableExpression> ParseTableExpression();
    std::unique_ptr<TZadSqlTableTerm> ParseTableTerm();
    std::unique_ptr<TZadSqlTablePrimitive> ParseTablePrimary();
    std::unique_ptr<TZadSqlSelectExpression> ParseSelect();
    void ParseSelectList(TZadSqlSelectExpression& select);
    WideString ParseDottedName();
    std::unique_ptr<TZadSqlTableReference> ParseTableReference();
    WideString ParseTableName();
    // The token's text as a table name: refused with its message when it
    // holds a character the database's file names cannot hold.
    WideString TableNameOfToken();
    // The same for an index name that a creation takes.
    WideString IndexNameOfToken();
    std::vector<WideString> ParseColumnList();
    std::unique_ptr<TZadSqlSortSpecification> ParseSortSpecification();
    std::unique_ptr<TZadSqlCommand> ParseDelete();
    std::unique_ptr<TZadSqlCommand> ParseInsert();
    void ParseValueList(TZadSqlInsertCommand& insert);
    std::unique_ptr<TZadSqlCommand> ParseUpdate();
    std::unique_ptr<TZadSqlCommand> ParseUpdateIndex();
    std::unique_ptr<TZadSqlCommand> ParseDrop();
    void ParseTableOptions(TTableOptions& options);
    std::unique_ptr<TZadSqlCommand> ParseCreateTable();
    std::unique_ptr<TZadSqlColumnDefinition> ParseColumnDefinition();
    // An identifier or a quoted name; expected "<identifier>" otherwise.
    WideString ParseIdentifierOrName();
    std::unique_ptr<TZadCandidateKeyDef> ParseKeyConstraint(std::u16string_view name);
    std::unique_ptr<TZadForeignKeyDef> ParseForeignKey(std::u16string_view name);
    std::unique_ptr<TZadSqlCheckConstraint> ParseCheckConstraint(std::u16string_view name);
    std::unique_ptr<TZadSqlCommand> ParseAlterTable();
    std::unique_ptr<TZadSqlCommand> ParseCreateIndex(bool unique);
    std::unique_ptr<TZadSqlCommand> ParseCreateFulltextIndex();

    int depth_ = 0;
};

}  // namespace zad
