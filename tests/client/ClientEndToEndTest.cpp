#include "ClientTestSupport.h"

#include <signal.h>
#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

namespace {
constexpr int QUEUED = 1;
constexpr int SEND = 2;
constexpr int DELIVERED = 3;
constexpr int RECEIVED = 16;
constexpr int READ = 32;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint64_t sendText(ClientNetwork::Account& from, const std::string& to, const std::string& text)
{
    std::string answer = from.driver->call("send_text " + to + " " + ClientDriver::hex(text));
    return ClientDriver::numField(answer, "item");
}

// Overwrites the first page of a table's tree with junk, as a damaged disk does.
bool damageTable(const std::string& path, const std::string& table)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_stmt* stmt = nullptr;
    std::string sql =
        "SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = '" + table + "';";
    int page = 0, pageSize = 0;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW) {
        page = sqlite3_column_int(stmt, 0);
        pageSize = sqlite3_column_int(stmt, 1);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    if (page < 2 || pageSize <= 0)
        return false;
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(page - 1) * pageSize);
    std::string junk(size_t(pageSize), '\x5a');
    f.write(junk.data(), std::streamsize(junk.size()));
    return f.good();
}

// The driver's text events ("received ", "sent ") since the mark, once there
// are `count` of them or a minute has passed.
std::vector<std::string> textEvents(ClientDriver& driver, size_t mark, const std::string& kind, size_t count)
{
    std::vector<std::string> texts;
    auto enough = [&] {
        texts.clear();
        std::vector<std::string> all = driver.events();
        for (size_t i = mark; i < all.size(); i++)
            if (all[i].rfind(kind, 0) == 0 && ClientDriver::field(all[i], "type") == "1")
                texts.push_back(all[i]);
        return texts.size() >= count;
    };
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!enough() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return texts;
}

std::string countMessages(uint64_t itemId)
{
    return "SELECT COUNT(*) FROM messages WHERE item_id = " + std::to_string(int64_t(itemId));
}
} // namespace

class ClientEndToEnd : public ClientNetwork {
protected:
    void twoContacts()
    {
        a = registerAccount(spawn("alice"), "alice");
        b = registerAccount(spawn("bob"), "bob");
        makeContacts(a, b);
    }
    // A second device of Alice's registers and starts: her client's join
    // request, empty when it did not come.
    std::string askToJoin(ClientDriver& second)
    {
        size_t mark = a.driver->mark();
        second.call("register_device " + a.address + " alice-laptop");
        if (second.waitEvent({"register_success"}, 20000).empty()) {
            ADD_FAILURE() << "the second device did not register";
            return std::string();
        }
        second.call("start 1 0");
        return a.driver->waitEvent({"device_join_request"}, 20000, mark);
    }
    Account a, b;
};

TEST_F(ClientEndToEnd, ContactsAgreeAndTextsTravelBothWaysThroughEveryState)
{
    twoContacts();
    EXPECT_NE(a.address, b.address);
    EXPECT_NE(a.userId, 0u);
    // Each side learnt the other's user id and name from the exchange.
    EXPECT_EQ(ClientDriver::numField(a.driver->call("contact " + b.address), "user"), b.userId);
    EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(b.driver->call("contact " + a.address), "name")), "alice");

    struct Case {
        Account* from;
        Account* to;
        std::string text;
    } cases[] = {{&a, &b, "hello bob"}, {&b, &a, "hello alice, \xc3\xa4 and spaces"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        size_t mark = c.to->driver->mark();
        uint64_t item = sendText(*c.from, c.to->address, c.text);
        ASSERT_NE(item, 0u);
        std::string received = c.to->driver->waitEvent({"received", "item=" + std::to_string(item)}, 20000, mark);
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(received, "text")), c.text);
        EXPECT_EQ(ClientDriver::numField(received, "state"), uint64_t(RECEIVED));
        ASSERT_TRUE(waitMessageState(*c.from->driver, item, DELIVERED));
        // The sender passed through SEND on the way.
        bool sawSend = false;
        for (const std::string& e : c.from->driver->events())
            if (e == "status item=" + std::to_string(item) + " state=" + std::to_string(SEND))
                sawSend = true;
        EXPECT_TRUE(sawSend);
        int readsBefore = mRelay->stats().readMarkers;
        c.to->driver->call("mark_read_contact " + c.from->address);
        EXPECT_TRUE(waitMessageState(*c.to->driver, item, READ));
        EXPECT_TRUE(
            mRelay->waitFor([&](const TestServiceRelay::Stats& s) { return s.readMarkers > readsBefore; }, 10000));
    }
}

TEST_F(ClientEndToEnd, AReceivedMessageIsToldOnlyOnceItsRowIsWritten)
{
    // Whoever is told of a message reads the store for it (the program's
    // conversation list takes the latest message and the unread count from
    // there): the row must be in the table by then, also within a chunk of
    // several deliveries.
    twoContacts();
    size_t mark = a.driver->mark();
    sendText(b, a.address, "one on its own");
    ASSERT_EQ(b.driver->call("send_burst " + a.address + " 20"), "made=20");
    std::vector<std::string> texts = textEvents(*a.driver, mark, "received ", 21);
    ASSERT_EQ(texts.size(), 21u);
    for (const std::string& e : texts)
        EXPECT_EQ(ClientDriver::field(e, "stored"), "1") << e;
}

TEST_F(ClientEndToEnd, ASentMessageIsToldQueuedOnlyOnceItsRowIsOnDisk)
{
    // What the user sees queued must survive a crash right after: the report
    // waits for the commit, also in a burst.
    twoContacts();
    size_t mark = a.driver->mark();
    uint64_t single = sendText(a, b.address, "one on its own");
    ASSERT_NE(single, 0u);
    ASSERT_EQ(a.driver->call("send_burst " + b.address + " 20"), "made=20");
    std::vector<std::string> sent = textEvents(*a.driver, mark, "sent ", 21);
    ASSERT_EQ(sent.size(), 21u);
    EXPECT_EQ(ClientDriver::numField(sent.front(), "item"), single);
    for (const std::string& e : sent) {
        EXPECT_EQ(ClientDriver::field(e, "state"), std::to_string(QUEUED)) << e;
        EXPECT_EQ(ClientDriver::field(e, "ondisk"), "1") << e;
    }
}

TEST_F(ClientEndToEnd, AMessageDatedFarAheadIsStoredAtItsArrival)
{
    // A peer must not pin its conversation on top by dating its texts ahead.
    twoContacts();
    const uint64_t now = uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    const uint64_t hour = 3600ull * 1000;
    struct Case {
        uint64_t dated;
        bool kept;
    } cases[] = {
        {uint64_t(INT64_MAX), false},
        {now + 25 * hour, false},
        {now + hour, true},
        {now - 24 * hour, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dated);
        size_t mark = a.driver->mark();
        std::string answer = b.driver->call("send_text_dated " + a.address + " " + std::to_string(c.dated) + " " +
                                            ClientDriver::hex("x"));
        uint64_t item = ClientDriver::numField(answer, "item");
        ASSERT_NE(item, 0u) << answer;
        ASSERT_FALSE(a.driver->waitEvent({"received", "item=" + std::to_string(item)}, 20000, mark).empty());
        const std::string where = " FROM messages WHERE item_id = " + std::to_string(int64_t(item));
        if (c.kept) {
            EXPECT_EQ(dbInt(*a.driver, "SELECT create_time = " + std::to_string(c.dated) + where), 1);
        } else {
            // Within the minutes the test takes of now, and the transfer time.
            EXPECT_EQ(dbInt(*a.driver, "SELECT create_time = transfer_time" + where), 1);
            EXPECT_EQ(dbInt(*a.driver, "SELECT abs(create_time - " + std::to_string(now) + ") < 600000" + where), 1);
        }
    }
    EXPECT_NE(readFile(logOf("alice")).find("is more than a day ahead"), std::string::npos);
}

