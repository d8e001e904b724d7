// The service connection against the test service on loopback: both
// handshakes with the real channel ciphers (libsodium on the other end), the
// device join, faults of the service, heartbeat and idle supervision, every
// client command as the service deciphers it, and server commands and events
// behind the cipher.
#include "ServiceTestSupport.h"
#include "TestService.h"

#include "config/BuildSettings.h"
#include "crypto/Crypto.h"
#include "service/ServiceCommand.h"
#include "service/ServiceSettings.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include "TempDir.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <regex>
#include <thread>

#include <poll.h>

using namespace ServiceCommand;
using namespace ServerEventType;

namespace {

std::vector<uint8_t> publicOf(const std::vector<uint8_t>& secret)
{
    std::vector<uint8_t> pub(32);
    crypto_scalarmult_base(pub.data(), secret.data());
    return pub;
}

// Short waits for the supervision tests: a rate of r seconds means r x 10 ms.
TivenClientTransportTCP::Timing shortTiming()
{
    TivenClientTransportTCP::Timing t;
    t.heartbeatUnitMs = 10;
    t.heartbeatGraceMs = 200;
    t.idleMs = 300;
    return t;
}

class ServiceConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_GE(sodium_init(), 0);
        BuildSettings::clear();
    }
    void TearDown() override { BuildSettings::clear(); }

    std::unique_ptr<TestService> startService(TestService::Config config = TestService::Config())
    {
        auto s = std::make_unique<TestService>(config);
        EXPECT_TRUE(s->start());
        s->configureClient();
        return s;
    }
};

} // namespace

TEST_F(ServiceConnectionTest, RegisterThenConnectWithTheStoredKeys)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("alice"));
    Profile& p = dev.profile;
    EXPECT_NE(p.getClientId(), 0u);
    EXPECT_NE(p.getUserId(), 0u);
    EXPECT_TRUE(std::regex_match(p.getAddress(), std::regex("alice\\*[0-9]{5}"))) << p.getAddress();
    EXPECT_FALSE(Crypto::isZeroKey(p.getUserSecretKey()));
    EXPECT_EQ(p.getTivenServerPublicKey(), service->accountPublicKey());

    TestService::Device d;
    ASSERT_TRUE(service->findDevice(p.getClientId(), d));
    EXPECT_EQ(d.userId, p.getUserId());
    EXPECT_EQ(d.address, p.getAddress());
    EXPECT_EQ(d.name, "test-device");
    EXPECT_EQ(d.clientType, 3);
    EXPECT_EQ(d.clientOs, 2);
    EXPECT_EQ(d.flag, 1);
    EXPECT_TRUE(d.extraData.empty());
    EXPECT_EQ(d.serviceClientPublicKey, publicOf(p.getTivenClientSecretKey()));
    EXPECT_EQ(d.clientPublicKey, publicOf(p.getClientSecretKey()));
    // The registration channel is confirmed once its acknowledgement passed.
    EXPECT_TRUE(dev.connection.isConnected());

    ASSERT_TRUE(dev.connectTo());
    EXPECT_TRUE(service->waitFor([](const TestService::Stats& s) { return s.heartbeatAnswers >= 1; }, 5000));
    TestService::Stats stats = service->stats();
    EXPECT_EQ(stats.registrations, 1);
    EXPECT_EQ(stats.connects, 1);
    EXPECT_EQ(stats.rejectedHandshakes, 0);
    EXPECT_EQ(stats.lastMaxHeartbeatRate, 0);
    EXPECT_EQ(dev.connection.getLocalAddress().toString(), "127.0.0.1");
    EXPECT_EQ(dev.connection.getPublicAddress().toString(), "127.0.0.1");
}

TEST_F(ServiceConnectionTest, DeviceRegisteredWithoutUserNameGetsNoAccount)
{
    auto service = startService();
    TestDevice dev;
    std::vector<uint8_t> userKey = dev.profile.getUserSecretKey();
    ASSERT_TRUE(dev.registerOn(""));
    EXPECT_NE(dev.profile.getClientId(), 0u);
    EXPECT_EQ(dev.profile.getUserId(), 0u);
    EXPECT_EQ(dev.profile.getAddress(), "");
    EXPECT_EQ(dev.profile.getUserSecretKey(), userKey);
}

