// Value comparison and the aggregate variables: CompareVariants,
// AccumulateAggregates, ResetAggregates.

#include <algorithm>
#include <functional>
#include <string>

#include "engine/language/core_solver.h"
#include "engine/language/easy_object_classes.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/language/variable_store.h"
#include "engine/storage/foundation_helpers.h"

namespace zad {
namespace {

// Key bytes of a statistic function: 227, kind, level, argument code.
constexpr size_t kKeyKind = 1;
// ResetAggregates matches this byte against its level argument. A key must be longer than this
// index before the byte may be read.
constexpr size_t kKeyLevel = 2;
// The argument starts here and runs to the end of the key, so a key of three bytes or fewer has no
// argument and is passed over by AccumulateAggregates.
constexpr size_t kKeyArgument = 3;
// A key that is a single variable reference: 227 k n 255 u16.
constexpr size_t kVariableKeySize = 6;
constexpr uint8_t kVariableOp = 255;

// Result code of a comparison: 1 for less, 2 for equal, 3 for greater. That leaves 0 free for "not
// comparable" and negative numbers for errors in CompareVariants.
int16_t Three(int64_t a, int64_t b) {
    return a < b ? 1 : (a == b ? 2 : 3);
}

// With a NaN on either side both tests fail, so the result is 3.
int16_t Three(double a, double b) {
    return a < b ? 1 : (a == b ? 2 : 3);
}

// Adding 2 maps -1, 0, 1 to 1, 2, 3, which relies on CompareTimeStamps staying within that range.
int16_t Three(const TZadTimeStamp& a, const TZadTimeStamp& b) {
    return static_cast<int16_t>(CompareTimeStamps(a, b) + 2);
}

// An entry of an accumulator list that holds a value.
bool Holds(const TZadVariant& v) {
    return !v.IsEmpty() && !v.IsNull();
}

}  // namespace

// ---- CompareVariants ----------------------------------------------------------------------

int16_t TZadCoreSolver::CompareVariants(const TZadVariant& left, const TZadVariant& right,
                                        uint8_t flags) {
    const uint16_t l = left.Kind;
    const uint16_t r = right.Kind;
    CheckPrecondition(
        l != kVariantEmpty && l != kCodeTypeAny && r != kVariantEmpty && r != kCodeTypeAny,
        "Invalid variant types in TZadCoreSolver.CompareVariants");
    // A null on the left gives 0 whatever the right side is, another null included. Callers that
    // test for 1, 2 or 3 therefore see no match.
    if (l == kVariantNull) return 0;
    if (l == kVariantOleObject) {
        // An object ranks above null. Against any other kind that is not an object it falls
        // through to the switch and ends as a type mismatch.
        if (r == kVariantNull) return 3;
        if (r == kVariantOleObject) {
            const IZadOleObject* a = left.Intf.get();
            const IZadOleObject* b = right.Intf.get();
            if (a == b) return 2;
            // Distinct objects are ordered by address. std::less guarantees a consistent total
            // order for unrelated pointers, which the built-in operator does not.
            return std::less<const IZadOleObject*>()(a, b) ? 1 : 3;
        }
    } else if (r == kVariantNull) {
        // The range test depends on the numeric order of the kind constants; a new kind placed
        // between these two would be covered as well.
        if (l >= kVariantInteger && l <= kVariantDateTime) return 0;
    }

    // Two numbers compare as the switch below compares them, without its
    // conversion temporaries: conditions compare numbers row after row.
    if (l == kVariantInteger && r == kVariantInteger) return Three(left.Value, right.Value);
    // A mixed pair is compared as doubles, so integers beyond 2^53 lose precision:
    // 9007199254740993 against the real 9007199254740992 gives 2.
    if ((l == kVariantInteger || l == kVariantReal) && (r == kVariantInteger || r == kVariantReal)) {
        return Three(l == kVariantReal ? left.AsFloat() : static_cast<double>(left.Value),
                     r == kVariantReal ? right.AsFloat() : static_cast<double>(right.Value));
    }

    // A right value converted to the left's kind, or the left to DateTime.
    const auto converted = [&](const TZadVariant& v, uint16_t kind, TZadVariant& out) {
        // On false the calling case breaks out with mismatch still unset, which leads to the
        // overflow result after the switch.
        return ConvertValue(out, v, true, kind) == 0;
    };
    TZadVariant a;
    TZadVariant b;
    // Tells apart the two ways of leaving the switch without a result: set for kinds that cannot
    // be compared, unset for a conversion that failed.
    bool mismatch = false;
    int16_t result = 0;
    switch (l) {
        case kVariantInteger:
            switch (r) {
                case kVariantInteger:
                    return Three(left.Value, right.Value);
                case kVariantReal:
                    return Three(static_cast<double>(left.Value), right.AsFloat());
                case kVariantTime:
                    // This break leaves the inner switch; the break after it leaves the outer one.
                    // Both are needed to reach the error handling below.
                    if (!converted(right, kVariantInteger, b)) break;
                    return Three(left.Value, b.Value);
                case kVariantDate:
                    // A date keeps its day number in Value, so it compares with an integer without
                    // conversion.
                    return Three(left.Value, right.Value);
                case kVariantDateTime:
                    // When either side is a DateTime the other is raised to DateTime, and the
                    // comparison is made on time stamps.
                    if (!converted(left, kVariantDateTime, a)) break;
                    return Three(a.AsTimeStamp(), right.AsTimeStamp());
                default:
                    mismatch = true;
            }
            break;
        case kVariantReal:
            switch (r) {
                case kVariantInteger:
                    return Three(left.AsFloat(), static_cast<double>(right.Value));
                case kVariantReal:
                    return Three(left.AsFloat(), right.AsFloat());
                case kVariantTime:
                    if (!converted(right, kVariantReal, b)) break;
                    return Three(left.AsFloat(), b.AsFloat());
                case kVariantDate:
                    return Three(left.AsFloat(), static_cast<double>(right.Value));
                case kVariantDateTime:
                    if (!converted(left, kVariantDateTime, a)) break;
                    return Three(a.AsTimeStamp(), right.AsTimeStamp());
                default:
                    mismatch = true;
            }
            break;
        case kVariantString:
            // Strings are not converted: a string against a number or a date is a mismatch, not an
            // attempt to parse it.
            if (r != kVariantString) {
                mismatch = true;
                break;
            }
            // The comparison may return any signed number, so it is narrowed to -1..1 before 2 is
            // added: 7 becomes 1 and then 3. Without services the plain string compare is used and
            // flags have no effect.
            result = static_cast<int16_t>(
                std::clamp(services_ != nullptr
                               ? services_->CompareWideStrings(left.Str, right.Str, flags)
                               : left.Str.compare(right.Str),
                           -1, 1) +
                2);
            return result;
        case kVariantTime:
            switch (r) {
                case kVariantInteger:
                    if (!converted(left, kVariantInteger, a)) break;
                    return Three(a.Value, right.Value);
                case kVariantReal:
                    if (!converted(left, kVariantReal, a)) break;
                    return Three(a.AsFloat(), right.AsFloat());
                case kVariantTime:
                    return Three(left.Value, right.Value);
                case kVariantDateTime:
                    if (!converted(left, kVariantDateTime, a)) break;
                    return Three(a.AsTimeStamp(), right.AsTimeStamp());
                // A date lands here too: a time and a date have no common scale, and the Date case
                // refuses a time in the same way.
                default:
                    mismatch = true;
            }
            break;
        case kVariantDate:
            switch (r) {
                case kVariantInteger:
                    return Three(left.Value, right.Value);
                case kVariantReal:
                    return Three(static_cast<double>(left.Value), right.AsFloat());
                case kVariantDate:
                    return Three(left.Value, right.Value);
                case kVariantDateTime:
                    if (!converted(left, kVariantDateTime, a)) break;
                    return Three(a.AsTimeStamp(), right.AsTimeStamp());
                default:
                    mismatch = true;
            }
            break;
        case kVariantDateTime:
            switch (r) {
                case kVariantInteger:
                case kVariantReal:
                case kVariantTime:
                case kVariantDate:
                    if (!converted(right, kVariantDateTime, b)) break;
                    return Three(left.AsTimeStamp(), b.AsTimeStamp());
                case kVariantDateTime:
                    return Three(left.AsTimeStamp(), right.AsTimeStamp());
                default:
                    mismatch = true;
            }
            break;
        case kVariantOleObject:
            mismatch = true;
            break;
        default:
            // A kind that is neither handled above nor an object type counts as not comparable and
            // gives 0 without an error text.
            if (!IsObjectTypeId(l)) return 0;
            mismatch = true;
            break;
    }
    if (!mismatch) {
        // A conversion failed and left its error text.
        return static_cast<int16_t>(-kErrOverflow);
    }
    // Names both kinds, left first, so the message shows the operands in the order they were
    // compared.
    LastErrorText =
        EasyTypeName(static_cast<int16_t>(l)) + u"<->" + EasyTypeName(static_cast<int16_t>(r));
    return static_cast<int16_t>(-kErrTypeMismatch);
}

// ---- Aggregates ---------------------------------------------------------------------------

int16_t TZadCoreSolver::AccumulateAggregates(const TZadTableSet& tables) {
    TZadVariables& variables = Variables();
    // Evaluating an argument can lead back here. The nested call returns at once, so a row is not
    // counted twice.
    if (variables.AggregateUpdateDepth != 0) return 0;
    struct TDepth {
        int16_t& Depth;
        explicit TDepth(int16_t& depth) : Depth(depth) { ++Depth; }
        // The destructor lowers the depth on every way out, including the early error returns. A
        // depth left above zero would switch accumulation off for later rows.
        ~TDepth() { --Depth; }
    } depth(variables.AggregateUpdateDepth);

    const bool withTableZero = TableSetContains(tables, 0);
    const uint8_t flags = services_->CompareFlags;
    // Variables are looked up again after every evaluation: an evaluation may
    // add or free variables.
    for (int32_t number = 1; number <= variables.GetTop(); ++number) {
        TZadVariable* variable = variables.GetSlot(number);
        if (auto* user = dynamic_cast<TZadUserAggregate*>(variable)) {
            // Copied because the evaluation may free the variable that owns the text.
            const std::string code = user->CalculateCode;
            const int16_t handle = user->ObjectHandle;
            TZadVariant value;
            int16_t error = 0;
            {
                TZadFlagScope run(RunAllowed, 1);
                error = EvaluateWhole(handle, code, kModeExecute, value);
            }
            if (error > 0) return static_cast<int16_t>(-error);
            // The slot may be empty or hold another kind of variable by now; the value is then
            // dropped.
            if (auto* still = dynamic_cast<TZadUserAggregate*>(variables.GetSlot(number))) {
                still->SetValue(value);
            }
            continue;
        }
        auto* statistic = dynamic_cast<TZadStatisticFunction*>(variable);
        if (statistic == nullptr || statistic->Active == 0) continue;
        // The function must use no table outside the given set and must agree with it on table 0.
        // With tables {0, 2} a function over {2} is skipped and one over {0, 2} is taken; with {2}
        // it is the other way round.
        if (TableSetContains(statistic->TableSet, 0) != withTableZero ||
            !TableSetIsSubset(statistic->TableSet, tables)) {
            continue;
        }
        // A copy, since argument is a view into it and must outlive the statistic if the
        // evaluation frees it.
        const std::string key = statistic->Name;
        if (key.size() <= kKeyArgument) continue;
        const auto kind = static_cast<uint8_t>(key[kKeyKind]);
        const std::string_view argument = std::string_view(key).substr(kKeyArgument);
        TZadVariant v;
        uint16_t usage = 0;
        int32_t position = 1;
        int16_t error = 0;
        {
            // Cleared for the argument alone, so that a setting made by the caller does not carry
            // over into it.
            TZadFlagScope factorOnly(FactorOnly, 0);
            error = Evaluate(0, argument, usage, v, kModeExecute, position);
        }
        if (error > 0) return static_cast<int16_t>(-error);
        if (kind == kAggregatePick) {
            // The byte after the argument is skipped; the rest is the condition.
            std::string condition(argument.substr(std::min<size_t>(position, argument.size())));
            int16_t conditionError = 0;
            const bool holds = EvaluateCondition(0, condition, usage, conditionError, kModeExecute);
            if (conditionError > 0) return static_cast<int16_t>(-conditionError);
            // The argument was evaluated before the condition, so its errors are reported even for
            // rows the condition would reject.
            if (!holds) continue;
        }
        statistic = dynamic_cast<TZadStatisticFunction*>(variables.GetSlot(number));
        if (statistic == nullptr) continue;

        // The cases below work on this copy; it is stored back after the switch, and only if
        // changed is set.
        TZadVariant current;
        statistic->GetValue(current);
        const bool has = statistic->HasResult != 0;
        const bool present = Holds(v);
        bool changed = false;
        switch (kind) {
            case kAggregateFirst:
                // Empty and null values do not count as the first: null, 5, 7 gives 5.
                changed = present && !has;
                if (changed) current = v;
                break;
            case kAggregateLast:
            case kAggregatePick:
                // Pick takes the value of a matching row even when it is null, while Last keeps
                // the latest value that is present.
                changed = kind == kAggregatePick || present;
                if (changed) current = v;
                break;
            case kAggregateSum:
            case kAggregateZSum: {
                // An empty total takes the kind of the first value, so that Add has a typed
                // starting point. Sum and ZSum add alike and differ in when ResetAggregates clears
                // them.
                if (current.IsEmpty()) current.SetDefault(v.Kind);
                const int16_t r = Add(current, v);
                if (r < 0) return r;
                changed = true;
                break;
            }
            case kAggregateMax:
            case kAggregateMin: {
                if (!present) break;
                // This start value decides nothing: without a current value the first two tests
                // below already set changed.
                int16_t c = 3;
                if (has && Holds(current)) {
                    c = CompareVariants(v, current, flags);
                    if (c < 0) return c;
                }
                // For Max with 5 stored, 8 compares as 3 and replaces it, while another 5 gives 2
                // and does not. A result of 0 also leaves the stored value alone.
                changed = !has || !Holds(current) || c == (kind == kAggregateMax ? 3 : 1);
                if (changed) current = v;
                break;
            }
            case kAggregateMaxN:
            // The list holds the best values in order, best first, and current is the one ranked
            // just behind them. With two places, MaxN over 5, 9, 7, 8 ends with the list 9, 8 and
            // the result 7.
            case kAggregateMinN: {
                if (!present) break;
                // "Beyond" is above for MaxN, below for MinN.
                const int16_t beyond = kind == kAggregateMaxN ? 3 : 1;
                const int16_t before = kind == kAggregateMaxN ? 1 : 3;
                if (has && Holds(current)) {
                    const int16_t c = CompareVariants(v, current, flags);
                    if (c < 0) return c;
                    // A value that does not beat the current result cannot enter the list or alter
                    // the result.
                    if (c != beyond) break;
                }
                std::vector<TZadVariant>& list = statistic->Accumulators;
                size_t place = 0;
                // Filled entries stand at the front, so the first unfilled one ends the search.
                // Equal entries are passed over, so duplicates each take a place of their own.
                while (place < list.size() && Holds(list[place])) {
                    const int16_t c = CompareVariants(list[place], v, flags);
                    if (c < 0) return c;
                    if (c == before) break;
                    ++place;
                }
                // Behind all the listed values, yet ahead of the old result or the first to follow
                // a full list: the value itself becomes the result. With an empty list this is a
                // plain maximum or minimum.
                if (place >= list.size()) {
                    current = v;
                    changed = true;
                } else {
                    // The entry pushed off the end becomes the result. While the list still has
                    // room there is none, and HasResult stays unset.
                    if (Holds(list.back())) {
                        current = list.back();
                        changed = true;
                    }
                    // Moves from the back, so each entry is copied before it is overwritten.
                    for (size_t i = list.size() - 1; i > place; --i) list[i] = list[i - 1];
                    list[place] = v;
                }
                break;
            }
            case kAggregateCount:
            case kAggregateZCount:
                if (!present) break;
                // A current value that is not an integer, as before the first row, starts the
                // count at 1.
                current.SetInteger(current.Kind == kVariantInteger ? current.Value + 1 : 1);
                changed = true;
                break;
            case kAggregateAvg: {
                if (!present) break;
                TZadVariant real;
                const int16_t r = ConvertValue(real, v, true, kVariantReal);
                if (r < 0) return r;
                std::vector<TZadVariant>& list = statistic->Accumulators;
                // Entry 0 keeps the running sum and entry 1 the count. The average is worked out
                // from these each time: 4 and then 8 give 12 / 2 = 6.
                if (list.size() < 2) list.resize(2);
                const double sum = list[0].AsFloat() + real.AsFloat();
                // A cleared entry is not of integer kind, so counting starts afresh after a reset.
                const int64_t count = (list[1].Kind == kVariantInteger ? list[1].Value : 0) + 1;
                list[0].SetFloat(sum);
                list[1].SetInteger(count);
                current.SetFloat(sum / static_cast<double>(count));
                changed = true;
                break;
            }
            default:
                break;
        }
        if (changed) {
            statistic->SetValue(current);
            statistic->HasResult = 1;
        }
    }
    return 0;
}

// Clears the aggregates in one of three ways. A nonzero level takes that level's functions from
// Sum upward, whatever their tables; all takes the kinds from ZSum upward, also for any tables;
// otherwise all kinds within the given tables are cleared. A nonzero level takes precedence over
// all.
void TZadCoreSolver::ResetAggregates(int16_t level, const TZadTableSet& tables, bool all) {
    TZadVariables& variables = Variables();
    TZadTableSet scope = tables;
    // The bounds are compared as numbers, so the order of the aggregate constants decides which
    // kinds a reset reaches.
    uint8_t firstKind = kAggregateFirst;
    uint8_t lastKind = kAggregateZCount;
    if (level != 0) {
        // With the set filled, the subset test below no longer excludes a function for its tables.
        TableSetFill(scope);
        firstKind = kAggregateSum;
    } else if (all) {
        TableSetFill(scope);
        firstKind = kAggregateZSum;
    }
    for (int32_t number = 1; number <= variables.GetTop(); ++number) {
        TZadVariable* variable = variables.GetSlot(number);
        if (auto* user = dynamic_cast<TZadUserAggregate*>(variable)) {
            const std::string code = user->ResetCode;
            TZadVariant ignored;
            TZadFlagScope run(RunAllowed, 1);
            // User aggregates run their reset code on each call, regardless of level and tables.
            // Its value and error code are not used, and the loop goes on.
            EvaluateWhole(user->ObjectHandle, code, kModeExecute, ignored);
            continue;
        }
        auto* statistic = dynamic_cast<TZadStatisticFunction*>(variable);
        if (statistic == nullptr) continue;
        const std::string& key = statistic->Name;
        // Ensures that both the kind and the level byte can be read.
        if (key.size() <= kKeyLevel) continue;
        const auto kind = static_cast<uint8_t>(key[kKeyKind]);
        if (kind < firstKind || kind > lastKind) continue;
        if (!TableSetIsSubset(statistic->TableSet, scope)) continue;
        if (level != 0 && static_cast<uint8_t>(key[kKeyLevel]) != level) continue;
        // During a record scan a function whose argument is just one variable keeps its value. The
        // size test comes first, so the argument byte is known to exist.
        if (InRecordScan != 0 && key.size() == kVariableKeySize &&
            static_cast<uint8_t>(key[kKeyArgument]) == kVariableOp) {
            continue;
        }
        statistic->ResetValue();
        // Entries are cleared but the list keeps its length, because for MaxN and MinN the length
        // sets which rank is reported.
        for (TZadVariant& entry : statistic->Accumulators) entry.Clear();
        // Lets First, Max and Min accept the next value present as if it were the first.
        statistic->HasResult = 0;
    }
}

}  // namespace zad
