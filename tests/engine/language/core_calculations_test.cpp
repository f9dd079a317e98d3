/*
 * Takes calculations and conditions of the core language through preparing, running, resetting and
 * cloning. PrepareForRelation compiles the text for a table into Code, and CalculateForRecord then
 * runs that code on the bytes of a record. Both go through one solver, whose StrictMode,
 * RunAllowed and Sandbox are shared state, so many checks ask that a run puts them back, also
 * after an exception or when runs nest. Tests that attach a table of their own detach it before it
 * goes out of scope.
 */
#include "engine/language/core_calculations.h"

#include <gtest/gtest.h>

#include "engine/language/core_solver.h"
#include "engine/language/error_object.h"
#include "tests/engine/language/compiler_fixture.h"
#include "tests/support/fake_language.h"

namespace zad::compilertest {
namespace {

// Registers the core language for a test; its registry entries go again
// with the scope.
class CoreLanguageTest : public CompilerFixture {
protected:
    // scope_ is a member and so exists before this body runs, which puts the registrations inside
    // the scope.
    CoreLanguageTest() { StartCoreLanguage(); }

    std::unique_ptr<TZadCalculation> Calculation(std::u16string_view text) {
        auto calculation = TZadCalculation::CreateByLanguage(kClassicLanguage, &services, text);
        EXPECT_NE(dynamic_cast<TZadTplCalculation*>(calculation.get()), nullptr);
        return calculation;
    }
    std::unique_ptr<TZadCondition> Condition(std::u16string_view text) {
        auto condition = TZadCondition::CreateByLanguage(kClassicLanguage, &services, text);
        EXPECT_NE(dynamic_cast<TZadTplCondition*>(condition.get()), nullptr);
        return condition;
    }
    // The record is zero-filled, so fields other than Preis hold zero bytes.
    std::vector<uint8_t> ArtikelRecord(double preis) {
        std::vector<uint8_t> record(static_cast<size_t>(artikel.GetRecordSize()));
        artikel.SetFloat(record.data(), kPreis, preis);
        return record;
    }
    // The code and text of the EZadEngine that f raises; 0 when none.
    template <typename F>
    static std::pair<int16_t, WideString> Raised(F&& f) {
        // Exceptions of other types pass through and fail the test.
        try {
            f();
        } catch (const EZadEngine& e) {
            return {e.Code(), e.Description()};
        }
        return {0, {}};
    }

