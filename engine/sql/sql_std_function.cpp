// The SQL functions and aggregates.

#include "engine/sql/sql_std_function.h"

#include <array>
#include <cmath>

#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/easy_types.h"
#include "engine/language/services.h"
#include "engine/language/solver.h"
#include "engine/sql/sql_built_ins.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_tokens.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/string_utils.h"

namespace zad {

namespace {

// A numeric FunctionCode selects the behaviour of most functions here: Bind derives the result
// type from it, Evaluate computes the value, and GetSqlText and GetCoreText write the call back in
// the two languages. A plain function evaluates its arguments first, then passes their values to
// the core solver or to a numbered date and time built-in. An aggregate instead needs
// ResetAggregate, then Accumulate for each row, then Evaluate, with Accumulator and AverageCount
// carrying the state between those calls. PICK and CAST build on the same base and own an extra
// part, a condition or a target column, which their copies duplicate.
constexpr int16_t kMsgNotImplemented = 52;
// The upper bound of a LIKE prefix range: this many characters of code 127.
constexpr int32_t kLikeBoundLength = 255;

// Decides between the two string result types in Bind: string and memo arguments give
// kColumnString, while any other type, an unset one included, gives kColumnWideString.
bool IsStringOrMemo(uint8_t type) {
    return type == kColumnString || type == kColumnMemo;
}

// One EXTRACT field in its three roles: Field is the keyword written by GetSqlText, Core the
// function name written by GetCoreText, and Number the built-in that Evaluate runs.
struct TExtractRow {
    uint8_t Code;
    std::u16string_view Field;
    std::u16string_view Core;
    uint8_t Number;  // of the date and time built-in (group 200)
};
// A new field needs only its code and a row here: Bind, Evaluate and both text methods find it
// through ExtractRow. Its result type is then kColumnLongInt, unless Bind has a case of its own
// for it, as the weekday name does.
constexpr std::array<TExtractRow, 10> kExtractRows = {{
    {kFnExtractYear, u"YEAR", u"Year", 3},
    {kFnExtractMonth, u"MONTH", u"Month", 2},
    {kFnExtractDay, u"DAY", u"DAY", 1},
    {kFnExtractWeekday, u"WEEKDAY", u"WeekDayNo", 16},
    {kFnExtractWeekdayName, u"WEEKDAYNAME", u"DayOfWeek", 6},
    {kFnExtractHour, u"HOUR", u"Hour", 10},
    {kFnExtractMillisecond, u"MILLISECOND", u"Millisecond", 13},
    {kFnExtractMinute, u"MINUTE", u"Minute", 11},
    {kFnExtractSecond, u"SECOND", u"Second", 12},
    {kFnExtractWeek, u"WEEK", u"Week", 7},
}};

// Also serves as the test for "is this an EXTRACT function": nullptr means the code is not in the
// table, and callers go on to their next choice.
const TExtractRow* ExtractRow(uint8_t code) {
    for (const TExtractRow& row : kExtractRows) {
        if (row.Code == code) return &row;
    }
    return nullptr;
}

// SQL name and core name of the functions written as NAME(a).
struct TNameRow {
    uint8_t Code;
    std::u16string_view Sql;
    std::u16string_view Core;
};
// Only functions whose text is a name and one bracketed argument belong here. Both length codes
// share the same names, so either one is written back as CHAR_LENGTH in SQL and Length in the core
// language.
constexpr std::array<TNameRow, 20> kNameRows = {{
    {kFnMax, u"MAX", u"MAX"},
    {kFnMin, u"MIN", u"MIN"},
    {kFnFirst, u"FIRST", u"FIRST"},
    {kFnLast, u"LAST", u"LAST"},
    {kFnAvg, u"AVG", u"AVG"},
    {kFnSum, u"SUM", u"SUM"},
    {kFnCeiling, u"CEILING", u"Ceil"},
    {kFnFloor, u"FLOOR", u"Floor"},
    {kFnUpper, u"UPPER", u"UPPER"},
    {kFnLower, u"LOWER", u"LOWER"},
    {kFnLog, u"LOG", u"Log"},
    {kFnSin, u"SIN", u"Sin"},
    {kFnCos, u"COS", u"Cos"},
    {kFnArcTan, u"ARCTAN", u"ArcTan"},
    {kFnExp, u"EXP", u"Exp"},
    {kFnFrac, u"FRAC", u"Frac"},
    {kFnInt, u"INT", u"Int"},
    {kFnSqrt, u"SQRT", u"Sqrt"},
    {kFnLen, u"CHAR_LENGTH", u"Length"},
    {kFnCharLength, u"CHAR_LENGTH", u"Length"},
}};

// Returns nullptr for a code without a row. The text methods try this table last, so such a code
// ends up as an empty text.
const TNameRow* NameRow(uint8_t code) {
    for (const TNameRow& row : kNameRows) {
        if (row.Code == code) return &row;
    }
    return nullptr;
}

// Being marked as not returning, it lets Evaluate use the core pointer or the computed result
// right after the check, with no further branch.
[[noreturn]] void RaiseBuiltIn(int16_t code) {
    RaiseEngineError(code);
}

// Runs a date and time built-in on the arguments' values.
void DateTimeBuiltIn(uint8_t number, const TZadFunction& function, TZadVariant& value) {
    // Holds pointers to the arguments' values, not copies, so the arguments must already be
    // evaluated and must stay alive during the call. Arguments after the seventh are not passed
    // on.
    std::array<const TZadVariant*, 7> values{};
    const size_t count = std::min<size_t>(function.Arguments.size(), values.size());
    for (size_t i = 0; i < count; ++i) values[i] = &function.Arguments[i]->Value;
    TZadBuiltInCall call;
    call.Solver = CoreSolverOf(function.Solver);
    WideString errorText;
    const int16_t code =
        CallBuiltIn(200, number, std::span(values.data(), count), call, value, errorText);
    // Only a positive code is a failure here, unlike the solver's calls, which report failures as
    // negative codes.
    if (code > 0) RaiseEngineError(code, errorText);
}

}  // namespace

// ---- TSqlStdFunction -------------------------------------------------------------

bool TSqlStdFunction::IsAggregate() const {
    // The range test depends on the numeric order of the function codes: a code inserted between
    // kFnMax and kFnSum becomes an aggregate without any change here.
    return (FunctionCode >= kFnMax && FunctionCode <= kFnSum) || FunctionCode == kFnCount ||
           FunctionCode == kFnPick;
}

// Collects the literal text before the first unescaped wildcard. With escape '!', the pattern
// "a!_b%" gives "a_b": the escaped underscore is kept as text and the percent sign ends the loop.
// An escape of 0 means that there is no escape character, and a pattern without wildcards is taken
// to its end.
WideString TSqlStdFunction::LikePrefix(std::u16string_view pattern, char16_t escape) {
    WideString prefix;
    bool escaped = false;
    for (const char16_t ch : pattern) {
        if (escaped) {
            // The character after an escape is taken as it is, even a wildcard or the escape
            // character itself. This test must come first, or a doubled escape would never give a
            // literal one.
            prefix.push_back(ch);
            escaped = false;
        } else if (escape != 0 && ch == escape) {
            escaped = true;
        } else if (ch == u'%' || ch == u'_') {
            break;
        } else {
            prefix.push_back(ch);
        }
    }
    return prefix;
}

// An index past the last argument gives an empty text, so the text methods can ask for an optional
// argument without checking the count first.
WideString TSqlStdFunction::ArgumentText(int i, bool sql) const {
    if (i >= ArgumentCount()) return {};
    return sql ? Arguments[i]->GetSqlText() : Arguments[i]->GetCoreText();
}

void TSqlStdFunction::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                           TZadSqlCommand* command) {
    // The base class binds first, because the argument's ResultType is read on the next line and
    // most result types are derived from it.
    TZadFunction::Bind(context, mode, callback, command);
    const uint8_t argument = Arguments.empty() ? kSqlTypeUnset : Arguments[0]->ResultType;
    switch (FunctionCode) {
        case kFnMax:
        case kFnMin:
        case kFnMaxN:
        case kFnMinN:
        case kFnFirst:
        case kFnLast:
        case kFnCeiling:
        case kFnPick:
        case kFnFloor:
            ResultType = argument;
            break;
        case kFnAvg:
            ResultType = kColumnFloat;
            break;
        // A sum takes the column type that belongs to the argument's value kind, not the
        // argument's own column type. A negative answer means that there is no such column type,
        // and the argument's type is kept.
        case kFnSum: {
            const int type = EasyTypeToColumnType(static_cast<int16_t>(SqlValueKind(argument)));
            ResultType = type < 0 ? argument : static_cast<uint8_t>(type);
            break;
        }
        case kFnCount:
        case kFnLen:
        case kFnCharLength:
            ResultType = kColumnLongInt;
            break;
        case kFnUpper:
        case kFnLower:
        case kFnSubstring:
            ResultType = IsStringOrMemo(argument) ? kColumnString : kColumnWideString;
            break;
        case kFnTrimBoth:
        case kFnTrimLeading:
        case kFnTrimTrailing: {
            // TRIM stores the characters to remove as argument 0 and the source text as argument
            // 1, so the result type follows the second argument when there is one.
            const uint8_t source = Arguments.size() > 1 ? Arguments[1]->ResultType : argument;
            ResultType = IsStringOrMemo(source) ? kColumnString : kColumnWideString;
            break;
        }
        case kFnExtractWeekdayName:
            ResultType = kColumnString;
            break;
        case kFnFulltextRank:
            ResultType = kColumnByte;
            break;
        case kFnLog:
        case kFnSin:
        case kFnCos:
        case kFnArcTan:
        case kFnExp:
        case kFnFrac:
        case kFnSqrt:
            ResultType = kColumnFloat;
            break;
        case kFnInt:
            ResultType = kColumnHugeInt;
            break;
        case kFnMakeDate:
        case kFnCurrentDate:
            ResultType = kColumnDate;
            break;
        case kFnMakeDateTime:
        case kFnCurrentTimeStamp:
            ResultType = kColumnTimeStamp;
            break;
        case kFnMakeTime:
        case kFnCurrentTime:
            ResultType = kColumnTime;
            break;
        case kFnLikeLower:
        case kFnLikeUpper:
            ResultType = kColumnWideString;
            break;
        default:
            // Codes that match neither a case nor an EXTRACT row leave ResultType as it was.
            if (ExtractRow(FunctionCode) != nullptr) ResultType = kColumnLongInt;
            break;
    }
    // Arguments the computation reads as date-times or as floats.
    if (ExtractRow(FunctionCode) != nullptr && !Arguments.empty()) {
        Arguments[0]->ForceType(kVariantDateTime);
    }
    switch (FunctionCode) {
        case kFnLog:
        case kFnSin:
        case kFnCos:
        case kFnArcTan:
        case kFnExp:
        case kFnFrac:
        case kFnSqrt:
        case kFnInt:
            if (!Arguments.empty()) Arguments[0]->ForceType(kVariantReal);
            break;
        default:
            break;
    }
}

