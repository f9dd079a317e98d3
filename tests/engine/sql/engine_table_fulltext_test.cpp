// The engine table's full-text indexes: creating, searching, dropping and
// rebuilding them, over an in-memory dictionary; and the classic scheme's
// search through a Relation column.

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <sstream>

#include "engine/language/column_defs.h"
#include "engine/language/full_text_scanner.h"
#include "engine/language/fulltext_result.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/zf_memory.h"
#include "tests/engine/sql/engine_table_fixture.h"
#include "tests/support/fake_engine_table.h"
#include "tests/support/mem_relation.h"
#include "tests/support/table_rows.h"

namespace tabletest {
namespace {

using testsupport::MemRelation;
using zad::kColumnLongInt;
using zad::kColumnMemo;
using zad::kColumnRecordId;
using zad::kColumnString;

// The fixture opens tables without a given slot from 100 upward and the tests use low numbers by
// hand, so slot 5 has to stay free for the dictionary.
constexpr uint16_t kDictionarySlot = 5;
// Deliberately not a multiple of 1000: the progress test expects reports at 0, 1000 and 2000 and a
// last one at 2500. Another row count needs another list there.
constexpr int kRows = 2500;

// "Garten" and "Gartenhaus" share a prefix for the wildcard search, and "Haus" must not be found
// inside "Gartenhaus". The entries hold no blanks or commas, because BruteForce splits the texts
// at exactly these. Each entry must turn up in some row, since a test expects the dictionary to
// hold as many records as this list.
const std::vector<std::string> kWords = {"Haus",   "Garten",  "Gartenhaus", "Hof",
                                         "Keller", "Dach",    "Zaun",       "Tor",
                                         "Weg",    "Brunnen", "Stall",      "Scheune"};

// Builds a key of one field: the column number as a word at offset 0, its size as a word at 2 and
// its type as a byte at 4. The rest of the list stays zero. Size and type come from the relation,
// so its columns must be added before.
zad::TZadKeyFieldList KeyOnColumn1(MemRelation& relation) {
    zad::TZadKeyFieldList list{};
    zad::TzfMemory::WriteWord(list.data(), 0, 1);
    zad::TzfMemory::WriteWord(list.data(), 2, static_cast<uint16_t>(relation.GetColumnSize(1)));
    list[4] = static_cast<uint8_t>(relation.GetColumnType(1));
    return list;
}

class FulltextTest : public TableFixture {
protected:
    FulltextTest() {
        // The word has to be column 1, as KeyOnColumn1 builds the key on that column.
        dictionary.AddColumn("Wort", kColumnString, 0, 30);
        dictionary.AddColumn("Id", kColumnRecordId);
        dictionary.Activate(0);
        session.Attach(kDictionarySlot, &dictionary);
        // A full-text index can only be created over a dictionary that has this keyword index;
        // without it creation ends with error -6.
        EXPECT_GE(dictionary.CreateIndex("Wort", KeyOnColumn1(dictionary), {}, 0, false), 0);

        EXPECT_EQ(
            Create("Notizen.dat", 5,
                   {{"Nr", kColumnLongInt}, {"Titel", kColumnString, 60}, {"Text", kColumnMemo}}),
            0);
        std::mt19937 rng(1116);
        // The rows go into the file while no table has it open. The writer ends with the
        // constructor, before a test opens the table.
        testsupport::TableRowWriter rows(fs, "Notizen.dat");
        for (int n = 1; n <= kRows; ++n) {
            const auto text = [&](int words) {
                std::string line;
                for (int w = 0; w < words; ++w) {
                    // About every third separator is a comma with a blank, as in "Haus, Tor Weg",
                    // so the index has to split words at punctuation too.
                    line += (w == 0 ? "" : (rng() % 3 == 0 ? ", " : " ")) +
                            kWords[rng() % kWords.size()];
                }
                return line;
            };
            titles.push_back(text(2));
            // Only every third record gets a memo, 833 of the 2500. The others store an empty
            // string so that titles and memos stay parallel: record n is at index n - 1 in both.
            memos.push_back(n % 3 == 0 ? text(6) : std::string());
            rows.SetLongInt(1, n);
            rows.SetString(2, titles.back());
            if (!memos.back().empty()) rows.SetMemo(3, memos.back());
            rows.AddRow();
        }
    }
    ~FulltextTest() override {
        // The tables must close while the dictionary still lives, because their indexes reach it
        // through an accessor. The dictionary is a member of this class and is gone by the time
        // the base destructor runs; its own CloseTables then finds an empty list.
        CloseTables();
        session.Detach(kDictionarySlot);
    }

