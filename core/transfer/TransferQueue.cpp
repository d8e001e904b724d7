#include "transfer/TransferQueue.h"

#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "service/TivenClientConnection.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "stores/Profile.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "transfer/TransferFileName.h"
#include "transfer/TransferLocalServer.h"
#include "util/Clock.h"

#include <algorithm>

namespace {

// The first entry that usable admits and whose retry time has come.
template <typename Usable>
TransferQueue::Entry* firstDueEntry(std::list<TransferQueue::Entry>& list, int64_t nowMs, Usable usable)
{
    for (TransferQueue::Entry& e : list)
        if (usable(e) && e.isDue(nowMs))
            return &e;
    return nullptr;
}

// How long until the first entry that usable admits is due, within the queue's wait bounds.
template <typename Usable>
int64_t msUntilFirstDue(std::list<TransferQueue::Entry>& list, int64_t nowMs, const TransferTimings::Queue& timings,
                        Usable usable)
{
    int64_t result = timings.maxWaitMs;
    for (TransferQueue::Entry& e : list) {
        if (!usable(e))
            continue;
        result = std::min(result, e.queuedTime + e.retryDelay - nowMs);
        if (result < timings.minWaitMs)
            return timings.minWaitMs;
    }
    return result;
}

// Runs a session's tick once its time has come; the time until the next one.
template <typename Session>
int64_t tickWhenDue(Session& session, std::atomic<int64_t>& tickTime, int64_t nowMs)
{
    if (nowMs < tickTime)
        return tickTime - nowMs;
    int64_t t = session.tick();
    tickTime = TransferQueue::now() + t;
    return t;
}

} // namespace

int64_t TransferQueue::now()
{
    return Clock::elapsedMillis() + (int64_t(1) << 40);
}

void TransferQueue::Entry::setRetryDelay(int retryReason, int64_t nowMs, const TransferTimings::Queue& timings)
{
    if (retryReason == 0) {
        retryDelay = timings.retryBaseMs;
    } else if (retryReason == 2) {
        retryDelay = timings.retryLongMs;
    } else {
        // Single-precision, truncated toward zero, as the delays have always grown.
        float grown = float(retryDelay) * 1.4f;
        int64_t next = grown >= float(timings.retryMaxMs) ? timings.retryMaxMs : int64_t(grown);
        retryDelay = int(std::min<int64_t>(std::max<int64_t>(next, timings.retryBaseMs), timings.retryMaxMs));
    }
    queuedTime = nowMs;
}

TransferQueue::TransferQueue() : mTimings(TransferTimings::get().queue)
{
}

TransferQueue::~TransferQueue()
{
    stop();
}

void TransferQueue::start(Profile* profile, ClientInfo* client, TivenClientConnection* connection,
                          const std::string& transfersFolder, Callback* callback)
{
    if (mRunning)
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mpProfile = profile;
        mpClient = client;
        mpConnection = connection;
        mpCallback = callback;
        mTimings = TransferTimings::get().queue;
    }
    // Without the queue's lock: the sessions take theirs and then wake the
    // queue, which takes the queue's lock.
    mRecvSession.setup(profile, connection, client ? client->getProxySettings() : nullptr, transfersFolder, this);
    mSendSession.setup(profile, transfersFolder);
    mRunning = true;
    mThread = std::thread([this] { run(); });
}

void TransferQueue::stop()
{
    if (!mRunning.exchange(false) && !mThread.joinable())
        return;
    wake();
    if (mThread.joinable())
        mThread.join();
    mRecvSession.setup(nullptr, nullptr, nullptr, std::string(), nullptr);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpCallback = nullptr;
}

int TransferQueue::networkKind()
{
    return mpClient ? mpClient->getNetworkKind() : 1;
}

bool TransferQueue::localTransferAllowed()
{
    return mpClient && mpClient->isLocalTransferAllowed();
}

void TransferQueue::wake()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mWakeFlag = true;
    mCondition.notify_all();
}

void TransferQueue::wakeRecv()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mRecvCheckTime = 0;
    }
    wake();
}

void TransferQueue::wakeSend()
{
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        mSendCheckTime = 0;
    }
    wake();
}

void TransferQueue::signalTransferRecvSession()
{
    LogPrint::log("TranserQueue: signalTransferRecvSession()");
    mRecvTickTime = 0;
    wake();
}