TEST_F(ServiceConnectionTest, DeviceJoinHandsOverTheAccountSecret)
{
    auto service = startService();
    TestDevice owner, joining;
    ASSERT_TRUE(owner.registerOn("bob"));
    ASSERT_TRUE(owner.connectTo());
    ASSERT_TRUE(joining.registerOn(""));
    ASSERT_TRUE(joining.connectTo());

    owner.callback.joinRequestAnswer = [&](uint64_t clientId, const std::vector<uint8_t>& key) {
        std::vector<uint8_t> ephemeral, nonce, sealed;
        ASSERT_TRUE(
            TivenClientConnection::sealJoinUserSecret(key, owner.profile.getUserSecretKey(), ephemeral, nonce, sealed));
        EXPECT_TRUE(owner.connection.sendJoinUserResponse(clientId, ephemeral, nonce, sealed));
    };
    std::vector<uint8_t> received;
    uint64_t receivedUser = 0;
    joining.callback.joinResponseAnswer = [&](uint64_t userId, const std::vector<uint8_t>& ephemeral,
                                              const std::vector<uint8_t>& nonce, const std::vector<uint8_t>& sealed) {
        receivedUser = userId;
        EXPECT_TRUE(TivenClientConnection::openJoinUserSecret(joining.profile.getClientSecretKey(), ephemeral, nonce,
                                                              sealed, received));
    };
    std::vector<uint8_t> joiningKey;
    ASSERT_TRUE(joining.profile.getClientPublicKey(joiningKey));
    ASSERT_TRUE(joining.connection.sendJoinUserRequest(owner.profile.getAddress(), joiningKey));

    ASSERT_TRUE(owner.callback.waitFor("onJoinUserRequest", 5000));
    EXPECT_EQ(owner.callback.last("onJoinUserRequest"), "onJoinUserRequest " +
                                                            std::to_string(joining.profile.getClientId()) + " " +
                                                            hexOf(joiningKey) + " test-device 3 2");
    ASSERT_TRUE(joining.callback.waitFor("onJoinUserResponse", 5000));
    EXPECT_EQ(receivedUser, owner.profile.getUserId());
    EXPECT_EQ(received, owner.profile.getUserSecretKey());
}

TEST_F(ServiceConnectionTest, WrongServiceKeyNeverConfirms)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("carol"));

    // Another key under the same identifier: the client no longer talks to this service.
    std::vector<uint8_t> other(32);
    randombytes_buf(other.data(), other.size());
    BuildSettings::set(ServiceSettings::keySettingName(service->config().serviceId), hexOf(publicOf(other)));

    // Connect: the service cannot read the client id and closes.
    ASSERT_TRUE(dev.startConnect());
    ASSERT_TRUE(dev.callback.waitFor("onConnectionStateChanged", 5000));
    EXPECT_EQ(dev.callback.count("onConnectionStateChanged connected"), 0);
    EXPECT_FALSE(dev.connection.isConnected());
    EXPECT_TRUE(service->waitFor([](const TestService::Stats& s) { return s.rejectedHandshakes == 1; }, 5000));

    // Register: the answer is unreadable; nothing is taken from it, and the
    // silence supervision ends the attempt.
    TestDevice fresh;
    fresh.connection.setTiming(shortTiming());
    ASSERT_TRUE(fresh.startRegister("dave"));
    EXPECT_TRUE(waitUntil(
        [&] {
            fresh.connection.isConnected();
            return fresh.callback.count("onConnectionStateChanged") > 0;
        },
        5000));
    EXPECT_EQ(fresh.callback.count("onRegisterStartAck"), 0);
    EXPECT_TRUE(Crypto::isZeroKey(fresh.profile.getTivenServerPublicKey()));
    EXPECT_EQ(service->stats().registrations, 1);
}

TEST_F(ServiceConnectionTest, WrongCheckTextEndsTheAttempt)
{
    struct Case {
        TestService::Fault fault;
        bool registering;
        const char* log;
    };
    const Case cases[] = {
        {TestService::Fault::WrongConnectCheck, false, "Connect Signature NOT valid!"},
        {TestService::Fault::WrongRegisterStartCheck, true, "Register Start Signature NOT valid!"},
        {TestService::Fault::WrongRegisterCheck, true, "Register Signature NOT valid!"},
    };
    auto service = startService();
    TestDevice registered;
    ASSERT_TRUE(registered.registerOn("erin"));
    for (const Case& c : cases) {
        LogCapture log;
        service->setFault(c.fault);
        TestDevice fresh;
        TestDevice& dev = c.registering ? fresh : registered;
        ASSERT_TRUE(c.registering ? dev.startRegister("frank") : dev.startConnect());
        ASSERT_TRUE(dev.callback.waitFor("onConnectionStateChanged", 5000)) << c.log;
        EXPECT_TRUE(log.contains(c.log));
        EXPECT_FALSE(dev.connection.isConnected());
        EXPECT_EQ(dev.callback.count("onConnectionStateChanged connected"), 0);
        EXPECT_EQ(dev.callback.count("onRegisterAck"), 0);
    }
}

