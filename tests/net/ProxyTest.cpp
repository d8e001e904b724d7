// Proxy negotiation against a scripted proxy and against real proxy servers
// (squid, tinyproxy, microsocks, danted), all on loopback.
#include "NetTestSupport.h"
#include "ProxyDaemon.h"
#include "ScriptedProxy.h"
#include "TempDir.h"

#include "net/TransportClientTCP.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <glob.h>

using namespace nettest;
namespace asio = boost::asio;
using S = ScriptedProxy;

namespace {

tcp::endpoint endPoint(const char* address, uint16_t port)
{
    return tcp::endpoint(asio::ip::make_address(address), port);
}

std::string bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

std::string be16(uint16_t v)
{
    return bytes({v >> 8, v & 0xff});
}

struct Outcome {
    int connected = 0;
    int connectFailed = 0;
    int disconnected = 0;
    std::string received; // everything that arrived after the proxy's reply
};

// Connects through the proxy, sends `message` once connected and waits for
// `expect` to arrive (an echo through the proxy).
Outcome connectThrough(ProxySettings& proxy, const std::vector<tcp::endpoint>& targets, const std::string& message,
                       const std::string& expect)
{
    RecordingSession session;
    auto events = session.events();
    {
        TransportClientTCP client(&session, false);
        EXPECT_TRUE(client.connect(targets, &proxy));
        waitUntil([&] { return events->get(&SessionEvents::connected) > 0 || events->ended(); }, 15000);
        if (events->get(&SessionEvents::connected) > 0 && !message.empty()) {
            EXPECT_TRUE(client.send(message.data(), message.size()));
            waitUntil([&] { return events->receivedText().size() >= expect.size() || events->ended(); }, 10000);
        }
        // Nothing else may follow a refusal.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    Outcome o;
    o.connected = events->get(&SessionEvents::connected);
    o.connectFailed = events->get(&SessionEvents::connectFailed);
    o.disconnected = events->get(&SessionEvents::disconnected);
    o.received = events->receivedText();
    return o;
}

const std::string kTarget = "CONNECT 127.0.0.1:3030 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\n\r\n";
const std::string kSocksGreeting = bytes({5, 1, 0});
const std::string kSocksRequest = bytes({5, 1, 0, 1, 127, 0, 0, 1}) + be16(3030);
const std::string kSocksOk = bytes({5, 0, 0, 1, 127, 0, 0, 1, 0x1f, 0x90});

struct ScriptCase {
    const char* name;
    ProxyMode mode;
    std::vector<S::Step> script;
    bool accepted;
    std::string received; // what the session gets (bytes behind the reply, then the echo)
    std::string logLine; // must be logged; empty: nothing to check
};

TEST(ProxyNegotiation, ScriptedProxyReplies)
{
    const std::vector<ScriptCase> cases = {
        {"HTTP reply in pieces",
         ProxyMode::HttpConnect,
         {S::readUntil("\r\n\r\n"), S::write("HTTP/1.1 200 Connection established\r\n"), S::pause(30),
          S::write("Proxy-agent: scripted\r\n"), S::pause(30), S::write("\r\n"), S::echo()},
         true,
         "ping",
         "TransportClientTCP: Proxy login ok"},
        {"HTTP status line split",
         ProxyMode::HttpConnect,
         {S::readUntil("\r\n\r\n"), S::write("HTTP/1."), S::pause(30), S::write("1 200 OK\r\n\r\n"), S::echo()},
         true,
         "ping",
         ""},
        {"HTTP bytes behind the reply",
         ProxyMode::HttpConnect,
         {S::readUntil("\r\n\r\n"), S::write("HTTP/1.1 200 OK\r\nVia: x\r\n\r\nEARLY"), S::echo()},
         true,
         "EARLYping",
         ""},
        {"HTTP 407",
         ProxyMode::HttpConnect,
         {S::readUntil("\r\n\r\n"),
          S::write("HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"x\"\r\n"
                   "Content-Length: 0\r\n\r\n")},
         false,
         "",
         "TransportClientTCP::doReceiveProxyConnect: failed! "},
        {"HTTP/1.0 200",
         ProxyMode::HttpConnect,
         {S::readUntil("\r\n\r\n"), S::write("HTTP/1.0 200 Connection established\r\n\r\n")},
         false,
         "",
         "TransportClientTCP::doReceiveProxyConnect: failed! 39"},
        {"HTTP proxy closes without a reply",
         ProxyMode::HttpConnect,
         {S::readUntil("\r\n\r\n"), S::close()},
         false,
         "",
         "TransportClientTCP: DISCONNECTED."},
        {"SOCKS5 replies in pieces",
         ProxyMode::Socks5,
         {S::read(3), S::write(bytes({5})), S::pause(30), S::write(bytes({0})), S::read(10),
          S::write(kSocksOk.substr(0, 4)), S::pause(30), S::write(kSocksOk.substr(4)), S::echo()},
         true,
         "ping",
         "TransportClientTCP: Proxy login ok"},
        {"SOCKS5 bytes behind the reply",
         ProxyMode::Socks5,
         {S::read(3), S::write(bytes({5, 0})), S::read(10), S::write(kSocksOk + "EARLY"), S::echo()},
         true,
         "EARLYping",
         ""},
        {"SOCKS5 bound address as a name",
         ProxyMode::Socks5,
         {S::read(3), S::write(bytes({5, 0})), S::read(10),
          S::write(bytes({5, 0, 0, 3, 9}) + "localhost" + be16(1080) + "EARLY"), S::echo()},
         true,
         "EARLYping",
         ""},
        {"SOCKS5 no acceptable method",
         ProxyMode::Socks5,
         {S::read(3), S::write(bytes({5, 0xff}))},
         false,
         "",
         "TransportClientTCP: Socks5 Connect Error! Received 2 bytes"},
        {"SOCKS5 connect refused",
         ProxyMode::Socks5,
         {S::read(3), S::write(bytes({5, 0})), S::read(10), S::write(bytes({5, 5, 0, 1, 0, 0, 0, 0, 0, 0}))},
         false,
         "",
         "TransportClientTCP: Socks5 Request Error! Received "},
        {"SOCKS5 wrong version",
         ProxyMode::Socks5,
         {S::read(3), S::write(bytes({4, 0}))},
         false,
         "",
         "TransportClientTCP: DISCONNECTED."},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ScriptedProxy proxy(c.script);
        ProxySettings settings;
        settings.mode = c.mode;
        settings.host = "127.0.0.1";
        settings.port = proxy.port();
        settings.user = "user";
        settings.password = "secret";
        Outcome o = connectThrough(settings, {endPoint("127.0.0.1", 3030)}, c.accepted ? "ping" : "", c.received);
        EXPECT_EQ(o.connected, c.accepted ? 1 : 0);
        EXPECT_EQ(o.connectFailed, c.accepted ? 0 : 1);
        EXPECT_EQ(o.disconnected, 0);
        EXPECT_EQ(o.received, c.received);
        if (!c.logLine.empty()) {
            EXPECT_TRUE(log.contains(c.logLine)) << log.dump();
        }
        if (c.mode == ProxyMode::HttpConnect) {
            EXPECT_EQ(proxy.received().substr(0, kTarget.size()), kTarget);
        } else {
            std::string expected = kSocksGreeting + (proxy.received().size() > 3 ? kSocksRequest : "");
            EXPECT_EQ(proxy.received().substr(0, expected.size()), expected);
        }
        EXPECT_EQ(proxy.received().find("secret"), std::string::npos) << "credentials are never sent";
        EXPECT_EQ(proxy.received().find("user"), std::string::npos);
        if (c.mode == ProxyMode::Socks5 && !c.accepted && std::string(c.name) != "SOCKS5 connect refused") {
            EXPECT_EQ(proxy.received(), kSocksGreeting);
        }
    }
}

TEST(ProxyNegotiation, DestinationIsResolvedHereAndWrittenAsAddress)
{
    const std::string v6Request =
        bytes({5, 1, 0, 4, 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5}) + be16(3030);
    struct Case {
        ProxyMode mode;
        const char* target;
        std::string request;
        std::vector<S::Step> script;
    };
    // The proxy only records: nothing is ever sent to the destination itself.
    const Case cases[] = {
        {ProxyMode::HttpConnect, "localhost", kTarget, {S::readUntil("\r\n\r\n")}},
        {ProxyMode::HttpConnect,
         "2001:db8::5",
         "CONNECT [2001:db8::5]:3030 HTTP/1.1\r\nProxy-Connection: Keep-Alive\r\n\r\n",
         {S::readUntil("\r\n\r\n")}},
        {ProxyMode::Socks5,
         "localhost",
         kSocksGreeting + kSocksRequest,
         {S::read(3), S::write(bytes({5, 0})), S::read(10)}},
        {ProxyMode::Socks5,
         "2001:db8::5",
         kSocksGreeting + v6Request,
         {S::read(3), S::write(bytes({5, 0})), S::read(22)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        ScriptedProxy proxy(c.script);
        ProxySettings settings;
        settings.mode = c.mode;
        settings.host = "localhost";
        settings.port = proxy.port();
        RecordingSession session;
        TransportClientTCP client(&session, false);
        ASSERT_TRUE(client.connect(c.target, 3030, &settings));
        EXPECT_TRUE(waitUntil([&] { return proxy.received().size() >= c.request.size(); }));
        EXPECT_EQ(proxy.received(), c.request);
    }
}

TEST(ProxyNegotiation, InvalidConfigurationIsRefusedWithoutTraffic)
{
    ScriptedProxy proxy({S::read(1)});
    struct Case {
        ProxyMode mode;
        std::string host;
        uint16_t port;
    };
    for (Case c : {Case{ProxyMode::Socks5, "127.0.0.1", 0}, Case{ProxyMode::HttpConnect, "", proxy.port()}}) {
        LogCapture log;
        ProxySettings settings;
        settings.mode = c.mode;
        settings.host = c.host;
        settings.port = c.port;
        RecordingSession session;
        TransportClientTCP client(&session, false);
        EXPECT_FALSE(client.connect("127.0.0.1", 3030, &settings));
        EXPECT_TRUE(log.contains("TransportClientTCP: connectToEndPoint() Invalid Proxy Configuration"));
        EXPECT_TRUE(session.events()->order.empty());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(proxy.accepted());
}

TEST(ProxyNegotiation, UnreachableProxyIsAConnectFailure)
{
    LogCapture log;
    ProxySettings settings;
    settings.mode = ProxyMode::HttpConnect;
    settings.host = "127.0.0.1";
    settings.port = closedPort();
    Outcome o = connectThrough(settings, {endPoint("127.0.0.1", 3030)}, "", "");
    EXPECT_EQ(o.connectFailed, 1);
    EXPECT_EQ(o.disconnected, 0);
    EXPECT_TRUE(log.contains("TransportClientTCP: handleConnect Error"));
}

// ---- real proxy servers

class RealProxy : public ::testing::Test {
protected:
    void SetUp() override
    {
        mEchoPort = mEcho.start();
        // Daemons that drop their privileges must still write their files here.
        ::chmod(mDir.path().c_str(), 0777);
    }

    void writeFile(const std::string& name, const std::string& text)
    {
        std::ofstream out(mDir.file(name));
        out << text;
    }

    // Starts the daemon and waits until it listens; skips the test when it
    // cannot be run here.
    bool startDaemon(const std::string& program, std::vector<std::string> args, uint16_t port)
    {
        std::string path = ProxyDaemon::find(program);
        if (path.empty()) {
            mSkipReason = program + " is not installed (Debian package needed)";
            return false;
        }
        args.insert(args.begin(), path);
        mDaemon = std::make_unique<ProxyDaemon>(args, mDir.file(program + ".out"));
        if (!mDaemon->waitListening(port, 15000)) {
            mSkipReason = program + " did not start listening on 127.0.0.1:" + std::to_string(port) +
                          "; its output:\n" + mDaemon->output();
            return false;
        }
        return true;
    }

    Outcome echoThrough(ProxyMode mode, uint16_t proxyPort)
    {
        ProxySettings settings;
        settings.mode = mode;
        settings.host = "127.0.0.1";
        settings.port = proxyPort;
        return connectThrough(settings, {endPoint("127.0.0.1", mEchoPort)}, "through the proxy", "through the proxy");
    }

    TempDir mDir;
    TestServer mEcho{[](const std::shared_ptr<tcp::socket>&) { return makeEchoSession(); }};
    uint16_t mEchoPort = 0;
    std::unique_ptr<ProxyDaemon> mDaemon;
    std::string mSkipReason;
};

TEST_F(RealProxy, SquidHttpConnect)
{
    uint16_t port = ProxyDaemon::freePort();
    // Shared memory segments are named after the service name: one per run.
    std::string service = "orvnet" + std::to_string(::getpid());
    writeFile("squid.conf", "http_port 127.0.0.1:" + std::to_string(port) +
                                "\n"
                                "acl test_port port " +
                                std::to_string(mEchoPort) +
                                "\n"
                                "acl CONNECT method CONNECT\n"
                                "http_access allow CONNECT test_port\n"
                                "http_access deny all\n"
                                "cache deny all\n"
                                "memory_cache_shared off\n"
                                "shared_transient_entries_limit 0\n"
                                "pid_filename " +
                                mDir.file("squid.pid") + "\ncache_log " + mDir.file("cache.log") +
                                "\naccess_log none\n"
                                "coredump_dir " +
                                mDir.path() +
                                "\nvisible_hostname localhost\n"
                                "dns_nameservers 127.0.0.1\n"
                                "pinger_enable off\n"
                                "shutdown_lifetime 0 seconds\n"
                                "cache_effective_user proxy\n");
    bool started = startDaemon("squid", {"-N", "-n", service, "-f", mDir.file("squid.conf")}, port);
    auto cleanShm = [&] {
        glob_t g{};
        if (::glob(("/dev/shm/" + service + "-*").c_str(), 0, nullptr, &g) == 0)
            for (size_t i = 0; i < g.gl_pathc; ++i)
                ::unlink(g.gl_pathv[i]);
        globfree(&g);
    };
    if (!started) {
        mDaemon.reset();
        cleanShm();
        GTEST_SKIP() << mSkipReason;
    }
    Outcome o = echoThrough(ProxyMode::HttpConnect, port);
    EXPECT_EQ(o.connected, 1);
    EXPECT_EQ(o.received, "through the proxy");
    mDaemon.reset();
    cleanShm();
}

TEST_F(RealProxy, TinyproxyAnswersHttp10AndIsRefused)
{
    LogCapture log;
    uint16_t port = ProxyDaemon::freePort();
    writeFile("tinyproxy.conf",
              "Port " + std::to_string(port) + "\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nMaxClients 10\n");
    if (!startDaemon("tinyproxy", {"-d", "-c", mDir.file("tinyproxy.conf")}, port))
        GTEST_SKIP() << mSkipReason;
    Outcome o = echoThrough(ProxyMode::HttpConnect, port);
    EXPECT_EQ(o.connected, 0);
    EXPECT_EQ(o.connectFailed, 1);
    EXPECT_EQ(o.disconnected, 0);
    EXPECT_TRUE(log.contains("TransportClientTCP::doReceiveProxyConnect: failed! ")) << log.dump();
}

TEST_F(RealProxy, MicrosocksWithoutAuthentication)
{
    uint16_t port = ProxyDaemon::freePort();
    if (!startDaemon("microsocks", {"-i", "127.0.0.1", "-p", std::to_string(port)}, port))
        GTEST_SKIP() << mSkipReason;
    Outcome o = echoThrough(ProxyMode::Socks5, port);
    EXPECT_EQ(o.connected, 1);
    EXPECT_EQ(o.received, "through the proxy");
}

TEST_F(RealProxy, MicrosocksDemandingAuthenticationIsRefused)
{
    LogCapture log;
    uint16_t port = ProxyDaemon::freePort();
    if (!startDaemon("microsocks", {"-i", "127.0.0.1", "-p", std::to_string(port), "-u", "orv", "-P", "secret"}, port))
        GTEST_SKIP() << mSkipReason;
    Outcome o = echoThrough(ProxyMode::Socks5, port);
    EXPECT_EQ(o.connected, 0);
    EXPECT_EQ(o.connectFailed, 1);
    EXPECT_TRUE(log.contains("TransportClientTCP: Socks5 Connect Error! Received 2 bytes")) << log.dump();
}

TEST_F(RealProxy, DanteSocks5)
{
    uint16_t port = ProxyDaemon::freePort();
    writeFile("danted.conf", "logoutput: " + mDir.file("danted.log") +
                                 "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                                 "\nexternal: 127.0.0.1\n"
                                 "socksmethod: none\nclientmethod: none\n"
                                 "user.privileged: root\nuser.unprivileged: nobody\n"
                                 "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                 "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n");
    if (!startDaemon("danted", {"-f", mDir.file("danted.conf"), "-p", mDir.file("danted.pid")}, port))
        GTEST_SKIP() << mSkipReason;
    Outcome o = echoThrough(ProxyMode::Socks5, port);
    EXPECT_EQ(o.connected, 1);
    EXPECT_EQ(o.received, "through the proxy");
}

} // namespace
