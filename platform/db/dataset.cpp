/*
 * Keeps a window of records in a ring of buffers over a cursor that a subclass supplies, and
 * builds navigation, editing, bookmarks, field binding and change notices on it. A move settles a
 * pending edit through CheckBrowseMode, reads with GetRecord into the spare buffer, rotates the
 * ring and reports through DataEvent. Post, Cancel and Delete call the subclass's hook, return to
 * dsBrowse and let Resync rebuild the window around the cursor's record. Two indexes are shared
 * throughout: activeRecord_ is the row being worked on, while currentRecord_ is the row the
 * subclass's cursor was last put on, -1 when unknown. UpdateCursorPos brings the cursor to the
 * active row before an operation uses it.
 */
#include "platform/db/dataset.h"

#include <algorithm>

#include "platform/db/data_source.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"

namespace db {
namespace {

// Caps the window; SetBufferCount allocates one buffer more for the temporary record, so the ring
// holds at most 1025.
constexpr int kMaxBufferCount = 1024;

}  // namespace

TDataSet::TDataSet(TComponent* owner) : TComponent(owner), fieldDefs_(this) {}

TDataSet::~TDataSet() {
    Destroying();
    // A subclass closed the cursor already; what is left are the links.
    while (!dataSources_.empty()) dataSources_.back()->SetDataSet(nullptr);
    for (TField* field : std::vector<TField*>(fields_.fields_)) {
        // A field with another owner can outlive the dataset, so its back pointer is cut here.
        field->dataSet_ = nullptr;
    }
    fields_.Clear();
}

// ---- State and opening ------------------------------------------------------

void TDataSet::CheckActive() const {
    if (state_ == dsInactive) DatabaseError(kSDataSetClosed);
}

void TDataSet::CheckInactive() const {
    if (state_ != dsInactive) DatabaseError(kSDataSetOpen);
}

// Setting the present value does nothing and fires no events. BeforeOpen runs outside the try
// block, so an exception from it leaves the dataset closed with nothing to undo.
void TDataSet::SetActive(bool value) {
    if (Active() == value) return;
    if (value) {
        Fire(BeforeOpen);
        internalOpenComplete_ = false;
        try {
            OpenCursor(false);
        } catch (...) {
            // The open may have failed at any point, so the cursor is closed even though the state
            // may still be dsInactive, in which case SetState sends no event.
            SetState(dsInactive);
            CloseCursor();
            throw;
        }
        OpenCursorComplete();
    } else {
        const bool destroying = (ComponentState() & csDestroying) != 0;
        // During destruction both close events are skipped, but the state change and the closing
        // of the cursor still take place.
        if (!destroying) Fire(BeforeClose);
        // The state goes first, so links told of the change find Active() false before the buffers
        // are freed.
        SetState(dsInactive);
        CloseCursor();
        if (!destroying) Fire(AfterClose);
    }
}

void TDataSet::OpenCursorComplete() {
    // The flag is set by DoInternalOpen. If OpenCursor returned without getting that far, the
    // dataset goes back to closed without raising and without AfterOpen.
    if (!internalOpenComplete_) {
        SetState(dsInactive);
        CloseCursor();
        return;
    }
    SetState(dsBrowse);
    Fire(AfterOpen);
    if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::OpenCursor(bool infoQuery) {
    // Reading the definitions sets up neither buffers nor internalOpenComplete_, so this path
    // alone does not make the dataset active.
    if (infoQuery) {
        InternalInitFieldDefs();
    } else {
        DoInternalOpen();
    }
}

void TDataSet::DoInternalOpen() {
    // Decided before InternalOpen, since fields added during the open would make the count
    // nonzero. Kept fields are default fields too, although they are already in the list.
    defaultFields_ = fields_.Count() == 0 || keptFields_;
    keptFields_ = false;
    InternalOpen();
    internalOpenComplete_ = true;
    // This also loads the first window: bufferCount_ is 0 after a close, so SetBufferCount sees a
    // new value, allocates the ring and reads records into it.
    UpdateBufferCount();
    // Reading the first record cleared bof_ through ActivateBuffers, yet a freshly opened dataset
    // stands at its beginning.
    bof_ = true;
}

// Also serves a failed or information-only open, so it must cope with an empty ring. The buffers
// go back to the subclass before InternalClose ends the cursor they belong to.
void TDataSet::CloseCursor() {
    internalOpenComplete_ = false;
    ClearBuffers();
    SetBufListSize(0);
    InternalClose();
    // With a count left over, the next open could find it equal in SetBufferCount and return
    // without allocating buffers.
    bufferCount_ = 0;
    defaultFields_ = false;
}

void TDataSet::InitFieldDefs() {
    if (IsCursorOpen()) {
        InternalInitFieldDefs();
        return;
    }
    // The cursor is opened for the definitions alone and closed again on success and failure
    // alike; state_ is not changed here and the open and close events are not fired.
    try {
        OpenCursor(true);
    } catch (...) {
        CloseCursor();
        throw;
    }
    CloseCursor();
}

// A real change clears modified_, so an edit starts out unmodified. Setting the same state again
// keeps modified_ and sends nothing.
void TDataSet::SetState(TDataSetState value) {
    if (state_ == value) return;
    state_ = value;
    modified_ = false;
    DataEvent(deUpdateState, 0);
}

TDataSet::TTempState::TTempState(TDataSet& dataSet, TDataSetState state, TRecordBuffer filterBuffer)
    : dataSet_(dataSet), savedState_(dataSet.state_), savedBuffer_(dataSet.filterBuffer_) {
    // Written directly instead of through SetState, which would clear modified_ and notify the
    // links in the middle of a calculation or a filter test.
    dataSet.state_ = state;
    if (filterBuffer != nullptr) dataSet.filterBuffer_ = filterBuffer;
}

TDataSet::TTempState::~TTempState() {
    dataSet_.state_ = savedState_;
    dataSet_.filterBuffer_ = savedBuffer_;
}

void TDataSet::InternalHandleException() {
    // Rethrows the exception being handled, so it may be called only from within a catch block;
    // elsewhere a bare throw ends the program.
    throw;
}

// ---- Buffers ----------------------------------------------------------------

void TDataSet::SetBufListSize(int value) {
    const auto size = static_cast<size_t>(value);
    while (buffers_.size() > size) {
        TRecordBuffer buffer = buffers_.back();
        // Taken off the list before it is freed, so the ring holds no freed pointer. Shrinking
        // works from the back, where the unfilled buffers are.
        buffers_.pop_back();
        FreeRecordBuffer(buffer);
    }
    while (buffers_.size() < size) buffers_.push_back(AllocRecordBuffer());
}

void TDataSet::SetBufferCount(int value) {
    if (value > kMaxBufferCount) value = kMaxBufferCount;
    if (value == bufferCount_) return;
    if (value < recordCount_) {
        // The ring keeps value records with the active one among them: those
        // dropped from its start go behind the kept ones, and the list is cut
        // after them.
        const int drop = std::min(recordCount_ - value, activeRecord_);
        // With 10 records, the active one at 7 and a new count of 4, drop is min(6, 7) = 6:
        // records 6 to 9 move to the front and the active index becomes 1. With the active one at
        // 2, drop is 2, records 2 to 5 stay and the active index becomes 0.
        std::rotate(buffers_.begin(), buffers_.begin() + drop, buffers_.begin() + recordCount_);
        activeRecord_ -= drop;
        recordCount_ = value;
        for (TDataSource* source : dataSources_) {
            for (TDataLink* link : source->links_) {
                // A link's first visible row is an index into the same ring, so it moves down by
                // the dropped records, but not below 0.
                if (link->Active()) link->firstRecord_ = std::max(0, link->firstRecord_ - drop);
            }
        }
        // currentRecord_ still counts by the old positions and must not be matched against the new
        // ones.
        CursorPosChanged();
    }
    SetBufListSize(value + 1);
    bufferCount_ = value;
    // A larger window is filled with the records after the last one. At the end of the data it
    // stays partly empty, as nothing is read backwards here.
    GetNextRecords();
}

void TDataSet::UpdateBufferCount() {
    // Links attached while the cursor is closed are not lost: DoInternalOpen calls this again once
    // it is open.
    if ((ComponentState() & csDestroying) != 0 || !IsCursorOpen()) return;
    int count = 1;
    for (TDataSource* source : dataSources_) {
        for (TDataLink* link : source->links_) count = std::max(count, link->BufferCount());
    }
    SetBufferCount(count);
}

// Takes one buffer out and puts it in at newIndex, shifting those between by one. From A B C D,
// moving 0 to 3 gives B C D A, and moving 3 to 0 gives D A B C.
void TDataSet::MoveBuffer(int curIndex, int newIndex) {
    if (curIndex == newIndex) return;
    auto first = buffers_.begin();
    if (curIndex < newIndex) {
        std::rotate(first + curIndex, first + curIndex + 1, first + newIndex + 1);
    } else {
        std::rotate(first + newIndex, first + curIndex, first + curIndex + 1);
    }
}

// Empties the window without freeing buffers. Both ends set at once is the mark of an empty
// dataset, which also keeps MoveBy from trying to read.
void TDataSet::ClearBuffers() {
    recordCount_ = 0;
    activeRecord_ = 0;
    currentRecord_ = -1;
    bof_ = true;
    eof_ = true;
}

// Requires that the one valid record already lies in buffer 0.
void TDataSet::ActivateBuffers() {
    recordCount_ = 1;
    activeRecord_ = 0;
    currentRecord_ = 0;
    bof_ = false;
    eof_ = false;
}

void TDataSet::SetCurrentRecord(int index) {
    if (currentRecord_ == index) return;
    TRecordBuffer buffer = buffers_[static_cast<size_t>(index)];
    // An inserted row has no record of its own in the source, so the cursor goes to the record
    // whose bookmark it carries, or to the crack at the start or end when it is flagged bfBOF or
    // bfEOF.
    switch (GetBookmarkFlag(buffer)) {
        case bfCurrent:
        case bfInserted: InternalSetToRecord(buffer); break;
        case bfBOF: InternalFirst(); break;
        case bfEOF: InternalLast(); break;
    }
    currentRecord_ = index;
}

void TDataSet::UpdateCursorPos() {
    // With an empty window there is no row to go to, and the cursor stays where it is.
    if (recordCount_ > 0) SetCurrentRecord(activeRecord_);
}

bool TDataSet::GetNextRecord() {
    TGetMode mode = gmNext;
    if (recordCount_ > 0) {
        SetCurrentRecord(recordCount_ - 1);
        // If the last row is the one being inserted and is flagged bfCurrent, the cursor has just
        // been set to the record its bookmark names. gmCurrent fetches that record, where gmNext
        // would step over it.
        if (state_ == dsInsert && currentRecord_ == activeRecord_ &&
            GetBookmarkFlag(ActiveBuffer()) == bfCurrent) {
            mode = gmCurrent;
        }
    }
    if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], mode, true) != grOK) {
        // After a failed read no buffer index is known to match the cursor, so the next use must
        // position it afresh.
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else if (recordCount_ < bufferCount_) {
        ++recordCount_;
    } else {
        // The window is full: with records 1 2 3 and 4 in the temporary buffer, the ring becomes 2
        // 3 4 1, and 1 is the next temporary buffer. activeRecord_ keeps its index and so now
        // names the following record.
        MoveBuffer(0, recordCount_);
    }
    currentRecord_ = recordCount_ - 1;
    return true;
}

