/*
 * Switches a connection on and off between its before and after events and keeps the list of
 * clients to tell. SetConnected does nothing when the wanted state is the present one, and a
 * request made during loading is replayed by Loaded. Derived classes supply the real work in
 * DoConnect, DoDisconnect and GetConnected.
 */
#include "platform/db/connection.h"

#include <algorithm>

#include "platform/db/dataset.h"

namespace db {

TCustomConnection::TCustomConnection(TComponent* owner) : TComponent(owner) {}

TCustomConnection::~TCustomConnection() = default;

void TCustomConnection::SetConnected(bool value) {
    if ((ComponentState() & csLoading) != 0 && value) {
        streamedConnected_ = true;
        return;
    }
    if (value == GetConnected()) return;
    if (value) {
        if (BeforeConnect) BeforeConnect(this);
        DoConnect();
        SendConnectEvent(true);
        if (AfterConnect) AfterConnect(this);
    } else {
        if (BeforeDisconnect) BeforeDisconnect(this);
        // Clients hear of it before DoDisconnect runs, so they can still finish work that needs
        // the connection.
        SendConnectEvent(false);
        DoDisconnect();
        if (AfterDisconnect) AfterDisconnect(this);
    }
}

void TCustomConnection::RegisterClient(TComponent* client, TConnectChangeEvent event) {
    if (auto* dataSet = dynamic_cast<TDataSet*>(client)) {
        if (std::find(dataSets_.begin(), dataSets_.end(), dataSet) == dataSets_.end()) {
            dataSets_.push_back(dataSet);
        }
    }
    for (const Client& existing : clients_) {
        // A second registration keeps the first event; the new one is dropped.
        if (existing.client == client) return;
    }
    clients_.push_back({client, std::move(event)});
}

void TCustomConnection::UnRegisterClient(TComponent* client) {
    dataSets_.erase(std::remove(dataSets_.begin(), dataSets_.end(), client), dataSets_.end());
    clients_.erase(std::remove_if(clients_.begin(), clients_.end(),
                                  [client](const Client& c) { return c.client == client; }),
                   clients_.end());
}

void TCustomConnection::Loaded() {
    TComponent::Loaded();
    if (streamedConnected_) {
        // Cleared first, so a connect that raises is not tried again by a later Loaded.
        streamedConnected_ = false;
        SetConnected(true);
    }
}

void TCustomConnection::SendConnectEvent(bool connecting) {
    // A handler may unregister clients: walk a copy.
    const std::vector<Client> clients = clients_;
    for (const Client& client : clients) {
        if (client.event) client.event(connecting);
    }
}

}  // namespace db
