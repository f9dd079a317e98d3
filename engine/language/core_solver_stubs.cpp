// The interpreter's handlers whose bodies come with their own parts of the
// language: the built-in families, the calls of procedures, members and OLE
// objects and ExecMacro. Until then each stops the evaluation with 187
// ("Dieses Funktionsmerkmal wird nicht unterstützt"); a part that builds a
// handler moves it out of here.

#include "engine/language/core_solver.h"

namespace zad {
namespace {

void NotBuilt(TZadCoreSolver& solver, std::u16string_view name) {
    solver.SetError(kErrNotSupported, name);
}

}  // namespace

void TZadCoreSolver::PrintFunctions(TZadVariant&) {
    NotBuilt(*this, u"PrintFunctions");
}

void TZadCoreSolver::CallMember(uint8_t, TZadVariant&) {
    NotBuilt(*this, u"CallMember");
}

void TZadCoreSolver::CallOleMember(TZadVariant&) {
    NotBuilt(*this, u"CallOleMember");
}

void TZadCoreSolver::ExecMacro(TZadVariant&) {
    NotBuilt(*this, u"ExecMacro");
}

void TZadCoreSolver::CallUserProcedure(uint16_t, TZadVariant&) {
    NotBuilt(*this, u"CallUserProcedure");
}

}  // namespace zad
