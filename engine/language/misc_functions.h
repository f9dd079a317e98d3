#pragma once
// The rows of the built-in group 0xCF (207), the catalogue's collection of
// everything else. TZadCoreSolver::MiscFunctions reads the function number
// and calls the row's handler, which reads the arguments and sets the
// result by the handler convention of core_solver.h. A number without a row
// stops the evaluation with 187.
//
// Each file that serves numbers of the group keeps its rows in a group of
// its own and lists it in kMiscRowGroups (misc_functions.cpp); a number
// belongs to one row only.

#include <cstdint>
#include <span>

#include "engine/storage/zad_variant.h"

namespace zad {

class TZadCoreSolver;

// number: the function number already read.
using TZadMiscHandler = void (*)(TZadCoreSolver& solver, uint8_t number, TZadVariant& result);

struct TZadMiscRow {
    uint8_t Number;
    TZadMiscHandler Handler;
};

// Today and Now (core_solver_dates.cpp).
std::span<const TZadMiscRow> DateTimeMiscRows();
// The text, number and bit functions (core_solver_numbers.cpp).
std::span<const TZadMiscRow> NumberMiscRows();
// The in-memory text and the handle count (core_solver_text_files.cpp).
std::span<const TZadMiscRow> TextFileMiscRows();
// Memos, blobs, arrays, the system, objects and programs
// (core_solver_memos.cpp).
std::span<const TZadMiscRow> MemoBlobMiscRows();

// The handler of a number; null when no row serves it.
TZadMiscHandler FindMiscHandler(uint8_t number);

}  // namespace zad
