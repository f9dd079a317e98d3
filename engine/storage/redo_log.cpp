#include "engine/storage/redo_log.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "engine/storage/engine_messages.h"
#include "engine/storage/file_names.h"
#include "engine/storage/zf_memory.h"

namespace zad {
namespace {

// Opened for reading and writing, denying every other handle.
constexpr uint8_t kLogMode = kOpenReadWrite | kShareExclusive;
constexpr int32_t kScanWindow = 64 * 1024;
constexpr int32_t kReadWindow = 512;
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

// Small reads of the log through two windows: one for the trailers, read
// from the end backwards, one for the record heads they point to.
class TZadRedoLog::TReader {
public:
    static constexpr int kTrailers = 0;
    static constexpr int kHeads = 1;

    TReader(TzfFileSystemStream& stream, int64_t size, int32_t window)
        : stream_(stream), size_(size), window_(window) {}

    bool Read(int slot, int64_t at, void* dst, int32_t count) {
        if (at < 0 || count < 0 || at + count > size_) return false;
        TWindow& w = windows_[slot];
        if (w.start < 0 || at < w.start ||
            at + count > w.start + static_cast<int64_t>(w.bytes.size())) {
            const int64_t start = std::max<int64_t>(0, at + count - window_);
            const int64_t end = std::min<int64_t>(size_, start + window_);
            w.bytes.resize(static_cast<size_t>(end - start));
            if (stream_.Read(static_cast<int32_t>(end - start), w.bytes.data(), start, false) !=
                0) {
                w.start = -1;
                return false;
            }
            w.start = start;
        }
        std::memcpy(dst, w.bytes.data() + (at - w.start), static_cast<size_t>(count));
        return true;
    }

private:
    struct TWindow {
        int64_t start = -1;
        std::vector<uint8_t> bytes;
    };

