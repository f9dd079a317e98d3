#pragma once
// The common base of engine objects that live in owning lists.
//
// An owning list frees its items through this base, so every class whose
// objects go into a TzfObjectList derives from TzfObject (directly or through
// TzfObjectList itself, which is one).

namespace zad {

class TzfObject {
public:
    TzfObject() = default;
    virtual ~TzfObject() = default;

protected:
    // Copying is for derived classes that clone themselves; a copy through the
    // base would slice.
    TzfObject(const TzfObject&) = default;
    TzfObject& operator=(const TzfObject&) = default;
};

// Base of engine objects that implement interfaces. Interfaces here are
// abstract classes without reference counting: the object's owner frees it,
// and asking for an interface is a dynamic_cast. The class adds nothing to
// TzfObject; it names the role so such objects can sit in owning lists.
class TzfObjectWithInterfaces : public TzfObject {};

}  // namespace zad
