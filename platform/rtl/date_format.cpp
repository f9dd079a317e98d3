/*
 * Turns a date-time into text by walking a pattern once from left to right. FormatDateTime first
 * splits the value into Parts, so every specifier reads plain integers, and FormatInto then
 * appends to one output string. Specifiers that stand for a whole form call FormatInto again with
 * a pattern from the German settings, one level deep. The length of a letter run picks the width
 * or the kind of name, and a flag carried along the walk decides whether m means month or minute.
 */
#include "platform/rtl/date_format.h"

#include <cctype>
#include <cmath>
#include <string>

#include "platform/rtl/format_settings.h"

namespace rtl {
namespace {

// width is a minimum: 5 with width 2 gives "05", while 12 with width 1 stays "12".
void AppendNumber(AnsiString& out, int value, size_t width) {
    const std::string digits = std::to_string(value);
    if (digits.size() < width) out.append(width - digits.size(), '0');
    out += digits;
}

// How many times the letter at pos repeats (case-insensitive).
size_t RunLength(std::string_view format, size_t pos) {
    const char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(format[pos])));
    size_t n = 1;
    while (pos + n < format.size() &&
           std::tolower(static_cast<unsigned char>(format[pos + n])) == letter) {
        ++n;
    }
    return n;
}

// dayOfWeek counts from 1 for Sunday, and the name tables are read at that number less one.
struct Parts {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0, dayOfWeek = 1;
};

// depth is 0 for the caller's pattern and 1 for a form taken from the settings. At depth 1 the
// specifiers c, t and five or more d write nothing, so a settings pattern that names itself cannot
// recurse without end.
void FormatInto(AnsiString& out, std::string_view format, const Parts& p, TDateTime dt,
                int depth) {
    const TFormatSettings& fs = GermanFormatSettings();
    bool afterHour = false;
    size_t i = 0;
    while (i < format.size()) {
        const char ch = format[i];
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (ch == '"' || ch == '\'') {
            // An unclosed quote makes the rest of the pattern literal. Quoted text leaves
            // afterHour as it was.
            const size_t end = format.find(ch, i + 1);
            const size_t stop = end == std::string_view::npos ? format.size() : end;
            out.append(format.substr(i + 1, stop - i - 1));
            i = stop == format.size() ? stop : stop + 1;
            continue;
        }
        // The step stays 1 for c, separators and copied characters, so "cc" writes its form twice.
        size_t n = 1;
        switch (lower) {
            case 'd':
                n = RunLength(format, i);
                if (n <= 2) {
                    AppendNumber(out, p.day, n);
                } else if (n == 3) {
                    out += fs.ShortDayNames[static_cast<size_t>(p.dayOfWeek - 1)];
                } else if (n == 4) {
                    out += fs.LongDayNames[static_cast<size_t>(p.dayOfWeek - 1)];
                } else if (depth == 0) {
                    FormatInto(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, dt, 1);
                }
                break;
            case 'm':
                n = RunLength(format, i);
                if (afterHour && n <= 2) {
                    AppendNumber(out, p.minute, n);
                } else if (n <= 2) {
                    AppendNumber(out, p.month, n);
                } else if (n == 3) {
                    out += fs.ShortMonthNames[static_cast<size_t>(p.month - 1)];
                } else {
                    out += fs.LongMonthNames[static_cast<size_t>(p.month - 1)];
                }
                afterHour = false;
                break;
            case 'y':
                n = RunLength(format, i);
                if (n <= 2) {
                    // The remainder alone would lose the zero: 2005 gives 5, padded to "05".
                    AppendNumber(out, p.year % 100, 2);
                } else {
                    AppendNumber(out, p.year, 4);
                }
                break;
            case 'h':
                n = RunLength(format, i);
                AppendNumber(out, p.hour, n >= 2 ? 2 : 1);
                afterHour = true;
                // The continue skips the reset below the switch, which would clear the flag at
                // once because h is itself a letter.
                i += n;
                continue;
            case 'n':
                n = RunLength(format, i);
                AppendNumber(out, p.minute, n >= 2 ? 2 : 1);
                break;
            case 's':
                n = RunLength(format, i);
                AppendNumber(out, p.second, n >= 2 ? 2 : 1);
                break;
            case 'z':
                n = RunLength(format, i);
                AppendNumber(out, p.msec, n >= 3 ? 3 : 1);
                break;
            case 't':
                n = RunLength(format, i);
                if (depth == 0) {
                    FormatInto(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, dt, 1);
                }
                break;
            case 'c':
                if (depth == 0) {
                    FormatInto(out, fs.ShortDateFormat, p, dt, 1);
                    // Milliseconds count too: one millisecond past midnight already brings the
                    // time part.
                    if (p.hour != 0 || p.minute != 0 || p.second != 0 || p.msec != 0) {
                        out += ' ';
                        FormatInto(out, fs.LongTimeFormat, p, dt, 1);
                    }
                }
                break;
            case '/':
                out += fs.DateSeparator;
                break;
            case ':':
                out += fs.TimeSeparator;
                break;
            default:
                out += ch;
                break;
        }
        // Only a letter ends the hour's claim on the next m: "hh:mm" and
        // "hh 'Uhr' mm" give minutes.
        if (lower >= 'a' && lower <= 'z') afterHour = false;
        i += n;
    }
}

}  // namespace

int DayOfWeek(TDateTime dt) {
    // 30.12.1899 (day 0) was a Saturday.
    const auto days = static_cast<int64_t>(std::floor(dt));
    // The second remainder keeps negative day numbers in 0..6, where % alone could go below 0. Day
    // 0 gives 6 + 1 = 7; day -7 gives (-1 + 7) % 7 + 1 = 7 as well; 46369 (13.12.2026) gives 1.
    return static_cast<int>(((days + 6) % 7 + 7) % 7) + 1;
}

AnsiString FormatDateTime(std::string_view format, TDateTime dt) {
    Parts p;
    DecodeDate(dt, p.year, p.month, p.day);
    DecodeTime(dt, p.hour, p.minute, p.second, p.msec);
    // DecodeDate answers month 0 for a day before 1.1.0001, and the month names are read at month
    // - 1.
    if (p.month < 1) p.month = 1;
    p.dayOfWeek = DayOfWeek(dt);
    AnsiString out;
    FormatInto(out, format, p, dt, 0);
    return out;
}

}  // namespace rtl
