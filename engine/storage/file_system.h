#pragma once
// The file API under every byte the engine stores.
//
// A file system hands out int32 handles (-1: none) and reads and writes at
// signed 64-bit offsets. Failures are reported by results (-1 handles, false,
// byte counts) plus a last-error code in Windows numbering (os_error.h); the
// operations that raise say so. One implementation keeps files in a folder of
// the operating system (os_file_system.h); another keeps them inside one
// compound file, and any further one derives from this class as well.
//
// File names are Windows-1252 text. How a name is resolved (relative to a
// root, "\" or "/" between folders) is the implementation's.

#include <cstdint>
#include <memory>

#include "engine/storage/zf_object.h"
#include "platform/rtl/cp1252.h"

namespace zad {

using rtl::AnsiString;

constexpr int32_t kInvalidFileHandle = -1;

// Open modes of OpenFile: one access value or-ed with one sharing value.
// The engine uses 16, 18, 64 and 66.
constexpr int32_t kOpenRead = 0x00;
constexpr int32_t kOpenWrite = 0x01;
constexpr int32_t kOpenReadWrite = 0x02;
constexpr int32_t kOpenAccessMask = 0x03;
constexpr int32_t kShareCompat = 0x00;  // as exclusive
constexpr int32_t kShareExclusive = 0x10;
constexpr int32_t kShareDenyWrite = 0x20;
constexpr int32_t kShareDenyRead = 0x30;
constexpr int32_t kShareDenyNone = 0x40;
constexpr int32_t kShareMask = 0xF0;

// File attributes of a search record.
constexpr int32_t kFindAttrReadOnly = 0x01;
constexpr int32_t kFindAttrHidden = 0x02;
constexpr int32_t kFindAttrSysFile = 0x04;
constexpr int32_t kFindAttrDirectory = 0x10;
constexpr int32_t kFindAttrArchive = 0x20;
// Entries with these attributes are found only when the search asks for them.
constexpr int32_t kFindAttrSpecial = kFindAttrHidden | kFindAttrSysFile | kFindAttrDirectory;

// A file system's own state of a running search (an open directory stream, or
// the directory, entry index and pattern of a compound file).
class TzfFindState {
public:
    TzfFindState() = default;
    virtual ~TzfFindState() = default;
    TzfFindState(const TzfFindState&) = delete;
    TzfFindState& operator=(const TzfFindState&) = delete;
};

// The search record of FindFirst, FindNext and FindClose.
struct TzfFindFileRec {
    int32_t Time = 0;  // DOS date-time: date in the high word, time in the low word
    int32_t Size = 0;  // low 32 bits of the size
    int32_t Attr = 0;
    AnsiString Name;
    // Entries with any of these attributes are skipped: the special attributes
    // the search did not ask for.
    int32_t ExcludeAttr = 0;
    std::unique_ptr<TzfFindState> State;
};

// One piece of a run of bytes written together (WriteRunAt).
struct TzfWritePiece {
    const void* Bytes = nullptr;
    int32_t Count = 0;
};

// One piece of a run of bytes read together (ReadRunAt).
struct TzfReadPiece {
    void* Bytes = nullptr;
    int32_t Count = 0;
};

class TzfFileSystem : public TzfObject {
public:
    TzfFileSystem() = default;
    ~TzfFileSystem() override = default;
    TzfFileSystem(const TzfFileSystem&) = delete;
    TzfFileSystem& operator=(const TzfFileSystem&) = delete;

    // The folder against which relative names are resolved; here a lone "/".
    virtual AnsiString GetRootPath();
    // The unit in which the page manager reads and writes storages.
    virtual int32_t GetTileSize() = 0;
    virtual void SetTileSize(int32_t size) = 0;
    // Sets the code GetLastErrorCode answers next.
    virtual void SetError(int32_t code) = 0;
    // Makes the file system ready, and releases it; nothing to do here.
    virtual void Open() {}
    virtual void Close() {}
    // The code of the last failure, in Windows numbering.
    virtual int32_t GetLastErrorCode() = 0;

