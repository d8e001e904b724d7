#include "app/OrvApp.h"
#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageStore.h"
#include "messages/MessageTypes.h"
#include "shell/AppSettings.h"
#include "shell/DataFolderLock.h"
#include "shell/InstanceChannel.h"
#include "stores/ContactStore.h"
#include "util/Clock.h"

#include "TempDir.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cstdio>
#include <cstdlib>
#include <time.h>

namespace {

// The application object with the machine and the client replaced where a
// test must decide or observe; everything else is the real OrvApp.
class TestApp : public OrvApp {
public:
    using OrvApp::OrvApp;

    void updateUnreadBadge() override { ++badgeUpdates; }
    void setAutostart(bool) override {}
    void registerUrlScheme() override {}
    void showFileInExplorer(const QString&) override {}
    void showTrayMessage(const QString& title, const QString& text, uint64_t itemId) override
    {
        trays.push_back({title, text, itemId});
    }

    struct Tray {
        QString title;
        QString text;
        uint64_t itemId;
    };
    struct Start {
        int32_t kind;
        bool local;
        ProxySettings proxy;
        bool onGuiThread = false;
    };

    int badgeUpdates = 0;
    std::vector<Tray> trays;
    QList<QNetworkProxy> proxies;
    bool firewallOpen = true;
    bool realFirewall = false; // the Linux answer instead of firewallOpen
    std::mutex startsMutex;
    std::vector<Start> starts;
    int restarts = 0;
    std::vector<bool> networkNews;
    int firewallAnswer = 2;
    int elevatedRuns = 0;
    std::vector<std::pair<QString, QString>> addFailures;
    std::vector<std::string> windowCalls;

protected:
    QList<QNetworkProxy> systemProxies() override
    {
        std::lock_guard<std::mutex> lock(startsMutex);
        proxyLookupsOnGuiThread += QThread::currentThread() == QCoreApplication::instance()->thread() ? 1 : 0;
        ++proxyLookups;
        return proxies;
    }
    bool isFirewallOpen() override { return realFirewall ? OrvApp::isFirewallOpen() : firewallOpen; }
    void startClientServices(int32_t kind, bool local, const ProxySettings& proxy) override
    {
        std::lock_guard<std::mutex> lock(startsMutex);
        starts.push_back({kind, local, proxy, QThread::currentThread() == QCoreApplication::instance()->thread()});
    }
    void stopClientServices() override
    {
        std::lock_guard<std::mutex> lock(startsMutex);
        ++stops;
    }
    bool anyNetworkActive() override { return networkActive; }
    void showUnknownArgument(const QString& argument) override { unknownArguments << argument; }
    bool addFirewallRule() override
    {
        ++firewallRules;
        return true;
    }

public:
    void baseShowUnknownArgument(const QString& argument) { OrvApp::showUnknownArgument(argument); }
    void baseShowStartupError(const QString& text) { OrvApp::showStartupError(text); }
    int stops = 0;
    bool networkActive = false;
    QStringList unknownArguments;
    int firewallRules = 0;
    QStringList startupErrors;
    int proxyLookups = 0;
    int proxyLookupsOnGuiThread = 0;

protected:
    void showStartupError(const QString& text) override { startupErrors << text; }
    void restartClientConnection() override { ++restarts; }
    void notifyClientNetwork(bool online) override { networkNews.push_back(online); }
    int askAllowFirewall() override { return firewallAnswer; }
    void mainWindowResetWelcomeStatus() override { windowCalls.push_back("reset"); }
    void mainWindowContinueWelcome() override { windowCalls.push_back("continue"); }
    void showRegisterSuccessDialog(const QString& address) override
    {
        windowCalls.push_back("dialog " + address.toStdString());
    }
    void runFirewallElevated() override { ++elevatedRuns; }
    void showAddContactFailed(const QString& text, const QString& info) override
    {
        addFailures.emplace_back(text, info);
    }
};

TempDir& settingsDir()
{
    static TempDir dir;
    return dir;
}

TestApp& app()
{
    static int argc = 1;
    static char name[] = "orv_app_test";
    static char* argv[] = {name, nullptr};
    static TestApp* instance = [] {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(settingsDir().path()));
        return new TestApp(argc, argv);
    }();
    return *instance;
}

// One event-loop turn is enough for queued deliveries posted before it.
void drainEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

class OrvAppTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp& a = app();
        ASSERT_TRUE(AppSettings::open());
        a.setApplicationFolder(QDir(QString::fromStdString(mDir.path())));
        a.trays.clear();
        a.starts.clear();
        a.networkNews.clear();
        a.addFailures.clear();
        a.badgeUpdates = 0;
        a.restarts = 0;
        a.elevatedRuns = 0;
        a.proxies.clear();
        a.firewallOpen = true;
        a.realFirewall = false;
        a.stops = 0;
        a.networkActive = false;
        a.unknownArguments.clear();
        a.firewallRules = 0;
        mConsole = QObject::connect(&a, &OrvApp::signalWriteConsole, &mReceiver,
                                    [this](QString text) { mConsoleText += text; });
    }
    void TearDown() override
    {
        QObject::disconnect(mConsole);
        drainEvents();
        AppSettings::close();
    }

    TempDir mDir;
    QObject mReceiver;
    QMetaObject::Connection mConsole;
    QString mConsoleText;
};

// Signal arguments as text, so that one table can describe every signal.
QString text(const void* p)
{
    return QString("ptr:%1").arg(quintptr(p), 0, 16);
}
QString text(int v)
{
    return QString::number(v);
}
QString text(qulonglong v)
{
    return QString::number(v);
}
QString text(float v)
{
    return QString::number(double(v));
}
QString text(const QString& v)
{
    return "'" + v + "'";
}

struct Delivery {
    QString signal;
    QStringList args;
    bool onGuiThread;
    bool operator==(const Delivery& o) const
    {
        return signal == o.signal && args == o.args && onGuiThread == o.onGuiThread;
    }
};

