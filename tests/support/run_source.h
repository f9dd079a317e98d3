#pragma once
// Runs a text of the engine's language with a session's coder and solver.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/storage/zad_variant.h"

namespace testsupport {

// Compiles the language source for the table (a compile failure fails the
// test) and runs it with the session's solver, running allowed; the run's
// error, the answer in value.
inline int16_t RunSource(zad::TZadServices& services, std::u16string_view source, uint16_t table,
                         zad::TZadVariant& value) {
    std::string code;
    zad::TZadTableSet tables;
    const int16_t compiled =
        services.Coder()->Compile(0, table, zad::WideString(source), tables, code);
    EXPECT_EQ(compiled, 0) << rtl::WideToUtf8(source);
    auto* solver = static_cast<zad::TZadCoreSolver*>(services.Solver());
    solver->RunAllowed = 1;
    uint16_t usage = 0;
    int32_t position = 1;
    const int16_t error = solver->Evaluate(0, code, usage, value, zad::kModeExecute, position);
    solver->RunAllowed = 0;
    return error;
}

}  // namespace testsupport
