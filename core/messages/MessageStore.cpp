#include "messages/MessageStore.h"

#include "log/LogPrint.h"
#include "messages/Message.h"
#include "stores/StoreSlot.h"

#include <algorithm>

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
StoreSlot<MessageStore> gMessageStore;
} // namespace

MessageStore::~MessageStore()
{
    for (Message* m : mOwned)
        delete m;
}

Message* MessageStore::findCached(uint64_t itemId) const
{
    auto it = mIndex.find(itemId);
    if (it == mIndex.end())
        return nullptr;
    mLastUse[*it->second] = mEpoch;
    return *it->second;
}

void MessageStore::unretire(Message* message)
{
    if (!mRetired.empty())
        mRetired.erase(message);
}

void MessageStore::addToCache(Message* message)
{
    unretire(message);
    mList.push_back(message);
    mIndex[message->getItemId()] = std::prev(mList.end());
    mOwned.insert(message);
    mLastUse[message] = mEpoch;
}

bool MessageStore::store(Message* message, bool /*withContent*/)
{
    if (!message)
        return false;
    if (message->isRemoved()) {
        LogPrint::log("MessageStore: removed message %llu is not stored again",
                      (unsigned long long)message->getItemId());
        return false;
    }
    Guard g(mMutex);
    unretire(message);
    if (deferStore(message, false))
        return true;
    if (!findCached(message->getItemId()))
        addToCache(message);
    return true;
}

void MessageStore::storeLater(Message* message)
{
    store(message, false);
}

void MessageStore::remove(Message* message)
{
    if (!message)
        return;
    Guard g(mMutex);
    message->setRemoved(true);
    auto it = mIndex.find(message->getItemId());
    if (it != mIndex.end() && *it->second == message) {
        mList.erase(it->second);
        mIndex.erase(it);
        mLastUse.erase(message);
    }
}

Message* MessageStore::find(uint64_t itemId)
{
    Guard g(mMutex);
    return findCached(itemId);
}

Message* MessageStore::create(uint64_t itemId)
{
    Guard g(mMutex);
    if (Message* cached = findCached(itemId))
        return cached;
    Message* message = new Message();
    message->setItemId(itemId);
    addToCache(message);
    return message;
}

Message* MessageStore::findOrCreate(uint64_t itemId, bool* created)
{
    Guard g(mMutex);
    Message* message = findCached(itemId);
    if (created)
        *created = message == nullptr;
    return message ? message : create(itemId);
}

bool MessageStore::isCached(const Message* message)
{
    if (!message)
        return false;
    Guard g(mMutex);
    return findCached(message->getItemId()) == message;
}

size_t MessageStore::cacheSize()
{
    Guard g(mMutex);
    return mList.size();
}

void MessageStore::detachAll()
{
    Guard g(mMutex);
    for (Message* m : mList)
        m->setRemoved(true);
}

MessageStore::Batch* MessageStore::batchOfThisThread()
{
    std::thread::id self = std::this_thread::get_id();
    for (Batch& b : mBatches)
        if (b.thread == self)
            return &b;
    return nullptr;
}

void MessageStore::beginBatch()
{
    Guard g(mMutex);
    Batch* batch = batchOfThisThread();
    if (!batch) {
        mBatches.emplace_back();
        batch = &mBatches.back();
        batch->thread = std::this_thread::get_id();
    }
    ++batch->depth;
}

bool MessageStore::endBatch(bool wait)
{
    std::vector<Message*> made;
    std::future<bool> result;
    {
        Guard g(mMutex);
        Batch* batch = batchOfThisThread();
        if (!batch)
            return true;
        if (--batch->depth > 0)
            return true;
        std::vector<Pending> pending;
        std::vector<std::function<void(bool)>> work;
        pending.swap(batch->pending);
        work.swap(batch->afterCommit);
        mBatches.remove_if([](const Batch& b) { return b.thread == std::this_thread::get_id(); });
        if (pending.empty() && work.empty())
            return true;
        for (const Pending& p : pending)
            if (p.message->getRowId() == -1)
                made.push_back(p.message);
        result = commitBatch(std::move(pending), std::move(work), wait);
    }
    if (!wait)
        return true;
    if (result.get())
        return true;
    // Rolled back: the new rows are gone, so their records leave the cache and a
    // repeated delivery is stored again.
    Guard g(mMutex);
    for (Message* m : made)
        if (m->getRowId() == -1 && isCached(m))
            remove(m);
    return false;
}