void TransferQueue::signalTransferSendSession()
{
    LogPrint::log("TranserQueue: signalTransferSendSession()");
    mSendTickTime = 0;
    wake();
}

TransferQueue::Entry* TransferQueue::findEntry(std::list<Entry>& list, TransferItem* item)
{
    for (Entry& e : list)
        if (e.item == item)
            return &e;
    return nullptr;
}

bool TransferQueue::findRecvEntry(TransferItem* item, Entry& out)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Entry* e = findEntry(mRecvList, item);
    if (e)
        out = *e;
    return e != nullptr;
}

bool TransferQueue::findSendEntry(TransferItem* item, Entry& out)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    Entry* e = findEntry(mSendList, item);
    if (e)
        out = *e;
    return e != nullptr;
}

bool TransferQueue::queueRecvItem(TransferItem* item)
{
    if (!item)
        return false;
    if (!item->checkActiveTransfer())
        item->store();
    if (!item->isInbound())
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        applyDownloadLimits(item);
        Entry* e = findEntry(mRecvList, item);
        if (e) {
            e->queuedTime = 0;
            e->retryDelay = mTimings.retryBaseMs;
        } else {
            Entry entry;
            entry.item = item;
            mRecvList.push_back(entry);
        }
    }
    wakeRecv();
    return true;
}

bool TransferQueue::queueSendItem(TransferItem* item, int delayMs)
{
    if (!item || item->isInbound())
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        Entry* e = findEntry(mSendList, item);
        if (e) {
            e->queuedTime = 0;
            e->retryDelay = mTimings.retryBaseMs;
        } else {
            Entry entry;
            entry.item = item;
            entry.retryDelay = delayMs;
            entry.queuedTime = now();
            mSendList.push_back(entry);
        }
    }
    wakeSend();
    return true;
}

void TransferQueue::applyDownloadLimits(TransferItem* item)
{
    int64_t limit;
    if (networkKind() != 1)
        limit = mLimRecvMobile;
    else
        limit = item->getRange() == 1 ? -1 : int64_t(mLimRecvLAN);
    bool limited = limit != -1;
    uint64_t size = item->getFileSize(false);
    int priority = item->getQueuePriority();
    int state = item->getState();
    int next = state;
    if (state == TransferState::RECV_PAUSED) {
        if (priority == TransferPriority::USER ||
            (priority == TransferPriority::AUTOMATIC && (!limited || size <= uint64_t(limit))))
            next = TransferState::RECV_WAITING;
    } else if (state == TransferState::RECV_WAITING) {
        if (priority == TransferPriority::PAUSED ||
            (priority == TransferPriority::AUTOMATIC && limited && size > uint64_t(limit)))
            next = TransferState::RECV_PAUSED;
    }
    if (next != state) {
        item->setState(next, true);
        if (mpCallback)
            mpCallback->onTransferItemChange(item);
    }
}

bool TransferQueue::checkEntryRange(TransferItem* item, bool receive)
{
    if (item->getRange() == 3) {
        Contact* contact = item->getContact();
        if (!contact || contact->getTrustLevel() <= 49) {
            LogPrint::log("TransferQueue: canceling transfer of item from missing or untrusted contact");
            item->setState(receive ? TransferState::RECV_ERROR : TransferState::SEND_ERROR, true);
            return false;
        }
    } else if (item->getRange() == 4) {
        Group* group = item->getGroup();
        if (!group || !group->isTrustedMember(item->getOwnerUserId())) {
            LogPrint::log("TransferQueue: canceling transfer of item from missing or untrusted group");
            item->setState(receive ? TransferState::RECV_ERROR : TransferState::SEND_ERROR, true);
            return false;
        }
    }
    return true;
}

bool TransferQueue::checkRecvEntry(Entry& entry)
{
    if (entry.item->getState() != TransferState::RECV_WAITING)
        return false;
    return checkEntryRange(entry.item, true);
}

bool TransferQueue::checkSendEntry(Entry& entry)
{
    if (entry.item->getState() != TransferState::SEND_WAITING)
        return false;
    return checkEntryRange(entry.item, false);
}

// A download's limits are applied to it before it is judged.
TransferQueue::Entry* TransferQueue::nextDueRecvEntry(int64_t nowMs)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return firstDueEntry(mRecvList, nowMs, [this](Entry& e) {
        applyDownloadLimits(e.item);
        return checkRecvEntry(e);
    });
}

