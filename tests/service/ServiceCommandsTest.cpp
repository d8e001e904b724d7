// Server commands parsed from their payload bytes, the handshake
// acknowledgements, the heartbeat rate lock, the settings of the service, and
// the device-join secret against libsodium.
#include "ServiceTestSupport.h"

#include "config/BuildSettings.h"
#include "service/ServiceCommand.h"
#include "service/ServiceSettings.h"
#include "stores/ServerTime.h"
#include "util/Clock.h"

#include <boost/asio.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <utility>

using namespace ServiceCommand;

namespace {

const std::string kKey = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
const std::string kNonce = "a0a1a2a3a4a5a6a7";

// A port on 127.0.0.1 that nobody listens on.
uint16_t closedPort()
{
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

class ServiceCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        BuildSettings::clear();
        BuildSettings::set(ServiceSettings::kServiceHost1, "127.0.0.1");
        BuildSettings::set(ServiceSettings::kServicePort, std::to_string(closedPort()));
        BuildSettings::set(ServiceSettings::kConnectCheck, "CheckConnec");
        BuildSettings::set(ServiceSettings::kRegisterStartCheck, "CheckRegisterSta");
        BuildSettings::set(ServiceSettings::kRegisterCheck, "CheckRegisterDo");
        callback.connection = &connection;
        connection.setCallback(&callback);
        // The connect is refused at once; the connection keeps the profile.
        connection.start(&profile, "127.0.0.1", nullptr);
        ASSERT_TRUE(callback.waitFor("onConnectionStateChanged", 5000));
        callback.clear();
    }
    void TearDown() override
    {
        connection.stop();
        BuildSettings::clear();
    }

    Profile profile;
    RecordingCallback callback;
    TivenClientConnection connection;
};

struct CommandCase {
    uint32_t id;
    std::string payload;
    std::string expected;
};

std::vector<CommandCase> commandCases()
{
    const std::string id8 = u64hex(0x0102030405060708ULL);
    const std::string key32 = kKey;
    return {
        {CMD_SERVER_DELIVER_MESSAGE, "03" + u64hex(7) + u64hex(5) + u64hex(9) + u64hex(11) + "01" + "0002" + "aabb",
         "onDeliverMessage 3 5 7 9 11 1 aabb"},
        {CMD_SERVER_DELIVER_MESSAGE, "01" + u64hex(7) + u64hex(0) + u64hex(9) + u64hex(11) + "00" + "0000",
         "onDeliverMessage 1 0 7 9 11 0 "},
        {CMD_SERVER_RELAY_ACK, id8 + "1110" + "c0a80102" + "0bd6" + "7f000001" + "0bd6" + "0003" + "010203",
         "onRelayAck 72623859790382856 4368 010203"},
        {CMD_SERVER_RELAY_ACK, id8 + "0000" + "c0a80102" + "0bd6", "onRelayAck 72623859790382856 0 "},
        {CMD_SERVER_RELAY_REQUEST, u64hex(42) + id8 + "0030" + "c0a80102" + "0bd6" + "7f000001" + "0bd6",
         "onRelayRequest 42 72623859790382856 192.168.1.2 48"},
        {CMD_SERVER_CONNECT_NAK, "05", "onConnectionError 5"},
        {CMD_SERVER_RELAY_NAK, id8 + "02", "onRelayNak 72623859790382856 2"},
        {CMD_SERVER_MESSAGE_STATUS, "03" + u64hex(77) + u64hex(88) + "02", "onMessageStatus 3 77 88 2"},
        {CMD_SERVER_MESSAGE_SENT, "02" + u64hex(77) + u64hex(88) + u64hex(99) + "0001" + "ff",
         "onMessageSent 2 77 88 99 ff"},
        {CMD_SERVER_EVENT_ACK, "07" + u64hex(1234) + "02" + "0002" + "beef", "onEventAck 7 1234 2 beef"},
        {CMD_SERVER_TRANSFER_ITEM_RESPONSE, u64hex(5) + u64hex(6) + "01" + "09" + u64hex(7) + "00",
         "onTransferItemResponse 5 6 1 9 7 0 - 0"},
        {CMD_SERVER_TRANSFER_ITEM_RESPONSE,
         u64hex(5) + u64hex(6) + "00" + "00" + u64hex(0) + "02" + "017f000001" + "0bd9",
         "onTransferItemResponse 5 6 0 0 0 2 127.0.0.1 3033"},
        {CMD_SERVER_TRANSFER_ITEM_STATUS_REQUEST, u64hex(5) + u64hex(6) + "01", "onTransferItemStatusRequest 5 6 1"},
        {CMD_SERVER_REGISTRATION_UPDATE_REQUEST, "", "onRegistrationUpdateRequest"},
        {CMD_SERVER_CLIENT_JOIN_USER_REQUEST, u64hex(31) + key32 + "0002" + "7063" + "00000003" + "00000002",
         "onJoinUserRequest 31 " + key32 + " pc 3 2"},
        {CMD_SERVER_CLIENT_JOIN_USER_RESPONSE, u64hex(41) + key32 + kNonce + key32,
         "onJoinUserResponse 41 " + key32 + " " + kNonce + " " + key32},
        {CMD_SERVER_NEW_CLIENT_VERSION, "0000039a", "onNewClientVersion 922"},
    };
}

} // namespace

