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
#include "transfer/TransferProtocol.h"

#include <gtest/gtest.h>

#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>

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

// One direction of the channel: XSalsa20 at a running byte position
// (libsodium's), as the protocol enciphers every byte after the key exchange.
class ChannelCipher {
public:
    void init(const uint8_t key[32], const uint8_t nonce[24])
    {
        std::memcpy(mKey, key, 32);
        std::memcpy(mNonce, nonce, 24);
        mPos = 0;
    }
    void process(uint8_t* data, size_t n)
    {
        size_t skip = size_t(mPos % 64);
        std::vector<uint8_t> stream(skip + n, 0);
        crypto_stream_xsalsa20_xor_ic(stream.data(), stream.data(), stream.size(), mNonce, mPos / 64, mKey);
        for (size_t i = 0; i < n; ++i)
            data[i] ^= stream[skip + i];
        mPos += n;
    }

private:
    uint8_t mKey[32] = {0};
    uint8_t mNonce[24] = {0};
    uint64_t mPos = 0;
};

// The client end of the transfer protocol, byte by byte and with libsodium's
// cryptography, for what the program's own client never sends.
class RawPeer {
public:
    ~RawPeer()
    {
        if (mFd >= 0)
            ::close(mFd);
    }

    bool connect(uint16_t port)
    {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return mFd >= 0 && ::connect(mFd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0;
    }

    // CMD_CONNECT in the clear, the server's CMD_PLEASE_AUTHENTICATE, then
    // both ciphers on.
    bool keyExchange()
    {
        if (sodium_init() < 0)
            return false;
        uint8_t secret[32], ownPublic[32], ownHalf[12];
        randombytes_buf(secret, sizeof(secret));
        randombytes_buf(ownHalf, sizeof(ownHalf));
        crypto_scalarmult_base(ownPublic, secret);
        std::vector<uint8_t> payload(ownPublic, ownPublic + 32);
        payload.insert(payload.end(), ownHalf, ownHalf + 12);
        uint32_t cmd;
        std::vector<uint8_t> answer;
        if (!send(TransferProtocol::CMD_CONNECT, payload) || !receive(cmd, answer, 10000) ||
            cmd != TransferProtocol::CMD_PLEASE_AUTHENTICATE || answer.size() != 44)
            return false;
        uint8_t shared[32];
        if (crypto_scalarmult(shared, secret, answer.data()) != 0)
            return false;
        uint8_t nonce[24];
        std::memcpy(nonce, ownHalf, 12);
        std::memcpy(nonce + 12, answer.data() + 32, 12);
        mWrite.init(shared, nonce);
        std::memcpy(nonce, answer.data() + 32, 12);
        std::memcpy(nonce + 12, ownHalf, 12);
        mRead.init(shared, nonce);
        mCipherOn = true;
        sodium_memzero(secret, sizeof(secret));
        sodium_memzero(shared, sizeof(shared));
        return true;
    }

    bool send(uint32_t cmd, const std::vector<uint8_t>& payload)
    {
        std::vector<uint8_t> packet{uint8_t(cmd >> 24), uint8_t(cmd >> 16),           uint8_t(cmd >> 8),
                                    uint8_t(cmd),       uint8_t(payload.size() >> 8), uint8_t(payload.size())};
        packet.insert(packet.end(), payload.begin(), payload.end());
        if (mCipherOn)
            mWrite.process(packet.data(), packet.size());
        return ::send(mFd, packet.data(), packet.size(), MSG_NOSIGNAL) == ssize_t(packet.size());
    }

    // The next packet; false at the end of the connection or after timeoutMs.
    bool receive(uint32_t& cmd, std::vector<uint8_t>& payload, int timeoutMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (mIn.size() >= 6) {
                size_t length = (size_t(mIn[4]) << 8) | mIn[5];
                if (mIn.size() >= 6 + length) {
                    cmd = (uint32_t(mIn[0]) << 24) | (uint32_t(mIn[1]) << 16) | (uint32_t(mIn[2]) << 8) | mIn[3];
                    payload.assign(mIn.begin() + 6, mIn.begin() + long(6 + length));
                    mIn.erase(mIn.begin(), mIn.begin() + long(6 + length));
                    return true;
                }
            }
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{mFd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return false;
            uint8_t buffer[4096];
            // The server's key packet is the only one in the clear: read no
            // further than it before the ciphers are on.
            size_t want = mCipherOn ? sizeof(buffer) : 50 - std::min<size_t>(mIn.size(), 50);
            ssize_t n = ::recv(mFd, buffer, want ? want : 1, 0);
            if (n <= 0)
                return false;
            if (mCipherOn)
                mRead.process(buffer, size_t(n));
            mIn.insert(mIn.end(), buffer, buffer + n);
        }
    }

    // The server ended the connection within timeoutMs (whatever it still
    // sent before is skipped).
    bool waitClosed(int timeoutMs)
    {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            int left = int(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count());
            pollfd p{mFd, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, left) <= 0)
                return false;
            uint8_t buffer[4096];
            ssize_t n = ::recv(mFd, buffer, sizeof(buffer), 0);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN))
                return true;
        }
    }

    bool isOpen()
    {
        char c;
        ssize_t n = ::recv(mFd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }

private:
    int mFd = -1;
    bool mCipherOn = false;
    ChannelCipher mRead, mWrite;
    std::vector<uint8_t> mIn;
};

