/*
 * Keeps the rows of a dataset as byte images of their column slots, each with an id, and serves
 * them to the framework through record buffers. GetRecord copies a row into a buffer and puts its
 * id and a flag behind the calculated fields; fields then read and write their slots there, and a
 * post copies the slots back to the row with that id. cursor_ is an index into the rows, -1 before
 * the first and the row count after the last. Searches and filtered counts load rows into one
 * shared scratch buffer, so its content lasts until the next of them. Opening fixes the buffer
 * layout, so columns have to be declared before it.
 */
#include "tests/support/mem_dataset.h"

#include <cstring>

#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"

namespace testsupport {
namespace {

using namespace db;

// The id starts at bufferSize_ - 5 and the flag is the last byte, so both are found from the end
// whatever the calculated area takes.
constexpr int kTailSize = 5;  // int32 id, one flag byte

// A null wanted value matches a null field and nothing else. The field's type picks the
// comparison, so the wanted value is converted to it; the case and partial-key options count in
// the default branch alone.
bool SameValue(TField* field, const TVariant& value, TLocateOptions options) {
    if (value.IsNull()) return field->IsNull();
    if (field->IsNull()) return false;
    switch (field->DataType()) {
        case ftSmallint:
        case ftWord:
        case ftInteger:
        case ftAutoInc:
        case ftLargeint: return field->AsLargeInt() == value.AsInt64();
        case ftFloat:
        case ftCurrency: return field->AsFloat() == value.AsFloat();
        case ftBoolean: return field->AsBoolean() == value.AsBoolean();
        case ftDate:
        case ftTime:
        case ftDateTime: return field->AsDateTime() == value.AsDateTime();
        default: {
            AnsiString own = field->AsString();
            AnsiString wanted = value.AsString();
            // Folding comes before the prefix test so that both options work together: "ab" then
            // finds "ABC".
            if ((options & loCaseInsensitive) != 0) {
                own = rtl::AnsiUpperCase(own);
                wanted = rtl::AnsiUpperCase(wanted);
            }
            // An empty wanted text is a prefix of any text, so with this option it matches every
            // field that is not null.
            if ((options & loPartialKey) != 0) return own.starts_with(wanted);
            return own == wanted;
        }
    }
}

}  // namespace

MemDataSet::MemDataSet(TComponent* owner) : TDataSet(owner) {}

MemDataSet::~MemDataSet() {
    // Closing has to happen here: once the base destructor runs, virtual calls no longer reach the
    // overrides of this class.
    Destroying();
    Close();
}

void MemDataSet::AddColumn(const AnsiString& name, TFieldType type, int size, bool required,
                           bool readOnly) {
    // An open dataset has buffers laid out for the former recordSize_; growing it then would put
    // the tail and the calculated area in the wrong place.
    CheckInactive();
    // A slot is one byte longer than the field's buffer form. With forms of 4 and 8 bytes the
    // slots take 5 and 9, lie at offsets 0 and 5, and recordSize_ becomes 14.
    const int slot = 1 + FieldBufferSize(type, size);
    columns_.push_back({name, type, size, required, readOnly, recordSize_, slot});
    recordSize_ += slot;
    // Marks the definitions as stale, so that the Update in InternalOpen builds them again with
    // the new column.
    FieldDefs().SetUpdated(false);
    // Rows made before keep their bytes; a new column starts empty.
    for (Row& row : rows_) row.data.resize(static_cast<size_t>(recordSize_), 0);
}

// The values go through the fields, which exist once the dataset is open, so a closed one is
// opened for the call and closed again. Values beyond the last column are ignored, and columns
// without a value stay empty.
void MemDataSet::AddRow(const std::vector<TVariant>& values) {
    const bool wasOpen = Active();
    if (!wasOpen) Open();
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize_), 0);
    {
        // dsFilter lets SetFieldData fill read-only columns and keeps it from reporting changes.
        // The block ends the temporary state before Close or Resync runs.
        TTempState temp(*this, dsFilter, buffer.data());
        for (size_t i = 0; i < values.size() && i < columns_.size(); ++i) {
            if (!values[i].IsNull()) FieldByName(columns_[i].name)->SetAsVariant(values[i]);
        }
    }
    // Only the column slots are kept, not the calculated area or the tail. Ids just rise, so the
    // bookmark of a deleted row does not come to mean a later one.
    rows_.push_back({nextId_++, std::vector<uint8_t>(buffer.begin(), buffer.begin() + recordSize_)});
    if (!wasOpen) {
        Close();
    } else {
        Resync(0);
    }
}

