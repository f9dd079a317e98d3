// The engine table's brackets, its table lock and its flush.
//
// Lock levels in the lock file: 0 none, 1 read (shared), 2 write. The first
// read or write bracket of the session raises the level; when the last one
// ends the level stays held (the last write bracket flushes), so that the
// next bracket costs no lock-file access, until the session's unlock thread
// finds the table idle for 10 ms. A level goes at the end of its last
// bracket when a writer waits for the table (the lock file's header read at
// most once per 2 ms), so a reader that keeps reading never keeps a writer
// out for longer than its running read, and a writer that keeps writing
// lets the writers waiting in line have their turns. Once in 3000 ends the
// level goes at once and, when the lock file counts a session waiting for a
// table lock, the session sleeps 5 ms, so that a busy session does not
// starve the ones waiting (with none waiting the pause would only cost
// time). Without a lock file (exclusive tables, shared read-only tables)
// only the counts are kept.

#include <array>
#include <chrono>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_log.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/os_error.h"
#include "engine/storage/page_journal.h"
#include "engine/storage/page_manager.h"

namespace zad {

namespace {

constexpr int16_t kMsgLockedByOtherSession = 104;
constexpr int16_t kLevelNone = 0;
constexpr int16_t kLevelRead = 1;
constexpr int16_t kLevelWrite = 2;
// Flushes between two that drop every cached page, so that what other
// sessions wrote is read from the disk again.
constexpr int32_t kFlushesPerCacheDrop = 1000;
// A level unused this long is let go by the delayed unlock.
constexpr uint32_t kDelayedUnlockMs = 10;
constexpr int kRetryDelayMs = 5;
// A held read level asks the lock file whether a writer waits at most this
// often (one read of its header), at the end of a last bracket.
constexpr uint32_t kWaitCheckMs = 2;

}  // namespace

// ---- Critical section ------------------------------------------------------------

void TZadTable::EnterTable() {
    section_.Enter();
    ++section_depth_;
}

void TZadTable::LeaveTable() {
    if (section_depth_ > 0) --section_depth_;
    section_.Leave();
}

bool TZadTable::TryEnterTable() {
    if (!section_.TryEnter()) return false;
    ++section_depth_;
    return true;
}

bool TZadTable::UsesLockFile() const {
    return (Flags & (kRelationExclusive | kRelationSharedReadOnly)) == 0;
}

int16_t TZadTable::Refused() {
    SetError(kMsgLockedByOtherSession, GetTableName());
    return -kMsgLockedByOtherSession;
}

// ---- Levels ------------------------------------------------------------------------

int16_t TZadTable::RequestLevel(int16_t level, bool wait) {
    if (lock_file_ == nullptr) return 0;
    bool granted = false;
    try {
        granted =
            lock_file_->LockTable(level == kLevelWrite ? kTableLockWrite : kTableLockRead, !wait);
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    }
    return granted ? 0 : Refused();
}

void TZadTable::ApplyLockLevel() {
    TSection in(*this);
    const int16_t target =
        write_count_ >= 1 ? kLevelWrite : (read_count_ > 0 ? kLevelRead : kLevelNone);
    if (target >= lock_level_) return;
    // Unwritten pages keep the write level: released, a peer's commit and
    // this table's refresh would drop them.
    if (lock_level_ == kLevelWrite && Flush(false) < 0 && lock_file_ != nullptr) return;
    if (lock_file_ != nullptr) {
        try {
            lock_file_->UnlockTable(lock_level_ == kLevelWrite ? kTableLockWrite : kTableLockRead,
                                    target == kLevelRead);
        } catch (const EZadEngine& e) {
            // The lock file could not be written: what this session holds
            // there is unknown, and the level stays as it was.
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            return;
        }
    }
    lock_level_ = target;
}

// ---- Brackets ----------------------------------------------------------------------

bool TZadTable::HasTableChanged() {
    if (lock_file_ == nullptr) return false;
    if (lock_file_->HasChanged()) return true;
    return static_cast<int32_t>(data_ != nullptr ? data_->IndexNames().size() : 0) <
           lock_file_->IndexListCount();
}

int16_t TZadTable::CheckLeftJournal() {
    TzfFileSystem* fileSystem = JournalFileSystem();
    if (fileSystem == nullptr || data_ == nullptr) return 0;
    const AnsiString name = JournalName(*fileSystem);
    // This session's own failed flush keeps its journal for its next flush.
    if (!journal_left_ && fileSystem->WorkFileExists(name)) {
        // Named as the damage that refuses the table: the journal itself,
        // or the journal of its commit that fails its checks.
        if (defect_journal_.empty() || !fileSystem->WorkFileExists(defect_journal_)) {
            defect_journal_ = DamagedJournalName(*fileSystem, name);
        }
    } else if (!defect_journal_.empty()) {
        // Gone: put back or taken away by whoever opened the table next.
        defect_journal_.clear();
    }
    if (defect_journal_.empty()) return 0;
    SetError(kMsgReadError, defect_journal_);
    return -kMsgReadError;
}

int16_t TZadTable::BeginReadAccess(bool wait) {
    // Inside an open read bracket the level is held and stays so: the new
    // bracket only counts.
    for (int32_t open = read_count_.load(); open > 0;) {
        if (read_count_.compare_exchange_weak(open, open + 1)) return 0;
    }
    TSection in(*this);
    if (files_in_doubt_) {
        if (const int16_t restored = RestoreFilesInDoubt(); restored < 0) return restored;
    }
    bool changed = false;
    if (read_count_ == 0 && write_count_ == 0 && lock_level_ == kLevelNone) {
        const int16_t granted = RequestLevel(kLevelRead, wait);
        if (granted < 0) return granted;
        changed = HasTableChanged();
        lock_level_ = kLevelRead;
    }
    ++read_count_;
    return AbsorbChanges(changed, [this] { --read_count_; });
}

int16_t TZadTable::AbsorbChanges(bool changed, const std::function<void()>& drop) {
    if (!changed && defect_journal_.empty()) return 0;
    int16_t absorbed = 0;
    try {
        absorbed = changed ? TableChanged(0, lock_file_->IndexListCount(), 0) : CheckLeftJournal();
    } catch (...) {
        // A begin that raises keeps no bracket: the level is not held for
        // good by a count nobody will end.
        drop();
        ApplyLockLevel();
        throw;
    }
    if (absorbed < 0) {
        drop();
        ApplyLockLevel();
    }
    return absorbed < 0 ? absorbed : 0;
}

int16_t TZadTable::BeginWriteAccess(bool wait) {
    // Inside the section: the unlock thread's flush sets and clears it too.
    TSection in(*this);
    if (pending_error_ != 0) {
        const int16_t code = pending_error_;
        pending_error_ = 0;
        SetError(code, GetTableName());
        return static_cast<int16_t>(-code);
    }
    if (files_in_doubt_) {
        if (const int16_t restored = RestoreFilesInDoubt(); restored < 0) return restored;
    }
    bool changed = false;
    if (write_count_ == 0) {
        if (lock_level_ < kLevelWrite && lock_file_ != nullptr) {
            // A read level no bracket needs any more is given up first: the
            // lock file upgrades only a reader that still reads.
            ApplyLockLevel();
            const int16_t granted = RequestLevel(kLevelWrite, wait);
            if (granted < 0) return granted;
            changed = HasTableChanged();
        }
        lock_level_ = kLevelWrite;
    }
    ++write_count_;
    return AbsorbChanges(changed, [this] { --write_count_; });
}

int16_t TZadTable::BeginRead() {
    return BeginReadAccess(true);
}

int16_t TZadTable::TryBeginRead() {
    return BeginReadAccess(false);
}

int16_t TZadTable::BeginWrite() {
    return BeginWriteAccess(true);
}

int16_t TZadTable::TryBeginWrite() {
    return BeginWriteAccess(false);
}

bool TZadTable::WriterWaiting(uint32_t now) {
    if (lock_file_ == nullptr || now - last_wait_check_ < kWaitCheckMs) return false;
    last_wait_check_ = now;
    return lock_file_->WriterWaiting();
}

bool TZadTable::ReleaseAfterLastBracket(uint32_t now) {
    if (!unlock_thread_) {
        ApplyLockLevel();
        return false;
    }
    // A writer waits for this level: kept, it would let this session read
    // or write on for as long as it keeps doing so (the lock file refuses
    // only new locks), and the writer would wait for that. Given up, the
    // next bracket asks again and waits behind the writer (a writer takes
    // its place at the end of the line).
    if (lock_level_ != kLevelNone && WriterWaiting(now)) {
        ApplyLockLevel();
        return false;
    }
    if (!OneIn3000()) return false;
    ApplyLockLevel();
    // Releasing read the lock file's header under its mutex: its count of
    // waiting sessions is current.
    return lock_file_ != nullptr && lock_file_->WaitingSessionCount() > 0;
}

int16_t TZadTable::EndRead() {
    // A bracket that leaves another open only counts. Its time of use is
    // not needed while the level is 1 or less: with a read bracket open the
    // delayed unlock can lower only a write level, and the last end takes
    // the time anyway.
    if (lock_level_.load() != kLevelWrite) {
        for (int32_t open = read_count_.load(); open > 1;) {
            if (read_count_.compare_exchange_weak(open, open - 1)) return 0;
        }
    }
    bool pause = false;
    bool last = false;
    {
        TSection in(*this);
        const uint32_t now = TickNow();
        if (read_count_ > 0) --read_count_;
        last = read_count_ == 0 && write_count_ == 0;
        if (last) pause = ReleaseAfterLastBracket(now);
        last_use_ = now;
    }
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelayMs));
    if (last) WakeForKeptLevel();
    return 0;
}

