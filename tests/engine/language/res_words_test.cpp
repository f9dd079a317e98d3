/*
 * Tests the catalogue of the language's reserved words from both directions: from a name to its
 * group and number, and from a code or catalogue position back to a name, signature, argument
 * counts and kind. Each test that needs the entries takes its own copy with CopyCatalogue, so the
 * tests share no state. Positions count from 1, which is why IndexOf adds one and code that
 * indexes the copied list subtracts it again. Words outside plain ASCII are written with _ansi,
 * since the catalogue is compared byte by byte in that encoding.
 */
#include "engine/language/res_words.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "engine/storage/collation.h"
#include "platform/rtl/ansi_literal.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// 1-based catalogue index of a name, 0 when absent.
int32_t IndexOf(std::string_view name) {
    // Compares exact bytes, unlike LookupReservedWord: "Jahr" is found, "jahr" gives 0.
    TZadResWords words;
    CopyCatalogue(words);
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i].Name == name) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

std::string AsciiUpper(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // umlaut bytes are where char is signed. In the default C locale those bytes stay as they are.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string AsciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

TEST(ResWords, CatalogueHoldsEveryWordWithAValidCode) {
    TZadResWords words;
    CopyCatalogue(words);
    ASSERT_EQ(words.size(), static_cast<size_t>(kResWordCount));
    int32_t functions = 0;
    for (const TZadResWord& w : words) {
        EXPECT_FALSE(w.Name.empty());
        EXPECT_LE(w.Name.size(), 15u) << w.Name;
        const uint8_t form = ResWordForm(w.Code);
        EXPECT_TRUE(form == kResWordFormMain || form == kResWordFormAlias) << w.Name;
        // The top byte of a code must stay clear; form, group and number are all read from the
        // code.
        EXPECT_EQ(w.Code >> 24, 0) << w.Name;
        EXPECT_GE(w.Kind, kResWordPlain);
        EXPECT_LE(w.Kind, kResWordStatement);
        if (w.Kind == kResWordFunction) ++functions;
        // Only the functions that return a value carry a description.
        if (w.Kind != kResWordFunction) {
            EXPECT_TRUE(w.Params.empty() && w.ResultType.empty()) << w.Name;
        }
    }
    // Pins the number of functions, so adding or removing one in the catalogue means changing this
    // number too.
    EXPECT_EQ(functions, 116);
}

TEST(ResWords, EveryNameIsFoundInAnyCase) {
    TZadResWords words;
    CopyCatalogue(words);
    for (const TZadResWord& w : words) {
        for (const std::string& spelling :
             {std::string(w.Name), AsciiUpper(w.Name), AsciiLower(w.Name)}) {
            // 0 is a real group ("ähnlich" has it), so the outputs start at 0xFF to make an output
            // left unwritten show up.
            uint8_t group = 0xFF, number = 0xFF;
            ASSERT_TRUE(LookupReservedWord(spelling, group, number)) << spelling;
            EXPECT_EQ(group, ResWordGroup(w.Code)) << spelling;
            EXPECT_EQ(number, ResWordNumber(w.Code)) << spelling;
        }
    }
}

TEST(ResWords, LookupIgnoresCaseAndUmlautCase) {
    struct Case {
        std::string_view name;
        uint8_t group, number;
    };
    // The umlaut pairs prove that the lookup folds ä and Ä itself; the ASCII helpers above cannot
    // produce such a pair.
    const Case cases[] = {
        {"ähnlich"_ansi, 0x00, 0x88}, {"ÄHNLICH"_ansi, 0x00, 0x88},    {"länge"_ansi, 0xC9, 0x05},
        {"LÄNGE"_ansi, 0xC9, 0x05},   {"currentrecordid", 0xCB, 0x48}, {"MOD", 0x00, 0x99},
        {"not_equal", 0x00, 0x83},    {"grOSS", 0xC9, 0x03},
    };
    for (const Case& c : cases) {
        uint8_t group = 0, number = 0;
        ASSERT_TRUE(LookupReservedWord(c.name, group, number)) << c.name;
        EXPECT_EQ(group, c.group) << c.name;
        EXPECT_EQ(number, c.number) << c.name;
    }
}

TEST(ResWords, UnknownWordsAreNotFoundAndLeaveTheOutputs) {
    // Near misses: a catalogue word with one more letter, one without its umlaut, and "Abs" with a
    // blank on either side, which the lookup does not trim.
    for (std::string_view name :
         {std::string_view(""), std::string_view("A"), std::string_view("Jahre"),
          std::string_view("Zzz"), "Länger"_ansi, std::string_view("Ahnlich"),
          std::string_view("Abs "), std::string_view(" Abs")}) {
        // Neither value is a default, so a failed lookup that cleared its outputs would be
        // noticed.
        uint8_t group = 7, number = 9;
        EXPECT_FALSE(LookupReservedWord(name, group, number)) << name;
        EXPECT_EQ(group, 7);
        EXPECT_EQ(number, 9);
    }
    // Only the first 255 characters of a name count.
    uint8_t group = 0, number = 0;
    EXPECT_FALSE(LookupReservedWord(std::string(300, 'A'), group, number));
}

TEST(ResWords, GermanAndEnglishNamesShareTheCodeAndDifferInForm) {
    uint8_t g1 = 0, n1 = 0, g2 = 0, n2 = 0;
    ASSERT_TRUE(LookupReservedWord("Jahr", g1, n1));
    ASSERT_TRUE(LookupReservedWord("Year", g2, n2));
    EXPECT_EQ(g1, 0xC8);
    EXPECT_EQ(n1, 0x03);
    EXPECT_EQ(g2, g1);
    EXPECT_EQ(n2, n1);

    TZadResWords words;
    CopyCatalogue(words);
    // IndexOf counts from 1 and the list from 0. The name must be spelled exactly as in the
    // catalogue, or there is no entry to index.
    EXPECT_EQ(ResWordForm(words[static_cast<size_t>(IndexOf("Jahr") - 1)].Code), kResWordFormAlias);
    EXPECT_EQ(ResWordForm(words[static_cast<size_t>(IndexOf("Year") - 1)].Code), kResWordFormMain);
    // The code was looked up through "Jahr", yet the name that comes back is the main form.
    EXPECT_EQ(GetFunctionName(g1, n1), "Year");
}

TEST(ResWords, CodesLeadBackToTheFirstEntryInNameOrder) {
    // A missing code gives -1 here while IndexOf gives 0 for a missing name, so two failures can
    // never compare equal.
    EXPECT_EQ(FindFunctionByCode(0xC9, 0x09), IndexOf("Asc"));
    EXPECT_EQ(FindFunctionByCode(0xC8, 0x03), IndexOf("Jahr"));  // aliases count here
    EXPECT_EQ(FindFunctionByCode(0xC9, 0x03), IndexOf("Groß"_ansi));
    EXPECT_EQ(FindFunctionByCode(0x00, 0x00), -1);
    EXPECT_EQ(FindFunctionByCode(0xC9, 0xFF), -1);

    // Unlike FindFunctionByCode, this skips aliases: 0xC9/0x03 has an index above but gives an
    // empty name here.
    EXPECT_EQ(GetFunctionName(0xCF, 0x24), "Rechts");
    EXPECT_EQ(GetFunctionName(0xCF, 0x1A), "Calc");
    EXPECT_EQ(GetFunctionName(0xC9, 0x03), "");  // only aliases carry the upper-case function
    EXPECT_EQ(GetFunctionName(0xCB, 0x48), "CurrentRecordId");
    EXPECT_EQ(GetFunctionName(0x00, 0x2C), "and");
    EXPECT_EQ(GetFunctionName(0xEE, 0xEE), "");
}

TEST(ResWords, SignaturesAndArgumentCounts) {
    struct Case {
        std::string_view name;
        std::string_view signature;
        int32_t params, args, kind;
    };
    // Parameters of one type share a type name, so "Str" has 1 + 2 + 3 = 6 parameters. The "..."
    // of "Choice" counts as one, and args can be lower than params, as 2 and 1 for "DateTimeStr".
    const Case cases[] = {
        {"Abs", "(X: Real): Real", 1, 1, kResWordFunction},
        {"Today", ": Date", 0, 0, kResWordFunction},
        {"Alles", kNoSignatureText, 0, 0, kResWordPlain},
        {"Sel", kNoSignatureText, 0, 0, kResWordFunction},
        {"Wert", "(Expression): Variant", 1, 1, kResWordFunction},
        {"Choice", "(Select: Integer; ...): Variant", 2, 2, kResWordFunction},
        {"DateTimeStr", "(Value: DateTime; Precision: Integer): string", 2, 1, kResWordFunction},
        {"EnumVal", "(Table, FieldNo: Integer; EnumName: String): Integer", 3, 3, kResWordFunction},
        {"IntervalBound",
         "(TimeStamp: DateTime; Interval, Bound: Integer; Offset: DateTime): DateTime", 4, 2,
         kResWordFunction},
        {"Str",
         "(Value: Real; Width, Precision: Integer; ThousandSeparator, FillChar, DecimalChar: "
         "String): String",
         6, 1, kResWordFunction},
        {"Millisekunde"_ansi, "(Zeitstempel: DateTime): Integer", 1, 1, kResWordFunction},
        {"WriteRec", kNoSignatureText, 0, 0, kResWordStatement},
        {"Avg", kNoSignatureText, 0, 0, kResWordOperator},
    };
    for (const Case& c : cases) {
        const int32_t index = IndexOf(c.name);
        // Stops the test on a missing name, because index 0 would only produce empty answers
        // below.
        ASSERT_GT(index, 0) << c.name;
        EXPECT_EQ(GetFunctionSignature(index), c.signature) << c.name;
        EXPECT_EQ(FunctionParamCount(index), c.params) << c.name;
        EXPECT_EQ(FunctionArgCount(index), c.args) << c.name;
        EXPECT_EQ(GetFunctionKind(index), c.kind) << c.name;
    }
    EXPECT_EQ(kNoSignatureText, "*Weder Parameter noch Rückgabewert*"_ansi);
}

TEST(ResWords, IndexesOutsideTheCatalogueGiveNothing) {
    for (int32_t index : {-1, 0, kResWordCount + 1, 100000}) {
        EXPECT_EQ(FunctionParamCount(index), 0) << index;
        EXPECT_EQ(FunctionArgCount(index), 0) << index;
        EXPECT_EQ(GetFunctionSignature(index), "") << index;
        EXPECT_EQ(GetFunctionKind(index), 0) << index;
    }
    // The first and the last position are both valid, so the range is 1 to kResWordCount
    // inclusive.
    EXPECT_EQ(GetFunctionKind(1), kResWordOperator);              // "Ab"
    EXPECT_EQ(GetFunctionKind(kResWordCount), kResWordFunction);  // "Zugewiesen"
}

TEST(ResWords, CatalogueIsInCollationOrder) {
    TZadResWords words;
    CopyCatalogue(words);
    for (size_t i = 1; i < words.size(); ++i) {
        // Strictly less: two names that the collation treats as equal fail as well. The order also
        // decides which entry FindFunctionByCode meets first when several share a code.
        EXPECT_LT(CollateCompare(words[i - 1].Name, words[i].Name), 0)
            << words[i - 1].Name << " / " << words[i].Name;
    }
}
