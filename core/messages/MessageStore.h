#pragma once

#include "streams/NonCopyable.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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
    // Stores the state and times like store without content, for a change that
    // a crash may take back without harm: nothing waits for the row and it takes
    // no commit of its own, but goes with the next commit of the store.
    virtual void storeLater(Message* message);

    // A new empty message with that item id in the cache (the cached one when
    // there already is one).
    Message* create(uint64_t itemId);
    Message* findOrCreate(uint64_t itemId, bool* created);

    bool isCached(const Message* message);
    size_t cacheSize();

    // The bound of the cache. The records of the conversations on screen stay,
    // and so do those with work pending (waiting for the service's status, a
    // write not yet on disk, a transfer item); every other record leaves the
    // cache at the first trim that finds it unused since the trim before, and is
    // freed at the trim after that. A record is used when the store hands it out
    // (a lookup, a page, a list). So a pointer stays valid for at least one whole
    // period between two trims after it was last handed out: whoever keeps one
    // longer must keep its conversation shown. Call from the thread that shows
    // the conversations, on a timer much longer than any one operation.
    void setConversationShown(uint32_t range, uint64_t peerId, bool shown);
    // The number of records freed.
    size_t trimCache();
    // After an account reset: no cached message is written again.
    virtual void detachAll();

    // Between beginBatch and endBatch the stores of the calling thread are held
    // back and written together in one transaction by endBatch, so that what
    // arrives together costs one commit. Work handed to afterCommit meanwhile
    // (the acknowledgements of what was stored) runs once the batch is on disk,
    // in the order given, and is dropped when the batch could not be written.
    // Outside a batch afterCommit runs the work at once. Batches nest. Without
    // wait, endBatch hands the batch on and returns (true) before it is written;
    // its work still waits for the commit.
    void beginBatch();
    bool endBatch(bool wait = true);
    void afterCommit(std::function<void()> work);
    // The same, told whether the batch was written (outside a batch: true).
    void afterCommitOrNot(std::function<void(bool)> work);
    bool inBatch();

protected:
    // What a write of a message covers, from least to most.
    enum Write { STATE_ONLY = 0, STATE_AND_TIMES = 1, WITH_CONTENT = 2 };
    struct Pending {
        Message* message;
        int write;
        // Needs no commit of its own (storeLater).
        bool later = false;
    };
    // A retired record that is stored again comes back; caller holds the lock.
    void unretire(Message* message);
    // Whether work is pending on the record; caller holds the lock.
    virtual bool isPinned(const Message* message);
    // Takes every cached message that matches out of the cache and marks it
    // removed.
    void uncacheWhere(const std::function<bool(const Message*)>& match);
    // Every cached message in the order of adding; caller holds the lock.
    void forEachCached(const std::function<void(Message*)>& visit);
    // Holds the message back when the calling thread has a batch open; caller
    // holds the lock.
    bool deferStore(Message* message, bool withContent, bool later = false);
    // Hands on what a batch held back, to be written and then followed by its
    // work; the result tells whether it reached the table. Caller holds the lock
    // and, when wait is set, waits for the result without it.
    virtual std::future<bool> commitBatch(std::vector<Pending> pending, std::vector<std::function<void(bool)>> work,
                                          bool wait);

    Message* findCached(uint64_t itemId) const;
    // Caller holds the lock; the message must not be cached yet.
    void addToCache(Message* message);

    std::recursive_mutex mMutex;

private:
    // The cache in the order of adding, with an index by item id (unique in the cache).
    std::list<Message*> mList;
    std::unordered_map<uint64_t, std::list<Message*>::iterator> mIndex;
    std::unordered_set<Message*> mOwned;
    // The trim period in which each cached record was last handed out.
    mutable std::unordered_map<const Message*, uint64_t> mLastUse;
    uint64_t mEpoch = 1;
    // Out of the cache, freed at a later trim unless stored again meanwhile.
    std::unordered_map<Message*, uint64_t> mRetired;
    std::unordered_set<uint64_t> mShown;

    struct Batch {
        std::thread::id thread;
        int depth = 0;
        std::vector<Pending> pending;
        std::unordered_map<Message*, size_t> index;
        std::vector<std::function<void(bool)>> afterCommit;
    };
    Batch* batchOfThisThread();
    std::list<Batch> mBatches;
};

// The process-wide message store; null puts the static in-memory one back.
MessageStore* getMessageStore();
void setMessageStore(MessageStore* store);
Message* findMessage(uint64_t itemId);
