#pragma once
// The compiler of the core language: the translator, which reads a source
// text character by character and writes byte code (byte_code.h), the
// token compiler, a recursive descent over the base class's tokens that knows
// precedence, and the compile services built on both (key definitions,
// variable declarations, the code listing, error reports).
//
// Every name is settled at compile time: a column of a table of the session,
// a link path through Link and Relation columns, a variable, a procedure, a
// member of an object class, an external procedure or a word of the
// catalogue. The translator does not check the grammar of what it writes; the
// callers evaluate new code at once in the checking mode (the interpreter
// finds what is out of order). What it settles is which thing a name means.
//
// Name resolution of the translator, in order (the first rule that accepts
// the name wins; "strict" is the solver's StrictMode):
//
//    NULL, Ja/True, Nein/False, "as" and a type name
//    a member of ObjectType's class; a member bound at run time (OleObject
//      and "any")
//    strict:     enum value of the enum context, variable, procedure, user
//                aggregate class, enum value of any table
//    an external procedure; a member of a global class by its name alone
//    a catalogue word; a statement word or an aggregate
//    not strict: enum value of the enum context, variable, procedure, user
//                aggregate class, column
//    a table name; strict: column; not strict: enum value of any table
//
// Re-entrancy: one coder serves a session, and compiles start inside
// evaluations (Val) and inside other compiles (the argument lists of member
// calls, the statement words' nested translations). Translate and every
// compile service save the scanner state (Source, Position, the token, Code,
// UsedTables, PrimaryTable, ObjectType, PathTables) and the enum context on
// entry and restore them on every way out; the compile-time evaluations in
// the checking mode leave an evaluation under way intact (the solver saves
// its own state). Nesting (nested translations, the token compiler's
// recursion) is bounded: beyond kMaxCompileDepth levels the text fails with
// 60.
//
// A coder belongs to one session and is used by one thread at a time.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/coder.h"
#include "engine/storage/engine_messages.h"

namespace zad {

class IZadLocalSession;
class TZadRelation;
class TZadServices;
class TZadSolver;

// Levels of nested translations and of the token compiler's recursion.
constexpr int32_t kMaxCompileDepth = 100;
// Steps of a link path.
constexpr int32_t kMaxLinkSteps = 15;
// Arguments of Choice in the token compiler.
constexpr int32_t kMaxChoiceArguments = 100;

// Messages of the compiler.
constexpr int16_t kMsgModuleNotFound = 20;        // "Modul "%s" nicht gefunden. ..."
constexpr int16_t kMsgSyntaxError = 25;           // "Syntax-Fehler im Ausdruck "%s""
constexpr int16_t kMsgIncomplete = 41;            // "Ausdruck nicht vollständig"
constexpr int16_t kMsgNotAllowedHere = 45;        // "Die Zeichenfolge "%s" ist hier nicht erlaubt"
constexpr int16_t kMsgTooManyVariables = 53;      // "Zu viele Variablen"
constexpr int16_t kMsgEqualsMissing = 54;         // "'=' fehlt"
constexpr int16_t kMsgNumberExpected = 55;        // "Zahl erwartet"
constexpr int16_t kMsgExpected = 56;              // ""%s" erwartet"
constexpr int16_t kMsgTooComplex = 60;            // "Der Ausdruck ist zu lang oder ..."
constexpr int16_t kMsgKeyTooManyFields = 61;      // "Hierarchischer Index hat zu viele Ebenen ..."
constexpr int16_t kMsgTableNotOpen = 88;          // "Tabelle "%s" nicht gefunden"
constexpr int16_t kMsgVariableExpected = 89;      // "Variable erwartet"
constexpr int16_t kMsgKeyTooLong = 11;            // "Index-Information zu groß"
constexpr int16_t kMsgInvalidObject = 133;        // "Ungültige Objekt-Referenz"
constexpr int16_t kMsgBadDate = 137;              // ""%s" ist kein gültiges Datum"
constexpr int16_t kMsgAggregateNotNumeric = 139;  // "Das Argument einer Aggregations-Funktion ..."
constexpr int16_t kMsgNoValue = 161;  // "Die Auswertung des Ausdrucks liefert keinen Wert"
constexpr int16_t kMsgWrongFieldType =
    162;                                    // "Das Datenfeld "%s" hat nicht den erforderlichen Typ"
constexpr int16_t kMsgUnknownType = 164;    // ""%s" ist kein bekannter Typ ..."
constexpr int16_t kMsgAmbiguousName = 174;  // "Der Bezeichner "%s" ist nicht eindeutig. ..."
constexpr int16_t kMsgMissingArguments = 177;  // "Nicht genügend Argumente ..."

class TZadCoreCoder : public TZadCoder {
public:
    // The coder of the services' session. The session reaches it through
    // services.Coder(); the services must outlive it.
    explicit TZadCoreCoder(TZadServices& services);
    ~TZadCoreCoder() override;

    const int16_t SessionNumber;
    // 1 while a nested translation (an "in" list) runs inside an enum
    // context, which it then keeps; 0 otherwise.
    uint8_t InheritedEnumContext = 0;
    // When 0, a bare enumeration value found in some table is expanded to a
    // test of its column for that value.
    uint8_t PlainEnumValues = 1;
    // The Enum column of the last plain column reference: the enum context.
    int16_t EnumTable = 0;
    uint16_t EnumColumn = 0;

    // ---- TZadCoder ----

