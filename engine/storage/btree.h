#pragma once
// The engine's ordered-key structure: a B-tree of fixed-length unique keys in
// fixed-size nodes, one node per client page of a storage of the page manager.
//
// The tree never interprets a key. Its owner gives a less-than callback, and
// keys are compared only through it; an owner that needs duplicates makes its
// keys unique itself (an index puts the record number into the key).
//
// Two on-disk forms, chosen by the table level the owner sets: levels 1 to 3
// use 16-bit node numbers and counts, levels 4 and 5 32-bit ones and a magic
// number. All integers little-endian, node numbers and counts signed.
//
// Node 0, the header, levels 4 and 5:
//
//   0  int32  magic 0x00E537AF          16  int32  node count (highest node handed out)
//   4  int16  level                     20  int16  minimum entries per node
//   6  int32  node size                 22  int16  maximum entries per node
//  10  uint16 key length                24  int32  head of the free-node list, 0 = empty
//  12  uint16 entry size (key + 4)      28  2 bytes not written by the tree
//  14  int16  depth (0 = empty tree)    30  ...    user header (the owner's)
//
// Node 0, levels 1 to 3:
//
//   0  uint16 node size                  8  uint16 node count
//   2  uint16 key length                10  int16  minimum entries per node
//   4  uint16 entry size (key + 2)      12  int16  maximum entries per node
//   6  int16  depth                     14  ...    user header, up to node size - 3
//   node size - 2: uint16 head of the free-node list (kept at level 3 only)
//
// Node n >= 1 (levels 1 to 3 in brackets):
//
//   +---------------+---------+---------------------+-----+---------------------+
//   | child 0, 4(2) | count c | child 1 | key 1     | ... | child c | key c     |
//   +---------------+---------+---------------------+-----+---------------------+
//   0               4(2)      6(4)                    entry size each
//
// Child 0 leads to the keys below key 1, child i to the keys between key i
// and key i + 1; all children of a leaf are 0. A free node has count 0 and
// holds minus the next free node in child 0. Counting children from 1 as the
// code does, child 1 is child 0 above and child j >= 2 the child of entry
// j - 1.
//
// Invariants after every completed operation:
// - Node 1 is the root; every leaf lies at depth Depth.
// - Keys ascend by the callback inside a node and across the tree.
// - Every node but the root holds MinEntries to MaxEntries = 2 x MinEntries
//   entries; the root holds 1 to MaxEntries, or 0 once all keys are deleted.
// - The tree is at most kBTreeMaxDepth levels deep.
//
// A damaged file never leads outside the storage: the header is checked on
// open and its depth, node count and free head on every use, each node's count
// when it is loaded and each child number before it is followed, and every
// walk is bounded by the depth or the node count. Next and Prior move only
// strictly forward (backward) in the callback's order, so a scan of a tree
// whose keys are out of order ends after at most as many steps as it has
// keys. Such a fault ends the operation with answer 2 and Error 1 (count,
// order) or 2 (node number, header).
//
// The tree has no lock; its owner brackets every operation with the table's
// read or write access.
//
// Insert leaf. Keys often go in near the last one (an index filled from
// sorted runs, ascending numbers). An Insert that put its key into a leaf
// without a split keeps that leaf, the two parent keys that bound it (the
// nearest below and above its keys on the path from the root) and the
// change stamp. The next Insert uses the leaf instead of descending when the
// stamp and the depth are the same, the key lies strictly between the bounds
// (both compared as a descent compares them, their CompareState kept only
// when the leaf is used) and the leaf has room; it is not split from there.
// Only for an owner whose callback merely clears the state (SetCompare):
// in a sound tree the descent ends in that leaf, at the same slot, so the
// bytes written are the same; and it compares the key with both of its
// neighbours, the leaf's binary search and the bounds do too, and keys equal
// in a leading part of the order lie together, so one of them is such a key
// whenever the descent meets one: the state is cleared in the same cases.
// A key beyond the leaf's last entry is placed after it on that one comparison,
// the one the binary search would end with. ForgetPosition drops the leaf too.
//
// Remembered position. A walk gives Next (Prior) the key the last call
// answered; descending from the root for it again costs a binary search per
// level. So a positioning operation (FindNearest, First, Last, Next, Prior)
// whose answer is an entry of a leaf keeps that leaf (pinned on its path site)
// and the slot, with the storage's change stamp (page_manager.h) of that
// moment. The next Next or Prior steps inside the leaf instead of descending
// when all of these hold:
// - no other operation of this tree came between: every key operation
//   (Insert, Delete, counting, estimating; any that fails) forgets the
//   position first, and only a positioning operation that answers a leaf
//   entry keeps one; Open, Close, CreateTree, Empty, Refresh,
//   DiscardChanges, ReopenShared, SetLevel, SetCompare, SetCompareState and
//   ForgetPosition forget it too (Flush and WriteUserHeader change no node
//   but move the stamp when they cut or write);
// - the storage's change stamp is the same. It moves on every page change
//   marked through any client of the storage, so also another session's
//   tree on the same index file (they share the page cache's storage), and
//   on every refresh (another process committed), discarded change, cut or
//   page-size change of the storage, and when it is opened again;
// - the neighbour lies in the same leaf (else the step descends, once per
//   leaf);
// - the given key equals the remembered entry in the callback's order, tested
//   with the two comparisons a descent ends with when it finds the key:
//   Less(key, entry), then Less(entry, key), on a copy of CompareState that
//   becomes CompareState only when both are false. When the key has the
//   entry's bytes (a walk hands back what it was given) it is equal in any
//   order, and Less(entry, key) alone gives the state.
// Keys are unique in the callback's order, so in a sound tree the descent
// finds that same entry and steps to that same neighbour: the same key and
// answer, and (see TLess) the same CompareState. The stamp is what keeps the
// node the leaf it was: another tree on the storage, or a refresh that reads
// the page again, can make it an inner node (the root of a tree that grew
// deeper, a freed leaf taken for an inner node), whose entry after the key is
// not the key's successor, with a count nobody checked.
//
// The step keeps TakeStep's check, so a damaged leaf whose neighbour does not
// lie strictly beyond the key still ends the walk with answer 2 and Error 1;
// a node's count was checked when the leaf was loaded, and nothing has
// changed it since. In a damaged tree (keys out of order) the two may part:
// the descent may not find a key that lies out of order and answer 1, where
// the step from the position goes on to the entry beside it or meets
// TakeStep's check. Either way every step moves strictly forward (backward),
// so a walk ends after no more steps than the tree has keys.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/client_storage.h"

