#include "app/OrvApp.h"

#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "media/MediaUtil.h"
#include "messages/MessageStore.h"
#include "messages/MessageTypes.h"
#include "platform/FirewallLinux.h"
#include "shell/AppSettings.h"
#include "shell/DataFolderLock.h"
#include "shell/Modal.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "util/Clock.h"
#include "util/NetworkAddress.h"

#include <QDesktopServices>
#include <QEventLoop>
#include <QFileInfo>
#include <QHostAddress>
#include <QHostInfo>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkConfigurationManager>
#include <QNetworkInterface>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QNetworkSession>
#include <QPushButton>
#include <QSslSocket>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <map>

#include <time.h>

namespace {

constexpr const char kWebHostSetting[] = "web.host"; // the same setting as MainWindow::webHost
constexpr const char kDefaultWebHost[] = "www.orv.example";

// A received file name may carry folders ("../x", "a/b", "C:\\x"); only its
// last component may name a file in the download folder.
QString safeFileName(const std::string& name)
{
    QString base = QString::fromStdString(name);
    int cut = std::max(base.lastIndexOf('/'), base.lastIndexOf('\\'));
    if (cut >= 0)
        base = base.mid(cut + 1);
    if (base.isEmpty() || base == "." || base == "..")
        base = "file";
    return base;
}

const char* sentTypeName(uint32_t type)
{
    switch (type) {
    case MessageType::TEXT:
        return "TEXT";
    case MessageType::FILE:
        return "FILE";
    case MessageType::IMAGE:
        return "IMAGE";
    case MessageType::CONTACT_DATA:
        return "CONTACT_DATA";
    case MessageType::USER_UPDATE_CONTACT:
        return "USER_UPDATE_CONTACT";
    default:
        return "<unknown>";
    }
}

const char* receivedKindName(uint32_t type)
{
    switch (type) {
    case MessageType::TEXT:
        return "Message";
    case MessageType::FILE:
        return "File";
    case MessageType::IMAGE:
        return "Image";
    case MessageType::CONTACT_DATA:
        return "Contact Data";
    case MessageType::CONTACT_FORWARD:
        return "Contact Forward";
    case MessageType::USER_UPDATE_CONTACT:
        return "User Update Contact";
    case MessageType::USER_UPDATE_PROFILE:
        return "User Update Profile";
    default:
        return "<unknown>";
    }
}

bool mayNotify(uint32_t type)
{
    return type == MessageType::TEXT || type == MessageType::FILE || type == MessageType::IMAGE ||
           type == MessageType::CONTACT_FORWARD;
}

const char* stateName(uint32_t state)
{
    switch (state) {
    case MessageState::QUEUED:
        return "QUEUED";
    case MessageState::SEND:
        return "SEND";
    case MessageState::DELIVERED:
        return "DELIVERED";
    case MessageState::CANCELLED:
        return "CANCELLED";
    case MessageState::REJECTED:
        return "REJECTED";
    case MessageState::RECEIVED:
        return "RECEIVED";
    case MessageState::READ:
        return "READ";
    default:
        return "<unknown>";
    }
}

QString yesNo(bool on)
{
    return on ? QStringLiteral("YES") : QStringLiteral("NO");
}

} // namespace

OrvApp::OrvApp(int& argc, char** argv, const Timings& timings) : QApplication(argc, argv), mTimings(timings)
{
    qRegisterMetaType<Contact*>("Contact*");
    qRegisterMetaType<Device*>("Device*");
    qRegisterMetaType<Group*>("Group*");
    qRegisterMetaType<Message*>("Message*");
    qRegisterMetaType<TransferItem*>("TransferItem*");
    connect(&mWakeupTimer, &QTimer::timeout, this, &OrvApp::slotWakeupTimer);
    // Message boxes and dialogs without parent close while the window sits in
    // the tray; the last window closing must not end the program. It quits
    // only when asked to (tray, channel, detach, closing without a tray).
    setQuitOnLastWindowClosed(false);
    mServiceJobs.setMaxThreadCount(1);
}

