/*
 * Plays an engine table whose records are byte vectors and whose memo and blob contents sit in a
 * map under reference numbers, while its indexes are real index files in a temporary folder made
 * when first needed. Record number n is records_[n - 1], and the column definitions give the
 * offsets at which fields are read and written. Appending, updating and deleting store the blobs,
 * take old keys out of the open indexes and put new ones in, so records and indexes agree only as
 * long as changes go through them. Preset results and call counters let a test make opening,
 * appending and locking fail.
 */
#include "tests/support/mem_relation.h"

#include <algorithm>
#include <cstring>

#include "engine/language/services.h"
#include "engine/storage/client_storage.h"
#include "engine/storage/engine_messages.h"
#include "engine/storage/record_codec.h"
#include "engine/storage/zad_date.h"

namespace testsupport {

using namespace zad;

namespace {

// Negative like the other failures, so it cannot be taken for a record number.
constexpr int32_t kNoRecord = -19;
constexpr int32_t kFirstDate = 545;  // 1.1.0001 packed
constexpr int32_t kTemporaryIndexKind = 2;
constexpr int32_t kSystemIndexKind = 3;

int32_t ReadInt32(const uint8_t* p) {
    int32_t v;
    // Copied because a column's offset need not be aligned for an int32.
    std::memcpy(&v, p, sizeof v);
    return v;
}

}  // namespace

MemRelation::MemRelation(TZadServices* services, int16_t level, std::string fileName)
    : TZadRelation(services), level_(level), fileName_(std::move(fileName)) {
    // Every right is granted at first; a test clears bits in Flags to see AssignRecordId or
    // UpdateRecord refuse.
    Flags = kRelationRightsMask;
    // Sized for all slots at once, so LoadIndexFile can set any valid slot without growing it.
    indexNames_.resize(kIndexSlotTableSize);
}

MemRelation::~MemRelation() = default;

int32_t MemRelation::AddColumn(std::unique_ptr<TZadColumnDef> def) {
    // Columns lie one after another: sizes 4 and 21 give offsets 0 and 4 and a record of 25 bytes.
    // Stored records are not resized, so columns belong before the first record.
    def->Offset = recordSize_;
    recordSize_ += def->Size;
    // Column numbers count from 1, the position in ColumnDefs from 0.
    return ColumnDefs.Add(std::move(def)) + 1;
}

int32_t MemRelation::AddColumn(std::string_view name, int type, uint32_t flags, int32_t length) {
    // Strings with a length get their definition here, and a nullable one gets a null byte where
    // the table level allows it. Other types, and strings of length 0, go to CreateByType with the
    // flags as given.
    if ((type == kColumnString || type == kColumnWideString) && length > 0) {
        if (flags & kColumnFlagNullable && TypeAllowsNullIndicator(type, level_)) {
            flags |= kColumnFlagNullByte;
        }
        return AddColumn(
            std::make_unique<TZadStringColumnDef>(name, length, flags, static_cast<int16_t>(type)));
    }
    return AddColumn(TZadColumnDef::CreateByType(type, name, flags));
}

AnsiString MemRelation::GetFileName() {
    // Either kind of slash ends the folder, and the last one counts; a name without one is
    // returned whole.
    const size_t folderEnd = fileName_.find_last_of("\\/");
    return folderEnd == std::string::npos ? fileName_ : fileName_.substr(folderEnd + 1);
}

// ---- Typed fields ------------------------------------------------------------

void MemRelation::SetString(uint8_t* record, int32_t column, std::string_view text, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteStringField(Span(record), def->Offset, def->Size, def->HasNullIndicator(), level_, text,
                     isNull);
}

AnsiString MemRelation::GetString(const uint8_t* record, int32_t column) const {
    const TZadColumnDef* def = GetColumnDef(column);
    AnsiString text;
    ReadStringField(View(record), def->Offset, def->Size, def->HasNullIndicator(), level_, text);
    return text;
}

void MemRelation::SetWideString(uint8_t* record, int32_t column, std::u16string_view text) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteWideStringField(Span(record), def->Offset, def->Size, def->HasNullIndicator(), level_,
                         text, false);
}