TEST_F(ClientEndToEnd, MarkingThousandsReadSendsEveryReceiptThroughTheSmallRing)
{
    // Far more receipts than the packet ring holds: a full ring holds them back,
    // none is dropped, and each message has its own, once.
    const int kCount = 5000;
    const uint64_t kFirst = 1000000001;
    twoContacts();
    ASSERT_EQ(a.driver->call("seed_unread " + b.address + " " + std::to_string(kCount)),
              "unread=" + std::to_string(kCount));
    a.driver->call("mark_read_contact " + b.address, 120000);
    EXPECT_EQ(dbInt(*a.driver, "SELECT COUNT(*) FROM messages WHERE message_state = 16"), 0);
    EXPECT_EQ(dbInt(*a.driver, "SELECT COUNT(*) FROM messages WHERE message_state = 32 AND item_id BETWEEN " +
                                   std::to_string(kFirst) + " AND " + std::to_string(kFirst + kCount - 1)),
              kCount);
    auto seededReceipts = [&](const TestServiceRelay::Stats& s) {
        int n = 0;
        for (auto it = s.readMarkersByItem.lower_bound(kFirst);
             it != s.readMarkersByItem.end() && it->first < kFirst + kCount; ++it)
            n += it->second;
        return n;
    };
    EXPECT_TRUE(mRelay->waitFor([&](const TestServiceRelay::Stats& s) { return seededReceipts(s) >= kCount; }, 60000));
    // Nothing more comes, and nothing was given up.
    a.driver->call("mark_read_contact " + b.address);
    TestServiceRelay::Stats stats = mRelay->stats();
    EXPECT_EQ(seededReceipts(stats), kCount);
    for (uint64_t item = kFirst; item < kFirst + kCount; ++item)
        ASSERT_EQ(stats.readMarkersByItem[item], 1) << item;
    EXPECT_EQ(readFile(logOf("alice")).find("CMD_CLIENT_MESSAGE_READ not sent"), std::string::npos);
}

TEST_F(ClientEndToEnd, MessagesQueuedBeforeARestartAreSentAfterStartServices)
{
    twoContacts();
    a.driver->call("stop_services");
    ASSERT_TRUE(a.driver->waitUntil(
        "connected", [](const std::string& s) { return s == "connected=0"; }, 10000));
    std::vector<uint64_t> items;
    for (int i = 0; i < 3; i++)
        items.push_back(sendText(a, b.address, "offline " + std::to_string(i)));
    for (uint64_t item : items)
        EXPECT_EQ(messageState(*a.driver, item), QUEUED);
    ASSERT_TRUE(a.driver->quit());

    respawn(*a.driver);
    for (uint64_t item : items)
        EXPECT_EQ(messageState(*a.driver, item), QUEUED);
    a.driver->call("start 1 0");
    for (uint64_t item : items) {
        EXPECT_TRUE(waitMessageState(*a.driver, item, DELIVERED));
        EXPECT_EQ(dbInt(*b.driver, countMessages(item)), 1);
    }
}

TEST_F(ClientEndToEnd, RepeatedDeliveryIsStoredOnceAndBrokenBodyIsRefused)
{
    twoContacts();
    size_t mark = b.driver->mark();
    uint64_t item = sendText(a, b.address, "only once");
    ASSERT_FALSE(b.driver->waitEvent({"received", "item=" + std::to_string(item)}, 20000, mark).empty());
    ASSERT_TRUE(waitMessageState(*a.driver, item, DELIVERED));
    std::vector<uint8_t> body;
    ASSERT_TRUE(mRelay->sentBody(item, body));

    // The same delivery again: acknowledged, not stored or reported again.
    int acks = mRelay->stats().deliveredAcks;
    ASSERT_TRUE(mRelay->injectDelivery(b.clientId, 3, a.userId, 0, item, 1, body));
    ASSERT_TRUE(mRelay->waitFor([&](const TestServiceRelay::Stats& s) { return s.deliveredAcks > acks; }, 10000));
    EXPECT_EQ(mRelay->deliveredCount(b.clientId, item), 2);
    EXPECT_EQ(dbInt(*b.driver, countMessages(item)), 1);
    int reports = 0;
    for (const std::string& e : b.driver->events())
        if (e.find("received item=" + std::to_string(item) + " ") == 0)
            reports++;
    EXPECT_EQ(reports, 1);

    // A body that cannot be deciphered: answered negatively, nothing stored.
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    } cases[] = {{"random bytes", std::vector<uint8_t>(120, 0x5a)},
                 {"truncated body", std::vector<uint8_t>(body.begin(), body.begin() + long(body.size() / 2))},
                 {"empty body", {}}};
    uint64_t broken = 0x0b0b0b0b00000000ULL;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        broken++;
        int refused = mRelay->stats().refusedAcks;
        ASSERT_TRUE(mRelay->injectDelivery(b.clientId, 3, a.userId, 0, broken, 1, c.body));
        ASSERT_TRUE(mRelay->waitFor([&](const TestServiceRelay::Stats& s) { return s.refusedAcks > refused; }, 10000));
        EXPECT_EQ(dbInt(*b.driver, countMessages(broken)), 0);
    }
    EXPECT_TRUE(b.driver->isRunning());
}

TEST_F(ClientEndToEnd, SystemMessagesFromAContactAreDropped)
{
    twoContacts();
    // Bob sends what only Alice's own devices may send, in his contact range:
    // a contact synchronisation that would delete himself, his profile as hers,
    // a group synchronisation and a group description for a group of nobody.
    const char* kinds[] = {"32", "33", "34", "64"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        uint64_t item = ClientDriver::numField(b.driver->call("send_system " + a.address + " " + kind), "item");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (mRelay->deliveredCount(a.clientId, item) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(mRelay->deliveredCount(a.clientId, item), 1);
        EXPECT_EQ(dbInt(*a.driver, countMessages(item)), 0);
    }
    EXPECT_EQ(ClientDriver::field(a.driver->call("contact " + b.address), "trust"), "50");
    EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(a.driver->call("profile"), "name")), "alice");
    EXPECT_FALSE(a.driver->tryCall("group 12345"));
    // The card itself (type 4) is taken from a contact: Alice knows Bob's name.
    EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(a.driver->call("contact " + b.address), "name")), "bob");
}

