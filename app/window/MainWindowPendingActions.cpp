// Stand-ins for the main window's contact and group actions that the QML
// dialogs call; the add-contact dialog, the deletion of a conversation and the
// group invitation mail replace them with their own definitions.
#include "window/MainWindow.h"

#include "log/LogPrint.h"

void MainWindow::showAddContactDialog(const QString&)
{
    LogPrint::log("MainWindow: showAddContactDialog: dialog not built yet");
}

void MainWindow::deleteContactMessages(Contact*)
{
    LogPrint::log("MainWindow: deleteContactMessages: not built yet");
}

void MainWindow::deleteGroupMessages(Group*)
{
    LogPrint::log("MainWindow: deleteGroupMessages: not built yet");
}

bool MainWindow::sendGroupInvitationEmail(Group*)
{
    LogPrint::log("MainWindow: sendGroupInvitationEmail: not built yet");
    return false;
}
