#pragma once
// What the data-definition statements do, over their parse nodes and the
// local session: CREATE TABLE, CREATE [UNIQUE] INDEX, CREATE FULLTEXTINDEX,
// ALTER TABLE, UPDATE [FULLTEXT]INDEX, DROP TABLE and DROP INDEX.
//
// Each statement works on its table through the session and the engine
// table, which lock for themselves; the statement's lock lists leave these
// tables out. Results: 0 or positive for success, else negative:
//   -1   table not open, or not an engine table
//   -14  CREATE TABLE failed (the session recorded why)
//   -16  index name unknown (error 6 recorded)
//   -50  no table for CREATE INDEX or FULLTEXTINDEX (error 50 recorded)
//   -52  a statement class without execution here
//   -60  ALTER of an unknown column (error 14 recorded); an index operation
//        failed
//   -88  a table name with a path (error 88 recorded): these statements
//        reach only tables of the database's own folder
//
// Inside a session transaction the engine refuses file-level changes to a
// table the transaction wrote (-183). Every other change takes effect at
// once and stays after a rollback.

#include <cstdint>
#include <string>
#include <string_view>

namespace zad {

class TZadLocalSession;
class TZadSqlCommand;

// The open flags these statements use: the structure rights, shared; DROP
// TABLE opens exclusively; CREATE INDEX's second open adds secure flush.
constexpr uint16_t kDdlOpenFlags = 0xF8FF;
constexpr uint16_t kDropTableOpenFlags = 0xF9FF;
constexpr uint16_t kCreateIndexOpenFlags = 0xFBFF;

// Which statements open their table before executing, and whether the link
// tables open with it.
bool DdlOpensTable(const TZadSqlCommand& command);
bool DdlOpensLinkedTables(const TZadSqlCommand& command);
uint16_t DdlOpenFlags(const TZadSqlCommand& command);

// Opens the statement's table when it opens one (no password, no read-only
// retry): 0, or the open's negative result.
int16_t OpenDdlTable(TZadLocalSession& session, const TZadSqlCommand& command);

int16_t ExecuteCreate(TZadLocalSession& session, const TZadSqlCommand& command);
int16_t ExecuteAlterTable(TZadLocalSession& session, const TZadSqlCommand& command);
int16_t ExecuteUpdateIndex(TZadLocalSession& session, const TZadSqlCommand& command);
int16_t ExecuteDrop(TZadLocalSession& session, const TZadSqlCommand& command);
// The one of the four above that the statement's class belongs to; -52 for
// a statement that is no data definition.
int16_t ExecuteDdl(TZadLocalSession& session, const TZadSqlCommand& command);
// True for the statement classes above.
bool IsDdlCommand(const TZadSqlCommand& command);

}  // namespace zad
