#include "sidebar/GroupsModel.h"

#include "sidebar/ItemGroup.h"
#include "stores/Group.h"

GroupsModel::GroupsModel(OrvApp* app, QObject* parent) : SidebarListModel(app, parent) {}

void GroupsModel::addGroup(Group* pGroup, Message* pLatest, bool sort, int knownUnread)
{
    auto* item = new ItemGroup(mpApp, nullptr, Qt::WindowFlags());
    item->setKnownUnread(knownUnread);
    item->setGroup(pGroup);
    item->setLatestMessage(pLatest);
    item->updateGeometry();
    appendRow(item);
    if (sort)
        sortItems();
}

bool GroupsModel::updateGroup(Group* pGroup, Message* pLatest)
{
    int row = findRow([&](ItemBase* i) { return i->getGroup() == pGroup; });
    if (row < 0)
        return false;
    auto* item = static_cast<ItemGroup*>(mRows[size_t(row)]);
    item->setGroup(pGroup);
    item->setLatestMessage(pLatest);
    item->updateGeometry();
    placeRefilled(row);
    return true;
}

QModelIndex GroupsModel::indexOfGroup(Group* pGroup) const
{
    int row = findRow([&](ItemBase* i) { return i->getGroup() == pGroup; });
    return row < 0 ? QModelIndex() : index(row);
}

bool GroupsModel::removeGroup(Group* pGroup)
{
    int row = findRow([&](ItemBase* i) { return i->getGroup() == pGroup; });
    if (row < 0)
        return false;
    beginRemoveRows(QModelIndex(), row, row);
    ItemBase* item = mRows[size_t(row)];
    mRows.erase(mRows.begin() + row);
    endRemoveRows();
    delete item;
    return true;
}

QString GroupsModel::toolTip(ItemBase* item) const
{
    std::string name = item->getGroup()->getName();
    return QString::fromUtf8(name.data(), int(name.size()));
}

void GroupsModel::emitDrop(ItemBase* item, const QMimeData* data)
{
    Q_EMIT droppedDataOnGroup(item->getGroup(), data);
}
