#pragma once
// A session's variable store: the numbered variables of the procedural
// language, the predefined variables, and the declaration lists of the
// procedures.
//
// Variable numbers (u16):
//
//   0              no variable
//   1 .. 8192      user slots; slot 1 ("T-Eingabe") is created with the store
//   8193 .. 8704   predefined variables: 8192 + index (1..512)
//   bit 15 set     relative to the frame base: slot = base + (number & 0x7FFF)
//
// The compiler turns a name into a number once; the interpreter reaches each
// variable by its number in constant time. Every number is checked: one that
// names no slot, or an empty one, finds no variable.
//
// Predefined variables (CreatePredefined makes 1..9; the session adds 10):
//
//   index  name          type         attributes  initial value
//   1      "Fehler"      Integer      16          0
//   2      "today"       definition   16          DateStr(Today)
//   3      "now"         definition   16          TimeStr(Now)
//   4      "Line"        Integer      16          0
//   5      "Page"        Integer      16          0
//   6      "ZAD-Path"    String       16          the program's folder
//   7      "ToMargin"    Integer      16          -2
//   8      "SysBrowser"  Object       16          handle 0
//   9      "DefInput"    String       0           ""
//   10     "Error"       "Exception"  16          added by the session
//
// Saving around a nested run (SaveLocals, RestoreLocals), on the session's
// stack, pushed in this order (each a block of its own):
//
//   top x u32   the user variables 1..top, parked (only when top > 0)
//   u16         top
//   i16         frame base
//   i16         entry mark
//
// A parked variable's u32 is its place in the store's list of parked
// variables (0xFFFFFFFF for an empty slot): the store keeps owning it while
// the nested run overwrites the slots, and takes it back when restoring.
//
// A store belongs to one session and is not thread-safe.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/variables.h"
#include "engine/storage/sorter.h"
#include "engine/storage/text_lines.h"
#include "engine/storage/zad_stack.h"

namespace zad {

constexpr int32_t kMaxUserVariables = 8192;
constexpr int32_t kMaxPredefinedVariables = 512;
constexpr int32_t kPredefinedBase = kMaxUserVariables;
constexpr int32_t kVariableSlots = kMaxUserVariables + kMaxPredefinedVariables;  // 8704
constexpr uint16_t kRelativeVariable = 0x8000;
constexpr int32_t kMaxProcedures = 5000;
constexpr int32_t kMaxModules = 500;

// Predefined indexes.
enum TZadPredefinedIndex : int32_t {
    kPredefFehler = 1,
    kPredefToday = 2,
    kPredefNow = 3,
    kPredefLine = 4,
    kPredefPage = 5,
    kPredefZadPath = 6,
    kPredefToMargin = 7,
    kPredefSysBrowser = 8,
    kPredefDefInput = 9,
};

// Results.
constexpr int16_t kVarTooMany = -53;       // "Zu viele Variablen"
constexpr int16_t kVarExpected = -56;      // ""%s" erwartet"
constexpr int16_t kVarTypeMismatch = -44;  // "Typen stimmen nicht überein: %s"
constexpr int16_t kVarSyntaxError = -25;   // "Syntax-Fehler im Ausdruck "%s""
constexpr int16_t kVarNoArray = -51;       // "Array-Variable erwartet"
constexpr int16_t kVarNoValue = -161;      // "Die Auswertung des Ausdrucks liefert keinen Wert"
// SortStringArray's result for an array that holds no strings (positive: the
// interpreter keeps it as its error number).
constexpr int16_t kVarNotStringArray = 44;

// Declaration kinds.
enum TZadDeclarationKind : int16_t {
    kDeclSingle = 1,
    kDeclArray = 2,
    kDeclAggregate = 3,
    kDeclDefinition = 4,
};

// One parameter or local of a procedure.
struct TZadLocalVarDef {
    AnsiString Name;
    uint16_t Type = 0;
    int16_t Kind = kDeclSingle;
    uint8_t Attributes = 0;
    TZadTableSet TableSet;
    // The numbers made for this declaration; the latest at the back.
    std::vector<uint16_t> Instances;
    TZadArrayShape Shape;  // kind 2 only
};

// Declarations in order; names are unique within one list.
using TZadLocalVarDefs = std::vector<TZadLocalVarDef>;

// TZadProcedure::Flags: the procedure runs in strict mode.
constexpr uint8_t kProcedureStrict = 1;

// Declarations 1..ParamCount are the parameters, the rest its locals.
struct TZadProcedure {
    AnsiString Name;
    uint8_t Module = 0;
    uint8_t Flags = 0;
    int16_t ParamCount = 0;
    uint16_t ResultType = 0;
    TZadLocalVarDefs Declarations;
};

// A loaded language module; nothing in this system loads one.
struct TZadEasyUnit {
    AnsiString FileName;  // with the extension ".mod"
};

// Evaluates a definition's code: (code, mode, out value, out flags) -> 0 or
// a negated engine code. The session sets it to its interpreter's evaluator.
using TZadEvaluateDefinition = std::function<int16_t(std::string_view code, uint8_t mode,
                                                     TZadVariant& value, uint16_t& flags)>;

class TZadVariables {
public:
    // stack and sorter: the session's, not owned; they outlive the store.
    TZadVariables(TZadStack& stack, TZadSorter& sorter);
    ~TZadVariables();
    TZadVariables(const TZadVariables&) = delete;
    TZadVariables& operator=(const TZadVariables&) = delete;

