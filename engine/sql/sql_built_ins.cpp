/*
 * Carries out the classic built-ins for SQL. A group and a number are joined into one 16-bit code,
 * and CallBuiltIn switches on it to run the matching solver operation. Small readers first turn
 * the argument variants into the text, number or time stamp that the operation takes, and give a
 * neutral value for kinds they do not convert. Operations that can fail set a shared error word,
 * which is tested once after the switch, and their text is then fetched from the solver.
 * IsSqlCallableBuiltIn answers from a separate table that CallBuiltIn does not consult.
 */
#include "engine/sql/sql_built_ins.h"

#include <algorithm>
#include <cmath>

#include "engine/language/core_solver.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

// The high byte is the built-in's group and the low byte its number, so group 0xCF with number
// 0x16 is 0xCF16, kRound.
enum : uint16_t {
    kDay = 0xC801,
    kMonth = 0xC802,
    kYear = 0xC803,
    kTimeStr = 0xC804,
    kDateStr = 0xC805,
    kDayOfWeek = 0xC806,
    kWeek = 0xC807,
    kDateTimeStr = 0xC808,
    kDateTimeVal = 0xC809,
    kHour = 0xC80A,
    kMinute = 0xC80B,
    kSecond = 0xC80C,
    kMillisecond = 0xC80D,
    kCombineDateTime = 0xC80F,
    kWeekDayNo = 0xC810,
    kMakeDate = 0xC811,
    kMakeTime = 0xC812,
    kMakeDateTime = 0xC813,
    kUpper = 0xC903,
    kLength = 0xC905,
    kAsc = 0xC909,
    kLower = 0xC92E,
    kRealVal = 0xC92F,
    kAbs = 0xCA01,
    kRandom = 0xCA04,
    kChr = 0xCA0A,
    kDigitStr = 0xCA0B,
    kCurrentRecordId = 0xCB48,
    kPos = 0xCE01,
    kScan = 0xCE02,
    kLTrim = 0xCE0F,
    kRTrim = 0xCE10,
    kRound = 0xCF16,
    kNTimes = 0xCF1B,
    kExchange = 0xCF1C,
    kStr = 0xCF1E,
    kToday = 0xCF21,
    kNow = 0xCF22,
    kLeftStr = 0xCF23,
    kRightStr = 0xCF24,
    kFillStr = 0xCF49,
    kHexStr = 0xCF58,
    kNewGuid = 0xCF5A,
};

// Must stay in step with the switch in CallBuiltIn. A code listed here without a case would be
// reported as callable and then fail with kMsgUnknownName; a case without an entry here would be
// denied by IsSqlCallableBuiltIn.
constexpr uint16_t kCallable[] = {
    kDay,         kMonth,       kYear,     kTimeStr,      kDateStr,  kDayOfWeek,   kWeek,
    kDateTimeStr, kDateTimeVal, kHour,     kMinute,       kSecond,   kMillisecond, kCombineDateTime,
    kWeekDayNo,   kMakeDate,    kMakeTime, kMakeDateTime, kUpper,    kLength,      kAsc,
    kLower,       kRealVal,     kAbs,      kRandom,       kChr,      kDigitStr,    kCurrentRecordId,
    kPos,         kScan,        kLTrim,    kRTrim,        kRound,    kNTimes,      kExchange,
    kStr,         kToday,       kNow,      kLeftStr,      kRightStr, kFillStr,     kHexStr,
    kNewGuid,
};

// A character argument: its first unit; fallback for an empty text.
char16_t FirstChar(std::u16string_view text, char16_t fallback) {
    // The emptiness test has to come first, because front() on an empty view is undefined.
    return text.empty() ? fallback : text.front();
}

}  // namespace

// NULL and an empty variant both come out as empty text, so a text built-in cannot tell them from
// an empty string. Kinds other than text go through their ANSI form, which is then widened.
WideString ValueText(const TZadVariant& value) {
    switch (value.Kind) {
        case kVariantString:
            return value.Str;
        case kVariantNull:
        case kVariantEmpty:
            return {};
        default:
            return rtl::AnsiToWide(value.ToText());
    }
}

