#include "net/TransportServerTCP.h"

#include "log/LogPrint.h"
#include "util/NetworkAddress.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

TransportServerTCP::TransportServerTCP(Callback* pCallback)
    : mpCallback(pCallback), mpContext(std::make_shared<asio::io_context>()), mAcceptor(*mpContext),
      mRetryTimer(*mpContext)
{
}

TransportServerTCP::~TransportServerTCP()
{
    try {
        stop();
    } catch (const std::exception& e) {
        LogPrint::log("TransportServerTCP: ~TransportServerTCP() Exception: %s ", e.what());
    }
    std::map<std::shared_ptr<tcp::socket>, std::shared_ptr<TransportClientTCP>> connections;
    {
        std::lock_guard<std::mutex> lock(mConnectionsMutex);
        connections.swap(mConnections);
    }
    connections.clear();
}

bool TransportServerTCP::start(const NetworkAddress& address, uint16_t port)
{
    if (mStarted)
        return true;
    mStarted = true;
    mRunning = true;
    tcp::endpoint endPoint(address.toAsioAddress(), port);
    mAcceptor.open(endPoint.protocol());
    mAcceptor.bind(endPoint);
    mAcceptor.listen(asio::socket_base::max_listen_connections);
    mThread = std::thread(&TransportServerTCP::run, this);
    return true;
}

void TransportServerTCP::stop()
{
    if (mRunning.exchange(false)) {
        asio::post(*mpContext, [this]() { mRunning = false; });
        if (mThread.joinable()) {
            if (mThread.get_id() == std::this_thread::get_id())
                mThread.detach();
            else
                mThread.join();
        }
    }
    // No thread serves the context from now on: connections destroyed later
    // close their sockets at once.
    mpContext->stop();
    if (mAcceptor.is_open()) {
        boost::system::error_code ec;
        mAcceptor.close(ec);
        if (ec)
            throw boost::system::system_error(ec, "close");
    }
}

void TransportServerTCP::run()
{
    LogPrint::log("TransportServer Thread running...");
    try {
        startAccept();
        while (mRunning) {
            if (mpContext->run_one() == 0)
                mRunning = false;
        }
    } catch (const std::exception& e) {
        mRunning = false;
        LogPrint::log("TransportServerTCP: run() Exception: %s ", e.what());
    }
    LogPrint::log("... TransportServer Thread exited.");
}

void TransportServerTCP::startAccept()
{
    auto pSocket = std::make_shared<tcp::socket>(*mpContext);
    mAcceptor.async_accept(*pSocket, [this, pSocket](const boost::system::error_code& ec) {
        handleAccept(pSocket, ec);
    });
}

void TransportServerTCP::handleAccept(const std::shared_ptr<tcp::socket>& pSocket, const boost::system::error_code& ec)
{
    if (ec) {
        if (ec == asio::error::operation_aborted || !mAcceptor.is_open())
            return;
        // One failed accept (out of descriptors, a connection aborted in the
        // backlog) must not end accepting for good.
        LogPrint::log("TransportServerTCP: handleAccept Error: %s", ec.message());
        if (ec == asio::error::connection_aborted) {
            startAccept();
            return;
        }
        mRetryTimer.expires_after(std::chrono::milliseconds(mTimings.acceptRetryMillis));
        mRetryTimer.async_wait([this](const boost::system::error_code& waitError) {
            if (!waitError && mAcceptor.is_open())
                startAccept();
        });
        return;
    }
    TransportClientBase::Session* pSession = nullptr;
    try {
        pSession = mpCallback ? mpCallback->onNewConnection(pSocket) : nullptr;
    } catch (const std::exception& e) {
        LogPrint::log("TransportServerTCP: onNewConnection() Exception: %s ", e.what());
    } catch (...) {
        LogPrint::log("TransportServerTCP: onNewConnection() Exception: %s ", "unknown");
    }
    if (!pSession) {
        LogPrint::log("TransportServerTCP: handleAccept no session, connection dropped");
        boost::system::error_code ignored;
        pSocket->close(ignored);
    } else {
        auto pTransport = std::make_shared<TransportClientTCP>(pSession, true, mpContext);
        {
            std::lock_guard<std::mutex> lock(mConnectionsMutex);
            mConnections[pSocket] = pTransport;
        }
        pTransport->adoptSocket(pSocket, this);
    }
    startAccept();
}

void TransportServerTCP::onShutdown(const std::shared_ptr<tcp::socket>& pSocket)
{
    std::shared_ptr<TransportClientTCP> pTransport;
    {
        std::lock_guard<std::mutex> lock(mConnectionsMutex);
        auto it = mConnections.find(pSocket);
        if (it == mConnections.end())
            return;
        pTransport = std::move(it->second);
        mConnections.erase(it);
    }
    // The connection and its session go here, outside the lock.
    pTransport.reset();
}

uint16_t TransportServerTCP::getLocalPort()
{
    return mAcceptor.local_endpoint().port();
}

size_t TransportServerTCP::connectionCount()
{
    std::lock_guard<std::mutex> lock(mConnectionsMutex);
    return mConnections.size();
}