bool TDataSet::GetPriorRecord() {
    if (recordCount_ > 0) SetCurrentRecord(0);
    if (GetRecord(buffers_[static_cast<size_t>(recordCount_)], gmPrior, true) != grOK) {
        CursorPosChanged();
        return false;
    }
    if (recordCount_ == 0) {
        ActivateBuffers();
    } else {
        // The record read goes to the front. If there is room, activeRecord_ rises with
        // recordCount_ and still names the same record; in a full window the last record drops
        // into the temporary place and the index names the one before.
        MoveBuffer(recordCount_, 0);
        if (recordCount_ < bufferCount_) {
            ++recordCount_;
            ++activeRecord_;
        }
    }
    currentRecord_ = 0;
    return true;
}

int TDataSet::GetNextRecords() {
    int count = 0;
    while (recordCount_ < bufferCount_ && GetNextRecord()) ++count;
    return count;
}

int TDataSet::GetPriorRecords() {
    int count = 0;
    while (recordCount_ < bufferCount_ && GetPriorRecord()) ++count;
    return count;
}

// ---- Navigation -------------------------------------------------------------

void TDataSet::First() {
    ScrollToEnd(true);
}

void TDataSet::Last() {
    CheckBiDirectional();
    ScrollToEnd(false);
}

void TDataSet::ScrollToEnd(bool first) {
    CheckBrowseMode();
    DoBeforeScroll();
    // Forgets the old window first, so that a read from the crack starts with recordCount_ 0 and
    // does not reposition the cursor onto an old row.
    ClearBuffers();
    // The crack at the end is set however the reading ends.
    const auto atEnd = [this, first] {
        (first ? bof_ : eof_) = true;
        DataEvent(deDataSetChange, 0);
    };
    try {
        if (first) {
            InternalFirst();
            GetNextRecord();
            GetNextRecords();
        } else {
            InternalLast();
            // The last record enters first and the earlier ones are put in front of it. Each of
            // those raises activeRecord_, so the active row stays on the last record.
            GetPriorRecord();
            GetPriorRecords();
        }
    } catch (...) {
        atEnd();
        throw;
    }
    atEnd();
    DoAfterScroll();
}