int16_t TZadTable::EndWrite() {
    bool pause = false;
    int16_t failed = 0;
    {
        TSection in(*this);
        // In a transaction the last bracket stays open until the session
        // ends the transaction (it then ends the extra bracket itself): the
        // write lock, and with it the transaction's unwritten pages, stay
        // this session's. A session-private table is no part of it.
        if (write_count_ == 1 && !session_private_ && Services != nullptr &&
            Services->TransactionState == kTransactionRunning) {
            ++write_count_;
        }
        if (write_count_ > 0) --write_count_;
        if (write_count_ >= 1) return 0;
        // The level kept for the unlock thread is written now; leaving
        // level 2 flushes anyway, and a table without it flushes here.
        if (unlock_thread_ || lock_level_ != kLevelWrite) Flush(false);
        const uint32_t now = TickNow();
        pause = ReleaseAfterLastBracket(now);
        last_use_ = now;
        // The flush of the last bracket failed (here or in the release):
        // what the bracket wrote did not reach the files, and that is the
        // answer of the write ending here, not of the session's next one.
        // Its pages stay changed for the next flush.
        // An index whose tree met damaged keys refuses every flush: the read
        // that met them told the cause, which stays the session's error.
        if (pending_error_ != 0) {
            failed = pending_error_;
            pending_error_ = 0;
            if (!AnIndexTreeFailed()) SetError(failed, GetTableName());
        }
    }
    if (pause) std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelayMs));
    WakeForKeptLevel();
    return static_cast<int16_t>(-failed);
}

