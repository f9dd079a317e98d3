/*
 * Keeps accessors in slots indexed by relation number, and beside them an ordered list of numbers
 * and one current number. Lookups by position go through the list to a slot, while lookups by
 * number go to the slot directly. List and slots can differ, since the list can be replaced on its
 * own, so a listed number may have no accessor. SaveState and RestoreState write and read the same
 * layout in opposite order and have to be changed together. At the end, two helpers close read or
 * write brackets for a list of relations.
 */
#include "engine/sql/db_context.h"

#include <algorithm>

#include "engine/language/relation.h"
#include "engine/language/table_sets.h"
#include "engine/sql/accessor.h"
#include "engine/storage/zad_stack.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// The relation list on the stack: 254 16-bit numbers, little-endian, zeros
// after the count.
constexpr size_t kListBytes = 2 * TZadDbContext::kMaxRelations;

}  // namespace

TZadDbContext::TZadDbContext(IZadLocalSession* session, uint8_t flag)
    : session_(session), flag_(flag) {}

TZadDbContext::TZadDbContext(IZadLocalSession* session, TZadAccessor& accessor)
    : session_(session), flag_(0) {
    AddAccessor(accessor);
}

TZadDbContext::~TZadDbContext() {
    Clear();
}

// Clears the plain pointer along with the owned one. For a borrowed accessor Owned is null, so the
// accessor itself is left alone.
void TZadDbContext::Free(TSlot& slot) {
    slot.Accessor = nullptr;
    slot.Owned.reset();
}

void TZadDbContext::Put(TZadAccessor* accessor, std::unique_ptr<TZadAccessor> owned) {
    const uint16_t n = accessor->GetRelationNumber();
    // An owned accessor numbered outside 1..254 is not stored and is destroyed when this call
    // returns.
    if (!ValidNumber(n)) return;
    TSlot& slot = accessors_[n];
    // Adding the same accessor again can hand its ownership to the context but does not take it
    // away. Returning here also keeps Free from destroying the very accessor being added.
    if (slot.Accessor == accessor) {
        if (owned != nullptr) slot.Owned = std::move(owned);
        return;
    }
    // An IndexOfRelation below count_ means that the number is in the list, perhaps through
    // SetRelationList before an accessor came. Replacing an accessor therefore adds no second
    // entry and keeps its place in the order.
    const bool listed = slot.Accessor != nullptr || IndexOfRelation(n) < count_;
    Free(slot);
    slot.Accessor = accessor;
    slot.Owned = std::move(owned);
    if (!listed && count_ < kMaxRelations) list_[static_cast<size_t>(count_++)] = n;
    if (current_ == 0) current_ = n;
}

void TZadDbContext::AddAccessor(std::unique_ptr<TZadAccessor> accessor) {
    // The plain pointer is taken before the move, because the unique_ptr is handed over in the
    // same call. A null accessor is ignored.
    TZadAccessor* held = accessor.get();
    if (held != nullptr) Put(held, std::move(accessor));
}

void TZadDbContext::AddAccessor(TZadAccessor& accessor) {
    Put(&accessor, nullptr);
}

void TZadDbContext::RemoveRelation(uint16_t relationNumber) {
    const int32_t at = IndexOfRelation(relationNumber);
    if (at < count_) {
        // Closes the gap and zeroes the freed last place: taking 7 out of 3, 7, 9 leaves 3, 9, 0
        // with a count of 2.
        std::copy(list_.begin() + at + 1, list_.begin() + count_, list_.begin() + at);
        list_[static_cast<size_t>(--count_)] = 0;
    }
    if (ValidNumber(relationNumber)) Free(accessors_[relationNumber]);
}

void TZadDbContext::Clear() {
    for (TSlot& slot : accessors_) Free(slot);
    list_.fill(0);
    count_ = 0;
    current_ = 0;
}

