#pragma once
// Streams with a sticky error code: the lock file and the redo log read and
// write their files through them.
//
// Every operation that answers a status answers 0 or the negated ErrorCode.
// The codes are the stream's own (TZadStreamError), not the file system's
// Windows codes:
//
//   0  success
//   1  opening the file failed
//   2  fewer bytes read than asked, not because of a lock
//   3  creating, writing, resizing or deleting the file failed
//   6  the file system reported an error while locking
//   9  locked by another process: a read or write met a locked region, or
//      Lock gave up
//
// A stream belongs to one owner and has no lock of its own.

#include <cstdint>
#include <vector>

#include "engine/storage/encryption.h"
#include "engine/storage/file_system.h"

namespace zad {

enum TZadStreamError : int16_t {
    kStreamOk = 0,
    kStreamOpenFailed = 1,
    kStreamReadFailed = 2,
    kStreamWriteFailed = 3,
    kStreamLockError = 6,
    kStreamLocked = 9,
};

class TZadStream {
public:
    virtual ~TZadStream() = default;
    TZadStream(const TZadStream&) = delete;
    TZadStream& operator=(const TZadStream&) = delete;

    int16_t ErrorCode() const { return error_code_; }
    // Not owned; none by default.
    TZadEncryption* Encryption() const { return encryption_; }
    void SetEncryption(TZadEncryption* encryption) { encryption_ = encryption; }

    virtual int16_t Open(const AnsiString& name, uint8_t mode) = 0;
    virtual int16_t CreateNew(const AnsiString& name, uint8_t mode) = 0;
    virtual int16_t Close() = 0;
    virtual int16_t Read(int32_t count, void* buffer, int64_t offset, bool decrypt) = 0;
    virtual int16_t Write(int32_t count, const void* buffer, int64_t offset, bool encrypt) = 0;
    virtual int16_t WriteUnencrypted(int32_t count, const void* buffer, int64_t offset) = 0;
    // The size, or the negated ErrorCode when the file is not open.
    virtual int64_t GetSize() = 0;
    virtual int16_t SetSize(int64_t size) = 0;
    virtual int16_t Delete() = 0;
    // 1 when byte 0 is locked, else -6 or -9.
    virtual int16_t Lock() = 0;
    virtual void Unlock() = 0;
    virtual bool LockRegion(bool exclusive, int64_t offset, int64_t length) = 0;
    virtual int32_t UnlockRegion(bool exclusive, int64_t offset, int64_t length) = 0;
    // True when the region cannot be locked now.
    virtual bool IsRegionLocked(int64_t offset, int64_t length) = 0;

protected:
    TZadStream() = default;

    int16_t Status() const { return static_cast<int16_t>(-error_code_); }

    int16_t error_code_ = kStreamOk;
    TZadEncryption* encryption_ = nullptr;
    // Scratch space for encrypted writes, so the caller's bytes stay as given.
    std::vector<uint8_t> buffer_;
};

// A stream over one file of a file system.
//
// A read or write that fails closes the handle, and the next Read, Write,
// GetSize, SetSize or Lock opens the file again by name and mode. A stream
// that holds locks (Lock, or regions through LockRegion) keeps its handle
// instead: closing it would silently drop the locks, which other processes
// read as the death of this session. It reports the error and stays open.
//
// Destroying the stream does not close its file: owners call Close first.
class TzfFileSystemStream : public TZadStream {
public:
    static constexpr int32_t kMaxFileNameLength = 255;
    // Lock tries byte 0 this many times, pausing 100 to 199 ms between tries.
    static constexpr int32_t kDefaultLockAttempts = 1001;

    // REQUIRES: fileSystem outlives the stream.
    explicit TzfFileSystemStream(TzfFileSystem* fileSystem) : file_system_(fileSystem) {}

    TzfFileSystem* FileSystem() const { return file_system_; }
    int32_t Handle() const { return handle_; }
    const AnsiString& FileName() const { return file_name_; }
    // Cut to 255 characters. Owners may set it before CreateNew or Delete.
    void SetFileName(const AnsiString& name);
    int32_t Mode() const { return mode_; }
    int32_t LockCount() const { return lock_count_; }
    int32_t LockAttempts() const { return lock_attempts_; }
    // At least 1.
    void SetLockAttempts(int32_t attempts) { lock_attempts_ = attempts < 1 ? 1 : attempts; }

    int16_t Open(const AnsiString& name, uint8_t mode) override;
    // Closes an open handle first, then creates the file (emptying it) and
    // opens it in the mode.
    int16_t CreateNew(const AnsiString& name, uint8_t mode) override;
    int16_t Close() override;
    int16_t Read(int32_t count, void* buffer, int64_t offset, bool decrypt) override;
    int16_t Write(int32_t count, const void* buffer, int64_t offset, bool encrypt) override;
    int16_t WriteUnencrypted(int32_t count, const void* buffer, int64_t offset) override;
    int64_t GetSize() override;
    int16_t SetSize(int64_t size) override;
    // Deletes the file by FileName; the handle is not closed first.
    int16_t Delete() override;
    // Locks byte 0, exclusively when the mode has write access. Nested calls
    // count; only the first touches the file. A failed Lock leaves LockCount
    // raised: the caller balances it with Unlock.
    int16_t Lock() override;
    // Releases byte 0 when the count returns to 0.
    void Unlock() override;
    bool LockRegion(bool exclusive, int64_t offset, int64_t length) override;
    int32_t UnlockRegion(bool exclusive, int64_t offset, int64_t length) override;
    bool IsRegionLocked(int64_t offset, int64_t length) override;

    // Closes the handle when open and opens the file again by name and mode.
    int16_t Reopen();
    bool IsOpen() const { return handle_ >= 0; }
    // Reopen when the handle is closed.
    void EnsureOpen();

private:
    bool HoldsLocks() const { return lock_count_ > 0 || held_regions_ > 0; }
    // After a failed read or write: closes the handle unless locks hang on it.
    void DropHandleAfterFailure();
    bool LocksExclusively() const { return (mode_ & kOpenAccessMask) != 0; }

    TzfFileSystem* file_system_;
    int32_t handle_ = kInvalidFileHandle;
    AnsiString file_name_;
    int32_t mode_ = 0;
    int32_t lock_count_ = 0;
    // Regions locked through LockRegion and not yet unlocked.
    int32_t held_regions_ = 0;
    int32_t lock_attempts_ = kDefaultLockAttempts;
};

}  // namespace zad