OrvApp::~OrvApp()
{
    mWakeupTimer.stop();
    // A start-up or service job still running would call into this object.
    QThreadPool::globalInstance()->waitForDone();
    mServiceJobs.waitForDone();
}

void OrvApp::connectOwnSlots()
{
    connect(this, &OrvApp::signalRegisterSuccess, this, &OrvApp::slotRegisterSuccess, Qt::QueuedConnection);
    connect(this, &OrvApp::signalDeviceJoinSuccess, this, &OrvApp::slotDeviceJoinSuccess, Qt::QueuedConnection);
    connect(this, &OrvApp::signalRegisterFailed, this, &OrvApp::slotRegisterFailed, Qt::QueuedConnection);
    connect(this, &OrvApp::signalDeviceJoinFailed, this, &OrvApp::slotDeviceJoinFailed, Qt::QueuedConnection);
    connect(this, &OrvApp::signalDeviceDetach, this, &OrvApp::slotDeviceDetach, Qt::QueuedConnection);
    connect(this, &OrvApp::signalReceivedMessage, this, &OrvApp::slotReceivedMessage, Qt::QueuedConnection);
    connect(this, &OrvApp::signalSentMessage, this, &OrvApp::slotSentMessage, Qt::QueuedConnection);
    connect(this, &OrvApp::signalMessageStatusChange, this, &OrvApp::slotMessageStatusChange, Qt::QueuedConnection);
    connect(this, &OrvApp::signalAllowFirewallDialog, this, &OrvApp::slotAllowFirewallDialog, Qt::QueuedConnection);
}

bool OrvApp::startMinimized()
{
    return mStartMinimized;
}

// The native form of the executable's path. On Linux that keeps the forward
// slashes: with backslashes the firewall test could never find the program.
std::string OrvApp::applicationNativePath()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationFilePath()).toStdString();
}

void OrvApp::showTrayMessage(const QString&, const QString&, uint64_t)
{
}

void OrvApp::setMainWindow(MainWindow*)
{
}

std::string OrvApp::deviceName() const
{
    QString host = QHostInfo::localHostName();
    int dot = host.indexOf('.');
    if (dot > 0)
        host = host.left(dot);
    return host.toStdString();
}

QDir OrvApp::transferFolder(int category)
{
    const char* name = "Files";
    switch (category) {
    case 1:
        name = "Images";
        break;
    case 2:
        name = "Videos";
        break;
    case 3:
        name = "Music";
        break;
    case 4:
        name = "Documents";
        break;
    default:
        break;
    }
    QDir dir(mAppDir.absoluteFilePath(QString::fromLatin1(name)));
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
        LogPrint::log("OrvApp: transferFolder: could not create %s", dir.absolutePath().toStdString());
    return dir;
}

int OrvApp::fileCategory(const std::string& fileName)
{
    return mimeCategory(mimeTypeOfFile(fileName));
}

void OrvApp::openFile(TransferItem* item)
{
    if (!item || !item->isFileAvailable(false))
        return;
    const QString path = QString::fromStdString(item->getFileLocation(true));
    // fromLocalFile rather than "file:///" + path: a Linux path starts with its
    // own slash, and names may hold '#' or '?'.
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(path)))
        return;
    LogPrint::log("OrvApp: openFile: no program could open %s", path.toStdString());
    QMessageBox box;
    box.setWindowTitle(tr("Open File"));
    box.setTextFormat(Qt::PlainText);
    box.setText(tr("No program could open the file \"%1\".").arg(QFileInfo(path).fileName()));
    QPushButton* folder = box.addButton(tr("Show in Folder"), QMessageBox::AcceptRole);
    box.addButton(tr("Close"), QMessageBox::RejectRole);
    Modal::exec(box);
    // Only the path from here on: the record may have gone while the box was open.
    if (box.clickedButton() == folder)
        showFileInExplorer(path);
}

