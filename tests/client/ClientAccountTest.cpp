// The client's account decisions in one process, on real stores: what an event
// acknowledgement may write into a group, what registration refuses before it
// sends anything, and what happens when the profile cannot be stored.

#include "../stores/StoreTestSupport.h"

#include "client/Event.h"
#include "client/EventBuilder.h"
#include "client/TivenClient.h"
#include "crypto/Crypto.h"
#include "service/ServiceSettings.h"
#include "service/TivenClientConnection.h"
#include "stores/ClientDatabase.h"
#include "stores/GroupStore.h"
#include "stores/ProfileStore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes be64(uint64_t v)
{
    Bytes out;
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

// Records the two reports these tests look at; everything else is ignored.
class Reports : public TivenClient::Callback {
public:
    std::vector<bool> registered;
    std::vector<bool> joined;

    void onRegisterSuccess(bool success) override { registered.push_back(success); }
    void onDeviceJoinSuccess(bool success) override { joined.push_back(success); }
    void onConnectionStateChanged() override {}
    void onConnectionError(int32_t) override {}
    void onConnectionIdle() override {}
    void onNewClientVersionAvailable(int32_t) override {}
    void onClientInfoRequest() override {}
    void onDeviceJoinRequest(Device*) override {}
    void onDeviceUpdate(Device*) override {}
    void onDeviceDetach(bool) override {}
    void onProfileUpdate() override {}
    void onContactRequest(Contact*) override {}
    void onContactRequestAck(Contact*) override {}
    void onContactUpdate(Contact*) override {}
    void onGroupCreated(Group*) override {}
    void onGroupInvitationCreated(Group*, const GroupInvitationToken&) override {}
    void onGroupInvitation(const std::string&, const std::string&, uint64_t, const std::string&) override {}
    void onGroupInvitationInvalid(const std::string&, int32_t) override {}
    void onGroupUpdate(Group*) override {}
    void onReceivedMessage(Message*) override {}
    void onSentMessage(Message*) override {}
    void onMessageStatusChange(Message*) override {}
    void onTransferItemChange(TransferItem*) override {}
    void onTransferItemFinished(TransferItem*) override {}
    void onTransferItemProgress(TransferItem*, float, int32_t) override {}
    bool getTransferFilePath(TransferItem*, std::string&) override { return false; }
};

class ClientAccount : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(database.open(dir.file("Orv.db")));
        uint64_t serviceId = ServiceSettings::serviceId(0);
        ASSERT_TRUE(client.init(serviceId, ServiceSettings::servicePublicKeyHex(serviceId), &reports, dir.path()));
    }
    void TearDown() override { client.shutdown(); }

    // The database cannot grow by a page any more, as on a full disk; a profile
    // whose card holds a picture needs new pages for its row.
    void fillTheDisk()
    {
        ContactData card = client.profile().getContactData();
        card.setPicture(Bytes(60000, 0x42));
        client.profile().setContactData(card);
        ASSERT_TRUE(database.connection().exec("PRAGMA max_page_count = 1;"));
    }

    int storedUserId()
    {
        return database.connection().queryInt("SELECT count(*) FROM profiles WHERE user_id != 0;", 0);
    }

    TempDir dir;
    LogCapture log{dir};
    ClientDatabase database;
    Reports reports;
    TivenClient client;
};

TEST_F(ClientAccount, InviteAgreeAcknowledgementWritesOnlyIntoTheEventsGroup)
{
    Group* invited = getOrCreateGroup(111);
    invited->setRole(GroupRole::Accepted);
    invited->setMemberSecretKey(filledKey(0x11));
    Group* other = getOrCreateGroup(222);
    other->setRole(GroupRole::Member);
    other->setMemberSecretKey(filledKey(0x22));

    struct Case {
        const char* what;
        Bytes response;
        Bytes invitedKey;
        bool mismatch;
    } cases[] = {
        {"response names another group", be64(222), filledKey(0x11), true},
        {"response names the event's group", be64(111), filledKey(0x33), false},
    };
    int mismatches = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        mismatches += c.mismatch;
        invited->setMemberSecretKey(filledKey(0x11));
        Event* event = EventBuilder::groupInviteAgree(111, "anchor*1", filledKey(0x44), filledKey(0x33), "inv");
        client.onEventAck(EventType::EVENT_GROUP_INVITE_AGREE, event->getId(), 1, c.response);
        EXPECT_EQ(other->getMemberSecretKey(), filledKey(0x22)) << "another group's member secret was replaced";
        EXPECT_EQ(invited->getMemberSecretKey(), c.invitedKey);
        EXPECT_EQ(log.count("onEventAck: Group Invite Agree for group 111 answered for group 222, ignored!"),
                  mismatches);
    }
}

