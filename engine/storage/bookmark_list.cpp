#include "engine/storage/bookmark_list.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "engine/storage/bit_array.h"
#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

// Bit n is bit n mod 8 of byte n div 8, so a word loaded from the bit bytes
// numbers its bits like the bytes only on a little-endian machine.
static_assert(std::endian::native == std::endian::little);

constexpr int64_t kMaxSlots = std::numeric_limits<int32_t>::max();

// The first of slots [begin, end) holding r, or -1. Lists of marked records run
// to millions of slots, so the scan compares a block of slots without an early
// exit (which the compiler turns into vector compares) and only then looks for
// the exact slot.
int32_t FindSlot(const int32_t* slots, int32_t begin, int32_t end, int32_t r) {
    constexpr int32_t kBlock = 16;
    int32_t i = begin;
    for (; end - i >= kBlock; i += kBlock) {
        bool hit = false;
        for (int32_t k = 0; k < kBlock; ++k) hit |= slots[i + k] == r;
        if (hit) break;
    }
    for (; i < end; ++i) {
        if (slots[i] == r) return i;
    }
    return -1;
}

}  // namespace

TZadBookmarkList::TZadBookmarkList([[maybe_unused]] int32_t capacityHint)
    : items_(kInitialCapacity, 0) {}

void TZadBookmarkList::Reserve(int64_t needed) {
    int64_t capacity = static_cast<int64_t>(items_.size());
    if (needed <= capacity) return;
    if (needed > kMaxSlots) throw rtl::EListError("List capacity out of bounds");
    if (capacity == 0) capacity = kInitialCapacity;
    while (capacity < needed) capacity = std::min(capacity * 2, kMaxSlots);
    items_.resize(static_cast<size_t>(capacity), 0);
}

void TZadBookmarkList::Add(int32_t r) {
    if (r <= 0) return;
    Reserve(int64_t{top_} + 1);
    items_[static_cast<size_t>(top_++)] = r;
    ++count_;
}

void TZadBookmarkList::Insert(int32_t slot, int32_t r) {
    if (r <= 0 || slot < 0 || slot > top_) return;
    Reserve(int64_t{top_} + 1);
    int32_t* slots = items_.data();
    std::memmove(slots + slot + 1, slots + slot,
                 static_cast<size_t>(top_ - slot) * sizeof(int32_t));
    slots[slot] = r;
    ++top_;
    ++count_;
}

void TZadBookmarkList::Delete(int32_t slot) {
    if (slot < 0 || slot >= top_ || items_[static_cast<size_t>(slot)] <= 0) return;
    items_[static_cast<size_t>(slot)] = 0;
    --count_;
    while (top_ > 0 && items_[static_cast<size_t>(top_ - 1)] < 1) --top_;
}

void TZadBookmarkList::Toggle(int32_t r) {
    if (r <= 0) return;
    const int32_t slot = IndexOf(r);
    if (slot < 0) {
        Add(r);
    } else {
        Delete(slot);
    }
}

int32_t TZadBookmarkList::IndexOf(int32_t r) const {
    if (r <= 0) return -1;
    return FindSlot(items_.data(), 0, top_, r);
}

int32_t TZadBookmarkList::Position(int32_t r) const {
    const int32_t slot = IndexOf(r);
    if (slot < 0) return -1;
    int32_t rank = 0;
    for (int32_t i = 0; i < slot; ++i) rank += items_[static_cast<size_t>(i)] > 0;
    return rank;
}

int32_t TZadBookmarkList::FirstIndex() const {
    for (int32_t i = 0; i < top_; ++i) {
        if (items_[static_cast<size_t>(i)] != 0) return i;
    }
    return -1;
}

int32_t TZadBookmarkList::LastIndex() const {
    for (int32_t i = top_ - 1; i >= 0; --i) {
        if (items_[static_cast<size_t>(i)] != 0) return i;
    }
    return -1;
}

int32_t TZadBookmarkList::NextIndex(int32_t slot) const {
    if (slot < 0 || slot >= top_) return -1;
    for (int32_t i = slot + 1; i < top_; ++i) {
        if (items_[static_cast<size_t>(i)] != 0) return i;
    }
    return -1;
}

int32_t TZadBookmarkList::PriorIndex(int32_t slot) const {
    if (slot < 0 || slot >= top_) return -1;
    for (int32_t i = slot - 1; i >= 0; --i) {
        if (items_[static_cast<size_t>(i)] != 0) return i;
    }
    return -1;
}

std::vector<int32_t> TZadBookmarkList::SortedEntries() const {
    std::vector<int32_t> entries;
    entries.reserve(static_cast<size_t>(count_));
    for (int32_t i = 0; i < top_; ++i) {
        if (items_[static_cast<size_t>(i)] != 0) entries.push_back(items_[static_cast<size_t>(i)]);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

int32_t TZadBookmarkList::GetItem(int32_t slot) const {
    if (slot < 0 || slot >= top_) return 0;
    return items_[static_cast<size_t>(slot)];
}

void TZadBookmarkList::SetItem(int32_t slot, int32_t r) {
    if (slot < 0 || slot >= top_) return;
    items_[static_cast<size_t>(slot)] = r;
}

void TZadBookmarkList::Pack() {
    if (count_ >= top_) return;
    const auto end = items_.begin() + top_;
    top_ = static_cast<int32_t>(
        std::remove_if(items_.begin(), end, [](int32_t r) { return r <= 0; }) - items_.begin());
}

void TZadBookmarkList::Sort() {
    // Any ascending sort will do; std::sort keeps clear of the quadratic time
    // and deep recursion a first-slot pivot meets on lists already in order.
    std::sort(items_.begin(), items_.begin() + top_);
}

void TZadBookmarkList::Clear() {
    count_ = 0;
    top_ = 0;
}

void TZadBookmarkList::Assign(const TZadBookmarkList& other) {
    if (&other == this) {
        Pack();
        return;
    }
    Clear();
    Reserve(other.count_);
    for (int32_t i = 0; i < other.top_; ++i) Add(other.items_[static_cast<size_t>(i)]);
}

void TZadBookmarkList::AssignBits(const TZadBitArray& bits) {
    Clear();
    Reserve(bits.CountBits());
    // The bit of record number INT32_MAX + 1 has no record number; it is skipped.
    auto addBits = [this](uint64_t word, int64_t firstBit) {
        while (word != 0) {
            const int64_t n = firstBit + std::countr_zero(word);
            word &= word - 1;
            if (n < kMaxSlots) Add(static_cast<int32_t>(n + 1));
        }
    };
    const uint8_t* data = bits.Data();
    const auto size = static_cast<size_t>(bits.ByteSize());
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= size; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, data + i, sizeof word);
        addBits(word, static_cast<int64_t>(i) * 8);
    }
    for (; i < size; ++i) addBits(data[i], static_cast<int64_t>(i) * 8);
}

}  // namespace zad