std::vector<uint8_t> recvRequest(uint64_t itemId, uint64_t owner, uint64_t size)
{
    std::vector<uint8_t> p;
    for (uint64_t v : {itemId, owner, size, uint64_t(0), size})
        for (int i = 7; i >= 0; --i)
            p.push_back(uint8_t(v >> (8 * i)));
    return p;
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

    static Contact* addContact(uint64_t userId, const std::vector<uint8_t>& secret, const std::vector<uint8_t>& remote,
                               int trust)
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

// Downloads with nothing or little left to fetch still speak the whole
// sequence, so the serving side learns of the success: an empty file, and one
// whose bytes are all in the temporary file already.
TEST_F(LocalTransferTest, DownloadWithoutDataLeftSettlesTheSender)
{
    std::vector<uint8_t> bytes = randomBytes(6000);
    struct {
        std::vector<uint8_t> file;
        bool tempAtFullSize;
    } cases[] = {{{}, false}, {bytes, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.file.size());
        TransferItem* item = served(c.file, 3, mClientUser);
        item->setState(TransferState::SEND_WAITING, false);
        std::string destination = mDir.file("settled-" + std::to_string(item->getItemId()));
        auto want = wanted(item, 3, mServerUser, 0, destination);
        if (c.tempAtFullSize) {
            char name[40];
            std::snprintf(name, sizeof(name), "%016llx.transfer", static_cast<unsigned long long>(item->getItemId()));
            writeFile(mDir.file(name), c.file);
        }
        int changes = mCallback.changes;
        EXPECT_EQ(fetch(want.get()), DISCONNECT_FINISHED);
        EXPECT_EQ(want->getState(), TransferState::RECV_SUCCESS);
        EXPECT_TRUE(fileExists(destination));
        EXPECT_EQ(readFile(destination), c.file);
        EXPECT_TRUE(waitUntil([&] { return mCallback.changes > changes; }, 5000));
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

// Item commands before an authentication are answered with a refusal, and
// the connection ends right after it (long before any idle limit); nothing is
// served.
TEST_F(LocalTransferTest, ItemCommandBeforeAuthenticationIsRefused)
{
    TransferTimings t = fastTimings();
    t.localServer.idleMs = 60000;
    TransferTimings::set(t);
    std::vector<uint8_t> bytes = randomBytes(5000);
    TransferItem* item = served(bytes, 3, mClientUser);
    const uint32_t commands[] = {TransferProtocol::CMD_ITEM_RECV_REQUEST, TransferProtocol::CMD_ITEM_RECV_SUCCESS};
    for (uint32_t command : commands) {
        SCOPED_TRACE(command);
        RawPeer peer;
        ASSERT_TRUE(peer.connect(mServer.localPort()));
        ASSERT_TRUE(peer.keyExchange());
        int changes = mCallback.changes;
        ASSERT_TRUE(peer.send(command, command == TransferProtocol::CMD_ITEM_RECV_REQUEST
                                           ? recvRequest(item->getItemId(), mServerUser, bytes.size())
                                           : std::vector<uint8_t>()));
        uint32_t cmd = 0;
        std::vector<uint8_t> payload;
        ASSERT_TRUE(peer.receive(cmd, payload, 10000));
        EXPECT_EQ(cmd, TransferProtocol::CMD_AUTHENTICATE_NAK);
        EXPECT_TRUE(payload.empty());
        EXPECT_TRUE(peer.waitClosed(10000));
        EXPECT_EQ(mCallback.changes.load(), changes);
    }
    EXPECT_EQ(item->getState(), TransferState::SEND_SUCCESS);
    EXPECT_EQ(mCallback.progress.load(), 0);
}

// A connection without commands is closed once the idle limit has passed,
// not before; one that keeps sending (commands the server does not know)
// stays open past it.
TEST_F(LocalTransferTest, SilentConnectionIsClosedAfterTheIdleLimit)
{
    TransferTimings t = fastTimings();
    t.localServer.idleMs = 1000;
    TransferTimings::set(t);

    RawPeer silent;
    auto begin = std::chrono::steady_clock::now();
    ASSERT_TRUE(silent.connect(mServer.localPort()));
    ASSERT_TRUE(silent.waitClosed(15000));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - begin);
    EXPECT_GE(elapsed.count(), 1000);

    RawPeer talking;
    ASSERT_TRUE(talking.connect(mServer.localPort()));
    ASSERT_TRUE(talking.keyExchange());
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        ASSERT_TRUE(talking.send(0x4FF, {}));
    }
    EXPECT_TRUE(talking.isOpen());
    // Once it falls silent, it is closed as well.
    EXPECT_TRUE(talking.waitClosed(15000));
}

// The server's running state is its thread's: a thread ended by an error
// means not running (and no port for the relay answer); it starts again.
TEST_F(LocalTransferTest, ServerWhoseThreadEndedIsNotRunning)
{
    TransportServerTCP* tcp = mServer.getTransportServer();
    ASSERT_NE(tcp, nullptr);
    tcp->postForTest([] { throw std::runtime_error("the server thread fails"); });
    ASSERT_TRUE(waitUntil([&] { return !tcp->isRunning(); }, 10000));
    EXPECT_FALSE(mServer.isRunning());
    EXPECT_EQ(mServer.localPort(), 0);
    EXPECT_EQ(mServer.getTransportServer(), nullptr);
    mServer.start(&mCallback, NetworkAddress::fromString("127.0.0.1"), mServerProfile.get());
    EXPECT_TRUE(mServer.isRunning());
    std::vector<uint8_t> bytes = randomBytes(3000);
    TransferItem* item = served(bytes, 3, mClientUser);
    auto want = wanted(item, 3, mServerUser, 0, mDir.file("restarted.bin"));
    EXPECT_EQ(fetch(want.get()), DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("restarted.bin")), bytes);
}

