// The scanner and the expression grammar.

#include "engine/sql/sql_parser.h"

#include <exception>
#include <string>

#include "engine/language/coder.h"
#include "engine/language/easy_types.h"
#include "engine/language/literal_values.h"
#include "engine/language/res_words.h"
#include "engine/sql/sql_case_operation.h"
#include "engine/sql/sql_column_definition.h"
#include "engine/sql/sql_fulltext_predicate.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_std_function.h"
#include "engine/sql/sql_subquery_comparison.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/number_text.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

constexpr int16_t kMsgSyntax = 25;
constexpr int16_t kMsgBadCharacter = 45;

// The decimal separator of the German settings the engine runs with.
constexpr char16_t kLocaleDecimalSeparator = u',';

bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\n' || ch == u'\r';
}

bool IsDigit(char16_t ch) {
    return ch >= u'0' && ch <= u'9';
}

bool IsLetter(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || ch == u'ä' || ch == u'ö' ||
           ch == u'ü' || ch == u'Ä' || ch == u'Ö' || ch == u'Ü';
}

// A hyphen continues a name, so a-b is one identifier; a subtraction between two columns needs a
// blank before the minus. ß may continue a name but not start one, since IsLetter leaves it out.
bool IsNameChar(char16_t ch) {
    return IsLetter(ch) || IsDigit(ch) || ch == u'ß' || ch == u'-' || ch == u'_';
}

AnsiString Narrow(std::u16string_view text) {
    return rtl::WideToAnsi(text);
}

struct TExtractField {
    std::u16string_view Name;
    uint8_t Code;
};
// ParseStdFunction searches this table for the word after EXTRACT( and builds the function from
// Code. It takes 0 as "not found", so no entry may have the code 0.
constexpr TExtractField kExtractFields[] = {
    {u"year", kFnExtractYear},
    {u"month", kFnExtractMonth},
    {u"day", kFnExtractDay},
    {u"weekday", kFnExtractWeekday},
    {u"weekdayname", kFnExtractWeekdayName},
    {u"week", kFnExtractWeek},
    {u"hour", kFnExtractHour},
    {u"minute", kFnExtractMinute},
    {u"second", kFnExtractSecond},
    {u"millisecond", kFnExtractMillisecond},
};

// Folds the ASCII letters only, which is enough for the plain names in kExtractFields; an umlaut
// has to match exactly.
bool EqualsIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char16_t x = a[i];
        char16_t y = b[i];
        if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
        if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// Counts one more level against kMaxSqlNesting. A level that goes over the limit is taken off
// depth_ again before the error is raised and never gets into levels_, so both counters hold just
// the levels really entered.
void TSqlParser::TNesting::Add() {
    if (++parser_.depth_ > kMaxSqlNesting) {
        --parser_.depth_;
        parser_.RaiseAt(kMsgSyntax, parser_.TokenText);
    }
    ++levels_;
}

// Reads through 64 bits and then checks the range, so 2147483648 is refused instead of wrapping to
// a negative number. The error is an EConvertError, without the row and column that RaiseAt adds.
int32_t TSqlParser::StrToInt(std::u16string_view text) {
    int64_t value = 0;
    if (TryWideToInt64(text, value) != 0 || value < INT32_MIN || value > INT32_MAX) {
        throw rtl::EConvertError("'" + Narrow(text) + "' ist kein gültiger Integerwert");
    }
    return static_cast<int32_t>(value);
}

// ---- Errors ----------------------------------------------------------------------

char16_t TSqlParser::CharAt(int32_t position) const {
    // Positions count from 1, and any position outside the text gives the character 0. The scanner
    // can therefore look one character ahead at the end of the text without a bounds check of its
    // own.
    if (position < 1 || position > static_cast<int32_t>(SqlText.size())) return 0;
    return SqlText[static_cast<size_t>(position - 1)];
}

// Works out row and column, both from 1, by counting line feeds before the current token. For the
// text "a", line feed, "bc" and a token starting at position 4, the last feed is at 2, so the
// result is row 2, column 4 - 2 = 2 and the line "bc". The clamp admits one position past the
// text, where the end token starts.
void TSqlParser::ErrorPosition(int32_t& row, int32_t& column, AnsiString& line) const {
    const int32_t start =
        std::clamp<int32_t>(TokenStart, 1, static_cast<int32_t>(SqlText.size()) + 1);
    row = 1;
    int32_t lastFeed = 0;
    for (int32_t i = 1; i < start; ++i) {
        if (SqlText[static_cast<size_t>(i - 1)] == u'\n') {
            ++row;
            lastFeed = i;
        }
    }
    column = start - lastFeed;
    size_t end = static_cast<size_t>(lastFeed);
    if (end < SqlText.size()) ++end;  // the line's first character belongs to it
    while (end < SqlText.size() && SqlText[end] != u'\r' && SqlText[end] != u'\n') ++end;
    if (end > SqlText.size()) end = SqlText.size();
    const size_t first = static_cast<size_t>(lastFeed);
    line = first < end ? Narrow(std::u16string_view(SqlText).substr(first, end - first))
                       : AnsiString();
}

// Throws in every case. Callers rely on that: the default branches of ParseComparison and
// ParseFactor simply end after this call.
void TSqlParser::RaiseExpected(uint8_t kind) {
    int32_t row = 0;
    int32_t column = 0;
    AnsiString line;
    ErrorPosition(row, column, line);
    throw EZadSqlUnexpectedToken(AnsiString(TokenDisplayText(kind)), Narrow(TokenText), row, column,
                                 std::move(line));
}

// The position stored in the error is that of the current token, not of Position, which may
// already be further on. ParsePredicate compares these rows and columns to choose between two
// errors.
void TSqlParser::RaiseAt(int16_t code, std::u16string_view argument) {
    int32_t row = 0;
    int32_t column = 0;
    AnsiString line;
    ErrorPosition(row, column, line);
    throw ESqlParser(code, Narrow(argument), row, column, std::move(line));
}

