#pragma once
// The abstract compiler of the procedural language and what every compiler
// of it shares: the token scanner over a wide source text, the bracket
// matcher, and the lookups of classes, members and built-ins. The emitters
// that append instructions and constants to the code are in byte_code_io.h.
//
// A session holds one coder and knows it only through this class; the core
// language's compiler is its one implementation.
//
// Token kinds (TokenKind); an operator's kind is its byte in the code
// (byte_code.h):
//
//   end of text, or ".." (the rest is ignored)          0
//   identifier                                           2
//   column name: "$" identifier, or any text in { }      3
//   number, time or date literal                         4
//   string literal, or "^" and a character               65
//   ! ) * + , - / ; \ ] _ } ~                            the character's code
//   ( [ . :                                              40 91 46 58
//   &  |  ?  @                                           44 134 135 72
//   # <> ><                                              131
//   < <= = >= >                                          128 129 130 132 133
//   :=                                                   253
//
// An identifier equal by collation to a word operator takes the operator's
// kind: wie/like 135, von/from 127, bis/upto 129, in 138, hat/enthält/has
// 134, ähnlich/similar 136, and/und 44, or/oder 92, not/nicht 126.
//
// Invariant: after a successful NextToken, Position stands right after the
// token and TokenStart at its first character (both 1-based into Source).

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/language/member_attributes.h"
#include "engine/language/table_set.h"
#include "engine/storage/key_field_list.h"
#include "engine/storage/zad_variant.h"
#include "platform/rtl/cp1252.h"

namespace zad {

// A key or sort definition as the compiler reads it: 256 entries of 8 bytes.
//
//   +0 uint16 table number (0 for a variable)
//   +2 uint16 column number, or the variable number with bit 14 set;
//             bit 15 set: descending
//   +4 int16  key length
//   +6 uint8  column type
//   +7 uint8  reserved, 0
//
// An expression key has entry 0 with table 0, column 0xFFFF, the key's length
// and the column type of the expression's value, entry 1 zero, and the
// expression's text as a short string from byte 16 on. A column list ends at
// the first entry whose column field is 0.
constexpr int kKeyDefinitionEntrySize = 8;
constexpr int kKeyDefinitionSize = kMaxKeyFields * kKeyDefinitionEntrySize;
constexpr uint16_t kKeyDefinitionVariable = 0x4000;
constexpr int kKeyDefinitionTextOffset = 16;
using TZadKeyDefinition = std::array<uint8_t, kKeyDefinitionSize>;

using rtl::AnsiString;
using rtl::WideString;

// A variable declaration "name = expression", as ParseVariableDeclaration
// reads it.
struct TSourceVarRec {
    // Where parsing stopped (1-based).
    int32_t Position = 1;
    // At most 255 characters.
    AnsiString Name;
    // The compiled expression and the tables it reads.
    std::string Code;
    TZadTableSet Tables;
    // The type of the value a checking evaluation gave; 1 when it gave none
    // and the solver is not strict.
    int16_t ValueType = 0;
    // A variable of that name that exists already (found only while the
    // variables are redefined), else 0.
    uint16_t ExistingVariable = 0;
    // The compile and the evaluation error; 0 when none (an evaluation that
    // only found a value not available while checking counts as none).
    int16_t ParseError = 0;
    int16_t EvalError = 0;
    // The value of the checking evaluation.
    TZadVariant Value;
};

// Token kinds that are not operator bytes.
constexpr uint8_t kTokenEnd = 0;
constexpr uint8_t kTokenName = 2;
constexpr uint8_t kTokenColumnName = 3;
constexpr uint8_t kTokenLiteral = 4;
constexpr uint8_t kTokenString = 65;

// Scanner results (negated engine codes).
constexpr int16_t kScanIncomplete = -41;  // a string literal without its closing quote
constexpr int16_t kScanNotAllowed = -45;  // a character or text not allowed here

// The bracket matcher's result for a missing or wrong closer (positive; its
// callers negate it) and its nesting limit.
constexpr int16_t kBracketMismatch = 41;
constexpr int32_t kMaxBracketDepth = 100;

class TZadCoder {
public:
    TZadCoder() = default;
    TZadCoder(const TZadCoder&) = delete;
    TZadCoder& operator=(const TZadCoder&) = delete;
    virtual ~TZadCoder() = default;

