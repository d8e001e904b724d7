#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The requests a transport sends to an HTTP CONNECT or SOCKS5 proxy (RFC 1928,
// no authentication) and the judging of the proxy's replies. Replies are judged
// on everything received so far, so a reply split over several reads is read
// whole, and the bytes behind it are left to the protocol.
class ProxyProtocol {
public:
    enum class Verdict {
        Incomplete, // more bytes are needed
        Accepted, // the reply is complete and grants the connection
        Refused, // the proxy refused, or the reply is malformed
        BadVersion, // a SOCKS reply whose first byte is not 5
    };
    struct Reply {
        Verdict verdict = Verdict::Incomplete;
        // Bytes of the reply itself when accepted; what follows belongs to the protocol.
        size_t length = 0;
    };

    // An HTTP reply head longer than this without its blank line is refused.
    static constexpr size_t kMaxHttpReplyHead = 16384;

    // "a.b.c.d:port", or "[v6]:port".
    static std::string destinationText(const boost::asio::ip::tcp::endpoint& target);
    static std::string httpConnectRequest(const boost::asio::ip::tcp::endpoint& target);
    static std::vector<uint8_t> socks5Greeting();
    static std::vector<uint8_t> socks5ConnectRequest(const boost::asio::ip::tcp::endpoint& target);

    // Accepted only for a status line beginning "HTTP/1.1 200", once the head up to
    // its blank line is there.
    static Reply judgeHttpReply(const uint8_t* pData, size_t n);
    // 05 00 exactly; 05 followed by any other method is refused.
    static Reply judgeSocks5Greeting(const uint8_t* pData, size_t n);
    // 05 00, reserved byte, then the bound address by its type and the port.
    static Reply judgeSocks5ConnectReply(const uint8_t* pData, size_t n);
};
