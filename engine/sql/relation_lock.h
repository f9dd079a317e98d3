#pragma once
// A relation's read or write lock for the length of a scope: taken when the
// scope begins, given back when it ends (also when an exception passes) or
// at End, unless taking it failed.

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
        if (result_ < 0 || ended_) return;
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

    // Gives the lock back now, with the answer of the work it held: work
    // that succeeded answers the failure of a write bracket's end (its
    // flush: what the work wrote did not reach the files).
    // REQUIRES: Held().
    template <class T>
    T End(T answer) {
        ended_ = true;
        if (kind_ == TKind::kRead) {
            relation_.EndRead();
            return answer;
        }
        const int16_t ended = relation_.EndWrite();
        return answer >= 0 && ended < 0 ? static_cast<T>(ended) : answer;
    }

private:
    TZadRelation& relation_;
    TKind kind_;
    int16_t result_;
    bool ended_ = false;
};

}  // namespace zad
