#pragma once
// The dataset: a cursor over records with a ring of record buffers, the
// states a record goes through while it is edited, the fields over the
// active record, and the events and data links that tell forms and grids.
//
// Record buffers. The dataset keeps BufferCount buffers (the largest buffer
// count of its data links, at least 1) plus one: buffers 0 .. RecordCount-1
// hold the records shown, in order; ActiveRecord names the current one; the
// buffer after the filled ones is the temporary buffer GetRecord fills
// before the ring takes it (a rotation, never a copy). A subclass lays out
// each buffer itself (AllocRecordBuffer): the record, the calculated-fields
// area (CalcFieldsSize bytes of value slots) and its bookkeeping (bookmark
// and flag).
//
// A subclass implements the cursor: GetRecord (current, next, prior record
// into a buffer), InternalFirst and InternalLast (to the cracks before the
// first and after the last record), InternalSetToRecord and
// InternalGotoBookmark (back onto a buffer's record), the bookmark accessors,
// InternalInitRecord, InternalOpen/InternalClose, InternalInitFieldDefs,
// InternalPost, InternalDelete, InternalAddRecord, GetFieldData and
// SetFieldData. The public operations call them as the platform always has:
// a failed open calls InternalClose (which must free only what exists), a
// failed post leaves the record being edited.
//
// Events: the Before... events may raise EAbort (Abort()) to stop the
// operation; the dataset stays as it was. Data links hear of every change
// through data events unless DisableControls holds them back; the matching
// EnableControls sends one dataset change.
//
// REQUIRES: a subclass's destructor closes the dataset (Destroying();
// Close()): its InternalClose cannot run from the base's destructor.

#include <functional>
#include <memory>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"
#include "platform/db/field.h"
#include "platform/db/field_defs.h"
#include "platform/db/variant.h"
#include "platform/rtl/stream.h"

namespace db {

class TDataSource;

using TBookmark = std::vector<uint8_t>;
using TRecordBuffer = uint8_t*;

class TDataSet : public TComponent {
public:
    using TDataSetNotifyEvent = std::function<void(TDataSet*)>;
    using TFilterRecordEvent = std::function<void(TDataSet*, bool& accept)>;
    using TDataSetErrorEvent =
        std::function<void(TDataSet*, const rtl::Exception&, TDataAction& action)>;

    explicit TDataSet(TComponent* owner);
    ~TDataSet() override;

    // ---- State and opening --------------------------------------------------
    TDataSetState State() const { return state_; }
    bool Active() const { return state_ != dsInactive; }
    void SetActive(bool value);
    void Open() { SetActive(true); }
    void Close() { SetActive(false); }
    bool Bof() const { return bof_; }
    bool Eof() const { return eof_; }
    bool IsEmpty() const { return activeRecord_ >= recordCount_; }
    bool Modified() const { return modified_; }
    bool CanModify() { return GetCanModify(); }
    // Raise "Aktion kann auf geschlossener/geöffneter Datenmenge nicht
    // ausgeführt werden".
    void CheckActive() const;
    void CheckInactive() const;

    // ---- Navigation ---------------------------------------------------------
    void First();
    void Last();
    void Next() { MoveBy(1); }
    void Prior() { MoveBy(-1); }
    // The distance moved.
    int MoveBy(int distance);
    int RecNo() { return GetRecNo(); }
    void SetRecNo(int value) { SetRecNoValue(value); }
    int RecordCount() { return GetRecordCount(); }
    void Refresh();
    // Rebuilds the buffers around the cursor's record (rmExact: the record
    // must exist; rmCenter: the active record moves to the middle).
    void Resync(TResyncMode mode);

    // ---- Editing ------------------------------------------------------------
    void Edit();
    // Edit for what the user is typing: a record another session holds is
    // refused at once, not after the connection's wait for the lock (a
    // subclass that waits asks EditWithoutWaiting).
    void EditNow();
    void Insert();
    void Append();
    // Appends a record with the values for the first fields (null leaves a
    // field empty) and posts it.
    void AppendRecord(const std::vector<TVariant>& values);
    virtual void Post();
    virtual void Cancel();
    void Delete();
    // Posts or cancels a pending edit (posts when fields changed).
    void CheckBrowseMode();
    // Lets the data links write their controls' values into the fields.
    void UpdateRecord();

