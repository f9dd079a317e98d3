/*
 * Checks how type codes, class ids and type names map to one another, how a registry of object
 * classes numbers classes and their members, and how member lists are built from declaration
 * records. Classes get ids from 1000 up and name their parent by text; member lookups walk from a
 * class through its ancestors, numbering members on the way. Most tests fill a local
 * TEasyObjectClasses, so their ids are predictable. Those using the registry of the process must
 * unregister their classes, because it is shared with other tests.
 */
#include "engine/language/easy_object_classes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/storage/foundation_helpers.h"

using namespace zad;

namespace {

// A minimal concrete class: it inherits the constructors, which check the member names, and
// creates plain instances from the arguments alone, without asking a registry.
class TestClass : public TEasyObjectClass {
public:
    using TEasyObjectClass::TEasyObjectClass;
    std::unique_ptr<TEasyObject> CreateInstance(int16_t owner, int16_t classId) override {
        return std::make_unique<TEasyObject>(owner, classId);
    }
};

TMemberAttributes Member(std::string_view name, std::string_view altName = {},
                         int16_t resultType = 0, uint8_t isProperty = 0) {
    TMemberAttributes m;
    m.Name = AnsiString(name);
    m.AltName = AnsiString(altName);
    m.IsProperty = isProperty;
    // The first signature entry describes the result, with type 0 for none; parameters would
    // follow from index 1. The aggregate tests depend on this entry.
    m.Signature.push_back(TEasyMemberSignature{{}, resultType, 0, 0});
    return m;
}

std::vector<TMemberAttributes> Members(std::initializer_list<std::string_view> names) {
    std::vector<TMemberAttributes> members;
    for (std::string_view name : names) members.push_back(Member(name));
    return members;
}

std::unique_ptr<TEasyObjectClass> MakeClass(std::string_view name,
                                            const std::vector<TMemberAttributes>& members = {},
                                            std::string_view parent = {}) {
    return std::make_unique<TestClass>(name, members, parent);
}

}  // namespace

TEST(EasyTypes, ColumnAndValueTypeMaps) {
    // Index = column type code.
    const int16_t expected[] = {3, 3, 1, 2, 1, 1, 5, 3, 1, 1, 1, 11, 0, 4, 1, 0, 1, 6, 3, 3, 1, 3};
    // Several column types share one easy type, for example 2, 4 and 5 all give 1, so the map
    // cannot be inverted exactly.
    for (int code = 0; code < 22; ++code) EXPECT_EQ(ColumnTypeToEasyType(code), expected[code]);
    EXPECT_EQ(ColumnTypeToEasyType(-1), 255);
    EXPECT_EQ(ColumnTypeToEasyType(22), 0);
    EXPECT_EQ(ColumnTypeToEasyType(-2), 0);

    const int columns[] = {-1, 20, 3, 18, 13, 6, 17, -1, -1, -1, -1, -1};
    // For types 1 to 6 the chosen column code maps back to the same type: 1 gives 20, and column
    // 20 gives 1. Type 11 has no way back although column 11 leads to it.
    for (int16_t t = 0; t < 12; ++t) EXPECT_EQ(EasyTypeToColumnType(t), columns[t]) << t;
    EXPECT_EQ(EasyTypeToColumnType(255), -1);
    EXPECT_EQ(EasyTypeToColumnType(1000), -1);
    EXPECT_EQ(EasyTypeToColumnType(-1), -1);
}

TEST(EasyTypes, ClassIdsAndTypeIds) {
    EXPECT_EQ(ClassIdToEasyType(0), 0);
    EXPECT_EQ(ClassIdToEasyType(32), 7);
    EXPECT_EQ(ClassIdToEasyType(1003), 1003);
    // 7 is the type id of class 32, not a class id, and this direction throws on it. The opposite
    // direction answers 0 for types without a class, and ids from 1000 up are the same on both
    // sides.
    EXPECT_THROW(ClassIdToEasyType(7), EdwPreconditionFailed);

    EXPECT_EQ(EasyTypeToClassId(7), 32);
    EXPECT_EQ(EasyTypeToClassId(1), 0);
    EXPECT_EQ(EasyTypeToClassId(999), 0);
    EXPECT_EQ(EasyTypeToClassId(1000), 1000);
}

