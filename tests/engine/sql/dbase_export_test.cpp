// Exporting tables to dBase III files: header, type mapping, field texts,
// names, memos, progress, and what the format cannot hold.

#include <string>
#include <vector>

#include "engine/language/services.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/sql/dbase_fixture.h"
#include "tests/support/german_locale.h"

namespace {

using dbasetest::GetLE;
using sessiontest::Spec;

// A field descriptor as the file holds it.
struct Descriptor {
    std::string Name;
    char Type;
    int Length;
    int Decimals;
    // Memberwise equality lets EXPECT_EQ compare whole descriptor lists, so name, type, length,
    // decimals and order are checked together.
    bool operator==(const Descriptor&) const = default;
};
// gtest finds this by argument-dependent lookup and prints a failed descriptor as readable text,
// for example "NR N 10 0".
std::ostream& operator<<(std::ostream& out, const Descriptor& d) {
    return out << d.Name << " " << d.Type << " " << d.Length << " " << d.Decimals;
}

// The parts of an exported file.
struct DbfFile {
    explicit DbfFile(std::string b) : bytes(std::move(b)) {}
    // The three numbers are little-endian at fixed offsets. GetLE reads with at(), so a file that
    // is missing or too short throws std::out_of_range here.
    uint32_t Count() const { return GetLE(bytes, 4, 4); }
    uint32_t HeaderLength() const { return GetLE(bytes, 8, 2); }
    uint32_t RecordLength() const { return GetLE(bytes, 10, 2); }
    std::vector<Descriptor> Fields() const {
        std::vector<Descriptor> fields;
        // Steps through the 32-byte descriptors and stops before the closing 0Dh. With two fields
        // the header is 97 bytes: d takes 32 and 64, and at 96 the test 97 < 97 fails.
        for (size_t d = 32; d + 1 < HeaderLength(); d += 32) {
            const std::string name = bytes.substr(d, 11);
            // The name ends at its first NUL, or takes the full 11 bytes without one. Going
            // through uint8_t keeps a length of 255 from turning into -1 where char is signed.
            fields.push_back({name.substr(0, name.find('\0')), bytes[d + 11],
                              static_cast<uint8_t>(bytes[d + 16]),
                              static_cast<uint8_t>(bytes[d + 17])});
        }
        return fields;
    }
    // Records count from 1, and the result includes the leading flag byte. With a 97-byte header
    // and 24-byte records, record 2 starts at 97 + 24 = 121.
    std::string Record(uint32_t k) const {
        return bytes.substr(HeaderLength() + (k - 1) * RecordLength(), RecordLength());
    }
    std::string bytes;
};

class DbaseExportTest : public dbasetest::DbaseFixture {
protected:
    // The target is given as aus.txt but aus.dbf is read, so the export has to replace the
    // extension. With columns left at 0 the whole table is exported. A failed export is only
    // recorded, because ASSERT cannot be used in a function that returns a value.
    DbfFile Exported(const std::string& table, int32_t columns = 0) {
        EXPECT_EQ(Export(table, "aus.txt", columns), 0) << Message();
        return DbfFile(Read("aus.dbf"));
    }
};

TEST_F(DbaseExportTest, HeaderOfATableWithoutMemos) {
    MakeTable("Kunden", {Spec("Name", zad::kColumnString, 12), Spec("Nr", zad::kColumnLongInt)},
              {{"Meier", "7"}, {"Schulz", "-12"}});
    const DbfFile file = Exported("Kunden");
    // Without a memo column there is no memo file, and the version byte is 03h instead of 83h.
    EXPECT_FALSE(Exists("aus.dbt"));
    ASSERT_GE(file.bytes.size(), 32u);
    // The expected date is a constant, so the date the export stamps must not follow the real
    // clock.
    EXPECT_EQ(file.bytes.substr(0, 4), std::string("\x03\x5A\x06\x1A", 4));  // 03h, 90, 6, 26
    EXPECT_EQ(file.Count(), 2u);
    // 32 bytes of file header, 32 for each of the two descriptors and one for the closing 0Dh make
    // 97.
    EXPECT_EQ(file.HeaderLength(), 32u * 2 + 33);
    // One flag byte, 12 for the text and 11 for the long integer: 24 bytes.
    EXPECT_EQ(file.RecordLength(), 1u + 12 + 11);
    EXPECT_EQ(file.bytes.substr(12, 20), std::string(20, '\0'));
    EXPECT_EQ(file.bytes[file.HeaderLength() - 1], '\x0D');
    // The flag byte holds position 0 of a record, so Name starts at 1 and Nr at 1 + 12 = 13.
    EXPECT_EQ(GetLE(file.bytes, 32 + 12, 4), 1u);  // field positions from 1
    EXPECT_EQ(GetLE(file.bytes, 64 + 12, 4), 13u);
    // Texts stand on the left and numbers on the right of their fields: the 7 follows ten blanks
    // in its 11 characters.
    EXPECT_EQ(file.Record(1), " Meier       " + std::string(10, ' ') + "7");
    EXPECT_EQ(file.Record(2), " Schulz      " + std::string(8, ' ') + "-12");
    EXPECT_EQ(file.bytes.size(), file.HeaderLength() + 2 * file.RecordLength() + 1);
    EXPECT_EQ(file.bytes.back(), '\x1A');

    // An empty table: the header and its closing 1Ah.
    MakeTable("Leer", {Spec("Name", zad::kColumnString, 5)}, {});
    // The same target is written a second time, so the export must replace the longer file left by
    // the first table.
    const DbfFile empty = Exported("Leer");
    EXPECT_EQ(empty.Count(), 0u);
    EXPECT_EQ(empty.bytes.size(), 32u + 32 + 1 + 1);
    EXPECT_EQ(empty.bytes.back(), '\x1A');
}

TEST_F(DbaseExportTest, EveryColumnTypeAndItsText) {
    // Every column takes NULL.
    zad::TZadFieldSpecList specs = {
        Spec("Zeichen", zad::kColumnChar),
        Spec("Text", zad::kColumnString, 8),
        Spec("Breit", zad::kColumnWideString, 6),
        Spec("Klein", zad::kColumnSmallInt),
        Spec("Preis", zad::kColumnFloat, 2),
        Spec("Stufe", zad::kColumnByte),
        Spec("Aktiv", zad::kColumnBoolean),
        Spec("Datum", zad::kColumnDate),
        Spec("Notiz", zad::kColumnMemo),
        Spec("Farbe", zad::kColumnEnum, 0, u"rot,gelb,blau"),
        Spec("Bild", zad::kColumnBlob),
        Spec("Zeit", zad::kColumnTime),
        Spec("Menge", zad::kColumnLongInt),
        Spec("Stempel", zad::kColumnTimeStamp),
        Spec("Riesig", zad::kColumnHugeInt),
        Spec("Kennung", zad::kColumnGuid),
        Spec("Lang", zad::kColumnWideMemo),
    };
    // The assignment replaces the flags Spec set. Without the nullable flag the second row, whose
    // empty texts MakeTable leaves unset, could not be relied on to post.
    for (auto& spec : specs) spec.Flags = zad::kColumnFlagNullable;
    MakeTable("Alles", specs,
              {{"x", "Text", "breit", "-123", "1234.5", "200", "True", "15.03.2024", "Notiz",
                "gelb", "", "08:30", "-7654321", "01.02.2003_04:05:06", "-9000000000000000000",
                "{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "Wide"},
               {"", "", "", "", "", "", "False", "", "", "", "", "", "", "", "", "", ""}});
    const DbfFile file = Exported("Alles");
    // Names are written in capitals. The 2 of the Float column becomes its decimals in a field of
    // 15, and a time stamp becomes a plain date field, so its time of day is lost.
    const std::vector<Descriptor> expected = {
        {"ZEICHEN", 'C', 1, 0},  {"TEXT", 'C', 8, 0},    {"BREIT", 'C', 6, 0},
        {"KLEIN", 'N', 6, 0},    {"PREIS", 'N', 15, 2},  {"STUFE", 'N', 3, 0},
        {"AKTIV", 'L', 1, 0},    {"DATUM", 'D', 8, 0},   {"NOTIZ", 'M', 10, 0},
        {"FARBE", 'C', 40, 0},   {"BILD", 'C', 9, 0},    {"ZEIT", 'C', 5, 0},
        {"MENGE", 'N', 11, 0},   {"STEMPEL", 'D', 8, 0}, {"RIESIG", 'N', 20, 0},
        {"KENNUNG", 'C', 38, 0}, {"LANG", 'M', 10, 0},
    };
    EXPECT_EQ(file.Fields(), expected);
    // 83h is the version byte of a dBase III file with memos; Notiz and Lang are the two memo
    // columns here.
    EXPECT_EQ(file.bytes[0], '\x83');
    ASSERT_EQ(file.Count(), 2u);

    // The fields of the records, in order.
    const auto fields = [&](uint32_t k) {
        std::vector<std::string> texts;
        const std::string record = file.Record(k);
        // Starts behind the flag byte and cuts by the expected lengths, not the file's own. These
        // add up to 199, so a record of this table has 200 bytes.
        size_t at = 1;
        for (const Descriptor& d : expected) {
            texts.push_back(record.substr(at, static_cast<size_t>(d.Length)));
            at += static_cast<size_t>(d.Length);
        }
        EXPECT_EQ(record[0], ' ');
        return texts;
    };
    // The text must not be longer than n: the unsigned difference would wrap and the string
    // constructor would throw.
    const auto pad = [](std::string s, size_t n) { return s + std::string(n - s.size(), ' '); };
    // Memo fields hold block numbers handed out record by record in column order: Notiz gets 1 and
    // Lang 2, then 3 and 4 in the next record. The huge integer fills its 20 characters exactly.
    EXPECT_EQ(fields(1), (std::vector<std::string>{
                             "x", "Text    ", "breit ", "  -123", "        1234.50", "200", "T",
                             "20240315", "         1", pad("gelb", 40), pad("", 9), "08:30",
                             "   -7654321", "20030201", "-9000000000000000000",
                             "{12345678-9ABC-DEF0-1234-56789ABCDEF0}", "         2"}));
    // NULLs: blanks, except a Boolean ("False" is F, anything else T) and the
    // memos, which still take a block each.
    EXPECT_EQ(fields(2), (std::vector<std::string>{
                             " ", pad("", 8), pad("", 6), pad("", 6), pad("", 15), pad("", 3),
                             "F", pad("", 8), "         3", pad("", 40), pad("", 9), pad("", 5),
                             pad("", 11), pad("", 8), pad("", 20), pad("", 38), "         4"}));
}

TEST_F(DbaseExportTest, RecordIdsLinksAndRelations) {
    // Both rows are empty, so MakeTable posts two records without setting a field. The 2 expected
    // below as the second record's Nr is therefore given by the engine. Verweis and Bezug point
    // back to this same table.
    MakeTable("Ids",
              {Spec("Nr", zad::kColumnRecordId, 1), Spec("Verweis", zad::kColumnLink, 0, u"Ids"),
               Spec("Bezug", zad::kColumnRelation, 0, u"Ids")},
              {{}, {}});
    const DbfFile file = Exported("Ids");
    EXPECT_EQ(file.Fields(), (std::vector<Descriptor>{
                                 {"NR", 'N', 10, 0}, {"VERWEIS", 'N', 10, 0}, {"BEZUG", 'C', 255, 0}}));
    ASSERT_EQ(file.Count(), 2u);
    // Eleven characters: the flag byte and the ten of Nr, with the number on the right.
    EXPECT_EQ(file.Record(2).substr(0, 11), "          2");
    // No link is 0; a Relation column has no display text.
    EXPECT_EQ(file.Record(2).substr(11), "         0" + std::string(255, ' '));
}

TEST_F(DbaseExportTest, ColumnNamesAndColumnCount) {
    // The literals are split after the hex escape because a following e would be read as another
    // hex digit.
    MakeTable("Namen",
              {Spec("Gr\xF6\xDF" "e", zad::kColumnLongInt), Spec("Kundennummer1", zad::kColumnLongInt),
               Spec("Kundennummer2", zad::kColumnLongInt), Spec("Kundennummer3", zad::kColumnLongInt),
               Spec("Stra\xDF" "e-Nr", zad::kColumnLongInt)},
              {{"1", "2", "3", "4", "5"}});
    std::vector<std::string> names;
    for (const Descriptor& d : Exported("Namen").Fields()) names.push_back(d.Name);
    // Umlauts and sharp s are spelled out and the hyphen is dropped. Names are cut to ten
    // characters; when the cut name is already taken, it is shortened to eight to make room for a
    // suffix, so KUNDENNUMM is followed by KUNDENNU_1.
    EXPECT_EQ(names, (std::vector<std::string>{"GROESSE", "KUNDENNUMM", "KUNDENNU_1", "KUNDENNU_2",
                                               "STRASSENR"}));
    // The names being unique, the file imports.
    ASSERT_EQ(Import("aus", "Wieder"), 0) << Message();

    // A count of 2 keeps the first two columns, and the record shrinks with them to 1 + 11 + 11 =
    // 23 bytes.
    const DbfFile two = Exported("Namen", 2);
    EXPECT_EQ(two.Fields().size(), 2u);
    EXPECT_EQ(two.RecordLength(), 1u + 11 + 11);
    EXPECT_EQ(two.Record(1), " " + std::string(10, ' ') + "1" + std::string(10, ' ') + "2");
    // More columns than the table has: all of them.
    EXPECT_EQ(Exported("Namen", 9).Fields().size(), 5u);
}

TEST_F(DbaseExportTest, LevelOneTablesWriteCodePage850) {
    // The last argument makes a table of level 1; MakeTable otherwise uses 5. The texts go in as
    // ANSI bytes, and the conversion must reach both the record and the memo file.
    MakeTable("Alt", {Spec("Name", zad::kColumnString, 6), Spec("Notiz", zad::kColumnMemo)},
              {{"\xE4pfel", "Gr\xFC\xDF" "e"}}, 1);
    const DbfFile file = Exported("Alt");
    EXPECT_EQ(file.Record(1).substr(1, 6), "\x84pfel ");
    // The first memo starts at byte 512, behind block 0. Its five characters change to code page
    // 850 (FCh to 81h, DFh to E1h) before the 1Ah that ends them.
    EXPECT_EQ(Read("aus.dbt").substr(512, 6), "Gr\x81\xE1" "e\x1A");
}

TEST_F(DbaseExportTest, MemoBlocks) {
    // 300 + 2 + 298 = 600 bytes, enough to run over the end of one 512-byte block.
    const std::string long600 = std::string(300, 'a') + "\r\n" + std::string(298, 'b');
    // A line of 300 characters whose 256th is a blank: wrapped there, the
    // blank written back.
    const std::string wrapped = std::string(255, 'w') + " " + std::string(44, 'v');
    // The empty text leaves the second record's memo NULL, so its block shows that NULL memos take
    // one too.
    MakeTable("Memos", {Spec("Notiz", zad::kColumnMemo)},
              {{long600}, {""}, {wrapped}, {"kurz\nzeile"}});
    const DbfFile file = Exported("Memos");
    const std::string memo = Read("aus.dbt");
    // 600 bytes take blocks 1 and 2, the empty memo block 3, the wrapped one
    // block 4, the last block 5; block 0 names block 6.
    ASSERT_EQ(memo.size(), 6u * 512);
    // Block 0 starts with the number of the next free block, which is also the number of blocks in
    // the file.
    EXPECT_EQ(GetLE(memo, 0, 4), 6u);
    EXPECT_EQ(memo.substr(4, 508), std::string(508, '\0'));
    EXPECT_EQ(memo.substr(512, 600), long600);
    // The first memo ends at 512 + 600 = 1112; the other 424 bytes of its two blocks are filled
    // with 1Ah.
    EXPECT_EQ(memo.substr(1112, 424), std::string(424, '\x1A'));
    EXPECT_EQ(memo.substr(3 * 512, 512), std::string(512, '\x1A'));
    EXPECT_EQ(memo.substr(4 * 512, 300), wrapped);
    // A bare line feed is written as a carriage return and line feed: 4 + 2 + 5 characters and two
    // end marks make 13.
    EXPECT_EQ(memo.substr(5 * 512, 13), "kurz\r\nzeile\x1A\x1A");
    std::vector<std::string> blocks;
    for (uint32_t k = 1; k <= 4; ++k) blocks.push_back(file.Record(k).substr(1));
    EXPECT_EQ(blocks, (std::vector<std::string>{"         1", "         3", "         4",
                                                "         5"}));
}

TEST_F(DbaseExportTest, ProgressRhythmAndAbort) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 19; ++i) rows.push_back({std::to_string(i), "Notiz"});
    MakeTable("Neunzehn", {Spec("Nr", zad::kColumnLongInt), Spec("Notiz", zad::kColumnMemo)}, rows);
    std::vector<std::pair<int32_t, int32_t>> calls;
    ASSERT_EQ(Export("Neunzehn", "aus", 0,
                     [&](int32_t done, int32_t total) -> int16_t {
                         calls.emplace_back(done, total);
                         return 0;
                     }),
              0);
    // 19 calls for the records and one closing call that repeats (19, 19). This must be an ASSERT
    // because the loop below indexes the list.
    ASSERT_EQ(calls.size(), 20u);
    for (int32_t i = 0; i < 19; ++i) EXPECT_EQ(calls[i], std::make_pair(i + 1, 19));
    EXPECT_EQ(calls.back(), std::make_pair(19, 19));
    // The table was not open before: it is closed again.
    EXPECT_LE(session->FindRelation("Neunzehn"), 0);

