// The engine table's full-text indexes: their list, creating, opening,
// dropping and rebuilding them, and the full-text search of both schemes.

#include <algorithm>
#include <limits>

#include "engine/language/full_text_scanner.h"
#include "engine/language/fulltext_result.h"
#include "engine/language/services.h"
#include "engine/sql/engine_table.h"
#include "engine/sql/fulltext_dictionary.h"
#include "engine/sql/table_session.h"
#include "engine/storage/bit_array.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/collation.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/file_system.h"
#include "engine/storage/fulltext_index.h"

namespace zad {

namespace {

// FulltextFileName, the name list and the renaming methods append this same text, and
// WithoutFulltextExtension cuts off its length, so a change here applies to all of them at once.
constexpr std::string_view kFulltextExtension = ".ift";
// A full-text index file is made as a user index's is.
constexpr int32_t kFulltextKind = 1;
constexpr std::string_view kDictionaryAccessor = "Dictionary_Accessor";
// Stands in for the index name in an error when the caller gave none.
constexpr std::string_view kNoFulltextIndex = "<full-text index>";
// SetError takes these message numbers as they stand, while the methods return them negated: an
// unknown column is reported as 14 and returned as -14. A result below 0 is therefore an error
// throughout.
constexpr int16_t kMsgNotAColumn = 14;
constexpr int16_t kMsgFulltextNotCreated = 18;
constexpr int16_t kMsgIndexAlreadyOpen = 23;
constexpr int16_t kMsgBadIndex = 28;
constexpr int16_t kMsgFulltextNotOpened = 32;
constexpr int16_t kMsgTableMissing = 88;
constexpr uint16_t kAllRights = 0x000F;
// The keyword buffer is written out once it holds more keywords than this.
constexpr int32_t kKeywordFlushLimit = 100000;
// Progress is reported at multiples of this record number, besides the calls at the start and the
// end of a fill.
constexpr int32_t kProgressEvery = 1000;
constexpr int32_t kRelationTableCount = 10;
// Only these two modes let the classic search change the caller's result. With another value it
// still searches and returns the count, but leaves the result as it was.
constexpr int32_t kModeAssign = 1;
constexpr int32_t kModeKeepHits = 6;

// Cuts by length and does not look at what it cuts, so the name passed in has to end in the
// extension: "Words.ift" gives "Words".
AnsiString WithoutFulltextExtension(const AnsiString& name) {
    return name.substr(0, name.size() - kFulltextExtension.size());
}

// A table name a header or a caller may name: no folder, drive or "..".
bool IsPlainTableName(std::string_view name) {
    // Two dots in a row are refused wherever they stand, so "a..b" fails as well, while a single
    // dot, as before a file extension, passes.
    return !name.empty() && name.find_first_of("\\/:") == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

// For these types the record holds only a reference to the content, so AddRecordWords reads them
// through GetBlobRef and not as plain values.
bool IsContentColumn(int type) {
    return type == kColumnMemo || type == kColumnBlob || type == kColumnWideMemo;
}

}  // namespace

// ---- The list ------------------------------------------------------------------------

AnsiString TZadTable::FulltextFileName(std::string_view name) {
    // The "!" separates table and index: index "Words" of table "Orders" gets "Orders!Words.ift"
    // in the table's folder. RenamedFulltextFiles and RenameFulltextIndexes build the same pattern
    // by hand and have to change along with this one.
    return GetFolder() + GetTableName() + "!" + AnsiString(name) + AnsiString(kFulltextExtension);
}

// Adds an entry to the list in memory and returns its number, counted from 1. The index is neither
// opened nor created here; that is left to OpenFulltextIndex or CreateFulltextIndexFile. The
// table's level and its read-only and exclusive flags are copied at this moment.
int32_t TZadTable::AddFulltextIndex(const AnsiString& name) {
    auto entry = std::make_unique<TFulltextEntry>();
    entry->Index =
        std::make_unique<TZadFulltextIndex>(name, NewClientStorage(GetFileSystem(0), AnsiString()));
    entry->Index->SetStorageName(FulltextFileName(name));
    entry->Index->SetTableLevel(GetTableLevel());
    entry->Index->SetReadOnly(IsReadOnly());
    entry->Index->SetExclusive(IsExclusiveFlag());
    // An empty slot is filled before the list grows, so existing numbers stay valid: with slots A,
    // empty, C the new index becomes number 2.
    for (size_t i = 0; i < fulltext_.size(); ++i) {
        if (fulltext_[i] == nullptr) {
            fulltext_[i] = std::move(entry);
            return static_cast<int32_t>(i) + 1;
        }
    }
    fulltext_.push_back(std::move(entry));
    return static_cast<int32_t>(fulltext_.size());
}

// Empties the slot and does not erase it, because the numbers of later indexes must not shift.
// Only empty slots at the end are cut off: removing 2 of 3 leaves a count of 3, and removing 3
// after that brings it to 1. The index object dies here, so pointers and references to it end with
// this call. A number out of range is ignored.
void TZadTable::RemoveFulltextEntry(int32_t n) {
    if (n < 1 || n > static_cast<int32_t>(fulltext_.size())) return;
    std::unique_ptr<TFulltextEntry>& entry = fulltext_[static_cast<size_t>(n - 1)];
    if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Close();
    entry.reset();
    while (!fulltext_.empty() && fulltext_.back() == nullptr) fulltext_.pop_back();
}

// Takes a file name from the stored list, with its extension. A name that is not plain, or that is
// already in the list, is passed over silently, so reading the same list twice adds nothing.
void TZadTable::AddListedFulltextIndex(const AnsiString& listName) {
    const AnsiString name = WithoutFulltextExtension(listName);
    if (!IsPlainIndexName(name) || FindFulltextIndex(name) > 0) return;
    AddFulltextIndex(name);
}

// Counterpart of AddListedFulltextIndex: puts back the extension that method cuts off, so a list
// written from these names can be read again. Empty slots leave no trace, so numbers may differ
// after the list is read back.
void TZadTable::AppendFulltextNames(std::vector<AnsiString>& names) {
    for (const auto& entry : fulltext_) {
        if (entry != nullptr)
            names.push_back(entry->Index->IndexName() + AnsiString(kFulltextExtension));
    }
}

// The whole list goes, empty slots included, and numbering starts again at 1 with the next
// AddFulltextIndex.
void TZadTable::CloseAllFulltextIndexes() {
    for (auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index->IsOpen()) entry->Index->Close();
    }
    fulltext_.clear();
}

// Counts slots, not indexes: a slot emptied in the middle is included. Loops up to this number
// must therefore test GetFulltextIndex for null.
int32_t TZadTable::GetFulltextIndexCount() const {
    return static_cast<int32_t>(fulltext_.size());
}

// Null means a number out of range or an emptied slot. The list keeps ownership, so the pointer is
// good only until the entry is removed.
TZadFulltextIndex* TZadTable::GetFulltextIndex(int32_t n) const {
    if (n < 1 || n > static_cast<int32_t>(fulltext_.size())) return nullptr;
    const auto& entry = fulltext_[static_cast<size_t>(n - 1)];
    return entry != nullptr ? entry->Index.get() : nullptr;
}

// Names are matched by the collation's comparison, not byte by byte. Returns the number counted
// from 1, or 0 when there is no such index.
int32_t TZadTable::FindFulltextIndex(std::string_view name) {
    for (size_t i = 0; i < fulltext_.size(); ++i) {
        if (fulltext_[i] != nullptr &&
            CollateCompare(fulltext_[i]->Index->IndexName(), name) == 0) {
            return static_cast<int32_t>(i) + 1;
        }
    }
    return 0;
}

// Only collects the old name, the new name and the message to use if the target exists. Nothing is
// changed here; RenameFulltextIndexes sets the new names on the entries.
void TZadTable::RenamedFulltextFiles(const AnsiString& folder, const AnsiString& newTable,
                                     std::vector<TRenamedFile>& files) {
    for (const auto& entry : fulltext_) {
        if (entry == nullptr) continue;
        files.push_back(
            {entry->Index->StorageName(),
             folder + newTable + "!" + entry->Index->IndexName() + AnsiString(kFulltextExtension),
             kMsgIndexFileExists});
    }
}

// Must give each index exactly the name that RenamedFulltextFiles listed as its target, or the
// entry would point to a file that is not there.
void TZadTable::RenameFulltextIndexes(const AnsiString& folder, const AnsiString& newTable) {
    for (const auto& entry : fulltext_) {
        if (entry == nullptr) continue;
        entry->Index->SetStorageName(folder + newTable + "!" + entry->Index->IndexName() +
                                     AnsiString(kFulltextExtension));
    }
}

// ---- Opening -----------------------------------------------------------------------------

int16_t TZadTable::FindDictionaryTable(std::string_view name) {
    // Returns the relation number of the dictionary table, above 0, or a negative code. A relation
    // the session already has is used first; the table is opened only when there is none.
    IZadLocalSession* session = Services != nullptr ? Services->LocalSession : nullptr;
    // The name comes from a header in the shared folder, or from a caller.
    if (session == nullptr || !IsPlainTableName(name)) {
        SetError(kMsgTableMissing, name);
        return -kMsgTableMissing;
    }
    // The search goes by the table name taken from the file name, whereas OpenTable below gets the
    // name as it was given.
    int16_t slot = session->FindRelation(TableNameFromFile(name));
    if (slot <= 0) {
        IZadTableSession* tables = TableSessionOf(Services);
        slot = tables != nullptr ? tables->OpenTable(name, kAllRights, false) : -kMsgTableMissing;
    }
    // Covers both a failed opening and a number without a relation behind it. Whatever code
    // OpenTable gave, the caller sees the table as missing, under the dictionary's name.
    if (slot <= 0 || session->GetRelation(static_cast<uint16_t>(slot)) == nullptr) {
        SetError(kMsgTableMissing, name);
        return -kMsgTableMissing;
    }
    return slot;
}

// Links index and dictionary in three steps: find or open the table, make an accessor on it, and
// wrap that in a dictionary object which the index takes over. Returns 0 or a negative code, and
// leaves closing the index to the caller.
int16_t TZadTable::OpenFulltextDictionary(int32_t n) {
    TZadFulltextIndex* index = GetFulltextIndex(n);
    if (index == nullptr) return -kMsgIndexMissing;
    const int16_t slot = FindDictionaryTable(index->DictionaryName());
    if (slot < 0) return slot;
    IZadTableSession* tables = TableSessionOf(Services);
    std::unique_ptr<IZadAccessor> accessor =
        tables != nullptr ? tables->CreateAccessor(static_cast<uint16_t>(slot), kDictionaryAccessor)
                          : nullptr;
    if (accessor == nullptr) {
        SetError(kMsgTableMissing, index->DictionaryName());
        return -kMsgTableMissing;
    }
    auto dictionary = std::make_unique<TZadAccessorDictionary>(std::move(accessor));
    // Taken before the move below: std::move hands the object away, and the order in which the
    // arguments are evaluated is not fixed, so dictionary.get() inside the call could already
    // yield null.
    IZadIndexAccess* access = dictionary.get();
    try {
        index->SetDictionary(std::move(dictionary), access);
    } catch (const EZadException&) {
        // Caught ahead of the rtl::Exception handler so that it leaves the method unchanged and is
        // not turned into the index-missing code.
        throw;
    } catch (const rtl::Exception&) {
        // The dictionary has no index on its keyword column.
        SetError(kMsgIndexMissing, index->DictionaryName());
        return -kMsgIndexMissing;
    }
    return 0;
}

// Opens the index file, translates its column numbers into names and attaches the dictionary.
// Returns 0, or a negative code with the index closed again.
int16_t TZadTable::OpenFulltextIndex(int32_t n) {
    TFulltextEntry* entry = n >= 1 && n <= static_cast<int32_t>(fulltext_.size())
                                ? fulltext_[static_cast<size_t>(n - 1)].get()
                                : nullptr;
    if (entry == nullptr) return -kMsgIndexMissing;
    TZadFulltextIndex& index = *entry->Index;
    try {
        index.Open();
        AnsiString columns;
        for (const int16_t column : index.Columns()) {
            // The numbers belong to the index and may not fit this table: with 5 columns, a 6
            // raises the bad-index error. The handler below then closes the index and returns the
            // code.
            if (column < 1 || column > GetColumnCount()) {
                RaiseEngineError(kMsgBadIndex, index.IndexName());
            }
            if (!columns.empty()) columns += ',';
            columns += GetColumnName(column);
        }
        entry->ColumnText = columns;
    } catch (const EZadEngine& e) {
        if (index.IsOpen()) index.Close();
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        return static_cast<int16_t>(-e.Code());
    }
    // IsFulltextIndexOpen looks only at whether the index is open, so an index whose dictionary
    // could not be attached must be closed again, or later calls would use it without one.
    const int16_t attached = OpenFulltextDictionary(n);
    if (attached < 0) {
        index.Close();
        return attached;
    }
    return 0;
}

// Not a mere query: a closed index is opened by the call. After a failure the index stays closed,
// and the next call tries again.
bool TZadTable::IsFulltextIndexOpen(int32_t n) {
    TZadFulltextIndex* index = GetFulltextIndex(n);
    if (index == nullptr) return false;
    return index->IsOpen() || OpenFulltextIndex(n) == 0;
}

// ---- Creating and dropping -------------------------------------------------------------------

int16_t TZadTable::ResolveFulltextColumns(std::u16string_view text, std::vector<int16_t>& columns) {
    // Turns a comma-separated list of names into column numbers, in the order given. It stops at
    // the first unknown name, and the numbers found before it stay in the vector, so the vector
    // counts only when the result is 0.
    columns.clear();
    const AnsiString list = rtl::WideToAnsi(text);
    size_t from = 0;
    // The "<=" gives one more pass when the text ends in a comma or is empty. "Title," has 6
    // characters; after the comma from is 6, so an empty name is looked up as well and not dropped
    // unseen.
    while (from <= list.size()) {
        size_t end = list.find(',', from);
        if (end == AnsiString::npos) end = list.size();
        AnsiString name = list.substr(from, end - from);
        from = end + 1;
        // A name of blanks only is handled too: npos as the length erases everything, and in the
        // next line npos + 1 wraps to 0, which is harmless on an empty string.
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        const int32_t column = ColumnNumberByName(name);
        if (column < 1) {
            SetError(kMsgNotAColumn, name);
            return -kMsgNotAColumn;
        }
        columns.push_back(static_cast<int16_t>(column));
    }
    return 0;
}

// Returns the number of the new index, or a negative code. The checks up to BeginWrite change
// nothing in the index list and may return at once; after BeginIndexFile every outcome runs to the
// end, where a failed attempt is undone and both brackets are closed.
int32_t TZadTable::CreateFulltextIndexFile(std::string_view name, std::u16string_view columns,
                                           const TIndexProgress& progress,
                                           std::string_view dictionary) {
    if (!IsPlainIndexName(name)) {
        SetError(kMsgBadIndexName, name);
        return -kMsgBadIndexName;
    }
    const AnsiString fileName = FulltextFileName(name);
    if (IndexFileTaken(kFulltextKind, fileName)) {
        SetError(kMsgIndexFileExists, fileName);
        return -kMsgIndexFileExists;
    }
    // User indexes and full-text indexes share their names. The two searches mark "not found"
    // differently: IndexNumberOfFile by a negative number, FindFulltextIndex by 0.
    if (IndexNumberOfFile(name) >= 0 || FindFulltextIndex(name) > 0) {
        SetError(kMsgIndexAlreadyOpen, name);
        return -kMsgIndexAlreadyOpen;
    }
    const int16_t found = FindDictionaryTable(dictionary);
    if (found < 0) return found;
    // Rebuilding an index empties its dictionary, and emptying a table
    // rebuilds the table's own full-text indexes: a dictionary that is this
    // table, or that has full-text indexes itself, would empty and rebuild
    // without end.
    auto* dictionaryTable = dynamic_cast<TZadTable*>(
        Services->LocalSession->GetRelation(static_cast<uint16_t>(found)));
    if (dictionaryTable == this ||
        (dictionaryTable != nullptr && dictionaryTable->FindAnyFulltextIndex() > 0)) {
        SetError(kMsgBadParameter, dictionary);
        return -kMsgBadParameter;
    }

    if (const int16_t locked = BeginWrite(); locked < 0) return locked;
    // Lies inside the write access, so a failure here has to give that back. At the end the two
    // are closed in reverse order.
    if (const int16_t begun = BeginIndexFile(kFulltextKind, fileName); begun < 0) {
        EndWrite();
        return begun;
    }
    const int32_t n = AddFulltextIndex(AnsiString(name));
    // The reference survives growth of the list, since the index is held by pointer, but not
    // RemoveFulltextEntry.
    TZadFulltextIndex& index = *GetFulltextIndex(n);
    index.SetDictionaryName(AnsiString(dictionary));
    std::vector<int16_t> numbers;
    int32_t result = ResolveFulltextColumns(columns, numbers);
    // Set only once CreateStorage has returned. A wrong column list thus leads to no deletion, as
    // no file was made.
    bool created = false;
    if (result >= 0) {
        index.SetColumns(numbers);
        try {
            index.CreateStorage();
            created = true;
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            result = -e.Code();
        }
    }
    if (result >= 0) result = OpenFulltextDictionary(n);
    // The fill takes write access again within the one held here, so BeginWrite and EndWrite have
    // to nest.
    if (result >= 0) result = FillFulltextIndex(n, progress);
    if (result >= 0) {
        fulltext_[static_cast<size_t>(n - 1)]->ColumnText = rtl::WideToAnsi(columns);
        IndexesChanged();
        result = n;
    } else {
        // A retry must not meet the file of this attempt.
        if (index.IsOpen()) index.Close();
        RemoveFulltextEntry(n);
        if (created) GetFileSystem(0)->DeleteFile(fileName);
    }
    // Told whether the attempt succeeded, and called while write access is still held.
    EndIndexFile(result >= 0);
    EndWrite();
    return result;
}

// Returns 0 on success, not the number. Any failure of the creation comes back as -18, whatever
// code the inner method gave; an index that was made but cannot be opened gives -32.
int16_t TZadTable::CreateFulltextIndex(std::string_view name, std::u16string_view columns,
                                       const TIndexProgress& progress,
                                       std::string_view dictionary) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    const int32_t n = CreateFulltextIndexFile(name, columns, progress, dictionary);
    if (n < 0) return -kMsgFulltextNotCreated;
    return IsFulltextIndexOpen(n) ? 0 : static_cast<int16_t>(-kMsgFulltextNotOpened);
}

