// Message bodies against an independent oracle: libsodium's X25519 and Salsa20
// (crypto_scalarmult, crypto_stream_salsa20_xor) build and read the bodies that
// our code reads and builds, in every range and body version.

#include "MessageTestUtil.h"

#include "crypto/Crypto.h"
#include "messages/Message.h"
#include "messages/MessageFactory.h"
#include "messages/TransferItem.h"
#include "stores/ContactData.h"
#include "stores/Profile.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

const uint64_t kDeviceA = 1001, kDeviceB = 1002;
const uint64_t kUserA = 2001, kUserB = 2002;
const uint64_t kGroup = 3001;

// One end of the conversations: its profile and its view of the other end.
struct Side {
    Profile profile;
    ContactStore contacts;
    DeviceStore devices;
    GroupStore groups;

    void activate()
    {
        setContactStore(&contacts);
        setDeviceStore(&devices);
        setGroupStore(&groups);
    }
};

struct Ids {
    uint64_t clientId = 0, userId = 0, groupId = 0;
};

class MessageEncryption : public ::testing::Test {
protected:
    void SetUp() override
    {
        setup(a, ca, sa, ma, kDeviceB, cb, kUserB, sb, kUserB, mb);
        setup(b, cb, sb, mb, kDeviceA, ca, kUserA, sa, kUserA, ma);
    }

    // Both devices share the account's user key; each has its own device key, its
    // own key for the contact and its own member key in the shared group.
    void setup(Side& side, const SodiumKeyPair& own, const SodiumKeyPair& ownContact, const SodiumKeyPair& ownMember,
               uint64_t peerDevice, const SodiumKeyPair& peerDeviceKey, uint64_t peerUser,
               const SodiumKeyPair& peerContactKey, uint64_t peerMemberUser, const SodiumKeyPair& peerMemberKey)
    {
        side.profile.setUserSecretKey(user.secret);
        side.profile.setClientSecretKey(own.secret);
        auto* device = new Device();
        device->setClientId(peerDevice);
        device->setName("device");
        device->setPublicKey(peerDeviceKey.pub);
        side.devices.add(device);
        auto* contact = new Contact();
        contact->setAddress("peer*1");
        contact->setUserId(peerUser);
        contact->setSecretKey(ownContact.secret);
        contact->setRemotePublicKey(peerContactKey.pub);
        side.contacts.add(contact);
        auto* group = new Group();
        group->setGroupId(kGroup);
        group->setGroupSecretKey(groupKey.secret);
        group->setMemberSecretKey(ownMember.secret);
        Group::MemberPtr member = group->getOrAddMember("member*1");
        member->setUserId(peerMemberUser);
        member->setPublicKey(peerMemberKey.pub);
        side.groups.add(group);
    }

    static Ids senderIds(uint32_t range)
    {
        Ids ids;
        if (range == MessageRange::OWN_DEVICE)
            ids.clientId = kDeviceB;
        if (range == MessageRange::CONTACT)
            ids.userId = kUserB;
        if (range == MessageRange::GROUP)
            ids.groupId = kGroup;
        return ids;
    }
    static Ids receiverIds(uint32_t range)
    {
        Ids ids;
        if (range == MessageRange::OWN_ACCOUNT || range == MessageRange::OWN_DEVICE)
            ids.clientId = kDeviceA;
        if (range == MessageRange::CONTACT || range == MessageRange::GROUP)
            ids.userId = kUserA;
        if (range == MessageRange::GROUP)
            ids.groupId = kGroup;
        return ids;
    }
    Bytes oracleKey(uint32_t range) const
    {
        switch (range) {
        case MessageRange::OWN_ACCOUNT:
            return sodiumShared(user.secret, ca.pub);
        case MessageRange::OWN_DEVICE:
            return sodiumShared(ca.secret, cb.pub);
        case MessageRange::CONTACT:
            return sodiumShared(sa.secret, sb.pub);
        default:
            return sodiumShared(groupKey.secret, ma.pub);
        }
    }

    // A message of side A with the ids a sender has.
    std::unique_ptr<Message> outgoing(uint32_t range, uint32_t type, uint64_t itemId)
    {
        auto m = std::make_unique<Message>();
        Ids ids = senderIds(range);
        m->setRange(range);
        m->setType(type);
        m->setItemId(itemId);
        m->setClientId(ids.clientId);
        m->setUserId(ids.userId);
        m->setGroupId(ids.groupId);
        return m;
    }

