#include "TempDir.h"
#include "TestFileStore.h"
#include "TestService.h"
#include "TransferTestSupport.h"

#include "config/BuildSettings.h"
#include "crypto/Crypto.h"
#include "log/LogPrint.h"
#include "messages/TransferItemStore.h"
#include "net/ProxySettings.h"
#include "service/ServiceCommand.h"
#include "service/ServiceSettings.h"
#include "service/TivenClientConnection.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "transfer/TransferLocalServer.h"
#include "transfer/TransferProtocol.h"
#include "transfer/TransferQueue.h"
#include "util/StringUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

using namespace transfertest;
using namespace ServiceCommand;

namespace {

class RecordingQueueCallback : public TransferQueue::Callback {
public:
    void onTransferItemChange(TransferItem*) override { changes++; }
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemFinished(TransferItem*) override { finished++; }
    bool getTransferFilePath(TransferItem* item, std::string& path) override
    {
        if (home.empty())
            return false;
        path = appTransferFilePath(home, item->getFileName());
        return true;
    }
    std::string home;
    std::atomic<int> changes{0};
    std::atomic<int> finished{0};
};

class Kind : public TransferQueue::ClientInfo {
public:
    int getNetworkKind() override { return kind; }
    TransferLocalServer* getLocalServer() override { return nullptr; }
    ProxySettings* getProxySettings() override { return nullptr; }
    bool isLocalTransferAllowed() override { return kind == 1; }
    int kind = 1;
};

std::unique_ptr<TransferItem> download(uint64_t size, uint32_t range, int priority)
{
    auto item = makeItem(randomId(), TransferState::RECV_WAITING, range, randomId(), 0, size, "/nonexistent/x", {});
    item->setQueuePriority(priority, false);
    return item;
}

} // namespace

// Reason 1 grows the delay by 1.4 in single precision, truncated, from 6000 to
// the cap of 1800000 at the 17th step; 0 and 2 set the fixed delays.
TEST(TransferQueueEntry, RetryDelays)
{
    TransferTimings::Queue timings;
    TransferQueue::Entry e;
    e.retryDelay = 6000;
    std::vector<int> seen;
    for (int i = 0; i < 18; ++i) {
        e.setRetryDelay(1, 1000, timings);
        seen.push_back(e.retryDelay);
    }
    EXPECT_EQ(seen[0], 8400);
    EXPECT_EQ(seen[1], 11760);
    EXPECT_EQ(seen[2], 16464);
    EXPECT_EQ(seen[3], 23049);
    EXPECT_LT(seen[15], 1800000);
    EXPECT_EQ(seen[16], 1800000);
    EXPECT_EQ(seen[17], 1800000);
    EXPECT_EQ(e.queuedTime, 1000);
    e.setRetryDelay(0, 0, timings);
    EXPECT_EQ(e.retryDelay, 6000);
    e.setRetryDelay(2, 0, timings);
    EXPECT_EQ(e.retryDelay, 15000);
    e.retryDelay = 0;
    e.setRetryDelay(7, 0, timings); // any other reason grows, at least to the base
    EXPECT_EQ(e.retryDelay, 6000);
}

TEST(TransferQueueLimits, AutomaticDownloadsOverTheLimitArePaused)
{
    TransferQueue queue;
    RecordingQueueCallback callback;
    Kind kind;
    queue.start(nullptr, &kind, nullptr, "/tmp", &callback);

    struct {
        int networkKind;
        int64_t lan;
        int64_t mobile;
        uint64_t size;
        uint32_t range;
        int priority;
        int state;
    } cases[] = {
        {1, 0, -1, 10, 3, 50, TransferState::RECV_PAUSED}, // limit 0 pauses every non-empty file
        {1, 0, -1, 0, 3, 50, TransferState::RECV_WAITING}, // an empty one fits
        {1, 0, -1, 10, 3, 80, TransferState::RECV_WAITING}, // started by hand
        {1, -1, 0, 1 << 30, 3, 50, TransferState::RECV_WAITING}, // no limit
        {1, 5, -1, 10, 1, 50, TransferState::RECV_WAITING}, // own devices on the LAN: never limited
        {2, -1, 5, 10, 1, 50, TransferState::RECV_PAUSED}, // on mobile the mobile limit counts
        {1, 100, -1, 100, 3, 50, TransferState::RECV_WAITING}, // at the limit
        {1, 100, -1, 101, 3, 50, TransferState::RECV_PAUSED},
        {1, -1, -1, 10, 3, 0, TransferState::RECV_PAUSED}, // paused by the user
    };
    std::vector<std::unique_ptr<TransferItem>> items; // the queue keeps pointers to them
    for (auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.networkKind << " " << c.lan << " " << c.size << " " << c.priority);
        kind.kind = c.networkKind;
        queue.setRecvLimitLAN(c.lan);
        queue.setRecvLimitMobile(c.mobile);
        items.push_back(download(c.size, c.range, c.priority));
        EXPECT_TRUE(queue.queueRecvItem(items.back().get()));
        EXPECT_EQ(items.back()->getState(), c.state);
    }

    // A paused automatic download resumes once the limit allows it.
    kind.kind = 1;
    queue.setRecvLimitLAN(5);
    auto item = download(10, 3, 50);
    queue.queueRecvItem(item.get());
    EXPECT_EQ(item->getState(), TransferState::RECV_PAUSED);
    queue.setRecvLimitLAN(-1);
    queue.queueRecvItem(item.get());
    EXPECT_EQ(item->getState(), TransferState::RECV_WAITING);
    queue.stop();
}

