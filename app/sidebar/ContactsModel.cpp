#include "sidebar/ContactsModel.h"

#include "sidebar/ItemContact.h"
#include "stores/Contact.h"

ContactsModel::ContactsModel(OrvApp* app, QObject* parent) : SidebarListModel(app, parent) {}

void ContactsModel::addContact(Contact* pContact, Message* pLatest, bool sort, int knownUnread)
{
    auto* item = new ItemContact(mpApp, nullptr, Qt::WindowFlags());
    item->setKnownUnread(knownUnread);
    item->setContact(pContact);
    item->setLatestMessage(pLatest);
    item->updateGeometry();
    appendRow(item);
    if (sort)
        sortItems();
}

bool ContactsModel::updateContact(Contact* pContact, Message* pLatest)
{
    int row = findRow([&](ItemBase* i) { return i->getContact() == pContact; });
    if (row < 0)
        return false;
    auto* item = static_cast<ItemContact*>(mRows[size_t(row)]);
    item->setContact(pContact);
    item->setLatestMessage(pLatest);
    item->updateGeometry();
    placeRefilled(row);
    return true;
}

QModelIndex ContactsModel::indexOfContact(Contact* pContact) const
{
    int row = findRow([&](ItemBase* i) { return i->getContact() == pContact; });
    return row < 0 ? QModelIndex() : index(row);
}

bool ContactsModel::removeContact(Contact* pContact)
{
    int row = findRow([&](ItemBase* i) { return i->getContact() == pContact; });
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    ItemBase* item = mRows[size_t(row)];
    mRows.erase(mRows.begin() + row);
    endRemoveRows();
    delete item;
    return true;
}

QString ContactsModel::toolTip(ItemBase* item) const
{
    std::string address = item->getContact()->getAddress();
    return QString::fromUtf8(address.data(), int(address.size()));
}

void ContactsModel::emitDrop(ItemBase* item, const QMimeData* data)
{
    Q_EMIT droppedDataOnContact(item->getContact(), data);
}
