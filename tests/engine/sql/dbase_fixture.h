/*
 * Builds dBase table and memo files in memory and gives tests a session to import, export and
 * inspect them. Table collects fields and rows, and Memo appends texts and answers the block
 * number a row stores in its M field, so memos are added before the rows that point to them. Both
 * turn into file contents through Bytes, which DbaseFixture::Write puts into the test directory
 * for Import. For the other direction MakeTable fills an engine table, Export writes it and Read
 * fetches the bytes, where GetLE picks out numbers. Rows shows what an imported table holds.
 */
#pragma once
// dBase files made byte by byte for the exchange tests, the bytes of files
// the export wrote, and a session fixture that exports and imports.

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/language/relation.h"
#include "engine/sql/accessor.h"
#include "engine/sql/dbase_exchange.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace dbasetest {

// Length and Decimals each end up in one byte of the descriptor, so they must stay within 0 to
// 255.
struct Field {
    std::string Name;
    char Type = 'C';
    int Length = 1;
    int Decimals = 0;
};

// Overwrites bytes in place and never grows the string, so at + size must lie within it. The
// lowest byte comes first: 97 in two bytes is 61h 00h. A size above 4 would shift past the 32-bit
// value.
inline void PutLE(std::string& bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}
// The highest byte comes first, as FoxPro memo files store their numbers: 64 in two bytes is 00h
// 40h.
inline void PutBE(std::string& bytes, size_t at, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes[at + i] = static_cast<char>(value >> (8 * (size - 1 - i)));
}
// Starts at the last, highest byte and shifts it up as lower ones follow. The cast to uint8_t
// prevents sign extension, and at() throws when the number reaches past the end.
inline uint32_t GetLE(const std::string& bytes, size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
    return value;
}

// A dBase table file: header, descriptors, 0Dh, records, 1Ah.
struct Table {
    // Written as given and not derived from the fields; a test with memos has to set the version
    // that matches its Memo kind.
    uint8_t Version = 0x03;
    std::vector<Field> Fields;
    std::vector<std::string> Records;

    int RecordLength() const {
        // Starts at 1 for the flag byte in front of the fields.
        int length = 1;
        for (const Field& f : Fields) length += f.Length;
        return length;
    }
    // One record: each value padded with blanks (numbers on the left) to its
    // field's length.
    Table& Row(const std::vector<std::string>& values, char flag = ' ') {
        // A blank flag marks a live record, '*' a deleted one.
        std::string record(1, flag);
        for (size_t i = 0; i < Fields.size(); ++i) {
            // Missing values become blank fields; values beyond the last field are ignored.
            std::string value = i < values.size() ? values[i] : std::string();
            const size_t length = static_cast<size_t>(Fields[i].Length);
            const bool right = Fields[i].Type == 'N' || Fields[i].Type == 'F' ||
                               Fields[i].Type == 'M';
            if (value.size() < length) {
                value.insert(right ? 0 : value.size(), length - value.size(), ' ');
            }
            // A value that is too long is cut, so each row keeps the record length the header
            // names. Fields must therefore be complete before the first Row.
            record += value.substr(0, length);
        }
        Records.push_back(record);
        return *this;
    }
    std::string Bytes() const {
        // 32 bytes of file header, 32 for each field and one for the closing 0Dh.
        const int headerLength = 32 * static_cast<int>(Fields.size()) + 33;
        std::string bytes(static_cast<size_t>(headerLength), '\0');
        bytes[0] = static_cast<char>(Version);
        // The date is fixed at 1 March 2024, with the year counted from 1900, so the same table
        // gives the same bytes on every run.
        bytes[1] = 124;
        bytes[2] = 3;
        bytes[3] = 1;
        // Rows flagged as deleted count too, since they stay in the file.
        PutLE(bytes, 4, static_cast<uint32_t>(Records.size()), 4);
        PutLE(bytes, 8, static_cast<uint32_t>(headerLength), 2);
        PutLE(bytes, 10, static_cast<uint32_t>(RecordLength()), 2);
        for (size_t i = 0; i < Fields.size(); ++i) {
            const size_t d = 32 * (i + 1);
            // The NULs the string was filled with end a shorter name. A name must stay within its
            // 11 bytes, because the type follows directly.
            bytes.replace(d, Fields[i].Name.size(), Fields[i].Name);
            bytes[d + 11] = Fields[i].Type;
            bytes[d + 16] = static_cast<char>(Fields[i].Length);
            bytes[d + 17] = static_cast<char>(Fields[i].Decimals);
        }
        bytes[static_cast<size_t>(headerLength) - 1] = 0x0D;
        for (const std::string& record : Records) bytes += record;
        bytes += '\x1A';
        return bytes;
    }
};

