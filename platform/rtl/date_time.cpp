/*
 * Converts between the day-count double, calendar fields, time stamps and German text. Decoding
 * goes through DateTimeToTimeStamp, which rounds to the millisecond before it splits day and time,
 * so a value just short of midnight moves to the next day in both parts. Encoding goes through
 * TryEncodeDate and TryEncodeTime, which hold the range checks; the raising forms only add an
 * exception. Text is read by a small scanner whose functions check the shape and leave the ranges
 * to the encoders. The TryStrTo functions write their result only on success.
 */
#include "platform/rtl/date_time.h"

#include <chrono>
#include <cmath>
#include <ctime>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"
#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

using namespace literals;

// Days of the year before each month, row 1 for leap years. Column 0 is a filler so that months
// index from 1.
constexpr int kDaysBeforeMonth[2][13] = {
    {0, 0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334},
    {0, 0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335},
};

// month must already be 1..12, as it indexes the table unchecked; TryEncodeDate tests it earlier
// in the same condition.
int DaysInMonth(int year, int month) {
    static constexpr int kDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month];
}

void AppendTwoDigits(AnsiString& out, int value) {
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

// A cursor over the text. A Char that does not match leaves pos alone, so callers can try an
// optional separator and go on from the same place.
struct Scanner {
    std::string_view text;
    size_t pos = 0;

    void SkipBlanks() {
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    bool AtEnd() const { return pos >= text.size(); }
    bool Char(char ch) {
        if (pos < text.size() && text[pos] == ch) {
            ++pos;
            return true;
        }
        return false;
    }
    // Up to maxDigits digits; the count read in digits.
    bool Number(int& value, int& digits, int maxDigits = 4) {
        value = 0;
        digits = 0;
        // The digit limit keeps value within 9999 and leaves surplus digits unread. "123.4.2024"
        // reads day 12, then fails because "3" stands where the separator must be.
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && digits < maxDigits) {
            value = value * 10 + (text[pos] - '0');
            ++pos;
            ++digits;
        }
        return digits > 0;
    }
};

int CurrentYear() {
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(Date(), year, month, day);
    return year;
}

bool ScanDate(Scanner& s, TDateTime& dt) {
    const char sep = GermanFormatSettings().DateSeparator;
    int day = 0;
    int month = 0;
    int year = 0;
    int digits = 0;
    if (!s.Number(day, digits, 2) || !s.Char(sep) || !s.Number(month, digits, 2)) return false;
    // The year is missing both in "5.3" and in "5.3."; in the second the separator is consumed
    // before Number finds no digit, and both take the current year.
    if (s.Char(sep) && s.Number(year, digits)) {
        if (digits <= 2) {
            const int current = CurrentYear();
            year += current / 100 * 100;
            if (year < current - GermanFormatSettings().TwoDigitYearCenturyWindow) year += 100;
        }
    } else {
        year = CurrentYear();
    }
    return TryEncodeDate(year, month, day, dt);
}

bool ScanTime(Scanner& s, TDateTime& dt) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    int digits = 0;
    const char sep = GermanFormatSettings().TimeSeparator;
    if (!s.Number(hour, digits, 2) || !s.Char(sep) || !s.Number(minute, digits, 2)) return false;
    if (s.Char(sep)) {
        if (!s.Number(second, digits, 2)) return false;
        // The digits are a count of milliseconds, not a decimal fraction: "9:05:03,5" is 5 ms,
        // "9:05:03,500" is 500 ms.
        if (s.Char(GermanFormatSettings().DecimalSeparator) || s.Char('.')) {
            if (!s.Number(msec, digits, 3)) return false;
        }
    }
    return TryEncodeTime(hour, minute, second, msec, dt);
}

