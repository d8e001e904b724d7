#include "shell/InstanceChannel.h"
#include "shell/DataFolderLock.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "test_instance_channel";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Collects the log lines, which go to Qt's debug output.
std::mutex gLogMutex;
std::vector<std::string> gLog;

void collectLog(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard<std::mutex> lock(gLogMutex);
    gLog.push_back(text.toStdString());
}

QString uniqueName()
{
    static int counter = 0;
    return QStringLiteral("orv-test-%1-%2").arg(::getpid()).arg(++counter);
}

struct Received {
    int show = 0;
    int shutdown = 0;
    int reset = 0;
    QStringList urls;
    int total() const { return show + shutdown + reset + urls.size(); }
};

class InstanceChannelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            gLog.clear();
        }
        mPrevious = qInstallMessageHandler(collectLog);
    }
    void TearDown() override { qInstallMessageHandler(mPrevious); }

    void watch(InstanceChannel& channel)
    {
        QObject::connect(&channel, &InstanceChannel::signalShowWindow, [this] { ++mReceived.show; });
        QObject::connect(&channel, &InstanceChannel::signalShutdown, [this] { ++mReceived.shutdown; });
        QObject::connect(&channel, &InstanceChannel::signalResetConnection, [this] { ++mReceived.reset; });
        QObject::connect(&channel, &InstanceChannel::signalCmdUrl, [this](QString url) { mReceived.urls << url; });
    }

    // Runs the event loop until `done` holds or 5 s passed.
    static bool pumpUntil(const std::function<bool()>& done)
    {
        QElapsedTimer timer;
        timer.start();
        while (!done()) {
            if (timer.elapsed() > 5000)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return true;
    }

    // Runs `send` on another thread, as a second instance would, while this
    // thread serves; then lets queued connections settle.
    template <typename F>
    auto sendFromThread(F send) -> decltype(send())
    {
        auto result = std::async(std::launch::async, send);
        pumpUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return result.get();
    }

    // Writes raw bytes as one client; `pauseMs` > 0 splits them after `splitAt`.
    void sendRaw(const QString& name, const QByteArray& bytes, int splitAt = -1, int pauseMs = 0)
    {
        bool connected = sendFromThread([&] {
            QLocalSocket socket;
            socket.connectToServer(InstanceChannel(nullptr, name).socketPath());
            if (!socket.waitForConnected(2000))
                return false;
            int first = splitAt < 0 ? bytes.size() : splitAt;
            socket.write(bytes.left(first));
            socket.waitForBytesWritten(2000);
            if (pauseMs > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
            if (first < bytes.size()) {
                socket.write(bytes.mid(first));
                socket.waitForBytesWritten(2000);
            }
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(2000);
            return true;
        });
        ASSERT_TRUE(connected);
    }

    static bool logged(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(gLogMutex);
        for (const std::string& l : gLog)
            if (l == line)
                return true;
        return false;
    }

    static QByteArray urlRequest(const QByteArray& urlBytes, int announced)
    {
        QByteArray r;
        r.append(char(InstanceChannel::CmdOpenUrl));
        r.append(char(announced & 0xFF));
        r.append(char(announced >> 8));
        r.append(urlBytes);
        return r;
    }

    Received mReceived;
    QtMessageHandler mPrevious = nullptr;
};

TEST_F(InstanceChannelTest, UsesTheProductChannelName)
{
    EXPECT_EQ(InstanceChannel().name(), QStringLiteral("com.brellwick.orv"));
}

TEST_F(InstanceChannelTest, SecondStartShowsTheFirstInstanceAndEnds)
{
    const QString name = uniqueName();
    InstanceChannel first(nullptr, name);
    watch(first);
    ASSERT_TRUE(first.startServer());
    ASSERT_TRUE(first.isListening());

    // Same thread, as a second process would do it before its event loop runs:
    // the request waits in the socket until the first instance serves it.
    InstanceChannel second(nullptr, name);
    EXPECT_FALSE(second.startServer());
    EXPECT_FALSE(second.isListening());
    EXPECT_TRUE(second.sendCommand(InstanceChannel::CmdOpenUrl, QStringLiteral("orv://add/abc*def")));
    ASSERT_TRUE(pumpUntil([&] { return mReceived.total() == 2; }));
    EXPECT_EQ(mReceived.show, 1);
    EXPECT_EQ(mReceived.urls, QStringList{QStringLiteral("orv://add/abc*def")});
    EXPECT_TRUE(logged("InstanceServer: CMD maximize App"));
    EXPECT_TRUE(logged("InstanceServer: CMD URL: orv://add/abc*def"));
}

TEST_F(InstanceChannelTest, EachCommandArrivesAsItsSignal)
{
    const QString longUrl = QStringLiteral("https://example.org/") + QString(InstanceChannel::kMaxUrlBytes - 20, 'x');
    const QString nonAscii = QString::fromUtf8("orv://msg/gr\xC3\xBC\xC3\x9F"
                                               "e/\xE2\x82\xAC/\xF0\x9F\x98\x80");
    struct Case {
        int command;
        QString url;
        std::string log;
    };
    const Case cases[] = {
        {InstanceChannel::CmdShowWindow, {}, "InstanceServer: CMD maximize App"},
        {InstanceChannel::CmdShutdown, {}, "---- Shutdown ----"},
        {InstanceChannel::CmdResetConnection, {}, "---- Reset Connection ----"},
        {InstanceChannel::CmdOpenUrl, QStringLiteral("orv://join/abc"), "InstanceServer: CMD URL: orv://join/abc"},
        {InstanceChannel::CmdOpenUrl, nonAscii, "InstanceServer: CMD URL: " + nonAscii.toStdString()},
        {InstanceChannel::CmdOpenUrl, QString(), "InstanceServer: CMD URL: "},
        // The invitation id is cut in the log; the URL arrives whole.
        {InstanceChannel::CmdOpenUrl, QStringLiteral("orv://x?join=0123456789abcdef&a=b"),
         "InstanceServer: CMD URL: orv://x?join=0123...&a=b"},
        {InstanceChannel::CmdOpenUrl, longUrl, "InstanceServer: CMD URL: " + longUrl.toStdString()},
    };
    InstanceChannel server(nullptr, uniqueName());
    watch(server);
    ASSERT_TRUE(server.startServer());
    InstanceChannel client(nullptr, server.name());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log.substr(0, 60));
        mReceived = Received();
        EXPECT_TRUE(sendFromThread([&] { return client.sendCommand(c.command, c.url); }));
        ASSERT_TRUE(pumpUntil([&] { return mReceived.total() == 1; }));
        EXPECT_EQ(mReceived.show, c.command == InstanceChannel::CmdShowWindow ? 1 : 0);
        EXPECT_EQ(mReceived.shutdown, c.command == InstanceChannel::CmdShutdown ? 1 : 0);
        EXPECT_EQ(mReceived.reset, c.command == InstanceChannel::CmdResetConnection ? 1 : 0);
        if (c.command == InstanceChannel::CmdOpenUrl) {
            ASSERT_EQ(mReceived.urls.size(), 1);
            EXPECT_EQ(mReceived.urls[0].toUtf8(), c.url.toUtf8());
            if (c.url == nonAscii) {
                EXPECT_EQ(mReceived.urls[0].toUtf8().size(), 26); // the length counts bytes
            }
        }
        EXPECT_TRUE(logged(c.log));
    }
}

