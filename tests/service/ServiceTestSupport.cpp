#include "ServiceTestSupport.h"

#include "service/ServiceSettings.h"
#include "util/StringUtils.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>

#include <sstream>
#include <thread>

namespace {
std::mutex gLogMutex;
std::vector<std::string> gLogLines;
std::condition_variable gLogChanged;
QtMessageHandler gPreviousHandler = nullptr;

void captureLine(QtMsgType, const QMessageLogContext&, const QString& msg)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLogLines.push_back(msg.toStdString());
    gLogChanged.notify_all();
}

std::string num(uint64_t v)
{
    return std::to_string(v);
}
} // namespace

std::string hexOf(const std::vector<uint8_t>& bytes)
{
    return bytesToHex(bytes);
}

std::vector<uint8_t> unhex(const std::string& text)
{
    std::string digits;
    for (char c : text)
        if (c != ' ')
            digits += c;
    return hexToBytes(digits);
}

std::string u64hex(uint64_t v)
{
    char b[17];
    std::snprintf(b, sizeof(b), "%016llx", (unsigned long long)v);
    return b;
}

std::string text(const std::string& s)
{
    char b[5];
    std::snprintf(b, sizeof(b), "%04x", unsigned(s.size()));
    return std::string(b) + hexOf({s.begin(), s.end()});
}

LogCapture::LogCapture()
{
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        gLogLines.clear();
    }
    gPreviousHandler = qInstallMessageHandler(captureLine);
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(gPreviousHandler);
}

bool LogCapture::contains(const std::string& text) const
{
    return count(text) > 0;
}

int LogCapture::count(const std::string& text) const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    int n = 0;
    for (auto& l : gLogLines)
        if (l.find(text) != std::string::npos)
            n++;
    return n;
}

bool LogCapture::waitFor(const std::string& text, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(gLogMutex);
    return gLogChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        for (auto& l : gLogLines)
            if (l.find(text) != std::string::npos)
                return true;
        return false;
    });
}

std::vector<std::string> LogCapture::lines() const
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    return gLogLines;
}

bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void RecordingCallback::setHook(std::function<void(const std::string&)> hook)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mHook = std::move(hook);
}

void RecordingCallback::add(const std::string& line)
{
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        hook = mHook;
    }
    if (hook)
        hook(line);
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.push_back(line);
    mChanged.notify_all();
}

std::vector<std::string> RecordingCallback::events() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
}

void RecordingCallback::clear()
{
    std::lock_guard<std::mutex> lock(mMutex);
    mEvents.clear();
}

int RecordingCallback::count(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    int n = 0;
    for (auto& e : mEvents)
        if (e.compare(0, prefix.size(), prefix) == 0)
            n++;
    return n;
}

bool RecordingCallback::waitFor(const std::string& prefix, int timeoutMs, int n) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        int found = 0;
        for (auto& e : mEvents)
            if (e.compare(0, prefix.size(), prefix) == 0)
                found++;
        return found >= n;
    });
}

std::string RecordingCallback::last(const std::string& prefix) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto it = mEvents.rbegin(); it != mEvents.rend(); ++it)
        if (it->compare(0, prefix.size(), prefix) == 0)
            return *it;
    return std::string();
}

bool RecordingCallback::onRegisterStartAck(uint64_t sessionId)
{
    bool result = registerStartAnswer ? registerStartAnswer(sessionId) : true;
    add("onRegisterStartAck " + num(sessionId));
    return result;
}

void RecordingCallback::onRegisterAck()
{
    add("onRegisterAck");
}

void RecordingCallback::onConnectionStateChanged()
{
    bool connected = connection && connection->isConnected();
    add(std::string("onConnectionStateChanged ") + (connected ? "connected" : "down"));
}

void RecordingCallback::onConnectionError(int32_t errorCode)
{
    add("onConnectionError " + std::to_string(errorCode));
}

void RecordingCallback::onNewClientVersion(int32_t version)
{
    add("onNewClientVersion " + std::to_string(version));
}

