/*
 * Keeps the variables, procedures and module scope of an interpreted program. User variables fill
 * a table of slots from 1 up to top_, and predefined ones sit past kPredefinedBase in the same
 * table. Lookup turns a name into a number, and GetVariable turns that number back into an object
 * through Resolve, which adds frame_base_ to numbers relative to a procedure's frame. A call runs
 * through BeginParameters, BeginLocals and EndProcedure, in that order, with the caller holding
 * the saved values in between. top_, frame_base_ and entry_mark_ together decide which slots are
 * visible, reused and freed, so a change to one has to fit the other two.
 */
#include "engine/language/variable_store.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/collation.h"
#include "engine/storage/file_names.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

// DateStr(Today) and TimeStr(Now) in byte code: family 200 (date and time)
// number 5 or 4, "(", family 207 number 33 or 34, ")".
constexpr char kTodayCode[] = {'\xC8', '\x05', '(', '\xCF', '\x21', ')'};
constexpr char kNowCode[] = {'\xC8', '\x04', '(', '\xCF', '\x22', ')'};

// The u32 of an empty slot among the parked variables.
constexpr uint32_t kNoParkedVariable = 0xFFFFFFFF;

// Code texts begin with one of these bytes.
constexpr uint8_t kFirstCodeByte = 4;
constexpr uint8_t kLastCodeByte = 12;

// Stands in for the name when a qualifier names no known module. Without it, "X.Total" with X
// unknown would come back with module 0 and match a plain Total in any module in scope.
constexpr char kUnknownModuleName[] = "\xFF";

AnsiString ShortName(std::string_view name) {
    return AnsiString(name.substr(0, kShortStringMaxLength));
}

// Pushes the raw bytes of value, so T must be a plain type, and PopValue has to be called with the
// same type in the reverse order.
template <typename T>
void PushValue(TZadStack& stack, T value) {
    stack.Push(&value, sizeof value);
}

template <typename T>
T PopValue(TZadStack& stack) {
    T value{};
    stack.Pop(&value, sizeof value);
    return value;
}

}  // namespace

// The table has one entry more than kVariableSlots so that slot numbers serve as indexes directly;
// entry 0 is not used, which leaves 0 free to mean "no variable".
TZadVariables::TZadVariables(TZadStack& stack, TZadSorter& sorter)
    : stack_(stack), sorter_(sorter), slots_(static_cast<size_t>(kVariableSlots) + 1) {
    slots_[1] = std::make_unique<TZadSingleVariable>("T-Eingabe", kVariantString, 0, 0);
}

TZadVariables::~TZadVariables() = default;

// ---- Predefined variables ---------------------------------------------------

void TZadVariables::CreatePredefinedVariable(int32_t index,
                                             std::unique_ptr<TZadVariable> variable) {
    // The index is not checked here, so callers keep it within 1 to kMaxPredefinedVariables. A
    // variable already in that place is destroyed by the assignment.
    slots_[static_cast<size_t>(PredefinedNumber(index))] = std::move(variable);
}

void TZadVariables::CreatePredefined() {
    // Also drops whatever AddPredefined had appended, so those variables have to be added again
    // after this call.
    FreePredefined();
    const TZadTableSet noTables;
    // The variable goes into its slot first and gets its value through SetValue, which does not
    // look at kVarAttrConstant; otherwise the constants could not be filled here.
    const auto single = [this](int32_t index, const char* name, uint16_t type, uint8_t attributes,
                               const TZadVariant& initial) {
        CreatePredefinedVariable(index,
                                 std::make_unique<TZadSingleVariable>(name, type, 0, attributes));
        SetValue(PredefinedNumber(index), initial);
    };
    TZadVariant v;
    v.SetInteger(0);
    single(kPredefFehler, "Fehler", kVariantInteger, kVarAttrConstant, v);
    CreatePredefinedVariable(kPredefToday, std::make_unique<TZadDefVariable>("today", noTables, 0));
    // The code arrays have no terminator, so sizeof gives exactly their six bytes. The variable
    // must already be in its slot, because SetDefinition finds it by number.
    SetDefinition(PredefinedNumber(kPredefToday), std::string_view(kTodayCode, sizeof kTodayCode));
    CreatePredefinedVariable(kPredefNow, std::make_unique<TZadDefVariable>("now", noTables, 0));
    SetDefinition(PredefinedNumber(kPredefNow), std::string_view(kNowCode, sizeof kNowCode));
    single(kPredefLine, "Line", kVariantInteger, kVarAttrConstant, v);
    single(kPredefPage, "Page", kVariantInteger, kVarAttrConstant, v);
    v.SetString(rtl::AnsiToWide(ProgramFileParts().Directory));
    single(kPredefZadPath, "ZAD-Path", kVariantString, kVarAttrConstant, v);
    v.SetInteger(-2);
    single(kPredefToMargin, "ToMargin", kVariantInteger, kVarAttrConstant, v);
    v.SetObject(kVariantObject, 0);
    single(kPredefSysBrowser, "SysBrowser", kVariantObject, kVarAttrConstant, v);
    v.SetString(u"");
    single(kPredefDefInput, "DefInput", kVariantString, 0, v);
    // AddPredefined continues after this index, so kPredefDefInput has to stay the highest of the
    // fixed ones; a higher one would be overwritten.
    predefined_count_ = kPredefDefInput;
}