    // Side B reads a body; the record, when new, is handed to the test.
    std::unique_ptr<Message> receive(uint32_t range, uint64_t itemId, const Bytes& body)
    {
        b.activate();
        Ids ids = receiverIds(range);
        bool created = false;
        Message* m = Message::decrypt(MessageState::RECEIVED, b.profile, range, ids.clientId, ids.userId, ids.groupId,
                                      itemId, 12345, body, &created);
        EXPECT_TRUE(m == nullptr || created);
        return std::unique_ptr<Message>(m);
    }

    Bytes oracleBody(uint32_t range, uint64_t itemId, uint8_t type, uint8_t version, const Bytes& payload) const
    {
        Bytes plain{type, version};
        putBytes(plain, payload);
        return sodiumSalsa20(oracleKey(range), itemId, plain);
    }

    ScopedStores stores;
    SodiumKeyPair user, ca, cb, sa, sb, ma, mb, groupKey;
    Side a, b;
};

const uint32_t kRanges[] = {MessageRange::OWN_ACCOUNT, MessageRange::OWN_DEVICE, MessageRange::CONTACT,
                            MessageRange::GROUP};

TEST_F(MessageEncryption, BothEndsDeriveTheOracleKey)
{
    for (uint32_t range : kRanges) {
        SCOPED_TRACE(range);
        Bytes sender, receiver;
        Crypto::newKey(sender);
        Crypto::newKey(receiver);
        a.activate();
        Ids s = senderIds(range);
        ASSERT_TRUE(Message::deriveSharedKey(a.profile, range, s.clientId, s.userId, s.groupId, sender));
        b.activate();
        Ids r = receiverIds(range);
        ASSERT_TRUE(Message::deriveSharedKey(b.profile, range, r.clientId, r.userId, r.groupId, receiver));
        EXPECT_EQ(sender, receiver);
        EXPECT_EQ(sender, oracleKey(range));
    }
}

