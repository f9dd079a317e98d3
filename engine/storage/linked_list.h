#pragma once
// A doubly linked list of fixed-size items with a current position and a
// stable merge sort: the row store of result sets.
//
// Each node is laid out as
//
//   +------+------+----------------------+
//   | prev | next | item (ItemSize bytes) |
//   +------+------+----------------------+
//
// and nodes come from blocks of many nodes each, so a list of millions of rows
// does not make millions of allocations. A deleted node goes back to a free
// list of the same list; Clear keeps the blocks for the next fill, the
// destructor gives them back. Item
// addresses are aligned to 8 bytes and stay valid until their node is deleted.
//
// Position: the list is either on a node (Index() 0..Count()-1) or past the
// end (Index() == Count(), no current node).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace zad {

class TDoubleLinkedList {
public:
    // Answers whether the item `first` sorts strictly after `second`.
    using AfterFunc = bool (*)(void* context, const void* first, const void* second);

    // Empty, Index 0. A negative item size counts as 0.
    explicit TDoubleLinkedList(int32_t itemSize);
    ~TDoubleLinkedList();

    TDoubleLinkedList(const TDoubleLinkedList&) = delete;
    TDoubleLinkedList& operator=(const TDoubleLinkedList&) = delete;

    int32_t ItemSize() const { return itemSize_; }
    int32_t Count() const { return count_; }
    int32_t Index() const { return index_; }

    // Inserts a copy of item (ItemSize bytes) before the current node, which
    // stays current (Index + 1); past the end, appends at the tail and stays
    // past the end (Index = the new count).
    void Insert(const void* item);
    // The current node's item; null past the end.
    void* CurrentItem();
    const void* CurrentItem() const;
    // Unlinks and frees the current node; the following node becomes current
    // with the same Index. Nothing past the end.
    void DeleteCurrent();

    void First();
    // The tail; Index Count - 1 (0 when empty).
    void Last();
    // Past the end: back to First; otherwise the next node (past the end after
    // the tail).
    void Next();
    // Past the end: Last; otherwise the previous node (past the end before the
    // head).
    void Prior();
    // Moves to index i, 0..Count() (Count() is past the end); nothing for any
    // other i.
    void MoveTo(int32_t i);

    // Deletes every node; Index 0. The node storage stays for reuse.
    void Clear();
    // Stable merge sort by `after`, then First. Nothing is reordered without a
    // callback.
    void Sort(AfterFunc after, void* context);

private:
    struct Node {
        Node* prev;
        Node* next;
    };

    Node* NewNode();
    void FreeNode(Node* node);
    void* ItemOf(Node* node) const;
    Node* SortChain(Node* head, int32_t n, AfterFunc after, void* context) const;

    int32_t itemSize_;
    size_t stride_;  // bytes per node, a multiple of 8
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* current_ = nullptr;
    int32_t count_ = 0;
    int32_t index_ = 0;

    // Node storage.
    struct Block {
        std::unique_ptr<std::byte[]> data;
        size_t bytes;
    };
    std::vector<Block> blocks_;
    size_t blockInUse_ = 0;  // the block nodes are handed out of
    size_t blockNodes_ = 0;  // nodes in that block (0: no block yet)
    size_t blockUsed_ = 0;   // nodes handed out of that block
    Node* free_ = nullptr;   // deleted nodes, chained by next
};

}  // namespace zad
