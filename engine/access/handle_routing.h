#pragma once
// Routing: the one place where a handle becomes the session that serves it,
// either a local session in the process (with the relation, cursor or
// statement the handle names) or a remote session to forward to.
//
//   session n        the session list's slot n; none: bad
//   relation h       session (h >> 8) + 1 must exist and be open; remote:
//                    forward; local: the relation list must hold an open
//                    relation under h (0 < h <= MaxValidHandle)
//   cursor h         1..255: the cursor table's slot must be occupied
//                    (local); 256 and above: session h / 256, forwarded
//                    when it is a connected remote session, else bad
//   statement h      1..255: the statement list must hold it (local); 256
//                    and above as for cursors
//
// Anything else (0, negative, out of range, a freed session) is bad: the
// caller answers its own code for a bad handle (-105, -17, -101, -104).
//
// Dispatch runs a routed call and is where no exception passes: an
// exception from the engine or the remote session records engine error 123
// with its message as the session's last error and the call answers -102.

#include <cstdint>
#include <exception>
#include <string_view>

#include "engine/access/error_table.h"
#include "engine/access/remote_calls.h"

namespace zad {

class TZadCursor;
class TZadLocalSession;
class TZadRelation;
struct TZadStatementEntry;

enum class TRouteKind : uint8_t { Bad, Local, Remote };

struct TRoute {
    TRouteKind Kind = TRouteKind::Bad;
    int16_t SessionNumber = 0;
    // Local: the session, and what the handle names.
    TZadLocalSession* Session = nullptr;
    TZadRelation* Relation = nullptr;
    uint16_t Slot = 0;
    TZadCursor* Cursor = nullptr;
    TZadStatementEntry* Statement = nullptr;
    // Remote: the session to forward to.
    IZadRemoteSession* Remote = nullptr;

    bool IsLocal() const { return Kind == TRouteKind::Local; }
    bool IsRemote() const { return Kind == TRouteKind::Remote; }
};

TRoute RouteSession(int32_t session);
TRoute RouteRelation(int32_t handle);
TRoute RouteCursor(int32_t handle);
TRoute RouteStatement(int32_t handle);

// Records engine error 123 with the message as the last error of the
// route's session (nothing for a route without a local session).
void RecordUnexpected(const TRoute& route, std::string_view message);

// bad: badResult; local: local(route); remote: remote(*route.Remote). No
// exception leaves: it is recorded (RecordUnexpected) and -102 answered.
template <typename R, typename Local, typename Remote>
R Dispatch(const TRoute& route, R badResult, Local&& local, Remote&& remote) {
    try {
        switch (route.Kind) {
            case TRouteKind::Local:
                return static_cast<R>(local(route));
            case TRouteKind::Remote:
                return static_cast<R>(remote(*route.Remote));
            case TRouteKind::Bad:
                break;
        }
        return badResult;
    } catch (const std::exception& error) {
        RecordUnexpected(route, error.what());
    } catch (...) {
        RecordUnexpected(route, {});
    }
    return static_cast<R>(kZadEngineFault);
}

}  // namespace zad
