#include "service/TivenClientTransportTCP.h"

#include "log/LogPrint.h"
#include "net/ProxySettings.h"
#include "service/ServiceCommand.h"
#include "service/ServiceSettings.h"
#include "util/Clock.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <exception>

TivenClientTransportTCP::TivenClientTransportTCP(const std::string& host, Callback* callback,
                                                 ProxySettings* proxySettings)
    : TivenClientTransportTCP(host, callback, proxySettings, Timing())
{
}

TivenClientTransportTCP::TivenClientTransportTCP(const std::string& host, Callback* callback,
                                                 ProxySettings* proxySettings, const Timing& timing)
    : mIo(std::make_shared<boost::asio::io_context>()), mpProxySettings(proxySettings), mHost(host),
      mpCallback(callback), mTiming(timing), mHeartbeatRate(timing.defaultHeartbeatRate)
{
    mStream.setInPlace(true);
}

TivenClientTransportTCP::~TivenClientTransportTCP()
{
    if (mState != STOPPED)
        stop();
    // Only when the last owner let go on the transport thread itself (stop from
    // inside a handler): the thread ends right after this.
    if (mThread.joinable())
        mThread.detach();
}

bool TivenClientTransportTCP::start(CmdPacketQueue* queue)
{
    if (mState != STOPPED) {
        LogPrint::log("TivenClientTransportTCP: Error, not in stopped state!");
        return false;
    }
    mState = CONNECTING;
    mRunning = true;
    mpQueue = queue;
    if (queue)
        queue->setListener(this, &mStream);
    mHeartbeatRate = mTiming.defaultHeartbeatRate;
    int64_t now = Clock::elapsedMillis();
    mLastReceiveTime = now;
    mLastActivityTime = now;

    mpTransport = std::make_unique<TransportClientTCP>(this, false, mIo);
    if (!mpTransport->connect(mHost, ServiceSettings::servicePort(), mpProxySettings))
        return false;

    std::shared_ptr<TivenClientTransportTCP> self = weak_from_this().lock();
    mThread = std::thread([this, self] { run(); });
    return true;
}

void TivenClientTransportTCP::stop()
{
    if (mState == STOPPED) {
        LogPrint::log("TivenClientTransportTCP: already stopped.");
        return;
    }
    if (mThread.joinable() && !isTransportThread())
        flush();
    mState = STOPPING;
    mRunning = false;

    if (mThread.joinable() && isTransportThread()) {
        // Inside one of this transport's handlers: the loop ends after it; the
        // transport and the queue's listener stay until a stop from another thread.
        LogPrint::log("TivenClientTransportTCP: wants to stop itself");
        closeTransport();
        return;
    }
    if (mThread.joinable()) {
        // The socket belongs to the I/O thread: it is closed there, and the
        // posted handler also wakes the thread's wait.
        closeTransportLater();
        mIo->stop();
        mThread.join();
    }

    if (CmdPacketQueue* queue = mpQueue.exchange(nullptr))
        queue->detachListener();
    // No thread serves the context any more.
    closeTransport();
    mStream.close();
    mpTransport.reset();
    mState = STOPPED;
}

bool TivenClientTransportTCP::isConnected()
{
    if (mState != CONNECTED)
        return false;
    int64_t elapsed = Clock::elapsedMillis() - mLastReceiveTime;
    int64_t limit = int64_t(mHeartbeatRate) * mTiming.heartbeatUnitMs + mTiming.heartbeatGraceMs;
    if (elapsed > limit) {
        LogPrint::log("TivenClientTransportTCP: Heartbeat timeout: %lli", (long long)elapsed);
        int32_t expected = CONNECTED;
        if (mState.compare_exchange_strong(expected, ERROR))
            closeTransportLater();
        return false;
    }
    return true;
}

bool TivenClientTransportTCP::testIdle()
{
    return mState == CONNECTED && Clock::elapsedMillis() - mLastActivityTime > mTiming.idleMs;
}

NetworkAddress TivenClientTransportTCP::getLocalAddress()
{
    if (!mpTransport)
        return NetworkAddress();
    return NetworkAddress::fromString(mpTransport->getLocalAddress());
}

void TivenClientTransportTCP::onConnected(TransportClientBase* transport)
{
    if (mState != CONNECTING)
        return;
    // From now on queued packets can be written.
    mStream.attach(transport);
    int32_t expected = CONNECTING;
    mState.compare_exchange_strong(expected, CONNECTED);
}

void TivenClientTransportTCP::onConnectFailed()
{
    int32_t expected = CONNECTING;
    mState.compare_exchange_strong(expected, ERROR);
}

void TivenClientTransportTCP::onDisconnected()
{
}

void TivenClientTransportTCP::onDataReceived(TransportClientBase*, const uint8_t* bytes, size_t count)
{
    CmdPacketQueue* queue = mpQueue.load();
    if (!queue)
        return;
    if (mpCallback)
        mpCallback->onReceiveBegin();
    try {
        queue->onDataReceived(bytes, count);
    } catch (const char* e) {
        fail(e ? e : "");
    } catch (const std::exception& e) {
        fail(e.what());
    }
    // Also after a protocol error: what the chunk's good packets stored is kept.
    if (mpCallback)
        mpCallback->onReceiveEnd();
}

