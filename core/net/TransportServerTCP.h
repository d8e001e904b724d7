#pragma once

#include "net/TransportClientTCP.h"
#include "streams/NonCopyable.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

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
        virtual TransportClientBase::Session* onNewConnection(
            const std::shared_ptr<boost::asio::ip::tcp::socket>& pSocket) = 0;

    protected:
        ~Callback() = default;
    };

    struct Timings {
        // Pause before accepting again after an accept error (EMFILE and the
        // like fail again at once while the connection waits in the backlog).
        uint32_t acceptRetryMillis = 100;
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

private:
    void run();
    void startAccept();
    void handleAccept(const std::shared_ptr<boost::asio::ip::tcp::socket>& pSocket,
                      const boost::system::error_code& ec);

    Callback* mpCallback;
    std::atomic<bool> mRunning{false};
    bool mStarted = false;
    Timings mTimings;
    std::shared_ptr<boost::asio::io_context> mpContext;
    boost::asio::ip::tcp::acceptor mAcceptor;
    boost::asio::steady_timer mRetryTimer;
    std::mutex mConnectionsMutex;
    std::map<std::shared_ptr<boost::asio::ip::tcp::socket>, std::shared_ptr<TransportClientTCP>> mConnections;
    std::thread mThread;
};
