// Importing dBase files into new tables: the type mapping, the memo kinds,
// the errors, and damaged files, each made byte by byte.

#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/storage/engine_error.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/sql/dbase_fixture.h"

namespace {

using dbasetest::Field;
using dbasetest::Memo;
using dbasetest::Table;
using zad::AnsiString;

// Builds small dBase files byte by byte, imports each through the session and compares display
// texts, result codes and messages with what is expected. The tests write "alt.dbf" and import it
// as the table "Neu" in one folder, so the order of steps matters: a memo file has to lie there
// before the import, and "Neu" has to be gone before the next one, since an existing "Neu.dat" is
// refused with 72. After a failed import no table may remain, neither on disk nor open in the
// session.
class DbaseImportTest : public dbasetest::DbaseFixture {
protected:
    // Imports the file as "Neu" and answers its rows; fails the test when
    // the import fails.
    std::vector<std::vector<std::string>> ImportRows(const Table& table) {
        // The table stays in the folder, closed, so a caller can open it again to look at its
        // columns but has to delete it before importing again.
        Write("alt.dbf", table.Bytes());
        EXPECT_EQ(Import("alt", "Neu"), 0) << Message();
        const uint16_t slot = OpenRead("Neu");
        EXPECT_GT(slot, 0);
        // EXPECT does not leave the method, and ASSERT cannot stand where a value is returned, so
        // slot 0 has to be caught here before it is used.
        if (slot == 0) return {};
        auto rows = Rows(slot);
        session->CloseRelation(slot, true, true);
        return rows;
    }
    // The value the one field of a one-row file imports as.
    std::string ImportOne(const Field& field, const std::string& value) {
        Table table;
        table.Fields = {field};
        table.Row({value});
        const auto rows = ImportRows(table);
        session->DeleteTable("Neu", {}, {}, 0);
        // The marker keeps a lost row apart from a value that imports as empty text, which the
        // date cases expect.
        return rows.size() == 1 && rows[0].size() == 1 ? rows[0][0] : "<no row>";
    }
    bool TableExists() { return Exists("Neu.dat"); }
};

// Type and width together choose the column: C gives Char at width 1 and String at 20; N without
// decimals gives Byte at 2, SmallInt at 4, LongInt at 8 and Float at 10. N with decimals and F
// give Float.
TEST_F(DbaseImportTest, EachFieldKindBecomesItsColumn) {
    Memo memo(Memo::kDbase3);
    // Add answers the block number, which the record then stores as decimal text in its M field.
    const uint32_t block = memo.Add("Erste Zeile\r\nzweite");
    Table table;
    table.Version = 0x83;
    table.Fields = {{"KZ", 'C', 1},     {"NAME", 'C', 20},   {"DATUM", 'D', 8},
                    {"PREIS", 'N', 8, 2}, {"GEWICHT", 'F', 10, 3}, {"B", 'N', 2},
                    {"S", 'N', 4},      {"L", 'N', 8},       {"G", 'N', 10},
                    {"OK", 'L', 1},     {"NOTIZ", 'M', 10}};
    table.Row({"x", "M\xFCller", "20240315", "12.50", "1.5", "7", "-300", "123456", "1234567890",
               "F", std::to_string(block)});
    // Blanks before a number are ignored: "  12.5" in PREIS becomes 12.50, while 12.5 in S, which
    // has no decimals, is rounded.
    table.Row({"", "  zwei  ", "", "  12.5", "", "", "12.5", "", "", "T", ""});
    table.Row({"y", "weg", "", "", "", "", "", "", "", "", ""}, '*');
    Write("alt.dbt", memo.Bytes());
    const auto rows = ImportRows(table);

    const uint16_t slot = OpenRead("Neu");
    ASSERT_GT(slot, 0);
    zad::TZadRelation& relation = *session->GetRelation(slot);
    const std::vector<int> types = {zad::kColumnChar,    zad::kColumnString,   zad::kColumnDate,
                                    zad::kColumnFloat,   zad::kColumnFloat,    zad::kColumnByte,
                                    zad::kColumnSmallInt, zad::kColumnLongInt, zad::kColumnFloat,
                                    zad::kColumnBoolean, zad::kColumnMemo};
    ASSERT_EQ(relation.GetColumnCount(), static_cast<int32_t>(types.size()));
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(relation.GetColumnType(static_cast<int32_t>(i + 1)), types[i]) << i;
    }
    EXPECT_EQ(relation.GetColumnName(2), "NAME");
    session->CloseRelation(slot, true, true);

