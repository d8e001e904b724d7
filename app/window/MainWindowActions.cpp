// The main window's operations on contacts, groups and own devices: the
// dialogs, the confirmations, the invitation mail, the answers to requests
// and invitations, and the command URLs.
#include "window/MainWindow.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "dialogs/AddContactDialog.h"
#include "dialogs/ContactRequestDialog.h"
#include "dialogs/DeviceJoinRequestDialog.h"
#include "dialogs/InviteContactDialog.h"
#include "dialogs/JoinGroupDialog.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageStore.h"
#include "shell/AppSettings.h"
#include "shell/LogRedact.h"
#include "shell/Modal.h"
#include "sidebar/Sidebar.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Device.h"
#include "stores/DeviceStore.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/CommandUrl.h"
#include "window/PageMain.h"
#include "window/PageWelcome.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

namespace {
std::function<void(const QUrl&)>& urlOpener()
{
    static std::function<void(const QUrl&)> opener;
    return opener;
}

// A command URL's text for the log: invitation ids cut, and bounded.
std::string urlForLog(const QString& url)
{
    QString text = LogRedact::commandUrl(url.left(CommandUrl::kMaxUrlCharacters));
    if (text.size() > 300)
        text = text.left(300) + QStringLiteral("...");
    return text.toStdString();
}
} // namespace

void MainWindow::setUrlOpenerForTest(std::function<void(const QUrl&)> opener)
{
    urlOpener() = std::move(opener);
}

void MainWindow::openUrl(const QUrl& url)
{
    if (urlOpener()) {
        urlOpener()(url);
        return;
    }
    QDesktopServices::openUrl(url);
}

// Dialogs

void MainWindow::showAddContactDialog(const QString& address)
{
    AddContactDialog dialog(this);
    dialog.showAddress(this, address);
}

void MainWindow::showContactRequestDialog(Contact* pContact)
{
    if (!pContact)
        return;
    ContactRequestDialog dialog(this);
    dialog.showRequest(this, pContact);
}

void MainWindow::showInviteContactDialog()
{
    InviteContactDialog dialog;
    dialog.run(this);
}

void MainWindow::showJoinGroupDialog(Group* pGroup)
{
    if (!pGroup)
        return;
    JoinGroupDialog dialog(this);
    dialog.showInvitation(this, QString::fromStdString(pGroup->getName()),
                          QString::fromStdString(pGroup->getAnchorAddress()), QString(), pGroup->getGroupId());
}

void MainWindow::refreshContacts()
{
    if (mainPageReady())
        mpPageMain->updateContacts();
}

// Confirmations

void MainWindow::deleteContactMessages(Contact* pContact)
{
    if (!pContact)
        return;
    QString text = tr("Do you really want to delete all messages with <b>$CONTACT_NAME$</b> ?<br/><br/>"
                      "The messages will only be deleted on this device.");
    text.replace(QLatin1String("$CONTACT_NAME$"), QString::fromStdString(pContact->getDisplayName()).toHtmlEscaped());
    if (!Modal::confirm(tr("Delete All Messages"), text, tr("Delete Messages"), tr("Cancel")))
        return;
    client()->deleteMessagesOfContact(pContact);
    Sidebar* sidebar = mpPageMain ? mpPageMain->sidebar() : nullptr;
    if (mainPageReady() && sidebar && sidebar->currentTab() == Sidebar::kTabContacts &&
        sidebar->currentContact() == pContact) {
        mpPageMain->showConversation(nullptr, pContact, nullptr, true);
        mpPageMain->updateContact(pContact);
    }
}

void MainWindow::deleteGroupMessages(Group* pGroup)
{
    if (!pGroup)
        return;
    QString text = tr("Do you really want to delete all messages in the group <b>$GROUP_NAME$</b> ?<br/><br/>"
                      "The messages will not be deleted for other members or on other devices.");
    text.replace(QLatin1String("$GROUP_NAME$"), QString::fromStdString(pGroup->getName()).toHtmlEscaped());
    if (!Modal::confirm(tr("Delete All Messages"), text, tr("Delete Messages"), tr("Cancel")))
        return;
    client()->deleteMessagesOfGroup(pGroup);
    Sidebar* sidebar = mpPageMain ? mpPageMain->sidebar() : nullptr;
    if (mainPageReady() && sidebar && sidebar->currentTab() == Sidebar::kTabGroups &&
        sidebar->currentGroup() == pGroup) {
        mpPageMain->showConversation(pGroup, nullptr, nullptr, true);
        mpPageMain->updateGroup(pGroup);
    }
}

