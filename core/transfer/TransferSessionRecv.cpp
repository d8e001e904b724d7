#include "transfer/TransferSessionRecv.h"

#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "service/TivenClientConnection.h"
#include "streams/TypedBinaryMemoryStream.h"

TransferSessionRecv::TransferSessionRecv() : mTimings(TransferTimings::get().sessions)
{
    mTickInterval = mTimings.tickMs;
}

TransferSessionRecv::~TransferSessionRecv()
{
    std::unique_ptr<TransferClient> client;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        client = std::move(mpClient);
    }
    dispose(std::move(client));
}

void TransferSessionRecv::dispose(std::unique_ptr<TransferClient> client)
{
    if (client)
        client->disconnect();
}

void TransferSessionRecv::setup(Profile* profile, TivenClientConnection* connection, ProxySettings* proxy,
                                const std::string& transfersFolder, Callback* callback)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpProfile = profile;
    mpConnection = connection;
    mpProxy = proxy;
    mTransfersFolder = transfersFolder;
    mpCallback = callback;
    mTimings = TransferTimings::get().sessions;
}

void TransferSessionRecv::start(uint64_t ownerUserId, TransferItem* item, uint64_t peerClientId, bool tryLocal)
{
    mOwnerUserId = ownerUserId;
    mpItem = item;
    mPeerClientId = peerClientId;
    mTryLocal = tryLocal;
    mActive = true;
    if (item && item->isInbound()) {
        item->setState(TransferState::RECV_CONNECTING, false);
        if (mpCallback)
            mpCallback->onTransferItemChange(item);
    }
}

bool TransferSessionRecv::isActive() const
{
    return mActive || mState != STATE_OFFLINE;
}

void TransferSessionRecv::abort()
{
    if (!isActive())
        return;
    mState = STATE_DISCONNECTING;
    if (mpCallback)
        mpCallback->signalTransferRecvSession();
}

void TransferSessionRecv::failItem(int retryReason, bool count)
{
    if (!mpItem)
        return;
    TransferItem* item = mpItem;
    item->checkActiveTransfer();
    item->store();
    if (mpCallback) {
        mpCallback->onTransferItemChange(item);
        mpCallback->onSessionFailed(item, retryReason, count);
    }
    mpItem = nullptr;
}

std::unique_ptr<TransferClient> TransferSessionRecv::endSessionLocked(int retryReason, bool count)
{
    if (mpItem) {
        if (mpItem->getState() == TransferState::RECV_SUCCESS)
            mpItem = nullptr;
        else
            failItem(retryReason, count);
    }
    std::unique_ptr<TransferClient> client;
    if (mActive || mState != STATE_OFFLINE) {
        mOwnerUserId = 0;
        mPeerClientId = 0;
        mActive = false;
        client = std::move(mpClient);
        mState = STATE_OFFLINE;
        if (mpCallback)
            mpCallback->signalTransferRecvSession();
    }
    return client;
}

const char* TransferSessionRecv::stateName(int state, bool active)
{
    switch (state) {
    case STATE_OFFLINE:
        return active ? "STATE_OFFLINE" : "DISCONNECTED";
    case STATE_TRANSFER_ITEM_REQUEST:
        return "STATE_TRANSFER_ITEM_REQUEST";
    case STATE_DISCONNECTING:
        return "STATE_DISCONNECTING";
    case STATE_RELAY_REQUEST:
        return "STATE_RELAY_REQUEST";
    case STATE_RECEIVING_LOCAL:
        return "STATE_RECEIVING_LOCAL";
    case STATE_RECEIVING_STORE:
        return "STATE_RECEIVING_STORE";
    default:
        return "UNKNOWN";
    }
}

