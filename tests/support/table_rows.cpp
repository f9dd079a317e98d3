/*
 * Fills an existing table with rows straight through the storage classes, with no relation or
 * accessor in between. The constructor opens the data file and, where that file says it has them,
 * its memo and blob files. The setters then write into one shared row buffer by column number, and
 * AddRow appends that buffer as a record and clears it for the next. Close flushes and releases
 * the files, so no setter or AddRow may follow it.
 */
#include "tests/support/table_rows.h"

#include <stdexcept>
#include <string>

#include "engine/storage/file_names.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zf_memory.h"

namespace testsupport {

namespace {

constexpr int32_t kCacheKilobytes = 16 * 1024;

std::unique_ptr<zad::TZadClientStorage> Storage(zad::TZadPageManager& manager,
                                                zad::TzfFileSystem& fileSystem,
                                                const zad::AnsiString& name) {
    auto storage = std::make_unique<zad::TZadClientStorage>(&manager, &fileSystem, 1);
    storage->SetName(rtl::AnsiToWide(name));
    return storage;
}

// Turns a failed condition into a std::runtime_error, so a failing step stops the caller at once.
void Check(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error(what);
}

}  // namespace

TableRowWriter::TableRowWriter(zad::TzfFileSystem& fileSystem, const zad::AnsiString& fileName,
                               const zad::WideString& password) {
    manager_.IncreaseCacheLimit(1, kCacheKilobytes);
    data_ = std::make_unique<zad::TZadDataFile1>(
        Storage(manager_, fileSystem, fileName),
        [](zad::TZadServices*, int16_t, const zad::AnsiString&) {}, nullptr);
    data_->SetPassword(password);
    data_->Open(false, false, nullptr, nullptr);
    // Whether there is a memo or blob file is asked of the opened data file, which also supplies
    // the table level and encryption they need before their own Open. Their names differ only in
    // the extension: "Artikel.dat" leads to "Artikel.mmo" and "Artikel.blb".
    if (data_->HasMemo()) {
        memo_ = std::make_unique<zad::TZadMemoFile>(
            Storage(manager_, fileSystem, zad::ChangeFileExt(fileName, ".mmo")));
        memo_->SetTableLevel(data_->TableLevel());
        memo_->SetEncryption(data_->Encryption());
        Check(memo_->Open(false, false) == 0, "memo file not opened");
    }
    if (data_->HasBlob()) {
        blob_ = std::make_unique<zad::TZadBlobFile>(
            Storage(manager_, fileSystem, zad::ChangeFileExt(fileName, ".blb")));
        blob_->SetTableLevel(data_->TableLevel());
        blob_->SetEncryption(data_->Encryption());
        Check(blob_->Open(false, false) == 0, "blob file not opened");
    }
    row_.assign(static_cast<size_t>(data_->RecordSize()), 0);
}

TableRowWriter::~TableRowWriter() {
    // An exception leaving a destructor would end the program, so a failed flush goes unreported
    // here; call Close directly to learn of it.
    try {
        Close();
    } catch (const std::exception&) {
    }
}

void TableRowWriter::Close() {
    if (data_ == nullptr) return;
    if (blob_ != nullptr) blob_->Flush();
    if (memo_ != nullptr) memo_->Flush();
    // The result is kept and checked last, so that a failed flush still releases every file. As
    // data_ is null by then, a later Close returns at once.
    const int16_t flushed = data_->Flush();
    blob_.reset();
    memo_.reset();
    data_->Close();
    data_.reset();
    Check(flushed == 0, "data file not flushed");
}

// Column numbers start at 1, which leaves 0 to mean that no column has this name.
int32_t TableRowWriter::Column(std::string_view name) const {
    for (int32_t n = 1; n <= data_->ColumnCount(); ++n) {
        if (Entry(n).Name == name) return n;
    }
    return 0;
}

zad::TColumnDefinition TableRowWriter::Entry(int32_t column) const {
    zad::TColumnDefinition entry;
    Check(data_->GetColumnDefinition(column, entry), "no column " + std::to_string(column));
    return entry;
}

void TableRowWriter::SetLongInt(int32_t column, int32_t value) {
    const zad::TColumnDefinition entry = Entry(column);
    zad::WriteLongIntField(Row(), data_->ColumnOffset(column), entry.SlotSize(),
                           (entry.Flags & zad::kColumnFlagNullByte) != 0, data_->TableLevel(),
                           value, false);
}

void TableRowWriter::SetString(int32_t column, std::string_view value) {
    const zad::TColumnDefinition entry = Entry(column);
    zad::WriteStringField(Row(), data_->ColumnOffset(column), entry.SlotSize(),
                          (entry.Flags & zad::kColumnFlagNullByte) != 0, data_->TableLevel(), value,
                          false);
}

void TableRowWriter::SetFloat(int32_t column, double value) {
    const zad::TColumnDefinition entry = Entry(column);
    zad::WriteFloatField(Row(), data_->ColumnOffset(column), entry.SlotSize(),
                         (entry.Flags & zad::kColumnFlagNullByte) != 0, data_->TableLevel(), value,
                         false);
}

void TableRowWriter::SetInteger(int32_t column, int32_t value) {
    // Called only for its check: an unknown column throws before the row is touched.
    Entry(column);
    zad::TzfMemory::WriteInteger(row_.data(), data_->ColumnOffset(column), value);
}

void TableRowWriter::SetMemo(int32_t column, std::string_view text) {
    Check(memo_ != nullptr, "table without memo file");
    // The text itself goes to the memo file; the row stores only the entry number returned, and a
    // negative one means failure.
    const int32_t entry = memo_->Write(0, zad::AnsiString(text));
    Check(entry >= 0, "memo not written");
    SetInteger(column, entry);
}

void TableRowWriter::SetBlob(int32_t column, std::string_view bytes) {
    Check(blob_ != nullptr, "table without blob file");
    const int32_t entry = blob_->Write(0, zad::AnsiString(bytes));
    Check(entry >= 0, "blob not written");
    SetInteger(column, entry);
}

int32_t TableRowWriter::AddRow() {
    // The id is assigned in the row buffer, so this must come before the append.
    data_->AssignRecordId(Row());
    const int32_t recNo = data_->AppendRecord({row_.data(), row_.size()});
    Check(recNo > 0, "record not appended");
    // Columns not set for the next row start as zero bytes instead of repeating this row's values.
    // After a failed append the buffer keeps its contents, as Check throws first.
    std::fill(row_.begin(), row_.end(), uint8_t{0});
    return recNo;
}

}  // namespace testsupport
