#pragma once

#include "streams/NonCopyable.h"

#include <cstdint>
#include <string>
#include <vector>

// Another device of the own account. This device itself is not one: its ids and
// keys are in the Profile.
class Device : public NonCopyable {
public:
    Device();

    uint64_t getClientId() const { return mClientId; }
    void setClientId(uint64_t id) { mClientId = id; }
    const std::string& getName() const { return mName; }
    void setName(const std::string& name) { mName = name; }
    int32_t getTrustLevel() const { return mTrustLevel; }
    void setTrustLevel(int32_t level) { mTrustLevel = level; }
    // 0 phone, 1 tablet, 2 notebook, 3 desktop.
    int32_t getClientType() const { return mClientType; }
    void setClientType(int32_t type) { mClientType = type; }
    int32_t getClientOs() const { return mClientOs; }
    void setClientOs(int32_t os) { mClientOs = os; }
    // 32 bytes; one of any other size is stored as no key (all zero).
    const std::vector<uint8_t>& getPublicKey() const { return mPublicKey; }
    void setPublicKey(const std::vector<uint8_t>& key);
    int64_t getUpdateTime() const { return mUpdateTime; }
    void setUpdateTime(int64_t t) { mUpdateTime = t; }
    int64_t getRowId() const { return mRowId; }
    void setRowId(int64_t rowId) { mRowId = rowId; }

    // Set when the device was removed from its store; a removed device is never
    // written to the database again.
    bool isRemoved() const { return mRemoved; }
    void setRemoved(bool removed) { mRemoved = removed; }

    // Through the process-wide device store.
    bool store();
    void remove();

private:
    uint64_t mClientId = 0;
    std::string mName;
    int32_t mTrustLevel = -1;
    int32_t mClientType = -1;
    int32_t mClientOs = -1;
    std::vector<uint8_t> mPublicKey;
    int64_t mUpdateTime = 0;
    int64_t mRowId = -1;
    bool mRemoved = false;
};