    // The deleted record is not imported; trailing blanks of text go, leading
    // ones stay.
    ASSERT_EQ(rows.size(), 2u);
    // The field's decimals become the column's, so 1.5 in a field with three of them shows as
    // 1.500.
    EXPECT_EQ(rows[0], (std::vector<std::string>{"x", "M\xFCller", "15.03.2024", "12.50", "1.500",
                                                 "7", "-300", "123456", "1234567890", "False",
                                                 "Erste Zeile\r\nzweite"}));
    // "12.5" without decimals rounds to 13; blank numbers are 0.
    EXPECT_EQ(rows[1], (std::vector<std::string>{"", "  zwei", "", "12.50", "0.000", "0", "13",
                                                 "0", "0", "True", ""}));
}

// The widths pick the column type as in the test above. A number beyond the column's range is held
// at the nearest limit, so for a SmallInt 1e9 becomes 32767 and -1e9 becomes -32767, not -32768.
// Text that is not a number as a whole gives 0, so "12abc" does not count as 12.
TEST_F(DbaseImportTest, NumbersOutsideTheColumnOrNoNumbersAtAll) {
    const struct {
        Field field;
        std::string text;
        std::string value;
    } cases[] = {
        {{"N", 'N', 2}, "-5", "0"},              // a Byte does not wrap to 251
        {{"N", 'N', 4}, "1e9", "32767"},
        {{"N", 'N', 4}, "-1e9", "-32767"},
        {{"N", 'N', 8}, "9e99", "2147483647"},
        {{"N", 'N', 8}, "-2.5", "-3"},           // halves away from zero
        {{"N", 'N', 8}, "1 2 3", "123"},         // blanks removed
        {{"N", 'N', 3}, "***", "0"},             // an overflow mark is no number
        {{"N", 'N', 5}, "12abc", "0"},
        {{"N", 'N', 5}, "nan", "0"},
        {{"N", 'N', 10, 2}, "**********", "0.00"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ImportOne(c.field, c.text), c.value) << c.text;
    }
}

// 2024 has a 29 February, 2023 has none, and there is no month 13. A bad date costs only its
// value: the row is still imported, or ImportOne would answer "<no row>".
TEST_F(DbaseImportTest, DatesThatDoNotExistStayEmpty) {
    for (const auto& [text, value] :
         {std::pair{"20240229", "29.02.2024"}, std::pair{"20241399", ""},
          std::pair{"20230229", ""}, std::pair{"2024-3-1", ""}, std::pair{"00000000", ""}}) {
        EXPECT_EQ(ImportOne({"D", 'D', 8}, text), value) << text;
    }
}

// Of the values tried, N, F and f give False; the others, even "?" and a blank field, give True,
// so an unset logical does not arrive as False.
TEST_F(DbaseImportTest, LogicalValues) {
    for (const auto& [text, value] :
         {std::pair{"T", "True"}, std::pair{"Y", "True"}, std::pair{"N", "False"},
          std::pair{"F", "False"}, std::pair{"f", "False"}, std::pair{"?", "True"},
          std::pair{"", "True"}}) {
        EXPECT_EQ(ImportOne({"L", 'L', 1}, text), value) << text;
    }
}

// B is the third field but the second column, so field numbers and column numbers part ways after
// a field of width 0.
TEST_F(DbaseImportTest, AnEmptyNumberFieldAddsNoColumn) {
    Table table;
    table.Fields = {{"A", 'C', 3}, {"LEER", 'N', 0}, {"B", 'N', 3}};
    table.Row({"abc", "", "42"});
    const auto rows = ImportRows(table);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"abc", "42"}));
}

TEST_F(DbaseImportTest, DescriptorsEndAtTheirEndMark) {
    Table table;
    table.Fields = {{"A", 'C', 3}};
    table.Row({"abc"});
    std::string bytes = table.Bytes();
    // A header 64 bytes longer than its one descriptor needs, the room after
    // the 0Dh filled with something that would read as a field.
    std::string padding(64, '\0');
    // The count of 5 makes the zero byte after JUNK part of the copy; without it the literal would
    // end before that byte.
    padding.replace(0, 5, "JUNK\0", 5);
    // Byte 11 of a descriptor is the field type. The import throws on X, so reading on past the
    // end mark could not go unnoticed.
    padding[11] = 'X';
    // 32 bytes of header, 32 of the one descriptor and the 0Dh make 65, so the padding lands
    // between the end mark and the first record.
    bytes.insert(65, padding);
    // Bytes 8 and 9 hold the header length, now 129. The row comes out right only if this length
    // locates the records while the 0Dh ends the fields.
    dbasetest::PutLE(bytes, 8, 65 + 64, 2);
    Write("alt.dbf", bytes);
    ASSERT_EQ(Import("alt", "Neu"), 0) << Message();
    const uint16_t slot = OpenRead("Neu");
    ASSERT_GT(slot, 0);
    EXPECT_EQ(Rows(slot), (std::vector<std::vector<std::string>>{{"abc"}}));
}

