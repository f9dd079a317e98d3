#pragma once
// The language's value types and class ids, and how they map to column types.
//
// Value type ids (int16; the kinds of the engine value):
//   0 none, 1 Integer, 2 Real, 3 String, 4 Time, 5 Date, 6 DateTime,
//   7 Object (any object), 8 OleObject, 10 Bit (a type name, no further use),
//   11 binary (a blob column's value), 255 Nothing (null),
//   1000 and up: a reference to an object of that registered class.
//
// Class ids (int16) are a second domain, used where an object type is meant:
//   0 none, 32 any object (the class id of type 7), 1000 + n the class
//   registered at index n.

#include <cstdint>

namespace zad {

constexpr int16_t kEasyTypeNone = 0;
constexpr int16_t kEasyTypeInteger = 1;
constexpr int16_t kEasyTypeReal = 2;
constexpr int16_t kEasyTypeString = 3;
constexpr int16_t kEasyTypeTime = 4;
constexpr int16_t kEasyTypeDate = 5;
constexpr int16_t kEasyTypeDateTime = 6;
constexpr int16_t kEasyTypeObject = 7;
constexpr int16_t kEasyTypeOleObject = 8;
constexpr int16_t kEasyTypeBit = 10;
constexpr int16_t kEasyTypeBinary = 11;
constexpr int16_t kEasyTypeNothing = 255;

constexpr int16_t kClassIdNone = 0;
constexpr int16_t kClassIdAnyObject = 32;
constexpr int16_t kFirstClassId = 1000;

// The value type of a column type code 0..21; -1 gives 255 (Nothing). Any
// other code gives 0.
int16_t ColumnTypeToEasyType(int columnType);
// The column type that holds a value type 1..6 (HugeInt, Float, WideString,
// Time, Date, TimeStamp); -1 for every other type.
int EasyTypeToColumnType(int16_t typeId);

// 0 gives 0, 32 gives 7, an id from 1000 itself. Any other id is a
// programming error: raises EdwPreconditionFailed "Invalid class id in
// ClassIdToEasyType".
int16_t ClassIdToEasyType(int16_t classId);
// 7 gives 32, other types below 1000 give 0, from 1000 the type itself.
int16_t EasyTypeToClassId(int16_t typeId);

}  // namespace zad
