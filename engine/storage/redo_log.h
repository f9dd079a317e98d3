#pragma once
// The undo log of the transaction that changes a table. Nothing of a
// running transaction reaches the table's files (its storages hold the flush
// guard until it commits), so the log is never read. The engine table keeps
// the object as the mark of its running transaction and makes no file for
// it (a transaction costs no call for its log); whoever recovers a table
// deletes unread a log an earlier version left (write_recovery.h). The
// records below are what the log's own calls write (and what logs of
// earlier versions may hold). One file per table: only one session writes
// a table at a time.
//
// File (the table's name with ".tra", or ".rtr" for the variant):
//
//   +0   u32  magic 0xE0D0C0B0
//   +4   u32  0
//   +8        records, appended:
//
//   +0   u8   kind
//   +1   i32  number
//   +5        payload
//   +5+n u32  L = 5 + n, so that the log can be read from its end
//
//   kind  number         payload                   the change
//   0     record number  none                      the record was appended
//   1     record number  record image              it was changed (the image before)
//   2     record number  record image              it was deleted (its image)
//   3     column number  ANSI bytes of the value   memo or blob value of the kind 1 or 2
//   4     column number  UTF-16 characters         record before it (wide memo)
//
// Changes (kind 0, 1 or 2 with their kind 3 and 4 records) are gathered in
// memory and written together with one write call: once kRedoWriteAt bytes
// are gathered, when the owner asks (WritePending) and when the log is
// closed. So the file holds every whole change logged before the last of
// these points, and a crash tears at most the changes of one write. A log
// that holds records is never created over: only CloseAndDelete, which
// empties the file first and drops what was not written, ends one.
//
// Stream failures are returned as the negated stream code (1 open, 2 read,
// 3 write, 9 locked).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/storage/blob_data.h"
#include "engine/storage/file_system_stream.h"

namespace zad {

constexpr uint32_t kRedoLogMagic = 0xE0D0C0B0;
constexpr int32_t kRedoLogHeaderSize = 8;
// Kind and number before the payload; the length after it.
constexpr int32_t kRedoRecordHeadSize = 5;
constexpr int32_t kRedoRecordTrailerSize = 4;
// Gathered changes are written once they reach this many bytes.
constexpr size_t kRedoWriteAt = 256 * 1024;

enum TZadRedoKind : uint8_t {
    kRedoAppended = 0,
    kRedoChanged = 1,
    kRedoDeleted = 2,
    kRedoMemo = 3,
    kRedoWideMemo = 4,
};

class TZadRedoLog {
public:
    // REQUIRES: fileSystem outlives the log; recordSize >= 1.
    TZadRedoLog(TzfFileSystem* fileSystem, int32_t recordSize, bool variant,
                const AnsiString& tableFileName);
    // Closes the file; it stays on disk.
    ~TZadRedoLog();
    TZadRedoLog(const TZadRedoLog&) = delete;
    TZadRedoLog& operator=(const TZadRedoLog&) = delete;

    // The log's name, resolved on the first ask: a log that stays in memory
    // (a transaction's mark) never looks at the disk for it.
    const AnsiString& FileName() const;
    bool IsOpen() const { return stream_.IsOpen(); }
    int32_t RecordSize() const { return record_size_; }
    // Where the next change goes: the file's end plus what is gathered.
    int64_t Position() const { return position_ + static_cast<int64_t>(pending_.size()); }

    // Creates the file (open for reading and writing, exclusively) with its
    // 8-byte head; the position is 8. 0 or the stream's negated code; -3
    // when a log that holds records is there already (one that was kept is
    // never emptied; one of no more than a head is taken over).
    int16_t CreateLog();
    // Opens an existing log, to be deleted (exclusively: a live writer's
    // log cannot be opened). 0, -1 for another magic, or the stream's
    // negated code. A file shorter than its head that holds the start of one
    // is the log of a writer that died creating it: it opens.
    int16_t OpenForUndo();

    // Append one change each; 0 or the stream's negated code (of the
    // write that the change set off, or -3 before CreateLog).
    int16_t LogAppended(int32_t recordNo);
    // Then one kind 3 record (kind 4 when Text is not empty) for every blob
    // entry whose Column is above 0.
    int16_t LogChanged(int32_t recordNo, const void* image, const TZadBlobDataList& blobs);
    int16_t LogDeleted(int32_t recordNo, const void* image, const TZadBlobDataList& blobs);

    // Writes the gathered changes; 0 or the stream's negated code. Changes
    // whose write failed are dropped, as a change is whose own write fails.
    int16_t WritePending();

    // Writes the gathered changes and closes the file.
    void Close();
    // Empties, closes and deletes the file; 0 or the stream's negated code.
    // A file that cannot be deleted stays empty: nothing to undo.
    int16_t CloseAndDelete();

private:
    int16_t Status() const { return static_cast<int16_t>(-stream_.ErrorCode()); }
    int16_t LogImage(uint8_t kind, int32_t recordNo, const void* image,
                     const TZadBlobDataList& blobs);
    // The change put at the end of pending_ since `from` is logged: written
    // when enough has gathered.
    int16_t Logged(size_t from);

    TzfFileSystemStream stream_;
    AnsiString table_file_name_;
    bool variant_;
    mutable AnsiString name_;
    int32_t record_size_;
    // The file's end: what was written.
    int64_t position_ = 0;
    // Whole changes not written yet, in their file form.
    std::vector<uint8_t> pending_;
    // A head cut short at creation: nothing was logged.
    bool torn_head_ = false;
};

}  // namespace zad
