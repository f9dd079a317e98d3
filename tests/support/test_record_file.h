#pragma once
// A minimal file of fixed-size records on the page manager, standing in for
// a table's data file where the tests of the lock file and the redo log need
// one. Nothing of the real data file's header is kept:
//
//   +0     i32  record count
//   +4     i32  record size
//   +4096       record 1, then record 2, ...
//
// Pages are 4096 bytes; a record may span two of them.

#include <cstdint>
#include <memory>

#include "engine/storage/client_storage.h"

namespace testsupport {

class TestRecordFile {
public:
    static constexpr int32_t kPageSize = 4096;
    static constexpr int64_t kDataStart = kPageSize;

    // REQUIRES: manager and fileSystem outlive the file.
    TestRecordFile(zad::TZadPageManager* manager, zad::TzfFileSystem* fileSystem,
                   const rtl::AnsiString& name, int32_t recordSize);
    ~TestRecordFile();
    TestRecordFile(const TestRecordFile&) = delete;
    TestRecordFile& operator=(const TestRecordFile&) = delete;

    // Raise the page manager's exceptions.
    void Create();
    void Open();
    void Close();
    void Flush();
    // Drops the cached pages and reads the record count again.
    void Refresh();

    int32_t RecordCount() const { return count_; }
    int32_t RecordSize() const { return record_size_; }
    // REQUIRES: 1 <= n <= RecordCount (+ 1 for Write, which then appends).
    void Read(int32_t n, uint8_t* record);
    void Write(int32_t n, const uint8_t* record);
    int32_t Append(const uint8_t* record);
    void DeleteLast();

private:
    void Access(int64_t offset, uint8_t* bytes, int32_t count, bool write);
    void WriteCount();

    zad::TZadClientStorage storage_;
    zad::TZadStoragePageSite* site_ = nullptr;
    int32_t record_size_;
    int32_t count_ = 0;
};

}  // namespace testsupport
