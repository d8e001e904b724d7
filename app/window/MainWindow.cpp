#include "window/MainWindow.h"

#include "app/OrvApp.h"
#include "log/LogPrint.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QSystemTrayIcon>

MainWindow::MainWindow(OrvApp* app)
    : mpUi(new Ui::MainWindow), mpApp(app), mTrayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    mpUi->setupUi(this);
}

MainWindow::~MainWindow() = default;

void MainWindow::showWelcomePage() {}
void MainWindow::showMainPage() {}
void MainWindow::resetWelcomeStatus() {}
void MainWindow::updateConnectionIcon() {}
void MainWindow::updateWindowTitle() {}
void MainWindow::addMessage(Message*) {}
void MainWindow::updateMessage(Message*) {}
TivenClientX* MainWindow::client() { return &mpApp->client(); }
void MainWindow::setTrayAvailable(bool available) { mTrayAvailable = available; }
QString MainWindow::transferStateName(int) { return QStringLiteral("<unknown>"); }
void MainWindow::continueWelcome() {}
void MainWindow::writeConsole(QString message) { LogPrint::log("Console: %s", message.toStdString()); }
void MainWindow::connect() {}
void MainWindow::showMenu() {}
void MainWindow::menuAbout() {}
void MainWindow::menuOptions() {}
void MainWindow::menuMyProfile() {}
void MainWindow::menuCheckUpdate() {}
void MainWindow::processCmdUrl() {}
void MainWindow::processCmdUrlPreRegister() {}
void MainWindow::slotConnectionStateChanged() {}
void MainWindow::slotConnectionError(int) {}
void MainWindow::slotDeviceJoinRequest(Device*) {}
void MainWindow::slotNewClientVersionAvailable(int) {}
void MainWindow::slotContactRequest(Contact*) {}
void MainWindow::slotContactRequestAck(Contact*) {}
void MainWindow::slotContactUpdate(Contact*) {}
void MainWindow::slotDeviceUpdate(Device*) {}
void MainWindow::slotGroupCreated(Group*) {}
void MainWindow::slotGroupInvitationCreated(Group*, QString) {}
void MainWindow::slotGroupInvitation(QString, QString, qulonglong, QString) {}
void MainWindow::slotGroupInvitationInvalid(QString, int) {}
void MainWindow::slotGroupUpdate(Group*) {}
void MainWindow::slotTransferItemChange(TransferItem*) {}
void MainWindow::slotTransferItemProgress(TransferItem*, float, int) {}
bool MainWindow::checkForUpdate() { return false; }
bool MainWindow::mainPageReady() const { return false; }

void MainWindow::closeEvent(QCloseEvent* event)
{
    QMainWindow::closeEvent(event);
}
