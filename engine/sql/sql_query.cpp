// A query and the outer references of its subqueries.

#include "engine/sql/sql_query.h"

#include "engine/language/relation.h"
#include "engine/language/sql_services.h"
#include "engine/sql/sql_context.h"
#include "engine/sql/sql_name_list.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_subquery_comparison.h"
#include "engine/storage/collation.h"

namespace zad {

// Holds a query as a table expression plus ORDER BY items and passes most work on to the table
// expression. Check rewrites sort names and Bind stores the context that later lookups need. A
// name a subquery cannot resolve itself climbs through ResolveOuterReference to the enclosing
// command, which turns its own column into a variable for the subquery and records the link in
// OuterReferences.
TZadSqlQuery::TZadSqlQuery(IZadLocalSession* session) : TZadSqlCommand(session) {}

// The table expression is copied in depth, while OuterCommand and Variables still point to the
// same objects as in the source.
TZadSqlQuery::TZadSqlQuery(const TZadSqlQuery& other)
    : TZadSqlCommand(other),
      OuterCommand(other.OuterCommand),
      Variables(other.Variables),
      TableExpression(other.TableExpression
                          ? std::make_unique<TZadSqlTableExpression>(*other.TableExpression)
                          : nullptr),
      OrderBy(other.OrderBy),
      ResultRelation(other.ResultRelation),
      RecalcHook(other.RecalcHook) {}

TZadSqlQuery::~TZadSqlQuery() = default;

std::unique_ptr<TZadSqlQuery> TZadSqlQuery::Clone() const {
    return std::make_unique<TZadSqlQuery>(*this);
}

WideString TZadSqlQuery::GetTableList() const {
    return TableExpression ? TableExpression->GetTableList() : WideString();
}

WideString TZadSqlQuery::GetCorrelationList() const {
    return TableExpression ? TableExpression->GetCorrelationList() : WideString();
}

WideString TZadSqlQuery::GetSqlText() const {
    WideString text = TableExpression ? TableExpression->GetSqlText() : WideString();
    if (OrderBy.Count() > 0) text += u" ORDER BY " + OrderBy.GetSqlText();
    return text;
}

// Without a single select the answer is false, whatever tables the query reads.
bool TZadSqlQuery::RefersToTable(std::u16string_view name) const {
    const TZadSqlSelectExpression* select =
        TableExpression ? TableExpression->SingleSelect() : nullptr;
    return select != nullptr && select->RefersTo(name);
}

// The query is visited before its table expression; the ORDER BY items are not handed to the
// visitor.
void TZadSqlQuery::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    visitor.Visit(*this, TZadSqlNodeKind::Query);
    if (TableExpression != nullptr) TableExpression->AcceptVisitor(visitor);
}

// Returns 1 with the variable set, or 0 when the name is not found. The type of the node decides
// the direction: a query node is a subquery asking for a column of this query, anything else is a
// part of this query asking outwards. A subquery's name missing here gives 0 without asking
// OuterCommand.
int32_t TZadSqlQuery::ResolveOuterReference(TzfObject* node, std::u16string_view name,
                                            TZadSqlVariable*& variable) {
    auto* subquery = dynamic_cast<TZadSqlQuery*>(node);
    if (subquery == nullptr) {
        // A name of this query: the query around it may know it.
        if (OuterCommand == nullptr) return 0;
        return OuterCommand->ResolveOuterReference(this, name, variable);
    }
    if (Context == nullptr) return 0;
    int16_t column = 0;
    uint16_t relationNo = 0;
    if (!FindContextColumn(*Context, name, false, column, relationNo)) return 0;
    IZadAccessor* accessor = Context->GetAccessor(relationNo);
    TZadRelation* relation = accessor != nullptr ? accessor->GetRelation() : nullptr;
    if (relation == nullptr) return 0;
    // The list takes ownership of the variable and OuterReferences keeps a plain pointer to it, so
    // the list must outlive those records.
    TZadSqlVariableList& list = Variables != nullptr ? *Variables : ownVariables_;
    variable =
        list.Add(std::make_unique<TZadSqlVariable>(name, relation->GetColumnDef(column)->Clone()));
    OuterReferences.push_back(std::make_unique<TSqlOuterReference>(
        subquery, static_cast<int16_t>(relationNo), column, variable));
    return 1;
}

void TZadSqlQuery::Check(IZadDbContext& context, uint8_t mode) {
    if (TableExpression == nullptr) return;
    TableExpression->ReplaceCorrelationNames();
    const std::vector<WideString> correlations =
        ReadNameList(TableExpression->GetCorrelationList());
    const std::vector<WideString> openNames = ReadNameList(TableExpression->GetOpenNameList());
    const size_t pairs = std::min(correlations.size(), openNames.size());
    for (auto& item : OrderBy.Items) {
        // With correlation "c" and open name "orders", "c.city" becomes "orders.city"; a bare "c"
        // or "cx.city" stays. The length test keeps the index of the dot in range, and the break
        // stops a rewritten name from being matched again.
        for (size_t n = 0; n < pairs; ++n) {
            const WideString& correlation = correlations[n];
            if (correlation.empty() || item->Name.size() <= correlation.size() ||
                item->Name[correlation.size()] != u'.' ||
                CollateCompareW(std::u16string_view(item->Name).substr(0, correlation.size()),
                                correlation) != 0) {
                continue;
            }
            item->Name = openNames[n] + item->Name.substr(correlation.size());
            break;
        }
    }
    TableExpression->Check(context, mode);
}

void TZadSqlQuery::AfterParse() {
    if (TableExpression != nullptr) TableExpression->AfterParse();
}

TZadSqlCommand* TZadSqlQuery::Bind(IZadDbContext& context, uint8_t mode) {
    // Set before the table expression is bound, because ResolveOuterReference finds nothing while
    // Context is null.
    Context = &context;
    if (TableExpression != nullptr) {
        TableExpression->Bind(context, mode, OuterReferenceCallback(), this);
    }
    return TZadSqlCommand::Bind(context, mode);
}

bool TZadSqlQuery::IsCorrelated() {
    TZadCheckCorrelatedVisitor visitor;
    AcceptVisitor(visitor);
    return visitor.Found;
}

void TZadSqlQuery::Recalculate() {
    // If the hook throws, NeedsRecalc keeps its value; without a hook the flag is just cleared.
    if (RecalcHook) RecalcHook();
    NeedsRecalc = false;
}

}  // namespace zad
