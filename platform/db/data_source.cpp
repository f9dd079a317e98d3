/*
 * Carries a dataset's state and data events through a source to its links, and on to the source's
 * own event handlers. State flows through NotifyState and SetState into each link's UpdateState,
 * which derives active and editing from it. Data events go to the links first; there a link moves
 * its window of records before its virtual methods run. Source and link point at each other, so
 * attaching and detaching go through AddDataLink and RemoveDataLink, which set both sides. The
 * master link turns these calls into change or disable events for a detail dataset.
 */
#include "platform/db/data_source.h"

#include <algorithm>

#include "platform/db/dataset.h"
#include "platform/db/db_error.h"
#include "platform/db/db_messages.h"

namespace db {

// ---- TDataSource --------------------------------------------------------------

TDataSource::TDataSource(TComponent* owner) : TComponent(owner) {}

TDataSource::~TDataSource() {
    Destroying();
    // The dataset goes first, while the links are still attached, so they turn inactive through
    // the usual path. Each link then takes itself out of links_, which ends the loop below.
    SetDataSet(nullptr);
    while (!links_.empty()) links_.back()->SetDataSource(nullptr);
}

void TDataSource::SetDataSet(TDataSet* dataSet) {
    if (dataSet == dataSet_) return;
    // Checked before anything is altered, so a refused dataset leaves the old one joined. Null
    // passes, since IsLinkedTo answers false for it.
    if (IsLinkedTo(dataSet)) DatabaseError(kSCircularDataLink);
    if (dataSet_ != nullptr) {
        TDataSet* old = dataSet_;
        RemoveFreeNotification(old);
        old->RemoveDataSource(this);
    }
    dataSet_ = dataSet;
    if (dataSet_ != nullptr) {
        FreeNotification(dataSet_);
        dataSet_->AddDataSource(this);
    }
    NotifyState();
}

void TDataSource::SetEnabled(bool value) {
    if (enabled_ == value) return;
    enabled_ = value;
    NotifyState();
}

void TDataSource::Edit() {
    // The browse state implies a dataset, because NotifyState gives dsInactive without one.
    if (AutoEdit && state_ == dsBrowse) dataSet_->Edit();
}

bool TDataSource::IsLinkedTo(TDataSet* dataSet) const {
    // Walks the masters upward; a chain longer than any real one is a circle
    // already.
    int guard = 0;
    while (dataSet != nullptr && guard++ < 1000) {
        const TDataSource* master = dataSet->GetDataSource();
        if (master == nullptr) return false;
        if (master == this) return true;
        dataSet = master->DataSet();
    }
    // Still non-null means the step limit ran out, which counts as linked; a chain that ended at a
    // null dataset gives false.
    return dataSet != nullptr;
}

void TDataSource::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation == opRemove && component == dataSet_) {
        // The dataset is going away itself, so the pointer is just dropped, without the
        // RemoveDataSource call that SetDataSet makes.
        dataSet_ = nullptr;
        NotifyState();
    }
}

void TDataSource::AddDataLink(TDataLink* link) {
    links_.push_back(link);
    link->dataSource_ = this;
    // Comes before UpdateState, so the dataset has taken the new link's buffer demand into account
    // when the link places its window.
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
    link->UpdateState();
}

void TDataSource::RemoveDataLink(TDataLink* link) {
    links_.erase(std::remove(links_.begin(), links_.end(), link), links_.end());
    link->dataSource_ = nullptr;
    link->UpdateState();
    // Runs after the link has left the list, so its demand no longer counts.
    if (dataSet_ != nullptr) dataSet_->UpdateBufferCount();
}

void TDataSource::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        NotifyState();
        return;
    }
    if (state_ == dsInactive) return;
    // A link's answer may detach or free other links. The copy keeps the walk valid, and the
    // search in links_ skips those gone before they are touched.
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->DataEvent(event, info);
    }
    switch (event) {
        case deFieldChange:
            if (OnDataChange) OnDataChange(this, reinterpret_cast<TField*>(info));
            break;
        case deRecordChange:
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange:
            if (OnDataChange) OnDataChange(this, nullptr);
            break;
        case deUpdateRecord:
            if (OnUpdateData) OnUpdateData(this);
            break;
        default:
            break;
    }
}

