#pragma once

#include "stores/ContactData.h"
#include "streams/NonCopyable.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// The own account on this device: the ids the service assigned, the address,
// the own card and the four keys. One instance for the whole run, written from
// the GUI thread and the service transport thread: every accessor holds the
// profile's own lock, and the getters hand out copies. lock() serialises a
// compound change.
class Profile : public NonCopyable {
public:
    Profile();

    std::unique_lock<std::recursive_mutex> lock() const { return std::unique_lock<std::recursive_mutex>(mMutex); }

    uint64_t getClientId() const;
    void setClientId(uint64_t id);
    std::string getClientName() const;
    void setClientName(const std::string& name);
    uint64_t getUserId() const;
    void setUserId(uint64_t id);
    // Registered once the service has assigned a user id.
    bool isRegistered() const { return getUserId() != 0; }
    std::string getAddress() const;
    void setAddress(const std::string& address);
    int64_t getRowId() const;
    void setRowId(int64_t rowId);
    ContactData getContactData() const;
    void setContactData(const ContactData& card);

    // Keys are 32 bytes; one of any other size is stored as no key (all zero).
    std::vector<uint8_t> getTivenClientSecretKey() const;
    void setTivenClientSecretKey(const std::vector<uint8_t>& key);
    std::vector<uint8_t> getTivenServerPublicKey() const;
    void setTivenServerPublicKey(const std::vector<uint8_t>& key);
    std::vector<uint8_t> getClientSecretKey() const;
    void setClientSecretKey(const std::vector<uint8_t>& key);
    std::vector<uint8_t> getUserSecretKey() const;
    void setUserSecretKey(const std::vector<uint8_t>& key);

    void newClientSecretKey();
    void newTivenClientSecretKey();
    void newUserSecretKey();
    // False when the secret key is absent; else its X25519 public key.
    bool getClientPublicKey(std::vector<uint8_t>& out) const;
    bool getTivenClientPublicKey(std::vector<uint8_t>& out) const;
    // X25519 of the service client secret key and the service public key; false,
    // out untouched, when either is absent.
    bool getServerSharedKey(std::vector<uint8_t>& out) const;

    // Through the process-wide profile store.
    bool store();

private:
    mutable std::recursive_mutex mMutex;
    uint64_t mClientId = 0;
    std::string mClientName;
    uint64_t mUserId = 0;
    std::string mAddress;
    int64_t mRowId = -1;
    ContactData mContactData;
    std::vector<uint8_t> mTivenClientSecretKey;
    std::vector<uint8_t> mTivenServerPublicKey;
    std::vector<uint8_t> mClientSecretKey;
    std::vector<uint8_t> mUserSecretKey;
};
