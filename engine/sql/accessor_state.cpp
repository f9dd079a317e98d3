// The record accessor: its state on the session's stack, the relation's
// notices, the choice of an index for a condition, marks, full-text results
// and copies of another accessor's position.

#include <algorithm>
#include <cstring>

#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/db_context.h"
#include "engine/sql/relation_lock.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zad_stack.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// A saved state is two blocks on the stack. The body, pushed first:
//
//   index file name (name length bytes) | upper bound | lower bound | key
//                                         (key size bytes each)
//
// and the header, pushed last so that it is popped first:
//
//    0  int32  key size
//    4  int16  index number
//    6  uint8  access kind
//    7  uint8  loaded
//    8  int32  position
//   12  int32  record number
//   16  int32  name length
//   20  int32  body size
constexpr size_t kHeaderSize = 24;
// What a saved key may measure: a key buffer never comes near it.
constexpr int32_t kMaxSavedKeySize = 1 << 16;
// Push cuts longer names to this length and pop refuses a greater one. A cut name equals no full
// index name, so such a state comes back in physical order.
constexpr size_t kMaxSavedName = 255;

}  // namespace

// ---- State stack -------------------------------------------------------------------------

TZadAccessor::TSavedState TZadAccessor::CaptureState() const {
    TSavedState state;
    state.KeySize = keySize_;
    state.IndexNo = indexNo_;
    state.AccessKind = accessKind_;
    state.Loaded = loaded_;
    state.Position = position_;
    state.RecNo = recNo_;
    if (accessKind_ == kIndexOrder) {
        if (const TZadIndexFile* file = relation_.GetIndexFile(indexNo_)) {
            state.IndexName = file->IndexName();
        }
    }
    state.Lower = lower_;
    state.Upper = upper_;
    state.Key = key_;
    return state;
}

// Restores in a fixed order: the record first, because the fallback builds its key from it, then
// the access kind, then the key size, and last the key and bounds, which need buffers of the right
// size.
void TZadAccessor::ApplyState(const TSavedState& state) {
    markSlot_ = -1;
    recNo_ = state.RecNo;
    position_ = state.Position;
    Invalidate();
    int16_t index = -1;
    if (state.AccessKind == kIndexOrder) {
        // The index by name: a drop in between renumbers the slots.
        for (int16_t n = 0; n < kIndexSlotTableSize; ++n) {
            const TZadIndexFile* file = relation_.GetIndexFile(n);
            // The key size must match as well as the name, because the saved key and bounds are
            // raw bytes laid out for keys of that length.
            if (file != nullptr && file->IndexName() == state.IndexName &&
                file->KeyBufferSize() == state.KeySize) {
                index = n;
                break;
            }
        }
        if (index < 0) {
            // The index is gone: the saved record, in physical order.
            accessKind_ = kPhysicalOrder;
            indexNo_ = kNoIndexNumber;
            // Outside index order the key is just the record number, so four bytes are enough. The
            // saved bounds and position belonged to the lost index and are not carried over.
            ResizeKeys(4);
            SetKeyRecNo(key_.data(), recNo_);
            position_ = -1;
            return;
        }
    }
    accessKind_ = state.AccessKind;
    // The slot found by name is used, not the saved number. If the index moved from slot 3 to slot
    // 2 in the meantime, the accessor continues on 2.
    indexNo_ = state.AccessKind == kIndexOrder ? index : kNoIndexNumber;
    ResizeKeys(state.KeySize);
    // Copies no more than the smaller of the two sizes, so a saved key can never run past the
    // buffer that ResizeKeys has just set up.
    const auto restore = [this](std::vector<uint8_t>& target, const std::vector<uint8_t>& saved) {
        std::copy_n(saved.begin(), std::min(saved.size(), target.size()), target.begin());
    };
    restore(key_, state.Key);
    restore(lower_, state.Lower);
    restore(upper_, state.Upper);
}

void TZadAccessor::PushState() {
    if (TZadServices* services = GetServices()) PushStateOn(services->Stack);
}

void TZadAccessor::PopState() {
    if (TZadServices* services = GetServices()) PopStateFrom(services->Stack);
}

