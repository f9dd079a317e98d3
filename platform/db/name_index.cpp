/*
 * Maps names to list positions with a hash table that resolves collisions by stepping to the next
 * slot. Add() and Find() both go through SlotOf(), which compares upper-cased bytes. Find() does
 * not look at valid_: the owner checks Valid() first and, if needed, rebuilds with Reset() and one
 * Add() per name.
 */
#include "platform/db/name_index.h"

#include <array>

#include "platform/rtl/ansi_text.h"

namespace db {
namespace {

constexpr size_t kFirstSlots = 16;

// The upper-case form of every byte, as rtl::AnsiUpperChar gives it: names
// compare here as rtl::AnsiSameText compares them, a table look-up a byte.
using TUpperTable = std::array<uint8_t, 256>;

const TUpperTable& UpperTable() {
    static const TUpperTable table = [] {
        TUpperTable t{};
        for (size_t b = 0; b < t.size(); ++b) {
            t[b] = static_cast<uint8_t>(rtl::AnsiUpperChar(static_cast<char>(b)));
        }
        return t;
    }();
    return table;
}

bool SameText(const TUpperTable& upper, std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (upper[static_cast<uint8_t>(a[i])] != upper[static_cast<uint8_t>(b[i])]) return false;
    }
    return true;
}

}  // namespace

void TNameIndex::Invalidate() {
    valid_ = false;
}

void TNameIndex::Reset() {
    // Empties the slots but keeps their number, so a rebuild need not grow the table again.
    for (Slot& slot : slots_) slot = Slot{};
    used_ = 0;
    valid_ = true;
}

uint32_t TNameIndex::Hash(std::string_view name) {
    // FNV-1a over the upper-case forms, so names equal without regard to
    // case hash alike.
    const TUpperTable& upper = UpperTable();
    uint32_t hash = 2166136261u;
    for (char ch : name) {
        hash ^= upper[static_cast<uint8_t>(ch)];
        hash *= 16777619u;
    }
    return hash;
}

size_t TNameIndex::SlotOf(std::string_view name, uint32_t hash) const {
    const TUpperTable& upper = UpperTable();
    // Works as a remainder because the slot count is a power of two: 16, then doubled. The loop
    // ends because at least half the slots are empty.
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].position >= 0) {
        const Slot& slot = slots_[i];
        if (slot.hash == hash && SameText(upper, slot.name, name)) return i;
        i = (i + 1) & mask;
    }
    return i;
}

void TNameIndex::Grow() {
    std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
        // The stored hash is reused, but the slot must be sought anew because the mask has
        // changed.
        if (slot.position >= 0) slots_[SlotOf(slot.name, slot.hash)] = slot;
    }
}

void TNameIndex::Add(std::string_view name, int position) {
    // Keeps the table at most half full: the eighth name still fits 16 slots (8 * 2 = 16), the
    // ninth doubles them to 32.
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const uint32_t hash = Hash(name);
    Slot& slot = slots_[SlotOf(name, hash)];
    if (slot.position >= 0) return;
    slot = Slot{name, hash, position};
    ++used_;
}

int TNameIndex::Find(std::string_view name) const {
    // Before the first Add() there are no slots at all, and SlotOf() would read outside the
    // vector.
    if (used_ == 0) return -1;
    return slots_[SlotOf(name, Hash(name))].position;
}

}  // namespace db
