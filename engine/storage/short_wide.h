#pragma once
// Length-prefixed wide buffers: the form of string values inside record and
// key buffers.
//
//   +---------+---------+---------+-----+-------------+
//   | count   | unit 1  | unit 2  | ... | unit count  |
//   | u16 LE  | u16 LE  | u16 LE  |     | u16 LE      |
//   +---------+---------+---------+-----+-------------+
//
// count UTF-16 code units follow the count; 2 + 2 x count bytes in all. The
// buffers sit at any byte offset, so they are read and written bytewise.
//
// REQUIRES (every function): a buffer holds as many units as its count says,
// and a destination has room for what is written; the layout of the record or
// key buffer guarantees both. A count read from a file is checked against that
// layout before a buffer is handed here.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::WideString;

constexpr int32_t kShortWideMaxLength = 65535;

// The count; 0 for no buffer.
uint16_t ShortWideLength(const uint8_t* p);
// 1-based position of the first ch; 0 when absent.
int32_t ShortWidePos(char16_t ch, const uint8_t* p);
// Copies the count and the units (2 x count + 2 bytes). The buffers may overlap.
void ShortWideCopy(uint8_t* dst, const uint8_t* src);
// Copies at most n characters (n below 0 counts as 0), with the count adjusted.
void ShortWideCopyMax(uint8_t* dst, const uint8_t* src, int32_t n);
// The text; empty for no buffer or count 0.
WideString ShortWideToWideString(const uint8_t* p);
// Writes the first min(length, n, 65535) characters of s (n below 0 counts as 0).
void WideStringToShortWide(uint8_t* dst, std::u16string_view s, int32_t n);
// From a NUL-terminated wide string, at most n characters.
void PWideToShortWide(uint8_t* dst, const char16_t* pwide, int32_t n);
// To a NUL-terminated wide string of at most n characters. REQUIRES: dst holds
// n + 1 units.
void ShortWideToPWide(char16_t* dst, const uint8_t* src, int32_t n);
// A^B (split at the first "^") becomes B^A in place; the count stays.
void SwapCaretPartsShortWide(uint8_t* buffer);

}  // namespace zad
