// Predicates and search conditions.

#include "engine/sql/sql_search_condition.h"

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/language/solver.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_built_ins.h"
#include "engine/sql/sql_context.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/wildcard.h"

namespace zad {

namespace {

// Evaluates, binds, rewrites and prints the conditions of an SQL statement, held as an OR chain of
// AND chains of predicates. After parsing, AfterParse strips needless brackets and folds the
// null-safe equality pattern; Bind then gives the predicates their solver, mode and operand types,
// which Evaluate relies on. Evaluation runs from the OR chain through EvaluateAndChain into the
// single predicates, and a bracketed condition leads back to the top. Truth travels up together
// with levels, which are merged by minimum, so an evaluation starts from these fresh values.
constexpr TZadSqlLevels kFreshLevels = {kSqlNoLevel, kSqlNoLevel, kSqlNoLevel};

// One row per predicate kind. Row 6 (<) holds 9 and 8: NOT a < b is a >= b, and a < b read from
// the other side is b > a. The rows have to stay in step with the kind constants, and a 0 means
// that there is no such operator.
struct TOperatorRow {
    uint8_t Negated;
    uint8_t Mirrored;
};
// Indexed by kind 0..16.
constexpr TOperatorRow kOperatorRows[17] = {
    {0, 0}, {2, 0}, {1, 0}, {5, 3}, {0, 4}, {3, 5}, {9, 8}, {8, 9}, {7, 6},
    {6, 7}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0},
};

// Takes all three slots, not just that of the outcome, because a nested condition may have been
// passed through by way of several factors.
int16_t LowestLevel(const TZadSqlLevels& levels) {
    return std::min({levels[kSqlFalse], levels[kSqlTrue], levels[kSqlUnknown]});
}

// AND over three values: false wins over unknown, unknown over true. The
// factors are read in order until one is false, so a false factor after an
// unknown one still decides. A false outcome rests on that factor alone; an
// unknown one on every factor read (any of them turning false would change
// it), and so takes the lowest level of them all.
void EvaluateAndChain(TZadBooleanTerm* term, TZadSqlLevels& levels, uint8_t& truth) {
    // An empty chain stays true, the neutral value of AND.
    truth = kSqlTrue;
    int16_t read = kSqlNoLevel;
    int16_t trueLevel = kSqlNoLevel;
    for (TZadBooleanTerm* node = term; node != nullptr; node = node->Next.get()) {
        // Fresh levels for each factor keep its own reading apart from what the caller has
        // gathered, and let the factor swap its slots when it is negated.
        TZadSqlLevels own = kFreshLevels;
        uint8_t factorTruth = kSqlUnknown;
        node->Factor->Evaluate(own, factorTruth);
        read = std::min(read, LowestLevel(own));
        if (factorTruth == kSqlFalse) {
            truth = kSqlFalse;
            // What was gathered in read and trueLevel is dropped here on purpose: the earlier
            // factors did not cause this outcome.
            levels[kSqlFalse] = std::min(levels[kSqlFalse], own[kSqlFalse]);
            return;
        }
        if (factorTruth == kSqlUnknown) truth = kSqlUnknown;
        trueLevel = std::min(trueLevel, own[kSqlTrue]);
    }
    // With a true factor at level 3 and an unknown one at level 5, the chain is unknown and the
    // level stored for it is 3, the lowest of both. When all factors are true, only their true
    // slots count.
    if (truth == kSqlTrue) {
        levels[kSqlTrue] = std::min(levels[kSqlTrue], trueLevel);
    } else {
        levels[kSqlUnknown] = std::min(levels[kSqlUnknown], read);
    }
}

// OR over three values: true wins over unknown, unknown over false.
uint8_t OrTruth(uint8_t left, uint8_t right) {
    // The order of the tests carries the precedence: true is looked for on both sides before
    // unknown, so unknown OR true is true.
    if (left == kSqlTrue || right == kSqlTrue) return kSqlTrue;
    if (left == kSqlUnknown || right == kSqlUnknown) return kSqlUnknown;
    return kSqlFalse;
}

// AND over three values.
uint8_t AndTruth(uint8_t left, uint8_t right) {
    if (left == kSqlFalse || right == kSqlFalse) return kSqlFalse;
    if (left == kSqlUnknown || right == kSqlUnknown) return kSqlUnknown;
    return kSqlTrue;
}

// Joins the factors without adding brackets; a bracketed condition brings its own, so the AND
// chain reads back with the same grouping.
WideString AndChainText(const TZadBooleanTerm* term, bool sql) {
    WideString text;
    for (const TZadBooleanTerm* node = term; node != nullptr; node = node->Next.get()) {
        text += sql ? node->Factor->GetSqlText() : node->Factor->GetCoreText();
        if (node->Next != nullptr) text += u" AND ";
    }
    return text;
}

// Besides recognising the predicate, this guarantees that Left is present, so AfterParse may
// dereference it without a further test.
bool IsPlainNullTest(const TZadBooleanFactor& factor) {
    return factor.Kind == kPredIsNull && !factor.Negated && factor.Nested == nullptr &&
           factor.Left != nullptr && factor.Right == nullptr && factor.Values == nullptr;
}

// A value's text as ValueText gives it; a text value is read where it
// stands, any other is made into held.
std::u16string_view TextOf(const TZadVariant& value, WideString& held) {
    // The view returned points into value or into held, so both must outlive it. That is why
    // callers declare held outside the expression that uses the view.
    if (value.Kind == kVariantString) return value.Str;
    held = ValueText(value);
    return held;
}

}  // namespace

