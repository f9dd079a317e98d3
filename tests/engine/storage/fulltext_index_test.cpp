/*
 * Checks the full-text index along the path its data takes: text is split into words, the words
 * are folded to capitals and counted per record in a keyword buffer, a flush moves the buffer into
 * a dictionary table and a B-tree, and a search turns a condition into marked record bits. The
 * fixture owns the folder, cache, dictionary table and index owner that the indexes of one test
 * share. An index gets its name, columns, level and dictionary before its storage is created, and
 * added text must be flushed before a search is expected to find it.
 */
#include "engine/storage/fulltext_index.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/language/services.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/fulltext_search.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/wildcard.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/support/fake_index_owner.h"
#include "tests/support/mem_fulltext_dictionary.h"
#include "tests/support/mem_relation.h"
#include "tests/support/temp_dir.h"

namespace zad {
namespace {

using namespace rtl::literals;
using testsupport::FakeIndexOwner;
using testsupport::MemFulltextDictionary;
using testsupport::MemRelation;

// Keeps the views the splitter hands over without copying their characters, so the text passed in
// has to outlive the returned vector.
std::vector<std::string_view> Words(std::string_view text) {
    std::vector<std::string_view> words;
    SplitFulltextWords(text, [&](std::string_view w) { words.emplace_back(w); });
    return words;
}

TEST(FulltextWordsTest, SplitAtTheDelimiters) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {"Müller-Lüdenscheid"_ansi, {"Müller"_ansi, "Lüdenscheid"_ansi}},
        {"E-Mail", {"E", "Mail"}},
        {"3.14", {"3", "14"}},
        {"", {}},
        {" ,;. ", {}},
        // Every one of the 34 delimiters ends a word.
        {"a b\tc\nd\re°f^g!h\"i§j$k%l&m/n\\o(p)q[r]s{t}u=v´w`x+y-z~A'B#C,D.E;F:G@H|I"_ansi,
         {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p", "q", "r",
          "s", "t", "u", "v", "w", "x", "y", "z", "A", "B", "C", "D", "E", "F", "G", "H", "I"}},
        // Word characters that are no letters.
        {"_x1 Ha*s H?us <b> 5€ «x»"_ansi, {"_x1", "Ha*s", "H?us", "<b>", "5€"_ansi, "«x»"_ansi}},
    };
    for (const Case& c : cases) EXPECT_EQ(Words(c.text), c.words) << c.text;

    // The wide overload must split at the same delimiters. The words are copied into strings here,
    // and Ω and ß count as word characters, so four words come out.
    std::vector<std::u16string> wide;
    SplitFulltextWords(std::u16string_view(u"Ωmega-Straße 3.14"),
                       [&](std::u16string_view w) { wide.emplace_back(w); });
    EXPECT_EQ(wide, (std::vector<std::u16string>{u"Ωmega", u"Straße", u"3", u"14"}));
}

TEST(FulltextWordsTest, FoldingUpperCasesTheCodePagesLetters) {
    struct Case {
        std::string_view word;
        std::string_view folded;
    };
    // The capitals of code page 1252 do not lie at one fixed distance: ä to Ä is 0x20, š to Š is
    // 0x10, and ÿ (0xFF) goes to Ÿ (0x9F). The signs ÷ (0xF7) and × (0xD7) are 0x20 apart as well,
    // so a plain subtraction would turn one into the other. ß and µ have no capital in the code
    // page and stay.
    const Case cases[] = {
        {"eichenHolz", "EICHENHOLZ"},     {"äöü"_ansi, "ÄÖÜ"_ansi},
        {"straße"_ansi, "STRAßE"_ansi},   {"šœžÿéø"_ansi, "ŠŒŽŸÉØ"_ansi},
        {"µ÷×3_*?"_ansi, "µ÷×3_*?"_ansi},
    };
    for (const Case& c : cases) {
        AnsiString ansi(c.word);
        FoldFulltextWord(ansi);
        EXPECT_EQ(ansi, c.folded) << rtl::Cp1252ToUtf8(c.word);
        // A wide word folds alike, its characters at their Unicode places.
        WideString wide = rtl::AnsiToWide(c.word);
        FoldFulltextWord(wide);
        EXPECT_EQ(wide, rtl::AnsiToWide(c.folded)) << rtl::Cp1252ToUtf8(c.word);
    }
    // ω has a capital in Unicode but is no letter of the code page, so folding leaves it alone and
    // changes the letters after it.
    WideString beyond = u"ωmega";
    FoldFulltextWord(beyond);
    EXPECT_EQ(beyond, u"ωMEGA");
}

// ---- An index over a dictionary table ------------------------------------------

