#pragma once
// A GUID as the platform lays it out in memory: a 32-bit, two 16-bit parts
// and eight single bytes. Stored forms write the three numbers little-endian,
// then the eight bytes in order (16 bytes in all).

#include <cstdint>
#include <string>
#include <string_view>

namespace rtl {

struct TGuid {
    uint32_t D1 = 0;
    uint16_t D2 = 0;
    uint16_t D3 = 0;
    uint8_t D4[8] = {};

    friend bool operator==(const TGuid&, const TGuid&) = default;
};

// "{D1-D2-D3-D4[0]D4[1]-D4[2..7]}" in upper-case hex, 38 characters.
std::string GuidToString(const TGuid& guid);
// Reads that form (hex digits of either case); false, and guid unchanged,
// for any other text.
bool StringToGuid(std::u16string_view text, TGuid& guid);

}  // namespace rtl
