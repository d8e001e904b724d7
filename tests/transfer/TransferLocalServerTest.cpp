// Direct transfers between a local transfer server and a transfer client in
// one process, on loopback. Both sides share the process-wide stores, so each
// side's record of the other lives in the same store.
#include "TempDir.h"
#include "TransferTestSupport.h"

#include "crypto/Crypto.h"
#include "messages/TransferItemStore.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferLocalServer.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace transfertest;

namespace {

class ServerCallback : public TransferLocalServer::Callback {
public:
    void onTransferItemProgress(TransferItem*, float, int) override { progress++; }
    void onTransferItemChange(TransferItem*) override { changes++; }
    std::atomic<int> progress{0};
    std::atomic<int> changes{0};
};

std::vector<uint8_t> publicOf(const std::vector<uint8_t>& secret)
{
    std::vector<uint8_t> pub;
    Crypto::derivePublicKey(secret, pub);
    return pub;
}

class LocalTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TransferTimings::set(fastTimings());
        mServerProfile = makeProfile(randomId(), mServerUser, randomBytes(32));
        mClientProfile = makeProfile(randomId(), mClientUser, randomBytes(32));

        // The contact pair: what the client keeps for the server's account and
        // what the server keeps for the client's.
        std::vector<uint8_t> a = randomBytes(32), b = randomBytes(32);
        mServerAsContact = addContact(mServerUser, a, publicOf(b), 50);
        mClientAsContact = addContact(mClientUser, b, publicOf(a), 50);

        mServer.start(&mCallback, NetworkAddress::fromString("127.0.0.1"), mServerProfile.get());
        ASSERT_TRUE(mServer.isRunning());
        ASSERT_NE(mServer.localPort(), 0);
    }
    void TearDown() override
    {
        mServer.stop();
        mServerAsContact->setTrustLevel(-100);
        mClientAsContact->setTrustLevel(-100);
        TransferTimings::reset();
    }

    static Contact* addContact(uint64_t userId, const std::vector<uint8_t>& secret,
                               const std::vector<uint8_t>& remote, int trust)
    {
        Contact* c = new Contact();
        c->setAddress("orv*" + std::to_string(userId));
        c->setUserId(userId);
        c->setSecretKey(secret);
        c->setRemotePublicKey(remote);
        c->setTrustLevel(trust);
        getContactStore()->add(c);
        return c;
    }

    // The server's own item for a file it sent.
    TransferItem* served(const std::vector<uint8_t>& bytes, uint32_t range, uint64_t receiver)
    {
        uint64_t id = randomId();
        TransferItem* item = getTransferItemStore()->create(id, true);
        std::string path = mDir.file("served-" + std::to_string(id));
        writeFile(path, bytes);
        item->setRange(range);
        item->setReceiverId(receiver);
        item->setFileLocation(path);
        item->setFileSize(bytes.size());
        item->setState(TransferState::SEND_SUCCESS, false);
        return item;
    }

    std::unique_ptr<TransferItem> wanted(const TransferItem* item, uint32_t range, uint64_t owner, uint64_t receiver,
                                         const std::string& destination)
    {
        return makeItem(item->getItemId(), TransferState::RECV_WAITING, range, owner, receiver,
                        const_cast<TransferItem*>(item)->getFileSize(false), destination, {});
    }

    int fetch(TransferItem* item, uint64_t peerClientId = 0, Profile* profile = nullptr)
    {
        RecordingCallback callback;
        TransferClient client(&callback, mDir.path());
        if (!client.connectPeer(NetworkAddress::fromString("127.0.0.1"), mServer.localPort(),
                                profile ? profile : mClientProfile.get(), peerClientId, item))
            return -1;
        EXPECT_TRUE(waitUntil([&] { return !client.isConnected(); }, 20000));
        return client.getDisconnectReason();
    }

    TempDir mDir;
    uint64_t mServerUser = randomId();
    uint64_t mClientUser = randomId();
    std::unique_ptr<Profile> mServerProfile;
    std::unique_ptr<Profile> mClientProfile;
    Contact* mServerAsContact = nullptr;
    Contact* mClientAsContact = nullptr;
    ServerCallback mCallback;
    TransferLocalServer mServer;
};

} // namespace

