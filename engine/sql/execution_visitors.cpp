#include "engine/sql/execution_visitors.h"

#include "engine/sql/sql_errors.h"
#include "engine/sql/sql_fulltext_predicate.h"
#include "engine/sql/sql_function.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_std_function.h"
#include "engine/storage/engine_messages.h"

namespace zad {

namespace {
constexpr int16_t kMsgNotImplemented = 52;
}  // namespace

bool TZadInitNodesVisitor::Visit(TzfObject& node) {
    if (auto* factor = dynamic_cast<TZadSimpleFactor*>(&node)) {
        factor->SetVariables(Parameters);
    } else if (auto* query = dynamic_cast<TZadSqlQuery*>(&node)) {
        query->SetVariables(Parameters);
    }
    return true;
}

bool TZadFulltextVisitor::Visit(TzfObject& node) {
    if (auto* contains = dynamic_cast<TZadSqlFulltextPredicate*>(&node)) {
        if (Searching) contains->Search();
    } else if (auto* function = dynamic_cast<TSqlStdFunction*>(&node)) {
        if (function->FunctionCode == kFnFulltextRank) {
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        }
    } else if (auto* predicate = dynamic_cast<TZadBooleanFactor*>(&node)) {
        if (predicate->Kind == kPredFulltextRank) {
            RaiseSqlCommand(kMsgNotImplemented, u"Not yet implemented");
        }
    }
    return true;
}

bool TZadResetAggregationsVisitor::Visit(TzfObject& node) {
    if (auto* function = dynamic_cast<TZadFunction*>(&node)) function->ResetAggregate();
    return true;
}

bool TZadCalcAggregationsVisitor::Visit(TzfObject& node) {
    if (auto* function = dynamic_cast<TZadFunction*>(&node)) function->Accumulate();
    return true;
}

}  // namespace zad