// The system's proxy look-up may take its time, so these run off the GUI
// thread, in order with the other service jobs (a cancel follows its request).
void OrvApp::registerUser(const QString& name)
{
    const std::string userName = name.toStdString();
    runServiceJob([this, userName] {
        evaluateProxySettings();
        ProxySettings proxy = proxySettings();
        bool ok = mClient.registerUser(deviceName(), kClientType, kClientOs, nullptr, true, userName, &proxy);
        LogPrint::log(ok ? "registerUser... OK" : "registerUser... Failed!");
    });
}

void OrvApp::registerDeviceToOrv(const QString& address)
{
    const std::string joinAddress = address.toStdString();
    runServiceJob([this, joinAddress] {
        evaluateProxySettings();
        ProxySettings proxy = proxySettings();
        bool ok = mClient.registerDevice(deviceName(), kClientType, kClientOs, nullptr, true, joinAddress, &proxy);
        LogPrint::log(ok ? "registerDeviceToORv... OK" : "registerDeviceToOrv... Failed!");
    });
}

void OrvApp::cancelRegisterDevice()
{
    runServiceJob([this] {
        LogPrint::log("cancel registerDevice ... disconnect.");
        mClient.cancelRegisterDevice();
    });
}

bool OrvApp::addContact(const QString& address)
{
    QString lower = address.toLower();
    std::string utf8 = lower.toStdString();
    if (utf8.size() > size_t(kMaxAddressBytes)) {
        showAddContactFailed(tr("Could not add the contact, the Orv address is too long."),
                             tr("Please enter a valid Orv address to proceed."));
        return false;
    }
    bool control = false;
    for (QChar c : lower)
        control = control || c.category() == QChar::Other_Control || c.category() == QChar::Other_Format;
    if (lower.size() < 5 || !lower.contains('*') || control) {
        // The address may come from a link: shown as text, never as markup.
        showAddContactFailed(tr("Could not add <b>%1</b> as contact, invalid Orv address.").arg(lower.toHtmlEscaped()),
                             tr("Please enter a valid Orv address to proceed."));
        return false;
    }
    if (utf8 == ownAddress()) {
        showAddContactFailed(tr("Sorry, you can not add yourself as contact."), QString());
        return false;
    }
    mClient.addContact(utf8);
    return true;
}

void OrvApp::showAddContactFailed(const QString& text, const QString& informativeText)
{
    QMessageBox box;
    box.setWindowTitle(tr("Add Contact Failed"));
    box.setText(text);
    if (!informativeText.isEmpty())
        box.setInformativeText(informativeText);
    box.addButton(tr("Ok"), QMessageBox::RejectRole);
    Modal::exec(box);
}

QString OrvApp::resolveInvitation(const QString& invitationId)
{
    QString scheme = QString::fromStdString(BuildSettings::value("web.scheme", "https"));
    QString host = QString::fromStdString(BuildSettings::value("web.host", "www.orv.example"));
    QUrl url(scheme + QStringLiteral("://") + host + QStringLiteral("/resolve_invitation/") +
                 QString::fromLatin1(QUrl::toPercentEncoding(invitationId)),
             QUrl::StrictMode);
    if (!url.isValid() || invitationId.isEmpty()) {
        LogPrint::log("Update could not resolve group invition: %s", "invalid request");
        return QString();
    }
    QNetworkAccessManager manager;
    QEventLoop loop;
    QObject::connect(&manager, &QNetworkAccessManager::finished, &loop, &QEventLoop::quit);
    QNetworkRequest request(url);
    request.setTransferTimeout(mTimings.resolveInvitationMs);
    QNetworkReply* reply = manager.get(request);
    // A host that never answers must not hold the page for good.
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, &QNetworkReply::abort);
    limit.start(mTimings.resolveInvitationMs);
    if (!reply->isFinished())
        loop.exec();
    limit.stop();
    QString name;
    if (reply->error() != QNetworkReply::NoError) {
        LogPrint::log("Update could not resolve group invition: %s", reply->errorString().toStdString());
    } else {
        QByteArray body = reply->read(kMaxAddressBytes + 1);
        if (body.size() > kMaxAddressBytes)
            LogPrint::log("Update could not resolve group invition: %s", "answer too long");
        else
            name = QString::fromUtf8(body);
    }
    delete reply;
    return name;
}

