// TransportServerTCP with real clients on loopback.
#include "NetTestSupport.h"

#include "net/TransportClientTCP.h"
#include "util/NetworkAddress.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <set>

using namespace nettest;
namespace asio = boost::asio;

namespace {

const NetworkAddress kLoopback = NetworkAddress::fromString("127.0.0.1");

TEST(TransportServerTCP, ServesTwoClientsOnItsOneThread)
{
    std::mutex mutex;
    std::vector<std::shared_ptr<SessionEvents>> sessions;
    TestServer server([&](const std::shared_ptr<tcp::socket>&) {
        auto events = std::make_shared<SessionEvents>();
        std::lock_guard<std::mutex> lock(mutex);
        sessions.push_back(events);
        return makeEchoSession(events);
    });
    uint16_t port = server.start();
    RecordingSession a, b;
    TransportClientTCP clientA(&a, false), clientB(&b, false);
    ASSERT_TRUE(clientA.connect(kLoopback, port));
    ASSERT_TRUE(clientB.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return server.accepted() == 2; }));
    ASSERT_TRUE(waitUntil([&] {
        return a.events()->get(&SessionEvents::connected) == 1 && b.events()->get(&SessionEvents::connected) == 1;
    }));
    ASSERT_TRUE(clientA.send("from a", 6));
    ASSERT_TRUE(clientB.send("from b", 6));
    EXPECT_TRUE(waitUntil([&] { return a.events()->receivedText() == "from a"; }));
    EXPECT_TRUE(waitUntil([&] { return b.events()->receivedText() == "from b"; }));
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0]->get(&SessionEvents::thread), sessions[1]->get(&SessionEvents::thread));
    EXPECT_NE(sessions[0]->get(&SessionEvents::thread), std::this_thread::get_id());
    EXPECT_EQ(server.server().connectionCount(), 2u);
}

TEST(TransportServerTCP, ClientThatConnectsAndClosesAtOnce)
{
    auto events = std::make_shared<SessionEvents>();
    TestServer server([&](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(events); });
    uint16_t port = server.start();
    {
        asio::io_context io;
        tcp::socket s(io);
        s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    }
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::deleted) == 1; }));
    EXPECT_EQ(events->get(&SessionEvents::order), (std::vector<std::string>{"connected", "disconnected"}));
    EXPECT_EQ(server.server().connectionCount(), 0u);
}

TEST(TransportServerTCP, StartOnPortInUseRaisesAndIsNotStartedAgain)
{
    LogCapture log;
    asio::io_context io;
    tcp::acceptor taken(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    uint16_t port = taken.local_endpoint().port();
    {
        TestServer server([](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(); });
        TransportServerTCP& s = server.server();
        EXPECT_THROW(s.start(kLoopback, port), boost::system::system_error);
        EXPECT_TRUE(s.start(kLoopback, 0)) << "ignored";
        EXPECT_FALSE(log.contains("TransportServer Thread running..."));
    }
    EXPECT_FALSE(log.contains("TransportServer Thread running..."));
}

TEST(TransportServerTCP, DestroyingTheServerDeletesOpenSessions)
{
    auto events = std::make_shared<SessionEvents>();
    auto server =
        std::make_unique<TestServer>([&](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(events); });
    uint16_t port = server->start();
    RecordingSession a, b;
    TransportClientTCP clientA(&a, false), clientB(&b, false);
    ASSERT_TRUE(clientA.connect(kLoopback, port));
    ASSERT_TRUE(clientB.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 2; }));
    server.reset();
    EXPECT_EQ(events->get(&SessionEvents::deleted), 2);
    EXPECT_TRUE(waitUntil([&] {
        return a.events()->get(&SessionEvents::disconnected) == 1 && b.events()->get(&SessionEvents::disconnected) == 1;
    }));
}

TEST(TransportServerTCP, NoSessionDropsTheConnectionOnly)
{
    LogCapture log;
    std::atomic<int> calls{0};
    TestServer server([&](const std::shared_ptr<tcp::socket>&) -> TransportClientBase::Session* {
        return calls++ == 0 ? nullptr : makeEchoSession();
    });
    uint16_t port = server.start();
    RecordingSession first, second;
    TransportClientTCP a(&first, false), b(&second, false);
    ASSERT_TRUE(a.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return first.events()->ended(); }));
    ASSERT_TRUE(b.connect(kLoopback, port));
    ASSERT_TRUE(waitUntil([&] { return second.events()->get(&SessionEvents::connected) == 1; }));
    ASSERT_TRUE(b.send("ok", 2));
    EXPECT_TRUE(waitUntil([&] { return second.events()->receivedText() == "ok"; }));
}