int TDataSet::MoveBy(int distance) {
    CheckBrowseMode();
    int result = 0;
    DoBeforeScroll();
    // At the end it is heading for, the call returns 0 and sends neither a scroll event to the
    // links nor AfterScroll, though BeforeScroll has already fired.
    if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
        bof_ = false;
        eof_ = false;
        int scrollCount = 0;
        try {
            while (distance > 0) {
                if (activeRecord_ < recordCount_ - 1) {
                    ++activeRecord_;
                } else {
                    // Taken before the read, which may raise recordCount_: 1 means that the ring
                    // will rotate and the rows shown will scroll.
                    const int shifted = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetNextRecord()) {
                        // Eof comes from a failed read, not from arriving at the last record. The
                        // result keeps the steps made so far.
                        eof_ = true;
                        break;
                    }
                    scrollCount -= shifted;
                    // With room in the window the new record took the next index. In a full one
                    // the rotation has already moved the active row: with 3 buffers and the active
                    // index 2, MoveBy(2) leaves the index at 2 and scrollCount at -2.
                    if (activeRecord_ < recordCount_ - 1) ++activeRecord_;
                }
                --distance;
                ++result;
            }
            while (distance < 0) {
                if (activeRecord_ > 0) {
                    --activeRecord_;
                } else {
                    const int shifted = recordCount_ < bufferCount_ ? 0 : 1;
                    if (!GetPriorRecord()) {
                        bof_ = true;
                        break;
                    }
                    scrollCount += shifted;
                }
                ++distance;
                --result;
            }
        } catch (...) {
            DataEvent(deDataSetScroll, scrollCount);
            throw;
        }
        DataEvent(deDataSetScroll, scrollCount);
        DoAfterScroll();
    }
    return result;
}