void TDataSource::NotifyState() {
    SetState(enabled_ && dataSet_ != nullptr ? dataSet_->State() : dsInactive);
}

void TDataSource::SetState(TDataSetState value) {
    if (state_ == value) return;
    state_ = value;
    const std::vector<TDataLink*> links = links_;
    for (TDataLink* link : links) {
        if (std::find(links_.begin(), links_.end(), link) != links_.end()) link->UpdateState();
    }
    if (OnStateChange) OnStateChange(this);
}

// ---- TDataLink ----------------------------------------------------------------

TDataLink::~TDataLink() {
    if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
}

void TDataLink::SetDataSource(TDataSource* source) {
    if (source == dataSource_) return;
    if (dataSource_ != nullptr) dataSource_->RemoveDataLink(this);
    if (source != nullptr) source->AddDataLink(this);
}

TDataSet* TDataLink::DataSet() const {
    return dataSource_ == nullptr ? nullptr : dataSource_->DataSet();
}

void TDataLink::SetBufferCount(int value) {
    if (value < 1) value = 1;
    if (bufferCount_ == value) return;
    bufferCount_ = value;
    if (active_) {
        // Fits the window to the new size first; the second call fits it again to the buffers and
        // active record the dataset has afterwards.
        UpdateRange();
        DataSet()->UpdateBufferCount();
        UpdateRange();
    }
}

int TDataLink::ActiveRecord() const {
    if (dataSource_->State() == dsSetKey) return 0;
    return dataSource_->DataSet()->ActiveRecord() - firstRecord_;
}

void TDataLink::SetActiveRecord(int value) {
    if (dataSource_->State() != dsSetKey) dataSource_->DataSet()->activeRecord_ = value + firstRecord_;
}

int TDataLink::RecordCount() const {
    if (dataSource_->State() == dsSetKey) return 1;
    // With 10 buffered records, a window from 7 and a size of 5, the answer is min(3, 5) = 3.
    return std::min(dataSource_->DataSet()->BufferedRecordCount() - firstRecord_, bufferCount_);
}

bool TDataLink::Bof() const {
    return DataSet()->Bof();
}

bool TDataLink::Eof() const {
    return DataSet()->Eof();
}

bool TDataLink::Edit() {
    if (!ReadOnly && dataSource_ != nullptr) dataSource_->Edit();
    return editing_;
}

void TDataLink::UpdateRecord() {
    // While this is set, DataEvent holds back RecordChanged, so the control is not refreshed by
    // the field change its own UpdateData causes. It is reset on an exception too, or the link
    // would stay deaf to record changes.
    updating_ = true;
    try {
        UpdateData();
    } catch (...) {
        updating_ = false;
        throw;
    }
    updating_ = false;
}

void TDataLink::UpdateState() {
    // Active is settled before editing, so EditingChanged finds Active() up to date.
    SetActive(dataSource_ != nullptr && dataSource_->State() != dsInactive);
    const TDataSetState state = dataSource_ == nullptr ? dsInactive : dataSource_->State();
    SetEditing(state == dsEdit || state == dsInsert || state == dsSetKey);
}

void TDataLink::SetActive(bool value) {
    if (active_ == value) return;
    active_ = value;
    if (value) {
        UpdateRange();
    } else {
        firstRecord_ = 0;
    }
    ActiveChanged();
}

void TDataLink::SetEditing(bool value) {
    if (editing_ == value) return;
    editing_ = value;
    EditingChanged();
}

