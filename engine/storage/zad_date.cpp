/*
 * Converts dates, times of day and time stamps between packed numbers, running day numbers, ticks,
 * floating-point values and text. Calendar arithmetic runs through DateToDayNumber and
 * DayNumberToDate: a time stamp's date becomes a day number, is shifted or subtracted there and,
 * where a date is wanted, packed again. A packed date of 0 stands for no date and has day number
 * 0. The parsers return 0 or 1, the checked packers return -1 for bad fields, and several
 * conversions raise EConvertError for values they cannot express. Nothing is kept between calls;
 * the current date and time come from one clock helper.
 */
#include "engine/storage/zad_date.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "engine/storage/foundation_helpers.h"

namespace zad {
namespace {

constexpr int32_t kMsPerHour = 3600000;
constexpr int32_t kMsPerMinute = 60000;
constexpr int32_t kMsPerSecond = 1000;
constexpr int32_t kMaxYear = 9999;
// Two-digit years below this belong to 20xx, the rest to 19xx: 29 gives 2029, 30 gives 1930.
constexpr int32_t kTwoDigitYearPivot = 30;
constexpr size_t kDayNameLength = 10;
constexpr size_t kTimeTextLength = 20;
constexpr size_t kTimeStampTextLength = 30;
constexpr size_t kShortStringLength = 255;

constexpr const char* kDateEncodeError = "Invalid argument to date encode";
constexpr const char* kTimeEncodeError = "Invalid argument to time encode";

constexpr int32_t kMonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

// Sunday first; the weekday of day n is (n + 5) mod 7.
constexpr const char* kDayNames[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                                      "Donnerstag", "Freitag", "Samstag"};

[[noreturn]] void RaiseDateEncodeError() {
    throw rtl::EConvertError(kDateEncodeError);
}

[[noreturn]] void RaiseTimeEncodeError() {
    throw rtl::EConvertError(kTimeEncodeError);
}

int64_t FloorDiv(int64_t a, int64_t b) {
    // Division cuts toward zero, so a negative inexact quotient is one too high: FloorDiv(-1, 7)
    // is -1, not 0.
    const int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

int64_t FloorMod(int64_t a, int64_t b) {
    const int64_t r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? r + b : r;
}

// A 64-bit value in the 32-bit form: wraps as the stored form would.
int32_t Narrow(int64_t v) {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v)));
}

int64_t DaysInYear(int64_t y) {
    return IsLeapYear(static_cast<int32_t>(y)) ? 366 : 365;
}

bool IsCalendarDate(int32_t y, int32_t m, int32_t d) {
    return y >= 1 && y <= kMaxYear && m >= 1 && m <= 12 && d >= 1 && d <= DaysInMonth(y, m);
}

AnsiString Formatted(const char* format, int32_t a, int32_t b, int32_t c) {
    char buffer[64];
    const int n = std::snprintf(buffer, sizeof buffer, format, a, b, c);
    return AnsiString(buffer, static_cast<size_t>(std::clamp(n, 0, int{sizeof buffer} - 1)));
}

AnsiString Cut(AnsiString text, size_t length) {
    if (text.size() > length) text.resize(length);
    return text;
}

// hh, :mm, :ss, .zzz by precision 1..4; hours as given (two digits or the
// styled form without a leading zero).
AnsiString TimeText(int32_t h, int32_t m, int32_t s, int32_t ms, int precision, bool twoDigitHour) {
    // The values 9, 5, 7, 3 at precision 4 give "09:05:07.003" with a two-digit hour and
    // "9:05:07.003" without.
    char buffer[48];
    int n = std::snprintf(buffer, sizeof buffer, twoDigitHour ? "%02d" : "%d", h);
    if (precision >= 2) n += std::snprintf(buffer + n, sizeof buffer - n, ":%02d", m);
    if (precision >= 3) n += std::snprintf(buffer + n, sizeof buffer - n, ":%02d", s);
    if (precision >= 4) n += std::snprintf(buffer + n, sizeof buffer - n, ".%03d", ms);
    return Cut(AnsiString(buffer, static_cast<size_t>(n)), kTimeTextLength);
}