TEST_F(ServiceCommandsTest, EveryServerCommandReachesItsCallback)
{
    for (const CommandCase& c : commandCases()) {
        callback.clear();
        EXPECT_TRUE(connection.handleCommand(c.id, unhex(c.payload))) << c.expected;
        std::vector<std::string> events = callback.events();
        ASSERT_EQ(events.size(), 1u) << c.expected;
        EXPECT_EQ(events[0], c.expected);
    }
}

TEST_F(ServiceCommandsTest, TruncatedPayloadsAreDroppedAndTheConnectionKept)
{
    LogCapture log;
    for (const CommandCase& c : commandCases()) {
        std::vector<uint8_t> full = unhex(c.payload);
        for (size_t n = 0; n < full.size(); n++) {
            callback.clear();
            std::vector<uint8_t> part(full.begin(), full.begin() + long(n));
            EXPECT_TRUE(connection.handleCommand(c.id, part)) << c.expected << " cut at " << n;
            EXPECT_TRUE(callback.events().empty()) << c.expected << " cut at " << n;
        }
    }
    EXPECT_TRUE(log.contains("CMD_SERVER_DELIVER_MESSAGE: payload of 30 bytes too short, dropped"));
}

TEST_F(ServiceCommandsTest, TrailingBytesAreIgnored)
{
    EXPECT_TRUE(connection.handleCommand(CMD_SERVER_NEW_CLIENT_VERSION, unhex("0000039a"
                                                                              "ffff")));
    EXPECT_EQ(callback.last("onNewClientVersion"), "onNewClientVersion 922");
}

TEST_F(ServiceCommandsTest, EachCommandIsLoggedByName)
{
    LogCapture log;
    connection.handleCommand(CMD_SERVER_RELAY_NAK, unhex(u64hex(1) + "00"));
    connection.handleCommand(CMD_SERVER_DELIVER_MESSAGE,
                             unhex("03" + u64hex(7) + u64hex(5) + u64hex(9) + u64hex(11) + "01" + "0003" + "aabbcc"));
    EXPECT_TRUE(log.contains("CMD_SERVER_RELAY_NAK"));
    EXPECT_TRUE(log.contains("Read message 3 bytes"));
}

TEST_F(ServiceCommandsTest, UnknownCommandEndsTheConnection)
{
    LogCapture log;
    for (uint32_t id : {0u, 1u, 2u, 4u, 8u, 13u, 81u, 0xffffffffu}) {
        EXPECT_FALSE(connection.handleCommand(id, {})) << id;
    }
    EXPECT_EQ(log.count("Unknown Command!"), 8);
    EXPECT_TRUE(callback.events().empty());
}