TEST_F(MessageEncryption, NonceIsTheItemIdBigEndian)
{
    EXPECT_EQ(Message::makeNonce(1), (Bytes{0, 0, 0, 0, 0, 0, 0, 1}));
    EXPECT_EQ(Message::makeNonce(258), (Bytes{0, 0, 0, 0, 0, 0, 1, 2}));
    EXPECT_EQ(Message::makeNonce(0x0102030405060708ULL), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST_F(MessageEncryption, OurBodiesReadByTheOracleAndBack)
{
    for (uint32_t range : kRanges) {
        SCOPED_TRACE(range);
        uint64_t itemId = 0x1100000000000000ULL + range;
        auto m = outgoing(range, MessageType::TEXT, itemId);
        ASSERT_TRUE(m->writeFieldString(MessageTag::TEXT, "hello " + std::to_string(range)));
        a.activate();
        Bytes body;
        ASSERT_TRUE(m->encrypt(a.profile, body));

        Bytes content = Record().str(15, "hello " + std::to_string(range)).bytes();
        Bytes expected{uint8_t(MessageType::TEXT), 4};
        putBlock(expected, content);
        EXPECT_EQ(sodiumSalsa20(oracleKey(range), itemId, body), expected);

        auto back = receive(range, itemId, body);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->getType(), MessageType::TEXT);
        EXPECT_EQ(back->getContent(), content);
        EXPECT_EQ(back->getState(), MessageState::RECEIVED);
        EXPECT_EQ(back->getCreateTime(), 12345u);
    }
}

TEST_F(MessageEncryption, OracleBodiesOfEveryVersionInEveryRange)
{
    for (uint32_t range : kRanges) {
        for (uint8_t version = 1; version <= 4; ++version) {
            SCOPED_TRACE(std::to_string(range) + "/" + std::to_string(version));
            uint64_t itemId = 0x2200000000000000ULL + range * 16 + version;
            Bytes payload;
            if (version == 4) {
                Bytes content = Record().str(15, "text").bytes();
                putBlock(payload, content);
            } else {
                putString(payload, "text");
            }
            auto m = receive(range, itemId, oracleBody(range, itemId, MessageType::TEXT, version, payload));
            ASSERT_TRUE(m);
            EXPECT_EQ(m->getText(), "text");
            EXPECT_EQ(m->getRange(), range);
            EXPECT_EQ(m->getItemId(), itemId);
        }
    }
}

// The layouts of versions 1 to 3 and the content each gives.
struct LegacyCase {
    const char* name;
    uint8_t type;
    uint8_t version;
    std::function<Bytes()> payload;
    std::vector<int> tags;
    std::function<void(Message&)> check;
};

Bytes cardBytes(const std::string& name)
{
    ContactData card;
    card.getName().setText(name);
    return card.toBytes();
}

Bytes oldMemberList()
{
    Bytes list{2};
    putString(list, "m1*1");
    put64(list, 77);
    list.push_back(100);
    putBytes(list, Bytes(32, 0x11));
    putString(list, "m2*2");
    put64(list, 78);
    list.push_back(uint8_t(-100));
    putBytes(list, Bytes(32, 0x22));
    return list;
}

TEST_F(MessageEncryption, LegacyLayoutsOfEveryType)
{
    const uint64_t itemId = 0x3300000000000001ULL;
    std::vector<LegacyCase> cases = {
        {"text",
         1,
         1,
         [] {
             Bytes p;
             putString(p, "old text");
             return p;
         },
         {15},
         [](Message& m) { EXPECT_EQ(m.getText(), "old text"); }},
        {"file v2 has no size",
         2,
         2,
         [] {
             Bytes p;
             putString(p, "a.txt");
             putString(p, "caption");
             return p;
         },
         {21, 15},
         [&](Message& m) {
             TransferItem* item = m.getTransferItem();
             ASSERT_TRUE(item);
             EXPECT_EQ(item->getItemId(), itemId);
             EXPECT_EQ(item->getFileName(), "a.txt");
             EXPECT_EQ(item->getFileSize(false), 0u);
             EXPECT_FALSE(item->hasKey());
             EXPECT_EQ(item->getState(), TransferState::RECV_WAITING);
             EXPECT_EQ(m.getText(), "caption");
         }},
        {"file v3 carries the size",
         2,
         3,
         [] {
             Bytes p;
             putString(p, "b.bin");
             put64(p, 123456789);
             putString(p, "");
             return p;
         },
         {21, 15},
         [&](Message& m) {
             TransferItem* item = m.getTransferItem();
             ASSERT_TRUE(item);
             EXPECT_EQ(item->getFileSize(false), 123456789u);
             EXPECT_EQ(item->getOwnerUserId(), kUserA);
         }},
        {"image",
         3,
         3,
         [] {
             Bytes p;
             putString(p, "c.png");
             put64(p, 10);
             putString(p, "look");
             put16(p, 3);
             putBytes(p, {9, 8, 7});
             return p;
         },
         {21, 15, 16},
         [](Message& m) {
             Bytes preview;
             ASSERT_TRUE(m.getPreviewImage(preview));
             EXPECT_EQ(preview, (Bytes{9, 8, 7}));
         }},
        {"image, empty caption, preview still read",
         3,
         1,
         [] {
             Bytes p;
             putString(p, "c.png");
             putString(p, "");
             put16(p, 1);
             p.push_back(5);
             return p;
         },
         {21, 15, 16},
         nullptr},
        {"contact card",
         4,
         2,
         [] {
             Bytes p, card = cardBytes("Al");
             putBlock(p, card);
             return p;
         },
         {17},
         [](Message& m) {
             ContactData card;
             ASSERT_TRUE(m.getContactData(card));
             EXPECT_EQ(card.getName().getText(), "Al");
         }},
        {"contact card of length 0",
         4,
         1,
         [] {
             return Bytes{0, 0};
         },
         {},
         nullptr},
        {"profile card",
         33,
         3,
         [] {
             Bytes p, card = cardBytes("Me");
             putBlock(p, card);
             return p;
         },
         {17},
         nullptr},
        {"contact forward",
         5,
         2,
         [] {
             Bytes p, card = cardBytes("Fw");
             putString(p, "see");
             putBlock(p, card);
             return p;
         },
         {15, 17},
         nullptr},
        {"contact update with card",
         32,
         3,
         [] {
             Bytes rest, card = cardBytes("Cc");
             putString(rest, "who*9");
             put64(rest, 99);
             put32(rest, 50);
             put64(rest, 1000);
             put64(rest, 2000);
             putBytes(rest, Bytes(32, 0xA1));
             putBytes(rest, Bytes(32, 0xB2));
             putBytes(rest, card);
             Bytes p;
             putBlock(p, rest);
             return p;
         },
         {4, 1, 18, 19, 20, 7, 6, 17},
         [](Message& m) {
             Contact c;
             ASSERT_TRUE(m.getContact(c));
             EXPECT_EQ(c.getAddress(), "who*9");
             EXPECT_EQ(c.getUserId(), 99u);
             EXPECT_EQ(c.getTrustLevel(), 50);
             EXPECT_EQ(c.getCreateTime(), 1000);
             EXPECT_EQ(c.getUpdateTime(), 2000);
             EXPECT_EQ(c.getSecretKey(), Bytes(32, 0xA1));
             EXPECT_EQ(c.getRemotePublicKey(), Bytes(32, 0xB2));
             EXPECT_EQ(c.getContactData().getName().getText(), "Cc");
         }},
        {"contact update without card",
         32,
         1,
         [] {
             Bytes rest;
             putString(rest, "who*9");
             put64(rest, 99);
             put32(rest, uint32_t(-100));
             put64(rest, 1);
             put64(rest, 2);
             putBytes(rest, Bytes(32, 1));
             putBytes(rest, Bytes(32, 2));
             Bytes p;
             putBlock(p, rest);
             return p;
         },
         {4, 1, 18, 19, 20, 7, 6},
         [](Message& m) {
             Contact c;
             ASSERT_TRUE(m.getContact(c));
             EXPECT_EQ(c.getTrustLevel(), -100);
         }},
        {"group update with old member list",
         34,
         2,
         [] {
             Bytes inner = Record()
                               .u64(3, 4444)
                               .str(5, "Team")
                               .u8(12, uint8_t(-100))
                               .field(9, {1, 2})
                               .field(10, Bytes(32, 3))
                               .field(11, Bytes(32, 4))
                               .field(13, oldMemberList())
                               .bytes();
             Bytes p;
             putBlock(p, inner);
             return p;
         },
         {3, 5, 12, 9, 10, 11, 14},
         [](Message& m) {
             EXPECT_EQ(m.readFieldUInt64(3), 4444u);
             EXPECT_EQ(m.readFieldString(5), "Team");
             EXPECT_EQ(m.getGroupRole(), -100);
             Bytes list;
             ASSERT_TRUE(m.readFieldBytes(14, list));
             ASSERT_GE(list.size(), 2u);
             EXPECT_EQ(list[0], 0);
             EXPECT_EQ(list[1], 2);
             size_t first = (size_t(list[2]) << 8) | list[3];
             Bytes record(list.begin() + 4, list.begin() + 4 + long(first));
             EXPECT_EQ(tagSequence(record), (std::vector<int>{2, 1, 3, 4}));
             EXPECT_EQ(fieldValue(record, 2), toBytes("m1*1"));
             EXPECT_EQ(be64(fieldValue(record, 1)), 77u);
             EXPECT_EQ(fieldValue(record, 3), Bytes{100});
             Bytes second(list.begin() + 4 + long(first) + 2, list.end());
             EXPECT_EQ(fieldValue(second, 3), Bytes{uint8_t(-100)});
             EXPECT_EQ(fieldValue(second, 4), Bytes(32, 0x22));
         }},
        {"group update without member list",
         34,
         1,
         [] {
             Bytes inner = Record().u64(3, 5).bytes();
             Bytes p;
             putBlock(p, inner);
             return p;
         },
         // Missing inner fields become 0 or empty fields; empty ones count as absent.
         {3, 5, 12, 9, 10, 11, 14},
         [](Message& m) {
             EXPECT_EQ(m.readFieldUInt64(3), 5u);
             EXPECT_FALSE(m.hasField(14));
             EXPECT_EQ(m.getGroupRole(), 0);
         }},
        {"group description",
         64,
         3,
         [] {
             Bytes inner = Record().u64(3, 6).str(5, "Desc").bytes();
             Bytes p;
             putBlock(p, inner);
             return p;
         },
         {3, 5},
         [](Message& m) { EXPECT_EQ(m.readFieldString(5), "Desc"); }},
        // Old writers stopped where there was nothing more to say: a body that
        // ends between fields reads the rest as empty.
        {"v1 text that is not there",
         1,
         1,
         [] { return Bytes(); },
         {15},
         [](Message& m) { EXPECT_EQ(m.getText(), ""); }},
        {"v1 file without text",
         2,
         1,
         [] {
             Bytes p;
             putString(p, "plain.txt");
             return p;
         },
         {21, 15},
         [](Message& m) {
             TransferItem* item = m.getTransferItem();
             ASSERT_TRUE(item);
             EXPECT_EQ(item->getFileName(), "plain.txt");
             EXPECT_EQ(item->getFileSize(false), 0u);
             EXPECT_EQ(m.getText(), "");
         }},
        {"v3 file ending after its size",
         2,
         3,
         [] {
             Bytes p;
             putString(p, "sized.bin");
             put64(p, 9);
             return p;
         },
         {21, 15},
         [](Message& m) {
             TransferItem* item = m.getTransferItem();
             ASSERT_TRUE(item);
             EXPECT_EQ(item->getFileSize(false), 9u);
             EXPECT_EQ(m.getText(), "");
         }},
        {"v2 image ending after its caption",
         3,
         2,
         [] {
             Bytes p;
             putString(p, "holiday.jpg");
             putString(p, "the beach");
             return p;
         },
         {21, 15},
         [](Message& m) {
             ASSERT_TRUE(m.getTransferItem());
             EXPECT_EQ(m.getTransferItem()->getFileName(), "holiday.jpg");
             EXPECT_EQ(m.getText(), "the beach");
             EXPECT_FALSE(m.hasField(16));
         }},
        {"v1 forward ending after its text",
         5,
         1,
         [] {
             Bytes p;
             putString(p, "meet her");
             return p;
         },
         {15},
         [](Message& m) {
             EXPECT_EQ(m.getText(), "meet her");
             EXPECT_FALSE(m.hasField(17));
         }},
        {"v2 card of nothing", 4, 2, [] { return Bytes(); }, {}, [](Message& m) { EXPECT_FALSE(m.hasField(17)); }},
        {"text too long is replaced",
         1,
         1,
         [] {
             Bytes p;
             putString(p, std::string(9000, 'x'));
             return p;
         },
         {15},
         [](Message& m) { EXPECT_EQ(m.getText(), "Error: message text to long"); }},
        {"text with a length above 32767",
         5,
         2,
         [] {
             Bytes p;
             put16(p, 0x9000);
             putBytes(p, Bytes(100, 'y'));
             return p;
         },
         {15},
         [](Message& m) { EXPECT_EQ(m.getText(), "Error: message text to long"); }},
    };
    for (const LegacyCase& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStores fresh;
        auto m = receive(MessageRange::CONTACT, itemId,
                         oracleBody(MessageRange::CONTACT, itemId, c.type, c.version, c.payload()));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getType(), c.type);
        EXPECT_EQ(tagSequence(m->getContent()), c.tags);
        if (c.check)
            c.check(*m);
    }
}

