#pragma once
// The SQL scanner and the expression half of the recursive-descent parser.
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
// Nesting (brackets, CASE, function calls, sub-conditions) is bounded: past
// kMaxSqlNesting levels the parser raises 25 at the current token, so no
// text can exhaust the stack of a later walk. Chains of operands of any
// length are read in loops.
//
// Statements, subqueries (EXISTS, IN (SELECT ...), ALL, ANY, SOME) are not
// read here: their tokens raise 187.

#include <cstdint>
#include <memory>
#include <string_view>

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
class TZadTerm;

constexpr int kMaxSqlNesting = 200;

class TSqlParser {
public:
    TSqlParser() = default;
    TSqlParser(const TSqlParser&) = delete;
    TSqlParser& operator=(const TSqlParser&) = delete;

    // Session, position 1, the first token.
    void Start(IZadLocalSession* session);
    // Start, then a search condition; the rest of the text is not checked.
    std::unique_ptr<TZadSearchCondition> ParseLoneSearchCondition(IZadLocalSession* session);
    std::unique_ptr<TZadExpression> ParseExpression();
    std::unique_ptr<TZadSearchCondition> ParseSearchCondition();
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

private:
    class TNesting;

    char16_t CharAt(int32_t position) const;
    void ScanQuoted(char16_t quote);
    void ScanNumber();
    void ErrorPosition(int32_t& row, int32_t& column, AnsiString& line) const;

    std::unique_ptr<TZadBooleanTerm> ParseBooleanTerm();
    std::unique_ptr<TZadBooleanFactor> ParsePredicate();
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

    int depth_ = 0;
};

}  // namespace zad
