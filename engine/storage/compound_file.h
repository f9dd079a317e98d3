#pragma once
// A database in one file: the compound file (compound_file_format.h) seen as
// a file system, so that the page manager and everything above it work on it
// as on a folder.
//
// Set FileName, ReadOnly and NoLocking ("exclusive") before Open. Every
// TzfCompoundFileIntf of the process that opens the same file, however its
// name is spelt, shares one container (compound_file_impl.h) and its locks;
// each is a client of it with its own handles.
//
// Names inside the container: "\" or "/" between folders, compared without
// regard to letter case (UpCaseLatin1); "\" alone, or no folder, is the root.
// Names hold at most 79 characters.
//
// Handles are 32 + the index of the handle in this object's list. Every
// operation takes the client's read or write lock for its duration; a lock
// not obtained gives 32. Last-error codes (per thread, cleared when read):
// 0 success, 1 a rename across folders, 2 not found (or a folder where a file
// was asked, or a folder not empty), 3 folder not found, 6 bad handle, 32
// locked or in use, 87 an open mode outside the table, 183 exists, 206 a name
// longer than 79 characters.
//
// Open modes are kept as a folder keeps them (compound_file_impl.h): between
// every two handles, of this process or of others on the same file, the
// share modes exclude each other, and a file that any handle has open is
// neither deleted, renamed nor emptied (32). CreateFile opens exclusively.
//
// Every operation but Open, Close, GetTileSize, SetTileSize, SetError,
// GetLastErrorCode, FindClose and ExpandFileName raises rtl::EInOutError
// "Compound file "<name>" not open." on a closed object, and those that
// write "Compound file "<name>" not open for writing." on a read-only one.
// A damaged container raises rtl::EInOutError naming the file.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/compound_file_impl.h"
#include "engine/storage/file_system.h"

namespace zad {

// The first handle; handle h is slot h - kCompoundFirstHandle.
constexpr int32_t kCompoundFirstHandle = 32;

class TzfCompoundFileIntf : public TzfFileSystem {
public:
    TzfCompoundFileIntf() = default;
    // Closes when still open; a failure goes to the engine log.
    ~TzfCompoundFileIntf() override;

    const AnsiString& FileName() const { return file_name_; }
    void SetFileName(const AnsiString& name) { file_name_ = name; }
    bool ReadOnly() const { return read_only_; }
    void SetReadOnly(bool readOnly) { read_only_ = readOnly; }
    bool NoLocking() const { return no_locking_; }
    void SetNoLocking(bool noLocking) { no_locking_ = noLocking; }
    bool IsOpen() const { return container_ != nullptr; }
    // The file system through which the container reaches its file and the
    // file's journal, when this object is the one that opens the container
    // (otherwise it is dropped); the operating system's when none is set.
    // Set before Open.
    void SetHostFileSystem(std::unique_ptr<TzfFileSystem> host) { host_ = std::move(host); }
    // The shared container, while open.
    TzfCompoundFileImpl* Container() const { return container_; }
    int32_t ClientNo() const { return client_; }

    // True when the file starts with the compound file's magic, and also when
    // it cannot be opened.
    static bool IsCompoundFile(const AnsiString& fileName);
    // Writes a new, empty compound file: header, chain table and an empty
    // root directory. Raises rtl::EInOutError "Cannot create file <name>."
    // when the file exists already or cannot be written.
    static void CreateCompoundFile(const AnsiString& fileName);

    // Joins the container of the same file open in this process, or opens
    // it. Raises rtl::EInOutError ("Cannot open file <name>.", "Cannot lock
    // file <name>.", not a compound file, a version above 1, damaged).
    void Open() override;
    // Closes the handles still open and leaves the container; the last client
    // closes it (and raises what that raises). Locks that LockRegion took and
    // UnlockRegion never ended end here, and rtl::EInOutError "Closing
    // compound file with active lock." is raised. REQUIRES: called on the
    // thread that took them.
    void Close() override;

    int32_t GetTileSize() override;
    void SetTileSize(int32_t size) override { tile_size_ = size; }
    void SetError(int32_t code) override;
    int32_t GetLastErrorCode() override;