void TSqlParser::RaiseSyntaxError() {
    RaiseAt(kMsgSyntax, std::u16string_view(u"\x02", 1));
}

void TSqlParser::RaiseUnknownIdentifier(std::u16string_view name) {
    RaiseAt(kMsgUnknownName, name);
}

// ---- Scanner ---------------------------------------------------------------------

void TSqlParser::Scan() {
    const int32_t length = static_cast<int32_t>(SqlText.size());
    // Each comment starts the loop again, so blanks and several comments in a row are passed over
    // before a token is taken. TokenStart is set anew in every round and ends up at the token
    // itself, not at a comment before it.
    for (;;) {
        while (Position <= length && IsBlank(CharAt(Position))) ++Position;
        TokenStart = Position;
        TokenText.clear();
        if (Position > length) {
            TokenKind = tkEndOfText;
            return;
        }
        const char16_t c = CharAt(Position);
        const char16_t next = CharAt(Position + 1);
        // Takes c as a whole token and steps past it. After the call CharAt(Position) is the
        // character behind c, which is what the cases for !, < and > test to extend the token to
        // two characters.
        const auto single = [&](uint8_t kind) {
            TokenKind = kind;
            TokenText.assign(1, c);
            ++Position;
        };
        switch (c) {
            case u'(':
                return single(tkOpen);
            case u')':
                return single(tkClose);
            case u',':
                return single(tkComma);
            case u';':
                return single(tkSemicolon);
            case u'*':
                return single(tkStar);
            case u'.':
                return single(tkDot);
            case u'=':
                return single(tkEqual);
            case u'+':
                return single(tkPlus);
            case u'-':
                // Two minus signs start a comment up to the line end, so 5--3 is the number 5
                // followed by a comment. The line feed stays unread and is skipped as a blank in
                // the next round.
                if (next == u'-') {
                    while (Position <= length && CharAt(Position) != u'\n') ++Position;
                    continue;
                }
                return single(tkMinus);
            case u'/':
                if (next == u'/') {
                    while (Position <= length && CharAt(Position) != u'\n') ++Position;
                    continue;
                }
                if (next == u'*') {
                    const size_t close = SqlText.find(u"*/", static_cast<size_t>(Position + 1));
                    Position =
                        close == WideString::npos ? length + 1 : static_cast<int32_t>(close) + 3;
                    continue;
                }
                return single(tkSlash);
            case u'!':
                single(tkBang);
                if (CharAt(Position) == u'=') {
                    TokenKind = tkNotEqual;
                    TokenText.push_back(u'=');
                    ++Position;
                }
                return;
            case u'<':
                single(tkLess);
                if (CharAt(Position) == u'=') {
                    TokenKind = tkLessEqual;
                    TokenText.push_back(u'=');
                    ++Position;
                }
                if (CharAt(Position) == u'>') {
                    TokenKind = tkNotEqual;
                    TokenText.push_back(u'>');
                    ++Position;
                }
                return;
            case u'>':
                single(tkGreater);
                if (CharAt(Position) == u'=') {
                    TokenKind = tkGreaterEqual;
                    TokenText.push_back(u'=');
                    ++Position;
                }
                return;
            case u'|':
                // Only "||" (concatenation, read as "+") is a token.
                if (next != u'|') RaiseAt(kMsgBadCharacter, u"|");
                // The grammar looks at the kind alone, so 'a' || 'b' builds the same nodes as 'a'
                // + 'b'. The text stays "||" for error messages.
                TokenKind = tkPlus;
                TokenText = u"||";
                Position += 2;
                return;
            case u'\'':
                TokenKind = tkString;
                ScanQuoted(c);
                return;
            case u'"':
            case u'[':
                // The kind tkName bypasses the keyword table here and the type and function
                // lookups in ParseFactor. A column that shares its name with a keyword or a
                // function can therefore be written in quotes or square brackets.
                TokenKind = tkName;
                ScanQuoted(c);
                return;
            case u'$':
                // The $ itself is not stored: $abc gives the name abc, which, like a quoted name,
                // is not looked up as a keyword.
                TokenKind = tkName;
                ++Position;
                while (Position <= length && IsNameChar(CharAt(Position))) {
                    TokenText.push_back(CharAt(Position++));
                }
                return;
            case u':':
                // The two ways of writing parameters exclude each other: with PositionalParameters
                // set, ? is accepted and a colon refused, otherwise the reverse.
                if (PositionalParameters) RaiseAt(kMsgBadCharacter, u":");
                if (!IsLetter(next)) {
                    // At the end of the text the argument is the character 0.
                    RaiseAt(kMsgBadCharacter, std::u16string_view(&next, 1));
                }
                TokenKind = tkParameter;
                ++Position;
                while (Position <= length && IsNameChar(CharAt(Position))) {
                    TokenText.push_back(CharAt(Position++));
                }
                return;
            case u'?':
                if (!PositionalParameters) RaiseAt(kMsgBadCharacter, u"?");
                // Positional parameters are named by their order in the text: Param1, Param2 and
                // so on. Whoever moves the scanner back must also restore ParameterCount, or the
                // same ? would get a higher number on the second reading.
                ++ParameterCount;
                TokenKind = tkParameter;
                TokenText = u"Param" + rtl::AnsiToWide(std::to_string(ParameterCount));
                ++Position;
                return;
            default:
                break;
        }
        if (IsDigit(c)) {
            ScanNumber();
            return;
        }
        if (IsLetter(c)) {
            while (Position <= length && IsNameChar(CharAt(Position))) {
                TokenText.push_back(CharAt(Position++));
            }
            TokenKind = tkIdentifier;
            // The keyword search uses an upper-case copy, so TokenText keeps the spelling of the
            // statement for names and messages. A word of more than 20 characters skips the search
            // and stays an identifier.
            if (TokenText.size() <= 20) {
                WideString upper = TokenText;
                for (char16_t& ch : upper) {
                    if (ch >= u'a' && ch <= u'z') ch = static_cast<char16_t>(ch - 32);
                }
                const TSqlTokenKind keyword = KeywordKind(upper);
                if (keyword != tkNone) TokenKind = keyword;
            }
            return;
        }
        RaiseAt(kMsgBadCharacter, std::u16string_view(&c, 1));
    }
}