TEST_F(InstanceChannelTest, BadRequestsAreLoggedAndDropped)
{
    struct Case {
        QByteArray bytes;
        std::string log;
    };
    const Case cases[] = {
        {QByteArray(), "InstanceServer: no command received"},
        {QByteArray(1, char(0)), "InstanceServer: unknown command 0"},
        {QByteArray(1, char(5)), "InstanceServer: unknown command 5"},
        {QByteArray(1, char(0xFF)), "InstanceServer: unknown command 255"},
        {QByteArray(1, char(2)), "InstanceServer: CMD URL: length missing"},
        {QByteArray("\x02\x0a", 2), "InstanceServer: CMD URL: length missing"},
        {urlRequest("abcde", 10), "InstanceServer: CMD URL: <invalid>"},
        {urlRequest("", 0xFFFF), "InstanceServer: CMD URL: <invalid>"},
        {urlRequest("ab\xC3", 3), "InstanceServer: CMD URL: <invalid UTF-8>"},
        {urlRequest("a\xFF\xFE", 3), "InstanceServer: CMD URL: <invalid UTF-8>"},
        {urlRequest(QByteArray("orv://a\0b", 9), 9), "InstanceServer: CMD URL: <invalid NUL>"},
        {urlRequest(QByteArray(1, '\0'), 1), "InstanceServer: CMD URL: <invalid NUL>"},
        {urlRequest(QByteArray("orv://ab\0", 9), 9), "InstanceServer: CMD URL: <invalid NUL>"},
    };
    InstanceChannel server(nullptr, uniqueName());
    watch(server);
    ASSERT_TRUE(server.startServer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        {
            std::lock_guard<std::mutex> lock(gLogMutex);
            gLog.clear();
        }
        sendRaw(server.name(), c.bytes);
        ASSERT_TRUE(pumpUntil([&] { return logged(c.log); }));
        EXPECT_EQ(mReceived.total(), 0);
    }

    // Bytes after the request are not a second request; the server goes on.
    sendRaw(server.name(), QByteArray("\x01\x03\x04", 3));
    ASSERT_TRUE(pumpUntil([&] { return mReceived.total() > 0; }));
    EXPECT_EQ(mReceived.show, 1);
    EXPECT_EQ(mReceived.total(), 1);
}