// Answers the 1-based index among the predefined variables, not a variable number;
// PredefinedNumber converts it. On refusal the variable passed in is destroyed.
int32_t TZadVariables::AddPredefined(std::unique_ptr<TZadVariable> variable) {
    if (predefined_count_ >= kMaxPredefinedVariables) return kVarTooMany;
    ++predefined_count_;
    CreatePredefinedVariable(predefined_count_, std::move(variable));
    return predefined_count_;
}

TZadVariable* TZadVariables::GetPredefined(int32_t index) const {
    if (index < 1 || index > predefined_count_) return nullptr;
    return GetSlot(PredefinedNumber(index));
}

// Goes to the variable directly and not through SetValue, so an exception thrown while storing
// reaches the caller instead of becoming a code.
void TZadVariables::SetPredefinedInteger(int32_t index, int64_t value) {
    TZadVariable* variable = GetPredefined(index);
    if (variable == nullptr) return;
    TZadVariant v;
    v.SetInteger(value);
    variable->SetValue(v);
}

// Runs over all possible places and not just the counted ones, so nothing remains even if the
// count is behind.
void TZadVariables::FreePredefined() {
    for (int32_t index = 1; index <= kMaxPredefinedVariables; ++index) {
        slots_[static_cast<size_t>(PredefinedNumber(index))].reset();
    }
    predefined_count_ = 0;
}

// ---- Adding variables -------------------------------------------------------

int32_t TZadVariables::AddVariable(std::unique_ptr<TZadVariable> variable) {
    // Empty slots are filled first, lowest first, but only above frame_base_, so the slots up to
    // the base stay as they are. With frame_base_ 10, top_ 13 and slot 12 empty, the variable goes
    // into 12; with no gap it goes into 14.
    const int32_t start = frame_base_ < 0 ? 1 : frame_base_ + 1;
    int32_t slot = top_ + 1;
    if (top_ >= start) {
        for (int32_t s = start; s <= top_; ++s) {
            if (slots_[static_cast<size_t>(s)] == nullptr) {
                slot = s;
                break;
            }
        }
    }
    // The variable offered goes with the refusal.
    if (slot < 1 || slot > kMaxUserVariables) return kVarTooMany;
    // Lookup matches on Module, so the current module is set here whatever the variable was
    // constructed with.
    variable->Module = static_cast<uint8_t>(current_module_);
    slots_[static_cast<size_t>(slot)] = std::move(variable);
    // Filling a gap leaves top_ alone; only a slot past the end raises it.
    top_ = std::max(top_, slot);
    return slot;
}

// The answer is an absolute slot number. Code inside a procedure needs the relative form, which
// DeclareLocal makes from it.
int32_t TZadVariables::AddSingle(const AnsiString& name, bool reference, uint16_t type) {
    return AddVariable(std::make_unique<TZadSingleVariable>(
        name, type, static_cast<uint8_t>(current_module_), reference ? kVarAttrReference : 0));
}

int32_t TZadVariables::AddArray(const AnsiString& name, bool reference, const TZadArrayShape& shape,
                                uint16_t type) {
    // The size is tested before the variable is built, so a refused shape takes up no slot.
    if (shape.DataSize > kMaxArrayDataSize) return kArrayTooLarge;
    if (shape.DataSize < 0) return kArrayOutOfRange;
    const uint8_t attributes = reference ? kVarAttrArray | kVarAttrReference : kVarAttrArray;
    return AddVariable(std::make_unique<TZadArrayVariable>(
        name, shape, attributes, static_cast<uint8_t>(current_module_), type));
}

int32_t TZadVariables::AddStatistic(const AnsiString& name, uint16_t type,
                                    const TZadTableSet& tables) {
    return AddVariable(std::make_unique<TZadStatisticFunction>(
        name, tables, static_cast<uint8_t>(current_module_), type));
}

// No type is given here: SetDefinition stores the code later and takes the type from a first
// evaluation.
int32_t TZadVariables::AddDefinition(const AnsiString& name, const TZadTableSet& tables) {
    return AddVariable(
        std::make_unique<TZadDefVariable>(name, tables, static_cast<uint8_t>(current_module_)));
}