    TzfFileSystemStream& stream_;
    int64_t size_;
    int32_t window_;
    TWindow windows_[2];
};

TZadRedoLog::TZadRedoLog(TzfFileSystem* fileSystem, int32_t recordSize, bool variant,
                         const AnsiString& tableFileName)
    : stream_(fileSystem),
      name_(ChangeFileExt(fileSystem->ResolveFileName(tableFileName), variant ? ".rtr" : ".tra")),
      record_size_(recordSize),
      record_(static_cast<size_t>(std::max(recordSize, 1)), 0) {}

TZadRedoLog::~TZadRedoLog() {
    Close();
}

void TZadRedoLog::Close() {
    stream_.Close();
}

void TZadRedoLog::RaiseDamaged() const {
    RaiseEngineError(kMsgReadError, name_);
}

// ---- Writing ---------------------------------------------------------------

int16_t TZadRedoLog::CreateLog() {
    torn_head_ = false;
    position_ = 0;
    uint8_t head[kRedoLogHeaderSize];
    LogHead(head);
    // A log that is there already and holds records is a transaction nobody
    // has undone: its check failed, or its roll-back stopped, and it was
    // kept. Creating the file would empty it, and with it the only way back.
    // One that holds no more than a head (CloseAndDelete empties a log before
    // it deletes it) is taken over. Only the holder of the write lock creates
    // a log, so nobody creates one in between.
    const bool there = FileSystemFileExists(*stream_.FileSystem(), name_);
    if (there) {
        if (stream_.Open(name_, kLogMode) != 0) return Status();
        const int64_t size = stream_.GetSize();
        if (size < 0 || size > kRedoLogHeaderSize) {
            stream_.Close();
            return -kStreamWriteFailed;
        }
    }
    if ((!there && stream_.CreateNew(name_, kLogMode) != 0) ||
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

int16_t TZadRedoLog::Append(const std::vector<uint8_t>& bytes) {
    // Only after CreateLog: the stream would otherwise open the file by its
    // name, a log kept from before, and write over its head.
    if (position_ < kRedoLogHeaderSize) return -kStreamWriteFailed;
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) return -kStreamWriteFailed;
    // One write for the whole change: a crash tears at most this one.
    if (stream_.Write(static_cast<int32_t>(bytes.size()), bytes.data(), position_, false) != 0) {
        return Status();
    }
    position_ += static_cast<int64_t>(bytes.size());
    return 0;
}

int16_t TZadRedoLog::LogAppended(int32_t recordNo) {
    std::vector<uint8_t> bytes;
    PutRecord(bytes, kRedoAppended, recordNo, nullptr, 0);
    return Append(bytes);
}

int16_t TZadRedoLog::LogImage(uint8_t kind, int32_t recordNo, const void* image,
                              const TZadBlobDataList& blobs) {
    std::vector<uint8_t> bytes;
    PutRecord(bytes, kind, recordNo, image, static_cast<size_t>(record_size_));
    for (const TZadBlobData& blob : blobs) {
        if (blob.Column <= 0) continue;
        if (!blob.Text.empty()) {
            std::vector<uint8_t> wide(blob.Text.size() * 2);
            for (size_t i = 0; i < blob.Text.size(); ++i) {
                TzfMemory::WriteWord(wide.data(), i * 2, static_cast<uint16_t>(blob.Text[i]));
            }
            PutRecord(bytes, kRedoWideMemo, blob.Column, wide.data(), wide.size());
        } else {
            PutRecord(bytes, kRedoMemo, blob.Column, blob.Data.data(), blob.Data.size());
        }
    }
    return Append(bytes);
}

int16_t TZadRedoLog::LogChanged(int32_t recordNo, const void* image,
                                const TZadBlobDataList& blobs) {
    return LogImage(kRedoChanged, recordNo, image, blobs);
}

int16_t TZadRedoLog::LogDeleted(int32_t recordNo, const void* image,
                                const TZadBlobDataList& blobs) {
    return LogImage(kRedoDeleted, recordNo, image, blobs);
}

// ---- Reading ---------------------------------------------------------------

int16_t TZadRedoLog::OpenForUndo() {
    torn_head_ = false;
    if (stream_.Open(name_, kLogMode) != 0) return Status();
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

bool TZadRedoLog::IsValidRecord(const TRecordHead& head) const {
    const int64_t payload = int64_t{head.Length} - kRedoRecordHeadSize;
    switch (head.Kind) {
        case kRedoAppended:
            return payload == 0 && head.Number >= 1;
        case kRedoChanged:
        case kRedoDeleted:
            return payload == record_size_ && head.Number >= 1;
        case kRedoMemo:
            return head.Number >= 1 && head.Number <= record_size_;
        case kRedoWideMemo:
            return payload % 2 == 0 && head.Number >= 1 && head.Number <= record_size_;
        default:
            return false;
    }
}

bool TZadRedoLog::RecordEndingAt(TReader& reader, int64_t end, TRecordHead& head) {
    constexpr int64_t kSmallest = kRedoLogHeaderSize + kRedoRecordHeadSize + kRedoRecordTrailerSize;
    if (end < kSmallest) return false;
    uint8_t bytes[kRedoRecordHeadSize];
    if (!reader.Read(TReader::kTrailers, end - kRedoRecordTrailerSize, bytes,
                     kRedoRecordTrailerSize)) {
        return false;
    }
    head.Length = static_cast<uint32_t>(TzfMemory::ReadInteger(bytes, 0));
    if (head.Length < static_cast<uint32_t>(kRedoRecordHeadSize)) return false;
    head.Start = end - kRedoRecordTrailerSize - int64_t{head.Length};
    if (head.Start < kRedoLogHeaderSize) return false;
    if (!reader.Read(TReader::kHeads, head.Start, bytes, kRedoRecordHeadSize)) return false;
    head.Kind = bytes[kKindOffset];
    head.Number = TzfMemory::ReadInteger(bytes, kNumberOffset);
    return IsValidRecord(head);
}

int16_t TZadRedoLog::CheckStructure(TZadRedoLogCheck& check) {
    check = TZadRedoLogCheck{};
    const int64_t size = stream_.GetSize();
    if (size < 0) return Status();
    check.FileSize = size;
    if (size < kRedoLogHeaderSize) {
        check.ValidEnd = size;
        check.Applicable = torn_head_;
        if (torn_head_) position_ = size;
        return 0;
    }
    TReader reader(stream_, size, kScanWindow);

    // Whether the records chain back from a position to byte 8. Every
    // position a walk passes shares its answer, so each record is read once
    // however many positions are tried.
    std::unordered_map<int64_t, bool> known;
    auto chainsBack = [&](int64_t from) {
        std::vector<int64_t> passed;
        bool valid = false;
        bool blobsPending = false;  // blob values wait for their kind 1 or 2 record
        for (int64_t at = from;;) {
            if (at == kRedoLogHeaderSize) {
                valid = !blobsPending;
                break;
            }
            if (!blobsPending) {
                const auto it = known.find(at);
                if (it != known.end()) {
                    valid = it->second;
                    break;
                }
            }
            TRecordHead head;
            if (!RecordEndingAt(reader, at, head)) break;
            if (head.Kind == kRedoAppended && blobsPending) break;
            passed.push_back(at);
            blobsPending = head.Kind == kRedoMemo || head.Kind == kRedoWideMemo;
            at = head.Start;
        }
        for (const int64_t at : passed) known[at] = valid;
        return valid;
    };

    int64_t end = kRedoLogHeaderSize;
    for (int64_t at = size; at > kRedoLogHeaderSize; --at) {
        if (chainsBack(at)) {
            end = at;
            break;
        }
    }

    const bool plausible = end == size || IsTornChange(reader, end, size);
    if (plausible && end < size) end = StartOfTornChange(reader, end);
    check.ValidEnd = end;
    check.Applicable = plausible;
    if (!plausible) return 0;
    for (int64_t at = end; at > kRedoLogHeaderSize;) {
        TRecordHead head;
        if (!RecordEndingAt(reader, at, head)) return -kStreamReadFailed;
        if (head.Kind <= kRedoDeleted) ++check.Changes;
        at = head.Start;
    }
    position_ = end;
    return 0;
}

bool TZadRedoLog::IsTornChange(TReader& reader, int64_t end, int64_t size) {
    // What follows the run must be the start of the one change being written
    // as the writer died: a known kind with a plausible number, shorter than
    // the whole record (else it would have joined the run), its trailer so
    // far as it got matching the record's length, and no whole change of its
    // own after it.
    const int64_t tail = size - end;
    uint8_t bytes[kRedoRecordHeadSize] = {};
    const auto present = static_cast<int32_t>(std::min<int64_t>(tail, kRedoRecordHeadSize));
    if (!reader.Read(TReader::kHeads, end, bytes, present)) return false;
    const bool hasNumber = present == kRedoRecordHeadSize;
    const int32_t number = hasNumber ? TzfMemory::ReadInteger(bytes, kNumberOffset) : 0;
    const uint8_t kind = bytes[kKindOffset];
    if (kind == kRedoAppended || kind == kRedoChanged || kind == kRedoDeleted) {
        const int64_t length =
            kRedoRecordHeadSize + (kind == kRedoAppended ? 0 : int64_t{record_size_});
        if (tail >= length + kRedoRecordTrailerSize || (hasNumber && number < 1)) return false;
        uint8_t expected[kRedoRecordTrailerSize];
        TzfMemory::WriteInteger(expected, 0, static_cast<int32_t>(length));
        uint8_t trailer[kRedoRecordTrailerSize];
        const auto written = static_cast<int32_t>(std::max<int64_t>(tail - length, 0));
        if (written > 0 && (!reader.Read(TReader::kHeads, end + length, trailer, written) ||
                            std::memcmp(trailer, expected, static_cast<size_t>(written)) != 0)) {
            return false;
        }
        return true;
    }
    if (kind != kRedoMemo && kind != kRedoWideMemo) return false;
    // A blob value belongs to the image or blob value before it.
    TRecordHead before;
    if (end == kRedoLogHeaderSize || !RecordEndingAt(reader, end, before) ||
        before.Kind == kRedoAppended) {
        return false;
    }
    if (hasNumber && (number < 1 || number > record_size_)) return false;
    // Its length is not known before its trailer, so the tail might swallow
    // later changes behind a damaged record: none may lie within it.
    for (int64_t at = size; at > end; --at) {
        TRecordHead inside;
        if (RecordEndingAt(reader, at, inside) && inside.Start > end &&
            inside.Kind <= kRedoDeleted) {
            return false;
        }
    }
    return true;
}

int64_t TZadRedoLog::StartOfTornChange(TReader& reader, int64_t end) {
    uint8_t kind = 0;
    if (!reader.Read(TReader::kHeads, end, &kind, 1)) return end;
    if (kind != kRedoMemo && kind != kRedoWideMemo) return end;
    // Blob values were cut off: the image and the values before them went
    // out in the same write, and the change never reached the table. Its
    // records chain back (IsTornChange found a kind 1 or 2 record before).
    for (int64_t at = end;;) {
        TRecordHead head;
        if (!RecordEndingAt(reader, at, head)) return at;
        if (head.Kind != kRedoMemo && head.Kind != kRedoWideMemo) return head.Start;
        at = head.Start;
    }
}

bool TZadRedoLog::ReadPrior() {
    ClearBlobDataList(blobs_);
    TReader reader(stream_, position_, kReadWindow);
    bool blobsPending = false;
    for (;;) {
        if (position_ <= kRedoLogHeaderSize) {
            if (blobsPending || (position_ < kRedoLogHeaderSize && !torn_head_)) RaiseDamaged();
            return false;
        }
        TRecordHead head;
        if (!RecordEndingAt(reader, position_, head)) RaiseDamaged();
        if (head.Kind == kRedoAppended && blobsPending) RaiseDamaged();
        const int64_t payloadAt = head.Start + kRedoRecordHeadSize;
        const auto payload = static_cast<int32_t>(head.Length - kRedoRecordHeadSize);
        switch (head.Kind) {
            case kRedoChanged:
            case kRedoDeleted:
                if (stream_.Read(payload, record_.data(), payloadAt, false) != 0) RaiseDamaged();
                break;
            case kRedoMemo:
            case kRedoWideMemo: {
                std::vector<uint8_t> bytes(static_cast<size_t>(payload));
                if (payload > 0 && stream_.Read(payload, bytes.data(), payloadAt, false) != 0) {
                    RaiseDamaged();
                }
                const auto slot = static_cast<size_t>(head.Number);
                if (blobs_.size() < slot) blobs_.resize(slot);
                TZadBlobData& blob = blobs_[slot - 1];
                blob.Column = head.Number;
                if (head.Kind == kRedoMemo) {
                    blob.Data.assign(bytes.begin(), bytes.end());
                    blob.Text.clear();
                } else {
                    blob.Data.clear();
                    blob.Text.resize(bytes.size() / 2);
                    for (size_t i = 0; i < blob.Text.size(); ++i) {
                        blob.Text[i] =
                            static_cast<char16_t>(TzfMemory::ReadWord(bytes.data(), i * 2));
                    }
                }
                break;
            }
            default:
                break;
        }
        position_ = head.Start;
        if (head.Kind <= kRedoDeleted) {
            last_kind_ = head.Kind;
            last_number_ = head.Number;
            return true;
        }
        blobsPending = true;
    }
}

int16_t TZadRedoLog::CloseAndDelete() {
    // Emptied first: should the file stay, the transaction it held, committed
    // or undone, must never be undone (again) from it.
    if (stream_.IsOpen()) stream_.SetSize(0);
    stream_.Close();
    return stream_.Delete();
}

}  // namespace zad