TEST_F(ServiceConnectionTest, ServiceClosingMidHandshake)
{
    auto service = startService();
    TestDevice registered;
    ASSERT_TRUE(registered.registerOn("gina"));
    for (auto fault : {TestService::Fault::CloseAfterConnectNonce, TestService::Fault::CloseAfterConnect,
                       TestService::Fault::CloseAfterRegisterStart}) {
        service->setFault(fault);
        TestDevice fresh;
        bool registering = fault == TestService::Fault::CloseAfterRegisterStart;
        TestDevice& dev = registering ? fresh : registered;
        ASSERT_TRUE(registering ? dev.startRegister("hal") : dev.startConnect());
        ASSERT_TRUE(dev.callback.waitFor("onConnectionStateChanged", 5000));
        EXPECT_EQ(dev.callback.count("onConnectionStateChanged connected"), 0);
        EXPECT_FALSE(dev.connection.isConnected());
    }
}

TEST_F(ServiceConnectionTest, RefusedConnectReportsTheError)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("ivy"));
    service->setFault(TestService::Fault::ConnectNak, 7);
    LogCapture log;
    ASSERT_TRUE(dev.startConnect());
    ASSERT_TRUE(dev.callback.waitFor("onConnectionError", 5000));
    EXPECT_EQ(dev.callback.last("onConnectionError"), "onConnectionError 7");
    EXPECT_TRUE(log.contains("CONNECT NAK, Error: 7"));
    EXPECT_FALSE(dev.connection.isConnected());
}

TEST_F(ServiceConnectionTest, HeartbeatLossAfterRatePlusGrace)
{
    TestService::Config config;
    config.heartbeatRate = 30; // 300 ms with the short timing, plus 200 ms
    auto service = startService(config);
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("jay"));
    dev.connection.setTiming(shortTiming());
    service->setFault(TestService::Fault::SilentAfterConnect);
    LogCapture log;
    ASSERT_TRUE(dev.connectTo());
    auto connected = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_TRUE(dev.connection.isConnected());
    EXPECT_TRUE(waitUntil([&] { return !dev.connection.isConnected(); }, 3000));
    auto lost = std::chrono::steady_clock::now() - connected;
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(lost).count(), 450);
    EXPECT_TRUE(log.contains("TivenClientTransportTCP: Heartbeat timeout: "));
    EXPECT_TRUE(dev.callback.waitFor("onConnectionStateChanged down", 3000));
}

TEST_F(ServiceConnectionTest, HeartbeatsKeepTheConnectionAndAreAnswered)
{
    TestService::Config config;
    config.heartbeatRate = 1; // 10 ms + 200 ms of silence allowed
    config.heartbeatIntervalMs = 40;
    auto service = startService(config);
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("kim"));
    dev.connection.setTiming(shortTiming());
    ASSERT_TRUE(dev.connectTo());
    for (int i = 0; i < 20; i++) {
        EXPECT_TRUE(dev.connection.isConnected()) << i;
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    EXPECT_GE(service->stats().heartbeatAnswers, 10);
}

TEST_F(ServiceConnectionTest, IdleWhenOnlyHeartbeatsFlow)
{
    TestService::Config config;
    config.heartbeatRate = 10;
    config.heartbeatIntervalMs = 40;
    config.newClientVersion = 999;
    auto service = startService(config);
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("lee"));
    dev.connection.setTiming(shortTiming());
    ASSERT_TRUE(dev.connectTo());
    EXPECT_FALSE(dev.connection.testIdle());
    EXPECT_TRUE(waitUntil([&] { return dev.connection.testIdle(); }, 3000));
    EXPECT_TRUE(dev.connection.isConnected());

    // An own command makes it busy; so does a command from the service (the
    // version announcement that answers it).
    ASSERT_TRUE(dev.connection.sendVersion(3, 913));
    ASSERT_TRUE(dev.callback.waitFor("onNewClientVersion 999", 3000));
    EXPECT_FALSE(dev.connection.testIdle());
    EXPECT_TRUE(waitUntil([&] { return dev.connection.testIdle(); }, 3000));
    ASSERT_TRUE(service->queueCommand(dev.profile.getClientId(), CMD_SERVER_NEW_CLIENT_VERSION, unhex("000003e8")));
    ASSERT_TRUE(dev.callback.waitFor("onNewClientVersion 1000", 3000));
    EXPECT_FALSE(dev.connection.testIdle());
}

TEST_F(ServiceConnectionTest, LargestHeartbeatRateSeenTwiceGoesIntoTheNextConnect)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("max"));
    ASSERT_TRUE(dev.connectTo());
    LogCapture log;
    uint64_t id = dev.profile.getClientId();
    ASSERT_TRUE(service->queueCommand(id, CMD_SERVER_HEARTBEAT, unhex("0019")));
    ASSERT_TRUE(service->queueCommand(id, CMD_SERVER_HEARTBEAT, unhex("0019")));
    ASSERT_TRUE(log.waitFor("Locked in MaxHeartbeatRate: 25", 3000));
    ASSERT_TRUE(dev.connectTo());
    EXPECT_TRUE(service->waitFor([](const TestService::Stats& s) { return s.connects == 2; }, 3000));
    EXPECT_EQ(service->stats().lastMaxHeartbeatRate, 25);
}

