#pragma once
// Files of the operating system below a root folder: the file system of a
// database that is a folder of table files.
//
// Names resolve against RootDirectory (empty: used as given) and then reach
// the disk as os_path.h describes. Failures leave a Windows error code
// (os_error.h) as the thread's last error.
//
// Windows behaviour kept on this system:
// - Byte-range locks are open-file-description locks (os_file.h): two handles
//   exclude each other even inside one process, and one handle cannot lock an
//   overlapping range twice. LockRegion uses the low 32 bits of both bounds.
//   An exclusive lock is a write lock and needs a handle open for writing; a
//   shared lock is a read lock, which a handle open only for reading may take
//   and which shared locks of other handles do not exclude.
// - Sharing modes are kept by every handle as shared locks on four bytes far
//   above any data (kShareLockBase): one each for "reads", "writes", "denies
//   reading" and "denies writing". A new handle marks its own bytes first and
//   then looks for a conflicting mark of another handle; on a conflict it
//   drops its marks and the open fails with 32. Two opens racing can both
//   see the other's mark: they retry a few times after a short random pause.
// - CreateFile opens exclusively, as Windows file creation does, and empties
//   an existing file only when no other handle has it open.
// - A file that another handle holds open is neither deleted nor renamed
//   (32), except through DeleteHeldFile; renaming never replaces an existing
//   file (183).
// - Opening a folder as a file fails with 5.
// - A handle for writing (and CreateFile) never opens a link: whoever can
//   write a shared data folder could otherwise make the engine empty, write
//   or create the file the link leads to. The open fails with 5, the engine
//   log names the link, and RefusedLink tells it the caller. A handle for
//   reading follows it as before (not on a confined file system);
//   deleting or renaming a link takes the link itself.
// Locks and sharing marks go with the handle's last descriptor; every file is
// opened close-on-exec, so a started program inherits none of them.

#include <fcntl.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "engine/storage/file_system.h"
#include "engine/storage/spare_files.h"

namespace zad {

// First of the four bytes that carry the sharing marks.
constexpr int64_t kShareLockBase = int64_t{1} << 62;

class TzfOSFileSystem : public TzfFileSystem {
public:
    static constexpr int32_t kTileSize = 8192;

    TzfOSFileSystem() = default;
    ~TzfOSFileSystem() override;
    TzfOSFileSystem(const TzfOSFileSystem&) = delete;
    TzfOSFileSystem& operator=(const TzfOSFileSystem&) = delete;

    // Stored unchanged.
    void SetRootDirectory(const AnsiString& folder) { root_directory_ = folder; }
    // For a server, whose sessions take names from their clients: once a
    // folder is given, a name whose full path lies outside every folder
    // given so far, that takes a ".." step, or that meets a link on its way
    // or at its end, is refused with 5 (access denied), so nothing outside
    // is opened, made, listed, renamed or deleted. The folder is opened
    // once, here (within the process's folders when the process is
    // confined); below it every folder on a name's way is entered by its
    // descriptor without following a link, and the file is opened, made,
    // renamed or deleted in the folder so entered: a folder swapped for a
    // link meanwhile is not followed either. A refused link is named in the
    // engine log and by RefusedLink. A confined file system keeps no spares.
    void ConfineTo(const AnsiString& folder);
    // The same for every file system of the process that has no folder of
    // its own (ConfineTo), those made later among them: the server's
    // process for one connection, every file of which lies in the data
    // folder or the connection's private folder (a database's control file
    // and a single-file database's container too). Ended, for that folder,
    // by EndProcessConfinement.
    static void ConfineProcessTo(const AnsiString& folder);
    static void EndProcessConfinement(const AnsiString& folder);
    // True when the name finds a file or folder that this file system may
    // reach: it exists, and on a confined file system no link lies on its
    // way or at it. Else false, the error set.
    bool Reaches(const AnsiString& name);
    // The name joined to RootDirectory by ExpandRelativePath (paths.h), with
    // "\" read as "/"; unchanged when RootDirectory is empty.
    AnsiString FullName(const AnsiString& name) const;

    AnsiString GetRootPath() override { return root_directory_; }
    int32_t GetTileSize() override { return kTileSize; }
    void SetTileSize(int32_t) override {}
    void SetError(int32_t code) override;
    int32_t GetLastErrorCode() override;

