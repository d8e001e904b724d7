#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class NetworkAddress;

// A TCP connection as its user sees it.
class TransportClientBase {
public:
    // The user of a transport. Every operation is called on the thread that
    // serves the transport's I/O context, one at a time.
    class Session {
    public:
        virtual ~Session() = default;
        // The connection (and the proxy negotiation, if any) is complete.
        virtual void onConnected(TransportClientBase* pTransport) = 0;
        // The connect or the proxy negotiation failed; onDisconnected never follows.
        virtual void onConnectFailed() = 0;
        // An established connection ended (peer closed, read or write error, close).
        virtual void onDisconnected() = 0;
        // The bytes are valid only during the call; it must not block waiting for more.
        virtual void onDataReceived(TransportClientBase* pTransport, const uint8_t* pData, size_t count) = 0;
        // One send of count bytes has been written out.
        virtual void onDataSent(TransportClientBase* pTransport, size_t count) = 0;
        virtual void onWatchdogTimer() = 0;
    };

    virtual ~TransportClientBase() = default;
    virtual uint16_t getLocalPort() = 0;
    virtual std::string getLocalAddress() = 0;
    virtual bool connect(const NetworkAddress& address, uint16_t port) = 0;
    virtual void close() = 0;
    virtual bool isConnected() = 0;
    virtual bool startWatchdog(uint32_t intervalMillis) = 0;
    virtual bool send(const void* pData, size_t count) = 0;
    // The same for the first count bytes of bytes, which the transport may
    // take over instead of copying: bytes then holds some other vector (of
    // any size and content) for the caller to reuse.
    virtual bool sendTaking(std::vector<uint8_t>& bytes, size_t count)
    {
        return count <= bytes.size() && send(bytes.data(), count);
    }
    // The same for count bytes that fill writes into the place they leave
    // from, so that a sender that makes its bytes on the way (a cipher) needs
    // no buffer and copy of its own. Nothing is sent when fill fails. fill
    // must not call the transport.
    virtual bool sendFilled(size_t count, const std::function<bool(uint8_t*)>& fill)
    {
        std::vector<uint8_t> bytes(count);
        return fill(bytes.data()) && send(bytes.data(), count);
    }
};