TEST(TransferQueueLimits, PauseResumeAndTheRetryLimit)
{
    TransferQueue queue;
    RecordingQueueCallback callback;
    Kind kind;
    queue.start(nullptr, &kind, nullptr, "/tmp", &callback);

    auto item = download(10, 3, 50);
    EXPECT_TRUE(queue.queueRecvItem(item.get()));
    queue.pauseItem(item.get());
    EXPECT_EQ(item->getQueuePriority(), TransferPriority::PAUSED);
    EXPECT_EQ(item->getState(), TransferState::RECV_PAUSED);
    EXPECT_TRUE(queue.resumeItem(item.get()));
    EXPECT_EQ(item->getQueuePriority(), TransferPriority::USER);
    EXPECT_EQ(item->getState(), TransferState::RECV_WAITING);

    // The hundredth failure is still retried; the next one pauses the item.
    TransferQueue::Entry entry;
    for (int i = 0; i < 100; ++i)
        queue.onSessionFailed(item.get(), 1, i % 2 == 0);
    EXPECT_EQ(item->getQueueRetries(), 100);
    ASSERT_TRUE(queue.findRecvEntry(item.get(), entry));
    EXPECT_EQ(entry.connectFailures, 50);
    EXPECT_EQ(item->getState(), TransferState::RECV_WAITING);
    queue.onSessionFailed(item.get(), 1, false);
    EXPECT_EQ(item->getQueuePriority(), TransferPriority::PAUSED);
    EXPECT_EQ(item->getState(), TransferState::RECV_PAUSED);
    // Starting it by hand sets the count back.
    EXPECT_TRUE(queue.resumeItem(item.get()));
    EXPECT_EQ(item->getQueueRetries(), 0);
    EXPECT_EQ(item->getState(), TransferState::RECV_WAITING);

    // Only incoming items are downloaded and only outgoing ones uploaded.
    auto outgoing = makeItem(randomId(), TransferState::SEND_WAITING, 3, 0, 1, 10, "/nonexistent/y", {});
    EXPECT_FALSE(queue.queueRecvItem(outgoing.get()));
    EXPECT_FALSE(queue.queueSendItem(item.get(), 0));
    EXPECT_TRUE(queue.queueSendItem(outgoing.get(), 2000));
    ASSERT_TRUE(queue.findSendEntry(outgoing.get(), entry));
    EXPECT_EQ(entry.retryDelay, 2000);
    queue.onSendFailed(outgoing.get(), 2);
    ASSERT_TRUE(queue.findSendEntry(outgoing.get(), entry));
    EXPECT_EQ(entry.retryDelay, TransferTimings().queue.retryLongMs);
    queue.stop();
}

// The destination a download gets from the application never leaves the
// application's category folder, whatever name the sender gave: names that
// repeat the end of the download path, absolute paths, "..", NUL and control
// characters, names over 255 bytes and names that exist already all land
// directly in the folder the application chose.
TEST(TransferQueueLimits, FileLocationUsesOnlyTheBaseName)
{
    TempDir home;
    TransferQueue queue;
    RecordingQueueCallback callback;
    callback.home = home.path();
    Kind kind;
    queue.start(nullptr, &kind, nullptr, home.path(), &callback);
    const std::string files = home.path() + "/Orv/Files";
    const std::string documents = home.path() + "/Orv/Documents";
    writeFile(appCategoryFolder(home.path(), "x.pdf") + "/report.pdf", {1});
    struct {
        std::string sent;
        std::string folder;
        std::string name; // empty: only checked to fit
    } cases[] = {
        {"Orv/Files/.xsessionrc", files, ".xsessionrc"},
        {"Orv/Documents/report.pdf", documents, "report (1).pdf"},
        {"u/Orv/Files/.bash_login", files, ".bash_login"},
        {home.path() + "/Orv/Files/.profile", files, ".profile"},
        {"Files/../../.bashrc", files, ".bashrc"},
        {"/etc/cron.d/evil", files, "evil"},
        {"../../../etc/cron.d/evil2", files, "evil2"},
        {"..", files, "file"},
        {"Orv/Files/..", files, "file (1)"},
        {"..\\..\\Orv\\Files\\.bash_logout", files, ".bash_logout"},
        {std::string("a\0/../b", 7), files, "b"},
        {std::string("nul\0name.txt", 12), documents, "nulname.txt"},
        {"ctl\x01\x1f\x7f\n.txt", documents, "ctl.txt"},
        {"rtl\xE2\x80\xAE"
         "fdp.exe",
         files, "rtlfdp.exe"},
        {std::string(300, 'x') + ".pdf", documents, ""},
        {"Orv/Files/" + std::string(300, 'y'), files, ""},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.sent);
        auto item = download(10, 3, 50);
        item->setFileName(c.sent);
        std::string path;
        ASSERT_TRUE(queue.requestFileLocation(item.get(), path));
        size_t cut = path.find_last_of('/');
        ASSERT_NE(cut, std::string::npos);
        EXPECT_EQ(path.substr(0, cut), c.folder);
        std::string name = path.substr(cut + 1);
        if (!c.name.empty()) {
            EXPECT_EQ(name, c.name);
        }
        EXPECT_LE(name.size(), 255u);
        EXPECT_FALSE(fileExists(path));
        // The file can be made there, and is then taken.
        writeFile(path, {2});
        EXPECT_TRUE(fileExists(path));
        std::string again;
        ASSERT_TRUE(queue.requestFileLocation(item.get(), again));
        EXPECT_NE(again, path);
        EXPECT_EQ(again.substr(0, again.find_last_of('/')), c.folder);
    }
    // Nothing was made anywhere else.
    EXPECT_FALSE(fileExists(home.file(".xsessionrc")));
    EXPECT_FALSE(fileExists(home.file(".bash_login")));
    queue.stop();
}

