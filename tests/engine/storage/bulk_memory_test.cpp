#include "engine/storage/bulk_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

using zad::AllocateBulk;
using zad::FreeBulk;
using zad::kBulkBlockBytes;
using zad::TZadBulkVector;

// Sizes on both sides of a bulk block: every byte usable, bulk buffers on a
// block boundary, each freed as it was made (the sanitizer checks the pair).
TEST(BulkMemoryTest, BuffersOfEverySizeAreUsableAndFreedAsMade) {
    for (const size_t bytes : {size_t{1}, size_t{4096}, kBulkBlockBytes - 1, kBulkBlockBytes,
                               kBulkBlockBytes + 1, 3 * kBulkBlockBytes + 17}) {
        SCOPED_TRACE(bytes);
        auto* memory = static_cast<uint8_t*>(AllocateBulk(bytes));
        ASSERT_NE(memory, nullptr);
        if (bytes >= kBulkBlockBytes) {
            EXPECT_EQ(reinterpret_cast<uintptr_t>(memory) % kBulkBlockBytes, 0u);
        }
        std::memset(memory, 0xA5, bytes);
        EXPECT_EQ(memory[0], 0xA5);
        EXPECT_EQ(memory[bytes - 1], 0xA5);
        FreeBulk(memory, bytes);
    }
    FreeBulk(nullptr, kBulkBlockBytes);
}

// A vector growing from heap buffers into bulk ones and back keeps its
// values.
TEST(BulkMemoryTest, AVectorGrowingPastABlockKeepsItsValues) {
    const auto value = [](uint64_t i) { return i * 2654435761u; };
    TZadBulkVector<uint64_t> values;
    const size_t count = 3 * kBulkBlockBytes / sizeof(uint64_t);
    for (size_t i = 0; i < count; ++i) values.push_back(value(i));
    for (size_t i = 0; i < count; i += 4099) ASSERT_EQ(values[i], value(i)) << i;
    values.resize(100);
    values.shrink_to_fit();
    EXPECT_EQ(values[99], value(99));
    TZadBulkVector<uint64_t> copy(values);
    EXPECT_EQ(copy, values);
}

// The unzeroed vector grows past a block keeping its bytes, and fills with
// a value when given one; the ordinary bulk vector still zeroes what it
// grows by (its users rely on that).
TEST(BulkMemoryTest, OnlyTheUnzeroedVectorLeavesNewBytesUnset) {
    std::vector<uint8_t, zad::TZadUnzeroedBulkAllocator<uint8_t>> run;
    run.resize(1000);
    for (size_t i = 0; i < run.size(); ++i) run[i] = static_cast<uint8_t>(i * 7);
    run.resize(kBulkBlockBytes + 5);
    for (size_t i = 0; i < 1000; ++i) ASSERT_EQ(run[i], static_cast<uint8_t>(i * 7)) << i;
    run.resize(2 * kBulkBlockBytes, uint8_t{0x5A});
    EXPECT_EQ(run[kBulkBlockBytes + 5], 0x5A);
    EXPECT_EQ(run.back(), 0x5A);
    run.insert(run.end(), {1, 2, 3});
    EXPECT_EQ(run.back(), 3);
    run.clear();
    run.shrink_to_fit();

    TZadBulkVector<uint8_t> zeroed(16, uint8_t{0xFF});
    zeroed.clear();
    zeroed.resize(kBulkBlockBytes + 1);
    EXPECT_EQ(zeroed.front(), 0);
    EXPECT_EQ(zeroed.back(), 0);
}
