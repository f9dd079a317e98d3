#pragma once
// The abstract evaluator of the procedural language and what does not depend
// on the byte code: the arithmetic operators on engine values, the conversion
// of a value to another type, and the list of live language objects with
// their handles.
//
// A session holds one solver and runs byte code through it; the core
// language's interpreter is its one implementation. SQL expressions use the
// same operators.
//
// Operators and Convert return 0 or a negated engine code and leave the
// argument of the message in LastErrorText:
//   -44  type mismatch; the text names both types, "Integer->String"
//   -43  a value outside the target's range, or a floating-point result
//        that overflows or is not a number; the text is emptied
//   -178 division by zero
// Integer arithmetic is 64-bit and wraps around (done in unsigned types).
//
// Object handles: an object's handle is its index in Objects + 1. A freed
// object leaves an empty slot; the list grows to kMaxObjectHandles and then
// reuses empty slots.
//
// A solver belongs to one session and is used by one thread at a time.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/easy_object_classes.h"
#include "engine/language/member_attributes.h"
#include "engine/language/table_set.h"
#include "engine/language/user_stack_builder.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class IZadDbContext;
struct TTextLine;

constexpr int32_t kMaxObjectHandles = 32766;

// One day in the forms the operators use.
constexpr int64_t kMinutesPerDay = 1440;
// Day numbers that convert to dates: up to 31.12.9999.
constexpr int64_t kMaxDayNumber = 3652425;

// Operator and conversion results.
constexpr int16_t kSolverInvalidObject = -133;  // a handle that names no object
constexpr int16_t kSolverOverflow = -43;
constexpr int16_t kSolverTypeMismatch = -44;
constexpr int16_t kSolverDivisionByZero = -178;

// The modes of an evaluation, one set for the expression evaluator and the
// condition evaluator:
//
//   0 check        nothing is read or changed: data become placeholders of
//                  their type, so a compiler learns the result type. For a
//                  condition with IndexAnalysis set this is the index
//                  analysis (below).
//   1 check list   checks a list of column assignments
//   2 not false    a condition holds unless it is false; an operand that
//                  cannot be read yet counts as unknown
//   3 execute      everything runs
//
// Other values are passed on to the variables and to column reads.
//
// Index analysis, as the accessor uses it to choose an index for a filter:
// it puts the index to try into index order, calls ClearIndexAnalysisResult,
// sets IndexAnalysis and runs EvaluateCondition in mode 0. The key range the
// condition allows on that index goes straight to the accessor (SetRange),
// and GetIndexAnalysisResult answers its score:
//
//   0      no range (also after an OR at the top level, which clears the range
//          and IndexAnalysis)
//   1      one side bounded on the first key field
//   2      both sides bounded (from ... upto)
//   3      a prefix of the first key field
//   4      equality on the first key field
//   4 + k  equality on the first key field, and the second key field
//          narrowed by a range of kind k (1..4): 5..8
//
// A higher score is a narrower range. The table layer's "condition in mode 2
// with the score switch" is this call: mode 0 with IndexAnalysis set; it
// keeps the index with the highest score and uses it when that score is at
// least 1. Mode 2 without the switch is the quick pre-check of a candidate
// record before mode 3.
enum TZadEvaluationMode : uint8_t {
    kModeCheck = 0,
    kModeCheckAssignments = 1,
    kModeNotFalse = 2,
    kModeExecute = 3,
};

// Calls out to the program that embeds the engine. A hook left empty gives
// what a program without that event gives: Print shows nothing and answers
// 0, SetPara does nothing, the others answer 0.
struct TZadSolverHost {
    // Print: the text (8-bit) and the evaluation context; the answer becomes
    // the evaluation's error (0 for none).
    std::function<int16_t(std::string_view text, IZadDbContext* context)> PrintOutput;
    // SetPara: a control parameter for the host, with the flag 1.
    std::function<void(std::string_view text, int32_t flag)> SetPara;
    // GetPara: the host's value of the named dot parameter.
    std::function<int64_t(std::string_view name)> GetPara;
    // TestKeys: the character of the next key the user pressed, when it is
    // one of the allowed characters (any when they are empty) and still
    // down; "" when there is none.
    std::function<WideString(std::u16string_view allowed)> TestKeys;
    // Compile: asks the host to compile a module file.
    std::function<int64_t(std::string_view moduleFileName)> Compile;
    // InitFont: a font definition text.
    std::function<int64_t(std::string_view definition)> InitFont;

