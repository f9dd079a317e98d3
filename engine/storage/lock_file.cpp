#include "engine/storage/lock_file.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/os_error.h"
#include "engine/storage/os_file.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

constexpr uint8_t kSharedReadWrite = kOpenReadWrite | kShareDenyNone;
constexpr uint8_t kLifeSignTaken = 0xFF;
// Opening gives up after this many tries (5 ms apart) to open or create the
// lock file: it exists and cannot be opened, or cannot be created.
constexpr int32_t kOpenAttempts = 400;

// Header offsets.
constexpr int32_t kMagicOffset = 0;
constexpr int32_t kVersionOffset = 4;
constexpr int32_t kChangeCounterOffset = 6;
constexpr int32_t kIndexListCountOffset = 14;
constexpr int32_t kLockStateOffset = 16;
constexpr int32_t kWaitingSessionsOffset = 18;
constexpr int32_t kWaitingWritersOffset = 20;
constexpr int32_t kEntryCountOffset = 22;
constexpr int32_t kLiveSessionsOffset = 24;

// Entry offsets.
constexpr int32_t kSessionIdOffset = 0;
constexpr int32_t kSecondIdOffset = 4;
constexpr int32_t kConnectionNameOffset = 8;
constexpr int32_t kHeldLockOffset = 49;
constexpr int32_t kWaitingForOffset = 50;
constexpr int32_t kLockedRecordOffset = 51;

constexpr const char* kReadWriteConflict = "net file contains read and write locks";
// "Ungültige Verbindungs-Id": a session without an id.
constexpr int16_t kInvalidSessionIdCode = 107;

// The writer first in line looks this often (ms) while it waits.
constexpr uint32_t kFirstInLineDelayMs = 1;

// Whether ticket a comes before ticket b: compared as serial numbers, so a
// line that never empties may run past 2^32 tickets.
bool TicketBefore(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

}  // namespace

class TZadLockFile::TMutexGuard {
public:
    explicit TMutexGuard(TZadLockFile& file) : file_(file) { file_.AcquireMutex(); }
    ~TMutexGuard() { file_.ReleaseMutex(); }
    TMutexGuard(const TMutexGuard&) = delete;
    TMutexGuard& operator=(const TMutexGuard&) = delete;

private:
    TZadLockFile& file_;
};

TZadLockFile::TZadLockFile(TzfFileSystem* fileSystem)
    : file_system_(fileSystem), lock_stream_(fileSystem), moves_stream_(fileSystem) {}

TZadLockFile::~TZadLockFile() {
    try {
        Close();
    } catch (const std::exception&) {
        // The streams are closed; a destructor has nobody to tell.
    }
}

void TZadLockFile::SetConnectionName(const AnsiString& name) {
    connection_name_ = name.substr(0, kLockConnectionNameLength);
}

// ---- Byte forms ------------------------------------------------------------

void TZadLockFile::EncodeHeader(const THeader& header, uint8_t* bytes) {
    std::memset(bytes, 0, kLockHeaderSize);
    TzfMemory::WriteInteger(bytes, kMagicOffset, static_cast<int32_t>(header.Magic));
    TzfMemory::WriteWord(bytes, kVersionOffset, header.Version);
    TzfMemory::WriteInt64(bytes, kChangeCounterOffset, static_cast<int64_t>(header.ChangeCounter));
    TzfMemory::WriteWord(bytes, kIndexListCountOffset, header.IndexListCount);
    TzfMemory::WriteWord(bytes, kLockStateOffset, static_cast<uint16_t>(header.LockState));
    TzfMemory::WriteWord(bytes, kWaitingSessionsOffset,
                         static_cast<uint16_t>(header.WaitingSessions));
    TzfMemory::WriteWord(bytes, kWaitingWritersOffset,
                         static_cast<uint16_t>(header.WaitingWriters));
    TzfMemory::WriteWord(bytes, kEntryCountOffset, static_cast<uint16_t>(header.EntryCount));
    TzfMemory::WriteWord(bytes, kLiveSessionsOffset, static_cast<uint16_t>(header.LiveSessions));
}

TZadLockFile::THeader TZadLockFile::DecodeHeader(const uint8_t* bytes) {
    THeader header;
    header.Magic = static_cast<uint32_t>(TzfMemory::ReadInteger(bytes, kMagicOffset));
    header.Version = TzfMemory::ReadWord(bytes, kVersionOffset);
    header.ChangeCounter = static_cast<uint64_t>(TzfMemory::ReadInt64(bytes, kChangeCounterOffset));
    header.IndexListCount = TzfMemory::ReadWord(bytes, kIndexListCountOffset);
    header.LockState = static_cast<int16_t>(TzfMemory::ReadWord(bytes, kLockStateOffset));
    header.WaitingSessions =
        static_cast<int16_t>(TzfMemory::ReadWord(bytes, kWaitingSessionsOffset));
    header.WaitingWriters = static_cast<int16_t>(TzfMemory::ReadWord(bytes, kWaitingWritersOffset));
    header.EntryCount = static_cast<int16_t>(TzfMemory::ReadWord(bytes, kEntryCountOffset));
    header.LiveSessions = static_cast<int16_t>(TzfMemory::ReadWord(bytes, kLiveSessionsOffset));
    return header;
}

