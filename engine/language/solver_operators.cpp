// The solver's arithmetic operators and the conversion between value types.
//
// Every operation computes its result into locals before it writes an
// output, so an output may be one of the inputs. Integer arithmetic wraps in
// 64 bits (through uint64_t, so the wrap is defined); every step that C++
// leaves undefined (a double beyond the int64 range made an integer,
// INT64_MIN divided by -1) is checked first and reported as -43.

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/language/solver.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/number_text.h"
#include "engine/storage/rounding.h"
#include "engine/storage/zad_date.h"
#include "platform/rtl/cp1252.h"
#include "platform/rtl/exceptions.h"

namespace zad {

namespace {

// ConvertValue returns these negated when a text does not parse, so a bad date gives -137.
// LastErrorText then holds the refused text itself, not a pair of type names.
constexpr int16_t kMsgBadDate = 137;
constexpr int16_t kMsgBadTime = 140;
constexpr int16_t kMsgBadTimeStamp = 158;

// 2^63 is exact as a double, while the largest int64 value is not and would round up to it. Range
// tests therefore compare with "below 2^63", not "at most the maximum".
constexpr double kTwoPow63 = 9223372036854775808.0;

// Signed overflow is undefined in C++, so the sum is formed unsigned: the largest int64 plus 1
// gives the smallest.
int64_t WrapAdd(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t WrapSub(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
// The low 64 bits of a product are the same for signed and unsigned factors, so negative operands
// come out right: -3 times 5 gives -15, and 2^62 times 4 wraps to 0.
int64_t WrapMul(int64_t a, int64_t b) {
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}

// x rounded to the nearest integer, halves to even. False when the result
// lies outside the int64 range or x is not a number.
bool RoundToInt64(double x, int64_t& out) {
    // std::nearbyint follows the current rounding mode; under the default one 2.5 gives 2 and 3.5
    // gives 4.
    const double r = std::nearbyint(x);
    // Comparisons with a NaN are false, so the negated form refuses it together with values out of
    // range. The cast below would be undefined for either. On failure out is left unwritten.
    if (!(r >= -kTwoPow63 && r < kTwoPow63)) return false;
    out = static_cast<int64_t>(r);
    return true;
}

// A floating-point result is an overflow or an invalid operation when it is
// infinite or not a number although no operand was.
bool IsFloatFailure(double result, double a, double b) {
    // An operand that is already infinite or NaN passes its state on without an error: infinity +
    // 1 stays infinity. Infinity minus infinity gives a NaN from operands that are none, and that
    // is a failure.
    if (std::isnan(result)) return !std::isnan(a) && !std::isnan(b);
    if (std::isinf(result)) return !std::isinf(a) && !std::isinf(b);
    return false;
}

// The % operator keeps the sign of the dividend; this moves a negative remainder into 0 .. m - 1,
// so -1 modulo 1440 gives 1439. m must be positive.
int64_t FloorMod(int64_t a, int64_t m) {
    const int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// The whole minutes of a Time, as the 16-bit form of Time columns.
int64_t WholeMinutes(int64_t ticks) {
    // The minutes of one day end at 1439 and fit 16 bits; a count above 32767 does not survive the
    // cast unchanged.
    return static_cast<int16_t>(TicksToWholeMinutes(ticks));
}

// Moves a time of day by a number of ticks within the day: the shift is
// reduced modulo one day (keeping its sign), applied, one day added and the
// sum reduced again, giving 0 .. one day - 1.
int64_t ShiftWithinDay(int64_t ticks, int64_t shift, bool subtract) {
    // In minutes for short: 23:30 plus 60 has base 1410 and delta 60, so moved is 1470; adding
    // 1440 gives 2910, and the remainder 30 is 00:30. Since delta lies strictly within one day
    // either way, moved is above minus one day, and the added day makes it positive before the
    // last %.
    const int64_t delta = shift % kTicksPerDay;
    const int64_t base = FloorMod(ticks, kTicksPerDay);
    const int64_t moved = subtract ? base - delta : base + delta;
    return (moved + kTicksPerDay) % kTicksPerDay;
}

// The ticks of a number of minutes given as an Integer: exact, already
// reduced modulo one day.
int64_t IntegerMinutesToTicks(int64_t minutes) {
    // The remainder is taken before the multiplication so that a huge count cannot overflow. 1500
    // minutes become 60 and -1500 become -60; ShiftWithinDay copes with the sign.
    return (minutes % kMinutesPerDay) * kTicksPerMinute;
}

// Only for a DateTime variant, whose value is spread over Aux and Value. For an Integer, Date or
// Time, Value alone is the number, so the kind must be checked before the call.
TZadTimeStamp StampOf(const TZadVariant& v) {
    return TZadTimeStamp{v.Aux, static_cast<int32_t>(v.Value)};
}

// Day number as the int32 that the date forms use; values outside wrap as
// that form does.
int32_t DayNumber32(int64_t dayNumber) {
    return static_cast<int32_t>(dayNumber);
}

// Date, Time and DateTime are not numeric here although Add and Subtract mix them with numbers.
// Divide tests both operands with this, Multiply only the left one.
bool IsNumeric(uint16_t kind) {
    return kind == kVariantInteger || kind == kVariantReal;
}

WideString DecimalText(int64_t v) {
    return rtl::AnsiToWide(std::to_string(v));
}

}  // namespace

// The order of the arguments is the order in the text. The arithmetic operators pass the right
// operand first, so an Integer plus a String reports "String->Integer"; ConvertValue passes the
// source and then the target.
int16_t TZadSolver::Mismatch(uint16_t first, uint16_t second) {
    LastErrorText = EasyTypeName(static_cast<int16_t>(first)) + u"->" +
                    EasyTypeName(static_cast<int16_t>(second));
    return kSolverTypeMismatch;
}

// Clearing the text keeps the argument of an earlier error from showing up in this message.
int16_t TZadSolver::Overflow() {
    LastErrorText.clear();
    return kSolverOverflow;
}

// ---- Add and Subtract ------------------------------------------------------

int16_t TZadSolver::Add(TZadVariant& left, const TZadVariant& right) {
    // Null is tested before the kinds, so null with an operand of an unsuitable type gives null
    // and not -44. Subtract, Multiply, Divide and DivideIntegers keep the same order.
    if (left.IsNull() || right.IsNull()) {
        left.SetNull();
        return 0;
    }
    const uint16_t r = right.Kind;
    switch (left.Kind) {
        case kVariantInteger:
        case kVariantReal: {
            // Kind and value are taken before left is overwritten, because left is operand and
            // result at once.
            const bool isInteger = left.Kind == kVariantInteger;
            const double x = left.AsFloat();
            switch (r) {
                case kVariantInteger:
                    // Two Integers stay in 64-bit arithmetic and remain exact. A mix with a Real
                    // leaves the switch for the floating-point sum below, where integers beyond
                    // 2^53 may lose their last digits.
                    if (isInteger) {
                        left.SetInteger(WrapAdd(left.Value, right.Value));
                        return 0;
                    }
                    break;
                case kVariantReal:
                    break;
                // With the number on the left the result is a number of minutes, not a Time: 10 +
                // 01:30 gives 100. An Integer takes whole minutes only, a Real keeps the fraction.
                // With the Time on the left the result is a Time.
                case kVariantTime:
                    if (isInteger) {
                        left.SetInteger(WrapAdd(left.Value, WholeMinutes(right.Value)));
                    } else {
                        left.SetFloat(x + TicksToMinutes(right.Value));
                    }
                    return 0;
                // The result is a plain day number of the left operand's type; only a Date on the
                // left gives a Date.
                case kVariantDate:
                    if (isInteger) {
                        left.SetInteger(WrapAdd(left.Value, right.Value));
                    } else {
                        left.SetFloat(x + static_cast<double>(right.Value));
                    }
                    return 0;
                // The number counts days and is turned into milliseconds, so 1.5 moves the
                // DateTime by 36 hours. The result is a DateTime although the left operand was a
                // number.
                case kVariantDateTime: {
                    int64_t ms = 0;
                    if (isInteger) {
                        ms = WrapMul(left.Value, kMsPerDay);
                    } else if (!RoundToInt64(x * kMsPerDay, ms)) {
                        return Overflow();
                    }
                    left.SetDateTime(TimeStampAddMs(StampOf(right), ms));
                    return 0;
                }
                default:
                    return Mismatch(r, left.Kind);
            }
            // Real with Integer or Real.
            const double y = right.AsFloat();
            const double sum = x + y;
            // Checked before left is written, so left still holds its old value when -43 is
            // returned.
            if (IsFloatFailure(sum, x, y)) return Overflow();
            left.SetFloat(sum);
            return 0;
        }
        case kVariantString:
            // Numbers are not turned into text here: a String plus an Integer is refused with
            // "Integer->String".
            if (r != kVariantString) return Mismatch(r, left.Kind);
            left.SetString(left.Str + right.Str);
            return 0;
        case kVariantTime:
            if (r == kVariantInteger) {
                left.SetTime(ShiftWithinDay(left.Value, IntegerMinutesToTicks(right.Value), false));
                return 0;
            }
            if (r == kVariantReal) {
                int64_t ticks = 0;
                // Fractions of a minute count, rounded to the nearest tick, so 0.5 moves the time
                // by 30 seconds. Only a product outside int64 is an error; a shift of more than a
                // day is folded back by ShiftWithinDay.
                if (!RoundToInt64(right.AsFloat() * kTicksPerMinute, ticks)) return Overflow();
                left.SetTime(ShiftWithinDay(left.Value, ticks, false));
                return 0;
            }
            return Mismatch(r, left.Kind);
        // A Date has no time part, so a Real is rounded to whole days first, halves to even:
        // adding 0.5 changes nothing, adding 1.5 moves the date by two days.
        case kVariantDate: {
            int64_t days = 0;
            if (r == kVariantInteger) {
                days = right.Value;
            } else if (r == kVariantReal) {
                if (!RoundToInt64(right.AsFloat(), days)) return Overflow();
            } else {
                return Mismatch(r, left.Kind);
            }
            left.SetDate(WrapAdd(left.Value, days));
            return 0;
        }
        case kVariantDateTime: {
            int64_t ms = 0;
            if (r == kVariantInteger) {
                ms = WrapMul(right.Value, kMsPerDay);
            } else if (r == kVariantReal) {
                if (!RoundToInt64(right.AsFloat() * kMsPerDay, ms)) return Overflow();
            } else {
                return Mismatch(r, left.Kind);
            }
            left.SetDateTime(TimeStampAddMs(StampOf(left), ms));
            return 0;
        }
        default:
            if (IsObjectTypeId(left.Kind)) return Mismatch(r, left.Kind);
            // Nothing, automation objects and binary values stay as they are.
            return 0;
    }
}

int16_t TZadSolver::Subtract(TZadVariant& left, const TZadVariant& right) {
    // Built like Add, but the order of the operands matters: a Time, Date or DateTime minus
    // another value of its own kind gives a number, a pairing that Add refuses.
    if (left.IsNull() || right.IsNull()) {
        left.SetNull();
        return 0;
    }
    const uint16_t r = right.Kind;
    switch (left.Kind) {
        case kVariantInteger:
        case kVariantReal: {
            const bool isInteger = left.Kind == kVariantInteger;
            const double x = left.AsFloat();
            switch (r) {
                case kVariantInteger:
                    if (isInteger) {
                        left.SetInteger(WrapSub(left.Value, right.Value));
                        return 0;
                    }
                    break;
                case kVariantReal:
                    break;
                // As in Add, the Time counts as minutes and the result is a number: 100 - 01:30
                // gives 10.
                case kVariantTime:
                    if (isInteger) {
                        left.SetInteger(WrapSub(left.Value, WholeMinutes(right.Value)));
                    } else {
                        left.SetFloat(x - TicksToMinutes(right.Value));
                    }
                    return 0;
                case kVariantDate:
                    if (isInteger) {
                        left.SetInteger(WrapSub(left.Value, right.Value));
                    } else {
                        left.SetFloat(x - static_cast<double>(right.Value));
                    }
                    return 0;
                case kVariantDateTime: {
                    const TZadTimeStamp ts = StampOf(right);
                    if (isInteger) {
                        // The milliseconds from the right value to the left
                        // one taken as a day number.
                        const int64_t rightMs =
                            int64_t{DateToDayNumber(ts.Date)} * kMsPerDay + ts.Time;
                        // The result is in milliseconds, not days, unlike the Real case below.
                        // Left 1 and a right value one second into day 1 give 86400000 - 86401000
                        // = -1000. The day number is widened before its multiplication because the
                        // product does not fit 32 bits.
                        left.SetInteger(WrapSub(WrapMul(left.Value, kMsPerDay), rightMs));
                        return 0;
                    }
                    const double days = x - TimeStampToFloat(ts);
                    // The bound is 2^31, which keeps the whole days passed to FloatToTimeStamp
                    // within 32 bits. Written in the negated form so that a NaN is refused too.
                    if (!(std::fabs(days) < 2147483648.0)) return Overflow();
                    left.SetDateTime(FloatToTimeStamp(days));
                    return 0;
                }
                default:
                    return Mismatch(r, left.Kind);
            }
            const double y = right.AsFloat();
            const double difference = x - y;
            if (IsFloatFailure(difference, x, y)) return Overflow();
            left.SetFloat(difference);
            return 0;
        }
        // Strings have no subtraction, not even from each other.
        case kVariantString:
            return Mismatch(r, left.Kind);
        case kVariantTime:
            if (r == kVariantInteger) {
                // The direction goes in as a flag instead of a negated shift: 00:10 minus 30 has
                // base 10 and moved -20, plus 1440 is 1420, which is 23:40.
                left.SetTime(ShiftWithinDay(left.Value, IntegerMinutesToTicks(right.Value), true));
                return 0;
            }
            if (r == kVariantReal) {
                int64_t ticks = 0;
                if (!RoundToInt64(right.AsFloat() * kTicksPerMinute, ticks)) return Overflow();
                left.SetTime(ShiftWithinDay(left.Value, ticks, true));
                return 0;
            }
            if (r == kVariantTime) {
                // The difference of two times is a signed number of minutes as a Real and does not
                // wrap at midnight: 08:00 - 09:30 gives -90.
                left.SetFloat(TicksToMinutes(WrapSub(left.Value, right.Value)));
                return 0;
            }
            return Mismatch(r, left.Kind);
        case kVariantDate: {
            int64_t days = 0;
            if (r == kVariantInteger || r == kVariantDate) {
                days = right.Value;
            } else if (r == kVariantReal) {
                if (!RoundToInt64(right.AsFloat(), days)) return Overflow();
            } else {
                return Mismatch(r, left.Kind);
            }
            const int64_t difference = WrapSub(left.Value, days);
            // Both cases share the same subtraction, but the distance between two dates is an
            // Integer count of days, while a date moved by a number stays a Date.
            if (r == kVariantDate) {
                left.SetInteger(difference);
            } else {
                left.SetDate(difference);
            }
            return 0;
        }
        case kVariantDateTime: {
            const TZadTimeStamp ts = StampOf(left);
            int64_t ms = 0;
            // The two numeric cases only compute ms and leave the switch for the common step
            // below. The Date and DateTime cases give a distance in days as a Real and return at
            // once.
            switch (r) {
                case kVariantInteger:
                    ms = WrapMul(right.Value, kMsPerDay);
                    break;
                case kVariantReal:
                    if (!RoundToInt64(right.AsFloat() * kMsPerDay, ms)) return Overflow();
                    break;
                case kVariantDate:
                    left.SetFloat(TimeStampToFloat(ts) - static_cast<double>(right.Value));
                    return 0;
                case kVariantDateTime:
                    // The distance is taken in whole milliseconds and then scaled to days, so
                    // 129600000 ms give 1.5.
                    left.SetFloat(static_cast<double>(TimeStampDiffMs(ts, StampOf(right))) /
                                  kMsPerDay);
                    return 0;
                default:
                    return Mismatch(r, left.Kind);
            }
            // ms is the negation of a wrapped value; negate in the same way.
            left.SetDateTime(TimeStampAddMs(ts, WrapSub(0, ms)));
            return 0;
        }
        default:
            if (IsObjectTypeId(left.Kind)) return Mismatch(r, left.Kind);
            return 0;
    }
}

// ---- Multiply, Divide, DIV and MOD --------------------------------------------

int16_t TZadSolver::Multiply(const TZadVariant& left, const TZadVariant& right,
                             TZadVariant& result) {
    if (left.IsNull() || right.IsNull()) {
        result.SetNull();
        return 0;
    }
    // Only the left operand is tested, and this mismatch leaves the text empty instead of naming
    // the types: a Date times 2 gives -44 without an argument, while 2 times a Date passes this
    // test.
    if (!IsNumeric(left.Kind)) {
        LastErrorText.clear();
        return kSolverTypeMismatch;
    }
    // Only two Integers give an Integer, wrapped on overflow. One Real operand makes the result a
    // Real, even a whole one: 2 * 1.5 gives 3.0.
    if (left.Kind == kVariantInteger && right.Kind == kVariantInteger) {
        result.SetInteger(WrapMul(left.Value, right.Value));
        return 0;
    }
    // A right operand of another kind counts as 0.
    const double x = left.AsFloat();
    const double y = right.AsFloat();
    const double product = x * y;
    if (IsFloatFailure(product, x, y)) return Overflow();
    result.SetFloat(product);
    return 0;
}

int16_t TZadSolver::Divide(const TZadVariant& left, const TZadVariant& right, TZadVariant& result) {
    if (left.IsNull() || right.IsNull()) {
        result.SetNull();
        return 0;
    }
    if (!IsNumeric(left.Kind) || !IsNumeric(right.Kind)) return Mismatch(right.Kind, left.Kind);
    // Both operands become floating-point, so the quotient is a Real even for two Integers: 7 / 2
    // gives 3.5 and 6 / 2 gives 3.0. DIV is the operator that keeps 64-bit integers.
    const double x = left.AsFloat();
    const double y = right.AsFloat();
    // Floating-point division by zero would yield infinity or a NaN instead of stopping, so it is
    // caught here. A divisor that is itself a NaN is reported the same way, before IsFloatFailure
    // could let it through.
    if (y == 0.0 || std::isnan(y)) {
        LastErrorText.clear();
        return kSolverDivisionByZero;
    }
    const double quotient = x / y;
    if (IsFloatFailure(quotient, x, y)) return Overflow();
    result.SetFloat(quotient);
    return 0;
}

int16_t TZadSolver::IntDivide(const TZadVariant& left, const TZadVariant& right,
                              TZadVariant& result) {
    return DivideIntegers(left, right, false, result);
}

int16_t TZadSolver::Modulo(const TZadVariant& left, const TZadVariant& right, TZadVariant& result) {
    return DivideIntegers(left, right, true, result);
}

int16_t TZadSolver::DivideIntegers(const TZadVariant& left, const TZadVariant& right, bool modulo,
                                   TZadVariant& result) {
    if (left.IsNull() || right.IsNull()) {
        result.SetNull();
        return 0;
    }
    // A left operand that is no Integer is read as a Real (another kind
    // counting as 0).
    const bool leftInteger = left.Kind == kVariantInteger;
    int64_t divisor = 0;
    if (right.Kind == kVariantInteger) {
        // For an Integer divisor zero is tested before StrictMode, for a Real divisor after it. In
        // strict mode 5.0 DIV 0 therefore gives -178, but 5 DIV 0.0 gives -44.
        if (right.Value == 0) {
            LastErrorText.clear();
            return kSolverDivisionByZero;
        }
        if (!leftInteger && StrictMode != 0) return Mismatch(right.Kind, left.Kind);
        divisor = right.Value;
    } else if (right.Kind == kVariantReal) {
        if (StrictMode != 0) return Mismatch(right.Kind, left.Kind);
        if (right.AsFloat() == 0.0) {
            LastErrorText.clear();
            return kSolverDivisionByZero;
        }
        divisor = RoundToInteger(right.AsFloat());
        // A divisor such as 0.2 passes the test against 0.0 but becomes 0 when rounded, and an
        // integer division by 0 is undefined. It is reported as out of range, not as a division by
        // zero.
        if (divisor == 0) return Overflow();
    } else {
        return Mismatch(right.Kind, left.Kind);
    }
    // The operands are rounded separately before the division; the quotient of the Reals is not
    // computed.
    const int64_t dividend = leftInteger ? left.Value : RoundToInteger(left.AsFloat());
    // The quotient would be 2^63, one above the largest int64. The % operator is undefined for
    // this pair as well, so MOD also reports -43 although its remainder would be 0.
    if (dividend == std::numeric_limits<int64_t>::min() && divisor == -1) return Overflow();
    // Both C++ operators truncate towards zero and fit together: -7 DIV 2 gives -3 and -7 MOD 2
    // gives -1, and -3 * 2 - 1 is -7 again.
    result.SetInteger(modulo ? dividend % divisor : dividend / divisor);
    return 0;
}

// ---- Convert ---------------------------------------------------------------------

int16_t TZadSolver::Convert(TZadVariant& destination, const TZadVariant& source, bool nullFlag,
                            uint16_t targetType) {
    // The destination may be the source: work from a copy then.
    const TZadVariant copy = &destination == &source ? source : TZadVariant{};
    // ConvertValue holds references into its source, such as the string's text, while it writes
    // the destination. When both are one object it must read from the copy; otherwise the source
    // is used directly and its text is not copied here.
    const TZadVariant& from = &destination == &source ? copy : source;
    try {
        const int16_t result = ConvertValue(destination, from, nullFlag, targetType);
        if (result != 0) destination.SetNull();
        return result;
    } catch (...) {
        // Leaves the same null destination as a returned error does, for example when a String
        // that is no integer raises, and then passes the exception on.
        destination.SetNull();
        throw;
    }
}

// The order of the tests counts: null, automation and language objects go first, the empty String
// before any parser sees it, and equal types before the table of source and target. A failing
// branch just returns its code, since Convert empties the destination.
int16_t TZadSolver::ConvertValue(TZadVariant& dst, const TZadVariant& src, bool nullFlag,
                                 uint16_t target) {
    const uint16_t kind = src.Kind;
    if (kind == kVariantNull) {
        if (nullFlag) {
            dst.SetNull();
        } else {
            dst.SetDefault(target);
        }
        return 0;
    }
    if (kind == kVariantOleObject) {
        if (target != kVariantOleObject) return Mismatch(kind, target);
        dst = src;
        return 0;
    }
    if (IsObjectTypeId(kind)) return ConvertObject(dst, src, target);
    // This relies on the convertible kinds lying together between kVariantInteger and
    // kVariantDateTime. A new kind outside that range would be skipped here with result 0.
    if (kind < kVariantInteger || kind > kVariantDateTime) {
        // Nothing, binary values and the like leave the destination alone.
        return 0;
    }
    // This ignores nullFlag: an empty String becomes null even where a null source would give the
    // target's zero value. Without it an empty text converted to Integer would reach the parser.
    if (kind == kVariantString && src.Str.empty() && target != kVariantString) {
        dst.SetNull();
        return 0;
    }
    if (target == kind) {
        dst = src;
        return 0;
    }
    switch (kind) {
        case kVariantInteger: {
            const int64_t v = src.Value;
            switch (target) {
                case kVariantReal:
                    dst.SetFloat(static_cast<double>(v));
                    return 0;
                case kVariantString:
                    dst.SetString(DecimalText(v));
                    return 0;
                case kVariantTime:
                    // The number is minutes since midnight, 0 to 1439: 90 gives 01:30. 1440 is
                    // refused, whereas adding minutes to a Time wraps around the day.
                    if (v < 0 || v >= kMinutesPerDay) return Overflow();
                    dst.SetTime(v * kTicksPerMinute);
                    return 0;
                case kVariantDate:
                    if (v < 0 || v > kMaxDayNumber) return Overflow();
                    dst.SetDate(v);
                    return 0;
                case kVariantDateTime:
                    // The range test comes before DayNumber32, so the narrowing to 32 bits cannot
                    // change the value. The time part is set to midnight.
                    if (v < 0 || v > kMaxDayNumber) return Overflow();
                    dst.SetDateTime(MakeTimeStamp(DayNumberToDate(DayNumber32(v)), 0));
                    return 0;
                default:
                    return Mismatch(kind, target);
            }
        }
        case kVariantReal: {
            const double x = src.AsFloat();
            switch (target) {
                case kVariantInteger: {
                    int64_t v = 0;
                    if (!RoundToInt64(x, v)) return Overflow();
                    dst.SetInteger(v);
                    return 0;
                }
                case kVariantString:
                    dst.SetString(rtl::AnsiToWide(FloatToShortText(x)));
                    return 0;
                case kVariantTime: {
                    int64_t ticks = 0;
                    // The range is tested in minutes before scaling, in a form that also refuses a
                    // NaN. The fraction survives as ticks, so 90.5 is half a minute past 01:30.
                    if (!(x >= 0.0 && x < static_cast<double>(kMinutesPerDay)) ||
                        !RoundToInt64(x * kTicksPerMinute, ticks))
                        return Overflow();
                    dst.SetTime(ticks);
                    return 0;
                }
                case kVariantDate: {
                    int64_t day = 0;
                    // Here the range applies to the rounded day: -0.4 becomes day 0 and is
                    // accepted, while 3652425.5 rounds to 3652426 and is refused.
                    if (!RoundToInt64(x, day) || day < 0 || day > kMaxDayNumber) return Overflow();
                    dst.SetDate(day);
                    return 0;
                }
                case kVariantDateTime:
                    // The fraction is the time of day, so the limit is one past the last day and
                    // all of that day stays allowed. Unlike for a Date, -0.4 is refused.
                    if (!(x >= 0.0 && x < static_cast<double>(kMaxDayNumber + 1)))
                        return Overflow();
                    dst.SetDateTime(FloatToTimeStamp(x));
                    return 0;
                default:
                    return Mismatch(kind, target);
            }
        }
        case kVariantString: {
            const WideString& text = src.Str;
            switch (target) {
                case kVariantInteger: {
                    int64_t v = 0;
                    // This case raises instead of returning a code and leaves LastErrorText alone,
                    // so a caller that converts text to Integer must expect an exception as well
                    // as an error code.
                    if (TryWideToInt64(text, v) != 0) {
                        throw rtl::EConvertError("'" + rtl::WideToAnsi(text) +
                                                 "' is not a valid integer value");
                    }
                    dst.SetInteger(v);
                    return 0;
                }
                case kVariantReal: {
                    double x = 0.0;
                    // Unlike the date and time cases below, the error names the two types and not
                    // the refused text.
                    if (TryWideToFloat(text, x) != 0) return Mismatch(kind, target);
                    dst.SetFloat(x);
                    return 0;
                }
                case kVariantTime: {
                    int64_t ticks = 0;
                    if (ParseTimeTicks(rtl::WideToAnsi(text), ticks) != 0) {
                        LastErrorText = text;
                        return -kMsgBadTime;
                    }
                    dst.SetTime(ticks);
                    return 0;
                }
                case kVariantDate: {
                    int32_t packed = 0;
                    if (ParseDate(rtl::WideToAnsi(text), packed) != 0) {
                        LastErrorText = text;
                        return -kMsgBadDate;
                    }
                    // The parser delivers the packed date form, but a Date variant holds a day
                    // number, which is what Add and Subtract count with.
                    dst.SetDate(DateToDayNumber(packed));
                    return 0;
                }
                case kVariantDateTime: {
                    TZadTimeStamp ts;
                    if (StrToTimeStampW(text, ts) != 0) {
                        LastErrorText = text;
                        return -kMsgBadTimeStamp;
                    }
                    dst.SetDateTime(ts);
                    return 0;
                }
                default:
                    return Mismatch(kind, target);
            }
        }
        case kVariantTime: {
            const int64_t ticks = src.Value;
            switch (target) {
                case kVariantInteger:
                    // Whole minutes only; the conversion to Real below keeps the part of a minute.
                    dst.SetInteger(WholeMinutes(ticks));
                    return 0;
                case kVariantReal:
                    dst.SetFloat(TicksToMinutes(ticks));
                    return 0;
                case kVariantString:
                    // A time beyond one day has no text: the platform's
                    // conversion error, reported as out of range.
                    try {
                        dst.SetString(rtl::AnsiToWide(FormatTimeTicks(3, ticks)));
                    } catch (const rtl::EConvertError&) {
                        return Overflow();
                    }
                    return 0;
                case kVariantDateTime:
                    dst.SetDateTime(TimeStampFromTicks(ticks));
                    return 0;
                default:
                    return Mismatch(kind, target);
            }
        }
        case kVariantDate: {
            const int64_t day = src.Value;
            switch (target) {
                case kVariantInteger:
                    dst.SetInteger(day);
                    return 0;
                case kVariantReal:
                    dst.SetFloat(static_cast<double>(day));
                    return 0;
                case kVariantString:
                    dst.SetString(rtl::AnsiToWide(FormatDate(DayNumberToDate(DayNumber32(day)))));
                    return 0;
                case kVariantDateTime:
                    dst.SetDateTime(MakeTimeStamp(DayNumberToDate(DayNumber32(day)), 0));
                    return 0;
                default:
                    return Mismatch(kind, target);
            }
        }
        case kVariantDateTime: {
            const TZadTimeStamp ts = StampOf(src);
            switch (target) {
                case kVariantInteger:
                    // Only the date part counts, so 18:00 on day 100 gives 100 and is not rounded
                    // up to the next day.
                    dst.SetInteger(DateToDayNumber(ts.Date));
                    return 0;
                case kVariantReal:
                    dst.SetFloat(TimeStampToFloat(ts));
                    return 0;
                case kVariantString:
                    try {
                        dst.SetString(rtl::AnsiToWide(FormatTimeStamp(ts, 3)));
                    } catch (const rtl::EConvertError&) {
                        // As for a Time, a value the formatter cannot express becomes -43;
                        // uncaught, the exception would pass through Convert to the caller.
                        return Overflow();
                    }
                    return 0;
                case kVariantTime:
                    // Keeps the time of day and drops the date. The stamp counts milliseconds
                    // while a Time counts ticks, hence the conversion.
                    dst.SetTime(MsToTicks(ts.Time));
                    return 0;
                case kVariantDate:
                    dst.SetDate(DateToDayNumber(ts.Date));
                    return 0;
                default:
                    return Mismatch(kind, target);
            }
        }
        default:
            return 0;
    }
}

}  // namespace zad
