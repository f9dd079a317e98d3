/*
 * Keeps the language's object classes in a slot table and resolves class, member and type names
 * against it. Declaration records go through BuildMemberAttributes and ParseSignature into member
 * attributes, a class object copies these, and RegisterObjectClass puts the class in a slot whose
 * index fixes its id. Parents are stored as names and looked up anew at every step up a chain, so
 * the lookups that walk ancestors share one pattern: ClassAt, then ParentIdOf, for at most as many
 * steps as there are slots. Public operations that touch the slots take the recursive mutex, which
 * lets them call one another and lets a caller hold Lock() around several of them.
 */
#include "engine/language/easy_object_classes.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "engine/language/easy_parser.h"
#include "engine/language/text_scanners.h"
#include "engine/storage/collation.h"
#include "engine/storage/memory_stream.h"
#include "engine/storage/string_utils.h"

namespace zad {
namespace {

// Ids 1000..32767: slots 0..31767.
constexpr size_t kMaxClassSlots =
    static_cast<size_t>(std::numeric_limits<int16_t>::max() - kFirstClassId + 1);

// The comparison for class names, type names and global members. FindMember uses SameTextAscii
// instead, so the two lookups can differ on letters outside a..z.
bool SameCollated(std::string_view a, std::string_view b) {
    return CollateCompare(a, b) == 0;
}

// Only a..z is folded; any other byte, such as an umlaut, must match exactly. The sizes are
// compared first because std::equal with three iterators would read past the end of a shorter b.
bool SameTextAscii(std::string_view a, std::string_view b) {
    auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [&](char x, char y) { return up(x) == up(y); });
}

AnsiString ShortString(std::string_view s) {
    return AnsiString(s.substr(0, kShortStringMaxLength));
}

// The member id of member n (1-based) of the class in slot index; -1 when it
// has none: from member 110 on, or an id that would not fit in int16. Member
// 110 would get the remainder 109, which a call takes for member 0, so a name
// resolved to it would run another member.
int32_t MemberIdOf(size_t index, int32_t n) {
    if (n < 1 || n >= kMembersPerClassId) return -1;
    // Slot 2, member 5 gives 2 * 110 + 4 = 224, and GetMemberAttributesById gets back slot 224 /
    // 110 = 2 and member 224 % 110 + 1 = 5. Computed in 64 bits so that the range check sees the
    // true value: slot 297, member 98 gives 32767, the last id that fits, and member 99 gives -1.
    const int64_t id = static_cast<int64_t>(index) * kMembersPerClassId + (n - 1);
    return id <= std::numeric_limits<int16_t>::max() ? static_cast<int32_t>(id) : -1;
}

struct NamedType {
    std::string_view Name;
    int16_t TypeId;
};

// TypeNameToTypeId searches this table before the registry, so a registered class bearing one of
// these names is not found as a type. Two names may share an id, as "Real" and "Number" do.
constexpr NamedType kTypeNames[] = {
    {"Integer", kEasyTypeInteger}, {"Real", kEasyTypeReal},     {"Number", kEasyTypeReal},
    {"Time", kEasyTypeTime},       {"Date", kEasyTypeDate},     {"DateTime", kEasyTypeDateTime},
    {"String", kEasyTypeString},   {"Object", kEasyTypeObject}, {"OleObject", kEasyTypeOleObject},
    {"Bit", kEasyTypeBit},
};

}  // namespace

// ---- TEasyObject, TEasyObjectClass -----------------------------------------

int16_t TEasyObject::Invoke(int32_t /*member*/, TUserStackBuilder& /*frame*/, uint8_t /*flags*/,
                            uint8_t /*mode*/) {
    return 0;
}

TEasyObjectClass::TEasyObjectClass(std::string_view name,
                                   std::span<const TMemberAttributes> members,
                                   std::string_view parentName)
    : Name(ShortString(name)), ParentName(ShortString(parentName)) {
    // All names are checked before any member is stored; a raise here leaves the constructor, so
    // no class object with a bad member name comes into being. AltName is copied unchecked.
    for (const TMemberAttributes& m : members) {
        if (!IsValidIdentifier(m.Name)) RaiseEngineError(kEasyErrCharNotAllowed, m.Name);
    }
    Members.assign(members.begin(), members.end());
}