void TZadTable::WakeForKeptLevel() {
    // The session's unlock thread sleeps while no table holds a level (it
    // looks once a second all the same). A level the last bracket left held
    // wakes it; else the level would stay until that look, and a writer
    // waiting for it (or for a table whose holder waits for this one)
    // would wait that long. A wake costs nothing while the thread is awake.
    if (unlock_thread_ && lock_level_.load() != kLevelNone && Services != nullptr &&
        Services->OnDelayedUnlockArmed) {
        Services->OnDelayedUnlockArmed();
    }
}

// ---- Table lock --------------------------------------------------------------------

int16_t TZadTable::LockTableAccess(bool record) {
    TSection in(*this);
    if (table_lock_count_ == 0 && lock_file_ != nullptr) {
        bool only = false;
        try {
            only = lock_file_->IsOnlySession();
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            return static_cast<int16_t>(-e.Code());
        }
        // The header mutex stays held until UnlockTable: every other
        // session's lock-file access waits meanwhile.
        if (!only) return record ? Refused() : static_cast<int16_t>(-kMsgLockedByOtherSession);
        DisarmDelayedUnlock();
        ApplyLockLevel();
        // Indexes other sessions made since this one last looked (they
        // make them under a write level; only a session alone drops
        // one): opened now, so that a list this lock writes back (a
        // temporary index dropped, the closing tidy-up) still names them
        // and the tidy-up finds the temporary ones among them.
        if (static_cast<int32_t>(data_ != nullptr ? data_->IndexNames().size() : 0) <
            lock_file_->IndexListCount()) {
            int16_t absorbed = 0;
            try {
                absorbed = TableChanged(0, lock_file_->IndexListCount(), 0);
            } catch (const EZadEngine& e) {
                if (Services != nullptr) Services->SetError(e.Code(), e.Description());
                absorbed = static_cast<int16_t>(-e.Code());
            }
            if (absorbed < 0) {
                try {
                    lock_file_->ReleaseMutex();
                } catch (const EZadEngine& e) {
                    if (Services != nullptr) Services->SetError(e.Code(), e.Description());
                }
                return absorbed;
            }
        }
    }
    ++table_lock_count_;
    return 0;
}

