#include "tests/support/test_table.h"

#include <exception>
#include <stdexcept>

#include "engine/storage/zf_memory.h"

namespace testsupport {

using zad::TzfMemory;

namespace {

constexpr int32_t kCacheKilobytes = 4096;
constexpr int16_t kTableLevel = 5;
constexpr int16_t kRecordMissing = -19;
constexpr int16_t kWriteFailed = -3;

std::unique_ptr<zad::TZadDataFile1> DataFile(zad::TZadPageManager& manager, zad::TzfFileSystem& fs,
                                             const rtl::AnsiString& name) {
    auto storage = std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1);
    storage->SetName(rtl::AnsiToWide(name + ".dat"));
    return std::make_unique<zad::TZadDataFile1>(
        std::move(storage), [](zad::TZadServices*, int16_t, const rtl::AnsiString&) {}, nullptr);
}

std::unique_ptr<zad::TZadMemoFile> MemoFile(zad::TZadPageManager& manager, zad::TzfFileSystem& fs,
                                            const rtl::AnsiString& name) {
    auto storage = std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1);
    storage->SetName(rtl::AnsiToWide(name + ".mmo"));
    auto memo = std::make_unique<zad::TZadMemoFile>(std::move(storage));
    memo->SetTableLevel(kTableLevel);
    return memo;
}

int32_t SlotSize(const zad::TZadDataFile1& data, int32_t column) {
    zad::TColumnDefinition entry;
    data.GetColumnDefinition(column, entry);
    return entry.SlotSize();
}

// A record of the table's two columns, in the data file's layout.
std::vector<uint8_t> RowImage(const zad::TZadDataFile1& data, int32_t value, int32_t entry) {
    std::vector<uint8_t> image(static_cast<size_t>(data.RecordSize()), 0);
    const int32_t valueSize = SlotSize(data, kTestValueColumn);
    zad::WriteLongIntField(image, data.ColumnOffset(kTestValueColumn), valueSize, valueSize > 4,
                           data.TableLevel(), value, false);
    TzfMemory::WriteInteger(image.data(), data.ColumnOffset(kTestMemoColumn), entry);
    return image;
}

int32_t ValueOf(const zad::TZadDataFile1& data, const std::vector<uint8_t>& image) {
    const int32_t valueSize = SlotSize(data, kTestValueColumn);
    int32_t value = 0;
    zad::ReadLongIntField(image, data.ColumnOffset(kTestValueColumn), valueSize, valueSize > 4,
                          data.TableLevel(), value);
    return value;
}

