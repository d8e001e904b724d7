#include "service/TivenClientConnection.h"

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"
#include "service/ServiceCommand.h"
#include "service/ServiceSettings.h"
#include "stores/Profile.h"
#include "stores/ServerTime.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "util/Clock.h"

#include <cstring>

using namespace ServiceCommand;

namespace {

// The u16 that leads the enciphered parts of CMD_CLIENT_CONNECT_NONCE and CMD_CLIENT_REGISTER.
constexpr uint16_t kHandshakeMarker = 20;
// Port fields of relay end points; receivers ignore them.
constexpr uint16_t kRelayPort = 3030;

bool isStringError(const char* e)
{
    return e && std::strcmp(e, TypedBinaryStream::kStringTruncated) == 0;
}

class Wiper {
public:
    explicit Wiper(std::vector<uint8_t>& key) : mKey(key) {}
    ~Wiper() { Crypto::secureWipe(mKey.data(), mKey.size()); }

private:
    std::vector<uint8_t>& mKey;
};

// Builds one packet under the queue's lock; false when the ring is full.
template <typename Write>
bool queueCmd(CmdPacketQueue& queue, uint32_t commandId, Write&& write)
{
    CmdPacketQueue::ScopedCmd out(queue, commandId);
    if (!out)
        return false;
    write(out.stream());
    return out.end();
}

// The head that relay requests and acks share: peer, flags and our end points.
void writeRelayEndPoints(TypedBinaryStream& out, uint64_t clientId, uint16_t flags, uint32_t publicIPv4)
{
    out.writeUInt64BE(clientId);
    out.writeUInt16BE(flags);
    out.writeUInt32BE(publicIPv4);
    out.writeUInt16BE(kRelayPort);
    if (flags & RelayFlags::LOOPBACK_END_POINT) {
        out.writeUInt32BE(NetworkAddress::fromString("127.0.0.1").toIPv4());
        out.writeUInt16BE(kRelayPort);
    }
}

void writeItemRef(TypedBinaryStream& out, uint8_t range, uint64_t senderId, uint64_t itemId)
{
    out.writeUInt8(range);
    out.writeUInt64BE(senderId);
    out.writeUInt64BE(itemId);
}

void writeEventRef(TypedBinaryStream& out, uint8_t eventType, uint64_t eventId, uint64_t eventTime)
{
    out.writeUInt8(eventType);
    out.writeUInt64BE(eventId);
    out.writeUInt64BE(eventTime);
}

} // namespace

// A payload taken off the wire, read with the stream primitives; it remembers
// whether any field was missing at its end.
class TivenClientConnection::PayloadStream : public TypedBinaryMemoryStream {
public:
    explicit PayloadStream(std::vector<uint8_t>* data) : TypedBinaryMemoryStream(data, false) {}
    bool canRead(int32_t n) override
    {
        bool ok = TypedBinaryMemoryStream::canRead(n);
        if (!ok)
            mShort = true;
        return ok;
    }
    bool isShort() const { return mShort; }
    std::vector<uint8_t> bytes(int32_t n)
    {
        std::vector<uint8_t> v(size_t(n < 0 ? 0 : n), 0);
        if (n > 0 && !readBytes(v.data(), n))
            mShort = true;
        return v;
    }
    std::string string() { return readString(TivenClientConnection::kMaxStringLength); }
    void markShort() { mShort = true; }

private:
    bool mShort = false;
};

TivenClientConnection::TivenClientConnection() : mQueue(kQueueCapacity)
{
    mProxySettings.mode = ProxyMode::None;
}

TivenClientConnection::~TivenClientConnection()
{
    stop();
    Crypto::secureWipe(mRegistrationSecretKey.data(), mRegistrationSecretKey.size());
}

void TivenClientConnection::setTiming(const TivenClientTransportTCP::Timing& timing)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mTiming = timing;
}

std::shared_ptr<TivenClientTransportTCP> TivenClientConnection::transport() const
{
    std::lock_guard<std::mutex> lock(mTransportMutex);
    return mpTransport;
}

TivenClientTransportTCP* TivenClientConnection::ownTransportThread()
{
    TivenClientTransportTCP* current = TivenClientTransportTCP::current();
    return current && current->callback() == this ? current : nullptr;
}

bool TivenClientConnection::start(Profile* profile, const std::string& host, const ProxySettings* proxySettings)
{
    // Checked before the lock: another thread may hold it while it waits for
    // this transport thread to end.
    if (ownTransportThread()) {
        // The transport cannot be replaced from inside its own handler.
        LogPrint::log("TivenClientConnection: start() on the transport thread refused");
        return false;
    }
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    stop();
    mpProfile = profile;
    if (proxySettings) {
        mProxySettings = *proxySettings;
    } else {
        mProxySettings.mode = ProxyMode::None;
    }
    mConfirmed = false;
    mQueue.clear();
    auto created = std::make_shared<TivenClientTransportTCP>(host, this, &mProxySettings, mTiming);
    {
        std::lock_guard<std::mutex> guard(mTransportMutex);
        mpTransport = created;
    }
    return created->start(&mQueue);
}

