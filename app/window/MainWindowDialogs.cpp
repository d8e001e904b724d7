// The main window's QML dialogs: the own profile and the group dialog.
#include "window/MainWindow.h"

#include "client/TivenClientX.h"
#include "dialogs/GroupDetailsDialog.h"
#include "dialogs/MyProfileDialog.h"

void MainWindow::menuMyProfile()
{
    MyProfileDialog dialog(this);
    dialog.showProfile(client());
}

void MainWindow::showGroupCreateDialog()
{
    GroupDetailsDialog dialog(this);
    dialog.showCreate();
}

void MainWindow::showGroupDetails(Group* pGroup)
{
    if (!pGroup)
        return;
    GroupDetailsDialog dialog(this);
    dialog.showGroup(pGroup);
}