TEST_F(LocalTransferTest, ContactDownloadIsByteExact)
{
    // The last is large enough for the keystreams made ahead on both sides.
    for (size_t size : {size_t(1), size_t(4096), size_t(4097), size_t(300001), size_t(2500003)}) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes = randomBytes(size);
        TransferItem* item = served(bytes, 3, mClientUser);
        std::string destination = mDir.file("got-" + std::to_string(size));
        auto want = wanted(item, 3, mServerUser, 0, destination);
        EXPECT_EQ(fetch(want.get()), DISCONNECT_FINISHED);
        EXPECT_EQ(readFile(destination), bytes);
        EXPECT_EQ(want->getState(), TransferState::RECV_SUCCESS);
        // The server learns of the success from the client's last packet.
        EXPECT_TRUE(waitUntil([&] { return mCallback.changes > 0; }, 5000));
        EXPECT_EQ(item->getState(), TransferState::SEND_SUCCESS);
    }
}

TEST_F(LocalTransferTest, TwoSessionsServeTwoItemsAtOnce)
{
    std::vector<uint8_t> one = randomBytes(600000), two = randomBytes(500000);
    TransferItem* a = served(one, 3, mClientUser);
    TransferItem* b = served(two, 3, mClientUser);
    auto wantA = wanted(a, 3, mServerUser, 0, mDir.file("a.bin"));
    auto wantB = wanted(b, 3, mServerUser, 0, mDir.file("b.bin"));
    RecordingCallback cbA, cbB;
    TransferClient clientA(&cbA, mDir.path()), clientB(&cbB, mDir.path());
    NetworkAddress loopback = NetworkAddress::fromString("127.0.0.1");
    ASSERT_TRUE(clientA.connectPeer(loopback, mServer.localPort(), mClientProfile.get(), 0, wantA.get()));
    ASSERT_TRUE(clientB.connectPeer(loopback, mServer.localPort(), mClientProfile.get(), 0, wantB.get()));
    EXPECT_EQ(cbA.waitForReason(20000), DISCONNECT_FINISHED);
    EXPECT_EQ(cbB.waitForReason(20000), DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("a.bin")), one);
    EXPECT_EQ(readFile(mDir.file("b.bin")), two);
}

// What the server refuses: a wrong key or an untrusted peer is not
// authenticated; a request outside the peer's items, for another owner or for
// a file that changed is answered with a refusal code.
TEST_F(LocalTransferTest, RefusedRequests)
{
    std::vector<uint8_t> bytes = randomBytes(10000);
    TransferItem* item = served(bytes, 3, mClientUser);

    std::vector<uint8_t> goodRemote = mClientAsContact->getRemotePublicKey();
    mClientAsContact->setRemotePublicKey(publicOf(randomBytes(32)));
    auto want = wanted(item, 3, mServerUser, 0, mDir.file("refused.bin"));
    EXPECT_EQ(fetch(want.get()), DISCONNECT_AUTH_REFUSED);
    mClientAsContact->setRemotePublicKey(goodRemote);

    mClientAsContact->setTrustLevel(40);
    EXPECT_EQ(fetch(want.get()), DISCONNECT_AUTH_REFUSED);
    mClientAsContact->setTrustLevel(50);

    // An item the server sent to somebody else.
    TransferItem* other = served(bytes, 3, randomId());
    auto notMine = wanted(other, 3, mServerUser, 0, mDir.file("refused.bin"));
    EXPECT_EQ(fetch(notMine.get()), DISCONNECT_ITEM_REFUSED);

    auto wrongOwner = wanted(item, 3, mServerUser, 0, mDir.file("refused.bin"));
    wrongOwner->setOwnerUserId(0);
    wrongOwner->setReceiverId(mServerUser); // the key is still found, the owner sent differs
    EXPECT_EQ(fetch(wrongOwner.get()), DISCONNECT_ITEM_REFUSED);

    writeFile(item->getFileLocation(true), randomBytes(10001));
    EXPECT_EQ(fetch(want.get()), DISCONNECT_ITEM_REFUSED);
    EXPECT_FALSE(fileExists(mDir.file("refused.bin")));
    EXPECT_TRUE(mServer.isRunning());
}