class Recorder {
public:
    explicit Recorder(OrvApp& a)
    {
        listen(a, &OrvApp::signalRegisterSuccess, "RegisterSuccess");
        listen(a, &OrvApp::signalDeviceJoinRequest, "DeviceJoinRequest");
        listen(a, &OrvApp::signalDeviceJoinSuccess, "DeviceJoinSuccess");
        listen(a, &OrvApp::signalDeviceDetach, "DeviceDetach");
        listen(a, &OrvApp::signalConnectionStateChanged, "ConnectionStateChanged");
        listen(a, &OrvApp::signalConnectionError, "ConnectionError");
        listen(a, &OrvApp::signalNewClientVersionAvailable, "NewClientVersionAvailable");
        listen(a, &OrvApp::signalContactRequest, "ContactRequest");
        listen(a, &OrvApp::signalContactRequestAck, "ContactRequestAck");
        listen(a, &OrvApp::signalContactUpdate, "ContactUpdate");
        listen(a, &OrvApp::signalDeviceUpdate, "DeviceUpdate");
        listen(a, &OrvApp::signalGroupCreated, "GroupCreated");
        listen(a, &OrvApp::signalGroupInvitationCreated, "GroupInvitationCreated");
        listen(a, &OrvApp::signalGroupInvitation, "GroupInvitation");
        listen(a, &OrvApp::signalGroupInvitationInvalid, "GroupInvitationInvalid");
        listen(a, &OrvApp::signalGroupUpdate, "GroupUpdate");
        listen(a, &OrvApp::signalSentMessage, "SentMessage");
        listen(a, &OrvApp::signalReceivedMessage, "ReceivedMessage");
        listen(a, &OrvApp::signalMessageStatusChange, "MessageStatusChange");
        listen(a, &OrvApp::signalTransferItemChange, "TransferItemChange");
        listen(a, &OrvApp::signalTransferItemProgress, "TransferItemProgress");
        listen(a, &OrvApp::signalCmdUrl, "CmdUrl");
        listen(a, &OrvApp::signalAllowFirewallDialog, "AllowFirewallDialog");
    }

    std::vector<Delivery> take()
    {
        std::vector<Delivery> out;
        out.swap(mDeliveries);
        return out;
    }

private:
    template <typename... Args>
    void listen(OrvApp& a, void (OrvApp::*signal)(Args...), const char* name)
    {
        QString signalName = QString::fromLatin1(name);
        QObject::connect(
            &a, signal, &mContext,
            [this, signalName](Args... args) {
                mDeliveries.push_back(
                    {signalName, QStringList{text(args)...}, QThread::currentThread() == qApp->thread()});
            },
            Qt::QueuedConnection);
    }

    QObject mContext;
    std::vector<Delivery> mDeliveries;
};

TEST_F(OrvAppTest, EveryReportReachesTheGuiThreadAsItsSignal)
{
    Contact contact;
    Device device;
    Group group;
    Message message;
    TransferItem item;
    GroupInvitationToken token;
    token.token = "t\xc3\xb6ken";

    struct Case {
        const char* what;
        std::function<void(OrvApp&)> call;
        std::vector<Delivery> expected;
    };
    auto d = [](const char* signal, QStringList args = {}) { return Delivery{signal, args, true}; };
    const std::vector<Case> cases = {
        {"register ok", [](OrvApp& a) { a.onRegisterSuccess(true); }, {d("RegisterSuccess")}},
        {"register failed", [](OrvApp& a) { a.onRegisterSuccess(false); }, {}},
        {"state", [](OrvApp& a) { a.onConnectionStateChanged(); }, {d("ConnectionStateChanged")}},
        {"error", [](OrvApp& a) { a.onConnectionError(-7); }, {d("ConnectionError", {"-7"})}},
        {"idle", [](OrvApp& a) { a.onConnectionIdle(); }, {}},
        {"version", [](OrvApp& a) { a.onNewClientVersionAvailable(914); }, {d("NewClientVersionAvailable", {"914"})}},
        {"join request", [&](OrvApp& a) { a.onDeviceJoinRequest(&device); }, {d("DeviceJoinRequest", {text(&device)})}},
        {"join ok", [](OrvApp& a) { a.onDeviceJoinSuccess(true); }, {d("DeviceJoinSuccess")}},
        {"join failed", [](OrvApp& a) { a.onDeviceJoinSuccess(false); }, {}},
        {"device update", [&](OrvApp& a) { a.onDeviceUpdate(&device); }, {d("DeviceUpdate", {text(&device)})}},
        {"detach", [](OrvApp& a) { a.onDeviceDetach(true); }, {d("DeviceDetach")}},
        {"profile", [](OrvApp& a) { a.onProfileUpdate(); }, {}},
        {"contact request", [&](OrvApp& a) { a.onContactRequest(&contact); }, {d("ContactRequest", {text(&contact)})}},
        {"contact ack",
         [&](OrvApp& a) { a.onContactRequestAck(&contact); },
         {d("ContactRequestAck", {text(&contact)})}},
        {"contact update", [&](OrvApp& a) { a.onContactUpdate(&contact); }, {d("ContactUpdate", {text(&contact)})}},
        {"group created", [&](OrvApp& a) { a.onGroupCreated(&group); }, {d("GroupCreated", {text(&group)})}},
        {"invitation created",
         [&](OrvApp& a) { a.onGroupInvitationCreated(&group, token); },
         {d("GroupInvitationCreated", {text(&group), text(QString::fromUtf8("t\xc3\xb6ken"))})}},
        {"invitation",
         [](OrvApp& a) { a.onGroupInvitation("Gr\xc3\xbcppe", "anna*orv", 0xFFFFFFFFFFFFFFF0ULL, "inv-1"); },
         {d("GroupInvitation", {text(QString::fromUtf8("Gr\xc3\xbcppe")), text(QString("anna*orv")),
                                text(qulonglong(0xFFFFFFFFFFFFFFF0ULL)), text(QString("inv-1"))})}},
        {"invitation invalid",
         [](OrvApp& a) { a.onGroupInvitationInvalid("inv-2", 3); },
         {d("GroupInvitationInvalid", {text(QString("inv-2")), "3"})}},
        {"group update", [&](OrvApp& a) { a.onGroupUpdate(&group); }, {d("GroupUpdate", {text(&group)})}},
        {"received", [&](OrvApp& a) { a.onReceivedMessage(&message); }, {d("ReceivedMessage", {text(&message)})}},
        {"sent", [&](OrvApp& a) { a.onSentMessage(&message); }, {d("SentMessage", {text(&message)})}},
        {"status", [&](OrvApp& a) { a.onMessageStatusChange(&message); }, {d("MessageStatusChange", {text(&message)})}},
        {"item change", [&](OrvApp& a) { a.onTransferItemChange(&item); }, {d("TransferItemChange", {text(&item)})}},
        {"item finished",
         [&](OrvApp& a) { a.onTransferItemFinished(&item); },
         {d("TransferItemChange", {text(&item)})}},
        {"item progress",
         [&](OrvApp& a) { a.onTransferItemProgress(&item, 0.25f, 123456); },
         {d("TransferItemProgress", {text(&item), "0.25", "123456"})}},
    };

    Recorder recorder(app());
    for (const Case& c : cases) {
        std::thread reporter([&] { c.call(app()); });
        reporter.join();
        EXPECT_TRUE(recorder.take().empty()) << c.what << ": delivered before the event loop ran";
        drainEvents();
        EXPECT_EQ(recorder.take(), c.expected) << c.what;
    }
}