// A number that belongs to no definition is passed over and also answers 0, so the result does not
// tell whether code was stored.
int16_t TZadVariables::SetDefinition(int32_t number, std::string_view code) {
    auto* definition = dynamic_cast<TZadDefVariable*>(GetVariable(number));
    if (definition == nullptr) return 0;
    definition->SetString(rtl::AnsiToWide(code));
    TZadVariant value;
    uint16_t flags = 0;
    // Typed only by an evaluation that gave a value; the type is not set
    // through SetType, which would reset the stored code.
    if (EvaluateDefinition(*definition, 0, flags, value) == 0) definition->Type = value.Kind;
    return 0;
}

int16_t TZadVariables::EvaluateDefinition(TZadDefVariable& definition, uint8_t mode,
                                          uint16_t& flags, TZadVariant& value) {
    // Set before the handler test, so the caller gets defined flags even when there is no handler
    // and the answer is kVarNoValue.
    flags = 0;
    if (!OnEvaluateDefinition) {
        value.Clear();
        return kVarNoValue;
    }
    return OnEvaluateDefinition(definition.Code(), mode, value, flags);
}

// ---- Numbers and names ------------------------------------------------------

uint16_t TZadVariables::Lookup(std::string_view text) const {
    // Tries the modules in scope from the last entry to the first, and within each the slots from
    // the highest down, so the latest declaration hides earlier ones. Predefined names come last,
    // and 0 means not found.
    const AnsiString whole = ShortName(text);
    int32_t qualifier = 0;
    AnsiString name;
    // In this mode the text is taken as one name, dots included, and only the current module is
    // searched.
    if (QualifiedLookup != 0) {
        qualifier = current_module_;
        name = whole;
    } else {
        SplitQualifiedName(whole, qualifier, name);
    }
    // Variables made while a procedure's parameters are bound are not yet
    // visible.
    const int32_t limit =
        std::min(entry_mark_ >= 0 ? int32_t{entry_mark_} : top_, kMaxUserVariables);
    // The module order outranks the slot order: if scope_ holds 1 and then 3, and Total exists in
    // slot 5 for module 3 and in slot 9 for module 1, the answer is slot 5.
    for (auto module = scope_.rbegin(); module != scope_.rend(); ++module) {
        if (qualifier != 0 && *module != qualifier) continue;
        for (int32_t slot = limit; slot >= 1; --slot) {
            const TZadVariable* v = slots_[static_cast<size_t>(slot)].get();
            if (v == nullptr || v->Module != *module || v->Name != name) continue;
            // Slots of the running frame are answered relative to its base, so the number fits
            // whichever base is current when it is resolved. With frame_base_ 10, slot 12 becomes
            // 2 with the kRelativeVariable bit set.
            if (frame_base_ >= 0 && slot > frame_base_) {
                return static_cast<uint16_t>((slot - frame_base_) | kRelativeVariable);
            }
            return static_cast<uint16_t>(slot);
        }
    }
    // A user variable of the same name hides a predefined one. The comparison uses the whole text,
    // so a qualifier never leads to a predefined variable by its last part.
    for (int32_t index = 1; index <= predefined_count_; ++index) {
        const TZadVariable* v = GetPredefined(index);
        if (v != nullptr && v->Name == whole) return static_cast<uint16_t>(PredefinedNumber(index));
    }
    return 0;
}

int32_t TZadVariables::Resolve(int32_t number) const {
    // The range test keeps negative numbers out: their high bits are set, so an error code could
    // pass for a relative number. With frame_base_ 10, a relative 2 resolves to slot 12.
    if (number >= 0 && number <= 0xFFFF && (number & kRelativeVariable) != 0) {
        return frame_base_ + (number & 0x7FFF);
    }
    return number;
}

// Slot 0 and anything outside the table give null, so the "not found" of Lookup can be passed on
// without a test of its own.
TZadVariable* TZadVariables::GetSlot(int32_t slot) const {
    if (slot < 1 || slot > kVariableSlots) return nullptr;
    return slots_[static_cast<size_t>(slot)].get();
}

TZadVariable* TZadVariables::GetVariable(int32_t number) const {
    return GetSlot(Resolve(number));
}

uint16_t TZadVariables::GetSlotType(int32_t slot) const {
    const TZadVariable* v = GetSlot(slot);
    return v != nullptr ? v->Type : 0;
}

// Both outputs are emptied when there is no such variable, so a caller that ignores the result
// does not go on with old values.
bool TZadVariables::GetNameAndType(int32_t number, AnsiString& name, uint16_t& type) const {
    const TZadVariable* v = GetVariable(number);
    if (v == nullptr) {
        name.clear();
        type = 0;
        return false;
    }
    name = ShortName(v->Name);
    type = v->Type;
    return true;
}