    // Creates the file, emptying an existing one, open for reading and
    // writing; a handle, or -1.
    virtual int32_t CreateFile(const AnsiString& name) = 0;
    // mode: kOpen* | kShare*. A handle, or -1.
    virtual int32_t OpenFile(const AnsiString& name, int32_t mode) = 0;
    // Bytes read or written; 0 when the offset cannot be used, -1 on failure.
    virtual int32_t ReadAt(int32_t handle, void* buffer, int64_t offset, int32_t count) = 0;
    virtual int32_t WriteAt(int32_t handle, const void* buffer, int64_t offset, int32_t count) = 0;
    // Writes the pieces back to back from offset on, as one WriteAt of their
    // joined bytes would; answers the bytes written (short on failure) or -1.
    // Here: one WriteAt per piece, in order, stopping at the first short one.
    virtual int32_t WriteRunAt(int32_t handle, const TzfWritePiece* pieces, int32_t count,
                               int64_t offset);
    // Reads from offset into the pieces in turn, as one ReadAt of their
    // joined count would; answers the bytes read (short at the file's end)
    // or -1 when a read failed (whatever came before it). Here: one ReadAt
    // per piece, stopping at the first short one.
    virtual int32_t ReadRunAt(int32_t handle, const TzfReadPiece* pieces, int32_t count,
                              int64_t offset);
    virtual int64_t GetFileSize(int32_t handle) = 0;
    virtual void SetFileSize(int32_t handle, int64_t size) = 0;
    // True when a write past the end lengthens the file and SetFileSize
    // only ever shortens it: a flush with no cut waiting leaves the length
    // to its writes and asks nothing.
    virtual bool LengthFollowsWrites() const { return false; }
    // True when offset is at or beyond the end of the file.
    virtual bool IsEndOfFile(int32_t handle, int64_t offset) = 0;
    virtual void CloseFile(int32_t handle) = 0;
    // Locks the bytes from..to-1. 1: locked; 0: held by someone else;
    // negative: error.
    virtual int32_t LockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) = 0;
    // 1 when released, 0 otherwise.
    virtual int32_t UnlockRegion(int32_t handle, bool exclusive, int64_t from, int64_t to) = 0;

    virtual bool CreateDir(const AnsiString& name) = 0;
    virtual bool RemoveDir(const AnsiString& name) = 0;
    // attributes: the special attributes (kFindAttrSpecial) to find as well.
    // True when a match was stored in rec. Every FindFirst ends with FindClose.
    virtual bool FindFirst(const AnsiString& pattern, int32_t attributes, TzfFindFileRec& rec) = 0;
    virtual bool FindNext(TzfFindFileRec& rec) = 0;
    virtual void FindClose(TzfFindFileRec& rec) = 0;
    virtual bool DeleteFile(const AnsiString& name) = 0;
    virtual bool RenameFile(const AnsiString& oldName, const AnsiString& newName) = 0;
    // True when the name finds a file that is not a folder, as FindFirst with
    // the name and no special attributes would. Here through FindFirst.
    virtual bool FileExists(const AnsiString& name);
    // The full form of a name.
    virtual AnsiString ExpandFileName(const AnsiString& name) = 0;
    // Called with the folder of a file about to be created; true.
    virtual bool EnsureDirectory(const AnsiString& folder);