void TivenClientConnection::stop()
{
    if (TivenClientTransportTCP* current = ownTransportThread()) {
        // Inside one of its handlers: the transport ends after it, and the
        // next start or stop from another thread releases it. Without the
        // lock: a start or stop on another thread may hold it while it waits
        // for this thread to end.
        mConfirmed = false;
        current->stop();
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mConfirmed = false;
    std::shared_ptr<TivenClientTransportTCP> old;
    {
        std::lock_guard<std::mutex> guard(mTransportMutex);
        old.swap(mpTransport);
    }
    if (old)
        old->stop();
}

bool TivenClientConnection::isConnected()
{
    auto t = transport();
    // The transport's test first: it also supervises a handshake that stalls.
    bool up = t && t->isConnected();
    return up && mConfirmed;
}

bool TivenClientConnection::testIdle()
{
    auto t = transport();
    return t && t->testIdle();
}

NetworkAddress TivenClientConnection::getLocalAddress() const
{
    std::lock_guard<std::mutex> lock(mAddressMutex);
    return mLocalAddress;
}

NetworkAddress TivenClientConnection::getPublicAddress() const
{
    std::lock_guard<std::mutex> lock(mAddressMutex);
    return mPublicAddress;
}

void TivenClientConnection::onStateChanged()
{
    if (mpCallback)
        mpCallback->onConnectionStateChanged();
}

void TivenClientConnection::onReceiveBegin()
{
    if (mpCallback)
        mpCallback->onCommandsBegin();
}

void TivenClientConnection::onReceiveEnd()
{
    if (mpCallback)
        mpCallback->onCommandsEnd();
}

bool TivenClientConnection::switchReceive(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce)
{
    return mQueue.setReceiveCipher(key, nonce);
}

bool TivenClientConnection::switchSend(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce)
{
    return mQueue.setSendCipher(key, nonce);
}

bool TivenClientConnection::confirmedFor(uint32_t commandId) const
{
    if (mConfirmed)
        return true;
    const char* name = clientCommandName(commandId);
    LogPrint::log("TivenClientConnection: %s not sent, the connection is not confirmed", name ? name : "?");
    return false;
}

// ---- handshakes ----

bool TivenClientConnection::sendConnectNonce(uint64_t serviceId, const std::vector<uint8_t>& servicePublicKey)
{
    Profile* profile = mpProfile;
    if (!profile)
        return false;
    std::vector<uint8_t> channelKey(Crypto::kKeySize, 0);
    Wiper wipeChannel(channelKey);
    if (!profile->getServerSharedKey(channelKey)) {
        LogPrint::log("TivenClientConnection: sendConnectNonce: no service key in the profile");
        return false;
    }
    std::vector<uint8_t> ephemeral, ephemeralPublic, key1(Crypto::kKeySize, 0);
    Wiper wipeEphemeral(ephemeral), wipeKey1(key1);
    Crypto::randomizeKey(ephemeral);
    Crypto::derivePublicKey(ephemeral, ephemeralPublic);
    if (!Crypto::deriveSharedKey(ephemeral, servicePublicKey, key1)) {
        LogPrint::log("TivenClientConnection: sendConnectNonce: invalid service key");
        return false;
    }
    std::vector<uint8_t> nonce1, nonce2;
    StreamCipher::makeNonce(CipherSalsa20, nonce1, true);
    StreamCipher::makeNonce(CipherSalsa20, nonce2, true);

    // The client id and the nonce of the receive direction travel under the
    // ephemeral key: only the holder of the service's secret key reads them.
    std::vector<uint8_t> sealed;
    TypedBinaryMemoryStream sealedOut(&sealed, true);
    sealedOut.writeUInt16BE(kHandshakeMarker);
    sealedOut.writeUInt64BE(profile->getClientId());
    sealedOut.writeBytes(nonce2.data(), int32_t(nonce2.size()));
    StreamCipher cipher;
    if (!cipher.init(CipherSalsa20, key1, nonce1) || !cipher.process(sealed.data(), sealed.size()))
        return false;

    CmdPacketQueue::ScopedCmd out(mQueue, CMD_CLIENT_CONNECT_NONCE);
    if (!out)
        return false;
    out->writeUInt8(0);
    out->writeUInt64BE(serviceId);
    out->writeBytes(ephemeralPublic.data(), int32_t(ephemeralPublic.size()));
    out->writeBytes(nonce1.data(), int32_t(nonce1.size()));
    out->writeBytes(sealed.data(), int32_t(sealed.size()));
    if (!switchReceive(channelKey, nonce2))
        return false;
    return out.end();
}

bool TivenClientConnection::sendConnect(const std::vector<uint8_t>& serverNonce)
{
    Profile* profile = mpProfile;
    if (!profile || serverNonce.size() != StreamCipher::nonceLength(CipherSalsa20))
        return false;
    std::vector<uint8_t> channelKey(Crypto::kKeySize, 0);
    Wiper wipeChannel(channelKey);
    if (!profile->getServerSharedKey(channelKey))
        return false;
    std::vector<uint8_t> nonce3;
    StreamCipher::makeNonce(CipherSalsa20, nonce3, true);
    uint16_t rate = mLargestHeartbeatRateCount >= 2 ? uint16_t(mLargestHeartbeatRate.load()) : 0;

    CmdPacketQueue::ScopedCmd out(mQueue, CMD_CLIENT_CONNECT);
    if (!out)
        return false;
    if (!switchSend(channelKey, serverNonce))
        return false;
    out->writeBytes(nonce3.data(), int32_t(nonce3.size()));
    out->writeUInt64BE(profile->getClientId());
    out->writeUInt16BE(rate);
    if (!switchReceive(channelKey, nonce3))
        return false;
    return out.end();
}

bool TivenClientConnection::sendRegisterStart(uint64_t serviceId, const std::vector<uint8_t>& servicePublicKey)
{
    std::vector<uint8_t> secret, publicKey, key(Crypto::kKeySize, 0);
    Wiper wipeKey(key);
    Crypto::randomizeKey(secret);
    Crypto::derivePublicKey(secret, publicKey);
    if (!Crypto::deriveSharedKey(secret, servicePublicKey, key)) {
        Crypto::secureWipe(secret.data(), secret.size());
        LogPrint::log("TivenClientConnection: sendRegisterStart: invalid service key");
        return false;
    }
    std::vector<uint8_t> nonce;
    StreamCipher::makeNonce(CipherSalsa20, nonce, true);

    CmdPacketQueue::ScopedCmd out(mQueue, CMD_CLIENT_REGISTER_START);
    if (!out) {
        Crypto::secureWipe(secret.data(), secret.size());
        return false;
    }
    // Kept under the ring's lock: the answer is handled on the transport thread under it too.
    Crypto::secureWipe(mRegistrationSecretKey.data(), mRegistrationSecretKey.size());
    mRegistrationSecretKey = secret;
    mRegistrationNonce = nonce;
    Crypto::secureWipe(secret.data(), secret.size());
    out->writeUInt8(0);
    out->writeUInt64BE(serviceId);
    out->writeBytes(publicKey.data(), int32_t(publicKey.size()));
    out->writeBytes(nonce.data(), int32_t(nonce.size()));
    if (!switchReceive(key, nonce))
        return false;
    return out.end();
}

bool TivenClientConnection::sendRegister(uint64_t sessionId, const std::string& deviceName, uint8_t clientType,
                                         uint8_t clientOs, const std::vector<uint8_t>& extraData, bool flag,
                                         const std::string& userName)
{
    Profile* profile = mpProfile;
    if (!profile)
        return false;
    if (deviceName.size() > TypedBinaryStream::kMaxStringLength ||
        userName.size() > TypedBinaryStream::kMaxStringLength || extraData.size() > 255) {
        LogPrint::log("TivenClientConnection: sendRegister: field too long");
        return false;
    }

    CmdPacketQueue::ScopedCmd out(mQueue, CMD_CLIENT_REGISTER);
    if (!out)
        return false;
    std::vector<uint8_t> serverKey = profile->getTivenServerPublicKey();
    std::vector<uint8_t> sendKey(Crypto::kKeySize, 0), channelKey(Crypto::kKeySize, 0);
    Wiper wipeSend(sendKey), wipeChannel(channelKey);
    bool keysOk = mRegistrationSecretKey.size() == Crypto::kKeySize &&
                  Crypto::deriveSharedKey(mRegistrationSecretKey, serverKey, sendKey);
    Crypto::secureWipe(mRegistrationSecretKey.data(), mRegistrationSecretKey.size());
    mRegistrationSecretKey.clear();
    if (keysOk) {
        profile->newTivenClientSecretKey();
        profile->newClientSecretKey();
        keysOk = profile->getServerSharedKey(channelKey);
    }
    std::vector<uint8_t> serviceClientPublic, clientPublic;
    if (keysOk)
        keysOk = profile->getTivenClientPublicKey(serviceClientPublic) && profile->getClientPublicKey(clientPublic);
    if (!keysOk) {
        LogPrint::log("TivenClientConnection: sendRegister: no registration key");
        return false;
    }

    if (!switchSend(sendKey, mRegistrationNonce))
        return false;
    out->writeUInt16BE(kHandshakeMarker);
    out->writeUInt64BE(sessionId);
    out->writeBytes(serviceClientPublic.data(), int32_t(serviceClientPublic.size()));
    out->writeString(deviceName);
    out->writeUInt8(clientType);
    out->writeUInt8(clientOs);
    out->writeBytes(clientPublic.data(), int32_t(clientPublic.size()));
    out->writeUInt8(uint8_t(extraData.size()));
    if (!extraData.empty())
        out->writeBytes(extraData.data(), int32_t(extraData.size()));
    out->writeUInt8(flag ? 1 : 0);
    out->writeString(userName);
    if (!switchReceive(channelKey, mRegistrationNonce))
        return false;
    return out.end();
}

bool TivenClientConnection::handleConnectAck(uint64_t serverTime, const std::string& checkText,
                                             const NetworkAddress& publicAddress)
{
    if (checkText != ServiceSettings::connectCheckText()) {
        // A server that cannot show the check text did not derive our key: this
        // attempt is over, the watchdog tries again.
        LogPrint::log("Connect Signature NOT valid!");
        return false;
    }
    LogPrint::log("Connect Signature OK");
    NetworkAddress local;
    if (auto t = transport()) {
        try {
            local = t->getLocalAddress();
        } catch (const std::exception& e) {
            LogPrint::log("TivenClientConnection: getLocalAddress() Exception: %s ", e.what());
        }
    }
    {
        std::lock_guard<std::mutex> lock(mAddressMutex);
        mLocalAddress = local;
        mPublicAddress = publicAddress;
    }
    int32_t diff = int32_t(uint32_t(serverTime - uint64_t(Clock::currentTimeMillis())));
    ServerTime::setTimeDiff(diff);
    LogPrint::log("Server Time Diff: %i", diff);
    mConfirmed = true;
    if (mpCallback)
        mpCallback->onConnectionStateChanged();
    return true;
}

bool TivenClientConnection::handleRegisterStartAck(uint64_t sessionId, const std::vector<uint8_t>& serverPublicKey,
                                                   const std::string& checkText)
{
    LogPrint::log("SessionId: %llu", (unsigned long long)sessionId);
    LogPrint::log("Received Server Public Key");
    if (checkText != ServiceSettings::registerStartCheckText()) {
        LogPrint::log("Register Start Signature NOT valid!");
        return false;
    }
    LogPrint::log("Register Start Signature OK");
    if (mpProfile)
        mpProfile->setTivenServerPublicKey(serverPublicKey);
    if (mpCallback)
        mpCallback->onRegisterStartAck(sessionId);
    return true;
}

bool TivenClientConnection::handleRegisterAck(const std::string& checkText, uint64_t clientId, uint64_t userId,
                                              const std::string& address)
{
    LogPrint::log("ClientId: %llu", (unsigned long long)clientId);
    LogPrint::log("OrvAddress: %s", address);
    LogPrint::log("UserId: %llu", (unsigned long long)userId);
    if (checkText != ServiceSettings::registerCheckText()) {
        LogPrint::log("Register Signature NOT valid!");
        return false;
    }
    LogPrint::log("Register Signature OK");
    if (mpProfile) {
        auto guard = mpProfile->lock();
        mpProfile->setClientId(clientId);
        mpProfile->setAddress(address);
        mpProfile->setUserId(userId);
        if (userId != 0)
            mpProfile->newUserSecretKey();
    }
    mConfirmed = true;
    if (mpCallback)
        mpCallback->onRegisterAck();
    return true;
}

// ---- device join ----

bool TivenClientConnection::sealJoinUserSecret(const std::vector<uint8_t>& devicePublicKey,
                                               const std::vector<uint8_t>& userSecretKey,
                                               std::vector<uint8_t>& ephemeralPublicKey, std::vector<uint8_t>& nonce,
                                               std::vector<uint8_t>& enciphered)
{
    if (userSecretKey.size() != Crypto::kKeySize || Crypto::isZeroKey(userSecretKey))
        return false;
    std::vector<uint8_t> ephemeral, key(Crypto::kKeySize, 0);
    Wiper wipeEphemeral(ephemeral), wipeKey(key);
    Crypto::randomizeKey(ephemeral);
    if (!Crypto::deriveSharedKey(ephemeral, devicePublicKey, key))
        return false;
    Crypto::derivePublicKey(ephemeral, ephemeralPublicKey);
    StreamCipher::makeNonce(CipherSalsa20, nonce, true);
    enciphered = userSecretKey;
    StreamCipher cipher;
    return cipher.init(CipherSalsa20, key, nonce) && cipher.process(enciphered.data(), enciphered.size());
}

bool TivenClientConnection::openJoinUserSecret(const std::vector<uint8_t>& clientSecretKey,
                                               const std::vector<uint8_t>& ephemeralPublicKey,
                                               const std::vector<uint8_t>& nonce,
                                               const std::vector<uint8_t>& enciphered,
                                               std::vector<uint8_t>& userSecretKey)
{
    if (enciphered.size() != Crypto::kKeySize || nonce.size() != StreamCipher::nonceLength(CipherSalsa20))
        return false;
    std::vector<uint8_t> key(Crypto::kKeySize, 0);
    Wiper wipeKey(key);
    if (!Crypto::deriveSharedKey(clientSecretKey, ephemeralPublicKey, key))
        return false;
    std::vector<uint8_t> secret = enciphered;
    StreamCipher cipher;
    if (!cipher.init(CipherSalsa20, key, nonce) || !cipher.process(secret.data(), secret.size())) {
        Crypto::secureWipe(secret.data(), secret.size());
        return false;
    }
    userSecretKey.swap(secret);
    Crypto::secureWipe(secret.data(), secret.size());
    return true;
}

// ---- client commands ----

bool TivenClientConnection::handleHeartbeat(int rate)
{
    LogPrint::log("Heartbeat rate: %i", rate);
    if (auto t = transport())
        t->setHeartbeatRate(rate);
    if (rate > mLargestHeartbeatRate) {
        mLargestHeartbeatRate = rate;
        mLargestHeartbeatRateCount = 1;
    } else if (rate == mLargestHeartbeatRate) {
        mLargestHeartbeatRateCount++;
        LogPrint::log("Locked in MaxHeartbeatRate: %i", mLargestHeartbeatRate.load());
    }
    return confirmedFor(CMD_CLIENT_HEARTBEAT) && queueCmd(mQueue, CMD_CLIENT_HEARTBEAT, [](TypedBinaryStream&) {});
}

bool TivenClientConnection::sendDisconnect()
{
    return confirmedFor(CMD_CLIENT_DISCONNECT) && queueCmd(mQueue, CMD_CLIENT_DISCONNECT, [](TypedBinaryStream&) {});
}

bool TivenClientConnection::sendMessage(uint8_t range, uint64_t receiverId, uint64_t itemId, uint64_t createTime,
                                        const std::vector<uint8_t>& body)
{
    return confirmedFor(CMD_CLIENT_SEND_MESSAGE) &&
           queueCmd(mQueue, CMD_CLIENT_SEND_MESSAGE, [&](TypedBinaryStream& out) {
               out.writeUInt8(range);
               out.writeUInt64BE(receiverId);
               out.writeUInt64BE(itemId);
               out.writeUInt64BE(createTime);
               out.writeUInt16BE(uint16_t(body.size()));
               if (!body.empty())
                   out.writeBytes(body.data(), int32_t(body.size()));
           });
}

bool TivenClientConnection::sendRelayRequest(uint64_t clientId, uint16_t flags)
{
    if (!confirmedFor(CMD_CLIENT_RELAY_REQUEST))
        return false;
    uint32_t publicIPv4 = getPublicAddress().toIPv4();
    return queueCmd(mQueue, CMD_CLIENT_RELAY_REQUEST,
                    [&](TypedBinaryStream& out) { writeRelayEndPoints(out, clientId, flags, publicIPv4); });
}

bool TivenClientConnection::sendRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData)
{
    if (!confirmedFor(CMD_CLIENT_RELAY_ACK))
        return false;
    uint32_t publicIPv4 = getPublicAddress().toIPv4();
    return queueCmd(mQueue, CMD_CLIENT_RELAY_ACK, [&](TypedBinaryStream& out) {
        writeRelayEndPoints(out, clientId, flags, publicIPv4);
        if (flags & RelayFlags::CONNECT_DATA) {
            out.writeUInt16BE(uint16_t(connectData.size()));
            if (!connectData.empty())
                out.writeBytes(connectData.data(), int32_t(connectData.size()));
        }
    });
}