void RecordingCallback::onJoinUserRequest(uint64_t clientId, const std::vector<uint8_t>& publicKey,
                                          const std::string& name, int32_t clientType, int32_t clientOs)
{
    if (joinRequestAnswer)
        joinRequestAnswer(clientId, publicKey);
    add("onJoinUserRequest " + num(clientId) + " " + hexOf(publicKey) + " " + name + " " + std::to_string(clientType) +
        " " + std::to_string(clientOs));
}

void RecordingCallback::onJoinUserResponse(uint64_t userId, const std::vector<uint8_t>& ephemeralPublicKey,
                                           const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered)
{
    if (joinResponseAnswer)
        joinResponseAnswer(userId, ephemeralPublicKey, nonce, enciphered);
    add("onJoinUserResponse " + num(userId) + " " + hexOf(ephemeralPublicKey) + " " + hexOf(nonce) + " " +
        hexOf(enciphered));
}

void RecordingCallback::onClientDetach(bool flag)
{
    add(std::string("onClientDetach ") + (flag ? "1" : "0"));
}

void RecordingCallback::onContactRequest(const std::string& address, uint64_t userId,
                                         const std::vector<uint8_t>& publicKey, const std::string& name)
{
    add("onContactRequest " + address + " " + num(userId) + " " + hexOf(publicKey) + " " + name);
}

void RecordingCallback::onContactRequestAck(const std::string& address, uint64_t userId,
                                            const std::vector<uint8_t>& publicKey, const std::string& name,
                                            uint64_t createTime)
{
    add("onContactRequestAck " + address + " " + num(userId) + " " + hexOf(publicKey) + " " + name + " " +
        num(createTime));
}

void RecordingCallback::onGroupInvitation(uint64_t groupId, const std::string& groupName, int32_t groupType,
                                          const std::string& anchorAddress)
{
    add("onGroupInvitation " + num(groupId) + " " + groupName + " " + std::to_string(groupType) + " " + anchorAddress);
}

void RecordingCallback::onGroupInvitationAck(uint64_t groupId, uint64_t eventId, const std::string& memberAddress,
                                             const std::vector<uint8_t>& memberPublicKey)
{
    add("onGroupInvitationAck " + num(groupId) + " " + num(eventId) + " " + memberAddress + " " +
        hexOf(memberPublicKey));
}

void RecordingCallback::onGroupJoin(uint64_t groupId, const std::vector<uint8_t>& ephemeralPublicKey,
                                    const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered)
{
    add("onGroupJoin " + num(groupId) + " " + hexOf(ephemeralPublicKey) + " " + hexOf(nonce) + " " + hexOf(enciphered));
}

bool RecordingCallback::onGroupLeave(uint64_t groupId)
{
    add("onGroupLeave " + num(groupId));
    return groupLeaveAnswer;
}

void RecordingCallback::onGroupUpdateMembers(uint64_t groupId, const std::vector<Group::MemberPtr>& members)
{
    std::string line = "onGroupUpdateMembers " + num(groupId) + " " + std::to_string(members.size());
    for (auto& m : members)
        line += " [" + m->getAddress() + " " + num(m->getUserId()) + " " + std::to_string(m->getRole()) + " " +
                hexOf(m->getPublicKey()) + "]";
    add(line);
}

void RecordingCallback::onEventAck(int32_t eventType, uint64_t eventId, int32_t serverState,
                                   const std::vector<uint8_t>& responseData)
{
    add("onEventAck " + std::to_string(eventType) + " " + num(eventId) + " " + std::to_string(serverState) + " " +
        hexOf(responseData));
}

void RecordingCallback::onDeliverMessage(int32_t range, uint64_t groupId, uint64_t senderId, uint64_t itemId,
                                         uint64_t createTime, bool readFlag, const std::vector<uint8_t>& body)
{
    add("onDeliverMessage " + std::to_string(range) + " " + num(groupId) + " " + num(senderId) + " " + num(itemId) +
        " " + num(createTime) + " " + (readFlag ? "1" : "0") + " " + hexOf(body));
}

