#pragma once

#include <boost/asio/ip/address.hpp>

#include <cstdint>
#include <string>
#include <vector>

class TypedBinaryStream;

// An IPv4 (kind 1, 4 bytes) or IPv6 (kind 2, 16 bytes) address in network
// byte order. Stream form: the kind byte, then the address bytes.
class NetworkAddress {
public:
    enum Kind : uint8_t { NONE = 0, IPV4 = 1, IPV6 = 2 };

    NetworkAddress() = default;

    NetworkAddress copy() const { return *this; }
    // Throws boost::system::system_error for a text that is no address.
    static NetworkAddress fromString(const std::string& text);
    static NetworkAddress fromAsioAddress(const boost::asio::ip::address& address);
    static NetworkAddress fromIPv4(uint32_t value);

    void setBytes(const uint8_t* data, size_t n);
    bool equals(const NetworkAddress& other) const;
    boost::asio::ip::address toAsioAddress() const;
    std::string toString() const;
    uint32_t toIPv4() const;

    bool writeTo(TypedBinaryStream& stream) const;
    // Reads kind and bytes; on any failure the address is left empty (kind 0).
    bool readFrom(TypedBinaryStream& stream);

    Kind kind() const { return mKind; }
    const std::vector<uint8_t>& bytes() const { return mBytes; }

private:
    Kind mKind = NONE;
    std::vector<uint8_t> mBytes;
};

namespace NetworkUtils {
// The machine's own IPv4 addresses outside 127.0.0.0/8, host order.
std::vector<uint32_t> getLocalIpV4Addresses();
std::string ipv4ToString(uint32_t value);
} // namespace NetworkUtils
