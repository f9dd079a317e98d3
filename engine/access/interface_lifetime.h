#pragma once
// The handle interface's process-wide tables and their end.
//
// Three tables hold what the calls create: the statement list (this
// library's), the cursor table and the session list. Each frees its own,
// and at the end they must go in this order: statements (they point into
// sessions and read through their relations), cursors (their accessors are
// clients of session relations), sessions. The program's static objects end
// in the reverse order they were made in, which says nothing about this
// order; so the end runs from an exit handler registered after the tables
// and the statics a session's database touches were made, and the tables'
// own destructors find nothing left.

namespace zad {

// Makes the tables and registers the end; once, on the first call.
void StartHandleInterface();
// Registers the end once more after a session's database opened for the
// first time, so that it runs before the statics that opening made.
void NoteDatabaseOpened();
// Frees every statement, then every cursor, then every session. Running it
// again finds nothing to do.
void ShutdownHandleInterface();

}  // namespace zad
