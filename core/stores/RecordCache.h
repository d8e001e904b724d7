#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class KeyedRecord;

// Told by a record that a field its store finds it by has changed.
class RecordKeyListener {
public:
    virtual void onRecordKeyChanged(KeyedRecord* record) = 0;

protected:
    ~RecordKeyListener() = default;
};

// A record whose store keeps an index by some of its fields: each setter of
// such a field calls keyChanged() after the write, outside the record's lock.
class KeyedRecord {
public:
    void setKeyListener(RecordKeyListener* listener) { mpKeyListener.store(listener); }

protected:
    ~KeyedRecord() = default;
    void keyChanged()
    {
        if (RecordKeyListener* listener = mpKeyListener.load())
            listener->onRecordKeyChanged(this);
    }

private:
    std::atomic<RecordKeyListener*> mpKeyListener{nullptr};
};

template <typename Record>
class RecordCacheIndex {
public:
    virtual ~RecordCacheIndex() = default;
    // Files the record under its key as it is now (again: moves it).
    virtual void put(Record* record, uint64_t order) = 0;
    virtual void erase(Record* record) = 0;
};

// The records of a cache by one field, each key's records in cache order.
template <typename Record, typename Key>
class RecordIndex : public RecordCacheIndex<Record> {
public:
    using KeyOf = Key (*)(const Record*);
    explicit RecordIndex(KeyOf keyOf) : mKeyOf(keyOf) {}

    void put(Record* record, uint64_t order) override
    {
        erase(record);
        Key key = mKeyOf(record);
        mByKey[key].emplace(order, record);
        mSlots.emplace(record, Slot{order, std::move(key)});
    }
    void erase(Record* record) override
    {
        auto slot = mSlots.find(record);
        if (slot == mSlots.end())
            return;
        auto bucket = mByKey.find(slot->second.key);
        bucket->second.erase(slot->second.order);
        if (bucket->second.empty())
            mByKey.erase(bucket);
        mSlots.erase(slot);
    }
    // The first record in cache order filed under the key, or null.
    Record* first(const Key& key) const
    {
        auto bucket = mByKey.find(key);
        return bucket == mByKey.end() ? nullptr : bucket->second.begin()->second;
    }
    KeyOf keyOf() const { return mKeyOf; }

private:
    struct Slot {
        uint64_t order;
        Key key;
    };
    KeyOf mKeyOf;
    std::unordered_map<Record*, Slot> mSlots;
    std::unordered_map<Key, std::map<uint64_t, Record*>> mByKey;
};

// The cache of a store: the records in the order of adding. Every record that
// was ever added stays allocated until the store goes, even after it was taken
// out of the cache, so plain pointers held by other threads stay valid.
// Not guarded: the store holds its own mutex around every use; the indexes
// take that mutex when a cached record reports a change of its key.
template <typename Record>
class RecordCache : private RecordKeyListener {
public:
    RecordCache() = default;
    RecordCache(std::recursive_mutex* mutex, std::initializer_list<RecordCacheIndex<Record>*> indexes)
        : mpMutex(mutex), mIndexes(indexes)
    {
    }
    RecordCache(const RecordCache&) = delete;
    RecordCache& operator=(const RecordCache&) = delete;
    ~RecordCache()
    {
        for (Record* r : mOwned)
            delete r;
    }

    // Takes ownership of a heap record.
    void add(Record* record)
    {
        if (!record)
            return;
        mList.push_back(record);
        mOwned.insert(record);
        // A record listed twice keeps the place of its first occurrence.
        auto listed = mOrder.emplace(record, mNextOrder);
        if (!listed.second)
            return;
        ++mNextOrder;
        if (mIndexes.empty())
            return;
        record->setKeyListener(this);
        for (RecordCacheIndex<Record>* index : mIndexes)
            index->put(record, listed.first->second);
    }
    // Takes every occurrence out of the cache; the record stays allocated.
    void remove(Record* record)
    {
        mList.erase(std::remove(mList.begin(), mList.end(), record), mList.end());
        if (mOrder.erase(record))
            for (RecordCacheIndex<Record>* index : mIndexes)
                index->erase(record);
    }
    bool contains(const Record* record) const { return mOrder.count(const_cast<Record*>(record)) != 0; }
    const std::vector<Record*>& list() const { return mList; }

    template <typename Pred>
    Record* findFirst(Pred pred) const
    {
        auto it = std::find_if(mList.begin(), mList.end(), pred);
        return it == mList.end() ? nullptr : *it;
    }

    // The first record whose key equals the given one. A candidate whose field
    // changed a moment ago (its report not yet filed) sends the search through
    // the whole list, so the answer is always what a walk would give.
    template <typename Key>
    Record* findIndexed(const RecordIndex<Record, Key>& index, const Key& key) const
    {
        Record* r = index.first(key);
        if (!r || index.keyOf()(r) == key)
            return r;
        return findFirst([&](const Record* c) { return index.keyOf()(c) == key; });
    }

private:
    void onRecordKeyChanged(KeyedRecord* keyed) override
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (mpMutex)
            lock = std::unique_lock<std::recursive_mutex>(*mpMutex);
        Record* record = static_cast<Record*>(keyed);
        auto listed = mOrder.find(record);
        if (listed == mOrder.end())
            return;
        for (RecordCacheIndex<Record>* index : mIndexes)
            index->put(record, listed->second);
    }

    std::recursive_mutex* mpMutex = nullptr;
    std::vector<RecordCacheIndex<Record>*> mIndexes;
    std::vector<Record*> mList;
    std::unordered_set<Record*> mOwned;
    // The cached records and their place in the order of adding.
    std::unordered_map<Record*, uint64_t> mOrder;
    uint64_t mNextOrder = 0;
};