TransferQueue::Entry* TransferQueue::nextDueSendEntry(int64_t nowMs)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return firstDueEntry(mSendList, nowMs, [this](Entry& e) { return checkSendEntry(e); });
}

int64_t TransferQueue::msUntilNextRecv(int64_t nowMs)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return msUntilFirstDue(mRecvList, nowMs, mTimings, [this](Entry& e) {
        applyDownloadLimits(e.item);
        return checkRecvEntry(e);
    });
}

int64_t TransferQueue::msUntilNextSend(int64_t nowMs)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return msUntilFirstDue(mSendList, nowMs, mTimings, [this](Entry& e) { return checkSendEntry(e); });
}

bool TransferQueue::waitFor(int64_t ms)
{
    std::unique_lock<std::recursive_mutex> lock(mMutex);
    if (!mWakeFlag && ms > 0)
        mCondition.wait_for(lock, std::chrono::milliseconds(ms), [this] { return mWakeFlag || !mRunning; });
    mWakeFlag = false;
    return mRunning;
}

void TransferQueue::run()
{
    LogPrint::log("TransferQueue Thread created...");
    {
        std::unique_lock<std::recursive_mutex> lock(mMutex);
        mCondition.wait_for(lock, std::chrono::milliseconds(mTimings.firstPassMs), [this] { return !mRunning; });
    }
    LogPrint::log("TransferQueue Thread running...");
    while (mRunning) {
        int64_t t0 = now();
        int64_t wait = mTimings.maxWaitMs;
        if (mpConnection && mpConnection->isConnected()) {
            // The sessions are asked and started without the queue's lock:
            // they call back into the queue while they hold their own.
            const bool recvIdle = !mRecvSession.isActive() && mRecvSession.isOffline();
            const bool sendIdle = mSendSession.isOffline();
            TransferItem* recvItem = nullptr;
            TransferItem* sendItem = nullptr;
            bool tryLocal = false;
            {
                std::lock_guard<std::recursive_mutex> lock(mMutex);
                if (recvIdle) {
                    if (t0 < mRecvCheckTime) {
                        wait = std::min(wait, mRecvCheckTime - t0);
                    } else if (Entry* e = nextDueRecvEntry(t0)) {
                        tryLocal = localTransferAllowed() && !(e->connectFailures % 3 == 2 || networkKind() != 1);
                        LogPrint::log("TransferQueue: ConnectFailures %i -> TransferSession %s", e->connectFailures,
                                      tryLocal ? "TRY LOCAL" : "NO FORCE");
                        recvItem = e->item;
                    } else {
                        int64_t t = msUntilNextRecv(t0);
                        mRecvCheckTime = t0 + t;
                        wait = std::min(wait, t);
                    }
                }
                if (sendIdle) {
                    if (t0 < mSendCheckTime) {
                        wait = std::min(wait, mSendCheckTime - t0);
                    } else if (Entry* e = nextDueSendEntry(t0)) {
                        sendItem = e->item;
                    } else {
                        int64_t t = msUntilNextSend(t0);
                        mSendCheckTime = t0 + t;
                        wait = std::min(wait, t);
                    }
                }
            }
            if (recvItem) {
                mRecvSession.start(recvItem->getOwnerUserId(), recvItem, 0, tryLocal);
                mRecvTickTime = 0;
                wait = 0;
            }
            if (sendItem) {
                if (mSendSession.start(this, sendItem, mpClient ? mpClient->getProxySettings() : nullptr))
                    mSendTickTime = 0;
                wait = 0;
            }
        }
        int64_t t1 = now();
        if (mRecvSession.isActive())
            wait = std::min(wait, tickWhenDue(mRecvSession, mRecvTickTime, t1));
        if (!mSendSession.isOffline())
            wait = std::min(wait, tickWhenDue(mSendSession, mSendTickTime, t1));
        waitFor(wait);
    }
    LogPrint::log("... TransferQueue Thread exited");
}

