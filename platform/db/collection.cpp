/*
 * Holds items in list order and finds them by ID or by name. Changes funnel into Changed, which
 * calls Update at once or, inside a bracket, leaves a mark that the outermost EndUpdate turns into
 * one call. The counter listChanges_ moves regardless of brackets, and the name search compares it
 * with the value of its last build to tell whether the cached names still hold. The flag
 * idsAscending_ decides whether FindItemID may search by halves.
 */
#include "platform/db/collection.h"

#include <algorithm>

#include "platform/db/db_messages.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/format.h"

namespace db {

TCollectionItem::TCollectionItem(TCollection* collection) : collection_(collection) {
    // The ID is drawn at construction, not when the item joins the list, so the order of adding
    // can differ from the order of IDs.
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

void TCollectionItem::Renamed() {
    if (collection_ != nullptr) ++collection_->listChanges_;
}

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
    if (idsAscending_) {
        const auto it = std::lower_bound(items_.begin(), items_.end(), id,
                                         [](const std::unique_ptr<TCollectionItem>& item,
                                            int wanted) { return item->ID() < wanted; });
        return it != items_.end() && (*it)->ID() == id ? it->get() : nullptr;
    }
    for (const auto& item : items_) {
        if (item->ID() == id) return item.get();
    }
    return nullptr;
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    // From the back: a collection is cleared last item first.
    for (size_t i = items_.size(); i-- > 0;) {
        if (items_[i].get() == item) return static_cast<int>(i);
    }
    return -1;
}

TCollectionItem* TCollection::AddItem(std::unique_ptr<TCollectionItem> item) {
    TCollectionItem* raw = item.get();
    raw->collection_ = this;
    // With IDs 0 and 2 listed, adding the item with ID 1 finds 2 >= 1 and turns the search by
    // halves off.
    if (!items_.empty() && items_.back()->ID() >= raw->ID()) idsAscending_ = false;
    items_.push_back(std::move(item));
    ++listChanges_;
    Added(raw);
    Changed(nullptr);
    return raw;
}

void TCollection::Delete(int index) {
    // Raises for a bad index before anything changes; Deleting then still finds the item in the
    // list.
    TCollectionItem* item = Item(index);
    Deleting(item);
    // The item leaves the list before it is freed, so whatever its
    // destructor asks of the collection no longer finds it.
    std::unique_ptr<TCollectionItem> owned = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    ++listChanges_;
    // An empty list is in order again; nextId_ runs on, so later IDs stay above the earlier ones.
    if (items_.empty()) idsAscending_ = true;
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
    // Called for the range checks alone, before the list is touched.
    Item(from);
    Item(to);
    auto item = std::move(items_[static_cast<size_t>(from)]);
    items_.erase(items_.begin() + from);
    // The place counts after the removal: moving 0 to 2 in A, B, C gives B, C, A.
    items_.insert(items_.begin() + to, std::move(item));
    ++listChanges_;
    if (from != to) idsAscending_ = false;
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
    // Must precede Changed, so that a name search made from within Update already sees the new
    // name.
    Renamed();
    Changed();
}

TNamedItem* TDefCollection::FindNamed(const AnsiString& name) const {
    const int index = IndexOfName(name);
    return index < 0 ? nullptr : static_cast<TNamedItem*>(Item(index));
}

int TDefCollection::IndexOfName(const AnsiString& name) const {
    if (!names_.Valid() || nameListChanges_ != ListChanges()) {
        names_.Reset();
        for (int i = 0; i < Count(); ++i) {
            names_.Add(static_cast<const TNamedItem*>(Item(i))->Name(), i);
        }
        nameListChanges_ = ListChanges();
    }
    return names_.Find(name);
}

void TDefCollection::Update(TCollectionItem*) {
    updated_ = false;
}

}  // namespace db
