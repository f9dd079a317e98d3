// Column entries, slot sizes and the rules of adding a column.

#include "engine/storage/column_layout.h"

#include <algorithm>

#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/number_text.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

// Message codes of column refusals that the storage message list does not name.
constexpr int16_t kMsgDuplicateIdentifier = 71;
constexpr int16_t kMsgTooManyIndexedLinks = 73;
constexpr int16_t kMsgFieldSizeZero = 143;
constexpr int16_t kMsgInvalidIdentifier = 173;

constexpr int16_t kFirstLongNameLevel = 4;   // names of any printable characters
constexpr int16_t kFirstNullTextLevel = 4;   // text columns may hold NULL
constexpr int16_t kFirstDefaultLevel = 4;    // default expressions (flag 1 clear)
constexpr int16_t kFirstWideTypeLevel = 3;   // type codes 16..21
constexpr int16_t kFirstDoubleLevel = 2;     // Float as an 8-byte double
constexpr int16_t kFirstLevelKeepingAt = 5;  // expressions keep a leading "@"
constexpr int16_t kFirstLongTextLevel = 4;   // string and WideString above 255
constexpr int16_t kFirstMsTimeLevel = 4;     // Time columns default to milliseconds
constexpr int32_t kMaxOldTextSize = 255;
// 32765 characters plus two extra bytes make 32767, exactly kMaxRecordSize, so a string of this
// size fits only without a null byte and as the sole stored bytes.
constexpr int32_t kMaxStringSize = 32765;
constexpr int32_t kMaxWideStringSize = 16382;
constexpr int32_t kMaxShortTextChars = 255;
constexpr int32_t kValueBufferTextSize = 512;
constexpr int16_t kMaxDisplayWidth = 40;
constexpr int16_t kDefaultPrecision = 2;
constexpr int16_t kRecordIdPrecision = 10;
constexpr int16_t kLinkPrecision = 1;
constexpr uint32_t kFloatDecimalsMask = 15;
constexpr int32_t kFirstRecordIdWithoutColumn = 1;

bool IsTextType(int typeCode) {
    return typeCode == kColumnString || typeCode == kColumnWideString;
}

// Value bytes of the types whose size does not depend on the column's size.
int32_t FixedValueSize(int typeCode, int16_t level) {
    switch (typeCode) {
        case kColumnChar:
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
            return 1;
        case kColumnSmallInt:
            return 2;
        case kColumnFloat:
            return level < kFirstDoubleLevel ? 6 : 8;
        case kColumnDate:
        case kColumnMemo:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnBlob:
        case kColumnLongInt:
        case kColumnWideMemo:
            return 4;
        case kColumnTimeStamp:
        case kColumnHugeInt:
            return 8;
        case kColumnGuid:
            return 16;
        default:  // Relation, the internal kinds; string, WideString and Time are computed
            // The 0 is final for Relation and the internal kinds. Callers must handle string,
            // WideString and Time themselves, as AddColumn and ColumnValueBufferSize do.
            return 0;
    }
}

std::u16string_view TrimBlanks(std::u16string_view s) {
    while (!s.empty() && s.front() == u' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == u' ') s.remove_suffix(1);
    return s;
}

// The Enum values of a comma-separated list, blanks around each dropped,
// joined by line feeds. False when the list has more than 15 values.
bool JoinEnumValues(std::u16string_view list, WideString& joined, int16_t& count) {
    joined.clear();
    count = 0;
    if (list.empty()) return true;
    for (;;) {
        const size_t comma = list.find(u',');
        // Tested before the append, so the fifteenth value still goes in and a sixteenth fails.
        // Empty parts count as values: "a, b,,c" gives four, the third of them empty.
        if (count == kMaxEnumValues) return false;
        if (count > 0) joined += u'\n';
        joined += TrimBlanks(list.substr(0, comma));
        ++count;
        if (comma == std::u16string_view::npos) return true;
        list.remove_prefix(comma + 1);
    }
}

// "min;max", each part a number with "." as decimal point and blanks around.
bool ParseRange(std::u16string_view text, double& minimum, double& maximum) {
    const size_t semicolon = text.find(u';');
    if (semicolon == std::u16string_view::npos) return false;
    // A bad maximum can leave minimum already set. AddColumn parses into a local range, so a
    // failure does not reach Ranges.
    return TryWideToFloat(TrimBlanks(text.substr(0, semicolon)), minimum) == 0 &&
           TryWideToFloat(TrimBlanks(text.substr(semicolon + 1)), maximum) == 0;
}

}  // namespace