bool TivenClientConnection::sendRelayNak(uint64_t clientId, uint8_t reason)
{
    return confirmedFor(CMD_CLIENT_RELAY_NAK) && queueCmd(mQueue, CMD_CLIENT_RELAY_NAK, [&](TypedBinaryStream& out) {
               out.writeUInt64BE(clientId);
               out.writeUInt8(reason);
           });
}

bool TivenClientConnection::sendMessageDelivered(uint8_t range, uint64_t senderId, uint64_t itemId, bool accepted)
{
    return confirmedFor(CMD_CLIENT_MESSAGE_DELIVERED) &&
           queueCmd(mQueue, CMD_CLIENT_MESSAGE_DELIVERED, [&](TypedBinaryStream& out) {
               writeItemRef(out, range, senderId, itemId);
               out.writeUInt8(accepted ? 1 : 0);
           });
}

bool TivenClientConnection::sendMessageRead(uint8_t range, uint64_t senderId, uint64_t itemId)
{
    return confirmedFor(CMD_CLIENT_MESSAGE_READ) &&
           queueCmd(mQueue, CMD_CLIENT_MESSAGE_READ,
                    [&](TypedBinaryStream& out) { writeItemRef(out, range, senderId, itemId); });
}

bool TivenClientConnection::sendEvent(uint8_t eventType, uint64_t eventId, uint64_t eventTime,
                                      const std::vector<uint8_t>& payload)
{
    return confirmedFor(CMD_CLIENT_EVENT) && queueCmd(mQueue, CMD_CLIENT_EVENT, [&](TypedBinaryStream& out) {
               writeEventRef(out, eventType, eventId, eventTime);
               if (!payload.empty())
                   out.writeBytes(payload.data(), int32_t(payload.size()));
           });
}

