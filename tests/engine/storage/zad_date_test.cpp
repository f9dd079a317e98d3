/*
 * Tests the calendar and clock functions behind TZadTimeStamp, a pair of packed date and
 * milliseconds since midnight. A date exists in two forms: packed bit fields for storing and
 * comparing, and a running day number for arithmetic, with 0 meaning no date in both. Times
 * likewise exist as milliseconds and as ticks, 10000 to the millisecond. The tests first fix the
 * conversions between these forms, then the parsers and formatters, and last the arithmetic and
 * the exchange with the platform's date-time values.
 */
#include "engine/storage/zad_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "engine/storage/foundation_helpers.h"

using namespace zad;

namespace {

// The date is packed unchecked, but a time outside the day becomes -1, so hour 24 cannot be
// written with this helper.
TZadTimeStamp Stamp(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
    return TZadTimeStamp{PackDate(y, m, d), PackTimeMsChecked(h, n, s, ms)};
}

}  // namespace

// Day 1 is the first day of year 0. That year has 366 days, which puts 1.1.0001 at 367, and 29
// February at 31 + 29 = 60.
TEST(ZadDate, FixedDayNumbers) {
    EXPECT_EQ(DateToDayNumber(PackDate(1, 1, 1)), 367);
    EXPECT_EQ(DateToDayNumber(PackDate(0, 12, 31)), 366);
    EXPECT_EQ(DateToDayNumber(PackDate(0, 1, 1)), 1);
    EXPECT_EQ(DayNumberToDate(367), PackDate(1, 1, 1));
    EXPECT_EQ(DayNumberToDate(366), PackDate(0, 12, 31));
    EXPECT_EQ(DayNumberToDate(60), PackDate(0, 2, 29));  // year 0 is a leap year
    EXPECT_EQ(DayNumberToDate(0), 0);
    EXPECT_EQ(DateToDayNumber(0), 0);
    // Negative inputs count by their absolute value.
    EXPECT_EQ(DayNumberToDate(-367), PackDate(1, 1, 1));
    EXPECT_EQ(DateToDayNumber(-PackDate(1, 1, 1)), 367);
    // 30.12.1899 is the platform's date-time 0 and its day 693594.
    EXPECT_EQ(DateToDayNumber(PackDate(1899, 12, 30)), kRtlDayOfDateTimeZero + kRtlDayOffset);
}

TEST(ZadDate, EveryDayFrom1600To2400RoundTrips) {
    // The start comes from the function under test, so this loop proves only that each day is one
    // more than the day before. The absolute position is fixed by the test above.
    int32_t expected = DateToDayNumber(PackDate(1600, 1, 1));
    int checked = 0;
    for (int y = 1600; y <= 2400; ++y) {
        for (int m = 1; m <= 12; ++m) {
            for (int d = 1; d <= DaysInMonth(y, m); ++d) {
                const int32_t packed = PackDate(y, m, d);
                ASSERT_EQ(PackDateChecked(y, m, d), packed);
                ASSERT_EQ(DateToDayNumber(packed), expected) << y << "-" << m << "-" << d;
                // The way back is checked on the same day, so an error in either direction stops
                // the test at the first date it affects.
                ASSERT_EQ(DayNumberToDate(expected), packed) << expected;
                ++expected;
                ++checked;
            }
        }
    }
    EXPECT_EQ(checked, 801 * 365 + 195);  // 201 years divisible by 4, less 6 centuries
    // After the last increment the counter stands on the day after 31.12.2400.
    EXPECT_EQ(expected, DateToDayNumber(PackDate(2401, 1, 1)));
}

