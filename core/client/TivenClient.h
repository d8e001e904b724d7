#pragma once

#include "client/EventQueue.h"
#include "messages/Message.h"
#include "messages/MessageEntity.h"
#include "net/ProxySettings.h"
#include "service/TivenClientConnection.h"
#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "stores/GroupInvitationToken.h"
#include "stores/Profile.h"
#include "streams/NonCopyable.h"
#include "transfer/TransferLocalServer.h"
#include "transfer/TransferQueue.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Event;
class TransferItem;

// The service client: the one object between the service connection, the local
// records and stores, the file transfer machinery and the application. The
// connection calls it on the service transport thread; it changes the records,
// queues outgoing events and reports every change through its Callback.
//
// It has no lock of its own: the stores, the event queue and the connection
// guard their own data.
class TivenClient : public TivenClientConnection::Callback,
                    public TransferQueue::Callback,
                    public TransferLocalServer::Callback,
                    public Message::ChangeListener,
                    public TransferQueue::ClientInfo,
                    public NonCopyable {
public:
    // What the client reports, on whichever thread produced the report.
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void onRegisterSuccess(bool success) = 0;
        virtual void onConnectionStateChanged() = 0;
        virtual void onConnectionError(int32_t errorCode) = 0;
        virtual void onConnectionIdle() = 0;
        virtual void onNewClientVersionAvailable(int32_t version) = 0;
        virtual void onClientInfoRequest() = 0;
        virtual void onDeviceJoinRequest(Device* device) = 0;
        virtual void onDeviceJoinSuccess(bool success) = 0;
        virtual void onDeviceUpdate(Device* device) = 0;
        virtual void onDeviceDetach(bool flag) = 0;
        virtual void onProfileUpdate() = 0;
        virtual void onContactRequest(Contact* contact) = 0;
        virtual void onContactRequestAck(Contact* contact) = 0;
        virtual void onContactUpdate(Contact* contact) = 0;
        virtual void onGroupCreated(Group* group) = 0;
        virtual void onGroupInvitationCreated(Group* group, const GroupInvitationToken& token) = 0;
        virtual void onGroupInvitation(const std::string& groupName, const std::string& anchorAddress, uint64_t groupId,
                                       const std::string& invitationId) = 0;
        virtual void onGroupInvitationInvalid(const std::string& invitationId, int32_t reason) = 0;
        virtual void onGroupUpdate(Group* group) = 0;
        virtual void onReceivedMessage(Message* message) = 0;
        virtual void onSentMessage(Message* message) = 0;
        virtual void onMessageStatusChange(Message* message) = 0;
        virtual void onTransferItemChange(TransferItem* item) = 0;
        virtual void onTransferItemFinished(TransferItem* item) = 0;
        virtual void onTransferItemProgress(TransferItem* item, float fraction, int32_t bytesPerSecond) = 0;
        virtual bool getTransferFilePath(TransferItem* item, std::string& path) = 0;
        // The database took no write for want of space (full), or took one
        // again; nothing received is acknowledged while it is full.
        virtual void onStorageFull(bool full) { (void)full; }
    };

    TivenClient();
    ~TivenClient() override;

    virtual bool init(uint64_t serviceId, const std::string& serverKeyHex, Callback* callback,
                      const std::string& transfersDir);
    virtual void shutdown();
    virtual bool setOption(const std::string& name, int32_t low, int32_t high);
    virtual bool sendRegistrationUpdate(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                        const std::vector<uint8_t>* extraData, bool flag);
    virtual void removeContact(Contact* contact);
    virtual bool sendMessage(Message* message);
    virtual bool sendEvent(Event* event);
    virtual void leaveGroup(uint64_t groupId);
    virtual void resetAccount();

    // Connection and account.
    bool connect(int32_t networkKind, bool allowLocalTransfer, const ProxySettings* proxy);
    void disconnect();
    bool isConnected();
    bool registerUser(const std::string& clientName, int32_t clientType, int32_t clientOs,
                      const std::vector<uint8_t>* extraData, bool flag, const std::string& userName,
                      const ProxySettings* proxy);
    bool registerDevice(const std::string& clientName, int32_t clientType, int32_t clientOs,
                        const std::vector<uint8_t>* extraData, bool flag, const std::string& joinAddress,
                        const ProxySettings* proxy);
    void cancelRegisterDevice();
    bool sendVersionQuery(uint8_t clientType, uint32_t buildNumber);
    bool sendJoinUserResponse(Device* device);
    bool detachDevice(Device* device, bool flag);
    void updateProfile(bool toAllContacts);
    bool checkIdle();

    // Contacts.
    bool addContact(const std::string& address);
    bool acceptContactRequest(Contact* contact);
    Message* sendContactCard(Contact* contact);
    Message* syncContactToOwnDevices(Contact* contact);

    // Groups.
    bool createGroup(const std::string& name, int32_t groupType, const std::vector<uint8_t>* image);
    bool createGroupInvitation(Group* group, int32_t role, const std::string& text);
    bool inviteToGroup(Group* group, const std::vector<std::string>& addresses);
    bool updateGroupMembers(Group* group, const std::vector<std::string>& addresses);
    bool joinGroupByInvitation(const std::string& invitationId);
    bool storeAndAcceptGroupInvitation(uint64_t groupId, const std::string& groupName, const std::string& anchorAddress,
                                       const std::string& invitationId);
    bool acceptGroupInvitation(Group* group, const std::string& invitationId);
    void completeGroupJoin(Group* group, const Group::MemberPtr& member);
    bool sendGroupLeave(Group* group);
    Message* sendGroupDescription(Group* group);
    bool updateGroup(Group* group);

    // Messages.
    void queueMessage(Message* message);
    Message* sendText(Contact* contact, const std::string& text);
    Message* sendText(Device* device, const std::string& text);
    Message* sendText(Group* group, const std::string& text);
    Message* sendFile(Contact* contact, const std::string& text, const std::string& path,
                      const std::string& fileName = std::string());
    Message* sendFile(Device* device, const std::string& text, const std::string& path,
                      const std::string& fileName = std::string());
    Message* sendFile(Group* group, const std::string& text, const std::string& path,
                      const std::string& fileName = std::string());
    Message* sendImage(Contact* contact, const std::string& text, const std::string& path,
                       const std::string& fileName = std::string(),
                       const std::vector<uint8_t>& preview = std::vector<uint8_t>());
    Message* sendImage(Device* device, const std::string& text, const std::string& path,
                       const std::string& fileName = std::string(),
                       const std::vector<uint8_t>& preview = std::vector<uint8_t>());
    Message* sendImage(Group* group, const std::string& text, const std::string& path,
                       const std::string& fileName = std::string(),
                       const std::vector<uint8_t>& preview = std::vector<uint8_t>());
    Message* sendContactForward(Contact* contact, const std::string& text, const Contact* forwarded);
    Message* sendContactForward(Device* device, const std::string& text, const Contact* forwarded);
    Message* sendContactForward(Group* group, const std::string& text, const Contact* forwarded);
    void setMessageRead(Message* message);
    // Returns once every marking read and every read receipt handed to the
    // read thread so far is done (sent, or given up for want of a connection).
    void waitForReadWork();

    Profile& profile() { return mProfile; }
    TivenClientConnection& connection() { return mConnection; }
    EventQueue& eventQueue() { return mEventQueue; }
    TransferQueue& transferQueue() { return mTransferQueue; }
    TransferLocalServer& localServer() { return mLocalServer; }
    Callback* callback() const { return mpCallback.load(); }
    // Between a successful init and shutdown.
    bool isInitialised() const { return mInitialised.load(); }
    uint64_t serviceId() const { return mServiceId; }
    const std::string& serviceHost() const { return mServiceHost; }

    // TivenClientConnection::Callback
    bool onRegisterStartAck(uint64_t sessionId) override;
    void onRegisterAck() override;
    void onConnectionStateChanged() override;
    void onConnectionError(int32_t errorCode) override;
    void onNewClientVersion(int32_t version) override;
    void onJoinUserRequest(uint64_t clientId, const std::vector<uint8_t>& publicKey, const std::string& name,
                           int32_t clientType, int32_t clientOs) override;
    void onJoinUserResponse(uint64_t userId, const std::vector<uint8_t>& ephemeralPublicKey,
                            const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered) override;
    void onClientDetach(bool flag) override;
    void onContactRequest(const std::string& address, uint64_t userId, const std::vector<uint8_t>& publicKey,
                          const std::string& name) override;
    void onContactRequestAck(const std::string& address, uint64_t userId, const std::vector<uint8_t>& publicKey,
                             const std::string& name, uint64_t createTime) override;
    void onGroupInvitation(uint64_t groupId, const std::string& groupName, int32_t groupType,
                           const std::string& anchorAddress) override;
    void onGroupInvitationAck(uint64_t groupId, uint64_t eventId, const std::string& memberAddress,
                              const std::vector<uint8_t>& memberPublicKey) override;
    void onGroupJoin(uint64_t groupId, const std::vector<uint8_t>& ephemeralPublicKey,
                     const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered) override;
    bool onGroupLeave(uint64_t groupId) override;
    void onGroupUpdateMembers(uint64_t groupId, const std::vector<Group::MemberPtr>& members) override;
    void onEventAck(int32_t eventType, uint64_t eventId, int32_t serverState,
                    const std::vector<uint8_t>& responseData) override;
    void onDeliverMessage(int32_t range, uint64_t groupId, uint64_t senderId, uint64_t itemId, uint64_t createTime,
                          bool readFlag, const std::vector<uint8_t>& body) override;
    void onMessageStatus(int32_t range, uint64_t receiverId, uint64_t itemId, uint8_t status) override;
    void onMessageSent(int32_t range, uint64_t targetId, uint64_t itemId, uint64_t createTime,
                       const std::vector<uint8_t>& body) override;
    void onTransferItemStatusRequest(uint64_t ownerUserId, uint64_t itemId, uint8_t provide) override;
    void onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability, uint8_t spare,
                                uint64_t holderClientId, uint8_t store, const NetworkAddress& address,
                                uint16_t port) override;
    void onRelayRequest(uint64_t userId, uint64_t clientId, const NetworkAddress& address, uint16_t flags) override;
    void onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData) override;
    void onRelayNak(uint64_t clientId, uint8_t reason) override;
    void onRegistrationUpdateRequest() override;
    void onUserClientsUpdate(const std::vector<std::shared_ptr<Device>>& devices) override;
    void onCommandsBegin() override;
    void onCommandsEnd() override;

    // TransferQueue::Callback and TransferLocalServer::Callback
    void onTransferItemChange(TransferItem* item) override;
    void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) override;
    void onTransferItemFinished(TransferItem* item) override;
    bool getTransferFilePath(TransferItem* item, std::string& path) override;

    // Message::ChangeListener
    void onMessageStateChanged(Message* message) override;

    // TransferQueue::ClientInfo
    int getNetworkKind() override { return mNetworkKind.load(); }
    TransferLocalServer* getLocalServer() override { return &mLocalServer; }
    ProxySettings* getProxySettings() override;
    // The permission the services were started with, on a local network.
    bool isLocalTransferAllowed() override;

