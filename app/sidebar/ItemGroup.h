#pragma once

#include "sidebar/ItemBase.h"

#include <memory>

namespace Ui {
class ItemGroup;
}

// A row of the groups list: picture, name, sender and text of the latest
// message (or the pending invitation), unread count.
class ItemGroup : public ItemBase {
    Q_OBJECT
public:
    explicit ItemGroup(OrvApp* app, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ItemGroup() override;

    void setGroup(Group* pGroup);
    void setLatestMessage(Message* pMessage) { setLatest(latestOf(pMessage)); }
    void setLatest(const Latest& latest);
    void updateStatus();

    Group* getGroup() const override { return mpGroup; }
    int getItemType() const override { return 2; }
    uint64_t getSortKey() const override { return mLatest.present ? mLatest.createTime : sortKeyFor(mpGroup, nullptr); }
    // The latest message's creation time, else the record's update time, else 0.
    static uint64_t sortKeyFor(const Group* pGroup, const Message* pLatest);

private:
    std::unique_ptr<Ui::ItemGroup> mpUi;
    OrvApp* mpApp;
    Group* mpGroup = nullptr;
    Latest mLatest;
};
