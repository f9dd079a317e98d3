#pragma once
// The header at the start of every table's data file: the table's whole
// definition, in five generations (table levels 1 to 5). Records follow the
// header directly, at DataStart.
//
// Integers are little-endian. ShortString[n] is a fixed field of n + 1 bytes:
// a length byte (at most n), then n character bytes, unused ones zero. An
// A-string is a uint16 byte count and the bytes; a W-string a uint16
// character count and the UTF-16 code units. Level-1 headers keep names, Enum
// values and expressions in code page 850, later levels in Windows-1252.
//
// Levels 1 to 4 (a level-1 file has no magic; its first four bytes are the
// record count):
//
//   level 1          level 2          level 3          level 4
//   0  u32 count     0  magic         0  magic         0  magic
//   4  u16 rec size  4  u16 level 2   4  u16 level 3   4  u16 level 4
//   6  u16 columns   6  u32 count     6  ShortStr[3]   6  ShortStr[3] LangDriver
//      (bit 15 off)  10 u16 rec size     LangDriver    10 u32 count
//   8  names (67)    12 u16 columns   10 u32 count     14 u16 record size
//   75 columns       14 names (677)   14 u16 rec size  16 u16 columns
//      (46 each)     691 columns      16 u16 columns   18 i32 Capacity
//                       (46 each)     18 names (677)   22 names (2252)
//                                     695 columns      2274 columns
//                                        (54 each)        (variable)
//   then the common tail.
//
// Index-name area: u16 count (level 1: its low 4 bits), then the names as
// ShortString[12] (level 1: 5 of them, names 6 to 15 in the ".cin" companion
// file as 10 x ShortString[12]) or ShortString[44] (levels 2, 3: 15; level 4:
// 50). Written whole, unused entries zero.
//
// 46-byte column entry (levels 1, 2)     54-byte column entry (level 3)
//   0  marker (1)                          0  marker (1)
//   1  column number (low byte)            1  column number (low byte)
//   2  ShortString[35] name                2  ShortString[40] name
//   38 link detail 1 (low byte)            43 i16 slot size - 1
//   39 link detail 2 (low byte)            45 i16 precision
//   40 link detail 3                       47 type code
//   41 i16 link detail 4                   48 flag nibble
//   43 slot size - 1 (0 for Relation)      49 5 zero bytes
//   44 precision
//   45 type code (low 4 bits) | flag nibble << 4
// The name of a Link or Relation column is stored as "name(target)". Time
// stores precision 5, Float its decimals | 0xF0.
//
// Level-4 column entry: A-string name; u16 slot size - 1; type code; u32
// flags (bit 0x80 set); Link and Relation: A-string target; Float, Enum and
// Time: u16 precision.
//
// Flag nibble: the low 4 bits of the flags, but (flags & 7) + 8 for a RecordId
// or Link column with flag 0x40. Read back, 0x20 is added when bit 8 is set or
// when the type can hold NULL without a null byte at the level; on RecordId
// and Link columns bit 8 stands for 0x40.
//
// Common tail of levels 1 to 4:
//   ShortString[10] password field, ReverseComplement applied
//   level 4: check block, W-string of 40 characters, the 80 bytes encrypted
//   Enum values: per Enum column, its values as ShortString[20]
//   expressions: levels 1..3 a ShortString[255] per column with flag 1;
//                level 4 u16 n, n x (u16 column number, W-string)
//   ranges: per column with flag 2 two doubles (level 1: two 6-byte reals)
//   level 4: candidate keys: u16 n, n x (kind, A-string name, A-string
//            "${a},${b}")
//   level 4: constraints: u16 n, n x (A-string name, W-string expression)
//   level 4: foreign keys: u16 n, n x (A-string name, A-string parent table,
//            W-string parent columns, W-string columns, update action twice,
//            delete action)
//   with a RecordId column: 10 RecordId key entries (u16 column, u16 slot
//            size, type code), u32 next RecordId (so at DataStart - 4)
//
// Level 5:
//   0     magic                     15    u32 next RecordId
//   4     u16 level 5               19    4 zero bytes
//   6     EncryptionKind            23    index names: u16 count, 50 entries
//   7     u32 record count                of 90 bytes (u16 length, up to 44
//   11    4 zero bytes                    UTF-16 characters, zeros)
//   4525  u32 L                     4529  definition block, L bytes,
//                                         encrypted as a whole
// DataStart = 4529 + L is a multiple of 8192 with 8,193 to 16,384 bytes of
// zero padding at the end of the block. The block: check text (W-string of
// 40); password field (W-string padded to 40); W-string LangDriver; i32
// Capacity; i32 0; u16 record size; u16 0; W-string RecordId key names (a
// zero byte follows when not empty); u16 column count; per column: type,
// W-string name, u32 flags, u16 slot size, W-string expression, then string
// and WideString: W-string text attribute, u16 maximum characters; Float and
// Time: byte precision; Memo and WideMemo: W-string text attribute; Enum:
// W-string values (line feeds between); Link and Relation: W-string target;
// then candidate keys (u16 n, n x (kind, W-string name, W-string "a,b")),
// constraints (u16 n, n x (W-string name, expression, message)), foreign keys
// (u16 n, n x (W-string name, columns, parent table, parent columns, update
// action, delete action)).
//
// Damaged headers raise EZadEngine: 134 for sizes, counts, column entries or
// offsets out of range (also a level-5 record count beyond the file's end),
// 124 for a Memo slot other than 4 bytes (an outdated file), 38 for a
// password or key that does not open the table, 2 (with the file name) when
// header bytes cannot be read. Nothing read from a file is used before it is
// checked against what its field or the file can hold.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/storage/column_layout.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/named_defs.h"
#include "engine/storage/table_protection.h"