    // The compiler's events. Without NameAccepted no name written after an
    // at sign is known; without ModuleCheck no module of ExecMacro.
    // NameAccepted: a name written after an at sign; above 0 accepts it.
    std::function<int32_t(std::u16string_view name)> NameAccepted;
    // ModuleCheck: the module name of an ExecMacro; not 0 accepts it.
    std::function<int32_t(std::string_view module)> ModuleCheck;
    // MacroDone: once after an ExecMacro argument was translated.
    std::function<void()> MacroDone;

    // The calls out of the running code. The engine installs none of them;
    // without one the built-in answers as its line says.
    // RunProcedure: runs the body of user procedure `procedure` for the
    // object (0: none) in the context, its result into result; 0 or a
    // negated engine code. Without it a call stops with 187.
    std::function<int16_t(int16_t objectHandle, IZadDbContext* context, TZadVariant& result,
                          uint16_t procedure)>
        RunProcedure;
    // LoadMacroModule: ExecMacro's module; true when it is loaded. Without
    // it every module is refused (37). UnloadMacroModule: after the macro.
    std::function<bool(std::string_view module)> LoadMacroModule;
    std::function<void()> UnloadMacroModule;
    // RunProgram: ExecProg's program text as a chain of lines; its status.
    // Without it ExecProg stops with 187.
    std::function<int16_t(const TTextLine* lines)> RunProgram;
    // The print position: GotoXY's setter (its status) and the two queries
    // of WhereX and WhereY. Without them GotoXY, WhereX and WhereY give 0.
    std::function<int16_t(int64_t x, int64_t y)> SetPrintPosition;
    std::function<int64_t()> GetPrintX;
    std::function<int64_t()> GetPrintY;
    // MemoToHtml: exports the memo column of the table's current record as
    // HTML into the file; the empty text is always empty. Its status.
    // Without it Memo2Html stops with 187.
    std::function<int16_t(int16_t table, int32_t column, std::string_view fileName,
                          std::string_view emptyText, std::string_view baseUrl,
                          std::string_view firstPicture, std::string_view defaultPicture,
                          std::string_view backPicture)>
        MemoToHtml;
    // PlaySound: plays a sound synchronously: the data of a WAV file in
    // memory (flags kSoundFromMemory | kSoundNoDefault) or the file of that
    // name (kSoundNoDefault); true when it played. Without it nothing
    // plays and PlaySound gives 254, as a player that failed.
    std::function<bool(std::string_view soundOrFileName, uint32_t flags)> PlaySound;
};

// Flags of TZadSolverHost::PlaySound.
constexpr uint32_t kSoundNoDefault = 2;
constexpr uint32_t kSoundFromMemory = 4;

// The message a refused built-in gives under the sandbox: "Der Befehl "%s"
// darf hier nicht benutzt werden", with the built-in's name.
constexpr int16_t kMsgCommandNotAllowed = 82;

class TZadSolver {
public:
    // Creates the object list and one instance of each global class of the
    // registry, in registry order, owned by this session.
    explicit TZadSolver(int16_t sessionNumber);
    TZadSolver(const TZadSolver&) = delete;
    TZadSolver& operator=(const TZadSolver&) = delete;
    // Frees every object from the highest handle down.
    virtual ~TZadSolver();

    // The argument text of the last operator or conversion error.
    WideString LastErrorText;
    // Slot n - 1 holds the object with handle n; freed objects leave nullptr.
    std::vector<std::unique_ptr<TEasyObject>> Objects;
    int16_t SessionNumber = 0;
    // While set, DIV and MOD take only Integer operands.
    uint8_t StrictMode = 0;
    // Set by the record accessor while it analyses a filter for indexes.
    uint8_t IndexAnalysis = 0;
    // While set, a failing assignment hands its error to the language's
    // error object and the evaluation goes on.
    uint8_t TrapErrors = 0;
    // Built-ins read or change data, files and the host's state only while
    // this is set and the mode is 3.
    uint8_t RunAllowed = 0;
    // While set, assignments to variables and array elements are skipped
    // (a condition that is only checked).
    uint8_t NoAssign = 0;
    // While set, an expression ends after its first factor; cleared inside
    // parentheses and in every nested evaluation.
    uint8_t FactorOnly = 0;
    // Set while text stored in a table header (a calculated column, a
    // default, a check, an index expression) is evaluated: anyone who may
    // write to the shared folder can plant such text. Nested evaluations
    // inherit it. See TZadSandboxScope and CheckSandbox.
    uint8_t Sandbox = 0;
    // The host's events.
    TZadSolverHost Host;