TEST(ZadDate, LeapYearsAndCheckedPacking) {
    EXPECT_TRUE(IsLeapYear(0));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2400));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_EQ(LeapDaysBefore(0), 0);
    EXPECT_EQ(LeapDaysBefore(1), 1);  // year 0
    // Years 0 to 2000 hold 501 multiples of 4, less 21 centuries, plus 6 multiples of 400: 501 -
    // 21 + 6 = 486.
    EXPECT_EQ(LeapDaysBefore(2001), 486);

    EXPECT_EQ(PackDateChecked(2000, 2, 29), PackDate(2000, 2, 29));
    EXPECT_EQ(PackDateChecked(2400, 2, 29), PackDate(2400, 2, 29));
    // Failure is -1 and not 0, since 0 is the valid value for no date. The checked form takes
    // years 1 to 9999 only, although PackDate and the day numbers also handle year 0.
    EXPECT_EQ(PackDateChecked(1900, 2, 29), -1);
    EXPECT_EQ(PackDateChecked(0, 1, 1), -1);
    EXPECT_EQ(PackDateChecked(10000, 1, 1), -1);
    EXPECT_EQ(PackDateChecked(2024, 13, 1), -1);
    EXPECT_EQ(PackDateChecked(2024, 4, 31), -1);
    EXPECT_EQ(PackDateChecked(2024, 1, 0), -1);

    // The day fills the low five bits, the month the next four, and the year lies above them:
    // 1036288 + 96 + 5 = 1036389. With the year on top, comparing the integers compares the dates.
    EXPECT_EQ(PackDate(2024, 3, 5), (2024 << 9) | (3 << 5) | 5);
    int32_t y = -1, m = -1, d = -1;
    UnpackDate(PackDate(2024, 3, 5), y, m, d);
    EXPECT_EQ(y, 2024);
    EXPECT_EQ(m, 3);
    EXPECT_EQ(d, 5);
    // An empty date unpacks with month 1, not 0, so the three parts do not pack back to 0.
    UnpackDate(0, y, m, d);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(d, 0);
    // Packed dates order as integers.
    EXPECT_LT(PackDate(2023, 12, 31), PackDate(2024, 1, 1));
}

TEST(ZadDate, ExtremeInputsStayDefined) {
    // Neither the lowest int32 nor the largest day number may overflow.
    const int32_t lowest = std::numeric_limits<int32_t>::min();
    const int32_t highest = std::numeric_limits<int32_t>::max();
    EXPECT_GT(DateToDayNumber(lowest), 0);
    EXPECT_GT(DateToDayNumber(highest), 0);
    EXPECT_NE(DayNumberToDate(highest), 0);
    EXPECT_NE(DayNumberToDate(lowest), 0);
    // Month fields 13..15 and day 0 are summed as they stand.
    EXPECT_EQ(DateToDayNumber(PackDate(1, 15, 0)), DateToDayNumber(PackDate(2, 1, 1)) - 1);
    EXPECT_FALSE(FormatDate(highest).empty());
    EXPECT_FALSE(FormatDate(lowest).empty());
    // Week 0 stands for no week and is the answer for zero and negative dates, unlike the day
    // numbers, which drop the sign.
    EXPECT_EQ(IsoWeekNumber(lowest), 0);
    EXPECT_GE(IsoWeekNumber(highest), 0);
    EXPECT_FALSE(DayNameOfDayNumber(lowest).empty());
}

TEST(ZadDate, IsoWeeksAndWeekdays) {
    struct Case {
        int y, m, d, week;
    };
    // ISO weeks start on Monday, and week 1 is the one with the year's first Thursday, so days
    // around New Year can belong to the neighbouring year. 1.1.2021 is a Friday and still in week
    // 53 of 2020, while 31.12.2024 is a Tuesday and already in week 1 of 2025.
    const Case cases[] = {
        {2021, 1, 1, 53},   {2021, 1, 4, 1},  {2024, 12, 31, 1},  {2020, 12, 28, 53},
        {2024, 1, 1, 1},    {2023, 1, 1, 52}, {2026, 12, 31, 53}, {2027, 1, 3, 53},
        {2009, 12, 31, 53}, {2010, 1, 4, 1},  {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsoWeekNumber(PackDate(c.y, c.m, c.d)), c.week)
            << c.y << "-" << c.m << "-" << c.d;
    }
    EXPECT_EQ(IsoWeekNumber(0), 0);
    EXPECT_EQ(IsoWeekNumber(-5), 0);

    // Day 0 is a Friday, and 367 = 52 * 7 + 3 leads three days on to Monday.
    EXPECT_EQ(DayNameOfDayNumber(367), "Montag");
    const char* week[] = {"Montag",  "Dienstag", "Mittwoch", "Donnerstag",
                          "Freitag", "Samstag",  "Sonntag"};
    const int32_t monday = DateToDayNumber(PackDate(2024, 3, 4));
    for (int k = 0; k < 7; ++k) EXPECT_EQ(DayNameOfDayNumber(monday + k), week[k]);
    // The index is a floor modulus, so days before day 0 still name a weekday.
    EXPECT_EQ(DayNameOfDayNumber(0), "Freitag");
    // A truncating remainder would give -1 here and index before the start of the names.
    EXPECT_EQ(DayNameOfDayNumber(-1), "Donnerstag");
    EXPECT_EQ(DayNameOfDayNumber(-7), "Freitag");
}