void TDataLink::UpdateRange() {
    TDataSet* dataSet = DataSet();
    const int active = dataSet->ActiveRecord();
    // Keeps the active record inside the window and the window inside the buffers. With size 5, 10
    // buffers and active record 7, the start must lie in 3 to 5: a start of 0 becomes 3. A start
    // of 9 becomes 5, and the last step moves it to 4, one record nearer to having the active one
    // at the bottom.
    const int min = std::max(0, active - bufferCount_ + 1);
    int max = std::max(0, dataSet->BufferCount() - bufferCount_);
    if (max > active) max = active;
    if (firstRecord_ < min) firstRecord_ = min;
    if (firstRecord_ > max) firstRecord_ = max;
    if (firstRecord_ != 0 && active - firstRecord_ < bufferCount_ - 1) --firstRecord_;
}

void TDataLink::DataEvent(TDataEvent event, intptr_t info) {
    if (event == deUpdateState) {
        UpdateState();
        return;
    }
    if (event == deDisabledStateChange) {
        if (info != 0) {
            UpdateState();
        } else {
            SetActive(false);
        }
        DisabledStateChanged(info != 0);
        return;
    }
    if (!active_) return;
    switch (event) {
        case deFieldChange:
        case deRecordChange:
            if (!updating_) RecordChanged(reinterpret_cast<TField*>(info));
            break;
        case deDataSetChange:
        case deDataSetScroll:
        case deLayoutChange: {
            int count = 0;
            if (dataSource_->State() != dsSetKey) {
                const int active = DataSet()->ActiveRecord();
                // Here info is how far the ring moved. With a start of 3, size 5 and info -1, the
                // window covers 2 to 6; active record 7 lies one past it, so count is 1 and the
                // start is 3 again. DataSetScrolled gets that count, the rows the window itself
                // had to shift.
                const int first = firstRecord_ + static_cast<int>(info);
                const int last = first + bufferCount_ - 1;
                if (active > last) {
                    count = active - last;
                } else if (active < first) {
                    count = active - first;
                }
                firstRecord_ = first + count;
            }
            if (event == deDataSetChange) {
                DataSetChanged();
            } else if (event == deDataSetScroll) {
                DataSetScrolled(count);
            } else {
                LayoutChanged();
            }
            break;
        }
        case deUpdateRecord: UpdateRecord(); break;
        case deCheckBrowseMode: CheckBrowseMode(); break;
        case deFocusControl: FocusControl(reinterpret_cast<TField*>(info)); break;
        default: break;
    }
}

// ---- TMasterDataLink -------------------------------------------------------------

TMasterDataLink::TMasterDataLink(TDataSet* detail) : detail_(detail) {}

void TMasterDataLink::SetFieldNames(const AnsiString& names) {
    if (fieldNames_ == names) return;
    fieldNames_ = names;
    ActiveChanged();
}

void TMasterDataLink::ActiveChanged() {
    // Emptied before the lookup, so an inactive link keeps no pointers to the master's fields, and
    // one whose lookup raises is left with none.
    fields_.clear();
    if (Active()) {
        try {
            DataSet()->GetFieldList(fields_, fieldNames_);
        } catch (...) {
            fields_.clear();
            throw;
        }
    }
    // A detail that is closed or being destroyed gets neither event, though the field list above
    // is still brought up to date.
    if (!detail_->Active() || (detail_->ComponentState() & csDestroying) != 0) return;
    if (Active() && !fields_.empty()) {
        if (OnMasterChange) OnMasterChange(this);
    } else if (OnMasterDisable) {
        OnMasterDisable(this);
    }
}

void TMasterDataLink::CheckBrowseMode() {
    if (detail_->Active()) detail_->CheckBrowseMode();
}

void TMasterDataLink::LayoutChanged() {
    // A new layout may have changed the master's fields, so they are looked up by name again.
    ActiveChanged();
}

void TMasterDataLink::RecordChanged(TField* field) {
    if (DataSource()->State() == dsSetKey || !detail_->Active() || fields_.empty()) return;
    // A null field stands for the whole record and passes; a single field counts when it is one of
    // the link fields.
    if (field != nullptr && std::find(fields_.begin(), fields_.end(), field) == fields_.end()) return;
    if (OnMasterChange) OnMasterChange(this);
}

}  // namespace db