bool TivenClientConnection::sendEventAck(uint8_t eventType, uint64_t eventId, uint64_t eventTime, bool notHandled)
{
    return confirmedFor(CMD_CLIENT_EVENT_ACK) && queueCmd(mQueue, CMD_CLIENT_EVENT_ACK, [&](TypedBinaryStream& out) {
               writeEventRef(out, eventType, eventId, eventTime);
               out.writeUInt8(notHandled ? 1 : 0);
           });
}

bool TivenClientConnection::sendTransferItem(uint64_t ownerUserId, uint64_t itemId, uint8_t range, uint64_t receiverId,
                                             bool tryLocal)
{
    return confirmedFor(CMD_CLIENT_TRANSFER_ITEM) &&
           queueCmd(mQueue, CMD_CLIENT_TRANSFER_ITEM, [&](TypedBinaryStream& out) {
               out.writeUInt64BE(ownerUserId);
               out.writeUInt64BE(itemId);
               out.writeUInt8(range);
               out.writeUInt64BE(receiverId);
               out.writeUInt8(tryLocal ? 1 : 0);
           });
}

bool TivenClientConnection::sendTransferItemStatus(uint64_t ownerUserId, uint64_t itemId, bool available,
                                                   bool authoritative)
{
    return confirmedFor(CMD_CLIENT_TRANSFER_ITEM_STATUS) &&
           queueCmd(mQueue, CMD_CLIENT_TRANSFER_ITEM_STATUS, [&](TypedBinaryStream& out) {
               out.writeUInt64BE(ownerUserId);
               out.writeUInt64BE(itemId);
               out.writeUInt8(available ? 1 : 0);
               out.writeUInt8(authoritative ? 1 : 0);
           });
}

