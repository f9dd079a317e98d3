// The full-text index beside SQLite's FTS5 on the same 100,000 generated
// German texts: indexing them all, then a search for two words that must both
// occur and a prefix search.
//
// The index's dictionary table is served by this program (the benchmarks link
// only the storage library): its records live in memory (record n holds one
// keyword and has RecordId n) and its keyword index is a B-tree of the
// storage library in the same page cache as the index's own tree, keyed by
// the keyword (collation order) and the record number. The index flushes its
// keyword buffer whenever it holds more than 100,000 keywords, as a table
// rebuilding its full-text index does, and once at the end.
//
// Both sides keep everything in a 256 MB page cache and write their files
// without syncing them (SQLite: synchronous=OFF, journal_mode=OFF, exclusive
// locking, one transaction, one prepared statement). FTS5 uses the unicode61
// tokenizer without removing diacritics, so that both sides see the same
// words: "Bär" and "Bar" stay apart, letter case does not count. Indexing
// times include the final flush or commit. The searches count the records
// they find, and both sides must find the same number.
//
// After the benchmarks the program prints both times and their ratio.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "bench/sqlite_support.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/btree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/collation.h"
#include "engine/storage/fulltext_index.h"
#include "engine/storage/os_file_system.h"
#include "engine/storage/page_manager.h"
#include "engine/storage/zf_memory.h"
#include "platform/rtl/ansi_literal.h"
#include "platform/rtl/cp1252.h"

