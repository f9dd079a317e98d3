#pragma once
// An ordered list of record numbers (the marked records of a cursor, a filter's
// records) whose removals leave holes, so that slot numbers held by a caller
// stay valid while it walks the list.
//
// Slots hold int32 record numbers in insertion order; 0 marks a hole.
//
// Invariants:
//   - Count() is the number of slots above 0 among slots 0..Top()-1 (unless a
//     caller writes holes or entries with SetItem, which leaves Count alone);
//   - the slot Top()-1 is never a hole: trailing holes are trimmed at once;
//   - Capacity() is 1024 at creation and doubles whenever the list is full;
//     the buffer never shrinks.
//
// Slot arguments are checked: a read outside 0..Top()-1 answers as stated, a
// write there changes nothing.

#include <cstdint>
#include <vector>

namespace zad {

class TZadBitArray;

class TZadBookmarkList {
public:
    static constexpr int32_t kInitialCapacity = 1024;

    // Empty with room for kInitialCapacity slots; the hint does not change it.
    explicit TZadBookmarkList(int32_t capacityHint = kInitialCapacity);

    TZadBookmarkList(const TZadBookmarkList&) = delete;
    TZadBookmarkList& operator=(const TZadBookmarkList&) = delete;

    int32_t Count() const { return count_; }
    int32_t Top() const { return top_; }
    int32_t Capacity() const { return static_cast<int32_t>(items_.size()); }

    // Appends r in a new slot. Only record numbers above 0 are entries; any
    // other r changes nothing.
    void Add(int32_t r);
    // Inserts r at slot 0..Top(), moving later slots up. Nothing for r <= 0 or
    // a slot outside that range.
    void Insert(int32_t slot, int32_t r);
    // Turns a slot holding an entry into a hole and trims trailing holes;
    // nothing for any other slot.
    void Delete(int32_t slot);
    void Remove(int32_t r) { Delete(IndexOf(r)); }
    // Adds r when absent, removes it when present.
    void Toggle(int32_t r);

    // The first slot holding r; -1 when absent or r <= 0.
    int32_t IndexOf(int32_t r) const;
    // The 0-based rank of r among the entries up to its slot; -1 when absent.
    int32_t Position(int32_t r) const;

    // The first or last slot that is not a hole; -1 if none.
    int32_t FirstIndex() const;
    int32_t LastIndex() const;
    // The next slot after, or the previous slot before, the given one that is
    // not a hole; -1 if none or when slot lies outside 0..Top()-1.
    int32_t NextIndex(int32_t slot) const;
    int32_t PriorIndex(int32_t slot) const;

    // Reads a slot (0 outside 0..Top()-1) or overwrites one (nothing outside).
    // Neither changes Count().
    int32_t GetItem(int32_t slot) const;
    void SetItem(int32_t slot, int32_t r);

    // The entries that are not holes, ascending (the list unchanged).
    std::vector<int32_t> SortedEntries() const;
    // Removes every slot not above 0, moving later slots down.
    void Pack();
    // Sorts the used slots ascending; holes come first.
    void Sort();
    // Count and Top 0; the buffer is kept.
    void Clear();
    // Clear, then adds every entry of other in its order. Assigning a list to
    // itself keeps its entries (packed).
    void Assign(const TZadBookmarkList& other);
    // Clear, then adds n + 1 for every set bit n, ascending.
    void AssignBits(const TZadBitArray& bits);

private:
    // Makes room for at least `needed` slots by doubling.
    void Reserve(int64_t needed);

    int32_t count_ = 0;
    int32_t top_ = 0;
    std::vector<int32_t> items_;  // size() is the capacity
};

}  // namespace zad
