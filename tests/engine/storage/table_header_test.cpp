/*
 * Checks how a table's header is written to and read from bytes, for format levels 1 to 5, using a
 * file object that lives in memory. A definition is built column by column, written with
 * WriteTableHeader, often patched at a known byte offset, and then read back through
 * ReadTableLevel and ReadTableHeader. The tests compare the result with the definition, with a
 * byte-for-byte expected image, or with the error code raised. The last test feeds random and
 * mutated images to the reader and accepts just two outcomes: a consistent header or one of four
 * error codes.
 */
#include "engine/storage/table_header.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/storage/code_page_850.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fuzz_run.h"

using namespace zad;
using namespace rtl::literals;

namespace {

// Compared with EZadEngine::Code(). The tests expect it for a Memo whose slot is not 4 bytes,
// where other structural damage gives kMsgUnknownLevel.
constexpr int kMsgOutdatedFile = 124;

// A data file held in memory.
class MemoryFile final : public TTableHeaderFile {
public:
    // Reads past the end raise kMsgReadError instead of returning fewer bytes, which is what the
    // tests with cut files rely on.
    void ReadHeaderBytes(uint64_t offset, void* buffer, size_t count) override {
        // The order of the two tests matters: size - offset is unsigned and would wrap for an
        // offset beyond the end, so that case is settled first. Comparing count with the remainder
        // also avoids computing offset + count, which could overflow for a huge offset.
        if (offset > bytes.size() || count > bytes.size() - offset) {
            RaiseEngineError(kMsgReadError, name);
        }
        // A zero count is skipped because data() of an empty vector may be null, and memcpy
        // requires valid pointers even for 0 bytes.
        if (count > 0) std::memcpy(buffer, bytes.data() + offset, count);
    }
    // Grows the file as needed. A write behind the current end leaves zero bytes in the gap, since
    // resize value-initializes the new elements.
    void WriteHeaderBytes(uint64_t offset, const void* buffer, size_t count) override {
        if (offset + count > bytes.size()) bytes.resize(offset + count);
        if (count > 0) std::memcpy(bytes.data() + offset, buffer, count);
    }
    uint64_t HeaderFileSize() override { return bytes.size(); }
    AnsiString HeaderFileName() override { return name; }
    // Returns false and leaves the buffer untouched when there is no companion. Otherwise the
    // whole buffer is defined: a shorter companion is padded with zeros and a longer one is cut at
    // count.
    bool ReadCompanion(void* buffer, size_t count) override {
        if (!companion) return false;
        std::memset(buffer, 0, count);
        std::memcpy(buffer, companion->data(), std::min(count, companion->size()));
        return true;
    }
    // Replaces the companion as a whole, so nothing of an earlier, longer one survives.
    void WriteCompanion(const void* buffer, size_t count) override {
        const auto* b = static_cast<const uint8_t*>(buffer);
        companion.emplace(b, b + count);
    }

    // Patches bytes that exist already. Unlike WriteHeaderBytes it does not grow the vector, and
    // WriteWord gets a bare pointer without a size, so the caller must keep offset + 2 within the
    // file.
    void PutWord(size_t offset, uint16_t v) { TzfMemory::WriteWord(bytes.data(), offset, v); }
    void PutInteger(size_t offset, int32_t v) { TzfMemory::WriteInteger(bytes.data(), offset, v); }

    std::vector<uint8_t> bytes;
    // Empty until the header writer stores one. Tests reset it to imitate a table whose companion
    // is gone.
    std::optional<std::vector<uint8_t>> companion;
    // Also an input to reading: a link target of "@" is resolved from this name, so changing it
    // changes the columns read.
    AnsiString name = "C:\\Daten\\Orders.dat";
};

// A table definition being built, and what it writes.
struct Definition {
    // The level is set before any column is added because slot sizes depend on it: a Float takes 6
    // bytes at level 1 and 8 at level 2.
    explicit Definition(int16_t level, uint8_t kind = kEncryptionNone, WideString password = {}) {
        header.Layout.TableLevel = level;
        protection.EncryptionKind = kind;
        protection.Password = std::move(password);
    }
    // The meaning of size depends on the type: the length of a String, the decimals of a Float,
    // the first number of a RecordId. Likewise text holds an expression or a range such as
    // "0;1000", and target holds a link's table or an Enum's values. AddColumn returns 0 on
    // success; a failure is reported with the column's name but does not stop the test.
    Definition& Add(std::string_view name, int type, int32_t size = 0, uint32_t flags = 0,
                    std::u16string_view text = u"", std::u16string_view target = u"") {
        EXPECT_EQ(header.Layout.AddColumn(name, type, text, target, flags, size), 0) << name;
        return *this;
    }
    // Writing also sets header.DataStart, so tests look at that field after calling this. The
    // returned file is independent of the definition, which can be changed and written again.
    MemoryFile Write() {
        MemoryFile file;
        WriteTableHeader(file, protection, header, &candidateKeys, &foreignKeys);
        return file;
    }

