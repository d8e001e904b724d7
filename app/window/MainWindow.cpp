#include "window/MainWindow.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "shell/AppSettings.h"
#include "shell/Modal.h"
#include "shell/Resources.h"
#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "util/Clock.h"
#include "util/StringUtils.h"
#include "window/AboutDialog.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"
#include "window/PreferencesDialog.h"
#include "window/Updater.h"
#include "window/UpdaterDialog.h"

#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QLayout>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QUrl>

#include <future>

namespace {
} // namespace

MainWindow::MainWindow(OrvApp* app)
    : mpUi(new Ui::MainWindow), mpApp(app), mTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    initOrvResources();
    mpUi->setupUi(this);
    setWindowIcon(QIcon(QStringLiteral(":/images/orv_icon.png")));
    mVersionQueryPending = true;
    QObject::connect(app, &OrvApp::signalWriteConsole, this, &MainWindow::writeConsole, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalConnectionError, this, &MainWindow::slotConnectionError, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalConnectionStateChanged, this, &MainWindow::slotConnectionStateChanged,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalDeviceJoinRequest, this, &MainWindow::slotDeviceJoinRequest,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalNewClientVersionAvailable, this, &MainWindow::slotNewClientVersionAvailable,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalContactRequest, this, &MainWindow::slotContactRequest, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalContactRequestAck, this, &MainWindow::slotContactRequestAck,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalContactUpdate, this, &MainWindow::slotContactUpdate, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalDeviceUpdate, this, &MainWindow::slotDeviceUpdate, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalGroupCreated, this, &MainWindow::slotGroupCreated, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalGroupInvitationCreated, this, &MainWindow::slotGroupInvitationCreated,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalGroupInvitation, this, &MainWindow::slotGroupInvitation, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalGroupInvitationInvalid, this, &MainWindow::slotGroupInvitationInvalid,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalGroupUpdate, this, &MainWindow::slotGroupUpdate, Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalTransferItemChange, this, &MainWindow::slotTransferItemChange,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalTransferItemProgress, this, &MainWindow::slotTransferItemProgress,
                     Qt::QueuedConnection);
    QObject::connect(app, &OrvApp::signalStorageFull, this, &MainWindow::slotStorageFull, Qt::QueuedConnection);
    // A write may have failed before this window listened.
    mStorageFull = client()->database().connection().isFull();
}

MainWindow::~MainWindow()
{
    delete mpPageWelcome;
    mpPageWelcome = nullptr;
}

TivenClientX* MainWindow::client()
{
    return &mpApp->client();
}

void MainWindow::setTrayAvailable(bool available)
{
    mTrayAvailable = available;
}

QString MainWindow::webHost()
{
    return QString::fromStdString(BuildSettings::value("web.host", "www.orv.example"));
}

bool MainWindow::mainPageReady() const
{
    return mpPageMain && mpPageMain->isSetUp();
}

// Page switching

void MainWindow::showWelcomePage()
{
    if (mpPageWelcome || mpPageMain)
        return;
    mpPageWelcome = new PageWelcome(mpUi->main);
    mpPageWelcome->init(this);
    QObject::connect(mpApp, &OrvApp::signalCmdUrl, this, &MainWindow::processCmdUrlPreRegister, Qt::QueuedConnection);
    processCmdUrlPreRegister();
}

void MainWindow::makeMainPage()
{
    if (!mpPageMain)
        mpPageMain = new PageMain(mpUi->main);
}

void MainWindow::takeContactsRead(std::future<Sidebar::ContactsRead> read)
{
    mContactsRead = std::move(read);
}