TEST_F(ServiceConnectionTest, EveryClientCommandAsTheServiceReadsIt)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("nia"));
    ASSERT_TRUE(dev.connectTo());
    TivenClientConnection& c = dev.connection;
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    const std::string local = "7f000001"
                              "0bd6";
    struct Case {
        std::function<bool()> send;
        uint32_t id;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {[&] {
             return c.sendMessage(3, 0x1122334455667788ULL, 0x99, 0x1234, {0xaa, 0xbb});
         },
         CMD_CLIENT_SEND_MESSAGE,
         "03"
         "1122334455667788" +
             u64hex(0x99) + u64hex(0x1234) +
             "0002"
             "aabb"},
        {[&] { return c.sendMessage(1, 0, 5, 6, {}); }, CMD_CLIENT_SEND_MESSAGE,
         "01" + u64hex(0) + u64hex(5) + u64hex(6) + "0000"},
        {[&] { return c.sendRelayRequest(7, 0x130); }, CMD_CLIENT_RELAY_REQUEST, u64hex(7) + "0130" + local + local},
        {[&] { return c.sendRelayRequest(7, 0x20); }, CMD_CLIENT_RELAY_REQUEST, u64hex(7) + "0020" + local},
        {[&] {
             return c.sendRelayAck(8, 0x1110, {1, 2});
         },
         CMD_CLIENT_RELAY_ACK,
         u64hex(8) + "1110" + local + local +
             "0002"
             "0102"},
        {[&] { return c.sendRelayAck(8, 0x1100, {}); }, CMD_CLIENT_RELAY_ACK, u64hex(8) + "1100" + local + "0000"},
        {[&] { return c.sendRelayAck(8, 0x1000, {9}); }, CMD_CLIENT_RELAY_ACK, u64hex(8) + "1000" + local},
        {[&] { return c.sendRelayNak(9, 2); }, CMD_CLIENT_RELAY_NAK, u64hex(9) + "02"},
        {[&] { return c.sendMessageDelivered(4, 10, 11, true); }, CMD_CLIENT_MESSAGE_DELIVERED,
         "04" + u64hex(10) + u64hex(11) + "01"},
        {[&] { return c.sendMessageDelivered(3, 10, 11, false); }, CMD_CLIENT_MESSAGE_DELIVERED,
         "03" + u64hex(10) + u64hex(11) + "00"},
        {[&] { return c.sendMessageRead(2, 10, 11); }, CMD_CLIENT_MESSAGE_READ, "02" + u64hex(10) + u64hex(11)},
        {[&] {
             return c.sendEvent(7, 12, 13, {0xde, 0xad});
         },
         CMD_CLIENT_EVENT, "07" + u64hex(12) + u64hex(13) + "dead"},
        {[&] { return c.sendEvent(4, 12, 13, {}); }, CMD_CLIENT_EVENT, "04" + u64hex(12) + u64hex(13)},
        {[&] { return c.sendEventAck(7, 12, 13, true); }, CMD_CLIENT_EVENT_ACK, "07" + u64hex(12) + u64hex(13) + "01"},
        {[&] { return c.sendEventAck(5, 12, 13, false); }, CMD_CLIENT_EVENT_ACK, "05" + u64hex(12) + u64hex(13) + "00"},
        {[&] { return c.sendTransferItem(1, 2, 3, 4, true); }, CMD_CLIENT_TRANSFER_ITEM,
         u64hex(1) + u64hex(2) + "03" + u64hex(4) + "01"},
        {[&] { return c.sendTransferItemStatus(1, 2, true, false); }, CMD_CLIENT_TRANSFER_ITEM_STATUS,
         u64hex(1) + u64hex(2) + "0100"},
        {[&] { return c.sendJoinUserRequest("a*12345", unhex(key)); }, CMD_CLIENT_JOIN_USER_REQUEST,
         text("a*12345") + key},
        {[&] { return c.sendJoinUserResponse(5, unhex(key), unhex("a0a1a2a3a4a5a6a7"), unhex(key)); },
         CMD_CLIENT_JOIN_USER_RESPONSE, u64hex(5) + key + "a0a1a2a3a4a5a6a7" + key},
        {[&] { return c.sendVersion(3, 913); }, CMD_CLIENT_VERSION,
         "03"
         "00000391"},
        {[&] { return c.sendDisconnect(); }, CMD_CLIENT_DISCONNECT, ""},
    };
    for (const Case& k : cases)
        ASSERT_TRUE(k.send()) << k.payload;
    ASSERT_TRUE(service->waitFor([](const TestService::Stats& s) { return s.disconnects == 1; }, 5000));
    std::vector<TestService::Stats::Received> got;
    for (auto& r : service->stats().received)
        if (r.commandId != CMD_CLIENT_HEARTBEAT)
            got.push_back(r);
    ASSERT_EQ(got.size(), cases.size());
    for (size_t i = 0; i < cases.size(); i++) {
        EXPECT_EQ(got[i].commandId, cases[i].id) << i;
        EXPECT_EQ(hexOf(got[i].payload), cases[i].payload) << i;
    }
    EXPECT_EQ(service->stats().rejectedHandshakes, 0);
}

