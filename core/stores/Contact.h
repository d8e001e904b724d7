#pragma once

#include "stores/ContactData.h"
#include "stores/RecordCache.h"
#include "streams/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// Another account with which the user exchanges messages. Owned by the contact
// store's cache once added there; other parts hold plain pointers to it.
//
// The service thread, the event queue and the GUI read and write the same
// record: the scalars are atomic, the texts, keys and card are guarded by the
// record's own lock and handed out as copies. No store is called under it.
class Contact : public KeyedRecord, public NonCopyable {
public:
    Contact();

    std::string getAddress() const;
    void setAddress(const std::string& address);
    uint64_t getUserId() const { return mUserId.load(); }
    void setUserId(uint64_t id)
    {
        mUserId.store(id);
        keyChanged();
    }
    int32_t getTrustLevel() const { return mTrustLevel.load(); }
    void setTrustLevel(int32_t level) { mTrustLevel.store(level); }
    // Keys are 32 bytes; one of any other size is stored as no key (all zero).
    std::vector<uint8_t> getSecretKey() const;
    void setSecretKey(const std::vector<uint8_t>& key);
    // From bytes that are not a vector; null (or another size) is no key.
    void setSecretKey(const uint8_t* key, size_t size);
    std::vector<uint8_t> getRemotePublicKey() const;
    void setRemotePublicKey(const std::vector<uint8_t>& key);
    void setRemotePublicKey(const uint8_t* key, size_t size);
    int64_t getCreateTime() const { return mCreateTime.load(); }
    void setCreateTime(int64_t t) { mCreateTime.store(t); }
    int64_t getUpdateTime() const { return mUpdateTime.load(); }
    void setUpdateTime(int64_t t) { mUpdateTime.store(t); }
    ContactData getContactData() const;
    void setContactData(const ContactData& card);
    void setContactData(ContactData&& card);
    // Only the name of the card.
    void setCardName(const std::string& name);
    int64_t getRowId() const { return mRowId.load(); }
    void setRowId(int64_t rowId) { mRowId.store(rowId); }

    // Set when the contact was removed from its store; a removed contact is never
    // written to the database again.
    bool isRemoved() const { return mRemoved.load(); }
    void setRemoved(bool removed) { mRemoved.store(removed); }

    // The card's name when it is not empty, else the address.
    std::string getDisplayName() const;
    // 16 bytes of the Whirlpool digest of both public keys of the conversation,
    // greater key first, as upper-case hex pairs joined by ":" (47 characters);
    // both sides compute the same text.
    std::string getKeyFingerprint() const;

    // Through the process-wide contact store.
    bool store();
    void remove();

private:
    mutable std::mutex mMutex;
    std::string mAddress;
    std::atomic<uint64_t> mUserId{0};
    std::atomic<int32_t> mTrustLevel{0};
    std::vector<uint8_t> mSecretKey;
    std::vector<uint8_t> mRemotePublicKey;
    std::atomic<int64_t> mCreateTime{0};
    std::atomic<int64_t> mUpdateTime{0};
    ContactData mContactData;
    std::atomic<int64_t> mRowId{-1};
    std::atomic<bool> mRemoved{false};
};
