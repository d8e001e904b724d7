// The transfer client against the test file store, on real sockets on
// loopback. The store does its cryptography with libsodium.
#include "TempDir.h"
#include "TestFileStore.h"
#include "TransferTestSupport.h"

#include "transfer/TransferClient.h"
#include "transfer/TransferProtocol.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace transfertest;

namespace {

struct Attempt {
    int reason = -1;
    bool reported = false; // onTransferDisconnected was called
};

class StoreTransferTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TransferTimings::set(fastTimings());
        mServerSecret = randomBytes(32);
        mStore.reset(new TestFileStore(mServerSecret));
        ASSERT_TRUE(mStore->start());
        mProfile = makeProfile(mClientId, mUserId, TestFileStore::publicKeyOf(mServerSecret));
        std::vector<uint8_t> servicePublic;
        ASSERT_TRUE(mProfile->getTivenClientPublicKey(servicePublic));
        mStore->addAccount(mClientId, mUserId, servicePublic);
    }
    void TearDown() override
    {
        mStore->stop();
        TransferTimings::reset();
    }

    Attempt run(TransferItem* item, bool upload, Profile* profile = nullptr, uint16_t port = 0)
    {
        RecordingCallback callback;
        TransferClient client(&callback, mDir.path());
        Attempt a;
        if (!client.connectServer("127.0.0.1", nullptr, port ? port : mStore->port(),
                                  profile ? profile : mProfile.get(), item, upload)) {
            a.reason = client.getDisconnectReason();
            return a;
        }
        EXPECT_TRUE(waitUntil([&] { return !client.isConnected(); }, 20000));
        a.reason = client.getDisconnectReason();
        // The end is reported on the transport's thread just after it closes.
        a.reported = callback.waitForReason(5000) >= 0;
        mLastProgress = callback.progress();
        return a;
    }

    // An outgoing item for a file of the given bytes.
    std::unique_ptr<TransferItem> outgoing(const std::vector<uint8_t>& bytes, uint64_t itemId)
    {
        std::string path = mDir.file("up-" + std::to_string(itemId));
        writeFile(path, bytes);
        return makeItem(itemId, TransferState::SEND_WAITING, 1, 0, 0, bytes.size(), path, randomBytes(32));
    }
    // The matching incoming item on the receiving side.
    std::unique_ptr<TransferItem> incoming(const TransferItem& sent, const std::string& destination)
    {
        return makeItem(sent.getItemId(), TransferState::RECV_WAITING, 1, mUserId, 0,
                        const_cast<TransferItem&>(sent).getFileSize(false), destination, sent.getKey());
    }
    std::string tempFile(uint64_t itemId)
    {
        char name[40];
        std::snprintf(name, sizeof(name), "%016llx.transfer", static_cast<unsigned long long>(itemId));
        return mDir.file(name);
    }

    TempDir mDir;
    uint64_t mClientId = 0x1111222233334444ULL;
    uint64_t mUserId = 0x5555666677778888ULL;
    std::vector<uint8_t> mServerSecret;
    std::unique_ptr<TestFileStore> mStore;
    std::unique_ptr<Profile> mProfile;
    std::vector<float> mLastProgress;
};

} // namespace

// Upload, then download back, byte for byte; the store only ever holds the
// file enciphered with the item key.
TEST_F(StoreTransferTest, UploadThenDownloadIsByteExact)
{
    const size_t sizes[] = {0, 1, 4096, 4097, 10007, 3 * 1024 * 1024 + 123};
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        std::vector<uint8_t> bytes = randomBytes(size);
        uint64_t id = randomId();
        auto up = outgoing(bytes, id);
        Attempt a = run(up.get(), true);
        EXPECT_EQ(a.reason, DISCONNECT_FINISHED);
        EXPECT_EQ(up->getState(), TransferState::SEND_SUCCESS);
        ASSERT_TRUE(mStore->isComplete(id));
        EXPECT_EQ(mStore->storedBytes(id), storeCiphertext(bytes, id, up->getKey()));

        std::string destination = mDir.file("down-" + std::to_string(id));
        auto down = incoming(*up, destination);
        a = run(down.get(), false);
        EXPECT_EQ(a.reason, DISCONNECT_FINISHED);
        EXPECT_EQ(down->getState(), TransferState::RECV_SUCCESS);
        EXPECT_EQ(readFile(destination), bytes);
        EXPECT_FALSE(fileExists(tempFile(id)));
    }
}

