#include "stores/Contact.h"

#include "crypto/Crypto.h"
#include "stores/ContactStore.h"
#include "stores/StoreColumns.h"

#include <cstring>

Contact::Contact()
{
    Crypto::newKey(mSecretKey);
    Crypto::newKey(mRemotePublicKey);
}

using Guard = std::lock_guard<std::mutex>;

namespace {

// Into the vector's own storage: a key vector always holds 32 bytes already.
void assignKey(std::vector<uint8_t>& to, const uint8_t* key, size_t size)
{
    if (key && size == StoreColumns::kKeySize)
        to.assign(key, key + size);
    else
        to.assign(StoreColumns::kKeySize, 0);
}

} // namespace

std::string Contact::getAddress() const
{
    Guard g(mMutex);
    return mAddress;
}

void Contact::setAddress(const std::string& address)
{
    {
        Guard g(mMutex);
        mAddress = address;
    }
    keyChanged();
}

std::vector<uint8_t> Contact::getSecretKey() const
{
    Guard g(mMutex);
    return mSecretKey;
}

void Contact::setSecretKey(const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k = StoreColumns::toKey(key);
    Guard g(mMutex);
    mSecretKey.swap(k);
}

void Contact::setSecretKey(const uint8_t* key, size_t size)
{
    Guard g(mMutex);
    assignKey(mSecretKey, key, size);
}

std::vector<uint8_t> Contact::getRemotePublicKey() const
{
    Guard g(mMutex);
    return mRemotePublicKey;
}

void Contact::setRemotePublicKey(const std::vector<uint8_t>& key)
{
    std::vector<uint8_t> k = StoreColumns::toKey(key);
    Guard g(mMutex);
    mRemotePublicKey.swap(k);
}

void Contact::setRemotePublicKey(const uint8_t* key, size_t size)
{
    Guard g(mMutex);
    assignKey(mRemotePublicKey, key, size);
}

ContactData Contact::getContactData() const
{
    Guard g(mMutex);
    return mContactData;
}

void Contact::setContactData(const ContactData& card)
{
    Guard g(mMutex);
    mContactData = card;
}

void Contact::setContactData(ContactData&& card)
{
    Guard g(mMutex);
    mContactData = std::move(card);
}

void Contact::setCardName(const std::string& name)
{
    Guard g(mMutex);
    mContactData.getName().setText(name);
}

std::string Contact::getDisplayName() const
{
    Guard g(mMutex);
    const std::string& name = mContactData.getName().getText();
    return name.empty() ? mAddress : name;
}

std::string Contact::getKeyFingerprint() const
{
    std::vector<uint8_t> secret = getSecretKey();
    std::vector<uint8_t> remote = getRemotePublicKey();
    std::vector<uint8_t> own;
    Crypto::newKey(own);
    Crypto::derivePublicKey(secret, own);
    Crypto::secureWipe(secret.data(), secret.size());

    // The same order on both sides: the key whose first differing byte is
    // greater comes first.
    bool ownFirst = std::memcmp(own.data(), remote.data(), StoreColumns::kKeySize) >= 0;
    uint8_t both[2 * StoreColumns::kKeySize];
    std::memcpy(both, (ownFirst ? own : remote).data(), StoreColumns::kKeySize);
    std::memcpy(both + StoreColumns::kKeySize, (ownFirst ? remote : own).data(), StoreColumns::kKeySize);

    uint8_t digest[64];
    Crypto::whirlpoolDigest(digest, both, sizeof(both));

    static const char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (int i = 0; i < 16; ++i) {
        if (i > 0)
            text += ':';
        text += kHex[digest[i] >> 4];
        text += kHex[digest[i] & 15];
    }
    return text;
}

bool Contact::store()
{
    return getContactStore()->store(this);
}

void Contact::remove()
{
    getContactStore()->remove(this);
}
