// The relation's field access on record buffers: engine values in and out of
// single fields, over the record-field codec, and which value types a column
// takes.
//
// Field value forms (a field without value reads as NULL):
//
//   Char                     String of the one character; writes the first
//                            character, an empty string writes NULL
//   string, WideString       String
//   SmallInt, Byte, Boolean, Integer; a value outside the field's range is
//   Enum, RecordId, LongInt, refused with -43 and nothing is written
//   Link, HugeInt
//   Float                    Real
//   Date                     Date (day number); a stored date 0 reads as NULL
//   Time                     Time (ticks)
//   TimeStamp                DateTime; date 0 reads as NULL
//   Guid                     String "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}"
//   Relation                 Integer 0; nothing is written
//   Memo, Blob, WideMemo     not read (the value stays empty); nothing is
//                            written here (their contents go through the
//                            memo and blob writers)
//
// Link values from text, Relation values and Guid texts are written by the
// key layer; here they answer kNotYetSupported.

#include <cstdio>
#include <limits>

#include "engine/language/easy_types.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/record_codec.h"

namespace zad {
namespace {

constexpr int16_t kMsgNotNullable = 47;
constexpr int16_t kMsgUnknownIdentifier = 50;
constexpr int16_t kOutOfRange = -43;
constexpr int16_t kTypeMismatch = -44;

bool InRange(int64_t value, int64_t low, int64_t high) {
    return value >= low && value <= high;
}

WideString GuidText(const rtl::TGuid& g) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.D1), static_cast<unsigned>(g.D2),
                  static_cast<unsigned>(g.D3), g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5],
                  g.D4[6], g.D4[7]);
    return rtl::AnsiToWide(text);
}

}  // namespace

bool TZadRelation::CanAssignType(int16_t columnType, uint16_t valueType) {
    if (valueType == kVariantString &&
        (columnType == kColumnEnum || columnType == kColumnLink || columnType == kColumnRelation)) {
        return true;
    }
    const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(columnType));
    TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
    if (solver != nullptr) return solver->CanConvert(target, valueType, solver->StrictMode != 0);
    return target != 0 && (valueType == target || valueType == kVariantNull);
}

