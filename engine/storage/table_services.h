#pragma once
// What the table files ask of the table that owns them.
//
// The lock file, the redo log and the moves file belong to one engine table
// of a session. At three points they need that table: when the lock file
// finds sessions that died (a writer's unfinished changes must be undone),
// when a redo log is rolled back (each logged change is undone through the
// table's own files), and when the table absorbs record moves that other
// sessions made. The table implements these interfaces; tests use a small
// owner of their own (tests/support).

#include <cstdint>
#include <vector>

#include "engine/storage/blob_data.h"

namespace zad {

class TZadLockFile;

// A session entry that CleanDeadSessions found dead and has cleared: what
// the entry said when its session died.
struct TZadDeadSession {
    int32_t Entry = 0;
    uint32_t SessionId = 0;
    uint32_t SecondId = 0;
    AnsiString ConnectionName;
    // 0 none, 1 read, 2 write (kTableLockRead, kTableLockWrite).
    uint8_t HeldLock = 0;
    uint8_t WaitingFor = 0;
    int32_t LockedRecord = 0;
};

using TZadDeadSessions = std::vector<TZadDeadSession>;

// Told when the lock file has cleared the entries of sessions that died.
//
// REQUIRES of an implementation: it runs under the lock file's header mutex,
// from Open (before this session has its entry), Close (after this session's
// entry was freed), IsOnlySession, CleanDeadSessions, the wait of LockTable
// and TryLockRecord. It may call
// the lock file (the mutex nests) but takes no table or record lock, and
// never waits for one: every other session is held up until it returns, and
// the session it would wait for could not move. It reports failures through
// its table instead of raising.
class IDeadSessionHandler {
public:
    virtual ~IDeadSessionHandler() = default;
    virtual void DeadSessionsFound(TZadLockFile& lockFile, const TZadDeadSessions& dead) = 0;
};

// Undoes logged changes through the table's files while a redo log is
// rolled back (redo_recovery.h). Each operation answers 0 or a negative
// engine code, which stops the roll-back.
class IRedoLogTarget {
public:
    virtual ~IRedoLogTarget() = default;
    // Before the first change: the files drop their cached pages, since the
    // changes to undo may be another process's.
    virtual int16_t PrepareUndo() = 0;
    // The record was appended: delete it.
    virtual int16_t UndoAppend(int32_t recordNo) = 0;
    // The record was changed: write the image back with the memo and blob
    // values of blobs (entries whose Column is above 0).
    virtual int16_t UndoChange(int32_t recordNo, const uint8_t* image,
                               const TZadBlobDataList& blobs) = 0;
    // The record was deleted: put it back at its number; the record now at
    // that number moves to the end.
    virtual int16_t UndoDelete(int32_t recordNo, const uint8_t* image,
                               const TZadBlobDataList& blobs) = 0;
    // After the last change: everything written reaches the files, before the
    // log is deleted.
    virtual int16_t FinishUndo() = 0;
};

// Told of the record moves other sessions made (ReadRecordMoves).
class IRecordMoveListener {
public:
    virtual ~IRecordMoveListener() = default;
    // Record deletedNo was removed, and the record that had number formerNo
    // now carries deletedNo.
    virtual void RecordMoved(int32_t deletedNo, int32_t formerNo) = 0;
};

}  // namespace zad
