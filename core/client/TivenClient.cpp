#include "client/TivenClient.h"

#include "client/ClientTimings.h"
#include "client/Event.h"
#include "client/EventBuilder.h"
#include "crypto/Crypto.h"
#include "crypto/RandomPool.h"
#include "log/LogPrint.h"
#include "messages/MessageFactory.h"
#include "messages/TransferItem.h"
#include "service/ServiceSettings.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "stores/ServerTime.h"
#include "util/StringUtils.h"

#include <algorithm>

TivenClient::TivenClient() : mServerPublicKey(32, 0)
{
    RandomPool::init();
}

TivenClient::~TivenClient()
{
    TivenClient::shutdown();
    RandomPool::destroy();
}

bool TivenClient::init(uint64_t serviceId, const std::string& serverKeyHex, Callback* callback,
                       const std::string& transfersDir)
{
    mpCallback.store(callback);
    reopenReadThread();
    mServiceId = serviceId;
    mTransfersDir = transfersDir;
    mConnection.setCallback(this);
    mConnection.setTiming(ClientTimings::get().transport);
    std::vector<uint8_t> key = hexToBytes(serverKeyHex);
    key.resize(32, 0);
    mServerPublicKey = key;
    Message::setChangeListener(this);
    mEventQueue.start(this);
    mTransferQueue.start(&mProfile, this, &mConnection, transfersDir, this);
    mInitialised.store(true);
    return true;
}

void TivenClient::shutdown()
{
    mInitialised.store(false);
    stopReadThread();
    mEventQueue.stop();
    mTransferQueue.stop();
    mLocalServer.stop();
    mConnection.stop();
    if (Message::changeListener() == this)
        Message::setChangeListener(nullptr);
    mpCallback.store(nullptr);
}

bool TivenClient::setOption(const std::string& name, int32_t low, int32_t high)
{
    int64_t limit = int64_t((uint64_t(uint32_t(high)) << 32) | uint64_t(uint32_t(low)));
    if (name == "limRecvLAN") {
        mTransferQueue.setRecvLimitLAN(limit);
        return true;
    }
    if (name == "limRecvMobile") {
        mTransferQueue.setRecvLimitMobile(limit);
        return true;
    }
    LogPrint::log("setOption: unknown Option: %s", name);
    return false;
}

bool TivenClient::checkIdle()
{
    bool idle = mConnection.testIdle() && !mTransferQueue.isReceiving();
    bool was = mIdle.exchange(idle);
    if (idle && !was) {
        if (Callback* cb = callback())
            cb->onConnectionIdle();
    }
    return idle;
}

bool TivenClient::isLocalTransferAllowed()
{
    return mAllowLocalTransfer.load() && mNetworkKind.load() == 1;
}

bool TivenClient::isConnected()
{
    return mConnection.isConnected();
}

ProxySettings* TivenClient::getProxySettings()
{
    // One record for the queue's life; its mode says whether a proxy is used.
    return &mProxySettings;
}

std::string TivenClient::chooseServiceHost()
{
    return ServiceSettings::serviceHost(int(RandomPool::randomUInt32() & 1));
}

void TivenClient::pushEvent(Event* event)
{
    if (event)
        mEventQueue.push(event);
}

// ---- Registration and connection ----

bool TivenClient::registerUser(const std::string& clientName, int32_t clientType, int32_t clientOs,
                               const std::vector<uint8_t>* extraData, bool flag, const std::string& userName,
                               const ProxySettings* proxy)
{
    // The name goes into the own card, which takes no longer text: the service
    // would assign an account whose profile row could not hold it.
    if (!isInitialised()) {
        LogPrint::log("registerUser: client not initialised, refused");
        return false;
    }
    if (userName.size() > ContactData::kMaxTextLength) {
        LogPrint::log("registerUser: user name of %zu bytes too long, refused", userName.size());
        return false;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(mAccountMutex);
        mPendingJoinAddress.clear();
        mClientType = clientType;
        mClientOs = clientOs;
        mRegistrationFlag = flag;
        mExtraData = extraData ? *extraData : std::vector<uint8_t>();
        if (mExtraData.size() > EventBuilder::kMaxExtraData)
            mExtraData.resize(EventBuilder::kMaxExtraData);
    }
    mProfile.setClientName(clientName);
    ContactData card = mProfile.getContactData();
    card.getName().setText(userName);
    mProfile.setContactData(card);
    mServiceHost = chooseServiceHost();
    if (!mConnection.start(&mProfile, mServiceHost, proxy))
        return false;
    return mConnection.sendRegisterStart(mServiceId, mServerPublicKey);
}