// ---------------------------------------------------------------------------
// The queue with its thread and sessions, on a real service connection to the
// test service. The service's answers about items and relays are handed to the
// connection as the packets the service would send (the test service does not
// route transfers), and the files come from the test file store or from the
// other client's local server.

namespace {

// One client: a profile, its service connection, its queue and the reports.
class Peer : public TivenClientConnection::Callback,
             public TransferQueue::ClientInfo,
             public TransferQueue::Callback,
             public TransferLocalServer::Callback {
public:
    Profile profile;
    TivenClientConnection connection;
    TransferQueue queue;
    TransferLocalServer localServer;
    ProxySettings proxy;
    std::string folder;
    std::atomic<int> finished{0};
    std::atomic<bool> registered{false};
    std::atomic<bool> confirmed{false};
    std::string userName;

    Peer() { connection.setCallback(this); }
    ~Peer() override
    {
        queue.stop();
        localServer.stop();
        connection.stop();
    }

    bool join(TestService& service, const std::string& name, int timeoutMs = 10000)
    {
        userName = name;
        std::vector<uint8_t> key = hexToBytes(ServiceSettings::servicePublicKeyHex(ServiceSettings::serviceId(0)));
        if (!connection.start(&profile, ServiceSettings::serviceHost(0), nullptr) ||
            !connection.sendRegisterStart(ServiceSettings::serviceId(0), key) ||
            !waitUntil([&] { return registered.load(); }, timeoutMs))
            return false;
        // A connect after the registration: only it reports the public address.
        if (!connection.start(&profile, ServiceSettings::serviceHost(0), nullptr) ||
            !connection.sendConnectNonce(ServiceSettings::serviceId(0), key))
            return false;
        (void)service;
        return waitUntil([&] { return connection.isConnected(); }, timeoutMs);
    }

    void startQueue(const std::string& transfers)
    {
        folder = transfers;
        queue.start(&profile, this, &connection, transfers, this);
    }

    // TransferQueue::ClientInfo
    int getNetworkKind() override { return 1; }
    TransferLocalServer* getLocalServer() override { return &localServer; }
    ProxySettings* getProxySettings() override { return &proxy; }
    bool isLocalTransferAllowed() override { return localAllowed.load(); }
    std::atomic<bool> localAllowed{true};

    // TransferQueue::Callback and TransferLocalServer::Callback
    void onTransferItemChange(TransferItem*) override {}
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemFinished(TransferItem*) override { finished++; }
    bool getTransferFilePath(TransferItem* item, std::string& path) override
    {
        path = home.empty() ? folder + "/" + item->getFileName() : appTransferFilePath(home, item->getFileName());
        return true;
    }
    // Set: the destinations follow the application's rule under this home.
    std::string home;

    // TivenClientConnection::Callback: what a client does with the transfer
    // commands, and the registration; the rest is not needed here.
    bool onRegisterStartAck(uint64_t sessionId) override
    {
        return connection.sendRegister(sessionId, "transfer-test", 3, 2, {}, true, userName);
    }
    void onRegisterAck() override { registered = true; }
    void onConnectionStateChanged() override
    {
        if (connection.isConfirmed())
            queue.onConnected();
    }
    void onTransferItemStatusRequest(uint64_t owner, uint64_t itemId, uint8_t provide) override
    {
        queue.onTransferItemStatusRequest(owner, itemId, provide != 0);
    }
    void onTransferItemResponse(uint64_t owner, uint64_t itemId, uint8_t peer, uint8_t spare, uint64_t holder,
                                uint8_t store, const NetworkAddress& address, uint16_t port) override
    {
        queue.onTransferItemResponse(owner, itemId, peer, spare, holder, store, address, port);
    }
    void onRelayRequest(uint64_t userId, uint64_t clientId, const NetworkAddress& address, uint16_t flags) override
    {
        queue.onRelayRequestV2(userId, clientId, address, flags);
    }
    void onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& data) override
    {
        queue.onRelayAck(clientId, flags, data);
    }
    void onRelayNak(uint64_t clientId, uint8_t reason) override { queue.onRelayNak(clientId, reason); }
    void onConnectionError(int32_t) override {}
    void onNewClientVersion(int32_t) override {}
    void onJoinUserRequest(uint64_t, const std::vector<uint8_t>&, const std::string&, int32_t, int32_t) override {}
    void onJoinUserResponse(uint64_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                            const std::vector<uint8_t>&) override
    {
    }
    void onClientDetach(bool) override {}
    void onContactRequest(const std::string&, uint64_t, const std::vector<uint8_t>&, const std::string&) override {}
    void onContactRequestAck(const std::string&, uint64_t, const std::vector<uint8_t>&, const std::string&,
                             uint64_t) override
    {
    }
    void onGroupInvitation(uint64_t, const std::string&, int32_t, const std::string&) override {}
    void onGroupInvitationAck(uint64_t, uint64_t, const std::string&, const std::vector<uint8_t>&) override {}
    void onGroupJoin(uint64_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                     const std::vector<uint8_t>&) override
    {
    }
    bool onGroupLeave(uint64_t) override { return true; }
    void onGroupUpdateMembers(uint64_t, const std::vector<Group::MemberPtr>&) override {}
    void onEventAck(int32_t, uint64_t, int32_t, const std::vector<uint8_t>&) override {}
    void onDeliverMessage(int32_t, uint64_t, uint64_t, uint64_t, uint64_t, bool, const std::vector<uint8_t>&) override
    {
    }
    void onMessageStatus(int32_t, uint64_t, uint64_t, uint8_t) override {}
    void onMessageSent(int32_t, uint64_t, uint64_t, uint64_t, const std::vector<uint8_t>&) override {}
    void onRegistrationUpdateRequest() override {}
    void onUserClientsUpdate(const std::vector<std::shared_ptr<Device>>&) override {}
};