namespace {

using bench_support::Stopwatch;
using bench_support::Times;
using bench_support::Exec;
using bench_support::Prepare;
using bench_support::TempFolder;

using namespace rtl::literals;

// Also the number of bits in each search's result array. Record numbers run from 1 to kTexts, so
// record n belongs to bit n - 1.
constexpr int kTexts = 100000;
constexpr int kVocabulary = 30000;
// In KB: 256 * 1024 = 262144. Both sides take their cache limit from this one constant, which
// keeps the comparison fair when it is changed.
constexpr int32_t kCacheKb = 256 * 1024;
constexpr int32_t kFlushThreshold = 100000;
constexpr int kSearchPasses = 20;

// The two searches, in each side's syntax.
constexpr char16_t kAndCondition[] = u"haus, garten";
constexpr char kAndQuery[] = "haus AND garten";
constexpr char16_t kPrefixCondition[] = u"gart*";
constexpr char kPrefixQuery[] = "gart*";

// ---- Texts ---------------------------------------------------------------------

// kTexts texts of 12 to 30 words drawn from a vocabulary by a Zipf law, with
// umlauts, hyphenated pairs, numbers and punctuation. "haus" and "garten"
// are common words; several words begin with "gart".
struct Texts {
    Texts() {
        // The fixed seed makes repeated runs of one build work on the same texts. Each draw below
        // advances this one generator, so adding, removing or reordering a draw changes all the
        // text after it.
        std::mt19937 rng(116);
        const std::vector<std::string_view> syllables = {
            "ber",   "lin",      "ster", "müh"_ansi, "le",   "kel",      "ler",  "bä"_ansi,
            "cker",  "schu",     "fen",  "wei",      "zen",  "rö"_ansi,  "mer",  "hof",
            "dorf",  "tal",      "feld", "stein",    "bach", "burg",     "wald", "mann",
            "acker", "grü"_ansi, "ne",   "lö"_ansi,  "we",   "hüt"_ansi, "te",   "kü"_ansi,
            "che",   "ton",      "rad",  "sand"};
        // Seeding the set with the four fixed words keeps the random syllables from adding one of
        // them a second time, which would give it two ranks.
        std::set<std::string> seen = {"haus", "garten", "gartenhaus", "gartner"};
        std::vector<std::string> words = {"haus", "garten", "gartenhaus", "gartner"};
        std::uniform_int_distribution<size_t> pick(0, syllables.size() - 1);
        std::uniform_int_distribution<int> parts(2, 3);
        // Duplicates are dropped and drawn again. 36 syllables in twos and threes give at most 36²
        // + 36³ = 47952 spellings, so the loop can reach 30000; a kVocabulary above that supply
        // would keep it running for ever.
        while (static_cast<int>(words.size()) < kVocabulary) {
            std::string word;
            for (int n = parts(rng); n > 0; --n) word.append(syllables[pick(rng)]);
            if (seen.insert(word).second) words.push_back(word);
        }
        // Zipf ranks: the four fixed words at ranks 40, 60, 300 and 900.
        std::vector<std::string> ranked(words.begin() + 4, words.end());
        // The fixed words are left out of the shuffle and inserted afterwards, so their ranks do
        // not depend on the random order. Inserting by ascending position matters: a later
        // insertion shifts only the words behind it, so "haus" stays at 40 when "garten" goes in
        // at 60.
        std::shuffle(ranked.begin(), ranked.end(), rng);
        ranked.insert(ranked.begin() + 40, "haus");
        ranked.insert(ranked.begin() + 60, "garten");
        ranked.insert(ranked.begin() + 300, "gartenhaus");
        ranked.insert(ranked.begin() + 900, "gartner");
        std::vector<double> weights(ranked.size());
        // Position r gets weight 1 / (r + 1): "haus" at position 40 weighs 1/41, "gartner" at 900
        // weighs 1/901. The weights need not add up to 1, since discrete_distribution normalizes
        // them.
        for (size_t r = 0; r < ranked.size(); ++r) weights[r] = 1.0 / static_cast<double>(r + 1);
        std::discrete_distribution<size_t> zipf(weights.begin(), weights.end());
        std::uniform_int_distribution<int> length(12, 30);
        // One draw from 0 to 19 decides the form of each word: 0 capitalizes it, 1 adds a
        // hyphenated partner, 2 replaces it by a number, 3 and 4 put a comma or a full stop before
        // it. The other 15 values leave a plain word after a space.
        std::uniform_int_distribution<int> shape(0, 19);
        std::uniform_int_distribution<int> number(0, 9999);

        ansi.reserve(kTexts);
        for (int t = 0; t < kTexts; ++t) {
            std::string text;
            for (int n = length(rng); n > 0; --n) {
                std::string word = ranked[zipf(rng)];
                const int s = shape(rng);
                // The range check limits the subtraction to ASCII letters, where lower and upper
                // case are 32 apart ('h' 104 becomes 'H' 72).
                if (s == 0 && word[0] >= 'a' && word[0] <= 'z')
                    word[0] = static_cast<char>(word[0] - 32);
                if (s == 1) word += "-" + ranked[zipf(rng)];
                // The word drawn above is discarded here and two numbers joined by a full stop
                // take its place, such as 12.3456.
                if (s == 2) word = std::to_string(number(rng)) + "." + std::to_string(number(rng));
                if (!text.empty()) text += s == 3 ? ", " : s == 4 ? ". " : " ";
                text += word;
            }
            // Both vectors grow together, so the same position holds the same text in each
            // encoding: ansi feeds the index, utf8 feeds FTS5.
            ansi.push_back(text);
            utf8.push_back(rtl::Cp1252ToUtf8(text));
        }
    }
    std::vector<std::string> ansi;
    std::vector<std::string> utf8;
};

// The texts are built on the first call and then shared. They live until the program ends, so
// references and pointers into them stay valid throughout the benchmarks.
const Texts& TheTexts() {
    static const Texts texts;
    return texts;
}

// The hit counts start at -1 to mark a search that has not run. In main two such marks compare
// equal, while -1 against a real count is reported as a difference.
struct Timings {
    Times index;
    Times andSearch;  // the best of kSearchPasses
    Times prefixSearch;
    int32_t andHits = -1;
    int32_t prefixHits = -1;
};
Timings zadTimes;
Timings sqliteTimes;

// ---- The dictionary ------------------------------------------------------------

// Keyword index key: int32 record number, length byte, kWordLength characters.
constexpr int32_t kWordLength = 40;
// 45 bytes. Every key buffer in Dictionary has this size, and the tree is created with the same
// key length.
constexpr int32_t kDictionaryKey = 4 + 1 + kWordLength;

// The keys hold the whole (possibly shortened) keyword, so lookups are answered from the tree
// alone; words_ supplies the count and the next record number. current_ is the single cursor:
// FindKeyword and FirstInRange position it, NextKeyword and NextInRange advance it, and the
// Current... methods read it. Two walks therefore cannot be interleaved.
class Dictionary final : public zad::IZadFulltextDictionary, public zad::IZadIndexAccess {
public:
    // The tree's storage is given pointers to the manager and the file system, so both have to
    // outlive this object.
    Dictionary(zad::TZadPageManager& manager, zad::TzfFileSystem& fs)
        : tree_(std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1)) {
        tree_.SetLevel(5);
        tree_.SetCompare(nullptr, KeyLess);
        tree_.CreateTree(u"dictionary.ind", tree_.NodeSizeFor(kDictionaryKey), kDictionaryKey);
        if (tree_.Error() != 0) std::abort();
    }
    ~Dictionary() override { tree_.Close(); }
    void Flush() { tree_.Flush(); }

