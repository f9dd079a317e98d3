/*
 * Builds a full-text index over an in-memory table and searches it, first through the engine
 * functions and then through compiled language code. A build splits the listed columns into words,
 * writes one keyword record per word and links keywords to text records, either as relation
 * records or straight into the relation's index. A search evaluates words, wildcards and operators
 * against those links and sets a bit or bookmark per hit. The fixture supplies the four tables,
 * their indexes and the session; records are numbered from 1 in the order they are added, which
 * the expected lists rely on.
 */
#include "engine/language/full_text_scanner.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "engine/language/array_variable.h"
#include "engine/language/byte_code.h"
#include "engine/language/column_defs.h"
#include "engine/language/core_coder.h"
#include "engine/language/core_solver.h"
#include "engine/language/services.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/index_file.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "tests/engine/language/session_choice.h"
#include "tests/support/fake_engine_table.h"
#include "tests/support/fake_sql_services.h"
#include "tests/support/mem_relation.h"
#include "tests/support/temp_dir.h"

namespace zad {
namespace {

using namespace rtl::literals;
using testsupport::FakeEngineTable;
using testsupport::MemRelation;
using testsupport::SessionAccessor;

// Numbers under which the session knows the tables. The language tests write them as literals, as
// in ScanRecs(1, 2, 3, ...), so both must change together.
constexpr int16_t kTexte = 1;
constexpr int16_t kWoerter = 2;
constexpr int16_t kTexteWoerter = 3;
constexpr int16_t kOrte = 4;
// Texte's columns.
constexpr uint16_t kTitel = 2;
// Columns are numbered from 1 in the order the fixture adds them; Id is column 1.
constexpr uint16_t kInhalt = 3;
constexpr uint16_t kMaske = 4;
constexpr uint16_t kOrt = 5;

// Packs {column, size, type} triples into a key field list: a word for the column, a word for the
// size and a byte for the type per entry. The list starts zeroed, so the places after the last
// entry stay 0.
TZadKeyFieldList Fields(std::initializer_list<std::array<int, 3>> fields) {
    TZadKeyFieldList list{};
    size_t at = 0;
    for (const auto& f : fields) {
        TzfMemory::WriteWord(list.data(), at, static_cast<uint16_t>(f[0]));
        TzfMemory::WriteWord(list.data(), at + 2, static_cast<uint16_t>(f[1]));
        list[at + 4] = static_cast<uint8_t>(f[2]);
        at += kKeyFieldEntrySize;
    }
    return list;
}

// A field list: column references of the tables, separated by 44.
std::string FieldList(std::initializer_list<std::pair<int, int>> columns) {
    std::string code;
    for (const auto& [table, column] : columns) {
        // The separator goes between entries only. Columns 2 and 3 of table 1 give 185 1 2 0 44
        // 185 1 3 0, the column with its low byte first.
        if (!code.empty()) code.push_back(44);
        code += {static_cast<char>(185), static_cast<char>(table), static_cast<char>(column & 0xFF),
                 static_cast<char>(column >> 8)};
    }
    return code;
}

// Texte (Id, Titel, Inhalt memo, Maske, Ort -> Orte), Woerter (Wort, Anzahl,
// Id) with its index on Wort, TexteWoerter (Text -> Texte, Wort -> Woerter)
// marked as a relation table with its two link indexes, and Orte (Id, Name).
class FullTextScannerTest : public ::testing::Test {
protected:
    FullTextScannerTest() {
        // Keys of the session's tables ignore letter case here, so that the
        // keyword index finds "haus" where the tree kept "Haus".
        services.CompareFlags = 0;
        texte.AddColumn("Id", kColumnRecordId);
        texte.AddColumn("Titel", kColumnString, 0, 200);
        texte.AddColumn("Inhalt", kColumnMemo);
        texte.AddColumn("Maske", kColumnSmallInt);
        texte.AddColumn(std::make_unique<TZadAdlColumnDef>("Ort", "Orte", 0, kColumnLink));
        woerter.AddColumn("Wort", kColumnString, 0, 30);
        woerter.AddColumn("Anzahl", kColumnSmallInt);
        woerter.AddColumn("Id", kColumnRecordId);
        texteWoerter.AddColumn(std::make_unique<TZadAdlColumnDef>("Text", "Texte", 0, kColumnLink));
        texteWoerter.AddColumn(
            std::make_unique<TZadAdlColumnDef>("Wort", "Woerter", 0, kColumnLink));
        // Searches refuse a relation table without this mark, which later tests switch off to see
        // the refusal.
        texteWoerter.RelationTable = true;
        orte.AddColumn("Id", kColumnRecordId);
        orte.AddColumn("Name", kColumnString, 0, 30);
        for (MemRelation* r :
             std::initializer_list<MemRelation*>{&texte, &woerter, &texteWoerter, &orte}) {
            r->Activate(0);
        }
        session.Attach(kTexte, &texte, &texteAccessor);
        session.Attach(kWoerter, &woerter, &woerterAccessor);
        session.Attach(kTexteWoerter, &texteWoerter, &relationAccessor);
        session.Attach(kOrte, &orte, &orteAccessor);
        // The real coder and solver are used, not fakes, because the language tests of the derived
        // fixture compile and run code with them.
        session.OpenLanguage(std::make_unique<TZadCoreCoder>(services),
                             std::make_unique<TZadCoreSolver>(&services));
        // The build and single-record adding look up keywords through this index, so it must exist
        // before either runs.
        EXPECT_GE(woerter.CreateIndex(
                      "Wort", Fields({{1, woerter.GetColumnSize(1), kColumnString}}), {}, 0, false),
                  0);
        EXPECT_GE(texteWoerter.CreateIndex("NachText", Fields({{1, 4, kColumnLink}, {2, 4, 25}}),
                                           {}, 0, false),
                  0);
        // Starts with the keyword so that a search can read the text records of one word as a run
        // of neighbouring keys. It is the second index made, and a later test addresses it by that
        // position.
        EXPECT_GE(texteWoerter.CreateIndex("NachWort", Fields({{2, 4, kColumnLink}, {1, 4, 25}}),
                                           {}, 0, false),
                  0);
    }

