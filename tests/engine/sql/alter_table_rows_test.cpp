// Rebuilding a table of 10,000 rows: every row comes over with its values
// converted, the indexes and the full-text index follow their renamed
// columns, and a rebuild that would lose rows leaves the table as it was.

#include <filesystem>
#include <fstream>
#include <map>

#include "engine/language/fulltext_result.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/index_file.h"
#include "engine/storage/named_defs.h"
#include "tests/engine/sql/local_session_fixture.h"

namespace sessiontest {
namespace {

using zad::kColumnBlob;
using zad::kColumnFloat;
using zad::kColumnLongInt;
using zad::kColumnRecordId;
using zad::kColumnString;
using zad::TZadTable;

// Shared by the tests that need a long copy. Rows are numbered from 1, so this is also the number
// of the last record.
constexpr int kRows = 10000;

// Fill builds the source table and keeps a byte image of its files, Alter rebuilds it in place,
// and Text and Table read whatever slot 1 then holds. Fill must come first, since the other
// helpers take slot 1 as given.
class AlterRowsTest : public SessionFixture {
protected:
    AlterRowsTest() : SessionFixture(49) {}

    // Kunde: Name string(20), Wert Float, Bild Blob, Alt LongInt, rows
    // ("Name<i>", i + 0.25, a picture, i % 7); the index "NachName" on Name
    // and, asked for, the full-text index "Volltext" on Name over the
    // dictionary "Woerter". Kunde in slot 1.
    void Fill(int rows, bool fulltext) {
        ASSERT_EQ(OpenDatabase(), 0);
        ASSERT_EQ(Create("Kunde", {Spec("Name", kColumnString, 20), Spec("Wert", kColumnFloat, 2),
                                   Spec("Bild", kColumnBlob), Spec("Alt", kColumnLongInt)}),
                  0)
            << Message();
        // The slot must be 1 because Table() and Alter() address it by that number, so Kunde is
        // opened before the dictionary.
        ASSERT_EQ(Open("Kunde"), 1) << Message();
        ASSERT_GE(Table().CreateIndex("NachName", u"Name", {}), 0) << Message();
        if (fulltext) {
            ASSERT_EQ(Create("Woerter", {Spec("Wort", kColumnString, 30),
                                         Spec("Id", kColumnRecordId, 1, u"Wort")}),
                      0)
                << Message();
            const int16_t words = Open("Woerter");
            ASSERT_GT(words, 0) << Message();
            auto* dictionary =
                dynamic_cast<TZadTable*>(session->GetRelation(static_cast<uint16_t>(words)));
            ASSERT_GE(dictionary->CreateIndex("Wort", u"Wort", {}), 0) << Message();
            ASSERT_EQ(Table().CreateFulltextIndex("Volltext", u"Name", {}, "Woerter"), 0)
                << Message();
        }
        // The indexes were created while the table was still empty, so the appends below are what
        // fill them.
        TZadTable& table = Table();
        ASSERT_EQ(table.BeginWrite(), 0);
        for (int i = 1; i <= rows; ++i) {
            std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), 0);
            table.InitRecord(record.data());
            table.SetStringField(record.data(), 1, "Name" + std::to_string(i), false);
            // A quarter is exact in binary, so the converted text has no rounding tail: row 1234
            // holds 1234.25 and must read "1234.25".
            table.SetFloatField(record.data(), 2, i + 0.25, false);
            table.SetIntegerField(record.data(), 4, i % 7, false);
            zad::TZadBlobDataList blobs(static_cast<size_t>(table.GetColumnCount()));
            // The list counts from 0 and columns from 1, so entry 2 belongs to column 3, Bild.
            blobs[2].Column = 3;
            blobs[2].Data = "Bild";
            // The append answers the new record's number. Holding it to i lets the tests derive a
            // row's expected values from its number alone.
            ASSERT_EQ(table.AppendRecord(record.data(), &blobs), i) << Message();
        }
        ASSERT_EQ(table.EndWrite(), 0);
        // Taken only after the write bracket has ended, so the image shows the files as the
        // finished fill left them.
        before = Snapshot();
    }
    // Looks the relation up on each call, so after a rebuild it reaches the table now in the slot.
    // Slot 1 must hold an open table, as the cast is not checked.
    TZadTable& Table() { return *dynamic_cast<TZadTable*>(session->GetRelation(1)); }

