// The number and text built-ins: the numeric family 202 (RealFunctions and
// IntegerFunctions), the substring family 206, and the text, number and bit
// functions of group 0xCF. The Func... operations compute from plain values
// and are shared with the SQL layer.
//
// Every conversion of a float to an integer is checked against the target's
// range first (43 beyond it), and no shift count leaves 0..63: a float that
// does not fit is a value out of range, never undefined behaviour.

#include <climits>
#include <cmath>
#include <cstdio>
#include <random>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/column_defs.h"
#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/literal_values.h"
#include "engine/language/misc_functions.h"
#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/variable_store.h"
#include "engine/language/variables.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/file_names.h"
#include "engine/storage/number_text.h"
#include "engine/storage/rounding.h"
#include "engine/storage/string_utils.h"
#include "platform/rtl/guid.h"

namespace zad {
namespace {

// Family 202.
enum : uint8_t {
    // The byte after the family code picks the function, so these values are part of the byte code
    // format and can't be renumbered freely. RealFunctions handles those that take a real
    // argument. Random, Chr, DigitStr, GetDir, DelMemo and ParamStr take an integer and have their
    // cases in IntegerFunctions.
    kAbs = 0x01,
    kFrac = 0x02,
    kInt = 0x03,
    kRandom = 0x04,
    kSin = 0x05,
    kCos = 0x06,
    kLog = 0x07,
    kExp = 0x08,
    kSqrt = 0x09,
    kChr = 0x0A,
    kDigitStr = 0x0B,
    kGetDir = 0x11,
    kDelMemo = 0x18,
    kParamStr = 0x19,
    kArctan = 0x1B,
    kCeil = 0x1C,
    kFloor = 0x1D,
};
// Family 206.
enum : uint8_t {
    // Read by SubstringFunctions. The first three need two arguments; the two trims may leave out
    // the second.
    kPos = 0x01,
    kScan = 0x02,
    kSubPath = 0x0A,
    kLTrim = 0x0F,
    kRTrim = 0x10,
};
// Group 0xCF.
enum : uint8_t {
    // Matched to handlers through kNumberRows. A number added here does nothing until it has a row
    // there.
    kTestBit = 0x0A,
    kRound = 0x16,
    kNTimes = 0x1B,
    kExchange = 0x1C,
    kStr = 0x1E,
    kLeftStr = 0x23,
    kRightStr = 0x24,
    kBitAnd = 0x44,
    kBitAndNot = 0x46,
    kBitOr = 0x47,
    kFillStr = 0x49,
    kToHtml = 0x4B,
    kBitNot = 0x54,
    kBitXor = 0x55,
    kBitShl = 0x56,
    kBitShr = 0x57,
    kHexStr = 0x58,
    kNewGuid = 0x5A,
};

// 2^63 is exact as a double while INT64_MAX is not, so the range checks compare with "less than
// 2^63" rather than "at most INT64_MAX". The latter would round up and let 2^63 itself through to
// the cast.
constexpr double kTwoPow63 = 9223372036854775808.0;
constexpr double kTwoPow32 = 4294967296.0;
constexpr double kTwoPow31 = 2147483648.0;
// Chr keeps its remainder by 65,535, not 65,536: Chr(65535) is character 0.
constexpr int64_t kChrModulus = 65535;
// The longest string a built-in makes: the platform's limit.
constexpr int64_t kMaxStringLength = INT32_MAX;
// A bare array reference: 251, u16 variable, u8 rank.
constexpr int32_t kArrayRefSize = 4;
// The tail of the ThousandSeparator, FillChar and DecimalChar defaults.
constexpr char16_t kNoChar = 0;

// Saturates instead of cutting off the high bits. A count of 4294967297 becomes 2147483647; a
// plain cast would turn it into 1.
int32_t ClampInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// x truncated towards zero as a 32-bit signed integer, wrapping as the
// platform's 32-bit arithmetic does (modulo 2^32).
double Wrap32(double whole) {
    // Infinity and NaN have no remainder, so they become 0 before fmod sees them.
    if (!std::isfinite(whole)) return 0.0;
    // The remainder takes the sign of the input, so it is first moved into 0..2^32-1 and then its
    // upper half is mapped to the negatives. 3000000000 gives -1294967296, and -3000000000 gives
    // 1294967296.
    double r = std::fmod(whole, kTwoPow32);
    if (r < 0) r += kTwoPow32;
    if (r >= kTwoPow31) r -= kTwoPow32;
    return r;
}

// The 1-based position of sub in text from `from` on; 0 when absent.
int32_t PosFromW(std::u16string_view sub, std::u16string_view text, size_t from) {
    // Without the test for an empty sub, find would report a hit at `from` and the result would be
    // a position instead of 0. A hit at index 3, such as "lo" in "hello", is returned as 4.
    if (sub.empty() || from >= text.size()) return 0;
    const size_t at = text.find(sub, from);
    return at == std::u16string_view::npos ? 0 : static_cast<int32_t>(at + 1);
}

// Narrows one UTF-16 unit to one byte for FormatNumberText. The "no character" marker stays a zero
// byte, and a unit whose conversion yields nothing is treated the same way. Only the first byte of
// the converted text is kept.
char AnsiChar(char16_t c) {
    if (c == kNoChar) return '\0';
    const AnsiString ansi = rtl::WideToAnsi(std::u16string_view(&c, 1));
    return ansi.empty() ? '\0' : ansi.front();
}

// ---- Group 0xCF rows ------------------------------------------------------------------

void TestBitRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    int64_t number = 0, bit = 0;
    if (!s.ArgInteger(number, kOpOpenParen, 0, true) || !s.ArgInteger(bit, kOpComma, 0, true) ||
        !s.CloseArgs()) {
        return;
    }
    // Just the low 32 bits of the number are tested, and the bit index is taken modulo 32. Bit 33
    // of any number therefore reads bit 1, and a negative index wraps too: -1 reads bit 31.
    const auto low = static_cast<uint32_t>(number);
    result.SetInteger((low >> (static_cast<uint64_t>(bit) & 31)) & 1);
}

void RoundRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    double x = 0;
    int64_t precision = 0;
    if (!s.ArgReal(x, kOpOpenParen, 0, true) || !s.ArgInteger(precision, kOpComma, 0, false) ||
        !s.CloseArgs()) {
        return;
    }
    // FuncRound may have set the error and returned 0, so the error is tested before a result is
    // stored.
    const double value = s.FuncRound(s.Error, precision, x);
    if (s.Error > 0) return;
    // The precision decides the type of the result: a float with decimals, an integer without. The
    // cast to int64_t is defined because FuncRound has already held the whole value within the
    // 64-bit range.
    if (precision > 0) {
        result.SetFloat(value);
    } else {
        result.SetInteger(static_cast<int64_t>(value));
    }
}

void NTimesRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    WideString text;
    int64_t count = 0;
    if (!s.ArgString(text, kOpOpenParen, u"", true) || !s.ArgInteger(count, kOpComma, 0, true) ||
        !s.CloseArgs()) {
        return;
    }
    s.FuncNTimes(text, count, result, s.Error);
}

void ExchangeRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    WideString text, from, to;
    if (!s.ArgString(text, kOpOpenParen, u"", true) || !s.ArgString(from, kOpComma, u"", true) ||
        !s.ArgString(to, kOpComma, u"", true) || !s.CloseArgs()) {
        return;
    }
    TZadCoreSolver::FuncExchange(text, from, to, result);
}

// Formats a value as text. A value that is exactly one column reference also passes its table and
// column on to FuncStr, which can then show the name of an enum value instead of its number. The
// reference has to be recognised in the byte code, since ArgValue delivers just the value.
void StrRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    // Whether the value is a plain column reference: 185, table, u16 column,
    // and nothing more.
    const int32_t valueAt = s.Pos + 1;
    int16_t table = 0;
    int32_t column = 0;
    // Positions are 1-based and Code is indexed from 0. With "(" at position 10 the value starts
    // at position 11, its opcode is Code[10], the table is Code[11] and the column is Code[12] and
    // Code[13], low byte first. The size test must come before these reads.
    const bool startsWithColumn =
        s.PeekIs(kOpOpenParen) && valueAt >= 1 &&
        static_cast<size_t>(valueAt) + kColumnTripleSize <= s.Code.size() &&
        static_cast<uint8_t>(s.Code[static_cast<size_t>(valueAt - 1)]) == kOpColumn;
    if (startsWithColumn) {
        const auto at = static_cast<size_t>(valueAt);
        table = static_cast<uint8_t>(s.Code[at]);
        column = static_cast<uint8_t>(s.Code[at + 1]) | static_cast<uint8_t>(s.Code[at + 2]) << 8;
    }
    TZadVariant value;
    if (!s.ArgValue(value, kOpOpenParen, true, kCodeTypeAny)) return;
    // ArgValue has now moved Pos past the whole expression. If it stopped anywhere but directly
    // behind the column triple, the value was a longer expression that merely began with a column,
    // such as a sum, and must not be shown as an enum name. Column 0 tells FuncStr that there is
    // no column.
    if (!startsWithColumn || s.Pos != valueAt + kColumnTripleSize + 1) {
        table = 0;
        column = 0;
    }
    int64_t width = 1, precision = 0;
    char16_t thousands = kNoChar, fill = u' ', decimal = u',';
    IZadLocalSession* session =
        s.GetServices() != nullptr ? s.GetServices()->LocalSession : nullptr;
    // The session's decimal character replaces the comma before the arguments are read, because
    // the last ArgChar uses the current content of decimal as its default. An explicit argument
    // therefore wins over the session, and the session over the comma.
    if (session != nullptr) decimal = rtl::AnsiToWide(std::string(1, session->GetDecimalChar()))[0];
    if (!s.ArgInteger(width, kOpComma, 1, false) || !s.ArgInteger(precision, kOpComma, 0, false) ||
        !s.ArgChar(thousands, kOpComma, kNoChar, false) ||
        !s.ArgChar(fill, kOpComma, u' ', false) || !s.ArgChar(decimal, kOpComma, decimal, false) ||
        !s.CloseArgs()) {
        return;
    }
    WideString text;
    s.FuncStr(value, thousands, text, s.Error, column, table, decimal, fill, precision, width);
    result.SetString(text);
}