std::string OrvApp::takePendingCmdUrl()
{
    std::lock_guard<std::mutex> lock(mCmdUrlMutex);
    std::string url;
    url.swap(mPendingCmdUrl);
    return url;
}

std::string OrvApp::pendingCmdUrl() const
{
    std::lock_guard<std::mutex> lock(mCmdUrlMutex);
    return mPendingCmdUrl;
}

void OrvApp::setPendingCmdUrl(const std::string& url)
{
    std::lock_guard<std::mutex> lock(mCmdUrlMutex);
    mPendingCmdUrl = url;
}

std::string OrvApp::ownAddress()
{
    return mClient.profile().getAddress();
}

// TivenClient::Callback

void OrvApp::onRegisterSuccess(bool success)
{
    if (success)
        Q_EMIT signalRegisterSuccess();
    else
        Q_EMIT signalRegisterFailed();
}

void OrvApp::onConnectionStateChanged()
{
    Q_EMIT signalConnectionStateChanged();
}

void OrvApp::onConnectionError(int32_t errorCode)
{
    Q_EMIT signalConnectionError(errorCode);
}

void OrvApp::onConnectionIdle()
{
    LogPrint::log("onConnectionIdle()");
}

void OrvApp::onNewClientVersionAvailable(int32_t version)
{
    Q_EMIT signalNewClientVersionAvailable(version);
}

void OrvApp::onClientInfoRequest()
{
    mClient.sendRegistrationUpdate(deviceName(), kClientType, kClientOs, nullptr, true);
}

void OrvApp::onDeviceJoinRequest(Device* device)
{
    Q_EMIT signalDeviceJoinRequest(device);
}

void OrvApp::onDeviceJoinSuccess(bool success)
{
    if (success)
        Q_EMIT signalDeviceJoinSuccess();
    else
        Q_EMIT signalDeviceJoinFailed();
}

void OrvApp::onDeviceUpdate(Device* device)
{
    Q_EMIT signalDeviceUpdate(device);
}

void OrvApp::onDeviceDetach(bool)
{
    LogPrint::log("!!!!!!!!!!!!!!!!! onDeviceDetach() !!!!!!!!!!!!!!!!!!!!!");
    Q_EMIT signalDeviceDetach();
}

void OrvApp::onProfileUpdate()
{
    LogPrint::log("onProfileUpdate()");
}

void OrvApp::onContactRequest(Contact* contact)
{
    Q_EMIT signalContactRequest(contact);
}

void OrvApp::onContactRequestAck(Contact* contact)
{
    Q_EMIT signalContactRequestAck(contact);
}

void OrvApp::onContactUpdate(Contact* contact)
{
    Q_EMIT signalContactUpdate(contact);
}

void OrvApp::onGroupCreated(Group* group)
{
    Q_EMIT signalGroupCreated(group);
}

void OrvApp::onGroupInvitationCreated(Group* group, const GroupInvitationToken& token)
{
    Q_EMIT signalGroupInvitationCreated(group, QString::fromStdString(token.token));
}

void OrvApp::onGroupInvitation(const std::string& groupName, const std::string& anchorAddress, uint64_t groupId,
                               const std::string& invitationId)
{
    Q_EMIT signalGroupInvitation(QString::fromStdString(groupName), QString::fromStdString(anchorAddress),
                                 qulonglong(groupId), QString::fromStdString(invitationId));
}