TEST_F(ServiceConnectionTest, ServerEventsAreDispatchedAndAcknowledged)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("oli"));
    ASSERT_TRUE(dev.connectTo());
    uint64_t own = dev.profile.getClientId();
    const std::string key = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
    struct Case {
        uint8_t type;
        std::string fields;
        std::string expected; // empty: no report
        int notHandled;
    };
    const std::vector<Case> cases = {
        {EVENT_CLIENT_USER_DETACH, u64hex(own) + "01", "onClientDetach 1", 0},
        {EVENT_CLIENT_USER_DETACH, u64hex(own + 1) + "01", "", 1},
        {EVENT_USER_CLIENTS_UPDATE,
         "0002" + u64hex(21) + text("pc") + key + "0302" + u64hex(22) + text("") + key + "0001",
         "onUserClientsUpdate 2 [21 pc " + key + " 3 2 50] [22  " + key + " 0 1 50]", 0},
        {EVENT_USER_CLIENTS_UPDATE, "8000", "onUserClientsUpdate 0", 0},
        {EVENT_CONTACT_REQUEST, text("pat*11111") + key + text("Pat"), "onContactRequest pat*11111 @ " + key + " Pat",
         0},
        {EVENT_CONTACT_REQUEST_ACK, u64hex(555) + text("pat*11111") + key + text("Pat"),
         "onContactRequestAck pat*11111 @ " + key + " Pat 555", 0},
        {EVENT_GROUP_INVITE, u64hex(31) + "01" + text("Team") + text("pat*11111"),
         "onGroupInvitation 31 Team 1 pat*11111", 0},
        {EVENT_GROUP_JOIN, u64hex(31) + key + "a0a1a2a3a4a5a6a7" + key,
         "onGroupJoin 31 " + key + " a0a1a2a3a4a5a6a7 " + key, 0},
        {EVENT_GROUP_LEAVE, u64hex(31), "onGroupLeave 31", 0},
        {EVENT_GROUP_MEMBERS_UPDATE, u64hex(31) + "01" + text("pat*11111") + u64hex(77) + "32" + key,
         "onGroupUpdateMembers 31 1 [pat*11111 77 50 " + key + "]", 0},
        {EVENT_GROUP_INVITE_ACK, u64hex(31) + text("quin*22222") + key, "onGroupInvitationAck 31 @ quin*22222 " + key,
         0},
        {9, "", "", 1},
        {EVENT_CONTACT_REQUEST, text("pat*11111") + key, "", 1}, // the name is missing
    };
    LogCapture log;
    uint64_t eventId = 1000;
    for (const Case& c : cases) {
        eventId++;
        dev.callback.clear();
        ASSERT_TRUE(service->queueEvent(own, c.type, eventId, 424242, unhex(c.fields)));
        ASSERT_TRUE(waitUntil([&] { return service->eventAckFlag(own, c.type, eventId) != -1; }, 3000)) << c.expected;
        EXPECT_EQ(service->eventAckFlag(own, c.type, eventId), c.notHandled) << int(c.type) << " " << c.expected;
        std::string expected = c.expected;
        size_t at = expected.find('@');
        if (at != std::string::npos)
            expected.replace(at, 1, std::to_string(eventId));
        std::vector<std::string> events = dev.callback.events();
        if (expected.empty()) {
            EXPECT_TRUE(events.empty()) << int(c.type);
        } else {
            ASSERT_EQ(events.size(), 1u) << expected;
            EXPECT_EQ(events[0], expected);
        }
    }
    EXPECT_TRUE(log.contains("Detach: invalid ClientId!"));
    EXPECT_TRUE(log.contains("CMD_SERVER_EVENT - unknown event!"));
    EXPECT_TRUE(log.contains("- Client: 21 - pc"));

    // A group the client refuses to leave is acknowledged as not handled.
    dev.callback.groupLeaveAnswer = false;
    ASSERT_TRUE(service->queueEvent(own, EVENT_GROUP_LEAVE, 2000, 1, unhex(u64hex(32))));
    ASSERT_TRUE(waitUntil([&] { return service->eventAckFlag(own, EVENT_GROUP_LEAVE, 2000) != -1; }, 3000));
    EXPECT_EQ(service->eventAckFlag(own, EVENT_GROUP_LEAVE, 2000), 1);
    EXPECT_TRUE(dev.connection.isConnected());
}

