#pragma once
// Appends rows to the files of a closed table, as another program that
// writes the table files would: records through the data file, memo and blob
// contents through the memo and blob files. The engine table writes no
// records of its own yet; tests fill a table with this, then open it with the
// structure right and have it refill its indexes.
//
// Columns are the data file's (1-based, in header order). A row starts
// zeroed; a RecordId column gets the next RecordId when the row is added.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/blob_file.h"
#include "engine/storage/data_file.h"
#include "engine/storage/memo_file.h"
#include "engine/storage/page_manager.h"

namespace testsupport {

class TableRowWriter {
public:
    // Opens the data file (name with its extension) and, when the table has
    // them, its memo and blob files. Raises std::runtime_error when one does
    // not open.
    TableRowWriter(zad::TzfFileSystem& fileSystem, const zad::AnsiString& fileName,
                   const zad::WideString& password = {});
    // Writes everything and closes the files; Close does it earlier.
    ~TableRowWriter();
    TableRowWriter(const TableRowWriter&) = delete;
    TableRowWriter& operator=(const TableRowWriter&) = delete;

    // The data file's column of that name (exact); 0 when none.
    int32_t Column(std::string_view name) const;
    int32_t RecordCount() const { return data_->GetRecordCount(); }

    // The row being built.
    void SetLongInt(int32_t column, int32_t value);
    void SetString(int32_t column, std::string_view value);
    void SetFloat(int32_t column, double value);
    // Date (packed), Link and other 4-byte values as they are stored.
    void SetInteger(int32_t column, int32_t value);
    void SetMemo(int32_t column, std::string_view text);
    void SetBlob(int32_t column, std::string_view bytes);
    // Appends the row and starts the next one; its record number. Raises
    // std::runtime_error when the data file refuses it.
    int32_t AddRow();

    // Flushes and closes the files.
    void Close();

private:
    zad::TColumnDefinition Entry(int32_t column) const;
    zad::TRecordSpan Row() { return {row_.data(), row_.size()}; }

    zad::TZadPageManager manager_;
    std::unique_ptr<zad::TZadDataFile1> data_;
    std::unique_ptr<zad::TZadMemoFile> memo_;
    std::unique_ptr<zad::TZadBlobFile> blob_;
    std::vector<uint8_t> row_;
};

}  // namespace testsupport
