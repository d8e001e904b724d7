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
    return it == mIndex.end() ? nullptr : *it->second;
}

void MessageStore::addToCache(Message* message)
{
    mList.push_back(message);
    mIndex[message->getItemId()] = std::prev(mList.end());
    mOwned.insert(message);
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
    if (deferStore(message, false))
        return true;
    if (!findCached(message->getItemId()))
        addToCache(message);
    return true;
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
    std::vector<Pending> pending;
    std::vector<std::function<void()>> work;
    {
        Guard g(mMutex);
        Batch* batch = batchOfThisThread();
        if (!batch)
            return true;
        if (--batch->depth > 0)
            return true;
        pending.swap(batch->pending);
        work.swap(batch->afterCommit);
        mBatches.remove_if([](const Batch& b) { return b.thread == std::this_thread::get_id(); });
    }
    if (pending.empty() && work.empty())
        return true;
    return commitBatch(std::move(pending), std::move(work), wait);
}

bool MessageStore::commitBatch(std::vector<Pending>, std::vector<std::function<void()>> work, bool)
{
    for (auto& w : work)
        w();
    return true;
}

void MessageStore::afterCommit(std::function<void()> work)
{
    {
        Guard g(mMutex);
        if (Batch* batch = batchOfThisThread()) {
            batch->afterCommit.push_back(std::move(work));
            return;
        }
    }
    work();
}

bool MessageStore::inBatch()
{
    Guard g(mMutex);
    return batchOfThisThread() != nullptr;
}

bool MessageStore::deferStore(Message* message, bool withContent)
{
    Batch* batch = batchOfThisThread();
    if (!batch)
        return false;
    int write = withContent ? WITH_CONTENT : STATE_AND_TIMES;
    auto it = batch->index.find(message);
    if (it != batch->index.end()) {
        int& held = batch->pending[it->second].write;
        held = std::max(held, write);
    } else {
        batch->index[message] = batch->pending.size();
        batch->pending.push_back(Pending{message, write});
    }
    if (!findCached(message->getItemId()))
        addToCache(message);
    return true;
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
        it = mList.erase(it);
    }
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