    bool HasKeywordIndex() override { return true; }
    bool IsWide() override { return false; }
    int32_t KeywordLength() override { return kWordLength; }

    // The search key has record number 0, below the first real number 1, so it sorts before every
    // entry of the same word. The text comparison then rejects a nearest key that belongs to
    // another word. search_ keeps the word for the NextKeyword calls that follow.
    bool FindKeyword(std::u16string_view word) override {
        MakeKey(search_, rtl::WideToAnsi(word), 0);
        std::memcpy(current_, search_, kDictionaryKey);
        return tree_.FindNearest(current_) == zad::kBTreeDone && TextEqual(current_, search_);
    }
    // Needs a preceding FindKeyword, which sets search_ and the cursor. Entries with equal text
    // are neighbours in key order, so the first different text ends the walk.
    bool NextKeyword() override {
        return tree_.Next(current_) == zad::kBTreeDone && TextEqual(current_, search_);
    }
    // Both bounds are full keys, so the record number counts where the texts are equal: with the
    // upper bound ("garten", 5), record 5 of that word is inside and record 6 is outside.
    void SetKeywordRange(std::u16string_view lower, int32_t lowerRecNo, std::u16string_view upper,
                         int32_t upperRecNo) override {
        MakeKey(lower_, rtl::WideToAnsi(lower), lowerRecNo);
        MakeKey(upper_, rtl::WideToAnsi(upper), upperRecNo);
    }
    // "Not upper less than current" makes the upper bound inclusive. The cursor starts as a copy
    // of the lower bound, which itself stays unchanged.
    bool FirstInRange() override {
        std::memcpy(current_, lower_, kDictionaryKey);
        return tree_.FindNearest(current_) == zad::kBTreeDone && !Less(upper_, current_);
    }
    bool NextInRange() override {
        return tree_.Next(current_) == zad::kBTreeDone && !Less(upper_, current_);
    }
    zad::WideString CurrentKeyword() override {
        // The characters start after the 4-byte number and the length byte. Limiting the length to
        // 40 keeps the view inside the 45-byte key.
        return rtl::AnsiToWide(std::string_view(reinterpret_cast<const char*>(current_) + 5,
                                                std::min<uint8_t>(current_[4], kWordLength)));
    }
    int32_t CurrentRecordNo() override { return zad::TzfMemory::ReadInteger(current_, 0); }
    int32_t CurrentRecordId() override { return CurrentRecordNo(); }
    // The number is the size after the push, so the first keyword gets 1 and record n sits at
    // words_[n - 1]. There is no check for an existing word here; the record number keeps the keys
    // distinct even if the text repeats. words_ keeps the full word, while the key holds at most
    // 40 characters.
    int32_t AppendKeyword(std::u16string_view word) override {
        words_.push_back(rtl::WideToAnsi(word));
        const int32_t recNo = static_cast<int32_t>(words_.size());
        uint8_t key[kDictionaryKey];
        MakeKey(key, words_.back(), recNo);
        if (tree_.Insert(key) != zad::kBTreeDone) std::abort();
        return recNo;
    }
    // List and tree have to be emptied together: numbering starts again at 1, and leftover keys
    // would refer to numbers that are given out anew. Returns how many keywords there were.
    int32_t EmptyTable() override {
        const int32_t count = static_cast<int32_t>(words_.size());
        words_.clear();
        tree_.Empty();
        return count;
    }