int16_t TZadTable::LockTable() {
    return LockTableAccess(true);
}

int16_t TZadTable::UnlockTable() {
    TSection in(*this);
    if (table_lock_count_ <= 0) return 0;
    if (table_lock_count_ == 1) {
        Flush(false);
        if (lock_file_ != nullptr) {
            try {
                lock_file_->ReleaseMutex();
            } catch (const EZadEngine& e) {
                if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            }
        }
        ArmDelayedUnlock();
    }
    --table_lock_count_;
    return 0;
}

// ---- Flush ---------------------------------------------------------------------------

std::vector<TZadClientStorage*> TZadTable::FlushStorages() {
    std::vector<TZadClientStorage*> storages;
    if (data_ == nullptr) return storages;
    if (data_->ClientStorage() != nullptr) storages.push_back(data_->ClientStorage());
    if (blob_ != nullptr) storages.push_back(&blob_->Storage());
    if (memo_ != nullptr) storages.push_back(&memo_->Storage());
    for (TIndexSlot& slot : indexes_) {
        if (slot.File != nullptr) storages.push_back(slot.File->Tree().Storage());
    }
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index != nullptr) {
            storages.push_back(entry->Index->Tree().Storage());
        }
    }
    return storages;
}

int64_t TZadTable::ChangedPageBytes() {
    TSection in(*this);
    int64_t bytes = 0;
    for (const TZadClientStorage* storage : FlushStorages()) bytes += storage->ChangedBytes();
    return bytes;
}

void TZadTable::SetFlushGuards(bool hold) {
    for (TZadClientStorage* storage : FlushStorages()) storage->SetFlushGuard(hold);
}

std::unique_ptr<TZadJournaledFlush> TZadTable::StartAtomicFlush() {
    // a. Full-text headers into their pages (the keyword buffers went into
    //    the trees with each write).
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index->IsOpen()) entry->Index->WriteHeaderPages();
    }
    std::vector<TZadClientStorage*> storages;
    for (TZadClientStorage* storage : FlushStorages()) {
        if (!storage->IsOpen() || storage->IsReadOnly()) continue;
        // A file this table made (an index) is still held as it was created:
        // shared from now on, so that a failed flush can write its images
        // back and other sessions can open it.
        if (!IsExclusiveFlag() && storage->IsHeldExclusively()) storage->ReopenShared();
        storages.push_back(storage);
    }
    TzfFileSystem* fileSystem = data_->GetFileSystem();
    const AnsiString journalName = JournalName(*fileSystem);
    if (journal_left_) {
        // An earlier flush of this table failed and could not write its
        // images back: its journal is put back before anything is written.
        const TZadJournalRestore restored = RestorePageJournal(*fileSystem, journalName, storages);
        if (restored == TZadJournalRestore::kFailed || restored == TZadJournalRestore::kBusy ||
            restored == TZadJournalRestore::kDamaged) {
            throw EZadPageManager("Page journal", "An earlier flush cannot be put back");
        }
        journal_left_ = false;
        // What was read from the files before they were put back is stale;
        // nothing is changed in memory meanwhile (the brackets waited).
        if (files_in_doubt_) {
            DropCachedPages();
            files_in_doubt_ = false;
        }
    }
    // The moves file lies beside the journal only in a folder database; in
    // a single-file database the moves are appended unjournaled.
    std::vector<TZadJournalFile> files;
    const bool movesJournaled =
        lock_file_ != nullptr && !waiting_moves_.empty() && SingleFileDatabaseName().empty();
    if (movesJournaled) {
        files.push_back({lock_file_->MovesFileName(), lock_file_->MovesFileSize()});
    }
    return std::make_unique<TZadJournaledFlush>(*fileSystem, journalName, std::move(storages),
                                                std::move(files), CommitSynced());
}

bool TZadTable::CommitSynced() {
    return HasSecureFlush() || SingleFileDatabaseName().empty();
}