void LeftRightRow(TZadCoreSolver& s, uint8_t number, TZadVariant& result) {
    WideString text;
    int64_t count = 0;
    if (!s.ArgString(text, kOpOpenParen, u"", true) || !s.ArgInteger(count, kOpComma, 0, true) ||
        !s.CloseArgs()) {
        return;
    }
    // The count is clamped, not cast, so a huge count still means the whole text and a hugely
    // negative one still gives an empty text.
    result.SetString(number == kLeftStr ? TZadCoreSolver::FuncLeftStr(text, ClampInt32(count))
                                        : TZadCoreSolver::FuncRightStr(text, ClampInt32(count)));
}

// The array form of BitAnd, BitAndNot and BitOr: two mark arrays combined
// in place. False when the first argument is no bare array reference.
bool BitArrayRow(TZadCoreSolver& s, uint8_t number, TZadVariant& result) {
    // "(" 251 u16 u8, not followed by "[".
    const auto bareArrayAt = [&](int32_t at) {
        // Four bytes from the opcode to the rank must be followed by at least one more, which is
        // the one compared with "[". In 1-based positions the reference fills at..at+3 and the
        // following byte is at+4. An element access such as a[1] has the bracket there and is left
        // to the integer form.
        if (at < 1 || static_cast<size_t>(at) + kArrayRefSize > s.Code.size()) return false;
        const auto code = [&](int32_t p) {
            return static_cast<uint8_t>(s.Code[static_cast<size_t>(p - 1)]);
        };
        return code(at) == kOpArrayElement && code(at + kArrayRefSize) != kOpOpenBracket;
    };
    // Takes the position of the opcode. Used as a 0-based index, that same number already points
    // to the byte after it, which is the low half of the variable number.
    const auto variableAt = [&](int32_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(s.Code[static_cast<size_t>(at)]) |
                                     static_cast<uint8_t>(s.Code[static_cast<size_t>(at + 1)])
                                         << 8);
    };
    if (!s.PeekIs(kOpOpenParen) || !bareArrayAt(s.Pos + 1)) return false;
    const uint16_t first = variableAt(s.Pos + 1);
    s.Pos += 1 + kArrayRefSize;
    if (!s.AcceptRequired(kOpComma)) return true;
    if (!bareArrayAt(s.Pos)) {
        s.SetError(kErrArrayExpected);
        return true;
    }
    const uint16_t second = variableAt(s.Pos);
    s.Pos += kArrayRefSize;
    if (!s.CloseArgs()) return true;
    // The integer 0 is set before the evaluation test, so a pass that does not evaluate also
    // leaves a result of the right type. The real outcome is the changed first array.
    result.SetInteger(0);
    // With evaluation off or assignments barred the arguments have been consumed, but no array may
    // be touched, since the code below writes into the first one.
    if (!s.IsEvaluating() || s.NoAssign != 0) return true;
    TZadVariables& variables = s.GetServices()->Variables;
    auto* a = dynamic_cast<TZadArrayVariable*>(variables.GetVariable(first));
    auto* b = dynamic_cast<TZadArrayVariable*>(variables.GetVariable(second));
    if (a == nullptr || b == nullptr) {
        s.SetError(kErrArrayExpected);
        return true;
    }
    // Both arrays must hold marks and have storage; the bytes are combined without any look at
    // their meaning, so another element type would be corrupted.
    if (a->Type != kVarTypeMarks || b->Type != kVarTypeMarks || a->Value() == nullptr ||
        b->Value() == nullptr) {
        s.SetError(kErrTypeMismatch);
        return true;
    }
    std::vector<uint8_t>& left = a->Value()->Data();
    const std::vector<uint8_t> right = b->Value()->Data();
    // Just the common length is combined. Bytes of the first array beyond the end of the second
    // keep their value, also for BitAnd.
    const size_t n = std::min(left.size(), right.size());
    for (size_t i = 0; i < n; ++i) {
        if (number == kBitAnd) {
            left[i] &= right[i];
        } else if (number == kBitAndNot) {
            left[i] &= static_cast<uint8_t>(~right[i]);
        } else {
            left[i] |= right[i];
        }
    }
    return true;
}

