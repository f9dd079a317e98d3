#pragma once
// What an index file needs from the table above it: the table's read and
// write access around every tree operation, a place to record failures, and
// the order of the index's keys. The relation implements both interfaces; the
// index file only calls them.

#include <cstdint>

#include "platform/rtl/cp1252.h"

namespace zad {

class IZadIndexAccess {
public:
    virtual ~IZadIndexAccess() = default;
    // Enters the table's read access (write false) or write access; 0, or a
    // negative error that the index operation returns unchanged.
    virtual int16_t BeginAccess(bool write) = 0;
    // Leaves what BeginAccess entered with the same flag.
    virtual void EndAccess(bool write) = 0;
    // Records a failure: a message code with its argument (the index's name).
    virtual void ReportError(int16_t code, const rtl::AnsiString& text) = 0;
    // The tree met a node it cannot trust (an entry count out of range, keys
    // out of order, a search that never ends): the index's file is damaged.
    // Called after ReportError; text is the index's name.
    virtual void ReportDamage(const rtl::AnsiString& text) { (void)text; }
};

class IZadKeyCompare {
public:
    virtual ~IZadKeyCompare() = default;
    // True when key buffer a (int32 record number, then the key fields) sorts
    // before key buffer b. state is the tree's CompareState: the owner sets
    // it before an operation and reads what the comparisons left in it. A
    // comparison changes it only by setting it to 0, and only when the two
    // keys' fields are equal (the tree relies on that, btree.h).
    virtual bool KeyLess(const uint8_t* a, const uint8_t* b, uint8_t& state) = 0;
};

}  // namespace zad
