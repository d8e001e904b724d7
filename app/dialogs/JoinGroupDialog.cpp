#include "dialogs/JoinGroupDialog.h"

#include "client/TivenClientX.h"
#include "shell/Modal.h"
#include "stores/Contact.h"
#include "stores/Group.h"
#include "stores/GroupStore.h"
#include "window/MainWindow.h"

#include "ui_JoinGroupDialog.h"

#include <QPushButton>

JoinGroupDialog::JoinGroupDialog(QWidget* parent) : QDialog(parent), mpUi(new Ui::JoinGroupDialog)
{
    mpUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());
    // Names from peers go into this label: nothing in it may act as a link.
    mpUi->message->setOpenExternalLinks(false);
    mpUi->message->setTextInteractionFlags(Qt::NoTextInteraction);
    mpUi->buttonBox->addButton(tr("Join Group"), QDialogButtonBox::YesRole)
        ->setObjectName(QStringLiteral("buttonJoin"));
    mpUi->buttonBox->addButton(tr("Decline"), QDialogButtonBox::NoRole)->setObjectName(QStringLiteral("buttonDecline"));
    mpUi->buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("buttonCancel"));
    QObject::connect(mpUi->buttonBox, &QDialogButtonBox::clicked, this, &JoinGroupDialog::onButtonClicked);
}

JoinGroupDialog::~JoinGroupDialog() = default;

void JoinGroupDialog::showInvitation(MainWindow* owner, const QString& groupName, const QString& anchorAddress,
                                     const QString& invitationId, uint64_t groupId)
{
    mpOwner = owner;
    mGroupName = groupName;
    mAnchorAddress = anchorAddress;
    mInvitationId = invitationId;
    mGroupId = groupId;

    QString anchorName = anchorAddress;
    if (owner) {
        if (Contact* contact =
                owner->client()->database().contactStore().findByAddress(anchorAddress.toStdString(), false)) {
            std::string name = contact->getDisplayName();
            anchorName = QString::fromStdString(name);
        }
    }
    QString text = mpUi->message->text();
    text.replace(QLatin1String("$GROUP_NAME$"), groupName.toHtmlEscaped());
    text.replace(QLatin1String("$ANCHOR_NAME$"), anchorName.toHtmlEscaped());
    mpUi->message->setText(text);
    Modal::exec(*this);
}

void JoinGroupDialog::onButtonClicked(QAbstractButton* button)
{
    QDialogButtonBox::ButtonRole role = mpUi->buttonBox->buttonRole(button);
    if (mpOwner) {
        TivenClientX* client = mpOwner->client();
        if (role == QDialogButtonBox::YesRole) {
            client->storeAndAcceptGroupInvitation(mGroupId, mGroupName.toStdString(), mAnchorAddress.toStdString(),
                                                  mInvitationId.toStdString());
        } else if (role == QDialogButtonBox::NoRole) {
            // An invitation link's group is not stored yet: nothing to decline.
            if (Group* group = findGroup(mGroupId))
                client->sendGroupLeave(group);
        }
    }
    close();
}
