#include "tests/support/test_table.h"

#include <exception>
#include <stdexcept>

#include "engine/storage/zf_memory.h"

namespace testsupport {

using zad::TzfMemory;

namespace {

constexpr int32_t kValueOffset = 0;
constexpr int32_t kMemoEntryOffset = 4;
constexpr int32_t kCacheKilobytes = 4096;
constexpr int16_t kRecordMissing = -19;
constexpr int16_t kWriteFailed = -3;

std::unique_ptr<zad::TZadMemoFile> MemoFile(zad::TZadPageManager& manager, zad::TzfFileSystem& fs,
                                            const rtl::AnsiString& name) {
    auto storage = std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1);
    storage->SetName(rtl::AnsiToWide(name + ".mmo"));
    auto memo = std::make_unique<zad::TZadMemoFile>(std::move(storage));
    memo->SetTableLevel(5);
    return memo;
}

std::vector<uint8_t> RowImage(int32_t value, int32_t entry) {
    std::vector<uint8_t> image(kTestRecordSize, 0);
    TzfMemory::WriteInteger(image.data(), kValueOffset, value);
    TzfMemory::WriteInteger(image.data(), kMemoEntryOffset, entry);
    return image;
}

int32_t EntryOf(const uint8_t* image) {
    return TzfMemory::ReadInteger(image, kMemoEntryOffset);
}

const zad::TZadBlobData* MemoValue(const zad::TZadBlobDataList& blobs) {
    if (blobs.size() < kTestMemoColumn) return nullptr;
    const zad::TZadBlobData& blob = blobs[kTestMemoColumn - 1];
    return blob.Column == kTestMemoColumn ? &blob : nullptr;
}

}  // namespace

void TestTable::Create(zad::TzfFileSystem& fileSystem, const rtl::AnsiString& name,
                       const std::vector<TestRow>& rows) {
    zad::TZadPageManager manager;
    manager.IncreaseCacheLimit(1, kCacheKilobytes);
    TestRecordFile data(&manager, &fileSystem, name + ".dat", kTestRecordSize);
    data.Create();
    auto memo = MemoFile(manager, fileSystem, name);
    if (memo->CreateFile() != 0) throw std::runtime_error("memo file not created");
    for (const TestRow& row : rows) {
        const int32_t entry = memo->Write(0, row.memo);
        if (entry < 0) throw std::runtime_error("memo not written");
        data.Append(RowImage(row.value, entry).data());
    }
    data.Flush();
    memo->Flush();
}

TestTable::TestTable(zad::TzfFileSystem& fileSystem, const rtl::AnsiString& name,
                     uint32_t sessionId)
    : fs_(fileSystem), name_(name), session_id_(sessionId) {
    manager_.IncreaseCacheLimit(1, kCacheKilobytes);
}

TestTable::~TestTable() {
    try {
        Close();
    } catch (const std::exception&) {
    }
}

void TestTable::Check(int16_t result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + ": " + std::to_string(result));
}

void TestTable::Open() {
    data_ = std::make_unique<TestRecordFile>(&manager_, &fs_, name_ + ".dat", kTestRecordSize);
    data_->Open();
    memo_ = MemoFile(manager_, fs_, name_);
    Check(memo_->Open(false, false), "memo open");
    // The files first: finding a dead writer, the lock file has this table
    // undo its log at once.
    lock_ = std::make_unique<zad::TZadLockFile>(&fs_);
    lock_->SetSessionId(session_id_);
    lock_->SetConnectionName("Test" + std::to_string(session_id_));
    lock_->SetDeadSessionHandler(this);
    lock_->Open(name_ + ".dat", false);
}

void TestTable::Close() {
    // The lock file first, while the files are open: it may find a dead
    // writer on the way out.
    std::exception_ptr failure;
    if (lock_) {
        try {
            lock_->Close();
        } catch (...) {
            failure = std::current_exception();
        }
        lock_.reset();
    }
    log_.reset();
    if (memo_) memo_->Close();
    if (data_) data_->Close();
    if (failure) std::rethrow_exception(failure);
}

