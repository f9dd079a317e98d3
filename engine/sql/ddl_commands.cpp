// The data-definition commands (see ddl_commands.h).

#include "engine/sql/ddl_commands.h"

#include "engine/sql/ddl_execution.h"
#include "engine/sql/local_session.h"
#include "engine/sql/sql_definition_commands.h"
#include "engine/storage/engine_error.h"

namespace zad {

// Turns a parsed data-definition statement into a command and runs it through the functions of
// ddl_execution. MakeDdlCommand picks the command by the class of the tree and hands the tree
// over. OpenTables then opens the table, and Execute calls the Run of the subclass, which does the
// work. Without a session both steps answer 0 and do nothing.
int16_t TZadDdlCommand::OpenTables() {
    if (Session == nullptr) return 0;
    return OpenDdlTable(*Session, *SqlCommand);
}

int32_t TZadDdlCommand::Execute() {
    if (Session == nullptr) return 0;
    try {
        return Run();
    } catch (const EZadEngine& error) {
        // Only EZadEngine becomes a result here; an exception of another type passes through to
        // the caller.
        return RecordEngineError(error);
    }
}

int16_t TZadCreateCommand::Run() {
    return ExecuteCreate(*Session, *SqlCommand);
}

int16_t TZadAlterTableCommand::Run() {
    return ExecuteAlterTable(*Session, *SqlCommand);
}

int16_t TZadUpdateIndexCommand::Run() {
    return ExecuteUpdateIndex(*Session, *SqlCommand);
}

int16_t TZadDropCommand::Run() {
    return ExecuteDrop(*Session, *SqlCommand);
}

// The tree is moved only in the branch that matches. On a null answer sqlCommand still owns it,
// and the caller can go on using it. An empty sqlCommand fails all the casts and gives null too.
std::unique_ptr<TZadCommand> MakeDdlCommand(TZadLocalSession* session,
                                            std::unique_ptr<TZadSqlCommand>& sqlCommand) {
    TZadSqlCommand* node = sqlCommand.get();
    if (dynamic_cast<TZadSqlCreateTableCommand*>(node) != nullptr ||
        dynamic_cast<TZadSqlCreateIndexCommand*>(node) != nullptr ||
        dynamic_cast<TZadSqlCreateFulltextIndexCommand*>(node) != nullptr) {
        return std::make_unique<TZadCreateCommand>(session, std::move(sqlCommand));
    }
    if (dynamic_cast<TZadSqlAlterTableCommand*>(node) != nullptr) {
        return std::make_unique<TZadAlterTableCommand>(session, std::move(sqlCommand));
    }
    if (dynamic_cast<TZadSqlUpdateIndexCommand*>(node) != nullptr) {
        return std::make_unique<TZadUpdateIndexCommand>(session, std::move(sqlCommand));
    }
    if (dynamic_cast<TZadSqlDropCommand*>(node) != nullptr) {
        return std::make_unique<TZadDropCommand>(session, std::move(sqlCommand));
    }
    return nullptr;
}

}  // namespace zad
