/*
 * Checks the TzfMemory helpers, which read and write numbers, GUIDs, 48-bit reals and counted
 * strings at byte offsets in a raw buffer. Many tests write a value, compare the exact bytes and
 * then read it back, so that a matching error in writer and reader cannot hide. Buffers are often
 * filled with 0xEE first, which makes a write past the expected end visible.
 */
#include "engine/storage/zf_memory.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

using namespace zad;

namespace {

// Writes at offset 1 of an 8-byte buffer, so one guard byte lies on each side of the six bytes
// returned.
std::vector<uint8_t> Real48Bytes(double value) {
    std::vector<uint8_t> buf(8, 0xEE);
    TzfMemory::WriteReal48(buf.data(), 1, value);
    EXPECT_EQ(buf[0], 0xEE);
    EXPECT_EQ(buf[7], 0xEE);  // exactly six bytes written
    return {buf.begin() + 1, buf.begin() + 7};
}

}  // namespace

TEST(ZfMemory, IntegersAreLittleEndianAtAnyOffset) {
    uint8_t buf[32] = {};
    // The offsets leave no gaps: 1 + 2 = 3, 3 + 4 = 7, 7 + 8 = 15. Each value wider than a byte
    // therefore starts at an odd address relative to the buffer.
    TzfMemory::WriteWord(buf, 1, 0x1234);
    TzfMemory::WriteInteger(buf, 3, -2);
    TzfMemory::WriteInt64(buf, 7, 0x0102030405060708LL);
    TzfMemory::WriteDouble(buf, 15, 1.5);
    // -2 appears as FE FF FF FF, and 1.5, which is 0x3FF8000000000000, ends in F8 3F.
    const uint8_t expected[] = {0,    0x34, 0x12, 0xFE, 0xFF, 0xFF, 0xFF, 0x08,
                                0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0,
                                0,    0,    0,    0,    0,    0xF8, 0x3F};
    EXPECT_EQ(std::memcmp(buf, expected, sizeof expected), 0);
    EXPECT_EQ(TzfMemory::ReadWord(buf, 1), 0x1234);
    EXPECT_EQ(TzfMemory::ReadInteger(buf, 3), -2);
    EXPECT_EQ(TzfMemory::ReadInt64(buf, 7), 0x0102030405060708LL);
    EXPECT_EQ(TzfMemory::ReadDouble(buf, 15), 1.5);
    TzfMemory::WriteByte(buf, 30, 200);
    TzfMemory::WriteChar(buf, 31, 'x');
    EXPECT_EQ(TzfMemory::ReadByte(buf, 30), 200);
    EXPECT_EQ(TzfMemory::ReadChar(buf, 31), 'x');
}

TEST(ZfMemory, GuidIsStoredPartByPart) {
    const rtl::TGuid g{
        0x11223344, 0x5566, 0x7788, {0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01}};
    uint8_t buf[17] = {};
    TzfMemory::WriteGuid(buf, 1, g);
    // The first three fields are stored low byte first, the last eight bytes in their given order.
    const uint8_t expected[] = {0x44, 0x33, 0x22, 0x11, 0x66, 0x55, 0x88, 0x77,
                                0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};
    EXPECT_EQ(std::memcmp(buf + 1, expected, 16), 0);
    EXPECT_EQ(TzfMemory::ReadGuid(buf, 1), g);
}