std::u16string_view PredicateSpelling(uint8_t kind) {
    switch (kind) {
        case kPredIsNull:
            return u"IS NULL";
        case kPredIsNotNull:
            return u"IS NOT NULL";
        case kPredEqual:
            return u"=";
        case kPredNotEqual:
            return u"<>";
        case kPredLess:
            return u"<";
        case kPredLessEqual:
            return u"<=";
        case kPredGreater:
            return u">";
        case kPredGreaterEqual:
            return u">=";
        case kPredIn:
            return u"IN";
        case kPredBetween:
            return u"BETWEEN";
        case kPredLike:
            return u"LIKE";
        case kPredHas:
            return u"HAS";
        case kPredContains:
            return u"CONTAINS";
        case kPredFulltextRank:
            return u"FULLTEXTRANK";
        default:
            return {};
    }
}

// ---- TZadBooleanFactor ---------------------------------------------------------

TZadBooleanFactor::TZadBooleanFactor(const TZadBooleanFactor& other)
    : TzfObject(other),
      Solver(other.Solver),
      Left(other.Left ? other.Left->Clone() : nullptr),
      Right(other.Right ? other.Right->Clone() : nullptr),
      Lower(other.Lower ? other.Lower->Clone() : nullptr),
      Values(other.Values ? std::make_unique<TZadSqlValueSet>(*other.Values) : nullptr),
      Nested(other.Nested ? other.Nested->Clone() : nullptr),
      LeftValue(other.LeftValue),
      RightValue(other.RightValue),
      Mode(other.Mode),
      Negated(other.Negated),
      Kind(other.Kind),
      Escape(other.Escape) {}

TZadBooleanFactor::~TZadBooleanFactor() = default;

// The top bit of the kind is masked off before the lookup, so 0x83 is treated as 3 and gives 5.
// Kinds of 17 and above give 0, like those without a negation.
uint8_t TZadBooleanFactor::NegateOperator(uint8_t kind) {
    kind &= 0x7F;
    return kind < 17 ? kOperatorRows[kind].Negated : 0;
}

uint8_t TZadBooleanFactor::MirrorOperator(uint8_t kind) {
    kind &= 0x7F;
    return kind < 17 ? kOperatorRows[kind].Mirrored : 0;
}

// Turns the solver's three-way answer into a truth value. An answer of 0 is dealt with first, so
// the range tests below see only 1 to 3; otherwise a NULL side would pass the test for <=.
uint8_t TZadBooleanFactor::ComparisonTruth(uint8_t kind, int16_t answer, bool bothNull) {
    if (answer == 0) {
        // The null-safe comparison is never unknown: two NULLs are equal, and a NULL against a
        // value is not.
        if (kind == kPredNullSafeEqual) return bothNull ? kSqlTrue : kSqlFalse;
        return kSqlUnknown;
    }
    bool holds = false;
    switch (kind) {
        case kPredEqual:
        case kPredNullSafeEqual:
            holds = answer == 2;
            break;
        case kPredNotEqual:
            holds = answer != 2;
            break;
        case kPredLess:
            holds = answer == 1;
            break;
        // Answers 1 (less) and 2 (equal) both hold here; >= takes 2 and 3 in the same way.
        case kPredLessEqual:
            holds = answer <= 2;
            break;
        case kPredGreater:
            holds = answer == 3;
            break;
        case kPredGreaterEqual:
            holds = answer >= 2;
            break;
        default:
            holds = false;
            break;
    }
    return holds ? kSqlTrue : kSqlFalse;
}

