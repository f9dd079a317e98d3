// Subquery predicates and the visitors that look into subqueries.

#include "engine/sql/sql_subquery_comparison.h"

#include "engine/language/calculation.h"
#include "engine/language/column_defs.h"
#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

constexpr int16_t kMsgColumnCountMismatch = 57;

// The equality code stands apart from the run of the other operators, so the test is one value
// plus a range and relies on the enum keeping NotEqual to GreaterEqual contiguous: with 3 and
// 5..9, code 4 is no comparison.
bool IsComparison(uint8_t kind) {
    return kind == kPredEqual || (kind >= kPredNotEqual && kind <= kPredGreaterEqual);
}

// The forms whose comparison is unknown over a NULL (LIKE and HAS read NULL
// as the empty text).
bool IsNullSensitive(uint8_t kind) {
    return kind == kPredIn || IsComparison(kind);
}

// cond in front of the SELECT's WHERE, or of HAVING when it is grouped or
// DISTINCT, joined by AND.
void PutInFront(TZadSqlSelectExpression& select, std::unique_ptr<TZadBooleanFactor> factor) {
    // For a grouped or DISTINCT select the condition has to go to HAVING: in WHERE it would drop
    // rows before the groups form and so change what the aggregates see.
    std::unique_ptr<TZadSearchCondition> condition = TZadSearchCondition::OfFactor(std::move(factor));
    std::unique_ptr<TZadSearchCondition>& slot =
        select.IsGrouped() || select.Distinct ? select.Having : select.Where;
    if (slot != nullptr) {
        // The old condition becomes one nested factor so that an OR in it stays together: a OR b
        // turns into new AND (a OR b). Chained without nesting, the AND would bind to a alone.
        auto before = std::make_unique<TZadBooleanFactor>();
        before->Nested = std::move(slot);
        condition->Term->Next = std::make_unique<TZadBooleanTerm>(std::move(before));
    }
    slot = std::move(condition);
}

// The single SELECT of a subquery, or null.
TZadSqlSelectExpression* SingleSelectOf(TZadSqlQuery* query) {
    return query != nullptr && query->TableExpression != nullptr
               ? query->TableExpression->SingleSelect()
               : nullptr;
}

// The session's relation of that name; ESqlCommand 50 with the name when
// no open table has it.
TZadRelation* ResultNamed(IZadLocalSession& session, std::u16string_view name) {
    // Zero or a negative number counts as not found and must be caught before the cast, which
    // would turn -1 into 65535.
    const int16_t relationNo = FindSessionRelation(session, name);
    TZadRelation* relation =
        relationNo > 0 ? session.GetRelation(static_cast<uint16_t>(relationNo)) : nullptr;
    if (relation == nullptr) RaiseSqlCommand(kMsgUnknownName, WideString(name));
    return relation;
}

// Brings the query up to date before counting, since a marked query's relation still holds the
// rows of its last run. The query may be null, the relation may not.
bool HasRow(TZadSqlQuery* query, TZadRelation* relation) {
    if (relation == nullptr) RaiseEngineError(kMsgConditionNotCompiled);
    if (query != nullptr && query->NeedsRecalc) query->Recalculate();
    return relation->GetRecordCount() > 0;
}

}  // namespace

// SubQuery is a plain pointer beside the owning one, so this predicate can still mark, recalculate
// and rename the query after TakeSubQuery has given the ownership away.
TZadSqlSubQueryComparison::TZadSqlSubQueryComparison(uint8_t kind,
                                                     std::unique_ptr<TZadSqlQuery> query)
    : ownedQuery_(std::move(query)) {
    Kind = kind;
    SubQuery = ownedQuery_.get();
}

// Clones through the plain pointers, not the owning ones, which are empty once the queries were
// taken. The copy therefore owns fresh queries even when the source no longer does, while the
// result relations are shared with it.
TZadSqlSubQueryComparison::TZadSqlSubQueryComparison(const TZadSqlSubQueryComparison& other)
    : TZadBooleanFactor(other),
      AllFlag(other.AllFlag),
      InHaving(other.InHaving),
      ResultRelation(other.ResultRelation),
      AnyRowRelation(other.AnyRowRelation),
      NullValueRelation(other.NullValueRelation),
      ownedQuery_(other.SubQuery != nullptr ? other.SubQuery->Clone() : nullptr),
      ownedAnyRow_(other.AnyRowProbe != nullptr ? other.AnyRowProbe->Clone() : nullptr),
      ownedNullValue_(other.NullValueProbe != nullptr ? other.NullValueProbe->Clone() : nullptr) {
    SubQuery = ownedQuery_.get();
    AnyRowProbe = ownedAnyRow_.get();
    NullValueProbe = ownedNullValue_.get();
    split_ = other.split_;
}