    // Without one, reading a definition gives kVarNoValue and defining one
    // leaves its type 254.
    TZadEvaluateDefinition OnEvaluateDefinition;
    // Guards the interpreter's aggregate update against re-entry.
    int16_t AggregateUpdateDepth = 0;
    // When set, a lookup takes the whole text as the name in the current
    // module. Nothing sets it in this system.
    uint8_t QualifiedLookup = 0;

    // ---- Predefined variables ----

    // Creates predefined variables 1..9 (replacing any held); count 9.
    void CreatePredefined();
    // Appends a predefined variable and returns its index; kVarTooMany (and
    // the variable is freed) when 512 are held.
    int32_t AddPredefined(std::unique_ptr<TZadVariable> variable);
    // None outside 1..count.
    TZadVariable* GetPredefined(int32_t index) const;
    static int32_t PredefinedNumber(int32_t index) { return index + kPredefinedBase; }
    int32_t GetPredefinedCount() const { return predefined_count_; }
    // Through the variable's SetValue; nothing for an unknown index.
    void SetPredefinedInteger(int32_t index, int64_t value);
    void FreePredefined();

    // ---- Adding variables ----
    // Each returns the new slot number, or kVarTooMany with the offered
    // variable freed and the store unchanged.

    int32_t AddVariable(std::unique_ptr<TZadVariable> variable);
    int32_t AddSingle(const AnsiString& name, bool reference, uint16_t type);
    // Also kArrayTooLarge for a data size above kMaxArrayDataSize and
    // kArrayOutOfRange for a negative one.
    int32_t AddArray(const AnsiString& name, bool reference, const TZadArrayShape& shape,
                     uint16_t type);
    int32_t AddStatistic(const AnsiString& name, uint16_t type, const TZadTableSet& tables);
    int32_t AddDefinition(const AnsiString& name, const TZadTableSet& tables);
    // Stores the code of a definition variable and types the variable by one
    // evaluation (mode 0). Returns 0 whatever the evaluation gave.
    int16_t SetDefinition(int32_t number, std::string_view code);

    // ---- Numbers and names ----

    // 0 when not found.
    uint16_t Lookup(std::string_view name) const;
    // Bit 15: base + (number & 0x7FFF); else the number itself.
    int32_t Resolve(int32_t number) const;
    // None for a number that names no variable.
    TZadVariable* GetVariable(int32_t number) const;
    // None outside 1..8704 or for an empty slot.
    TZadVariable* GetSlot(int32_t slot) const;
    // 0 for an empty slot.
    uint16_t GetSlotType(int32_t slot) const;
    // False (and name and type cleared) for a number naming no variable.
    bool GetNameAndType(int32_t number, AnsiString& name, uint16_t& type) const;
    // 2 array, 3 aggregate accumulator, 4 definition, 1 other single, 0 else.
    static int32_t GetVariableKind(const TZadVariable* variable);
    bool IsValidVariable(int32_t number) const;
    bool IsConstant(int32_t number) const;
    bool IsArray(int32_t number) const;
    bool IsStatistic(int32_t number) const;
    // A definition's or accumulator's table set; empty for every other.
    TZadTableSet GetTableSet(int32_t number) const;
    int32_t GetTop() const { return top_; }
    static bool IsCodeText(std::string_view text);

    // ---- Values ----

    // Definitions are evaluated (flags as the evaluator reports them); other
    // single variables copy their value (0); anything else kVarSyntaxError.
    int16_t GetValue(int32_t number, uint8_t mode, uint16_t& flags, TZadVariant& value);
    // GetValue, then the value's key form (TZadVariant::ToKeyValue).
    int16_t GetKeyValue(int32_t number, uint8_t mode, uint16_t& keyKind,
                        std::span<uint8_t, kKeyValueAreaSize> area, bool& isNull);
    // kVarExpected for anything but a single variable, kVarTypeMismatch when
    // the variable refuses the value, else 0.
    int16_t SetValue(int32_t number, const TZadVariant& value);

    // ---- Freeing ----

    void FreeVariable(int32_t slot);
    // Slots 1..top; top is kept.
    void FreeAll();
    // Frees every user variable and procedure and clears the counters,
    // frame, scope list and lookup flag. Slot 1 is not made again.
    void Reset();
    // Parks the user variables on the session's stack and starts an empty
    // set; RestoreLocals frees what was made since and brings them back.
    void SaveLocals();
    void RestoreLocals();

    // ---- Procedures and modules ----