int16_t TZadBooleanFactor::Compare(const TZadVariant& left, const TZadVariant& right) {
    // Bit 0 asks for a comparison that respects case, so it is set when the ignore-case mode is
    // absent; bit 1 asks for a partial one. No mode bits give 1, ignore-case alone gives 0, and
    // both together give 2.
    uint8_t flags = (Mode & kBindIgnoreCase) != 0 ? 0 : 1;
    if ((Mode & kBindPartialCompare) != 0) flags |= 2;
    const int16_t answer = Solver->CompareVariants(left, right, flags);
    // A negative answer must not reach ComparisonTruth, where it would satisfy the test for <=.
    if (answer < 0) RaiseEngineError(kErrorAlreadyReported);
    return answer;
}

// Computes one predicate in three stages: the truth of the plain predicate, the level stored under
// that truth, and last the negation, which is applied to both. Solver must have been set by Bind
// before values are compared. LeftValue and RightValue are members used as scratch space and are
// overwritten by each evaluation.
void TZadBooleanFactor::Evaluate(TZadSqlLevels& levels, uint8_t& truth) {
    if (Nested != nullptr) {
        // The nested condition fills levels itself, so the status step below is skipped, but the
        // negation at the end still applies to it.
        Nested->Evaluate(levels, truth);
    } else if (IsTextSearch()) {
        // The operands of a full-text predicate are not evaluated here and no level is recorded.
        truth = kSqlFalse;
    } else {
        // One status is handed to the operands in turn, so the level stored below covers what was
        // read from all of them.
        int16_t status = kSqlNoLevel;
        Left->Evaluate(LeftValue, status);
        if (Right != nullptr) {
            Right->Evaluate(RightValue, status);
            // Must be taken before the switch, as BETWEEN loads its second bound into RightValue.
            const bool bothNull = LeftValue.IsNull() && RightValue.IsNull();
            switch (Kind) {
                case kPredEqual:
                case kPredNullSafeEqual:
                case kPredNotEqual:
                case kPredLess:
                case kPredLessEqual:
                case kPredGreater:
                case kPredGreaterEqual:
                    truth = ComparisonTruth(Kind, Compare(LeftValue, RightValue), bothNull);
                    break;
                case kPredBetween:
                    // The AND of both bounds: the upper first, the lower
                    // unless the upper already failed (an unknown upper
                    // bound leaves the lower one to decide a false).
                    truth = ComparisonTruth(kPredLessEqual, Compare(LeftValue, RightValue), false);
                    // With an upper bound of NULL and a lower bound of 1, the value 5 gives
                    // unknown AND true, which is unknown, while 0 gives unknown AND false, which
                    // is false.
                    if (truth != kSqlFalse) {
                        // Right holds the upper bound and Lower the lower one. The upper value is
                        // no longer needed, so RightValue is reused.
                        Lower->Evaluate(RightValue, status);
                        truth = AndTruth(truth, ComparisonTruth(kPredGreaterEqual,
                                                                Compare(LeftValue, RightValue),
                                                                false));
                    }
                    break;
                case kPredLike: {
                    WideString leftHeld, rightHeld;
                    // The pattern is the right operand. Case counts unless the bind mode says
                    // otherwise, and Escape takes away the special meaning of a wildcard.
                    truth = MatchesWildcardW(TextOf(LeftValue, leftHeld),
                                             TextOf(RightValue, rightHeld),
                                             (Mode & kBindIgnoreCase) == 0, Escape, u'%', u'_')
                                ? kSqlTrue
                                : kSqlFalse;
                    break;
                }
                case kPredHas: {
                    WideString leftHeld, rightHeld;
                    // A plain substring search without wildcards; an empty right text is found in
                    // every left text.
                    truth = TextOf(LeftValue, leftHeld).find(TextOf(RightValue, rightHeld)) !=
                                    std::u16string_view::npos
                                ? kSqlTrue
                                : kSqlFalse;
                    break;
                }
                default:
                    truth = kSqlFalse;
                    break;
            }
        } else if (Values != nullptr) {
            // The OR of the items' comparisons, in order until one holds: a
            // NULL item leaves the outcome unknown unless a later one holds.
            truth = kSqlFalse;
            for (const auto& item : Values->Items) {
                item->Evaluate(RightValue, status);
                // 3 IN (NULL, 3) goes from unknown to true, while 3 IN (NULL, 4) stays unknown,
                // and so does its negation. An empty list leaves the initial false.
                truth = OrTruth(truth,
                                ComparisonTruth(kPredEqual, Compare(LeftValue, RightValue), false));
                if (truth == kSqlTrue) break;
            }
        } else if (Kind == kPredIsNull) {
            // Null tests look at the value itself and never give unknown.
            truth = LeftValue.IsNull() ? kSqlTrue : kSqlFalse;
        } else if (Kind == kPredIsNotNull) {
            truth = LeftValue.IsNull() ? kSqlFalse : kSqlTrue;
        } else {
            truth = kSqlFalse;
        }
        // The level goes under the truth before negation; the swap below then moves it to its
        // final slot.
        if (status < levels[truth]) levels[truth] = status;
    }
    if (Negated) {
        // NOT unknown is still unknown, so only true and false change places.
        if (truth != kSqlUnknown) truth = truth == kSqlTrue ? kSqlFalse : kSqlTrue;
        // The levels must follow the truth value. The swap covers whatever the array held on
        // entry, so the caller has to pass fresh levels, as EvaluateAndChain does.
        std::swap(levels[kSqlFalse], levels[kSqlTrue]);
    }
}