// The payloads of the service's answers.
struct Payload {
    std::vector<uint8_t> bytes;
    TypedBinaryMemoryStream out{&bytes, true};
    Payload& u8(uint8_t v)
    {
        out.writeUInt8(v);
        return *this;
    }
    Payload& u16(uint16_t v)
    {
        out.writeUInt16BE(v);
        return *this;
    }
    Payload& u32(uint32_t v)
    {
        out.writeUInt32BE(v);
        return *this;
    }
    Payload& u64(uint64_t v)
    {
        out.writeUInt64BE(v);
        return *this;
    }
    Payload& address(const NetworkAddress& a)
    {
        a.writeTo(out);
        return *this;
    }
    Payload& raw(const std::vector<uint8_t>& v)
    {
        out.writeBytes(v.data(), int32_t(v.size()));
        return *this;
    }
};

int countCommand(const TestService& service, uint32_t id)
{
    auto received = service.stats().received;
    return int(std::count_if(received.begin(), received.end(),
                             [id](const TestService::Stats::Received& r) { return r.commandId == id; }));
}

// The payload of the last client command with that id the service received.
std::vector<uint8_t> lastPayload(const TestService& service, uint32_t id)
{
    auto received = service.stats().received;
    for (auto it = received.rbegin(); it != received.rend(); ++it)
        if (it->commandId == id)
            return it->payload;
    return {};
}

class QueueFlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TransferTimings t = fastTimings();
        t.sessions.itemRequestWaitMs = 3000;
        TransferTimings::set(t);
        ASSERT_TRUE(mService.start());
        mService.configureClient();
        mStore.reset(new TestFileStore(mService.accountSecretKey()));
        ASSERT_TRUE(mStore->start());
        BuildSettings::set("filestore.host", "127.0.0.1");
        BuildSettings::set(ServiceSettings::kFileStorePort, std::to_string(mStore->port()));
        ASSERT_TRUE(mBob.join(mService, "bob"));
        std::vector<uint8_t> pub;
        ASSERT_TRUE(mBob.profile.getTivenClientPublicKey(pub));
        mStore->addAccount(mBob.profile.getClientId(), mBob.profile.getUserId(), pub);
        mBob.startQueue(mDir.path());
    }
    void TearDown() override
    {
        for (Contact* c : mContacts)
            c->setTrustLevel(-100);
        mBob.queue.stop();
        mStore->stop();
        mService.stop();
        TransferTimings::reset();
    }

    Contact* trust(uint64_t userId)
    {
        Contact* c = new Contact();
        c->setAddress("orv*" + std::to_string(userId));
        c->setUserId(userId);
        c->setSecretKey(randomBytes(32));
        c->setTrustLevel(50);
        getContactStore()->add(c);
        mContacts.push_back(c);
        return c;
    }

    // Answers Bob's next "where is this item" from the file store.
    bool answerFromStore(uint64_t owner, uint64_t itemId, int seen)
    {
        if (!waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) > seen; }, 10000))
            return false;
        Payload p;
        p.u64(owner)
            .u64(itemId)
            .u8(0)
            .u8(0)
            .u64(0)
            .u8(2)
            .address(NetworkAddress::fromString("127.0.0.1"))
            .u16(mStore->port());
        return mBob.connection.handleCommand(CMD_SERVER_TRANSFER_ITEM_RESPONSE, p.bytes);
    }

    TransferItem* storedDownload(const std::vector<uint8_t>& bytes, uint64_t owner)
    {
        uint64_t id = randomId();
        std::vector<uint8_t> key = randomBytes(32);
        mStore->putItem(id, owner, storeCiphertext(bytes, id, key));
        auto item = makeItem(id, TransferState::RECV_WAITING, 3, owner, 0, bytes.size(), "", key);
        item->setFileName("file-" + std::to_string(id) + ".bin");
        return keep(std::move(item));
    }

    // The queue holds plain pointers to its items (the store owns them in the
    // program): they live until the fixture goes, after the queue stopped.
    TransferItem* keep(std::unique_ptr<TransferItem> item)
    {
        mItems.push_back(std::move(item));
        return mItems.back().get();
    }

    std::vector<std::unique_ptr<TransferItem>> mItems;
    TempDir mDir;
    TestService mService;
    std::unique_ptr<TestFileStore> mStore;
    Peer mBob;
    std::vector<Contact*> mContacts;
};

} // namespace