    // The name as this file system spells the file it finds under it. Names of
    // a data file's sibling files are built from this form. Unchanged here.
    virtual AnsiString ResolveFileName(const AnsiString& name);
    // The link that made the calling thread's last call with a name fail
    // (this file system follows none where it was met): for the message
    // that names it. Empty when none did; always here.
    virtual AnsiString RefusedLink() { return {}; }
    // True when the handle's file is still the one the name finds. Another
    // process may have deleted the file and made a new one under the name; a
    // lock taken on the old file then guards nothing. True here.
    virtual bool IsSameFile(int32_t handle, const AnsiString& name);
    // True while the handle's file still has a name in its folder: a look at
    // the open file only, never at a path (the lock file's check that no one
    // deleted it under a live session). True here.
    virtual bool IsStillNamed(int32_t handle);
    // Whether a work file is there: a journal, commit record, undo log, lock
    // or moves file, whose name is built from a data file's resolved name
    // (ResolveFileName) and so spelt alike by every session. One look at
    // that spelling, never a search of the folder for another (on a shared
    // network drive a folder listing costs many round trips). REQUIRES: the
    // folder part spelt as ResolveFileName spells it. Here
    // FileSystemFileExists.
    virtual bool WorkFileExists(const AnsiString& name);
    // Deletes the file the name finds while the handle, which has it open,
    // keeps it open with its locks; other handles on the file do not stop it.
    // False when the name finds another file than the handle's. Meant for a
    // file that every user reaches only under a lock the deleter holds (the
    // lock file's header lock): a user who opened it just before finds, once
    // it holds the lock, that IsSameFile fails, and opens the name again.
    // (A compound file's files have no life without their names: there the
    // handle's hold ends with the deletion, and another handle on the file
    // stops it.) Here DeleteFile, which refuses a file that is open.
    virtual bool DeleteHeldFile(int32_t handle, const AnsiString& name);
    // Marks of the files kept inside the handle's file (a compound file's
    // files, compound_file_impl.h): shared locks on the bytes from..to-1, far
    // above every byte of data and every byte-range lock, that belong to the
    // handle's open of the file and go with it (and with a process that
    // dies). hold: taken, else let go. False when they are not kept (here: a
    // file system without them keeps none, and MarkedElsewhere finds none).
    virtual bool HoldMarks(int32_t handle, int64_t from, int64_t to, bool hold);
    // True when another open of the handle's file holds a mark (HoldMarks)
    // on one of the bytes from..to-1. False here.
    virtual bool MarkedElsewhere(int32_t handle, int64_t from, int64_t to);
    // Makes what was written through the handle durable: it survives a loss
    // of power, not only the end of the process. folderToo: the file's entry
    // in its folder as well (a file just created). False on failure. True
    // here, for file systems that have nothing to add.
    virtual bool SyncFile(int32_t handle, bool folderToo);
    // Makes the entries of the folder that holds name durable (a name made
    // or deleted there); handle is a file open in that folder, which may be
    // synced too, or -1 when none is (the file just deleted). Here
    // SyncFile(handle, true).
    virtual bool SyncFolder(int32_t handle, const AnsiString& name);

    // A new file that gets its name only once PublishFile names it, and that no
    // name reaches until then: a process that dies while writing it leaves
    // nothing at the name (a file system may hand out a file of its own
    // there, at a name only it uses). Held exclusively, open for reading and writing;
    // a handle, or -1. Here, for file systems without such files, it is made
    // at WorkFileName(name) (emptying one a dead writer left there), which
    // nothing but the next CreateUnnamedFile of the name opens.
    virtual int32_t CreateUnnamedFile(const AnsiString& name);
    // Gives the file of CreateUnnamedFile(name) the name, never over a file
    // at the name. length: how many bytes were written to it (from the
    // start); a file system that hands out a file used before cuts what lies
    // beyond. sync: the file's bytes are durable before it has the name;
    // folderToo: the name is durable as well (its folder synced) when this
    // returns. False on failure: the file is unnamed (or at its work name)
    // still, unless only the folder's sync failed. Here: SyncFile, then
    // RenameFile from the work name, then SyncFile with the folder.
    virtual bool PublishFile(int32_t handle, const AnsiString& name, int64_t length, bool sync,
                             bool folderToo);
};

// Where CreateUnnamedFile makes the file for name on a file system that
// cannot make unnamed files: name with its last character replaced by "~"
// ("Kunden.jnl" -> "Kunden.jn~"), which keeps its length and its folder.
AnsiString WorkFileName(const AnsiString& name);

// fileSystem.FileExists(name): true when the name finds a file that is not a
// directory.
bool FileSystemFileExists(TzfFileSystem& fileSystem, const AnsiString& name);

}  // namespace zad