// Copies as a plain TZadBooleanFactor, so a derived predicate has to override this to keep its own
// type and data.
std::unique_ptr<TZadBooleanFactor> TZadBooleanFactor::Clone() const {
    return std::make_unique<TZadBooleanFactor>(*this);
}

void TZadBooleanFactor::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    if (Left != nullptr) Left->ReplaceName(oldName, newName);
    if (Right != nullptr) Right->ReplaceName(oldName, newName);
    if (Lower != nullptr) Lower->ReplaceName(oldName, newName);
    if (Values != nullptr) {
        for (const auto& item : Values->Items) item->ReplaceName(oldName, newName);
    }
    if (Nested != nullptr) Nested->ReplaceName(oldName, newName);
}

// Binds in two rounds, because a simple value takes its target column from the operand it is
// compared with. Operands that are not simple values are bound first, then handed to the simple
// ones as their target, and only then are the simple ones bound. Type compatibility is checked at
// the end, when the result types are in place.
void TZadBooleanFactor::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
                             TZadSqlCommand* command) {
    Solver = &SqlSolverOf(SqlSessionOf(context));
    if (Nested != nullptr) {
        // Mode stays untouched for a bracketed condition, since the comparisons happen in the
        // nested factors, which get the mode themselves.
        Nested->Bind(context, mode, callback, command);
        return;
    }
    Mode = mode;
    // A missing operand counts as not simple, so the places that use the negated answer test for
    // null as well.
    const auto isSimple = [](const std::unique_ptr<TZadExpression>& operand) {
        return operand != nullptr && operand->IsSimpleValue();
    };
    const auto target = [](const std::unique_ptr<TZadExpression>& operand,
                           const TZadExpression& column) {
        if (operand != nullptr && operand->IsSimpleValue()) {
            operand->SingleFactor()->SetTargetColumn(column);
        }
    };
    for (const auto* operand : {&Left, &Right, &Lower}) {
        if (*operand != nullptr && !isSimple(*operand)) {
            (*operand)->Bind(context, mode, callback, command);
        }
    }
    // In a = 5 the value 5 takes a as its target; in a BETWEEN 1 AND 9 both bounds do, and in an
    // IN list each simple item does.
    if (Left != nullptr && !isSimple(Left)) {
        target(Right, *Left);
        target(Lower, *Left);
        if (Values != nullptr) {
            for (auto& item : Values->Items) {
                target(item, *Left);
                item->Bind(context, mode, callback, command);
            }
        }
    }
    // The mirrored case, such as 5 = a. If Left and Right are both not simple, a simple Lower has
    // already been given Left and is now given Right, so the later call comes from the upper
    // bound.
    if (Right != nullptr && !isSimple(Right)) {
        target(Left, *Right);
        target(Lower, *Right);
    }
    // Must come after both targeting steps, so that a simple value already knows its target when
    // it is bound.
    for (const auto* operand : {&Left, &Right, &Lower}) {
        if (isSimple(*operand)) (*operand)->Bind(context, mode, callback, command);
    }
    if (Values != nullptr) Values->Bind(context, mode, callback, command);

    const bool strict = Solver->StrictMode != 0;
    const auto check = [&](const std::unique_ptr<TZadExpression>& other) {
        if (Left == nullptr || other == nullptr) return;
        const uint16_t left = SqlValueKind(Left->ResultType);
        const uint16_t right = SqlValueKind(other->ResultType);
        // A conversion in one direction is enough; the error is raised only if neither side
        // converts to the other. StrictMode of the solver decides which conversions count.
        if (!Solver->CanConvert(left, right, strict) && !Solver->CanConvert(right, left, strict)) {
            RaiseEngineError(kMsgTypeMismatch, SqlTypeName(other->ResultType) + u"->" +
                                                   SqlTypeName(Left->ResultType));
        }
    };
    check(Right);
    check(Lower);
}

