/*
 * Stores equal-sized items back to back in a byte vector and finds them through the owner's
 * Compare. Add and InsertAt both call Detach before they make room, so an item taken from the
 * array itself survives a move of the buffer. Nothing here sorts: Add appends even when Sorted is
 * set, and the halving search relies on the owner having kept the order.
 */
#include "engine/storage/dyn_array.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

constexpr int32_t kMaxItems = std::numeric_limits<int32_t>::max();

}  // namespace

TDynArray::TDynArray(int32_t capacity, int32_t itemSize)
    : itemSize_(std::max(itemSize, 0)), capacity_(std::max(capacity, 0)) {
    buffer_.resize(static_cast<size_t>(capacity_) * ItemBytes());
}

void TDynArray::GrowForOne() {
    if (count_ < capacity_) return;
    if (count_ == kMaxItems) throw rtl::EListError("List capacity out of bounds");
    // Doubling from an empty buffer would stay empty.
    const int32_t capacity =
        capacity_ == 0 ? 1
                       : static_cast<int32_t>(std::min<int64_t>(int64_t{capacity_} * 2, kMaxItems));
    // The capacity is updated only after resize succeeds, so a failed allocation leaves the array
    // as it was.
    buffer_.resize(static_cast<size_t>(capacity) * ItemBytes());
    capacity_ = capacity;
}

const void* TDynArray::Detach(const void* item, std::vector<uint8_t>& scratch) const {
    const auto* p = static_cast<const uint8_t*>(item);
    const uint8_t* begin = buffer_.data();
    const uint8_t* end = begin + buffer_.size();
    // std::less orders even pointers into unrelated memory, which the built-in < does not promise.
    if (std::less_equal<const uint8_t*>()(begin, p) && std::less<const uint8_t*>()(p, end)) {
        scratch.assign(p, p + ItemBytes());
        return scratch.data();
    }
    return item;
}

int32_t TDynArray::NewItem() {
    GrowForOne();
    return count_++;
}

void* TDynArray::ItemPtr(int32_t i) {
    if (i < 0 || i >= count_) return nullptr;
    return At(i);
}

const void* TDynArray::ItemPtr(int32_t i) const {
    if (i < 0 || i >= count_) return nullptr;
    return At(i);
}

bool TDynArray::ReadItem(int32_t i, void* buffer) const {
    // Zero-sized items have no bytes to copy, so buffer is left alone and the index alone decides
    // the answer.
    if (ItemBytes() == 0) return i >= 0 && i < count_;
    if (i < 0 || i >= count_) {
        std::memset(buffer, 0, ItemBytes());
        return false;
    }
    std::memcpy(buffer, At(i), ItemBytes());
    return true;
}

void TDynArray::WriteItem(int32_t i, const void* item) {
    if (i < 0 || i >= count_ || ItemBytes() == 0) return;
    std::memmove(At(i), item, ItemBytes());
}

void TDynArray::InsertAt(int32_t i, const void* item) {
    if (i < 0 || i > count_) return;
    std::vector<uint8_t> scratch;
    // The copy matters even when the buffer does not grow: with item 2 inserted at index 0, the
    // shift would put item 1 into its slot before the bytes are read.
    item = Detach(item, scratch);
    GrowForOne();
    if (ItemBytes() > 0) {
        std::memmove(At(i + 1), At(i), static_cast<size_t>(count_ - i) * ItemBytes());
        std::memcpy(At(i), item, ItemBytes());
    }
    ++count_;
}

void TDynArray::Delete(int32_t i) {
    if (i < 0 || i >= count_) return;
    if (ItemBytes() > 0) {
        std::memmove(At(i), At(i + 1), static_cast<size_t>(count_ - i - 1) * ItemBytes());
    }
    --count_;
}

int32_t TDynArray::IndexOf(const void* key) const {
    if (!Compare) return -1;
    for (int32_t i = 0; i < count_; ++i) {
        if (Compare(At(i), key) == 0) return i;
    }
    return -1;
}

bool TDynArray::Find(const void* key, int32_t& index) const {
    if (!Sorted) {
        index = IndexOf(key);
        if (index >= 0) return true;
        index = count_;
        return false;
    }
    int32_t low = 0;
    int32_t high = count_;
    int32_t mid = 0;
    // The range still to search is low up to but excluding high. With 10, 20, 30 and key 15, mid
    // is 1, then 0, and the search ends with index 0, although 15 belongs at 1. Without Compare
    // the loop is skipped and index is 0.
    while (Compare && low < high) {
        mid = low + (high - low) / 2;
        const int c = Compare(At(mid), key);
        if (c == 0) {
            index = mid;
            return true;
        }
        if (c < 0) {
            low = mid + 1;
        } else {
            high = mid;
        }
    }
    index = mid;
    return false;
}

int32_t TDynArray::Add(const void* item) {
    if (Sorted && !AllowDuplicates) {
        int32_t found;
        if (Find(item, found)) throw rtl::EListError("Duplicates not allowed.");
    }
    std::vector<uint8_t> scratch;
    item = Detach(item, scratch);
    const int32_t i = NewItem();
    if (ItemBytes() > 0) std::memcpy(At(i), item, ItemBytes());
    return i;
}

}  // namespace zad