// Must run before the first row of each group, or the totals of the previous group would be
// carried on. Arguments are reset first, since they can contain aggregates themselves. With no
// rows added afterwards, COUNT yields 0 and the other aggregates handled here yield NULL.
void TSqlStdFunction::ResetAggregate() {
    for (const auto& argument : Arguments) argument->ResetAggregate();
    switch (FunctionCode) {
        case kFnMax:
        case kFnMin:
        case kFnSum:
            Accumulator.SetNull();
            break;
        case kFnAvg:
            Accumulator.SetNull();
            AverageCount.SetInteger(0);
            break;
        case kFnCount:
            Accumulator.SetInteger(0);
            break;
        default:
            break;
    }
}

// Adds the current row to the running state. COUNT also needs an argument: with an empty list the
// method returns before anything is counted.
void TSqlStdFunction::Accumulate() {
    TZadVariant skipped;
    int16_t status = kSqlNoLevel;
    // When the arguments give no usable value the row is left out altogether, so it changes
    // neither the sum nor AverageCount. The skipped variant only gives EvaluateArguments a place
    // to write.
    if (!EvaluateArguments(skipped, status) || Arguments.empty()) return;
    const TZadVariant& value = Arguments[0]->Value;
    switch (FunctionCode) {
        case kFnMax:
        case kFnMin: {
            // The first value becomes the starting point, because there is nothing to compare it
            // with yet.
            if (Accumulator.IsNull() || Accumulator.IsEmpty()) {
                Accumulator = value;
                break;
            }
            const int16_t answer = Solver->CompareVariants(value, Accumulator, 1);
            // A negative answer is a message number with its sign turned, not an ordering, so it
            // has to be handled before the comparison below.
            if (answer < 0) RaiseEngineError(static_cast<int16_t>(-answer), Solver->LastErrorText);
            // Answer 3 replaces the maximum and 1 the minimum, so those stand for greater and less
            // than the accumulator. For MAX over 4, 9, 7 the accumulator becomes 4, then 9, and
            // stays 9. Equal values keep the earlier one.
            if (answer == (FunctionCode == kFnMax ? 3 : 1)) Accumulator = value;
            break;
        }
        case kFnAvg:
            // AVG counts the row and then falls through to share the addition with SUM. The
            // division waits until Evaluate.
            AverageCount.SetInteger(AverageCount.Value + 1);
            [[fallthrough]];
        case kFnSum:
            if (Accumulator.IsNull() || Accumulator.IsEmpty()) {
                Accumulator = value;
            } else {
                // Add changes Accumulator in place and returns only a status. For 4 and then 5,
                // the 4 is stored as the start and this call makes it 9.
                const int16_t result = Solver->Add(Accumulator, value);
                if (result < 0)
                    RaiseEngineError(static_cast<int16_t>(-result), Solver->LastErrorText);
            }
            break;
        case kFnCount:
            Accumulator.SetInteger(Accumulator.Value + 1);
            break;
        default:
            break;
    }
}

