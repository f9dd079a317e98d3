#pragma once
// A query, also as a subquery: a query expression with its ORDER BY items.
//
// A correlated subquery (IsCorrelated: it reads columns of its outer query
// through variables) is computed again only when NeedsRecalc is set: the
// outer query's row update marks it (MarkForRecalc) when a value it uses
// changed, and the subquery predicate calls Recalculate before it reads the
// result.

#include <functional>
#include <memory>

#include "engine/sql/sql_command.h"
#include "engine/sql/sql_sort_items.h"
#include "engine/sql/sql_table_expression.h"

namespace zad {

class TZadRelation;

class TZadSqlQuery : public TZadSqlCommand {
public:
    explicit TZadSqlQuery(IZadLocalSession* session);
    // The tree, deep, with OuterCommand, Variables, ResultRelation and the
    // hook; nothing of a binding.
    TZadSqlQuery(const TZadSqlQuery& other);
    ~TZadSqlQuery() override;
    std::unique_ptr<TZadSqlQuery> Clone() const;

    WideString GetTableList() const override;
    WideString GetCorrelationList() const override;
    // The query expression, then " ORDER BY " and the items.
    WideString GetSqlText() const override;
    // Only a single SELECT: whether one of its references refers to the name.
    bool RefersToTable(std::u16string_view name) const override;
    // The query, then its table expression.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor) override;
    // A factor of this query asks the outer command (one level); a subquery
    // asks this query, which looks the name up in its own context and, when
    // it is a column there, answers a new variable of the column's type,
    // added to Variables, and keeps an outer reference.
    int32_t ResolveOuterReference(TzfObject* node, std::u16string_view name,
                                  TZadSqlVariable*& variable) override;
    // Correlation names become the tables' open names, in the SELECTs and
    // in ORDER BY; then each primary's check.
    void Check(IZadDbContext& context, uint8_t mode) override;
    void AfterParse() override;
    TZadSqlCommand* Bind(IZadDbContext& context, uint8_t mode) override;

    // A factor of the query refers to a variable of an outer query (the
    // subqueries of its predicates are not looked into).
    bool IsCorrelated();
    void MarkForRecalc() { NeedsRecalc = true; }
    // The hook, then NeedsRecalc cleared.
    void Recalculate();
    void SetOuterCommand(TZadSqlCommand* command) { OuterCommand = command; }
    void SetVariables(TZadSqlVariableList* variables) { Variables = variables; }
    void SetResultRelation(TZadRelation* relation) { ResultRelation = relation; }
    void SetRecalcHook(std::function<void()> hook) { RecalcHook = std::move(hook); }

    TZadSqlCommand* OuterCommand = nullptr;    // not owned
    TZadSqlVariableList* Variables = nullptr;  // not owned
    std::unique_ptr<TZadSqlTableExpression> TableExpression;
    TZadSqlSortSpecificationList OrderBy;
    TZadRelation* ResultRelation = nullptr;  // not owned
    std::function<void()> RecalcHook;
    bool NeedsRecalc = false;

private:
    // Where the variables of outer references go while there is no
    // Variables list.
    TZadSqlVariableList ownVariables_;
};

}  // namespace zad