int16_t TZadTable::DropFulltextIndex(int32_t n) {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    TZadFulltextIndex* index = GetFulltextIndex(n);
    if (index == nullptr) {
        SetError(kMsgIndexMissing, "#" + std::to_string(n));
        return -kMsgIndexMissing;
    }
    if (const int16_t locked = LockTable(); locked < 0) return locked;
    // Copied because RemoveFulltextEntry destroys the index that holds the name.
    const AnsiString fileName = index->StorageName();
    if (index->IsOpen()) index->Close();
    GetFileSystem(0)->DeleteFile(fileName);
    RemoveFulltextEntry(n);
    // Has to follow the removal, or the stored list would still name the dropped index.
    StoreIndexList();
    UnlockTable();
    return 0;
}

// ---- Rebuilding --------------------------------------------------------------------------------

int16_t TZadTable::RebuildFulltextIndex(int32_t n, const TIndexProgress& progress) {
    // The check stands here and not in FillFulltextIndex, which is also reached from creation and
    // from FillFulltextIndexes without passing through this method.
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    return FillFulltextIndex(n, progress);
}

// Empties the index and its dictionary, then reads the records from 1 to the last, gathers their
// words in the index's keyword buffer and writes the buffer out whenever it has grown too large,
// and once more at the end. The index is opened if need be.
int16_t TZadTable::FillFulltextIndex(int32_t n, const TIndexProgress& progress) {
    if (!IsFulltextIndexOpen(n)) {
        SetError(kMsgIndexMissing);
        return -kMsgIndexMissing;
    }
    TZadFulltextIndex& index = *GetFulltextIndex(n);
    if (const int16_t locked = BeginWrite(); locked < 0) return locked;
    int16_t result = 0;
    try {
        // Dictionary, tree and waiting keywords are emptied together; anything left in one of them
        // would mix the former contents with the words gathered below.
        index.EmptyDictionary();
        index.ClearTree();
        index.ClearKeywords();
        const int32_t count = GetRecordCount();
        if (progress) progress(0, count);
        std::vector<uint8_t> record(static_cast<size_t>(GetRecordSize()));
        bool flushed = false;
        for (int32_t recNo = 1; recNo <= count && result >= 0; ++recNo) {
            result = ReadRecord(recNo, record.data());
            if (result < 0) break;
            AddRecordWords(index, record.data(), recNo, false);
            // Tested after a whole record, so the buffer can pass the limit by as many keywords as
            // one record brings.
            if (index.KeywordCount() > kKeywordFlushLimit) {
                // ForgetCounts runs once per fill, right before the first flush, with the number
                // of records read so far. If the limit is passed at record 4200, it gets 4200, and
                // later flushes go without it.
                if (!flushed) index.ForgetCounts(recNo);
                flushed = true;
                result = index.FlushKeywords();
                if (result >= 0) index.Commit();
            }
            // With 2500 records the callback gets 0, 1000, 2000 and finally 2500. An empty
            // callback is allowed.
            if (progress && recNo % kProgressEvery == 0) progress(recNo, count);
        }
        if (result >= 0) {
            // Reached without an earlier flush when the words of all records fitted in the buffer;
            // the call is then made up here, with the full record count.
            if (!flushed) index.ForgetCounts(count);
            result = index.FlushKeywords();
        }
        if (result >= 0) {
            index.Commit();
            if (progress) progress(count, count);
        }
    } catch (const EZadEngine& e) {
        if (Services != nullptr) Services->SetError(e.Code(), e.Description());
        // The exception becomes a return code so that EndWrite below still runs.
        result = static_cast<int16_t>(-e.Code());
    }
    EndWrite();
    return result;
}