// The key and both bounds must each measure KeySize bytes, because the pop recomputes the body
// size from the header. With a 5-byte name and 12-byte keys the body is 5 + 3 * 12 = 41 bytes, and
// any other total is rejected there.
void TZadAccessor::PushStateOn(TZadStack& stack) {
    const TSavedState state = CaptureState();
    const AnsiString name = state.IndexName.substr(0, kMaxSavedName);
    std::vector<uint8_t> body;
    body.reserve(name.size() + 3 * static_cast<size_t>(state.KeySize));
    body.insert(body.end(), name.begin(), name.end());
    body.insert(body.end(), state.Upper.begin(), state.Upper.end());
    body.insert(body.end(), state.Lower.begin(), state.Lower.end());
    body.insert(body.end(), state.Key.begin(), state.Key.end());
    uint8_t header[kHeaderSize] = {};
    TzfMemory::WriteInteger(header, 0, state.KeySize);
    // The index number is stored low byte first, and the pop joins the bytes the same way. A
    // negative number survives: -1 is stored as FF FF and the cast to int16_t gives -1 again.
    header[4] = static_cast<uint8_t>(state.IndexNo & 0xFF);
    header[5] = static_cast<uint8_t>((state.IndexNo >> 8) & 0xFF);
    header[6] = state.AccessKind;
    header[7] = state.Loaded ? 1 : 0;
    TzfMemory::WriteInteger(header, 8, state.Position);
    TzfMemory::WriteInteger(header, 12, state.RecNo);
    TzfMemory::WriteInteger(header, 16, static_cast<int32_t>(name.size()));
    TzfMemory::WriteInteger(header, 20, static_cast<int32_t>(body.size()));
    stack.Push(body.data(), body.size());
    stack.Push(header, sizeof header);
}

void TZadAccessor::PopStateFrom(TZadStack& stack) {
    uint8_t header[kHeaderSize] = {};
    stack.Pop(header, sizeof header);
    const int32_t keySize = TzfMemory::ReadInteger(header, 0);
    const int32_t nameLength = TzfMemory::ReadInteger(header, 16);
    const int32_t bodySize = TzfMemory::ReadInteger(header, 20);
    // The key size is bounded before it is multiplied, so 3 * keySize cannot overflow, and nothing
    // is allocated from a header that fails a test.
    const bool sane = keySize >= 4 && keySize <= kMaxSavedKeySize && nameLength >= 0 &&
                      static_cast<size_t>(nameLength) <= kMaxSavedName &&
                      bodySize == nameLength + 3 * keySize;
    std::vector<uint8_t> body(sane ? static_cast<size_t>(bodySize) : 0);
    uint8_t none = 0;
    // The body is popped even when the header was refused, so each call makes the same two pops
    // that a push made pushes. An empty vector may have a null data pointer, hence the spare byte.
    stack.Pop(body.empty() ? &none : body.data(), body.size());
    TSavedState state;
    state.RecNo = TzfMemory::ReadInteger(header, 12);
    if (!sane) {
        // Not a state this accessor saved: it reads that record physically.
        state.AccessKind = kPhysicalOrder;
        state.KeySize = 4;
        state.Key.assign(4, 0);
        state.Lower.assign(4, 0);
        state.Upper.assign(4, 0);
        ApplyState(state);
        return;
    }
    state.KeySize = keySize;
    state.IndexNo = static_cast<int16_t>(header[4] | header[5] << 8);
    state.AccessKind = header[6];
    state.Loaded = header[7] != 0;
    state.Position = TzfMemory::ReadInteger(header, 8);
    auto at = body.begin();
    // The parts are cut out in the order in which PushStateOn joined them: name, upper bound,
    // lower bound, key. A change of order there must be repeated here.
    state.IndexName.assign(at, at + nameLength);
    at += nameLength;
    state.Upper.assign(at, at + keySize);
    at += keySize;
    state.Lower.assign(at, at + keySize);
    at += keySize;
    state.Key.assign(at, at + keySize);
    ApplyState(state);
}

// Takes the two blocks in the same order as PopStateFrom, header first, but asks for no bytes of
// the body and leaves the accessor as it is.
void TZadAccessor::DiscardState(TZadStack& stack) {
    uint8_t header[kHeaderSize] = {};
    stack.Pop(header, sizeof header);
    uint8_t none = 0;
    stack.Pop(&none, 0);
}