TEST(EasyTypes, TypeNamesAndTheirIds) {
    TEasyObjectClasses classes;
    const int16_t account = classes.Add(MakeClass("Konto"));
    struct Case {
        std::string_view name;
        int16_t id;
    };
    const Case cases[] = {
        {"number", 2},      {"datetime", 6}, {"INTEGER", 1}, {"Real", 2},      {"String", 3},
        {"Time", 4},        {"Date", 5},     {"Object", 7},  {"oleobject", 8}, {"Bit", 10},
        {"konto", account}, {"Variant", 0},  {"", 0},
    };
    // Names match in any letter case and a registered class counts as a type name. Unknown and
    // empty names both give 0, so a caller cannot tell them apart.
    for (const Case& c : cases) EXPECT_EQ(classes.TypeNameToTypeId(c.name), c.id) << c.name;

    EXPECT_EQ(classes.EasyTypeName(1), u"Integer");
    EXPECT_EQ(classes.EasyTypeName(8), u"OleObject");
    EXPECT_EQ(classes.EasyTypeName(255), u"Nothing");
    EXPECT_EQ(classes.EasyTypeName(account), u"Konto");
    // Type 10 is among these although the name "Bit" leads to it, so names and ids do not
    // round-trip for every type. 1001 is the first id after the one registered class.
    for (int16_t unknown : {0, 9, 10, 11, 254, 999, 1001, 32000}) {
        EXPECT_EQ(classes.EasyTypeName(unknown), u"<Unknown type>") << unknown;
    }
}

TEST(EasyObjectClasses, FreedIdIsReused) {
    TEasyObjectClasses classes;
    EXPECT_EQ(classes.Add(MakeClass("A")), 1000);
    EXPECT_EQ(classes.Add(MakeClass("B")), 1001);
    EXPECT_EQ(classes.Add(MakeClass("C")), 1002);
    classes.Remove(1001);
    EXPECT_EQ(classes.GetClass(1001), nullptr);
    EXPECT_EQ(classes.FindClass("B"), 0);
    // Count covers slots, not live classes: the freed slot 1001 still counts, so ids up to 999 +
    // Count may be in use and a walk over them must expect a null class.
    EXPECT_EQ(classes.Count(), 3);

    // The gap is filled before the range grows, so an id kept after a removal may later name a
    // different class.
    EXPECT_EQ(classes.Add(MakeClass("D")), 1001);
    EXPECT_EQ(classes.GetClass(1001)->Name, "D");
    EXPECT_EQ(classes.Add(MakeClass("E")), 1003);
    EXPECT_EQ(classes.FindClass("e"), 1003);

    for (int16_t id : {0, 999, 1004, -1}) EXPECT_EQ(classes.GetClass(id), nullptr) << id;
    classes.Remove(1004);  // no class there: nothing happens
    EXPECT_EQ(classes.Count(), 4);
}

TEST(EasyObjectClasses, ClassHeldByACallerOutlivesItsRemoval) {
    TEasyObjectClasses classes;
    const int16_t id = classes.Add(MakeClass("A", Members({"Run"})));
    // GetClass shares ownership, so removing the class from the registry ends the lookup by id but
    // not the object a caller is still using.
    std::shared_ptr<TEasyObjectClass> held = classes.GetClass(id);
    classes.Remove(id);
    EXPECT_EQ(classes.GetClass(id), nullptr);
    EXPECT_EQ(held->GetMemberCount(), 1);
    auto instance = held->CreateInstance(3, id);
    EXPECT_EQ(instance->ClassId, id);
    EXPECT_EQ(instance->Owner, 3);
}

// A(Run, Y, Z) <- B(X, Run): B's members are 1..2, A's continue as 3..5.
class ClassChain : public ::testing::Test {
protected:
    void SetUp() override {
        // Run is declared in both A and B, so the tests can tell which occurrence a lookup picks.
        // Other has no relation to them and serves the negative cases.
        a = classes.Add(MakeClass("A", {Member("Run"), Member("Y", "Ypsilon"), Member("Z")}));
        b = classes.Add(MakeClass("B", Members({"X", "Run"}), "A"));
        other = classes.Add(MakeClass("Other", Members({"Q"})));
    }
    TEasyObjectClasses classes;
    int16_t a = 0;
    int16_t b = 0;
    int16_t other = 0;
};