// The owned accessors come back in ascending relation number, not in list order. Unlike Clear,
// this leaves current_ as it is, and GetCurrentAccessor answers null until an accessor is added
// under that number.
std::vector<std::unique_ptr<TZadAccessor>> TZadDbContext::DetachAccessors() {
    std::vector<std::unique_ptr<TZadAccessor>> owned;
    for (TSlot& slot : accessors_) {
        if (slot.Owned != nullptr) owned.push_back(std::move(slot.Owned));
        slot.Accessor = nullptr;
    }
    list_.fill(0);
    count_ = 0;
    return owned;
}

TZadAccessor* TZadDbContext::GetAccessorOf(uint16_t relationNumber) const {
    return ValidNumber(relationNumber) ? accessors_[relationNumber].Accessor : nullptr;
}

// Replaces the order only; slots and the current relation are untouched. A list of 4, 2, 0, 9
// gives 4, 2.
void TZadDbContext::SetRelationList(std::span<const uint16_t> list) {
    list_.fill(0);
    count_ = 0;
    for (const uint16_t n : list) {
        if (n == 0 || count_ >= kMaxRelations) break;
        list_[static_cast<size_t>(count_++)] = n;
    }
}

uint16_t TZadDbContext::GetItemRelation(int32_t i) const {
    return i >= 0 && i < count_ ? list_[static_cast<size_t>(i)] : uint16_t{0};
}

IZadAccessor* TZadDbContext::GetAccessor(uint16_t relationNumber) {
    return GetAccessorOf(relationNumber);
}

// A position out of range gives relation 0, which has no valid slot, so the answer is null.
IZadAccessor* TZadDbContext::GetItemAccessor(int32_t i) {
    return GetAccessorOf(GetItemRelation(i));
}

IZadAccessor* TZadDbContext::GetCurrentAccessor() {
    return current_ == 0 ? nullptr : GetAccessorOf(current_);
}

uint8_t* TZadDbContext::SwapRecordBuffer(uint16_t relationNumber, uint8_t* record) {
    TZadAccessor* accessor = GetAccessorOf(relationNumber);
    return accessor == nullptr ? nullptr : accessor->SwapRecordBuffer(record);
}

bool TZadDbContext::FindContextColumn(std::u16string_view name, bool searchAll, int32_t& column,
                                      uint16_t& relation) {
    if (session_ == nullptr) return false;
    TZadTableSet own;
    GetRelationSet(own);
    // A bare name reads the current relation's column first (as the SQL
    // nodes' lookup does).
    if (name.find(u'.') == std::u16string_view::npos && TableSetContains(own, current_)) {
        TZadTableSet currentOnly;
        TableSetInclude(currentOnly, current_);
        if (session_->FindQualifiedColumn(name, currentOnly, relation, column)) return true;
    }
    if (session_->FindQualifiedColumn(name, own, relation, column)) return true;
    if (!searchAll) return false;
    uint16_t sourceRelation = 0;
    int32_t sourceColumn = 0;
    // The name is looked up among all open tables, and the column found serves as an origin to
    // match. If it is column 3 of relation 4, and context relation 12 has a column 2 whose source
    // is 4/3, the answer is relation 12, column 2. The first match in list order wins.
    if (!session_->FindQualifiedColumn(name, session_->GetOpenTables(), sourceRelation,
                                       sourceColumn)) {
        return false;
    }
    // A column of a context relation that was taken from that column.
    for (int32_t i = 0; i < count_; ++i) {
        const uint16_t n = list_[static_cast<size_t>(i)];
        TZadAccessor* accessor = GetAccessorOf(n);
        TZadRelation* candidate = accessor != nullptr ? accessor->GetRelation() : nullptr;
        if (candidate == nullptr) continue;
        for (int32_t c = 1; c <= candidate->GetColumnCount(); ++c) {
            const TZadColumnDef* def = candidate->GetColumnDef(c);
            if (def->SourceRelation == sourceRelation && def->SourceColumn == sourceColumn) {
                relation = n;
                column = c;
                return true;
            }
        }
    }
    return false;
}