TEST_F(QueueFlowTest, DownloadThroughTheStoreAndStatusReport)
{
    uint64_t alice = randomId();
    trust(alice);
    std::vector<uint8_t> bytes = randomBytes(70000);
    TransferItem* item = storedDownload(bytes, alice);
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    ASSERT_TRUE(answerFromStore(alice, item->getItemId(), 0));
    // Owner, item, range, receiver, try-local.
    Payload asked;
    asked.u64(alice).u64(item->getItemId()).u8(3).u64(0).u8(1);
    EXPECT_EQ(lastPayload(mService, CMD_CLIENT_TRANSFER_ITEM), asked.bytes);
    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_SUCCESS; }, 20000));
    EXPECT_EQ(readFile(mDir.file(item->getFileName())), bytes);
    EXPECT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM_STATUS) == 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return mBob.finished == 1; }, 5000));
    EXPECT_TRUE(waitUntil([&] { return !mBob.queue.isReceiving(); }, 5000));
}

// Through the whole queue with the application's own destination rule: a name
// that repeats the end of the download path stays in the category folder, and
// a name over 255 bytes arrives, shortened.
TEST_F(QueueFlowTest, HostileNamesLandInTheCategoryFolder)
{
    TempDir home;
    mBob.home = home.path();
    uint64_t alice = randomId();
    trust(alice);
    const std::string names[] = {"Orv/Files/.xsessionrc", "Orv/Documents/" + std::string(300, 'r') + ".pdf"};
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        std::vector<uint8_t> bytes = randomBytes(5000);
        TransferItem* item = storedDownload(bytes, alice);
        item->setFileName(name);
        int seen = countCommand(mService, CMD_CLIENT_TRANSFER_ITEM);
        ASSERT_TRUE(mBob.queue.queueRecvItem(item));
        ASSERT_TRUE(answerFromStore(alice, item->getItemId(), seen));
        ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_SUCCESS; }, 20000));
        std::string location = item->getFileLocation(true);
        size_t cut = location.find_last_of('/');
        EXPECT_EQ(location.substr(0, cut), appCategoryFolder(home.path(), name));
        EXPECT_LE(location.size() - cut - 1, 255u);
        EXPECT_EQ(readFile(location), bytes);
        EXPECT_TRUE(waitUntil([&] { return !mBob.queue.isReceiving(); }, 5000));
    }
    EXPECT_FALSE(fileExists(home.file(".xsessionrc")));
}

// A refused or unanswered attempt is retried after its delay; the counter of
// the item grows and the download completes once the store serves it.
TEST_F(QueueFlowTest, FailedAttemptsAreRetried)
{
    uint64_t alice = randomId();
    trust(alice);
    std::vector<uint8_t> bytes = randomBytes(9000);
    TransferItem* item = storedDownload(bytes, alice);
    mStore->setDownloadResponseCode(ITEM_NOT_AVAILABLE);
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    ASSERT_TRUE(answerFromStore(alice, item->getItemId(), 0));
    ASSERT_TRUE(answerFromStore(alice, item->getItemId(), 1));
    ASSERT_TRUE(waitUntil([&] { return item->getQueueRetries() == 2; }, 10000));
    TransferQueue::Entry entry;
    ASSERT_TRUE(mBob.queue.findRecvEntry(item, entry));
    EXPECT_EQ(entry.connectFailures, 0);
    // The third request goes unanswered: the session gives up after its wait.
    mStore->setDownloadResponseCode(-1);
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) == 3; }, 10000));
    ASSERT_TRUE(waitUntil([&] { return item->getQueueRetries() == 3; }, 10000));
    ASSERT_TRUE(answerFromStore(alice, item->getItemId(), 3));
    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_SUCCESS; }, 20000));
    EXPECT_EQ(readFile(mDir.file(item->getFileName())), bytes);
}

// With a limit of 0 an automatic download waits paused and is never asked
// for; started by hand it downloads.
TEST_F(QueueFlowTest, LimitPausesUntilStartedByHand)
{
    uint64_t alice = randomId();
    trust(alice);
    std::vector<uint8_t> bytes = randomBytes(3000);
    TransferItem* item = storedDownload(bytes, alice);
    mBob.queue.setRecvLimitLAN(0);
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    EXPECT_EQ(item->getState(), TransferState::RECV_PAUSED);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(countCommand(mService, CMD_CLIENT_TRANSFER_ITEM), 0);
    ASSERT_TRUE(mBob.queue.resumeItem(item));
    ASSERT_TRUE(answerFromStore(alice, item->getItemId(), 0));
    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_SUCCESS; }, 20000));
    EXPECT_EQ(readFile(mDir.file(item->getFileName())), bytes);
}

TEST_F(QueueFlowTest, UntrustedSenderIsNotDownloaded)
{
    std::vector<uint8_t> bytes = randomBytes(3000);
    TransferItem* item = storedDownload(bytes, randomId()); // nobody we know
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_ERROR; }, 5000));
    EXPECT_EQ(countCommand(mService, CMD_CLIENT_TRANSFER_ITEM), 0);
}

