/*
 * Answers with preset values and notes the relation, record buffer and Sandbox value it was called
 * with. FakeLanguageScope registers factories that build a calculation or condition per text;
 * Prepare is meant to come before evaluation, which conditions enforce and calculations do not. A
 * context given to the scope is held as a plain pointer and must outlive the objects.
 */
#include "tests/support/fake_language.h"

#include "engine/language/services.h"

namespace testsupport {

using namespace zad;

namespace {

constexpr std::u16string_view kFailingText = u"!fail";

uint8_t SandboxOf(TZadServices* services) {
    return services != nullptr && services->Solver() != nullptr ? services->Solver()->Sandbox : 0;
}

}  // namespace

IZadDbContext& FakeCalculation::GetContext() {
    return context_ != nullptr ? *context_ : TZadContextCalculation::GetContext();
}

void FakeCalculation::Prepare(IZadDbContext& context) {
    // Stored before the text is checked, so it is known even when Prepare raises.
    RelationSeenByPrepare = context.GetCurrentRelation();
    if (Text == kFailingText) RaiseEngineError(kFakeCompileError, Text);
    Prepared = true;
}

void FakeCalculation::Calculate(IZadDbContext& context, TZadVariant& value) {
    IZadAccessor* accessor = context.GetAccessor(RelationNumber);
    RecordSeenByCalculate = accessor != nullptr ? accessor->GetRecordBuffer() : nullptr;
    SandboxSeenByCalculate = SandboxOf(Services);
    value = Result;
}

std::unique_ptr<TZadCondition> FakeCondition::Clone() const {
    // The copy constructor is private, so make_unique cannot reach it. The copy takes over neither
    // Prepared nor Truth: it must be prepared itself and answers true until told otherwise.
    return std::unique_ptr<TZadCondition>(new FakeCondition(*this));
}

IZadDbContext& FakeCondition::GetContext() {
    return context_ != nullptr ? *context_ : TZadContextCondition::GetContext();
}

void FakeCondition::Prepare(IZadDbContext&) {
    if (Text == kFailingText) RaiseEngineError(kFakeCompileError, Text);
    Prepared = true;
}

bool FakeCondition::EvaluateInContext(IZadDbContext& context) {
    SandboxSeenByEvaluate = SandboxOf(Services);
    if (!Prepared) RaiseEngineError(kMsgConditionNotCompiled, Text);
    IZadAccessor* accessor = context.GetAccessor(RelationNumber);
    RecordSeenByEvaluate = accessor != nullptr ? accessor->GetRecordBuffer() : nullptr;
    return Truth;
}

FakeLanguageScope::FakeLanguageScope(int language, IZadDbContext* context) : language_(language) {
    const bool sql = language == kSqlLanguage;
    TZadCalculation::RegisterLanguage(
        language, [sql, context](TZadServices* services, std::u16string_view text) {
            return std::make_unique<FakeCalculation>(services, text, sql, context);
        });
    TZadCondition::RegisterLanguage(
        language, [sql, context](TZadServices* services, std::u16string_view text) {
            return std::make_unique<FakeCondition>(services, text, sql, context);
        });
}

FakeLanguageScope::~FakeLanguageScope() {
    // Null clears the entry; a language registered under this number before the scope is not put
    // back.
    TZadCalculation::RegisterLanguage(language_, nullptr);
    TZadCondition::RegisterLanguage(language_, nullptr);
}

}  // namespace testsupport