void OrvApp::onGroupInvitationInvalid(const std::string& invitationId, int32_t reason)
{
    Q_EMIT signalGroupInvitationInvalid(QString::fromStdString(invitationId), reason);
}

void OrvApp::onGroupUpdate(Group* group)
{
    Q_EMIT signalGroupUpdate(group);
}

void OrvApp::onReceivedMessage(Message* message)
{
    Q_EMIT signalReceivedMessage(message);
}

void OrvApp::onSentMessage(Message* message)
{
    Q_EMIT signalSentMessage(message);
}

void OrvApp::onMessageStatusChange(Message* message)
{
    Q_EMIT signalMessageStatusChange(message);
}

void OrvApp::onTransferItemChange(TransferItem* item)
{
    Q_EMIT signalTransferItemChange(item);
}

void OrvApp::onTransferItemFinished(TransferItem* item)
{
    Q_EMIT signalTransferItemChange(item);
}

void OrvApp::onStorageFull(bool full)
{
    Q_EMIT signalStorageFull(full);
}

void OrvApp::onTransferItemProgress(TransferItem* item, float fraction, int32_t bytesPerSecond)
{
    Q_EMIT signalTransferItemProgress(item, fraction, bytesPerSecond);
}

bool OrvApp::getTransferFilePath(TransferItem* item, std::string& path)
{
    if (!item)
        return false;
    const std::string& name = item->getFileName();
    path = transferFolder(fileCategory(name)).absoluteFilePath(safeFileName(name)).toStdString();
    return true;
}

// Slots

void OrvApp::slotRegisterSuccess()
{
    runDiagnosticsJob();
    if (mClient.profile().getUserId() == 0) {
        mainWindowResetWelcomeStatus();
        return;
    }
    std::string address = ownAddress();
    LogPrint::log("RegisterSuccess: %s", address);
    mainWindowContinueWelcome();
    showRegisterSuccessDialog(QString::fromStdString(address));
}

void OrvApp::slotDeviceJoinSuccess()
{
    if (mClient.profile().getUserId() == 0) {
        runDiagnosticsJob();
        mainWindowResetWelcomeStatus();
        return;
    }
    LogPrint::log("JoinClientSuccess: %s", ownAddress());
    mainWindowContinueWelcome();
}

void OrvApp::slotRegisterFailed()
{
    LogPrint::log("RegisterFailed");
    mainWindowWelcomeFailed(false);
}

void OrvApp::slotDeviceJoinFailed()
{
    LogPrint::log("JoinClientFailed");
    mainWindowWelcomeFailed(true);
}

void OrvApp::slotDeviceDetach()
{
    QCoreApplication::quit();
}

void OrvApp::runDiagnosticsJob()
{
    QThreadPool::globalInstance()->start([this] { collectDiagnostics(); });
}

QString OrvApp::sentTargetText(Message* m)
{
    switch (m->getRange()) {
    case MessageRange::OWN_ACCOUNT:
        return QStringLiteral("<User>");
    case MessageRange::OWN_DEVICE:
        if (Device* d = findDevice(m->getClientId()))
            return "Device " + QString::fromStdString(d->getName());
        break;
    case MessageRange::CONTACT:
        if (Contact* c = getContactStore()->findByUserId(m->getUserId()))
            return "Contact " + QString::fromStdString(c->getDisplayName());
        break;
    case MessageRange::GROUP:
        if (Group* g = findGroup(m->getGroupId()))
            return "Group " + QString::fromStdString(g->getName());
        break;
    default:
        break;
    }
    return QStringLiteral("<unknown>");
}

QString OrvApp::receivedSenderText(Message* m)
{
    switch (m->getRange()) {
    case MessageRange::OWN_ACCOUNT:
    case MessageRange::OWN_DEVICE:
        if (Device* d = findDevice(m->getClientId()))
            return "Device " + QString::fromStdString(d->getName());
        break;
    case MessageRange::CONTACT:
        if (Contact* c = getContactStore()->findByUserId(m->getUserId()))
            return "Contact " + QString::fromStdString(c->getAddress());
        break;
    case MessageRange::GROUP:
        if (Group* g = findGroup(m->getGroupId()))
            return "Group " + QString::fromStdString(g->getName());
        break;
    default:
        break;
    }
    return QStringLiteral("<unknown>");
}

