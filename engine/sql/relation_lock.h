#pragma once
// A relation's read or write lock for the length of a scope: taken when the
// scope begins, given back when it ends (also when an exception passes),
// unless taking it failed.

#include <cstdint>

#include "engine/language/relation.h"

namespace zad {

class TRelationLock {
public:
    enum class TKind { kRead, kWrite };

    TRelationLock(TZadRelation& relation, TKind kind)
        : relation_(relation),
          kind_(kind),
          result_(kind == TKind::kRead ? relation.BeginRead() : relation.BeginWrite()) {}
    ~TRelationLock() {
        if (result_ < 0) return;
        if (kind_ == TKind::kRead) {
            relation_.EndRead();
        } else {
            relation_.EndWrite();
        }
    }
    TRelationLock(const TRelationLock&) = delete;
    TRelationLock& operator=(const TRelationLock&) = delete;

    // 0 (or above) when the lock is held, else the failure of taking it.
    int16_t Result() const { return result_ < 0 ? result_ : int16_t{0}; }
    bool Held() const { return result_ >= 0; }

private:
    TZadRelation& relation_;
    TKind kind_;
    int16_t result_;
};

}  // namespace zad