bool TZadTable::WriteDatabaseStep() {
    if (SingleFileDatabaseName().empty() || data_ == nullptr || !data_->IsOpen()) return true;
    TZadClientStorage* storage = data_->ClientStorage();
    if (storage == nullptr || !storage->IsOpen()) return true;
    // Any handle of the container's files: its step writes all of them.
    TzfFileSystem* fileSystem = storage->FileSystem();
    if (fileSystem->SyncFile(storage->Storage()->Handle(), false)) return true;
    // Its write lock was let go meanwhile (another process waits for the
    // file): the container wrote its step, synced, before it let go.
    if (fileSystem->GetLastErrorCode() == kWinErrorSharingViolation) return true;
    EngineLog("Commit of \"" + GetTableName() + "\": the database file's step failed (" +
              std::to_string(fileSystem->GetLastErrorCode()) + ")");
    return false;
}

void TZadTable::AppendWaitingMoves() {
    if (lock_file_ == nullptr) return;
    for (const auto& [deleted, former] : waiting_moves_) lock_file_->AppendMove(former, deleted);
}

void TZadTable::MoveWaitingRecordLocks() {
    if (lock_file_ == nullptr) return;
    waiting_moves_.clear();
    for (const auto& [from, to] : waiting_lock_moves_) lock_file_->MoveRecordLocks(from, to);
    waiting_lock_moves_.clear();
}

void TZadTable::FlushAtomically() {
    std::unique_ptr<TZadJournaledFlush> flush = StartAtomicFlush();
    const auto commit = [this](TZadPageJournal& journal) {
        // A flush without moves for the others needs no hold of the header
        // mutex: the table's write lock is held while its pages are changed,
        // and no recovery touches a live writer's journal.
        if (lock_file_ == nullptr || !MovesWaiting()) {
            journal.Commit();
            return;
        }
        // d. In one hold of the header mutex: the moves appended, the
        //    journal deleted (the commit point), the record locks moved. A
        //    recovery, which holds the mutex too, never sees the moves
        //    without the journal that would cut them back.
        lock_file_->AcquireMutex();
        try {
            AppendWaitingMoves();
            journal.Commit();
            MoveWaitingRecordLocks();
        } catch (...) {
            lock_file_->ReleaseMutex();
            throw;
        }
        lock_file_->ReleaseMutex();
    };
    try {
        FlushThroughJournal(*flush, commit);
    } catch (...) {
        journal_left_ = data_->GetFileSystem()->WorkFileExists(flush->Journal().Name());
        throw;
    }
    // A flush that changed nothing has nothing to bring to the disk.
    if (flush->Changes()) WriteDatabaseStep();
}

// ---- One commit over several tables -----------------------------------------------

AnsiString TZadTable::CommitJournalName() { return JournalName(*data_->GetFileSystem()); }

TzfFileSystem* TZadTable::CommitFileSystem() {
    return data_ != nullptr && data_->IsOpen() ? data_->GetFileSystem() : nullptr;
}

std::unique_ptr<TZadJournaledFlush> TZadTable::StartCommitFlush() {
    TSection in(*this);
    // The transaction's pages are written now, by this commit alone: the
    // undo log stays until the commit point (a failure rolls back with it),
    // and while it does no other flush of the table writes anything.
    SetFlushGuards(false);
    return StartAtomicFlush();
}

void TZadTable::EndCommitFlush(TZadJournaledFlush& flush) {
    TSection in(*this);
    try {
        flush.Journal().Commit();
    } catch (const EZadException&) {
        // Its record is gone: the next flush deletes it unread.
        journal_left_ = true;
    }
    flush.Finish();
}

bool TZadTable::UndoCommitFlush(TZadJournaledFlush& flush, bool sealed) {
    TSection in(*this);
    if (!sealed) {
        flush.Abandon();
        return true;
    }
    if (flush.WriteBack()) return true;
    // The files are in doubt until the journal is put back: every bracket
    // tries that first and fails while it cannot.
    journal_left_ = true;
    files_in_doubt_ = true;
    return false;
}

int16_t TZadTable::RestoreFilesInDoubt() {
    TSection in(*this);
    if (!files_in_doubt_) return 0;
    try {
        TZadJournalRestore restored =
            RestorePageJournal(*data_->GetFileSystem(), CommitJournalName(), FlushStorages());
        if (restored != TZadJournalRestore::kFailed && restored != TZadJournalRestore::kBusy &&
            restored != TZadJournalRestore::kDamaged) {
            journal_left_ = false;
            files_in_doubt_ = false;
            DropCachedPages();
            return 0;
        }
    } catch (const EZadException&) {
    }
    SetError(kMsgWriteError, GetTableName());
    return -kMsgWriteError;
}

