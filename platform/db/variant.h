#pragma once
// A value of any field type: what Value, Params, Locate and Lookup pass.
//
// Null is the default. Conversions follow the German settings for texts
// (FloatToStr, DateTimeToStr); a text that is not a number raises
// rtl::EConvertError with the platform's text. An array holds several key
// values (Locate and Lookup over several fields).

#include <cstdint>
#include <initializer_list>
#include <string>
#include <variant>
#include <vector>

#include "platform/rtl/currency.h"
#include "platform/rtl/date_time.h"

namespace db {

using rtl::AnsiString;
using rtl::WideString;

enum class TVarType : uint8_t {
    varNull,
    varBoolean,
    varShortInt,
    varSmallint,
    varInteger,
    varInt64,
    varDouble,
    varCurrency,
    varDate,
    varString,
    varOleStr,
    varBytes,
    varArray,
};
using enum TVarType;

class TVariant {
public:
    using Bytes = std::vector<uint8_t>;

    TVariant() = default;
    TVariant(bool v) : value_(v) {}
    TVariant(int8_t v) : value_(v) {}
    TVariant(int16_t v) : value_(v) {}
    TVariant(int32_t v) : value_(v) {}
    TVariant(int64_t v) : value_(v) {}
    TVariant(double v) : value_(v) {}
    TVariant(rtl::Currency v) : value_(v) {}
    TVariant(const char* v) : value_(AnsiString(v)) {}
    TVariant(std::string_view v) : value_(AnsiString(v)) {}
    TVariant(AnsiString v) : value_(std::move(v)) {}
    TVariant(WideString v) : value_(std::move(v)) {}
    TVariant(const char16_t* v) : value_(WideString(v)) {}
    TVariant(Bytes v) : value_(std::move(v)) {}

    static TVariant Null() { return TVariant(); }
    static TVariant FromDateTime(rtl::TDateTime dt);
    static TVariant Array(std::initializer_list<TVariant> items);
    static TVariant Array(std::vector<TVariant> items);

    TVarType VarType() const { return static_cast<TVarType>(value_.index()); }
    bool IsNull() const { return VarType() == varNull; }
    bool IsArray() const { return VarType() == varArray; }
    bool IsText() const { return VarType() == varString || VarType() == varOleStr; }
    bool IsNumeric() const;

    // Elements of an array; a value that is no array is its only element.
    int ArrayCount() const;
    const TVariant& Item(int index) const;

    // Null gives "", 0, false; an array converts its first element.
    AnsiString AsString() const;
    WideString AsWideString() const;
    int32_t AsInteger() const;
    int64_t AsInt64() const;
    double AsFloat() const;
    rtl::Currency AsCurrency() const;
    rtl::TDateTime AsDateTime() const;
    bool AsBoolean() const;
    Bytes AsBytes() const;

    // Same type and value; numbers of different types compare by value.
    friend bool operator==(const TVariant& a, const TVariant& b);

private:
    struct DateValue {
        double days;
        bool operator==(const DateValue&) const = default;
    };
    using Items = std::vector<TVariant>;
    std::variant<std::monostate, bool, int8_t, int16_t, int32_t, int64_t, double, rtl::Currency,
                 DateValue, AnsiString, WideString, Bytes, Items>
        value_;
};

}  // namespace db
