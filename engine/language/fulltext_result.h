#pragma once
// The records a full-text search found: one bit per record number of the
// relation (record n is bit n - 1), fixed to the record count at creation.

#include <cstdint>
#include <string_view>

#include "engine/storage/bit_array.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/object_list.h"

namespace zad {

class TZadBookmarkList;

// Modes of TZadFulltextResult::MarkBookmarks.
constexpr int32_t kMarkReplace = 1;       // clear the list, then add every hit
constexpr int32_t kMarkToggle = 2;        // toggle every hit
constexpr int32_t kMarkRemoveHits = 3;    // remove every hit
constexpr int32_t kMarkKeepOnlyHits = 6;  // remove every record that is no hit

class TZadFulltextResult : public TzfObject {
public:
    // Hits for records 1..recordCount, all clear; a negative count gives none.
    TZadFulltextResult(std::string_view text, int32_t recordCount,
                       std::u16string_view conditionText);

    // Set or clear record n when it lies in 1..count; others are ignored.
    int32_t Include(int32_t n);
    void Exclude(int32_t n);
    // False outside 1..count.
    bool Contains(int32_t n) const;
    int32_t GetCount() const { return count_; }
    void Clear() { Hits.ClearAll(); }
    void SetAll() { Hits.SetAll(); }

    // Over the shorter of the two arrays.
    void IntersectWith(const TZadFulltextResult& other) { TZadBitArray::AndBits(Hits, other.Hits); }
    void UnionWith(const TZadFulltextResult& other) { TZadBitArray::OrBits(Hits, other.Hits); }
    void IntersectBits(const TZadBitArray& bits) { TZadBitArray::AndBits(Hits, bits); }
    void AssignBits(const TZadBitArray& bits) { TZadBitArray::CopyBits(Hits, bits); }

    // The relevance of record n; every record ranks 0 here.
    int32_t GetRank(int32_t n) const;

    // Applies the hits to the list, walking records 1..count in order (modes
    // above); other modes change nothing.
    void MarkBookmarks(TZadBookmarkList& list, int32_t mode) const;

    AnsiString Text;
    WideString ConditionText;
    TZadBitArray Hits;

private:
    int32_t count_;
};

}  // namespace zad
