/*
 * Pins down the password hash and the scrambler keyed by a 32-bit number, which can be such a
 * hash. FastScramble changes a buffer in place without changing its length, and FastUnscramble
 * restores it when given the same length and key. Fixed vectors hold the exact bytes, while the
 * other tests cover many lengths, a long block and wrong keys.
 */
#include "engine/storage/fast_scramble.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

using namespace zad;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes RandomBytes(std::size_t length, uint32_t seed) {
    // A fixed seed gives the same bytes on every run, so a failing case can be repeated.
    std::mt19937 gen(seed);
    Bytes bytes(length);
    for (auto& b : bytes) b = static_cast<uint8_t>(gen());
    return bytes;
}

}  // namespace

// The expected values come from a separate model of the hash and the scrambler,
// written from their description rather than from this code.
TEST(PasswordHash, GoldenValues) {
    struct Case {
        std::u16string password;
        uint32_t hash;
    };
    // An empty password leaves the start value untouched. The euro sign, U+20AC, covers a
    // character that does not fit in one byte.
    const Case cases[] = {
        {u"", kPasswordHashStart}, {u"A", 0x98086FFA},    {u"Geheim", 0xCD006DDF},
        {u"Straße", 0xD40A6A61},   {u"€uro", 0x97DB700A},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PasswordHash(c.password), c.hash) << rtl::WideToUtf8(c.password);
    }
}

TEST(FastScramble, GoldenVectors) {
    const Bytes plain = BytesOf("Belvora Kundendatei 1");
    struct Case {
        uint32_t key;
        Bytes cipher;
    };
    // The second key is the hash of "Geheim" from the test above, which ties the two functions
    // together. Key 0 is no special case: it changes the text too.
    const Case cases[] = {
        {4711, {0x1B, 0x87, 0xED, 0x0C, 0x84, 0x76, 0x18, 0xD0, 0xA2, 0x34, 0xD4,
                0x90, 0x69, 0x08, 0x8B, 0x1D, 0xE2, 0x6A, 0x13, 0xD3, 0x7C}},
        {0xCD006DDF, {0xC4, 0x9B, 0xF5, 0x59, 0x27, 0x11, 0x09, 0x32, 0x5D, 0x4E, 0x15,
                      0x4F, 0x69, 0xD1, 0x39, 0x88, 0x87, 0x27, 0x50, 0xC6, 0xDA}},
        {0xFFFFFFFF, {0x06, 0x6B, 0xF9, 0x31, 0xEE, 0x97, 0x84, 0x49, 0xBD, 0xA1, 0x2A,
                      0x42, 0x26, 0x5F, 0xE7, 0x89, 0x4D, 0x98, 0x5D, 0x5C, 0xC3}},
        {0, {0x35, 0xEC, 0x52, 0xF1, 0x06, 0x83, 0xF2, 0x4F, 0x71, 0xF3, 0x9E,
             0x59, 0x71, 0x6B, 0x85, 0x33, 0xD3, 0xD9, 0x5F, 0x59, 0x01}},
    };
    for (const auto& c : cases) {
        Bytes buffer = plain;
        FastScramble(buffer.data(), buffer.size(), c.key);
        EXPECT_EQ(buffer, c.cipher) << std::hex << c.key;
        FastUnscramble(buffer.data(), buffer.size(), c.key);
        EXPECT_EQ(buffer, plain) << std::hex << c.key;
    }

    // Here 0x41 turns into 0x1D, a difference of 0x5C by xor, while the longer text under the same
    // key turns 0x42 into 0x1B, a difference of 0x59. The first byte is therefore not just masked
    // with a value fixed by the key.
    Bytes single = BytesOf("A");
    FastScramble(single.data(), single.size(), 4711);
    EXPECT_EQ(single, Bytes{0x1D});
}

TEST(FastScramble, RoundTripsEveryLength) {
    const uint32_t keys[] = {0, 1, 4711, 0x80000000, 0xFFFFFFFF, PasswordHash(u"Geheim")};
    // The lengths include zero, both sides of small powers of two and sizes around and beyond what
    // 16 bits can count.
    const std::size_t lengths[] = {0, 1, 2, 7, 8, 15, 16, 17, 256, 4096, 4097, 65535, 65768};
    for (const uint32_t key : keys) {
        for (const std::size_t length : lengths) {
            const Bytes plain = RandomBytes(length, key ^ static_cast<uint32_t>(length));
            Bytes buffer = plain;
            FastScramble(buffer.data(), buffer.size(), key);
            // A very short buffer may map to itself by chance, one byte in about 1 of 256 cases,
            // so a change is demanded only from 8 bytes up.
            if (length >= 8) {
                EXPECT_NE(buffer, plain) << key << " " << length;
            }
            FastUnscramble(buffer.data(), buffer.size(), key);
            EXPECT_EQ(buffer, plain) << key << " " << length;
        }
    }
}

// Blocks above 65,535 bytes are scrambled whole, their last bytes included.
TEST(FastScramble, LongBlockIsScrambledToItsEnd) {
    const std::size_t length = 65768;
    // With an all-zero plain text, a nonzero byte in the tail can only come from the scrambler.
    const Bytes plain(length, 0);
    Bytes buffer = plain;
    FastScramble(buffer.data(), buffer.size(), 4711);
    const Bytes tail(buffer.end() - 300, buffer.end());
    EXPECT_NE(tail, Bytes(300, 0));
}

TEST(FastScramble, WrongKeyDoesNotRestore) {
    const Bytes plain = BytesOf("Rechnung 4711: 1.234,56 EUR");
    Bytes buffer = plain;
    FastScramble(buffer.data(), buffer.size(), PasswordHash(u"Geheim"));
    for (const uint32_t wrong : {PasswordHash(u"geheim"), PasswordHash(u"Geheim1"), 0u}) {
        // Unscrambling works in place, so each wrong key needs its own copy of the scrambled
        // bytes.
        Bytes attempt = buffer;
        FastUnscramble(attempt.data(), attempt.size(), wrong);
        EXPECT_NE(attempt, plain) << wrong;
    }
}
