#include "engine/language/easy_types.h"

#include <array>

#include "engine/storage/foundation_helpers.h"

namespace zad {
namespace {

constexpr int kColumnTypeCount = 22;

// Indexed by column type code: Char, string, SmallInt, Float, Byte, Boolean,
// Date, Memo, Enum, RecordId, Link, Blob, Relation, Time, <Direct>, <HLine>,
// LongInt, TimeStamp, WideString, WideMemo, HugeInt, Guid.
constexpr std::array<int16_t, kColumnTypeCount> kColumnToEasy = {
    3, 3, 1, 2, 1, 1, 5, 3, 1, 1, 1, 11, 0, 4, 1, 0, 1, 6, 3, 3, 1, 3,
};

// Indexed by value type 0..10: HugeInt 20, Float 3, WideString 18, Time 13,
// Date 6, TimeStamp 17 for types 1..6.
constexpr std::array<int, 11> kEasyToColumn = {-1, 20, 3, 18, 13, 6, 17, -1, -1, -1, -1};

}  // namespace

int16_t ColumnTypeToEasyType(int columnType) {
    if (columnType == -1) return kEasyTypeNothing;
    if (columnType < 0 || columnType >= kColumnTypeCount) return kEasyTypeNone;
    return kColumnToEasy[static_cast<size_t>(columnType)];
}

int EasyTypeToColumnType(int16_t typeId) {
    if (typeId < 0 || typeId >= static_cast<int16_t>(kEasyToColumn.size())) return -1;
    return kEasyToColumn[static_cast<size_t>(typeId)];
}

int16_t ClassIdToEasyType(int16_t classId) {
    if (classId == kClassIdNone) return kEasyTypeNone;
    if (classId == kClassIdAnyObject) return kEasyTypeObject;
    CheckPrecondition(classId >= kFirstClassId, "Invalid class id in ClassIdToEasyType");
    return classId;
}

int16_t EasyTypeToClassId(int16_t typeId) {
    if (typeId == kEasyTypeObject) return kClassIdAnyObject;
    if (typeId < kFirstClassId) return kClassIdNone;
    return typeId;
}

}  // namespace zad
