/*
 * Gives an open relation a second identity and relays the inner relation's notifications to this
 * one's own clients. Open copies the layout from the inner relation, which must therefore be open
 * with its columns known. From construction to destruction the listener is registered there, and
 * news and questions arriving at it go on to the owner's client list.
 */
#include "engine/sql/virtual_relation.h"

#include <algorithm>
#include <vector>

namespace zad {

namespace {

constexpr std::string_view kListenerPrefix = "VirtualRelation_";

}  // namespace

TZadVirtualRelation::TZadVirtualRelation(TZadServices* services, TZadRelation& inner,
                                         std::string_view name)
    : TZadRelation(services), name_(name), inner_(inner) {
    inner_.AddClient(&listener_);
}

TZadVirtualRelation::~TZadVirtualRelation() {
    // Runs before listener_ is destroyed, so the inner relation is never left with a pointer to a
    // dead client.
    inner_.RemoveClient(&listener_);
}

int16_t TZadVirtualRelation::Open(int32_t) {
    // Columns count from 1. Definitions from an earlier Open are kept, while flags, RecordId
    // column and buffer are taken anew each time.
    if (GetColumnCount() == 0) {
        ClearColumnDefs();
        for (int32_t column = 1; column <= inner_.GetColumnCount(); ++column) {
            ColumnDefs.Add(inner_.GetColumnDef(column)->Clone());
        }
    }
    Flags = inner_.Flags;
    RecordIdColumn = inner_.RecordIdColumn;
    // A negative size would become a huge count in the cast, so it is raised to 0 first.
    RecordBuffer.assign(static_cast<size_t>(std::max(inner_.GetRecordSize(), 0)), 0);
    open_ = true;
    return 0;
}

int16_t TZadVirtualRelation::Close() {
    const int16_t result = TZadRelation::Close();
    if (result == 0) open_ = false;
    return result;
}

// ---- As the inner relation's client -------------------------------------------------

AnsiString TZadVirtualRelation::TListener::GetName() {
    return AnsiString(kListenerPrefix) + owner_.TableName;
}

void TZadVirtualRelation::TListener::RecordDeleted(int32_t recNo, int32_t second) {
    owner_.NotifyRecordDeleted(recNo, second);
}

void TZadVirtualRelation::TListener::RecordModified(int32_t recNo, int32_t second) {
    // Both numbers go on as they came; the clients are told from a copy of
    // the list, as every notification is.
    if (owner_.UpdateHoldCount > 0) return;
    std::vector<IRelationListener*> clients;
    // A client may leave the list while another is being told. With A, B and C listed, if A's
    // handler removes B, the search below no longer finds B and skips it, and C is still told. A
    // client added meanwhile is not in the copy and hears nothing.
    for (int32_t i = 0; i < owner_.GetClientCount(); ++i) clients.push_back(owner_.GetClient(i));
    for (IRelationListener* client : clients) {
        for (int32_t i = 0; i < owner_.GetClientCount(); ++i) {
            if (owner_.GetClient(i) == client) {
                client->RecordModified(recNo, second);
                break;
            }
        }
    }
}

void TZadVirtualRelation::TListener::DataChanged() {
    owner_.NotifyDataChanged();
}

void TZadVirtualRelation::TListener::TableEmptied() {
    owner_.NotifyEmptied();
}

void TZadVirtualRelation::TListener::CanDropIndex(int16_t index, bool& allowed) {
    // The loop does not stop at a refusal: later clients get the flag as the earlier ones left it.
    for (int32_t i = 0; i < owner_.GetClientCount(); ++i) {
        if (IRelationListener* client = owner_.GetClient(i)) client->CanDropIndex(index, allowed);
    }
}

void TZadVirtualRelation::TListener::IndexDropped(int16_t index) {
    owner_.NotifyIndexDropped(index);
}

bool TZadVirtualRelation::TListener::IsEditingRecord(int32_t recNo) {
    for (int32_t i = 0; i < owner_.GetClientCount(); ++i) {
        IRelationListener* client = owner_.GetClient(i);
        if (client != nullptr && client->IsEditingRecord(recNo)) return true;
    }
    return false;
}

TZadRelation& TZadVirtualRelation::Underlying(TZadRelation& relation) {
    TZadRelation* current = &relation;
    // Two nested virtual relations take two steps, and the third cast fails and ends the loop. The
    // bound keeps the walk finite; past 16 levels the result is itself still virtual.
    for (int depth = 0; depth < 16; ++depth) {
        auto* view = dynamic_cast<TZadVirtualRelation*>(current);
        if (view == nullptr) break;
        current = &view->Inner();
    }
    return *current;
}

}  // namespace zad
