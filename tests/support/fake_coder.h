/*
 * Lets a test run the interpreter and then look at what it reported. The two report methods append
 * a copy of their arguments to a list, and the remaining overrides give fixed answers without
 * looking at their input. The lists only grow, so a test that reuses one coder for several runs
 * has to clear them between runs.
 */
#pragma once
// A coder for tests of the interpreter before (and beside) the compiler: it
// records every error reported to it and compiles nothing (each compile entry
// answers kNotYetSupported, the lookups of the base class work as ever).

#include <string>
#include <vector>

#include "engine/language/coder.h"
#include "engine/language/relation.h"

namespace testsupport {

class FakeCoder : public zad::TZadCoder {
public:
    using WideString = zad::WideString;
    using AnsiString = zad::AnsiString;

    // The members stand in the order of ReportRuntimeError's parameters, because the entry is
    // filled by position; reordering them would put values in the wrong members.
    struct RuntimeError {
        int16_t Code;
        WideString Argument;
        bool Force;
        int32_t ErrorPosition;
        int32_t StartPosition;
        // An owned copy: the method receives only a view, whose bytes may be gone by the time the
        // test looks.
        std::string CodeBytes;
        int16_t ContextClass;
    };
    // Filled by position as well, in the order of ReportError's parameters.
    struct CompileError {
        int16_t Code;
        WideString Argument;
        int32_t Position;
        WideString Source;
    };

    // Every ReportRuntimeError and ReportError, in order.
    std::vector<RuntimeError> RuntimeErrors;
    // Each list keeps its own order; how runtime and compile errors followed one another is not
    // recorded.
    std::vector<CompileError> CompileErrors;

    void ReportRuntimeError(int16_t code, const WideString& argument, bool force,
                            int32_t errorPosition, int32_t startPosition,
                            std::string_view codeBytes, int16_t contextClass) override {
        RuntimeErrors.push_back({code, argument, force, errorPosition, startPosition,
                                 std::string(codeBytes), contextClass});
    }
    void ReportError(int16_t code, const WideString& argument, int32_t position,
                     const WideString& source) override {
        CompileErrors.push_back({code, argument, position, source});
    }

    // The answer is -1 whatever the name.
    int32_t FindExternalCall(const AnsiString&) override { return -1; }
    int16_t CompileCondition() override { return zad::kNotYetSupported; }
    int16_t CompileExpression() override { return zad::kNotYetSupported; }
    int16_t CompileVariableReference() override { return zad::kNotYetSupported; }
    // Two equal texts get false as well.
    bool SameCode(int16_t, const WideString&, const WideString&) override { return false; }
    // Only the return value tells of the refusal; the reference arguments keep what the caller put
    // in them. The same holds for the other compile entries that return the code.
    int16_t Translate(int16_t, int16_t, int32_t&, const WideString&, zad::TZadTableSet&,
                      std::string&, const zad::TZadTableSet&) override {
        return zad::kNotYetSupported;
    }
    int32_t DeclareVariable(int16_t, const WideString&, int16_t& error,
                            zad::TZadTableSet&) override {
        // Here the refusal travels through error, not the return value, which is 0.
        error = zad::kNotYetSupported;
        return 0;
    }
    int16_t ParseVariableDeclaration(int16_t, const WideString&, zad::TSourceVarRec&) override {
        return zad::kNotYetSupported;
    }
    int16_t Compile(int16_t, int16_t, const WideString&, zad::TZadTableSet&,
                    std::string&) override {
        return zad::kNotYetSupported;
    }
    int16_t CompileKeyDefinition(const WideString&, int16_t, zad::TZadKeyDefinition&,
                                 zad::TZadTableSet&) override {
        return zad::kNotYetSupported;
    }
    int16_t CompileIndexFields(const WideString&, int16_t, zad::TZadKeyFieldList&) override {
        return zad::kNotYetSupported;
    }
    int16_t CompileShortIndexFields(const WideString&, int16_t,
                                    zad::TZadShortKeyFieldList&) override {
        return zad::kNotYetSupported;
    }
    void ListCode(int16_t, std::string_view, AnsiString& text, int32_t&, int32_t,
                  int32_t) override {
        // Empties the caller's text so that no earlier listing remains in it; the position passed
        // by reference stays as it was.
        text.clear();
    }
    int16_t GetContextClass() override { return 0; }
};

}  // namespace testsupport