void TZadBooleanFactor::AfterParse() {
    // Called by the enclosing condition before it looks at this factor, so brackets are resolved
    // from the innermost outwards.
    if (Nested != nullptr) Nested->AfterParse();
}

void TZadBooleanFactor::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    // The node itself is reported before its operands. The upper bound of a BETWEEN, held in
    // Right, is visited before the lower one, unlike the order in the text.
    visitor.Visit(*this, NodeKind());
    if (Left != nullptr) Left->AcceptVisitor(visitor);
    if (Right != nullptr) Right->AcceptVisitor(visitor);
    if (Lower != nullptr) Lower->AcceptVisitor(visitor);
    if (Values != nullptr) Values->AcceptVisitor(visitor);
    if (Nested != nullptr) Nested->AcceptVisitor(visitor);
}

WideString TZadBooleanFactor::GetSqlText() const {
    WideString text = Negated ? u"NOT " : u"";
    // The brackets keep the grouping: without them, NOT in front of a OR b would bind to a alone.
    if (Nested != nullptr) return text + InBrackets(Nested->GetSqlText());
    const WideString spelling(PredicateSpelling(Kind));
    if (Right != nullptr) {
        text += Left->GetSqlText() + u" " + spelling + u" ";
        // Lower is printed first although Right is the main operand, because SQL names the lower
        // bound first.
        if (Kind == kPredBetween && Lower != nullptr) {
            text += Lower->GetSqlText() + u" AND " + Right->GetSqlText();
        } else {
            text += Right->GetSqlText();
        }
        if (Kind == kPredLike && Escape != 0) {
            text += u" ESCAPE '";
            text.push_back(Escape);
            // A quote used as the escape character is doubled, as SQL literals require, so the
            // clause reads ESCAPE ''''.
            if (Escape == u'\'') text.push_back(u'\'');
            text += u"'";
        }
        return text;
    }
    if (Values != nullptr) {
        text += Left->GetSqlText() + u" IN (";
        for (size_t i = 0; i < Values->Items.size(); ++i) {
            if (i > 0) text += u", ";
            text += Values->Items[i]->GetSqlText();
        }
        return text + u")";
    }
    if (Left != nullptr) text += Left->GetSqlText() + u" " + spelling;
    return text;
}

