#pragma once
// The engine's calendar dates, times of day, durations and time stamps, their
// conversions to and from text and to the platform's date-time forms.
//
// Forms:
//   packed date      int32: year << 9 | month << 5 | day; 0 = no date.
//                    Years 0..9999, months 1..12, days 1..31. Comparing two
//                    packed dates as integers orders them by calendar.
//   day number       int32: proleptic Gregorian days, 1.1.0000 = day 1,
//                    1.1.0001 = day 367 (a Monday; year 0 is a leap year);
//                    0 = no date.
//   time of day      int32: milliseconds since midnight, 0..86,399,999.
//   Time value       int64: 100-ns ticks (1 ms = 10,000 ticks).
//   TZadTimeStamp    packed date, then time of day in ms (the record form of a
//                    time stamp column: two little-endian int32).
//   float date-time  double: day number + time of day / 86,400,000.
//   TDateTime        the platform's date-time: days since 30.12.1899 with the
//                    time as fraction; for a negative value the integer part
//                    is the day and the absolute fraction the time.
//   TRtlTimeStamp    the platform's time-stamp record: ms of the day and a day
//                    count with 1.1.0001 = day 1 (platform day = day number -
//                    366).
//
// Text forms are fixed and never follow the operating system's locale:
//   fixed date       05.03.2024           styled date       2024-03-05
//   fixed time       09 / 09:05 / 09:05:03 / 09:05:03.007   (precision 1..4)
//   styled time      9 / 9:05 / 9:05:03 / 9:05:03.007
//   fixed stamp      date "_" time        styled stamp      date " " time
// The styled forms are the engine's date style 3 and time style 3; they are
// the only styles the engine runs with.
//
// Every function is reentrant. Out-of-range input never leads to undefined
// behaviour: sums are formed in 64 bits, and values that a 32-bit form
// cannot hold wrap as that form does.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/storage/engine_error.h"