    TTableHeader header;
    TTableProtection protection;
    TZadNamedDefs candidateKeys;
    TZadNamedDefs foreignKeys;
};

struct ReadResult {
    TTableHeader header;
    TTableProtection protection;
    TZadNamedDefs candidateKeys;
    TZadNamedDefs foreignKeys;
};

// Follows the order the reader needs: the password and the level must be in place before
// ReadTableHeader parses the rest. The caller owns the result, and references into its columns or
// key lists are valid as long as that pointer lives. Errors pass through as EZadEngine.
std::unique_ptr<ReadResult> ReadBack(MemoryFile& file, const WideString& password = {}) {
    auto result = std::make_unique<ReadResult>();
    result->protection.Password = password;
    result->header.Layout.TableLevel = ReadTableLevel(file);
    ReadTableHeader(file, result->protection, result->header, &result->candidateKeys,
                    &result->foreignKeys);
    return result;
}

// The code a header read raises; 0 when it succeeds.
int ReadError(MemoryFile& file, const WideString& password = {}) {
    // Just EZadEngine is turned into a code. Another exception, such as one from the standard
    // library, escapes and fails the test, so a damaged header must end in the engine's own error.
    try {
        ReadBack(file, password);
    } catch (const EZadEngine& e) {
        return e.Code();
    }
    return 0;
}

// ---- Golden level-2 header -------------------------------------------------

// Little-endian pieces of an expected header.
std::vector<uint8_t> U16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
std::vector<uint8_t> U32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
std::vector<uint8_t> Zeros(size_t n) {
    return std::vector<uint8_t>(n, 0);
}
// A ShortString[width] holding text.
std::vector<uint8_t> Short(std::string_view text, size_t width) {
    // The field takes width + 1 bytes: a length byte, the text and zero padding. Short("Name", 44)
    // gives 45 bytes starting 4, 'N', 'a', 'm', 'e'. The text must not be longer than width, as
    // the copy does not cut it.
    std::vector<uint8_t> b(width + 1, 0);
    b[0] = static_cast<uint8_t>(text.size());
    std::memcpy(b.data() + 1, text.data(), text.size());
    return b;
}
std::vector<uint8_t> Raw(std::initializer_list<uint8_t> bytes) {
    return bytes;
}

// One run of expected bytes. The offset could be summed from the sizes before it; it is written
// out so that the test can detect a gap or an overlap in the table itself.
struct GoldenField {
    size_t offset;
    std::vector<uint8_t> bytes;
    const char* what;
};

// Kunden.dat at level 2, password "abc" (kind 2), worked out from the format:
//   Name    string(10)                 slot 11
//   Anzahl  SmallInt, accepts NULL     slot 3 (value 2 + null byte): flags 0x28
//   Preis   Float, 2 decimals, range   slot 8, range 0..1000; below level 4 a
//                                      range text needs flag 1 as well, so an
//                                      empty expression is stored for it
//   Kunde   Link to Kunden, 0x40       slot 4
//   Status  Enum "neu, alt"            slot 1
//   Rabatt  SmallInt, calculated       slot 2, expression "Anzahl*2"
//   Nr      RecordId starting at 100   slot 4
// Record size 33; index names "Name", "Kunde_Idx"; RecordId key "Name".
const std::vector<GoldenField>& GoldenLevel2() {
    // The pieces must stay in file order without gaps. Offsets follow from the sizes: 16 + 15 * 45
    // = 691 for the first entry, 691 + 7 * 46 = 1013 for the password field, and 1594 + 10 * 5 =
    // 1644 for the counter, whose 4 bytes end the header at 1648. Changing a size means shifting
    // all offsets behind it.
    static const std::vector<GoldenField> fields = {
        {0, U32(0xFF57AA64), "magic"},
        {4, U16(2), "level"},
        {6, U32(0), "record count"},
        {10, U16(33), "record size"},
        {12, U16(7), "column count"},
        {14, U16(2), "index names: count"},
        {16, Short("Name", 44), "index name 1"},
        {61, Short("Kunde_Idx", 44), "index name 2"},
        {106, Zeros(13 * 45), "index names 3..15"},
        // 46-byte entries: marker, number, ShortString[35] name, link details
        // (3 bytes, i16), slot size - 1, precision, type | nibble << 4.
        {691, Raw({1, 1}), "Name: marker, number"},
        {693, Short("Name", 35), "Name: name"},
        {729, Zeros(5), "Name: link details"},
        {734, Raw({10, 10, 0x01}), "Name: slot 11, precision 10, string"},
        {737, Raw({1, 2}), "Anzahl: marker, number"},
        {739, Short("Anzahl", 35), "Anzahl: name"},
        {775, Zeros(5), "Anzahl: link details"},
        {780, Raw({2, 2, 0x82}), "Anzahl: slot 3, precision 2, SmallInt, nibble 8"},
        {783, Raw({1, 3}), "Preis: marker, number"},
        {785, Short("Preis", 35), "Preis: name"},
        {821, Zeros(5), "Preis: link details"},
        {826, Raw({7, 0xF2, 0x33}), "Preis: slot 8, decimals 2 | F0, Float, nibble 3"},
        {829, Raw({1, 4}), "Kunde: marker, number"},
        {831, Short("Kunde(Kunden)", 35), "Kunde: name(target)"},
        {867, Zeros(5), "Kunde: link details"},
        {872, Raw({3, 1, 0x8A}), "Kunde: slot 4, precision 1, Link, 0x40 as nibble 8"},
        {875, Raw({1, 5}), "Status: marker, number"},
        {877, Short("Status", 35), "Status: name"},
        {913, Zeros(5), "Status: link details"},
        {918, Raw({0, 2, 0x08}), "Status: slot 1, two values, Enum"},
        {921, Raw({1, 6}), "Rabatt: marker, number"},
        {923, Short("Rabatt", 35), "Rabatt: name"},
        {959, Zeros(5), "Rabatt: link details"},
        {964, Raw({1, 2, 0x12}), "Rabatt: slot 2, precision 2, SmallInt, nibble 1"},
        {967, Raw({1, 7}), "Nr: marker, number"},
        {969, Short("Nr", 35), "Nr: name"},
        {1005, Zeros(5), "Nr: link details"},
        {1010, Raw({3, 10, 0x09}), "Nr: slot 4, precision 10, RecordId"},
        // "ABC" reversed and inverted: ~'C' ~'B' ~'A'.
        {1013, Raw({3, 0xBC, 0xBD, 0xBE, 0, 0, 0, 0, 0, 0, 0}), "password field"},
        {1024, Short("neu", 20), "Status value 1"},
        {1045, Short("alt", 20), "Status value 2"},
        {1066, Short("", 255), "Preis expression (none)"},
        {1322, Short("Anzahl*2", 255), "Rabatt expression"},
        {1578, Zeros(8), "Preis minimum 0.0"},
        {1586, Raw({0, 0, 0, 0, 0, 0x40, 0x8F, 0x40}), "Preis maximum 1000.0"},
        {1594, Raw({1, 0, 11, 0, 1}), "RecordId key: column 1, slot 11, string"},
        {1599, Zeros(45), "RecordId key: 9 unused entries"},
        {1644, U32(100), "next RecordId"},
    };
    return fields;
}

// Must stay in step with GoldenLevel2: a change to a column, index name or password here changes
// bytes there. The slots add up to 11 + 3 + 8 + 4 + 1 + 2 + 4 = 33, the record size stored at
// offset 10.
std::unique_ptr<Definition> GoldenDefinition() {
    auto golden = std::make_unique<Definition>(2, kEncryptionPasswordOnly, u"abc");
    Definition& d = *golden;
    d.Add("Name", kColumnString, 10)
        .Add("Anzahl", kColumnSmallInt, 0, kColumnFlagNullable)
        .Add("Preis", kColumnFloat, 2, kColumnFlagExprKind1 | kColumnFlagRange, u"0;1000")
        .Add("Kunde", kColumnLink, 0, kColumnFlagUnindexed, u"", u"Kunden")
        .Add("Status", kColumnEnum, 0, 0, u"", u"neu, alt")
        .Add("Rabatt", kColumnSmallInt, 0, kColumnFlagExprKind1, u"Anzahl*2")
        .Add("Nr", kColumnRecordId, 100);
    d.header.IndexNames = {"Name", "Kunde_Idx"};
    // Set after the columns exist, because the stored key field carries the column's number, slot
    // size and type: 1, 11 and 1 for "Name".
    d.header.SetRecordIdKeyNames("Name");
    return golden;
}

TEST(TableHeaderTest, Level2HeaderMatchesTheGoldenBytes) {
    auto golden = GoldenDefinition();
    Definition& d = *golden;
    MemoryFile file = d.Write();
    ASSERT_EQ(d.header.DataStart, 1648u);
    // Has to be a fatal check: the loop below slices the file by fixed offsets and would run past
    // the end of a shorter one.
    ASSERT_EQ(file.bytes.size(), 1648u);
    size_t expectedOffset = 0;
    for (const auto& field : GoldenLevel2()) {
        // Checks the table, not the file. It makes sure that each piece starts where the one
        // before it ended, so that no byte of the header escapes comparison.
        ASSERT_EQ(field.offset, expectedOffset) << "the table has a gap before " << field.what;
        const std::vector<uint8_t> actual(file.bytes.begin() + field.offset,
                                          file.bytes.begin() + field.offset + field.bytes.size());
        EXPECT_EQ(actual, field.bytes) << field.what << " at " << field.offset;
        expectedOffset += field.bytes.size();
    }
    // Closes the argument: pieces without gaps that end exactly at the file's size cover the whole
    // header.
    EXPECT_EQ(expectedOffset, file.bytes.size());
}

TEST(TableHeaderTest, Level2GoldenHeaderReadsBack) {
    MemoryFile file = GoldenDefinition()->Write();
    auto r = ReadBack(file, u"ABC");  // below level 4 the password's case does not count
    const TColumnLayout& layout = r->header.Layout;
    EXPECT_EQ(r->protection.EncryptionKind, kEncryptionPasswordOnly);
    ASSERT_EQ(layout.Columns.size(), 7u);
    EXPECT_EQ(layout.RecordSize, 33);
    EXPECT_EQ(r->header.IndexNames, (std::vector<AnsiString>{"Name", "Kunde_Idx"}));
    const TColumnDefinition& kunde = layout.Columns[3];
    EXPECT_EQ(kunde.Name, "Kunde");
    EXPECT_EQ(kunde.Target, "Kunden");
    // Nibble 8 on a Link stands for 0x40; a Link marks NULL in its value.
    EXPECT_EQ(kunde.Flags, kColumnFlagUnindexed | kColumnFlagNullable);
    EXPECT_EQ(layout.Columns[1].Flags, kColumnFlagNullable | kColumnFlagNullByte);
    EXPECT_EQ(layout.Columns[4].EnumValues, u"neu\nalt");
    EXPECT_EQ(layout.Columns[5].Expression, u"Anzahl*2");
    EXPECT_EQ(layout.Columns[2].Precision, 2);
    ASSERT_EQ(layout.Ranges.size(), 1u);
    // The range belongs to column 3, counted from 1, although Columns[2] is the same column
    // counted from 0. The text "0;1000" has become two doubles.
    EXPECT_EQ(layout.Ranges[0], (TColumnRange{3, 0.0, 1000.0}));
    EXPECT_TRUE(layout.HasRecordId);
    EXPECT_EQ(layout.RecordIdColumn, 7);
    EXPECT_EQ(layout.NextRecordId, 100);
    EXPECT_EQ(r->header.GetRecordIdKeyNames(), "Name");
    EXPECT_EQ(r->header.DataStart, 1648u);
    // The counter is the last field of the header, 4 bytes before DataStart: 1648 - 4 = 1644.
    EXPECT_EQ(r->header.NextRecordIdOffset(), 1644u);
}

// ---- Old column forms ------------------------------------------------------

constexpr size_t kLevel2FirstEntry = 691;
// Marker and number (2), ShortString[35] (36), link details (5) and three bytes for slot,
// precision and type add up to 46.
constexpr size_t kEntry46Size = 46;
// Points at the length byte of the name, which is where PutShort starts writing.
constexpr size_t kEntry46Name = 2;

// Overwrites the length byte and the characters but leaves the rest of the field alone. After "_"
// is put over "Platzhalter", the bytes "latzhalter" still follow; a reader has to go by the
// length. The caller sees to it that the text fits its field.
void PutShort(MemoryFile& file, size_t offset, std::string_view text) {
    file.bytes[offset] = static_cast<uint8_t>(text.size());
    std::memcpy(file.bytes.data() + offset + 1, text.data(), text.size());
}

TEST(TableHeaderTest, OldColumnNamesAreConverted) {
    struct Case {
        AnsiString stored;
        AnsiString name;
    };
    const Case cases[] = {
        {"Preis EUR", "Preis"},  // up to the first character of no identifier
        {"Summe__", "Summe"},    // trailing "_" removed
        {"Kto.Nr", "Kto.Nr"},    // "." belongs to the name
        {"", "Column2"},         // no name: position + 1
        {"_", "Column2"},        // nothing left
        {AnsiString("Größe!"_ansi),
         AnsiString("Größe"_ansi)},  // umlauts and ß are identifier characters
    };
    // The odd names are patched into a written file, so AddColumn is not involved and just the
    // reader's conversion is tested.
    for (const auto& c : cases) {
        Definition d(2);
        d.Add("Platzhalter", kColumnString, 5);
        MemoryFile file = d.Write();
        PutShort(file, kLevel2FirstEntry + kEntry46Name, c.stored);
        EXPECT_EQ(ReadBack(file)->header.Layout.Columns[0].Name, c.name) << c.stored;
    }
}

TEST(TableHeaderTest, OldLinkTargetsComeFromTheName) {
    Definition d(2);
    d.Add("Kunde", kColumnLink, 0, 0, u"", u"Kunden").Add("Selbst", kColumnLink, 0, 0, u"", u"X");
    MemoryFile file = d.Write();
    // The second entry lies 46 bytes after the first. In this form the target is part of the name
    // field, as "Name(Target)", so overwriting the name replaces the target "X" as well.
    PutShort(file, kLevel2FirstEntry + kEntry46Size + kEntry46Name, "Selbst(@)");
    file.name = "C:\\Daten\\Orders.dat";
    auto r = ReadBack(file);
    EXPECT_EQ(r->header.Layout.Columns[0].Name, "Kunde");
    EXPECT_EQ(r->header.Layout.Columns[0].Target, "Kunden");
    EXPECT_EQ(r->header.Layout.Columns[1].Target, "Orders");  // "@": the table itself
    // The bytes are unchanged; another file name alone gives another target. "Orders.dat" loses
    // its folder and extension, while "Orders.tab" keeps its extension.
    file.name = "Orders.tab";
    EXPECT_EQ(ReadBack(file)->header.Layout.Columns[1].Target, "Orders.tab");
}

TEST(TableHeaderTest, DuplicateNamesAreNumbered) {
    Definition d(2);
    d.Add("Nummer", kColumnSmallInt)
        .Add("Platz1", kColumnSmallInt)
        .Add("Platz2", kColumnSmallInt)
        .Add("Nummer_2", kColumnSmallInt);
    MemoryFile file = d.Write();
    // Puts the duplicates into entries 2 and 3 of the file, giving Nummer, nummer, Nummer,
    // Nummer_2. The definition itself was built with four distinct names.
    PutShort(file, kLevel2FirstEntry + kEntry46Size + kEntry46Name, "nummer");
    PutShort(file, kLevel2FirstEntry + 2 * kEntry46Size + kEntry46Name, "Nummer");
    auto r = ReadBack(file);
    const auto& c = r->header.Layout.Columns;
    // "nummer" equals "Nummer" by collation; "Nummer_2" is taken already.
    EXPECT_EQ(c[0].Name, "Nummer");
    // "_2" would collide with column 4, although that column comes later, so the names of all
    // columns count when a number is chosen.
    EXPECT_EQ(c[1].Name, "nummer_3");
    // "_2" is taken by column 4 and "_3" by column 2, whose "nummer_3" is equal by collation, so 4
    // is the first free number.
    EXPECT_EQ(c[2].Name, "Nummer_4");
    EXPECT_EQ(c[3].Name, "Nummer_2");
}

TEST(TableHeaderTest, DuplicateLongNamesAreShortenedToFit) {
    Definition d(3);
    d.Add(AnsiString(40, 'A'), kColumnSmallInt).Add(AnsiString(40, 'B'), kColumnSmallInt);
    MemoryFile file = d.Write();
    // Level-3 entries of 54 bytes from 695, the name at +2.
    PutShort(file, 695 + 54 + 2, AnsiString(40, 'a'));  // equals "AAA..." by collation
    // A name may have 40 characters, so the suffix needs room: 40 - 2 = 38 letters are kept and
    // "_2" brings the name back to 40.
    EXPECT_EQ(ReadBack(file)->header.Layout.Columns[1].Name, AnsiString(38, 'a') + "_2");
}

TEST(TableHeaderTest, InternalColumnsAreDropped) {
    Definition d(3);
    d.Add("Vorher", kColumnSmallInt)
        .Add("Linie", kColumnHLine, 0, kColumnFlagExprKind1, u"text")
        .Add("Nachher", kColumnByte);
    MemoryFile file = d.Write();
    auto r = ReadBack(file);
    const auto& columns = r->header.Layout.Columns;
    ASSERT_EQ(columns.size(), 2u);
    EXPECT_EQ(columns[1].Name, "Nachher");
    // The column was third in the file. After the HLine is dropped the numbers close up, so
    // ColumnNo stays the position + 1.
    EXPECT_EQ(columns[1].ColumnNo, 2);
    // SmallInt 2 + Byte 1; the dropped column contributes nothing.
    EXPECT_EQ(r->header.Layout.RecordSize, 3);
}

TEST(TableHeaderTest, InternalColumnsTakeNoNullByte) {
    // An internal column holds no value: asked to accept NULL it still
    // occupies no bytes, so dropping it leaves the record as it was.
    for (int16_t level : {3, 4, 5}) {
        Definition d(level);
        d.Add("Vorher", kColumnSmallInt)
            .Add("Direkt", kColumnDirect, 0, kColumnFlagNullable)
            .Add("Nachher", kColumnByte);
        // On a column with a value the same flag costs a byte: the SmallInt in the golden header
        // grows from 2 to 3. Here the slot must stay 0.
        EXPECT_EQ(d.header.Layout.Columns[1].SlotSize(), 0) << level;
        MemoryFile file = d.Write();
        auto r = ReadBack(file);
        // If the writer counted a null byte for "Direkt", the reader, which drops the column,
        // would arrive at a different sum of slots.
        EXPECT_EQ(r->header.Layout.RecordSize, d.header.Layout.RecordSize) << level;
    }
}

TEST(TableHeaderTest, TheUnindexedLinkFlagIsStoredOnlyWhereItIsReadBack) {
    // The nibble's bit 8 stands for 0x40 on Link and RecordId columns only;
    // on any other column it is the null byte.
    for (int16_t level : {2, 3}) {
        // "Menge" gets the flag although it is no link. Stored as bit 8, it would come back as a
        // null byte and turn the 2-byte slot into 3, so the stored record size would no longer
        // match the slots.
        Definition d(level);
        d.Add("Menge", kColumnSmallInt, 0, kColumnFlagUnindexed)
            .Add("Ref", kColumnLink, 0, kColumnFlagUnindexed, u"", u"T");
        MemoryFile file = d.Write();
        auto r = ReadBack(file);
        const auto& columns = r->header.Layout.Columns;
        EXPECT_EQ(r->header.Layout.RecordSize, d.header.Layout.RecordSize) << level;
        EXPECT_EQ(columns[0].Flags & kColumnFlagNullByte, 0u) << level;
        EXPECT_NE(columns[1].Flags & kColumnFlagUnindexed, 0u) << level;
    }
}

TEST(TableHeaderTest, Level4FlagsWithoutTheMarkBitAreConverted) {
    Definition d(4);
    d.Add("Menge", kColumnLongInt, 0, kColumnFlagNullable).Add("Ref", kColumnLink, 0, 0, u"", u"T");
    MemoryFile file = d.Write();
    // Entries: A-string name, u16 slot - 1, type, u32 flags.
    const size_t first = 2274;
    // Skips the length word, the 5 letters of "Menge", the slot word and the type byte: 2274 + 2 +
    // 5 + 2 + 1 = 2284.
    const size_t firstFlags = first + 2 + 5 + 2 + 1;
    // The same steps for "Ref", after the 4 flag bytes of "Menge": 2284 + 4 + 2 + 3 + 2 + 1 =
    // 2296. Renaming either column moves this offset.
    const size_t secondFlags = firstFlags + 4 + 2 + 3 + 2 + 1;
    EXPECT_EQ(
        TzfMemory::ReadInteger(file.bytes.data(), firstFlags),
        static_cast<int32_t>(kColumnFlagNullable | kColumnFlagNullByte | kColumnFlagConverted));
    // Overwriting the whole flag word also removes kColumnFlagConverted, and its absence makes the
    // reader treat the value as an old nibble. "Menge" keeps the bit, so its flags are taken as
    // they are.
    file.PutInteger(secondFlags, 0x08);  // an old nibble: on a Link, bit 8 stands for 0x40
    auto r = ReadBack(file);
    EXPECT_EQ(r->header.Layout.Columns[0].Flags,
              kColumnFlagNullable | kColumnFlagNullByte | kColumnFlagConverted);
    EXPECT_EQ(r->header.Layout.Columns[1].Flags, kColumnFlagUnindexed | kColumnFlagNullable);
}

TEST(TableHeaderTest, Level1KeepsTextInCodePage850) {
    Definition d(1);
    d.Add(AnsiString("Größe"_ansi), kColumnEnum, 0, 0, u"", u"klein, groß")
        .Add("Preis", kColumnFloat, 2, kColumnFlagExprKind1 | kColumnFlagRange, u"-1.5;99.25");
    d.header.IndexNames = {AnsiString("Größe"_ansi)};
    MemoryFile file = d.Write();
    // Level 1: 75 + entries; the name field of the first entry.
    AnsiString oem = AnsiString("Größe"_ansi);
    AnsiToOemStr(oem);
    // The first entry starts at 75; marker, number and length byte put the letters at 78. Both
    // code pages use one byte per character here, so the name has 5 bytes in either.
    EXPECT_EQ(std::string(file.bytes.begin() + 78, file.bytes.begin() + 78 + 5), oem);
    auto r = ReadBack(file);
    EXPECT_EQ(r->header.Layout.Columns[0].Name, AnsiString("Größe"_ansi));
    // Two conversions meet here: the text comes back from code page 850, and the comma list
    // "klein, groß" is kept as values separated by line feeds without the blank.
    EXPECT_EQ(r->header.Layout.Columns[0].EnumValues,
              rtl::AnsiToWide(AnsiString("klein\ngroß"_ansi)));
    EXPECT_EQ(r->header.IndexNames[0], AnsiString("Größe"_ansi));
    ASSERT_EQ(r->header.Layout.Ranges.size(), 1u);
    EXPECT_EQ(r->header.Layout.Ranges[0], (TColumnRange{2, -1.5, 99.25}));  // 6-byte reals
    // The Enum takes 1 byte and the Float 6, as level 1 stores 6-byte reals where level 2 uses 8.
    EXPECT_EQ(r->header.Layout.RecordSize, 1 + 6);
}

TEST(TableHeaderTest, Level1KeepsNamesSixAndUpInTheCompanion) {
    Definition d(1);
    d.Add("Feld", kColumnSmallInt);
    d.header.IndexNames = {"I1", "I2", "I3", "I4", "I5", "I6", "I7"};
    MemoryFile file = d.Write();
    ASSERT_TRUE(file.companion.has_value());
    EXPECT_EQ(file.companion->size(), 130u);
    // The count covers names in both places, so 7 is stored although five names are in the header
    // itself.
    EXPECT_EQ(file.bytes[8], 7);  // the count of all names
    EXPECT_EQ(ReadBack(file)->header.IndexNames, d.header.IndexNames);
    // Without the companion the read still succeeds and returns the five names of the header, in
    // spite of the stored count of 7.
    file.companion.reset();
    EXPECT_EQ(ReadBack(file)->header.IndexNames,
              (std::vector<AnsiString>{"I1", "I2", "I3", "I4", "I5"}));
}

TEST(TableHeaderTest, IndexNamesBeyondTheAreaAreRefused) {
    for (int16_t level = 1; level <= 5; ++level) {
        Definition d(level);
        d.Add("Feld", kColumnSmallInt);
        // Fills the area to its limit first, so that the one name added afterwards is what makes
        // the second write fail.
        d.header.IndexNames.assign(static_cast<size_t>(MaxIndexNames(level)), "Index");
        EXPECT_NO_THROW(d.Write()) << level;
        d.header.IndexNames.push_back("Einer zuviel");
        try {
            d.Write();
            // Reached just when Write did not throw; it turns a missing refusal into a failure for
            // that level while the loop goes on.
            ADD_FAILURE() << level;
        } catch (const EZadEngine& e) {
            EXPECT_EQ(e.Code(), kMsgWriteError) << level;
        }
    }
}

TEST(TableHeaderTest, StringPrecisionIsLimitedByTheNameLength) {
    // 77 - marker - name length: a 40-character name leaves 36.
    Definition d(3);
    d.Add(AnsiString(40, 'N'), kColumnString, 40).Add("Kurz", kColumnString, 40);
    MemoryFile file = d.Write();
    auto r = ReadBack(file);
    // With a marker of 1 the limit is 77 - 1 - 40 = 36, below the 40 asked for. For "Kurz" it is
    // 77 - 1 - 4 = 72, so its 40 stands.
    EXPECT_EQ(r->header.Layout.Columns[0].Precision, 36);
    EXPECT_EQ(r->header.Layout.Columns[1].Precision, 40);
}

// ---- Level 4 and 5 definitions ---------------------------------------------

TEST(TableHeaderTest, Level4NamesKeepTheirBlanks) {
    // From level 4 on a name may hold any printable character; blanks become
    // "_" only in the older forms.
    Definition d(4);
    d.Add("Kunden Nr", kColumnString, 10)
        .Add("Alle Posten", kColumnRelation, 0, 0, u"", u"Posten")
        .Add("Stand Datum", kColumnDate);
    MemoryFile file = d.Write();
    auto r = ReadBack(file);
    const auto& columns = r->header.Layout.Columns;
    EXPECT_EQ(columns[0].Name, "Kunden Nr");
    EXPECT_EQ(columns[1].Name, "Alle Posten");
    EXPECT_EQ(columns[2].Name, "Stand Datum");
}

// The tests also use this on a definition that has no column "Ort", so the key lists must be
// writable without a matching column.
void AddKeysAndConstraints(Definition& d) {
    d.candidateKeys.Add(std::make_unique<TZadCandidateKeyDef>("PK", 1, "Nr"));
    d.candidateKeys.Add(std::make_unique<TZadCandidateKeyDef>("UK", 0, "Name,Ort"));
    // The arguments are name, delete action, update action, parent columns, parent table and own
    // columns, as the round-trip test shows: "KNr" comes back as the parent's column and "Kunde"
    // as this table's.
    d.foreignKeys.Add(std::make_unique<TZadForeignKeyDef>(
        "FK", kForeignKeyCascade, kForeignKeyNoAction, "KNr", "Kunden", "Kunde"));
    d.header.Constraints.push_back({"Positiv", u"Nr > 0", u"Nummer muss positiv sein"});
}

TEST(TableHeaderTest, KeysAndConstraintsRoundTrip) {
    for (int16_t level : {4, 5}) {
        Definition d(level);
        d.Add("Nr", kColumnLongInt)
            .Add("Name", kColumnString, 30)
            .Add("Ort", kColumnWideString, 20)
            .Add("Kunde", kColumnLongInt, 0, 0, u"@Nr + 1");
        AddKeysAndConstraints(d);
        MemoryFile file = d.Write();
        auto r = ReadBack(file);
        // Has to be fatal, since the two items are fetched and dereferenced right after it.
        ASSERT_EQ(r->candidateKeys.GetCount(), 2) << level;
        // GetItem needs a cast to the concrete type. This is valid because candidate keys and
        // foreign keys are kept in separate lists, each filled with one kind of definition.
        const auto* pk = static_cast<TZadCandidateKeyDef*>(r->candidateKeys.GetItem(0));
        const auto* uk = static_cast<TZadCandidateKeyDef*>(r->candidateKeys.GetItem(1));
        EXPECT_EQ(pk->Name, "PK");
        EXPECT_EQ(pk->Primary, 1);
        EXPECT_EQ(uk->GetColumnsW(), u"Name,Ort");
        ASSERT_EQ(r->foreignKeys.GetCount(), 1);
        const auto* fk = static_cast<TZadForeignKeyDef*>(r->foreignKeys.GetItem(0));
        EXPECT_EQ(fk->ParentTable, "Kunden");
        EXPECT_EQ(fk->GetColumnsW(), u"Kunde");
        EXPECT_EQ(fk->GetParentColumnsW(), u"KNr");
        EXPECT_EQ(fk->DeleteAction, kForeignKeyCascade);
        EXPECT_EQ(fk->UpdateAction, kForeignKeyNoAction);
        ASSERT_EQ(r->header.Constraints.size(), 1u);
        EXPECT_EQ(r->header.Constraints[0].Name, "Positiv");
        EXPECT_EQ(r->header.Constraints[0].Expression, u"Nr > 0");
        // Level 4 keeps no message; level 5 keeps a leading "@" of an expression.
        EXPECT_EQ(r->header.Constraints[0].Message, level == 5 ? u"Nummer muss positiv sein" : u"");
        EXPECT_EQ(r->header.Layout.Columns[3].Expression, level == 5 ? u"@Nr + 1" : u"Nr + 1");
    }
}

TEST(TableHeaderTest, Level5TextAttributesAndRecordIdKeyRoundTrip) {
    Definition d(5, kEncryptionRijndael, u"Schlüssel");
    d.Add("Id", kColumnRecordId, 1).Add("Name", kColumnString, 300).Add("Memo", kColumnMemo);
    d.header.Layout.Columns[1].TextAttribute = "upper";
    d.header.Layout.Columns[2].TextAttribute = "rtf";
    // Three cases in one list: a quoted name, a plain one and one without a column. The quotes are
    // removed and "Fehlt" is dropped, which leaves "Name,Id".
    d.header.SetRecordIdKeyNames("\"Name\",Id,Fehlt");
    d.header.LangDriver = "DEU";
    d.header.Capacity = 500;
    MemoryFile file = d.Write();
    auto r = ReadBack(file, u"Schlüssel");
    EXPECT_EQ(r->header.Layout.Columns, d.header.Layout.Columns);
    EXPECT_EQ(r->header.GetRecordIdKeyNames(), "Name,Id");
    // Names the column by its number, 2, with its slot size and type. The String of 300 characters
    // takes 302 bytes here.
    EXPECT_EQ(r->header.RecordIdKeyFields[0], (TRecordIdKeyField{2, 302, kColumnString}));
    EXPECT_EQ(r->header.LangDriver, "DEU");
    EXPECT_EQ(r->header.Capacity, 500);
    EXPECT_EQ(r->protection.EncryptionKind, kEncryptionRijndael);
}

TEST(TableHeaderTest, Level5DataStartsAtAMultipleOf8192) {
    Definition d(5);
    d.Add("Feld", kColumnSmallInt);
    MemoryFile file = d.Write();
    // A small block: 4529 + content + 16384 lies below 24576.
    EXPECT_EQ(d.header.DataStart, 16384u);
    // The length stored at 4525 counts from 4529, right behind itself, up to the data, so it
    // includes the padding: 11855 here.
    EXPECT_EQ(TzfMemory::ReadInteger(file.bytes.data(), 4525), 16384 - 4529);
    EXPECT_EQ(file.bytes.size(), 16384u);

    Definition big(5);
    // Enough columns to push the content over the first boundary, so the rounding is also tested
    // away from the smallest size.
    for (int i = 0; i < 200; ++i) big.Add("Spalte" + std::to_string(i), kColumnString, 10);
    MemoryFile bigFile = big.Write();
    EXPECT_EQ(big.header.DataStart % 8192, 0u);
    const uint64_t length = big.header.DataStart - 4529;
    EXPECT_EQ(static_cast<uint64_t>(TzfMemory::ReadInteger(bigFile.bytes.data(), 4525)), length);
    // The padding behind the content is 8,193 to 16,384 zero bytes. The
    // content ends with the last column's maximum characters (0A 00) and
    // three empty key lists: 7 zero bytes before the padding.
    size_t zeros = 0;
    while (bigFile.bytes[bigFile.bytes.size() - 1 - zeros] == 0) ++zeros;
    // Rounding X = end of content + 16384 down removes 0 to 8191 bytes, so 16384 down to 8193
    // bytes remain as padding. The 7 zeros belonging to the content are taken off first.
    EXPECT_GE(zeros - 7, 8193u);
    EXPECT_LE(zeros - 7, 16384u);
}

// ---- Protection --------------------------------------------------------------

TEST(TableProtectionTest, PasswordFieldDecidesTheKind) {
    struct Case {
        const char* field;
        int16_t level;
        const char16_t* password;
        bool opens;
        uint8_t kind;
    };
    const Case cases[] = {
        {"", 2, u"egal", true, kEncryptionNone},
        {"_en:td_", 4, u"Kennwort", true, kEncryptionClassicHashed},
        {"_en:bf_", 4, u"", false, kEncryptionBlowfish},
        {"_en:rj_", 4, u"x", true, kEncryptionRijndael},
        {"GEHEIM", 3, u"geheim", true, kEncryptionPasswordOnly},
        {"GEHEIM", 3, u"anders", false, kEncryptionPasswordOnly},
        {"GEHEIMWORT", 2, u"geheimwort-lang", true, kEncryptionPasswordOnly},  // 10 characters
        {"ABC", 3, u"abc;4711", true, kEncryptionClassic},
        {"ABC", 3, u"abc;kein", false, kEncryptionClassic},  // the key is no number
        {"Geheim", 4, u"Geheim", true, kEncryptionPasswordOnly},
        {"Geheim", 4, u"geheim", false, kEncryptionPasswordOnly},  // level 4 keeps the case
    };
    for (const auto& c : cases) {
        TTableProtection p;
        p.Password = c.password;
        EXPECT_EQ(p.CheckPassword(c.field, c.level), c.opens) << c.field << " " << c.level;
        // The kind is expected even where the password does not open the table, so it is derived
        // from the stored field and not from the password tried.
        EXPECT_EQ(p.EncryptionKind, c.kind) << c.field;
        // An Encryption object exists in each case, for unprotected tables and refused passwords
        // too.
        EXPECT_NE(p.Encryption, nullptr);
    }
}

TEST(TableProtectionTest, PasswordsThatDoNotFitTheKindAreRefused) {
    struct Case {
        uint8_t kind;
        int16_t level;
        const char16_t* password;
    };
    const Case cases[] = {
        {kEncryptionPasswordOnly, 2, u""},    {kEncryptionClassic, 3, u"ohne-semikolon"},
        {kEncryptionClassic, 3, u"abc;"},      // no key after ";"
        {kEncryptionPasswordOnly, 3, u"a;b"},  // would read back as classic
        {kEncryptionClassic, 2, u";4711"},     // an empty field reads back as unprotected
        {kEncryptionBlowfish, 5, u""},        {kEncryptionClassic, 5, u"ohne"},
    };
    for (const auto& c : cases) {
        // The mismatch is not noticed while the definition is built; it is Write that must refuse
        // it.
        Definition d(c.level, c.kind, c.password);
        d.Add("Feld", kColumnSmallInt);
        try {
            d.Write();
            ADD_FAILURE() << int(c.kind) << " " << c.level;
        } catch (const EZadEngine& e) {
            EXPECT_EQ(e.Code(), kMsgInvalidPassword) << int(c.kind) << " " << c.level;
        }
    }
}

TEST(TableProtectionTest, WrongPasswordsAreCaughtByTheHeader) {
    struct Case {
        int16_t level;
        uint8_t kind;
        const char16_t* password;
        const char16_t* tried;
    };
    const Case cases[] = {
        {4, kEncryptionClassic, u"a;1", u"a;2"},  // level 4 stores kind 3 as kind 4
        {4, kEncryptionClassicHashed, u"Kennwort", u"kennwort"},
        {4, kEncryptionBlowfish, u"Kennwort", u"Kennwort2"},
        {4, kEncryptionRijndael, u"Kennwort", u""},
        {5, kEncryptionPasswordOnly, u"Kennwort", u"Kennwort2"},
        {5, kEncryptionClassic, u"a;1", u"a;2"},
        {5, kEncryptionClassicHashed, u"Kennwort", u"kennwort"},
        {5, kEncryptionBlowfish, u"Kennwort", u"x"},
        {5, kEncryptionRijndael, u"Kennwort", u"Kennwort "},
    };
    for (const auto& c : cases) {
        Definition d(c.level, c.kind, c.password);
        d.Add("Feld", kColumnSmallInt).Add("Text", kColumnString, 5);
        MemoryFile file = d.Write();
        // The right password is tried on the same bytes first, so the failure that follows is due
        // to the password and not to the file.
        EXPECT_EQ(ReadError(file, c.password), 0) << c.level << "/" << int(c.kind);
        // The tried passwords differ in small ways: in the key after ";", in case, or by one added
        // character. For the marker kinds CheckPassword accepts a wrong password that is not
        // empty, so the error has to come from a later check of the header.
        EXPECT_EQ(ReadError(file, c.tried), kMsgInvalidCredentials)
            << c.level << "/" << int(c.kind);
    }
}

// ---- Damaged headers ---------------------------------------------------------

struct Damage {
    const char* what;
    int16_t level;
    std::function<void(MemoryFile&)> apply;
    int code;
};

// The offsets in the damage cases depend on these four columns and this index name. At level 2 the
// slots are 4 + 11 + 4 + 2 = 21 bytes, the figure the patched record sizes start from.
MemoryFile DamageBase(int16_t level) {
    Definition d(level);
    d.Add("Nr", kColumnRecordId, 1)
        .Add("Name", kColumnString, 10)
        .Add("Notiz", kColumnMemo)
        .Add("Menge", kColumnSmallInt, 0, kColumnFlagExprKind1, u"1");
    d.header.IndexNames = {"Name"};
    return d.Write();
}

TEST(TableHeaderTest, DamagedHeadersFailWithTheirCode) {
    // Level 2: record size at 10, column count at 12, index names at 14,
    // entries at 691 (slot size - 1 at +43, type at +45). Level 4: capacity
    // at 18, entries at 2274. Level 5: kind at 6, L at 4525; the block
    // (kind 1, so in clear) holds check text, password field, LangDriver
    // (empty), capacity, 0, record size at 4703, 0, RecordId key names
    // (empty), column count at 4709.
    const std::vector<Damage> cases = {
        {"column count 0", 2, [](MemoryFile& f) { f.PutWord(12, 0); }, kMsgUnknownLevel},
        {"column count 1001", 2, [](MemoryFile& f) { f.PutWord(12, 1001); }, kMsgUnknownLevel},
        {"record size 0", 2, [](MemoryFile& f) { f.PutWord(10, 0); }, kMsgUnknownLevel},
        {"record size 32768", 2, [](MemoryFile& f) { f.PutWord(10, 32768); }, kMsgUnknownLevel},
        {"record size off the slots", 2, [](MemoryFile& f) { f.PutWord(10, 24); },
         kMsgUnknownLevel},
        {"slot unfit for the type", 2,
         [](MemoryFile& f) {
             // The byte holds the slot size - 1, so 3 means 4 bytes. Entry index 3 is "Menge".
             f.bytes[691 + 3 * 46 + 43] = 3;  // SmallInt of 4 bytes
             // Raises the record size by the same 2 bytes, 21 to 23. The sum of the slots still
             // fits, so the slot's mismatch with its type is what the reader must notice.
             f.PutWord(10, 23);
         },
         kMsgUnknownLevel},
        {"Memo slot not 4 bytes", 2,
         [](MemoryFile& f) {
             f.bytes[691 + 2 * 46 + 43] = 9;
             // A slot of 10 instead of 4 bytes makes 21 + 6 = 27. With the sum correct, the Memo
             // check decides, and it has a code of its own.
             f.PutWord(10, 27);
         },
         kMsgOutdatedFile},
        {"name longer than its field", 2, [](MemoryFile& f) { f.bytes[691 + 2] = 36; },
         kMsgUnknownLevel},
        {"16 index names", 2, [](MemoryFile& f) { f.PutWord(14, 16); }, kMsgUnknownLevel},
        {"cut inside the columns", 2, [](MemoryFile& f) { f.bytes.resize(700); }, kMsgReadError},
        {"cut inside the tail", 2,
         [](MemoryFile& f) { f.bytes.erase(f.bytes.end() - 3, f.bytes.end()); }, kMsgReadError},
        {"level 6", 2, [](MemoryFile& f) { f.PutWord(4, 6); }, kMsgUnknownLevel},
        {"magic with level 1", 2, [](MemoryFile& f) { f.PutWord(4, 1); }, kMsgUnknownLevel},
        {"type code 22", 3, [](MemoryFile& f) { f.bytes[695 + 47] = 22; }, kMsgUnknownLevel},
        {"capacity 0", 4, [](MemoryFile& f) { f.PutInteger(18, 0); }, kMsgUnknownLevel},
        {"expression of column 0", 4,
         [](MemoryFile& f) {
             // The tail ends with the expression list, three empty key
             // lists, the RecordId key fields and the counter.
             const size_t list = f.bytes.size() - 4 - 50 - 3 * 2 - 6 - 2;
             // Guards the offset counted back from the end: "Menge" has the one expression, so a 1
             // must stand here. If the tail's layout changes, this fails instead of an arbitrary
             // word being patched.
             ASSERT_EQ(TzfMemory::ReadWord(f.bytes.data(), list), 1);
             // Behind the count comes the column number of the first entry. Columns count from 1,
             // so 0 names none.
             f.PutWord(list + 2, 0);
         },
         kMsgUnknownLevel},
        {"RecordId key of a missing column", 4,
         [](MemoryFile& f) { f.PutWord(f.bytes.size() - 54, 9); }, kMsgUnknownLevel},
        {"level 5: kind 7", 5, [](MemoryFile& f) { f.bytes[6] = 7; }, kMsgUnknownLevel},
        {"level 5: kind 5 on a plain block", 5, [](MemoryFile& f) { f.bytes[6] = 5; },
         kMsgInvalidCredentials},
        {"level 5: block beyond the file", 5, [](MemoryFile& f) { f.PutInteger(4525, 20000); },
         kMsgUnknownLevel},
        {"level 5: block of 0 bytes", 5, [](MemoryFile& f) { f.PutInteger(4525, 0); },
         kMsgUnknownLevel},
        {"level 5: check letter", 5, [](MemoryFile& f) { f.bytes[4529 + 2 + 2 * 16] = 'z'; },
         kMsgInvalidCredentials},
        {"level 5: column count 0", 5, [](MemoryFile& f) { f.PutWord(4709, 0); }, kMsgUnknownLevel},
        {"level 5: record size 32768", 5, [](MemoryFile& f) { f.PutWord(4703, 32768); },
         kMsgUnknownLevel},
        {"level 5: 51 index names", 5, [](MemoryFile& f) { f.PutWord(23, 51); }, kMsgUnknownLevel},
        {"level 5: column type 255", 5,
         [](MemoryFile& f) { std::fill(f.bytes.begin() + 4711, f.bytes.end(), 0xFF); },
         kMsgUnknownLevel},
        {"level 5: block ends after the column count", 5,
         [](MemoryFile& f) { f.PutInteger(4525, 4711 - 4529); }, kMsgUnknownLevel},
    };
    for (const auto& c : cases) {
        MemoryFile file = DamageBase(c.level);
        // Proves that the base file reads without error, so the code found below is caused by the
        // damage.
        ASSERT_EQ(ReadError(file), 0) << c.what;
        c.apply(file);
        EXPECT_EQ(ReadError(file), c.code) << c.what;
    }
}

TEST(TableHeaderTest, StoredCountBeyondTheFileIsLoweredInMemoryOnly) {
    Definition d(3);
    d.Add("Feld", kColumnLongInt);  // 4-byte records
    MemoryFile file = d.Write();
    const uint64_t dataStart = d.header.DataStart;
    // 42 bytes of data hold ten whole records of 4 bytes; the 2 left over must not count as an
    // eleventh.
    file.bytes.resize(dataStart + 4 * 10 + 2);  // ten records and half of one
    file.PutInteger(10, 50);
    const std::vector<uint8_t> before = file.bytes;
    auto r = ReadBack(file);
    EXPECT_EQ(r->header.RecordCount, 10);
    // The count from the file stays available beside the lowered one, so a caller can see that the
    // two differ.
    EXPECT_EQ(r->header.StoredRecordCount, 50u);
    // The file object accepts writes, so this comparison shows that reading did not correct the
    // count on disk.
    EXPECT_EQ(file.bytes, before);
}

// ---- Fuzzing -------------------------------------------------------------------

struct Seed {
    MemoryFile file;
    WideString password;
};

// Builds one valid file per level and protection, kept together with its password so that a
// mutated copy can get past the password check and reach the later parts of the reader.
std::vector<Seed> FuzzSeeds() {
    std::vector<Seed> seeds;
    struct Protection {
        int16_t level;
        uint8_t kind;
        const char16_t* password;
    };
    const Protection protections[] = {
        {1, kEncryptionNone, u""},           {1, kEncryptionClassic, u"a;77"},
        {2, kEncryptionPasswordOnly, u"pw"}, {3, kEncryptionNone, u""},
        {4, kEncryptionNone, u""},           {4, kEncryptionBlowfish, u"bf"},
        {5, kEncryptionNone, u""},           {5, kEncryptionPasswordOnly, u"pw"},
        {5, kEncryptionClassic, u"k;1"},
    };
    for (const auto& p : protections) {
        Definition d(p.level, p.kind, p.password);
        d.Add("Nr", kColumnRecordId, 5)
            .Add("Name", kColumnString, 12)
            .Add("Art", kColumnEnum, 0, 0, u"", u"a, b, c")
            .Add("Preis", kColumnFloat, 2, kColumnFlagExprKind1 | kColumnFlagRange, u"1;2")
            .Add("Kunde", kColumnLink, 0, kColumnFlagUnindexed, u"", u"Kunden")
            .Add("Zeit", kColumnTime)
            .Add("Calc", kColumnSmallInt, 0, kColumnFlagExprKind1, u"Nr*2")
            .Add("Notiz", kColumnMemo);
        if (p.level >= 3) d.Add("Breit", kColumnWideString, 8, kColumnFlagNullable);
        // Seven names are two more than a level 1 header holds, so those seeds get a companion to
        // mutate as well.
        d.header.IndexNames = {"A", "B", "C", "D", "E", "F", "G"};
        d.header.SetRecordIdKeyNames("Name");
        if (p.level >= 4) AddKeysAndConstraints(d);
        seeds.push_back({d.Write(), p.password});
    }
    return seeds;
}

// Applies one random change. A few draws change nothing, such as an insertion of 0 bytes or a byte
// replaced by its own value, so a mutated file can still be valid.
void Mutate(std::vector<uint8_t>& bytes, std::mt19937_64& rng) {
    // Mostly values at the edges of the header's checks: 1000 and 1001 for the column count,
    // 0x7FFF and 0x8000 for the record size, 4529 and 11855 for the start and length of the level
    // 5 block.
    static const uint32_t kInteresting[] = {0,     1,     2,    0x7F,       0x80,       0xFF,
                                            0x100, 1000,  1001, 0x7FFF,     0x8000,     0xFFFF,
                                            16384, 11855, 4529, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF};
    // An earlier cut can leave no bytes at all. The offset below is taken modulo the size, so at
    // least one byte is needed.
    if (bytes.empty()) bytes.push_back(0);
    // Most changes hit the header's first pages, where the fields lie.
    auto offset = [&] {
        // Three draws in four stay within the first 6000 bytes; the fourth may hit any part of the
        // file.
        const size_t span = std::min<size_t>(bytes.size(), (rng() % 4 == 0) ? bytes.size() : 6000);
        return static_cast<size_t>(rng() % span);
    };
    switch (rng() % 7) {
        case 0:
            bytes[offset()] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:
            bytes[offset()] = static_cast<uint8_t>(rng());
            break;
        case 2: {
            const size_t at = offset();
            const uint32_t v = kInteresting[rng() % std::size(kInteresting)];
            for (size_t i = 0; i < 4 && at + i < bytes.size(); ++i) {
                // Stores the value with the low byte first, as the header's integers are, and
                // stops at the end of the file when fewer than 4 bytes are left.
                bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
            }
            break;
        }
        case 3:
            // The new size lies between 0 and the old one, so the file can be emptied but does not
            // grow.
            bytes.resize(rng() % (bytes.size() + 1));
            break;
        case 4: {
            const size_t at = offset();
            std::vector<uint8_t> extra(rng() % 64);
            for (auto& b : extra) b = static_cast<uint8_t>(rng());
            // Inserting, like the erasing below, moves all later fields, so lengths and counts are
            // read from bytes that belong to something else.
            bytes.insert(bytes.begin() + static_cast<long>(at), extra.begin(), extra.end());
            break;
        }
        case 5: {
            const size_t at = offset();
            // Limited to the bytes behind the position, so the end of the erased range stays
            // inside the vector.
            const size_t n = std::min<size_t>(rng() % 128, bytes.size() - at);
            bytes.erase(bytes.begin() + static_cast<long>(at),
                        bytes.begin() + static_cast<long>(at + n));
            break;
        }
        default: {
            const size_t at = offset();
            const size_t n = std::min<size_t>(rng() % 32, bytes.size() - at);
            for (size_t i = 0; i < n; ++i) bytes[at + i] = static_cast<uint8_t>(rng());
            break;
        }
    }
}

// What every successful read promises.
void ExpectSoundHeader(const TTableHeader& h, const MemoryFile& file) {
    const auto& columns = h.Layout.Columns;
    // A failed ASSERT leaves just this function, not the test calling it. The caller therefore has
    // to ask HasFatalFailure afterwards.
    ASSERT_GE(columns.size(), 1u);
    ASSERT_LE(columns.size(), 1000u);
    int32_t sum = 0;
    for (const auto& c : columns) {
        ASSERT_LE(c.TypeCode, kLastColumnType);
        ASSERT_GE(c.SlotSize(), 0);
        ASSERT_LE(c.Name.size(), 40u);
        sum += c.SlotSize();
    }
    // Ties the columns to the record: the slots must fill it exactly, or field offsets computed
    // from them would not agree with the stored records.
    ASSERT_EQ(sum, h.Layout.RecordSize);
    ASSERT_GE(h.Layout.RecordSize, 1);
    ASSERT_LE(h.Layout.RecordSize, 32767);
    ASSERT_GE(h.Capacity, 1);
    ASSERT_LE(h.IndexNames.size(), static_cast<size_t>(MaxIndexNames(h.Level())));
    ASSERT_LE(h.DataStart, file.bytes.size());
    ASSERT_GE(h.RecordCount, 0);
    // The count in use may be lowered to what the file holds but never raised. The cast is valid
    // because the line before has ruled out negative values.
    ASSERT_LE(static_cast<uint32_t>(h.RecordCount), h.StoredRecordCount);
    // There is no lower bound here because unused key entries carry column 0; a range, by
    // contrast, must name a real column.
    for (const auto& field : h.RecordIdKeyFields) ASSERT_LE(field.ColumnNo, columns.size());
    for (const auto& range : h.Layout.Ranges) {
        ASSERT_GE(range.ColumnNo, 1);
        ASSERT_LE(range.ColumnNo, columns.size());
    }
}

TEST(TableHeaderFuzzTest, RandomAndMutatedHeadersFailCleanly) {
    const auto [iterations, seed] = testsupport::FuzzRunFromEnvironment(3000, 20240611);
    // This generator yields the same sequence for the same seed, so the seed and input number in a
    // failure message are enough to find the input again.
    std::mt19937_64 rng(seed);
    const std::vector<Seed> seeds = FuzzSeeds();
    int accepted = 0;
    for (int64_t i = 0; i < iterations; ++i) {
        MemoryFile file;
        WideString password;
        if (rng() % 10 == 0) {
            // Random bytes behind a magic and a level.
            file.bytes.resize(rng() % 20000);
            for (auto& b : file.bytes) b = static_cast<uint8_t>(rng());
            // The magic and the level take 6 bytes, which must exist before they are patched. Half
            // of the random files get them; the others are left as plain noise.
            if (file.bytes.size() >= 6 && rng() % 2 == 0) {
                file.PutInteger(0, static_cast<int32_t>(kTableHeaderMagic));
                // Gives levels 1 to 6. Levels 1 and 6 behind the magic are themselves refused, so
                // these checks are exercised too.
                file.PutWord(4, static_cast<uint16_t>(1 + rng() % 6));
            }
        } else {
            const Seed& s = seeds[rng() % seeds.size()];
            // Works on a copy, as the seeds must stay intact for later rounds.
            file = s.file;
            password = s.password;
            const int mutations = 1 + static_cast<int>(rng() % 6);
            for (int m = 0; m < mutations; ++m) Mutate(file.bytes, rng);
            if (file.companion && rng() % 4 == 0) Mutate(*file.companion, rng);
        }
        try {
            auto r = ReadBack(file, password);
            ExpectSoundHeader(r->header, file);
            ++accepted;
        } catch (const EZadEngine& e) {
            const int code = e.Code();
            // Codes of the writing side, such as kMsgWriteError, are not allowed, nor is an
            // exception of another type, which would escape the handler and fail the test.
            ASSERT_TRUE(code == kMsgReadError || code == kMsgInvalidCredentials ||
                        code == kMsgOutdatedFile || code == kMsgUnknownLevel)
                << "input " << i << " of seed " << seed << ": code " << code;
        }
        // Picks up a failed ASSERT from ExpectSoundHeader and ends the run with the input's
        // number.
        if (HasFatalFailure()) FAIL() << "input " << i << " of seed " << seed;
    }
    // Some mutations leave the header readable (a changed name, a padding byte).
    EXPECT_GT(accepted, 0);
}

}  // namespace
