#pragma once
// The engine's stored table: the relation whose rows live in files. It owns
// its data file, memo and blob files, index files, check constraints and
// foreign keys, and its share of the table's lock file.
//
// Files beside the data file (the data file's own extension, ".dat" by
// default, is part of its name; a ".rel" data file uses the second column):
//
//   memo           <name>.mmo
//   blob           <name>.blb
//   index          level 4 and above: <folder><table>!<index>.ind
//                  level 3 and below: <folder><index>, ".ind" added to a name
//                  without extension (system indexes: <table>.inr, .id, .in1..)
//   lock file      <folder><table>.net                         .rnt
//   moves file     <folder><table>.mov                         .rmv
//   undo log       <folder><table>.tra                         .rtr
//   companion      <name>.cin (level 1: index names 6 to 15)
//   creation marks <folder><table>.zcr (table), .zci (index)     .rcr, .rci
//                  (creation_mark.h)
//
// In a single-file database the lock and moves files and the creation marks
// lie beside the database file as <database>!<table>.net, and the undo log
// inside it as <database>!<table>.tra. Names of sibling files are made from
// the base name and the data file's extension, so that "Kunden.alt.dat"
// never shares the lock file of "Kunden.dat".
//
// Index slots, filled at open and at creation in this order: one per
// candidate key (primary "sys_Primary", unique "sys_Unique<position>" when
// the key has no name), the record-number index "sys_Inr" and the id index
// "sys_Id" (only with a RecordId column; the primary index stands in for the
// first when its first field is the RecordId column, and for the second when
// no id description is stored), one "sys_In<n>" per indexed Link column, one
// "sys_FK<key>" per foreign key; then the user and temporary indexes of the
// data file's index list, which are loaded when first used.
//
// Locks: a table holds lock level 0, 1 (read) or 2 (write) in the lock file,
// raised by the first BeginRead/BeginWrite. When the last bracket ends the
// level stays held (the last EndWrite flushes, and answers that flush's
// failure) until the session's unlock
// thread finds the table idle for 10 ms (DelayedUnlock), or at once in one
// of 3000 ends (also when a writer waits for the table); a table no unlock
// thread serves brings the level down to what the open brackets need at
// once. In a transaction the last write
// bracket stays open until the session ends the transaction. LockTable holds
// the lock file's header mutex while this is the only session of the table.
// Every state change happens inside the table's critical section.
//
// Invariants while open: the data file is open; slots 0..GetIndexCount()
// hold index objects; every flush the table starts goes through Flush.
//
// Results: 0 (or a count or number where stated) for success, a negated
// engine message code for failure, recorded in the session's services unless
// a line says otherwise.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/language/engine_table.h"
#include "engine/language/relation.h"
#include "engine/language/table_set.h"
#include "engine/storage/blob_data.h"
#include "engine/storage/creation_mark.h"
#include "engine/storage/critical_section.h"
#include "engine/storage/file_change.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/table_services.h"

namespace zad {

class TZadBlobFile;
class TZadBlockedBinaryFile;
class TZadClientStorage;
class TZadDataFile1;
class TZadFulltextIndex;
class TZadJournaledFlush;
class TZadLockFile;
class TZadMemoFile;
class TZadPageManager;
class TZadRedoLog;

class TZadTable : public TZadRelation, public IZadEngineTable {
public:
    // Open's mode: a damaged table is opened for repair (missing memo or blob
    // files, an unknown language driver and an unloadable id index are
    // ignored; foreign keys are not resolved).
    static constexpr int32_t kOpenTolerant = 1;
    // Flags CreateTable sets: all four rights and exclusive.
    static constexpr uint16_t kCreateFlags = 0x010F;
    // "Markierung" and "Nummer" (AccessNumberOfName).
    static constexpr int16_t kAccessMarked = -2;
    static constexpr int16_t kAccessRecordNumber = -1;

    explicit TZadTable(TZadServices* services);
    // Closes when open.
    ~TZadTable() override;

    // ---- Files and names -------------------------------------------------

    // The data file's path; ".dat" is added to a name without extension.
    void SetFileName(std::string_view name);
    const AnsiString& FileName() const { return file_name_; }
    // The password handed to the data file before it opens; without one the
    // session's default password.
    void SetPassword(const WideString& password) { password_ = password; }
    // The data file's extension is ".rel" (engine collation): a relation
    // table of the classic full-text scheme.
    bool IsRelationTable() const override;
    // The folder part of the file name as given, with its delimiter; empty
    // when it has none.
    AnsiString GetFolder() const;
    // What the lock file and the undo log are named from: their base name
    // with the data file's extension (they replace the extension).
    AnsiString LockFileBaseName();
    // The same for another table of the same folder or single-file
    // database, named without extension.
    AnsiString LockFileBaseNameOf(const AnsiString& tableName);
    AnsiString UndoLogBaseName();
    // What the page journal of a flush is named from: beside the data file,
    // on the file system that holds the table's files (inside a single-file
    // database too). In a folder database it is the undo log's base name.
    AnsiString PageJournalBaseName();
    // A new, unopened undo log of the table on the file system that holds it.
    std::unique_ptr<TZadRedoLog> NewUndoLog();
    // Every client storage of the table's files comes from here.
    std::unique_ptr<TZadClientStorage> NewClientStorage(TzfFileSystem* fileSystem,
                                                        const AnsiString& name);
    // The page cache of the table's files (the process's unless set).
    void SetPageManager(TZadPageManager* manager) { page_manager_ = manager; }

    TZadDataFile1* DataFile() const { return data_.get(); }
    TZadMemoFile* MemoFile() const { return memo_.get(); }
    TZadBlobFile* BlobFile() const { return blob_.get(); }
    TZadLockFile* LockFile() const { return lock_file_.get(); }

    // ---- Creating ----------------------------------------------------------