// Appends to TokenText, which Scan has emptied, and leaves out the enclosing quotes. A doubled
// quote stands for one: 'it''s' gives it's. A name opened with [ ends at the first ], for which
// there is no doubled form.
void TSqlParser::ScanQuoted(char16_t quote) {
    const int32_t length = static_cast<int32_t>(SqlText.size());
    ++Position;
    while (Position <= length) {
        const char16_t ch = CharAt(Position);
        if (quote == u'[' && ch == u']') {
            ++Position;
            return;
        }
        if (ch == quote) {
            if (CharAt(Position + 1) == quote) {
                TokenText.push_back(quote);
                Position += 2;
                continue;
            }
            ++Position;
            return;
        }
        TokenText.push_back(ch);
        ++Position;
    }
}

void TSqlParser::ScanNumber() {
    const int32_t length = static_cast<int32_t>(SqlText.size());
    TokenKind = tkNumber;
    while (Position <= length) {
        const char16_t ch = CharAt(Position);
        // Colons, points and underscores are collected too, because dates and times are written as
        // bare tokens; ParseNumber decides later what the text is. With LocaleDecimalSeparator set
        // a comma also belongs to the token, so 3,5 is one number and not two list items.
        if (!(IsDigit(ch) || ch == u'_' || ch == u'.' || ch == u':' ||
              (LocaleDecimalSeparator && ch == kLocaleDecimalSeparator))) {
            break;
        }
        TokenText.push_back(ch);
        ++Position;
    }
    // An exponent may carry a sign of its own, so 1e-3 is one token. Without this step the minus
    // would be read as a subtraction.
    if (CharAt(Position) == u'e' || CharAt(Position) == u'E') {
        TokenText.push_back(CharAt(Position++));
        if (CharAt(Position) == u'+' || CharAt(Position) == u'-') {
            TokenText.push_back(CharAt(Position++));
        }
        while (Position <= length && IsDigit(CharAt(Position))) {
            TokenText.push_back(CharAt(Position++));
        }
    }
}

// ---- Helpers ---------------------------------------------------------------------

void TSqlParser::Expect(uint8_t kind) {
    if (TokenKind != kind) RaiseExpected(kind);
}

// Scan replaces TokenText, so Match suits tokens whose text is not needed. Where it is, callers
// use Expect, take the text and then call Scan.
void TSqlParser::Match(uint8_t kind) {
    Expect(kind);
    Scan();
}

// A string counts as a name as well, so a column after a dot may stand in single quotes. The error
// still asks for a name.
void TSqlParser::ExpectName() {
    if (TokenKind != tkIdentifier && TokenKind != tkName && TokenKind != tkString) {
        RaiseExpected(tkName);
    }
}

// There is one mark, and a second SaveMark overwrites the first. The current token has to be saved
// with Position, because Position already lies behind it; ParameterCount goes along so that a ?
// read again keeps its number.
void TSqlParser::SaveMark() {
    MarkPosition = Position;
    MarkKind = TokenKind;
    MarkText = TokenText;
    MarkStart = TokenStart;
    MarkParameterCount = ParameterCount;
}

void TSqlParser::RestoreMark() {
    Position = MarkPosition;
    TokenKind = MarkKind;
    TokenText = MarkText;
    TokenStart = MarkStart;
    ParameterCount = MarkParameterCount;
}

// Being a reserved word is not enough: the catalogue entry must also be of the function kind.
// group and number are written on success only, so a caller's values survive a failed search.
bool TSqlParser::CoreFunctionByName(std::u16string_view name, uint8_t& group, uint8_t& number) {
    if (name.empty() || name.size() > 255) return false;
    uint8_t g = 0;
    uint8_t n = 0;
    if (!LookupReservedWord(Narrow(name), g, n)) return false;
    if (GetFunctionKind(FindFunctionByCode(g, n)) != kResWordFunction) return false;
    group = g;
    number = n;
    return true;
}

// A class id of 0 means that no such aggregate class exists; classId is then left as it was.
bool TSqlParser::AggregateClassByName(std::u16string_view name, int16_t& classId) {
    if (name.empty() || name.size() > 255) return false;
    const int16_t found = TZadCoder::FindAggregateClass(Narrow(name));
    if (found == 0) return false;
    classId = found;
    return true;
}

// ---- Entry points ----------------------------------------------------------------

void TSqlParser::Start(IZadLocalSession* session) {
    // SqlText must be set before this call, as the first token is scanned here. From then on each
    // parse method expects its first token to be the current one already, and on success leaves
    // the token after its construct as the current one.
    Session = session;
    Position = 1;
    depth_ = 0;
    Scan();
}

// Stops at the first token that cannot continue the condition and does not complain about it. A
// caller that wants nothing to follow calls ExpectEnd afterwards.
std::unique_ptr<TZadSearchCondition> TSqlParser::ParseLoneSearchCondition(
    IZadLocalSession* session) {
    Start(session);
    return ParseSearchCondition();
}

void TSqlParser::ExpectEnd() {
    if (TokenKind != tkEndOfText) RaiseExpected(tkEndOfText);
}

// ---- Search conditions -----------------------------------------------------------

std::unique_ptr<TZadSearchCondition> TSqlParser::ParseSearchCondition() {
    // Each operand of OR is a whole AND chain, which makes AND bind tighter: a = 1 OR b = 2 AND c
    // = 3 gives two linked conditions, the second with two terms. The chain is built in a loop, so
    // a long row of ORs stays on one nesting level; only conditions inside brackets, CASE or PICK
    // come back here deeper.
    TNesting nesting(*this);
    auto condition = std::make_unique<TZadSearchCondition>(ParseBooleanTerm());
    TZadSearchCondition* last = condition.get();
    while (TokenKind == tkOr) {
        Scan();
        last->Rest = std::make_unique<TZadSearchCondition>(ParseBooleanTerm());
        last = last->Rest.get();
    }
    return condition;
}

