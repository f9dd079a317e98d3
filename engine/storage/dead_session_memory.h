#pragma once
// The sessions found dead, remembered by their ids.
//
// A session that dies holding several tables leaves an entry in each of
// their lock files. A session waiting for a table lock sweeps the dead only
// once its wait runs out (TZadLockFile::LockTable), but once one sweep has
// found a session dead, that session is known dead in every other lock file
// too: a wait that finds one of its entries there sweeps at once. So a
// survivor waits out the time-out once for a dead session, not once per
// table it held.
//
// The memory only decides when to sweep early; whether an entry is dead is
// always decided by its life sign. A live session that happened to draw a
// remembered id costs one sweep that finds nothing.
//
// Thread-safe: the sessions of a process share one memory
// (ProcessDeadSessions) unless a lock file is given another.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <utility>

namespace zad {

class TZadDeadSessionMemory {
public:
    // The oldest ids are dropped beyond this many.
    static constexpr size_t kCapacity = 64;

    TZadDeadSessionMemory() = default;
    TZadDeadSessionMemory(const TZadDeadSessionMemory&) = delete;
    TZadDeadSessionMemory& operator=(const TZadDeadSessionMemory&) = delete;

    // An entry with these ids was found dead.
    void Remember(uint32_t sessionId, uint32_t secondId);
    // Whether an entry with these ids was found dead.
    bool IsKnownDead(uint32_t sessionId, uint32_t secondId) const;
    bool IsEmpty() const;
    void Clear();

private:
    mutable std::mutex mutex_;
    std::deque<std::pair<uint32_t, uint32_t>> ids_;
};

// The memory every lock file of the process uses by default.
TZadDeadSessionMemory& ProcessDeadSessions();

}  // namespace zad
