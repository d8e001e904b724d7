#pragma once

#include "streams/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class Message;
class TransferItem;

// Every transfer item of the run, found by item id, guarded by a recursive lock.
// The store owns the records it made; they stay allocated after removal. This
// form writes nothing; the static instance serves until the database opens.
class TransferItemStore : public NonCopyable {
public:
    TransferItemStore() = default;
    virtual ~TransferItemStore();

    // The item with that id, made when there is none (outgoing ones with a fresh
    // random key, incoming ones with none). With a message, the item takes its
    // message id, range, owner, receiver and create time from it; null for a
    // message of an unknown range.
    virtual TransferItem* findOrCreate(uint64_t itemId, bool outbound, Message* message, bool* created);
    virtual TransferItem* find(uint64_t itemId);
    // True here (nothing is written), false for a removed item.
    virtual bool store(TransferItem* item);
    // Takes the item out of the cache and marks it removed.
    virtual void remove(TransferItem* item);

    // A new record in the cache: a random 32-byte key when outbound, else none.
    TransferItem* create(uint64_t itemId, bool outbound);

    bool isCached(const TransferItem* item);
    size_t cacheSize();
    // After an account reset: no cached item is written again.
    virtual void detachAll();

protected:
    TransferItem* findCached(uint64_t itemId) const;
    // Caller holds the lock; takes ownership.
    void addToCache(TransferItem* item);

    std::recursive_mutex mMutex;

private:
    std::list<TransferItem*> mList;
    std::unordered_map<uint64_t, std::list<TransferItem*>::iterator> mIndex;
    std::unordered_set<TransferItem*> mOwned;
};

// The process-wide transfer item store; null puts the static in-memory one back.
TransferItemStore* getTransferItemStore();
void setTransferItemStore(TransferItemStore* store);
TransferItem* findTransferItem(uint64_t itemId);
