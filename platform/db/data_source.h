#pragma once
// Data sources and data links: how controls, grids and detail datasets
// follow a dataset.
//
// A data source joins one dataset to its links and passes the dataset's
// data events on while it is enabled. A link shows BufferCount records of
// the dataset's buffer ring starting at its FirstRecord; the dataset keeps
// as many buffers as its largest link asks for. Scroll events carry how
// far the ring moved, so a link keeps its window over the same records.
//
// A master data link follows a master dataset for a detail dataset: when
// the master's record or its link fields change it calls OnMasterChange;
// when the master closes or loses its link fields, OnMasterDisable.

#include <functional>
#include <vector>

#include "platform/db/component.h"
#include "platform/db/db_types.h"

namespace db {

class TDataLink;
class TDataSet;
class TField;

class TDataSource : public TComponent {
public:
    using TNotifyEvent = std::function<void(TDataSource*)>;
    using TDataChangeEvent = std::function<void(TDataSource*, TField*)>;

    explicit TDataSource(TComponent* owner);
    ~TDataSource() override;

    TDataSet* DataSet() const { return dataSet_; }
    // Raises "Zirkuläre Datenverbindungen sind nicht erlaubt" when the
    // dataset follows this source already (IsLinkedTo).
    void SetDataSet(TDataSet* dataSet);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value);
    bool AutoEdit = true;
    // The dataset's state while enabled, else inactive.
    TDataSetState State() const { return state_; }
    // Puts the dataset into edit state when AutoEdit allows it.
    void Edit();
    // Whether the dataset follows this source, directly or through its
    // masters.
    bool IsLinkedTo(TDataSet* dataSet) const;
    int LinkCount() const { return static_cast<int>(links_.size()); }
    TDataLink* Links(int index) const { return links_.at(static_cast<size_t>(index)); }

    TNotifyEvent OnStateChange;
    TDataChangeEvent OnDataChange;
    TNotifyEvent OnUpdateData;

    void Notification(TComponent* component, TOperation operation) override;

private:
    friend class TDataSet;
    friend class TDataLink;
    void AddDataLink(TDataLink* link);
    void RemoveDataLink(TDataLink* link);
    void DataEvent(TDataEvent event, intptr_t info);
    void NotifyState();
    void SetState(TDataSetState value);

    TDataSet* dataSet_ = nullptr;
    bool enabled_ = true;
    TDataSetState state_ = dsInactive;
    std::vector<TDataLink*> links_;
};

class TDataLink {
public:
    TDataLink() = default;
    virtual ~TDataLink();
    TDataLink(const TDataLink&) = delete;
    TDataLink& operator=(const TDataLink&) = delete;

    TDataSource* DataSource() const { return dataSource_; }
    void SetDataSource(TDataSource* source);
    TDataSet* DataSet() const;
    bool Active() const { return active_; }
    bool Editing() const { return editing_; }
    bool ReadOnly = false;

    // The window of buffered records this link shows.
    int BufferCount() const { return bufferCount_; }
    void SetBufferCount(int value);
    int FirstRecord() const { return firstRecord_; }
    // The dataset's active record within the window.
    int ActiveRecord() const;
    void SetActiveRecord(int value);
    // Records of the window that hold data.
    int RecordCount() const;
    bool Bof() const;
    bool Eof() const;

    // Puts the dataset into edit state through the source; false when it
    // cannot.
    bool Edit();
    // Writes the control's value into the field (UpdateData) once.
    void UpdateRecord();

protected:
    friend class TDataSource;
    friend class TDataSet;
    virtual void ActiveChanged() {}
    virtual void CheckBrowseMode() {}
    virtual void DataSetChanged() { RecordChanged(nullptr); }
    virtual void DataSetScrolled(int) { DataSetChanged(); }
    virtual void EditingChanged() {}
    virtual void FocusControl(TField*) {}
    virtual void LayoutChanged() { DataSetChanged(); }
    virtual void RecordChanged(TField*) {}
    virtual void UpdateData() {}
    virtual void DisabledStateChanged(bool) {}
    virtual void DataEvent(TDataEvent event, intptr_t info);

private:
    void UpdateState();
    void SetActive(bool value);
    void SetEditing(bool value);
    void UpdateRange();

    TDataSource* dataSource_ = nullptr;
    int firstRecord_ = 0;
    int bufferCount_ = 1;
    bool active_ = false;
    bool editing_ = false;
    bool updating_ = false;
};

// A link through which a dataset follows another as its detail.
class TDetailDataLink : public TDataLink {
public:
    virtual TDataSet* GetDetailDataSet() const { return nullptr; }
};

class TMasterDataLink : public TDetailDataLink {
public:
    using TLinkEvent = std::function<void(TMasterDataLink*)>;

    explicit TMasterDataLink(TDataSet* detail);

    // The master's link fields, separated by ";".
    const AnsiString& FieldNames() const { return fieldNames_; }
    void SetFieldNames(const AnsiString& names);
    // The master's fields named, while the link is active.
    const std::vector<TField*>& Fields() const { return fields_; }
    TDataSet* GetDetailDataSet() const override { return detail_; }

    TLinkEvent OnMasterChange;
    TLinkEvent OnMasterDisable;

protected:
    void ActiveChanged() override;
    void CheckBrowseMode() override;
    void LayoutChanged() override;
    void RecordChanged(TField* field) override;

private:
    TDataSet* detail_;
    AnsiString fieldNames_;
    std::vector<TField*> fields_;
};

}  // namespace db
