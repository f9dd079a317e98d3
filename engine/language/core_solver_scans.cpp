// The record aggregates Sel, LoopRecs, Exists, CountRecs and SumRecs: a scan
// of the context table's records (ScanRecords) when the condition reads that
// table only, a query plan over the linked tables (ScanLinkedRecords)
// otherwise.
//
// Code (byte_code.h): the opcode, the 32-byte set of the tables the
// condition reads, a short text with the condition's code (for SumRecs the
// expression to add), and an optional 71. The short text is copied before
// it runs: the condition evaluator inserts skip marks into what it is
// given, and the enclosing code's positions and count byte must not shift.
//
// Every scan puts back what it changed on every way out, exceptions of the
// layers below included: the accessor's state and order, the read locks, the
// context's state and the solver's flags.

#include <cstring>

#include "engine/language/byte_code.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"

namespace zad {
namespace {

// ScanRecords meets this status when First or Next finds no further record, so it counts as the
// normal end of the loop and becomes 0.
constexpr int16_t kNoRecord = -kErrRecordMissing;

WideString TableText(int64_t n) {
    return u"#" + rtl::AnsiToWide(std::to_string(n));
}

}  // namespace

// Sel goes to SelectCondition, a condition without linked tables to ScanRecords, the rest to
// ScanLinkedRecords. The operands are consumed before the mode is looked at, so Pos ends up behind
// them in a run that does not execute as well.
void TZadCoreSolver::SearchAggregate(uint8_t opcode, TZadVariant& result) {
    // Pos counts from 1. At Pos 9 the 32 bytes of the set are bytes 8 to 39, so a code of 40 bytes
    // just holds them and one of 39 ends in kErrIncomplete.
    if (Pos < 1 || static_cast<size_t>(Pos) - 1 + kTableSetSize > Code.size()) {
        SetError(kErrIncomplete);
        return;
    }
    TZadTableSet tables;
    std::memcpy(tables.Bytes.data(), Code.data() + Pos - 1, kTableSetSize);
    Pos += static_cast<int32_t>(kTableSetSize);
    std::string code = NextShortString();
    if (Error > 0) return;
    Accept(kOpScanSuffix);
    // The value depends on data.
    Usage = std::max<uint16_t>(Usage, 1);
    IZadDbContext* context = GetContext();
    const int16_t primary =
        context != nullptr ? static_cast<int16_t>(context->GetPrimaryTable()) : int16_t{0};
    // The primary table is walked anyway and must not count as linked. With primary table 3, the
    // set {3} becomes empty and selects ScanRecords, while {3, 5} becomes {5} and needs the query
    // plan.
    TableSetExclude(tables, primary);
    if (!IsExecuting() || Error != 0) {
        result.SetInteger(0);
        NotAvailable();
        return;
    }
    int16_t status = 0;
    if (opcode == kOpSel) {
        status = SelectCondition(primary, result, code);
    } else if (TableSetIsEmpty(tables)) {
        status = ScanRecords(opcode, code, result);
    } else {
        status = ScanLinkedRecords(primary, opcode, result, code, tables);
    }
    // The scans return failures as negated codes with the argument in LastErrorText. SetError
    // takes the positive code.
    if (status < 0) SetError(static_cast<int16_t>(-status), WideString(LastErrorText));
}

int16_t TZadCoreSolver::SelectCondition(int16_t, TZadVariant& result, std::string& code) {
    // The quiet run in mode 2 inserts the marks without side effects.
    EvaluateConditionQuietly(ContextObject, code, kModeNotFalse);
    uint16_t usage = 0;
    int16_t error = 0;
    const bool holds = EvaluateCondition(ContextObject, code, usage, error, kModeExecute);
    result.SetInteger(holds ? 1 : 0);
    return error > 0 ? static_cast<int16_t>(-error) : int16_t{0};
}

// Walks the current accessor from First with Next. SumRecs adds the expression's value for each
// record; the other kinds test the condition, and Exists stops at the first hit, the link opcode
// accumulates its aggregates and the rest count. Failures come back negated.
int16_t TZadCoreSolver::ScanRecords(uint8_t kind, std::string& code, TZadVariant& result) {
    IZadDbContext* context = GetContext();
    IZadAccessor* accessor = context != nullptr ? context->GetCurrentAccessor() : nullptr;
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) {
        LastErrorText = TableText(context != nullptr ? context->GetCurrentRelation() : 0);
        return -kErrBadTable;
    }
    TZadFlagScope scan(InRecordScan, 1);
    accessor->PushState();
    // The guards unwind in reverse order of declaration: the access order goes back first, then
    // the read lock is released, then the saved state is popped. An early return needs no cleanup
    // of its own.
    struct TState {
        IZadAccessor& Accessor;
        ~TState() { Accessor.PopState(); }
    } state{*accessor};