void TDataSet::Refresh() {
    Fire(BeforeRefresh);
    CheckBrowseMode();
    // InternalRefresh starts from the active record, so that Resync can rebuild the window around
    // it.
    UpdateCursorPos();
    try {
        InternalRefresh();
    } catch (...) {
        Resync(0);
        throw;
    }
    Resync(0);
    Fire(AfterRefresh);
}

// Needs an open cursor, as it reads into the temporary buffer. Without rmExact a record that
// cannot be read is replaced by the next one, or failing that by the prior one.
void TDataSet::Resync(TResyncMode mode) {
    TRecordBuffer temp = buffers_[static_cast<size_t>(recordCount_)];
    if ((mode & rmExact) != 0) {
        CursorPosChanged();
        if (GetRecord(temp, gmCurrent, true) != grOK) DatabaseError(kSRecordNotFound);
    } else if (GetRecord(temp, gmCurrent, false) != grOK && GetRecord(temp, gmNext, false) != grOK &&
               GetRecord(temp, gmPrior, false) != grOK) {
        ClearBuffers();
        DataEvent(deDataSetChange, 0);
        return;
    }
    // The number of records wanted before the active one. Centred in 5 buffers it is (5 - 1) / 2 =
    // 2; otherwise the active record keeps its row if enough records precede it.
    int count = (mode & rmCenter) != 0 ? (bufferCount_ - 1) / 2 : activeRecord_;
    MoveBuffer(recordCount_, 0);
    ActivateBuffers();
    try {
        while (count > 0 && GetPriorRecord()) --count;
        // The rows below are filled first. If the data ends before the window is full, the
        // remaining room is filled from above, which moves the active row down.
        GetNextRecords();
        GetPriorRecords();
    } catch (...) {
        DataEvent(deDataSetChange, 0);
        throw;
    }
    DataEvent(deDataSetChange, 0);
}

void TDataSet::DoBeforeScroll() {
    Fire(BeforeScroll);
}

void TDataSet::DoAfterScroll() {
    Fire(AfterScroll);
}

// ---- Editing ----------------------------------------------------------------

void TDataSet::CheckOperation(const std::function<void()>& operation,
                              const TDataSetErrorEvent& event) {
    for (;;) {
        try {
            // Repeated on each retry, because the failed attempt or the error handler may have
            // moved the cursor.
            UpdateCursorPos();
            operation();
            return;
        } catch (const EDatabaseError& e) {
            // Without a handler the error is passed on. daAbort turns it into a silent abort, and
            // a remaining action runs the operation again; exceptions other than EDatabaseError
            // are not caught.
            TDataAction action = daFail;
            if (event) event(this, e, action);
            if (action == daFail) throw;
            if (action == daAbort) Abort();
        }
    }
}

void TDataSet::Edit() {
    if (state_ == dsEdit || state_ == dsInsert) return;
    // Editing an empty dataset starts a new record. A closed one also comes this way and is
    // refused by CheckActive inside Insert.
    if (recordCount_ == 0) {
        Insert();
        return;
    }
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError(kSDataSetReadOnly);
    Fire(BeforeEdit);
    CheckOperation([this] { InternalEdit(); }, OnEditError);
    GetCalcFields(ActiveBuffer());
    SetState(dsEdit);
    DataEvent(deRecordChange, 0);
    Fire(AfterEdit);
}