TEST_F(ClassChain, FindMemberNumbersThroughTheAncestors) {
    struct Case {
        int16_t* classId;
        std::string_view name;
        int32_t number;
    };
    const Case cases[] = {
        // A name in both classes gives the occurrence in the most distant ancestor.
        {&b, "Run", 3},     {&b, "run", 3}, {&b, "X", 1},     {&b, "Y", 4},
        {&b, "ypsilon", 4}, {&b, "Z", 5},   {&b, "Q", 0},     {&b, "", 0},
        {&a, "Run", 1},     {&a, "X", 0},   {&other, "Q", 1},
    };
    for (const Case& c : cases) {
        // B has two members, so A's member n has number 2 + n when counted from B: Y, the second
        // in A, is 4. An alternative name gives the same number as the main one.
        EXPECT_EQ(classes.FindMember(*c.classId, c.name), c.number) << c.name;
    }
    EXPECT_EQ(classes.FindMember(0, "Run"), 0);
    EXPECT_EQ(classes.FindMember(1500, "Run"), 0);
}

TEST_F(ClassChain, MemberAttributesByNumberWalkTheChain) {
    TMemberAttributes m;
    // Number 2 is B's own Run. The search by name never returns it, since it gives 3 for Run, but
    // by number it stays reachable.
    EXPECT_TRUE(classes.GetMemberAttributes(b, 2, m));
    EXPECT_EQ(m.Name, "Run");
    EXPECT_TRUE(classes.GetMemberAttributes(b, 4, m));
    EXPECT_EQ(m.Name, "Y");
    EXPECT_TRUE(classes.GetMemberAttributes(b, 5, m));
    EXPECT_EQ(m.Name, "Z");
    for (int32_t n : {0, -1, 6, 1000}) {
        EXPECT_FALSE(classes.GetMemberAttributes(b, n, m)) << n;
        // A failed lookup clears the result: m still held Z before this loop, and no stale
        // attributes remain.
        EXPECT_TRUE(m.Name.empty());
    }
    EXPECT_FALSE(classes.GetMemberAttributes(1700, 1, m));

    for (int32_t n = 1; n <= 5; ++n) EXPECT_TRUE(classes.IsValidMemberNumber(b, n)) << n;
    EXPECT_FALSE(classes.IsValidMemberNumber(b, 6));
    EXPECT_FALSE(classes.IsValidMemberNumber(b, 0));
    // A number is valid only together with its class: 4 reaches Y from B, but A by itself has
    // three members.
    EXPECT_FALSE(classes.IsValidMemberNumber(a, 4));
}

TEST_F(ClassChain, AncestryAndValidity) {
    EXPECT_EQ(classes.GetParentClassId(b), a);
    EXPECT_EQ(classes.GetParentClassId(a), 0);
    EXPECT_EQ(classes.GetParentClassId(1500), 0);

    EXPECT_TRUE(classes.IsDescendantOf(b, a));
    EXPECT_FALSE(classes.IsDescendantOf(a, b));
    EXPECT_FALSE(classes.IsDescendantOf(a, a));  // a itself is not compared
    EXPECT_FALSE(classes.IsDescendantOf(b, other));
    // Class 32 is an ancestor of a class without a registered parent, and it counts as its own
    // descendant, unlike registered classes.
    EXPECT_TRUE(classes.IsDescendantOf(a, 32));
    EXPECT_TRUE(classes.IsDescendantOf(32, 32));
    EXPECT_FALSE(classes.IsDescendantOf(32, a));

    EXPECT_TRUE(classes.IsClassIdValid(32));
    EXPECT_TRUE(classes.IsClassIdValid(b));
    EXPECT_FALSE(classes.IsClassIdValid(0));
    // 7 is the type id belonging to class 32 and is not accepted in its place.
    EXPECT_FALSE(classes.IsClassIdValid(7));
    classes.Remove(other);
    EXPECT_FALSE(classes.IsClassIdValid(other));
}

