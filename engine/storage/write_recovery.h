#pragma once
// What a table does about the writes of a session that died: put back the
// flush it left half done, and throw away its transaction.
//
// A table's changes reach its files only through a journaled flush
// (page_journal.h), and a transaction's pages only at its commit: while the
// transaction runs its storages are guarded, and its undo log is written
// but never read. So a dead session leaves at most
// - a page journal: its flush had begun and not ended; putting the journal
//   back returns every file to what it was before that flush (a journal is
//   at its name only once it is whole, page_journal_format.h; one that
//   fails its checks is damage, and the table is refused while it lies
//   there);
// - an undo log (of an earlier version: a transaction makes none now): its
//   transaction had not committed, and none of it reached the files; the
//   log is deleted unread (emptied first).
//
// When: under the lock file's header mutex, in the same hold as the sweep
// that cleared the dead entry (the dead-session handler), or when a table
// opens. Never while a live session holds the write lock (lock state -1):
// the journal and log are then that writer's. A journal exists only while
// its writer holds the write lock or the mutex, a log only while its writer
// holds the write lock, so with neither held by anyone alive both are a dead
// session's. The recovery waits for nobody: every other session waits for
// the mutex only as long as one journal takes to put back.

#include <cstdint>

#include "engine/storage/lock_file.h"
#include "engine/storage/page_journal.h"

namespace zad {

struct TZadWriteRecovery {
    TZadJournalRestore Journal = TZadJournalRestore::kNone;
    // An undo log was found and deleted.
    bool LogDeleted = false;
    // 0, or a negative engine code with the journal's name in JournalName:
    // -3 when a journal could not be written back, -2 when it is damaged
    // (or another journal of its commit record is). It stays; the files are
    // not to be trusted until it is gone.
    int16_t Result = 0;
    AnsiString JournalName;
};

// Puts back the journal journalName (PageJournalName) and deletes the undo
// log of the table whose undo-log base name is logBaseName (the log's own
// name derived from it). With a lock file: nothing while a live session holds the write
// lock; after a journal was put back, or found beyond repair, the change
// counter moves, so that every session drops what it cached (the recovering
// one too) and, for a journal left behind, finds the table defective. Without one
// (a table opened exclusively) the caller is alone with the files.
// REQUIRES: lockFile's mutex is held when there is a lock file.
TZadWriteRecovery RecoverDeadWrites(TzfFileSystem& fileSystem, TZadLockFile* lockFile,
                                    const AnsiString& journalName, const AnsiString& logBaseName,
                                    bool variant, int32_t recordSize);

}  // namespace zad