void TDataSet::EditNow() {
    editNow_ = true;
    try {
        Edit();
    } catch (...) {
        // The flag must not outlive the call, or a later plain Edit would also refuse to wait.
        editNow_ = false;
        throw;
    }
    editNow_ = false;
}

void TDataSet::BeginInsertAppend() {
    CheckBrowseMode();
    if (!GetCanModify()) DatabaseError(kSDataSetReadOnly);
    // Fired before Insert or Append touches the ring, so an exception from the handler leaves the
    // window as it was.
    Fire(BeforeInsert);
}

void TDataSet::EndInsertAppend() {
    try {
        InternalInsert();
    } catch (...) {
        // The ring already contains the new row while the state is still dsBrowse; rebuilding the
        // window removes it.
        Resync(0);
        throw;
    }
    SetState(dsInsert);
    try {
        DoOnNewRecord();
    } catch (...) {
        // The source's pending insert goes with the new record.
        try {
            // An error from this clean-up is swallowed, so that the throw below passes on the one
            // from DoOnNewRecord.
            UpdateCursorPos();
            InternalCancel();
        } catch (...) {
        }
        SetState(dsBrowse);
        Resync(0);
        throw;
    }
    // Values set in OnNewRecord mark the record as modified. Clearing that lets CheckBrowseMode
    // cancel a new record that nobody has changed since, instead of posting it.
    modified_ = false;
    DataEvent(deDataSetChange, 0);
    Fire(AfterInsert);
}

void TDataSet::DoOnNewRecord() {
    Fire(OnNewRecord);
}

void TDataSet::Insert() {
    BeginInsertAppend();
    // Must be read before the rotation, while the active buffer still holds the existing record.
    const TBookmark oldCurrent = GetBookmark();
    // With records A B C and B active, the temporary buffer T goes in before B: A T B C. If the
    // window was full, C drops into the temporary place and the count stays the same.
    MoveBuffer(recordCount_, activeRecord_);
    TRecordBuffer buffer = ActiveBuffer();
    InitRecord(buffer);
    if (recordCount_ == 0) {
        SetBookmarkFlag(buffer, bfBOF);
    } else if (!oldCurrent.empty()) {
        // The new row borrows the bookmark of the record it pushed down, which gives the cursor a
        // place to return to for this row.
        SetBookmarkData(buffer, oldCurrent.data());
    }
    if (recordCount_ < bufferCount_) ++recordCount_;
    EndInsertAppend();
}

void TDataSet::Append() {
    BeginInsertAppend();
    ClearBuffers();
    TRecordBuffer buffer = buffers_[0];
    InitRecord(buffer);
    // This flag makes GetPriorRecords start from InternalLast, so the last records of the data
    // fill in above the new row. eof_ remains set by ClearBuffers.
    SetBookmarkFlag(buffer, bfEOF);
    recordCount_ = 1;
    bof_ = false;
    GetPriorRecords();
    EndInsertAppend();
}

void TDataSet::AppendRecord(const std::vector<TVariant>& values) {
    Append();
    try {
        const int count = std::min(static_cast<int>(values.size()), fields_.Count());
        for (int i = 0; i < count; ++i) {
            TField* field = fields_.Fields(i);
            // Values pair with fields by position: a calculated or lookup field takes no value but
            // still uses up its place, so the second of three values is ignored if the second
            // field is calculated.
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
                field->SetAsVariant(values[static_cast<size_t>(i)]);
            }
        }
        Post();
    } catch (...) {
        // If the failure came after the record was posted, as from AfterPost, the state is already
        // dsBrowse and there is nothing to cancel.
        if (state_ == dsInsert) Cancel();
        throw;
    }
}

void TDataSet::InitRecord(TRecordBuffer buffer) {
    InternalInitRecord(buffer);
    ClearCalcFields(buffer);
    // Set last as the default; Insert into an empty dataset and Append replace it with bfBOF and
    // bfEOF.
    SetBookmarkFlag(buffer, bfInserted);
}

void TDataSet::UpdateRecord() {
    if (!IsWriteState(state_)) DatabaseError(kSNotEditing);
    DataEvent(deUpdateRecord, 0);
}

void TDataSet::Post() {
    CheckActive();
    if (state_ == dsSetKey) {
        UpdateRecord();
        return;
    }
    if (state_ != dsEdit && state_ != dsInsert) return;
    // The controls' values reach the fields before BeforePost, so its handler checks what will be
    // written.
    UpdateRecord();
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforePost);
    CheckOperation([this] { InternalPost(); }, OnPostError);
    // The state has to change before Resync, because GetNextRecord chooses its read mode
    // differently in dsInsert.
    SetState(dsBrowse);
    Resync(0);
    Fire(AfterPost);
}

