#pragma once
// A connection component: the datasets that use a connection register with
// it, and it connects and disconnects with its four events around.

#include <functional>
#include <vector>

#include "platform/db/component.h"

namespace db {

class TDataSet;

class TCustomConnection : public TComponent {
public:
    using TNotifyEvent = std::function<void(TCustomConnection*)>;
    using TConnectChangeEvent = std::function<void(bool connecting)>;

    explicit TCustomConnection(TComponent* owner);
    ~TCustomConnection() override;

    bool Connected() { return GetConnected(); }
    // BeforeConnect, DoConnect, AfterConnect; BeforeDisconnect, the
    // clients' disconnect events, DoDisconnect, AfterDisconnect. While
    // loading, connecting is only remembered until Loaded().
    void SetConnected(bool value);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    // A client (a dataset, or any component with a change event) that uses
    // the connection; a dataset client is listed among DataSets.
    virtual void RegisterClient(TComponent* client, TConnectChangeEvent event = nullptr);
    virtual void UnRegisterClient(TComponent* client);
    int DataSetCount() const { return static_cast<int>(dataSets_.size()); }
    TDataSet* DataSets(int index) const { return dataSets_.at(static_cast<size_t>(index)); }
    int ClientCount() const { return static_cast<int>(clients_.size()); }

    void Loaded() override;

    TNotifyEvent BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    virtual void DoConnect() {}
    virtual void DoDisconnect() {}
    virtual bool GetConnected() { return false; }
    void SendConnectEvent(bool connecting);

private:
    struct Client {
        TComponent* client;
        TConnectChangeEvent event;
    };
    std::vector<Client> clients_;
    std::vector<TDataSet*> dataSets_;
    bool streamedConnected_ = false;
};

}  // namespace db
