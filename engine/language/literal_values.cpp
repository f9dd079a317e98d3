/*
 * Reads a literal's text as a plain number or as an engine value. Both public functions let
 * ClassifyLiteral pick the form from the characters alone and then hand the text to the parser of
 * that form. The date and time parsers take an ANSI copy, the number parsers the wide text.
 */
#include "engine/language/literal_values.h"

#include <algorithm>

#include "engine/storage/number_text.h"
#include "engine/storage/zad_date.h"

namespace zad {

namespace {

enum class LiteralForm { TimeStamp, Date, Time, TooManyPoints, Number };

LiteralForm ClassifyLiteral(std::u16string_view text) {
    const auto points = std::count(text.begin(), text.end(), u'.');
    // The underscore is tested before the points because a time stamp such as 1.5.2020_12:00 also
    // has two points and a colon. The points come before the colon, so 1.5.2020 12:00 counts as a
    // date.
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
                // The cast forces a floating division: noon, 43200000 ms, gives 0.5.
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
    // The integer is tried first because a double holds whole numbers exactly only up to 2^53;
    // larger 64-bit ones would lose digits.
    if (TryWideToInt64(text, integer) == 0) return 1;
    // Whatever the failed attempt left behind must not reach the caller, who is promised 0 here.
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
            // Unlike in TextToNumber, a text that is no time of day is not tried as a time stamp,
            // so "2024-03-05 12:00" gives -158 here.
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
