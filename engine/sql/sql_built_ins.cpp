#include "engine/sql/sql_built_ins.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/language/column_defs.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/literal_values.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/storage/number_text.h"
#include "engine/storage/rounding.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

constexpr int16_t kMsgOverflow = 43;
constexpr int16_t kMsgTypeMismatch = 44;
constexpr int16_t kMsgInvalidValue = 49;
constexpr int16_t kMsgUnknownName = 50;
constexpr int16_t kMsgNoDate = 137;
constexpr int16_t kMsgNoTime = 140;

constexpr int32_t kLastPackedDate = 5119903;  // 31.12.9999

enum : uint16_t {
    kDay = 0xC801,
    kMonth = 0xC802,
    kYear = 0xC803,
    kTimeStr = 0xC804,
    kDateStr = 0xC805,
    kDayOfWeek = 0xC806,
    kWeek = 0xC807,
    kDateTimeStr = 0xC808,
    kDateTimeVal = 0xC809,
    kHour = 0xC80A,
    kMinute = 0xC80B,
    kSecond = 0xC80C,
    kMillisecond = 0xC80D,
    kCombineDateTime = 0xC80F,
    kWeekDayNo = 0xC810,
    kMakeDate = 0xC811,
    kMakeTime = 0xC812,
    kMakeDateTime = 0xC813,
    kUpper = 0xC903,
    kLength = 0xC905,
    kAsc = 0xC909,
    kLower = 0xC92E,
    kRealVal = 0xC92F,
    kAbs = 0xCA01,
    kRandom = 0xCA04,
    kChr = 0xCA0A,
    kDigitStr = 0xCA0B,
    kCurrentRecordId = 0xCB48,
    kPos = 0xCE01,
    kScan = 0xCE02,
    kLTrim = 0xCE0F,
    kRTrim = 0xCE10,
    kRound = 0xCF16,
    kNTimes = 0xCF1B,
    kExchange = 0xCF1C,
    kStr = 0xCF1E,
    kToday = 0xCF21,
    kNow = 0xCF22,
    kLeftStr = 0xCF23,
    kRightStr = 0xCF24,
    kFillStr = 0xCF49,
    kHexStr = 0xCF58,
    kNewGuid = 0xCF5A,
};

constexpr uint16_t kCallable[] = {
    kDay,         kMonth,       kYear,     kTimeStr,      kDateStr,  kDayOfWeek,   kWeek,
    kDateTimeStr, kDateTimeVal, kHour,     kMinute,       kSecond,   kMillisecond, kCombineDateTime,
    kWeekDayNo,   kMakeDate,    kMakeTime, kMakeDateTime, kUpper,    kLength,      kAsc,
    kLower,       kRealVal,     kAbs,      kRandom,       kChr,      kDigitStr,    kCurrentRecordId,
    kPos,         kScan,        kLTrim,    kRTrim,        kRound,    kNTimes,      kExchange,
    kStr,         kToday,       kNow,      kLeftStr,      kRightStr, kFillStr,     kHexStr,
    kNewGuid,
};

WideString Widen(const AnsiString& text) {
    return rtl::AnsiToWide(text);
}

WideString Formatted(const char* format, int64_t a, int64_t b, int64_t c, int64_t d = 0) {
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, format, static_cast<int>(a), static_cast<int>(b),
                  static_cast<int>(c), static_cast<int>(d));
    return Widen(buffer);
}

int NormalisedPrecision(int64_t precision) {
    if (precision == 0) return 3;
    if (precision < 2) return 2;
    if (precision > 4) return 4;
    return static_cast<int>(precision);
}

// The ms of the day of a time stamp; out of range when the stamp holds none.
bool ValidDayTime(const TZadTimeStamp& ts) {
    return ts.Time >= 0 && ts.Time <= kMsPerDay;
}