TEST(ZadDate, DateTexts) {
    EXPECT_EQ(FormatDate(PackDate(2024, 3, 5)), "05.03.2024");
    EXPECT_EQ(FormatDate(PackDate(1, 1, 1)), "01.01.0001");
    EXPECT_EQ(FormatDate(0), "");
    EXPECT_EQ(FormatDate(PackDate(2024, 2, 31)), "31.02.2024");  // unchecked
    // The styled form checks the date and returns an empty text for what it refuses, so 31
    // February is written out by FormatDate but not here.
    EXPECT_EQ(FormatDateStyled(PackDate(2024, 3, 5)), "2024-03-05");
    EXPECT_EQ(FormatDateStyled(0), "");
    EXPECT_EQ(FormatDateStyled(PackDate(2024, 2, 31)), "");
    EXPECT_EQ(FormatDateStyled(PackDate(0, 3, 5)), "");
    EXPECT_EQ(FormatDateStyled(PackDate(10000, 1, 1)), "");
}

TEST(ZadDate, ParseDateTable) {
    struct Case {
        const char* text;
        int result;
        int32_t packed;
    };
    // The separator decides the order: dots mean day, month, year; slashes month, day, year;
    // hyphens year, month, day. Mixing them is refused. A year of at most two digits gets a
    // century, 0 to 29 becoming 2000 to 2029 and 30 to 99 becoming 1930 to 1999, while three or
    // more digits are taken as written.
    const Case cases[] = {
        {"", 0, 0},
        {"05.03.2024", 0, PackDate(2024, 3, 5)},
        {"5.3.24", 0, PackDate(2024, 3, 5)},
        {"5.3.29", 0, PackDate(2029, 3, 5)},
        {"5.3.30", 0, PackDate(1930, 3, 5)},
        {"5.3.99", 0, PackDate(1999, 3, 5)},
        {"5.3.0", 0, PackDate(2000, 3, 5)},
        {"5.3.024", 0, PackDate(24, 3, 5)},  // three digits: no century
        {"5.3.0030", 0, PackDate(30, 3, 5)},
        {"5.3.", 0, PackDate(2000, 3, 5)},  // empty year: two digits or fewer
        {"5.3", 0, PackDate(0, 3, 5)},      // no year at all: year 0
        {"29.2", 0, PackDate(0, 2, 29)},    // year 0 is a leap year
        {"3/5/2024", 0, PackDate(2024, 3, 5)},
        {"3/5/24", 0, PackDate(2024, 3, 5)},
        {"2024-03-05", 0, PackDate(2024, 3, 5)},
        {"24-3-5", 0, PackDate(2024, 3, 5)},
        {"29.2.2000", 0, PackDate(2000, 2, 29)},
        {"29.2.2400", 0, PackDate(2400, 2, 29)},
        {"31.12.9999", 0, PackDate(9999, 12, 31)},
        // Refused with 1:
        {"31.4.2024", 1, 0},
        {"30.2.2024", 1, 0},
        {"29.2.1900", 1, 0},
        {"29.2.2023", 1, 0},
        {"5.3.2024x", 1, 0},
        {"5.13.2024", 1, 0},
        {"0.3.2024", 1, 0},
        {"32.3.2024", 1, 0},
        {"5.0.2024", 1, 0},
        {"5.3.10000", 1, 0},
        {"5.3.123456", 1, 0},
        {" 5.3.2024", 1, 0},
        {"2024-03-05.", 1, 0},
        {"5/3-2024", 1, 0},
        {"abc", 1, 0},
    };
    for (const auto& c : cases) {
        // A start value that no case expects shows that the output is set each time, to 0 for an
        // empty text and also on failure.
        int32_t packed = 12345;
        EXPECT_EQ(ParseDate(c.text, packed), c.result) << c.text;
        EXPECT_EQ(packed, c.packed) << c.text;
    }
}