// Bodies a peer may send that must be refused without an exception, without a
// record and without a transfer item.
TEST_F(MessageEncryption, MalformedBodiesAreRefused)
{
    struct Bad {
        const char* name;
        uint8_t type;
        uint8_t version;
        Bytes payload;
        const char* log;
    };
    auto str = [](size_t n) {
        Bytes p;
        putString(p, std::string(n, 'a'));
        return p;
    };
    auto cat = [](Bytes a, const Bytes& b) {
        putBytes(a, b);
        return a;
    };
    Bytes fileV3 = cat(str(5), Bytes{0, 0, 0, 0, 0, 0, 0, 9});
    Bytes update;
    {
        Bytes rest;
        putString(rest, "who*9");
        putBytes(rest, Bytes(8 + 4 + 8 + 8 + 64, 1));
        put16(update, 10); // shorter than the fields it announces
        putBytes(update, rest);
    }
    Bytes inner = Record().field(13, Bytes{3, 0, 4, 'a'}).bytes();
    Bytes groupTruncatedMembers;
    putBlock(groupTruncatedMembers, inner);
    Bytes innerBad = Record().u64(3, 1).bytes();
    innerBad[2] = 20;
    Bytes groupBadRecord;
    putBlock(groupBadRecord, innerBad);

    std::vector<Bad> cases = {
        {"empty body", 0, 0, {}, "Unsupported message version!"},
        {"version 5", 1, 5, Bytes{0, 0}, "Unsupported message version!"},
        {"version 0", 1, 0, Bytes{0, 0}, "Unsupported message version!"},
        {"v4 without length", 1, 4, {}, "Message: could not read message data!"},
        {"v4 truncated content", 1, 4, Bytes{0, 10, 15, 0, 2, 'a'}, "Message: could not read message data!"},
        {"v4 field past its end", 1, 4, Bytes{0, 4, 15, 0, 9, 'a'}, "Message: valdidate data integrity failed!"},
        {"v1 text truncated", 1, 1, Bytes{0, 20, 'a', 'b'}, "refused"},
        {"v1 text length cut in half", 1, 1, Bytes{0}, "refused"},
        {"v1 file name over 1024", 2, 1, cat(str(2000), str(1)), "refused"},
        {"v3 file name of negative length", 2, 3, Bytes{0x80, 0x01, 'a'}, "refused"},
        {"v3 file record truncated", 2, 3, cat(str(5), Bytes{0, 0, 1}), "refused"},
        {"v3 file size cut short", 2, 3, cat(str(5), Bytes{0, 0, 0, 9}), "refused"},
        {"v2 image preview past the end", 3, 2, cat(cat(str(5), str(1)), Bytes{0, 3, 1}), "refused"},
        {"v3 file, text truncated", 2, 3, cat(fileV3, Bytes{0, 50, 'x'}), "refused"},
        {"v3 image preview truncated", 3, 3, cat(cat(fileV3, str(1)), Bytes{0, 100, 1, 2}), "refused"},
        {"v2 card truncated", 4, 2, Bytes{0, 9, 3}, "refused"},
        {"v1 contact update address over 1024", 32, 1, cat(Bytes{0x7F, 0xFF}, str(1100)), "refused"},
        {"v2 contact update with negative remainder", 32, 2, update, "negative"},
        {"v2 contact update with negative length", 32, 2, cat(Bytes{0x80, 0x00}, str(5)), "negative"},
        {"v1 contact update truncated", 32, 1, cat(Bytes{0x01, 0x00}, str(5)), "refused"},
        {"v1 group update, member list truncated", 34, 1, groupTruncatedMembers, "refused"},
        {"v1 group update, inner record broken", 34, 1, groupBadRecord, "refused"},
        {"v3 group description broken", 64, 3, groupBadRecord, "refused"},
        {"v1 type without a layout", 7, 1, str(3), "no layout"},
    };
    uint64_t itemId = 0x4400000000000000ULL;
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStores fresh;
        LogCapture log;
        ++itemId;
        std::unique_ptr<Message> m;
        Bytes plain;
        if (c.type || c.version || !c.payload.empty()) {
            plain = {c.type, c.version};
            putBytes(plain, c.payload);
        }
        Bytes body = sodiumSalsa20(oracleKey(MessageRange::CONTACT), itemId, plain);
        EXPECT_NO_THROW(m = receive(MessageRange::CONTACT, itemId, body));
        EXPECT_FALSE(m);
        EXPECT_TRUE(log.contains(c.log)) << log.all();
        EXPECT_TRUE(log.has("Error reading message!") || log.has("Unsupported message version!")) << log.all();
        EXPECT_EQ(fresh.messages.cacheSize(), 0u);
        EXPECT_EQ(fresh.transferItems.cacheSize(), 0u);
    }
}