TEST_F(DbaseImportTest, RefusedFiles) {
    Table table;
    table.Fields = {{"A", 'C', 3}};
    table.Row({"abc"});

    EXPECT_EQ(Import("fehlt", "Neu"), 1);
    EXPECT_EQ(Message(), "Kann Datei \"fehlt.DBF\" nicht öffnen");

    table.Version = 0x04;
    Write("alt.dbf", table.Bytes());
    EXPECT_EQ(Import("alt", "Neu"), 129);
    EXPECT_FALSE(TableExists());

    table.Version = 0x03;
    Write("alt.dbf", table.Bytes());
    Write("Neu.dat", "nicht anfassen");
    EXPECT_EQ(Import("alt", "Neu"), 72);
    EXPECT_EQ(Read("Neu.dat"), "nicht anfassen");
    // Left in place, it would make the next import answer 72 again.
    std::filesystem::remove(dir.File("Neu.dat"));

    table.Fields = {{"A", 'C', 3}, {"B", 'X', 4}};
    // The record made above fits one field only and cannot stay under the new descriptors.
    table.Records.clear();
    table.Row({"abc", "1234"});
    Write("alt.dbf", table.Bytes());
    // An unknown field type leaves the import as an exception, not as a result code like the cases
    // above.
    try {
        Import("alt", "Neu");
        ADD_FAILURE() << "no exception";
    } catch (const zad::EZadException& e) {
        EXPECT_STREQ(e.what(), "Unknown field type in table: X");
    }
    EXPECT_FALSE(TableExists());
}

TEST_F(DbaseImportTest, DamagedHeadersFailBeforeAnyTableIsMade) {
    Table table;
    table.Fields = {{"A", 'C', 3}, {"B", 'N', 5}};
    table.Row({"abc", "1"});
    const std::string good = table.Bytes();
    const auto withLE = [&](size_t at, uint32_t value, int size) {
        std::string bytes = good;
        dbasetest::PutLE(bytes, at, value, size);
        return bytes;
    };
    // Two fields make a header of 32 + 2 * 32 + 1 = 97 bytes and a record of 1 + 3 + 5 = 9. The
    // cut at 20 therefore falls into the first 32 bytes, the cut at 70 into the second descriptor,
    // and a record length of 8 is one byte short.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"cut inside the header", good.substr(0, 20)},
        {"cut inside the descriptors", good.substr(0, 70)},
        {"header length below 33", withLE(8, 32, 2)},
        {"header length past the file", withLE(8, 5000, 2)},
        {"record length below its fields", withLE(10, 8, 2)},
    };
    for (const auto& c : cases) {
        Write("alt.dbf", c.bytes);
        EXPECT_EQ(Import("alt", "Neu"), 2) << c.what;
        EXPECT_EQ(LastError(), -2) << c.what;
        EXPECT_FALSE(TableExists()) << c.what;
    }
}

TEST_F(DbaseImportTest, AFileWithFewerRecordsThanItsCountLeavesNoTable) {
    Table table;
    table.Fields = {{"A", 'C', 3}};
    for (int i = 0; i < 5; ++i) table.Row({std::to_string(i)});
    std::string bytes = table.Bytes();
    // Bytes 4 to 7 hold the record count. Taken as a signed 32-bit number this one would be -16,
    // and a loop up to it would end at once with an empty table instead of an error.
    dbasetest::PutLE(bytes, 4, 0xFFFFFFF0u, 4);  // far beyond the file
    Write("alt.dbf", bytes);
    EXPECT_EQ(Import("alt", "Neu"), 2);
    EXPECT_EQ(Message(), "Fehler beim Lesen aus Datei \"alt.DBF\"");
    EXPECT_FALSE(TableExists());
    EXPECT_LE(session->FindRelation("Neu"), 0);

    // Cut in the middle of the third record.
    bytes = table.Bytes();
    // A record is the deletion flag and three characters, so 65 + 4 * 2 + 2 = 75 bytes keep two
    // whole records and half of the third, while the count still says 5.
    Write("alt.dbf", bytes.substr(0, 65 + 4 * 2 + 2));
    EXPECT_EQ(Import("alt", "Neu"), 2);
    EXPECT_FALSE(TableExists());
}

