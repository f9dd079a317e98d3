#pragma once
// The page journal: what makes a table's flush one step that a crash cannot
// tear.
//
// A table's flush writes pages into several files (data, memo, blob, every
// index) and may cut some of them shorter. Before it writes a single page it
// keeps, in the journal, the bytes each write will overwrite and each cut
// will cut off, with every file's length. Then it writes the pages, and
// deleting the journal makes the flush final (the commit point). A process
// killed anywhere in between leaves the journal; whoever finds it puts the
// old bytes back and cuts every file to its old length: the files are as
// before the flush, byte for byte.
//
// The journal gets its name only once it is whole (page_journal_format.h
// draws the file): Seal writes it into a file without a name and then names
// it, and WritePages runs only after Seal returned. So a flush that died
// before that left no journal and wrote no page, and a journal at the name
// was finished: if anything in it fails its checks it is damage, kept for
// inspection, and nothing is written back.
//
// Nothing read from a journal is trusted: every length, count, file number
// and offset is checked before use, and all of the journal is checked before
// the first byte is written back.

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "engine/storage/bulk_memory.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/file_system.h"
#include "engine/storage/page_journal_format.h"

namespace zad {

// Images are written to the file in runs of about this many bytes.
constexpr int32_t kPageJournalSpill = 1 << 20;

// A file the journal covers besides the page manager's storages (the moves
// file).
struct TZadJournalFile {
    AnsiString Name;
    int64_t OldLength = 0;
};

// The journal of one flush. Images are kept in memory and go to the file
// when a run is full; the file is made only when there is something to
// keep (a flush that changes nothing writes no journal).
//
// Failures raise EZadPageManager ("Page journal: ..."). One object serves
// one flush on one thread.
class TZadPageJournal {
public:
    // REQUIRES: fileSystem outlives the journal.
    TZadPageJournal(TzfFileSystem* fileSystem, const AnsiString& name);
    // Closes the file; a journal not committed stays on disk.
    ~TZadPageJournal();
    TZadPageJournal(const TZadPageJournal&) = delete;
    TZadPageJournal& operator=(const TZadPageJournal&) = delete;

    const AnsiString& Name() const { return name_; }

    // Takes the storage's before-images (CaptureBeforeImages) under the
    // storage's file name; false, and nothing kept, when its flush would
    // change nothing. REQUIRES: the storage's file lies in the journal's
    // folder; not sealed.
    bool AddStorage(TZadClientStorage& storage);
    // Another file the flush changes, kept with its length only (a restore
    // cuts it back). REQUIRES: in the journal's folder; not sealed.
    void AddFile(const AnsiString& name, int64_t oldLength);
    // A file whose before-images the caller hands over itself (AddImage),
    // written back through handle, which the caller holds open for writing,
    // when the flush fails. Its number in the journal. REQUIRES: in the
    // journal's folder; not sealed.
    uint16_t AddHeldFile(const AnsiString& name, int64_t oldLength, int32_t handle);
    // The bytes at offset of file (a number AddHeldFile gave) as they are
    // before the flush, kept in pieces of at most kBeforeImagePiece bytes.
    // REQUIRES: inside the file's old length; not sealed.
    void AddImage(uint16_t file, int64_t offset, const uint8_t* bytes, int32_t count);
    // True when something was added: the flush needs this journal.
    bool HasFiles() const { return !files_.empty(); }
    // The commit record the journal defers to (written as version 2).
    // REQUIRES: in the journal's folder; not sealed.
    void NameCommitRecord(const AnsiString& name);

    // Writes what is kept, the file table and the header into the unnamed
    // file, then gives it the journal's name: from here on pages may be
    // written. With sync the journal reaches the disk before its name, and
    // its folder (with the name) before Seal returns; only the journal when
    // it names a commit record (the record's own sync takes the folder
    // along). A journal already at the name (a flush that did not end) is
    // left as it is and the seal fails. Nothing to keep: nothing is written.
    void Seal(bool sync);
    // Syncs the journal's folder, after a deletion in it that must reach the
    // disk before this journal's does. Raises when it cannot.
    void SyncFolder();
    // The commit point: deletes the journal. Raises when it cannot (a
    // journal that a file system deleting only by name finds gone once it
    // let go of it was taken by a restore: no commit). Behind a commit
    // record it only deletes a journal no longer needed.
    void Commit();
    // After Commit of a journal sealed with sync that names no commit
    // record: syncs its folder, so that the deletion (the commit point)
    // survives a loss of power; a journal whose name came back would put a
    // commit that returned back. Kept apart from Commit so that a caller
    // holding a lock around the commit point syncs after letting it go.
    // Nothing to do otherwise. Raises when the sync fails (the commit point
    // was passed all the same).
    void SyncCommit();
    bool IsCommitted() const { return committed_; }
    // After a failure before Seal returned: drops what was written of the
    // journal, named or not (no page was written yet). Errors are dropped.
    void Abandon();
    // After a failure between Seal and Commit: writes the images back
    // (through the storages' own handles), cuts every file to its old length
    // and deletes the journal. False when that failed: the journal then
    // stays for a restore.
    bool WriteBack();

private:
    struct TFileEntry {
        AnsiString Name;  // within the folder
        int64_t OldLength = 0;
        // The storage's own handle, through which a write-back writes (an
        // exclusive one lets no second handle open the file).
        int32_t Held = kInvalidFileHandle;
    };

