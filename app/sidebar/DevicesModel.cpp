#include "sidebar/DevicesModel.h"

#include "sidebar/ItemDevice.h"
#include "stores/Device.h"

DevicesModel::DevicesModel(OrvApp* app, QObject* parent) : SidebarListModel(app, parent) {}

void DevicesModel::addDevice(Device* pDevice, Message* pLatest, int knownUnread)
{
    int n = int(mRows.size());
    auto* item = new ItemDevice(mpApp, nullptr, Qt::WindowFlags());
    item->setKnownUnread(knownUnread);
    item->setDevice(pDevice);
    item->setLatestMessage(pLatest);
    item->updateGeometry();
    uint64_t key = item->getSortKey();
    int row = findRow([&](ItemBase* i) { return i->getSortKey() <= key; });
    insertRowAt(row < 0 ? n : row, item);
    Q_EMIT dataChanged(index(0), index(n), {});
}

void DevicesModel::updateDevice(Device* pDevice)
{
    int row = findRow([&](ItemBase* i) { return i->getDevice() == pDevice; });
    if (row < 0)
        return;
    static_cast<ItemDevice*>(mRows[size_t(row)])->setDevice(pDevice);
    announceRow(row);
}

QModelIndex DevicesModel::indexOfDevice(Device* pDevice) const
{
    int row = findRow([&](ItemBase* i) { return i->getDevice() == pDevice; });
    return row < 0 ? QModelIndex() : index(row);
}

QString DevicesModel::toolTip(ItemBase* item) const
{
    std::string name = item->getDevice()->getName();
    return QString::fromUtf8(name.data(), int(name.size()));
}

void DevicesModel::emitDrop(ItemBase* item, const QMimeData* data)
{
    Q_EMIT droppedDataOnDevice(item->getDevice(), data);
}