    // Name renamed to Nachname, Wert retyped to string, Bild retyped to
    // string, Alt dropped, Neu added.
    static TZadFieldSpecList NewColumns() {
        // The first argument of From is the source column's number, 0 for a column without one. No
        // entry names column 4, which is how Alt gets dropped.
        return {From(1, Spec("Nachname", kColumnString, 20)),
                From(2, Spec("Wert", kColumnString, 30)), From(3, Spec("Bild", kColumnString, 10)),
                From(0, Spec("Neu", kColumnLongInt))};
    }
    int16_t Alter(const zad::TZadNamedDefs* keys = nullptr) {
        return session->AlterTable(1, "", {}, keys, nullptr, nullptr, NewColumns(), 100000, 5, {},
                                   1);
    }
    AnsiString Text(int32_t recNo, int32_t column) {
        std::vector<uint8_t> record(static_cast<size_t>(Table().GetRecordSize()));
        // An ASSERT cannot be used in a function that returns a value, so a failed read is
        // reported and the text then comes from the zeroed buffer.
        EXPECT_EQ(Table().ReadRecord(recNo, record.data()), 0);
        AnsiString text;
        Table().GetStringField(record.data(), column, text);
        return text;
    }

    using Contents = std::map<std::string, std::string>;
    Contents Snapshot() const {
        Contents files;
        for (const std::string& name : Files()) {
            // Lock files ending in .net and names starting with '~' stay out of the image, so
            // differences in them do not count in a comparison.
            if (name.ends_with(".net") || name[0] == '~') continue;
            std::ifstream in(dir.File(name), std::ios::binary);
            files[name] = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return files;
    }

    Contents before;
};

TEST_F(AlterRowsTest, EveryRowComesOverConverted) {
    ASSERT_NO_FATAL_FAILURE(Fill(kRows, false));
    ASSERT_EQ(Alter(), 0) << Message();
    ASSERT_EQ(Table().GetRecordCount(), kRows);
    EXPECT_EQ(Table().GetColumnName(1), "Nachname");
    for (int32_t n : {1, 1234, kRows}) {
        EXPECT_EQ(Text(n, 1), "Name" + std::to_string(n));
        // Float to string keeps the value as text; Blob to string is empty.
        EXPECT_EQ(Text(n, 2), std::to_string(n) + ".25");
        EXPECT_EQ(Text(n, 3), "");
    }
    // The index follows its renamed column.
    const int16_t index = Table().IndexNumberOfFile("NachName");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(Table().EnsureIndexLoaded(index));
    EXPECT_EQ(Table().GetIndexDefinitionText(index, true, 0, false), "Nachname");
    for (const std::string& name : Files()) {
        EXPECT_EQ(name.find('~'), std::string::npos) << name;
    }
}

TEST_F(AlterRowsTest, TheFulltextIndexFollowsItsRenamedColumn) {
    ASSERT_NO_FATAL_FAILURE(Fill(50, true));
    ASSERT_EQ(Alter(), 0) << Message();
    const int32_t fulltext = Table().FindFulltextIndex("Volltext");
    ASSERT_GT(fulltext, 0);
    ASSERT_TRUE(Table().IsFulltextIndexOpen(fulltext));
    const zad::TZadFulltextIndex* words = Table().GetFulltextIndex(fulltext);
    // Nachname is column 1 of the new definition, just as Name was of the old.
    EXPECT_EQ(words->Columns(), (std::vector<int16_t>{1}));
    EXPECT_EQ(words->DictionaryName(), "Woerter");
    EXPECT_TRUE(Exists("Kunde!Volltext.ift"));
    // The work table's name has '~' in place of the first letter, so Kunde is rebuilt as ~unde.
    EXPECT_FALSE(Exists("~unde!Volltext.ift"));
    // Filled from the copied rows: a word of row 50 is found.
    zad::TZadFulltextResult found("", Table().GetRecordCount(), u"Name50");
    ASSERT_EQ(Table().FullTextSearch("Volltext", u"Name50", 1, found), 0) << Message();
    std::vector<int32_t> hits;
    for (int32_t n = 1; n <= Table().GetRecordCount(); ++n) {
        if (found.Contains(n)) hits.push_back(n);
    }
    EXPECT_EQ(hits, (std::vector<int32_t>{50}));
}

TEST_F(AlterRowsTest, AUniqueKeyOverDuplicatesLeavesTheTable) {
    ASSERT_NO_FATAL_FAILURE(Fill(kRows, false));
    zad::TZadNamedDefs keys;
    // Neu has no source column, so the copied rows all get the same value in it and the second one
    // already breaks the key.
    keys.Add(std::make_unique<zad::TZadCandidateKeyDef>("", 0, "Neu"));
    EXPECT_EQ(Alter(&keys), -30);
    EXPECT_EQ(Table().GetRecordCount(), kRows);
    EXPECT_EQ(Table().GetColumnName(1), "Name");
    EXPECT_EQ(Text(kRows, 1), "Name" + std::to_string(kRows));
    // Compared with == inside EXPECT_TRUE so that a failure does not print the whole contents of
    // the files.
    EXPECT_TRUE(Snapshot() == before);
}

TEST_F(AlterRowsTest, ALargeRebuildWritesItsWorkTableAsItGoes) {
    // 10,000 rows of about 1 KB: the copy cannot keep its changed pages
    // until the end, so the work table's file has grown before the copy is
    // through, and every row and key still comes over.
    constexpr int kWide = 10000;
    ASSERT_EQ(OpenDatabase(), 0);
    ASSERT_EQ(Create("Breit", {Spec("Text", kColumnString, 1000), Spec("Nr", kColumnLongInt)}), 0)
        << Message();
    ASSERT_EQ(Open("Breit"), 1) << Message();
    ASSERT_GE(Table().CreateIndex("NachNr", u"Nr", {}), 0) << Message();
    TZadTable& table = Table();
    ASSERT_EQ(table.BeginWrite(), 0);
    for (int i = 1; i <= kWide; ++i) {
        std::vector<uint8_t> record(static_cast<size_t>(table.GetRecordSize()), 0);
        table.InitRecord(record.data());
        table.SetStringField(record.data(), 1, std::string(990, 'a' + i % 26), false);
        // 7919 shares no factor with 10000, so the numbers are a permutation of 0 to 9999: rows 1,
        // 2 and 3 get 7919, 5838 and 3757. The keys are unique but reach the index out of order.
        table.SetIntegerField(record.data(), 2, (i * 7919) % kWide, false);
        ASSERT_EQ(table.AppendRecord(record.data(), nullptr), i) << Message();
    }
    ASSERT_EQ(table.EndWrite(), 0);

    std::uintmax_t writtenBeforeTheEnd = 0;
    const zad::TZadCopyProgress progress = [&](int32_t done, int32_t total) {
        // Measures once, at the first report from 9000 to 9999 rows done. The final report is left
        // out, because by then the file could have been written at the end.
        if (done < total && done >= total * 9 / 10 && writtenBeforeTheEnd == 0) {
            writtenBeforeTheEnd = std::filesystem::file_size(dir.File("~reit.dat"));
        }
        // Any other answer would stop the copy and fail the rebuild.
        return 0;
    };
    ASSERT_EQ(session->AlterTable(1, "", progress, nullptr, nullptr, nullptr,
                                  {From(1, Spec("Text", kColumnString, 1000)),
                                   From(2, Spec("Nr", kColumnLongInt)),
                                   From(0, Spec("Neu", kColumnLongInt))},
                                  100000, 5, {}, 1),
              0)
        << Message();
    // By then at least 9000 rows of 990 characters, nearly 9 MB, are copied, so 4 MiB on disk
    // shows writing along the way. If no report fell in the window, the size stays 0 and this
    // fails.
    EXPECT_GT(writtenBeforeTheEnd, std::uintmax_t{4} << 20);
    ASSERT_EQ(Table().GetRecordCount(), kWide);
    for (int32_t n : {1, 4321, kWide}) {
        // The letter follows from the row number: 4321 % 26 is 5, so that row is all 'f'.
        EXPECT_EQ(Text(n, 1), std::string(990, static_cast<char>('a' + n % 26))) << n;
    }
    EXPECT_EQ(Table().VerifyIndexes(nullptr), 0) << Message();
}

}  // namespace
}  // namespace sessiontest
