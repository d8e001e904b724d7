#pragma once

#include <QDialog>

#include <memory>
#include <string>

namespace Ui {
class RegisterSuccessDialog;
}

// Greets the user once the service has assigned a new address.
class RegisterSuccessDialog : public QDialog {
    Q_OBJECT
public:
    RegisterSuccessDialog(QWidget* parent, const std::string& address);
    ~RegisterSuccessDialog() override;

public Q_SLOTS:
    void onOK();

private:
    std::unique_ptr<Ui::RegisterSuccessDialog> mpUi;
};