TEST(ZfMemory, Real48KnownBytes) {
    using Bytes = std::vector<uint8_t>;
    EXPECT_EQ(Real48Bytes(1.0), (Bytes{0x81, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Real48Bytes(0.0), (Bytes{0, 0, 0, 0, 0, 0}));
    // The format has no negative zero here: the sign is dropped and all six bytes are 0.
    EXPECT_EQ(Real48Bytes(-0.0), (Bytes{0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Real48Bytes(-1.0), (Bytes{0x81, 0, 0, 0, 0, 0x80}));
    EXPECT_EQ(Real48Bytes(1.5), (Bytes{0x81, 0, 0, 0, 0, 0x40}));
    EXPECT_EQ(Real48Bytes(0.5), (Bytes{0x80, 0, 0, 0, 0, 0}));
    // 10 is 1.25 * 2^3. The exponent byte is 0x81 + 3 = 0x84; the leading 1 is not stored, and the
    // fraction 0.25 sets bit 5 of the last byte. Bit 7 of that byte is the sign.
    EXPECT_EQ(Real48Bytes(10.0), (Bytes{0x84, 0, 0, 0, 0, 0x20}));

    // A zero exponent is 0 whatever the other bytes hold.
    const uint8_t zero[6] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(TzfMemory::ReadReal48(zero, 0), 0.0);
}

TEST(ZfMemory, Real48RoundTripsWithinItsPrecision) {
    const double values[] = {1.0,   -1.0,     0.1,  -2.5,    12.3,  1234.56,     3.14159265358979,
                             1e-30, -7.25e20, 1e38, 65535.0, 0.001, 123456789.0, -0.333333333333};
    for (double v : values) {
        uint8_t buf[6];
        TzfMemory::WriteReal48(buf, 0, v);
        const double back = TzfMemory::ReadReal48(buf, 0);
        // 39 fraction bits, rounded: relative error at most 2^-40.
        EXPECT_LE(std::fabs(back - v), std::fabs(v) * std::ldexp(1.0, -40)) << v;
    }
    // Values that fit in 40 significant bits come back exactly.
    for (double v : {1.0, -2.5, 65535.0, 123456789.0, 0.375}) {
        uint8_t buf[6];
        TzfMemory::WriteReal48(buf, 0, v);
        EXPECT_EQ(TzfMemory::ReadReal48(buf, 0), v);
    }
}

TEST(ZfMemory, Real48RangeEdges) {
    uint8_t buf[6];
    // Rounding that carries into the next power of two raises the exponent.
    TzfMemory::WriteReal48(buf, 0, std::nextafter(2.0, 0.0));
    // The input is 2 - 2^-52, which needs 53 significant bits; rounding to 40 carries all the way
    // up to 2.0.
    EXPECT_EQ(TzfMemory::ReadReal48(buf, 0), 2.0);
    // Too small becomes 0; too large, infinite or NaN is refused.
    TzfMemory::WriteReal48(buf, 0, 1e-40);
    // Exponent byte 1 stands for 2^-128, about 2.9e-39, so 1e-40 is below the smallest value and
    // is stored as zero without an exception.
    EXPECT_EQ(buf[0], 0);
    EXPECT_THROW(TzfMemory::WriteReal48(buf, 0, 1e39), EReal48Overflow);
    EXPECT_THROW(TzfMemory::WriteReal48(buf, 0, INFINITY), EReal48Overflow);
    EXPECT_THROW(TzfMemory::WriteReal48(buf, 0, NAN), EReal48Overflow);
    // The largest exponent still holds.
    TzfMemory::WriteReal48(buf, 0, 1e38);
    // 1e38 lies between 2^126 and 2^127, which gives the exponent byte 129 + 126 = 255, the
    // highest a byte can hold.
    EXPECT_EQ(buf[0], 0x81 + 126);
}

TEST(ZfMemory, CountedStringsHonourTheirLimits) {
    std::vector<uint8_t> buf(1024, 0xEE);
    const std::string long300(300, 'x');

    // A maximum of -1 sets no limit of its own, but the one-byte length still caps the text at
    // 255.
    TzfMemory::WriteShortString(buf.data(), 0, -1, long300);
    EXPECT_EQ(buf[0], 255);
    EXPECT_EQ(buf[256], 0xEE);  // nothing written after the 255 characters
    EXPECT_EQ(TzfMemory::ReadShortString(buf.data(), 0), std::string(255, 'x'));

    TzfMemory::WriteShortString(buf.data(), 0, 3, "abcdef");
    EXPECT_EQ(TzfMemory::ReadShortString(buf.data(), 0), "abc");
    TzfMemory::WriteShortString(buf.data(), 0, 300, long300);  // max above 255 acts as 255
    EXPECT_EQ(buf[0], 255);

    const std::string twenty = "abcdefghijklmnopqrst";
    std::fill(buf.begin(), buf.end(), 0xEE);
    TzfMemory::WriteString(buf.data(), 10, 10, twenty);
    EXPECT_EQ(TzfMemory::ReadWord(buf.data(), 10), 10);
    EXPECT_EQ(TzfMemory::ReadString(buf.data(), 10), "abcdefghij");
    // The length word is at 10 and 11 and the ten characters at 12 to 21, so 22 is the first byte
    // that must stay untouched.
    EXPECT_EQ(buf[22], 0xEE);
    TzfMemory::WriteString(buf.data(), 10, -1, twenty);
    EXPECT_EQ(TzfMemory::ReadString(buf.data(), 10), twenty);

    // The maximum counts code units, not bytes: 2 keeps two characters in four bytes. They start
    // at byte 2, behind the length word.
    TzfMemory::WriteWideString(buf.data(), 0, 2, u"Äbc");
    EXPECT_EQ(TzfMemory::ReadWideString(buf.data(), 0), u"Äb");
    EXPECT_EQ(buf[2], 0xC4);
    EXPECT_EQ(buf[3], 0x00);
    TzfMemory::WriteWideString(buf.data(), 0, 5, u"Äbc");  // max beyond the text: whole text
    EXPECT_EQ(TzfMemory::ReadWideString(buf.data(), 0), u"Äbc");
    TzfMemory::WriteWideString(buf.data(), 0, -1, u"xy");
    EXPECT_EQ(TzfMemory::ReadWideString(buf.data(), 0), u"xy");

    std::fill(buf.begin(), buf.end(), 0xEE);
    TzfMemory::WritePChar(buf.data(), 4, 3, "hello");
    EXPECT_EQ(TzfMemory::ReadPChar(buf.data(), 4), "hel");
    // Three characters at 4 to 6 and the terminator at 7; the terminator comes on top of the
    // maximum, so a field needs one byte more.
    EXPECT_EQ(buf[8], 0xEE);
}

TEST(ZfMemory, NullFlagAndMoves) {
    EXPECT_EQ(kNullFlagHasValue, 1);
    EXPECT_EQ(kNullFlagNull, 0);

    uint8_t buf[10];
    std::memset(buf, 0xEE, sizeof buf);
    // The arguments are source offset 1, count 5 and target offset 2, so bytes 2 to 6 are written
    // and byte 7 keeps its filler.
    TzfMemory::MoveFromString("abc", 1, 5, buf, 2);  // only "bc" exists; the rest is 0
    const uint8_t expected[] = {0xEE, 0xEE, 'b', 'c', 0, 0, 0, 0xEE};
    EXPECT_EQ(std::memcmp(buf, expected, sizeof expected), 0);

    uint8_t overlap[6] = {1, 2, 3, 4, 5, 6};
    // Source 0 to 3 and target 2 to 5 overlap. A plain forward byte copy would reread bytes it had
    // just written and end in 1, 2, 1, 2, 1, 2.
    TzfMemory::MoveBytes(overlap, 0, 4, overlap, 2);
    const uint8_t moved[] = {1, 2, 1, 2, 3, 4};
    EXPECT_EQ(std::memcmp(overlap, moved, sizeof moved), 0);

    void* p = TzfMemory::Alloc(16, true);
    // The true argument asks for zeroed memory; the last byte shows that the whole block is
    // covered.
    EXPECT_EQ(static_cast<uint8_t*>(p)[15], 0);
    TzfMemory::ReallocMem(p, 64);
    TzfMemory::FreeMem(p);
    // FreeMem also resets the caller's pointer, so it does not keep the address of the freed
    // block.
    EXPECT_EQ(p, nullptr);
}
