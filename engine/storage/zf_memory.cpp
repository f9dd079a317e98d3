/*
 * Turns numbers, GUIDs and strings into their stored byte forms and back, and wraps the C heap
 * calls that supply the buffers. Multi-byte integers, including the string length prefixes and
 * wide characters, go through one load/store pair that works on a local byte array, so neither
 * host byte order nor buffer alignment matters. The string writers first settle a count that fits
 * the prefix, then store the prefix and the characters, and the readers rely on that prefix alone.
 * No state is kept between calls.
 */
#include "engine/storage/zf_memory.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace zad {
namespace {

constexpr size_t kMaxShortString = 255;
constexpr size_t kMaxString = 65535;

// real48: exponent bias 129, 39-bit fraction, sign in bit 7 of byte 5.
constexpr int kReal48Bias = 129;
constexpr int kReal48FractionBits = 39;
// The largest exponent byte gives a power of 255 - 129 = 126, so stored magnitudes stay below
// 2^127.
constexpr int kReal48MaxExponent = 255;
constexpr uint8_t kReal48SignBit = 0x80;

uint8_t* At(void* buf, size_t offset) {
    return static_cast<uint8_t*>(buf) + offset;
}
const uint8_t* At(const void* buf, size_t offset) {
    return static_cast<const uint8_t*>(buf) + offset;
}

// Builds the value from the last byte down, so bytes 34 12 (hex) give 0x1234. The shifting is done
// unsigned and the sign returns only in the final cast.
template <typename T>
T LoadLE(const void* buf, size_t offset) {
    uint8_t bytes[sizeof(T)];
    std::memcpy(bytes, At(buf, offset), sizeof(T));
    std::make_unsigned_t<T> value = 0;
    for (size_t i = sizeof(T); i-- > 0;)
        value = static_cast<decltype(value)>(value << 8 | bytes[i]);
    return static_cast<T>(value);
}

template <typename T>
void StoreLE(void* buf, size_t offset, T value) {
    auto bits = static_cast<std::make_unsigned_t<T>>(value);
    uint8_t bytes[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); ++i) {
        bytes[i] = static_cast<uint8_t>(bits);
        bits = static_cast<decltype(bits)>(bits >> 8);
    }
    std::memcpy(At(buf, offset), bytes, sizeof(T));
}

// The negative test must come first, since a negative max cast to size_t would be huge. With limit
// 255, length 300 and max -1 give 255; length 10 and max 4 give 4.
size_t LimitCount(size_t length, int max, size_t limit) {
    const size_t allowed = (max < 0 || static_cast<size_t>(max) > limit) ? limit : max;
    return std::min(length, allowed);
}

}  // namespace