    // Makes the file objects on the file system of the file name's folder and
    // sets the new data file's level; columns are then added to DataFile().
    int16_t PrepareCreate(int16_t level);
    // Writes the data file, memo and blob files, the system index files and
    // the index list, then closes them all. A failure deletes every file this
    // call made (a data file that existed already, -72, is left alone).
    // Unless the table is session-private, it is made under its creation
    // mark (creation_mark.h), and every file is on the disk before it
    // returns: a kill or a loss of power leaves the table whole or absent.
    // A dead creator's half-made table of the name is deleted first; a
    // creation running elsewhere gives -72.
    int16_t CreateTable(const TZadNamedDefs* candidateKeys, const TZadNamedDefs* foreignKeys);
    // With keep set, a CreateTable that succeeds keeps holding its mark for
    // the caller, who finishes the table (its checks, its id index fields)
    // and then ends the creation with EndCreation or undoes it with
    // AbandonCreation. Meanwhile this object opens the table as any other.
    void SetKeepCreationMark(bool keep) { keep_creation_mark_ = keep; }
    // The creation is whole: its mark goes, on the disk when this returns.
    // -3 (recorded) when the mark cannot be deleted: the table's files are
    // deleted then, as the next opener would. 0 without a mark.
    // REQUIRES: the table closed.
    int16_t EndCreation();
    // Deletes every file the creation made, then its mark.
    // REQUIRES: the table closed.
    void AbandonCreation();
    // What a dead creator of this table left goes (a half-made table's
    // files with its mark). True when the data file stands, or a creation
    // of the table runs elsewhere: the name is taken.
    // REQUIRES: the file name set, the table closed.
    bool ExistsWhole();
    // The work table a rebuild makes beside the table's file: the file name
    // with its first character made "~" ("Kunden.dat": "~unden.dat").
    static AnsiString WorkTableFileName(const AnsiString& fileName);
    // A creation mark at this table's name that the caller made and holds
    // (a rebuild's work table, made through another object): this object
    // holds it from now on, its opens do not look at it, and the index
    // files it makes are named in it. ReleaseCreationMark hands it back
    // (null without one).
    void AdoptCreationMark(std::unique_ptr<TZadCreationMark> mark) { creation_ = std::move(mark); }
    std::unique_ptr<TZadCreationMark> ReleaseCreationMark() { return std::move(creation_); }
    // Every open file of the table reaches the disk (index files filled
    // under the table's creation mark are written unsynced). 0, or -3
    // recorded with the file.
    int16_t SyncFiles();

    // ---- Indexes -----------------------------------------------------------

    // Creates and fills a user index from a field-list text; its slot, or a
    // negative code: -176 for a name that is no user index name (below level
    // 2 the name is cut to 8 characters before its extension; up to level 3
    // ".ind" is added to a name without extension), -183 inside a
    // transaction (CheckStructureChange), else the index creation's.
    int16_t CreateIndex(std::string_view name, std::u16string_view fields,
                        const TIndexProgress& progress, int32_t capacity = 0, bool unique = false);
    // CreateIndex without the structure check: the index a foreign key
    // needs, made at the open (derived from the records, nothing a rollback
    // must take back).
    int16_t MakeUserIndex(std::string_view name, std::u16string_view fields,
                        const TIndexProgress& progress, int32_t capacity = 0, bool unique = false);
    using TZadRelation::CreateIndex;
    // Under LockTable: -104 while another session has the table open; the
    // refusal of CanDropIndex recorded with the index name.
    int16_t DropIndex(int16_t n);
    // -176 for a new name that is no user index name; -3 (nothing recorded)
    // when the file cannot be moved, also onto an existing file.
    int16_t RenameIndex(int16_t n, std::string_view newName);
    // Moves every file of the table to the new name (folder and extension
    // stay) and opens it again. -72 (or -22 for an index or full-text file)
    // when a target file exists, or the new name is being made or changed
    // elsewhere: nothing is moved and the table stays open. -3 (recorded
    // with the file's name) when a file cannot be moved: the files moved
    // before it come back and the table opens under its old name. The
    // files move under the marks of a change (file_change.h): a kill or a
    // loss of power leaves the table whole under one of the names, and a
    // rename that returned is on the disk.
    int16_t RenameTable(std::string_view newName);
    // The moves of RenameTable to the new name, checked: 0, or -72 / -22
    // recorded when a target is taken by a file other than the table's own
    // and those in freed (full names: files that move away first).
    struct TRenamedFile {
        AnsiString From;
        AnsiString To;
        int16_t Code;  // recorded when To exists: 72, or 22 for index files
    };
    int16_t PlanRename(std::string_view newName, const std::vector<AnsiString>& freed,
                       std::vector<TRenamedFile>& moves);
    // The table takes the new name's index and full-text file names, writes
    // its index list and closes. 0, or the failure of the flush or the
    // close. REQUIRES: PlanRename to the same name before.
    int16_t TakeNewNames(std::string_view newName);
    // The file name and index names of the table's old name again, and the
    // table opened under it (its index list written anew up to level 3).
    int16_t ReopenUnderName(const AnsiString& fileName);
    // The caller holds the marks of a change of the table's files
    // (file_change.h): its opens do not look at them.
    void SetChangeHeld(bool held) { change_held_ = held; }
    // The name of the mark of a change of the table's files (beside its
    // lock file), and a change of them (file_change.h): its marks beside
    // the lock files, its files in the table's folder. Null without the
    // file systems.
    AnsiString ChangeMarkName();
    std::unique_ptr<TZadFileChange> NewFileChange();
    // The mark under which the table's files (full names, the data file
    // first) are deleted: a creation mark naming them and the table's
    // journal, made and held; whoever finds it dead deletes what it names,
    // as of a half-made table. To others the table is not there from now
    // on. Null with the failure recorded (3 with the mark's name).
    std::unique_ptr<TZadCreationMark> MakeDeletionMark(const std::vector<AnsiString>& files);
    // Refills every index slot from its records (only with the structure
    // right; without it 0 and nothing done); the first failure ends it.
    // -183 inside a transaction (CheckStructureChange).
    int16_t RefillIndexes(const TIndexProgress& progress);
    // For a relation table of the classic full-text scheme: user index 1 or
    // 2 (n is its slot; another slot gives -13, nothing recorded) keeps its
    // first key field; the second becomes the other link column (column 2
    // for slot 1, column 1 for slot 2) as a record reference of 4 bytes, and
    // with an option other than 0 a third field holds a 16-bit mask. An
    // index whose description changes is closed and built anew, else
    // refilled; the fill's result.
    int16_t PrepareRelIndex(int16_t n, int32_t option) override;
    // "Markierung" -2, "Nummer" -1, else the slot of the loaded index of that
    // file name (negative when none).
    int16_t AccessNumberOfName(std::string_view text);
    // The primary key as a definition of the primary index's name and fields;
    // null without a primary index.
    std::unique_ptr<TZadCandidateKeyDef> GetPrimaryKeyDef();
    bool HasPrimaryIndex() const { return PrimaryIndex != kNoIndexSlot; }
    // Stores a new id-index description (its first 10 fields) in the data
    // file's header; used from the next open on.
    int16_t SetIdIndexFields(const TZadKeyFieldList& description);
    // True when a Relation column of the relation names the table (data-file
    // names compared without letter case).
    static bool HasRelationColumnTo(TZadRelation& relation, std::string_view tableName);

