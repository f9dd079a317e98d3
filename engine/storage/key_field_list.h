#pragma once
// Key-field lists: the fields of an index's key, as the index file stores
// them and the compiler and the relation build them.
//
// One entry, 5 bytes:
//
//   +-----------------------+----------------+-----------+
//   | uint16 column number  | uint16 length  | byte type |
//   | bit 15: descending    | bytes in key   | column    |
//   +-----------------------+----------------+-----------+
//
// A full list has 256 entries (1,280 bytes), the short list of table levels
// up to 3 has 10 (50 bytes). A list ends at its first entry whose column
// number is 0. An expression key has 0xFFFF as the first column number; that
// entry's length and type are the key's, entry 1 is zero, and the expression
// text is a short string at byte 10.

#include <array>
#include <cstdint>

namespace zad {

constexpr int kKeyFieldEntrySize = 5;
constexpr int kMaxKeyFields = 256;
constexpr int kMaxShortKeyFields = 10;  // below level 4
constexpr int kKeyFieldListSize = kMaxKeyFields * kKeyFieldEntrySize;
constexpr int kShortKeyFieldListSize = kMaxShortKeyFields * kKeyFieldEntrySize;
constexpr uint16_t kExpressionKeyColumn = 0xFFFF;
constexpr uint16_t kKeyFieldDescending = 0x8000;
constexpr int kExpressionKeyLength = 256;
constexpr int kExpressionTextOffset = 10;

using TZadKeyFieldList = std::array<uint8_t, kKeyFieldListSize>;
using TZadShortKeyFieldList = std::array<uint8_t, kShortKeyFieldListSize>;

// Clears the full list and copies the short list's 10 entries to its head.
inline void WidenShortKeyFieldList(const TZadShortKeyFieldList& source, TZadKeyFieldList& target) {
    target.fill(0);
    for (int i = 0; i < kShortKeyFieldListSize; ++i) target[i] = source[i];
}

}  // namespace zad
