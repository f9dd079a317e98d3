// The process-wide relation handle table.

#include "engine/language/relation_list.h"

#include <limits>

#include "engine/language/relation.h"

namespace zad {

TRelationList& TRelationList::Instance() {
    // Never destroyed: sessions closed while the program's static objects go
    // (the session list among them) still take their relations out of it.
    static TRelationList* const list = new TRelationList;
    return *list;
}

int32_t TRelationList::MakeHandle(int32_t session, int32_t number) {
    if (number <= 0) return number;
    // Worked out in 64 bits: a pair far outside the sessions and slots would
    // overflow int32, and a wrapped result could name another session's
    // relation.
    const int64_t handle = (int64_t{session} - 1) * kSlotsPerSession + number;
    if (handle < std::numeric_limits<int32_t>::min() ||
        handle > std::numeric_limits<int32_t>::max()) {
        return 0;
    }
    return static_cast<int32_t>(handle);
}

TZadRelation* TRelationList::GetRelation(int32_t handle) const {
    if (!InTable(handle)) return nullptr;
    std::lock_guard lock(mutex_);
    return slots_[handle];
}

void TRelationList::SetRelation(int32_t handle, TZadRelation* relation) {
    if (!InTable(handle)) return;
    std::lock_guard lock(mutex_);
    slots_[handle] = relation;
    if (relation == nullptr) return;
    auto [first, last] = handlesOf_.equal_range(relation);
    for (; first != last; ++first) {
        if (first->second == handle) return;
    }
    handlesOf_.emplace(relation, handle);
}

void TRelationList::ClearSlot(int32_t handle) {
    SetRelation(handle, nullptr);
}

void TRelationList::Forget(const TZadRelation* relation) {
    if (relation == nullptr) return;
    std::lock_guard lock(mutex_);
    // Only the slots it was put in can hold it.
    auto [first, last] = handlesOf_.equal_range(relation);
    for (auto at = first; at != last; ++at) {
        if (slots_[at->second] == relation) slots_[at->second] = nullptr;
    }
    handlesOf_.erase(first, last);
}

bool TRelationList::IsValidHandle(int32_t handle) const {
    if (handle <= 0 || handle > MaxValidHandle()) return false;
    std::lock_guard lock(mutex_);
    TZadRelation* relation = slots_[handle];
    return relation != nullptr && relation->IsOpen();
}

}  // namespace zad
