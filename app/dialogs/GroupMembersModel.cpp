#include "dialogs/GroupMembersModel.h"

int GroupMembersModel::rowCount(const QModelIndex&) const
{
    return mItems.size();
}

QVariant GroupMembersModel::data(const QModelIndex& index, int role) const
{
    int row = index.row();
    if (row < 0 || row >= mItems.size())
        return QVariant();
    const Item& item = mItems[row];
    switch (role) {
    case NameRole:
        return item.name;
    case AddressRole:
        return item.address;
    case SubTitleRole:
        return item.subTitle;
    case ImageRole:
        return item.image;
    case SelectedRole:
        return item.selected;
    case ImmutableRole:
        return item.immutable;
    case AddContactOption:
        return item.addContactOption;
    default:
        return QVariant();
    }
}

QHash<int, QByteArray> GroupMembersModel::roleNames() const
{
    static const QHash<int, QByteArray> names{{NameRole, "name"},
                                              {AddressRole, "address"},
                                              {SubTitleRole, "subTitle"},
                                              {ImageRole, "image"},
                                              {SelectedRole, "selected"},
                                              {ImmutableRole, "immutable"},
                                              {AddContactOption, "addContactOption"}};
    return names;
}

QVariantMap GroupMembersModel::get(int row) const
{
    Item item;
    if (row >= 0 && row < mItems.size())
        item = mItems[row];
    QVariantMap map;
    map.insert(QStringLiteral("name"), item.name);
    map.insert(QStringLiteral("address"), item.address);
    map.insert(QStringLiteral("subTitle"), item.subTitle);
    map.insert(QStringLiteral("image"), item.image);
    map.insert(QStringLiteral("selected"), item.selected);
    map.insert(QStringLiteral("immutable"), item.immutable);
    map.insert(QStringLiteral("addContactOption"), item.addContactOption);
    return map;
}

void GroupMembersModel::append(const QString& name, const QString& address, const QString& subTitle,
                               const QString& image, bool immutable, bool selected, bool addContactOption)
{
    int pos = 0;
    while (pos < mItems.size() && QString::compare(mItems[pos].name, name, Qt::CaseInsensitive) < 0)
        ++pos;
    beginInsertRows(QModelIndex(), pos, pos);
    Item item;
    item.name = name;
    item.address = address;
    item.subTitle = subTitle;
    item.image = image;
    item.immutable = immutable;
    item.selected = selected;
    item.addContactOption = addContactOption;
    mItems.insert(pos, item);
    endInsertRows();
}

void GroupMembersModel::set(int row, const QString& name, const QString& address)
{
    if (row < 0 || row >= mItems.size())
        return;
    mItems[row].name = name;
    mItems[row].address = address;
    QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {NameRole, AddressRole});
}

void GroupMembersModel::select(int row, bool bSelect)
{
    if (row < 0 || row >= mItems.size())
        return;
    mItems[row].selected = bSelect;
    QModelIndex i = index(row);
    Q_EMIT dataChanged(i, i, {SelectedRole});
}

void GroupMembersModel::selectAll(bool bSelect)
{
    if (mItems.isEmpty())
        return;
    for (Item& item : mItems)
        item.selected = bSelect;
    Q_EMIT dataChanged(index(0), index(mItems.size() - 1), {SelectedRole});
}

void GroupMembersModel::remove(int row)
{
    if (row < 0 || row >= mItems.size())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    mItems.removeAt(row);
    endRemoveRows();
}

void GroupMembersModel::clear()
{
    if (mItems.isEmpty())
        return;
    beginRemoveRows(QModelIndex(), 0, mItems.size() - 1);
    mItems.clear();
    endRemoveRows();
}