void BitRow(TZadCoreSolver& s, uint8_t number, TZadVariant& result) {
    // The array form has to be tried first, while Pos still stands at the opening parenthesis.
    if ((number == kBitAnd || number == kBitAndNot || number == kBitOr) &&
        BitArrayRow(s, number, result)) {
        return;
    }
    int64_t a = 0, b = 0;
    if (!s.ArgInteger(a, kOpOpenParen, 0, true)) return;
    // BitNot takes one argument, so it closes the list before the second is read. All 64 bits are
    // inverted: BitNot(0) is -1.
    if (number == kBitNot) {
        if (!s.CloseArgs()) return;
        result.SetInteger(static_cast<int64_t>(~static_cast<uint64_t>(a)));
        return;
    }
    // For the shifts the second argument may be left out and is then 1; the other operations
    // require it.
    const bool shift = number == kBitShl || number == kBitShr;
    if (!s.ArgInteger(b, kOpComma, 1, !shift) || !s.CloseArgs()) return;
    // The work is done on unsigned values, which makes the right shift fill with zeros: -1 shifted
    // right by 63 is 1, not -1.
    const auto x = static_cast<uint64_t>(a);
    const auto y = static_cast<uint64_t>(b);
    uint64_t r = 0;
    switch (number) {
        case kBitAnd:
            r = x & y;
            break;
        case kBitAndNot:
            r = x & ~y;
            break;
        case kBitOr:
            r = x | y;
            break;
        case kBitXor:
            r = x ^ y;
            break;
        // Reached by the two shifts. Any other number routed to this handler without its own case
        // would end up here as a right shift.
        default:
            // Counts outside 0..63 shift everything out.
            if (b >= 0 && b <= 63) r = number == kBitShl ? x << b : x >> b;
            break;
    }
    result.SetInteger(static_cast<int64_t>(r));
}

void FillStrRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    WideString text, fill;
    int64_t length = 0;
    if (!s.ArgString(text, kOpOpenParen, u"", true) || !s.ArgString(fill, kOpComma, u"", false) ||
        !s.ArgInteger(length, kOpComma, 0, false) || !s.CloseArgs()) {
        return;
    }
    s.FuncFillStr(text, fill, result, length, s.Error);
}

void ToHtmlRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    WideString text, keep;
    if (!s.ArgString(text, kOpOpenParen, u"", true) || !s.ArgString(keep, kOpComma, u"", false) ||
        !s.CloseArgs()) {
        return;
    }
    HtmlEncodeW(text, keep);
    result.SetString(text);
}

void HexStrRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    int64_t value = 0, digits = 0;
    if (!s.ArgInteger(value, kOpOpenParen, 0, true) || !s.ArgInteger(digits, kOpComma, 0, false) ||
        !s.CloseArgs()) {
        return;
    }
    s.FuncHexStr(result, digits, value, s.Error);
}

void NewGuidRow(TZadCoreSolver& s, uint8_t, TZadVariant& result) {
    WideString text;
    // The evaluation flag is handed on so that a pass that does not evaluate draws no random
    // bytes, yet still yields a text.
    TZadCoreSolver::FuncNewGuid(s.IsEvaluating(), text);
    result.SetString(text);
    s.NotAvailable();
}

// Pairs each function number with its handler. LeftRightRow and BitRow serve several numbers and
// tell them apart by the number passed in, so a new row for either also needs its branch inside
// the handler.
constexpr TZadMiscRow kNumberRows[] = {
    {kTestBit, &TestBitRow},    {kRound, &RoundRow},     {kNTimes, &NTimesRow},
    {kExchange, &ExchangeRow},  {kStr, &StrRow},         {kLeftStr, &LeftRightRow},
    {kRightStr, &LeftRightRow}, {kBitAnd, &BitRow},      {kBitAndNot, &BitRow},
    {kBitOr, &BitRow},          {kFillStr, &FillStrRow}, {kToHtml, &ToHtmlRow},
    {kBitNot, &BitRow},         {kBitXor, &BitRow},      {kBitShl, &BitRow},
    {kBitShr, &BitRow},         {kHexStr, &HexStrRow},   {kNewGuid, &NewGuidRow},
};

}  // namespace

// The span refers to a constant array with static storage, so callers may keep it for the life of
// the program.
std::span<const TZadMiscRow> NumberMiscRows() {
    return kNumberRows;
}

// ---- Shared operations: numbers --------------------------------------------------------

double TZadCoreSolver::FuncAbs(double x) {
    return std::fabs(x);
}

double TZadCoreSolver::FuncArctan(double x) {
    return std::atan(x);
}

