#include "stores/Device.h"

#include "crypto/Crypto.h"
#include "stores/DeviceStore.h"
#include "stores/StoreColumns.h"

Device::Device()
{
    Crypto::newKey(mPublicKey);
}

void Device::setPublicKey(const std::vector<uint8_t>& key)
{
    mPublicKey = StoreColumns::toKey(key);
}

bool Device::store()
{
    return getDeviceStore()->store(this);
}

void Device::remove()
{
    getDeviceStore()->remove(this);
}