    int32_t AddOrt(const char* name) {
        std::vector<uint8_t> record(static_cast<size_t>(orte.GetRecordSize()));
        orte.InitRecord(record.data());  // with a new RecordId
        orte.SetString(record.data(), 2, name);
        orte.AppendRecord(record.data(), nullptr);
        // Returns the record's id and not its number, since link columns store ids.
        int32_t id = 0;
        orte.GetRecordId(record.data(), id);
        return id;
    }
    int32_t AddText(std::string_view titel, std::string_view inhalt = {}, int16_t maske = 0,
                    int32_t ort = 0) {
        // An empty inhalt leaves the memo untouched, and ort 0 means no link.
        std::vector<uint8_t> record(static_cast<size_t>(texte.GetRecordSize()));
        texte.InitRecord(record.data());
        texte.SetString(record.data(), kTitel, titel);
        if (!inhalt.empty()) texte.WriteMemo(record.data(), kInhalt, inhalt);
        texte.SetSmallIntField(record.data(), kMaske, maske, false);
        texte.SetLinkField(record.data(), kOrt, ort, false);
        return texte.AppendRecord(record.data(), nullptr);
    }

    int32_t Build(TFullTextOptions options = {}, const std::string& fields = {},
                  const TFullTextProgress& progress = {}) {
        // An empty field list selects Titel and Inhalt, so an empty list itself cannot be passed
        // through this helper. The empty argument after the progress callback is the list of
        // fields whose words are to be left out.
        return FullTextBuild(
            services, kTexte,
            fields.empty() ? FieldList({{kTexte, kTitel}, {kTexte, kInhalt}}) : fields, progress,
            {}, options, kWoerter, kTexteWoerter);
    }
    // The records the search marks, or {code} for a failure.
    std::vector<int32_t> Search(std::u16string_view text, int16_t mask = 0,
                                std::u16string_view operators = {}) {
        TZadBitArray bits(texte.GetRecordCount() + 1, false);
        // Places after the first are zero, and a 0 ends the list of relation tables.
        const int16_t tables[kFullTextRelationTables] = {kTexteWoerter};
        const int32_t found =
            FullTextSearch(services, kTexte, kWoerter, text, bits, mask, tables, operators, "");
        // Error codes are negative and record numbers positive, so one comparison covers hits and
        // failures alike.
        if (found < 0) return {found};
        std::vector<int32_t> records;
        for (int32_t n = 1; n <= bits.BitCount(); ++n) {
            // In this call record n has bit n - 1; function 65 further down uses bit n.
            if (bits.GetBit(n - 1)) records.push_back(n);
        }
        // The returned count must agree with the bits that were really set.
        EXPECT_EQ(static_cast<int32_t>(records.size()), found);
        return records;
    }
    // Keyword, count and number of every keyword record.
    std::vector<std::tuple<std::string, int16_t, int32_t>> Keywords() {
        std::vector<std::tuple<std::string, int16_t, int32_t>> result;
        std::vector<uint8_t> record(static_cast<size_t>(woerter.GetRecordSize()));
        // Reads in record order, not through the index. After a full build that order is
        // alphabetical, while words added singly stand at the end.
        for (int32_t n = 1; n <= woerter.GetRecordCount(); ++n) {
            woerter.ReadRecord(n, record.data());
            int16_t count = 0;
            int32_t id = 0;
            woerter.GetSmallIntField(record.data(), 2, count);
            woerter.GetRecordId(record.data(), id);
            result.emplace_back(woerter.GetString(record.data(), 1), count, id);
        }
        return result;
    }
    std::vector<std::string> Words() {
        std::vector<std::string> words;
        for (const auto& [word, count, id] : Keywords()) words.push_back(word);
        return words;
    }

