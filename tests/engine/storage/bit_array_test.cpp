#include "engine/storage/bit_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "engine/storage/bookmark_list.h"

using namespace zad;

namespace {

std::vector<uint8_t> Bytes(const TZadBitArray& bits) {
    return {bits.Data(), bits.Data() + bits.ByteSize()};
}

// Writes bytes into the array's buffer from its start.
void Fill(TZadBitArray& bits, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); ++i) bits.Data()[i] = bytes[i];
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(rng());
    return bytes;
}

}  // namespace

TEST(BitArray, GrowKeepsBitsZeroesTheRestAndDoubles) {
    TZadBitArray bits(10, true);
    ASSERT_EQ(bits.ByteSize(), 2);
    bits.Data()[1] = 0x02;  // bit 9
    bits.IncludeBit(0);
    bits.IncludeBit(100);
    EXPECT_EQ(bits.ByteSize(), 13);
    EXPECT_EQ(bits.BitCount(), 104);
    EXPECT_EQ(Bytes(bits), (std::vector<uint8_t>{1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10}));

    // The next growth doubles rather than adding one byte.
    bits.IncludeBit(104);
    EXPECT_EQ(bits.ByteSize(), 26);
    EXPECT_EQ(bits.BitCount(), 208);
    EXPECT_EQ(bits.CountBits(), 4);

    // Clearing a bit beyond the end grows as well.
    bits.ExcludeBit(1000);
    EXPECT_EQ(bits.ByteSize(), 126);
    EXPECT_FALSE(bits.GetBit(1000));
}

TEST(BitArray, SetAllKeepsOnlyTheBitsOfTheCount) {
    struct Case {
        int32_t bitCount;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {10, {255, 3}}, {16, {255, 255}}, {1, {1}}, {0, {}}, {17, {255, 255, 1}},
    };
    for (const Case& c : cases) {
        TZadBitArray bits(c.bitCount, false);
        bits.SetAll();
        EXPECT_EQ(Bytes(bits), c.bytes) << c.bitCount;
        EXPECT_EQ(bits.CountBits(), c.bitCount);
        bits.ClearAll();
        EXPECT_EQ(bits.CountBits(), 0);
    }
}

TEST(BitArray, CountBitsAndGetBitAgreeOverWordsAndTail) {
    std::mt19937 rng(7);
    for (int32_t size : {1, 7, 8, 9, 15, 16, 17, 40, 43}) {
        TZadBitArray bits(size * 8, false);
        Fill(bits, RandomBytes(rng, static_cast<size_t>(size)));
        int32_t expected = 0;
        for (int32_t n = 0; n < size * 8; ++n) {
            const bool bit = (bits.Data()[n / 8] >> (n % 8)) & 1;
            EXPECT_EQ(bits.GetBit(n), bit);
            expected += bit;
        }
        EXPECT_EQ(bits.CountBits(), expected) << size;
    }
}

TEST(BitArray, TwoArrayOperationsCoverOnlyTheSmallerSize) {
    using Op = std::function<void(TZadBitArray&, const TZadBitArray&)>;
    using ByteOp = std::function<uint8_t(uint8_t, uint8_t)>;
    struct Case {
        const char* name;
        Op op;
        ByteOp byteOp;
    };
    const Case cases[] = {
        {"and", TZadBitArray::AndBits, [](uint8_t x, uint8_t y) -> uint8_t { return x & y; }},
        {"or", TZadBitArray::OrBits, [](uint8_t x, uint8_t y) -> uint8_t { return x | y; }},
        {"andnot", TZadBitArray::AndNot,
         [](uint8_t x, uint8_t y) -> uint8_t { return x & static_cast<uint8_t>(~y); }},
        {"copy", TZadBitArray::CopyBits, [](uint8_t, uint8_t y) { return y; }},
    };
    std::mt19937 rng(11);
    // Sizes straddle whole words so both the word loop and the byte tail run.
    const std::pair<int32_t, int32_t> sizes[] = {{2, 1}, {1, 2}, {19, 11}, {11, 19}, {16, 16}};
    for (const Case& c : cases) {
        for (auto [sizeA, sizeB] : sizes) {
            const auto bytesA = RandomBytes(rng, static_cast<size_t>(sizeA));
            const auto bytesB = RandomBytes(rng, static_cast<size_t>(sizeB));
            TZadBitArray a(sizeA * 8, false);
            TZadBitArray b(sizeB * 8, false);
            Fill(a, bytesA);
            Fill(b, bytesB);
            auto expected = bytesA;
            for (int32_t i = 0; i < std::min(sizeA, sizeB); ++i) {
                expected[static_cast<size_t>(i)] =
                    c.byteOp(bytesA[static_cast<size_t>(i)], bytesB[static_cast<size_t>(i)]);
            }
            c.op(a, b);
            EXPECT_EQ(Bytes(a), expected) << c.name << " " << sizeA << "/" << sizeB;
            EXPECT_EQ(Bytes(b), bytesB) << c.name;
        }
    }
}