void TestTable::Absorb() {
    if (!lock_->HasChanged()) return;
    data_->Refresh();
    Check(memo_->Refresh(), "memo refresh");
    zad::ReadRecordMoves(*lock_, *this);
}

bool TestTable::BeginRead(bool noWait) {
    if (!lock_->LockTable(zad::kTableLockRead, noWait)) return false;
    Absorb();
    return true;
}

void TestTable::EndRead() {
    lock_->UnlockTable(zad::kTableLockRead, false);
}

bool TestTable::BeginWrite(bool noWait) {
    if (defect_ != 0) return false;
    if (!lock_->LockTable(zad::kTableLockWrite, noWait)) return false;
    Absorb();
    return true;
}

void TestTable::EndWrite() {
    // Other sessions read the files as soon as the lock is free.
    FlushFiles();
    lock_->UnlockTable(zad::kTableLockWrite, false);
}

void TestTable::FlushFiles() {
    data_->Flush();
    memo_->Flush();
}

void TestTable::StartTransaction() {
    log_ = std::make_unique<zad::TZadRedoLog>(&fs_, kTestRecordSize, false, name_ + ".dat");
    Check(log_->CreateLog(), "create log");
}

void TestTable::Commit() {
    FlushFiles();
    Check(log_->CloseAndDelete(), "delete log");
    log_.reset();
}

int16_t TestTable::Rollback() {
    auto log = std::move(log_);
    return zad::RollBackRedoLog(*log, *this).Result;
}

std::vector<uint8_t> TestTable::Image(int32_t n) {
    std::vector<uint8_t> image(kTestRecordSize);
    data_->Read(n, image.data());
    return image;
}

zad::TZadBlobDataList TestTable::MemoOf(const std::vector<uint8_t>& image) {
    zad::TZadBlobDataList blobs(kTestMemoColumn);
    blobs[kTestMemoColumn - 1].Column = kTestMemoColumn;
    Check(memo_->Read(EntryOf(image.data()), blobs[kTestMemoColumn - 1].Data), "memo read");
    return blobs;
}

int32_t TestTable::StoreMemo(int32_t oldEntry, const rtl::AnsiString& memo) {
    const int32_t entry = memo_->Write(oldEntry, memo);
    Check(static_cast<int16_t>(entry < 0 ? entry : 0), "memo write");
    return entry;
}

TestRow TestTable::Read(int32_t n) {
    const std::vector<uint8_t> image = Image(n);
    TestRow row;
    row.value = TzfMemory::ReadInteger(image.data(), kValueOffset);
    Check(memo_->Read(EntryOf(image.data()), row.memo), "memo read");
    return row;
}

std::vector<TestRow> TestTable::Rows() {
    std::vector<TestRow> rows;
    for (int32_t n = 1; n <= RecordCount(); ++n) rows.push_back(Read(n));
    return rows;
}

int32_t TestTable::Append(const TestRow& row) {
    // The log first: a change that is not in the log never reaches the files.
    if (log_) Check(log_->LogAppended(RecordCount() + 1), "log append");
    return data_->Append(RowImage(row.value, StoreMemo(0, row.memo)).data());
}

void TestTable::Update(int32_t n, const TestRow& row) {
    const std::vector<uint8_t> old = Image(n);
    if (log_) Check(log_->LogChanged(n, old.data(), MemoOf(old)), "log change");
    const int32_t entry = StoreMemo(EntryOf(old.data()), row.memo);
    data_->Write(n, RowImage(row.value, entry).data());
}

void TestTable::Delete(int32_t n) {
    const std::vector<uint8_t> old = Image(n);
    if (log_) Check(log_->LogDeleted(n, old.data(), MemoOf(old)), "log delete");
    Check(memo_->FreeChain(EntryOf(old.data())), "memo free");
    RemoveRow(n);
}