std::future<bool> MessageStore::commitBatch(std::vector<Pending>, std::vector<std::function<void(bool)>> work, bool)
{
    for (auto& w : work)
        w(true);
    std::promise<bool> done;
    done.set_value(true);
    return done.get_future();
}

void MessageStore::afterCommit(std::function<void()> work)
{
    afterCommitOrNot([work = std::move(work)](bool written) {
        if (written)
            work();
    });
}

void MessageStore::afterCommitOrNot(std::function<void(bool)> work)
{
    {
        Guard g(mMutex);
        if (Batch* batch = batchOfThisThread()) {
            batch->afterCommit.push_back(std::move(work));
            return;
        }
    }
    work(true);
}

bool MessageStore::inBatch()
{
    Guard g(mMutex);
    return batchOfThisThread() != nullptr;
}

bool MessageStore::deferStore(Message* message, bool withContent, bool later)
{
    Batch* batch = batchOfThisThread();
    if (!batch)
        return false;
    int write = withContent ? WITH_CONTENT : STATE_AND_TIMES;
    auto it = batch->index.find(message);
    if (it != batch->index.end()) {
        Pending& held = batch->pending[it->second];
        held.write = std::max(held.write, write);
        held.later = held.later && later;
    } else {
        batch->index[message] = batch->pending.size();
        batch->pending.push_back(Pending{message, write, later});
    }
    if (!findCached(message->getItemId()))
        addToCache(message);
    return true;
}

void MessageStore::forEachCached(const std::function<void(Message*)>& visit)
{
    for (Message* m : mList)
        visit(m);
}

void MessageStore::uncacheWhere(const std::function<bool(const Message*)>& match)
{
    Guard g(mMutex);
    for (auto it = mList.begin(); it != mList.end();) {
        Message* m = *it;
        if (!match(m)) {
            ++it;
            continue;
        }
        m->setRemoved(true);
        m->setRowId(-1);
        mIndex.erase(m->getItemId());
        mLastUse.erase(m);
        it = mList.erase(it);
    }
}

namespace {
uint64_t conversationKey(uint32_t range, uint64_t peerId)
{
    // Ranges fit in 3 bits; peer ids are random 64-bit values, so a clash of two
    // keys only keeps some records a little longer.
    return (peerId << 3) ^ range;
}

// The conversations the view marks shown are those of own devices, contacts
// and groups; every other range keys by the client id, and is never logged as
// unknown on a trim.
uint64_t peerOf(const Message* m)
{
    const uint32_t range = m->getRange();
    if (range == MessageRange::OWN_DEVICE || range == MessageRange::CONTACT || range == MessageRange::GROUP)
        return m->getReceivedId();
    return m->getClientId();
}
} // namespace

void MessageStore::setConversationShown(uint32_t range, uint64_t peerId, bool shown)
{
    Guard g(mMutex);
    if (shown)
        mShown.insert(conversationKey(range, peerId));
    else
        mShown.erase(conversationKey(range, peerId));
}

bool MessageStore::isPinned(const Message* m)
{
    uint32_t state = m->getState();
    if (state == MessageState::QUEUED || state == MessageState::SEND || state == MessageState::NONE)
        return true;
    // A transfer item points back at its message.
    if (m->hasField(MessageTag::TRANSFER_ITEM))
        return true;
    for (Batch& b : mBatches)
        if (b.index.count(const_cast<Message*>(m)))
            return true;
    return false;
}

size_t MessageStore::trimCache()
{
    Guard g(mMutex);
    // Retired at a trim before the last one: unused for a whole period since.
    size_t freed = 0;
    for (auto r = mRetired.begin(); r != mRetired.end();) {
        if (r->second < mEpoch && !isPinned(r->first)) {
            mOwned.erase(r->first);
            delete r->first;
            ++freed;
            r = mRetired.erase(r);
        } else {
            ++r;
        }
    }
    for (auto it = mList.begin(); it != mList.end();) {
        Message* m = *it;
        auto use = mLastUse.find(m);
        bool idle = use == mLastUse.end() || use->second < mEpoch;
        if (!idle || isPinned(m) || mShown.count(conversationKey(m->getRange(), peerOf(m)))) {
            ++it;
            continue;
        }
        mIndex.erase(m->getItemId());
        mLastUse.erase(m);
        it = mList.erase(it);
        mRetired[m] = mEpoch;
    }
    ++mEpoch;
    return freed;
}

MessageStore* getMessageStore()
{
    return gMessageStore.get();
}

void setMessageStore(MessageStore* store)
{
    gMessageStore.set(store);
}

Message* findMessage(uint64_t itemId)
{
    return getMessageStore()->find(itemId);
}