bool TivenClientConnection::sendJoinUserRequest(const std::string& address, const std::vector<uint8_t>& clientPublicKey)
{
    if (address.size() > TypedBinaryStream::kMaxStringLength || clientPublicKey.size() != Crypto::kKeySize)
        return false;
    return confirmedFor(CMD_CLIENT_JOIN_USER_REQUEST) &&
           queueCmd(mQueue, CMD_CLIENT_JOIN_USER_REQUEST, [&](TypedBinaryStream& out) {
               out.writeString(address);
               out.writeBytes(clientPublicKey.data(), int32_t(clientPublicKey.size()));
           });
}

bool TivenClientConnection::sendJoinUserResponse(uint64_t clientId, const std::vector<uint8_t>& ephemeralPublicKey,
                                                 const std::vector<uint8_t>& nonce,
                                                 const std::vector<uint8_t>& enciphered)
{
    if (ephemeralPublicKey.size() != Crypto::kKeySize || nonce.size() != StreamCipher::nonceLength(CipherSalsa20) ||
        enciphered.size() != Crypto::kKeySize)
        return false;
    return confirmedFor(CMD_CLIENT_JOIN_USER_RESPONSE) &&
           queueCmd(mQueue, CMD_CLIENT_JOIN_USER_RESPONSE, [&](TypedBinaryStream& out) {
               out.writeUInt64BE(clientId);
               out.writeBytes(ephemeralPublicKey.data(), int32_t(ephemeralPublicKey.size()));
               out.writeBytes(nonce.data(), int32_t(nonce.size()));
               out.writeBytes(enciphered.data(), int32_t(enciphered.size()));
           });
}

