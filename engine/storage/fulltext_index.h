#pragma once
// A table's full-text index: for every pair of a keyword and a record, how
// often the word occurs in the record's indexed columns.
//
// The distinct words live in a dictionary table of their own (any table whose
// first column, a string or WideString, holds the keyword and is indexed); a
// keyword's id is the RecordId of its dictionary record. The pairs live in a
// B-tree of the index's own storage (node size 4096, never encrypted), one
// 10-byte key per pair:
//
//   0  int32  record number of the table's record
//   4  int32  keyword id
//   8  int16  count of the word in the record's texts, always above 0
//
// ordered by keyword id, then record number; the count takes no part in the
// order. Counts are stored at most 32,767.
//
// The index's header lies in the tree's user header:
//
//   0           uint16  n, number of indexed columns
//   2           2n      int16 column numbers
//   2 + 2n      uint16  L, length of the dictionary table's name
//   4 + 2n      L       the dictionary table's name, Windows-1252
//   4 + 2n + L  uint16  flags: bit 0 = add unknown words to the dictionary
//
// Words are kept upper-cased (FoldFulltextWord), and a search folds its words
// the same way, so letter case never decides a match, whether or not the
// dictionary's keyword index keeps case apart.
//
// Texts of inserted, changed and deleted records go into the keyword buffer
// (fulltext_keywords.h); FlushKeywords writes it into the tree and the
// dictionary in one pass, under the dictionary's write access: the keywords
// in the buffer's order, their count changes gathered into runs of bounded
// size that go into the tree in its key order. Search marks
// the records a condition matches (fulltext_search.h).
//
// The index reaches the table layers above only through interfaces: the
// dictionary below, and the dictionary table's write access (IZadIndexAccess).
// The engine table owns the index and brackets every operation on the tree
// with its own table's access.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/storage/blob_data.h"
#include "engine/storage/btree.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_error.h"
#include "engine/storage/fulltext_keywords.h"
#include "engine/storage/index_callbacks.h"
#include "engine/storage/key_field_list.h"

namespace zad {

class TZadBitArray;

constexpr int32_t kFulltextNodeSize = 4096;
constexpr int32_t kFulltextKeySize = 10;
constexpr uint16_t kFulltextAddWords = 0x0001;
// The memory a flush's sorted run of count changes may take.
constexpr size_t kFulltextFlushRunBytes = size_t{64} << 20;

// Places in a tree key.
constexpr size_t kFulltextKeyRecNo = 0;
constexpr size_t kFulltextKeyKeywordId = 4;
constexpr size_t kFulltextKeyCount = 8;

// The refusal of a dictionary without an index on its keyword column.
inline constexpr char kFulltextNoKeywordIndex[] =
    "Full-text index needs index on keyword column in dictionary table";

// The dictionary table as a full-text index sees it: its keyword column
// (column 1), the index on that column, and its records' RecordIds. The
// engine table implements it over an accessor on the dictionary table.
// Keywords travel as UTF-16; a dictionary with a string keyword column
// stores them as Windows-1252.
class IZadFulltextDictionary {
public:
    virtual ~IZadFulltextDictionary() = default;

    // Whether an index of the table has the keyword column as its key.
    virtual bool HasKeywordIndex() = 0;
    // Whether the keyword column is a WideString (else a string).
    virtual bool IsWide() = 0;
    // The most characters the keyword column holds.
    virtual int32_t KeywordLength() = 0;

    // Lookup. FindKeyword puts the keyword index on the first entry not less
    // than the key of the word (the word written as the column's value):
    // true when there is one and its key equals that key by the index's own
    // key comparison. NextKeyword moves on: true while the entry still equals
    // the key.
    virtual bool FindKeyword(std::u16string_view word) = 0;
    virtual bool NextKeyword() = 0;

    // Range scan in the keyword index's order, from the key (lower,
    // lowerRecNo) to the key (upper, upperRecNo), both included. FirstInRange
    // and NextInRange answer false when no entry is left.
    virtual void SetKeywordRange(std::u16string_view lower, int32_t lowerRecNo,
                                 std::u16string_view upper, int32_t upperRecNo) = 0;
    virtual bool FirstInRange() = 0;
    virtual bool NextInRange() = 0;

