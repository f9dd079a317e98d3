// The expression registry and the context-bound calculations and conditions.

#include "engine/language/calculation.h"

#include <array>
#include <mutex>

#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/sql_services.h"

namespace zad {

namespace {

// Keeps a table of factories for calculations and one for conditions, both indexed by language
// number, and runs context-bound expressions inside scopes that put the session's context back
// afterwards. A text and a table level go through LanguageForLevel, which gives the language and
// the source to compile; the factory stored under that language then builds the object. Preparing
// changes the context's current relation while the text compiles, and evaluating a given record
// swaps that relation's record buffer before the sandbox scope opens. The context is fetched first
// each time, so a session without one raises before anything is switched.
constexpr int kLanguageCount = 2;

struct TLanguageRegistry {
    std::mutex Mutex;
    std::array<TZadCalculation::TFactory, kLanguageCount> Calculations;
    std::array<TZadCondition::TFactory, kLanguageCount> Conditions;
};

// The function-local static is built on first use, so a factory registered during static
// initialisation of another source file finds the mutex and arrays already constructed, whatever
// the initialisation order.
TLanguageRegistry& Registry() {
    static TLanguageRegistry registry;
    return registry;
}

bool IsLanguage(int language) {
    return language >= 0 && language < kLanguageCount;
}

// The context of the session's interpreter (its own, else the session's);
// without one nothing can be evaluated, which callers see as the error of an
// expression that was never compiled.
IZadDbContext* SolverContextOf(TZadServices* services) {
    // The cast gives null both for a missing solver and for a solver of another class, so both
    // cases end as a null context.
    auto* solver =
        services != nullptr ? dynamic_cast<TZadCoreSolver*>(services->Solver()) : nullptr;
    return solver != nullptr ? solver->GetContext() : nullptr;
}

TZadSolver* SolverOf(TZadServices* services) {
    return services != nullptr ? services->Solver() : nullptr;
}

IZadDbContext& RequireContext(IZadDbContext* context, const WideString& text) {
    if (context == nullptr) RaiseEngineError(kMsgConditionNotCompiled, text);
    return *context;
}

// Restores a context's current relation when it leaves scope.
class TCurrentRelationScope {
public:
    // The old number is read in the initialiser list, before the body sets the new one; reading it
    // later would save the new number and restore nothing.
    TCurrentRelationScope(IZadDbContext& context, uint16_t relationNumber)
        : context_(context), saved_(context.GetCurrentRelation()) {
        context_.SetCurrentRelation(relationNumber);
    }
    ~TCurrentRelationScope() { context_.SetCurrentRelation(saved_); }
    // A copy would restore the saved relation a second time, at a moment nobody expects, so
    // copying is ruled out.
    TCurrentRelationScope(const TCurrentRelationScope&) = delete;
    TCurrentRelationScope& operator=(const TCurrentRelationScope&) = delete;

private:
    IZadDbContext& context_;
    uint16_t saved_;
};

// Puts a record in place as a relation's current record, and the previous
// one back when it leaves scope.
class TRecordScope {
public:
    // Only the pointer is held here, so the caller's record must outlive the scope. The swap
    // returns the previous buffer, which is kept for the destructor.
    TRecordScope(IZadDbContext& context, uint16_t relationNumber, uint8_t* record)
        : context_(context),
          relation_(relationNumber),
          saved_(context.SwapRecordBuffer(relationNumber, record)) {}
    ~TRecordScope() { context_.SwapRecordBuffer(relation_, saved_); }
    TRecordScope(const TRecordScope&) = delete;
    TRecordScope& operator=(const TRecordScope&) = delete;

private:
    IZadDbContext& context_;
    uint16_t relation_;
    uint8_t* saved_;
};

}  // namespace

int LanguageForLevel(std::u16string_view text, int16_t level, std::u16string_view& source) {
    source = text;
    // For example, "@a=1" at level 7 gives the classic language and source "a=1"; "a=1" gives SQL
    // at level 5 and classic at level 4. One prefix character is removed at most, and source is a
    // view into text, valid only as long as text is.
    if (!text.empty() && text.front() == kClassicLanguagePrefix) {
        source.remove_prefix(1);
        return kClassicLanguage;
    }
    return level > kLastClassicLanguageLevel ? kSqlLanguage : kClassicLanguage;
}

// ---- TZadCalculation -------------------------------------------------------

void TZadCalculation::RegisterLanguage(int language, TFactory factory) {
    // The number indexes the arrays directly below, without a bounds check, so it has to be tested
    // first.
    if (!IsLanguage(language)) return;
    std::lock_guard lock(Registry().Mutex);
    Registry().Calculations[language] = std::move(factory);
}

std::unique_ptr<TZadCalculation> TZadCalculation::CreateByLanguage(int language,
                                                                   TZadServices* services,
                                                                   std::u16string_view text) {
    if (!IsLanguage(language)) return nullptr;
    // The factory is copied under the lock and called after it is released. The mutex is not
    // recursive, so a factory that itself used the registry would deadlock if called while it was
    // held.
    TFactory factory;
    {
        std::lock_guard lock(Registry().Mutex);
        factory = Registry().Calculations[language];
    }
    return factory ? factory(services, text) : nullptr;
}

std::unique_ptr<TZadCalculation> TZadCalculation::CreateForLevel(TZadServices* services,
                                                                 std::u16string_view text,
                                                                 int16_t level) {
    std::u16string_view source;
    const int language = LanguageForLevel(text, level, source);
    return CreateByLanguage(language, services, source);
}

// ---- TZadContextCalculation ------------------------------------------------

IZadDbContext& TZadContextCalculation::GetContext() {
    return RequireContext(SolverContextOf(Services), Text);
}

void TZadContextCalculation::PrepareForRelation(uint16_t relationNumber) {
    IZadDbContext& context = GetContext();
    {
        TCurrentRelationScope scope(context, relationNumber);
        Prepare(context);
    }
    // Reached only when Prepare succeeds; after a failed compile the number of the last successful
    // preparation stays.
    RelationNumber = relationNumber;
}

void TZadContextCalculation::CalculateForRecord(uint16_t relationNumber, uint8_t* record,
                                                TZadVariant& value) {
    IZadDbContext& context = GetContext();
    TRecordScope scope(context, relationNumber, record);
    // Declared after the record scope, so it is destroyed first: the sandbox scope ends before the
    // previous record returns, also when Calculate throws.
    TZadSandboxScope sandbox(SolverOf(Services), Stored);
    Calculate(context, value);
}

// ---- TZadCondition ---------------------------------------------------------

void TZadCondition::RegisterLanguage(int language, TFactory factory) {
    if (!IsLanguage(language)) return;
    std::lock_guard lock(Registry().Mutex);
    // Conditions have their own slots, so registering a language's calculation factory does not
    // make its conditions available.
    Registry().Conditions[language] = std::move(factory);
}

std::unique_ptr<TZadCondition> TZadCondition::CreateByLanguage(int language, TZadServices* services,
                                                               std::u16string_view text) {
    if (!IsLanguage(language)) return nullptr;
    TFactory factory;
    {
        std::lock_guard lock(Registry().Mutex);
        factory = Registry().Conditions[language];
    }
    return factory ? factory(services, text) : nullptr;
}

std::unique_ptr<TZadCondition> TZadCondition::CreateForLevel(TZadServices* services,
                                                             std::u16string_view text,
                                                             int16_t level) {
    std::u16string_view source;
    const int language = LanguageForLevel(text, level, source);
    return CreateByLanguage(language, services, source);
}

// ---- TZadContextCondition --------------------------------------------------

IZadDbContext& TZadContextCondition::GetContext() {
    return RequireContext(SolverContextOf(Services), Text);
}

void TZadContextCondition::PrepareForRelation(uint16_t relationNumber) {
    IZadDbContext& context = GetContext();
    {
        TCurrentRelationScope scope(context, relationNumber);
        Prepare(context);
    }
    RelationNumber = relationNumber;
}

// No record is swapped in here: the condition sees whatever records are current in the context,
// unlike EvaluateRecord.
bool TZadContextCondition::Evaluate() {
    IZadDbContext& context = GetContext();
    TZadSandboxScope sandbox(SolverOf(Services), Stored);
    return EvaluateInContext(context);
}

bool TZadContextCondition::EvaluateRecord(uint16_t relationNumber, uint8_t* record) {
    IZadDbContext& context = GetContext();
    TRecordScope scope(context, relationNumber, record);
    TZadSandboxScope sandbox(SolverOf(Services), Stored);
    return EvaluateInContext(context);
}

// ---- TZadCheckDef ----------------------------------------------------------

std::unique_ptr<TZadNamedDef> TZadCheckDef::Clone() const {
    // Each definition owns its condition, so the copy needs a separate object. A check without a
    // condition copies to one without.
    return std::make_unique<TZadCheckDef>(Name, Condition ? Condition->Clone() : nullptr);
}

}  // namespace zad
