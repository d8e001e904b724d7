// TransportServerTCP when the process runs out of descriptors. A program of
// its own: while descriptors are used up, UndefinedBehaviorSanitizer's check
// of a virtual call it has not seen yet cannot open the pipe it probes memory
// with and reports a valid object as having an invalid vptr. Its list file
// suppresses that one check for this program only.
#include "NetTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

using namespace nettest;

namespace {

// Out of descriptors: the accept fails with EMFILE while the connection waits
// in the backlog; once descriptors are free again it is accepted.
TEST(TransportServerTCP, AcceptErrorDoesNotEndAccepting)
{
    LogCapture log;
    auto events = std::make_shared<SessionEvents>();
    TestServer server([&](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(events); });
    TransportServerTCP::Timings timings;
    timings.acceptRetryMillis = 20;
    uint16_t port = server.start(timings);
    // Nothing may need a new descriptor while they are used up but the accept
    // under test: the server thread's first log line must be behind us (the
    // sanitizers' first checks of a call site open pipes).
    ASSERT_TRUE(log.waitFor("TransportServer Thread running..."));

    int client = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(client, 0);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::vector<int> fillers;
    {
        rlimit low = old;
        low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 256);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
        for (;;) {
            int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0)
                break;
            fillers.push_back(fd);
        }
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)), 0);
        EXPECT_TRUE(waitUntil([&] { return log.contains("TransportServerTCP: handleAccept Error: "); })) << log.dump();
        EXPECT_EQ(events->get(&SessionEvents::connected), 0);
    }
    for (int fd : fillers)
        ::close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &old), 0);
    EXPECT_TRUE(waitUntil([&] { return events->get(&SessionEvents::connected) == 1; }));
    ::close(client);
    EXPECT_TRUE(waitUntil([&] { return events->get(&SessionEvents::disconnected) == 1; }));
}

} // namespace