// Row and column count from 0, and at() throws when one is out of range. Call it while the dataset
// is open, as it needs the fields and the buffer size that InternalOpen sets up.
TVariant MemDataSet::RowValue(int row, int column) {
    std::vector<uint8_t> buffer(static_cast<size_t>(bufferSize_), 0);
    std::memcpy(buffer.data(), rows_.at(static_cast<size_t>(row)).data.data(),
                static_cast<size_t>(recordSize_));
    TTempState temp(*this, dsFilter, buffer.data());
    return FieldByName(columns_.at(static_cast<size_t>(column)).name)->AsVariant();
}

// ---- Buffers and bookmarks ------------------------------------------------------

TRecordBuffer MemDataSet::AllocRecordBuffer() {
    auto* buffer = new uint8_t[static_cast<size_t>(bufferSize_)];
    // A zeroed tail holds id 0, which no row has since ids start at 1.
    std::memset(buffer, 0, static_cast<size_t>(bufferSize_));
    return buffer;
}

void MemDataSet::FreeRecordBuffer(TRecordBuffer& buffer) {
    delete[] buffer;
    // With the pointer cleared, freeing the same reference again does nothing.
    buffer = nullptr;
}

int32_t MemDataSet::IdOf(TRecordBuffer buffer) const {
    int32_t id = 0;
    // Copied byte by byte because the tail follows slots of odd sizes and may not be aligned for
    // an int32.
    std::memcpy(&id, buffer + bufferSize_ - kTailSize, 4);
    return id;
}

void MemDataSet::GetBookmarkData(TRecordBuffer buffer, void* data) {
    // The caller's block needs room for 4 bytes, the size InternalOpen announces with
    // SetBookmarkSize.
    std::memcpy(data, buffer + bufferSize_ - kTailSize, 4);
}

void MemDataSet::SetBookmarkData(TRecordBuffer buffer, const void* data) {
    std::memcpy(buffer + bufferSize_ - kTailSize, data, 4);
}

TBookmarkFlag MemDataSet::GetBookmarkFlag(TRecordBuffer buffer) {
    return static_cast<TBookmarkFlag>(buffer[bufferSize_ - 1]);
}

void MemDataSet::SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) {
    buffer[bufferSize_ - 1] = static_cast<uint8_t>(flag);
}

// Searches linearly, since inserts and deletes shift the indexes while ids stay; -1 means that the
// row is gone.
int MemDataSet::IndexOfId(int32_t id) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].id == id) return static_cast<int>(i);
    }
    return -1;
}

bool MemDataSet::BookmarkValid(const TBookmark& bookmark) {
    // Tested before the copy, so that a short or empty bookmark is not read past its end.
    if (bookmark.size() != 4) return false;
    int32_t id = 0;
    std::memcpy(&id, bookmark.data(), 4);
    return IndexOfId(id) >= 0;
}

// Orders by position in rows_, not by id, as a row inserted at the front has a higher id than
// those behind it. An empty bookmark sorts after any other and two empty ones are equal; a deleted
// row has index -1 and so sorts before the rows that exist.
int MemDataSet::CompareBookmarks(const TBookmark& a, const TBookmark& b) {
    if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
    int32_t idA = 0;
    int32_t idB = 0;
    std::memcpy(&idA, a.data(), 4);
    std::memcpy(&idB, b.data(), 4);
    const int indexA = IndexOfId(idA);
    const int indexB = IndexOfId(idB);
    return indexA < indexB ? -1 : (indexA > indexB ? 1 : 0);
}

// ---- Opening -------------------------------------------------------------------------

void MemDataSet::InternalInitFieldDefs() {
    // The definitions follow the order of columns_, because SlotOf takes a field's number minus 1
    // as the index of its column.
    FieldDefs().Clear();
    for (const Column& column : columns_) {
        TFieldDef* def = FieldDefs().Add(column.name, column.type, column.size, column.required);
        if (column.readOnly) def->SetAttributes(def->Attributes() | faReadonly);
    }
}

