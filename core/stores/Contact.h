#pragma once

#include "stores/ContactData.h"
#include "streams/NonCopyable.h"

#include <cstdint>
#include <string>
#include <vector>

// Another account with which the user exchanges messages. Owned by the contact
// store's cache once added there; other parts hold plain pointers to it.
class Contact : public NonCopyable {
public:
    Contact();

    const std::string& getAddress() const { return mAddress; }
    void setAddress(const std::string& address) { mAddress = address; }
    uint64_t getUserId() const { return mUserId; }
    void setUserId(uint64_t id) { mUserId = id; }
    int32_t getTrustLevel() const { return mTrustLevel; }
    void setTrustLevel(int32_t level) { mTrustLevel = level; }
    // Keys are 32 bytes; one of any other size is stored as no key (all zero).
    const std::vector<uint8_t>& getSecretKey() const { return mSecretKey; }
    void setSecretKey(const std::vector<uint8_t>& key);
    const std::vector<uint8_t>& getRemotePublicKey() const { return mRemotePublicKey; }
    void setRemotePublicKey(const std::vector<uint8_t>& key);
    int64_t getCreateTime() const { return mCreateTime; }
    void setCreateTime(int64_t t) { mCreateTime = t; }
    int64_t getUpdateTime() const { return mUpdateTime; }
    void setUpdateTime(int64_t t) { mUpdateTime = t; }
    const ContactData& getContactData() const { return mContactData; }
    ContactData& getContactData() { return mContactData; }
    void setContactData(const ContactData& card) { mContactData = card; }
    int64_t getRowId() const { return mRowId; }
    void setRowId(int64_t rowId) { mRowId = rowId; }

    // Set when the contact was removed from its store; a removed contact is never
    // written to the database again.
    bool isRemoved() const { return mRemoved; }
    void setRemoved(bool removed) { mRemoved = removed; }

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
    std::string mAddress;
    uint64_t mUserId = 0;
    int32_t mTrustLevel = 0;
    std::vector<uint8_t> mSecretKey;
    std::vector<uint8_t> mRemotePublicKey;
    int64_t mCreateTime = 0;
    int64_t mUpdateTime = 0;
    ContactData mContactData;
    int64_t mRowId = -1;
    bool mRemoved = false;
};
