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

void RefuseFulltextRank(TzfObject& node) {
    if (auto* function = dynamic_cast<TSqlStdFunction*>(&node)) {
        if (function->FunctionCode == kFnFulltextRank) {
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        }
    } else if (auto* predicate = dynamic_cast<TZadBooleanFactor*>(&node)) {
        if (predicate->Kind == kPredFulltextRank) {
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        }
    }
}

}  // namespace

bool TZadInitNodesVisitor::Visit(TzfObject& node) {
    if (auto* factor = dynamic_cast<TZadSimpleFactor*>(&node)) {
        factor->SetVariables(Parameters);
    } else if (auto* query = dynamic_cast<TZadSqlQuery*>(&node)) {
        query->SetVariables(Parameters);
    } else if (auto* select = dynamic_cast<TZadSqlSelectExpression*>(&node)) {
        // The walk of a SELECT passes over its items, GROUP BY and RASTER;
        // their parameters need the list as much as WHERE's.
        select->AcceptListVisitor(*this);
    }
    return true;
}

bool TZadFulltextVisitor::Visit(TzfObject& node) {
    if (auto* contains = dynamic_cast<TZadSqlFulltextPredicate*>(&node)) {
        contains->Search();
    } else {
        RefuseFulltextRank(node);
    }
    return true;
}

bool TZadFulltextCheckVisitor::Visit(TzfObject& node) {
    RefuseFulltextRank(node);
    if (auto* contains = dynamic_cast<TZadSqlFulltextPredicate*>(&node)) {
        if (outside_ > 0) RaiseSqlCommand(kMsgNotImplemented, u"CONTAINS außerhalb von WHERE und ON");
        // The tables of a join are positioned when its ON condition is read;
        // the tables it does not join may be anywhere.
        if (join_ != nullptr &&
            (contains->TableName.empty() || !join_->RefersTo(contains->TableName))) {
            RaiseSqlCommand(kMsgNotImplemented,
                            u"CONTAINS in ON über eine Tabelle, die dieser Join nicht verbindet");
        }
    }
    struct Outside {
        explicit Outside(int& depth) : Depth(depth) { ++Depth; }
        ~Outside() { --Depth; }
        int& Depth;
    };
    if (auto* select = dynamic_cast<TZadSqlSelectExpression*>(&node)) {
        const Outside outside(outside_);
        select->AcceptListVisitor(*this);
        if (select->Having != nullptr) select->Having->AcceptVisitor(*this);
    } else if (auto* reference = dynamic_cast<TZadSqlTableReference*>(&node)) {
        if (reference->JoinCondition != nullptr) {
            const TZadSqlTableReference* outer = join_;
            join_ = reference;
            struct Restore {
                const TZadSqlTableReference*& Join;
                const TZadSqlTableReference* Outer;
                ~Restore() { Join = Outer; }
            } restore{join_, outer};
            reference->JoinCondition->AcceptVisitor(*this);
        }
    } else if (auto* update = dynamic_cast<TZadSqlUpdateCommand*>(&node)) {
        const Outside outside(outside_);
        for (const auto& value : update->Values) value->AcceptVisitor(*this);
    } else if (auto* insert = dynamic_cast<TZadSqlInsertCommand*>(&node)) {
        const Outside outside(outside_);
        for (const auto& value : insert->Values) value->AcceptVisitor(*this);
    }
    return true;
}

bool TZadAggregateCollector::Visit(TzfObject& node) {
    if (auto* function = dynamic_cast<TZadFunction*>(&node)) functions_.push_back(function);
    return true;
}

void TZadAggregateCollector::Reset() const {
    for (TZadFunction* function : functions_) function->ResetAggregate();
}

void TZadAggregateCollector::Accumulate() const {
    for (TZadFunction* function : functions_) function->Accumulate();
}

}  // namespace zad