bool IsDigit(char ch) {
    return ch >= '0' && ch <= '9';
}

char UpperAscii(char ch) {
    return (ch >= 'a' && ch <= 'z') ? static_cast<char>(ch - 'a' + 'A') : ch;
}

// With a separator other than 0: returns 0 and leaves pos when text[pos] is
// not the separator, else steps past it. Then reads digits while the number
// is below 10000 (at most five digits). pos is 0-based.
int32_t ScanDateTimeNumber(std::string_view text, char separator, size_t& pos) {
    if (separator != '\0') {
        if (pos >= text.size() || text[pos] != separator) return 0;
        ++pos;
    }
    int32_t number = 0;
    // A number of 9999 still takes one more digit and one of 10000 none, so the result stays at or
    // below 99999. Leading zeros do not count toward that bound.
    while (pos < text.size() && IsDigit(text[pos]) && number < 10000) {
        number = number * 10 + (text[pos] - '0');
        ++pos;
    }
    return number;
}

struct TimeParts {
    int32_t h = 0;
    int32_t m = 0;
    int32_t s = 0;
    int32_t f = 0;  // whole milliseconds
};

// h[:m[:s[.f]]], optionally followed by exactly " AM" or " PM".
bool ParseTimeParts(std::string_view text, TimeParts& parts) {
    size_t pos = 0;
    TimeParts p;
    // A part whose separator is absent stays 0 without moving pos, so the next separator is tried
    // at the same place. The fraction is a count of milliseconds, not a decimal part: "8:00:00.5"
    // is 5 ms past eight. An empty text reads as midnight.
    p.h = ScanDateTimeNumber(text, '\0', pos);
    p.m = ScanDateTimeNumber(text, ':', pos);
    p.s = ScanDateTimeNumber(text, ':', pos);
    p.f = ScanDateTimeNumber(text, '.', pos);
    const size_t left = text.size() - pos;
    if (left == 0) {
        const bool inDay = p.h <= 23 && p.m <= 59 && p.s <= 59 && p.f <= 999;
        // 24:00 passes as the exact end of the day and comes out of ParseTimeMs as 86400000;
        // FormatTimeMsStyled accepts that value, FormatTimeTicks raises on its tick form.
        const bool endOfDay = p.h == 24 && p.m == 0 && p.s == 0 && p.f == 0;
        if (!inDay && !endOfDay) return false;
    } else if (left == 3) {
        const char half = UpperAscii(text[pos + 1]);
        if (text[pos] != ' ' || (half != 'A' && half != 'P') || UpperAscii(text[pos + 2]) != 'M') {
            return false;
        }
        // Seconds are only held below 100 here, as the twelve-hour form always was.
        if (p.h < 1 || p.h > 12 || p.m >= 60 || p.s >= 100 || p.f > 999) return false;
        // 12 AM is hour 0 and 12 PM hour 12, so 12 is cleared before the afternoon adds its 12
        // hours: 3 PM gives 15.
        if (p.h == 12) p.h = 0;
        if (half == 'P') p.h += 12;
    } else {
        return false;
    }
    parts = p;
    return true;
}

// The German date-time form d.m.yyyy[ h:mm[:ss]] as the platform's
// conversion reads it with the fixed German settings.
bool ParseGermanDateTime(std::string_view text, TDateTime& result) {
    size_t pos = 0;
    auto digits = [&](size_t minCount, size_t maxCount, int32_t& value) {
        size_t count = 0;
        value = 0;
        while (pos < text.size() && IsDigit(text[pos]) && count < maxCount) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++count;
        }
        return count >= minCount;
    };
    auto literal = [&](char ch) {
        if (pos >= text.size() || text[pos] != ch) return false;
        ++pos;
        return true;
    };
    int32_t d = 0, m = 0, y = 0, h = 0, n = 0, s = 0;
    if (!digits(1, 2, d) || !literal('.') || !digits(1, 2, m) || !literal('.') ||
        !digits(4, 4, y)) {
        return false;
    }
    if (pos < text.size()) {
        if (!literal(' ') || !digits(1, 2, h) || !literal(':') || !digits(2, 2, n)) return false;
        if (pos < text.size() && (!literal(':') || !digits(2, 2, s))) return false;
        if (pos < text.size() || h > 23 || n > 59 || s > 59) return false;
    }
    if (!IsCalendarDate(y, m, d)) return false;
    const int32_t day = DateToDayNumber(PackDate(y, m, d)) - kRtlDayOffset - kRtlDayOfDateTimeZero;
    const double time =
        static_cast<double>(h * kMsPerHour + n * kMsPerMinute + s * kMsPerSecond) / kMsPerDay;
    // Before day zero the time is counted away from zero: day -2 at 06:00 is -2.25, not -1.75.
    result = day >= 0 ? day + time : day - time;
    return true;
}

