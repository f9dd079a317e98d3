#pragma once
// Dates and times as text by a format pattern, under the fixed German
// settings (names of days and months, separators, short and long forms).
//
// Specifiers, without regard to letter case:
//   d dd       day without / with leading zero
//   ddd dddd   short / long day name ("So", "Sonntag")
//   ddddd      the short date form, dddddd the long date form
//   m mm       month without / with leading zero; minutes right after an
//              h or hh specifier
//   mmm mmmm   short / long month name ("Dez", "Dezember")
//   yy yyyy    two-digit / four-digit year
//   h hh       hour; n nn minutes; s ss seconds; z zzz milliseconds
//   t tt       the short / long time form; c date and long time (the time
//              left out at midnight)
//   / :        the date / time separator
//   "..." '...' literal text
// Any other character is copied.
//
//   FormatDateTime("dddd, d. mmmm yyyy", 13.12.2026) = "Sonntag, 13. Dezember 2026"

#include <string_view>

#include "platform/rtl/cp1252.h"
#include "platform/rtl/date_time.h"

namespace rtl {

AnsiString FormatDateTime(std::string_view format, TDateTime dt);

// 1 Sunday .. 7 Saturday.
int DayOfWeek(TDateTime dt);

}  // namespace rtl
