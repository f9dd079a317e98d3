#pragma once
// The small scanner and parser of declaration texts: how the language
// describes the parameters of a member or built-in, for example
// "Table, FieldNo: Integer; EnumName: String" or "VAR Marks: Integer[]".
//
//   declarations := declaration { ";" declaration }
//   declaration  := [ "VAR" ] identifier { "," identifier } ":" type-name
//                   [ "[" "]" | "[" number { [ "," ] number } "]" ]
//
// Anything but ";" after a declaration ends the list without error, so a line
// break ends it too; the rest of the text is not read. The full language has
// its own compiler; this parser only builds member signatures.
//
// The scanner has its own rules, unlike the compiler's: "$" may start an
// identifier, "-" inside a name belongs to it ("Search-Condition"), ".."
// comments to the end of the line, and line ends are tokens.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/dyn_array.h"
#include "engine/storage/engine_error.h"
#include "platform/rtl/stream.h"

namespace zad {

// Token kinds (bytes).
constexpr uint8_t kEasyTokUses = 1;
constexpr uint8_t kEasyTokProcedure = 2;
constexpr uint8_t kEasyTokEndProc = 3;
constexpr uint8_t kEasyTokOpenParen = 4;  // (
constexpr uint8_t kEasyTokColon = 5;      // :
constexpr uint8_t kEasyTokSemicolon = 6;  // ;
constexpr uint8_t kEasyTokComment = 7;    // ".." to the end of the line
constexpr uint8_t kEasyTokIdentifier = 8;
constexpr uint8_t kEasyTokVarDef = 9;
constexpr uint8_t kEasyTokComma = 10;         // ,
constexpr uint8_t kEasyTokCloseParen = 11;    // )
constexpr uint8_t kEasyTokLineEnd = 12;       // CR LF
constexpr uint8_t kEasyTokEnd = 13;           // end of the text
constexpr uint8_t kEasyTokEqual = 14;         // =
constexpr uint8_t kEasyTokLessEqual = 15;     // <=
constexpr uint8_t kEasyTokLess = 16;          // <
constexpr uint8_t kEasyTokGreater = 17;       // >
constexpr uint8_t kEasyTokGreaterEqual = 18;  // >=
constexpr uint8_t kEasyTokMinus = 19;         // -
constexpr uint8_t kEasyTokPlus = 20;          // +
constexpr uint8_t kEasyTokNumber = 21;
constexpr uint8_t kEasyTokAssign = 24;    // :=
constexpr uint8_t kEasyTokHash = 25;      // #
constexpr uint8_t kEasyTokNotEqual = 26;  // <>
constexpr uint8_t kEasyTokVar = 27;
constexpr uint8_t kEasyTokDot = 28;     // .
constexpr uint8_t kEasyTokString = 29;  // '...' or "..."
constexpr uint8_t kEasyTokStar = 30;    // *
constexpr uint8_t kEasyTokSlash = 31;   // /
constexpr uint8_t kEasyTokDllProc = 32;
constexpr uint8_t kEasyTokOpenBracket = 33;   // [
constexpr uint8_t kEasyTokCloseBracket = 34;  // ]
constexpr uint8_t kEasyTokLibrary = 35;
constexpr uint8_t kEasyTokConst = 37;
constexpr uint8_t kEasyTokUnderscore = 38;  // _
constexpr uint8_t kEasyTokBang = 39;        // !
constexpr uint8_t kEasyTokQuestion = 40;    // ?
constexpr uint8_t kEasyTokInclude = 41;
constexpr uint8_t kEasyTokBackslash = 42;  // backslash

// The engine message codes the parser raises.
constexpr int32_t kEasyErrCharNotAllowed = 45;  // the character as argument
constexpr int32_t kEasyErrUnknownType = 50;     // the type name as argument
constexpr int32_t kEasyErrExpected = 56;        // the expected keyword as argument
constexpr int32_t kEasyErrSyntax = 102;         // no argument

// A syntax error in a declaration text, with where it was found. The message
// (what()) is the error's argument text, or empty.
class EParser : public EZadException {
public:
    EParser(int32_t code, const AnsiString& argument, int32_t line, int32_t column,
            const AnsiString& lineText);

