#pragma once
// Work files kept for the next commit. A commit writes its page journals and
// its commit record into files that get their names only when whole
// (TzfFileSystem::CreateUnnamedFile, PublishFile) and deletes them again at
// its commit point. Making a file and deleting it at every commit costs an
// inode each time (on ext4 without a journal most of a save's CPU, spent
// looking for an inode not deleted in the last seconds; on a network drive a
// round trip or two each). So the file system keeps them: the commit point
// renames the journal to a spare name of its process ("Spare_<16 hex
// digits>.zsp" in the same folder) instead of deleting it, and a later
// journal or record of the folder is written into a spare instead of a new
// file, then renamed to its name. A spare keeps its blocks: the new bytes
// overwrite the old from the start and the file is cut to their length
// before it is synced and named, so a sync of the same length rewrites data
// blocks only, without a change of the file's size to commit.
//
// Safe across a loss of power: a spare is given new bytes only once its
// rename away from the journal's name is durable, that is once a sync of its
// folder that started after the rename has returned (a commit syncs its
// journal's deletion itself, so its spare serves the next commit). Before
// that the disk may still show it at the journal's name, and new bytes would
// tear that journal. At its new name it then arrives as a file made unnamed
// would: its bytes synced before the rename, so a journal at its name is
// whole.
//
// A spare holds its process's sharing marks (shared locks), like any open
// work file. Spares of a process that died are deleted by the next process
// that keeps spares in the folder: once, when it first needs one there, it
// deletes every spare it can lock exclusively. The file system deletes its
// own when it is destroyed.
//
// Safe from several threads.

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace zad {

class TzfSpareFiles {
public:
    // At most this many files kept per folder; beyond them a work file is
    // deleted at its commit point as before.
    static constexpr size_t kMaxPerFolder = 32;

    // A folder by device and inode, whatever spelling reached it.
    struct TFolder {
        dev_t Device = 0;
        ino_t Inode = 0;
        bool operator==(const TFolder& other) const {
            return Device == other.Device && Inode == other.Inode;
        }
    };

    TzfSpareFiles() = default;
    ~TzfSpareFiles();
    TzfSpareFiles(const TzfSpareFiles&) = delete;
    TzfSpareFiles& operator=(const TzfSpareFiles&) = delete;

    // The folder at a native path, looked at each time (a folder deleted and
    // made again under its name is another); false when it cannot be.
    static bool FolderAt(const std::string& folder, TFolder& id);

    // A spare of the folder that may take new bytes, its sharing marks held;
    // -1 when there is none. It still holds the bytes of its last use, to be
    // overwritten and cut (TakenSpare tells the length they left). path: the
    // folder's native path.
    int Take(const TFolder& folder, const std::string& path);
    // Keeps fd, a file just made unnamed in the folder, for the spares once
    // its work is done. False (nothing kept) when the folder holds as many
    // as are kept.
    bool Adopt(int fd, const TFolder& folder);
    // When fd is a spare taken and not yet named: true, the native path of
    // its spare name and the file's length as its last use left it (-1 when
    // not known). False for any other file, one made unnamed among them.
    bool TakenSpare(int fd, std::string& sparePath, int64_t& length);
    // fd, a kept file, now has its name; length: its length.
    void Named(int fd, int64_t length);
    // When fd is a kept file that has its name: the native path to rename it
    // to in place of deleting it (native, its name's path); empty otherwise.
    std::string SpareName(int fd, const std::string& native);
    // fd was renamed to its spare name's path; its length is looked at.
    void Retired(int fd, const std::string& sparePath);
    // fd is closed by its user: true when kept (the caller does not close
    // it); a kept file still at its name is forgotten (false, the caller
    // closes it).
    bool Release(int fd);

    // A sync of the folder: Starting before the call, its answer handed to
    // Synced once it returned.
    uint64_t Starting(const TFolder& folder);
    void Synced(const TFolder& folder, uint64_t started);

private:
    enum class TState : uint8_t { kTaken, kNamed, kRetired, kFree };
    struct TSpare {
        int Fd = -1;
        TFolder Folder;
        std::string Path;  // native path of the spare name; empty: never had one
        TState State = TState::kTaken;
        uint64_t RetiredAt = 0;  // the folder's syncs started when renamed away
        int64_t Length = 0;      // the file's length; -1: not known
    };
    struct TFolderSyncs {
        TFolder Folder;
        uint64_t Started = 0;
        uint64_t Durable = 0;  // the last started sync (by number) that returned
        bool Swept = false;
    };

    TSpare* Find(int fd);
    TFolderSyncs& Syncs(const TFolder& folder);
    // Deletes the spares of dead processes in the folder.
    static void Sweep(const std::string& folder);

    std::mutex mutex_;
    std::vector<TSpare> spares_;
    std::vector<TFolderSyncs> folders_;
};

// True for a spare's file name ("Spare_<16 hex digits>.zsp").
bool IsSpareFileName(const std::string& name);

}  // namespace zad