WideString MemRelation::GetWideString(const uint8_t* record, int32_t column) const {
    const TZadColumnDef* def = GetColumnDef(column);
    WideString text;
    ReadWideStringField(View(record), def->Offset, def->Size, def->HasNullIndicator(), level_,
                        text);
    return text;
}

void MemRelation::SetFloat(uint8_t* record, int32_t column, double value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteFloatField(Span(record), def->Offset, def->Size, def->HasNullIndicator(), level_, value,
                    isNull);
}

bool MemRelation::GetFloat(const uint8_t* record, int32_t column, double& value) const {
    const TZadColumnDef* def = GetColumnDef(column);
    return ReadFloatField(View(record), def->Offset, def->Size, def->HasNullIndicator(), level_,
                          value);
}

void MemRelation::SetLongInt(uint8_t* record, int32_t column, int32_t value, bool isNull) {
    const TZadColumnDef* def = GetColumnDef(column);
    WriteLongIntField(Span(record), def->Offset, def->Size, def->HasNullIndicator(), level_, value,
                      isNull);
}

bool MemRelation::GetLongInt(const uint8_t* record, int32_t column, int32_t& value) const {
    const TZadColumnDef* def = GetColumnDef(column);
    return ReadLongIntField(View(record), def->Offset, def->Size, def->HasNullIndicator(), level_,
                            value);
}

// Takes a date already packed; StoreValue is the one that converts a day number.
void MemRelation::SetDate(uint8_t* record, int32_t column, int32_t packed) {
    SetLongInt(record, column, packed);
}

int32_t MemRelation::GetDate(const uint8_t* record, int32_t column) const {
    int32_t packed = 0;
    GetLongInt(record, column, packed);
    return packed;
}

// Writes a calculated value in the form of the column's type, not of the variant's. Null and empty
// variants are both written as null.
void MemRelation::StoreValue(uint8_t* record, int32_t column, const TZadVariant& value) {
    const TZadColumnDef* def = GetColumnDef(column);
    const bool isNull = value.IsNull() || value.IsEmpty();
    const TRecordSpan span = Span(record);
    const bool nb = def->HasNullIndicator();
    // Values that are not strings are turned into text, so a number can be stored in a string
    // column.
    const WideString text =
        value.Kind == kVariantString ? value.Str : rtl::AnsiToWide(value.ToText());
    switch (def->Type) {
        case kColumnString:
        case kColumnChar:
            WriteStringField(span, def->Offset, def->Size, nb, level_, rtl::WideToAnsi(text),
                             isNull);
            break;
        case kColumnWideString:
            WriteWideStringField(span, def->Offset, def->Size, nb, level_, text, isNull);
            break;
        case kColumnFloat:
            WriteFloatField(span, def->Offset, def->Size, nb, level_, value.AsFloat(), isNull);
            break;
        case kColumnSmallInt:
            WriteSmallIntField(span, def->Offset, def->Size, nb, level_,
                               static_cast<int16_t>(value.AsFloat()), isNull);
            break;
        case kColumnByte:
        case kColumnBoolean:
        case kColumnEnum:
            WriteByteField(span, def->Offset, def->Size, nb, level_,
                           static_cast<uint8_t>(value.AsFloat()), isNull);
            break;
        case kColumnHugeInt:
            WriteHugeIntField(span, def->Offset, def->Size, nb, level_,
                              static_cast<int64_t>(value.AsFloat()), isNull);
            break;
        case kColumnDate:
            WriteLongIntField(span, def->Offset, def->Size, nb, level_,
                              value.Kind == kVariantDate
                                  ? DayNumberToDate(static_cast<int32_t>(value.AsFloat()))
                                  : static_cast<int32_t>(value.AsFloat()),
                              isNull);
            break;
        // The types not named above are stored as 32-bit integers.
        default:
            WriteLongIntField(span, def->Offset, def->Size, nb, level_,
                              static_cast<int32_t>(value.AsFloat()), isNull);
            break;
    }
}

