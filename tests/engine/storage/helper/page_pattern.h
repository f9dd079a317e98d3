#pragma once
// The bytes the cross-process page tests write and read back: every client
// page gets its own pattern, so a page read from the wrong place shows.

#include <cstdint>
#include <vector>

namespace storagetest {

inline uint8_t PatternByte(uint32_t seed, int32_t page, int32_t offset) {
    uint32_t x = seed ^ (static_cast<uint32_t>(page) * 0x9E3779B9u) ^
                 (static_cast<uint32_t>(offset) * 0x85EBCA6Bu);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    return static_cast<uint8_t>(x);
}

inline std::vector<uint8_t> PagePattern(uint32_t seed, int32_t page, int32_t pageSize) {
    std::vector<uint8_t> bytes(static_cast<size_t>(pageSize));
    for (int32_t i = 0; i < pageSize; ++i)
        bytes[static_cast<size_t>(i)] = PatternByte(seed, page, i);
    return bytes;
}

}  // namespace storagetest
