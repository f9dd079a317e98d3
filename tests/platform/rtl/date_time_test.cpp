/*
 * Handles dates as a double that counts days from 30 December 1899, with the time of day in the
 * fraction. Known dates go through encoding, decoding and the timestamp form of day number and
 * milliseconds; then German texts are written and parsed, and format patterns are applied. Failed
 * Try calls must leave their output unchanged, while StrToDate raises EConvertError with a German
 * message.
 */
#include "platform/rtl/date_time.h"

#include "platform/rtl/date_format.h"

#include <gtest/gtest.h>

#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/exceptions.h"

namespace {

using namespace rtl::literals;

TEST(DateTime, DaysAndTimeStampsOfKnownDates) {
    struct Case {
        int y, m, d;
        double days;
        int32_t stampDate;
    };
    // The timestamp's day number is the day count plus 693594, which makes 1 January of year 1 day
    // 1: -693593 + 693594.
    const Case cases[] = {
        {1899, 12, 30, 0, 693594}, {1900, 1, 1, 2, 693596},  {2024, 2, 29, 45351, 738945},
        {1, 1, 1, -693593, 1},     {9999, 12, 31, 2958465, 3652059},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.days);
        EXPECT_EQ(rtl::EncodeDate(c.y, c.m, c.d), c.days);
        EXPECT_EQ(rtl::DateTimeToTimeStamp(c.days).Date, c.stampDate);
        int y = 0, m = 0, d = 0;
        rtl::DecodeDate(c.days, y, m, d);
        // Folds the three parts into one number, such as 20240229, so a single check covers them
        // all.
        EXPECT_EQ(y * 10000 + m * 100 + d, c.y * 10000 + c.m * 100 + c.d);
    }
    rtl::TDateTime out = 7;
    EXPECT_FALSE(rtl::TryEncodeDate(2023, 2, 29, out));
    EXPECT_FALSE(rtl::TryEncodeDate(0, 1, 1, out));
    EXPECT_EQ(out, 7);
    // Before 1899 the fraction still counts forward from the day's start.
    const rtl::TDateTime before = -1.25;
    // -1.25 means day -1 plus a quarter day, so 29 December 1899 at 06:00: Date is 693594 - 1 and
    // Time is 0.25 * 86400000 = 21600000.
    const rtl::TTimeStamp ts = rtl::DateTimeToTimeStamp(before);
    EXPECT_EQ(ts.Date, 693593);
    EXPECT_EQ(ts.Time, 6 * 3600000);
    EXPECT_EQ(rtl::TimeStampToDateTime(ts), before);
    EXPECT_EQ(rtl::MSecsToTimeStamp(rtl::TimeStampToMSecs(ts)), ts);
    EXPECT_THROW(rtl::DateTimeToTimeStamp(1e300), rtl::EConvertError);
}

TEST(DateTime, GermanTextsBothWays) {
    const rtl::TDateTime when = rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(9, 5, 3, 7);
    EXPECT_EQ(rtl::DateToStr(when), "05.03.2024");
    EXPECT_EQ(rtl::TimeToStr(when), "09:05:03");
    EXPECT_EQ(rtl::DateTimeToStr(when), "05.03.2024 09:05:03");
    // A time of exactly midnight is left out of the text.
    EXPECT_EQ(rtl::DateTimeToStr(rtl::EncodeDate(2024, 3, 5)), "05.03.2024");
    struct Case {
        std::string_view text;
        double value;
    };
    // Seconds may be missing, and milliseconds may follow a comma or a point. A time alone yields
    // just the fraction of a day. Values are compared exactly, so parsing must arrive at the same
    // double as the encoding calls.
    const Case cases[] = {
        {"5.3.2024", rtl::EncodeDate(2024, 3, 5)},
        {" 05.03.2024 ", rtl::EncodeDate(2024, 3, 5)},
        {"05.03.2024 09:05", rtl::EncodeDate(2024, 3, 5) + rtl::EncodeTime(9, 5, 0, 0)},
        {"5.3.2024 9:05:03,007", when},
        {"9:05:03.007", rtl::EncodeTime(9, 5, 3, 7)},
    };
    for (const Case& c : cases) {
        rtl::TDateTime value = 0;
        EXPECT_TRUE(rtl::TryStrToDateTime(c.text, value)) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
    for (const std::string_view bad :
         {"", "31.02.2024", "5.13.2024", "05/03/2024", "2024-03-05", "5.3.2024 25:00", "x"}) {
        rtl::TDateTime value = 1;
        EXPECT_FALSE(rtl::TryStrToDateTime(bad, value)) << bad;
        EXPECT_EQ(value, 1);
    }
    // A year left out is this year's; two digits fall in the century window.
    int year = 0, m = 0, d = 0;
    rtl::DecodeDate(rtl::Date(), year, m, d);
    rtl::DecodeDate(rtl::StrToDate("1.2."), year, m, d);
    int thisYear = 0;
    rtl::DecodeDate(rtl::Date(), thisYear, m, d);
    EXPECT_EQ(year, thisYear);
    rtl::DecodeDate(rtl::StrToDate("1.2.24"), year, m, d);
    EXPECT_EQ(year, 2024);
    try {
        rtl::StrToDate("32.1.2024");
        FAIL();
    } catch (const rtl::EConvertError& e) {
        EXPECT_EQ(e.Message(), "'32.1.2024' ist kein gültiges Datum"_ansi);
    }
}

}  // namespace

TEST(DateTime, FormatPatternsUnderTheGermanSettings) {
    using namespace rtl;
    const TDateTime sunday = EncodeDate(2026, 12, 13) + EncodeTime(9, 5, 3, 7);
    struct Case {
        const char* format;
        const char* expected;
    };
    // "mm" means minutes after an hour field and the month elsewhere, in either letter case. The
    // slash stands for the date separator, which is a point under these settings, and quoted text
    // is copied without its quotes.
    const Case cases[] = {
        {"dd.MM.yyyy", "13.12.2026"},
        {"dddd, d. MMMM yyyy", "Sonntag, 13. Dezember 2026"},
        {"dddddd", "Sonntag, 13. Dezember 2026"},
        {"ddddd", "13.12.2026"},
        {"hh:mm", "09:05"},
        {"h:nn:ss,zzz", "9:05:03,007"},
        {"tt", "09:05:03"},
        {"d.m.yy", "13.12.26"},
        {"ddd mmm", "So Dez"},
        {"dd/mm/yyyy", "13.12.2026"},
        {"'Heute ist' dddd", "Heute ist Sonntag"},
        {"c", "13.12.2026 09:05:03"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatDateTime(c.format, sunday), c.expected) << c.format;
    }
    EXPECT_EQ(FormatDateTime("c", EncodeDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(FormatDateTime("mmmm", EncodeDate(2024, 3, 5)), "März"_ansi);
    // Sunday counts as 1. Day 0, 30 December 1899, was a Saturday and gives 7; the day before it
    // gives 6, so negative days must not yield a negative remainder.
    EXPECT_EQ(DayOfWeek(0), 7);
    EXPECT_EQ(DayOfWeek(-1), 6);
}