[[noreturn]] void RaiseConvert(std::string_view format, std::string_view text) {
    throw EConvertError(Format(format, {text}));
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

bool TryEncodeDate(int year, int month, int day, TDateTime& dt) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month)) {
        return false;
    }
    // Whole years before this one give 365 days each plus their leap days, then come the days of
    // this year. 30.12.1899: 1898 * 365 + 474 - 18 + 4 = 693230, plus 334 + 30 = 693594, which
    // less kDateDelta is day 0.
    const int64_t y = year - 1;
    const int64_t days = y * 365 + y / 4 - y / 100 + y / 400 +
                         kDaysBeforeMonth[IsLeapYear(year) ? 1 : 0][month] + day;
    dt = static_cast<double>(days - kDateDelta);
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime dt = 0;
    if (!TryEncodeDate(year, month, day, dt)) {
        throw EConvertError(std::string("Ungültiges Argument für Datumskodierung"_ansi));
    }
    return dt;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& dt) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        msec < 0 || msec > 999) {
        return false;
    }
    // The largest sum, 86399999, fits an int, and the cast makes the division a floating one:
    // 06:00 is 21600000 / 86400000 = 0,25.
    dt = static_cast<double>(((hour * 60 + minute) * 60 + second) * 1000 + msec) / kMSecsPerDay;
    return true;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec) {
    TDateTime dt = 0;
    if (!TryEncodeTime(hour, minute, second, msec, dt)) {
        throw EConvertError(std::string("Ungültiges Argument für Zeitkodierung"_ansi));
    }
    return dt;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
    int64_t t = DateTimeToTimeStamp(dt).Date;
    if (t <= 0) {
        year = month = day = 0;
        return;
    }
    constexpr int64_t kD1 = 365;
    constexpr int64_t kD4 = kD1 * 4 + 1;
    constexpr int64_t kD100 = kD4 * 25 - 1;
    constexpr int64_t kD400 = kD100 * 4 + 1;
    // From here t counts from 0 at 1.1.0001, so the divisions below split it into cycles of 400,
    // 100, 4 and 1 years.
    --t;
    int64_t y = 1;
    y += t / kD400 * 400;
    t %= kD400;
    int64_t i = t / kD100;
    int64_t d = t % kD100;
    // The last day of a 400-year cycle divides to a fifth century, because only the fourth century
    // has the extra day. It is put back into the fourth: 31.12.0400 has remainder 146096, giving i
    // = 4 and d = 0, corrected to 3 and 36524.
    if (i == 4) {
        --i;
        d += kD100;
    }
    y += i * 100;
    i = d / kD4;
    d %= kD4;
    y += i * 4;
    i = d / kD1;
    d %= kD1;
    // The same correction for 31 December of a leap year, the 366th day, which would otherwise
    // count as the start of a fifth year.
    if (i == 4) {
        --i;
        d += kD1;
    }
    y += i;
    year = static_cast<int>(y);
    const int leap = IsLeapYear(year) ? 1 : 0;
    int m = 1;
    while (m < 12 && d >= kDaysBeforeMonth[leap][m + 1]) ++m;
    month = m;
    day = static_cast<int>(d - kDaysBeforeMonth[leap][m]) + 1;
}

void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec) {
    int32_t ms = DateTimeToTimeStamp(dt).Time;
    msec = ms % 1000;
    ms /= 1000;
    second = ms % 60;
    ms /= 60;
    minute = ms % 60;
    hour = ms / 60;
}

TTimeStamp DateTimeToTimeStamp(TDateTime dt) {
    const double scaled = std::round(dt * kMSecsPerDay);
    // This must precede the cast, which is undefined for values an int64_t cannot hold. The bound
    // of 1.8e17 ms is about 2.083 billion days, which still fits the 32-bit Date with kDateDelta
    // added.
    if (!std::isfinite(scaled) || std::fabs(scaled) > 1.8e17) {
        throw EConvertError(std::string("Ungültiger Datums- und Zeitwert"_ansi));
    }
    const auto ms = static_cast<int64_t>(scaled);
    TTimeStamp ts;
    // Division truncates toward zero and the time uses the absolute value, as the negative form
    // demands: -1,25 is -108000000 ms, so day -1 and 21600000 ms, 06:00.
    ts.Date = static_cast<int32_t>(kDateDelta + ms / kMSecsPerDay);
    ts.Time = static_cast<int32_t>((ms < 0 ? -ms : ms) % kMSecsPerDay);
    return ts;
}

TDateTime TimeStampToDateTime(const TTimeStamp& ts) {
    const double days = static_cast<double>(static_cast<int64_t>(ts.Date) - kDateDelta);
    const double fraction = static_cast<double>(ts.Time) / kMSecsPerDay;
    // The fraction points away from zero, mirroring the split above: day -1 at 06:00 becomes -1,25
    // again.
    return days < 0 ? days - fraction : days + fraction;
}

double TimeStampToMSecs(const TTimeStamp& ts) {
    // Multiplying as double avoids the overflow a 32-bit product of days and milliseconds would
    // have.
    return static_cast<double>(ts.Date) * kMSecsPerDay + ts.Time;
}