namespace zad {

constexpr uint32_t kBTreeMagic = 0x00E537AF;
constexpr int kBTreeMaxDepth = 30;
constexpr int32_t kBTreeMinNodeSize = 256;
constexpr int32_t kBTreeMaxNodeSizeShort = 0x4000;  // levels 1 to 3
constexpr int32_t kBTreeMaxNodeSizeLong = 0x1000000;
constexpr int32_t kBTreeMaxNodeShort = 32766;
constexpr int32_t kBTreeMaxNodeLong = 0x3FFFFFFE;
constexpr int32_t kBTreeUserHeaderShort = 14;
constexpr int32_t kBTreeUserHeaderLong = 30;

// Values of TZadBTree::Error.
constexpr int16_t kBTreeOk = 0;
constexpr int16_t kBTreeDamagedNode = 1;   // entry count out of range, a search that never ends,
                                           // or keys out of order
constexpr int16_t kBTreeLoadFailed = 2;    // node not loadable, file missing or damaged
constexpr int16_t kBTreeCreateFailed = 3;  // creating the storage or shrinking it in Empty
constexpr int16_t kBTreeBadNodeSize = 98;
constexpr int16_t kBTreeFull = 171;  // no node number left

// Answers of the key operations.
constexpr uint8_t kBTreeDone = 0;
constexpr uint8_t kBTreeNone = 1;
constexpr uint8_t kBTreeFailed = 2;  // the reason is in Error

class TZadBTree {
public:
    // True when key a sorts before key b. state is the tree's CompareState
    // during searches and a scratch byte while counting duplicates. A step
    // from the remembered position makes only a descent's last two
    // comparisons (the key against its own entry), or only the last when the
    // two have the same bytes, so the callback either never changes state,
    // or leaves a state after comparing two equal keys that does not depend
    // on the state before (the relation's duplicate flag: cleared). Then
    // CompareState ends as after a descent.
    using TLess = bool (*)(const uint8_t* a, const uint8_t* b, void* data, uint8_t& state);

