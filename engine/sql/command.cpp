/*
 * Turns parsed SQL trees into commands and moves a statement's subqueries into sub-commands, whose
 * results the outer statement then reads as tables. TZadCommandList picks the command class for a
 * tree and hands each phase to its items; splitting, preparing, binding and executing stop at the
 * first negative result. Splitting comes first and leaves placeholder names or emptied comparisons
 * in the tree. Prepare then readies the sub-commands, puts their result names into the tree and
 * opens the tables; Bind and Execute follow. Splitting and renaming share no map: they meet only
 * through the order of SubCommands, so both must walk the tree alike.
 */
#include "engine/sql/command.h"

#include <exception>

#include "engine/language/relation.h"
#include "engine/language/services.h"
#include "engine/language/table_sets.h"
#include "engine/sql/ddl_commands.h"
#include "engine/sql/local_session.h"
#include "engine/sql/query_command.h"
#include "engine/sql/sql_data_commands.h"
#include "engine/sql/sql_query.h"
#include "engine/sql/sql_search_condition.h"
#include "engine/sql/sql_select_expression.h"
#include "engine/sql/sql_subquery_comparison.h"
#include "engine/sql/sql_table_expression.h"
#include "engine/sql/write_commands.h"
#include "engine/storage/engine_error.h"

