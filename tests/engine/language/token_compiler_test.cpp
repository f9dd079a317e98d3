/*
 * Compares the byte code of the token compiler with sequences written out by hand, and in some
 * tests with what Compiled gives for the same text. CompileTokens returns 0 and fills the code, or
 * returns a negated message number and leaves a detail in ErrorText. That object keeps the state
 * of its last run, so ErrorText, UsedTables and PathTables have to be read before the next
 * compile.
 */
#include <gtest/gtest.h>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/variables.h"
#include "tests/engine/language/compiler_fixture.h"

namespace zad::compilertest {
namespace {

// Both helpers use EXPECT, so a refused text is reported with its ErrorText and the test still
// goes on to compare whatever code came back.
class TokenCompilerTest : public CompilerFixture {
protected:
    std::string Condition(std::u16string_view text, int16_t table = kArtikel) {
        std::string code;
        EXPECT_EQ(CompileTokens(text, true, code, table), 0) << rtl::WideToAnsi(Coder().ErrorText);
        return code;
    }
    std::string Expression(std::u16string_view text, int16_t table = kArtikel) {
        std::string code;
        EXPECT_EQ(CompileTokens(text, false, code, table), 0) << rtl::WideToAnsi(Coder().ErrorText);
        return code;
    }
};

TEST_F(TokenCompilerTest, SkipsCarryTheLengthOfTheirRightOperand) {
    const std::string price = Bytes({185, kArtikel, kPreis, 0, 133, 68, 1});
    const std::string status = Bytes({185, kArtikel, kStatus, 0, 130, 68, 1});
    const std::string name = Bytes({185, kArtikel, kArtikelName, 0, 130}) + StringConstant(u"x");
    const auto skip = [](size_t n) {
        // The length is a 16-bit number, low byte first, so the seven bytes of status give 252, 7,
        // 0.
        return Bytes({252, static_cast<int>(n & 0xFF), static_cast<int>(n >> 8)});
    };
    // "and" and "und" give the same 44. The first skip covers status alone, not the 44 and the
    // second skip behind it.
    EXPECT_EQ(Condition(u"Preis > 1 and Status = 1 und Name = 'x'"),
              price + Bytes({44}) + skip(status.size()) + status + Bytes({44}) + skip(name.size()) +
                  name);
    // OR binds weaker: its skip covers the whole and-list after it.
    const std::string andList = status + Bytes({44}) + skip(name.size()) + name;
    EXPECT_EQ(Condition(u"Preis > 1 or Status = 1 & Name = 'x'"),
              price + Bytes({92}) + skip(andList.size()) + andList);
    // The skip ends before the closing 41, which belongs to the bracket and not to the right
    // operand.
    EXPECT_EQ(Condition(u"not (Preis > 1 or Status = 1)"),
              Bytes({126, 40}) + price + Bytes({92}) + skip(status.size()) + status + Bytes({41}));
    // A parenthesised operand of a comparison stays an expression.
    EXPECT_EQ(Condition(u"(Preis + 1) * 2 > 4"),
              Bytes({40, 185, kArtikel, kPreis, 0, 43, 68, 1, 41, 42, 68, 2, 133, 68, 4}));
}

TEST_F(TokenCompilerTest, ComparisonsAndLists) {
    EXPECT_EQ(Condition(u"Preis von 1 bis 5"),
              Bytes({185, kArtikel, kPreis, 0, 127, 68, 1, 129, 68, 5}));
    // The 5 in the four-byte count is the length of the list behind it: 68, 1, 44, 68, 2.
    EXPECT_EQ(Condition(u"Preis in [1, 2]"),
              Bytes({185, kArtikel, kPreis, 0, 138, 224, 5, 0, 0, 0, 68, 1, 44, 68, 2}));
    EXPECT_EQ(Condition(u"Name wie 'A*'"),
              Bytes({185, kArtikel, kArtikelName, 0, 135}) + StringConstant(u"A*"));
    struct Refusal {
        std::u16string_view Text;
        int16_t Code;
        std::u16string_view Argument;
    };
    const Refusal refusals[] = {
        {u"Preis von 1", kMsgSyntaxError, u"Preis von 1"},
        {u"Preis in (1)", kMsgExpected, u"["},
        {u"Preis in [1, 2", kMsgExpected, u"]"},
        {u"(Preis > 1", kMsgExpected, u")"},
        {u"Preis > ", kMsgIncomplete, u""},
        {u"Preis > )", kMsgNotAllowedHere, u")"},
        {u"Unbekannt = 1", kMsgNotAField, u"Unbekannt"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(rtl::WideToAnsi(r.Text));
        std::string code;
        EXPECT_EQ(CompileTokens(r.Text, true, code), -r.Code);
        EXPECT_EQ(Coder().ErrorText, r.Argument);
    }
}

TEST_F(TokenCompilerTest, ExpressionsKeepTheOperatorsInSourceOrder) {
    // No operator is moved for its precedence. The bytes follow the text, so ranking * above + is
    // left to whatever evaluates the code.
    EXPECT_EQ(Expression(u"-Preis * 2 + 3 Div 2 mod 4"),
              Bytes({45, 185, kArtikel, kPreis, 0, 42, 68, 2, 43, 68, 3, 154, 68, 2, 153, 68, 4}));
    EXPECT_EQ(Expression(u"Default"), Bytes({223, 0, 0}));
    EXPECT_EQ(Expression(u"Now"), Bytes({207, 34}));
    EXPECT_EQ(Expression(u"Name[2, 3]"),
              Bytes({185, kArtikel, kArtikelName, 0, 91, 68, 2, 44, 68, 3, 93}));
    EXPECT_EQ(Expression(u"Artikel.Preis + Artikel", kKunden),
              Bytes({185, kArtikel, kPreis, 0, 43, 69, kArtikel}));
    // Art is a field of kPositionen that leads to kArtikel, so the code names the link field first
    // and then the table and field it reaches.
    EXPECT_EQ(Expression(u"Art.Preis", kPositionen),
              Bytes({254, 1, kPositionen, kArt, 0, kArtikel, kPreis, 0}));
    EXPECT_EQ(Coder().UsedTables, TableSetOf(kPositionen));
    EXPECT_EQ(Coder().PathTables, TableSetOf(kArtikel));
    std::string code;
    // A dot needs a link before it: a plain field is refused for its type, while a link followed
    // by an unknown field is refused for the name.
    EXPECT_EQ(CompileTokens(u"Menge.Preis", false, code, kPositionen), -kMsgUnknownFieldType);
    EXPECT_EQ(CompileTokens(u"Art.Nix", false, code, kPositionen), -kMsgUnknownName);
    EXPECT_EQ(CompileTokens(u"Preis.x", false, code), -kMsgUnknownFieldType);
    EXPECT_EQ(CompileTokens(u"'ab'.x", false, code), -kMsgExpected);
    EXPECT_EQ(CompileTokens(u"Print(1)", false, code), -kMsgUnknownName);
    EXPECT_EQ(Coder().ErrorText, u"Print");
}

TEST_F(TokenCompilerTest, ArrayElementsTakeTheirIndexes) {
    TZadArrayShape shape;
    shape.Rank = 3;
    shape.Bounds[0] = shape.Bounds[1] = shape.Bounds[2] = 2;
    shape.ElementSize = 8;
    // A bound is the highest index, counted from 0, so a bound of 2 means three elements in each
    // dimension: 3 * 3 * 3 = 27 elements of 8 bytes.
    shape.DataSize = 27 * 8;
    const int32_t index = services.Variables.AddPredefined(
        std::make_unique<TZadArrayVariable>("Feld", shape, kVarAttrArray, 0, kVariantInteger));
    ASSERT_GT(index, 0);
    const uint16_t number = TZadVariables::PredefinedNumber(index);
    // The 3 after the variable number is the count of indexes and matches the rank. An index may
    // be an expression of its own, as the field in the middle shows.
    EXPECT_EQ(Expression(u"Feld[1, Preis, 2]"),
              Bytes({251, number & 0xFF, number >> 8, 3, 91, 68, 1, 44, 185, kArtikel, kPreis, 0,
                     44, 68, 2, 93}));
    // A variable takes an assignment.
    const uint16_t input = TZadVariables::PredefinedNumber(kPredefDefInput);
    EXPECT_EQ(Expression(u"DefInput := 'x'"),
              Bytes({255, input & 0xFF, input >> 8, 253}) + StringConstant(u"x"));
}

TEST_F(TokenCompilerTest, RecordScansCarryTheTablesOfTheirCondition) {
    std::string expected = Bytes({216});
    const TZadTableSet scanned = TableSetOf(kPositionen);
    expected.append(reinterpret_cast<const char*>(scanned.Bytes.data()), kTableSetSize);
    // The 7 is the length in bytes of the condition that follows it.
    expected += Bytes({7, 185, kPositionen, kMenge, 0, 133, 68, 1});
    EXPECT_EQ(Expression(u"Sel(Menge > 1)", kPositionen), expected);
    // The translator writes the same for the same text.
    EXPECT_EQ(Compiled(u"Sel(Menge > 1)", kPositionen), expected);
}

TEST_F(TokenCompilerTest, AggregatesShareVariablesWithTheTranslator) {
    // The translator compiles first, and the token compiler must then arrive at the same code. A
    // second variable for the same aggregate would give it another number and break the match.
    const std::string translated = Compiled(u"Sum(Preis)");
    EXPECT_EQ(Expression(u"Sum(Preis)"), translated);
    EXPECT_NE(Expression(u"Sum[2](Preis)"), translated);
    EXPECT_EQ(Expression(u"Sum[2](Preis)"), Compiled(u"Sum[2](Preis)"));
    std::string code;
    EXPECT_EQ(CompileTokens(u"Sum[-1](Preis)", false, code), -kMsgSyntaxError);
    EXPECT_EQ(CompileTokens(u"Sum[x](Preis)", false, code), -kMsgNumberExpected);
    EXPECT_EQ(CompileTokens(u"Sum[2(Preis)", false, code), -kMsgExpected);
    EXPECT_EQ(CompileTokens(u"Sum Preis", false, code), -kMsgExpected);
    EXPECT_EQ(Coder().ErrorText, u"(");
    EXPECT_EQ(CompileTokens(u"Sum(Name)", false, code), -kMsgAggregateNotNumeric);
}

TEST_F(TokenCompilerTest, ChoiceIsLaidOutAsTheTranslatorLaysItOut) {
    // Selector and alternatives after 44s, each alternative's start in the
    // entries, the last entry past the arguments, a closing 0.
    const std::string arguments =
        Bytes({185, kPositionen, kMenge, 0, 44, 68, 10, 44, 68, 20, 44, 68, 30});
    // Entries count from 1. The arguments take 13 bytes, and the alternatives begin at offsets 5,
    // 8 and 11, so they are entered as 6, 9 and 12, and the end as 14. The leading 4 matches the
    // four entries.
    EXPECT_EQ(Expression(u"Choice(Menge, 10, 20, 30) + 1", kPositionen),
              Bytes({213, 4, 0, 6, 0, 9, 0, 12, 0, 14, 0}) + arguments + Bytes({0, 43, 68, 1}));
    std::string code;
    EXPECT_EQ(CompileTokens(u"Choice(Menge)", false, code, kPositionen), -kMsgMissingArguments);
    std::u16string many = u"Choice(1";
    // The loop adds kMaxChoiceArguments alternatives to the selector, which is one argument too
    // many. Cutting the last three characters, ", 1", leaves exactly the limit, so the selector
    // counts as an argument too.
    for (int i = 0; i < kMaxChoiceArguments; ++i) many += u", 1";
    EXPECT_EQ(CompileTokens(many + u")", false, code), -kMsgTooComplex);
    many.resize(many.size() - 3);
    EXPECT_EQ(CompileTokens(many + u")", false, code), 0);
}

}  // namespace
}  // namespace zad::compilertest
