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

#include "engine/storage/file_system.h"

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

class FaultFileSystem : public zad::TzfFileSystem {
public:
    using Chooser = std::function<bool(const FsCallInfo&)>;

    explicit FaultFileSystem(std::unique_ptr<zad::TzfFileSystem> inner);
    zad::TzfFileSystem& Inner() { return *inner_; }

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

    // zad::TzfFileSystem
    rtl::AnsiString GetRootPath() override { return inner_->GetRootPath(); }
    int32_t GetTileSize() override { return inner_->GetTileSize(); }
    void SetTileSize(int32_t size) override { inner_->SetTileSize(size); }
    void SetError(int32_t code) override { inner_->SetError(code); }
    void Open() override { inner_->Open(); }
    void Close() override { inner_->Close(); }
    int32_t GetLastErrorCode() override { return inner_->GetLastErrorCode(); }
    int32_t CreateFile(const rtl::AnsiString& name) override;
    int32_t OpenFile(const rtl::AnsiString& name, int32_t mode) override;
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override;
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    int64_t GetFileSize(int32_t handle) override { return inner_->GetFileSize(handle); }
    void SetFileSize(int32_t handle, int64_t size) override;
    bool IsEndOfFile(int32_t handle, int64_t offset) override {
        return inner_->IsEndOfFile(handle, offset);
    }
    void CloseFile(int32_t handle) override;
    int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        return inner_->LockRegion(handle, exclusive, from, to);
    }
    int32_t UnlockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        return inner_->UnlockRegion(handle, exclusive, from, to);
    }
    bool CreateDir(const rtl::AnsiString& name) override { return inner_->CreateDir(name); }
    bool RemoveDir(const rtl::AnsiString& name) override { return inner_->RemoveDir(name); }
    bool FindFirst(const rtl::AnsiString& pattern, int32_t attributes,
                   zad::TzfFindFileRec& rec) override {
        return inner_->FindFirst(pattern, attributes, rec);
    }
    bool FindNext(zad::TzfFindFileRec& rec) override { return inner_->FindNext(rec); }
    void FindClose(zad::TzfFindFileRec& rec) override { inner_->FindClose(rec); }
    bool DeleteFile(const rtl::AnsiString& name) override;
    bool RenameFile(const rtl::AnsiString& oldName, const rtl::AnsiString& newName) override;
    rtl::AnsiString ExpandFileName(const rtl::AnsiString& name) override {
        return inner_->ExpandFileName(name);
    }
    bool EnsureDirectory(const rtl::AnsiString& folder) override {
        return inner_->EnsureDirectory(folder);
    }
    rtl::AnsiString ResolveFileName(const rtl::AnsiString& name) override {
        return inner_->ResolveFileName(name);
    }
    bool IsSameFile(int32_t handle, const rtl::AnsiString& name) override {
        return inner_->IsSameFile(handle, name);
    }
    bool DeleteHeldFile(int32_t handle, const rtl::AnsiString& name) override;
    bool SyncFile(int32_t handle, bool folderToo) override;

private:
    enum class Verdict : uint8_t { kRun, kFail, kCutHalfway };
    // Numbers the call when it changes files, records it, dies when it is
    // the one to die before, and answers what to do with it.
    Verdict Enter(FsCallInfo& info);
    rtl::AnsiString NameOf(int32_t handle);
    [[noreturn]] static void Die();

    std::unique_ptr<zad::TzfFileSystem> inner_;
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
