#pragma once
// What the SQL nodes ask of an evaluation context while they bind: the
// session and its solver, and the column a name refers to.

#include <cstdint>
#include <string_view>

#include "platform/rtl/cp1252.h"

namespace zad {

class IZadDbContext;
class IZadLocalSession;
class TZadRelation;
class TZadSolver;

// The context's session; raises EZadEngine 7 when it has none.
IZadLocalSession& SqlSessionOf(IZadDbContext& context);
// The session's solver; raises EZadEngine 7 when there is none.
TZadSolver& SqlSolverOf(IZadLocalSession& session);

// Finds the column that a name, bare or qualified by a table name and a
// full stop, refers to among the context's relations: a qualified name
// through the table of that name, a bare one in the current relation when
// it has such a column, else in the first relation (by number) that has. When none has it and
// searchAll is set, the name is looked up among all relations open in the session, and a context
// relation column that was taken from that column (its origin) is used. False when nothing fits.
bool FindContextColumn(IZadDbContext& context, std::u16string_view name, bool searchAll,
                       int16_t& column, uint16_t& relation);

// The relation number of an open table of the session by name; 0 or less
// when none is open.
int16_t FindSessionRelation(IZadLocalSession& session, std::u16string_view tableName);

}  // namespace zad