TEST_F(ClientEndToEnd, ServerEventsNeverTakeAChangedKeyOrDemoteAnAdministrator)
{
    twoContacts();
    std::string keyBefore = ClientDriver::field(a.driver->call("contact " + b.address), "key");
    ASSERT_EQ(keyBefore.size(), 64u);

    // An acknowledgement of Bob's with another key and an earlier create time.
    std::vector<uint8_t> fields;
    auto put = [&fields](uint64_t v, int n) {
        for (int i = n - 1; i >= 0; i--)
            fields.push_back(uint8_t(v >> (8 * i)));
    };
    auto putString = [&](const std::string& s) {
        put(s.size(), 2);
        fields.insert(fields.end(), s.begin(), s.end());
    };
    put(1, 8);
    putString(b.address);
    fields.insert(fields.end(), 32, 0x42);
    putString("bob");
    size_t mark = a.driver->mark();
    ASSERT_TRUE(mService->queueEvent(a.clientId, 8, b.userId, 1, fields));
    ASSERT_FALSE(a.driver->waitEvent({"contact_request address=" + b.address}, 20000, mark).empty());
    std::string contact = a.driver->call("contact " + b.address);
    EXPECT_EQ(ClientDriver::field(contact, "trust"), "10");

    // A group join for a group that Alice administers: ignored.
    mark = a.driver->mark();
    a.driver->call("create_group " + ClientDriver::hex("mine"));
    std::string created = a.driver->waitEvent({"group_created"}, 20000, mark);
    ASSERT_FALSE(created.empty());
    uint64_t groupId = ClientDriver::numField(created, "group");
    std::string before = a.driver->call("group " + std::to_string(groupId));
    fields.clear();
    put(groupId, 8);
    fields.insert(fields.end(), 32, 0x09); // ephemeral key
    fields.insert(fields.end(), 8, 0x01); // nonce
    fields.insert(fields.end(), 32, 0x77); // "group secret"
    ASSERT_TRUE(mService->queueEvent(a.clientId, 19, 0xabcdef, 1, fields));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (mService->eventAckFlag(a.clientId, 19, 0xabcdef) < 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GE(mService->eventAckFlag(a.clientId, 19, 0xabcdef), 0);
    std::string after = a.driver->call("group " + std::to_string(groupId));
    EXPECT_EQ(ClientDriver::field(after, "role"), "100");
    EXPECT_EQ(ClientDriver::field(after, "key"), ClientDriver::field(before, "key"));
}

TEST_F(ClientEndToEnd, SecondDeviceJoinsReceivesMessagesAndIsDetached)
{
    twoContacts();
    ClientDriver& second = spawn("alice2");
    std::string request = askToJoin(second);
    ASSERT_FALSE(request.empty());
    uint64_t secondId = ClientDriver::numField(request, "client");
    a.driver->call("approve_device " + std::to_string(secondId));
    ASSERT_FALSE(second.waitEvent({"device_join_success"}, 20000).empty());
    EXPECT_EQ(ClientDriver::numField(second.call("profile"), "user"), a.userId);

    // Both devices list each other; the new one received Bob as a contact.
    auto listsOne = [](const std::string& s) { return ClientDriver::field(s, "count") == "1"; };
    ASSERT_TRUE(a.driver->waitUntil("devices", listsOne, 20000));
    ASSERT_TRUE(second.waitUntil("devices", listsOne, 20000));
    EXPECT_NE(a.driver->call("devices").find(std::to_string(secondId) + ":50:"), std::string::npos);
    ASSERT_TRUE(second.waitUntil(
        "contact " + b.address, [](const std::string& s) { return ClientDriver::field(s, "trust") == "50"; }, 20000));

    // A message from Bob reaches both of Alice's devices.
    size_t m1 = a.driver->mark(), m2 = second.mark();
    uint64_t item = sendText(b, a.address, "to both devices");
    EXPECT_FALSE(a.driver->waitEvent({"received", "item=" + std::to_string(item)}, 20000, m1).empty());
    EXPECT_FALSE(second.waitEvent({"received", "item=" + std::to_string(item)}, 20000, m2).empty());
    // A message from the new device to Bob: Bob gets it, the first device a copy.
    m1 = a.driver->mark();
    size_t mb = b.driver->mark();
    std::string answer = second.call("send_text " + b.address + " " + ClientDriver::hex("from the laptop"));
    uint64_t fromSecond = ClientDriver::numField(answer, "item");
    EXPECT_FALSE(b.driver->waitEvent({"received", "item=" + std::to_string(fromSecond)}, 20000, mb).empty());
    std::string copy = a.driver->waitEvent({"sent", "item=" + std::to_string(fromSecond)}, 20000, m1);
    ASSERT_FALSE(copy.empty());
    EXPECT_NE(ClientDriver::numField(copy, "state"), uint64_t(QUEUED));
    // Device to device.
    m2 = second.mark();
    uint64_t direct = ClientDriver::numField(
        a.driver->call("send_text_device " + std::to_string(secondId) + " " + ClientDriver::hex("to my laptop")),
        "item");
    EXPECT_FALSE(second.waitEvent({"received", "item=" + std::to_string(direct)}, 20000, m2).empty());

    // Detach: the laptop is told and resets; the first device forgets it.
    m2 = second.mark();
    a.driver->call("detach_device " + std::to_string(secondId));
    ASSERT_FALSE(second.waitEvent({"device_detach"}, 20000, m2).empty());
    EXPECT_EQ(ClientDriver::numField(second.call("profile"), "user"), 0u);
    EXPECT_TRUE(a.driver->waitUntil(
        "devices", [](const std::string& s) { return ClientDriver::field(s, "count") == "0"; }, 20000));
}

// A device that joined an account downloads from the file store at once: the
// store knows it from the join on, not only from its next connection.
TEST_F(ClientEndToEnd, AJoinedDeviceDownloadsFromTheFileStoreWithoutARestart)
{
    attachFileStore();
    twoContacts();
    ClientDriver& second = spawn("alice2");
    std::string request = askToJoin(second);
    ASSERT_FALSE(request.empty());
    a.driver->call("approve_device " + std::to_string(ClientDriver::numField(request, "client")));
    ASSERT_FALSE(second.waitEvent({"device_join_success"}, 20000).empty());
    ASSERT_TRUE(second.waitUntil(
        "contact " + b.address, [](const std::string& s) { return ClientDriver::field(s, "trust") == "50"; }, 20000));

    std::string path = mDir.file("for-both.bin");
    std::string content;
    std::mt19937 rng(11);
    for (int i = 0; i < 120000; i++)
        content.push_back(char(rng()));
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    size_t m1 = a.driver->mark(), m2 = second.mark();
    uint64_t item =
        ClientDriver::numField(b.driver->call("send_file " + a.address + " " + ClientDriver::hex(path)), "item");
    ASSERT_NE(item, 0u);
    const std::vector<std::string> finished{"transfer_finished", "item=" + std::to_string(item), "state=19"};
    std::string first = a.driver->waitEvent(finished, 60000, m1);
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(readFile(ClientDriver::unhex(ClientDriver::field(first, "path"))), content);
    std::string joined = second.waitEvent(finished, 60000, m2);
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(readFile(ClientDriver::unhex(ClientDriver::field(joined, "path"))), content);
    EXPECT_EQ(mFileStore->stats().authRefused, 0);
}

TEST_F(ClientEndToEnd, GroupOfThreeCreatesInvitesTalksRenamesAndLeaves)
{
    a = registerAccount(spawn("alice"), "alice");
    b = registerAccount(spawn("bob"), "bob");
    Account c = registerAccount(spawn("carol"), "carol");

    size_t markA = a.driver->mark();
    a.driver->call("create_group " + ClientDriver::hex("trio"));
    std::string created = a.driver->waitEvent({"group_created"}, 20000, markA);
    ASSERT_FALSE(created.empty());
    uint64_t groupId = ClientDriver::numField(created, "group");
    size_t markB = b.driver->mark(), markC = c.driver->mark();
    a.driver->call("invite " + std::to_string(groupId) + " " + b.address + " " + c.address);
    for (Account* invitee : {&b, &c}) {
        std::string inv = invitee->driver->waitEvent({"group_invitation", "group=" + std::to_string(groupId)}, 20000,
                                                     invitee == &b ? markB : markC);
        ASSERT_FALSE(inv.empty());
        EXPECT_EQ(ClientDriver::field(inv, "anchor"), a.address);
        EXPECT_EQ(invitee->driver->call("accept_group " + std::to_string(groupId)), "accepted=1");
    }
    auto member = [](const std::string& s) { return ClientDriver::field(s, "role") == "50"; };
    ASSERT_TRUE(b.driver->waitUntil("group " + std::to_string(groupId), member, 20000));
    ASSERT_TRUE(c.driver->waitUntil("group " + std::to_string(groupId), member, 20000));
    std::string groupKey = ClientDriver::field(a.driver->call("group " + std::to_string(groupId)), "key");
    EXPECT_EQ(ClientDriver::field(b.driver->call("group " + std::to_string(groupId)), "key"), groupKey);
    EXPECT_EQ(ClientDriver::field(c.driver->call("group " + std::to_string(groupId)), "key"), groupKey);
    auto allMembers = [](const std::string& s) {
        return ClientDriver::field(s, "members").find(":50,") != std::string::npos &&
               std::count(s.begin(), s.end(), ',') == 3;
    };
    ASSERT_TRUE(a.driver->waitUntil("group " + std::to_string(groupId), allMembers, 20000));
    ASSERT_TRUE(b.driver->waitUntil("group " + std::to_string(groupId), allMembers, 20000));

    // A text from each member reaches the two others.
    for (Account* sender : {&a, &b, &c}) {
        std::vector<Account*> others;
        for (Account* x : {&a, &b, &c})
            if (x != sender)
                others.push_back(x);
        std::vector<size_t> marks;
        for (Account* o : others)
            marks.push_back(o->driver->mark());
        std::string text = "group text from " + sender->address;
        uint64_t item = ClientDriver::numField(
            sender->driver->call("send_text_group " + std::to_string(groupId) + " " + ClientDriver::hex(text)), "item");
        for (size_t i = 0; i < others.size(); i++) {
            std::string got =
                others[i]->driver->waitEvent({"received", "item=" + std::to_string(item)}, 20000, marks[i]);
            ASSERT_FALSE(got.empty()) << "to " << others[i]->address;
            EXPECT_EQ(ClientDriver::unhex(ClientDriver::field(got, "text")), text);
        }
        EXPECT_TRUE(waitMessageState(*sender->driver, item, DELIVERED));
    }

    // The administrator renames the group: the description reaches the members.
    a.driver->call("rename_group " + std::to_string(groupId) + " " + ClientDriver::hex("quartet"));
    auto renamed = [](const std::string& s) {
        return ClientDriver::unhex(ClientDriver::field(s, "name")) == "quartet";
    };
    EXPECT_TRUE(b.driver->waitUntil("group " + std::to_string(groupId), renamed, 20000));
    EXPECT_TRUE(c.driver->waitUntil("group " + std::to_string(groupId), renamed, 20000));
    // Carol leaves: the others see two members, Carol forgets the group.
    markC = c.driver->mark();
    c.driver->call("leave_group " + std::to_string(groupId));
    ASSERT_FALSE(c.driver->waitEvent({"group_update", "role=-100"}, 20000, markC).empty());
    EXPECT_FALSE(c.driver->tryCall("group " + std::to_string(groupId)));
    auto twoMembers = [&](const std::string& s) {
        return std::count(s.begin(), s.end(), ',') == 2 &&
               ClientDriver::field(s, "members").find(c.address) == std::string::npos;
    };
    EXPECT_TRUE(a.driver->waitUntil("group " + std::to_string(groupId), twoMembers, 20000));
    EXPECT_TRUE(b.driver->waitUntil("group " + std::to_string(groupId), twoMembers, 20000));
}

TEST_F(ClientEndToEnd, AnInvitationTokenLetsAnotherAccountJoin)
{
    twoContacts();
    size_t mark = a.driver->mark();
    a.driver->call("create_group " + ClientDriver::hex("open door"));
    std::string created = a.driver->waitEvent({"group_created"}, 20000, mark);
    ASSERT_FALSE(created.empty());
    std::string groupId = ClientDriver::field(created, "group");
    a.driver->call("invitation_token " + groupId);
    std::string issued = a.driver->waitEvent({"group_invitation_created", "group=" + groupId}, 20000, mark);
    ASSERT_FALSE(issued.empty());
    std::string token = ClientDriver::field(issued, "token");
    ASSERT_FALSE(token.empty());

    // The anchor's own link is no invitation for itself.
    a.driver->call("join_by_invitation " + token);
    EXPECT_FALSE(a.driver->waitEvent({"group_invitation_invalid", "reason=2"}, 20000, mark).empty());
    // An unknown token is refused.
    size_t markB = b.driver->mark();
    b.driver->call("join_by_invitation 00ff00ff");
    EXPECT_FALSE(b.driver->waitEvent({"group_invitation_invalid", "reason=0"}, 20000, markB).empty());

    markB = b.driver->mark();
    b.driver->call("join_by_invitation " + token);
    std::string invitation = b.driver->waitEvent({"group_invitation ", "invitation=" + token}, 20000, markB);
    ASSERT_FALSE(invitation.empty());
    EXPECT_EQ(ClientDriver::field(invitation, "group"), groupId);
    EXPECT_EQ(ClientDriver::field(invitation, "anchor"), a.address);
    EXPECT_EQ(b.driver->call("accept_group " + groupId + " " + token), "accepted=1");
    EXPECT_TRUE(b.driver->waitUntil(
        "group " + groupId, [](const std::string& s) { return ClientDriver::field(s, "role") == "50"; }, 20000));
    EXPECT_EQ(ClientDriver::field(b.driver->call("group " + groupId), "key"),
              ClientDriver::field(a.driver->call("group " + groupId), "key"));
}

TEST_F(ClientEndToEnd, WatchdogBacksOffAlongItsTableWithoutANetwork)
{
    // One watchdog second is 10 ms here; the waits are counted in its seconds.
    ClientDriver& d = spawn("lonely", "timing watchdog.secondMs=10");
    d.call("watch_cycles");
    d.call("start 0 0");
    const int expected[] = {4, 6, 9, 13, 19, 28, 42, 63, 94, 94, 94};
    std::vector<int> seen;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (seen.size() < std::size(expected) && std::chrono::steady_clock::now() < deadline) {
        seen.clear();
        for (const std::string& e : d.events())
            if (e.find("cycle ") == 0) {
                EXPECT_EQ(ClientDriver::field(e, "state"), "0");
                EXPECT_EQ(ClientDriver::field(e, "kind"), "0");
                seen.push_back(int(ClientDriver::numField(e, "wait")));
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GE(seen.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); i++)
        EXPECT_EQ(seen[i], expected[i]) << "cycle " << i;
    EXPECT_EQ(mService->stats().connections, 0);
    d.call("stop_services");
    std::string log = readFile(logOf("lonely"));
    EXPECT_NE(log.find("WatchDog: NONE Offline 4"), std::string::npos);
    EXPECT_NE(log.find("WatchDog: NONE Offline 94"), std::string::npos);
}

TEST_F(ClientEndToEnd, ClientsReconnectAfterTheServiceRestarts)
{
    twoContacts();
    uint16_t port = mService->port();
    int connects = mService->stats().connects;
    mService->stop();
    ASSERT_TRUE(a.driver->waitUntil(
        "connected", [](const std::string& s) { return s == "connected=0"; }, 30000));
    // Sent while the service is away: queued until it is back.
    uint64_t item = sendText(a, b.address, "after the restart");
    ASSERT_TRUE(mService->start(port));
    ASSERT_TRUE(mService->waitFor([&](const TestService::Stats& s) { return s.connects >= connects + 2; }, 30000));
    EXPECT_TRUE(waitConnected(*a.driver));
    EXPECT_TRUE(waitConnected(*b.driver));
    EXPECT_TRUE(waitMessageState(*a.driver, item, DELIVERED, 30000));
    EXPECT_EQ(dbInt(*b.driver, countMessages(item)), 1);
}

TEST_F(ClientEndToEnd, ARefusedConnectStopsTheWatchdogUntilTheConnectionIsRestarted)
{
    a = registerAccount(spawn("alice"), "alice");
    // The service asks for the registration data: answered with an event.
    ASSERT_TRUE(mService->queueCommand(a.clientId, 62, {}));
    ASSERT_TRUE(mRelay->waitFor([](const TestServiceRelay::Stats& s) { return s.eventsByType.count(1) > 0; }, 20000));

    size_t mark = a.driver->mark();
    mService->setFault(TestService::Fault::ConnectNak, 7);
    mService->dropConnections();
    ASSERT_FALSE(a.driver->waitEvent({"connection_error", "code=7"}, 20000, mark).empty());
    ASSERT_TRUE(a.driver->waitUntil(
        "watchdog", [](const std::string& s) { return ClientDriver::field(s, "state") == "-1"; }, 20000));
    int nonces = mService->stats().connectNonces;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500)); // many watchdog seconds
    EXPECT_EQ(mService->stats().connectNonces, nonces);

    mService->setFault(TestService::Fault::None);
    a.driver->call("restart_connection");
    EXPECT_TRUE(waitConnected(*a.driver));
}

