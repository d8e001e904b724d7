#pragma once

#include "net/TransportClientTCP.h"
#include "streams/NonCopyable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class NetworkAddress;

// Listens on one address and port and runs every accepted connection as a
// TransportClientTCP on the server's own I/O context and thread, until that
// connection ends.
class TransportServerTCP : public TransportClientTCP::ShutdownCallback, public NonCopyable {
public:
    class Callback {
    public:
        // The session for an accepted connection; its transport takes ownership.
        // Null drops the connection.
        virtual TransportClientBase::Session*
        onNewConnection(const std::shared_ptr<boost::asio::ip::tcp::socket>& pSocket) = 0;

    protected:
        ~Callback() = default;
    };

    struct Timings {
        // Pause before accepting again after an accept error (EMFILE and the
        // like fail again at once while the connection waits in the backlog).
        uint32_t acceptRetryMillis = 100;
    };

    // Connections held at once, in total and from one remote address (0: no
    // limit). A new connection beyond either closes the one idle the longest,
    // so that a peer reconnecting faster than the sessions' idle close cannot
    // use up the program's descriptors.
    struct Limits {
        size_t maxConnections = 64;
        size_t maxConnectionsPerAddress = 8;
    };

    explicit TransportServerTCP(Callback* pCallback);
    ~TransportServerTCP() override;

    // Open, bind and listen errors are raised (boost::system::system_error). Only
    // the first call does anything, also when it failed.
    bool start(const NetworkAddress& address, uint16_t port);
    void stop();

    void onShutdown(const std::shared_ptr<boost::asio::ip::tcp::socket>& pSocket) override;

    uint16_t getLocalPort();
    size_t connectionCount();
    void setTimings(const Timings& timings) { mTimings = timings; }
    void setLimits(const Limits& limits) { mLimits = limits; }
    // True while the server thread serves the context.
    bool isRunning() const { return mThreadRunning; }
    // For tests: runs handler on the server thread; an exception it raises
    // ends the thread as an I/O error does.
    void postForTest(std::function<void()> handler);

private:
    void run();
    void startAccept();
    void handleAccept(const std::shared_ptr<boost::asio::ip::tcp::socket>& pSocket,
                      const boost::system::error_code& ec);

    struct Connection {
        std::shared_ptr<TransportClientTCP> transport;
        boost::asio::ip::address remote;
        // Order of the last activity (accept, data in or out); larger is later.
        std::shared_ptr<std::atomic<uint64_t>> lastActivity;
        bool closing = false;
    };
    std::vector<std::shared_ptr<TransportClientTCP>> makeRoomLocked(const boost::asio::ip::address& remote);

    Callback* mpCallback;
    std::atomic<bool> mRunning{false};
    std::atomic<bool> mThreadRunning{false};
    bool mStarted = false;
    Timings mTimings;
    Limits mLimits;
    std::shared_ptr<boost::asio::io_context> mpContext;
    boost::asio::ip::tcp::acceptor mAcceptor;
    boost::asio::steady_timer mRetryTimer;
    std::mutex mConnectionsMutex;
    std::map<std::shared_ptr<boost::asio::ip::tcp::socket>, Connection> mConnections;
    std::thread mThread;
};