    // ---- Full-text indexes -------------------------------------------------
    //
    // Numbered 1..GetFulltextIndexCount(); a dropped index leaves its number
    // free (GetFulltextIndex answers null) until a new one takes it. Each
    // lives in <folder><table>!<name>.ift and keeps its words' ids in a
    // dictionary table of the session, reached through an accessor.

    // Creates the index file over the comma-separated columns, with the
    // dictionary table (a plain name; opened by the session when it is not
    // open), and fills it: 0; -18 when that failed (the session's last error
    // holds why: 22 the file exists, 23 an index of the name is there, 14 an
    // unknown column, 88 no dictionary table, 176 no plain name); -32 when
    // the new index cannot be opened.
    int16_t CreateFulltextIndex(std::string_view name, std::u16string_view columns,
                                const TIndexProgress& progress, std::string_view dictionary);
    // Under LockTable: closes the index, deletes its file, frees its number.
    int16_t DropFulltextIndex(int32_t n);
    // Fills index n anew from every record; progress (0, count), every
    // 1000th record, (count, count). -6 for an index that cannot be opened.
    int16_t RebuildFulltextIndex(int32_t n, const TIndexProgress& progress);
    // Rebuilds every full-text index under a read lock; the first failure.
    int16_t RebuildFulltextIndexes();
    int32_t GetFulltextIndexCount() const;
    TZadFulltextIndex* GetFulltextIndex(int32_t n) const;
    // Index n is open, opened now when it was not (its columns and
    // dictionary are read from its file); false when it cannot be.
    bool IsFulltextIndexOpen(int32_t n);

    // ---- What the language asks only of stored tables --------------------
    int16_t ParseAccessText(std::string_view text) override { return AccessNumberOfName(text); }
    int16_t DeleteIndex(int16_t index) override { return DropIndex(index); }
    int16_t RegenerateIndexes() override { return RefillIndexes({}); }
    AnsiString DataFolder() const override;

    // ---- Locking -----------------------------------------------------------

    // The table's critical section with its nesting count.
    void EnterTable();
    void LeaveTable();
    bool TryEnterTable();
    // Lowers the lock level to what the open brackets need: 2 with a write
    // bracket, 1 with a read bracket, else 0; flushes before leaving level 2.
    void ApplyLockLevel();
    int16_t GetLockLevel() const { return lock_level_; }
    int32_t GetTableLockCount() const { return table_lock_count_; }
    int32_t GetSectionDepth() const { return section_depth_; }

    // The one check every structural change passes first (index and
    // full-text management, renaming the table); 0 lets it run, -183
    // (recorded) while a transaction runs in the session (the table keeps
    // undo) or its undo log exists: such a change reaches the files at once,
    // and no rollback could take it back. Emptying the table is no
    // structural change: inside a transaction it is one of its changes.
    int16_t CheckStructureChange() override;
    // -183 (recorded) only while the transaction's undo log holds the
    // table's files; 0 otherwise.
    int16_t CheckUndoLogAbsent() override;
    // Puts back the half-done flush of a session that died and deletes its
    // undo log unread (write_recovery.h); under the lock file's mutex, and
    // only while no live session holds the write lock. 0, or the negative
    // code (recorded, with the journal's name) when its journal is damaged
    // or could not be written back: the table is defective while it stays.
    int16_t RecoverUndoLog();

    // ---- Damage found ------------------------------------------------------
    //
    // A table whose files a read or a write's own look-up found disagreeing
    // (an index key without its record or a record without its key, a
    // unique key whose record holds another key, a damaged index node, a
    // damaged memo or blob chain, a finding of VerifyIndexes) refuses record
    // writes (appends, updates, deletions, emptying, new record ids) with 2
    // naming its data file, for as long as this open of it lasts; reads go
    // on. A successful RefillIndexes and a VerifyIndexes that finds nothing
    // clear the mark. Nothing of it is stored in the files: a session that
    // opens the table afresh marks it when its own reads meet the damage.

    void DamageFound(std::string_view name) override;
    // The file or index the first finding named; empty while none.
    AnsiString FoundDamage();

    // ---- Transactions ------------------------------------------------------
    //
    // A transaction's changes stay in the table's pages until it commits:
    // from the first record write in the transaction the table holds its
    // undo log and the flush guard of each of its storages, so that no flush
    // writes any of it. The log holds its head only and marks the running
    // transaction: a rollback drops the unwritten pages, a dead writer's log
    // is deleted unread, and no structure change runs while it is there.