    // The records whose title or memo holds one of the words, as bits.
    std::set<int32_t> BruteForce(const std::function<bool(const std::string&)>& matches) {
        std::set<int32_t> hits;
        for (int n = 1; n <= kRows; ++n) {
            // A hit in either text counts, and the set keeps a record once however often the word
            // occurs in it.
            for (const std::string* text : {&titles[n - 1], &memos[n - 1]}) {
                std::istringstream words(*text);
                std::string word;
                while (words >> word) {
                    // Reading by whitespace leaves the comma on the word: "Haus, Tor" gives
                    // "Haus," and "Tor".
                    if (!word.empty() && word.back() == ',') word.pop_back();
                    if (matches(word)) hits.insert(n);
                }
            }
        }
        return hits;
    }
    // Runs the condition against the index "Suche" and returns the marked record numbers in the
    // form BruteForce returns, so that the two sets can be compared directly.
    std::set<int32_t> Search(TZadTable& table, const std::u16string& condition) {
        zad::TZadFulltextResult result("", table.GetRecordCount(), condition);
        EXPECT_EQ(table.FullTextSearch("Suche", condition, 1, result), 0);
        std::set<int32_t> hits;
        // Records are numbered from 1, so the count itself is the last valid number.
        for (int32_t n = 1; n <= result.GetCount(); ++n) {
            if (result.Contains(n)) hits.insert(n);
        }
        return hits;
    }