    // The complete export above left both files. They are removed so that the checks below see
    // only what an aborted export leaves.
    std::filesystem::remove(dir.File("aus.dbf"));
    std::filesystem::remove(dir.File("aus.dbt"));
    // Aborts at the first record, in the middle and at the last. Any of them must return 114, set
    // the last error to its negative and leave neither file, even when all 19 records have been
    // handled.
    for (int32_t at : {1, 10, 19}) {
        EXPECT_EQ(Export("Neunzehn", "aus", 0,
                         [at](int32_t done, int32_t) -> int16_t { return done == at ? 1 : 0; }),
                  114);
        EXPECT_EQ(LastError(), -114);
        EXPECT_FALSE(Exists("aus.dbf")) << at;
        EXPECT_FALSE(Exists("aus.dbt")) << at;
    }
}

TEST_F(DbaseExportTest, AnOpenTableStaysOpen) {
    MakeTable("Offen", {Spec("Nr", zad::kColumnLongInt)}, {{"1"}});
    const int16_t slot = Open("Offen");
    ASSERT_GT(slot, 0);
    EXPECT_EQ(Export("Offen", "aus"), 0);
    // The export has to work with the slot already open and must neither close nor move it.
    EXPECT_EQ(session->FindRelation("Offen"), slot);
    // The exact code for a missing table is left open; only its sign and the matching negative
    // last error are fixed.
    const int16_t missing = Export("Fehlt", "aus");
    EXPECT_GT(missing, 0);
    EXPECT_EQ(LastError(), -missing);
}