// Adding and removing take the same walk over the columns, so a removal given the old record meets
// the same words that were added from it. The words go to the index's buffer and wait there for
// FlushKeywords.
void TZadTable::AddRecordWords(TZadFulltextIndex& index, const uint8_t* record, int32_t recNo,
                               bool remove) {
    index.SetCurrentRecord(recNo);
    // Plain values first, then the contents of memos and blobs.
    for (const int16_t column : index.Columns()) {
        if (column < 1 || column > GetColumnCount()) continue;
        if (IsContentColumn(GetColumnType(column))) continue;
        WideString text;
        GetAsWideString(record, column, text);
        index.AddWideText(text, recNo, remove);
    }
    for (const int16_t column : index.Columns()) {
        if (column < 1 || column > GetColumnCount()) continue;
        const int type = GetColumnType(column);
        if (!IsContentColumn(type)) continue;
        const int32_t reference = GetBlobRef(record, column);
        // A reference of 0 means the field has no content, so there is nothing to read.
        if (reference == 0) continue;
        if (type == kColumnMemo) {
            AnsiString text;
            ReadMemo(column, reference, text, false, -1);
            index.AddText(text, recNo, remove);
        } else if (type == kColumnBlob) {
            AnsiString bytes;
            ReadBlob(column, reference, bytes);
            // A blob's bytes are taken as single-byte text, as a memo's are; only wide memos go
            // through AddWideText.
            index.AddText(bytes, recNo, remove);
        } else {
            WideString text;
            ReadBlobAsWideString(column, reference, text);
            index.AddWideText(text, recNo, remove);
        }
    }
}