    // ---- Scanner state ----
    WideString Source;
    int32_t Position = 1;
    uint8_t TokenKind = kTokenEnd;
    WideString TokenText;
    int32_t TokenStart = 1;
    // The argument of the last scanner error: the offending character or text.
    WideString ErrorText;
    // The code emitted so far, and the tables it refers to.
    std::string Code;
    TZadTableSet UsedTables;
    // The table in whose context the text is compiled; 0 or less when none.
    int16_t PrimaryTable = 0;
    // The value type of the object on the left of a following "."; 0 when
    // there is none.
    uint16_t ObjectType = 0;
    // The tables that the steps of link paths pass through (the first table
    // of a path goes into UsedTables).
    TZadTableSet PathTables;
    // The group that aggregates and declared variables are placed in; 0 for
    // none.
    uint8_t AggregateGroup = 0;
    // While set, a definition variable adds the tables it reads to the
    // tables of the code that names it.
    uint8_t ResolveDefinitions = 1;

    // Stores text and position, clears Code and UsedTables, sets PrimaryTable
    // and scans the first token. Returns what that NextToken returns.
    int16_t StartScan(int16_t primaryTable, int32_t startPosition, std::u16string_view text);

    // Scans the next token into TokenKind, TokenText and TokenStart. Returns 0,
    // or kScanNotAllowed / kScanIncomplete with ErrorText set and TokenKind
    // kTokenEnd; a character not allowed is passed over, an unterminated
    // literal leaves Position on its opening quote.
    int16_t NextToken();

    // Reads the literal whose opening quote (' or ") is at pos; a doubled
    // quote inside stands for one. Returns 0 with pos after the closing quote,
    // or kScanIncomplete with ErrorText the text from the opening quote on.
    int16_t ScanStringLiteral(std::u16string_view text, int32_t& pos, WideString& value);

    // From the opening bracket or quote at pos, finds its partner: quotes
    // pair with themselves, ( [ { with ) ] }; "^" escapes the next character.
    // Returns 0 with pos just after the partner, or kBracketMismatch with
    // ErrorText the closer that was expected: at the end of the text, at a
    // wrong closer, or when more than kMaxBracketDepth levels would be open.
    int16_t FindClosingBracket(std::string_view text, int32_t& pos);
    int16_t FindClosingBracket(std::u16string_view text, int32_t& pos);

    // ---- Lookups of classes, members and built-ins ----
    //
    // Against the process's class registry and built-in table; class ids are
    // 32 (any object) and 1000 + registry index.

    // The id of the class of that name (by collation); 0 when none.
    static int16_t FindObjectClass(std::string_view name);
    // The id of the class named by the class's parent name; 0 when none.
    static int16_t GetParentClassId(int16_t classId);
    // The member id (class index x 110 + member number - 1) of the first
    // member of a global class named so; -1 when none.
    static int16_t FindGlobalMember(std::string_view name);
    // The member number in the class chain (the most distant ancestor's
    // number when several classes have the name); 0 when none.
    static int32_t FindMember(int16_t classId, std::string_view name);
    // A value type's id ("Integer", "Number", ...) or a class's id; 0 when none.
    static int16_t TypeNameToTypeId(std::string_view name);
    // The id of the class of that name when it can serve as an aggregate.
    static int16_t FindAggregateClass(std::string_view name);
    // Each fills an empty record and answers false when there is none.
    static bool GetBuiltInAttributes(uint8_t group, uint8_t number, TMemberAttributes& attributes);
    static bool GetMemberAttributesById(int16_t memberId, TMemberAttributes& attributes);
    static bool GetMemberAttributes(int16_t classId, int32_t member, TMemberAttributes& attributes);
    // True when b is 32, false when a is 32, else whether b is an ancestor of a.
    static bool IsDescendantOf(int16_t a, int16_t b);
    static bool IsClassIdValid(int16_t classId);
    static bool IsGlobalMemberId(int16_t memberId);
    static bool IsValidMemberNumber(int16_t classId, int32_t member);

