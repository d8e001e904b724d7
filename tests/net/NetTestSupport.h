#pragma once

#include "net/TransportClientBase.h"
#include "net/TransportServerTCP.h"
#include "util/NetworkAddress.h"

#include <QString>
#include <QtGlobal>

#include <boost/asio/ip/tcp.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

using Clock = std::chrono::steady_clock;
using tcp = boost::asio::ip::tcp;

// Polls pred until it holds or the time is up.
inline bool waitUntil(const std::function<bool()>& pred, int millis = 10000)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(millis);
    while (!pred()) {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Collects the log lines (the debug output) while it lives.
class LogCapture {
public:
    LogCapture()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lines.clear();
        mOld = qInstallMessageHandler(&LogCapture::handler);
    }
    ~LogCapture() { qInstallMessageHandler(mOld); }

    std::vector<std::string> lines()
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        return state().lines;
    }
    size_t count(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        return size_t(std::count_if(state().lines.begin(), state().lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }
    bool contains(const std::string& text) { return count(text) > 0; }
    bool waitFor(const std::string& text, int millis = 10000)
    {
        return waitUntil([&] { return contains(text); }, millis);
    }
    std::string dump()
    {
        std::string s;
        for (const auto& l : lines())
            s += l + "\n";
        return s;
    }

private:
    struct State {
        std::mutex mutex;
        std::vector<std::string> lines;
    };
    static State& state()
    {
        static State s;
        return s;
    }
    static void handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().lines.push_back(msg.toStdString());
    }
    QtMessageHandler mOld;
};

// What a session was told, readable after the session itself is gone.
struct SessionEvents {
    std::mutex mutex;
    int connected = 0;
    int connectFailed = 0;
    int disconnected = 0;
    int watchdog = 0;
    int deleted = 0;
    int callsAfterEnd = 0; // any call after onConnectFailed or onDisconnected
    size_t sentBytes = 0;
    size_t sendReports = 0;
    std::vector<uint8_t> received;
    std::vector<std::string> order;
    std::thread::id thread;

    template <typename T>
    T get(T SessionEvents::*member)
    {
        std::lock_guard<std::mutex> lock(mutex);
        return this->*member;
    }
    size_t receivedSize()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return received.size();
    }
    std::string receivedText()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return std::string(received.begin(), received.end());
    }
    bool ended()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return connectFailed + disconnected > 0;
    }
};

class RecordingSession : public TransportClientBase::Session {
public:
    explicit RecordingSession(std::shared_ptr<SessionEvents> events = std::make_shared<SessionEvents>())
        : mEvents(std::move(events))
    {
    }
    ~RecordingSession() override
    {
        std::lock_guard<std::mutex> lock(mEvents->mutex);
        ++mEvents->deleted;
    }

    std::shared_ptr<SessionEvents> events() const { return mEvents; }

    std::function<void(TransportClientBase*)> connectedHook;
    std::function<void(TransportClientBase*, const uint8_t*, size_t)> dataHook;
    std::function<void()> disconnectedHook;

    void onConnected(TransportClientBase* pTransport) override
    {
        note("connected", [&](SessionEvents& e) { ++e.connected; });
        if (connectedHook)
            connectedHook(pTransport);
    }
    void onConnectFailed() override
    {
        note("connectFailed", [&](SessionEvents& e) { ++e.connectFailed; });
    }
    void onDisconnected() override
    {
        note("disconnected", [&](SessionEvents& e) { ++e.disconnected; });
        if (disconnectedHook)
            disconnectedHook();
    }
    void onDataReceived(TransportClientBase* pTransport, const uint8_t* pData, size_t count) override
    {
        {
            std::lock_guard<std::mutex> lock(mEvents->mutex);
            if (mEvents->connectFailed + mEvents->disconnected > 0)
                ++mEvents->callsAfterEnd;
            mEvents->received.insert(mEvents->received.end(), pData, pData + count);
            mEvents->thread = std::this_thread::get_id();
        }
        if (dataHook)
            dataHook(pTransport, pData, count);
    }
    void onDataSent(TransportClientBase*, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mEvents->mutex);
        if (mEvents->connectFailed + mEvents->disconnected > 0)
            ++mEvents->callsAfterEnd;
        mEvents->sentBytes += count;
        ++mEvents->sendReports;
    }
    void onWatchdogTimer() override
    {
        std::lock_guard<std::mutex> lock(mEvents->mutex);
        ++mEvents->watchdog;
    }

private:
    template <typename F>
    void note(const char* what, F&& f)
    {
        std::lock_guard<std::mutex> lock(mEvents->mutex);
        if (mEvents->connectFailed + mEvents->disconnected > 0)
            ++mEvents->callsAfterEnd;
        f(*mEvents);
        mEvents->order.push_back(what);
        mEvents->thread = std::this_thread::get_id();
    }

    std::shared_ptr<SessionEvents> mEvents;
};

// A session that sends back whatever arrives.
inline RecordingSession* makeEchoSession(std::shared_ptr<SessionEvents> events = std::make_shared<SessionEvents>())
{
    auto* s = new RecordingSession(std::move(events));
    s->dataHook = [](TransportClientBase* t, const uint8_t* p, size_t n) { t->send(p, n); };
    return s;
}

// A TransportServerTCP on 127.0.0.1 whose sessions come from a factory.
class TestServer : public TransportServerTCP::Callback {
public:
    using Factory = std::function<TransportClientBase::Session*(const std::shared_ptr<tcp::socket>&)>;

    explicit TestServer(Factory factory) : mFactory(std::move(factory)), mServer(this) {}

    uint16_t start(const TransportServerTCP::Timings& timings = {})
    {
        mServer.setTimings(timings);
        mServer.start(NetworkAddress::fromString("127.0.0.1"), 0);
        return mServer.getLocalPort();
    }

    TransportClientBase::Session* onNewConnection(const std::shared_ptr<tcp::socket>& pSocket) override
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            ++mAccepted;
        }
        return mFactory(pSocket);
    }

    int accepted()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mAccepted;
    }

    TransportServerTCP& server() { return mServer; }

private:
    Factory mFactory;
    std::mutex mMutex;
    int mAccepted = 0;
    TransportServerTCP mServer;
};

// A loopback port on which nothing listens (bound, read back, released).
inline uint16_t closedPort()
{
    boost::asio::io_context io;
    tcp::acceptor a(io, tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    uint16_t port = a.local_endpoint().port();
    a.close();
    return port;
}

inline std::vector<uint8_t> pattern(size_t n, uint32_t seed)
{
    std::vector<uint8_t> v(n);
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        v[i] = uint8_t(x);
    }
    return v;
}

} // namespace nettest
