#pragma once
// The data-changing commands: INSERT, UPDATE and DELETE.
//
// Each works on its target table through one accessor "WriteCommand_Base".
// UPDATE and DELETE with WHERE run a split query (SELECT * FROM target
// WHERE ...) first and then work on its key-set result, whose rows are the
// target's records; the target name becomes that result's name.

#include <cstdint>
#include <memory>

#include "engine/sql/command.h"

namespace zad {

class TZadSqlDeleteCommand;
class TZadSqlInsertCommand;
class TZadSqlUpdateCommand;

class TZadWriteCommand : public TZadDmlCommand {
public:
    using TZadDmlCommand::TZadDmlCommand;

    // Opens the target table (permission word F8FF) and makes Context with
    // the accessor "WriteCommand_Base" on it.
    int16_t OpenTables() override;
    // The sub-commands' execution (the split query).
    int32_t Execute() override;

protected:
    // The relation of the target name as it stands now; 0 when not open.
    uint16_t TargetRelation() const;
    // Builds the split query SELECT * FROM target WHERE condition.
    void SplitCondition(std::unique_ptr<TZadSearchCondition> condition);
};

class TZadInsertCommand : public TZadWriteCommand {
public:
    using TZadWriteCommand::TZadWriteCommand;

    int16_t SplitSubqueries() override;
    void RenameSubqueryResults() override;
    int16_t OpenTables() override;
    // 1 per VALUES row; the rows copied for a source query.
    int32_t Execute() override;

private:
    TZadSqlInsertCommand& Insert() const;
};

class TZadUpdateCommand : public TZadWriteCommand {
public:
    using TZadWriteCommand::TZadWriteCommand;

    int16_t SplitSubqueries() override;
    void RenameSubqueryResults() override;
    // The rows changed.
    int32_t Execute() override;

private:
    TZadSqlUpdateCommand& Update() const;
};

class TZadDeleteCommand : public TZadWriteCommand {
public:
    using TZadWriteCommand::TZadWriteCommand;

    int16_t SplitSubqueries() override;
    void RenameSubqueryResults() override;
    // The rows deleted (without WHERE: what emptying the table answers).
    int32_t Execute() override;

private:
    TZadSqlDeleteCommand& Delete() const;
};

}  // namespace zad