void OrvApp::slotSentMessage(Message* m)
{
    if (!m)
        return;
    writeConsole(QString("\nSent ") + sentTypeName(m->getType()) + " Message to " + sentTargetText(m) + "\n");
    if (hasMainWindow())
        mainWindowAddMessage(m);
}

void OrvApp::slotReceivedMessage(Message* m)
{
    if (!m)
        return;
    QString kind = QString::fromLatin1(receivedKindName(m->getType()));
    writeConsole("\nReceived " + kind + " Message from " + receivedSenderText(m) + ":\n\n");
    if (TransferItem* item = m->getTransferItem())
        writeConsole("[TransferItem: " + QString::fromStdString(item->getFileName()) +
                     " size: " + QString::number(qulonglong(item->getFileSize(false))) + "]\n");
    if (hasMainWindow())
        mainWindowAddMessage(m);
    updateUnreadBadge();
    if (AppSettings::getBool(AppSettings::kShowNotifications) && m->getState() != MessageState::READ &&
        mayNotify(m->getType()))
        showTrayMessage(QString("%1 from %2").arg(kind, QString::fromStdString(m->getSenderName())),
                        QString::fromStdString(m->getText()), m->getItemId());
}

void OrvApp::slotMessageStatusChange(Message* m)
{
    if (!m)
        return;
    writeConsole("\nMessage ..." + QString::number(qulonglong(m->getItemId() & 0xFFFFFFFFFULL)) +
                 " status changed: " + stateName(m->getState()));
    if (hasMainWindow()) {
        mainWindowUpdateMessage(m);
        if (m->getState() == MessageState::READ)
            updateUnreadBadge();
    }
}

// Connectivity upkeep

// The bearer classes are the toolkit's only view of network configurations.
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED

QList<QNetworkProxy> OrvApp::systemProxies()
{
    QUrl probe(QStringLiteral("http://") +
               QString::fromStdString(BuildSettings::value(kWebHostSetting, kDefaultWebHost)) + "/");
    return QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(probe));
}

void OrvApp::evaluateProxySettings()
{
    ProxySettings proxy = proxySettings();
    proxy.mode = ProxyMode::None;
    if (AppSettings::getString(AppSettings::kProxySettings, AppSettings::kProxySettingsAuto) !=
        AppSettings::kProxySettingsManual) {
        for (const QNetworkProxy& entry : systemProxies()) {
            writeConsole("\nProxy: " + entry.hostName() + ":" + QString::number(entry.port()) +
                         " Type: " + QString::number(int(entry.type())) +
                         " Transparent: " + yesNo(entry.capabilities() & QNetworkProxy::TunnelingCapability) +
                         " Caching: " + yesNo(entry.capabilities() & QNetworkProxy::CachingCapability));
            if (entry.type() == QNetworkProxy::NoProxy) {
                proxy.mode = ProxyMode::None;
                break;
            }
            if (entry.type() != QNetworkProxy::Socks5Proxy && entry.type() != QNetworkProxy::HttpProxy)
                continue;
            proxy.mode = entry.type() == QNetworkProxy::Socks5Proxy ? ProxyMode::Socks5 : ProxyMode::HttpConnect;
            proxy.host = entry.hostName().toStdString();
            proxy.port = entry.port();
            proxy.user = entry.user().toStdString();
            proxy.password = entry.password().toStdString();
        }
    } else {
        proxy.host = AppSettings::getString(AppSettings::kProxyAddress, std::string());
        proxy.port = uint16_t(AppSettings::getInt(AppSettings::kProxyPort, 0));
        if (QString::fromStdString(proxy.host).size() > 5 && proxy.port != 0) {
            std::string mode = AppSettings::getString(AppSettings::kProxyMode, std::string());
            if (mode == AppSettings::kProxyModeHttp)
                proxy.mode = ProxyMode::HttpConnect;
            else if (mode == AppSettings::kProxyModeSocks5)
                proxy.mode = ProxyMode::Socks5;
        }
    }
    std::lock_guard<std::mutex> lock(mProxyMutex);
    mProxySettings = proxy;
}