void RecordingCallback::onMessageStatus(int32_t range, uint64_t receiverId, uint64_t itemId, uint8_t status)
{
    add("onMessageStatus " + std::to_string(range) + " " + num(receiverId) + " " + num(itemId) + " " +
        std::to_string(status));
}

void RecordingCallback::onMessageSent(int32_t range, uint64_t targetId, uint64_t itemId, uint64_t createTime,
                                      const std::vector<uint8_t>& body)
{
    add("onMessageSent " + std::to_string(range) + " " + num(targetId) + " " + num(itemId) + " " + num(createTime) +
        " " + hexOf(body));
}

void RecordingCallback::onTransferItemStatusRequest(uint64_t ownerUserId, uint64_t itemId, uint8_t provide)
{
    add("onTransferItemStatusRequest " + num(ownerUserId) + " " + num(itemId) + " " + std::to_string(provide));
}

void RecordingCallback::onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability,
                                               uint8_t spare, uint64_t holderClientId, uint8_t store,
                                               const NetworkAddress& address, uint16_t port)
{
    add("onTransferItemResponse " + num(ownerUserId) + " " + num(itemId) + " " + std::to_string(peerAvailability) +
        " " + std::to_string(spare) + " " + num(holderClientId) + " " + std::to_string(store) + " " +
        (address.kind() == NetworkAddress::NONE ? std::string("-") : address.toString()) + " " + std::to_string(port));
}

void RecordingCallback::onRelayRequest(uint64_t userId, uint64_t clientId, const NetworkAddress& address,
                                       uint16_t flags)
{
    add("onRelayRequest " + num(userId) + " " + num(clientId) + " " + address.toString() + " " + std::to_string(flags));
}

void RecordingCallback::onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData)
{
    add("onRelayAck " + num(clientId) + " " + std::to_string(flags) + " " + hexOf(connectData));
}

void RecordingCallback::onRelayNak(uint64_t clientId, uint8_t reason)
{
    add("onRelayNak " + num(clientId) + " " + std::to_string(reason));
}

void RecordingCallback::onRegistrationUpdateRequest()
{
    add("onRegistrationUpdateRequest");
}

void RecordingCallback::onUserClientsUpdate(const std::vector<std::shared_ptr<Device>>& devices)
{
    std::string line = "onUserClientsUpdate " + std::to_string(devices.size());
    for (auto& d : devices)
        line += " [" + num(d->getClientId()) + " " + d->getName() + " " + hexOf(d->getPublicKey()) + " " +
                std::to_string(d->getClientType()) + " " + std::to_string(d->getClientOs()) + " " +
                std::to_string(d->getTrustLevel()) + "]";
    add(line);
}

TestDevice::TestDevice()
{
    callback.connection = &connection;
    connection.setCallback(&callback);
}

TestDevice::~TestDevice()
{
    connection.stop();
}

namespace {
std::vector<uint8_t> serviceKey()
{
    return hexToBytes(ServiceSettings::servicePublicKeyHex(ServiceSettings::serviceId(0)));
}
} // namespace

bool TestDevice::startRegister(const std::string& userName)
{
    callback.registerStartAnswer = [this, userName](uint64_t sessionId) {
        return connection.sendRegister(sessionId, "test-device", 3, 2, {}, true, userName);
    };
    // The recorder then holds only what this attempt reports.
    connection.stop();
    callback.clear();
    if (!connection.start(&profile, ServiceSettings::serviceHost(0), nullptr))
        return false;
    return connection.sendRegisterStart(ServiceSettings::serviceId(0), serviceKey());
}

bool TestDevice::registerOn(const std::string& userName, int timeoutMs)
{
    return startRegister(userName) && callback.waitFor("onRegisterAck", timeoutMs);
}

bool TestDevice::startConnect()
{
    connection.stop();
    callback.clear();
    if (!connection.start(&profile, ServiceSettings::serviceHost(0), nullptr))
        return false;
    return connection.sendConnectNonce(ServiceSettings::serviceId(0), serviceKey());
}

bool TestDevice::connectTo(int timeoutMs)
{
    return startConnect() && callback.waitFor("onConnectionStateChanged connected", timeoutMs) &&
           connection.isConnected();
}
