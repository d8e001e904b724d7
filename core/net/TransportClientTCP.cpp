#include "net/TransportClientTCP.h"

#include "log/LogPrint.h"
#include "net/ProxyProtocol.h"
#include "util/NetworkAddress.h"
#include "util/UninitialisedAllocator.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Small sends are gathered into one block so that a run of short packets
// leaves in few system calls; larger ones keep a block of their own.
constexpr size_t kCoalesceMaxSend = 16384;
constexpr size_t kCoalesceBlock = 65536;
// One gathered write takes at most this many blocks (Asio passes 64 to writev).
constexpr size_t kMaxGatherBlocks = 64;
constexpr size_t kMaxGatherBytes = 1 << 20;

// Bytes of the write queue are written by their sender right after they are
// made room for.
using Buffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// One piece of the write queue: bytes filled in by sends (the first used
// bytes of a buffer that keeps its size, so that a send into it does not
// resize it), or a whole vector a sender handed over (its first used bytes),
// which leaves without a copy.
struct Block {
    Buffer filled;
    std::vector<uint8_t> taken;
    size_t used = 0;
    bool isTaken = false;

    const uint8_t* data() const { return isTaken ? taken.data() : filled.data(); }
    size_t size() const { return used; }
};

// Handed-over vectors kept for the senders' next packets.
constexpr size_t kMaxTakenPool = 32;

// False (logged) when f threw.
template <typename F>
bool logException(const char* where, F&& f)
{
    try {
        f();
        return true;
    } catch (const char* e) {
        LogPrint::log("TransportClientTCP: %s() Exception: %s ", where, e);
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: %s() Exception: %s ", where, e.what());
    } catch (...) {
        LogPrint::log("TransportClientTCP: %s() Exception: %s ", where, "unknown");
    }
    return false;
}
} // namespace

// Everything the completions touch lives here, shared between the transport and
// its outstanding completions, so that a completion arriving after the
// transport was destroyed still finds valid state (and a null session).
class TransportClientTCP::Core : public std::enable_shared_from_this<Core> {
public:
    Core(asio::io_context& io, TransportClientTCP* pOwner, Session* pSession, bool ownContext)
        : mIo(io), mOwnContext(ownContext), mpOwner(pOwner), mpSession(pSession)
    {
    }

    asio::io_context& mIo;
    const bool mOwnContext;

    // Held while the session is called and while the transport detaches it, so
    // that no session call overlaps the transport's destruction.
    std::recursive_mutex mSessionMutex;
    TransportClientTCP* mpOwner;
    Session* mpSession;

    // Guards the socket object, the write queue, the pool and the counter.
    std::mutex mMutex;
    std::shared_ptr<tcp::socket> mpSocket;
    std::vector<tcp::endpoint> mTargets;
    std::vector<tcp::endpoint> mProxyEndPoints;
    ProxySettings* mpProxy = nullptr;
    ShutdownCallback* mpShutdownCallback = nullptr;
    int32_t mActiveHandlers = 0;
    bool mFailed = false;
    std::deque<Block> mWriteQueue;
    std::deque<size_t> mSendSizes; // every queued or in-flight send, in order
    std::vector<Block> mInFlight;
    size_t mInFlightBytes = 0;
    std::deque<Buffer> mPool;
    std::vector<std::vector<uint8_t>> mTakenPool;
    bool mWriting = false;
    bool mWritePosted = false;

    std::atomic<int32_t> mState{STATE_NEW};
    std::atomic<bool> mSocketOpen{false};
    std::atomic<bool> mRunning{false};

    // Only touched on the I/O thread.
    int32_t mSocks5Step = 0;
    std::vector<uint8_t> mProxyReply;
    std::shared_ptr<asio::steady_timer> mpWatchdogTimer;
    uint32_t mWatchdogInterval = 0;
    std::array<uint8_t, kReceiveBufferSize> mReceiveBuffer;

    bool ioIdle() const { return mIo.stopped() || (mOwnContext && !mRunning); }

