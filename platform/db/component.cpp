#include "platform/db/component.h"

#include <algorithm>

#include "platform/rtl/ansi_text.h"

namespace db {
namespace {

void Erase(std::vector<TComponent*>& list, TComponent* item) {
    list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

}  // namespace

TComponent::TComponent(TComponent* owner) : TComponent(owner, TSiblingNews::heard) {}

TComponent::TComponent(TComponent* owner, TSiblingNews siblingNews)
    : owner_(nullptr), siblingNews_(siblingNews) {
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    Destroying();
    // Those that asked to hear of this one forget it; each answer may change
    // the list, so it is walked from a copy.
    while (!freeNotifies_.empty()) {
        TComponent* other = freeNotifies_.back();
        freeNotifies_.pop_back();
        Erase(other->freeNotifies_, this);
        other->Notification(this, opRemove);
    }
    while (!components_.empty()) {
        TComponent* child = components_.back();
        delete child;
    }
    if (owner_ != nullptr) owner_->RemoveComponent(this);
}

void TComponent::SetName(const AnsiString& name) {
    name_ = name;
}

TComponent* TComponent::FindComponent(const AnsiString& name) const {
    if (name.empty()) return nullptr;
    for (TComponent* component : components_) {
        if (rtl::AnsiSameText(component->Name(), name)) return component;
    }
    return nullptr;
}

void TComponent::Loaded() {
    state_ &= static_cast<TComponentState>(~csLoading);
}

void TComponent::FreeNotification(TComponent* component) {
    if (component == nullptr || component == this) return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), component) == freeNotifies_.end()) {
        freeNotifies_.push_back(component);
    }
    if (std::find(component->freeNotifies_.begin(), component->freeNotifies_.end(), this) ==
        component->freeNotifies_.end()) {
        component->freeNotifies_.push_back(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (component == nullptr) return;
    Erase(freeNotifies_, component);
    Erase(component->freeNotifies_, this);
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    if (operation == opRemove) Erase(freeNotifies_, component);
    // An answer may free components of this one: walk a copy and skip those
    // gone meanwhile. Those that ignore their siblings are not in the list.
    const std::vector<TComponent*> children = listeners_;
    const uint64_t changes = components_changes_;
    for (TComponent* child : children) {
        // Only while the list stays unchanged is every child still in it;
        // searching it for each child would cost a dataset of a hundred
        // fields a million steps to make them.
        if (components_changes_ == changes ||
            std::find(components_.begin(), components_.end(), child) != components_.end()) {
            child->Notification(component, operation);
        }
    }
}

void TComponent::InsertComponent(TComponent* component) {
    const bool passesNewsOn = HearsSiblings();
    components_.push_back(component);
    ++components_changes_;
    if (component->HearsSiblings()) listeners_.push_back(component);
    component->owner_ = this;
    // Its first component makes one that ignores its siblings hear them, to
    // pass the news on.
    if (!passesNewsOn && owner_ != nullptr) owner_->ListListeners();
    Notification(component, opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    Notification(component, opRemove);
    const bool passedNewsOn = HearsSiblings();
    Erase(components_, component);
    Erase(listeners_, component);
    ++components_changes_;
    component->owner_ = nullptr;
    if (passedNewsOn && !HearsSiblings() && owner_ != nullptr) owner_->ListListeners();
}

void TComponent::ListListeners() {
    listeners_.clear();
    for (TComponent* component : components_) {
        if (component->HearsSiblings()) listeners_.push_back(component);
    }
}

}  // namespace db
