/*
 * Reads and writes numbered fixed-size records by translating them into byte ranges, which Access
 * then moves page by page through the page site. Create or Open obtains that site, so one of them
 * must run before any record is touched. The record count is held in count_ and in the header:
 * WriteCount copies it out, Refresh reads it back.
 */
#include "tests/support/test_record_file.h"

#include <algorithm>
#include <stdexcept>

#include "engine/storage/zf_memory.h"

namespace testsupport {

using zad::TzfMemory;

TestRecordFile::TestRecordFile(zad::TZadPageManager* manager, zad::TzfFileSystem* fileSystem,
                               const rtl::AnsiString& name, int32_t recordSize)
    : storage_(manager, fileSystem, 1), record_size_(recordSize) {
    storage_.SetName(rtl::AnsiToWide(name));
    storage_.SetPageSize(kPageSize);
}

TestRecordFile::~TestRecordFile() {
    Close();
}

void TestRecordFile::Create() {
    storage_.CreateStorage();
    site_ = storage_.Site();
    count_ = 0;
    uint8_t header[8];
    TzfMemory::WriteInteger(header, 0, 0);
    TzfMemory::WriteInteger(header, 4, record_size_);
    site_->Allocate(0);
    site_->Write(header, 0, 0, sizeof header);
}

void TestRecordFile::Open() {
    site_ = storage_.Open(false, false);
    Refresh();
}

void TestRecordFile::Close() {
    if (!storage_.IsOpen()) return;
    site_ = nullptr;
    storage_.Close();
}

void TestRecordFile::Flush() {
    storage_.Flush();
}

void TestRecordFile::Refresh() {
    site_->Release();
    storage_.Refresh();
    uint8_t header[8];
    Access(0, header, sizeof header, false);
    count_ = TzfMemory::ReadInteger(header, 0);
    if (TzfMemory::ReadInteger(header, 4) != record_size_) {
        throw std::runtime_error("record file of another record size");
    }
}

// Splits a byte range at page borders. With 3000-byte records, record 2 starts at 7096: 1096 bytes
// go to page 1 from offset 3000, the remaining 1904 to the start of page 2.
void TestRecordFile::Access(int64_t offset, uint8_t* bytes, int32_t count, bool write) {
    while (count > 0) {
        const auto page = static_cast<int32_t>(offset / kPageSize);
        const auto at = static_cast<int32_t>(offset % kPageSize);
        const int32_t part = std::min(count, kPageSize - at);
        if (write) {
            site_->Allocate(page);
            site_->Write(bytes, 0, at, part);
        } else {
            site_->Load(page);
            site_->Read(at, bytes, 0, part);
        }
        offset += part;
        bytes += part;
        count -= part;
    }
}

void TestRecordFile::WriteCount() {
    uint8_t bytes[4];
    TzfMemory::WriteInteger(bytes, 0, count_);
    // Covers only the first four header bytes, so the record size at +4 stays as Create wrote it.
    Access(0, bytes, sizeof bytes, true);
}

void TestRecordFile::Read(int32_t n, uint8_t* record) {
    if (n < 1 || n > count_) throw std::out_of_range("record number");
    Access(kDataStart + int64_t{n - 1} * record_size_, record, record_size_, false);
}

void TestRecordFile::Write(int32_t n, const uint8_t* record) {
    if (n < 1 || n > count_ + 1) throw std::out_of_range("record number");
    // Access copies out of the buffer only when writing.
    Access(kDataStart + int64_t{n - 1} * record_size_, const_cast<uint8_t*>(record), record_size_,
           true);
}

int32_t TestRecordFile::Append(const uint8_t* record) {
    // Checked against the old count, which admits count_ + 1. The header counts the record only
    // after its bytes are written.
    Write(count_ + 1, record);
    ++count_;
    WriteCount();
    return count_;
}

void TestRecordFile::DeleteLast() {
    if (count_ < 1) throw std::out_of_range("no record");
    // The record's bytes stay in place; the next Append overwrites them.
    --count_;
    WriteCount();
}

}  // namespace testsupport