TEST_F(ServiceConnectionTest, ServerCommandsBehindTheCipher)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("pia"));
    ASSERT_TRUE(dev.connectTo());
    uint64_t own = dev.profile.getClientId();
    ASSERT_TRUE(service->queueCommand(own, CMD_SERVER_DELIVER_MESSAGE,
                                      unhex("03" + u64hex(7) + u64hex(0) + u64hex(9) + u64hex(11) +
                                            "00"
                                            "0003"
                                            "010203")));
    ASSERT_TRUE(service->queueCommand(own, CMD_SERVER_MESSAGE_STATUS, unhex("03" + u64hex(7) + u64hex(9) + "03")));
    // Truncated: dropped, the connection stays.
    ASSERT_TRUE(service->queueCommand(own, CMD_SERVER_MESSAGE_STATUS, unhex("03" + u64hex(7))));
    ASSERT_TRUE(service->queueCommand(own, CMD_SERVER_REGISTRATION_UPDATE_REQUEST, {}));
    ASSERT_TRUE(dev.callback.waitFor("onRegistrationUpdateRequest", 3000));
    std::vector<std::string> events;
    for (auto& e : dev.callback.events())
        if (e.compare(0, 24, "onConnectionStateChanged") != 0)
            events.push_back(e);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0], "onDeliverMessage 3 0 7 9 11 0 010203");
    EXPECT_EQ(events[1], "onMessageStatus 3 7 9 3");
    EXPECT_EQ(events[2], "onRegistrationUpdateRequest");
    EXPECT_TRUE(dev.connection.isConnected());
}

TEST_F(ServiceConnectionTest, UnknownCommandEndsTheConnection)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("quin"));
    ASSERT_TRUE(dev.connectTo());
    LogCapture log;
    ASSERT_TRUE(service->queueCommand(dev.profile.getClientId(), 4, {}));
    ASSERT_TRUE(dev.callback.waitFor("onConnectionStateChanged down", 3000));
    EXPECT_TRUE(log.contains("Unknown Command!"));
    EXPECT_TRUE(log.contains("TivenClientTransportTCP: CONNECTION ERROR"));
    EXPECT_FALSE(dev.connection.isConnected());
}

// A protocol error thrown while a packet is parsed ends the connection, and the
// end is still reported.
TEST_F(ServiceConnectionTest, OverlongStringEndsTheConnectionAndIsReported)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("rae"));
    ASSERT_TRUE(dev.connectTo());
    LogCapture log;
    std::vector<uint8_t> payload = unhex(u64hex(5) + std::string(64, '0') + "0401");
    payload.insert(payload.end(), 1025, 'x');
    payload.resize(payload.size() + 8, 0);
    ASSERT_TRUE(service->queueCommand(dev.profile.getClientId(), CMD_SERVER_CLIENT_JOIN_USER_REQUEST, payload));
    ASSERT_TRUE(dev.callback.waitFor("onConnectionStateChanged down", 3000));
    EXPECT_TRUE(log.contains("TivenClientTransportTCP: run() Exception: TypedBinaryStream: String overflow! "));
    EXPECT_TRUE(log.waitFor("TivenClientTransportTCP Thread exited.", 3000));
    EXPECT_EQ(dev.callback.count("onJoinUserRequest"), 0);
}

TEST_F(ServiceConnectionTest, StartAndStopFromAnotherThreadRepeatedly)
{
    TestService::Config config;
    config.heartbeatIntervalMs = 5;
    auto service = startService(config);
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("sam"));
    for (int i = 0; i < 10; i++) {
        ASSERT_TRUE(dev.connectTo()) << i;
        dev.connection.stop();
        EXPECT_FALSE(dev.connection.isConnected());
        // Stopped while the connect is still under way.
        dev.startConnect();
        dev.connection.stop();
    }
    EXPECT_TRUE(dev.connectTo());
}

TEST_F(ServiceConnectionTest, DisconnectQueuedRightBeforeAStopReachesTheService)
{
    // The client's disconnect: queue the command, then stop at once. The stop
    // lets the queued command leave before the socket closes.
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("dee"));
    for (int i = 1; i <= 5; i++) {
        ASSERT_TRUE(dev.connectTo()) << i;
        ASSERT_TRUE(dev.connection.sendDisconnect()) << i;
        dev.connection.stop();
        EXPECT_TRUE(service->waitFor([&](const TestService::Stats& s) { return s.disconnects >= i; }, 5000))
            << "disconnect " << i << " never arrived";
    }
    EXPECT_EQ(service->stats().disconnects, 5);
}

TEST_F(ServiceConnectionTest, StopFromInsideAHandler)
{
    TestService::Config config;
    config.newClientVersion = 2000;
    auto service = startService(config);
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("tom"));
    ASSERT_TRUE(dev.connectTo());
    LogCapture log;
    bool restartRefused = false;
    dev.callback.setHook([&](const std::string& line) {
        if (line.compare(0, 18, "onNewClientVersion") == 0) {
            dev.connection.stop();
            restartRefused = !dev.connection.start(&dev.profile, "127.0.0.1", nullptr);
        }
    });
    ASSERT_TRUE(dev.connection.sendVersion(3, 913));
    ASSERT_TRUE(dev.callback.waitFor("onConnectionStateChanged down", 3000));
    EXPECT_TRUE(log.contains("TivenClientTransportTCP: wants to stop itself"));
    EXPECT_TRUE(restartRefused);
    EXPECT_FALSE(dev.connection.isConnected());
    dev.callback.setHook(nullptr);
    EXPECT_TRUE(dev.connectTo());
}

