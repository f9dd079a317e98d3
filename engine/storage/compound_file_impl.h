#pragma once
// One open compound file (compound_file_format.h), shared by every
// TzfCompoundFileIntf of the process that opened it (compound_file.h).
//
// Between processes, byte-range locks on the lock area of page 0:
// - a reader holds one of the ten bytes 768..777, a writer all ten, so up to
//   ten processes read at once and a writer waits for all of them. A
//   writable container takes its byte exclusively (one byte per reader); a
//   read-only one, whose handle cannot take write locks, takes it shared;
// - a writer holds byte 778 while it waits for the ten, and a reader that
//   begins waits while another process holds it (a reader taking its byte
//   back after a refused or ended write lock does not): readers that keep
//   coming cannot keep a writer out for good;
// - a writer adds 1 to the change counter; whoever takes a lock after it
//   finds the counter changed and drops every cached page.
//
// Inside the process each client (one TzfCompoundFileIntf) counts nested
// logical read and write locks. A logical lock holds the container's critical
// section from its begin to its end, so one thread at a time works on the
// container. The operating-system lock stays held after the end; the
// background thread, every 50 ms when the critical section is free, flushes
// and lets go of what no client needs; when it found the section taken, the
// next end of the last client read lets a read lock go. An exception that
// ends the thread is raised again when the container closes.
//
// With NoLocking the file is opened exclusively and no byte is ever locked.
//
// Share modes of the files inside, as a folder's files keep them
// (os_file_system.h): each handle marks what its open mode does (reads,
// writes, denies reading, denies writing). Between the handles of this
// process the file's object counts them; between processes the container's
// host handle holds a shared lock on the file's byte of each mark while this
// process counts one (HoldMarks), four bytes per file from kEntryShareBase on,
// placed by the first page of the file's directory and the index of its
// entry, which stay while the file is held: no one deletes or renames it
// then, and a rename keeps the entry's index. An open whose mode conflicts
// with another handle's marks, here or elsewhere, is refused with 32; so is
// deleting, renaming or emptying (CreateFile) a file that any handle has
// open. The locks go with the process, a killed one too. Opens racing in two
// processes (both under shared lock bytes) can see each other's marks: they
// retry a few times after a short random pause.
//
// Crash safety: nothing is written into the file in place while the write
// lock is held. Pages the files commit (and the file's new length) wait in
// memory; WriteChanges writes them as one step through a page journal
// (page_journal.h) on the host file system beside the file: "<file>.cjl",
// naming the file with its old length and the bytes every page write will
// overwrite and every cut will cut off. The journal goes out first, then
// the pages, then the journal is deleted (the commit point). WriteChanges
// runs where the files are consistent with each other: after FlushAll,
// before the write lock of the operating system is let go, and when a
// client syncs. A process killed anywhere leaves the file as one of those
// steps left it or with the journal of the next: whoever takes a lock of the
// file next (another process already attached, or the next opener) puts the
// journal back first. Every holder of a byte of the lock area went through
// that check when it took its byte, and a journal exists only while its
// writer holds all ten, so a journal found under a lock is a dead writer's.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/storage/compound_file_format.h"
#include "engine/storage/compound_virtual_file.h"
#include "engine/storage/critical_section.h"
#include "engine/storage/file_system.h"
#include "platform/rtl/exceptions.h"

namespace zad {

// The compound file's own failures.
class EdwCompoundFileError : public rtl::Exception {
public:
    using rtl::Exception::Exception;
};

// A container whose bytes do not check out: its header, a chain, a directory
// or its journal, a file that is no compound file past its first bytes, or
// a format version this engine does not read. Whoever opens the container
// tells it from one that cannot be reached at all ("Cannot open file",
// "Cannot lock file": plain rtl::EInOutError), which is reported as missing.
class EdwCompoundFileDamaged : public rtl::EInOutError {
public:
    using rtl::EInOutError::EInOutError;
    // Damage in another file than the container: its journal, named in the
    // message that reports the damage.
    EdwCompoundFileDamaged(const std::string& message, AnsiString damagedFile)
        : rtl::EInOutError(message), damaged_file_(std::move(damagedFile)) {}