TEST(EasyObjectClasses, ParentCycleEndsEveryWalk) {
    TEasyObjectClasses classes;
    // D does not exist yet when C names it as parent. Parents are looked up by name when needed,
    // which is why a cycle can arise and the walks need an end of their own.
    const int16_t c = classes.Add(MakeClass("C", Members({"M"}), "D"));
    const int16_t d = classes.Add(MakeClass("D", Members({"N"}), "C"));
    const int16_t self = classes.Add(MakeClass("Self", Members({"S"}), "Self"));
    // Just the sign is checked, because in a cycle the number depends on how far the walk goes
    // before it stops.
    EXPECT_GT(classes.FindMember(c, "N"), 0);
    EXPECT_EQ(classes.FindMember(c, "Nope"), 0);
    TMemberAttributes m;
    // 100 lies beyond any number the members give, so the walk must give up instead of circling
    // between C and D.
    EXPECT_FALSE(classes.GetMemberAttributes(c, 100, m));
    EXPECT_FALSE(classes.IsValidMemberNumber(self, 100));
    EXPECT_TRUE(classes.IsDescendantOf(c, d));
    EXPECT_FALSE(classes.IsDescendantOf(self, c));
    EXPECT_EQ(classes.FindAggregateClass("C"), 0);
}

TEST(EasyObjectClasses, GlobalMembersAndMemberIds) {
    TEasyObjectClasses classes;
    classes.Add(MakeClass("Plain", Members({"Beep"})));
    // The leading colon marks a class whose members can be called globally; Beep in Plain is
    // therefore passed over. A member id is the class index times 110 plus the member number less
    // one, so Ping, number 2 at index 1, is 110 + 1 = 111.
    const int16_t g = classes.Add(MakeClass(":System", {Member("Beep"), Member("Ping", "Piep")}));
    // Index 1: ids 110 and 111.
    EXPECT_EQ(classes.FindGlobalMember("BEEP"), 110);
    EXPECT_EQ(classes.FindGlobalMember("piep"), 111);
    EXPECT_EQ(classes.FindGlobalMember("Nope"), -1);
    EXPECT_EQ(classes.FindGlobalMember(""), -1);

    EXPECT_TRUE(classes.IsGlobalMemberId(110));
    EXPECT_TRUE(classes.IsGlobalMemberId(111));
    EXPECT_FALSE(classes.IsGlobalMemberId(112));
    EXPECT_FALSE(classes.IsGlobalMemberId(0));  // class "Plain" is not global
    EXPECT_FALSE(classes.IsGlobalMemberId(-1));
    // 220 would be the first member of a class at index 2, which does not exist.
    EXPECT_FALSE(classes.IsGlobalMemberId(220));

    TMemberAttributes m;
    EXPECT_TRUE(classes.GetMemberAttributesById(111, m));
    EXPECT_EQ(m.Name, "Ping");
    EXPECT_TRUE(classes.GetMemberAttributesById(0, m));  // no check for global here
    EXPECT_EQ(m.Name, "Beep");
    EXPECT_FALSE(classes.GetMemberAttributesById(112, m));
    EXPECT_FALSE(classes.GetMemberAttributesById(-5, m));
    EXPECT_EQ(g, 1001);
}

TEST(EasyObjectClasses, MembersBeyondTheIdRangeAreNotFoundByName) {
    TEasyObjectClasses classes;
    std::vector<TMemberAttributes> members;
    // 111 members reach just past the limit on both counts: number 110 and number 111 fail for
    // different reasons. The class is at index 0, so an id here is the number less one.
    for (int i = 1; i <= 111; ++i) members.push_back(Member("M" + std::to_string(i)));
    classes.Add(MakeClass(":Big", members));
    classes.Add(MakeClass(":Next", Members({"First"})));
    EXPECT_EQ(classes.FindGlobalMember("M109"), 108);
    // Member 110 would have id 109, whose remainder a call takes for member 0:
    // the name would compile and then run another member.
    EXPECT_EQ(classes.FindGlobalMember("M110"), -1);
    // Member 111 would have id 110, which names the next class's first member.
    EXPECT_EQ(classes.FindGlobalMember("M111"), -1);
    EXPECT_EQ(classes.FindGlobalMember("First"), 110);
    EXPECT_EQ(classes.FindMember(1000, "M111"), 111);  // by number it is still there
}

