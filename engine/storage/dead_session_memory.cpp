/*
 * Keeps a bounded first-in, first-out list of id pairs behind one mutex, held for the whole of
 * each method, so an answer can be outdated by the time the caller acts on it.
 */
#include "engine/storage/dead_session_memory.h"

#include <algorithm>

namespace zad {

void TZadDeadSessionMemory::Remember(uint32_t sessionId, uint32_t secondId) {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::pair<uint32_t, uint32_t> ids{sessionId, secondId};
    // A repeated pair keeps its old place in the queue; remembering it again does not postpone its
    // removal.
    if (std::find(ids_.begin(), ids_.end(), ids) != ids_.end()) return;
    ids_.push_back(ids);
    // Each call adds at most one pair, so one pop is enough: the 65th distinct pair pushes out the
    // first.
    if (ids_.size() > kCapacity) ids_.pop_front();
}

bool TZadDeadSessionMemory::IsKnownDead(uint32_t sessionId, uint32_t secondId) const {
    const std::lock_guard<std::mutex> lock(mutex_);
    const std::pair<uint32_t, uint32_t> ids{sessionId, secondId};
    return std::find(ids_.begin(), ids_.end(), ids) != ids_.end();
}

bool TZadDeadSessionMemory::IsEmpty() const {
    const std::lock_guard<std::mutex> lock(mutex_);
    return ids_.empty();
}

void TZadDeadSessionMemory::Clear() {
    const std::lock_guard<std::mutex> lock(mutex_);
    ids_.clear();
}

TZadDeadSessionMemory& ProcessDeadSessions() {
    // Never destroyed: lock files may close during the process's exit.
    static auto* const memory = new TZadDeadSessionMemory;
    return *memory;
}

}  // namespace zad
