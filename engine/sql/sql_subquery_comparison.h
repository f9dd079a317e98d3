#pragma once
// The subquery predicates and the two visitors that look into subqueries.
//
//   EXISTS (q)                     kind 16
//   x IN (q)                       kind 10
//   x op ALL | ANY | SOME (q)      kind of op (3, 5..9; LIKE and HAS too)
//
// Binding rewrites every form into EXISTS once: with e the subquery's first
// select element,
//   x IN (SELECT e ...)        EXISTS (SELECT e ... WHERE e = x AND ...)
//   x > ANY (SELECT e ...)     EXISTS (... WHERE e < x AND ...)
//   x > ALL (SELECT e ...)     NOT EXISTS (... WHERE e >= x AND ...)
// (the comparison mirrored, for ALL also negated with the predicate). The new
// condition goes in front of HAVING when the SELECT is grouped or DISTINCT,
// else in front of WHERE. The execution layer runs the subquery into a
// result relation; the predicate holds when that relation has a row.
//
// IN and the comparisons with ANY, SOME and ALL are unknown, not false, when
// no value matched but one of them could have: the subquery gave a NULL, or
// x is NULL and the subquery gave any row. Two more copies of the subquery
// tell that, each stopping at its first row, and are read only when the
// match found none:
//   any row     (SELECT e ...)                      as written
//   NULL value  (SELECT e ... WHERE e IS NULL AND ...)
// An uncorrelated subquery runs them once per statement, like itself. LIKE
// and HAS read NULL as the empty text and need neither.
//
// In HAVING, x may hold an aggregate (MAX(a) IN (SELECT e ...)), whose value
// exists only in the group around the predicate, not as a column the
// subquery could read. Such an x stays here and is computed per group; the
// subquery compares e with a variable of the predicate that takes that
// value, and runs again when the value changed:
//   MAX(a) IN (SELECT e ...)   EXISTS (SELECT e ... WHERE e = <value> AND ...)

#include <memory>
#include <set>
#include <vector>

#include "engine/sql/sql_search_condition.h"

namespace zad {

class TZadRelation;
class TZadSqlQuery;

class TZadSqlSubQueryComparison : public TZadBooleanFactor {
public:
    TZadSqlSubQueryComparison(uint8_t kind, std::unique_ptr<TZadSqlQuery> query);
    // Deep: the subquery too.
    TZadSqlSubQueryComparison(const TZadSqlSubQueryComparison& other);
    ~TZadSqlSubQueryComparison() override;

    // NOT, then "Exists(" the subquery's query expression ") ", or x " IN ("
    // the subquery ") "; the forms with ALL, ANY and SOME are no SQL until
    // bound ("<NOT YET IMPLEMENTED>").
    WideString GetSqlText() const override;
    // "NOT YET IMPLEMENTED".
    WideString GetCoreText() const override { return u"NOT YET IMPLEMENTED"; }
    // Recalculates a marked subquery first; true when the result relation
    // has a row, inverted by NOT. The outcome's level is 0 (the deepest
    // relation): a failing row advances by one step. EZadEngine 7 when
    // there is no result relation.
    void Evaluate(TZadSqlLevels& levels, uint8_t& truth) override;
    std::unique_ptr<TZadBooleanFactor> Clone() const override;
    TZadSqlNodeKind NodeKind() const override { return TZadSqlNodeKind::SubQueryComparison; }
    // The base replacement, then the search conditions of the subquery and
    // its probes, so their references to a renamed outer table follow.
    void ReplaceName(std::u16string_view oldName, std::u16string_view newName) override;
    // Normalise, then a result set as result relation stops after one row.
    void Bind(IZadDbContext& context, uint8_t mode, const TZadBindCallback& callback,
              TZadSqlCommand* command) override;
    // The subquery's after-parse.
    void AfterParse() override;

    // The rewrite into EXISTS (once). ESqlCommand 187 when the subquery is
    // not a single SELECT whose first element is an expression.
    void Normalise();
    // The relation of that name in the session becomes the result relation;
    // ESqlCommand 50 with the name when no open table has it.
    void SetResultName(IZadLocalSession& session, std::u16string_view name);
    // Hands the subquery over to the execution layer, which owns it from
    // then on; SubQuery keeps pointing at it. For IN, ANY, SOME and ALL over
    // a comparison the two probes are copied from it first.
    std::unique_ptr<TZadSqlQuery> TakeSubQuery();
    // The probes, in the order the execution layer names their results
    // (SetProbeNames); none for EXISTS, LIKE and HAS.
    std::vector<std::unique_ptr<TZadSqlQuery>> TakeProbes();
    void SetProbeNames(IZadLocalSession& session, std::u16string_view anyRow,
                       std::u16string_view nullValue);
    bool HasProbes() const { return AnyRowProbe != nullptr; }
    // The execution layer took the subquery: it runs as a sub-command.
    bool IsSplit() const { return split_; }
    // The value handed to the subquery is forgotten: the next evaluation
    // runs the subquery again, as a new execution of the statement must.
    void ForgetOperandValue();

    bool AllFlag = false;
    // The predicate stands in HAVING (set by the execution layer's split).
    bool InHaving = false;
    TZadSqlQuery* SubQuery = nullptr;        // owned until taken
    TZadRelation* ResultRelation = nullptr;  // not owned
    TZadSqlQuery* AnyRowProbe = nullptr;     // owned until taken
    TZadSqlQuery* NullValueProbe = nullptr;  // owned until taken
    TZadRelation* AnyRowRelation = nullptr;  // not owned
    TZadRelation* NullValueRelation = nullptr;  // not owned

private:
    // The truth when the match found no row: false, or unknown when a NULL
    // could have matched.
    uint8_t UnmatchedTruth();

    // x computed per group, as the subquery reads it.
    void HandOperandValue();

    bool split_ = false;
    // The variable the subquery reads x's value from; null unless x holds
    // an aggregate in HAVING.
    std::unique_ptr<TZadSqlVariable> operand_;
    std::unique_ptr<TZadSqlQuery> ownedQuery_;
    std::unique_ptr<TZadSqlQuery> ownedAnyRow_;
    std::unique_ptr<TZadSqlQuery> ownedNullValue_;
};

// The operand values of every subquery predicate of a condition forgotten
// (ForgetOperandValue); the subqueries' own conditions are not walked.
void ForgetSubqueryOperandValues(TZadSearchCondition& condition);

// Refuses (ESqlCommand 187) a subquery predicate the execution layer did not
// take: only WHERE and HAVING hand theirs over, so one in a select item, a
// CASE or an operand would have no rows to read.
class TZadUnsplitSubqueryVisitor : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;
};

// Walks a query for factors that read a variable of an outer query; does
// not look into the subqueries of its predicates.
class TZadCheckCorrelatedVisitor : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;
    bool Found = false;
};

// Renames a table qualifier in every search condition it meets. A
// condition is renamed whole, once: the walk meets the rest of an OR chain
// and the nested conditions again, and renaming t to t.x twice would give
// t.x.x.
class TZadReplaceOuterAliasVisitor : public TZadSyntaxNodeVisitor {
public:
    TZadReplaceOuterAliasVisitor(std::u16string_view oldName, std::u16string_view newName)
        : OldName(oldName), NewName(newName) {}
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;

    WideString OldName;
    WideString NewName;

private:
    std::set<const TzfObject*> renamed_;
};

}  // namespace zad
