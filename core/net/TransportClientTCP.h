#pragma once

#include "net/ProxySettings.h"
#include "net/TransportClientBase.h"
#include "streams/NonCopyable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <memory>
#include <string>
#include <thread>
#include <vector>

// The one TCP connection object: connects directly or through a proxy, reads
// whatever arrives into a 256 KiB buffer, writes whole byte blocks in the order
// they were sent, runs an optional periodic watchdog timer and reports to one
// session. It runs on an I/O context of its own (served by its own thread,
// started by the first connect) or on one shared with its owner, whose thread
// then serves it.
//
// send, close, startWatchdog and stopWatchdog may be called from any thread;
// they hand their work to the I/O context. With a shared context the transport
// is destroyed on the context's thread or after that thread has stopped.
class TransportClientTCP : public TransportClientBase, public NonCopyable {
public:
    enum State : int32_t {
        STATE_NEW = 0,
        STATE_CONNECTING = 2,
        STATE_PROXY = 3,
        STATE_CONNECTED = 4,
        STATE_DISCONNECTED = 5,
    };

    // Larger than one 64 KiB read: bench_net moves full 65535-byte packets at
    // about 0.8 of a plain socket copy with it and about 0.55 with 65536 bytes
    // (small packets see no difference).
    static constexpr size_t kReceiveBufferSize = 262144;

    // Told after an accepted connection has ended (set by TransportServerTCP).
    class ShutdownCallback {
    public:
        virtual void onShutdown(const std::shared_ptr<boost::asio::ip::tcp::socket>& pSocket) = 0;
        virtual ~ShutdownCallback() = default;
    };

    TransportClientTCP(Session* pSession, bool ownsSession);
    TransportClientTCP(Session* pSession, bool ownsSession, std::shared_ptr<boost::asio::io_context> pContext);
    ~TransportClientTCP() override;

    // Resolves host and port here (also when a proxy is used: the proxy is asked
    // for the first resolved address, never for the name).
    bool connect(const std::string& host, uint16_t port, ProxySettings* pProxy);
    // Always direct.
    bool connect(const NetworkAddress& address, uint16_t port) override;
    // Tries the end points in order and keeps the first that accepts.
    bool connect(const std::vector<boost::asio::ip::tcp::endpoint>& targets, ProxySettings* pProxy);

    void close() override;
    // True from the moment the connect has opened the socket until the connection ended.
    bool isConnected() override;
    uint16_t getLocalPort() override;
    std::string getLocalAddress() override;
    bool startWatchdog(uint32_t intervalMillis) override;
    void stopWatchdog();
    // Copies the bytes; they leave in the order of the calls. Sends made while
    // connecting go out once the connection stands. False once the connection
    // has ended, or before any connect.
    bool send(const void* pData, size_t count) override;
    // Large sends leave from the caller's own vector (see the base).
    bool sendTaking(std::vector<uint8_t>& bytes, size_t count) override;
    // Fills the bytes straight into the write queue.
    bool sendFilled(size_t count, const std::function<bool(uint8_t*)>& fill) override;

    // An accepted socket: connected at once, onConnected, then reading.
    bool adoptSocket(std::shared_ptr<boost::asio::ip::tcp::socket> pSocket, ShutdownCallback* pCallback);

    int32_t state() const;

private:
    class Core;

    bool connectToEndPoint();
    void startThread();

    std::shared_ptr<boost::asio::io_context> mpContext;
    std::shared_ptr<Core> mpCore;
    std::thread mThread;
    Session* mpSession;
    bool mOwnsSession;
    bool mOwnsContext;
};
