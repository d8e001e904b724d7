#pragma once

#include "streams/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

class Message;

// Every message made or loaded in this run, found by item id, guarded by a
// recursive lock that covers only the cache. The store owns each record it took
// in: a record leaves the cache when it is removed but stays allocated until the
// store goes, so plain pointers held elsewhere stay valid. This form writes
// nothing; the static instance serves until the database opens.
class MessageStore : public NonCopyable {
public:
    MessageStore() = default;
    virtual ~MessageStore();

    // Takes the message into the cache (and into the store's ownership) unless a
    // cached message has its item id. False for a removed message.
    virtual bool store(Message* message, bool withContent);
    // Takes the message out of the cache and marks it removed.
    virtual void remove(Message* message);
    virtual Message* find(uint64_t itemId);

    // A new empty message with that item id in the cache (the cached one when
    // there already is one).
    Message* create(uint64_t itemId);
    Message* findOrCreate(uint64_t itemId, bool* created);

    bool isCached(const Message* message);
    size_t cacheSize();
    // After an account reset: no cached message is written again.
    virtual void detachAll();

protected:
    Message* findCached(uint64_t itemId) const;
    // Caller holds the lock; the message must not be cached yet.
    void addToCache(Message* message);

    std::recursive_mutex mMutex;

private:
    // The cache in the order of adding, with an index by item id (unique in the cache).
    std::list<Message*> mList;
    std::unordered_map<uint64_t, std::list<Message*>::iterator> mIndex;
    std::unordered_set<Message*> mOwned;
};

// The process-wide message store; null puts the static in-memory one back.
MessageStore* getMessageStore();
void setMessageStore(MessageStore* store);
Message* findMessage(uint64_t itemId);
