/*
 * Random texts are put together from a fixed list of pieces and given to the text compiler and
 * then to the token compiler, as a condition and as an expression. Each result must be 0 or a
 * refusal within a known span. Code that compiles goes on to the interpreter in check mode and to
 * the lister, which must keep its output within bounds. The session fixture is built once for the
 * run, so settings on the coder and solver are set anew for each text.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <random>

#include "engine/language/byte_code.h"
#include "tests/engine/language/compiler_fixture.h"
#include "tests/support/fuzz_run.h"

namespace zad::compilertest {
namespace {

// Pieces of texts: names of the fixture's tables and columns, literals,
// operators, statement words and aggregates, brackets, and characters no
// rule takes.
const std::array<std::u16string_view, 66> kPieces = {
    u"Preis",       u"Name",       u"Status",
    u"Menge",       u"Art.Preis",  u"Art.Name",
    u"Artikel",     u"Kunden",     u"$Kunden.Name",
    u"{Menge}",     u"offen",      u"erledigt",
    u"1",           u"255",        u"65536",
    u"1.5",         u"24.12.2024", u"12:30",
    u"'x'",         u"'a''b'",     u"\"q\"",
    u"^M",          u"L 10",       u":5F",
    u"D'1.5.2020'", u"NULL",       u"Ja",
    u"now",         u"Default",    u"Error.Nummer",
    u"+",           u"-",          u"*",
    u"/",           u"=",          u"<>",
    u"<=",          u">",          u"and",
    u"or",          u"not",        u"von",
    u"bis",         u"in",         u"[",
    u"]",           u"(",          u")",
    u",",           u";",          u":=",
    u"Sum(",        u"Count[2](",  u"Choice(",
    u"NLoop(",      u"Sel(",       u"Exists(",
    u"Print(",      u"Fields(",    u"ExecMacro(",
    u"as Integer",  u"..",         u"@",
    u"%",           u"\u20AC",     u".",
};

// Codes the compilers give for texts they refuse (negated).
bool IsKnownRefusal(int16_t result) {
    // Both ends are excluded: -199 passes, -200 and any positive result do not. Zero is success,
    // which the callers test separately.
    return result < 0 && result > -200;
}

class CompilerFuzzTest : public CompilerFixture {
protected:
    // The truth value or result is not looked at, since random code has no expected one. What
    // counts is that evaluation returns and that the listing and its column stay within their
    // limits.
    void Check(std::string& code, bool condition) {
        TZadVariant value;
        uint16_t usage = 0;
        if (condition) {
            int16_t error = 0;
            Solver().EvaluateCondition(0, code, usage, error, kModeCheck);
        } else {
            int32_t position = 1;
            Solver().Evaluate(0, code, usage, value, kModeCheck, position);
        }
        AnsiString listing;
        int32_t column = 0;
        Coder().ListCode(0, code, listing, column, static_cast<int32_t>(code.size()) + 1, 1);
        EXPECT_LE(listing.size(), 255u);
        EXPECT_LE(column, static_cast<int32_t>(listing.size()));
    }
};

// Seeded random texts through both compilers; every code that compiles is
// checked by the interpreter and listed. BELVORA_FUZZ_ITERATIONS=n runs n
// texts, by hand.
TEST_F(CompilerFuzzTest, RandomTextsThroughBothCompilers) {
    const auto [runs, seed] = testsupport::FuzzRunFromEnvironment(3000, 20250315);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> count(0, 16);
    std::uniform_int_distribution<size_t> piece(0, kPieces.size() - 1);
    std::uniform_int_distribution<int> table(0, 4);
    std::uniform_int_distribution<int> raw(1, 0x2FF);
    std::bernoulli_distribution blank(0.6);
    std::bernoulli_distribution rawUnit(0.05);
    // Set once before the loop and compared after every compile, so a compile that leaves another
    // table as primary fails on that very text.
    session.SetAdlPrimary(kKunden);
    for (int run = 0; run < runs; ++run) {
        std::u16string text;
        const int n = count(rng);
        for (int i = 0; i < n; ++i) {
            if (rawUnit(rng)) {
                text.push_back(static_cast<char16_t>(raw(rng)));
            } else {
                text += kPieces[piece(rng)];
            }
            // Without a blank, neighbouring pieces run together: "1" and "255" become the text
            // 1255, so joined tokens are tried as well.
            if (blank(rng)) text.push_back(u' ');
        }
        SCOPED_TRACE(rtl::WideToAnsi(text));
        // Contexts 1 to 3 are the fixture's tables; 0 and 4 are numbers under which it attaches
        // none.
        const auto context = static_cast<int16_t>(table(rng));
        // The two remainders together give six settings that repeat every six runs; run 0 has
        // plain values off and strict mode on.
        Coder().PlainEnumValues = static_cast<uint8_t>(run % 2);
        Solver().SetStrictMode(static_cast<uint8_t>(run % 3 == 0));

        std::string code;
        TZadTableSet tables;
        int16_t result = Coder().Compile(0, context, WideString(text), tables, code);
        ASSERT_TRUE(result == 0 || IsKnownRefusal(result)) << result;
        EXPECT_EQ(Coder().InheritedEnumContext, 0);
        EXPECT_EQ(session.GetAdlPrimary(), kKunden);
        for (int32_t t = 4; t <= kLastTableNumber; ++t) ASSERT_FALSE(TableSetContains(tables, t));
        if (result == 0) Check(code, false);

        result = CompileTokens(text, true, code, context);
        ASSERT_TRUE(result == 0 || IsKnownRefusal(result)) << result;
        if (result == 0) Check(code, true);
        result = CompileTokens(text, false, code, context);
        ASSERT_TRUE(result == 0 || IsKnownRefusal(result)) << result;
        if (result == 0) Check(code, false);
    }
    Solver().SetStrictMode(0);
}

}  // namespace
}  // namespace zad::compilertest
