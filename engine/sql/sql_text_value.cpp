/*
 * Converts text to a typed value, choosing the parser by column type. Each case either stores a
 * result in the value or raises an engine error that quotes the text. The parsers report success
 * as 0, and the locale flag admits a second attempt for floats and timestamps. The column
 * definition is consulted only for enum names.
 */
#include "engine/sql/sql_text_value.h"

#include "engine/language/column_defs.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/number_text.h"
#include "engine/storage/string_utils.h"
#include "engine/storage/zad_date.h"

namespace zad {

namespace {

constexpr int16_t kMsgNoNumber = 46;
constexpr int16_t kMsgNoDate = 137;
constexpr int16_t kMsgNoTime = 140;
constexpr int16_t kMsgNoTimeStamp = 158;

// The engine's text parsers read ANSI text of at most 255 characters.
AnsiString ShortAnsi(std::u16string_view text) {
    // Longer text is cut without an error, so anything past the limit has no influence on the
    // result.
    return rtl::WideToAnsi(text.substr(0, 255));
}

bool EqualsWord(std::u16string_view text, std::string_view word) {
    return CollateCompareShort(rtl::WideToAnsi(text.substr(0, 255)), word) == 0;
}

}  // namespace

void TextToValue(std::u16string_view text, uint8_t columnType, const TZadColumnDef* definition,
                 bool localeForms, TZadVariant& value) {
    switch (columnType) {
        case kColumnChar:
        case kColumnString:
        case kColumnMemo:
        case kColumnWideString:
        case kColumnWideMemo:
            value.SetString(text);
            return;
        case kColumnSmallInt:
        case kColumnByte:
        case kColumnRecordId:
        case kColumnLink:
        case kColumnLongInt:
        case kColumnHugeInt: {
            int64_t v = 0;
            // All integer types share the 64-bit parse; the column's own width is not applied
            // here.
            if (TryWideToInt64(text, v) != 0) RaiseEngineError(kMsgNoNumber, WideString(text));
            value.SetInteger(v);
            return;
        }
        case kColumnFloat: {
            double v = 0;
            if (TryWideToFloat(text, v) == 0) {
                value.SetFloat(v);
                return;
            }
            if (localeForms) {
                WideString german(text);
                // Text with a point is not retried, since replacing commas would leave two kinds
                // of separator merged: "3,5" becomes "3.5", while "1.234,5" is refused.
                if (german.find(u'.') == WideString::npos) {
                    ReplaceCharW(german, u',', u'.');
                    if (TryWideToFloat(german, v) == 0) {
                        value.SetFloat(v);
                        return;
                    }
                }
            }
            // No return follows, so this case relies on the raise not coming back; otherwise
            // control would run into the Boolean case.
            RaiseEngineError(kMsgNoNumber, WideString(text));
        }
        case kColumnBoolean:
            if (EqualsWord(text, "Ja") || EqualsWord(text, "True")) {
                value.SetInteger(1);
                return;
            }
            if (EqualsWord(text, "Nein") || EqualsWord(text, "False")) {
                value.SetInteger(0);
                return;
            }
            RaiseEngineError(kMsgTypeMismatch, u"\"" + WideString(text) + u"\"->Boolean");
        case kColumnDate: {
            // The engine's forms are the German ones as well.
            int32_t packed = 0;
            // A packed value of 0 is refused even when the parser reports success.
            if (ParseDate(ShortAnsi(text), packed) != 0 || packed == 0) {
                RaiseEngineError(kMsgNoDate, WideString(text));
            }
            value.SetDate(DateToDayNumber(packed));
            return;
        }
        case kColumnEnum: {
            int64_t v = 0;
            // A number is tried before a name, so an enum name made of digits would be read as the
            // number.
            if (TryWideToInt64(text, v) != 0) {
                const auto* enumDef = dynamic_cast<const TZadEnumColumnDef*>(definition);
                v = enumDef == nullptr ? 0 : enumDef->ValueOf(ShortAnsi(text));
            }
            // Also catches a missing or non-enum definition, which yields 0 above. Valid enum
            // values therefore start at 1.
            if (v <= 0) RaiseEngineError(kMsgUnknownName, WideString(text));
            value.SetInteger(v);
            return;
        }
        case kColumnBlob:
            // Stores the UTF-16 code units as raw bytes, two for each, so "ab" becomes 4 bytes.
            value.SetBinary(text.data(), static_cast<int32_t>(text.size() * 2));
            return;
        case kColumnRelation:
            value.SetNull();
            return;
        case kColumnTime: {
            int32_t ms = 0;
            if (ParseTimeMs(ShortAnsi(text), ms) != 0)
                RaiseEngineError(kMsgNoTime, WideString(text));
            // Widened before multiplying so that the product is computed in 64 bits.
            value.SetTime(static_cast<int64_t>(ms) * kTicksPerMs);
            return;
        }
        case kColumnTimeStamp: {
            TZadTimeStamp ts;
            // The second parser runs only if the first fails and locale forms are allowed; it
            // receives the full text, not the shortened one.
            if (ParseTimeStamp(ShortAnsi(text), ts) == 0 ||
                (localeForms && StrToTimeStampW(text, ts) == 0)) {
                value.SetDateTime(ts);
                return;
            }
            RaiseEngineError(kMsgNoTimeStamp, WideString(text));
        }
        case kColumnGuid: {
            // Only the letter case is normalised; the layout of the text is not checked.
            WideString upper(text);
            UpperCaseLatin1W(upper);
            value.SetString(upper);
            return;
        }
        default:
            // An unlisted column type leaves the value as the caller passed it.
            return;
    }
}

}  // namespace zad