// A peer reconnecting faster than the idle close holds only a few of the
// program's descriptors: the longest idle connections are closed, the newest
// stay, and a real download still gets through.
TEST_F(LocalTransferTest, ConnectionFloodIsBounded)
{
    TransferTimings t = fastTimings();
    t.localServer.idleMs = 60000;
    TransferTimings::set(t);
    const size_t perAddress = TransportServerTCP::Limits().maxConnectionsPerAddress;
    std::vector<std::unique_ptr<RawPeer>> flood;
    for (size_t i = 0; i < perAddress + 20; ++i) {
        flood.emplace_back(new RawPeer());
        ASSERT_TRUE(flood.back()->connect(mServer.localPort()));
    }
    ASSERT_TRUE(waitUntil([&] { return mServer.getTransportServer()->connectionCount() <= perAddress; }, 10000));
    for (size_t i = 0; i < flood.size(); ++i) {
        if (i < 20)
            EXPECT_TRUE(flood[i]->waitClosed(5000)) << i;
        else
            EXPECT_TRUE(flood[i]->isOpen()) << i;
    }
    std::vector<uint8_t> bytes = randomBytes(20000);
    TransferItem* item = served(bytes, 3, mClientUser);
    auto want = wanted(item, 3, mServerUser, 0, mDir.file("through.bin"));
    EXPECT_EQ(fetch(want.get()), DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("through.bin")), bytes);
    EXPECT_LE(mServer.getTransportServer()->connectionCount(), perAddress);
}
