/*
 * Checks the solver's arithmetic and its conversions between value kinds, mostly through tables of
 * cases. The short makers build the operands, RunCases sends each row through Apply to the
 * matching solver method, and RunConvert does the same for Convert. A row expects either result 0
 * and a value or an error code and the text left in LastErrorText. In that text the kind that
 * could not be converted comes first and the wanted kind second, which for the operators means
 * right operand, then left.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/language/solver.h"
#include "engine/storage/zad_date.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/exceptions.h"
#include "tests/support/fake_solver.h"

using namespace zad;
using testsupport::FakeSolver;

namespace {

// The edges of the 64-bit range, used to tell where integer results wrap and where they are
// reported as errors.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();

TZadVariant I(int64_t v) {
    TZadVariant x;
    x.SetInteger(v);
    return x;
}
TZadVariant R(double v) {
    TZadVariant x;
    x.SetFloat(v);
    return x;
}
TZadVariant S(std::u16string_view v) {
    TZadVariant x;
    x.SetString(v);
    return x;
}
// A time of day.
TZadVariant T(int h, int m, int s = 0) {
    TZadVariant x;
    // Ticks since midnight, without a range check, so the caller has to pass a valid time.
    x.SetTime(h * kTicksPerHour + m * kTicksPerMinute + s * kTicksPerSecond);
    return x;
}
// Counts days so that 1 January of year 1 is 367: day 1 is 1 January of year 0, which has 366
// days. The expected values further down rest on this.
int32_t Day(int y, int m, int d) {
    return DateToDayNumber(PackDate(y, m, d));
}
TZadVariant D(int y, int m, int d) {
    TZadVariant x;
    x.SetDate(Day(y, m, d));
    return x;
}
// The last argument is milliseconds, not seconds, so DT(2024, 3, 5, 18, 1, 2) is 18:01:00.002.
// Hours and minutes are turned into milliseconds first: 18 hours are 64800000.
TZadVariant DT(int y, int m, int d, int h = 0, int mi = 0, int ms = 0) {
    TZadVariant x;
    x.SetDateTime(MakeTimeStamp(PackDate(y, m, d), ((h * 60 + mi) * 60) * 1000 + ms));
    return x;
}
TZadVariant Null() {
    TZadVariant x;
    x.SetNull();
    return x;
}
TZadVariant Obj(uint16_t kind, int32_t handle) {
    TZadVariant x;
    x.SetObject(kind, handle);
    return x;
}

// The kind is printed as a number before the text, so that an Integer 5 and a Real 5 can be told
// apart in a failure message.
std::string Show(const TZadVariant& v) {
    return std::to_string(v.Kind) + ":" + v.ToText();
}

// Same kind and the same value; Reals within a relative 1e-12.
::testing::AssertionResult SameValue(const TZadVariant& actual, const TZadVariant& expected) {
    bool same = actual.Kind == expected.Kind;
    if (same) {
        switch (actual.Kind) {
            case kVariantReal: {
                const double a = actual.AsFloat();
                const double e = expected.AsFloat();
                // The equality test comes first because the tolerance shrinks to 0 when 0 is
                // expected. A NaN fails both tests and so matches nothing, itself included.
                same = a == e || std::fabs(a - e) <= 1e-12 * std::fabs(e);
                break;
            }
            case kVariantString:
                same = actual.Str == expected.Str;
                break;
            default:
                // Aux is compared as well, since an object reference keeps its handle there.
                same = actual.Value == expected.Value && actual.Aux == expected.Aux;
        }
    }
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << Show(actual) << " instead of " << Show(expected);
}

enum class Op { Add, Subtract, Multiply, Divide, Div, Mod };

// Rows that expect an error leave the value empty, and rows that expect a value leave out the
// text.
struct OpCase {
    const char* name;
    TZadVariant left;
    Op op;
    TZadVariant right;
    int16_t result;
    TZadVariant expected;       // checked when result is 0
    std::u16string text = u"";  // LastErrorText, checked when result is not 0
};

int16_t Apply(TZadSolver& solver, const OpCase& c, TZadVariant& out) {
    switch (c.op) {
        case Op::Add:
            // Add and Subtract change their left operand in place, so the row's left value is
            // copied first and stays intact for the failure message. The other four write to a
            // separate result.
            out = c.left;
            return solver.Add(out, c.right);
        case Op::Subtract:
            out = c.left;
            return solver.Subtract(out, c.right);
        case Op::Multiply:
            return solver.Multiply(c.left, c.right, out);
        case Op::Divide:
            return solver.Divide(c.left, c.right, out);
        case Op::Div:
            return solver.IntDivide(c.left, c.right, out);
        case Op::Mod:
            return solver.Modulo(c.left, c.right, out);
    }
    // Reached for no named operation; it gives the function a result on each path.
    return 0;
}

void RunCases(TZadSolver& solver, std::initializer_list<OpCase> cases) {
    for (const OpCase& c : cases) {
        TZadVariant out;
        // A text from an earlier call must not pass for the expected one. Rows that expect an
        // error with an empty text thereby also show that the solver clears it.
        solver.LastErrorText = u"stale";
        const int16_t result = Apply(solver, c, out);
        EXPECT_EQ(result, c.result) << c.name;
        // If the codes differ, neither value nor text is compared, so a wrong code is reported
        // once and not followed by misleading messages.
        if (result == 0 && c.result == 0) {
            EXPECT_TRUE(SameValue(out, c.expected)) << c.name;
        } else if (result == c.result) {
            EXPECT_EQ(solver.LastErrorText, c.text) << c.name;
        }
    }
}

}  // namespace

// The left kind steers the result. An integer plus a time counts whole minutes, 10 + 90 = 100 for
// 01:30:59, while a real keeps the seconds, 1.0 + 1.5 = 2.5. A date and time on the right is the
// exception: a number plus such a value gives a date and time, so 2 days after 28 February 2024,
// 13:00 is 1 March, across the leap day.
TEST(SolverOperators, AddAcrossTypes) {
    FakeSolver solver;
    // Built by hand because an OLE value has no maker above. A null pointer is enough: the row
    // checks that the left side comes back untouched with result 0.
    TZadVariant ole;
    ole.SetOleObject(nullptr);
    // Integers wrap around at the 64-bit limits without an error, but a real sum beyond the double
    // range gives -43. A null on either side makes the result null, even next to a string. A kind
    // mismatch gives -44.
    RunCases(
        solver,
        {
            {"int+int", I(5), Op::Add, I(7), 0, I(12)},
            {"int+real", I(5), Op::Add, R(1.5), 0, R(6.5)},
            {"real+int", R(1.5), Op::Add, I(5), 0, R(6.5)},
            {"real+real", R(0.25), Op::Add, R(0.5), 0, R(0.75)},
            {"wraps up", I(kMax), Op::Add, I(1), 0, I(kMin)},
            {"wraps down", I(kMin), Op::Add, I(-1), 0, I(kMax)},
            {"int+time: whole minutes", I(10), Op::Add, T(1, 30, 59), 0, I(100)},
            {"real+time: fractional minutes", R(1.0), Op::Add, T(0, 1, 30), 0, R(2.5)},
            {"int+date: day number", I(1), Op::Add, D(2024, 3, 5), 0, I(Day(2024, 3, 5) + 1)},
            {"int+datetime", I(2), Op::Add, DT(2024, 2, 28, 13), 0, DT(2024, 3, 1, 13)},
            {"real+datetime", R(0.5), Op::Add, DT(2024, 3, 5, 6), 0, DT(2024, 3, 5, 18)},
            {"string+string", S(u"ab"), Op::Add, S(u"c"), 0, S(u"abc")},
            {"string+int", S(u"ab"), Op::Add, I(1), -44, {}, u"Integer->String"},
            {"int+string", I(1), Op::Add, S(u"ab"), -44, {}, u"String->Integer"},
            {"null left", Null(), Op::Add, I(1), 0, Null()},
            {"null right", S(u"x"), Op::Add, Null(), 0, Null()},
            {"time+time", T(1, 0), Op::Add, T(2, 0), -44, {}, u"Time->Time"},
            {"date+date", D(2024, 1, 1), Op::Add, D(2024, 1, 2), -44, {}, u"Date->Date"},
            {"object left", Obj(kVariantObject, 1), Op::Add, I(1), -44, {}, u"Integer->Object"},
            {"ole left stays", ole, Op::Add, I(1), 0, ole},
            {"empty left stays", TZadVariant{}, Op::Add, I(1), 0, TZadVariant{}},
            {"real overflow", R(1e308), Op::Add, R(1e308), -43, {}, u""},
        });
}

// A time stays within one day, and numbers count as minutes. 23:30 is minute 1410; plus 45 makes
// 1455, less 1440 leaves 15, or 00:15. Going below midnight adds a day instead: 0 - 1.5 becomes
// 1438.5, or 23:58:30. The difference of two times is no time but a real number of minutes.
TEST(SolverOperators, TimeOfDayWrapsWithinTheDay) {
    FakeSolver solver;
    RunCases(solver,
             {
                 {"23:30 + 45", T(23, 30), Op::Add, I(45), 0, T(0, 15)},
                 {"00:10 - 20", T(0, 10), Op::Subtract, I(20), 0, T(23, 50)},
                 {"+ 0.5 minutes", T(10, 0), Op::Add, R(0.5), 0, T(10, 0, 30)},
                 {"- 1.5 minutes", T(0, 0), Op::Subtract, R(1.5), 0, T(23, 58, 30)},
                 {"+ three days and 5", T(8, 0), Op::Add, I(3 * 1440 + 5), 0, T(8, 5)},
                 {"+ -90", T(1, 0), Op::Add, I(-90), 0, T(23, 30)},
                 {"+ a whole day", T(12, 0), Op::Add, I(1440), 0, T(12, 0)},
                 {"+ huge real", T(0, 0), Op::Add, R(1e300), -43, {}, u""},
                 {"time - time", T(10, 30), Op::Subtract, T(9, 0), 0, R(90.0)},
                 {"time - date", T(10, 30), Op::Subtract, D(2024, 1, 1), -44, {}, u"Date->Time"},
             });
}

// The minutes must be reduced to one day before they are turned into ticks, since the product
// would overflow. Going through a double would not help either: its 53 bits can't hold the low
// digits of such a number.
TEST(SolverOperators, HugeMinutesReduceExactly) {
    FakeSolver solver;
    TZadVariant t = T(0, 0);
    ASSERT_EQ(solver.Add(t, I(kMax)), 0);
    // The remainder is 1087 minutes, so the time is 18:07.
    EXPECT_EQ(t.Value, (kMax % 1440) * kTicksPerMinute);
    t = T(0, 0);
    ASSERT_EQ(solver.Add(t, I(kMin)), 0);
    // The remainder of a negative number is negative in C++, here -1088, so one day is added to
    // reach 352 minutes, or 05:52.
    EXPECT_EQ(t.Value, kTicksPerDay + (kMin % 1440) * kTicksPerMinute);
}

// Numbers count as days. A plain date has no room for a fraction, so a real is rounded first,
// halves to the even number: 1.5 and 2.5 both add 2 days, and 0.4 subtracts none. A date with time
// keeps the fraction, so 0.5 adds 12 hours. Reals too large for a day count, and NaN, give -43.
TEST(SolverOperators, DatesAndTimeStamps) {
    FakeSolver solver;
    // Differences depend on the left kind. Two dates give whole days, 366 here because 29 February
    // 2024 lies between them. Two time stamps give days as a real. An integer minus a time stamp
    // gives milliseconds: one hour is 3600000. A real minus a time stamp is a time stamp again:
    // 400.5 - 367 = 33.5, which is noon on 2 February of year 0.
    RunCases(
        solver,
        {
            {"date + 1", D(2024, 2, 28), Op::Add, I(1), 0, D(2024, 2, 29)},
            {"date + 1.5 rounds to even", D(2024, 1, 1), Op::Add, R(1.5), 0, D(2024, 1, 3)},
            {"date + 2.5 rounds to even", D(2024, 1, 1), Op::Add, R(2.5), 0, D(2024, 1, 3)},
            {"date - 1", D(2024, 3, 1), Op::Subtract, I(1), 0, D(2024, 2, 29)},
            {"date - 0.4", D(2024, 3, 1), Op::Subtract, R(0.4), 0, D(2024, 3, 1)},
            {"date - date", D(2024, 3, 1), Op::Subtract, D(2023, 3, 1), 0, I(366)},
            {"date + huge real", D(2024, 3, 1), Op::Add, R(1e19), -43, {}, u""},
            {"date + nan", D(2024, 3, 1), Op::Add, R(std::nan("")), -43, {}, u""},
            {"datetime + 0.5", DT(2024, 3, 5, 6), Op::Add, R(0.5), 0, DT(2024, 3, 5, 18)},
            {"datetime + 1", DT(2024, 12, 31, 23), Op::Add, I(1), 0, DT(2025, 1, 1, 23)},
            {"datetime - 1", DT(2025, 1, 1, 1), Op::Subtract, I(1), 0, DT(2024, 12, 31, 1)},
            {"datetime - 0.25", DT(2025, 1, 1, 1), Op::Subtract, R(0.25), 0, DT(2024, 12, 31, 19)},
            {"datetime + huge real", DT(2025, 1, 1), Op::Add, R(1e300), -43, {}, u""},
            {"datetime - datetime", DT(2024, 3, 2, 12), Op::Subtract, DT(2024, 3, 1), 0, R(1.5)},
            {"datetime - date", DT(2024, 3, 2, 6), Op::Subtract, D(2024, 3, 1), 0, R(1.25)},
            {"datetime - time", DT(2024, 3, 2), Op::Subtract, T(1, 0), -44, {}, u"Time->DateTime"},
            {"int - datetime: ms", I(Day(2024, 3, 2)), Op::Subtract, DT(2024, 3, 1, 23), 0,
             I(3600000)},
            {"real - datetime", R(400.5), Op::Subtract, DT(1, 1, 1), 0,
             DT(0, 2, 2, 12)},  // day 33.5
            {"int - time", I(100), Op::Subtract, T(1, 0), 0, I(40)},
            {"int - date", I(Day(2024, 3, 2)), Op::Subtract, D(2024, 3, 1), 0, I(1)},
            {"real - date", R(0.5), Op::Subtract, D(1, 1, 1), 0, R(0.5 - 367)},
            {"string - string", S(u"a"), Op::Subtract, S(u"a"), -44, {}, u"String->String"},
            {"wraps", I(kMin), Op::Subtract, I(1), 0, I(kMax)},
        });
}

// Integer products wrap: twice the largest value is 2 to the 64th less 2, which reads as -2. The
// operands are not treated alike, as a string on the left is a mismatch but one on the right
// counts as 0 and gives a Real. Null is looked at before the kinds, so null times a string is null
// and not an error.
TEST(SolverOperators, MultiplyAndDivide) {
    FakeSolver solver;
    // Divide yields a Real even for two integers, 1 / 4 = 0.25. A divisor of NaN is reported like
    // a zero divisor with -178, while a quotient that is too large gives -43.
    RunCases(solver, {
                         {"3*4", I(3), Op::Multiply, I(4), 0, I(12)},
                         {"2*1.5", I(2), Op::Multiply, R(1.5), 0, R(3.0)},
                         {"wraps", I(kMax), Op::Multiply, I(2), 0, I(-2)},
                         {"min*-1 wraps", I(kMin), Op::Multiply, I(-1), 0, I(kMin)},
                         {"string left", S(u"x"), Op::Multiply, I(2), -44, {}, u""},
                         {"string right counts as 0", I(2), Op::Multiply, S(u"x"), 0, R(0.0)},
                         {"overflow", R(1e308), Op::Multiply, I(10), -43, {}, u""},
                         {"null", Null(), Op::Multiply, S(u"x"), 0, Null()},
                         {"1/4", I(1), Op::Divide, I(4), 0, R(0.25)},
                         {"1/0", I(1), Op::Divide, I(0), -178, {}, u""},
                         {"1/0.0", I(1), Op::Divide, R(0.0), -178, {}, u""},
                         {"1/nan", I(1), Op::Divide, R(std::nan("")), -178, {}, u""},
                         {"string/1", S(u"a"), Op::Divide, I(1), -44, {}, u"Integer->String"},
                         {"1/time", I(1), Op::Divide, T(1, 0), -44, {}, u"Time->Integer"},
                         {"overflow", R(1e308), Op::Divide, R(1e-10), -43, {}, u""},
                     });
}

// Division cuts towards zero and the remainder takes the sign of the left operand: -7 div 2 is -3
// and -7 mod 2 is -1. Reals are rounded to integers first, halves to the even number, so 7.5 div 2
// is 8 div 2 = 4, and 7.5 mod 2.5 is 8 mod 2 = 0.
TEST(SolverOperators, DivAndMod) {
    FakeSolver solver;
    // A divisor of 0.0 gives -178, but 0.4, which becomes 0 by rounding, gives -43. The smallest
    // integer divided by -1 has no 64-bit result, so both div and mod report -43. A huge real is
    // held at 2147483647, hence 1073741823 after halving, whereas an integer operand next to a
    // real keeps its full range.
    RunCases(solver, {
                         {"7 div 2", I(7), Op::Div, I(2), 0, I(3)},
                         {"-7 div 2", I(-7), Op::Div, I(2), 0, I(-3)},
                         {"-7 mod 2", I(-7), Op::Mod, I(2), 0, I(-1)},
                         {"7 mod -2", I(7), Op::Mod, I(-2), 0, I(1)},
                         {"7 div 0", I(7), Op::Div, I(0), -178, {}, u""},
                         {"7 mod 0", I(7), Op::Mod, I(0), -178, {}, u""},
                         {"7.5 div 2", R(7.5), Op::Div, I(2), 0, I(4)},
                         {"7 div 2.4", I(7), Op::Div, R(2.4), 0, I(3)},
                         {"7.5 mod 2.5", R(7.5), Op::Mod, R(2.5), 0, I(0)},  // 8 mod 2
                         {"7 div 0.0", I(7), Op::Div, R(0.0), -178, {}, u""},
                         {"7 div 0.4", I(7), Op::Div, R(0.4), -43, {}, u""},
                         {"7 div nan", I(7), Op::Div, R(std::nan("")), -43, {}, u""},
                         {"min div -1", I(kMin), Op::Div, I(-1), -43, {}, u""},
                         {"min mod -1", I(kMin), Op::Mod, I(-1), -43, {}, u""},
                         {"min div -1.0", I(kMin), Op::Div, R(-1.0), -43, {}, u""},
                         {"min div 2.0", I(kMin), Op::Div, R(2.0), 0, I(kMin / 2)},
                         {"huge real is clamped", R(1e20), Op::Div, I(2), 0, I(1073741823)},
                         {"7 div string", I(7), Op::Div, S(u"2"), -44, {}, u"String->Integer"},
                         {"string div 2 reads 0", S(u"9"), Op::Div, I(2), 0, I(0)},
                         {"null", I(7), Op::Mod, Null(), 0, Null()},
                     });
}

// In strict mode div and mod refuse a real operand on either side, even a whole one such as 2.0,
// instead of rounding it. Divide still takes reals.
TEST(SolverOperators, StrictModeTakesOnlyIntegers) {
    FakeSolver solver;
    EXPECT_EQ(solver.SetStrictMode(1), 0);
    RunCases(solver, {
                         {"7.5 div 2", R(7.5), Op::Div, I(2), -44, {}, u"Integer->Real"},
                         {"7 div 2.0", I(7), Op::Div, R(2.0), -44, {}, u"Real->Integer"},
                         {"7.5 mod 2", R(7.5), Op::Mod, I(2), -44, {}, u"Integer->Real"},
                         {"7 div 0 still", I(7), Op::Div, I(0), -178, {}, u""},
                         {"7 div 2", I(7), Op::Div, I(2), 0, I(3)},
                         {"real division unaffected", R(7.5), Op::Divide, I(2), 0, R(3.75)},
                     });
    // The call returns the mode that was set before, so a caller can restore it later.
    EXPECT_EQ(solver.SetStrictMode(0), 1);
    EXPECT_EQ(solver.StrictMode, 0);
}

// The same variant serves as operand and result, so the solver has to read both operands before it
// writes. Otherwise the string would be appended to a text that is already changing.
TEST(SolverOperators, OperandMayBeTheResult) {
    FakeSolver solver;
    TZadVariant x = I(6);
    ASSERT_EQ(solver.Multiply(x, x, x), 0);
    EXPECT_EQ(x.Value, 36);
    TZadVariant s = S(u"ab");
    ASSERT_EQ(solver.Add(s, s), 0);
    EXPECT_EQ(s.Str, u"abab");
    TZadVariant stamp = DT(2024, 1, 1, 12);
    // The kind changes from a time stamp to a Real here. If it were written too early, the right
    // operand would be read with the wrong kind.
    ASSERT_EQ(solver.Subtract(stamp, stamp), 0);
    EXPECT_TRUE(SameValue(stamp, R(0.0)));
}

// ---- Convert ---------------------------------------------------------------------

namespace {

// The null flag comes last and defaults to false, so most rows can leave it out.
struct ConvertCase {
    const char* name;
    TZadVariant source;
    uint16_t target;
    int16_t result;
    TZadVariant expected;  // null after every error
    std::u16string text = u"";
    bool nullFlag = false;
};

void RunConvert(TZadSolver& solver, std::initializer_list<ConvertCase> cases) {
    for (const ConvertCase& c : cases) {
        // The destination starts with a recognisable text. If Convert forgot to write it, a
        // successful row would find the wrong value and a failing row would find no null.
        TZadVariant out = S(u"old");
        solver.LastErrorText = u"stale";
        const int16_t result = solver.Convert(out, c.source, c.nullFlag, c.target);
        EXPECT_EQ(result, c.result) << c.name;
        // Unlike RunCases, this follows the expected code, so a row with an unexpected error also
        // reports the value it left behind.
        if (c.result == 0) {
            EXPECT_TRUE(SameValue(out, c.expected)) << c.name;
        } else {
            EXPECT_TRUE(out.IsNull()) << c.name;
            EXPECT_EQ(solver.LastErrorText, c.text) << c.name;
        }
    }
}

}  // namespace

// A number turned into a time must lie within the day: 1439 is 23:59, while 1440 and -1 give -43
// and do not wrap as they do in an addition. Dates end before day 3652426. The real 3652425.6 is
// refused as well, because it rounds up to that day.
TEST(SolverConvert, TheMatrix) {
    // Reals round, halves to the even number, so 2.5 becomes 2 and -3.5 becomes -4. Times and time
    // stamps are cut instead: 01:30:59 becomes 90 minutes, and 18:00 on a day still gives that
    // day's number although three quarters of it have passed.
    FakeSolver solver;
    // An empty string becomes null for an integer or a date and stays empty as a string. Text that
    // can't be read as a time, date or time stamp has its own code, -140, -137 or -158, and
    // LastErrorText holds the text itself. A bad real gives -44 and the two kinds. A time alone
    // becomes a time stamp on day 0.
    RunConvert(
        solver,
        {
            {"int->real", I(3), kVariantReal, 0, R(3.0)},
            {"int->string", I(-42), kVariantString, 0, S(u"-42")},
            {"int->time", I(90), kVariantTime, 0, T(1, 30)},
            {"int 1439->time", I(1439), kVariantTime, 0, T(23, 59)},
            {"int 1440->time", I(1440), kVariantTime, -43, {}},
            {"int -1->time", I(-1), kVariantTime, -43, {}},
            {"int->date", I(Day(2024, 3, 5)), kVariantDate, 0, D(2024, 3, 5)},
            {"int->date too far", I(3652426), kVariantDate, -43, {}},
            {"int->datetime", I(Day(2024, 3, 5)), kVariantDateTime, 0, DT(2024, 3, 5)},
            {"int->datetime negative", I(-1), kVariantDateTime, -43, {}},
            {"real->int rounds", R(2.5), kVariantInteger, 0, I(2)},
            {"real->int -3.5", R(-3.5), kVariantInteger, 0, I(-4)},
            {"real->int too big", R(1e19), kVariantInteger, -43, {}},
            {"real->int nan", R(std::nan("")), kVariantInteger, -43, {}},
            {"real->string", R(-2.5), kVariantString, 0, S(u"-2.5")},
            {"real->time", R(1439.5), kVariantTime, 0, T(23, 59, 30)},
            {"real 1440->time", R(1440.0), kVariantTime, -43, {}},
            {"real->date rounds", R(Day(2024, 3, 5) - 0.4), kVariantDate, 0, D(2024, 3, 5)},
            {"real->date too far", R(3652425.6), kVariantDate, -43, {}},
            {"real->datetime", R(Day(2024, 3, 5) + 0.75), kVariantDateTime, 0, DT(2024, 3, 5, 18)},
            {"real->datetime too far", R(3652426.0), kVariantDateTime, -43, {}},
            {"string->int", S(u"-17"), kVariantInteger, 0, I(-17)},
            {"string->real", S(u"1.25"), kVariantReal, 0, R(1.25)},
            {"string->real bad", S(u"1,25"), kVariantReal, -44, {}, u"String->Real"},
            {"string->time", S(u"12:30"), kVariantTime, 0, T(12, 30)},
            {"string->time bad", S(u"25:00"), kVariantTime, -140, {}, u"25:00"},
            {"string->date", S(u"5.3.2024"), kVariantDate, 0, D(2024, 3, 5)},
            {"string->date bad", S(u"31.4.2024"), kVariantDate, -137, {}, u"31.4.2024"},
            {"string->datetime", S(u"05.03.2024_18:00"), kVariantDateTime, 0, DT(2024, 3, 5, 18)},
            {"string->datetime bad", S(u"gestern"), kVariantDateTime, -158, {}, u"gestern"},
            {"empty string->int", S(u""), kVariantInteger, 0, Null()},
            {"empty string->date", S(u""), kVariantDate, 0, Null()},
            {"empty string->string", S(u""), kVariantString, 0, S(u"")},
            {"time->int", T(1, 30, 59), kVariantInteger, 0, I(90)},
            {"time->real", T(0, 1, 30), kVariantReal, 0, R(1.5)},
            {"time->string", T(9, 5, 3), kVariantString, 0, S(u"09:05:03")},
            {"time->date", T(9, 5), kVariantDate, -44, {}, u"Time->Date"},
            {"time->datetime", T(9, 5), kVariantDateTime, 0, DT(0, 0, 0, 9, 5)},
            {"date->int", D(2024, 3, 5), kVariantInteger, 0, I(Day(2024, 3, 5))},
            {"date->real", D(2024, 3, 5), kVariantReal, 0, R(Day(2024, 3, 5))},
            {"date->string", D(2024, 3, 5), kVariantString, 0, S(u"05.03.2024")},
            {"date->time", D(2024, 3, 5), kVariantTime, -44, {}, u"Date->Time"},
            {"date->datetime", D(2024, 3, 5), kVariantDateTime, 0, DT(2024, 3, 5)},
            {"datetime->int", DT(2024, 3, 5, 18), kVariantInteger, 0, I(Day(2024, 3, 5))},
            {"datetime->real", DT(2024, 3, 5, 18), kVariantReal, 0, R(Day(2024, 3, 5) + 0.75)},
            {"datetime->string", DT(2024, 3, 5, 18, 1, 2), kVariantString, 0,
             S(u"05.03.2024_18:01:00")},
            {"datetime->time", DT(2024, 3, 5, 18), kVariantTime, 0, T(18, 0)},
            {"datetime->date", DT(2024, 3, 5, 18), kVariantDate, 0, D(2024, 3, 5)},
            {"copy", S(u"x"), kVariantString, 0, S(u"x")},
            {"int->object", I(1), kVariantObject, -44, {}, u"Integer->Object"},
            {"int->ole", I(1), kVariantOleObject, -44, {}, u"Integer->OleObject"},
        });
}

TEST(SolverConvert, NullsOtherKindsAndInPlace) {
    FakeSolver solver;
    TZadVariant ole;
    ole.SetOleObject(nullptr);
    // The flag decides what becomes of a null: when it is clear, the target's zero value or an
    // empty string comes out, and when it is set, the null stays.
    RunConvert(solver, {
                           {"null, flag clear", Null(), kVariantInteger, 0, I(0)},
                           {"null, flag clear, string", Null(), kVariantString, 0, S(u"")},
                           {"null, flag set", Null(), kVariantInteger, 0, Null(), u"", true},
                           {"ole->ole", ole, kVariantOleObject, 0, ole},
                           {"ole->int", ole, kVariantInteger, -44, {}, u"OleObject->Integer"},
                       });

    // A value of no language type leaves the destination alone.
    TZadVariant out = S(u"kept");
    TZadVariant binary;
    binary.SetBinary("ab", 2);
    // Result 0 does not prove that the destination was written. For such a source the caller finds
    // its old value there.
    EXPECT_EQ(solver.Convert(out, binary, false, kVariantInteger), 0);
    EXPECT_EQ(out.Str, u"kept");
    EXPECT_EQ(solver.Convert(out, TZadVariant{}, false, kVariantString), 0);
    EXPECT_EQ(out.Str, u"kept");

    TZadVariant v = R(7.5);
    // Source and destination are the same variant, so the value must be read before the new kind
    // and text replace it.
    EXPECT_EQ(solver.Convert(v, v, false, kVariantString), 0);
    EXPECT_EQ(v.Str, u"7.5");
    EXPECT_EQ(solver.Convert(v, v, false, kVariantReal), 0);
    EXPECT_TRUE(SameValue(v, R(7.5)));
}

TEST(SolverConvert, TextThatIsNoIntegerRaises) {
    FakeSolver solver;
    TZadVariant out = I(5);
    // Bad text for an integer leaves Convert as an exception, while bad text for a real comes back
    // as -44, so callers have to be ready for both.
    EXPECT_THROW(solver.Convert(out, S(u"12x"), false, kVariantInteger), rtl::EConvertError);
    // The 5 is gone although the call did not return, so the destination is set to null before the
    // text is parsed.
    EXPECT_TRUE(out.IsNull());
}
