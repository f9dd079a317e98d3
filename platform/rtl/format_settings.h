#pragma once
// The fixed German settings every number, money and date text of the
// application follows. The operating system's locale is never read.
//
//   decimal ",", thousands "."         1.234,56
//   short date "dd.MM.yyyy"            05.03.2024
//   long date "dddd, d. MMMM yyyy"     Dienstag, 5. März 2024
//   short time "hh:mm", long time "hh:mm:ss", no AM/PM strings
//   money: format 3 (amount, blank, symbol), negative format 8 (minus,
//   amount, blank, symbol), two decimals, "€"

#include <array>
#include <string_view>

namespace rtl {

struct TFormatSettings {
    char DecimalSeparator;
    char ThousandSeparator;
    char DateSeparator;
    char TimeSeparator;
    std::string_view ShortDateFormat;
    std::string_view LongDateFormat;
    std::string_view ShortTimeFormat;
    std::string_view LongTimeFormat;
    std::string_view TimeAMString;
    std::string_view TimePMString;
    std::string_view CurrencyString;
    int CurrencyFormat;
    int NegCurrFormat;
    int CurrencyDecimals;
    // A two-digit year yy becomes the year ending in yy of the current
    // century, one century later when that lies more than this many years
    // before the current year.
    int TwoDigitYearCenturyWindow;
    // January first; Windows-1252 text.
    std::array<std::string_view, 12> LongMonthNames;
    std::array<std::string_view, 12> ShortMonthNames;
    // Sunday first.
    std::array<std::string_view, 7> LongDayNames;
    std::array<std::string_view, 7> ShortDayNames;
};

const TFormatSettings& GermanFormatSettings();

}  // namespace rtl