void TZadLockFile::EncodeEntry(const TEntry& entry, uint8_t* bytes) {
    std::memset(bytes, 0, kLockEntrySize);
    TzfMemory::WriteInteger(bytes, kSessionIdOffset, static_cast<int32_t>(entry.SessionId));
    TzfMemory::WriteInteger(bytes, kSecondIdOffset, static_cast<int32_t>(entry.Ticket));
    TzfMemory::WriteShortString(bytes, kConnectionNameOffset, kLockConnectionNameLength,
                                entry.ConnectionName);
    TzfMemory::WriteByte(bytes, kHeldLockOffset, entry.HeldLock);
    TzfMemory::WriteByte(bytes, kWaitingForOffset, entry.WaitingFor);
    TzfMemory::WriteInteger(bytes, kLockedRecordOffset, entry.LockedRecord);
    TzfMemory::WriteByte(bytes, kLockEntryLifeSignOffset, entry.LifeSign);
}

TZadLockFile::TEntry TZadLockFile::DecodeEntry(const uint8_t* bytes) {
    TEntry entry;
    entry.SessionId = static_cast<uint32_t>(TzfMemory::ReadInteger(bytes, kSessionIdOffset));
    entry.Ticket = static_cast<uint32_t>(TzfMemory::ReadInteger(bytes, kSecondIdOffset));
    // The length byte may claim more than the field holds.
    const size_t length = std::min<size_t>(bytes[kConnectionNameOffset], kLockConnectionNameLength);
    entry.ConnectionName.assign(reinterpret_cast<const char*>(bytes + kConnectionNameOffset + 1),
                                length);
    entry.HeldLock = TzfMemory::ReadByte(bytes, kHeldLockOffset);
    entry.WaitingFor = TzfMemory::ReadByte(bytes, kWaitingForOffset);
    entry.LockedRecord = TzfMemory::ReadInteger(bytes, kLockedRecordOffset);
    entry.LifeSign = TzfMemory::ReadByte(bytes, kLockEntryLifeSignOffset);
    return entry;
}

// ---- File access -----------------------------------------------------------

void TZadLockFile::RaiseStreamError(TzfFileSystemStream& stream) const {
    int16_t code = stream.ErrorCode();
    if (code == kStreamOk) code = kStreamReadFailed;
    RaiseEngineError(code, stream.FileName());
}

void TZadLockFile::ReadHeader() {
    held_size_ = -1;
    uint8_t bytes[kLockHeaderSize];
    if (lock_stream_.Read(kLockHeaderSize, bytes, 0, false) != 0) RaiseStreamError(lock_stream_);
    header_ = DecodeHeader(bytes);
}

bool TZadLockFile::ReadHeld() {
    held_size_ = -1;
    // As many entries as the file counted last time: a file of that size is
    // read whole with one call (a shorter one costs a second call that
    // finds its end).
    const int64_t want =
        EntryOffset(std::max<int32_t>(std::max<int16_t>(header_.EntryCount, 0), entry_ + 1));
    if (want > kMaxHeldBytes) return false;
    held_.resize(static_cast<size_t>(want));
    const int32_t got = file_system_->ReadAt(lock_stream_.Handle(), held_.data(), 0,
                                             static_cast<int32_t>(want));
    if (got < kLockHeaderSize) return false;
    if (entry_ >= 0 && EntryOffset(entry_) + kLockEntrySize > got) return false;
    header_ = DecodeHeader(held_.data());
    if (entry_ >= 0) own_ = DecodeEntry(held_.data() + EntryOffset(entry_));
    held_size_ = got;
    held_to_end_ = got < want;
    return true;
}

void TZadLockFile::WriteHeader() {
    held_size_ = -1;
    uint8_t bytes[kLockHeaderSize];
    EncodeHeader(header_, bytes);
    if (lock_stream_.Write(kLockHeaderSize, bytes, 0, false) != 0) RaiseStreamError(lock_stream_);
}

std::vector<TZadLockFile::TEntry> TZadLockFile::ReadEntries() {
    if (held_size_ >= 0) {
        // What this hold read, unchanged since: only the holder of the
        // mutex writes the file, and each of its writes drops the bytes.
        const int64_t inHeld = (held_size_ - kLockHeaderSize) / kLockEntrySize;
        int32_t count = std::max<int16_t>(header_.EntryCount, 0);
        // A read that stopped short found the file's end.
        if (held_to_end_) count = static_cast<int32_t>(std::min<int64_t>(count, inHeld));
        if (count <= inHeld) {
            std::vector<TEntry> entries;
            entries.reserve(static_cast<size_t>(count));
            for (int32_t i = 0; i < count; ++i) {
                entries.push_back(DecodeEntry(held_.data() + EntryOffset(i)));
            }
            return entries;
        }
    }
    const int64_t size = lock_stream_.GetSize();
    if (size < 0) RaiseStreamError(lock_stream_);
    const int64_t inFile = size < kLockHeaderSize ? 0 : (size - kLockHeaderSize) / kLockEntrySize;
    const auto count =
        static_cast<int32_t>(std::min<int64_t>(std::max<int16_t>(header_.EntryCount, 0), inFile));
    std::vector<TEntry> entries;
    if (count == 0) return entries;
    std::vector<uint8_t> bytes(static_cast<size_t>(count) * kLockEntrySize);
    if (lock_stream_.Read(static_cast<int32_t>(bytes.size()), bytes.data(), kLockHeaderSize,
                          false) != 0) {
        RaiseStreamError(lock_stream_);
    }
    entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        entries.push_back(DecodeEntry(bytes.data() + static_cast<size_t>(i) * kLockEntrySize));
    }
    return entries;
}