    int32_t CreateFile(const AnsiString& name) override;
    int32_t OpenFile(const AnsiString& name, int32_t mode) override;
    int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) override;
    int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) override;
    // Raises rtl::EOSError "Windows cannot determine file size (<code>)."
    int64_t GetFileSize(int32_t handle) override;
    // Cuts the file at size when it is longer; a longer size leaves the file
    // unchanged (files grow by writing). Raises rtl::EInOutError
    // "Cannot set end of of file" on failure.
    void SetFileSize(int32_t handle, int64_t size) override;
    bool LengthFollowsWrites() const override { return true; }
    bool IsEndOfFile(int32_t handle, int64_t offset) override;
    void CloseFile(int32_t handle) override;
    int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override;
    int32_t UnlockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) override;

    bool CreateDir(const AnsiString& name) override;
    bool RemoveDir(const AnsiString& name) override;
    bool FindFirst(const AnsiString& pattern, int32_t attributes, TzfFindFileRec& rec) override;
    bool FindNext(TzfFindFileRec& rec) override;
    void FindClose(TzfFindFileRec& rec) override;
    bool DeleteFile(const AnsiString& name) override;
    bool RenameFile(const AnsiString& oldName, const AnsiString& newName) override;
    // One look at the name as NativePath finds it (a name spelt as on the
    // disk is one lstat; a missing one searches the folder's kept entries),
    // never a reading of the folder for the name itself. A link counts as
    // what it leads to, as a search tells it (on a confined file system as
    // itself). A name holding "*" or "?" is searched for as a mask.
    bool FileExists(const AnsiString& name) override;
    // Relative to the process's current folder, not to RootDirectory.
    AnsiString ExpandFileName(const AnsiString& name) override;

    AnsiString ResolveFileName(const AnsiString& name) override;
    // The link that made the calling thread's last call with a name fail
    // (its native path in Windows-1252), empty when none did.
    AnsiString RefusedLink() override;
    bool IsSameFile(int32_t handle, const AnsiString& name) override;
    bool IsStillNamed(int32_t handle) override;
    bool WorkFileExists(const AnsiString& name) override;
    // A file kept for the spares (CreateUnnamedFile) goes to its spare name
    // instead of away.
    bool DeleteHeldFile(int32_t handle, const AnsiString& name) override;
    // Open-file-description locks (F_OFD_SETLK, shared) at the full 64-bit
    // offsets, held by the handle's descriptor. REQUIRES: from..to lies
    // below kShareLockBase and above every byte the file locks otherwise.
    bool HoldMarks(int32_t handle, int64_t from, int64_t to, bool hold) override;
    bool MarkedElsewhere(int32_t handle, int64_t from, int64_t to) override;
    // One pwritev per run of up to IOV_MAX pieces, never through WriteAt: a
    // subclass that watches or fails writes overrides this as well.
    int32_t WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                       int64_t offset) override;
    // One preadv per run of up to IOV_MAX pieces, never through ReadAt.
    int32_t ReadRunAt(int32_t handle, const TzfReadPiece* pieces, int32_t count,
                      int64_t offset) override;
    // fdatasync of the file (its bytes and what reading them back needs, its
    // length among them), and fsync of the folder that holds it (found through the
    // descriptor, so a rename or delete meanwhile does not mislead it).
    bool SyncFile(int32_t handle, bool folderToo) override;
    // fsync of the name's folder, opened at its first sync and kept open
    // (the same folder whatever happens to its name later): a folder synced
    // at every commit costs one call instead of four. Without the handle's
    // file.
    bool SyncFolder(int32_t handle, const AnsiString& name) override;
    // A spare of the name's folder whose rename away is durable (spare_files.h),
    // holding its last use's bytes until PublishFile cuts them; else an
    // O_TMPFILE file in the folder, its sharing marks taken in one call (no
    // other handle can reach it), kept as a spare once its work is done. A
    // file system that refuses such files gets the work name (file_system.h).
    int32_t CreateUnnamedFile(const AnsiString& name) override;
    // The unnamed file is linked at the name, a spare renamed to it (its last
    // component as spelt, never over an existing file); one made at its work
    // name is renamed while held, never over a file either.
    bool PublishFile(int32_t handle, const AnsiString& name, int64_t length, bool sync,
                     bool folderToo) override;

    // A folder of the confinement: its native path, and its descriptor
    // (O_PATH; -1 when it could not be opened, which refuses every name in
    // it).
    struct TConfinedFolder {
        std::string Path;
        int Fd = -1;
        ~TConfinedFolder();
    };
    using TConfinement = std::vector<std::shared_ptr<const TConfinedFolder>>;
    // Where a native path lies for the *at calls: a folder's descriptor
    // (owned) and a name in it, or, without confinement, the current
    // folder and the whole path.
    struct TPlace {
        int Dir = AT_FDCWD;
        std::string Name;
        std::string Path;  // the native path, for messages and the log
        bool Confined = false;
        TPlace() = default;
        TPlace(const TPlace&) = delete;
        TPlace& operator=(const TPlace&) = delete;
        ~TPlace();
    };

private:
    // True (the error set) when confinement refuses the name.
    bool Refused(const AnsiString& name);
    // The folders this file system is confined to: its own, else the
    // process's; empty when it is free.
    TConfinement Confinement();
    // The place of a native path: of the folder that holds it and its last
    // component, or (folderItself) of the folder the path names and ".".
    // False (the error set; errno that of the step that failed, EACCES for a
    // refusal) when confinement refuses it or a folder on its way is missing.
    bool Place(const std::string& native, TPlace& place, bool folderItself = false);
    // Syncs the folder of the full name through the descriptor kept for it;
    // a folder the name spells otherwise than the disk is found through the
    // handle's descriptor.
    bool SyncFolderOfName(const AnsiString& full, int32_t handle);
    // fsync of the folder the kernel finds the open file in.
    bool SyncFolderOfHandle(int32_t handle);
    // fsync of a folder's descriptor, counted for the spares.
    bool SyncFolderDescriptor(int fd, const TzfSpareFiles::TFolder& folder,
                              const std::string& path);

    // Folders kept open for their syncs, and the files made unnamed and not
    // named yet (a name needs no look at the file then), each under mutex_.
    struct TSyncedFolder {
        std::string Path;
        int Fd = -1;
        TzfSpareFiles::TFolder Id;
    };
    std::mutex mutex_;
    std::vector<TSyncedFolder> synced_folders_;
    std::vector<int32_t> unnamed_;
    // Journals and commit records kept for the next commit.
    TzfSpareFiles spares_;

    AnsiString root_directory_;
    // Empty: the process's confinement, if any.
    std::mutex confined_mutex_;
    TConfinement confined_to_;
};

}  // namespace zad