int32_t TEasyObjectClass::GetMemberCount() const {
    return static_cast<int32_t>(Members.size());
}

bool TEasyObjectClass::GetMember(int32_t n, TMemberAttributes& attrs) const {
    if (n < 1 || n > static_cast<int32_t>(Members.size())) {
        // Clears what an earlier call left in attrs, since callers reuse one record across a loop.
        attrs = TMemberAttributes{};
        return false;
    }
    attrs = Members[static_cast<size_t>(n - 1)];
    return true;
}

// ---- TEasyObjectClasses -----------------------------------------------------

const TEasyObjectClass* TEasyObjectClasses::ClassAt(int32_t id) const {
    // An id below 1000, kClassIdNone included, gives a negative index and so null; this is how a
    // chain walk ends at a class without a parent. The returned pointer does not keep the class
    // alive and may be used only while the lock is held.
    const int64_t index = static_cast<int64_t>(id) - kFirstClassId;
    if (index < 0 || index >= static_cast<int64_t>(slots_.size())) return nullptr;
    return slots_[static_cast<size_t>(index)].get();
}

// Because the link is a name, a parent that is removed ends the chain there, and a class
// registered later under that name continues it. FindClass takes the mutex a second time, which
// needs it to be recursive.
int16_t TEasyObjectClasses::ParentIdOf(const TEasyObjectClass& cls) const {
    if (cls.ParentName.empty()) return kClassIdNone;
    return FindClass(cls.ParentName);
}

int32_t TEasyObjectClasses::ChainMemberCount(int16_t classId) const {
    // A chain without a cycle visits each slot at most once; a parent chain
    // that runs in a circle is cut there.
    int64_t total = 0;
    int16_t id = classId;
    // The bound is the same as in GetMemberAttributes, so both accept the same member numbers. In
    // a circle shorter than the slot count, classes are counted again until the steps run out;
    // hence the 64-bit sum and the cap on return.
    for (size_t steps = 0; steps < slots_.size(); ++steps) {
        const TEasyObjectClass* cls = ClassAt(id);
        if (cls == nullptr) break;
        total += cls->GetMemberCount();
        id = ParentIdOf(*cls);
    }
    return static_cast<int32_t>(std::min<int64_t>(total, std::numeric_limits<int32_t>::max()));
}

// Does not look for a class of the same name; RegisterObjectClass does that beforehand. FindClass
// would answer only the one in the lower slot.
int16_t TEasyObjectClasses::Add(std::unique_ptr<TEasyObjectClass> cls) {
    if (cls == nullptr) return kClassIdNone;
    auto lock = Lock();
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] == nullptr) {
            slots_[i] = std::move(cls);
            return static_cast<int16_t>(kFirstClassId + i);
        }
    }
    // With 31768 slots the last id is 32767; one more slot would have an id that int16 cannot
    // hold.
    if (slots_.size() >= kMaxClassSlots) return kClassIdNone;
    slots_.push_back(std::move(cls));
    return static_cast<int16_t>(kFirstClassId + slots_.size() - 1);
}

void TEasyObjectClasses::Remove(int16_t id) {
    // Declared outside the inner block so that it outlives the lock there: the class's destructor,
    // which may be a derived one, then does not run under the lock taken here.
    std::shared_ptr<TEasyObjectClass> doomed;
    {
        auto lock = Lock();
        if (ClassAt(id) == nullptr) return;
        // The move leaves the slot null but in place. Erasing it would shift the classes behind it
        // and change their ids.
        doomed = std::move(slots_[static_cast<size_t>(id - kFirstClassId)]);
    }
    // Freed here, outside the lock, unless a caller of GetClass still holds it.
}

int32_t TEasyObjectClasses::Count() const {
    auto lock = Lock();
    return static_cast<int32_t>(slots_.size());
}