bool TivenClient::registerDevice(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                 const std::vector<uint8_t>* extraData, bool flag, const std::string& joinAddress,
                                 const ProxySettings* proxy)
{
    if (!registerUser(clientName, clientType, clientOs, extraData, flag, std::string(), proxy))
        return false;
    std::lock_guard<std::recursive_mutex> lock(mAccountMutex);
    mPendingJoinAddress = joinAddress;
    return true;
}

void TivenClient::cancelRegisterDevice()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mAccountMutex);
        mPendingJoinAddress.clear();
    }
    disconnect();
}

bool TivenClient::onRegisterStartAck(uint64_t sessionId)
{
    std::vector<uint8_t> extra;
    int32_t type, os;
    bool flag;
    {
        std::lock_guard<std::recursive_mutex> lock(mAccountMutex);
        extra = mExtraData;
        type = mClientType;
        os = mClientOs;
        flag = mRegistrationFlag;
    }
    mConnection.sendRegister(sessionId, mProfile.getClientName(), uint8_t(type), uint8_t(os), extra, flag,
                             mProfile.getContactData().getName().getText());
    return true;
}

void TivenClient::onRegisterAck()
{
    if (!mProfile.store()) {
        // Without the stored ids and keys the account is gone at the next start:
        // this device does not go on as registered.
        LogPrint::log("TivenClient: registration failed: the profile could not be stored");
        {
            auto lock = mProfile.lock();
            mProfile.setUserId(0);
            mProfile.setAddress(std::string());
            mProfile.setClientId(0);
        }
        mConnection.sendDisconnect();
        if (Callback* cb = callback())
            cb->onRegisterSuccess(false);
        return;
    }
    if (Callback* cb = callback())
        cb->onRegisterSuccess(true);
}

bool TivenClient::connect(int32_t networkKind, bool allowLocalTransfer, const ProxySettings* proxy)
{
    mNetworkKind.store(networkKind);
    mAllowLocalTransfer.store(allowLocalTransfer);
    stopLocalServerUnlessAllowed();
    mProxySettings = proxy ? *proxy : ProxySettings();
    mServiceHost = chooseServiceHost();
    LogPrint::log("Connecting to Tiven server: %s", mServiceHost);
    if (!mConnection.start(&mProfile, mServiceHost, proxy))
        return false;
    mConnection.sendConnectNonce(mServiceId, mServerPublicKey);
    return true;
}

void TivenClient::disconnect()
{
    LogPrint::log("Disconnect.");
    if (mConnection.isConnected())
        mConnection.sendDisconnect();
    mConnection.stop();
}

bool TivenClient::sendVersionQuery(uint8_t clientType, uint32_t buildNumber)
{
    return mConnection.sendVersion(clientType, buildNumber);
}

void TivenClient::stopLocalServerUnlessAllowed()
{
    // Other clients on the network reach a running server whatever the
    // relay answers: it runs only while local transfer is allowed.
    if (!isLocalTransferAllowed() && mLocalServer.isRunning())
        mLocalServer.stop();
}

void TivenClient::startLocalServerIfAllowed()
{
    if (!mAllowLocalTransfer.load() || mNetworkKind.load() != 1 || mLocalServer.isRunning())
        return;
    NetworkAddress local = mConnection.getLocalAddress();
    mLocalServer.start(this, local, &mProfile);
}

void TivenClient::onConnectionStateChanged()
{
    bool connected = mConnection.isConnected();
    if (connected) {
        if (!mWasConnected.exchange(true)) {
            mIdle.store(false);
            startLocalServerIfAllowed();
        }
        std::string joinAddress;
        {
            std::lock_guard<std::recursive_mutex> lock(mAccountMutex);
            joinAddress.swap(mPendingJoinAddress);
        }
        if (!joinAddress.empty()) {
            mProfile.setAddress(joinAddress);
            std::vector<uint8_t> key;
            mProfile.getClientPublicKey(key);
            if (!mConnection.sendJoinUserRequest(joinAddress, key)) {
                LogPrint::log("TivenClient: join request could not be queued");
                std::lock_guard<std::recursive_mutex> lock(mAccountMutex);
                mPendingJoinAddress = joinAddress;
            }
        }
    } else {
        mWasConnected.store(false);
    }
    stopLocalServerUnlessAllowed();
    if (connected)
        mEventQueue.wakeIfConnected();
    mTransferQueue.onConnected();
    if (Callback* cb = callback())
        cb->onConnectionStateChanged();
}