TEST(EasyObjectClasses, AggregateClassesNeedResetAndAValuedCalculate) {
    TEasyObjectClasses classes;
    // Result types 2 and 3 qualify here. Each rejected class below breaks one condition: no
    // result, a property instead of a method, an object as result, or no Reset.
    classes.Add(MakeClass("Median", {Member("Reset"), Member("Calculate", {}, 2)}));
    classes.Add(MakeClass("Joined", {Member("reset"), Member("calculate", {}, 3)}));
    classes.Add(MakeClass("NoResult", {Member("Reset"), Member("Calculate")}));
    classes.Add(MakeClass("Prop", {Member("Reset"), Member("Calculate", {}, 1, 1)}));
    classes.Add(MakeClass("ObjectResult", {Member("Reset"), Member("Calculate", {}, 7)}));
    classes.Add(MakeClass("NoReset", {Member("Calculate", {}, 1)}));
    classes.Add(MakeClass("Inherits", {Member("Calculate", {}, 6)}, "Median"));

    EXPECT_EQ(classes.FindAggregateClass("median"), 1000);
    EXPECT_EQ(classes.FindAggregateClass("Joined"), 1001);
    for (std::string_view name : {"NoResult", "Prop", "ObjectResult", "NoReset", "Missing"}) {
        EXPECT_EQ(classes.FindAggregateClass(name), 0) << name;
    }
    // Inherits' own Calculate (number 1) is shadowed by Median's (number 3).
    EXPECT_EQ(classes.FindAggregateClass("Inherits"), 1006);
}

TEST(EasyObjectClasses, MemberNamesMustBeIdentifiers) {
    // The last name has 41 characters, one more than the longest accepted name below. Hyphens and
    // underscores are allowed inside a name.
    for (std::string_view bad :
         {"", "1abc", "a b", "$x", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNO"}) {
        try {
            // A valid member comes first, so the check has to go through the whole list; the error
            // carries the offending name.
            MakeClass("K", {Member("Good"), Member(bad)});
            ADD_FAILURE() << "accepted " << bad;
        } catch (const EZadEngine& e) {
            EXPECT_EQ(e.Code(), 45);
            EXPECT_EQ(rtl::WideToAnsi(e.Description()), bad);
        }
    }
    EXPECT_NO_THROW(MakeClass(
        "K", Members({"Search-Condition", "a_1", "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMN"})));
}

TEST(EasyObjectClasses, ProcessRegistryRegistersNamesOnce) {
    const int16_t id = RegisterObjectClass(MakeClass("TestRegistryKlasse", Members({"Run"})));
    // The exact id depends on what else the process has registered, so only the lower bound is
    // checked.
    ASSERT_GE(id, 1000);
    // A name that differs only in letter case is a duplicate. It gives 0 instead of an exception,
    // and the first class stays registered under its own spelling.
    EXPECT_EQ(RegisterObjectClass(MakeClass("testregistryklasse")), 0);
    EXPECT_EQ(TypeNameToTypeId("TestRegistryKlasse"), id);
    EXPECT_EQ(EasyTypeName(id), u"TestRegistryKlasse");
    UnregisterObjectClass("TESTREGISTRYKLASSE");
    EXPECT_EQ(TypeNameToTypeId("TestRegistryKlasse"), 0);
    EXPECT_EQ(EasyTypeName(id), u"<Unknown type>");
}

TEST(EasyObjectClasses, SessionsOnSeveralThreadsRegisterDistinctIds) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 50;
    // Sized before the threads start, so each thread appends to its own inner vector and no lock
    // is needed.
    std::vector<std::vector<int16_t>> ids(kThreads);
    std::atomic<int> failures{0};
    {
        // Each jthread joins when this block ends, so the ids and the failure count are complete
        // before they are read below.
        std::vector<std::jthread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &ids, &failures] {
                for (int r = 0; r < kRounds; ++r) {
                    const std::string name = "Thread" + std::to_string(t) + "_" + std::to_string(r);
                    const int16_t id = RegisterObjectClass(MakeClass(name, Members({"Run"})));
                    // Looks the new class up while other threads add and remove theirs, so a
                    // registry that is not synchronized could show up as a wrong member number
                    // here.
                    if (id < 1000 || ObjectClasses().FindMember(id, "run") != 1) ++failures;
                    ids[static_cast<size_t>(t)].push_back(id);
                    // Odd rounds give their id back at once, so other threads may receive it again
                    // and duplicates among those ids are legitimate.
                    if (r % 2 == 1) UnregisterObjectClass(name);
                }
            });
        }
    }
    EXPECT_EQ(failures.load(), 0);
    std::set<int16_t> live;
    for (int t = 0; t < kThreads; ++t) {
        // Only even rounds are still registered, 25 for each of 4 threads, and these 100 ids must
        // all differ.
        for (int r = 0; r < kRounds; r += 2) {
            EXPECT_TRUE(live.insert(ids[static_cast<size_t>(t)][static_cast<size_t>(r)]).second);
        }
    }
    for (int t = 0; t < kThreads; ++t) {
        for (int r = 0; r < kRounds; r += 2) {
            // Removes what the even rounds left, as the registry goes on existing for later tests.
            UnregisterObjectClass("Thread" + std::to_string(t) + "_" + std::to_string(r));
        }
    }
}