TEST_F(OrvAppTest, TransferFilePathIsAnsweredAtOnceInTheCategoryFolder)
{
    struct Case {
        std::string fileName;
        QString folder;
        QString stored;
    };
    const Case cases[] = {
        {"report.pdf", "Documents", "report.pdf"},
        {"clip.mp4", "Videos", "clip.mp4"},
        {"photo.jpg", "Images", "photo.jpg"},
        {"song.mp3", "Music", "song.mp3"},
        {"archive.qqqzz", "Files", "archive.qqqzz"},
        {"noextension", "Files", "noextension"},
        // A peer's name never leaves the download folder.
        {"../../escape.pdf", "Documents", "escape.pdf"},
        {"sub/dir\\x.txt", "Documents", "x.txt"},
        {"..", "Files", "file"},
    };
    Recorder recorder(app());
    QDir root(QString::fromStdString(mDir.path()));
    for (const Case& c : cases) {
        TransferItem item;
        item.setFileName(c.fileName);
        std::string path;
        bool answered = false;
        std::thread worker([&] { answered = app().getTransferFilePath(&item, path); });
        worker.join();
        EXPECT_TRUE(answered) << c.fileName;
        EXPECT_EQ(QString::fromStdString(path), root.absoluteFilePath(c.folder + "/" + c.stored)) << c.fileName;
        EXPECT_TRUE(QFileInfo(root.absoluteFilePath(c.folder)).isDir()) << c.fileName;
    }
    // The client info request, too, is answered on the calling thread and signals nothing.
    std::thread worker([] { app().onClientInfoRequest(); });
    worker.join();
    drainEvents();
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(OrvAppTest, WakeUpGapForcesOneReconnectThenPausesTenTicks)
{
    struct Case {
        const char* what;
        std::vector<int64_t> gaps;
        std::vector<int> reconnectsAfterTick;
    };
    const std::vector<Case> cases = {
        {"regular ticks", {10000, 10000, 10005}, {0, 0, 0}},
        {"exactly the limit is no sleep", {20000, 20001}, {0, 1}},
        {"a minute of sleep", {10000, 60000, 10000, 10000}, {0, 1, 1, 1}},
        {"two long gaps within ten ticks",
         {60000, 10000, 10000, 60000, 10000, 10000, 10000, 10000, 10000, 10000, 10000},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"ninth tick after is still paused",
         {60000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 60000},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"tenth tick after may force again",
         {60000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 10000, 60000},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2}},
    };
    TestApp& a = app();
    for (const Case& c : cases) {
        a.startWakeupTimer();
        a.stopWakeupTimer();
        int64_t now = Clock::elapsedMillis();
        for (int i = 0; i < 10; ++i)
            a.wakeupTick(now += 10000);
        ASSERT_EQ(a.reconnectPauseCounter(), 0) << c.what;
        a.restarts = 0;
        for (size_t i = 0; i < c.gaps.size(); ++i) {
            a.wakeupTick(now += c.gaps[i]);
            EXPECT_EQ(a.restarts, c.reconnectsAfterTick[i]) << c.what << " tick " << i;
        }
    }
    // The counter is set to 10 and lowered on the forcing tick itself.
    int64_t now = Clock::elapsedMillis();
    for (int i = 0; i < 10; ++i)
        a.wakeupTick(now += 10000);
    a.restarts = 0;
    a.wakeupTick(now += 60000);
    EXPECT_EQ(a.restarts, 1);
    EXPECT_EQ(a.reconnectPauseCounter(), 9);
}

TEST_F(OrvAppTest, WakeUpTicksTrimTheMessageCache)
{
    MessageStore store;
    setMessageStore(&store);
    Message* m = store.create(4711);
    m->setRange(MessageRange::CONTACT);
    m->setUserId(3);
    m->setState(MessageState::RECEIVED, false, false);
    TestApp& a = app();
    int64_t now = Clock::elapsedMillis();
    // Looking a record up counts as a use, so only the count is asked between.
    a.wakeupTick(now += 10000);
    EXPECT_EQ(store.cacheSize(), 1u);
    a.wakeupTick(now += 10000);
    EXPECT_EQ(store.cacheSize(), 0u);
    EXPECT_FALSE(store.isCached(m));
    setMessageStore(nullptr);
}

