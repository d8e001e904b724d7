#include "net/TransportServerTCP.h"

#include "log/LogPrint.h"
#include "util/NetworkAddress.h"

#include <boost/asio/post.hpp>

#include <chrono>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

std::atomic<uint64_t> gActivityOrder{0};

// Passes everything on to the owner's session and notes when the connection
// last did something, so that the one idle the longest can be told.
class ActivitySession : public TransportClientBase::Session {
public:
    ActivitySession(TransportClientBase::Session* pInner, std::shared_ptr<std::atomic<uint64_t>> pLastActivity)
        : mpInner(pInner), mpLastActivity(std::move(pLastActivity))
    {
        touch();
    }
    ~ActivitySession() override { delete mpInner; }

    void onConnected(TransportClientBase* pTransport) override
    {
        touch();
        mpInner->onConnected(pTransport);
    }
    void onConnectFailed() override { mpInner->onConnectFailed(); }
    void onDisconnected() override { mpInner->onDisconnected(); }
    void onDataReceived(TransportClientBase* pTransport, const uint8_t* pData, size_t count) override
    {
        touch();
        mpInner->onDataReceived(pTransport, pData, count);
    }
    void onDataSent(TransportClientBase* pTransport, size_t count) override
    {
        touch();
        mpInner->onDataSent(pTransport, count);
    }
    void onWatchdogTimer() override { mpInner->onWatchdogTimer(); }

private:
    void touch() { *mpLastActivity = ++gActivityOrder; }

    TransportClientBase::Session* mpInner;
    std::shared_ptr<std::atomic<uint64_t>> mpLastActivity;
};

} // namespace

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
    std::map<std::shared_ptr<tcp::socket>, Connection> connections;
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
    mThreadRunning = true;
    mThread = std::thread(&TransportServerTCP::run, this);
    return true;
}

void TransportServerTCP::stop()
{
    if (mRunning.exchange(false))
        asio::post(*mpContext, [this]() { mRunning = false; });
    // Also a thread that ended on its own is joined.
    if (mThread.joinable()) {
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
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
    mThreadRunning = false;
    LogPrint::log("... TransportServer Thread exited.");
}

void TransportServerTCP::startAccept()
{
    auto pSocket = std::make_shared<tcp::socket>(*mpContext);
    mAcceptor.async_accept(*pSocket,
                           [this, pSocket](const boost::system::error_code& ec) { handleAccept(pSocket, ec); });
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
        boost::system::error_code endpointError;
        asio::ip::address remote = pSocket->remote_endpoint(endpointError).address();
        auto pLastActivity = std::make_shared<std::atomic<uint64_t>>(0);
        auto pTransport =
            std::make_shared<TransportClientTCP>(new ActivitySession(pSession, pLastActivity), true, mpContext);
        std::vector<std::shared_ptr<TransportClientTCP>> evicted;
        {
            std::lock_guard<std::mutex> lock(mConnectionsMutex);
            evicted = makeRoomLocked(remote);
            mConnections[pSocket] = Connection{pTransport, remote, pLastActivity, false};
        }
        for (auto& pOld : evicted)
            pOld->close();
        pTransport->adoptSocket(pSocket, this);
    }
    startAccept();
}

// Marks the connections that make room for one more from remote; they are
// closed by the caller, outside the lock, and leave the map when they end.
std::vector<std::shared_ptr<TransportClientTCP>> TransportServerTCP::makeRoomLocked(const asio::ip::address& remote)
{
    std::vector<std::shared_ptr<TransportClientTCP>> evicted;
    auto evictOldest = [&](bool sameRemote, size_t limit) {
        for (;;) {
            size_t held = 0;
            Connection* pOldest = nullptr;
            for (auto& entry : mConnections) {
                Connection& c = entry.second;
                if (c.closing || (sameRemote && c.remote != remote))
                    continue;
                ++held;
                if (!pOldest || *c.lastActivity < *pOldest->lastActivity)
                    pOldest = &c;
            }
            if (limit == 0 || held < limit || !pOldest)
                return;
            LogPrint::log("TransportServerTCP: connection limit reached, closing the longest idle connection from %s",
                          pOldest->remote.to_string());
            pOldest->closing = true;
            evicted.push_back(pOldest->transport);
        }
    };
    evictOldest(true, mLimits.maxConnectionsPerAddress);
    evictOldest(false, mLimits.maxConnections);
    return evicted;
}

void TransportServerTCP::onShutdown(const std::shared_ptr<tcp::socket>& pSocket)
{
    std::shared_ptr<TransportClientTCP> pTransport;
    {
        std::lock_guard<std::mutex> lock(mConnectionsMutex);
        auto it = mConnections.find(pSocket);
        if (it == mConnections.end())
            return;
        pTransport = std::move(it->second.transport);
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

void TransportServerTCP::postForTest(std::function<void()> handler)
{
    asio::post(*mpContext, std::move(handler));
}