    testsupport::FakeLanguageScope scope_{kClassicLanguage};
};

TEST_F(CoreLanguageTest, CalculationsRunStrictAndPutTheFlagsBack) {
    auto calculation = Calculation(u"Preis * 2");
    EXPECT_FALSE(calculation->IsSqlLanguage());
    calculation->PrepareForRelation(kArtikel);
    auto* core = dynamic_cast<TZadTplCalculation*>(calculation.get());
    // The code keeps the order of the text: the column of kArtikel first, then the operator, then
    // the 2.
    EXPECT_EQ(core->Code, Bytes({185, kArtikel, kPreis, 0, 42, 68, 2}));
    EXPECT_EQ(core->TableSet, TableSetOf(kArtikel));
    EXPECT_EQ(calculation->RelationNumber, kArtikel);

    std::vector<uint8_t> record = ArtikelRecord(2.5);
    TZadVariant value;
    calculation->CalculateForRecord(kArtikel, record.data(), value);
    EXPECT_EQ(value.Kind, kVariantReal);
    EXPECT_DOUBLE_EQ(value.AsFloat(), 5.0);
    EXPECT_EQ(Solver().StrictMode, 0);
    EXPECT_EQ(Solver().RunAllowed, 0);

    // DIV takes Integers only while a calculation runs, which is strict.
    auto strict = Calculation(u"Preis DIV 2");
    // Preparing has to succeed with the Real operand; the mismatch shows up in the run below.
    strict->PrepareForRelation(kArtikel);
    EXPECT_EQ(Raised([&] { strict->CalculateForRecord(kArtikel, record.data(), value); }).first,
              kMsgTypeMismatch);
    // The run ended by an exception, and the flags must be 0 all the same.
    EXPECT_EQ(Solver().StrictMode, 0);
    EXPECT_EQ(Solver().RunAllowed, 0);

    // Drops code and table number together; the condition's Reset further down keeps its code.
    calculation->Reset();
    EXPECT_TRUE(core->Code.empty());
    EXPECT_EQ(calculation->RelationNumber, 0);
}

TEST_F(CoreLanguageTest, PreparationFailsWithTheCodeAndText) {
    struct Case {
        std::u16string_view Text;
        int16_t Code;
        std::u16string_view Argument;
    };
    // The argument differs by error: the whole text, the unknown name, or the pair of types that
    // do not match.
    const Case cases[] = {
        // The trial run stops before the end of the code.
        {u"Preis 2", kMsgSyntaxError, u"Preis 2"},
        {u"Preis + Nix", kMsgUnknownName, u"Nix"},
        {u"Preis + 'x'", kMsgTypeMismatch, u"String->Real"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        auto calculation = Calculation(c.Text);
        const auto [code, text] = Raised([&] { calculation->PrepareForRelation(kArtikel); });
        EXPECT_EQ(code, c.Code);
        EXPECT_EQ(text, c.Argument);
        // A failed preparation leaves no partial code behind and no table number.
        EXPECT_TRUE(dynamic_cast<TZadTplCalculation*>(calculation.get())->Code.empty());
        EXPECT_EQ(calculation->RelationNumber, 0);
    }
}

TEST_F(CoreLanguageTest, ConditionsNeedPreparingAndClonesKeepTheirCode) {
    auto condition = Condition(u"Preis > 3");
    EXPECT_FALSE(condition->IsSqlLanguage());
    std::vector<uint8_t> record = ArtikelRecord(2.5);
    const auto [code, text] = Raised([&] { condition->EvaluateRecord(kArtikel, record.data()); });
    EXPECT_EQ(code, kMsgConditionNotCompiled);
    EXPECT_EQ(text, u"Preis > 3");

    // Set so that the clone below can show that it takes the flag over.
    condition->Stored = true;
    condition->PrepareForRelation(kArtikel);
    const std::string compiled = Bytes({185, kArtikel, kPreis, 0, 133, 68, 3});
    EXPECT_EQ(dynamic_cast<TZadTplCondition*>(condition.get())->Code, compiled);
    EXPECT_EQ(condition->RelationNumber, kArtikel);
    // The classic condition has no reset: it keeps its code.
    condition->Reset();
    EXPECT_EQ(dynamic_cast<TZadTplCondition*>(condition.get())->Code, compiled);

    const std::unique_ptr<TZadCondition> clone = condition->Clone();
    // The clone takes over flag, text and code, but starts without a table number.
    EXPECT_EQ(clone->RelationNumber, 0);
    EXPECT_TRUE(clone->Stored);
    EXPECT_EQ(clone->Text, u"Preis > 3");
    EXPECT_EQ(dynamic_cast<TZadTplCondition*>(clone.get())->Code, compiled);

    auto unknown = Condition(u"Nix > 1");
    const auto [failed, argument] = Raised([&] { unknown->PrepareForRelation(kArtikel); });
    EXPECT_EQ(failed, kMsgUnknownName);
    EXPECT_EQ(argument, u"Nix");
    EXPECT_TRUE(dynamic_cast<TZadTplCondition*>(unknown.get())->Code.empty());
}

// An accessor whose reads of data fail with an exception of the table
// layer.
class RaisingAccessor : public testsupport::FakeAccessor {
public:
    using FakeAccessor::FakeAccessor;
    // Raises in execute mode alone, so preparing, which reads in another mode, succeeds and the
    // failure falls into the run.
    int16_t FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) override {
        if (mode == kModeExecute) RaiseEngineError(110, u"Lager.dat");
        return FakeAccessor::FetchFieldValue(mode, column, value);
    }
};

TEST_F(CoreLanguageTest, AnExceptionFromBelowLeavesStrictModeAndRunFlag) {
    testsupport::MemRelation lager(&services, 5, "Lager.dat");
    lager.AddColumn("Bestand", kColumnLongInt);
    lager.Activate(0);
    RaisingAccessor raising(lager, 4, &services, &session.Context());
    // The same number 4 goes to the accessor, the session and the calls below.
    session.Attach(4, &lager, &raising);
    auto calculation = Calculation(u"Bestand + 1");
    calculation->PrepareForRelation(4);
    std::vector<uint8_t> record(static_cast<size_t>(lager.GetRecordSize()));
    TZadVariant value;
    EXPECT_EQ(Raised([&] { calculation->CalculateForRecord(4, record.data(), value); }).first, 110);
    EXPECT_EQ(Solver().StrictMode, 0);
    EXPECT_EQ(Solver().RunAllowed, 0);
    // A caller that runs strict and executing finds both so again.
    Solver().SetStrictMode(1);
    Solver().RunAllowed = 1;
    // With both flags at 1 beforehand, a cleanup that simply wrote 0 would show here.
    EXPECT_EQ(Raised([&] { calculation->CalculateForRecord(4, record.data(), value); }).first, 110);
    EXPECT_EQ(Solver().StrictMode, 1);
    EXPECT_EQ(Solver().RunAllowed, 1);
    // lager and raising are locals and die before the fixture's session, so it must let go of them
    // first.
    session.Detach(4);
}

// An accessor that notes the solver's sandbox at every read.
class SandboxProbe : public testsupport::FakeAccessor {
public:
    SandboxProbe(TZadRelation& relation, uint16_t number, TZadServices& services,
                 testsupport::FakeDbContext& context)
        : FakeAccessor(relation, number, &services, &context), services_(services) {}
    // Notes the flag before the base class reads, sorted by mode: execute goes to running,
    // anything else to trying.
    int16_t FetchFieldValue(int32_t mode, int32_t column, TZadVariant& value) override {
        (mode == kModeExecute ? running : trying).push_back(services_.Solver()->Sandbox);
        return FakeAccessor::FetchFieldValue(mode, column, value);
    }
    std::vector<uint8_t> trying;
    std::vector<uint8_t> running;

private:
    TZadServices& services_;
};

TEST_F(CoreLanguageTest, StoredTextIsTriedAndRunInTheSandbox) {
    testsupport::MemRelation lager(&services, 5, "Lager.dat");
    lager.AddColumn("Bestand", kColumnLongInt);
    lager.Activate(0);
    SandboxProbe probe(lager, 4, services, session.Context());
    session.Attach(4, &lager, &probe);
    std::vector<uint8_t> record(static_cast<size_t>(lager.GetRecordSize()));
    TZadVariant value;
    for (const bool stored : {false, true}) {
        auto calculation = Calculation(u"Bestand + 1");
        calculation->Stored = stored;
        calculation->PrepareForRelation(4);
        calculation->CalculateForRecord(4, record.data(), value);
        // A list of one element also proves that the trial and the run read the column once
        // apiece.
        EXPECT_EQ(probe.trying, std::vector<uint8_t>{stored});
        EXPECT_EQ(probe.running, std::vector<uint8_t>{stored});
        // Without this the second round would find two entries.
        probe.trying.clear();
        probe.running.clear();
    }
    EXPECT_EQ(Solver().Sandbox, 0);
    session.Detach(4);
}

// A calculation whose run reaches the host (Print), which compiles another
// text and runs another calculation meanwhile, as a trigger's write may.
TEST_F(CoreLanguageTest, CalculationsAndCompilesNestInsideARun) {
    auto inner = Calculation(u"Preis * 2");
    inner->PrepareForRelation(kArtikel);
    std::vector<uint8_t> record = ArtikelRecord(2.5);
    std::vector<uint8_t> flagsAfterInner;
    int16_t nestedCompile = -1;
    // The hook captures locals by reference, so it is removed at the end of the test.
    Solver().Host.PrintOutput = [&](std::string_view, IZadDbContext*) -> int16_t {
        std::string code;
        nestedCompile = Compile(u"Choice(1, Preis, 20)", code);
        TZadVariant value;
        inner->CalculateForRecord(kArtikel, record.data(), value);
        // Both are still 1, because the inner run restores what the outer run had set rather than
        // 0.
        flagsAfterInner = {Solver().StrictMode, Solver().RunAllowed};
        // Any inner value other than 5.0 comes back to the outer run as error 52.
        return value.AsFloat() == 5.0 ? 0 : 52;
    };
    auto outer = Calculation(u"Print(1) + 'x'");
    outer->PrepareForRelation(kArtikel);
    TZadVariant value;
    outer->CalculateForRecord(kArtikel, record.data(), value);
    EXPECT_EQ(nestedCompile, 0);
    EXPECT_EQ(flagsAfterInner, (std::vector<uint8_t>{1, 1}));
    // 'D' is 68, so Print(1) yields the values 68 and 1, in the form the 2 had as 68 and 2 in the
    // first test; 'x' follows.
    EXPECT_EQ(value.Str, u"D\x01x");
    EXPECT_EQ(Solver().StrictMode, 0);
    EXPECT_EQ(Solver().RunAllowed, 0);
    Solver().Host.PrintOutput = nullptr;
}

TEST_F(CoreLanguageTest, StartUpRegistersTheExceptionClass) {
    EXPECT_GE(TZadCoder::FindObjectClass(kExceptionClassName), kFirstClassId);
    // The constructor has already started the language once; a second start must keep the class
    // registered.
    StartCoreLanguage();
    EXPECT_GE(TZadCoder::FindObjectClass(kExceptionClassName), kFirstClassId);
}

}  // namespace
}  // namespace zad::compilertest
