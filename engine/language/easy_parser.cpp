/*
 * Turns a declaration text, read byte by byte from a stream, into fixed-size records, one per
 * declared name. ReadChar supplies a one-character look-ahead, NextToken chooses a scan by that
 * character, and ParseDeclarations pulls tokens and resolves type names through the context. They
 * share Ch, Token, TokenText and the position fields, so the caller sets Source and calls Start
 * before parsing. Errors leave as an EParser exception carrying the scanner's position at that
 * moment.
 */
#include "engine/language/easy_parser.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/foundation_helpers.h"
#include "engine/storage/rounding.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

struct Keyword {
    std::string_view Name;
    uint8_t Kind;
};

// Searched in this order; RaiseExpected names the first keyword of a kind.
constexpr Keyword kKeywords[] = {
    {"PROCEDURE", kEasyTokProcedure},
    {"PROZEDUR", kEasyTokProcedure},
    {"VARDEF", kEasyTokVarDef},
    {"USES", kEasyTokUses},
    {"VAR", kEasyTokVar},
    {"ENDPROC", kEasyTokEndProc},
    {"ENDPROZ", kEasyTokEndProc},
    {"DLLPROC", kEasyTokDllProc},
    {"LIBRARY", kEasyTokLibrary},
    {"CONST", kEasyTokConst},
    {"INCLUDE", kEasyTokInclude},
};

struct CharToken {
    char Ch;
    uint8_t Kind;
};

constexpr CharToken kSingleCharTokens[] = {
    {';', kEasyTokSemicolon},    {',', kEasyTokComma},      {'(', kEasyTokOpenParen},
    {')', kEasyTokCloseParen},   {'=', kEasyTokEqual},      {':', kEasyTokColon},
    {'<', kEasyTokLess},         {'>', kEasyTokGreater},    {'#', kEasyTokHash},
    {'-', kEasyTokMinus},        {'+', kEasyTokPlus},       {'*', kEasyTokStar},
    {'/', kEasyTokSlash},        {'\\', kEasyTokBackslash}, {'[', kEasyTokOpenBracket},
    {']', kEasyTokCloseBracket}, {'_', kEasyTokUnderscore}, {'!', kEasyTokBang},
    {'?', kEasyTokQuestion},
};

struct PairToken {
    char First;
    char Second;
    uint8_t Kind;
};

// Tried in this order before the single characters.
constexpr PairToken kPairTokens[] = {
    {'<', '=', kEasyTokLessEqual}, {'>', '=', kEasyTokGreaterEqual}, {'<', '>', kEasyTokNotEqual},
    {':', '=', kEasyTokAssign},    {'\r', '\n', kEasyTokLineEnd},
};

constexpr char kTab = '\t';
constexpr char kCarriageReturn = '\r';
constexpr char kLineFeed = '\n';

// A..Z, Ä, Ö, Ü and ß after Latin-1 upper-casing.
bool IsDeclLetter(char c) {
    // The cast matters where char is signed: there 'Ä' is negative as a char and would not equal
    // 0xC4.
    const auto up = static_cast<uint8_t>(UpCaseLatin1(c));
    return (up >= 'A' && up <= 'Z') || up == 0xC4 || up == 0xD6 || up == 0xDC || up == 0xDF;
}

bool IsDeclDigit(char c) {
    return c >= '0' && c <= '9';
}

// A name may contain digits, '-' and '_' but not start with them: "A-1" is one identifier, while
// "-A" gives a minus and then an identifier.
bool IsDeclNameChar(char c) {
    return IsDeclLetter(c) || IsDeclDigit(c) || c == '-' || c == '_';
}

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Only a to z are folded, so an umlaut must match in case. The size test comes first because
// std::equal reads as many characters of b as a has.
bool SameTextAscii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return AsciiUpper(x) == AsciiUpper(y);
           });
}

// The number text's value; a text that does not convert ("1.2.3") gives 0.
double NumberTextValue(std::string_view text) {
    try {
        return ValToFloat(text);
    } catch (const rtl::EConvertError&) {
        return 0;
    }
}

}  // namespace

EParser::EParser(int32_t code, const AnsiString& argument, int32_t line, int32_t column,
                 const AnsiString& lineText)
    : EZadException(argument), Code(code), Line(line), Column(column), LineText(lineText) {}

TEasyClass::TEasyClass(std::string_view name, int16_t typeId)
    : Name(name.substr(0, kShortStringMaxLength)), TypeId(typeId) {}