TEST(ZadDate, ParseTimeTable) {
    struct Case {
        const char* text;
        int result;
        int32_t ms;
    };
    // 24:00 is accepted as the end of the day, but nothing beyond it. The twelve-hour form needs
    // hours 1 to 12 and a blank before AM or PM. As an example, 09:05:03.007 is 32400000 + 300000
    // + 3000 + 7 = 32703007.
    const Case cases[] = {
        {"", 0, 0},
        {"9", 0, 9 * 3600000},
        {"09:05", 0, 32700000},
        {"09:05:03", 0, 32703000},
        {"09:05:03.007", 0, 32703007},
        {"09:05:03.5", 0, 32703005},  // the digits are whole milliseconds
        {"09:05:03.500", 0, 32703500},
        {"23:59:59.999", 0, 86399999},
        {"24:00:00", 0, 86400000},
        {"24:00", 0, 86400000},
        {"12:00 AM", 0, 0},
        {"12:30 PM", 0, 45000000},
        {"1:15 pm", 0, 13 * 3600000 + 15 * 60000},
        {"11:59:59 am", 0, 43199000},
        {"12:30:75 PM", 0, 45075000},  // the twelve-hour form holds seconds below 100
        {"10.30", 0, 36000030},        // no minutes or seconds, then the fraction
        // Refused with 1; the output is left as it was:
        {"24:00:01", 1, -7},
        {"24:00:00.001", 1, -7},
        {"13:00 PM", 1, -7},
        {"0:30 AM", 1, -7},
        {"10:60", 1, -7},
        {"10:00:60", 1, -7},
        {"10:00:00.1000", 1, -7},
        {"10:00PM", 1, -7},
        {"10:00 XM", 1, -7},
        {"10:00 PMX", 1, -7},
        {"x", 1, -7},
    };
    for (const auto& c : cases) {
        // Unlike ParseDate, the time parsers leave the output alone on failure, which the -7 makes
        // visible.
        int32_t ms = -7;
        EXPECT_EQ(ParseTimeMs(c.text, ms), c.result) << c.text;
        EXPECT_EQ(ms, c.ms) << c.text;
        int64_t ticks = -7;
        EXPECT_EQ(ParseTimeTicks(c.text, ticks), c.result) << c.text;
        // Both parsers must accept the same texts, the tick result being the millisecond result
        // times 10000.
        EXPECT_EQ(ticks, c.result == 0 ? int64_t{c.ms} * 10000 : -7) << c.text;
    }
}

TEST(ZadDate, ParseTimeStampTable) {
    struct Case {
        const char* text;
        int result;
        TZadTimeStamp ts;
    };
    // Two different values, neither of them a result in the table, show which half of the time
    // stamp a failing parse has already written.
    const TZadTimeStamp untouched{111, 222};
    // The text is split at "_" or a blank, and the date is read before the time. With a good date
    // and a bad time, the new date therefore stands beside the old time. A text without a
    // separator may be either part: a time alone gets the date 1.1.0001, a date alone the time 0.
    const Case cases[] = {
        {"05.03.2024_09:05", 0, {PackDate(2024, 3, 5), 32700000}},
        {"05.03.2024 09:05:03.007", 0, {PackDate(2024, 3, 5), 32703007}},
        {"2024-03-05_12:30 PM", 0, {PackDate(2024, 3, 5), 45000000}},
        {"09:05", 0, {PackDate(1, 1, 1), 32700000}},
        {"05.03.2024", 0, {PackDate(2024, 3, 5), 0}},
        {"2024-03-05_", 0, {PackDate(2024, 3, 5), 0}},
        {"5.3._10:00", 0, {PackDate(2000, 3, 5), 36000000}},
        {"", 0, {0, 0}},
        {"_09:05", 1, untouched},
        {" 09:05", 1, untouched},
        {"31.4.2024_09:05", 1, {0, 0}},  // a failing date sets time 0
        {"05.03.2024_25:00", 1, {PackDate(2024, 3, 5), 222}},
        {"12:30 PM", 1, {0, 0}},  // the blank splits; "12:30" is no date
    };
    for (const auto& c : cases) {
        TZadTimeStamp ts = untouched;
        EXPECT_EQ(ParseTimeStamp(c.text, ts), c.result) << c.text;
        EXPECT_EQ(ts, c.ts) << c.text;
    }
}

TEST(ZadDate, StrToTimeStampWReadsTheGermanFormFirstThenTheEngineForms) {
    struct Case {
        const char16_t* text;
        int result;
        TZadTimeStamp ts;
    };
    const TZadTimeStamp untouched{111, 222};
    // On failure both halves become 0 here, whereas ParseTimeStamp may leave old values in place.
    const Case cases[] = {
        {u"", 0, {0, 0}},
        {u"05.03.2024", 0, {PackDate(2024, 3, 5), 0}},
        {u"5.3.2024 9:05", 0, {PackDate(2024, 3, 5), 32700000}},
        {u"05.03.2024 09:05:03", 0, {PackDate(2024, 3, 5), 32703000}},
        {u"5.3.24", 0, {PackDate(2024, 3, 5), 0}},  // the engine's pivot
        {u"2024-03-05_09:05:03.007", 0, {PackDate(2024, 3, 5), 32703007}},
        {u"09:05", 0, {PackDate(1, 1, 1), 32700000}},
        {u"29.02.2023", 1, {0, 0}},
        {u"morgen", 1, {0, 0}},
    };
    for (const auto& c : cases) {
        TZadTimeStamp ts = untouched;
        EXPECT_EQ(StrToTimeStampW(c.text, ts), c.result);
        EXPECT_EQ(ts, c.ts);
    }
    // A text beyond 255 characters is cut before the engine's parser reads it.
    std::u16string longText(300, u'1');
    TZadTimeStamp ts = untouched;
    EXPECT_EQ(StrToTimeStampW(longText, ts), 1);
}