    // Intermediate and temporary tables keep no undo log.
    void SetNoUndo(bool noUndo) { no_undo_ = noUndo; }
    // A table in the session's own temporary folder (a query's result, a
    // catalog): no other session can open it, and nobody needs its files
    // after a crash. It keeps no undo log (it is no part of a
    // transaction), the unlock thread leaves it alone, and its flushes
    // write the changed pages straight to the files, without a page
    // journal. A flush that fails is told as any flush's: by the end of the
    // last write bracket that ran it, else by the next write bracket.
    void SetSessionPrivate(bool isPrivate) {
        session_private_ = isPrivate;
        if (isPrivate) no_undo_ = true;
    }
    bool IsSessionPrivate() const { return session_private_; }
    // A private table whose files go when it closes keeps its changed
    // pages in the cache until they reach bytes (kPrivateFlushBytes for a
    // query's result; 0: every flush writes); what is still changed when
    // it closes is dropped, not written.
    static constexpr int64_t kPrivateFlushBytes = int64_t{8} * 1024 * 1024;
    void SetPrivateFlushBytes(int64_t bytes) { private_flush_bytes_ = bytes; }
    bool HasUndoLog() const { return undo_log_ != nullptr; }
    // Deletes the log and lets go of the guards; the session's closing
    // EndWrite then writes the transaction in one journaled flush. 0.
    int16_t CommitUndoLog();
    // Drops every page, keyword buffer and move the transaction left
    // unwritten, reads the headers again, deletes the log and tells the
    // clients (each dropped move sent back, last first, as (moved-from
    // number, deleted number)). 0.
    int16_t RollbackUndoLog();
    // The moves a deletion left for the next flush to append.
    size_t WaitingMoveCount() const { return waiting_moves_.size(); }
    // Moves or record-lock moves wait for the next commit point.
    bool MovesWaiting() const { return !waiting_moves_.empty() || !waiting_lock_moves_.empty(); }

    // ---- One commit over several tables (transaction_commit.h) ---------------

    // The session commits a transaction that wrote several tables through
    // these steps of each table's flush; the table's own Flush stays the
    // path of everything else.
    //
    // The table's flush, not yet captured, with the transaction's flush
    // guards let go (a journal an earlier flush left is put back first).
    // Raises EZadPageManager or EZadEngine. REQUIRES: the undo log is held.
    std::unique_ptr<TZadJournaledFlush> StartCommitFlush();
    // The name and file system of the table's page journal.
    AnsiString CommitJournalName();
    TzfFileSystem* CommitFileSystem();
    // In the hold of the lock file's header mutex: before the commit point
    // the waiting moves are appended, after it the record locks moved.
    void AppendWaitingMoves();
    void MoveWaitingRecordLocks();
    // After the commit point: the journal deleted (one that cannot be stays
    // for the next flush, which deletes it unread) and the pages clean.
    void EndCommitFlush(TZadJournaledFlush& flush);
    // After a failure before the commit point: the files put back from the
    // journal (not sealed: what was written of it deleted); true when they
    // are. A journal that cannot be put back stays, and the table's files
    // are in doubt: every bracket puts it back first and fails with -3
    // while it cannot.
    bool UndoCommitFlush(TZadJournaledFlush& flush, bool sealed);
    // Whether the table's flushes sync their journal and files, so that a
    // commit survives a loss of power whole: in a folder database always
    // (the journal reaches the disk before any page it guards, the files
    // before the commit point); in a single-file database only with secure
    // flush, as there the container's step after the commit
    // (WriteDatabaseStep) is what reaches the disk, synced.
    bool CommitSynced();
    // After a commit in a single-file database: the container writes what it
    // holds in one synced step, so that the commit is on the disk when it
    // returns. The commit stands either way: a step that failed is logged
    // (false), and the container writes what it holds at its next step.
    // Nothing elsewhere.
    bool WriteDatabaseStep();

    // ---- Change detection ----------------------------------------------------

    // 1 after absorbing another session's changes, else 0.
    int16_t CheckTableChanged();
    // Called by the session's unlock thread when a table is due: lets go of
    // a level not used for 10 ms (ticks compared as unsigned 32-bit numbers)
    // while armed. It only tries to enter the table's critical section (three
    // tries 5 ms apart) and reads the lock state only inside it, so that it
    // never meets an open or a close half done. Answers in how many ms the
    // table wants the next call (kNoDelayedUnlock: not until it is armed
    // again).
    static constexpr uint32_t kNoDelayedUnlock = UINT32_MAX;
    uint32_t DelayedUnlock(uint32_t tick);
    // Armed at the end of a successful open and by UnlockTable (last use :=
    // now), disarmed by LockTable and when closing. Arming tells the
    // session (Services->OnDelayedUnlockArmed), whose thread sleeps while no
    // table is armed.
    void ArmDelayedUnlock();
    void DisarmDelayedUnlock();
    bool IsDelayedUnlockArmed() const { return delayed_unlock_armed_; }
    // The session's unlock thread calls DelayedUnlock for this table, so
    // the last bracket leaves the level held for it. Without (a session with
    // no unlock thread) the level goes when the last bracket ends.
    void SetUnlockThread(bool served) { unlock_thread_ = served; }
    // The tick source (milliseconds) and the random source of the 1-in-3000
    // immediate release; tests set their own.
    void SetTickSource(std::function<uint32_t()> tick) { tick_ = std::move(tick); }
    void SetRandomSource(std::function<uint32_t(uint32_t)> random) { random_ = std::move(random); }

    // ---- Relation operations (slot order) ----------------------------------

