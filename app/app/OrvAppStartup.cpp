// Start-up and shutdown of the program, the settings it carries into the
// system and the client, and its side of the single-instance channel.
#include "app/OrvApp.h"

#include "composer/Emoticons.h"
#include "db/SQLiteDB.h"
#include "dialogs/RegisterSuccessDialog.h"
#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "platform/FirewallLinux.h"
#include "platform/WindowFront.h"
#include "service/ServiceSettings.h"
#include "shell/AppSettings.h"
#include "shell/DataFolderLock.h"
#include "shell/InstanceChannel.h"
#include "shell/LogRedact.h"
#include "shell/Resources.h"
#include "shell/WidgetMap.h"
#include "sidebar/Sidebar.h"
#include "window/MainWindow.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFontDatabase>
#include <QMessageBox>
#include <QNetworkConfigurationManager>
#include <QSystemTrayIcon>
#include <QThread>

#include <future>
#include <memory>
#include <thread>

namespace {

const char* const kStyleSheets[] = {
    ":/styles/dialogs.qss",     ":/styles/page_welcome.qss", ":/styles/page_main.qss",
    ":/styles/stream_view.qss", ":/styles/sidebar.qss",
};

const char* const kFonts[] = {"Roboto-Regular.ttf", "Roboto-Italic.ttf", "Roboto-Bold.ttf", "Roboto-Medium.ttf"};

bool sameProxy(const ProxySettings& a, const ProxySettings& b)
{
    return a.mode == b.mode && a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password;
}

// Creates the folder when missing; `privateToUser` closes it to everyone else.
QDir makeFolder(const QString& path, bool privateToUser)
{
    QDir dir(path);
    if (!dir.exists() && !QDir().mkpath(path))
        LogPrint::log("OrvApp: could not create %s", path.toStdString());
    if (privateToUser && dir.exists() &&
        !QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        LogPrint::log("OrvApp: could not close %s to other users", path.toStdString());
    return dir;
}

} // namespace

QString OrvApp::defaultApplicationFolder()
{
    return QDir::home().absoluteFilePath(QStringLiteral("Orv"));
}

bool OrvApp::readArguments(const QStringList& arguments)
{
    // The value after "-url" may be a join link, whose invitation id stays out of the log.
    for (int i = 0; i < arguments.size(); ++i) {
        bool isUrl = i > 0 && arguments[i - 1] == QLatin1String("-url");
        LogPrint::log("Argument: %s", (isUrl ? LogRedact::commandUrl(arguments[i]) : arguments[i]).toStdString());
    }
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        bool hasValue = i + 1 < arguments.size();
        if (arg == QLatin1String("-m")) {
            mStartMinimized = true;
        } else if (arg == QLatin1String("-shutdown")) {
            sendInstanceCommand(InstanceChannel::CmdShutdown);
            return false;
        } else if (arg == QLatin1String("-firewall")) {
            addFirewallRule();
            if (isFirewallOpen())
                sendInstanceCommand(InstanceChannel::CmdResetConnection);
            return false;
        } else if (arg == QLatin1String("-url")) {
            if (hasValue)
                setPendingCmdUrl(arguments[++i].toStdString());
        } else if (arg == QLatin1String("-log")) {
            if (hasValue) {
                const std::string path = arguments[++i].toStdString();
                LogPrint::log("Enable logging to file %s", path);
                LogPrint::openLogFileWithBanner(path);
            }
        } else {
            showUnknownArgument(arg);
        }
    }
    return true;
}

bool OrvApp::addFirewallRule()
{
    return FirewallLinux::enableRule(FirewallLinux::kRuleName, applicationNativePath());
}

void OrvApp::showUnknownArgument(const QString& argument)
{
    // The argument comes from whoever started the program: shown as it stands, never as markup.
    QMessageBox box;
    box.setTextFormat(Qt::PlainText);
    box.setText(argument);
    box.exec();
}

void OrvApp::showStartupError(const QString& text)
{
    QMessageBox box;
    box.setIcon(QMessageBox::Critical);
    box.setWindowTitle(tr("Orv"));
    box.setTextFormat(Qt::PlainText);
    box.setText(text);
    box.exec();
}

