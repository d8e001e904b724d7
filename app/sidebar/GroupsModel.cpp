#include "sidebar/GroupsModel.h"

#include "sidebar/ItemGroup.h"
#include "stores/Group.h"

GroupsModel::GroupsModel(OrvApp* app, QObject* parent) : SidebarListModel(app, parent)
{
}

ItemBase* GroupsModel::makeItem(const Row& row) const
{
    auto* item = new ItemGroup(mpApp, nullptr, Qt::WindowFlags());
    item->setKnownUnread(row.unread);
    item->setGroup(row.group);
    item->setLatest(row.latest);
    item->updateGeometry();
    return item;
}

void GroupsModel::addGroup(Group* pGroup, Message* pLatest, bool sort, int knownUnread)
{
    Row row;
    row.group = pGroup;
    row.latest = ItemBase::latestOf(pLatest);
    row.key = ItemGroup::sortKeyFor(pGroup, pLatest);
    row.unread = knownUnread;
    appendRow(row);
    if (sort)
        sortItems();
}

bool GroupsModel::updateGroup(Group* pGroup, Message* pLatest, int knownUnread)
{
    int index = findRow([&](const Row& r) { return r.group == pGroup; });
    if (index < 0)
        return false;
    Row& row = mRows[size_t(index)];
    row.latest = ItemBase::latestOf(pLatest);
    row.key = ItemGroup::sortKeyFor(pGroup, pLatest);
    row.unread = knownUnread;
    if (auto* item = static_cast<ItemGroup*>(row.item)) {
        item->setKnownUnread(knownUnread);
        item->setGroup(pGroup);
        item->setLatestMessage(pLatest);
        item->updateGeometry();
        settle(item);
    }
    placeRefilled(index);
    return true;
}

QModelIndex GroupsModel::indexOfGroup(Group* pGroup) const
{
    int row = findRow([&](const Row& r) { return r.group == pGroup; });
    return row < 0 ? QModelIndex() : index(row);
}

bool GroupsModel::removeGroup(Group* pGroup)
{
    int row = findRow([&](const Row& r) { return r.group == pGroup; });
    if (row < 0)
        return false;
    removeRowAt(row);
    return true;
}

QString GroupsModel::toolTip(const Row& row) const
{
    if (!row.group)
        return QString();
    std::string name = row.group->getName();
    return QString::fromUtf8(name.data(), int(name.size()));
}

void GroupsModel::emitDrop(const Row& row, const QMimeData* data)
{
    Q_EMIT droppedDataOnGroup(row.group, data);
}