TEST_F(QueueFlowTest, UploadToTheStore)
{
    std::vector<uint8_t> bytes = randomBytes(50000);
    uint64_t id = randomId();
    std::string path = mDir.file("upload.bin");
    writeFile(path, bytes);
    TransferItem* item = keep(makeItem(id, TransferState::SEND_WAITING, 1, 0, 0, bytes.size(), path, randomBytes(32)));
    ASSERT_TRUE(mBob.queue.queueSendItem(item, 0));
    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::SEND_SUCCESS; }, 20000));
    EXPECT_EQ(mStore->storedBytes(id), storeCiphertext(bytes, id, item->getKey()));
    EXPECT_TRUE(waitUntil([&] { return mBob.finished == 1; }, 5000));

    // A refused upload is tried again.
    mStore->setUploadResponseCode(6);
    TransferItem* refused =
        keep(makeItem(randomId(), TransferState::SEND_WAITING, 1, 0, 0, bytes.size(), path, randomBytes(32)));
    ASSERT_TRUE(mBob.queue.queueSendItem(refused, 0));
    ASSERT_TRUE(waitUntil([&] { return mStore->stats().sendRequests >= 3; }, 20000));
    mStore->setUploadResponseCode(-1);
    ASSERT_TRUE(waitUntil([&] { return refused->getState() == TransferState::SEND_SUCCESS; }, 20000));
}

// Bob fetches a file straight from Alice's local server: Bob asks for a relay,
// Alice's queue checks him and answers with her server's address and port.
TEST_F(QueueFlowTest, DirectDownloadThroughTheRelay)
{
    Peer alice;
    ASSERT_TRUE(alice.join(mService, "alice"));
    alice.startQueue(mDir.path());
    NetworkAddress aliceLocal = alice.connection.getLocalAddress();
    alice.localServer.start(&alice, aliceLocal, &alice.profile);
    ASSERT_TRUE(alice.localServer.isRunning());

    // Each side's contact record of the other, with keys that agree.
    std::vector<uint8_t> a = randomBytes(32), b = randomBytes(32), pubA, pubB;
    Crypto::derivePublicKey(a, pubA);
    Crypto::derivePublicKey(b, pubB);
    trust(alice.profile.getUserId())->setSecretKey(b);
    mContacts.back()->setRemotePublicKey(pubA);
    trust(mBob.profile.getUserId())->setSecretKey(a);
    mContacts.back()->setRemotePublicKey(pubB);

    std::vector<uint8_t> bytes = randomBytes(120000);
    uint64_t id = randomId();
    TransferItem* sent = getTransferItemStore()->create(id, true);
    std::string path = mDir.file("alice-sent.bin");
    writeFile(path, bytes);
    sent->setRange(3);
    sent->setReceiverId(mBob.profile.getUserId());
    sent->setFileLocation(path);
    sent->setFileSize(bytes.size());
    sent->setState(TransferState::SEND_SUCCESS, false);
    TransferItem* item =
        keep(makeItem(id, TransferState::RECV_WAITING, 3, alice.profile.getUserId(), 0, bytes.size(), "", {}));
    item->setFileName("direct.bin");

    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) == 1; }, 10000));
    Payload where;
    where.u64(alice.profile.getUserId()).u64(id).u8(1).u8(0).u64(alice.profile.getClientId()).u8(0);
    ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_TRANSFER_ITEM_RESPONSE, where.bytes));
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_RELAY_REQUEST) == 1; }, 10000));

    // The service hands Bob's request to Alice with Bob's public address.
    NetworkAddress bobPublic = mBob.connection.getPublicAddress();
    Payload request;
    request.u64(mBob.profile.getUserId())
        .u64(mBob.profile.getClientId())
        .u16(0x130)
        .u32(bobPublic.toIPv4())
        .u16(3030)
        .u32(NetworkAddress::fromString("127.0.0.1").toIPv4())
        .u16(3030);
    ASSERT_TRUE(alice.connection.handleCommand(CMD_SERVER_RELAY_REQUEST, request.bytes));
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_RELAY_ACK) == 1; }, 10000));

    // The service passes Alice's acknowledgement on to Bob: her flags and
    // connect data (version, her local address, her server's port, type 0).
    std::vector<uint8_t> sentAck = lastPayload(mService, CMD_CLIENT_RELAY_ACK);
    TypedBinaryMemoryStream in(&sentAck, false);
    EXPECT_EQ(in.readUInt64BE(), mBob.profile.getClientId());
    uint16_t flags = in.readUInt16BE();
    EXPECT_EQ(flags, 0x1100);
    EXPECT_EQ(in.readUInt32BE(), alice.connection.getPublicAddress().toIPv4());
    in.readUInt16BE();
    uint16_t length = in.readUInt16BE();
    std::vector<uint8_t> data(length);
    ASSERT_TRUE(in.readBytes(data.data(), length));
    Payload expected;
    expected.u8(1).address(aliceLocal).u16(alice.localServer.localPort()).u8(0);
    EXPECT_EQ(data, expected.bytes);
    Payload ack;
    ack.u64(alice.profile.getClientId()).u16(flags).u32(0).u16(3030).u16(length).raw(data);
    ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_RELAY_ACK, ack.bytes));

    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_SUCCESS; }, 20000));
    EXPECT_EQ(readFile(mDir.file("direct.bin")), bytes);
    EXPECT_TRUE(waitUntil([&] { return sent->getState() == TransferState::SEND_SUCCESS; }, 5000));

    // A requester from another address is refused: no second acknowledgement.
    Payload elsewhere;
    elsewhere.u64(mBob.profile.getUserId())
        .u64(mBob.profile.getClientId())
        .u16(0x130)
        .u32(NetworkAddress::fromString("10.1.2.3").toIPv4())
        .u16(3030)
        .u32(0)
        .u16(3030);
    ASSERT_TRUE(alice.connection.handleCommand(CMD_SERVER_RELAY_REQUEST, elsewhere.bytes));
    EXPECT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_RELAY_NAK) == 1; }, 10000));
    EXPECT_EQ(countCommand(mService, CMD_CLIENT_RELAY_ACK), 1);
    alice.queue.stop();
}