TEST(ZadDate, TimeTexts) {
    // The 1234 extra ticks are less than a millisecond and must not show in any of the texts.
    const int64_t ticks = MsToTicks(32703007) + 1234;
    EXPECT_EQ(FormatTimeTicks(1, ticks), "09");
    EXPECT_EQ(FormatTimeTicks(2, ticks), "09:05");
    EXPECT_EQ(FormatTimeTicks(3, ticks), "09:05:03");
    EXPECT_EQ(FormatTimeTicks(4, ticks), "09:05:03.007");
    // The first argument is the number of parts to write. Above 4 it acts like 4, while 0 gives an
    // empty text, as a negative time does.
    EXPECT_EQ(FormatTimeTicks(9, ticks), "09:05:03.007");
    EXPECT_EQ(FormatTimeTicks(0, ticks), "");
    EXPECT_EQ(FormatTimeTicks(4, -1), "");
    EXPECT_EQ(FormatTimeTicks(4, 0), "00:00:00.000");
    // A full day has no text in this form and throws; the last value accepted is one unit below
    // it. The styled form further down goes up to 24:00:00 inclusive.
    EXPECT_THROW(FormatTimeTicks(2, kTicksPerDay), rtl::EConvertError);
    // The arguments are the other way round than in FormatTimeTicks: the time comes first, then
    // the number of parts.
    EXPECT_EQ(FormatTimeMs(86399999, 4), "23:59:59.999");
    EXPECT_THROW(FormatTimeMs(86400000, 2), rtl::EConvertError);

    // The styled form writes the hour without a leading zero.
    EXPECT_EQ(FormatTimeMsStyled(32703007, 1), "9");
    EXPECT_EQ(FormatTimeMsStyled(32703007, 2), "9:05");
    EXPECT_EQ(FormatTimeMsStyled(32703007, 3), "9:05:03");
    EXPECT_EQ(FormatTimeMsStyled(32703007, 4), "9:05:03.007");
    EXPECT_EQ(FormatTimeMsStyled(0, 2), "0:00");
    EXPECT_EQ(FormatTimeMsStyled(86400000, 3), "24:00:00");
    EXPECT_THROW(FormatTimeMsStyled(86400001, 2), rtl::EConvertError);
    EXPECT_THROW(FormatTimeMsStyled(-1, 2), rtl::EConvertError);

    int32_t back = 0;
    // The end of day survives the way through text, because the styled form writes 24:00:00.000
    // and the parser accepts exactly that.
    EXPECT_EQ(ParseTimeMs(FormatTimeMsStyled(86400000, 4), back), 0);
    EXPECT_EQ(back, 86400000);
}

TEST(ZadDate, TimeStampTexts) {
    EXPECT_EQ(FormatTimeStamp(Stamp(2024, 3, 5, 9, 5, 3, 7), 4), "05.03.2024_09:05:03.007");
    // Without a date the text is the time alone, with no "_" in front.
    EXPECT_EQ(FormatTimeStamp(TZadTimeStamp{0, 1000}, 4), "00:00:01.000");
    EXPECT_EQ(FormatTimeStampStyled(Stamp(2024, 3, 5, 9, 5, 3, 7), 2), "2024-03-05 9:05");
    // Without a date the styled form is empty altogether.
    EXPECT_EQ(FormatTimeStampStyled(TZadTimeStamp{0, 1000}, 4), "");
}

