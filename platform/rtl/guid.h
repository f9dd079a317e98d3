#pragma once
// A GUID as the platform lays it out in memory: a 32-bit, two 16-bit parts
// and eight single bytes. Stored forms write the three numbers little-endian,
// then the eight bytes in order (16 bytes in all).

#include <cstdint>

namespace rtl {

struct TGuid {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend bool operator==(const TGuid&, const TGuid&) = default;
};

}  // namespace rtl
