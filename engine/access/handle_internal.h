#pragma once
// What the handle interface's call groups share.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "engine/access/handle_routing.h"

namespace zad {

class TZadLocalSession;

// Frees a local cursor as ZadFreeCursor does: a cursor on a temporary
// relation (a result) lets the session close its unused temporaries
// afterwards.
void FreeLocalCursor(int16_t cursor);
// Frees every cursor of the session.
void FreeSessionCursors(int16_t sessionNumber);
// Statements, then cursors, of the session.
void FreeSessionObjects(int16_t sessionNumber);

// The relation handle of a local session's slot.
int16_t RelationHandleOf(int16_t sessionNumber, int32_t slot);

// Out-records start as zeros: what nothing fills goes out as zeros.
inline void ZeroRecord(uint8_t* record, size_t size) {
    if (record != nullptr) std::memset(record, 0, size);
}

// The session's last error: the positive engine code and its argument.
void RecordError(TZadLocalSession& session, int16_t code, std::string_view argument);

// What the interface keeps beside a local cursor.
struct TCursorExtras {
    // A link cursor's owner cursor (ZadOpenLinkCursor): ZadInsert inserts a
    // detail of its record. 0 for other cursors.
    int16_t LinkMaster = 0;
    // The statement whose result the cursor reads (ZadOpenResultCursor).
    int16_t Statement = 0;
};
TCursorExtras& CursorExtras(int32_t cursor);

// A routed cursor call; a bad handle answers -101 (as int32 for the int32
// calls).
template <typename R, typename Local, typename Remote>
R OnCursor(int16_t cursor, Local&& local, Remote&& remote) {
    return Dispatch<R>(
        RouteCursor(cursor), static_cast<R>(kZadBadCursorHandle),
        [&](const TRoute& route) { return local(*route.Cursor, route); },
        std::forward<Remote>(remote));
}

}  // namespace zad