    // The entry the index stands on, after one of the four above answered
    // true: its keyword, its record number, and (moving onto the record) its
    // RecordId, or a negative error.
    virtual WideString CurrentKeyword() = 0;
    virtual int32_t CurrentRecordNo() = 0;
    virtual int32_t CurrentRecordId() = 0;

    // Appends a record holding the keyword in column 1; its RecordId, or a
    // negative error.
    virtual int32_t AppendKeyword(std::u16string_view word) = 0;
    // Removes every record; the former count, or a negative error.
    virtual int32_t EmptyTable() = 0;
};

class TZadFulltextIndex {
public:
    // The tree on the storage (owned); the add-words flag set.
    TZadFulltextIndex(const AnsiString& indexName, std::unique_ptr<TZadClientStorage> storage);
    ~TZadFulltextIndex();
    TZadFulltextIndex(const TZadFulltextIndex&) = delete;
    TZadFulltextIndex& operator=(const TZadFulltextIndex&) = delete;

    const AnsiString& IndexName() const { return index_name_; }
    void SetIndexName(const AnsiString& name) { index_name_ = name; }
    // The name under which the tree's storage is created and opened.
    const AnsiString& StorageName() const { return storage_name_; }
    void SetStorageName(const AnsiString& name) { storage_name_ = name; }
    void SetReadOnly(bool readOnly) { read_only_ = readOnly; }
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    const AnsiString& DictionaryName() const { return dictionary_name_; }
    void SetDictionaryName(const AnsiString& name) { dictionary_name_ = name; }
    bool AddWords() const { return add_words_; }
    void SetAddWords(bool addWords) { add_words_ = addWords; }
    bool IsWide() const { return wide_; }
    bool IsOpen() const { return open_; }

    // Takes the dictionary (owned) and the dictionary table's access (which
    // must outlive the index). Raises rtl::Exception kFulltextNoKeywordIndex
    // when the dictionary has no index on its keyword column; then nothing
    // changes.
    void SetDictionary(std::unique_ptr<IZadFulltextDictionary> dictionary, IZadIndexAccess* access);
    IZadFulltextDictionary* Dictionary() const { return dictionary_.get(); }

    void SetColumns(std::vector<int16_t> columns) { columns_ = std::move(columns); }
    const std::vector<int16_t>& Columns() const { return columns_; }
    int32_t ColumnCount() const { return static_cast<int32_t>(columns_.size()); }
    bool IsIndexedColumn(int32_t column) const;
    // Stored in the tree; set before CreateStorage or Open.
    void SetTableLevel(int16_t level) { tree_->SetLevel(level); }
    int32_t CurrentRecord() const { return current_record_; }
    void SetCurrentRecord(int32_t recNo) { current_record_ = recNo; }
    // The key description kept for the owner: column 1, 4 bytes, RecordId;
    // column 2, 2 bytes, SmallInt.
    const TZadKeyFieldList& KeyFields() const { return key_fields_; }

    // Creates the tree's storage, writes the header and flushes. A tree
    // failure refreshes the tree and raises EZadEngine with the tree's code;
    // a header the user header cannot hold raises EZadEngine 11.
    void CreateStorage();
    // Opens the tree and reads the header. A tree that does not open, whose
    // keys are not 10 bytes, or whose header does not fit its user header
    // leaves the index closed and raises EZadEngine (the tree's code, 2 for
    // the header) with the storage name.
    void Open();
    void Close();
    // Writes the header and flushes the tree.
    void Commit();
    // Writes the header into the tree's pages only; the owner's atomic
    // flush writes them.
    void WriteHeaderPages();
    // Empties the tree.
    void ClearTree();
    // Empties the dictionary table; its answer.
    int32_t EmptyDictionary();