TEST(ZadDate, TimeSplittingAndUnits) {
    EXPECT_EQ(PackTimeMsChecked(23, 59, 59, 999), 86399999);
    EXPECT_EQ(PackTimeMsChecked(24, 0, 0, 0), -1);
    EXPECT_EQ(PackTimeMsChecked(0, 60, 0, 0), -1);
    EXPECT_EQ(PackTimeMsChecked(0, 0, 0, 1000), -1);
    EXPECT_EQ(PackTimeMsChecked(-1, 0, 0, 0), -1);

    int32_t h, m, s, ms, rest;
    SplitTimeMs(32703007, h, m, s, ms);
    EXPECT_EQ(h * 1000000 + m * 10000 + s * 1000 + ms, 9 * 1000000 + 5 * 10000 + 3 * 1000 + 7);
    // The remainder holds the ticks below one millisecond, so no part of the value is lost in the
    // split.
    SplitTimeTicks(MsToTicks(32703007) + 1234, h, m, s, ms, rest);
    EXPECT_EQ(h, 9);
    EXPECT_EQ(m, 5);
    EXPECT_EQ(s, 3);
    EXPECT_EQ(ms, 7);
    EXPECT_EQ(rest, 1234);

    EXPECT_EQ(MsToTicks(1), 10000);
    EXPECT_EQ(TicksToMs(kTicksPerHour), 3600000);
    EXPECT_DOUBLE_EQ(TicksToMinutes(kTicksPerMinute * 3 / 2), 1.5);
    // Whole minutes are cut, not rounded: one tick short of three minutes counts as 2.
    EXPECT_EQ(TicksToWholeMinutes(kTicksPerMinute * 3 - 1), 2);
    // A minute has 600000000 ticks, so 1.5 minutes are 900000000.
    EXPECT_EQ(MinutesToTicks(1.5), 900000000);
    EXPECT_EQ(MinutesToTicks(-0.25), -150000000);
    // 1e12 minutes would be 6e20 ticks, more than an int64 can hold, so the conversion throws.
    EXPECT_THROW(MinutesToTicks(1e12), rtl::EConvertError);
    EXPECT_THROW(MinutesToTicks(std::nan("")), rtl::EConvertError);
}

TEST(ZadDate, TimeStampArithmetic) {
    // The difference is first minus second and crosses the leap day: from 23:00 on 29 February to
    // midnight is one hour.
    EXPECT_EQ(TimeStampDiffMs(Stamp(2024, 3, 1), Stamp(2024, 2, 29, 23)), 3600000);
    EXPECT_EQ(TimeStampAddMs(Stamp(2024, 12, 31, 23), 7200000), Stamp(2025, 1, 1, 1));
    EXPECT_EQ(TimeStampAddMs(Stamp(2025, 1, 1), -86400000), Stamp(2024, 12, 31));
    // Floor semantics: one ms before midnight is the previous day at 23:59:59.999.
    EXPECT_EQ(TimeStampAddMs(Stamp(2025, 1, 1), -1), Stamp(2024, 12, 31, 23, 59, 59, 999));
    EXPECT_EQ(TimeStampAddMs(Stamp(2024, 2, 28, 12), 86400000), Stamp(2024, 2, 29, 12));
    EXPECT_EQ(TimeStampAddMs(Stamp(2024, 3, 5, 9), 0), Stamp(2024, 3, 5, 9));
    // A time outside the day is normalised as well.
    EXPECT_EQ(TimeStampAddMs(TZadTimeStamp{PackDate(2024, 3, 5), -1}, 0),
              Stamp(2024, 3, 4, 23, 59, 59, 999));
    // Sums beyond the 64-bit range are split, not overflowed.
    const int64_t huge = std::numeric_limits<int64_t>::max();
    // No result is compared here. The calls only have to get through sums that an int64 cannot
    // hold, such as 86399999 plus its largest value.
    TimeStampAddMs(TZadTimeStamp{PackDate(2024, 3, 5), 86399999}, huge);
    TimeStampAddMs(TZadTimeStamp{PackDate(2024, 3, 5), -2147483647 - 1},
                   std::numeric_limits<int64_t>::min());
    // Round trip through add and diff.
    const TZadTimeStamp a = Stamp(1999, 12, 31, 22, 10, 5, 3);
    // The deltas cover one millisecond either way, 400 days ahead and about 1143 days back, so the
    // carry between time and date runs in both directions.
    for (int64_t delta :
         {int64_t{1}, int64_t{-1}, int64_t{86400000} * 400, int64_t{-98765432109}}) {
        EXPECT_EQ(TimeStampDiffMs(TimeStampAddMs(a, delta), a), delta) << delta;
    }

    EXPECT_EQ(CompareTimeStamps(Stamp(2024, 3, 5, 9), Stamp(2024, 3, 5, 10)), -1);
    // The date decides before the time: midnight on the 6th is later than 23:00 on the 5th.
    EXPECT_EQ(CompareTimeStamps(Stamp(2024, 3, 6), Stamp(2024, 3, 5, 23)), 1);
    EXPECT_EQ(CompareTimeStamps(Stamp(2024, 3, 5, 9), Stamp(2024, 3, 5, 9)), 0);
    // Both arguments need a time from 0 to 86399999. The value 86400000 that the parser returns
    // for 24:00 is therefore refused here.
    EXPECT_THROW(CompareTimeStamps(TZadTimeStamp{0, 86400000}, Stamp(2024, 3, 5)),
                 EdwPreconditionFailed);
    EXPECT_THROW(CompareTimeStamps(Stamp(2024, 3, 5), TZadTimeStamp{0, -1}), EdwPreconditionFailed);

    const TZadTimeStamp ts = Stamp(2024, 3, 5, 9, 5, 3, 7);
    EXPECT_EQ(TimeStampHour(ts), 9);
    EXPECT_EQ(TimeStampMinute(ts), 5);
    EXPECT_EQ(TimeStampSecond(ts), 3);
    EXPECT_EQ(TimeStampMillisecond(ts), 7);
}