TZadTimeStamp ValueTimeStamp(const TZadVariant& value) {
    switch (value.Kind) {
        case kVariantTime:
        case kVariantDate:
        case kVariantDateTime:
            return value.AsTimeStamp();
        case kVariantInteger:
            // An integer is taken as a day number with time 0.
            return CombineDateTimeStamp(static_cast<int32_t>(value.Value), 0);
        case kVariantReal: {
            const double x = value.AsFloat();
            // The negated comparison also turns away NaN, for which a less-than test is false. A
            // value of 4000000.0 or beyond, in either direction, gives a default time stamp
            // instead of being converted.
            if (!(std::fabs(x) < 4.0e6)) return {};
            return FloatToTimeStamp(x);
        }
        default:
            return {};
    }
}

// A real is cut toward zero, so 2.9 gives 2 and -2.9 gives -2. A Date or Time gives its raw stored
// number; the remaining kinds, among them DateTime, text and NULL, give 0.
int64_t ValueInteger(const TZadVariant& value) {
    if (value.Kind == kVariantInteger) return value.Value;
    if (value.Kind == kVariantReal) {
        const double x = value.AsFloat();
        // Converting a double outside the 64-bit range is undefined, and that range ends near
        // 9.22e18, so the limit lies just below it. NaN fails the comparison too and gives 0.
        if (!(std::fabs(x) < 9.2e18)) return 0;
        return static_cast<int64_t>(x);
    }
    if (value.Kind == kVariantDate || value.Kind == kVariantTime) return value.Value;
    return 0;
}

// Mirrors ValueInteger for operations on reals: numbers convert, a Date or Time gives its stored
// number, other kinds give 0.0.
double ValueReal(const TZadVariant& value) {
    if (value.Kind == kVariantInteger || value.Kind == kVariantReal) return value.AsFloat();
    if (value.Kind == kVariantDate || value.Kind == kVariantTime) {
        return static_cast<double>(value.Value);
    }
    return 0.0;
}

int32_t ValueCount(const TZadVariant& value) {
    // Clamping before the cast keeps the direction of a huge count: 5000000000 becomes 2147483647,
    // where a bare cast would wrap to 705032704.
    return static_cast<int32_t>(std::clamp<int64_t>(ValueInteger(value), INT32_MIN, INT32_MAX));
}

TZadCoreSolver* CoreSolverOf(TZadSolver* solver) {
    // The cast gives null both for a null solver and for one of another class, which CallBuiltIn
    // then answers with kMsgNotSupported.
    return dynamic_cast<TZadCoreSolver*>(solver);
}

bool IsSqlCallableBuiltIn(uint8_t group, uint8_t number) {
    const uint16_t code = static_cast<uint16_t>(group << 8 | number);
    for (const uint16_t callable : kCallable) {
        if (callable == code) return true;
    }
    return false;
}

