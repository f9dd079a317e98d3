/*
 * Puts one checkpoint, Enter, in front of the calls that read, open or change files. Such a method
 * describes its call in an FsCallInfo and follows the verdict: run it on inner_, report a failure
 * without running it, or write half and die. Handles are turned back into names through names_,
 * which creating and opening fill and CloseFile clears. Calls not overridden here, such as region
 * locks and CreateDir, pass through without a number. mutex_ guards the shared state and is
 * released before the file operation itself runs.
 */
#include "tests/support/fault_file_system.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "platform/rtl/exceptions.h"

namespace testsupport {

const char* FsCallName(FsCall kind) {
    switch (kind) {
        case FsCall::kRead:
            return "read";
        case FsCall::kOpen:
            return "open";
        case FsCall::kWrite:
            return "write";
        case FsCall::kSetSize:
            return "set-size";
        case FsCall::kCreate:
            return "create";
        case FsCall::kDelete:
            return "delete";
        case FsCall::kRename:
            return "rename";
        case FsCall::kSync:
            return "sync";
        case FsCall::kPublish:
            return "publish";
    }
    // The switch has no default, so a compiler can warn when a new FsCall lacks a name; a value
    // outside the enumerators ends here.
    return "?";
}

FaultFileSystem::FaultFileSystem(std::unique_ptr<zad::TzfFileSystem> inner)
    : ForwardingFileSystem(std::move(inner)) {}

FaultFileSystem::FaultFileSystem(zad::TzfFileSystem& inner) : ForwardingFileSystem(inner) {}

// Switching recording off keeps the entries already in recorded_.
void FaultFileSystem::SetRecording(bool on) {
    std::lock_guard guard(mutex_);
    recording_ = on;
}

std::vector<std::string> FaultFileSystem::Recorded() const {
    std::lock_guard guard(mutex_);
    return recorded_;
}

// The chooser runs inside Enter with mutex_ held. It must not call FailWhen, KillAt, Recorded or a
// checked file method of this object, because the mutex is not recursive; ChangingCalls is fine,
// as it only reads an atomic.
void FaultFileSystem::FailWhen(Chooser chooser, int32_t error) {
    std::lock_guard guard(mutex_);
    chooser_ = std::move(chooser);
    error_ = error;
}

// k is counted from the object's first changing call, not from now: after 5 such calls, KillAt(7,
// false) strikes at the second one to come. The initial 0 matches no call, since numbers start at
// 1.
void FaultFileSystem::KillAt(int64_t k, bool halfway) {
    std::lock_guard guard(mutex_);
    kill_at_ = k;
    kill_halfway_ = halfway;
}

void FaultFileSystem::Die() {
    // No destructor, no buffer flush, no atexit: as if the power went.
    kill(getpid(), SIGKILL);
    // Keeps the noreturn promise should control get past kill before the signal ends the process.
    for (;;) pause();
}

// Takes mutex_ itself, so it is called before Enter and not under the lock. An unknown handle
// gives an empty name. A rename leaves names_ alone, so an open handle is still reported under its
// old name.
rtl::AnsiString FaultFileSystem::NameOf(int32_t handle) {
    std::lock_guard guard(mutex_);
    const auto it = names_.find(handle);
    return it == names_.end() ? rtl::AnsiString() : it->second;
}

// Numbering, recording and the kill test happen under one lock, so the recorded order is the order
// of the numbers even with several threads. A call that then fails keeps its number and its
// record.
FaultFileSystem::Verdict FaultFileSystem::Enter(FsCallInfo& info) {
    const bool changing = info.Kind != FsCall::kRead && info.Kind != FsCall::kOpen;
    std::lock_guard guard(mutex_);
    if (changing) {
        info.Number = ++changing_;
        if (recording_) {
            recorded_.push_back(std::to_string(info.Number) + " " + FsCallName(info.Kind) + " " +
                                info.Name);
        }
        if (info.Number == kill_at_) {
            // A write of 0 or 1 bytes has no first half to write, so it dies before it runs, like
            // the other kinds.
            if (kill_halfway_ && info.Kind == FsCall::kWrite && info.Count > 1) {
                return Verdict::kCutHalfway;
            }
            Die();
        }
    }
    // Asked after the kill test: a call that is due to die does so even if the chooser would have
    // failed it.
    if (chooser_ && chooser_(info)) {
        // The code is left with the inner file system because GetLastErrorCode is forwarded there.
        inner_->SetError(error_);
        return Verdict::kFail;
    }
    return Verdict::kRun;
}

int32_t FaultFileSystem::CreateFile(const rtl::AnsiString& name) {
    FsCallInfo info{FsCall::kCreate, name};
    if (Enter(info) == Verdict::kFail) return zad::kInvalidFileHandle;
    const int32_t handle = inner_->CreateFile(name);
    if (handle >= 0) {
        std::lock_guard guard(mutex_);
        names_[handle] = name;
    }
    return handle;
}

int32_t FaultFileSystem::OpenFile(const rtl::AnsiString& name, int32_t mode) {
    FsCallInfo info{FsCall::kOpen, name};
    if (Enter(info) == Verdict::kFail) return zad::kInvalidFileHandle;
    const int32_t handle = inner_->OpenFile(name, mode);
    if (handle >= 0) {
        std::lock_guard guard(mutex_);
        names_[handle] = name;
    }
    return handle;
}

int32_t FaultFileSystem::ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) {
    FsCallInfo info{FsCall::kRead, NameOf(handle), 0, offset, count};
    if (Enter(info) == Verdict::kFail) return -1;
    return inner_->ReadAt(handle, buffer, offset, count);
}