    template <typename F>
    void onIo(F&& f)
    {
        asio::dispatch(mIo, [self = shared_from_this(), f = std::forward<F>(f)]() mutable { f(*self); });
    }

    int32_t activeHandlers()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mActiveHandlers;
    }

    // Calls the session (the session lock is held and the session is set); an
    // exception from it, a stream or framing error, ends this connection only.
    template <typename F>
    void callSession(const char* handler, F&& f)
    {
        if (!logException(handler, [&] { f(mpSession); }))
            closeSocket();
    }

    // The start of a completion, under the session lock: false (logged) once
    // the transport is gone.
    bool sessionAlive(const char* handler)
    {
        if (mpSession)
            return true;
        LogPrint::log("TransportClientTCP: %s called after destruction! Active handlers: %i", handler,
                      activeHandlers());
        return false;
    }

    void handlerDone()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        --mActiveHandlers;
    }

    using ReadHandler = void (Core::*)(const boost::system::error_code&, size_t);

    void startReadInto(ReadHandler handler, const char* what)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        try {
            ++mActiveHandlers;
            mpSocket->async_read_some(asio::buffer(mReceiveBuffer),
                                      [self = shared_from_this(), handler](const boost::system::error_code& ec,
                                                                           size_t n) { ((*self).*handler)(ec, n); });
        } catch (const std::exception& e) {
            LogPrint::log("TransportClientTCP: %s: %s", what, e.what());
        }
    }

    void closeSocket()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mSocketOpen = false;
        if (!mpSocket || !mpSocket->is_open())
            return;
        boost::system::error_code ec;
        mpSocket->close(ec);
        if (ec)
            LogPrint::log("TransportClientTCP: close() Error: %s", ec.message());
    }

    void recycleLocked(Block& b)
    {
        if (!b.isTaken)
            mPool.push_back(std::move(b.filled));
        else if (mTakenPool.size() < kMaxTakenPool)
            mTakenPool.push_back(std::move(b.taken));
    }

    void dropQueuedLocked()
    {
        for (auto& v : mWriteQueue)
            recycleLocked(v);
        mWriteQueue.clear();
        mSendSizes.clear();
    }

    void startConnect(const std::shared_ptr<tcp::socket>& pSocket, const std::vector<tcp::endpoint>& endPoints)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mActiveHandlers;
        asio::async_connect(
            *pSocket, endPoints,
            [self = shared_from_this(), pSocket](const boost::system::error_code& ec, const tcp::endpoint&) {
                self->handleConnect(ec, pSocket);
            });
        mSocketOpen = pSocket->is_open();
    }

    void handleConnect(const boost::system::error_code& ec, const std::shared_ptr<tcp::socket>& pSocket)
    {
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        if (!mpSession) {
            LogPrint::log("TransportClientTCP: handler called after destruction!");
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mMutex);
            --mActiveHandlers;
            if (pSocket != mpSocket)
                return; // superseded by a later connect
        }
        if (ec) {
            LogPrint::log("TransportClientTCP: handleConnect Error");
            mRunning = false;
            closeSocket();
            {
                std::lock_guard<std::mutex> lock(mMutex);
                dropQueuedLocked();
            }
            mState = STATE_DISCONNECTED;
            callSession("handleConnect", [](Session* s) { s->onConnectFailed(); });
            return;
        }
        // Packets are small and answered at once: do not let them wait for
        // the peer's delayed acknowledgement.
        boost::system::error_code optionError;
        pSocket->set_option(tcp::no_delay(true), optionError);
        if (mpProxy && mpProxy->mode != ProxyMode::None) {
            mState = STATE_PROXY;
            if (!sendProxyConnect()) {
                fail();
                return;
            }
            startReadProxy();
            return;
        }
        connected();
    }

    void connected()
    {
        mState = STATE_CONNECTED;
        callSession("handleConnect", [this](Session* s) { s->onConnected(mpOwner); });
        if (!mpSession)
            return;
        startRead();
        startWrite();
    }

    void startRead() { startReadInto(&Core::handleRecv, "Read Exception"); }

    void handleRecv(const boost::system::error_code& ec, size_t n)
    {
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        if (!sessionAlive("handleRecv"))
            return;
        handlerDone();
        if (ec) {
            // Also a peer's half-close (end of file): the connection is over.
            fail();
            return;
        }
        callSession("handleRecv", [this, n](Session* s) { s->onDataReceived(mpOwner, mReceiveBuffer.data(), n); });
        if (!mpSession)
            return;
        // A socket closed meanwhile makes this read complete at once with an error.
        startRead();
    }

    // Marks the connection broken, closes the socket so that every outstanding
    // operation completes, and reports once the last of them has.
    void fail()
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mFailed = true;
        }
        closeSocket();
        maybeFinish();
    }

    void maybeFinish()
    {
        int32_t state;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (!mFailed || mActiveHandlers > 0)
                return;
            state = mState;
            if (state == STATE_DISCONNECTED)
                return;
            mState = STATE_DISCONNECTED;
            mSocketOpen = false;
            dropQueuedLocked();
        }
        LogPrint::log("TransportClientTCP: DISCONNECTED.");
        if (state == STATE_CONNECTED)
            callSession("handleRecv", [](Session* s) { s->onDisconnected(); });
        else
            callSession("handleRecvProxyConnect", [](Session* s) { s->onConnectFailed(); });
        stopWatchdogOnIo();
        asio::post(mIo, [self = shared_from_this()]() { self->onClosed(); });
    }

    void onClosed()
    {
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        if (!mpSession)
            return;
        std::shared_ptr<tcp::socket> pSocket;
        ShutdownCallback* pCallback;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            pSocket = mpSocket;
            pCallback = mpShutdownCallback;
        }
        if (pCallback)
            logException("onClosed", [&] { pCallback->onShutdown(pSocket); });
    }

    bool send(const void* pData, size_t count)
    {
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        return sendFilled(count, [p, count](uint8_t* out) {
            std::memcpy(out, p, count);
            return true;
        });
    }

    // Under mMutex, once a send is in the queue: whether a write must be
    // started for it.
    bool noteQueued(size_t count, int32_t state)
    {
        mSendSizes.push_back(count);
        if (state != STATE_CONNECTED || mWriting || mWritePosted)
            return false;
        mWritePosted = true;
        return true;
    }

    // Large sends take the caller's vector into the queue and leave it one
    // written out before (or an empty one); small ones are copied, so that
    // they still share blocks.
    bool sendTaking(std::vector<uint8_t>& bytes, size_t count)
    {
        if (count <= kCoalesceMaxSend)
            return send(bytes.data(), count);
        bool kick = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            int32_t state = mState;
            if (!mpSocket || !mSocketOpen || mFailed || state == STATE_NEW || state == STATE_DISCONNECTED)
                return false;
            Block b;
            b.isTaken = true;
            b.used = count;
            b.taken.swap(bytes);
            if (!mTakenPool.empty()) {
                bytes.swap(mTakenPool.back());
                mTakenPool.pop_back();
            }
            mWriteQueue.push_back(std::move(b));
            kick = noteQueued(count, state);
        }
        if (kick)
            onIo([](Core& c) { c.startWrite(); });
        return true;
    }

    template <typename F>
    bool sendFilled(size_t count, F&& fill)
    {
        bool kick = false;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            int32_t state = mState;
            if (!mpSocket || !mSocketOpen || mFailed || state == STATE_NEW || state == STATE_DISCONNECTED)
                return false;
            if (count == 0)
                return true;
            Block* pBlock;
            bool fresh = false;
            if (count <= kCoalesceMaxSend && !mWriteQueue.empty() && !mWriteQueue.back().isTaken &&
                mWriteQueue.back().used + count <= std::min(kCoalesceBlock, mWriteQueue.back().filled.size())) {
                pBlock = &mWriteQueue.back();
            } else {
                Block b;
                // The block returned last is still in the cache.
                if (!mPool.empty()) {
                    b.filled = std::move(mPool.back());
                    mPool.pop_back();
                }
                const size_t room = count <= kCoalesceMaxSend ? kCoalesceBlock : count;
                if (b.filled.size() < room)
                    b.filled.resize(room);
                mWriteQueue.push_back(std::move(b));
                pBlock = &mWriteQueue.back();
                fresh = true;
            }
            if (!fill(pBlock->filled.data() + pBlock->used)) {
                if (fresh) {
                    mPool.push_back(std::move(mWriteQueue.back().filled));
                    mWriteQueue.pop_back();
                }
                return false;
            }
            pBlock->used += count;
            kick = noteQueued(count, state);
        }
        if (kick)
            onIo([](Core& c) { c.startWrite(); });
        return true;
    }

    // One write in flight per socket: the queued blocks go out in one gathered
    // write, the next write starts when this one has completed.
    void startWrite()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mWritePosted = false;
        if (mWriting || mFailed || mState != STATE_CONNECTED || mWriteQueue.empty() || !mpSocket)
            return;
        size_t bytes = 0;
        while (!mWriteQueue.empty() && mInFlight.size() < kMaxGatherBlocks && bytes < kMaxGatherBytes) {
            bytes += mWriteQueue.front().size();
            mInFlight.push_back(std::move(mWriteQueue.front()));
            mWriteQueue.pop_front();
        }
        std::vector<asio::const_buffer> buffers;
        buffers.reserve(mInFlight.size());
        for (const auto& v : mInFlight)
            buffers.push_back(asio::buffer(v.data(), v.size()));
        mInFlightBytes = bytes;
        mWriting = true;
        ++mActiveHandlers;
        try {
            asio::async_write(
                *mpSocket, buffers,
                [self = shared_from_this()](const boost::system::error_code& ec, size_t) { self->handleSend(ec); });
        } catch (const std::exception& e) {
            LogPrint::log("TransportClientTCP: Send Exception: %s", e.what());
            --mActiveHandlers;
            mWriting = false;
            mFailed = true;
            asio::post(mIo, [self = shared_from_this()]() {
                self->closeSocket();
                self->maybeFinish();
            });
        }
    }

    void handleSend(const boost::system::error_code& ec)
    {
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        // A late send completion logs the same line as a late receive.
        if (!sessionAlive("handleRecv"))
            return;
        std::vector<size_t> sizes;
        bool failed;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            --mActiveHandlers;
            mWriting = false;
            for (auto& v : mInFlight)
                recycleLocked(v);
            mInFlight.clear();
            if (ec)
                mFailed = true;
            if (!mFailed) {
                sizes.reserve(mSendSizes.size());
                size_t sum = 0;
                while (sum < mInFlightBytes && !mSendSizes.empty()) {
                    sum += mSendSizes.front();
                    sizes.push_back(mSendSizes.front());
                    mSendSizes.pop_front();
                }
            }
            mInFlightBytes = 0;
            failed = mFailed;
        }
        if (failed) {
            closeSocket();
            maybeFinish();
            return;
        }
        startWrite();
        if (mState != STATE_CONNECTED)
            return;
        for (size_t n : sizes) {
            callSession("handleSend", [this, n](Session* s) { s->onDataSent(mpOwner, n); });
            if (!mpSession)
                return;
        }
    }

    // ---- proxy negotiation

    tcp::endpoint firstTarget()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mTargets.empty() ? tcp::endpoint() : mTargets.front();
    }

    bool sendProxyConnect()
    {
        if (!mpProxy)
            return false;
        switch (mpProxy->mode) {
        case ProxyMode::HttpConnect: {
            LogPrint::log("TransportClientTCP: sending Proxy Connect HTTP");
            std::string request = ProxyProtocol::httpConnectRequest(firstTarget());
            writeProxy(std::vector<uint8_t>(request.begin(), request.end()));
            return true;
        }
        case ProxyMode::Socks5:
            LogPrint::log("TransportClientTCP: sending Proxy Connect SOCKS5");
            mSocks5Step = 0;
            writeProxy(ProxyProtocol::socks5Greeting());
            return true;
        default:
            return false;
        }
    }

    bool sendSocks5Request()
    {
        mSocks5Step = 1;
        writeProxy(ProxyProtocol::socks5ConnectRequest(firstTarget()));
        return true;
    }

    void writeProxy(std::vector<uint8_t> bytes)
    {
        auto pBytes = std::make_shared<std::vector<uint8_t>>(std::move(bytes));
        std::lock_guard<std::mutex> lock(mMutex);
        ++mActiveHandlers;
        asio::async_write(*mpSocket, asio::buffer(*pBytes),
                          [self = shared_from_this(), pBytes](const boost::system::error_code& ec, size_t) {
                              self->handleProxySend(ec);
                          });
    }

    void handleProxySend(const boost::system::error_code& ec)
    {
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        if (!sessionAlive("handleProxySend"))
            return;
        handlerDone();
        if (ec)
            fail();
        else
            maybeFinish();
    }

    void startReadProxy() { startReadInto(&Core::handleRecvProxyConnect, "Read Exception Proxy Login"); }

    void handleRecvProxyConnect(const boost::system::error_code& ec, size_t n)
    {
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        if (!sessionAlive("handleRecvProxyConnect"))
            return;
        handlerDone();
        if (ec) {
            fail();
            return;
        }
        if (!mpProxy || mpProxy->mode == ProxyMode::None)
            return;
        mProxyReply.insert(mProxyReply.end(), mReceiveBuffer.begin(), mReceiveBuffer.begin() + n);
        const uint8_t* p = mProxyReply.data();
        const size_t size = mProxyReply.size();
        ProxyProtocol::Reply reply;

        if (mpProxy->mode == ProxyMode::HttpConnect) {
            reply = ProxyProtocol::judgeHttpReply(p, size);
            if (reply.verdict == ProxyProtocol::Verdict::Incomplete) {
                startReadProxy();
                return;
            }
            if (reply.verdict != ProxyProtocol::Verdict::Accepted) {
                LogPrint::log("TransportClientTCP::doReceiveProxyConnect: failed! %zu", size);
                fail();
                return;
            }
            proxyAccepted(reply.length);
            return;
        }
        if (mpProxy->mode != ProxyMode::Socks5) {
            fail();
            return;
        }
        if (mSocks5Step == 0) {
            reply = ProxyProtocol::judgeSocks5Greeting(p, size);
            switch (reply.verdict) {
            case ProxyProtocol::Verdict::Incomplete:
                startReadProxy();
                return;
            case ProxyProtocol::Verdict::BadVersion:
                fail();
                return;
            case ProxyProtocol::Verdict::Refused:
                LogPrint::log("TransportClientTCP: Socks5 Connect Error! Received %zu bytes", size);
                fail();
                return;
            case ProxyProtocol::Verdict::Accepted:
                mProxyReply.clear();
                startReadProxy();
                sendSocks5Request();
                return;
            }
        } else if (mSocks5Step == 1) {
            reply = ProxyProtocol::judgeSocks5ConnectReply(p, size);
            if (reply.verdict == ProxyProtocol::Verdict::Incomplete) {
                startReadProxy();
                return;
            }
            if (reply.verdict != ProxyProtocol::Verdict::Accepted) {
                LogPrint::log("TransportClientTCP: Socks5 Request Error! Received %zu bytes", size);
                fail();
                return;
            }
            proxyAccepted(reply.length);
            return;
        }
        fail();
    }

    // The bytes behind the proxy's reply already belong to the protocol.
    void proxyAccepted(size_t replyLength)
    {
        std::vector<uint8_t> rest(mProxyReply.begin() + long(replyLength), mProxyReply.end());
        mProxyReply.clear();
        mProxyReply.shrink_to_fit();
        LogPrint::log("TransportClientTCP: Proxy login ok");
        mState = STATE_CONNECTED;
        callSession("handleRecvProxyConnect", [this](Session* s) { s->onConnected(mpOwner); });
        if (!mpSession)
            return;
        if (!rest.empty()) {
            callSession("handleRecvProxyConnect",
                        [this, &rest](Session* s) { s->onDataReceived(mpOwner, rest.data(), rest.size()); });
            if (!mpSession)
                return;
        }
        startRead();
        startWrite();
    }

    // ---- watchdog

    void startWatchdogOnIo(uint32_t intervalMillis)
    {
        stopWatchdogOnIo();
        mWatchdogInterval = intervalMillis;
        auto pTimer = std::make_shared<asio::steady_timer>(mIo, std::chrono::milliseconds(intervalMillis));
        mpWatchdogTimer = pTimer;
        waitWatchdog(pTimer);
    }

    void waitWatchdog(const std::shared_ptr<asio::steady_timer>& pTimer)
    {
        pTimer->async_wait([self = shared_from_this(), pTimer](const boost::system::error_code& ec) {
            self->handleWatchdogTimer(ec, pTimer);
        });
    }

    void stopWatchdogOnIo()
    {
        if (!mpWatchdogTimer)
            return;
        std::shared_ptr<asio::steady_timer> pTimer = std::move(mpWatchdogTimer);
        mpWatchdogTimer.reset();
        pTimer->cancel();
    }

    void handleWatchdogTimer(const boost::system::error_code& ec, const std::shared_ptr<asio::steady_timer>& pTimer)
    {
        if (ec) {
            LogPrint::log("TransportClientTCP: WatchdogTimer stopped.");
            return;
        }
        std::lock_guard<std::recursive_mutex> sessionLock(mSessionMutex);
        if (!mpSession) {
            LogPrint::log("TransportClientTCP: handleWatchdogTimer called after destruction!");
            return;
        }
        if (!mpWatchdogTimer) {
            LogPrint::log("TransportClientTCP: mpWatchdogTimer is NULL");
            return;
        }
        if (mpWatchdogTimer != pTimer) {
            // Expired just before a restart replaced it.
            LogPrint::log("TransportClientTCP: WatchdogTimer stopped.");
            return;
        }
        callSession("handleWatchdogTimer", [](Session* s) { s->onWatchdogTimer(); });
        if (!mpSession || mpWatchdogTimer != pTimer)
            return;
        pTimer->expires_after(std::chrono::milliseconds(mWatchdogInterval));
        waitWatchdog(pTimer);
    }

    static void run(std::shared_ptr<Core> core, std::shared_ptr<asio::io_context> pContext)
    {
        LogPrint::log("TransportClientTCP: TransportClient Thread running...");
        try {
            while (core->mRunning) {
                if (pContext->run_one() == 0)
                    core->mRunning = false;
            }
        } catch (const std::exception& e) {
            core->mRunning = false;
            LogPrint::log("TransportClientTCP: run() Exception: %s ", e.what());
        }
        LogPrint::log("TransportClientTCP: ... TransportClient Thread exited.");
        // The state must go before the context whose services it uses.
        core.reset();
        pContext.reset();
    }
};