int16_t TZadRelation::GetValue(const uint8_t* record, int32_t column, TZadVariant& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const TRecordView view(record, static_cast<size_t>(std::max(GetRecordSize(), 0)));
    const size_t at = static_cast<size_t>(std::max(def->Offset, 0));
    const int32_t size = def->Size;
    const bool nb = def->HasNullIndicator();
    const int16_t level = GetTableLevel();
    value.Clear();
    bool has = false;
    switch (def->Type) {
        case kColumnChar: {
            char c = 0;
            has = ReadCharField(view, at, size, nb, level, c);
            if (has) value.SetString(rtl::AnsiToWide(std::string_view(&c, c == 0 ? 0 : 1)));
            break;
        }
        case kColumnString: {
            AnsiString text;
            has = ReadStringField(view, at, size, nb, level, text);
            if (has) value.SetString(rtl::AnsiToWide(text));
            break;
        }
        case kColumnWideString: {
            WideString text;
            has = ReadWideStringField(view, at, size, nb, level, text);
            if (has) value.SetString(text);
            break;
        }
        case kColumnSmallInt: {
            int16_t v = 0;
            has = ReadSmallIntField(view, at, size, nb, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum: {
            uint8_t v = 0;
            has = ReadByteField(view, at, size, nb, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnRecordId:
        case kColumnLongInt: {
            int32_t v = 0;
            has = ReadLongIntField(view, at, size, nb, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnLink: {
            int32_t v = 0;
            has = ReadLinkField(view, at, size, def->GetNullable(), level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnHugeInt: {
            int64_t v = 0;
            has = ReadHugeIntField(view, at, size, nb, level, v);
            if (has) value.SetInteger(v);
            break;
        }
        case kColumnFloat: {
            double v = 0;
            has = ReadFloatField(view, at, size, nb, level, v);
            if (has) value.SetFloat(v);
            break;
        }
        case kColumnDate: {
            int32_t packed = 0;
            has = ReadLongIntField(view, at, size, nb, level, packed) && packed != 0;
            if (has) value.SetDate(DateToDayNumber(packed));
            break;
        }
        case kColumnTime: {
            int64_t ticks = 0;
            has = ReadTimeField(view, at, size, nb, level, ticks);
            if (has) value.SetTime(ticks);
            break;
        }
        case kColumnTimeStamp: {
            TZadTimeStamp stamp;
            has = ReadTimeStampField(view, at, size, nb, level, stamp) && stamp.Date != 0;
            if (has) value.SetDateTime(stamp);
            break;
        }
        case kColumnGuid: {
            rtl::TGuid guid;
            has = ReadGuidField(view, at, size, nb, level, guid);
            if (has) value.SetString(GuidText(guid));
            break;
        }
        case kColumnRelation:
            value.SetInteger(0);
            return 0;
        default:
            // Memo, Blob, WideMemo and the internal kinds are not read here.
            return 0;
    }
    if (!has) value.SetNull();
    return 0;
}

int16_t TZadRelation::SetValue(uint8_t* record, int32_t column, const TZadVariant& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const int type = def->Type;
    if (value.IsNull() && !def->GetNullable()) {
        SetError(kMsgNotNullable, def->Name);
        return -kMsgNotNullable;
    }
    switch (type) {
        case kColumnMemo:
        case kColumnBlob:
        case kColumnWideMemo:
            return 0;
        case kColumnRelation:
        case kColumnGuid:
            return kNotYetSupported;
        case kColumnLink:
            if (value.Kind == kVariantString) return kNotYetSupported;
            break;
        default:
            break;
    }

    // Bring the value to the column's language type.
    TZadVariant v = value;
    const auto target = static_cast<uint16_t>(ColumnTypeToEasyType(type));
    if (type == kColumnEnum && v.Kind == kVariantString) {
        const auto* enumDef = dynamic_cast<const TZadEnumColumnDef*>(def);
        const int32_t ordinal = enumDef != nullptr ? enumDef->ValueOf(rtl::WideToAnsi(v.Str)) : 0;
        if (ordinal <= 0) {
            SetError(kMsgUnknownIdentifier, rtl::WideToAnsi(v.Str));
            return -kMsgUnknownIdentifier;
        }
        v.SetInteger(ordinal);
    } else if (!v.IsNull() && v.Kind != target) {
        TZadSolver* solver = Services != nullptr ? Services->Solver() : nullptr;
        if (solver == nullptr) return kTypeMismatch;
        try {
            const int16_t converted = solver->Convert(v, v, true, target);
            if (converted < 0) return converted;
        } catch (const rtl::Exception&) {
            return kTypeMismatch;
        }
    }

    const TRecordSpan span(record, static_cast<size_t>(std::max(GetRecordSize(), 0)));
    const size_t at = static_cast<size_t>(std::max(def->Offset, 0));
    const int32_t size = def->Size;
    const bool nb = def->HasNullIndicator();
    const int16_t level = GetTableLevel();
    const bool isNull = v.IsNull() || v.IsEmpty();
    const int64_t n = isNull ? 0 : v.Value;
    try {
        switch (type) {
            case kColumnChar: {
                const AnsiString text = rtl::WideToAnsi(v.Str);
                WriteCharField(span, at, size, nb, level, text.empty() ? '\0' : text.front(),
                               isNull || text.empty());
                return 0;
            }
            case kColumnString:
                WriteStringField(span, at, size, nb, level, rtl::WideToAnsi(v.Str), isNull);
                return 0;
            case kColumnWideString:
                WriteWideStringField(span, at, size, nb, level, v.Str, isNull);
                return 0;
            case kColumnSmallInt:
                if (!InRange(n, INT16_MIN, INT16_MAX)) return kOutOfRange;
                WriteSmallIntField(span, at, size, nb, level, static_cast<int16_t>(n), isNull);
                return 0;
            case kColumnByte:
            case kColumnBoolean:
            case kColumnEnum:
                if (!InRange(n, 0, UINT8_MAX)) return kOutOfRange;
                WriteByteField(span, at, size, nb, level, static_cast<uint8_t>(n), isNull);
                return 0;
            case kColumnRecordId:
            case kColumnLongInt:
                if (!InRange(n, INT32_MIN, INT32_MAX)) return kOutOfRange;
                WriteLongIntField(span, at, size, nb, level, static_cast<int32_t>(n), isNull);
                return 0;
            case kColumnLink:
                if (!InRange(n, INT32_MIN, INT32_MAX)) return kOutOfRange;
                WriteLinkField(span, at, size, def->GetNullable(), level, static_cast<int32_t>(n),
                               isNull);
                return 0;
            case kColumnHugeInt:
                WriteHugeIntField(span, at, size, nb, level, n, isNull);
                return 0;
            case kColumnFloat:
                WriteFloatField(span, at, size, nb, level, isNull ? 0.0 : v.AsFloat(), isNull);
                return 0;
            case kColumnDate:
                if (!InRange(n, 0, std::numeric_limits<int32_t>::max())) return kOutOfRange;
                WriteLongIntField(span, at, size, nb, level,
                                  isNull ? 0 : DayNumberToDate(static_cast<int32_t>(n)), isNull);
                return 0;
            case kColumnTime:
                WriteTimeField(span, at, size, nb, level, n, isNull);
                return 0;
            case kColumnTimeStamp:
                WriteTimeStampField(span, at, size, nb, level,
                                    isNull ? TZadTimeStamp{} : v.AsTimeStamp(), isNull);
                return 0;
            default:
                return 0;
        }
    } catch (const rtl::Exception&) {
        return kOutOfRange;
    }
}

}  // namespace zad
