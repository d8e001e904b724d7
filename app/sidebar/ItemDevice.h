#pragma once

#include "sidebar/ItemBase.h"

#include <memory>

namespace Ui {
class ItemDevice;
}

// A row of the own devices list: icon by kind, name, latest message, unread count.
class ItemDevice : public ItemBase {
    Q_OBJECT
public:
    explicit ItemDevice(OrvApp* app, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ItemDevice() override;

    void setDevice(Device* pDevice);
    void setLatestMessage(Message* pMessage);
    void updateStatus();

    // The picture of a device type and operating-system value; empty for an unknown type.
    static QString iconFor(int type, int os);

    Device* getDevice() const override { return mpDevice; }
    int getItemType() const override { return 3; }
    uint64_t getSortKey() const override { return sortKeyFor(mpDevice, mpLatest); }
    // The latest message's creation time, else the record's update time, else 0.
    static uint64_t sortKeyFor(const Device* pDevice, const Message* pLatest);
    Message* latestMessage() const { return mpLatest; }

private:
    std::unique_ptr<Ui::ItemDevice> mpUi;
    OrvApp* mpApp;
    Device* mpDevice = nullptr;
    Message* mpLatest = nullptr;
};