// The store closes the connection after a few packets; the next attempt asks
// only for the rest, and the file still deciphers (keystream at the offset).
TEST_F(StoreTransferTest, InterruptedDownloadResumesFromTheTemporaryFile)
{
    std::vector<uint8_t> bytes = randomBytes(100000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);

    std::string destination = mDir.file("resumed.bin");
    auto down = incoming(*up, destination);
    mStore->setFault(TestFileStore::Fault::DropAfterChunks, 5);
    Attempt a = run(down.get(), false);
    EXPECT_NE(a.reason, DISCONNECT_FINISHED);
    EXPECT_FALSE(fileExists(destination));
    EXPECT_EQ(readFile(tempFile(id)).size(), 5u * 4096);
    EXPECT_EQ(down->getState(), TransferState::RECV_WAITING); // the interrupted state is settled

    mStore->setFault(TestFileStore::Fault::None);
    a = run(down.get(), false);
    EXPECT_EQ(a.reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().lastRecvOffset, 5u * 4096);
    EXPECT_EQ(mStore->stats().lastRecvLength, 100000u - 5 * 4096);
    EXPECT_EQ(readFile(destination), bytes);
}

TEST_F(StoreTransferTest, InterruptedUploadResumesAtTheStoresOffset)
{
    std::vector<uint8_t> bytes = randomBytes(50000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    mStore->setFault(TestFileStore::Fault::DropAfterChunks, 3);
    EXPECT_NE(run(up.get(), true).reason, DISCONNECT_FINISHED);
    EXPECT_FALSE(mStore->isComplete(id));
    up->setState(TransferState::SEND_WAITING, false);

    mStore->setFault(TestFileStore::Fault::None);
    EXPECT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().lastSendOffset, 3u * 4096);
    EXPECT_EQ(mStore->storedBytes(id), storeCiphertext(bytes, id, up->getKey()));
}