// The caller must look at the return value before using result, since a failing path may leave it
// unset. The number of arguments is not checked here: absent ones read as empty.
int16_t CallBuiltIn(uint8_t group, uint8_t number, std::span<const TZadVariant* const> arguments,
                    const TZadBuiltInCall& call, TZadVariant& result, WideString& errorText) {
    if (call.Solver == nullptr) return kMsgNotSupported;
    TZadCoreSolver& solver = *call.Solver;
    const auto arg = [&](size_t i) -> const TZadVariant& {
        // Stands in for a missing or null argument, so optional parameters fall back to the
        // readers' defaults: empty text, 0 or the zero time stamp. It is static because the lambda
        // returns a reference that must outlive the call.
        static const TZadVariant empty;
        return i < arguments.size() && arguments[i] != nullptr ? *arguments[i] : empty;
    };
    const auto text = [&](size_t i) { return ValueText(arg(i)); };
    const auto integer = [&](size_t i) { return ValueInteger(arg(i)); };
    const auto count = [&](size_t i) { return ValueCount(arg(i)); };
    const auto stamp = [&](size_t i) { return ValueTimeStamp(arg(i)); };
    // The operations report through this word, their text in the solver's
    // LastErrorText.
    int16_t error = 0;
    switch (static_cast<uint16_t>(group << 8 | number)) {
        case kDay:
            result.SetInteger(TZadCoreSolver::FuncDay(stamp(0)));
            break;
        case kMonth:
            result.SetInteger(TZadCoreSolver::FuncMonth(stamp(0)));
            break;
        case kYear:
            result.SetInteger(TZadCoreSolver::FuncYear(stamp(0)));
            break;
        case kTimeStr:
            solver.FuncTimeStr(stamp(0), true, error, result, integer(1));
            break;
        case kDateStr:
            result.SetString(TZadCoreSolver::FuncDateStr(stamp(0)));
            break;
        case kDayOfWeek:
            result.SetString(TZadCoreSolver::FuncDayOfWeek(stamp(0)));
            break;
        case kWeek:
            result.SetInteger(TZadCoreSolver::FuncWeek(stamp(0)));
            break;
        case kDateTimeStr:
            solver.FuncDateTimeStr(stamp(0), true, error, result, integer(1));
            break;
        case kDateTimeVal:
            solver.FuncDateTimeVal(text(0), true, error, result);
            break;
        case kHour:
            result.SetInteger(TZadCoreSolver::FuncHour(stamp(0)));
            break;
        case kMinute:
            result.SetInteger(TZadCoreSolver::FuncMinute(stamp(0)));
            break;
        case kSecond:
            result.SetInteger(TZadCoreSolver::FuncSecond(stamp(0)));
            break;
        case kMillisecond:
            result.SetInteger(TZadCoreSolver::FuncMillisecond(stamp(0)));
            break;
        case kCombineDateTime:
            // The first argument is read as a day number, which for a Date is its stored value.
            // The second counts only when its kind is Time; with another kind the time part is 0.
            result.SetDateTime(CombineDateTimeStamp(
                static_cast<int32_t>(integer(0)), arg(1).Kind == kVariantTime ? arg(1).Value : 0));
            break;
        case kWeekDayNo:
            result.SetInteger(TZadCoreSolver::FuncWeekDayNo(stamp(0)));
            break;
        case kMakeDate:
            solver.FuncMakeDate(true, result, error, integer(0), integer(1), integer(2));
            break;
        case kMakeTime:
            solver.FuncMakeTime(true, result, error, integer(0), integer(1), integer(2),
                                integer(3));
            break;
        case kMakeDateTime:
            solver.FuncMakeDateTime(true, result, error, integer(0), integer(1), integer(2),
                                    integer(3), integer(4), integer(5), integer(6));
            break;
        case kUpper:
            result.SetString(TZadCoreSolver::FuncUpper(text(0)));
            break;
        case kLower:
            result.SetString(TZadCoreSolver::FuncLower(text(0)));
            break;
        case kLength:
            result.SetInteger(TZadCoreSolver::FuncLength(text(0)));
            break;
        case kAsc:
            TZadCoreSolver::FuncAsc(text(0), result);
            break;
        case kRealVal:
            solver.FuncRealVal(text(0), true, error, result);
            break;
        case kAbs:
            // The argument is read as a real and the result is stored as a float, even when an
            // integer came in.
            result.SetFloat(TZadCoreSolver::FuncAbs(ValueReal(arg(0))));
            break;
        case kRandom:
            TZadCoreSolver::FuncRandom(result, integer(0));
            break;
        case kChr:
            TZadCoreSolver::FuncChr(result, integer(0));
            break;
        case kDigitStr:
            solver.FuncDigitStr(result, error, static_cast<double>(integer(0)));
            break;
        case kCurrentRecordId: {
            const int64_t n = integer(0);
            // The range is tested on the 64-bit value before the cast to 16 bits; otherwise 65537
            // would wrap to 1 and address a different relation.
            TZadRelation* relation = call.Session == nullptr || n < 1 || n > 254
                                         ? nullptr
                                         : call.Session->GetRelation(static_cast<uint16_t>(n));
            if (relation == nullptr) {
                // This path returns at once and sets its own text, because the shared exit below
                // would take the text from the solver, which has not been involved.
                errorText = u"CurrentRecordId";
                return kMsgUnknownName;
            }
            // The current id is the one before the next to be given out: a next id of 8 gives 7.
            // The lower bound keeps a next id of 0 from giving -1.
            result.SetInteger(std::max<int64_t>(int64_t{relation->GetNextRecordId()} - 1, 0));
            break;
        }
        case kPos:
            result.SetInteger(TZadCoreSolver::FuncPos(text(0), text(1)));
            break;
        case kScan:
            result.SetInteger(TZadCoreSolver::FuncScan(text(0), text(1)));
            break;
        case kLTrim:
            result.SetString(TZadCoreSolver::FuncLTrim(text(0), text(1)));
            break;
        case kRTrim:
            result.SetString(TZadCoreSolver::FuncRTrim(text(0), text(1)));
            break;
        case kRound: {
            const int64_t precision = integer(1);
            const double value = solver.FuncRound(error, precision, ValueReal(arg(0)));
            // Leaves result untouched and goes to the shared error exit after the switch.
            if (error > 0) break;
            // The precision also settles the result's kind: 2 gives a float, while 0 or -2 gives
            // an integer.
            if (precision > 0) {
                result.SetFloat(value);
            } else {
                result.SetInteger(static_cast<int64_t>(value));
            }
            break;
        }
        case kNTimes:
            solver.FuncNTimes(text(0), integer(1), result, error);
            break;
        case kExchange:
            TZadCoreSolver::FuncExchange(text(0), text(1), text(2), result);
            break;
        case kStr: {
            // Characters given as empty texts take their defaults.
            const char16_t decimal = rtl::AnsiToWide(std::string(1, call.DecimalChar)).front();
            WideString formatted;
            // The operation's parameter order differs from SQL's argument order, so the indexes do
            // not run in sequence. The characters at indexes 3, 4 and 5 default to 0, a space and
            // the call's decimal character.
            solver.FuncStr(arg(0), FirstChar(text(3), 0), formatted, error, call.EnumColumn,
                           call.EnumTable, FirstChar(text(5), decimal), FirstChar(text(4), u' '),
                           integer(2), integer(1));
            // The text is stored only when there was no failure, using the same rule as the shared
            // exit: a positive error is a failure, zero or below is not.
            if (error <= 0) result.SetString(formatted);
            break;
        }
        case kToday:
            TZadCoreSolver::FuncToday(result);
            break;
        case kNow:
            TZadCoreSolver::FuncNow(result);
            break;
        case kLeftStr:
            // Uses the clamped 32-bit count, unlike operations that take the 64-bit integer.
            result.SetString(TZadCoreSolver::FuncLeftStr(text(0), count(1)));
            break;
        case kRightStr:
            result.SetString(TZadCoreSolver::FuncRightStr(text(0), count(1)));
            break;
        case kFillStr:
            solver.FuncFillStr(text(0), text(1), result, integer(2), error);
            break;
        case kHexStr:
            // Arguments 1 and 0 are passed in swapped order because the operation takes them that
            // way round.
            solver.FuncHexStr(result, integer(1), integer(0), error);
            break;
        case kNewGuid: {
            WideString guid;
            TZadCoreSolver::FuncNewGuid(true, guid);
            result.SetString(guid);
            break;
        }
        default:
            // Leaves errorText as the caller passed it.
            return kMsgUnknownName;
    }
    // The common exit for operations that report through the error word. The text is copied out
    // here because it is held in the solver, not in the call.
    if (error > 0) {
        errorText = solver.LastErrorText;
        return error;
    }
    return 0;
}

}  // namespace zad
