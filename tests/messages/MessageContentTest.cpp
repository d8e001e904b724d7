// The message record, its factory and its content: every type built, written in
// the stored form and read back; the limits at and over their boundaries.

#include "MessageTestUtil.h"

#include "TempDir.h"

#include "messages/Message.h"
#include "messages/MessageFactory.h"
#include "messages/MessageStoreDB.h"
#include "messages/TransferItem.h"
#include "stores/ContactData.h"
#include "stores/Profile.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>

namespace {

class MessageContent : public ::testing::Test {
protected:
    void SetUp() override
    {
        contact = new Contact();
        contact->setAddress("bob*123");
        contact->setUserId(500);
        contact->setTrustLevel(50);
        contact->setCreateTime(1111);
        contact->setUpdateTime(2222);
        contact->setSecretKey(Bytes(32, 7));
        contact->setRemotePublicKey(Bytes(32, 8));
        ContactData card;
        card.getName().setText("Bob");
        card.getEmails().push_back(ContactData::EmailField(1, "b@x"));
        card.setPicture(Bytes(10, 1));
        contact->setContactData(card);
        stores.contacts.add(contact);

        device = new Device();
        device->setClientId(600);
        device->setName("Laptop");
        stores.devices.add(device);

        group = new Group();
        group->setGroupId(700);
        group->setName("Team");
        group->setGroupType(1);
        group->setRole(-100);
        group->setImage(Bytes(5, 9));
        group->setGroupSecretKey(Bytes(32, 3));
        group->setMemberSecretKey(Bytes(32, 4));
        Group::MemberPtr m1 = group->getOrAddMember("m1*1");
        m1->setUserId(501);
        m1->setRole(100);
        m1->setPublicKey(Bytes(32, 5));
        Group::MemberPtr m2 = group->getOrAddMember("m2*2");
        m2->setUserId(502);
        m2->setRole(50);
        stores.groups.add(group);

        file = dir.file("report.pdf");
        std::ofstream(file) << "0123456789";
    }

    // Stored form written and read back into a new record.
    static std::unique_ptr<Message> roundTrip(const Message& m)
    {
        Bytes data;
        TypedBinaryMemoryStream out(&data, true);
        EXPECT_TRUE(m.writeMessageData(out, 4));
        auto back = std::make_unique<Message>();
        back->setType(m.getType());
        back->setItemId(m.getItemId());
        TypedBinaryMemoryStream in(&data, false);
        EXPECT_TRUE(back->readMessageData(in, 4));
        return back;
    }