void TZadDbContext::SaveState(TZadStack& stack) {
    uint8_t current[2] = {static_cast<uint8_t>(current_ & 0xFF),
                          static_cast<uint8_t>(current_ >> 8)};
    stack.Push(current, sizeof current);
    // The list is pushed at its full 508 bytes whatever the count, so the restore can pop a fixed
    // size.
    uint8_t list[kListBytes] = {};
    for (int32_t i = 0; i < count_; ++i) {
        list[2 * i] = static_cast<uint8_t>(list_[static_cast<size_t>(i)] & 0xFF);
        list[2 * i + 1] = static_cast<uint8_t>(list_[static_cast<size_t>(i)] >> 8);
    }
    stack.Push(list, sizeof list);
    // The accessors saved, so that the restore pops exactly these.
    TZadTableSet saved;
    // Goes through the slots and not the list, so an accessor whose number is not listed is saved
    // too.
    for (uint16_t n = 1; n <= kMaxRelations; ++n) {
        if (TZadAccessor* accessor = accessors_[n].Accessor) {
            accessor->PushStateOn(stack);
            TableSetInclude(saved, n);
        }
    }
    stack.Push(saved.Bytes.data(), saved.Bytes.size());
    uint8_t count[4] = {};
    TzfMemory::WriteInteger(count, 0, count_);
    stack.Push(count, sizeof count);
}

// Pops in the reverse of SaveState's order: count, saved set, accessor states from the highest
// number down, list, current relation.
void TZadDbContext::RestoreState(TZadStack& stack) {
    uint8_t countBytes[4] = {};
    stack.Pop(countBytes, sizeof countBytes);
    const int32_t count = std::clamp(TzfMemory::ReadInteger(countBytes, 0), 0, kMaxRelations);
    TZadTableSet saved;
    stack.Pop(saved.Bytes.data(), saved.Bytes.size());
    for (uint16_t n = kMaxRelations; n >= 1; --n) {
        if (!TableSetContains(saved, n)) continue;
        if (TZadAccessor* accessor = accessors_[n].Accessor) {
            accessor->PopStateFrom(stack);
        } else {
            // The state of an accessor that is gone still lies on the stack and has to be taken
            // off, or the pops after it would read the wrong bytes.
            TZadAccessor::DiscardState(stack);
        }
    }
    uint8_t list[kListBytes] = {};
    stack.Pop(list, sizeof list);
    list_.fill(0);
    for (int32_t i = 0; i < count; ++i) {
        list_[static_cast<size_t>(i)] = static_cast<uint16_t>(list[2 * i] | list[2 * i + 1] << 8);
    }
    count_ = count;
    uint8_t current[2] = {};
    stack.Pop(current, sizeof current);
    current_ = static_cast<uint16_t>(current[0] | current[1] << 8);
}

// ---- Relation lists ----------------------------------------------------------------------

namespace {

// Works through the list in order: 3, 0, 5, -1, 8 ends relations 3 and 5 and does not reach 8. A
// failed EndWrite does not stop the loop, so later brackets are still closed; of failures -2 and
// then -7, the answer is -2.
int16_t EndList(IZadLocalSession& session, std::span<const int16_t> list, bool write) {
    const size_t entries = std::min<size_t>(list.size(), TZadDbContext::kMaxRelations);
    int16_t failed = 0;
    for (size_t i = 0; i < entries; ++i) {
        const int16_t n = list[i];
        if (n < 0) break;
        if (n == 0) continue;
        TZadRelation* relation = session.GetRelation(static_cast<uint16_t>(n));
        if (relation == nullptr) continue;
        if (write) {
            const int16_t ended = relation->EndWrite();
            if (failed == 0 && ended < 0) failed = ended;
        } else {
            relation->EndRead();
        }
    }
    return failed;
}

}  // namespace

// The answer is 0 in every case, as EndList notes failures only when writing.
int16_t EndReadList(IZadLocalSession& session, std::span<const int16_t> list) {
    return EndList(session, list, false);
}

int16_t EndWriteList(IZadLocalSession& session, std::span<const int16_t> list) {
    return EndList(session, list, true);
}

}  // namespace zad
