#pragma once
// Ordered lists of engine objects, optionally owning them.
//
// Invariants:
// - Slots are 0-based and may hold nullptr.
// - An owning list frees an item whenever it leaves the list, except through
//   Extract and ExtractAt, which hand it to the caller. Overwriting a slot
//   with the object it already holds frees nothing.
// - A slot is emptied before its object is freed, so a destructor that looks
//   at the list (or takes itself out of it) sees a consistent list.
// Index arguments outside 0..count-1 raise rtl::EListError.
//
// Neither list copies: two owners of one object would free it twice.

#include <vector>

#include "engine/storage/critical_section.h"
#include "engine/storage/zf_object.h"

namespace zad {

class TzfObjectList : public TzfObject {
public:
    explicit TzfObjectList(bool ownsObjects = true) : owns_objects_(ownsObjects) {}
    ~TzfObjectList() override;
    TzfObjectList(const TzfObjectList&) = delete;
    TzfObjectList& operator=(const TzfObjectList&) = delete;

    bool OwnsObjects() const { return owns_objects_; }
    void SetOwnsObjects(bool ownsObjects) { owns_objects_ = ownsObjects; }

    // Appends obj (which may be nullptr); answers its index.
    int Add(TzfObject* obj);
    // REQUIRES: 0 <= index <= count.
    void Insert(int index, TzfObject* obj);
    void Exchange(int i, int j);

    int GetCapacity() const { return static_cast<int>(items_.capacity()); }
    // REQUIRES: n >= count.
    void SetCapacity(int n);
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Appends empty slots, or deletes items from the end, until the count is n.
    void SetCount(int n);

    // Virtual so a list of one kind of item can answer it typed (covariant).
    virtual TzfObject* GetItem(int index) const {
        CheckIndex(index);
        return items_[static_cast<size_t>(index)];
    }
    // When owning, frees the object in the slot unless it is obj itself.
    void SetItem(int index, TzfObject* obj);
    // First index holding obj, or -1.
    int IndexOf(const TzfObject* obj) const;

    // Removes the slot; frees its item when owning.
    void Delete(int index);
    // Deletes the first occurrence of obj; answers its former index, or -1 and
    // changes nothing when absent.
    int Remove(TzfObject* obj);
    // Take an item out without freeing it. Extract takes the first occurrence
    // of obj and answers it, or nullptr (changing nothing) when obj is absent.
    TzfObject* Extract(TzfObject* obj);
    TzfObject* ExtractAt(int index);

    // Empties the list, freeing every item when owning.
    void Clear();

private:
    void CheckIndex(int index) const {
        if (index < 0 || index >= GetCount()) IndexOutOfBounds(index);
    }
    [[noreturn]] static void IndexOutOfBounds(int index);
    void Free(TzfObject* obj) const {
        if (owns_objects_) delete obj;
    }

    std::vector<TzfObject*> items_;
    bool owns_objects_;
};

// An owning list whose operations each run under the list's own lock.
// Iterating (GetCount, then GetItem) is atomic only when bracketed by
// Acquire and Release.
class TzfSynchronizedObjectList : public TzfObject {
public:
    TzfSynchronizedObjectList() : list_(true) {}
    ~TzfSynchronizedObjectList() override = default;
    TzfSynchronizedObjectList(const TzfSynchronizedObjectList&) = delete;
    TzfSynchronizedObjectList& operator=(const TzfSynchronizedObjectList&) = delete;

    virtual void Acquire() { lock_.Enter(); }
    virtual void Release() { lock_.Leave(); }

    int Add(TzfObject* obj);
    TzfObject* Extract(TzfObject* obj);
    int GetCount();
    TzfObject* GetItem(int index);
    void SetOwnsObjects(bool ownsObjects);

private:
    class Guard;

    // Declared first so it outlives the list: the items are freed before the lock.
    TzfCriticalSection lock_;
    TzfObjectList list_;
};

}  // namespace zad
