/*
 * Lets tests build a TZadSolver without an interpreter behind it. The overrides answer with a
 * constant or do nothing, and none of them writes to its reference parameters. A test that reads
 * such a parameter after the call sees what it put there before, so it has to initialise it.
 */
#pragma once
// A solver with nothing but the base: every interpreter operation is a stub.
// Enough to drive the operators, Convert and the object handles.

#include "engine/language/solver.h"

namespace zad::test {

class TTestSolver : public TZadSolver {
public:
    // The session number goes straight to the base; tests that do not care about it get 1. The
    // explicit keeps a bare number from turning into a solver.
    explicit TTestSolver(int16_t sessionNumber = 1) : TZadSolver(sessionNumber) {}

    int16_t GetIndexAnalysisResult() override { return 0; }
    int16_t RelationLevel(int16_t) override { return 1; }
    // Both error sinks drop their arguments: nothing is thrown or stored, so a test cannot observe
    // an error through them.
    void RaiseToErrorObject(int16_t, const WideString&) override {}
    void SetErrorObject(int16_t, const WideString&) override {}
    int16_t CompareVariants(const TZadVariant&, const TZadVariant&, uint8_t) override { return 0; }
    bool CanConvert(uint16_t, uint16_t, bool) override { return false; }
    bool AreCompatible(uint16_t, uint16_t) override { return false; }
    int16_t AccumulateAggregates(const TZadTableSet&) override { return 0; }
    void ResetAggregates(int16_t, const TZadTableSet&, bool) override {}
    // The 0 comes back without the source being looked at, and the TZadVariant keeps its earlier
    // value; the other Evaluate stubs do the same.
    int16_t EvaluateCode(int16_t, std::string_view, TZadVariant&) override { return 0; }
    int16_t EvaluateCodeOnRecord(int16_t, uint8_t*, std::string_view, TZadVariant&,
                                 int16_t) override {
        return 0;
    }
    int16_t Evaluate(int16_t, std::string_view, uint16_t&, TZadVariant&, uint8_t,
                     int32_t&) override {
        return 0;
    }
    int16_t CheckCode(int16_t, std::string_view) override { return 0; }
    int16_t EvaluateText(std::string_view, uint8_t, uint16_t&, TZadVariant&) override { return 0; }
    void AssignVariable(uint16_t, const TZadVariant&, int16_t&) override {}
    int16_t AssignVariableFromVariable(uint16_t, uint16_t) override { return 0; }
    int32_t ReadIntegerOperand(std::string_view, int32_t&, int16_t&) override { return 0; }
    void ClearIndexAnalysisResult() override {}
    bool EvaluateCondition(int16_t, std::string&, uint16_t&, int16_t&, uint8_t) override {
        return false;
    }
    int16_t EvaluateConditionQuietly(int16_t, std::string&, uint8_t) override { return 0; }
    int16_t EvaluateConditionOnRecord(int16_t, uint8_t*, uint8_t, std::string&, int16_t) override {
        return 0;
    }
    int32_t ReadColonSuffix(int32_t&, std::string_view) override { return 0; }
    int16_t ResolveLinkPath(std::string_view, uint8_t, int32_t&, uint16_t&, int16_t&) override {
        return 0;
    }
    void AssignColumns(std::string_view, bool, int16_t&, bool) override {}
};

}  // namespace zad::test
