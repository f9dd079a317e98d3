/*
 * Turns the numbers that callers pass as handles into a TRoute, which Dispatch then runs.
 * RouteToSession does the shared work: it looks the session up, tells local from remote and leaves
 * the route Bad when a check fails. The public functions first find the session number in their
 * kind of handle, go through it, and then attach the relation, cursor or statement to a local
 * route. RecordUnexpected is the way back for errors: it stores a message in the services of the
 * route's local session.
 */
#include "engine/access/handle_routing.h"

#include <typeinfo>

#include "engine/access/statement_list.h"
#include "engine/language/relation_list.h"
#include "engine/language/services.h"
#include "engine/sql/accessor.h"
#include "engine/sql/cursor.h"
#include "engine/sql/local_session.h"

namespace zad {

namespace {

constexpr int32_t kRemoteHandleBase = 256;

// A session that is neither local nor remote is nothing the interface can
// serve.
TRoute RouteToSession(int32_t number, bool needsOpen) {
    TRoute route;
    if (number < 1 || number > kMaxSessions) return route;
    TZadSession* session = GetSession(number);
    if (session == nullptr) return route;
    route.SessionNumber = static_cast<int16_t>(number);
    // Every handle call passes here: the local session (a final class) is
    // told by its type alone, without a dynamic_cast's search.
    if (typeid(*session) == typeid(TZadLocalSession)) {
        route.Kind = TRouteKind::Local;
        route.Session = static_cast<TZadLocalSession*>(session);
    } else if (auto* remote = dynamic_cast<IZadRemoteSession*>(session)) {
        route.Kind = TRouteKind::Remote;
        route.Remote = remote;
    }
    if (needsOpen && route.Kind != TRouteKind::Bad && !session->IsOpen())
        route.Kind = TRouteKind::Bad;
    return route;
}

// Handles of 256 and above name a remote session's object; only a
// connected remote session takes them.
TRoute RouteRemoteHandle(int32_t handle) {
    // Handle 515 gives 515 / 256 = 2, so session 2. The remainder is not checked here; the caller
    // forwards the whole handle and the remote session resolves it.
    TRoute route = RouteToSession(handle / kRemoteHandleBase, true);
    if (!route.IsRemote()) return TRoute{};
    return route;
}

}  // namespace

TRoute RouteSession(int32_t session) {
    return RouteToSession(session, false);
}

TRoute RouteRelation(int32_t handle) {
    if (handle <= 0 || handle > TRelationList::MaxValidHandle()) return TRoute{};
    TRoute route = RouteToSession(TRelationList::SessionOf(handle), true);
    // Leaves for remote routes, which need no relation, and for Bad ones alike.
    if (!route.IsLocal()) return route;
    const auto slot = static_cast<uint16_t>(TRelationList::RelationNumberOf(handle));
    TZadRelation* relation = TRelationList::Instance().GetRelation(handle);
    // The relation list and the session's own slot must name the same object, otherwise the handle
    // is stale.
    if (relation == nullptr || !TRelationList::Instance().IsValidHandle(handle) ||
        relation != route.Session->GetRelation(slot)) {
        return TRoute{};
    }
    route.Relation = relation;
    route.Slot = slot;
    return route;
}

TRoute RouteCursor(int32_t handle) {
    if (handle >= kRemoteHandleBase) return RouteRemoteHandle(handle);
    TZadCursor* cursor = TZadCursorTable::Get(handle);
    if (cursor == nullptr) return TRoute{};
    TRoute route = RouteToSession(cursor->Session().GetSessionNumber(), false);
    // The number alone is not enough: the session now listed under it must be the very object the
    // cursor was created on. The cast brings both pointers to one type for the comparison.
    if (!route.IsLocal() || static_cast<IZadLocalSession*>(route.Session) != &cursor->Session()) {
        return TRoute{};
    }
    route.Cursor = cursor;
    route.Slot = cursor->RelNo;
    route.Relation = cursor->Accessor().GetRelation();
    return route;
}

TRoute RouteStatement(int32_t handle) {
    if (handle >= kRemoteHandleBase) return RouteRemoteHandle(handle);
    TZadStatementEntry* entry = StatementList().Get(handle);
    if (entry == nullptr) return TRoute{};
    TRoute route = RouteToSession(entry->SessionNumber, false);
    if (!route.IsLocal()) return TRoute{};
    route.Statement = entry;
    return route;
}

void RecordUnexpected(const TRoute& route, std::string_view message) {
    if (route.Session == nullptr) return;
    TZadServices* services = route.Session->GetServices();
    if (services != nullptr) services->SetError(kZadMsgUnexpected, message);
}

}  // namespace zad
