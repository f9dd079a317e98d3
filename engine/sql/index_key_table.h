#pragma once
// The entries of one index, read once in index order and kept in memory,
// found by the bytes that decide their key fields' equality: for a join that
// looks up one key of the index for every row of another relation, where a
// search of the tree for each row would cost more than reading it once.
//
// A run of entries with equal key fields lies in the table as in the index
// (by record number), so stepping through a run gives the rows a range
// [key with record number 1, key with the highest record number] of the
// index gives, in the same order.
//
// What the table holds is right while the index's tree keeps the generation
// it had when the table read it (TZadBTree::Generation) and its storage the
// change stamp (which also moves when another session's tree on the same
// file changes a page); the reader checks both inside the relation's read
// lock, where a write of another process shows, before each use.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zad {

class TZadIndexFile;
class TZadKeyComparer;
class TZadRelation;

class TZadIndexKeyTable {
public:
    TZadIndexKeyTable();
    ~TZadIndexKeyTable();
    TZadIndexKeyTable(const TZadIndexKeyTable&) = delete;
    TZadIndexKeyTable& operator=(const TZadIndexKeyTable&) = delete;

    // Most entries a table reads: a larger index is searched in its tree.
    static constexpr int32_t kMaxEntries = 2000000;

    // Whether the table holds what index n of the relation holds now (or
    // knows that it cannot hold it).
    bool IsCurrent(TZadRelation& relation, int16_t n) const;
    // Reads index n of the relation whole; the caller holds the relation's
    // read lock. The table is then current for the tree's generation, usable
    // or not: not when the key fields' equality is not a matter of bytes
    // (TZadKeyComparer::HasEqualityBytes), the index has more than
    // kMaxEntries entries, or a read fails.
    void Load(TZadRelation& relation, int16_t n);
    // The entries whose key fields equal those of the key buffer, as
    // [first, end); false when the table is unusable or the key has a NULL
    // field (the tree decides then).
    bool Find(const uint8_t* key, int32_t& first, int32_t& end);
    // The index's key buffer size, as the table read it.
    int32_t KeySize() const { return keySize_; }
    // Entry i: a key buffer of KeySize bytes.
    const uint8_t* Entry(int32_t i) const {
        return entries_.data() + static_cast<size_t>(i) * static_cast<size_t>(keySize_);
    }

private:
    void Clear();
    // Whether the file's tree still has the generation and its storage the
    // change stamp the table read.
    bool TreeUnchanged(TZadIndexFile& file) const;

    TZadIndexFile* file_ = nullptr;
    uint64_t generation_ = 0;
    uint64_t stamp_ = 0;
    bool usable_ = false;
    int32_t keySize_ = 0;
    // The key fields of the index as the table read it.
    std::unique_ptr<TZadKeyComparer> comparer_;
    std::vector<uint8_t> entries_;
    // The runs of entries with equal fields: each one's equality bytes
    // (runBytes_ apiece, side by side), found through an open-addressed hash
    // table. A slot holds the run's entries [First, End) beside its number
    // + 1 (0: free) and a tag: the bytes themselves when they fit in it,
    // else bits of their hash. A look-up reads one slot, no second array.
    struct TSlot {
        uint32_t Tag = 0;
        uint32_t Run = 0;
        int32_t First = 0;
        int32_t End = 0;
    };
    int32_t runBytes_ = -1;
    std::vector<uint8_t> runKeys_;
    std::vector<TSlot> slots_;
    // Eight bits for each slot, a run's hash setting one of them: a key
    // whose bit is clear has no run, known without reading a slot. The
    // slots of a large table lie mostly outside the processor's caches, the
    // far smaller filter in them, and many keys of a join may find nothing.
    std::vector<uint64_t> filter_;
    int filterShift_ = 64;
    std::string probe_;

    // The bytes' hash; the tag is its upper half.
    uint64_t HashOf(const uint8_t* bytes) const;
    // The filter bit of a hash.
    size_t FilterBit(uint64_t hash) const;
    // The slot of the bytes: the run's, or the free one where it goes.
    size_t SlotOf(const uint8_t* bytes, uint64_t hash) const;
};

}  // namespace zad