TEST_F(ClientAccount, OverLongUserNameIsRefusedBeforeAnythingIsSent)
{
    ContactData before = client.profile().getContactData();
    EXPECT_FALSE(
        client.registerUser("pc", 3, 2, nullptr, true, std::string(ContactData::kMaxTextLength + 1, 'n'), nullptr));
    EXPECT_FALSE(client.connection().isConnected());
    EXPECT_EQ(client.profile().getContactData(), before);
    EXPECT_EQ(client.serviceHost(), "") << "no service was even chosen";
    EXPECT_TRUE(log.contains("registerUser: user name of 1025 bytes too long, refused"));
}

TEST_F(ClientAccount, RegistrationWhoseProfileCannotBeStoredFails)
{
    fillTheDisk();
    // What the connection sets from the service's register acknowledgement.
    client.profile().setClientId(7001);
    client.profile().setAddress("new*7001");
    client.profile().setUserId(7000);
    client.onRegisterAck();

    ASSERT_EQ(reports.registered, std::vector<bool>{false});
    EXPECT_FALSE(client.profile().isRegistered());
    EXPECT_EQ(client.profile().getAddress(), "");
    EXPECT_EQ(client.profile().getClientId(), 0u);
    EXPECT_EQ(storedUserId(), 0);
    EXPECT_TRUE(log.contains("TivenClient: registration failed: the profile could not be stored"));

    // With room again the same acknowledgement registers.
    ASSERT_TRUE(database.connection().exec("PRAGMA max_page_count = 1073741823;"));
    client.profile().setClientId(7001);
    client.profile().setAddress("new*7001");
    client.profile().setUserId(7000);
    client.onRegisterAck();
    EXPECT_EQ(reports.registered, (std::vector<bool>{false, true}));
    EXPECT_EQ(storedUserId(), 1);
}

TEST_F(ClientAccount, DeviceJoinWhoseProfileCannotBeStoredFails)
{
    // A join in progress: the address is known, the account not yet.
    client.profile().setAddress("alice*1");
    client.profile().newClientSecretKey();
    Bytes ownPublic;
    ASSERT_TRUE(client.profile().getClientPublicKey(ownPublic));
    Bytes accountSecret = filledKey(0x5c);
    Bytes keyBefore = client.profile().getUserSecretKey();
    Bytes ephemeral, nonce, enciphered;
    ASSERT_TRUE(TivenClientConnection::sealJoinUserSecret(ownPublic, accountSecret, ephemeral, nonce, enciphered));

    fillTheDisk();
    client.onJoinUserResponse(4242, ephemeral, nonce, enciphered);
    ASSERT_EQ(reports.joined, std::vector<bool>{false});
    EXPECT_EQ(client.profile().getUserId(), 0u);
    EXPECT_EQ(client.profile().getUserSecretKey(), keyBefore);
    EXPECT_EQ(storedUserId(), 0);
    EXPECT_TRUE(log.contains("onJoinUserResponse: device join failed: the profile could not be stored"));

    // The join stays pending: the same answer is taken once there is room.
    ASSERT_TRUE(database.connection().exec("PRAGMA max_page_count = 1073741823;"));
    client.onJoinUserResponse(4242, ephemeral, nonce, enciphered);
    EXPECT_EQ(reports.joined, (std::vector<bool>{false, true}));
    EXPECT_EQ(client.profile().getUserId(), 4242u);
    EXPECT_EQ(client.profile().getUserSecretKey(), accountSecret);
    EXPECT_EQ(storedUserId(), 1);
}

} // namespace