// The AND of a BETWEEN never reaches this loop, because ParseComparison takes it together with the
// upper bound.
std::unique_ptr<TZadBooleanTerm> TSqlParser::ParseBooleanTerm() {
    auto term = std::make_unique<TZadBooleanTerm>(ParsePredicate());
    TZadBooleanTerm* last = term.get();
    while (TokenKind == tkAnd) {
        Scan();
        last->Next = std::make_unique<TZadBooleanTerm>(ParsePredicate());
        last = last->Next.get();
    }
    return term;
}

std::unique_ptr<TZadBooleanFactor> TSqlParser::ParsePredicate() {
    bool negated = false;
    if (TokenKind == tkNot) {
        negated = true;
        Scan();
    }
    if (TokenKind == tkOpen) {
        // A bracket opens a nested condition, or else the left operand of a
        // comparison: (x) = 2, which the simple CASE form prints for
        // CASE (x) WHEN 2. The operand is read again from the bracket when
        // the condition does not parse; when neither does, the error that
        // came further in the text is the one reported.
        const int32_t position = Position;
        const uint8_t kind = TokenKind;
        const WideString text = TokenText;
        const int32_t tokenStart = TokenStart;
        const int32_t parameters = ParameterCount;
        std::exception_ptr conditionError;
        int32_t row = 0;
        int32_t column = 0;
        // Only ESqlParser errors lead to a second reading; other exceptions, such as the
        // EConvertError of StrToInt, leave at once. The nodes built so far are owned by unique_ptr
        // and are freed as the exception unwinds.
        try {
            Scan();
            auto factor = std::make_unique<TZadBooleanFactor>();
            factor->Nested = ParseSearchCondition();
            factor->Negated = negated;
            Match(tkClose);
            return factor;
        } catch (const ESqlParser& error) {
            conditionError = std::current_exception();
            row = error.Row;
            column = error.Column;
        }
        Position = position;
        TokenKind = kind;
        TokenText = text;
        TokenStart = tokenStart;
        ParameterCount = parameters;
        try {
            // Reads from the bracket again, this time as part of an expression, so operators
            // behind it are included: in (a + 1) * 2 = b the whole product becomes the left
            // operand.
            return ParseComparison(negated);
        } catch (const ESqlParser& error) {
            // The row decides first, then the column, and on a tie the comparison's error wins.
            // For (a = 1 OR b) = 2 the condition fails at column 12, where b lacks an operator,
            // and the comparison at column 4, where it wants the closing bracket. The first error
            // is reported, as it came further.
            if (row > error.Row || (row == error.Row && column > error.Column)) {
                std::rethrow_exception(conditionError);
            }
            throw;
        }
    }
    if (TokenKind == tkContains) {
        auto factor = ParseContains();
        factor->Negated = negated;
        return factor;
    }
    if (TokenKind == tkExists) {
        Scan();
        if (TokenKind != tkOpen) RaiseExpected(tkOpen);
        Scan();
        // EXISTS has no left operand, so the node holds just the query and the negation.
        auto exists = std::make_unique<TZadSqlSubQueryComparison>(kPredExists, ParseQuery());
        exists->Negated = negated;
        Match(tkClose);
        return exists;
    }
    return ParseComparison(negated);
}

std::unique_ptr<TZadBooleanFactor> TSqlParser::ParseComparison(bool negated) {
    auto factor = std::make_unique<TZadBooleanFactor>();
    factor->Left = ParseExpression();
    if (TokenKind == tkNot) {
        // A NOT behind the left operand reverses one that stood before it, so NOT a NOT LIKE 'x'
        // means the same as a LIKE 'x'.
        negated = !negated;
        Scan();
    }
    factor->Negated = negated;
    switch (TokenKind) {
        case tkIs:
            Scan();
            factor->Kind = kPredIsNull;
            // IS NOT NULL is a kind of its own and does not touch Negated, which goes on to carry
            // the NOT in front of the operand.
            if (TokenKind == tkNot) {
                factor->Kind = kPredIsNotNull;
                Scan();
            }
            Match(tkNull);
            return factor;
        case tkBetween:
            Scan();
            factor->Kind = kPredBetween;
            // Lower holds the lower bound and Right the upper one: x BETWEEN 1 AND 5 gives Lower 1
            // and Right 5. The bounds are expressions, not conditions, so the AND between them
            // cannot be taken for a logical one.
            factor->Lower = ParseExpression();
            Match(tkAnd);
            factor->Right = ParseExpression();
            return factor;
        case tkIn:
            Scan();
            factor->Kind = kPredIn;
            Match(tkOpen);
            if (TokenKind == tkSelect) {
                // A query needs another node type than a value list. The left operand moves over
                // to it and the factor begun above is dropped.
                auto in = std::make_unique<TZadSqlSubQueryComparison>(kPredIn, ParseQuery());
                in->Left = std::move(factor->Left);
                in->Negated = negated;
                Match(tkClose);
                return in;
            }
            factor->Values = std::make_unique<TZadSqlValueSet>();
            // The first value is read without a test, so an empty list fails in ParseExpression at
            // the closing bracket.
            factor->Values->Add(ParseExpression());
            while (TokenKind == tkComma) {
                Scan();
                factor->Values->Add(ParseExpression());
            }
            Match(tkClose);
            return factor;
        case tkEqual:
            factor->Kind = kPredEqual;
            break;
        case tkNotEqual:
            factor->Kind = kPredNotEqual;
            break;
        case tkLess:
            factor->Kind = kPredLess;
            break;
        case tkLessEqual:
            factor->Kind = kPredLessEqual;
            break;
        case tkGreater:
            factor->Kind = kPredGreater;
            break;
        case tkGreaterEqual:
            factor->Kind = kPredGreaterEqual;
            break;
        case tkLike:
            factor->Kind = kPredLike;
            break;
        case tkHas:
            factor->Kind = kPredHas;
            break;
        default:
            RaiseExpected(tkEqual);
    }
    // The cases that ended with break are still on the operator token, and this call steps over
    // it. IS, BETWEEN and IN have returned by now, having read their own tokens.
    Scan();
    if (TokenKind == tkAll || TokenKind == tkAny || TokenKind == tkSome) {
        // The word must be compared before Scan replaces TokenText. ANY and SOME are treated
        // alike: both leave AllFlag false.
        const bool all = CollateCompareW(TokenText, u"ALL") == 0;
        Scan();
        Match(tkOpen);
        auto comparison = std::make_unique<TZadSqlSubQueryComparison>(factor->Kind, ParseQuery());
        comparison->Left = std::move(factor->Left);
        comparison->Negated = negated;
        comparison->AllFlag = all;
        Match(tkClose);
        return comparison;
    }
    factor->Right = ParseExpression();
    // ESCAPE is accepted after LIKE alone; behind another operator it is left as the current token
    // for the caller to refuse or use.
    if (factor->Kind == kPredLike && TokenKind == tkEscape) {
        Scan();
        Expect(tkString);
        // Escape holds a single UTF-16 unit, so an empty string and one of two characters are both
        // refused.
        if (TokenText.size() != 1) RaiseAt(kMsgSyntax, TokenText);
        factor->Escape = TokenText.front();
        Scan();
    }
    return factor;
}