namespace zad {

constexpr uint32_t kTableHeaderMagic = 0xFF57AA64;
constexpr int16_t kMinTableLevel = 1;
constexpr int16_t kMaxTableLevel = 5;
constexpr int32_t kDefaultCapacity = 10'000'000;

// Level 5: fixed places, and the alignment of DataStart.
constexpr uint64_t kLevel5KindOffset = 6;
constexpr uint64_t kLevel5RecordCountOffset = 7;
constexpr uint64_t kLevel5NextRecordIdOffset = 15;
constexpr uint64_t kLevel5IndexNamesOffset = 23;
constexpr uint64_t kLevel5BlockLengthOffset = 4525;
constexpr uint64_t kLevel5BlockOffset = 4529;
constexpr uint64_t kLevel5DataAlignment = 8192;
constexpr uint64_t kLevel5MaxPadding = 16384;

// Index names a table keeps: levels 1 to 3 at most 15, levels 4 and 5 at most 50.
int32_t MaxIndexNames(int16_t level);

// The file offset of the record count.
uint64_t RecordCountOffset(int16_t level);

// A check constraint as the header stores it. The relation layer turns these
// into its check definitions.
struct TConstraint {
    AnsiString Name;
    WideString Expression;
    WideString Message;  // level 5 only

    friend bool operator==(const TConstraint&, const TConstraint&) = default;
};

// One column of the key of the index the owner builds beside the RecordId
// index; unused entries are all zero.
struct TRecordIdKeyField {
    uint16_t ColumnNo = 0;
    uint16_t SlotSize = 0;
    uint8_t TypeCode = 0;

    friend bool operator==(const TRecordIdKeyField&, const TRecordIdKeyField&) = default;
};
constexpr int32_t kRecordIdKeyFieldCount = 10;
constexpr int32_t kRecordIdKeyFieldSize = 5;
using TRecordIdKeyFields = std::array<TRecordIdKeyField, kRecordIdKeyFieldCount>;

// Everything a header holds besides the protection.
//
// Invariant after a successful read: 1 <= Columns.size() <= 1000, the slot
// sizes add up to RecordSize (1..32,767) and suit each column's type, every
// RecordId key field names a column or is empty, DataStart is where the
// records begin.
struct TTableHeader {
    // Columns, RecordSize, the has-RecordId, has-Memo and has-Blob flags, the
    // RecordId column, the cached next RecordId, the ranges and the level.
    TColumnLayout Layout;
    AnsiString LangDriver;
    int32_t Capacity = kDefaultCapacity;
    // The record count as the table sees it, and as the header stores it.
    // Levels 1 to 4 lower the first to the whole records the file holds.
    int32_t RecordCount = 0;
    uint32_t StoredRecordCount = 0;
    std::vector<AnsiString> IndexNames;
    std::vector<TConstraint> Constraints;
    TRecordIdKeyFields RecordIdKeyFields{};
    uint64_t DataStart = 0;

