#include "engine/storage/redo_log.h"

#include <algorithm>
#include <cstring>

#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

// Opened for reading and writing, denying every other handle.
constexpr uint8_t kLogMode = kOpenReadWrite | kShareExclusive;
constexpr int32_t kKindOffset = 0;
constexpr int32_t kNumberOffset = 1;

void LogHead(uint8_t* bytes) {
    TzfMemory::WriteInteger(bytes, 0, static_cast<int32_t>(kRedoLogMagic));
    TzfMemory::WriteInteger(bytes, 4, 0);
}

void PutRecord(std::vector<uint8_t>& out, uint8_t kind, int32_t number, const void* payload,
               size_t length) {
    const size_t at = out.size();
    out.resize(at + kRedoRecordHeadSize + length + kRedoRecordTrailerSize);
    uint8_t* p = out.data() + at;
    p[kKindOffset] = kind;
    TzfMemory::WriteInteger(p, kNumberOffset, number);
    if (length > 0) std::memcpy(p + kRedoRecordHeadSize, payload, length);
    TzfMemory::WriteInteger(p + kRedoRecordHeadSize + length, 0,
                            static_cast<int32_t>(kRedoRecordHeadSize + length));
}

}  // namespace

TZadRedoLog::TZadRedoLog(TzfFileSystem* fileSystem, int32_t recordSize, bool variant,
                         const AnsiString& tableFileName)
    : stream_(fileSystem),
      table_file_name_(tableFileName),
      variant_(variant),
      record_size_(recordSize) {}

const AnsiString& TZadRedoLog::FileName() const {
    if (name_.empty()) {
        name_ = ChangeFileExt(stream_.FileSystem()->ResolveFileName(table_file_name_),
                              variant_ ? ".rtr" : ".tra");
    }
    return name_;
}

TZadRedoLog::~TZadRedoLog() {
    Close();
}

void TZadRedoLog::Close() {
    if (stream_.IsOpen()) WritePending();
    pending_.clear();
    stream_.Close();
}

// ---- Writing ---------------------------------------------------------------

int16_t TZadRedoLog::CreateLog() {
    torn_head_ = false;
    pending_.clear();
    position_ = 0;
    uint8_t head[kRedoLogHeaderSize];
    LogHead(head);
    // A log that is there already and holds records is a transaction nobody
    // has undone: its check failed, or its roll-back stopped, and it was
    // kept. Creating the file would empty it, and with it the only way back.
    // One that holds no more than a head (CloseAndDelete empties a log before
    // it deletes it) is taken over. Only the holder of the write lock creates
    // a log, so nobody creates one in between.
    const bool there = stream_.FileSystem()->WorkFileExists(FileName());
    if (there) {
        if (stream_.Open(FileName(), kLogMode) != 0) return Status();
        const int64_t size = stream_.GetSize();
        if (size < 0 || size > kRedoLogHeaderSize) {
            stream_.Close();
            return -kStreamWriteFailed;
        }
    }
    if ((!there && stream_.CreateNew(FileName(), kLogMode) != 0) ||
        stream_.Write(kRedoLogHeaderSize, head, 0, false) != 0) {
        // Nothing was logged in the file made here; left behind, it would
        // keep every later transaction out.
        const int16_t failed = Status();
        stream_.Close();
        stream_.Delete();
        return failed;
    }
    position_ = kRedoLogHeaderSize;
    return 0;
}

int16_t TZadRedoLog::Logged(size_t from) {
    // Only after CreateLog: the stream would otherwise open the file by its
    // name, a log kept from before, and write over its head.
    if (position_ < kRedoLogHeaderSize || pending_.size() > static_cast<size_t>(INT32_MAX)) {
        pending_.resize(from);
        return -kStreamWriteFailed;
    }
    return pending_.size() >= kRedoWriteAt ? WritePending() : 0;
}

int16_t TZadRedoLog::WritePending() {
    if (pending_.empty()) return 0;
    const int32_t length = static_cast<int32_t>(pending_.size());
    const bool written = stream_.Write(length, pending_.data(), position_, false) == 0;
    if (written) position_ += length;
    pending_.clear();
    // A change of a large memo leaves no large buffer behind for the rest of
    // the transaction.
    if (pending_.capacity() > 4 * kRedoWriteAt) pending_ = {};
    return written ? 0 : Status();
}

int16_t TZadRedoLog::LogAppended(int32_t recordNo) {
    const size_t from = pending_.size();
    PutRecord(pending_, kRedoAppended, recordNo, nullptr, 0);
    return Logged(from);
}

int16_t TZadRedoLog::LogImage(uint8_t kind, int32_t recordNo, const void* image,
                              const TZadBlobDataList& blobs) {
    const size_t from = pending_.size();
    PutRecord(pending_, kind, recordNo, image, static_cast<size_t>(record_size_));
    for (const TZadBlobData& blob : blobs) {
        if (blob.Column <= 0) continue;
        if (!blob.Text.empty()) {
            std::vector<uint8_t> wide(blob.Text.size() * 2);
            for (size_t i = 0; i < blob.Text.size(); ++i) {
                TzfMemory::WriteWord(wide.data(), i * 2, static_cast<uint16_t>(blob.Text[i]));
            }
            PutRecord(pending_, kRedoWideMemo, blob.Column, wide.data(), wide.size());
        } else {
            PutRecord(pending_, kRedoMemo, blob.Column, blob.Data.data(), blob.Data.size());
        }
    }
    return Logged(from);
}

int16_t TZadRedoLog::LogChanged(int32_t recordNo, const void* image,
                                const TZadBlobDataList& blobs) {
    return LogImage(kRedoChanged, recordNo, image, blobs);
}

int16_t TZadRedoLog::LogDeleted(int32_t recordNo, const void* image,
                                const TZadBlobDataList& blobs) {
    return LogImage(kRedoDeleted, recordNo, image, blobs);
}

// ---- A log left behind ----------------------------------------------------

int16_t TZadRedoLog::OpenForUndo() {
    torn_head_ = false;
    pending_.clear();
    if (stream_.Open(FileName(), kLogMode) != 0) return Status();
    const int64_t size = stream_.GetSize();
    if (size < 0) return Status();
    uint8_t expected[kRedoLogHeaderSize];
    LogHead(expected);
    uint8_t head[kRedoLogHeaderSize] = {};
    const auto present = static_cast<int32_t>(std::min<int64_t>(size, kRedoLogHeaderSize));
    if (present > 0 && stream_.Read(present, head, 0, false) != 0) return Status();
    if (size < kRedoLogHeaderSize) {
        // The writer died while creating the log, before it logged anything.
        if (std::memcmp(head, expected, static_cast<size_t>(present)) != 0) return -1;
        torn_head_ = true;
        position_ = size;
        return 0;
    }
    if (static_cast<uint32_t>(TzfMemory::ReadInteger(head, 0)) != kRedoLogMagic) return -1;
    position_ = size;
    return 0;
}

int16_t TZadRedoLog::CloseAndDelete() {
    // Emptied first: should the file stay, the transaction it held, committed
    // or undone, must never be undone (again) from it. What was gathered and
    // not written would only be emptied away.
    pending_.clear();
    if (stream_.IsOpen()) stream_.SetSize(0);
    stream_.Close();
    return stream_.Delete();
}

}  // namespace zad