int32_t MemRelation::GetReference(const uint8_t* record, int32_t column) const {
    // The reference is read straight at the column's offset; 0 stands for no content, as Store
    // gives it for empty bytes.
    return ReadInt32(record + GetColumnDef(column)->Offset);
}

void MemRelation::SetReference(uint8_t* record, int32_t column, int32_t reference) {
    std::memcpy(record + GetColumnDef(column)->Offset, &reference, sizeof reference);
}

int32_t MemRelation::Store(std::string bytes) {
    // Empty content takes no entry and no number; the readers answer a reference without an entry
    // with empty content too.
    if (bytes.empty()) return 0;
    const int32_t reference = nextReference_++;
    contents_[reference] = std::move(bytes);
    return reference;
}

// Writes the new references into the record, so it has to run before the record's bytes are copied
// into records_. Entries for columns that do not exist are skipped.
void MemRelation::StoreBlobData(uint8_t* record, const TZadBlobDataList* blobs) {
    if (blobs == nullptr) return;
    for (const TZadBlobData& entry : *blobs) {
        if (entry.Column < 1 || entry.Column > GetColumnCount()) continue;
        // A wide memo takes the entry's Text, the other columns its raw Data.
        if (GetColumnType(entry.Column) == kColumnWideMemo) {
            WriteBlobFromWideString(record, entry.Column, entry.Text);
        } else {
            WriteBlob(record, entry.Column, entry.Data);
        }
    }
}

// ---- Opening and closing -----------------------------------------------------

int16_t MemRelation::Open(int32_t) {
    // A negative preset makes the open fail before any state changes.
    if (openResult_ < 0) return openResult_;
    open_ = true;
    PrepareColumns();
    return 0;
}

int16_t MemRelation::InternalClose() {
    // Only the flag falls; records, contents and indexes stay for the next open.
    open_ = false;
    return 0;
}

TZadCheckDef* MemRelation::GetCheckDef(int32_t i) {
    if (i < 0 || i >= GetCheckCount()) return nullptr;
    return checks_[static_cast<size_t>(i)].get();
}

// ---- Index slots -------------------------------------------------------------

void MemRelation::MakeIndexStorage() {
    // pageManager_ is the mark that the folder and the file system exist already, so repeated
    // calls do nothing.
    if (pageManager_ != nullptr) return;
    indexDir_ = std::make_unique<TempDir>();
    indexFileSystem_ = std::make_unique<TzfOSFileSystem>();
    indexFileSystem_->SetRootDirectory(rtl::Utf8ToCp1252(indexDir_->path().string()));
    pageManager_ = std::make_unique<TZadPageManager>();
    pageManager_->IncreaseCacheLimit(1, indexCacheKb_);
}

std::string MemRelation::IndexFolder() {
    // Makes the folder if need be, so the path is valid even before an index is loaded.
    MakeIndexStorage();
    return indexDir_->path().string();
}

TzfFileSystem* MemRelation::GetFileSystem(int32_t) {
    MakeIndexStorage();
    // A file system set by the test is what callers see, while LoadIndexFile goes on using the
    // relation's own.
    return seenFileSystem_ != nullptr ? seenFileSystem_ : indexFileSystem_.get();
}

TZadIndexFile* MemRelation::GetIndexFile(int16_t slot) {
    // Null means either a slot outside the table or one with no file loaded.
    if (slot < 0 || slot >= kIndexSlotTableSize) return nullptr;
    return indexes_[slot].File.get();
}

