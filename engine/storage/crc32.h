#pragma once
// CRC-32 as zip files and Ethernet use it: polynomial 0x04C11DB7 in its
// reflected form 0xEDB88320, start value and final XOR 0xFFFFFFFF. The check
// value of the nine bytes "123456789" is 0xCBF43926.

#include <cstddef>
#include <cstdint>

namespace zad {

// The CRC of the bytes following those whose CRC is crc (0 for none), so a
// long run may be checked piece by piece: Crc32(b, Crc32(a)) == Crc32(a + b).
uint32_t Crc32(const void* bytes, size_t count, uint32_t crc = 0);

}  // namespace zad