int32_t EntryOf(const zad::TZadDataFile1& data, const uint8_t* image) {
    return TzfMemory::ReadInteger(image, data.ColumnOffset(kTestMemoColumn));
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
    auto data = DataFile(manager, fileSystem, name);
    data->SetTableLevel(kTableLevel);
    data->SetEncryptionKind(zad::kEncryptionNone);
    if (data->AddColumn("Wert", zad::kColumnLongInt, u"", u"", 0, 0) != 0 ||
        data->AddColumn("Notiz", zad::kColumnMemo, u"", u"", 0, 0) != 0 ||
        data->CreateFile(nullptr, nullptr) != 0) {
        throw std::runtime_error("data file not created");
    }
    auto memo = MemoFile(manager, fileSystem, name);
    if (memo->CreateFile() != 0) throw std::runtime_error("memo file not created");
    for (const TestRow& row : rows) {
        const int32_t entry = memo->Write(0, row.memo);
        if (entry < 0) throw std::runtime_error("memo not written");
        if (data->AppendRecord(RowImage(*data, row.value, entry)) < 0) {
            throw std::runtime_error("record not written");
        }
    }
    if (data->Flush() != 0) throw std::runtime_error("data file not flushed");
    memo->Flush();
    data->Close();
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
    data_ = DataFile(manager_, fs_, name_);
    data_->Open(false, false, nullptr, nullptr);
    memo_ = MemoFile(manager_, fs_, name_);
    memo_->SetEncryption(data_->Encryption());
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
    std::exception_ptr failure;
    if (log_) {
        // A transaction left open is rolled back under its write lock: its
        // log must not outlive the lock, for nobody would undo it then.
        try {
            Check(Rollback(), "roll back");
            EndWrite();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    // The lock file first, while the files are open: it may find a dead
    // writer on the way out.
    if (lock_) {
        try {
            lock_->Close();
        } catch (...) {
            if (!failure) failure = std::current_exception();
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
    Check(data_->Refresh(), "data refresh");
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
    Check(data_->Flush(), "data flush");
    memo_->Flush();
}

void TestTable::StartTransaction() {
    auto log = std::make_unique<zad::TZadRedoLog>(&fs_, data_->RecordSize(), false, name_ + ".dat");
    // Without its log the table takes no logged changes.
    Check(log->CreateLog(), "create log");
    log_ = std::move(log);
}

void TestTable::Commit() {
    FlushFiles();
    Check(log_->CloseAndDelete(), "delete log");
    log_.reset();
}

int16_t TestTable::Rollback() {
    auto log = std::move(log_);
    // Every logged change into the files first: the undo starts from the
    // files (PrepareUndo drops the cached pages), and each of its steps
    // expects the change it undoes to be there.
    try {
        FlushFiles();
    } catch (const std::exception&) {
        return kWriteFailed;
    }
    return zad::RollBackRedoLog(*log, *this).Result;
}

std::vector<uint8_t> TestTable::Image(int32_t n) {
    std::vector<uint8_t> image(static_cast<size_t>(data_->RecordSize()));
    Check(data_->ReadRecord(n, image), "read record");
    return image;
}

zad::TZadBlobDataList TestTable::MemoOf(const std::vector<uint8_t>& image) {
    zad::TZadBlobDataList blobs(kTestMemoColumn);
    blobs[kTestMemoColumn - 1].Column = kTestMemoColumn;
    Check(memo_->Read(EntryOf(*data_, image.data()), blobs[kTestMemoColumn - 1].Data), "memo read");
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
    row.value = ValueOf(*data_, image);
    Check(memo_->Read(EntryOf(*data_, image.data()), row.memo), "memo read");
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
    const int32_t n = data_->AppendRecord(RowImage(*data_, row.value, StoreMemo(0, row.memo)));
    Check(static_cast<int16_t>(n < 0 ? n : 0), "append record");
    return n;
}

void TestTable::Update(int32_t n, const TestRow& row) {
    const std::vector<uint8_t> old = Image(n);
    if (log_) Check(log_->LogChanged(n, old.data(), MemoOf(old)), "log change");
    const int32_t entry = StoreMemo(EntryOf(*data_, old.data()), row.memo);
    Check(data_->WriteRecord(n, RowImage(*data_, row.value, entry)), "write record");
}

void TestTable::Delete(int32_t n) {
    const std::vector<uint8_t> old = Image(n);
    if (log_) Check(log_->LogDeleted(n, old.data(), MemoOf(old)), "log delete");
    Check(memo_->FreeChain(EntryOf(*data_, old.data())), "memo free");
    RemoveRow(n);
}

void TestTable::RemoveRow(int32_t n) {
    const int32_t last = RecordCount();
    if (n != last) {
        Check(data_->WriteRecord(n, Image(last)), "write record");
        lock_->AppendMove(last, n);
        lock_->MoveRecordLocks(last, n);
    }
    Check(data_->DeleteLastRecord(), "delete record");
}

void TestTable::Increment() {
    while (!BeginWrite(false)) {
    }
    const std::vector<uint8_t> image = Image(1);
    const std::vector<uint8_t> next =
        RowImage(*data_, ValueOf(*data_, image) + 1, EntryOf(*data_, image.data()));
    Check(data_->WriteRecord(1, next), "write record");
    EndWrite();
}

// ---- Undoing a dead writer's log -------------------------------------------

void TestTable::DeadSessionsFound(zad::TZadLockFile& lockFile, const zad::TZadDeadSessions& dead) {
    zad::TZadRedoLog log(&fs_, data_->RecordSize(), false, name_ + ".dat");
    const zad::TZadUndoReport report = zad::RecoverDeadWriter(lockFile, dead, log, *this);
    if (report.LogFound || report.Result != 0) recoveries_.push_back(report);
    // The log is kept; this table refuses writes from now on.
    if (report.Result < 0) defect_ = report.Result;
}

int16_t TestTable::PrepareUndo() {
    try {
        const int16_t refreshed = data_->Refresh();
        return refreshed != 0 ? refreshed : memo_->Refresh();
    } catch (const std::exception&) {
        return zad::kBlockReadFailed;
    }
}

int16_t TestTable::UndoAppend(int32_t recordNo) {
    if (recordNo < 1) return kRecordMissing;
    // The later changes are undone already, so an append that reached the
    // files left the last record. One beyond the end never got there: the
    // writer died before its pages were written.
    if (recordNo > RecordCount()) return 0;
    try {
        const int16_t freed = memo_->FreeChain(EntryOf(*data_, Image(recordNo).data()));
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
        std::vector<uint8_t> before(image, image + data_->RecordSize());
        // Without its memo value (cut off with the log's last change, which
        // never reached the files) the image's entry is still the row's.
        if (const zad::TZadBlobData* memo = MemoValue(blobs)) {
            const int32_t entry = memo_->Write(EntryOf(*data_, Image(recordNo).data()), memo->Data);
            if (entry < 0) return static_cast<int16_t>(entry);
            TzfMemory::WriteInteger(before.data(), data_->ColumnOffset(kTestMemoColumn), entry);
        }
        return data_->WriteRecord(recordNo, before);
    } catch (const std::exception&) {
        return kWriteFailed;
    }
}

int16_t TestTable::UndoDelete(int32_t recordNo, const uint8_t* image,
                              const zad::TZadBlobDataList& blobs) {
    const int32_t count = RecordCount();
    if (recordNo < 1 || recordNo > count + 1) return kRecordMissing;
    try {
        std::vector<uint8_t> before(image, image + data_->RecordSize());
        const zad::TZadBlobData* memo = MemoValue(blobs);
        const int32_t entry = memo_->Write(0, memo != nullptr ? memo->Data : rtl::AnsiString());
        if (entry < 0) return static_cast<int16_t>(entry);
        TzfMemory::WriteInteger(before.data(), data_->ColumnOffset(kTestMemoColumn), entry);
        if (recordNo > count) {
            const int32_t appended = data_->AppendRecord(before);
            return static_cast<int16_t>(appended < 0 ? appended : 0);
        }
        // The row that took the deleted one's place goes back to the end.
        const int32_t moved = data_->AppendRecord(Image(recordNo));
        if (moved < 0) return static_cast<int16_t>(moved);
        return data_->WriteRecord(recordNo, before);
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
