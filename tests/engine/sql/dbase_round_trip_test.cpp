// A table of every type the export writes goes out to a dBase file and comes
// back into a new table; every row is compared, the differences the two type
// mappings make spelled out below. Then the same through the language's
// built-ins on the local session.

#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/storage/zad_variant.h"
#include "tests/engine/sql/dbase_fixture.h"
#include "tests/support/run_source.h"

namespace {

using sessiontest::Spec;

// Fills a table with a column of each listed type, reads it back as display texts, sends it
// through a dBase file into the table "Zurueck" and compares the two. The expected texts start
// from the first table as read, not from RowOf, so both sides have passed through the same
// formatting; Returned then applies what the mappings change. The enum, AllTypes, RowOf and the
// type list in ExpectReturned belong together by position, so a new column has to go into all four
// at the same place.
constexpr int kRows = 10000;

enum Col {
    kChar, kText, kWide, kSmall, kPrice, kByte, kFlag, kDate, kNote, kColour, kBlob, kTime,
    kCount, kStamp, kHuge, kGuid, kWideNote, kColumns
};

// Every column takes NULL.
zad::TZadFieldSpecList AllTypes() {
    zad::TZadFieldSpecList specs = {Spec("Zeichen", zad::kColumnChar),        Spec("Text", zad::kColumnString, 20),
            Spec("Breit", zad::kColumnWideString, 12), Spec("Klein", zad::kColumnSmallInt),
            Spec("Preis", zad::kColumnFloat, 2),       Spec("Stufe", zad::kColumnByte),
            Spec("Aktiv", zad::kColumnBoolean),        Spec("Datum", zad::kColumnDate),
            Spec("Notiz", zad::kColumnMemo),           Spec("Farbe", zad::kColumnEnum, 0, u"rot,gelb,blau"),
            Spec("Bild", zad::kColumnBlob),            Spec("Zeit", zad::kColumnTime),
            Spec("Menge", zad::kColumnLongInt),        Spec("Stempel", zad::kColumnTimeStamp),
            Spec("Riesig", zad::kColumnHugeInt),       Spec("Kennung", zad::kColumnGuid),
            Spec("Lang", zad::kColumnWideMemo)};
    // RowOf leaves fields empty in each column for some rows, so no column may refuse NULL.
    for (auto& spec : specs) spec.Flags = zad::kColumnFlagNullable;
    return specs;
}

// Row i as texts; every seventh field (by row and column) is NULL.
std::vector<std::string> RowOf(int i) {
    // Fixed arithmetic gives the same rows in each run: for i = 1 and k = 1 it is 112648 % 100000
    // = 12648. With 10000 rows the products stay within int.
    const auto n = [&](int k) { return std::to_string((i * 7919 + k * 104729) % 100000); };
    // Klein starts at -32767, and Riesig starts at -4000000000, outside 32 bits, hence int64_t.
    // Each fifth memo has 300 to 995 characters before its line break, so some pass a block of 512
    // bytes. Days stop at 28 so that each date exists.
    std::vector<std::string> row = {
        std::string(1, static_cast<char>('a' + i % 26)),
        "Kunde " + n(1),
        "W" + n(2),
        std::to_string(i % 65535 - 32767),
        n(3) + "." + std::to_string(10 + i % 90),
        std::to_string(i % 256),
        i % 3 == 0 ? "False" : "True",
        std::to_string(1 + i % 28) + "." + std::to_string(1 + i % 12) + "." +
            std::to_string(1950 + i % 100),
        i % 5 == 0 ? std::string(300 + i % 700, static_cast<char>('A' + i % 26)) + "\r\nEnde"
                   : "Notiz " + n(4),
        i % 3 == 0 ? "rot" : i % 3 == 1 ? "gelb" : "blau",
        "",
        std::to_string(i % 24) + ":" + std::to_string(i % 60),
        std::to_string((i * 48271) % 2000000000 - 1000000000),
        std::to_string(1 + i % 28) + ".06.2001_13:14:15",
        std::to_string(int64_t{i} * 1000003 - 4000000000LL),
        "{" + std::string(8, "0123456789ABCDEF"[i % 16]) + "-1234-5678-9ABC-DEF012345678}",
        "Breite Notiz " + n(5),
    };
    for (size_t c = 0; c < row.size(); ++c) {
        // Row 0 loses columns 0, 7 and 14, row 1 loses column 13, and so on, so the gaps move
        // through the columns. The flag is left out here and has its own rhythm below.
        if ((i + static_cast<int>(c)) % 7 == 0 && c != kFlag) row[c].clear();
    }
    if (i % 11 == 0) row[kFlag].clear();
    return row;
}

// What a column's display text comes back as after the round trip.
std::string Returned(int column, const std::string& text) {
    // Taking substr from position 0 also works on an empty text, so a NULL time or stamp stays
    // empty, while NULL numbers come back as 0.
    switch (column) {
        case kSmall:
        case kByte:
            return text.empty() ? "0" : text;  // NULL numbers become 0
        case kPrice:
            return text.empty() ? "0.00" : text;
        case kCount:
        case kHuge:
            return text.empty() ? "0" : text;  // into a Float without decimals
        case kFlag:
            return text.empty() ? "True" : text;  // a NULL Boolean is written T
        case kTime:
            return text.substr(0, 5);  // "hh:mm" text
        case kStamp:
            return text.substr(0, 10);  // the date alone
        default:
            return text;  // texts, Enum and GUID as text, dates and memos whole
    }
}

class DbaseRoundTripTest : public dbasetest::DbaseFixture {
protected:
    std::vector<std::vector<std::string>> Table(const std::string& name) {
        const uint16_t slot = OpenRead(name);
        EXPECT_GT(slot, 0) << name;
        if (slot == 0) return {};
        auto rows = Rows(slot);
        session->CloseRelation(slot, true, true);
        return rows;
    }
    void ExpectReturned(const std::vector<std::vector<std::string>>& before,
                        const std::string& name) {
        const uint16_t slot = OpenRead(name);
        ASSERT_GT(slot, 0);
        zad::TZadRelation& relation = *session->GetRelation(slot);
        // A dBase number carries only its width and decimals, and the import chooses by these, so
        // numbers can return in another type: Klein as LongInt, Stufe as SmallInt, Menge and
        // Riesig as Float.
        const std::vector<int> types = {
            zad::kColumnChar,   zad::kColumnString,  zad::kColumnString,  zad::kColumnLongInt,
            zad::kColumnFloat,  zad::kColumnSmallInt, zad::kColumnBoolean, zad::kColumnDate,
            zad::kColumnMemo,   zad::kColumnString,  zad::kColumnString,  zad::kColumnString,
            zad::kColumnFloat,  zad::kColumnDate,    zad::kColumnFloat,   zad::kColumnString,
            zad::kColumnMemo};
        ASSERT_EQ(relation.GetColumnCount(), kColumns);
        for (int c = 0; c < kColumns; ++c) {
            // The enum counts from 0, the relation's columns from 1.
            EXPECT_EQ(relation.GetColumnType(c + 1), types[static_cast<size_t>(c)]) << c;
        }
        const auto after = Rows(slot);
        session->CloseRelation(slot, true, true);
        // This has to end the check, since the loop below indexes after by the rows of before.
        ASSERT_EQ(after.size(), before.size());
        int differing = 0;
        // The limit is tested once per row, so the row in which the fifth difference turns up is
        // still compared to its end.
        for (size_t r = 0; r < before.size() && differing < 5; ++r) {
            for (int c = 0; c < kColumns; ++c) {
                const std::string expected = Returned(c, before[r][static_cast<size_t>(c)]);
                if (after[r][static_cast<size_t>(c)] == expected) continue;
                ++differing;
                ADD_FAILURE() << "row " << r << " column " << c << ": "
                              << after[r][static_cast<size_t>(c)] << " != " << expected;
            }
        }
    }