bool OrvApp::init()
{
    initOrvResources();
    if (!readArguments(arguments()))
        return false;

    if (!startInstanceServer()) {
        LogPrint::log("Orv Instance already running ... exiting");
        std::string url = pendingCmdUrl();
        if (!url.empty())
            sendInstanceCommand(InstanceChannel::CmdOpenUrl, QString::fromStdString(url));
        return false;
    }
    if (!takeDataFolder()) {
        deinit();
        return false;
    }
    connectOwnSlots();
    connect(this, &QCoreApplication::aboutToQuit, this, &OrvApp::slotAboutToQuit);

    mAppDir = makeFolder(defaultApplicationFolder(), false);
    // Keys, messages and the account live here.
    mDataDir = makeFolder(defaultDataFolder(), true);
    const QDir transfers = makeFolder(mDataDir.absoluteFilePath(QStringLiteral("Transfers")), true);
    const std::string databasePath = mDataDir.absoluteFilePath(QStringLiteral("Orv.db")).toStdString();
    const std::string transfersPath = transfers.absolutePath().toStdString();
    setTransferDocumentRoot(mAppDir.absolutePath().toStdString());

    // The tray connects to the session bus, which the bus library may start by
    // forking a helper that allocates before it runs the program: a fork while
    // another thread allocates can leave that child stuck on an allocator
    // lock taken at that moment (the sanitizers' allocator has no guard for
    // it). So the tray comes before the thread below.
    createTrayIcon();

    // The database is opened and the account read on another thread (thousands
    // of contacts take a while) while this one makes the look and the window.
    // The profile comes first: once it is read, whether the main page follows
    // is known, and the page is made while the contacts load.
    // What the contacts list shows is read meanwhile on a third thread through
    // a connection of its own (on the same one the two reads would only take
    // turns).
    auto profileRead = std::make_shared<std::promise<bool>>();
    std::future<bool> registered = profileRead->get_future();
    mClient.setProfileReadHook([this, profileRead] { profileRead->set_value(mClient.profile().getUserId() != 0); });
    std::promise<bool> clientInit;
    std::future<bool> clientReady = clientInit.get_future();
    std::thread reader([&, databasePath, transfersPath] {
        const bool ok = initClient(databasePath, transfersPath);
        try {
            // An account that could not be opened never told its profile.
            profileRead->set_value(false);
        } catch (const std::future_error&) {
        }
        clientInit.set_value(ok);
    });
    struct Join {
        std::thread& thread;
        ~Join() { thread.join(); }
    } join{reader};

    for (const char* sheet : kStyleSheets)
        appendStyleSheet(QString::fromLatin1(sheet));
    loadFonts();
    fillEmoticonTable();
    AppSettings::open();
    std::future<Sidebar::ContactsRead> contactsRead;
    if (registered.get()) {
        contactsRead = std::async(std::launch::async, [this, databasePath] {
            SQLiteDB connection;
            // The account's thread has brought the file to its version by
            // now. Without this connection the list reads for itself.
            if (!connection.open(databasePath, ClientDatabase::kSchemaVersion, nullptr))
                return Sidebar::ContactsRead();
            return Sidebar::readContacts(&mClient.messageStore(), ClientDatabase::storedContactUserIds(connection),
                                         &connection);
        });
        createMainWindow();
        mpMainWindow->makeMainPage();
    }
    const bool clientOk = clientReady.get();
    mClient.setProfileReadHook({});

    // Without its database the program could only offer to register into
    // stores that vanish at exit: say so and end instead.
    if (!clientOk) {
        delete mpMainWindow;
        mpMainWindow = nullptr;
        LogPrint::log("OrvApp: init failed: could not open the database %s", databasePath);
        const QString path = QString::fromStdString(databasePath);
        if (isDatabaseDamaged())
            showStartupError(tr("Orv could not open its database:\n%1\n\nThe file is damaged. Orv leaves it as it "
                                "is: put back a copy from a backup, or move it elsewhere to start with a new "
                                "database, then start Orv again.")
                                 .arg(path));
        else
            showStartupError(tr("Orv could not open its database:\n%1\n\nCheck that the folder can be written and "
                                "that no other program holds the file, then start Orv again.")
                                 .arg(path));
        mInitExitCode = 1;
        deinit();
        return false;
    }

    if (!mpMainWindow)
        createMainWindow();
    if (startMinimized())
        mpMainWindow->showMinimized();
    else
        mpMainWindow->show();

    if (mClient.profile().getUserId() != 0) {
        mpMainWindow->takeContactsRead(std::move(contactsRead));
        mpMainWindow->showMainPage();
        runDiagnosticsJob();
        updateUnreadBadge();
    } else {
        mpMainWindow->showWelcomePage();
    }

    startNetworkMonitor();
    applySettings(false);
    registerUrlScheme();
    startWakeupTimer();
    WidgetMap::startIfRequested(this);
    return true;
}