bool ColumnTypeCanHoldNull(int typeCode, int16_t level) {
    if (typeCode == kColumnRecordId) return false;
    if (level >= kFirstNullTextLevel) return true;
    return typeCode != kColumnChar && typeCode != kColumnString && typeCode != kColumnWideString;
}

bool ColumnTypeNeedsNullByte(int typeCode, int16_t level) {
    // Below level 4 this answers for Char, string and WideString; from level 4 on they fall
    // through to the default and do need the byte.
    if (!ColumnTypeCanHoldNull(typeCode, level)) return false;
    switch (typeCode) {
        case kColumnDate:
        case kColumnMemo:
        case kColumnEnum:
        case kColumnLink:
        case kColumnBlob:
        case kColumnRelation:
        case kColumnWideMemo:
            return false;
        case kColumnDirect:
        case kColumnHLine:
            return false;  // internal kinds hold no value and occupy no bytes
        default:
            return true;
    }
}

int32_t ColumnValueBufferSize(int typeCode, int16_t level) {
    switch (typeCode) {
        case kColumnString:
        case kColumnWideString:
            return kValueBufferTextSize;
        case kColumnTime:
            // A Time takes 4 bytes in a buffer at any precision, although its slot has just 2
            // value bytes at precision 1 or 2.
            return 4;
        default:
            return FixedValueSize(typeCode, level);
    }
}

int32_t ColumnDefinitionMaxChars(const TColumnDefinition& entry) {
    const bool wide = entry.TypeCode == kColumnWideString;
    const int32_t v = entry.SlotSize() - ((entry.Flags & kColumnFlagNullByte) ? 1 : 0);
    // Reverses the size arithmetic of AddColumn. A string of 255 has 256 value bytes and loses 1;
    // one of 256 has 258 and loses 2; 257 does not occur. A WideString of 10 has 22 bytes: (22 -
    // 2) / 2 = 10.
    const int32_t chars = (wide || v > kMaxShortTextChars + 1) ? v - 2 : v - 1;
    return wide ? chars / 2 : chars;
}

bool TColumnLayout::IsValidColumnName(std::string_view name) const {
    if (name.empty()) return false;
    const auto printable = [](char ch) { return static_cast<unsigned char>(ch) > 31; };
    if (!printable(name[0])) return false;
    // From level 4 on a name such as "1st" passes here; below it the letter test on the first
    // character refuses it.
    if (TableLevel >= kFirstLongNameLevel) return std::all_of(name.begin(), name.end(), printable);
    // The letters of a name (A..Z, the umlauts, ß) have the same code in
    // Windows-1252 and UTF-16.
    return IsLetterW(static_cast<unsigned char>(name[0])) &&
           std::all_of(name.begin() + 1, name.end(), IsNameChar);
}

void TColumnLayout::Clear() {
    Columns.clear();
    RecordSize = 0;
    StoredColumnCount = 0;
    HasRecordId = HasMemo = HasBlob = false;
    RecordIdColumn = 0;
    NextRecordId = 0;
    Ranges.clear();
}

int16_t TColumnLayout::Refuse(int16_t code, const AnsiString& text) const {
    // The reporter gets the positive code and the caller the negated one, so a duplicate name
    // reports 71 and returns -71. The test is needed because calling an empty std::function
    // throws.
    if (ReportError) ReportError(code, text);
    return static_cast<int16_t>(-code);
}

