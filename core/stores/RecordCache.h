#pragma once

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

// The cache of a store: the records in the order of adding. Every record that
// was ever added stays allocated until the store goes, even after it was taken
// out of the cache, so plain pointers held by other threads stay valid.
// Not guarded: the store holds its own mutex around every use.
template <typename Record>
class RecordCache {
public:
    RecordCache() = default;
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
    }
    // Takes every occurrence out of the cache; the record stays allocated.
    void remove(Record* record) { mList.erase(std::remove(mList.begin(), mList.end(), record), mList.end()); }
    bool contains(const Record* record) const
    {
        return std::find(mList.begin(), mList.end(), record) != mList.end();
    }
    const std::vector<Record*>& list() const { return mList; }

    template <typename Pred>
    Record* findFirst(Pred pred) const
    {
        auto it = std::find_if(mList.begin(), mList.end(), pred);
        return it == mList.end() ? nullptr : *it;
    }

private:
    std::vector<Record*> mList;
    std::unordered_set<Record*> mOwned;
};