    int32_t CreateFile(const AnsiString& name) override;
    // mode: kOpen* | kShare*; 32 when it conflicts with another handle's.
    int32_t OpenFile(const AnsiString& name, int32_t mode) override;
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override;
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    // -1 for a bad handle or a refused lock.
    int64_t GetFileSize(int32_t handle) override;
    // Any size: the chain is cut or lengthened. Raises rtl::EInOutError
    // "Cannot set end of of file" for a bad handle, a refused lock or a
    // negative size.
    void SetFileSize(int32_t handle, int64_t size) override;
    bool IsEndOfFile(int32_t handle, int64_t offset) override;
    void CloseFile(int32_t handle) override;
    // The bounds are not used: exclusive takes the client's write lock,
    // shared its read lock, held until UnlockRegion. 1 taken, 0 refused, -1
    // for a bad handle.
    int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
    // Ends the lock LockRegion took; 0.
    int32_t UnlockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override;

    bool CreateDir(const AnsiString& name) override;
    bool RemoveDir(const AnsiString& name) override;
    // A pattern is a name, or "*" followed by anything for every entry.
    bool FindFirst(const AnsiString& pattern, int32_t attributes, TzfFindFileRec& rec) override;
    bool FindNext(TzfFindFileRec& rec) override;
    void FindClose(TzfFindFileRec& rec) override;
    bool DeleteFile(const AnsiString& name) override;
    // Deletes the file the name finds, which the handle holds, and lets go
    // of the handle's hold in the same write lock: no other handle, of this
    // process or another, can open the file in between (a journal at its
    // name and held by nobody would be put back by whoever opened it). The
    // handle answers 6 afterwards until CloseFile gives it back. Refused
    // (32) while another handle has the file open (a file here has no life
    // without its name) and when the name finds another file or none.
    bool DeleteHeldFile(int32_t handle, const AnsiString& name) override;
    // Within one folder only (else 1); an existing new name gives 183.
    bool RenameFile(const AnsiString& oldName, const AnsiString& newName) override;
    // A bare name gets a leading "\"; a name with a folder part is unchanged.
    AnsiString ExpandFileName(const AnsiString& name) override;

    // Each existing component as its entry spells it, "\" between; the
    // components from the first missing one on as given.
    AnsiString ResolveFileName(const AnsiString& name) override;
    // True when the handle is open and the name finds its entry.
    bool IsSameFile(int32_t handle, const AnsiString& name) override;
    // Writes every change of the container (whichever file made it) through
    // its journal and syncs it (TzfCompoundFileImpl::Sync). False for a bad
    // handle, a refused lock or a failed write.
    bool SyncFile(int32_t handle, bool folderToo) override;
    // The same step, which carries the changes of every entry: the handle
    // is not needed (-1 after a deletion).
    bool SyncFolder(int32_t handle, const AnsiString& name) override;
    // The open file's entry renamed (the file made at its work name by
    // CreateUnnamedFile); 183 when another entry has the name. With sync or
    // folderToo the change goes out in one step, as SyncFile writes it.
    bool PublishFile(int32_t handle, const AnsiString& name, int64_t length, bool sync,
                     bool folderToo) override;

private:
    class TLockGuard;

    void CheckOpen() const;
    void CheckWritable() const;
    // An open file and the share marks of its open mode.
    struct THandle {
        TzfVirtualFile* File = nullptr;  // none: a closed handle
        uint8_t Marks = 0;
        // The file was deleted through the handle (DeleteHeldFile): the slot
        // stays taken until CloseFile, so that no other open gets the number
        // its owner will close.
        bool Spent = false;
    };

    // The file behind an open handle, or nullptr. Under the critical section.
    TzfVirtualFile* FileOf(int32_t handle) const;
    int32_t AddHandle(TzfVirtualFile* file, uint8_t marks);
    // The handle's file leaves it (its marks dropped, the object released).
    void ReleaseHandle(THandle& handle);
    void CloseHandles();

    AnsiString file_name_;
    bool read_only_ = false;
    bool no_locking_ = false;
    int32_t tile_size_ = kCompoundPageSize;
    std::unique_ptr<TzfFileSystem> host_;
    TzfCompoundFileImpl* container_ = nullptr;
    int32_t client_ = -1;
    std::vector<THandle> handles_;
};

}  // namespace zad