// Aggregates return what Accumulate gathered and leave before EvaluateArguments, so the current
// row has no influence on them. All other computed functions evaluate their arguments first and
// then work on the stored values.
void TSqlStdFunction::Evaluate(TZadVariant& value, int16_t& status) {
    switch (FunctionCode) {
        case kFnMax:
        case kFnMin:
        case kFnSum:
        case kFnCount:
            value = Accumulator;
            return;
        case kFnAvg: {
            // Without accumulated values AverageCount is still 0, so NULL is returned here instead
            // of dividing by it.
            if (Accumulator.IsNull() || Accumulator.IsEmpty()) {
                value.SetNull();
                return;
            }
            // The rows 1, 2 and 6 leave a sum of 9 and a count of 3, so the division gives 3.
            const int16_t result = Solver->Divide(Accumulator, AverageCount, value);
            if (result < 0) RaiseEngineError(static_cast<int16_t>(-result));
            return;
        }
        case kFnMaxN:
        case kFnMinN:
        case kFnFirst:
        case kFnLast:
        case kFnPick:
            // Not computed in this model: no value.
            value.Clear();
            return;
        case kFnFulltextRank:
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        default:
            break;
    }
    // Stops here when the arguments yield no value to compute with. The value and status are then
    // whatever EvaluateArguments left in them.
    if (!EvaluateArguments(value, status)) return;
    // Both helpers read an argument only when called, so functions without arguments, such as
    // CURRENT_DATE, can pass this point. Access through at() throws if a needed argument is
    // absent.
    const auto text = [this](int i) { return ValueText(Arguments.at(i)->Value); };
    const auto real = [this]() { return ValueReal(Arguments.at(0)->Value); };
    // The computations of the classic language's built-ins are the
    // interpreter's.
    TZadCoreSolver* core = CoreSolverOf(Solver);
    // This check comes before the switch and so applies to every function below, including those
    // that call only static methods of the core solver.
    if (core == nullptr) RaiseBuiltIn(kMsgNotSupported);
    int16_t error = 0;
    switch (FunctionCode) {
        case kFnCeiling:
        case kFnFloor: {
            const TZadVariant& argument = Arguments.at(0)->Value;
            // An integer is already its own ceiling and floor. Returning it unchanged keeps its
            // kind and avoids a detour through a double.
            if (argument.Kind == kVariantInteger) {
                value = argument;
                return;
            }
            value.SetFloat(FunctionCode == kFnCeiling ? TZadCoreSolver::FuncCeil(real())
                                                      : TZadCoreSolver::FuncFloor(real()));
            return;
        }
        case kFnUpper:
            value.SetString(TZadCoreSolver::FuncUpper(text(0)));
            return;
        case kFnLower:
            value.SetString(TZadCoreSolver::FuncLower(text(0)));
            return;
        case kFnLog: {
            // A failure gives NULL.
            const double x = core->FuncLog(true, error, real());
            if (error > 0) {
                value.SetNull();
            } else {
                value.SetFloat(x);
            }
            return;
        }
        // A failure gives NULL, as for LOG, whereas INT and SQRT raise an error.
        case kFnExp:
            core->FuncExp(value, error, real());
            if (error > 0) value.SetNull();
            return;
        case kFnSin:
            value.SetFloat(TZadCoreSolver::FuncSin(real()));
            return;
        case kFnCos:
            value.SetFloat(TZadCoreSolver::FuncCos(real()));
            return;
        case kFnArcTan:
            value.SetFloat(TZadCoreSolver::FuncArctan(real()));
            return;
        case kFnFrac: {
            const double x = real();
            // Truncation is towards zero, so the fraction keeps the sign of the argument: 2.75
            // gives 0.75 and -2.75 gives -0.75.
            value.SetFloat(x - std::trunc(x));
            return;
        }
        case kFnInt:
            core->FuncInt(value, error, real());
            if (error > 0) RaiseBuiltIn(error);
            return;
        case kFnSqrt: {
            const double x = core->FuncSqrt(true, error, real());
            if (error > 0) RaiseBuiltIn(error);
            value.SetFloat(x);
            return;
        }
        // The three MAKE functions pass all their arguments to the built-in, which is chosen by
        // its number in group 200.
        case kFnMakeDate:
            DateTimeBuiltIn(17, *this, value);
            return;
        case kFnMakeTime:
            DateTimeBuiltIn(18, *this, value);
            return;
        case kFnMakeDateTime:
            DateTimeBuiltIn(19, *this, value);
            return;
        // Takes the tail of the text from the start position, counted from 1, and then cuts it to
        // the requested length. For "abcdef" FROM 3 FOR 2 the count is 6 - 3 + 1 = 4, the tail is
        // "cdef" and the result is "cd". Without FOR the whole tail is returned.
        case kFnSubstring: {
            const WideString s = text(0);
            const int64_t from = ValueInteger(Arguments.at(1)->Value);
            const int64_t count = static_cast<int64_t>(s.size()) - from + 1;
            // The count is computed in 64 bits and limited before the cast, because an extreme
            // start position could otherwise wrap to an unrelated 32-bit length.
            WideString part = TZadCoreSolver::FuncRightStr(
                s, static_cast<int32_t>(std::clamp<int64_t>(count, INT32_MIN, INT32_MAX)));
            if (Arguments.size() > 2) {
                part = TZadCoreSolver::FuncLeftStr(part, ValueCount(Arguments[2]->Value));
            }
            value.SetString(part);
            return;
        }
        // The source text is argument 1 and the characters to remove are argument 0, while the
        // core functions take the source first. The right end is trimmed before the left.
        case kFnTrimBoth:
            value.SetString(
                TZadCoreSolver::FuncLTrim(TZadCoreSolver::FuncRTrim(text(1), text(0)), text(0)));
            return;
        case kFnTrimLeading:
            value.SetString(TZadCoreSolver::FuncLTrim(text(1), text(0)));
            return;
        case kFnTrimTrailing:
            value.SetString(TZadCoreSolver::FuncRTrim(text(1), text(0)));
            return;
        case kFnLen:
        case kFnCharLength:
            value.SetInteger(TZadCoreSolver::FuncLength(text(0)));
            return;
        case kFnLikeLower:
        case kFnLikeUpper: {
            // Only the first character of the escape argument counts. An absent or empty one
            // becomes 0, which LikePrefix treats as no escape.
            const WideString escape = Arguments.size() > 1 ? text(1) : WideString();
            WideString prefix = LikePrefix(text(0), escape.empty() ? char16_t{0} : escape.front());
            // Both bounds start with the same prefix and only the upper one is extended: the
            // pattern "ab%" gives "ab" as lower bound and "ab" followed by the filler characters
            // as upper bound.
            if (FunctionCode == kFnLikeUpper)
                prefix += TZadServices::MaxKeyStringW(kLikeBoundLength);
            value.SetString(prefix);
            return;
        }
        case kFnCurrentDate:
            TZadCoreSolver::FuncToday(value);
            return;
        case kFnCurrentTime:
            TZadCoreSolver::FuncNow(value);
            return;
        case kFnCurrentTimeStamp:
            TZadCoreSolver::FuncCurrentTimeStamp(value);
            return;
        default:
            // EXTRACT functions have no cases of their own: the row supplies the number of the
            // built-in to run.
            if (const TExtractRow* row = ExtractRow(FunctionCode)) {
                DateTimeBuiltIn(row->Number, *this, value);
                return;
            }
            value.Clear();
            return;
    }
}