TEST_F(InstanceChannelTest, RequestInPiecesArrivesWhole)
{
    InstanceChannel server(nullptr, uniqueName());
    watch(server);
    ASSERT_TRUE(server.startServer());
    sendRaw(server.name(), urlRequest("orv://join/x", 12), 5, 100);
    ASSERT_TRUE(pumpUntil([&] { return mReceived.total() == 1; }));
    EXPECT_EQ(mReceived.urls, QStringList{QStringLiteral("orv://join/x")});
}

TEST_F(InstanceChannelTest, SilentClientIsDroppedAfterTheWait)
{
    InstanceChannelTimings timings;
    timings.commandWaitMs = 100;
    InstanceChannel server(nullptr, uniqueName(), timings);
    watch(server);
    ASSERT_TRUE(server.startServer());
    QElapsedTimer timer;
    timer.start();
    // The client sends its URL only after the server gave up.
    sendRaw(server.name(), urlRequest("orv://x", 7), 3, 600);
    ASSERT_TRUE(pumpUntil([&] { return logged("InstanceServer: CMD URL: <invalid>"); }));
    EXPECT_EQ(mReceived.total(), 0);

    sendRaw(server.name(), urlRequest("orv://x", 7));
    ASSERT_TRUE(pumpUntil([&] { return mReceived.total() == 1; }));
    EXPECT_EQ(mReceived.urls, QStringList{QStringLiteral("orv://x")});
}

TEST_F(InstanceChannelTest, IdleConnectionDoesNotHoldUpTheOthers)
{
    InstanceChannelTimings timings;
    timings.commandWaitMs = 20000;
    InstanceChannel server(nullptr, uniqueName(), timings);
    watch(server);
    ASSERT_TRUE(server.startServer());

    // A client that connects and says nothing, kept open.
    QLocalSocket silent;
    silent.connectToServer(server.socketPath());
    ASSERT_TRUE(silent.waitForConnected(2000));
    bool ticked = false;
    QTimer::singleShot(50, [&] { ticked = true; });
    ASSERT_TRUE(pumpUntil([&] { return ticked; })) << "the event loop runs while the silent client waits";

    QElapsedTimer timer;
    timer.start();
    InstanceChannel client(nullptr, server.name());
    EXPECT_TRUE(sendFromThread([&] { return client.sendCommand(InstanceChannel::CmdShowWindow); }));
    ASSERT_TRUE(pumpUntil([&] { return mReceived.show == 1; }));
    EXPECT_LT(timer.elapsed(), 10000);
    EXPECT_FALSE(logged("InstanceServer: no command received"));

    // When the silent client goes, its connection is dropped without a command.
    silent.disconnectFromServer();
    ASSERT_TRUE(pumpUntil([&] { return logged("InstanceServer: no command received"); }));
    EXPECT_EQ(mReceived.total(), 1);
}