    // ---- Bookmarks ----------------------------------------------------------
    bool BookmarkAvailable();
    // Empty when none is available.
    TBookmark GetBookmark();
    void GotoBookmark(const TBookmark& bookmark);
    virtual bool BookmarkValid(const TBookmark& bookmark);
    // -1, 0, 1.
    virtual int CompareBookmarks(const TBookmark& a, const TBookmark& b);

    // ---- Filters and searches -----------------------------------------------
    const AnsiString& Filter() const { return filterText_; }
    void SetFilter(const AnsiString& text) { SetFilterText(text); }
    bool Filtered() const { return filtered_; }
    virtual void SetFiltered(bool value);
    TFilterOptions FilterOptions() const { return filterOptions_; }
    virtual void SetFilterOptions(TFilterOptions options);
    const TFilterRecordEvent& OnFilterRecord() const { return onFilterRecord_; }
    virtual void SetOnFilterRecord(TFilterRecordEvent handler);
    bool FindFirst() { return FindRecord(true, true); }
    bool FindLast() { return FindRecord(true, false); }
    bool FindNext() { return FindRecord(false, true); }
    bool FindPrior() { return FindRecord(false, false); }
    bool Found() const { return found_; }
    // Key fields separated by ";"; one value or an array of one per field.
    virtual bool Locate(const AnsiString& keyFields, const TVariant& keyValues,
                        TLocateOptions options);
    // The result fields' values (an array for several) of the record whose
    // key fields equal the values; null when none. The current record stays.
    virtual TVariant Lookup(const AnsiString& keyFields, const TVariant& keyValues,
                            const AnsiString& resultFields);

    // ---- Fields -------------------------------------------------------------
    TFieldDefs& FieldDefs() { return fieldDefs_; }
    TFields& Fields() { return fields_; }
    int FieldCount() const { return fields_.Count(); }
    TField* FindField(const AnsiString& name) const { return fields_.FindField(name); }
    TField* FieldByName(const AnsiString& name) const { return fields_.FieldByName(name); }
    // The fields named in a ";" list (each trimmed); raises for a missing one.
    void GetFieldList(std::vector<TField*>& list, const AnsiString& fieldNames) const;
    // The values of the ";" list: one value, or an array for several.
    TVariant FieldValues(const AnsiString& fieldNames) const;
    // Whether fields were made from the definitions at open.
    bool DefaultFields() const { return defaultFields_; }
    // Reads the field definitions: from the open cursor, else by opening it
    // for information only.
    void InitFieldDefs();
    // Reads the index definitions; the default does nothing.
    virtual void UpdateIndexDefs() {}
    virtual TFieldType FieldClassType(TFieldType type) const { return type; }
    // A new field of the class for that type, owned by owner.
    virtual TField* CreateFieldOfType(TFieldType type, TComponent* owner);
    virtual std::unique_ptr<rtl::TStream> CreateBlobStream(TField* field, TBlobStreamMode mode);
    // The value of field in the record buffer of the current state, in the
    // field's buffer form; false without one.
    virtual bool GetFieldData(TField* field, void* buffer) = 0;
    // Writes the value (null: no value) into the record buffer of the
    // current state.
    virtual void SetFieldData(TField* field, const void* buffer) = 0;
    // Copies the current record into buffer; false without one.
    virtual bool GetCurrentRecord(TRecordBuffer buffer);

    // ---- Controls -----------------------------------------------------------
    void DisableControls();
    void EnableControls();
    bool ControlsDisabled() const { return disableCount_ != 0; }
    // Whether the dataset is this source's dataset or one of its masters'.
    bool IsLinkedTo(TDataSource* source) const;
    // The source this dataset follows as a detail; none by default.
    virtual TDataSource* GetDataSource() const { return nullptr; }
    int BufferCount() const { return bufferCount_; }
    int ActiveRecord() const { return activeRecord_; }
    // Records in the buffers.
    int BufferedRecordCount() const { return recordCount_; }
    // Sends a data event to the dataset's sources and links.
    virtual void DataEvent(TDataEvent event, intptr_t info);