// Writes the call in SQL syntax. Functions with special syntax have a case, the others come from
// the EXTRACT table or the name table, and a code found nowhere, such as the two LIKE bounds,
// gives an empty text.
WideString TSqlStdFunction::GetSqlText() const {
    const WideString a = ArgumentText(0, true);
    switch (FunctionCode) {
        case kFnMaxN:
            return u"MAXN(" + a + u", 2)";
        case kFnMinN:
            return u"MINN(" + a + u", 2)";
        case kFnCount:
            // Any constant argument is written as a star, so COUNT(5) comes back as COUNT(*).
            return !Arguments.empty() && Arguments[0]->IsConstantValue() ? WideString(u"COUNT(*)")
                                                                         : u"COUNT(" + a + u")";
        case kFnFulltextRank:
            return u"FULLTEXTRANK(" + a + u", " + ArgumentText(1, true) + u")";
        case kFnMakeDate:
            return u"MAKEDATE(" + JoinArguments(u",", true) + u")";
        case kFnMakeDateTime:
            return u"MAKEDATETIME(" + JoinArguments(u",", true) + u")";
        case kFnMakeTime:
            return u"MAKETIME(" + JoinArguments(u",", true) + u")";
        case kFnSubstring: {
            WideString text = u"SUBSTRING(" + a + u" FROM " + ArgumentText(1, true);
            if (Arguments.size() > 2) text += u" FOR " + ArgumentText(2, true);
            return text + u")";
        }
        case kFnTrimBoth:
            return u"TRIM(BOTH " + a + u" FROM " + ArgumentText(1, true) + u")";
        case kFnTrimLeading:
            return u"TRIM(LEADING " + a + u" FROM " + ArgumentText(1, true) + u")";
        case kFnTrimTrailing:
            return u"TRIM(TRAILING " + a + u" FROM " + ArgumentText(1, true) + u")";
        case kFnCurrentDate:
            return u"CURRENT_DATE";
        case kFnCurrentTime:
            return u"CURRENT_TIME";
        case kFnCurrentTimeStamp:
            return u"CURRENT_TIMESTAMP";
        default:
            break;
    }
    if (const TExtractRow* row = ExtractRow(FunctionCode)) {
        return u"EXTRACT(" + WideString(row->Field) + u" FROM " + a + u")";
    }
    if (const TNameRow* row = NameRow(FunctionCode)) return WideString(row->Sql) + InBrackets(a);
    return {};
}

