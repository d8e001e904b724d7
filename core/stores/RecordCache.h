#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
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
    // Where an index has filed a record (null while it has not), kept for it
    // by the cache beside the record's place in the order.
    using Filed = void*;

    virtual ~RecordCacheIndex() = default;
    // Files the record under its key as it is now (again: moves it).
    virtual void put(Record* record, uint64_t order, Filed& filed) = 0;
    virtual void erase(uint64_t order, Filed& filed) = 0;
    virtual void reserve(size_t records) = 0;
};

// The records of a cache by one field, each key's records in cache order.
// Nearly every key has one record: that one is held in the key's entry, and
// only a key shared by several records gets an ordered map of them.
template <typename Record, typename Key>
class RecordIndex : public RecordCacheIndex<Record> {
public:
    using KeyOf = Key (*)(const Record*);
    using Filed = typename RecordCacheIndex<Record>::Filed;
    explicit RecordIndex(KeyOf keyOf) : mKeyOf(keyOf) {}

    // A filed record keeps its order until it is erased.
    void put(Record* record, uint64_t order, Filed& filed) override
    {
        Key key = mKeyOf(record);
        if (Entry* was = static_cast<Entry*>(filed)) {
            if (was->first == key)
                return;
            unfile(was, order);
        }
        auto entry = mByKey.try_emplace(std::move(key)).first;
        Bucket& bucket = entry->second;
        if (!bucket.record && !bucket.several) {
            bucket.order = order;
            bucket.record = record;
        } else {
            if (!bucket.several) {
                bucket.several = std::make_unique<std::map<uint64_t, Record*>>();
                bucket.several->emplace(bucket.order, bucket.record);
                bucket.record = nullptr;
            }
            bucket.several->emplace(order, record);
        }
        // Elements of an unordered map keep their address when it rehashes.
        filed = &*entry;
    }
    void erase(uint64_t order, Filed& filed) override
    {
        if (Entry* was = static_cast<Entry*>(filed))
            unfile(was, order);
        filed = nullptr;
    }
    void reserve(size_t records) override { mByKey.reserve(mByKey.size() + records); }
    // The first record in cache order filed under the key, or null.
    Record* first(const Key& key) const
    {
        auto entry = mByKey.find(key);
        if (entry == mByKey.end())
            return nullptr;
        const Bucket& bucket = entry->second;
        return bucket.several ? bucket.several->begin()->second : bucket.record;
    }
    KeyOf keyOf() const { return mKeyOf; }

private:
    struct Bucket {
        // The key's only record, while there is one.
        uint64_t order = 0;
        Record* record = nullptr;
        // Every record of the key, once there are two or more.
        std::unique_ptr<std::map<uint64_t, Record*>> several;
    };
    using Buckets = std::unordered_map<Key, Bucket>;
    using Entry = typename Buckets::value_type;

    void unfile(Entry* entry, uint64_t order)
    {
        Bucket& bucket = entry->second;
        if (bucket.several) {
            bucket.several->erase(order);
            if (bucket.several->size() > 1)
                return;
            auto last = bucket.several->begin();
            bucket.order = last->first;
            bucket.record = last->second;
            bucket.several.reset();
            return;
        }
        mByKey.erase(mByKey.find(entry->first));
    }

    KeyOf mKeyOf;
    Buckets mByKey;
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
        // Each record's entry has room for this many.
        if (mIndexes.size() > kMaxIndexes)
            std::abort();
    }
    RecordCache(const RecordCache&) = delete;
    RecordCache& operator=(const RecordCache&) = delete;
    ~RecordCache()
    {
        for (auto& r : mRecords)
            delete r.first;
    }

    // Room for so many more records, made at once before a load adds them.
    void reserve(size_t records)
    {
        mList.reserve(mList.size() + records);
        mRecords.reserve(mRecords.size() + records);
        for (RecordCacheIndex<Record>* index : mIndexes)
            index->reserve(records);
    }
    // Takes ownership of a heap record.
    void add(Record* record)
    {
        if (!record)
            return;
        mList.push_back(record);
        // A record listed twice keeps the place of its first occurrence.
        Entry& entry = mRecords[record];
        if (entry.cached)
            return;
        entry.cached = true;
        entry.order = mNextOrder++;
        if (mIndexes.empty())
            return;
        record->setKeyListener(this);
        for (size_t i = 0; i < mIndexes.size(); ++i)
            mIndexes[i]->put(record, entry.order, entry.filed[i]);
    }
    // Takes every occurrence out of the cache; the record stays allocated.
    void remove(Record* record)
    {
        mList.erase(std::remove(mList.begin(), mList.end(), record), mList.end());
        auto entry = mRecords.find(record);
        if (entry == mRecords.end() || !entry->second.cached)
            return;
        entry->second.cached = false;
        for (size_t i = 0; i < mIndexes.size(); ++i)
            mIndexes[i]->erase(entry->second.order, entry->second.filed[i]);
    }
    bool contains(const Record* record) const
    {
        auto entry = mRecords.find(const_cast<Record*>(record));
        return entry != mRecords.end() && entry->second.cached;
    }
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
        auto entry = mRecords.find(record);
        if (entry == mRecords.end() || !entry->second.cached)
            return;
        for (size_t i = 0; i < mIndexes.size(); ++i)
            mIndexes[i]->put(record, entry->second.order, entry->second.filed[i]);
    }

    std::recursive_mutex* mpMutex = nullptr;
    std::vector<RecordCacheIndex<Record>*> mIndexes;
    std::vector<Record*> mList;
    static constexpr size_t kMaxIndexes = 2;
    struct Entry {
        // The place in the order of adding, while the record is cached.
        uint64_t order = 0;
        bool cached = false;
        typename RecordCacheIndex<Record>::Filed filed[kMaxIndexes] = {};
    };
    // Every record ever added (all owned), and whether it is cached now.
    std::unordered_map<Record*, Entry> mRecords;
    uint64_t mNextOrder = 0;
};