// Prints the predicate in the syntax of the core language. The special forms are handled first;
// what remains is an infix comparison of Left and Right, where a side that prints as nothing is
// turned into a null test or an error.
WideString TZadBooleanFactor::GetCoreText() const {
    WideString text = Negated ? u"NOT " : u"";
    if (Nested != nullptr) return text + InBrackets(Nested->GetCoreText());
    if (Kind == kPredExists) return text + u"Exists(1)";
    // Keeps the branches below free to dereference Left.
    if (Left == nullptr) return text;
    if (Values != nullptr) {
        return text + Left->GetCoreText() + u" in [" + Values->GetCoreText() + u"]";
    }
    if (Kind == kPredBetween && Lower != nullptr && Right != nullptr) {
        return text + Left->GetCoreText() + u" VON " + Lower->GetCoreText() + u" BIS " +
               Right->GetCoreText();
    }
    if (Kind == kPredLike && Right != nullptr) {
        WideString pattern = Right->GetCoreText();
        // Rewrites the wildcards of SQL into those of the core language, so a pattern A%_ becomes
        // A*?.
        for (char16_t& ch : pattern) {
            if (ch == u'%') ch = u'*';
            if (ch == u'_') ch = u'?';
        }
        return text + Left->GetCoreText() + u" LIKE " + pattern;
    }
    if (Kind == kPredIsNull) return text + u"IsUndef(" + Left->GetCoreText() + u")";
    if (Kind == kPredIsNotNull) return text + u"NOT IsUndef (" + Left->GetCoreText() + u")";
    if (Right == nullptr) return text;
    const WideString spelling(PredicateSpelling(Kind));
    const WideString left = Left->GetCoreText();
    const WideString right = Right->GetCoreText();
    // Empty text alone does not make a side absent: one of string type still counts as present and
    // gets the ordinary infix form.
    const bool leftPresent = !left.empty() || Left->ResultType == kColumnString;
    const bool rightPresent = !right.empty() || Right->ResultType == kColumnString;
    if (leftPresent && rightPresent) return text + left + u" " + spelling + u" " + right;
    // A parameter side prints as nothing: compare the other side with null.
    const WideString& other = rightPresent ? right : left;
    // Equality with null becomes the negated operand, so a = with an empty right side prints as
    // NOT a, and a <> prints as just a.
    if (Kind == kPredEqual) return text + u"NOT " + other;
    if (Kind == kPredNotEqual) return text + other;
    // Ordering against null cannot be expressed. RaiseEngineError must not return, as no value is
    // returned after it.
    if (!rightPresent) RaiseEngineError(kMsgTypeMismatch, u"NULL " + spelling + u" " + left);
    RaiseEngineError(kMsgTypeMismatch, right + u" " + spelling + u" NULL");
}

// ---- TZadBooleanTerm -------------------------------------------------------------

TZadBooleanTerm::TZadBooleanTerm(const TZadBooleanTerm& other)
    : TzfObject(other), Factor(other.Factor ? other.Factor->Clone() : nullptr) {
    // Copies the chain in a loop, so its length does not add to the call depth; only factors with
    // nested conditions recurse.
    TZadBooleanTerm* last = this;
    for (const TZadBooleanTerm* source = other.Next.get(); source != nullptr;
         source = source->Next.get()) {
        last->Next =
            std::make_unique<TZadBooleanTerm>(source->Factor ? source->Factor->Clone() : nullptr);
        last = last->Next.get();
    }
}

TZadBooleanTerm::~TZadBooleanTerm() {
    // Unlinks the chain one node at a time. Each node has lost its Next by the time it is
    // destroyed, so a long AND chain does not recurse through the destructors.
    std::unique_ptr<TZadBooleanTerm> next = std::move(Next);
    while (next) next = std::move(next->Next);
}

// ---- TZadSearchCondition -----------------------------------------------------------

TZadSearchCondition::TZadSearchCondition(const TZadSearchCondition& other)
    : TzfObjectWithInterfaces(other),
      IZadTruthTest(other),
      Term(other.Term ? std::make_unique<TZadBooleanTerm>(*other.Term) : nullptr) {
    // The same loop as for the AND chain: each OR node gets a deep copy of its term, appended
    // behind last.
    TZadSearchCondition* last = this;
    for (const TZadSearchCondition* source = other.Rest.get(); source != nullptr;
         source = source->Rest.get()) {
        last->Rest = std::make_unique<TZadSearchCondition>(
            source->Term ? std::make_unique<TZadBooleanTerm>(*source->Term) : nullptr);
        last = last->Rest.get();
    }
}

TZadSearchCondition::~TZadSearchCondition() {
    // Rest is detached node by node, so that a long OR chain is freed without deep recursion.
    std::unique_ptr<TZadSearchCondition> rest = std::move(Rest);
    while (rest) rest = std::move(rest->Rest);
}