// Writes the same call for the core language, where argument order and names can differ from SQL.
// The forms should stay in step with Evaluate, which computes the same functions directly.
WideString TSqlStdFunction::GetCoreText() const {
    const WideString a = ArgumentText(0, false);
    switch (FunctionCode) {
        case kFnMaxN:
            return u"MAXN(" + a + u", 2)";
        case kFnMinN:
            return u"MINN(" + a + u", 2)";
        case kFnCount:
            // The SQL star has no counterpart here, so a constant 0 is counted instead.
            return a == u"*" ? WideString(u"COUNT(0)") : u"COUNT(" + a + u")";
        case kFnFulltextRank:
            return u"FullTextRank(" + a + u", " + ArgumentText(1, false) + u")";
        case kFnMakeDate:
            return u"MakeDate(" + JoinArguments(u",", false) + u")";
        case kFnMakeDateTime:
            return u"MakeDateTime(" + JoinArguments(u",", false) + u")";
        case kFnMakeTime:
            return u"MakeTime(" + JoinArguments(u",", false) + u")";
        case kFnSubstring: {
            WideString text =
                u"RightStr(" + a + u", Length(" + a + u") - " + ArgumentText(1, false) + u" + 1)";
            if (Arguments.size() > 2)
                text = u"LeftStr(" + text + u"," + ArgumentText(2, false) + u")";
            return text;
        }
        case kFnTrimBoth: {
            const WideString chars = a;
            return u"LTrim(RTrim(" + ArgumentText(1, false) + u", " + chars + u"), " + chars + u")";
        }
        case kFnTrimLeading:
            return u"LTrim(" + ArgumentText(1, false) + u", " + a + u")";
        case kFnTrimTrailing:
            return u"RTrim(" + ArgumentText(1, false) + u", " + a + u")";
        case kFnCurrentDate:
            return u"Today";
        case kFnCurrentTime:
            return u"Now";
        case kFnCurrentTimeStamp:
            return u"CombineDateTime(Today, Now)";
        default:
            break;
    }
    if (const TExtractRow* row = ExtractRow(FunctionCode)) {
        return WideString(row->Core) + InBrackets(a);
    }
    if (const TNameRow* row = NameRow(FunctionCode)) return WideString(row->Core) + InBrackets(a);
    return {};
}

