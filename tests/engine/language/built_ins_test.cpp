// The date and time, number and text, and system built-ins from source
// texts, and their shared operations called with plain values.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/variables.h"
#include "engine/storage/zad_date.h"
#include "tests/engine/language/language_session_fixture.h"
#include "tests/support/temp_dir.h"

namespace zad::languagetest {
namespace {

// Every test starts with one article in the table and the accessor on record 1, so field names in
// source texts have values. Later expectations rest on these: Name gives Robert, Preis is 2.5 and
// Status is 2.
class BuiltInsTest : public LanguageSessionTest {
protected:
    BuiltInsTest() {
        AddArticle("Robert", 2.5, std::nullopt, 2);
        artAccessor_.GotoRecord(1);
    }

    // The value of the text as String; "" with a failure noted.
    std::u16string Text(std::u16string_view text) {
        const Outcome o = Exec(text);
        // These are EXPECTs, so a failure is noted with the source text and the caller still goes
        // on to compare whatever string came back.
        EXPECT_EQ(o.Error, 0) << rtl::WideToAnsi(text) << ": " << rtl::WideToAnsi(o.Text);
        EXPECT_EQ(o.Value.Kind, kVariantString) << rtl::WideToAnsi(text);
        return o.Value.Str;
    }
};

// The last argument is the number of milliseconds since midnight. It is stored unchecked, which
// lets tests build time stamps of a full day or more.
TZadTimeStamp Stamp(int32_t y, int32_t m, int32_t d, int32_t ms) {
    return TZadTimeStamp{PackDate(y, m, d), ms};
}

// ---- Dates and times -----------------------------------------------------------------

TEST_F(BuiltInsTest, MakeDateTimeAndTheirChecks) {
    struct Case {
        const char16_t* Text;
        int16_t Error;
        const char16_t* ErrorText;
    };
    // The error text shows the arguments after defaults are filled in: a missing month or day
    // counts as 1, a missing time part as 0. A combined call names only the half that failed. In
    // the last case 4294969320 is 4294967296 + 2024, so the low 32 bits leave the year 2024 and
    // the month 0 is what fails.
    const Case failing[] = {
        {u"MakeDate(2023, 2, 29)", 137, u"2023-2-29"},
        {u"MakeTime(24)", 140, u"24:0:0.0"},
        {u"MakeDateTime(2024, 13)", 137, u"2024-13-1"},
        {u"MakeDateTime(2024, 1, 1, 9, 60)", 140, u"9:60:0.0"},
        // Only the low 32 bits of each number count.
        {u"MakeDate(4294969320, 0)", 137, u"2024-0-1"},
    };
    for (const Case& c : failing) {
        const Outcome o = Exec(c.Text);
        EXPECT_EQ(o.Error, c.Error) << rtl::WideToAnsi(c.Text);
        EXPECT_EQ(o.Text, c.ErrorText) << rtl::WideToAnsi(c.Text);
    }
    // Month and day are left out and become 1, giving 1 January. The value of a date is its day
    // number, not the packed form.
    Outcome o = Exec(u"MakeDate(2024)");
    EXPECT_EQ(o.Value.Kind, kVariantDate);
    EXPECT_EQ(o.Value.Value, DateToDayNumber(PackDate(2024, 1, 1)));
    // The last millisecond of the day: 82,800,000 + 3,540,000 + 59,000 + 999 = 86,399,999. A time
    // is held in ticks, hence the factor.
    o = Exec(u"MakeTime(23, 59, 59, 999)");
    EXPECT_EQ(o.Value.Kind, kVariantTime);
    EXPECT_EQ(o.Value.Value, int64_t{86'399'999} * kTicksPerMs);
    o = Exec(u"MakeDateTime(2024, 3, 5, 9, 5)");
    EXPECT_EQ(o.Value.AsTimeStamp(), Stamp(2024, 3, 5, (9 * 60 + 5) * 60000));
    // While checking: today, and a time of 0, whatever the arguments.
    const int64_t today = DateToDayNumber(CurrentDate());
    o = Check(u"MakeDate(2023, 2, 29)");
    EXPECT_EQ(o.Error, 0);
    EXPECT_EQ(o.Value.Value, today);
    o = Check(u"MakeDateTime(2023, 2, 29, 25)");
    EXPECT_EQ(o.Value.AsTimeStamp(), (TZadTimeStamp{CurrentDate(), 0}));
    o = Check(u"MakeTime(24)");
    EXPECT_EQ(o.Value.Kind, kVariantTime);
    EXPECT_EQ(o.Value.Value, 0);
}

TEST_F(BuiltInsTest, TimeTextsAndTheirPrecision) {
    // The optional number sets how much of the time is written. Left out, 1 or negative it stops
    // at minutes; 0 and 3 both include seconds; 9 goes down to milliseconds. The hour has no
    // leading zero, while minutes and seconds do.
    const struct {
        const char16_t* Text;
        const char16_t* Expected;
    } cases[] = {
        {u"TimeStr(MakeDateTime(2024, 3, 5, 9, 5, 3, 7))", u"9:05"},
        {u"TimeStr(MakeDateTime(2024, 3, 5, 9, 5, 3, 7), 0)", u"9:05:03"},
        {u"TimeStr(MakeDateTime(2024, 3, 5, 9, 5, 3, 7), 1)", u"9:05"},
        {u"TimeStr(MakeDateTime(2024, 3, 5, 9, 5, 3, 7), -5)", u"9:05"},
        {u"TimeStr(MakeDateTime(2024, 3, 5, 9, 5, 3, 7), 9)", u"9:05:03.007"},
        {u"DateTimeStr(MakeDateTime(2024, 3, 5, 9, 5, 3, 7), 3)", u"2024-03-05 9:05:03"},
        {u"DateStr(MakeDate(2024, 3, 5))", u"2024-03-05"},
        {u"DayOfWeek(MakeDate(2024, 3, 5))", u"Dienstag"},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.Text), c.Expected) << rtl::WideToAnsi(c.Text);

