#include "engine/language/literal_values.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "engine/storage/zad_date.h"

namespace zad {

namespace {

// Stand-ins for the number parsers of the string layer until it provides
// them: 0 when the whole text is a decimal integer with an optional sign that
// fits 64 bits (or a number with "." as decimal point and an optional
// exponent), -1 otherwise; v is set only on success.
std::string AsciiOf(std::u16string_view text) {
    std::string s;
    for (char16_t c : text) {
        if (c > 127) return {};
        s += static_cast<char>(c);
    }
    return s;
}

int TryWideToInt64(std::u16string_view text, int64_t& v) {
    std::string s = AsciiOf(text);
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.erase(0, 1);
    int64_t x = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return -1;
    v = x;
    return 0;
}

int TryWideToFloat(std::u16string_view text, double& v) {
    std::string s = AsciiOf(text);
    if (s.size() > 1 && s[0] == '+' && s[1] != '-') s.erase(0, 1);
    if (s.find_first_not_of("0123456789+-.eE") != std::string::npos) return -1;
    double x = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), x);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return -1;
    v = x;
    return 0;
}

enum class LiteralForm { TimeStamp, Date, Time, TooManyPoints, Number };

LiteralForm ClassifyLiteral(std::u16string_view text) {
    const auto points = std::count(text.begin(), text.end(), u'.');
    if (text.find(u'_') != std::u16string_view::npos) return LiteralForm::TimeStamp;
    if (points == 2) return LiteralForm::Date;
    if (text.find(u':') != std::u16string_view::npos) return LiteralForm::Time;
    if (points > 2) return LiteralForm::TooManyPoints;
    return LiteralForm::Number;
}

}  // namespace

int TextToNumber(std::u16string_view text, double& real, int64_t& integer) {
    real = 0.0;
    integer = 0;
    const AnsiString ansi = rtl::WideToAnsi(text);
    switch (ClassifyLiteral(text)) {
        case LiteralForm::TimeStamp: {
            TZadTimeStamp ts;
            if (ParseTimeStamp(ansi, ts) != 0) return kLiteralBadDateTime;
            real = TimeStampToFloat(ts);
            return 0;
        }
        case LiteralForm::Date: {
            int32_t packed = 0;
            if (ParseDate(ansi, packed) != 0) return kLiteralBadDateTime;
            integer = DateToDayNumber(packed);
            return 1;
        }
        case LiteralForm::Time: {
            int32_t ms = 0;
            if (ParseTimeMs(ansi, ms) == 0) {
                real = static_cast<double>(ms) / kMsPerDay;
                return 0;
            }
            TZadTimeStamp ts;
            if (ParseTimeStamp(ansi, ts) != 0) return kLiteralBadDateTime;
            real = TimeStampToFloat(ts);
            return 0;
        }
        case LiteralForm::TooManyPoints:
            return kLiteralIncomplete;
        case LiteralForm::Number:
            break;
    }
    if (TryWideToInt64(text, integer) == 0) return 1;
    integer = 0;
    if (TryWideToFloat(text, real) == 0) return 0;
    real = 0.0;
    return kLiteralNoNumber;
}

int TextToDateTimeValue(std::u16string_view text, TZadVariant& value) {
    const AnsiString ansi = rtl::WideToAnsi(text);
    int result = 0;
    switch (ClassifyLiteral(text)) {
        case LiteralForm::TimeStamp: {
            TZadTimeStamp ts;
            result = ParseTimeStamp(ansi, ts) == 0 ? 0 : kLiteralBadDateTime;
            if (result == 0) value.SetDateTime(ts);
            break;
        }
        case LiteralForm::Date: {
            int32_t packed = 0;
            result = ParseDate(ansi, packed) == 0 ? 0 : kLiteralBadDateTime;
            if (result == 0) value.SetDate(DateToDayNumber(packed));
            break;
        }
        case LiteralForm::Time: {
            int32_t ms = 0;
            result = ParseTimeMs(ansi, ms) == 0 ? 0 : kLiteralBadDateTime;
            if (result == 0) value.SetTime(MsToTicks(ms));
            break;
        }
        case LiteralForm::TooManyPoints:
            result = kLiteralIncomplete;
            break;
        case LiteralForm::Number: {
            int64_t integer = 0;
            double real = 0.0;
            if (TryWideToInt64(text, integer) == 0) {
                value.SetInteger(integer);
            } else if (TryWideToFloat(text, real) == 0) {
                value.SetFloat(real);
            } else {
                result = kLiteralNoNumber;
            }
            break;
        }
    }
    if (result != 0) value.Clear();
    return result;
}

}  // namespace zad
