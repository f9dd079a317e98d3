// Subquery predicates and the visitors that look into subqueries.

#include "engine/sql/sql_subquery_comparison.h"

#include "engine/language/calculation.h"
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

bool IsComparison(uint8_t kind) {
    return kind == kPredEqual || (kind >= kPredNotEqual && kind <= kPredGreaterEqual);
}

}  // namespace

TZadSqlSubQueryComparison::TZadSqlSubQueryComparison(uint8_t kind,
                                                     std::unique_ptr<TZadSqlQuery> query)
    : ownedQuery_(std::move(query)) {
    Kind = kind;
    SubQuery = ownedQuery_.get();
}

TZadSqlSubQueryComparison::TZadSqlSubQueryComparison(const TZadSqlSubQueryComparison& other)
    : TZadBooleanFactor(other),
      AllFlag(other.AllFlag),
      ResultRelation(other.ResultRelation),
      ownedQuery_(other.SubQuery != nullptr ? other.SubQuery->Clone() : nullptr) {
    SubQuery = ownedQuery_.get();
}

TZadSqlSubQueryComparison::~TZadSqlSubQueryComparison() = default;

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
    if (SubQuery != nullptr && SubQuery->NeedsRecalc) SubQuery->Recalculate();
    truth = ResultRelation->GetRecordCount() > 0 ? kSqlTrue : kSqlFalse;
    // The outcome may rest on any column of the outer row (a correlated
    // subquery's, or IN's probe): a row it fails advances by one step.
    levels[truth] = 0;
    if (Negated) {
        truth = truth == kSqlTrue ? kSqlFalse : kSqlTrue;
        std::swap(levels[kSqlFalse], levels[kSqlTrue]);
    }
}

std::unique_ptr<TZadBooleanFactor> TZadSqlSubQueryComparison::Clone() const {
    return std::make_unique<TZadSqlSubQueryComparison>(*this);
}

void TZadSqlSubQueryComparison::ReplaceName(std::u16string_view oldName,
                                            std::u16string_view newName) {
    TZadBooleanFactor::ReplaceName(oldName, newName);
    if (SubQuery == nullptr) return;
    TZadReplaceOuterAliasVisitor visitor(oldName, newName);
    SubQuery->AcceptVisitor(visitor);
}

void TZadSqlSubQueryComparison::Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback&,
                                     TZadSqlCommand*) {
    Solver = &SqlSolverOf(SqlSessionOf(context));
    Mode = mode;
    Normalise();
    if (ResultRelation != nullptr && ResultRelation->IsResultSet()) {
        if (auto* limited = dynamic_cast<IZadRowLimit*>(ResultRelation)) limited->SetRowLimit(1);
    }
}

void TZadSqlSubQueryComparison::AfterParse() {
    if (SubQuery != nullptr) SubQuery->AfterParse();
}

void TZadSqlSubQueryComparison::Normalise() {
    if (Kind == kPredExists) return;
    TZadSqlSelectExpression* select = SubQuery != nullptr && SubQuery->TableExpression != nullptr
                                          ? SubQuery->TableExpression->SingleSelect()
                                          : nullptr;
    if (select == nullptr || select->ElementCount() == 0 ||
        select->Element(0).Expression == nullptr || Left == nullptr) {
        RaiseSqlCommand(kMsgNotSupported);
    }
    // IN, ANY, SOME and ALL compare with one value: a subquery of several
    // columns has no value to compare.
    if (select->ElementCount() != 1) RaiseSqlCommand(kMsgColumnCountMismatch);
    // The subquery's value goes to the left, this predicate's own to the right.
    auto comparison = std::make_unique<TZadBooleanFactor>();
    comparison->Left = select->Element(0).Expression->Clone();
    comparison->Right = std::move(Left);
    uint8_t kind = 0;
    if (Kind == kPredIn) {
        kind = kPredEqual;
    } else if (IsComparison(Kind)) {
        kind = MirrorOperator(Kind);
        if (AllFlag) {
            kind = NegateOperator(kind);
            Negated = !Negated;
        }
    }
    comparison->Kind = kind;
    std::unique_ptr<TZadSearchCondition> condition =
        TZadSearchCondition::OfFactor(std::move(comparison));
    std::unique_ptr<TZadSearchCondition>& slot =
        select->IsGrouped() || select->Distinct ? select->Having : select->Where;
    if (slot != nullptr) {
        auto before = std::make_unique<TZadBooleanFactor>();
        before->Nested = std::move(slot);
        condition->Term->Next = std::make_unique<TZadBooleanTerm>(std::move(before));
    }
    slot = std::move(condition);
    Kind = kPredExists;
}

void TZadSqlSubQueryComparison::SetResultName(IZadLocalSession& session, std::u16string_view name) {
    const int16_t relationNo = FindSessionRelation(session, name);
    TZadRelation* relation =
        relationNo > 0 ? session.GetRelation(static_cast<uint16_t>(relationNo)) : nullptr;
    if (relation == nullptr) RaiseSqlCommand(kMsgUnknownName, WideString(name));
    ResultRelation = relation;
}

std::unique_ptr<TZadSqlQuery> TZadSqlSubQueryComparison::TakeSubQuery() {
    return std::move(ownedQuery_);
}

bool TZadCheckCorrelatedVisitor::Visit(TzfObject& node) {
    if (dynamic_cast<TZadSqlSubQueryComparison*>(&node) != nullptr) return false;
    if (const auto* factor = dynamic_cast<TZadFactor*>(&node)) {
        if (factor->IsOuterReference()) Found = true;
    }
    return true;
}

namespace {

// Notes every search condition of a walk.
class TConditionCollector : public TZadSyntaxNodeVisitor {
public:
    explicit TConditionCollector(std::set<const TzfObject*>& seen) : seen_(seen) {}
    bool Visit(TzfObject& node) override {
        if (dynamic_cast<TZadSearchCondition*>(&node) != nullptr) seen_.insert(&node);
        return true;
    }

private:
    std::set<const TzfObject*>& seen_;
};

}  // namespace

bool TZadReplaceOuterAliasVisitor::Visit(TzfObject& node) {
    auto* condition = dynamic_cast<TZadSearchCondition*>(&node);
    if (condition == nullptr || renamed_.count(condition) != 0) return true;
    TConditionCollector collector(renamed_);
    condition->AcceptVisitor(collector);
    condition->ReplaceName(OldName, NewName);
    return true;
}

}  // namespace zad