double TZadCoreSolver::FuncSin(double x) {
    return std::fabs(x) >= kTwoPow63 ? 0.0 : std::sin(x);
}

double TZadCoreSolver::FuncCos(double x) {
    return std::fabs(x) >= kTwoPow63 ? 0.0 : std::cos(x);
}

double TZadCoreSolver::FuncCeil(double x) {
    // The result is a 32-bit value held in a double. Ceil(2147483647.5) reaches 2147483648 and
    // comes out as -2147483648, without an error.
    return Wrap32(std::ceil(x));
}

double TZadCoreSolver::FuncFloor(double x) {
    return Wrap32(std::floor(x));
}

void TZadCoreSolver::FuncInt(TZadVariant& result, int16_t& error, double x) {
    const double whole = std::trunc(x);
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // rejected as well. On error the result is left as it was.
    if (!(whole >= -kTwoPow63 && whole < kTwoPow63)) {
        ReportError(error, kErrOverflow, u"");
        return;
    }
    result.SetInteger(static_cast<int64_t>(whole));
}

// Returns 0 whenever there is no finite logarithm: for zero, negatives, NaN and infinity. The
// error is raised only if report is set; RealFunctions passes IsEvaluating there, so an
// unevaluated call stays silent.
double TZadCoreSolver::FuncLog(bool report, int16_t& error, double x) {
    const double value = x > 0 ? std::log(x) : 0.0;
    if (x > 0 && std::isfinite(value)) return value;
    if (report) ReportError(error, kErrOverflow, u"");
    return 0.0;
}

double TZadCoreSolver::FuncSqrt(bool report, int16_t& error, double x) {
    // NaN fails this comparison too and takes the error path with the negatives.
    if (x >= 0) return std::sqrt(x);
    if (report) ReportError(error, kErrOverflow, u"");
    return 0.0;
}

void TZadCoreSolver::FuncExp(TZadVariant& result, int16_t& error, double x) {
    const double value = std::exp(x);
    // The largest double is near e^709.78, so Exp(710) already overflows. The result is set to 0.0
    // before the error is reported.
    if (!std::isfinite(value)) {
        result.SetFloat(0.0);
        ReportError(error, kErrOverflow, u"");
        return;
    }
    result.SetFloat(value);
}

// A precision of 0 or less rounds to a whole number; negative values do not round to tens or
// hundreds. The precision is capped before it is narrowed to 16 bits, as a plain cast would turn
// 65536 into 0.
double TZadCoreSolver::FuncRound(int16_t& error, int64_t precision, double x) {
    if (precision > 0) {
        RoundToDecimals(x, static_cast<uint16_t>(std::min<int64_t>(precision, UINT16_MAX)));
        return x;
    }
    // Halves to the even neighbour (the rounding mode is the default one).
    const double whole = std::nearbyint(x);
    if (!(whole >= -kTwoPow63 && whole < kTwoPow63)) {
        ReportError(error, kErrOverflow, u"");
        return 0.0;
    }
    return whole;
}

void TZadCoreSolver::FuncRandom(TZadVariant& result, int64_t high) {
    // The bound is the low 32 bits read as signed, so 4294967302 acts as 6, and a value from
    // 2147483648 to 4294967295 counts as negative and gives 0. For 6 the result lies in 0..5.
    const auto bound = static_cast<int32_t>(static_cast<uint32_t>(high));
    if (bound <= 0) {
        result.SetInteger(0);
        return;
    }
    // One generator per thread, seeded when that thread first gets here, so no lock is needed.
    thread_local std::mt19937 generator{std::random_device{}()};
    result.SetInteger(std::uniform_int_distribution<int32_t>(0, bound - 1)(generator));
}

void TZadCoreSolver::FuncChr(TZadVariant& result, int64_t code) {
    // Chr(65536) is character 1. The remainder keeps the sign of a negative code, and the 16-bit
    // mask then wraps it: Chr(-1) is unit 0xFFFF. The result is one UTF-16 unit, so characters
    // beyond that range cannot be made with a single call.
    const auto unit = static_cast<char16_t>(static_cast<uint64_t>(code % kChrModulus) & 0xFFFF);
    result.SetString(std::u16string_view(&unit, 1));
}

void TZadCoreSolver::FuncDigitStr(TZadVariant& result, int16_t& error, double x) {
    const double whole = std::trunc(x);
    // The accepted range is symmetric: -2147483648 is refused although it would fit the cast
    // below. NaN is refused as well.
    if (!(whole >= -double{INT32_MAX} && whole <= double{INT32_MAX})) {
        ReportError(error, kErrOverflow, u"");
        return;
    }
    result.SetString(rtl::AnsiToWide(DigitsToWords(static_cast<int32_t>(whole))));
}