TEST_F(ServiceCommandsTest, StringOverTheLimitThrowsOutOfTheDispatcher)
{
    std::string name(1025, 'x');
    std::vector<uint8_t> payload = unhex(u64hex(31) + kKey + "0401");
    payload.insert(payload.end(), name.begin(), name.end());
    payload.resize(payload.size() + 8, 0);
    EXPECT_THROW(connection.handleCommand(CMD_SERVER_CLIENT_JOIN_USER_REQUEST, payload), const char*);
    // 1024 is still taken.
    payload = unhex(u64hex(31) + kKey + "0400");
    payload.insert(payload.end(), 1024, 'y');
    payload.resize(payload.size() + 8, 0);
    EXPECT_TRUE(connection.handleCommand(CMD_SERVER_CLIENT_JOIN_USER_REQUEST, payload));
    EXPECT_EQ(callback.count("onJoinUserRequest 31"), 1);
}

TEST_F(ServiceCommandsTest, WithoutCallbackKnownCommandsAreReadAndDropped)
{
    connection.setCallback(nullptr);
    for (const CommandCase& c : commandCases())
        EXPECT_TRUE(connection.handleCommand(c.id, unhex(c.payload))) << c.expected;
    EXPECT_TRUE(callback.events().empty());
}

TEST_F(ServiceCommandsTest, HeartbeatRateLock)
{
    {
        LogCapture log;
        for (int rate : {10, 20, 20})
            EXPECT_TRUE(connection.handleCommand(CMD_SERVER_HEARTBEAT, unhex(rate == 10 ? "000a" : "0014")));
        EXPECT_EQ(log.count("Locked in MaxHeartbeatRate: 20"), 1);
        EXPECT_EQ(log.count("Locked in MaxHeartbeatRate"), 1);
        EXPECT_TRUE(log.contains("Heartbeat rate: 10"));
        EXPECT_EQ(connection.getLargestHeartbeatRate(), 20);
        EXPECT_EQ(connection.getLargestHeartbeatRateCount(), 2);
        // Not confirmed yet: the heartbeat is not answered in clear.
        EXPECT_TRUE(log.contains("CMD_CLIENT_HEARTBEAT not sent, the connection is not confirmed"));
    }
    TivenClientConnection other;
    LogCapture log;
    other.handleCommand(CMD_SERVER_HEARTBEAT, unhex("0014"));
    other.handleCommand(CMD_SERVER_HEARTBEAT, unhex("000a"));
    EXPECT_FALSE(log.contains("Locked in MaxHeartbeatRate"));
    EXPECT_EQ(other.getLargestHeartbeatRate(), 20);
    EXPECT_EQ(other.getLargestHeartbeatRateCount(), 1);
}

TEST_F(ServiceCommandsTest, ClientCommandsWaitForTheHandshake)
{
    LogCapture log;
    EXPECT_FALSE(connection.isConfirmed());
    EXPECT_FALSE(connection.sendVersion(3, 913));
    EXPECT_FALSE(connection.sendDisconnect());
    EXPECT_FALSE(connection.sendEvent(1, 2, 3, {}));
    EXPECT_FALSE(connection.sendMessage(3, 1, 2, 3, {1, 2}));
    EXPECT_TRUE(log.contains("CMD_CLIENT_VERSION not sent, the connection is not confirmed"));
    EXPECT_TRUE(log.contains("CMD_CLIENT_SEND_MESSAGE not sent, the connection is not confirmed"));
}