    // This run has to come before SetConditionRange, which receives a span over the bytes of code:
    // inserting marks changes the length and can move the buffer.
    int16_t status = EvaluateConditionQuietly(ContextObject, code, kModeNotFalse);
    if (status < 0) return status;
    const TZadTableSet own = TableSetOf(accessor->GetRelationNumber());
    if (kind == kOpLink) ResetAggregates(0, own, false);

    status = relation->BeginRead();
    if (status < 0) return status;
    // Built after BeginRead has succeeded, so a refused lock is not released.
    struct TRead {
        TZadRelation& Relation;
        ~TRead() { Relation.EndRead(); }
    } read{*relation};

    // Access kind and index number are captured before the condition range is set, and the
    // destructor selects the same order again.
    struct TOrder {
        IZadAccessor& Accessor;
        uint8_t Kind;
        int16_t Index;
        ~TOrder() {
            switch (Kind) {
                case IZadAccessor::kIndexOrder:
                    Accessor.SetAccess(IZadAccessor::kIndexOrder, Index);
                    break;
                case IZadAccessor::kBookmarkOrder:
                    Accessor.SetAccess(1, Index);
                    break;
                default:
                    Accessor.SetAccess(0, Index);
                    break;
            }
        }
    } order{*accessor, accessor->GetAccessKind(), accessor->GetIndexNumber()};
    accessor->SetConditionRange(
        std::span(reinterpret_cast<const uint8_t*>(code.data()), code.size()));

    // The sum and the count both start from integer 0, which is also the answer when the table has
    // no records.
    result.SetInteger(0);
    status = accessor->First();
    while (status == 0) {
        if (kind == kOpSumRecs) {
            TZadVariant value;
            const int16_t error = EvaluateWhole(ContextObject, code, kModeExecute, value);
            if (error > 0) return static_cast<int16_t>(-error);
            status = Add(result, value);
            if (status < 0) return status;
        } else {
            uint16_t usage = 0;
            int16_t error = 0;
            const bool holds = EvaluateCondition(ContextObject, code, usage, error, kModeExecute);
            if (error > 0) return static_cast<int16_t>(-error);
            if (holds) {
                // The break leaves status at 0, so the method returns success without reading
                // further records.
                if (kind == kOpExists) {
                    result.SetInteger(1);
                    break;
                }
                if (kind == kOpLink) {
                    result.SetInteger(1);
                    status = AccumulateAggregates(own);
                    if (status < 0) return status;
                } else {
                    result.SetInteger(result.Value + 1);
                }
            }
        }
        status = accessor->Next();
    }
    return status == kNoRecord ? int16_t{0} : status;
}