// Defined here because the header merely forward-declares TZadSqlQuery, and destroying the
// unique_ptr members needs the complete type.
TZadSqlSubQueryComparison::~TZadSqlSubQueryComparison() = default;

// The text follows the current Kind: after Normalise even a former IN or ALL prints as Exists with
// the added comparison inside, and for ALL with its NOT toggled.
WideString TZadSqlSubQueryComparison::GetSqlText() const {
    WideString text = Negated ? u"NOT " : u"";
    if (Kind == kPredExists) {
        const WideString query = SubQuery != nullptr && SubQuery->TableExpression != nullptr
                                     ? SubQuery->TableExpression->GetSqlText()
                                     : WideString();
        return text + u"Exists(" + query + u") ";
    }
    if (Kind == kPredIn && Left != nullptr) {
        const WideString query = SubQuery != nullptr ? SubQuery->GetSqlText() : WideString();
        return text + Left->GetSqlText() + u" IN (" + query + u") ";
    }
    return text + u"<NOT YET IMPLEMENTED>";
}

void TZadSqlSubQueryComparison::Evaluate(TZadSqlLevels& levels, uint8_t& truth) {
    if (ResultRelation == nullptr) RaiseEngineError(kMsgConditionNotCompiled, GetSqlText());
    // Must come before the NeedsRecalc test: a changed operand value marks the subquery, and the
    // next line then runs it again for this group.
    if (operand_ != nullptr) HandOperandValue();
    if (SubQuery != nullptr && SubQuery->NeedsRecalc) SubQuery->Recalculate();
    truth = ResultRelation->GetRecordCount() > 0 ? kSqlTrue : kSqlFalse;
    if (truth == kSqlFalse && HasProbes()) truth = UnmatchedTruth();
    // The outcome may rest on any column of the outer row (a correlated
    // subquery's, or IN's probe): a row it fails advances by one step.
    levels[truth] = 0;
    // NOT leaves unknown as it is: 1 NOT IN (2, NULL) finds no match, the NULL probe makes it
    // unknown, and it must not turn into true. The level was stored under the truth before
    // negation, so the two entries swap along with it.
    if (Negated) {
        if (truth != kSqlUnknown) truth = truth == kSqlTrue ? kSqlFalse : kSqlTrue;
        std::swap(levels[kSqlFalse], levels[kSqlTrue]);
    }
}

void TZadSqlSubQueryComparison::HandOperandValue() {
    TZadVariant value;
    int16_t status = kSqlNoLevel;
    Left->Evaluate(value, status);
    // Groups in a row with the same value reuse the rows already there. The comparison has to
    // precede the store below, which overwrites the previous value.
    if (SameOuterValue(*Solver, operand_->Value, value)) return;
    operand_->Value = value;
    // The probes need no mark here: they were copied before the comparison with x was added, so
    // their rows do not depend on the value.
    if (SubQuery != nullptr) SubQuery->MarkForRecalc();
}

void TZadSqlSubQueryComparison::ForgetOperandValue() {
    if (operand_ != nullptr) operand_->Value.Clear();
}

// The order of the tests matters. NULL IN an empty subquery is false, so the any-row probe comes
// first; NULL IN (1, 2) is unknown through x; 5 IN (1, NULL) is unknown through the last probe; 5
// IN (1, 2) passes all three and is false.
uint8_t TZadSqlSubQueryComparison::UnmatchedTruth() {
    // Over no row at all nothing is unknown: IN and ANY are false, ALL true.
    if (!HasRow(AnyRowProbe, AnyRowRelation)) return kSqlFalse;
    if (Left != nullptr) {
        TZadVariant value;
        int16_t status = kSqlNoLevel;
        Left->Evaluate(value, status);
        if (value.IsNull()) return kSqlUnknown;
    }
    return HasRow(NullValueProbe, NullValueRelation) ? kSqlUnknown : kSqlFalse;
}

std::unique_ptr<TZadBooleanFactor> TZadSqlSubQueryComparison::Clone() const {
    return std::make_unique<TZadSqlSubQueryComparison>(*this);
}

void TZadSqlSubQueryComparison::ReplaceName(std::u16string_view oldName,
                                            std::u16string_view newName) {
    TZadBooleanFactor::ReplaceName(oldName, newName);
    // The probes hold copies of the subquery's conditions, so an outer alias left unrenamed there
    // would no longer match the outer table.
    for (TZadSqlQuery* query : {SubQuery, AnyRowProbe, NullValueProbe}) {
        if (query == nullptr) continue;
        TZadReplaceOuterAliasVisitor visitor(oldName, newName);
        query->AcceptVisitor(visitor);
    }
}

