#pragma once
// The lock file through which the sessions of one table meet: sessions in
// one process or in several processes, on one machine or several sharing a
// folder. Beside it lies the moves file.
//
// Lock file (the table's name with ".net", or ".rnt" for the variant):
//
//   header, 26 bytes
//   +0   u32  magic 0x834BCF55
//   +4   u16  version 6
//   +6   u64  change counter: +1 whenever a session releases its write lock
//   +14  u16  index-list count (the owner's)
//   +16  i16  table lock state: 0 free, n > 0 n readers, -1 a writer
//   +18  i16  waiting sessions
//   +20  i16  waiting writers
//   +22  i16  entry count (used and free)
//   +24  i16  live sessions
//
//   session entry i, 56 bytes at 26 + i x 56
//   +0   u32  session id         (both ids 0: a free entry)
//   +4   u32  second id: 0, or while the session waits for the write lock
//             its ticket (below)
//   +8   41   connection name: length byte and up to 40 characters
//   +49  u8   held table lock: 0 none, 1 read, 2 write
//   +50  u8   waiting for: 0 nothing, 1 read, 2 write
//   +51  i32  locked record number, 0 none (one per session)
//   +55  u8   life sign: 0xFF once the entry is taken
//
// Writers wait in turn. A session that starts waiting for the write lock
// takes a ticket one past the highest of the writers waiting (1 when none
// does; 0 is never a ticket) and keeps it in its entry's second id, which
// sessions of earlier versions write as 0 and otherwise only read as part
// of the entry's being used. A free table goes to the waiting writer with
// the lowest ticket (compared as serial numbers, so that they may wrap), and
// a session that asks afresh while writers wait joins the end of the line
// instead of taking it. A waiting writer without a ticket (an earlier
// version's) takes the table whenever it finds it free, as before; it only
// costs the line its order.
//
// Moves file (".mov", ".rmv"): 8-byte records appended at the end: i32 the
// number of a deleted record into whose place another record moved, i32 the
// number that record had before. Each session reads on from the size the
// file had when it joined, and skips the entries it appended itself.
//
// Between processes only byte locks of the file system count (open-file-
// description locks: two sessions of one process exclude each other too):
// - bytes 0..3 are the header mutex. Every read-modify-write of the header
//   or the entries happens under it; nested acquisitions count.
// - byte 55 of each entry is its session's life sign, locked from Open to
//   Close. An entry whose byte can be locked by someone else belongs to a
//   dead session: CleanDeadSessions clears it and tells the owner.
//
// The files are deleted only under the header mutex, by the last session
// that leaves. On this system a file that others hold open can be deleted,
// so after every first acquisition of the mutex the session checks that its
// open file is still the one the name finds: before it has an entry it opens
// the name again; once it has one, a different file means the lock file was
// deleted under a live session, and that is an error (110), never a silent
// reopen that would drop its life sign and its locks.
//
// Errors raise EZadEngine: 3 when the lock file cannot be created or
// opened, 185 with the file name for another magic or version, 109 when the
// entries show a reader beside a writer or two writers, 110 for a lock file
// that was replaced under this session, and a stream's code with the file
// name when reading or writing it fails.
//
// One object serves one session; the owning table serialises its calls.

#include <cstdint>
#include <vector>

#include "engine/storage/file_system_stream.h"
#include "engine/storage/table_services.h"