WideString NewGuidText() {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    const uint64_t a = generator();
    const uint64_t b = generator();
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%04X-%04X%08X}",
                  static_cast<unsigned>(a >> 32), static_cast<unsigned>((a >> 16) & 0xFFFF),
                  static_cast<unsigned>((a & 0x0FFF) | 0x4000),
                  static_cast<unsigned>(((b >> 48) & 0x3FFF) | 0x8000),
                  static_cast<unsigned>((b >> 32) & 0xFFFF), static_cast<unsigned>(b));
    return Widen(buffer);
}

WideString StrText(const TZadVariant& value, const TZadBuiltInCall& call, int64_t width,
                   int64_t precision, std::u16string_view thousands, std::u16string_view fill,
                   std::u16string_view decimal, WideString& errorText, int16_t& error) {
    if (call.EnumColumn != nullptr && value.Kind == kVariantInteger) {
        const auto& names = call.EnumColumn->ValueNames;
        if (value.Value >= 1 && static_cast<size_t>(value.Value) <= names.size()) {
            return Widen(names[static_cast<size_t>(value.Value - 1)]);
        }
        return {};
    }
    if (value.Kind != kVariantInteger && value.Kind != kVariantReal) {
        errorText = EasyTypeName(static_cast<int16_t>(value.Kind)) + u"->Real";
        error = kMsgTypeMismatch;
        return {};
    }
    const auto firstChar = [](std::u16string_view text, char fallback) {
        if (text.empty()) return fallback;
        const int code = rtl::UnicodeToCp1252(text.front());
        return code < 0 ? '?' : static_cast<char>(code);
    };
    AnsiString text;
    FormatNumberText(static_cast<int32_t>(std::clamp<int64_t>(width, 0, 80)),
                     static_cast<int32_t>(std::clamp<int64_t>(precision, 0, 11)),
                     firstChar(thousands, '\0'), text, firstChar(decimal, call.DecimalChar),
                     firstChar(fill, ' '), ValueReal(value));
    return Widen(text);
}

}  // namespace

WideString ValueText(const TZadVariant& value) {
    switch (value.Kind) {
        case kVariantString:
            return value.Str;
        case kVariantNull:
        case kVariantEmpty:
            return {};
        default:
            return Widen(value.ToText());
    }
}

TZadTimeStamp ValueTimeStamp(const TZadVariant& value) {
    switch (value.Kind) {
        case kVariantTime:
        case kVariantDate:
        case kVariantDateTime:
            return value.AsTimeStamp();
        case kVariantInteger:
            return CombineDateTimeStamp(static_cast<int32_t>(value.Value), 0);
        case kVariantReal: {
            const double x = value.AsFloat();
            if (!(std::fabs(x) < 4.0e6)) return {};
            return FloatToTimeStamp(x);
        }
        default:
            return {};
    }
}

int64_t ValueInteger(const TZadVariant& value) {
    if (value.Kind == kVariantInteger) return value.Value;
    if (value.Kind == kVariantReal) {
        const double x = value.AsFloat();
        if (!(std::fabs(x) < 9.2e18)) return 0;
        return static_cast<int64_t>(x);
    }
    if (value.Kind == kVariantDate || value.Kind == kVariantTime) return value.Value;
    return 0;
}

double ValueReal(const TZadVariant& value) {
    if (value.Kind == kVariantInteger || value.Kind == kVariantReal) return value.AsFloat();
    if (value.Kind == kVariantDate || value.Kind == kVariantTime) {
        return static_cast<double>(value.Value);
    }
    return 0.0;
}

WideString TrimLeft(std::u16string_view text, std::u16string_view chars) {
    WideString result(text);
    StripLeadingCharW(result, chars.empty() ? u' ' : chars.front());
    return result;
}

WideString TrimRight(std::u16string_view text, std::u16string_view chars) {
    WideString result(text);
    StripTrailingCharW(result, chars.empty() ? u' ' : chars.front());
    return result;
}