// A protocol error (framing, an over-long string, unreadable headers under a
// wrong key) ends this connection; the run loop then reports it.
void TivenClientTransportTCP::fail(const std::string& what)
{
    LogPrint::log("TivenClientTransportTCP: run() Exception: %s ", what);
    mRunning = false;
    int32_t state = mState.load();
    if (state != STOPPED)
        mState = STOPPING;
    closeTransport();
}

void TivenClientTransportTCP::onDataSent(TransportClientBase*, size_t count)
{
    mBytesSent += count;
}

void TivenClientTransportTCP::flush()
{
    CmdPacketQueue* queue = mpQueue.load();
    if (!queue || mState != CONNECTED)
        return;
    auto settled = [&] {
        return !mRunning || mState != CONNECTED || (queue->isEmpty() && mBytesSent.load() >= mBytesWritten.load());
    };
    if (settled())
        return;
    // Wakes the transport thread, which writes what is queued after the handler.
    boost::asio::post(*mIo, [] {});
    const int64_t deadline = Clock::elapsedMillis() + mTiming.flushMs;
    while (!settled() && Clock::elapsedMillis() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void TivenClientTransportTCP::onWatchdogTimer()
{
}

bool TivenClientTransportTCP::onCmdReceived(uint32_t commandId, uint16_t length, TypedBinaryStream* stream)
{
    // Liveness is the last complete packet: bytes of a frame that never
    // completes (a trickle, heartbeats stuck behind it) prove nothing.
    const int64_t now = Clock::elapsedMillis();
    mLastReceiveTime = now;
    if (commandId != ServiceCommand::CMD_SERVER_HEARTBEAT)
        mLastActivityTime = now;
    bool handled = mpCallback && stream && mpCallback->onCommand(commandId, length, *stream);
    if (!handled) {
        int32_t expected = CONNECTED;
        if (!mState.compare_exchange_strong(expected, ERROR)) {
            expected = CONNECTING;
            mState.compare_exchange_strong(expected, ERROR);
        }
    }
    return handled;
}

void TivenClientTransportTCP::onCmdQueued()
{
    boost::asio::post(*mIo, [] {});
}

void TivenClientTransportTCP::drainQueue()
{
    CmdPacketQueue* queue = mpQueue.load();
    while (queue && !queue->isEmpty()) {
        if (queue->headCmd() != ServiceCommand::CMD_CLIENT_HEARTBEAT)
            mLastActivityTime = Clock::elapsedMillis();
        // Counted before the packet leaves the ring, so that a flush never sees
        // an empty ring with its bytes not yet counted.
        mBytesWritten += queue->headSize();
        if (!queue->sendNext())
            break;
    }
}

void TivenClientTransportTCP::closeTransportLater()
{
    boost::asio::post(*mIo, [this] { closeTransport(); });
}

void TivenClientTransportTCP::closeTransport()
{
    if (!mpTransport)
        return;
    try {
        mpTransport->close();
    } catch (const std::exception& e) {
        LogPrint::log("TivenClientTransportTCP: close() Exception: %s ", e.what());
    }
}

void TivenClientTransportTCP::finish()
{
    if (mpCallback) {
        try {
            mpCallback->onStateChanged();
        } catch (const char* e) {
            LogPrint::log("TivenClientTransportTCP: onStateChanged() Exception: %s ", e);
        } catch (const std::exception& e) {
            LogPrint::log("TivenClientTransportTCP: onStateChanged() Exception: %s ", e.what());
        }
    }
    mStream.close();
    LogPrint::log("TivenClientTransportTCP Thread exited.");
}

namespace {
thread_local TivenClientTransportTCP* tCurrent = nullptr;
}

TivenClientTransportTCP* TivenClientTransportTCP::current()
{
    return tCurrent;
}

void TivenClientTransportTCP::run()
{
    tCurrent = this;
    LogPrint::log("TivenClientTransportTCP Thread running...");
    try {
        while (mRunning) {
            if (mIo->run_one() == 0) {
                mRunning = false;
                continue;
            }
            switch (mState.load()) {
            case CONNECTING:
                break;
            case CONNECTED:
                if (!mpTransport || !mpTransport->isConnected())
                    mRunning = false;
                else
                    drainQueue();
                break;
            case ERROR:
                LogPrint::log("TivenClientTransportTCP: CONNECTION ERROR");
                mRunning = false;
                break;
            default:
                mRunning = false;
                break;
            }
        }
    } catch (const char* e) {
        fail(e ? e : "");
    } catch (const std::exception& e) {
        fail(e.what());
    } catch (...) {
        fail("unknown exception");
    }
    if (mState != STOPPED)
        mState = STOPPING;
    // No handler runs any more: with the context stopped the socket closes here
    // at once, so that the service sees the end now rather than at stop().
    mIo->stop();
    closeTransport();
    // Also after an exception: the owner must learn that this attempt is over.
    finish();
}
