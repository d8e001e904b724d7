#include "dialogs/GroupDetailsDialog.h"

#include "app/OrvApp.h"
#include "client/TivenClientX.h"
#include "log/LogPrint.h"
#include "shell/Modal.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Group.h"
#include "window/MainWindow.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>
#include <QVariant>

#include <set>

namespace {
constexpr int kTrusted = 50;
const char* const kAvatarContact = "qrc:/images/avatar_contact.png";

QString rowPicture(Contact* pContact)
{
    const std::vector<uint8_t> picture = pContact->getContactData().getPicture();
    if (picture.empty())
        return QString::fromLatin1(kAvatarContact);
    QImage image;
    if (decodeImageBounded(picture, "JPG", image, DialogWindow::kCardPicture))
        image = image.scaledToWidth(64, Qt::FastTransformation);
    return DialogWindow::imageToDataUrl(image);
}
} // namespace

GroupDetailsDialog::GroupDetailsDialog(MainWindow* pMainWindow) : DialogWindow(pMainWindow), mpMainWindow(pMainWindow)
{
    qmlRegisterUncreatableType<GroupDetailsDialogEnums>("GroupDetailsDialogEnums", 1, 0, "GroupDetailsDialog",
                                                        QStringLiteral("Error: only enums"));
    qRegisterMetaType<GroupDetailsDialogEnums::EditModeEnum>();
    qRegisterMetaType<GroupMembersModel*>();
}

bool GroupDetailsDialog::prepareCreate()
{
    if (!init(tr("Create a Group"), QStringLiteral("qrc:/dialogs/GroupCreateDialog.qml")))
        return false;
    mState = 0;
    connect(rootObject(), SIGNAL(signalDialogButton(int)), this, SLOT(onDialogButton(int)));
    connect(mpMainWindow, &MainWindow::signalGroupCreated, this, &GroupDetailsDialog::onGroupCreated);
    return true;
}

bool GroupDetailsDialog::showCreate()
{
    if (!prepareCreate())
        return false;
    Modal::exec(*this);
    return true;
}

bool GroupDetailsDialog::prepareGroup(Group* pGroup)
{
    mpGroup = pGroup;
    QString title =
        tr("Group") + QStringLiteral(" '") + QString::fromStdString(pGroup->getName()) + QStringLiteral("'");
    if (!init(title, QStringLiteral("qrc:/dialogs/GroupDetailsDialog.qml")))
        return false;
    showDetailsPage(mPages.first());
    return true;
}

bool GroupDetailsDialog::showGroup(Group* pGroup)
{
    if (!pGroup || !prepareGroup(pGroup))
        return false;
    Modal::exec(*this);
    return true;
}

bool GroupDetailsDialog::mayAdminister() const
{
    return mpGroup && mpGroup->mayAdminister();
}

bool GroupDetailsDialog::mayRemoveMembers() const
{
    return mayAdminister() && mpGroup->getGroupType() == 1;
}

void GroupDetailsDialog::updateRights()
{
    if (!mpPage || !mpGroup)
        return;
    bool permission = mpGroup->mayAdminister();
    mpPage->setProperty("groupType", mpGroup->getGroupType());
    mpPage->setProperty("havePermission", permission);
    QString description;
    if (mpGroup->getGroupType() == 0) {
        description = tr("You are allowed to modify the group and invite new members");
    } else if (permission) {
        description = tr("You are the group administrator");
    } else {
        std::vector<std::string> admins;
        mpGroup->getAdminAddresses(admins);
        QString adminName;
        if (!admins.empty()) {
            Contact* c = findContactByAddress(admins.front());
            adminName = QString::fromStdString(c ? c->getDisplayName() : admins.front());
        }
        // The line is styled text: the name is a peer's and goes in escaped.
        description = tr("This group is administrated by $ADMIN");
        description.replace(QStringLiteral("$ADMIN"),
                            QStringLiteral("<b>") + adminName.toHtmlEscaped() + QStringLiteral("</b>"));
    }
    mpPage->setProperty("groupTypeDescription", description);
}

void GroupDetailsDialog::showDetailsPage(QQuickItem* pPage)
{
    mpPage = pPage;
    mState = 1;
    mpPage->setProperty("name", QString::fromStdString(mpGroup->getName()));
    updateRights();
    updateMembersList(false);
    std::vector<uint8_t> picture = mpGroup->getImage();
    if (!picture.empty()) {
        QImage image;
        if (decodeImageBounded(picture, "JPG", image, kCardPicture))
            setImage(image);
    }
    connect(rootObject(), SIGNAL(signalDialogButton(int)), this, SLOT(onDialogButton(int)), Qt::UniqueConnection);
    connect(mpPage, SIGNAL(signalPickImage()), this, SLOT(onPickImage()));
    connect(mpPage, SIGNAL(signalAddToGroupFromContacts()), this, SLOT(onAddToGroupFromContacts()));
    connect(mpPage, SIGNAL(signalInviteToGroupByEmail()), this, SLOT(onInviteToGroupByEmail()));
    connect(mpPage, SIGNAL(signalAdminMembers()), this, SLOT(onAdminMembers()));
    connect(mpPage, SIGNAL(signalMemberList(int, bool)), this, SLOT(onMembersList(int, bool)));
    connect(mpPage, SIGNAL(signalMemberListAction(int)), this, SLOT(onMembersListAction(int)));
    connect(mpPage, SIGNAL(signalDeleteMessages()), this, SLOT(onDeleteMessages()));
    connect(mpPage, SIGNAL(signalLeaveGroup()), this, SLOT(onLeaveGroup()));
    if (!mUpdatesConnected) {
        mUpdatesConnected = true;
        OrvApp* app = mpMainWindow->app();
        connect(app, &OrvApp::signalGroupUpdate, this, &GroupDetailsDialog::onGroupUpdate, Qt::QueuedConnection);
        connect(app, &OrvApp::signalContactUpdate, this, &GroupDetailsDialog::onContactUpdate, Qt::QueuedConnection);
    }
}

