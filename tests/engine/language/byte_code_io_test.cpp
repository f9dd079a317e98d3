/*
 * Checks the functions that write operands into a byte code string and read them back. Positions
 * are 1-based and passed by reference: a successful read sets the error to 0 and moves the
 * position just past the operand, so reads can be chained. Where the position is checked after a
 * failed read, it must be unchanged. The tests build code from literal bytes or with the Emit
 * functions, then compare value, error and position.
 */
#include "engine/language/byte_code_io.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace zad;
using namespace std::string_literals;

TEST(ByteCodeIo, ReadIntConstByTag) {
    struct Case {
        std::string code;
        int32_t pos;
        int64_t value;
        int16_t err;
        int32_t posAfter;
    };
    // The tag decides the width: D is followed by one unsigned byte, C by two and B by a signed
    // eight-byte value, low byte first. C 2C 01 is 0x2C + 1 * 256 = 300 and moves the position
    // from 1 to 4. Literals holding zero bytes need the s suffix, because construction from a
    // plain char pointer stops at the first zero.
    const Case cases[] = {
        {"D\x07", 1, 7, 0, 3},
        {"xD\xFFy", 2, 255, 0, 4},
        {"C\x2C\x01", 1, 300, 0, 4},
        {"B\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 1, -1, 0, 10},
        {"B\x00\x00\x00\x00\x00\x00\x00\x80"s, 1, INT64_MIN, 0, 10},
        {"X\x01", 1, 0, 55, 1},  // unknown tag
        {"@12345678", 1, 0, 55, 1},
        {"D", 1, 0, 41, 1},  // tag in the last byte
        {"xD", 2, 0, 41, 2},
        {"D\x07", 3, 0, 41, 3},  // beyond the code
        {"D\x07", 0, 0, 41, 0},  // before it
        {"C\x01", 1, 0, 41, 1},  // value cut short
        {"B\x01\x02\x03", 1, 0, 41, 1},
        {"", 1, 0, 41, 1},
    };
    for (const Case& c : cases) {
        int32_t pos = c.pos;
        // Starting at -1 makes the check for 0 meaningful: the reader has to write the error
        // itself on success.
        int16_t err = -1;
        EXPECT_EQ(ReadIntConst(c.code, pos, err), c.value) << c.code;
        EXPECT_EQ(err, c.err) << c.code;
        EXPECT_EQ(pos, c.posAfter) << c.code;
    }
}

TEST(ByteCodeIo, WrittenOperandsReadBack) {
    std::string code = "Q";
    EmitInt32(code, -123456789);
    EmitCountedString(code, "Kunden\xE4"s);  // Windows-1252 bytes pass unchanged
    EmitInt32(code, 0);
    EmitCountedString(code, "");
    // The code is 24 bytes long, so 1-based position 21 is the start of the last four bytes, the
    // length of the empty string. Position 22 would need a byte 25, and position 0 lies before the
    // code; both of those writes must leave the bytes alone.
    const int32_t patchAt = static_cast<int32_t>(code.size()) - 3;
    PutInt32At(code, patchAt, 0x01020304);
    PutInt32At(code, static_cast<int32_t>(code.size()) - 2, 77);  // would run past: ignored
    PutInt32At(code, 0, 77);
    ASSERT_EQ(code.size(), 1u + 4 + 4 + 7 + 4 + 4);

    // Position 2 skips the leading Q. The four reads then move it to 6, 17, 21 and 25, one past
    // the end, where a further read gives error 41.
    int32_t pos = 2;
    int16_t err = -1;
    EXPECT_EQ(ReadInt32(code, pos, err), -123456789);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ReadCountedString(code, pos, err), "Kunden\xE4"s);
    EXPECT_EQ(ReadInt32(code, pos, err), 0);
    EXPECT_EQ(ReadInt32(code, pos, err), 0x01020304);  // the patched empty string's length
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pos, static_cast<int32_t>(code.size()) + 1);
    EXPECT_EQ(ReadByte(code, pos, err), 0);
    EXPECT_EQ(err, 41);
}