TEST_F(OrvAppTest, ProxyEvaluationTable)
{
    using P = QNetworkProxy;
    P http(P::HttpProxy, "http.example", 3128, "hu", "hp");
    P socks(P::Socks5Proxy, "socks.example", 1080, "su", "sp");
    P none(P::NoProxy);
    P ftp(P::FtpCachingProxy, "ftp.example", 2121);
    struct Case {
        const char* what;
        std::string setting; // "proxySettings"; empty: not written
        QList<P> system;
        std::string host;
        int port;
        std::string mode;
        ProxyMode expectMode;
        std::string expectHost;
        uint16_t expectPort;
        std::string expectUser;
    };
    const std::vector<Case> cases = {
        {"default is the system proxy", "", {http}, "", 0, "", ProxyMode::HttpConnect, "http.example", 3128, "hu"},
        {"system http", "auto", {http}, "", 0, "", ProxyMode::HttpConnect, "http.example", 3128, "hu"},
        {"system socks5", "auto", {socks}, "", 0, "", ProxyMode::Socks5, "socks.example", 1080, "su"},
        {"later entry replaces",
         "auto",
         {socks, ftp, http},
         "",
         0,
         "",
         ProxyMode::HttpConnect,
         "http.example",
         3128,
         "hu"},
        {"no proxy first", "auto", {none, http}, "", 0, "", ProxyMode::None, "", 8080, ""},
        {"no proxy after http", "auto", {http, none}, "", 0, "", ProxyMode::None, "http.example", 3128, "hu"},
        {"other kinds only", "auto", {ftp}, "", 0, "", ProxyMode::None, "", 8080, ""},
        {"Manual is not manual", "Manual", {}, "proxy.local", 3128, "http", ProxyMode::None, "", 8080, ""},
        {"manual http", "manual", {http}, "proxy.local", 3128, "http", ProxyMode::HttpConnect, "proxy.local", 3128, ""},
        {"manual socks5", "manual", {}, "proxy.local", 1080, "socks5", ProxyMode::Socks5, "proxy.local", 1080, ""},
        {"manual five-character host", "manual", {}, "abcde", 3128, "http", ProxyMode::None, "abcde", 3128, ""},
        {"manual six-character host", "manual", {}, "abcdef", 3128, "http", ProxyMode::HttpConnect, "abcdef", 3128, ""},
        {"manual port 0", "manual", {}, "proxy.local", 0, "http", ProxyMode::None, "proxy.local", 0, ""},
        {"manual mode in capitals",
         "manual",
         {},
         "proxy.local",
         3128,
         "HTTP",
         ProxyMode::None,
         "proxy.local",
         3128,
         ""},
        {"manual mode off", "manual", {}, "proxy.local", 3128, "off", ProxyMode::None, "proxy.local", 3128, ""},
        {"manual port low 16 bits",
         "manual",
         {},
         "proxy.local",
         65536 + 3128,
         "http",
         ProxyMode::HttpConnect,
         "proxy.local",
         3128,
         ""},
    };
    TestApp& a = app();
    for (const Case& c : cases) {
        // Each case starts from the first record: the fields a case leaves alone keep the earlier values.
        AppSettings::close();
        QFile::remove(QString::fromStdString(settingsDir().file("orv.conf")));
        ASSERT_TRUE(AppSettings::open());
        if (!c.setting.empty())
            AppSettings::setString(AppSettings::kProxySettings, c.setting);
        AppSettings::setString(AppSettings::kProxyAddress, c.host);
        AppSettings::setInt(AppSettings::kProxyPort, c.port);
        AppSettings::setString(AppSettings::kProxyMode, c.mode);
        a.proxies = c.system;
        a.resetProxySettings();
        a.evaluateProxySettings();
        ProxySettings p = a.proxySettings();
        EXPECT_EQ(p.mode, c.expectMode) << c.what;
        EXPECT_EQ(p.host, c.expectHost) << c.what;
        EXPECT_EQ(p.port, c.expectPort) << c.what;
        EXPECT_EQ(p.user, c.expectUser) << c.what;
    }
    drainEvents();
    EXPECT_TRUE(mConsoleText.contains("\nProxy: http.example:3128 Type: 3 Transparent: YES Caching: YES"))
        << mConsoleText.toStdString();
    EXPECT_TRUE(mConsoleText.contains("\nProxy: socks.example:1080 Type: 1 Transparent: YES Caching: NO"))
        << mConsoleText.toStdString();
}

TEST_F(OrvAppTest, StartUpJobTestsTheFirewallAndStartsTheServices)
{
    TestApp& a = app();
    QMetaObject::Connection question = QObject::connect(&a, &OrvApp::signalAllowFirewallDialog, &a,
                                                        &OrvApp::slotAllowFirewallDialog, Qt::QueuedConnection);
    AppSettings::setString(AppSettings::kProxySettings, "manual");
    AppSettings::setString(AppSettings::kProxyAddress, "proxy.local");
    AppSettings::setInt(AppSettings::kProxyPort, 3128);
    AppSettings::setString(AppSettings::kProxyMode, "socks5");
    AppSettings::setBool(AppSettings::kTransferLocal, true);
    Recorder recorder(a);

    struct Case {
        bool open;
        int answer;
        bool expectLocal;
        int expectQuestions;
        int expectElevated;
        bool transferLocalAfter;
    };
    const Case cases[] = {
        {true, 0, true, 0, 0, true}, // open: no question
        {false, 2, false, 1, 0, true}, // cancel: asked again next time
        {false, 0, false, 1, 1, true}, // yes: the elevated copy runs
        {false, 1, false, 1, 0, false}, // no: never asked again
        {false, 0, false, 0, 0, false},
    };
    for (const Case& c : cases) {
        a.firewallOpen = c.open;
        a.firewallAnswer = c.answer;
        a.elevatedRuns = 0;
        a.starts.clear();
        mConsoleText.clear();
        std::thread job([&] { a.collectDiagnostics(); });
        job.join();
        drainEvents();
        std::vector<Delivery> seen = recorder.take();
        EXPECT_EQ(int(seen.size()), c.expectQuestions);
        for (const Delivery& d : seen)
            EXPECT_EQ(d.signal, "AllowFirewallDialog");
        EXPECT_EQ(a.elevatedRuns, c.expectElevated);
        EXPECT_EQ(AppSettings::getBool(AppSettings::kTransferLocal), c.transferLocalAfter);
        ASSERT_EQ(a.starts.size(), 1u);
        EXPECT_EQ(a.starts[0].kind, 1);
        EXPECT_EQ(a.starts[0].local, c.expectLocal);
        EXPECT_EQ(a.starts[0].proxy.mode, ProxyMode::Socks5);
        EXPECT_EQ(a.starts[0].proxy.host, "proxy.local");
        EXPECT_EQ(a.starts[0].proxy.port, 3128);
        EXPECT_EQ(a.localTransferAllowed(), c.expectLocal);
        EXPECT_TRUE(mConsoleText.contains("\nSSL Support: ")) << mConsoleText.toStdString();
        EXPECT_TRUE(mConsoleText.contains(c.open ? "\nFirewall is OPEN" : "\nFirewall is CLOSED"))
            << mConsoleText.toStdString();
    }
    QObject::disconnect(question);
}