namespace zad {

constexpr uint32_t kLockFileMagic = 0x834BCF55;
constexpr uint16_t kLockFileVersion = 6;
constexpr int32_t kLockHeaderSize = 26;
constexpr int32_t kLockEntrySize = 56;
// The part of an entry that every write but the first covers.
constexpr int32_t kLockEntryWriteSize = 55;
constexpr int32_t kLockEntryLifeSignOffset = 55;
constexpr int32_t kLockConnectionNameLength = 40;
constexpr int32_t kLockMutexLength = 4;
constexpr int32_t kMoveRecordSize = 8;

// Table lock kinds, as held and as waited for.
constexpr uint8_t kTableLockNone = 0;
constexpr uint8_t kTableLockRead = 1;
constexpr uint8_t kTableLockWrite = 2;

// One entry as GetLockInfo reports it.
struct TZadLockInfoEntry {
    AnsiString ConnectionName;
    uint32_t SessionId = 0;
    bool Used = false;
    // 1 read, -1 write, 0 none.
    int8_t Lock = 0;
    int32_t LockedRecord = 0;
};

struct TZadLockInfo {
    int16_t EntryCount = 0;
    int16_t LiveSessions = 0;
    int16_t LockState = 0;
    int16_t WaitingSessions = 0;
    int16_t WaitingWriters = 0;
    // The low 32 bits of the change counter.
    uint32_t ChangeCounter = 0;
    std::vector<TZadLockInfoEntry> Entries;
};

class TZadLockFile {
public:
    // A lock not granted is tried again this often, 5 ms apart: about 20 s.
    static constexpr int32_t kDefaultWaitTries = 4000;
    static constexpr uint32_t kRetryDelayMs = 5;
    // While a wait goes on, the life signs are asked again every this many
    // tries (about 50 ms).
    static constexpr int32_t kLifeSignTries = 10;

    // REQUIRES: fileSystem outlives the object.
    explicit TZadLockFile(TzfFileSystem* fileSystem);
    // Closes; a failure there is dropped.
    ~TZadLockFile();
    TZadLockFile(const TZadLockFile&) = delete;
    TZadLockFile& operator=(const TZadLockFile&) = delete;

    // Set before Open; not 0.
    void SetSessionId(uint32_t id) { session_id_ = id; }
    // Cut to 40 characters.
    void SetConnectionName(const AnsiString& name);
    // Not owned; none by default.
    void SetDeadSessionHandler(IDeadSessionHandler* handler) { handler_ = handler; }
    // At least 1; for tests that must not wait 20 s.
    void SetWaitTries(int32_t tries) { wait_tries_ = tries < 1 ? 1 : tries; }

    // Joins the table's sessions: opens (creating when missing) the lock file
    // named after the table and the moves file, clears the entries of dead
    // sessions (the handler hears of them before this session has its
    // entry), and takes an entry and its life sign.
    void Open(const AnsiString& tableFileName, bool variant);
    // Leaves: frees the entry; the last session deletes the moves file and
    // the lock file. The streams are closed even when it raises.
    void Close();
    bool IsOpen() const { return entry_ >= 0; }

    // kind 1 read, 2 write (asked by the only reader: an upgrade). A request
    // that is refused sweeps the dead sessions at once (their life signs
    // tell) and tries again, so a lock a dead session held costs no wait;
    // then, unless noWait, it waits up to the wait tries, sweeping again
    // every kLifeSignTries tries and once more at the end. A read lock is
    // not granted while a writer waits; the write lock goes to the waiting
    // writers in the order of their tickets (an upgrade does not wait for
    // them: they wait for its read lock). True when granted. A session
    // asking again for the lock it holds is not granted, except that a
    // repeated read request is granted without counting the reader twice.
    bool LockTable(uint8_t kind, bool noWait);
    // How many waits of LockTable ran out their tries (for diagnosis).
    int32_t WaitsRunOut() const { return waits_run_out_; }
    // Releases the held lock of that kind; keep: a writer stays a reader.
    // Nothing when this session does not hold that kind.
    void UnlockTable(uint8_t kind, bool keep);
    // True when no other session holds the record; it is then this
    // session's locked record.
    bool TryLockRecord(int32_t recordNo);
    void UnlockRecord();
    // What TryLockRecord answers, dead sessions cleared the same way, with
    // the record left untaken: the own entry is not written (unless it still
    // holds a record, which is then taken and given back as a lock and an
    // unlock would). A record no other entry holds is told free from one
    // read of the file, without the mutex.
    bool IsRecordFree(int32_t recordNo);
    int32_t LockedRecordNo() const { return own_.LockedRecord; }
    // Every entry holding oldNo gets newNo (a record moved).
    void MoveRecordLocks(int32_t oldNo, int32_t newNo);

