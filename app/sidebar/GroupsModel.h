#pragma once

#include "sidebar/SidebarListModel.h"

#include <QMimeData>

class Group;
class Message;

class GroupsModel : public SidebarListModel {
    Q_OBJECT
public:
    explicit GroupsModel(OrvApp* app, QObject* parent = nullptr);

    void addGroup(Group* pGroup, Message* pLatest, bool sort, int knownUnread = -1);
    bool updateGroup(Group* pGroup, Message* pLatest);
    QModelIndex indexOfGroup(Group* pGroup) const;
    bool removeGroup(Group* pGroup);

Q_SIGNALS:
    void droppedDataOnGroup(Group* pGroup, const QMimeData* data);

protected:
    QString toolTip(ItemBase* item) const override;
    void emitDrop(ItemBase* item, const QMimeData* data) override;
};

using GroupsDelegate = SidebarItemDelegate;