TEST_F(ServiceConnectionTest, StopInsideAHandlerWhileAnotherThreadRestarts)
{
    // A handler stops the connection while another thread is inside start,
    // which waits for this very transport thread to end.
    TestService::Config config;
    config.newClientVersion = 2000;
    auto service = startService(config);
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("ted"));
    ASSERT_TRUE(dev.connectTo());
    std::atomic<bool> inHandler{false};
    dev.callback.setHook([&](const std::string& line) {
        if (line.compare(0, 18, "onNewClientVersion") != 0)
            return;
        inHandler = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        dev.connection.stop();
    });
    ASSERT_TRUE(dev.connection.sendVersion(3, 913));
    ASSERT_TRUE(waitUntil([&] { return inHandler.load(); }, 5000));
    auto restarted = std::async(std::launch::async, [&] { return dev.startConnect(); });
    if (restarted.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "start and the handler's stop wait for each other";
        std::fprintf(stderr, "StopInsideAHandlerWhileAnotherThreadRestarts: hung, giving up\n");
        std::fflush(stderr);
        std::_Exit(1);
    }
    EXPECT_TRUE(restarted.get());
    dev.callback.setHook(nullptr);
    EXPECT_TRUE(dev.connectTo());
}

TEST_F(ServiceConnectionTest, EventQueuedWhileOfflineIsDeliveredOnConnect)
{
    auto service = startService();
    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("una"));
    dev.connection.stop();
    uint64_t own = dev.profile.getClientId();
    ASSERT_TRUE(service->queueEvent(own, EVENT_GROUP_LEAVE, 77, 1, unhex(u64hex(31))));
    TestService::Device d;
    ASSERT_TRUE(service->findDevice(own, d));
    EXPECT_EQ(d.queued, 1u);
    ASSERT_TRUE(dev.connectTo());
    ASSERT_TRUE(waitUntil([&] { return service->eventAckFlag(own, EVENT_GROUP_LEAVE, 77) == 0; }, 3000));
    EXPECT_TRUE(waitUntil([&] { return service->findDevice(own, d) && d.queued == 0; }, 3000));
    EXPECT_EQ(dev.callback.count("onGroupLeave 31"), 1);
}

// The stand-alone program: its configuration file points a client at it.
TEST_F(ServiceConnectionTest, ServiceProgramWithItsConfigurationFile)
{
    TempDir dir;
    std::string config = dir.file("service.conf");
    std::string out = dir.file("stdout");
    std::string command = std::string(ORV_TEST_SERVICE_MAIN) + " --config " + config + " > " + out;
    FILE* program = popen(command.c_str(), "w");
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(waitUntil(
        [&] {
            std::ifstream in(out);
            std::string port;
            return bool(std::getline(in, port)) && !port.empty();
        },
        10000));
    BuildSettings::loadFile(config);
    TestDevice dev;
    EXPECT_TRUE(dev.registerOn("vic"));
    EXPECT_TRUE(dev.connectTo());
    dev.connection.stop();
    EXPECT_EQ(pclose(program), 0);
    BuildSettings::loadFile("");
}

TEST_F(ServiceConnectionTest, TransportStartAndStopRules)
{
    struct NoCallback : TivenClientTransportTCP::Callback {
        void onStateChanged() override {}
        bool onCommand(uint32_t, uint16_t, TypedBinaryStream&) override { return true; }
    } cb;
    LogCapture log;
    // A proxy without a host cannot even start.
    ProxySettings proxy;
    proxy.mode = ProxyMode::Socks5;
    auto broken = std::make_shared<TivenClientTransportTCP>("127.0.0.1", &cb, &proxy);
    CmdPacketQueue queue(TivenClientConnection::kQueueCapacity);
    EXPECT_FALSE(broken->start(&queue));
    EXPECT_FALSE(broken->isConnected());
    EXPECT_FALSE(broken->start(&queue));
    EXPECT_TRUE(log.contains("TivenClientTransportTCP: Error, not in stopped state!"));
    broken->stop();
    EXPECT_EQ(broken->getState(), TivenClientTransportTCP::STOPPED);
    broken->stop();
    EXPECT_TRUE(log.contains("TivenClientTransportTCP: already stopped."));
}

