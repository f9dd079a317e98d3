/*
 * Writes length-prefixed strings to a memory stream, compares the raw bytes, then seeks back and
 * reads them with the matching reader. Nothing in the bytes tells which form was used, so reads
 * must follow the order and kinds of the writes. Comparing the final position with the size shows
 * that a reader consumed its whole field and no more.
 */
#include "engine/storage/stream_strings.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/memory_stream.h"

using namespace zad;
using rtl::TSeekOrigin;

TEST(StreamStrings, FixedWideStringFillsItsWidth) {
    TzfMemoryStream s;
    WriteStreamFixedWideString(s, u"Abc", 40);
    // A 2-byte count plus 40 units of 2 bytes gives 82, though the text itself fills only 6.
    EXPECT_EQ(s.GetSize(), 82);
    const uint8_t head[] = {3, 0, 'A', 0, 'b', 0, 'c', 0, 0, 0};
    EXPECT_EQ(std::memcmp(s.Memory(), head, sizeof head), 0);

    s.WriteBuffer("!", 1);  // what follows the field
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadStreamFixedWideString(s, 40), u"Abc");
    // The reader skips the 74 padding bytes too, so the position stops just before the "!".
    EXPECT_EQ(s.GetPosition(), 82);
}

TEST(StreamStrings, FixedWideStringLongerThanWidthIsKeptWhole) {
    TzfMemoryStream s;
    WriteStreamFixedWideString(s, u"abcdef", 4);
    // The width is a minimum, not a limit: six characters take 12 bytes, and the count decides how
    // much is read.
    EXPECT_EQ(s.GetSize(), 2 + 12);
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadStreamFixedWideString(s, 4), u"abcdef");
    EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST(StreamStrings, CountedFormsRoundTrip) {
    TzfMemoryStream s;
    WriteStreamString(s, "ab\x80");
    WriteStreamString(s, "");
    WriteStreamWideString(s, u"Grüße €");
    WriteStreamWideString16(s, u"x");
    WriteStreamWideString(s, u"");
    // Counts are little-endian and count characters, not bytes.
    const uint8_t head[] = {3, 0, 0, 0, 'a', 'b', 0x80, 0, 0, 0, 0, 7, 0, 0, 0, 'G', 0};
    EXPECT_EQ(std::memcmp(s.Memory(), head, sizeof head), 0);

    // 11 skips both byte strings: 4 + 3 bytes, then the bare 4-byte count of the empty one.
    s.Seek(11, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadStreamWideString(s), u"Grüße €");
    EXPECT_EQ(ReadStreamWideString16(s), u"x");
    EXPECT_EQ(ReadStreamWideString(s), u"");
    EXPECT_EQ(s.GetPosition(), s.GetSize());
}

TEST(StreamStrings, Wide16CutsAt65535) {
    TzfMemoryStream s;
    WriteStreamWideString16(s, std::u16string(70000, u'z'));
    EXPECT_EQ(s.GetSize(), 2 + 2 * 65535);
    s.Seek(0, TSeekOrigin::soBeginning);
    EXPECT_EQ(ReadStreamWideString16(s).size(), 65535u);
}

TEST(StreamStrings, DamagedOrShortStreamsRaiseReadError) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        int kind;  // 0 wide (int32 count), 1 wide16, 2 fixed width 10
    };
    // In the last case the text "a" is complete, but only one of its nine padding units follows.
    const Case cases[] = {
        {"no count", {1, 0}, 0},
        {"negative count", {0xFF, 0xFF, 0xFF, 0xFF}, 0},
        {"huge count, few bytes", {0xFF, 0xFF, 0xFF, 0x7F, 'a', 0}, 0},
        {"text cut short", {3, 0, 'a', 0, 'b', 0}, 1},
        {"padding cut short", {1, 0, 'a', 0, 0, 0}, 2},
    };
    for (const auto& c : cases) {
        TzfMemoryStream s;
        s.WriteBuffer(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
        s.Seek(0, TSeekOrigin::soBeginning);
        switch (c.kind) {
            case 0:
                EXPECT_THROW(ReadStreamWideString(s), rtl::EReadError) << c.name;
                break;
            case 1:
                EXPECT_THROW(ReadStreamWideString16(s), rtl::EReadError) << c.name;
                break;
            default:
                EXPECT_THROW(ReadStreamFixedWideString(s, 10), rtl::EReadError) << c.name;
        }
    }
}
