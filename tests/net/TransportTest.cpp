// TransportClientTCP against TransportServerTCP and plain sockets on loopback.
#include "NetTestSupport.h"

#include "net/TransportClientTCP.h"
#include "util/NetworkAddress.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <map>

using namespace nettest;
namespace asio = boost::asio;

namespace {

const NetworkAddress kLoopback = NetworkAddress::fromString("127.0.0.1");

tcp::endpoint loopback(uint16_t port)
{
    return tcp::endpoint(asio::ip::make_address("127.0.0.1"), port);
}

// A client, not yet connected, of a server whose sessions only record; both
// sides' events are kept.
struct RecordingLink {
    std::shared_ptr<SessionEvents> serverEvents = std::make_shared<SessionEvents>();
    TestServer server{[this](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(serverEvents); }};
    uint16_t port = server.start();
    RecordingSession session;
    std::shared_ptr<SessionEvents> events = session.events();
    TransportClientTCP client{&session, false};
};

// A plain blocking peer for the cases where the other end must misbehave.
class RawPeer {
public:
    RawPeer() : mAcceptor(mIo, loopback(0)), mSocket(mIo) {}
    uint16_t port() { return mAcceptor.local_endpoint().port(); }
    void accept() { mAcceptor.accept(mSocket); }
    tcp::socket& socket() { return mSocket; }

private:
    asio::io_context mIo;
    tcp::acceptor mAcceptor;
    tcp::socket mSocket;
};

// A listener whose backlog is full, so that a further connect stays pending.
class StalledListener {
public:
    StalledListener() : mAcceptor(mIo), mFiller(mIo)
    {
        mAcceptor.open(tcp::v4());
        mAcceptor.bind(loopback(0));
        mAcceptor.listen(0);
        mFiller.connect(mAcceptor.local_endpoint());
    }
    uint16_t port() { return mAcceptor.local_endpoint().port(); }

private:
    asio::io_context mIo;
    tcp::acceptor mAcceptor;
    tcp::socket mFiller;
};

TEST(TransportClientTCP, ConnectsSendsAndReceivesEcho)
{
    auto serverEvents = std::make_shared<SessionEvents>();
    TestServer server([&](const std::shared_ptr<tcp::socket>&) { return makeEchoSession(serverEvents); });
    uint16_t port = server.start();

    for (bool byName : {false, true}) {
        RecordingSession session;
        auto events = session.events();
        {
            TransportClientTCP client(&session, false);
            EXPECT_EQ(client.state(), TransportClientTCP::STATE_NEW);
            EXPECT_FALSE(client.send("x", 1)) << "no connection yet";
            ASSERT_TRUE(byName ? client.connect("localhost", port, nullptr) : client.connect(kLoopback, port));
            ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
            EXPECT_TRUE(client.isConnected());
            EXPECT_EQ(client.getLocalAddress(), "127.0.0.1");
            EXPECT_NE(client.getLocalPort(), 0);
            ASSERT_TRUE(client.send("hello", 5));
            ASSERT_TRUE(waitUntil([&] { return events->receivedText() == "hello"; }));
            EXPECT_TRUE(waitUntil([&] { return events->get(&SessionEvents::sentBytes) == 5; }));
        }
        EXPECT_EQ(events->get(&SessionEvents::disconnected), 0) << "destruction is not reported";
        EXPECT_EQ(events->get(&SessionEvents::deleted), 0) << "session not owned";
    }
    EXPECT_TRUE(waitUntil([&] { return serverEvents->get(&SessionEvents::disconnected) == 2; }));
    EXPECT_TRUE(waitUntil([&] { return serverEvents->get(&SessionEvents::deleted) == 2; }));
    EXPECT_EQ(server.server().connectionCount(), 0u);
}

TEST(TransportClientTCP, ConnectToClosedPortFailsOnce)
{
    LogCapture log;
    RecordingSession session;
    auto events = session.events();
    TransportClientTCP client(&session, false);
    ASSERT_TRUE(client.connect(kLoopback, closedPort()));
    ASSERT_TRUE(waitUntil([&] { return events->ended(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events->get(&SessionEvents::connectFailed), 1);
    EXPECT_EQ(events->get(&SessionEvents::disconnected), 0);
    EXPECT_EQ(events->get(&SessionEvents::connected), 0);
    EXPECT_TRUE(log.contains("TransportClientTCP: handleConnect Error"));
    EXPECT_FALSE(client.isConnected());
    EXPECT_EQ(client.state(), TransportClientTCP::STATE_DISCONNECTED);
    EXPECT_FALSE(client.send("x", 1));
}

TEST(TransportClientTCP, ResolveFailureAnswersFalseWithoutSessionCall)
{
    LogCapture log;
    RecordingSession session;
    auto events = session.events();
    TransportClientTCP client(&session, false);
    // Rejected by the resolver itself, without asking a name server.
    EXPECT_FALSE(client.connect("a..b", 3030, nullptr));
    EXPECT_TRUE(log.contains("TransportClientTCP: connect() Exception: "));
    EXPECT_EQ(client.state(), TransportClientTCP::STATE_NEW);
    EXPECT_TRUE(events->order.empty());
}

TEST(TransportClientTCP, ProceedsToNextAddressWhenFirstRefuses)
{
    TestServer server([](const std::shared_ptr<tcp::socket>&) { return makeEchoSession(); });
    uint16_t port = server.start();
    RecordingSession session;
    auto events = session.events();
    TransportClientTCP client(&session, false);
    ASSERT_TRUE(client.connect({loopback(closedPort()), loopback(port)}, nullptr));
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
    EXPECT_EQ(events->get(&SessionEvents::connectFailed), 0);
}

TEST(TransportClientTCP, SendsMadeWhileConnectingFollowTheConnect)
{
    RecordingLink link;
    auto& [serverEvents, server, port, session, events, client] = link;
    ASSERT_TRUE(client.connect(kLoopback, port));
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        std::string piece = "piece" + std::to_string(i) + ";";
        expected += piece;
        ASSERT_TRUE(client.send(piece.data(), piece.size()));
    }
    ASSERT_TRUE(waitUntil([&] { return serverEvents->receivedText() == expected; })) << serverEvents->receivedText();
    EXPECT_EQ(events->get(&SessionEvents::connected), 1);
    EXPECT_TRUE(waitUntil([&] { return events->get(&SessionEvents::sendReports) == 50u; }));
}

TEST(TransportClientTCP, ConnectingCountsAsConnectedAndEndsOnlyInConnectFailed)
{
    StalledListener stalled;
    RecordingSession session;
    auto events = session.events();
    TransportClientTCP client(&session, false);
    ASSERT_TRUE(client.connect(kLoopback, stalled.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_EQ(client.state(), TransportClientTCP::STATE_CONNECTING);
    EXPECT_TRUE(client.isConnected());
    EXPECT_TRUE(client.send("held", 4));
    client.close();
    ASSERT_TRUE(waitUntil([&] { return events->ended(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events->get(&SessionEvents::connectFailed), 1);
    EXPECT_EQ(events->get(&SessionEvents::disconnected), 0);
    EXPECT_EQ(events->get(&SessionEvents::sendReports), 0u);
    EXPECT_FALSE(client.isConnected());
}

// Records of [thread u8][sequence u32][length u32][pattern bytes]; the receiver
// checks every record whole and each thread's records in order.
struct RecordChecker {
    std::map<uint8_t, uint32_t> next;
    size_t records = 0;
    size_t offset = 0;
    std::string error;

    void check(const std::vector<uint8_t>& data)
    {
        while (error.empty() && data.size() - offset >= 9) {
            const uint8_t* p = data.data() + offset;
            uint8_t thread = p[0];
            uint32_t seq, length;
            std::memcpy(&seq, p + 1, 4);
            std::memcpy(&length, p + 5, 4);
            if (data.size() - offset - 9 < length)
                return;
            if (seq != next[thread])
                error = "thread " + std::to_string(thread) + " record " + std::to_string(seq) + " out of order";
            else if (length > 0 && std::memcmp(p + 9, pattern(length, thread * 100000u + seq).data(), length) != 0)
                error = "record bytes damaged";
            ++next[thread];
            ++records;
            offset += 9 + length;
        }
    }
};

std::vector<uint8_t> makeRecord(uint8_t thread, uint32_t seq, uint32_t length)
{
    std::vector<uint8_t> r(9);
    r[0] = thread;
    std::memcpy(&r[1], &seq, 4);
    std::memcpy(&r[5], &length, 4);
    auto body = pattern(length, thread * 100000u + seq);
    r.insert(r.end(), body.begin(), body.end());
    return r;
}

TEST(TransportClientTCP, LargeAndManySmallSendsAndFillsFromSeveralThreadsArriveIntactInOrder)
{
    RecordingLink link;
    auto& [serverEvents, server, port, session, events, client] = link;
    ASSERT_TRUE(client.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));

    const int kThreads = 4;
    const uint32_t kRecords = 1500;
    std::atomic<size_t> totalBytes{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (uint32_t i = 0; i < kRecords; ++i) {
                auto r = makeRecord(uint8_t(t), i, (i * 37u + uint32_t(t)) % 3000u);
                totalBytes += r.size();
                // Half the threads fill their bytes into the write queue;
                // a fill that fails now and then leaves nothing behind.
                if (t % 2 == 1 && i % 100 == 0 &&
                    client.sendFilled(r.size(), [&](uint8_t* out) {
                        std::memset(out, 0xEE, r.size() / 2);
                        return false;
                    }))
                    ++failures;
                const bool sent =
                    t % 2 == 0 ? client.send(r.data(), r.size()) : client.sendFilled(r.size(), [&](uint8_t* out) {
                        std::memcpy(out, r.data(), r.size());
                        return true;
                    });
                if (!sent)
                    ++failures;
            }
        });
    }
    // One large block beside them, from this thread.
    auto big = makeRecord(200, 0, 8u << 20);
    totalBytes += big.size();
    ASSERT_TRUE(client.send(big.data(), big.size()));
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(failures, 0);

    ASSERT_TRUE(waitUntil([&] { return serverEvents->receivedSize() == totalBytes; }, 30000))
        << serverEvents->receivedSize() << " of " << totalBytes;
    RecordChecker checker;
    {
        std::lock_guard<std::mutex> lock(serverEvents->mutex);
        checker.check(serverEvents->received);
    }
    EXPECT_EQ(checker.error, "");
    EXPECT_EQ(checker.records, size_t(kThreads) * kRecords + 1);
    EXPECT_TRUE(waitUntil([&] { return events->get(&SessionEvents::sentBytes) == totalBytes; }));
    EXPECT_TRUE(waitUntil([&] { return events->get(&SessionEvents::sendReports) == size_t(kThreads) * kRecords + 1; }))
        << "one report per send";
}

// The peer ends its side while the client still has a large write outstanding
// (the peer does not read): one onDisconnected, nothing after it.
TEST(TransportClientTCP, PeerEndingDuringOutstandingWriteReportsOneDisconnect)
{
    struct Case {
        const char* name;
        bool halfClose;
    };
    for (Case c : {Case{"half-close", true}, Case{"close", false}}) {
        SCOPED_TRACE(c.name);
        RawPeer peer;
        RecordingSession session;
        auto events = session.events();
        TransportClientTCP client(&session, false);
        ASSERT_TRUE(client.connect(kLoopback, peer.port()));
        peer.accept();
        ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
        std::vector<uint8_t> block(32u << 20, 0x5a);
        ASSERT_TRUE(client.send(block.data(), block.size()));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(events->get(&SessionEvents::sendReports), 0u) << "the write must still be outstanding";
        if (c.halfClose)
            peer.socket().shutdown(tcp::socket::shutdown_send);
        else
            peer.socket().close();
        ASSERT_TRUE(waitUntil([&] { return events->ended(); }));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(events->get(&SessionEvents::disconnected), 1);
        EXPECT_EQ(events->get(&SessionEvents::connectFailed), 0);
        EXPECT_EQ(events->get(&SessionEvents::callsAfterEnd), 0);
        EXPECT_FALSE(client.isConnected());
        EXPECT_FALSE(client.send("x", 1));
    }
}

TEST(TransportClientTCP, PeerHalfCloseOfIdleConnectionIsDisconnect)
{
    RawPeer peer;
    RecordingSession session;
    auto events = session.events();
    TransportClientTCP client(&session, false);
    ASSERT_TRUE(client.connect(kLoopback, peer.port()));
    peer.accept();
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
    asio::write(peer.socket(), asio::buffer("last", 4));
    peer.socket().shutdown(tcp::socket::shutdown_send);
    ASSERT_TRUE(waitUntil([&] { return events->ended(); }));
    EXPECT_EQ(events->receivedText(), "last");
    EXPECT_EQ(events->get(&SessionEvents::disconnected), 1);
    EXPECT_EQ(client.state(), TransportClientTCP::STATE_DISCONNECTED);
    // Our side closed too: the peer reads end of file.
    char c;
    boost::system::error_code ec;
    peer.socket().read_some(asio::buffer(&c, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
}

TEST(TransportClientTCP, CloseFromAnotherThreadWhileSending)
{
    RecordingLink link;
    auto& [serverEvents, server, port, session, events, client] = link;
    ASSERT_TRUE(client.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t) {
        senders.emplace_back([&] {
            std::vector<uint8_t> block(4096, 1);
            while (!stop && client.send(block.data(), block.size()))
                std::this_thread::yield();
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    client.close();
    ASSERT_TRUE(waitUntil([&] { return events->ended(); }));
    stop = true;
    for (auto& th : senders)
        th.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(events->get(&SessionEvents::disconnected), 1);
    EXPECT_EQ(events->get(&SessionEvents::callsAfterEnd), 0);
    EXPECT_TRUE(waitUntil([&] { return serverEvents->get(&SessionEvents::disconnected) == 1; }));
}

TEST(TransportClientTCP, DestroyedWithOwnContextWhileWriteOutstanding)
{
    RawPeer peer;
    auto events = std::make_shared<SessionEvents>();
    for (bool owns : {true, false}) {
        auto* session = new RecordingSession(events);
        auto* client = new TransportClientTCP(session, owns);
        ASSERT_TRUE(client->connect(kLoopback, peer.port()));
        peer.accept();
        ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == (owns ? 1 : 2); }));
        std::vector<uint8_t> block(32u << 20, 1);
        ASSERT_TRUE(client->send(block.data(), block.size()));
        delete client;
        EXPECT_EQ(events->get(&SessionEvents::deleted), 1) << "deleted only when owned";
        EXPECT_EQ(events->get(&SessionEvents::disconnected), 0);
        if (!owns)
            delete session;
        peer.socket().close();
    }
}

// A context of the owner's, served by its own thread, as the service
// connection and the server have it.
class SharedContext {
public:
    SharedContext()
        : mpIo(std::make_shared<asio::io_context>()), mWork(asio::make_work_guard(*mpIo)),
          mThread([this] { mpIo->run(); })
    {
    }
    ~SharedContext()
    {
        mWork.reset();
        mpIo->stop();
        mThread.join();
    }
    std::shared_ptr<asio::io_context> io() { return mpIo; }
    template <typename F>
    void runAndWait(F&& f)
    {
        std::promise<void> done;
        asio::post(*mpIo, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

private:
    std::shared_ptr<asio::io_context> mpIo;
    asio::executor_work_guard<asio::io_context::executor_type> mWork;
    std::thread mThread;
};

TEST(TransportClientTCP, LateCompletionsOnSharedContextOnlyLog)
{
    LogCapture log;
    RawPeer peer;
    SharedContext context;
    for (bool onContextThread : {true, false}) {
        SCOPED_TRACE(onContextThread ? "destroyed on the context's thread" : "destroyed from another thread");
        auto events = std::make_shared<SessionEvents>();
        auto* client = new TransportClientTCP(new RecordingSession(events), true, context.io());
        ASSERT_TRUE(client->connect(kLoopback, peer.port()));
        peer.accept();
        ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
        std::vector<uint8_t> block(32u << 20, 1);
        ASSERT_TRUE(client->send(block.data(), block.size()));
        // The read's and the write's late completions both log the receive
        // handler's line.
        const char* late = "TransportClientTCP: handleRecv called after destruction! Active handlers:";
        size_t before = log.count(late);
        if (onContextThread)
            context.runAndWait([&] { delete client; });
        else
            delete client;
        EXPECT_EQ(events->get(&SessionEvents::deleted), 1);
        // The read and the write both complete later, against the shared state.
        EXPECT_TRUE(waitUntil([&] { return log.count(late) >= before + 2; })) << log.dump();
        EXPECT_EQ(events->get(&SessionEvents::disconnected), 0);
        peer.socket().close();
    }
}

TEST(TransportClientTCP, DestroyedWhileConnectingOnSharedContext)
{
    LogCapture log;
    StalledListener stalled;
    SharedContext context;
    auto events = std::make_shared<SessionEvents>();
    auto* client = new TransportClientTCP(new RecordingSession(events), true, context.io());
    ASSERT_TRUE(client->connect(kLoopback, stalled.port()));
    delete client;
    EXPECT_TRUE(log.waitFor("TransportClientTCP: handler called after destruction!"));
    EXPECT_TRUE(events->order.empty());
}

TEST(TransportClientTCP, RefusedProxyConfigurationLeavesNothingToSendOn)
{
    RecordingSession session;
    TransportClientTCP client(&session, false);
    ProxySettings proxy;
    proxy.mode = ProxyMode::Socks5;
    proxy.host = "127.0.0.1";
    proxy.port = 0;
    EXPECT_FALSE(client.connect("127.0.0.1", 3030, &proxy));
    EXPECT_FALSE(client.isConnected());
    EXPECT_FALSE(client.send("x", 1));
}

TEST(TransportClientTCP, WatchdogTicksUntilStopped)
{
    LogCapture log;
    RecordingLink link;
    auto& [serverEvents, server, port, session, events, client] = link;
    ASSERT_TRUE(client.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));

    EXPECT_FALSE(client.startWatchdog(0));
    ASSERT_TRUE(client.startWatchdog(40));
    ASSERT_TRUE(client.startWatchdog(40)) << "a restart replaces the timer";
    auto start = Clock::now();
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::watchdog) >= 5; }));
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(elapsed, 5 * 40 - 20) << "one periodic timer, not two";
    size_t stopped = log.count("TransportClientTCP: WatchdogTimer stopped.");
    client.stopWatchdog();
    EXPECT_TRUE(waitUntil([&] { return log.count("TransportClientTCP: WatchdogTimer stopped.") == stopped + 1; }));
    int ticks = events->get(&SessionEvents::watchdog);
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(events->get(&SessionEvents::watchdog), ticks);
}

TEST(TransportClientTCP, SessionExceptionEndsOnlyItsConnection)
{
    LogCapture log;
    TestServer server([](const std::shared_ptr<tcp::socket>&) {
        auto* s = new RecordingSession();
        s->dataHook = [](TransportClientBase* t, const uint8_t* p, size_t n) {
            if (n > 0 && p[0] == '!')
                throw "CmdPacketStream: read over packet size!";
            t->send(p, n);
        };
        return s;
    });
    uint16_t port = server.start();
    RecordingSession bad, good;
    TransportClientTCP badClient(&bad, false), goodClient(&good, false);
    ASSERT_TRUE(badClient.connect(kLoopback, port));
    ASSERT_TRUE(goodClient.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] {
        return bad.events()->get(&SessionEvents::connected) == 1 && good.events()->get(&SessionEvents::connected) == 1;
    }));
    ASSERT_TRUE(badClient.send("!bad", 4));
    ASSERT_TRUE(waitUntil([&] { return bad.events()->get(&SessionEvents::disconnected) == 1; }));
    EXPECT_TRUE(log.contains("TransportClientTCP: handleRecv() Exception: CmdPacketStream: read over packet size! "));
    ASSERT_TRUE(goodClient.send("fine", 4));
    EXPECT_TRUE(waitUntil([&] { return good.events()->receivedText() == "fine"; }));
    EXPECT_EQ(good.events()->get(&SessionEvents::disconnected), 0);
}

} // namespace