// When the transport's thread ends on a protocol error the socket closes with
// it: the service sees the connection end without waiting for a stop.
TEST_F(ServiceConnectionTest, ProtocolErrorClosesTheSocketWhenTheThreadEnds)
{
    enum Fault { REFUSED, OVERLONG_STRING };
    const struct {
        const char* name;
        Fault fault;
    } cases[] = {{"a command the client refuses", REFUSED}, {"a string longer than its limit", OVERLONG_STRING}};
    // Command 3 with a string of 1025 bytes announced, where 16 are allowed.
    const std::vector<uint8_t> packet = {0, 0, 0, 3, 0, 4, 0x04, 0x01, 'x', 'x'};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        struct FaultyCallback : TivenClientTransportTCP::Callback {
            Fault fault;
            explicit FaultyCallback(Fault f) : fault(f) {}
            void onStateChanged() override {}
            bool onCommand(uint32_t, uint16_t, TypedBinaryStream& stream) override
            {
                if (fault == REFUSED)
                    return false;
                stream.readString(16);
                return true;
            }
        } cb(c.fault);
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(
            io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        BuildSettings::set(ServiceSettings::kServicePort, std::to_string(acceptor.local_endpoint().port()));
        std::atomic<bool> ended{false};
        std::thread server([&] {
            boost::asio::ip::tcp::socket socket(io);
            acceptor.accept(socket);
            boost::system::error_code ec;
            boost::asio::write(socket, boost::asio::buffer(packet), ec);
            // Reads until the client's end closes, for at most ten seconds.
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!ec && std::chrono::steady_clock::now() < deadline) {
                pollfd fd{socket.native_handle(), POLLIN, 0};
                if (::poll(&fd, 1, 100) <= 0)
                    continue;
                uint8_t buffer[256];
                socket.read_some(boost::asio::buffer(buffer), ec);
            }
            ended = ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset;
        });
        CmdPacketQueue queue(TivenClientConnection::kQueueCapacity);
        auto transport = std::make_shared<TivenClientTransportTCP>("127.0.0.1", &cb, nullptr);
        ASSERT_TRUE(transport->start(&queue));
        server.join();
        EXPECT_TRUE(ended);
        EXPECT_NE(transport->getState(), TivenClientTransportTCP::STOPPED);
        transport->stop();
    }
}

TEST_F(ServiceConnectionTest, LivenessCountsCompletePacketsNotBytes)
{
    // A raw server on loopback that sends what each case names, in slices, for
    // as long as the case runs.
    struct Case {
        const char* name;
        std::vector<uint8_t> opening; // sent once after the accept
        std::vector<uint8_t> slice; // then sent every 40 ms
        bool alive;
    };
    const std::vector<uint8_t> heartbeat = {0, 0, 0, 3, 0, 2, 0, 10};
    const std::vector<uint8_t> stalledHeader = {0, 0, 0, 7, 0xea, 0x60}; // 60000 bytes announced
    std::vector<uint8_t> heartbeatThenStall = heartbeat;
    heartbeatThenStall.insert(heartbeatThenStall.end(), stalledHeader.begin(), stalledHeader.end());
    const Case cases[] = {
        {"complete heartbeats", heartbeat, heartbeat, true},
        {"a stalled frame fed one byte at a time", stalledHeader, {0x55}, false},
        {"heartbeats behind a frame that never completes", heartbeatThenStall, heartbeat, false},
    };
    struct NoCallback : TivenClientTransportTCP::Callback {
        void onStateChanged() override {}
        bool onCommand(uint32_t, uint16_t length, TypedBinaryStream& stream) override
        {
            stream.skip(length);
            return true;
        }
    } cb;
    TivenClientTransportTCP::Timing timing;
    timing.heartbeatUnitMs = 10; // the default rate of 10: 100 ms
    timing.heartbeatGraceMs = 1000; // plus a second of silence
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor acceptor(
            io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
        BuildSettings::set(ServiceSettings::kServicePort, std::to_string(acceptor.local_endpoint().port()));
        std::atomic<bool> done{false};
        std::thread server([&] {
            boost::asio::ip::tcp::socket socket(io);
            acceptor.accept(socket);
            boost::system::error_code ec;
            boost::asio::write(socket, boost::asio::buffer(c.opening), ec);
            while (!done && !ec) {
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
                boost::asio::write(socket, boost::asio::buffer(c.slice), ec);
            }
        });
        CmdPacketQueue queue(TivenClientConnection::kQueueCapacity);
        auto transport = std::make_shared<TivenClientTransportTCP>("127.0.0.1", &cb, nullptr, timing);
        ASSERT_TRUE(transport->start(&queue));
        ASSERT_TRUE(waitUntil([&] { return transport->getState() == TivenClientTransportTCP::CONNECTED; }, 5000));
        if (c.alive) {
            for (int i = 0; i < 50; i++) {
                EXPECT_TRUE(transport->isConnected()) << i;
                std::this_thread::sleep_for(std::chrono::milliseconds(40));
            }
        } else {
            EXPECT_TRUE(waitUntil([&] { return !transport->isConnected(); }, 10000));
        }
        done = true;
        transport->stop();
        server.join();
    }
}
