/*
 * Keeps a session's live objects in a table of slots and routes member calls to them. A handle is
 * the slot index plus one, and 0 means no object, so variants and stack frames can carry objects
 * as plain numbers. A call comes either with a handle or with a member id, which encodes a class
 * and a member and goes to the first live object of that class. The constructor creates an object
 * for each global class, and these are what such ids normally find.
 */
#include "engine/language/solver.h"

#include <string>

namespace zad {

namespace {

constexpr int32_t kShortTextMax = 255;
// A member id whose remainder is this calls member 0 of the class.
constexpr int32_t kMemberIdOfMemberZero = kMembersPerClassId - 1;

// Each class owns a block of kMembersPerClassId consecutive ids: id kMembersPerClassId + 2 belongs
// to class kFirstClassId + 1. Callers reject negative ids first, because division truncates
// towards zero and -1 would land in the first class.
int16_t ClassIdOfMemberId(int16_t memberId) {
    return static_cast<int16_t>(memberId / kMembersPerClassId + kFirstClassId);
}

}  // namespace

TZadSolver::TZadSolver(int16_t sessionNumber) : SessionNumber(sessionNumber) {
    const TEasyObjectClasses& classes = ObjectClasses();
    const int32_t count = classes.Count();
    for (int32_t n = 0; n < count; ++n) {
        const auto id = static_cast<int16_t>(kFirstClassId + n);
        const std::shared_ptr<TEasyObjectClass> cls = classes.GetClass(id);
        if (cls != nullptr && cls->IsGlobal()) NewObject(id);
    }
}

TZadSolver::~TZadSolver() {
    // Slots are emptied from the highest down, so the objects in lower slots still exist while a
    // higher one is destroyed.
    for (size_t i = Objects.size(); i > 0; --i) Objects[i - 1].reset();
    Objects.clear();
}

// Returns the new handle, or 0 when the class is unknown, no instance is made or the table is
// full. The table grows until it has kMaxObjectHandles slots, and only then are freed slots
// searched for and reused. Until that point the handle of a freed object stays invalid instead of
// naming a newer object.
int16_t TZadSolver::NewObject(int16_t classId) {
    const std::shared_ptr<TEasyObjectClass> cls = ObjectClasses().GetClass(classId);
    if (cls == nullptr) return 0;
    std::unique_ptr<TEasyObject> object = cls->CreateInstance(SessionNumber, classId);
    if (object == nullptr) return 0;
    size_t slot = Objects.size();
    if (Objects.size() >= static_cast<size_t>(kMaxObjectHandles)) {
        slot = 0;
        while (slot < Objects.size() && Objects[slot] != nullptr) ++slot;
        if (slot == Objects.size()) return 0;
    } else {
        Objects.emplace_back();
    }
    const auto handle = static_cast<int16_t>(slot + 1);
    object->Handle = handle;
    Objects[slot] = std::move(object);
    return handle;
}

void TZadSolver::FreeObject(int16_t handle) {
    // The slot is emptied but not erased, since erasing it would shift every later object away
    // from its handle.
    if (IsValidHandle(handle)) Objects[static_cast<size_t>(handle - 1)].reset();
}

bool TZadSolver::IsValidHandle(int16_t handle) const {
    return GetObject(handle) != nullptr;
}

int16_t TZadSolver::GetObjectClassId(int16_t handle) const {
    const TEasyObject* object = GetObject(handle);
    return object != nullptr ? object->ClassId : 0;
}

// Matches the exact class only, not its descendants; with several objects of the class, the lowest
// slot wins.
TEasyObject* TZadSolver::FindObjectByClass(int16_t classId) const {
    for (const std::unique_ptr<TEasyObject>& object : Objects) {
        if (object != nullptr && object->ClassId == classId) return object.get();
    }
    return nullptr;
}

int16_t TZadSolver::FindObjectClass(std::string_view name) const {
    return ObjectClasses().FindClass(name);
}

bool TZadSolver::GetMemberAttributesById(int16_t memberId, TMemberAttributes& attributes) const {
    return ObjectClasses().GetMemberAttributesById(memberId, attributes);
}

bool TZadSolver::GetMemberAttributes(int16_t classId, int32_t member,
                                     TMemberAttributes& attributes) const {
    return ObjectClasses().GetMemberAttributes(classId, member, attributes);
}

int16_t TZadSolver::GetGlobalObjectHandle(int16_t memberId) const {
    if (memberId < 0) return 0;
    const TEasyObject* object = FindObjectByClass(ClassIdOfMemberId(memberId));
    return object != nullptr ? object->Handle : 0;
}

int16_t TZadSolver::CallGlobalMember(int16_t memberId, TUserStackBuilder& frame, uint8_t flags) {
    if (memberId < 0) return kSolverInvalidObject;
    TEasyObject* object = FindObjectByClass(ClassIdOfMemberId(memberId));
    if (object == nullptr) return kSolverInvalidObject;
    // Slot 1 is overwritten with the receiver's handle, so the caller needs to have that slot in
    // the frame but need not know the handle. InvokeMember and AssignMember pass the frame on as
    // they get it.
    frame.Slot(1).Value = static_cast<uint64_t>(int64_t{object->Handle});
    const int32_t remainder = memberId % kMembersPerClassId;
    // Remainder 0 is member 1 and remainder 2 is member 3; the last remainder of the block wraps
    // round to member 0.
    const int32_t member = remainder == kMemberIdOfMemberZero ? 0 : remainder + 1;
    return object->Invoke(member, frame, flags, 0);
}

int16_t TZadSolver::InvokeMember(int16_t handle, int32_t member, uint8_t flags,
                                 TUserStackBuilder& frame) {
    TEasyObject* object = GetObject(handle);
    if (object == nullptr) return kSolverInvalidObject;
    return object->Invoke(member, frame, flags, 0);
}

int16_t TZadSolver::AssignMember(int16_t handle, int32_t member, uint8_t flags,
                                 TUserStackBuilder& frame) {
    TEasyObject* object = GetObject(handle);
    if (object == nullptr) return kSolverInvalidObject;
    // The final 1 marks an assignment; the other calls to Invoke here pass 0.
    return object->Invoke(member, frame, flags, 1);
}

int16_t TZadSolver::ObjectToText(int16_t handle, WideString& text) {
    text.clear();
    TEasyObject* object = GetObject(handle);
    if (object == nullptr) return kSolverInvalidObject;
    // Slot 0 is a writable buffer, so the member has room for its text.
    TUserStackBuilder frame;
    frame.PushVarString(0, u"");
    frame.PushInteger(handle);
    const int16_t result = object->Invoke(0, frame, 1, 0);
    // Values come off in reverse order: first the handle, then the text buffer beneath it. Both
    // are taken off even when the call failed, and its code is still returned.
    frame.Pop();
    text = frame.PopString();
    if (text.size() > static_cast<size_t>(kShortTextMax)) text.resize(kShortTextMax);
    return result;
}

int16_t TZadSolver::SetStrictMode(uint8_t flag) {
    const uint8_t previous = StrictMode;
    StrictMode = flag;
    return previous;
}

// A result other than 0 means that the built-in must not run; its name is then left in
// LastErrorText for the message.
int16_t TZadSolver::CheckSandbox(std::string_view builtInName) {
    if (Sandbox == 0) return 0;
    LastErrorText = rtl::AnsiToWide(builtInName);
    return -kMsgCommandNotAllowed;
}

TZadSandboxScope::TZadSandboxScope(TZadSolver* solver, bool stored) : solver_(solver) {
    if (solver_ == nullptr) return;
    saved_ = solver_->Sandbox;
    // The scope can switch the sandbox on but never off. Inside a stored scope, a nested one with
    // stored false keeps the value 1, and the outer destructor brings back the value from before.
    if (stored) solver_->Sandbox = 1;
}

TZadSandboxScope::~TZadSandboxScope() {
    if (solver_ != nullptr) solver_->Sandbox = saved_;
}

// Handle 7 converts to the integer 7, the real 7 or the text "Object#7" without a check that the
// object exists. Only object types look at the class.
int16_t TZadSolver::ConvertObject(TZadVariant& destination, const TZadVariant& source,
                                  uint16_t targetType) {
    const int32_t handle = source.Aux;
    switch (targetType) {
        case kVariantInteger:
            destination.SetInteger(handle);
            return 0;
        case kVariantReal:
            destination.SetFloat(handle);
            return 0;
        case kVariantString:
            destination.SetString(rtl::AnsiToWide("Object#" + std::to_string(handle)));
            return 0;
        default:
            break;
    }
    if (!IsObjectTypeId(targetType)) return Mismatch(source.Kind, targetType);
    // Handle 0 skips the class check and converts to any object type. Other handles need a live
    // object, even for kVariantObject. The range is tested before narrowing, because 65537 cut to
    // 16 bits would become handle 1 and name another object.
    if (handle != 0) {
        const int16_t classId = handle > 0 && handle <= INT16_MAX
                                    ? GetObjectClassId(static_cast<int16_t>(handle))
                                    : int16_t{0};
        const auto target = static_cast<int16_t>(targetType);
        const bool fits =
            classId != 0 && (targetType == kVariantObject || classId == target ||
                             ObjectClasses().IsDescendantOf(classId, EasyTypeToClassId(target)));
        if (!fits) return Mismatch(source.Kind, targetType);
    }
    destination.SetObject(targetType, handle);
    return 0;
}

}  // namespace zad
