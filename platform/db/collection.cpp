#include "platform/db/collection.h"

#include <algorithm>

#include "platform/db/db_messages.h"
#include "platform/rtl/ansi_text.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace db {

TCollectionItem::TCollectionItem(TCollection* collection) : collection_(collection) {
    if (collection != nullptr) id_ = collection->nextId_++;
}

TCollectionItem::~TCollectionItem() = default;

int TCollectionItem::Index() const {
    return collection_ == nullptr ? -1 : collection_->IndexOf(this);
}

AnsiString TCollectionItem::DisplayName() const {
    return {};
}

void TCollectionItem::Assign(const TCollectionItem&) {}

void TCollectionItem::Changed(bool allItems) {
    if (collection_ != nullptr) collection_->Changed(allItems ? nullptr : this);
}

TCollection::~TCollection() = default;

TCollectionItem* TCollection::Item(int index) const {
    if (index < 0 || index >= Count()) {
        throw rtl::EListError(rtl::Format(kSListIndexError, {index}));
    }
    return items_[static_cast<size_t>(index)].get();
}

TCollectionItem* TCollection::FindItemID(int id) const {
    for (const auto& item : items_) {
        if (item->ID() == id) return item.get();
    }
    return nullptr;
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].get() == item) return static_cast<int>(i);
    }
    return -1;
}

TCollectionItem* TCollection::AddItem(std::unique_ptr<TCollectionItem> item) {
    TCollectionItem* raw = item.get();
    raw->collection_ = this;
    items_.push_back(std::move(item));
    Added(raw);
    Changed(nullptr);
    return raw;
}

void TCollection::Delete(int index) {
    TCollectionItem* item = Item(index);
    Deleting(item);
    // The item leaves the list before it is freed, so whatever its
    // destructor asks of the collection no longer finds it.
    std::unique_ptr<TCollectionItem> owned = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    owned.reset();
    Changed(nullptr);
}

void TCollection::Clear() {
    if (items_.empty()) return;
    BeginUpdate();
    while (!items_.empty()) Delete(Count() - 1);
    EndUpdate();
}

void TCollection::Move(int from, int to) {
    Item(from);
    Item(to);
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(item));
    Changed(nullptr);
}

void TCollection::BeginUpdate() {
    ++updateCount_;
}

void TCollection::EndUpdate() {
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0 && pendingChange_) {
        pendingChange_ = false;
        Update(nullptr);
    }
}

void TCollection::Update(TCollectionItem*) {}
void TCollection::Added(TCollectionItem*) {}
void TCollection::Deleting(TCollectionItem*) {}

void TCollection::Changed(TCollectionItem* item) {
    if (updateCount_ > 0) {
        pendingChange_ = true;
        return;
    }
    Update(item);
}

void TNamedItem::SetName(const AnsiString& name) {
    if (name_ == name) return;
    name_ = name;
    Changed();
}

TNamedItem* TDefCollection::FindNamed(const AnsiString& name) const {
    const int index = IndexOfName(name);
    return index < 0 ? nullptr : static_cast<TNamedItem*>(Item(index));
}

int TDefCollection::IndexOfName(const AnsiString& name) const {
    for (int i = 0; i < Count(); ++i) {
        const auto* item = static_cast<const TNamedItem*>(Item(i));
        if (rtl::AnsiSameText(item->Name(), name)) return i;
    }
    return -1;
}

void TDefCollection::Update(TCollectionItem*) {
    updated_ = false;
}

}  // namespace db
