#pragma once

#include "stores/Device.h"
#include "stores/RecordCache.h"
#include "streams/NonCopyable.h"

#include <cstdint>
#include <mutex>
#include <vector>

// The own account's other devices in memory, in the order of adding, guarded by
// a recursive mutex held for the whole of each operation (the GUI, service,
// event-queue and transfer threads all use it). This form stores nothing.
class DeviceStore : public NonCopyable {
public:
    DeviceStore() = default;
    virtual ~DeviceStore();

    // The device with this id; a new one (not stored) when there is none.
    virtual Device* getOrCreate(uint64_t clientId);
    virtual Device* find(uint64_t clientId);
    virtual bool store(Device* device);
    // Takes the device out of the cache and marks it removed; it stays allocated.
    virtual void remove(Device* device);
    // Empties the caller's list, then appends every device in cache order.
    virtual void list(std::vector<Device*>& out);

    // Appends to the cache; the store takes ownership of the heap record.
    void add(Device* device);

protected:
    Device* findCached(uint64_t clientId) const;

    std::recursive_mutex mMutex;
    RecordIndex<Device, uint64_t> mByClientId{[](const Device* d) { return d->getClientId(); }};
    RecordCache<Device> mCache{&mMutex, {&mByClientId}};
};

// The process-wide device store; null puts the static in-memory one back.
DeviceStore* getDeviceStore();
void setDeviceStore(DeviceStore* store);

Device* getOrCreateDevice(uint64_t clientId);
Device* findDevice(uint64_t clientId);
void listDevices(std::vector<Device*>& out);
// True when the account has at least one other device.
bool hasDevices();
