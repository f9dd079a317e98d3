#pragma once
// The statement tree's root: one TZadSqlCommand per statement, as the parser
// builds it and the execution layer prepares it. The command holds what was
// written, nothing of how it runs.
//
//   TZadSqlCommand  <- TZadSqlQuery (sql_query.h)
//                   <- TZadSqlDeleteCommand, TZadSqlInsertCommand,
//                      TZadSqlUpdateCommand (sql_data_commands.h)
//                   <- the data-definition commands (sql_definition_commands.h)
//
// Preparing: AfterParse once after parsing, Check (mode 2) and Bind (mode 0)
// against the evaluation context the execution layer built. Every node owns
// its children; the session, the context and the variables are not owned.
//
// Correlated subqueries. A name that a subquery cannot bind reaches its
// ResolveOuterReference, which asks the query around it (OuterCommand). That
// query looks the name up among its own context's relations (one level
// only) and answers a variable typed like the column, keeping a
// TSqlOuterReference. For each row of the outer query its plan calls
// UpdateOuterReferences, which hands every variable the current value and
// marks the subquery for a new computation when the value changed.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/sql/sql_expression.h"

namespace zad {

class IZadDbContext;
class IZadLocalSession;
class TZadSqlQuery;

// An outer column that a correlated subquery reads through a variable.
class TSqlOuterReference : public TzfObject {
public:
    TSqlOuterReference(TZadSqlQuery* query, int16_t relationNo, int16_t columnNo,
                       TZadSqlVariable* variable)
        : Query(query), RelationNo(relationNo), ColumnNo(columnNo), Variable(variable) {}

    TZadSqlQuery* Query;  // the subquery to mark; not owned
    int16_t RelationNo;   // the outer column in the outer command's context
    int16_t ColumnNo;
    TZadSqlVariable* Variable;  // not owned
};

// A held outer value may stay: the case-respecting comparison answers equal
// and a text is the same character for character (the collation alone
// takes "abc" for "ABC" and "Straße" for "Strasse", which a subquery may well
// tell apart). An empty held value never stays.
bool SameOuterValue(TZadSolver& solver, const TZadVariant& held, const TZadVariant& current);

class TZadSqlCommand : public TzfObject {
public:
    explicit TZadSqlCommand(IZadLocalSession* session) : Session(session) {}
    TZadSqlCommand& operator=(const TZadSqlCommand&) = delete;
    ~TZadSqlCommand() override;

    // ---- The virtual operations, in slot order ----

    // The quoted table names (sql_name_list.h); here the target table.
    virtual WideString GetTableList() const;
    // The quoted correlation names in the same order; here one empty name.
    virtual WideString GetCorrelationList() const;
    // The statement as SQL text; the data-definition commands have none
    // (empty).
    virtual WideString GetSqlText() const;
    // The table-name comparison with TableName.
    virtual bool RefersToTable(std::u16string_view name) const;
    // The command itself.
    virtual void AcceptVisitor(TZadSyntaxNodeVisitor& visitor);
    // 1 when the name was bound to a variable (out), 0 when not; here 0.
    virtual int32_t ResolveOuterReference(TzfObject* node, std::u16string_view name,
                                          TZadSqlVariable*& variable);
    virtual void Check(IZadDbContext& context, uint8_t mode);
    // Sets Bound; answers the command.
    virtual TZadSqlCommand* Bind(IZadDbContext& context, uint8_t mode);
    // The column type of "t.c", "{t}.c" or a bare name among the command's
    // tables (the first that has a bare name); false when none has it.
    virtual bool GetColumnType(std::u16string_view columnName, uint16_t& type);
    virtual void AfterParse();

    // ---- Outer references ----

    // Per row of this command: each outer reference's variable takes the
    // current value of its column and its subquery is marked, unless the
    // variable already holds the very same value (SameOuterValue).
    void UpdateOuterReferences();
    // Every outer reference's held value is forgotten, so that the first
    // row of a new execution runs the subqueries again: their tables may
    // have changed since the last one.
    void ForgetOuterValues();

    // The binding callback of every statement node: asks the command's
    // ResolveOuterReference with the factor as node.
    static const TZadBindCallback& OuterReferenceCallback();

    IZadLocalSession* Session;         // not owned
    IZadDbContext* Context = nullptr;  // of the last bind; not owned
    // The target of DELETE, INSERT, UPDATE and the data-definition
    // statements; empty for a query.
    WideString TableName;
    std::vector<std::unique_ptr<TSqlOuterReference>> OuterReferences;
    bool Bound = false;

protected:
    // Session and TableName; nothing of a binding.
    TZadSqlCommand(const TZadSqlCommand& other)
        : TzfObject(other), Session(other.Session), TableName(other.TableName) {}
};

}  // namespace zad