    // Runs the language text for the slot's table; the run's error.
    int16_t Run(std::u16string_view source, uint16_t table) {
        zad::TZadVariant value;
        return testsupport::RunSource(*session->GetServices(), source, table, value);
    }
};

TEST_F(DbaseRoundTripTest, EveryTypeComesBackAsItsMappingSays) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < kRows; ++i) rows.push_back(RowOf(i));
    MakeTable("Alles", AllTypes(), rows);
    const auto before = Table("Alles");
    // Without this, two empty tables would pass as equal.
    ASSERT_EQ(before.size(), static_cast<size_t>(kRows));
    ASSERT_EQ(Export("Alles", "alles.dbf"), 0) << Message();
    ASSERT_EQ(Import("alles", "Zurueck"), 0) << Message();
    ExpectReturned(before, "Zurueck");
}

TEST_F(DbaseRoundTripTest, ThroughTheBuiltIns) {
    std::vector<std::vector<std::string>> rows;
    for (int i = 0; i < 50; ++i) rows.push_back(RowOf(i));
    MakeTable("Alles", AllTypes(), rows);
    const auto before = Table("Alles");
    // Table has closed its slot again. This one stays open for the built-ins, and its number goes
    // into the source text as their argument.
    const int16_t slot = Open("Alles");
    ASSERT_GT(slot, 0);
    const std::u16string table = rtl::AnsiToWide(std::to_string(slot));
    // The ".txt" gives way to ".dbf" and ".dbt". A last argument of 0 exports all columns, which
    // ExpectReturned confirms by their count.
    ASSERT_EQ(Run(u"DatToDbf(" + table + u", \"ueber.txt\", 0)", static_cast<uint16_t>(slot)), 0)
        << Message();
    EXPECT_TRUE(Exists("ueber.dbf"));
    EXPECT_TRUE(Exists("ueber.dbt"));
    ASSERT_EQ(Run(u"DbfToDat(\"ueber\", \"Zurueck\")", static_cast<uint16_t>(slot)), 0)
        << Message();
    ExpectReturned(before, "Zurueck");

    // The import refused: a silent stop, the import's error recorded.
    EXPECT_NE(Run(u"DbfToDat(\"ueber\", \"Zurueck\")", static_cast<uint16_t>(slot)), 0);
    EXPECT_EQ(LastError(), -72);
    // Two columns only.
    ASSERT_EQ(Run(u"DatToDbf(" + table + u", \"zwei\", 2)", static_cast<uint16_t>(slot)), 0)
        << Message();
    // Two descriptors of 32 bytes, the 32 bytes before them and the end mark make 97, so the
    // header length shows how many columns went out.
    EXPECT_EQ(dbasetest::GetLE(Read("zwei.dbf"), 8, 2), 32u * 2 + 33);
}

}  // namespace