// TZadSingleVariable is tested last, so it answers only for objects that are none of the other
// three. A null pointer fails each cast and gives 0.
int32_t TZadVariables::GetVariableKind(const TZadVariable* variable) {
    if (dynamic_cast<const TZadArrayVariable*>(variable) != nullptr) return kDeclArray;
    if (dynamic_cast<const TZadStatisticFunction*>(variable) != nullptr) return kDeclAggregate;
    if (dynamic_cast<const TZadDefVariable*>(variable) != nullptr) return kDeclDefinition;
    if (dynamic_cast<const TZadSingleVariable*>(variable) != nullptr) return kDeclSingle;
    return 0;
}

// A user variable needs a filled slot no higher than top_; for a predefined one, lying within the
// counted range is enough.
bool TZadVariables::IsValidVariable(int32_t number) const {
    const int32_t slot = Resolve(number);
    if (slot >= 1 && slot <= top_ && GetSlot(slot) != nullptr) return true;
    return slot > kPredefinedBase && slot <= kPredefinedBase + predefined_count_;
}

bool TZadVariables::IsConstant(int32_t number) const {
    const TZadVariable* v = GetVariable(number);
    return v != nullptr && (v->Attributes & kVarAttrConstant) != 0;
}

// Goes by the attribute bit that AddArray sets, while ArrayOf goes by the class of the object.
bool TZadVariables::IsArray(int32_t number) const {
    const TZadVariable* v = GetVariable(number);
    return v != nullptr && (v->Attributes & kVarAttrArray) != 0;
}

bool TZadVariables::IsStatistic(int32_t number) const {
    return dynamic_cast<const TZadStatisticFunction*>(GetVariable(number)) != nullptr;
}

// Only definitions and statistic functions carry a table set; other variables and unknown numbers
// give an empty one.
TZadTableSet TZadVariables::GetTableSet(int32_t number) const {
    const TZadVariable* v = GetVariable(number);
    if (const auto* d = dynamic_cast<const TZadDefVariable*>(v)) return d->TableSet;
    if (const auto* s = dynamic_cast<const TZadStatisticFunction*>(v)) return s->TableSet;
    return {};
}

// The first byte alone decides: a text that begins with byte 7 is code, one that begins with "A"
// (65) is not.
bool TZadVariables::IsCodeText(std::string_view text) {
    if (text.empty()) return false;
    const auto first = static_cast<uint8_t>(text.front());
    return first >= kFirstCodeByte && first <= kLastCodeByte;
}

// ---- Values -----------------------------------------------------------------

int16_t TZadVariables::GetValue(int32_t number, uint8_t mode, uint16_t& flags, TZadVariant& value) {
    TZadVariable* v = GetVariable(number);
    // A definition is evaluated anew at each read. It is also the only case that writes flags; for
    // a single variable they keep what the caller put in.
    if (auto* definition = dynamic_cast<TZadDefVariable*>(v)) {
        return EvaluateDefinition(*definition, mode, flags, value);
    }
    if (auto* single = dynamic_cast<TZadSingleVariable*>(v)) {
        single->GetValue(value);
        return 0;
    }
    // Reached by numbers without a variable as well as by variables that have no single value to
    // give.
    return kVarSyntaxError;
}

int16_t TZadVariables::GetKeyValue(int32_t number, uint8_t mode, uint16_t& keyKind,
                                   std::span<uint8_t, kKeyValueAreaSize> area, bool& isNull) {
    TZadVariant value;
    uint16_t flags = 0;
    const int16_t code = GetValue(number, mode, flags, value);
    // On an error keyKind, area and isNull are left untouched, so they may be used only when the
    // answer is 0.
    if (code == 0) value.ToKeyValue(keyKind, area, isNull);
    return code;
}

int16_t TZadVariables::SetValue(int32_t number, const TZadVariant& value) {
    auto* single = dynamic_cast<TZadSingleVariable*>(GetVariable(number));
    if (single == nullptr) return kVarExpected;
    // Storing may throw when the value does not fit the variable's type. Exceptions of the rtl
    // family become a code here; others pass through.
    try {
        single->SetValue(value);
    } catch (const rtl::Exception&) {
        return kVarTypeMismatch;
    }
    return 0;
}

// ---- Freeing ----------------------------------------------------------------

void TZadVariables::FreeVariable(int32_t slot) {
    // Takes a slot, not a variable number, so a relative number has to be resolved first. top_
    // stays, and the gap is open to AddVariable again.
    if (slot >= 1 && slot <= kVariableSlots) slots_[static_cast<size_t>(slot)].reset();
}

// Stops at top_, so the predefined variables survive. top_ itself is not lowered; Reset does that.
void TZadVariables::FreeAll() {
    for (int32_t slot = 1; slot <= top_; ++slot) FreeVariable(slot);
}

