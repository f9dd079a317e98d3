#pragma once
// Owned lists of items: field, index and parameter definitions and the
// engine's definition collections build on these.
//
// A collection owns its items. Every item gets an ID that is unique within
// its collection for the collection's whole life (IDs are never reused), so
// another object can bind to an item and find out that it is gone
// (FindItemID answers null). Changes are reported through Update(item) (null
// for "many"), held back between BeginUpdate and EndUpdate.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/db/name_index.h"
#include "platform/rtl/cp1252.h"

namespace db {

using rtl::AnsiString;

class TCollection;
class TComponent;

class TCollectionItem {
public:
    virtual ~TCollectionItem();
    TCollectionItem(const TCollectionItem&) = delete;
    TCollectionItem& operator=(const TCollectionItem&) = delete;

    TCollection* Collection() const { return collection_; }
    int ID() const { return id_; }
    int Index() const;
    virtual AnsiString DisplayName() const;
    // Copies what the two kinds share; the default copies nothing.
    virtual void Assign(const TCollectionItem& source);

protected:
    explicit TCollectionItem(TCollection* collection);
    // Reports a change of this item to its collection.
    void Changed(bool allItems = false);
    // Tells the collection that the item's name changed, before Changed.
    void Renamed();

private:
    friend class TCollection;
    TCollection* collection_;
    int id_ = 0;
};

class TCollection {
public:
    TCollection() = default;
    virtual ~TCollection();
    TCollection(const TCollection&) = delete;
    TCollection& operator=(const TCollection&) = delete;

    int Count() const { return static_cast<int>(items_.size()); }
    // Raises rtl::EListError outside 0 .. Count - 1.
    TCollectionItem* Item(int index) const;
    // A search by halves while the items stand in the order of their IDs
    // (as added, until a Move or an item added out of turn).
    TCollectionItem* FindItemID(int id) const;
    int IndexOf(const TCollectionItem* item) const;

    // Takes the item (made with this collection) into the list.
    TCollectionItem* AddItem(std::unique_ptr<TCollectionItem> item);
    void Delete(int index);
    void Clear();
    // Moves an item to another place.
    void Move(int from, int to);

    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return updateCount_; }

    // The owner reported to users (a dataset, a table component); may be null.
    virtual TComponent* Owner() const { return nullptr; }

    // Moves with every item added, deleted or moved and every named item
    // renamed, inside an update bracket too.
    uint64_t ListChanges() const { return listChanges_; }

protected:
    // A change of item (null: of the list); called at once outside an update
    // bracket, and once with null when the outermost bracket ends.
    virtual void Update(TCollectionItem* item);
    // Called when an item is added or about to go.
    virtual void Added(TCollectionItem* item);
    virtual void Deleting(TCollectionItem* item);
    void Changed(TCollectionItem* item);

private:
    friend class TCollectionItem;
    std::vector<std::unique_ptr<TCollectionItem>> items_;
    uint64_t listChanges_ = 0;
    bool idsAscending_ = true;
    int nextId_ = 0;
    int updateCount_ = 0;
    bool pendingChange_ = false;
};

// Items addressed by name (field, index and parameter definitions).
class TNamedItem : public TCollectionItem {
public:
    const AnsiString& Name() const { return name_; }
    virtual void SetName(const AnsiString& name);
    AnsiString DisplayName() const override { return name_; }

protected:
    using TCollectionItem::TCollectionItem;

private:
    AnsiString name_;
};

// A collection of named definitions with an Updated flag: the definitions
// are read from their source (a dataset, a table) when not updated.
class TDefCollection : public TCollection {
public:
    // The item of that name (without regard to case), or null.
    TNamedItem* FindNamed(const AnsiString& name) const;
    int IndexOfName(const AnsiString& name) const;
    bool Updated() const { return updated_; }
    void SetUpdated(bool updated) { updated_ = updated; }

protected:
    void Update(TCollectionItem* item) override;

private:
    bool updated_ = false;
    // The items' names as of nameListChanges_; built again on the first
    // search after the list or a name changed.
    mutable TNameIndex names_;
    mutable uint64_t nameListChanges_ = 0;
};

}  // namespace db