void TZadLockFile::WriteEntry(int32_t entry, const TEntry& value, bool whole) {
    // Byte 55 is written only when the entry is taken: afterwards it is the
    // life sign, locked by its session.
    held_size_ = -1;
    uint8_t bytes[kLockEntrySize];
    EncodeEntry(value, bytes);
    const int32_t count = whole ? kLockEntrySize : kLockEntryWriteSize;
    if (lock_stream_.Write(count, bytes, EntryOffset(entry), false) != 0) {
        RaiseStreamError(lock_stream_);
    }
}

void TZadLockFile::CloseStreams() {
    held_size_ = -1;
    moves_stream_.Close();
    lock_stream_.Close();
    mutex_depth_ = 0;
}

// ---- Header mutex ----------------------------------------------------------

void TZadLockFile::LockMutexBytes() {
    for (;;) {
        if (lock_stream_.LockRegion(true, 0, kLockMutexLength)) return;
        // Held by another session: wait. Anything else would never end.
        if (file_system_->GetLastErrorCode() != kWinErrorLockViolation) {
            RaiseEngineError(kMsgLockingError, lock_name_);
        }
        SleepMilliseconds(kRetryDelayMs);
    }
}

void TZadLockFile::UnlockMutexBytes() {
    lock_stream_.UnlockRegion(true, 0, kLockMutexLength);
}

void TZadLockFile::AcquireMutex() {
    if (mutex_depth_ == 0) {
        if (!lock_stream_.IsOpen()) RaiseEngineError(kMsgLockingError, lock_name_);
        LockMutexBytes();
        try {
            // The last session deletes the lock file under this mutex. Had
            // that happened to the file this session holds, the sessions that
            // open the name from now on would meet in another file.
            // With an entry of its own this session cannot have been the
            // last; a file deleted all the same (by hand) has no name left,
            // which the open file tells without a look at the path. Only
            // that is left to find once the entry is written, so a session
            // with an entry asks at most once a second, not at every hold.
            const uint32_t now = TickCount();
            if (entry_ < 0 || name_check_due_ || now - named_checked_tick_ >= kNameCheckMs) {
                if (!file_system_->IsStillNamed(lock_stream_.Handle())) {
                    RaiseEngineError(kMsgLockingError, lock_name_);
                }
                if (entry_ >= 0) {
                    named_checked_tick_ = now;
                    name_check_due_ = false;
                }
            }
            if (ReadHeld()) {
                ++mutex_depth_;
                return;
            }
            ReadHeader();
            if (entry_ >= 0) {
                uint8_t bytes[kLockEntrySize];
                if (lock_stream_.Read(kLockEntrySize, bytes, EntryOffset(entry_), false) != 0) {
                    RaiseStreamError(lock_stream_);
                }
                own_ = DecodeEntry(bytes);
            }
        } catch (...) {
            UnlockMutexBytes();
            throw;
        }
    }
    ++mutex_depth_;
}

void TZadLockFile::ReleaseMutex() {
    if (mutex_depth_ == 0) return;
    if (--mutex_depth_ == 0) {
        held_size_ = -1;
        UnlockMutexBytes();
    }
}

// ---- Opening and closing ---------------------------------------------------

void TZadLockFile::CreateLockFile() {
    file_system_->EnsureDirectory(ExtractFileDir(lock_name_));
    const int32_t handle = file_system_->CreateFile(lock_name_);
    // Another session may be creating it at the same moment: the caller
    // tries again and opens what is there.
    if (handle < 0) return;
    uint8_t bytes[kLockHeaderSize];
    EncodeHeader(THeader{}, bytes);
    file_system_->WriteAt(handle, bytes, 0, kLockHeaderSize);
    file_system_->CloseFile(handle);
}

void TZadLockFile::OpenCurrentLockFile() {
    for (int32_t attempt = 0;; ++attempt) {
        if (attempt == kOpenAttempts) RaiseEngineError(kMsgWriteError, lock_name_);
        if (lock_stream_.Open(lock_name_, kSharedReadWrite) != 0) {
            // Refused for good (a link at the name, no right to write):
            // asked again, the file system answers the same.
            if (file_system_->GetLastErrorCode() == kWinErrorAccessDenied)
                RaiseEngineError(kMsgWriteError, lock_name_);
            if (!file_system_->WorkFileExists(lock_name_)) {
                CreateLockFile();
            } else {
                SleepMilliseconds(kRetryDelayMs);
            }
            continue;
        }
        LockMutexBytes();
        if (file_system_->IsSameFile(lock_stream_.Handle(), lock_name_)) {
            mutex_depth_ = 1;
            return;
        }
        // The last session deleted the file after this one opened it: the
        // sessions to come meet in a new file of that name.
        UnlockMutexBytes();
        lock_stream_.Close();
    }
}

