#include "dialogs/RegisterSuccessDialog.h"

#include "ui_RegisterSuccessDialog.h"

RegisterSuccessDialog::RegisterSuccessDialog(QWidget* parent, const std::string& address)
    : QDialog(parent), mpUi(new Ui::RegisterSuccessDialog)
{
    mpUi->setupUi(this);
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    // The address comes from the service: shown as plain text, never as markup.
    mpUi->labelOrvAddress->setText(QString::fromStdString(address));
    QObject::connect(mpUi->buttonOK, &QPushButton::clicked, this, &RegisterSuccessDialog::onOK);
}

RegisterSuccessDialog::~RegisterSuccessDialog() = default;

void RegisterSuccessDialog::onOK()
{
    accept();
}