    int32_t Code;
    int32_t Line;    // counted from 0 by carriage returns
    int32_t Column;  // within the line
    AnsiString LineText;
};

// One type name a declaration may use.
class TEasyClass {
public:
    TEasyClass(std::string_view name, int16_t typeId);

    AnsiString Name;  // at most 255 characters
    int16_t TypeId;   // the language value type (1 Integer ... 7 Object)
};

// The type names known to a parser: "Real" 2, "Number" 2, "Integer" 1,
// "Time" 4, "Date" 5, "DateTime" 6, "String" 3, "Object" 7, in this order.
class TEasyContext {
public:
    TEasyContext();
    TEasyContext(const TEasyContext&) = delete;
    TEasyContext& operator=(const TEasyContext&) = delete;

    // The TypeId of the first entry whose name equals name, ASCII case
    // ignored; 0 when there is none.
    int16_t FindType(std::string_view name) const;

private:
    std::vector<std::unique_ptr<TEasyClass>> classes_;
};

// What ParseDeclarations appends per declared name: a fixed-size record, so
// that it travels in a TDynArray. Name is a short string of at most 40
// characters (longer names are cut).
struct TEasyDeclaration {
    static constexpr int32_t kMaxNameLength = 40;
    static constexpr int32_t kMaxDimensions = 10;
    static constexpr int32_t kOpenDimension = -1;  // "[]"

    uint8_t NameLength;
    char NameChars[kMaxNameLength];
    uint8_t IsVar;  // 1 when the group began with "VAR"
    int16_t TypeId;
    int32_t DimensionCount;  // 0 for a scalar
    int32_t Dimensions[kMaxDimensions];

    AnsiString Name() const { return AnsiString(NameChars, NameLength); }
    void SetName(std::string_view name);
};

// The capacity a caller gives the TDynArray it hands to ParseDeclarations.
constexpr int32_t kEasyDeclarationCapacity = 10;

// Invariant: Ch is the character after the current token (the scanner reads
// one character ahead); Ch 0 is the end of the text, so a NUL byte ends it.
class TEasyParser {
public:
    TEasyParser();
    TEasyParser(const TEasyParser&) = delete;
    TEasyParser& operator=(const TEasyParser&) = delete;

    // The text; set by the caller before Start, not owned.
    rtl::TStream* Source = nullptr;
    char Ch = ' ';
    uint8_t Token = kEasyTokComment;
    AnsiString TokenText;  // at most 255 characters; a string with its quotes
    double NumberValue = 0;
    int32_t Line = 0;
    int32_t Column = 0;
    AnsiString LineText;  // the current line as read so far, tabs as two blanks

    TEasyContext& Context() { return *context_; }

    // Resets the position, reads the first character and the first token;
    // answers NextToken's result.
    bool Start();
    // Reads one byte into Ch and keeps Line, Column and LineText; false (and
    // Ch 0) at the end of the stream.
    bool ReadChar();
    // Scans the next token into Token and TokenText. True, except for a ".."
    // comment. Raises EParser 102 for an unterminated string and 45 for a
    // character that starts no token.
    bool NextToken();
    // Parses declarations from the current token on and appends one
    // TEasyDeclaration per declared name to list. Raises EParser: 102 for a
    // syntax error (also for more than 10 dimensions), 50 for an unknown type
    // name. REQUIRES: list's items are TEasyDeclaration records.
    void ParseDeclarations(TDynArray& list);

    [[noreturn]] void RaiseSyntaxError();
    // 56 with the name of the first keyword of the kind; 102 when none has it.
    [[noreturn]] void RaiseExpected(uint8_t kind);
    [[noreturn]] void RaiseUnknownType(const AnsiString& name);

private:
    [[noreturn]] void Raise(int32_t code, const AnsiString& argument);
    void AppendTokenChar(char c);
    void ScanIdentifier();
    void ScanNumber();
    void ScanString();

    std::unique_ptr<TEasyContext> context_;
};

}  // namespace zad