QString OrvApp::defaultDataFolder()
{
    return QDir(defaultApplicationFolder()).absoluteFilePath(QStringLiteral("Data"));
}

bool OrvApp::takeDataFolder()
{
    // The instance channel follows the runtime folder, the database the home:
    // two starts with different runtime folders meet here.
    makeFolder(defaultApplicationFolder(), false);
    makeFolder(defaultDataFolder(), true);
    mpDataLock = std::make_unique<DataFolderLock>(defaultDataFolder());
    const QString own = mpInstanceServer ? mpInstanceServer->socketPath() : QString();
    QElapsedTimer waited;
    waited.start();
    while (!mpDataLock->take(own)) {
        // The holder writes its channel just after it took the lock, and
        // empties it just before it lets go: ask again until it answers or
        // the lock is free.
        const QString holder = mpDataLock->holderChannel();
        if (!holder.isEmpty() && holder != own &&
            InstanceChannel(nullptr, holder).sendCommand(InstanceChannel::CmdShowWindow)) {
            LogPrint::log("Orv Instance already running for %s ... exiting", mpDataLock->path().toStdString());
            const std::string url = pendingCmdUrl();
            if (!url.empty())
                InstanceChannel(nullptr, holder).sendCommand(InstanceChannel::CmdOpenUrl, QString::fromStdString(url));
            mpDataLock.reset();
            return false;
        }
        if (waited.elapsed() > InstanceChannelTimings().startWaitMs) {
            LogPrint::log("OrvApp: %s is held by another program that does not answer",
                          mpDataLock->path().toStdString());
            showStartupError(tr("Another Orv program is using the data folder:\n%1\n\nOnly one program at a time "
                                "can use it. Quit the other one, then start Orv again.")
                                 .arg(defaultDataFolder()));
            mInitExitCode = 1;
            mpDataLock.reset();
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

bool OrvApp::initClient(const std::string& databasePath, const std::string& transfersPath)
{
    return mClient.init(ServiceSettings::serviceId(0), this, databasePath, transfersPath);
}

bool OrvApp::isDatabaseDamaged()
{
    return mClient.isDatabaseDamaged();
}

void OrvApp::createMainWindow()
{
    mpMainWindow = new MainWindow(this);
    mpMainWindow->setTrayAvailable(hasTrayIcon());
    setMainWindow(mpMainWindow);
}

void OrvApp::appendStyleSheet(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    setStyleSheet(styleSheet() + QString::fromUtf8(file.readAll()));
}

bool OrvApp::loadFonts()
{
    bool ok = true;
    for (const char* name : kFonts) {
        QFile file(QStringLiteral(":/fonts/") + QString::fromLatin1(name));
        if (!file.open(QIODevice::ReadOnly)) {
            LogPrint::log("loadFonts: could not open font!");
            ok = false;
            continue;
        }
        if (QFontDatabase::addApplicationFontFromData(file.readAll()) < 0) {
            LogPrint::log("loadFonts: could not read font!");
            ok = false;
        }
    }
    return ok;
}

bool OrvApp::minimizeToTray()
{
    return AppSettings::getBool(AppSettings::kMinimizeToTray) && hasTrayIcon() &&
           QSystemTrayIcon::isSystemTrayAvailable();
}

void OrvApp::applySettings(bool restart)
{
    LogPrint::log("Applying Settings... ");
    setAutostart(AppSettings::getBool(AppSettings::kAutoStart));
    const int64_t limit = AppSettings::transferDownloadLimitBytes();
    mClient.setOption("limRecvLAN", int32_t(uint64_t(limit)), int32_t(uint64_t(limit) >> 32));
    mClient.setOption("limRecvMobile", int32_t(uint64_t(limit)), int32_t(uint64_t(limit) >> 32));

    // A change of "transferLocal" is a change against what this function saw
    // last, not against the firewall's answer (which differs whenever the
    // firewall is closed, and would restart the services at every OK).
    const bool transferLocal = AppSettings::getBool(AppSettings::kTransferLocal);
    const bool transferLocalChanged = mTransferLocalSeen && transferLocal != mTransferLocalSetting;
    mTransferLocalSetting = transferLocal;
    mTransferLocalSeen = true;
    if (!restart)
        return;

    // The system's proxy look-up and stopping the watchdog (which joins its
    // thread) take their time: off the GUI thread.
    runServiceJob([this, transferLocalChanged] {
        const ProxySettings before = proxySettings();
        evaluateProxySettings();
        bool changed = !sameProxy(before, proxySettings());
        if (changed)
            LogPrint::log("Proxy configuration changed, restarting connection");
        if (!changed && !transferLocalChanged)
            return;
        setLocalTransferAllowed(checkFirewall());
        stopClientServices();
        startServices();
    });
}

void OrvApp::stopClientServices()
{
    mClient.stopServices();
}

void OrvApp::runServiceJob(std::function<void()> job)
{
    mServiceJobs.start(std::move(job));
}

void OrvApp::waitForServiceJobs()
{
    mServiceJobs.waitForDone();
}

void OrvApp::resetConnection()
{
    runServiceJob([this] {
        bool open = isFirewallOpen();
        evaluateProxySettings();
        stopClientServices();
        // The kept local-transfer flag stays as the last firewall test left it.
        startClientServices(kNetworkKind, open, proxySettings());
    });
}

// Single-instance channel

bool OrvApp::sendInstanceCommand(int command, const QString& url)
{
    if (InstanceChannel().sendCommand(command, url))
        return true;
    // A program started with another runtime folder is found beside its database.
    const QString holder = DataFolderLock(defaultDataFolder()).holderChannel();
    return !holder.isEmpty() && InstanceChannel(nullptr, holder).sendCommand(command, url);
}

bool OrvApp::startInstanceServer()
{
    if (mpInstanceServer)
        return true;
    auto* channel = new InstanceChannel(this);
    if (!channel->startServer()) {
        delete channel;
        return false;
    }
    mpInstanceServer = channel;
    connect(channel, &InstanceChannel::signalShowWindow, this, &OrvApp::bringToFront);
    connect(channel, &InstanceChannel::signalCmdUrl, this, [this](QString url) {
        setPendingCmdUrl(url.toStdString());
        Q_EMIT signalCmdUrl();
    });
    connect(channel, &InstanceChannel::signalShutdown, this, [] { QCoreApplication::quit(); });
    connect(channel, &InstanceChannel::signalResetConnection, this, &OrvApp::resetConnection);
    return true;
}

void OrvApp::bringToFront()
{
    if (mpMainWindow)
        WindowFront::bringToFront(mpMainWindow);
}

// The main window's part

void OrvApp::mainWindowResetWelcomeStatus()
{
    if (mpMainWindow)
        mpMainWindow->resetWelcomeStatus();
}

void OrvApp::mainWindowWelcomeFailed(bool deviceJoin)
{
    if (mpMainWindow)
        mpMainWindow->welcomeFailed(deviceJoin);
}

void OrvApp::mainWindowContinueWelcome()
{
    if (!mpMainWindow)
        return;
    mpMainWindow->updateWindowTitle();
    mpMainWindow->continueWelcome();
}

void OrvApp::showRegisterSuccessDialog(const QString& address)
{
    if (!mpMainWindow)
        return;
    RegisterSuccessDialog dialog(mpMainWindow, address.toStdString());
    dialog.exec();
}

void OrvApp::mainWindowAddMessage(Message* message)
{
    if (mpMainWindow)
        mpMainWindow->addMessage(message);
}

void OrvApp::mainWindowUpdateMessage(Message* message)
{
    if (mpMainWindow)
        mpMainWindow->updateMessage(message);
}

// Shutdown

void OrvApp::slotAboutToQuit()
{
    LogPrint::log("---- AboutToQuit ----");
    deinit();
}

void OrvApp::deinit()
{
    if (mDeinitDone)
        return;
    mDeinitDone = true;
    LogPrint::log("---- Deinit ----");
    stopWakeupTimer();
    mpNetworkManager.reset();
    // A service job still at work would restart what shutdown stops.
    mServiceJobs.waitForDone();
    QThreadPool::globalInstance()->waitForDone();
    mClient.shutdown();
    // The instance goes last but the settings: a new start may take over only
    // once this one no longer holds the database.
    if (mpInstanceServer) {
        mpInstanceServer->closeServer();
        delete mpInstanceServer;
        mpInstanceServer = nullptr;
    }
    mpDataLock.reset();
    AppSettings::close();
}
