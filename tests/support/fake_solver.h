#pragma once
// A solver for tests of the layers below the interpreter: it evaluates the
// definition codes it is given, records the errors handed to its error
// object, and answers every other interpreter operation with nothing.
//
// Header only: the support library does not link the language library.

#include <map>
#include <string>
#include <vector>

#include "engine/language/solver.h"

namespace testsupport {

class FakeSolver : public zad::TZadSolver {
public:
    using WideString = zad::WideString;
    using TZadVariant = zad::TZadVariant;
    using TZadTableSet = zad::TZadTableSet;

    explicit FakeSolver(int16_t sessionNumber = 1) : TZadSolver(sessionNumber) {}

    struct RaisedError {
        int16_t code;
        WideString argument;
    };
    // Every RaiseToErrorObject, in order.
    std::vector<RaisedError> raised;
    // The value each definition code evaluates to; any other code fails
    // with -25.
    std::map<std::string, TZadVariant> definitions;
    // Handed back as the usage flags of an evaluation.
    uint16_t usage = 0;
    int evaluations = 0;

    int16_t EvaluateText(std::string_view code, uint8_t, uint16_t& usageOut,
                         TZadVariant& result) override {
        ++evaluations;
        const auto found = definitions.find(std::string(code));
        if (found == definitions.end()) return -25;
        result = found->second;
        usageOut = usage;
        return 0;
    }
    void RaiseToErrorObject(int16_t code, const WideString& argument) override {
        raised.push_back({code, argument});
    }

    int16_t GetIndexAnalysisResult() override { return 0; }
    int16_t RelationLevel(int16_t) override { return 1; }
    void SetErrorObject(int16_t, const WideString&) override {}
    int16_t CompareVariants(const TZadVariant&, const TZadVariant&, uint8_t) override { return 0; }
    bool CanConvert(uint16_t, uint16_t, bool) override { return false; }
    bool AreCompatible(uint16_t, uint16_t) override { return false; }
    int16_t AccumulateAggregates(const TZadTableSet&) override { return 0; }
    void ResetAggregates(int16_t, const TZadTableSet&, bool) override {}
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

}  // namespace testsupport
