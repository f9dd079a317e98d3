// The engine table's brackets, its table lock and its flush.
//
// Lock levels in the lock file: 0 none, 1 read (shared), 2 write. The first
// read or write bracket of the session raises the level; when the last one
// ends the level comes down to what the brackets still open need (the last
// write bracket flushes first). Without a lock file (exclusive tables,
// shared read-only tables) only the counts are kept.

#include <array>

#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"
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

void TZadTable::DelayedUnlock(uint32_t) {
    if (!TryEnterTable()) return;
    LeaveTable();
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
    if (lock_level_ == kLevelWrite) Flush(false);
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

int16_t TZadTable::BeginReadAccess(bool wait) {
    TSection in(*this);
    if (read_count_ == 0 && write_count_ == 0 && lock_level_ == kLevelNone) {
        const int16_t granted = RequestLevel(kLevelRead, wait);
        if (granted < 0) return granted;
        lock_level_ = kLevelRead;
    }
    ++read_count_;
    return 0;
}

int16_t TZadTable::BeginWriteAccess(bool wait) {
    if (pending_error_ != 0) {
        const int16_t code = pending_error_;
        pending_error_ = 0;
        SetError(code, GetTableName());
        return static_cast<int16_t>(-code);
    }
    TSection in(*this);
    if (write_count_ == 0) {
        if (lock_level_ < kLevelWrite && lock_file_ != nullptr) {
            // A read level no bracket needs any more is given up first: the
            // lock file upgrades only a reader that still reads.
            ApplyLockLevel();
            const int16_t granted = RequestLevel(kLevelWrite, wait);
            if (granted < 0) return granted;
        }
        lock_level_ = kLevelWrite;
    }
    ++write_count_;
    return 0;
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

int16_t TZadTable::EndRead() {
    TSection in(*this);
    if (read_count_ > 0) --read_count_;
    if (read_count_ == 0 && write_count_ == 0) ApplyLockLevel();
    return 0;
}

int16_t TZadTable::EndWrite() {
    TSection in(*this);
    if (write_count_ > 0) --write_count_;
    if (write_count_ >= 1) return 0;
    // Leaving level 2 flushes; a table without that level flushes here.
    if (lock_level_ != kLevelWrite) Flush(false);
    ApplyLockLevel();
    return 0;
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
        ApplyLockLevel();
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
    }
    --table_lock_count_;
    return 0;
}

// ---- Flush ---------------------------------------------------------------------------

int16_t TZadTable::Flush(bool) {
    TSection in(*this);
    if (data_ == nullptr || !data_->IsOpen()) return 0;
    int16_t result = 0;
    try {
        result = data_->Flush();
        if (result >= 0) {
            if (blob_ != nullptr && blob_->IsOpen()) blob_->Flush();
            if (memo_ != nullptr && memo_->IsOpen()) memo_->Flush();
            for (TIndexSlot& slot : indexes_) {
                if (slot.File != nullptr && slot.File->IsOpen() && slot.File->Flush() < 0) {
                    result = -kMsgWriteError;
                }
            }
            for (const auto& entry : fulltext_) {
                if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Commit();
            }
        }
    } catch (const EZadPageManager&) {
        result = -kMsgWriteError;
    }
    if (result < 0) {
        // Told once, by the next write bracket.
        pending_error_ = kMsgWriteError;
        return -kMsgWriteError;
    }
    if (!HasSecureFlush() && flush_count_ < kFlushesPerCacheDrop) {
        ++flush_count_;
    } else {
        data_->Refresh();
        if (blob_ != nullptr && blob_->IsOpen()) blob_->Refresh();
        if (memo_ != nullptr && memo_->IsOpen()) memo_->Refresh();
        for (TIndexSlot& slot : indexes_) {
            if (slot.File != nullptr && slot.File->IsOpen()) slot.File->DropCachedPages();
        }
        for (const auto& entry : fulltext_) {
            if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Refresh();
        }
        flush_count_ = 0;
    }
    pending_error_ = 0;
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