// Accepts CONTAINS('word' IN *) and CONTAINS(:p IN Customers.*); in the first form TableName is
// not set. The search text may go on with + after its first string or parameter, as it is read as
// a full expression. ParsePredicate adds the negation.
std::unique_ptr<TZadBooleanFactor> TSqlParser::ParseContains() {
    Scan();
    Match(tkOpen);
    if (TokenKind != tkParameter && TokenKind != tkString) RaiseExpected(tkString);
    auto predicate = std::make_unique<TZadSqlFulltextPredicate>();
    predicate->Left = ParseExpression();
    Match(tkIn);
    if (TokenKind == tkStar) {
        Scan();
    } else if (TokenKind == tkIdentifier) {
        predicate->TableName = TokenText;
        Scan();
        Match(tkDot);
        Match(tkStar);
    } else {
        RaiseExpected(tkIdentifier);
    }
    Match(tkClose);
    return predicate;
}

// ---- Expressions -----------------------------------------------------------------

std::unique_ptr<TZadExpression> TSqlParser::ParseExpression() {
    // Minus is stored at the left operand and tells how its Rest is joined. 10 - 3 + 2 becomes 10
    // with Minus set, then 3 without it, then 2. The links run to the right, but the chain has to
    // be worked from left to right: taken as 10 - (3 + 2) it would give 5 instead of 9.
    TNesting nesting(*this);
    auto expression = std::make_unique<TZadExpression>(ParseTerm());
    TZadExpression* last = expression.get();
    while (TokenKind == tkPlus || TokenKind == tkMinus) {
        last->Minus = TokenKind == tkMinus;
        Scan();
        last->Rest = std::make_unique<TZadExpression>(ParseTerm());
        last = last->Rest.get();
    }
    return expression;
}

// Works like the chain in ParseExpression, one level tighter: the operator is kept at the node on
// its left. 8 / 4 * 2 becomes 8 with kTermDivide, 4 with kTermMultiply, then 2, and this too must
// be read from left to right.
std::unique_ptr<TZadTerm> TSqlParser::ParseTerm() {
    auto term = std::make_unique<TZadTerm>(ParseFactor());
    TZadTerm* last = term.get();
    for (;;) {
        uint8_t op = 0;
        if (TokenKind == tkStar) {
            op = kTermMultiply;
        } else if (TokenKind == tkSlash) {
            op = kTermDivide;
        } else if (TokenKind == tkDiv) {
            op = kTermDiv;
        } else if (TokenKind == tkMod) {
            op = kTermMod;
        } else {
            return term;
        }
        last->Operator = op;
        Scan();
        last->Rest = std::make_unique<TZadTerm>(ParseFactor());
        last = last->Rest.get();
    }
}

std::unique_ptr<TZadFactor> TSqlParser::ParseFactor() {
    // One sign may precede a factor, and it belongs to that factor alone: in -a * b it applies to
    // a. A number keeps its sign here as well, so -5 is the constant 5 with kSignMinus. As every
    // factor may have a sign, a * -1 needs no brackets.
    uint8_t sign = kSignNone;
    if (TokenKind == tkMinus) {
        sign = kSignMinus;
        Scan();
    } else if (TokenKind == tkPlus) {
        sign = kSignPlus;
        Scan();
    }
    std::unique_ptr<TZadFactor> factor;
    switch (TokenKind) {
        case tkCase:
            factor = ParseCase();
            break;
        case tkOpen: {
            // The brackets leave no node of their own kind: the expression inside becomes the
            // content of a simple factor, to which a sign in front then applies as a whole.
            Scan();
            auto simple = std::make_unique<TZadSimpleFactor>();
            simple->SetExpression(ParseExpression());
            Match(tkClose);
            factor = std::move(simple);
            break;
        }
        case tkParameter: {
            auto simple = std::make_unique<TZadSimpleFactor>();
            simple->SetParameter(TokenText);
            Scan();
            factor = std::move(simple);
            break;
        }
        case tkNull:
            factor = TZadSimpleFactor::MakeConstant(TokenText, kSqlTypeNull);
            Scan();
            break;
        case tkNumber:
            factor = ParseNumber();
            break;
        case tkString:
            factor = TZadSimpleFactor::MakeConstant(TokenText, kColumnWideString);
            Scan();
            break;
        case tkTrue:
        case tkFalse:
            factor = TZadSimpleFactor::MakeConstant(TokenText, kColumnBoolean);
            Scan();
            break;
        case tkIdentifier: {
            const uint8_t dataType = TypeByName(TokenText);
            // A word that names one of these three types must be followed by a string and starts a
            // typed literal. A column with such a name has to be quoted, which makes it a tkName
            // and leads to ParseColumn.
            if (dataType == kSqlTypeDate || dataType == kSqlTypeTime ||
                dataType == kSqlTypeTimeStamp) {
                Scan();
                Expect(tkString);
                factor = TZadSimpleFactor::MakeConstant(TokenText, TypeToColumnType(dataType));
                Scan();
                break;
            }
            uint8_t group = 0;
            uint8_t number = 0;
            int16_t classId = 0;
            std::unique_ptr<TZadFunction> function;
            // The order of the lookups decides when a name exists twice: first the SQL functions,
            // then the built-ins of the classic language, then aggregate classes, and a column
            // last. Whether a bracket follows is not asked, so an unquoted column named like a
            // function is read as a call.
            if (const uint8_t code = SqlFunctionByName(TokenText); code != 0) {
                function = ParseStdFunction(code);
            } else if (CoreFunctionByName(TokenText, group, number)) {
                function = ParseCoreFunction(group, number);
            } else if (AggregateClassByName(TokenText, classId)) {
                function = ParseUserAggregate(classId);
            } else {
                factor = ParseColumn();
                break;
            }
            auto simple = std::make_unique<TZadSimpleFactor>();
            simple->SetFunction(std::move(function));
            factor = std::move(simple);
            break;
        }
        case tkName:
            factor = ParseColumn();
            break;
        default:
            RaiseExpected(tkIdentifier);
    }
    factor->Sign = sign;
    return factor;
}