std::unique_ptr<TZadSearchCondition> TZadSearchCondition::OfFactor(
    std::unique_ptr<TZadBooleanFactor> factor) {
    return std::make_unique<TZadSearchCondition>(
        std::make_unique<TZadBooleanTerm>(std::move(factor)));
}

std::unique_ptr<TZadSearchCondition> TZadSearchCondition::Clone() const {
    return std::make_unique<TZadSearchCondition>(*this);
}

void TZadSearchCondition::Evaluate(TZadSqlLevels& levels, uint8_t& truth) {
    if (Rest == nullptr) {
        // A single term needs no merging. Its false level can stay that of the deciding factor
        // alone, which the loop below would widen to every level read.
        EvaluateAndChain(Term.get(), levels, truth);
        return;
    }
    // A true term decides alone; otherwise the outcome is unknown when any
    // term was, else false, and depends on every term read, whatever each
    // of them gave, so a row that fails them all may not be skipped past a
    // column one of them read.
    int16_t read = kSqlNoLevel;
    uint8_t outcome = kSqlFalse;
    for (TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        TZadSqlLevels own = kFreshLevels;
        EvaluateAndChain(node->Term.get(), own, truth);
        if (truth == kSqlTrue) {
            // Only the level of the true term is passed on; the terms that failed before it have
            // no part in this outcome.
            levels[kSqlTrue] = std::min(levels[kSqlTrue], own[kSqlTrue]);
            return;
        }
        outcome = OrTruth(outcome, truth);
        read = std::min(read, LowestLevel(own));
    }
    truth = outcome;
    // With a false term at level 2 followed by an unknown one at level 4, the outcome is unknown
    // and its level is 2.
    levels[truth] = std::min(levels[truth], read);
}

// Reduces the outcome to one number: unknown and false both count as not true, and only their
// level is told. IsTrue takes a negative result for true, so levels themselves must never be
// negative. A condition without a Term is true.
int16_t TZadSearchCondition::LevelTest() {
    TZadSqlLevels levels = kFreshLevels;
    uint8_t truth = kSqlUnknown;
    Evaluate(levels, truth);
    return truth == kSqlTrue ? int16_t{-1} : levels[truth];
}

WideString TZadSearchCondition::GetSqlText() const {
    WideString text;
    for (const TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        // OR binds weaker than AND, so the terms need no brackets around them.
        text += AndChainText(node->Term.get(), true);
        if (node->Rest != nullptr) text += u" OR ";
    }
    return text;
}

WideString TZadSearchCondition::GetCoreText() const {
    WideString text;
    for (const TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        text += AndChainText(node->Term.get(), false);
        if (node->Rest != nullptr) text += u" OR ";
    }
    return text;
}

// Also vouches that Term and Factor are present, so AfterParse may dereference both after a
// positive answer.
bool TZadSearchCondition::IsSinglePredicate() const {
    return Rest == nullptr && Term != nullptr && Term->Next == nullptr && Term->Factor != nullptr;
}