int TransferSessionRecv::tick()
{
    std::unique_ptr<TransferClient> finished;
    int interval;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mTickInterval = mTimings.tickMs;
        switch (mState) {
        case STATE_OFFLINE:
            if (mpItem && mpConnection &&
                mpConnection->sendTransferItem(mOwnerUserId, mpItem->getItemId(), uint8_t(mpItem->getRange()),
                                               mpItem->getReceiverId(), mTryLocal ? 1 : 0)) {
                mState = STATE_TRANSFER_ITEM_REQUEST;
                mTickInterval = mTimings.itemRequestWaitMs;
            } else {
                if (mpItem) {
                    // The request could not go out: the item waits for the next pass.
                    mpItem->checkActiveTransfer();
                    if (mpCallback)
                        mpCallback->onTransferItemChange(mpItem);
                }
                mpItem = nullptr;
                mOwnerUserId = 0;
                mPeerClientId = 0;
                mActive = false;
                mTickInterval = mTimings.shortTickMs;
            }
            break;
        case STATE_TRANSFER_ITEM_REQUEST:
            finished = endSessionLocked(1, false);
            break;
        case STATE_DISCONNECTING:
            finished = endSessionLocked(0, false);
            mTickInterval = mTimings.shortTickMs;
            break;
        case STATE_RELAY_REQUEST:
            if (mRelayCountdown > 0) {
                --mRelayCountdown;
                mTickInterval = mTimings.shortTickMs;
            } else {
                LogPrint::log("TransferSessionRecv: aborting relay request!");
                failItem(0, true);
                mState = STATE_DISCONNECTING;
                if (mpCallback)
                    mpCallback->signalTransferRecvSession();
            }
            break;
        case STATE_RECEIVING_LOCAL:
        case STATE_RECEIVING_STORE: {
            bool store = mState == STATE_RECEIVING_STORE;
            mTickInterval = mTimings.clientPollMs;
            bool connected = mpClient && mpClient->isConnected();
            if (store)
                LogPrint::log("STATE_RECEIVING_STORE: is Connected: %i", connected ? 1 : 0);
            if (connected)
                break;
            int r = mpClient ? mpClient->getDisconnectReason() : 0;
            LogPrint::log("TransferSessionRecv: TransferClient disconnect reason %i", r);
            if (r != DISCONNECT_FINISHED) {
                if (store)
                    failItem((r == 2 || r == 7 || r == 9) ? 1 : 0, false);
                else
                    failItem(0, !(r == 0 || r == 3));
            }
            mState = STATE_DISCONNECTING;
            break;
        }
        default:
            break;
        }
        LogPrint::log("Tansfer State: %s", stateName(mState, mActive));
        interval = mTickInterval;
    }
    dispose(std::move(finished));
    return interval;
}

void TransferSessionRecv::onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability,
                                                 uint8_t, uint64_t holderClientId, uint8_t store,
                                                 const NetworkAddress& address, uint16_t port)
{
    std::unique_ptr<TransferClient> finished;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (!mActive || ownerUserId != mOwnerUserId || !mpItem || mpItem->getItemId() != itemId ||
            mState != STATE_TRANSFER_ITEM_REQUEST)
            return;
        bool local = mTryLocal && (peerAvailability == 1 || peerAvailability == 2);
        bool fromStore = store == 2;
        if (!beginTransfer(holderClientId, local, fromStore, address, port))
            finished = endSessionLocked(1, true);
    }
    dispose(std::move(finished));
}

bool TransferSessionRecv::beginTransfer(uint64_t holderClientId, bool local, bool store, const NetworkAddress& address,
                                        uint16_t port)
{
    mPeerClientId = holderClientId;
    if (!local && !store)
        return false;
    std::string path;
    if (!mpCallback || !mpCallback->requestFileLocation(mpItem, path)) {
        LogPrint::log("TransferSession: specify file location failed!");
        return false;
    }
    LogPrint::log("TransferSessionRecv: file location: %s", path);
    mpItem->setFileLocation(path);
    if (local) {
        if (!mpConnection || !mpConnection->sendRelayRequest(mPeerClientId, 0x130))
            return false;
        mState = STATE_RELAY_REQUEST;
        mRelayCountdown = mTimings.relayCountdown;
    } else {
        mpClient.reset(new TransferClient(this, mTransfersFolder));
        mpClient->connectServer(address.toString(), mpProxy, port, mpProfile, mpItem, false);
        mState = STATE_RECEIVING_STORE;
    }
    if (mpCallback)
        mpCallback->signalTransferRecvSession();
    return true;
}