TransportClientTCP::TransportClientTCP(Session* pSession, bool ownsSession)
    : mpContext(std::make_shared<asio::io_context>()), mpSession(pSession), mOwnsSession(ownsSession),
      mOwnsContext(true)
{
    mpCore = std::make_shared<Core>(*mpContext, this, pSession, true);
}

TransportClientTCP::TransportClientTCP(Session* pSession, bool ownsSession, std::shared_ptr<asio::io_context> pContext)
    : mpContext(std::move(pContext)), mpSession(pSession), mOwnsSession(ownsSession), mOwnsContext(false)
{
    mpCore = std::make_shared<Core>(*mpContext, this, pSession, false);
}

TransportClientTCP::~TransportClientTCP()
{
    std::shared_ptr<Core> core = mpCore;
    {
        std::lock_guard<std::recursive_mutex> sessionLock(core->mSessionMutex);
        core->mpSession = nullptr;
        core->mpOwner = nullptr;
    }
    logException("~TransportClientTCP", [&] {
        stopWatchdog();
        close();
        if (mOwnsContext) {
            if (core->mRunning.exchange(false))
                asio::post(*mpContext, [core]() { core->mRunning = false; });
            if (mThread.joinable()) {
                if (mThread.get_id() == std::this_thread::get_id()) {
                    mThread.detach();
                } else {
                    mThread.join();
                    core->stopWatchdogOnIo();
                    core->closeSocket();
                }
            }
        }
    });
    if (mOwnsSession)
        delete mpSession;
    mpSession = nullptr;
    // Completions still queued keep the state alive until they have run or the
    // context is destroyed.
    core.reset();
    mpCore.reset();
    mpContext.reset();
}