TEST(ZadDate, IntervalBounds) {
    const TZadTimeStamp origin = Stamp(2024, 1, 1);
    const TZadTimeStamp ts = Stamp(2024, 1, 5, 13);
    // The distance from the origin is 4 days and 13 hours, which holds 4 whole intervals, so the
    // interval starts on 5 January. Mode 1 adds half an interval, mode 2 a whole one, and 7 acts
    // like 0.
    EXPECT_EQ(TimeStampIntervalBound(ts, 0, origin, 86400000), Stamp(2024, 1, 5));
    EXPECT_EQ(TimeStampIntervalBound(ts, 1, origin, 86400000), Stamp(2024, 1, 5, 12));
    EXPECT_EQ(TimeStampIntervalBound(ts, 2, origin, 86400000), Stamp(2024, 1, 6));
    EXPECT_EQ(TimeStampIntervalBound(ts, 7, origin, 86400000), Stamp(2024, 1, 5));
    // Before the origin the quotient is truncated toward zero.
    EXPECT_EQ(TimeStampIntervalBound(Stamp(2023, 12, 31, 13), 0, origin, 86400000), origin);
    // An interval longer than the distance gives quotient 0, and so the origin itself.
    EXPECT_EQ(TimeStampIntervalBound(ts, 0, origin, std::numeric_limits<int64_t>::max()), origin);
    EXPECT_THROW(TimeStampIntervalBound(ts, 0, origin, 0), EdwPreconditionFailed);
}