// Sets up the file object for a slot but does not open it, and leaves HighestIndexNumber alone.
// KeepIndexes passes over the file until it is open.
void MemRelation::LoadIndexFile(int16_t slot, std::string_view name) {
    if (slot < 0 || slot >= kIndexSlotTableSize) return;
    MakeIndexStorage();
    // Without services the storage runs as session 1.
    const int32_t session = Services != nullptr ? Services->SessionNumber : 1;
    auto file = std::make_unique<TZadIndexFile>(
        std::make_unique<TZadClientStorage>(pageManager_.get(), indexFileSystem_.get(), session));
    const int32_t kind = GetIndexNameKind(name);
    file->SetTableLevel(level_);
    file->SetIndexName(IndexFileName(name));
    file->SetStorageName(GetIndexStorageName(name));
    // A temporary index stays writable even over a read-only relation.
    file->SetReadOnly(IsReadOnly() && kind != kTemporaryIndexKind);
    file->SetExclusive(GetIndexFileOption());
    if (kind == kSystemIndexKind) file->SetKind(kIndexKindRecordId);
    auto callbacks = std::make_unique<TZadIndexCallbacks>(*this, *file);
    // The file gets bare pointers to the callbacks, so the slot owns both and they have to live as
    // long as the file.
    file->SetAccess(callbacks.get());
    file->SetCompare(callbacks.get());
    // The file is replaced before the callbacks, so a former file in this slot is gone before the
    // callbacks it points to.
    indexes_[slot].File = std::move(file);
    indexes_[slot].Callbacks = std::move(callbacks);
    indexNames_[slot] = AnsiString(name);
    // The numbers -1 to -3 mark indexes with a role of their own, whose slot the relation
    // remembers; other names just fill the slot.
    switch (IndexNameToNumber(name)) {
        case -1:
            RecordNumberIndex = static_cast<int8_t>(slot);
            break;
        case -2:
            IdIndex = static_cast<int8_t>(slot);
            break;
        case -3:
            PrimaryIndex = static_cast<int8_t>(slot);
            break;
        default:
            break;
    }
}

// Closes the gap by moving higher slots down one. Closing 1 of slots 0 to 3 moves 2 to 1 and 3 to
// 2; a PrimaryIndex of 3 becomes 2, and an IdIndex of 1 becomes none. The result is the former
// highest number, also when the slot is out of range and nothing happens.
int16_t MemRelation::CloseIndex(int16_t slot) {
    const int16_t former = HighestIndexNumber;
    if (slot < 0 || slot > HighestIndexNumber) return former;
    indexes_[slot] = IndexSlot{};
    for (int16_t i = slot; i < HighestIndexNumber; ++i) {
        indexes_[i] = std::move(indexes_[i + 1]);
        indexNames_[i] = indexNames_[i + 1];
    }
    // The top slot has been moved from or was the one closed, so it is emptied with its name.
    indexes_[HighestIndexNumber] = IndexSlot{};
    indexNames_[HighestIndexNumber].clear();
    for (int8_t* known : {&RecordNumberIndex, &IdIndex, &PrimaryIndex}) {
        if (*known == slot) {
            *known = kNoIndexSlot;
        } else if (*known > slot) {
            // The slots behind the closed one moved down, and the remembered roles have to follow
            // them.
            --*known;
        }
    }
    --HighestIndexNumber;
    return former;
}

// Puts a record's key into every open index or takes it out. To take a key out, the bytes and the
// number have to be those it was inserted with, so callers do this before they change the record.
void MemRelation::KeepIndexes(const uint8_t* record, int32_t recNo, bool insert) {
    for (int16_t slot = 0; slot <= HighestIndexNumber && slot < kIndexSlotTableSize; ++slot) {
        TZadIndexFile* file = indexes_[slot].File.get();
        // Files that are missing, not open or failed are passed over.
        if (file == nullptr || !file->IsOpen() || file->Failed()) continue;
        std::vector<uint8_t> key(static_cast<size_t>(file->KeyBufferSize()));
        BuildKey(record, file->KeyFields(), key.data(), recNo);
        if (insert) {
            file->Insert(key.data());
        } else {
            file->Delete(key.data());
        }
    }
}

