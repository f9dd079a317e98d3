/*
 * Checks how a solver creates, numbers, calls, converts and frees its objects. The fixture
 * registers three classes: a global one, of which a solver makes an instance by itself, a base
 * class and a class derived from it. Their instances record the last call they receive, so a test
 * can call through the solver and then read from the object what arrived. Classes must be
 * registered before the solver is built, and the solver must be gone before they are unregistered,
 * which the order of fixture and test body ensures.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/easy_object_classes.h"
#include "engine/language/solver.h"
#include "engine/language/user_stack_builder.h"
#include "tests/support/fake_solver.h"

using namespace zad;
using testsupport::FakeSolver;

namespace {

// Null outside the one test that watches destruction. That test points it at a local vector and
// must reset it before the vector goes away.
std::vector<int16_t>* g_destroyed = nullptr;

// Records its last call; member 0 with flag 1 writes its text into slot 0.
class RecordingObject : public TEasyObject {
public:
    using TEasyObject::TEasyObject;
    ~RecordingObject() override {
        if (g_destroyed != nullptr) g_destroyed->push_back(Handle);
    }
    // The result 7 has no meaning of its own; a test that gets it back knows that the solver
    // passed the object's result through. The frame needs at least two slots, because slot 1 is
    // read on each call.
    int16_t Invoke(int32_t member, TUserStackBuilder& frame, uint8_t flags, uint8_t mode) override {
        LastMember = member;
        LastFlags = flags;
        LastMode = mode;
        LastSlot1 = frame.Slot(1).Value;
        if (member == 0 && flags == 1) {
            // Slot 0 carries the address of a char16_t buffer as a number. The buffer must have
            // room for the text and its closing zero, which is 601 units for the longest text used
            // here.
            auto* text = reinterpret_cast<char16_t*>(static_cast<uintptr_t>(frame.Slot(0).Value));
            const std::u16string value = Text.empty() ? u"Kunde" : Text;
            std::copy(value.begin(), value.end(), text);
            text[value.size()] = 0;
        }
        return 7;
    }
    // The starting values -1 and 9 differ from the members and modes the tests expect, so a call
    // that did not arrive can't pass for one that did.
    int32_t LastMember = -1;
    uint8_t LastFlags = 0;
    uint8_t LastMode = 9;
    uint64_t LastSlot1 = 0;
    std::u16string Text;
};

class RecordingClass : public TEasyObjectClass {
public:
    using TEasyObjectClass::TEasyObjectClass;
    // The handle is not among the arguments: the object learns its owner and class here and gets
    // its handle from the solver.
    std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) override {
        return std::make_unique<RecordingObject>(owner, classId);
    }
};

TMemberAttributes Member(std::string_view name) {
    TMemberAttributes m;
    m.Name = AnsiString(name);
    // One default signature is enough, since the tests look at names and member numbers.
    m.Signature.push_back(TEasyMemberSignature{});
    return m;
}

class SolverObjects : public ::testing::Test {
protected:
    SolverObjects() {
        // Member numbers start at 1, so Alpha is 1 and Beta is 2.
        const std::vector<TMemberAttributes> members{Member("Alpha"), Member("Beta")};
        globalId =
            RegisterObjectClass(std::make_unique<RecordingClass>(":SolverTestGlobal", members));
        // The base is registered before the derived class, which refers to it by name and has no
        // members of its own.
        baseId = RegisterObjectClass(std::make_unique<RecordingClass>("SolverTestBase", members));
        derivedId = RegisterObjectClass(std::make_unique<RecordingClass>(
            "SolverTestDerived", std::vector<TMemberAttributes>{}, "SolverTestBase"));
    }
    ~SolverObjects() override {
        // The registry outlives the test, so the three names must be freed for the next fixture to
        // register them again.
        UnregisterObjectClass(":SolverTestGlobal");
        UnregisterObjectClass("SolverTestBase");
        UnregisterObjectClass("SolverTestDerived");
    }
    int16_t MemberId(int32_t member) const {
        // Builds the id that the solver takes apart again: the class is the quotient and the
        // member the remainder plus one. Member 1 gives remainder 0 and member 2 gives remainder
        // 1.
        return static_cast<int16_t>((globalId - kFirstClassId) * kMembersPerClassId + member - 1);
    }

    int16_t globalId = 0;
    int16_t baseId = 0;
    int16_t derivedId = 0;
};

}  // namespace

TEST_F(SolverObjects, GlobalClassesGetOneInstanceEach) {
    ASSERT_NE(globalId, 0);
    FakeSolver solver(4);
    // Nobody called NewObject: the instance was made along with the solver, which also entered
    // itself as owner 4.
    const TEasyObject* global = solver.FindObjectByClass(globalId);
    ASSERT_NE(global, nullptr);
    EXPECT_EQ(global->Owner, 4);
    EXPECT_EQ(solver.GetObject(global->Handle), global);
    EXPECT_EQ(solver.FindObjectByClass(baseId), nullptr);  // not global
    EXPECT_EQ(solver.GetGlobalObjectHandle(MemberId(1)), global->Handle);
    // Handle 0 means no object, here for an id that belongs to no class.
    EXPECT_EQ(solver.GetGlobalObjectHandle(-5), 0);
    // Class names are found regardless of upper and lower case.
    EXPECT_EQ(solver.FindObjectClass("solvertestbase"), baseId);
}

TEST_F(SolverObjects, HandlesAreIndexPlusOne) {
    FakeSolver solver(2);
    // Counted from the current size, because the solver already holds its global objects and their
    // number depends on the registered classes.
    const auto first = static_cast<int16_t>(solver.Objects.size() + 1);
    EXPECT_EQ(solver.NewObject(baseId), first);
    EXPECT_EQ(solver.NewObject(derivedId), first + 1);
    EXPECT_EQ(solver.GetObject(first)->Handle, first);
    EXPECT_EQ(solver.GetObject(first)->Owner, 2);
    EXPECT_EQ(solver.GetObjectClassId(first + 1), derivedId);

    solver.FreeObject(first);
    EXPECT_FALSE(solver.IsValidHandle(first));
    EXPECT_EQ(solver.GetObject(first), nullptr);
    EXPECT_EQ(solver.GetObjectClassId(first), 0);
    solver.FreeObject(first);  // twice: nothing happens
    // While the list is not full, a new object is appended.
    EXPECT_EQ(solver.NewObject(baseId), first + 2);

    // The bad handles are 0, a negative one, the first one past the end of the list and the
    // largest possible. Freeing any of them must do nothing.
    for (int16_t bad :
         {int16_t{0}, int16_t{-1}, static_cast<int16_t>(first + 3), int16_t{INT16_MAX}}) {
        EXPECT_FALSE(solver.IsValidHandle(bad));
        EXPECT_EQ(solver.GetObject(bad), nullptr);
        solver.FreeObject(bad);
    }
    // An unknown class gives handle 0, whether its number lies below the class range or far above
    // the registered ones.
    EXPECT_EQ(solver.NewObject(999), 0);
    EXPECT_EQ(solver.NewObject(static_cast<int16_t>(kFirstClassId + 30000)), 0);
}

TEST_F(SolverObjects, FullListReusesTheFirstEmptySlot) {
    FakeSolver solver;
    // The loop looks at the list size, so the global objects made by the solver count towards the
    // limit.
    while (solver.Objects.size() < static_cast<size_t>(kMaxObjectHandles)) {
        ASSERT_NE(solver.NewObject(baseId), 0);
    }
    EXPECT_EQ(solver.NewObject(baseId), 0);
    // Freed in the order 500, 100 but reused in the order 100, 500: the lowest empty slot wins,
    // not the one freed last. The list does not grow meanwhile.
    solver.FreeObject(500);
    solver.FreeObject(100);
    EXPECT_EQ(solver.NewObject(derivedId), 100);
    EXPECT_EQ(solver.GetObjectClassId(100), derivedId);
    EXPECT_EQ(solver.NewObject(baseId), 500);
    EXPECT_EQ(solver.NewObject(baseId), 0);
    EXPECT_EQ(solver.Objects.size(), static_cast<size_t>(kMaxObjectHandles));
}

TEST_F(SolverObjects, DestroyFreesFromTheHighestHandleDown) {
    std::vector<int16_t> destroyed;
    g_destroyed = &destroyed;
    {
        FakeSolver solver;
        solver.NewObject(baseId);
        const int16_t freed = solver.NewObject(baseId);
        solver.NewObject(baseId);
        solver.FreeObject(freed);
        // Drops the handle that FreeObject has just recorded, so that the list holds just what the
        // solver's destructor adds when the block ends.
        destroyed.clear();
    }
    g_destroyed = nullptr;
    // An empty list would count as sorted, so the order below proves something only if objects
    // were recorded.
    ASSERT_FALSE(destroyed.empty());
    // Read from the back, the handles must rise, which means they were destroyed in falling order.
    // The freed slot in the middle must not disturb this.
    EXPECT_TRUE(std::is_sorted(destroyed.rbegin(), destroyed.rend()));
}

TEST_F(SolverObjects, MemberCalls) {
    FakeSolver solver;
    auto* global = static_cast<RecordingObject*>(solver.FindObjectByClass(globalId));
    ASSERT_NE(global, nullptr);

    TUserStackBuilder frame;
    // Slot 0 is for a result and slot 1 for the object's handle; the solver fills slot 1 before it
    // calls the object.
    frame.PushEmpty();
    frame.PushEmpty();
    EXPECT_EQ(solver.CallGlobalMember(MemberId(2), frame, 5), 7);
    EXPECT_EQ(global->LastMember, 2);
    EXPECT_EQ(global->LastFlags, 5);
    EXPECT_EQ(global->LastMode, 0);
    EXPECT_EQ(global->LastSlot1, static_cast<uint64_t>(global->Handle));
    EXPECT_EQ(frame.Slot(1).Value, static_cast<uint64_t>(global->Handle));
    // A remainder of 109 calls member 0.
    EXPECT_EQ(solver.CallGlobalMember(MemberId(110), frame, 0), 7);
    EXPECT_EQ(global->LastMember, 0);
    // A member id of a class without instance, and a negative one.
    const auto baseMember = static_cast<int16_t>((baseId - kFirstClassId) * kMembersPerClassId);
    EXPECT_EQ(solver.CallGlobalMember(baseMember, frame, 0), kSolverInvalidObject);
    EXPECT_EQ(solver.CallGlobalMember(-1, frame, 0), kSolverInvalidObject);

    const int16_t handle = solver.NewObject(baseId);
    auto* object = static_cast<RecordingObject*>(solver.GetObject(handle));
    EXPECT_EQ(solver.InvokeMember(handle, 3, 2, frame), 7);
    EXPECT_EQ(object->LastMember, 3);
    EXPECT_EQ(object->LastMode, 0);
    // Same path as InvokeMember except for the mode, 1 instead of 0, which tells the object that
    // it is being assigned to.
    EXPECT_EQ(solver.AssignMember(handle, 1, 2, frame), 7);
    EXPECT_EQ(object->LastMode, 1);
    EXPECT_EQ(solver.InvokeMember(handle + 1, 3, 2, frame), kSolverInvalidObject);
    EXPECT_EQ(solver.AssignMember(0, 3, 2, frame), kSolverInvalidObject);

    std::u16string text;
    // The text comes from member 0 called with flag 1, which writes into a buffer the solver
    // supplies through slot 0. The object's result 7 is returned unchanged.
    EXPECT_EQ(solver.ObjectToText(handle, text), 7);
    EXPECT_EQ(text, u"Kunde");
    EXPECT_EQ(object->LastFlags, 1);
    EXPECT_EQ(object->LastSlot1, static_cast<uint64_t>(handle));
    // The object writes 600 characters and the caller gets the first 255.
    object->Text = std::u16string(600, u'x');
    EXPECT_EQ(solver.ObjectToText(handle, text), 7);
    EXPECT_EQ(text, std::u16string(255, u'x'));
    EXPECT_EQ(solver.ObjectToText(handle + 1, text), kSolverInvalidObject);
    // A failed call empties the text, so nothing from the previous call remains.
    EXPECT_TRUE(text.empty());

    TMemberAttributes attributes;
    EXPECT_TRUE(solver.GetMemberAttributesById(MemberId(2), attributes));
    EXPECT_EQ(attributes.Name, "Beta");
    // The derived class has no members itself, so member 1 is found in its base. Member 3 is
    // beyond the two that the chain offers.
    EXPECT_TRUE(solver.GetMemberAttributes(derivedId, 1, attributes));
    EXPECT_EQ(attributes.Name, "Alpha");
    EXPECT_FALSE(solver.GetMemberAttributes(derivedId, 3, attributes));
}

TEST_F(SolverObjects, ConvertObjectReferences) {
    FakeSolver solver;
    const int16_t derived = solver.NewObject(derivedId);
    const int16_t base = solver.NewObject(baseId);
    // The kind is either a class id or kVariantObject for an object of unstated class.
    const auto ref = [](uint16_t kind, int32_t handle) {
        TZadVariant v;
        v.SetObject(kind, handle);
        return v;
    };
    TZadVariant out;
    ASSERT_EQ(solver.Convert(out, ref(derivedId, derived), false, kVariantInteger), 0);
    EXPECT_EQ(out.Kind, kVariantInteger);
    EXPECT_EQ(out.Value, derived);
    ASSERT_EQ(solver.Convert(out, ref(derivedId, derived), false, kVariantReal), 0);
    EXPECT_EQ(out.AsFloat(), derived);
    ASSERT_EQ(solver.Convert(out, ref(kVariantObject, 3), false, kVariantString), 0);
    EXPECT_EQ(out.Str, u"Object#3");

    // Up the class chain, to any object, and the empty reference: fine.
    ASSERT_EQ(solver.Convert(out, ref(derivedId, derived), false, baseId), 0);
    EXPECT_EQ(out.Kind, baseId);
    EXPECT_EQ(out.Aux, derived);
    ASSERT_EQ(solver.Convert(out, ref(derivedId, derived), false, kVariantObject), 0);
    EXPECT_EQ(out.Kind, kVariantObject);
    // The source names no class here, and the object behind the handle is a derived one, so the
    // narrower type is accepted.
    ASSERT_EQ(solver.Convert(out, ref(kVariantObject, derived), false, derivedId), 0);
    EXPECT_EQ(out.Kind, derivedId);
    // Handle 0 refers to nothing, so it may even go down the chain, which a live base object may
    // not.
    ASSERT_EQ(solver.Convert(out, ref(baseId, 0), false, derivedId), 0);
    EXPECT_EQ(out.Kind, derivedId);

    // Down the chain, a freed object and other targets: mismatches.
    EXPECT_EQ(solver.Convert(out, ref(baseId, base), false, derivedId), kSolverTypeMismatch);
    EXPECT_EQ(solver.LastErrorText, u"SolverTestBase->SolverTestDerived");
    EXPECT_TRUE(out.IsNull());
    solver.FreeObject(derived);
    // The same conversion succeeded above; with the object freed it fails, so the class id in the
    // variant is not enough.
    EXPECT_EQ(solver.Convert(out, ref(derivedId, derived), false, baseId), kSolverTypeMismatch);
    // 70000 does not fit into a 16-bit handle. Cut to 16 bits it would read 4464 and could name
    // some other object, so it must be refused as it is.
    EXPECT_EQ(solver.Convert(out, ref(kVariantObject, 70000), false, baseId), kSolverTypeMismatch);
    EXPECT_EQ(solver.Convert(out, ref(baseId, base), false, kVariantDate), kSolverTypeMismatch);
    EXPECT_EQ(solver.LastErrorText, u"SolverTestBase->Date");
}