void MemDataSet::InternalOpen() {
    // Set first, so that IsCursorOpen already answers true while the definitions and fields below
    // are set up.
    open_ = true;
    FieldDefs().Update();
    if (DefaultFields()) CreateFields();
    BindFields(true);
    // Has to follow BindFields, as the size of the calculated area depends on the bound fields.
    // With 14 bytes of slots and 9 calculated ones the buffer has 28, the id at 23 and the flag at
    // 27.
    bufferSize_ = recordSize_ + CalcFieldsSize() + kTailSize;
    scratch_.assign(static_cast<size_t>(bufferSize_), 0);
    SetBookmarkSize(4);
    cursor_ = -1;
}

void MemDataSet::InternalClose() {
    // The fields are unbound before they are destroyed, and only default ones are destroyed. The
    // rows stay, so the dataset can be opened again with its data.
    BindFields(false);
    if (DefaultFields()) DestroyFields();
    open_ = false;
}

// ---- Reading ----------------------------------------------------------------------------

bool MemDataSet::LoadRow(int index, TRecordBuffer buffer, bool filtered) {
    // The buffer is overwritten even when the filter then refuses the row. The calculated area is
    // left as it was, for GetRecord to fill; index has to be valid, as it is not checked here.
    std::memcpy(buffer, rows_[static_cast<size_t>(index)].data.data(),
                static_cast<size_t>(recordSize_));
    std::memcpy(buffer + bufferSize_ - kTailSize, &rows_[static_cast<size_t>(index)].id, 4);
    buffer[bufferSize_ - 1] = static_cast<uint8_t>(bfCurrent);
    return !filtered || FilterAccepts(buffer);
}

// The cursor moves before a row is loaded, so from the crack at -1 gmNext reaches row 0. If the
// filter refuses row 1 of three, gmNext goes from 0 to 2. gmCurrent does not move and fails on a
// crack or a refused row.
TGetResult MemDataSet::GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) {
    const bool filtered = Filtered() && OnFilterRecord();
    const int count = static_cast<int>(rows_.size());
    TGetResult result = grOK;
    switch (mode) {
        case gmCurrent:
            if (cursor_ < 0 || cursor_ >= count || !LoadRow(cursor_, buffer, filtered)) {
                result = grError;
            }
            break;
        case gmNext:
            do {
                // The guard keeps the cursor at count when the end is asked for again, so one
                // gmPrior from there tries the last row.
                if (cursor_ < count) ++cursor_;
            } while (cursor_ < count && !LoadRow(cursor_, buffer, filtered));
            if (cursor_ >= count) result = grEOF;
            break;
        case gmPrior:
            do {
                if (cursor_ >= 0) --cursor_;
            } while (cursor_ >= 0 && !LoadRow(cursor_, buffer, filtered));
            if (cursor_ < 0) result = grBOF;
            break;
    }
    if (result == grOK) {
        ClearCalcFields(buffer);
        GetCalcFields(buffer);
    } else if (result == grError && doCheck) {
        // Just gmCurrent can get here; reaching either end is an ordinary result and raises
        // nothing.
        DatabaseError(kSRecordNotFound);
    }
    return result;
}

// Fields numbered from 1 are columns. The others have no column and lie in the calculated area,
// which starts right after the last slot.
uint8_t* MemDataSet::SlotOf(TRecordBuffer record, TField* field) const {
    if (field->FieldNo() > 0) {
        return record + columns_[static_cast<size_t>(field->FieldNo() - 1)].offset;
    }
    return record + recordSize_ + field->Offset();
}

bool MemDataSet::GetFieldData(TField* field, void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    if (record == nullptr) return false;
    return field->ReadValueSlot(SlotOf(record, field), buffer);
}

void MemDataSet::SetFieldData(TField* field, const void* buffer) {
    TRecordBuffer record = GetActiveRecordBuffer();
    // Without a write state there is no record that may change, so this is tested before anything
    // else about the field.
    if (!IsWriteState(State()) || record == nullptr) DatabaseError(kSNotEditing);
    if (field->FieldNo() > 0) {
        // While calculated fields are being worked out only they may be written; a column changed
        // then would alter the row's data during a read.
        if (State() == dsCalcFields) DatabaseError(kSNotEditing);
        if (field->ReadOnly() && State() != dsSetKey && State() != dsFilter) {
            DatabaseErrorFmt(kSFieldReadOnly, {field->DisplayName()});
        }
        // A null buffer stands for clearing the field, which a required column refuses.
        if (field->Required() && buffer == nullptr) {
            DatabaseErrorFmt(kSFieldRequired, {field->DisplayName()});
        }
        // Runs before the slot is written, so a value that Validate rejects by raising leaves the
        // record unchanged.
        field->Validate(buffer);
    }
    field->WriteValueSlot(SlotOf(record, field), buffer);
    if (State() != dsCalcFields && State() != dsFilter && State() != dsNewValue) {
        DataEvent(deFieldChange, reinterpret_cast<intptr_t>(field));
    }
}