// ---- Memos --------------------------------------------------------------------------

class DbaseMemoImportTest : public DbaseImportTest {
protected:
    // Imports a one-field memo table, each record naming the block given.
    std::vector<std::string> Memos(uint8_t version, const std::string& memoName,
                                   const std::string& memoBytes,
                                   const std::vector<std::string>& fields) {
        Table table;
        table.Version = version;
        table.Fields = {{"NOTIZ", 'M', 10}};
        for (const std::string& f : fields) table.Row({f});
        Write(memoName, memoBytes);
        std::vector<std::string> memos;
        for (const auto& row : ImportRows(table)) memos.push_back(row.at(0));
        session->DeleteTable("Neu", {}, {}, 0);
        // A ".dbt" left behind would be found before the ".fpt" of a later call.
        std::filesystem::remove(dir.File(memoName));
        return memos;
    }
};

TEST_F(DbaseMemoImportTest, DbaseThreeMemosEndAtTheirMark) {
    Memo memo(Memo::kDbase3);
    // 60 + 1 + 39 = 100 characters with a single blank at position 61, the only place where the
    // line can be cut.
    const std::string line100 = std::string(60, 'a') + " " + std::string(39, 'b');
    const uint32_t a = memo.Add("Zeile 1\r\nZeile 2\nZeile 3");
    const uint32_t b = memo.Add(line100);
    // Longer than two blocks of 512 bytes, and without a blank to cut at.
    const uint32_t c = memo.Add(std::string(1200, 'x'));
    std::string bytes = memo.Bytes();
    // The last memo runs to the end of the file without its end mark.
    const uint32_t d = static_cast<uint32_t>(bytes.size() / 512);
    bytes += "Ende ohne Marke";
    const auto memos = Memos(0x83, "alt.dbt", bytes,
                             {std::to_string(a), std::to_string(b), std::to_string(c),
                              std::to_string(d), "0", "", "abc", "999999"});
    ASSERT_EQ(memos.size(), 8u);
    // LF is dropped; a line beyond 78 characters is cut at its last blank and
    // joined again with it, so its text comes back whole.
    EXPECT_EQ(memos[0], "Zeile 1\r\nZeile 2Zeile 3");
    EXPECT_EQ(memos[1], line100);
    EXPECT_EQ(memos[2], std::string(1200, 'x'));
    EXPECT_EQ(memos[3], "Ende ohne Marke");
    // Block 0, a blank field, no number, a block past the file: empty.
    for (size_t i = 4; i < 8; ++i) EXPECT_EQ(memos[i], "") << i;
}

TEST_F(DbaseMemoImportTest, DbaseFourMemosEndAtTheirLength) {
    Memo memo(Memo::kDbase4);
    const uint32_t a = memo.Add("genau zwanzig Zeiche");
    // The second argument is the length written into the block: 2 of the 4 characters, so only
    // "ku" may come back.
    const uint32_t b = memo.Add("kurz", 2);
    const auto memos =
        Memos(0x8B, "alt.dbt", memo.Bytes(), {std::to_string(a), std::to_string(b)});
    EXPECT_EQ(memos, (std::vector<std::string>{"genau zwanzig Zeiche", "ku"}));
}

TEST_F(DbaseMemoImportTest, FoxProMemosTakeTheirBlockSizeFromTheHeader) {
    const std::string big = std::string(69999, 'g') + "!";  // 70,000: beyond 16 bits
    // Each pair is the block size used for writing and the one the header states; a stated 0 has
    // to be read as 64.
    for (const auto& [size, header] : {std::pair{64, 64}, std::pair{128, 128}, std::pair{64, 0}}) {
        Memo memo(Memo::kFoxPro, size, header);
        const uint32_t a = memo.Add("FoxPro-Notiz");
        const uint32_t b = memo.Add(big);
        const uint32_t c = memo.Add("danach");
        // Only the ".fpt" lies there: the ".dbt" is tried first.
        const auto memos = Memos(0xF5, "alt.fpt", memo.Bytes(),
                                 {std::to_string(a), std::to_string(b), std::to_string(c), "0"});
        EXPECT_EQ(memos, (std::vector<std::string>{"FoxPro-Notiz", big, "danach", ""})) << size;
    }
}

