#include "engine/storage/crc32.h"

#include <array>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ZAD_CRC32_CLMUL 1
#endif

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

// The register c (already inverted) over count bytes, by the tables.
uint32_t FoldByTables(const uint8_t* p, size_t count, uint32_t c) {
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
    return c;
}

#ifdef ZAD_CRC32_CLMUL

// Long runs by carry-less multiplication: four 16-byte lanes are carried
// forward over 64 bytes at a time (multiplying by x^(512±32) mod P), folded
// into one lane, and the last 128 bits are brought down to the 32-bit
// remainder by Barrett reduction. The constants are those powers of x mod P
// in the reflected bit order the CRC uses.
constexpr size_t kClmulBlock = 64;

__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i lane, __m128i keys,
                                                             __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(lane, keys, 0x00);
    const __m128i high = _mm_clmulepi64_si128(lane, keys, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

// REQUIRES: count >= kClmulBlock and a multiple of 16; c already inverted.
__attribute__((target("pclmul,sse4.1"))) uint32_t FoldByClmul(const uint8_t* p, size_t count,
                                                             uint32_t c) {
    const auto load = [](const uint8_t* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    __m128i lane0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(c)));
    __m128i lane1 = load(p + 16);
    __m128i lane2 = load(p + 32);
    __m128i lane3 = load(p + 48);
    p += kClmulBlock;
    count -= kClmulBlock;

    const __m128i by512 = _mm_set_epi64x(0x01c6e41596, 0x0154442bd4);
    while (count >= kClmulBlock) {
        lane0 = Fold(lane0, by512, load(p));
        lane1 = Fold(lane1, by512, load(p + 16));
        lane2 = Fold(lane2, by512, load(p + 32));
        lane3 = Fold(lane3, by512, load(p + 48));
        p += kClmulBlock;
        count -= kClmulBlock;
    }

    const __m128i by128 = _mm_set_epi64x(0x00ccaa009e, 0x01751997d0);
    __m128i acc = Fold(lane0, by128, lane1);
    acc = Fold(acc, by128, lane2);
    acc = Fold(acc, by128, lane3);
    while (count >= 16) {
        acc = Fold(acc, by128, load(p));
        p += 16;
        count -= 16;
    }

    // 128 bits to 96, then to 64.
    const __m128i low32 = _mm_setr_epi32(-1, 0, -1, 0);
    acc = _mm_xor_si128(_mm_srli_si128(acc, 8), _mm_clmulepi64_si128(acc, by128, 0x10));
    const __m128i by64 = _mm_set_epi64x(0, 0x0163cd6124);
    acc = _mm_xor_si128(_mm_srli_si128(acc, 4),
                        _mm_clmulepi64_si128(_mm_and_si128(acc, low32), by64, 0x00));

    // Barrett: the quotient by mu, times P, leaves the remainder in bits 32..63.
    const __m128i barrett = _mm_set_epi64x(0x01f7011641, 0x01db710641);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(acc, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(acc, t), 1));
}

const bool kHasClmul = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
}();

#endif

}  // namespace

uint32_t Crc32(const void* bytes, size_t count, uint32_t crc) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    uint32_t c = ~crc;
#ifdef ZAD_CRC32_CLMUL
    if (count >= kClmulBlock && kHasClmul) {
        const size_t whole = count & ~size_t{15};
        c = FoldByClmul(p, whole, c);
        p += whole;
        count -= whole;
    }
#endif
    return ~FoldByTables(p, count, c);
}

}  // namespace zad