TEST_F(LocalTransferTest, OwnDeviceAndGroupDownloads)
{
    // Own devices of one account: each side knows the other's device key.
    auto sibling = makeProfile(randomId(), mServerUser, randomBytes(32));
    Device* serverDevice = getOrCreateDevice(mServerProfile->getClientId());
    std::vector<uint8_t> pub;
    ASSERT_TRUE(mServerProfile->getClientPublicKey(pub));
    serverDevice->setPublicKey(pub);
    serverDevice->setTrustLevel(50);
    Device* siblingDevice = getOrCreateDevice(sibling->getClientId());
    ASSERT_TRUE(sibling->getClientPublicKey(pub));
    siblingDevice->setPublicKey(pub);
    siblingDevice->setTrustLevel(50);

    std::vector<uint8_t> bytes = randomBytes(7000);
    TransferItem* own = served(bytes, 1, 0);
    auto wantOwn = wanted(own, 1, 0, 0, mDir.file("own.bin"));
    EXPECT_EQ(fetch(wantOwn.get(), mServerProfile->getClientId(), sibling.get()), DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("own.bin")), bytes);
    // A device that left the account is refused.
    siblingDevice->setTrustLevel(-100);
    auto wantAgain1 = wanted(own, 1, 0, 0, mDir.file("own2.bin"));
    serverDevice->setTrustLevel(50);
    EXPECT_EQ(fetch(wantAgain1.get(), mServerProfile->getClientId(), sibling.get()), DISCONNECT_AUTH_REFUSED);
    serverDevice->setTrustLevel(-100);

    // A group: the requester is a member whose member key the group knows.
    uint64_t groupId = randomId();
    Group* group = new Group();
    group->setGroupId(groupId);
    group->setRole(50);
    group->setGroupSecretKey(randomBytes(32));
    group->setMemberSecretKey(randomBytes(32));
    ASSERT_TRUE(group->getMemberPublicKey(pub));
    auto member = group->getOrAddMember("orv*member");
    member->setUserId(mClientUser);
    member->setRole(50);
    member->setPublicKey(pub);
    getGroupStore()->add(group);

    TransferItem* shared = served(bytes, 4, groupId);
    auto wantShared = wanted(shared, 4, mServerUser, groupId, mDir.file("group.bin"));
    EXPECT_EQ(fetch(wantShared.get()), DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("group.bin")), bytes);

    // Somebody who is not a member is refused.
    auto outsider = makeProfile(randomId(), randomId(), randomBytes(32));
    auto wantAgain = wanted(shared, 4, mServerUser, groupId, mDir.file("outsider.bin"));
    EXPECT_EQ(fetch(wantAgain.get(), 0, outsider.get()), DISCONNECT_AUTH_REFUSED);
    member->setRole(10);
    EXPECT_EQ(fetch(wantAgain.get()), DISCONNECT_AUTH_REFUSED);
}

TEST_F(LocalTransferTest, StoppedServerStartsAgain)
{
    // A connection that never says anything is closed by the server.
    RecordingCallback callback;
    {
        std::vector<uint8_t> bytes = randomBytes(100);
        TransferItem* item = served(bytes, 3, mClientUser);
        auto want = wanted(item, 3, mServerUser, 0, mDir.file("x.bin"));
        EXPECT_EQ(fetch(want.get()), DISCONNECT_FINISHED);
    }
    mServer.stop();
    EXPECT_FALSE(mServer.isRunning());
    EXPECT_EQ(mServer.localPort(), 0);
    mServer.start(&mCallback, NetworkAddress::fromString("127.0.0.1"), mServerProfile.get());
    EXPECT_TRUE(mServer.isRunning());
    std::vector<uint8_t> bytes = randomBytes(5000);
    TransferItem* item = served(bytes, 3, mClientUser);
    auto want = wanted(item, 3, mServerUser, 0, mDir.file("again.bin"));
    EXPECT_EQ(fetch(want.get()), DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("again.bin")), bytes);
}