// "Don't try again" from the relay leaves the download in error, without retry.
TEST_F(QueueFlowTest, RelayRefusalForGood)
{
    uint64_t alice = randomId();
    trust(alice);
    TransferItem* item = storedDownload(randomBytes(100), alice);
    uint64_t holder = randomId();
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) == 1; }, 10000));
    Payload where;
    where.u64(alice).u64(item->getItemId()).u8(2).u8(0).u64(holder).u8(0);
    ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_TRANSFER_ITEM_RESPONSE, where.bytes));
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_RELAY_REQUEST) == 1; }, 10000));
    Payload nak;
    nak.u64(holder).u8(2);
    ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_RELAY_NAK, nak.bytes));
    ASSERT_TRUE(waitUntil([&] { return item->getState() == TransferState::RECV_ERROR; }, 5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(countCommand(mService, CMD_CLIENT_TRANSFER_ITEM), 1);
    EXPECT_EQ(item->getQueueRetries(), 0);
}

// A relay acknowledgement whose connect data is short or malformed is refused:
// no connect is tried, and the item goes back to waiting with a retry counted.
TEST_F(QueueFlowTest, MalformedConnectDataIsRefused)
{
    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } cases[] = {
        {"empty", {}},
        {"version only", {1}},
        {"address cut short", {1, 4, 127, 0}},
        {"no port", {1, 4, 127, 0, 0, 1}},
        {"no type", {1, 4, 127, 0, 0, 1, 0x0b, 0xce}},
        {"unknown address kind", {1, 9, 127, 0, 0, 1, 0x0b, 0xce, 0}},
        {"port 0", {1, 4, 127, 0, 0, 1, 0, 0, 0}},
    };
    std::string logPath = mDir.file("relay.log");
    LogPrint::openLogFile(logPath);
    uint64_t alice = randomId();
    trust(alice);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferItem* item = storedDownload(randomBytes(100), alice);
        uint64_t holder = randomId();
        int asked = countCommand(mService, CMD_CLIENT_TRANSFER_ITEM);
        int relays = countCommand(mService, CMD_CLIENT_RELAY_REQUEST);
        ASSERT_TRUE(mBob.queue.queueRecvItem(item));
        ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) > asked; }, 10000));
        Payload where;
        where.u64(alice).u64(item->getItemId()).u8(2).u8(0).u64(holder).u8(0);
        ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_TRANSFER_ITEM_RESPONSE, where.bytes));
        ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_RELAY_REQUEST) > relays; }, 10000));
        Payload ack;
        ack.u64(holder).u16(0x1100).u32(0).u16(3030).u16(uint16_t(c.data.size())).raw(c.data);
        ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_RELAY_ACK, ack.bytes));
        ASSERT_TRUE(waitUntil([&] { return item->getQueueRetries() == 1; }, 10000));
        EXPECT_NE(item->getState(), TransferState::RECV_SUCCESS);
        TransferQueue::Entry entry;
        ASSERT_TRUE(mBob.queue.findRecvEntry(item, entry));
        EXPECT_EQ(entry.connectFailures, 1);
        mBob.queue.pauseItem(item);
        ASSERT_TRUE(waitUntil([&] { return !mBob.queue.isReceiving(); }, 10000));
    }
    LogPrint::closeLogFile();
    std::vector<uint8_t> log = readFile(logPath);
    std::string text(log.begin(), log.end());
    EXPECT_EQ(text.find("TransferClient: connectPeer"), std::string::npos);
    size_t refusals = 0;
    for (size_t at = text.find("malformed connectData"); at != std::string::npos;
         at = text.find("malformed connectData", at + 1))
        ++refusals;
    EXPECT_EQ(refusals, std::size(cases));
}

// An answer that offers no path counts as a connect failure; after two of
// them the next attempt does not ask for a direct transfer, after three it does.
TEST_F(QueueFlowTest, ConnectFailuresSwitchTryLocalOff)
{
    uint64_t alice = randomId();
    trust(alice);
    TransferItem* item = storedDownload(randomBytes(100), alice);
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    std::vector<int> tryLocal;
    for (int attempt = 0; attempt < 4; ++attempt) {
        ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) > attempt; }, 10000));
        tryLocal.push_back(lastPayload(mService, CMD_CLIENT_TRANSFER_ITEM).back());
        Payload nowhere;
        nowhere.u64(alice).u64(item->getItemId()).u8(0).u8(0).u64(0).u8(0);
        ASSERT_TRUE(mBob.connection.handleCommand(CMD_SERVER_TRANSFER_ITEM_RESPONSE, nowhere.bytes));
        ASSERT_TRUE(waitUntil([&] { return item->getQueueRetries() == attempt + 1; }, 10000));
    }
    EXPECT_EQ(tryLocal, (std::vector<int>{1, 1, 0, 1}));
    TransferQueue::Entry entry;
    ASSERT_TRUE(mBob.queue.findRecvEntry(item, entry));
    EXPECT_EQ(entry.connectFailures, 4);
}

