/*
 * Turns a Row into the record buffer and blob list the engine table takes, and turns stored
 * records back into rows that a test can compare with ==. Writes go through RecordOf and NoteOf,
 * and reads through ReadRow, so both sides must agree on the column numbers. CheckTable does not
 * use Row: it takes the stored records as the reference and measures the indexes against them.
 * Record numbers run from 1 to GetRecordCount, and the functions keep no state outside the table
 * passed in.
 */
#pragma once
// Rows of a small test table (Nr LongInt, Name String 20, Notiz Memo; the
// primary key on Nr, a second index on Name; crash tests add a blob column)
// written through the engine table, and the full check a test runs after a
// crash: every record, memo and blob reads back, and each index holds, in
// order, exactly the keys a scan of the records builds.

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/sql/engine_table.h"
#include "engine/storage/blob_data.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/index_file.h"

namespace tabletest {

// Column numbers count from 1, while a blob list is indexed from 0, hence the "- 1" in NoteOf.
constexpr int32_t kNrColumn = 1;
constexpr int32_t kNameColumn = 2;
constexpr int32_t kNoteColumn = 3;

struct Row {
    int32_t Nr = 0;
    std::string Name;
    std::string Note;
    bool operator==(const Row&) const = default;
};

// Columns not set here keep the bytes of base; with no base, resize fills them with zeros.
inline std::vector<uint8_t> RecordOf(zad::TZadTable& table, const Row& row,
                                     const std::vector<uint8_t>& base = {}) {
    std::vector<uint8_t> record = base;
    record.resize(static_cast<size_t>(table.GetRecordSize()));
    table.SetIntegerField(record.data(), kNrColumn, row.Nr, false);
    table.SetStringField(record.data(), kNameColumn, row.Name, false);
    return record;
}

// The list has one entry per column: with four columns the note sits at index 2 and the other
// three entries stay as constructed. The table needs at least three columns.
inline zad::TZadBlobDataList NoteOf(zad::TZadTable& table, const std::string& note) {
    zad::TZadBlobDataList list(static_cast<size_t>(table.GetColumnCount()));
    list[kNoteColumn - 1].Column = kNoteColumn;
    list[kNoteColumn - 1].Data = note;
    return list;
}

inline int32_t AppendRow(zad::TZadTable& table, const Row& row) {
    std::vector<uint8_t> record = RecordOf(table, row);
    zad::TZadBlobDataList note = NoteOf(table, row.Note);
    return table.AppendRecord(record.data(), &note);
}

// The stored record is read first because UpdateRecord takes the old bytes too, and because
// RecordOf builds on them to carry over the columns a Row lacks. A negative read is returned and
// nothing is written.
inline int16_t UpdateRow(zad::TZadTable& table, int32_t n, const Row& row) {
    std::vector<uint8_t> old(static_cast<size_t>(table.GetRecordSize()));
    if (const int16_t read = table.ReadRecord(n, old.data()); read < 0) return read;
    std::vector<uint8_t> record = RecordOf(table, row, old);
    zad::TZadBlobDataList note = NoteOf(table, row.Note);
    return table.UpdateRecord(record.data(), old.data(), n, &note);
}

inline int16_t DeleteRow(zad::TZadTable& table, int32_t n) {
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    if (const int16_t read = table.ReadRecord(n, record.data()); read < 0) return read;
    return table.DeleteRecord(record.data(), n);
}

// A record that cannot be read comes back as a default Row (Nr 0, empty texts), not as an error.
inline Row ReadRow(zad::TZadTable& table, int32_t n) {
    std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()));
    Row row;
    if (table.ReadRecord(n, record.data()) < 0) return row;
    table.GetIntegerField(record.data(), kNrColumn, row.Nr);
    zad::AnsiString name;
    table.GetStringField(record.data(), kNameColumn, name);
    row.Name = name;
    zad::AnsiString note;
    table.GetMemoAsString(record.data(), kNoteColumn, 0, -1, note);
    row.Note = note;
    return row;
}

// A failed read still takes its place, so the result has one row per record, in record number
// order; comparisons with an expected list depend on that order.
inline std::vector<Row> ReadRows(zad::TZadTable& table) {
    std::vector<Row> rows;
    const int32_t count = table.GetRecordCount();
    for (int32_t n = 1; n <= count; ++n) rows.push_back(ReadRow(table, n));
    return rows;
}

// Reads every memo and blob of the record: "" when they all read, else
// "memo" or "blob".
inline std::string ReadContents(zad::TZadTable& table, const uint8_t* record) {
    for (int32_t column = 1; column <= table.GetColumnCount(); ++column) {
        const int type = table.GetColumnType(column);
        const int32_t reference = table.GetBlobRef(record, column);
        // A reference of 0 means there is no content to read.
        if (reference == 0) continue;
        zad::AnsiString bytes;
        if (type == zad::kColumnMemo && table.ReadMemo(column, reference, bytes, false, -1) < 0) {
            return "memo";
        }
        if (type == zad::kColumnBlob && table.ReadBlob(column, reference, bytes) < 0) {
            return "blob";
        }
    }
    return {};
}

// An empty text when the table is sound, else what is wrong.
inline std::string CheckTable(zad::TZadTable& table) {
    const int32_t count = table.GetRecordCount();
    const int32_t size = table.GetRecordSize();
    std::vector<std::vector<uint8_t>> records;
    for (int32_t n = 1; n <= count; ++n) {
        std::vector<uint8_t> record(static_cast<size_t>(size));
        if (table.ReadRecord(n, record.data()) < 0) return "record " + std::to_string(n);
        if (const std::string contents = ReadContents(table, record.data()); !contents.empty()) {
            return contents + " of record " + std::to_string(n);
        }
        records.push_back(std::move(record));
    }
    for (int16_t slot = table.GetFirstIndexNumber(); slot <= table.GetIndexCount(); ++slot) {
        zad::TZadIndexFile* file = table.GetIndexFile(slot);
        // Slots passed over here are not covered by an empty answer.
        if (file == nullptr || !table.EnsureIndexLoaded(slot)) continue;
        const auto keySize = static_cast<size_t>(file->KeyBufferSize());
        std::vector<std::vector<uint8_t>> built;
        for (int32_t n = 1; n <= count; ++n) {
            std::vector<uint8_t> key(keySize);
            table.BuildKey(records[static_cast<size_t>(n - 1)].data(), file->KeyFields(),
                           key.data(), n);
            built.push_back(std::move(key));
        }
        std::vector<std::vector<uint8_t>> walked;
        std::vector<uint8_t> key(keySize);
        // The walk may collect one key more than there are records, 13 for 12, which is enough to
        // make the lists differ and still ends if the index runs in a circle.
        for (int16_t r = table.FirstKey(slot, key.data()); r == 0 && walked.size() <= built.size();
             r = table.NextKey(slot, key.data())) {
            walked.push_back(key);
        }
        for (size_t i = 1; i < walked.size(); ++i) {
            uint8_t duplicate = 0;
            if (table.CompareKeys(walked[i].data(), walked[i - 1].data(), duplicate,
                                  file->KeyFields())) {
                return "keys out of order in " + file->IndexName();
            }
        }
        // Sorting by bytes comes after the order check because it destroys the walked order. It
        // lines up keys built in record order with keys read in index order, so a missing, extra
        // or repeated key shows.
        std::sort(walked.begin(), walked.end());
        std::sort(built.begin(), built.end());
        if (walked != built) return "keys of " + file->IndexName() + " differ from the records";
    }
    return {};
}

}  // namespace tabletest