    // The tree owns the storage.
    explicit TZadBTree(std::unique_ptr<TZadClientStorage> storage);
    ~TZadBTree();
    TZadBTree(const TZadBTree&) = delete;
    TZadBTree& operator=(const TZadBTree&) = delete;

    // The table level 1 to 5; set before CreateTree or Open.
    int16_t Level() const { return level_; }
    void SetLevel(int16_t level) {
        level_ = level;
        ForgetPosition();
    }
    int16_t Error() const { return error_; }
    uint8_t CompareState() const { return compare_state_; }
    void SetCompareState(uint8_t state) {
        compare_state_ = state;
        // The insert leaf stays: where a key goes does not depend on it.
        position_ = TPosition{};
    }
    // REQUIRES: set before the first key operation, and again whenever the
    // order the callback gives changes. clearsOnly: the callback changes the
    // state only by setting it to 0 when it compares keys that are equal in
    // a leading part of the order (or never changes it); only then does an
    // Insert use the insert leaf.
    void SetCompare(void* data, TLess less, bool clearsOnly = false) {
        compare_data_ = data;
        less_ = less;
        clears_only_ = clearsOnly;
        ForgetPosition();
    }
    // The next Next or Prior, and the next Insert, descend from the root.
    void ForgetPosition() {
        position_ = TPosition{};
        insert_leaf_ = TInsertLeaf{};
        NewGeneration();
    }
    // A number no tree of the process has had before, renewed by every
    // change of the keys or of what the tree reads or how it orders (insert,
    // delete, empty, header write, create, open, close, refresh, discarded
    // changes, a new compare): while it stays, an in-order walk reads the
    // same keys again, so a reader may keep what it read.
    uint64_t Generation() const { return generation_; }

    // The node size for a new tree of keys of that length at Level: the
    // smallest power-of-two multiple of 4096 that holds one entry plus 8 bytes
    // and at least 39 entries, unless the level's largest node size stops it.
    int32_t NodeSizeFor(int32_t keyLength) const;

    // Creates the storage and an empty tree. The two integers are not used.
    // Error 98 for a node size outside the level's range, one the storage's
    // tiles cannot hold whole, or one without room for two entries; 3 when the
    // storage cannot be made; else 0.
    void CreateTree(const WideString& name, int32_t nodeSize, int32_t keyLength, int32_t = 0,
                    int32_t = 0);
    // Opens an existing tree; 0, or -2 with Error 2 (missing, unreadable or
    // damaged, or of another level). The integer is not used.
    int16_t Open(const WideString& name, bool readOnly, bool exclusive, int32_t = 0);
    // Error 0; drops the sites and closes the storage (unflushed changes go).
    void Close();
    bool IsOpen() const { return storage_->IsOpen(); }

    // Writes the changed nodes (and a cut that Empty made); nothing for a
    // read-only storage. A failure to write raises the page manager's
    // exception.
    void Flush();
    // Makes the tree empty: node count, depth and free head 0, and the
    // storage cut to the header node (the file follows at the next flush;
    // a failure to cut gives Error 3).
    void Empty();
    // Drops every cached page and reads the size again (another process wrote).
    void Refresh();
    // Drops this storage's unflushed changes.
    void DiscardChanges();
    void ReopenShared();

    // Key operations on a buffer of KeyLength bytes; kBTreeDone, kBTreeNone
    // or kBTreeFailed:
    //   Insert       inserted | already there (nothing changed)
    //   Delete       deleted  | not there
    //   FindNearest  key := the first key not less than it | every key is less;
    //                (then the buffer holds the greatest key when there is one)
    //   First, Last  key := the smallest, greatest | the tree has no entries
    //                (kBTreeFailed for a tree of depth 0)
    //   Next, Prior  key := the successor, predecessor | the key is the last,
    //                first, or not in the tree
    uint8_t Insert(const void* key);
    uint8_t Delete(const void* key);
    uint8_t FindNearest(void* key);
    uint8_t First(void* key);
    uint8_t Last(void* key);
    uint8_t Next(void* key);
    uint8_t Prior(void* key);