    // Exactly one day is accepted and written 24:00; a millisecond more is
    // no time: null while checking, 49 "Time" while evaluating.
    TZadVariant result;
    int16_t error = 0;
    // MakeTime(24) is rejected in source text, so the full-day stamp is handed straight to the
    // shared operation. The bool selects evaluating (true) or checking (false).
    solver_->FuncTimeStr(Stamp(2024, 3, 5, kMsPerDay), true, error, result, 2);
    EXPECT_EQ(result.Str, u"24:00");
    solver_->FuncDateTimeStr(Stamp(2024, 3, 5, kMsPerDay), true, error, result, 2);
    EXPECT_EQ(result.Str, u"2024-03-05 24:00");
    EXPECT_EQ(error, 0);
    // The result still holds the text of the previous call, so the null seen next shows that the
    // operation overwrites it even when it reports nothing.
    solver_->FuncTimeStr(Stamp(2024, 3, 5, kMsPerDay + 1), false, error, result, 2);
    EXPECT_TRUE(result.IsNull());
    EXPECT_EQ(error, 0);
    solver_->FuncDateTimeStr(Stamp(2024, 3, 5, kMsPerDay + 1), true, error, result, 2);
    EXPECT_EQ(error, 49);
    EXPECT_EQ(solver_->LastErrorText, u"Time");
    // The error variable is shared by these calls; it is reset so that the 49 below can only come
    // from the date call.
    error = 0;
    // The time part is valid here and the year 10000 is not, so the error text must switch from
    // Time to Date.
    solver_->FuncDateTimeStr(TZadTimeStamp{PackDate(10000, 1, 1), 0}, true, error, result, 2);
    EXPECT_EQ(error, 49);
    EXPECT_EQ(solver_->LastErrorText, u"Date");
}

TEST_F(BuiltInsTest, DatePartsAndCalendarFunctions) {
    struct Case {
        const char16_t* Text;
        int64_t Value;
    };
    // NULL is accepted by the date parts and does not always give 0: the month is 1 and the
    // weekday 5. Weekdays run from Monday as 1 to Sunday as 7, so 10 March 2024 gives 7. 30
    // December 2024 is a Monday whose week holds the first Thursday of 2025, so it already counts
    // as week 1.
    const Case cases[] = {
        {u"Month(NULL)", 1},
        {u"Year(NULL)", 0},
        {u"Day(NULL)", 0},
        {u"Week(NULL)", 0},
        {u"WeekDayNo(NULL)", 5},
        {u"WeekDayNo(MakeDate(1))", 1},
        {u"WeekDayNo(MakeDate(2024, 3, 10))", 7},
        {u"Week(MakeDate(2024, 12, 30))", 1},
        {u"Day(MakeDate(2024, 3, 5))", 5},
        {u"Hour(MakeDateTime(2024, 3, 5, 23, 59, 58, 999))", 23},
        {u"Minute(MakeDateTime(2024, 3, 5, 23, 59, 58, 999))", 59},
        {u"Second(MakeDateTime(2024, 3, 5, 23, 59, 58, 999))", 58},
        {u"Millisecond(MakeDateTime(2024, 3, 5, 23, 59, 58, 999))", 999},
    };
    for (const Case& c : cases) {
        const Outcome o = Exec(c.Text);
        EXPECT_EQ(o.Error, 0) << rtl::WideToAnsi(c.Text);
        EXPECT_EQ(o.Value.Kind, kVariantInteger) << rtl::WideToAnsi(c.Text);
        EXPECT_EQ(o.Value.Value, c.Value) << rtl::WideToAnsi(c.Text);
    }
    // An empty text gives the zero time stamp without an error, whereas a text that cannot be read
    // gives 137 and is repeated as the error text.
    Outcome o = Exec(u"DateTimeVal('')");
    EXPECT_EQ(o.Value.AsTimeStamp(), (TZadTimeStamp{0, 0}));
    o = Exec(u"DateTimeVal('5.3.2024 12:30')");
    // The day comes first, so this is 5 March. 12:30 is 12.5 * 3,600,000 = 45,000,000 ms.
    EXPECT_EQ(o.Value.AsTimeStamp(), Stamp(2024, 3, 5, 45'000'000));
    o = Exec(u"DateTimeVal('kein Datum')");
    EXPECT_EQ(o.Error, 137);
    EXPECT_EQ(o.Text, u"kein Datum");
    o = Exec(u"CombineDateTime(MakeDate(2024, 3, 5), MakeTime(1))");
    EXPECT_EQ(o.Value.AsTimeStamp(), Stamp(2024, 3, 5, 3'600'000));
    // Today and Now.
    EXPECT_EQ(Exec(u"Today").Value.Value, DateToDayNumber(CurrentDate()));
    o = Exec(u"Now");
    // Now carries only the time of day, so its ticks stay below one full day; the date has to come
    // from Today.
    EXPECT_EQ(o.Value.Kind, kVariantTime);
    EXPECT_LT(o.Value.Value, kTicksPerDay);
}

TEST_F(BuiltInsTest, IntervalBounds) {
    // The hours are counted from date 0; bound 1 is the hour's middle.
    Outcome o = Exec(u"IntervalBound(MakeDateTime(2024, 3, 5, 9, 20), 3600000, 1)");
    ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
    EXPECT_EQ(o.Value.AsTimeStamp(), Stamp(2024, 3, 5, 9 * 3'600'000 + 1'800'000));
    o = Exec(u"IntervalBound(MakeDateTime(2024, 3, 5, 9, 20), 3600000)");
    EXPECT_EQ(o.Value.AsTimeStamp(), Stamp(2024, 3, 5, 9 * 3'600'000));
    o = Exec(u"IntervalBound(MakeDateTime(2024, 3, 5, 9, 20), 3600000, 2)");
    EXPECT_EQ(o.Value.AsTimeStamp(), Stamp(2024, 3, 5, 10 * 3'600'000));
    // An interval of 0 or less has no grid; a date-time beyond the calendar
    // is out of range, never a wrapped time stamp.
    o = Exec(u"IntervalBound(MakeDateTime(2024, 3, 5), 0)");
    EXPECT_EQ(o.Error, 49);
    EXPECT_EQ(o.Text, u"Interval");
    EXPECT_EQ(Exec(u"IntervalBound(MakeDateTime(2024, 3, 5), -5)").Error, 49);
    // A plain number is accepted as the date-time, which makes values outside the calendar
    // reachable: one far too large, one just below 0. Both give 43, unlike the 49 for a bad
    // interval.
    EXPECT_EQ(Exec(u"IntervalBound(1000000000000.0, 60000)").Error, 43);
    EXPECT_EQ(Exec(u"IntervalBound(-0.5, 60000)").Error, 43);
}

// ---- Numbers and texts ----------------------------------------------------------------

TEST_F(BuiltInsTest, NumbersAsTableOfCases) {
    // The kind is part of the expectation: Ceil and Floor keep Real even for a whole result, while
    // Round without digits and Int give Integer.
    struct Case {
        const char16_t* Text;
        uint16_t Kind;
        double Value;
    };
    // Round without digits takes halves to the even neighbour (2.5 to 2, 3.5 to 4), but with
    // digits 2.25 becomes 2.3. Int cuts towards zero. Ceil and Floor keep only the low 32 bits as
    // a signed number: 5000000001 - 4294967296 = 705032705. BitShr fills with zeros, so -1 shifted
    // by 63 leaves 1; a shift of 64 or a negative one gives 0, and a missing count shifts by 1.
    // Scan counts overlapping matches, hence 2 for 'aa' in 'aaa'.
    const Case cases[] = {
        {u"Round(2.5)", kVariantInteger, 2},
        {u"Round(3.5)", kVariantInteger, 4},
        {u"Round(-2.5)", kVariantInteger, -2},
        {u"Round(2.25, 1)", kVariantReal, 2.3},
        {u"Int(-3.7)", kVariantInteger, -3},
        {u"Frac(-3.75)", kVariantReal, -0.75},
        {u"Abs(-1.5)", kVariantReal, 1.5},
        {u"Ceil(5000000000.5)", kVariantReal, 705032705},
        {u"Floor(-5000000000.5)", kVariantReal, -705032705},
        {u"Ceil(1.2)", kVariantReal, 2},
        {u"Sqrt(9)", kVariantReal, 3},
        {u"Sin(10000000000000000000.0)", kVariantReal, 0},
        {u"TestBit(5, 2)", kVariantInteger, 1},
        {u"TestBit(5, 33)", kVariantInteger, 0},
        // Bit 31, never a negative shift.
        {u"TestBit(-1, -1)", kVariantInteger, 1},
        {u"BitAnd(12, 10)", kVariantInteger, 8},
        {u"BitAndNot(12, 10)", kVariantInteger, 4},
        {u"BitOr(12, 10)", kVariantInteger, 14},
        {u"BitXor(12, 10)", kVariantInteger, 6},
        {u"BitNot(0)", kVariantInteger, -1},
        {u"BitShl(1)", kVariantInteger, 2},
        {u"BitShl(1, 10)", kVariantInteger, 1024},
        {u"BitShr(-1, 63)", kVariantInteger, 1},
        {u"BitShl(1, 64)", kVariantInteger, 0},
        {u"BitShr(8, -1)", kVariantInteger, 0},
        {u"Random(0)", kVariantInteger, 0},
        {u"Random(-5)", kVariantInteger, 0},
        {u"Random(1)", kVariantInteger, 0},
        {u"Length('abc')", kVariantInteger, 3},
        {u"Asc('')", kVariantInteger, 0},
        {u"Asc('A')", kVariantInteger, 65},
        {u"Scan('aa', 'aaa')", kVariantInteger, 2},
        {u"Pos('', 'abc')", kVariantInteger, 0},
        {u"Pos('c', 'abc')", kVariantInteger, 3},
        {u"RealVal('1.5')", kVariantReal, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(rtl::WideToAnsi(c.Text));
        const Outcome o = Exec(c.Text);
        ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
        EXPECT_EQ(o.Value.Kind, c.Kind);
        // The table stores each expected value as a double. The whole numbers used here are exact
        // in that form, so integers are cast back and compared without tolerance; reals allow for
        // rounding.
        if (c.Kind == kVariantInteger) {
            EXPECT_EQ(o.Value.Value, static_cast<int64_t>(c.Value));
        } else {
            EXPECT_DOUBLE_EQ(o.Value.AsFloat(), c.Value);
        }
    }
    // Every float that does not fit its integer is out of range.
    for (const char16_t* text : {u"Round(Exp(700))", u"Int(-Exp(44))", u"DigitStr(3000000000)",
                                 u"Exp(1000)", u"Log(0)", u"Sqrt(-1)"}) {
        // Each text breaks a different limit. Exp(700) fits a double but no 64-bit integer, and
        // Exp(44) is about 1.3e19 against a limit of about 9.2e18. 3000000000 is above the signed
        // 32-bit maximum of 2147483647. Exp(1000) overflows the double itself, and Log(0) and
        // Sqrt(-1) have no finite real result.
        EXPECT_EQ(Exec(text).Error, 43) << rtl::WideToAnsi(text);
    }
    // RealVal reads the engine's literals; another text is no number.
    EXPECT_EQ(Exec(u"RealVal('1,5')").Error, 46);
    EXPECT_EQ(Check(u"RealVal('1,5')").Value.AsFloat(), 0.0);
    // While checking Log and Sqrt give 0; Exp's overflow counts even then.
    EXPECT_EQ(Check(u"Log(0)").Error, 0);
    EXPECT_EQ(Check(u"Sqrt(-1)").Error, 0);
    EXPECT_EQ(Check(u"Exp(1000)").Error, 43);
}

TEST_F(BuiltInsTest, TextsAsTableOfCases) {
    // Chr takes the remainder by 65535 and keeps the sign: 65535 gives 0, 65536 gives 1, and -1
    // stays -1, which is 0xFFFF as a character. SubPath starts one character after the beginning
    // of the match, not after its end, and returns the whole path without a match. FillStr repeats
    // its filler up to the length, here 2 + 5 characters for 7, and cuts a text that is longer.
    const struct {
        const char16_t* Text;
        // A string object rather than a pointer, because the result of Chr(65535) is one NUL
        // character; read as a C string it would look empty.
        std::u16string Expected;
    } cases[] = {
        {u"Chr(65535)", std::u16string(1, u'\0')},
        {u"Chr(65536)", u"\u0001"},
        {u"Chr(-1)", u"\uFFFF"},
        {u"Chr(65)", u"A"},
        {u"SubPath('C:\\data\\x', 'data')", u"ata\\x"},
        {u"SubPath('C:\\data\\x', 'nix')", u"C:\\data\\x"},
        {u"FillStr('ab', 'xy', 7)", u"abxyxyx"},
        {u"FillStr('abcdef', 'x', 3)", u"abc"},
        {u"FillStr('abc')", u"abc"},
        {u"FillStr('abc', 'x', 0)", u""},
        {u"NTimes('ab', 3)", u"ababab"},
        {u"NTimes('ab', -1)", u""},
        {u"HexStr(-1)", u"FFFFFFFF"},
        {u"HexStr(255, 4)", u"00FF"},
        {u"Str(3.14159, 8, 2)", u"    3,14"},
        {u"Str(1234567.891, 1, 2, '.', ' ', ',')", u"1.234.567,89"},
        {u"Str(42, 5, 0, '', '*')", u"***42"},
        {u"Str(Status)", u"erledigt"},
        {u"Str(Status + 0)", u"2"},
        {u"Str(NULL)", u""},
        {u"LeftStr('abcdef', 2)", u"ab"},
        {u"RightStr('abcdef', 2)", u"ef"},
        {u"RightStr('abc', 9)", u"abc"},
        {u"LeftStr('abc', -1)", u""},
        {u"LTrim('  ab  ')", u"ab  "},
        {u"RTrim('abxx', 'x')", u"ab"},
        {u"Exchange('a-b-c', '-', '+')", u"a+b+c"},
        {u"ToHtml('<M\u00FCller>')", u"&lt;M&uuml;ller&gt;"},
        {u"Upper('stra\u00DFe')", u"STRA\u00DFE"},
        {u"Lower('\u00C4RGER')", u"\u00E4rger"},
        {u"DigitStr(305)", u"three*zero*five"},
    };
    // For Str the arguments after the value are width, decimals, group character, filler and
    // decimal character. The width is a minimum: 3,14 is padded to 8 characters, but 1.234.567,89
    // is written in full despite a width of 1. Str(Status) gives the label of the field's value,
    // and adding 0 turns it into a plain number, so the digit 2 appears.
    for (const auto& c : cases) EXPECT_EQ(Text(c.Text), c.Expected) << rtl::WideToAnsi(c.Text);
    // A text is not converted silently; the error text names the failed conversion, from and to.
    EXPECT_EQ(Exec(u"Str('x')").Error, 44);
    EXPECT_EQ(Exec(u"Str('x')").Text, u"String->Real");
    // NewGuid: 38 characters, all zero while checking.
    EXPECT_EQ(Text(u"NewGuid").size(), 38u);
    EXPECT_EQ(Check(u"NewGuid").Value.Str, u"{00000000-0000-0000-0000-000000000000}");
    // A result beyond the platform's string length is out of range.
    EXPECT_EQ(Exec(u"NTimes('ab', 2000000000)").Error, 43);
    EXPECT_EQ(Exec(u"FillStr('a', 'b', 3000000000)").Error, 43);
}

TEST_F(BuiltInsTest, BitOperationsOnMarkArrays) {
    // The bound is the highest index, so 15 means 16 elements. A mark takes one bit, and 16 bits
    // fit in 2 bytes.
    TZadArrayShape marks;
    marks.Rank = 1;
    marks.Bounds[0] = 15;
    marks.DataSize = 2;
    // Copied from the mark array so that the number of elements is the same. The later refusal of
    // this array then comes from its element type and not from its length.
    TZadArrayShape numbers = marks;
    numbers.ElementSize = 8;
    numbers.DataSize = 16 * 8;
    TZadVariables& variables = services_.Variables;
    const auto a = static_cast<uint16_t>(variables.AddArray("Links1", false, marks, kVarTypeMarks));
    const auto b =
        static_cast<uint16_t>(variables.AddArray("Rechts1", false, marks, kVarTypeMarks));
    const auto n =
        static_cast<uint16_t>(variables.AddArray("Zahlen", false, numbers, kVariantInteger));
    ASSERT_GT(a, 0);
    ASSERT_GT(n, 0);
    // Returns a reference to the live bytes of the array, so a test can set marks directly and see
    // what the evaluated code wrote. The variable must really be an array, since the cast is not
    // checked for null.
    const auto data = [&](uint16_t v) -> std::vector<uint8_t>& {
        return dynamic_cast<TZadArrayVariable*>(services_.Variables.GetVariable(v))
            ->Value()
            ->Data();
    };
    data(a)[0] = 0b1100;
    data(b)[0] = 0b1010;
    // Source texts do not reach arrays by name yet: the code is assembled.
    // 251 u16 rank without "[" is the bare array.
    const auto bitCall = [](uint8_t number, uint16_t first, CodeBuilder second) {
        CodeBuilder code;
        code.Op(kFamilyMisc).Op(number).Op(kOpOpenParen).Op(kOpArrayElement);
        code.Op(static_cast<uint8_t>(first)).Op(static_cast<uint8_t>(first >> 8)).Op(1);
        return code.Op(kOpComma).Append(second).Op(kOpCloseParen);
    };
    const auto array = [](uint16_t v) {
        return C()
            .Op(kOpArrayElement)
            .Op(static_cast<uint8_t>(v))
            .Op(static_cast<uint8_t>(v >> 8))
            .Op(1);
    };
    constexpr uint8_t kBitAnd = 0x44, kBitAndNot = 0x46, kBitOr = 0x47;
    // The operation writes into its first array and itself returns 0. Each call therefore
    // continues from the last result: 1100 and 1010 give 1000, or with 1010 gives 1010, and
    // removing the bits of 1010 leaves 0.
    Outcome o = Exec(std::string_view(bitCall(kBitAnd, a, array(b)).Bytes()));
    ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
    EXPECT_EQ(o.Value.Value, 0);
    EXPECT_EQ(data(a)[0], 0b1000);
    EXPECT_EQ(Exec(std::string_view(bitCall(kBitOr, a, array(b)).Bytes())).Error, 0);
    EXPECT_EQ(data(a)[0], 0b1010);
    EXPECT_EQ(Exec(std::string_view(bitCall(kBitAndNot, a, array(b)).Bytes())).Error, 0);
    EXPECT_EQ(data(a)[0], 0);
    // Two different refusals: an array with another element type gives 44, a plain integer in
    // place of the array gives 51.
    EXPECT_EQ(Exec(std::string_view(bitCall(kBitAnd, a, array(n)).Bytes())).Error, 44);
    EXPECT_EQ(Exec(std::string_view(bitCall(kBitAnd, a, C().Int(1)).Bytes())).Error, 51);
    // While checking nothing changes.
    data(a)[0] = 0b1100;
    // The marks were set again just before, because the earlier calls had left 0. An executed
    // BitAnd would turn 1100 into 1000, so an unchanged 1100 shows that checking does not write.
    EXPECT_EQ(Check(std::string_view(bitCall(kBitAnd, a, array(b)).Bytes())).Error, 0);
    EXPECT_EQ(data(a)[0], 0b1100);
}

// ---- System ----------------------------------------------------------------------------

TEST_F(BuiltInsTest, StringAndSystemConversions) {
    // In Soundex a vowel separates equal codes and an h does not. Tymczak is T, m = 5, cz = 2
    // once, then k = 2 after the a: T522. In Ashcraft s and c share one 2 across the h, followed
    // by r = 6 and f = 1: A261. Swap exchanges the parts around ^ and leaves a text without it
    // alone. TestLn trims and adds a line end, but a blank text stays empty. ValStr evaluates its
    // argument as an expression, so 'Name' gives the field's content.
    const struct {
        const char16_t* Text;
        std::u16string Expected;
    } cases[] = {
        {u"Soundex('Robert')", u"R163"},
        {u"Soundex('Rupert')", u"R163"},
        {u"Soundex('Tymczak')", u"T522"},
        {u"Soundex('Ashcraft')", u"A261"},
        {u"Soundex('')", u""},
        {u"Swap('A^B')", u"B^A"},
        {u"Swap('AB')", u"AB"},
        {u"TestLn('  Zeile  ')", u"Zeile\r\n"},
        {u"TestLn('   ')", u""},
        {u"OemToAnsi(Chr(132))", u"\u00E4"},
        {u"AnsiToOem('\u00E4')", u"\u0084"},
        {u"ValStr('Name')", u"Robert"},
        {u"ValStr('')", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(Text(c.Text), c.Expected) << rtl::WideToAnsi(c.Text);
    // Function 31 has no word of its own: assembled code.
    const CodeBuilder html =
        C().Op(kFamilyString).Op(31).Op(kOpOpenParen).Str(u"<b>a &lt; b &x;</b>").Op(kOpCloseParen);
    Outcome o = Exec(std::string_view(html.Bytes()));
    // Tags are dropped and &lt; is decoded, while the unknown &x; stays as it is.
    EXPECT_EQ(o.Value.Str, u"a < b &x;");
    const CodeBuilder encode =
        C().Op(kFamilyString).Op(36).Op(kOpOpenParen).Str(u"\"&\u00E9").Op(kOpCloseParen);
    EXPECT_EQ(Exec(std::string_view(encode.Bytes())).Value.Str, u"&quot;&amp;&eacute;");
}

TEST_F(BuiltInsTest, ValEvaluatesTextInItsMode) {
    Outcome o = Exec(u"Val('1+2')");
    ASSERT_EQ(o.Error, 0) << rtl::WideToAnsi(o.Text);
    // The text is compiled and evaluated at run time, and the result keeps the kind of the inner
    // expression: Integer here, Real for the field Preis below, where 2.5 * 2 is 5.
    EXPECT_EQ(o.Value.Kind, kVariantInteger);
    EXPECT_EQ(o.Value.Value, 3);
    o = Exec(u"Val('Preis * 2')");
    EXPECT_DOUBLE_EQ(o.Value.AsFloat(), 5.0);
    o = Exec(u"Val('')");
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    EXPECT_EQ(o.Value.AsFloat(), 0.0);
    // An error inside the evaluated text comes out as the error of the outer expression.
    o = Exec(u"Val('1+')");
    EXPECT_EQ(o.Error, 41);
    // Not executing: Real 0, nothing compiled.
    o = Cond(u"Val('1+2')");
    EXPECT_EQ(o.Value.Kind, kVariantReal);
    EXPECT_EQ(o.Value.AsFloat(), 0.0);
    // Val inside a comparison of a condition.
    std::string code = Compiled(u"Val('Preis') > 2");
    int16_t error = 0;
    // Here Val is an operand of a comparison and not the whole expression, so the inner evaluation
    // must leave the outer one able to continue: 2.5 > 2 holds.
    EXPECT_TRUE(Holds(code, kModeExecute, error, 1));
    EXPECT_EQ(error, 0);
}

TEST_F(BuiltInsTest, HostEventsAndTheirAbsence) {
    // Without hooks: 0 and "".
    for (const char16_t* text :
         {u"GetPara('x')", u"Compile('m')", u"InitFont('f')", u"SetPara('x')"}) {
        // A host callback that is not set must be skipped rather than called, and its function
        // then yields the neutral value without an error. This loop has to run before the
        // callbacks are assigned below.
        const Outcome o = Exec(text);
        EXPECT_EQ(o.Error, 0) << rtl::WideToAnsi(text);
        EXPECT_EQ(o.Value.Value, 0) << rtl::WideToAnsi(text);
    }
    EXPECT_EQ(Text(u"TestKeys('')"), u"");
    std::vector<std::string> paras;
    // SetPara is written with one argument in the source texts, so the flag of 1 is the default
    // the engine passes on. The callback records each text for the comparison at the end.
    solver_->Host.SetPara = [&](std::string_view text, int32_t flag) {
        paras.emplace_back(text);
        EXPECT_EQ(flag, 1);
    };
    solver_->Host.GetPara = [](std::string_view name) -> int64_t { return name == "x" ? 7 : 0; };
    solver_->Host.TestKeys = [](std::u16string_view allowed) -> WideString {
        return allowed.find(u'j') != std::u16string_view::npos ? u"j" : u"";
    };
    // The callback returns nothing, so the value of SetPara stays 0 even when the host was called.
    EXPECT_EQ(Exec(u"SetPara('Druck')").Value.Value, 0);
    EXPECT_EQ(Exec(u"GetPara('x')").Value.Value, 7);
    EXPECT_EQ(Text(u"TestKeys('jn')"), u"j");
    // While checking the host hears nothing.
    EXPECT_EQ(Check(u"SetPara('Pruefung')").Value.Value, 0);
    EXPECT_EQ(Check(u"GetPara('x')").Value.Value, 0);
    // Since a checked SetPara also gives 0, only the recorded texts show that 'Pruefung' never
    // reached the host.
    EXPECT_EQ(paras, std::vector<std::string>{"Druck"});
    // The environment.
    setenv("BELVORA_TEST_VALUE", "42", 1);
    EXPECT_EQ(Text(u"GetEnv('BELVORA_TEST_VALUE')"), u"42");
    // The variable is still set at this point, so the empty result comes from checking and not
    // from a missing value.
    EXPECT_EQ(Check(u"GetEnv('BELVORA_TEST_VALUE')").Value.Str, u"");
    unsetenv("BELVORA_TEST_VALUE");
    // Index 0 is the program itself and must give some text; an index beyond the arguments gives
    // an empty text, not an error.
    EXPECT_FALSE(Text(u"ParamStr(0)").empty());
    EXPECT_EQ(Text(u"ParamStr(9999)"), u"");
}

TEST_F(BuiltInsTest, FilesAndFolders) {
    testsupport::TempDir dir;
    const std::string base = dir.path().string();
    const auto name = [&](std::string_view leaf) {
        return rtl::Utf8ToWide(base + "/" + std::string(leaf));
    };
    // Builds the source text of a call with the path as a literal in single quotes, so a path used
    // here must not contain such a quote itself.
    const auto call = [&](std::u16string_view function, std::u16string_view path) {
        return u"" + WideString(function) + u"('" + WideString(path) + u"')";
    };
    std::filesystem::create_directory(base + "/voll");
    std::ofstream(base + "/voll/datei.txt") << "x";
    struct Case {
        const char16_t* Function;
        const char* Leaf;
        int64_t Value;
    };
    // The cases share one folder and depend on their order: 'neu' is created before it is removed.
    // Success is 0 for the operations that change something, and an error is an ordinary value
    // rather than an evaluation error. RemDir tells a folder that is not empty (1) from a missing
    // one (2), and that refusal keeps 'voll' and its file for the steps below. GetSize gives -1
    // for a missing file, so that it differs from an empty one.
    const Case cases[] = {
        {u"IsFile", "voll/datei.txt", 1},
        {u"IsFile", "voll", 0},
        {u"GetSize", "voll/datei.txt", 1},
        {u"GetSize", "nichts.txt", -1},
        {u"RemDir", "voll", 1},
        {u"RemDir", "fehlt", 2},
        {u"MakeDir", "voll", 1},
        {u"MakeDir", "neu", 0},
        {u"RemDir", "neu", 0},
        {u"ChDir", "fehlt", 1},
        {u"DelFile", "nichts.txt", 2},
    };
    for (const Case& c : cases) {
        const std::u16string text = call(c.Function, name(c.Leaf));
        const Outcome o = Exec(text);
        EXPECT_EQ(o.Error, 0) << rtl::WideToAnsi(text);
        EXPECT_EQ(o.Value.Value, c.Value) << rtl::WideToAnsi(text);
    }
    // While checking nothing on disk changes.
    EXPECT_EQ(Check(call(u"DelFile", name("voll/datei.txt"))).Value.Value, 0);
    EXPECT_EQ(Check(call(u"MakeDir", name("neu2"))).Value.Value, 0);
    EXPECT_TRUE(std::filesystem::exists(base + "/voll/datei.txt"));
    EXPECT_FALSE(std::filesystem::exists(base + "/neu2"));
    EXPECT_EQ(Exec(call(u"DelFile", name("voll/datei.txt"))).Value.Value, 0);
    EXPECT_FALSE(std::filesystem::exists(base + "/voll/datei.txt"));

    // ChDir changes the process's folder; GetDir(0) names it.
    const std::filesystem::path before = std::filesystem::current_path();
    // Puts the working folder back on every way out of the test, as later tests share the process.
    // It is declared after the temporary folder and so destroyed first, which means the process
    // has left that folder before its object goes away.
    struct TRestore {
        std::filesystem::path Folder;
        ~TRestore() { std::filesystem::current_path(Folder); }
    } restore{before};
    EXPECT_EQ(Exec(call(u"ChDir", name("voll"))).Value.Value, 0);
    // The path is made canonical because the system reports the working folder with links
    // resolved, and a temporary folder may be reached through one. The trip through code page 1252
    // gives the expected text the same character set as the engine's.
    EXPECT_EQ(
        Text(u"GetDir(0)"),
        rtl::AnsiToWide(rtl::Utf8ToCp1252(std::filesystem::canonical(base + "/voll").string())));
    EXPECT_EQ(Text(u"GetDir(3)"), u"");
    EXPECT_EQ(Check(u"GetDir(0)").Value.Str, u"");
}

}  // namespace
}  // namespace zad::languagetest
