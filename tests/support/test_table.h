#pragma once
// A small table for the tests of the lock file and the redo log: its data
// file, its memo file, the lock file and, while a transaction runs, the redo
// log. It plays the engine table's part towards them: it takes the table
// lock around every access, refreshes its files when the lock file says
// another session changed them, flushes before it releases the write lock,
// logs before it changes, and undoes a dead writer's log when the lock file
// finds one.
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
#include "engine/storage/redo_recovery.h"

namespace testsupport {

constexpr int32_t kTestValueColumn = 1;
constexpr int32_t kTestMemoColumn = 2;

struct TestRow {
    int32_t value = 0;
    rtl::AnsiString memo;
    bool operator==(const TestRow&) const = default;
};

class TestTable : public zad::IDeadSessionHandler,
                  public zad::IRedoLogTarget,
                  public zad::IRecordMoveListener {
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

    // Opens the files, then joins the lock file (which may find a dead
    // writer and undo its log at once).
    void Open();
    // A transaction still running is rolled back first.
    void Close();

    // The table lock, waiting or not; absorbs other sessions' changes.
    bool BeginRead(bool noWait = false);
    void EndRead();
    bool BeginWrite(bool noWait = false);
    // Flushes the files, then releases the write lock.
    void EndWrite();

    // Under the write lock.
    void StartTransaction();
    void Commit();
    // Undoes this session's own log.
    int16_t Rollback();
    bool InTransaction() const { return log_ != nullptr; }

    // Under the write lock; logged when a transaction runs.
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
    // 0, or the negative code of a dead writer's log that could not be undone.
    int16_t Defect() const { return defect_; }
    const std::vector<zad::TZadUndoReport>& Recoveries() const { return recoveries_; }
    const std::vector<std::pair<int32_t, int32_t>>& MovesSeen() const { return moves_seen_; }

    // IDeadSessionHandler
    void DeadSessionsFound(zad::TZadLockFile& lockFile, const zad::TZadDeadSessions& dead) override;
    // IRedoLogTarget
    int16_t PrepareUndo() override;
    int16_t UndoAppend(int32_t recordNo) override;
    int16_t UndoChange(int32_t recordNo, const uint8_t* image,
                       const zad::TZadBlobDataList& blobs) override;
    int16_t UndoDelete(int32_t recordNo, const uint8_t* image,
                       const zad::TZadBlobDataList& blobs) override;
    int16_t FinishUndo() override;
    // IRecordMoveListener
    void RecordMoved(int32_t deletedNo, int32_t formerNo) override;

private:
    void Absorb();
    std::vector<uint8_t> Image(int32_t n);
    zad::TZadBlobDataList MemoOf(const std::vector<uint8_t>& image);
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
    std::unique_ptr<zad::TZadRedoLog> log_;
    int16_t defect_ = 0;
    std::vector<zad::TZadUndoReport> recoveries_;
    std::vector<std::pair<int32_t, int32_t>> moves_seen_;
};

}  // namespace testsupport
