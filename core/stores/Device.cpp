#include "stores/Device.h"

#include "crypto/Crypto.h"
#include "stores/DeviceStore.h"
#include "stores/StoreColumns.h"

Device::Device()
{
    Crypto::newKey(mPublicKey);
}

using Guard = std::lock_guard<std::mutex>;

std::string Device::getName() const
{
    Guard g(mMutex);
    return mName;
}

void Device::setName(const std::string& name)
{
    Guard g(mMutex);
    mName = name;
}

std::vector<uint8_t> Device::getPublicKey() const
{
    Guard g(mMutex);
    return mPublicKey;
}

void Device::setPublicKey(const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k = StoreColumns::toKey(key);
    Guard g(mMutex);
    mPublicKey.swap(k);
}

void Device::setPublicKey(const uint8_t* key, size_t size)
{
    Guard g(mMutex);
    // Into the vector's own storage: a key vector always holds 32 bytes already.
    if (key && size == StoreColumns::kKeySize)
        mPublicKey.assign(key, key + size);
    else
        mPublicKey.assign(StoreColumns::kKeySize, 0);
}

bool Device::store()
{
    return getDeviceStore()->store(this);
}

void Device::remove()
{
    getDeviceStore()->remove(this);
}