// Passes one record's words to each index of the table, opening closed ones on the way; an index
// that cannot be opened is skipped. The words are only buffered: FlushFulltextKeywords writes
// them, DiscardFulltextKeywords drops them.
void TZadTable::ChangeFulltextWords(const uint8_t* record, int32_t recNo, bool remove) {
    for (int32_t n = 1; n <= GetFulltextIndexCount(); ++n) {
        if (GetFulltextIndex(n) == nullptr || !IsFulltextIndexOpen(n)) continue;
        AddRecordWords(*GetFulltextIndex(n), record, recNo, remove);
    }
}

// A failure does not stop the others from being written, and the first error is the one returned:
// results 0, -5 and -7 give -5. Closed indexes are passed over, not opened.
int16_t TZadTable::FlushFulltextKeywords() {
    int16_t result = 0;
    for (const auto& entry : fulltext_) {
        if (entry == nullptr || !entry->Index->IsOpen()) continue;
        try {
            const int16_t flushed = entry->Index->FlushKeywords();
            if (flushed < 0 && result == 0) result = flushed;
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            if (result == 0) result = static_cast<int16_t>(-e.Code());
        }
    }
    return result;
}

// Drops the buffered words without writing them. What an earlier flush has written is not touched.
void TZadTable::DiscardFulltextKeywords() {
    for (const auto& entry : fulltext_) {
        if (entry != nullptr && entry->Index != nullptr) entry->Index->ClearKeywords();
    }
}

