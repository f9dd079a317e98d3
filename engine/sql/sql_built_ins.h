#pragma once
// The classic language's built-ins that SQL can call, computed by the
// interpreter's shared operations (TZadCoreSolver::Func...) on values SQL
// has already computed, and the readers that take an argument's value as
// the parameter's kind. A failure is a positive engine code (0 for success)
// with its argument text.
//
// Arguments arrive in the kinds of the built-in's parameters (binding
// converts them); the readers below take other kinds as the classic language
// would: a text parameter the value's text, a date-time parameter a Time,
// Date or DateTime as a time stamp and NULL as date 0, time 0.

#include <cstdint>
#include <span>

#include "engine/storage/zad_date.h"
#include "engine/storage/zad_variant.h"

namespace zad {

class IZadLocalSession;
class TZadCoreSolver;
class TZadSolver;

struct TZadBuiltInCall {
    // The session's interpreter, whose operations compute; without one
    // nothing is computed (187).
    TZadCoreSolver* Solver = nullptr;
    // Str's decimal character when none is given.
    char DecimalChar = ',';
    // CurrentRecordId's tables.
    IZadLocalSession* Session = nullptr;
    // Str of an Enum column: its relation and column (0 for none).
    int16_t EnumTable = 0;
    int32_t EnumColumn = 0;
};

// Whether SQL can call the built-in of that code.
bool IsSqlCallableBuiltIn(uint8_t group, uint8_t number);
// Computes the built-in into result; 0 or a positive engine code with its
// text in errorText. A code SQL cannot call gives 50.
int16_t CallBuiltIn(uint8_t group, uint8_t number, std::span<const TZadVariant* const> arguments,
                    const TZadBuiltInCall& call, TZadVariant& result, WideString& errorText);

// The interpreter behind a function's solver; null when the session runs
// another.
TZadCoreSolver* CoreSolverOf(TZadSolver* solver);

// ---- Argument readers ----

WideString ValueText(const TZadVariant& value);
TZadTimeStamp ValueTimeStamp(const TZadVariant& value);
int64_t ValueInteger(const TZadVariant& value);
double ValueReal(const TZadVariant& value);
// A count for the text operations: clamped to 32 bits.
int32_t ValueCount(const TZadVariant& value);

}  // namespace zad