TEST_F(InstanceChannelTest, RequestReaderTakesOneRequestOnly)
{
    struct Case {
        QByteArray bytes;
        int taken;
        bool complete;
    };
    const Case cases[] = {
        {QByteArray(), 0, false},
        {QByteArray("\x01\x02\x03", 3), 1, true},
        {QByteArray("\x02\x03", 2), 2, false},
        {QByteArray("\x02\x03\x00"
                    "abcdef",
                    9),
         6, true},
        {QByteArray("\x02\x00\x00"
                    "abc",
                    6),
         3, true},
        {QByteArray("\x02\xFF\xFF"
                    "abc",
                    6),
         6, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        // Whole, and byte by byte.
        InstanceRequestReader whole;
        EXPECT_EQ(whole.take(c.bytes.constData(), c.bytes.size()), c.taken);
        EXPECT_EQ(whole.isComplete(), c.complete);
        InstanceRequestReader pieces;
        int taken = 0;
        for (int i = 0; i < c.bytes.size(); ++i)
            taken += pieces.take(c.bytes.constData() + i, 1);
        EXPECT_EQ(taken, c.taken);
        EXPECT_EQ(pieces.bytes(), whole.bytes());
        EXPECT_EQ(pieces.bytes(), c.bytes.left(c.taken));
    }
}

TEST_F(InstanceChannelTest, SenderWithoutRunningInstance)
{
    InstanceChannelTimings timings;
    timings.connectWaitMs = 200;
    InstanceChannel channel(nullptr, uniqueName(), timings);
    for (int command = InstanceChannel::CmdShowWindow; command <= InstanceChannel::CmdResetConnection; ++command)
        EXPECT_FALSE(channel.sendCommand(command, QStringLiteral("orv://x"))) << command;
}

TEST_F(InstanceChannelTest, SenderRefusesWhatTheRequestCannotCarry)
{
    InstanceChannel server(nullptr, uniqueName());
    watch(server);
    ASSERT_TRUE(server.startServer());
    InstanceChannel client(nullptr, server.name());
    // 65536 bytes in UTF-8: the 16-bit length cannot express it.
    const QString tooLong = QString(InstanceChannel::kMaxUrlBytes - 1, 'x') + QString::fromUtf8("\xC3\xA4");
    EXPECT_FALSE(client.sendCommand(InstanceChannel::CmdOpenUrl, tooLong));
    EXPECT_FALSE(client.sendCommand(0));
    EXPECT_FALSE(client.sendCommand(5));
    for (int i = 0; i < 10; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(mReceived.total(), 0);
    EXPECT_FALSE(logged("InstanceServer: no command received"));
}

TEST_F(InstanceChannelTest, StaleSocketOfACrashedInstanceIsReplaced)
{
    const QString name = uniqueName();
    const std::string path = InstanceChannel(nullptr, name).socketPath().toStdString();
    ASSERT_FALSE(path.empty());
    // A bound socket whose owner went away without removing its file.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof(addr.sun_path));
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::close(fd);
    ASSERT_EQ(::access(path.c_str(), F_OK), 0);

    InstanceChannel server(nullptr, name);
    watch(server);
    ASSERT_TRUE(server.startServer());
    ASSERT_TRUE(server.isListening());
    EXPECT_TRUE(
        sendFromThread([&] { return InstanceChannel(nullptr, name).sendCommand(InstanceChannel::CmdShutdown); }));
    ASSERT_TRUE(pumpUntil([&] { return mReceived.shutdown == 1; }));

    server.closeServer();
    EXPECT_FALSE(server.isListening());
    EXPECT_FALSE(InstanceChannel(nullptr, name).sendCommand(InstanceChannel::CmdShowWindow));
}

TEST_F(InstanceChannelTest, RequestFromASecondProcess)
{
    InstanceChannel server(nullptr, uniqueName());
    watch(server);
    ASSERT_TRUE(server.startServer());
    const QString url = QString::fromUtf8("orv://msg/\xC3\xA9t\xC3\xA9 \xE2\x82\xAC");

    auto run = [](const QStringList& args) {
        QProcess sender;
        sender.start(QStringLiteral(ORV_INSTANCE_SEND), args);
        if (!sender.waitForFinished(10000))
            return -1;
        return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
    };
    EXPECT_EQ(run({server.name(), QStringLiteral("2"), url}), 0);
    ASSERT_TRUE(pumpUntil([&] { return mReceived.total() == 1; }));
    EXPECT_EQ(mReceived.urls, QStringList{url});

    EXPECT_EQ(run({uniqueName(), QStringLiteral("1")}), 1);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QByteArray& value) : mName(name), mHad(qEnvironmentVariableIsSet(name))
    {
        mOld = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (mHad)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }

private:
    const char* mName;
    bool mHad;
    QByteArray mOld;
};

mode_t modeOf(const QString& path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : mode_t(-1);
}

TEST_F(InstanceChannelTest, SocketLivesInAFolderOnlyThisUserMayEnter)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(runtime.isValid());
    const QString privateRuntime = runtime.filePath("private");
    const QString openRuntime = runtime.filePath("open");
    ASSERT_TRUE(QDir().mkpath(privateRuntime));
    ASSERT_TRUE(QDir().mkpath(openRuntime));
    ASSERT_EQ(::chmod(QFile::encodeName(privateRuntime).constData(), 0700), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(openRuntime).constData(), 0755), 0);
    const QString home = runtime.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    const QString fallback = home + "/.orv";

    struct Case {
        const char* what;
        QByteArray runtimeDir; // null: unset
        QString folder;
    };
    const Case cases[] = {
        {"private runtime folder", QFile::encodeName(privateRuntime), privateRuntime},
        {"unset", QByteArray(), fallback},
        {"empty", QByteArray(""), fallback},
        {"open to others", QFile::encodeName(openRuntime), fallback},
        {"relative", QByteArray("run/user"), fallback},
        {"missing", QFile::encodeName(runtime.filePath("gone")), fallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScopedEnv env("XDG_RUNTIME_DIR", c.runtimeDir);
        InstanceChannel channel;
        EXPECT_EQ(InstanceChannel::privateFolder(), c.folder);
        EXPECT_EQ(channel.socketPath(), c.folder + "/com.brellwick.orv");
        EXPECT_EQ(channel.lockPath(), c.folder + "/com.brellwick.orv.lock");
        EXPECT_EQ(modeOf(c.folder), mode_t(0700));
    }

    // The listening socket and its lock file are there, and only there.
    ScopedEnv env("XDG_RUNTIME_DIR", QFile::encodeName(privateRuntime));
    InstanceChannel server(nullptr, uniqueName());
    ASSERT_TRUE(server.startServer());
    EXPECT_TRUE(server.holdsInstanceLock());
    EXPECT_TRUE(QFileInfo(server.socketPath()).path() == privateRuntime);
    EXPECT_TRUE(QFileInfo::exists(server.socketPath()));
    EXPECT_TRUE(QFileInfo::exists(server.lockPath()));
    EXPECT_FALSE(QFileInfo::exists(QDir::tempPath() + "/" + server.name()));
    server.closeServer();
    EXPECT_FALSE(server.holdsInstanceLock());
}