void MemDataSet::ClearCalcFields(TRecordBuffer buffer) {
    if (CalcFieldsSize() > 0) {
        std::memset(buffer + recordSize_, 0, static_cast<size_t>(CalcFieldsSize()));
    }
}

void MemDataSet::InternalInitRecord(TRecordBuffer buffer) {
    std::memset(buffer, 0, static_cast<size_t>(bufferSize_));
}

// A buffer whose id belongs to no row, such as a freshly initialised one, leaves the cursor where
// it is; InternalGotoBookmark raises in that case.
void MemDataSet::InternalSetToRecord(TRecordBuffer buffer) {
    const int index = IndexOfId(IdOf(buffer));
    if (index >= 0) cursor_ = index;
}

void MemDataSet::InternalGotoBookmark(const void* bookmark) {
    int32_t id = 0;
    std::memcpy(&id, bookmark, 4);
    const int index = IndexOfId(id);
    if (index < 0) DatabaseError(kSRecordNotFound);
    cursor_ = index;
}

// ---- Writing ----------------------------------------------------------------------------

void MemDataSet::InternalAddRecord(TRecordBuffer buffer, bool append) {
    Row row{nextId_++, std::vector<uint8_t>(buffer, buffer + recordSize_)};
    // An insert goes in front of the cursor's row and leaves the cursor on the new one: X inserted
    // at cursor 1 of A, B, C gives A, X, B, C. On the crack before the first row it becomes row 0,
    // on the one after the last it is appended.
    if (append || cursor_ >= static_cast<int>(rows_.size())) {
        rows_.push_back(std::move(row));
        cursor_ = static_cast<int>(rows_.size()) - 1;
    } else {
        if (cursor_ < 0) cursor_ = 0;
        rows_.insert(rows_.begin() + cursor_, std::move(row));
    }
}

void MemDataSet::InternalPost() {
    ++PostCount;
    if (State() == dsEdit) {
        // Finds the row by the buffer's id and not by cursor_, which may have moved since the
        // record was read.
        const int index = IndexOfId(IdOf(ActiveBuffer()));
        if (index < 0) DatabaseError(kSRecordNotFound);
        std::memcpy(rows_[static_cast<size_t>(index)].data.data(), ActiveBuffer(),
                    static_cast<size_t>(recordSize_));
        cursor_ = index;
        return;
    }
    // The flag bfEOF in the buffer marks a record to be appended; with any other flag it is
    // inserted at the cursor.
    InternalAddRecord(ActiveBuffer(), GetBookmarkFlag(ActiveBuffer()) == bfEOF);
}

void MemDataSet::InternalDelete() {
    if (readOnly_) DatabaseError(kSDataSetReadOnly);
    ++DeleteCount;
    if (cursor_ < 0 || cursor_ >= static_cast<int>(rows_.size())) DatabaseError(kSRecordNotFound);
    // The cursor keeps its index and so stands on the following row, or on the crack after the
    // last when the last row went.
    rows_.erase(rows_.begin() + cursor_);
}

// ---- Counting, searching and filtering -------------------------------------------------

int MemDataSet::FindRow(int start, int step, bool useFilter, const std::vector<TField*>& keys,
                        const TVariant& values, TLocateOptions options) {
    // A start outside the rows ends the search at once with -1. With no keys the first row that
    // loads is a match, which is how FindRecord uses it.
    for (int i = start; i >= 0 && i < static_cast<int>(rows_.size()); i += step) {
        if (!LoadRow(i, scratch_.data(), useFilter)) continue;
        // Makes the key fields read from scratch_ for this row; the state ends with the pass,
        // before the next row is loaded.
        TTempState temp(*this, dsFilter, scratch_.data());
        bool match = true;
        for (size_t k = 0; k < keys.size() && match; ++k) {
            match = SameValue(keys[k], values.Item(static_cast<int>(k)), options);
        }
        if (match) return i;
    }
    return -1;
}