std::unique_ptr<TZadFactor> TSqlParser::ParseNumber() {
    WideString text = TokenText;
    if (LocaleDecimalSeparator) {
        // Only the copy given to TextToDateTimeValue gets the point, so 3,5 is converted as 3.5
        // while TokenText keeps the comma for the constant and for the error.
        for (char16_t& ch : text) {
            if (ch == kLocaleDecimalSeparator) ch = u'.';
        }
    }
    TZadVariant value;
    const int result = TextToDateTimeValue(text, value);
    // A negative result is a message code with its sign turned, and is raised as that message at
    // the token.
    if (result < 0) RaiseAt(static_cast<int16_t>(-result), TokenText);
    // Stays in force for any kind the switch does not name; reals, times, dates and date-times get
    // their own column type.
    uint8_t type = kColumnHugeInt;
    switch (value.Kind) {
        case kVariantReal:
            type = kColumnFloat;
            break;
        case kVariantTime:
            type = kColumnTime;
            break;
        case kVariantDate:
            type = kColumnDate;
            break;
        case kVariantDateTime:
            type = kColumnTimeStamp;
            break;
        default:
            break;
    }
    auto factor = TZadSimpleFactor::MakeConstant(TokenText, type);
    Scan();
    return factor;
}

std::unique_ptr<TZadFactor> TSqlParser::ParseColumn() {
    WideString name = TokenText;
    Scan();
    if (TokenKind == tkDot) {
        Scan();
        ExpectName();
        // A qualifier written as the path of a table file names the table.
        const size_t cut = name.find_last_of(u"\\:");
        // A quoted qualifier may be a full path: [C:\Data\Customers.dat].Name loses everything up
        // to the last backslash or colon, then the ending, and becomes Customers.Name. A name
        // without a dot token behind it is not shortened.
        if (cut != WideString::npos) name.erase(0, cut + 1);
        // The lower-case copy serves the search for the ending alone, so .DAT is found too and the
        // name keeps its spelling.
        WideString lower = name;
        for (char16_t& ch : lower) {
            if (ch >= u'A' && ch <= u'Z') ch = static_cast<char16_t>(ch + 32);
        }
        if (lower.find(u".dat") != WideString::npos) name.resize(name.size() - 4);
        name += u"." + TokenText;
        Scan();
    }
    return TZadSimpleFactor::MakeColumn(name);
}

std::unique_ptr<TZadFactor> TSqlParser::ParseCase() {
    // Conditions and Results run in parallel: the result at index i belongs to the condition at
    // index i. Both forms of CASE fill the same two lists, so the node does not need to know which
    // form was written.
    Scan();
    auto operation = std::make_unique<TZadSqlCaseOperation>();
    if (TokenKind == tkWhen) {
        while (TokenKind == tkWhen) {
            Scan();
            operation->Conditions.push_back(ParseSearchCondition());
            Match(tkThen);
            operation->Results.push_back(ParseExpression());
        }
    } else {
        std::unique_ptr<TZadExpression> operand = ParseExpression();
        // Makes sure of at least one WHEN before the loop, with an error that asks for it.
        Expect(tkWhen);
        while (TokenKind == tkWhen) {
            Scan();
            auto equal = std::make_unique<TZadBooleanFactor>();
            equal->Kind = kPredEqual;
            // The simple form is rewritten into comparisons: CASE x WHEN 1 THEN 'a' WHEN 2 THEN
            // 'b' END becomes the conditions x = 1 and x = 2. Each condition owns its operand,
            // hence a clone for every WHEN.
            equal->Left = operand->Clone();
            equal->Right = ParseExpression();
            operation->Conditions.push_back(TZadSearchCondition::OfFactor(std::move(equal)));
            Match(tkThen);
            operation->Results.push_back(ParseExpression());
        }
    }
    if (TokenKind == tkElse) {
        Scan();
        // The ELSE value has no condition, so it shows as one result more than there are
        // conditions. With one WHEN and an ELSE there are 1 condition and 2 results; without ELSE
        // the counts are equal.
        operation->Results.push_back(ParseExpression());
    }
    Match(tkEnd);
    return operation;
}

// ---- Functions -------------------------------------------------------------------