WideString LeftText(std::u16string_view text, int64_t count) {
    if (count <= 0) return {};
    return WideString(text.substr(0, static_cast<size_t>(std::min<int64_t>(count, text.size()))));
}

WideString RightText(std::u16string_view text, int64_t count) {
    if (count <= 0) return {};
    const size_t n = static_cast<size_t>(std::min<int64_t>(count, text.size()));
    return WideString(text.substr(text.size() - n));
}

bool IsSqlCallableBuiltIn(uint8_t group, uint8_t number) {
    const uint16_t code = static_cast<uint16_t>(group << 8 | number);
    for (const uint16_t callable : kCallable) {
        if (callable == code) return true;
    }
    return false;
}

int16_t CallBuiltIn(uint8_t group, uint8_t number, std::span<const TZadVariant* const> arguments,
                    const TZadBuiltInCall& call, TZadVariant& result, WideString& errorText) {
    const auto arg = [&](size_t i) -> const TZadVariant& {
        static const TZadVariant empty;
        return i < arguments.size() && arguments[i] != nullptr ? *arguments[i] : empty;
    };
    const auto text = [&](size_t i) { return ValueText(arg(i)); };
    const auto integer = [&](size_t i) { return ValueInteger(arg(i)); };
    const auto stamp = [&](size_t i) { return ValueTimeStamp(arg(i)); };
    int32_t y = 0;
    int32_t m = 0;
    int32_t d = 0;
    switch (static_cast<uint16_t>(group << 8 | number)) {
        case kDay:
            UnpackDate(stamp(0).Date, y, m, d);
            result.SetInteger(d);
            return 0;
        case kMonth:
            UnpackDate(stamp(0).Date, y, m, d);
            result.SetInteger(m);
            return 0;
        case kYear:
            UnpackDate(stamp(0).Date, y, m, d);
            result.SetInteger(y);
            return 0;
        case kTimeStr: {
            const TZadTimeStamp ts = stamp(0);
            if (!ValidDayTime(ts)) {
                errorText = u"Time";
                return kMsgInvalidValue;
            }
            result.SetString(Widen(FormatTimeMsStyled(ts.Time, NormalisedPrecision(integer(1)))));
            return 0;
        }
        case kDateStr:
            result.SetString(Widen(FormatDateStyled(stamp(0).Date)));
            return 0;
        case kDayOfWeek:
            result.SetString(Widen(DayNameOfDayNumber(DateToDayNumber(stamp(0).Date))));
            return 0;
        case kWeek:
            result.SetInteger(IsoWeekNumber(stamp(0).Date));
            return 0;
        case kDateTimeStr: {
            const TZadTimeStamp ts = stamp(0);
            if (!ValidDayTime(ts)) {
                errorText = u"Time";
                return kMsgInvalidValue;
            }
            if (ts.Date < 0 || ts.Date > kLastPackedDate) {
                errorText = u"Date";
                return kMsgInvalidValue;
            }
            result.SetString(Widen(FormatTimeStampStyled(ts, NormalisedPrecision(integer(1)))));
            return 0;
        }
        case kDateTimeVal: {
            TZadTimeStamp ts;
            if (StrToTimeStampW(text(0), ts) != 0) {
                errorText = text(0);
                return kMsgNoDate;
            }
            result.SetDateTime(ts);
            return 0;
        }
        case kHour:
            result.SetInteger(stamp(0).Time / 3600000);
            return 0;
        case kMinute:
            result.SetInteger(stamp(0).Time / 60000 % 60);
            return 0;
        case kSecond:
            result.SetInteger(stamp(0).Time % 60000 / 1000);
            return 0;
        case kMillisecond:
            result.SetInteger(stamp(0).Time % 1000);
            return 0;
        case kCombineDateTime:
            result.SetDateTime(CombineDateTimeStamp(
                static_cast<int32_t>(integer(0)), arg(1).Kind == kVariantTime ? arg(1).Value : 0));
            return 0;
        case kWeekDayNo:
            result.SetInteger((static_cast<int64_t>(DateToDayNumber(stamp(0).Date)) + 4) % 7 + 1);
            return 0;
        case kMakeDate:
        case kMakeDateTime: {
            const int64_t year = integer(0);
            const int64_t month = integer(1);
            const int64_t day = integer(2);
            const int32_t packed = PackDateChecked(
                static_cast<int32_t>(year), static_cast<int32_t>(month), static_cast<int32_t>(day));
            if (packed < 0) {
                errorText = Formatted("%d-%d-%d", year, month, day);
                return kMsgNoDate;
            }
            if (number == (kMakeDate & 0xFF)) {
                result.SetDate(DateToDayNumber(packed));
                return 0;
            }
            const int32_t ms = PackTimeMsChecked(
                static_cast<int32_t>(integer(3)), static_cast<int32_t>(integer(4)),
                static_cast<int32_t>(integer(5)), static_cast<int32_t>(integer(6)));
            if (ms < 0) {
                errorText =
                    Formatted("%d:%d:%d.%d", integer(3), integer(4), integer(5), integer(6));
                return kMsgNoTime;
            }
            result.SetDateTime(MakeTimeStamp(packed, ms));
            return 0;
        }
        case kMakeTime: {
            const int32_t ms = PackTimeMsChecked(
                static_cast<int32_t>(integer(0)), static_cast<int32_t>(integer(1)),
                static_cast<int32_t>(integer(2)), static_cast<int32_t>(integer(3)));
            if (ms < 0) {
                errorText =
                    Formatted("%d:%d:%d.%d", integer(0), integer(1), integer(2), integer(3));
                return kMsgNoTime;
            }
            result.SetTime(static_cast<int64_t>(ms) * kTicksPerMs);
            return 0;
        }
        case kUpper: {
            WideString s = text(0);
            UpperCaseLatin1W(s);
            result.SetString(s);
            return 0;
        }
        case kLower: {
            WideString s = text(0);
            LowerCaseLatin1W(s);
            result.SetString(s);
            return 0;
        }
        case kLength:
            result.SetInteger(static_cast<int64_t>(text(0).size()));
            return 0;
        case kAsc: {
            const WideString s = text(0);
            result.SetInteger(s.empty() ? 0 : s.front());
            return 0;
        }
        case kRealVal: {
            TZadVariant literal;
            const int code = TextToDateTimeValue(text(0), literal);
            if (code < 0) {
                errorText = text(0);
                return static_cast<int16_t>(-code);
            }
            if (literal.Kind == kVariantDateTime) {
                result.SetFloat(TimeStampToFloat(literal.AsTimeStamp()));
            } else {
                result.SetFloat(ValueReal(literal));
            }
            return 0;
        }
        case kAbs:
            result.SetFloat(std::fabs(ValueReal(arg(0))));
            return 0;
        case kRandom: {
            static thread_local std::mt19937 generator{std::random_device{}()};
            const uint32_t high = static_cast<uint32_t>(integer(0));
            result.SetInteger(high == 0 ? 0 : generator() % high);
            return 0;
        }
        case kChr: {
            const int64_t code = integer(0) % 65535;
            result.SetString(WideString(1, static_cast<char16_t>(code & 0xFFFF)));
            return 0;
        }
        case kDigitStr: {
            const double x = std::trunc(ValueReal(arg(0)));
            result.SetString(Widen(DigitsToWords(RoundToInteger(x))));
            return 0;
        }
        case kCurrentRecordId: {
            const int64_t n = integer(0);
            TZadRelation* relation = call.Session == nullptr || n < 1 || n > 254
                                         ? nullptr
                                         : call.Session->GetRelation(static_cast<uint16_t>(n));
            if (relation == nullptr) {
                errorText = u"CurrentRecordId";
                return kMsgUnknownName;
            }
            result.SetInteger(std::max<int64_t>(int64_t{relation->GetNextRecordId()} - 1, 0));
            return 0;
        }
        case kPos: {
            const WideString part = text(0);
            const WideString whole = text(1);
            const size_t at = part.empty() ? WideString::npos : whole.find(part);
            result.SetInteger(at == WideString::npos ? 0 : static_cast<int64_t>(at) + 1);
            return 0;
        }
        case kScan: {
            const WideString part = text(0);
            const WideString whole = text(1);
            int64_t count = 0;
            if (!part.empty()) {
                for (size_t at = whole.find(part); at != WideString::npos;
                     at = whole.find(part, at + 1)) {
                    ++count;
                }
            }
            result.SetInteger(count);
            return 0;
        }
        case kLTrim:
            result.SetString(TrimLeft(text(0), text(1)));
            return 0;
        case kRTrim:
            result.SetString(TrimRight(text(0), text(1)));
            return 0;
        case kRound: {
            double x = ValueReal(arg(0));
            const int64_t precision = integer(1);
            if (precision > 0) {
                RoundToDecimals(x, static_cast<uint16_t>(std::min<int64_t>(precision, 15)));
                result.SetFloat(x);
                return 0;
            }
            const double rounded = std::nearbyint(x);
            if (!(std::fabs(rounded) < 9.2e18)) return kMsgOverflow;
            result.SetInteger(static_cast<int64_t>(rounded));
            return 0;
        }
        case kNTimes: {
            const WideString s = text(0);
            const int64_t count = integer(1);
            WideString repeated;
            if (count > 0 && !s.empty() && static_cast<uint64_t>(count) * s.size() <= 1u << 24) {
                for (int64_t i = 0; i < count; ++i) repeated += s;
            } else if (count > 0 && !s.empty()) {
                return kMsgOverflow;
            }
            result.SetString(repeated);
            return 0;
        }
        case kExchange: {
            WideString s = text(0);
            ReplaceTextW(s, text(1), text(2));
            result.SetString(s);
            return 0;
        }
        case kStr: {
            int16_t error = 0;
            const WideString s = StrText(arg(0), call, integer(1), integer(2), text(3), text(4),
                                         text(5), errorText, error);
            if (error != 0) return error;
            result.SetString(s);
            return 0;
        }
        case kToday:
            result.SetDate(DateToDayNumber(CurrentDate()));
            return 0;
        case kNow:
            result.SetTime(CurrentTimeTicks());
            return 0;
        case kLeftStr:
            result.SetString(LeftText(text(0), integer(1)));
            return 0;
        case kRightStr:
            result.SetString(RightText(text(0), integer(1)));
            return 0;
        case kFillStr: {
            const WideString s = text(0);
            const WideString fill = text(1);
            const int64_t length = integer(2);
            if (fill.empty()) {
                result.SetString(s);
                return 0;
            }
            if (length <= 0) {
                result.SetString(u"");
                return 0;
            }
            if (length > (1 << 24)) return kMsgOverflow;
            WideString filled = LeftText(s, length);
            for (size_t i = 0; filled.size() < static_cast<size_t>(length); ++i) {
                filled.push_back(fill[i % fill.size()]);
            }
            result.SetString(filled);
            return 0;
        }
        case kHexStr: {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%X",
                          static_cast<unsigned>(static_cast<uint32_t>(integer(0))));
            AnsiString hex = buffer;
            const int64_t digits = std::min<int64_t>(integer(1), 64);
            if (digits > static_cast<int64_t>(hex.size())) {
                hex.insert(0, static_cast<size_t>(digits) - hex.size(), '0');
            }
            result.SetString(Widen(hex));
            return 0;
        }
        case kNewGuid:
            result.SetString(NewGuidText());
            return 0;
        default:
            return kMsgUnknownName;
    }
}

}  // namespace zad