void TZadLockFile::CompleteShortHeader() {
    // A file shorter than the header was made by a session that died before
    // it wrote the header, or is being made: this session opened it between
    // its creation and its header, and the creator, seeing it open, leaves it
    // to the sessions that have it. Nobody has an entry in it.
    const int64_t size = lock_stream_.GetSize();
    if (size < 0) RaiseStreamError(lock_stream_);
    uint8_t fresh[kLockHeaderSize];
    EncodeHeader(THeader{}, fresh);
    if (size >= kLockHeaderSize) {
        // A header of zeros never reached the disk: the power went after the
        // file's length did (a lock file is never synced). Every session of
        // it died with the power; it is taken as new.
        uint8_t present[kLockHeaderSize];
        if (lock_stream_.Read(kLockHeaderSize, present, 0, false) != 0) {
            RaiseStreamError(lock_stream_);
        }
        if (std::all_of(present, present + kLockHeaderSize, [](uint8_t b) { return b == 0; })) {
            held_size_ = -1;
            if (lock_stream_.Write(kLockHeaderSize, fresh, 0, false) != 0) {
                RaiseStreamError(lock_stream_);
            }
        }
        return;
    }
    uint8_t present[kLockHeaderSize];
    const auto length = static_cast<int32_t>(size);
    if (length > 0 && lock_stream_.Read(length, present, 0, false) != 0) {
        RaiseStreamError(lock_stream_);
    }
    // Anything but the start of a new header is another file: ReadHeader
    // refuses it.
    if (std::memcmp(present, fresh, static_cast<size_t>(length)) != 0) return;
    held_size_ = -1;
    if (lock_stream_.Write(kLockHeaderSize, fresh, 0, false) != 0) RaiseStreamError(lock_stream_);
}

void TZadLockFile::OpenMovesFile() {
    // Only under the header mutex, held until this session has its entry:
    // the last session deletes the moves file under the same mutex, and
    // never while another session lives.
    if (!file_system_->WorkFileExists(moves_name_)) {
        const int32_t handle = file_system_->CreateFile(moves_name_);
        if (handle < 0) RaiseEngineError(kMsgWriteError, moves_name_);
        file_system_->CloseFile(handle);
    }
    for (int32_t attempt = 0; moves_stream_.Open(moves_name_, kSharedReadWrite) != 0; ++attempt) {
        if (attempt == kOpenAttempts || file_system_->GetLastErrorCode() == kWinErrorAccessDenied)
            RaiseEngineError(kMsgWriteError, moves_name_);
        SleepMilliseconds(kRetryDelayMs);
    }
}

void TZadLockFile::Open(const AnsiString& tableFileName, bool variant) {
    if (IsOpen()) Close();
    // Two sessions that spell the table differently meet in one lock file.
    const AnsiString table = file_system_->ResolveFileName(tableFileName);
    lock_name_ = ChangeFileExt(table, variant ? ".rnt" : ".net");
    moves_name_ = ChangeFileExt(table, variant ? ".rmv" : ".mov");
    if (session_id_ == 0) {
        // Such an entry would read as free, and another session would take it.
        RaiseEngineError(kInvalidSessionIdCode, lock_name_);
    }
    try {
        OpenCurrentLockFile();
        CompleteShortHeader();
        ReadHeader();
        if (header_.Magic != kLockFileMagic || header_.Version != kLockFileVersion) {
            RaiseEngineError(kMsgLockFileInvalid, lock_name_);
        }
        last_seen_counter_ = 0;
        // The moves file before the sweep: the owner's recovery of a dead
        // writer may cut it back.
        OpenMovesFile();
        // The owner hears of the dead as soon as their entries are cleared:
        // a failure further on must not lose them, for their entries are
        // gone and nobody would find them again.
        NotifyDeadSessions(SweepDeadSessions());
        // This session reads on from here, after whatever that recovery did:
        // a position taken before a cut would skip the moves written next.
        moves_position_ = moves_stream_.GetSize();
        if (moves_position_ < 0) RaiseStreamError(moves_stream_);

        const std::vector<TEntry> entries = ReadEntries();
        int32_t slot = static_cast<int32_t>(entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            if (!entries[i].Used()) {
                slot = static_cast<int32_t>(i);
                break;
            }
        }
        if (slot >= INT16_MAX) RaiseEngineError(kMsgLockingError, lock_name_);
        TEntry taken;
        taken.SessionId = session_id_;
        taken.ConnectionName = connection_name_;
        taken.LifeSign = kLifeSignTaken;
        WriteEntry(slot, taken, true);
        header_.EntryCount = std::max<int16_t>(header_.EntryCount, static_cast<int16_t>(slot + 1));
        ++header_.LiveSessions;
        WriteHeader();
        if (!lock_stream_.LockRegion(true, EntryOffset(slot) + kLockEntryLifeSignOffset, 1)) {
            WriteEntry(slot, TEntry{}, false);
            RaiseEngineError(kMsgLockingError, lock_name_);
        }
        entry_ = slot;
        own_ = taken;
    } catch (...) {
        if (entry_ >= 0) {
            // Best effort: the entry would otherwise wait for the next sweep.
            try {
                WriteEntry(entry_, TEntry{}, false);
                header_.LiveSessions = std::max<int16_t>(header_.LiveSessions - 1, 0);
                WriteHeader();
            } catch (const std::exception&) {
            }
        }
        CloseStreams();
        entry_ = -1;
        own_ = TEntry{};
        throw;
    }
    ReleaseMutex();
}

