#pragma once
// The columns of a stored table: their definition entries, how each column's
// slot in a record follows from its type, size and the table level, which
// columns may hold NULL, and the rules by which a table is defined column by
// column.
//
// Record layout: the columns' slots lie one after another in column order;
// a slot is the column's value bytes followed, when flag 8 is set, by one null
// byte (record_codec.h gives the value forms). Value bytes by type:
//
//   Char 1        string n+1 (n < 256) / n+2      SmallInt 2
//   Float 6 (level 1) / 8                         Byte 1        Boolean 1
//   Date 4        Memo 4       Enum 1             RecordId 4    Link 4
//   Blob 4        Relation 0   Time 2 (precision 1, 2) / 4 (precision 3, 4)
//   LongInt 4     TimeStamp 8  WideString 2(n+1)  WideMemo 4    HugeInt 8
//   Guid 16       internal kinds 14 and 15: 0

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/storage/engine_error.h"

namespace zad {

// Column type codes.
enum TColumnType : uint8_t {
    kColumnChar = 0,
    kColumnString = 1,
    kColumnSmallInt = 2,
    kColumnFloat = 3,
    kColumnByte = 4,
    kColumnBoolean = 5,
    kColumnDate = 6,
    kColumnMemo = 7,
    kColumnEnum = 8,
    kColumnRecordId = 9,
    kColumnLink = 10,
    kColumnBlob = 11,
    kColumnRelation = 12,
    kColumnTime = 13,
    kColumnDirect = 14,  // internal kind
    kColumnHLine = 15,   // internal kind
    kColumnLongInt = 16,
    kColumnTimeStamp = 17,
    kColumnWideString = 18,
    kColumnWideMemo = 19,
    kColumnHugeInt = 20,
    kColumnGuid = 21,
};
constexpr int kLastColumnType = kColumnGuid;

// Column flags.
constexpr uint32_t kColumnFlagExprKind1 = 0x01;  // with 0x04: the kind of the expression
constexpr uint32_t kColumnFlagRange = 0x02;      // the text is a value range "min;max"
constexpr uint32_t kColumnFlagExprKind4 = 0x04;
constexpr uint32_t kColumnFlagNullByte = 0x08;   // the slot ends with a null byte
constexpr uint32_t kColumnFlagNullable = 0x20;   // the column accepts NULL
constexpr uint32_t kColumnFlagUnindexed = 0x40;  // a Link not counted among indexed links
constexpr uint32_t kColumnFlagConverted = 0x80;  // level-4 entry flags already in this form

constexpr uint8_t kColumnMarkerDefined = 1;
constexpr int kMaxColumns = 1000;
constexpr int kMaxRecordSize = 32767;
constexpr int kMaxColumnNameLength = 40;
constexpr int kMaxEnumValues = 15;
constexpr int kMaxIndexedLinks = 9;

// One column of a table definition. Slot size - 1 is -1 for a Relation column
// (it occupies no bytes of the record).
struct TColumnDefinition {
    uint8_t Marker = 0;    // kColumnMarkerDefined for a defined column
    uint8_t ColumnNo = 0;  // low byte of the 1-based column number
    AnsiString Name;       // at most 40 characters
    AnsiString Target;     // Link and Relation: the target table, at most 40 characters
    int16_t SlotSizeMinus1 = 0;
    // string and WideString: display width (at most 40); Float: decimals (low
    // 4 bits); Time: 1..4; Enum: number of values; Link 1; RecordId 10 or 0;
    // Relation 0; otherwise 2.
    int16_t Precision = 0;
    uint8_t TypeCode = 0;
    uint32_t Flags = 0;
    WideString Expression;     // default or calculation text (kind by flags 1 and 4)
    AnsiString TextAttribute;  // string, WideString, Memo, WideMemo; stored at level 5
    int16_t LinkDetail1 = 0;   // the four link details: Link and Relation columns,
    int16_t LinkDetail2 = 0;   // stored in level 1 and 2 headers only
    uint8_t LinkDetail3 = 0;
    int16_t LinkDetail4 = 0;
    WideString EnumValues;  // Enum: the values, separated by line feeds

    // The bytes the column occupies in a record (0 for a Relation column).
    int32_t SlotSize() const { return SlotSizeMinus1 + 1; }

    friend bool operator==(const TColumnDefinition&, const TColumnDefinition&) = default;
};

using TTableDefinition = std::vector<TColumnDefinition>;

// The value range of a column with flag 2.
struct TColumnRange {
    uint16_t ColumnNo = 0;
    double Minimum = 0.0;
    double Maximum = 0.0;

    friend bool operator==(const TColumnRange&, const TColumnRange&) = default;
};

// True when a column of the type may hold NULL at the level.
bool ColumnTypeCanHoldNull(int typeCode, int16_t level);
// True when such a column marks NULL with a null byte (Date, Memo, Enum, Link,
// Blob, Relation and WideMemo mark it inside their value; the internal kinds
// 14 and 15 hold no value).
bool ColumnTypeNeedsNullByte(int typeCode, int16_t level);

// Bytes a value of the type takes in a value buffer: 512 for string and
// WideString, 0 for Relation, the internal kinds and codes outside 0..21.
int32_t ColumnValueBufferSize(int typeCode, int16_t level);
// The characters a string or WideString column holds.
int32_t ColumnDefinitionMaxChars(const TColumnDefinition& entry);

// Receives a refused column's message code (positive) and its argument text.
using TColumnErrorReporter = std::function<void(int16_t code, const AnsiString& text)>;

// The column part of a table's definition, as the data file keeps it while a
// table is defined and after its header is read.
//
// Invariants after every AddColumn, successful or not:
//   Columns[i].ColumnNo is the low byte of i + 1;
//   RecordSize is the sum of the columns' slot sizes and at most 32,767;
//   StoredColumnCount == Columns.size() <= 1000;
//   Ranges holds one entry per column with flag 2, in column order.
// A refused AddColumn leaves every field as it was.
class TColumnLayout {
public:
    TColumnLayout() = default;

    int16_t TableLevel = 5;
    TTableDefinition Columns;
    int32_t RecordSize = 0;
    int16_t StoredColumnCount = 0;
    bool HasRecordId = false;
    bool HasMemo = false;
    bool HasBlob = false;  // a Blob or WideMemo column exists
    uint16_t RecordIdColumn = 0;
    int32_t NextRecordId = 0;
    std::vector<TColumnRange> Ranges;
    // Told about every refusal except a sixteenth Enum value; may be empty.
    TColumnErrorReporter ReportError;

    // Appends a column; 0 on success, else the negated message code (59, 144,
    // 117, 143, 73, 173, 71, 70; -117 without a report for a sixteenth Enum
    // value). text is the expression, or with flag 2 the range "min;max";
    // targetOrValues the Link or Relation target table, or the Enum values
    // separated by commas. size: the characters of a string or WideString, the
    // decimals of a Float, the precision of a Time (0 for the level's
    // default), the first RecordId (negative: 1 and no RecordId column).
    int16_t AddColumn(std::string_view name, int typeCode, std::u16string_view text,
                      std::u16string_view targetOrValues, uint32_t flags, int32_t size);

    // Not empty; the first character above 31 and, below level 4, a letter;
    // below level 4 every further character an identifier character, from
    // level 4 on any character above 31.
    bool IsValidColumnName(std::string_view name) const;

    // Empties the definition (the level and the reporter stay).
    void Clear();

private:
    int16_t Refuse(int16_t code, const AnsiString& text) const;
};

}  // namespace zad
