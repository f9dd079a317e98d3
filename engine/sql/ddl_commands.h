#pragma once
// The commands of the data-definition statements (command.h's TZadDdlCommand
// branch). They open their table in OpenTables (ddl_execution.h says which
// and how), make no context, and do their work in Execute through the
// session and the engine table; the statement leaves their tables unlocked.
//
//   TZadCreateCommand       CREATE TABLE, CREATE [UNIQUE] INDEX,
//                           CREATE FULLTEXTINDEX
//   TZadAlterTableCommand   ALTER TABLE
//   TZadUpdateIndexCommand  UPDATE INDEX, UPDATE FULLTEXTINDEX
//   TZadDropCommand         DROP TABLE, DROP INDEX

#include <memory>

#include "engine/sql/command.h"

namespace zad {

class TZadDdlCommand : public TZadCommand {
public:
    using TZadCommand::TZadCommand;

    // 0, or the negative result of opening the table.
    int16_t OpenTables() override;
    // The statement's result; an engine error raised inside is recorded and
    // gives minus its code.
    int32_t Execute() override;

protected:
    virtual int16_t Run() = 0;
};

class TZadCreateCommand : public TZadDdlCommand {
public:
    using TZadDdlCommand::TZadDdlCommand;

protected:
    int16_t Run() override;
};

class TZadAlterTableCommand : public TZadDdlCommand {
public:
    using TZadDdlCommand::TZadDdlCommand;

protected:
    int16_t Run() override;
};

class TZadUpdateIndexCommand : public TZadDdlCommand {
public:
    using TZadDdlCommand::TZadDdlCommand;

protected:
    int16_t Run() override;
};

class TZadDropCommand : public TZadDdlCommand {
public:
    using TZadDdlCommand::TZadDdlCommand;

protected:
    int16_t Run() override;
};

// The data-definition command for the tree's class; null for any other.
std::unique_ptr<TZadCommand> MakeDdlCommand(TZadLocalSession* session,
                                            std::unique_ptr<TZadSqlCommand>& sqlCommand);

}  // namespace zad
