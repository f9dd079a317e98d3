#pragma once
// Index field lists: the fields of an index's key description, as the
// compiler builds them from an index definition.
//
// One entry, 5 bytes in the key description:
//
//   offset  size  field
//   0       2     u16 column number, 1-based; bit 15 set: descending
//   2       2     u16 length of the field in the key, in bytes
//   4       1     column type code
//
// A short list has 10 entries (the form of table levels up to 3), a full
// list 256. A list ends at its first entry with column number 0.

#include <array>
#include <cstddef>
#include <cstdint>

namespace zad {

constexpr size_t kShortIndexFieldCount = 10;
constexpr size_t kIndexFieldCount = 256;
constexpr uint16_t kIndexFieldDescending = 0x8000;

struct TZadIndexField {
    uint16_t Column = 0;
    uint16_t Length = 0;
    uint8_t Type = 0;

    friend bool operator==(const TZadIndexField&, const TZadIndexField&) = default;
};

struct TZadShortIndexFieldList {
    std::array<TZadIndexField, kShortIndexFieldCount> Fields{};
};

struct TZadIndexFieldList {
    std::array<TZadIndexField, kIndexFieldCount> Fields{};
};

void ClearShortIndexFieldList(TZadShortIndexFieldList& list);
void ClearIndexFieldList(TZadIndexFieldList& list);
// Clears the full list and copies the short list's 10 entries to its head.
void ConvertShortIndexFieldList(const TZadShortIndexFieldList& source, TZadIndexFieldList& target);

}  // namespace zad
