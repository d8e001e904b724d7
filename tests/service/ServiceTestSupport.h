#pragma once

#include "service/TivenClientConnection.h"
#include "stores/Profile.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

std::string hexOf(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> unhex(const std::string& text);
// Wire forms in hex: a u64, and a string (16-bit length, then the bytes).
std::string u64hex(uint64_t v);
std::string text(const std::string& s);

// Collects the log lines of the process (Qt's debug output) while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    bool contains(const std::string& text) const;
    int count(const std::string& text) const;
    bool waitFor(const std::string& text, int timeoutMs) const;
    std::vector<std::string> lines() const;
};

// Records every report of the connection as one text line, and lets a test
// answer some of them (the register-start acknowledgement, join requests).
class RecordingCallback : public TivenClientConnection::Callback {
public:
    std::function<bool(uint64_t)> registerStartAnswer;
    std::function<void(uint64_t, const std::vector<uint8_t>&)> joinRequestAnswer;
    std::function<void(uint64_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&, const std::vector<uint8_t>&)>
        joinResponseAnswer;
    bool groupLeaveAnswer = true;
    // Called with every report on the thread that made it, before it is
    // recorded; set while transport threads may be reporting.
    void setHook(std::function<void(const std::string&)> hook);

    std::vector<std::string> events() const;
    void clear();
    int count(const std::string& prefix) const;
    // Waits until an event line starting with prefix has been recorded (at
    // least n of them).
    bool waitFor(const std::string& prefix, int timeoutMs, int n = 1) const;
    std::string last(const std::string& prefix) const;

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

    // Set by the test so that state changes record whether the connection
    // counts as connected at that moment.
    TivenClientConnection* connection = nullptr;

private:
    void add(const std::string& line);
    mutable std::mutex mMutex;
    std::function<void(const std::string&)> mHook;
    mutable std::condition_variable mChanged;
    std::vector<std::string> mEvents;
};

// A client device: a profile, a connection and its recorder. It reaches the
// service that the settings of the build name (TestService::configureClient).
struct TestDevice {
    Profile profile;
    RecordingCallback callback;
    TivenClientConnection connection;

    TestDevice();
    ~TestDevice();
    // Registers with the given user name (empty: a device that will join) and
    // waits for the acknowledgement.
    bool registerOn(const std::string& userName, int timeoutMs = 5000);
    // Connects with the stored keys and waits until the handshake is confirmed.
    bool connectTo(int timeoutMs = 5000);
    // Starts the connect handshake only.
    bool startConnect();
    bool startRegister(const std::string& userName);
};

bool waitUntil(const std::function<bool()>& condition, int timeoutMs);
