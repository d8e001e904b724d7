#include "messages/TransferItemStore.h"

#include "crypto/Crypto.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItem.h"
#include "stores/StoreSlot.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
StoreSlot<TransferItemStore> gTransferItemStore;
} // namespace

TransferItemStore::~TransferItemStore()
{
    for (TransferItem* item : mOwned)
        delete item;
}

TransferItem* TransferItemStore::findCached(uint64_t itemId) const
{
    auto it = mIndex.find(itemId);
    return it == mIndex.end() ? nullptr : *it->second;
}

void TransferItemStore::addToCache(TransferItem* item)
{
    mList.push_back(item);
    mIndex[item->getItemId()] = std::prev(mList.end());
    mOwned.insert(item);
}

TransferItem* TransferItemStore::create(uint64_t itemId, bool outbound)
{
    auto* item = new TransferItem();
    item->setItemId(itemId);
    if (outbound) {
        std::vector<uint8_t> key;
        Crypto::newKey(key);
        // The zero key stands for none; the pool never gives one in practice.
        do {
            Crypto::randomizeKey(key);
        } while (Crypto::isZeroKey(key));
        item->setKey(key);
        Crypto::wipeKey(key);
    }
    Guard g(mMutex);
    if (TransferItem* cached = findCached(itemId)) {
        delete item;
        return cached;
    }
    addToCache(item);
    return item;
}

TransferItem* TransferItemStore::findOrCreate(uint64_t itemId, bool outbound, Message* message, bool* created)
{
    Guard g(mMutex);
    if (created)
        *created = false;
    TransferItem* item = find(itemId);
    if (!item) {
        item = create(itemId, outbound);
        if (created)
            *created = true;
    }
    if (message) {
        switch (message->getRange()) {
        case MessageRange::OWN_ACCOUNT:
        case MessageRange::OWN_DEVICE:
            item->setRange(MessageRange::OWN_ACCOUNT);
            item->setReceiverId(0);
            item->setOwnerUserId(0);
            break;
        case MessageRange::CONTACT:
            item->setRange(MessageRange::CONTACT);
            if (message->isInbound()) {
                item->setOwnerUserId(message->getUserId());
                item->setReceiverId(0);
            } else {
                item->setReceiverId(message->getUserId());
                item->setOwnerUserId(0);
            }
            break;
        case MessageRange::GROUP:
            item->setRange(MessageRange::GROUP);
            item->setReceiverId(message->getGroupId());
            item->setOwnerUserId(message->isInbound() ? message->getUserId() : 0);
            break;
        default:
            LogPrint::log("TransferItem: findOrCreate with unsupported range!");
            return nullptr;
        }
        item->setMessage(message);
        item->setMessageId(message->getItemId());
        item->setCreateTime(message->getCreateTime());
    }
    return item;
}

TransferItem* TransferItemStore::find(uint64_t itemId)
{
    Guard g(mMutex);
    return findCached(itemId);
}

bool TransferItemStore::store(TransferItem* item)
{
    return item && !item->isRemoved();
}

void TransferItemStore::remove(TransferItem* item)
{
    if (!item)
        return;
    Guard g(mMutex);
    item->setRemoved(true);
    auto it = mIndex.find(item->getItemId());
    if (it != mIndex.end() && *it->second == item) {
        mList.erase(it->second);
        mIndex.erase(it);
    }
}

bool TransferItemStore::isCached(const TransferItem* item)
{
    if (!item)
        return false;
    Guard g(mMutex);
    return findCached(item->getItemId()) == item;
}

size_t TransferItemStore::cacheSize()
{
    Guard g(mMutex);
    return mList.size();
}

void TransferItemStore::detachAll()
{
    Guard g(mMutex);
    for (TransferItem* item : mList)
        item->setRemoved(true);
}

TransferItemStore* getTransferItemStore()
{
    return gTransferItemStore.get();
}

void setTransferItemStore(TransferItemStore* store)
{
    gTransferItemStore.set(store);
}

TransferItem* findTransferItem(uint64_t itemId)
{
    return getTransferItemStore()->find(itemId);
}
