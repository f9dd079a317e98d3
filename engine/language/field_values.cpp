/*
 * Moves field values between the bytes of a record and TZadVariant, and decides whether a value or
 * a column type suits a column. ReadFieldValue and WriteFieldValue switch on the column type and
 * leave the byte layout to the field routines of the storage layer. WriteFieldValue and
 * ValueFitsColumn share the conversion helpers at the top, which report an unusable value by
 * returning false. The two differ in strictness: ValueFitsColumn knows the column's length, value
 * names and nullability, while WriteFieldValue checks little more than what the stored form can
 * hold. Store lays out a column description at fixed offsets.
 */
#include "engine/language/field_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "engine/storage/number_text.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/guid.h"

namespace zad {

namespace {

constexpr int64_t kInt32Min = std::numeric_limits<int32_t>::min();
constexpr int64_t kInt32Max = std::numeric_limits<int32_t>::max();

// The value as a whole number: an Integer (or Date, Time) as it is, a Real
// rounded, a text that is a number. False for anything else.
bool IntegerOf(const TZadVariant& value, int64_t& number) {
    switch (value.Kind) {
        case kVariantInteger:
        case kVariantDate:
        case kVariantTime:
            number = value.Value;
            return true;
        case kVariantReal: {
            // Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5
            // gives 4.
            const double x = std::nearbyint(value.AsFloat());
            // 2^63 is the first double outside int64.
            if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0)) return false;
            number = static_cast<int64_t>(x);
            return true;
        }
        case kVariantString: {
            // Whole numbers are tried first because a double is exact only up to 2^53:
            // "9007199254740993" would lose its last digit on the way through one.
            if (TryWideToInt64(value.Str, number) == 0) return true;
            double x = 0;
            if (TryWideToFloat(value.Str, x) != 0) return false;
            TZadVariant real;
            real.SetFloat(x);
            // Goes through the Real case for its rounding and range test, so the text "12.6" gives
            // 13. The recursion ends there.
            return IntegerOf(real, number);
        }
        default:
            return false;
    }
}

// Dates and times are not accepted, although IntegerOf takes them as numbers. Integers beyond 2^53
// may be rounded to the nearest double.
bool FloatOf(const TZadVariant& value, double& x) {
    switch (value.Kind) {
        case kVariantInteger:
            x = static_cast<double>(value.Value);
            return true;
        case kVariantReal:
            x = value.AsFloat();
            return true;
        case kVariantString:
            return TryWideToFloat(value.Str, x) == 0;
        default:
            return false;
    }
}

WideString WideTextOf(const TZadVariant& value) {
    if (value.Kind == kVariantString) return value.Str;
    try {
        return rtl::AnsiToWide(value.ToText());
    } catch (const rtl::Exception&) {
        // A value that cannot be shown as text becomes an empty one, so callers cannot tell it
        // from a text that really is empty.
        return {};
    }
}

bool InRange(int64_t v, int64_t low, int64_t high) {
    return v >= low && v <= high;
}

// A packed date from a value of the date kinds or a date text; false for
// anything else.
bool PackedDateOf(const TZadVariant& value, int32_t& packed) {
    switch (value.Kind) {
        case kVariantDate:
            // DayNumberToDate takes 32 bits; without this test a larger number would be cut by the
            // cast and turn into some other date.
            if (!InRange(value.Value, kInt32Min, kInt32Max)) return false;
            // The variant counts days while the record holds the packed form. ReadFieldValue
            // converts the other way with DateToDayNumber.
            packed = DayNumberToDate(static_cast<int32_t>(value.Value));
            return true;
        case kVariantDateTime:
            // Aux already holds the packed date; the time of day in Value is dropped.
            packed = value.Aux;
            return true;
        case kVariantString:
            return ParseDate(rtl::WideToAnsi(value.Str), packed) == 0;
        default:
            return false;
    }
}