TEST_F(OrvAppTest, RegistrationAndJoinSuccessStartTheServicesInTheBackground)
{
    using Calls = std::vector<std::string>;
    struct Case {
        bool registration;
        uint64_t userId;
        size_t expectStarts;
        Calls expectCalls;
    };
    const Case cases[] = {
        {true, 0, 1, {"reset"}},
        {true, 42, 1, {"continue", "dialog me*orv"}},
        {false, 0, 1, {"reset"}},
        {false, 42, 0, {"continue"}},
    };
    TestApp& a = app();
    a.client().profile().setAddress("me*orv");
    for (const Case& c : cases) {
        a.client().profile().setUserId(c.userId);
        a.starts.clear();
        a.windowCalls.clear();
        if (c.registration)
            a.slotRegisterSuccess();
        else
            a.slotDeviceJoinSuccess();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_EQ(a.starts.size(), c.expectStarts) << c.registration << " " << c.userId;
        EXPECT_EQ(a.windowCalls, c.expectCalls) << c.registration << " " << c.userId;
    }
    a.client().profile().setUserId(0);
    a.client().profile().setAddress("");
}

TEST_F(OrvAppTest, NetworkThatIsNotActiveGoesOffline)
{
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    app().onNetworkConfigurationChanged(QNetworkConfiguration());
    QT_WARNING_POP
    drainEvents();
    EXPECT_EQ(app().networkNews, std::vector<bool>{false});
    EXPECT_TRUE(mConsoleText.startsWith("\nNet: ")) << mConsoleText.toStdString();
    EXPECT_TRUE(mConsoleText.endsWith(" OFFLINE")) << mConsoleText.toStdString();
}

TEST_F(OrvAppTest, AConfigurationGoingDownWhileAnotherIsActiveKeepsTheNetworkUp)
{
    app().networkActive = true;
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    app().onNetworkConfigurationChanged(QNetworkConfiguration());
    QT_WARNING_POP
    drainEvents();
    EXPECT_EQ(app().networkNews, std::vector<bool>{true});
    EXPECT_TRUE(mConsoleText.endsWith(" OFFLINE")) << mConsoleText.toStdString();
}

TEST_F(OrvAppTest, AddContactChecksTheAddress)
{
    TestApp& a = app();
    a.client().profile().setAddress("me*orv");
    const QString invalidInfo = "Please enter a valid Orv address to proceed.";
    struct Case {
        QString address;
        bool accepted;
        QString failure;
        QString info;
    };
    const Case cases[] = {
        {"ab*cd", true, "", ""},
        {"Bo*Xy", true, "", ""},
        {"ab*c", false, "Could not add <b>ab*c</b> as contact, invalid Orv address.", invalidInfo},
        {"ABCDEFG", false, "Could not add <b>abcdefg</b> as contact, invalid Orv address.", invalidInfo},
        {"ME*ORV", false, "Sorry, you can not add yourself as contact.", ""},
    };
    for (const Case& c : cases) {
        a.addFailures.clear();
        EXPECT_EQ(a.addContact(c.address), c.accepted) << c.address.toStdString();
        if (c.accepted) {
            EXPECT_TRUE(a.addFailures.empty());
            EXPECT_NE(getContactStore()->findByAddress(c.address.toLower().toStdString()), nullptr);
        } else {
            ASSERT_EQ(a.addFailures.size(), 1u) << c.address.toStdString();
            EXPECT_EQ(a.addFailures[0].first, c.failure);
            EXPECT_EQ(a.addFailures[0].second, c.info);
        }
    }
    a.client().profile().setAddress("");
}

TEST_F(OrvAppTest, PendingCommandUrlIsTakenOnce)
{
    app().setPendingCmdUrl("orv://add/anna*orv");
    EXPECT_EQ(app().pendingCmdUrl(), "orv://add/anna*orv");
    EXPECT_EQ(app().takePendingCmdUrl(), "orv://add/anna*orv");
    EXPECT_EQ(app().takePendingCmdUrl(), "");
}

TEST_F(OrvAppTest, ReceivedMessageNotifiesByTypeStateAndSetting)
{
    struct Case {
        uint32_t type;
        uint32_t state;
        bool notifications;
        QString expectTitle; // empty: no balloon
    };
    const Case cases[] = {
        {MessageType::TEXT, MessageState::RECEIVED, true, "Message from "},
        {MessageType::FILE, MessageState::RECEIVED, true, "File from "},
        {MessageType::IMAGE, MessageState::RECEIVED, true, "Image from "},
        {MessageType::CONTACT_FORWARD, MessageState::RECEIVED, true, "Contact Forward from "},
        {MessageType::CONTACT_DATA, MessageState::RECEIVED, true, ""},
        {MessageType::USER_UPDATE_PROFILE, MessageState::RECEIVED, true, ""},
        {MessageType::TEXT, MessageState::READ, true, ""},
        {MessageType::TEXT, MessageState::RECEIVED, false, ""},
    };
    TestApp& a = app();
    for (const Case& c : cases) {
        AppSettings::setBool(AppSettings::kShowNotifications, c.notifications);
        Message m;
        m.setType(c.type);
        m.setRange(MessageRange::GROUP);
        m.setGroupId(0x7777);
        m.setItemId(0xABCDEF);
        m.setState(c.state, false, false);
        a.trays.clear();
        a.badgeUpdates = 0;
        a.slotReceivedMessage(&m);
        EXPECT_EQ(a.badgeUpdates, 1);
        if (c.expectTitle.isEmpty()) {
            EXPECT_TRUE(a.trays.empty()) << c.type << "/" << c.state;
        } else {
            ASSERT_EQ(a.trays.size(), 1u) << c.type;
            EXPECT_EQ(a.trays[0].title, c.expectTitle);
            EXPECT_EQ(a.trays[0].itemId, 0xABCDEFu);
        }
    }
    drainEvents();
    EXPECT_TRUE(mConsoleText.contains("\nReceived Message Message from <unknown>:\n\n")) << mConsoleText.toStdString();
}

