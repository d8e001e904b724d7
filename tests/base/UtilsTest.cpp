#include "streams/TypedBinaryMemoryStream.h"
#include "util/Clock.h"
#include "util/NetworkAddress.h"
#include "util/StringUtils.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(Utils, FormatByteSize)
{
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {-5, "-5 B"},
        {1000, "1.0 kB"},
        {1049, "1.0 kB"},
        {1536000, "1.5 MB"},
        {999999, "1000.0 kB"},
        {1000000, "1.0 MB"},
        {5000000000000000000LL, "5.0 EB"},
    };
    for (auto& c : cases)
        EXPECT_EQ(formatByteSize(c.first), c.second) << c.first;
}

TEST(Utils, CompareNoCase)
{
    EXPECT_LT(compareNoCase("abc", "ABD"), 0);
    EXPECT_EQ(compareNoCase("abc", "ABC"), 0);
    EXPECT_EQ(compareNoCase("ab", "abc"), -1);
    EXPECT_EQ(compareNoCase("abcd", "ABC"), 1);
    EXPECT_EQ(toLowerCase("MiXeD 1"), "mixed 1");
}

TEST(Utils, Hex)
{
    EXPECT_EQ(hexToBytes("0aFf"), (Bytes{0x0A, 0xFF}));
    EXPECT_EQ(hexToBytes("abc"), (Bytes{0xAB}));
    EXPECT_EQ(bytesToHex(Bytes{0x00, 0x0F, 0xF0}), "000ff0");
    EXPECT_TRUE(isHexText("00ffAB"));
    EXPECT_FALSE(isHexText("0g"));
    EXPECT_FALSE(isHexText("abc"));
    std::string key = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";
    EXPECT_EQ(bytesToHex(hexToBytes(key)), key);
}

TEST(Utils, NetworkAddressForms)
{
    NetworkAddress a = NetworkAddress::fromString("192.168.0.1");
    EXPECT_EQ(a.kind(), NetworkAddress::IPV4);
    EXPECT_EQ(a.toIPv4(), 0xC0A80001u);
    Bytes out;
    TypedBinaryMemoryStream s(&out, true);
    EXPECT_TRUE(a.writeTo(s));
    EXPECT_EQ(out, (Bytes{0x01, 0xC0, 0xA8, 0x00, 0x01}));
    EXPECT_TRUE(a.equals(NetworkAddress::fromIPv4(0xC0A80001)));
    EXPECT_EQ(a.toString(), "192.168.0.1");

    NetworkAddress v6 = NetworkAddress::fromString("2001:db8::1");
    EXPECT_EQ(v6.kind(), NetworkAddress::IPV6);
    EXPECT_EQ(v6.toIPv4(), 0u);
    NetworkAddress back;
    Bytes d6;
    TypedBinaryMemoryStream s6(&d6, true);
    v6.writeTo(s6);
    EXPECT_EQ(d6.size(), 17u);
    EXPECT_TRUE(back.readFrom(s6));
    EXPECT_TRUE(back.equals(v6));
    EXPECT_EQ(back.toString(), "2001:db8::1");

    NetworkAddress mapped = NetworkAddress::fromString("::ffff:192.168.0.1");
    EXPECT_FALSE(mapped.equals(a));

    EXPECT_THROW(NetworkAddress::fromString("no address"), boost::system::system_error);

    NetworkAddress none;
    EXPECT_EQ(none.toString(), "");
    EXPECT_EQ(none.toAsioAddress().to_string(), "0.0.0.0");
    Bytes dn;
    TypedBinaryMemoryStream sn(&dn, true);
    none.writeTo(sn);
    EXPECT_EQ(dn, Bytes{0x00});
    NetworkAddress r;
    EXPECT_FALSE(r.readFrom(sn));

    uint8_t three[3] = {1, 2, 3};
    NetworkAddress keep = a;
    keep.setBytes(three, 3);
    EXPECT_TRUE(keep.equals(a));
}