TEST_F(DbaseMemoImportTest, AMemoLengthBeyondTheFileReadsWhatIsThere) {
    Memo memo(Memo::kFoxPro, 64);
    // The block claims 2147483647 bytes, the largest signed 32-bit number, so adding even the 8
    // bytes of its own header would overflow that type.
    const uint32_t a = memo.Add("abc", 0x7FFFFFFF);
    std::string bytes = memo.Bytes();
    // 512 bytes of file header, 8 of the block's header and the 3 characters.
    bytes.resize(512 + 8 + 3);  // the file ends right after "abc"
    EXPECT_EQ(Memos(0xF5, "alt.fpt", bytes, {std::to_string(a)}),
              std::vector<std::string>{"abc"});
}

// ---- Progress -----------------------------------------------------------------------

TEST_F(DbaseImportTest, ProgressRhythmAndAbort) {
    Table table;
    table.Fields = {{"A", 'C', 3}};
    for (int i = 0; i < 19; ++i) table.Row({std::to_string(i)});
    Write("alt.dbf", table.Bytes());
    std::vector<std::pair<int32_t, int32_t>> calls;
    const auto record = [&](int32_t done, int32_t total) -> int16_t {
        calls.emplace_back(done, total);
        return 0;
    };
    ASSERT_EQ(Import("alt", "Neu", 3, record), 0);
    // One call for each of the 19 records and a closing one that repeats (19, 19).
    ASSERT_EQ(calls.size(), 20u);
    for (int32_t i = 0; i < 19; ++i) EXPECT_EQ(calls[i], std::make_pair(i + 1, 19));
    EXPECT_EQ(calls.back(), std::make_pair(19, 19));
    ASSERT_EQ(session->DeleteTable("Neu", {}, {}, 0), 0);

    // 100 records: every fifth.
    table.Records.clear();
    for (int i = 0; i < 100; ++i) table.Row({std::to_string(i)});
    Write("alt.dbf", table.Bytes());
    calls.clear();
    ASSERT_EQ(Import("alt", "Neu", 3, record), 0);
    // 100 / 5 = 20 calls and the closing one.
    ASSERT_EQ(calls.size(), 21u);
    EXPECT_EQ(calls[0], std::make_pair(5, 100));
    EXPECT_EQ(calls[19], std::make_pair(100, 100));
    ASSERT_EQ(session->DeleteTable("Neu", {}, {}, 0), 0);

    const auto stopAt = [](int32_t at) {
        return [at](int32_t done, int32_t) -> int16_t { return done == at ? 1 : 0; };
    };
    // An answer other than 0 stops the import. 100 is the last record, and even there the whole
    // table is thrown away. A table left by one round would make the next answer 72 instead of
    // 114.
    for (int32_t at : {5, 50, 100}) {
        EXPECT_EQ(Import("alt", "Neu", 3, stopAt(at)), 114) << at;
        EXPECT_EQ(LastError(), -114);
        EXPECT_FALSE(TableExists()) << at;
        EXPECT_LE(session->FindRelation("Neu"), 0);
    }
}

// At level 1 texts and memos are converted from code page 850 to 1252: 84h becomes E4h, 81h
// becomes FCh and E1h becomes DFh. The first test, which names no level, gets its FCh back
// unchanged.
TEST_F(DbaseImportTest, LevelOneTablesReadCodePage850) {
    Memo memo(Memo::kDbase3);
    // The literal is split because "e" is a hex digit and would be read as part of the escape
    // before it.
    const uint32_t block = memo.Add("Gr\x81\xE1" "e");  // "Grüße" in code page 850
    Table table;
    table.Version = 0x83;
    table.Fields = {{"NAME", 'C', 10}, {"NOTIZ", 'M', 10}};
    table.Row({"\x84pfel", std::to_string(block)});  // "äpfel"
    Write("alt.dbt", memo.Bytes());
    Write("alt.dbf", table.Bytes());
    ASSERT_EQ(Import("alt", "Neu", 1), 0) << Message();
    const uint16_t slot = OpenRead("Neu");
    ASSERT_GT(slot, 0);
    EXPECT_EQ(session->GetRelation(slot)->GetTableLevel(), 1);
    EXPECT_EQ(Rows(slot), (std::vector<std::vector<std::string>>{
                              {"\xE4pfel", "Gr\xFC\xDF" "e"}}));
}

}  // namespace