    // True when the change counter (as the last mutex acquisition read it)
    // is above the one this session last saw.
    bool HasChanged() const { return header_.ChangeCounter > last_seen_counter_; }
    // Reads the header again: whether the counter moved past the last seen.
    bool CounterMoved();
    uint64_t ChangeCounter() const { return header_.ChangeCounter; }
    uint64_t LastSeenCounter() const { return last_seen_counter_; }
    // The owner sets it once it has refreshed its files.
    void SetLastSeenCounter(uint64_t counter) { last_seen_counter_ = counter; }
    uint16_t IndexListCount() const { return header_.IndexListCount; }
    void SetIndexListCount(uint16_t count);
    int16_t LiveSessionCount() const { return header_.LiveSessions; }
    // The sessions waiting for a table lock, as the last mutex acquisition
    // read the header.
    int16_t WaitingSessionCount() const { return header_.WaitingSessions; }
    int16_t LockState() const { return header_.LockState; }
    // Whether a session waits for the write lock, as the header's count of
    // waiting writers says: read with one call and without the mutex
    // (inside a hold: the header as held), so a hint that may change the
    // next moment; false when the read fails.
    bool WriterWaiting();
    int32_t ReservedState() const { return 0; }
    uint8_t HeldLock() const { return own_.HeldLock; }
    // Under the mutex: the change counter + 1. After a dead writer's changes
    // were undone every session must drop what it cached, the one that
    // undid them as well (it wrote the files past its own cache).
    void AdvanceChangeCounter();

    // Takes the mutex and removes dead sessions; true when this is the only
    // live session, and then the mutex stays held until ReleaseMutex.
    bool IsOnlySession();
    void AcquireMutex();
    void ReleaseMutex();
    int16_t MutexDepth() const { return mutex_depth_; }
    // REQUIRES: the mutex is held, or takes it. Clears the entries of dead
    // sessions, corrects the header and tells the handler; true when a dead
    // session was found.
    bool CleanDeadSessions();

    // Appends a move entry, under the mutex (taken, or nested in the hold
    // the caller has).
    void AppendMove(int32_t oldNo, int32_t newNo);
    // The moves file's present length (the owner's page journal records it,
    // so that a restore cuts off the moves appended after).
    int64_t MovesFileSize();
    // False at the end of the moves file.
    bool ReadNextMove(int32_t& oldNo, int32_t& newNo);

    TZadLockInfo GetLockInfo();

    const AnsiString& FileName() const { return lock_name_; }
    const AnsiString& MovesFileName() const { return moves_name_; }
    int32_t EntryNo() const { return entry_; }

private:
    struct THeader {
        uint32_t Magic = kLockFileMagic;
        uint16_t Version = kLockFileVersion;
        uint64_t ChangeCounter = 0;
        uint16_t IndexListCount = 0;
        int16_t LockState = 0;
        int16_t WaitingSessions = 0;
        int16_t WaitingWriters = 0;
        int16_t EntryCount = 0;
        int16_t LiveSessions = 0;
    };
    struct TEntry {
        uint32_t SessionId = 0;
        // The second id's bytes: the waiting writer's ticket, else 0.
        uint32_t Ticket = 0;
        AnsiString ConnectionName;
        uint8_t HeldLock = 0;
        uint8_t WaitingFor = 0;
        int32_t LockedRecord = 0;
        uint8_t LifeSign = 0;
        bool Used() const { return SessionId != 0 || Ticket != 0; }
        bool WaitsInLine() const { return WaitingFor == kTableLockWrite && Ticket != 0; }
    };
    class TMutexGuard;

    static void EncodeHeader(const THeader& header, uint8_t* bytes);
    static THeader DecodeHeader(const uint8_t* bytes);
    static void EncodeEntry(const TEntry& entry, uint8_t* bytes);
    static TEntry DecodeEntry(const uint8_t* bytes);
    static int64_t EntryOffset(int32_t entry) {
        return kLockHeaderSize + int64_t{entry} * kLockEntrySize;
    }

    [[noreturn]] void RaiseStreamError(TzfFileSystemStream& stream) const;
    void ReadHeader();
    // At the first acquisition of the mutex: the header, the own entry and
    // the entries before it in one read, kept for ReadEntries until this
    // hold writes the file or ends. False when the read did not cover them
    // (the caller reads them one by one, and fails as it always did).
    bool ReadHeld();
    void WriteHeader();
    // Every entry the header counts.
    std::vector<TEntry> ReadEntries();
    void WriteEntry(int32_t entry, const TEntry& value, bool whole);
    void WriteOwnEntry() { WriteEntry(entry_, own_, false); }

