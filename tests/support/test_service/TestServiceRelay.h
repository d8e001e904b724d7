#pragma once

#include "TestService.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

class TestFileStore;

// Turns the test service into a store-and-forward relay for several accounts
// and devices, as the client expects of the real service: messages go to every
// device they are meant for, each in the device's own queue, and are delivered
// again until that device acknowledges them; the sender gets statuses (accepted,
// delivered, refused) and the sender's other devices get copies; contact
// requests, groups and device lists travel as server events; every client event
// is acknowledged with the state and response data the client expects; the
// transfer commands are answered (the file store, when one is attached) and
// relayed between the two devices of a direct transfer.
class TestServiceRelay : public TestService::Relay {
public:
    // At most this many deliveries wait for one device's acknowledgement; the
    // rest wait here, so that a burst does not overrun the device.
    static constexpr size_t kDeliveryWindow = 32;

    struct Stats {
        int messagesSent = 0; // CMD_CLIENT_SEND_MESSAGE, repeats included
        int messagesRepeated = 0; // the same item id sent again
        int deliveries = 0; // deliveries handed to device queues
        int deliveredAcks = 0; // positive delivery acknowledgements
        int refusedAcks = 0; // negative delivery acknowledgements
        int readMarkers = 0; // CMD_CLIENT_MESSAGE_READ
        std::map<uint64_t, int> readMarkersByItem; // the same, by item id
        int copies = 0; // CMD_SERVER_MESSAGE_SENT queued
        int events = 0; // client events
        int transferRequests = 0; // CMD_CLIENT_TRANSFER_ITEM
        int relayRequests = 0;
        int relayAcks = 0;
        int relayNaks = 0;
        std::map<int, int> eventsByType;
    };

    struct GroupMember {
        std::string address;
        uint64_t userId = 0;
        int role = 0;
        std::vector<uint8_t> publicKey;
    };
    struct Group {
        uint64_t groupId = 0;
        int type = 0;
        std::string name;
        std::vector<GroupMember> members;
    };

    explicit TestServiceRelay(TestService& service);
    ~TestServiceRelay() override;
    TestServiceRelay(const TestServiceRelay&) = delete;
    TestServiceRelay& operator=(const TestServiceRelay&) = delete;

    // Downloads are offered from this store; accounts are registered with it
    // as their devices connect.
    void attachFileStore(TestFileStore* store);

    Stats stats() const;
    bool waitFor(const std::function<bool(const Stats&)>& predicate, int timeoutMs) const;
    bool findGroup(uint64_t groupId, Group& out) const;
    // How often an item reached each device with a positive acknowledgement.
    int deliveredCount(uint64_t clientId, uint64_t itemId) const;
    // Delivers a message body as it stands (tests of broken bodies and repeats).
    bool injectDelivery(uint64_t clientId, uint8_t range, uint64_t senderId, uint64_t groupId, uint64_t itemId,
                        uint64_t createTime, const std::vector<uint8_t>& body);
    // The body of a message as the sender sent it.
    bool sentBody(uint64_t itemId, std::vector<uint8_t>& out) const;
    // Devices that a detach took out of their account.
    bool isDetached(uint64_t clientId) const;

    // TestService::Relay, on the service's I/O thread.
    void onClientCommand(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload) override;
    void onDeviceConnected(uint64_t clientId) override;

private:
    struct Delivery {
        uint64_t senderClientId = 0;
        uint8_t range = 0;
        uint64_t statusReceiverId = 0;
        uint64_t createTime = 0;
        std::vector<uint8_t> body;
        std::set<uint64_t> waiting; // devices that have not acknowledged yet
        bool delivered = false;
        bool refused = false;
    };
    struct Backlog {
        std::deque<std::pair<uint64_t, std::vector<uint8_t>>> waiting; // key, payload
        std::set<uint64_t> inFlight;
    };

    void onSendMessage(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onMessageDelivered(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onEvent(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onTransferItem(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onTransferItemStatus(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onRelayRequest(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onRelayAck(uint64_t clientId, const std::vector<uint8_t>& payload);
    void onRelayNak(uint64_t clientId, const std::vector<uint8_t>& payload);

    // Under mMutex.
    std::vector<TestService::Device> accountDevicesLocked(uint64_t userId) const;
    bool deviceLocked(uint64_t clientId, TestService::Device& out) const;
    bool accountByAddressLocked(const std::string& address, TestService::Device& out) const;
    // Lets the file store authenticate the device under its account.
    void registerWithStoreLocked(const TestService::Device& d);
    void deliverLocked(uint64_t clientId, uint64_t itemId, const std::vector<uint8_t>& payload);
    void handOverLocked(uint64_t clientId);
    void sendStatusLocked(const Delivery& delivery, uint64_t itemId, uint8_t status);
    void sendEventAckLocked(uint64_t clientId, uint8_t type, uint64_t id, uint8_t state,
                            const std::vector<uint8_t>& response);
    void sendMembersUpdateLocked(const Group& group, const std::set<uint64_t>& alsoUsers);
    void sendClientsUpdateLocked(uint64_t userId);
    void queueEventToUserLocked(uint64_t userId, uint8_t type, uint64_t eventId, uint64_t time,
                                const std::vector<uint8_t>& fields, uint64_t exceptClientId = 0);
    void handleGroupEventLocked(uint64_t clientId, const TestService::Device& sender, uint8_t type, uint64_t id,
                                const std::vector<uint8_t>& payload);
    GroupMember* findMemberLocked(Group& group, const std::string& address);
    uint64_t newIdLocked();
    void notifyLocked();

    TestService& mService;
    TestFileStore* mpFileStore = nullptr;
    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    Stats mStats;
    std::map<uint64_t, Delivery> mDeliveries;
    std::map<uint64_t, Backlog> mBacklogs;
    std::map<std::pair<uint64_t, uint64_t>, int> mDelivered; // (client id, item id)
    std::map<uint64_t, Group> mGroups;
    std::map<std::string, std::pair<uint64_t, std::string>> mTokens; // token -> (group id, anchor address)
    std::map<uint64_t, uint64_t> mItemHolders; // item id -> client id
    std::set<uint64_t> mDetached;
    std::map<uint64_t, uint64_t> mRegisteredWithStore; // client id -> user id the store knows it under
};