int32_t FaultFileSystem::WriteAt(int32_t handle, const void* buffer, int64_t offset,
                                 int32_t count) {
    FsCallInfo info{FsCall::kWrite, NameOf(handle), 0, offset, count};
    switch (Enter(info)) {
        case Verdict::kFail:
            return -1;
        case Verdict::kCutHalfway:
            // Of 5 bytes this writes the first 2, at the offset the whole write would have had.
            inner_->WriteAt(handle, buffer, offset, count / 2);
            Die();
        case Verdict::kRun:
            break;
    }
    return inner_->WriteAt(handle, buffer, offset, count);
}

int32_t FaultFileSystem::ReadRunAt(int32_t handle, const zad::TzfReadPiece* pieces, int32_t count,
                                   int64_t offset) {
    // The chooser sees the sum: pieces of 100 and 28 bytes give one read with Count 128. The sum
    // must fit int32_t, the type of Count.
    int64_t joined = 0;
    for (int32_t i = 0; i < count; ++i) joined += pieces[i].Count;
    FsCallInfo info{FsCall::kRead, NameOf(handle), 0, offset, static_cast<int32_t>(joined)};
    if (Enter(info) == Verdict::kFail) return -1;
    return inner_->ReadRunAt(handle, pieces, count, offset);
}

int32_t FaultFileSystem::WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces, int32_t count,
                                    int64_t offset) {
    int64_t joined = 0;
    for (int32_t i = 0; i < count; ++i) joined += pieces[i].Count;
    FsCallInfo info{FsCall::kWrite, NameOf(handle), 0, offset, static_cast<int32_t>(joined)};
    switch (Enter(info)) {
        case Verdict::kFail:
            return -1;
        case Verdict::kCutHalfway: {
            std::vector<zad::TzfWritePiece> half;
            // Takes whole pieces until the half is used up and shortens the last one. Three pieces
            // of 4 bytes make 12, so left starts at 6: the first gives 4, the second 2, and the
            // third is dropped.
            for (int32_t i = 0, left = info.Count / 2; i < count && left > 0; ++i) {
                half.push_back({pieces[i].Bytes, std::min(pieces[i].Count, left)});
                left -= half.back().Count;
            }
            inner_->WriteRunAt(handle, half.data(), static_cast<int32_t>(half.size()), offset);
            Die();
        }
        case Verdict::kRun:
            break;
    }
    return inner_->WriteRunAt(handle, pieces, count, offset);
}

void FaultFileSystem::SetFileSize(int32_t handle, int64_t size) {
    // Offset carries the new size here and Count stays 0; a chooser that looks at offsets has to
    // check Kind first.
    FsCallInfo info{FsCall::kSetSize, NameOf(handle), 0, size, 0};
    if (Enter(info) == Verdict::kFail) throw rtl::EInOutError("Cannot set end of of file");
    inner_->SetFileSize(handle, size);
}

void FaultFileSystem::CloseFile(int32_t handle) {
    {
        // The name goes before the handle is closed. Once closed, the number may be given to a
        // file another thread opens, and erasing afterwards would drop that file's name.
        std::lock_guard guard(mutex_);
        names_.erase(handle);
    }
    inner_->CloseFile(handle);
}

bool FaultFileSystem::DeleteFile(const rtl::AnsiString& name) {
    FsCallInfo info{FsCall::kDelete, name};
    if (Enter(info) == Verdict::kFail) return false;
    return inner_->DeleteFile(name);
}

bool FaultFileSystem::RenameFile(const rtl::AnsiString& oldName, const rtl::AnsiString& newName) {
    FsCallInfo info{FsCall::kRename, oldName};
    if (Enter(info) == Verdict::kFail) return false;
    return inner_->RenameFile(oldName, newName);
}

bool FaultFileSystem::DeleteHeldFile(int32_t handle, const rtl::AnsiString& name) {
    FsCallInfo info{FsCall::kDelete, name};
    if (Enter(info) == Verdict::kFail) return false;
    return inner_->DeleteHeldFile(handle, name);
}

bool FaultFileSystem::SyncFile(int32_t handle, bool folderToo) {
    FsCallInfo info{FsCall::kSync, NameOf(handle)};
    if (Enter(info) == Verdict::kFail) return false;
    return inner_->SyncFile(handle, folderToo);
}

bool FaultFileSystem::SyncFolder(int32_t handle, const rtl::AnsiString& name) {
    FsCallInfo info{FsCall::kSync, name};
    if (Enter(info) == Verdict::kFail) return false;
    return inner_->SyncFolder(handle, name);
}

int32_t FaultFileSystem::CreateUnnamedFile(const rtl::AnsiString& name) {
    FsCallInfo info{FsCall::kCreate, name};
    if (Enter(info) == Verdict::kFail) return zad::kInvalidFileHandle;
    const int32_t handle = inner_->CreateUnnamedFile(name);
    if (handle >= 0) {
        std::lock_guard guard(mutex_);
        names_[handle] = name;
    }
    return handle;
}

bool FaultFileSystem::PublishFile(int32_t handle, const rtl::AnsiString& name, int64_t length,
                                  bool sync, bool folderToo) {
    // The file's sync as a call of its own, so that a crash test can die
    // between it and the name.
    if (sync && !SyncFile(handle, false)) return false;
    // With sync, the naming has the number after the sync when no other thread comes between: if
    // the sync is call 7, this is call 8, and KillAt(8, false) dies with the file synced but not
    // yet named.
    FsCallInfo info{FsCall::kPublish, name};
    if (Enter(info) == Verdict::kFail) return false;
    // sync is passed as false because SyncFile above has done it; folderToo still goes through, so
    // the folder's sync has no number of its own.
    return inner_->PublishFile(handle, name, length, false, folderToo);
}

}  // namespace testsupport