// A memo file of one of the three kinds; Add answers the memo's first block.
struct Memo {
    enum Kind { kDbase3, kDbase4, kFoxPro };
    Memo(Kind kind, int blockSize = 512, int headerBlockSize = -1) : kind_(kind), size_(blockSize) {
        // The header takes at least 512 bytes, so with blocks of 64 the first memo is block 512 /
        // 64 = 8. Block numbers match file offsets only if the block size divides 512 or is itself
        // at least 512.
        bytes_.assign(static_cast<size_t>(std::max(blockSize, 512)), '\0');
        if (kind == kFoxPro) {
            // A headerBlockSize of 0 or more lets the header name another block size than the one
            // the memos are laid out by; -1 names the real one.
            PutBE(bytes_, 6, static_cast<uint32_t>(headerBlockSize < 0 ? blockSize : headerBlockSize),
                  2);
        }
    }
    uint32_t Add(const std::string& text, uint32_t declaredLength = UINT32_MAX) {
        // The number is taken before the memo is appended, while the bytes end on a block
        // boundary.
        const uint32_t block = static_cast<uint32_t>(bytes_.size() / static_cast<size_t>(size_));
        std::string memo;
        if (kind_ == kDbase3) {
            memo = text + "\x1A\x1A";
        } else {
            memo.assign(8, '\0');
            // declaredLength lets a memo header claim more or fewer bytes than the text has, for
            // tests of wrong lengths.
            const uint32_t length =
                declaredLength != UINT32_MAX ? declaredLength : static_cast<uint32_t>(text.size());
            if (kind_ == kDbase4) {
                memo[0] = memo[1] = '\xFF';
                memo[2] = 8;
                PutLE(memo, 4, length, 4);
            } else {
                PutBE(memo, 0, 1, 4);
                PutBE(memo, 4, length, 4);
            }
            memo += text;
        }
        // Filler after a memo that its end mark or its length must stop at.
        const size_t padded = (memo.size() + size_ - 1) / size_ * size_;
        // Rounds up to whole blocks: 150 characters and the 8-byte header are 158 bytes, which
        // take three blocks of 64. The Z filler would show up in the text if a reader ran past the
        // stated length.
        memo.resize(padded, kind_ == kDbase3 ? '\x1A' : 'Z');
        bytes_ += memo;
        return block;
    }
    std::string Bytes() {
        // The next free block is worked out from the current size at each call, so Bytes may be
        // called again after further memos.
        const uint32_t next = static_cast<uint32_t>(bytes_.size() / static_cast<size_t>(size_));
        if (kind_ == kFoxPro) {
            PutBE(bytes_, 0, next, 4);
        } else {
            PutLE(bytes_, 0, next, 4);
        }
        return bytes_;
    }

private:
    Kind kind_;
    size_t size_;
    std::string bytes_;
};

class DbaseFixture : public sessiontest::SessionFixture {
protected:
    // A fatal failure in SetUp keeps gtest from running the test body, so no test works on a
    // database that did not open.
    void SetUp() override { ASSERT_EQ(OpenDatabase(), 0); }