// Without a runtime folder the channel lives in the home, where no other user
// can put a name first; where one could, there is no channel rather than one
// another user may hold.
TEST_F(InstanceChannelTest, NoOtherUserCanTakeTheFallbackFirst)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    // The names the temporary folder offers, all taken by someone else.
    ScopedEnv tmpdir("TMPDIR", QFile::encodeName(tmp.path()));
    const QString taken = tmp.path() + "/orv-" + QString::number(::geteuid());
    for (int i = 0; i < 16; ++i) {
        QFile plain(i == 0 ? taken : taken + "-" + QString::number(i));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    }
    const QString home = tmp.path() + "/home";
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0750), 0);
    ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    EXPECT_EQ(InstanceChannel::privateFolder(), home + "/.orv");
    EXPECT_EQ(modeOf(home + "/.orv"), mode_t(0700));
    InstanceChannel server(nullptr, uniqueName());
    ASSERT_TRUE(server.startServer());
    watch(server);
    EXPECT_TRUE(server.isListening());
    EXPECT_EQ(QFileInfo(server.socketPath()).path(), home + "/.orv");
    InstanceChannel client(nullptr, server.name());
    EXPECT_TRUE(sendFromThread([&] { return client.sendCommand(InstanceChannel::CmdShowWindow); }));
    EXPECT_EQ(mReceived.show, 1);
    server.closeServer();

    // A home others may write to offers no such folder.
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0770), 0);
    EXPECT_EQ(InstanceChannel::privateFolder(), QString());
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0750), 0);
    if (::geteuid() != 0)
        return;
    // Nor does one whose folder another user made (root can hand it over).
    ASSERT_EQ(::chown(QFile::encodeName(home + "/.orv").constData(), 65534, 65534), 0);
    EXPECT_EQ(InstanceChannel::privateFolder(), QString());
    InstanceChannel without(nullptr, uniqueName());
    EXPECT_TRUE(without.startServer());
    EXPECT_FALSE(without.isListening());
    EXPECT_TRUE(logged("InstanceServer: no private folder for " + without.name().toStdString() +
                       "; running without the channel"));
}

