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
    // knownUnread -1: the row counts its unread messages itself.
    bool updateGroup(Group* pGroup, Message* pLatest, int knownUnread = -1);
    QModelIndex indexOfGroup(Group* pGroup) const;
    bool removeGroup(Group* pGroup);

Q_SIGNALS:
    void droppedDataOnGroup(Group* pGroup, const QMimeData* data);

protected:
    ItemBase* makeItem(const Row& row) const override;
    int itemType() const override { return 2; }
    QString toolTip(const Row& row) const override;
    void emitDrop(const Row& row, const QMimeData* data) override;
};

using GroupsDelegate = SidebarItemDelegate;