bool TransportClientTCP::connect(const std::string& host, uint16_t port, ProxySettings* pProxy)
{
    try {
        tcp::resolver resolver(*mpContext);
        auto results = resolver.resolve(host, std::to_string(port));
        std::vector<tcp::endpoint> targets;
        for (const auto& r : results)
            targets.push_back(r.endpoint());
        if (targets.empty())
            throw std::runtime_error("no address for " + host);
        {
            std::lock_guard<std::mutex> lock(mpCore->mMutex);
            mpCore->mpProxy = pProxy;
            mpCore->mTargets = std::move(targets);
        }
        return connectToEndPoint();
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: connect() Exception: %s ", e.what());
        return false;
    }
}

bool TransportClientTCP::connect(const NetworkAddress& address, uint16_t port)
{
    try {
        std::vector<tcp::endpoint> targets{tcp::endpoint(address.toAsioAddress(), port)};
        {
            std::lock_guard<std::mutex> lock(mpCore->mMutex);
            mpCore->mpProxy = nullptr;
            mpCore->mTargets = std::move(targets);
        }
        return connectToEndPoint();
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: connect() Exception: %s ", e.what());
        return false;
    }
}

bool TransportClientTCP::connect(const std::vector<tcp::endpoint>& targets, ProxySettings* pProxy)
{
    if (targets.empty()) {
        LogPrint::log("TransportClientTCP: connect() Exception: %s ", "no end point");
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mpCore->mMutex);
        mpCore->mpProxy = pProxy;
        mpCore->mTargets = targets;
    }
    return connectToEndPoint();
}

