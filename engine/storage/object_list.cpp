/*
 * Keeps an ordered vector of object pointers and decides at each removal whether the object is
 * deleted as well. Delete, Remove and a shrinking SetCount go through ExtractAt and then Free,
 * while SetItem and Clear call Free themselves. Free reads the ownership flag at that moment, so
 * changing the flag also affects items already stored. The synchronized list forwards each call to
 * an inner list while a Guard holds the lock.
 */
#include "engine/storage/object_list.h"

#include <string>
#include <utility>

#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

[[noreturn]] void ListError(const char* what, int value) {
    throw rtl::EListError(std::string(what) + " (" + std::to_string(value) + ")");
}

}  // namespace

TzfObjectList::~TzfObjectList() {
    Clear();
}

void TzfObjectList::IndexOutOfBounds(int index) {
    ListError("List index out of bounds", index);
}

int TzfObjectList::Add(TzfObject* obj) {
    items_.push_back(obj);
    return GetCount() - 1;
}

void TzfObjectList::Insert(int index, TzfObject* obj) {
    // An index equal to the count is allowed and appends: with 3 items, 3 is accepted and 4
    // raises.
    if (index < 0 || index > GetCount()) ListError("List index out of bounds", index);
    items_.insert(items_.begin() + index, obj);
}

void TzfObjectList::Exchange(int i, int j) {
    CheckIndex(i);
    CheckIndex(j);
    std::swap(items_[i], items_[j]);
}

void TzfObjectList::SetCapacity(int n) {
    // The count is at least 0, so this also refuses a negative n before the cast to size_t.
    if (n < GetCount()) ListError("List capacity out of bounds", n);
    items_.reserve(static_cast<size_t>(n));
}

void TzfObjectList::SetCount(int n) {
    // Shrinking from 5 to 3 deletes index 4, then 3. The count is read afresh on each pass because
    // a destructor may itself take items out.
    if (n < 0) ListError("List count out of bounds", n);
    while (GetCount() > n) Delete(GetCount() - 1);
    items_.resize(static_cast<size_t>(n), nullptr);
}

void TzfObjectList::SetItem(int index, TzfObject* obj) {
    CheckIndex(index);
    TzfObject* old = std::exchange(items_[index], obj);
    if (old != obj) Free(old);
}

int TzfObjectList::IndexOf(const TzfObject* obj) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i] == obj) return static_cast<int>(i);
    }
    return -1;
}

void TzfObjectList::Delete(int index) {
    Free(ExtractAt(index));
}

int TzfObjectList::Remove(TzfObject* obj) {
    const int index = IndexOf(obj);
    if (index >= 0) Delete(index);
    return index;
}

TzfObject* TzfObjectList::Extract(TzfObject* obj) {
    const int index = IndexOf(obj);
    // For a nullptr obj the answer is nullptr either way, yet the first empty slot, if there is
    // one, is removed.
    if (index < 0) return nullptr;
    items_.erase(items_.begin() + index);
    return obj;
}

TzfObject* TzfObjectList::ExtractAt(int index) {
    CheckIndex(index);
    TzfObject* obj = items_[index];
    items_.erase(items_.begin() + index);
    return obj;
}

void TzfObjectList::Clear() {
    // Destructors run by the loop see an empty list, and anything they add lands in the new vector
    // and stays.
    std::vector<TzfObject*> items = std::exchange(items_, {});
    for (TzfObject* obj : items) Free(obj);
}

// Holds the list's lock for one operation through its virtual Acquire and Release.
class TzfSynchronizedObjectList::Guard {
public:
    // If Acquire throws, the destructor does not run, so Release is not called without a lock.
    explicit Guard(TzfSynchronizedObjectList& list) : list_(list) { list_.Acquire(); }
    ~Guard() { list_.Release(); }
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;

private:
    TzfSynchronizedObjectList& list_;
};

int TzfSynchronizedObjectList::Add(TzfObject* obj) {
    Guard guard(*this);
    return list_.Add(obj);
}

TzfObject* TzfSynchronizedObjectList::Extract(TzfObject* obj) {
    Guard guard(*this);
    return list_.Extract(obj);
}

int TzfSynchronizedObjectList::GetCount() {
    Guard guard(*this);
    return list_.GetCount();
}

TzfObject* TzfSynchronizedObjectList::GetItem(int index) {
    // The guard also releases the lock when a bad index raises.
    Guard guard(*this);
    return list_.GetItem(index);
}

void TzfSynchronizedObjectList::SetOwnsObjects(bool ownsObjects) {
    Guard guard(*this);
    list_.SetOwnsObjects(ownsObjects);
}

}  // namespace zad