TEST(Utils, NetworkAddressRefusesBadInput)
{
    struct Case {
        const char* name;
        Bytes data;
        size_t consumedAtMost;
    };
    Bytes shortV6 = {0x02};
    shortV6.resize(11, 0xAA);
    const Case cases[] = {
        {"unknown kind", {0x03, 1, 2, 3, 4}, 1},
        {"kind 0", {0x00}, 1},
        {"short IPv4", {0x01, 10, 0, 0}, 1},
        {"short IPv6", shortV6, 1},
        {"empty", {}, 0},
    };
    for (const Case& c : cases) {
        Bytes d = c.data;
        TypedBinaryMemoryStream s(&d, false);
        NetworkAddress a = NetworkAddress::fromString("10.0.0.1");
        EXPECT_FALSE(a.readFrom(s)) << c.name;
        EXPECT_EQ(a.kind(), NetworkAddress::NONE) << c.name;
        EXPECT_TRUE(a.bytes().empty()) << c.name;
        EXPECT_EQ(a.toString(), "") << c.name;
        EXPECT_LE(size_t(s.readPos()), c.consumedAtMost) << c.name;
    }
}

// The IPv4 addresses of the interfaces that are up, asked the older way
// (SIOCGIFCONF and SIOCGIFFLAGS) rather than through getifaddrs.
std::vector<uint32_t> interfaceAddresses()
{
    std::vector<uint32_t> out;
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return out;
    std::vector<ifreq> requests(256);
    ifconf conf{};
    conf.ifc_len = int(requests.size() * sizeof(ifreq));
    conf.ifc_req = requests.data();
    if (::ioctl(fd, SIOCGIFCONF, &conf) == 0) {
        for (size_t i = 0; i < size_t(conf.ifc_len) / sizeof(ifreq); ++i) {
            ifreq flags = requests[i];
            if (::ioctl(fd, SIOCGIFFLAGS, &flags) != 0 || !(flags.ifr_flags & IFF_UP))
                continue;
            auto* sin = reinterpret_cast<sockaddr_in*>(&requests[i].ifr_addr);
            out.push_back(ntohl(sin->sin_addr.s_addr));
        }
    }
    ::close(fd);
    std::sort(out.begin(), out.end());
    return out;
}

TEST(Utils, Ipv4ToStringAndLocalAddresses)
{
    EXPECT_EQ(NetworkUtils::ipv4ToString(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(NetworkUtils::ipv4ToString(0x0A000005), "10.0.0.5");

    std::vector<uint32_t> all = interfaceAddresses();
    ASSERT_FALSE(all.empty()) << "no interface with an IPv4 address is up";
    std::vector<uint32_t> expected;
    bool loopbackUp = false;
    for (uint32_t v : all) {
        if ((v >> 24) == 127)
            loopbackUp = true;
        else
            expected.push_back(v);
    }
    std::vector<uint32_t> listed = NetworkUtils::getLocalIpV4Addresses();
    std::sort(listed.begin(), listed.end());
    // Every address of an interface that is up, and loopback never, though it is up.
    EXPECT_EQ(listed, expected);
    EXPECT_TRUE(loopbackUp);
    for (uint32_t v : listed)
        EXPECT_NE(v >> 24, 127u) << "loopback is never listed";
}

TEST(Utils, ClockIsMonotonicAndWallClockIsNear)
{
    int64_t last = Clock::elapsedMicros();
    for (int i = 0; i < 1000; ++i) {
        int64_t now = Clock::elapsedMicros();
        EXPECT_GE(now, last);
        last = now;
    }
    int64_t t0 = Clock::elapsedMillis();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(Clock::elapsedMillis() - t0, 19);
    int64_t wall = Clock::currentTimeMillis();
    EXPECT_GT(wall, 1700000000000LL);
    EXPECT_EQ(Clock::instance(), Clock::instance());
}

} // namespace