// Large enough that the resumed attempts make the file cipher's and the
// channel's keystreams ahead on threads of their own, from the offset on.
TEST_F(StoreTransferTest, LargeInterruptedTransfersResumeWithTheKeystreamsAhead)
{
    std::vector<uint8_t> bytes = randomBytes(2 * 1024 * 1024 + 5555);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    mStore->setFault(TestFileStore::Fault::DropAfterChunks, 77);
    EXPECT_NE(run(up.get(), true).reason, DISCONNECT_FINISHED);
    up->setState(TransferState::SEND_WAITING, false);
    mStore->setFault(TestFileStore::Fault::None);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().lastSendOffset, 77u * 4096);
    EXPECT_EQ(mStore->storedBytes(id), storeCiphertext(bytes, id, up->getKey()));

    std::string destination = mDir.file("large-resumed.bin");
    auto down = incoming(*up, destination);
    mStore->setFault(TestFileStore::Fault::DropAfterChunks, 99);
    EXPECT_NE(run(down.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(tempFile(id)).size(), 99u * 4096);
    mStore->setFault(TestFileStore::Fault::None);
    ASSERT_EQ(run(down.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().lastRecvOffset, 99u * 4096);
    EXPECT_EQ(readFile(destination), bytes);
}

TEST_F(StoreTransferTest, TemporaryFileAsLongAsTheFileOrLongerIsNotResumed)
{
    std::vector<uint8_t> bytes = randomBytes(9000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);
    auto down = incoming(*up, mDir.file("long.bin"));
    writeFile(tempFile(id), randomBytes(9500));
    EXPECT_EQ(run(down.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().lastRecvOffset, 0u);
    EXPECT_EQ(readFile(mDir.file("long.bin")), bytes);
}

// A download whose bytes are all there already (a temporary file at full
// size, left by an attempt whose move failed) still speaks a whole download
// to a store that follows the protocol: a request inside the file, its data,
// then the success report, which settles the item at the store.
TEST_F(StoreTransferTest, TemporaryFileAtFullSizeIsConfirmedToAStrictStore)
{
    mStore->setStrict(true);
    std::vector<uint8_t> bytes = randomBytes(9000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);
    auto down = incoming(*up, mDir.file("full.bin"));
    writeFile(tempFile(id), bytes);
    EXPECT_EQ(run(down.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(down->getState(), TransferState::RECV_SUCCESS);
    EXPECT_EQ(readFile(mDir.file("full.bin")), bytes);
    ASSERT_TRUE(mStore->waitIdle(5000));
    TestFileStore::Stats stats = mStore->stats();
    EXPECT_EQ(stats.recvRequests, 1);
    EXPECT_LT(stats.lastRecvOffset, bytes.size());
    EXPECT_EQ(stats.lastRecvOffset + stats.lastRecvLength, bytes.size());
    EXPECT_EQ(stats.downloadsConfirmed, 1);
    EXPECT_EQ(stats.unsolicitedConfirmations, 0);
}

// An empty file is asked for like any other, never confirmed without a
// request: a store that follows the protocol to the letter refuses the empty
// range (and nothing is reported as received), one that serves it settles it.
TEST_F(StoreTransferTest, EmptyFileIsRequestedBeforeItIsConfirmed)
{
    uint64_t id = randomId();
    mStore->putItem(id, mUserId, {});
    auto up = makeItem(id, TransferState::SEND_SUCCESS, 1, 0, 0, 0, mDir.file("unused"), randomBytes(32));

    mStore->setStrict(true);
    auto strict = incoming(*up, mDir.file("empty-strict.bin"));
    EXPECT_EQ(run(strict.get(), false).reason, DISCONNECT_ITEM_REFUSED);
    EXPECT_NE(strict->getState(), TransferState::RECV_SUCCESS);
    EXPECT_FALSE(fileExists(mDir.file("empty-strict.bin")));
    ASSERT_TRUE(mStore->waitIdle(5000));
    EXPECT_EQ(mStore->stats().recvRequests, 1);
    EXPECT_EQ(mStore->stats().unsolicitedConfirmations, 0);

    mStore->setStrict(false);
    auto served = incoming(*up, mDir.file("empty.bin"));
    EXPECT_EQ(run(served.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(served->getState(), TransferState::RECV_SUCCESS);
    EXPECT_TRUE(fileExists(mDir.file("empty.bin")));
    EXPECT_TRUE(readFile(mDir.file("empty.bin")).empty());
    ASSERT_TRUE(mStore->waitIdle(5000));
    TestFileStore::Stats stats = mStore->stats();
    EXPECT_EQ(stats.recvRequests, 2);
    EXPECT_EQ(stats.downloadsConfirmed, 1);
    EXPECT_EQ(stats.unsolicitedConfirmations, 0);
}

TEST_F(StoreTransferTest, WrongAuthenticationIsRefused)
{
    std::vector<uint8_t> bytes = randomBytes(5000);
    auto up = outgoing(bytes, randomId());
    // A device the store does not know, and one with another service key.
    auto stranger = makeProfile(mClientId + 1, mUserId, TestFileStore::publicKeyOf(mServerSecret));
    auto wrongKey = makeProfile(mClientId, mUserId, TestFileStore::publicKeyOf(randomBytes(32)));
    for (Profile* p : {stranger.get(), wrongKey.get()}) {
        Attempt a = run(up.get(), true, p);
        EXPECT_EQ(a.reason, DISCONNECT_AUTH_REFUSED);
        EXPECT_TRUE(a.reported);
    }
    mStore->setFault(TestFileStore::Fault::AuthNak);
    EXPECT_EQ(run(up.get(), true).reason, DISCONNECT_AUTH_REFUSED);
    EXPECT_EQ(mStore->stats().authAccepted, 0);
    EXPECT_EQ(mStore->stats().authRefused, 3);
    EXPECT_FALSE(mStore->hasItem(up->getItemId()));
}

TEST_F(StoreTransferTest, RefusalCodesEndWithTheirReasons)
{
    std::vector<uint8_t> bytes = randomBytes(5000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);

    // The store's answer to a download request: every refusal ends with 7.
    for (int code : {1, 2, 3, 4, 5}) {
        SCOPED_TRACE(code);
        mStore->setDownloadResponseCode(code);
        auto down = incoming(*up, mDir.file("refused.bin"));
        EXPECT_EQ(run(down.get(), false).reason, DISCONNECT_ITEM_REFUSED);
        EXPECT_FALSE(fileExists(mDir.file("refused.bin")));
    }
    mStore->setDownloadResponseCode(-1);

    // The store's answer to an upload: 8 already there, 6 and 7 refusals, others unusable.
    struct {
        int code;
        int reason;
    } uploads[] = {{8, DISCONNECT_FINISHED},
                   {6, DISCONNECT_UPLOAD_REFUSED},
                   {7, DISCONNECT_UPLOAD_REJECTED},
                   {9, DISCONNECT_SETUP_FAILED}};
    for (auto& c : uploads) {
        SCOPED_TRACE(c.code);
        mStore->setUploadResponseCode(c.code);
        auto again = outgoing(bytes, randomId());
        int before = int(mStore->stats().dataPacketsSent);
        EXPECT_EQ(run(again.get(), true).reason, c.reason);
        EXPECT_EQ(int(mStore->stats().dataPacketsSent), before);
        EXPECT_EQ(again->getState(),
                  c.reason == DISCONNECT_FINISHED ? TransferState::SEND_SUCCESS : TransferState::SEND_WAITING);
    }
}

// What a misbehaving store sends ends the connection with a reason, never the process.
TEST_F(StoreTransferTest, StoreFaultsEndTheConnectionOnly)
{
    std::vector<uint8_t> bytes = randomBytes(20000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);

    struct {
        TestFileStore::Fault fault;
        int reason;
    } cases[] = {
        {TestFileStore::Fault::UnknownCommand, DISCONNECT_PROTOCOL_ERROR},
        {TestFileStore::Fault::ExtraData, DISCONNECT_PROTOCOL_ERROR},
        {TestFileStore::Fault::Silent, DISCONNECT_TIMEOUT},
        {TestFileStore::Fault::OversizedPacket, DISCONNECT_FINISHED}, // the oversized packet is skipped
    };
    for (auto& c : cases) {
        SCOPED_TRACE(int(c.fault));
        mStore->setFault(c.fault);
        std::string destination = mDir.file("fault-" + std::to_string(int(c.fault)));
        auto down = incoming(*up, destination);
        ::unlink(tempFile(id).c_str());
        EXPECT_EQ(run(down.get(), false).reason, c.reason);
        if (c.reason == DISCONNECT_FINISHED)
            EXPECT_EQ(readFile(destination), bytes);
        else
            EXPECT_FALSE(fileExists(destination));
    }
}

TEST_F(StoreTransferTest, ConnectFailureAndUnusableKeys)
{
    // A port nobody listens on.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    uint16_t closedPort = ntohs(addr.sin_port);
    ::close(fd);

    auto up = outgoing(randomBytes(100), randomId());
    EXPECT_EQ(run(up.get(), true, nullptr, closedPort).reason, DISCONNECT_CONNECT_FAILED);

    // An item key that cannot be used fails before anything is requested.
    auto down = makeItem(randomId(), TransferState::RECV_WAITING, 1, mUserId, 0, 100, mDir.file("nokey"), {});
    mStore->putItem(down->getItemId(), mUserId, randomBytes(100));
    EXPECT_EQ(run(down.get(), false).reason, DISCONNECT_SETUP_FAILED);
    EXPECT_EQ(mStore->stats().recvRequests, 0);

    // A file whose size differs from the item's is not uploaded.
    auto changed = outgoing(randomBytes(100), randomId());
    changed->setFileSize(99);
    EXPECT_EQ(run(changed.get(), true).reason, DISCONNECT_SETUP_FAILED);
    EXPECT_EQ(mStore->stats().sendRequests, 0);
}

// A finished download never replaces an existing file; a failed move keeps the
// data for the next attempt, which then asks for its last byte only.
TEST_F(StoreTransferTest, FinishedDownloadIsMovedSafely)
{
    std::vector<uint8_t> bytes = randomBytes(12345);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);

    std::vector<uint8_t> existing = randomBytes(10);
    writeFile(mDir.file("taken.bin"), existing);
    auto down = incoming(*up, mDir.file("taken.bin"));
    EXPECT_EQ(run(down.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(readFile(mDir.file("taken.bin")), existing);
    EXPECT_EQ(down->getFileLocation(true), mDir.file("taken (1).bin"));
    EXPECT_EQ(readFile(mDir.file("taken (1).bin")), bytes);

    // The destination folder cannot exist: a plain file stands in its place.
    writeFile(mDir.file("blocker"), {1});
    auto blocked = incoming(*up, mDir.file("blocker/inside.bin"));
    EXPECT_EQ(run(blocked.get(), false).reason, DISCONNECT_SETUP_FAILED);
    EXPECT_NE(blocked->getState(), TransferState::RECV_SUCCESS);
    EXPECT_EQ(readFile(tempFile(id)), bytes);
    int requests = mStore->stats().recvRequests;

    blocked->setFileLocation(mDir.file("unblocked.bin"));
    EXPECT_EQ(run(blocked.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().recvRequests, requests + 1);
    EXPECT_EQ(mStore->stats().lastRecvOffset, bytes.size() - 1);
    EXPECT_EQ(mStore->stats().lastRecvLength, 1u);
    EXPECT_EQ(readFile(mDir.file("unblocked.bin")), bytes);
    EXPECT_FALSE(fileExists(tempFile(id)));
}

TEST_F(StoreTransferTest, ProgressIsReported)
{
    std::vector<uint8_t> bytes = randomBytes(10000);
    uint64_t id = randomId();
    auto up = outgoing(bytes, id);
    ASSERT_EQ(run(up.get(), true).reason, DISCONNECT_FINISHED);
    auto down = incoming(*up, mDir.file("progress.bin"));
    writeFile(tempFile(id), std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4096));
    ASSERT_EQ(run(down.get(), false).reason, DISCONNECT_FINISHED);
    EXPECT_EQ(mStore->stats().lastRecvOffset, 4096u);
    EXPECT_EQ(mStore->stats().lastRecvLength, 5904u);
    ASSERT_EQ(mLastProgress.size(), 2u); // 4096 and 1808 bytes
    EXPECT_GE(mLastProgress.front(), 0.8192f);
    EXPECT_FLOAT_EQ(mLastProgress.back(), 1.0f);
    EXPECT_EQ(readFile(mDir.file("progress.bin")), bytes);
}
