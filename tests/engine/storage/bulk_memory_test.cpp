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