void TZadLockFile::Close() {
    if (entry_ < 0) {
        CloseStreams();
        return;
    }
    std::exception_ptr failure;
    try {
        // The last session deletes the file: only while it is still named.
        if (mutex_depth_ == 0) name_check_due_ = true;
        AcquireMutex();
        if (own_.HeldLock == kTableLockWrite) {
            // Leaving with the write lock releases it: the others refresh
            // as after any write.
            ++header_.ChangeCounter;
            WriteHeader();
        }
        lock_stream_.UnlockRegion(true, EntryOffset(entry_) + kLockEntryLifeSignOffset, 1);
        WriteEntry(entry_, TEntry{}, false);
        own_ = TEntry{};
        entry_ = -1;
        // Counts the sessions without this one (the header's lock state too,
        // should it still hold a lock) and tells of any that died.
        NotifyDeadSessions(SweepDeadSessions());
        const bool last = header_.LiveSessions < 1;
        // Every session closes the moves file under the mutex, so the last
        // one finds nobody holding it.
        moves_stream_.Close();
        if (last) {
            file_system_->DeleteFile(moves_name_);
            // Still under the mutex: whoever opened the lock file and waits
            // for the mutex finds, once it has it, that the name no longer
            // leads to its file, and opens the name again.
            file_system_->DeleteHeldFile(lock_stream_.Handle(), lock_name_);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Closing the lock file releases the mutex with the handle, so a session
    // that was not the last never holds the file open outside the mutex.
    CloseStreams();
    entry_ = -1;
    own_ = TEntry{};
    if (failure) std::rethrow_exception(failure);
}

// ---- Dead sessions ---------------------------------------------------------

TZadDeadSessions TZadLockFile::SweepDeadSessions() {
    const int64_t size = lock_stream_.GetSize();
    if (size < 0) RaiseStreamError(lock_stream_);
    bool headerChanged = header_.EntryCount < 0;
    int32_t count = std::max<int16_t>(header_.EntryCount, 0);
    if (size < EntryOffset(count)) {
        // Cut in the middle of an entry: that entry is lost, and the file
        // ends after the last whole one.
        count = static_cast<int32_t>((size - kLockHeaderSize) / kLockEntrySize);
        held_size_ = -1;
        if (lock_stream_.SetSize(EntryOffset(count)) != 0) RaiseStreamError(lock_stream_);
        headerChanged = true;
    }
    header_.EntryCount = static_cast<int16_t>(count);
    const std::vector<TEntry> entries = ReadEntries();

    // Count first, clear afterwards: a conflict (109) leaves every entry as
    // it was.
    std::vector<bool> alive(entries.size(), false);
    int16_t live = 0;
    int16_t waiting = 0;
    int16_t writers = 0;
    int16_t readers = 0;
    bool writer = false;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        if (!e.Used()) continue;
        const auto n = static_cast<int32_t>(i);
        alive[i] = n == entry_ ||
                   lock_stream_.IsRegionLocked(EntryOffset(n) + kLockEntryLifeSignOffset, 1);
        if (!alive[i]) continue;
        ++live;
        if (e.WaitingFor != kTableLockNone) ++waiting;
        if (e.WaitingFor == kTableLockWrite) ++writers;
        if (e.HeldLock == kTableLockRead) {
            if (writer) RaiseEngineError(kMsgNetworkError, AnsiString(kReadWriteConflict));
            ++readers;
        } else if (e.HeldLock == kTableLockWrite) {
            if (writer || readers > 0) {
                RaiseEngineError(kMsgNetworkError, AnsiString(kReadWriteConflict));
            }
            writer = true;
        }
    }
    TZadDeadSessions dead;
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        if (!e.Used() || alive[i]) continue;
        if (e.HeldLock == kTableLockWrite) {
            // Its changes may have reached the files before it died: every
            // session refreshes as after any write.
            ++header_.ChangeCounter;
            headerChanged = true;
        }
        TZadDeadSession d;
        d.Entry = static_cast<int32_t>(i);
        d.SessionId = e.SessionId;
        d.ConnectionName = e.ConnectionName;
        d.HeldLock = e.HeldLock;
        d.WaitingFor = e.WaitingFor;
        d.LockedRecord = e.LockedRecord;
        WriteEntry(d.Entry, TEntry{}, false);
        dead.push_back(std::move(d));
    }
    const int16_t state = writer ? -1 : readers;
    if (headerChanged || state != header_.LockState || waiting != header_.WaitingSessions ||
        writers != header_.WaitingWriters || live != header_.LiveSessions) {
        header_.LockState = state;
        header_.WaitingSessions = waiting;
        header_.WaitingWriters = writers;
        header_.LiveSessions = live;
        WriteHeader();
    }
    return dead;
}

