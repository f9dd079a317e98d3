// The interpreter's handlers whose bodies come with their own parts of the
// language: the built-in families, the calls of procedures, members and OLE
// objects, ExecMacro, the record scans and the condition evaluator. Until
// then each stops the evaluation with 187 ("Dieses Funktionsmerkmal wird
// nicht unterstützt"); a part that builds a handler moves it out of here.

#include "engine/language/core_solver.h"

namespace zad {
namespace {

void NotBuilt(TZadCoreSolver& solver, std::u16string_view name) {
    solver.SetError(kErrNotSupported, name);
}

}  // namespace

void TZadCoreSolver::DateTimeFunctions(TZadVariant&) {
    NotBuilt(*this, u"DateTimeFunctions");
}

void TZadCoreSolver::StringFunctions(TZadVariant&) {
    NotBuilt(*this, u"StringFunctions");
}

void TZadCoreSolver::RealFunctions(TZadVariant&) {
    NotBuilt(*this, u"RealFunctions");
}

void TZadCoreSolver::IntegerFunctions(TZadVariant&) {
    NotBuilt(*this, u"IntegerFunctions");
}

void TZadCoreSolver::RecordFunctions(TZadVariant&) {
    NotBuilt(*this, u"RecordFunctions");
}

void TZadCoreSolver::IndexFunctions(TZadVariant&) {
    NotBuilt(*this, u"IndexFunctions");
}

void TZadCoreSolver::TableFunctions(TZadVariant&) {
    NotBuilt(*this, u"TableFunctions");
}

void TZadCoreSolver::TextFileFunctions(TZadVariant&) {
    NotBuilt(*this, u"TextFileFunctions");
}

void TZadCoreSolver::SubstringFunctions(TZadVariant&) {
    NotBuilt(*this, u"SubstringFunctions");
}

void TZadCoreSolver::MiscFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    MemoBlobFunctions(number, result);
}

void TZadCoreSolver::SearchAggregate(uint8_t, TZadVariant&) {
    NotBuilt(*this, u"SearchAggregate");
}

int16_t TZadCoreSolver::ScanRecords(uint8_t, std::string&, TZadVariant&) {
    LastErrorText = u"ScanRecords";
    return static_cast<int16_t>(-kErrNotSupported);
}

bool TZadCoreSolver::EvaluateCondition(int16_t, std::string&, uint16_t& usage, int16_t& error,
                                       uint8_t) {
    usage = 0;
    error = kErrNotSupported;
    LastErrorText = u"EvaluateCondition";
    return false;
}

int16_t TZadCoreSolver::EvaluateConditionQuietly(int16_t contextObject, std::string& code,
                                                 uint8_t kind) {
    TZadFlagScope noAssign(NoAssign, 1);
    uint16_t usage = 0;
    int16_t error = 0;
    EvaluateCondition(contextObject, code, usage, error, kind);
    return error > 0 ? static_cast<int16_t>(-error) : int16_t{0};
}

int16_t TZadCoreSolver::EvaluateConditionOnRecord(int16_t table, uint8_t* recordBuffer,
                                                  uint8_t kind, std::string& code,
                                                  int16_t contextObject) {
    IZadAccessor* accessor = GetAccessor(table);
    if (accessor == nullptr || recordBuffer == nullptr) {
        return EvaluateConditionQuietly(contextObject, code, kind);
    }
    IZadDbContext* context = GetContext();
    if (context == nullptr) return EvaluateConditionQuietly(contextObject, code, kind);
    const auto number = static_cast<uint16_t>(table);
    struct TSwap {
        IZadDbContext& Context;
        uint16_t Table;
        uint8_t* Saved;
        ~TSwap() { Context.SwapRecordBuffer(Table, Saved); }
    } swap{*context, number, context->SwapRecordBuffer(number, recordBuffer)};
    return EvaluateConditionQuietly(contextObject, code, kind);
}

}  // namespace zad
