#pragma once

#include "sidebar/SidebarListModel.h"

#include <QMimeData>

class Device;
class Message;

class DevicesModel : public SidebarListModel {
    Q_OBJECT
public:
    explicit DevicesModel(OrvApp* app, QObject* parent = nullptr);

    // Inserts the row at its place by key, above rows of an equal key.
    void addDevice(Device* pDevice, Message* pLatest, int knownUnread = -1);
    // Name, picture and unread count again; the status line and place stay.
    // knownUnread -1: the row counts its unread messages itself.
    void updateDevice(Device* pDevice, int knownUnread = -1);
    QModelIndex indexOfDevice(Device* pDevice) const;

Q_SIGNALS:
    void droppedDataOnDevice(Device* pDevice, const QMimeData* data);

protected:
    ItemBase* makeItem(const Row& row) const override;
    int itemType() const override { return 3; }
    QString toolTip(const Row& row) const override;
    void emitDrop(const Row& row, const QMimeData* data) override;
};

using DevicesDelegate = SidebarItemDelegate;