void TivenClient::onConnectionError(int32_t errorCode)
{
    if (Callback* cb = callback())
        cb->onConnectionError(errorCode);
}

void TivenClient::onNewClientVersion(int32_t version)
{
    if (Callback* cb = callback())
        cb->onNewClientVersionAvailable(version);
}

// ---- Device join and the own devices ----

void TivenClient::onJoinUserRequest(uint64_t clientId, const std::vector<uint8_t>& publicKey, const std::string& name,
                                    int32_t clientType, int32_t clientOs)
{
    Callback* cb = callback();
    if (!cb)
        return;
    Device* device = getOrCreateDevice(clientId);
    if (!device)
        return;
    device->setName(name);
    device->setPublicKey(publicKey);
    device->setClientType(clientType);
    device->setClientOs(clientOs);
    cb->onDeviceJoinRequest(device);
}

bool TivenClient::sendJoinUserResponse(Device* device)
{
    if (!device)
        return false;
    std::vector<uint8_t> ephemeral, nonce, enciphered;
    std::vector<uint8_t> secret = mProfile.getUserSecretKey();
    bool sealed =
        TivenClientConnection::sealJoinUserSecret(device->getPublicKey(), secret, ephemeral, nonce, enciphered);
    Crypto::secureWipe(secret.data(), secret.size());
    if (!sealed || !mConnection.sendJoinUserResponse(device->getClientId(), ephemeral, nonce, enciphered)) {
        LogPrint::log("Error sending Join User Response");
        return false;
    }
    queueMessage(createNewUserUpdateProfileMessage(MessageRange::OWN_DEVICE, device, mProfile));
    std::vector<Contact*> contacts;
    listContacts(contacts);
    for (Contact* c : contacts)
        queueMessage(createNewUserUpdateContactMessage(MessageRange::OWN_DEVICE, device, c));
    std::vector<Group*> groups;
    listGroups(groups);
    for (Group* g : groups)
        queueMessage(createNewUserUpdateGroupMessage(MessageRange::OWN_DEVICE, device, g));
    return true;
}

void TivenClient::onJoinUserResponse(uint64_t userId, const std::vector<uint8_t>& ephemeralPublicKey,
                                     const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& enciphered)
{
    if (mProfile.getAddress().empty() || mProfile.getUserId() != 0) {
        LogPrint::log("onJoinUserResponse: no join pending, ignored");
        return;
    }
    std::vector<uint8_t> secret;
    std::vector<uint8_t> own = mProfile.getClientSecretKey();
    bool opened = TivenClientConnection::openJoinUserSecret(own, ephemeralPublicKey, nonce, enciphered, secret);
    Crypto::secureWipe(own.data(), own.size());
    if (!opened) {
        LogPrint::log("onJoinUserResponse: account secret could not be read");
        return;
    }
    std::vector<uint8_t> previous;
    {
        auto lock = mProfile.lock();
        previous = mProfile.getUserSecretKey();
        mProfile.setUserId(userId);
        mProfile.setUserSecretKey(secret);
    }
    Crypto::secureWipe(secret.data(), secret.size());
    bool stored = mProfile.store();
    if (!stored) {
        auto lock = mProfile.lock();
        mProfile.setUserId(0);
        mProfile.setUserSecretKey(previous);
    }
    Crypto::secureWipe(previous.data(), previous.size());
    if (!stored) {
        LogPrint::log("onJoinUserResponse: device join failed: the profile could not be stored");
        if (Callback* cb = callback())
            cb->onDeviceJoinSuccess(false);
        return;
    }
    if (Callback* cb = callback())
        cb->onDeviceJoinSuccess(true);
}

