/*
 * Checks the table of built-in function attributes through its public lookups and then the builder
 * behind it with a small hand-made word list. The table tests look at the contents as a whole, at
 * single entries found by name or by a two-byte code, and at what a failed lookup leaves in the
 * output. The builder test feeds words in a chosen order, because an entry counts only if it comes
 * before the one that stops the build.
 */
#include "engine/language/built_in_attributes.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// Linear search that returns the first entry of that name, or null, so callers assert the pointer
// before reading through it.
const TMemberAttributes* FindByName(std::string_view name) {
    const auto& table = BuiltInAttributes();
    auto it = std::find_if(table.begin(), table.end(),
                           [&](const TMemberAttributes& m) { return m.Name == name; });
    return it == table.end() ? nullptr : &*it;
}

}  // namespace

TEST(BuiltInAttributes, TableHoldsTheFunctionsWithAKnownResultType) {
    EXPECT_EQ(BuiltInAttributesStatus(), 0);
    EXPECT_EQ(BuiltInAttributes().size(), 114u);
    EXPECT_EQ(FindByName("Choice"), nullptr);
    EXPECT_EQ(FindByName("Wert"), nullptr);
    EXPECT_EQ(FindByName("Calc"), nullptr);    // kind 0
    EXPECT_EQ(FindByName("Access"), nullptr);  // a statement
    // Functions without a result type are kept, with result 0.
    const TMemberAttributes* sel = FindByName("Sel");
    ASSERT_NE(sel, nullptr);
    // Element 0 of a signature is the result and parameters follow from 1, so a size of 1 means no
    // parameters.
    ASSERT_EQ(sel->Signature.size(), 1u);
    EXPECT_EQ(sel->Signature[0].TypeId, 0);
    // Catalogue order.
    EXPECT_EQ(BuiltInAttributes().front().Name, "Abs");
    EXPECT_EQ(BuiltInAttributes().back().Name, "Zugewiesen");
}

TEST(BuiltInAttributes, EntriesCarryCodeSignatureAndHelp) {
    TMemberAttributes abs;
    // The two bytes join high byte first: 0xCA and 0x01 make the Id 0xCA01.
    ASSERT_TRUE(GetBuiltInAttributes(0xCA, 0x01, abs));
    EXPECT_EQ(abs.Id, 0xCA01);
    EXPECT_EQ(abs.Name, "Abs");
    EXPECT_EQ(abs.AltName, "Abs");
    EXPECT_EQ(abs.IsProperty, 0);
    EXPECT_EQ(abs.Help, "Removes the sign from a number.");
    ASSERT_EQ(abs.Signature.size(), 2u);
    EXPECT_EQ(abs.Signature[0].TypeId, 2);
    EXPECT_EQ(abs.Signature[1].Name, "X");
    EXPECT_EQ(abs.Signature[1].TypeId, 2);

    const TMemberAttributes* str = FindByName("Str");
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->MinArgCount, 1);
    // One result plus six parameters; DecimalChar at index 6 is therefore the last one.
    EXPECT_EQ(str->Signature.size(), 7u);
    EXPECT_EQ(str->Signature[6].Name, "DecimalChar");

    const TMemberAttributes* size = FindByName("Länge"_ansi);
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->Id, 0xC905);
    EXPECT_EQ(size->Signature[0].TypeId, 1);
}

TEST(BuiltInAttributes, LookupByCodeTakesTheFirstEntry) {
    TMemberAttributes m;
    // Asc and Ascii share 0xC909; Asc comes first.
    ASSERT_TRUE(GetBuiltInAttributes(0xC9, 0x09, m));
    EXPECT_EQ(m.Name, "Asc");
    // Calc (kind 0) owns 0xCF1A; Wert, its alias, has no known result type.
    m.Name = "stale";
    // A failed lookup must clear the output, so the stale name planted above has to be gone.
    EXPECT_FALSE(GetBuiltInAttributes(0xCF, 0x1A, m));
    EXPECT_EQ(m.Id, 0);
    EXPECT_TRUE(m.Name.empty());
    EXPECT_TRUE(m.Signature.empty());
}

TEST(BuiltInAttributes, BuildSkipsUnknownResultTypesAndStopsAtABadParameterText) {
    const TZadResWords words = {
        {"One", 0x2CA01, kResWordFunction, "X: Real", 0, "Real", ""},
        {"Skipped", 0x2CA02, kResWordFunction, "...", 0, "Variant", ""},
        {"Statement", 0x2CA03, kResWordStatement, "X: Real", 0, "", ""},
        {"Broken", 0x2CA04, kResWordFunction, "X: Real;", 0, "Real", ""},
        {"Never", 0x2CA05, kResWordFunction, "", 0, "Integer", ""},
    };
    std::vector<TMemberAttributes> list;
    // One is stored, Skipped and Statement are passed over, and Broken ends the build with -102
    // because of its trailing semicolon. Entries stored before the error stay in the list, and the
    // valid word Never is not reached.
    EXPECT_EQ(BuildBuiltInAttributes(words, list), -102);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Name, "One");

    std::vector<TMemberAttributes> good;
    // Without the broken word the same start of the list gives 0: passing over a word is no error.
    EXPECT_EQ(BuildBuiltInAttributes(TZadResWords(words.begin(), words.begin() + 3), good), 0);
    EXPECT_EQ(good.size(), 1u);
}