// A zero size asks for one byte, because malloc(0) may return null and would then look like
// exhausted memory.
void* TzfMemory::Alloc(size_t size, bool zeroFill) {
    void* p = zeroFill ? std::calloc(size == 0 ? 1 : size, 1) : std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// The result goes to a separate variable so that on failure p still owns the old block. Bytes
// gained by growing are not zeroed.
void TzfMemory::ReallocMem(void*& p, size_t size) {
    void* grown = std::realloc(p, size == 0 ? 1 : size);
    if (grown == nullptr) throw std::bad_alloc();
    p = grown;
}

// Nulling the caller's pointer makes a second call harmless, as free accepts null.
void TzfMemory::FreeMem(void*& p) {
    std::free(p);
    p = nullptr;
}

void TzfMemory::MoveBytes(const void* src, size_t srcOffset, size_t count, void* dst,
                          size_t dstOffset) {
    if (count == 0) return;
    // memmove lets the two ranges overlap, as when bytes are shifted within one buffer.
    std::memmove(At(dst, dstOffset), At(src, srcOffset), count);
}

void TzfMemory::MoveFromString(std::string_view text, size_t textOffset, size_t count, void* dst,
                               size_t dstOffset) {
    // Comparing the offset first keeps the unsigned subtraction from wrapping. For "abc" with
    // offset 1 and count 5, two characters are copied and three zeros follow.
    const size_t available =
        textOffset < text.size() ? std::min(count, text.size() - textOffset) : 0;
    if (available > 0) std::memcpy(At(dst, dstOffset), text.data() + textOffset, available);
    if (available < count) std::memset(At(dst, dstOffset + available), 0, count - available);
}


rtl::TGuid TzfMemory::ReadGuid(const void* buf, size_t offset) {
    rtl::TGuid guid;
    guid.D1 = LoadLE<uint32_t>(buf, offset);
    guid.D2 = LoadLE<uint16_t>(buf, offset + 4);
    guid.D3 = LoadLE<uint16_t>(buf, offset + 6);
    std::memcpy(guid.D4, At(buf, offset + 8), sizeof guid.D4);
    return guid;
}

double TzfMemory::ReadReal48(const void* buf, size_t offset) {
    uint8_t bytes[6];
    std::memcpy(bytes, At(buf, offset), sizeof bytes);
    const int exponent = bytes[0];
    if (exponent == 0) return 0.0;
    uint64_t fraction = bytes[5] & ~kReal48SignBit;
    for (int i = 4; i >= 1; --i) fraction = fraction << 8 | bytes[i];
    const uint64_t mantissa = (uint64_t{1} << kReal48FractionBits) | fraction;
    // The 40-bit mantissa fits a double exactly, so reading loses nothing. Exponent byte 130 with
    // fraction 2^37 gives (2^39 + 2^37) * 2^-38 = 2.5.
    const double magnitude =
        std::ldexp(static_cast<double>(mantissa), exponent - kReal48Bias - kReal48FractionBits);
    return (bytes[5] & kReal48SignBit) ? -magnitude : magnitude;
}


void TzfMemory::WriteGuid(void* buf, size_t offset, const rtl::TGuid& value) {
    StoreLE(buf, offset, value.D1);
    StoreLE(buf, offset + 4, value.D2);
    StoreLE(buf, offset + 6, value.D3);
    std::memcpy(At(buf, offset + 8), value.D4, sizeof value.D4);
}

void TzfMemory::WriteReal48(void* buf, size_t offset, double value) {
    uint8_t bytes[6] = {};
    // Both overflow checks come before the final copy, so a throw leaves the caller's buffer
    // unchanged.
    if (!std::isfinite(value)) throw EReal48Overflow("Floating point overflow");
    if (value != 0.0) {
        int exp2 = 0;
        // |value| = m * 2^exp2 with m in [0.5, 1); the form keeps 1 + 39 bits of m.
        const double m = std::frexp(std::fabs(value), &exp2);
        // For 2.5, frexp gives m = 0.625 and exp2 = 2, so the mantissa is 0.625 * 2^40 and the
        // exponent byte becomes 2 - 1 + 129 = 130.
        auto mantissa = static_cast<uint64_t>(std::llround(std::ldexp(m, kReal48FractionBits + 1)));
        if (mantissa >> (kReal48FractionBits + 1)) {  // rounding carried into a new bit
            mantissa >>= 1;
            ++exp2;
        }
        const int exponent = exp2 - 1 + kReal48Bias;
        // Tested after the rounding carry, so a value just under 2^127 that rounds up to it is
        // also refused.
        if (exponent > kReal48MaxExponent) throw EReal48Overflow("Floating point overflow");
        // An exponent of 0 or less leaves all six bytes zero, which also drops the sign.
        if (exponent > 0) {
            // The mask removes the leading 1 bit, which is implied in the stored form and put back
            // by ReadReal48.
            const uint64_t fraction = mantissa & ((uint64_t{1} << kReal48FractionBits) - 1);
            bytes[0] = static_cast<uint8_t>(exponent);
            for (int i = 1; i <= 5; ++i) bytes[i] = static_cast<uint8_t>(fraction >> (8 * (i - 1)));
            if (value < 0) bytes[5] |= kReal48SignBit;
        }
    }
    std::memcpy(At(buf, offset), bytes, sizeof bytes);
}

// The length byte decides the size, so embedded NULs are kept, unlike in ReadPChar.
AnsiString TzfMemory::ReadShortString(const void* buf, size_t offset) {
    const uint8_t length = *At(buf, offset);
    return AnsiString(reinterpret_cast<const char*>(At(buf, offset + 1)), length);
}

AnsiString TzfMemory::ReadString(const void* buf, size_t offset) {
    const uint16_t length = LoadLE<uint16_t>(buf, offset);
    return AnsiString(reinterpret_cast<const char*>(At(buf, offset + 2)), length);
}

WideString TzfMemory::ReadWideString(const void* buf, size_t offset) {
    const uint16_t count = LoadLE<uint16_t>(buf, offset);
    WideString text(count, u'\0');
    for (size_t i = 0; i < count; ++i) text[i] = LoadLE<char16_t>(buf, offset + 2 + 2 * i);
    return text;
}

AnsiString TzfMemory::ReadPChar(const void* buf, size_t offset) {
    return AnsiString(reinterpret_cast<const char*>(At(buf, offset)));
}

void TzfMemory::WriteShortString(void* buf, size_t offset, int max, std::string_view text) {
    const size_t count = LimitCount(text.size(), max, kMaxShortString);
    *At(buf, offset) = static_cast<uint8_t>(count);
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count > 0) std::memcpy(At(buf, offset + 1), text.data(), count);
}

void TzfMemory::WriteString(void* buf, size_t offset, int max, std::string_view text) {
    const size_t count = LimitCount(text.size(), max, kMaxString);
    StoreLE(buf, offset, static_cast<uint16_t>(count));
    if (count > 0) std::memcpy(At(buf, offset + 2), text.data(), count);
}

// The limit counts code units, not bytes: "abcdef" with max 3 takes 2 + 2 * 3 = 8 bytes.
void TzfMemory::WriteWideString(void* buf, size_t offset, int max, std::u16string_view text) {
    size_t count = text.size();
    if (max >= 0 && static_cast<size_t>(max) < count) count = static_cast<size_t>(max);
    count = std::min(count, kMaxString);
    StoreLE(buf, offset, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) StoreLE(buf, offset + 2 + 2 * i, text[i]);
}

// The NUL comes on top of max, so the buffer needs max + 1 bytes: "abcdef" with max 4 writes five.
void TzfMemory::WritePChar(void* buf, size_t offset, int max, std::string_view text) {
    const size_t count = max < 0 ? 0 : std::min(text.size(), static_cast<size_t>(max));
    if (count > 0) std::memcpy(At(buf, offset), text.data(), count);
    *At(buf, offset + count) = 0;
}

}  // namespace zad