bool TicksOf(const TZadVariant& value, int64_t& ticks) {
    switch (value.Kind) {
        case kVariantTime:
        case kVariantInteger:
            // An Integer is taken as a tick count as it stands, not as milliseconds.
            ticks = value.Value;
            return true;
        case kVariantDateTime:
            // Only the time of day is used, scaled from milliseconds to ticks; the date in Aux is
            // dropped.
            ticks = value.Value * kTicksPerMs;
            return true;
        case kVariantString:
            return ParseTimeTicks(rtl::WideToAnsi(value.Str), ticks) == 0;
        default:
            return false;
    }
}

bool TimeStampOf(const TZadVariant& value, TZadTimeStamp& ts) {
    switch (value.Kind) {
        case kVariantDate:
        case kVariantDateTime:
        case kVariantTime:
            // The conversion reports an impossible value by an exception, which is turned into the
            // false that the other helpers give.
            try {
                ts = value.AsTimeStamp();
                return true;
            } catch (const rtl::Exception&) {
                return false;
            }
        case kVariantString:
            return ParseTimeStamp(rtl::WideToAnsi(value.Str), ts) == 0;
        default:
            return false;
    }
}

bool IsTextType(int type) {
    return type == kColumnChar || type == kColumnString || type == kColumnMemo ||
           type == kColumnWideString || type == kColumnWideMemo;
}

bool IsIntegerType(int type) {
    return type == kColumnSmallInt || type == kColumnByte || type == kColumnEnum ||
           type == kColumnRecordId || type == kColumnLink || type == kColumnLongInt ||
           type == kColumnHugeInt;
}

int32_t TextLengthOf(const TZadColumnDef& column) {
    const auto* text = dynamic_cast<const TZadStringColumnDef*>(&column);
    // A column of another class has length 0, so that only an empty text fits it.
    return text != nullptr ? text->GetLength() : 0;
}

// Fills capacity + 1 bytes: the text, cut if too long, then zeros to the end. At least one zero is
// written, so the stored text is terminated, and no remains of a longer earlier text stay behind.
void StoreText(uint8_t* at, size_t capacity, std::string_view text) {
    const size_t n = std::min(text.size(), capacity);
    if (n > 0) std::memcpy(at, text.data(), n);
    std::memset(at + n, 0, capacity + 1 - n);
}

}  // namespace

