#include "transfer/TransferProtocol.h"

#include "crypto/Crypto.h"
#include "log/LogPrint.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "stores/Profile.h"

void TransferProtocol::authBytes(uint8_t range, uint64_t id1, uint64_t id2, uint64_t id3, uint8_t out[kAuthBytesSize])
{
    out[0] = range;
    const uint64_t ids[3] = {id1, id2, id3};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 8; ++i)
            out[1 + 8 * k + i] = uint8_t(ids[k] >> (56 - 8 * i));
}

bool TransferProtocol::authTag(const std::vector<uint8_t>& rangeKey, const std::vector<uint8_t>& serverNonceHalf,
                               const uint8_t bytes[kAuthBytesSize], std::vector<uint8_t>& tag)
{
    return Crypto::computeMac(rangeKey, serverNonceHalf, bytes, kAuthBytesSize, tag);
}

std::vector<uint8_t> TransferProtocol::channelNonce(const std::vector<uint8_t>& first,
                                                    const std::vector<uint8_t>& second)
{
    std::vector<uint8_t> nonce(first.begin(), first.end());
    nonce.insert(nonce.end(), second.begin(), second.end());
    return nonce;
}

std::vector<uint8_t> TransferProtocol::itemNonce(uint64_t itemId)
{
    std::vector<uint8_t> nonce(8);
    for (int i = 0; i < 8; ++i)
        nonce[size_t(i)] = uint8_t(itemId >> (56 - 8 * i));
    return nonce;
}

bool TransferProtocol::rangeInsideFile(uint64_t offset, uint64_t length, uint64_t size)
{
    return offset < size && length <= size && length <= size - offset;
}

bool transferSharedKey(Profile* profile, int range, uint64_t id1, uint64_t id2, uint64_t id3, std::vector<uint8_t>& key)
{
    std::vector<uint8_t> out;
    Crypto::newKey(out);
    bool ok = false;
    switch (range) {
    case AUTH_FILE_STORE:
        ok = profile && profile->getServerSharedKey(out);
        break;
    case AUTH_OWN_DEVICE: {
        Device* device = findDevice(id1);
        if (!device || !profile) {
            LogPrint::log("Transfer Shared Key: unknown device %llu !", static_cast<unsigned long long>(id1));
            return false;
        }
        ok = Crypto::deriveSharedKey(profile->getClientSecretKey(), device->getPublicKey(), out);
        break;
    }
    case AUTH_CONTACT: {
        Contact* contact = findContactByUserId(id2);
        if (!contact) {
            LogPrint::log("Transfer Shared Key: unknown contact %llu !", static_cast<unsigned long long>(id2));
            return false;
        }
        ok = Crypto::deriveSharedKey(contact->getSecretKey(), contact->getRemotePublicKey(), out);
        break;
    }
    case AUTH_GROUP: {
        Group* group = findGroup(id3);
        if (!group) {
            LogPrint::log("Transfer Shared Key: unknown group %llu !", static_cast<unsigned long long>(id3));
            return false;
        }
        std::vector<uint8_t> memberPublic;
        if (id2 != 0) {
            auto member = group->findMemberByUserId(id2);
            if (!member) {
                LogPrint::log("Transfer Shared Key: unknown group member!");
                return false;
            }
            memberPublic = member->getPublicKey();
        } else if (!group->getMemberPublicKey(memberPublic)) {
            LogPrint::log("Transfer Shared Key: unknown group member!");
            return false;
        }
        ok = Crypto::deriveSharedKey(group->getGroupSecretKey(), memberPublic, out);
        break;
    }
    default:
        LogPrint::log("Transfer Shared Key: unknown auth range %i !", range);
        return false;
    }
    if (ok)
        key.swap(out);
    Crypto::wipeKey(out);
    return ok;
}