    AnsiString GetPath(int32_t kind) override;
    TZadEncryption* GetEncryption() override;
    // Whether the table is open, as Open and the close last published it:
    // other threads (the relation list's handle check) read it while this
    // one opens or closes the files. A table being created is not open.
    bool IsOpen() override;
    bool IsReadOnly() override;
    bool GetIndexFileOption() override;
    AnsiString GetFileName() override;
    AnsiString GetTableName() override;
    int16_t GetTableLevel() override;
    int32_t GetRecordSize() override;
    int32_t GetRecordCount() override;
    int32_t GetCheckCount() override;
    TZadCheckDef* GetCheckDef(int32_t i) override;
    int32_t GetForeignKeyCount() override;
    TZadForeignKeyDef* GetForeignKeyDef(int32_t i) override;
    void IndexDropped(int16_t index) override;
    int16_t Open(int32_t mode) override;
    int16_t InternalClose() override;
    TZadIndexFile* GetIndexFile(int16_t slot) override;
    void LoadIndexFile(int16_t slot, std::string_view name) override;
    int16_t CloseIndex(int16_t slot) override;
    void IndexesChanged() override;
    // An index file is made under the table's creation mark, or under an
    // index mark of its own (creation_mark.h).
    bool IndexFileTaken(int32_t kind, const AnsiString& storageName) override;
    int16_t BeginIndexFile(int32_t kind, const AnsiString& storageName) override;
    void EndIndexFile(bool made) override;
    TzfFileSystem* GetFileSystem(int32_t kind) override;
    int32_t GetBlobSize(int32_t column, int32_t reference) override;
    int32_t GetMemoLength(int32_t column, int32_t reference) override;
    int16_t ReadMemo(int32_t column, int32_t reference, AnsiString& text, bool lineBreaks,
                     int32_t maxLength) override;
    int32_t GetBlobSignature(int32_t column, int32_t reference) override;
    int16_t ReadBlob(int32_t column, int32_t reference, AnsiString& bytes) override;
    int16_t ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) override;
    // Checks the files against each other under a read bracket: every
    // record, memo and blob reads, and every index holds, in order, exactly
    // one key per record, the key the record builds. 0 when they agree;
    // otherwise the first finding's damage code (recorded with the name of
    // the index or file: 95 for an index, 112 memo, 113 blob, 2 a record)
    // and, when report has two columns or more, one row per finding (name,
    // finding) appended to it.
    int16_t VerifyIndexes(TZadRelation* report) override;
    bool IsResultSet() override { return false; }
    IZadEngineTable* EngineTable() override { return this; }
    int16_t RefreshDefinition() override;
    // The former record count, or a negative code.
    int32_t EmptyTable() override;
    int16_t Flush(bool final) override;
    // The bytes of the table's changed pages that the next flush writes.
    int64_t ChangedPageBytes();
    void CloseStorages() override;
    AnsiString GetDatabasePath(int32_t column) override;
    void GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) override;
    int32_t GetCapacity() override;
    int32_t FindColumn(std::string_view name) override;
    void GetDisplayFieldList(TZadKeyFieldList& list) override;
    int32_t FirstRecNo() override;
    int32_t NextRecNo(int32_t recNo) override;
    int32_t PriorRecNo(int32_t recNo) override;
    int32_t LastRecNo() override;
    int16_t AssignRecordId(uint8_t* record) override;
    void AdjustNextRecordId(int32_t value) override;
    void ReleaseRecordId(int32_t value) override;
    int16_t ReadRecord(int32_t recNo, uint8_t* record) override;
    int16_t ReadRecordInBracket(int32_t recNo, uint8_t* record) override;
    int16_t InitRecord(uint8_t* record) override;
    int32_t AppendRecord(uint8_t* record, TZadBlobDataList* blobs) override;
    int16_t UpdateRecord(uint8_t* newRecord, uint8_t* oldRecord, int32_t recNo,
                         TZadBlobDataList* blobs) override;
    int16_t DeleteRecord(uint8_t* record, int32_t recNo) override;
    int16_t RunTriggers(uint8_t* record, uint8_t kindMask) override;
    int32_t GetNextRecordId() override;
    int32_t WriteMemo(uint8_t* record, int32_t column, std::string_view text) override;
    int32_t WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) override;
    int32_t WriteBlobFromWideString(uint8_t* record, int32_t column,
                                    std::u16string_view text) override;
    // -98 (nothing recorded) when no record has the RecordId.
    int16_t GetRecordDisplayText(int32_t recordId, WideString& text) override;
    int32_t FindFulltextIndex(std::string_view name) override;
    int16_t FullTextSearch(std::string_view indexName, std::u16string_view condition, int32_t mode,
                           TZadFulltextResult& result) override;
    int32_t GetSessionCount() override;
    int32_t GetReadLockCount() override { return read_count_; }
    int32_t GetWriteLockCount() override { return write_count_; }
    int16_t CheckForChanges() override;
    int16_t TryBeginRead() override;
    int16_t TryBeginWrite() override;
    int16_t LockTable() override;
    int16_t BeginRead() override;
    int16_t BeginWrite() override;
    int16_t EndRead() override;
    int16_t EndWrite() override;
    int16_t UnlockTable() override;
    int16_t LockRecord(int32_t recNo, IRelationListener* requester) override;
    int16_t RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) override;
    int16_t UnlockRecord(int32_t recNo) override;
    int16_t TableChanged(uint64_t changeCounter, int32_t indexListCount, int32_t state) override;

    // The relation's own table set (its relation number), set at open.
    TZadTableSet TableSet;