TTimeStamp MSecsToTimeStamp(double msecs) {
    if (!std::isfinite(msecs) || std::fabs(msecs) > 1.8e17) {
        throw EConvertError(std::string("Ungültiger Datums- und Zeitwert"_ansi));
    }
    // Parts of a millisecond are cut off here, not rounded. No kDateDelta is applied, since this
    // form counts in the same days as Date.
    const auto ms = static_cast<int64_t>(msecs);
    TTimeStamp ts;
    ts.Date = static_cast<int32_t>(ms / kMSecsPerDay);
    ts.Time = static_cast<int32_t>(ms % kMSecsPerDay);
    return ts;
}

TDateTime Now() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    TDateTime date = 0;
    TDateTime time = 0;
    TryEncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, date);
    // A leap second may arrive as 60, which TryEncodeTime refuses; time would then stay 0 and the
    // result would fall to midnight.
    TryEncodeTime(local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec,
                  static_cast<int>(ms), time);
    return date + time;
}

TDateTime Date() {
    return std::floor(Now());
}

AnsiString DateToStr(TDateTime dt) {
    int year = 0;
    int month = 0;
    int day = 0;
    DecodeDate(dt, year, month, day);
    const char sep = GermanFormatSettings().DateSeparator;
    AnsiString out;
    AppendTwoDigits(out, day);
    out += sep;
    AppendTwoDigits(out, month);
    out += sep;
    const std::string y = std::to_string(year);
    // Years are padded to four digits, so a date before 1.1.0001 prints as "00.00.0000".
    out.append(y.size() < 4 ? 4 - y.size() : 0, '0');
    out += y;
    return out;
}

AnsiString TimeToStr(TDateTime dt) {
    int hour = 0;
    int minute = 0;
    int second = 0;
    int msec = 0;
    DecodeTime(dt, hour, minute, second, msec);
    const char sep = GermanFormatSettings().TimeSeparator;
    AnsiString out;
    AppendTwoDigits(out, hour);
    out += sep;
    AppendTwoDigits(out, minute);
    out += sep;
    AppendTwoDigits(out, second);
    return out;
}

AnsiString DateTimeToStr(TDateTime dt) {
    AnsiString out = DateToStr(dt);
    // The test includes milliseconds, which TimeToStr drops, so 1 ms past midnight prints
    // "00:00:00".
    if (DateTimeToTimeStamp(dt).Time != 0) {
        out += ' ';
        out += TimeToStr(dt);
    }
    return out;
}

bool TryStrToDate(std::string_view text, TDateTime& dt) {
    Scanner s{text};
    s.SkipBlanks();
    TDateTime value = 0;
    if (!ScanDate(s, value)) return false;
    s.SkipBlanks();
    if (!s.AtEnd()) return false;
    dt = value;
    return true;
}

bool TryStrToTime(std::string_view text, TDateTime& dt) {
    Scanner s{text};
    s.SkipBlanks();
    TDateTime value = 0;
    if (!ScanTime(s, value)) return false;
    s.SkipBlanks();
    if (!s.AtEnd()) return false;
    dt = value;
    return true;
}

bool TryStrToDateTime(std::string_view text, TDateTime& dt) {
    // The time is tried first because a lone time has no date to scan. A date fails there at its
    // first separator and leaves dt unchanged.
    if (TryStrToTime(text, dt)) return true;
    Scanner s{text};
    s.SkipBlanks();
    TDateTime date = 0;
    if (!ScanDate(s, date)) return false;
    s.SkipBlanks();
    TDateTime time = 0;
    if (!s.AtEnd() && !ScanTime(s, time)) return false;
    s.SkipBlanks();
    if (!s.AtEnd()) return false;
    // Before day 0 the time is subtracted, so the absolute fraction stays the time of day.
    dt = date < 0 ? date - time : date + time;
    return true;
}

TDateTime StrToDate(std::string_view text) {
    TDateTime dt = 0;
    if (!TryStrToDate(text, dt)) RaiseConvert("'%s' ist kein gültiges Datum"_ansi, text);
    return dt;
}

TDateTime StrToTime(std::string_view text) {
    TDateTime dt = 0;
    if (!TryStrToTime(text, dt)) RaiseConvert("'%s' ist keine gültige Uhrzeit"_ansi, text);
    return dt;
}

TDateTime StrToDateTime(std::string_view text) {
    TDateTime dt = 0;
    if (!TryStrToDateTime(text, dt)) {
        RaiseConvert("'%s' ist kein gültiges Datum und Uhrzeit"_ansi, text);
    }
    return dt;
}

}  // namespace rtl
