#pragma once
// The platform's date-time: a double of days since 30.12.1899, the time of
// day as the fraction. For a value below 0 the whole part is the day and the
// absolute fraction the time (-1,25 is 29.12.1899 06:00).
//
// The time-stamp form splits it into whole numbers:
//   Date  days since 1.1.0001 plus one (1.1.0001 is 1, 30.12.1899 is 693594)
//   Time  milliseconds of the day, 0 .. 86.399.999
// and the millisecond form is Date * 86.400.000 + Time as a double.
//
// Texts follow the fixed German settings: "05.03.2024", "09:05:03",
// "05.03.2024 09:05:03" (the time left out at midnight).

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace rtl {

using TDateTime = double;

struct TTimeStamp {
    int32_t Time = 0;
    int32_t Date = 0;
    friend bool operator==(const TTimeStamp&, const TTimeStamp&) = default;
};

constexpr int32_t kDateDelta = 693594;
constexpr int32_t kMSecsPerDay = 86400000;

bool IsLeapYear(int year);
// 1.1.0001 .. 31.12.9999; false (dt unchanged) for any other date.
bool TryEncodeDate(int year, int month, int day, TDateTime& dt);
// Raises EConvertError for a date TryEncodeDate refuses.
TDateTime EncodeDate(int year, int month, int day);
// 0 .. 23, 0 .. 59, 0 .. 59, 0 .. 999.
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& dt);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
// A date before 1.1.0001 gives year, month and day 0.
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& minute, int& second, int& msec);

// Rounded to the millisecond. Raises EConvertError for a value that is not a
// number or lies beyond the 32-bit day count.
TTimeStamp DateTimeToTimeStamp(TDateTime dt);
TDateTime TimeStampToDateTime(const TTimeStamp& ts);
double TimeStampToMSecs(const TTimeStamp& ts);
// Raises EConvertError for a value that is not a number or lies beyond the
// 32-bit day count.
TTimeStamp MSecsToTimeStamp(double msecs);

// The local clock.
TDateTime Now();
TDateTime Date();

AnsiString DateToStr(TDateTime dt);
AnsiString TimeToStr(TDateTime dt);
AnsiString DateTimeToStr(TDateTime dt);

// Day, month and optional year separated by "." ("5.3.2024", "05.03.24",
// "5.3." in the current year); a year of one or two digits follows the
// settings' century window.
bool TryStrToDate(std::string_view text, TDateTime& dt);
// "h:mm", "h:mm:ss", "h:mm:ss,zzz" (or with "." before the milliseconds).
bool TryStrToTime(std::string_view text, TDateTime& dt);
// A date, a time, or a date, blanks and a time.
bool TryStrToDateTime(std::string_view text, TDateTime& dt);
// Raise EConvertError "'%s' ist kein gültiges Datum", "'%s' ist keine gültige
// Uhrzeit", "'%s' ist kein gültiges Datum und Uhrzeit".
TDateTime StrToDate(std::string_view text);
TDateTime StrToTime(std::string_view text);
TDateTime StrToDateTime(std::string_view text);

}  // namespace rtl
