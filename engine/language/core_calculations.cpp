/*
 * Runs calculations and conditions of the classic language in two stages: Prepare has the coder
 * translate the text into Code, and a later call has the solver run that Code against a database
 * context. Code is kept between runs, so Prepare must succeed before the first evaluation.
 * Failures come back from coder and solver as numbers and are raised here as engine errors.
 * StartCoreLanguage registers the factories that create both classes.
 */
#include "engine/language/core_calculations.h"

#include "engine/language/coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/error_object.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"

namespace zad {

namespace {

TZadCoder& CoderOf(TZadServices* services, const WideString& text) {
    TZadCoder* coder = services != nullptr ? services->Coder() : nullptr;
    if (coder == nullptr) RaiseEngineError(kMsgConditionNotCompiled, text);
    return *coder;
}

TZadCoreSolver& SolverOf(TZadServices* services, const WideString& text) {
    // The cast yields null for a solver of another kind, which then raises the same error as
    // having no solver.
    auto* solver =
        services != nullptr ? dynamic_cast<TZadCoreSolver*>(services->Solver()) : nullptr;
    if (solver == nullptr) RaiseEngineError(kMsgConditionNotCompiled, text);
    return *solver;
}

// Switches strict mode on and sets the run flag for one calculation, and
// puts both back when it ends, also when an exception passes.
class TRunScope {
public:
    explicit TRunScope(TZadCoreSolver& solver)
        : solver_(solver), run_(solver.RunAllowed), strict_(solver.StrictMode) {
        // The initializers above have already saved the old values, so nested scopes each put back
        // what they found.
        solver_.RunAllowed = 1;
        solver_.SetStrictMode(1);
    }
    ~TRunScope() {
        solver_.SetStrictMode(strict_);
        solver_.RunAllowed = run_;
    }
    TRunScope(const TRunScope&) = delete;
    TRunScope& operator=(const TRunScope&) = delete;

private:
    TZadCoreSolver& solver_;
    uint8_t run_;
    uint8_t strict_;
};

constexpr int16_t kMsgSyntaxError = 25;

}  // namespace

// ---- TZadTplCalculation ---------------------------------------------------------

void TZadTplCalculation::Reset() {
    Code.clear();
    RelationNumber = 0;
}

void TZadTplCalculation::Prepare(IZadDbContext& context) {
    // Both helpers are fetched before Code is touched, so a missing one raises an error and leaves
    // the earlier Code as it was.
    TZadCoder& coder = CoderOf(Services, Text);
    TZadCoreSolver& solver = SolverOf(Services, Text);
    TZadTableSet relations;
    context.GetRelationSet(relations);
    Code.clear();
    int32_t position = 1;
    const int16_t compiled = coder.Translate(0, static_cast<int16_t>(context.GetCurrentRelation()),
                                             position, Text, TableSet, Code, relations);
    // A negative result is the message number with its sign turned: -25 raises message 25.
    if (compiled < 0) {
        Code.clear();
        RaiseEngineError(static_cast<int16_t>(-compiled), coder.ErrorText);
    }

    // The trial run: checking only, in the context's current state.
    TZadSandboxScope sandbox(&solver, Stored);
    TZadVariant scratch;
    uint16_t usage = 0;
    int32_t reached = 1;
    const int16_t error = solver.Evaluate(0, Code, usage, scratch, kModeCheck, reached);
    if (error > 0) {
        Code.clear();
        RaiseEngineError(error, solver.LastErrorText);
    }
    // Positions count from 1, so a complete check ends one past the last element: with 10 elements
    // in Code, reaching 11 passes, while 10 means something was left unread.
    if (reached <= static_cast<int32_t>(Code.size())) {
        Code.clear();
        RaiseEngineError(kMsgSyntaxError, Text);
    }
}

void TZadTplCalculation::Calculate(IZadDbContext& context, TZadVariant& value) {
    value.Clear();
    TZadCoreSolver& solver = SolverOf(Services, Text);
    int16_t error = 0;
    {
        // Declared before the sandbox and so destroyed after it; both have ended before a returned
        // error is raised below.
        TRunScope run(solver);
        TZadSandboxScope sandbox(&solver, Stored);
        uint16_t usage = 0;
        int32_t position = 1;
        error = solver.EvaluateInContext(0, Code, usage, value, &context, kModeExecute, position);
    }
    if (error > 0) RaiseEngineError(error, solver.LastErrorText);
}

// ---- TZadTplCondition -----------------------------------------------------------

std::unique_ptr<TZadCondition> TZadTplCondition::Clone() const {
    return std::unique_ptr<TZadCondition>(new TZadTplCondition(*this));
}

void TZadTplCondition::Prepare(IZadDbContext& context) {
    TZadCoder& coder = CoderOf(Services, Text);
    // The table set handed to the coder is dropped here, while the calculation keeps its own in
    // TableSet. No trial run follows either, so an error that only the solver finds shows up at
    // evaluation.
    TZadTableSet scratch;
    Code.clear();
    const int16_t compiled =
        coder.Compile(0, static_cast<int16_t>(context.GetCurrentRelation()), Text, scratch, Code);
    if (compiled < 0) {
        Code.clear();
        RaiseEngineError(static_cast<int16_t>(-compiled), coder.ErrorText);
    }
}

bool TZadTplCondition::EvaluateInContext(IZadDbContext& context) {
    // Prepare leaves Code empty when it fails, so a condition that did not compile is refused here
    // instead of being run.
    if (Code.empty()) RaiseEngineError(kMsgConditionNotCompiled, Text);
    TZadCoreSolver& solver = SolverOf(Services, Text);
    // Without a TRunScope, the solver's run flag and strict mode are left as the caller set them.
    TZadSandboxScope sandbox(&solver, Stored);
    uint16_t usage = 0;
    int16_t error = 0;
    const bool truth =
        solver.EvaluateConditionInContext(0, Code, usage, error, &context, kModeExecute);
    if (error > 0) RaiseEngineError(error, solver.LastErrorText);
    return truth;
}

// ---- Start and end -----------------------------------------------------------------

void StartCoreLanguage() {
    RegisterExceptionClass();
    TZadCalculation::RegisterLanguage(kClassicLanguage,
                                      [](TZadServices* services, std::u16string_view text) {
                                          return std::unique_ptr<TZadCalculation>(
                                              std::make_unique<TZadTplCalculation>(services, text));
                                      });
    TZadCondition::RegisterLanguage(kClassicLanguage, [](TZadServices* services,
                                                         std::u16string_view text) {
        return std::unique_ptr<TZadCondition>(std::make_unique<TZadTplCondition>(services, text));
    });
}

void StopCoreLanguage() {
    UnregisterExceptionClass();
}

}  // namespace zad
