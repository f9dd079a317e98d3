#pragma once
// The tree walks of statement execution.
//
//   TZadInitNodesVisitor          parameter references and queries get the
//                                 statement's parameter list
//   TZadFulltextVisitor           full-text predicates search (unless
//                                 made to refuse FULLTEXTRANK only);
//                                 FULLTEXTRANK is refused (ESqlCommand 52)
//   TZadResetAggregationsVisitor  every function starts its aggregate anew
//   TZadCalcAggregationsVisitor   every function takes in the current row

#include "engine/sql/sql_expression.h"

namespace zad {

class TZadInitNodesVisitor : public TZadSyntaxNodeVisitor {
public:
    explicit TZadInitNodesVisitor(TZadSqlVariableList* parameters) : Parameters(parameters) {}
    bool Visit(TzfObject& node) override;

    TZadSqlVariableList* Parameters;  // not owned
};

class TZadFulltextVisitor : public TZadSyntaxNodeVisitor {
public:
    explicit TZadFulltextVisitor(bool searching = true) : Searching(searching) {}
    bool Visit(TzfObject& node) override;

    bool Searching;
};

class TZadResetAggregationsVisitor : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node) override;
};

class TZadCalcAggregationsVisitor : public TZadSyntaxNodeVisitor {
public:
    bool Visit(TzfObject& node) override;
};

}  // namespace zad
