#pragma once
// The column definitions every relation keeps: one object per column, of the
// kind its type needs, in an owning list that the relation numbers from 1.
//
// Stored bytes of a column in a record (without the null byte; the null byte,
// column flag 8, adds one and is counted in Size):
//
//   Char 1                 string n+1 (n < 256) / n+2      SmallInt 2
//   Float 8 (6 at level 1) Byte 1      Boolean 1           Date 4
//   Memo 4                 Enum 1      RecordId 4          Link 4
//   Blob 4                 Relation 0  Time 2 (precision 1, 2) / 4 (3, 4)
//   LongInt 4              TimeStamp 8 WideString 2n+2     WideMemo 4
//   HugeInt 8              Guid 16     internal kinds 14, 15: no definition
//
// Stream form (little-endian), written by SaveToStream; LoadFromStream reads
// everything after the type code, which the reader takes first to pick the
// kind (ReadColumnDef does both):
//
//   u16 type | wide name | u32 flags | i16 size | kind part
//   wide     = i32 character count, then that many UTF-16 code units
//   kind part: Time u16 precision; Float u16 digits, u16 decimals;
//              Link/Relation wide target table; RecordId wide display text;
//              Enum u16 count, then count wide value names; others nothing.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/column_layout.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/object_list.h"
#include "platform/rtl/stream.h"

namespace zad {

class TZadCalculation;
class TZadServices;

// The newest table level; definitions made outside a table are sized for it.
constexpr int16_t kNewestTableLevel = 5;
// Names, target tables, display texts and Enum value names are short strings.
constexpr size_t kMaxShortStringLength = 255;

// Expression kinds of a column (GetExpressionKind), combined into masks by
// TZadRelation::RunTriggers.
constexpr uint8_t kExprKindDefault = 1;     // a new record's initial value
constexpr uint8_t kExprKindCalculated = 2;  // flags 1 and 4: computed on every write
constexpr uint8_t kExprKindComputed = 4;    // flag 1 alone: computed on every write

// True when a column of the type may carry a trailing null byte at the level:
// from level 4 every type but RecordId, below it every type but Char, string,
// RecordId and WideString; and never Date, Memo, Enum, Link, Blob, Relation
// or WideMemo, which mark NULL inside their value.
bool TypeAllowsNullIndicator(int type, int16_t level);

// Data conversions between columns go by type class: 0 Relation and HLine,
// 1 the whole numbers (with Boolean, Enum,
// RecordId, Link and Direct), 2 Float, 3 the texts
// (with GUID), 4 Time, 5 Date, 6 TimeStamp, 11 Blob; -1 for an unknown
// code. A column of the old type converts into one of the new type within a
// class, from text into Link, Relation and Memo, between text and the
// numbers and dates, between whole numbers and Float, and between TimeStamp
// and Date or Time.
int ColumnTypeClass(int16_t type);
bool IsConvertibleColumnType(int16_t oldType, int16_t newType);

class TZadColumnDef : public TzfObject {
public:
    // Size = the type's value bytes at the newest level, plus 1 with flag 8.
    TZadColumnDef(std::string_view name, uint32_t flags, int16_t type);
    ~TZadColumnDef() override;

    // The factory: the kind and default of the type (string length 80, Float
    // 2 decimals, Time precision 4, Char length 1). With flag 0x20, flag 8 is
    // added when the type allows a null byte at the newest level. No object
    // for 14, 15 and codes outside 0..21.
    static std::unique_ptr<TZadColumnDef> CreateByType(int type, std::string_view name,
                                                       uint32_t flags);
    static std::unique_ptr<TZadColumnDef> CreateOfType(int type) {
        return CreateByType(type, {}, 0);
    }

    // An independent copy: offset included, source relation and column not.
    // A calculation is re-created unprepared from its language and text.
    virtual std::unique_ptr<TZadColumnDef> Clone() const;
    // The whole stream form, type code first.
    virtual void SaveToStream(rtl::TStream& stream) const;
    // Everything after the type code. Raises rtl::EReadError on a short stream.
    virtual void LoadFromStream(rtl::TStream& stream);

    // 0 without a calculation; else kExprKindDefault (flag 1 clear),
    // kExprKindCalculated (flags 1 and 4) or kExprKindComputed (flag 1 alone).
    uint8_t GetExpressionKind() const;
    bool HasNullIndicator() const { return (Flags & kColumnFlagNullByte) != 0; }
    bool GetNullable() const { return (Flags & kColumnFlagNullable) != 0; }
    // Frees the current calculation and takes the new one (which may be null).
    void SetCalculation(std::unique_ptr<TZadCalculation> calculation);
    TZadCalculation* GetCalculation() const { return Calculation.get(); }
    // accept: sets flag 0x20 and, when the type allows a null byte at the
    // level and has none yet, flag 8 and one more byte. Not accept: removes
    // flag 8 and its byte when the type allows one at the level (flag 0x20
    // stays). Answers whether the type allows a null byte at the level.
    bool SetNullable(bool accept, int16_t level);

    std::unique_ptr<TZadCalculation> Calculation;
    AnsiString Name;
    int16_t Type = 0;
    int16_t Size = 0;  // stored bytes, null byte included
    uint32_t Flags = 0;
    int32_t Offset = 0;           // in the relation's record buffer
    uint16_t SourceRelation = 0;  // result-set columns: the relation it comes from
    int16_t SourceColumn = 0;     // ... and its column there

protected:
    TZadColumnDef(const TZadColumnDef& other);
    void CopyCalculationFrom(const TZadColumnDef& other);
};

// Float: 15 digits and the decimals.
class TZadNumberColumnDef : public TZadColumnDef {
public:
    static constexpr int16_t kDigits = 15;