void TDataSet::Cancel() {
    if (state_ != dsEdit && state_ != dsInsert) return;
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeCancel);
    // Remembered now, since the state is dsBrowse by the time AfterScroll is due. Cancelling an
    // insert leaves the new row for another record, so it counts as a scroll; cancelling an edit
    // does not.
    const bool scrollEvents = state_ == dsInsert;
    if (scrollEvents) DoBeforeScroll();
    UpdateCursorPos();
    InternalCancel();
    SetState(dsBrowse);
    Resync(0);
    Fire(AfterCancel);
    if (scrollEvents) DoAfterScroll();
}

void TDataSet::Delete() {
    CheckActive();
    if (state_ == dsInsert || state_ == dsSetKey) {
        Cancel();
        return;
    }
    if (recordCount_ == 0) DatabaseError(kSDataSetEmpty);
    // A pending edit of the record is not posted here; after the deletion the dataset simply
    // returns to dsBrowse.
    DataEvent(deCheckBrowseMode, 0);
    Fire(BeforeDelete);
    DoBeforeScroll();
    CheckOperation([this] { InternalDelete(); }, OnDeleteError);
    SetState(dsBrowse);
    Resync(0);
    Fire(AfterDelete);
    DoAfterScroll();
}

void TDataSet::CheckBrowseMode() {
    CheckActive();
    DataEvent(deCheckBrowseMode, 0);
    switch (state_) {
        case dsEdit:
        case dsInsert:
            // Must come before the test of modified_, because a control writing its value into a
            // field can be what sets it.
            UpdateRecord();
            if (modified_) {
                Post();
            } else {
                Cancel();
            }
            break;
        case dsSetKey: Post(); break;
        default: break;
    }
}

// ---- Bookmarks ----------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
    return (state_ == dsBrowse || state_ == dsEdit || state_ == dsInsert) && !IsEmpty() &&
           GetBookmarkFlag(ActiveBuffer()) == bfCurrent;
}

TBookmark TDataSet::GetBookmark() {
    // A row just inserted is not flagged bfCurrent, so it yields an empty bookmark, which
    // GotoBookmark ignores.
    if (!BookmarkAvailable() || bookmarkSize_ <= 0) return {};
    TBookmark bookmark(static_cast<size_t>(bookmarkSize_));
    GetBookmarkData(ActiveBuffer(), bookmark.data());
    return bookmark;
}

void TDataSet::GotoBookmark(const TBookmark& bookmark) {
    if (bookmark.empty()) return;
    CheckBrowseMode();
    DoBeforeScroll();
    InternalGotoBookmark(bookmark.data());
    Resync(rmExact | rmCenter);
    DoAfterScroll();
}

bool TDataSet::BookmarkValid(const TBookmark&) {
    return false;
}

int TDataSet::CompareBookmarks(const TBookmark&, const TBookmark&) {
    return 0;
}

// ---- Filters and searches -----------------------------------------------------

void TDataSet::SetFiltered(bool value) {
    // Stored and nothing more: the base does not reread or filter records, which is left to an
    // override.
    filtered_ = value;
}

void TDataSet::SetFilterOptions(TFilterOptions options) {
    filterOptions_ = options;
}

void TDataSet::SetFilterText(const AnsiString& text) {
    filterText_ = text;
}

void TDataSet::SetOnFilterRecord(TFilterRecordEvent handler) {
    onFilterRecord_ = std::move(handler);
}

bool TDataSet::FilterAccepts(TRecordBuffer buffer) {
    if (!onFilterRecord_) return true;
    // A handler that does not touch the argument accepts the record.
    bool accept = true;
    TTempState temp(*this, dsFilter, buffer);
    onFilterRecord_(this, accept);
    return accept;
}

TRecordBuffer TDataSet::GetActiveRecordBuffer() {
    switch (state_) {
        case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
        case dsEdit:
        case dsInsert: return ActiveBuffer();
        case dsCalcFields:
        case dsInternalCalc: return calcBuffer_;
        case dsFilter: return filterBuffer_;
        default: return nullptr;
    }
}

bool TDataSet::FindRecord(bool, bool) {
    return false;
}

bool TDataSet::Locate(const AnsiString&, const TVariant&, TLocateOptions) {
    DatabaseError(kSNotSupported);
}

TVariant TDataSet::Lookup(const AnsiString&, const TVariant&, const AnsiString&) {
    DatabaseError(kSNotSupported);
}

// ---- Fields -------------------------------------------------------------------