void TZadCoreSolver::FuncHexStr(TZadVariant& result, int64_t digits, int64_t value,
                                int16_t& error) {
    // At most eight digits and the terminator are written, because the value is cut to 32 bits. -1
    // gives FFFFFFFF.
    char text[16];
    std::snprintf(text, sizeof text, "%X", static_cast<uint32_t>(value));
    WideString hex = rtl::AnsiToWide(text);
    // The digit count is a minimum: 255 with 4 digits gives 00FF, while 4096 with 2 digits stays
    // 1000. The limit is checked before the zeros are allocated.
    if (digits > static_cast<int64_t>(hex.size())) {
        if (digits > kMaxStringLength) {
            ReportError(error, kErrOverflow, u"");
            return;
        }
        hex.insert(0, static_cast<size_t>(digits) - hex.size(), u'0');
    }
    result.SetString(hex);
}

void TZadCoreSolver::FuncNewGuid(bool evaluate, WideString& text) {
    rtl::TGuid guid;
    if (evaluate) {
        // A random (version 4) GUID.
        std::random_device device;
        guid.D1 = static_cast<uint32_t>(device());
        guid.D2 = static_cast<uint16_t>(device());
        // The top four bits of D3 hold the version and the top two bits of D4[0] the variant. A
        // drawn 0xABCD becomes 0x4BCD here. The D4 mask has to follow the loop, which would
        // otherwise overwrite it.
        guid.D3 = static_cast<uint16_t>((device() & 0x0FFF) | 0x4000);
        for (uint8_t& b : guid.D4) b = static_cast<uint8_t>(device());
        guid.D4[0] = static_cast<uint8_t>((guid.D4[0] & 0x3F) | 0x80);
    }
    text = rtl::AnsiToWide(rtl::GuidToString(guid));
}

void TZadCoreSolver::FuncStr(const TZadVariant& value, char16_t thousandsSeparator,
                             WideString& text, int16_t& error, int32_t column, int16_t table,
                             char16_t decimalChar, char16_t fillChar, int64_t precision,
                             int64_t width) {
    text.clear();
    // Null gives an empty text without an error, and without padding to the width.
    if (value.IsNull()) return;
    TZadVariant number;
    // Integer is tried before real because the enum lookup below works on integers only. If a
    // conversion fails, number is cleared and the kind check that follows reports the type
    // mismatch.
    if (CanConvert(kVariantInteger, value.Kind, true)) {
        if (ConvertValue(number, value, true, kVariantInteger) < 0) number.Clear();
    } else if (CanConvert(kVariantReal, value.Kind, StrictMode != 0)) {
        if (ConvertValue(number, value, true, kVariantReal) < 0) number.Clear();
    }
    if (number.Kind != kVariantInteger && number.Kind != kVariantReal) {
        ReportError(error, kErrTypeMismatch,
                    EasyTypeName(static_cast<int16_t>(value.Kind)) + u"->" +
                        EasyTypeName(static_cast<int16_t>(kVariantReal)));
        return;
    }
    if (number.Kind == kVariantInteger && column > 0) {
        TZadRelation* relation = GetRelation(table);
        if (relation != nullptr && column <= relation->GetColumnCount() &&
            relation->GetColumnType(column) == kColumnEnum) {
            const auto* def =
                dynamic_cast<const TZadEnumColumnDef*>(relation->GetColumnDef(column));
            // Enum values count from 1, so 2 picks ValueNames[1]. A value outside the list leaves
            // the text empty. Either way the function returns here, so width, fill and precision
            // have no effect on enum columns.
            if (def != nullptr && number.Value >= 1 &&
                number.Value <= static_cast<int64_t>(def->ValueNames.size())) {
                text = rtl::AnsiToWide(def->ValueNames[static_cast<size_t>(number.Value - 1)]);
            }
            return;
        }
    }
    AnsiString formatted;
    // The width is clamped and the precision held in 0..11 before they are narrowed to 32 bits.
    FormatNumberText(ClampInt32(width), static_cast<int32_t>(std::clamp<int64_t>(precision, 0, 11)),
                     AnsiChar(thousandsSeparator), formatted, AnsiChar(decimalChar),
                     AnsiChar(fillChar), number.AsFloat());
    text = rtl::AnsiToWide(formatted);
}

// ---- Shared operations: texts ------------------------------------------------------------

int64_t TZadCoreSolver::FuncLength(std::u16string_view text) {
    return static_cast<int64_t>(text.size());
}

WideString TZadCoreSolver::FuncUpper(std::u16string_view text) {
    WideString s(text);
    UpperCaseLatin1W(s);
    return s;
}

WideString TZadCoreSolver::FuncLower(std::u16string_view text) {
    WideString s(text);
    LowerCaseLatin1W(s);
    return s;
}

