#pragma once
// A name index over a list: the position of a name without regard to case,
// answering exactly what a walk from the front comparing with
// rtl::AnsiSameText answers (the first of equal names, umlauts folded as
// there).
//
// The list's owner keeps it in step: Add for a name appended at the end,
// Invalidate for anything else (a removal, a move, a rename); an invalid
// index is built again from the whole list on the next search. The index
// keeps views of the names: they must stay unchanged and in place until the
// next Invalidate.

#include <cstdint>
#include <string_view>
#include <vector>

namespace db {

class TNameIndex {
public:
    bool Valid() const { return valid_; }
    void Invalidate();
    // Starts a valid index of an empty list.
    void Reset();
    // The name at position (one more than the last one's); a name already
    // in the index keeps its first position.
    void Add(std::string_view name, int position);
    // The first position of name, or -1.
    int Find(std::string_view name) const;

private:
    struct Slot {
        std::string_view name;
        uint32_t hash = 0;
        int position = -1;
    };
    static uint32_t Hash(std::string_view name);
    void Grow();
    // The slot of name, or the empty slot where it belongs.
    size_t SlotOf(std::string_view name, uint32_t hash) const;

    std::vector<Slot> slots_;
    size_t used_ = 0;
    bool valid_ = false;
};

}  // namespace db