    // The entries of an in-order walk and the neighbouring pairs that are out
    // of order or equal; both 0 for a tree without nodes. kBTreeDone or
    // kBTreeFailed.
    uint8_t CountEntriesAndDuplicates(int32_t& entries, int32_t& duplicates);
    // The 1-based position of the key: exact for trees of up to 1000 nodes,
    // interpolated from the root above; 0 for a tree without nodes or on error.
    int32_t EstimateKeyPosition(const void* key);

    // Bytes of node 0 from the user header start plus offset. False (and no
    // bytes moved) when the range leaves the user header or the tree is closed.
    bool ReadUserHeader(int32_t offset, void* buffer, int32_t count);
    bool WriteUserHeader(int32_t offset, const void* buffer, int32_t count);
    // Bytes the user header holds.
    int32_t UserHeaderSize() const;

    // Header values; 0 while closed.
    int32_t Depth();
    int32_t NodeCount();
    int32_t NodeSize() const { return node_size_; }
    int32_t KeyLength() const { return key_length_; }
    int32_t EntrySize() const { return entry_size_; }
    int32_t MinEntries() const { return min_entries_; }
    int32_t MaxEntries() const { return max_entries_; }
    TZadClientStorage* Storage() const { return storage_.get(); }

private:
    struct TFound {
        int level = 0;
        int32_t slot = 0;
    };
    // A leaf entry kept after a positioning operation; leaf 0: none.
    struct TPosition {
        int32_t leaf = 0;
        int level = 0;
        int32_t slot = 0;
        uint64_t stamp = 0;
    };

    // The leaf the last Insert put its key into without a split, with the
    // neighbouring keys of its parents that bound it; leaf 0: none.
    struct TInsertLeaf {
        int32_t leaf = 0;
        int32_t depth = 0;
        uint64_t stamp = 0;
        bool has_lower = false;
        bool has_upper = false;
    };

    bool LongForm() const { return level_ >= 4; }
    int32_t MaxNodeSize() const {
        return LongForm() ? kBTreeMaxNodeSizeLong : kBTreeMaxNodeSizeShort;
    }
    int32_t MaxNodeNo() const { return LongForm() ? kBTreeMaxNodeLong : kBTreeMaxNodeShort; }
    // The node places of the form and EntrySize for KeyLength.
    void SetPlaces();
    // Node size inside the level's range, and either a whole fraction or a
    // whole multiple of the storage's tile.
    bool NodeSizeUsable(int32_t nodeSize) const;
    void ReadHeader();
    void WriteHeader();
    void ClearPath();
    // Runs a key operation: the header is checked first; a fault or a page
    // manager failure inside ends it with kBTreeFailed.
    template <class Op>
    uint8_t Run(Op op);

    // Header fields.
    uint8_t* Header();
    int32_t HeaderDepth();
    void SetHeaderDepth(int32_t depth);
    int32_t HeaderNodeCount();
    void SetHeaderNodeCount(int32_t count);
    int32_t HeaderFreeHead();
    void SetHeaderFreeHead(int32_t node);
    // The depth, after checking the header's depth, node count and free head.
    int32_t CheckedDepth();