bool TivenClientConnection::sendVersion(uint8_t clientType, uint32_t buildNumber)
{
    return confirmedFor(CMD_CLIENT_VERSION) && queueCmd(mQueue, CMD_CLIENT_VERSION, [&](TypedBinaryStream& out) {
               out.writeUInt8(clientType);
               out.writeUInt32BE(buildNumber);
           });
}

// ---- server commands ----

bool TivenClientConnection::onCommand(uint32_t commandId, uint16_t length, TypedBinaryStream& stream)
{
    // The whole payload is buffered (the framer waited for it); taking it off
    // first keeps every reader inside this packet's bytes.
    std::vector<uint8_t> payload(length);
    if (length > 0 && !stream.readBytes(payload.data(), length)) {
        LogPrint::log("TivenClientConnection: onCommand: payload not readable");
        return false;
    }
    return handleCommand(commandId, payload);
}

bool TivenClientConnection::handleCommand(uint32_t commandId, const std::vector<uint8_t>& payload)
{
    const char* name = serverCommandName(commandId);
    if (!name) {
        LogPrint::log("Unknown Command!");
        return false;
    }
    if (commandId != CMD_SERVER_EVENT)
        LogPrint::log(name);
    std::vector<uint8_t> data(payload);
    PayloadStream in(&data);
    bool result;
    try {
        result = dispatch(commandId, in);
    } catch (const char* e) {
        if (!isStringError(e))
            throw;
        in.markShort();
        result = false;
    }
    if (in.isShort() && commandId != CMD_SERVER_EVENT) {
        LogPrint::log("TivenClientConnection: %s: payload of %u bytes too short, dropped", name,
                      unsigned(payload.size()));
        // Without its answer a handshake cannot go on: that attempt ends.
        switch (commandId) {
        case CMD_SERVER_CONNECT_NONCE_ACK:
        case CMD_SERVER_CONNECT_ACK:
        case CMD_SERVER_REGISTER_START_ACK:
        case CMD_SERVER_REGISTER_ACK:
            return false;
        default:
            return true;
        }
    }
    return result;
}

