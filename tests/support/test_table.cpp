/*
 * Stores rows as records whose memo column holds only an entry number, while the text itself lies
 * in the memo file. RowImage builds such a record, and ValueOf and EntryOf take it apart again.
 * Create writes both files with a page manager of its own; a TestTable opens them later and adds
 * the lock file. Each locked section starts with Absorb, so that record numbers and counts are
 * current before rows are read or changed.
 */
#include "tests/support/test_table.h"

#include <exception>
#include <stdexcept>

#include "engine/storage/zf_memory.h"

namespace testsupport {

using zad::TzfMemory;

namespace {

constexpr int32_t kCacheKilobytes = 4096;
// Create gives this level to the data file and MemoFile gives it to each memo file, so the two
// agree.
constexpr int16_t kTableLevel = 5;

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
    // The slot's width selects the stored form. ValueOf derives the same flag from the same slot,
    // so a value is read back the way it was written.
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

}  // namespace

void TestTable::Create(zad::TzfFileSystem& fileSystem, const rtl::AnsiString& name,
                       const std::vector<TestRow>& rows) {
    // Declared before the files, so it is destroyed after the storages that were given its
    // address.
    zad::TZadPageManager manager;
    manager.IncreaseCacheLimit(1, kCacheKilobytes);
    auto data = DataFile(manager, fileSystem, name);
    data->SetTableLevel(kTableLevel);
    data->SetEncryptionKind(zad::kEncryptionNone);
    // The order of the two AddColumn calls must match kTestValueColumn (1) and kTestMemoColumn
    // (2). The first call that fails ends the chain, and no file is created after a refused
    // column.
    if (data->AddColumn("Wert", zad::kColumnLongInt, u"", u"", 0, 0) != 0 ||
        data->AddColumn("Notiz", zad::kColumnMemo, u"", u"", 0, 0) != 0 ||
        data->CreateFile(nullptr, nullptr) != 0) {
        throw std::runtime_error("data file not created");
    }
    auto memo = MemoFile(manager, fileSystem, name);
    if (memo->CreateFile() != 0) throw std::runtime_error("memo file not created");
    for (const TestRow& row : rows) {
        // The memo goes first because the record needs its entry number; 0 means that there is no
        // earlier entry to replace.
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
    // An exception that left the destructor would end the program.
    try {
        Close();
    } catch (const std::exception&) {
    }
}

// Negative results are failures; zero and positive ones pass. A result of -3 from "memo open"
// raises "memo open: -3".
void TestTable::Check(int16_t result, const char* what) {
    if (result < 0) throw std::runtime_error(std::string(what) + ": " + std::to_string(result));
}

void TestTable::Open() {
    data_ = DataFile(manager_, fs_, name_);
    data_->Open(false, false, nullptr, nullptr);
    memo_ = MemoFile(manager_, fs_, name_);
    // The encryption comes from the data file, so that one is opened first.
    memo_->SetEncryption(data_->Encryption());
    Check(memo_->Open(false, false), "memo open");
    lock_ = std::make_unique<zad::TZadLockFile>(&fs_);
    lock_->SetSessionId(session_id_);
    lock_->SetConnectionName("Test" + std::to_string(session_id_));
    lock_->Open(name_ + ".dat", false);
}

// A failure of the lock file is held back until the memo and data files are closed too, then
// raised again. lock_ is reset even then, so a second Close does not reach the lock file again.
void TestTable::Close() {
    std::exception_ptr failure;
    if (lock_) {
        try {
            lock_->Close();
        } catch (...) {
            failure = std::current_exception();
        }
        lock_.reset();
    }
    if (memo_) memo_->Close();
    if (data_) data_->Close();
    if (failure) std::rethrow_exception(failure);
}

// Must run under a table lock, or another session could change the files during the refresh. When
// nothing has changed, the cached pages stay in use. Both files are refreshed together, since
// records refer to memo entries by number.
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
    // On false no lock is held and nothing was absorbed, so EndWrite must not follow. On true the
    // record count is current, which Append and RemoveRow rely on to find the end of the file.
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

std::vector<uint8_t> TestTable::Image(int32_t n) {
    std::vector<uint8_t> image(static_cast<size_t>(data_->RecordSize()));
    Check(data_->ReadRecord(n, image), "read record");
    return image;
}

int32_t TestTable::StoreMemo(int32_t oldEntry, const rtl::AnsiString& memo) {
    const int32_t entry = memo_->Write(oldEntry, memo);
    // Only a negative entry is passed on as a result. A valid entry may exceed 16 bits: 40000
    // would narrow to -25536 and look like an error.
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
    const int32_t n = data_->AppendRecord(RowImage(*data_, row.value, StoreMemo(0, row.memo)));
    Check(static_cast<int16_t>(n < 0 ? n : 0), "append record");
    return n;
}

void TestTable::Update(int32_t n, const TestRow& row) {
    const std::vector<uint8_t> old = Image(n);
    // The old entry is handed over for replacement. The record is then written with the entry that
    // comes back, which need not be the same number.
    const int32_t entry = StoreMemo(EntryOf(*data_, old.data()), row.memo);
    Check(data_->WriteRecord(n, RowImage(*data_, row.value, entry)), "write record");
}

void TestTable::Delete(int32_t n) {
    const std::vector<uint8_t> old = Image(n);
    // Must come before RemoveRow: record n holds the entry number of this chain and is about to be
    // overwritten or dropped.
    Check(memo_->FreeChain(EntryOf(*data_, old.data())), "memo free");
    RemoveRow(n);
}

// Keeps the records without gaps. Removing row 2 of 5 copies row 5 over it, logs the move for
// other sessions, carries row 5's record locks along and then drops record 5. The copied image
// includes the memo entry, so the moved row keeps its text. Removing row 5 itself only drops the
// record.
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
    // Read only after the lock is held and changes are absorbed, so no increment is lost: two
    // sessions that each raise a 7 leave 9. The memo entry is carried over unchanged.
    const std::vector<uint8_t> image = Image(1);
    const std::vector<uint8_t> next =
        RowImage(*data_, ValueOf(*data_, image) + 1, EntryOf(*data_, image.data()));
    Check(data_->WriteRecord(1, next), "write record");
    EndWrite();
}

void TestTable::RecordMoved(int32_t deletedNo, int32_t formerNo) {
    // Moves pile up in order of arrival over all Absorb calls.
    moves_seen_.emplace_back(deletedNo, formerNo);
}

}  // namespace testsupport