// ---- Notices of the relation -------------------------------------------------------------

void TZadAccessor::RecordDeleted(int32_t recNo, int32_t second) {
    if (deleting_ != 0 && recNo == deleting_) deletionNoticed_ = true;
    if (recNo == recNo_) {
        const int32_t count = relation_.GetRecordCount();
        switch (accessKind_) {
            case kBookmarkOrder: {
                // The neighbour is looked up while the deleted record is still in the list; its
                // mark is removed only further down. The next mark is preferred, then the prior
                // one, and without either the position is reset.
                const int32_t slot = marks_->IndexOf(recNo);
                int32_t next = slot >= 0 ? marks_->NextIndex(slot) : -1;
                if (next < 0 && slot >= 0) next = marks_->PriorIndex(slot);
                if (next >= 0) {
                    MoveTo(marks_->GetItem(next));
                } else {
                    ResetPosition();
                }
                break;
            }
            case kIndexOrder: {
                TZadIndexFile* file = ActiveIndex();
                // The search runs on a copy, so key_ keeps its old value until the key found has
                // been accepted. Without an index file the result counts as not found.
                stepKey_ = key_;
                const int16_t found = file != nullptr ? file->FindKey(stepKey_.data()) : 1;
                // A key past the upper bound is not accepted, since it would take the accessor out
                // of its range. IndexLast is then tried instead, and if that fails too the
                // position is reset.
                const bool beyond =
                    found == 0 && UpperSet() &&
                    relation_.KeyOutOfRange(indexNo_, nullptr, stepKey_.data(), upper_.data());
                if (found == 0 && !beyond) {
                    key_ = stepKey_;
                    recNo_ = KeyRecNo(key_.data());
                    position_ = -1;
                    Invalidate();
                } else if (IndexLast() < 0) {
                    ResetPosition();
                }
                break;
            }
            default:
                if (count > 0) {
                    // An engine table's accessor goes on to the next number;
                    // a result set's stays where it is.
                    const int32_t next = relation_.IsResultSet() ? recNo : recNo + 1;
                    // The target is capped at the record count. With 4 records left, deleting
                    // number 5 gives 6 as the next number, which becomes 4.
                    MoveTo(std::min(next, count));
                } else {
                    ResetPosition();
                }
                break;
        }
    }
    // The record numbered second now goes by recNo, so whatever refers to it is renumbered. If 3
    // is deleted and second is 10, an accessor on 10 is now on 3. This comes after the move above,
    // which may itself have landed on second.
    if (second > 0) {
        if (recNo_ == second) {
            recNo_ = recNo;
            Invalidate();
        }
        if (editRecNo_ == second) editRecNo_ = recNo;
        if (savedRecNo_ == second) savedRecNo_ = recNo;
        if (KeyRecNo(key_.data()) == second) SetKeyRecNo(key_.data(), recNo);
    }
    // The deleted record's mark must go before second's mark takes over its number; the other way
    // round, this call would remove the renumbered mark.
    marks_->Remove(recNo);
    if (second > 0) {
        const int32_t slot = marks_->IndexOf(second);
        if (slot >= 0) marks_->SetItem(slot, recNo);
    }
    markSlot_ = -1;
    if (OnRecordDeleted) OnRecordDeleted(recNo, second);
}

// The buffer is invalidated only if the current record changed, but the event is raised for a
// change to any record.
void TZadAccessor::RecordModified(int32_t recNo, int32_t) {
    if (recNo == recNo_) Invalidate();
    if (OnRecordChanged) OnRecordChanged();
}

void TZadAccessor::DataChanged() {
    Invalidate();
    if (OnRecordChanged) OnRecordChanged();
}

void TZadAccessor::TableEmptied() {
    ResetPosition();
    marks_->Clear();
    fullTextResult_.reset();
    if (OnEmptied) OnEmptied();
}

// Only ever withdraws permission and never grants it, so an earlier refusal in allowed stands. The
// default accessor does not object; IndexDropped moves it to physical order instead.
void TZadAccessor::CanDropIndex(int16_t index, bool& allowed) {
    if (InIndexOrder() && indexNo_ == index && !IsDefaultAccessor()) allowed = false;
}