protected:
    // Outcome of one send of an event: sent, kept pending for a later try, or failed.
    enum class SendOutcome { Sent, Retry, Failed };

    bool checkMessageTarget(Message* message);
    // The state change and onSentMessage of a message just queued (or refused).
    void reportQueued(Message* message, bool stateChanged);
    // The acknowledgement of a delivery leaves once what the delivery stored is
    // on disk.
    void ackDelivery(int32_t range, uint64_t senderId, uint64_t itemId, bool accepted);
    struct ReadReceipt {
        uint32_t range;
        uint64_t senderId;
        uint64_t itemId;
    };
    // CMD_CLIENT_MESSAGE_READ for a message now READ, queued for the read thread.
    void sendReadReceipt(Message* message);
    void queueReadReceipt(const ReadReceipt& receipt);
    // Runs work on the read thread, which then sends the receipts queued. The
    // thread waits for room in the packet ring rather than drop a receipt, so
    // neither the caller nor the thread that drains the ring ever waits for it.
    void postReadWork(std::function<void()> work);
    SendOutcome sendMessageOutcome(Message* message);
    SendOutcome buildAndSendEvent(Event* event);
    void pushEvent(Event* event);
    std::string chooseServiceHost();
    void startLocalServerIfAllowed();
    void stopLocalServerUnlessAllowed();
    void queueTransferDownload(Message* message);
    void applyDeliveredMessage(Message* message);
    void applyContactSync(Message* message);
    void applyGroupSync(Message* message);
    void applyGroupDescription(Message* message);
    // Whether a delivered message's type may come from its range.
    static bool isAcceptedFromRange(uint32_t type, uint32_t range, const Message* message);

    // Event acknowledgement consequences.
    void onContactRequestAgreeAck(Event* event, int32_t serverState);
    void onGroupCreateAck(Event* event, const std::vector<uint8_t>& responseData);
    void onGroupInviteAgreeAck(Event* event, int32_t serverState, const std::vector<uint8_t>& responseData);
    void onGroupJoinAck(Event* event, int32_t serverState);
    void onGroupInvitationTokenAck(Event* event, int32_t serverState, const std::vector<uint8_t>& responseData);
    void onGroupJoinByInvitationAck(int32_t serverState, const std::vector<uint8_t>& responseData);

    template <typename Target>
    Message* sendTextTo(uint32_t range, Target target, const std::string& text);
    template <typename Target>
    Message* sendFileTo(uint32_t range, Target target, const std::string& text, const std::string& path,
                        const std::string& fileName);
    template <typename Target>
    Message* sendImageTo(uint32_t range, Target target, const std::string& text, const std::string& path,
                         const std::string& fileName, const std::vector<uint8_t>& preview);
    template <typename Target>
    Message* sendContactForwardTo(uint32_t range, Target target, const std::string& text, const Contact* forwarded);

    TivenClientConnection mConnection;
    int32_t mClientOs = -1;
    int32_t mClientType = -1;
    std::vector<uint8_t> mExtraData;
    bool mRegistrationFlag = true;
    std::string mPendingJoinAddress;
    Profile mProfile;
    EventQueue mEventQueue;
    TransferQueue mTransferQueue;
    TransferLocalServer mLocalServer;
    std::atomic<Callback*> mpCallback{nullptr};
    std::atomic<bool> mInitialised{false};
    std::string mServiceHost;
    std::atomic<int32_t> mNetworkKind{0};
    std::atomic<bool> mAllowLocalTransfer{false};
    std::atomic<bool> mWasConnected{false};
    std::atomic<bool> mIdle{false};
    uint64_t mServiceId = 0;
    std::vector<uint8_t> mServerPublicKey;
    std::string mTransfersDir;
    // The proxy of the last connect; the transfer queue reads it for the file store.
    ProxySettings mProxySettings;
    // What the last send of a message came to (the event queue thread's only).
    std::atomic<int> mLastMessageOutcome{0};
    // The store whose batch the transport thread has open for a received chunk.
    MessageStore* mpReceiveBatch = nullptr;
    // Guards the pending join address and the registration data.
    std::recursive_mutex mAccountMutex;

private:
    void runReadThread();
    void stopReadThread();
    void reopenReadThread();
    // Sends the receipts in order; with stopping set it does not wait for room.
    void sendReadReceipts(const std::deque<ReadReceipt>& receipts, bool stopping);

    std::mutex mReadMutex;
    std::condition_variable mReadSignal;
    std::deque<std::function<void()>> mReadWork;
    std::deque<ReadReceipt> mReadReceipts;
    std::thread mReadThread;
    bool mReadBusy = false;
    bool mReadStop = false;
    // After a shutdown, until the next init: nothing more is taken.
    bool mReadClosed = false;
};
