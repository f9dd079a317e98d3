/*
 * Creates the handle tables once and empties them in dependency order at exit. Two separate once
 * flags let AtExit be registered twice, and the later registration runs first.
 */
#include "engine/access/interface_lifetime.h"

#include <cstdlib>
#include <mutex>

#include "engine/access/statement_list.h"
#include "engine/language/session_list.h"
#include "engine/sql/cursor.h"

namespace zad {

namespace {

void AtExit() {
    ShutdownHandleInterface();
}

}  // namespace

void StartHandleInterface() {
    static std::once_flag once;
    std::call_once(once, [] {
        SessionList();
        TZadCursorTable::Get(1);
        StatementList();
        std::atexit(AtExit);
    });
}

void NoteDatabaseOpened() {
    static std::once_flag once;
    std::call_once(once, [] { std::atexit(AtExit); });
}

void ShutdownHandleInterface() {
    StatementList().Clear();
    TZadCursorTable::Shutdown();
    // Session numbers start at 1 and include kMaxSessions.
    for (int32_t n = 1; n <= kMaxSessions; ++n) SessionList().Remove(n);
}

}  // namespace zad