TEST_F(ServiceCommandsTest, ConnectAcknowledgement)
{
    LogCapture log;
    int64_t serverTime = Clock::currentTimeMillis() + 5000;
    std::string payload = u64hex(uint64_t(serverTime)) + text("CheckConnec") + "01c0a80001";
    EXPECT_TRUE(connection.handleCommand(CMD_SERVER_CONNECT_ACK, unhex(payload)));
    EXPECT_TRUE(log.contains("Connect Signature OK"));
    EXPECT_GE(ServerTime::timeDiff(), 4900);
    EXPECT_LE(ServerTime::timeDiff(), 5000);
    EXPECT_TRUE(log.contains("Server Time Diff: "));
    EXPECT_EQ(connection.getPublicAddress().toString(), "192.168.0.1");
    EXPECT_EQ(callback.count("onConnectionStateChanged"), 1);
    EXPECT_TRUE(connection.isConfirmed());
}

TEST_F(ServiceCommandsTest, HandshakeAcknowledgementWithWrongCheckTextEndsTheAttempt)
{
    std::vector<uint8_t> keyBefore = profile.getTivenServerPublicKey();
    for (const std::string& check : {std::string("CheckConnex"), std::string("CheckConnec "), std::string("")}) {
        LogCapture log;
        EXPECT_FALSE(connection.handleCommand(CMD_SERVER_CONNECT_ACK, unhex(u64hex(1) + text(check) + "017f000001")));
        EXPECT_TRUE(log.contains("Connect Signature NOT valid!"));
    }
    {
        LogCapture log;
        EXPECT_FALSE(connection.handleCommand(CMD_SERVER_REGISTER_START_ACK,
                                              unhex(u64hex(9) + kKey + text("CheckRegisterStX"))));
        EXPECT_TRUE(log.contains("Register Start Signature NOT valid!"));
        EXPECT_EQ(profile.getTivenServerPublicKey(), keyBefore);
    }
    {
        LogCapture log;
        EXPECT_FALSE(connection.handleCommand(CMD_SERVER_REGISTER_ACK,
                                              unhex(text("CheckRegisterD") + u64hex(5) + u64hex(6) + text("a*1"))));
        EXPECT_TRUE(log.contains("Register Signature NOT valid!"));
        EXPECT_EQ(profile.getClientId(), 0u);
    }
    EXPECT_TRUE(callback.events().empty());
    EXPECT_FALSE(connection.isConfirmed());
}

TEST_F(ServiceCommandsTest, RegisterAcknowledgements)
{
    LogCapture log;
    EXPECT_TRUE(
        connection.handleCommand(CMD_SERVER_REGISTER_START_ACK, unhex(u64hex(777) + kKey + text("CheckRegisterSta"))));
    EXPECT_TRUE(log.contains("SessionId: 777"));
    EXPECT_TRUE(log.contains("Received Server Public Key"));
    EXPECT_TRUE(log.contains("Register Start Signature OK"));
    EXPECT_EQ(hexOf(profile.getTivenServerPublicKey()), kKey);
    EXPECT_EQ(callback.last("onRegisterStartAck"), "onRegisterStartAck 777");

    // A device that joins an address later: user id 0 leaves the account secret alone.
    std::vector<uint8_t> userKey = profile.getUserSecretKey();
    EXPECT_TRUE(connection.handleCommand(CMD_SERVER_REGISTER_ACK,
                                         unhex(text("CheckRegisterDo") + u64hex(55) + u64hex(0) + text(""))));
    EXPECT_EQ(profile.getClientId(), 55u);
    EXPECT_EQ(profile.getUserId(), 0u);
    EXPECT_EQ(profile.getUserSecretKey(), userKey);
    EXPECT_TRUE(log.contains("Register Signature OK"));

    EXPECT_TRUE(connection.handleCommand(CMD_SERVER_REGISTER_ACK,
                                         unhex(text("CheckRegisterDo") + u64hex(56) + u64hex(66) + text("ann*12345"))));
    EXPECT_EQ(profile.getClientId(), 56u);
    EXPECT_EQ(profile.getUserId(), 66u);
    EXPECT_EQ(profile.getAddress(), "ann*12345");
    EXPECT_NE(profile.getUserSecretKey(), userKey);
    EXPECT_TRUE(log.contains("ClientId: 56"));
    EXPECT_TRUE(log.contains("OrvAddress: ann*12345"));
    EXPECT_TRUE(log.contains("UserId: 66"));
    EXPECT_EQ(callback.count("onRegisterAck"), 2);
}