// A home whose path leaves no room in a socket address still has its channel.
TEST_F(InstanceChannelTest, ALongHomePathGetsAShortSocketPath)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString home = tmp.path() + "/" + QString(60, 'h') + "/" + QString(60, 'o');
    ASSERT_TRUE(QDir().mkpath(home));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0700), 0);
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv homeEnv("HOME", QFile::encodeName(home));
    InstanceChannel server(nullptr, uniqueName());
    ASSERT_GT(QFile::encodeName(server.socketPath()).size(), int(sizeof(sockaddr_un::sun_path)));
    ASSERT_TRUE(server.startServer());
    watch(server);
    EXPECT_TRUE(server.isListening());
    EXPECT_TRUE(QFileInfo(server.socketPath()).exists());
    InstanceChannel client(nullptr, server.name());
    EXPECT_TRUE(sendFromThread([&] { return client.sendCommand(InstanceChannel::CmdOpenUrl, "orv:?orv=x*123456"); }));
    EXPECT_EQ(mReceived.urls, QStringList{"orv:?orv=x*123456"});
    // A second start finds the instance, in another process too.
    InstanceChannel second(nullptr, server.name());
    EXPECT_FALSE(sendFromThread([&] { return second.startServer(); }));
    QProcess sender;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    sender.setProcessEnvironment(env);
    sender.start(ORV_INSTANCE_SEND, {server.name(), QStringLiteral("1")});
    ASSERT_TRUE(pumpUntil([&] { return sender.state() == QProcess::NotRunning || sender.waitForFinished(10); }));
    EXPECT_EQ(sender.exitCode(), 0);
    EXPECT_TRUE(pumpUntil([&] { return mReceived.show == 2; }));
}

// The private folder is looked for once per start, not at every path the
// channel builds (the wait for another instance builds many).
TEST_F(InstanceChannelTest, ThePrivateFolderIsFoundOncePerStart)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray());
    ScopedEnv homeEnv("HOME", QFile::encodeName(tmp.path()));
    InstanceChannel channel(nullptr, uniqueName());
    const QString path = channel.socketPath();
    EXPECT_EQ(path, tmp.path() + "/.orv/" + channel.name());
    // Checked once: a folder gone afterwards is not made again by the next path.
    ASSERT_TRUE(QDir(tmp.path() + "/.orv").removeRecursively());
    EXPECT_EQ(channel.lockPath(), path + ".lock");
    EXPECT_EQ(channel.socketPath(), path);
    EXPECT_FALSE(QFileInfo::exists(tmp.path() + "/.orv"));
}

TEST_F(InstanceChannelTest, AListenerOfAnotherUserIsNeverTalkedTo)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to hand a socket to another user";
    // A socket under the channel's name that another user owns: its listener
    // must not get the request (it could be waiting for invitation URLs).
    InstanceChannel foreign(nullptr, uniqueName());
    ASSERT_TRUE(foreign.startServer());
    watch(foreign);
    ASSERT_EQ(::chown(QFile::encodeName(foreign.socketPath()).constData(), 65534, 65534), 0);
    InstanceChannel client(nullptr, foreign.name());
    EXPECT_FALSE(sendFromThread([&] { return client.sendCommand(InstanceChannel::CmdOpenUrl, "orv://join/secret"); }));
    EXPECT_EQ(mReceived.total(), 0);
}

