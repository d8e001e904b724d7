#include "stores/Profile.h"

#include "crypto/Crypto.h"
#include "stores/ProfileStore.h"
#include "stores/StoreColumns.h"

using Guard = std::lock_guard<std::recursive_mutex>;

Profile::Profile()
{
    Crypto::newKey(mTivenClientSecretKey);
    Crypto::newKey(mTivenServerPublicKey);
    Crypto::newKey(mClientSecretKey);
    Crypto::newKey(mUserSecretKey);
}

uint64_t Profile::getClientId() const
{
    Guard g(mMutex);
    return mClientId;
}

void Profile::setClientId(uint64_t id)
{
    Guard g(mMutex);
    mClientId = id;
}

std::string Profile::getClientName() const
{
    Guard g(mMutex);
    return mClientName;
}

void Profile::setClientName(const std::string& name)
{
    Guard g(mMutex);
    mClientName = name;
}

uint64_t Profile::getUserId() const
{
    Guard g(mMutex);
    return mUserId;
}

void Profile::setUserId(uint64_t id)
{
    Guard g(mMutex);
    mUserId = id;
}

std::string Profile::getAddress() const
{
    Guard g(mMutex);
    return mAddress;
}

void Profile::setAddress(const std::string& address)
{
    Guard g(mMutex);
    mAddress = address;
}

int64_t Profile::getRowId() const
{
    Guard g(mMutex);
    return mRowId;
}

void Profile::setRowId(int64_t rowId)
{
    Guard g(mMutex);
    mRowId = rowId;
}

ContactData Profile::getContactData() const
{
    Guard g(mMutex);
    return mContactData;
}

void Profile::setContactData(const ContactData& card)
{
    Guard g(mMutex);
    mContactData = card;
}

std::vector<uint8_t> Profile::getTivenClientSecretKey() const
{
    Guard g(mMutex);
    return mTivenClientSecretKey;
}

void Profile::setTivenClientSecretKey(const std::vector<uint8_t>& key)
{
    Guard g(mMutex);
    mTivenClientSecretKey = StoreColumns::toKey(key);
}

std::vector<uint8_t> Profile::getTivenServerPublicKey() const
{
    Guard g(mMutex);
    return mTivenServerPublicKey;
}

void Profile::setTivenServerPublicKey(const std::vector<uint8_t>& key)
{
    Guard g(mMutex);
    mTivenServerPublicKey = StoreColumns::toKey(key);
}

std::vector<uint8_t> Profile::getClientSecretKey() const
{
    Guard g(mMutex);
    return mClientSecretKey;
}

void Profile::setClientSecretKey(const std::vector<uint8_t>& key)
{
    Guard g(mMutex);
    mClientSecretKey = StoreColumns::toKey(key);
}

std::vector<uint8_t> Profile::getUserSecretKey() const
{
    Guard g(mMutex);
    return mUserSecretKey;
}

void Profile::setUserSecretKey(const std::vector<uint8_t>& key)
{
    Guard g(mMutex);
    mUserSecretKey = StoreColumns::toKey(key);
}

void Profile::newClientSecretKey()
{
    Guard g(mMutex);
    Crypto::randomizeKey(mClientSecretKey);
}

void Profile::newTivenClientSecretKey()
{
    Guard g(mMutex);
    Crypto::randomizeKey(mTivenClientSecretKey);
}

void Profile::newUserSecretKey()
{
    Guard g(mMutex);
    Crypto::randomizeKey(mUserSecretKey);
}

bool Profile::getClientPublicKey(std::vector<uint8_t>& out) const
{
    Guard g(mMutex);
    if (Crypto::isZeroKey(mClientSecretKey))
        return false;
    Crypto::derivePublicKey(mClientSecretKey, out);
    return true;
}

bool Profile::getTivenClientPublicKey(std::vector<uint8_t>& out) const
{
    Guard g(mMutex);
    if (Crypto::isZeroKey(mTivenClientSecretKey))
        return false;
    Crypto::derivePublicKey(mTivenClientSecretKey, out);
    return true;
}

bool Profile::getServerSharedKey(std::vector<uint8_t>& out) const
{
    Guard g(mMutex);
    return Crypto::deriveSharedKey(mTivenClientSecretKey, mTivenServerPublicKey, out);
}

bool Profile::store()
{
    return getProfileStore()->store(this);
}
