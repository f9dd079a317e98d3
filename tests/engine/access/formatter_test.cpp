/*
 * Writes typed fields to a TzfMemoryStream through TZadFormatter and reads them back, first whole,
 * then into buffers that are too short, then from malformed bytes. Strings, wide strings and
 * blocks carry a 32-bit count ahead of their data; zero-terminated and raw fields carry none.
 * Nothing in the bytes names a field's type, so reads must follow the order of the writes, after a
 * rewind.
 */
#include "engine/access/formatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zad {
namespace {

std::vector<uint8_t> Bytes(TzfMemoryStream& stream) {
    return std::vector<uint8_t>(stream.Memory(), stream.Memory() + stream.GetSize());
}

void Load(TzfMemoryStream& stream, const std::vector<uint8_t>& bytes) {
    // Emptying first matters when a stream is loaded twice: leftover bytes of a longer load could
    // complete a field that is meant to be short.
    stream.SetSize(0);
    stream.SetPosition(0);
    stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    stream.SetPosition(0);
}

TEST(Formatter, WritesEachEncodingLittleEndian) {
    TzfMemoryStream stream;
    TZadFormatter f(stream);
    f.WriteI16(-2);
    f.WriteI32(0x01020304);
    f.WriteStr("ab");
    f.WriteWStr(u"\u00e4\u20ac");
    const uint8_t blk[] = {9, 8, 7};
    f.WriteBlk(blk, 3);
    // The view is four bytes long with a zero in the middle; the z behind it must not reach the
    // stream.
    f.WriteZStr(std::string_view("xy\0z", 4));
    f.WriteRaw(blk, 2);
    const std::vector<uint8_t> expected = {
        0xFE, 0xFF,                                      // i16 -2
        0x04, 0x03, 0x02, 0x01,                          // i32
        2,    0,    0,    0,    'a', 'b',                // str
        2,    0,    0,    0,    0xE4, 0x00, 0xAC, 0x20,  // wstr: characters, not bytes
        3,    0,    0,    0,    9,   8,    7,            // blk
        'x',  'y',  0,                                   // zstr ends at its first zero
        9,    8};                                        // raw
    EXPECT_EQ(Bytes(stream), expected);

    f.Rewind();
    EXPECT_EQ(f.ReadI16(), -2);
    EXPECT_EQ(f.ReadI32(), 0x01020304);
    EXPECT_EQ(f.ReadStr(), "ab");
    EXPECT_EQ(f.ReadWStr(), u"\u00e4\u20ac");
    EXPECT_EQ(f.ReadBlk(), std::vector<uint8_t>({9, 8, 7}));
    EXPECT_EQ(f.ReadZStr(), "xy");
    uint8_t raw[2] = {};
    f.ReadRaw(raw, 2);
    EXPECT_EQ(raw[1], 8);
    // Nothing left over shows that each read took exactly the bytes its write produced.
    EXPECT_EQ(f.Remaining(), 0);
}

TEST(Formatter, ReadsIntoShortBuffersConsumeTheWholeField) {
    TzfMemoryStream stream;
    TZadFormatter f(stream);
    f.WriteStr("Kundennummer");
    f.WriteWStr(u"Bezeichnung");
    const uint8_t blk[6] = {1, 2, 3, 4, 5, 6};
    f.WriteBlk(blk, 6);
    f.WriteStr("B");
    f.WriteI16(77);
    f.Rewind();

    // Five characters and their zero use indexes 0 to 5; the last two bytes are guards.
    char text[6 + 2];
    std::memset(text, '#', sizeof text);
    f.ReadStr(text, 5);
    EXPECT_STREQ(text, "Kunde");
    EXPECT_EQ(text[6], '#');  // nothing past maximum + 1
    char16_t wide[4 + 1];
    f.ReadWStr(wide, 4);
    EXPECT_EQ(std::u16string(wide), u"Beze");
    uint8_t record[4] = {};
    // The result is the number of bytes copied, 4, not the 6 stored.
    EXPECT_EQ(f.ReadBlk(record, 4), 4);
    EXPECT_EQ(record[3], 4);
    // A null buffer or a maximum of 0 takes nothing, and the field is gone.
    f.ReadStr(nullptr, 10);
    // 77 comes out only if every field before it was consumed to its end, including the parts that
    // did not fit.
    EXPECT_EQ(f.ReadI16(), 77);
}

TEST(Formatter, ShortOrNegativeFieldsRaiseAndLeaveTheBufferAlone) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Each entry breaks the count itself or the data behind it. The largest positive count is
    // there because adding it to a position would overflow 32 bits.
    const Case cases[] = {
        {"empty", {}},
        {"half an i32", {1, 0}},
        {"count past the end", {5, 0, 0, 0, 'a', 'b'}},
        {"count -1", {0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
        {"count 0x7FFFFFFF", {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TzfMemoryStream stream;
        TZadFormatter f(stream);
        Load(stream, c.bytes);
        char text[8] = "guard";
        EXPECT_THROW(f.ReadStr(text, 7), EZadPipeMessage);
        EXPECT_STREQ(text, "guard");
        // ReadBlk gets the same bytes from the start, wherever the failed read left the position.
        f.Rewind();
        EXPECT_THROW(f.ReadBlk(), EZadPipeMessage);
    }
    TzfMemoryStream stream;
    TZadFormatter f(stream);
    // Two characters announced, three bytes there.
    Load(stream, {2, 0, 0, 0, 'a', 0, 'b'});
    char16_t wide[4] = u"gu";
    EXPECT_THROW(f.ReadWStr(wide, 3), EZadPipeMessage);
    EXPECT_EQ(wide[0], u'g');
    Load(stream, {'a', 'b'});
    EXPECT_THROW(f.ReadZStr(), EZadPipeMessage);
    f.Rewind();
    EXPECT_THROW(f.ReadI32(), EZadPipeMessage);
    try {
        // Only two bytes were loaded, so this read fails again wherever the first one stopped, and
        // its message can be examined.
        f.ReadI32();
    } catch (const EZadPipeMessage& e) {
        EXPECT_STREQ(e.what(), "Pipe message does not contain the expected amount of information");
    }
}

}  // namespace
}  // namespace zad