// The operand has to exist before Normalise, which picks between it and x for the comparison and
// then sets Kind to EXISTS. That change, with the null test on operand_, keeps a second Bind from
// making another variable, to which the subquery's condition would not refer.
void TZadSqlSubQueryComparison::Bind(IZadDbContext& context, uint8_t mode,
                                     const TZadBindCallback& callback, TZadSqlCommand* command) {
    Solver = &SqlSolverOf(SqlSessionOf(context));
    Mode = mode;
    // An aggregate in x is computed here, in the group, and handed over.
    if (InHaving && Kind != kPredExists && Left != nullptr && operand_ == nullptr &&
        Left->HasAggregate()) {
        Left->Bind(context, mode, callback, command);
        std::unique_ptr<TZadColumnDef> definition;
        if (Left->ResultType != kSqlTypeUnset) {
            // Nullable because an aggregate can yield NULL, as MAX does over a group of NULLs.
            // Without a known result type the variable is made with no definition.
            definition = TZadColumnDef::CreateByType(
                Left->ResultType, rtl::WideToAnsi(Left->GetSqlText()), kColumnFlagNullable);
        }
        operand_ = std::make_unique<TZadSqlVariable>(Left->GetSqlText(), std::move(definition));
    }
    Normalise();
    // One row is enough, as the relations are merely tested for a count above zero. The limit
    // reaches just those already set, so SetResultName and SetProbeNames have to run before Bind.
    for (TZadRelation* relation : {ResultRelation, AnyRowRelation, NullValueRelation}) {
        if (relation == nullptr || !relation->IsResultSet()) continue;
        if (auto* limited = dynamic_cast<IZadRowLimit*>(relation)) limited->SetRowLimit(1);
    }
    // Otherwise x itself is read here only to tell an unknown outcome from a
    // false one.
    if (HasProbes() && Left != nullptr && operand_ == nullptr) {
        Left->Bind(context, mode, callback, command);
    }
}

void TZadSqlSubQueryComparison::AfterParse() {
    if (SubQuery != nullptr) SubQuery->AfterParse();
}

// Adds the comparison to the subquery and the NULL test to its probe, then becomes EXISTS. The
// early return makes a repeated Bind harmless; otherwise the conditions would be added twice. The
// any-row probe stays as written.
void TZadSqlSubQueryComparison::Normalise() {
    if (Kind == kPredExists) return;
    TZadSqlSelectExpression* select = SingleSelectOf(SubQuery);
    if (select == nullptr || select->ElementCount() == 0 ||
        select->Element(0).Expression == nullptr || Left == nullptr) {
        RaiseSqlCommand(kMsgNotSupported);
    }
    // IN, ANY, SOME and ALL compare with one value: a subquery of several
    // columns has no value to compare.
    if (select->ElementCount() != 1) RaiseSqlCommand(kMsgColumnCountMismatch);
    if (HasProbes()) {
        TZadSqlSelectExpression* probe = SingleSelectOf(NullValueProbe);
        if (probe == nullptr || probe->ElementCount() != 1 ||
            probe->Element(0).Expression == nullptr) {
            RaiseSqlCommand(kMsgNotSupported);
        }
        auto isNull = std::make_unique<TZadBooleanFactor>();
        isNull->Kind = kPredIsNull;
        // A clone, because the probe's select list keeps its own expression; the condition needs a
        // second one to own.
        isNull->Left = probe->Element(0).Expression->Clone();
        PutInFront(*probe, std::move(isNull));
    }
    // The subquery's value goes to the left, this predicate's own to the
    // right; with probes a copy of it stays here. A value handed over leaves
    // x here and gives the subquery the variable.
    auto comparison = std::make_unique<TZadBooleanFactor>();
    comparison->Left = select->Element(0).Expression->Clone();
    if (operand_ != nullptr) {
        comparison->Right = TZadExpression::OfFactor(TZadSimpleFactor::MakeOuterValue(*operand_));
    } else {
        // With probes x must stay, as UnmatchedTruth evaluates it to see whether it is NULL.
        // Without them it moves into the subquery and Left is null from here on.
        comparison->Right = HasProbes() ? Left->Clone() : std::move(Left);
    }
    uint8_t kind = 0;
    if (Kind == kPredIn) {
        kind = kPredEqual;
    } else if (IsComparison(Kind)) {
        // The operands changed sides, so the operator is mirrored: x > becomes e <. ALL looks for
        // a counterexample instead: 5 > ALL (3, 7) asks for e >= 5, finds 7, and NOT EXISTS is
        // false; over (3, 4) nothing is found and it is true.
        kind = MirrorOperator(Kind);
        if (AllFlag) {
            kind = NegateOperator(kind);
            // Toggled, not set: a predicate already under NOT ends as a plain EXISTS, since NOT x
            // > ALL holds as soon as one counterexample exists.
            Negated = !Negated;
        }
    }
    comparison->Kind = kind;
    PutInFront(*select, std::move(comparison));
    Kind = kPredExists;
}

