/*
 * Stores table numbers as single bits and answers questions about them. The calls that take one
 * number turn it into a byte index and a mask behind a shared range check, so that -1 or 256 is
 * simply not a member. Union, subset and emptiness work on whole bytes and therefore also see bits
 * 0 and 255, while filling and complementing walk 1..254 and leave those two clear.
 */
#include "engine/language/table_sets.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zad {
namespace {

constexpr int32_t kBitsPerByte = 8;
constexpr int32_t kSetBits = static_cast<int32_t>(kTableSetSize) * kBitsPerByte;
static_assert(kTableSetSize % sizeof(uint64_t) == 0, "the set is read in whole words");

// Has to hold before a mask or byte index is formed: n = -1 would shift by -1, and n = 256 would
// index byte 32, one past the array.
bool InRange(int32_t n) {
    return n >= 0 && n < kSetBits;
}

uint8_t Mask(int32_t n) {
    return static_cast<uint8_t>(1u << (n % kBitsPerByte));
}

}  // namespace

void TableSetInclude(TZadTableSet& set, int32_t n) {
    if (InRange(n)) set.Bytes[static_cast<size_t>(n / kBitsPerByte)] |= Mask(n);
}

void TableSetExclude(TZadTableSet& set, int32_t n) {
    if (InRange(n)) {
        set.Bytes[static_cast<size_t>(n / kBitsPerByte)] &= static_cast<uint8_t>(~Mask(n));
    }
}

bool TableSetContains(const TZadTableSet& set, int32_t n) {
    return InRange(n) && (set.Bytes[static_cast<size_t>(n / kBitsPerByte)] & Mask(n)) != 0;
}

int32_t TableSetNext(const TZadTableSet& set, int32_t n) {
    constexpr int32_t kWordBits = 64;
    if (n < 0) n = 0;
    while (n < kSetBits) {
        // The 64 members from n's word on, bit 0 being the word's first.
        const int32_t first = n / kWordBits * kWordBits;
        uint64_t word = 0;
        std::memcpy(&word, set.Bytes.data() + first / kBitsPerByte, sizeof(word));
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        // Drops the members below n. For n = 70 the word begins at 64 and moves right by 6; member
        // 75, bit 11 of the word, lands on bit 5, and 70 + 5 gives 75 again.
        word >>= n - first;
        if (word != 0) return n + std::countr_zero(word);
        n = first + kWordBits;
    }
    return -1;
}

TZadTableSet TableSetOf(int32_t n) {
    TZadTableSet set;
    TableSetInclude(set, n);
    return set;
}

void TableSetClear(TZadTableSet& set) {
    set.Bytes.fill(0);
}

void TableSetFill(TZadTableSet& set) {
    TableSetClear(set);
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) TableSetInclude(set, n);
}

TZadTableSet TableSetComplement(const TZadTableSet& set) {
    TZadTableSet result;
    for (int32_t n = kFirstTableNumber; n <= kLastTableNumber; ++n) {
        if (!TableSetContains(set, n)) TableSetInclude(result, n);
    }
    return result;
}

void TableSetUnion(TZadTableSet& a, const TZadTableSet& b) {
    for (size_t i = 0; i < kTableSetSize; ++i) a.Bytes[i] |= b.Bytes[i];
}

void TableSetUnion(const TZadTableSet& a, const TZadTableSet& b, TZadTableSet& result) {
    for (size_t i = 0; i < kTableSetSize; ++i) {
        result.Bytes[i] = static_cast<uint8_t>(a.Bytes[i] | b.Bytes[i]);
    }
}

bool TableSetIsEmpty(const TZadTableSet& set) {
    return std::all_of(set.Bytes.begin(), set.Bytes.end(), [](uint8_t b) { return b == 0; });
}

bool TableSetIsSubset(const TZadTableSet& a, const TZadTableSet& b) {
    for (size_t i = 0; i < kTableSetSize; ++i) {
        if ((a.Bytes[i] & ~b.Bytes[i]) != 0) return false;
    }
    return true;
}

int32_t IndexOfTableNumber(std::span<const int16_t> list, int16_t n) {
    const size_t limit = std::min<size_t>(list.size(), kMaxTableList);
    // A negative entry ends the search before it is compared, so a negative n is never found.
    for (size_t i = 0; i < limit && list[i] >= 0; ++i) {
        if (list[i] == n) return static_cast<int32_t>(i);
    }
    return -1;
}

}  // namespace zad
