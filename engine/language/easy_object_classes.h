#pragma once
// The language's object classes: a class with named members (TEasyObjectClass),
// its instances (TEasyObject), and the process-wide registry of classes
// (TEasyObjectClasses) through which the compiler resolves class, member and
// type names.
//
// Class ids: the class in slot n of the registry has id 1000 + n. A removed
// class leaves its slot empty, and the next class added takes the first empty
// slot, so ids are reused.
//
// Member numbers run through a class chain: a class's own members are 1 to its
// count, its parent's continue the count, and so on up the ancestors.
//
// Member ids: a member of a global class (one whose name begins with ":") is
// named by one int16, class index * 110 + (member number - 1), and id div 110
// + 1000 gives its class id back. A call takes the remainder 109 for member 0,
// so only members 1..109 are reachable by name that way. A member whose id
// would not fit in int16 (classes from index 297 on) has none.
//
// Threads: every session may reach the registry, so each operation runs under
// the registry's lock. A class handed out by GetClass stays alive while the
// caller holds it, even when another thread removes it meanwhile.

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "engine/language/easy_types.h"
#include "engine/language/member_attributes.h"
#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;
using rtl::WideString;

class TUserStackBuilder;

// Members per class in a member id.
constexpr int32_t kMembersPerClassId = 110;

// An instance of a language class, created by its class. The solver keeps it
// in its object list and calls its members through argument frames.
class TEasyObject {
public:
    TEasyObject(int16_t owner, int16_t classId) : ClassId(classId), Owner(owner) {}
    virtual ~TEasyObject() = default;
    TEasyObject(const TEasyObject&) = delete;
    TEasyObject& operator=(const TEasyObject&) = delete;

    // Runs member `member` on the frame; mode 0 reads or calls, mode 1
    // assigns. Answers 0 or an engine result code. The base does nothing.
    virtual int16_t Invoke(int32_t member, TUserStackBuilder& frame, uint8_t flags, uint8_t mode);

    int16_t ClassId;
    int16_t Handle = 0;  // the 1-based place in the solver's object list
    int16_t Owner;       // the number of the solver's session
};

class TEasyObjectClass {
public:
    // Copies members. Raises EZadEngine 45 with the name when a member's Name
    // is not an identifier of 1 to 40 characters (a letter, then letters,
    // digits, "-" or "_"). Name and parentName are cut to 255 characters.
    TEasyObjectClass(std::string_view name, std::span<const TMemberAttributes> members,
                     std::string_view parentName = {});
    virtual ~TEasyObjectClass() = default;
    TEasyObjectClass(const TEasyObjectClass&) = delete;
    TEasyObjectClass& operator=(const TEasyObjectClass&) = delete;

    // The members of this class alone.
    virtual int32_t GetMemberCount() const;
    // A copy of member n (1-based); false and an empty record outside
    // 1..GetMemberCount().
    virtual bool GetMember(int32_t n, TMemberAttributes& attrs) const;
    // A new instance of the class for the session owner.
    virtual std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) = 0;

    // Every solver creates one instance of a global class, and the compiler
    // resolves a bare name against its members.
    bool IsGlobal() const { return !Name.empty() && Name.front() == ':'; }

    AnsiString Name;
    AnsiString ParentName;  // empty when the class has no parent
    std::vector<TMemberAttributes> Members;
};

class TEasyObjectClasses {
public:
    TEasyObjectClasses() = default;
    TEasyObjectClasses(const TEasyObjectClasses&) = delete;
    TEasyObjectClasses& operator=(const TEasyObjectClasses&) = delete;

    // Stores the class in the first empty slot, else appends it; answers its
    // class id. 0 (and the class is freed) when every id is taken.
    int16_t Add(std::unique_ptr<TEasyObjectClass> cls);
    // Frees the class and empties its slot; an id naming no class is ignored.
    void Remove(int16_t id);
    // The number of slots, empty ones included.
    int32_t Count() const;
    // The class of id 1000..999 + Count(); null for any other id and for an
    // empty slot.
    std::shared_ptr<TEasyObjectClass> GetClass(int16_t id) const;

