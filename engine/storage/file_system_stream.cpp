/*
 * Carries the reads, writes, resizes and locks of one named file to a file system and turns each
 * outcome into the stream's own code. The handle is opened on demand: a failed transfer may drop
 * it, and the next operation that calls EnsureOpen gets a new one from the stored name and mode.
 * The lock count and the count of held regions decide whether it may be dropped. The region calls
 * and Unlock use the handle as it stands, so they need it open already.
 */
#include "engine/storage/file_system_stream.h"

#include <random>

#include "engine/storage/os_error.h"
#include "engine/storage/os_file.h"
#include "platform/rtl/exceptions.h"

namespace zad {
namespace {

// The pause between two tries of Lock: 100 ms plus up to 99 ms at random, so
// that waiting processes do not retry in step.
constexpr uint32_t kLockPauseMs = 100;
constexpr uint32_t kLockPauseSpreadMs = 100;

// One generator per thread needs no locking; seeding it from random_device lets processes draw
// different pauses.
uint32_t LockPause() {
    thread_local std::minstd_rand rng(std::random_device{}());
    return kLockPauseMs + static_cast<uint32_t>(rng() % kLockPauseSpreadMs);
}

}  // namespace

void TzfFileSystemStream::SetFileName(const AnsiString& name) {
    file_name_ = name.substr(0, kMaxFileNameLength);
}

int16_t TzfFileSystemStream::Open(const AnsiString& name, uint8_t mode) {
    SetFileName(name);
    mode_ = mode;
    return Reopen();
}

int16_t TzfFileSystemStream::CreateNew(const AnsiString& name, uint8_t mode) {
    SetFileName(name);
    mode_ = mode;
    // The old handle would leak, and hold the file against its own creation.
    Close();
    const int32_t created = file_system_->CreateFile(file_name_);
    if (created < 0) {
        error_code_ = kStreamWriteFailed;
        return Status();
    }
    // CreateFile opens for reading and writing whatever the mode says, so its handle is given up
    // and Reopen applies the access and sharing of mode_.
    file_system_->CloseFile(created);
    return Reopen();
}

// Closing a stream that has no handle leaves the last error code in place.
int16_t TzfFileSystemStream::Close() {
    if (handle_ >= 0) {
        file_system_->CloseFile(handle_);
        error_code_ = kStreamOk;
        handle_ = kInvalidFileHandle;
        held_regions_ = 0;  // they went with the handle
    }
    return 0;
}

int16_t TzfFileSystemStream::Reopen() {
    if (handle_ >= 0) {
        file_system_->CloseFile(handle_);
        held_regions_ = 0;
    }
    handle_ = file_system_->OpenFile(file_name_, mode_);
    if (handle_ < 0) {
        // Any negative result becomes exactly kInvalidFileHandle, the value EnsureOpen compares
        // with.
        handle_ = kInvalidFileHandle;
        error_code_ = kStreamOpenFailed;
    } else {
        error_code_ = kStreamOk;
    }
    return Status();
}

// The result of Reopen is not passed on: Read, Write and GetSize test IsOpen afterwards and answer
// with the code it left.
void TzfFileSystemStream::EnsureOpen() {
    if (handle_ == kInvalidFileHandle) Reopen();
}

void TzfFileSystemStream::DropHandleAfterFailure() {
    if (HoldsLocks()) return;
    file_system_->CloseFile(handle_);
    handle_ = kInvalidFileHandle;
}

int16_t TzfFileSystemStream::Read(int32_t count, void* buffer, int64_t offset, bool decrypt) {
    EnsureOpen();
    if (!IsOpen()) return Status();
    const int32_t read = file_system_->ReadAt(handle_, buffer, offset, count);
    // Anything short of count is an error, the file's end included: asking for 512 bytes where 100
    // remain answers -2, and the buffer is not decrypted.
    if (read == count) {
        if (decrypt && encryption_ != nullptr && count > 0) {
            encryption_->Decrypt(buffer, static_cast<size_t>(count));
        }
        error_code_ = kStreamOk;
    } else if (file_system_->GetLastErrorCode() == kWinErrorLockViolation) {
        // A locked region says nothing against the handle, so it stays open for a later try.
        error_code_ = kStreamLocked;
    } else {
        DropHandleAfterFailure();
        error_code_ = kStreamReadFailed;
    }
    return Status();
}

int16_t TzfFileSystemStream::Write(int32_t count, const void* buffer, int64_t offset,
                                   bool encrypt) {
    EnsureOpen();
    if (!IsOpen()) return Status();
    const void* bytes = buffer;
    // Encryption works in place on the copy and keeps its length, so the count written can be
    // compared with count below.
    if (encrypt && encryption_ != nullptr && count > 0) {
        const auto* source = static_cast<const uint8_t*>(buffer);
        buffer_.assign(source, source + count);
        encryption_->Encrypt(buffer_.data(), buffer_.size());
        bytes = buffer_.data();
    }
    const int32_t written = file_system_->WriteAt(handle_, bytes, offset, count);
    if (written == count) {
        error_code_ = kStreamOk;
    } else if (file_system_->GetLastErrorCode() == kWinErrorLockViolation) {
        error_code_ = kStreamLocked;
    } else {
        DropHandleAfterFailure();
        error_code_ = kStreamWriteFailed;
    }
    return Status();
}

int16_t TzfFileSystemStream::WriteUnencrypted(int32_t count, const void* buffer, int64_t offset) {
    return Write(count, buffer, offset, false);
}

int64_t TzfFileSystemStream::GetSize() {
    EnsureOpen();
    // A failed open leaves code 1, so the answer is -1; callers must take a negative size as an
    // error.
    if (!IsOpen()) return -static_cast<int64_t>(error_code_);
    return file_system_->GetFileSize(handle_);
}

int16_t TzfFileSystemStream::SetSize(int64_t size) {
    EnsureOpen();
    // SetFileSize has no result and reports failure by raising; the exception ends here and
    // callers see only the status -3.
    try {
        file_system_->SetFileSize(handle_, size);
        error_code_ = kStreamOk;
    } catch (const rtl::Exception&) {
        error_code_ = kStreamWriteFailed;
    }
    return Status();
}

int16_t TzfFileSystemStream::Delete() {
    error_code_ = file_system_->DeleteFile(file_name_) ? kStreamOk : kStreamWriteFailed;
    return Status();
}

int16_t TzfFileSystemStream::Lock() {
    error_code_ = kStreamOk;
    EnsureOpen();
    // Counted before the first try, so DropHandleAfterFailure sees the lock as held and a failed
    // Lock still needs its Unlock.
    ++lock_count_;
    if (lock_count_ > 1) return 1;
    for (int32_t failures = 0;;) {
        const auto result =
            static_cast<int16_t>(file_system_->LockRegion(handle_, LocksExclusively(), 0, 1));
        if (result < 0) {
            error_code_ = kStreamLockError;
            return Status();
        }
        if (result != 0) return result;
        // Only a result of 0 is tried again. The last try returns without a pause, so the default
        // 1001 tries make 1000 pauses, 100 to 199 seconds in all.
        if (++failures >= lock_attempts_) {
            error_code_ = kStreamLocked;
            return Status();
        }
        Delay(LockPause());
    }
}

// The lock kind is worked out from mode_ again, so the mode must not change between Lock and the
// Unlock that releases byte 0.
void TzfFileSystemStream::Unlock() {
    --lock_count_;
    if (lock_count_ == 0) file_system_->UnlockRegion(handle_, LocksExclusively(), 0, 1);
}

bool TzfFileSystemStream::LockRegion(bool exclusive, int64_t offset, int64_t length) {
    // The file system takes an exclusive end: offset 10 and length 5 lock bytes 10 to 14.
    const bool locked = file_system_->LockRegion(handle_, exclusive, offset, offset + length) == 1;
    if (locked) ++held_regions_;
    return locked;
}

int32_t TzfFileSystemStream::UnlockRegion(bool exclusive, int64_t offset, int64_t length) {
    const int32_t result = file_system_->UnlockRegion(handle_, exclusive, offset, offset + length);
    // Close and Reopen set the count to 0, so a later release must not take it below that.
    if (result == 1 && held_regions_ > 0) --held_regions_;
    return result;
}

// Tests by taking an exclusive lock and releasing it at once, which is why held_regions_ is left
// alone. An error while locking also counts as locked.
bool TzfFileSystemStream::IsRegionLocked(int64_t offset, int64_t length) {
    if (file_system_->LockRegion(handle_, true, offset, offset + length) <= 0) return true;
    file_system_->UnlockRegion(handle_, true, offset, offset + length);
    return false;
}

}  // namespace zad