void TZadCoreSolver::FuncAsc(std::u16string_view text, TZadVariant& result) {
    // An empty text gives 0, the same as a text that starts with character 0.
    result.SetInteger(text.empty() ? 0 : static_cast<int64_t>(text.front()));
}

WideString TZadCoreSolver::FuncLeftStr(std::u16string_view text, int32_t count) {
    // A negative count must stop here: as size_t it would become huge and return the whole text.
    if (count <= 0) return {};
    return WideString(text.substr(0, static_cast<size_t>(count)));
}

WideString TZadCoreSolver::FuncRightStr(std::u16string_view text, int32_t count) {
    if (count <= 0) return {};
    // This test also keeps the subtraction below from wrapping when the count exceeds the length.
    if (static_cast<size_t>(count) >= text.size()) return WideString(text);
    return WideString(text.substr(text.size() - static_cast<size_t>(count)));
}

WideString TZadCoreSolver::FuncLTrim(std::u16string_view text, std::u16string_view chars) {
    WideString s(text);
    // Just the first character of chars is used; the rest is ignored. Without one, spaces are
    // removed.
    StripLeadingCharW(s, chars.empty() ? u' ' : chars.front());
    return s;
}

WideString TZadCoreSolver::FuncRTrim(std::u16string_view text, std::u16string_view chars) {
    WideString s(text);
    StripTrailingCharW(s, chars.empty() ? u' ' : chars.front());
    return s;
}

int32_t TZadCoreSolver::FuncPos(std::u16string_view sub, std::u16string_view text) {
    return PosFromW(sub, text, 0);
}

int32_t TZadCoreSolver::FuncScan(std::u16string_view part, std::u16string_view text) {
    // Both texts are compared in their ANSI form, unlike in FuncPos, which compares UTF-16 units.
    const AnsiString p = rtl::WideToAnsi(part);
    const AnsiString t = rtl::WideToAnsi(text);
    int32_t count = 0;
    // Each search starts one character after the last hit: overlaps count.
    for (int32_t at = PosFrom(p, t, 1); at > 0; at = PosFrom(p, t, at + 1)) ++count;
    return count;
}

WideString TZadCoreSolver::FuncSubPath(std::u16string_view whole, std::u16string_view part) {
    // The leading Length(part) characters go wherever the part was found.
    if (FuncPos(part, whole) == 0) return WideString(whole);
    // With whole "abcdef" and part "cd", found at position 3, the first two characters go and
    // "cdef" remains. An empty part counts as not found and returns the whole text.
    return WideString(whole.substr(std::min(part.size(), whole.size())));
}

void TZadCoreSolver::FuncExchange(std::u16string_view text, std::u16string_view from,
                                  std::u16string_view to, TZadVariant& result) {
    WideString s(text);
    ReplaceTextW(s, from, to);
    result.SetString(s);
}

// Brings the text already in result to exactly count characters: it is cut if too long, otherwise
// extended with fill. A result that holds no string starts as empty. With an empty fill the text
// can only be shortened. The callers check count against the longest string before they get here.
void TZadCoreSolver::FillRepeated(TZadVariant& result, std::u16string_view fill, int64_t count) {
    WideString text = result.Kind == kVariantString ? result.Str : WideString();
    if (count <= 0) {
        text.clear();
    } else if (static_cast<size_t>(count) <= text.size() || fill.empty()) {
        text.resize(std::min(text.size(), static_cast<size_t>(count)));
    } else {
        const size_t from = text.size();
        text.resize(static_cast<size_t>(count));
        // The pattern starts with its first character right behind the old text, whatever the
        // length of that text: "ab" filled with "xyz" to 7 gives "abxyzxy".
        for (size_t i = from; i < text.size(); ++i) text[i] = fill[(i - from) % fill.size()];
    }
    result.SetString(text);
}

void TZadCoreSolver::FuncFillStr(std::u16string_view text, std::u16string_view fill,
                                 TZadVariant& result, int64_t length, int16_t& error) {
    // The text is stored first because FillRepeated extends what it finds in result. It is also
    // what remains if fill is empty or the length is refused. With a fill given, a length of 0 or
    // less gives an empty text.
    result.SetString(text);
    if (fill.empty()) return;
    if (length > kMaxStringLength) {
        ReportError(error, kErrOverflow, u"");
        return;
    }
    FillRepeated(result, fill, length);
}

void TZadCoreSolver::FuncNTimes(std::u16string_view text, int64_t count, TZadVariant& result,
                                int16_t& error) {
    // The result must be emptied first, or FillRepeated would append to whatever it held before.
    result.SetString(u"");
    if (count <= 0 || text.empty()) return;
    // Dividing the limit avoids the multiplication, which could itself overflow 64 bits. For a
    // text of two characters the highest count is 1073741823.
    if (count > kMaxStringLength / static_cast<int64_t>(text.size())) {
        ReportError(error, kErrOverflow, u"");
        return;
    }
    FillRepeated(result, text, count * static_cast<int64_t>(text.size()));
}