    MemRelation dictionary{&services, 5, "Woerter.dat"};
    std::vector<std::string> titles;
    std::vector<std::string> memos;
};

TEST_F(FulltextTest, CreatingFillsTheIndexAndItsSearchMarksWhatBruteForceMarks) {
    TZadTable* notizen = Open(1, "Notizen.dat");
    ASSERT_NE(notizen, nullptr);
    std::vector<std::pair<int32_t, int32_t>> progress;
    ASSERT_EQ(
        notizen->CreateFulltextIndex(
            "Suche", u"Titel, Text",
            [&](int32_t done, int32_t total) { progress.emplace_back(done, total); }, "Woerter"),
        0)
        << rtl::WideToAnsi(services.GetErrorMessage());
    // One report comes before the first row, one after each full thousand and one at the end.
    EXPECT_EQ(progress, (std::vector<std::pair<int32_t, int32_t>>{
                            {0, kRows}, {1000, kRows}, {2000, kRows}, {kRows, kRows}}));
    EXPECT_TRUE(Exists("Notizen!Suche.ift"));
    // The data file lists the index without the table's name, while the file on disk carries it in
    // front of the exclamation mark.
    EXPECT_EQ(notizen->DataFile()->IndexNames(), std::vector<AnsiString>{"Suche.ift"});
    // Index numbers start at 1; 0 means that no index has the name.
    EXPECT_EQ(notizen->FindFulltextIndex("Suche"), 1);
    // A word enters the dictionary once, however many rows use it.
    EXPECT_EQ(dictionary.GetRecordCount(), static_cast<int32_t>(kWords.size()));
    // The index reads its dictionary through a record accessor of the session.
    ASSERT_EQ(dictionary.GetClientCount(), 1);
    EXPECT_NE(dynamic_cast<zad::TZadAccessor*>(dictionary.GetClient(0)), nullptr);
    EXPECT_EQ(dictionary.GetClient(0)->GetName(), "Dictionary_Accessor");

    for (const std::string word : {"Haus", "Keller", "Scheune"}) {
        EXPECT_EQ(Search(*notizen, rtl::AnsiToWide(word)),
                  BruteForce([&](const std::string& w) { return w == word; }))
            << word;
    }
    // The pattern covers both "Garten" and "Gartenhaus".
    EXPECT_EQ(Search(*notizen, u"Gart*"),
              BruteForce([](const std::string& w) { return w.rfind("Gart", 0) == 0; }));

    // Reopened, the listed index searches alike.
    notizen->Close();
    TZadTable* again = Open(2, "Notizen.dat");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->FindFulltextIndex("Suche"), 1);
    EXPECT_EQ(Search(*again, u"Hof"), BruteForce([](const std::string& w) { return w == "Hof"; }));
}

TEST_F(FulltextTest, CreationRefusals) {
    TZadTable* notizen = Open(1, "Notizen.dat");
    ASSERT_NE(notizen, nullptr);
    ASSERT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Woerter"), 0);

    // In these refusals the call itself returns -18, and the services' last error tells the
    // reason.
    EXPECT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Woerter"), -18);
    EXPECT_EQ(LastError(), -22);
    // With the file closed and deleted the name is still taken, now with error -23 in place of
    // -22.
    notizen->GetFulltextIndex(1)->Close();
    std::filesystem::remove(dir.File("Notizen!Suche.ift"));
    EXPECT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Woerter"), -18);
    EXPECT_EQ(LastError(), -23);

    // The first column exists and the second does not. The refusal names the missing one and
    // leaves neither a file nor a listed index.
    EXPECT_EQ(notizen->CreateFulltextIndex("Neu", u"Titel, Fehlt", {}, "Woerter"), -18);
    EXPECT_EQ(LastError(), -14);
    EXPECT_EQ(LastArgument(), "Fehlt");
    EXPECT_FALSE(Exists("Notizen!Neu.ift"));
    EXPECT_EQ(notizen->FindFulltextIndex("Neu"), 0);

    // A dictionary name with a path in it is refused with the same error as an unknown one.
    for (const char* dictionaryName : {"Unbekannt", "..\\Woerter", "sub/Woerter"}) {
        EXPECT_EQ(notizen->CreateFulltextIndex("Neu", u"Titel", {}, dictionaryName), -18);
        EXPECT_EQ(LastError(), -88) << dictionaryName;
    }
    EXPECT_EQ(notizen->CreateFulltextIndex("..\\Neu", u"Titel", {}, "Woerter"), -18);
    EXPECT_EQ(LastError(), -176);
}

TEST_F(FulltextTest, ADictionaryWithoutKeywordIndexLeavesNoFileBehind) {
    MemRelation bare{&services, 5, "Leer.dat"};
    bare.AddColumn("Wort", kColumnString, 0, 30);
    bare.AddColumn("Id", kColumnRecordId);
    bare.Activate(0);
    session.Attach(6, &bare);
    TZadTable* notizen = Open(1, "Notizen.dat");
    ASSERT_NE(notizen, nullptr);
    EXPECT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Leer"), -18);
    EXPECT_EQ(LastError(), -6);
    EXPECT_EQ(LastArgument(), "Leer");
    EXPECT_FALSE(Exists("Notizen!Suche.ift"));
    EXPECT_EQ(notizen->GetFulltextIndexCount(), 0);
    // Once the dictionary has its index, the same name is free.
    ASSERT_GE(bare.CreateIndex("Wort", KeyOnColumn1(bare), {}, 0, false), 0);
    EXPECT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Leer"), 0);
    // The dictionary is local to this test and dies before the fixture closes its tables, so the
    // table has to let go of it here.
    notizen->Close();
    session.Detach(6);
}

TEST_F(FulltextTest, DroppingRemovesFileAndListEntry) {
    TZadTable* notizen = Open(1, "Notizen.dat");
    ASSERT_NE(notizen, nullptr);
    ASSERT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel", {}, "Woerter"), 0);
    ASSERT_EQ(notizen->CreateFulltextIndex("Mehr", u"Text", {}, "Woerter"), 0);
    EXPECT_EQ(notizen->DropFulltextIndex(1), 0);
    EXPECT_FALSE(Exists("Notizen!Suche.ift"));
    EXPECT_EQ(notizen->DataFile()->IndexNames(), std::vector<AnsiString>{"Mehr.ift"});
    EXPECT_EQ(notizen->FindFulltextIndex("Suche"), 0);
    // Dropping number 1 does not move the others up: "Mehr" keeps number 2 although it is now the
    // only name in the list.
    EXPECT_EQ(notizen->FindFulltextIndex("Mehr"), 2);
    // The freed place is taken first.
    ASSERT_EQ(notizen->CreateFulltextIndex("Wieder", u"Titel", {}, "Woerter"), 0);
    EXPECT_EQ(notizen->FindFulltextIndex("Wieder"), 1);
}

TEST_F(FulltextTest, SearchWithoutIndexAndRenameAndEmpty) {
    TZadTable* notizen = Open(1, "Notizen.dat");
    ASSERT_NE(notizen, nullptr);
    zad::TZadFulltextResult result("", notizen->GetRecordCount(), u"Haus");
    // With no name given there is none to report, so the error argument is a placeholder; a wrong
    // name is reported as it was passed.
    EXPECT_EQ(notizen->FullTextSearch("", u"Haus", 1, result), -6);
    EXPECT_EQ(LastArgument(), "<full-text index>");
    ASSERT_EQ(notizen->CreateFulltextIndex("Suche", u"Titel, Text", {}, "Woerter"), 0);
    EXPECT_EQ(notizen->FullTextSearch("Andere", u"Haus", 1, result), -6);
    EXPECT_EQ(LastArgument(), "Andere");

    // Renaming takes the index file along, and the open table goes on searching without being
    // reopened.
    ASSERT_EQ(notizen->RenameTable("Waren"), 0);
    EXPECT_TRUE(Exists("Waren!Suche.ift"));
    EXPECT_FALSE(Exists("Notizen!Suche.ift"));
    EXPECT_EQ(Search(*notizen, u"Dach"),
              BruteForce([](const std::string& w) { return w == "Dach"; }));

    EXPECT_EQ(notizen->EmptyTable(), kRows);
    // Emptying the table also takes the words of its index out of the dictionary.
    EXPECT_EQ(dictionary.GetRecordCount(), 0);
    EXPECT_TRUE(Search(*notizen, u"Dach").empty());
}

// ---- The classic scheme -------------------------------------------------------------------

TEST_F(TableFixture, ClassicSearchGoesThroughTheRelationColumn) {
    services.CompareFlags = 0;
    ASSERT_EQ(Create("Texte.dat", 3,
                     {{"Id", kColumnRecordId, 1},
                      {"Titel", kColumnString, 60},
                      {"Stich", zad::kColumnRelation, 0, 0, u"Woerter"}}),
              0);
    // Records 1 and 2 hold "Haus" as a word. Record 4 holds it only inside "Seehaus", which must
    // not count.
    const std::vector<std::string> titles = {"Haus am See", "Garten und Haus", "Keller",
                                             "Seehaus 12", "Zaun"};
    {
        testsupport::TableRowWriter rows(fs, "Texte.dat");
        for (const std::string& title : titles) {
            rows.SetString(2, title);
            rows.AddRow();
        }
    }
    // The main table first: the relation table's links find it when they
    // are attached.
    TZadTable* texte = Open(1, "Texte.dat");
    ASSERT_NE(texte, nullptr);
    // The rows came without keys: the record-number index leads the postings
    // to them.
    ASSERT_EQ(texte->RefillIndexes({}), 0);
    MemRelation woerter{&services, 3, "Woerter.dat"};
    woerter.AddColumn("Wort", kColumnString, 0, 30);
    woerter.AddColumn("Anzahl", zad::kColumnSmallInt);
    woerter.AddColumn("Id", kColumnRecordId);
    woerter.Activate(0);
    testsupport::FakeEngineTable stich{&services, 3, "Stich.rel"};
    stich.AddColumn(std::make_unique<zad::TZadAdlColumnDef>("Text", "Texte", 0, zad::kColumnLink));
    stich.AddColumn(
        std::make_unique<zad::TZadAdlColumnDef>("Wort", "Woerter", 0, zad::kColumnLink));
    stich.RelationTable = true;
    stich.Activate(0);
    session.Attach(2, &woerter);
    session.Attach(3, &stich);
    // Packs entries of column number, size and type one after another, each kKeyFieldEntrySize
    // bytes further on, in the layout KeyOnColumn1 uses for its single field.
    const auto fields = [](std::initializer_list<std::array<int, 3>> entries) {
        zad::TZadKeyFieldList list{};
        size_t at = 0;
        for (const auto& e : entries) {
            zad::TzfMemory::WriteWord(list.data(), at, static_cast<uint16_t>(e[0]));
            zad::TzfMemory::WriteWord(list.data(), at + 2, static_cast<uint16_t>(e[1]));
            list[at + 4] = static_cast<uint8_t>(e[2]);
            at += zad::kKeyFieldEntrySize;
        }
        return list;
    };
    ASSERT_GE(woerter.CreateIndex("Wort", KeyOnColumn1(woerter), {}, 0, false), 0);
    // The relation table gets two indexes over the same pair of links, one led by the text and one
    // led by the word, so it can be read from either side.
    ASSERT_GE(
        stich.CreateIndex("NachText", fields({{1, 4, zad::kColumnLink}, {2, 4, 25}}), {}, 0, false),
        0);
    ASSERT_GE(
        stich.CreateIndex("NachWort", fields({{2, 4, zad::kColumnLink}, {1, 4, 25}}), {}, 0, false),
        0);

    // The cast is needed because 185 does not fit a signed char and braces refuse narrowing. The
    // closing zero is part of the string, which is four bytes long.
    const std::string titleField = {static_cast<char>(185), 1, 2, 0};
    // The relation table is still empty here, so the build has to run before the first search.
    ASSERT_GE(zad::FullTextBuild(services, 1, titleField, {}, {}, {}, 2, 3), 0)
        << rtl::WideToAnsi(services.GetErrorMessage());

    zad::TZadFulltextResult result("", texte->GetRecordCount(), u"Haus");
    // Every record starts out marked, so the check below also shows that the search clears those
    // it does not find.
    result.SetAll();
    // In this scheme the search returns the number of hits, here 2, where the search through an
    // index file returns 0.
    EXPECT_EQ(texte->FullTextSearch("", u"Haus", 1, result), 2);
    std::set<int32_t> hits;
    for (int32_t n = 1; n <= result.GetCount(); ++n) {
        if (result.Contains(n)) hits.insert(n);
    }
    EXPECT_EQ(hits, (std::set<int32_t>{1, 2}));
    // Digits count as letters here: "12" is a word of its own record.
    EXPECT_EQ(texte->FullTextSearch("Stich", u"12", 1, result), 1);
    // The result still held records 1 and 2 from the search before. Record 4 being marked shows
    // that a new search does not merely narrow the old marks.
    EXPECT_TRUE(result.Contains(4));
    EXPECT_EQ(texte->FullTextSearch("Fehlt", u"Haus", 1, result), -6);
    // The table closes first because it reaches the two local relations. They are then detached
    // before they go out of scope, so that the session keeps no pointer to them.
    texte->Close();
    session.Detach(2);
    session.Detach(3);
}

}  // namespace
}  // namespace tabletest
