/*
 * Presents one blob field of a dataset's active record as a seekable stream. Bytes are read from
 * and stored to the dataset directly, while the stream keeps a position that counts from the first
 * stored byte, header included; callers of Seek see it relative to dataStart_. The constructor
 * attaches the stream to the dataset, and the destructor detaches it and then reports a change.
 * Once Detach has run, reads and writes return 0.
 */
#include "engine/access/zad_blob_stream.h"

#include <algorithm>
#include <cstring>

#include "engine/access/zad_dataset.h"
#include "engine/storage/zf_memory.h"
#include "platform/db/application_exception.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"

namespace dac {
namespace {

using namespace db;
using zad::TzfMemory;

constexpr int64_t kHeaderSize = 2;
constexpr int64_t kExternalHeaderSize = 4;

const std::vector<uint8_t>& NoBytes() {
    static const std::vector<uint8_t> none;
    return none;
}

}  // namespace

TZadBlobStream::TZadBlobStream(TField* field, TBlobStreamMode mode) : field_(field) {
    auto* dataSet = dynamic_cast<TZadDataSet*>(field->DataSet());
    if (dataSet == nullptr) DatabaseErrorFmt(kSDataSetMissing, {field->DisplayName()});
    if (mode != bmRead) {
        if (field->ReadOnly()) DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
        if (dataSet->State() != dsEdit && dataSet->State() != dsInsert) DatabaseError(kSNotEditing);
    }
    type_ = dataSet->FieldTypeZad(field);
    record_ = dataSet->GetActiveRecordBuffer();
    // Without a record the stream is neither attached nor marked open, so the destructor has
    // nothing to undo.
    if (record_ == nullptr) return;
    if (mode != bmRead) {
        // Opening in any mode but bmRead already stores zero bytes and counts as a change, even if
        // Write is never called.
        dataSet->StoreBlobData(field, record_, nullptr, 0, 0);
        blobKind_ = 0;
        plain_ = 1;
        modified_ = true;
    } else {
        const std::vector<uint8_t>& bytes = dataSet->GetBlobData(field, record_);
        const auto size = static_cast<int64_t>(bytes.size());
        if (type_ == dtBlob && size >= kHeaderSize) {
            const uint16_t header = TzfMemory::ReadWord(bytes.data(), 0);
            // Undoes the formula in Write: kind 3 is stored as 6 when plain and as 5 when not, and
            // both give (header + 1) / 2 = 3, with the low bit telling them apart.
            blobKind_ = static_cast<uint8_t>((header + 1) / 2);
            plain_ = (header & 1) == 0 ? 1 : 0;
            dataStart_ = kHeaderSize;
            if (plain_ == 0) {
                // The word at offset 2 is the length of a further part to skip: 10 puts the data
                // at 14. A value too short to hold that word has no data.
                dataStart_ = size >= kExternalHeaderSize
                                 ? kExternalHeaderSize + TzfMemory::ReadWord(bytes.data(), 2)
                                 : size;
            }
            // A stored length that runs past the value would otherwise put the start beyond its
            // end.
            dataStart_ = std::min(dataStart_, size);
        }
    }
    position_ = dataStart_;
    dataSet_ = dataSet;
    opened_ = true;
    dataSet_->AttachStream(this);
}

TZadBlobStream::~TZadBlobStream() {
    if (!opened_) return;
    TZadDataSet* dataSet = dataSet_;
    dataSet->DetachStream(this);
    if (!modified_) return;
    if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->Modified = true;
    if (TZadDataSet::TBlobSlot* slot = dataSet->BlobSlot(field_, record_, true)) {
        slot->Modified = true;
    }
    // An exception leaving a destructor would end the program, so a failing change handler is
    // reported here instead.
    try {
        dataSet->DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field_));
    } catch (const std::exception& error) {
        HandleApplicationException(error);
    }
}

void TZadBlobStream::Detach() {
    // With this cleared the destructor returns at once and does not touch the dataset.
    opened_ = false;
    dataSet_ = nullptr;
    record_ = nullptr;
}

const std::vector<uint8_t>& TZadBlobStream::Bytes() {
    if (!opened_) return NoBytes();
    return dataSet_->GetBlobData(field_, record_);
}

int64_t TZadBlobStream::GetSize() {
    if (!opened_) return 0;
    // The value is measured anew on each call and may have become shorter than dataStart_, hence
    // the floor of 0.
    return std::max<int64_t>(0, static_cast<int64_t>(Bytes().size()) - dataStart_);
}

int32_t TZadBlobStream::Read(void* buffer, int32_t count) {
    // Seek does not check its result, so the position can be negative here.
    if (!opened_ || count <= 0 || position_ < 0) return 0;
    const std::vector<uint8_t>& bytes = Bytes();
    const auto size = static_cast<int64_t>(bytes.size());
    if (position_ >= size) return 0;
    const auto n = static_cast<int32_t>(std::min<int64_t>(count, size - position_));
    std::memcpy(buffer, bytes.data() + position_, static_cast<size_t>(n));
    position_ += n;
    return n;
}

int32_t TZadBlobStream::Write(const void* buffer, int32_t count) {
    if (!opened_ || count <= 0 || position_ < 0) return 0;
    if (position_ == 0 && type_ == dtBlob) {
        // The first write at position 0 puts the two header bytes in front, so 5 bytes of data
        // leave the position at 7.
        uint8_t header[kHeaderSize] = {};
        TzfMemory::WriteWord(header, 0, static_cast<uint16_t>(blobKind_ * 2 - 1 + plain_));
        dataSet_->StoreBlobData(field_, record_, header, kHeaderSize, 0);
        position_ = kHeaderSize;
    }
    dataSet_->StoreBlobData(field_, record_, static_cast<const uint8_t*>(buffer),
                            static_cast<size_t>(count), static_cast<size_t>(position_));
    position_ += count;
    modified_ = true;
    if (auto* blob = dynamic_cast<TBlobField*>(field_)) blob->Modified = true;
    if (TZadDataSet::TBlobSlot* slot = dataSet_->BlobSlot(field_, record_, true)) slot->Modified = true;
    return count;
}

int64_t TZadBlobStream::Seek(int64_t offset, rtl::TSeekOrigin origin) {
    switch (origin) {
        case rtl::TSeekOrigin::soBeginning: position_ = dataStart_ + offset; break;
        case rtl::TSeekOrigin::soCurrent: position_ += offset; break;
        case rtl::TSeekOrigin::soEnd:
            // With 10 bytes stored and dataStart_ 2, offset 0 sets the position to 10 and returns
            // 8, the same as GetSize.
            position_ = static_cast<int64_t>(Bytes().size()) + offset;
            break;
    }
    return position_ - dataStart_;
}

WideString TZadBlobStream::ReadWideText() {
    const std::vector<uint8_t>& bytes = Bytes();
    // The limit keeps the subtraction below from wrapping when the value is shorter than
    // dataStart_, as with the empty bytes of a detached stream.
    const auto start = static_cast<size_t>(std::min<int64_t>(dataStart_, static_cast<int64_t>(bytes.size())));
    const size_t length = bytes.size() - start;
    // Rounded up, so 5 bytes give 3 characters, the last with a high byte of 0.
    WideString text((length + 1) / 2, u'\0');
    for (size_t i = 0; i < text.size(); ++i) {
        const size_t at = start + 2 * i;
        const uint16_t high = at + 1 < bytes.size() ? bytes[at + 1] : 0;
        text[i] = static_cast<char16_t>(bytes[at] | (high << 8));
    }
    return text;
}

}  // namespace dac