    int16_t Level() const { return Layout.TableLevel; }
    // The file offset of the RecordId counter; 0 when the header has none
    // (levels 1 to 4 without a RecordId column).
    uint64_t NextRecordIdOffset() const;
    // The names of the RecordId key fields joined by ",".
    AnsiString GetRecordIdKeyNames() const;
    // Clears the key fields; then each name of the comma list (items may be
    // in double quotes) that names a column appends an entry; at most 10.
    void SetRecordIdKeyNames(std::string_view text);
};

// The bytes of a data file as the header code sees them.
class TTableHeaderFile {
public:
    virtual ~TTableHeaderFile() = default;

    // Raises EZadEngine 2 with the file name when the bytes cannot be read.
    virtual void ReadHeaderBytes(uint64_t offset, void* buffer, size_t count) = 0;
    // Raises EZadEngine 3 "Internal file creation error" on failure.
    virtual void WriteHeaderBytes(uint64_t offset, const void* buffer, size_t count) = 0;
    // The bytes the file holds, as this process sees them.
    virtual uint64_t HeaderFileSize() = 0;
    // The data file's name, as its file system resolves it.
    virtual AnsiString HeaderFileName() = 0;
    // The first count bytes of the level-1 ".cin" companion; false when it
    // cannot be read.
    virtual bool ReadCompanion(void* buffer, size_t count) = 0;
    // Creates the companion and writes the bytes at its start; raises
    // EZadEngine 3 on failure.
    virtual void WriteCompanion(const void* buffer, size_t count) = 0;

protected:
    TTableHeaderFile() = default;
};

// The level: 1 when the file does not start with the magic, else the u16 at
// offset 4. Raises 134 for a level outside 1..5 (a level-1 file never carries
// the magic).
int16_t ReadTableLevel(TTableHeaderFile& file);

// Reads the header of the level in header.Layout.TableLevel (set by
// ReadTableLevel) and checks the password (protection.Password) against it.
// Candidate keys (emptied first) and foreign keys are appended to the lists,
// which may be null. On an exception header is left half-filled; the caller
// clears it.
void ReadTableHeader(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                     TZadNamedDefs* candidateKeys, TZadNamedDefs* foreignKeys);

// Writes the whole header of header.Level() and sets DataStart; sets the
// protection's kind and encryption as a reader would. Raises EZadEngine 3 on
// a write failure, 186 when the password does not fit the kind, 117 when the
// definition holds what the level's form cannot store, 134 for a level
// outside 1..5.
void WriteTableHeader(TTableHeaderFile& file, TTableProtection& protection, TTableHeader& header,
                      const TZadNamedDefs* candidateKeys, const TZadNamedDefs* foreignKeys);

// Writes the header of an open file again in place, for a change of the
// definition that leaves the records where they are (the RecordId key
// fields). The header is made in memory first and written only when it ends
// exactly at DataStart; 0, or -3 when it does not (a level-5 block that no
// longer fits before the records) or cannot be written. header and protection
// stay as they are.
int16_t RewriteTableHeader(TTableHeaderFile& file, const TTableProtection& protection,
                           const TTableHeader& header, const TZadNamedDefs* candidateKeys,
                           const TZadNamedDefs* foreignKeys);

// The index-name list alone, replacing header.IndexNames; 0 or the negated
// code (134 for a count or name the area cannot hold, 2 for a read failure).
int16_t ReadIndexNames(TTableHeaderFile& file, TTableHeader& header);
// 0, or -3 when the names do not fit the level's area or cannot be written.
int16_t WriteIndexNames(TTableHeaderFile& file, const TTableHeader& header);

// The record count the file's length allows after DataStart (levels 1 to 4
// lower a stored count to it).
int32_t RecordsInFile(uint64_t fileSize, uint64_t dataStart, int32_t recordSize);

}  // namespace zad