// Runs orv_instance_send with the arguments, optionally as another user.
QProcess* startHelper(const QStringList& args, const QProcessEnvironment& env, bool asNobody = false)
{
    auto* p = new QProcess;
    p->setProcessEnvironment(env);
    if (asNobody)
        p->start("setpriv", QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", ORV_INSTANCE_SEND} + args);
    else
        p->start(ORV_INSTANCE_SEND, args);
    return p;
}

TEST_F(InstanceChannelTest, OfThreeSimultaneousStartsExactlyOneIsTheInstance)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        const QString name = uniqueName();
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 3; ++i)
            starts.emplace_back(startHelper({"--serve", name, "3000"}, env));
        int instances = 0;
        int forwarded = 0;
        QString shown;
        for (auto& p : starts) {
            ASSERT_TRUE(p->waitForFinished(30000));
            const QString out = QString::fromUtf8(p->readAllStandardOutput());
            if (out.startsWith("instance")) {
                ++instances;
                shown = out.section('\n', 1, 1);
            } else if (out.startsWith("forwarded")) {
                ++forwarded;
            }
        }
        EXPECT_EQ(instances, 1);
        EXPECT_EQ(forwarded, 2);
        // The other two starts were handed to it.
        EXPECT_EQ(shown, QStringLiteral("shown 2"));
    }
}

TEST_F(InstanceChannelTest, AnotherUserRunsAnInstanceOfTheirOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to start a process as another user";
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.remove("XDG_RUNTIME_DIR");
    env.insert("TMPDIR", "/tmp");
    QTemporaryDir otherHome;
    ASSERT_TRUE(otherHome.isValid());
    ASSERT_EQ(::chown(QFile::encodeName(otherHome.path()).constData(), 65534, 65534), 0);
    env.insert("HOME", otherHome.path());
    {
        // The build may sit in a folder the other user cannot enter.
        QProcess probe;
        probe.start("setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "test", "-x", ORV_INSTANCE_SEND});
        if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
            GTEST_SKIP() << "the helper program cannot be run as another user here";
    }
    const QString name = uniqueName();
    InstanceChannel mine(nullptr, name);
    ASSERT_TRUE(mine.startServer());
    watch(mine);
    std::unique_ptr<QProcess> other(startHelper({"--serve", name, "500"}, env, true));
    ASSERT_TRUE(other->waitForStarted(10000)) << "setpriv missing?";
    ASSERT_TRUE(pumpUntil([&] { return other->state() == QProcess::NotRunning || other->waitForFinished(10); }));
    const QString out = QString::fromUtf8(other->readAllStandardOutput());
    EXPECT_TRUE(out.startsWith("instance " + otherHome.path() + "/.orv/")) << out.toStdString();
    EXPECT_EQ(mReceived.total(), 0);
}

// The lock beside the database: one holder at a time, and what the file says
// about the holder's channel is used only when it is a sound absolute path.
TEST(DataFolderLock, OneHolderAtATimeAndOnlySoundChannelNames)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    DataFolderLock first(dir.path());
    DataFolderLock second(dir.path());
    ASSERT_TRUE(first.take("/run/user/0/com.brellwick.orv"));
    EXPECT_TRUE(first.isHeld());
    EXPECT_FALSE(second.take("/elsewhere"));
    EXPECT_EQ(second.holderChannel(), QStringLiteral("/run/user/0/com.brellwick.orv"));
    EXPECT_EQ(modeOf(first.path()), mode_t(0600));
    first.release();
    EXPECT_EQ(second.holderChannel(), QString());
    ASSERT_TRUE(second.take(QString()));
    second.release();

    const QByteArray cases[] = {
        QByteArray("relative/socket\n"), QByteArray("/no/line/end"), QByteArray("/with\0nul\n", 11),
        QByteArray(5000, '/') + "\n",    QByteArray("\n"),
    };
    for (const QByteArray& content : cases) {
        QFile file(first.path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
        file.close();
        EXPECT_EQ(first.holderChannel(), QString()) << content.left(40).toStdString();
    }
}

} // namespace