void TivenClient::onUserClientsUpdate(const std::vector<std::shared_ptr<Device>>& devices)
{
    Callback* cb = callback();
    uint64_t own = mProfile.getClientId();
    for (const auto& listed : devices) {
        if (!listed || listed->getClientId() == own)
            continue;
        Device* device = getOrCreateDevice(listed->getClientId());
        if (!device)
            continue;
        device->setName(listed->getName());
        device->setPublicKey(listed->getPublicKey());
        device->setClientType(listed->getClientType());
        device->setClientOs(listed->getClientOs());
        device->setTrustLevel(listed->getTrustLevel());
        device->store();
        if (cb)
            cb->onDeviceUpdate(device);
    }
    std::vector<Device*> stored;
    listDevices(stored);
    for (Device* device : stored) {
        bool listed = std::any_of(devices.begin(), devices.end(), [device](const std::shared_ptr<Device>& d) {
            return d && d->getClientId() == device->getClientId();
        });
        if (listed)
            continue;
        LogPrint::log("Delete Device: %s", device->getName());
        device->setTrustLevel(-100);
        if (cb)
            cb->onDeviceUpdate(device);
        device->remove();
    }
}

bool TivenClient::detachDevice(Device* device, bool flag)
{
    if (device)
        pushEvent(EventBuilder::clientDetach(device->getClientId(), flag));
    return true;
}

void TivenClient::onClientDetach(bool flag)
{
    resetAccount();
    if (Callback* cb = callback())
        cb->onDeviceDetach(flag);
}

void TivenClient::onRegistrationUpdateRequest()
{
    if (Callback* cb = callback())
        cb->onClientInfoRequest();
}

bool TivenClient::sendRegistrationUpdate(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                         const std::vector<uint8_t>* extraData, bool flag)
{
    mProfile.setClientName(clientName);
    pushEvent(EventBuilder::registrationUpdate(clientName, clientType, clientOs, extraData, flag));
    return true;
}

void TivenClient::updateProfile(bool toAllContacts)
{
    mProfile.store();
    if (hasDevices())
        queueMessage(createNewUserUpdateProfileMessage(MessageRange::OWN_ACCOUNT, nullptr, mProfile));
    if (toAllContacts) {
        std::vector<Contact*> contacts;
        listContacts(contacts);
        ContactData card = mProfile.getContactData();
        for (Contact* c : contacts)
            if (c->getTrustLevel() >= 50)
                queueMessage(createNewContactDataMessage(c, card));
    }
    if (Callback* cb = callback())
        cb->onProfileUpdate();
}

void TivenClient::resetAccount()
{
    auto lock = mProfile.lock();
    mProfile.setUserId(0);
    mProfile.setAddress(std::string());
    mProfile.setClientId(0);
    mProfile.newUserSecretKey();
    mProfile.newClientSecretKey();
    mProfile.store();
}

// ---- Transfers ----

void TivenClient::onTransferItemStatusRequest(uint64_t ownerUserId, uint64_t itemId, uint8_t provide)
{
    mTransferQueue.onTransferItemStatusRequest(ownerUserId, itemId, provide != 0);
}

void TivenClient::onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability, uint8_t spare,
                                         uint64_t holderClientId, uint8_t store, const NetworkAddress& address,
                                         uint16_t port)
{
    mTransferQueue.onTransferItemResponse(ownerUserId, itemId, peerAvailability, spare, holderClientId, store, address,
                                          port);
}

void TivenClient::onRelayRequest(uint64_t userId, uint64_t clientId, const NetworkAddress& address, uint16_t flags)
{
    mTransferQueue.onRelayRequestV2(userId, clientId, address, flags);
}

void TivenClient::onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData)
{
    mTransferQueue.onRelayAck(clientId, flags, connectData);
}

void TivenClient::onRelayNak(uint64_t clientId, uint8_t reason)
{
    mTransferQueue.onRelayNak(clientId, reason);
}

void TivenClient::onTransferItemChange(TransferItem* item)
{
    if (Callback* cb = callback())
        cb->onTransferItemChange(item);
}

void TivenClient::onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond)
{
    if (Callback* cb = callback())
        cb->onTransferItemProgress(item, fraction, bytesPerSecond);
}

void TivenClient::onTransferItemFinished(TransferItem* item)
{
    if (Callback* cb = callback())
        cb->onTransferItemFinished(item);
}

bool TivenClient::getTransferFilePath(TransferItem* item, std::string& path)
{
    Callback* cb = callback();
    return cb ? cb->getTransferFilePath(item, path) : false;
}

void TivenClient::onMessageStateChanged(Message* message)
{
    if (Callback* cb = callback())
        cb->onMessageStatusChange(message);
}
