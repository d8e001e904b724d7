#pragma once

#include "client/TivenClientX.h"
#include "messages/TransferItem.h"
#include "net/ProxySettings.h"

#include <QApplication>
#include <QDir>
#include <QList>
#include <QNetworkProxy>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
#include <QNetworkConfiguration>
QT_WARNING_POP

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class DataFolderLock;
class InstanceChannel;
class MainWindow;
class QNetworkConfigurationManager;

// The one application object: owns the service client, turns each of the
// client's reports into a signal that reaches the GUI thread, and keeps the
// connection fit for the machine (proxy, firewall, networks, sleep).
// Waits of the connectivity upkeep; tests shorten them.
struct OrvAppTimings {
    int wakeupTickMs = 10000;
    // A tick gap above this means the machine slept.
    int64_t wakeupGapMs = 20000;
    // Ticks before another forced reconnect may happen.
    int reconnectPauseTicks = 10;
    // The longest wait for the web host's answer to an invitation look-up.
    int resolveInvitationMs = 15000;
};

class OrvApp : public QApplication, public TivenClient::Callback {
    Q_OBJECT
public:
    using Timings = OrvAppTimings;

    OrvApp(int& argc, char** argv, const Timings& timings = Timings());
    ~OrvApp() override;

    // Start-up: true when the event loop is to run; false when this process
    // has done its whole job, another instance runs, or start-up failed
    // (then initExitCode() is not 0).
    bool init();
    int initExitCode() const { return mInitExitCode; }
    // The command-line options; false when the process is done after them.
    bool readArguments(const QStringList& arguments);
    void appendStyleSheet(const QString& path);
    bool loadFonts();
    // Settings into the system and the client; `restart` also restarts the
    // client's services when the proxy or local transfer changed.
    void applySettings(bool restart);
    void deinit();

    // Single-instance channel.
    bool sendInstanceCommand(int command, const QString& url = QString());
    bool startInstanceServer();
    void bringToFront();
    MainWindow* mainWindow() const { return mpMainWindow; }

    // The folders start-up lays out under the home folder.
    static QString defaultApplicationFolder();
    static QString defaultDataFolder();
    // Whether closing the main window may hide it: the setting, and a tray
    // to bring it back from.
    bool minimizeToTray();
    // Service jobs (restarts after settings, the channel's reset) run one at a
    // time off the GUI thread; tests wait for them.
    void waitForServiceJobs();
    // The channel's reset: firewall, proxy, services again, off the GUI thread.
    void resetConnection();

    // Queued connections of the signals this object answers itself.
    void connectOwnSlots();
    TivenClientX& client() { return mClient; }
    const Timings& timings() const { return mTimings; }

    virtual void updateUnreadBadge() = 0;
    virtual void setAutostart(bool on) = 0;
    virtual bool startMinimized();
    virtual void registerUrlScheme() = 0;
    virtual std::string applicationNativePath();
    virtual void showTrayMessage(const QString& title, const QString& text, uint64_t itemId);
    virtual void setMainWindow(MainWindow* window);
    virtual void showFileInExplorer(const QString& path) = 0;

    std::string deviceName() const;
    static int clientType() { return kClientType; }
    // Created first when missing.
    QDir transferFolder(int category);
    void openFile(TransferItem* item);
    void registerUser(const QString& name);
    void registerDeviceToOrv(const QString& address);
    void cancelRegisterDevice();
    bool addContact(const QString& address);
    // The group name behind an invitation id, asked of the product's web
    // host; empty when that failed or took too long. Runs a nested event loop.
    QString resolveInvitation(const QString& invitationId);
    // An entered address longer than this is refused.
    static constexpr int kMaxAddressBytes = 1024;
    std::string takePendingCmdUrl();
    std::string pendingCmdUrl() const;
    void setPendingCmdUrl(const std::string& url);
    void setStartMinimizedFlag(bool on) { mStartMinimized = on; }

    void setApplicationFolder(const QDir& dir) { mAppDir = dir; }
    const QDir& applicationFolder() const { return mAppDir; }
    void setDataFolder(const QDir& dir) { mDataDir = dir; }
    const QDir& dataFolder() const { return mDataDir; }