TEST_F(OrvAppTest, ConsoleLinesOfSentAndChangedMessages)
{
    Message m;
    m.setType(MessageType::TEXT);
    m.setRange(MessageRange::OWN_ACCOUNT);
    m.setItemId(0xF123456789ULL);
    m.setState(MessageState::DELIVERED, false, false);
    app().slotSentMessage(&m);
    m.setType(99);
    m.setRange(MessageRange::CONTACT);
    app().slotSentMessage(&m);
    app().slotMessageStatusChange(&m);
    drainEvents();
    EXPECT_EQ(mConsoleText.toStdString(), "\nSent TEXT Message to <User>\n"
                                          "\nSent <unknown> Message to <unknown>\n"
                                          "\nMessage ...4886718345 status changed: DELIVERED");
}

// Collects the log lines (Qt's debug output) while it lives.
class LogLines {
public:
    LogLines()
    {
        sLines().clear();
        mPrevious = qInstallMessageHandler(&LogLines::collect);
    }
    ~LogLines() { qInstallMessageHandler(mPrevious); }
    bool has(const std::string& line) const
    {
        std::lock_guard<std::mutex> lock(sMutex());
        for (const std::string& l : sLines())
            if (l == line)
                return true;
        return false;
    }
    bool anyContains(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(sMutex());
        for (const std::string& l : sLines())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

private:
    static std::vector<std::string>& sLines()
    {
        static std::vector<std::string> lines;
        return lines;
    }
    static std::mutex& sMutex()
    {
        static std::mutex m;
        return m;
    }
    static void collect(QtMsgType, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(sMutex());
        sLines().push_back(text.toStdString());
    }
    QtMessageHandler mPrevious = nullptr;
};

TEST_F(OrvAppTest, ServicesRestartOnlyWhenTheProxyOrTheLocalTransferSettingChanged)
{
    TestApp& a = app();
    AppSettings::setString(AppSettings::kProxySettings, "manual");
    AppSettings::setString(AppSettings::kProxyAddress, "");
    AppSettings::setInt(AppSettings::kProxyPort, 0);
    AppSettings::setBool(AppSettings::kTransferLocal, true);
    // A closed firewall: the local-transfer flag stays false while the setting is true.
    a.firewallOpen = false;
    a.resetProxySettings();
    a.evaluateProxySettings(); // as the start-up job does
    a.setLocalTransferAllowed(false);
    a.applySettings(false);

    struct Case {
        const char* what;
        std::function<void()> change;
        bool restart;
        bool expectRestart;
        bool expectProxyLog;
    };
    const Case cases[] = {
        {"start-up never restarts", [] { AppSettings::setString(AppSettings::kProxyAddress, "proxy.example"); }, false,
         false, false},
        {"nothing changed", [] { AppSettings::setString(AppSettings::kProxyAddress, ""); }, true, false, false},
        {"nothing changed, again", [] {}, true, false, false},
        {"manual proxy set",
         [] {
             AppSettings::setString(AppSettings::kProxyAddress, "proxy.example");
             AppSettings::setInt(AppSettings::kProxyPort, 3128);
             AppSettings::setString(AppSettings::kProxyMode, "http");
         },
         true, true, true},
        {"same proxy once more", [] {}, true, false, false},
        {"port changed", [] { AppSettings::setInt(AppSettings::kProxyPort, 3129); }, true, true, true},
        {"local transfer switched off", [] { AppSettings::setBool(AppSettings::kTransferLocal, false); }, true, true,
         false},
        {"still off", [] {}, true, false, false},
        {"local transfer switched on", [] { AppSettings::setBool(AppSettings::kTransferLocal, true); }, true, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogLines log;
        a.starts.clear();
        a.stops = 0;
        c.change();
        a.applySettings(c.restart);
        a.waitForServiceJobs();
        EXPECT_TRUE(log.has("Applying Settings... "));
        EXPECT_EQ(log.has("Proxy configuration changed, restarting connection"), c.expectProxyLog);
        EXPECT_EQ(a.stops, c.expectRestart ? 1 : 0);
        ASSERT_EQ(a.starts.size(), c.expectRestart ? 1u : 0u);
        if (c.expectRestart) {
            EXPECT_FALSE(a.starts[0].onGuiThread);
            EXPECT_EQ(a.starts[0].kind, 1);
            EXPECT_FALSE(a.starts[0].local); // the firewall's answer
        }
    }
    drainEvents();
    AppSettings::setString(AppSettings::kProxySettings, "auto");
}

// Linux has no per-program firewall rule: the answer of the firewall test is
// the "transferLocal" setting, so switching it off in the preferences starts
// the services again without local transfer, and switching it on with it.
TEST_F(OrvAppTest, TheFirewallsAnswerHereIsTheLocalTransferSetting)
{
    TestApp& a = app();
    a.realFirewall = true;
    AppSettings::setString(AppSettings::kProxySettings, "manual");
    AppSettings::setBool(AppSettings::kTransferLocal, true);
    a.evaluateProxySettings();
    a.applySettings(false);
    for (bool on : {false, true, false}) {
        SCOPED_TRACE(on);
        mConsoleText.clear();
        a.starts.clear();
        AppSettings::setBool(AppSettings::kTransferLocal, on);
        a.applySettings(true);
        a.waitForServiceJobs();
        drainEvents();
        ASSERT_EQ(a.starts.size(), 1u);
        EXPECT_EQ(a.starts[0].local, on);
        EXPECT_EQ(a.localTransferAllowed(), on);
        EXPECT_TRUE(mConsoleText.contains(on ? "\nFirewall is OPEN" : "\nFirewall is CLOSED"))
            << mConsoleText.toStdString();
    }
    // Switched off, nobody is asked to open a firewall.
    Recorder recorder(a);
    std::thread job([&] { a.collectDiagnostics(); });
    job.join();
    drainEvents();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_FALSE(a.localTransferAllowed());
    AppSettings::setBool(AppSettings::kTransferLocal, true);
    AppSettings::setString(AppSettings::kProxySettings, "auto");
}

TEST_F(OrvAppTest, WakeUpClockCountsTheTimeTheMachineSlept)
{
    timespec boot{};
    ASSERT_EQ(::clock_gettime(CLOCK_BOOTTIME, &boot), 0);
    const int64_t bootMs = int64_t(boot.tv_sec) * 1000 + boot.tv_nsec / 1000000;
    const int64_t clockMs = OrvApp::wakeupClockMillis();
    EXPECT_GE(clockMs, bootMs);
    EXPECT_LT(clockMs - bootMs, 5000);
    app().startWakeupTimer();
    app().stopWakeupTimer();
    EXPECT_GE(app().lastWakeupTick(), clockMs);
    EXPECT_LT(app().lastWakeupTick() - clockMs, 5000);
}

// XDG_RUNTIME_DIR of its own, so the instance channel is this test's.
class RuntimeFolder {
public:
    RuntimeFolder()
    {
        mOld = qgetenv("XDG_RUNTIME_DIR");
        QDir().mkpath(QString::fromStdString(mDir.path()) + "/run");
        QFile::setPermissions(QString::fromStdString(mDir.path()) + "/run",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(mDir.path() + "/run"));
    }
    ~RuntimeFolder() { qputenv("XDG_RUNTIME_DIR", mOld); }

private:
    TempDir mDir;
    QByteArray mOld;
};

TEST_F(OrvAppTest, ArgumentTable)
{
    RuntimeFolder runtime;
    // A home of its own too: "-shutdown" also looks for a program beside the data folder.
    const QByteArray oldHome = qgetenv("HOME");
    TempDir home;
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    struct RestoreHome {
        QByteArray value;
        ~RestoreHome() { qputenv("HOME", value); }
    } restoreHome{oldHome};
    TestApp& a = app();
    const QString logFile = QString::fromStdString(mDir.path()) + "/orv.log";
    struct Case {
        const char* what;
        QStringList args;
        bool withInstance;
        bool expectRun;
        bool expectMinimized;
        std::string expectUrl;
        QStringList expectUnknown;
        int expectShutdowns;
        int expectResets;
        int expectRules;
    };
    const Case cases[] = {
        {"nothing", {"orv"}, false, true, false, "", {}, 0, 0, 0},
        {"minimised", {"orv", "-m"}, false, true, true, "", {}, 0, 0, 0},
        {"minimised with URL",
         {"orv", "-m", "-url", "orv://x?orv=bob*orv"},
         false,
         true,
         true,
         "orv://x?orv=bob*orv",
         {},
         0,
         0,
         0},
        {"-url last", {"orv", "-url"}, false, true, false, "", {}, 0, 0, 0},
        {"-log last", {"orv", "-log"}, false, true, false, "", {}, 0, 0, 0},
        {"capitals are unknown", {"orv", "-M", "<b>x</b>"}, false, true, false, "", {"-M", "<b>x</b>"}, 0, 0, 0},
        {"-shutdown alone", {"orv", "-shutdown"}, false, false, false, "", {}, 0, 0, 0},
        {"-shutdown to the instance", {"orv", "-shutdown", "-m"}, true, false, false, "", {}, 1, 0, 0},
        {"-firewall alone", {"orv", "-firewall"}, false, false, false, "", {}, 0, 0, 1},
        {"-firewall resets the instance", {"orv", "-firewall"}, true, false, false, "", {}, 0, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        a.setStartMinimizedFlag(false);
        a.takePendingCmdUrl();
        a.unknownArguments.clear();
        a.firewallRules = 0;
        InstanceChannel instance;
        int shutdowns = 0;
        int resets = 0;
        QObject::connect(&instance, &InstanceChannel::signalShutdown, [&] { ++shutdowns; });
        QObject::connect(&instance, &InstanceChannel::signalResetConnection, [&] { ++resets; });
        if (c.withInstance) {
            ASSERT_TRUE(instance.startServer());
        }
        EXPECT_EQ(a.readArguments(c.args), c.expectRun);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 300 || (shutdowns + resets < c.expectShutdowns + c.expectResets && t.elapsed() < 5000))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_EQ(a.startMinimized(), c.expectMinimized);
        EXPECT_EQ(a.pendingCmdUrl(), c.expectUrl);
        EXPECT_EQ(a.unknownArguments, c.expectUnknown);
        EXPECT_EQ(shutdowns, c.expectShutdowns);
        EXPECT_EQ(resets, c.expectResets);
        EXPECT_EQ(a.firewallRules, c.expectRules);
    }

    // "-log": the file is opened with its banner; a join link's invitation id
    // stays out of the log.
    LogLines log;
    EXPECT_TRUE(a.readArguments({"orv", "-url", "orv://x?join=invitation0123456789", "-log", logFile}));
    EXPECT_EQ(a.takePendingCmdUrl(), "orv://x?join=invitation0123456789");
    EXPECT_TRUE(log.has("Argument: orv://x?join=invi..."));
    EXPECT_FALSE(log.anyContains("invitation0123456789"));
    EXPECT_TRUE(log.has("Enable logging to file " + logFile.toStdString()));
    QFile file(logFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("----- LOG FILE OPENED "));
    LogPrint::openLogFile("");
}

TEST_F(OrvAppTest, OutsideTextInStartUpBoxesIsPlain)
{
    // The boxes are modal: look at them from inside their loop, then close them.
    for (int which = 0; which < 2; ++which) {
        Qt::TextFormat format = Qt::RichText;
        QString shown;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            format = box->textFormat();
            shown = box->text();
            box->done(0);
        });
        if (which == 0)
            app().baseShowUnknownArgument("<img src=x>");
        else
            app().baseShowStartupError("no database at <b>/x</b>");
        EXPECT_EQ(format, Qt::PlainText) << which;
        EXPECT_TRUE(shown.contains(which == 0 ? "<img src=x>" : "<b>/x</b>")) << which;
    }
}