int16_t TZadTable::FlushPrivate() {
    // As a table rebuild's copy does: 8 MB of changed pages at a time.
    const int64_t changed = ChangedPageBytes();
    if (changed == 0 || changed < private_flush_bytes_) return 0;
    try {
        for (TZadClientStorage* storage : FlushStorages()) {
            if (storage->IsOpen() && !storage->IsReadOnly()) storage->Flush();
        }
    } catch (const EZadException&) {
        pending_error_ = kMsgWriteError;
        return -kMsgWriteError;
    }
    pending_error_ = 0;
    return 0;
}

bool TZadTable::AnIndexTreeFailed() {
    for (TIndexSlot& slot : indexes_) {
        if (slot.File != nullptr && slot.File->IsOpen() && slot.File->Tree().Error() != 0) return true;
    }
    return false;
}

int16_t TZadTable::Flush(bool) {
    TSection in(*this);
    if (data_ == nullptr || !data_->IsOpen()) return 0;
    // Nobody else reads a session-private table's files, and nobody needs
    // them after a crash: its pages stay in the cache, unjournaled.
    if (session_private_ && !IsReadOnly()) return FlushPrivate();
    // A transaction's pages reach no file before it commits: its storages
    // are guarded, and nothing of it is journaled either.
    if (undo_log_ != nullptr) return 0;
    int16_t result = 0;
    if (!IsReadOnly()) {
        try {
            if (AnIndexTreeFailed()) result = -kMsgWriteError;
            if (result == 0) FlushAtomically();
        } catch (const EZadPageManager&) {
            result = -kMsgWriteError;
        } catch (const EZadEngine&) {
            result = -kMsgWriteError;
        }
    }
    if (result < 0) {
        // Told once: by the end of the last write bracket that ran this
        // flush, else (the unlock thread's) by the next write bracket. The
        // pages stay changed and the level stays 2 until a flush succeeds:
        // released, a peer's commit and our refresh would drop them.
        pending_error_ = kMsgWriteError;
        return -kMsgWriteError;
    }
    if (!HasSecureFlush() && flush_count_ < kFlushesPerCacheDrop) {
        ++flush_count_;
    } else {
        DropCachedPages();
        flush_count_ = 0;
    }
    pending_error_ = 0;
    return result;
}

void TZadTable::DropCachedPages() {
    data_->Refresh();
    if (blob_ != nullptr && blob_->IsOpen()) blob_->Refresh();
    if (memo_ != nullptr && memo_->IsOpen()) memo_->Refresh();
    for (TIndexSlot& slot : indexes_) {
        if (slot.File != nullptr && slot.File->IsOpen()) slot.File->DropCachedPages();
    }
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Refresh();
    }
}

// ---- Change detection --------------------------------------------------------------

uint32_t TZadTable::TickNow() const {
    if (tick_) return tick_();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

bool TZadTable::OneIn3000() {
    if (random_) return random_(3000) == 0;
    static thread_local std::minstd_rand generator{std::random_device{}()};
    return std::uniform_int_distribution<uint32_t>(0, 2999)(generator) == 0;
}

void TZadTable::ArmDelayedUnlock() {
    {
        TSection in(*this);
        last_use_ = TickNow();
        delayed_unlock_armed_ = true;
    }
    if (Services != nullptr && Services->OnDelayedUnlockArmed) Services->OnDelayedUnlockArmed();
}

void TZadTable::DisarmDelayedUnlock() {
    TSection in(*this);
    delayed_unlock_armed_ = false;
}

uint32_t TZadTable::DelayedUnlock(uint32_t tick) {
    // Holds no lock and writes its pages itself: nothing to let go. A
    // query filling its result holds the table's section row after row,
    // and each try would cost the thread a pause.
    if (session_private_) return kNoDelayedUnlock;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (TryEnterTable()) {
            uint32_t next = kNoDelayedUnlock;
            if (delayed_unlock_armed_ && lock_level_ != kLevelNone) {
                const uint32_t idle = tick - last_use_;
                if (idle >= kDelayedUnlockMs) {
                    // A failed flush is the session's to hear from its next
                    // write bracket, also when this pass's flush wrote the
                    // pages after all.
                    const int16_t pending = pending_error_;
                    ApplyLockLevel();
                    if (pending_error_ == 0) pending_error_ = pending;
                    // Held above what its brackets need (a flush or the
                    // lock file failed): tried again. A level its brackets
                    // still use is armed again when they end.
                    const int16_t needed = write_count_ >= 1 ? kLevelWrite
                                           : read_count_ > 0 ? kLevelRead
                                                             : kLevelNone;
                    if (lock_level_ > needed) next = kDelayedUnlockMs;
                } else {
                    next = kDelayedUnlockMs - idle;
                }
            }
            LeaveTable();
            return next;
        }
        if (attempt < 2) std::this_thread::sleep_for(std::chrono::milliseconds(kRetryDelayMs));
    }
    // Busy: its user arms it again when done; tried once more meanwhile.
    return kDelayedUnlockMs;
}

