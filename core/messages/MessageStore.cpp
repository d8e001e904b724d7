#include "messages/MessageStore.h"

#include "log/LogPrint.h"
#include "messages/Message.h"
#include "stores/StoreSlot.h"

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
