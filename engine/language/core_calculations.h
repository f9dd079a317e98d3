#pragma once
// Calculations and conditions of the core language (language 0): the text
// is compiled by the session's coder and run by its interpreter in the
// evaluation context the caller gives.
//
// A calculation is compiled by Translate with the context's relations as the
// tables it may name, then tried once in the checking mode: an error there,
// or a run that stops before the end of the code (25 with the text), fails
// the preparation. It runs in strict mode with the run flag set; both come
// back to what they were on every way out, an exception from below
// included, so a later condition of the session is neither strict nor
// executing because of it. A condition compiles with the session's open
// tables and runs with strict mode and run flag as they stand.
//
// Stored text (Stored: loaded from a table header) is tried, calculated and
// evaluated under the solver's sandbox.
//
// Every failure raises EZadEngine with the coder's or the interpreter's code
// and text; a text that does not compile leaves no code behind.

#include <memory>
#include <string>
#include <string_view>

#include "engine/language/calculation.h"
#include "engine/language/table_set.h"

namespace zad {

class TZadTplCalculation : public TZadContextCalculation {
public:
    TZadTplCalculation(TZadServices* services, std::u16string_view text)
        : TZadContextCalculation(services, text) {}

    bool IsSqlLanguage() const override { return false; }
    // Drops the code; the relation number becomes 0.
    void Reset() override;
    void Prepare(IZadDbContext& context) override;
    void Calculate(IZadDbContext& context, TZadVariant& value) override;
    TZadTableSet ReadTables() const override { return TableSet; }

    // The tables the code reads, and the code; empty until prepared.
    TZadTableSet TableSet;
    std::string Code;
};

class TZadTplCondition : public TZadContextCondition {
public:
    TZadTplCondition(TZadServices* services, std::u16string_view text)
        : TZadContextCondition(services, text) {}

    bool IsSqlLanguage() const override { return false; }
    // Services, text and origin, relation number 0, and a copy of the code:
    // a clone of a prepared condition evaluates without a new Prepare.
    std::unique_ptr<TZadCondition> Clone() const override;
    // The condition keeps its code until it goes.
    void Reset() override {}
    void Prepare(IZadDbContext& context) override;
    // Raises 7 with the text when the condition was never prepared.
    bool EvaluateInContext(IZadDbContext& context) override;

    // The code; the interpreter may insert skip marks into it.
    std::string Code;

private:
    TZadTplCondition(const TZadTplCondition& other) = default;
};

// Once per process, before any session: registers the class "Exception"
// and language 0's calculation and condition.
void StartCoreLanguage();
// Removes the class "Exception" again.
void StopCoreLanguage();

}  // namespace zad
