// The bytes of a registration and a connection as they cross the wire: the
// first packet of each handshake in its clear layout, and after the switch
// nothing readable (no check text, no ids, no address, no names) either way.
#include "ServiceTestSupport.h"
#include "TestService.h"
#include "WireTap.h"

#include "config/BuildSettings.h"
#include "service/ServiceSettings.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

std::vector<uint8_t> be64(uint64_t v)
{
    std::vector<uint8_t> b(8);
    for (int i = 0; i < 8; i++)
        b[size_t(i)] = uint8_t(v >> (56 - 8 * i));
    return b;
}

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

bool containsBytes(const std::vector<uint8_t>& haystack, const std::vector<uint8_t>& needle, size_t from = 0)
{
    if (from >= haystack.size())
        return false;
    return std::search(haystack.begin() + long(from), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

} // namespace

TEST(ServiceWire, NothingReadableCrossesAfterTheSwitch)
{
    BuildSettings::clear();
    TestService::Config config;
    config.heartbeatIntervalMs = 50;
    TestService service(config);
    ASSERT_TRUE(service.start());
    service.configureClient();
    WireTap tap(service.port());
    ASSERT_TRUE(tap.start());
    BuildSettings::set(ServiceSettings::kServicePort, std::to_string(tap.port()));

    TestDevice dev;
    ASSERT_TRUE(dev.registerOn("wendy"));
    ASSERT_TRUE(dev.connectTo());
    const std::string body = "a message body in clear";
    ASSERT_TRUE(dev.connection.sendMessage(3, 0x5555666677778888ULL, 0x1111222233334444ULL, 1, bytesOf(body)));
    ASSERT_TRUE(dev.connection.sendVersion(3, 913));
    ASSERT_TRUE(service.waitFor(
        [](const TestService::Stats& s) { return s.versionQueries == 1 && s.heartbeatAnswers >= 2; }, 5000));
    dev.connection.stop();
    tap.stop();

    std::vector<WireTap::Capture> captures = tap.captures();
    ASSERT_EQ(captures.size(), 2u);
    const WireTap::Capture& reg = captures[0];
    const WireTap::Capture& con = captures[1];
    uint64_t serviceId = service.config().serviceId;
    std::vector<uint8_t> clientId = be64(dev.profile.getClientId());
    std::vector<uint8_t> userId = be64(dev.profile.getUserId());
    std::vector<uint8_t> address = bytesOf(dev.profile.getAddress());

    // Register start: header and 49 clear bytes (0, service id, public key, nonce).
    ASSERT_GT(reg.up.size(), 55u);
    EXPECT_EQ(hexOf(std::vector<uint8_t>(reg.up.begin(), reg.up.begin() + 15)), "0000003a0031"
                                                                                "00" +
                                                                                    hexOf(be64(serviceId)));
    // The register command that follows is enciphered.
    for (auto& secret : {bytesOf("wendy"), bytesOf("test-device"), service.accountPublicKey()})
        EXPECT_FALSE(containsBytes(reg.up, secret, 55)) << hexOf(secret);
    EXPECT_FALSE(containsBytes(reg.up, {0x00, 0x00, 0x00, 0x3b}, 55)) << "register header in clear";
    for (auto& secret : {bytesOf(service.config().registerStartCheck), bytesOf(service.config().registerCheck),
                         clientId, userId, address, service.accountPublicKey()})
        EXPECT_FALSE(containsBytes(reg.down, secret)) << hexOf(secret);

    // Connect nonce: 6 + 67 bytes, of which the header and 49 bytes are clear;
    // the client id travels only in the 18 enciphered ones.
    ASSERT_GT(con.up.size(), 73u);
    EXPECT_EQ(hexOf(std::vector<uint8_t>(con.up.begin(), con.up.begin() + 15)), "000000380043"
                                                                                "00" +
                                                                                    hexOf(be64(serviceId)));
    for (auto& secret : {clientId, bytesOf(body), be64(0x5555666677778888ULL), be64(0x1111222233334444ULL),
                         std::vector<uint8_t>{0x00, 0x00, 0x00, 0x50, 0x00, 0x05}, // version header
                         std::vector<uint8_t>{0x00, 0x00, 0x00, 0x02, 0x00, 0x00}}) // heartbeat answer
        EXPECT_FALSE(containsBytes(con.up, secret)) << hexOf(secret);
    for (auto& secret : {bytesOf(service.config().connectCheck), clientId, userId, address,
                         std::vector<uint8_t>{0x01, 0x7f, 0x00, 0x00, 0x01}, // the public address
                         std::vector<uint8_t>{0x00, 0x00, 0x00, 0x03, 0x00, 0x02}}) // heartbeat header
        EXPECT_FALSE(containsBytes(con.down, secret)) << hexOf(secret);
    BuildSettings::clear();
}