// Reads the fields in order; acts only when all were there (the caller drops a
// short payload with a log line).
bool TivenClientConnection::dispatch(uint32_t commandId, PayloadStream& in)
{
    Callback* cb = mpCallback;
    switch (commandId) {
    case CMD_SERVER_HEARTBEAT: {
        uint16_t rate = in.readUInt16BE();
        if (in.isShort())
            return true;
        handleHeartbeat(rate);
        return true;
    }
    case CMD_SERVER_DELIVER_MESSAGE: {
        uint8_t range = in.readUInt8();
        uint64_t senderId = in.readUInt64BE();
        uint64_t groupId = in.readUInt64BE();
        uint64_t itemId = in.readUInt64BE();
        uint64_t createTime = in.readUInt64BE();
        uint8_t read = in.readUInt8();
        uint16_t length = in.readUInt16BE();
        if (in.isShort())
            return true;
        LogPrint::log("Read message %u bytes", unsigned(length));
        std::vector<uint8_t> body = in.bytes(length);
        if (in.isShort())
            return true;
        if (cb)
            cb->onDeliverMessage(range, groupId, senderId, itemId, createTime, read != 0, body);
        return true;
    }
    case CMD_SERVER_RELAY_ACK: {
        uint64_t clientId = in.readUInt64BE();
        uint16_t flags = in.readUInt16BE();
        in.readUInt32BE();
        in.readUInt16BE();
        if (flags & RelayFlags::LOOPBACK_END_POINT) {
            in.readUInt32BE();
            in.readUInt16BE();
        }
        std::vector<uint8_t> connectData;
        if (flags & RelayFlags::CONNECT_DATA) {
            uint16_t length = in.readUInt16BE();
            if (!in.isShort())
                connectData = in.bytes(length);
        }
        if (!in.isShort() && cb)
            cb->onRelayAck(clientId, flags, connectData);
        return true;
    }
    case CMD_SERVER_RELAY_REQUEST: {
        uint64_t userId = in.readUInt64BE();
        uint64_t clientId = in.readUInt64BE();
        uint16_t flags = in.readUInt16BE();
        uint32_t ipv4 = in.readUInt32BE();
        in.readUInt16BE();
        if (flags & RelayFlags::LOOPBACK_END_POINT) {
            in.readUInt32BE();
            in.readUInt16BE();
        }
        if (!in.isShort() && cb)
            cb->onRelayRequest(userId, clientId, NetworkAddress::fromIPv4(ipv4), flags);
        return true;
    }
    case CMD_SERVER_CONNECT_NAK: {
        uint8_t error = in.readUInt8();
        if (in.isShort())
            return true;
        LogPrint::log("CONNECT NAK, Error: %i", int(error));
        if (cb)
            cb->onConnectionError(error);
        return true;
    }
    case CMD_SERVER_RELAY_NAK: {
        uint64_t clientId = in.readUInt64BE();
        uint8_t reason = in.readUInt8();
        if (!in.isShort() && cb)
            cb->onRelayNak(clientId, reason);
        return true;
    }
    case CMD_SERVER_MESSAGE_STATUS: {
        uint8_t range = in.readUInt8();
        uint64_t receiverId = in.readUInt64BE();
        uint64_t itemId = in.readUInt64BE();
        uint8_t status = in.readUInt8();
        if (!in.isShort() && cb)
            cb->onMessageStatus(range, receiverId, itemId, status);
        return true;
    }
    case CMD_SERVER_MESSAGE_SENT: {
        uint8_t range = in.readUInt8();
        uint64_t receiverId = in.readUInt64BE();
        uint64_t itemId = in.readUInt64BE();
        uint64_t createTime = in.readUInt64BE();
        uint16_t length = in.readUInt16BE();
        if (in.isShort())
            return true;
        LogPrint::log("Read message %u bytes", unsigned(length));
        std::vector<uint8_t> body = in.bytes(length);
        if (!in.isShort() && cb)
            cb->onMessageSent(range, receiverId, itemId, createTime, body);
        return true;
    }
    case CMD_SERVER_EVENT:
        return handleServerEvent(in);
    case CMD_SERVER_EVENT_ACK: {
        uint8_t type = in.readUInt8();
        uint64_t eventId = in.readUInt64BE();
        uint8_t state = in.readUInt8();
        uint16_t length = in.readUInt16BE();
        std::vector<uint8_t> data;
        if (!in.isShort())
            data = in.bytes(length);
        if (!in.isShort() && cb)
            cb->onEventAck(type, eventId, state, data);
        return true;
    }
    case CMD_SERVER_TRANSFER_ITEM_RESPONSE: {
        uint64_t owner = in.readUInt64BE();
        uint64_t itemId = in.readUInt64BE();
        uint8_t peer = in.readUInt8();
        uint8_t spare = in.readUInt8();
        uint64_t holder = in.readUInt64BE();
        uint8_t store = in.readUInt8();
        NetworkAddress address;
        uint16_t port = 0;
        if (!in.isShort() && store != 0) {
            if (!address.readFrom(in))
                in.markShort();
            port = in.readUInt16BE();
        }
        if (!in.isShort() && cb)
            cb->onTransferItemResponse(owner, itemId, peer, spare, holder, store, address, port);
        return true;
    }
    case CMD_SERVER_TRANSFER_ITEM_STATUS_REQUEST: {
        uint64_t owner = in.readUInt64BE();
        uint64_t itemId = in.readUInt64BE();
        uint8_t provide = in.readUInt8();
        if (!in.isShort() && cb)
            cb->onTransferItemStatusRequest(owner, itemId, provide);
        return true;
    }
    case CMD_SERVER_CONNECT_NONCE_ACK: {
        std::vector<uint8_t> nonce = in.bytes(int32_t(StreamCipher::nonceLength(CipherSalsa20)));
        if (in.isShort())
            return false;
        if (!sendConnect(nonce)) {
            LogPrint::log("TivenClientConnection: CMD_CLIENT_CONNECT could not be queued");
            return false;
        }
        return true;
    }
    case CMD_SERVER_CONNECT_ACK: {
        uint64_t serverTime = in.readUInt64BE();
        std::string check = in.string();
        NetworkAddress address;
        if (!address.readFrom(in))
            in.markShort();
        if (in.isShort())
            return false;
        return handleConnectAck(serverTime, check, address);
    }
    case CMD_SERVER_REGISTER_START_ACK: {
        uint64_t sessionId = in.readUInt64BE();
        std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
        std::string check = in.string();
        if (in.isShort())
            return false;
        return handleRegisterStartAck(sessionId, key, check);
    }
    case CMD_SERVER_REGISTER_ACK: {
        std::string check = in.string();
        uint64_t clientId = in.readUInt64BE();
        uint64_t userId = in.readUInt64BE();
        std::string address = in.string();
        if (in.isShort())
            return false;
        return handleRegisterAck(check, clientId, userId, address);
    }
    case CMD_SERVER_REGISTRATION_UPDATE_REQUEST:
        if (cb)
            cb->onRegistrationUpdateRequest();
        return true;
    case CMD_SERVER_CLIENT_JOIN_USER_REQUEST: {
        uint64_t clientId = in.readUInt64BE();
        std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
        std::string name = in.string();
        uint32_t type = in.readUInt32BE();
        uint32_t os = in.readUInt32BE();
        if (!in.isShort() && cb)
            cb->onJoinUserRequest(clientId, key, name, int32_t(type), int32_t(os));
        return true;
    }
    case CMD_SERVER_CLIENT_JOIN_USER_RESPONSE: {
        uint64_t userId = in.readUInt64BE();
        std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
        std::vector<uint8_t> nonce = in.bytes(int32_t(StreamCipher::nonceLength(CipherSalsa20)));
        std::vector<uint8_t> secret = in.bytes(int32_t(Crypto::kKeySize));
        if (!in.isShort() && cb)
            cb->onJoinUserResponse(userId, key, nonce, secret);
        Crypto::secureWipe(secret.data(), secret.size());
        return true;
    }
    case CMD_SERVER_NEW_CLIENT_VERSION: {
        uint32_t version = in.readUInt32BE();
        if (!in.isShort() && cb)
            cb->onNewClientVersion(int32_t(version));
        return true;
    }
    default:
        LogPrint::log("Unknown Command!");
        return false;
    }
}