void TDataSet::GetFieldList(std::vector<TField*>& list, const AnsiString& fieldNames) const {
    size_t start = 0;
    // Empty parts are skipped, so "A; ;B" gives A and B, and an empty list gives no fields.
    while (start <= fieldNames.size()) {
        size_t end = fieldNames.find(';', start);
        if (end == AnsiString::npos) end = fieldNames.size();
        const AnsiString name = rtl::Trim(std::string_view(fieldNames).substr(start, end - start));
        if (!name.empty()) list.push_back(FieldByName(name));
        start = end + 1;
    }
}

TVariant TDataSet::FieldValues(const AnsiString& fieldNames) const {
    std::vector<TField*> list;
    GetFieldList(list, fieldNames);
    // A single name gives the bare value. Any other number gives an array, which is empty if no
    // field was named.
    if (list.size() == 1) return list[0]->AsVariant();
    std::vector<TVariant> values;
    values.reserve(list.size());
    for (TField* field : list) values.push_back(field->AsVariant());
    return TVariant::Array(std::move(values));
}

TField* TDataSet::CreateFieldOfType(TFieldType type, TComponent* owner) {
    // FieldClassType lets a subclass substitute another type before the field class is chosen.
    switch (FieldClassType(type)) {
        case ftString:
        case ftFixedChar: return new TStringField(owner);
        case ftWideString: return new TWideStringField(owner);
        case ftGuid: return new TGuidField(owner);
        case ftSmallint: return new TSmallintField(owner);
        case ftWord: return new TWordField(owner);
        case ftInteger: return new TIntegerField(owner);
        case ftAutoInc: return new TAutoIncField(owner);
        case ftLargeint: return new TLargeintField(owner);
        case ftFloat:
        case ftBCD: return new TFloatField(owner);
        case ftCurrency: {
            auto* field = new TFloatField(owner);
            field->Currency = true;
            return field;
        }
        case ftBoolean: return new TBooleanField(owner);
        case ftDate: return new TDateField(owner);
        case ftTime: return new TTimeField(owner);
        case ftDateTime: return new TDateTimeField(owner);
        case ftMemo:
        case ftFmtMemo: return new TMemoField(owner);
        case ftBlob:
        case ftGraphic:
        case ftTypedBinary:
        case ftBytes:
        case ftVarBytes:
        case ftParadoxOle:
        case ftDBaseOle: return new TBlobField(owner);
        default:
            DatabaseErrorFmt(kSFieldAccessError, {"?", FieldTypeName(type)});
    }
}

void TDataSet::CreateFields() {
    for (int i = 0; i < fieldDefs_.Count(); ++i) {
        TFieldDef* def = fieldDefs_.Items(i);
        if ((def->Attributes() & faHiddenCol) != 0) continue;
        def->CreateField(this);
    }
}

void TDataSet::DestroyFields() {
    keptFields_ = false;
    // Fields owned by the dataset are the default ones; persistent fields of
    // other owners stay.
    for (TField* field : std::vector<TField*>(fields_.fields_)) {
        // Works on a copy of the list, since a field that is deleted may take itself out of
        // fields_.
        if (field->Owner() == this) delete field;
    }
}

// With binding true, matches fields to their definitions and lays out the calculated area; with
// false, resets the field numbers of data fields. The sizes and counts start from zero either way,
// so rebinding does not add them up twice.
void TDataSet::BindFields(bool binding) {
    calcFieldsSize_ = 0;
    blobFieldCount_ = 0;
    internalCalcFields_ = false;
    for (TField* field : fields_.fields_) {
        if (!binding) {
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
                field->fieldNo_ = 0;
            }
            continue;
        }
        if (field->FieldKind() == fkCalculated || field->FieldKind() == fkLookup) {
            if (field->FieldKind() == fkLookup &&
                (field->LookupDataSet() == nullptr || field->KeyFields.empty() ||
                 field->LookupKeyFields.empty() || field->LookupResultField.empty())) {
                DatabaseErrorFmt(kSLookupInfoError, {field->DisplayName()});
            }
            field->fieldNo_ = 0;
            // Slots are packed one after another, with one byte beyond the data: sizes 4 and 8
            // give offsets 0 and 5 and a calculated area of 14 bytes.
            field->offset_ = calcFieldsSize_;
            calcFieldsSize_ += field->DataSize() + 1;
            continue;
        }
        const int index = fieldDefs_.IndexOfName(field->FieldName());
        if (index < 0) DatabaseErrorFmt(kSFieldNotFound, {field->DisplayName()});
        TFieldDef* def = fieldDefs_.Items(index);
        field->fieldNo_ = def->FieldNo();
        if (field->FieldKind() == fkInternalCalc) internalCalcFields_ = true;
        if (field->IsBlob()) {
            field->size_ = def->Size();
            // For a blob the offset is its running number among the bound blob fields, not a byte
            // position.
            field->offset_ = blobFieldCount_++;
        }
    }
}