// Invitation by e-mail

bool MainWindow::sendGroupInvitationEmail(Group* pGroup)
{
    if (!pGroup)
        return false;
    mpInvitationGroup = pGroup;
    if (!client()->createGroupInvitation(pGroup, 0, std::string())) {
        LogPrint::log("sendGroupInvitationEmail: Could not create Invitation Token");
        return false;
    }
    return true;
}

QUrl MainWindow::groupInvitationMailUrl(const QString& groupName, const QString& ownAddress, const QString& token)
{
    QString subject = tr("Invitation to '$GROUP_NAME$' on Orv Secure Messenger");
    subject.replace(QLatin1String("$GROUP_NAME$"), groupName);
    QString body = tr("Hi,\n"
                      "\n"
                      "please join our group '$GROUP_NAME$' on Orv Secure Messenger.\n"
                      "\n"
                      "Let's communicate and share files efficiently with the Orv secure messenger. All communication "
                      "is kept private and secured by end-to-end encryption.\n"
                      "\n"
                      "To join the group get the free Orv app for iPhone, Android, Windows or Mac:\n"
                      "\n") +
                   QStringLiteral("https://") + webHost() + QStringLiteral("/join/$INVITATION_ID$\n") +
                   tr("\n"
                      "By the way, my secure Orv address is:\n"
                      "\n"
                      "$ORV$\n");
    // The values from outside go in last, each searched for no further
    // placeholder: the token, then the address, then the group's name.
    body.replace(QLatin1String("$INVITATION_ID$"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
    body.replace(QLatin1String("$ORV_URI$"), QString::fromLatin1(QUrl::toPercentEncoding(ownAddress, "*")));
    body.replace(QLatin1String("$ORV$"), ownAddress);
    body.replace(QLatin1String("$GROUP_NAME$"), groupName);
    QString text = QStringLiteral("mailto:?subject=") + QString::fromLatin1(QUrl::toPercentEncoding(subject)) +
                   QStringLiteral("&body=") + QString::fromLatin1(QUrl::toPercentEncoding(body));
    return QUrl(text, QUrl::TolerantMode);
}

void MainWindow::slotGroupInvitationCreated(Group* pGroup, QString invitationToken)
{
    if (!pGroup || pGroup != mpInvitationGroup)
        return;
    mpInvitationGroup = nullptr;
    openUrl(groupInvitationMailUrl(QString::fromStdString(pGroup->getName()),
                                   QString::fromStdString(client()->profile().getAddress()), invitationToken));
}

void MainWindow::slotGroupInvitationInvalid(QString, int iReason)
{
    QMessageBox box;
    box.setWindowTitle(tr("Invalid Invitation"));
    box.setText(iReason == 2 ? tr("The invitation to the group was issued by yourself, sorry, can not redeem this "
                                  "invitation.")
                             : tr("Sorry, could not resolve invitation, anchor is not a member of the group anymore or "
                                  "the invitation has expired."));
    box.addButton(QMessageBox::Ok);
    Modal::exec(box);
}

// Incoming requests and invitations

void MainWindow::slotContactRequest(Contact* pContact)
{
    if (!pContact)
        return;
    writeConsole("\nReceived Contact Request from ... " + QString::fromStdString(pContact->getAddress()));
    if (mainPageReady())
        mpPageMain->updateContacts();
    if (AppSettings::getBool(AppSettings::kAutoAcceptContact)) {
        writeConsole(QStringLiteral("\nAccepting Contact"));
        client()->acceptContactRequest(pContact);
        if (mainPageReady())
            mpPageMain->updateContact(pContact);
        return;
    }
    mpApp->showTrayMessage(QString::fromStdString(pContact->getDisplayName()), tr("would like to add you as contact"),
                           0);
}

void MainWindow::slotGroupInvitation(QString groupName, QString anchorUser, qulonglong groupId, QString invitationId)
{
    if (!invitationId.isEmpty()) {
        // The answer to a join link that this user followed.
        JoinGroupDialog dialog(this);
        dialog.showInvitation(this, groupName, anchorUser, invitationId, groupId);
        return;
    }
    QString anchorName = anchorUser;
    if (Contact* contact = findContactByAddress(anchorUser.toStdString()))
        anchorName = QString::fromStdString(contact->getDisplayName());
    QString text = tr("invited you to join the group '$GROUP_NAME$'");
    text.replace(QLatin1String("$GROUP_NAME$"), groupName);
    mpApp->showTrayMessage(anchorName, text, 0);
    if (AppSettings::getBool(AppSettings::kAutoAcceptTeam))
        client()->storeAndAcceptGroupInvitation(groupId, groupName.toStdString(), anchorUser.toStdString(),
                                                std::string());
}

void MainWindow::slotDeviceJoinRequest(Device* pDevice)
{
    if (!pDevice)
        return;
    LogPrint::log("onDeviceJoinRequest: %s", pDevice->getName());
    DeviceJoinRequestDialog dialog;
    dialog.showRequest(this, pDevice);
}

// Tray balloon target

void MainWindow::openConversationById(qulonglong itemId)
{
    if (itemId == 0 || !mainPageReady())
        return;
    Message* message = client()->messageStore().find(itemId);
    Sidebar* sidebar = mpPageMain->sidebar();
    if (!message || !sidebar)
        return;
    switch (message->getRange()) {
    case 1:
    case 2:
        if (Device* device = findDevice(message->getClientId()))
            sidebar->selectDevice(device, true);
        break;
    case 3:
        if (Contact* contact = findContactByUserId(message->getUserId()))
            sidebar->selectContact(contact, true);
        break;
    case 4:
        if (Group* group = findGroup(message->getGroupId()))
            sidebar->selectGroup(group, true);
        break;
    default:
        break;
    }
}

// Command URLs

void MainWindow::processCmdUrl()
{
    QString text = QString::fromStdString(mpApp->takePendingCmdUrl());
    if (text.isEmpty())
        return;
    LogPrint::log("Cmd: %s", urlForLog(text));
    CommandUrl command = CommandUrl::parse(text);
    switch (command.kind) {
    case CommandUrl::Kind::Address:
        showAddContactDialog(command.value);
        break;
    case CommandUrl::Kind::Join:
        // The service answers with the group's invitation, which the join
        // dialog puts to the user.
        client()->joinGroupByInvitation(command.value.toStdString());
        break;
    case CommandUrl::Kind::Refused:
        LogPrint::log("Cmd: refused: %s", command.reason.toStdString());
        Modal::message(command.reason, tr("Invalid Link"));
        break;
    case CommandUrl::Kind::None:
        LogPrint::log("Cmd: ignored: %s", command.reason.toStdString());
        break;
    }
}

void MainWindow::processCmdUrlPreRegister()
{
    if (!mpPageWelcome)
        return;
    QString text = QString::fromStdString(mpApp->pendingCmdUrl());
    if (text.isEmpty())
        return;
    LogPrint::log("Cmd: %s", urlForLog(text));
    CommandUrl command = CommandUrl::parse(text);
    if (command.kind == CommandUrl::Kind::Address) {
        mpPageWelcome->showInvitation(command.value, QString());
    } else if (command.kind == CommandUrl::Kind::Join &&
               command.value.size() >= CommandUrl::kMinPreRegisterIdCharacters) {
        mpPageWelcome->showInvitation(QString(), command.value);
    } else if (command.kind == CommandUrl::Kind::Refused) {
        // Dropped now: the main page would only refuse it again.
        LogPrint::log("Cmd: refused: %s", command.reason.toStdString());
        mpApp->takePendingCmdUrl();
        Modal::message(command.reason, tr("Invalid Link"));
    } else if (command.kind == CommandUrl::Kind::None) {
        LogPrint::log("Cmd: ignored: %s", command.reason.toStdString());
    }
}