// ---- Memo and blob contents ----------------------------------------------------

int32_t MemRelation::GetBlobSize(int32_t, int32_t reference) {
    const auto it = contents_.find(reference);
    return it == contents_.end() ? 0 : static_cast<int32_t>(it->second.size());
}

int32_t MemRelation::GetMemoLength(int32_t column, int32_t reference) {
    // The length is in bytes, as memos and blobs share one store.
    return GetBlobSize(column, reference);
}

int16_t MemRelation::ReadMemo(int32_t, int32_t reference, AnsiString& text, bool,
                              int32_t maxLength) {
    const auto it = contents_.find(reference);
    text = it == contents_.end() ? AnsiString() : it->second;
    // A negative maxLength means no limit. An unknown reference gives empty text and still counts
    // as success.
    if (maxLength >= 0 && text.size() > static_cast<size_t>(maxLength)) text.resize(maxLength);
    return 0;
}

int32_t MemRelation::GetBlobSignature(int32_t, int32_t reference) {
    const auto it = contents_.find(reference);
    // Content shorter than two bytes has no signature and gives 0.
    if (it == contents_.end() || it->second.size() < 2) return 0;
    const auto& b = it->second;
    // The first byte is the low one: hex 42 4D gives hex 4D42.
    return static_cast<uint8_t>(b[0]) | static_cast<uint8_t>(b[1]) << 8;
}

int16_t MemRelation::ReadBlob(int32_t, int32_t reference, AnsiString& bytes) {
    const auto it = contents_.find(reference);
    bytes = it == contents_.end() ? AnsiString() : it->second;
    return 0;
}

int16_t MemRelation::ReadBlobAsWideString(int32_t column, int32_t reference, WideString& text) {
    AnsiString bytes;
    ReadBlob(column, reference, bytes);
    text.clear();
    // Two bytes make one unit, low byte first. An odd byte at the end is dropped, so 5 bytes give
    // 2 units.
    for (size_t i = 0; i + 1 < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<uint8_t>(bytes[i]) |
                                             static_cast<uint8_t>(bytes[i + 1]) << 8));
    }
    return 0;
}

int32_t MemRelation::WriteMemo(uint8_t* record, int32_t column, std::string_view text) {
    return WriteBlob(record, column, text);
}

int32_t MemRelation::WriteBlob(uint8_t* record, int32_t column, std::string_view bytes) {
    // The record's former content goes first, found by the reference still in the column. That
    // field therefore has to hold a reference or 0 before the call.
    contents_.erase(GetReference(record, column));
    // New content gets a new number even in the same column, and empty content gets 0.
    const int32_t reference = Store(std::string(bytes));
    SetReference(record, column, reference);
    return reference;
}