int16_t TZadTable::RebuildFulltextIndexes() {
    if (const int16_t check = CheckStructureChange(); check < 0) return check;
    return FillFulltextIndexes();
}

// Refills the indexes one after another and goes on after a failure, returning the first error.
// Without the structure check, which RebuildFulltextIndexes makes beforehand.
int16_t TZadTable::FillFulltextIndexes() {
    if (fulltext_.empty()) return 0;
    // Held across all the fills, while each fill takes and returns its own write access inside it.
    if (const int16_t locked = BeginRead(); locked < 0) return locked;
    int16_t result = 0;
    for (int32_t n = 1; n <= GetFulltextIndexCount(); ++n) {
        if (GetFulltextIndex(n) == nullptr) continue;
        const int16_t rebuilt = FillFulltextIndex(n, {});
        if (rebuilt < 0 && result == 0) result = rebuilt;
    }
    EndRead();
    return result;
}

// ---- Searching -------------------------------------------------------------------------------

int16_t TZadTable::FullTextSearch(std::string_view indexName, std::u16string_view condition,
                                  int32_t mode, TZadFulltextResult& result) {
    // The table level decides the scheme. Above the limit, an index file is searched, mode plays
    // no part and success returns 0. Otherwise the name is taken as that of a Relation column, and
    // the return value is the number of hits. Callers must not read 0 as "no hits" without knowing
    // the scheme.
    if (GetTableLevel() > kLastSmallIndexLevel) {
        // No name: the first index there is (a dropped one leaves its number
        // empty).
        const int32_t n = indexName.empty() ? FindAnyFulltextIndex() : FindFulltextIndex(indexName);
        if (indexName.empty() && n == 0) {
            SetError(kMsgIndexMissing, kNoFulltextIndex);
            return -kMsgIndexMissing;
        }
        if (n < 1) {
            SetError(kMsgIndexMissing, indexName);
            return -kMsgIndexMissing;
        }
        // The failed opening has already set its error, so this code only says so and does not
        // overwrite it.
        if (!IsFulltextIndexOpen(n)) return -kErrorAlreadyReported;
        try {
            GetFulltextIndex(n)->Search(condition, result.Hits);
        } catch (const EZadEngine& e) {
            if (Services != nullptr) Services->SetError(e.Code(), e.Description());
            return static_cast<int16_t>(-e.Code());
        }
        return 0;
    }
    return ClassicFullTextSearch(indexName, condition, mode, result);
}