// A start whose database does not open ends with an error instead of the
// welcome page; the error says the file is damaged where the check found it
// so. Each case in a process of its own: the client initialises once.
TEST_F(OrvAppTest, DatabaseThatDoesNotOpenEndsStartUpWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* what;
        bool damaged;
    };
    for (const Case& c : {Case{"a folder in its place", false}, Case{"a damaged file", true}}) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(
            {
                RuntimeFolder runtime;
                TempDir home;
                qputenv("HOME", QByteArray::fromStdString(home.path()));
                const QString database = QString::fromStdString(home.path()) + "/Orv/Data/Orv.db";
                if (c.damaged) {
                    QDir().mkpath(QFileInfo(database).path());
                    QFile file(database);
                    file.open(QIODevice::WriteOnly);
                    file.write(QByteArray(8192, 'Z'));
                    file.close();
                } else {
                    QDir().mkpath(database);
                }
                TestApp& a = app();
                bool run = a.init();
                bool windowless = a.mainWindow() == nullptr;
                const QString text = a.startupErrors.isEmpty() ? QString() : a.startupErrors[0];
                std::fprintf(stderr, "run=%d code=%d windowless=%d errors=%d damaged=%d writable=%d text=%s\n",
                             int(run), a.initExitCode(), int(windowless), int(a.startupErrors.size()),
                             int(text.contains("The file is damaged.")),
                             int(text.contains("Check that the folder can be written")), text.toUtf8().constData());
                std::exit(!run && a.initExitCode() == 1 && windowless && a.startupErrors.size() == 1 ? 0 : 1);
            },
            ::testing::ExitedWithCode(0),
            c.damaged
                ? "run=0 code=1 windowless=1 errors=1 damaged=1 writable=0 text=Orv could not open its database:"
                : "run=0 code=1 windowless=1 errors=1 damaged=0 writable=1 text=Orv could not open its database:");
    }
}

