#pragma once

#include <QDialog>

#include <memory>

class Device;
class MainWindow;

namespace Ui {
class DeviceJoinRequestDialog;
}

// Another device asks to be attached to the account. Approving sends it the
// account secret, so nothing but a deliberate click on "Approve" does.
class DeviceJoinRequestDialog : public QDialog {
    Q_OBJECT
public:
    explicit DeviceJoinRequestDialog(QWidget* parent = nullptr);
    ~DeviceJoinRequestDialog() override;

    void showRequest(MainWindow* owner, Device* device);

public Q_SLOTS:
    void approveRequest();

private:
    std::unique_ptr<Ui::DeviceJoinRequestDialog> mpUi;
    MainWindow* mpOwner = nullptr;
    Device* mpDevice = nullptr;
};
