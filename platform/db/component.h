#pragma once
// The base of every component: a name, an owner, the components it owns,
// and the notifications components send each other when one goes.
//
// Ownership: a component made with an owner is freed by it (its destructor
// frees the owned components, last first); one made without an owner is
// freed by whoever made it (or frees itself, as an auto-free database does).
// A component that is freed tells its owner, the owner's other components
// and every component that asked for it (FreeNotification) through
// Notification(this, opRemove), so none keeps a pointer to it. A component
// made as one that ignores its siblings (a field) hears of the others only
// what it asked for; the news of its owner's other components passes it by
// unless it owns components itself to pass the news on to.
//
// No property streaming: the loading flag exists for code that fills a
// component's properties before Loaded() runs its settle-down logic.

#include <cstdint>
#include <vector>

#include "platform/rtl/cp1252.h"

namespace db {

using rtl::AnsiString;

enum class TOperation : uint8_t { opInsert, opRemove };
using enum TOperation;

// Whether a component hears of its owner's other components being made or
// freed.
enum class TSiblingNews : uint8_t { heard, ignored };

enum TComponentStateFlag : uint8_t {
    csLoading = 1,
    csReading = 2,
    csDestroying = 4,
    csDesigning = 8,
};
using TComponentState = uint8_t;

class TComponent {
public:
    explicit TComponent(TComponent* owner);
    virtual ~TComponent();
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const AnsiString& Name() const { return name_; }
    virtual void SetName(const AnsiString& name);
    TComponent* Owner() const { return owner_; }
    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // The owned component of that name (without regard to case), or null.
    TComponent* FindComponent(const AnsiString& name) const;

    TComponentState ComponentState() const { return state_; }
    // Marks the component as being filled; Loaded() ends it.
    void BeginLoading() { state_ |= csLoading; }
    virtual void Loaded();

    // Asks that component to be told when this one goes, and this one when
    // that one goes.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Tells the component that another is inserted or goes. The default
    // forwards to the owned components.
    virtual void Notification(TComponent* component, TOperation operation);

protected:
    // A component that hears of other components only through
    // FreeNotification: a dataset's hundred fields would otherwise each be
    // told of every other field made and freed at each open and close.
    TComponent(TComponent* owner, TSiblingNews siblingNews);

    // Call at the start of a subclass's destructor that must act before the
    // base goes: sets csDestroying (idempotent).
    void Destroying() { state_ |= csDestroying; }

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    bool HearsSiblings() const {
        return siblingNews_ == TSiblingNews::heard || !components_.empty();
    }
    // Lists again those of the owned components that hear of the others.
    void ListListeners();

    AnsiString name_;
    TComponent* owner_;
    TSiblingNews siblingNews_;
    std::vector<TComponent*> components_;
    // The owned components that hear of the others, in the order of
    // components_.
    std::vector<TComponent*> listeners_;
    // Moves with every insertion into components_ and removal from it.
    uint64_t components_changes_ = 0;
    std::vector<TComponent*> freeNotifies_;
    TComponentState state_ = 0;
};

}  // namespace db
