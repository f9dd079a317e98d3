#pragma once
// The executable commands of a statement.
//
// Every parsed SQL statement (a TZadSqlCommand tree) becomes one command
// object, chosen by TZadCommandList::Add from the tree's class:
//
//   TZadCommand <- TZadDmlCommand <- TZadQuery (query_command.h)
//                                 <- TZadWriteCommand <- TZadInsertCommand,
//                                    TZadUpdateCommand, TZadDeleteCommand
//                                    (write_commands.h)
//               <- TZadDdlCommand (ddl_commands.h)
//
// A command owns its tree. Preparing splits the subqueries of the tree into
// sub-commands (SubCommands), which prepare and execute before the command
// that holds them; the tree keeps the placeholder table name "SplitQuery"
// where a subquery was, renamed to the sub-command's result relation once
// that exists.
//
// Results: 16-bit codes, negative = negated message number, recorded in the
// session's services by the code that failed; Execute answers a count
// (32 bits, rows can be many).

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/language/table_set.h"
#include "engine/sql/db_context.h"
#include "engine/sql/sql_command.h"

namespace zad {

class EZadEngine;
class TZadCommand;
class TZadLocalSession;
class TZadSearchCondition;
class TZadSqlQuery;
class TZadSqlTableExpression;
class TZadSqlTableTerm;

// The table name that marks, inside a tree, a subquery split off into a
// sub-command.
inline constexpr std::u16string_view kSplitQueryName = u"SplitQuery";

// An owning list of commands, walked first to last.
class TZadCommandList {
public:
    TZadCommandList();
    ~TZadCommandList();
    TZadCommandList(const TZadCommandList&) = delete;
    TZadCommandList& operator=(const TZadCommandList&) = delete;

    // The command for the SQL command's class (query, UPDATE, INSERT,
    // DELETE, the data-definition statements); a tree of any other class is
    // dropped. The command added, or null.
    TZadCommand* Add(TZadLocalSession* session, std::unique_ptr<TZadSqlCommand> sqlCommand);
    // Adds a command made elsewhere.
    TZadCommand* AddCommand(std::unique_ptr<TZadCommand> command);
    void Clear();
    int GetCount() const { return static_cast<int>(items_.size()); }
    TZadCommand* GetItem(int i) const { return items_.at(static_cast<size_t>(i)).get(); }

    // Each item in order, stopping at the first negative result (answered);
    // else the last result.
    int16_t SplitSubqueries();
    int16_t Prepare();
    int16_t Bind();
    // Each command in order, a correlated query skipped (its comparison
    // runs it); the first negative result at once, else the sum.
    int32_t Execute();
    void Unprepare();
    // The visitor walks each item's tree, then its sub-commands.
    void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);

private:
    std::vector<std::unique_ptr<TZadCommand>> items_;
};

class TZadCommand {
public:
    // ---- The virtual operations, in slot order ----

    // Context.
    virtual IZadDbContext* GetContext();
    // Splits the subqueries of the tree into sub-commands; 0 here.
    virtual int16_t SplitSubqueries();
    // Puts the sub-commands' result names into the tree; nothing here.
    virtual void RenameSubqueryResults();
    // Creates the result relation; 0 here.
    virtual int16_t BuildResult();
    // Opens the relations the command works on and makes Context.
    virtual int16_t OpenTables() = 0;
    // Binds the tree to GetContext, then the sub-commands: 0, -100 for an
    // engine error (recorded), -102 for any other exception.
    virtual int16_t Bind();
    // Runs the sub-commands: their sum, or minus the code of an engine error
    // raised inside (recorded).
    virtual int32_t Execute();
    // Frees Context and the sub-commands.
    virtual void Unprepare();
    // (9: the constructor.)
    TZadCommand(TZadLocalSession* session, std::unique_ptr<TZadSqlCommand> sqlCommand);
    virtual ~TZadCommand();
    TZadCommand(const TZadCommand&) = delete;
    TZadCommand& operator=(const TZadCommand&) = delete;

    // ---- For the subclasses ----

    // The sub-commands (prepared first), RenameSubqueryResults, OpenTables,
    // the tree's check in GetContext (mode 2; an engine error is recorded
    // and gives minus its code), BuildResult.
    int16_t Prepare();
    // Adds the query as a sub-command whose outer command is outer.
    TZadCommand* AddSubquery(std::unique_ptr<TZadSqlQuery> query, TZadSqlCommand* outer);
    // The table name of the result of sub-command n (0-based), which must be
    // a query; empty when there is none.
    WideString GetSubqueryResultName(int n) const;
    // Each subquery comparison among the condition's terms and factors
    // becomes a sub-command; having: the condition is a SELECT's HAVING.
    void SplitSearchCondition(TZadSearchCondition* condition, bool having);
    void SplitTableExpression(TZadSqlTableExpression& expression);
    // The renaming in split order; counter: the next sub-command.
    void RenameInSearchCondition(TZadSearchCondition* condition, int& counter);
    void RenameInTableExpression(TZadSqlTableExpression& expression, int& counter);

    // The target table of a write or data-definition command, as it stands
    // now (for the statement's lock lists); empty for a query.
    const WideString& TargetTableName() const { return SqlCommand->TableName; }
    // Records an engine error in the session's services (code and text);
    // answers minus its code.
    int16_t RecordEngineError(const EZadEngine& error);
    // Records error code with the text; answers -code.
    int16_t RecordError(int16_t code, std::u16string_view text = {});

    TZadLocalSession* Session;  // not owned
    std::unique_ptr<TZadSqlCommand> SqlCommand;
    std::unique_ptr<TZadCommandList> SubCommands;  // made on first use
    // The relations this command opened for itself.
    TZadTableSet Relations{};
    std::unique_ptr<TZadDbContext> Context;

private:
    void SplitTermAtPrimary(TZadSqlTableTerm& term);
    std::unique_ptr<TZadSqlTableExpression> SplitWholeTerm(std::unique_ptr<TZadSqlTableTerm> term);
};

// The common ground of queries and write commands.
class TZadDmlCommand : public TZadCommand {
public:
    using TZadCommand::TZadCommand;
};

}  // namespace zad