// The local wall clock: date fields and the milliseconds of the day.
void LocalNow(std::tm& fields, int32_t& msOfDay) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t seconds = now.tv_sec;
    localtime_r(&seconds, &fields);
    // A leap second reads as 60 and is held at 59, so the result stays below a full day.
    msOfDay =
        ((fields.tm_hour * 60 + fields.tm_min) * 60 + std::min(fields.tm_sec, 59)) * kMsPerSecond +
        static_cast<int32_t>(now.tv_nsec / 1000000);
}

}  // namespace

// ---- Dates --------------------------------------------------------------

int32_t PackDate(int32_t y, int32_t m, int32_t d) {
    // The year starts at bit 9, above 4 bits of month and 5 of day, and nothing is checked. 5
    // March 2024 packs to 2024 * 512 + 3 * 32 + 5 = 1036389. With the year on top, packed dates
    // compare in calendar order, which CompareTimeStamps relies on.
    const uint32_t packed = (static_cast<uint32_t>(y) << 9) | (static_cast<uint32_t>(m) << 5) |
                            static_cast<uint32_t>(d);
    return static_cast<int32_t>(packed);
}

int32_t PackDateChecked(int32_t y, int32_t m, int32_t d) {
    return IsCalendarDate(y, m, d) ? PackDate(y, m, d) : -1;
}

void UnpackDate(int32_t packed, int32_t& y, int32_t& m, int32_t& d) {
    // No date unpacks to year 0, month 1, day 0; packing those fields again gives 32, not 0.
    if (packed == 0) {
        y = 0;
        m = 1;
        d = 0;
        return;
    }
    y = packed >> 9;
    m = (packed >> 5) & 0x0F;
    d = packed & 0x1F;
}