void TransferQueue::onSessionFailed(TransferItem* item, int retryReason, bool countAsConnectFailure)
{
    if (!item || !item->isInbound())
        return;
    int retries = item->getQueueRetries();
    if (retries < 100) {
        item->setQueueRetries(retries + 1, true);
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        Entry* e = findEntry(mRecvList, item);
        if (e) {
            e->setRetryDelay(retryReason, now(), mTimings);
            if (countAsConnectFailure)
                e->connectFailures++;
            LogPrint::log("Queue Item RetryTime %is", e->retryDelay / 1000);
        }
    } else {
        LogPrint::log("Queue Item Max Retries exceeded - paused.");
        item->setQueuePriority(TransferPriority::PAUSED, true);
        if (mpCallback)
            mpCallback->onTransferItemChange(item);
    }
}

void TransferQueue::onSendFailed(TransferItem* item, int retryReason)
{
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        Entry* e = findEntry(mSendList, item);
        if (e)
            e->setRetryDelay(retryReason, now(), mTimings);
    }
    wakeSend();
}

void TransferQueue::onTransferItemChange(TransferItem* item)
{
    if (mpCallback)
        mpCallback->onTransferItemChange(item);
}

void TransferQueue::onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond)
{
    if (mpCallback)
        mpCallback->onTransferItemProgress(item, fraction, bytesPerSecond);
}

void TransferQueue::onSendItemFinished(TransferItem* item)
{
    if (mpCallback)
        mpCallback->onTransferItemFinished(item);
    wakeSend();
}

void TransferQueue::onTransferItemFinished(TransferItem* item)
{
    if (item && item->isInbound() && mpConnection) {
        uint64_t ownUser = mpProfile ? mpProfile->getUserId() : 0;
        uint64_t owner = item->getOwnerUserId() != 0 ? item->getOwnerUserId() : ownUser;
        bool available = isItemAvailable(owner, item->getItemId());
        bool authoritative = owner == ownUser;
        LogPrint::log("send transfer item status %d %d", available ? 1 : 0, authoritative ? 1 : 0);
        mpConnection->sendTransferItemStatus(owner, item->getItemId(), available, authoritative);
    }
    if (mpCallback)
        mpCallback->onTransferItemFinished(item);
}

bool TransferQueue::requestFileLocation(TransferItem* item, std::string& path)
{
    if (!mpCallback || !item)
        return false;
    std::string chosen;
    if (!mpCallback->getTransferFilePath(item, chosen))
        return false;
    // The name is the sender's: only its base name is used, in the folder the
    // application chose, and never over an existing file.
    path = TransferFileName::safeDestination(chosen, item->getFileName());
    return true;
}

void TransferQueue::pauseItem(TransferItem* item)
{
    if (!item || !item->isInbound())
        return;
    if (mRecvSession.getItem() == item)
        mRecvSession.abort();
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (findEntry(mRecvList, item)) {
        item->setQueuePriority(TransferPriority::PAUSED, true);
        if (mpCallback)
            mpCallback->onTransferItemChange(item);
    }
}

bool TransferQueue::resumeItem(TransferItem* item)
{
    if (!item || !item->isInbound())
        return false;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        if (!findEntry(mRecvList, item) && !queueRecvItem(item))
            return false;
        item->setQueueRetries(0, false);
        item->setQueuePriority(TransferPriority::USER, true);
        if (mpCallback)
            mpCallback->onTransferItemChange(item);
        Entry* e = findEntry(mRecvList, item);
        if (e) {
            e->queuedTime = 0;
            e->retryDelay = mTimings.retryBaseMs;
        }
    }
    wakeRecv();
    return true;
}

void TransferQueue::setRecvLimitLAN(int64_t limit)
{
    mLimRecvLAN = limit;
    wakeRecv();
}

void TransferQueue::setRecvLimitMobile(int64_t limit)
{
    mLimRecvMobile = limit;
    wakeRecv();
}

void TransferQueue::onConnected()
{
    // Called on the connection's thread, possibly while start() runs.
    TivenClientConnection* connection;
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        connection = mpConnection;
    }
    if (connection && connection->isConnected()) {
        wake();
        wakeRecv();
        wakeSend();
    }
}

void TransferQueue::onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability,
                                           uint8_t spare, uint64_t holderClientId, uint8_t store,
                                           const NetworkAddress& address, uint16_t port)
{
    mRecvSession.onTransferItemResponse(ownerUserId, itemId, peerAvailability, spare, holderClientId, store, address,
                                        port);
}

void TransferQueue::onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData)
{
    mRecvSession.onRelayAck(clientId, flags, connectData);
}

