#include "engine/storage/crc32.h"

#include <array>

namespace zad {
namespace {

constexpr uint32_t kPolynomial = 0xEDB88320;
constexpr int kSlices = 8;

// Table k holds the CRC of a byte followed by k zero bytes, so eight bytes
// are folded in with eight look-ups and no loop over bits.
using TTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr TTables MakeTables() {
    TTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ kPolynomial : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
        for (int k = 1; k < kSlices; ++k) {
            const uint32_t previous = tables[k - 1][i];
            tables[k][i] = (previous >> 8) ^ tables[0][previous & 0xFF];
        }
    }
    return tables;
}

constexpr TTables kTables = MakeTables();

}  // namespace

uint32_t Crc32(const void* bytes, size_t count, uint32_t crc) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~crc;
    while (count >= kSlices) {
        // Little-endian assembly by hand: the bytes' order decides, not the
        // machine's.
        const uint32_t low = c ^ (uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                  uint32_t{p[3]} << 24);
        c = kTables[7][low & 0xFF] ^ kTables[6][(low >> 8) & 0xFF] ^
            kTables[5][(low >> 16) & 0xFF] ^ kTables[4][low >> 24] ^ kTables[3][p[4]] ^
            kTables[2][p[5]] ^ kTables[1][p[6]] ^ kTables[0][p[7]];
        p += kSlices;
        count -= kSlices;
    }
    while (count-- > 0) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return ~c;
}

}  // namespace zad