void TZadCoreSolver::FuncRealVal(std::u16string_view text, bool report, int16_t& error,
                                 TZadVariant& result) {
    TZadVariant value;
    // A negative return carries the error number with its sign reversed. Either kind of failure
    // leaves null in result, and report decides only whether an error is raised too.
    const int parsed = TextToDateTimeValue(text, value);
    if (parsed < 0) {
        result.SetNull();
        if (report) ReportError(error, static_cast<int16_t>(-parsed), text);
        return;
    }
    if (!CanConvert(kVariantReal, value.Kind, StrictMode != 0) ||
        ConvertValue(result, value, true, kVariantReal) < 0) {
        result.SetNull();
        if (report) ReportError(error, kErrTypeMismatch, text);
    }
}

// ---- Families 202 and 206 ------------------------------------------------------------------

void TZadCoreSolver::RealFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    double x = 0;
    // The argument list is read to its end before the function is chosen, so Pos is past the call
    // even for a number that has no case below.
    if (!ArgReal(x, kOpOpenParen, 0, true) || !CloseArgs()) return;
    const bool report = IsEvaluating();
    switch (number) {
        case kAbs:
            result.SetFloat(FuncAbs(x));
            return;
        case kFrac:
            // The fraction keeps the sign of the argument: Frac(-2.75) is -0.75.
            result.SetFloat(x - std::trunc(x));
            return;
        case kInt:
            FuncInt(result, Error, x);
            return;
        case kSin:
            result.SetFloat(FuncSin(x));
            return;
        case kCos:
            result.SetFloat(FuncCos(x));
            return;
        case kLog:
            result.SetFloat(FuncLog(report, Error, x));
            return;
        case kExp:
            FuncExp(result, Error, x);
            return;
        case kSqrt:
            result.SetFloat(FuncSqrt(report, Error, x));
            return;
        case kArctan:
            result.SetFloat(FuncArctan(x));
            return;
        case kCeil:
            result.SetFloat(FuncCeil(x));
            return;
        case kFloor:
            result.SetFloat(FuncFloor(x));
            return;
        default:
            return;
    }
}

void TZadCoreSolver::IntegerFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    int64_t n = 0;
    if (!ArgInteger(n, kOpOpenParen, 0, true) || !CloseArgs()) return;
    switch (number) {
        case kRandom:
            FuncRandom(result, n);
            NotAvailable();
            return;
        case kChr:
            FuncChr(result, n);
            return;
        case kDigitStr:
            FuncDigitStr(result, Error, static_cast<double>(n));
            return;
        case kGetDir: {
            // The empty string gives an unevaluated call its result type; the sandbox check and
            // the directory lookup happen during evaluation only.
            result.SetString(u"");
            if (!IsEvaluating()) return;
            // The refusal comes back as a negative error number and is turned round for SetError.
            // The check has to precede FuncGetDir.
            if (const int16_t refused = CheckSandbox("GetDir"); refused < 0) {
                SetError(static_cast<int16_t>(-refused), WideString(LastErrorText));
                return;
            }
            result.SetString(rtl::AnsiToWide(FuncGetDir(n)));
            return;
        }
        case kDelMemo:
            // Nothing is deleted: the argument is read and the answer is 1.
            result.SetInteger(1);
            return;
        case kParamStr: {
            if (const int16_t refused = CheckSandbox("ParamStr"); refused < 0) {
                SetError(static_cast<int16_t>(-refused), WideString(LastErrorText));
                return;
            }
            result.SetString(rtl::AnsiToWide(FuncParamStr(n)));
            return;
        }
        default:
            return;
    }
}

void TZadCoreSolver::SubstringFunctions(TZadVariant& result) {
    const uint8_t number = NextByte();
    if (Error > 0) return;
    // The order of the arguments differs by function: Pos and Scan take the part first and the
    // text second, while SubPath and the trims take the text first.
    const bool twoRequired = number == kPos || number == kScan || number == kSubPath;
    WideString first, second;
    if (!ArgString(first, kOpOpenParen, u"", true) ||
        !ArgString(second, kOpComma, u"", twoRequired) || !CloseArgs()) {
        return;
    }
    switch (number) {
        case kPos:
            result.SetInteger(FuncPos(first, second));
            return;
        case kScan:
            result.SetInteger(FuncScan(first, second));
            return;
        case kSubPath:
            result.SetString(FuncSubPath(first, second));
            return;
        case kLTrim:
            result.SetString(FuncLTrim(first, second));
            return;
        case kRTrim:
            result.SetString(FuncRTrim(first, second));
            return;
        default:
            return;
    }
}

}  // namespace zad
