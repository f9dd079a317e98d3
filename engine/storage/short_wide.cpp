/*
 * Converts between counted UTF-16 buffers and wide text in memory. Reading goes unit by unit
 * through UnitAt, and the conversions from text into a buffer end in WriteUnits, which lays down
 * count and units together. Limits passed by callers go through LimitedCount, so the stored count
 * fits its 16 bits. Nothing is kept between calls.
 */
#include "engine/storage/short_wide.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/string_utils.h"

namespace zad {
namespace {

constexpr size_t kCountBytes = 2;
constexpr size_t kUnitBytes = 2;

uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void WriteU16(uint8_t* p, uint16_t value) {
    p[0] = static_cast<uint8_t>(value & 0xFF);
    p[1] = static_cast<uint8_t>(value >> 8);
}

const uint8_t* UnitsOf(const uint8_t* p) {
    return p + kCountBytes;
}
uint8_t* UnitsOf(uint8_t* p) {
    return p + kCountBytes;
}

char16_t UnitAt(const uint8_t* p, size_t index) {
    return static_cast<char16_t>(ReadU16(UnitsOf(p) + index * kUnitBytes));
}

// The size is narrowed to 16 bits unchecked, so callers must pass at most 65535 units.
void WriteUnits(uint8_t* dst, std::u16string_view units) {
    WriteU16(dst, static_cast<uint16_t>(units.size()));
    uint8_t* out = UnitsOf(dst);
    for (char16_t unit : units) {
        WriteU16(out, unit);
        out += kUnitBytes;
    }
}

// A negative n gives 0 and a large one stops at 65535: length 70000 with n 100000 gives 65535,
// length 10 with n -3 gives 0.
uint16_t LimitedCount(size_t length, int32_t n) {
    const size_t limit = static_cast<size_t>(std::clamp(n, 0, kShortWideMaxLength));
    return static_cast<uint16_t>(std::min(length, limit));
}

}  // namespace

uint16_t ShortWideLength(const uint8_t* p) {
    return p == nullptr ? 0 : ReadU16(p);
}

int32_t ShortWidePos(char16_t ch, const uint8_t* p) {
    const uint16_t count = ShortWideLength(p);
    for (size_t k = 0; k < count; ++k) {
        if (UnitAt(p, k) == ch) return static_cast<int32_t>(k + 1);
    }
    return 0;
}

void ShortWideCopy(uint8_t* dst, const uint8_t* src) {
    std::memmove(dst, src, kCountBytes + kUnitBytes * ReadU16(src));
}

void ShortWideCopyMax(uint8_t* dst, const uint8_t* src, int32_t n) {
    const uint16_t count = LimitedCount(ReadU16(src), n);
    // The units move before the count is written: when the buffers overlap, dst's count may lie on
    // units of src that are still to be read.
    std::memmove(UnitsOf(dst), UnitsOf(src), kUnitBytes * count);
    WriteU16(dst, count);
}

WideString ShortWideToWideString(const uint8_t* p) {
    const uint16_t count = ShortWideLength(p);
    WideString text(count, u'\0');
    for (size_t k = 0; k < count; ++k) text[k] = UnitAt(p, k);
    return text;
}

void WideStringToShortWide(uint8_t* dst, std::u16string_view s, int32_t n) {
    WriteUnits(dst, s.substr(0, LimitedCount(s.size(), n)));
}

void PWideToShortWide(uint8_t* dst, const char16_t* pwide, int32_t n) {
    const size_t limit = LimitedCount(kShortWideMaxLength, n);
    // The limit is tested before the unit is read, so an n of 0 or below never touches pwide.
    size_t length = 0;
    while (length < limit && pwide[length] != u'\0') ++length;
    WriteUnits(dst, std::u16string_view(pwide, length));
}

void ShortWideToPWide(char16_t* dst, const uint8_t* src, int32_t n) {
    const uint16_t count = LimitedCount(ReadU16(src), n);
    for (size_t k = 0; k < count; ++k) dst[k] = UnitAt(src, k);
    dst[count] = u'\0';
}

void SwapCaretPartsShortWide(uint8_t* buffer) {
    // The text is copied out first, so writing the swapped parts back cannot overwrite units still
    // needed.
    WriteUnits(buffer, SwapCaretPartsW(ShortWideToWideString(buffer)));
}

}  // namespace zad