bool IsLeapYear(int32_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int32_t DaysInMonth(int32_t y, int32_t m) {
    // A packed month field can hold up to 15; months past 12 add no days in DateToDayNumber.
    if (m < 1 || m > 12) return 0;
    return (m == 2 && IsLeapYear(y)) ? 29 : kMonthDays[m - 1];
}

int64_t LeapDaysBefore(int64_t y) {
    if (y <= 0) return 0;
    // Counts the leap years from 0 to y - 1. Year 0 is one of them, hence the + 1: for 2001 this
    // is 500 + 1 + 5 - 20 = 486.
    return (y - 1) / 4 + 1 + (y - 1) / 400 - (y - 1) / 100;
}

int32_t DateToDayNumber(int32_t packed) {
    // The absolute value of the lowest int32 needs 64 bits.
    int64_t v = packed;
    if (v < 0) v = -v;
    if (v == 0) return 0;
    const int64_t y = v >> 9;
    const int32_t m = static_cast<int32_t>((v >> 5) & 0x0F);
    const int64_t d = v & 0x1F;
    // For 5 March 2024, 491 leap days, 365 * 2024 = 738760 and day 5 make 739256; January and
    // February add 31 and 29, giving 739316. Day 1 is 1 January of year 0.
    int64_t days = LeapDaysBefore(y) + 365 * y + d;
    for (int32_t k = 1; k < m; ++k) days += DaysInMonth(static_cast<int32_t>(y), k);
    // At most (2^31 >> 9) years: about 1.53e9 days, inside int32.
    return static_cast<int32_t>(days);
}

int32_t DayNumberToDate(int32_t n) {
    int64_t v = n;
    // The sign is dropped as in DateToDayNumber, so -5 and 5 give the same date.
    if (v < 0) v = -v;
    if (v == 0) return 0;
    // The first guess lies at most one year per 1460 too late; the walk back
    // is bounded by the leap days (a few thousand steps at the int32 limit).
    int64_t y = v / 365;
    // Dividing by 365 ignores leap days, so the year can come out too late and r at or below 0.
    // For 739316, y = 2025 and r = 191 - 492 = -301; one step back adds the 366 days of 2024 and
    // leaves r = 65.
    int64_t r = v % 365 - LeapDaysBefore(y);
    while (r <= 0) {
        r += DaysInYear(y - 1);
        --y;
    }
    // Now r is the day of the year, counted from 1: 65 less 31 and 29 is 5 March.
    int32_t m = 1;
    while (m < 12 && DaysInMonth(static_cast<int32_t>(y), m) < r) {
        r -= DaysInMonth(static_cast<int32_t>(y), m);
        ++m;
    }
    return PackDate(static_cast<int32_t>(y), m, static_cast<int32_t>(r));
}

int32_t CurrentDate() {
    std::tm fields{};
    int32_t ms = 0;
    LocalNow(fields, ms);
    return PackDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
}

int32_t IsoWeekNumber(int32_t packed) {
    if (packed <= 0) return 0;
    // The Thursday of the Monday-to-Sunday week that holds day n.
    auto thursdayOfWeek = [](int64_t n) { return n - (n + 4) % 7 + 3; };
    // A week belongs to the year of its Thursday, and n + 4 is divisible by 7 on Mondays. Monday
    // 30 December 2024 has its Thursday on 2 January 2025 and so lies in week 1 of 2025.
    const int64_t t = thursdayOfWeek(DateToDayNumber(packed));
    int32_t y = 0, m = 0, d = 0;
    UnpackDate(DayNumberToDate(Narrow(t)), y, m, d);
    // 4 January lies in week 1 of every year, so the Thursday of its week is the one to count
    // from.
    const int64_t firstThursday = thursdayOfWeek(DateToDayNumber(PackDate(y, 1, 4)));
    return Narrow((t - firstThursday) / 7 + 1);
}

AnsiString DayNameOfDayNumber(int32_t n) {
    // Widened before adding so the largest n cannot overflow; FloorMod keeps the index within 0 to
    // 6 for negative day numbers.
    const int64_t index = FloorMod(static_cast<int64_t>(n) + 5, 7);
    return Cut(kDayNames[index], kDayNameLength);
}

AnsiString FormatDate(int32_t packed) {
    if (packed == 0) return {};
    int32_t y = 0, m = 0, d = 0;
    UnpackDate(packed, y, m, d);
    return Formatted("%02d.%02d.%04d", d, m, y);
}

AnsiString FormatDateStyled(int32_t packed) {
    if (packed == 0) return {};
    int32_t y = 0, m = 0, d = 0;
    UnpackDate(packed, y, m, d);
    if (!IsCalendarDate(y, m, d)) return {};
    return Cut(Formatted("%04d-%02d-%02d", y, m, d), 10);
}

int ParseDate(std::string_view text, int32_t& packed) {
    packed = 0;
    if (text.empty()) return 0;
    size_t pos = 0;
    int32_t y = 0, m = 0, d = 0;
    bool yearGiven = true;
    size_t yearDigits = 0;
    // The separator decides the order of the fields: a dot means day first, a slash month first,
    // neither means year first with hyphens. A dot wins when both occur.
    const bool dayFirst = text.find('.') != std::string_view::npos;
    const bool monthFirst = !dayFirst && text.find('/') != std::string_view::npos;
    if (dayFirst || monthFirst) {
        const char separator = dayFirst ? '.' : '/';
        const int32_t first = ScanDateTimeNumber(text, '\0', pos);
        const int32_t second = ScanDateTimeNumber(text, separator, pos);
        d = dayFirst ? first : second;
        m = dayFirst ? second : first;
        // Tells "5.3" from "5.3.": without the second separator the year stays 0 and is not moved
        // into a century.
        yearGiven = pos < text.size() && text[pos] == separator;
        const size_t yearStart = pos + 1;
        y = ScanDateTimeNumber(text, separator, pos);
        yearDigits = yearGiven ? pos - yearStart : 0;
    } else {
        y = ScanDateTimeNumber(text, '\0', pos);
        // The century rule goes by digits written, not by value: "24-03-05" is 2024, "0024-03-05"
        // stays year 24.
        yearDigits = pos;
        m = ScanDateTimeNumber(text, '-', pos);
        d = ScanDateTimeNumber(text, '-', pos);
    }
    if (pos != text.size() || y > kMaxYear) return 1;
    // "5.3." has an empty year, which counts as a short one: 2000.
    if (yearGiven && yearDigits <= 2) y += y < kTwoDigitYearPivot ? 2000 : 1900;
    if (d == 0 || d > 31 || m == 0 || m > 12) return 1;
    if (d == 31 && (m == 4 || m == 6 || m == 9 || m == 11)) return 1;
    // Needs the year with its century: "29.2.00" passes as 2000, "29.2.30" fails as 1930.
    if (m == 2 && d > DaysInMonth(y, 2)) return 1;
    packed = PackDate(y, m, d);
    return 0;
}

int32_t RtlDayToDayNumber(int32_t d) {
    return Narrow(static_cast<int64_t>(d) + kRtlDayOffset);
}

int32_t DayNumberToRtlDay(int32_t n) {
    // Held at 1 or above, so earlier days do not convert back to themselves.
    return static_cast<int32_t>(std::max<int64_t>(static_cast<int64_t>(n) - kRtlDayOffset, 1));
}

// ---- Times of day and Time values -----------------------------------------

int32_t PackTimeMsChecked(int32_t h, int32_t m, int32_t s, int32_t ms) {
    if (h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59 || ms < 0 || ms > 999) return -1;
    return h * kMsPerHour + m * kMsPerMinute + s * kMsPerSecond + ms;
}

void SplitTimeMs(int32_t time, int32_t& h, int32_t& m, int32_t& s, int32_t& ms) {
    h = time / kMsPerHour;
    int32_t rest = time % kMsPerHour;
    m = rest / kMsPerMinute;
    rest %= kMsPerMinute;
    s = rest / kMsPerSecond;
    ms = rest % kMsPerSecond;
}

void SplitTimeTicks(int64_t ticks, int32_t& h, int32_t& m, int32_t& s, int32_t& ms, int32_t& rest) {
    // |ticks| / kTicksPerHour stays below 2^28.
    h = static_cast<int32_t>(ticks / kTicksPerHour);
    int64_t r = ticks % kTicksPerHour;
    m = static_cast<int32_t>(r / kTicksPerMinute);
    r %= kTicksPerMinute;
    s = static_cast<int32_t>(r / kTicksPerSecond);
    r %= kTicksPerSecond;
    ms = static_cast<int32_t>(r / kTicksPerMs);
    // Ticks short of a whole millisecond; together with the other parts they add up to the input,
    // sign included.
    rest = static_cast<int32_t>(r % kTicksPerMs);
}

int64_t MsToTicks(int64_t ms) {
    // Wraps like the 64-bit tick counters it feeds.
    return static_cast<int64_t>(static_cast<uint64_t>(ms) * static_cast<uint64_t>(kTicksPerMs));
}

int64_t TicksToMs(int64_t ticks) {
    return ticks / kTicksPerMs;
}

double TicksToMinutes(int64_t ticks) {
    return static_cast<double>(ticks) / kTicksPerMs / kMsPerMinute;
}

int64_t TicksToWholeMinutes(int64_t ticks) {
    return (ticks / kTicksPerMs) / kMsPerMinute;
}

int64_t MinutesToTicks(double minutes) {
    const double ticks = std::nearbyint(minutes * static_cast<double>(kTicksPerMinute));
    // 2^63 is exact as a double; NaN fails both tests.
    if (!(ticks >= -9223372036854775808.0 && ticks < 9223372036854775808.0)) {
        throw rtl::EConvertError("Invalid floating point operation");
    }
    return static_cast<int64_t>(ticks);
}

int64_t CurrentTimeTicks() {
    std::tm fields{};
    int32_t ms = 0;
    LocalNow(fields, ms);
    return MsToTicks(ms);
}

AnsiString FormatTimeTicks(int precision, int64_t ticks) {
    // A negative time gives an empty text here, but raises in FormatTimeMsStyled.
    if (precision < 1 || ticks < 0) return {};
    int32_t h = 0, m = 0, s = 0, ms = 0, rest = 0;
    SplitTimeTicks(ticks, h, m, s, ms, rest);
    // Tick counts may exceed a day, a time of day may not: 24 hours or more raise before any text
    // is made.
    if (h >= 24) RaiseTimeEncodeError();
    return TimeText(h, m, s, ms, std::min(precision, 4), true);
}

AnsiString FormatTimeMs(int32_t ms, int precision) {
    return FormatTimeTicks(precision, MsToTicks(ms));
}

AnsiString FormatTimeMsStyled(int32_t ms, int precision) {
    if (precision < 1) return {};
    if (ms < 0 || ms > kMsPerDay) RaiseTimeEncodeError();
    int32_t h = 0, m = 0, s = 0, f = 0;
    SplitTimeMs(ms, h, m, s, f);
    return TimeText(h, m, s, f, std::min(precision, 4), false);
}

int ParseTimeMs(std::string_view text, int32_t& ms) {
    TimeParts p;
    if (!ParseTimeParts(text, p)) return 1;
    ms = p.h * kMsPerHour + p.m * kMsPerMinute + p.s * kMsPerSecond + p.f;
    return 0;
}

int ParseTimeTicks(std::string_view text, int64_t& ticks) {
    TimeParts p;
    if (!ParseTimeParts(text, p)) return 1;
    ticks = p.h * kTicksPerHour + p.m * kTicksPerMinute + p.s * kTicksPerSecond + p.f * kTicksPerMs;
    return 0;
}

// ---- Time stamps ------------------------------------------------------------

TZadTimeStamp MakeTimeStamp(int32_t packed, int32_t ms) {
    return TZadTimeStamp{packed, ms};
}

TZadTimeStamp CombineDateTimeStamp(int32_t dayNumber, int64_t ticks) {
    // Ticks below a millisecond are dropped and a full day is not carried into the date: 25 hours
    // stay 90000000 ms in Time.
    return TZadTimeStamp{DayNumberToDate(dayNumber), Narrow(ticks / kTicksPerMs)};
}

TZadTimeStamp TimeStampFromTicks(int64_t ticks) {
    return CombineDateTimeStamp(0, ticks);
}

int CompareTimeStamps(const TZadTimeStamp& a, const TZadTimeStamp& b) {
    CheckPrecondition(a.Time >= 0 && a.Time < kMsPerDay && b.Time >= 0 && b.Time < kMsPerDay,
                      "Invalid time stamp in CompareTimeStamps");
    // Time decides only between equal dates, which is why both times must lie below a full day for
    // the order to hold.
    if (a.Date != b.Date) return a.Date < b.Date ? -1 : 1;
    if (a.Time != b.Time) return a.Time < b.Time ? -1 : 1;
    return 0;
}

int32_t TimeStampHour(const TZadTimeStamp& ts) {
    return ts.Time / kMsPerHour;
}

int32_t TimeStampMinute(const TZadTimeStamp& ts) {
    // For 01:23:45, which is 5025000 ms, 83 whole minutes leave 23 after the hour.
    return ts.Time / kMsPerMinute % 60;
}

int32_t TimeStampSecond(const TZadTimeStamp& ts) {
    return ts.Time % kMsPerMinute / kMsPerSecond;
}

int32_t TimeStampMillisecond(const TZadTimeStamp& ts) {
    return ts.Time % kMsPerSecond;
}

TZadTimeStamp TimeStampAddMs(const TZadTimeStamp& ts, int64_t deltaMs) {
    // ts.Time + deltaMs may pass the 64-bit range, so both are split into
    // days and a remainder in 0..kMsPerDay-1 first and the remainders carried.
    int64_t days = FloorDiv(deltaMs, kMsPerDay) + FloorDiv(ts.Time, kMsPerDay);
    // Adding -2000 ms to 00:00:01 gives day -1 and 86398000 + 1000 = 86399000 ms, that is 23:59:59
    // of the day before.
    int64_t time = FloorMod(deltaMs, kMsPerDay) + FloorMod(ts.Time, kMsPerDay);
    if (time >= kMsPerDay) {
        time -= kMsPerDay;
        ++days;
    }
    const int64_t dayNumber = DateToDayNumber(ts.Date) + days;
    return TZadTimeStamp{DayNumberToDate(Narrow(dayNumber)), static_cast<int32_t>(time)};
}

int64_t TimeStampDiffMs(const TZadTimeStamp& a, const TZadTimeStamp& b) {
    const int64_t days = static_cast<int64_t>(DateToDayNumber(a.Date)) - DateToDayNumber(b.Date);
    return days * kMsPerDay + a.Time - b.Time;
}

TZadTimeStamp TimeStampIntervalBound(const TZadTimeStamp& ts, int bound,
                                     const TZadTimeStamp& origin, int64_t lengthMs) {
    CheckPrecondition(lengthMs != 0, "Interval length 0 in TimeStampIntervalBound");
    // |diff| stays below 2^59, so n x length and (n + 1) x length cannot
    // overflow: |n x length| <= |diff|, and n = 0 whenever |length| > |diff|.
    const int64_t n = TimeStampDiffMs(ts, origin) / lengthMs;
    // With origin 08:00, ts 08:40 and a length of 15 minutes, n = 2400000 / 900000 = 2, so the
    // start is 08:30, the middle 08:37:30 and the end 08:45. A bound other than 1 or 2 gives the
    // start.
    int64_t x = n * lengthMs;
    if (bound == 1) {
        x += lengthMs / 2;
    } else if (bound == 2) {
        x = (n + 1) * lengthMs;
    }
    return TimeStampAddMs(origin, x);
}

double TimeStampToFloat(const TZadTimeStamp& ts) {
    // Counts in day numbers, not from the platform's date-time zero, so FloatToTimeStamp is the
    // function that reads the value back.
    return DateToDayNumber(ts.Date) + static_cast<double>(ts.Time) / kMsPerDay;
}

TZadTimeStamp FloatToTimeStamp(double x) {
    // The truncated day fits 32 bits within these limits; NaN fails both comparisons and raises
    // too. A value of 1.25 gives day 1 and 21600000 ms.
    if (!(x > -2147483649.0 && x < 2147483648.0)) RaiseDateEncodeError();
    const double whole = std::trunc(x);
    int64_t day = static_cast<int64_t>(whole);
    int64_t ms = static_cast<int64_t>(std::nearbyint((x - whole) * kMsPerDay));
    // A fraction a hair below one day rounds to a whole day: that is the next
    // day at 0 ms, not a time of 24:00 that no valid time stamp holds.
    if (ms == kMsPerDay) {
        ++day;
        ms = 0;
    }
    return TZadTimeStamp{DayNumberToDate(Narrow(day)), static_cast<int32_t>(ms)};
}

TZadTimeStamp DateTimeToZadTimeStamp(TDateTime dt) {
    // The limit keeps the product with the milliseconds of a day inside 64 bits; NaN fails it as
    // well.
    if (!(std::fabs(dt) <= 1e9)) RaiseDateEncodeError();
    // As the platform splits a date-time: rounded to whole ms first, the
    // integer part the day, the absolute fraction the time.
    const int64_t total = static_cast<int64_t>(std::nearbyint(dt * kMsPerDay));
    const int64_t rtlDay = kRtlDayOfDateTimeZero + total / kMsPerDay;
    // For -1.25 the total is -108000000: day -1 and a remainder of -21600000, whose absolute value
    // is 06:00.
    const int64_t time = total % kMsPerDay;
    TZadTimeStamp ts;
    // Platform days at or below 0 become no date, while the time is kept.
    ts.Date = rtlDay <= 0 ? 0 : DayNumberToDate(static_cast<int32_t>(rtlDay + kRtlDayOffset));
    ts.Time = static_cast<int32_t>(time < 0 ? -time : time);
    return ts;
}

TDateTime TimeStampToDateTime(const TZadTimeStamp& ts) {
    double day = 0;
    if (ts.Date != 0) {
        int32_t y = 0, m = 0, d = 0;
        UnpackDate(ts.Date, y, m, d);
        if (!IsCalendarDate(y, m, d)) RaiseDateEncodeError();
        day = static_cast<double>(DateToDayNumber(ts.Date)) - kRtlDayOffset - kRtlDayOfDateTimeZero;
    }
    if (ts.Time < 0 || ts.Time >= kMsPerDay) RaiseTimeEncodeError();
    const double time = static_cast<double>(ts.Time) / kMsPerDay;
    // Matches the absolute remainder in DateTimeToZadTimeStamp: for a negative day the time is
    // subtracted, so the value splits back into the same day and time.
    return day >= 0 ? day + time : day - time;
}

TRtlTimeStamp TimeStampToRtlTimeStamp(const TZadTimeStamp& ts) {
    TRtlTimeStamp rtl;
    rtl.Date = DayNumberToRtlDay(DateToDayNumber(ts.Date));
    rtl.Time = ts.Time;
    return rtl;
}

TZadTimeStamp RtlTimeStampToTimeStamp(const TRtlTimeStamp& rtl, bool roundToSeconds) {
    TZadTimeStamp ts;
    ts.Date = DayNumberToDate(RtlDayToDayNumber(rtl.Date));
    // Half a second is added before cutting: 1499 ms become 1000, 1500 become 2000. The sum is
    // 64-bit so it cannot overflow.
    ts.Time = roundToSeconds
                  ? Narrow((static_cast<int64_t>(rtl.Time) + 500) / kMsPerSecond * kMsPerSecond)
                  : rtl.Time;
    return ts;
}

AnsiString FormatTimeStamp(const TZadTimeStamp& ts, int precision) {
    AnsiString text = FormatDate(ts.Date);
    if (!text.empty()) text += '_';
    text += FormatTimeMs(ts.Time, precision);
    return Cut(std::move(text), kTimeStampTextLength);
}

AnsiString FormatTimeStampStyled(const TZadTimeStamp& ts, int precision) {
    AnsiString text = FormatDateStyled(ts.Date);
    // Without a valid date the whole text is empty; the time is then not formatted and cannot
    // raise.
    if (!text.empty()) text += ' ' + FormatTimeMsStyled(ts.Time, precision);
    return Cut(std::move(text), kTimeStampTextLength);
}

int ParseTimeStamp(std::string_view text, TZadTimeStamp& ts) {
    // The underscore is sought first because a time may itself hold a blank: "5.3.2024_3:00 PM"
    // splits after the year.
    size_t separator = text.find('_');
    if (separator == std::string_view::npos) separator = text.find(' ');
    if (separator == std::string_view::npos) {
        if (text.find(':') == std::string_view::npos) {
            const int result = ParseDate(text, ts.Date);
            ts.Time = 0;
            return result;
        }
        // A time alone is given 1 January of year 1 rather than no date.
        ts.Date = PackDate(1, 1, 1);
        return ParseTimeMs(text, ts.Time);
    }
    if (separator == 0) return 1;
    const int result = ParseDate(text.substr(0, separator), ts.Date);
    if (result != 0 || separator + 1 >= text.size()) {
        ts.Time = 0;
        return result;
    }
    // The new date is already stored when the time fails, so ts is meaningful only after a result
    // of 0.
    return ParseTimeMs(text.substr(separator + 1), ts.Time);
}

int StrToTimeStampW(std::u16string_view text, TZadTimeStamp& ts) {
    if (text.empty()) {
        ts = TZadTimeStamp{};
        return 0;
    }
    AnsiString ansi = rtl::WideToAnsi(text);
    TDateTime dt = 0;
    // The German form needs a four-digit year and has no milliseconds; short years, underscores
    // and the other field orders fall through to ParseTimeStamp.
    if (ParseGermanDateTime(ansi, dt)) {
        ts = DateTimeToZadTimeStamp(dt);
        return 0;
    }
    if (ansi.size() > kShortStringLength) ansi.resize(kShortStringLength);
    return ParseTimeStamp(ansi, ts);
}

}  // namespace zad
