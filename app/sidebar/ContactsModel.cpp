#include "sidebar/ContactsModel.h"

#include "sidebar/ItemContact.h"
#include "stores/Contact.h"

ContactsModel::ContactsModel(OrvApp* app, QObject* parent) : SidebarListModel(app, parent)
{
}

ItemBase* ContactsModel::makeItem(const Row& row) const
{
    auto* item = new ItemContact(mpApp, nullptr, Qt::WindowFlags());
    item->setKnownUnread(row.unread);
    item->setContact(row.contact);
    item->setLatest(row.latest);
    item->updateGeometry();
    return item;
}

void ContactsModel::addContact(Contact* pContact, Message* pLatest, bool sort, int knownUnread)
{
    Row row;
    row.contact = pContact;
    row.latest = ItemBase::latestOf(pLatest);
    row.key = ItemContact::sortKeyFor(pContact, pLatest);
    row.unread = knownUnread;
    appendRow(row);
    if (sort)
        sortItems();
}

bool ContactsModel::updateContact(Contact* pContact, Message* pLatest, int knownUnread)
{
    int index = findRow([&](const Row& r) { return r.contact == pContact; });
    if (index < 0)
        return false;
    Row& row = mRows[size_t(index)];
    row.latest = ItemBase::latestOf(pLatest);
    row.key = ItemContact::sortKeyFor(pContact, pLatest);
    row.unread = knownUnread;
    if (auto* item = static_cast<ItemContact*>(row.item)) {
        item->setKnownUnread(knownUnread);
        item->setContact(pContact);
        item->setLatestMessage(pLatest);
        item->updateGeometry();
        settle(item);
    }
    placeRefilled(index);
    return true;
}

QModelIndex ContactsModel::indexOfContact(Contact* pContact) const
{
    int row = findRow([&](const Row& r) { return r.contact == pContact; });
    return row < 0 ? QModelIndex() : index(row);
}

bool ContactsModel::removeContact(Contact* pContact)
{
    int row = findRow([&](const Row& r) { return r.contact == pContact; });
    if (row < 0)
        return false;
    removeRowAt(row);
    return true;
}

QString ContactsModel::toolTip(const Row& row) const
{
    if (!row.contact)
        return QString();
    std::string address = row.contact->getAddress();
    return QString::fromUtf8(address.data(), int(address.size()));
}

void ContactsModel::emitDrop(const Row& row, const QMimeData* data)
{
    Q_EMIT droppedDataOnContact(row.contact, data);
}
