/*
 * Converts among three numberings of a column's type: the component data type, the platform field
 * type and the engine column code. Conversions from a data type or column code index a constant
 * array by position, while the two that start from a platform type search one shared table of
 * rows. Input outside a table yields a fallback value instead of an error. The mappings are not
 * inverses: dtByte becomes ftSmallint, which comes back as dtSmallInt.
 */
#include "engine/access/zad_types.h"

#include <array>

namespace dac {
namespace {

using namespace db;

// Indexed by enumerator position, so the rows must follow the order of TZadDataType. A missing
// last row would still compile and be zero-filled.
constexpr std::array<TFieldType, kZadDataTypeCount> kZadToField = {
    ftUnknown,    // dtUnknown
    ftString,     // dtString
    ftInteger,    // dtInteger
    ftSmallint,   // dtSmallInt
    ftFloat,      // dtFloat
    ftSmallint,   // dtByte
    ftBoolean,    // dtBoolean
    ftDate,       // dtDate
    ftMemo,       // dtMemo
    ftString,     // dtEnum
    ftAutoInc,    // dtAutoInc
    ftString,     // dtLink
    ftBlob,       // dtBlob
    ftTime,       // dtTime
    ftString,     // dtRelation
    ftDateTime,   // dtDateTime
    ftWideString, // dtWideString
    ftBlob,       // dtWideMemo
    ftLargeint,   // dtLargeInt
    ftGuid,       // dtGuid
};

struct FieldToZad {
    TFieldType field;
    TZadDataType zad;
    // The engine column code, or -1 where the platform type has a data type but no column, as with
    // ftFixedChar.
    int16_t column;
};

// Every platform type one of the two directions names; the rest map to
// dtUnknown and -1.
constexpr FieldToZad kFieldToZad[] = {
    {ftString, dtString, 1},        {ftFixedChar, dtString, -1},   {ftSmallint, dtSmallInt, 2},
    {ftWord, dtInteger, 2},         {ftInteger, dtInteger, 16},    {ftBoolean, dtBoolean, 5},
    {ftFloat, dtFloat, 3},          {ftCurrency, dtFloat, 3},      {ftBCD, dtFloat, 3},
    {ftDate, dtDate, 6},            {ftTime, dtTime, 13},          {ftDateTime, dtDateTime, 17},
    {ftBytes, dtBlob, 11},          {ftVarBytes, dtBlob, 11},      {ftBlob, dtBlob, 11},
    {ftGraphic, dtBlob, 11},        {ftTypedBinary, dtBlob, -1},   {ftFmtMemo, dtMemo, 11},
    {ftParadoxOle, dtUnknown, 11},  {ftAutoInc, dtAutoInc, 9},     {ftMemo, dtMemo, 7},
    {ftWideString, dtWideString, 18}, {ftLargeint, dtLargeInt, 20}, {ftGuid, dtGuid, 21},
};

// Each platform type has one row, so the first match is the only one.
const FieldToZad* FindFieldType(TFieldType type) {
    for (const FieldToZad& row : kFieldToZad) {
        if (row.field == type) return &row;
    }
    return nullptr;
}

// Engine column codes 0..21 (beyond: a date).
constexpr std::array<TZadDataType, 22> kColumnToZad = {
    dtDate,      dtString,   dtSmallInt, dtFloat,     dtByte,      dtBoolean,
    dtDate,      dtMemo,     dtEnum,     dtAutoInc,   dtLink,      dtBlob,
    dtRelation,  dtTime,     dtDate,     dtDate,      dtInteger,   dtDateTime,
    dtWideString, dtWideMemo, dtLargeInt, dtGuid,
};

}  // namespace

TFieldType ZadTypeToFieldType(TZadDataType type) {
    const auto index = static_cast<size_t>(type);
    return index < kZadToField.size() ? kZadToField[index] : ftUnknown;
}

TZadDataType FieldTypeToZadType(TFieldType type) {
    const FieldToZad* row = FindFieldType(type);
    return row == nullptr ? dtUnknown : row->zad;
}

TZadDataType ColumnTypeToZadType(int16_t columnType) {
    // A column code of -1, as FieldTypeToColumnType may return, becomes dtDate here and not
    // dtUnknown.
    if (columnType < 0 || columnType >= static_cast<int16_t>(kColumnToZad.size())) return dtDate;
    return kColumnToZad[static_cast<size_t>(columnType)];
}

int16_t FieldTypeToColumnType(TFieldType type) {
    const FieldToZad* row = FindFieldType(type);
    return row == nullptr ? -1 : row->column;
}

}  // namespace dac
