/*
 * Holds two dataset pointers it does not own. Each setter asks its dataset for free notification,
 * and Notification clears a pointer when its dataset is removed, so neither is left dangling.
 */
#include "engine/access/zad_batch_move.h"

namespace dac {

TZadBatchMove::TZadBatchMove(db::TComponent* owner) : TComponent(owner) {}

TZadBatchMove::~TZadBatchMove() {
    Destroying();
    SetZadDataSet(nullptr);
    SetDataSet(nullptr);
}

void TZadBatchMove::SetZadDataSet(TZadDataSet* dataSet) {
    if (zadDataSet_ == dataSet) return;
    // Both pointers may name one dataset; the request is withdrawn only when the other pointer
    // does not need it.
    if (zadDataSet_ != nullptr && zadDataSet_ != dataSet_) zadDataSet_->RemoveFreeNotification(this);
    zadDataSet_ = dataSet;
    if (dataSet != nullptr) dataSet->FreeNotification(this);
}

void TZadBatchMove::SetDataSet(db::TDataSet* dataSet) {
    if (dataSet_ == dataSet) return;
    if (dataSet_ != nullptr && dataSet_ != zadDataSet_) dataSet_->RemoveFreeNotification(this);
    dataSet_ = dataSet;
    if (dataSet != nullptr) dataSet->FreeNotification(this);
}

void TZadBatchMove::Notification(db::TComponent* component, db::TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != db::opRemove) return;
    if (component == zadDataSet_) zadDataSet_ = nullptr;
    if (component == dataSet_) dataSet_ = nullptr;
}

}  // namespace dac