// Back to an empty program: no user variables, procedures, scope or frame. The predefined
// variables and the module list stay.
void TZadVariables::Reset() {
    FreeAll();
    top_ = 0;
    AggregateUpdateDepth = 0;
    current_module_ = 0;
    frame_base_ = -1;
    entry_mark_ = -1;
    scope_.clear();
    FreeProcedures();
    QualifiedLookup = 0;
}

// Sets all user variables aside so that other code can start with an empty table. The objects
// cannot travel over a byte stack, so they move to parked_ and only their indexes are pushed. With
// slots 1 and 3 filled, slot 2 empty and parked_ empty, the block holds 0, kNoParkedVariable and
// 1.
void TZadVariables::SaveLocals() {
    if (top_ > 0) {
        std::vector<uint8_t> block(static_cast<size_t>(top_) * sizeof(uint32_t));
        for (int32_t slot = 1; slot <= top_; ++slot) {
            auto& variable = slots_[static_cast<size_t>(slot)];
            uint32_t id = kNoParkedVariable;
            if (variable != nullptr) {
                id = static_cast<uint32_t>(parked_.size());
                parked_.push_back(std::move(variable));
            }
            std::memcpy(block.data() + (slot - 1) * sizeof id, &id, sizeof id);
        }
        stack_.Push(block.data(), block.size());
    }
    // top_ is pushed after the block because RestoreLocals needs it first, to know how many bytes
    // to take back. The order and types of these three values must mirror the pops there.
    PushValue<uint16_t>(stack_, static_cast<uint16_t>(top_));
    PushValue<int16_t>(stack_, frame_base_);
    PushValue<int16_t>(stack_, entry_mark_);
    top_ = 0;
    frame_base_ = -1;
    entry_mark_ = -1;
}

void TZadVariables::RestoreLocals() {
    // Has to run before the old base and top_ are read back, while they still describe the
    // variables made since the save. With frame_base_ at -1, as SaveLocals left it, all of them
    // go.
    FreeLocals();
    entry_mark_ = PopValue<int16_t>(stack_);
    frame_base_ = PopValue<int16_t>(stack_);
    // The cap keeps the loop below within the user slots.
    top_ = std::min<int32_t>(PopValue<uint16_t>(stack_), kMaxUserVariables);
    if (top_ == 0) return;
    std::vector<uint8_t> block(static_cast<size_t>(top_) * sizeof(uint32_t));
    stack_.Pop(block.data(), block.size());
    for (int32_t slot = 1; slot <= top_; ++slot) {
        uint32_t id = kNoParkedVariable;
        std::memcpy(&id, block.data() + (slot - 1) * sizeof id, sizeof id);
        auto& variable = slots_[static_cast<size_t>(slot)];
        variable.reset();
        // The size test also catches kNoParkedVariable, which leaves its slot empty. Moved-out
        // entries become null and are then trimmed from the end only, so the indexes that an outer
        // SaveLocals pushed keep their meaning.
        if (id < parked_.size()) variable = std::move(parked_[id]);
    }
    while (!parked_.empty() && parked_.back() == nullptr) parked_.pop_back();
}

// ---- Procedures and modules -------------------------------------------------