void TestTable::RemoveRow(int32_t n) {
    const int32_t last = RecordCount();
    if (n != last) {
        data_->Write(n, Image(last).data());
        lock_->AppendMove(last, n);
        lock_->MoveRecordLocks(last, n);
    }
    data_->DeleteLast();
}

void TestTable::Increment() {
    while (!BeginWrite(false)) {
    }
    std::vector<uint8_t> image = Image(1);
    TzfMemory::WriteInteger(image.data(), kValueOffset,
                            TzfMemory::ReadInteger(image.data(), kValueOffset) + 1);
    data_->Write(1, image.data());
    EndWrite();
}

// ---- Undoing a dead writer's log -------------------------------------------

void TestTable::DeadSessionsFound(zad::TZadLockFile& lockFile, const zad::TZadDeadSessions& dead) {
    zad::TZadRedoLog log(&fs_, kTestRecordSize, false, name_ + ".dat");
    const zad::TZadUndoReport report = zad::RecoverDeadWriter(lockFile, dead, log, *this);
    if (report.LogFound || report.Result != 0) recoveries_.push_back(report);
    // The log is kept; this table refuses writes from now on.
    if (report.Result < 0) defect_ = report.Result;
}

int16_t TestTable::PrepareUndo() {
    try {
        data_->Refresh();
        return memo_->Refresh();
    } catch (const std::exception&) {
        return zad::kBlockReadFailed;
    }
}

int16_t TestTable::UndoAppend(int32_t recordNo) {
    if (recordNo < 1 || recordNo > RecordCount()) return kRecordMissing;
    try {
        const int16_t freed = memo_->FreeChain(EntryOf(Image(recordNo).data()));
        if (freed < 0) return freed;
        RemoveRow(recordNo);
        return 0;
    } catch (const std::exception&) {
        return kWriteFailed;
    }
}

int16_t TestTable::UndoChange(int32_t recordNo, const uint8_t* image,
                              const zad::TZadBlobDataList& blobs) {
    if (recordNo < 1 || recordNo > RecordCount()) return kRecordMissing;
    try {
        std::vector<uint8_t> before(image, image + kTestRecordSize);
        // Without its memo value (cut off with the log's last change, which
        // never reached the files) the image's entry is still the row's.
        if (const zad::TZadBlobData* memo = MemoValue(blobs)) {
            const int32_t entry = memo_->Write(EntryOf(Image(recordNo).data()), memo->Data);
            if (entry < 0) return static_cast<int16_t>(entry);
            TzfMemory::WriteInteger(before.data(), kMemoEntryOffset, entry);
        }
        data_->Write(recordNo, before.data());
        return 0;
    } catch (const std::exception&) {
        return kWriteFailed;
    }
}

int16_t TestTable::UndoDelete(int32_t recordNo, const uint8_t* image,
                              const zad::TZadBlobDataList& blobs) {
    const int32_t count = RecordCount();
    if (recordNo < 1 || recordNo > count + 1) return kRecordMissing;
    try {
        std::vector<uint8_t> before(image, image + kTestRecordSize);
        const zad::TZadBlobData* memo = MemoValue(blobs);
        const int32_t entry = memo_->Write(0, memo != nullptr ? memo->Data : rtl::AnsiString());
        if (entry < 0) return static_cast<int16_t>(entry);
        TzfMemory::WriteInteger(before.data(), kMemoEntryOffset, entry);
        // The row that took the deleted one's place goes back to the end.
        if (recordNo <= count) data_->Append(Image(recordNo).data());
        if (recordNo <= count) {
            data_->Write(recordNo, before.data());
        } else {
            data_->Append(before.data());
        }
        return 0;
    } catch (const std::exception&) {
        return kWriteFailed;
    }
}

int16_t TestTable::FinishUndo() {
    try {
        FlushFiles();
        return 0;
    } catch (const std::exception&) {
        return kWriteFailed;
    }
}

void TestTable::RecordMoved(int32_t deletedNo, int32_t formerNo) {
    moves_seen_.emplace_back(deletedNo, formerNo);
}

}  // namespace testsupport
