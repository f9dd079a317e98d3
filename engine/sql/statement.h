#pragma once
// One prepared SQL text of a local session: its commands, in text order,
// and its parameters.
//
//   SetSqlText   parse every statement of the text into a command
//   Prepare      split subqueries, give the trees the parameters, prepare
//                (open, check, build results), bind (plans)
//   Execute      lock, run the commands, unlock; any number of times
//   Unprepare    free contexts, results and sub-commands
//
// A statement is prepared once per SetSqlText: preparing rewrites the trees.
//
// Locks of one execution, each list 254 relation numbers ended by -1:
//   READ   the alias relations of every top-level query that is not
//          correlated
//   WRITE  the target of every top-level write command
//   OTHER  the target of every other top-level command (data definition);
//          removed from READ and WRITE, so the statement does not lock a
//          table its own data definition works on
// Write locks are taken first, then read locks; both are released after the
// commands ran, also when one raised.
//
// Statements the host keeps prepared between uses (the data-access layer's
// kept statements) hold aliases, results and plans over the tables as they
// are: a text with a data-definition command asks the session to have them
// freed before it prepares and before it runs, and so does a statement about
// to prepare while the session's free slots run short.

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>

#include "engine/sql/command.h"
#include "engine/sql/sql_expression.h"

namespace zad {

class TZadLocalSession;

// Entries of a lock list.
constexpr int32_t kLockListSize = 254;
using TZadLockList = std::array<int16_t, kLockListSize>;

class TZadStatement {
public:
    explicit TZadStatement(TZadLocalSession* session);
    ~TZadStatement();
    TZadStatement(const TZadStatement&) = delete;
    TZadStatement& operator=(const TZadStatement&) = delete;

    // The handle interface's prepare argument: 0 gives mode 1, 1 gives 3,
    // 2 gives 4; any other value keeps the mode.
    void SetResultModeFromArgument(int32_t argument);

    // 0, or -59 after a syntax error (ErrorRow, ErrorColumn and the error
    // with its source position recorded).
    int16_t SetSqlText(std::u16string_view text);
    // 0, or -71 when a parameter of that name exists. A type below 1 (as a
    // signed byte) declares the parameter without a type.
    int16_t DeclareParameter(std::u16string_view name, uint8_t type);
    void ClearParameterValues();
    // 0; -43 for an unknown name (error 50 "Name") or a text that does not
    // convert (error 44), -100 for an engine error while converting. length
    // -1 stores NULL; for a Blob the bytes of the text, NULL for 0 or less.
    int16_t SetParameterValue(std::u16string_view name, std::u16string_view value, int32_t length);
    // 0 or the first negative result of a step (everything unprepared).
    int16_t Prepare();
    // The sum of the commands' results; -46 when not prepared, -47 when a
    // lock cannot be taken, -60 when a command failed.
    int32_t Execute();
    void Unprepare();
    // The result relation of the last query of the text; 0 without one.
    uint16_t GetResultRelationNo() const;
    // Its order index; 255 for none, 0 without a query.
    uint8_t GetResultOrderIndex() const;
    bool IsPrepared() const { return Prepared; }

    // The three lists of the next execution (for tests and the handle
    // interface's diagnostics).
    void BuildLockLists(TZadLockList& read, TZadLockList& write, TZadLockList& other) const;

    TZadLocalSession* Session;  // not owned
    uint8_t ResultMode = 0;
    TZadSqlVariableList Parameters;
    TZadCommandList Commands;
    int32_t ErrorRow = 0;
    int32_t ErrorColumn = 0;
    bool Prepared = false;
    // The text holds a data-definition command (set by SetSqlText).
    bool DataDefinition = false;
};

}  // namespace zad
