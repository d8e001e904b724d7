#include "sidebar/DevicesModel.h"

#include "sidebar/ItemDevice.h"
#include "stores/Device.h"

DevicesModel::DevicesModel(OrvApp* app, QObject* parent) : SidebarListModel(app, parent)
{
}

ItemBase* DevicesModel::makeItem(const Row& row) const
{
    auto* item = new ItemDevice(mpApp, nullptr, Qt::WindowFlags());
    item->setKnownUnread(row.unread);
    item->setDevice(row.device);
    item->setLatest(row.latest);
    item->updateGeometry();
    return item;
}

void DevicesModel::addDevice(Device* pDevice, Message* pLatest, int knownUnread)
{
    int n = int(mRows.size());
    Row row;
    row.device = pDevice;
    row.latest = ItemBase::latestOf(pLatest);
    row.key = ItemDevice::sortKeyFor(pDevice, pLatest);
    row.unread = knownUnread;
    int at = findRow([&](const Row& r) { return r.key <= row.key; });
    insertRowAt(at < 0 ? n : at, row);
    if (!mFilling)
        Q_EMIT dataChanged(index(0), index(n), {});
}

void DevicesModel::updateDevice(Device* pDevice, int knownUnread)
{
    int index = findRow([&](const Row& r) { return r.device == pDevice; });
    if (index < 0)
        return;
    Row& row = mRows[size_t(index)];
    row.key = row.latest.present ? row.latest.createTime : ItemDevice::sortKeyFor(pDevice, nullptr);
    row.unread = knownUnread;
    if (auto* item = static_cast<ItemDevice*>(row.item)) {
        item->setKnownUnread(knownUnread);
        item->setDevice(pDevice);
        settle(item);
    }
    announceRow(index);
}

QModelIndex DevicesModel::indexOfDevice(Device* pDevice) const
{
    int row = findRow([&](const Row& r) { return r.device == pDevice; });
    return row < 0 ? QModelIndex() : index(row);
}

QString DevicesModel::toolTip(const Row& row) const
{
    if (!row.device)
        return QString();
    std::string name = row.device->getName();
    return QString::fromUtf8(name.data(), int(name.size()));
}

void DevicesModel::emitDrop(const Row& row, const QMimeData* data)
{
    Q_EMIT droppedDataOnDevice(row.device, data);
}
