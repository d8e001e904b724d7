#include "stores/ContactStore.h"

#include "crypto/Crypto.h"
#include "crypto/RandomPool.h"
#include "stores/StoreSlot.h"

#include <memory>

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {
StoreSlot<ContactStore> gContactStore;
} // namespace

ContactStore::~ContactStore() = default;

Contact* ContactStore::findCachedByAddress(const std::string& address) const
{
    return mCache.findIndexed(mByAddress, address);
}

Contact* ContactStore::findCachedByUserId(uint64_t userId) const
{
    return mCache.findIndexed(mByUserId, userId);
}

Contact* ContactStore::getOrCreate(const std::string& address)
{
    Guard g(mMutex);
    if (Contact* c = findByAddress(address))
        return c;
    auto contact = std::make_unique<Contact>();
    contact->setAddress(address);
    // Stands until the service names the contact.
    contact->setUserId(RandomPool::randomUInt64());
    std::vector<uint8_t> key;
    Crypto::newKey(key);
    Crypto::randomizeKey(key);
    contact->setSecretKey(key);
    Crypto::wipeKey(key);
    Contact* c = contact.release();
    mCache.add(c);
    return c;
}

Contact* ContactStore::findByAddress(const std::string& address)
{
    Guard g(mMutex);
    return findCachedByAddress(address);
}

Contact* ContactStore::findByUserId(uint64_t userId)
{
    Guard g(mMutex);
    return findCachedByUserId(userId);
}

void ContactStore::list(std::vector<Contact*>& out)
{
    Guard g(mMutex);
    out = mCache.list();
}

bool ContactStore::store(Contact*)
{
    return false;
}

void ContactStore::remove(Contact* contact)
{
    Guard g(mMutex);
    if (!contact)
        return;
    mCache.remove(contact);
    contact->setRemoved(true);
}

void ContactStore::add(Contact* contact)
{
    Guard g(mMutex);
    mCache.add(contact);
}

ContactStore* getContactStore()
{
    return gContactStore.get();
}

void setContactStore(ContactStore* store)
{
    gContactStore.set(store);
}

Contact* getOrCreateContact(const std::string& address)
{
    return getContactStore()->getOrCreate(address);
}

Contact* findContactByAddress(const std::string& address)
{
    return getContactStore()->findByAddress(address);
}

Contact* findContactByUserId(uint64_t userId)
{
    return getContactStore()->findByUserId(userId);
}

void listContacts(std::vector<Contact*>& out)
{
    getContactStore()->list(out);
}