    void ReportError(int16_t code, const WideString& argument, int32_t position,
                     const WideString& source) override;
    int32_t FindExternalCall(const AnsiString& name) override;
    int16_t CompileCondition() override;
    int16_t CompileExpression() override;
    int16_t CompileVariableReference() override;
    bool SameCode(int16_t table, const WideString& text1, const WideString& text2) override;
    int16_t Translate(int16_t contextClass, int16_t table, int32_t& position,
                      const WideString& source, TZadTableSet& tables, std::string& code,
                      const TZadTableSet& allowedTables) override;
    int32_t DeclareVariable(int16_t table, const WideString& text, int16_t& error,
                            TZadTableSet& tables) override;
    int16_t ParseVariableDeclaration(int16_t table, const WideString& text,
                                     TSourceVarRec& declaration) override;
    int16_t Compile(int16_t contextClass, int16_t table, const WideString& source,
                    TZadTableSet& tables, std::string& code) override;
    int16_t CompileKeyDefinition(const WideString& text, int16_t table, TZadKeyDefinition& fields,
                                 TZadTableSet& tables) override;
    int16_t CompileIndexFields(const WideString& text, int16_t table,
                               TZadKeyFieldList& fields) override;
    int16_t CompileShortIndexFields(const WideString& text, int16_t table,
                                    TZadShortKeyFieldList& fields) override;
    void ListCode(int16_t contextClass, std::string_view code, AnsiString& text, int32_t& column,
                  int32_t errorPosition, int32_t startPosition) override;
    void ReportRuntimeError(int16_t code, const WideString& argument, bool force,
                            int32_t errorPosition, int32_t startPosition,
                            std::string_view codeBytes, int16_t contextClass) override;
    int16_t GetContextClass() override;

private:
    class Translation;
    friend class Translation;

    // ---- Shared by both compilers (core_coder.cpp) ----

    IZadLocalSession* Session() const;
    TZadSolver* Solver() const;
    bool IsStrict() const;
    // The open relation in the slot; null when the slot is empty or closed.
    TZadRelation* OpenRelation(int32_t table) const;
    // ErrorText := argument; answers -code.
    int16_t Fail(int16_t code, std::u16string_view argument = {});
    int16_t Fail(int16_t code, std::string_view argument);
    // Evaluates code once in the checking mode. 0 with the value, or the
    // negated error of the evaluation with ErrorText the solver's text. A
    // value that is not available while checking counts as no error.
    int16_t CheckEvaluate(std::string_view code, TZadVariant& value);
    // The value type an aggregate's argument gives: the column's for a lone
    // column reference, else what the checking evaluation gives.
    int16_t ArgumentType(std::string_view argumentCode, uint16_t& type);
    // The statistic variable of aggregate kind at the level over the
    // argument's code: the one with the same key, else a new one typed by
    // the aggregate's rules. Answers 0 with its number, or a negated code.
    int16_t AggregateVariable(uint8_t kind, uint8_t level, std::string_view argumentCode,
                              const TZadTableSet& argumentTables, uint16_t& number);
    // The user aggregate of the class over the argument code, found by its
    // key or made with a new object of the class.
    int16_t UserAggregateVariable(int16_t classId, std::string_view argumentCode, uint16_t& number);
    // The variable whose name is key byte for byte, among the user slots.
    uint16_t FindVariableByKey(std::string_view key) const;
    // The host's events; without a hook, what a host that installed none
    // answers: no name and no module is known.
    bool HostAcceptsName(const WideString& name) const;
    bool HostKnowsModule(std::string_view module) const;
    void HostMacroDone() const;
    // The easy type of the class id (0 for none).
    static uint16_t ClassIdType(int16_t classId);

    // ---- Token compiler (token_compiler.cpp) ----

    int16_t NextTokenChecked();
    int16_t CompileAndList();
    int16_t CompileNotFactor();
    int16_t CompileComparison();
    int16_t CompileTerm();
    int16_t CompileFactor();
    int16_t CompileNameFactor();
    // The argument list "(" expression { "," expression } ")" from the
    // current "(": 40, the expressions separated by 44, 41. A token other
    // than "," or ")" is error 56 with badSeparator. Leaves the token after
    // the ")" current, unless advance is false; argumentsEnd_ is then the
    // position right after the ")".
    int16_t CompileArguments(std::u16string_view badSeparator, bool advance = true);
    int16_t CompileMemberOf(int16_t classId, std::u16string_view name, bool& found);
    int16_t CompileCatalogueWord(uint8_t group, uint8_t number);
    int16_t CompileChoice();
    int16_t CompileRecordScan(uint8_t number);
    int16_t CompileAggregate(uint8_t kind);
    int16_t CompileColumnOrTable(bool& found);
    int16_t CompileColumnPath(int32_t table, int32_t column);
    // Compiles the argument list "(...)" at position in source with the
    // token compiler, for the translator; answers 0 with the code and the
    // position after the ")".
    int16_t CompileMemberArguments(const WideString& source, int32_t& position,
                                   int16_t primaryTable, std::string& arguments);

    // ---- Key definitions (key_definitions.cpp) ----

    int16_t CompileKeyFields(const WideString& text, int16_t table, TZadKeyDefinition& fields,
                             TZadTableSet& tables);

    TZadServices& services_;
    int32_t depth_ = 0;
    // The context class of the running compile and its value type.
    int16_t contextClass_ = 0;
    uint16_t contextType_ = 0;
    int32_t argumentsEnd_ = 0;
};

}  // namespace zad
