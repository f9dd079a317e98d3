#pragma once
// Operations on table sets (table_set.h): the groups of open tables that the
// engine names together. A session numbers its tables 1..254; a set can hold
// 0..255, and numbers beyond that are never members.

#include <cstdint>
#include <span>

#include "engine/language/table_set.h"

namespace zad {

// IndexOfTableNumber looks at no more entries than this.
constexpr int32_t kMaxTableList = 254;

// Numbers outside 0..255 are ignored.
void TableSetInclude(TZadTableSet& set, int32_t n);
void TableSetExclude(TZadTableSet& set, int32_t n);
// False for numbers outside 0..255.
bool TableSetContains(const TZadTableSet& set, int32_t n);
TZadTableSet TableSetOf(int32_t n);
// The smallest member at or above n, -1 when there is none. Walks the set's
// bytes, so that a loop over a few members skips the empty ranges at once.
int32_t TableSetNext(const TZadTableSet& set, int32_t n);
void TableSetClear(TZadTableSet& set);
// The numbers 1..254.
void TableSetFill(TZadTableSet& set);
// The numbers 1..254 that are not in the set.
TZadTableSet TableSetComplement(const TZadTableSet& set);
// a := a + b.
void TableSetUnion(TZadTableSet& a, const TZadTableSet& b);
// result := a + b (result may be a or b).
void TableSetUnion(const TZadTableSet& a, const TZadTableSet& b, TZadTableSet& result);
bool TableSetIsEmpty(const TZadTableSet& set);
// True when every member of a is in b.
bool TableSetIsSubset(const TZadTableSet& a, const TZadTableSet& b);

// The 0-based position of n in a list of table numbers that ends at its first
// negative entry (or after 254 entries, or at the end of the span); -1 when
// n is not among them.
int32_t IndexOfTableNumber(std::span<const int16_t> list, int16_t n);

}  // namespace zad