TEST(BitArray, ExternalBufferIsNeverWrittenBeyondItsBytes) {
    // Bits 0..9 of a Bit variable: two bytes, followed by bytes that belong to
    // someone else.
    uint8_t storage[4] = {0, 0, 0xAA, 0xAA};
    TZadBitArray bits = TZadBitArray::CreateOnBuffer(9, storage);
    EXPECT_EQ(bits.BitCount(), 10);
    EXPECT_EQ(bits.ByteSize(), 2);
    EXPECT_TRUE(bits.External());
    EXPECT_FALSE(bits.Growable());

    bits.SetAll();
    EXPECT_EQ(storage[0], 255);
    EXPECT_EQ(storage[1], 3);
    bits.IncludeBit(16);
    bits.IncludeBit(1000);
    bits.IncludeBit(-1);
    bits.ExcludeBit(-8);
    bits.IncludeBit(std::numeric_limits<int32_t>::max());
    EXPECT_EQ(storage[2], 0xAA);
    EXPECT_EQ(storage[3], 0xAA);
    EXPECT_EQ(storage[0], 255);
    EXPECT_EQ(bits.ByteSize(), 2);

    // A bit past the count but inside the last byte is still in the buffer.
    bits.IncludeBit(15);
    EXPECT_EQ(storage[1], 0x83);
    EXPECT_TRUE(bits.GetBit(15));
    EXPECT_FALSE(bits.GetBit(16));
    EXPECT_FALSE(bits.GetBit(-1));

    TZadBitArray bigger(64 * 8, false);
    bigger.SetAll();
    TZadBitArray::OrBits(bits, bigger);
    TZadBitArray::CopyBits(bits, bigger);
    EXPECT_EQ(storage[2], 0xAA);

    // Below bit 0 there are no bits at all.
    TZadBitArray none = TZadBitArray::CreateOnBuffer(-5, storage);
    EXPECT_EQ(none.ByteSize(), 0);
    EXPECT_EQ(none.BitCount(), 0);
    none.SetAll();
    EXPECT_EQ(storage[0], 255);
}

TEST(BitArray, GrowthStopsAtTheLastInt32Bit) {
    constexpr int32_t kLast = std::numeric_limits<int32_t>::max();
    TZadBitArray bits(10, true);
    bits.IncludeBit(kLast);
    EXPECT_EQ(bits.ByteSize(), TZadBitArray::kMaxByteSize);
    EXPECT_EQ(bits.BitCount(), kLast);
    EXPECT_TRUE(bits.GetBit(kLast));
    bits.IncludeBit(kLast - 1);
    EXPECT_EQ(bits.ByteSize(), TZadBitArray::kMaxByteSize);
    EXPECT_EQ(bits.CountBits(), 2);

    // Bit kLast would be record number kLast + 1, which does not exist.
    TZadBookmarkList list;
    list.AssignBits(bits);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetItem(0), kLast);
}

TEST(BitArray, SlotsHoldPrivateCopies) {
    TZadBitArray first(20, false);
    first.IncludeBit(1);
    first.SaveToSlot(3);
    first.IncludeBit(2);  // the slot's copy does not see this

    TZadBitArray loaded(20, false);
    loaded.LoadFromSlot(3);
    EXPECT_EQ(Bytes(loaded), (std::vector<uint8_t>{0x02, 0, 0}));

    // 19 is slot 3 again, as is -13: each save replaces the slot's copy.
    TZadBitArray second(20, true);
    second.IncludeBit(17);
    second.SaveToSlot(19);
    loaded.LoadFromSlot(3);
    EXPECT_EQ(Bytes(loaded), (std::vector<uint8_t>{0, 0, 0x02}));
    first.SaveToSlot(-13);
    loaded.LoadFromSlot(3);
    EXPECT_EQ(Bytes(loaded), (std::vector<uint8_t>{0x06, 0, 0}));

    // The copy has the saved array's size: loading into a larger array leaves
    // its later bytes alone.
    TZadBitArray larger(64, false);
    larger.SetAll();
    larger.LoadFromSlot(3);
    EXPECT_EQ(Bytes(larger), (std::vector<uint8_t>{0x06, 0, 0, 255, 255, 255, 255, 255}));
}

TEST(BitArray, EmptySlotLeavesTheArrayUnchanged) {
    // No other test saves into slot 14.
    TZadBitArray bits(16, false);
    bits.IncludeBit(5);
    bits.LoadFromSlot(14);
    bits.LoadFromSlot(30);
    EXPECT_EQ(Bytes(bits), (std::vector<uint8_t>{0x20, 0}));
}

TEST(BitArray, SlotsServeSeveralThreads) {
    // Each thread saves arrays whose bytes all carry its own value and loads
    // what others saved; a load must always see one whole copy.
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    std::vector<std::thread> threads;
    std::vector<int> torn(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &torn] {
            TZadBitArray mine(64 * 8, false);
            std::fill(mine.Data(), mine.Data() + mine.ByteSize(), static_cast<uint8_t>(t + 1));
            TZadBitArray scratch(64 * 8, false);
            for (int i = 0; i < kRounds; ++i) {
                mine.SaveToSlot(4 + i % 4);
                scratch.LoadFromSlot(4 + (i + t) % 4);
                const uint8_t first = scratch.Data()[0];
                for (int32_t k = 1; k < scratch.ByteSize(); ++k) {
                    torn[static_cast<size_t>(t)] += scratch.Data()[k] != first;
                }
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(torn[static_cast<size_t>(t)], 0);
}