    // ---- The compiler's operations, in slot order ----

    // Records a compile error with its source through the session's services.
    virtual void ReportError(int16_t code, const WideString& argument, int32_t position,
                             const WideString& source) = 0;
    // The number of the session's external procedure of that name; -1 when none.
    virtual int32_t FindExternalCall(const AnsiString& name) = 0;
    // Token level, from the current token into Code; 0 or a negative code.
    virtual int16_t CompileCondition() = 0;
    virtual int16_t CompileExpression() = 0;
    virtual int16_t CompileVariableReference() = 0;
    // True when both texts compile without error to the same code and result.
    virtual bool SameCode(int16_t table, const WideString& text1, const WideString& text2) = 0;
    // The translator; 0 or a negative code.
    virtual int16_t Translate(int16_t contextClass, int16_t table, int32_t& position,
                              const WideString& source, TZadTableSet& tables, std::string& code,
                              const TZadTableSet& allowedTables) = 0;
    // The variable's number.
    virtual int32_t DeclareVariable(int16_t table, const WideString& text, int16_t& error,
                                    TZadTableSet& tables) = 0;
    virtual int16_t ParseVariableDeclaration(int16_t table, const WideString& text,
                                             TSourceVarRec& declaration) = 0;
    // The compile entry: Translate from position 1 with the session's open
    // tables allowed.
    virtual int16_t Compile(int16_t contextClass, int16_t table, const WideString& source,
                            TZadTableSet& tables, std::string& code) = 0;
    virtual int16_t CompileKeyDefinition(const WideString& text, int16_t table,
                                         TZadKeyDefinition& fields, TZadTableSet& tables) = 0;
    virtual int16_t CompileIndexFields(const WideString& text, int16_t table,
                                       TZadKeyFieldList& fields) = 0;
    virtual int16_t CompileShortIndexFields(const WideString& text, int16_t table,
                                            TZadShortKeyFieldList& fields) = 0;
    virtual void ListCode(int16_t contextClass, std::string_view code, AnsiString& text,
                          int32_t& column, int32_t errorPosition, int32_t startPosition) = 0;
    virtual void ReportRuntimeError(int16_t code, const WideString& argument, bool force,
                                    int32_t errorPosition, int32_t startPosition,
                                    std::string_view codeBytes, int16_t contextClass) = 0;
    // The class id of the type of the object on the left of a ".".
    virtual int16_t GetContextClass() = 0;

private:
    template <typename Char>
    int16_t MatchBrackets(std::basic_string_view<Char> text, int32_t& pos);
};

// Saves a coder's scanner state (Source, Position, the token, Code,
// UsedTables, PrimaryTable, ObjectType, PathTables) and puts it back when it
// ends, also when an exception passes. A compile that starts inside another
// compile or inside an evaluation runs under one, so the outer compile finds
// its state as it left it. ErrorText is not restored: it carries the inner
// compile's error out.
class TZadCoderStateScope {
public:
    explicit TZadCoderStateScope(TZadCoder& coder);
    ~TZadCoderStateScope();
    TZadCoderStateScope(const TZadCoderStateScope&) = delete;
    TZadCoderStateScope& operator=(const TZadCoderStateScope&) = delete;

private:
    TZadCoder& coder_;
    WideString source_;
    int32_t position_;
    uint8_t tokenKind_;
    WideString tokenText_;
    int32_t tokenStart_;
    std::string code_;
    TZadTableSet usedTables_;
    int16_t primaryTable_;
    uint16_t objectType_;
    TZadTableSet pathTables_;
};

}  // namespace zad
