#include "dialogs/DeviceJoinRequestDialog.h"

#include "client/TivenClientX.h"
#include "shell/Modal.h"
#include "stores/Device.h"
#include "window/MainWindow.h"

#include "ui_DeviceJoinRequestDialog.h"

#include <QPushButton>

DeviceJoinRequestDialog::DeviceJoinRequestDialog(QWidget* parent)
    : QDialog(parent), mpUi(new Ui::DeviceJoinRequestDialog)
{
    mpUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // Names from peers go into this label: nothing in it may act as a link.
    mpUi->message->setOpenExternalLinks(false);
    mpUi->message->setTextInteractionFlags(Qt::NoTextInteraction);
    QPushButton* approve = mpUi->buttonBox->addButton(tr("Approve"), QDialogButtonBox::AcceptRole);
    QPushButton* deny = mpUi->buttonBox->addButton(tr("Deny"), QDialogButtonBox::RejectRole);
    // Enter must not hand out the account secret.
    approve->setAutoDefault(false);
    approve->setDefault(false);
    deny->setDefault(true);
    QObject::connect(approve, &QPushButton::clicked, this, &DeviceJoinRequestDialog::approveRequest);
}

DeviceJoinRequestDialog::~DeviceJoinRequestDialog() = default;

void DeviceJoinRequestDialog::showRequest(MainWindow* owner, Device* device)
{
    mpOwner = owner;
    mpDevice = device;
    QString text = mpUi->message->text();
    if (device) {
        std::string name = device->getName();
        text.replace(QLatin1String("$DEVICE_NAME$"), QString::fromStdString(name).toHtmlEscaped());
    }
    mpUi->message->setText(text);
    Modal::exec(*this);
}

void DeviceJoinRequestDialog::approveRequest()
{
    if (mpOwner && mpDevice)
        mpOwner->client()->sendJoinUserResponse(mpDevice);
}