    // The name within the journal's folder. Raises for a file elsewhere.
    AnsiString PlainName(const AnsiString& name) const;
    void AppendImage(uint16_t file, int64_t offset, const uint8_t* bytes, int32_t count);
    // The same with the bytes read by read straight into their place.
    void AppendImage(uint16_t file, int64_t offset, int32_t count,
                     const std::function<void(uint8_t* into)>& read);
    // Creates the file without a name (Seal names it).
    void CreateFile();
    void WriteOut(const uint8_t* bytes, size_t count, int64_t at);
    void Spill();
    void CloseHandle();

    TzfFileSystem* fs_;
    AnsiString name_;
    AnsiString folder_;  // with its trailing delimiter, or empty
    std::vector<TFileEntry> files_;
    AnsiString record_;         // the commit record's plain name, or empty
    // Images not yet written. Until the file is made, the run begins with
    // room for the header, so a journal written at the seal goes out in one
    // write without being copied.
    // Grows without zeroing: every byte a run grows by is written at once.
    using TRun = std::vector<uint8_t, TZadUnzeroedBulkAllocator<uint8_t>>;
    // The run's memory after a seal is kept for the next journal of the
    // process (one run's worth), so that a flush writes its images into
    // memory already mapped instead of memory fresh from the system, which
    // costs a fault for every page touched.
    void TakeKeptRun();
    void KeepRun();
    static TRun& KeptRun();  // guarded by a mutex of its own
    TRun run_;
    int64_t written_ = 0;       // bytes of images in the file
    uint32_t image_count_ = 0;
    int32_t handle_ = kInvalidFileHandle;
    bool created_ = false;
    bool published_ = false;  // at its name
    bool sealed_ = false;
    bool committed_ = false;
    // Sealed with sync, naming no record: its deletion is the commit point
    // and is synced (SyncCommit).
    bool commit_synced_ = false;
};

// A name a journal or a commit record may name: a file of its own folder
// (no folder part, drive, "." or ".."), nothing else.
bool IsPlainJournalName(const AnsiString& name);
// The folder part of name with its trailing delimiter, or empty.
AnsiString JournalFolderOf(const AnsiString& name);
// The name within folder (with its trailing delimiter) of the file name,
// matched as the file system finds both when spelt otherwise. False for a
// file elsewhere, or a name that is not plain.
bool NameInFolder(TzfFileSystem& fileSystem, const AnsiString& folder, const AnsiString& name,
                  AnsiString& plain);

// Whether the journal at name may still need the commit record recordName
// (plain): true when it names that record, when it is there but cannot be
// read (held by a flush, say), and when it is damaged so that what it names
// cannot be read; false when it is gone or names no record or another one.
bool PageJournalNeedsRecord(TzfFileSystem& fileSystem, const AnsiString& name,
                            const AnsiString& recordName);

// The journal's name beside a table's data file: its extension replaced by
// ".jnl", or ".rjl" for the variant, after the file system resolved the name
// (two spellings of one table meet in one journal).
AnsiString PageJournalName(TzfFileSystem& fileSystem, const AnsiString& tableFileName,
                           bool variant);

// What RestorePageJournal found.
enum class TZadJournalRestore : uint8_t {
    kNone,       // no journal
    kBusy,       // a journal another handle holds (its flush is running): left alone
    kRestored,   // written back and deleted
    kDiscarded,  // names a commit record that is gone (the commit point was
                 // passed, or never neared: no page was written); deleted
                 // unread
    kDamaged,    // fails its checks (it was finished, being at its name), or
                 // another journal of its commit record does: pages may have
                 // been written and cannot be put back; nothing is written,
                 // it stays for inspection
    kFailed,     // could not be written back (or a newer version): it stays
};

// A file of the journal's folder that the caller holds open for writing (a
// table's storage, perhaps held exclusively so that no second handle can
// open it): a restore writes it through that handle.
struct TZadHeldFile {
    AnsiString Name;  // within the folder
    int32_t Handle = kInvalidFileHandle;
};

// Puts back what the flush of a dead session's journal had begun: every
// image is written, every file cut to its old length (never lengthened),
// and the journal deleted. Running it again after it was cut short gives the
// same bytes. The caller's cached pages of those files are stale afterwards.
// A journal that names a commit record is put back only while the record is
// there, and only when no other journal of that record is damaged (its
// table's pages may have been written over, so none of the commit's tables
// is put back: each is refused as damaged); with the record gone it is
// deleted unread (kDiscarded). Either way the record is released
// (ReleaseCommitRecord) once the journal is gone.
// A file among the open (writable) storages is written through the
// storage's handle: the journal of a table's own failed flush is put back
// while the table holds its files, exclusively perhaps.
TZadJournalRestore RestorePageJournal(TzfFileSystem& fileSystem, const AnsiString& name,
                                      const std::vector<TZadClientStorage*>& open = {});
TZadJournalRestore RestorePageJournal(TzfFileSystem& fileSystem, const AnsiString& name,
                                      const std::vector<TZadHeldFile>& held);

// The journal to name when the table of journal name is refused as damaged:
// name itself when it fails its checks (or cannot be read); else, behind a
// commit record, the journal of that commit that fails them (its folder
// before it, as in name); name when none does.
AnsiString DamagedJournalName(TzfFileSystem& fileSystem, const AnsiString& name);

// One journaled flush in its steps, for a commit that spans the journals of
// several tables (FlushThroughJournal runs them for one):
//   Capture     every storage's before-images, and the further files, into
//               the journal (held in memory, spilled to the file when large);
//   Seal        the journal written (with sync synced);
//   WritePages  the changed pages written in the storages' order (with sync
//               each file synced);
//   the commit point: Journal().Commit() and, outside any lock held around
//               it, Journal().SyncCommit(); or a commit record's deletion
//               (the journal's Commit then follows);
//   Finish      every written page marked clean.
// After a failure before the commit point WriteBack puts the files back (or
// leaves the journal for a restore). Capture and Seal delete what they
// wrote of the journal when they fail, then raise.
class TZadJournaledFlush {
public:
    // REQUIRES: fileSystem and the storages outlive the flush.
    TZadJournaledFlush(TzfFileSystem& fileSystem, const AnsiString& journalName,
                       std::vector<TZadClientStorage*> storages, std::vector<TZadJournalFile> files,
                       bool sync);