bool TransportClientTCP::connectToEndPoint()
{
    Core& c = *mpCore;
    try {
        c.mState = STATE_CONNECTING;
        auto pSocket = std::make_shared<tcp::socket>(*mpContext);
        ProxySettings* pProxy;
        std::vector<tcp::endpoint> endPoints;
        {
            std::lock_guard<std::mutex> lock(c.mMutex);
            c.mpSocket = pSocket;
            c.mSocketOpen = false;
            c.mFailed = false;
            c.mWriting = false;
            c.mWritePosted = false;
            c.dropQueuedLocked();
            pProxy = c.mpProxy;
            endPoints = c.mTargets;
        }
        c.mSocks5Step = 0;
        c.mProxyReply.clear();
        if (pProxy && pProxy->mode != ProxyMode::None) {
            if (pProxy->host.empty() || pProxy->port == 0) {
                LogPrint::log("TransportClientTCP: connectToEndPoint() Invalid Proxy Configuration");
                return false;
            }
            tcp::resolver resolver(*mpContext);
            auto results = resolver.resolve(pProxy->host, std::to_string(pProxy->port));
            endPoints.clear();
            for (const auto& r : results)
                endPoints.push_back(r.endpoint());
            std::lock_guard<std::mutex> lock(c.mMutex);
            c.mProxyEndPoints = endPoints;
        }
        if (endPoints.empty())
            throw std::runtime_error("no end point");
        c.startConnect(pSocket, endPoints);
        if (mOwnsContext)
            startThread();
        return true;
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: connectToEndPoint() Exception: %s ", e.what());
        return false;
    }
}