std::shared_ptr<TEasyObjectClass> TEasyObjectClasses::GetClass(int16_t id) const {
    auto lock = Lock();
    if (ClassAt(id) == nullptr) return nullptr;
    // The shared pointer is copied before the lock is released, so a Remove on another thread
    // cannot free the class in between.
    return slots_[static_cast<size_t>(id - kFirstClassId)];
}

int16_t TEasyObjectClasses::FindClass(std::string_view name) const {
    auto lock = Lock();
    for (size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i] != nullptr && SameCollated(slots_[i]->Name, name)) {
            return static_cast<int16_t>(kFirstClassId + i);
        }
    }
    return kClassIdNone;
}

int16_t TEasyObjectClasses::GetParentClassId(int16_t classId) const {
    auto lock = Lock();
    const TEasyObjectClass* cls = ClassAt(classId);
    return cls == nullptr ? kClassIdNone : ParentIdOf(*cls);
}

bool TEasyObjectClasses::GetMemberAttributes(int16_t classId, int32_t n,
                                             TMemberAttributes& attrs) const {
    auto lock = Lock();
    attrs = TMemberAttributes{};
    if (n < 1) return false;
    int32_t passed = 0;
    int16_t id = classId;
    for (size_t steps = 0; steps < slots_.size(); ++steps) {
        const TEasyObjectClass* cls = ClassAt(id);
        if (cls == nullptr) return false;
        const int32_t count = cls->GetMemberCount();
        // With 3 own members and 4 in the parent, n = 5 passes the class (3 < 5), then finds 4 >=
        // 5 - 3 in the parent and answers the parent's member 2.
        if (count >= n - passed) return cls->GetMember(n - passed, attrs);
        passed += count;
        id = ParentIdOf(*cls);
    }
    return false;
}

bool TEasyObjectClasses::GetMemberAttributesById(int16_t memberId, TMemberAttributes& attrs) const {
    auto lock = Lock();
    attrs = TMemberAttributes{};
    // Needed because -1 stands for "no member" and C++ division truncates towards zero: -1 / 110
    // is 0, which would pick the class in slot 0.
    if (memberId < 0) return false;
    const TEasyObjectClass* cls = ClassAt(kFirstClassId + memberId / kMembersPerClassId);
    if (cls == nullptr) return false;
    return cls->GetMember(memberId % kMembersPerClassId + 1, attrs);
}

int16_t TEasyObjectClasses::FindGlobalMember(std::string_view name) const {
    // Members without an AltName hold an empty one, which an empty search name would match.
    // FindMember refuses it for the same reason.
    if (name.empty()) return -1;
    auto lock = Lock();
    TMemberAttributes m;
    for (size_t i = 0; i < slots_.size(); ++i) {
        const TEasyObjectClass* cls = slots_[i].get();
        if (cls == nullptr || !cls->IsGlobal()) continue;
        const int32_t count = cls->GetMemberCount();
        for (int32_t n = 1; n <= count; ++n) {
            const int32_t memberId = MemberIdOf(i, n);
            // Members past those an id can name are not reachable by name.
            if (memberId < 0) break;
            cls->GetMember(n, m);
            if (SameCollated(m.Name, name) || SameCollated(m.AltName, name)) {
                return static_cast<int16_t>(memberId);
            }
        }
    }
    return -1;
}

// Returns a chain-wide number that GetMemberAttributes accepts for the same classId, as long as
// the registry does not change in between.
int32_t TEasyObjectClasses::FindMember(int16_t classId, std::string_view name) const {
    if (name.empty()) return 0;
    auto lock = Lock();
    int32_t found = 0;
    int32_t passed = 0;
    int16_t id = classId;
    TMemberAttributes m;
    for (size_t steps = 0; steps < slots_.size(); ++steps) {
        const TEasyObjectClass* cls = ClassAt(id);
        if (cls == nullptr) break;
        const int32_t count = cls->GetMemberCount();
        for (int32_t n = 1; n <= count; ++n) {
            cls->GetMember(n, m);
            if (SameTextAscii(m.Name, name) || SameTextAscii(m.AltName, name)) {
                // The search goes on after a match, so a later one replaces it. If "Reset" is
                // member 2 of a class with 5 members and member 1 of its parent, the answer is 5 +
                // 1 = 6.
                found = passed + n;
            }
        }
        passed += count;
        id = ParentIdOf(*cls);
    }
    return found;
}