TEST(BuildMemberAttributes, BuildsSignaturesFromDeclarationRecords) {
    TEasyObjectClasses classes;
    // Must come before the build, because the result type "Konto" below is resolved through this
    // registry.
    const int16_t account = classes.Add(MakeClass("Konto"));
    const TEasyMemberDeclaration declarations[] = {
        {7, "Open", "Oeffnen", "Name: String; VAR Handle: Integer[]", 1, 0, "Integer", "Opens."},
        {8, "Count", "", "", 0, kMemberDeclIsProperty | 2, "", ""},
        {9, "Owner", "", "Grid: Real[2, 3]", 0, 0, "Konto", ""},
    };
    std::vector<TMemberAttributes> list;
    ASSERT_EQ(BuildMemberAttributes(declarations, list, classes), 0);
    ASSERT_EQ(list.size(), 3u);

    const TMemberAttributes& open = list[0];
    EXPECT_EQ(open.Id, 7);
    EXPECT_EQ(open.Name, "Open");
    EXPECT_EQ(open.AltName, "Oeffnen");
    EXPECT_EQ(open.IsProperty, 0);
    EXPECT_EQ(open.MinArgCount, 1);
    EXPECT_EQ(open.Help, "Opens.");
    // Two parameters plus the result entry at index 0 make three.
    ASSERT_EQ(open.Signature.size(), 3u);
    EXPECT_EQ(open.Signature[0].TypeId, 1);
    EXPECT_EQ(open.Signature[1].Name, "Name");
    EXPECT_EQ(open.Signature[1].TypeId, 3);
    EXPECT_EQ(open.Signature[1].Flags, 0);
    EXPECT_EQ(open.Signature[2].Name, "Handle");
    // VAR in the parameter list becomes the by-reference flag, and the empty brackets of Integer[]
    // still count as one dimension.
    EXPECT_EQ(open.Signature[2].Flags, kSignatureByReference);
    EXPECT_EQ(open.Signature[2].DimensionCount, 1);

    // The declaration flags also carry a 2, yet IsProperty comes out as exactly 1.
    EXPECT_EQ(list[1].IsProperty, 1);
    ASSERT_EQ(list[1].Signature.size(), 1u);
    // An empty result type is accepted as no result, whereas an unknown name such as "Variant"
    // ends the build, as the next test shows.
    EXPECT_EQ(list[1].Signature[0].TypeId, 0);

    EXPECT_EQ(list[2].Signature[0].TypeId, account);
    // Real[2, 3] has two bounds and so two dimensions.
    EXPECT_EQ(list[2].Signature[1].DimensionCount, 2);
}

TEST(BuildMemberAttributes, FailuresEndTheBuild) {
    TEasyObjectClasses classes;
    struct Case {
        TEasyMemberDeclaration bad;
        int16_t code;
    };
    // -50 stands for a type name that cannot be resolved, in the result or in a parameter. A
    // missing colon and a trailing semicolon both give -102, and the stray brace gives -45.
    const Case cases[] = {
        {{2, "B", "", "", 0, 0, "Variant", ""}, -50},
        {{2, "B", "", "X: Variant", 0, 0, "", ""}, -50},
        {{2, "B", "", "X Integer", 0, 0, "", ""}, -102},
        {{2, "B", "", "X: Integer;", 0, 0, "", ""}, -102},
        {{2, "B", "", "X: Integer}", 0, 0, "", ""}, -45},
    };
    for (const Case& c : cases) {
        // The faulty record sits between two good ones to show where the build stops.
        const TEasyMemberDeclaration declarations[] = {
            {1, "A", "", "X: Real", 0, 0, "Real", ""},
            c.bad,
            {3, "C", "", "", 0, 0, "", ""},
        };
        std::vector<TMemberAttributes> list;
        EXPECT_EQ(BuildMemberAttributes(declarations, list, classes), c.code) << c.bad.Params;
        // Members built before the failure stay in the list, while the faulty one and those after
        // it are not added. A caller must therefore check the return value and not the list for
        // being empty.
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(list[0].Name, "A");
    }
}
