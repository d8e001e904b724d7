// The main window's operations that the sidebar calls.
#include "window/MainWindow.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "composer/ComposeMessage.h"
#include "log/LogPrint.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/Device.h"
#include "stores/Group.h"
#include "window/PageMain.h"

#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace {
QString escapedName(const std::string& name)
{
    return QString::fromStdString(name).toHtmlEscaped();
}
} // namespace

bool MainWindow::deleteContact(Contact* pContact)
{
    if (!pContact)
        return false;
    QString text = tr("Do you really want to delete<br/>the contact <b>$CONTACT_NAME$</b> ?");
    text.replace(QLatin1String("$CONTACT_NAME$"), escapedName(pContact->getDisplayName()));
    if (!Modal::confirm(tr("Delete Contact"), text, tr("Delete Contact"), tr("Cancel")))
        return false;
    client()->removeContact(pContact);
    Sidebar* sidebar = mpPageMain ? mpPageMain->sidebar() : nullptr;
    if (sidebar && sidebar->currentTab() == Sidebar::kTabContacts && sidebar->currentContact() == pContact)
        sidebar->selectContact(nullptr, true);
    return true;
}

bool MainWindow::leaveGroup(Group* pGroup)
{
    if (!pGroup)
        return false;
    QString text = tr("Do you really want to leave<br/>the group <b>$GROUP_NAME$</b> ?");
    text.replace(QLatin1String("$GROUP_NAME$"), escapedName(pGroup->getName()));
    if (!Modal::confirm(tr("Leave Group"), text, tr("Leave Group"), tr("Cancel")))
        return false;
    Sidebar* sidebar = mpPageMain ? mpPageMain->sidebar() : nullptr;
    bool shown = sidebar && sidebar->currentTab() == Sidebar::kTabGroups && sidebar->currentGroup() == pGroup;
    // Only the leave request: the group goes when the service confirms it.
    client()->sendGroupLeave(pGroup);
    if (shown)
        sidebar->selectGroup(nullptr, true);
    return true;
}

void MainWindow::detachDevice(Device* pDevice)
{
    if (!pDevice)
        return;
    QString text = tr("Do you really want to detach <br/>the device <b>$DEVICE_NAME$</b> ?");
    text.replace(QLatin1String("$DEVICE_NAME$"), escapedName(pDevice->getName()));
    if (!Modal::confirm(tr("Detach Device"), text, tr("Detach Device"), tr("Cancel")))
        return;
    Sidebar* sidebar = mpPageMain ? mpPageMain->sidebar() : nullptr;
    bool shown = sidebar && sidebar->currentTab() == Sidebar::kTabDevices && sidebar->currentDevice() == pDevice;
    client()->detachDevice(pDevice, true);
    if (shown)
        sidebar->selectDevice(nullptr, true);
}
