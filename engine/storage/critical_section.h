#pragma once
// The engine's lock for its shared structures (compound file, memory file
// system, engine tables, cursors). The thread that holds it may enter again;
// each Enter pairs with one Leave.

#include <mutex>

namespace zad {

class TzfCriticalSection {
public:
    TzfCriticalSection() = default;
    TzfCriticalSection(const TzfCriticalSection&) = delete;
    TzfCriticalSection& operator=(const TzfCriticalSection&) = delete;

    void Enter() { mutex_.lock(); }
    void Leave() { mutex_.unlock(); }
    // True when entered without waiting.
    bool TryEnter() { return mutex_.try_lock(); }

    // For std::lock_guard and std::unique_lock.
    void lock() { Enter(); }
    void unlock() { Leave(); }
    bool try_lock() { return TryEnter(); }

private:
    std::recursive_mutex mutex_;
};

}  // namespace zad