// A program that holds the data folder without answering on any channel (a
// hung one, or one whose channel is gone): the start says so and ends.
TEST_F(OrvAppTest, ADataFolderHeldByAnotherProgramEndsTheStartWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RuntimeFolder runtime;
            TempDir home;
            qputenv("HOME", QByteArray::fromStdString(home.path()));
            QDir().mkpath(OrvApp::defaultDataFolder());
            DataFolderLock other(OrvApp::defaultDataFolder());
            bool held = other.take(QString());
            TestApp& a = app();
            bool run = a.init();
            std::fprintf(stderr, "held=%d run=%d code=%d windowless=%d db=%d text=%s\n", int(held), int(run),
                         a.initExitCode(), int(a.mainWindow() == nullptr),
                         int(QFileInfo::exists(OrvApp::defaultDataFolder() + "/Orv.db")),
                         a.startupErrors.isEmpty() ? "" : a.startupErrors[0].toUtf8().constData());
            std::exit(held && !run && a.initExitCode() == 1 && a.startupErrors.size() == 1 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0),
        "held=1 run=0 code=1 windowless=1 db=0 text=Another Orv program is using the data folder:");
}

// Counts the quit requests that reach the application.
class QuitWatch : public QObject {
public:
    int quits = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Quit)
            ++quits;
        return false;
    }
};

TEST_F(OrvAppTest, ABoxClosingWhileTheWindowIsHiddenDoesNotQuit)
{
    QuitWatch watch;
    app().installEventFilter(&watch);
    int quitsBeforeOurs = -1;
    // Inside the event loop, where the last window closing would quit.
    QTimer::singleShot(0, [&] {
        // The main window sits hidden in the tray; a message box without
        // parent is the only window and closes.
        QWidget window;
        window.show();
        window.hide();
        QTimer::singleShot(50, [] {
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        QMessageBox box;
        box.setText("a question");
        box.exec();
        QTimer::singleShot(300, [&] {
            quitsBeforeOurs = watch.quits;
            QCoreApplication::exit(0);
        });
    });
    app().exec();
    EXPECT_EQ(quitsBeforeOurs, 0);
    app().removeEventFilter(&watch);
}

TEST_F(OrvAppTest, RegistrationCallsLookUpTheSystemProxyOffTheGuiThreadInOrder)
{
    TestApp& a = app();
    // Nothing listens there: the registration attempts end at once.
    BuildSettings::set("service.host1", "127.0.0.1");
    BuildSettings::set("service.host2", "127.0.0.1");
    BuildSettings::set("service.port", "1");
    AppSettings::setString(AppSettings::kProxySettings, "auto");
    a.proxyLookups = 0;
    a.proxyLookupsOnGuiThread = 0;
    LogLines log;
    a.registerUser("alice");
    a.registerDeviceToOrv("alice*orv");
    a.cancelRegisterDevice();
    a.waitForServiceJobs();
    EXPECT_EQ(a.proxyLookups, 2);
    EXPECT_EQ(a.proxyLookupsOnGuiThread, 0);
    EXPECT_TRUE(log.anyContains("registerUser... "));
    EXPECT_TRUE(log.anyContains("registerDevice"));
    EXPECT_TRUE(log.has("cancel registerDevice ... disconnect."));
    drainEvents();
    BuildSettings::clear();
}

TEST_F(OrvAppTest, ResetConnectionRestartsTheServicesWithTheFirewallsAnswerOffTheGuiThread)
{
    TestApp& a = app();
    AppSettings::setString(AppSettings::kProxySettings, "manual");
    AppSettings::setString(AppSettings::kProxyAddress, "proxy.example");
    AppSettings::setInt(AppSettings::kProxyPort, 8118);
    AppSettings::setString(AppSettings::kProxyMode, "http");
    for (bool open : {true, false}) {
        a.firewallOpen = open;
        a.setLocalTransferAllowed(!open);
        a.starts.clear();
        a.stops = 0;
        a.resetConnection();
        a.waitForServiceJobs();
        EXPECT_EQ(a.stops, 1);
        ASSERT_EQ(a.starts.size(), 1u);
        EXPECT_FALSE(a.starts[0].onGuiThread);
        EXPECT_EQ(a.starts[0].local, open);
        EXPECT_EQ(a.starts[0].proxy.mode, ProxyMode::HttpConnect);
        EXPECT_EQ(a.starts[0].proxy.port, 8118);
        // The kept flag is the last firewall test's, not this reset's.
        EXPECT_EQ(a.localTransferAllowed(), !open);
    }
    AppSettings::setString(AppSettings::kProxySettings, "auto");
}

} // namespace