namespace zad {

// The platform's date-time: days since 30.12.1899.
using TDateTime = double;

// The platform's time-stamp record.
struct TRtlTimeStamp {
    int32_t Time = 0;  // ms of the day
    int32_t Date = 0;  // 1.1.0001 = 1
};

struct TZadTimeStamp {
    int32_t Date = 0;  // packed date
    int32_t Time = 0;  // ms since midnight; valid in 0..86,399,999
};

inline bool operator==(const TZadTimeStamp& a, const TZadTimeStamp& b) {
    return a.Date == b.Date && a.Time == b.Time;
}

constexpr int32_t kMsPerDay = 86400000;
constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kTicksPerSecond = 10000000;
constexpr int64_t kTicksPerMinute = 600000000;
constexpr int64_t kTicksPerHour = 36000000000;
constexpr int64_t kTicksPerDay = 864000000000;
// Day number of 1.1.0001; the platform's day 1.
constexpr int32_t kDayNumberOfYear1 = 367;
constexpr int32_t kRtlDayOffset = 366;
// Platform day of 30.12.1899, the platform date-time 0.
constexpr int32_t kRtlDayOfDateTimeZero = 693594;

// ---- Dates --------------------------------------------------------------

// y << 9 | m << 5 | d, unchecked (a year beyond 22 bits wraps).
int32_t PackDate(int32_t y, int32_t m, int32_t d);
// The packed date of a real calendar date with 1 <= y <= 9999; else -1.
int32_t PackDateChecked(int32_t y, int32_t m, int32_t d);
// y = bits 9 and up (signed), m = bits 5..8, d = bits 0..4; 0 gives y 0, m 1,
// d 0.
void UnpackDate(int32_t packed, int32_t& y, int32_t& m, int32_t& d);
bool IsLeapYear(int32_t y);
// 0 for a month outside 1..12.
int32_t DaysInMonth(int32_t y, int32_t m);
// The leap days of the years 0 .. y-1 (0 for y <= 0).
int64_t LeapDaysBefore(int64_t y);

// 0 stays 0; a negative packed date counts by its absolute value. Fields
// outside the calendar are summed as they stand (months beyond 12 count no
// days).
int32_t DateToDayNumber(int32_t packed);
// The inverse; 0 stays 0, a negative n counts by its absolute value.
int32_t DayNumberToDate(int32_t n);

// Today (local clock), packed.
int32_t CurrentDate();
// ISO 8601 week number; 0 for a packed date not above 0.
int32_t IsoWeekNumber(int32_t packed);
// The German weekday name of day n ("Montag" for day 367), at most 10
// characters.
AnsiString DayNameOfDayNumber(int32_t n);

// dd.mm.yyyy, each field written as it stands (zero-padded to its width,
// wider values in full); empty for date 0.
AnsiString FormatDate(int32_t packed);
// yyyy-mm-dd; empty for date 0 and for a date that is no real calendar date.
AnsiString FormatDateStyled(int32_t packed);
// 0 valid (packed set), 1 invalid (packed 0). Forms: d.m.y, m/d/y, y-m-d; a
// one- or two-digit year below 30 is 20yy, else 19yy; "5.3" keeps year 0 and
// "5.3." is year 2000.
int ParseDate(std::string_view text, int32_t& packed);

// d + 366.
int32_t RtlDayToDayNumber(int32_t d);
// n - 366, at least 1.
int32_t DayNumberToRtlDay(int32_t n);

// ---- Times of day and Time values -----------------------------------------

// The ms of the time when 0 <= h <= 23, 0 <= m, s <= 59, 0 <= ms <= 999;
// else -1.
int32_t PackTimeMsChecked(int32_t h, int32_t m, int32_t s, int32_t ms);
void SplitTimeMs(int32_t time, int32_t& h, int32_t& m, int32_t& s, int32_t& ms);
// rest = the ticks below one millisecond.
void SplitTimeTicks(int64_t ticks, int32_t& h, int32_t& m, int32_t& s, int32_t& ms, int32_t& rest);
int64_t MsToTicks(int64_t ms);
int64_t TicksToMs(int64_t ticks);
double TicksToMinutes(int64_t ticks);
// The form of 2-byte Time columns.
int64_t TicksToWholeMinutes(int64_t ticks);
// Rounded to the nearest tick (halves to even). Raises rtl::EConvertError for
// a value beyond the 64-bit tick range or not a number.
int64_t MinutesToTicks(double minutes);
// The current local time of day in ticks (whole milliseconds).
int64_t CurrentTimeTicks();

// Fixed time text of precision 1..4 (above 4 as 4); empty for negative ticks
// and a precision below 1. Raises rtl::EConvertError for 24 hours or more.
AnsiString FormatTimeTicks(int precision, int64_t ticks);
AnsiString FormatTimeMs(int32_t ms, int precision);
// Styled time text (precision as FormatTimeTicks). Exactly 24 hours is
// written 24:00 (the parser reads it back); a negative time or one beyond 24
// hours raises rtl::EConvertError.
AnsiString FormatTimeMsStyled(int32_t ms, int precision);

// h[:m[:s[.f]]] with f whole milliseconds, or the same followed by " AM" or
// " PM". 0 valid, 1 invalid (output untouched). 24:00:00 is 86,400,000 ms.
int ParseTimeMs(std::string_view text, int32_t& ms);
int ParseTimeTicks(std::string_view text, int64_t& ticks);

// ---- Time stamps ------------------------------------------------------------

TZadTimeStamp MakeTimeStamp(int32_t packed, int32_t ms);
// {DayNumberToDate (dayNumber), ticks div 10,000}.
TZadTimeStamp CombineDateTimeStamp(int32_t dayNumber, int64_t ticks);
TZadTimeStamp TimeStampFromTicks(int64_t ticks);
// -1, 0, 1 by Date (signed), then Time. Raises EdwPreconditionFailed "Invalid
// time stamp in CompareTimeStamps" for a Time outside 0..86,399,999.
int CompareTimeStamps(const TZadTimeStamp& a, const TZadTimeStamp& b);
int32_t TimeStampHour(const TZadTimeStamp& ts);
int32_t TimeStampMinute(const TZadTimeStamp& ts);
int32_t TimeStampSecond(const TZadTimeStamp& ts);
int32_t TimeStampMillisecond(const TZadTimeStamp& ts);
// ts moved by deltaMs; the time of day and the day carry with floor semantics.
TZadTimeStamp TimeStampAddMs(const TZadTimeStamp& ts, int64_t deltaMs);
// a - b in ms.
int64_t TimeStampDiffMs(const TZadTimeStamp& a, const TZadTimeStamp& b);
// The start (bound 0 and any bound other than 1 and 2), middle (1) or end (2)
// of the interval of lengthMs that holds ts, the grid starting at origin.
// REQUIRES: lengthMs != 0 (raises EdwPreconditionFailed otherwise).
TZadTimeStamp TimeStampIntervalBound(const TZadTimeStamp& ts, int bound,
                                     const TZadTimeStamp& origin, int64_t lengthMs);
double TimeStampToFloat(const TZadTimeStamp& ts);
// Date from x truncated toward zero, Time from the rounded fraction; a
// fraction that rounds to a whole day carries into the next day. Raises
// rtl::EConvertError for x outside the day-number range or not a number.
TZadTimeStamp FloatToTimeStamp(double x);
// Dates before 1.1.0001 give date 0. Raises rtl::EConvertError for a
// date-time beyond +-1e9 days or not a number.
TZadTimeStamp DateTimeToZadTimeStamp(TDateTime dt);
// Raises rtl::EConvertError for a date that is no real calendar date of the
// years 1..9999 (date 0 excepted) or a Time outside 0..86,399,999.
TDateTime TimeStampToDateTime(const TZadTimeStamp& ts);
TRtlTimeStamp TimeStampToRtlTimeStamp(const TZadTimeStamp& ts);
TZadTimeStamp RtlTimeStampToTimeStamp(const TRtlTimeStamp& rtl, bool roundToSeconds);

// FormatDate, "_" when the date is not empty, FormatTimeMs.
AnsiString FormatTimeStamp(const TZadTimeStamp& ts, int precision);
// FormatDateStyled, and only when that is not empty a blank and
// FormatTimeMsStyled.
AnsiString FormatTimeStampStyled(const TZadTimeStamp& ts, int precision);
// Date and time split at the first "_", else the first blank. A text without
// either is a date (time 0), or with a ":" a time on 1.1.0001. 0 valid, 1
// invalid.
int ParseTimeStamp(std::string_view text, TZadTimeStamp& ts);
// Empty text: {0, 0}. Otherwise the German form d.m.yyyy[ h:mm[:ss]] is tried
// first, then ParseTimeStamp on the text (as ANSI, at most 255 characters).
int StrToTimeStampW(std::u16string_view text, TZadTimeStamp& ts);

}  // namespace zad