TEST_F(ServiceCommandsTest, TruncatedHandshakeAcknowledgementsEndTheAttempt)
{
    const std::vector<std::pair<uint32_t, std::string>> cases = {
        {CMD_SERVER_CONNECT_NONCE_ACK, kNonce},
        {CMD_SERVER_CONNECT_ACK, u64hex(1) + text("CheckConnec") + "017f000001"},
        {CMD_SERVER_REGISTER_START_ACK, u64hex(9) + kKey + text("CheckRegisterSta")},
        {CMD_SERVER_REGISTER_ACK, text("CheckRegisterDo") + u64hex(5) + u64hex(6) + text("a*1")},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> full = unhex(c.second);
        for (size_t n = 0; n < full.size(); n++) {
            std::vector<uint8_t> part(full.begin(), full.begin() + long(n));
            EXPECT_FALSE(connection.handleCommand(c.first, part)) << c.first << " cut at " << n;
        }
    }
    EXPECT_TRUE(callback.events().empty());
    EXPECT_EQ(profile.getClientId(), 0u);
}

TEST(ServiceSettings, DefaultsAndReplacements)
{
    BuildSettings::clear();
    EXPECT_EQ(ServiceSettings::servicePort(), 3030);
    EXPECT_EQ(ServiceSettings::fileStorePort(), 3033);
    EXPECT_EQ(ServiceSettings::connectCheckText().size(), 11u);
    EXPECT_EQ(ServiceSettings::registerStartCheckText().size(), 16u);
    EXPECT_EQ(ServiceSettings::registerCheckText().size(), 15u);
    uint64_t id1 = ServiceSettings::serviceId(0), id2 = ServiceSettings::serviceId(1);
    EXPECT_NE(id1, id2);
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(id1).size(), 64u);
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(id2).size(), 64u);
    EXPECT_NE(ServiceSettings::servicePublicKeyHex(id1), ServiceSettings::servicePublicKeyHex(id2));
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(12345), "");
    EXPECT_FALSE(ServiceSettings::isServiceId(0));
    EXPECT_EQ(ServiceSettings::serviceHosts().size(), 2u);

    BuildSettings::set("service.id1", "0x10");
    BuildSettings::set("service.port", "4040");
    BuildSettings::set("service.host2", "127.0.0.1");
    EXPECT_EQ(ServiceSettings::serviceId(0), 16u);
    EXPECT_TRUE(ServiceSettings::isServiceId(16));
    EXPECT_FALSE(ServiceSettings::isServiceId(id1));
    EXPECT_EQ(ServiceSettings::servicePort(), 4040);
    EXPECT_EQ(ServiceSettings::serviceHost(1), "127.0.0.1");
    // A replaced identifier never borrows a built-in key.
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(16), "");
    BuildSettings::set("service.key.16", std::string(64, 'A'));
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(16), std::string(64, 'a'));
    BuildSettings::set("service.key.16", std::string(63, 'a'));
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(16), "");
    BuildSettings::set("service.key.16", std::string(63, 'a') + "g");
    EXPECT_EQ(ServiceSettings::servicePublicKeyHex(16), "");
    // Decimal, or hexadecimal after 0x; a leading zero is not octal.
    const std::pair<const char*, uint64_t> ids[] = {{"010", 10},
                                                    {"0010", 10},
                                                    {"0x1F", 31},
                                                    {"0X1f", 31},
                                                    {"18446744073709551615", UINT64_MAX},
                                                    {"0xffffffffffffffff", UINT64_MAX}};
    for (const auto& id : ids) {
        BuildSettings::set("service.id2", id.first);
        EXPECT_EQ(ServiceSettings::serviceId(1), id.second) << id.first;
    }
    for (const char* bad : {"", "-1", "abc", "99999999999999999999999", "0", "0x", "0x-5", "+5", " 5", "5 ", "09a",
                            "0x10000000000000000", "18446744073709551616"}) {
        BuildSettings::set("service.id2", bad);
        EXPECT_EQ(ServiceSettings::serviceId(1), id2) << bad;
    }
    for (const char* bad : {"0", "65536", "x"}) {
        BuildSettings::set("service.port", bad);
        EXPECT_EQ(ServiceSettings::servicePort(), 3030) << bad;
    }
    BuildSettings::clear();
}