int16_t TEasyObjectClasses::FindAggregateClass(std::string_view name) const {
    // Held across all the lookups, so that the id found by name still means the same class when
    // its members are examined.
    auto lock = Lock();
    const int16_t id = FindClass(name);
    if (id == kClassIdNone) return kClassIdNone;
    if (FindMember(id, "Reset") == 0) return kClassIdNone;
    const int32_t calculate = FindMember(id, "Calculate");
    TMemberAttributes m;
    if (calculate == 0 || !GetMemberAttributes(id, calculate, m)) return kClassIdNone;
    if (m.IsProperty != 0 || m.Signature.empty()) return kClassIdNone;
    // The first signature element is the result, as BuildMemberAttributes lays it out; the
    // parameters follow it.
    const int16_t result = m.Signature.front().TypeId;
    return result >= kEasyTypeInteger && result <= kEasyTypeDateTime ? id : kClassIdNone;
}

bool TEasyObjectClasses::IsDescendantOf(int16_t a, int16_t b) const {
    // Tested before a, so that 32 against 32 is true.
    if (b == kClassIdAnyObject) return true;
    if (a == kClassIdAnyObject) return false;
    auto lock = Lock();
    const TEasyObjectClass* cls = ClassAt(a);
    for (size_t steps = 0; cls != nullptr && steps < slots_.size(); ++steps) {
        const int16_t parent = ParentIdOf(*cls);
        if (parent == kClassIdNone) return false;
        // Only parents are compared. For C with parent B and B with parent A, asking C against A
        // compares B, moves up to it, then compares A and answers true.
        if (parent == b) return true;
        cls = ClassAt(parent);
    }
    return false;
}

bool TEasyObjectClasses::IsClassIdValid(int16_t id) const {
    if (id == kClassIdAnyObject) return true;
    auto lock = Lock();
    return ClassAt(id) != nullptr;
}

bool TEasyObjectClasses::IsGlobalMemberId(int16_t memberId) const {
    if (memberId < 0) return false;
    auto lock = Lock();
    const TEasyObjectClass* cls = ClassAt(kFirstClassId + memberId / kMembersPerClassId);
    return cls != nullptr && cls->IsGlobal() &&
           memberId % kMembersPerClassId + 1 <= cls->GetMemberCount();
}

bool TEasyObjectClasses::IsValidMemberNumber(int16_t classId, int32_t n) const {
    if (n < 1) return false;
    auto lock = Lock();
    return n <= ChainMemberCount(classId);
}

int16_t TEasyObjectClasses::TypeNameToTypeId(std::string_view name) const {
    for (const NamedType& t : kTypeNames) {
        if (SameCollated(t.Name, name)) return t.TypeId;
    }
    return FindClass(name);
}

WideString TEasyObjectClasses::EasyTypeName(int16_t typeId) const {
    switch (typeId) {
        case kEasyTypeInteger:
            return u"Integer";
        case kEasyTypeReal:
            return u"Real";
        case kEasyTypeString:
            return u"String";
        case kEasyTypeTime:
            return u"Time";
        case kEasyTypeDate:
            return u"Date";
        case kEasyTypeDateTime:
            return u"DateTime";
        case kEasyTypeObject:
            return u"Object";
        case kEasyTypeOleObject:
            return u"OleObject";
        case kEasyTypeNothing:
            return u"Nothing";
        default:
            break;
    }
    if (typeId >= kFirstClassId) {
        auto lock = Lock();
        // The name is converted into the returned string while the lock is held, so the result
        // does not depend on the class staying registered.
        if (const TEasyObjectClass* cls = ClassAt(typeId)) return rtl::AnsiToWide(cls->Name);
    }
    return u"<Unknown type>";
}

// ---- Process-wide registry --------------------------------------------------