    // Connectivity upkeep.
    void evaluateProxySettings();
    bool checkFirewall();
    void collectDiagnostics();
    // Starts the client's services with the current proxy and local-transfer flag.
    void startServices();
    // Follows the machine's network configurations from now on.
    void startNetworkMonitor();
    void startWakeupTimer();
    void stopWakeupTimer();
    // One tick of the wake-up detection at the given steady-clock time.
    void wakeupTick(int64_t nowMs);
    // The clock of the wake-up detection, milliseconds; it counts suspend.
    static int64_t wakeupClockMillis();
    int64_t lastWakeupTick() const { return mLastWakeupTick; }
    ProxySettings proxySettings() const;
    // Back to the first record: no proxy, port 8080.
    void resetProxySettings();
    bool localTransferAllowed() const;
    void setLocalTransferAllowed(bool on);
    int reconnectPauseCounter() const { return mReconnectPause; }

    // Category of a file by its MIME type: 1 picture, 2 video, 3 audio, 4 document, 0 other.
    static int fileCategory(const std::string& fileName);

    // TivenClient::Callback
    void onRegisterSuccess(bool success) override;
    void onConnectionStateChanged() override;
    void onConnectionError(int32_t errorCode) override;
    void onConnectionIdle() override;
    void onNewClientVersionAvailable(int32_t version) override;
    void onClientInfoRequest() override;
    void onDeviceJoinRequest(Device* device) override;
    void onDeviceJoinSuccess(bool success) override;
    void onDeviceUpdate(Device* device) override;
    void onDeviceDetach(bool flag) override;
    void onProfileUpdate() override;
    void onContactRequest(Contact* contact) override;
    void onContactRequestAck(Contact* contact) override;
    void onContactUpdate(Contact* contact) override;
    void onGroupCreated(Group* group) override;
    void onGroupInvitationCreated(Group* group, const GroupInvitationToken& token) override;
    void onGroupInvitation(const std::string& groupName, const std::string& anchorAddress, uint64_t groupId,
                           const std::string& invitationId) override;
    void onGroupInvitationInvalid(const std::string& invitationId, int32_t reason) override;
    void onGroupUpdate(Group* group) override;
    void onReceivedMessage(Message* message) override;
    void onSentMessage(Message* message) override;
    void onMessageStatusChange(Message* message) override;
    void onTransferItemChange(TransferItem* item) override;
    void onTransferItemFinished(TransferItem* item) override;
    void onTransferItemProgress(TransferItem* item, float fraction, int32_t bytesPerSecond) override;
    bool getTransferFilePath(TransferItem* item, std::string& path) override;
    void onStorageFull(bool full) override;

    static constexpr int kClientType = 3;
    static constexpr int kClientOs = 2;
    static constexpr int kNetworkKind = 1;

Q_SIGNALS:
    void signalRegisterSuccess();
    void signalDeviceJoinRequest(Device* pDevice);
    void signalDeviceJoinSuccess();
    // The registration or device join reached the service but did not succeed.
    void signalRegisterFailed();
    void signalDeviceJoinFailed();
    void signalDeviceDetach();
    void signalConnectionStateChanged();
    void signalConnectionError(int iErrorCode);
    void signalNewClientVersionAvailable(int iVersion);
    void signalContactRequest(Contact* pContact);
    void signalContactRequestAck(Contact* pContact);
    void signalContactUpdate(Contact* pContact);
    void signalDeviceUpdate(Device* pDevice);
    void signalGroupCreated(Group* pGroup);
    void signalGroupInvitationCreated(Group* pGroup, QString invitationToken);
    void signalGroupInvitation(QString groupName, QString anchorUser, qulonglong groupId, QString invitationId);
    void signalGroupInvitationInvalid(QString invitationId, int iReason);
    void signalGroupUpdate(Group* pGroup);
    void signalSentMessage(Message* pMessage);
    void signalReceivedMessage(Message* pMessage);
    void signalMessageStatusChange(Message* pMessage);
    void signalTransferItemChange(TransferItem* pItem);
    void signalTransferItemProgress(TransferItem* pItem, float fProgress, int iBytesPerSecond);
    void signalCmdUrl();
    void signalAllowFirewallDialog();
    void signalWriteConsole(QString text);
    // The database takes no writes for want of disk space (true), or does again.
    void signalStorageFull(bool full);

public Q_SLOTS:
    void slotRegisterSuccess();
    void slotDeviceJoinSuccess();
    void slotRegisterFailed();
    void slotDeviceJoinFailed();
    void slotDeviceDetach();
    void slotSentMessage(Message* pMessage);
    void slotReceivedMessage(Message* pMessage);
    void slotMessageStatusChange(Message* pMessage);
    void slotAllowFirewallDialog();
    void slotWakeupTimer();
    void slotAboutToQuit();

public:
    // Connected to the manager's configurationChanged; not a moc slot, as the
    // bearer classes are deprecated and moc code could not silence that.
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    void onNetworkConfigurationChanged(const QNetworkConfiguration& config);
    QT_WARNING_POP

protected:
    // Where the main window takes over; each does nothing until it exists.
    virtual bool hasMainWindow() const { return mpMainWindow != nullptr; }
    virtual void mainWindowResetWelcomeStatus();
    // The welcome page shows the failure and gives its controls back.
    virtual void mainWindowWelcomeFailed(bool deviceJoin);
    // Updates the window title and goes on from the welcome page to the main page.
    virtual void mainWindowContinueWelcome();
    virtual void showRegisterSuccessDialog(const QString& address);
    virtual void mainWindowAddMessage(Message* message);
    virtual void mainWindowUpdateMessage(Message* message);
    virtual void createMainWindow();