int32_t MemRelation::WriteBlobFromWideString(uint8_t* record, int32_t column,
                                             std::u16string_view text) {
    std::string bytes;
    for (char16_t unit : text) {
        // Low byte first, as ReadBlobAsWideString reads it: U+20AC becomes hex AC 20.
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return WriteBlob(record, column, bytes);
}

// ---- Table-wide operations -----------------------------------------------------

int32_t MemRelation::EmptyTable() {
    // Taken before the records go, as the result is the number removed.
    const auto former = GetRecordCount();
    records_.clear();
    contents_.clear();
    for (IndexSlot& slot : indexes_) {
        // Open indexes are emptied along with the records, since their entries would otherwise
        // name record numbers that no longer exist.
        if (slot.File != nullptr && slot.File->IsOpen()) slot.File->Clear();
    }
    if (HasRecordIdColumn()) nextRecordId_ = 1;
    // Listeners are told last, when records, contents, indexes and the id counter already agree.
    NotifyEmptied();
    return former;
}

void MemRelation::GetColumnOrigin(int32_t column, AnsiString& tableName, AnsiString& columnName) {
    tableName = GetTableName();
    columnName = GetColumnName(column);
}

int32_t MemRelation::FindColumn(std::string_view name) {
    // One leading $ is dropped, but a name of just "$" is looked up as it stands.
    if (name.size() > 1 && name.front() == '$') name.remove_prefix(1);
    return LookupColumn(name);
}

int32_t MemRelation::FirstRecNo() {
    return records_.empty() ? kNoRecord : 1;
}

int32_t MemRelation::NextRecNo(int32_t recNo) {
    // 0 counts as the place before the first record: with 3 records, 0 gives 1, 2 gives 3, and 3
    // gives none.
    return recNo >= 0 && recNo < GetRecordCount() ? recNo + 1 : kNoRecord;
}

int32_t MemRelation::PriorRecNo(int32_t recNo) {
    // One past the end is accepted, so with 3 records a walk back may start at 4 and get 3; 1 has
    // nothing before it.
    return recNo > 1 && recNo <= GetRecordCount() + 1 ? recNo - 1 : kNoRecord;
}

int32_t MemRelation::LastRecNo() {
    return records_.empty() ? kNoRecord : GetRecordCount();
}

// ---- RecordIds -----------------------------------------------------------------

int16_t MemRelation::AssignRecordId(uint8_t* record) {
    if (!HasRecordIdColumn()) return -kMsgNoRecordIdColumn;
    if (!(Flags & kRelationRightAppend)) {
        SetError(kMsgNoRightToChange, GetFileName());
        return -kMsgNoRightToChange;
    }
    int32_t id = 0;
    GetRecordId(record, id);
    // An id already in the record stays if the counter has not passed it. With the counter at 5, a
    // record with 0 gets 5 and the counter goes to 6; one with 9 keeps 9 and the counter goes to
    // 10.
    if (id < nextRecordId_) id = nextRecordId_;
    SetRecordId(record, id);
    nextRecordId_ = id + 1;
    return 0;
}

void MemRelation::AdjustNextRecordId(int32_t value) {
    // Keeps later ids above one that was set from elsewhere; a lower value changes nothing.
    if (value >= nextRecordId_) nextRecordId_ = value + 1;
}

void MemRelation::ReleaseRecordId(int32_t value) {
    // Only the id handed out last can be taken back: with the counter at 6, releasing 5 sets it to
    // 5 and releasing 3 does nothing.
    if (HasRecordIdColumn() && nextRecordId_ == value + 1) nextRecordId_ = value;
}

// ---- Records -------------------------------------------------------------------

int16_t MemRelation::ReadRecord(int32_t recNo, uint8_t* record) {
    // Record 0 is the blank record and reads as zeros; any other number without a record fails and
    // leaves the buffer untouched.
    if (recNo == 0) {
        std::fill_n(record, recordSize_, 0);
        return 0;
    }
    if (!ValidRecNo(recNo)) return kNoRecord;
    std::copy(records_[recNo - 1].begin(), records_[recNo - 1].end(), record);
    return 0;
}

int16_t MemRelation::InitRecord(uint8_t* record) {
    for (int32_t column = 1; column <= GetColumnCount(); ++column) {
        const TZadColumnDef* def = GetColumnDef(column);
        // Nullable columns are skipped, and so keep the bytes the caller passed, as do types other
        // than date and timestamp. A caller that wants a blank record passes zeroed bytes.
        if (def->GetNullable()) continue;
        if (def->Type == kColumnDate) {
            WriteLongIntField(Span(record), def->Offset, def->Size, def->HasNullIndicator(), level_,
                              kFirstDate, false);
        } else if (def->Type == kColumnTimeStamp) {
            WriteTimeStampField(Span(record), def->Offset, def->Size, def->HasNullIndicator(),
                                level_, TZadTimeStamp{kFirstDate, 0}, false);
        }
    }
    // Takes an id from the counter at once, whether or not the record is appended later.
    return HasRecordIdColumn() ? AssignRecordId(record) : 0;
}

int32_t MemRelation::AppendRecord(uint8_t* record, TZadBlobDataList* blobs) {
    // A preset result ends the call before blobs, records or indexes change.
    if (appendResult_ != 0) return appendResult_;
    StoreBlobData(record, blobs);
    records_.emplace_back(record, record + recordSize_);
    // The record is already in place, so the count is its number, for the keys as for the result.
    KeepIndexes(record, GetRecordCount(), true);
    return GetRecordCount();
}

int16_t MemRelation::UpdateRecord(uint8_t* newRecord, uint8_t*, int32_t recNo,
                                  TZadBlobDataList* blobs) {
    // The right and the number are checked before the blobs are stored, so a refused update leaves
    // the old contents in place.
    if (!(Flags & kRelationRightModify)) {
        SetError(kMsgNoRightToChange, GetFileName());
        return -kMsgNoRightToChange;
    }
    if (!ValidRecNo(recNo)) return kNoRecord;
    StoreBlobData(newRecord, blobs);
    // The old keys are built from the stored bytes, so they have to go before the copy below
    // overwrites them.
    KeepIndexes(records_[recNo - 1].data(), recNo, false);
    std::copy(newRecord, newRecord + recordSize_, records_[recNo - 1].begin());
    KeepIndexes(records_[recNo - 1].data(), recNo, true);
    NotifyRecordModified(recNo);
    return 0;
}

// Keeps the numbers dense by moving the last record into the gap. Deleting 2 of 5 takes out the
// keys of 2 and 5, stores the last record as 2, enters its keys under 2 and reports 2 and 5 to the
// listeners. Deleting the last record moves nothing and reports 0 as the moved number.
int16_t MemRelation::DeleteRecord(uint8_t*, int32_t recNo) {
    if (!ValidRecNo(recNo)) return kNoRecord;
    const int32_t last = GetRecordCount();
    int32_t moved = 0;
    KeepIndexes(records_[recNo - 1].data(), recNo, false);
    if (recNo != last) {
        // The last record's keys carry its old number, so they go before its bytes are moved out.
        KeepIndexes(records_.back().data(), last, false);
        records_[recNo - 1] = std::move(records_.back());
        KeepIndexes(records_[recNo - 1].data(), recNo, true);
        moved = last;
    }
    records_.pop_back();
    // The lock on the moved record moves with it, as a table's does.
    if (moved != 0) RenumberRecordLock(moved, recNo);
    NotifyRecordDeleted(recNo, moved);
    return 0;
}

// Evaluates the expressions of the asked kinds in column order and writes each result into the
// record at once, so a later one can see it.
int16_t MemRelation::RunTriggers(uint8_t* record, uint8_t kindMask) {
    if (!HasExpressionKind(kindMask)) return 0;
    try {
        for (int32_t column = 1; column <= GetColumnCount(); ++column) {
            TZadColumnDef* def = GetColumnDef(column);
            if (!(def->GetExpressionKind() & kindMask)) continue;
            TZadCalculation* calculation = def->GetCalculation();
            calculation->Reset();
            calculation->PrepareForRelation(RelationNumber);
            TZadVariant value;
            calculation->CalculateForRecord(RelationNumber, record, value);
            StoreValue(record, column, value);
        }
    } catch (const EZadEngine& e) {
        // An engine error becomes the relation's error and a negative code; columns worked out
        // before it keep their new values.
        SetError(e.Code(), rtl::WideToAnsi(e.Description()));
        return static_cast<int16_t>(-e.Code());
    }
    return 0;
}

int16_t MemRelation::GetRecordDisplayText(int32_t recordId, WideString& text) {
    text.clear();
    // A relation without a RecordId column answers like one in which the id is missing.
    if (!HasRecordIdColumn()) return -kMsgNoRecordWithId;
    for (const auto& record : records_) {
        int32_t id = 0;
        GetRecordId(record.data(), id);
        if (id != recordId) continue;
        // The first text column stands for the id index's key.
        for (int32_t column = 1; column <= GetColumnCount(); ++column) {
            if (GetColumnType(column) == kColumnString) {
                text = rtl::AnsiToWide(GetString(record.data(), column));
                break;
            }
        }
        // Success even when the record has no string column; the text is then empty.
        return 0;
    }
    return -kMsgNoRecordWithId;
}

// ---- Locks ---------------------------------------------------------------------

int16_t MemRelation::LockTable() {
    // A refused lock is not counted, so tableLocks_ holds just the locks granted and not yet
    // released.
    if (tableLockResult_ != 0) return tableLockResult_;
    ++tableLocks_;
    return 0;
}

int16_t MemRelation::UnlockTable() {
    if (tableLocks_ > 0) --tableLocks_;
    return 0;
}

// Plans one failure for the n-th call from now: after 4 calls, n = 2 makes the sixth fail. An n of
// 0 or less drops the plan.
void MemRelation::FailCall(Call call, int32_t n, int16_t code) {
    CallFailure& failure = calls_[static_cast<size_t>(call)];
    failure.FailAt = n > 0 ? failure.Count + n : 0;
    failure.Code = code;
}

int16_t MemRelation::Counted(Call call) {
    CallFailure& failure = calls_[static_cast<size_t>(call)];
    ++failure.Count;
    if (failure.FailAt == 0 || failure.Count != failure.FailAt) return 0;
    // Cleared as it strikes, so the calls after it go through again.
    failure.FailAt = 0;
    return failure.Code;
}

int16_t MemRelation::BeginRead() {
    // The planned single failure comes before the standing one in readLockResult_, and either
    // leaves the lock count as it was.
    if (const int16_t failed = Counted(Call::kBeginRead); failed != 0) return failed;
    if (readLockResult_ != 0) return readLockResult_;
    ++readLocks_;
    return 0;
}

int16_t MemRelation::BeginWrite() {
    if (const int16_t failed = Counted(Call::kBeginWrite); failed != 0) return failed;
    if (writeLockResult_ != 0) return writeLockResult_;
    ++writeLocks_;
    return 0;
}

int16_t MemRelation::EndRead() {
    // An extra release is ignored rather than taking the count below zero.
    if (readLocks_ > 0) --readLocks_;
    return 0;
}

int16_t MemRelation::EndWrite() {
    if (writeLocks_ > 0) --writeLocks_;
    return 0;
}

int16_t MemRelation::LockRecord(int32_t recNo, IRelationListener* requester) {
    if (const int16_t failed = Counted(Call::kLockRecord); failed != 0) {
        // The code returned is negative, while SetError takes the positive message number.
        SetError(static_cast<int16_t>(-failed), GetTableName());
        return failed;
    }
    for (int32_t i = 0; i < GetClientCount(); ++i) {
        IRelationListener* client = GetClient(i);
        // Only other clients stand in the way; the requester may lock a record that it is editing
        // itself.
        if (client != requester && client->IsEditingRecord(recNo)) {
            SetError(kMsgRecordBeingEdited, GetTableName());
            return -kMsgRecordBeingEdited;
        }
    }
    lockedRecords_.insert(recNo);
    return 0;
}

int16_t MemRelation::RenumberRecordLock(int32_t oldRecNo, int32_t newRecNo) {
    // Does nothing when the old number was not locked, so DeleteRecord can call it for any record
    // it moves.
    if (lockedRecords_.erase(oldRecNo) > 0) lockedRecords_.insert(newRecNo);
    return 0;
}

int16_t MemRelation::UnlockRecord(int32_t recNo) {
    lockedRecords_.erase(recNo);
    return 0;
}

}  // namespace testsupport
