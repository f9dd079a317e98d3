/*
 * Pins down how TzfMemoryStream keeps size, position and capacity apart. Capacity moves in steps
 * of 4096 and survives a shrink, the position may lie past the end, and the size follows writes
 * and SetSize. Refusals come in two forms: Read and Write return 0, while ReadBuffer, WriteBuffer
 * and SetSize throw.
 */
#include "engine/storage/memory_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace zad;
using rtl::TSeekOrigin;

TEST(MemoryStream, StartsEmpty) {
    TzfMemoryStream s;
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.Capacity(), 0);
    EXPECT_EQ(s.GetPosition(), 0);
    EXPECT_EQ(s.Memory(), nullptr);
}

TEST(MemoryStream, CapacityGrowsInStepsAndNeverShrinks) {
    struct Case {
        int32_t written;
        int32_t capacity;
    };
    // Capacity is the written size rounded up to a multiple of 4096: 4096 bytes still fit one
    // step, 4097 need a second, 10000 need three (12288).
    const Case cases[] = {{1, 4096}, {4096, 4096}, {4097, 8192}, {8192, 8192}, {10000, 12288}};
    for (const auto& c : cases) {
        TzfMemoryStream s;
        std::vector<uint8_t> bytes(static_cast<size_t>(c.written), 0xAB);
        EXPECT_EQ(s.Write(bytes.data(), c.written), c.written);
        EXPECT_EQ(s.Capacity(), c.capacity) << c.written;
        EXPECT_EQ(s.GetSize(), c.written);
    }

    TzfMemoryStream s;
    std::vector<uint8_t> bytes(4097, 1);
    s.Write(bytes.data(), 4097);
    s.SetSize(0);
    EXPECT_EQ(s.Capacity(), 8192);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.GetPosition(), 0);  // pulled back to the new size
    // A request below the current 8192 is ignored without an error, even though the stream is now
    // empty.
    s.SetCapacity(100);
    EXPECT_EQ(s.Capacity(), 8192);
}

TEST(MemoryStream, WriteBeyondSizeExtendsIt) {
    TzfMemoryStream s;
    s.SetSize(100);
    EXPECT_EQ(s.Seek(10000, TSeekOrigin::soBeginning), 10000);
    EXPECT_EQ(s.GetSize(), 100);  // seeking alone changes nothing
    const uint8_t bytes[4] = {1, 2, 3, 4};
    EXPECT_EQ(s.Write(bytes, 4), 4);
    EXPECT_EQ(s.GetSize(), 10004);
    EXPECT_EQ(std::memcmp(s.Memory() + 10000, bytes, 4), 0);
}

TEST(MemoryStream, ReadSeekRoundTrip) {
    TzfMemoryStream s;
    s.WriteBuffer("abcdef", 6);
    EXPECT_EQ(s.Seek(-4, TSeekOrigin::soEnd), 2);
    char buf[8] = {};
    EXPECT_EQ(s.Read(buf, 8), 4);  // only what is left
    EXPECT_STREQ(buf, "cdef");
    EXPECT_EQ(s.Read(buf, 1), 0);  // at the end
    // The refused read left the position at 6, so three back is index 3, the 'd'.
    EXPECT_EQ(s.Seek(-3, TSeekOrigin::soCurrent), 3);
    EXPECT_EQ(s.Read(buf, 1), 1);
    EXPECT_EQ(buf[0], 'd');
    s.Seek(4, TSeekOrigin::soBeginning);
    // Two bytes are left from position 4; Read would return 2, ReadBuffer throws instead.
    EXPECT_THROW(s.ReadBuffer(buf, 3), rtl::EReadError);
}

TEST(MemoryStream, NegativePositionMovesNothing) {
    TzfMemoryStream s;
    s.WriteBuffer("abc", 3);
    s.Seek(-10, TSeekOrigin::soBeginning);
    char buf[4] = {};
    EXPECT_EQ(s.Read(buf, 2), 0);
    EXPECT_EQ(s.Write("xy", 2), 0);
    EXPECT_THROW(s.WriteBuffer("xy", 2), rtl::EWriteError);
    EXPECT_EQ(s.GetSize(), 3);
}

TEST(MemoryStream, SizeOutsideRangeIsRefused) {
    TzfMemoryStream s;
    EXPECT_THROW(s.SetSize(-1), rtl::EWriteError);
    // 2147483648, one more than int32_t can hold.
    EXPECT_THROW(s.SetSize(int64_t{1} << 31), rtl::EWriteError);
    s.Seek(int64_t{1} << 40, TSeekOrigin::soBeginning);
    // The end of this write would lie beyond the permitted size, so it is refused before any
    // memory is taken.
    EXPECT_EQ(s.Write("x", 1), 0);
    EXPECT_EQ(s.Capacity(), 0);
}
