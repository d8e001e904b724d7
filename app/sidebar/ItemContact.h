#pragma once

#include "sidebar/ItemBase.h"

#include <memory>

namespace Ui {
class ItemContact;
}

// A row of the contacts list: picture on the contact's colour, name, request
// state or latest message, unread count.
class ItemContact : public ItemBase {
    Q_OBJECT
public:
    explicit ItemContact(OrvApp* app, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ItemContact() override;

    void setContact(Contact* pContact);
    void setLatestMessage(Message* pMessage);
    void updateStatus();

    Contact* getContact() const override { return mpContact; }
    int getItemType() const override { return 1; }
    uint64_t getSortKey() const override { return sortKeyFor(mpContact, mpLatest); }
    // The latest message's creation time, else the record's update time, else 0.
    static uint64_t sortKeyFor(const Contact* pContact, const Message* pLatest);
    Message* latestMessage() const { return mpLatest; }

private:
    std::unique_ptr<Ui::ItemContact> mpUi;
    OrvApp* mpApp;
    Contact* mpContact = nullptr;
    Message* mpLatest = nullptr;
};