void TZadLockFile::NotifyDeadSessions(const TZadDeadSessions& dead) {
    if (!dead.empty() && handler_ != nullptr) handler_->DeadSessionsFound(*this, dead);
}

bool TZadLockFile::CleanDeadSessions() {
    TMutexGuard guard(*this);
    const TZadDeadSessions dead = SweepDeadSessions();
    NotifyDeadSessions(dead);
    return !dead.empty();
}

bool TZadLockFile::IsOnlySession() {
    if (mutex_depth_ == 0) name_check_due_ = true;
    AcquireMutex();
    try {
        CleanDeadSessions();
    } catch (...) {
        ReleaseMutex();
        throw;
    }
    if (header_.LiveSessions == 1) return true;
    ReleaseMutex();
    return false;
}

// ---- Table and record locks ------------------------------------------------

uint32_t TZadLockFile::NextTicket() {
    uint32_t last = 0;
    bool any = false;
    const std::vector<TEntry> entries = ReadEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        if (static_cast<int32_t>(i) == entry_ || !e.Used() || !e.WaitsInLine()) continue;
        if (!any || TicketBefore(last, e.Ticket)) last = e.Ticket;
        any = true;
    }
    return last + 1 == 0 ? 1 : last + 1;
}

bool TZadLockFile::FirstInLine() {
    // Asked afresh: first only when nobody waits for the write lock (the
    // header tells without a look at the entries).
    if (!own_.WaitsInLine()) return header_.WaitingWriters <= 0;
    const std::vector<TEntry> entries = ReadEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        const TEntry& e = entries[i];
        if (static_cast<int32_t>(i) == entry_ || !e.Used() || !e.WaitsInLine()) continue;
        if (TicketBefore(e.Ticket, own_.Ticket)) return false;
    }
    return true;
}

bool TZadLockFile::Grant(uint8_t kind) {
    if (kind == kTableLockRead) {
        if (own_.HeldLock == kTableLockRead) return true;
        if (own_.HeldLock != kTableLockNone) return false;
        if (header_.LockState < 0 || header_.WaitingWriters > 0) return false;
        own_.HeldLock = kTableLockRead;
        ++header_.LockState;
        return true;
    }
    if (kind != kTableLockWrite) return false;
    // The only reader steps up at once: the writers in line wait for its
    // read lock anyway, and it would wait for them.
    const bool upgrade = own_.HeldLock == kTableLockRead && header_.LockState == 1;
    const bool fresh =
        own_.HeldLock == kTableLockNone && header_.LockState == 0 && FirstInLine();
    if (!fresh && !upgrade) return false;
    own_.HeldLock = kTableLockWrite;
    header_.LockState = -1;
    return true;
}

bool TZadLockFile::TryGrant(uint8_t kind) {
    // A repeated read request: held already, nothing to write.
    if (kind == kTableLockRead && own_.HeldLock == kTableLockRead) return true;
    if (!Grant(kind)) return false;
    WriteOwnEntry();
    WriteHeader();
    return true;
}

bool TZadLockFile::LockTable(uint8_t kind, bool noWait) {
    if (kind != kTableLockRead && kind != kTableLockWrite) return false;
    TMutexGuard guard(*this);
    // Refused: whether the refusal stands is asked of the life signs at
    // once. A holder (or a waiting writer) that died went with its byte
    // lock; its entry is cleared and its table recovered in this hold, so
    // nobody waits for a session that no longer exists. A live holder's
    // lock stands.
    bool granted = TryGrant(kind) || SweptAndGranted(kind);
    if (granted || noWait) return granted;

    // A writer takes its place at the end of the line.
    own_.WaitingFor = kind;
    if (kind == kTableLockWrite) own_.Ticket = NextTicket();
    WriteOwnEntry();
    ++header_.WaitingSessions;
    if (kind == kTableLockWrite) ++header_.WaitingWriters;
    WriteHeader();
    try {
        // A try is kRetryDelayMs long. The writer first in line looks every
        // kFirstInLineDelayMs within it: the table is its own as soon as the
        // holder lets go, and each turn of the line costs the time from the
        // release to that look.
        uint32_t spent = 0;
        for (int32_t i = 1; i <= wait_tries_ && !granted;) {
            const uint32_t pause = kind == kTableLockWrite && FirstInLine()
                                       ? kFirstInLineDelayMs
                                       : kRetryDelayMs - spent;
            ReleaseMutex();
            SleepMilliseconds(pause);
            AcquireMutex();
            granted = Grant(kind);
            spent += pause;
            if (spent < kRetryDelayMs) continue;
            spent = 0;
            // A holder (or a writer before this one in line) that dies
            // while this session waits is found within a few tries, not at
            // the end of the wait.
            if (!granted && i % kLifeSignTries == 0) {
                CleanDeadSessions();
                granted = Grant(kind);
            }
            ++i;
        }
        if (!granted) {
            ++waits_run_out_;
            CleanDeadSessions();
            granted = Grant(kind);
        }
    } catch (...) {
        // The wait ends here too: a waiting writer left in the file would
        // keep every reader out, and the writers behind it, for as long as
        // this session lives.
        try {
            if (mutex_depth_ == 0) AcquireMutex();
            StopWaiting(kind);
        } catch (const std::exception&) {
            // The first failure is the one to report.
        }
        throw;
    }
    // Written with the grant: the entry (holding, waiting no more), then
    // the header.
    StopWaiting(kind);
    return granted;
}