private:
    class TDeadSessionHandler final : public IDeadSessionHandler {
    public:
        explicit TDeadSessionHandler(TZadTable& table) : table_(table) {}
        void DeadSessionsFound(TZadLockFile& lockFile, const TZadDeadSessions& dead) override;

    private:
        TZadTable& table_;
    };
    // Holds the table's critical section for a scope.
    class TSection {
    public:
        explicit TSection(TZadTable& table) : table_(table) { table_.EnterTable(); }
        ~TSection() { table_.LeaveTable(); }
        TSection(const TSection&) = delete;
        TSection& operator=(const TSection&) = delete;

    private:
        TZadTable& table_;
    };
    struct TIndexSlot {
        std::unique_ptr<TZadIndexCallbacks> Callbacks;
        std::unique_ptr<TZadIndexFile> File;
    };
    // What LockRecord(recNo, requester) answers, with nothing taken: the
    // record may be changed now. A deletion asks this, as it needs the
    // record only for the moment it asks.
    int16_t CheckRecordFree(int32_t recNo, IRelationListener* requester) override;
    // A client of the table other than requester edits the record.
    bool AnotherClientEdits(int32_t recNo, IRelationListener* requester);
    // The lock file's part of both: with a record lock of its own the
    // session may have that record only; otherwise no other session may hold
    // recNo or the record a waiting move brings into its place. lock takes
    // recNo's record lock as well. 0, or the error (set in Services).
    int16_t AskLockFileForRecord(int32_t recNo, bool lock);

    bool IsTolerant() const { return (open_mode_ & kOpenTolerant) != 0; }
    bool IsExclusiveFlag() const { return (Flags & kRelationExclusive) != 0; }
    bool UsesLockFile() const;
    bool HasSecureFlush() const { return (Flags & kRelationSecureFlush) != 0; }
    TZadPageManager& PageManager();
    int32_t SessionNo() const;

    // ---- Files (engine_table.cpp) ----
    void CreateFileObjects(TzfFileSystem* fileSystem);
    void FreeFileObjects();
    // The data-file name resolved by its file system: siblings are named
    // from it.
    AnsiString ResolvedFileName();
    AnsiString SiblingName(std::string_view extension);
    // The folder the lock and moves files lie in, with its delimiter, and
    // the base of their names; in a single-file database beside the
    // database file.
    AnsiString SingleFileDatabaseName();
    AnsiString TableFolder();
    AnsiString DataExtension() const;
    void LoadColumnDefs();
    int16_t OpenLockFile();
    void CloseLockFile();

    // ---- Opening and closing (engine_table_open.cpp) ----
    void OpenSteps();
    // Opens the memo or blob file; a damaged one that raises below the
    // engine's own errors answers -2 as one that does not open.
    int16_t OpenBlockFile(TZadBlockedBinaryFile& file);
    void CompileCandidateKeys(const TZadNamedDefs& candidateKeys,
                              std::vector<TZadKeyFieldList>& keys);
    void BuildIndexSet(const TZadNamedDefs& candidateKeys,
                       const std::vector<TZadKeyFieldList>& keys);
    int16_t AddSystemIndex(const AnsiString& name, const TZadKeyFieldList& fields, bool unique,
                           bool primary);
    void OpenListedIndexes();
    int16_t WriteIndexList();
    // WriteIndexList, and the list's length into the lock file.
    void StoreIndexList();
    void LoadSystemIndexes();
    void LoadChecks();
    void ResolveForeignKeys();
    // True when the session's context holds an accessor of this table's
    // slot (or there is no context to ask).
    bool HasContextAccessor();
    void CloseAllIndexes();
    void ReleaseAllLocks();
    void DeleteCreatedFiles(const std::vector<AnsiString>& names);

    // ---- Creation marks (engine_table_open.cpp) ----
    // The file system of the lock file, where the marks lie, and that of
    // the table's files.
    TzfFileSystem* MarkFileSystem();
    TzfFileSystem* TableFileSystem();
    std::unique_ptr<TZadCreationMark> NewMark(TZadCreationKind kind);
    // A dead creator's half-made table (its mark held): its files, then the
    // mark, deleted. 0, or -155 recorded with the file that stays.
    int16_t ClearDeadTable(TZadCreationMark& mark);
    // CreateTable's first steps: what a dead creator of the name left goes,
    // the mark is made, it is settled against marks of the name in other
    // letter cases (SettleOtherSpellings), and it names the files to come
    // once no data file turned out to be there. 0, or -72 (a table of the
    // name, or one being made), -3 (the mark not made), recorded.
    int16_t BeginTableCreation();
    // Open's look at the table's mark (TakeWaiting): 0 when there is none;
    // -37 when the table is still being made or changed elsewhere, or was
    // half made by a dead creator (then deleted), -155 when that could not
    // be done. A dead change of the table's files is finished first: 0 when
    // the data file stands then.
    int16_t CheckTableCreation();
    // After CheckTableCreation found none and the files were opened: the
    // data file held is no longer the one at the table's name, or a mark of
    // the table (a creation, a deletion or a change of its files) lies at
    // its name now.
    bool ChangedMeanwhile();
    // A rebuild of the table killed before its switch began leaves its work
    // table under the work table's creation mark: the files it names and
    // the mark go (one look at the mark's name while none is there).
    void ClearDeadWorkTable();
    // A dead process's change of the table's files (its mark held) finished
    // or taken back, every mark of it deleted (file_change.h). 0; -37 (not
    // recorded) when another process finishes it now; -3 recorded with the
    // file that could not be moved or deleted, the marks kept for the next
    // look.
    int16_t FinishDeadChange(TZadCreationMark& mark);
    // A look at the table's mark (Take) that waits a while for a mark held
    // elsewhere to go, the work that holds it being short (a creation, a
    // change of the files, another process finishing a dead one's): kLive
    // only when it stays held. A dead change's mark found (kDead, kind
    // kChange) is finished here, waiting the same way while another process
    // finishes it; finished is FinishDeadChange's answer.
    TZadCreationMark::TFound TakeWaiting(TZadCreationMark& mark, int16_t& finished);
    // A claim of a name (the mark claimName of a creation or of a rename
    // onto the name, made and held by this object; own: its change's other
    // marks) against marks of the name in other letter cases: a dead one's
    // is cleared or finished, a live one spelt smaller in byte order keeps
    // the name (-72 recorded), a live one spelt larger is waited for (it
    // gives way, or ends; -72 once dataFile stands). 0 when the claim stands
    // alone; -2 or -3 for a mark that cannot be read or opened, or what
    // clearing a dead one's answered (-3, -155), recorded.
    int16_t SettleOtherSpellings(const AnsiString& claimName, const std::vector<AnsiString>& own,
                                 const AnsiString& dataFile);
    // The files a dead creator's index mark names that no index of the
    // table (the listed ones loaded) names are deleted, then the mark.
    void ClearDeadIndexFiles(TZadCreationMark& mark);
    bool NamesIndexFile(const AnsiString& plainName);
    // The data file (and a level-1 companion), written without the page
    // journal, reach the disk. 0 or -3 recorded.
    int16_t SyncDataFile();
    // A new table's first pages, written while its creation mark stands:
    // straight to its files, each file synced once, then its folder (the
    // files' names), all on the disk before the mark may go. 0 or -3
    // recorded.
    int16_t WriteCreatedFiles();
    // What was written to the named file (of the table's file system)
    // reaches the disk; false on failure.
    bool SyncNamedFile(const AnsiString& name);
    // Syncs the index file of that plain name, the table's own handle first.
    bool SyncIndexFile(const AnsiString& plainName);

    // ---- Locks (engine_table_locks.cpp) ----
    // The lock file reports a change since this table last absorbed one.
    bool HasTableChanged();
    uint32_t TickNow() const;
    bool OneIn3000();
    // After the last bracket ended (now: its tick): the level stays for the
    // unlock thread, or goes at once (when a writer waits, once in 3000, and
    // without an unlock thread). True when the caller is to sleep the lock
    // file's retry delay, which gives waiting sessions their turn: once in
    // 3000, while the lock file counts a waiting session.
    bool ReleaseAfterLastBracket(uint32_t now);
    // Whether a writer waits for the table, as the lock file's header says;
    // asked at most once per kWaitCheckMs, false in between.
    bool WriterWaiting(uint32_t now);
    // After the last bracket ended, outside the section: a level left held
    // wakes the session's unlock thread if it sleeps.
    void WakeForKeptLevel();
    // Writes the table's changed pages through the page journal, the waiting
    // moves appended and the waiting record locks moved at its commit point.
    void FlushAtomically();
    // A session-private table's flush: its pages written straight to its
    // files once they reach kPrivateFlushBytes, nothing before.
    int16_t FlushPrivate();
    std::unique_ptr<TZadJournaledFlush> StartAtomicFlush();
    void DropCachedPages();
    int16_t RestoreFilesInDoubt();
    // An open index's tree met damaged keys: no flush writes the table's
    // pages until it is repaired. Under the section.
    bool AnIndexTreeFailed();
    std::vector<TZadClientStorage*> FlushStorages();
    void SetFlushGuards(bool hold);
    int16_t BeginReadAccess(bool wait);
    int16_t BeginWriteAccess(bool wait);
    // With a new level: absorbs what other sessions changed (changed) or
    // checks a journal left beside the table; on a failure drop takes the
    // begun bracket back and the level follows. 0 or the failure.
    int16_t AbsorbChanges(bool changed, const std::function<void()>& drop);
    // Takes the table lock; record: a refusal records 104.
    int16_t LockTableAccess(bool record);
    int16_t RequestLevel(int16_t level, bool wait);
    int16_t Refused();
    // The file system of the table's journal and undo log: the database
    // file's for a single-file database, else the data file's.
    TzfFileSystem* JournalFileSystem();
    // The name of the table's page journal in that file system, as its
    // flush writes it. Resolved once for the file system and base name
    // (the data file's name does not change while it is open), not at
    // every flush.
    AnsiString JournalName(TzfFileSystem& fileSystem);
    // With a level held: a journal beside the table is a dead writer's that
    // could not be put back. 0, or -2 recorded with its name while one lies
    // there (defect_journal_).
    int16_t CheckLeftJournal();

    // ---- Record writes (engine_table_writes.cpp) ----
    // Before the first change of a transaction: flush, then create the log
    // and take the guards. 0, or the failure (no log then).
    int16_t StartUndoLog();
    // Drops what the transaction left unwritten and ends the log.
    void DropTransaction();
    int16_t CheckUniqueKeys(const uint8_t* record, int32_t n);
    int16_t CheckConstraints(const uint8_t* record);
    int16_t CheckForeignKeys(const uint8_t* record);
    // Inserts (or deletes) the record's keys under n in every usable index;
    // a failure takes back what this call did. 0 or -4 (-5), recorded with
    // the index name.
    int16_t InsertIndexKeys(const uint8_t* record, int32_t n);
    int16_t DeleteIndexKeys(const uint8_t* record, int32_t n);
    // Deletes or inserts one key per usable index of slots below upTo.
    void ChangeIndexKeys(const uint8_t* record, int32_t n, int16_t upTo, bool insert);
    int16_t UpdateIndexKeys(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t n);
    int16_t WriteBlobData(uint8_t* record, const TZadBlobDataList* list);
    int32_t WriteChain(uint8_t* record, int32_t column, const AnsiString& bytes);
    // Frees the record's memo and blob chains; 112 and 113 are ignored.
    int16_t FreeChains(const uint8_t* record);
    int16_t Recorded(int16_t code, std::string_view argument);
    // 0, or -2 (recorded with the data file's name) while the table is
    // marked damaged.
    int16_t RefuseWhenDamaged();
    // A key look-up of a write answered "already there" (insert) or "not
    // there" (delete): the index disagrees with the records. Marks the
    // table and answers RefuseWhenDamaged's -2.
    int16_t IndexDisagrees(const AnsiString& indexName);
    // Takes back the index part of an update: the new keys out, the old
    // keys in, for slots below upTo whose key changed.
    void RestoreUpdatedKeys(const uint8_t* newRecord, const uint8_t* oldRecord, int32_t n,
                            int16_t upTo);
    // VerifyIndexes' passes (engine_table.cpp).
    struct TFinding;
    void VerifyContents(std::vector<TFinding>& findings);
    void VerifyIndex(int16_t slot, std::vector<TFinding>& findings);

    // ---- Index management (engine_table_indexes.cpp) ----
    AnsiString ShortTableName(std::string_view tableName) const;
    AnsiString RenamedIndexName(const AnsiString& name, std::string_view newTable);
    AnsiString IndexStorageNameFor(const AnsiString& indexName, std::string_view folder,
                                   std::string_view table);
    int16_t ClearIndexes();
    // RefillIndexes without the structure check (EmptyTable's step).
    int16_t FillIndexes(const TIndexProgress& progress);

    // ---- Full-text indexes (engine_table_fulltext.cpp) ----
    struct TFulltextEntry {
        std::unique_ptr<TZadFulltextIndex> Index;
        // The indexed columns' names, comma-separated, once opened.
        AnsiString ColumnText;
    };
    AnsiString FulltextFileName(std::string_view name);
    // Puts a new index of the name into the first free number; the number.
    int32_t AddFulltextIndex(const AnsiString& name);
    void RemoveFulltextEntry(int32_t n);
    // RebuildFulltextIndex(es) without the structure check (the steps of
    // creating an index and of EmptyTable).
    int16_t FillFulltextIndex(int32_t n, const TIndexProgress& progress);
    int16_t FillFulltextIndexes();
    int32_t CreateFulltextIndexFile(std::string_view name, std::u16string_view columns,
                                    const TIndexProgress& progress, std::string_view dictionary);
    int16_t ResolveFulltextColumns(std::u16string_view text, std::vector<int16_t>& columns);
    // The dictionary table's slot, opened by the session when needed; -88.
    int16_t FindDictionaryTable(std::string_view name);
    int16_t OpenFulltextDictionary(int32_t n);
    int16_t OpenFulltextIndex(int32_t n);
    int32_t FindAnyFulltextIndex();
    // Level 3 and below: through the Relation column of that name (or the
    // first) and its relation and keyword tables.
    int16_t ClassicFullTextSearch(std::string_view columnName, std::u16string_view condition,
                                  int32_t mode, TZadFulltextResult& result);
    void AddListedFulltextIndex(const AnsiString& listName);
    // The words of the record's indexed columns (memo and blob contents as
    // stored) added to, or taken from, the index's keyword buffer under
    // recNo; for every full-text index of the table.
    void AddRecordWords(TZadFulltextIndex& index, const uint8_t* record, int32_t recNo,
                        bool remove);
    void ChangeFulltextWords(const uint8_t* record, int32_t recNo, bool remove);
    // The keyword buffers written into their trees (0 or the first
    // failure), or emptied.
    int16_t FlushFulltextKeywords();
    void DiscardFulltextKeywords();
    void AppendFulltextNames(std::vector<AnsiString>& names);
    void CloseAllFulltextIndexes();
    // The full-text files' moves of RenameTable, and their new names.
    void RenamedFulltextFiles(const AnsiString& folder, const AnsiString& newTable,
                              std::vector<TRenamedFile>& files);
    void RenameFulltextIndexes(const AnsiString& folder, const AnsiString& newTable);

    AnsiString file_name_;
    WideString password_;
    int32_t open_mode_ = 0;
    TZadPageManager* page_manager_ = nullptr;
    // The data file is open; only inside the section, or on the thread that
    // owns the table.
    bool FilesOpen() const;
    // Makes FilesOpen() what IsOpen() answers to every thread.
    void PublishOpenState();

    std::unique_ptr<TZadDataFile1> data_;
    std::unique_ptr<TZadMemoFile> memo_;
    std::unique_ptr<TZadBlobFile> blob_;
    TzfFileSystem* file_system_ = nullptr;  // the data file's; not owned
    std::array<TIndexSlot, kIndexSlotTableSize> indexes_;
    TZadNamedDefs candidate_keys_;
    TZadNamedDefs checks_;
    TZadNamedDefs foreign_keys_;
    std::vector<std::unique_ptr<TFulltextEntry>> fulltext_;

    TzfCriticalSection section_;
    int32_t section_depth_ = 0;
    std::atomic<bool> open_state_{false};
    TDeadSessionHandler dead_session_handler_{*this};
    std::unique_ptr<TZadLockFile> lock_file_;
    // Changed under the section, except that a nested read bracket (one
    // opened or ended while another stays open) only counts, without it.
    std::atomic<int32_t> read_count_{0};
    int32_t write_count_ = 0;
    int32_t table_lock_count_ = 0;
    int32_t record_lock_count_ = 0;
    // Changed under the section; read without it by a nested read
    // bracket's end.
    std::atomic<int16_t> lock_level_{0};
    int16_t pending_error_ = 0;
    int32_t flush_count_ = 0;
    bool delayed_unlock_armed_ = false;
    bool unlock_thread_ = false;
    uint32_t last_use_ = 0;
    // When WriterWaiting last read the lock file.
    uint32_t last_wait_check_ = 0;
    bool in_change_ = false;
    // A failed flush could not write its images back: its journal stays
    // until this table's next flush puts it back.
    bool journal_left_ = false;
    // The journal of a dead writer's flush that could not be put back
    // (damaged, or its write-back failed), empty while there is none. While
    // it lies beside the table the files are not to be trusted: every
    // bracket fails with 2 naming it.
    AnsiString defect_journal_;
    // What DamageFound named first while the table is marked damaged; empty
    // otherwise. Under the section.
    AnsiString damage_;
    // JournalName's last answer, and what it was asked for.
    TzfFileSystem* journal_name_fs_ = nullptr;
    AnsiString journal_name_base_;
    bool journal_name_variant_ = false;
    AnsiString journal_name_;
    // A journal left by a failed commit could not be put back: the files
    // hold part of a transaction that was rolled back.
    bool files_in_doubt_ = false;
    std::function<uint32_t()> tick_;
    std::function<uint32_t(uint32_t)> random_;

    // The mark of this object's own creation of the table (CreateTable
    // until EndCreation), and of an index it makes.
    std::unique_ptr<TZadCreationMark> creation_;
    std::unique_ptr<TZadCreationMark> index_creation_;
    bool keep_creation_mark_ = false;
    bool change_held_ = false;

    std::unique_ptr<TZadRedoLog> undo_log_;
    bool no_undo_ = false;
    bool session_private_ = false;
    int64_t private_flush_bytes_ = 0;
    // Deletions not yet written: (deleted number, number the moved record
    // had), appended to the moves file and the record locks moved in the
    // commit step of the flush that writes them.
    std::vector<std::pair<int32_t, int32_t>> waiting_moves_;
    // Record-lock moves (old, new) waiting for the same flush.
    std::vector<std::pair<int32_t, int32_t>> waiting_lock_moves_;
};

}  // namespace zad