// With local transfer not allowed, a receiver never asks for the direct path
// and a sender offers no local address, although its server still listens.
TEST_F(QueueFlowTest, WithoutLocalTransferEveryFileGoesThroughTheStore)
{
    uint64_t sender = randomId();
    trust(sender);
    TransferItem* item = storedDownload(randomBytes(100), sender);
    mBob.localAllowed = false;
    ASSERT_TRUE(mBob.queue.queueRecvItem(item));
    ASSERT_TRUE(waitUntil([&] { return countCommand(mService, CMD_CLIENT_TRANSFER_ITEM) == 1; }, 10000));
    EXPECT_EQ(lastPayload(mService, CMD_CLIENT_TRANSFER_ITEM).back(), 0);
    mBob.localAllowed = true;

    Peer alice;
    ASSERT_TRUE(alice.join(mService, "alice"));
    alice.startQueue(mDir.path());
    alice.localServer.start(&alice, alice.connection.getLocalAddress(), &alice.profile);
    ASSERT_TRUE(alice.localServer.isRunning());
    trust(mBob.profile.getUserId());
    Payload request;
    request.u64(mBob.profile.getUserId())
        .u64(mBob.profile.getClientId())
        .u16(0x130)
        .u32(mBob.connection.getPublicAddress().toIPv4())
        .u16(3030)
        .u32(NetworkAddress::fromString("127.0.0.1").toIPv4())
        .u16(3030);
    for (bool allowed : {false, true}) {
        SCOPED_TRACE(allowed);
        alice.localAllowed = allowed;
        const int acks = countCommand(mService, CMD_CLIENT_RELAY_ACK);
        const int naks = countCommand(mService, CMD_CLIENT_RELAY_NAK);
        ASSERT_TRUE(alice.connection.handleCommand(CMD_SERVER_RELAY_REQUEST, request.bytes));
        ASSERT_TRUE(waitUntil(
            [&] {
                return countCommand(mService, CMD_CLIENT_RELAY_ACK) + countCommand(mService, CMD_CLIENT_RELAY_NAK) >
                       acks + naks;
            },
            10000));
        EXPECT_EQ(countCommand(mService, CMD_CLIENT_RELAY_ACK), acks + (allowed ? 1 : 0));
        EXPECT_EQ(countCommand(mService, CMD_CLIENT_RELAY_NAK), naks + (allowed ? 0 : 1));
    }
    alice.queue.stop();
}

// Many downloads retrying while the service's answers arrive over the wire:
// the network thread hands each answer to the receive session while the
// queue's thread, in the session's tick, asks for the next item. Neither may
// wait for the other; every download completes.
TEST_F(QueueFlowTest, RetryingDownloadsWhileAnswersArriveNeverHang)
{
    constexpr int kItems = 60;
    uint64_t alice = randomId();
    trust(alice);
    std::vector<TransferItem*> items;
    for (int i = 0; i < kItems; i++)
        items.push_back(storedDownload(randomBytes(500 + i), alice));
    mStore->setDownloadResponseCode(ITEM_NOT_AVAILABLE);
    for (TransferItem* item : items)
        ASSERT_TRUE(mBob.queue.queueRecvItem(item));

    // Answers arrive all the time, for every item (the network thread keeps
    // handing them to the session), as a busy service would send them.
    std::atomic<bool> stop{false};
    const uint64_t bob = mBob.profile.getClientId();
    std::thread responder([&] {
        for (size_t n = 0; !stop; n++) {
            for (int k = 0; k < 8; k++) {
                TransferItem* item = items[(n * 8 + size_t(k)) % items.size()];
                Payload p;
                p.u64(alice)
                    .u64(item->getItemId())
                    .u8(0)
                    .u8(0)
                    .u64(0)
                    .u8(2)
                    .address(NetworkAddress::fromString("127.0.0.1"))
                    .u16(mStore->port());
                mService.queueCommand(bob, CMD_SERVER_TRANSFER_ITEM_RESPONSE, p.bytes);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(4));
    mStore->setDownloadResponseCode(-1);
    bool done = waitUntil(
        [&] {
            return std::all_of(items.begin(), items.end(),
                               [](TransferItem* item) { return item->getState() == TransferState::RECV_SUCCESS; });
        },
        60000);
    stop = true;
    responder.join();
    if (!done) {
        int succeeded = int(std::count_if(items.begin(), items.end(), [](TransferItem* item) {
            return item->getState() == TransferState::RECV_SUCCESS;
        }));
        ADD_FAILURE() << "only " << succeeded << " of " << kItems << " downloads completed";
        // A deadlocked client never stops its threads: end here rather than hang.
        std::fprintf(stderr, "RetryingDownloadsWhileAnswersArriveNeverHang: hung, giving up\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
}