bool TZadLockFile::SweptAndGranted(uint8_t kind) {
    // The sweep also recounts the header from the live entries: a session
    // that died between writing its entry and the header can leave a lock
    // state or a waiting writer counted that nobody holds.
    CleanDeadSessions();
    return TryGrant(kind);
}

bool TZadLockFile::WriterWaiting() {
    if (mutex_depth_ > 0) return header_.WaitingWriters > 0;
    // Bytes 20..21: waiting writers.
    uint8_t bytes[2];
    if (!lock_stream_.IsOpen() ||
        file_system_->ReadAt(lock_stream_.Handle(), bytes, kWaitingWritersOffset, 2) != 2) {
        return false;
    }
    return static_cast<int16_t>(TzfMemory::ReadWord(bytes, 0)) > 0;
}

void TZadLockFile::StopWaiting(uint8_t kind) {
    own_.WaitingFor = kTableLockNone;
    own_.Ticket = 0;
    WriteOwnEntry();
    header_.WaitingSessions = std::max<int16_t>(header_.WaitingSessions - 1, 0);
    if (kind == kTableLockWrite) {
        header_.WaitingWriters = std::max<int16_t>(header_.WaitingWriters - 1, 0);
    }
    WriteHeader();
}

void TZadLockFile::UnlockTable(uint8_t kind, bool keep) {
    TMutexGuard guard(*this);
    // Releasing what this session does not hold would corrupt the counts
    // every session relies on.
    if (kind == kTableLockNone || own_.HeldLock != kind) return;
    own_.HeldLock = kTableLockNone;
    if (kind == kTableLockRead) {
        header_.LockState = std::max<int16_t>(header_.LockState - 1, 0);
    } else {
        header_.LockState = 0;
        ++header_.ChangeCounter;
        // This session's own change is nothing it must refresh for.
        last_seen_counter_ = header_.ChangeCounter;
    }
    if (keep) {
        own_.HeldLock = kTableLockRead;
        ++header_.LockState;
    }
    // The header (with the counter a writer moves) goes first: a session
    // that dies between the two writes still holds the write lock in its
    // entry, and the sweep that clears it moves the counter again. The other
    // way round, its entry would hold nothing and the counter would never
    // tell the others that the files changed.
    WriteHeader();
    WriteOwnEntry();
}

bool TZadLockFile::CounterMoved() {
    TMutexGuard guard(*this);
    ReadHeader();
    return HasChanged();
}

void TZadLockFile::AdvanceChangeCounter() {
    TMutexGuard guard(*this);
    ++header_.ChangeCounter;
    WriteHeader();
}

bool TZadLockFile::NoOtherHolds(int32_t recordNo) {
    const std::vector<TEntry> entries = ReadEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        if (static_cast<int32_t>(i) == entry_) continue;
        if (entries[i].Used() && entries[i].LockedRecord == recordNo) return false;
    }
    return true;
}

bool TZadLockFile::TryLockRecordOnce(int32_t recordNo) {
    if (!NoOtherHolds(recordNo)) return false;
    own_.LockedRecord = recordNo;
    WriteOwnEntry();
    return true;
}

bool TZadLockFile::TryLockRecord(int32_t recordNo) {
    TMutexGuard guard(*this);
    return SweptIfNot([&] { return TryLockRecordOnce(recordNo); });
}

bool TZadLockFile::NoOtherHoldsAtAGlance(int32_t recordNo) {
    // As many entries as the file counted last time, read in one call
    // without the mutex: a holder's entry is written whole by one call, so
    // a read sees it before or after, and a record number read half written
    // is either not this one or reads as held (the mutex decides then).
    const int32_t count = std::max<int16_t>(header_.EntryCount, 0);
    const int64_t want = EntryOffset(std::max<int32_t>(count, entry_ + 1));
    if (mutex_depth_ > 0 || !lock_stream_.IsOpen() || want > kMaxHeldBytes) return false;
    std::vector<uint8_t> bytes(static_cast<size_t>(want));
    const int32_t got = file_system_->ReadAt(lock_stream_.Handle(), bytes.data(), 0,
                                             static_cast<int32_t>(want));
    if (got != want) return false;
    const THeader header = DecodeHeader(bytes.data());
    if (header.Magic != kLockFileMagic || header.EntryCount > count) return false;
    for (int32_t i = 0; i < header.EntryCount; ++i) {
        if (i == entry_) continue;
        const TEntry entry = DecodeEntry(bytes.data() + EntryOffset(i));
        if (entry.Used() && entry.LockedRecord == recordNo) return false;
    }
    return true;
}

