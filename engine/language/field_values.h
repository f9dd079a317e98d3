#pragma once
// Field values of a record buffer as engine values, the rules of which values
// a column takes, and the column description record that callers copy.
//
// ReadFieldValue and WriteFieldValue are the plain conversions between one
// field and a TZadVariant, by column type:
//
//   type                       read                      written from
//   Char                       String of the character   first character; "" writes NULL
//   string, WideString         String                    String (string: as ANSI)
//   SmallInt, Byte, Boolean,   Integer                   Integer; outside the type's range
//   Enum, RecordId, Link,                                nothing is written and 175 comes
//   LongInt, key type 25                                 back (Enum, Byte and Boolean 0..255)
//   Float                      Real                      Real
//   Date                       Date (day number; date    Date, packed
//                              0 reads as NULL)
//   Memo, Blob                 nothing (value empty)     the reference as Integer (32 bits)
//   WideMemo                   nothing                   nothing
//   Relation                   Integer 0                 nothing
//   Time                       Time (ticks)              Time
//   TimeStamp                  DateTime (date 0 NULL)    DateTime
//   HugeInt                    Integer                   Integer
//   Guid                       String in braces          parsed from braces; NULL the zero GUID
//
// A field without value reads as NULL; NULL is written with the null byte 0.
// A value of another kind is taken by its number (Integer, Real rounded, a
// number text) where a number is wanted.

#include <cstdint>

#include "engine/language/column_defs.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zad_variant.h"

namespace zad {

// The key-only field type of relation tables: a 32-bit record reference.
constexpr int kKeyTypeRecordReference = 25;

// WriteFieldValue's answer for a value outside the field type's range.
constexpr int16_t kFieldValueOutOfRange = 175;

void ReadFieldValue(TRecordView buffer, int type, size_t offset, TZadVariant& value, int16_t level,
                    bool hasNullByte, int32_t size);
// 0, or kFieldValueOutOfRange with the field unchanged.
int16_t WriteFieldValue(TRecordSpan buffer, int type, size_t offset, const TZadVariant& value,
                        int16_t level, bool hasNullByte, int32_t size);

// Whether values of a column of the source type can be stored in a column of
// the target type: Char, string, Memo, WideString and WideMemo take each
// other; SmallInt, Byte, Enum, RecordId, Link, LongInt and HugeInt take each
// other; Float takes those integer types but Enum, and Float; Date, Boolean,
// Blob, Time, TimeStamp and Guid take only themselves; Relation and the
// internal types take nothing.
bool ColumnTypesCompatible(int target, int source);

// Whether the value may be stored in the column unchanged in meaning (NULL
// only where the column accepts it; texts within the column's length and
// code page; numbers within the type's range). A conversion that fails
// counts as no.
bool ValueFitsColumn(const TZadColumnDef& column, const TZadVariant& value);

// The description of one column, for callers that copy it as 568 bytes:
//
//     0   2  column number
//     2  41  name, zero-terminated, at most 40 characters
//    43   1  low byte of the column flags
//    44 256  expression text, zero-terminated, at most 255 characters
//   300 256  extra text, zero-terminated, at most 255 characters: Enum value
//            names joined by ","; RecordId display text; Link or Relation
//            target table
//   556   2  column type (Char is reported as string)
//   558   2  reserved, not written
//   560   4  string, WideString: length in characters; Char 1; Float
//            decimals; Time precision; RecordId 1; other types 0
//   564   2  offset of the field in the record buffer
//   566   2  size of the field in bytes, null byte included
struct TZadColumnDescription {
    static constexpr size_t kSize = 568;
    static constexpr size_t kNameLength = 40;
    static constexpr size_t kTextLength = 255;

    int16_t Number = 0;
    AnsiString Name;
    uint8_t Flags = 0;
    AnsiString Expression;
    AnsiString Extra;
    int16_t Type = 0;
    int32_t Detail = 0;
    int16_t Offset = 0;
    int16_t Size = 0;

    // Writes the 568 bytes, leaving the reserved bytes 558..559 as they are.
    void Store(uint8_t* bytes) const;
};

}  // namespace zad