TEasyContext::TEasyContext() {
    static constexpr std::pair<std::string_view, int16_t> kTypes[] = {
        {"Real", 2}, {"Number", 2},   {"Integer", 1}, {"Time", 4},
        {"Date", 5}, {"DateTime", 6}, {"String", 3},  {"Object", 7},
    };
    for (const auto& [name, typeId] : kTypes) {
        classes_.push_back(std::make_unique<TEasyClass>(name, typeId));
    }
}

int16_t TEasyContext::FindType(std::string_view name) const {
    for (const auto& c : classes_) {
        if (SameTextAscii(c->Name, name)) return c->TypeId;
    }
    return 0;
}

void TEasyDeclaration::SetName(std::string_view name) {
    const size_t n = std::min(name.size(), static_cast<size_t>(kMaxNameLength));
    std::memset(NameChars, 0, sizeof NameChars);
    std::memcpy(NameChars, name.data(), n);
    NameLength = static_cast<uint8_t>(n);
}

TEasyParser::TEasyParser() : context_(std::make_unique<TEasyContext>()) {}

bool TEasyParser::Start() {
    Line = 0;
    Column = 0;
    LineText.clear();
    // NextToken expects the look-ahead in Ch, so this read must come first. Without a Source it
    // sets Ch to 0, and the first token is the end token.
    ReadChar();
    return NextToken();
}

bool TEasyParser::ReadChar() {
    char c = 0;
    if (Source == nullptr || Source->Read(&c, 1) != 1) {
        Ch = 0;
        return false;
    }
    Ch = c;
    // The line advances when the CR is read as look-ahead, before its token is scanned. The LF
    // after it changes no position, so CR LF counts as one line.
    if (c == kCarriageReturn) {
        LineText.clear();
        ++Line;
        Column = 0;
        return true;
    }
    if (c == kLineFeed) return true;
    if (c == kTab) {
        // A tab adds two characters to LineText but one to Column, so Column counts characters
        // read and is no index into LineText.
        LineText += "  ";
    } else {
        LineText += c;
    }
    ++Column;
    return true;
}

void TEasyParser::AppendTokenChar(char c) {
    // A short string: characters beyond 255 are dropped, the scan goes on.
    if (TokenText.size() < static_cast<size_t>(kShortStringMaxLength)) TokenText += c;
}

void TEasyParser::ScanIdentifier() {
    do {
        AppendTokenChar(Ch);
        ReadChar();
    } while (IsDeclNameChar(Ch));
    Token = kEasyTokIdentifier;
    // Keywords are matched after the whole name is read, so "VAR" is a keyword while "VAR-A" and
    // "Variant" stay identifiers.
    for (const Keyword& k : kKeywords) {
        if (SameTextAscii(TokenText, k.Name)) {
            Token = k.Kind;
            break;
        }
    }
}

void TEasyParser::ScanNumber() {
    // Takes a whole run of digits and dots: "12.5]" gives 12.5 and leaves ']' in Ch.
    while (IsDeclDigit(Ch) || Ch == '.') {
        AppendTokenChar(Ch);
        ReadChar();
    }
    NumberValue = NumberTextValue(TokenText);
    Token = kEasyTokNumber;
}

void TEasyParser::ScanString() {
    // The opening quote decides the closing one, so "it's" in double quotes is one token. There is
    // no escape: the next equal quote ends the string.
    const char quote = Ch;
    AppendTokenChar(quote);
    for (;;) {
        ReadChar();
        if (Ch == 0) RaiseSyntaxError();
        AppendTokenChar(Ch);
        if (Ch == quote) break;
    }
    ReadChar();
    Token = kEasyTokString;
}