    void Capture();
    // True when the flush changes anything (and so writes a journal).
    bool Changes() const { return journal_.HasFiles(); }
    void Seal();
    void WritePages();
    void Finish();
    bool WriteBack() { return journal_.WriteBack(); }
    // After Capture, when the flush is given up before Seal: what was
    // spilled of the journal is deleted.
    void Abandon() { journal_.Abandon(); }
    TZadPageJournal& Journal() { return journal_; }
    bool Synced() const { return sync_; }

private:
    TZadPageJournal journal_;
    std::vector<TZadClientStorage*> storages_;
    std::vector<TZadJournalFile> files_;
    std::vector<TZadClientStorage*> changed_;
    bool sync_;
};

// Writes the changed pages of the storages, in their order, as one step:
// the journal (with files, which the commit step changes), the pages (with
// sync each file is synced), then commit, which does whatever must happen
// in the same hold as the commit point and calls the journal's Commit
// (without commit the journal is committed right away), then with sync the
// commit point is synced (SyncCommit), then every page is marked clean. A
// flush that changes nothing writes no journal (commit still runs).
//
// Raises EZadPageManager when the flush failed: its pages stay changed and
// the files hold what they held (written back from the journal), unless the
// write-back failed too: then the journal stays for a restore. A failure in
// commit after the commit point still marks the pages clean, then raises.
void FlushThroughJournal(TzfFileSystem& fileSystem, const AnsiString& journalName,
                         const std::vector<TZadClientStorage*>& storages,
                         const std::vector<TZadJournalFile>& files, bool sync,
                         const std::function<void(TZadPageJournal&)>& commit);
// The same over a flush made but not yet captured.
void FlushThroughJournal(TZadJournaledFlush& flush,
                         const std::function<void(TZadPageJournal&)>& commit);

}  // namespace zad