void ReadFieldValue(TRecordView buffer, int type, size_t offset, TZadVariant& value, int16_t level,
                    bool hasNullByte, int32_t size) {
    // The outcome is one of three: a value, Null when the field routine reports none, or the
    // cleared state for types that return early and store nothing in the variant.
    value.Clear();
    bool has = false;
    switch (type) {
        case kColumnChar: {
            char ch = '\0';
            has = ReadCharField(buffer, offset, size, hasNullByte, level, ch);
            // A stored zero character is an empty text, not a text of one zero character.
            if (has) value.SetString(ch == '\0' ? WideString() : rtl::AnsiToWide({&ch, 1}));
            break;
        }
        case kColumnString: {
            // Converted from the record into the value's own buffer, which a
            // value read row after row keeps.
            has = ReadStringFieldAsWide(buffer, offset, size, hasNullByte, level, value.Str);
            if (has) {
                // The text is already in value.Str, so only the kind is set; SetString would need
                // a second copy.
                value.Kind = kVariantString;
            } else {
                // Keeps a Null value from carrying text left in the reused buffer.
                value.Str.clear();
            }
            break;
        }
        case kColumnSmallInt: {
            int16_t v = 0;
            has = ReadSmallIntField(buffer, offset, size, hasNullByte, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnFloat: {
            double x = 0;
            has = ReadFloatField(buffer, offset, size, hasNullByte, level, x);
            if (has) value.SetFloat(x);
            break;
        }
        case kColumnByte:
        case kColumnBoolean: {
            uint8_t v = 0;
            has = ReadByteField(buffer, offset, size, hasNullByte, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnEnum: {
            uint8_t v = 0;
            has = ReadEnumField(buffer, offset, size, hasNullByte, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnDate: {
            int32_t packed = 0;
            // A packed date of 0 stands for no date, so it reads as Null even if the null byte
            // says there is a value.
            has = ReadLongIntField(buffer, offset, size, hasNullByte, level, packed) && packed != 0;
            if (has) value.SetDate(DateToDayNumber(packed));
            break;
        }
        case kColumnMemo:
        case kColumnBlob:
        case kColumnWideMemo:
            return;  // their contents are read through the relation
        case kColumnRecordId:
        case kColumnLongInt:
        case kKeyTypeRecordReference: {
            int32_t v = 0;
            has = ReadLongIntField(buffer, offset, size, hasNullByte, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnLink: {
            int32_t v = 0;
            // A link field is read without a null byte whatever the caller passes. WriteFieldValue
            // does the same, and the two must agree or the value would be looked for in the wrong
            // byte.
            has = ReadLinkField(buffer, offset, size, false, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnRelation:
            value.SetInteger(0);
            return;
        case kColumnTime: {
            int64_t ticks = 0;
            has = ReadTimeField(buffer, offset, size, hasNullByte, level, ticks);
            if (has) value.SetTime(ticks);
            break;
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            // As with dates, a date part of 0 makes the whole time stamp Null.
            has = ReadTimeStampField(buffer, offset, size, hasNullByte, level, ts) && ts.Date != 0;
            if (has) value.SetDateTime(ts);
            break;
        }
        case kColumnWideString: {
            WideString text;
            has = ReadWideStringField(buffer, offset, size, hasNullByte, level, text);
            if (has) value.SetString(text);
            break;
        }
        case kColumnHugeInt: {
            int64_t v = 0;
            has = ReadHugeIntField(buffer, offset, size, hasNullByte, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnGuid: {
            rtl::TGuid guid;
            has = ReadGuidField(buffer, offset, size, hasNullByte, level, guid);
            if (has) value.SetString(rtl::AnsiToWide(rtl::GuidToString(guid)));
            break;
        }
        default:
            return;
    }
    if (!has) value.SetNull();
}

int16_t WriteFieldValue(TRecordSpan buffer, int type, size_t offset, const TZadVariant& value,
                        int16_t level, bool hasNullByte, int32_t size) {
    // Empty and Null are stored alike; the difference is lost once the value is in the record.
    const bool isNull = value.IsNull() || value.IsEmpty();
    // Shared by the integer types. Null passes as 0 and is marked by the isNull argument of the
    // write; otherwise the value is converted first and then tested, so 300 fails for a Byte and
    // the text "12.6" passes as 13. The test precedes the write, so a refused value leaves the
    // field as it was.
    const auto integerIn = [&](int64_t low, int64_t high, int64_t& v) {
        if (isNull) {
            v = 0;
            return true;
        }
        return IntegerOf(value, v) && InRange(v, low, high);
    };
    int64_t v = 0;
    switch (type) {
        case kColumnChar: {
            const AnsiString text = rtl::WideToAnsi(WideTextOf(value));
            const bool none = isNull || text.empty();
            // Only the first character is stored, and an empty text is stored as Null. Longer
            // texts are refused by ValueFitsColumn, not here.
            WriteCharField(buffer, offset, size, hasNullByte, level, none ? '\0' : text[0], none);
            return 0;
        }
        case kColumnString:
            // Returns 0 whatever the length of the text; comparing it with the column's length is
            // left to ValueFitsColumn.
            WriteStringField(buffer, offset, size, hasNullByte, level,
                             isNull ? AnsiString() : rtl::WideToAnsi(WideTextOf(value)), isNull);
            return 0;
        case kColumnSmallInt:
            if (!integerIn(std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max(),
                           v)) {
                return kFieldValueOutOfRange;
            }
            WriteSmallIntField(buffer, offset, size, hasNullByte, level, static_cast<int16_t>(v),
                               isNull);
            return 0;
        case kColumnFloat: {
            double x = 0;
            if (!isNull && !FloatOf(value, x)) return kFieldValueOutOfRange;
            try {
                WriteFloatField(buffer, offset, size, hasNullByte, level, x, isNull);
            } catch (const rtl::Exception&) {
                return kFieldValueOutOfRange;  // beyond what a level-1 real can hold
            }
            return 0;
        }
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
            // The whole byte range is allowed for the three types. The narrower limits, 0 to 1 for
            // a Boolean and the number of names for an Enum, are applied by ValueFitsColumn.
            if (!integerIn(0, 255, v)) return kFieldValueOutOfRange;
            WriteByteField(buffer, offset, size, hasNullByte, level, static_cast<uint8_t>(v),
                           isNull);
            return 0;
        case kColumnDate: {
            int32_t packed = 0;
            if (!isNull && !PackedDateOf(value, packed)) return kFieldValueOutOfRange;
            WriteLongIntField(buffer, offset, size, hasNullByte, level, packed, isNull);
            return 0;
        }
        case kColumnMemo:
        case kColumnBlob:
        case kColumnRecordId:
        case kColumnLongInt:
        case kKeyTypeRecordReference:
            // For a Memo or Blob the field holds a 32-bit number, not the contents, so it is
            // written like a LongInt.
            if (!integerIn(kInt32Min, kInt32Max, v)) return kFieldValueOutOfRange;
            WriteLongIntField(buffer, offset, size, hasNullByte, level, static_cast<int32_t>(v),
                              isNull);
            return 0;
        case kColumnLink:
            if (!integerIn(kInt32Min, kInt32Max, v)) return kFieldValueOutOfRange;
            WriteLinkField(buffer, offset, size, false, level, static_cast<int32_t>(v), isNull);
            return 0;
        case kColumnTime: {
            int64_t ticks = 0;
            if (!isNull && !TicksOf(value, ticks)) return kFieldValueOutOfRange;
            WriteTimeField(buffer, offset, size, hasNullByte, level, ticks, isNull);
            return 0;
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            if (!isNull && !TimeStampOf(value, ts)) return kFieldValueOutOfRange;
            WriteTimeStampField(buffer, offset, size, hasNullByte, level, ts, isNull);
            return 0;
        }
        case kColumnWideString:
            WriteWideStringField(buffer, offset, size, hasNullByte, level,
                                 isNull ? WideString() : WideTextOf(value), isNull);
            return 0;
        case kColumnHugeInt:
            // No range test is needed, since IntegerOf fails for reals that do not fit in 64 bits.
            if (!isNull && !IntegerOf(value, v)) return kFieldValueOutOfRange;
            WriteHugeIntField(buffer, offset, size, hasNullByte, level, v, isNull);
            return 0;
        case kColumnGuid: {
            rtl::TGuid guid;
            const bool parsed = !isNull && rtl::StringToGuid(WideTextOf(value), guid);
            // A text that is no guid is stored as Null and still gives 0, whereas the numeric and
            // date types answer kFieldValueOutOfRange.
            WriteGuidField(buffer, offset, size, hasNullByte, level, guid, !parsed);
            return 0;
        }
        default:
            return 0;  // WideMemo, Relation and the internal kinds store nothing here
    }
}

// Not symmetric: a Float target takes a SmallInt source, but a SmallInt target takes no Float.
// Text types are interchangeable among themselves, and so are the integer types, Enum included.
bool ColumnTypesCompatible(int target, int source) {
    if (IsTextType(target)) return IsTextType(source);
    if (IsIntegerType(target)) return IsIntegerType(source);
    switch (target) {
        case kColumnFloat:
            // Enum counts as an integer type above but is left out here, so its numbers do not
            // turn into reals.
            return source == kColumnFloat || (IsIntegerType(source) && source != kColumnEnum);
        case kColumnDate:
        case kColumnBoolean:
        case kColumnBlob:
        case kColumnTime:
        case kColumnTimeStamp:
        case kColumnGuid:
            return source == target;
        default:
            // Types not listed, such as a relation, are not compatible even with themselves.
            return false;
    }
}

bool ValueFitsColumn(const TZadColumnDef& column, const TZadVariant& value) {
    // Settled first, so the cases below deal with real values only.
    if (value.IsNull() || value.IsEmpty()) return column.GetNullable();
    int64_t v = 0;
    double x = 0;
    switch (column.Type) {
        case kColumnChar:
            return WideTextOf(value).size() <= 1;
        case kColumnString: {
            const WideString text = WideTextOf(value);
            // Besides the length, the text must survive the conversion to 8 bits and back. A
            // character without an 8-bit form comes back different, and the text is refused
            // instead of being stored altered.
            return static_cast<int64_t>(text.size()) <= TextLengthOf(column) &&
                   rtl::AnsiToWide(rtl::WideToAnsi(text)) == text;
        }
        case kColumnWideString:
            // Stored as wide text, so no conversion test is needed. The length counts UTF-16
            // units: a character outside the basic plane takes two.
            return static_cast<int64_t>(WideTextOf(value).size()) <= TextLengthOf(column);
        case kColumnSmallInt:
            return IntegerOf(value, v) && InRange(v, -32768, 32767);
        case kColumnFloat:
            return FloatOf(value, x);
        case kColumnByte:
            return IntegerOf(value, v) && InRange(v, 0, 255);
        case kColumnBoolean:
            return IntegerOf(value, v) && InRange(v, 0, 1);
        case kColumnDate: {
            int32_t packed = 0;
            return PackedDateOf(value, packed);
        }
        case kColumnMemo:
        case kColumnBlob:
        case kColumnHugeInt:
            return IntegerOf(value, v);
        case kColumnEnum: {
            const auto* names = dynamic_cast<const TZadEnumColumnDef*>(&column);
            // Enum values are numbered from 1, so three names allow 1 to 3. With no names the
            // range 1 to 0 is empty, and only a 0 in a nullable column remains.
            const int64_t count = names != nullptr ? names->ValueNames.size() : 0;
            return IntegerOf(value, v) &&
                   (InRange(v, 1, count) || (v == 0 && column.GetNullable()));
        }
        case kColumnRecordId:
            // A record id starts at 1, and 0 is refused even in a nullable column, unlike for a
            // link.
            return IntegerOf(value, v) && InRange(v, 1, kInt32Max);
        case kColumnLink:
            return IntegerOf(value, v) &&
                   (InRange(v, 1, kInt32Max) || (v == 0 && column.GetNullable()));
        case kColumnTime: {
            int64_t ticks = 0;
            return TicksOf(value, ticks);
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            return TimeStampOf(value, ts);
        }
        case kColumnLongInt:
            return IntegerOf(value, v) && InRange(v, kInt32Min, kInt32Max);
        case kColumnGuid: {
            const WideString text = WideTextOf(value);
            // An empty text counts as no value here, in keeping with WriteFieldValue, which stores
            // it as Null.
            if (text.empty()) return column.GetNullable();
            rtl::TGuid guid;
            // A guid equal to a default-constructed one is refused although its text is well
            // formed.
            return rtl::StringToGuid(text, guid) && !(guid == rtl::TGuid{});
        }
        default:
            return false;
    }
}

// The caller's buffer needs at least 568 bytes, since the last word starts at 566. The casts keep
// only the low 16 bits of Number, Type, Offset and Size.
void TZadColumnDescription::Store(uint8_t* bytes) const {
    TzfMemory::WriteWord(bytes, 0, static_cast<uint16_t>(Number));
    // StoreText writes one byte more than the capacity, so kNameLength may be at most 40 for the
    // name to end before Flags at 43.
    StoreText(bytes + 2, kNameLength, Name);
    bytes[43] = Flags;
    // The same sum limits kTextLength to 255: 44 + 256 = 300 is where the next text starts, and
    // 300 + 256 = 556 is where Type does.
    StoreText(bytes + 44, kTextLength, Expression);
    StoreText(bytes + 300, kTextLength, Extra);
    TzfMemory::WriteWord(bytes, 556, static_cast<uint16_t>(Type));
    // Bytes 558 and 559, between Type and Detail, are not written and keep what the buffer held.
    TzfMemory::WriteInteger(bytes, 560, Detail);
    TzfMemory::WriteWord(bytes, 564, static_cast<uint16_t>(Offset));
    TzfMemory::WriteWord(bytes, 566, static_cast<uint16_t>(Size));
}

}  // namespace zad