void TransportClientTCP::startThread()
{
    if (mThread.joinable()) {
        if (mpCore->mRunning)
            return;
        if (mThread.get_id() == std::this_thread::get_id())
            mThread.detach();
        else
            mThread.join();
    }
    mpContext->restart();
    mpCore->mRunning = true;
    mThread = std::thread(&Core::run, mpCore, mpContext);
}

void TransportClientTCP::close()
{
    std::shared_ptr<Core> core = mpCore;
    {
        std::lock_guard<std::mutex> lock(core->mMutex);
        if (!core->mpSocket)
            return;
    }
    // Asio sockets are not safe for concurrent use: the close runs on the I/O
    // thread unless no thread serves the context.
    if (core->ioIdle() || mpContext->get_executor().running_in_this_thread())
        core->closeSocket();
    else
        asio::post(*mpContext, [core]() { core->closeSocket(); });
}

bool TransportClientTCP::isConnected()
{
    return mpCore->mSocketOpen && mpCore->mState != STATE_DISCONNECTED;
}

uint16_t TransportClientTCP::getLocalPort()
{
    std::lock_guard<std::mutex> lock(mpCore->mMutex);
    if (!mpCore->mpSocket)
        throw boost::system::system_error(asio::error::bad_descriptor, "local_endpoint");
    return mpCore->mpSocket->local_endpoint().port();
}

