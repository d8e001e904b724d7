#pragma once

#include <QString>
#include <QWidget>

#include <memory>

class Contact;

namespace Ui {
class AttachItemContact;
}

// The composer's row for an attached contact card. It keeps the address only:
// the contact is looked up again when the message is sent.
class AttachItemContact : public QWidget {
    Q_OBJECT
public:
    explicit AttachItemContact(Contact* pContact, QWidget* parent = nullptr);
    ~AttachItemContact() override;

    QString getAddress() const { return mAddress; }
    Ui::AttachItemContact* form() const { return mpUi.get(); }

Q_SIGNALS:
    void signalRemoveContact(AttachItemContact* pItem);

public Q_SLOTS:
    void removeContact();

private:
    std::unique_ptr<Ui::AttachItemContact> mpUi;
    QString mAddress;
};
