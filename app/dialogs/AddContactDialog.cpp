#include "dialogs/AddContactDialog.h"

#include "app/OrvApp.h"
#include "shell/Modal.h"
#include "shell/TextFit.h"
#include "window/MainWindow.h"

#include "ui_AddContactDialog.h"

#include <QPushButton>

AddContactDialog::AddContactDialog(QWidget* parent) : QDialog(parent), mpUi(new Ui::AddContactDialog)
{
    mpUi->setupUi(this);
    // Translations run longer than the form's English.
    TextFit::growPlacedLabels(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    setFixedSize(size());
    mpUi->buttonBox->addButton(tr("Add Contact"), QDialogButtonBox::AcceptRole);
    mpUi->buttonBox->addButton(tr("Cancel"), QDialogButtonBox::RejectRole);
    QObject::connect(mpUi->buttonBox, &QDialogButtonBox::accepted, this, &AddContactDialog::onAccepted);
    QObject::connect(mpUi->buttonBox, &QDialogButtonBox::rejected, this, &AddContactDialog::onRejected);
}

AddContactDialog::~AddContactDialog() = default;

void AddContactDialog::showAddress(MainWindow* owner, const QString& address)
{
    mpOwner = owner;
    mpUi->labelContactOrv->setText(address);
    mpUi->labelContactOrv->setCursorPosition(0);
    Modal::exec(*this);
}

void AddContactDialog::onAccepted()
{
    // Read-only: this is the address that was shown to the user.
    QString address = mpUi->labelContactOrv->text();
    if (mpOwner) {
        mpOwner->app()->addContact(address);
        mpOwner->refreshContacts();
    }
    close();
}

void AddContactDialog::onRejected()
{
    close();
}
