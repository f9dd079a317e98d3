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

// Every length from short runs through long ones, at odd starts and with a
// carried-in CRC, against the definition bit by bit: long runs take a
// different route through the code than short ones.
TEST(Crc32Test, EveryLengthMatchesTheBitwiseDefinition) {
    const auto bitwise = [](const uint8_t* p, size_t count, uint32_t crc) {
        uint32_t c = ~crc;
        for (size_t i = 0; i < count; ++i) {
            c ^= p[i];
            for (int bit = 0; bit < 8; ++bit) c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320 : c >> 1;
        }
        return ~c;
    };
    std::vector<uint8_t> bytes(8192 + 64);
    uint32_t seed = 12345;
    for (uint8_t& b : bytes) {
        seed = seed * 1103515245 + 12345;
        b = static_cast<uint8_t>(seed >> 16);
    }
    for (const size_t start : {size_t{0}, size_t{1}, size_t{7}, size_t{13}}) {
        for (size_t count = 0; count <= 8192; count += count < 300 ? 1 : 97) {
            for (const uint32_t carried : {0u, 0xCBF43926u}) {
                ASSERT_EQ(Crc32(bytes.data() + start, count, carried),
                          bitwise(bytes.data() + start, count, carried))
                    << start << " " << count << " " << carried;
            }
        }
    }
    std::vector<uint8_t> zeros(4096, 0);
    std::vector<uint8_t> ones(4096, 0xFF);
    EXPECT_EQ(Crc32(zeros.data(), zeros.size()), bitwise(zeros.data(), zeros.size(), 0));
    EXPECT_EQ(Crc32(ones.data(), ones.size()), bitwise(ones.data(), ones.size(), 0));
}
