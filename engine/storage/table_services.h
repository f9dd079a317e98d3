#pragma once
// What the table files ask of the table that owns them.
//
// The lock file and the moves file belong to one engine table of a
// session. At two points they need that table: when the lock file finds
// sessions that died (a writer's half-done flush must be put back), and when
// the table absorbs record moves that other sessions made. The table
// implements these interfaces; tests use a small owner of their own
// (tests/support).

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

// Told of the record moves other sessions made (ReadRecordMoves).
class IRecordMoveListener {
public:
    virtual ~IRecordMoveListener() = default;
    // Record deletedNo was removed, and the record that had number formerNo
    // now carries deletedNo.
    virtual void RecordMoved(int32_t deletedNo, int32_t formerNo) = 0;
};

}  // namespace zad
