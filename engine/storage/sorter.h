#pragma once
// A list of byte items sorted by a caller's comparison: the merge sorter of a
// session.
//
// Each item is a separately allocated copy of its bytes on two chains: the
// allocation chain (for freeing) and the order chain (insertion order until
// sorted). Sorting relinks the order chain and never moves bytes.
//
// Sort deals the chain alternately into two halves (1st, 3rd, ... item to A;
// 2nd, 4th, ... to B), sorts each and merges them, asking whether B's first
// item comes strictly before A's. Equal items keep A before B within one
// merge, so the sort is not stable overall: four equal items a b c d come
// out a c b d.
//
// Life: empty -> filling (Add, NewItem) -> sorted (Sort) -> reading (Read
// until AtEnd) -> Clear or PopState. Items added after a sort go to the end
// of the order chain. A sort inside a sort is bracketed by PushState and
// PopState, which save the lists on the session's stack.
//
// An item limit (none by default) lets a caller sort in batches: once the
// sorter holds that many items it is full, and adding takes nothing until it
// is cleared. The limit is the caller's to set and to restore; PushState and
// PopState leave it alone.

#include <cstddef>
#include <cstdint>

#include "engine/storage/zad_stack.h"

namespace zad {

// True when x must come strictly before y. flag is the sorter's CompareFlag:
// the caller sets it before Sort and reads what the comparisons left in it
// after (an index build learns so whether two keys tied).
using TZadSortCompare = bool (*)(void* context, const uint8_t* x, const uint8_t* y, void* userData,
                                 uint8_t& flag);

class TZadSorter {
public:
    // stack: the session's stack, not owned; it must outlive the sorter.
    explicit TZadSorter(TZadStack& stack) : stack_(stack) {}
    // Frees the current items. States still saved on the stack are the
    // caller's to pop.
    ~TZadSorter();
    TZadSorter(const TZadSorter&) = delete;
    TZadSorter& operator=(const TZadSorter&) = delete;

    // A fresh item of n bytes appended at the end; the first item of an empty
    // sorter also becomes the cursor. nullptr, and no item, when full.
    uint8_t* NewItem(size_t n);
    // False, and nothing added, when full.
    bool Add(const void* data, size_t n);
    void SetUserData(void* userData) { user_data_ = userData; }

    // Sorts the order chain and sets the cursor to its first item.
    void Sort(TZadSortCompare compare, void* context);
    // Copies the cursor's item into buffer (which must hold its bytes) and
    // advances; with no item left sets the end flag and copies nothing.
    void Read(void* buffer);
    bool AtEnd() const { return cursor_ == nullptr; }
    // Set when a Read found no item.
    bool EndFlag() const { return end_flag_; }

    void Clear();

    // 0: no limit.
    void SetItemLimit(size_t limit) { item_limit_ = limit; }
    size_t ItemLimit() const { return item_limit_; }
    size_t ItemCount() const { return item_count_; }
    bool IsFull() const { return item_limit_ != 0 && item_count_ >= item_limit_; }

    // Handed to every comparison of Sort; see TZadSortCompare.
    uint8_t CompareFlag = 0;
    // Saves the lists, the user data and the end flag on the stack and starts
    // an empty list with the end flag cleared and no user data: a comparison
    // that needs user data sets it again.
    void PushState();
    // Clear, then restores what the matching PushState saved.
    void PopState();

private:
    struct Item;
    struct Chains {
        Item* allocHead;
        Item* orderHead;
        Item* orderTail;
        Item* cursor;
        size_t count;
    };

    Item* SortChain(Item* head, TZadSortCompare compare, void* context);

    TZadStack& stack_;
    Item* alloc_head_ = nullptr;
    Item* order_head_ = nullptr;
    Item* order_tail_ = nullptr;
    Item* cursor_ = nullptr;
    void* user_data_ = nullptr;
    bool end_flag_ = false;
    size_t item_count_ = 0;
    size_t item_limit_ = 0;
};

}  // namespace zad
