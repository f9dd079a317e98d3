#include "platform/db/name_index.h"

#include "platform/rtl/ansi_text.h"

namespace db {
namespace {

constexpr size_t kFirstSlots = 16;

}  // namespace

void TNameIndex::Invalidate() {
    valid_ = false;
}

void TNameIndex::Reset() {
    for (Slot& slot : slots_) slot = Slot{};
    used_ = 0;
    valid_ = true;
}

uint32_t TNameIndex::Hash(std::string_view name) {
    // FNV-1a over the upper-case forms, so names equal without regard to
    // case hash alike.
    uint32_t hash = 2166136261u;
    for (char ch : name) {
        hash ^= static_cast<uint8_t>(rtl::AnsiUpperChar(ch));
        hash *= 16777619u;
    }
    return hash;
}

size_t TNameIndex::SlotOf(std::string_view name, uint32_t hash) const {
    const size_t mask = slots_.size() - 1;
    size_t i = hash & mask;
    while (slots_[i].position >= 0) {
        const Slot& slot = slots_[i];
        if (slot.hash == hash && rtl::AnsiSameText(slot.name, name)) return i;
        i = (i + 1) & mask;
    }
    return i;
}

void TNameIndex::Grow() {
    std::vector<Slot> old(slots_.empty() ? kFirstSlots : slots_.size() * 2);
    old.swap(slots_);
    for (const Slot& slot : old) {
        if (slot.position >= 0) slots_[SlotOf(slot.name, slot.hash)] = slot;
    }
}

void TNameIndex::Add(std::string_view name, int position) {
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    const uint32_t hash = Hash(name);
    Slot& slot = slots_[SlotOf(name, hash)];
    if (slot.position >= 0) return;
    slot = Slot{name, hash, position};
    ++used_;
}

int TNameIndex::Find(std::string_view name) const {
    if (used_ == 0) return -1;
    return slots_[SlotOf(name, Hash(name))].position;
}

}  // namespace db