void TransferQueue::onRelayNak(uint64_t clientId, uint8_t type)
{
    mRecvSession.onRelayNak(clientId, type);
}

bool TransferQueue::isReceiving() const
{
    return mRecvSession.isActive();
}

bool TransferQueue::isItemAvailable(uint64_t ownerUserId, uint64_t itemId)
{
    TransferItem* item = findTransferItem(itemId);
    if (!item)
        return false;
    uint64_t ownUser = mpProfile ? mpProfile->getUserId() : 0;
    if (ownerUserId == ownUser) {
        if (item->getOwnerUserId() != 0)
            return false;
    } else if (item->getOwnerUserId() != ownerUserId) {
        return false;
    }
    if (item->isInbound() && item->getState() != TransferState::RECV_SUCCESS)
        return false;
    return item->isFileAvailable(true);
}

void TransferQueue::onTransferItemStatusRequest(uint64_t ownerUserId, uint64_t itemId, bool provide)
{
    uint64_t ownUser = mpProfile ? mpProfile->getUserId() : 0;
    bool available = isItemAvailable(ownerUserId, itemId);
    bool authoritative = ownerUserId == 0 || ownerUserId == ownUser;
    if (provide && available) {
        TransferItem* item = findTransferItem(itemId);
        int state = item ? item->getState() : -1;
        if (item && !item->getKey().empty() &&
            (state == TransferState::SEND_SUCCESS || state == TransferState::RECV_SUCCESS)) {
            LogPrint::log("TransferQueue: providing TransferItem");
            item->setState(TransferState::SEND_WAITING, true);
            queueSendItem(item, 0);
        }
    }
    LogPrint::log("TransferQueue: available = %d  authorative = %d", available ? 1 : 0, authoritative ? 1 : 0);
    if (mpConnection)
        mpConnection->sendTransferItemStatus(ownerUserId, itemId, available, authoritative);
}

bool TransferQueue::checkRemoteIsAuthorized(uint64_t userId, uint64_t clientId)
{
    uint64_t ownUser = mpProfile ? mpProfile->getUserId() : 0;
    if (userId == ownUser) {
        Device* device = findDevice(clientId);
        if (!device || device->getTrustLevel() <= 49) {
            LogPrint::log("checkRemoteIsAuthorized: untrusted or unknown client: denied");
            return false;
        }
        return true;
    }
    Contact* contact = findContactByUserId(userId);
    if (contact && contact->getTrustLevel() > 49)
        return true;
    if (anyGroupContainsUser(userId)) {
        LogPrint::log("checkRemoteIsAuthorized: remote has only GROUP access rights");
        return true;
    }
    LogPrint::log("checkRemoteIsAuthorized: untrusted or unknown contact: denied");
    return false;
}

void TransferQueue::onRelayRequestV2(uint64_t requesterUserId, uint64_t requesterClientId,
                                     const NetworkAddress& requesterAddress, uint16_t flags)
{
    if (!mpConnection)
        return;
    if (!checkRemoteIsAuthorized(requesterUserId, requesterClientId)) {
        mpConnection->sendRelayNak(requesterClientId, 2);
        return;
    }
    if (!(flags & 0x100)) {
        mpConnection->sendRelayNak(requesterClientId, 1);
        return;
    }
    bool localPossible = (flags & 0x10) != 0;
    bool forceLocal = (flags & 0x20) != 0;
    LogPrint::log("onRelayRequestV2: LocalPossible: %d ForceLocal: %d", localPossible ? 1 : 0, forceLocal ? 1 : 0);
    TransferLocalServer* server = mpClient ? mpClient->getLocalServer() : nullptr;
    NetworkAddress ownPublic = mpConnection->getPublicAddress();
    if (localTransferAllowed() && server && server->isRunning() && localPossible && forceLocal &&
        requesterAddress.equals(ownPublic)) {
        LogPrint::log("onRelayRequestV2: connect to local service");
        std::vector<uint8_t> connectData;
        TypedBinaryMemoryStream out(&connectData, true);
        out.writeUInt8(1);
        mpConnection->getLocalAddress().writeTo(out);
        out.writeUInt16BE(server->localPort());
        out.writeUInt8(0);
        mpConnection->sendRelayAck(requesterClientId, 0x1100, connectData);
        return;
    }
    mpConnection->sendRelayNak(requesterClientId, 1);
}