void TSqlParser::ParseArguments(TZadFunction& function, int required, int most) {
    // With no required argument nothing is read, not even a bracket, so such a call consists of
    // the name alone.
    if (required <= 0) return;
    Match(tkOpen);
    for (int i = 0; i < required; ++i) {
        if (i > 0) Match(tkComma);
        function.AddArgument(ParseExpression());
    }
    // Optional arguments are taken up to most. With required 1 and most 3, f(a, b) ends with two
    // arguments; a fourth one would leave a comma as the current token, and Match reports the
    // missing bracket.
    while (function.ArgumentCount() < most && TokenKind == tkComma) {
        Scan();
        function.AddArgument(ParseExpression());
    }
    Match(tkClose);
}

std::unique_ptr<TZadFunction> TSqlParser::ParseStdFunction(uint8_t code) {
    // The count matters to the default branch only; the functions with a syntax of their own read
    // their brackets themselves.
    const int count = SqlFunctionArgumentCount(SqlFunctionIndex(code));
    Scan();
    switch (code) {
        case kFnExtract: {
            Match(tkOpen);
            if (TokenKind != tkIdentifier) RaiseExpected(tkIdentifier);
            uint8_t field = 0;
            for (const TExtractField& candidate : kExtractFields) {
                if (EqualsIgnoringCase(TokenText, candidate.Name)) field = candidate.Code;
            }
            if (field == 0) RaiseUnknownIdentifier(TokenText);
            Scan();
            Match(tkFrom);
            // The field is not kept as an argument but chooses the function: EXTRACT(year FROM d)
            // becomes kFnExtractYear with d as its single argument.
            auto function = std::make_unique<TSqlStdFunction>(field);
            function->AddArgument(ParseExpression());
            Match(tkClose);
            return function;
        }
        case kFnPick: {
            Match(tkOpen);
            auto function = std::make_unique<TSqlPickFunction>();
            function->AddArgument(ParseExpression());
            Match(tkFrom);
            // What follows FROM is a search condition, not an expression, so it is stored beside
            // the arguments and not counted among them.
            function->PickCondition = ParseSearchCondition();
            Match(tkClose);
            return function;
        }
        case kFnSubstring: {
            Match(tkOpen);
            auto function = std::make_unique<TSqlStdFunction>(kFnSubstring);
            function->AddArgument(ParseExpression());
            Match(tkFrom);
            function->AddArgument(ParseExpression());
            // The arguments keep the order of the text: SUBSTRING(s FROM 2 FOR 3) gives s, 2 and
            // 3, and without FOR there are two. Anything but FOR or the closing bracket is
            // reported as a missing FOR.
            if (TokenKind == tkFor) {
                Scan();
                function->AddArgument(ParseExpression());
            } else if (TokenKind != tkClose) {
                RaiseExpected(tkFor);
            }
            Match(tkClose);
            return function;
        }
        case kFnTrim: {
            Match(tkOpen);
            // The characters to remove always become the first argument and the text the second,
            // whatever was written. TRIM(s) removes blanks on both sides, and TRIM(LEADING FROM s)
            // blanks in front. Other characters need the side word and a string literal, as in
            // TRIM(BOTH '0' FROM s).
            uint8_t trim = kFnTrimBoth;
            bool spec = true;
            if (TokenKind == tkLeading) {
                trim = kFnTrimLeading;
            } else if (TokenKind == tkTrailing) {
                trim = kFnTrimTrailing;
            } else if (TokenKind != tkBoth) {
                spec = false;
            }
            auto function = std::make_unique<TSqlStdFunction>(trim);
            if (spec) {
                Scan();
                if (TokenKind == tkString) {
                    function->AddArgument(ParseExpression());
                } else {
                    function->AddArgument(TZadExpression::OfFactor(
                        TZadSimpleFactor::MakeConstant(u" ", kColumnString)));
                }
                Match(tkFrom);
            } else {
                function->AddArgument(
                    TZadExpression::OfFactor(TZadSimpleFactor::MakeConstant(u" ", kColumnString)));
            }
            function->AddArgument(ParseExpression());
            Match(tkClose);
            return function;
        }
        case kFnCast: {
            Match(tkOpen);
            // The value stands before the type, but the function is built from the type, so the
            // argument waits here until ParseDataType has run.
            std::unique_ptr<TZadExpression> argument = ParseExpression();
            Match(tkAs);
            auto function = std::make_unique<TSqlCastFunction>(ParseDataType());
            function->AddArgument(std::move(argument));
            Match(tkClose);
            return function;
        }
        case kFnCount: {
            Match(tkOpen);
            auto function = std::make_unique<TSqlStdFunction>(kFnCount);
            if (TokenKind == tkStar) {
                Scan();
                // COUNT(*) is turned into COUNT(1). The constant is not NULL in any row, so no row
                // drops out because of a NULL argument.
                function->AddArgument(
                    TZadExpression::OfFactor(TZadSimpleFactor::MakeConstant(u"1", kColumnLongInt)));
            } else {
                function->AddArgument(ParseExpression());
            }
            Match(tkClose);
            return function;
        }
        default: {
            auto function = std::make_unique<TSqlStdFunction>(code);
            ParseArguments(*function, count, count);
            return function;
        }
    }
}

std::unique_ptr<TZadFunction> TSqlParser::ParseCoreFunction(uint8_t group, uint8_t number) {
    const int32_t entry = FindFunctionByCode(group, number);
    auto function = std::make_unique<TZadCoreFunction>(group, number);
    Scan();
    // The argument is a table name. Through ParseExpression it would become a column, so it is
    // stored here as a string constant, which Bind later replaces by the relation number.
    if (group == kCurrentRecordIdGroup && number == kCurrentRecordIdNumber) {
        Match(tkOpen);
        if (TokenKind != tkIdentifier) RaiseExpected(tkIdentifier);
        function->AddArgument(
            TZadExpression::OfFactor(TZadSimpleFactor::MakeConstant(TokenText, kColumnWideString)));
        Scan();
        Match(tkClose);
        return function;
    }
    // The catalogue gives both the least and the greatest number of arguments. Those left out at
    // the end are not added here but in the function's Bind.
    ParseArguments(*function, FunctionArgCount(entry), FunctionParamCount(entry));
    return function;
}