int32_t TZadVariables::FindModule(std::string_view fileName) const {
    AnsiString name(fileName);
    const size_t dot = name.find_last_of('.');
    const size_t delimiter = name.find_last_of("\\/:");
    // A dot counts as an extension only in the last part of the path: "lib" becomes "lib.mod",
    // "lib.txt" stays, and "a.b\lib" becomes "a.b\lib.mod".
    if (dot == AnsiString::npos || (delimiter != AnsiString::npos && dot < delimiter)) {
        name += ".mod";
    }
    for (size_t i = 0; i < modules_.size(); ++i) {
        // Module numbers are the position plus 1, which leaves 0 for "not found" here and for
        // "unqualified" in SplitQualifiedName.
        if (CollateCompare(modules_[i].FileName, name) == 0) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

// Looks through all loaded procedures without regard to scope_ and takes the first match, compared
// by collation. FindProcedure respects the scope, takes the last match and compares exactly.
int32_t TZadVariables::FindModuleProcedure(std::string_view moduleFileName,
                                           std::string_view procedureName) const {
    const int32_t module = FindModule(moduleFileName);
    if (module == 0) return 0;
    for (size_t i = 0; i < procedures_.size(); ++i) {
        if (procedures_[i].Module == module &&
            CollateCompare(procedures_[i].Name, procedureName) == 0) {
            return static_cast<int32_t>(i + 1);
        }
    }
    return 0;
}

void TZadVariables::SplitQualifiedName(std::string_view text, int32_t& module,
                                       AnsiString& name) const {
    const size_t dot = text.find('.');
    if (dot == std::string_view::npos) {
        module = 0;
        name = AnsiString(text);
        return;
    }
    // Splits at the first dot, so "calc.sum.x" asks for module "calc" and leaves "sum.x" as the
    // name.
    module = FindModule(text.substr(0, dot));
    name = module == 0 ? AnsiString(kUnknownModuleName) : AnsiString(text.substr(dot + 1));
}

int32_t TZadVariables::FindProcedure(std::string_view text) const {
    int32_t qualifier = 0;
    AnsiString name;
    SplitQualifiedName(text, qualifier, name);
    // Same order as in Lookup: the last module in scope first, and within it the procedure added
    // last.
    for (auto module = scope_.rbegin(); module != scope_.rend(); ++module) {
        if (qualifier != 0 && *module != qualifier) continue;
        for (size_t i = procedures_.size(); i-- > 0;) {
            if (procedures_[i].Module == *module && procedures_[i].Name == name) {
                return static_cast<int32_t>(i + 1);
            }
        }
    }
    return 0;
}

AnsiString TZadVariables::GetProcedureName(int32_t number) const {
    if (number < 1 || number > GetProcedureCount()) return {};
    return procedures_[static_cast<size_t>(number - 1)].Name;
}

// The number answered is the position plus 1. It stays valid until FreeProcedures clears the list,
// since procedures are only appended.
int32_t TZadVariables::AddProcedure(TZadProcedure procedure) {
    if (GetProcedureCount() >= kMaxProcedures) return kVarTooMany;
    procedures_.push_back(std::move(procedure));
    return GetProcedureCount();
}

// The pointer leads into a vector, so a later AddProcedure may invalidate it; keep the number
// instead.
TZadProcedure* TZadVariables::GetProcedure(int32_t number) {
    if (number < 1 || number > GetProcedureCount()) return nullptr;
    return &procedures_[static_cast<size_t>(number - 1)];
}

// Records a variable just made in the running frame as a declaration of its procedure, so that
// InstantiateDeclarations can make it again for a call, and answers its relative number. With
// frame_base_ 10, number 12 becomes 2 with the kRelativeVariable bit.
int32_t TZadVariables::DeclareLocal(int32_t procedure, const AnsiString& name, int32_t number) {
    // Variables at or below the base, negative error codes and calls outside a frame come back
    // unchanged, so the result of an Add method can be passed in directly.
    if (frame_base_ < 0 || number <= frame_base_ || number > kMaxUserVariables) return number;
    if (procedure < 1 || procedure > GetProcedureCount()) return number;
    const TZadVariable* v = GetSlot(number);
    if (v == nullptr) return number;
    TZadLocalVarDefs& list = procedures_[static_cast<size_t>(procedure - 1)].Declarations;
    // A name already listed keeps its first entry; a second one would create the variable twice at
    // each call.
    const bool known = std::any_of(list.begin(), list.end(),
                                   [&](const TZadLocalVarDef& d) { return d.Name == name; });
    if (!known) {
        TZadLocalVarDef declaration;
        declaration.Name = name;
        declaration.Type = v->Type;
        declaration.Kind = static_cast<int16_t>(GetVariableKind(v));
        // The attributes are kept because the reference bit is needed again when parameters are
        // bound.
        declaration.Attributes = v->Attributes;
        declaration.TableSet = GetTableSet(number);
        if (const auto* array = dynamic_cast<const TZadArrayVariable*>(v)) {
            declaration.Shape = array->Shape();
        }
        list.push_back(std::move(declaration));
    }
    return (number - frame_base_) | kRelativeVariable;
}

// Creates the declared variables in list order, which is what makes their relative numbers agree
// with the ones DeclareLocal gave out. Only binding honours the reference attribute and records
// the new slots; otherwise a plain variable is made.
int32_t TZadVariables::InstantiateDeclarations(TZadLocalVarDefs& declarations, bool binding) {
    for (TZadLocalVarDef& d : declarations) {
        const bool reference = binding && (d.Attributes & kVarAttrReference) != 0;
        int32_t result = 0;
        switch (d.Kind) {
            case kDeclSingle:
                result = AddSingle(d.Name, reference, d.Type);
                break;
            case kDeclArray:
                result = AddArray(d.Name, reference, d.Shape, d.Type);
                break;
            case kDeclAggregate:
                result = AddStatistic(d.Name, d.Type, d.TableSet);
                break;
            case kDeclDefinition:
                result = AddDefinition(d.Name, d.TableSet);
                break;
            default:
                break;
        }
        // Stops at the first variable that cannot be made; those created before it stay in their
        // slots.
        if (result <= 0) return result;
        // Each binding adds one entry, so in a recursive call the last one belongs to the
        // innermost call. PopInstances takes it off again.
        if (binding) d.Instances.push_back(static_cast<uint16_t>(result));
    }
    return 0;
}

void TZadVariables::PopInstances(TZadLocalVarDefs& declarations) {
    for (TZadLocalVarDef& d : declarations) {
        if (!d.Instances.empty()) d.Instances.pop_back();
    }
}

// Only the old mark is returned. The caller has to remember the old current module itself, because
// EndProcedure needs both.
int16_t TZadVariables::BeginParameters(uint16_t module) {
    const int16_t saved = entry_mark_;
    // From here on Lookup sees only slots up to the present top_, so a name in an argument finds
    // the caller's variable even if a parameter of that name has just been made.
    entry_mark_ = static_cast<int16_t>(top_);
    current_module_ = module;
    return saved;
}

int16_t TZadVariables::BeginLocals() {
    const int16_t saved = frame_base_;
    // Needs a BeginParameters before it, whose mark becomes the base, so the parameters open the
    // new frame. If top_ was 10 and two parameters went into slots 11 and 12, they are now the
    // relative numbers 1 and 2. Clearing the mark makes them visible.
    frame_base_ = entry_mark_;
    entry_mark_ = -1;
    return saved;
}

// mark is what BeginParameters returned and base what BeginLocals returned. The locals must be
// freed first, while frame_base_ still belongs to the procedure that ends; with the caller's base
// its variables would go too.
void TZadVariables::EndProcedure(uint16_t module, int16_t mark, int16_t base) {
    FreeLocals();
    current_module_ = module;
    frame_base_ = base;
    entry_mark_ = mark;
}

void TZadVariables::FreeLocals() {
    // Outside a procedure the base is -1 and counts as 0, so all user variables are freed and top_
    // becomes 0.
    const int32_t base = std::max<int32_t>(frame_base_, 0);
    for (int32_t slot = base + 1; slot <= top_; ++slot) FreeVariable(slot);
    top_ = base;
}

void TZadVariables::FreeProcedures() {
    procedures_.clear();
}

// ---- Arrays -----------------------------------------------------------------

TZadArrayVariable* TZadVariables::ArrayOf(int32_t number) const {
    return dynamic_cast<TZadArrayVariable*>(GetVariable(number));
}

// Takes a plain slot: a relative number is not resolved here, as it is in ArrayOf.
TZadArrayVariable* TZadVariables::ArrayInSlot(int32_t slot) const {
    return dynamic_cast<TZadArrayVariable*>(GetSlot(slot));
}

int32_t TZadVariables::GetArrayBound(int32_t number, int32_t dimension) const {
    const TZadArrayVariable* array = ArrayOf(number);
    return array != nullptr ? array->GetBound(dimension) : 0;
}

int32_t TZadVariables::GetArrayRank(int32_t number) const {
    const TZadArrayVariable* array = ArrayOf(number);
    return array != nullptr ? array->Shape().Rank : 0;
}

int64_t TZadVariables::GetElementCount(int32_t number) const {
    const TZadArrayVariable* array = ArrayOf(number);
    return array != nullptr ? array->ElementCount() : 0;
}

// The span shows the array's own bytes and not a copy, so writes change the array, and it must not
// be kept across calls that may replace the value.
std::span<uint8_t> TZadVariables::GetArrayData(int32_t number) const {
    const TZadArrayVariable* array = ArrayOf(number);
    if (array == nullptr || array->Value() == nullptr) return {};
    return array->Value()->Data();
}

int32_t TZadVariables::GetArrayDataSize(int32_t number) const {
    return static_cast<int32_t>(GetArrayData(number).size());
}

int16_t TZadVariables::Redim(int32_t number, const std::array<int32_t, kMaxArrayRank>& bounds) {
    TZadArrayVariable* array = ArrayOf(number);
    return array != nullptr ? array->Redim(bounds) : kVarNoArray;
}

int16_t TZadVariables::ClearArray(int32_t number) {
    TZadArrayVariable* array = ArrayOf(number);
    if (array == nullptr) return kVarNoArray;
    array->ResetValue();
    return 0;
}

int32_t TZadVariables::FindIntegerElement(int32_t slot, int64_t value) const {
    const TZadArrayVariable* array = ArrayInSlot(slot);
    if (array == nullptr || array->Value() == nullptr) return -1;
    const auto& data = array->Value()->Data();
    // Only whole elements are compared: 20 bytes of data hold two, and the last 4 bytes are
    // ignored. The copy through memcpy avoids reading an int64 from a byte buffer by a cast. The
    // answer counts from 0.
    for (size_t i = 0; (i + 1) * sizeof value <= data.size(); ++i) {
        int64_t element = 0;
        std::memcpy(&element, data.data() + i * sizeof value, sizeof element);
        if (element == value) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TZadVariables::FindFloatElement(int32_t slot, double value) const {
    const TZadArrayVariable* array = ArrayInSlot(slot);
    if (array == nullptr || array->Value() == nullptr) return -1;
    const auto& data = array->Value()->Data();
    for (size_t i = 0; (i + 1) * sizeof value <= data.size(); ++i) {
        double element = 0;
        std::memcpy(&element, data.data() + i * sizeof value, sizeof element);
        // An exact comparison: 0.0 finds -0.0, a NaN is never found, and a computed 0.1 + 0.2 does
        // not find 0.3.
        if (element == value) return static_cast<int32_t>(i);
    }
    return -1;
}

int32_t TZadVariables::FindStringElement(std::string_view text, int32_t slot) const {
    const TZadArrayVariable* array = ArrayInSlot(slot);
    if (array == nullptr || array->Value() == nullptr || array->Type != kVariantString) {
        return -1;
    }
    // Text beyond kShortStringMaxLength is ignored, so a longer text finds an element equal to its
    // first part.
    const std::string_view wanted = text.substr(0, kShortStringMaxLength);
    const TZadArrayValue& value = *array->Value();
    const int32_t step = std::max(value.Shape().ElementSize, 0);
    const auto size = static_cast<int64_t>(value.Data().size());
    // Each string element begins with a 4-byte handle, and StringAt takes the byte offset of that
    // element. With ElementSize 4 and 12 bytes of data, the offsets 0, 4 and 8 are tried.
    for (int64_t i = 0; i * step + 4 <= size; ++i) {
        const AnsiString* element = value.StringAt(static_cast<size_t>(i * step));
        if (element != nullptr && *element == wanted) return static_cast<int32_t>(i);
        // With a step of 0 the offset would never move and the loop would not end, so only the
        // first element is looked at.
        if (step == 0) break;
    }
    return -1;
}

int16_t TZadVariables::SortStringArray(bool execute, int32_t slot, int32_t count) {
    // A negative count is accepted as nothing to do, before the array is even looked up.
    if (count < 0) return 0;
    TZadArrayVariable* array = ArrayInSlot(slot);
    if (array == nullptr || array->Type != kVariantString) return kVarNotStringArray;
    // Without execute this is only a check that the slot holds a string array.
    if (!execute) return 0;
    // The count is cut to the first dimension's bound: 80 for an array with bound 50 sorts 50
    // elements.
    return array->SortStrings(sorter_, std::min(count, array->GetBound(1)));
}

int16_t TZadVariables::CopyArrayToBuffer(int32_t slot, std::span<uint8_t> buffer) const {
    const TZadArrayVariable* array = ArrayInSlot(slot);
    if (array == nullptr) return kVarNoArray;
    if (array->Value() == nullptr) return 0;
    const auto& data = array->Value()->Data();
    // Copies as much as fits on both sides; the rest of a larger buffer keeps its old contents.
    std::copy_n(data.begin(), std::min(data.size(), buffer.size()), buffer.begin());
    return 0;
}

int32_t TZadVariables::CopyBufferToArray(int32_t slot, std::span<const uint8_t> buffer) {
    TZadArrayVariable* array = ArrayInSlot(slot);
    if (array == nullptr) return kVarNoArray;
    if (array->Value() == nullptr) return 0;
    auto& data = array->Value()->Data();
    std::copy_n(buffer.begin(), std::min(data.size(), buffer.size()), data.begin());
    // The bytes are anyone's: a string keeps its place only while its element
    // still holds its handle.
    if (array->Type == kVariantString) array->Value()->DropOrphanStrings();
    // A negative answer says how many bytes of the buffer did not fit: 24 bytes into an array of
    // 16 give -8. A buffer that is equal or smaller gives 0.
    const int64_t left = static_cast<int64_t>(data.size()) - static_cast<int64_t>(buffer.size());
    return left <= 0 ? static_cast<int32_t>(std::max<int64_t>(left, INT32_MIN)) : 0;
}

TTextLines TZadVariables::GetStringArrayLines(int32_t number) const {
    const TZadArrayVariable* array = ArrayOf(number);
    TTextLines chain;
    if (array == nullptr || array->Value() == nullptr || array->Type != kVariantString) {
        return chain;
    }
    const TZadArrayValue& value = *array->Value();
    const int32_t step = std::max(value.Shape().ElementSize, 0);
    const auto size = static_cast<int64_t>(value.Data().size());
    TTextLine* last = nullptr;
    for (int64_t i = 0; i * step + 4 <= size; ++i) {
        const AnsiString* element = value.StringAt(static_cast<size_t>(i * step));
        // The list ends at the first element without a string, so later ones are not included even
        // if they are filled. FindStringElement, by contrast, skips such gaps.
        if (element == nullptr) break;
        auto line = std::make_unique<TTextLine>(*element, kLineEnd);
        // Taken before the move, which leaves line null. Keeping the last node lets each new one
        // be appended without walking the chain.
        TTextLine* added = line.get();
        if (last == nullptr) {
            chain = std::move(line);
        } else {
            last->Next = std::move(line);
        }
        last = added;
        if (step == 0) break;
    }
    return chain;
}

}  // namespace zad