    // The file the damage lies in as the host file system names it; empty:
    // the container itself.
    const AnsiString& DamagedFile() const { return damaged_file_; }

private:
    AnsiString damaged_file_;
};

// Lock states of the operating-system locks.
constexpr int32_t kCompoundUnlocked = 0;
constexpr int32_t kCompoundShared = 1;
constexpr int32_t kCompoundExclusive = 2;

// The share marks of an open mode (compound_file.h's OpenFile).
constexpr uint8_t kShareMarkReads = 1;
constexpr uint8_t kShareMarkWrites = 2;
constexpr uint8_t kShareMarkDeniesRead = 4;
constexpr uint8_t kShareMarkDeniesWrite = 8;
constexpr uint8_t kShareMarksAll = 15;
// The first byte of the files' marks on the host file: below the host file's
// own sharing marks (kShareLockBase, 2^62) and far above its bytes.
constexpr int64_t kEntryShareBase = int64_t{1} << 61;

// The marks of an open mode (kOpen* | kShare*, file_system.h); false for a
// mode outside that table.
bool ShareMarksOfMode(int32_t mode, uint8_t& marks);

class TzfCompoundFileImpl {
public:
    static constexpr int kLockTries = 100;
    static constexpr uint32_t kLockPauseMs = 10;  // plus up to 9 ms at random
    static constexpr uint32_t kIdleIntervalMs = 50;

    // Changed pages waiting beyond this many bytes are written at the next
    // begin of a write lock, so a long run of writes does not hold them all.
    static constexpr size_t kMaxWaitingBytes = size_t{64} << 20;
    // The journal's name: the file's name as the host spells it, with this
    // appended.
    static constexpr const char* kJournalSuffix = ".cjl";

    // host: the file system the file and its journal are reached through;
    // the operating system's when none is given.
    TzfCompoundFileImpl(const AnsiString& fileName, bool readOnly, bool noLocking,
                        std::unique_ptr<TzfFileSystem> host = nullptr);
    // Closes the file when it is still open (the exception of a failing close
    // goes to the engine log).
    ~TzfCompoundFileImpl();
    TzfCompoundFileImpl(const TzfCompoundFileImpl&) = delete;
    TzfCompoundFileImpl& operator=(const TzfCompoundFileImpl&) = delete;

    const AnsiString& FileName() const { return file_name_; }
    bool ReadOnly() const { return read_only_; }
    bool NoLocking() const { return no_locking_; }
    int32_t PageSize() const { return page_size_; }
    TzfCriticalSection& CriticalSection() { return lock_; }
    bool IsOpen() const { return handle_ >= 0; }

    // Opens the file on behalf of client: reads and checks the header under
    // the shared lock, then starts the background thread. Raises
    // rtl::EInOutError when the file cannot be opened or locked,
    // EdwCompoundFileDamaged when what it reads does not check out; the file
    // is closed again on any failure.
    void Open(int32_t client);
    // Stops the thread, flushes and lets go of the locks, frees the files and
    // closes the file. Raises what the thread raised (as EdwCompoundFileError),
    // a failing flush, or rtl::EInOutError "Closing compound file with active
    // lock." when a client still holds a lock; the file is closed all the same.
    void Close();
    // True when name finds this open file (same device and inode).
    bool IsSameFile(const AnsiString& name);

    // ---- Clients and logical locks (under the critical section) -------------

    int32_t AddClient();
    void RemoveClient(int32_t client);
    int32_t ClientCount() const;
    bool ClientHoldsLock(int32_t client) const;
    int32_t ClientReads(int32_t client) const {
        return clients_[static_cast<size_t>(client)].reads;
    }
    int32_t ClientWrites(int32_t client) const {
        return clients_[static_cast<size_t>(client)].writes;
    }
    // True when taken; the critical section stays entered until the matching
    // end. False (refused: another client of this thread holds a conflicting
    // lock, or the operating-system lock was not obtained) leaves it.
    bool BeginRead(int32_t client);
    bool BeginWrite(int32_t client);
    // Raise EdwCompoundFileError "EndRead without BeginRead called." and
    // "EndWrite without BeginWrite called." when the client holds none.
    void EndRead(int32_t client);
    void EndWrite(int32_t client);
    // Flushes and lets go of the exclusive lock when no client writes
    // (taking the shared one back when a client still reads); lets go of the
    // shared lock when no client holds any.
    void ReleaseIdleLocks();
    int32_t LockState() const { return lock_state_; }
    // The byte of the lock area this container reads under (or read under last).
    int32_t SharedLockByte() const { return lock_byte_; }

    // ---- Pages and the chain table (under a lock) --------------------------