// Simplifies the tree in two passes. The first handles the factors of each term and drops brackets
// around single predicates. The second walks the OR chain from its end, merging a bracketed
// condition into the chain and then looking for the null-safe equality.
void TZadSearchCondition::AfterParse() {
    // Rest links only forwards, so the nodes are collected to allow the walk back.
    std::vector<TZadSearchCondition*> nodes;
    for (TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        nodes.push_back(node);
    }
    for (TZadSearchCondition* node : nodes) {
        for (TZadBooleanTerm* term = node->Term.get(); term != nullptr; term = term->Next.get()) {
            term->Factor->AfterParse();
        }
        // A bracketed single predicate loses its brackets.
        for (TZadBooleanTerm* term = node->Term.get(); term != nullptr; term = term->Next.get()) {
            TZadBooleanFactor& factor = *term->Factor;
            if (!factor.Negated && factor.Nested != nullptr && factor.Nested->IsSinglePredicate()) {
                // The inner predicate is taken out before the assignment, which destroys the old
                // factor together with its Nested. The reference factor is dead after that. A
                // negated inner predicate keeps its own flag.
                std::unique_ptr<TZadBooleanFactor> inner = std::move(factor.Nested->Term->Factor);
                term->Factor = std::move(inner);
            }
        }
    }
    // From the end of the chain back, as the rest of each node comes first.
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
        // In a OR (b OR c) the last node takes over b OR c, which gives the flat chain a OR b OR
        // c. In the null-safe pattern this has already removed the brackets around the two null
        // tests when the first node is examined.
        TZadSearchCondition& node = **it;
        // A condition that is one bracketed condition becomes that condition.
        if (node.IsSinglePredicate()) {
            TZadBooleanFactor& factor = *node.Term->Factor;
            if (!factor.Negated && factor.Nested != nullptr && factor.Left == nullptr &&
                factor.Right == nullptr) {
                // Nested has to be held here: assigning Term destroys the factor that owned it,
                // and Rest is still to be read. Overwriting Rest loses nothing, as a single
                // predicate has none.
                std::unique_ptr<TZadSearchCondition> nested = std::move(factor.Nested);
                node.Term = std::move(nested->Term);
                node.Rest = std::move(nested->Rest);
            }
        }
        // A = B OR (A IS NULL AND B IS NULL) is one null-safe comparison.
        if (node.Rest == nullptr || node.Rest->Rest != nullptr || node.Term == nullptr ||
            node.Term->Next != nullptr) {
            continue;
        }
        TZadBooleanFactor& equal = *node.Term->Factor;
        // NOT a <> b is accepted as well, since it has the same truth as a = b, also when a side
        // is NULL.
        const bool plainEqual = (equal.Kind == kPredEqual && !equal.Negated) ||
                                (equal.Kind == kPredNotEqual && equal.Negated);
        if (!plainEqual || equal.Nested != nullptr || equal.Left == nullptr ||
            equal.Right == nullptr || equal.IsTextSearch()) {
            continue;
        }
        const TZadBooleanTerm* second = node.Rest->Term.get();
        // Exactly two factors are needed; a third one would restrict the null case and change the
        // meaning.
        if (second == nullptr || second->Next == nullptr || second->Next->Next != nullptr) continue;
        const TZadBooleanFactor& c = *second->Factor;
        const TZadBooleanFactor& d = *second->Next->Factor;
        if (!IsPlainNullTest(c) || !IsPlainNullTest(d)) continue;
        // The null tests may come in either order, but between them they must cover both operands:
        // a IS NULL AND a IS NULL does not match a = b.
        const bool straight = c.Left->Equals(*equal.Left) && d.Left->Equals(*equal.Right);
        const bool crossed = c.Left->Equals(*equal.Right) && d.Left->Equals(*equal.Left);
        if (!straight && !crossed) continue;
        equal.Kind = kPredNullSafeEqual;
        // Needed for the NOT a <> b form, whose flag would otherwise invert the new comparison.
        equal.Negated = false;
        // Frees the null tests, so second, c and d are invalid from here on. The dropped node was
        // already handled by the backward walk and is not visited again.
        node.Rest.reset();
    }
}

void TZadSearchCondition::Bind(IZadDbContext& context, uint8_t mode,
                               const TZadBindCallback& callback, TZadSqlCommand* command) {
    // Covers both chains here, as a factor binds only itself and what it nests.
    for (TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        for (TZadBooleanTerm* term = node->Term.get(); term != nullptr; term = term->Next.get()) {
            term->Factor->Bind(context, mode, callback, command);
        }
    }
}

void TZadSearchCondition::ReplaceName(std::u16string_view oldName, std::u16string_view newName) {
    for (TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        for (TZadBooleanTerm* term = node->Term.get(); term != nullptr; term = term->Next.get()) {
            term->Factor->ReplaceName(oldName, newName);
        }
    }
}

void TZadSearchCondition::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    for (TZadSearchCondition* node = this; node != nullptr; node = node->Rest.get()) {
        // Each link of the OR chain is reported as a SearchCondition of its own, followed by its
        // terms and their factors, so a visitor sees as many of them as there are OR branches.
        visitor.Visit(*node, TZadSqlNodeKind::SearchCondition);
        for (TZadBooleanTerm* term = node->Term.get(); term != nullptr; term = term->Next.get()) {
            visitor.Visit(*term, TZadSqlNodeKind::BooleanTerm);
            term->Factor->AcceptVisitor(visitor);
        }
    }
}

}  // namespace zad