    // Splits the text into words and adds each, folded, to the buffer (the
    // index's own unless one is given) with count +1, or -1 when removing.
    void AddText(std::string_view text, int32_t recNo, bool remove);
    void AddText(std::string_view text, int32_t recNo, bool remove, TKeywordBuffer& buffer);
    void AddWideText(std::u16string_view text, int32_t recNo, bool remove);
    void AddWideText(std::u16string_view text, int32_t recNo, bool remove, TKeywordBuffer& buffer);
    // For each entry whose column is indexed: its Data and its Text.
    void AddBlobWords(const TZadBlobDataList& blobs, int32_t recNo);
    void RemoveBlobWords(const TZadBlobDataList& blobs, int32_t recNo);

    TKeywordBuffer& Keywords() { return keywords_; }
    int32_t KeywordCount() const { return keywords_.KeywordCount(); }
    void ClearKeywords() { keywords_.Clear(); }
    void ForgetCounts(int32_t n) { keywords_.ForgetCounts(n); }

    // Writes the buffer into the tree and the dictionary and empties it, all
    // inside the dictionary table's write access. A refused access leaves the
    // buffer as it is and is answered; 0 otherwise. A tree failure raises
    // EZadEngine 90, a dictionary failure EZadEngine with its code; the
    // access is left in either case.
    int16_t FlushKeywords();
    // The most count changes a flush gathers and sorts before it writes them
    // into the tree (a bigger buffer is written in several runs).
    void SetFlushRunEntries(size_t entries) { flush_run_entries_ = entries; }

    // Parses the condition and marks the records it matches in hits (record
    // n is bit n - 1; bits beyond the array are dropped). A tree failure
    // raises EZadEngine 91 with the index name.
    void Search(std::u16string_view condition, TZadBitArray& hits);

    // The tree re-reads its storage; the storage reopens its file shared.
    void Refresh() { tree_->Refresh(); }
    void ReopenFile() { tree_->ReopenShared(); }

    TZadBTree& Tree() { return *tree_; }

    // ---- Used by the search terms -----------------------------------------

    // Puts the tree on the first entry of the keyword at or after recNo:
    // true and the key when there is one.
    bool FindEntry(int32_t keywordId, int32_t recNo, uint8_t* key);
    // The next entry of the same keyword: true and the key when there is one.
    bool NextEntry(uint8_t* key);
    // Whether text matches the pattern under the keyword column's length.
    bool MatchesKeyword(std::u16string_view keyword, std::u16string_view pattern) const;

private:
    static bool KeyLess(const uint8_t* a, const uint8_t* b, void* data, uint8_t& state);
    // The header's bytes.
    std::vector<uint8_t> HeaderBytes() const;
    bool WriteHeader();
    bool ReadHeader();
    // The RecordId of the keyword's dictionary record; 0 when there is none.
    int32_t FindKeywordId(const TKeywordNode& node);
    // Applies one count change to the tree entry (recNo, keywordId).
    void ApplyCount(int32_t recNo, int32_t keywordId, int32_t delta);
    // One count change of a flush, Seq its place in the buffer's order.
    struct TPendingCount {
        int32_t KeywordId;
        int32_t RecNo;
        int32_t Delta;
        int32_t Seq;
    };
    // Applies the run's changes in the tree's key order and empties it.
    void ApplyRun(std::vector<TPendingCount>& run);
    [[noreturn]] void RaiseTreeError(int16_t code);

    AnsiString index_name_;
    AnsiString storage_name_;
    bool read_only_ = false;
    bool exclusive_ = false;
    AnsiString dictionary_name_;
    std::unique_ptr<IZadFulltextDictionary> dictionary_;
    IZadIndexAccess* access_ = nullptr;
    std::unique_ptr<TZadBTree> tree_;
    TZadKeyFieldList key_fields_{};
    TKeywordBuffer keywords_;
    int32_t current_record_ = 0;
    bool add_words_ = true;
    bool wide_ = false;
    std::vector<int16_t> columns_;
    bool open_ = false;
    size_t flush_run_entries_ = kFulltextFlushRunBytes / sizeof(TPendingCount);
};

}  // namespace zad