int16_t TZadTable::CheckTableChanged() {
    if (lock_file_ == nullptr || !FilesOpen()) return 0;
    TSection in(*this);
    // While this session holds a level no other session writes the table
    // (a read lock and a write lock exclude each other, and two writers
    // too), and taking the level absorbed what others had written before:
    // nothing can have moved, and the lock file is not read again (a
    // statement's check costs no call within a transaction or a run of
    // statements).
    if (lock_level_ != kLevelNone) return 0;
    bool moved = false;
    try {
        moved = lock_file_->CounterMoved();
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    }
    if (!moved) return 0;
    const int16_t result = TableChanged(0, lock_file_->IndexListCount(), 0);
    return result < 0 ? result : 1;
}

int16_t TZadTable::CheckForChanges() {
    return CheckTableChanged();
}

int32_t TZadTable::GetSessionCount() {
    if (lock_file_ == nullptr) return 0;
    try {
        return lock_file_->GetLockInfo().LiveSessions;
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        return -e.Code();
    }
}

int16_t TZadTable::TableChanged(uint64_t, int32_t indexListCount, int32_t) {
    if (!FilesOpen() || in_change_) return 0;
    in_change_ = true;
    const int16_t read = BeginRead();
    if (read < 0) {
        in_change_ = false;
        return read;
    }
    // A level is held now: a journal beside the table is a dead writer's
    // that could not be put back, and the files are not to be trusted.
    int16_t result = CheckLeftJournal();
    if (result < 0) {
        in_change_ = false;
        EndRead();
        return result;
    }
    try {
        data_->Refresh();
        if (static_cast<int32_t>(data_->IndexNames().size()) < indexListCount &&
            data_->ReadIndexNames() == 0) {
            OpenListedIndexes();
        }
        for (TIndexSlot& slot : indexes_) {
            if (slot.File == nullptr || !slot.File->IsOpen()) continue;
            slot.File->DropCachedPages();
            if (slot.File->Tree().Error() != 0) SetError(kMsgReadError, slot.File->IndexName());
        }
        if (memo_ != nullptr && memo_->IsOpen()) memo_->Refresh();
        if (blob_ != nullptr && blob_->IsOpen()) blob_->Refresh();
        for (const auto& entry : fulltext_) {
            if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Refresh();
        }
        if (lock_file_ != nullptr) {
            lock_file_->SetLastSeenCounter(lock_file_->ChangeCounter());
            int32_t former = 0;
            int32_t deleted = 0;
            // The moves other sessions' deletions made: each client follows
            // the record that moved into the deleted one's place.
            for (int32_t guard = 0; lock_file_->ReadNextMove(former, deleted); ++guard) {
                if (deleted <= 0 || former <= 0) RaiseEngineError(kMsgUnknownError, GetTableName());
                NotifyRecordDeleted(deleted, former == deleted ? 0 : former);
            }
        }
    } catch (const EZadEngine& e) {
        in_change_ = false;
        EndRead();
        throw;
    }
    NotifyDataChanged();
    in_change_ = false;
    EndRead();
    return result;
}

void TZadTable::CloseStorages() {
    if (data_ == nullptr || !data_->IsOpen()) return;
    data_->Close();
    if (blob_ != nullptr && blob_->IsOpen()) blob_->DiscardChanges();
    if (memo_ != nullptr && memo_->IsOpen()) memo_->DiscardChanges();
    for (TIndexSlot& slot : indexes_) {
        if (slot.File != nullptr && slot.File->IsOpen()) slot.File->Refresh();
    }
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Refresh();
    }
}

}  // namespace zad