std::unique_ptr<TZadFunction> TSqlStdFunction::Clone() const {
    return std::unique_ptr<TZadFunction>(new TSqlStdFunction(*this));
}

// Comparing the codes is essential, since one class stands for many functions: SIN(x) and COS(x)
// differ in nothing else.
bool TSqlStdFunction::Equals(const TZadFunction& other) const {
    const auto* std = dynamic_cast<const TSqlStdFunction*>(&other);
    return std != nullptr && std->FunctionCode == FunctionCode && TZadFunction::Equals(other);
}

// ---- TSqlPickFunction ------------------------------------------------------------

TSqlPickFunction::TSqlPickFunction() : TSqlStdFunction(kFnPick) {}

// Defined here, where the included condition header makes the type of PickCondition complete, as
// its deletion requires.
TSqlPickFunction::~TSqlPickFunction() = default;

// The condition is cloned, so that binding or renaming in one copy does not reach the other. An
// absent condition stays absent.
TSqlPickFunction::TSqlPickFunction(const TSqlPickFunction& other)
    : TSqlStdFunction(other),
      PickCondition(other.PickCondition ? other.PickCondition->Clone() : nullptr) {}

WideString TSqlPickFunction::GetCoreText() const {
    return u"PICK(" + ArgumentText(0, false) + u", " +
           (PickCondition ? PickCondition->GetCoreText() : WideString()) + u")";
}

