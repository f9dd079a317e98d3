/*
 * Builds, converts and compares values that hold one of several types in a std::variant. The
 * variant's index is cast straight to TVarType, so the enum and the list of alternatives must keep
 * the same order. Conversions lean on each other: texts and bytes go through AsString and are then
 * parsed, AsInteger narrows AsInt64, and AsFloat falls back to AsInt64 for integers, Boolean and
 * Null. An array converts through Item(0), so an empty array raises rtl::EListError.
 */
#include "platform/db/variant.h"

#include <cmath>

#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/format.h"
#include "platform/rtl/number_format.h"

namespace db {
namespace {

[[noreturn]] void RaiseBool(std::string_view text) {
    throw rtl::EConvertError(rtl::Format(kSInvalidBoolValue, {text}));
}

}  // namespace

TVariant TVariant::FromDateTime(rtl::TDateTime dt) {
    TVariant v;
    // The wrapper gives dates an alternative of their own; a bare double would be stored as
    // varDouble.
    v.value_ = DateValue{dt};
    return v;
}

TVariant TVariant::Array(std::initializer_list<TVariant> items) {
    return Array(std::vector<TVariant>(items));
}

TVariant TVariant::Array(std::vector<TVariant> items) {
    TVariant v;
    v.value_ = std::move(items);
    return v;
}

bool TVariant::IsNumeric() const {
    switch (VarType()) {
        case varShortInt:
        case varSmallint:
        case varInteger:
        case varInt64:
        case varDouble:
        case varCurrency:
            return true;
        // Boolean and dates land here too, so operator== does not compare them with numbers by
        // value.
        default:
            return false;
    }
}

int TVariant::ArrayCount() const {
    if (const auto* items = std::get_if<Items>(&value_)) return static_cast<int>(items->size());
    return 1;
}

const TVariant& TVariant::Item(int index) const {
    if (const auto* items = std::get_if<Items>(&value_)) {
        if (index < 0 || index >= static_cast<int>(items->size())) {
            throw rtl::EListError(rtl::Format(kSListIndexError, {index}));
        }
        return (*items)[static_cast<size_t>(index)];
    }
    return *this;
}

AnsiString TVariant::AsString() const {
    switch (VarType()) {
        case varNull: return {};
        case varBoolean: return std::get<bool>(value_) ? "True" : "False";
        case varShortInt: return std::to_string(std::get<int8_t>(value_));
        case varSmallint: return std::to_string(std::get<int16_t>(value_));
        case varInteger: return std::to_string(std::get<int32_t>(value_));
        case varInt64: return std::to_string(std::get<int64_t>(value_));
        case varDouble: return rtl::FloatToStr(std::get<double>(value_));
        case varCurrency: return std::get<rtl::Currency>(value_).ToString();
        case varDate: return rtl::DateTimeToStr(std::get<DateValue>(value_).days);
        case varString: return std::get<AnsiString>(value_);
        case varOleStr: return rtl::WideToAnsi(std::get<WideString>(value_));
        case varBytes: {
            const Bytes& bytes = std::get<Bytes>(value_);
            return AnsiString(bytes.begin(), bytes.end());
        }
        case varArray: return Item(0).AsString();
    }
    return {};
}

WideString TVariant::AsWideString() const {
    // Wide text is returned as it is; the way through AsString would narrow it to Ansi first.
    if (const auto* wide = std::get_if<WideString>(&value_)) return *wide;
    return rtl::AnsiToWide(AsString());
}

int64_t TVariant::AsInt64() const {
    switch (VarType()) {
        case varNull: return 0;
        // True is -1 here, and so also in AsFloat and AsCurrency, which take this path.
        case varBoolean: return std::get<bool>(value_) ? -1 : 0;
        case varShortInt: return std::get<int8_t>(value_);
        case varSmallint: return std::get<int16_t>(value_);
        case varInteger: return std::get<int32_t>(value_);
        case varInt64: return std::get<int64_t>(value_);
        case varCurrency: {
            const int64_t raw = std::get<rtl::Currency>(value_).Raw();
            // Rounds halves away from zero in integers: for 2.5 whole is 2 and rest is half the
            // scale, so the first test adds 1 and gives 3; -2.5 gives -3, as % keeps the sign of
            // raw.
            const int64_t whole = raw / rtl::Currency::kScale;
            const int64_t rest = raw % rtl::Currency::kScale;
            return whole + (rest * 2 >= rtl::Currency::kScale) - (rest * 2 <= -rtl::Currency::kScale);
        }
        case varDouble:
        case varDate: {
            const double x = std::round(AsFloat());
            // Written as a negated less-than so that NaN fails too. The limit lies just under the
            // int64_t maximum of about 9.22e18, beyond which the cast would be undefined.
            if (!(std::fabs(x) < 9.2e18)) {
                throw rtl::EConvertError(rtl::Format(kSInvalidIntegerValue, {AsString()}));
            }
            return static_cast<int64_t>(x);
        }
        case varString:
        case varOleStr:
        case varBytes: return rtl::StrToInt64(AsString());
        case varArray: return Item(0).AsInt64();
    }
    return 0;
}

int32_t TVariant::AsInteger() const {
    const int64_t v = AsInt64();
    // The range is checked before the cast: 2147483648 raises instead of wrapping to a negative
    // number.
    if (v < INT32_MIN || v > INT32_MAX) {
        throw rtl::EConvertError(rtl::Format(kSInvalidIntegerValue, {AsString()}));
    }
    return static_cast<int32_t>(v);
}

double TVariant::AsFloat() const {
    switch (VarType()) {
        case varDouble: return std::get<double>(value_);
        case varDate: return std::get<DateValue>(value_).days;
        case varCurrency: return std::get<rtl::Currency>(value_).ToDouble();
        case varString:
        case varOleStr:
        case varBytes: return rtl::StrToFloat(AsString());
        case varArray: return Item(0).AsFloat();
        default: return static_cast<double>(AsInt64());
    }
}

rtl::Currency TVariant::AsCurrency() const {
    switch (VarType()) {
        case varCurrency: return std::get<rtl::Currency>(value_);
        case varString:
        case varOleStr:
        case varBytes: return rtl::Currency::Parse(AsString());
        case varDouble:
        case varDate: return rtl::Currency::FromDouble(AsFloat());
        case varArray: return Item(0).AsCurrency();
        default: return rtl::Currency::FromInt(AsInt64());
    }
}

rtl::TDateTime TVariant::AsDateTime() const {
    switch (VarType()) {
        case varString:
        case varOleStr:
        case varBytes: return rtl::StrToDateTime(AsString());
        case varArray: return Item(0).AsDateTime();
        default: return AsFloat();
    }
}

bool TVariant::AsBoolean() const {
    switch (VarType()) {
        case varBoolean: return std::get<bool>(value_);
        case varString:
        case varOleStr:
        case varBytes: {
            // Text may be True or False in any letter case, or a number, where 0 is false; other
            // text raises with its blanks trimmed.
            const AnsiString text = rtl::Trim(AsString());
            if (rtl::AnsiSameText(text, "True")) return true;
            if (rtl::AnsiSameText(text, "False")) return false;
            double number = 0;
            if (!rtl::TryStrToFloat(text, number)) RaiseBool(text);
            return number != 0;
        }
        case varArray: return Item(0).AsBoolean();
        default: return AsFloat() != 0;
    }
}

TVariant::Bytes TVariant::AsBytes() const {
    if (const auto* bytes = std::get_if<Bytes>(&value_)) return *bytes;
    // Other types give the characters of their text: the integer 12 becomes the bytes 0x31 and
    // 0x32.
    const AnsiString text = AsString();
    return Bytes(text.begin(), text.end());
}

bool operator==(const TVariant& a, const TVariant& b) {
    // Only differing number types meet as doubles, so integer 5 equals double 5.0. Ansi and wide
    // text with the same letters stay unequal, and two Nulls are equal. Arrays compare element by
    // element through this same operator.
    if (a.IsNumeric() && b.IsNumeric() && a.VarType() != b.VarType()) {
        return a.AsFloat() == b.AsFloat();
    }
    return a.value_ == b.value_;
}

}  // namespace db