ProxySettings OrvApp::proxySettings() const
{
    std::lock_guard<std::mutex> lock(mProxyMutex);
    return mProxySettings;
}

void OrvApp::resetProxySettings()
{
    std::lock_guard<std::mutex> lock(mProxyMutex);
    mProxySettings = ProxySettings();
}

bool OrvApp::localTransferAllowed() const
{
    std::lock_guard<std::mutex> lock(mProxyMutex);
    return mLocalTransfer;
}

void OrvApp::setLocalTransferAllowed(bool on)
{
    std::lock_guard<std::mutex> lock(mProxyMutex);
    mLocalTransfer = on;
}

bool OrvApp::isFirewallOpen()
{
    // No firewall here keeps other clients away from the local server by
    // program, so the user's "transferLocal" stands for the rule. The
    // "-firewall" copy reads no settings; the instance it resets asks again.
    if (AppSettings::isOpen() && !AppSettings::getBool(AppSettings::kTransferLocal)) {
        LogPrint::log("FirewallLinux: local network file transfer is switched off.");
        return false;
    }
    return FirewallLinux::isApplicationEnabled(applicationNativePath());
}

bool OrvApp::checkFirewall()
{
    bool open = isFirewallOpen();
    if (open) {
        writeConsole("\nFirewall is OPEN");
    } else {
        writeConsole("\nFirewall is CLOSED");
        if (AppSettings::getBool(AppSettings::kTransferLocal))
            Q_EMIT signalAllowFirewallDialog();
    }
    return open;
}

int OrvApp::askAllowFirewall()
{
    QMessageBox box;
    box.setWindowTitle(tr("Orv - Local Network File Transfer"));
    box.setText(tr("Orv features transferring files between clients located in the same network directly within "
                   "the network.<br/><br/>This is much faster especially when transferring large files.<br/><br/>"
                   "To enable this your Windows Firewall has to be enabled for Orv.<br/><br/>Do you want to allow "
                   "this?"));
    QPushButton* yes = box.addButton(tr("Yes"), QMessageBox::AcceptRole);
    QPushButton* no = box.addButton(tr("No"), QMessageBox::RejectRole);
    box.addButton(tr("Cancel"), QMessageBox::RejectRole);
    box.exec();
    if (box.clickedButton() == yes)
        return 0;
    return box.clickedButton() == no ? 1 : 2;
}

void OrvApp::runFirewallElevated()
{
    runElevated(applicationNativePath(), "-firewall");
}

void OrvApp::slotAllowFirewallDialog()
{
    switch (askAllowFirewall()) {
    case 0:
        runFirewallElevated();
        break;
    case 1:
        AppSettings::setBool(AppSettings::kTransferLocal, false);
        AppSettings::sync();
        break;
    default:
        break;
    }
}

void OrvApp::collectDiagnostics()
{
    for (uint32_t ip : NetworkUtils::getLocalIpV4Addresses())
        writeConsole("\nLocal IP: " + QString::fromStdString(NetworkUtils::ipv4ToString(ip)));
    writeConsole(QString("\nSSL Support: ") + (QSslSocket::supportsSsl() ? "Yes" : "No"));
    {
        QNetworkConfigurationManager manager;
        for (const QNetworkConfiguration& config : manager.allConfigurations(QNetworkConfiguration::Active)) {
            if (config.state() != QNetworkConfiguration::Active)
                continue;
            QNetworkSession session(config);
            writeConsole("\nNet: " + config.name() + " [" + config.bearerTypeName() + "]");
            for (const QNetworkAddressEntry& entry : session.interface().addressEntries()) {
                QHostAddress ip = entry.ip();
                if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                    writeConsole("  " + ip.toString());
            }
        }
    }
    evaluateProxySettings();
    bool open = checkFirewall();
    setLocalTransferAllowed(open);
    startServices();
}