    // ---- Object handles ----

    // A new instance of the class, kept under a new handle (also written into
    // the object's Handle). 0 when the class does not exist or the list is
    // full with no empty slot; the instance is then not kept.
    int16_t NewObject(int16_t classId);
    // Frees the object and empties its slot; an invalid handle is ignored.
    void FreeObject(int16_t handle);
    // nullptr for an invalid handle.
    // Inline: every factor of an evaluation starts from its context object.
    TEasyObject* GetObject(int16_t handle) const {
        if (handle < 1 || static_cast<size_t>(handle) > Objects.size()) return nullptr;
        return Objects[static_cast<size_t>(handle - 1)].get();
    }
    bool IsValidHandle(int16_t handle) const;
    // 0 for an invalid handle.
    int16_t GetObjectClassId(int16_t handle) const;
    // The first object of that class; nullptr when none.
    TEasyObject* FindObjectByClass(int16_t classId) const;
    int16_t FindObjectClass(std::string_view name) const;
    // As the class registry: false and an empty record when there is none.
    bool GetMemberAttributesById(int16_t memberId, TMemberAttributes& attributes) const;
    bool GetMemberAttributes(int16_t classId, int32_t member, TMemberAttributes& attributes) const;
    // The handle of the instance of the global class that the member id
    // names (class id = id div 110 + 1000); 0 when there is none.
    int16_t GetGlobalObjectHandle(int16_t memberId) const;

    // ---- Member calls ----
    //
    // Each returns the member's result code, or kSolverInvalidObject when no
    // object answers.

    // Puts the handle of the global instance into frame slot 1 and invokes
    // member (id mod 110) + 1 on it in mode 0 (member 0 for a remainder of
    // 109).
    int16_t CallGlobalMember(int16_t memberId, TUserStackBuilder& frame, uint8_t flags);
    // Mode 0 (read or call) and mode 1 (assign).
    int16_t InvokeMember(int16_t handle, int32_t member, uint8_t flags, TUserStackBuilder& frame);
    int16_t AssignMember(int16_t handle, int32_t member, uint8_t flags, TUserStackBuilder& frame);
    // The object's text: member 0 invoked with flag 1 on a frame of an empty
    // string (slot 0) and the handle (slot 1); the string left in slot 0,
    // cut to 255 characters.
    int16_t ObjectToText(int16_t handle, WideString& text);

    int16_t SetStrictMode(uint8_t flag);
    void SetIndexAnalysis(uint8_t flag) { IndexAnalysis = flag; }

    // A built-in whose effect leaves the database (files, programs, the
    // environment, the clipboard, host calls) asks this first: under the
    // sandbox it answers -82 with LastErrorText the built-in's name, else 0.
    // Writes to the database's own tables need no such check.
    int16_t CheckSandbox(std::string_view builtInName);

    // ---- Operators ----
    //
    // When either operand is null the result is null and the return 0.

    // Left + right into left; left - right into left.
    int16_t Add(TZadVariant& left, const TZadVariant& right);
    int16_t Subtract(TZadVariant& left, const TZadVariant& right);
    // Into result (which may be one of the operands).
    int16_t Multiply(const TZadVariant& left, const TZadVariant& right, TZadVariant& result);
    int16_t Divide(const TZadVariant& left, const TZadVariant& right, TZadVariant& result);
    // DIV and MOD: quotient truncated towards zero, remainder with the sign of
    // the dividend.
    int16_t IntDivide(const TZadVariant& left, const TZadVariant& right, TZadVariant& result);
    int16_t Modulo(const TZadVariant& left, const TZadVariant& right, TZadVariant& result);

    // Converts source to the target type into destination (which may be the
    // source itself). A null source gives null when nullFlag is set, else the
    // target's zero value; an empty String gives null for every target but
    // String. On an error the destination is null. A String that is no
    // integer, converted to Integer, raises rtl::EConvertError.
    int16_t Convert(TZadVariant& destination, const TZadVariant& source, bool nullFlag,
                    uint16_t targetType);

    // ---- The interpreter's operations, in slot order ----