std::string TransportClientTCP::getLocalAddress()
{
    std::lock_guard<std::mutex> lock(mpCore->mMutex);
    if (!mpCore->mpSocket)
        throw boost::system::system_error(asio::error::bad_descriptor, "local_endpoint");
    return mpCore->mpSocket->local_endpoint().address().to_string();
}

bool TransportClientTCP::startWatchdog(uint32_t intervalMillis)
{
    stopWatchdog();
    if (intervalMillis == 0 || !mpContext)
        return false;
    mpCore->onIo([intervalMillis](Core& c) { c.startWatchdogOnIo(intervalMillis); });
    return true;
}

void TransportClientTCP::stopWatchdog()
{
    mpCore->onIo([](Core& c) { c.stopWatchdogOnIo(); });
}

bool TransportClientTCP::send(const void* pData, size_t count)
{
    if (!pData && count > 0)
        return false;
    try {
        return mpCore->send(pData, count);
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: Send Exception: %s", e.what());
        return false;
    }
}

bool TransportClientTCP::sendTaking(std::vector<uint8_t>& bytes, size_t count)
{
    if (count > bytes.size())
        return false;
    try {
        return mpCore->sendTaking(bytes, count);
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: Send Exception: %s", e.what());
        return false;
    }
}

bool TransportClientTCP::sendFilled(size_t count, const std::function<bool(uint8_t*)>& fill)
{
    if (!fill)
        return false;
    try {
        return mpCore->sendFilled(count, fill);
    } catch (const std::exception& e) {
        LogPrint::log("TransportClientTCP: Send Exception: %s", e.what());
        return false;
    }
}

bool TransportClientTCP::adoptSocket(std::shared_ptr<tcp::socket> pSocket, ShutdownCallback* pCallback)
{
    Core& c = *mpCore;
    {
        std::lock_guard<std::mutex> lock(c.mMutex);
        c.mpSocket = std::move(pSocket);
        c.mpShutdownCallback = pCallback;
        c.mSocketOpen = c.mpSocket->is_open();
        c.mFailed = false;
    }
    std::lock_guard<std::recursive_mutex> sessionLock(c.mSessionMutex);
    if (!c.mpSession)
        return true;
    c.connected();
    return true;
}

int32_t TransportClientTCP::state() const
{
    return mpCore->mState;
}
