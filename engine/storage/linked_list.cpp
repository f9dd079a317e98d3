#include "engine/storage/linked_list.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/storage/sanitizer_poison.h"

namespace zad {
namespace {

constexpr size_t kNodeAlign = 8;
constexpr size_t kFirstBlockNodes = 64;
constexpr size_t kMaxBlockNodes = 8192;

size_t RoundUp(size_t n, size_t to) {
    return (n + to - 1) / to * to;
}

}  // namespace

// The item follows the two links directly; Node is two pointers, so the item
// starts 8-byte aligned.
static_assert(sizeof(void*) * 2 % kNodeAlign == 0);

TDoubleLinkedList::TDoubleLinkedList(int32_t itemSize)
    : itemSize_(std::max(itemSize, 0)),
      stride_(RoundUp(sizeof(Node) + static_cast<size_t>(itemSize_), kNodeAlign)) {}

TDoubleLinkedList::~TDoubleLinkedList() {
    // Blocks go back to the heap unpoisoned.
    for (const Block& block : blocks_) ZAD_UNPOISON(block.data.get(), block.bytes);
}

void* TDoubleLinkedList::ItemOf(Node* node) const {
    return reinterpret_cast<std::byte*>(node) + sizeof(Node);
}

TDoubleLinkedList::Node* TDoubleLinkedList::NewNode() {
    Node* node;
    if (free_ != nullptr) {
        node = free_;
        ZAD_UNPOISON(node, stride_);
        free_ = node->next;
    } else {
        if (blockUsed_ == blockNodes_) {
            // The blocks a cleared list kept are handed out again first.
            if (!blocks_.empty() && blockInUse_ + 1 < blocks_.size()) {
                ++blockInUse_;
            } else {
                // Blocks grow from 64 nodes to 8192, so short lists stay small.
                const size_t nodes = blocks_.empty()
                                         ? kFirstBlockNodes
                                         : std::min(blocks_.back().bytes / stride_ * 2, kMaxBlockNodes);
                const size_t bytes = nodes * stride_;
                blocks_.push_back(Block{std::make_unique_for_overwrite<std::byte[]>(bytes), bytes});
                ZAD_POISON(blocks_.back().data.get(), bytes);
                blockInUse_ = blocks_.size() - 1;
            }
            blockNodes_ = blocks_[blockInUse_].bytes / stride_;
            blockUsed_ = 0;
        }
        std::byte* raw = blocks_[blockInUse_].data.get() + blockUsed_++ * stride_;
        ZAD_UNPOISON(raw, stride_);
        node = new (raw) Node;
    }
    node->prev = nullptr;
    node->next = nullptr;
    return node;
}

void TDoubleLinkedList::FreeNode(Node* node) {
    node->next = free_;
    free_ = node;
    // The link stays readable for NewNode; a stale item access is caught.
    ZAD_POISON(static_cast<std::byte*>(ItemOf(node)), stride_ - sizeof(Node));
}

void TDoubleLinkedList::Insert(const void* item) {
    Node* node = NewNode();
    if (itemSize_ > 0) std::memcpy(ItemOf(node), item, static_cast<size_t>(itemSize_));
    ++count_;
    if (current_ == nullptr) {
        node->prev = tail_;
        if (tail_ != nullptr) {
            tail_->next = node;
        } else {
            head_ = node;
        }
        tail_ = node;
        index_ = count_;
        return;
    }
    node->next = current_;
    node->prev = current_->prev;
    if (current_->prev != nullptr) {
        current_->prev->next = node;
    } else {
        head_ = node;
    }
    current_->prev = node;
    ++index_;
}

void* TDoubleLinkedList::CurrentItem() {
    return current_ ? ItemOf(current_) : nullptr;
}

const void* TDoubleLinkedList::CurrentItem() const {
    return current_ ? ItemOf(current_) : nullptr;
}

void TDoubleLinkedList::DeleteCurrent() {
    Node* node = current_;
    if (node == nullptr) return;
    if (node->prev != nullptr) {
        node->prev->next = node->next;
    } else {
        head_ = node->next;
    }
    if (node->next != nullptr) {
        node->next->prev = node->prev;
    } else {
        tail_ = node->prev;
    }
    current_ = node->next;
    --count_;
    FreeNode(node);
}

void TDoubleLinkedList::First() {
    current_ = head_;
    index_ = 0;
}

void TDoubleLinkedList::Last() {
    current_ = tail_;
    index_ = count_ > 0 ? count_ - 1 : 0;
}

void TDoubleLinkedList::Next() {
    if (current_ == nullptr) {
        First();
        return;
    }
    current_ = current_->next;
    ++index_;
}

void TDoubleLinkedList::Prior() {
    if (current_ == nullptr) {
        Last();
        return;
    }
    current_ = current_->prev;
    index_ = current_ != nullptr ? index_ - 1 : count_;
}

void TDoubleLinkedList::MoveTo(int32_t i) {
    if (i == index_ || i < 0 || i > count_) return;
    if (i == count_) {
        current_ = nullptr;
        index_ = count_;
        return;
    }
    // Walk from whichever of the head, the tail and the current node is
    // nearest; the position reached is the same as stepping from the current
    // node.
    Node* node = head_;
    int32_t at = 0;
    int64_t distance = i;
    if (int64_t{count_} - 1 - i < distance) {
        node = tail_;
        at = count_ - 1;
        distance = at - i;
    }
    if (current_ != nullptr && std::abs(int64_t{i} - index_) < distance) {
        node = current_;
        at = index_;
    }
    for (; at < i; ++at) node = node->next;
    for (; at > i; --at) node = node->prev;
    current_ = node;
    index_ = i;
}

void TDoubleLinkedList::Clear() {
    // Every node lives in a block, so forgetting the nodes deletes them all.
    // The blocks stay for the next fill (a result set refilled on every run
    // of its statement): freeing and growing them again on every run costs
    // more than the rows. The destructor gives them back.
    for (const Block& block : blocks_) ZAD_POISON(block.data.get(), block.bytes);
    blockInUse_ = 0;
    blockNodes_ = blocks_.empty() ? 0 : blocks_.front().bytes / stride_;
    blockUsed_ = 0;
    free_ = nullptr;
    head_ = tail_ = current_ = nullptr;
    count_ = 0;
    index_ = 0;
}

TDoubleLinkedList::Node* TDoubleLinkedList::SortChain(Node* head, int32_t n, AfterFunc after,
                                                      void* context) const {
    if (n < 2) return head;
    const int32_t firstCount = n / 2;
    Node* cut = head;
    for (int32_t k = 1; k < firstCount; ++k) cut = cut->next;
    Node* second = cut->next;
    cut->next = nullptr;
    Node* a = SortChain(head, firstCount, after, context);
    Node* b = SortChain(second, n - firstCount, after, context);
    // Take the second half's front only when the first half's sorts after
    // it, so equal items keep their order.
    Node front{nullptr, nullptr};
    Node* last = &front;
    while (a != nullptr && b != nullptr) {
        if (after(context, ItemOf(a), ItemOf(b))) {
            last->next = b;
            b = b->next;
        } else {
            last->next = a;
            a = a->next;
        }
        last = last->next;
    }
    last->next = a != nullptr ? a : b;
    return front.next;
}

void TDoubleLinkedList::Sort(AfterFunc after, void* context) {
    if (after != nullptr && count_ > 1) {
        head_ = SortChain(head_, count_, after, context);
        Node* prev = nullptr;
        for (Node* node = head_; node != nullptr; node = node->next) {
            node->prev = prev;
            prev = node;
        }
        tail_ = prev;
    }
    First();
}

}  // namespace zad