    void Write(const std::string& name, const std::string& bytes) {
        // Binary mode keeps line ends and 1Ah bytes unchanged on Windows, both here and in Read.
        std::ofstream out(dir.File(name), std::ios::binary);
        out << bytes;
    }
    std::string Read(const std::string& name) {
        // A file that does not open yields an empty string, not an error.
        std::ifstream in(dir.File(name), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    int16_t Import(const std::string& dbf, const std::string& table, int16_t level = 3,
                   const zad::TZadDbaseProgress& progress = {}) {
        return zad::DbfToDat(*session, dbf, table, level, progress);
    }
    int16_t Export(const std::string& table, const std::string& target, int32_t columns = 0,
                   const zad::TZadDbaseProgress& progress = {}) {
        return zad::DatToDbf(*session, table, target, columns, progress);
    }

    // A new table of the columns with rows set from texts (display forms;
    // memo and wide-memo columns get the text as their contents, an empty
    // text leaves a field NULL). The table is left closed.
    void MakeTable(const std::string& name, const zad::TZadFieldSpecList& specs,
                   const std::vector<std::vector<std::string>>& rows, int16_t level = 5) {
        // ASSERT leaves only MakeTable; the calling test goes on unless it checks for a fatal
        // failure itself.
        ASSERT_EQ(Create(name, specs, level), 0) << Message();
        const int16_t slot = session->OpenTable(name, {}, 0, 15);
        ASSERT_GT(slot, 0) << Message();
        {
            // The accessor lives in its own block so that it is destroyed before the relation
            // under it is closed.
            zad::TZadAccessor accessor(*session, "Fill", static_cast<uint16_t>(slot));
            zad::TZadRelation& relation = *session->GetRelation(static_cast<uint16_t>(slot));
            relation.BeginWrite();
            for (const auto& row : rows) {
                ASSERT_EQ(accessor.NewRecord(), 0);
                for (size_t i = 0; i < row.size(); ++i) {
                    // Columns count from 1, the texts of a row from 0. A row may be shorter than
                    // the column list; the remaining fields stay unset.
                    const auto column = static_cast<int32_t>(i + 1);
                    const int type = relation.GetColumnType(column);
                    if (row[i].empty()) continue;
                    if (type == zad::kColumnMemo) {
                        ASSERT_EQ(accessor.SetMemoString(column, row[i]), 0);
                    } else if (type == zad::kColumnWideMemo) {
                        ASSERT_EQ(accessor.SetWideMemoString(column, rtl::AnsiToWide(row[i])), 0);
                    } else {
                        ASSERT_EQ(accessor.SetFieldAsString(column, row[i], 0), 0)
                            << row[i] << ": " << Message();
                    }
                }
                ASSERT_EQ(accessor.PostRecord(), 0) << Message();
            }
            relation.EndWrite();
        }
        ASSERT_EQ(session->CloseRelation(static_cast<uint16_t>(slot), true, true), 0);
    }

    // The table opened (read-only) in a slot; 0 when it does not open.
    uint16_t OpenRead(const std::string& name) {
        const int16_t slot = session->OpenTableFile(name, {}, false, 0, true, 0);
        // Negative error codes turn into 0 as well, so a caller learns only that the table did not
        // open.
        return slot > 0 ? static_cast<uint16_t>(slot) : 0;
    }
    // Every record of the slot's relation as the display texts of its columns
    // (memos as their text), in physical order.
    std::vector<std::vector<std::string>> Rows(uint16_t slot) {
        std::vector<std::vector<std::string>> rows;
        zad::TZadAccessor accessor(*session, "Rows", slot);
        zad::TZadRelation& relation = *session->GetRelation(slot);
        // Stops at the first result other than 0, whether that is the end of the table or an
        // error.
        for (int16_t moved = accessor.First(); moved == 0; moved = accessor.Next()) {
            std::vector<std::string> row;
            for (int32_t c = 1; c <= relation.GetColumnCount(); ++c) {
                // A new string for each column keeps one column's text from carrying over into the
                // next.
                zad::AnsiString text;
                accessor.GetFieldAsString(c, text);
                row.push_back(text);
            }
            rows.push_back(row);
        }
        return rows;
    }
};

}  // namespace dbasetest