// The hand-over of the account secret against libsodium on the other side.
TEST(DeviceJoinSecret, SealedHereOpensWithLibsodiumAndBack)
{
    ASSERT_GE(sodium_init(), 0);
    uint8_t deviceSecret[32], devicePublic[32], userSecret[32];
    randombytes_buf(deviceSecret, 32);
    randombytes_buf(userSecret, 32);
    crypto_scalarmult_base(devicePublic, deviceSecret);

    std::vector<uint8_t> ephemeralPublic, nonce, enciphered;
    ASSERT_TRUE(TivenClientConnection::sealJoinUserSecret(std::vector<uint8_t>(devicePublic, devicePublic + 32),
                                                          std::vector<uint8_t>(userSecret, userSecret + 32),
                                                          ephemeralPublic, nonce, enciphered));
    ASSERT_EQ(ephemeralPublic.size(), 32u);
    ASSERT_EQ(nonce.size(), 8u);
    ASSERT_EQ(enciphered.size(), 32u);
    EXPECT_NE(0, std::memcmp(enciphered.data(), userSecret, 32));
    uint8_t shared[32], opened[32];
    ASSERT_EQ(crypto_scalarmult(shared, deviceSecret, ephemeralPublic.data()), 0);
    crypto_stream_salsa20_xor(opened, enciphered.data(), 32, nonce.data(), shared);
    EXPECT_EQ(0, std::memcmp(opened, userSecret, 32));

    // The other way: sealed by libsodium, opened here.
    uint8_t ephemeralSecret[32], ephemeralPub[32], nonce2[8], sealed[32];
    randombytes_buf(ephemeralSecret, 32);
    randombytes_buf(nonce2, 8);
    crypto_scalarmult_base(ephemeralPub, ephemeralSecret);
    ASSERT_EQ(crypto_scalarmult(shared, ephemeralSecret, devicePublic), 0);
    crypto_stream_salsa20_xor(sealed, userSecret, 32, nonce2, shared);
    std::vector<uint8_t> result;
    ASSERT_TRUE(TivenClientConnection::openJoinUserSecret(
        std::vector<uint8_t>(deviceSecret, deviceSecret + 32), std::vector<uint8_t>(ephemeralPub, ephemeralPub + 32),
        std::vector<uint8_t>(nonce2, nonce2 + 8), std::vector<uint8_t>(sealed, sealed + 32), result));
    EXPECT_EQ(result, std::vector<uint8_t>(userSecret, userSecret + 32));

    // Malformed hand-overs are refused.
    EXPECT_FALSE(TivenClientConnection::openJoinUserSecret(
        std::vector<uint8_t>(deviceSecret, deviceSecret + 32), std::vector<uint8_t>(32, 0),
        std::vector<uint8_t>(nonce2, nonce2 + 8), std::vector<uint8_t>(sealed, sealed + 32), result));
    EXPECT_FALSE(TivenClientConnection::openJoinUserSecret(
        std::vector<uint8_t>(deviceSecret, deviceSecret + 32), std::vector<uint8_t>(ephemeralPub, ephemeralPub + 32),
        std::vector<uint8_t>(nonce2, nonce2 + 7), std::vector<uint8_t>(sealed, sealed + 32), result));
    EXPECT_FALSE(TivenClientConnection::sealJoinUserSecret(std::vector<uint8_t>(devicePublic, devicePublic + 32),
                                                           std::vector<uint8_t>(32, 0), ephemeralPublic, nonce,
                                                           enciphered));
}
