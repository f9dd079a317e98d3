/*
 * Supplies a TZadCoder that can be created without a real compiler behind it, so the inherited
 * scanning methods have an object to run on. If base code reaches one of the overrides, control
 * comes straight back with a fixed answer and no state has changed.
 */
#pragma once
// A coder with nothing but the base's scanner: every compiler operation is a
// stub. Enough to drive StartScan, NextToken and the bracket matcher.

#include "engine/language/coder.h"

namespace zad::test {

class TScanCoder : public TZadCoder {
public:
    // An error raised during a scan leaves no trace here, so a test has to judge the scan by what
    // it returns or changes.
    void ReportError(int16_t, const WideString&, int32_t, const WideString&) override {}
    // The other numeric stubs answer 0; this lookup answers -1.
    int32_t FindExternalCall(const AnsiString&) override { return -1; }
    int16_t CompileCondition() override { return 0; }
    int16_t CompileExpression() override { return 0; }
    int16_t CompileVariableReference() override { return 0; }
    bool SameCode(int16_t, const WideString&, const WideString&) override { return false; }
    // The int32_t, table set and code string passed by reference are not written, so they keep
    // whatever the caller put in them before the call.
    int16_t Translate(int16_t, int16_t, int32_t&, const WideString&, TZadTableSet&, std::string&,
                      const TZadTableSet&) override {
        return 0;
    }
    int32_t DeclareVariable(int16_t, const WideString&, int16_t&, TZadTableSet&) override {
        return 0;
    }
    int16_t ParseVariableDeclaration(int16_t, const WideString&, TSourceVarRec&) override {
        return 0;
    }
    int16_t Compile(int16_t, int16_t, const WideString&, TZadTableSet&, std::string&) override {
        return 0;
    }
    int16_t CompileKeyDefinition(const WideString&, int16_t, TZadKeyDefinition&,
                                 TZadTableSet&) override {
        return 0;
    }
    int16_t CompileIndexFields(const WideString&, int16_t, TZadKeyFieldList&) override {
        return 0;
    }
    int16_t CompileShortIndexFields(const WideString&, int16_t, TZadShortKeyFieldList&) override {
        return 0;
    }
    void ListCode(int16_t, std::string_view, AnsiString&, int32_t&, int32_t, int32_t) override {}
    void ReportRuntimeError(int16_t, const WideString&, bool, int32_t, int32_t, std::string_view,
                            int16_t) override {}
    int16_t GetContextClass() override { return 0; }
};

}  // namespace zad::test
