#pragma once
// A set of table numbers, as the byte code and the compiler keep it.
//
// 32 bytes, 256 bits: table n is bit (n mod 8) of byte n div 8, bit 0 being
// the least significant.
//
//   byte:   0        1                 31
//   tables: 0..7     8..15     ...     248..255
//
// A session numbers its tables 1..254; 0 and 255 are never members of a set
// the engine builds. The bytes are written into compiled code as they stand,
// so the layout is fixed.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zad {

constexpr size_t kTableSetSize = 32;

// The relation numbers a session gives its tables.
constexpr int32_t kFirstTableNumber = 1;
constexpr int32_t kLastTableNumber = 254;

struct TZadTableSet {
    std::array<uint8_t, kTableSetSize> Bytes{};

    friend bool operator==(const TZadTableSet&, const TZadTableSet&) = default;
};

}  // namespace zad