bool TEasyParser::NextToken() {
    TokenText.clear();
    while (Ch == ' ' || Ch == kTab) ReadChar();

    if (Ch == 0) {
        Token = kEasyTokEnd;
        return true;
    }
    if (IsDeclLetter(Ch) || Ch == '$') {
        ScanIdentifier();
        return true;
    }
    if (IsDeclDigit(Ch)) {
        ScanNumber();
        return true;
    }
    if (Ch == '\'' || Ch == '"') {
        ScanString();
        return true;
    }
    if (Ch == '.') {
        ReadChar();
        if (Ch != '.') {
            Token = kEasyTokDot;
            TokenText.assign(1, '.');
            return true;
        }
        while (Ch != kCarriageReturn && Ch != 0) ReadChar();
        // The CR stays in Ch, so the next call answers the line end. ParseDeclarations does not
        // skip comments; one where it expects a name or ':' is a syntax error.
        Token = kEasyTokComment;
        return false;
    }

    const char first = Ch;
    // Reads the second character before the tables are tried. For "<5" no pair fits, so '<'
    // becomes a single token and '5' stays in Ch; for "<=" another read follows.
    ReadChar();
    for (const PairToken& p : kPairTokens) {
        if (p.First == first && p.Second == Ch) {
            TokenText = {first, Ch};
            ReadChar();
            Token = p.Kind;
            return true;
        }
    }
    for (const CharToken& t : kSingleCharTokens) {
        if (t.Ch == first) {
            TokenText = AnsiString(1, first);
            Token = t.Kind;
            return true;
        }
    }
    Raise(kEasyErrCharNotAllowed, AnsiString(1, first));
}

// Handles one group of names per round. For "VAR A, B: Integer[3,4]" it collects A and B, resolves
// the type to 1, reads the dimensions, then appends two records with IsVar 1, DimensionCount 2 and
// Dimensions 3, 4 and eight zeros. Groups appended before an error stay in the list.
void TEasyParser::ParseDeclarations(TDynArray& list) {
    CheckPrecondition(list.ItemSize() == static_cast<int32_t>(sizeof(TEasyDeclaration)),
                      "ParseDeclarations needs a list of declaration records");
    for (;;) {
        uint8_t isVar = 0;
        if (Token == kEasyTokVar) {
            isVar = 1;
            if (!NextToken()) RaiseSyntaxError();
        }

        std::vector<AnsiString> names;
        for (;;) {
            if (Token != kEasyTokIdentifier) RaiseSyntaxError();
            names.push_back(TokenText);
            NextToken();
            if (Token != kEasyTokComma) break;
            NextToken();
        }

        if (Token != kEasyTokColon) RaiseSyntaxError();
        if (!NextToken() || Token != kEasyTokIdentifier) RaiseSyntaxError();
        const int16_t typeId = context_->FindType(TokenText);
        if (typeId == 0) RaiseUnknownType(TokenText);
        NextToken();

        int32_t dimensionCount = 0;
        int32_t dimensions[TEasyDeclaration::kMaxDimensions] = {};
        if (Token == kEasyTokOpenBracket) {
            NextToken();
            if (Token == kEasyTokCloseBracket) {
                dimensions[dimensionCount++] = TEasyDeclaration::kOpenDimension;
            } else {
                for (;;) {
                    if (Token != kEasyTokNumber) RaiseSyntaxError();
                    // The record holds ten; an eleventh is refused, never stored.
                    if (dimensionCount == TEasyDeclaration::kMaxDimensions) RaiseSyntaxError();
                    dimensions[dimensionCount++] = RoundToInteger(NumberValue);
                    NextToken();
                    // The comma is optional, so "[3 4]" reads like "[3,4]". After a comma the loop
                    // starts again with the number test, so "[3,]" raises 102.
                    if (Token == kEasyTokCloseBracket) break;
                    if (Token == kEasyTokComma) NextToken();
                }
            }
            NextToken();
        }

        for (const AnsiString& name : names) {
            TEasyDeclaration entry;
            std::memset(&entry, 0, sizeof entry);
            entry.SetName(name);
            entry.IsVar = isVar;
            entry.TypeId = typeId;
            entry.DimensionCount = dimensionCount;
            std::copy(std::begin(dimensions), std::end(dimensions), entry.Dimensions);
            list.Add(&entry);
        }

        // Another token ends the list and is left in Token. After ';' the loop demands a further
        // declaration, so "A: Integer;" raises 102.
        if (Token != kEasyTokSemicolon) return;
        NextToken();
    }
}

void TEasyParser::Raise(int32_t code, const AnsiString& argument) {
    // Line and Column belong to the look-ahead character, which may lie beyond the token that
    // caused the error.
    throw EParser(code, argument, Line, Column, LineText);
}

void TEasyParser::RaiseSyntaxError() {
    Raise(kEasyErrSyntax, {});
}

void TEasyParser::RaiseExpected(uint8_t kind) {
    for (const Keyword& k : kKeywords) {
        if (k.Kind == kind) Raise(kEasyErrExpected, AnsiString(k.Name));
    }
    Raise(kEasyErrSyntax, {});
}

void TEasyParser::RaiseUnknownType(const AnsiString& name) {
    Raise(kEasyErrUnknownType, name);
}

}  // namespace zad