TEST_F(ClientEndToEnd, ReceiverKilledInABurstStoresEveryMessageExactlyOnce)
{
    const int kBurst = 1000;
    a = registerAccount(spawn("alice", defaultTimings() + " events.pauseMs=0"), "alice");
    b = registerAccount(spawn("bob"), "bob");
    makeContacts(a, b);
    b.driver->call("quiet 1");
    a.driver->call("quiet 1");
    int before = dbInt(*b.driver, "SELECT COUNT(*) FROM messages WHERE range = 3 AND message_type = 1");
    // The burst is made on a thread of its own, so that the receiver is killed
    // while it arrives however long the making takes. A thousand stored messages
    // take a while on a loaded machine with sanitizers.
    std::string made;
    std::thread burst([&] { made = a.driver->call("send_burst " + b.address + " " + std::to_string(kBurst), 180000); });
    bool arriving = b.driver->waitUntil(
        "counters", [](const std::string& s) { return ClientDriver::numField(s, "received") >= 200; }, 120000);
    int receivedAtKill = int(ClientDriver::numField(b.driver->call("counters"), "received"));
    b.driver->kill(SIGKILL);
    burst.join();
    ASSERT_TRUE(arriving);
    ASSERT_EQ(made, "made=" + std::to_string(kBurst));
    // Killed in the middle: part of the burst is stored, part still with the relay.
    EXPECT_LT(receivedAtKill, kBurst);
    respawn(*b.driver);
    b.driver->call("quiet 1");
    b.driver->call("start 1 0");
    const std::string count = "SELECT COUNT(*) FROM messages WHERE range = 3 AND message_type = 1";
    ASSERT_TRUE(b.driver->waitUntil(
        "db_int " + count,
        [&](const std::string& s) { return int(ClientDriver::numField(s, "value")) >= before + kBurst; }, 120000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(dbInt(*b.driver, count), before + kBurst);
    EXPECT_EQ(dbInt(*b.driver, "SELECT COUNT(DISTINCT item_id) FROM messages WHERE range = 3 AND message_type = 1"),
              before + kBurst);
}

// Stands between the service and its relay: at every delivery acknowledgement of
// one device, looks into that device's database file through a connection of
// its own, as a power cut would leave it, for the acknowledged message.
class AckProbe : public TestService::Relay {
public:
    AckProbe(TestService::Relay& inner, uint64_t clientId, const std::string& dbPath)
        : mInner(inner), mClientId(clientId)
    {
        sqlite3_open_v2(dbPath.c_str(), &mDb, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_busy_timeout(mDb, 20000);
    }
    ~AckProbe() override { sqlite3_close(mDb); }
    void onClientCommand(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload) override
    {
        if (clientId == mClientId && commandId == 10 && payload.size() >= 18 && payload[17] == 1)
            check(payload);
        mInner.onClientCommand(clientId, commandId, payload);
    }
    void onDeviceConnected(uint64_t clientId) override { mInner.onDeviceConnected(clientId); }

    int acks()
    {
        std::lock_guard<std::mutex> g(mMutex);
        return mAcks;
    }
    int missing()
    {
        std::lock_guard<std::mutex> g(mMutex);
        return mMissing;
    }

private:
    void check(const std::vector<uint8_t>& payload)
    {
        uint64_t itemId = 0;
        for (int i = 9; i < 17; i++)
            itemId = (itemId << 8) | payload[size_t(i)];
        std::lock_guard<std::mutex> g(mMutex);
        ++mAcks;
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(mDb, "SELECT COUNT(*) FROM messages WHERE item_id = ?;", -1, &q, nullptr);
        sqlite3_bind_int64(q, 1, sqlite3_int64(itemId));
        if (sqlite3_step(q) != SQLITE_ROW || sqlite3_column_int(q, 0) != 1)
            ++mMissing;
        sqlite3_finalize(q);
    }

    TestService::Relay& mInner;
    uint64_t mClientId;
    sqlite3* mDb = nullptr;
    std::mutex mMutex;
    int mAcks = 0;
    int mMissing = 0;
};

TEST_F(ClientEndToEnd, NoDeliveryOfAReconnectIsAcknowledgedBeforeItIsOnDisk)
{
    const int kCount = 150;
    twoContacts();
    b.driver->call("quiet 1");
    a.driver->call("quiet 1");
    b.driver->call("stop_services");
    ASSERT_TRUE(b.driver->waitUntil(
        "connected", [](const std::string& s) { return s == "connected=0"; }, 20000));
    AckProbe probe(*mRelay, b.clientId, dbPath("bob"));
    mService->setRelay(&probe);
    int deliveries = mRelay->stats().deliveries;
    ASSERT_EQ(a.driver->call("send_burst " + b.address + " " + std::to_string(kCount), 120000),
              "made=" + std::to_string(kCount));
    // Everything waits with the service; the reconnect brings it at once.
    ASSERT_TRUE(
        mRelay->waitFor([&](const TestServiceRelay::Stats& s) { return s.deliveries >= deliveries + kCount; }, 120000));
    b.driver->call("start 1 0");
    ASSERT_TRUE(mService->waitFor([&](const TestService::Stats&) { return probe.acks() >= kCount; }, 120000));
    mService->setRelay(mRelay.get());
    EXPECT_EQ(probe.missing(), 0);
    EXPECT_EQ(dbInt(*b.driver, "SELECT COUNT(*) FROM messages WHERE range = 3 AND message_type = 1"), kCount);
}

namespace {
uint64_t commitsOf(ClientDriver& driver)
{
    return ClientDriver::numField(driver.call("counters"), "commits");
}

// The driver's commit count once it has stayed the same for quietMs.
uint64_t settledCommits(ClientDriver& driver, int quietMs)
{
    uint64_t last = commitsOf(driver);
    for (int i = 0; i < 100; i++) {
        std::this_thread::sleep_for(std::chrono::milliseconds(quietMs));
        uint64_t now = commitsOf(driver);
        if (now == last)
            break;
        last = now;
    }
    return last;
}

// Through a connection of its own, as a power cut would leave the file.
int countOnDisk(const std::string& dbPath, const std::string& sql)
{
    sqlite3* db = nullptr;
    int value = -1;
    if (sqlite3_open_v2(dbPath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 20000);
        sqlite3_stmt* q = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &q, nullptr) == SQLITE_OK && sqlite3_step(q) == SQLITE_ROW)
            value = sqlite3_column_int(q, 0);
        sqlite3_finalize(q);
    }
    sqlite3_close(db);
    return value;
}
} // namespace

TEST_F(ClientEndToEnd, ASentTextCostsOneCommitOnEachSideAndItsStatusesNoneOfTheirOwn)
{
    const int kTexts = 10;
    // The sender's statuses wait for its next commit as long as the test runs.
    a = registerAccount(spawn("alice", defaultTimings() + " messages.laterWriteDelayMs=600000"), "alice");
    b = registerAccount(spawn("bob"), "bob");
    makeContacts(a, b);
    auto settled = [](const std::string& s) { return ClientDriver::numField(s, "events") == 0; };
    ASSERT_TRUE(a.driver->waitUntil("counters", settled, 30000));
    ASSERT_TRUE(b.driver->waitUntil("counters", settled, 30000));
    const uint64_t senderBefore = settledCommits(*a.driver, 1500);
    const uint64_t receiverBefore = settledCommits(*b.driver, 1500);
    std::string items;
    for (int i = 0; i < kTexts; i++) {
        size_t mark = b.driver->mark();
        uint64_t item = sendText(a, b.address, "one commit " + std::to_string(i));
        ASSERT_NE(item, 0u);
        ASSERT_FALSE(b.driver->waitEvent({"received", "item=" + std::to_string(item)}, 20000, mark).empty());
        ASSERT_TRUE(waitMessageState(*a.driver, item, DELIVERED));
        items += (items.empty() ? "" : ",") + std::to_string(int64_t(item));
    }
    // The sender: each text's row before it is sent, carrying the statuses of
    // the texts before it. The receiver: each delivery before its acknowledgement.
    EXPECT_LE(commitsOf(*a.driver) - senderBefore, uint64_t(kTexts) + 1);
    EXPECT_LE(settledCommits(*b.driver, 1500) - receiverBefore, uint64_t(kTexts) + 1);
    // Closing writes what still waits.
    ASSERT_TRUE(a.driver->quit());
    EXPECT_EQ(countOnDisk(dbPath("alice"),
                          "SELECT COUNT(*) FROM messages WHERE message_state = 3 AND item_id IN (" + items + ")"),
              kTexts);
}

TEST_F(ClientEndToEnd, StatusesLostInACrashAreEarnedAgainByTheNextStart)
{
    a = registerAccount(spawn("alice", defaultTimings() + " messages.laterWriteDelayMs=600000"), "alice");
    b = registerAccount(spawn("bob"), "bob");
    makeContacts(a, b);
    // Nothing else comes to write the statuses: the contact cards have settled.
    auto settled = [](const std::string& s) { return ClientDriver::numField(s, "events") == 0; };
    ASSERT_TRUE(a.driver->waitUntil("counters", settled, 30000));
    ASSERT_TRUE(b.driver->waitUntil("counters", settled, 30000));
    settledCommits(*a.driver, 1500);
    uint64_t item = sendText(a, b.address, "sent before the crash");
    ASSERT_NE(item, 0u);
    ASSERT_TRUE(waitMessageState(*a.driver, item, DELIVERED));
    a.driver->kill(SIGKILL);
    // The statuses had not reached the file; the text had, as QUEUED.
    EXPECT_EQ(countOnDisk(dbPath("alice"),
                          "SELECT message_state FROM messages WHERE item_id = " + std::to_string(int64_t(item))),
              QUEUED);

    respawn(*a.driver);
    a.driver->call("start 1 0");
    EXPECT_TRUE(waitMessageState(*a.driver, item, DELIVERED));
    // Sent again, stored once.
    EXPECT_EQ(dbInt(*b.driver, countMessages(item)), 1);
}

TEST_F(ClientEndToEnd, TheStatusesOfAReconnectShareACommitAndReachTheDiskOnTheirOwn)
{
    const int kCount = 40;
    const std::string texts = "FROM messages WHERE range = 3 AND message_type = 1";
    a = registerAccount(spawn("alice", defaultTimings() + " messages.laterWriteDelayMs=1500"), "alice");
    b = registerAccount(spawn("bob"), "bob");
    makeContacts(a, b);
    a.driver->call("quiet 1");
    b.driver->call("quiet 1");
    // The contact cards have gone before the receiver leaves.
    auto settled = [](const std::string& s) { return ClientDriver::numField(s, "events") == 0; };
    ASSERT_TRUE(a.driver->waitUntil("counters", settled, 30000));
    ASSERT_TRUE(b.driver->waitUntil("counters", settled, 30000));
    b.driver->call("stop_services");
    ASSERT_TRUE(b.driver->waitUntil(
        "connected", [](const std::string& s) { return s == "connected=0"; }, 20000));
    int deliveries = mRelay->stats().deliveries;
    ASSERT_EQ(a.driver->call("send_burst " + b.address + " " + std::to_string(kCount), 120000),
              "made=" + std::to_string(kCount));
    // Every text accepted by the service and held there for the receiver.
    ASSERT_TRUE(
        mRelay->waitFor([&](const TestServiceRelay::Stats& s) { return s.deliveries >= deliveries + kCount; }, 120000));
    ASSERT_TRUE(a.driver->waitUntil(
        "counters", [](const std::string& s) { return ClientDriver::numField(s, "events") == 0; }, 60000));
    const uint64_t before = settledCommits(*a.driver, 2500);
    // Accepted is on disk without anything else to go with.
    EXPECT_EQ(countOnDisk(dbPath("alice"), "SELECT COUNT(*) " + texts + " AND message_state = 2"), kCount);

    const std::string counters = a.driver->call("counters");
    const uint64_t statuses = ClientDriver::numField(counters, "status");
    const uint64_t received = ClientDriver::numField(counters, "received");
    b.driver->call("start 1 0");
    ASSERT_TRUE(a.driver->waitUntil(
        "counters", [&](const std::string& s) { return ClientDriver::numField(s, "status") >= statuses + kCount; },
        120000));
    bool onDisk = false;
    for (int i = 0; i < 300 && !onDisk; i++) {
        onDisk = countOnDisk(dbPath("alice"), "SELECT COUNT(*) " + texts + " AND message_state = 3") == kCount;
        if (!onDisk)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(onDisk);
    // Delivered as the reconnect brought them: one commit, two when the burst
    // outlasts the delay; a message that arrives meanwhile has its own.
    const uint64_t arrived = ClientDriver::numField(a.driver->call("counters"), "received") - received;
    EXPECT_LE(commitsOf(*a.driver) - before, 2u + arrived);
}

TEST_F(ClientEndToEnd, FileMessageTravelsThroughTheFileStore)
{
    attachFileStore();
    twoContacts();
    std::string path = mDir.file("report.bin");
    std::string content;
    std::mt19937 rng(7);
    for (int i = 0; i < 200000; i++)
        content.push_back(char(rng()));
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    size_t mark = b.driver->mark();
    uint64_t item =
        ClientDriver::numField(a.driver->call("send_file " + b.address + " " + ClientDriver::hex(path)), "item");
    ASSERT_NE(item, 0u);
    std::string done =
        b.driver->waitEvent({"transfer_finished", "item=" + std::to_string(item), "state=19"}, 60000, mark);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(readFile(ClientDriver::unhex(ClientDriver::field(done, "path"))), content);
    EXPECT_TRUE(mFileStore->isComplete(item));
}

TEST_F(ClientEndToEnd, FileMessageTravelsDirectlyBetweenTwoClients)
{
    a = registerAccount(spawn("alice"), "alice", true);
    b = registerAccount(spawn("bob"), "bob", true);
    makeContacts(a, b);
    std::string path = mDir.file("direct.bin");
    std::string content(150000, 'x');
    for (size_t i = 0; i < content.size(); i++)
        content[i] = char(i * 7);
    {
        std::ofstream out(path, std::ios::binary);
        out << content;
    }
    size_t mark = b.driver->mark();
    uint64_t item =
        ClientDriver::numField(a.driver->call("send_file " + b.address + " " + ClientDriver::hex(path)), "item");
    std::string done =
        b.driver->waitEvent({"transfer_finished", "item=" + std::to_string(item), "state=19"}, 60000, mark);
    ASSERT_FALSE(done.empty());
    EXPECT_EQ(readFile(ClientDriver::unhex(ClientDriver::field(done, "path"))), content);
    EXPECT_GT(mRelay->stats().relayAcks, 0);
}

// Local transfer switched off on either side: no direct path is offered or
// asked for, and the file travels through the file store.
TEST_F(ClientEndToEnd, WithLocalTransferOffOnEitherSideAFileTravelsThroughTheFileStore)
{
    attachFileStore();
    struct Case {
        bool senderLocal;
        bool receiverLocal;
    };
    const Case cases[] = {{false, true}, {true, false}};
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(round);
        const std::string n = std::to_string(round++);
        Account sender = registerAccount(spawn("sender" + n), "sender" + n, c.senderLocal);
        Account receiver = registerAccount(spawn("receiver" + n), "receiver" + n, c.receiverLocal);
        makeContacts(sender, receiver);
        EXPECT_EQ(sender.driver->call("local_server").find("running=1"), c.senderLocal ? 0u : std::string::npos);
        std::string path = mDir.file("store" + n + ".bin");
        std::string content(150000, 'x');
        for (size_t i = 0; i < content.size(); i++)
            content[i] = char(i * 13 + round);
        std::ofstream(path, std::ios::binary) << content;
        const int acks = mRelay->stats().relayAcks;
        const int confirmed = mFileStore->stats().downloadsConfirmed;
        size_t mark = receiver.driver->mark();
        uint64_t item = ClientDriver::numField(
            sender.driver->call("send_file " + receiver.address + " " + ClientDriver::hex(path)), "item");
        std::string done =
            receiver.driver->waitEvent({"transfer_finished", "item=" + std::to_string(item), "state=19"}, 60000, mark);
        ASSERT_FALSE(done.empty());
        EXPECT_EQ(readFile(ClientDriver::unhex(ClientDriver::field(done, "path"))), content);
        EXPECT_TRUE(mFileStore->isComplete(item));
        EXPECT_EQ(mRelay->stats().relayAcks, acks);
        EXPECT_GT(mFileStore->stats().downloadsConfirmed, confirmed);
    }
}

// Services started again with the other permission stop or start the local
// server; the program needs no restart for it.
TEST_F(ClientEndToEnd, TheLocalServerFollowsThePermissionTheServicesStartWith)
{
    a = registerAccount(spawn("alice"), "alice", true);
    auto serverRuns = [&](bool running) {
        return a.driver->waitUntil(
            "local_server", [&](const std::string& s) { return s.find(running ? "running=1" : "running=0") == 0; },
            20000);
    };
    ASSERT_TRUE(serverRuns(true));
    for (bool local : {false, true, false}) {
        SCOPED_TRACE(local);
        a.driver->call("stop_services");
        a.driver->call(std::string("start 1 ") + (local ? "1" : "0"));
        ASSERT_TRUE(waitConnected(*a.driver));
        EXPECT_TRUE(serverRuns(local));
    }
    std::string log = readFile(logOf("alice"));
    EXPECT_NE(log.find("TransferLocalServer: Stop."), std::string::npos);
}

// A database that takes no more pages stands for a full disk: the client says
// so, holds the delivery back, and says it is over once a store succeeds.
TEST_F(ClientEndToEnd, AFullDiskIsToldAndClearedByTheNextStore)
{
    twoContacts();
    size_t mark = b.driver->mark();
    const int pages = dbInt(*b.driver, "PRAGMA page_count;");
    ASSERT_GT(pages, 0);
    ASSERT_EQ(b.driver->call("db_exec PRAGMA max_page_count = " + std::to_string(pages) + ";"), "");
    const uint64_t item = sendText(a, b.address, std::string(7000, 'f'));
    ASSERT_NE(item, 0u);
    ASSERT_FALSE(b.driver->waitEvent({"storage_full full=1"}, 30000, mark).empty());
    EXPECT_EQ(dbInt(*b.driver, countMessages(item)), 0);
    EXPECT_EQ(mRelay->deliveredCount(b.clientId, item), 0);

    mark = b.driver->mark();
    ASSERT_EQ(b.driver->call("db_exec PRAGMA max_page_count = 1073741823;"), "");
    // The delivery that was held back comes again and is stored now.
    EXPECT_FALSE(b.driver->waitEvent({"received", "item=" + std::to_string(item)}, 60000, mark).empty());
    EXPECT_FALSE(b.driver->waitEvent({"storage_full full=0"}, 5000, mark).empty());
    EXPECT_EQ(dbInt(*b.driver, countMessages(item)), 1);
}

TEST_F(ClientEndToEnd, ADamagedDatabaseStopsTheStartAndNothingIsRefused)
{
    twoContacts();
    ASSERT_TRUE(a.driver->quit());
    ASSERT_TRUE(damageTable(dbPath("alice"), "contacts"));
    std::string before = readFile(dbPath("alice"));

    int nonces = mService->stats().connectNonces;
    int refused = mRelay->stats().refusedAcks;
    ASSERT_TRUE(a.driver->start(mConfigPath));
    a.driver->call(defaultTimings());
    std::string answer;
    EXPECT_FALSE(a.driver->tryCall("init " + dbPath("alice") + " " + transfersPath("alice"), &answer));
    EXPECT_NE(answer.find("init failed"), std::string::npos) << answer;
    // The program still asks for its services: nothing may start.
    a.driver->call("start 1 0");
    uint64_t item = sendText(b, a.address, "to a broken alice");
    ASSERT_NE(item, 0u);
    EXPECT_TRUE(waitMessageState(*b.driver, item, SEND));
    std::this_thread::sleep_for(std::chrono::milliseconds(2000)); // twenty watchdog seconds
    EXPECT_EQ(mService->stats().connectNonces, nonces);
    EXPECT_EQ(mRelay->stats().refusedAcks, refused);
    EXPECT_EQ(mRelay->deliveredCount(a.clientId, item), 0);
    ASSERT_TRUE(a.driver->quit());
    EXPECT_EQ(readFile(dbPath("alice")), before);
    std::string log = readFile(logOf("alice"));
    EXPECT_NE(log.find("TivenClientX: init failed ... could not read Database"), std::string::npos);
    EXPECT_NE(log.find("TivenClientX: startServices: client not initialised, nothing started"), std::string::npos);
}

namespace {
// The cycles a driver reported after an event mark: (state, wait in watchdog seconds).
std::vector<std::pair<int, int>> cyclesSince(ClientDriver& d, size_t from)
{
    std::vector<std::pair<int, int>> out;
    std::vector<std::string> events = d.events();
    for (size_t i = from; i < events.size(); i++)
        if (events[i].find("cycle ") == 0)
            out.emplace_back(int(ClientDriver::numField(events[i], "state")),
                             int(ClientDriver::numField(events[i], "wait")));
    return out;
}

bool containsRun(const std::vector<std::pair<int, int>>& cycles, int state, const std::vector<int>& waits)
{
    for (size_t i = 0; i + waits.size() <= cycles.size(); i++) {
        bool all = true;
        for (size_t k = 0; k < waits.size() && all; k++)
            all = cycles[i + k] == std::make_pair(state, waits[k]);
        if (all)
            return true;
    }
    return false;
}

size_t countIn(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}
} // namespace

TEST_F(ClientEndToEnd, WatchdogKicksForcesIdleAndRestartsAlongItsRules)
{
    // One watchdog second is 100 ms: online waits of 3 s are 300 ms, the
    // guard of forced reconnects is 400 ms. Idle after 1 s of heartbeats only.
    ClientDriver& d = spawn("watched", defaultTimings() + " transport.idleMs=1000");
    Account w = registerAccount(d, "watched");
    (void)w;
    d.call("watch_cycles");
    const std::string logPath = logOf("watched");
    const int kOnline = 2;
    struct Row {
        const char* name;
        std::function<void()> check;
    };
    const Row rows[] = {
        {"idle stretches the online waits",
         [&] {
             size_t mark = d.mark();
             EXPECT_TRUE(d.waitUntil(
                 "watchdog",
                 [&](const std::string&) {
                     return containsRun(cyclesSince(d, mark), kOnline, {4, 6, 9});
                 },
                 30000));
         }},
        {"a kick starts the back-off over from 3 s",
         [&] {
             size_t mark = d.mark();
             auto stretched = [&] {
                 for (const auto& c : cyclesSince(d, mark))
                     if (c.first == kOnline && c.second >= 13)
                         return true;
                 return false;
             };
             ASSERT_TRUE(d.waitUntil(
                 "watchdog", [&](const std::string&) { return stretched(); }, 30000));
             mark = d.mark();
             d.call("watchdog_op kick");
             ASSERT_TRUE(d.waitUntil(
                 "watchdog", [&](const std::string&) { return !cyclesSince(d, mark).empty(); }, 10000));
             EXPECT_EQ(cyclesSince(d, mark).front(), std::make_pair(kOnline, 4)) << "still idle: 3 s, one step on";
         }},
        {"a second forced reconnect within 4000 ms changes nothing",
         [&] {
             // Right after a cycle began (a kick wakes it): a forced reconnect
             // of a thread that sleeps a long back-off counts as dozed off.
             size_t mark = d.mark();
             d.call("watchdog_op kick");
             ASSERT_TRUE(d.waitUntil(
                 "watchdog", [&](const std::string&) { return !cyclesSince(d, mark).empty(); }, 10000));
             int connects = mService->stats().connects;
             size_t before = countIn(readFile(logPath), "Signaling force reconnect");
             std::string answer = d.call("watchdog_op force_reconnect_twice");
             EXPECT_EQ(ClientDriver::field(answer, "first"), "1");
             EXPECT_EQ(ClientDriver::field(answer, "second"), "1");
             EXPECT_TRUE(mService->waitFor([&](const TestService::Stats& s) { return s.connects > connects; }, 20000));
             EXPECT_TRUE(waitConnected(d));
             EXPECT_EQ(countIn(readFile(logPath), "Signaling force reconnect"), before + 1);
         }},
        {"a second start is refused",
         [&] { EXPECT_EQ(ClientDriver::field(d.call("watchdog_op start"), "result"), "0"); }},
        {"a watchdog that dozed off needs a restart",
         [&] {
             size_t mark = d.mark();
             d.call("watchdog_op stall 3000");
             ASSERT_FALSE(d.waitEvent({"stalling"}, 20000, mark).empty());
             // Its last cycle began more than its wait plus 3 s ago.
             std::this_thread::sleep_for(std::chrono::milliseconds(1500));
             EXPECT_EQ(ClientDriver::field(d.call("watchdog_op force_reconnect"), "result"), "0");
             EXPECT_NE(readFile(logPath).find("ConnectionWatchDog dozed off ... need restart!"), std::string::npos);
             // Restarted, it connects again.
             d.call("restart_connection");
             EXPECT_TRUE(waitConnected(d));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        row.check();
    }
    d.call("stop_services");
    EXPECT_TRUE(d.waitUntil(
        "watchdog",
        [&](const std::string&) { return readFile(logPath).find("WatchDog: LAN Shutdown 0") != std::string::npos; },
        10000));
}
