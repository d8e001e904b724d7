#pragma once

#include <QDialog>

#include <memory>

class MainWindow;

namespace Ui {
class AddContactDialog;
}

// Asks before adding an address that came from elsewhere (a link, a group's
// member list); nothing is sent unless the user confirms.
class AddContactDialog : public QDialog {
    Q_OBJECT
public:
    explicit AddContactDialog(QWidget* parent);
    ~AddContactDialog() override;

    void showAddress(MainWindow* owner, const QString& address);

public Q_SLOTS:
    void onAccepted();
    void onRejected();

private:
    std::unique_ptr<Ui::AddContactDialog> mpUi;
    MainWindow* mpOwner = nullptr;
};