    int16_t BeginAccess(bool) override { return 0; }
    void EndAccess(bool) override {}
    void ReportError(int16_t, const rtl::AnsiString&) override {}

    int32_t Count() const { return static_cast<int32_t>(words_.size()); }

private:
    // For "haus" and record 7, bytes 0 to 3 hold 7, byte 4 holds the length 4, bytes 5 to 8 the
    // letters, and the rest stays zero. Words longer than 40 characters are cut, so two that
    // differ only after that point get the same text. The buffer must have room for kDictionaryKey
    // bytes.
    static void MakeKey(uint8_t* key, std::string_view word, int32_t recNo) {
        std::memset(key, 0, kDictionaryKey);
        zad::TzfMemory::WriteInteger(key, 0, recNo);
        const size_t n = std::min<size_t>(word.size(), kWordLength);
        key[4] = static_cast<uint8_t>(n);
        std::memcpy(key + 5, word.data(), n);
    }
    static int CompareText(const uint8_t* a, const uint8_t* b) {
        return zad::CollateCompareBuf(
            reinterpret_cast<const char*>(a) + 5, reinterpret_cast<const char*>(b) + 5,
            std::min<uint8_t>(a[4], kWordLength), 0, std::min<uint8_t>(b[4], kWordLength));
    }
    static bool TextEqual(const uint8_t* a, const uint8_t* b) { return CompareText(a, b) == 0; }
    // Text decides first and the record number breaks ties: ("garten", 9) comes before ("haus",
    // 2), which comes before ("haus", 5). This order groups the entries of one word, on which
    // NextKeyword and the range walk depend.
    static bool Less(const uint8_t* a, const uint8_t* b) {
        const int c = CompareText(a, b);
        if (c != 0) return c < 0;
        return zad::TzfMemory::ReadInteger(a, 0) < zad::TzfMemory::ReadInteger(b, 0);
    }
    // Adapts Less to the tree's callback form. The range checks use Less too, so they agree with
    // the order of the tree; a change to one without the other would end walks at the wrong place.
    static bool KeyLess(const uint8_t* a, const uint8_t* b, void*, uint8_t&) { return Less(a, b); }

    zad::TZadBTree tree_;
    std::vector<std::string> words_;
    uint8_t search_[kDictionaryKey] = {};
    uint8_t current_[kDictionaryKey] = {};
    uint8_t lower_[kDictionaryKey] = {};
    uint8_t upper_[kDictionaryKey] = {};
};

// ---- The full-text index -------------------------------------------------------

struct ZadSide {
    ZadSide() {
        // Set before any storage is created, because the file names used afterwards carry no
        // folder.
        fs.SetRootDirectory(folder.Path());
        manager.IncreaseCacheLimit(1, kCacheKb);
        auto owned = std::make_unique<Dictionary>(manager, fs);
        // The plain pointer is taken now because ownership of the dictionary moves into the index
        // below. It stays usable only as long as the index exists.
        dictionary = owned.get();
        index = std::make_unique<zad::TZadFulltextIndex>(
            "Texte", std::make_unique<zad::TZadClientStorage>(&manager, &fs, 1));
        index->SetStorageName("Texte.fti");
        index->SetDictionaryName("Woerter");
        index->SetColumns({1});
        index->SetTableLevel(5);
        // The same object is passed in two roles: as the owned dictionary, and through the plain
        // pointer as the index access.
        index->SetDictionary(std::move(owned), dictionary);
        index->CreateStorage();
    }
    ~ZadSide() {
        // The index goes first because it and the dictionary it owns still use the manager and the
        // file system.
        index->Close();
        index.reset();
    }

    // Declared first and so destroyed last, after everything that works with files in it.
    TempFolder folder;
    zad::TzfOSFileSystem fs;
    zad::TZadPageManager manager;
    Dictionary* dictionary = nullptr;
    std::unique_ptr<zad::TZadFulltextIndex> index;
};

