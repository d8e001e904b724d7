#include "net/ProxyProtocol.h"

#include <cstring>

namespace {
const char kHttpAccepted[] = "HTTP/1.1 200";
const size_t kHttpAcceptedLength = sizeof(kHttpAccepted) - 1;

// Index just behind the blank line that ends the head, or 0 when not there yet.
size_t headEnd(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i + 1 < n; ++i) {
        if (p[i] != '\n')
            continue;
        if (p[i + 1] == '\n')
            return i + 2;
        if (i + 2 < n && p[i + 1] == '\r' && p[i + 2] == '\n')
            return i + 3;
    }
    return 0;
}

// The version and status bytes that open both SOCKS5 replies. True when they
// admit the rest; otherwise r tells the verdict (still Incomplete while they
// have not both arrived).
bool socks5HeadAccepted(const uint8_t* pData, size_t n, ProxyProtocol::Reply& r)
{
    if (n == 0)
        return false;
    if (pData[0] != 0x05) {
        r.verdict = ProxyProtocol::Verdict::BadVersion;
        return false;
    }
    if (n < 2)
        return false;
    if (pData[1] != 0x00) {
        r.verdict = ProxyProtocol::Verdict::Refused;
        return false;
    }
    return true;
}
} // namespace

std::string ProxyProtocol::destinationText(const boost::asio::ip::tcp::endpoint& target)
{
    const boost::asio::ip::address a = target.address();
    std::string host = a.is_v6() ? "[" + a.to_string() + "]" : a.to_string();
    return host + ":" + std::to_string(target.port());
}

std::string ProxyProtocol::httpConnectRequest(const boost::asio::ip::tcp::endpoint& target)
{
    return "CONNECT " + destinationText(target) + " HTTP/1.1\r\n" + "Proxy-Connection: Keep-Alive\r\n\r\n";
}

std::vector<uint8_t> ProxyProtocol::socks5Greeting()
{
    return {0x05, 0x01, 0x00};
}

std::vector<uint8_t> ProxyProtocol::socks5ConnectRequest(const boost::asio::ip::tcp::endpoint& target)
{
    std::vector<uint8_t> r = {0x05, 0x01, 0x00};
    const boost::asio::ip::address a = target.address();
    if (a.is_v6()) {
        r.push_back(0x04);
        auto b = a.to_v6().to_bytes();
        r.insert(r.end(), b.begin(), b.end());
    } else {
        r.push_back(0x01);
        auto b = a.to_v4().to_bytes();
        r.insert(r.end(), b.begin(), b.end());
    }
    r.push_back(uint8_t(target.port() >> 8));
    r.push_back(uint8_t(target.port()));
    return r;
}

ProxyProtocol::Reply ProxyProtocol::judgeHttpReply(const uint8_t* pData, size_t n)
{
    Reply r;
    size_t m = n < kHttpAcceptedLength ? n : kHttpAcceptedLength;
    if (std::memcmp(pData, kHttpAccepted, m) != 0) {
        r.verdict = Verdict::Refused;
        return r;
    }
    size_t end = headEnd(pData, n);
    if (end != 0 && n >= kHttpAcceptedLength) {
        r.verdict = Verdict::Accepted;
        r.length = end;
    } else if (end != 0 || n > kMaxHttpReplyHead) {
        r.verdict = Verdict::Refused;
    }
    return r;
}

ProxyProtocol::Reply ProxyProtocol::judgeSocks5Greeting(const uint8_t* pData, size_t n)
{
    Reply r;
    if (!socks5HeadAccepted(pData, n, r))
        return r;
    // Nothing may follow the method choice: the proxy waits for our request.
    if (n != 2) {
        r.verdict = Verdict::Refused;
        return r;
    }
    r.verdict = Verdict::Accepted;
    r.length = 2;
    return r;
}

ProxyProtocol::Reply ProxyProtocol::judgeSocks5ConnectReply(const uint8_t* pData, size_t n)
{
    Reply r;
    if (!socks5HeadAccepted(pData, n, r))
        return r;
    if (n < 4)
        return r;
    size_t length;
    switch (pData[3]) {
    case 0x01:
        length = 4 + 4 + 2;
        break;
    case 0x04:
        length = 4 + 16 + 2;
        break;
    case 0x03:
        if (n < 5)
            return r;
        length = 4 + 1 + size_t(pData[4]) + 2;
        break;
    default:
        r.verdict = Verdict::Refused;
        return r;
    }
    if (n < length)
        return r;
    r.verdict = Verdict::Accepted;
    r.length = length;
    return r;
}