// A plain client socket from a loopback source address of its own choice.
int connectFrom(const char* source, uint16_t port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof(from)) != 0 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The server closed the socket (end of file or reset) within timeoutMs.
bool closedByServer(int fd, int timeoutMs)
{
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char c;
    ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

bool stillOpen(int fd)
{
    char c;
    ssize_t n = ::recv(fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
}

// Beyond its limits the server closes the connection idle the longest: first
// among those from the same address, then among all; a connection that
// talks is kept over one that stays silent.
TEST(TransportServerTCP, ConnectionLimitsCloseTheLongestIdleFirst)
{
    LogCapture log;
    TestServer server([](const std::shared_ptr<tcp::socket>&) { return makeEchoSession(); });
    TransportServerTCP::Limits limits;
    limits.maxConnections = 4;
    limits.maxConnectionsPerAddress = 2;
    server.server().setLimits(limits);
    uint16_t port = server.start();
    int accepted = 0;
    auto open = [&](const char* source) {
        int fd = connectFrom(source, port);
        EXPECT_GE(fd, 0) << source;
        ++accepted;
        EXPECT_TRUE(waitUntil([&] { return server.accepted() == accepted; }));
        return fd;
    };

    int a1 = open("127.0.0.2");
    int a2 = open("127.0.0.2");
    // a1 talks after a2 came: a2 is now the one idle the longest.
    ASSERT_EQ(::send(a1, "x", 1, MSG_NOSIGNAL), 1);
    char echo = 0;
    pollfd p{a1, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 10000), 1);
    ASSERT_EQ(::recv(a1, &echo, 1, 0), 1);
    int a3 = open("127.0.0.2");
    EXPECT_TRUE(closedByServer(a2, 10000));
    EXPECT_TRUE(stillOpen(a1));
    EXPECT_TRUE(stillOpen(a3));

    // Other addresses: the total limit closes the longest idle of all (a1).
    int b1 = open("127.0.0.3");
    int c1 = open("127.0.0.4");
    EXPECT_TRUE(stillOpen(a1));
    int d1 = open("127.0.0.5");
    EXPECT_TRUE(closedByServer(a1, 10000));
    for (int fd : {a3, b1, c1, d1})
        EXPECT_TRUE(stillOpen(fd));
    EXPECT_TRUE(waitUntil([&] { return server.server().connectionCount() == 4; }));
    EXPECT_TRUE(log.contains("TransportServerTCP: connection limit reached"));
    for (int fd : {a1, a2, a3, b1, c1, d1})
        ::close(fd);
    EXPECT_TRUE(waitUntil([&] { return server.server().connectionCount() == 0; }));
}

// A flood from one address never holds more than its share of descriptors,
// and another address still gets in.
TEST(TransportServerTCP, ReconnectFloodIsBounded)
{
    LogCapture log;
    TestServer server([](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(); });
    TransportServerTCP::Limits limits;
    limits.maxConnections = 10;
    limits.maxConnectionsPerAddress = 3;
    server.server().setLimits(limits);
    uint16_t port = server.start();
    std::vector<int> flood;
    for (int i = 0; i < 40; ++i) {
        int fd = connectFrom("127.0.0.2", port);
        ASSERT_GE(fd, 0);
        flood.push_back(fd);
    }
    ASSERT_TRUE(waitUntil([&] { return server.accepted() == 40; }));
    EXPECT_TRUE(waitUntil([&] { return server.server().connectionCount() <= 3; }));
    // The newest ones are kept.
    for (size_t i = 0; i < flood.size(); ++i) {
        if (i < flood.size() - 3)
            EXPECT_TRUE(closedByServer(flood[i], 5000)) << i;
        else
            EXPECT_TRUE(stillOpen(flood[i])) << i;
    }
    int other = connectFrom("127.0.0.3", port);
    ASSERT_GE(other, 0);
    EXPECT_TRUE(waitUntil([&] { return server.accepted() == 41; }));
    EXPECT_TRUE(stillOpen(other));
    for (int fd : flood)
        ::close(fd);
    ::close(other);
}

// The running state is the server thread's: a thread ended by an error is not
// running any more, and the server can still be destroyed.
TEST(TransportServerTCP, ThreadEndedByAnErrorIsNotRunning)
{
    LogCapture log;
    auto server =
        std::make_unique<TestServer>([](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(); });
    EXPECT_FALSE(server->server().isRunning());
    server->start();
    EXPECT_TRUE(server->server().isRunning());
    server->server().postForTest([] { throw std::runtime_error("broken"); });
    EXPECT_TRUE(waitUntil([&] { return !server->server().isRunning(); }));
    EXPECT_TRUE(log.waitFor("... TransportServer Thread exited."));
    server.reset();
}

} // namespace
