/*
 * Each override calls the method of the same name on inner_ with the same arguments and returns
 * its answer, so handles, error code and tile size belong to the wrapped object. Both constructors
 * set inner_, and the one taking a unique_ptr also keeps the object alive through owned_. Nothing
 * is cached or locked here, so use from several threads is as good as the inner file system
 * allows. A derived class overrides the calls it wants to change and completes them through
 * inner_.
 */
#pragma once
// A file system that hands every call to another one. The test file systems
// that change a few calls derive from it; on its own it lets several owners
// (a compound file's container and a session, say) reach one file system,
// so that a fault file system sees all of their calls in one sequence.
// Runs of pieces and folder syncs go to the other file system as such, so
// an operating system's file system underneath takes its own vectored reads
// and writes and its kept folder descriptor, the calls the program makes.

#include <memory>

#include "engine/storage/file_system.h"

namespace testsupport {

// Calls the inner object makes on itself do not come back through this class. Overriding SyncFile
// alone does not catch a sync made inside the inner PublishFile, and overriding WriteAt does not
// catch WriteRunAt; a derived class must override each entry point it wants to see.
class ForwardingFileSystem : public zad::TzfFileSystem {
public:
    // REQUIRES: inner outlives this object.
    explicit ForwardingFileSystem(zad::TzfFileSystem& inner) : inner_(&inner) {}
    // inner must not be null, since the methods use inner_ unchecked. inner_ is taken from owned_
    // because the parameter is empty after the move.
    explicit ForwardingFileSystem(std::unique_ptr<zad::TzfFileSystem> inner)
        : owned_(std::move(inner)), inner_(owned_.get()) {}

    // Reaches the wrapped object past the overrides of a derived class: a call made through it on
    // a FaultFileSystem is neither counted nor failed by that object.
    zad::TzfFileSystem& Inner() { return *inner_; }

    zad::AnsiString GetRootPath() override { return inner_->GetRootPath(); }
    int32_t GetTileSize() override { return inner_->GetTileSize(); }
    // Sets the size on the inner object, so other wrappers that share it are affected too.
    void SetTileSize(int32_t size) override { inner_->SetTileSize(size); }
    // No code is kept in this class; GetLastErrorCode asks the same inner object, whichever
    // wrapper set the code.
    void SetError(int32_t code) override { inner_->SetError(code); }
    void Open() override { inner_->Open(); }
    // No owners are counted: a Close through one of several wrappers goes straight to the file
    // system they share.
    void Close() override { inner_->Close(); }
    int32_t GetLastErrorCode() override { return inner_->GetLastErrorCode(); }
    int32_t CreateFile(const zad::AnsiString& name) override { return inner_->CreateFile(name); }
    // The handle is the inner one, unchanged, so a file opened through one wrapper can be used
    // through another on the same file system. A FaultFileSystem that did not open it itself
    // reports it with an empty name.
    int32_t OpenFile(const zad::AnsiString& name, int32_t mode) override {
        return inner_->OpenFile(name, mode);
    }
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override {
        return inner_->ReadAt(handle, buffer, offset, count);
    }
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override {
        return inner_->WriteAt(handle, buffer, offset, count);
    }
    // Not split into WriteAt calls: a FaultFileSystem underneath gives three pieces one number,
    // not three.
    int32_t WriteRunAt(int32_t handle, const zad::TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override {
        return inner_->WriteRunAt(handle, pieces, count, offset);
    }
    int32_t ReadRunAt(int32_t handle, const zad::TzfReadPiece* pieces, int32_t count,
                      int64_t offset) override {
        return inner_->ReadRunAt(handle, pieces, count, offset);
    }
    int64_t GetFileSize(int32_t handle) override { return inner_->GetFileSize(handle); }
    // An exception from the inner call passes through uncaught, which is how a failed size change
    // reaches the caller.
    void SetFileSize(int32_t handle, int64_t size) override { inner_->SetFileSize(handle, size); }
    bool LengthFollowsWrites() const override { return inner_->LengthFollowsWrites(); }
    bool IsEndOfFile(int32_t handle, int64_t offset) override {
        return inner_->IsEndOfFile(handle, offset);
    }
    void CloseFile(int32_t handle) override { inner_->CloseFile(handle); }
    int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        return inner_->LockRegion(handle, exclusive, from, to);
    }
    int32_t UnlockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override {
        return inner_->UnlockRegion(handle, exclusive, from, to);
    }
    bool CreateDir(const zad::AnsiString& name) override { return inner_->CreateDir(name); }
    bool RemoveDir(const zad::AnsiString& name) override { return inner_->RemoveDir(name); }
    // rec is filled by the inner file system, so FindNext and FindClose must get the same rec on a
    // wrapper of that same file system.
    bool FindFirst(const zad::AnsiString& pattern, int32_t attributes,
                   zad::TzfFindFileRec& rec) override {
        return inner_->FindFirst(pattern, attributes, rec);
    }
    bool FindNext(zad::TzfFindFileRec& rec) override { return inner_->FindNext(rec); }
    void FindClose(zad::TzfFindFileRec& rec) override { inner_->FindClose(rec); }
    bool DeleteFile(const zad::AnsiString& name) override { return inner_->DeleteFile(name); }
    bool FileExists(const zad::AnsiString& name) override { return inner_->FileExists(name); }
    bool RenameFile(const zad::AnsiString& oldName, const zad::AnsiString& newName) override {
        return inner_->RenameFile(oldName, newName);
    }
    zad::AnsiString ExpandFileName(const zad::AnsiString& name) override {
        return inner_->ExpandFileName(name);
    }
    bool EnsureDirectory(const zad::AnsiString& folder) override {
        return inner_->EnsureDirectory(folder);
    }
    zad::AnsiString ResolveFileName(const zad::AnsiString& name) override {
        return inner_->ResolveFileName(name);
    }
    bool IsSameFile(int32_t handle, const zad::AnsiString& name) override {
        return inner_->IsSameFile(handle, name);
    }
    bool IsStillNamed(int32_t handle) override { return inner_->IsStillNamed(handle); }
    bool WorkFileExists(const zad::AnsiString& name) override {
        return inner_->WorkFileExists(name);
    }
    bool DeleteHeldFile(int32_t handle, const zad::AnsiString& name) override {
        return inner_->DeleteHeldFile(handle, name);
    }
    bool HoldMarks(int32_t handle, int64_t from, int64_t to, bool hold) override {
        return inner_->HoldMarks(handle, from, to, hold);
    }
    bool MarkedElsewhere(int32_t handle, int64_t from, int64_t to) override {
        return inner_->MarkedElsewhere(handle, from, to);
    }
    bool SyncFile(int32_t handle, bool folderToo) override {
        return inner_->SyncFile(handle, folderToo);
    }
    bool SyncFolder(int32_t handle, const zad::AnsiString& name) override {
        return inner_->SyncFolder(handle, name);
    }
    int32_t CreateUnnamedFile(const zad::AnsiString& name) override {
        return inner_->CreateUnnamedFile(name);
    }
    bool PublishFile(int32_t handle, const zad::AnsiString& name, int64_t length, bool sync,
                     bool folderToo) override {
        return inner_->PublishFile(handle, name, length, sync, folderToo);
    }

protected:
    // Must stay declared before inner_: members are initialised in declaration order, and the
    // owning constructor reads owned_.get() for inner_. Null when the object was built from a
    // reference.
    std::unique_ptr<zad::TzfFileSystem> owned_;
    // Set once by the constructor, to the object in owned_ or to the caller's.
    zad::TzfFileSystem* inner_;
};

}  // namespace testsupport
