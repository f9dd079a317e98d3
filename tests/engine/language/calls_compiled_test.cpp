// Calls and group 0xCF's functions as the compiler writes them, run by the
// interpreter.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/language/external_calls.h"
#include "tests/engine/language/compiler_fixture.h"

namespace zad::compilertest {
namespace {

// Compiles source text with the shared fixture and runs the result on the same solver. Running is
// switched on and the host accepts Modul as the only module name, both of which the macro call
// below relies on.
class CompiledCallsTest : public CompilerFixture {
protected:
    CompiledCallsTest() {
        Solver().RunAllowed = 1;
        Solver().Host.ModuleCheck = [](std::string_view module) { return module == "Modul"; };
    }
    // Compiles the text, evaluates the code and checks the error. With an expected error the
    // returned value has no meaning for the tests, which ignore it.
    TZadVariant Run(std::u16string_view text, int16_t expectedError = 0) {
        const std::string code = Compiled(text);
        TZadVariant value;
        EXPECT_EQ(Solver().EvaluateCode(0, code, value), expectedError) << rtl::WideToAnsi(text);
        return value;
    }
};

TEST_F(CompiledCallsTest, CallsRunAsCompiled) {
    TMemberAttributes add;
    add.Name = "zad_add";
    // The first entry is the unnamed result and the others are the parameters in order; kinds has
    // one byte for each of the three entries.
    add.Signature = {TEasyMemberSignature{{}, kVariantInteger, 0, 0},
                     TEasyMemberSignature{"A", kVariantInteger, 0, 0},
                     TEasyMemberSignature{"B", kVariantInteger, 0, 0}};
    const uint8_t kinds[] = {0, 0, 0};
    // The function has to be registered before the text is compiled, because the compiler must
    // already know the name zad_add.
    ASSERT_GT(services.ExternalCalls.Functions.AddFunction(ZAD_TEST_PROCS_PATH, add, kinds), 0);
    EXPECT_EQ(Run(u"zad_add(2, 3) * 10").Value, 50);

    std::vector<std::string> loaded;
    Solver().Host.LoadMacroModule = [&](std::string_view module) {
        loaded.emplace_back(module);
        return true;
    };
    // The value is that of the second argument, 1 + 2, while the first only names the module to
    // load.
    EXPECT_EQ(Run(u"ExecMacro(Modul, 1 + 2)").Value, 3);
    EXPECT_EQ(loaded, std::vector<std::string>{"Modul"});

    const TZadVariant object = Run(u"CreateObject('Exception')");
    EXPECT_TRUE(IsObjectTypeId(object.Kind));
    EXPECT_NE(object.Aux, 0);
    // Both functions give 1 for true, so the sum of 2 proves that both hold.
    EXPECT_EQ(Run(u"Assigned(CreateObject('Exception')) + IsUndef(NULL)").Value, 2);
    EXPECT_EQ(Run(u"Bold(1)").Str, std::u16string(1, 6));
    EXPECT_EQ(Run(u"Italic(0)").Str, std::u16string(1, 12));
    // The sum holds when Kunden is found under its own number and is also the highest table
    // number.
    EXPECT_EQ(Run(u"FindTable('Kunden') + MaxFile").Value, kKunden + kKunden);
    Run(u"CreateOleObject('Word.Application')", 132);
}

}  // namespace
}  // namespace zad::compilertest