    // 0 when absent (the name gets ".mod" when it has no extension).
    int32_t FindModule(std::string_view fileName) const;
    int32_t FindModuleProcedure(std::string_view moduleFileName,
                                std::string_view procedureName) const;
    // "module.name": the module's number and the name; an unknown module
    // gives the name "\xFF", which matches nothing; without "." module 0
    // and the whole text.
    void SplitQualifiedName(std::string_view text, int32_t& module, AnsiString& name) const;
    int32_t FindProcedure(std::string_view name) const;
    AnsiString GetProcedureName(int32_t number) const;
    int32_t GetProcedureCount() const { return static_cast<int32_t>(procedures_.size()); }
    // Enters a procedure (a host that loads modules does; this system
    // enters none): its number, or kVarTooMany when kMaxProcedures are held.
    int32_t AddProcedure(TZadProcedure procedure);
    // None for a number that names no procedure.
    TZadProcedure* GetProcedure(int32_t number);
    // With a frame, a number above its base gets a declaration in the
    // procedure's list and comes back relative to the base.
    int32_t DeclareLocal(int32_t procedure, const AnsiString& name, int32_t number);
    // One variable per declaration, in order; the first result not above 0
    // stops and is returned. With binding, each new number is pushed onto
    // its declaration's instances.
    int32_t InstantiateDeclarations(TZadLocalVarDefs& declarations, bool binding);
    void PopInstances(TZadLocalVarDefs& declarations);
    // mark := top; current module := module. Returns the old mark.
    int16_t BeginParameters(uint16_t module);
    // base := mark; mark := -1. Returns the old base.
    int16_t BeginLocals();
    void EndProcedure(uint16_t module, int16_t mark, int16_t base);
    // Frees the slots above the base (above 0 without one) up to top; top :=
    // base (0 without one).
    void FreeLocals();
    void FreeProcedures();
    void ClearScope() { scope_.clear(); }
    uint16_t GetCurrentModule() const { return current_module_; }
    int16_t GetFrameBase() const { return frame_base_; }
    int16_t GetEntryMark() const { return entry_mark_; }

    // ---- Arrays ----
    // number: a variable number (resolved); slot: an absolute slot. A number
    // or slot that names no array gives 0, none or -1 as the results say.

    int32_t GetArrayBound(int32_t number, int32_t dimension) const;
    int32_t GetArrayRank(int32_t number) const;
    int64_t GetElementCount(int32_t number) const;
    // The block; empty for no array.
    std::span<uint8_t> GetArrayData(int32_t number) const;
    int32_t GetArrayDataSize(int32_t number) const;
    // TZadArrayVariable::Redim's result; kVarNoArray for no array.
    int16_t Redim(int32_t number, const std::array<int32_t, kMaxArrayRank>& bounds);
    // 0, or kVarNoArray.
    int16_t ClearArray(int32_t number);
    // The index of the first 8-byte element equal to the value; -1 when none.
    int32_t FindIntegerElement(int32_t slot, int64_t value) const;
    int32_t FindFloatElement(int32_t slot, double value) const;
    // The first present string element equal to the text byte for byte (cut
    // to 255 characters); -1 when none.
    int32_t FindStringElement(std::string_view text, int32_t slot) const;
    // Negative count: 0. Not a string array: kVarNotStringArray. Otherwise,
    // when executing, sorts elements 0..min(count, bound 1). 0.
    int16_t SortStringArray(bool execute, int32_t slot, int32_t count);
    // Copies min(buffer size, data size) bytes; 0, or kVarNoArray.
    int16_t CopyArrayToBuffer(int32_t slot, std::span<uint8_t> buffer) const;
    // Copies min(buffer size, data size) bytes into the block: data size -
    // buffer size when that is 0 or less (the bytes that did not fit,
    // negated), else 0. A string array keeps only the strings whose elements
    // still hold their handles.
    int32_t CopyBufferToArray(int32_t slot, std::span<const uint8_t> buffer);
    // Copies of the string elements in order, up to the first absent one;
    // none for any other variable.
    TTextLines GetStringArrayLines(int32_t number) const;

private:
    TZadArrayVariable* ArrayOf(int32_t number) const;
    TZadArrayVariable* ArrayInSlot(int32_t slot) const;
    int16_t EvaluateDefinition(TZadDefVariable& definition, uint8_t mode, uint16_t& flags,
                               TZadVariant& value);
    void CreatePredefinedVariable(int32_t index, std::unique_ptr<TZadVariable> variable);

    TZadStack& stack_;
    TZadSorter& sorter_;
    // Index n holds the variable numbered n (index 0 unused).
    std::vector<std::unique_ptr<TZadVariable>> slots_;
    // Variables saved by SaveLocals, in the order they were saved.
    std::vector<std::unique_ptr<TZadVariable>> parked_;
    std::vector<TZadEasyUnit> modules_;
    // Module numbers whose variables a lookup sees, searched from the back.
    std::vector<uint16_t> scope_;
    std::vector<TZadProcedure> procedures_;
    int32_t top_ = 1;
    int32_t predefined_count_ = 0;
    int16_t frame_base_ = -1;
    int16_t entry_mark_ = -1;
    uint16_t current_module_ = 0;
};

}  // namespace zad