std::vector<std::string> GroupDetailsDialog::memberAddresses() const
{
    std::vector<std::string> addresses;
    if (mpGroup)
        mpGroup->getMemberAddresses(addresses);
    return addresses;
}

void GroupDetailsDialog::updateMembersList(bool bAddMode)
{
    if (!mpGroup || !mpPage)
        return;
    std::vector<std::string> addresses = memberAddresses();
    mGroupMembersModel.clear();
    if (!bAddMode) {
        for (const std::string& address : addresses) {
            Group::MemberPtr member = mpGroup->findMemberByAddress(address);
            QString subTitle = member && member->getRole() < 50 ? tr("invited to join") : QString();
            QString a = QString::fromStdString(address);
            if (Contact* c = findContactByAddress(address))
                mGroupMembersModel.append(QString::fromStdString(c->getDisplayName()), a, subTitle, rowPicture(c),
                                          false, false, false);
            else
                mGroupMembersModel.append(a, a, subTitle, QString::fromLatin1(kAvatarContact), false, false, true);
        }
    } else {
        std::set<std::string> members(addresses.begin(), addresses.end());
        std::vector<Contact*> contacts;
        listContacts(contacts);
        for (Contact* c : contacts) {
            std::string address = c->getAddress();
            bool member = members.count(address) > 0;
            // Only confirmed contacts can be invited; members show whatever
            // their trust, ticked and locked.
            if (!member && c->getTrustLevel() < kTrusted)
                continue;
            mGroupMembersModel.append(QString::fromStdString(c->getDisplayName()), QString::fromStdString(address),
                                      QString(), rowPicture(c), member, member, false);
        }
    }
    mpPage->setProperty("groupMembersModel", QVariant::fromValue(&mGroupMembersModel));
}

void GroupDetailsDialog::setImage(const QImage& image)
{
    if (QQuickItem* item = findItem(mpPage, QStringLiteral("image")))
        item->setProperty("source", imageToDataUrl(image));
}

void GroupDetailsDialog::setEditMode(int mode)
{
    if (mpPage)
        QMetaObject::invokeMethod(mpPage, "setEditMode",
                                  Q_ARG(QVariant, QVariant::fromValue(GroupDetailsDialogEnums::EditModeEnum(mode))));
}

void GroupDetailsDialog::backToDetails()
{
    mState = 1;
    setEditMode(GroupDetailsDialogEnums::EditModeNone);
    updateMembersList(false);
}

void GroupDetailsDialog::onDialogButton(int iButton)
{
    TivenClientX* client = mpMainWindow->client();
    switch (mState) {
    case 0: {
        if (iButton != 0) {
            close();
            return;
        }
        // One creation per dialog: presses while it is under way ask for nothing more.
        if (mCreatePending)
            return;
        QQuickItem* page = mPages.first();
        std::string name = page->property("groupName").toString().toStdString();
        int type = page->property("groupType").toInt();
        if (name.size() < 3) {
            Modal::message(tr("Please enter a group name with at least 3 characters"));
            return;
        }
        if (type == -1) {
            Modal::message(tr("Please select which type of group to create"));
            return;
        }
        QMetaObject::invokeMethod(page, "setBusy", Q_ARG(QVariant, QVariant(true)));
        mCreateGroupName = name;
        mCreatePending = client->createGroup(mCreateGroupName, type, nullptr);
        return;
    }
    case 1: {
        if (iButton == 0 && mpGroup && mpPage && mayAdminister()) {
            std::string name = mpPage->property("name").toString().toStdString();
            std::string oldName = mpGroup->getName();
            std::vector<uint8_t> oldImage = mpGroup->getImage();
            bool changed = false;
            if (name != oldName) {
                mpGroup->setName(name);
                changed = true;
            }
            if (!mPickedPicture.empty()) {
                mpGroup->setImage(mPickedPicture);
                changed = true;
            }
            if (changed && !client->updateGroup(mpGroup)) {
                // Nothing went out: the record keeps what it had, and the
                // window stays for another try.
                mpGroup->setName(oldName);
                mpGroup->setImage(oldImage);
                mpGroup->store();
                LogPrint::log("GroupDetailsDialog: updateGroup failed");
                Modal::message(tr("The group could not be changed."));
                return;
            }
        }
        close();
        return;
    }
    case 2: {
        if (iButton == 0 && mpGroup && mayAdminister()) {
            std::vector<std::string> members = memberAddresses();
            std::set<std::string> memberSet(members.begin(), members.end());
            std::vector<std::string> invite;
            for (int row = 0; row < mGroupMembersModel.rowCount(); ++row) {
                QVariantMap item = mGroupMembersModel.get(row);
                std::string address = item.value(QStringLiteral("address")).toString().toStdString();
                if (item.value(QStringLiteral("selected")).toBool() &&
                    !item.value(QStringLiteral("immutable")).toBool() && !memberSet.count(address))
                    invite.push_back(address);
            }
            if (!invite.empty())
                client->inviteToGroup(mpGroup, invite);
        }
        backToDetails();
        return;
    }
    case 3: {
        if (iButton == 0 && mpGroup && mayRemoveMembers()) {
            std::vector<std::string> remove;
            for (int row = 0; row < mGroupMembersModel.rowCount(); ++row) {
                QVariantMap item = mGroupMembersModel.get(row);
                if (item.value(QStringLiteral("selected")).toBool())
                    continue;
                std::string address = item.value(QStringLiteral("address")).toString().toStdString();
                LogPrint::log("Remove: %s", address);
                remove.push_back(address);
            }
            if (!remove.empty())
                client->updateGroupMembers(mpGroup, remove);
        }
        mGroupMembersModel.selectAll(false);
        backToDetails();
        return;
    }
    default:
        close();
    }
}

