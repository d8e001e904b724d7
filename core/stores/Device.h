#pragma once

#include "stores/RecordCache.h"
#include "streams/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Another device of the own account. This device itself is not one: its ids and
// keys are in the Profile. The service thread writes the record while the GUI
// and the event queue read it: scalars are atomic, name and key are guarded by
// the record's lock and handed out as copies.
class Device : public KeyedRecord, public NonCopyable {
public:
    Device();

    uint64_t getClientId() const { return mClientId.load(); }
    void setClientId(uint64_t id)
    {
        mClientId.store(id);
        keyChanged();
    }
    std::string getName() const;
    void setName(const std::string& name);
    int32_t getTrustLevel() const { return mTrustLevel.load(); }
    void setTrustLevel(int32_t level) { mTrustLevel.store(level); }
    // 0 phone, 1 tablet, 2 notebook, 3 desktop.
    int32_t getClientType() const { return mClientType.load(); }
    void setClientType(int32_t type) { mClientType.store(type); }
    int32_t getClientOs() const { return mClientOs.load(); }
    void setClientOs(int32_t os) { mClientOs.store(os); }
    // 32 bytes; one of any other size is stored as no key (all zero).
    std::vector<uint8_t> getPublicKey() const;
    void setPublicKey(const std::vector<uint8_t>& key);
    // From bytes that are not a vector; null (or another size) is no key.
    void setPublicKey(const uint8_t* key, size_t size);
    int64_t getUpdateTime() const { return mUpdateTime.load(); }
    void setUpdateTime(int64_t t) { mUpdateTime.store(t); }
    int64_t getRowId() const { return mRowId.load(); }
    void setRowId(int64_t rowId) { mRowId.store(rowId); }

    // Set when the device was removed from its store; a removed device is never
    // written to the database again.
    bool isRemoved() const { return mRemoved.load(); }
    void setRemoved(bool removed) { mRemoved.store(removed); }

    // Through the process-wide device store.
    bool store();
    void remove();

private:
    mutable std::mutex mMutex;
    std::atomic<uint64_t> mClientId{0};
    std::string mName;
    std::atomic<int32_t> mTrustLevel{-1};
    std::atomic<int32_t> mClientType{-1};
    std::atomic<int32_t> mClientOs{-1};
    std::vector<uint8_t> mPublicKey;
    std::atomic<int64_t> mUpdateTime{0};
    std::atomic<int64_t> mRowId{-1};
    std::atomic<bool> mRemoved{false};
};
