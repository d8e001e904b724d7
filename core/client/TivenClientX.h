#pragma once

#include "client/ConnectionWatchDog.h"
#include "client/TivenClient.h"
#include "messages/MessageStoreDB.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"

#include <atomic>
#include <functional>
#include <string>

// The client that the application owns: the service client with the SQLite
// database and its stores, and the watchdog that keeps the connection alive.
class TivenClientX : public TivenClient {
public:
    TivenClientX();
    ~TivenClientX() override;

    using TivenClient::init;
    virtual bool init(uint64_t serviceId, TivenClient::Callback* callback, const std::string& databasePath,
                      const std::string& transfersDir);
    virtual bool openDatabase(const std::string& path);
    virtual void close();

    void shutdown() override;
    bool sendRegistrationUpdate(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                const std::vector<uint8_t>* extraData, bool flag) override;
    void removeContact(Contact* contact) override;
    bool sendMessage(Message* message) override;
    void leaveGroup(uint64_t groupId) override;
    void resetAccount() override;
    void onConnectionStateChanged() override;
    void onConnectionError(int32_t errorCode) override;

    void startServices(int32_t networkKind, bool allowLocalTransfer, const ProxySettings* proxy);
    void stopServices();
    void forceDisconnect();
    void restartConnection();
    void onNetworkConfigurationChanged(bool online);

    // Each marks the conversation read on the read thread and returns at once;
    // waitForReadWork waits for it.
    void markContactMessagesRead(Contact* contact);
    void markDeviceMessagesRead(Device* device);
    void markGroupMessagesRead(Group* group);
    void deleteMessage(Message* message, bool withTransferItem);
    void deleteMessagesOfContact(Contact* contact);
    void deleteMessagesOfGroup(Group* group);

    ConnectionWatchDog& watchdog() { return mWatchdog; }
    ClientDatabase& database() { return mDatabase; }
    MessageStoreDB& messageStore() { return mMessageStore; }
    TransferItemStoreDB& transferItemStore() { return mTransferItemStore; }
    bool isDatabaseOpen() const { return mDatabase.isOpen(); }
    // After a failed init: whether the database file was found damaged (not
    // merely unreadable or held by another program).
    bool isDatabaseDamaged() const { return mDatabaseDamaged; }
    // Called by the next init on its thread once the stored profile is read,
    // before the contacts, groups and devices; not when the database cannot
    // be opened or its profile read.
    void setProfileReadHook(std::function<void()> hook) { mProfileReadHook = std::move(hook); }

private:
    void noteDamage(const std::string& path);
    void markConversationRead(uint32_t range, uint64_t peerId);

    ConnectionWatchDog mWatchdog;
    // The message stores go after the database: its destruction points the
    // process-wide accessors back at the in-memory stores first.
    MessageStoreDB mMessageStore;
    TransferItemStoreDB mTransferItemStore;
    ClientDatabase mDatabase;
    std::atomic<bool> mServicesStarted{false};
    bool mShutDown = false;
    std::function<void()> mProfileReadHook;
    bool mDatabaseDamaged = false;
};