void GroupDetailsDialog::onPickImage()
{
    if (!mayAdminister())
        return;
    pickPicture(tr("Select Group Image"), tr("Image Files (*.png *.jpg *.bmp)"));
}

void GroupDetailsDialog::onAddToGroupFromContacts()
{
    if (!mayAdminister() || mState != 1)
        return;
    mState = 2;
    setEditMode(GroupDetailsDialogEnums::EditModeAddMembers);
    updateMembersList(true);
}

void GroupDetailsDialog::onInviteToGroupByEmail()
{
    if (!mayAdminister())
        return;
    mpMainWindow->sendGroupInvitationEmail(mpGroup);
}

void GroupDetailsDialog::onAdminMembers()
{
    if (!mayRemoveMembers() || mState != 1)
        return;
    mState = 3;
    mGroupMembersModel.selectAll(true);
    setEditMode(GroupDetailsDialogEnums::EditModeRemoveMembers);
}

void GroupDetailsDialog::onMembersList(int index, bool selected)
{
    mGroupMembersModel.select(index, selected);
}

void GroupDetailsDialog::onMembersListAction(int index)
{
    QString address = mGroupMembersModel.get(index).value(QStringLiteral("address")).toString();
    if (!address.isEmpty())
        mpMainWindow->showAddContactDialog(address);
}

void GroupDetailsDialog::onDeleteMessages()
{
    mpMainWindow->deleteGroupMessages(mpGroup);
}

void GroupDetailsDialog::onLeaveGroup()
{
    if (mpMainWindow->leaveGroup(mpGroup))
        close();
}

void GroupDetailsDialog::onGroupUpdate(Group* pGroup)
{
    if (!pGroup || pGroup != mpGroup || !mpPage)
        return;
    updateRights();
    // Rights lost while adding or removing: back to the plain details.
    if ((mState == 2 && !mayAdminister()) || (mState == 3 && !mayRemoveMembers())) {
        mGroupMembersModel.selectAll(false);
        backToDetails();
        return;
    }
    if (mState == 3)
        refillRemovingMembers();
    else
        updateMembersList(mState == 2);
}

// While members are being removed, "OK" removes every unticked row: a refill
// keeps what the user unticked and ticks the rows that are new.
void GroupDetailsDialog::refillRemovingMembers()
{
    std::set<QString> unticked;
    for (int row = 0; row < mGroupMembersModel.rowCount(); ++row) {
        QVariantMap item = mGroupMembersModel.get(row);
        if (!item.value(QStringLiteral("selected")).toBool())
            unticked.insert(item.value(QStringLiteral("address")).toString());
    }
    updateMembersList(false);
    for (int row = 0; row < mGroupMembersModel.rowCount(); ++row) {
        QString address = mGroupMembersModel.get(row).value(QStringLiteral("address")).toString();
        mGroupMembersModel.select(row, !unticked.count(address));
    }
}

void GroupDetailsDialog::onGroupCreated(Group* pGroup)
{
    if (!pGroup || !mCreatePending || pGroup->getName() != mCreateGroupName)
        return;
    mCreatePending = false;
    mCreateGroupName.clear();
    mpGroup = pGroup;
    QQuickItem* page = pushPage(QStringLiteral("qrc:/dialogs/GroupDetailsDialog.qml"));
    if (page)
        showDetailsPage(page);
}

void GroupDetailsDialog::onContactUpdate(Contact*)
{
}