// Global so that the index outlives BM_ZadIndex: the searches run on what it built, and main reads
// the keyword count before releasing it.
std::unique_ptr<ZadSide> zadSide;

void BM_ZadIndex(benchmark::State& state) {
    const Texts& texts = TheTexts();
    for (auto _ : state) {
        state.PauseTiming();
        // The old side is released before the new one is built; assigning directly would keep both
        // alive, with two caches, during construction.
        zadSide.reset();
        zadSide = std::make_unique<ZadSide>();
        state.ResumeTiming();
        const Stopwatch watch;
        zad::TZadFulltextIndex& index = *zadSide->index;
        for (int t = 0; t < kTexts; ++t) {
            // Records are numbered from 1, exactly like the rowids on the SQLite side, so that the
            // hits can be compared.
            index.SetCurrentRecord(t + 1);
            index.AddText(texts.ansi[static_cast<size_t>(t)], t + 1, false);
            // Checked after each whole text, so the buffer may pass the limit by the words of one
            // text. Exactly 100000 keywords do not yet cause a flush.
            if (index.KeywordCount() > kFlushThreshold) {
                if (index.FlushKeywords() != 0) std::abort();
                index.Commit();
            }
        }
        // Writes the keywords gathered since the last flush in the loop; without it the last texts
        // would be absent from the searches.
        if (index.FlushKeywords() != 0) std::abort();
        index.Commit();
        // The dictionary's tree is separate from the index's own and is flushed by itself, inside
        // the measured time.
        zadSide->dictionary->Flush();
        zadTimes.index = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void ZadSearch(benchmark::State& state, const char16_t* condition, Times& best, int32_t& hits) {
    // Happens when a benchmark filter leaves out the indexing run.
    if (!zadSide) {
        state.SkipWithError("the indexing benchmark builds the index");
        return;
    }
    for (auto _ : state) {
        const Stopwatch watch;
        // A fresh array for each pass keeps hits from adding up across passes. Creating and
        // counting it is part of the measured time on both sides.
        zad::TZadBitArray bits(kTexts, false);
        zadSide->index->Search(condition, bits);
        hits = bits.CountBits();
        bench_support::KeepBest(best, watch.Elapsed());
    }
}

void BM_ZadAndSearch(benchmark::State& state) {
    ZadSearch(state, kAndCondition, zadTimes.andSearch, zadTimes.andHits);
}
void BM_ZadPrefixSearch(benchmark::State& state) {
    ZadSearch(state, kPrefixCondition, zadTimes.prefixSearch, zadTimes.prefixHits);
}

// ---- SQLite FTS5 ---------------------------------------------------------------

struct SqliteSide {
    SqliteSide() {
        if (sqlite3_open((folder.Path() + "/texte.db").c_str(), &db) != SQLITE_OK) std::abort();
        // Has to come before the table is created, since SQLite fixes the page size once the
        // database has content.
        Exec(db, "PRAGMA page_size=4096");
        // A negative cache_size is read by SQLite as KiB; a positive one would mean pages, which
        // at 4096 bytes each would be four times as much.
        Exec(db, ("PRAGMA cache_size=-" + std::to_string(kCacheKb)).c_str());
        Exec(db, "PRAGMA synchronous=OFF");
        Exec(db, "PRAGMA journal_mode=OFF");
        Exec(db, "PRAGMA locking_mode=EXCLUSIVE");
        Exec(db,
             "CREATE VIRTUAL TABLE texte USING fts5(text, "
             "tokenize = 'unicode61 remove_diacritics 0')");
    }
    // Runs before the folder member is destroyed, so the database is closed before its folder
    // goes. sqlite3_close refuses while statements are open, so every statement prepared on db
    // must be finalized first.
    ~SqliteSide() { sqlite3_close(db); }

    TempFolder folder;
    sqlite3* db = nullptr;
};

std::unique_ptr<SqliteSide> sqliteSide;

void BM_SqliteIndex(benchmark::State& state) {
    const Texts& texts = TheTexts();
    for (auto _ : state) {
        state.PauseTiming();
        sqliteSide.reset();
        sqliteSide = std::make_unique<SqliteSide>();
        state.ResumeTiming();
        const Stopwatch watch;
        sqlite3_stmt* insert =
            Prepare(sqliteSide->db, "INSERT INTO texte(rowid, text) VALUES(?, ?)");
        // Without one surrounding transaction each insert would be committed on its own.
        Exec(sqliteSide->db, "BEGIN");
        for (int t = 0; t < kTexts; ++t) {
            const std::string& text = texts.utf8[static_cast<size_t>(t)];
            sqlite3_bind_int(insert, 1, t + 1);
            // SQLITE_STATIC makes SQLite use the buffer without copying it, which holds because
            // the texts are never changed or freed while the statement runs. The length is in
            // bytes, not characters.
            sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        Exec(sqliteSide->db, "COMMIT");
        sqlite3_finalize(insert);
        sqliteTimes.index = watch.Elapsed();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
}

void SqliteSearch(benchmark::State& state, const char* query, Times& best, int32_t& hits) {
    if (!sqliteSide) {
        state.SkipWithError("the indexing benchmark builds the table");
        return;
    }
    for (auto _ : state) {
        const Stopwatch watch;
        zad::TZadBitArray bits(kTexts, false);
        sqlite3_stmt* select =
            Prepare(sqliteSide->db, "SELECT rowid FROM texte WHERE texte MATCH ?");
        sqlite3_bind_text(select, 1, query, -1, SQLITE_STATIC);
        int step = sqlite3_step(select);
        while (step == SQLITE_ROW) {
            // Rowids start at 1 and bits at 0. Collecting the hits in the same kind of array as
            // the other side gives both the same counting work.
            bits.SetBit(sqlite3_column_int(select, 0) - 1, true);
            step = sqlite3_step(select);
        }
        // The loop also ends on an error, and only SQLITE_DONE shows that all rows were read; a
        // partial count must not pass as a result.
        if (step != SQLITE_DONE) std::abort();
        sqlite3_finalize(select);
        hits = bits.CountBits();
        bench_support::KeepBest(best, watch.Elapsed());
    }
}

void BM_SqliteAndSearch(benchmark::State& state) {
    SqliteSearch(state, kAndQuery, sqliteTimes.andSearch, sqliteTimes.andHits);
}
void BM_SqlitePrefixSearch(benchmark::State& state) {
    SqliteSearch(state, kPrefixQuery, sqliteTimes.prefixSearch, sqliteTimes.prefixHits);
}

// One pass each for indexing: the searches need what it built.
BENCHMARK(BM_ZadIndex)->Iterations(1)->Unit(benchmark::kMillisecond);
// Benchmarks run in the order they are registered, so each side's indexing has to stay above its
// searches. The fixed iteration count makes "best of kSearchPasses" hold.
BENCHMARK(BM_ZadAndSearch)->Iterations(kSearchPasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ZadPrefixSearch)->Iterations(kSearchPasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqliteIndex)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteAndSearch)->Iterations(kSearchPasses)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SqlitePrefixSearch)->Iterations(kSearchPasses)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // Generates the texts up front, before any benchmark starts.
    TheTexts();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench_support::PrintComparison("full-text index (with flush)", zadTimes.index, sqliteTimes.index);
    bench_support::PrintComparison("full-text two-word AND (best)", zadTimes.andSearch, sqliteTimes.andSearch);
    bench_support::PrintComparison("full-text prefix (best)", zadTimes.prefixSearch, sqliteTimes.prefixSearch);
    if (zadSide) std::printf("dictionary: %d keywords\n", zadSide->dictionary->Count());
    std::printf("hits: AND %d / %d, prefix %d / %d\n", zadTimes.andHits, sqliteTimes.andHits,
                zadTimes.prefixHits, sqliteTimes.prefixHits);
    const bool agree =
        zadTimes.andHits == sqliteTimes.andHits && zadTimes.prefixHits == sqliteTimes.prefixHits;
    // Released here, on the path to either exit code, rather than during the destruction of
    // globals. The counts were compared above and no longer need either side.
    zadSide.reset();
    sqliteSide.reset();
    if (!agree) {
        std::fprintf(stderr, "the two sides found different records\n");
        return 1;
    }
    return 0;
}
