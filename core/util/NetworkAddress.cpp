#include "util/NetworkAddress.h"

#include "log/LogPrint.h"
#include "streams/TypedBinaryStream.h"

#include <boost/asio/ip/host_name.hpp>

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <cstring>

NetworkAddress NetworkAddress::fromString(const std::string& text)
{
    return fromAsioAddress(boost::asio::ip::make_address(text));
}

NetworkAddress NetworkAddress::fromAsioAddress(const boost::asio::ip::address& address)
{
    NetworkAddress a;
    if (address.is_v4()) {
        auto b = address.to_v4().to_bytes();
        a.setBytes(b.data(), b.size());
    } else {
        auto b = address.to_v6().to_bytes();
        a.setBytes(b.data(), b.size());
    }
    return a;
}

NetworkAddress NetworkAddress::fromIPv4(uint32_t value)
{
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    NetworkAddress a;
    a.setBytes(b, 4);
    return a;
}

void NetworkAddress::setBytes(const uint8_t* data, size_t n)
{
    if (n == 4)
        mKind = IPV4;
    else if (n == 16)
        mKind = IPV6;
    else
        return;
    mBytes.assign(data, data + n);
}

bool NetworkAddress::equals(const NetworkAddress& other) const
{
    return mKind == other.mKind && mBytes == other.mBytes;
}

boost::asio::ip::address NetworkAddress::toAsioAddress() const
{
    if (mKind == IPV4) {
        boost::asio::ip::address_v4::bytes_type b;
        std::memcpy(b.data(), mBytes.data(), 4);
        return boost::asio::ip::address_v4(b);
    }
    if (mKind == IPV6) {
        boost::asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), mBytes.data(), 16);
        return boost::asio::ip::address_v6(b, 0);
    }
    return boost::asio::ip::address_v4::any();
}

std::string NetworkAddress::toString() const
{
    if (mKind == NONE)
        return std::string();
    return toAsioAddress().to_string();
}

uint32_t NetworkAddress::toIPv4() const
{
    if (mKind != IPV4)
        return 0;
    return (uint32_t(mBytes[0]) << 24) | (uint32_t(mBytes[1]) << 16) | (uint32_t(mBytes[2]) << 8) | mBytes[3];
}

bool NetworkAddress::writeTo(TypedBinaryStream& stream) const
{
    stream.writeUInt8(mKind);
    if (!mBytes.empty())
        stream.writeBytes(mBytes.data(), int32_t(mBytes.size()));
    return true;
}

bool NetworkAddress::readFrom(TypedBinaryStream& stream)
{
    mKind = NONE;
    mBytes.clear();
    if (!stream.canRead(1))
        return false;
    uint8_t kind = stream.readUInt8();
    size_t n = kind == IPV4 ? 4 : kind == IPV6 ? 16 : 0;
    if (n == 0)
        return false;
    uint8_t b[16];
    if (!stream.readBytes(b, int32_t(n)))
        return false;
    setBytes(b, n);
    return true;
}

namespace NetworkUtils {

std::vector<uint32_t> getLocalIpV4Addresses()
{
    std::vector<uint32_t> result;
    try {
        LogPrint::log("Hostname: %s", boost::asio::ip::host_name());
        // The interfaces tell the addresses even where the host name resolves
        // only to loopback.
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0)
            throw boost::system::system_error(errno, boost::system::system_category());
        for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next) {
            if (!ifa->ifa_addr || !(ifa->ifa_flags & IFF_UP))
                continue;
            if (ifa->ifa_addr->sa_family == AF_INET) {
                auto* sin = reinterpret_cast<sockaddr_in*>(ifa->ifa_addr);
                uint32_t value = ntohl(sin->sin_addr.s_addr);
                if ((value >> 24) == 127)
                    continue;
                LogPrint::log("IPv4: %s", ipv4ToString(value));
                result.push_back(value);
            } else if (ifa->ifa_addr->sa_family == AF_INET6) {
                auto* sin6 = reinterpret_cast<sockaddr_in6*>(ifa->ifa_addr);
                boost::asio::ip::address_v6::bytes_type b;
                std::memcpy(b.data(), &sin6->sin6_addr, 16);
                boost::asio::ip::address_v6 a(b);
                if (a.is_loopback())
                    continue;
                LogPrint::log("IPv6: %s", a.to_string());
            }
        }
        freeifaddrs(list);
    } catch (const std::exception& e) {
        LogPrint::log("NetworkUtils: getLocalIpV4Addresses() Exception: %s ", e.what());
    }
    return result;
}

std::string ipv4ToString(uint32_t value)
{
    return std::to_string((value >> 24) & 0xff) + "." + std::to_string((value >> 16) & 0xff) + "." +
           std::to_string((value >> 8) & 0xff) + "." + std::to_string(value & 0xff);
}

} // namespace NetworkUtils