    int32_t PageCount() const { return page_count_; }
    int32_t FreeHead() const { return free_head_; }
    // Reads page into bytes (8192), as written last (waiting or in the file);
    // page 0 around its lock area. Bytes beyond the end of the file read as
    // zeros.
    void ReadPage(int32_t page, uint8_t* bytes);
    // Keeps the page's bytes for the next WriteChanges.
    void WritePage(int32_t page, const uint8_t* bytes, int32_t fileFirstPage);
    // Writes the waiting pages and the file's new length as one step through
    // the journal; with sync, the journal reaches the disk before the first
    // page and the file before the journal goes. Raises EdwCompoundFileError
    // when a write fails: the file is then as before (written back from the
    // journal, or, when even that failed, the journal stays and is put back
    // before the next step) and the pages keep waiting. Every step of the
    // container is written with sync: a step written without would leave
    // the file torn after a loss of power, whatever the steps after it.
    // REQUIRES: the files flushed (FlushAll), under the critical section.
    void WriteChanges(bool sync);
    // The files flushed and written through the journal with sync, under a
    // write lock of client. False when the lock was refused.
    bool Sync(int32_t client);
    const AnsiString& JournalName() const { return journal_name_; }
    // The entry of page: -1 or a data page (checked).
    int32_t ChainEntry(int32_t page);
    void SetChainEntry(int32_t page, int32_t next);
    // Pages 2..PageCount-1: pages 0 and 1 start the chain file and the root
    // directory and follow no other page.
    bool IsDataPage(int32_t page) const {
        return page >= kCompoundMinPageCount && page < page_count_;
    }
    bool IsChainLink(int32_t next) const { return next == kChainEnd || IsDataPage(next); }
    // count pages linked after lastPage (-1: a new chain), from the free list
    // first and then from the end of the file; the last one ends the chain.
    // The first of them. Pages taken from the free list are added to recycled.
    int32_t AllocatePages(int32_t lastPage, int32_t count, std::vector<int32_t>* recycled);
    // Puts the chain in front of the free list.
    void FreeChain(int32_t firstPage);
    // Cuts file's chain after count pages or lengthens it to them (new pages
    // read as zeros), gives the free pages at the end of the file back, sets
    // the file's length and flushes the chain file. The new first page.
    int32_t TruncateChain(TzfVirtualFile& file, int32_t firstPage, int64_t count);
    // Raises EdwCompoundFileDamaged: the file is damaged.
    [[noreturn]] void Damaged() const;
    // Raises when a named entry's size or first page cannot belong to this file.
    void CheckEntry(const TzfDirEntry& entry) const;
    // The root directory's size into the header.
    void StoreRootSize(int64_t size);

    // ---- Files and directories (under a lock) ------------------------------

    TzfVirtualFile& ChainFile() { return *files_[0]; }
    TzfVirtualDirectory& RootDirectory();
    // The directory a path names, its open count raised; nullptr when it does
    // not exist. "\" (or "/") alone and the empty path name the root. Raises
    // rtl::EInOutError ""<path>" is an invalid directory name" for a path
    // whose folder part is itself ("C:\", "\\").
    TzfVirtualDirectory* OpenDirectory(const AnsiString& path);
    // The open object of dir's entry, or nullptr.
    TzfVirtualFile* FindObject(TzfVirtualDirectory* dir, int32_t index);
    // The object of dir's entry, its open count raised; it takes over the
    // reference to dir that the caller holds.
    TzfVirtualFile* OpenObject(TzfVirtualDirectory* dir, int32_t index);
    // Lowers the open count; at 0 the object is flushed when it has changes
    // and freed, and lets go of its directory: true then. The chain file and
    // the root directory are never freed.
    bool ReleaseObject(TzfVirtualFile* object);
    // ---- Share modes of the files (under a lock) ---------------------------

    // A handle with these marks joins the plain file's: false (nothing
    // counted) when they conflict with another handle's, of this process or
    // of another. checked false: a file no other handle can have open (one
    // just made), marked without a look.
    bool TakeShareMarks(TzfVirtualFile& file, uint8_t marks, bool checked);
    // A handle with these marks leaves the file.
    void DropShareMarks(TzfVirtualFile& file, uint8_t marks);
    // True when a handle of another process has dir's entry at index open.
    bool OpenElsewhere(TzfVirtualDirectory& dir, int32_t index);

    // Flushes the open files from the last opened to the first: plain files,
    // directories, the root directory, the chain file.
    void FlushAll();
    // The date-time stored in directory entries: the local time, as days
    // since 30.12.1899.
    static double Now();