    ScopedStores stores;
    TempDir dir;
    std::string file;
    Contact* contact = nullptr;
    Device* device = nullptr;
    Group* group = nullptr;
};

TEST_F(MessageContent, EveryTypeBuildsItsTagsInOrder)
{
    Profile profile;
    ContactData own;
    own.getName().setText("Me");
    profile.setContactData(own);

    struct Case {
        const char* name;
        std::function<Message*()> make;
        uint32_t type;
        uint32_t range;
        std::vector<int> tags;
        std::function<void(Message&)> check;
    };
    std::vector<Case> cases = {
        {"text",
         [&] { return createNewTextMessage(MessageRange::CONTACT, contact, "hi"); },
         MessageType::TEXT,
         MessageRange::CONTACT,
         {15},
         [](Message& m) { EXPECT_EQ(m.getText(), "hi"); }},
        {"file",
         [&] { return createNewFileMessage(MessageRange::OWN_DEVICE, device, "doc", file); },
         MessageType::FILE,
         MessageRange::OWN_DEVICE,
         {15, 21},
         [&](Message& m) {
             Bytes record = fieldValue(m.getContent(), 21);
             EXPECT_EQ(tagSequence(record), (std::vector<int>{1, 2, 3, 8}));
             EXPECT_EQ(be64(fieldValue(record, 1)), m.getItemId());
             EXPECT_EQ(fieldValue(record, 2), toBytes("report.pdf"));
             EXPECT_EQ(be64(fieldValue(record, 3)), 10u);
             EXPECT_EQ(fieldValue(record, 8).size(), 32u);
         }},
        {"image",
         [&] {
             return createNewImageMessage(MessageRange::GROUP, group, "pic", file, "x.png", Bytes{1, 2});
         },
         MessageType::IMAGE,
         MessageRange::GROUP,
         {15, 21, 16},
         [](Message& m) {
             Bytes preview;
             EXPECT_TRUE(m.getPreviewImage(preview));
             EXPECT_EQ(preview, (Bytes{1, 2}));
             EXPECT_EQ(m.getTransferItem()->getFileName(), "x.png");
         }},
        {"contact data",
         [&] { return createNewContactDataMessage(contact, own); },
         MessageType::CONTACT_DATA,
         MessageRange::CONTACT,
         {17},
         [](Message& m) {
             ContactData card;
             EXPECT_TRUE(m.getContactData(card));
             EXPECT_EQ(card.getName().getText(), "Me");
         }},
        {"contact forward",
         [&] { return createNewContactForwardMessage(MessageRange::CONTACT, contact, "meet", contact); },
         MessageType::CONTACT_FORWARD,
         MessageRange::CONTACT,
         {15, 17},
         [](Message& m) {
             ContactData card;
             EXPECT_TRUE(m.getContactData(card));
             EXPECT_EQ(card.getFirstText(), "bob*123");
             EXPECT_EQ(card.getName().getText(), "Bob");
             EXPECT_EQ(card.getPicture(), Bytes(10, 1));
             EXPECT_TRUE(card.getEmails().empty());
         }},
        {"contact update",
         [&] { return createNewUserUpdateContactMessage(MessageRange::OWN_ACCOUNT, nullptr, contact); },
         MessageType::USER_UPDATE_CONTACT,
         MessageRange::OWN_ACCOUNT,
         {4, 1, 18, 19, 20, 6, 7, 17},
         [](Message& m) {
             Contact c;
             ASSERT_TRUE(m.getContact(c));
             EXPECT_EQ(c.getAddress(), "bob*123");
             EXPECT_EQ(c.getUserId(), 500u);
             EXPECT_EQ(c.getTrustLevel(), 50);
             EXPECT_EQ(c.getCreateTime(), 1111);
             EXPECT_EQ(c.getUpdateTime(), 2222);
             EXPECT_EQ(c.getSecretKey(), Bytes(32, 7));
             EXPECT_EQ(c.getRemotePublicKey(), Bytes(32, 8));
             EXPECT_EQ(c.getContactData().getEmails().size(), 1u);
         }},
        {"profile update",
         [&] { return createNewUserUpdateProfileMessage(MessageRange::OWN_DEVICE, device, profile); },
         MessageType::USER_UPDATE_PROFILE,
         MessageRange::OWN_DEVICE,
         {17},
         nullptr},
        {"group update",
         [&] { return createNewUserUpdateGroupMessage(MessageRange::OWN_ACCOUNT, nullptr, group); },
         MessageType::USER_UPDATE_GROUP,
         MessageRange::OWN_ACCOUNT,
         {3, 22, 5, 9, 10, 11, 12, 14},
         [](Message& m) {
             EXPECT_EQ(m.readFieldUInt64(3), 700u);
             EXPECT_EQ(m.readFieldUInt8(22), 1);
             EXPECT_EQ(m.readFieldString(5), "Team");
             // -100 travels as its low byte and comes back as -100, not 156.
             EXPECT_EQ(m.readFieldUInt8(12), 156);
             EXPECT_EQ(m.getGroupRole(), -100);
             Bytes list;
             m.readFieldBytes(14, list);
             ASSERT_GE(list.size(), 4u);
             EXPECT_EQ(list[0] * 256 + list[1], 2);
             size_t first = (size_t(list[2]) << 8) | list[3];
             Bytes record(list.begin() + 4, list.begin() + 4 + long(first));
             EXPECT_EQ(fieldValue(record, 2), toBytes("m1*1"));
             EXPECT_EQ(fieldValue(record, 4), Bytes(32, 5));
         }},
        {"group description",
         [&] { return createNewGroupDescriptionMessage(MessageRange::GROUP, group, group); },
         MessageType::GROUP_DESCRIPTION,
         MessageRange::GROUP,
         {3, 5, 9, 22},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Message* m = c.make();
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getType(), c.type);
        EXPECT_EQ(m->getRange(), c.range);
        EXPECT_EQ(m->getState(), MessageState::NONE);
        EXPECT_NE(m->getItemId(), 0u);
        EXPECT_EQ(findMessage(m->getItemId()), m);
        EXPECT_EQ(tagSequence(m->getContent()), c.tags);
        if (c.check)
            c.check(*m);
        auto back = roundTrip(*m);
        EXPECT_EQ(back->getContent(), m->getContent());
        if (c.check && c.type != MessageType::FILE && c.type != MessageType::IMAGE)
            c.check(*back);
    }
}

TEST_F(MessageContent, RangesSetTheirIds)
{
    struct Case {
        uint32_t range;
        MessageEntity entity;
        uint64_t clientId, userId, groupId;
    };
    for (const Case& c : {Case{1, nullptr, 0, 0, 0}, Case{2, device, 600, 0, 0}, Case{3, contact, 0, 500, 0},
                          Case{4, group, 0, 0, 700}}) {
        std::unique_ptr<Message> m(createNewMessage(c.range, c.entity, MessageType::TEXT));
        ASSERT_TRUE(m);
        EXPECT_EQ(m->getClientId(), c.clientId);
        EXPECT_EQ(m->getUserId(), c.userId);
        EXPECT_EQ(m->getGroupId(), c.groupId);
        EXPECT_EQ(m->getReceivedId(), c.clientId + c.userId + c.groupId);
        EXPECT_EQ(findMessage(m->getItemId()), nullptr) << "createNewMessage does not store";
    }
    LogCapture log;
    EXPECT_EQ(createNewMessage(5, nullptr, 1), nullptr);
    EXPECT_TRUE(log.has("createNewMessage for unknown Range 5!"));
    EXPECT_EQ(createNewMessage(0, nullptr, 1), nullptr);
    // A partner of the wrong kind, or none, makes no message.
    EXPECT_EQ(createNewTextMessage(MessageRange::CONTACT, nullptr, "x"), nullptr);
    EXPECT_EQ(createNewTextMessage(MessageRange::OWN_DEVICE, contact, "x"), nullptr);
    Message m;
    m.setRange(9);
    EXPECT_EQ(m.getReceivedId(), 0u);
    EXPECT_TRUE(log.has("\nMessage::getReceivedId() unknown Range 9 !"));
}

TEST_F(MessageContent, LimitsAtAndOverTheBoundary)
{
    std::string atText(8192, 't'), overText(8193, 't');
    Bytes atPreview(49152, 1), overPreview(49153, 1);
    ContactData atCard, overCard;
    atCard.setPicture(Bytes(32767, 2));
    overCard.setPicture(Bytes(32768, 2));
    Contact atContact, overContact;
    atContact.setContactData(atCard);
    overContact.setContactData(overCard);
    Profile atProfile, overProfile;
    atProfile.setContactData(atCard);
    overProfile.setContactData(overCard);

    struct Case {
        const char* log;
        std::function<Message*(bool over)> make;
    };
    std::vector<Case> cases = {
        {"createNewTextMessage: MESSAGE_TEXT_LENGTH exceeded!",
         [&](bool over) { return createNewTextMessage(3, contact, over ? overText : atText); }},
        {"createNewFileMessage: MESSAGE_TEXT_LENGTH exceeded!",
         [&](bool over) { return createNewFileMessage(3, contact, over ? overText : atText, file); }},
        {"createNewImageMessage: MESSAGE_TEXT_LENGTH exceeded!",
         [&](bool over) { return createNewImageMessage(3, contact, over ? overText : atText, file); }},
        {"createNewContactForwardMessage: MESSAGE_TEXT_LENGTH exceeded!",
         [&](bool over) { return createNewContactForwardMessage(3, contact, over ? overText : atText, contact); }},
        {"createNewImageMessage: MESSAGE_PREVIEW_IMAGE_SIZE exceeded!",
         [&](bool over) { return createNewImageMessage(3, contact, "", file, "", over ? overPreview : atPreview); }},
        {"createNewContactDataMessage: LIMIT_PROFILE_IMAGE_SIZE exceeded!",
         [&](bool over) { return createNewContactDataMessage(contact, over ? overCard : atCard); }},
        {"createNewContactForwardMessage: LIMIT_PROFILE_IMAGE_SIZE exceeded!",
         [&](bool over) { return createNewContactForwardMessage(3, contact, "", over ? &overContact : &atContact); }},
        {"createNewUserUpdateContactMessage: LIMIT_PROFILE_IMAGE_SIZE exceeded!",
         [&](bool over) { return createNewUserUpdateContactMessage(1, nullptr, over ? &overContact : &atContact); }},
        {"createNewUserUpdateProfileMessage: LIMIT_PROFILE_IMAGE_SIZE exceeded!",
         [&](bool over) { return createNewUserUpdateProfileMessage(1, nullptr, over ? overProfile : atProfile); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        LogCapture log;
        EXPECT_NE(c.make(false), nullptr);
        EXPECT_FALSE(log.contains("exceeded"));
        size_t cached = stores.messages.cacheSize();
        EXPECT_EQ(c.make(true), nullptr);
        EXPECT_TRUE(log.has(c.log)) << log.all();
        EXPECT_EQ(stores.messages.cacheSize(), cached);
    }
}

TEST_F(MessageContent, GroupContentTooLargeIsRefused)
{
    // A description holds 25 bytes besides its image; the whole content must fit
    // the 16-bit length it is stored and sent behind.
    group->setImage(Bytes(65510, 1));
    EXPECT_NE(createNewGroupDescriptionMessage(4, group, group), nullptr);
    LogCapture log;
    size_t cached = stores.messages.cacheSize();
    EXPECT_EQ(createNewUserUpdateGroupMessage(1, nullptr, group), nullptr);
    group->setImage(Bytes(65511, 1));
    EXPECT_EQ(createNewGroupDescriptionMessage(4, group, group), nullptr);
    EXPECT_TRUE(log.has("createNewGroupDescriptionMessage: content of 65536 bytes too large!")) << log.all();
    group->setImage(Bytes(70000, 1));
    EXPECT_EQ(createNewGroupDescriptionMessage(4, group, group), nullptr);
    EXPECT_TRUE(log.has("createNewGroupDescriptionMessage: content cannot be written!"));
    EXPECT_EQ(stores.messages.cacheSize(), cached);
}

TEST_F(MessageContent, FileAttachment)
{
    LogCapture log;
    size_t items = stores.transferItems.cacheSize();
    EXPECT_EQ(createNewFileMessage(3, contact, "", dir.path()), nullptr);
    EXPECT_TRUE(log.has("Message:addFile: is not a regular file"));
    EXPECT_EQ(createNewFileMessage(3, contact, "", dir.file("missing")), nullptr);
    EXPECT_TRUE(log.has("Message:addFile: file does not exist"));
    EXPECT_EQ(stores.transferItems.cacheSize(), items);

    Message* a = createNewFileMessage(3, contact, "", file);
    Message* b = createNewFileMessage(3, contact, "", file);
    ASSERT_TRUE(a && b);
    TransferItem* ia = a->getTransferItem();
    TransferItem* ib = b->getTransferItem();
    ASSERT_TRUE(ia && ib);
    EXPECT_EQ(ia->getItemId(), a->getItemId());
    EXPECT_EQ(ia->getMessageId(), a->getItemId());
    EXPECT_EQ(ia->getState(), TransferState::SEND_WAITING);
    EXPECT_EQ(ia->getReceiverId(), 500u);
    EXPECT_EQ(ia->getRange(), MessageRange::CONTACT);
    EXPECT_EQ(ia->getFileSize(false), 10u);
    EXPECT_EQ(ia->getFileName(), "report.pdf");
    // A new outgoing item always has its own random key.
    EXPECT_EQ(ia->getKey().size(), 32u);
    EXPECT_NE(ia->getKey(), Bytes(32, 0));
    EXPECT_NE(ia->getKey(), ib->getKey());

    // An incoming record without key carries no tag 8.
    Message in;
    in.setItemId(42);
    in.setRange(MessageRange::CONTACT);
    in.setState(MessageState::RECEIVED, false, false);
    in.addTransferItem(42, "in.bin", 5, "", false);
    Bytes record = fieldValue(in.getContent(), 21);
    EXPECT_EQ(tagSequence(record), (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(in.getTransferItem()->hasKey());
    EXPECT_EQ(in.getTransferItem()->getState(), TransferState::RECV_WAITING);
    stores.transferItems.remove(in.getTransferItem());
}

TEST_F(MessageContent, TransferRecordFromThePeer)
{
    struct Case {
        const char* name;
        Bytes record;
        bool ok;
        const char* log;
    };
    Bytes key(32, 0x42);
    Bytes broken = Record().u64(1, 77).bytes();
    broken[2] = 30;
    std::vector<Case> cases = {
        {"with key", Record().u64(1, 77).str(2, "f").u64(3, 9).field(8, key).bytes(), true, nullptr},
        {"runs past its end", broken, false, "Message: getTransferItem, validateIntegrity failed!"},
        {"another message's item", Record().u64(1, 78).str(2, "f").bytes(), false, "does not belong"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedStores fresh;
        LogCapture log;
        Message m;
        m.setItemId(77);
        m.setRange(MessageRange::CONTACT);
        m.setState(MessageState::RECEIVED, false, false);
        m.writeFieldBytes(21, c.record);
        TransferItem* item = m.getTransferItem();
        EXPECT_EQ(item != nullptr, c.ok);
        if (c.log) {
            EXPECT_TRUE(log.contains(c.log)) << log.all();
        }
        if (item) {
            EXPECT_EQ(item->getKey(), key);
            EXPECT_EQ(item->getFileSize(false), 9u);
            EXPECT_EQ(m.getTransferItem(), item);
        } else {
            EXPECT_EQ(fresh.transferItems.cacheSize(), 0u);
        }
    }
}

class CountingListener : public Message::ChangeListener {
public:
    void onMessageStateChanged(Message*) override { ++calls; }
    int calls = 0;
};

// The service thread settles a sent message (time, state) while the GUI reads
// it; under ThreadSanitizer no access races.
TEST(MessageRecord, IsSafeToShareBetweenThreads)
{
    Message m;
    m.setType(MessageType::TEXT);
    m.writeFieldString(MessageTag::TEXT, "shared");
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 4000; ++i) {
            m.setCreateTime(uint64_t(i));
            m.setTransferTime(uint64_t(i));
            m.setRowId(i);
            m.setState(i % 2 ? MessageState::SEND : MessageState::DELIVERED, false, false);
        }
        done = true;
    });
    uint64_t last = 0;
    while (!done) {
        uint64_t t = m.getCreateTime();
        EXPECT_GE(t, last);
        last = t;
        EXPECT_EQ(m.getText(), "shared");
        EXPECT_EQ(m.getType(), uint32_t(MessageType::TEXT));
        EXPECT_GE(m.getRowId(), -1);
    }
    writer.join();
    EXPECT_EQ(m.getCreateTime(), 4000u);
}

TEST_F(MessageContent, SetStateStoresAndNotifiesOnlyOnChange)
{
    CountingListener listener;
    Message::setChangeListener(&listener);
    Message* m = createNewTextMessage(3, contact, "x");
    ASSERT_TRUE(m);
    m->setState(MessageState::NONE, true, true);
    EXPECT_EQ(listener.calls, 0);
    m->setState(MessageState::QUEUED, true, true);
    EXPECT_EQ(listener.calls, 1);
    m->setState(MessageState::QUEUED, true, true);
    EXPECT_EQ(listener.calls, 1);
    m->setState(MessageState::SEND, true, false);
    EXPECT_EQ(listener.calls, 1);
    Message::setChangeListener(nullptr);
    EXPECT_FALSE(m->isInbound());
    m->setState(MessageState::READ, false, false);
    EXPECT_TRUE(m->isInbound());
}

TEST_F(MessageContent, GetContactOnlyForContactUpdates)
{
    Message* m = createNewTextMessage(3, contact, "x");
    Contact c;
    c.setAddress("untouched");
    EXPECT_FALSE(m->getContact(c));
    EXPECT_EQ(c.getAddress(), "untouched");
}

TEST_F(MessageContent, UnreadableCardsAreRefusedWithoutACrash)
{
    Bytes longText;
    longText.push_back(3);
    longText.push_back(1);
    put16(longText, 2002);
    putString(longText, std::string(2000, 'n'));
    for (const Bytes& card : {longText, Bytes{3, 2, 0, 50, 0}, Bytes{3, 1, 0xFF, 0xFF}}) {
        Message m;
        m.setType(MessageType::CONTACT_FORWARD);
        m.writeFieldBytes(17, card);
        ContactData out;
        out.getName().setText("kept");
        EXPECT_NO_THROW(EXPECT_FALSE(m.getContactData(out)));
        EXPECT_EQ(out.getName().getText(), "kept");
    }
}

TEST_F(MessageContent, SenderName)
{
    Message m;
    m.setRange(MessageRange::GROUP);
    m.setGroupId(700);
    m.setUserId(502);
    EXPECT_EQ(m.getSenderName(), "m2*2");
    m.setUserId(500);
    EXPECT_EQ(m.getSenderName(), "Bob");
    m.setUserId(999);
    EXPECT_EQ(m.getSenderName(), "");
    Message d;
    d.setRange(MessageRange::OWN_DEVICE);
    d.setClientId(600);
    EXPECT_EQ(d.getSenderName(), "Laptop");
}

TEST_F(MessageContent, UnstorableMessageIsNotReturned)
{
    // A database store without a connection cannot write: the factory must not
    // hand out the message as if it were stored, nor leave its transfer item.
    MessageStoreDB broken;
    setMessageStore(&broken);
    LogCapture log;
    size_t items = stores.transferItems.cacheSize();
    EXPECT_EQ(createNewTextMessage(3, contact, "lost"), nullptr);
    EXPECT_EQ(createNewFileMessage(3, contact, "lost", file), nullptr);
    EXPECT_TRUE(log.has("MessageStoreDB: insert into table failed!"));
    EXPECT_TRUE(log.contains("message could not be stored"));
    EXPECT_EQ(broken.cacheSize(), 0u);
    EXPECT_EQ(stores.transferItems.cacheSize(), items);
    setMessageStore(&stores.messages);
}

} // namespace