namespace zad {

namespace {

// Bind's results besides 0.
constexpr int16_t kBindEngineError = -100;
// Unlike the engine error above, this one leaves no code or text with the services.
constexpr int16_t kBindOtherError = -102;

bool IsSplitName(std::u16string_view name) {
    // The sizes must be compared first: this form of std::equal takes no end for the second range
    // and would read past a shorter name.
    return name.size() == kSplitQueryName.size() &&
           std::equal(name.begin(), name.end(), kSplitQueryName.begin(),
                      [](char16_t a, char16_t b) {
                          auto lower = [](char16_t c) {
                              // Only ASCII letters fold, u'A' (65) to u'a' (97); any other
                              // character must match exactly.
                              return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
                          };
                          return lower(a) == lower(b);
                      });
}

// A primary that is a plain table name.
bool IsNamedPrimary(const TZadSqlTablePrimitive* primary) {
    const auto* simple = dynamic_cast<const TZadSqlTableSimplePrimitive*>(primary);
    // A placeholder left by a split counts as a table name too, so an operand already split is not
    // split again.
    return simple != nullptr && !simple->TableName.empty();
}

// A term without INTERSECT whose primary is a table name.
bool IsTableNameTerm(const TZadSqlTableTerm& term) {
    return term.Right == nullptr && IsNamedPrimary(term.Primary.get());
}

// Makes a new node on each call, since every place in the tree owns its term.
std::unique_ptr<TZadSqlTableTerm> SplitQueryTerm() {
    return std::make_unique<TZadSqlTableTerm>(
        std::make_unique<TZadSqlTableSimplePrimitive>(kSplitQueryName));
}

}  // namespace

// ---- TZadCommandList ----------------------------------------------------------------

TZadCommandList::TZadCommandList() = default;

TZadCommandList::~TZadCommandList() = default;

// Takes over the tree and returns the new command, which the list owns. A null tree or a kind no
// class takes gives nullptr and adds nothing, so the items after it get lower positions than a
// caller counting trees would expect.
TZadCommand* TZadCommandList::Add(TZadLocalSession* session,
                                  std::unique_ptr<TZadSqlCommand> sqlCommand) {
    if (sqlCommand == nullptr) return nullptr;
    TZadSqlCommand* node = sqlCommand.get();
    if (dynamic_cast<TZadSqlQuery*>(node) != nullptr) {
        return AddCommand(std::make_unique<TZadQuery>(session, std::move(sqlCommand)));
    }
    if (dynamic_cast<TZadSqlUpdateCommand*>(node) != nullptr) {
        return AddCommand(std::make_unique<TZadUpdateCommand>(session, std::move(sqlCommand)));
    }
    if (dynamic_cast<TZadSqlInsertCommand*>(node) != nullptr) {
        return AddCommand(std::make_unique<TZadInsertCommand>(session, std::move(sqlCommand)));
    }
    if (dynamic_cast<TZadSqlDeleteCommand*>(node) != nullptr) {
        return AddCommand(std::make_unique<TZadDeleteCommand>(session, std::move(sqlCommand)));
    }
    // Passed without std::move, so the callee takes it by reference and the tree may still be here
    // when no command comes back; it is then destroyed on return.
    if (auto ddl = MakeDdlCommand(session, sqlCommand)) return AddCommand(std::move(ddl));
    return nullptr;
}

TZadCommand* TZadCommandList::AddCommand(std::unique_ptr<TZadCommand> command) {
    items_.push_back(std::move(command));
    return items_.back().get();
}

void TZadCommandList::Clear() {
    // Last first: a later command may read an earlier one's result.
    while (!items_.empty()) items_.pop_back();
}

// An empty list gives 0; otherwise the result is that of the last item, or of the first that
// failed, with the items after it untouched. Prepare and Bind work the same way.
int16_t TZadCommandList::SplitSubqueries() {
    int16_t r = 0;
    for (auto& item : items_) {
        r = item->SplitSubqueries();
        if (r < 0) return r;
    }
    return r;
}

int16_t TZadCommandList::Prepare() {
    int16_t r = 0;
    for (auto& item : items_) {
        r = item->Prepare();
        if (r < 0) return r;
    }
    return r;
}

int16_t TZadCommandList::Bind() {
    int16_t r = 0;
    for (auto& item : items_) {
        r = item->Bind();
        if (r < 0) return r;
    }
    return r;
}

// Adds up the items' results: 3 and 5 give 8. A negative one is returned at once in place of the
// sum, and what earlier items did is not undone here.
int32_t TZadCommandList::Execute() {
    int32_t sum = 0;
    for (auto& item : items_) {
        auto* query = dynamic_cast<TZadQuery*>(item.get());
        // A correlated query depends on the outer query's current row, so it has no single result
        // that could be made ahead of it.
        if (query != nullptr && query->GetSqlQuery().IsCorrelated()) continue;
        const int32_t r = item->Execute();
        if (r < 0) return r;
        sum += r;
    }
    return sum;
}

void TZadCommandList::Unprepare() {
    for (auto& item : items_) item->Unprepare();
}

void TZadCommandList::AcceptVisitor(TZadSyntaxNodeVisitor& visitor) {
    for (auto& item : items_) {
        // Split subqueries no longer hang in their outer tree, so a visitor reaches them only
        // through SubCommands.
        item->SqlCommand->AcceptVisitor(visitor);
        if (item->SubCommands != nullptr) item->SubCommands->AcceptVisitor(visitor);
    }
}

// ---- TZadCommand --------------------------------------------------------------------

TZadCommand::TZadCommand(TZadLocalSession* session, std::unique_ptr<TZadSqlCommand> sqlCommand)
    : Session(session), SqlCommand(std::move(sqlCommand)) {}

TZadCommand::~TZadCommand() {
    // Sub-commands go before the tree whose comparisons point into them.
    SubCommands.reset();
    Context.reset();
}

IZadDbContext* TZadCommand::GetContext() {
    return Context.get();
}

int16_t TZadCommand::SplitSubqueries() {
    return 0;
}

void TZadCommand::RenameSubqueryResults() {}

int16_t TZadCommand::BuildResult() {
    return 0;
}

int16_t TZadCommand::Bind() {
    try {
        IZadDbContext* context = GetContext();
        if (context != nullptr) SqlCommand->Bind(*context, 0);
    } catch (const EZadEngine& error) {
        // The returned code is dropped on purpose of the fixed result: callers see -100 and find
        // the engine's own code in the services.
        RecordEngineError(error);
        return kBindEngineError;
    } catch (const std::exception&) {
        return kBindOtherError;
    }
    // The outer tree binds before its sub-commands, the reverse of Prepare, where the outer one
    // needs their results first.
    return SubCommands != nullptr ? SubCommands->Bind() : int16_t{0};
}

// Runs only the sub-commands; a command without any returns 0. An engine error thrown below
// becomes its negative code.
int32_t TZadCommand::Execute() {
    if (SubCommands == nullptr) return 0;
    try {
        return SubCommands->Execute();
    } catch (const EZadEngine& error) {
        return RecordEngineError(error);
    }
}

// Dropping the sub-commands also destroys the subquery trees moved into them, while the outer tree
// keeps its placeholders or the result names written over them.
void TZadCommand::Unprepare() {
    Context.reset();
    if (SubCommands != nullptr) {
        SubCommands->Unprepare();
        SubCommands.reset();
    }
}

// The order is fixed: the sub-commands must have their results before RenameSubqueryResults can
// ask for the names, and the names must stand in the tree before OpenTables looks for the tables.
// A failure skips every later step and is returned as a negative code.
int16_t TZadCommand::Prepare() {
    int16_t r = SubCommands != nullptr ? SubCommands->Prepare() : int16_t{0};
    try {
        if (r >= 0) {
            RenameSubqueryResults();
            r = OpenTables();
        }
        if (r >= 0) {
            IZadDbContext* context = GetContext();
            if (context != nullptr) SqlCommand->Check(*context, 2);
        }
    } catch (const EZadEngine& error) {
        r = RecordEngineError(error);
    }
    if (r >= 0) r = BuildResult();
    return r;
}

TZadCommand* TZadCommand::AddSubquery(std::unique_ptr<TZadSqlQuery> query, TZadSqlCommand* outer) {
    if (SubCommands == nullptr) SubCommands = std::make_unique<TZadCommandList>();
    // Has to come before Add, which takes the query away and leaves the pointer empty.
    query->SetOuterCommand(outer);
    return SubCommands->Add(Session, std::move(query));
}

// n is the position in SubCommands, counted from 0 in the order of the AddSubquery calls. A
// position out of range, or a query that has no result yet, gives an empty name instead of an
// error.
WideString TZadCommand::GetSubqueryResultName(int n) const {
    if (SubCommands == nullptr || n < 0 || n >= SubCommands->GetCount()) return {};
    auto* query = dynamic_cast<TZadQuery*>(SubCommands->GetItem(n));
    if (query == nullptr || query->Result == nullptr) return {};
    return rtl::AnsiToWide(query->Result->GetTableName());
}

int16_t TZadCommand::RecordEngineError(const EZadEngine& error) {
    return RecordError(error.Code(), error.Description());
}

int16_t TZadCommand::RecordError(int16_t code, std::u16string_view text) {
    if (Session != nullptr && Session->GetServices() != nullptr) {
        Session->GetServices()->SetError(code, text);
    }
    // Code 30 comes back as -30, also without a session to record it in. The cast is needed
    // because the minus widens the value to int.
    return static_cast<int16_t>(-code);
}

// ---- Splitting ------------------------------------------------------------------------

void TZadCommand::SplitSearchCondition(TZadSearchCondition* condition, bool having) {
    // Goes through both chains and into nested conditions, depth first. RenameInSearchCondition
    // repeats this walk step by step; a change of order in one of them would give comparisons the
    // results of others.
    for (TZadSearchCondition* c = condition; c != nullptr; c = c->Rest.get()) {
        for (TZadBooleanTerm* term = c->Term.get(); term != nullptr; term = term->Next.get()) {
            TZadBooleanFactor* factor = term->Factor.get();
            if (factor == nullptr) continue;
            if (auto* comparison = dynamic_cast<TZadSqlSubQueryComparison*>(factor)) {
                comparison->InHaving = having;
                std::unique_ptr<TZadSqlQuery> query = comparison->TakeSubQuery();
                if (query != nullptr) AddSubquery(std::move(query), SqlCommand.get());
                // Probes follow their comparison's query directly. Renaming takes two names for
                // them, so there must be two or none: a first comparison with probes fills
                // positions 0, 1 and 2, and the next one starts at 3.
                for (auto& probe : comparison->TakeProbes()) {
                    AddSubquery(std::move(probe), SqlCommand.get());
                }
            } else if (factor->Nested != nullptr) {
                SplitSearchCondition(factor->Nested.get(), having);
            }
        }
    }
}

// Moves only the primary into a sub-command; term.Right stays where it is, so an INTERSECT keeps
// its other operand. A plain table name is left alone.
void TZadCommand::SplitTermAtPrimary(TZadSqlTableTerm& term) {
    if (auto* select = dynamic_cast<TZadSqlSelectExpression*>(term.Primary.get())) {
        (void)select;
        auto query = std::make_unique<TZadSqlQuery>(Session);
        query->TableExpression = std::make_unique<TZadSqlTableExpression>(
            std::make_unique<TZadSqlTableTerm>(std::move(term.Primary)));
        term.Primary = std::make_unique<TZadSqlTableSimplePrimitive>(kSplitQueryName);
        AddSubquery(std::move(query), SqlCommand.get());
        return;
    }
    auto* simple = dynamic_cast<TZadSqlTableSimplePrimitive*>(term.Primary.get());
    if (simple != nullptr && simple->TableName.empty() && simple->Nested != nullptr) {
        auto query = std::make_unique<TZadSqlQuery>(Session);
        // Here the primitive itself stays in the tree and gives up just its nested expression,
        // taking the placeholder name in exchange.
        query->TableExpression = simple->TakeNested(kSplitQueryName);
        AddSubquery(std::move(query), SqlCommand.get());
    }
}

std::unique_ptr<TZadSqlTableExpression> TZadCommand::SplitWholeTerm(
    std::unique_ptr<TZadSqlTableTerm> term) {
    auto query = std::make_unique<TZadSqlQuery>(Session);
    query->TableExpression = std::make_unique<TZadSqlTableExpression>(std::move(term));
    // The result is always null. The caller's pointer is empty after the move, and the caller must
    // put a SplitQueryTerm there itself.
    AddSubquery(std::move(query), SqlCommand.get());
    return nullptr;
}

// Reduces each operand of a set operation to a table name, so at most two sub-commands come from
// one call on a UNION, EXCEPT or INTERSECT. Conditions inside an operand travel with it. Only a
// lone select has its own WHERE and HAVING split here.
void TZadCommand::SplitTableExpression(TZadSqlTableExpression& expression) {
    if (expression.Term == nullptr) return;
    if (expression.Right != nullptr) {
        // UNION or EXCEPT: the left term, then the right side.
        if (!IsTableNameTerm(*expression.Term)) {
            if (expression.Term->Right == nullptr) {
                SplitTermAtPrimary(*expression.Term);
            } else {
                // The term's operation stays with it; the placeholder term has
                // none.
                SplitWholeTerm(std::move(expression.Term));
                expression.Term = SplitQueryTerm();
            }
        }
        TZadSqlTableExpression& right = *expression.Right;
        const bool singleTerm = right.Right == nullptr && right.Term != nullptr;
        if (singleTerm && IsTableNameTerm(*right.Term)) return;
        if (singleTerm && right.Term->Right == nullptr) {
            SplitTermAtPrimary(*right.Term);
        } else {
            // A right side with operations of its own moves as a whole: in A UNION (B UNION C),
            // with A a table name, B UNION C becomes one sub-command at position 0 and one
            // placeholder replaces it.
            auto query = std::make_unique<TZadSqlQuery>(Session);
            query->TableExpression = std::move(expression.Right);
            AddSubquery(std::move(query), SqlCommand.get());
            expression.Right = std::make_unique<TZadSqlTableExpression>(SplitQueryTerm());
        }
        return;
    }
    TZadSqlTableTerm& term = *expression.Term;
    if (term.Right != nullptr) {
        // INTERSECT.
        if (!IsNamedPrimary(term.Primary.get())) SplitTermAtPrimary(term);
        TZadSqlTableTerm& right = *term.Right;
        if (IsTableNameTerm(right)) return;
        if (right.Right == nullptr) {
            SplitTermAtPrimary(right);
        } else {
            SplitWholeTerm(std::move(term.Right));
            term.Right = SplitQueryTerm();
        }
        return;
    }
    if (auto* select = dynamic_cast<TZadSqlSelectExpression*>(term.Primary.get())) {
        // WHERE goes before HAVING because renaming hands out the results in that order.
        SplitSearchCondition(select->Where.get(), false);
        SplitSearchCondition(select->Having.get(), true);
    }
}

// ---- Renaming -------------------------------------------------------------------------

void TZadCommand::RenameInSearchCondition(TZadSearchCondition* condition, int& counter) {
    for (TZadSearchCondition* c = condition; c != nullptr; c = c->Rest.get()) {
        for (TZadBooleanTerm* term = c->Term.get(); term != nullptr; term = term->Next.get()) {
            TZadBooleanFactor* factor = term->Factor.get();
            if (factor == nullptr) continue;
            if (auto* comparison = dynamic_cast<TZadSqlSubQueryComparison*>(factor)) {
                comparison->SetResultName(*Session, GetSubqueryResultName(counter++));
                if (comparison->HasProbes()) {
                    // Fetched in a statement of its own: with two counter++ among the arguments of
                    // one call, C++ would not fix which runs first, and the two probes could swap
                    // results.
                    const WideString anyRow = GetSubqueryResultName(counter++);
                    comparison->SetProbeNames(*Session, anyRow, GetSubqueryResultName(counter++));
                }
            } else if (factor->Nested != nullptr) {
                RenameInSearchCondition(factor->Nested.get(), counter);
            }
        }
    }
}

namespace {

// Renames at most one placeholder per call, the leftmost in the join tree; once used is set, the
// rest is passed over.
void RenameReferences(TZadSqlTableReference& reference, const WideString& name, bool& used) {
    if (reference.IsJoin) {
        if (reference.Left != nullptr) RenameReferences(*reference.Left, name, used);
        if (reference.Right != nullptr) RenameReferences(*reference.Right, name, used);
        return;
    }
    if (!used && IsSplitName(reference.TableName)) {
        reference.TableName = name;
        used = true;
    }
}

}  // namespace

// Visits the left term before the right side, as SplitTableExpression does: when both sides of a
// UNION were split, the left takes result 0 and the right result 1. counter is shared by the whole
// walk and must not be reset between parts.
void TZadCommand::RenameInTableExpression(TZadSqlTableExpression& expression, int& counter) {
    for (TZadSqlTableExpression* e = &expression; e != nullptr; e = e->Right.get()) {
        for (TZadSqlTableTerm* term = e->Term.get(); term != nullptr; term = term->Right.get()) {
            TZadSqlTablePrimitive* primary = term->Primary.get();
            if (auto* simple = dynamic_cast<TZadSqlTableSimplePrimitive*>(primary)) {
                if (IsSplitName(simple->TableName)) {
                    simple->SetTableName(GetSubqueryResultName(counter++));
                }
            } else if (auto* select = dynamic_cast<TZadSqlSelectExpression*>(primary)) {
                // Placeholders among the references take their results before WHERE's, so their
                // queries must stand first in SubCommands.
                for (auto& reference : select->References.Items) {
                    bool more = true;
                    while (more) {
                        bool used = false;
                        // The name is looked up before it is known to be needed, so counter moves
                        // on only after a rename. A join with two placeholders starting at 0 takes
                        // results 0 and 1; the third pass finds none and ends the loop with
                        // counter at 2.
                        RenameReferences(*reference, GetSubqueryResultName(counter), used);
                        if (used) ++counter;
                        more = used;
                    }
                }
                RenameInSearchCondition(select->Where.get(), counter);
                // HAVING's subqueries were split after WHERE's: they take the
                // results that follow.
                RenameInSearchCondition(select->Having.get(), counter);
            }
        }
    }
}

}  // namespace zad
