#pragma once
// The commit record: what makes a transaction over several tables reach the
// files as one step.
//
// Each table's flush goes through its own page journal (page_journal.h).
// When one commit flushes two or more tables, every journal names a commit
// record, written after all journals and before the first page; deleting
// the record is the commit point of the whole transaction, and the journals
// go after it. Whoever finds a journal that names a record decides by the
// record alone:
// - the record is there (whole or not: a record that fails its checks
//   counts as there, since putting a journal back before the commit point
//   is always safe): the commit point was not reached, the journal is put
//   back, unless a journal of the commit is damaged (page_journal.h): then
//   no table of the commit is put back, each is refused as damaged; the
//   record goes once none of the journals it names is left;
// - the record is gone: the transaction committed (or the record was never
//   written, and then no page followed): the journal is deleted unread.
// A record never puts a table back itself, and no name read from it is
// used for anything but asking whether that file of its own folder is
// still there and whether it checks out.
//
// A record at its name was finished (commit_record_format.h draws the file
// and says why): one that fails its checks there was damaged after, and it
// still counts as there.

#include <cstdint>
#include <vector>

#include "engine/storage/commit_record_format.h"
#include "engine/storage/file_system.h"

namespace zad {

// The record of one commit. Failures raise EZadPageManager ("Commit record:
// ..."). One object serves one commit on one thread.
class TZadCommitRecord {
public:
    // A record in folder (with its trailing delimiter, or empty) under a
    // name no file of the folder has. REQUIRES: fileSystem outlives it.
    TZadCommitRecord(TzfFileSystem* fileSystem, const AnsiString& folder);
    // Closes the file; a record not deleted stays on disk.
    ~TZadCommitRecord();
    TZadCommitRecord(const TZadCommitRecord&) = delete;
    TZadCommitRecord& operator=(const TZadCommitRecord&) = delete;

    // The record's full name (what a journal is told to name).
    const AnsiString& Name() const { return name_; }

    // A journal of the commit. Raises for a journal outside the record's
    // folder. REQUIRES: not written.
    void AddJournal(const AnsiString& journalName);
    // Writes the record in one write into a file without a name, then
    // names it (never over a file that is there); with sync the record
    // reaches the disk before its name, and its folder after.
    void Write(bool sync);
    bool IsWritten() const { return created_; }
    // The commit point: deletes the record. Raises when it cannot.
    void Delete();
    bool IsDeleted() const { return deleted_; }
    // After a failure before the commit point, once no journal of the commit
    // is left: deletes what was made of the record. Errors are dropped.
    void Abandon();

private:
    TzfFileSystem* fs_;
    AnsiString folder_;
    AnsiString name_;
    std::vector<AnsiString> journals_;  // plain names
    int32_t handle_ = kInvalidFileHandle;
    bool created_ = false;
    bool published_ = false;  // at its name
    bool deleted_ = false;
};

enum class TZadCommitRecordState : uint8_t {
    kGone,     // certainly not there
    kWhole,    // passes every check; Journals names its journals
    kDamaged,  // there, but failing a check, or unreadable
};

struct TZadCommitRecordContents {
    TZadCommitRecordState State = TZadCommitRecordState::kGone;
    std::vector<AnsiString> Journals;  // plain names in the record's folder
};

// Reads the record at name. Only a record whose absence the file system
// confirms is gone: any other failure to read it counts as damage.
TZadCommitRecordContents ReadCommitRecord(TzfFileSystem& fileSystem, const AnsiString& name);

// True only when the file system confirms that no file is at name.
bool CommitRecordGone(TzfFileSystem& fileSystem, const AnsiString& name);

// Deletes the record at name once no journal of its folder names it any
// more: for a whole record the journals it lists, for a damaged one every
// journal of the folder. A journal that cannot be read counts as naming it.
// Errors are dropped (a record left is only a file too many).
void ReleaseCommitRecord(TzfFileSystem& fileSystem, const AnsiString& name);

// ReleaseCommitRecord for every record in folder (with its delimiter, or
// empty). A loss of power may keep a record whose journals lost their
// names (none of its pages was written): no table's recovery meets it, and
// a look at the folder's records is what deletes it. A record that a
// journal names (a commit that runs, or one to be put back) stays: its
// journals get their names before it does and lose them after it.
void ReleaseCommitRecords(TzfFileSystem& fileSystem, const AnsiString& folder);

}  // namespace zad