TEST_F(MessageEncryption, RefusedRepeatLeavesTheKnownRecordAsItWas)
{
    const uint64_t itemId = 0x5500000000000001ULL;
    Bytes content = Record().str(15, "first").bytes();
    Bytes payload;
    putBlock(payload, content);
    auto first = receive(MessageRange::CONTACT, itemId,
                         oracleBody(MessageRange::CONTACT, itemId, MessageType::TEXT, 4, payload));
    ASSERT_TRUE(first);
    Message* known = first.release();
    ASSERT_TRUE(known->store(true));

    LogCapture log;
    b.activate();
    Ids ids = receiverIds(MessageRange::CONTACT);
    bool created = true;
    Bytes bad = oracleBody(MessageRange::CONTACT, itemId, MessageType::FILE, 1, Bytes{0, 40, 'z'});
    EXPECT_EQ(Message::decrypt(MessageState::RECEIVED, b.profile, MessageRange::CONTACT, ids.clientId, ids.userId, 0,
                               itemId, 1, bad, &created),
              nullptr);
    EXPECT_TRUE(log.has("Message already received!"));
    EXPECT_EQ(known->getType(), MessageType::TEXT);
    EXPECT_EQ(known->getText(), "first");

    // A good repeat is read into the known record.
    Bytes again = Record().str(15, "second").bytes();
    Bytes payload2;
    putBlock(payload2, again);
    Message* m = Message::decrypt(MessageState::RECEIVED, b.profile, MessageRange::CONTACT, ids.clientId, ids.userId, 0,
                                  itemId, 1, oracleBody(MessageRange::CONTACT, itemId, 1, 4, payload2), &created);
    EXPECT_EQ(m, known);
    EXPECT_FALSE(created);
    EXPECT_EQ(known->getText(), "second");
}

