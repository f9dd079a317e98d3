#pragma once
// A stream over a growable memory buffer.
//
// Invariants:
// - 0 <= Size <= Capacity; Capacity is 0 or a multiple of 4096 and never
//   shrinks while the stream lives.
// - Position may lie anywhere, also beyond Size; a Write there extends Size
//   to the end of the written bytes (the gap is not cleared). Read and Write
//   at a negative position, or ones that would end beyond the 32-bit size
//   limit (2^31 - 4096), move no bytes.

#include <cstdint>

#include "platform/rtl/stream.h"

namespace zad {

class TzfMemoryStream : public rtl::TStream {
public:
    // The step in which the buffer grows.
    static constexpr int32_t kCapacityStep = 4096;

    TzfMemoryStream() = default;
    ~TzfMemoryStream() override;

    int64_t GetSize() override { return size_; }
    // Raises rtl::EWriteError for a size below 0 or beyond 2^31 - 4096.
    void SetSize(int64_t newSize) override;
    int32_t Read(void* buffer, int32_t count) override;
    int32_t Write(const void* buffer, int32_t count) override;
    // Origin 0 sets, 1 adds, 2 counts from Size; no clamping.
    int64_t Seek(int64_t offset, rtl::TSeekOrigin origin) override;

    // The buffer: Capacity bytes, of which the first Size are the stream's.
    uint8_t* Memory() { return memory_; }
    const uint8_t* Memory() const { return memory_; }
    int32_t Capacity() const { return capacity_; }
    // Grows the buffer to hold n bytes (rounded up to the step); never shrinks.
    void SetCapacity(int64_t n);

private:
    uint8_t* memory_ = nullptr;
    int64_t position_ = 0;
    int32_t size_ = 0;
    int32_t capacity_ = 0;
};

}  // namespace zad