bool TZadLockFile::IsRecordFree(int32_t recordNo) {
    // The check tells the caller what the file held at one moment; the
    // mutex makes that moment no surer. Only a record seen held (perhaps by
    // a dead session, which the sweep below clears) takes the full way.
    if (own_.LockedRecord == 0 && NoOtherHoldsAtAGlance(recordNo)) return true;
    TMutexGuard guard(*this);
    if (own_.LockedRecord != 0) {
        if (!TryLockRecord(recordNo)) return false;
        UnlockRecord();
        return true;
    }
    return SweptIfNot([&] { return NoOtherHolds(recordNo); });
}

void TZadLockFile::UnlockRecord() {
    TMutexGuard guard(*this);
    own_.LockedRecord = 0;
    WriteOwnEntry();
}

void TZadLockFile::MoveRecordLocks(int32_t oldNo, int32_t newNo) {
    TMutexGuard guard(*this);
    std::vector<TEntry> entries = ReadEntries();
    for (size_t i = 0; i < entries.size(); ++i) {
        TEntry& e = entries[i];
        if (!e.Used() || e.LockedRecord != oldNo) continue;
        e.LockedRecord = newNo;
        WriteEntry(static_cast<int32_t>(i), e, false);
        if (static_cast<int32_t>(i) == entry_) own_.LockedRecord = newNo;
    }
}

void TZadLockFile::SetIndexListCount(uint16_t count) {
    TMutexGuard guard(*this);
    header_.IndexListCount = count;
    WriteHeader();
}

TZadLockInfo TZadLockFile::GetLockInfo() {
    TMutexGuard guard(*this);
    TZadLockInfo info;
    info.EntryCount = header_.EntryCount;
    info.LiveSessions = header_.LiveSessions;
    info.LockState = header_.LockState;
    info.WaitingSessions = header_.WaitingSessions;
    info.WaitingWriters = header_.WaitingWriters;
    info.ChangeCounter = static_cast<uint32_t>(header_.ChangeCounter);
    for (const TEntry& e : ReadEntries()) {
        TZadLockInfoEntry item;
        item.ConnectionName = e.ConnectionName;
        item.SessionId = e.SessionId;
        item.Used = e.Used();
        item.Lock = e.HeldLock == kTableLockRead ? 1 : e.HeldLock == kTableLockWrite ? -1 : 0;
        item.LockedRecord = e.LockedRecord;
        info.Entries.push_back(std::move(item));
    }
    return info;
}

// ---- Moves file ------------------------------------------------------------

void TZadLockFile::AppendMove(int32_t oldNo, int32_t newNo) {
    // Under the mutex: a writer appends its moves in the same hold that makes
    // its flush final, and a recovery that cuts the file back holds it too.
    TMutexGuard guard(*this);
    const int64_t end = moves_stream_.GetSize();
    if (end < 0) RaiseStreamError(moves_stream_);
    uint8_t bytes[kMoveRecordSize];
    TzfMemory::WriteInteger(bytes, 0, newNo);
    TzfMemory::WriteInteger(bytes, 4, oldNo);
    if (moves_stream_.Write(kMoveRecordSize, bytes, end, false) != 0) {
        RaiseStreamError(moves_stream_);
    }
    // This session's clients followed the move when it was made: it reads
    // past its own entries.
    if (moves_position_ >= end) {
        moves_position_ = end + kMoveRecordSize;
    } else {
        own_moves_.push_back(end);
    }
}

int64_t TZadLockFile::MovesFileSize() {
    const int64_t size = moves_stream_.GetSize();
    if (size < 0) RaiseStreamError(moves_stream_);
    return size;
}

bool TZadLockFile::ReadNextMove(int32_t& oldNo, int32_t& newNo) {
    const int64_t end = moves_stream_.GetSize();
    if (end < 0) RaiseStreamError(moves_stream_);
    // A recovery cut the file back below what this session had read: those
    // moves were undone with the flush that wrote them.
    if (moves_position_ > end) moves_position_ = end;
    std::erase_if(own_moves_, [&](int64_t at) { return at < moves_position_ || at >= end; });
    while (!own_moves_.empty() && own_moves_.front() == moves_position_) {
        own_moves_.erase(own_moves_.begin());
        moves_position_ += kMoveRecordSize;
    }
    if (moves_position_ + kMoveRecordSize > end) return false;
    uint8_t bytes[kMoveRecordSize];
    if (moves_stream_.Read(kMoveRecordSize, bytes, moves_position_, false) != 0) {
        RaiseStreamError(moves_stream_);
    }
    newNo = TzfMemory::ReadInteger(bytes, 0);
    oldNo = TzfMemory::ReadInteger(bytes, 4);
    moves_position_ += kMoveRecordSize;
    return true;
}

void ReadRecordMoves(TZadLockFile& lockFile, IRecordMoveListener& listener) {
    lockFile.SetLastSeenCounter(lockFile.ChangeCounter());
    int32_t oldNo = 0;
    int32_t newNo = 0;
    while (lockFile.ReadNextMove(oldNo, newNo)) {
        if (oldNo <= 0 || newNo <= 0) {
            RaiseEngineError(kMsgUnknownError, lockFile.MovesFileName());
        }
        listener.RecordMoved(newNo, oldNo);
    }
}

}  // namespace zad