// Returns the lowest number in use, or 0. Number 1 cannot be assumed, since its slot may be empty.
// Creation uses this too, to refuse a dictionary table that has full-text indexes of its own.
int32_t TZadTable::FindAnyFulltextIndex() {
    for (int32_t n = 1; n <= GetFulltextIndexCount(); ++n) {
        if (GetFulltextIndex(n) != nullptr) return n;
    }
    return 0;
}

// Searches through a Relation column, which leads to two more tables: one linking records to
// keywords and one holding the keywords. The hits arrive as bits, one per record number, and mode
// decides how they enter the result. Returns the number of hits or a negative code.
int16_t TZadTable::ClassicFullTextSearch(std::string_view columnName, std::u16string_view condition,
                                         int32_t mode, TZadFulltextResult& result) {
    IZadLocalSession* session = Services != nullptr ? Services->LocalSession : nullptr;
    // The Relation column of that name, or the first.
    const TZadAdlColumnDef* relationColumn = nullptr;
    for (int32_t column = 1; column <= GetColumnCount() && relationColumn == nullptr; ++column) {
        const auto* link = dynamic_cast<const TZadAdlColumnDef*>(GetColumnDef(column));
        if (link == nullptr || link->Type != kColumnRelation) continue;
        if (columnName.empty() || CollateCompare(link->Name, columnName) == 0)
            relationColumn = link;
    }
    if (session == nullptr || relationColumn == nullptr) {
        SetError(kMsgIndexMissing, columnName.empty() ? kNoFulltextIndex : columnName);
        return -kMsgIndexMissing;
    }
    int16_t relationTable = static_cast<int16_t>(relationColumn->LinkedRelation);
    // A number of 0 or less means the column carries no link yet, so the table is sought by name
    // among the session's relations. The keyword table below is handled alike.
    if (relationTable <= 0) {
        relationTable = session->FindRelation(
            TableNameFromFile(GetRelationTableFileName(relationColumn->Name)));
    }
    int16_t keywordTable = static_cast<int16_t>(relationColumn->TargetRelation);
    if (keywordTable <= 0) {
        keywordTable = session->FindRelation(TableNameFromFile(relationColumn->TargetTable));
    }
    // The search takes a list of fixed length; only the first place is used here and the others
    // stay 0.
    std::vector<int16_t> relationTables(kRelationTableCount, 0);
    relationTables[0] = relationTable;
    // One bit more than there are records, because record numbers start at 1 and serve as
    // positions: 250 records need bits 0 to 250. The max keeps a negative count from giving a
    // negative size.
    TZadBitArray bits(std::max(GetRecordCount(), 0) + 1, false);
    const int32_t found =
        zad::FullTextSearch(*Services, static_cast<int16_t>(RelationNumber), keywordTable,
                            condition, bits, 0, relationTables, u"", kFullTextEngineLetters);
    // Limited before the cast, since a plain cast to 16 bits could turn an error into a count of
    // hits: -40000 would become 25536.
    if (found < 0) return static_cast<int16_t>(std::max<int32_t>(found, INT16_MIN));
    // Keeping intersects the new hits with those already in the result, while assigning replaces
    // them.
    if (mode == kModeKeepHits) {
        result.IntersectBits(bits);
    } else if (mode == kModeAssign) {
        result.AssignBits(bits);
    }
    // A count of hits beyond the result's range reads as the largest.
    return static_cast<int16_t>(std::min<int32_t>(found, std::numeric_limits<int16_t>::max()));
}

}  // namespace zad