void TZadAccessor::IndexDropped(int16_t index) {
    if (!InIndexOrder()) return;
    if (indexNo_ == index) {
        SetAccess(kPhysicalOrder, kNoIndexNumber);
    } else if (indexNo_ > index) {
        // Slots above the dropped one move down by one: after index 2 is dropped, an accessor on 3
        // is on 2, and one on 1 stays.
        --indexNo_;
    }
}

// ---- Choosing an index for a condition ---------------------------------------------------

int16_t TZadAccessor::AnalyseOnIndex(std::string& code, int16_t index) {
    SetAccess(kIndexOrder, index);
    // If the accessor did not end up on the requested index, the candidate scores 0 and cannot be
    // chosen.
    if (!InIndexOrder() || indexNo_ != index) return 0;
    TZadServices* services = GetServices();
    TZadSolver* solver = services != nullptr ? services->Solver() : nullptr;
    if (solver == nullptr) return 0;
    // The analysis puts its range on the accessor of the relation in the
    // solver's context: a context of this accessor alone.
    TZadDbContext own(&session_, *this);
    // The solver receives the code by a reference it may write through, and the caller passes the
    // same string for the next candidate, so each run works on a copy.
    std::string copy = code;
    uint16_t usage = 0;
    int16_t error = 0;
    // Clears the score of the previous candidate, which could otherwise be returned as this one's.
    solver->ClearIndexAnalysisResult();
    {
        TZadFlagScope analysis(solver->IndexAnalysis, 1);
        if (auto* core = dynamic_cast<TZadCoreSolver*>(solver)) {
            core->EvaluateConditionInContext(0, copy, usage, error, &own, kModeCheck);
        } else {
            solver->EvaluateCondition(0, copy, usage, error, kModeCheck);
        }
    }
    // The accessor outlives this local context, so the tie between them is undone before own goes
    // out of scope.
    own.DetachAccessors();
    return error > 0 ? int16_t{0} : solver->GetIndexAnalysisResult();
}

void TZadAccessor::ChooseIndex(std::string& code) {
    // The order on entry is noted first, because each analysis below switches the accessor to its
    // candidate.
    const uint8_t kind = accessKind_;
    const int16_t index = indexNo_;
    std::vector<int16_t> candidates;
    // Physical order and index 0 leave the choice open to every index that loads. Any other index
    // in use stays the sole candidate, and other access kinds have none.
    if (kind == kPhysicalOrder || (kind == kIndexOrder && index == 0)) {
        // The count itself is included: with GetIndexCount at 3, slots 0, 1, 2 and 3 are tried, as
        // far as the slot table reaches.
        for (int16_t n = 0; n <= relation_.GetIndexCount() && n < kIndexSlotTableSize; ++n) {
            if (relation_.EnsureIndexLoaded(n)) candidates.push_back(n);
        }
    } else if (kind == kIndexOrder) {
        candidates.push_back(index);
    }
    int16_t best = 0;
    int16_t bestIndex = -1;
    std::vector<uint8_t> bestLower;
    std::vector<uint8_t> bestUpper;
    for (const int16_t candidate : candidates) {
        const int16_t score = AnalyseOnIndex(code, candidate);
        // Only a strictly better score wins, so a tie goes to the lower slot: scores of 2, 5 and 5
        // on slots 0, 1 and 2 choose slot 1. A score of 0 never wins.
        if (score > best) {
            best = score;
            bestIndex = candidate;
            // The bounds are copied at once, because the next analysis works on the same accessor.
            // They are set again after the winning index has been selected.
            bestLower = lower_;
            bestUpper = upper_;
        }
    }
    if (best >= 1) {
        SetAccess(kIndexOrder, bestIndex);
        SetRange(bestIndex, bestLower.data(), bestUpper.data());
        return;
    }
    // Without a winner the accessor would stay on the last candidate tried, so one that came in on
    // index 3 is put back on 3.
    SetAccess(kind == kPhysicalOrder ? 0 : kind, kind == kIndexOrder ? index : kNoIndexNumber);
}