TEST_F(MessageEncryption, BodySizeLimit)
{
    a.activate();
    for (size_t contentSize : {size_t(63996), size_t(63997)}) {
        SCOPED_TRACE(contentSize);
        auto m = outgoing(MessageRange::CONTACT, MessageType::IMAGE, 77);
        ASSERT_TRUE(m->writeFieldBytes(MessageTag::PREVIEW_IMAGE, Bytes(contentSize - 3, 0x5A)));
        LogCapture log;
        Bytes body;
        bool ok = m->encrypt(a.profile, body);
        if (contentSize == 63996) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(body.size(), 64000u);
            EXPECT_TRUE(log.has("Encrypt Message Size: 64000"));
        } else {
            EXPECT_FALSE(ok);
            EXPECT_TRUE(log.has("Encrypt Message Error: LIMIT_MESSAGE_SIZE exceeded with 64001 bytes")) << log.all();
        }
    }
}

TEST_F(MessageEncryption, MissingKeysAreLoggedTwice)
{
    a.activate();
    {
        auto m = outgoing(MessageRange::CONTACT, MessageType::TEXT, 5);
        m->setUserId(999);
        LogCapture log;
        Bytes body;
        EXPECT_FALSE(m->encrypt(a.profile, body));
        EXPECT_TRUE(log.has("Message Shared Key: unknown contact 999 !")) << log.all();
        EXPECT_TRUE(log.has("Message::encrypt: could not resolve entitiy key!"));
    }
    {
        LogCapture log;
        b.activate();
        EXPECT_EQ(Message::decrypt(MessageState::RECEIVED, b.profile, MessageRange::GROUP, 0, 31337, kGroup, 6, 1,
                                   Bytes{1, 4, 0, 0}),
                  nullptr);
        EXPECT_TRUE(log.has("Message Shared Key: unknown group member!"));
        EXPECT_TRUE(log.has("Message::decrypt: could not resolve entitiy key!"));
    }
    {
        LogCapture log;
        auto m = outgoing(9, MessageType::TEXT, 5);
        Bytes body;
        EXPECT_FALSE(m->encrypt(a.profile, body));
        EXPECT_TRUE(log.has("Message Shared Key: unknown range 9 !"));
    }
}

TEST_F(MessageEncryption, StoredFormVersions)
{
    Message m;
    m.setType(MessageType::TEXT);
    ASSERT_TRUE(m.writeFieldString(15, "stored"));
    Bytes data;
    TypedBinaryMemoryStream out(&data, true);
    ASSERT_TRUE(m.writeMessageData(out, 4));
    Bytes expected;
    Bytes content = Record().str(15, "stored").bytes();
    putBlock(expected, content);
    EXPECT_EQ(data, expected);
    {
        LogCapture log;
        Bytes other;
        TypedBinaryMemoryStream s(&other, true);
        EXPECT_FALSE(m.writeMessageData(s, 3));
        EXPECT_TRUE(log.has("Message:writeMessageData unsupported version!"));
    }
    for (int version : {4, 5}) {
        Message back;
        TypedBinaryMemoryStream in(&data, false);
        EXPECT_TRUE(back.readMessageData(in, version));
        EXPECT_EQ(back.getText(), "stored");
    }
    LogCapture log;
    Message back;
    TypedBinaryMemoryStream in(&data, false);
    EXPECT_FALSE(back.readMessageData(in, 6));
    EXPECT_TRUE(log.has("Message: unsupported message version"));
}

} // namespace
