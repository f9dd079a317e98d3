#pragma once
// The redo log: the undo journal of the transaction that changes a table.
// While the transaction runs, the table appends the before-state of every
// record it changes; on roll-back, or when another session finds the
// writing session dead, the log is read backwards and undone
// (redo_recovery.h). One file per table: only one session writes a table at
// a time.
//
// File (the table's name with ".tra", or ".rtr" for the variant):
//
//   +0   u32  magic 0xE0D0C0B0
//   +4   u32  0: where the backward read stops
//   +8        records, appended:
//
//   +0   u8   kind
//   +1   i32  number
//   +5        payload
//   +5+n u32  L = 5 + n, so that the log can be read from its end
//
//   kind  number         payload                   undo
//   0     record number  none                      the record was appended: delete it
//   1     record number  record image              it was changed: write the image back
//   2     record number  record image              it was deleted: put it back
//   3     column number  ANSI bytes of the value   memo or blob value of the kind 1 or 2
//   4     column number  UTF-16 characters         record before it (wide memo)
//
// A change (kind 0, 1 or 2 with its kind 3 and 4 records) is written with
// one write call, so a crash tears at most the change being written, and
// that change never reached the table: the log is written first.
//
// Nothing read from the file is trusted. Every record is checked before use:
// L of at least 5, a start at or after byte 8, a known kind, the record size
// for images, a column number from 1 to the record size (every column takes
// at least one byte of a record), a record number of at least 1, and blob
// values only after a kind 1 or 2 record. CheckStructure finds the longest
// run of such records that chains back to byte 8; what follows it must look
// like the start of the change being written when the writer died (the torn
// tail), or the log is not to be applied at all. A tail that begins with
// blob values reaches back over the image record and the values before them:
// they went out in the same write as the cut ones, and that change never
// reached the table.
//
// Stream failures are returned as the negated stream code (1 open, 2 read,
// 3 write, 9 locked); a record that fails its check while being read raises
// EZadEngine 2 with the log's name.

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

enum TZadRedoKind : uint8_t {
    kRedoAppended = 0,
    kRedoChanged = 1,
    kRedoDeleted = 2,
    kRedoMemo = 3,
    kRedoWideMemo = 4,
};

// What CheckStructure found.
struct TZadRedoLogCheck {
    int64_t FileSize = 0;
    // Where the changes to undo end: the longest run of whole, valid records
    // that chains back to byte 8, without a change whose blob values were cut
    // off.
    int64_t ValidEnd = 0;
    // Changes (kinds 0, 1 and 2) in that run.
    int32_t Changes = 0;
    // False: the log must not be applied.
    bool Applicable = false;
    // The change being written when the writer died, as far as it got.
    int64_t TornBytes() const { return FileSize - ValidEnd; }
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

    const AnsiString& FileName() const { return name_; }
    bool IsOpen() const { return stream_.IsOpen(); }
    int32_t RecordSize() const { return record_size_; }
    int64_t Position() const { return position_; }

    // Creates the file (open for reading and writing, exclusively) with its
    // 8-byte head; the position is 8. 0 or the stream's negated code; -3
    // when a log that holds records is there already (one that was kept is
    // never emptied; one of no more than a head is taken over).
    int16_t CreateLog();
    // Opens an existing log (exclusively: a live writer's log cannot be
    // opened). 0, -1 for another magic, or the stream's negated code. The
    // position becomes the file's size. A file shorter than its head that
    // holds the start of one is the log of a writer that died creating it:
    // it opens, and holds nothing to undo.
    int16_t OpenForUndo();

    // Append one change each; 0 or the stream's negated code.
    int16_t LogAppended(int32_t recordNo);
    // Then one kind 3 record (kind 4 when Text is not empty) for every blob
    // entry whose Column is above 0.
    int16_t LogChanged(int32_t recordNo, const void* image, const TZadBlobDataList& blobs);
    int16_t LogDeleted(int32_t recordNo, const void* image, const TZadBlobDataList& blobs);

    // Finds the longest run of whole, valid records and judges the tail after
    // it (see above). When the log is applicable, the position moves to the
    // run's end. 0 or the stream's negated code.
    int16_t CheckStructure(TZadRedoLogCheck& check);

    // Reads the change before the position with the blob values logged after
    // it: false at the start of the log. Raises EZadEngine 2 for a record
    // that fails its check.
    bool ReadPrior();
    uint8_t LastKind() const { return last_kind_; }
    int32_t LastNumber() const { return last_number_; }
    // The record image of the last kind 1 or 2 change.
    const uint8_t* RecordBuffer() const { return record_.data(); }
    // Entry c - 1 holds column c's value; entries naming no column have
    // Column 0.
    const TZadBlobDataList& BlobList() const { return blobs_; }

    void Close();
    // Empties, closes and deletes the file; 0 or the stream's negated code.
    // A file that cannot be deleted stays empty: nothing to undo.
    int16_t CloseAndDelete();

private:
    struct TRecordHead {
        int64_t Start = 0;
        uint32_t Length = 0;  // L
        uint8_t Kind = 0;
        int32_t Number = 0;
    };
    class TReader;

    int16_t Status() const { return static_cast<int16_t>(-stream_.ErrorCode()); }
    int16_t LogImage(uint8_t kind, int32_t recordNo, const void* image,
                     const TZadBlobDataList& blobs);
    int16_t Append(const std::vector<uint8_t>& bytes);
    // The checks of one record, its head read already.
    bool IsValidRecord(const TRecordHead& head) const;
    // The record whose trailer ends at end, if it passes its checks.
    bool RecordEndingAt(TReader& reader, int64_t end, TRecordHead& head);
    // Whether the bytes after the run, up to size, can be the cut-off start
    // of one change.
    bool IsTornChange(TReader& reader, int64_t end, int64_t size);
    // Where the torn change that begins its tail at end really starts: before
    // the records of its change that came out whole.
    int64_t StartOfTornChange(TReader& reader, int64_t end);
    [[noreturn]] void RaiseDamaged() const;

    TzfFileSystemStream stream_;
    AnsiString name_;
    int32_t record_size_;
    int64_t position_ = 0;
    // A head cut short at creation: nothing was logged.
    bool torn_head_ = false;
    uint8_t last_kind_ = 0;
    int32_t last_number_ = 0;
    std::vector<uint8_t> record_;
    TZadBlobDataList blobs_;
};

}  // namespace zad
