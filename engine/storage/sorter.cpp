/*
 * Collects byte items, orders them with a merge sort on linked lists and reads them back one by
 * one. NewItem links an item into both chains, Sort rewrites only the order links and rewinds the
 * cursor, and Read moves the cursor along them. Clear frees through the allocation chain, which
 * sorting leaves untouched. PushState and PopState swap the whole set of lists out and in, so a
 * comparison may itself use the sorter.
 */
#include "engine/storage/sorter.h"

#include <cstring>
#include <new>

namespace zad {

// Header of one item; its bytes follow it in the same allocation.
struct alignas(std::max_align_t) TZadSorter::Item {
    Item* nextAlloc;
    Item* nextOrder;
    size_t size;

    // The struct's alignment also rounds up its size, so the bytes after it start aligned for any
    // ordinary type.
    uint8_t* Bytes() { return reinterpret_cast<uint8_t*>(this + 1); }
};

TZadSorter::~TZadSorter() {
    Clear();
}

uint8_t* TZadSorter::NewItem(size_t n) {
    if (IsFull()) return nullptr;
    void* memory = ::operator new(sizeof(Item) + n);
    // The links change only after the allocation succeeded; if operator new throws, the lists are
    // as before.
    Item* item = new (memory) Item{alloc_head_, nullptr, n};
    alloc_head_ = item;
    if (order_head_ == nullptr) {
        order_head_ = item;
        cursor_ = item;
    } else {
        order_tail_->nextOrder = item;
    }
    order_tail_ = item;
    ++item_count_;
    return item->Bytes();
}

bool TZadSorter::Add(const void* data, size_t n) {
    uint8_t* bytes = NewItem(n);
    if (bytes == nullptr) return false;
    if (n > 0) std::memcpy(bytes, data, n);
    return true;
}

// Returns the new head of a chain that ends in null. The halves differ by at most one item, so the
// recursion is only about log2(n) deep. Items 3 1 2 deal into A = 3 2 and B = 1; A sorts to 2 3,
// and the merge gives 1 2 3.
TZadSorter::Item* TZadSorter::SortChain(Item* head, TZadSortCompare compare, void* context) {
    if (head == nullptr || head->nextOrder == nullptr) return head;

    // Deal alternately: 1st, 3rd, ... to A; 2nd, 4th, ... to B.
    Item* a = nullptr;
    Item* b = nullptr;
    Item** aTail = &a;
    Item** bTail = &b;
    bool toA = true;
    for (Item* item = head; item != nullptr;) {
        Item* next = item->nextOrder;
        // A reference to the chosen tail pointer, so that the assignment to tail below advances
        // that half and not a local copy.
        Item**& tail = toA ? aTail : bTail;
        *tail = item;
        tail = &item->nextOrder;
        toA = !toA;
        item = next;
    }
    *aTail = nullptr;
    *bTail = nullptr;

    a = SortChain(a, compare, context);
    b = SortChain(b, compare, context);

    Item* result = nullptr;
    Item** tail = &result;
    while (a != nullptr && b != nullptr) {
        // taken refers to a or b itself, so stepping it past the item removes that item from its
        // half.
        Item*& taken = compare(context, b->Bytes(), a->Bytes(), user_data_, CompareFlag) ? b : a;
        *tail = taken;
        tail = &taken->nextOrder;
        taken = taken->nextOrder;
    }
    *tail = a != nullptr ? a : b;
    return result;
}

void TZadSorter::Sort(TZadSortCompare compare, void* context) {
    order_head_ = SortChain(order_head_, compare, context);
    // The merge does not track the last item, so the tail is found by walking; NewItem needs it to
    // append after a sort.
    order_tail_ = order_head_;
    while (order_tail_ != nullptr && order_tail_->nextOrder != nullptr) {
        order_tail_ = order_tail_->nextOrder;
    }
    cursor_ = order_head_;
}

void TZadSorter::Read(void* buffer) {
    if (cursor_ == nullptr) {
        end_flag_ = true;
        return;
    }
    if (cursor_->size > 0) std::memcpy(buffer, cursor_->Bytes(), cursor_->size);
    cursor_ = cursor_->nextOrder;
}

void TZadSorter::Clear() {
    for (Item* item = alloc_head_; item != nullptr;) {
        Item* next = item->nextAlloc;
        item->~Item();
        ::operator delete(item);
        item = next;
    }
    alloc_head_ = order_head_ = order_tail_ = cursor_ = nullptr;
    item_count_ = 0;
    end_flag_ = false;
}

void TZadSorter::PushState() {
    const Chains chains{alloc_head_, order_head_, order_tail_, cursor_, item_count_};
    // The saved items stay allocated and are now reachable only through the stack entry, so each
    // push needs its pop. CompareFlag is not part of the saved state.
    stack_.Push(&chains, sizeof chains);
    stack_.Push(&user_data_, sizeof user_data_);
    stack_.Push(&end_flag_, sizeof end_flag_);
    alloc_head_ = order_head_ = order_tail_ = cursor_ = nullptr;
    item_count_ = 0;
    user_data_ = nullptr;
    end_flag_ = false;
}

void TZadSorter::PopState() {
    Clear();
    Chains chains{};
    // Popped in the reverse order of the pushes in PushState; the two must change together.
    stack_.Pop(&end_flag_, sizeof end_flag_);
    stack_.Pop(&user_data_, sizeof user_data_);
    stack_.Pop(&chains, sizeof chains);
    alloc_head_ = chains.allocHead;
    order_head_ = chains.orderHead;
    order_tail_ = chains.orderTail;
    cursor_ = chains.cursor;
    item_count_ = chains.count;
}

}  // namespace zad