TEST(ByteCodeIo, RawValuesAndTheirShortForms) {
    std::string code(1, '\x01');
    const double x = -2.75;
    code.append(reinterpret_cast<const char*>(&x), 8);  // little-endian host
    code += "\x34\x12"s;
    int32_t pos = 1;
    int16_t err = -1;
    EXPECT_EQ(ReadByte(code, pos, err), 1);
    EXPECT_EQ(ReadDouble(code, pos, err), -2.75);
    EXPECT_EQ(ReadWord(code, pos, err), 0x1234);
    EXPECT_EQ(err, 0);

    // Each reader refuses a value that is cut short, and leaves the position.
    for (size_t keep = 0; keep < 8; ++keep) {
        // The first byte is dropped, so this holds the first 0 to 7 bytes of the double. No reader
        // may move p on failure, which is why the three can run in turn without resetting it.
        const std::string shortCode = code.substr(1, keep);
        int32_t p = 1;
        EXPECT_EQ(ReadDouble(shortCode, p, err), 0.0);
        EXPECT_EQ(err, 41);
        EXPECT_EQ(p, 1);
        if (keep < 4) {
            EXPECT_EQ(ReadInt32(shortCode, p, err), 0);
            EXPECT_EQ(err, 41);
        }
        if (keep < 2) {
            EXPECT_EQ(ReadWord(shortCode, p, err), 0);
            EXPECT_EQ(err, 41);
        }
        EXPECT_EQ(p, 1);
    }
}

TEST(ByteCodeIo, TimeStampIsZeroedWhenCutShort) {
    std::string code;
    EmitInt32(code, PackDate(2024, 3, 5));
    EmitInt32(code, 32700000);
    int32_t pos = 1;
    int16_t err = -1;
    EXPECT_EQ(ReadTimeStamp(code, pos, err), MakeTimeStamp(PackDate(2024, 3, 5), 32700000));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(pos, 9);

    // Only the last byte of the time part is lost. The date part is still complete, yet the result
    // must be zero as a whole.
    code.pop_back();
    pos = 1;
    EXPECT_EQ(ReadTimeStamp(code, pos, err), TZadTimeStamp{});
    EXPECT_EQ(err, 41);
    EXPECT_EQ(pos, 1);
}

TEST(ByteCodeIo, ByteAndWordBehindTheOperation) {
    const std::string code = "\xCB\x07\x02\x01"s;
    int32_t pos = 1;
    uint8_t b = 0;
    uint16_t w = 0;
    int16_t err = -1;
    // The position names the operation byte itself: the byte operand is read from position 2 and
    // the word from 3 and 4, as 0x02 + 0x01 * 256. From position 2 the word would need byte 5 of a
    // four-byte code.
    ReadByteWordAfter(code, pos, b, w, err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(w, 0x0102);
    EXPECT_EQ(pos, 5);

    pos = 2;
    ReadByteWordAfter(code, pos, b, w, err);
    EXPECT_EQ(err, 41);
    EXPECT_EQ(pos, 2);
}

TEST(ByteCodeIo, StringLengthsAreCheckedAgainstTheCode) {
    struct Case {
        std::string code;
        int kind;  // 0 counted, 1 short, 2 wide
        int16_t err;
    };
    // Kind 0 has a four-byte length, kind 1 a one-byte length and kind 2 a two-byte count of
    // 16-bit units. The literals are split before abc because a hex escape would otherwise take
    // those letters as further digits. The length 0x7FFFFFFF also covers a sum of position and
    // length that no longer fits in 32 bits.
    const Case cases[] = {
        {"\x03\x00\x00\x00"
         "abc"s,
         0, 0},
        {"\x04\x00\x00\x00"
         "abc"s,
         0, 41},
        {"\xFF\xFF\xFF\xFF"
         "abc"s,
         0, 41},  // negative length
        {"\xFF\xFF\xFF\x7F"s, 0, 41},
        {"\x03\x00\x00"s, 0, 41},
        {"\x03"
         "abc",
         1, 0},
        {"\x04"
         "abc",
         1, 41},
        {"\x00"s, 1, 0},
        {"\x02\x00"
         "a\x00\xFC\x00"s,
         2, 0},
        {"\x03\x00"
         "a\x00\xFC\x00"s,
         2, 41},
        {"\xFF\xFF"s, 2, 41},
        {"\x01"s, 2, 41},
    };
    for (const Case& c : cases) {
        int32_t pos = 1;
        int16_t err = -1;
        size_t got = 0;
        if (c.kind == 0) got = ReadCountedString(c.code, pos, err).size();
        if (c.kind == 1) got = ReadShortString(c.code, pos, err).size();
        if (c.kind == 2) {
            const WideString w = ReadWideString(c.code, pos, err);
            // A single wide case succeeds, so its text can be compared with a fixed literal here.
            if (c.err == 0) {
                EXPECT_EQ(w, u"a\u00FC");
            }
            got = w.size();
        }
        EXPECT_EQ(err, c.err) << c.kind << " " << c.code.size();
        if (c.err != 0) {
            EXPECT_EQ(got, 0u);
            EXPECT_EQ(pos, 1);
        } else {
            EXPECT_EQ(pos, static_cast<int32_t>(c.code.size()) + 1);
        }
    }
}
