// The date and time built-ins: family 200 and Today and Now of group 0xCF.
// The Func... operations compute from plain values, so the SQL layer calls
// them too; they report through the error word they are given.

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "engine/language/byte_code.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/misc_functions.h"
#include "engine/storage/zad_date.h"

namespace zad {
namespace {

// Function numbers of family 200.
enum : uint8_t {
    // These values arrive as the byte that DateTimeFunctions reads from the byte code, so a
    // changed number would make existing byte code call another function. A new entry needs a case
    // in that switch as well, because an unlisted number ends in its default branch without an
    // error.
    kDay = 0x01,
    kMonth = 0x02,
    kYear = 0x03,
    kTimeStr = 0x04,
    kDateStr = 0x05,
    kDayOfWeek = 0x06,
    kWeek = 0x07,
    kDateTimeStr = 0x08,
    kDateTimeVal = 0x09,
    kHour = 0x0A,
    kMinute = 0x0B,
    kSecond = 0x0C,
    kMillisecond = 0x0D,
    kIntervalBound = 0x0E,
    kCombineDateTime = 0x0F,
    kWeekDayNo = 0x10,
    kMakeDate = 0x11,
    kMakeTime = 0x12,
    kMakeDateTime = 0x13,
};
// Group 0xCF.
constexpr uint8_t kToday = 0x21;
constexpr uint8_t kNow = 0x22;

// Stands in when the precision argument is left out. An explicit 0 is a different request:
// NormalPrecision turns it into 3, while the omitted argument stays at 2.
constexpr int64_t kDefaultPrecision = 2;
// Upper bound for the packed form in TZadTimeStamp::Date, equal to 9999 x 512 + 12 x 32 + 31. It
// must not be compared with a day number, which is the other form in which dates travel here.
constexpr int32_t kLastPackedDate = 5119903;  // 31.12.9999
constexpr int32_t kMsPerHour = 3600000;
constexpr int32_t kMsPerMinute = 60000;
constexpr int32_t kMsPerSecond = 1000;

// Only the low 32 bits of the Make... arguments count.
int32_t Low32(int64_t v) {
    // For example 4294969320, which is 2^32 + 2024, comes out as 2024. The Make... functions
    // validate and report the narrowed values, so an error text shows the narrowed number and not
    // the one the caller passed.
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// 0 becomes 3 (seconds); below 2 hours and minutes; above 4 milliseconds.
int NormalPrecision(int64_t precision) {
    // Zero has to be tested first, or the next test would turn it into 2. Negative values do end
    // up as 2, and 9 becomes 4.
    if (precision == 0) return 3;
    if (precision < 2) return 2;
    if (precision > 4) return 4;
    return static_cast<int>(precision);
}

// Date formats name three values and time formats four; printf ignores surplus arguments, so
// passing d every time is harmless. The longest text made here is four times -2147483648 with
// three separators, 47 characters, which fits the buffer with its terminator.
WideString Formatted(const char* format, int32_t a, int32_t b, int32_t c, int32_t d = 0) {
    char text[64];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return rtl::AnsiToWide(text);
}

// Adapter to the signature of the group 0xCF rows. The solver and the function number are not
// needed, because the row already selects the function and no argument is read.
void TodayRow(TZadCoreSolver&, uint8_t, TZadVariant& result) {
    TZadCoreSolver::FuncToday(result);
}

void NowRow(TZadCoreSolver&, uint8_t, TZadVariant& result) {
    TZadCoreSolver::FuncNow(result);
}

constexpr TZadMiscRow kDateTimeRows[] = {
    {kToday, &TodayRow},
    {kNow, &NowRow},
};

}  // namespace

// The table has static storage, so the returned span stays valid for the whole run of the program.
std::span<const TZadMiscRow> DateTimeMiscRows() {
    return kDateTimeRows;
}

// ---- The shared operations ----------------------------------------------------------

void TZadCoreSolver::ReportError(int16_t& error, int16_t code, std::u16string_view text) {
    // The first error wins: once the word is positive, neither the code nor LastErrorText changes,
    // so a later failure cannot hide the cause. The word may be the solver's own Error, as in
    // DateTimeFunctions, or one that belongs to another caller.
    if (error > 0) return;
    error = code;
    LastErrorText.assign(text);
}

// Day, month and year each unpack the whole packed date and keep one part. The time part of the
// stamp plays no role.
int64_t TZadCoreSolver::FuncDay(const TZadTimeStamp& ts) {
    int32_t y = 0, m = 0, d = 0;
    UnpackDate(ts.Date, y, m, d);
    return d;
}

int64_t TZadCoreSolver::FuncMonth(const TZadTimeStamp& ts) {
    int32_t y = 0, m = 0, d = 0;
    UnpackDate(ts.Date, y, m, d);
    return m;
}

int64_t TZadCoreSolver::FuncYear(const TZadTimeStamp& ts) {
    int32_t y = 0, m = 0, d = 0;
    UnpackDate(ts.Date, y, m, d);
    return y;
}

// Time counts milliseconds since midnight. 3723004 is 1:02:03.004, so this gives 1, FuncMinute 62
// % 60 = 2, FuncSecond 3004 / 1000 = 3 and FuncMillisecond 4. There is no range check: a Time of
// 86400000 gives hour 24.
int64_t TZadCoreSolver::FuncHour(const TZadTimeStamp& ts) {
    return ts.Time / kMsPerHour;
}

int64_t TZadCoreSolver::FuncMinute(const TZadTimeStamp& ts) {
    return ts.Time / kMsPerMinute % 60;
}

int64_t TZadCoreSolver::FuncSecond(const TZadTimeStamp& ts) {
    return ts.Time % kMsPerMinute / kMsPerSecond;
}

int64_t TZadCoreSolver::FuncMillisecond(const TZadTimeStamp& ts) {
    return ts.Time % kMsPerSecond;
}

int64_t TZadCoreSolver::FuncWeek(const TZadTimeStamp& ts) {
    return IsoWeekNumber(ts.Date);
}

int64_t TZadCoreSolver::FuncWeekDayNo(const TZadTimeStamp& ts) {
    // The remainder is taken twice because % keeps the sign of a negative day number. Day number 3
    // gives 7 % 7 = 0 and so 1; day number -5 gives -1, then 6, and so 7. The result stays within
    // 1 to 7.
    const int64_t n = DateToDayNumber(ts.Date);
    return ((n + 4) % 7 + 7) % 7 + 1;
}

WideString TZadCoreSolver::FuncDayOfWeek(const TZadTimeStamp& ts) {
    return rtl::AnsiToWide(DayNameOfDayNumber(DateToDayNumber(ts.Date)));
}

WideString TZadCoreSolver::FuncDateStr(const TZadTimeStamp& ts) {
    return rtl::AnsiToWide(FormatDateStyled(ts.Date));
}

void TZadCoreSolver::FuncTimeStr(const TZadTimeStamp& ts, bool report, int16_t& error,
                                 TZadVariant& result, int64_t precision) {
    // Exactly one day is accepted and written 24:00.
    if (ts.Time < 0 || ts.Time > kMsPerDay) {
        // A time out of range gives null whether or not it is reported. With report false the
        // error word stays as it was, so a caller has to look at the result to notice the failure.
        result.SetNull();
        if (report) ReportError(error, kErrBadParameter, u"Time");
        return;
    }
    result.SetString(rtl::AnsiToWide(FormatTimeMsStyled(ts.Time, NormalPrecision(precision))));
}

void TZadCoreSolver::FuncDateTimeStr(const TZadTimeStamp& ts, bool report, int16_t& error,
                                     TZadVariant& result, int64_t precision) {
    // The time is tested before the date, so a stamp with both parts out of range is reported as
    // "Time".
    if (ts.Time < 0 || ts.Time > kMsPerDay) {
        result.SetNull();
        if (report) ReportError(error, kErrBadParameter, u"Time");
        return;
    }
    if (ts.Date < 0 || ts.Date > kLastPackedDate) {
        result.SetNull();
        if (report) ReportError(error, kErrBadParameter, u"Date");
        return;
    }
    result.SetString(rtl::AnsiToWide(FormatTimeStampStyled(ts, NormalPrecision(precision))));
}

void TZadCoreSolver::FuncDateTimeVal(std::u16string_view text, bool report, int16_t& error,
                                     TZadVariant& result) {
    TZadTimeStamp ts;
    // Any status but 0 means the text could not be read. The text itself becomes the error text,
    // so the user sees which value was refused.
    if (StrToTimeStampW(text, ts) != 0) {
        result.SetNull();
        if (report) ReportError(error, kErrBadDate, text);
        return;
    }
    result.SetDateTime(ts);
}

void TZadCoreSolver::FuncMakeDate(bool evaluate, TZadVariant& result, int16_t& error, int64_t year,
                                  int64_t month, int64_t day) {
    // Checking never fails here: it gives today.
    const int32_t y = Low32(year), m = Low32(month), d = Low32(day);
    // When a program is merely checked, the arguments need not hold real values, so validating
    // them could reject a correct program. Today's date gives the result its proper type instead.
    const int32_t packed = evaluate ? PackDateChecked(y, m, d) : CurrentDate();
    if (packed < 0) {
        // The result is left untouched on this path, unlike in the string functions above, which
        // set it to null. If 2024, 2, 30 is refused, the text reads 2024-2-30.
        ReportError(error, kErrBadDate, Formatted("%d-%d-%d", y, m, d));
        return;
    }
    // SetDate takes a day number, while PackDateChecked and CurrentDate give the packed form.
    // SetDateTime in FuncMakeDateTime takes the packed form as it is, so the two must not be
    // exchanged.
    result.SetDate(DateToDayNumber(packed));
}

void TZadCoreSolver::FuncMakeTime(bool evaluate, TZadVariant& result, int16_t& error, int64_t hour,
                                  int64_t minute, int64_t second, int64_t millisecond) {
    const int32_t h = Low32(hour), m = Low32(minute), s = Low32(second), ms = Low32(millisecond);
    // The packed time is in milliseconds and negative when a part is refused. A checking pass uses
    // midnight, and SetTime needs ticks, hence the conversion at the end.
    const int32_t time = evaluate ? PackTimeMsChecked(h, m, s, ms) : 0;
    if (time < 0) {
        ReportError(error, kErrBadTime, Formatted("%d:%d:%d.%d", h, m, s, ms));
        return;
    }
    result.SetTime(MsToTicks(time));
}

void TZadCoreSolver::FuncMakeDateTime(bool evaluate, TZadVariant& result, int16_t& error,
                                      int64_t year, int64_t month, int64_t day, int64_t hour,
                                      int64_t minute, int64_t second, int64_t millisecond) {
    if (!evaluate) {
        result.SetDateTime(TZadTimeStamp{CurrentDate(), 0});
        return;
    }
    const int32_t y = Low32(year), mo = Low32(month), d = Low32(day);
    // The date is validated before the time. With both wrong, the date is the error reported and
    // the time is not looked at.
    const int32_t packed = PackDateChecked(y, mo, d);
    if (packed < 0) {
        ReportError(error, kErrBadDate, Formatted("%d-%d-%d", y, mo, d));
        return;
    }
    const int32_t h = Low32(hour), mi = Low32(minute), s = Low32(second), ms = Low32(millisecond);
    const int32_t time = PackTimeMsChecked(h, mi, s, ms);
    if (time < 0) {
        ReportError(error, kErrBadTime, Formatted("%d:%d:%d.%d", h, mi, s, ms));
        return;
    }
    result.SetDateTime(TZadTimeStamp{packed, time});
}

void TZadCoreSolver::FuncIntervalBound(double timeStamp, int64_t interval, int64_t bound,
                                       double offset, int16_t& error, TZadVariant& result) {
    // Refused first, since a bound on a grid of zero or negative width has no meaning. The errors
    // here do not depend on a report flag, and the result is left as it was.
    if (interval <= 0) {
        ReportError(error, kErrBadParameter, u"Interval");
        return;
    }
    // Float date-times from day 0 to the last day of the calendar.
    const auto inRange = [](double x) {
        // The upper limit is open and one day past the last, so 18:00 on the last day,
        // kMaxDayNumber + 0.75, still passes. NaN fails both comparisons and is refused, which
        // keeps it away from FloatToTimeStamp.
        return x >= 0.0 && x < static_cast<double>(kMaxDayNumber + 1);
    };
    if (!inRange(timeStamp) || !inRange(offset)) {
        ReportError(error, kErrOverflow, u"");
        return;
    }
    const TZadTimeStamp ts = FloatToTimeStamp(timeStamp);
    const TZadTimeStamp origin = FloatToTimeStamp(offset);
    // Bounds 1 and 2 pass through; everything else, such as 7 or -1, counts as 0. The comparison
    // is done in 64 bits, so a large value cannot turn into 1 or 2 by the narrowing.
    const int which = bound == 1 || bound == 2 ? static_cast<int>(bound) : 0;
    result.SetDateTime(TimeStampIntervalBound(ts, which, origin, interval));
}

void TZadCoreSolver::FuncToday(TZadVariant& result) {
    result.SetDate(DateToDayNumber(CurrentDate()));
}

// Gives a time of day without a date. FuncCurrentTimeStamp is the one that joins date and time.
void TZadCoreSolver::FuncNow(TZadVariant& result) {
    result.SetTime(CurrentTimeTicks());
}

void TZadCoreSolver::FuncCurrentTimeStamp(TZadVariant& result) {
    result.SetDateTime(CombineDateTimeStamp(DateToDayNumber(CurrentDate()), CurrentTimeTicks()));
}

// ---- Family 200 ---------------------------------------------------------------------

bool TZadCoreSolver::ArgFloatDateTime(double& out, uint8_t separator, double fallback,
                                      bool required) {
    // Set before anything can fail, so an omitted argument, an undefined value and null all leave
    // the fallback in place and count as success.
    out = fallback;
    TZadVariant value;
    if (!ArgValue(value, separator, required, kCodeTypeAny)) return false;
    switch (value.Kind) {
        case kVariantEmpty:
        case kCodeTypeAny:
        case kVariantNull:
            return true;
        case kVariantInteger:
        case kVariantReal:
            out = value.AsFloat();
            return true;
        case kVariantDate:
            // A date's Value is its day number, which is the whole part of the float form; a date
            // therefore means midnight of that day. Integers and reals are taken to be in this
            // form already.
            out = static_cast<double>(value.Value);
            return true;
        case kVariantDateTime:
            out = TimeStampToFloat(value.AsTimeStamp());
            return true;
        default:
            // Strings and plain times end here too. The text names the offending type, in the form
            // "type->DateTime", and false tells the caller to stop reading.
            SetError(kErrTypeMismatch,
                     EasyTypeName(static_cast<int16_t>(value.Kind)) + u"->DateTime");
            return false;
    }
}

void TZadCoreSolver::DateTimeFunctions(TZadVariant& result) {
    // The function number precedes the arguments in the byte code. NextByte reports failure
    // through Error, so the number must not be used before that test.
    const uint8_t number = NextByte();
    if (Error > 0) return;
    const bool evaluating = IsEvaluating();
    switch (number) {
        case kDay:
        case kMonth:
        case kYear:
        case kDateStr:
        case kDayOfWeek:
        case kWeek:
        case kHour:
        case kMinute:
        case kSecond:
        case kMillisecond:
        case kWeekDayNo: {
            TZadTimeStamp ts;
            // Arguments are consumed from the byte code as they are read. The || chain keeps the
            // order left to right and stops at the first failure, and CloseArgs comes last;
            // reordering the calls would misread the code.
            if (!ArgDateTime(ts, kOpOpenParen, true, true) || !CloseArgs()) return;
            switch (number) {
                case kDay:
                    result.SetInteger(FuncDay(ts));
                    return;
                case kMonth:
                    result.SetInteger(FuncMonth(ts));
                    return;
                case kYear:
                    result.SetInteger(FuncYear(ts));
                    return;
                case kDateStr:
                    result.SetString(FuncDateStr(ts));
                    return;
                case kDayOfWeek:
                    result.SetString(FuncDayOfWeek(ts));
                    return;
                case kWeek:
                    result.SetInteger(FuncWeek(ts));
                    return;
                case kHour:
                    result.SetInteger(FuncHour(ts));
                    return;
                case kMinute:
                    result.SetInteger(FuncMinute(ts));
                    return;
                case kSecond:
                    result.SetInteger(FuncSecond(ts));
                    return;
                case kMillisecond:
                    result.SetInteger(FuncMillisecond(ts));
                    return;
                // Stands for kWeekDayNo, the one number of the outer case list without a label
                // here. A number added to that list without its own label would silently return
                // the weekday number.
                default:
                    result.SetInteger(FuncWeekDayNo(ts));
                    return;
            }
        }
        case kTimeStr:
        case kDateTimeStr: {
            TZadTimeStamp ts;
            int64_t precision = kDefaultPrecision;
            if (!ArgDateTime(ts, kOpOpenParen, true, true) ||
                !ArgInteger(precision, kOpComma, kDefaultPrecision, false) || !CloseArgs()) {
                return;
            }
            if (number == kTimeStr) {
                FuncTimeStr(ts, evaluating, Error, result, precision);
            } else {
                FuncDateTimeStr(ts, evaluating, Error, result, precision);
            }
            // Null is how the two functions mark a value out of range. The built-in's result is a
            // string in either case, so a checking pass, which reports nothing, still sees the
            // right type.
            if (result.IsNull()) result.SetString(u"");
            return;
        }
        case kDateTimeVal: {
            WideString text;
            if (!ArgString(text, kOpOpenParen, u"", true) || !CloseArgs()) return;
            FuncDateTimeVal(text, evaluating, Error, result);
            return;
        }
        case kIntervalBound: {
            double ts = 0;
            int64_t interval = 0;
            int64_t bound = 0;
            double offset = 0;
            if (!ArgFloatDateTime(ts, kOpOpenParen, 0.0, true) ||
                !ArgInteger(interval, kOpComma, 0, true) ||
                !ArgInteger(bound, kOpComma, 0, false) ||
                !ArgFloatDateTime(offset, kOpComma, 0.0, false) || !CloseArgs()) {
                return;
            }
            FuncIntervalBound(ts, interval, bound, offset, Error, result);
            return;
        }
        case kCombineDateTime: {
            int64_t day = 0;
            int64_t ticks = 0;
            if (!ArgDate(day, kOpOpenParen, 0, true, true) || !ArgTime(ticks, kOpComma, 0, true) ||
                !CloseArgs()) {
                return;
            }
            // ArgDate delivers a day number and ArgTime ticks, the units CombineDateTimeStamp
            // takes; no packed date is involved here.
            result.SetDateTime(CombineDateTimeStamp(static_cast<int32_t>(day), ticks));
            return;
        }
        case kMakeDate: {
            // Omitted month and day count as 1, so a year of 2024 alone means 1 January 2024. The
            // same defaults serve kMakeDateTime, whose omitted time parts are 0 and give midnight.
            int64_t y = 0, m = 1, d = 1;
            if (!ArgInteger(y, kOpOpenParen, 0, true) || !ArgInteger(m, kOpComma, 1, false) ||
                !ArgInteger(d, kOpComma, 1, false) || !CloseArgs()) {
                return;
            }
            FuncMakeDate(evaluating, result, Error, y, m, d);
            return;
        }
        case kMakeTime: {
            int64_t h = 0, m = 0, s = 0, ms = 0;
            if (!ArgInteger(h, kOpOpenParen, 0, true) || !ArgInteger(m, kOpComma, 0, false) ||
                !ArgInteger(s, kOpComma, 0, false) || !ArgInteger(ms, kOpComma, 0, false) ||
                !CloseArgs()) {
                return;
            }
            FuncMakeTime(evaluating, result, Error, h, m, s, ms);
            return;
        }
        case kMakeDateTime: {
            int64_t y = 0, mo = 1, d = 1, h = 0, mi = 0, s = 0, ms = 0;
            if (!ArgInteger(y, kOpOpenParen, 0, true) || !ArgInteger(mo, kOpComma, 1, false) ||
                !ArgInteger(d, kOpComma, 1, false) || !ArgInteger(h, kOpComma, 0, false) ||
                !ArgInteger(mi, kOpComma, 0, false) || !ArgInteger(s, kOpComma, 0, false) ||
                !ArgInteger(ms, kOpComma, 0, false) || !CloseArgs()) {
                return;
            }
            FuncMakeDateTime(evaluating, result, Error, y, mo, d, h, mi, s, ms);
            return;
        }
        default:
            // No such function: the result stays, nothing more is read.
            return;
    }
}

}  // namespace zad