TEasyObjectClasses& ObjectClasses() {
    // A function-local static is initialised once even when several threads make the first call
    // together.
    static TEasyObjectClasses registry;
    return registry;
}

int16_t RegisterObjectClass(std::unique_ptr<TEasyObjectClass> cls) {
    if (cls == nullptr) return kClassIdNone;
    TEasyObjectClasses& registry = ObjectClasses();
    // Spans the search and the insertion; otherwise two threads could both find the name free and
    // both add it.
    auto lock = registry.Lock();
    if (registry.FindClass(cls->Name) != kClassIdNone) return kClassIdNone;
    return registry.Add(std::move(cls));
}

void UnregisterObjectClass(std::string_view name) {
    TEasyObjectClasses& registry = ObjectClasses();
    auto lock = registry.Lock();
    const int16_t id = registry.FindClass(name);
    // The lock is still held here, so the id cannot have passed to another class since FindClass.
    // A class that no one else holds is freed within this call, under that lock.
    if (id != kClassIdNone) registry.Remove(id);
}

int16_t TypeNameToTypeId(std::string_view name) {
    return ObjectClasses().TypeNameToTypeId(name);
}

WideString EasyTypeName(int16_t typeId) {
    return ObjectClasses().EasyTypeName(typeId);
}

// ---- Building member attributes ---------------------------------------------

int16_t ParseSignature(std::string_view params, std::vector<TEasyMemberSignature>& signature) {
    if (params.empty()) return 0;
    TzfMemoryStream stream;
    stream.WriteBuffer(params.data(), static_cast<int32_t>(params.size()));
    // Writing left the position behind the text; the parser has to read from its start.
    stream.SetPosition(0);

    TEasyParser parser;
    parser.Source = &stream;
    TDynArray declarations(kEasyDeclarationCapacity, sizeof(TEasyDeclaration));
    try {
        parser.Start();
        parser.ParseDeclarations(declarations);
    } catch (const EParser& e) {
        // Elements are appended only after the whole text has parsed, so a parser error leaves
        // signature as it was. Exceptions other than EParser pass through to the caller.
        return static_cast<int16_t>(-e.Code);
    }

    TEasyDeclaration d;
    for (int32_t i = 0; i < declarations.Count(); ++i) {
        declarations.ReadItem(i, &d);
        signature.push_back(TEasyMemberSignature{
            d.Name(), d.TypeId, static_cast<int16_t>(d.IsVar != 0 ? kSignatureByReference : 0),
            d.DimensionCount});
    }
    return 0;
}

int16_t BuildMemberAttributes(std::span<const TEasyMemberDeclaration> declarations,
                              std::vector<TMemberAttributes>& list,
                              const TEasyObjectClasses& classes) {
    list.clear();
    for (const TEasyMemberDeclaration& d : declarations) {
        TMemberAttributes attrs;
        attrs.Id = static_cast<uint16_t>(d.Id);
        attrs.Name = AnsiString(d.Name);
        attrs.AltName = AnsiString(d.AltName);
        attrs.IsProperty = (d.Flags & kMemberDeclIsProperty) != 0 ? 1 : 0;
        attrs.MinArgCount = d.MinArgCount;
        attrs.Help = AnsiString(d.Help);

        int16_t resultType = kEasyTypeNone;
        if (!d.ResultType.empty()) {
            resultType = classes.TypeNameToTypeId(d.ResultType);
            if (resultType == kEasyTypeNone) return static_cast<int16_t>(-kEasyErrUnknownType);
        }
        // Pushed even when there is no result type, with kEasyTypeNone, so that the parameters
        // start at index 1. A result "Integer" with two parameters gives three elements, the first
        // with type 1.
        attrs.Signature.push_back(TEasyMemberSignature{{}, resultType, 0, 0});
        const int16_t rc = ParseSignature(d.Params, attrs.Signature);
        if (rc != 0) return rc;
        // Reached only when result type and parameters are both good, which keeps the failing
        // record out of list. With both bad, the type error is the one reported.
        list.push_back(std::move(attrs));
    }
    return 0;
}

}  // namespace zad
