#include "engine/storage/bit_array.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>

namespace zad {
namespace {

constexpr int64_t kMaxBitCount = std::numeric_limits<int32_t>::max();

int32_t BitCountFor(int64_t bits) {
    return static_cast<int32_t>(std::min(bits, kMaxBitCount));
}

// Applies op to a's and b's first n bytes, eight at a time, storing into a.
// Loads go through memcpy, so the buffers need no alignment and may overlap
// exactly (a and b the same array).
template <typename Op>
void CombineBytes(uint8_t* a, const uint8_t* b, size_t n, Op op) {
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t x;
        uint64_t y;
        std::memcpy(&x, a + i, sizeof x);
        std::memcpy(&y, b + i, sizeof y);
        x = op(x, y);
        std::memcpy(a + i, &x, sizeof x);
    }
    for (; i < n; ++i) a[i] = static_cast<uint8_t>(op(uint64_t{a[i]}, uint64_t{b[i]}));
}

size_t CommonBytes(const TZadBitArray& a, const TZadBitArray& b) {
    return static_cast<size_t>(std::min(a.ByteSize(), b.ByteSize()));
}

// The saved sets. Sessions run on several threads and Bit variables of any of
// them may save or load a slot, so every access holds the mutex.
struct SlotTable {
    std::mutex mutex;
    std::array<std::unique_ptr<TZadBitArray>, TZadBitArray::kSlotCount> slots;
};

SlotTable& Slots() {
    static SlotTable table;
    return table;
}

// slot mod 16 as a non-negative number, for negative slots too.
size_t SlotIndex(int32_t slot) {
    return static_cast<size_t>(static_cast<uint32_t>(slot) % TZadBitArray::kSlotCount);
}

}  // namespace

TZadBitArray::TZadBitArray(int32_t bitCount, bool growable) : growable_(growable) {
    if (bitCount < 0) bitCount = 0;
    bitCount_ = bitCount;
    byteSize_ = static_cast<int32_t>((int64_t{bitCount} + 7) / 8);
    own_.assign(static_cast<size_t>(byteSize_), 0);
    data_ = own_.data();
}

TZadBitArray::TZadBitArray(OnBuffer, int32_t n, uint8_t* buffer) : external_(true) {
    // Bits 0..n; an n below 0 or a missing buffer gives an empty array.
    if (n < 0 || buffer == nullptr) return;
    bitCount_ = BitCountFor(int64_t{n} + 1);
    byteSize_ = static_cast<int32_t>((int64_t{n} + 8) / 8);
    data_ = buffer;
}

TZadBitArray TZadBitArray::CreateOnBuffer(int32_t n, uint8_t* buffer) {
    return TZadBitArray(OnBuffer{}, n, buffer);
}

void TZadBitArray::Grow(int32_t n) {
    if (n < bitCount_ || !growable_ || external_) return;
    const int64_t wanted = std::max<int64_t>(int64_t{n} / 8 + 1, int64_t{byteSize_} * 2);
    const auto newSize = static_cast<int32_t>(std::min<int64_t>(wanted, kMaxByteSize));
    if (newSize <= byteSize_) return;
    own_.resize(static_cast<size_t>(newSize), 0);
    data_ = own_.data();
    byteSize_ = newSize;
    bitCount_ = BitCountFor(int64_t{newSize} * 8);
}

void TZadBitArray::SetBit(int32_t n, bool value) {
    Grow(n);
    if (n < 0 || n / 8 >= byteSize_) return;
    const auto mask = static_cast<uint8_t>(1u << (n % 8));
    if (value) {
        data_[n / 8] |= mask;
    } else {
        data_[n / 8] &= static_cast<uint8_t>(~mask);
    }
}

bool TZadBitArray::GetBit(int32_t n) const {
    if (n < 0 || n / 8 >= byteSize_) return false;
    return (data_[n / 8] >> (n % 8)) & 1u;
}

void TZadBitArray::ClearAll() {
    if (byteSize_ > 0) std::memset(data_, 0, static_cast<size_t>(byteSize_));
}

void TZadBitArray::SetAll() {
    if (byteSize_ == 0) return;
    std::memset(data_, 0xFF, static_cast<size_t>(byteSize_));
    const int32_t tail = bitCount_ % 8;
    if (tail > 0) data_[byteSize_ - 1] = static_cast<uint8_t>((1u << tail) - 1);
}

int32_t TZadBitArray::CountBits() const {
    int64_t count = 0;
    const auto n = static_cast<size_t>(byteSize_);
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= n; i += sizeof(uint64_t)) {
        uint64_t word;
        std::memcpy(&word, data_ + i, sizeof word);
        count += std::popcount(word);
    }
    for (; i < n; ++i) count += std::popcount(data_[i]);
    return BitCountFor(count);
}

void TZadBitArray::AndBits(TZadBitArray& a, const TZadBitArray& b) {
    CombineBytes(a.data_, b.data_, CommonBytes(a, b), [](uint64_t x, uint64_t y) { return x & y; });
}

void TZadBitArray::OrBits(TZadBitArray& a, const TZadBitArray& b) {
    CombineBytes(a.data_, b.data_, CommonBytes(a, b), [](uint64_t x, uint64_t y) { return x | y; });
}

void TZadBitArray::AndNot(TZadBitArray& a, const TZadBitArray& b) {
    CombineBytes(a.data_, b.data_, CommonBytes(a, b),
                 [](uint64_t x, uint64_t y) { return x & ~y; });
}

void TZadBitArray::CopyBits(TZadBitArray& a, const TZadBitArray& b) {
    const size_t n = CommonBytes(a, b);
    if (n > 0) std::memmove(a.data_, b.data_, n);
}

void TZadBitArray::SaveToSlot(int32_t slot) const {
    // Copy outside the lock; free the old set after leaving it.
    auto copy = std::make_unique<TZadBitArray>(bitCount_, false);
    CopyBits(*copy, *this);
    SlotTable& table = Slots();
    {
        std::lock_guard lock(table.mutex);
        table.slots[SlotIndex(slot)].swap(copy);
    }
}

void TZadBitArray::LoadFromSlot(int32_t slot) {
    SlotTable& table = Slots();
    std::lock_guard lock(table.mutex);
    const auto& saved = table.slots[SlotIndex(slot)];
    if (saved) CopyBits(*this, *saved);
}

}  // namespace zad
