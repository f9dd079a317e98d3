#pragma once
// A file system for failure and crash tests. It hands every call to the file
// system it wraps, and besides:
// - counts the calls that change files: writes, set size, create, delete
//   (also of a held file), rename and sync;
// - fails the calls a test chooses (reads and opens too), as the wrapped
//   file system would fail them: -1 handles and counts, false, or the
//   exception SetFileSize raises;
// - for crash tests, kills its own process with SIGKILL just before the
//   k-th changing call, or, when that call is a write, after writing the
//   first half of its bytes (a torn write). A process killed so leaves its
//   files as a crash would.
//
// Safe to use from several threads; the counting is one sequence for all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/forwarding_file_system.h"

namespace testsupport {

enum class FsCall : uint8_t {
    kRead,
    kOpen,
    // The changing calls, which are counted:
    kWrite,
    kSetSize,
    kCreate,
    kDelete,
    kRename,
    kSync,
    // Naming a file made unnamed (CreateUnnamedFile counts as a create).
    kPublish,
};

const char* FsCallName(FsCall kind);

struct FsCallInfo {
    FsCall Kind = FsCall::kRead;
    // The file's name as it was opened or created (for a rename the old one).
    rtl::AnsiString Name;
    // The number of this changing call, from 1; 0 for reads and opens.
    int64_t Number = 0;
    int64_t Offset = 0;
    int32_t Count = 0;
};

class FaultFileSystem : public ForwardingFileSystem {
public:
    using Chooser = std::function<bool(const FsCallInfo&)>;

    explicit FaultFileSystem(std::unique_ptr<zad::TzfFileSystem> inner);
    // REQUIRES: inner outlives this object.
    explicit FaultFileSystem(zad::TzfFileSystem& inner);

    // Changing calls so far.
    int64_t ChangingCalls() const { return changing_.load(); }
    // With recording on, every changing call is kept as "<number> <kind> <name>".
    void SetRecording(bool on);
    std::vector<std::string> Recorded() const;

    // Every call for which chooser answers true fails with the error code
    // (Windows numbering). An empty chooser fails nothing.
    void FailWhen(Chooser chooser, int32_t error = 112);
    // Dies before changing call k (k >= 1); halfway: a write k is cut after
    // half of its bytes (other calls die before they run).
    void KillAt(int64_t k, bool halfway);

    // zad::TzfFileSystem: the calls counted, failed or cut.
    int32_t CreateFile(const rtl::AnsiString& name) override;
    int32_t OpenFile(const rtl::AnsiString& name, int32_t mode) override;
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override;
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    // A run is one read or write (one call of the system underneath), of
    // its joined count; a run cut halfway writes the first half of its bytes.
    int32_t ReadRunAt(int32_t handle, const zad::TzfReadPiece* pieces, int32_t count,
                      int64_t offset) override;
    int32_t WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override;
    void SetFileSize(int32_t handle, int64_t size) override;
    void CloseFile(int32_t handle) override;
    bool DeleteFile(const rtl::AnsiString& name) override;
    bool RenameFile(const rtl::AnsiString& oldName, const rtl::AnsiString& newName) override;
    bool DeleteHeldFile(int32_t handle, const rtl::AnsiString& name) override;
    bool SyncFile(int32_t handle, bool folderToo) override;
    // A sync, named after the name whose folder it syncs.
    bool SyncFolder(int32_t handle, const rtl::AnsiString& name) override;
    // Counted as a create of the name; the handle is known by the name.
    int32_t CreateUnnamedFile(const rtl::AnsiString& name) override;
    // With sync a sync of the file first (counted as one), then the naming,
    // the folder's sync included, as one changing call.
    bool PublishFile(int32_t handle, const rtl::AnsiString& name, int64_t length, bool sync,
                     bool folderToo) override;

private:
    enum class Verdict : uint8_t { kRun, kFail, kCutHalfway };
    // Numbers the call when it changes files, records it, dies when it is
    // the one to die before, and answers what to do with it.
    Verdict Enter(FsCallInfo& info);
    rtl::AnsiString NameOf(int32_t handle);
    [[noreturn]] static void Die();

    std::atomic<int64_t> changing_{0};
    mutable std::mutex mutex_;  // names_, recorded_, chooser_, the kill settings
    std::map<int32_t, rtl::AnsiString> names_;
    bool recording_ = false;
    std::vector<std::string> recorded_;
    Chooser chooser_;
    int32_t error_ = 112;
    int64_t kill_at_ = 0;
    bool kill_halfway_ = false;
};

}  // namespace testsupport