    // ---- Events -------------------------------------------------------------
    TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
    TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
    TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
    TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
    TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
    TDataSetNotifyEvent OnNewRecord, OnCalcFields;
    TDataSetErrorEvent OnPostError, OnEditError, OnDeleteError;
    bool AutoCalcFields = true;

protected:
    friend class TDataSource;
    friend class TDataLink;
    friend class TField;
    friend class TFieldDefs;

    // Inside EditNow: InternalEdit does not wait for a held record.
    bool EditWithoutWaiting() const { return editNow_; }

    // ---- What a subclass implements -----------------------------------------
    virtual TRecordBuffer AllocRecordBuffer() = 0;
    virtual void FreeRecordBuffer(TRecordBuffer& buffer) = 0;
    virtual void GetBookmarkData(TRecordBuffer buffer, void* data) = 0;
    virtual void SetBookmarkData(TRecordBuffer buffer, const void* data) = 0;
    virtual TBookmarkFlag GetBookmarkFlag(TRecordBuffer buffer) = 0;
    virtual void SetBookmarkFlag(TRecordBuffer buffer, TBookmarkFlag flag) = 0;
    virtual TGetResult GetRecord(TRecordBuffer buffer, TGetMode mode, bool doCheck) = 0;
    virtual int GetRecordSize() = 0;
    virtual void InternalAddRecord(TRecordBuffer buffer, bool append) = 0;
    virtual void InternalClose() = 0;
    virtual void InternalDelete() = 0;
    virtual void InternalFirst() = 0;
    virtual void InternalGotoBookmark(const void* bookmark) = 0;
    virtual void InternalInitFieldDefs() = 0;
    virtual void InternalInitRecord(TRecordBuffer buffer) = 0;
    virtual void InternalLast() = 0;
    virtual void InternalOpen() = 0;
    virtual void InternalPost() = 0;
    virtual void InternalSetToRecord(TRecordBuffer buffer) = 0;
    virtual bool IsCursorOpen() const = 0;

    // ---- What a subclass may refine -----------------------------------------
    virtual void InternalCancel() {}
    virtual void InternalEdit() {}
    virtual void InternalInsert() {}
    virtual void InternalRefresh() {}
    virtual void InternalHandleException();
    virtual bool GetCanModify() { return true; }
    // -1 when unknown.
    virtual int GetRecordCount() { return -1; }
    virtual int GetRecNo() { return -1; }
    virtual void SetRecNoValue(int) {}
    virtual bool IsSequenced() { return true; }
    virtual bool FindRecord(bool restart, bool goForward);
    virtual void ClearCalcFields(TRecordBuffer buffer);
    virtual void InitRecord(TRecordBuffer buffer);
    virtual void OpenCursor(bool infoQuery);
    virtual void CloseCursor();
    virtual void SetFilterText(const AnsiString& text);
    virtual void RefreshInternalCalcFields(TRecordBuffer) {}
    virtual void DoOnNewRecord();

    // ---- Helpers for subclasses ---------------------------------------------
    TRecordBuffer ActiveBuffer() const { return buffers_[static_cast<size_t>(activeRecord_)]; }
    TRecordBuffer Buffer(int index) const { return buffers_[static_cast<size_t>(index)]; }
    // The buffer after the filled ones.
    TRecordBuffer TempBuffer() const { return buffers_[static_cast<size_t>(recordCount_)]; }
    // The buffer whose calculated fields are being computed.
    TRecordBuffer CalcBuffer() const { return calcBuffer_; }
    int CalcFieldsSize() const { return calcFieldsSize_; }
    int BlobFieldCount() const { return blobFieldCount_; }
    int BookmarkSize() const { return bookmarkSize_; }
    void SetBookmarkSize(int size) { bookmarkSize_ = size; }
    int CurrentRecord() const { return currentRecord_; }
    void SetState(TDataSetState value);
    // A state for a moment, without events, and for the filter state the
    // buffer fields read; both come back when the scope ends, also when the
    // work inside raises.
    class TTempState {
    public:
        TTempState(TDataSet& dataSet, TDataSetState state, TRecordBuffer filterBuffer = nullptr);
        ~TTempState();
        TTempState(const TTempState&) = delete;
        TTempState& operator=(const TTempState&) = delete;

