// Message bodies from a peer: Message::decrypt on random bodies of every range,
// and Message::readMessageData on random stored forms of every type and version.
// The input is enciphered first with the conversation key, so that decrypt sees
// the fuzzer's bytes as the plain body. Nothing may crash, throw or leak.

#include "FuzzSupport.h"
#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "messages/Message.h"
#include "messages/MessageStore.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "stores/Profile.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

const uint64_t kPeerUser = 7, kPeerDevice = 8, kGroup = 9;

struct World {
    Profile profile;

    World()
    {
        std::vector<uint8_t> key;
        Crypto::newKey(key);
        Crypto::randomizeKey(key);
        profile.setUserSecretKey(key);
        Crypto::randomizeKey(key);
        profile.setClientSecretKey(key);

        std::vector<uint8_t> pub;
        Crypto::randomizeKey(key);
        Crypto::derivePublicKey(key, pub);
        auto* contact = new Contact();
        contact->setUserId(kPeerUser);
        contact->setSecretKey(key);
        contact->setRemotePublicKey(pub);
        getContactStore()->add(contact);
        auto* device = new Device();
        device->setClientId(kPeerDevice);
        device->setPublicKey(pub);
        getDeviceStore()->add(device);
        auto* group = new Group();
        group->setGroupId(kGroup);
        group->setGroupSecretKey(key);
        group->getOrAddMember("m*1")->setUserId(kPeerUser);
        group->findMemberByUserId(kPeerUser)->setPublicKey(pub);
        getGroupStore()->add(group);
    }
};

void exercise(Message& m)
{
    m.getText();
    std::vector<uint8_t> bytes;
    m.getPreviewImage(bytes);
    ContactData card;
    m.getContactData(card);
    Contact contact;
    m.getContact(contact);
    m.getGroupRole();
    m.validateFields();
    // Items made from the content live in a store of this run only.
    TransferItemStore items;
    setTransferItemStore(&items);
    m.getTransferItem();
    setTransferItemStore(nullptr);
    std::vector<uint8_t> stored;
    TypedBinaryMemoryStream out(&stored, true);
    m.writeMessageData(out, 4);
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static World world;
    if (size < 2)
        return 0;
    const uint8_t mode = data[0];
    std::vector<uint8_t> body(data + 1, data + size);

    if (mode & 0x80) {
        // The stored form: type and version from the input.
        Message m;
        m.setItemId(1);
        m.setType(body[0]);
        std::vector<uint8_t> rest(body.begin() + 1, body.end());
        TypedBinaryMemoryStream in(&rest, false);
        if (m.readMessageData(in, mode & 0x07))
            exercise(m);
        return 0;
    }

    uint32_t range = 1 + (mode & 0x03);
    uint64_t clientId = range <= 2 ? kPeerDevice : 0;
    uint64_t userId = range >= 3 ? kPeerUser : 0;
    uint64_t groupId = range == 4 ? kGroup : 0;
    uint64_t itemId = 0x0102030405060708ULL + mode;
    std::vector<uint8_t> key;
    Crypto::newKey(key);
    if (!Message::deriveSharedKey(world.profile, range, clientId, userId, groupId, key))
        return 0;
    StreamCipher cipher;
    if (!cipher.init(CipherSalsa20, key, Message::makeNonce(itemId)) || !cipher.process(body.data(), body.size()))
        return 0;

    bool created = false;
    std::unique_ptr<Message> m(Message::decrypt(MessageState::RECEIVED, world.profile, range, clientId, userId, groupId,
                                                itemId, 1, body, &created));
    if (m) {
        if (!created)
            __builtin_trap();
        exercise(*m);
    }
    return 0;
}
