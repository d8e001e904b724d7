#include "stores/DeviceStore.h"

#include "stores/StoreSlot.h"

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
StoreSlot<DeviceStore> gDeviceStore;
} // namespace

DeviceStore::~DeviceStore() = default;

Device* DeviceStore::findCached(uint64_t clientId) const
{
    return mCache.findIndexed(mByClientId, clientId);
}

Device* DeviceStore::getOrCreate(uint64_t clientId)
{
    Guard g(mMutex);
    if (Device* d = find(clientId))
        return d;
    Device* d = new Device();
    d->setClientId(clientId);
    mCache.add(d);
    return d;
}

Device* DeviceStore::find(uint64_t clientId)
{
    Guard g(mMutex);
    return findCached(clientId);
}

bool DeviceStore::store(Device*)
{
    return false;
}

void DeviceStore::remove(Device* device)
{
    Guard g(mMutex);
    if (!device)
        return;
    mCache.remove(device);
    device->setRemoved(true);
}

void DeviceStore::list(std::vector<Device*>& out)
{
    Guard g(mMutex);
    out = mCache.list();
}

void DeviceStore::add(Device* device)
{
    Guard g(mMutex);
    mCache.add(device);
}

DeviceStore* getDeviceStore()
{
    return gDeviceStore.get();
}

void setDeviceStore(DeviceStore* store)
{
    gDeviceStore.set(store);
}

Device* getOrCreateDevice(uint64_t clientId)
{
    return getDeviceStore()->getOrCreate(clientId);
}

Device* findDevice(uint64_t clientId)
{
    return getDeviceStore()->find(clientId);
}

void listDevices(std::vector<Device*>& out)
{
    getDeviceStore()->list(out);
}

bool hasDevices()
{
    std::vector<Device*> devices;
    getDeviceStore()->list(devices);
    return !devices.empty();
}