void MainWindow::showMainPage()
{
    if (mainPageReady())
        return;
    makeMainPage();
    mpPageMain->setup(this);

    auto* spacer = new QWidget(mpUi->mainToolBar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    mpUi->mainToolBar->addWidget(spacer);
    mpConnectAction = mpUi->mainToolBar->addAction(QIcon(QStringLiteral(":/images/icon_offline.png")), QString());
    mpConnectAction->setObjectName(QStringLiteral("actionConnectionState"));
    QObject::connect(mpConnectAction, &QAction::triggered, this, &MainWindow::connect);
    mpMenuAction = mpUi->mainToolBar->addAction(QIcon(QStringLiteral(":/images/icon_menu.png")), QString());
    mpMenuAction->setObjectName(QStringLiteral("actionMenu"));
    QObject::connect(mpMenuAction, &QAction::triggered, this, &MainWindow::showMenu);

    writeConsole(QString::fromStdString(LogPrint::format("Orv Version: %u\n", kBuildNumber)));
    writeConsole("Client Name: " + QString::fromStdString(mpApp->deviceName()) + "\n");
    writeConsole("Locale: " + QLocale::system().name() + "\n");
    writeConsole(
        QString::fromStdString(LogPrint::format("SystemClock: %llu", (unsigned long long)Clock::currentTimeMillis())));
    writeConsole(
        QString::fromStdString(LogPrint::format("\nTime Stamp us: %llu", (unsigned long long)Clock::elapsedMicros())));
    writeConsole(
        QString::fromStdString(LogPrint::format("\nTime Stamp ms: %llu", (unsigned long long)Clock::elapsedMillis())));
    writeConsole(QString::fromStdString(LogPrint::format("\nDevicePixelRatio: %5.3f", qApp->devicePixelRatio())));

    updateConnectionIcon();
    updateWindowTitle();
    if (mainPageReady()) {
        if (mContactsRead.valid())
            mpPageMain->sidebar()->takeContactsRead(std::move(mContactsRead));
        mpPageMain->updateContacts();
        mpPageMain->updateGroups();
        mpPageMain->updateDevices();
    }
    mpApp->setMainWindow(this);
    QObject::connect(mpApp, &OrvApp::signalCmdUrl, this, &MainWindow::processCmdUrl, Qt::QueuedConnection);
    processCmdUrl();
}

void MainWindow::continueWelcome()
{
    if (mpPageMain)
        return;
    QWidget* central = mpUi->main;
    while (QWidget* child = central->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        delete child;
    delete central->layout();
    mpPageWelcome = nullptr;
    showMainPage();
}

void MainWindow::resetWelcomeStatus()
{
    if (mpPageWelcome)
        mpPageWelcome->setStatusText(tr("Waiting for Confirmation..."));
}

void MainWindow::welcomeFailed(bool deviceJoin)
{
    if (mpPageWelcome)
        mpPageWelcome->showFailure(deviceJoin);
}

// Tool bar and menu

void MainWindow::connect()
{
    TivenClientX* c = client();
    if (c->isConnected()) {
        writeConsole(QStringLiteral("\ndisconnect"));
        c->forceDisconnect();
    } else {
        writeConsole(QStringLiteral("\nconnect... "));
        // The restart itself reports nothing; its outcome shows in the
        // connection state that follows.
        c->restartConnection();
        writeConsole(QStringLiteral("OK"));
    }
}

void MainWindow::showMenu()
{
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("mainMenu"));
    menu.addAction(tr("My Profile ..."), this, &MainWindow::menuMyProfile);
    menu.addAction(tr("Options ..."), this, &MainWindow::menuOptions);
    menu.addAction(tr("Check for Update ..."), this, &MainWindow::menuCheckUpdate);
    menu.addAction(tr("About Orv ..."), this, &MainWindow::menuAbout);
    QToolBar* bar = mpUi->mainToolBar;
    QPoint corner = bar->mapToGlobal(QPoint(bar->width(), bar->height()));
    corner.rx() -= menu.sizeHint().width();
    menu.exec(corner);
}

void MainWindow::menuOptions()
{
    PreferencesDialog dialog(mpApp, this);
    Modal::exec(dialog);
}

void MainWindow::menuAbout()
{
    AboutDialog dialog(this);
    Modal::exec(dialog);
}

void MainWindow::menuCheckUpdate()
{
    QString failure;
    if (checkForUpdate(&failure))
        return;
    QMessageBox box(this);
    if (failure.isEmpty()) {
        box.setWindowTitle(tr("Orv is up to date"));
        box.setText(tr("You are running the latest version of Orv Secure Messenger."));
        box.setInformativeText(tr("There is currently no update available."));
    } else {
        // Not "up to date": whether an update exists is not known.
        box.setWindowTitle(tr("Update Check Failed"));
        box.setText(tr("Orv could not check for an update."));
        box.setTextFormat(Qt::PlainText);
        box.setInformativeText(failure);
    }
    QPushButton* more = box.addButton(tr("More Info"), QMessageBox::AcceptRole);
    box.addButton(tr("Ok"), QMessageBox::RejectRole);
    Modal::exec(box);
    if (box.clickedButton() == more)
        QDesktopServices::openUrl(Updater::downloadPageUrl());
}

bool MainWindow::checkForUpdate(QString* failure)
{
    auto* updater = new Updater(this);
    if (!updater->checkForUpdate()) {
        if (failure)
            *failure = updater->checkFailureText();
        delete updater;
        return false;
    }
    UpdaterDialog dialog;
    dialog.showUpdate(updater);
    return true;
}

void MainWindow::slotNewClientVersionAvailable(int)
{
    checkForUpdate();
}

// Closing

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Hiding without a tray would leave no way back to the window.
    if (AppSettings::getBool(AppSettings::kMinimizeToTray) && mTrayAvailable) {
        hide();
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    // Quit on purpose rather than through the last-window rule, which
    // dialogs closing while the window is hidden must not trigger.
    QCoreApplication::quit();
}

// The form's minimum height is 0, so Qt would let the window shrink below
// what the page needs and draw its widgets over each other.
bool MainWindow::event(QEvent* event)
{
    bool handled = QMainWindow::event(event);
    if (event->type() == QEvent::LayoutRequest && layout()) {
        int needed = layout()->minimumSize().height();
        if (needed != minimumHeight())
            setMinimumHeight(needed);
    }
    return handled;
}

// Console, title, indicator

void MainWindow::writeConsole(QString message)
{
    if (mainPageReady())
        mpPageMain->appendConsole(message);
    else
        LogPrint::log("Console: %s", message.toStdString());
}

void MainWindow::updateConnectionIcon()
{
    bool connected = client()->isConnected();
    if (mainPageReady() && mpConnectAction)
        mpConnectAction->setIcon(QIcon(connected ? QStringLiteral(":/images/icon_online.png")
                                                 : QStringLiteral(":/images/icon_offline.png")));
    updateWindowTitle();
}

void MainWindow::updateWindowTitle()
{
    QString title = QStringLiteral("Orv");
    std::string address = client()->profile().getAddress();
    if (!address.empty())
        title += " - " + QString::fromStdString(address);
    title += client()->isConnected() ? tr(" - Online") : tr(" - Offline");
    // Online alone would promise messages that cannot arrive.
    if (mStorageFull)
        title += tr(" - Disk full: messages cannot be stored until space is freed");
    setWindowTitle(title);
}

void MainWindow::slotStorageFull(bool full)
{
    if (full == mStorageFull)
        return;
    mStorageFull = full;
    writeConsole(full ? QStringLiteral("\nDisk full: messages cannot be stored until space is freed")
                      : QStringLiteral("\nMessages are stored again"));
    updateWindowTitle();
}

// Client events

void MainWindow::slotConnectionStateChanged()
{
    TivenClientX* c = client();
    bool connected = c->isConnected();
    writeConsole(QStringLiteral("\nConnectionStateChanged: ") +
                 (connected ? QStringLiteral("CONNECTED") : QStringLiteral("DISCONNECTED")));
    if (connected) {
        writeConsole("\nTiven Server: " + QString::fromStdString(c->serviceHost()));
        writeConsole("\nConnect Local IP: " + QString::fromStdString(c->connection().getLocalAddress().toString()));
        writeConsole("\nConnect Public IP: " + QString::fromStdString(c->connection().getPublicAddress().toString()));
        if (mVersionQueryPending) {
            mVersionQueryPending = false;
            c->sendVersionQuery(uint8_t(OrvApp::clientType()), kBuildNumber);
        }
    } else if (mpPageWelcome) {
        mpPageWelcome->registrationEnded();
    }
    updateConnectionIcon();
}

void MainWindow::slotConnectionError(int iErrorCode)
{
    writeConsole("\nConnectionError: " + QString::number(iErrorCode) + " ... shuting down connection!");
    if (mpPageWelcome)
        mpPageWelcome->registrationEnded();
}

void MainWindow::slotContactRequestAck(Contact* pContact)
{
    if (!pContact)
        return;
    writeConsole("\nContactRequestAck: " + QString::fromStdString(pContact->getAddress()));
    if (mainPageReady())
        mpPageMain->updateContact(pContact);
}

void MainWindow::slotContactUpdate(Contact* pContact)
{
    if (!pContact)
        return;
    writeConsole("\nContactUpdate: " + QString::fromStdString(pContact->getAddress()));
    if (!mainPageReady())
        return;
    if (pContact->getTrustLevel() == -100)
        mpPageMain->updateContacts();
    else
        mpPageMain->updateContact(pContact);
}

void MainWindow::slotDeviceUpdate(Device* pDevice)
{
    if (!pDevice)
        return;
    writeConsole("\nDeviceUpdate: " + QString::fromStdString(pDevice->getName()));
    if (mainPageReady())
        mpPageMain->updateDevices();
}

void MainWindow::slotGroupCreated(Group* pGroup)
{
    if (!pGroup)
        return;
    writeConsole("\nGroupCreated: " + QString::fromStdString(pGroup->getName()));
    Q_EMIT signalGroupCreated(pGroup);
    if (mainPageReady())
        mpPageMain->updateGroups();
}

void MainWindow::slotGroupUpdate(Group* pGroup)
{
    if (!pGroup)
        return;
    LogPrint::log("Group Update: %s", pGroup->getName());
    if (!mainPageReady())
        return;
    if (pGroup->getRole() == -100)
        mpPageMain->updateGroups();
    else
        mpPageMain->updateGroup(pGroup);
}

void MainWindow::slotTransferItemChange(TransferItem* pItem)
{
    if (!pItem)
        return;
    // This line's paused name carries a trailing blank, as the console always had it.
    const int state = pItem->getState();
    writeConsole("\nTransferItem Change: " + QString::fromStdString(pItem->getFileName()) + " " +
                 PageMain::transferStateName(state) + (state == TransferState::RECV_PAUSED ? " " : ""));
    if (mpPageMain)
        mpPageMain->transferItemChanged(pItem);
}

void MainWindow::slotTransferItemProgress(TransferItem* pItem, float fProgress, int iBytesPerSecond)
{
    if (!pItem)
        return;
    unsigned long long id = pItem->getItemId() & 0xFFFFFFFFFULL;
    writeConsole(QString::fromStdString(LogPrint::format("\nTransferItem Progress: %llu  %5.2f  %s/s", id,
                                                         double(fProgress), formatByteSize(iBytesPerSecond))));
    if (mpPageMain)
        mpPageMain->transferItemProgress(pItem, fProgress, iBytesPerSecond);
}

// Messages

void MainWindow::addMessage(Message* pMessage)
{
    if (mpPageMain)
        mpPageMain->addMessage(pMessage);
}

void MainWindow::updateMessage(Message* pMessage)
{
    if (mpPageMain)
        mpPageMain->updateMessage(pMessage);
}