WideString TSqlPickFunction::GetSqlText() const {
    return u"PICK(" + ArgumentText(0, true) + u" FROM " +
           (PickCondition ? PickCondition->GetSqlText() : WideString()) + u")";
}

std::unique_ptr<TZadFunction> TSqlPickFunction::Clone() const {
    return std::unique_ptr<TZadFunction>(new TSqlPickFunction(*this));
}

// Calls the root class directly, because the result type is simply that of the first argument. The
// condition is not one of the Arguments and has to be bound separately, with the same mode and
// callback.
void TSqlPickFunction::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                            TZadSqlCommand* command) {
    TZadFunction::Bind(context, mode, callback, command);
    ResultType = Arguments.empty() ? kSqlTypeUnset : Arguments[0]->ResultType;
    if (PickCondition != nullptr) PickCondition->Bind(context, mode, callback, command);
}

// The condition can refer to the renamed item as well, and the base class does not know about it,
// so the new name is passed on here.
void TSqlPickFunction::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    TZadFunction::ReplaceName(oldName, newName);
    if (PickCondition != nullptr) PickCondition->ReplaceName(oldName, newName);
}

// ---- TSqlCastFunction ------------------------------------------------------------

TSqlCastFunction::TSqlCastFunction(std::unique_ptr<TZadSqlColumnDefinition> target)
    : TSqlStdFunction(kFnCast), Target(std::move(target)) {}

TSqlCastFunction::~TSqlCastFunction() = default;

// Copies the target definition, so each CAST owns its own. Clone relies on this.
TSqlCastFunction::TSqlCastFunction(const TSqlCastFunction& other)
    : TSqlStdFunction(other),
      Target(other.Target ? std::make_unique<TZadSqlColumnDefinition>(*other.Target) : nullptr) {}

// Settles the target type and rejects impossible casts before any row is read. Auto-increment and
// the long character and binary types are refused outright, with a message naming both types.
void TSqlCastFunction::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                            TZadSqlCommand* command) {
    TZadFunction::Bind(context, mode, callback, command);
    const uint8_t argument = Arguments.empty() ? kSqlTypeUnset : Arguments[0]->ResultType;
    const uint8_t sqlType = Target ? Target->SqlType : 0;
    if (sqlType == kSqlTypeAutoInc || sqlType == kSqlTypeLongVarChar ||
        sqlType == kSqlTypeLongVarBinary || sqlType == kSqlTypeLongVarWChar) {
        RaiseSqlCommand(kMsgTypeMismatch,
                        SqlTypeName(argument) + u"->" + rtl::AnsiToWide(TypeName(sqlType)));
    }
    ResultType = TypeToColumnType(sqlType);
    const uint16_t from = SqlValueKind(argument);
    const uint16_t to = SqlValueKind(ResultType);
    // The comparison relies on the numeric order of the value kinds. If either side lies outside
    // the integer to date-time range, the trial conversion is skipped and the cast is accepted at
    // this stage.
    if (from < kVariantInteger || from > kVariantDateTime || to < kVariantInteger ||
        to > kVariantDateTime) {
        return;
    }
    TZadVariant trial;
    // A default value of the source kind stands in for real data: if even that cannot be
    // converted, the pair of types is unsuitable and the error is raised now.
    trial.SetDefault(from);
    const int16_t result = Solver->Convert(trial, trial, false, to);
    if (result < 0) RaiseSqlCommand(static_cast<int16_t>(-result), Solver->LastErrorText);
}