void TZadSqlSubQueryComparison::SetResultName(IZadLocalSession& session, std::u16string_view name) {
    ResultRelation = ResultNamed(session, name);
}

// Has to run before Bind: the probes are copied from the subquery without the added comparison,
// and the test reads the original Kind, which Normalise replaces by EXISTS. A second call finds
// nothing owned and returns null.
std::unique_ptr<TZadSqlQuery> TZadSqlSubQueryComparison::TakeSubQuery() {
    if (ownedQuery_ != nullptr && AnyRowProbe == nullptr && IsNullSensitive(Kind)) {
        ownedAnyRow_ = ownedQuery_->Clone();
        ownedNullValue_ = ownedQuery_->Clone();
        AnyRowProbe = ownedAnyRow_.get();
        NullValueProbe = ownedNullValue_.get();
    }
    split_ = true;
    return std::move(ownedQuery_);
}

// Moves the probes out, so a second call gives an empty list; AnyRowProbe and NullValueProbe keep
// pointing at them, and HasProbes stays true.
std::vector<std::unique_ptr<TZadSqlQuery>> TZadSqlSubQueryComparison::TakeProbes() {
    std::vector<std::unique_ptr<TZadSqlQuery>> probes;
    if (ownedAnyRow_ != nullptr) probes.push_back(std::move(ownedAnyRow_));
    if (ownedNullValue_ != nullptr) probes.push_back(std::move(ownedNullValue_));
    return probes;
}

void TZadSqlSubQueryComparison::SetProbeNames(IZadLocalSession& session,
                                              std::u16string_view anyRow,
                                              std::u16string_view nullValue) {
    AnyRowRelation = ResultNamed(session, anyRow);
    NullValueRelation = ResultNamed(session, nullValue);
}

void ForgetSubqueryOperandValues(TZadSearchCondition& condition) {
    class TForget : public TZadSyntaxNodeVisitor {
    public:
        bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
            if (kind == TZadSqlNodeKind::SubQueryComparison) {
                static_cast<TZadSqlSubQueryComparison&>(node).ForgetOperandValue();
            }
            return true;
        }
    };
    TForget forget;
    condition.AcceptVisitor(forget);
}

bool TZadUnsplitSubqueryVisitor::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    if (kind == TZadSqlNodeKind::SubQueryComparison) {
        // The cast rests on the node kind tested just above; a split predicate passes and the walk
        // goes on below it.
        if (!static_cast<const TZadSqlSubQueryComparison&>(node).IsSplit()) RaiseSqlCommand(kMsgNotSupported);
    } else if (kind == TZadSqlNodeKind::SelectExpression) {
        // A SELECT's walk passes over its items, GROUP BY and RASTER.
        static_cast<TZadSqlSelectExpression&>(node).AcceptListVisitor(*this);
    }
    return true;
}

bool TZadCheckCorrelatedVisitor::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    // False ends the descent here, so an outer reference inside a nested predicate's subquery does
    // not count for the query being walked.
    if (kind == TZadSqlNodeKind::SubQueryComparison) return false;
    // Found is set but not reset, so a visitor answers for one query and a new one is needed for
    // the next.
    if (IsFactorNode(kind) && static_cast<const TZadFactor&>(node).IsOuterReference()) Found = true;
    return true;
}

namespace {

// Notes every search condition of a walk.
class TConditionCollector : public TZadSyntaxNodeVisitor {
public:
    // Writes into the caller's set by reference, so what it meets counts as renamed for the
    // visitor that started it.
    explicit TConditionCollector(std::set<const TzfObject*>& seen) : seen_(seen) {}
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override {
        if (kind == TZadSqlNodeKind::SearchCondition) seen_.insert(&node);
        return true;
    }

private:
    std::set<const TzfObject*>& seen_;
};

}  // namespace

// A condition not met before is renamed from its top, and the collector first notes it and the
// conditions its walk reaches below. When the outer walk arrives at those, the set turns them
// away, still returning true so the walk continues to conditions elsewhere. Nodes are known by
// address, so a visitor should not outlive the tree it walked.
bool TZadReplaceOuterAliasVisitor::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    if (kind != TZadSqlNodeKind::SearchCondition || renamed_.count(&node) != 0) return true;
    auto* condition = static_cast<TZadSearchCondition*>(&node);
    TConditionCollector collector(renamed_);
    condition->AcceptVisitor(collector);
    condition->ReplaceName(OldName, NewName);
    return true;
}

}  // namespace zad
