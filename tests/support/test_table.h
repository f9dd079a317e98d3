#pragma once
// A small table for the tests of the lock file: its data file, its memo
// file and the lock file. It plays the engine table's part towards the lock
// file: it takes the table lock around every access, refreshes its files
// when the lock file says another session changed them and flushes before it
// releases the write lock. It keeps no transactions: the engine table's
// (engine/sql) are tested with it.
//
// A level-5 table of two columns: "Wert" (LongInt) and "Notiz" (Memo, column
// 2). Each table has a page manager of its own, so that two of them in one
// process stand for two workstations.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/data_file.h"
#include "engine/storage/lock_file.h"
#include "engine/storage/memo_file.h"

namespace testsupport {

constexpr int32_t kTestValueColumn = 1;
constexpr int32_t kTestMemoColumn = 2;

struct TestRow {
    int32_t value = 0;
    rtl::AnsiString memo;
    bool operator==(const TestRow&) const = default;
};

class TestTable : public zad::IRecordMoveListener {
public:
    // Creates the data file (name + ".dat") and the memo file (".mmo") with
    // the rows.
    static void Create(zad::TzfFileSystem& fileSystem, const rtl::AnsiString& name,
                       const std::vector<TestRow>& rows);

    // REQUIRES: fileSystem outlives the table; sessionId is not 0.
    TestTable(zad::TzfFileSystem& fileSystem, const rtl::AnsiString& name, uint32_t sessionId);
    // Closes; errors are dropped.
    ~TestTable() override;
    TestTable(const TestTable&) = delete;
    TestTable& operator=(const TestTable&) = delete;

    // Opens the files, then joins the lock file.
    void Open();
    void Close();

    // The table lock, waiting or not; absorbs other sessions' changes.
    bool BeginRead(bool noWait = false);
    void EndRead();
    bool BeginWrite(bool noWait = false);
    // Flushes the files, then releases the write lock.
    void EndWrite();

    // Under the write lock.
    int32_t Append(const TestRow& row);
    void Update(int32_t n, const TestRow& row);
    // The last row moves into the gap.
    void Delete(int32_t n);
    // Writes the changed pages without committing.
    void FlushFiles();

    // Under a lock.
    int32_t RecordCount() const { return data_->GetRecordCount(); }
    TestRow Read(int32_t n);
    std::vector<TestRow> Rows();

    // Read-modify-write of row 1's value under the write lock, waiting as
    // long as it takes.
    void Increment();

    zad::TZadLockFile& LockFile() { return *lock_; }
    const std::vector<std::pair<int32_t, int32_t>>& MovesSeen() const { return moves_seen_; }

    // IRecordMoveListener
    void RecordMoved(int32_t deletedNo, int32_t formerNo) override;

private:
    void Absorb();
    std::vector<uint8_t> Image(int32_t n);
    // Stores the memo and returns its entry; raises on failure.
    int32_t StoreMemo(int32_t oldEntry, const rtl::AnsiString& memo);
    void Check(int16_t result, const char* what);
    // The row at n moves away: the last one takes its place.
    void RemoveRow(int32_t n);

    zad::TzfFileSystem& fs_;
    rtl::AnsiString name_;
    uint32_t session_id_;
    zad::TZadPageManager manager_;
    std::unique_ptr<zad::TZadDataFile1> data_;
    std::unique_ptr<zad::TZadMemoFile> memo_;
    std::unique_ptr<zad::TZadLockFile> lock_;
    std::vector<std::pair<int32_t, int32_t>> moves_seen_;
};

}  // namespace testsupport