void TransferSessionRecv::onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (clientId != mPeerClientId || mState != STATE_RELAY_REQUEST)
        return;
    if ((flags & 0x1100) != 0x1100) {
        LogPrint::log("TransferSessionRecv: endpoint does not support V2, aborting.");
        failItem(2, true);
        return;
    }
    std::vector<uint8_t> data = connectData;
    TypedBinaryMemoryStream in(&data, false);
    // Each field must be there: a short answer would read as zeros and send
    // the connect to an empty address.
    bool complete = in.canRead(1);
    unsigned version = in.readUInt8();
    NetworkAddress address;
    complete = complete && address.readFrom(in) && in.canRead(3);
    uint16_t port = in.readUInt16BE();
    unsigned type = in.readUInt8();
    if (!complete || port == 0) {
        LogPrint::log("TransferSessionRecv: malformed connectData (%zu bytes), aborting.", connectData.size());
        failItem(2, true);
        return;
    }
    LogPrint::log("onRelayACK, received connectData V%u: %s:%hu Type:%u", version, address.toString(), port, type);
    if (type != 0) {
        LogPrint::log("TransferSessionRecv: unsupported V2 direct transfer endpoint, aborting.");
        failItem(2, true);
        return;
    }
    if (!mpItem)
        return;
    mpClient.reset(new TransferClient(this, mTransfersFolder));
    mpClient->connectPeer(address, port, mpProfile, mPeerClientId, mpItem);
    mState = STATE_RECEIVING_LOCAL;
    if (mpCallback)
        mpCallback->signalTransferRecvSession();
}

void TransferSessionRecv::onRelayNak(uint64_t clientId, uint8_t type)
{
    std::unique_ptr<TransferClient> finished;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (!mActive || clientId != mPeerClientId)
            return;
        const char* text;
        switch (type) {
        case 0:
            text = "Try again soon";
            finished = endSessionLocked(2, true);
            break;
        case 1:
            text = "Try again Later";
            finished = endSessionLocked(0, true);
            break;
        case 2:
            text = "Don't try again";
            if (mpItem) {
                int state = mpItem->getState();
                if (state != TransferState::RECV_SUCCESS && state != TransferState::SEND_SUCCESS)
                    mpItem->setState(mpItem->isInbound() ? TransferState::RECV_ERROR : TransferState::SEND_ERROR, true);
                if (mpCallback)
                    mpCallback->onTransferItemChange(mpItem);
                mpItem = nullptr;
            }
            finished = endSessionLocked(0, true);
            break;
        default:
            text = "unknown";
            finished = endSessionLocked(0, true);
            break;
        }
        LogPrint::log("RelayNak: %s", text);
    }
    dispose(std::move(finished));
}

void TransferSessionRecv::onTransferDisconnected(int)
{
}

void TransferSessionRecv::onTransferItemChange(TransferItem* item)
{
    if (mpCallback)
        mpCallback->onTransferItemChange(item);
}

void TransferSessionRecv::onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond)
{
    if (mpCallback)
        mpCallback->onTransferItemProgress(item, fraction, bytesPerSecond);
}

void TransferSessionRecv::onTransferItemFinished(TransferItem* item)
{
    if (mpCallback)
        mpCallback->onTransferItemFinished(item);
}

bool TransferSessionRecv::requestFileLocation(TransferItem* item, std::string& path)
{
    return mpCallback && mpCallback->requestFileLocation(item, path);
}