class FulltextIndexTest : public ::testing::Test {
protected:
    // The keyword type is a parameter so that a derived fixture can run the same set-up over a
    // wide dictionary column. Column 1 holds the word and column 2 the record id that the tree's
    // entries refer to.
    explicit FulltextIndexTest(int16_t keywordType = kColumnString)
        : services_(1), dictionaryTable_(&services_, 5, "Woerter.dat"), owner_(TZadKeyFieldList{}) {
        // Storage names such as "Texte.fti" are given without a folder and resolve against this
        // root, so each test works in its own temporary directory.
        fs_.SetRootDirectory(rtl::Utf8ToCp1252(dir_.path().string()));
        manager_.IncreaseCacheLimit(1, 64 * 1024);
        // The dictionary's keys ignore letter case, as the buffer does; a
        // session that keeps case would keep "Haus" and "haus" apart.
        services_.CompareFlags = 0;
        dictionaryTable_.AddColumn("Wort", keywordType, 0, 40);
        dictionaryTable_.AddColumn("Id", kColumnRecordId);
        dictionaryTable_.Activate(0);
        // One key field is written by hand: the column number 1 at byte 0, the column's size at
        // byte 2 and its type at byte 4. The remaining bytes stay zero from the braces. The size
        // is read back from the table, so this comes after the columns are set up.
        TZadKeyFieldList byWord{};
        TzfMemory::WriteWord(byWord.data(), 0, 1);
        TzfMemory::WriteWord(byWord.data(), 2,
                             static_cast<uint16_t>(dictionaryTable_.GetColumnSize(1)));
        byWord[4] = static_cast<uint8_t>(keywordType);
        // EXPECT is used because gtest's ASSERT macros return from the enclosing function in a way
        // a constructor does not allow. Without this index the dictionary would be refused by
        // SetDictionary.
        EXPECT_GE(dictionaryTable_.CreateIndex("Wort", byWord, {}, 0, false), 0);
    }

    // Configures an index but touches no file, which lets a test call Open itself or pick another
    // storage name first. Columns 2 and 5 are what the blob and header tests count on. The cache,
    // file system and owner are passed as plain pointers to fixture members, so the index must not
    // outlive the fixture.
    std::unique_ptr<TZadFulltextIndex> NewIndex(int16_t level = 5) {
        auto index = std::make_unique<TZadFulltextIndex>(
            "Volltext", std::make_unique<TZadClientStorage>(&manager_, &fs_, 1));
        index->SetStorageName("Texte.fti");
        index->SetDictionaryName("Woerter");
        index->SetColumns({2, 5});
        index->SetTableLevel(level);
        index->SetDictionary(std::make_unique<MemFulltextDictionary>(dictionaryTable_), &owner_);
        return index;
    }
    std::unique_ptr<TZadFulltextIndex> CreateIndex(int16_t level = 5) {
        auto index = NewIndex(level);
        index->CreateStorage();
        return index;
    }

    // The records a condition marks, among the first count.
    static std::vector<int32_t> Hits(TZadFulltextIndex& index, std::u16string_view condition,
                                     int32_t count = 64) {
        // The array's size is also the range an exclusion works on: with a count of 5, "-a" can
        // mark record 5 even if no text was ever added for it.
        TZadBitArray bits(count, false);
        index.Search(condition, bits);
        std::vector<int32_t> records;
        // Records count from 1 and bits from 0, so record n is bit n - 1.
        for (int32_t n = 1; n <= count; ++n) {
            if (bits.GetBit(n - 1)) records.push_back(n);
        }
        return records;
    }
    // The tree's entries as (record, keyword id, count).
    static std::vector<std::array<int32_t, 3>> Entries(TZadFulltextIndex& index) {
        std::vector<std::array<int32_t, 3>> entries;
        uint8_t key[kFulltextKeySize];
        // A tree of depth 0 has no nodes and so no first entry to step to.
        if (index.Tree().Depth() == 0) return entries;
        // First and Next fill the same key buffer and return kBTreeDone while there is an entry.
        // The result follows key order, which lets tests compare whole lists. In a key the record
        // number is at byte 0, the keyword id at 4 and the signed 16-bit count at 8.
        for (uint8_t r = index.Tree().First(key); r == kBTreeDone; r = index.Tree().Next(key)) {
            entries.push_back({TzfMemory::ReadInteger(key, 0), TzfMemory::ReadInteger(key, 4),
                               static_cast<int16_t>(TzfMemory::ReadWord(key, 8))});
        }
        return entries;
    }
    // Looks the word up through a dictionary object of its own, not through the one the index
    // holds. 0 stands for a word that is not there, which is why tests that need a real id also
    // check that it is above 0.
    int32_t KeywordId(std::u16string_view word) {
        MemFulltextDictionary dictionary(dictionaryTable_);
        if (!dictionary.FindKeyword(word)) return 0;
        return dictionary.CurrentRecordId();
    }

    // The order of these members matters. The directory is built first because the constructor
    // reads its path, and it is destroyed last, after everything that may use files in it. The
    // services come before the dictionary table, which takes their address.
    testsupport::TempDir dir_;
    TzfOSFileSystem fs_;
    TZadPageManager manager_;
    TZadServices services_;
    MemRelation dictionaryTable_;
    FakeIndexOwner owner_;
};

