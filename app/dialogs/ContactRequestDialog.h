#pragma once

#include <QDialog>

#include <memory>

class Contact;
class MainWindow;
class QAbstractButton;

namespace Ui {
class ContactRequestDialog;
}

// A contact request that arrived: accept it, decline it (the contact goes),
// or leave it open.
class ContactRequestDialog : public QDialog {
    Q_OBJECT
public:
    explicit ContactRequestDialog(QWidget* parent);
    ~ContactRequestDialog() override;

    void showRequest(MainWindow* owner, Contact* contact);

public Q_SLOTS:
    void onButtonClicked(QAbstractButton* button);

private:
    std::unique_ptr<Ui::ContactRequestDialog> mpUi;
    MainWindow* mpOwner = nullptr;
    Contact* mpContact = nullptr;
};
