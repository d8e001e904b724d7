#pragma once

#include "stores/Contact.h"
#include "stores/RecordCache.h"
#include "streams/NonCopyable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Every known contact in memory, in the order of adding, guarded by a recursive
// mutex held for the whole of each operation. This form stores nothing; the
// static instance serves until the database opens.
class ContactStore : public NonCopyable {
public:
    ContactStore() = default;
    virtual ~ContactStore();

    // The contact with this address; a new one (random user id and secret key,
    // not stored) when there is none.
    virtual Contact* getOrCreate(const std::string& address);
    // Exact comparison: same length, same bytes.
    virtual Contact* findByAddress(const std::string& address);
    virtual Contact* findByUserId(uint64_t userId);
    // Empties the caller's list, then appends every contact in cache order.
    virtual void list(std::vector<Contact*>& out);
    virtual bool store(Contact* contact);
    // Takes the contact out of the cache and marks it removed; it stays allocated.
    virtual void remove(Contact* contact);

    // Appends to the cache; the store takes ownership of the heap record.
    void add(Contact* contact);

protected:
    Contact* findCachedByAddress(const std::string& address) const;
    Contact* findCachedByUserId(uint64_t userId) const;

    std::recursive_mutex mMutex;
    RecordIndex<Contact, std::string> mByAddress{[](const Contact* c) { return c->getAddress(); }};
    RecordIndex<Contact, uint64_t> mByUserId{[](const Contact* c) { return c->getUserId(); }};
    RecordCache<Contact> mCache{&mMutex, {&mByAddress, &mByUserId}};
};

// The process-wide contact store; null puts the static in-memory one back.
ContactStore* getContactStore();
void setContactStore(ContactStore* store);

Contact* getOrCreateContact(const std::string& address);
Contact* findContactByAddress(const std::string& address);
Contact* findContactByUserId(uint64_t userId);
void listContacts(std::vector<Contact*>& out);