TEST(ZadDate, FloatAndPlatformConversions) {
    const TZadTimeStamp ts = Stamp(2024, 3, 5, 18);
    const int32_t day = DateToDayNumber(PackDate(2024, 3, 5));
    // The whole part is the day number, the fraction the share of the day: 18 of 24 hours are
    // 0.75.
    EXPECT_DOUBLE_EQ(TimeStampToFloat(ts), day + 0.75);
    EXPECT_EQ(FloatToTimeStamp(day + 0.75), ts);
    EXPECT_EQ(FloatToTimeStamp(0.0), TZadTimeStamp{});
    // A fraction that rounds to a whole day is the next midnight.
    EXPECT_EQ(FloatToTimeStamp(day + 0.9999999999), Stamp(2024, 3, 6));
    EXPECT_THROW(FloatToTimeStamp(1e12), rtl::EConvertError);
    EXPECT_THROW(FloatToTimeStamp(std::nan("")), rtl::EConvertError);

    // The platform's date-time counts from 30.12.1899.
    EXPECT_EQ(DateTimeToZadTimeStamp(0.0), Stamp(1899, 12, 30));
    EXPECT_EQ(DateTimeToZadTimeStamp(45356.25), Stamp(2024, 3, 5, 6));
    // In a negative date-time only the whole part counts backwards; the fraction still runs
    // forward from midnight. -1.25 is therefore 6:00 on the day before 30.12.1899, not 18:00 two
    // days before it.
    EXPECT_EQ(DateTimeToZadTimeStamp(-1.25), Stamp(1899, 12, 29, 6));
    EXPECT_EQ(DateTimeToZadTimeStamp(-693593.0), Stamp(1, 1, 1));
    // Whole part -693594 is day 0 of the platform's count, one before 1.1.0001, and is read as a
    // time without a date.
    EXPECT_EQ(DateTimeToZadTimeStamp(-693594.5), (TZadTimeStamp{0, 43200000}));
    EXPECT_THROW(DateTimeToZadTimeStamp(1e300), rtl::EConvertError);

    EXPECT_DOUBLE_EQ(TimeStampToDateTime(Stamp(2024, 3, 5, 6)), 45356.25);
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(Stamp(1899, 12, 29, 6)), -1.25);
    // A time without a date becomes a bare fraction. It does not come back the same way, because
    // whole part 0 is read as 30.12.1899.
    EXPECT_DOUBLE_EQ(TimeStampToDateTime(TZadTimeStamp{0, 43200000}), 0.5);
    for (const TZadTimeStamp& t :
         {Stamp(1, 1, 1), Stamp(1899, 12, 29, 6), Stamp(9999, 12, 31, 23, 59, 59, 999)}) {
        EXPECT_EQ(DateTimeToZadTimeStamp(TimeStampToDateTime(t)), t);
    }
    // Dates that do not exist, year 0 and a time of a full day are refused, since the platform's
    // value has no place for them.
    EXPECT_THROW(TimeStampToDateTime(TZadTimeStamp{PackDate(2023, 2, 29), 0}), rtl::EConvertError);
    EXPECT_THROW(TimeStampToDateTime(TZadTimeStamp{PackDate(0, 1, 1), 0}), rtl::EConvertError);
    EXPECT_THROW(TimeStampToDateTime(TZadTimeStamp{0, 86400000}), rtl::EConvertError);

    // The two day counts differ by 366, the length of year 0, which the platform's count leaves
    // out.
    EXPECT_EQ(RtlDayToDayNumber(1), 367);
    EXPECT_EQ(DayNumberToRtlDay(367), 1);
    // No date gives day 1, the lowest of the platform's count, and not 0 - 366.
    EXPECT_EQ(DayNumberToRtlDay(0), 1);
    const TRtlTimeStamp rtl = TimeStampToRtlTimeStamp(Stamp(2024, 3, 5, 9, 5, 3, 7));
    EXPECT_EQ(rtl.Date, day - 366);
    EXPECT_EQ(rtl.Time, 32703007);
    EXPECT_EQ(RtlTimeStampToTimeStamp(rtl, false), Stamp(2024, 3, 5, 9, 5, 3, 7));
    // The platform's record lists the time before the date, the reverse of TZadTimeStamp. With
    // true as second argument the time is rounded to whole seconds, and a half goes up: 500 ms
    // lead to second 4, 499 ms stay at 3.
    EXPECT_EQ(RtlTimeStampToTimeStamp(TRtlTimeStamp{32703500, rtl.Date}, true),
              Stamp(2024, 3, 5, 9, 5, 4));
    EXPECT_EQ(RtlTimeStampToTimeStamp(TRtlTimeStamp{32703499, rtl.Date}, true),
              Stamp(2024, 3, 5, 9, 5, 3));
    RtlTimeStampToTimeStamp(
        TRtlTimeStamp{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        true);
}

TEST(ZadDate, CombiningDayNumbersAndTicks) {
    const int32_t day = DateToDayNumber(PackDate(2024, 3, 5));
    // This function takes a day number, while MakeTimeStamp below takes a packed date. 9999 ticks
    // are just short of a millisecond and are dropped.
    EXPECT_EQ(CombineDateTimeStamp(day, kTicksPerHour + 9999), Stamp(2024, 3, 5, 1));
    EXPECT_EQ(TimeStampFromTicks(kTicksPerHour), (TZadTimeStamp{0, 3600000}));
    EXPECT_EQ(MakeTimeStamp(PackDate(2024, 3, 5), 7), (TZadTimeStamp{PackDate(2024, 3, 5), 7}));
}

TEST(ZadDate, CurrentDateAndTimeFollowTheLocalClock) {
    // The expected date is built from the C library alone, whose tm counts years from 1900 and
    // months from 0.
    auto localToday = [] {
        const time_t now = time(nullptr);
        std::tm fields{};
        localtime_r(&now, &fields);
        return PackDate(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday);
    };
    const int32_t before = localToday();
    const int32_t today = CurrentDate();
    const int32_t after = localToday();
    EXPECT_TRUE(today == before || today == after);  // the readings may straddle midnight
    const int64_t ticks = CurrentTimeTicks();
    EXPECT_GE(ticks, 0);
    EXPECT_LT(ticks, kTicksPerDay);
    // The clock is read in whole milliseconds, so the ticks have no remainder below that.
    EXPECT_EQ(ticks % kTicksPerMs, 0);
}
