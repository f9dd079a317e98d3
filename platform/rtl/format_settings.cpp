/*
 * Supplies the one constant table of German separators, patterns and names, built on the first
 * call and shared by reference from then on.
 */
#include "platform/rtl/format_settings.h"

#include "platform/rtl/ansi_literal.h"

namespace rtl {

using namespace literals;

const TFormatSettings& GermanFormatSettings() {
    // The values are matched to TFormatSettings by position alone: a member moved there must move
    // here too, and two neighbours of one type swap unnoticed.
    static const TFormatSettings settings{
        ',',
        '.',
        '.',
        ':',
        "dd.MM.yyyy",
        "dddd, d. MMMM yyyy",
        "hh:mm",
        "hh:mm:ss",
        "",
        "",
        "€"_ansi,
        3,
        8,
        2,
        50,
        {"Januar", "Februar", "März"_ansi, "April", "Mai", "Juni", "Juli", "August", "September",
         "Oktober", "November", "Dezember"},
        {"Jan", "Feb", "Mrz", "Apr", "Mai", "Jun", "Jul", "Aug", "Sep", "Okt", "Nov", "Dez"},
        {"Sonntag", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag"},
        {"So", "Mo", "Di", "Mi", "Do", "Fr", "Sa"},
    };
    return settings;
}

}  // namespace rtl