// Does the work of ScanRecords over rows that a query plan combines from the primary and the
// linked tables. Inside the block, error holds positive codes; they are negated after the block
// has given back locks, context state and flags.
int16_t TZadCoreSolver::ScanLinkedRecords(int16_t table, uint8_t opcode, TZadVariant& result,
                                          std::string& code, const TZadTableSet& tables) {
    IZadLocalSession* session = services_ != nullptr ? services_->LocalSession : nullptr;
    IZadDbContext* context = GetContext();
    if (session == nullptr || context == nullptr) {
        LastErrorText = TableText(table);
        return -kErrBadTable;
    }
    double sum = 0.0;
    int64_t count = 0;
    bool found = false;
    int16_t error = 0;
    {
        // Analysis off; the scan's rows are record-scan rows and run.
        TZadFlagScope analysis(IndexAnalysis, 0);
        TZadFlagScope scan(InRecordScan, 1);
        TZadFlagScope run(RunAllowed, 1);
        if (opcode == kOpLink) ResetAggregates(0, tables, false);

        session->SetAdlPrimary(static_cast<uint16_t>(table));
        TZadTableSet locked;
        session->CollectModelRelations(tables, locked);
        const int16_t status = session->ReadLockRelationSet(locked);
        if (status < 0) return status;
        // Refers to the set that was really locked, not to the tables passed in, so lock and
        // unlock match. It is built after the lock was granted.
        struct TUnlock {
            IZadLocalSession& Session;
            const TZadTableSet& Set;
            ~TUnlock() { Session.ReadUnlockRelationSet(Set); }
        } unlock{*session, locked};

        std::unique_ptr<IZadQueryExecutionPlan> plan = session->CreateQueryExecutionPlan();
        if (plan == nullptr) {
            LastErrorText = u"ScanLinkedRecords";
            return -kErrNotSupported;
        }
        // Saved before Build and the row loop move the context's accessors, and restored before
        // the plan is destroyed and the locks are released.
        context->SaveContextState(services_->Stack);
        struct TContextState {
            IZadDbContext& Context;
            TZadStack& Stack;
            ~TContextState() { Context.RestoreContextState(Stack); }
        } contextState{*context, services_->Stack};

        plan->Build(*context, tables);
        IZadAccessor* primary = GetAccessor(table);
        // The plan is told the primary table's current record, or -1 when that table has no
        // accessor.
        plan->StartAt(static_cast<uint16_t>(table), primary != nullptr ? primary->GetRecNo() : -1);
        EvaluateConditionQuietly(ContextObject, code, kModeNotFalse);
        plan->Rewind();
        while (error == 0 && plan->Next()) {
            if (opcode == kOpSumRecs) {
                TZadVariant value;
                error = EvaluateWhole(ContextObject, code, kModeExecute, value);
                if (error > 0) break;
                // A code below zero is no failure here, but it must be cleared, or the loop's test
                // for 0 would end the scan early.
                error = 0;
                // The sum is kept as a double, so a row must yield an integer or a real: rows of 2
                // and 3.5 give 5.5, and a string ends the scan with a type mismatch.
                if (value.Kind != kVariantInteger && value.Kind != kVariantReal) {
                    error = kErrTypeMismatch;
                    LastErrorText = EasyTypeName(static_cast<int16_t>(value.Kind)) + u"->" +
                                    EasyTypeName(kEasyTypeReal);
                    break;
                }
                sum += value.AsFloat();
                continue;
            }
            uint16_t usage = 0;
            const bool holds = EvaluateCondition(ContextObject, code, usage, error, kModeExecute);
            if (error > 0) break;
            error = 0;
            if (!holds) continue;
            ++count;
            found = true;
            if (opcode == kOpLink) {
                const int16_t accumulated = AccumulateAggregates(tables);
                if (accumulated < 0) error = static_cast<int16_t>(-accumulated);
            }
            if (opcode == kOpExists) break;
        }
    }
    if (error > 0) return static_cast<int16_t>(-error);
    // CountRecs and Exists answer with an integer, the sum with a real. Without a matching row
    // these are 0 and 0.0.
    switch (opcode) {
        case kOpLink: {
            const TZadTableSet copy = tables;
            AccumulateAggregates(copy);
            result.SetFloat(found ? 1.0 : 0.0);
            break;
        }
        case kOpExists:
            result.SetInteger(found ? 1 : 0);
            break;
        case kOpCountRecs:
            result.SetInteger(count);
            break;
        default:
            result.SetFloat(sum);
            break;
    }
    return 0;
}

}  // namespace zad
