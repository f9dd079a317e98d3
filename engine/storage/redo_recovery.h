#pragma once
// Rolling a table's redo log back, and the rule for when a dead session's
// log may be rolled back at all.
//
// Only a writer keeps a redo log, and it keeps the table's write lock until
// the log is gone (committed and deleted, or rolled back). So a log belongs
// to the session that holds the write lock, and it may be undone by another
// session only when that writer is dead: a dead entry that held the write
// lock. A dead reader says nothing about the log; a live writer's log is
// never touched (it is also opened exclusively by its writer, so no other
// process could open it).
//
// Where the undo runs: in the dead-session handler, under the lock file's
// header mutex, at the moment the dead writer's entry has been cleared.
// - No other session holds a table lock then: while the writer held the write
//   lock nobody could get one, and its entry kept the lock state at -1 until
//   this sweep. Nobody can get one while the mutex is held either. The undo
//   therefore needs no table lock, and must not wait for one: the sessions it
//   would wait for need the mutex to move.
// - Every other session waits for the mutex only as long as the undo takes:
//   the length of one log, no waiting on anyone. When the mutex comes free
//   the table is whole again, and the change counter tells every session to
//   drop what it cached.
// - A session that opens the table, asks IsOnlySession, waits in LockTable or
//   locks a record sweeps the dead entries, so whichever comes first does the
//   undo, exactly once: the entry is cleared in the same mutex hold.
//
// A log whose structure cannot be trusted is not applied at all: nothing is
// written back, the log stays on disk for inspection, and the result is -2
// (kMsgReadError with the log's name) for the owner to report the table
// defective. A torn tail (the change being written when the writer died,
// which never reached the table) is left out, and the changes before it are
// undone.

#include <cstdint>

#include "engine/storage/lock_file.h"
#include "engine/storage/redo_log.h"
#include "engine/storage/table_services.h"

namespace zad {

struct TZadUndoReport {
    // 0, or a negative engine code: the log was kept.
    int16_t Result = 0;
    // A log existed and could be opened.
    bool LogFound = false;
    int32_t ChangesUndone = 0;
    int64_t TornBytes = 0;
};

// Rolls the log back, newest change first: opens it (OpenForUndo), checks
// its structure, hands every change to the target, lets the target flush
// (FinishUndo) and deletes the log. A log that cannot be opened (there is
// none, or its writer holds it) is left alone with Result 0. A target
// failure stops the roll-back with its code, and the log is kept.
TZadUndoReport RollBackRedoLog(TZadRedoLog& log, IRedoLogTarget& target);

// True when one of the dead sessions held the write lock.
bool HasDeadWriter(const TZadDeadSessions& dead);

// The dead-session handler's work: when a dead session held the write lock
// and no live session holds a table lock, RollBackRedoLog; after a log was
// found, the change counter moves on so that every session refreshes.
// REQUIRES: called from IDeadSessionHandler::DeadSessionsFound of lockFile.
TZadUndoReport RecoverDeadWriter(TZadLockFile& lockFile, const TZadDeadSessions& dead,
                                 TZadRedoLog& log, IRedoLogTarget& target);

}  // namespace zad
