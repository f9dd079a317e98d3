/*
 * Holds a stream's bytes in one heap buffer that grows in steps of 4096. SetSize and Write call
 * SetCapacity before they raise size_, so size_ stays within capacity_. Growing may move the
 * buffer, so a pointer from Memory() must be fetched again afterwards.
 */
#include "engine/storage/memory_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace zad {
namespace {

// The largest size whose capacity, a whole number of steps, still fits 32 bits.
constexpr int64_t kMaxSize = std::numeric_limits<int32_t>::max() / TzfMemoryStream::kCapacityStep *
                             TzfMemoryStream::kCapacityStep;

}  // namespace

TzfMemoryStream::~TzfMemoryStream() {
    std::free(memory_);
}

void TzfMemoryStream::SetCapacity(int64_t n) {
    if (n <= capacity_) return;
    // Rounds up to whole steps: 4096 stays 4096, and 4097 becomes 8192.
    const int64_t rounded = (n + kCapacityStep - 1) / kCapacityStep * kCapacityStep;
    if (rounded > kMaxSize) throw std::bad_alloc();
    // The result is checked before memory_ is replaced, because a failed realloc leaves the old
    // block allocated and the destructor must still free it.
    auto* grown = static_cast<uint8_t*>(std::realloc(memory_, static_cast<size_t>(rounded)));
    if (grown == nullptr) throw std::bad_alloc();
    memory_ = grown;
    capacity_ = static_cast<int32_t>(rounded);
}

void TzfMemoryStream::SetSize(int64_t newSize) {
    if (newSize < 0 || newSize > kMaxSize) throw rtl::EWriteError("Stream size out of range");
    SetCapacity(newSize);
    size_ = static_cast<int32_t>(newSize);
    if (position_ > newSize) position_ = newSize;
}

int32_t TzfMemoryStream::Read(void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0 || position_ >= size_) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size_ - position_));
    std::memcpy(buffer, memory_ + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TzfMemoryStream::Write(const void* buffer, int32_t count) {
    if (count <= 0 || position_ < 0) return 0;
    const int64_t end = position_ + count;
    // Room for the larger of Size + count and Position + count.
    const int64_t wanted = std::max<int64_t>(int64_t{size_} + count, end);
    if (end > kMaxSize) return 0;
    // wanted can pass the limit while end does not, hence the min. With Size 4000 and position 0,
    // writing 200 bytes asks for 4200 and so reserves 8192, although Size stays 4000.
    SetCapacity(std::min(wanted, kMaxSize));
    std::memcpy(memory_ + position_, buffer, static_cast<size_t>(count));
    position_ = end;
    if (position_ > size_) size_ = static_cast<int32_t>(position_);
    return count;
}

int64_t TzfMemoryStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
    int64_t base = 0;
    if (origin == rtl::TSeekOrigin::soCurrent) base = position_;
    if (origin == rtl::TSeekOrigin::soEnd) base = size_;
    // On overflow the builtin stores the wrapped sum in position_, so the branch replaces it with
    // the limit on the side of the offset's sign.
    if (__builtin_add_overflow(base, offset, &position_)) {
        position_ =
            offset < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    return position_;
}

}  // namespace zad