    // Spins for bytes 0..3.
    void LockMutexBytes();
    void UnlockMutexBytes();
    // Opens the lock file by name until an open file is the one the name
    // finds, and leaves its mutex held (depth 1).
    void OpenCurrentLockFile();
    void CreateLockFile();
    // Under the mutex, before the header is read: a file that holds no more
    // than the start of a new header gets the whole of it.
    void CompleteShortHeader();
    void OpenMovesFile();
    // Clears the dead entries and corrects the header, without telling
    // anyone.
    TZadDeadSessions SweepDeadSessions();
    // Under the mutex: sweeps the dead sessions (telling the handler) and
    // tries to grant kind once more.
    bool SweptAndGranted(uint8_t kind);
    void NotifyDeadSessions(const TZadDeadSessions& dead);
    // Grants kind when the table and the line allow it, in memory only
    // (own entry and header); the caller writes both.
    bool Grant(uint8_t kind);
    // Grant, and writes the entry and the header when it granted.
    bool TryGrant(uint8_t kind);
    // Under the mutex: one past the highest ticket of the waiting writers.
    uint32_t NextTicket();
    // No other writer waits in line before this session: a ticket of its
    // own that is the lowest, or no ticket and nobody waiting for the write
    // lock.
    bool FirstInLine();
    // Clears the own waiting-for byte and the header's counts of it.
    // REQUIRES: the mutex is held.
    void StopWaiting(uint8_t kind);
    bool TryLockRecordOnce(int32_t recordNo);
    // No other session's entry holds the record.
    bool NoOtherHolds(int32_t recordNo);
    // The same, from one read of the file without the mutex: true only when
    // the read was whole and no other entry holds the record.
    bool NoOtherHoldsAtAGlance(int32_t recordNo);
    // ask(), and if it says no, once more after dead sessions were swept
    // (if there were any).
    template <typename Ask>
    bool SweptIfNot(const Ask& ask) {
        return ask() || (CleanDeadSessions() && ask());
    }
    // Closes both streams, which drops every byte lock.
    void CloseStreams();

    TzfFileSystem* file_system_;
    TzfFileSystemStream lock_stream_;
    TzfFileSystemStream moves_stream_;
    AnsiString lock_name_;
    AnsiString moves_name_;
    uint32_t session_id_ = 0;
    AnsiString connection_name_;
    IDeadSessionHandler* handler_ = nullptr;
    int32_t wait_tries_ = kDefaultWaitTries;
    int32_t waits_run_out_ = 0;

    THeader header_;
    TEntry own_;
    int32_t entry_ = -1;
    uint64_t last_seen_counter_ = 0;
    int64_t moves_position_ = 0;
    // Where this session appended moves beyond moves_position_, ascending.
    std::vector<int64_t> own_moves_;
    int16_t mutex_depth_ = 0;
    // When a hold last found the open file still named (TickCount). The
    // next hold asks whether the file is still named whenever the last
    // answer is older than kNameCheckMs, and always when due is set (before
    // a hold that may delete the file or act as the only session).
    static constexpr uint32_t kNameCheckMs = 1000;
    uint32_t named_checked_tick_ = 0;
    bool name_check_due_ = true;
    // The bytes ReadHeld read in this hold, from offset 0; held_size_ is
    // their count, -1 when there are none to trust. held_to_end_: the read
    // ended at the file's end.
    std::vector<uint8_t> held_;
    int64_t held_size_ = -1;
    bool held_to_end_ = false;
    static constexpr int64_t kMaxHeldBytes = 1 << 20;
};

// The moves-file reader of the owning table, after it refreshed its files
// because HasChanged: the last seen counter becomes the header's, then every
// new move is handed to the listener. A pair with a number of 0 or less
// raises EZadEngine 52.
void ReadRecordMoves(TZadLockFile& lockFile, IRecordMoveListener& listener);

}  // namespace zad
