/*
 * Gathers word count changes from record texts in a keyword buffer and merges them later into a
 * B-tree of keyword and record pairs. AddText and its siblings fill the buffer only; FlushKeywords
 * turns words into dictionary ids and sends sorted runs through ApplyRun to ApplyCount, which
 * changes the tree. FindEntry and NextEntry read the tree alone, so they see a change only after a
 * flush. SetDictionary must come before the flush of a filled buffer, as it supplies both the
 * dictionary and its write access. The dictionary's column type sets wide_, which decides whether
 * words are handled as bytes or as UTF-16.
 */
#include "engine/storage/fulltext_index.h"

#include <algorithm>
#include <limits>
#include <type_traits>

#include "engine/storage/bit_array.h"
#include "engine/storage/collation.h"
#include "engine/storage/column_layout.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/fulltext_search.h"
#include "engine/storage/wildcard.h"
#include "engine/storage/zf_memory.h"

namespace zad {

namespace {

// Message of a header too large for the tree's user header: "Index-Information zu groß".
constexpr int16_t kMsgIndexInfoTooLarge = 11;

int32_t KeyRecNo(const uint8_t* key) {
    return TzfMemory::ReadInteger(key, kFulltextKeyRecNo);
}
int32_t KeyKeywordId(const uint8_t* key) {
    return TzfMemory::ReadInteger(key, kFulltextKeyKeywordId);
}
int32_t KeyCount(const uint8_t* key) {
    // The cast gives the 16 stored bits their sign back: 0xFFFF reads as -1, not as 65535.
    return static_cast<int16_t>(TzfMemory::ReadWord(key, kFulltextKeyCount));
}
void MakeKey(uint8_t* key, int32_t recNo, int32_t keywordId, int32_t count) {
    TzfMemory::WriteInteger(key, kFulltextKeyRecNo, recNo);
    TzfMemory::WriteInteger(key, kFulltextKeyKeywordId, keywordId);
    // Only the low 16 bits are kept, so a count must be capped before it gets here, as ApplyCount
    // does. Lookups pass 0, since the count plays no part in finding a pair.
    TzfMemory::WriteWord(key, kFulltextKeyCount, static_cast<uint16_t>(count));
}

void SetKeyField(TZadKeyFieldList& list, int n, uint16_t column, uint16_t length, uint8_t type) {
    const size_t at = static_cast<size_t>(n) * kKeyFieldEntrySize;
    TzfMemory::WriteWord(list.data(), at, column);
    TzfMemory::WriteWord(list.data(), at + 2, length);
    list[at + 4] = type;
}

// Counts each word of the text in its folded form, the one the dictionary
// keeps and a search looks up.
template <class Char>
void AddFoldedWords(std::basic_string_view<Char> text, int32_t recNo, int32_t delta,
                    TKeywordBuffer& buffer) {
    // Folding needs a copy because the word is a view into the caller's text. The string lives
    // outside the callback so that its memory serves one word after the other.
    std::basic_string<Char> folded;
    SplitFulltextWords(text, [&](std::basic_string_view<Char> word) {
        folded.assign(word);
        FoldFulltextWord(folded);
        buffer.AddWord(std::basic_string_view<Char>(folded), recNo, delta);
    });
}

// Leaves the dictionary's write access however the flush ends.
class TAccessScope {
public:
    explicit TAccessScope(IZadIndexAccess* access) : access_(access) {}
    ~TAccessScope() { access_->EndAccess(true); }
    TAccessScope(const TAccessScope&) = delete;
    TAccessScope& operator=(const TAccessScope&) = delete;

private:
    IZadIndexAccess* access_;
};

}  // namespace

TZadFulltextIndex::TZadFulltextIndex(const AnsiString& indexName,
                                     std::unique_ptr<TZadClientStorage> storage)
    : index_name_(indexName), tree_(std::make_unique<TZadBTree>(std::move(storage))) {
    tree_->SetCompare(this, &TZadFulltextIndex::KeyLess, true);
    SetKeyField(key_fields_, 0, 1, 4, kColumnRecordId);
    SetKeyField(key_fields_, 1, 2, 2, kColumnSmallInt);
}

TZadFulltextIndex::~TZadFulltextIndex() = default;

// With the keyword id first, all entries of one keyword lie side by side, which FindEntry and
// NextEntry rely on: keyword 3, record 900 comes before keyword 4, record 1. Stored trees are
// built in this order, so a change here would make them unsearchable until they are rebuilt.
bool TZadFulltextIndex::KeyLess(const uint8_t* a, const uint8_t* b, void*, uint8_t&) {
    const int32_t ka = KeyKeywordId(a);
    const int32_t kb = KeyKeywordId(b);
    if (ka != kb) return ka < kb;
    return KeyRecNo(a) < KeyRecNo(b);
}

void TZadFulltextIndex::SetDictionary(std::unique_ptr<IZadFulltextDictionary> dictionary,
                                      IZadIndexAccess* access) {
    if (dictionary == nullptr || !dictionary->HasKeywordIndex()) {
        throw rtl::Exception(kFulltextNoKeywordIndex);
    }
    // Has to be read before the move below leaves dictionary null.
    wide_ = dictionary->IsWide();
    // The buffer must keep its words in the form wide_ names, because FindKeywordId and
    // FlushKeywords choose between WideKeyword and Keyword by that flag.
    keywords_.SetWide(wide_);
    dictionary_ = std::move(dictionary);
    access_ = access;
}

bool TZadFulltextIndex::IsIndexedColumn(int32_t column) const {
    return std::find(columns_.begin(), columns_.end(), column) != columns_.end();
}

// ---- Header ------------------------------------------------------------------

std::vector<uint8_t> TZadFulltextIndex::HeaderBytes() const {
    const size_t n = columns_.size();
    // The length field has 16 bits, so a longer name is stored cut to 65,535 bytes.
    const size_t nameLength = std::min<size_t>(dictionary_name_.size(), 0xFFFF);
    // The 6 bytes are the column count, the name length and the flags. Two columns and a name of 5
    // bytes make 15: count at 0, columns at 2 and 4, name length at 6, name at 8, flags at 13.
    std::vector<uint8_t> bytes(6 + 2 * n + nameLength);
    TzfMemory::WriteWord(bytes.data(), 0, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        TzfMemory::WriteWord(bytes.data(), 2 + 2 * i, static_cast<uint16_t>(columns_[i]));
    }
    TzfMemory::WriteWord(bytes.data(), 2 + 2 * n, static_cast<uint16_t>(nameLength));
    std::copy_n(dictionary_name_.begin(), nameLength, bytes.begin() + 4 + 2 * n);
    TzfMemory::WriteWord(bytes.data(), 4 + 2 * n + nameLength, add_words_ ? kFulltextAddWords : 0);
    return bytes;
}

bool TZadFulltextIndex::WriteHeader() {
    // A count beyond 16 bits would wrap in its field, 65,536 being stored as 0, so it is refused
    // before anything is written.
    if (columns_.size() > 0xFFFF) return false;
    const std::vector<uint8_t> bytes = HeaderBytes();
    return tree_->WriteUserHeader(0, bytes.data(), static_cast<int32_t>(bytes.size()));
}

// Reads piece by piece, since the place of each part depends on the lengths read before it. A part
// the user header cannot supply ends the call with false.
bool TZadFulltextIndex::ReadHeader() {
    uint8_t word[2];
    if (!tree_->ReadUserHeader(0, word, 2)) return false;
    const int32_t n = TzfMemory::ReadWord(word, 0);
    std::vector<uint8_t> columns(static_cast<size_t>(2 * n));
    if (n > 0 && !tree_->ReadUserHeader(2, columns.data(), 2 * n)) return false;
    if (!tree_->ReadUserHeader(2 + 2 * n, word, 2)) return false;
    const int32_t nameLength = TzfMemory::ReadWord(word, 0);
    AnsiString name(static_cast<size_t>(nameLength), '\0');
    if (nameLength > 0 && !tree_->ReadUserHeader(4 + 2 * n, name.data(), nameLength)) {
        return false;
    }
    if (!tree_->ReadUserHeader(4 + 2 * n + nameLength, word, 2)) return false;
    // The members change only after the last read has succeeded, so a header that ends early
    // leaves columns, name and flag as they were.
    columns_.resize(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        // The cast to int16_t undoes the one in HeaderBytes, so a negative column number comes
        // back unchanged.
        columns_[static_cast<size_t>(i)] =
            static_cast<int16_t>(TzfMemory::ReadWord(columns.data(), static_cast<size_t>(2 * i)));
    }
    dictionary_name_ = std::move(name);
    // Other flag bits are ignored here and go back as 0 with the next WriteHeader.
    add_words_ = (TzfMemory::ReadWord(word, 0) & kFulltextAddWords) != 0;
    return true;
}

// ---- Lifetime ----------------------------------------------------------------

void TZadFulltextIndex::CreateStorage() {
    tree_->CreateTree(rtl::AnsiToWide(storage_name_), kFulltextNodeSize, kFulltextKeySize);
    if (tree_->Error() != kBTreeOk) {
        // Copied before Refresh, so the exception carries the code of the failed creation whatever
        // Refresh does to Error.
        const int16_t code = tree_->Error();
        tree_->Refresh();
        open_ = false;
        RaiseEngineError(code, storage_name_);
    }
    // The header lies inside the tree, so it can be written only once the tree exists; the flush
    // below then covers both.
    if (!WriteHeader()) {
        tree_->Close();
        open_ = false;
        RaiseEngineError(kMsgIndexInfoTooLarge, storage_name_);
    }
    tree_->Flush();
    open_ = true;
}

void TZadFulltextIndex::Open() {
    const int16_t result = tree_->Open(rtl::AnsiToWide(storage_name_), read_only_, exclusive_);
    if (result < 0) {
        open_ = false;
        // The tree answers a failure as a negated code: -5 is raised as 5.
        RaiseEngineError(static_cast<int16_t>(-result), storage_name_);
    }
    // The key length is checked because keys are read and written at fixed offsets within 10
    // bytes; a tree with other keys is refused before its header is looked at.
    if (tree_->KeyLength() != kFulltextKeySize || !ReadHeader()) {
        tree_->Close();
        open_ = false;
        RaiseEngineError(kMsgReadError, storage_name_);
    }
    // Without a dictionary the index counts as not wide until SetDictionary brings one.
    wide_ = dictionary_ != nullptr && dictionary_->IsWide();
    keywords_.SetWide(wide_);
    open_ = true;
}

void TZadFulltextIndex::Close() {
    tree_->Close();
    open_ = false;
}

void TZadFulltextIndex::Commit() {
    // The header goes into the tree before the flush, which would otherwise write out the old one.
    if (!WriteHeader()) RaiseEngineError(kMsgIndexInfoTooLarge, storage_name_);
    tree_->Flush();
}

void TZadFulltextIndex::WriteHeaderPages() {
    if (!WriteHeader()) RaiseEngineError(kMsgIndexInfoTooLarge, storage_name_);
}

void TZadFulltextIndex::ClearTree() {
    tree_->Empty();
}

int32_t TZadFulltextIndex::EmptyDictionary() {
    // Without a dictionary the answer is 0, the same as for a table that had no records.
    return dictionary_ != nullptr ? dictionary_->EmptyTable() : 0;
}

// ---- Texts -------------------------------------------------------------------

void TZadFulltextIndex::AddText(std::string_view text, int32_t recNo, bool remove) {
    AddText(text, recNo, remove, keywords_);
}

void TZadFulltextIndex::AddText(std::string_view text, int32_t recNo, bool remove,
                                TKeywordBuffer& buffer) {
    const int32_t delta = remove ? -1 : 1;
    // The text is converted to the dictionary's form and handed to the sibling method. Each of the
    // two hands over only when wide_ does not suit it, so the call passes across once at most.
    if (wide_) {
        AddWideText(rtl::AnsiToWide(text), recNo, remove, buffer);
        return;
    }
    AddFoldedWords(text, recNo, delta, buffer);
}

void TZadFulltextIndex::AddWideText(std::u16string_view text, int32_t recNo, bool remove) {
    AddWideText(text, recNo, remove, keywords_);
}

void TZadFulltextIndex::AddWideText(std::u16string_view text, int32_t recNo, bool remove,
                                    TKeywordBuffer& buffer) {
    if (!wide_) {
        AddText(rtl::WideToAnsi(text), recNo, remove, buffer);
        return;
    }
    const int32_t delta = remove ? -1 : 1;
    AddFoldedWords(text, recNo, delta, buffer);
}

void TZadFulltextIndex::AddBlobWords(const TZadBlobDataList& blobs, int32_t recNo) {
    for (const TZadBlobData& blob : blobs) {
        if (!IsIndexedColumn(blob.Column)) continue;
        // An entry may carry its content in either form, so both are added.
        AddText(blob.Data, recNo, false);
        AddWideText(blob.Text, recNo, false);
    }
}

// Gives -1 for each word that AddBlobWords counted with +1. The two cancel only if blobs holds the
// texts as they were added and the indexed columns are the same.
void TZadFulltextIndex::RemoveBlobWords(const TZadBlobDataList& blobs, int32_t recNo) {
    for (const TZadBlobData& blob : blobs) {
        if (!IsIndexedColumn(blob.Column)) continue;
        AddText(blob.Data, recNo, true);
        AddWideText(blob.Text, recNo, true);
    }
}

// ---- Flushing ----------------------------------------------------------------

void TZadFulltextIndex::RaiseTreeError(int16_t code) {
    RaiseEngineError(code, index_name_);
}

int32_t TZadFulltextIndex::FindKeywordId(const TKeywordNode& node) {
    const WideString word = wide_ ? node.WideKeyword : rtl::AnsiToWide(node.Keyword);
    if (!dictionary_->FindKeyword(word)) return 0;
    // The index's key comparison found the keyword's key; among the records
    // it holds, the first whose keyword equals the word with ß kept single,
    // over the characters the column holds.
    const int32_t length =
        std::min(static_cast<int32_t>(word.size()), std::max(dictionary_->KeywordLength(), 0));
    const AnsiString ansiWord = wide_ ? AnsiString() : node.Keyword;
    do {
        const WideString keyword = dictionary_->CurrentKeyword();
        int equal;
        if (wide_) {
            // The keyword's own size limits its side, so a keyword shorter than the word is not
            // read past its end.
            equal = CollateCompareBufW(keyword.data(), word.data(),
                                       std::min(static_cast<int32_t>(keyword.size()), length),
                                       kCollateSharpSSingle, length);
        } else {
            const AnsiString ansi = rtl::WideToAnsi(keyword);
            equal = CollateCompareBuf(ansi.data(), ansiWord.data(),
                                      std::min(static_cast<int32_t>(ansi.size()), length),
                                      kCollateSharpSSingle, length);
        }
        if (equal == 0) {
            const int32_t id = dictionary_->CurrentRecordId();
            // A negative id is an error code with its sign turned, and must not reach a tree key.
            if (id < 0) RaiseEngineError(static_cast<int16_t>(-id), dictionary_name_);
            return id;
        }
    } while (dictionary_->NextKeyword());
    // The index found equal keys, but no keyword passed the closer comparison; the caller treats
    // the word as unknown.
    return 0;
}

// Adds delta to the stored count by deleting the pair and inserting it anew. With 3 stored, a
// delta of 2 finds the pair present, deletes it and inserts 5; a delta of -3 deletes it and
// inserts nothing.
void TZadFulltextIndex::ApplyCount(int32_t recNo, int32_t keywordId, int32_t delta) {
    uint8_t key[kFulltextKeySize];
    // Most pairs are new: an insertion that finds its pair already there
    // changes nothing (the count takes no part in the order), and then the
    // stored count is taken and the pair written again.
    if (delta > 0) {
        MakeKey(key, recNo, keywordId, std::min(delta, kKeywordCountMax));
        const uint8_t inserted = tree_->Insert(key);
        if (inserted == kBTreeFailed) RaiseTreeError(kMsgIndexWriteError);
        // An answer that is neither failed nor done means the pair exists already, and the code
        // below merges the counts.
        if (inserted == kBTreeDone) return;
    }
    // Built again with count 0, as this key only serves the search; FindNearest puts the entry it
    // finds into it.
    MakeKey(key, recNo, keywordId, 0);
    int32_t count = 0;
    const uint8_t found = tree_->FindNearest(key);
    if (found == kBTreeFailed) RaiseTreeError(kMsgIndexWriteError);
    // FindNearest may stop at a later pair when the wanted one is missing, so both numbers are
    // compared before the count is used or anything is deleted.
    if (found == kBTreeDone && KeyKeywordId(key) == keywordId && KeyRecNo(key) == recNo) {
        count = KeyCount(key);
        if (tree_->Delete(key) == kBTreeFailed) RaiseTreeError(kMsgIndexWriteError);
    }
    // The count field holds 16 bits: a sum beyond them is stored at the most.
    const int32_t sum = std::min(count + delta, kKeywordCountMax);
    // Keeps stored counts above 0. A removal for a pair that is not in the tree also ends here: 0
    // - 1 gives -1 and nothing is written.
    if (sum <= 0) return;
    MakeKey(key, recNo, keywordId, sum);
    if (tree_->Insert(key) == kBTreeFailed) RaiseTreeError(kMsgIndexWriteError);
}

void TZadFulltextIndex::ApplyRun(std::vector<TPendingCount>& run) {
    // The changes of one pair keep the order the buffer gave them (seq); the
    // pairs go in in the tree's order, so each insert lands at or near the
    // last one instead of wherever its record falls. A keyword's chain runs
    // newest first; turned round, a fresh build's run is sorted already.
    const auto less = [](const TPendingCount& a, const TPendingCount& b) {
        if (a.KeywordId != b.KeywordId) return a.KeywordId < b.KeywordId;
        if (a.RecNo != b.RecNo) return a.RecNo < b.RecNo;
        // std::sort may reorder equal elements, so Seq breaks the tie. The order matters because
        // ApplyCount drops sums below 1: for a pair not yet stored, +1 then -1 leaves nothing,
        // while -1 then +1 leaves a count of 1.
        return a.Seq < b.Seq;
    };
    if (!std::is_sorted(run.begin(), run.end(), less)) std::sort(run.begin(), run.end(), less);
    for (const TPendingCount& change : run) {
        ApplyCount(change.RecNo, change.KeywordId, change.Delta);
    }
    // The vector keeps its memory, so the next run of the same flush fills it without allocating
    // again.
    run.clear();
}

int16_t TZadFulltextIndex::FlushKeywords() {
    // Tested before the dictionary, so an index without one can be flushed as long as nothing is
    // buffered.
    if (keywords_.IsEmpty()) return 0;
    if (dictionary_ == nullptr || access_ == nullptr) {
        throw rtl::Exception(kFulltextNoKeywordIndex);
    }
    const int16_t result = access_->BeginAccess(true);
    if (result != 0) return result;
    // Created only after BeginAccess has answered 0, so a refused access is not ended. From here
    // on every way out, exceptions included, ends it.
    TAccessScope scope(access_);
    const int32_t itemCount = keywords_.ItemCount();
    // At least 1, because a limit of 0 would have the loop apply an empty run before each entry.
    const size_t runLimit = std::max<size_t>(flush_run_entries_, 1);
    std::vector<TPendingCount> run;
    run.reserve(std::min(runLimit, static_cast<size_t>(std::max(itemCount, 0))));
    int32_t seq = 0;
    keywords_.ForEachKeyword([&](TKeywordNode& node) {
        int32_t id = FindKeywordId(node);
        if (id == 0) {
            // Leaves this keyword only, not the flush: its counts never reach the tree and go with
            // the Clear at the end.
            if (!add_words_) return;
            id = dictionary_->AppendKeyword(wide_ ? node.WideKeyword
                                                  : rtl::AnsiToWide(node.Keyword));
            if (id < 0) RaiseEngineError(static_cast<int16_t>(-id), dictionary_name_);
            if (id == 0) return;
        }
        // Each item points to one made before it, so the chain ends.
        size_t chainStart = run.size();
        int32_t bound = itemCount;
        // The bound shrinks to the last index visited, so a link that does not point further back
        // ends the walk.
        for (int32_t i = node.FirstItem; i >= 0 && i < bound;) {
            const TKeywordBuffer::TCountItem item = keywords_.Item(i);
            if (item.Count != 0) {
                if (run.size() >= runLimit) {
                    ApplyRun(run);
                    // The run was emptied in the middle of the chain, so the rest of this
                    // keyword's entries starts at 0.
                    chainStart = 0;
                }
                run.push_back({id, item.RecNo, item.Count, seq++});
            }
            bound = i;
            i = item.Next;
        }
        // A chain giving records 7, 5, 2 becomes 2, 5, 7, the order ApplyRun looks for before it
        // decides to sort.
        std::reverse(run.begin() + static_cast<std::ptrdiff_t>(chainStart), run.end());
    });
    // Writes the last run, which the loop leaves behind because it applies a run only when another
    // entry needs room.
    ApplyRun(run);
    // Emptied only once the last run is in the tree, and still inside the dictionary's write
    // access.
    keywords_.Clear();
    return 0;
}

// ---- Searching ---------------------------------------------------------------

void TZadFulltextIndex::Search(std::u16string_view condition, TZadBitArray& hits) {
    TZadFullTextSearchConditionParser parser(condition);
    std::unique_ptr<TZadFullTextSearchCondition> parsed = parser.Parse();
    // Evaluation reaches the tree and the dictionary through the index, so it has to be set before
    // Evaluate.
    parsed->SetIndex(this);
    parsed->Evaluate(hits);
    parsed->ReleaseIndex();
}

// With entries for keyword 5 at records 10 and 40 and for keyword 6 at record 1, a search for
// keyword 5 from record 20 gives record 40. From record 41 it lands on keyword 6 and answers
// false. The key needs room for 10 bytes, and its content counts only when the answer is true.
bool TZadFulltextIndex::FindEntry(int32_t keywordId, int32_t recNo, uint8_t* key) {
    MakeKey(key, recNo, keywordId, 0);
    const uint8_t found = tree_->FindNearest(key);
    if (found == kBTreeFailed) RaiseTreeError(kMsgIndexReadError);
    return found == kBTreeDone && KeyKeywordId(key) == keywordId;
}

bool TZadFulltextIndex::NextEntry(uint8_t* key) {
    // Taken before Next, which replaces the key with the following entry.
    const int32_t keywordId = KeyKeywordId(key);
    const uint8_t found = tree_->Next(key);
    if (found == kBTreeFailed) RaiseTreeError(kMsgIndexReadError);
    return found == kBTreeDone && KeyKeywordId(key) == keywordId;
}

bool TZadFulltextIndex::MatchesKeyword(std::u16string_view keyword,
                                       std::u16string_view pattern) const {
    if (dictionary_ != nullptr) {
        // Stored keywords are no longer than the column, so the pattern is cut to the same length:
        // with 5 characters, "ABCDEFG" is matched as "ABCDE". Otherwise a long search word could
        // not match its own shortened entry.
        pattern = pattern.substr(0, static_cast<size_t>(std::max(dictionary_->KeywordLength(), 0)));
    }
    if (!wide_) return MatchesWildcard(rtl::WideToAnsi(keyword), rtl::WideToAnsi(pattern));
    return MatchesWildcardW(keyword, pattern, false, kNoEscapeChar, u'*', u'?');
}

}  // namespace zad