    // The order of the members matters: tables and session point to the services, and the
    // accessors to tables and session context, so each is declared after what it refers to and
    // destroyed before it.
    TZadServices services{1};
    MemRelation texte{&services, 5, "Texte.dat"};
    MemRelation woerter{&services, 5, "Woerter.dat"};
    FakeEngineTable texteWoerter{&services, 5, "TexteWoerter.dat"};
    MemRelation orte{&services, 5, "Orte.dat"};
    testsupport::TestSession session{1, &services};
    SessionAccessor texteAccessor{texte, kTexte, &services, &session.Context()};
    SessionAccessor woerterAccessor{woerter, kWoerter, &services, &session.Context()};
    SessionAccessor relationAccessor{texteWoerter, kTexteWoerter, &services, &session.Context()};
    SessionAccessor orteAccessor{orte, kOrte, &services, &session.Context()};
};

using Records = std::vector<int32_t>;

// With and without writing the postings straight into the relation index.
class FullTextBuildTest : public FullTextScannerTest,
                          public ::testing::WithParamInterface<int32_t> {};

TEST_P(FullTextBuildTest, BuildsAndSearches) {
    AddText("Haus Garten");
    AddText("haus Hof", "Der Zaun\r\nam Haus");
    AddText("Garten-Zaun");
    AddText("Häuser und Höfe"_ansi);
    TFullTextOptions options;
    options.Flags = GetParam();
    const int32_t built = Build(options);
    const bool direct = (GetParam() & kFullTextDirectIndex) != 0;
    EXPECT_EQ(built, direct ? 0 : texteWoerter.GetRecordCount());
    // The records give 2, 5, 1 and 3 distinct words, 11 postings in all; "haus" and "Haus" within
    // the second record count once. Direct postings leave the relation table without records.
    EXPECT_EQ(texteWoerter.GetRecordCount(), direct ? 0 : 11);
    // One keyword whatever the letter case, counted per record; a hyphen is
    // a word character here.
    EXPECT_EQ(Words(), (std::vector<std::string>{"am", "Der", "Garten", "Garten-Zaun", "Haus",
                                                 std::string("Häuser"_ansi), "Hof",
                                                 std::string("Höfe"_ansi), "und", "Zaun"}));
    // Entry 4 is Haus, which occurs in records 1 and 2.
    EXPECT_EQ(std::get<1>(Keywords()[4]), 2);

    struct Case {
        std::u16string_view text;
        Records records;
    };
    // By default "," means and, "+" means or, and "-" before a word excludes it; inside a word the
    // hyphen belongs to the word. "*" stands for any run of characters and "?" for one. "(Hof +
    // Garten), Haus" joins {2} and {1} and then keeps those with Haus, giving {1, 2}.
    const Case cases[] = {
        {u"Haus", {1, 2}},
        {u"haus", {1, 2}},
        {u"Haus,Garten", {1}},
        {u"Haus+Zaun", {1, 2}},
        {u"Haus + Garten-Zaun", {1, 2, 3}},
        {u"Haus -Garten", {2}},
        {u"Haus,-Garten", {2}},
        {u"Gar*", {1, 3}},
        {u"H?f*", {2, 4}},
        {u"*", {1, 2, 3, 4}},
        {u"(Hof + Garten), Haus", {1, 2}},
        {u"Keller", {}},
        {u"", {}},
        {u"(Haus", {kFullTextMissingBracket}},
        {u"Haus)", {kFullTextTrailingText}},
    };
    for (const Case& c : cases) EXPECT_EQ(Search(c.text), c.records) << rtl::WideToUtf8(c.text);
    // Brackets nested deeper than a search may go are refused, never a
    // stack exhausted.
    EXPECT_EQ(Search(std::u16string(100000, u'(') + u"Haus"), (Records{kFullTextMissingBracket}));
    // Other operator characters.
    EXPECT_EQ(Search(u"Haus&Garten", 0, u"&|!"), (Records{1}));
    // The string lists the characters for and, or and not in that order. Haus without Hof gives
    // {1}, then or Zaun adds 2; grouping Hof|Zaun first would have left just {1}.
    EXPECT_EQ(Search(u"Haus!Hof|Zaun", 0, u"&|!"), (Records{1, 2}));
}

INSTANTIATE_TEST_SUITE_P(Postings, FullTextBuildTest, ::testing::Values(0, kFullTextDirectIndex));

TEST_F(FullTextScannerTest, WordsInMoreRecordsThanTheMaximumAreDropped) {
    AddText("oft selten");
    AddText("oft zweimal");
    AddText("oft zweimal");
    TFullTextOptions options;
    options.MaxFrequency = 2;
    Build(options);
    // With a limit of 2, "oft" in three records goes, while "zweimal" in exactly two stays. One
    // posting for selten and two for zweimal make the 3 relation records.
    EXPECT_EQ(Words(), (std::vector<std::string>{"selten", "zweimal"}));
    EXPECT_EQ(texteWoerter.GetRecordCount(), 3);
    EXPECT_TRUE(Search(u"oft").empty());
    EXPECT_EQ(Search(u"zweimal"), (Records{2, 3}));
}

TEST_F(FullTextScannerTest, HtmlTagsAndEntities) {
    AddText("<b>Garten</b> M&uuml;ller");
    // The tag opened at the end of Titel stays open into Inhalt, so "noch im Tag" is swallowed up
    // to the ">" and only Zaun is left.
    AddText("Müller &amp;Co<br"_ansi, "noch im Tag> Zaun");
    AddText("Fu&szlig;ball &unbekannt; x&#228;y");
    TFullTextOptions options;
    options.Flags = kFullTextHtml;
    Build(options);
    // Named and numeric entities are decoded before words are split, so the pieces around them
    // stay one word. The unknown entity in the third record yields no word.
    EXPECT_EQ(Words(), (std::vector<std::string>{"Co", std::string("Fußball"_ansi), "Garten",
                                                 std::string("Müller"_ansi),
                                                 std::string("xäy"_ansi), "Zaun"}));
    EXPECT_EQ(Search(u"Müller"), (Records{1, 2}));
    // Without HTML the tags are words.
    Build();
    // A build without the incremental flag replaces the earlier index, so "b" can now be found.
    EXPECT_EQ(Search(u"b"), (Records{1}));
}

TEST_F(FullTextScannerTest, StopWordsFromTheListAndFromTheRecord) {
    AddText("der Garten und das Haus", "das");
    testsupport::TempDir dir;
    const std::string file = dir.File("stop.txt");
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read back.
    std::ofstream(file) << "UND\r\nder\r\nder\r\nabc\r\n";
    TFullTextOptions options;
    options.StopWords = ReadStopWords(rtl::Utf8ToCp1252(file));
    // Sorted without regard to case and with the repeated "der" removed.
    EXPECT_EQ(options.StopWords, (std::vector<AnsiString>{"abc", "der", "UND"}));
    EXPECT_TRUE(ReadStopWords("").empty());
    // A list that cannot be opened counts as empty and does not stop the build.
    EXPECT_TRUE(ReadStopWords(rtl::Utf8ToCp1252(dir.File("fehlt.txt"))).empty());
    // The second list's words of the same record are not indexed either.
    const int32_t built =
        FullTextBuild(services, kTexte, FieldList({{kTexte, kTitel}}), {},
                      FieldList({{kTexte, kInhalt}}), options, kWoerter, kTexteWoerter);
    EXPECT_GT(built, 0);
    // "der" and "und" fall to the stop list, the latter although it is spelt "UND" there; "das"
    // falls because the record's own Inhalt contains it.
    EXPECT_EQ(Words(), (std::vector<std::string>{"Garten", "Haus"}));
}

TEST_F(FullTextScannerTest, LinkPathsInTheFieldList) {
    // AddOrt returns the id that goes into the link column, tying the text to its place.
    AddText("Haus", {}, 0, AddOrt("Bremen"));
    AddText("Hof", {}, 0, AddOrt("Kassel"));
    std::string fields = FieldList({{kTexte, kTitel}});
    // Texte.Ort -> Orte.Name
    fields += {44, static_cast<char>(254), 1, kTexte, kOrt, 0, kOrte, 2, 0};
    Build({}, fields);
    // The word stands in Orte, yet the hit is the text record whose link led there.
    EXPECT_EQ(Search(u"Kassel"), (Records{2}));
    EXPECT_EQ(Search(u"Bremen"), (Records{1}));
}

TEST_F(FullTextScannerTest, IncrementalBuildKeepsTheNumbers) {
    AddText("Haus Garten");
    Build();
    const auto before = Keywords();
    AddText("Zaun Haus");
    TFullTextOptions options;
    options.Flags = kFullTextIncremental;
    Build(options);
    const auto after = Keywords();
    ASSERT_EQ(after.size(), 3u);
    // The keyword ids must survive an incremental build, because the links already stored refer to
    // them.
    EXPECT_EQ(std::get<2>(after[0]), std::get<2>(before[0]));  // Garten
    EXPECT_EQ(std::get<2>(after[1]), std::get<2>(before[1]));  // Haus
    EXPECT_GT(std::get<2>(after[2]), std::get<2>(before[1]));  // Zaun is new
    EXPECT_EQ(Search(u"Haus"), (Records{1, 2}));
    // Only known words: nothing new.
    AddText("Neu Haus");
    options.Flags = kFullTextIncremental | kFullTextKnownWords;
    Build(options);
    // "Neu" is skipped without a keyword record, while the known Haus in the same record still
    // gets its link.
    EXPECT_EQ(Words(), (std::vector<std::string>{"Garten", "Haus", "Zaun"}));
    EXPECT_EQ(Search(u"Haus"), (Records{1, 2, 3}));
}

TEST_F(FullTextScannerTest, ProgressIsReported) {
    for (int i = 0; i < 250; ++i) AddText("Wort");
    std::vector<std::pair<int32_t, int32_t>> calls;
    Build({}, {}, [&](int32_t done, int32_t total) { calls.emplace_back(done, total); });
    // step 2, total 254
    ASSERT_EQ(calls.size(), 1u + 125u + 1u + 1u + 1u);
    EXPECT_EQ(calls.front(), (std::pair<int32_t, int32_t>{0, 254}));
    EXPECT_EQ(calls[1], (std::pair<int32_t, int32_t>{2, 254}));
    EXPECT_EQ(calls[125], (std::pair<int32_t, int32_t>{250, 254}));
    EXPECT_EQ(calls[126], (std::pair<int32_t, int32_t>{250, 254}));
    EXPECT_EQ(calls[127], (std::pair<int32_t, int32_t>{252, 254}));
    EXPECT_EQ(calls[128], (std::pair<int32_t, int32_t>{254, 254}));
}

// Many postings go into the relation index through the sorter in the
// interleaved order; every one is found.
TEST_F(FullTextScannerTest, DirectPostingsOfManyRecords) {
    // Multiples of 3 get "drei", the other even numbers "zwei". Of 600 records that is 200 each,
    // and the remaining 200 hold "alle" alone.
    for (int i = 0; i < 600; ++i) {
        AddText(i % 3 == 0 ? "drei alle" : i % 2 == 0 ? "zwei alle" : "alle");
    }
    TFullTextOptions options;
    options.Flags = kFullTextDirectIndex;
    options.MemoryLimit = 1000;  // postings written out many times
    Build(options);
    EXPECT_EQ(Search(u"alle").size(), 600u);
    const Records drei = Search(u"drei");
    ASSERT_EQ(drei.size(), 200u);
    // Index i counts from 0 and records from 1, so the hits are 1, 4, 7 and so on, in rising
    // order.
    for (size_t i = 0; i < drei.size(); ++i) EXPECT_EQ(drei[i], static_cast<int32_t>(3 * i + 1));
    // No record holds both words, so the exclusion takes nothing away from the 200.
    EXPECT_EQ(Search(u"zwei,-drei").size(), 200u);
    // Build and searches must leave nothing behind on the services' stack.
    EXPECT_TRUE(services.Stack.IsEmpty());
}

TEST_F(FullTextScannerTest, RefusalsAndMalformedFieldLists) {
    AddText("Haus");
    // A lock that cannot be had: -104, and no lock is left.
    texteWoerter.SetWriteLockResult(-110);
    EXPECT_EQ(Build(), kFullTextLocked);
    texteWoerter.SetWriteLockResult(0);
    // The keyword table's lock must not outlast the refusal of the relation table's.
    EXPECT_EQ(woerter.GetWriteLockCount(), 0);
    texte.SetReadLockResult(-110);
    EXPECT_EQ(Build(), kFullTextLocked);
    texte.SetReadLockResult(0);
    // Here the text table's read lock is the one refused, and both write locks have to be gone.
    EXPECT_EQ(woerter.GetWriteLockCount() + texteWoerter.GetWriteLockCount(), 0);

    // Field lists not of the form, or cut short.
    const std::string good = FieldList({{kTexte, kTitel}});
    // The cases are an unknown start byte, a reference without its last byte, a separator with
    // nothing after it, a link path cut short, 45 in place of the separator 44, and a link path
    // that ends too early. The last one needs an explicit length because it contains a zero byte.
    for (const std::string& bad :
         {std::string("\x01", 1), good.substr(0, 3), good + ",", good + "\x2C\xFE\x01\x01",
          good + "\x2D" + good, std::string("\xFE\x05\x01\x02\x00", 5)}) {
        EXPECT_EQ(Build({}, bad), kFullTextBadFieldList);
    }
    EXPECT_EQ(
        woerter.GetWriteLockCount() + texteWoerter.GetWriteLockCount() + texte.GetReadLockCount(),
        0);

    // Searches: the keyword table needs a RecordId column, the relation
    // tables must be open relation tables.
    TZadBitArray bits(4, false);
    const int16_t tables[] = {kTexteWoerter, 0};
    // No table is open under 20, so no RecordId column can be found there either.
    EXPECT_EQ(FullTextSearch(services, kTexte, 20, u"Haus", bits, 0, tables, {}, ""),
              kFullTextNoRecordId);
    texteWoerter.RelationTable = false;
    EXPECT_EQ(FullTextSearch(services, kTexte, kWoerter, u"Haus", bits, 0, tables, {}, ""),
              kFullTextBadRelation);
    texteWoerter.RelationTable = true;
    // A valid first entry does not help: the list is refused as soon as one of its tables is not
    // open.
    const int16_t notOpen[] = {kTexteWoerter, 200};
    EXPECT_EQ(FullTextSearch(services, kTexte, kWoerter, u"Haus", bits, 0, notOpen, {}, ""),
              kFullTextBadRelation);
    // The keyword table is open but not marked as a relation table, which is refused just the
    // same.
    const int16_t plain[] = {kWoerter};
    EXPECT_EQ(FullTextSearch(services, kTexte, kWoerter, u"Haus", bits, 0, plain, {}, ""),
              kFullTextBadRelation);
}

// A relation-index entry whose main-link value is 0 sets no bit.
TEST_F(FullTextScannerTest, EntryWithoutMainRecordSetsNoBit) {
    AddText("Haus");
    Build();
    // Position 2 is the index that starts with the keyword, the one read by searches.
    const int16_t slot = texteWoerter.ResolveIndexNumber(2);
    TZadIndexFile* index = texteWoerter.GetIndexFile(slot);
    ASSERT_NE(index, nullptr);
    std::vector<uint8_t> key(static_cast<size_t>(index->KeyBufferSize()));
    TzfMemory::WriteInteger(key.data(), 0, 77);
    // The key fields follow a leading integer: the keyword's id at offset 4 and the text link at
    // offset 8.
    TzfMemory::WriteInteger(key.data(), 4, std::get<2>(Keywords()[0]));
    TzfMemory::WriteInteger(key.data(), 8, 0);
    ASSERT_EQ(index->Insert(key.data()), 0);
    // With record n at bit n - 1 a link of 0 would address bit -1, so such an entry has to be
    // skipped.
    EXPECT_EQ(Search(u"Haus"), (Records{1}));
}

// "#" names a text file whose lines are scanned; a FIFO is none, and is
// never waited on.
TEST_F(FullTextScannerTest, HashNamesATextFile) {
    testsupport::TempDir dir;
    const std::string lines = dir.File("zeilen.txt");
    // The temporary stream is closed at the end of the statement, so both lines are written before
    // the build starts.
    std::ofstream(lines) << "Erste Zeile\r\nZweite Zeile\r\n";
    const std::string fifo = dir.File("pipe");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    AddText("#" + rtl::Utf8ToCp1252(lines));
    AddText("#" + rtl::Utf8ToCp1252(fifo));
    // Opening a FIFO for reading normally waits for a writer, and there is none. Running the build
    // in its own thread with a time limit makes such a wait visible as a failure.
    auto build = std::async(std::launch::async, [&] { return Build(); });
    ASSERT_EQ(build.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    EXPECT_GT(build.get(), 0);
    // The words come from the lines, not from the path, and the FIFO's record adds none.
    EXPECT_EQ(Words(), (std::vector<std::string>{"Erste", "Zeile", "Zweite"}));
    // Where files may not be read the build stops.
    TFullTextOptions options;
    options.AllowFiles = false;
    EXPECT_EQ(Build(options), kFullTextFileRefused);
}

// Adding one record: eight-bit letters, the count column, keywords found
// through the index.
TEST_F(FullTextScannerTest, AddRecordSplitsEightBitText) {
    AddText("Haus");
    Build();
    AddText("E-Mail 3 haus");
    // The record to add is the accessor's current one, so it must be positioned first.
    texteAccessor.GotoRecord(2);
    const std::string fields = FieldList({{kTexte, kTitel}});
    ASSERT_EQ(FullTextAddRecord(services, texteAccessor, fields, {}, {}, kWoerter, kTexteWoerter),
              0);
    // Eight-bit splitting breaks "E-Mail" at the hyphen and passes over the 3. The new keywords
    // are appended, so they stand behind Haus and not in alphabetical order.
    EXPECT_EQ(Words(), (std::vector<std::string>{"Haus", "E", "Mail"}));
    // Lower-case "haus" found the existing keyword through the index and raised its count from 1
    // to 2.
    EXPECT_EQ(std::get<1>(Keywords()[0]), 2);
    EXPECT_EQ(Search(u"Haus"), (Records{1, 2}));
    EXPECT_EQ(Search(u"Mail"), (Records{2}));

    // Digits are letters only as extra letters; known words only.
    AddText("Nr_7 Mail");
    texteAccessor.GotoRecord(3);
    TFullTextOptions options;
    options.ExtraLetters = kFullTextEngineLetters;
    // With known words only, Mail gets its link to record 3 while "Nr_7" is passed over, so the
    // keyword count stays at 3.
    options.Flags = kFullTextKnownWords;
    ASSERT_EQ(
        FullTextAddRecord(services, texteAccessor, fields, {}, options, kWoerter, kTexteWoerter),
        0);
    EXPECT_EQ(Words().size(), 3u);
    EXPECT_EQ(Search(u"Mail"), (Records{2, 3}));
    options.Flags = 0;
    ASSERT_EQ(
        FullTextAddRecord(services, texteAccessor, fields, {}, options, kWoerter, kTexteWoerter),
        0);
    // Without the flag the same record now brings in "Nr_7" as one word, since the extra letters
    // cover the underscore and the digit.
    EXPECT_EQ(Words().back(), "Nr_7");

    texte.SetReadLockResult(-110);
    EXPECT_EQ(FullTextAddRecord(services, texteAccessor, fields, {}, {}, kWoerter, kTexteWoerter),
              kFullTextLocked);
    texte.SetReadLockResult(0);

    // A build reads the same record as wide text: "E-Mail" and "3" are words.
    Build({}, fields);
    // The full build starts afresh, so the "E" from the eight-bit split is gone, and the list is
    // sorted again.
    EXPECT_EQ(Words(), (std::vector<std::string>{"3", "E-Mail", "Haus", "Mail", "Nr_7"}));
}

}  // namespace
}  // namespace zad

namespace zad {
namespace {

// ScanRecs, ScanRec, MarkTable and function 65 as compiled code.
class FullTextBuiltInsTest : public FullTextScannerTest {
protected:
    // Three records with four postings in all, on which the counts in the tests below rest.
    FullTextBuiltInsTest() {
        AddText("Haus Garten");
        AddText("Hof");
        AddText("Haus");
    }
    // Keeps the two ways a call can fail apart: error is the run-time error with its text, while a
    // full-text code comes back as an ordinary value.
    struct Result {
        int16_t error;
        TZadVariant value;
        WideString text;
    };
    // Compiles the source with the text table as its main table, so that bare column names such as
    // Titel refer to it, and runs the result.
    Result Run(std::u16string_view source) {
        std::string code;
        TZadTableSet tables;
        EXPECT_EQ(services.Coder()->Compile(0, kTexte, WideString(source), tables, code), 0)
            << rtl::WideToUtf8(source);
        return RunCode(code);
    }
    Result RunCode(const std::string& code) {
        auto& solver = *static_cast<TZadCoreSolver*>(services.Solver());
        // Running is allowed just for this evaluation and switched off again below, so no later
        // call inherits the permission.
        solver.RunAllowed = 1;
        Result r{0, {}, {}};
        uint16_t usage = 0;
        int32_t position = 1;
        r.error = solver.Evaluate(0, code, usage, r.value, kModeExecute, position);
        r.text = solver.LastErrorText;
        solver.RunAllowed = 0;
        return r;
    }
    std::vector<int32_t> Marks() {
        std::vector<int32_t> marks;
        TZadBookmarkList& list = texteAccessor.GetBookmarks();
        for (int32_t s = 0; s < list.Top(); ++s) {
            // Places without a positive record number are skipped, so the list holds real marks
            // only.
            if (list.GetItem(s) > 0) marks.push_back(list.GetItem(s));
        }
        return marks;
    }
};

TEST_F(FullTextBuiltInsTest, BuildAndMarkThroughTheLanguage) {
    Result r = Run(u"ScanRecs(1, 2, 3, Fields(Titel, Inhalt))");
    EXPECT_EQ(r.error, 0);
    // Haus, Garten, Hof and Haus again: one posting per word and record.
    EXPECT_EQ(r.value.Value, 4);
    r = Run(u"MarkTable(1, 2, \"Haus\", \"\", \"\", 0, 3)");
    EXPECT_EQ(r.value.Value, 2);
    EXPECT_EQ(Marks(), (std::vector<int32_t>{1, 3}));
    EXPECT_EQ(Run(u"MarkTable(1, 2, \"Haus + Hof\", \"\", \"\", 0, 3)").value.Value, 3);
    // A malformed search text is no run-time error; its code is the value of the call.
    EXPECT_EQ(Run(u"MarkTable(1, 2, \"(Haus\", \"\", \"\", 0, 3)").value.Value,
              kFullTextMissingBracket);
    r = Run(u"MarkTable(1, 9, \"Haus\")");
    // Table 9 is not open. In contrast to the code above this stops the evaluation with error 49,
    // and the text gives the position of the offending argument.
    EXPECT_EQ(r.error, 49);
    EXPECT_EQ(r.text, u"2");
    // The last argument names the text table itself, which is open but no relation table.
    EXPECT_EQ(Run(u"MarkTable(1, 2, \"Haus\", \"\", \"\", 0, 1)").value.Value,
              kFullTextBadRelation);

    // Function 65 marks the bits of a Bit array, record n as bit n.
    TZadArrayShape shape;
    shape.Rank = 1;
    shape.Bounds[0] = 7;
    // Bits 0 to 7 of the array fit into one byte.
    shape.DataSize = 1;
    const auto bits =
        static_cast<uint16_t>(services.Variables.AddArray("Treffer", false, shape, kVarTypeMarks));
    // Puts the call together byte by byte. A number is 'D' and a byte; a text is 'A', its length
    // as a word and then its UTF-16 units, so "Haus" is 4 0 followed by four pairs.
    const auto call = [&](uint16_t variable) {
        std::string code{static_cast<char>(kFamilyTable), 65, '(', 'D', 1, ',', 'D', 2};
        code += ',';
        code += 'A';
        code += {4, 0, 'H', 0, 'a', 0, 'u', 0, 's', 0};
        code += {',', 'A', 0, 0, ',', 'A', 0, 0, ',', 'D', 0};  // no letters, operators, mask
        code += {',',
                 static_cast<char>(kOpArrayElement),
                 static_cast<char>(variable & 0xFF),
                 static_cast<char>(variable >> 8),
                 1,
                 ',',
                 'D',
                 3,
                 ')'};
        return RunCode(code);
    };
    ASSERT_EQ(call(bits).value.Value, 2);
    // Records 1 and 3 set bits 1 and 3, which makes 2 + 8 = 10.
    EXPECT_EQ(services.Variables.GetArrayData(bits)[0], 0b0000'1010);
    shape.ElementSize = 8;
    shape.DataSize = 64;
    const auto numbers =
        static_cast<uint16_t>(services.Variables.AddArray("Zahlen", false, shape, kVariantInteger));
    // An array of eight-byte integers cannot take bits, and the refusal comes as a negative value.
    EXPECT_EQ(call(numbers).value.Value, -kErrArrayExpected);

    // Adding one record.
    AddText("Garten Zaun");
    texteAccessor.GotoRecord(4);
    EXPECT_EQ(Run(u"ScanRec(1, 2, 3, Fields(Titel))").value.Value, 0);
    // Garten is now in records 1 and 4, which shows that the single added record went into the
    // same index.
    EXPECT_EQ(Run(u"MarkTable(1, 2, \"Garten\", \"\", \"\", 0, 3)").value.Value, 2);
}

TEST_F(FullTextBuiltInsTest, RefusedTablesFieldListsAndFiles) {
    texteWoerter.RelationTable = false;
    // An unmarked relation table stops the evaluation here, whereas MarkTable returned a code for
    // it.
    EXPECT_EQ(Run(u"ScanRecs(1, 2, 3, Fields(Titel))").error, kErrBadTable);
    texteWoerter.RelationTable = true;
    // The field list must be a Fields construct.
    EXPECT_EQ(Run(u"ScanRecs(1, 2, 3, \"x\")").error, 14);

    testsupport::TempDir dir;
    const std::string stop = dir.File("stop.txt");
    std::ofstream(stop) << "Hof\r\n";
    const std::u16string withStop = u"ScanRecs(1, 2, 3, Fields(Titel), \"\", 0, \"" +
                                    rtl::AnsiToWide(rtl::Utf8ToCp1252(stop)) + u"\")";
    EXPECT_EQ(Run(withStop).error, 0);
    // Hof is left out, which proves that the stop list was read while files were still allowed.
    EXPECT_EQ(Words(), (std::vector<std::string>{"Garten", "Haus"}));

    // Inside a stored expression no file is read.
    auto& solver = *static_cast<TZadCoreSolver*>(services.Solver());
    // From here the solver acts as it does inside a stored expression; the very source that has
    // just worked is now refused, with the function's name as error text.
    solver.Sandbox = 1;
    Result r = Run(withStop);
    EXPECT_EQ(r.error, 82);
    EXPECT_EQ(r.text, u"ScanRecs");
    // The sandbox bars reading files, not the scan itself, so a call that names none still works.
    EXPECT_EQ(Run(u"ScanRecs(1, 2, 3, Fields(Titel))").error, 0);
    // The refusal also has to cover a name that comes from the data: this text's "#" leads to a
    // file, though the source mentions none.
    AddText("#" + rtl::Utf8ToCp1252(stop));
    r = Run(u"ScanRecs(1, 2, 3, Fields(Titel))");
    EXPECT_EQ(r.error, 82);
    EXPECT_EQ(r.text, u"ScanRecs");
    texteAccessor.GotoRecord(4);
    r = Run(u"ScanRec(1, 2, 3, Fields(Titel))");
    EXPECT_EQ(r.error, 82);
    EXPECT_EQ(r.text, u"ScanRec");
    // With the sandbox off the same scan runs through, so the refusals before left no lock or
    // half-finished state that would block it.
    solver.Sandbox = 0;
    EXPECT_GT(Run(u"ScanRecs(1, 2, 3, Fields(Titel))").value.Value, 0);
}

}  // namespace
}  // namespace zad