void OrvApp::startServices()
{
    ProxySettings proxy;
    bool local;
    {
        std::lock_guard<std::mutex> lock(mProxyMutex);
        proxy = mProxySettings;
        local = mLocalTransfer;
    }
    startClientServices(kNetworkKind, local, proxy);
}

void OrvApp::startClientServices(int32_t networkKind, bool allowLocalTransfer, const ProxySettings& proxy)
{
    mClient.startServices(networkKind, allowLocalTransfer, &proxy);
}

void OrvApp::restartClientConnection()
{
    mClient.restartConnection();
}

void OrvApp::notifyClientNetwork(bool online)
{
    mClient.onNetworkConfigurationChanged(online);
}

void OrvApp::startNetworkMonitor()
{
    if (mpNetworkManager)
        return;
    mpNetworkManager = std::make_unique<QNetworkConfigurationManager>();
    connect(mpNetworkManager.get(), &QNetworkConfigurationManager::configurationChanged, this,
            &OrvApp::onNetworkConfigurationChanged);
}

void OrvApp::onNetworkConfigurationChanged(const QNetworkConfiguration& config)
{
    writeConsole("\nNet: " + config.name() + " [" + config.bearerTypeName() + "]");
    // The client takes no address with the news, so the addresses are only shown.
    QNetworkSession session(config);
    for (const QNetworkAddressEntry& entry : session.interface().addressEntries()) {
        QHostAddress ip = entry.ip();
        if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
            writeConsole("  " + ip.toString());
    }
    // One configuration going inactive (a second adapter, a VPN) says nothing
    // about the others: the network is down only when none is active.
    if (config.state() == QNetworkConfiguration::Active) {
        notifyClientNetwork(true);
        writeConsole(" ONLINE");
    } else {
        notifyClientNetwork(anyNetworkActive());
        writeConsole(" OFFLINE");
    }
}

bool OrvApp::anyNetworkActive()
{
    if (mpNetworkManager)
        return mpNetworkManager->isOnline();
    QNetworkConfigurationManager manager;
    return manager.isOnline();
}

// The steady clock stops while the machine is suspended, so a sleep would
// never show as a gap; the boot-time clock goes on counting through it.
int64_t OrvApp::wakeupClockMillis()
{
    timespec ts{};
    if (::clock_gettime(CLOCK_BOOTTIME, &ts) != 0)
        return Clock::elapsedMillis();
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void OrvApp::startWakeupTimer()
{
    mLastWakeupTick = wakeupClockMillis();
    mWakeupTimer.start(mTimings.wakeupTickMs);
}

void OrvApp::stopWakeupTimer()
{
    mWakeupTimer.stop();
}

void OrvApp::slotWakeupTimer()
{
    wakeupTick(wakeupClockMillis());
}

void OrvApp::wakeupTick(int64_t nowMs)
{
    int64_t gap = nowMs - mLastWakeupTick;
    mLastWakeupTick = nowMs;
    LogPrint::log("Wake Up Timer diff: %lli", static_cast<long long>(gap));
    if (gap > mTimings.wakeupGapMs && mReconnectPause == 0) {
        mReconnectPause = mTimings.reconnectPauseTicks;
        LogPrint::log("WAKE UP detected .... force reconnect");
        restartClientConnection();
    }
    if (mReconnectPause > 0)
        --mReconnectPause;
    // The records of conversations no longer shown leave the cache; the tick is
    // far longer than any one use of a record handed out.
    if (MessageStore* store = getMessageStore())
        store->trimCache();
}

QT_WARNING_POP
