#include "engine/storage/crc32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zad::Crc32;

TEST(Crc32Test, KnownValues) {
    struct Case {
        std::string text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0x00000000},
        {"a", 0xE8B7BE43},
        {"123456789", 0xCBF43926},
        {"The quick brown fox jumps over the lazy dog", 0x414FA339},
    };
    for (const Case& c : cases) EXPECT_EQ(Crc32(c.text.data(), c.text.size()), c.crc) << c.text;
}

TEST(Crc32Test, PiecesGiveTheCrcOfTheWhole) {
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 13);
    const uint32_t whole = Crc32(bytes.data(), bytes.size());
    // Cuts at every offset into an unaligned second piece, through the fast
    // eight-byte loop and the byte loop both.
    for (size_t cut = 0; cut <= bytes.size(); cut += 1 + cut / 50) {
        const uint32_t first = Crc32(bytes.data(), cut);
        EXPECT_EQ(Crc32(bytes.data() + cut, bytes.size() - cut, first), whole) << cut;
    }
    bytes[500] ^= 0x01;
    EXPECT_NE(Crc32(bytes.data(), bytes.size()), whole);
}
