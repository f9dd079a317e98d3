#include "engine/language/misc_functions.h"

#include <array>

#include "engine/language/core_solver.h"

namespace zad {
namespace {

using TRowGroup = std::span<const TZadMiscRow> (*)();

// Every group of rows; a file that serves more numbers adds its group here.
constexpr TRowGroup kMiscRowGroups[] = {
    &DateTimeMiscRows,
    &NumberMiscRows,
    &TextFileMiscRows,
    &MemoBlobMiscRows,
};

// The handlers by number, built once from the groups.
const std::array<TZadMiscHandler, 256>& HandlerTable() {
    static const std::array<TZadMiscHandler, 256> table = [] {
        std::array<TZadMiscHandler, 256> handlers{};
        for (TRowGroup group : kMiscRowGroups) {
            for (const TZadMiscRow& row : group()) handlers[row.Number] = row.Handler;
        }
        return handlers;
    }();
    return table;
}

}  // namespace

TZadMiscHandler FindMiscHandler(uint8_t number) {
    return HandlerTable()[number];
}

void TZadCoreSolver::MiscFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    const TZadMiscHandler handler = FindMiscHandler(number);
    if (handler == nullptr) {
        SetError(kErrNotSupported, u"MiscFunctions");
        return;
    }
    handler(*this, number, result);
}

}  // namespace zad