std::unique_ptr<TZadFunction> TSqlParser::ParseUserAggregate(int16_t classId) {
    TMemberAttributes attributes;
    const int32_t member = TZadCoder::FindMember(classId, "Calculate");
    TZadCoder::GetMemberAttributes(classId, member, attributes);
    const int resultType =
        attributes.Signature.empty() ? -1 : EasyTypeToColumnType(attributes.Signature[0].TypeId);
    // The first signature entry is the result and the rest are parameters. Three entries give 2
    // parameters: with MinArgCount 1 one argument is enough, with MinArgCount 0 both are required.
    // An empty signature gives no parameters, and the result type stays kSqlTypeUnset.
    const int parameters =
        attributes.Signature.empty() ? 0 : static_cast<int>(attributes.Signature.size()) - 1;
    // A stated count of 0 means that every parameter is required.
    const int required = attributes.MinArgCount > 0 ? attributes.MinArgCount : parameters;
    auto function = std::make_unique<TSqlUserAggregate>(
        classId, resultType < 0 ? kSqlTypeUnset : static_cast<uint8_t>(resultType));
    Scan();
    ParseArguments(*function, required, parameters);
    return function;
}

// ---- Data types ------------------------------------------------------------------

std::unique_ptr<TZadSqlColumnDefinition> TSqlParser::ParseDataType() {
    if (TokenKind != tkIdentifier) RaiseExpected(tkIdentifier);
    const uint8_t code = TypeByName(TokenText);
    if (code == kSqlTypeNone) RaiseExpected(tkDataType);
    auto definition = std::make_unique<TZadSqlColumnDefinition>(code);
    Scan();
    // A number that is no integer leaves the default.
    const auto integerOr = [this](int32_t fallback) {
        int64_t value = 0;
        if (TryWideToInt64(TokenText, value) != 0 || value < INT32_MIN || value > INT32_MAX) {
            return fallback;
        }
        return static_cast<int32_t>(value);
    };
    switch (code) {
        case kSqlTypeAutoInc:
            definition->Parameter = 1;
            if (TokenKind == tkOpen) {
                Scan();
                if (TokenKind != tkNumber && TokenKind != tkString) RaiseExpected(tkString);
                // Three forms are accepted in the brackets: a number, a string, or a string, a
                // comma and a number. After the comma a number is compulsory, and the test below
                // then reads it. Without one Parameter remains 1.
                if (TokenKind == tkString) {
                    definition->ParameterText = TokenText;
                    Scan();
                    if (TokenKind == tkComma) {
                        Scan();
                        Expect(tkNumber);
                    }
                }
                if (TokenKind == tkNumber) {
                    definition->Parameter = integerOr(1);
                    Scan();
                } else if (TokenKind != tkClose) {
                    RaiseExpected(tkNumber);
                }
                Match(tkClose);
            }
            break;
        case kSqlTypeLink:
        case kSqlTypeRelation:
            Match(tkOpen);
            if (TokenKind != tkIdentifier && TokenKind != tkName) RaiseExpected(tkIdentifier);
            // The target is a table, opened by this name.
            definition->ParameterText = TableNameOfToken();
            Scan();
            Match(tkClose);
            break;
        case kSqlTypeDecimal:
            // 4 applies when no brackets follow and also when the number in them is no integer:
            // DECIMAL(2) gives 2, DECIMAL(1.5) gives 4.
            definition->Parameter = 4;
            if (TokenKind == tkPrecision) Scan();
            if (TokenKind == tkOpen) {
                Scan();
                Expect(tkNumber);
                definition->Parameter = integerOr(4);
                Scan();
                Match(tkClose);
            }
            break;
        case kSqlTypeEnum: {
            Match(tkOpen);
            WideString values;
            // The values are names, not strings, and are gathered into one comma text: (Red,
            // Green) gives "Red,Green". The comma between them may be left out, since the loop
            // goes on as long as a name follows.
            while (TokenKind == tkIdentifier || TokenKind == tkName) {
                if (!values.empty()) values.push_back(u',');
                values += TokenText;
                Scan();
                if (TokenKind == tkComma) Scan();
            }
            if (TokenKind != tkClose) RaiseExpected(tkClose);
            Scan();
            definition->ParameterText = values;
            break;
        }
        case kSqlTypeChar:
        case kSqlTypeVarChar:
        case kSqlTypeWChar:
        case kSqlTypeVarWChar:
            Match(tkOpen);
            Expect(tkNumber);
            // The size is compulsory for the character types and has no default, so a number that
            // is no integer raises an error here instead of falling back.
            definition->Size = StrToInt(TokenText);
            Scan();
            if (TokenKind != tkClose) RaiseExpected(tkClose);
            Scan();
            break;
        case kSqlTypeTime:
            definition->Parameter = 3;
            if (TokenKind == tkPrecision) Scan();
            if (TokenKind == tkOpen) {
                Scan();
                Expect(tkNumber);
                // Values from 2 to 4 are taken over and others leave the 3: TIME(2) gives 2,
                // TIME(7) gives 3. The fallback 0 lies outside the range, so an unreadable number
                // also ends at 3.
                const int32_t precision = integerOr(0);
                if (precision >= 2 && precision <= 4) definition->Parameter = precision;
                Scan();
                Match(tkClose);
            }
            break;
        default:
            break;
    }
    // For this type Nullable tells whether UNIQUE followed, and NOT NULL is not read. The other
    // types are nullable unless NOT NULL is written out.
    if (code == kSqlTypeAutoInc) {
        definition->Nullable = TokenKind == tkUnique;
        if (TokenKind == tkUnique) Scan();
    } else if (TokenKind == tkNot) {
        Scan();
        Match(tkNull);
        definition->Nullable = false;
    } else {
        definition->Nullable = true;
    }
    return definition;
}

}  // namespace zad