    virtual int16_t GetIndexAnalysisResult() = 0;
    // 1 + the table's place in the context's table order; 1 + the order's
    // length when the table is not in it.
    virtual int16_t RelationLevel(int16_t table) = 0;
    // Puts an error into the language's error object: code 0 clears it, 9999
    // takes the session's last error, other codes format their message.
    virtual void RaiseToErrorObject(int16_t code, const WideString& argument) = 0;
    virtual void SetErrorObject(int16_t code, const WideString& text) = 0;
    // 1 left below right, 2 equal, 3 above, 0 not comparable, -44 mismatch.
    virtual int16_t CompareVariants(const TZadVariant& left, const TZadVariant& right,
                                    uint8_t flags) = 0;
    virtual bool CanConvert(uint16_t targetType, uint16_t sourceType, bool strict) = 0;
    virtual bool AreCompatible(uint16_t typeA, uint16_t typeB) = 0;
    // 0 or a negated error.
    virtual int16_t AccumulateAggregates(const TZadTableSet& tables) = 0;
    virtual void ResetAggregates(int16_t level, const TZadTableSet& tables, bool all) = 0;
    // The error word.
    virtual int16_t EvaluateCode(int16_t contextObject, std::string_view code,
                                 TZadVariant& result) = 0;
    virtual int16_t EvaluateCodeOnRecord(int16_t table, uint8_t* recordBuffer,
                                         std::string_view code, TZadVariant& result,
                                         int16_t contextObject) = 0;
    // The main entry (modes: TZadEvaluationMode); position in and out. The
    // result must not be a slot of the solver's operand stack.
    virtual int16_t Evaluate(int16_t contextObject, std::string_view code, uint16_t& usage,
                             TZadVariant& result, uint8_t mode, int32_t& position) = 0;
    // 0, or the error negated when it is above 0.
    virtual int16_t CheckCode(int16_t contextObject, std::string_view code) = 0;
    // The negated error.
    virtual int16_t EvaluateText(std::string_view code, uint8_t mode, uint16_t& usage,
                                 TZadVariant& result) = 0;
    virtual void AssignVariable(uint16_t variable, const TZadVariant& value, int16_t& error) = 0;
    // 0 or -44.
    virtual int16_t AssignVariableFromVariable(uint16_t target, uint16_t source) = 0;
    virtual int32_t ReadIntegerOperand(std::string_view code, int32_t& position,
                                       int16_t& error) = 0;
    virtual void ClearIndexAnalysisResult() = 0;
    // The condition code may come back with skip marks inserted.
    virtual bool EvaluateCondition(int16_t contextObject, std::string& code, uint16_t& usage,
                                   int16_t& error, uint8_t kind) = 0;
    // The negated error.
    virtual int16_t EvaluateConditionQuietly(int16_t contextObject, std::string& code,
                                             uint8_t kind) = 0;
    virtual int16_t EvaluateConditionOnRecord(int16_t table, uint8_t* recordBuffer, uint8_t kind,
                                              std::string& code, int16_t contextObject) = 0;
    // The value + 1 of a length suffix at the position; 0 when there is none.
    virtual int32_t ReadColonSuffix(int32_t& position, std::string_view code) = 0;
    // Follows a link path (its column triples); 0 or a negated code.
    virtual int16_t ResolveLinkPath(std::string_view path, uint8_t stepCount,
                                    int32_t& recordPosition, uint16_t& column, int16_t& table) = 0;
    virtual void AssignColumns(std::string_view code, bool noKeyCheck, int16_t& error,
                               bool checkOnly) = 0;

private:
    // -44 with the text "<first>-><second>" of the two type names.
    int16_t Mismatch(uint16_t first, uint16_t second);
    // -43 with the text emptied.
    int16_t Overflow();
    int16_t ConvertObject(TZadVariant& destination, const TZadVariant& source, uint16_t targetType);
    int16_t DivideIntegers(const TZadVariant& left, const TZadVariant& right, bool modulo,
                           TZadVariant& result);
    int16_t ConvertValue(TZadVariant& destination, const TZadVariant& source, bool nullFlag,
                         uint16_t targetType);
};

// Sets the solver's Sandbox for as long as it lives when the text being
// evaluated is stored text, and puts the previous setting back when it
// ends, also when the evaluation raises. A null solver is ignored.
class TZadSandboxScope {
public:
    TZadSandboxScope(TZadSolver* solver, bool stored);
    ~TZadSandboxScope();
    TZadSandboxScope(const TZadSandboxScope&) = delete;
    TZadSandboxScope& operator=(const TZadSandboxScope&) = delete;

private:
    TZadSolver* solver_;
    uint8_t saved_ = 0;
};

}  // namespace zad