void TZadAccessor::SetConditionRange(std::span<const uint8_t> conditionCode) {
    if (InMarksOrder()) return;
    ClearRange();
    std::string code(conditionCode.begin(), conditionCode.end());
    ChooseIndex(code);
}

int16_t TZadAccessor::ChooseIndexForFilter(std::u16string_view text) {
    // Bounds already set are left alone, and the filter then selects no index.
    if (InMarksOrder() || LowerSet() || UpperSet()) return 0;
    TZadServices* services = GetServices();
    TZadCoder* coder = services != nullptr ? services->Coder() : nullptr;
    if (coder == nullptr) return 0;
    TZadTableSet tables;
    std::string code;
    const int16_t compiled =
        coder->Compile(0, static_cast<int16_t>(relNo_), WideString(text), tables, code);
    // Only a negative compile result reaches the caller. A return of 0 does not tell whether an
    // index was chosen.
    if (compiled < 0) return compiled;
    ChooseIndex(code);
    return 0;
}

// ---- Marks and full-text results ---------------------------------------------------------

int16_t TZadAccessor::SortMarks(std::u16string_view fieldList) {
    int16_t result = 0;
    if (fieldList.empty()) {
        marks_->Sort();
        marks_->Pack();
    } else {
        result = relation_.SortBookmarks(fieldList, *marks_);
    }
    // Sorting changes which slot a mark sits in, so the remembered slot is dropped. The position
    // depends on the list only in marks order.
    markSlot_ = -1;
    if (InMarksOrder()) position_ = -1;
    return result;
}

std::unique_ptr<TZadBookmarkList> TZadAccessor::ReplaceMarks(
    std::unique_ptr<TZadBookmarkList> marks) {
    // A null argument becomes an empty list, because other methods use marks_ without testing it.
    // The caller receives the former list and owns it.
    if (marks == nullptr) marks = std::make_unique<TZadBookmarkList>();
    std::swap(marks, marks_);
    markSlot_ = -1;
    if (InMarksOrder()) position_ = -1;
    return marks;
}

void TZadAccessor::SetFullTextResult(std::unique_ptr<TZadFulltextResult> result) {
    fullTextResult_ = std::move(result);
}

// ---- Copies of another accessor ----------------------------------------------------------

void TZadAccessor::AssignFrom(TZadAccessor& source, int32_t mode) {
    // Both accessors must belong to the same relation, since record numbers, index slots and
    // buffer sizes are taken over unconverted.
    if (&source == this || &source.relation_ != &relation_) return;
    walk_.Valid = false;
    SizeBuffers();
    source.SizeBuffers();
    // Modes 1 and 2 also take over the order, key, bounds and marks. Any other mode copies only
    // the record and its buffers, and this accessor keeps its own order.
    if (mode == 1 || mode == 2) {
        state_ = source.state_;
        editRecNo_ = source.editRecNo_;
        savedRecNo_ = source.savedRecNo_;
        accessKind_ = source.accessKind_;
        indexNo_ = source.indexNo_;
        keySize_ = source.keySize_;
        key_ = source.key_;
        lower_ = source.lower_;
        upper_ = source.upper_;
        stepKey_.assign(static_cast<size_t>(keySize_), 0);
        marks_->Assign(*source.marks_);
    }
    recNo_ = source.recNo_;
    position_ = source.position_;
    markSlot_ = -1;
    NoCurrent = source.NoCurrent;
    // The source's current buffers are copied into this accessor's own storage and the pointers
    // are set to that storage, so the two never share a buffer.
    std::copy_n(source.readBuffer_, recordSize_, ownRead_.data());
    std::copy_n(source.editBuffer_, recordSize_, ownEdit_.data());
    readBuffer_ = ownRead_.data();
    editBuffer_ = ownEdit_.data();
    readSwapped_ = false;
    loaded_ = source.loaded_;
    ClearPending();
    pending_ = source.pending_;
    // An accessor that kept its own index needs a key built for the new record, as the source's
    // key may belong to another index. In modes 1 and 2 the index key was copied above; outside
    // index order the key is just the record number.
    if (mode != 1 && mode != 2 && InIndexOrder()) {
        KeyOfRecord(recNo_);
    } else if (!InIndexOrder()) {
        SetKeyRecNo(key_.data(), recNo_);
    }
}

}  // namespace zad