void TDataSet::AddField(TField* field) {
    fields_.Add(field);
}

void TDataSet::RemoveField(TField* field) {
    fields_.Remove(field);
}

void TDataSet::ClearCalcFields(TRecordBuffer) {}

void TDataSet::CalculateFields(TRecordBuffer buffer) {
    calcBuffer_ = buffer;
    // In dsInternalCalc the calculated area and the lookups are left alone and just OnCalcFields
    // runs. Otherwise lookups are filled first, so the handler can use them.
    if (state_ != dsInternalCalc) {
        ClearCalcFields(buffer);
        for (TField* field : fields_.fields_) {
            if (field->FieldKind() == fkLookup) field->CalcLookupValue();
        }
    }
    Fire(OnCalcFields);
}

void TDataSet::GetCalcFields(TRecordBuffer buffer) {
    if (calcFieldsSize_ <= 0 && !internalCalcFields_) return;
    // Lets fields read and write calcBuffer_ through GetActiveRecordBuffer while the values are
    // computed.
    TTempState temp(*this, dsCalcFields);
    CalculateFields(buffer);
}

void TDataSet::UpdateCalcFields() {
    if (state_ == dsSetKey) return;
    if (internalCalcFields_) RefreshInternalCalcFields(ActiveBuffer());
    if (calcFieldsSize_ > 0 && AutoCalcFields) GetCalcFields(ActiveBuffer());
}

std::unique_ptr<rtl::TStream> TDataSet::CreateBlobStream(TField*, TBlobStreamMode) {
    DatabaseError(kSNotSupported);
}

bool TDataSet::GetCurrentRecord(TRecordBuffer) {
    return false;
}

// ---- Data sources and controls -------------------------------------------------

void TDataSet::AddDataSource(TDataSource* source) {
    dataSources_.push_back(source);
    // The new source's links may need a larger window; an open dataset reads the extra records at
    // once.
    UpdateBufferCount();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
    dataSources_.erase(std::remove(dataSources_.begin(), dataSources_.end(), source),
                       dataSources_.end());
    UpdateBufferCount();
}

bool TDataSet::IsLinkedTo(TDataSource* source) const {
    // Walks the masters upward; a chain longer than the number of components
    // that could form it is a circle already.
    int guard = 0;
    while (source != nullptr && guard++ < 1000) {
        TDataSet* dataSet = source->DataSet();
        if (dataSet == nullptr) return false;
        if (dataSet == this) return true;
        source = dataSet->GetDataSource();
    }
    // A chain that ended gives null and false. One still going after 1000 steps answers true, like
    // a real link.
    return source != nullptr;
}

void TDataSet::DisableControls() {
    // The outermost call alone records the state, so nested calls do not overwrite what
    // EnableControls compares with.
    if (disableCount_ == 0) {
        disableState_ = state_;
        enableEvent_ = deDataSetChange;
    }
    ++disableCount_;
}

void TDataSet::EnableControls() {
    if (disableCount_ == 0) return;
    if (--disableCount_ != 0) return;
    if (disableState_ != state_) DataEvent(deUpdateState, 0);
    // An open or close in between was already told as a state change, so this event is sent only
    // if the dataset was open both before and now.
    if (disableState_ != dsInactive && state_ != dsInactive) DataEvent(enableEvent_, 0);
}

void TDataSet::DataEvent(TDataEvent event, intptr_t info) {
    bool notify = !ControlsDisabled() && state_ != dsBlockRead;
    switch (event) {
        case deFieldChange: {
            auto* field = reinterpret_cast<TField*>(info);
            if (field->FieldKind() == fkData || field->FieldKind() == fkInternalCalc) {
                modified_ = true;
            }
            UpdateCalcFields();
            field->Change();
            break;
        }
        case deFieldListChange:
            fieldDefs_.SetUpdated(false);
            break;
        case dePropertyChange:
            fieldDefs_.SetUpdated(false);
            break;
        case deUpdateState:
            if (ControlsDisabled()) {
                // A state change gets through even while controls are disabled, in a form that
                // tells whether the dataset is open. The closing event then becomes a layout
                // change.
                event = deDisabledStateChange;
                info = state_ != dsInactive ? 1 : 0;
                notify = true;
                enableEvent_ = deLayoutChange;
            }
            break;
        case deLayoutChange:
            if (ControlsDisabled()) enableEvent_ = deLayoutChange;
            break;
        default:
            break;
    }
    if (!notify) return;
    // A copy, because a source may be added or removed while it handles the event, which would
    // upset a loop over the member.
    const std::vector<TDataSource*> sources = dataSources_;
    for (TDataSource* source : sources) source->DataEvent(event, info);
}

}  // namespace db