// Generated texts: German words with umlauts, hyphenated pairs, digits,
// capitals; marked by brute force as the search must mark them.
TEST_F(FulltextIndexTest, MarksWhatBruteForceMarks) {
    constexpr int32_t kRecords = 10000;
    // The words are chosen to lie close together: three spellings of one keyword, umlauts beside
    // plain vowels, and words that share a beginning, such as Garten, Gartenzaun and Gartner. The
    // 30 spellings fold to 28 keywords.
    const std::vector<std::string_view> vocabulary = {
        "Haus",        "haus",      "HAUS",          "Häuser"_ansi,
        "Hof",         "Höfe"_ansi, "Garten",        "Gartenzaun",
        "Gärten"_ansi, "Keller",    "Kellerei",      "Hous",
        "Hüs"_ansi,    "Dach",      "Tür"_ansi,      "Fenster",
        "Müller"_ansi, "E",         "Mail",          "2024",
        "3",           "14",        "Straße"_ansi,   "Weg",
        "Bäcker"_ansi, "Öl"_ansi,   "Übergabe"_ansi, "a1",
        "Zaun",        "Gartner"};
    // A fixed seed repeats the same texts on each run with the same standard library, so a failure
    // can be reproduced.
    std::mt19937 rng(4711);
    std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
    // A length of 0 gives records without a word, which can be marked by an exclusion only.
    std::uniform_int_distribution<int> length(0, 8);
    std::uniform_int_distribution<int> joint(0, 5);
    std::vector<std::string> texts;
    auto index = CreateIndex();
    for (int32_t r = 1; r <= kRecords; ++r) {
        std::string text;
        for (int n = length(rng); n > 0; --n) {
            // The second draw happens only if the first is not 0, so a hyphen comes with a chance
            // of 1/6, a comma with 5/6 * 1/6 = 5/36, and a blank with the remaining 25/36.
            if (!text.empty()) text += joint(rng) == 0 ? "-" : joint(rng) == 1 ? ", " : " ";
            text += vocabulary[pick(rng)];
        }
        texts.push_back(text);
        index->AddText(text, r, false);
        // Flushing once more than 20 distinct keywords are buffered spreads the build over many
        // flushes, so later ones have to find keywords that are already in the dictionary and
        // insert between existing tree entries.
        if (index->KeywordCount() > 20) {
            ASSERT_EQ(index->FlushKeywords(), 0);
        }
    }
    // The words added since the last flush are still in the buffer; a search before this would
    // lack them.
    ASSERT_EQ(index->FlushKeywords(), 0);
    index->Commit();

    // A record holds a pattern when one of its words matches it.
    auto holds = [&](int32_t r, std::string_view pattern) {
        for (const std::string_view word : Words(texts[static_cast<size_t>(r - 1)])) {
            if (MatchesWildcard(word, pattern)) return true;
        }
        return false;
    };
    // Pairs a condition with a predicate that answers for one record straight from the kept texts,
    // without the index.
    struct Case {
        std::u16string_view condition;
        std::function<bool(int32_t)> marks;
    };
    // Comma and blank both join terms by "and", "+" and "/" both by "or", and a leading "-"
    // excludes. Each pair of spellings has the same predicate.
    const Case cases[] = {
        {u"Haus, Garten", [&](int32_t r) { return holds(r, "Haus") && holds(r, "Garten"); }},
        {u"Haus Garten", [&](int32_t r) { return holds(r, "Haus") && holds(r, "Garten"); }},
        {u"Haus+Hof", [&](int32_t r) { return holds(r, "Haus") || holds(r, "Hof"); }},
        {u"Haus/Hof", [&](int32_t r) { return holds(r, "Haus") || holds(r, "Hof"); }},
        {u"-Keller", [&](int32_t r) { return !holds(r, "Keller"); }},
        {u"Gart*", [&](int32_t r) { return holds(r, "Gart*"); }},
        {u"H?us", [&](int32_t r) { return holds(r, "H?us"); }},
        {u"Häuser -Dach, tür",
         [&](int32_t r) {
             return holds(r, "Häuser"_ansi) && !holds(r, "Dach") && holds(r, "tür"_ansi);
         }},
    };
    for (const Case& c : cases) {
        TZadBitArray bits(kRecords, false);
        index->Search(c.condition, bits);
        // Wrong counts missed and surplus records alike. Marked makes sure the condition picks
        // something, because an empty result on both sides would agree without proving anything.
        int32_t wrong = 0;
        int32_t marked = 0;
        for (int32_t r = 1; r <= kRecords; ++r) {
            marked += c.marks(r) ? 1 : 0;
            if (bits.GetBit(r - 1) != c.marks(r)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << rtl::WideToUtf8(c.condition);
        EXPECT_GT(marked, 0) << rtl::WideToUtf8(c.condition);
    }
    // Case and accents: one keyword for Haus, haus and HAUS; Häuser apart.
    EXPECT_EQ(KeywordId(u"HAUS"), KeywordId(u"haus"));
    EXPECT_NE(KeywordId(u"Häuser"), KeywordId(u"Hauser"));
}

TEST_F(FulltextIndexTest, BufferCountsPerRecordAndKeyword) {
    // The buffer holds one node per keyword and below it a signed count per record: adding counts
    // up, removing counts down, and the flush applies the sum to the tree.
    auto index = CreateIndex();
    // Added twice: one entry with count 2. Added, then removed before the
    // flush: no entry. First met as a removal: counted once.
    index->AddText("Haus Haus", 1, false);
    index->AddText("Garten", 2, false);
    index->AddText("Garten", 2, true);
    index->AddText("Keller", 3, true);
    // Garten keeps its node although its count for record 2 is back at 0. Keller stands at -1 here
    // and reaches 0 with the next call, so neither leaves an entry.
    EXPECT_EQ(index->KeywordCount(), 3);
    index->AddText("Keller", 3, false);
    EXPECT_EQ(index->KeywordCount(), 3);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(index->KeywordCount(), 0);
    const int32_t haus = KeywordId(u"Haus");
    ASSERT_GT(haus, 0);
    EXPECT_EQ(Entries(*index), (std::vector<std::array<int32_t, 3>>{{1, haus, 2}}));
    // One flush takes write access once for all its keywords and gives it back, which leaves the
    // owner's number of open accesses at 0.
    EXPECT_EQ(owner_.writes, 1);
    EXPECT_EQ(owner_.open, 0);

    // A removal later takes the stored count down; at 0 the entry goes.
    index->AddText("Haus", 1, true);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(Entries(*index), (std::vector<std::array<int32_t, 3>>{{1, haus, 1}}));
    // Two removals meet a stored count of 1. The sum would be -1, and the entry is deleted just as
    // it would be at 0; no negative count is stored.
    index->AddText("Haus", 1, true);
    index->AddText("Haus", 1, true);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_TRUE(Entries(*index).empty());
}

TEST_F(FulltextIndexTest, WordsAreKeptFoldedWhereTheDictionaryKeepsCase) {
    // A keyword index that keeps letter case apart, as a session's does.
    services_.CompareFlags = 1;
    auto index = CreateIndex();
    index->AddText("Eichenholz Tür"_ansi, 1, false);
    index->AddText("eichenholz TÜR"_ansi, 2, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    // The third spelling arrives after a flush, so it has to be recognised from the dictionary and
    // not merely from a node still in the buffer.
    index->AddText("EICHENHOLZ", 3, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    // Five added words in five spellings end up as two dictionary rows, one for EICHENHOLZ and one
    // for TÜR.
    EXPECT_EQ(dictionaryTable_.GetRecordCount(), 2);
    EXPECT_GT(KeywordId(u"EICHENHOLZ"), 0);
    EXPECT_GT(KeywordId(u"TÜR"), 0);
    for (const std::u16string_view condition : {u"Eichenholz", u"eichenholz", u"EICHEN*"}) {
        EXPECT_EQ(Hits(*index, condition), (std::vector<int32_t>{1, 2, 3}))
            << rtl::WideToUtf8(condition);
    }
    EXPECT_EQ(Hits(*index, u"tür"), (std::vector<int32_t>{1, 2}));
    // Removed in another spelling than it was added in: the entry goes.
    index->AddText("EichenHOLZ", 2, true);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(Hits(*index, u"eichenholz"), (std::vector<int32_t>{1, 3}));

    // A dictionary filled before words were folded holds them as written;
    // the word written that way still finds them.
    MemFulltextDictionary older(dictionaryTable_);
    // The row is appended directly because AddText would fold the word first. The table now has
    // two rows for one word, with different ids.
    const int32_t id = older.AppendKeyword(u"Eichenholz");
    ASSERT_GT(id, 0);
    // The matching tree entry is built by hand too: record 7, the unfolded row's id, count 1.
    uint8_t key[kFulltextKeySize];
    TzfMemory::WriteInteger(key, 0, 7);
    TzfMemory::WriteInteger(key, 4, id);
    TzfMemory::WriteWord(key, 8, 1);
    ASSERT_EQ(index->Tree().Insert(key), kBTreeDone);
    // Records 1 and 3 come from the folded row and 7 from the row as written, so a search has to
    // join the entries of both spellings.
    EXPECT_EQ(Hits(*index, u"Eichenholz"), (std::vector<int32_t>{1, 3, 7}));
    EXPECT_EQ(Hits(*index, u"Eichen*"), (std::vector<int32_t>{1, 3, 7}));
    // The exclusion must drop the records of both rows: of 1 to 8, the records 1, 3 and 7 go.
    EXPECT_EQ(Hits(*index, u"-Eichenholz", 8), (std::vector<int32_t>{2, 4, 5, 6, 8}));
}

TEST_F(FulltextIndexTest, WithoutAddWordsUnknownWordsAreNotIndexed) {
    auto index = CreateIndex();
    index->AddText("Haus", 1, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    index->SetAddWords(false);
    // Haus is in the dictionary already, so record 2 is still indexed under it; Garten is not, and
    // is skipped without an error.
    index->AddText("Haus Garten", 2, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(dictionaryTable_.GetRecordCount(), 1);
    EXPECT_EQ(Hits(*index, u"Haus"), (std::vector<int32_t>{1, 2}));
    EXPECT_TRUE(Hits(*index, u"Garten").empty());
}

TEST_F(FulltextIndexTest, EmptyConditionStarAndExclusion) {
    auto index = CreateIndex();
    index->AddText("Haus", 1, false);
    index->AddText("a Garten", 2, false);
    // An empty text yields no word and thus no tree entry, so "*" below does not reach record 3.
    index->AddText("", 3, false);
    index->AddText("Zaun", 4, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    // A condition without a term marks nothing. It is not read as "no restriction".
    EXPECT_TRUE(Hits(*index, u"", 5).empty());
    EXPECT_TRUE(Hits(*index, u" , ", 5).empty());
    // "*" takes every keyword of the dictionary.
    EXPECT_EQ(Hits(*index, u"*", 5), (std::vector<int32_t>{1, 2, 4}));
    // An exclusion on its own starts from all bits of the result and clears those with the word,
    // so the empty record 3 and the never added record 5 are marked.
    EXPECT_EQ(Hits(*index, u"-a", 5), (std::vector<int32_t>{1, 3, 4, 5}));
    // "Haus+Zaun" gives 1 and 4, and the exclusion of "a" would take away only 2, so both stay.
    EXPECT_EQ(Hits(*index, u"Haus+Zaun, -a", 5), (std::vector<int32_t>{1, 4}));
    // Entries beyond the result's bits are dropped.
    EXPECT_EQ(Hits(*index, u"*", 2), (std::vector<int32_t>{1, 2}));
}

TEST_F(FulltextIndexTest, TermsStepThroughTheirEntries) {
    auto index = CreateIndex();
    index->AddText("Haus", 1, false);
    index->AddText("Hof Haus", 3, false);
    index->AddText("Hof", 4, false);
    ASSERT_EQ(index->FlushKeywords(), 0);

    // The slash binds two words into one term and the blank starts the next, which gives two terms
    // and not three.
    auto condition = TZadFullTextSearchConditionParser(u"Haus/Hof -Hof").Parse();
    ASSERT_EQ(condition->Count(), 2);
    // The terms read the tree through the index, so it must be attached before they are walked.
    // ReleaseIndex at the end detaches it while the index still exists.
    condition->SetIndex(index.get());
    TZadFullTextTerm& either = condition->Term(0);
    TZadFullTextTerm& without = condition->Term(1);
    EXPECT_FALSE(either.IsAtomic());
    EXPECT_TRUE(without.IsAtomic());
    std::vector<int32_t> visited;
    // Restart moves to the first entry and NextEntry to the following one, both returning false
    // when there is none. The entries of both words come merged by record number, and record 3
    // appears twice because it holds both words.
    for (bool on = either.Restart(); on; on = either.NextEntry()) {
        visited.push_back(either.CurrentRecordNo());
    }
    EXPECT_EQ(visited, (std::vector<int32_t>{1, 3, 3, 4}));
    EXPECT_TRUE(either.ContainsRecord(4));
    EXPECT_FALSE(either.ContainsRecord(2));
    // An excluding term answers with the exclusion applied: record 1 lacks Hof and so counts as
    // contained, while record 3 has it and does not.
    EXPECT_TRUE(without.ContainsRecord(1));
    EXPECT_FALSE(without.ContainsRecord(3));
    condition->ReleaseIndex();
}

TEST_F(FulltextIndexTest, HeaderSurvivesCloseAndReopen) {
    // Levels below 4 use the tree's short header and 16-bit node numbers, higher ones the long
    // form, so one level of each is written and read back.
    for (const int16_t level : {3, 5}) {
        auto index = CreateIndex(level);
        // A new index adds words, so reading false back later shows that the setting came from the
        // file.
        index->SetAddWords(false);
        index->Commit();
        index->Close();
        EXPECT_FALSE(index->IsOpen());

        // Neither columns nor a dictionary name are set on this object, so the values checked
        // below can come only from the stored header. Name and level still have to be given, since
        // they are needed to find and read the file.
        auto reopened = std::make_unique<TZadFulltextIndex>(
            "Volltext", std::make_unique<TZadClientStorage>(&manager_, &fs_, 1));
        reopened->SetStorageName("Texte.fti");
        reopened->SetTableLevel(level);
        reopened->Open();
        EXPECT_TRUE(reopened->IsOpen());
        EXPECT_EQ(reopened->Columns(), (std::vector<int16_t>{2, 5}));
        EXPECT_TRUE(reopened->IsIndexedColumn(5));
        EXPECT_FALSE(reopened->IsIndexedColumn(3));
        EXPECT_EQ(reopened->DictionaryName(), "Woerter");
        EXPECT_FALSE(reopened->AddWords());
        EXPECT_FALSE(reopened->IsWide());
        reopened->Close();
        // The next round creates its tree under the same name in the same folder.
        fs_.DeleteFile("Texte.fti");
    }
}

TEST_F(FulltextIndexTest, DamagedOrForeignTreesDoNotOpen) {
    // Each case must fail in the same way: a read error that names the file, with the index left
    // closed. A new index is made per call so that no state of an earlier attempt takes part.
    auto check = [&](const char* what) {
        auto index = NewIndex();
        try {
            index->Open();
            ADD_FAILURE() << what;
        } catch (const EZadEngine& e) {
            EXPECT_EQ(e.Code(), kMsgReadError) << what;
            EXPECT_EQ(e.Description(), u"Texte.fti") << what;
        }
        EXPECT_FALSE(index->IsOpen());
    };
    check("missing");

    // A column count that runs past the header node.
    auto index = CreateIndex();
    // The column count is stored in the first two bytes of the user header. 65,535 columns cannot
    // fit into one node, so the reader has to check the count before it reads the list.
    const uint16_t huge = 0xFFFF;
    ASSERT_TRUE(index->Tree().WriteUserHeader(0, &huge, 2));
    index->Tree().Flush();
    index->Close();
    check("column count");

    // A tree of other keys.
    fs_.DeleteFile("Texte.fti");
    // Nothing in this tree is damaged. Its keys merely have another length than a full-text key,
    // and Open has to notice that before any entry is read as record, keyword and count.
    TZadBTree other(std::make_unique<TZadClientStorage>(&manager_, &fs_, 1));
    other.SetLevel(5);
    other.CreateTree(u"Texte.fti", 4096, 16);
    other.Flush();
    other.Close();
    check("key length");
}

TEST_F(FulltextIndexTest, DictionaryWithoutKeywordIndexIsRefused) {
    // Same columns as the fixture's dictionary, but CreateIndex is not called, so there is no way
    // to look a keyword up by its text.
    MemRelation plain(&services_, 5, "Ohne.dat");
    plain.AddColumn("Wort", kColumnString, 0, 40);
    plain.AddColumn("Id", kColumnRecordId);
    plain.Activate(0);
    TZadFulltextIndex index("Volltext", std::make_unique<TZadClientStorage>(&manager_, &fs_, 1));
    try {
        index.SetDictionary(std::make_unique<MemFulltextDictionary>(plain), &owner_);
        ADD_FAILURE();
    } catch (const rtl::Exception& e) {
        EXPECT_STREQ(e.what(), "Full-text index needs index on keyword column in dictionary table");
    }
    // The refused dictionary must not stay attached; the index is as it was before the call.
    EXPECT_EQ(index.Dictionary(), nullptr);
}

TEST_F(FulltextIndexTest, TreeCountsStopAt32767) {
    auto index = CreateIndex();
    std::string text;
    for (int i = 0; i < 20000; ++i) text += "Wort ";
    // 20,000 fits a signed 16-bit count, so the first flush stores it in full.
    index->AddText(text, 7, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    index->AddText(text, 7, false);
    index->AddText(text, 7, false);  // the buffer's own count stops at 32,767 too
    ASSERT_EQ(index->FlushKeywords(), 0);
    const auto entries = Entries(*index);
    ASSERT_EQ(entries.size(), 1u);
    // Stored 20,000 plus buffered 32,767 would be 52,767, which as a signed 16-bit value wraps to
    // -12,769 and would look like a removal. The sum has to stop at the limit instead.
    EXPECT_EQ(entries[0][2], 32767);
}

TEST_F(FulltextIndexTest, RefusedAccessKeepsTheBuffer) {
    auto index = CreateIndex();
    index->AddText("Haus Hof", 1, false);
    // The owner now refuses write access. The flush asks for it before changing anything, so it
    // returns the owner's code unchanged and leaves buffer, dictionary and tree as they were.
    owner_.beginResult = -104;
    EXPECT_EQ(index->FlushKeywords(), -104);
    EXPECT_EQ(index->KeywordCount(), 2);
    EXPECT_EQ(dictionaryTable_.GetRecordCount(), 0);
    EXPECT_TRUE(Entries(*index).empty());
    owner_.beginResult = 0;
    // No text is added again; the second try writes what the first one kept.
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(Hits(*index, u"Hof"), (std::vector<int32_t>{1}));
    EXPECT_EQ(owner_.open, 0);
}

TEST_F(FulltextIndexTest, FailedAppendLeavesTheAccess) {
    auto index = CreateIndex();
    index->AddText("Haus", 1, false);
    // A negative result of the append surfaces as an exception whose code is the positive number,
    // unlike a refused access, which is a return value.
    dictionaryTable_.SetAppendResult(-34);
    try {
        index->FlushKeywords();
        ADD_FAILURE();
    } catch (const EZadEngine& e) {
        EXPECT_EQ(e.Code(), 34);
    }
    // The access was taken before the append failed, so it has to be given back while the
    // exception passes through.
    EXPECT_EQ(owner_.open, 0);
}

TEST_F(FulltextIndexTest, BlobWordsOfIndexedColumnsOnly) {
    auto index = CreateIndex();
    // Each item holds a column number, an ANSI text and a wide text. Columns 2 and 5 are indexed
    // and 3 is not, and the item for column 5 carries its words in the wide text.
    TZadBlobDataList blobs = {{2, "Memo Haus", u""}, {3, "Fremd", u""}, {5, "", u"Weit Haus"}};
    index->AddBlobWords(blobs, 1);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(Hits(*index, u"Haus"), (std::vector<int32_t>{1}));
    EXPECT_EQ(Hits(*index, u"Weit"), (std::vector<int32_t>{1}));
    EXPECT_TRUE(Hits(*index, u"Fremd").empty());
    // Haus came from two columns and counts 2 for record 1. Passing the same list takes both away,
    // so nothing remains.
    index->RemoveBlobWords(blobs, 1);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_TRUE(Entries(*index).empty());
}

// Filling, walking and freeing a buffer of many sorted words runs on a
// thread whose stack a walk that recursed once per word would overflow.
TEST_F(FulltextIndexTest, SortedWordsFreeWithoutDeepRecursion) {
    // pthread_create takes a plain function pointer, hence a static member. The buffer is created
    // and freed inside it, so its destructor also runs on the small stack.
    struct Work {
        static void* Run(void*) {
            auto buffer = std::make_unique<TKeywordBuffer>();
            char word[16];
            for (int i = 0; i < 6000; ++i) {
                // The zero padding makes text order equal number order, so the words arrive
                // strictly ascending, the order in which an unbalanced tree becomes a chain.
                std::snprintf(word, sizeof word, "w%07d", i);
                buffer->AddWord(std::string_view(word), 1, 1);
            }
            int32_t visited = 0;
            buffer->ForEachKeyword([&](TKeywordNode&) { ++visited; });
            buffer.reset();
            // The count travels back inside the thread's result pointer and is checked after the
            // join.
            return reinterpret_cast<void*>(static_cast<intptr_t>(visited));
        }
    };
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // 256 KiB over 6,000 nested calls leaves about 43 bytes per call, too little for a recursion
    // as deep as the number of words.
    pthread_attr_setstacksize(&attributes, 256 * 1024);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, &Work::Run, nullptr), 0);
    void* visited = nullptr;
    pthread_join(thread, &visited);
    pthread_attr_destroy(&attributes);
    EXPECT_EQ(reinterpret_cast<intptr_t>(visited), 6000);
}

// Words met in ascending order (article numbers) and in descending order
// keep the buffer's tree shallow, and it still gives them back in order.
TEST_F(FulltextIndexTest, SortedWordsKeepTheBufferShallow) {
    for (const bool ascending : {true, false}) {
        TKeywordBuffer buffer;
        constexpr int kWords = 6000;
        char word[16];
        for (int i = 0; i < kWords; ++i) {
            // Descending runs from 5999 to 0, so that both directions of growth are tried.
            std::snprintf(word, sizeof word, "A%07d", ascending ? i : kWords - 1 - i);
            buffer.AddWord(std::string_view(word), i + 1, 1);
            // Adding the same word in each round looks up an existing node while the tree around
            // it keeps growing. It must stay one node, hence kWords + 1 nodes in all.
            buffer.AddWord(std::string_view("Schraube"), i + 1, 1);
        }
        std::vector<TKeywordNode*> nodes;
        std::set<const TKeywordNode*> children;
        // The visiting order is recorded together with each node's children, so order and shape
        // are checked from one walk. The pointers are used only while nothing more is added.
        buffer.ForEachKeyword([&](TKeywordNode& node) {
            nodes.push_back(&node);
            children.insert(node.Smaller);
            children.insert(node.Greater);
        });
        ASSERT_EQ(nodes.size(), static_cast<size_t>(kWords + 1));
        // Stops before the last pair: with 6,001 nodes the last comparison is between 5998 and
        // 5999, both article numbers. The final node is checked by name below.
        for (size_t i = 0; i + 2 < nodes.size(); ++i) {
            ASSERT_LT(nodes[i]->Keyword, nodes[i + 1]->Keyword) << i;
        }
        EXPECT_EQ(nodes.back()->Keyword, "Schraube");
        // The root is the one node that is no other node's child. Null pointers in the set do no
        // harm, since no visited node is null.
        const auto root = std::find_if(nodes.begin(), nodes.end(),
                                       [&](TKeywordNode* n) { return !children.count(n); });
        ASSERT_NE(root, nodes.end());
        std::function<int(const TKeywordNode*)> height = [&](const TKeywordNode* n) {
            return n == nullptr ? 0 : 1 + std::max(height(n->Smaller), height(n->Greater));
        };
        // A perfectly balanced tree of 6,001 nodes has 13 levels and a chain has thousands. The
        // limit of 60 accepts loose balancing but no chain.
        EXPECT_LT(height(*root), 60) << (ascending ? "ascending" : "descending");
    }
}

// A keyword ending in "*" matches the words it begins as the buffer's tree
// meets them; a word spelled as a keyword before or after one goes to the
// node the tree finds, also once the buffer turned wide.
TEST_F(FulltextIndexTest, PrefixKeywordsInTheBufferMatchAsTheTreeFinds) {
    // The expected nodes stand in visiting order, each with its records from the newest to the
    // oldest.
    struct Case {
        std::vector<std::string_view> words;  // word n for record n + 1
        std::vector<std::pair<std::string, std::vector<int32_t>>> nodes;
    };
    // In the first case the second GARTEN, record 3, goes to "GART*" and not to its own node from
    // record 1, because the tree meets the prefix keyword first. GARTENHAUS has no node of its own
    // and joins the prefix too.
    const Case cases[] = {
        {{"GARTEN", "GART*", "GARTEN", "GARTENHAUS", "HAUS", "HAUS"},
         {{"GART*", {4, 3, 2}}, {"GARTEN", {1}}, {"HAUS", {6, 5}}}},
        {{"GART*", "GARTEN", "GARTEN", "GARTENHAUS"}, {{"GART*", {4, 3, 2, 1}}}},
        // The second "HOF" meets its own node before "H*", the second "HAUS"
        // meets "H*" first.
        {{"HAUS", "HOF", "H*", "HAUS", "HOF", "HAUSTIER"},
         {{"H*", {6, 4, 3}}, {"HAUS", {1}}, {"HOF", {5, 2}}}},
    };
    for (const Case& c : cases) {
        for (const bool turnWide : {false, true}) {
            TKeywordBuffer buffer;
            for (size_t n = 0; n < c.words.size(); ++n) {
                // Switching halfway leaves nodes made from narrow words in the tree. With six
                // words, the first three go in before the switch and the others after it, and the
                // outcome must be the same.
                if (turnWide && n == c.words.size() / 2) buffer.SetWide(true);
                buffer.AddWord(c.words[n], static_cast<int32_t>(n + 1), 1);
            }
            std::vector<std::pair<std::string, std::vector<int32_t>>> nodes;
            buffer.ForEachKeyword([&](TKeywordNode& node) {
                std::vector<int32_t> records;
                // A node's items form a list linked by their index in the buffer, ended by a
                // negative index. New items go to the front.
                for (int32_t i = node.FirstItem; i >= 0; i = buffer.Item(i).Next) {
                    records.push_back(buffer.Item(i).RecNo);
                }
                // A wide buffer keeps its keywords in WideKeyword, so they are converted back to
                // compare with the one table of expected names.
                nodes.emplace_back(turnWide ? rtl::WideToAnsi(node.WideKeyword) : node.Keyword,
                                   records);
            });
            EXPECT_EQ(nodes, c.nodes) << c.words.front() << (turnWide ? " wide" : "");
            EXPECT_EQ(buffer.KeywordCount(), static_cast<int32_t>(c.nodes.size()));
        }
    }
}

// A flush whose count changes fill several sorted runs writes what flushing
// after every record writes, adding, changing and removing records.
TEST_F(FulltextIndexTest, FlushInSeveralRunsWritesWhatRowByRowWrites) {
    constexpr int32_t kRecords = 400;
    const std::vector<std::string_view> vocabulary = {
        "Haus", "Hof", "Garten", "Zaun", "Tür"_ansi, "Dach", "Keller", "Öl"_ansi, "2024", "Weg"};
    std::mt19937 rng(815);
    std::uniform_int_distribution<size_t> pick(0, vocabulary.size() - 1);
    std::uniform_int_distribution<int> length(1, 6);
    auto makeText = [&] {
        std::string text;
        for (int n = length(rng); n > 0; --n) text += std::string(vocabulary[pick(rng)]) + " ";
        return text;
    };
    std::vector<std::string> first;
    std::vector<std::string> second;
    for (int32_t r = 0; r < kRecords; ++r) first.push_back(makeText());
    // Only each third record is changed. The empty strings keep the positions aligned with the
    // first list and are not added.
    for (int32_t r = 0; r < kRecords; ++r) second.push_back(r % 3 == 0 ? makeText() : "");

    // Row by row: one flush per record and change.
    auto rowByRow = NewIndex();
    // A file name of its own keeps the two trees apart, while both indexes share the dictionary
    // table. The keyword ids therefore agree, and the entries can be compared number by number.
    rowByRow->SetStorageName("Zeilen.fti");
    rowByRow->CreateStorage();
    for (int32_t r = 0; r < kRecords; ++r) {
        rowByRow->AddText(first[static_cast<size_t>(r)], r + 1, false);
        ASSERT_EQ(rowByRow->FlushKeywords(), 0);
    }
    for (int32_t r = 0; r < kRecords; r += 3) {
        // Removal and new text go into one flush, so a word found in both texts nets out in the
        // buffer and only the difference reaches the tree.
        rowByRow->AddText(first[static_cast<size_t>(r)], r + 1, true);
        rowByRow->AddText(second[static_cast<size_t>(r)], r + 1, false);
        ASSERT_EQ(rowByRow->FlushKeywords(), 0);
    }
    // In runs of 7 changes: one flush for the build, one for the changes.
    auto inRuns = CreateIndex();
    // 400 records with at least one word each make 400 or more count changes, so at 7 to a run the
    // build needs at least 58 runs.
    inRuns->SetFlushRunEntries(7);
    for (int32_t r = 0; r < kRecords; ++r) {
        inRuns->AddText(first[static_cast<size_t>(r)], r + 1, false);
    }
    ASSERT_EQ(inRuns->FlushKeywords(), 0);
    for (int32_t r = 0; r < kRecords; r += 3) {
        inRuns->AddText(first[static_cast<size_t>(r)], r + 1, true);
        inRuns->AddText(second[static_cast<size_t>(r)], r + 1, false);
    }
    ASSERT_EQ(inRuns->FlushKeywords(), 0);

    const auto entries = Entries(*inRuns);
    EXPECT_EQ(entries, Entries(*rowByRow));
    // Guards the comparison above against two trees that agree because both are nearly empty.
    EXPECT_GT(entries.size(), static_cast<size_t>(kRecords));
    for (const std::u16string_view condition : {u"Haus", u"Haus, Garten", u"-Zaun", u"T*"}) {
        EXPECT_EQ(Hits(*inRuns, condition, kRecords), Hits(*rowByRow, condition, kRecords))
            << rtl::WideToUtf8(condition);
    }
}

// A dictionary of WideString keywords keeps words the code page lacks.
class WideFulltextIndexTest : public FulltextIndexTest {
protected:
    // Changes nothing but the type of the keyword column; the index takes its width from that.
    WideFulltextIndexTest() : FulltextIndexTest(kColumnWideString) {}
};

TEST_F(WideFulltextIndexTest, KeepsWordsBeyondTheCodePage) {
    auto index = CreateIndex();
    // No test code asked for a wide index. It follows from the dictionary attached in NewIndex.
    EXPECT_TRUE(index->IsWide());
    index->AddWideText(u"Ωmega Haus", 1, false);
    // Narrow text goes into the same wide buffer, and its Haus must meet the keyword that came
    // from the wide text, as the last search shows.
    index->AddText("Haus", 2, false);
    ASSERT_EQ(index->FlushKeywords(), 0);
    EXPECT_EQ(Hits(*index, u"Ωmega"), (std::vector<int32_t>{1}));
    EXPECT_EQ(Hits(*index, u"Ω*"), (std::vector<int32_t>{1}));
    EXPECT_EQ(Hits(*index, u"haus"), (std::vector<int32_t>{1, 2}));
}

}  // namespace
}  // namespace zad