bool TivenClientConnection::handleServerEvent(PayloadStream& in)
{
    using namespace ServerEventType;
    uint8_t type = in.readUInt8();
    uint64_t eventId = in.readUInt64BE();
    uint64_t eventTime = in.readUInt64BE();
    in.readUInt8();
    if (in.isShort()) {
        LogPrint::log("CMD_SERVER_EVENT: header too short, dropped");
        return true;
    }

    Callback* cb = mpCallback;
    bool handled = true;
    bool known = true;
    // A field that cannot be read throws out of here as "String truncated!";
    // the event is then acknowledged as not handled before the exception goes on.
    try {
        switch (type) {
        case EVENT_CLIENT_USER_DETACH: {
            uint64_t clientId = in.readUInt64BE();
            uint8_t flag = in.readUInt8();
            if (in.isShort())
                break;
            uint64_t own = mpProfile ? mpProfile->getClientId() : 0;
            if (clientId == own && own != 0) {
                if (cb)
                    cb->onClientDetach(flag != 0);
            } else {
                LogPrint::log("Detach: invalid ClientId!");
                handled = false;
            }
            break;
        }
        case EVENT_USER_CLIENTS_UPDATE: {
            int count = int16_t(in.readUInt16BE());
            std::vector<std::shared_ptr<Device>> devices;
            for (int i = 0; i < count && !in.isShort(); i++) {
                auto device = std::make_shared<Device>();
                device->setClientId(in.readUInt64BE());
                device->setName(in.string());
                device->setPublicKey(in.bytes(int32_t(Crypto::kKeySize)));
                device->setClientType(in.readUInt8());
                device->setClientOs(in.readUInt8());
                device->setTrustLevel(50);
                if (in.isShort())
                    break;
                LogPrint::log("- Client: %llu - %s", (unsigned long long)device->getClientId(), device->getName());
                devices.push_back(device);
            }
            if (!in.isShort() && cb)
                cb->onUserClientsUpdate(devices);
            break;
        }
        case EVENT_CONTACT_REQUEST: {
            std::string address = in.string();
            std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
            std::string name = in.string();
            if (!in.isShort() && cb)
                cb->onContactRequest(address, eventId, key, name);
            break;
        }
        case EVENT_CONTACT_REQUEST_ACK: {
            uint64_t time = in.readUInt64BE();
            std::string address = in.string();
            std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
            std::string name = in.string();
            if (!in.isShort() && cb)
                cb->onContactRequestAck(address, eventId, key, name, time);
            break;
        }
        case EVENT_GROUP_INVITE: {
            uint64_t groupId = in.readUInt64BE();
            uint8_t groupType = in.readUInt8();
            std::string groupName = in.string();
            std::string inviter = in.string();
            if (!in.isShort() && cb)
                cb->onGroupInvitation(groupId, groupName, groupType, inviter);
            break;
        }
        case EVENT_GROUP_JOIN: {
            uint64_t groupId = in.readUInt64BE();
            std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
            std::vector<uint8_t> nonce = in.bytes(int32_t(StreamCipher::nonceLength(CipherSalsa20)));
            std::vector<uint8_t> secret = in.bytes(int32_t(Crypto::kKeySize));
            if (!in.isShort() && cb)
                cb->onGroupJoin(groupId, key, nonce, secret);
            Crypto::secureWipe(secret.data(), secret.size());
            break;
        }
        case EVENT_GROUP_LEAVE: {
            uint64_t groupId = in.readUInt64BE();
            if (!in.isShort())
                handled = cb ? cb->onGroupLeave(groupId) : true;
            break;
        }
        case EVENT_GROUP_MEMBERS_UPDATE: {
            uint64_t groupId = in.readUInt64BE();
            int count = in.readUInt8();
            std::vector<Group::MemberPtr> members;
            for (int i = 0; i < count && !in.isShort(); i++) {
                auto member = std::make_shared<Group::Member>();
                member->setAddress(in.string());
                member->setUserId(in.readUInt64BE());
                member->setRole(in.readUInt8());
                member->setPublicKey(in.bytes(int32_t(Crypto::kKeySize)));
                if (!in.isShort())
                    members.push_back(member);
            }
            if (!in.isShort() && cb)
                cb->onGroupUpdateMembers(groupId, members);
            break;
        }
        case EVENT_GROUP_INVITE_ACK: {
            uint64_t groupId = in.readUInt64BE();
            std::string address = in.string();
            std::vector<uint8_t> key = in.bytes(int32_t(Crypto::kKeySize));
            if (!in.isShort() && cb)
                cb->onGroupInvitationAck(groupId, eventId, address, key);
            break;
        }
        default:
            LogPrint::log("CMD_SERVER_EVENT - unknown event!");
            known = false;
            handled = false;
            break;
        }
    } catch (const char* e) {
        if (!isStringError(e))
            throw;
        in.markShort();
    }
    if (known && in.isShort()) {
        LogPrint::log("CMD_SERVER_EVENT: event %i too short, not handled", int(type));
        handled = false;
    }
    sendEventAck(type, eventId, eventTime, !handled);
    // A short event has been answered; the caller must not drop it again.
    return true;
}
