#pragma once

#include "net/CmdPacketQueue.h"
#include "net/ProxySettings.h"
#include "service/TivenClientTransportTCP.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "streams/NonCopyable.h"
#include "util/NetworkAddress.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Profile;

// The client's side of the service protocol: it opens a connection with the
// connect or the register handshake, switches both directions to the channel
// ciphers, builds every client command into its packet ring, and parses every
// server command and server event and hands it to its callback.
//
// "Connected" means the handshake was confirmed (the check text arrived
// readable), not merely that TCP is up. Until then only the handshake's own
// packets may be queued; every other builder answers false, so that nothing
// leaves in clear or under a key the server does not share.
class TivenClientConnection : public TivenClientTransportTCP::Callback, public NonCopyable {
public:
    // What the connection reports; every operation runs on the service transport
    // thread (without the packet ring's lock) and may send at once.
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual bool onRegisterStartAck(uint64_t sessionId) = 0;
        virtual void onRegisterAck() = 0;
        virtual void onConnectionStateChanged() = 0;
        virtual void onConnectionError(int32_t errorCode) = 0;
        virtual void onNewClientVersion(int32_t version) = 0;
        virtual void onJoinUserRequest(uint64_t clientId, const std::vector<uint8_t>& publicKey,
                                       const std::string& name, int32_t clientType, int32_t clientOs) = 0;
        virtual void onJoinUserResponse(uint64_t userId, const std::vector<uint8_t>& ephemeralPublicKey,
                                        const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered) = 0;
        virtual void onClientDetach(bool flag) = 0;
        virtual void onContactRequest(const std::string& address, uint64_t userId,
                                      const std::vector<uint8_t>& publicKey, const std::string& name) = 0;
        virtual void onContactRequestAck(const std::string& address, uint64_t userId,
                                         const std::vector<uint8_t>& publicKey, const std::string& name,
                                         uint64_t createTime) = 0;
        virtual void onGroupInvitation(uint64_t groupId, const std::string& groupName, int32_t groupType,
                                       const std::string& anchorAddress) = 0;
        virtual void onGroupInvitationAck(uint64_t groupId, uint64_t eventId, const std::string& memberAddress,
                                          const std::vector<uint8_t>& memberPublicKey) = 0;
        virtual void onGroupJoin(uint64_t groupId, const std::vector<uint8_t>& ephemeralPublicKey,
                                 const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered) = 0;
        virtual bool onGroupLeave(uint64_t groupId) = 0;
        virtual void onGroupUpdateMembers(uint64_t groupId, const std::vector<Group::MemberPtr>& members) = 0;
        virtual void onEventAck(int32_t eventType, uint64_t eventId, int32_t serverState,
                                const std::vector<uint8_t>& responseData) = 0;
        virtual void onDeliverMessage(int32_t range, uint64_t groupId, uint64_t senderId, uint64_t itemId,
                                      uint64_t createTime, bool readFlag, const std::vector<uint8_t>& body) = 0;
        virtual void onMessageStatus(int32_t range, uint64_t receiverId, uint64_t itemId, uint8_t status) = 0;
        virtual void onMessageSent(int32_t range, uint64_t targetId, uint64_t itemId, uint64_t createTime,
                                   const std::vector<uint8_t>& body) = 0;
        virtual void onTransferItemStatusRequest(uint64_t ownerUserId, uint64_t itemId, uint8_t provide) = 0;
        virtual void onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability,
                                            uint8_t spare, uint64_t holderClientId, uint8_t store,
                                            const NetworkAddress& address, uint16_t port) = 0;
        virtual void onRelayRequest(uint64_t userId, uint64_t clientId, const NetworkAddress& address,
                                    uint16_t flags) = 0;
        virtual void onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData) = 0;
        virtual void onRelayNak(uint64_t clientId, uint8_t reason) = 0;
        virtual void onRegistrationUpdateRequest() = 0;
        virtual void onUserClientsUpdate(const std::vector<std::shared_ptr<Device>>& devices) = 0;
        // Around the commands of one received chunk.
        virtual void onCommandsBegin() {}
        virtual void onCommandsEnd() {}
    };

    static constexpr int kQueueCapacity = 64;
    // Every string read from the service.
    static constexpr int32_t kMaxStringLength = 1024;
    static constexpr uint8_t kClientType = 3;
    static constexpr uint8_t kClientOs = 2;
    static constexpr uint32_t kBuildNumber = 913;

    TivenClientConnection();
    ~TivenClientConnection() override;

    void setCallback(Callback* callback) { mpCallback = callback; }
    void setTiming(const TivenClientTransportTCP::Timing& timing);

    // Replaces the transport with a new one that connects to host. False when
    // the connect could not even be started.
    bool start(Profile* profile, const std::string& host, const ProxySettings* proxySettings);
    void stop();
    // The handshake is confirmed, TCP is up and the heartbeat is fresh.
    bool isConnected();
    bool testIdle();
    NetworkAddress getLocalAddress() const;
    NetworkAddress getPublicAddress() const;

    // Handshakes.
    bool sendConnectNonce(uint64_t serviceId, const std::vector<uint8_t>& servicePublicKey);
    bool sendConnect(const std::vector<uint8_t>& serverNonce);
    bool sendRegisterStart(uint64_t serviceId, const std::vector<uint8_t>& servicePublicKey);
    bool sendRegister(uint64_t sessionId, const std::string& deviceName, uint8_t clientType, uint8_t clientOs,
                      const std::vector<uint8_t>& extraData, bool flag, const std::string& userName);

    // Client commands (only once the handshake is confirmed).
    // The heartbeat algorithm: follows the server's rate, keeps the largest rate
    // seen and answers with CMD_CLIENT_HEARTBEAT.
    bool handleHeartbeat(int rate);
    bool sendDisconnect();
    bool sendMessage(uint8_t range, uint64_t receiverId, uint64_t itemId, uint64_t createTime,
                     const std::vector<uint8_t>& body);
    bool sendRelayRequest(uint64_t clientId, uint16_t flags);
    bool sendRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData);
    bool sendRelayNak(uint64_t clientId, uint8_t reason);
    bool sendMessageDelivered(uint8_t range, uint64_t senderId, uint64_t itemId, bool accepted);
    bool sendMessageRead(uint8_t range, uint64_t senderId, uint64_t itemId);
    bool sendEvent(uint8_t eventType, uint64_t eventId, uint64_t eventTime, const std::vector<uint8_t>& payload);
    bool sendEventAck(uint8_t eventType, uint64_t eventId, uint64_t eventTime, bool notHandled);
    bool sendTransferItem(uint64_t ownerUserId, uint64_t itemId, uint8_t range, uint64_t receiverId, bool tryLocal);
    bool sendTransferItemStatus(uint64_t ownerUserId, uint64_t itemId, bool available, bool authoritative);
    bool sendJoinUserRequest(const std::string& address, const std::vector<uint8_t>& clientPublicKey);
    bool sendJoinUserResponse(uint64_t clientId, const std::vector<uint8_t>& ephemeralPublicKey,
                              const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered);
    bool sendVersion(uint8_t clientType, uint32_t buildNumber);

    // The account secret for a joining device: a fresh ephemeral key pair J,
    // KJ = X25519(J, device public key), a fresh nonce, and the 32 bytes XORed
    // with the Salsa20 (KJ, nonce) keystream.
    static bool sealJoinUserSecret(const std::vector<uint8_t>& devicePublicKey,
                                   const std::vector<uint8_t>& userSecretKey, std::vector<uint8_t>& ephemeralPublicKey,
                                   std::vector<uint8_t>& nonce, std::vector<uint8_t>& enciphered);
    // The joining device's side: the account secret from the hand-over.
    static bool openJoinUserSecret(const std::vector<uint8_t>& clientSecretKey,
                                   const std::vector<uint8_t>& ephemeralPublicKey, const std::vector<uint8_t>& nonce,
                                   const std::vector<uint8_t>& enciphered, std::vector<uint8_t>& userSecretKey);

    // TivenClientTransportTCP::Callback
    void onStateChanged() override;
    bool onCommand(uint32_t commandId, uint16_t length, TypedBinaryStream& stream) override;
    void onReceiveBegin() override;
    void onReceiveEnd() override;

    // One server command from its payload bytes (what onCommand does once the
    // payload has been taken off the stream).
    bool handleCommand(uint32_t commandId, const std::vector<uint8_t>& payload);

    CmdPacketQueue& packetQueue() { return mQueue; }
    int getLargestHeartbeatRate() const { return mLargestHeartbeatRate; }
    int getLargestHeartbeatRateCount() const { return mLargestHeartbeatRateCount; }
    bool isConfirmed() const { return mConfirmed; }
    // Waits until a command fits the outgoing ring (at most timeoutMs); see
    // CmdPacketQueue::waitForRoom.
    bool waitForSendRoom(int timeoutMs) { return mQueue.waitForRoom(timeoutMs); }

