#pragma once
// A stand-in expression language for tests: calculations and conditions that
// record what was asked of them. Register it for a language number with
// FakeLanguageScope; the registry entries are cleared again when the scope
// ends.
//
// A calculation answers the value it was given (FakeCalculation::Result); a
// condition answers its Truth. A text "!fail" does not compile: Prepare raises
// EZadEngine 102 with the text.

#include <memory>
#include <string>

#include "engine/language/calculation.h"
#include "engine/language/sql_services.h"

namespace testsupport {

constexpr int16_t kFakeCompileError = 102;

class FakeCalculation : public zad::TZadContextCalculation {
public:
    FakeCalculation(zad::TZadServices* services, std::u16string_view text, bool sql,
                    zad::IZadDbContext* context)
        : TZadContextCalculation(services, text), sql_(sql), context_(context) {}

    bool IsSqlLanguage() const override { return sql_; }
    void Reset() override { Prepared = false; }
    zad::IZadDbContext& GetContext() override;
    void Prepare(zad::IZadDbContext& context) override;
    void Calculate(zad::IZadDbContext& context, zad::TZadVariant& value) override;

    bool Prepared = false;
    uint16_t RelationSeenByPrepare = 0;
    uint8_t* RecordSeenByCalculate = nullptr;
    // The session solver's Sandbox while Calculate ran (0 without a solver).
    uint8_t SandboxSeenByCalculate = 0;
    zad::TZadVariant Result;

private:
    bool sql_;
    zad::IZadDbContext* context_;
};

class FakeCondition : public zad::TZadContextCondition {
public:
    FakeCondition(zad::TZadServices* services, std::u16string_view text, bool sql,
                  zad::IZadDbContext* context)
        : TZadContextCondition(services, text), sql_(sql), context_(context) {}

    bool IsSqlLanguage() const override { return sql_; }
    std::unique_ptr<zad::TZadCondition> Clone() const override;
    void Reset() override { Prepared = false; }
    zad::IZadDbContext& GetContext() override;
    void Prepare(zad::IZadDbContext& context) override;
    bool EvaluateInContext(zad::IZadDbContext& context) override;

    bool Prepared = false;
    bool Truth = true;
    uint8_t* RecordSeenByEvaluate = nullptr;
    uint8_t SandboxSeenByEvaluate = 0;

private:
    FakeCondition(const FakeCondition& other)
        : TZadContextCondition(other), sql_(other.sql_), context_(other.context_) {}

    bool sql_;
    zad::IZadDbContext* context_;
};

// Registers the fake calculation and condition classes as a language for the
// scope's lifetime. context: what their GetContext answers (may be null, in
// which case they use the session's).
class FakeLanguageScope {
public:
    FakeLanguageScope(int language, zad::IZadDbContext* context = nullptr);
    ~FakeLanguageScope();
    FakeLanguageScope(const FakeLanguageScope&) = delete;
    FakeLanguageScope& operator=(const FakeLanguageScope&) = delete;

private:
    int language_;
};

}  // namespace testsupport