    private:
        TDataSet& dataSet_;
        TDataSetState savedState_;
        TRecordBuffer savedBuffer_;
    };
    void SetModified(bool value) { modified_ = value; }
    void SetFound(bool value) { found_ = value; }
    void ClearBuffers();
    void CursorPosChanged() { currentRecord_ = -1; }
    void UpdateCursorPos();
    void CalculateFields(TRecordBuffer buffer);
    void GetCalcFields(TRecordBuffer buffer);
    void DoBeforeScroll();
    void DoAfterScroll();
    void CheckBiDirectional() const {}
    void CreateFields();
    void BindFields(bool binding);
    void DestroyFields();
    // A closed dataset's default fields left in place for its next open
    // (instead of DestroyFields at the close); that open takes them as its
    // default fields again, or destroys them when they do not fit.
    void KeepDefaultFields() { keptFields_ = true; }
    bool KeptDefaultFields() const { return keptFields_; }
    // Whether the filter handler takes the record in buffer (shown to the
    // handler in the filter state through GetFieldData's buffer choice).
    bool FilterAccepts(TRecordBuffer buffer);
    TRecordBuffer FilterBuffer() const { return filterBuffer_; }
    // The record buffer fields read and write in the current state: the
    // active buffer (none for an empty dataset in browse state), the
    // calculation buffer, the filter buffer; none in other states.
    virtual TRecordBuffer GetActiveRecordBuffer();
    bool InternalCalcFields() const { return internalCalcFields_; }
    void SetBOF(bool value) { bof_ = value; }
    void SetEOF(bool value) { eof_ = value; }
    // Runs an editing operation with its error event and retry.
    void CheckOperation(const std::function<void()>& operation, const TDataSetErrorEvent& event);

    TFilterRecordEvent onFilterRecord_;
    AnsiString filterText_;
    bool filtered_ = false;
    TFilterOptions filterOptions_ = 0;

private:
    bool editNow_ = false;

    void OpenCursorComplete();
    // First (first) or Last.
    void ScrollToEnd(bool first);
    void DoInternalOpen();
    void SetBufListSize(int value);
    void SetBufferCount(int value);
    void UpdateBufferCount();
    void MoveBuffer(int curIndex, int newIndex);
    void ActivateBuffers();
    void SetCurrentRecord(int index);
    bool GetNextRecord();
    bool GetPriorRecord();
    int GetNextRecords();
    int GetPriorRecords();
    void BeginInsertAppend();
    void EndInsertAppend();
    void UpdateCalcFields();
    void AddDataSource(TDataSource* source);
    void RemoveDataSource(TDataSource* source);
    void AddField(TField* field);
    void RemoveField(TField* field);
    void Fire(const TDataSetNotifyEvent& event) {
        if (event) event(this);
    }

    TDataSetState state_ = dsInactive;
    TFieldDefs fieldDefs_;
    TFields fields_;
    std::vector<TDataSource*> dataSources_;
    std::vector<TRecordBuffer> buffers_;
    int bufferCount_ = 0;
    int recordCount_ = 0;
    int activeRecord_ = 0;
    int currentRecord_ = -1;
    int calcFieldsSize_ = 0;
    int blobFieldCount_ = 0;
    int bookmarkSize_ = 0;
    TRecordBuffer calcBuffer_ = nullptr;
    TRecordBuffer filterBuffer_ = nullptr;
    bool bof_ = true;
    bool eof_ = true;
    bool modified_ = false;
    bool found_ = false;
    bool defaultFields_ = false;
    bool keptFields_ = false;
    bool internalOpenComplete_ = false;
    bool internalCalcFields_ = false;
    int disableCount_ = 0;
    TDataSetState disableState_ = dsInactive;
    TDataEvent enableEvent_ = deDataSetChange;
};

}  // namespace db