private:
    class PayloadStream;

    std::shared_ptr<TivenClientTransportTCP> transport() const;
    // This connection's transport when called on its thread, else null.
    TivenClientTransportTCP* ownTransportThread();
    bool confirmedFor(uint32_t commandId) const;
    bool switchReceive(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce);
    bool switchSend(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce);
    bool handleServerEvent(PayloadStream& in);
    bool handleConnectAck(uint64_t serverTime, const std::string& checkText, const NetworkAddress& publicAddress);
    bool handleRegisterStartAck(uint64_t sessionId, const std::vector<uint8_t>& serverPublicKey,
                                const std::string& checkText);
    bool handleRegisterAck(const std::string& checkText, uint64_t clientId, uint64_t userId,
                           const std::string& address);
    bool dispatch(uint32_t commandId, PayloadStream& in);

    std::shared_ptr<TivenClientTransportTCP> mpTransport;
    mutable std::mutex mTransportMutex; // guards only the pointer above
    ProxySettings mProxySettings;
    std::recursive_mutex mMutex;
    mutable std::mutex mAddressMutex;
    NetworkAddress mLocalAddress;
    NetworkAddress mPublicAddress;
    std::vector<uint8_t> mRegistrationNonce;
    std::vector<uint8_t> mRegistrationSecretKey;
    CmdPacketQueue mQueue;
    Callback* mpCallback = nullptr;
    Profile* mpProfile = nullptr;
    std::atomic<int> mLargestHeartbeatRate{0};
    std::atomic<int> mLargestHeartbeatRateCount{0};
    std::atomic<bool> mConfirmed{false};
    TivenClientTransportTCP::Timing mTiming;
};
