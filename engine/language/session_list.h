#pragma once
// Sessions of the engine and the process's list of them.
//
// A session holds one open database and its services record; the local and
// the remote session derive from TZadSession. The list numbers sessions by
// their slot: the session in slot n has the number n, 1..100.
//
// Sessions are made and used from several threads: every operation of the
// list holds the list's lock (re-entrant) for its whole run. A session handed
// out by GetSession stays valid until it is removed; the caller makes sure it
// is not removed while it uses it.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/critical_section.h"

namespace zad {

constexpr int32_t kMaxSessions = 100;

class TZadSession {
public:
    TZadSession() = default;
    virtual ~TZadSession() = default;
    TZadSession(const TZadSession&) = delete;
    TZadSession& operator=(const TZadSession&) = delete;

    // True while a database is open.
    virtual bool IsOpen() = 0;
    // Creates the session's services record for the number; the number or a
    // negative engine code.
    virtual int16_t Open(int16_t sessionNumber) = 0;
    // Closes and frees everything the session holds.
    virtual void Close() = 0;
};

class TSessionList {
public:
    TSessionList() = default;
    // Closes and frees every session.
    ~TSessionList();
    TSessionList(const TSessionList&) = delete;
    TSessionList& operator=(const TSessionList&) = delete;

    // Takes the session into the first empty slot, or appends it while fewer
    // than 100 slots exist; its number. -1 when the list is full: the
    // session then stays with the caller.
    int32_t Add(std::unique_ptr<TZadSession>&& session);
    // Closes session n and frees it, emptying its slot; nothing when there is
    // no session n.
    void Remove(int32_t n);
    bool Exists(int32_t n);
    // None when there is no session n.
    TZadSession* GetSession(int32_t n);
    // Session n exists and has a database open.
    bool IsSessionOpen(int32_t n);

private:
    TzfCriticalSection lock_;
    // Slot n - 1 holds session n; removed sessions leave nullptr.
    std::vector<std::unique_ptr<TZadSession>> sessions_;
};

// The process's list: made on first use, freed at exit.
TSessionList& SessionList();

bool SessionExists(int32_t n);
TZadSession* GetSession(int32_t n);
bool SessionIsOpen(int32_t n);

}  // namespace zad
