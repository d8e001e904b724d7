#include "dialogs/ContactRequestDialog.h"

#include "client/TivenClientX.h"
#include "log/LogPrint.h"
#include "shell/Modal.h"
#include "shell/TextFit.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "window/MainWindow.h"

#include "ui_ContactRequestDialog.h"

#include <QLabel>
#include <QPushButton>

ContactRequestDialog::ContactRequestDialog(QWidget* parent) : QDialog(parent), mpUi(new Ui::ContactRequestDialog)
{
    mpUi->setupUi(this);
    // Translations run longer than the form's English.
    TextFit::growPlacedLabels(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());
    mpUi->buttonBox->addButton(tr("Accept"), QDialogButtonBox::YesRole)->setObjectName(QStringLiteral("buttonAccept"));
    mpUi->buttonBox->addButton(tr("Decline"), QDialogButtonBox::NoRole)->setObjectName(QStringLiteral("buttonDecline"));
    mpUi->buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole)
        ->setObjectName(QStringLiteral("buttonCancel"));
    QObject::connect(mpUi->buttonBox, &QDialogButtonBox::clicked, this, &ContactRequestDialog::onButtonClicked);
}

ContactRequestDialog::~ContactRequestDialog() = default;

void ContactRequestDialog::showRequest(MainWindow* owner, Contact* contact)
{
    mpOwner = owner;
    mpContact = contact;
    if (contact) {
        std::string name = contact->getDisplayName();
        std::string address = contact->getAddress();
        // Both come from the requester: plain text only (the form says so too).
        QLabel* label = mpUi->labelContactName;
        QString text = QString::fromStdString(name);
        label->setTextFormat(Qt::PlainText);
        // A long name would be cut at the label's edge: it ends in an
        // ellipsis instead, and the whole name is the tool tip.
        label->ensurePolished();
        QString shown = label->fontMetrics().elidedText(text, Qt::ElideRight, label->width());
        label->setText(shown);
        if (shown != text)
            label->setToolTip(text);
        mpUi->labelContactOrv->setText(QString::fromStdString(address));
    }
    Modal::exec(*this);
}

void ContactRequestDialog::onButtonClicked(QAbstractButton* button)
{
    QDialogButtonBox::ButtonRole role = mpUi->buttonBox->buttonRole(button);
    if (mpOwner && mpContact) {
        if (role == QDialogButtonBox::YesRole) {
            // The contact may have been removed or accepted elsewhere while the
            // dialog was open: a removed contact must never become trusted.
            bool stillAsks = !mpContact->isRemoved() && mpContact->getTrustLevel() < 20 &&
                             findContactByAddress(mpContact->getAddress()) == mpContact;
            if (stillAsks)
                mpOwner->client()->acceptContactRequest(mpContact);
            else
                LogPrint::log("ContactRequestDialog: request of %s no longer open, not accepted",
                              mpContact->getAddress());
        } else if (role == QDialogButtonBox::NoRole)
            mpOwner->client()->removeContact(mpContact);
    }
    close();
}