    // Nodes.
    TZadStoragePageSite& Site(int level);
    // Loads node into path entry level and checks its count.
    uint8_t* LoadNode(int level, int32_t node);
    uint8_t* NodeData(int level);
    int32_t Count(const uint8_t* node) const;
    void SetCount(uint8_t* node, int32_t count) const;
    // Child j (1..count + 1) as stored.
    int32_t RawChild(const uint8_t* node, int32_t j) const;
    void SetChild(uint8_t* node, int32_t j, int32_t child) const;
    // Child j, checked to name a node other than the root and the header.
    int32_t ChildAt(const uint8_t* node, int32_t j);
    uint8_t* Entry(uint8_t* node, int32_t i) const {
        return node + first_entry_ + (i - 1) * entry_size_;
    }
    const uint8_t* Key(const uint8_t* node, int32_t i) const {
        return node + first_entry_ + (i - 1) * entry_size_ + child_size_;
    }
    // Entry i <-> key record (int32 child, key).
    void EntryToRecord(const uint8_t* node, int32_t i, uint8_t* record) const;
    void RecordToEntry(const uint8_t* record, uint8_t* node, int32_t i) const;
    bool Less(const uint8_t* a, const uint8_t* b) {
        return less_(a, b, compare_data_, compare_state_);
    }
    // The number r of entries not greater than key; exact when entry r equals it.
    int32_t SearchNode(const uint8_t* node, const uint8_t* key, bool& exact);
    // Descends from the root: kBTreeDone with the node of an exact match,
    // kBTreeNone with the leaf and the slot after which the key belongs.
    uint8_t Search(const uint8_t* key, TFound& found);
    // Loads the subtree's leftmost (rightmost) leaf into the path from
    // level + 1 down; answers it.
    uint8_t* DescendFirst(int level, int32_t node);
    uint8_t* DescendLast(int level, int32_t node);
    int32_t AllocateNode();
    void FreeNode(uint8_t* data, TZadStoragePageSite& site, int32_t node);
    void Mark(int level) { Site(level).MarkModified(); }
    // Entries in the subtree below the node at level.
    int64_t CountSubtree(int level, int32_t node, int64_t& budget);

    uint8_t DoInsert(const uint8_t* key);
    // The last insert's leaf when the key lies strictly between its bounds
    // and the leaf has room: its level holds the leaf, and found the slot;
    // there when the leaf holds the key already.
    bool InsertLeafHolds(const TInsertLeaf& at, const uint8_t* key, TFound& found, bool& there);
    // Keeps the leaf at Depth that the descent at path_child_ reached.
    void RememberInsertLeaf();
    uint8_t DoDelete(const uint8_t* key);
    uint8_t DoFindNearest(uint8_t* key);
    uint8_t DoNext(uint8_t* key);
    uint8_t DoPrior(uint8_t* key);
    // Next (forward) or Prior: from the position when it holds, else by the
    // descent.
    uint8_t Step(uint8_t* key, bool forward);
    // The step inside the remembered leaf; false (nothing changed, no
    // comparison on CompareState) when the position does not hold for key.
    bool StepInLeaf(const TPosition& at, uint8_t* key, bool forward);
    // Keeps slot of the node at level as the position when that is a leaf.
    void Remember(int level, int32_t slot);
    // Copies the neighbour to into key after checking that it lies after
    // (forward) or before the key; Error 1 when it does not.
    void TakeStep(uint8_t* key, const uint8_t* to, bool forward);

    std::unique_ptr<TZadClientStorage> storage_;
    void NewGeneration();
    uint64_t generation_ = 0;
    int16_t level_ = 0;
    int16_t error_ = kBTreeOk;
    uint8_t compare_state_ = 0;
    void* compare_data_ = nullptr;
    TLess less_ = nullptr;
    bool clears_only_ = false;

    int32_t node_size_ = 0;
    int32_t key_length_ = 0;
    int32_t entry_size_ = 0;
    int32_t min_entries_ = 0;
    int32_t max_entries_ = 0;
    int32_t child_size_ = 4;
    int32_t count_offset_ = 4;
    int32_t first_entry_ = 6;
    int32_t depth_place_ = 14;
    int32_t node_count_place_ = 16;
    int32_t free_head_place_ = 24;

    std::unique_ptr<TZadStoragePageSite> header_site_;
    // Entry 0: the work site (new, sibling and freed nodes); 1..30 the path
    // from the root down.
    std::array<std::unique_ptr<TZadStoragePageSite>, kBTreeMaxDepth + 1> path_;
    std::array<int32_t, kBTreeMaxDepth + 1> path_node_{};
    // The child taken at each level by the last descent.
    std::array<int32_t, kBTreeMaxDepth + 1> path_child_{};
    // Three key records of KeyLength + 4 bytes: int32 child, then the key.
    std::array<std::vector<uint8_t>, 3> records_;
    TPosition position_;
    TInsertLeaf insert_leaf_;
    std::vector<uint8_t> insert_lower_;
    std::vector<uint8_t> insert_upper_;
};

}  // namespace zad