    // Start-up's contact with the user; tests replace them.
    virtual void showUnknownArgument(const QString& argument);
    virtual void showStartupError(const QString& text);
    // Made once this process is the instance (a start that only forwards a
    // request shows none).
    virtual void createTrayIcon() {}
    virtual bool hasTrayIcon() const { return false; }
    virtual bool addFirewallRule();
    virtual void stopClientServices();
    virtual bool initClient(const std::string& databasePath, const std::string& transfersPath);
    // After a failed initClient: whether the check found the file damaged.
    virtual bool isDatabaseDamaged();
    // Whether any network configuration of the machine is active.
    virtual bool anyNetworkActive();

    // Where the upkeep reaches the machine and the client; tests replace them.
    virtual QList<QNetworkProxy> systemProxies();
    virtual bool isFirewallOpen();
    virtual void startClientServices(int32_t networkKind, bool allowLocalTransfer, const ProxySettings& proxy);
    virtual void restartClientConnection();
    virtual void notifyClientNetwork(bool online);
    // The answer of the firewall question: 0 yes, 1 no, 2 cancel.
    virtual int askAllowFirewall();
    virtual void runFirewallElevated();
    // Modal box of a failed contact add.
    virtual void showAddContactFailed(const QString& text, const QString& informativeText);

    // One program per database: false when another program holds the data
    // folder (the request was handed to it, or the start failed, said so and
    // set the exit code).
    bool takeDataFolder();
    void runDiagnosticsJob();
    void writeConsole(const QString& text) { Q_EMIT signalWriteConsole(text); }
    // Queues a job on the service-job thread.
    void runServiceJob(std::function<void()> job);

private:
    std::string ownAddress();
    QString sentTargetText(Message* message);
    QString receivedSenderText(Message* message);

    QDir mAppDir;
    QDir mDataDir;
    TivenClientX mClient;
    mutable std::mutex mProxyMutex; // guards the proxy settings and the local-transfer flag
    ProxySettings mProxySettings;
    bool mLocalTransfer = false;
    std::unique_ptr<QNetworkConfigurationManager> mpNetworkManager;
    QTimer mWakeupTimer;
    int64_t mLastWakeupTick = 0;
    int mReconnectPause = 0;
    bool mStartMinimized = false;
    mutable std::mutex mCmdUrlMutex;
    std::string mPendingCmdUrl;
    Timings mTimings;
    MainWindow* mpMainWindow = nullptr;
    InstanceChannel* mpInstanceServer = nullptr;
    // Held from the single-instance check until shutdown.
    std::unique_ptr<DataFolderLock> mpDataLock;
    // "transferLocal" as the last applySettings saw it.
    bool mTransferLocalSetting = false;
    bool mTransferLocalSeen = false;
    QThreadPool mServiceJobs;
    int mInitExitCode = 0;
    bool mDeinitDone = false;
};

Q_DECLARE_METATYPE(Contact*)
Q_DECLARE_METATYPE(Device*)
Q_DECLARE_METATYPE(Group*)
Q_DECLARE_METATYPE(Message*)
Q_DECLARE_METATYPE(TransferItem*)
