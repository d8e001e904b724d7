#pragma once

#include "sidebar/SidebarListModel.h"

#include <QMimeData>

class Contact;
class Message;

class ContactsModel : public SidebarListModel {
    Q_OBJECT
public:
    explicit ContactsModel(OrvApp* app, QObject* parent = nullptr);

    // Appends a row (the caller made sure there is none for the contact yet).
    // knownUnread, when not negative, is the contact's unread count.
    void addContact(Contact* pContact, Message* pLatest, bool sort, int knownUnread = -1);
    // Refills the contact's row; false when it has none.
    // knownUnread -1: the row counts its unread messages itself.
    bool updateContact(Contact* pContact, Message* pLatest, int knownUnread = -1);
    QModelIndex indexOfContact(Contact* pContact) const;
    // Takes the contact's row out; false when it has none.
    bool removeContact(Contact* pContact);

Q_SIGNALS:
    void droppedDataOnContact(Contact* pContact, const QMimeData* data);

protected:
    ItemBase* makeItem(const Row& row) const override;
    int itemType() const override { return 1; }
    QString toolTip(const Row& row) const override;
    void emitDrop(const Row& row, const QMimeData* data) override;
};

using ContactsDelegate = SidebarItemDelegate;