    // The id of the first class whose name equals name by collation; 0 when
    // none.
    int16_t FindClass(std::string_view name) const;
    // The id of the class named by the class's ParentName; 0 when none.
    int16_t GetParentClassId(int16_t classId) const;
    // Member n of the class chain: false and an empty record when n lies
    // outside 1..(members of the class and all its ancestors).
    bool GetMemberAttributes(int16_t classId, int32_t n, TMemberAttributes& attrs) const;
    // Member (id mod 110) + 1 of class id div 110 + 1000, ancestors not
    // looked at; false and an empty record when there is none.
    bool GetMemberAttributesById(int16_t memberId, TMemberAttributes& attrs) const;
    // The member id of the first member, in registry order and then member
    // order, of a global class whose Name or AltName equals name by
    // collation, among members 1..109; -1 when none.
    int16_t FindGlobalMember(std::string_view name) const;
    // The member number of name (Name or AltName, ASCII case ignored) in the
    // class chain; when several classes of the chain have it, the number of
    // the occurrence in the most distant ancestor. 0 when none.
    int32_t FindMember(int16_t classId, std::string_view name) const;
    // The id of the class of that name when it can serve as an aggregate: it
    // has members "Reset" and "Calculate", and "Calculate" is no property and
    // returns a value of type 1..6. Else 0.
    int16_t FindAggregateClass(std::string_view name) const;
    // True when b is 32; false when a is 32; otherwise whether b is one of a's
    // ancestors (a itself is not compared).
    bool IsDescendantOf(int16_t a, int16_t b) const;
    // True for 32 and for a registered class.
    bool IsClassIdValid(int16_t id) const;
    // True when the member id's class exists, is global and has that member.
    bool IsGlobalMemberId(int16_t memberId) const;
    // True when member n exists in the class or its ancestors.
    bool IsValidMemberNumber(int16_t classId, int32_t n) const;
    // "Integer" 1, "Real" 2, "Number" 2, "Time" 4, "Date" 5, "DateTime" 6,
    // "String" 3, "Object" 7, "OleObject" 8, "Bit" 10, compared by
    // collation; else the id of the registered class of that name, or 0.
    int16_t TypeNameToTypeId(std::string_view name) const;
    // "Integer" .. "OleObject" for 1..8, "Nothing" for 255, a registered
    // class's name for its id; "<Unknown type>" for anything else.
    WideString EasyTypeName(int16_t typeId) const;

    // Holds the registry's lock, for a caller that needs several operations
    // to see one state (RegisterObjectClass: find, then add).
    std::unique_lock<std::recursive_mutex> Lock() const {
        return std::unique_lock<std::recursive_mutex>(mutex_);
    }

private:
    // REQUIRES (all three): the lock is held.
    const TEasyObjectClass* ClassAt(int32_t id) const;
    int16_t ParentIdOf(const TEasyObjectClass& cls) const;
    // Members of the class and all its ancestors.
    int32_t ChainMemberCount(int16_t classId) const;

    mutable std::recursive_mutex mutex_;
    std::vector<std::shared_ptr<TEasyObjectClass>> slots_;
};

// The process's registry: created on first use, freed at exit.
TEasyObjectClasses& ObjectClasses();

// Adds the class to the process's registry unless a class of the same name
// (by collation) is registered; answers the new id, or 0 when not added.
int16_t RegisterObjectClass(std::unique_ptr<TEasyObjectClass> cls);
// Removes the class of that name from the process's registry, if any.
void UnregisterObjectClass(std::string_view name);

// The two type helpers against the process's registry.
int16_t TypeNameToTypeId(std::string_view name);
WideString EasyTypeName(int16_t typeId);

// Builds one TMemberAttributes per declaration record, in order: the result
// type through classes.TypeNameToTypeId, the parameters parsed from Params.
// Answers 0, -50 for a result type that names no type, or the negated code of
// a parameter text that does not parse; on failure list holds the records
// built before the failing one.
int16_t BuildMemberAttributes(std::span<const TEasyMemberDeclaration> declarations,
                              std::vector<TMemberAttributes>& list,
                              const TEasyObjectClasses& classes = ObjectClasses());

// Parses a declaration text into signature elements 1..n appended to
// signature. Answers 0 or the negated parser error code. An empty text gives
// no elements.
int16_t ParseSignature(std::string_view params, std::vector<TEasyMemberSignature>& signature);

}  // namespace zad