int MemDataSet::GetRecordCount() {
    CheckActive();
    // Without an active filter the count needs no row loaded; with one, each row goes through the
    // handler.
    if (!Filtered() || !OnFilterRecord()) return static_cast<int>(rows_.size());
    int count = 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (LoadRow(i, scratch_.data(), true)) ++count;
    }
    return count;
}

int MemDataSet::GetRecNo() {
    CheckActive();
    // An empty dataset or a buffer that is no stored row, such as a new record, has no number.
    if (IsEmpty() || GetBookmarkFlag(ActiveBuffer()) != bfCurrent) return -1;
    const int index = IndexOfId(IdOf(ActiveBuffer()));
    const bool filtered = Filtered() && OnFilterRecord();
    int recNo = 0;
    // Counts the shown rows up to and including this one. If the filter refuses rows 1 and 3, the
    // row at index 4 has number 3.
    for (int i = 0; i <= index; ++i) {
        if (!filtered || LoadRow(i, scratch_.data(), true)) ++recNo;
    }
    return recNo;
}

void MemDataSet::SetRecNoValue(int value) {
    CheckBrowseMode();
    const bool filtered = Filtered() && OnFilterRecord();
    int recNo = 0;
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        if (filtered && !LoadRow(i, scratch_.data(), true)) continue;
        // Numbers count from 1 over the shown rows. A value that no row reaches moves nothing and
        // fires no scroll event.
        if (++recNo == value) {
            DoBeforeScroll();
            cursor_ = i;
            Resync(rmExact | rmCenter);
            DoAfterScroll();
            return;
        }
    }
}

bool MemDataSet::Locate(const AnsiString& keyFields, const TVariant& keyValues,
                        TLocateOptions options) {
    CheckBrowseMode();
    std::vector<TField*> keys;
    GetFieldList(keys, keyFields);
    DoBeforeScroll();
    // cursor_ changes only on a hit. A miss has already fired the before-scroll event but does not
    // fire the after-scroll one.
    const int index = FindRow(0, 1, Filtered() && OnFilterRecord(), keys, keyValues, options);
    if (index < 0) return false;
    cursor_ = index;
    Resync(rmExact | rmCenter);
    DoAfterScroll();
    return true;
}

TVariant MemDataSet::Lookup(const AnsiString& keyFields, const TVariant& keyValues,
                            const AnsiString& resultFields) {
    CheckBrowseMode();
    std::vector<TField*> keys;
    GetFieldList(keys, keyFields);
    // Unlike Locate this leaves cursor_ and the scroll events alone; the result is read from
    // scratch_ under a temporary state.
    const int index = FindRow(0, 1, Filtered() && OnFilterRecord(), keys, keyValues, 0);
    if (index < 0) return TVariant::Null();
    LoadRow(index, scratch_.data(), false);
    TTempState temp(*this, dsFilter, scratch_.data());
    return FieldValues(resultFields);
}

bool MemDataSet::FindRecord(bool restart, bool goForward) {
    CheckBrowseMode();
    DoBeforeScroll();
    SetFound(false);
    // The framework may have read ahead of the active record, so the cursor is brought back to it
    // before the next or prior start is taken from it.
    UpdateCursorPos();
    const int count = static_cast<int>(rows_.size());
    int start = 0;
    if (restart) {
        start = goForward ? 0 : count - 1;
    } else {
        start = goForward ? cursor_ + 1 : cursor_ - 1;
    }
    // The handler is asked even while Filtered is off. A start of -2 or count ends in FindRow with
    // -1, which leaves the cursor and Found as they are.
    const int index = FindRow(start, goForward ? 1 : -1, static_cast<bool>(OnFilterRecord()), {},
                              TVariant(), 0);
    if (index >= 0) {
        cursor_ = index;
        Resync(rmExact | rmCenter);
        SetFound(true);
    }
    DoAfterScroll();
    return Found();
}

void MemDataSet::ApplyFilterChange() {
    // The current row may no longer be among those shown, so the dataset starts again from the
    // first.
    if (Active()) First();
}

void MemDataSet::SetFiltered(bool value) {
    if (Active()) CheckBrowseMode();
    if (Filtered() == value) return;
    TDataSet::SetFiltered(value);
    ApplyFilterChange();
}

void MemDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    if (Active()) CheckBrowseMode();
    TDataSet::SetOnFilterRecord(std::move(handler));
    // While Filtered is off a new handler does not change the shown rows, so the position stays.
    if (Filtered()) ApplyFilterChange();
}

}  // namespace testsupport