// Works in a fixed order: convert to the target kind, cut strings to the target size, then
// normalise booleans. The later steps look at the converted value, so they cannot be moved ahead
// of the conversion.
void TSqlCastFunction::Evaluate(TZadVariant& value, int16_t& status) {
    if (!EvaluateArguments(value, status)) return;
    const uint16_t kind = SqlValueKind(ResultType);
    value = Arguments[0]->Value;
    // A value that already has the target kind is not converted again.
    if (kind >= kVariantInteger && kind <= kVariantDateTime && value.Kind != kind) {
        const int16_t result = Solver->Convert(value, value, true, kind);
        if (result < 0) RaiseEngineError(static_cast<int16_t>(-result), Solver->LastErrorText);
    }
    if ((ResultType == kColumnString || ResultType == kColumnWideString) && Target &&
        value.Kind == kVariantString && Target->Size >= 0 &&
        value.Str.size() > static_cast<size_t>(Target->Size)) {
        // Text that is too long is cut without an error: 'abcdef' cast to VARCHAR(3) gives 'abc'.
        // Shorter text is not padded, and a negative Size means no limit.
        value.Str.resize(static_cast<size_t>(Target->Size));
    }
    if (ResultType == kColumnBoolean && !value.IsNull()) {
        // Any nonzero number becomes 1, so 5 and 1 compare as equal after the cast. NULL stays
        // NULL.
        value.SetInteger(ValueInteger(value) != 0 ? 1 : 0);
    }
}

WideString TSqlCastFunction::GetSqlText() const {
    const uint8_t sqlType = Target ? Target->SqlType : 0;
    WideString text =
        u"CAST(" + ArgumentText(0, true) + u" AS " + rtl::AnsiToWide(TypeName(sqlType));
    // Only the four sized character types are written with a length. Other types appear by name
    // alone.
    if (sqlType == kSqlTypeChar || sqlType == kSqlTypeVarChar || sqlType == kSqlTypeWChar ||
        sqlType == kSqlTypeVarWChar) {
        text += InBrackets(rtl::AnsiToWide(std::to_string(Target->Size)));
    }
    return text + u")";
}

// The core form is the argument, AS and the name of the value kind, all in brackets. It is built
// from ResultType, so it is meaningful only after Bind, and the target length does not appear in
// it.
WideString TSqlCastFunction::GetCoreText() const {
    WideString text = ArgumentText(0, false);
    text += u" AS ";
    text += EasyTypeName(static_cast<int16_t>(SqlValueKind(ResultType)));
    return InBrackets(text);
}

std::unique_ptr<TZadFunction> TSqlCastFunction::Clone() const {
    return std::unique_ptr<TZadFunction>(new TSqlCastFunction(*this));
}

// ---- TSqlUserAggregate -----------------------------------------------------------

void TSqlUserAggregate::Evaluate(TZadVariant& value, int16_t&) {
    // Not computed in this model: no value.
    value.Clear();
}

// The name is looked up by ClassId on each call. An unknown class gives an empty name, so the text
// methods then write only the arguments, if there are any.
WideString TSqlUserAggregate::ClassName() const {
    const auto found = ObjectClasses().GetClass(ClassId);
    return found ? rtl::AnsiToWide(found->Name) : WideString();
}

WideString TSqlUserAggregate::GetCoreText() const {
    WideString text = ClassName();
    // An aggregate without arguments is written as its bare name, with no empty brackets.
    if (!Arguments.empty()) text += InBrackets(JoinArguments(u", ", false));
    return text;
}

WideString TSqlUserAggregate::GetSqlText() const {
    WideString text = ClassName();
    if (!Arguments.empty()) text += InBrackets(JoinArguments(u", ", true));
    return text;
}

std::unique_ptr<TZadFunction> TSqlUserAggregate::Clone() const {
    return std::unique_ptr<TZadFunction>(new TSqlUserAggregate(*this));
}

// Two user aggregates are equal only if they refer to the same class and the base comparison
// agrees as well.
bool TSqlUserAggregate::Equals(const TZadFunction& other) const {
    const auto* user = dynamic_cast<const TSqlUserAggregate*>(&other);
    return user != nullptr && user->ClassId == ClassId && TZadFunction::Equals(other);
}

}  // namespace zad
