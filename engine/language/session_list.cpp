/*
 * Keeps the process's sessions in numbered slots and closes each one before freeing it. The
 * methods call one another while holding the lock, which works only because it is re-entrant. The
 * free functions at the end forward to the single list.
 */
#include "engine/language/session_list.h"

#include <algorithm>
#include <mutex>

namespace zad {
namespace {

using TGuard = std::lock_guard<TzfCriticalSection>;

}  // namespace

TSessionList::~TSessionList() {
    TGuard guard(lock_);
    for (auto& session : sessions_) {
        if (session == nullptr) continue;
        session->Close();
        session.reset();
    }
}

int32_t TSessionList::Add(std::unique_ptr<TZadSession>&& session) {
    TGuard guard(lock_);
    // Reusing an emptied slot reuses its number: with slot index 2 empty, the new session becomes
    // number 3.
    const auto empty = std::find(sessions_.begin(), sessions_.end(), nullptr);
    if (empty != sessions_.end()) {
        *empty = std::move(session);
        return static_cast<int32_t>(empty - sessions_.begin()) + 1;
    }
    if (sessions_.size() >= static_cast<size_t>(kMaxSessions)) return -1;
    sessions_.push_back(std::move(session));
    return static_cast<int32_t>(sessions_.size());
}

void TSessionList::Remove(int32_t n) {
    TGuard guard(lock_);
    if (!Exists(n)) return;
    auto& session = sessions_[static_cast<size_t>(n - 1)];
    session->Close();
    // The slot stays in the vector, so later sessions keep their numbers.
    session.reset();
}

bool TSessionList::Exists(int32_t n) {
    TGuard guard(lock_);
    return n >= 1 && n <= static_cast<int32_t>(sessions_.size()) &&
           sessions_[static_cast<size_t>(n - 1)] != nullptr;
}

TZadSession* TSessionList::GetSession(int32_t n) {
    TGuard guard(lock_);
    return Exists(n) ? sessions_[static_cast<size_t>(n - 1)].get() : nullptr;
}

bool TSessionList::IsSessionOpen(int32_t n) {
    // Held across both steps, so that no other thread can remove the session between the lookup
    // and IsOpen.
    TGuard guard(lock_);
    TZadSession* session = GetSession(n);
    return session != nullptr && session->IsOpen();
}

TSessionList& SessionList() {
    static TSessionList list;
    return list;
}

bool SessionExists(int32_t n) {
    return SessionList().Exists(n);
}

TZadSession* GetSession(int32_t n) {
    return SessionList().GetSession(n);
}

bool SessionIsOpen(int32_t n) {
    return SessionList().IsSessionOpen(n);
}

}  // namespace zad