// Works in three stages: check the arguments against the present layout, build the entry and range
// in locals, then commit. The order of the checks decides the code: a string of size 0 with a bad
// name gives 143, not 173.
int16_t TColumnLayout::AddColumn(std::string_view name, int typeCode, std::u16string_view text,
                                 std::u16string_view targetOrValues, uint32_t flags, int32_t size) {
    const AnsiString columnName(name);
    const bool oldLevel = TableLevel < kFirstLongTextLevel;

    // The checks, in this order; the first that fails refuses the column.
    if (Columns.size() >= static_cast<size_t>(kMaxColumns)) return Refuse(kMsgTooManyColumns, {});
    // Must come before the type code is narrowed to a byte for the entry, where 257 would turn
    // into 1, a string.
    if (typeCode < 0 || typeCode > kLastColumnType) return Refuse(kMsgUnknownFieldType, columnName);
    if (typeCode == kColumnString &&
        ((oldLevel && size > kMaxOldTextSize) || size > kMaxStringSize)) {
        return Refuse(kMsgLevelNotSupported, columnName);
    }
    if (typeCode == kColumnWideString &&
        ((oldLevel && size > kMaxOldTextSize) || size > kMaxWideStringSize)) {
        return Refuse(kMsgLevelNotSupported, columnName);
    }
    if (IsTextType(typeCode) && size <= 0) return Refuse(kMsgFieldSizeZero, columnName);
    if (typeCode >= kColumnLongInt && TableLevel < kFirstWideTypeLevel) {
        return Refuse(kMsgLevelNotSupported, columnName);
    }
    if (typeCode == kColumnLink) {
        const auto indexedLinks = std::count_if(Columns.begin(), Columns.end(), [](const auto& c) {
            return c.TypeCode == kColumnLink && !(c.Flags & kColumnFlagUnindexed);
        });
        // The new column is not in the count yet, so nine indexed Links may stand and the next
        // Link is refused.
        if (indexedLinks >= kMaxIndexedLinks) return Refuse(kMsgTooManyIndexedLinks, columnName);
    }
    // Looks at flag 1 alone, so below level 4 a range text without that flag is refused here as
    // well.
    if (!text.empty() && !(flags & kColumnFlagExprKind1) && TableLevel < kFirstDefaultLevel) {
        return Refuse(kMsgLevelNotSupported, columnName);
    }
    if (!(flags & kColumnFlagRange) && !text.empty() &&
        (typeCode == kColumnMemo || typeCode == kColumnBlob || typeCode == kColumnRelation ||
         typeCode == kColumnWideMemo)) {
        return Refuse(kMsgLevelNotSupported, columnName);
    }
    // Checks the full name before it is cut, so a forbidden character beyond the fortieth still
    // refuses the column.
    if (!IsValidColumnName(name)) return Refuse(kMsgInvalidIdentifier, columnName);
    const std::string_view storedName = name.substr(0, kMaxColumnNameLength);
    // Compared as stored: two names that share their first 40 characters
    // would name one column twice.
    for (const auto& c : Columns) {
        // The collation ignores ASCII case and reads "^" as a blank, so "Net^Price" and "net
        // price" collide, while "Bar" and "Bär" remain two names.
        if (CollateCompareShort(c.Name, storedName) == 0) {
            return Refuse(kMsgDuplicateIdentifier, columnName);
        }
    }

    // The entry is built aside and appended only when every later step
    // succeeded, so a refusal leaves the definition as it was.
    TColumnDefinition e;
    e.Marker = kColumnMarkerDefined;
    // Wraps above 255: column 256 gets 0 and column 257 gets 1. The position in Columns is what
    // identifies a column; a range entry keeps the full 16-bit number.
    e.ColumnNo = static_cast<uint8_t>(Columns.size() + 1);
    e.Name.assign(storedName);
    e.TypeCode = static_cast<uint8_t>(typeCode);
    if (typeCode == kColumnLink || typeCode == kColumnRelation) {
        e.Target = ExtractNameOnly(rtl::WideToAnsi(targetOrValues));
        if (e.Target.size() > static_cast<size_t>(kMaxColumnNameLength)) {
            e.Target.resize(kMaxColumnNameLength);
        }
    }

    // The flags are settled before the slot size, which depends on the null byte. A nullable
    // LongInt gains flag 8 and a slot of 5 bytes; a nullable Date keeps flag 0x20 but loses flag
    // 8, as it marks NULL inside its value.
    if (!ColumnTypeCanHoldNull(typeCode, TableLevel)) flags &= ~kColumnFlagNullable;
    if (!ColumnTypeNeedsNullByte(typeCode, TableLevel)) {
        flags &= ~kColumnFlagNullByte;
    } else if (flags & kColumnFlagNullable) {
        flags |= kColumnFlagNullByte;
    }
    e.Flags = flags;

    int32_t valueSize = FixedValueSize(typeCode, TableLevel);
    e.Precision = kDefaultPrecision;
    switch (typeCode) {
        case kColumnString:
            // The step from one extra byte to two lies at 255: size 255 takes 256 bytes, size 256
            // takes 258. ColumnDefinitionMaxChars relies on this gap.
            valueSize = size <= kMaxShortTextChars ? size + 1 : size + 2;
            e.Precision = static_cast<int16_t>(std::min<int32_t>(size, kMaxDisplayWidth));
            break;
        case kColumnWideString:
            valueSize = 2 * (size + 1);
            e.Precision = static_cast<int16_t>(std::min<int32_t>(size, kMaxDisplayWidth));
            break;
        case kColumnFloat:
            // Keeps the low four bits rather than refusing a larger size: 18 is stored as 2
            // decimals.
            e.Precision = static_cast<int16_t>(static_cast<uint32_t>(size) & kFloatDecimalsMask);
            break;
        case kColumnEnum:
            // The number of values goes straight into Precision. On failure the half-filled entry
            // is dropped with the local e.
            if (!JoinEnumValues(targetOrValues, e.EnumValues, e.Precision)) {
                return static_cast<int16_t>(-kMsgLevelNotSupported);  // no report
            }
            break;
        case kColumnRecordId:
            e.Precision = size >= 0 ? kRecordIdPrecision : 0;
            break;
        case kColumnLink:
            e.Precision = kLinkPrecision;
            break;
        case kColumnRelation:
            e.Precision = 0;
            break;
        case kColumnTime: {
            // Precisions above 4 have no slot size: refused as unsupported.
            const int32_t precision = size == 0 ? (TableLevel >= kFirstMsTimeLevel ? 3 : 2) : size;
            // Catches negative sizes too; size 0 has already been replaced by the level's default,
            // 3 from level 4 on and 2 below.
            if (precision < 1 || precision > 4) return Refuse(kMsgLevelNotSupported, columnName);
            valueSize = precision <= 2 ? 2 : 4;
            e.Precision = static_cast<int16_t>(precision);
            break;
        }
        default:
            break;
    }
    const int32_t slotSize = valueSize + ((flags & kColumnFlagNullByte) ? 1 : 0);
    // The largest slot, a string of 32765 with a null byte, is 32768 bytes; less 1 it still fits
    // 16 bits. A Relation column, with no bytes, stores -1.
    e.SlotSizeMinus1 = static_cast<int16_t>(slotSize - 1);
    // A full record reports the same code as too many columns, without a column name. The sum is
    // formed in 32 bits, so it cannot overflow before the compare.
    if (RecordSize + slotSize > kMaxRecordSize) return Refuse(kMsgTooManyColumns, {});

    TColumnRange range;
    const bool hasRange = (flags & kColumnFlagRange) != 0;
    if (hasRange) {
        range.ColumnNo = static_cast<uint16_t>(Columns.size() + 1);
        // With flag 2 the text is mandatory: an empty one has no semicolon and is refused.
        if (!ParseRange(text, range.Minimum, range.Maximum)) {
            return Refuse(kMsgInvalidRangeCheck, columnName);
        }
    } else if (!text.empty()) {
        e.Expression.assign(text);
        // Strips one "@" only: at level 4 "@Total" is stored as "Total", at level 5 unchanged. The
        // text is known not to be empty here, which front() requires.
        if (TableLevel < kFirstLevelKeepingAt && e.Expression.front() == u'@') {
            e.Expression.erase(0, 1);
        }
    }

    // Commit; nothing below may fail once the first field has changed.
    Columns.reserve(Columns.size() + 1);
    // Reserving first means the later push_back needs no allocation; otherwise it could throw
    // after Columns had already grown.
    if (hasRange) Ranges.reserve(Ranges.size() + 1);
    Columns.push_back(std::move(e));
    RecordSize += slotSize;
    ++StoredColumnCount;
    if (hasRange) Ranges.push_back(range);
    switch (typeCode) {
        case kColumnMemo:
            HasMemo = true;
            break;
        case kColumnBlob:
        case kColumnWideMemo:
            HasBlob = true;
            break;
        case kColumnRecordId:
            HasRecordId = true;
            // A size of 0 or more is the first id, and the column number is the new size of
            // Columns, counted from 1, so this must follow the push_back. RecordIdColumn 0 thus
            // means that no column is named, although HasRecordId is set.
            if (size >= 0) {
                NextRecordId = size;
                RecordIdColumn = static_cast<uint16_t>(Columns.size());
            } else {
                NextRecordId = kFirstRecordIdWithoutColumn;
                RecordIdColumn = 0;
            }
            break;
        default:
            break;
    }
    return 0;
}

}  // namespace zad