    TZadNumberColumnDef(std::string_view name, int16_t decimals, uint32_t flags, int16_t type);

    std::unique_ptr<TZadColumnDef> Clone() const override;
    void SaveToStream(rtl::TStream& stream) const override;
    void LoadFromStream(rtl::TStream& stream) override;

    int16_t Digits = kDigits;
    int16_t Decimals = 0;

protected:
    TZadNumberColumnDef(const TZadNumberColumnDef&) = default;
};

// Char, string and WideString; the length follows from the size.
class TZadStringColumnDef : public TZadColumnDef {
public:
    TZadStringColumnDef(std::string_view name, int32_t length, uint32_t flags, int16_t type);

    std::unique_ptr<TZadColumnDef> Clone() const override;

    // The characters the column holds (0 for any other type).
    int32_t GetLength() const;

    // The stored bytes of a text of that length, with the null byte when the
    // flags have 8; held to what the 16-bit size carries (32767).
    static int32_t SizeForLength(int16_t type, int32_t length, uint32_t flags);

protected:
    TZadStringColumnDef(const TZadStringColumnDef&) = default;
};

// Time: kept to hours (1), minutes (2), seconds (3) or milliseconds (4).
class TZadTimeColumnDef : public TZadColumnDef {
public:
    static constexpr int16_t kFallbackPrecision = 2;

    // A precision outside 1..4 becomes 2. Size 2 for 1-2, 4 for 3-4 (+1 with
    // flag 8).
    TZadTimeColumnDef(std::string_view name, int16_t precision, uint32_t flags, int16_t type);

    std::unique_ptr<TZadColumnDef> Clone() const override;
    void SaveToStream(rtl::TStream& stream) const override;
    void LoadFromStream(rtl::TStream& stream) override;

    int16_t Precision = kFallbackPrecision;

protected:
    TZadTimeColumnDef(const TZadTimeColumnDef&) = default;
};

// Link and Relation. The link state is filled by the session when it resolves
// the link; it is neither cloned nor streamed.
class TZadAdlColumnDef : public TZadColumnDef {
public:
    static constexpr uint8_t kNoIndexSlot = 255;

    TZadAdlColumnDef(std::string_view name, std::string_view targetTable, uint32_t flags,
                     int16_t type);

    std::unique_ptr<TZadColumnDef> Clone() const override;
    void SaveToStream(rtl::TStream& stream) const override;
    void LoadFromStream(rtl::TStream& stream) override;

    void SetTargetTable(std::string_view name);

    AnsiString TargetTable;  // at most 255 characters
    // Link: the link target's relation number; Relation: the relation table's.
    uint16_t LinkedRelation = 0;
    // Relation: the target table's relation number; 0 for Link.
    uint16_t TargetRelation = 0;
    uint8_t IndexSlot = kNoIndexSlot;  // an index of the linked relation
    int16_t LinkFlag = 0;

protected:
    TZadAdlColumnDef(const TZadAdlColumnDef& other);
};

// RecordId: the fields that identify a record for display, as text; filled
// by the relation when it prepares its columns.
class TZadRecordIdColumnDef : public TZadColumnDef {
public:
    TZadRecordIdColumnDef(std::string_view name, std::string_view displayText, uint32_t flags,
                          int16_t type);

    std::unique_ptr<TZadColumnDef> Clone() const override;
    void SaveToStream(rtl::TStream& stream) const override;
    void LoadFromStream(rtl::TStream& stream) override;

    void SetDisplayText(std::string_view text);

    AnsiString DisplayText;  // at most 255 characters

protected:
    TZadRecordIdColumnDef(const TZadRecordIdColumnDef&) = default;
};

// Enum: value names with 1-based ordinals; 0 is no value.
class TZadEnumColumnDef : public TZadColumnDef {
public:
    // Each name is cut to 255 characters.
    TZadEnumColumnDef(std::string_view name, const std::vector<AnsiString>& valueNames,
                      uint32_t flags, int16_t type);

    std::unique_ptr<TZadColumnDef> Clone() const override;
    void SaveToStream(rtl::TStream& stream) const override;
    void LoadFromStream(rtl::TStream& stream) override;

    // The names joined by the separator; empty without names.
    AnsiString GetValueList(char separator) const;
    // A text of exactly one character with code 1..15 is that ordinal;
    // otherwise the 1-based position of the first name equal to the text
    // (exact, with letter case); 0 when none.
    int32_t ValueOf(std::string_view text) const;

    std::vector<AnsiString> ValueNames;

protected:
    TZadEnumColumnDef(const TZadEnumColumnDef&) = default;
};

// The column definitions of one relation, owned. Indexes are 0-based here;
// relations address columns 1-based on top of it.
class TZadColumnDefs : public TzfObjectList {
public:
    TZadColumnDefs() : TzfObjectList(true) {}

    // Takes ownership (a null definition is refused: raises rtl::EListError);
    // answers the index.
    int Add(std::unique_ptr<TZadColumnDef> def);
    TZadColumnDef* GetItem(int index) const override {
        return static_cast<TZadColumnDef*>(TzfObjectList::GetItem(index));
    }
};

// Reads a definition written by SaveToStream: the type code, the kind's
// definition, then its stream form. Raises rtl::EReadError on a short stream
// and for a type code that has no definition.
std::unique_ptr<TZadColumnDef> ReadColumnDef(rtl::TStream& stream);

}  // namespace zad