    // Splits a path at its last "\", "/" or ":" as the platform splits file
    // names: the folder part ("\" kept for the root, "C:\" or "\\" kept
    // whole) and the name.
    static AnsiString ExtractDir(const AnsiString& path);
    static AnsiString ExtractName(const AnsiString& path);

private:
    struct TClientLocks {
        int32_t reads = -1;  // -1/-1: a free slot
        int32_t writes = -1;
    };

    void CloseHandle();
    // Header fields from page 0, checked against the file's length.
    void LoadHeader();
    void StoreHeaderField(int32_t offset, int32_t value);
    void SetPageCount(int32_t count);
    void SetFreeHead(int32_t page);
    // The operating-system locks: 0, or -32 when not obtained. A reader
    // that begins waits for a writer waiting elsewhere; one that takes its
    // byte back (after a refused or ended write lock: it reads on) does not.
    int32_t LockShared(bool begins);
    // A byte of the lock area for reading, without regard to the writer's.
    int32_t LockReaderByte();
    // The host file's bytes from..to-1, tried kLockTries times more with a
    // pause between; false when another process kept them (or the call failed).
    bool LockRegionWithTries(bool exclusive, int32_t from, int32_t to);
    int32_t LockExclusive();
    void UnlockShared();
    void UnlockExclusive();
    void CheckChanged();
    bool AnyOtherClientLocks(int32_t client) const;
    bool AnyClientReads() const;
    bool AnyClientWrites() const;
    void RunIdleThread(std::stop_token stop);
    void StartThread();
    // The file's length follows the page count (at the next WriteChanges).
    void FitFileLength();
    // After an operating-system lock was taken: a journal a dead writer left
    // is put back (every cached page is dropped then), the lengths are read
    // again and CheckChanged runs.
    void TakeFileState();
    // Puts back a journal left beside the file. True when it was written
    // back. Raises EdwCompoundFileDamaged when it is damaged, rtl::EInOutError
    // when it cannot be put back.
    bool RecoverJournal();
    int64_t HostFileLength();
    // The first of the four mark bytes of dir's entry at index.
    static int64_t ShareMarkBase(TzfVirtualDirectory& dir, int32_t index);
    // Holds or lets go of (hold) the mark bytes from base of the marks, one
    // call per run of neighbouring ones; the answer of MarkedElsewhere for
    // them (hold false: unused).
    void HoldMarkBytes(int64_t base, uint8_t marks, bool hold);
    bool MarkBytesElsewhere(int64_t base, uint8_t marks);
    size_t WaitingBytes() const { return waiting_.size() * kCompoundPageSize; }

    AnsiString file_name_;
    bool read_only_;
    bool no_locking_;
    int32_t page_size_ = kCompoundPageSize;
    std::unique_ptr<TzfFileSystem> host_;
    int32_t handle_ = kInvalidFileHandle;
    AnsiString journal_name_;
    AnsiString resolved_name_;  // the file's name as the host spells it
    AnsiString journal_file_;   // the same without its folder, as the journal names it

    // Pages committed and not yet written, by page number, with the first
    // page of the file each belongs to (for the failure's text).
    struct TWaitingPage {
        int32_t FileFirstPage = 0;
        std::unique_ptr<uint8_t[]> Bytes;
    };
    std::map<int32_t, TWaitingPage> waiting_;
    int64_t file_length_ = 0;  // the length the file is to have
    int64_t disk_length_ = 0;  // its length in the host file system
    // A WriteChanges failed and could not write its journal back: it is put
    // back before the next one.
    bool journal_left_ = false;

    // Header fields as this process last read or changed them.
    int32_t page_count_ = 0;
    int32_t free_head_ = kChainEnd;
    int32_t change_counter_ = 0;

    // Owning; entry 0 the chain file, entry 1 the root directory, then the
    // files and directories in the order they were opened.
    std::vector<std::unique_ptr<TzfVirtualFile>> files_;
    std::vector<TClientLocks> clients_;
    int32_t lock_byte_ = kCompoundLockFirstByte;
    int32_t lock_state_ = kCompoundUnlocked;

    TzfCriticalSection lock_;
    // The background thread's last look found the critical section taken.
    std::atomic<bool> missed_look_{false};
    std::mutex thread_error_mutex_;
    std::string thread_error_;  // the message of the exception that ended the thread
    bool thread_failed_ = false;
    std::jthread thread_;
};

}  // namespace zad
