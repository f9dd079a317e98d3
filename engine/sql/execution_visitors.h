#pragma once
// The tree walks of statement execution.
//
//   TZadInitNodesVisitor          parameter references and queries get the
//                                 statement's parameter list, in a SELECT's
//                                 items, GROUP BY and RASTER too
//   TZadFulltextVisitor           full-text predicates search; FULLTEXTRANK
//                                 is refused (ESqlCommand 52)
//   TZadFulltextCheckVisitor      at prepare: FULLTEXTRANK anywhere, and
//                                 CONTAINS where no single record stands
//                                 behind it, are refused (ESqlCommand 52)
//   TZadAggregateCollector        the functions, in the order of the walk,
//                                 once per pass: each starts its aggregate
//                                 anew and takes in the rows through the list

#include <vector>

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadSqlTableReference;

class TZadInitNodesVisitor : public TZadSyntaxNodeVisitor {
public:
    explicit TZadInitNodesVisitor(TZadSqlVariableList* parameters) : Parameters(parameters) {}
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;

    TZadSqlVariableList* Parameters;  // not owned
};

class TZadFulltextVisitor : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;
};

// CONTAINS holds for one record of its table, so it stands only in WHERE
// and ON conditions, in ON over a table the join joins: in select items,
// GROUP BY, HAVING, RASTER and the value lists of UPDATE and INSERT it is
// refused. The walk of a SELECT passes over its items, GROUP BY and RASTER;
// this visitor walks them too.
class TZadFulltextCheckVisitor : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;

private:
    int outside_ = 0;                              // inside a part where CONTAINS is refused
    const TZadSqlTableReference* join_ = nullptr;  // whose ON condition is walked
};

class TZadFunction;

class TZadAggregateCollector : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node, TZadSqlNodeKind kind) override;
    // Every function starts its aggregate anew.
    void Reset() const;
    // Every function takes in the current row.
    void Accumulate() const;

private:
    std::vector<TZadFunction*> functions_;
};

}  // namespace zad
