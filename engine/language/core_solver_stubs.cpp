// The interpreter's handlers whose bodies come with their own parts of the
// language: the table, record and index families. Until then each stops the
// evaluation with 187 ("Dieses Funktionsmerkmal wird nicht unterstützt"); a
// part that builds a handler moves it out of here.

#include "engine/language/core_solver.h"

namespace zad {
namespace {

void NotBuilt(TZadCoreSolver& solver, std::u16string_view name) {
    solver.SetError(kErrNotSupported, name);
}

}  // namespace

void TZadCoreSolver::RecordFunctions(TZadVariant&) {
    NotBuilt(*this, u"RecordFunctions");
}

void TZadCoreSolver::IndexFunctions(TZadVariant&) {
    NotBuilt(*this, u"IndexFunctions");
}

void TZadCoreSolver::TableFunctions(TZadVariant&) {
    NotBuilt(*this, u"TableFunctions");
}

}  // namespace zad
