/*
 * Tests the compiler's static lookups for classes, members, types and built-in functions. Three
 * classes are registered first: a global one, a parent and a child. The lookups are then made by
 * name, by class id and by member number, and the classes are removed at the end because the
 * registry is shared by the whole process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/language/coder.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"

using namespace zad;

namespace {

class PlainClass : public TEasyObjectClass {
public:
    using TEasyObjectClass::TEasyObjectClass;
    std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) override {
        return std::make_unique<TEasyObject>(owner, classId);
    }
};

// Puts the result type in the first signature entry; the members made here have no parameters.
TMemberAttributes Member(std::string_view name, int16_t resultType = 0, uint8_t isProperty = 0) {
    TMemberAttributes m;
    m.Name = AnsiString(name);
    m.IsProperty = isProperty;
    m.Signature.push_back(TEasyMemberSignature{{}, resultType, 0, 0});
    return m;
}

}  // namespace

// The compiler's lookups reach the process's registry and built-in table.
TEST(CoderLookups, ForwardToTheRegistry) {
    // Numbering for the child starts with its own members: Eigen is 1 and Wert is 2. The parent's
    // follow as Reset 3, Calculate 4 and Wert 5.
    const std::vector<TMemberAttributes> parentMembers{Member("Reset"), Member("Calculate", 1),
                                                       Member("Wert", 2, 1)};
    const std::vector<TMemberAttributes> childMembers{Member("Eigen"), Member("Wert", 3, 1)};
    // The leading colon marks a class whose members are found without naming a class. It cannot be
    // used as an aggregate class, so that lookup gives 0 below.
    const int16_t global = RegisterObjectClass(
        std::make_unique<PlainClass>(":CoderLookupGlobal", std::vector{Member("Heute", 5)}));
    const int16_t parent =
        RegisterObjectClass(std::make_unique<PlainClass>("CoderLookupParent", parentMembers));
    const int16_t child = RegisterObjectClass(
        std::make_unique<PlainClass>("CoderLookupChild", childMembers, "CoderLookupParent"));
    ASSERT_NE(global, 0);
    ASSERT_NE(parent, 0);
    ASSERT_NE(child, 0);
    // Global member ids start at 0 within a block of kMembersPerClassId ids for each class. Heute
    // is the first member, so its id is the start of the block; the next id is invalid because the
    // class has only one member.
    const auto globalMember = static_cast<int16_t>((global - kFirstClassId) * kMembersPerClassId);

    EXPECT_EQ(TZadCoder::FindObjectClass("coderlookupchild"), child);
    EXPECT_EQ(TZadCoder::GetParentClassId(child), parent);
    EXPECT_EQ(TZadCoder::GetParentClassId(parent), 0);
    EXPECT_EQ(TZadCoder::FindGlobalMember("HEUTE"), globalMember);
    // Not found is -1 and not 0, since 0 can be a real global member id. Eigen belongs to an
    // ordinary class and is therefore not global.
    EXPECT_EQ(TZadCoder::FindGlobalMember("Eigen"), -1);
    EXPECT_TRUE(TZadCoder::IsGlobalMemberId(globalMember));
    EXPECT_FALSE(TZadCoder::IsGlobalMemberId(globalMember + 1));
    // The child's two members, then the parent's: "Wert" of the parent wins.
    EXPECT_EQ(TZadCoder::FindMember(child, "wert"), 2 + 3);
    EXPECT_EQ(TZadCoder::FindMember(child, "Eigen"), 1);
    EXPECT_TRUE(TZadCoder::IsValidMemberNumber(child, 5));
    // Two own members and three inherited ones make 5 the last valid number.
    EXPECT_FALSE(TZadCoder::IsValidMemberNumber(child, 6));
    EXPECT_EQ(TZadCoder::TypeNameToTypeId("number"), kEasyTypeReal);
    EXPECT_EQ(TZadCoder::TypeNameToTypeId("CoderLookupParent"), parent);
    EXPECT_EQ(TZadCoder::FindAggregateClass("CoderLookupParent"), parent);
    EXPECT_EQ(TZadCoder::FindAggregateClass(":CoderLookupGlobal"), 0);
    EXPECT_TRUE(TZadCoder::IsDescendantOf(child, parent));
    EXPECT_FALSE(TZadCoder::IsDescendantOf(parent, child));
    EXPECT_TRUE(TZadCoder::IsClassIdValid(kClassIdAnyObject));
    EXPECT_TRUE(TZadCoder::IsClassIdValid(child));

    TMemberAttributes attributes;
    // Number 4 lies beyond the child's own two members, so it is the parent's second member.
    ASSERT_TRUE(TZadCoder::GetMemberAttributes(child, 4, attributes));
    EXPECT_EQ(attributes.Name, "Calculate");
    ASSERT_TRUE(TZadCoder::GetMemberAttributesById(globalMember, attributes));
    EXPECT_EQ(attributes.Name, "Heute");
    ASSERT_TRUE(TZadCoder::GetBuiltInAttributes(0xCA, 0x01, attributes));  // Abs
    EXPECT_EQ(attributes.Name, "Abs");
    EXPECT_FALSE(TZadCoder::GetBuiltInAttributes(0xCF, 0x1A, attributes));  // Calc: no function
    // A failed lookup must clear the output; otherwise the name Abs from the call before would
    // still be there.
    EXPECT_TRUE(attributes.Name.empty());

    // The child goes first, so that no registered class is left naming a parent that has been
    // removed.
    UnregisterObjectClass("CoderLookupChild");
    UnregisterObjectClass("CoderLookupParent");
    UnregisterObjectClass(":CoderLookupGlobal");
    EXPECT_EQ(TZadCoder::FindObjectClass("CoderLookupChild"), 0);
}