TEST_F(DbaseExportTest, WhatDoesNotFitTheFormat) {
    // A text longer than a field holds, and a record longer than 65,535.
    MakeTable("Breit", {Spec("Text", zad::kColumnString, 300)}, {{"x"}});
    // The descriptor has a single byte for the length, so 300 cannot be stored. The refusal must
    // come without leaving a file.
    EXPECT_EQ(Export("Breit", "aus"), 152);
    EXPECT_EQ(Message(), "DBase III-Dateien können diese Datenstruktur nicht aufnehmen");
    EXPECT_FALSE(Exists("aus.dbf"));
    // 120 texts of 255 and 880 enumerations (one byte each in the table,
    // 40 characters in the file): 65,801 bytes a record.
    zad::TZadFieldSpecList many;
    // No single field is longer than 255, and a header of 32 * 1000 + 33 = 32,033 bytes would
    // still fit its two-byte length. The record length does not.
    for (int i = 0; i < 1000; ++i) {
        const std::string name = "T" + std::to_string(i);
        many.push_back(i < 120 ? Spec(name.c_str(), zad::kColumnString, 255)
                               : Spec(name.c_str(), zad::kColumnEnum, 0, u"ja,nein"));
    }
    // The table has no rows, so the refusal has to come from the structure alone.
    MakeTable("Viele", many, {});
    EXPECT_EQ(Export("Viele", "aus"), 152);
    EXPECT_FALSE(Exists("aus.dbf"));

    // A number wider than its field is no number at all, not a cut one.
    MakeTable("Zahlen", {Spec("Wert", zad::kColumnFloat, 2)},
              {{"1e20"}, {"-999999999999.99"}, {"999999999999.99"}});
    const DbfFile file = Exported("Zahlen");
    // The field has 15 characters. 1e20 needs more, -999999999999.99 needs 16 because of its sign,
    // and 999999999999.99 fits exactly.
    EXPECT_EQ(file.Record(1), " ***************");
    EXPECT_EQ(file.Record(2), " ***************");
    EXPECT_EQ(file.Record(3), " 999999999999.99");
}

// A program on a German desktop (printf writing a decimal comma) exports the
// dBase format's point all the same.
TEST_F(DbaseExportTest, NumbersKeepTheirPointUnderAGermanLocale) {
    // The table is filled before the locale object exists, so reading these texts does not depend
    // on the German decimal comma; only the export runs after it.
    MakeTable("Zahlen", {Spec("Wert", zad::kColumnFloat, 2)}, {{"1234.5"}, {"-0.25"}});
    testsupport::GermanLocale deutsch;
    // If the locale could not be set, the test must fail here, since the checks below would then
    // prove nothing about the comma.
    ASSERT_TRUE(deutsch.Gesetzt());
    const DbfFile file = Exported("Zahlen");
    EXPECT_EQ(file.Record(1), "         1234.50");
    EXPECT_EQ(file.Record(2), "           -0.25");
}

}  // namespace
