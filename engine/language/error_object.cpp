/*
 * Implements the language's error object and ties it to a session. RegisterExceptionClass enters
 * the class once, AddErrorVariable has the solver make an instance and stores its handle in a
 * constant variable, and FindErrorObject follows that handle back to the object. Set and Clear
 * change the code and the argument text; the language reads them through Invoke, which writes its
 * answer into slot 0 of the frame.
 */
#include "engine/language/error_object.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "engine/language/solver.h"
#include "engine/language/user_stack_builder.h"
#include "engine/language/variable_store.h"
#include "engine/storage/engine_messages.h"

namespace zad {
namespace {

constexpr int16_t kMsgConstantAssigned = 125;
constexpr int16_t kMsgMemberNotFound = 136;
constexpr int16_t kMsgUnknownClass = 132;

// Invoke tests for a range from the first to the last of these numbers, so they must stay
// contiguous; a new member needs that range and the switch extended.
constexpr TEasyMemberDeclaration kExceptionMembers[] = {
    {kErrorMemberNumber, "Number", "Nummer", "", 0, kMemberDeclIsProperty, "Integer", ""},
    {kErrorMemberDescription, "Description", "Beschreibung", "", 0, kMemberDeclIsProperty, "String",
     ""},
    {kErrorMemberMessage, "Message", "Meldung", "", 0, kMemberDeclIsProperty, "String", ""},
};

// A Real slot takes the bits of the double, so 5 is stored as 5.0; a String slot is left
// unchanged.
void PutInteger(TUserStackBuilder& frame, int64_t value) {
    TUserStackSlot& slot = frame.Slot(0);
    if (slot.Type == kSlotTypeReal) {
        slot.Value = std::bit_cast<uint64_t>(static_cast<double>(value));
    } else if (slot.Type != kSlotTypeString) {
        slot.Value = static_cast<uint64_t>(value);
    }
}

// Only a by-reference text is known to hold kVarStringChars characters.
void PutText(TUserStackBuilder& frame, std::u16string_view text) {
    const TUserStackSlot& slot = frame.Slot(0);
    if (slot.Type != kSlotTypeString || slot.Flags != kSlotByReference || slot.Value == 0) return;
    auto* buffer = reinterpret_cast<char16_t*>(static_cast<uintptr_t>(slot.Value));
    // Leaves room for the terminating zero that follows the copied text.
    const size_t n = std::min(text.size(), static_cast<size_t>(kVarStringChars - 1));
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
}

}  // namespace

// ---- TErrorEasyObject ----------------------------------------------------------

int16_t TErrorEasyObject::Invoke(int32_t member, TUserStackBuilder& frame, uint8_t /*flags*/,
                                 uint8_t mode) {
    if (member == 0) return 0;
    if (member < kErrorMemberNumber || member > kErrorMemberMessage) return -kMsgMemberNotFound;
    // The number is tested first, so assigning to an unknown member gives -136, not -125.
    if (mode != 0) return -kMsgConstantAssigned;
    switch (member) {
        case kErrorMemberNumber:
            PutInteger(frame, Code);
            break;
        case kErrorMemberDescription:
            PutText(frame, Text);
            break;
        default:
            PutText(frame, Message());
            break;
    }
    return 0;
}

void TErrorEasyObject::Clear() {
    Code = 0;
    Text.clear();
}

void TErrorEasyObject::Set(int16_t code, std::u16string_view text) {
    Code = code;
    Text.assign(text);
}

WideString TErrorEasyObject::Message() const {
    if (Code < 1 || Code > kEngineMessageCount) return {};
    return rtl::AnsiToWide(FormatEngineMessage(Code, rtl::WideToAnsi(Text)));
}

// ---- TExceptionObjectClass -----------------------------------------------------

TExceptionObjectClass::TExceptionObjectClass(std::span<const TMemberAttributes> members)
    : TEasyObjectClass(kExceptionClassName, members) {}

std::unique_ptr<TEasyObject> TExceptionObjectClass::CreateInstance(int16_t owner, int16_t classId) {
    return std::make_unique<TErrorEasyObject>(owner, classId);
}

int16_t RegisterExceptionClass() {
    TEasyObjectClasses& classes = ObjectClasses();
    // Held through look-up and registration, so that two callers cannot both find the class absent
    // and register it twice.
    const auto lock = classes.Lock();
    const int16_t existing = classes.FindClass(kExceptionClassName);
    if (existing != 0) return existing;
    std::vector<TMemberAttributes> members;
    if (BuildMemberAttributes(kExceptionMembers, members, classes) != 0) return 0;
    return RegisterObjectClass(std::make_unique<TExceptionObjectClass>(members));
}

void UnregisterExceptionClass() {
    UnregisterObjectClass(kExceptionClassName);
}

int32_t AddErrorVariable(TZadVariables& variables, TZadSolver& solver) {
    const int16_t classId = RegisterExceptionClass();
    if (classId == 0) return -kMsgUnknownClass;
    const int16_t handle = solver.NewObject(classId);
    if (handle == 0) return -kMsgUnknownClass;
    auto variable = std::make_unique<TZadSingleVariable>("Error", static_cast<uint16_t>(classId), 0,
                                                         kVarAttrConstant);
    TZadVariant value;
    value.SetObject(static_cast<uint16_t>(classId), handle);
    variable->SetValue(value);
    const int32_t index = variables.AddPredefined(std::move(variable));
    // The solver still holds the object when the store refuses the variable, so it is freed here
    // by its handle. The class stays registered.
    if (index < 0) solver.FreeObject(handle);
    return index;
}

TErrorEasyObject* FindErrorObject(const TZadVariables& variables, const TZadSolver& solver) {
    TZadVariable* variable = variables.GetPredefined(kPredefError);
    if (variable == nullptr) return nullptr;
    TZadVariant value;
    variable->GetValue(value);
    // The range is tested before the cast to 16 bits: a value of 70000 would otherwise shrink to
    // 4464 and might name another object.
    if (!IsObjectTypeId(value.Kind) || value.Aux < 1 || value.Aux > INT16_MAX) return nullptr;
    // The cast gives null when the handle leads to an object of another class.
    return dynamic_cast<TErrorEasyObject*>(solver.GetObject(static_cast<int16_t>(value.Aux)));
}

}  // namespace zad
