/*
 * Walks a statement's syntax tree in separate passes that bind parameters, run or refuse full-text
 * predicates, and gather functions for aggregation. Each Visit trusts the kind tag and casts
 * without a runtime check, so tag and class must agree. Parts that the walk of a SELECT passes
 * over are reached by handing the visitor on explicitly. The collected function pointers are not
 * owned: the walk must come before Reset and Accumulate, and the tree must outlive the collector.
 */
#include "engine/sql/execution_visitors.h"

#include "engine/sql/sql_data_commands.h"
#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_fulltext_predicate.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_std_function.h"
#include "engine/sql/sql_table_reference.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {

constexpr int16_t kMsgNotImplemented = 52;

// The rank can stand in the tree as a standard function or as a boolean factor, and each form
// carries its own code. Other kinds pass untouched.
void RefuseFulltextRank(TzfObject& node, TZadSqlNodeKind kind) {
    if (kind == TZadSqlNodeKind::StdFunction) {
        if (static_cast<TSqlStdFunction&>(node).FunctionCode == kFnFulltextRank) {
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        }
    } else if (IsBooleanFactorNode(kind)) {
        if (static_cast<TZadBooleanFactor&>(node).Kind == kPredFulltextRank) {
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        }
    }
}

}  // namespace

bool TZadInitNodesVisitor::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    switch (kind) {
        case TZadSqlNodeKind::SimpleFactor:
            static_cast<TZadSimpleFactor&>(node).SetVariables(Parameters);
            break;
        case TZadSqlNodeKind::Query:
            static_cast<TZadSqlQuery&>(node).SetVariables(Parameters);
            break;
        case TZadSqlNodeKind::SelectExpression:
            // The walk of a SELECT passes over its items, GROUP BY and
            // RASTER; their parameters need the list as much as WHERE's.
            static_cast<TZadSqlSelectExpression&>(node).AcceptListVisitor(*this);
            break;
        default:
            break;
    }
    return true;
}

bool TZadFulltextVisitor::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    if (kind == TZadSqlNodeKind::FulltextPredicate) {
        static_cast<TZadSqlFulltextPredicate&>(node).Search();
    } else {
        RefuseFulltextRank(node, kind);
    }
    return true;
}

bool TZadFulltextCheckVisitor::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    RefuseFulltextRank(node, kind);
    if (kind == TZadSqlNodeKind::FulltextPredicate) {
        const auto* contains = static_cast<TZadSqlFulltextPredicate*>(&node);
        if (outside_ > 0) RaiseSqlCommand(kMsgNotImplemented, u"CONTAINS außerhalb von WHERE und ON");
        // The tables of a join are positioned when its ON condition is read;
        // the tables it does not join may be anywhere.
        if (join_ != nullptr &&
            (contains->TableName.empty() || !join_->RefersTo(contains->TableName))) {
            RaiseSqlCommand(kMsgNotImplemented,
                            u"CONTAINS in ON über eine Tabelle, die dieser Join nicht verbindet");
        }
    }
    // A depth instead of a flag, because these parts nest: a SELECT inside a select item raises it
    // from 1 to 2, and leaving the inner one must bring back 1, not 0. The destructor also counts
    // down when an exception leaves the walk.
    struct Outside {
        explicit Outside(int& depth) : Depth(depth) { ++Depth; }
        ~Outside() { --Depth; }
        int& Depth;
    };
    if (kind == TZadSqlNodeKind::SelectExpression) {
        auto* select = static_cast<TZadSqlSelectExpression*>(&node);
        const Outside outside(outside_);
        select->AcceptListVisitor(*this);
        // HAVING is walked while the guard still lives, so CONTAINS is refused there as in the
        // items.
        if (select->Having != nullptr) select->Having->AcceptVisitor(*this);
    } else if (kind == TZadSqlNodeKind::TableReference) {
        auto* reference = static_cast<TZadSqlTableReference*>(&node);
        if (reference->JoinCondition != nullptr) {
            // A condition may hold a subquery with joins of its own. The outer join is put back
            // afterwards, so the rest of its condition is checked against the right tables.
            const TZadSqlTableReference* outer = join_;
            join_ = reference;
            struct Restore {
                const TZadSqlTableReference*& Join;
                const TZadSqlTableReference* Outer;
                ~Restore() { Join = Outer; }
            } restore{join_, outer};
            reference->JoinCondition->AcceptVisitor(*this);
        }
    } else if (kind == TZadSqlNodeKind::UpdateCommand) {
        // The guard ends with this branch, so it covers the assigned values but not a condition
        // walked elsewhere.
        const Outside outside(outside_);
        for (const auto& value : static_cast<TZadSqlUpdateCommand&>(node).Values) {
            value->AcceptVisitor(*this);
        }
    } else if (kind == TZadSqlNodeKind::InsertCommand) {
        const Outside outside(outside_);
        for (const auto& value : static_cast<TZadSqlInsertCommand&>(node).Values) {
            value->AcceptVisitor(*this);
        }
    }
    return true;
}

// Nothing empties the list: a second walk with the same collector would enter each function again,
// and Accumulate would then take every row in twice.
bool TZadAggregateCollector::Visit(TzfObject& node, TZadSqlNodeKind kind) {
    if (IsFunctionNode(kind)) functions_.push_back(static_cast<TZadFunction*>(&node));
    return true;
}

void TZadAggregateCollector::Reset() const {
    for (TZadFunction* function : functions_) function->ResetAggregate();
}

void TZadAggregateCollector::Accumulate() const {
    for (TZadFunction* function : functions_) function->Accumulate();
}

}  // namespace zad
