#pragma once
// The engine's own byte scrambler (classic table encryption) and the password
// hash that keys it.
//
// Every constant below is part of the stored format of classically encrypted
// tables: changing one makes every such table unreadable. They were taken once
// from the hexadecimal digits of pi (243F6A88 85A308D3 13198A2E 03707344
// A4093822 299F31D0 082EFA98, addends made odd) so they hide nothing.
//
// The scrambler runs three passes over the buffer, each driven by its own
// generator of two 16-bit registers U and L, loaded from the key at the start
// of the pass:
//
//   key (32 bit):  [ U = bits 31..16 ][ L = bits 15..0 ]
//
//   pass 1: byte 0 -> byte n-1   constants kFastScramblePasses[0]
//   pass 2: byte n-1 -> byte 0   constants kFastScramblePasses[1]
//   pass 3: byte 0 -> byte n-1   constants kFastScramblePasses[2]
//
// One generator step per byte (all arithmetic modulo 2^16):
//   1. U += A; L += B + carry out of U.
//   2. L <- (L << 1) | bit 0 of U;  U <- (U >> 1) | bit 15 of the old L.
//   3. When the low byte of L has an even number of set bits:
//      L ^= M1; U ^= M2; swap the low byte of U with the high byte of L;
//      rotate U right by one bit.
//   4. The keystream byte k is the high byte of U.
// Then the data byte is mixed in:
//   scramble:    c = p + k (mod 256); low(L) ^= c; high(U) ^= low(L)
//   unscramble:  low(L) ^= c; p = c - k (mod 256); high(U) ^= low(L)
// so both directions carry the same register values from byte to byte, and
// unscrambling runs pass 3, then pass 2 (backwards), then pass 1.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/cp1252.h"

namespace zad {

// The constants of one pass of the scrambler's generator.
struct TZadScramblePass {
    uint16_t addendU;  // A
    uint16_t addendL;  // B
    uint16_t maskL;    // M1
    uint16_t maskU;    // M2
};

inline constexpr std::array<TZadScramblePass, 3> kFastScramblePasses = {{
    {0x243F, 0x6A89, 0x85A3, 0x08D3},
    {0x1319, 0x8A2F, 0x0370, 0x7344},
    {0xA409, 0x3823, 0x299F, 0x31D0},
}};

// The value PasswordHash starts from; the hash of the empty password.
inline constexpr uint32_t kPasswordHashStart = 0x082EFA98;

// Scrambles length bytes in place with the 32-bit key. The length never
// changes; 0 bytes are left alone. Any length is scrambled whole (table blocks
// reach 65,768 bytes).
void FastScramble(void* buffer, std::size_t length, uint32_t key);

// Restores what FastScramble produced with the same key.
void FastUnscramble(void* buffer, std::size_t length, uint32_t key);

// The 32-bit key of a password. Starting from kPasswordHashStart, for each
// character at 1-based position i: when i is odd, the character code is added
// shifted into the upper 16 bits, when even it is added as is (modulo 2^32);
// then the value is rotated right by 8 bits.
uint32_t PasswordHash(const rtl::WideString& password);

}  // namespace zad
